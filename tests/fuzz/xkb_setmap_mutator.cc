// The dispatch fuzzer's SetMap mutations: the header stays a SetMap of the
// keyboard's keycode range while the parts present, their ranges, counts
// and totals, and the bytes of the sections change, or the sections are
// replaced by random ones of a random length.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "xkb_mutator.h"

namespace xkbmutator {

namespace {

constexpr std::uint8_t SetMapMinor = 9;
constexpr std::size_t FixedPart = 36;

// The one-byte first-key, key-count and entry-total fields of the header.
constexpr std::uint8_t rangeFields[] = {12, 13, 14, 15, 18, 19, 22, 23, 24,
                                        25, 26, 27, 28, 29, 30, 31, 32, 33};
// Key codes and counts at the edges of what the reader accepts.
constexpr std::uint8_t keyValues[] = {0, 1, 2, 3, 4, 7, 8, 9, 32, 33, 38, 0x7f, 0x80, 0xfe, 0xff};
constexpr std::uint16_t wordValues[] = {0, 1, 2, 0x00ff, 0x0100, 0x7fff, 0x8000, 0xfffe, 0xffff};

} // namespace

std::size_t MutateSetMap(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                         std::minstd_rand& rng) {
    const bool msb = data[0] & 1;
    const std::vector<std::size_t> found = FindRequests(data, size, msb, SetMapMinor, FixedPart);
    if (found.empty()) return 0;
    std::uint8_t* req = data + found[rng() % found.size()];
    const std::size_t length = std::size_t{Get16(req + 2, msb)} * 4;
    const std::size_t sections = length - FixedPart;
    const std::uint8_t key = keyValues[rng() % sizeof keyValues];
    const std::uint16_t word = wordValues[rng() % (sizeof wordValues / sizeof wordValues[0])];
    switch (rng() % 8) {
    case 0: // the parts present, now and then with the flags
        Put16(req + 6, static_cast<std::uint16_t>(rng() & 0xff), msb);
        if (rng() % 2) Put16(req + 8, static_cast<std::uint16_t>(rng() & 3), msb);
        return size;
    case 1: // a first key, a number of keys or a total of entries
        req[rangeFields[rng() % sizeof rangeFields]] = key;
        return size;
    case 2: // the symbol or action total, or the virtual modifiers
        Put16(req + (rng() % 3 == 0 ? 34 : 16 + 4 * (rng() % 2)), word, msb);
        return size;
    case 3: // a byte of the sections: a count, a level, a key or a type
        if (!sections) return 0;
        req[FixedPart + rng() % sections] = key;
        return size;
    case 4: { // a 16-bit value of the sections: a count or virtual modifiers
        if (sections < 2) return 0;
        Put16(req + FixedPart + 2 * (rng() % (sections / 2)), word, msb);
        return size;
    }
    case 5: { // sections of random bytes
        const std::size_t n = Resize(data, size, maxSize, req, FixedPart + 4 * (rng() % 65), msb);
        for (std::size_t i = FixedPart; n && i < std::size_t{Get16(req + 2, msb)} * 4; i++)
            req[i] =
                rng() % 2 ? keyValues[rng() % sizeof keyValues] : static_cast<std::uint8_t>(rng());
        return n;
    }
    default: { // four bytes fewer or more at the end of the sections
        if (rng() % 2) return sections ? Resize(data, size, maxSize, req, length - 4, msb) : 0;
        const std::size_t n = Resize(data, size, maxSize, req, length + 4, msb);
        for (std::size_t i = 0; n && i < 4; i++)
            req[length + i] = key;
        return n;
    }
    }
}

} // namespace xkbmutator
