// PasteUp: each output line is the background with every tile that covers
// it pasted on, in list order.  A tile's input is watched only from the
// line it starts at, so a tile low in the image is not waited for early.
#include "xie/elements/pasteup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "xie/elements/clientdata.h"
#include "xie/engines/engineslots.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Builds an image line by line from a constant background and pieces of several input images.
// MakePasteUp copies the request into client byte order, PrepPasteUp derives one output format
// that the inputs must share, and InitializePasteUp clips the tiles to the image, keeping a list
// of visible ones per band. ActivatePasteUp then fills a line and pastes the covering tiles in
// list order, moving the inputs on once the whole line is complete. The activation state lives in
// PastePvt: a tile stays active until its last line has been written. ResetPasteUp frees the tile
// lists, so it has to run before the element is initialized again.
constexpr std::size_t kHeader = 28, kTileBytes = 12;

// Filled by MakePasteUp with the three constants as native floats and read by InitializePasteUp,
// which rounds them for integer pixel classes.
struct PastePvtDef {
    CARD32 size;
    float constant[3];
};

const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}
CARD16 Tiles(const PEDef* ped) {
    return LoadAt<CARD16>(Raw(ped) + 4);
}
// The offset is signed: a tile may start left of the image. Tile records begin at byte 28 with the
// source tag, and x follows 4 bytes in, so for tile 1 it lies at 32 + 12 = 44.
INT32 TileX(const PEDef* ped, CARD16 i) {
    return static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 32 + kTileBytes * i));
}
INT32 TileY(const PEDef* ped, CARD16 i) {
    return static_cast<INT32>(LoadAt<CARD32>(Raw(ped) + 36 + kTileBytes * i));
}

// Records the error and yields FALSE, so a caller can leave with a single return.
Bool Fail(FloDef* flo, PEDef* ped, int code) {
    ErrGeneric(flo, ped, code);
    return FALSE;
}

// The first input decides band count and pixel format, the request decides width and height. Tile
// i reads input i, so the inputs keep the request's order.
Bool PrepPasteUp(FloDef* flo, PEDef* ped) {
    const PEDef* first = ped->inFlo[0].srcDef;
    if (!first || !first->outBands) return Fail(flo, ped, xieErrNoFloMatch);
    CARD8 bands = first->outBands;
    ped->outBands = bands;
    const CARD8* raw = Raw(ped);
    for (CARD8 b = 0; b < bands && b < 3; b++) {
        const FormatRec& f = first->outFormat[b];
        if (f.dataClass >= LUT_DATA) return Fail(flo, ped, xieErrNoFloMatch);
        FormatRec& out = ped->outFormat[b];
        // Copied whole first, so depth, levels, class and stride come from the input; width,
        // height and pitch are then replaced.
        out = f;
        out.width = LoadAt<CARD32>(raw + 8);
        out.height = LoadAt<CARD32>(raw + 12);
        if (out.width > kWidestMadeLine) {
            ErrValue(flo, ped, out.width);
            return FALSE;
        }
        // Bits per line rounded up to whole 32-bit words: 10 pixels of stride 8 are 80 bits and
        // give a pitch of 96. The product is made in 64 bits because width times stride can pass
        // 32 bits before the check below.
        std::uint64_t pitch = (std::uint64_t{out.width} * f.stride + 31) / 32 * 32;
        if (pitch > 0xffffffffu) return Fail(flo, ped, xieErrNoFloMatch);
        out.pitch = static_cast<CARD32>(pitch);
    }
    for (CARD16 i = 0; i < ped->inCnt; i++) {
        InputDef* in = &ped->inFlo[i];
        const PEDef* s = in->srcDef;
        if (!s || s->outBands != bands) return Fail(flo, ped, xieErrNoFloMatch);
        in->bands = bands;
        for (CARD8 b = 0; b < bands && b < 3; b++) {
            const FormatRec& f = s->outFormat[b];
            const FormatRec& o = ped->outFormat[b];
            // Pixels are copied without conversion by the output's paste routine, so these four
            // must agree. Width and height may differ, as the tiles are clipped later.
            if (f.dataClass != o.dataClass || f.depth != o.depth || f.levels != o.levels ||
                f.stride != o.stride)
                return Fail(flo, ped, xieErrNoFloMatch);
            in->inFormat[b] = f;
        }
    }
    return TRUE;
}

// Pixel copies by class.
using FillProc = void (*)(CARD8* line, CARD32 value, float real, CARD32 width);
using PasteProc = void (*)(const CARD8* src, CARD32 sx, CARD8* dst, CARD32 dx, CARD32 count);

// The float instance uses real and the integer ones value; memcpy stores the pixel without asking
// for an aligned line.
template <typename T> void FillItems(CARD8* line, CARD32 value, float real, CARD32 width) {
    T v;
    if constexpr (std::is_same_v<T, float>)
        v = real;
    else
        v = static_cast<T>(value);
    for (CARD32 i = 0; i < width; i++)
        std::memcpy(line + std::size_t{i} * sizeof(T), &v, sizeof(T));
}
// Whole bytes are set, so 10 pixels write 2 bytes and the 6 spare bits take the background too.
void FillBit(CARD8* line, CARD32 value, float, CARD32 width) {
    std::memset(line, value ? 0xff : 0, (std::size_t{width} + 7) / 8);
}
template <typename T>
void PasteItems(const CARD8* src, CARD32 sx, CARD8* dst, CARD32 dx, CARD32 count) {
    std::memmove(dst + std::size_t{dx} * sizeof(T), src + std::size_t{sx} * sizeof(T),
                 std::size_t{count} * sizeof(T));
}
// Pixels lie least significant bit first in 32-bit words: pixel 37 is bit 5 of the word at byte 4.
// Source and destination may start at different bits, so this goes pixel by pixel and keeps the
// neighbours in the destination word.
void PasteBit(const CARD8* src, CARD32 sx, CARD8* dst, CARD32 dx, CARD32 count) {
    for (CARD32 i = 0; i < count; i++) {
        std::uint64_t s = std::uint64_t{sx} + i, d = std::uint64_t{dx} + i;
        CARD32 w = LoadAt<CARD32>(src + s / 32 * 4);
        CARD8* at = dst + d / 32 * 4;
        CARD32 bit = CARD32{1} << (d % 32);
        CARD32 v = LoadAt<CARD32>(at);
        StoreAt<CARD32>(at, (w >> (s % 32)) & 1 ? v | bit : v & ~bit);
    }
}

// The visible part of one tile in one band, already clipped to the image. After initialization
// only active changes: it drops to 0 after the tile's last line.
struct PasteTile {
    CARD32 active;
    CARD32 srcX, dstX, dstY, width, height;
    CARD32 skip; // source lines above the image
    CARD16 input;
};

// The array has room for all tiles of the request, but count covers just those that touch the
// image, so loops must run to count. Integer fills use constant, the float fill uses real.
struct PasteBand {
    FillProc fill;
    PasteProc paste;
    CARD32 constant;
    float real;
    CARD32 count;
    PasteTile* tiles;
};

struct PastePvt {
    PasteBand band[3];
};

PastePvt* Pvt(PETex* pet) {
    return static_cast<PastePvt*>(pet->private_);
}

Bool CreatePasteUp(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(PastePvt), TRUE, FALSE);
}

// The band's constant as a pixel: 0 at or below 0, levels - 1 at or above
// the levels, else rounded.
CARD32 Background(float c, CARD32 levels) {
    // Zero levels stand for 2^32, which 32 bits cannot hold.
    std::uint64_t top = levels ? levels : std::uint64_t{1} << 32;
    // Written as a negated comparison so that a NaN constant also ends up as 0.
    if (!(c > 0)) return 0;
    if (c >= static_cast<double>(top)) return static_cast<CARD32>(top - 1);
    return ClampToInteger<CARD32>(double{c} + 0.5);
}

void FreeTiles(PETex* pet) {
    for (PasteBand& pb : Pvt(pet)->band)
        pb.tiles = static_cast<PasteTile*>(XieFree(pb.tiles));
}

// Turning a band on is limited to those the receptor still accepts, so an input that has been
// closed is not waited for again. Turning it off needs no such check.
void Watch(Receptor* r, CARD8 m, bool on) {
    if (on)
        r->watched = static_cast<CARD8>(r->watched | (m & r->accepting));
    else
        r->watched = static_cast<CARD8>(r->watched & ~m);
}

// Receptors come first, since the tile loop below disables sources and changes what the receptors
// watch.
Bool InitializePasteUp(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    if (!InitReceptors(flo, ped, 0, 1) || !InitEmitter(flo, ped, 0, -1)) return FALSE;
    const auto* pvt = static_cast<const PastePvtDef*>(ped->elemPvt);
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        PasteBand& pb = Pvt(pet)->band[b];
        const FormatRec& o = ped->outFormat[b];
        // Starts with no tiles and a count of 0. An earlier list must have been freed by then,
        // because its pointer is overwritten here.
        pb = {};
        pb.real = pvt->constant[b];
        if (!(o.dataClass & 0xF0)) pb.constant = Background(pb.real, o.levels);
        switch (o.dataClass) {
        case BIT_PIXEL:
            pb.fill = FillBit, pb.paste = PasteBit;
            break;
        case BYTE_PIXEL:
            pb.fill = FillItems<CARD8>, pb.paste = PasteItems<CARD8>;
            break;
        case PAIR_PIXEL:
            pb.fill = FillItems<CARD16>, pb.paste = PasteItems<CARD16>;
            break;
        case QUAD_PIXEL:
            pb.fill = FillItems<CARD32>, pb.paste = PasteItems<CARD32>;
            break;
        case UNCONSTRAINED:
            pb.fill = FillItems<float>, pb.paste = PasteItems<float>;
            break;
        default:
            return Fail(flo, ped, xieErrNoFloImplementation);
        }
        // One list per band, sized for the case that no tile is dropped. If a later band fails,
        // the lists made so far stay in the private block for FreeTiles.
        pb.tiles = static_cast<PasteTile*>(XieCalloc(Tiles(ped), sizeof(PasteTile)));
        if (!pb.tiles) return Fail(flo, ped, xieErrNoFloAlloc);
        for (CARD16 i = 0; i < Tiles(ped); i++) {
            Receptor* r = &pet->receptor[i];
            Band* in = &r->band[b];
            const FormatRec& f = ped->inFlo[i].inFormat[b];
            // Signed places and unsigned sizes meet in 64 bits.
            std::int64_t x = TileX(ped, i), y = TileY(ped, i);
            std::int64_t w = f.width, h = f.height;
            // Tiles wholly outside are dropped and their input is closed for this band. With x =
            // -10 a width of 10 ends just before column 0 and is dropped, while a width of 11
            // still shows one column.
            if (y + h < 1 || x + w < 1 || x >= o.width || y >= o.height) {
                flo->stripVec->disable_src(flo, pet, in, TRUE);
                continue;
            }
            PasteTile& t = pb.tiles[pb.count++];
            t.active = 1;
            t.input = i;
            // Example: x = -3, width 10, image 5 wide gives srcX 3, dstX 0 and a width of min(7,
            // 5) = 5. With y = 4, height 10 and 12 image lines, skip is 0, dstY 4 and the height
            // min(10, 8) = 8. The test above guarantees that these differences are positive.
            t.srcX = static_cast<CARD32>(x < 0 ? -x : 0);
            t.dstX = static_cast<CARD32>(x < 0 ? 0 : x);
            t.skip = static_cast<CARD32>(y < 0 ? -y : 0);
            t.dstY = static_cast<CARD32>(y < 0 ? 0 : y);
            t.width = static_cast<CARD32>(std::min<std::int64_t>(w - t.srcX, o.width - t.dstX));
            t.height = static_cast<CARD32>(std::min<std::int64_t>(h - t.skip, o.height - t.dstY));
            // Not waited for before its first line.
            if (t.dstY > 0) Watch(r, static_cast<CARD8>(1u << b), false);
        }
    }
    return TRUE;
}

// The tile's source at its line for output line y; null when not there.
const CARD8* TileLine(FloDef* flo, PETex* pet, const PasteTile& t, Band* in, CARD32 y) {
    std::uint64_t want = std::uint64_t{y} - t.dstY + t.skip;
    if (in->curUnit < want) {
        // Lines above the image are dropped.
        in->curUnit = static_cast<CARD32>(want);
        in->curData = nullptr;
        flo->stripVec->free_data(flo, pet, in);
    }
    return SrcLine(flo, pet, in);
}

// 0 when a tile's line must still arrive: its strips schedule the element
// again.
int ActivatePasteUp(FloDef* flo, PEDef* ped, PETex* pet) {
    bool waiting = false;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        PasteBand& pb = Pvt(pet)->band[b];
        Band* out = &pet->emitter[b];
        const CARD32 width = out->format->width;
        CARD8 m = static_cast<CARD8>(1u << b);
        for (CARD8* dst = DstLine(flo, pet, out); dst && !FloErrorCode(flo);) {
            CARD32 y = out->curUnit;
            // The fill runs again when a line is retried after a wait, which wipes the tiles
            // pasted in the unfinished attempt.
            pb.fill(dst, pb.constant, pb.real, width);
            bool missing = false;
            // List order matters: a later tile overwrites an earlier one where they overlap.
            for (CARD32 k = 0; k < pb.count && !missing; k++) {
                PasteTile& t = pb.tiles[k];
                if (!t.active || y < t.dstY) continue;
                Receptor* r = &pet->receptor[t.input];
                Band* in = &r->band[b];
                // From its first line on the input has to be watched, or a missing line would not
                // bring the element back.
                Watch(r, m, true);
                const CARD8* src = TileLine(flo, pet, t, in, y);
                if (!src) {
                    missing = true;
                    break;
                }
                pb.paste(src, t.srcX, dst, t.dstX, t.width);
            }
            // No input and no output has been moved on for this line, so the next activation can
            // start it afresh.
            if (missing) {
                waiting = true;
                break;
            }
            // Every tile's line is in: move them all on.
            for (CARD32 k = 0; k < pb.count; k++) {
                PasteTile& t = pb.tiles[k];
                if (!t.active || y < t.dstY) continue;
                Band* in = &pet->receptor[t.input].band[b];
                NextSrcLine(flo, pet, in);
                flo->stripVec->free_data(flo, pet, in);
                // With dstY 4 and height 8 the last line is 11, since 11 + 1 reaches 12. The input
                // is then closed if still open, so source lines below the visible part are not
                // asked for.
                if (y + 1 >= std::uint64_t{t.dstY} + t.height) {
                    t.active = 0;
                    Watch(&pet->receptor[t.input], m, false);
                    if (in->receptor->accepting & m) flo->stripVec->disable_src(flo, pet, in, TRUE);
                }
            }
            // A strip handed on lets its consumers run first (they may want
            // no more) when nothing is awaited: the element is queued again
            // while it emits.  Else it ends make_lines' turn, not the band's:
            // lines without tiles need no input to schedule them again.
            dst = NextDstLine(flo, pet, out);
            if (!dst && !pet->inputsPending) break;
            if (!dst && !FloErrorCode(flo)) dst = DstLine(flo, pet, out);
        }
        // The last lines may sit in a strip that is not yet handed on.
        if (out->curUnit >= out->format->height) flo->stripVec->put_data(flo, pet, out);
    }
    return waiting ? 0 : 1;
}

// The tile lists hang from peTex, so they go only when it exists.
Bool ResetPasteUp(FloDef* flo, PEDef* ped) {
    if (ped->peTex) FreeTiles(ped->peTex);
    return ResetReceptorsAndEmitter(flo, ped);
}

} // namespace

// The empty slot is the debrief: preparation takes nothing that would have to be given back.
const DIVector pPasteUpVec = {PrepPasteUp, nullptr};
const EngineVector PasteUpVec = {CreatePasteUp, InitializePasteUp, ActivatePasteUp,
                                 NoFlush,       ResetPasteUp,      DestroyEngine};

PEDef* MakePasteUp(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    const auto* raw = reinterpret_cast<const CARD8*>(pe);
    bool swap = flo->reqClient && flo->reqClient->swapped;
    // The tile count lies inside the fixed part: read it only once that is in.
    if (pe->elemLength < kHeader / 4) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    CARD16 tiles = LoadAt<CARD16>(raw + 4);
    if (swap) tiles = Swap16(tiles);
    // Three words a tile: 2 tiles need 7 + 6 = 13 words, or 52 bytes. The product is made in 32
    // bits, as 3 times a 16-bit count may not fit 16.
    if (pe->elemLength < 7 + 3 * std::uint32_t{tiles}) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    // PrepPasteUp takes its format from input 0, so at least one tile is needed.
    if (!tiles) {
        FloError(flo, tag, pe->elemType, xieErrNoFloSource);
        return nullptr;
    }
    PEDef* ped = MakePEDef(tiles, std::size_t{pe->elemLength} * 4, sizeof(PastePvtDef));
    if (!ped) {
        FloError(flo, tag, xieElemPasteUp, xieErrNoFloAlloc);
        return nullptr;
    }
    auto* out = reinterpret_cast<CARD8*>(ped->elemRaw);
    std::memcpy(out, pe, kHeader + kTileBytes * tiles);
    if (swap) {
        // Only the copy is swapped, and the request stays as it came. Type and length in the first
        // 4 bytes are used above as they stand and so are left alone.
        SwapFieldAt<CARD16>(out, 4);
        for (std::size_t at : {8, 12, 16, 20, 24})
            SwapFieldAt<CARD32>(out, at);
        for (CARD16 i = 0; i < tiles; i++) {
            SwapFieldAt<CARD16>(out, kHeader + kTileBytes * i);
            SwapFieldAt<CARD32>(out, kHeader + kTileBytes * i + 4);
            SwapFieldAt<CARD32>(out, kHeader + kTileBytes * i + 8);
        }
    }
    ped->phototag = tag;
    ped->peFlags |= PE_PROCESS;
    ped->diVec = &pPasteUpVec;
    auto* pvt = static_cast<PastePvtDef*>(ped->elemPvt);
    // Read from the copy, after the swap, at bytes 16, 20 and 24.
    for (int b = 0; b < 3; b++)
        pvt->constant[b] =
            static_cast<float>(ConvertIEEEtoNative(LoadAt<CARD32>(out + 16 + 4 * b)));
    for (CARD16 i = 0; i < tiles; i++)
        ped->inFlo[i].srcTag = LoadAt<CARD16>(out + kHeader + kTileBytes * i);
    return ped;
}

Bool miAnalyzePasteUp(FloDef*, PEDef* ped) {
    ped->ddVec = &PasteUpVec;
    return TRUE;
}
