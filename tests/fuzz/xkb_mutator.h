// What the dispatch fuzzer's XKEYBOARD mutators share: 16-bit fields in the
// input's byte order and the walk that finds whole requests of one minor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dispatch_seed_numbers.h"

namespace xkbmutator {

constexpr std::uint8_t XkbMajor = SeedMajor("XKEYBOARD");
static_assert(XkbMajor != 0);

inline std::uint16_t Get16(const std::uint8_t* p, bool msb) {
    return static_cast<std::uint16_t>(msb ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

inline void Put16(std::uint8_t* p, std::uint16_t v, bool msb) {
    p[msb ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
    p[msb ? 1 : 0] = static_cast<std::uint8_t>(v);
}

// Where each whole request of the given minor, at least fixed bytes long,
// starts in the stream (after its byte-order byte).
inline std::vector<std::size_t> FindRequests(const std::uint8_t* data, std::size_t size, bool msb,
                                             std::uint8_t minor, std::size_t fixed) {
    std::vector<std::size_t> found;
    std::size_t at = 1;
    while (size - at >= 4) {
        const std::size_t length = std::size_t{Get16(data + at + 2, msb)} * 4;
        if (length < 4 || length > size - at) break;
        if (data[at] == XkbMajor && data[at + 1] == minor && length >= fixed) found.push_back(at);
        at += length;
    }
    return found;
}

// Makes the request at req (in a stream of size bytes) newLength bytes long,
// cutting or growing its end and keeping its length field true; bytes
// grown are the caller's to fill. The new stream size, or 0 when it would
// not fit.
inline std::size_t Resize(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                          std::uint8_t* req, std::size_t newLength, bool msb) {
    const std::size_t length = std::size_t{Get16(req + 2, msb)} * 4;
    const std::size_t end = static_cast<std::size_t>(req - data) + length;
    if (newLength % 4 || newLength < 4 || newLength / 4 > 0xffff) return 0;
    if (newLength > length && newLength - length > maxSize - size) return 0;
    std::memmove(req + newLength, data + end, size - end);
    Put16(req + 2, static_cast<std::uint16_t>(newLength / 4), msb);
    return size - length + newLength;
}

// A SetGeometry or SetMap of the stream changed in what its reader walks
// by; the new size, or 0 when the stream holds none to change.
std::size_t MutateSetGeometry(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                              std::minstd_rand& rng);
std::size_t MutateSetMap(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                         std::minstd_rand& rng);

} // namespace xkbmutator
