// The dispatch fuzzer's own mutator: now and then it finds a SetGeometry in
// the stream and changes what its reader walks by (the counts, the colour
// indexes, a byte of the data, the data's length), keeping the request's
// length field true; everything else goes to the usual mutations.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

constexpr std::uint8_t XkbMajor = 137, SetGeometryMinor = 20;
constexpr std::size_t FixedPart = 28;

std::uint16_t Get16(const std::uint8_t* p, bool msb) {
    return static_cast<std::uint16_t>(msb ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

void Put16(std::uint8_t* p, std::uint16_t v, bool msb) {
    p[msb ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
    p[msb ? 1 : 0] = static_cast<std::uint8_t>(v);
}

// Where each whole SetGeometry of the stream starts.
std::vector<std::size_t> FindSetGeometry(const std::uint8_t* data, std::size_t size, bool msb) {
    std::vector<std::size_t> found;
    std::size_t at = 1;
    while (size - at >= 4) {
        const std::size_t length = std::size_t{Get16(data + at + 2, msb)} * 4;
        if (length < 4 || length > size - at) break;
        if (data[at] == XkbMajor && data[at + 1] == SetGeometryMinor && length >= FixedPart)
            found.push_back(at);
        at += length;
    }
    return found;
}

std::size_t MutateSetGeometry(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                              std::minstd_rand& rng) {
    const bool msb = data[0] & 1;
    const std::vector<std::size_t> found = FindSetGeometry(data, size, msb);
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
        const std::size_t end = static_cast<std::size_t>(req - data) + length;
        if (rng() % 2 && length > FixedPart) {
            std::memmove(data + end - 4, data + end, size - end);
            Put16(req + 2, static_cast<std::uint16_t>(length / 4 - 1), msb);
            return size - 4;
        }
        if (size + 4 > maxSize || length / 4 + 1 > 0xffff) return 0;
        std::memmove(data + end + 4, data + end, size - end);
        std::memset(data + end, pick, 4);
        Put16(req + 2, static_cast<std::uint16_t>(length / 4 + 1), msb);
        return size + 4;
    }
    }
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size > 1 && rng() % 4 == 0)
        if (const std::size_t n = MutateSetGeometry(data, size, maxSize, rng)) return n;
    return LLVMFuzzerMutate(data, size, maxSize);
}
