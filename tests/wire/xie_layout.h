// A slow per-bit model of the image extension's uncompressed layouts, the
// reference both the packing units and the client-data round trips are
// checked against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace xielayout {

constexpr std::uint8_t LS = 1, MS = 2;

// The position of each bit of a pixel, worked out piece by piece: bit
// positions p..p+d-1 split at byte edges; pixel order ranks the pieces,
// fill order says which end of a byte comes first.
struct StreamModel {
    std::uint8_t pixelOrder, fillOrder;

    template <typename F> void ForBits(std::uint64_t p, unsigned d, F f) const {
        std::vector<std::pair<std::uint64_t, unsigned>> pieces;
        for (std::uint64_t q = p; q < p + d;) {
            unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(8 - q % 8, p + d - q));
            pieces.push_back({q, n});
            q += n;
        }
        unsigned below = 0; // significance of the piece's lowest bit
        std::vector<unsigned> base(pieces.size());
        for (size_t m = 0; m < pieces.size(); ++m) {
            size_t idx = pixelOrder == LS ? m : pieces.size() - 1 - m;
            base[idx] = below;
            below += pieces[idx].second;
        }
        for (size_t m = 0; m < pieces.size(); ++m)
            for (unsigned j = 0; j < pieces[m].second; ++j) {
                std::uint64_t q = pieces[m].first + j;
                unsigned sig = base[m] + (fillOrder == LS ? j : pieces[m].second - 1 - j);
                unsigned phys = fillOrder == LS ? q % 8 : 7 - q % 8;
                f(q / 8, phys, sig);
            }
    }
    void Write(std::vector<std::uint8_t>& s, std::uint64_t p, unsigned d, std::uint32_t v) const {
        ForBits(p, d, [&](std::uint64_t byte, unsigned phys, unsigned sig) {
            if ((v >> sig) & 1) s[byte] = static_cast<std::uint8_t>(s[byte] | (1u << phys));
        });
    }
    std::uint32_t Read(const std::vector<std::uint8_t>& s, std::uint64_t p, unsigned d) const {
        std::uint32_t v = 0;
        ForBits(p, d, [&](std::uint64_t byte, unsigned phys, unsigned sig) {
            if ((s[byte] >> phys) & 1) v |= 1u << sig;
        });
        return v;
    }
};

// The bits a single band's pixel takes: one whose pixels all start on a
// unit edge is read and written as a whole unit, the value in its low
// bits.
inline unsigned SingleBandBits(unsigned depth, std::uint32_t lead, std::uint32_t stride) {
    if (depth == 1) return 1;
    unsigned unit = depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
    return lead % unit == 0 && stride % unit == 0 ? unit : depth;
}

// Bits from one scanline to the next: the lead and the pixels, rounded up
// to the scanline pad (bytes, 0 for none).
inline std::uint64_t PitchBits(std::uint32_t lead, std::uint32_t width, std::uint32_t stride,
                               std::uint32_t pad) {
    std::uint64_t bits = lead + std::uint64_t{width} * stride;
    return pad ? (bits + 8 * pad - 1) / (8 * pad) * (8 * pad) : bits;
}

} // namespace xielayout
