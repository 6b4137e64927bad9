// Reading and writing pixels of any depth up to 24 at any bit position of
// an uncompressed stream. Fill order places a position inside its byte;
// pixel order ranks the pieces of a pixel that spans bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/misc.h"

namespace xiestream {

// The run of n stream positions starting at a (a + n <= 8) as a shift of
// the byte's natural bits.
template <bool FillMS> constexpr unsigned PieceShift(unsigned a, unsigned n) {
    return FillMS ? 8 - a - n : a;
}

template <bool PixMS, bool FillMS>
inline CARD32 ReadBits(const CARD8* src, std::uint64_t pos, unsigned depth) {
    CARD32 v = 0;
    unsigned got = 0;
    while (got < depth) {
        unsigned a = static_cast<unsigned>(pos & 7);
        unsigned n = 8 - a < depth - got ? 8 - a : depth - got;
        CARD32 piece = (src[pos >> 3] >> PieceShift<FillMS>(a, n)) & ((1u << n) - 1);
        v = PixMS ? (v << n) | piece : v | (piece << got);
        got += n;
        pos += n;
    }
    return v;
}

// Writes each output byte once, in order; bytes that only gaps cover are
// written as 0. The byte being filled stays in acc until the stream moves
// past it, which is how a line's last partial byte becomes the carry.
template <bool PixMS, bool FillMS> struct BitWriter {
    CARD8* out;
    std::uint64_t pos; // stream position relative to out
    std::uint64_t cur; // index of the byte held in acc
    CARD8 acc;

    BitWriter(CARD8* o, unsigned bitOffset, CARD8 carry)
        : out(o), pos(bitOffset), cur(0), acc(carry) {}

    void MoveTo(std::uint64_t byte) {
        while (cur < byte) {
            out[cur++] = acc;
            acc = 0;
        }
    }

    void Put(CARD32 v, unsigned depth) {
        unsigned done = 0;
        while (done < depth) {
            MoveTo(pos >> 3);
            unsigned a = static_cast<unsigned>(pos & 7);
            unsigned n = 8 - a < depth - done ? 8 - a : depth - done;
            CARD32 piece = PixMS ? v >> (depth - done - n) : v >> done;
            piece &= (1u << n) - 1;
            acc = static_cast<CARD8>(acc | (piece << PieceShift<FillMS>(a, n)));
            done += n;
            pos += n;
        }
    }

    void Skip(std::uint64_t bits) { pos += bits; }

    // Flushes every byte before position end; returns the partial byte
    // left at end (0 when end falls on a byte edge).
    CARD8 Finish(std::uint64_t end) {
        MoveTo(end >> 3);
        return (end & 7) ? acc : 0;
    }
};

} // namespace xiestream
