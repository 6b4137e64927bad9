// The dispatch fuzzer's own mutator: now and then it finds a SetGeometry (or,
// through MutateSetMap, a SetMap) in the stream and changes what its reader
// walks by (the counts, the colour indexes, a byte of the data, the data's
// length), keeping the request's length field true; everything else goes to
// the usual mutations.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "xkb_mutator.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace xkbmutator {

namespace {
constexpr std::uint8_t SetGeometryMinor = 20;
constexpr std::size_t FixedPart = 28;
} // namespace

std::size_t MutateSetGeometry(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                              std::minstd_rand& rng) {
    const bool msb = data[0] & 1;
    const std::vector<std::size_t> found =
        FindRequests(data, size, msb, SetGeometryMinor, FixedPart);
    if (found.empty()) return 0;
    std::uint8_t* req = data + found[rng() % found.size()];
    const std::size_t length = std::size_t{Get16(req + 2, msb)} * 4;
    constexpr std::uint8_t structural[] = {0, 1, 2, 3, 4, 5, 6, 0x7f, 0xfe, 0xff};
    const std::uint8_t pick = structural[rng() % sizeof structural];
    switch (rng() % 5) {
    case 0: { // a shape or section count
        req[6 + rng() % 2] = pick;
        return size;
    }
    case 1: { // a property, colour, doodad or key alias count
        Put16(req + 16 + 2 * (rng() % 4), pick, msb);
        return size;
    }
    case 2: { // the base or label colour
        req[24 + rng() % 2] = pick;
        return size;
    }
    case 3: { // a byte of the data: a count, an index or a type
        if (length == FixedPart) return 0;
        req[FixedPart + rng() % (length - FixedPart)] = pick;
        return size;
    }
    default: { // four bytes fewer or more at the end of the data
        if (rng() % 2)
            return length > FixedPart ? Resize(data, size, maxSize, req, length - 4, msb) : 0;
        const std::size_t n = Resize(data, size, maxSize, req, length + 4, msb);
        if (n) std::memset(req + length, pick, 4);
        return n;
    }
    }
}

} // namespace xkbmutator

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size > 1 && rng() % 4 == 0) {
        const std::size_t n = rng() % 2 ? xkbmutator::MutateSetGeometry(data, size, maxSize, rng)
                                        : xkbmutator::MutateSetMap(data, size, maxSize, rng);
        if (n) return n;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
