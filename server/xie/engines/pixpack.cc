// The packers, their choice per layout and the scanline walk with carry.
#include "xie/engines/pixpack.h"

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

using xiestream::BitWriter;

namespace {

// Canonical bit lines hold pixel 0 in the lowest bit of byte 0: pixel 10 is bit 2 of byte 1.
inline bool BitAt(const void* line, CARD32 i) {
    return (static_cast<const CARD8*>(line)[i >> 3] >> (i & 7)) & 1;
}

template <typename In> inline CARD32 ValueAt(const void* line, CARD32 i) {
    return static_cast<const In*>(line)[i];
}

// Packs one line as a bit stream that need not start on a byte edge. It resumes at bitOffset in
// the first byte, with the bits left by the line before in carry. An In of void selects bit lines.
template <bool PixMS, bool FillMS, typename In>
void StreamPack(const void* line, CARD8* out, PixelPackRec* rec) {
    BitWriter<PixMS, FillMS> w(out, rec->bitOffset, rec->carry);
    // Bits left unused after each sample: depth 3 in stride 5 gives 2. The choosers refuse a
    // stride below the depth, so this cannot wrap.
    const unsigned gap = rec->stride - rec->depth;
    for (CARD32 i = 0; i < rec->width; ++i) {
        if constexpr (std::is_void_v<In>)
            w.Put(BitAt(line, i), 1);
        else
            w.Put(ValueAt<In>(line, i), rec->depth);
        w.Skip(gap);
    }
    // The end is counted from the start of the window, so the padding between the last pixel and
    // the pitch is covered too. The returned partial byte is where the next line continues.
    rec->carry = w.Finish(std::uint64_t{rec->bitOffset} + rec->pitch);
}

template <typename In> inline CARD32 TripleValue(const void* line, CARD32 i) {
    return static_cast<const In*>(line)[i];
}

// Stream band k is B (a byte) or P (16 bits) as bit 2 - k of Units says;
// a band of depth 1 arrives already expanded to bytes.
template <bool PixMS, bool FillMS, unsigned Units>
void EncodeTriple(const void* line0, const void* line1, const void* line2, CARD8* out,
                  CARD32 stride, PixelPackRec rec[3]) {
    using T0 = std::conditional_t<(Units & 4) != 0, CARD16, CARD8>;
    using T1 = std::conditional_t<(Units & 2) != 0, CARD16, CARD8>;
    using T2 = std::conditional_t<(Units & 1) != 0, CARD16, CARD8>;
    // The three bands share one stream, so its position and carry live in rec[0] alone; the other
    // two records supply depths.
    BitWriter<PixMS, FillMS> w(out, rec[0].bitOffset, rec[0].carry);
    const unsigned d0 = rec[0].depth, d1 = rec[1].depth, d2 = rec[2].depth;
    // ChoosePackByPixel makes sure the stride holds the sum of the depths. Depths 5, 6, 5 in
    // stride 16 leave a gap of 0.
    const unsigned gap = stride - d0 - d1 - d2;
    for (CARD32 i = 0; i < rec[0].width; ++i) {
        w.Put(TripleValue<T0>(line0, i), d0);
        w.Put(TripleValue<T1>(line1, i), d1);
        w.Put(TripleValue<T2>(line2, i), d2);
        w.Skip(gap);
    }
    rec[0].carry = w.Finish(std::uint64_t{rec[0].bitOffset} + rec[0].pitch);
}

// Expands U as 0 to 7 in order, so the place in the array equals the Units value of the instance.
template <bool PixMS, bool FillMS, unsigned... U>
constexpr std::array<PackTripleProc, 8> TripleRow(std::integer_sequence<unsigned, U...>) {
    return {EncodeTriple<PixMS, FillMS, U>...};
}

template <bool PixMS, bool FillMS> constexpr std::array<PackTripleProc, 8> TripleRow() {
    return TripleRow<PixMS, FillMS>(std::make_integer_sequence<unsigned, 8>{});
}

// Builds the bytes by shifting, so the result does not depend on the host's byte order: 0x1234
// gives 34 12, or 12 34 with Swap.
template <unsigned Bytes, bool Swap> inline void PutUnit(CARD8* p, CARD32 v) {
    for (unsigned k = 0; k < Bytes; ++k)
        p[Swap ? Bytes - 1 - k : k] = static_cast<CARD8>(v >> (8 * k));
}

// Writes just the bytes of each unit and leaves those between units untouched; the caller must
// have cleared them.
template <typename In, bool Swap>
void UnitPack(const void* line, CARD8* out, const PixelPackRec* rec) {
    const In* s = static_cast<const In*>(line);
    CARD8* p = out + rec->offset;
    for (CARD32 i = 0, width = rec->width, step = rec->step; i < width; ++i, p += step)
        PutUnit<sizeof(In), Swap>(p, s[i]);
}

// Rows go by sample type: bit, byte, 16 bits, 32 bits. Columns count the fill order fastest, then
// the pixel order, and must agree with LayoutOrderIndex.
constexpr PackSingleProc kStream[4][4] = {
    {StreamPack<false, false, void>, StreamPack<false, true, void>, StreamPack<true, false, void>,
     StreamPack<true, true, void>},
    {StreamPack<false, false, CARD8>, StreamPack<false, true, CARD8>,
     StreamPack<true, false, CARD8>, StreamPack<true, true, CARD8>},
    {StreamPack<false, false, CARD16>, StreamPack<false, true, CARD16>,
     StreamPack<true, false, CARD16>, StreamPack<true, true, CARD16>},
    {StreamPack<false, false, CARD32>, StreamPack<false, true, CARD32>,
     StreamPack<true, false, CARD32>, StreamPack<true, true, CARD32>},
};

// Sets all state except band and pack, which the choosers fill in. scratch is overwritten, not
// freed, so a record that owns a scratch line must go through ResetPack first.
void StartRec(PixelPackRec* rec, CARD8 depth, CARD32 stride, CARD32 width, CARD32 pitch) {
    rec->depth = depth;
    rec->stride = static_cast<CARD16>(stride);
    rec->width = width;
    rec->pitch = pitch;
    rec->bitOffset = rec->carry = 0;
    rec->offset = rec->mask = rec->shift = 0;
    rec->clear = rec->general = rec->canonic = rec->stream = rec->fast = 0;
    // Whole bytes from pixel to pixel; it is of use only to the unit packers, which are chosen for
    // strides that are a multiple of 8.
    rec->step = stride / 8;
    rec->scratch = nullptr;
}

// Counts the bytes a line touches, including partial ones at both ends: pitch 13 from bit 5 ends
// at bit 18, so 3 bytes.
std::uint64_t Window(const PixelPackRec& rec) {
    return (std::uint64_t{rec.pitch} + rec.bitOffset + 7) / 8;
}

// Returns only the bytes that are finished. Pitch 13 from bit 5 ends at 18: advance by 2 and keep
// bitOffset 2, so the next line reopens the third byte.
std::size_t Advance(PixelPackRec* rec) {
    std::uint64_t end = std::uint64_t{rec->bitOffset} + rec->pitch;
    rec->bitOffset = static_cast<CARD8>(end & 7);
    return static_cast<std::size_t>(end >> 3);
}

} // namespace

void btoS(const void* line, CARD8* out, PixelPackRec* rec) {
    std::memcpy(out, line, (std::size_t{rec->width} + 7) / 8);
}

void sbtoS(const void* line, CARD8* out, PixelPackRec* rec) {
    const CARD8* s = static_cast<const CARD8*>(line);
    for (std::size_t i = 0, n = (std::size_t{rec->width} + 7) / 8; i < n; ++i)
        out[i] = ByteReverseTable[s[i]];
}

// Pixels of one bit have no inner bit order, so the pixel order is irrelevant and the first two
// columns of kStream are enough.
void btoIS(const void* line, CARD8* out, PixelPackRec* rec) {
    kStream[0][0](line, out, rec);
}

void sbtoIS(const void* line, CARD8* out, PixelPackRec* rec) {
    kStream[0][1](line, out, rec);
}

void BtoS(const void* line, CARD8* out, PixelPackRec* rec) {
    std::memcpy(out, line, rec->width);
}

void BtoIS(const void* line, CARD8* out, PixelPackRec* rec) {
    UnitPack<CARD8, false>(line, out, rec);
}

// Works on a copy of the record with step 2 and offset 0, which forces adjacent units and leaves
// the caller's record unchanged.
void PtoS(const void* line, CARD8* out, PixelPackRec* rec) {
    PixelPackRec r = *rec;
    r.step = 2;
    r.offset = 0;
    UnitPack<CARD16, false>(line, out, &r);
}

void sPtoS(const void* line, CARD8* out, PixelPackRec* rec) {
    PixelPackRec r = *rec;
    r.step = 2;
    r.offset = 0;
    UnitPack<CARD16, true>(line, out, &r);
}

// Takes step and offset from the record, so it serves a plane with gaps as well as one band of an
// interleaved pixel.
void PtoIS(const void* line, CARD8* out, PixelPackRec* rec) {
    UnitPack<CARD16, false>(line, out, rec);
}

void sPtoIS(const void* line, CARD8* out, PixelPackRec* rec) {
    UnitPack<CARD16, true>(line, out, rec);
}

void QtoS(const void* line, CARD8* out, PixelPackRec* rec) {
    PixelPackRec r = *rec;
    r.step = 4;
    r.offset = 0;
    UnitPack<CARD32, false>(line, out, &r);
}

void sQtoS(const void* line, CARD8* out, PixelPackRec* rec) {
    PixelPackRec r = *rec;
    r.step = 4;
    r.offset = 0;
    UnitPack<CARD32, true>(line, out, &r);
}

void QtoIS(const void* line, CARD8* out, PixelPackRec* rec) {
    UnitPack<CARD32, false>(line, out, rec);
}

void sQtoIS(const void* line, CARD8* out, PixelPackRec* rec) {
    UnitPack<CARD32, true>(line, out, rec);
}

// Merges by OR because several bands may share a byte; the byte must be zero beforehand. Sample 5
// with shift 4 and mask 0xF0 adds 0x50.
void BtoISb(const void* line, CARD8* out, PixelPackRec* rec) {
    const CARD8* s = static_cast<const CARD8*>(line);
    CARD8* p = out + rec->offset;
    for (CARD32 i = 0, width = rec->width, step = rec->step; i < width; ++i, p += step)
        *p = static_cast<CARD8>(*p | ((s[i] << rec->shift) & rec->mask));
}

// Touches the output just for set pixels; clear ones rely on the line having been zeroed.
void btoISb(const void* line, CARD8* out, PixelPackRec* rec) {
    CARD8* p = out + rec->offset;
    for (CARD32 i = 0, width = rec->width, step = rec->step; i < width; ++i, p += step)
        if (BitAt(line, i)) *p = static_cast<CARD8>(*p | rec->mask);
}

const PackSingleProc BtoLLUB = kStream[1][0], BtoLMUB = kStream[1][1], BtoMLUB = kStream[1][2],
                     BtoMMUB = kStream[1][3];
const PackSingleProc PtoLLUP = kStream[2][0], PtoLMUP = kStream[2][1], PtoMLUP = kStream[2][2],
                     PtoMMUP = kStream[2][3];
const PackSingleProc QtoLLUQ = kStream[3][0], QtoLMUQ = kStream[3][1], QtoMLUQ = kStream[3][2],
                     QtoMMUQ = kStream[3][3];

// The row order of the macro calls is part of the index: pixel order counts 16, fill order 8, and
// the Units value fills the low three bits.
const PackTripleProc EncodeTripleFuncs[32] = {
#define XC_ROW(p, f)                                                                               \
    TripleRow<p, f>()[0], TripleRow<p, f>()[1], TripleRow<p, f>()[2], TripleRow<p, f>()[3],        \
        TripleRow<p, f>()[4], TripleRow<p, f>()[5], TripleRow<p, f>()[6], TripleRow<p, f>()[7]
    XC_ROW(false, false),
    XC_ROW(false, true),
    XC_ROW(true, false),
    XC_ROW(true, true),
#undef XC_ROW
};

// Picks the cheapest packer the layout allows: none for data already in stored form, whole units
// where the stride permits, otherwise the bit stream. For a canonic record the packer stays null,
// so callers must test canonic before packing.
int ChoosePackByPlane(PixelPackRec* rec, const FormatRec& in, const FormatRec& out, CARD8 band,
                      CARD8 fillOrder, CARD8 pixelOrder, Bool photomap) {
    const CARD32 S = out.stride, d = in.depth;
    const bool fillMS = fillOrder == xieValMSFirst, pixMS = pixelOrder == xieValMSFirst;
    const unsigned order = LayoutOrderIndex(pixelOrder, fillOrder);
    // The stride must hold a sample and must also fit the 16-bit field that StartRec stores it in.
    if (!d || S < d || S > 0xFFFF) return xieErrNoFloImplementation;
    StartRec(rec, static_cast<CARD8>(d), S, in.width, out.pitch);
    rec->band = band;
    PackSingleProc p = nullptr;
    switch (in.dataClass) {
    case BIT_PIXEL:
        // Whole bytes only while every line starts on a byte edge.
        if (S == 1 && !fillMS && photomap)
            rec->canonic = 1;
        else if (S == 1 && out.pitch % 8 == 0)
            p = fillMS ? sbtoS : btoS;
        else
            p = fillMS ? sbtoIS : btoIS, rec->stream = 1;
        break;
    case BYTE_PIXEL:
        if (d > 8) return xieErrNoFloImplementation;
        // Any stride of whole bytes can use plain byte stores: stride 16 writes every second byte,
        // while stride 12 needs the bit stream.
        if (S % 8)
            p = kStream[1][order], rec->stream = 1;
        else
            p = S == 8 ? BtoS : BtoIS;
        break;
    case PAIR_PIXEL:
        if (d > 16) return xieErrNoFloImplementation;
        // The test is for whole 16-bit units, not bytes, so stride 24 takes the stream although
        // its pixels start on byte edges.
        if (S % 16)
            p = kStream[2][order], rec->stream = 1;
        else if (S == 16 && !pixMS && photomap)
            rec->canonic = 1;
        else if (S == 16)
            p = pixMS ? sPtoS : PtoS;
        else
            p = pixMS ? sPtoIS : PtoIS;
        break;
    case QUAD_PIXEL:
        if (d > 24) return xieErrNoFloImplementation;
        if (S % 32)
            p = kStream[3][order], rec->stream = 1;
        else if (S == 32 && !pixMS && photomap)
            rec->canonic = 1;
        else if (S == 32)
            p = pixMS ? sQtoS : QtoS;
        else
            p = pixMS ? sQtoIS : QtoIS;
        break;
    default:
        return xieErrNoFloImplementation;
    }
    rec->pack.single = p;
    return 0;
}

// Chooses between three separate unit packers, one per band, and a single stream packer for all
// bands. k is the position in the pixel; rec[k].band names the input band found there.
int ChoosePackByPixel(PixelPackRec rec[3], const FormatRec in[3], const FormatRec& out,
                      CARD8 fillOrder, CARD8 pixelOrder, CARD8 bandOrder) {
    const CARD32 S = out.stride;
    const bool fillMS = fillOrder == xieValMSFirst;
    CARD32 dk[3], sum = 0;
    const CARD8 first = bandOrder == xieValMSFirst ? 2 : 0;
    for (unsigned k = 0; k < 3; ++k) {
        CARD8 band = static_cast<CARD8>(bandOrder == xieValMSFirst ? 2 - k : k);
        const FormatRec& f = in[band];
        // The class test relies on the numeric order of the constants and lets through bit, byte
        // and 16-bit lines only.
        if (f.dataClass < BIT_PIXEL || f.dataClass > PAIR_PIXEL || !f.depth || f.depth > 16)
            return xieErrNoFloImplementation;
        dk[k] = f.depth;
        sum += dk[k];
        // All three records take the width of the band that comes first in the pixel, so the bands
        // are expected to be equally wide.
        StartRec(&rec[k], f.depth, S, in[first].width, out.pitch);
        rec[k].band = band;
    }
    // This has to wait for the full sum. No scratch has been allocated yet, so returning here
    // leaves nothing to free.
    if (S < sum || S > 0xFFFF) return xieErrNoFloImplementation;
    if (S % 8 == 0) {
        bool fast = true;
        if (dk[0] == 16 && dk[1] == 16 && dk[2] == 16) {
            for (unsigned k = 0; k < 3; ++k) {
                rec[k].pack.single = pixelOrder == xieValMSFirst ? sPtoIS : PtoIS;
                rec[k].offset = static_cast<CARD8>(2 * k);
            }
        } else if (dk[0] == 8 && dk[1] == 8 && dk[2] == 8) {
            for (unsigned k = 0; k < 3; ++k) {
                rec[k].pack.single = BtoIS;
                rec[k].offset = static_cast<CARD8>(k);
            }
        } else if (dk[0] == 4 && dk[1] == 4 && dk[2] == 4) {
            // The entries are offset, mask and shift. With least significant fill, positions 0 and
            // 1 share byte 0, low half first, and position 2 takes the low half of byte 1.
            static constexpr CARD8 kNibble[2][3][3] = {
                {{0, 0x0F, 0}, {0, 0xF0, 4}, {1, 0x0F, 0}},
                {{0, 0xF0, 4}, {0, 0x0F, 0}, {1, 0xF0, 4}},
            };
            for (unsigned k = 0; k < 3; ++k) {
                rec[k].pack.single = BtoISb;
                rec[k].offset = kNibble[fillMS][k][0];
                rec[k].mask = kNibble[fillMS][k][1];
                rec[k].shift = kNibble[fillMS][k][2];
                rec[k].clear = 1;
            }
        } else if (sum <= 8) {
            // Packs the pixel into its first byte. Depths 3, 3, 2 give shifts 0, 3, 6 and masks
            // 0x07, 0x38, 0xC0 from the low end, or shifts 5, 2, 0 and masks 0xE0, 0x1C, 0x03 with
            // most significant fill.
            CARD32 below = 0;
            for (unsigned k = 0; k < 3; ++k) {
                below += dk[k];
                CARD32 shift = fillMS ? 8 - below : below - dk[k];
                rec[k].pack.single = dk[k] == 1 ? btoISb : BtoISb;
                rec[k].shift = static_cast<CARD8>(shift);
                rec[k].mask = static_cast<CARD8>(((1u << dk[k]) - 1) << shift);
                rec[k].clear = 1;
            }
        } else {
            // Falls through to the stream packer, as for depths 5, 6, 5 in stride 16, where the
            // middle sample crosses a byte edge.
            fast = false;
        }
        if (fast) {
            for (unsigned k = 0; k < 3; ++k)
                rec[k].fast = 1;
            return 0;
        }
    }
    rec[0].general = 1;
    rec[0].stream = 1;
    // Samples deeper than 8 bits are read as 16-bit ones. Most significant pixel order, least
    // significant fill and only the middle band deep gives 16 + 0 + 2 = 18.
    rec[0].pack.triple = EncodeTripleFuncs[16 * (pixelOrder == xieValMSFirst) + 8 * fillMS +
                                           4 * (dk[0] > 8) + 2 * (dk[1] > 8) + (dk[2] > 8)];
    for (unsigned k = 0; k < 3; ++k) {
        // EncodeTriple reads bytes or 16-bit samples, not bits, so a band of depth 1 needs a line
        // to be expanded into.
        if (dk[k] != 1) continue;
        rec[k].scratch = static_cast<CARD8*>(XieMalloc(std::uint64_t{rec[0].width} + 7, 1));
        if (!rec[k].scratch) {
            // Frees the scratch lines already obtained for earlier bands, so a failed choice owns
            // no memory.
            ResetPack(rec);
            return xieErrNoFloAlloc;
        }
    }
    return 0;
}

// Always walks three records. Clearing the pointers makes a second call harmless, and clearing the
// bit position lets the next image start on a byte edge.
void ResetPack(PixelPackRec rec[3]) {
    for (unsigned k = 0; k < 3; ++k) {
        if (rec[k].scratch) XieFree(rec[k].scratch);
        rec[k].scratch = nullptr;
        rec[k].bitOffset = rec[k].carry = 0;
    }
}

// Both refusals come before anything is written or changed, so the same line can be tried again
// with a larger buffer.
Bool PackPlaneLine(PixelPackRec* rec, const void* line, CARD8* out, std::size_t avail,
                   std::size_t* advance) {
    if (rec->canonic || !rec->pack.single) return FALSE;
    const std::uint64_t window = Window(*rec);
    if (window > avail) return FALSE;
    if (!rec->stream) {
        // Whole-unit packers leave the gaps after each unit and the pad;
        // a reused buffer must not show through them.
        std::memset(out, 0, static_cast<std::size_t>(window));
    }
    // The packer must run before Advance, because it needs the bit offset at which this line
    // starts and Advance replaces it.
    rec->pack.single(line, out, rec);
    *advance = Advance(rec);
    return TRUE;
}

Bool PackPixelLine(PixelPackRec rec[3], const void* const line[3], CARD8* out, std::size_t avail,
                   std::size_t* advance) {
    if (rec[0].fast) {
        const std::uint64_t window = rec[0].pitch / 8;
        // Finds the end of the furthest byte any band will write. Three 8-bit bands at step 4 and
        // width 2 end at 2 + 4 + 1 = 7. Width 0 is skipped, since width - 1 would wrap.
        std::uint64_t last = 0;
        if (rec[0].width)
            for (unsigned k = 0; k < 3; ++k) {
                unsigned unit = rec[k].depth > 8 ? 2 : 1;
                std::uint64_t end =
                    rec[k].offset + std::uint64_t{rec[0].width - 1} * rec[k].step + unit;
                if (end > last) last = end;
            }
        // The second test refuses a pitch too short for its own pixels, which would otherwise be
        // written past the window.
        if (window > avail || last > window) return FALSE;
        // More than gap filling: the masked packers only OR bits in, so old bytes would mix with
        // the samples.
        std::memset(out, 0, static_cast<std::size_t>(window));
        for (unsigned k = 0; k < 3; ++k)
            rec[k].pack.single(line[rec[k].band], out, &rec[k]);
        *advance = static_cast<std::size_t>(window);
        return TRUE;
    }
    const std::uint64_t window = Window(rec[0]);
    if (window > avail) return FALSE;
    const void* src[3];
    for (unsigned k = 0; k < 3; ++k) {
        // Lines are indexed by input band, records by position in the pixel; the lookup applies
        // the band order.
        src[k] = line[rec[k].band];
        if (rec[k].scratch) {
            bitexpand(static_cast<const CARD32*>(src[k]), rec[k].scratch, rec[0].width, 0, 1);
            src[k] = rec[k].scratch;
        }
    }
    // rec[0] carries the stream state from line to line, so it is also the one record to advance.
    rec[0].pack.triple(src[0], src[1], src[2], out, rec[0].stride, rec);
    *advance = Advance(&rec[0]);
    return TRUE;
}

// Call after the last line to write out the partial byte. Three lines of pitch 10 make 30 bits: 3
// bytes are finished and 6 bits wait in carry for a fourth.
int PackFinish(PixelPackRec* rec, CARD8* out, std::size_t avail) {
    if (!rec->bitOffset) return 0;
    // Returns before the state is cleared, so the pending bits survive and the call can be
    // repeated once there is room.
    if (!avail) return -1;
    *out = rec->carry;
    rec->carry = 0;
    rec->bitOffset = 0;
    return 1;
}
