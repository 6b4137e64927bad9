// The unpackers, their choice per layout and the scanline walk.
#include "xie/engines/pixunpack.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "codec/faxtables.h"
#include "xie/engines/bitops.h"
#include "xie/engines/bitstream.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

using xiestream::ReadBits;

namespace {

// Pixel i starts bitOffset + i * stride bits after src, so any left pad and any gap between pixels
// will do. With bitOffset 4 and stride 12 the pixels are read at bits 4, 16 and 28.
template <bool PixMS, bool FillMS, typename Out>
void Unaligned(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32 depth,
               CARD32 stride) {
    Out* d = static_cast<Out*>(dst);
    // The position is kept in 64 bits because count * stride can pass 32 bits on a wide line.
    std::uint64_t pos = bitOffset;
    for (CARD32 i = 0; i < count; ++i, pos += stride)
        d[i] = static_cast<Out>(ReadBits<PixMS, FillMS>(src, pos, depth));
}

template <typename Out> void StoreBand(void* dst, CARD32 i, CARD32 v) {
    static_cast<Out*>(dst)[i] = static_cast<Out>(v);
}

// Stream band k is B (a byte) or P (16 bits) as bit 2 - k of Units says.
template <bool PixMS, bool FillMS, unsigned Units>
void ExtractTriple(const CARD8* src, void* dst0, void* dst1, void* dst2, CARD32 count,
                   CARD32 bitOffset, CARD32 depth0, CARD32 depth1, CARD32 depth2, CARD32 stride) {
    using T0 = std::conditional_t<(Units & 4) != 0, CARD16, CARD8>;
    using T1 = std::conditional_t<(Units & 2) != 0, CARD16, CARD8>;
    using T2 = std::conditional_t<(Units & 1) != 0, CARD16, CARD8>;
    std::uint64_t pos = bitOffset;
    for (CARD32 i = 0; i < count; ++i, pos += stride) {
        // The three bands of a pixel lie back to back, and stride bits beyond their sum are
        // skipped. Depths 5, 6 and 5 at pos 0 are read at bits 0, 5 and 11.
        StoreBand<T0>(dst0, i, ReadBits<PixMS, FillMS>(src, pos, depth0));
        StoreBand<T1>(dst1, i, ReadBits<PixMS, FillMS>(src, pos + depth0, depth1));
        StoreBand<T2>(dst2, i, ReadBits<PixMS, FillMS>(src, pos + depth0 + depth1, depth2));
    }
}

// Builds a canonical bit line, where pixel i is bit i & 7 of byte i >> 3, counted from the least
// significant bit: pixel 10 lands in byte 1, bit 2.
template <bool FillMS>
void ExtractBits(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32 stride) {
    CARD8* d = static_cast<CARD8*>(dst);
    // The loop only sets bits, so the line must start out zero. This also leaves the bits past
    // count in the last byte at zero.
    std::memset(d, 0, (std::size_t{count} + 7) / 8);
    std::uint64_t pos = bitOffset;
    for (CARD32 i = 0; i < count; ++i, pos += stride)
        if (ReadBits<false, FillMS>(src, pos, 1))
            d[i >> 3] = static_cast<CARD8>(d[i >> 3] | (1u << (i & 7)));
}

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of p
// matters: bytes 0x34, 0x12 give 0x1234.
inline CARD32 Le(const CARD8* p, unsigned bytes) {
    CARD32 v = 0;
    for (unsigned k = bytes; k-- > 0;)
        v = (v << 8) | p[k];
    return v;
}

// As Le, but with the first byte most significant: bytes 0x12, 0x34 give 0x1234.
inline CARD32 Be(const CARD8* p, unsigned bytes) {
    CARD32 v = 0;
    for (unsigned k = 0; k < bytes; ++k)
        v = (v << 8) | p[k];
    return v;
}

template <typename Out, bool Swap>
void PassUnits(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32 stride) {
    constexpr unsigned kBytes = sizeof(Out);
    Out* d = static_cast<Out*>(dst);
    // The offset is cut to whole units and then turned into bytes: 32 bits with two-byte units
    // gives 32 / 16 * 2 = 4.
    const CARD8* s = src + bitOffset / (8 * kBytes) * kBytes;
    // The step is in bytes and may exceed the unit: stride 32 with CARD16 reads two bytes and
    // skips two.
    std::size_t step = stride / 8;
    for (CARD32 i = 0; i < count; ++i, s += step)
        d[i] = static_cast<Out>(Swap ? Be(s, kBytes) : Le(s, kBytes));
}

// Rows go by output unit (8, 16, 32 bits) and columns by LayoutOrderIndex, so the column order
// here must match that function.
constexpr UnpackSingleProc kUnaligned[3][4] = {
    {Unaligned<false, false, CARD8>, Unaligned<false, true, CARD8>, Unaligned<true, false, CARD8>,
     Unaligned<true, true, CARD8>},
    {Unaligned<false, false, CARD16>, Unaligned<false, true, CARD16>,
     Unaligned<true, false, CARD16>, Unaligned<true, true, CARD16>},
    {Unaligned<false, false, CARD32>, Unaligned<false, true, CARD32>,
     Unaligned<true, false, CARD32>, Unaligned<true, true, CARD32>},
};

// Entry U of the row is the instance whose Units is U, which lets ChooseUnpackByPixel compute the
// index from the band depths.
template <bool PixMS, bool FillMS, unsigned... U>
constexpr std::array<UnpackTripleProc, 8> TripleRow(std::integer_sequence<unsigned, U...>) {
    return {ExtractTriple<PixMS, FillMS, U>...};
}

template <bool PixMS, bool FillMS> constexpr std::array<UnpackTripleProc, 8> TripleRow() {
    return TripleRow<PixMS, FillMS>(std::make_integer_sequence<unsigned, 8>{});
}

// Bytes a whole line of the band reads from the source pointer.
std::uint64_t ReadExtent(CARD32 bitOffset, CARD32 width, CARD32 stride, CARD32 extraBits) {
    // Without this test width - 1 would wrap for an empty line and ask for a huge extent.
    if (!width) return 0;
    // The last pixel counts only the bits really read, not its full stride, so a trailing gap need
    // not be present. Offset 4, width 10, stride 12 and 12 extra bits make 124 bits, hence 16
    // bytes.
    return (std::uint64_t{bitOffset} + std::uint64_t{width - 1} * stride + extraBits + 7) / 8;
}

// Moves on one scanline and splits the result into whole bytes, returned, and the bits left over,
// kept for the next line. Offset 4 and pitch 12 give 2 bytes and offset 0; offset 0 and pitch 12
// give 1 byte and offset 4. A left pad is thus passed once, with the first line.
std::size_t Advance(CARD8* bitOffset, CARD32 pitch) {
    std::uint64_t end = std::uint64_t{*bitOffset} + pitch;
    *bitOffset = static_cast<CARD8>(end & 7);
    return static_cast<std::size_t>(end >> 3);
}

} // namespace

// Least significant bit first is already the canonical bit order, so bytes are copied as they are.
// Stride is ignored, so this fits only one-bit pixels without gaps that start on a byte edge.
void CPpass_bits(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32, CARD32) {
    std::memcpy(dst, src + bitOffset / 8, (std::size_t{count} + 7) / 8);
}

// With the most significant bit filled first, pixel 0 sits in the top bit, while the canonical
// line wants it in bit 0; each byte is therefore mapped through the table.
void CPreverse_bits(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32, CARD32) {
    CARD8* d = static_cast<CARD8*>(dst);
    const CARD8* s = src + bitOffset / 8;
    for (std::size_t i = 0, n = (std::size_t{count} + 7) / 8; i < n; ++i)
        d[i] = ByteReverseTable[s[i]];
}

void CPextractstreambits(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32,
                         CARD32 stride) {
    ExtractBits<false>(src, dst, count, bitOffset, stride);
}

void CPextractswappedstreambits(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32,
                                CARD32 stride) {
    ExtractBits<true>(src, dst, count, bitOffset, stride);
}

void CPpass_bytes(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32,
                  CARD32 stride) {
    // At stride 8 the pixels are contiguous and one copy does; a wider stride has gaps to step
    // over.
    if (stride == 8)
        std::memcpy(dst, src + bitOffset / 8, count);
    else
        PassUnits<CARD8, false>(src, dst, count, bitOffset, stride);
}

void CPpass_pairs(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32,
                  CARD32 stride) {
    PassUnits<CARD16, false>(src, dst, count, bitOffset, stride);
}

void CPswap_pairs(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32,
                  CARD32 stride) {
    PassUnits<CARD16, true>(src, dst, count, bitOffset, stride);
}

void CPpass_quads(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32,
                  CARD32 stride) {
    PassUnits<CARD32, false>(src, dst, count, bitOffset, stride);
}

void CPswap_quads(const CARD8* src, void* dst, CARD32 count, CARD32 bitOffset, CARD32,
                  CARD32 stride) {
    PassUnits<CARD32, true>(src, dst, count, bitOffset, stride);
}

const UnpackSingleProc LLUBtoB = kUnaligned[0][0], LMUBtoB = kUnaligned[0][1],
                       MLUBtoB = kUnaligned[0][2], MMUBtoB = kUnaligned[0][3];
const UnpackSingleProc LLUPtoP = kUnaligned[1][0], LMUPtoP = kUnaligned[1][1],
                       MLUPtoP = kUnaligned[1][2], MMUPtoP = kUnaligned[1][3];
const UnpackSingleProc LLUQtoQ = kUnaligned[2][0], LMUQtoQ = kUnaligned[2][1],
                       MLUQtoQ = kUnaligned[2][2], MMUQtoQ = kUnaligned[2][3];

// The fast routines take their place from the record: offset is the band's first byte in the line
// and step the bytes per pixel. Offset 1 and step 4 read bytes 1, 5 and 9.
void StoB(const CARD8* src, void* dst, CARD32 count, const PixelUnpackRec* rec) {
    CARD8* d = static_cast<CARD8*>(dst);
    const CARD8* s = src + rec->offset;
    for (CARD32 i = 0, step = rec->step; i < count; ++i, s += step)
        d[i] = *s;
}

void StoP(const CARD8* src, void* dst, CARD32 count, const PixelUnpackRec* rec) {
    CARD16* d = static_cast<CARD16*>(dst);
    const CARD8* s = src + rec->offset;
    for (CARD32 i = 0, step = rec->step; i < count; ++i, s += step)
        d[i] = static_cast<CARD16>(Le(s, 2));
}

void StosP(const CARD8* src, void* dst, CARD32 count, const PixelUnpackRec* rec) {
    CARD16* d = static_cast<CARD16*>(dst);
    const CARD8* s = src + rec->offset;
    for (CARD32 i = 0, step = rec->step; i < count; ++i, s += step)
        d[i] = static_cast<CARD16>(Be(s, 2));
}

// For bands that share a byte: mask 0xF0 and shift 4 turn 0xA7 into 0x0A.
void SbtoB(const CARD8* src, void* dst, CARD32 count, const PixelUnpackRec* rec) {
    CARD8* d = static_cast<CARD8*>(dst);
    const CARD8* s = src + rec->offset;
    for (CARD32 i = 0, step = rec->step; i < count; ++i, s += step)
        d[i] = static_cast<CARD8>((*s & rec->mask) >> rec->shift);
}

// Writes a one-bit band straight into a canonical bit line, so the fast path needs no scratch
// line. Only zero or nonzero counts, so shift is not used.
void Sbtob(const CARD8* src, void* dst, CARD32 count, const PixelUnpackRec* rec) {
    CARD8* d = static_cast<CARD8*>(dst);
    std::memset(d, 0, (std::size_t{count} + 7) / 8);
    const CARD8* s = src + rec->offset;
    for (CARD32 i = 0, step = rec->step; i < count; ++i, s += step)
        if (*s & rec->mask) d[i >> 3] = static_cast<CARD8>(d[i >> 3] | (1u << (i & 7)));
}

// The index is 16 for pixel order MS, plus 8 for fill order MS, plus Units; the rows below must
// stay in that order.
const UnpackTripleProc ExtractTripleFuncs[32] = {
#define XC_ROW(p, f)                                                                               \
    TripleRow<p, f>()[0], TripleRow<p, f>()[1], TripleRow<p, f>()[2], TripleRow<p, f>()[3],        \
        TripleRow<p, f>()[4], TripleRow<p, f>()[5], TripleRow<p, f>()[6], TripleRow<p, f>()[7]
    XC_ROW(false, false),
    XC_ROW(false, true),
    XC_ROW(true, false),
    XC_ROW(true, true),
#undef XC_ROW
};

int ChooseUnpackByPlane(PixelUnpackRec* rec, const FormatRec& in, CARD8 band, CARD8 leftPad,
                        CARD8 fillOrder, CARD8 pixelOrder) {
    const CARD32 d = in.depth, L = leftPad, S = in.stride;
    const bool fillMS = fillOrder == xieValMSFirst, pixMS = pixelOrder == xieValMSFirst;
    UnpackSingleProc p;
    CARD32 unitBits = d;
    // A stride below the depth would make pixels overlap. The record is left untouched on this
    // return.
    if (d == 0 || d > 24 || S < d) return xieErrNoFloImplementation;
    if (d == 1) {
        // Whole bytes only when every line starts on a byte edge.
        if (L % 8 == 0 && S == 1 && in.pitch % 8 == 0)
            p = fillMS ? CPreverse_bits : CPpass_bits;
        else
            p = fillMS ? CPextractswappedstreambits : CPextractstreambits;
    } else if (d <= 8) {
        // The whole-byte routine reads 8 bits even for a depth of 5, so the bounds check in
        // UnpackPlaneLine must count 8 for the last pixel.
        if (L % 8 == 0 && S % 8 == 0) unitBits = 8;
        p = L % 8 == 0 && S % 8 == 0 ? CPpass_bytes
                                     : kUnaligned[0][LayoutOrderIndex(pixelOrder, fillOrder)];
    } else if (d <= 16) {
        // Both the pad and the stride must be multiples of the unit: a pad of 8 or a stride of 24
        // goes to the bit reader instead.
        bool whole = L % 16 == 0 && S % 16 == 0;
        p = whole ? (pixMS ? CPswap_pairs : CPpass_pairs)
                  : kUnaligned[1][LayoutOrderIndex(pixelOrder, fillOrder)];
        if (whole) unitBits = 16;
    } else {
        bool whole = L % 32 == 0 && S % 32 == 0;
        p = whole ? (pixMS ? CPswap_quads : CPpass_quads)
                  : kUnaligned[2][LayoutOrderIndex(pixelOrder, fillOrder)];
        if (whole) unitBits = 32;
    }
    rec->unpack.single = p;
    rec->band = band;
    rec->leftPad = leftPad;
    rec->bitOffset = leftPad;
    rec->depth = static_cast<CARD8>(d);
    rec->unitBits = static_cast<CARD8>(unitBits);
    rec->general = rec->fast = 0;
    rec->active = 1;
    return 0;
}

int ChooseUnpackByPixel(PixelUnpackRec rec[3], const FormatRec& in, const FormatRec out[3],
                        CARD8 leftPad, CARD8 fillOrder, CARD8 pixelOrder, CARD8 bandOrder) {
    CARD32 dk[3];
    for (unsigned k = 0; k < 3; ++k) {
        // From here on k is the position in the stream and rec[k].band the image band found there.
        // With MS first band order, stream position 0 holds image band 2.
        rec[k].band = static_cast<CARD8>(bandOrder == xieValMSFirst ? 2 - k : k);
        dk[k] = out[rec[k].band].depth;
        rec[k].depth = static_cast<CARD8>(dk[k]);
        rec[k].leftPad = rec[k].bitOffset = leftPad;
        rec[k].active = 1;
        rec[k].general = rec[k].fast = 0;
        // An earlier scratch pointer is overwritten, not freed, so a record that was chosen before
        // must go through ResetUnpack first.
        rec[k].scratch = nullptr;
        // The triple routines store bytes or 16-bit units only, so a deeper band has no routine.
        if (!dk[k] || dk[k] > 16) return xieErrNoFloImplementation;
    }
    const CARD32 L = leftPad, S = in.stride, width = in.width;
    const bool fillMS = fillOrder == xieValMSFirst;
    if (S < dk[0] + dk[1] + dk[2]) return xieErrNoFloImplementation;
    bool fast = false;
    if (L % 8 == 0 && S % 8 == 0) {
        fast = true;
        const CARD8 base = static_cast<CARD8>(L / 8);
        CARD32 unit = 1;
        for (unsigned k = 0; k < 3; ++k)
            rec[k].step = S / 8;
        if (dk[0] == 16 && dk[1] == 16 && dk[2] == 16) {
            unit = 2;
            for (unsigned k = 0; k < 3; ++k) {
                rec[k].unpack.fast = pixelOrder == xieValMSFirst ? StosP : StoP;
                rec[k].offset = static_cast<CARD8>(base + 2 * k);
            }
        } else if (dk[0] == 8 && dk[1] == 8 && dk[2] == 8) {
            for (unsigned k = 0; k < 3; ++k) {
                rec[k].unpack.fast = StoB;
                rec[k].offset = static_cast<CARD8>(base + k);
            }
        } else if (dk[0] == 4 && dk[1] == 4 && dk[2] == 4) {
            // Each entry holds byte, mask and shift for a stream band. Three nibbles take a byte
            // and a half, so the third band lies in the second byte; the fill order decides which
            // half of a byte comes first.
            static constexpr CARD8 kNibble[2][3][3] = {
                {{0, 0x0F, 0}, {0, 0xF0, 4}, {1, 0x0F, 0}},
                {{0, 0xF0, 4}, {0, 0x0F, 0}, {1, 0xF0, 4}},
            };
            for (unsigned k = 0; k < 3; ++k) {
                rec[k].unpack.fast = SbtoB;
                rec[k].offset = static_cast<CARD8>(base + kNibble[fillMS][k][0]);
                rec[k].mask = kNibble[fillMS][k][1];
                rec[k].shift = kNibble[fillMS][k][2];
            }
        } else if (dk[0] + dk[1] + dk[2] <= 8) {
            CARD32 below = 0;
            for (unsigned k = 0; k < 3; ++k) {
                // below counts the bits up to and including band k. Depths 3, 3, 2 give shifts 0,
                // 3, 6 when filled from the low end, and 5, 2, 0 with masks 0xE0, 0x1C, 0x03 from
                // the high end.
                below += dk[k];
                CARD32 shift = fillMS ? 8 - below : below - dk[k];
                rec[k].unpack.fast = dk[k] == 1 ? Sbtob : SbtoB;
                rec[k].offset = base;
                rec[k].shift = static_cast<CARD8>(shift);
                rec[k].mask = static_cast<CARD8>(((1u << dk[k]) - 1) << shift);
            }
        } else {
            // Other mixes on byte edges, such as 8, 8, 4, are left to the general routine.
            fast = false;
        }
        // A fast routine reads whole units at offset + i * step: only when
        // the last one lies inside the scanline.
        if (fast && width) {
            // Width 10, step 3, offset 2 and unit 1 touch 2 + 27 + 1 = 30 bytes; a shorter
            // scanline sends all three bands to the general routine, which reads only the bits it
            // needs.
            std::uint64_t window = (std::uint64_t{in.pitch} + 7) / 8;
            for (unsigned k = 0; k < 3; ++k)
                if (rec[k].offset + std::uint64_t{width - 1} * rec[k].step + unit > window)
                    fast = false;
        }
    }
    if (fast) {
        for (unsigned k = 0; k < 3; ++k)
            rec[k].fast = 1;
        return 0;
    }
    // One call extracts all three bands, so the routine and the running bitOffset are used from
    // rec[0] alone.
    rec[0].general = 1;
    // Both orders MS with depths 16, 8, 8 give 16 + 8 + 4 = 28.
    rec[0].unpack.triple = ExtractTripleFuncs[16 * (pixelOrder == xieValMSFirst) + 8 * fillMS +
                                              4 * (dk[0] > 8) + 2 * (dk[1] > 8) + (dk[2] > 8)];
    for (unsigned k = 0; k < 3; ++k) {
        if (dk[k] != 1) continue;
        // The triple routine writes a byte per pixel even for a one-bit band, so that band goes to
        // a scratch line first and UnpackPixelLine packs it into bits.
        rec[k].scratch = static_cast<CARD8*>(XieMalloc(std::uint64_t{width} + 7, 1));
        if (!rec[k].scratch) {
            // The loop at the top set all three scratch pointers to null, so this frees just the
            // lines obtained in this call.
            ResetUnpack(rec);
            return xieErrNoFloAlloc;
        }
    }
    return 0;
}

// Can be called repeatedly, as freed pointers are cleared. In the general case a one-bit band must
// be chosen again before more lines are unpacked: without scratch its bytes would go straight into
// the bit line.
void ResetUnpack(PixelUnpackRec rec[3]) {
    for (unsigned k = 0; k < 3; ++k) {
        if (rec[k].scratch) XieFree(rec[k].scratch);
        rec[k].scratch = nullptr;
        rec[k].bitOffset = rec[k].leftPad;
    }
}

Bool UnpackPlaneLine(PixelUnpackRec* rec, const FormatRec& in, const CARD8* src, std::size_t avail,
                     void* dst, std::size_t* advance) {
    // On failure neither bitOffset nor *advance changes, so the same line can be tried again with
    // more bytes. Only the pixels must fit; *advance may still point past avail when the scanline
    // ends in padding.
    if (ReadExtent(rec->bitOffset, in.width, in.stride, rec->unitBits) > avail) return FALSE;
    if (in.width) rec->unpack.single(src, dst, in.width, rec->bitOffset, rec->depth, in.stride);
    *advance = Advance(&rec->bitOffset, in.pitch);
    return TRUE;
}

Bool UnpackPixelLine(PixelUnpackRec rec[3], const FormatRec& in, const CARD8* src,
                     std::size_t avail, void* const dst[3], std::size_t* advance) {
    const CARD32 width = in.width;
    // The choice sets fast for all three records or for none, so the first one speaks for all.
    if (rec[0].fast) {
        // The choice made sure every unit read lies in this window.
        std::uint64_t window = (std::uint64_t{in.pitch} + 7) / 8;
        if (window > avail) return FALSE;
        // The left pad is part of each record's offset, so src stays at the start of the scanline
        // and moves on by the whole window. The general path instead carries the pad in bitOffset.
        for (unsigned k = 0; k < 3; ++k)
            if (rec[k].active && width) rec[k].unpack.fast(src, dst[rec[k].band], width, &rec[k]);
        *advance = static_cast<std::size_t>(window);
        return TRUE;
    }
    const CARD32 bits = CARD32{rec[0].depth} + rec[1].depth + rec[2].depth;
    if (ReadExtent(rec[0].bitOffset, width, in.stride, bits) > avail) return FALSE;
    void* out[3];
    // The outputs are arranged in stream order, as the triple routine wants them. It writes every
    // band, active or not, so each needs a valid destination here.
    for (unsigned k = 0; k < 3; ++k)
        out[k] = rec[k].scratch ? rec[k].scratch : dst[rec[k].band];
    // An empty line reads no pixels, but the position still moves on by the pitch below.
    if (width)
        rec[0].unpack.triple(src, out[0], out[1], out[2], width, rec[0].bitOffset, rec[0].depth,
                             rec[1].depth, rec[2].depth, in.stride);
    for (unsigned k = 0; k < 3; ++k)
        if (rec[k].scratch)
            bitshrink(rec[k].scratch, static_cast<CARD32*>(dst[rec[k].band]), width, 1);
    *advance = Advance(&rec[0].bitOffset, in.pitch);
    return TRUE;
}
