// ImportDrawable, ImportDrawablePlane, ExportDrawable and
// ExportDrawablePlane: parsing, preparation, the run-time lookups of
// drawables and GCs and the choice of engine.
#include "xie/elements/drawable.h"

#include <cstdint>

#include "core/dispatch/client.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "xie/elements/clientdata.h"
#include "xie/runtime/xieerrors.h"

namespace {

// Turns the four elements that read from or draw into a window or pixmap into definitions an
// engine can run. A Make function checks the length and builds the definition, its preparation
// resolves the resource ids into the private record and fills the formats, and miAnalyze then sets
// ddVec. An import has no source element, so its input format is made up from the drawable; an
// export copies its source's output format, so the source has to be prepared first.
const CARD8* Raw(const PEDef* ped) {
    return reinterpret_cast<const CARD8*>(ped->elemRaw);
}

IDrawDef* IPvt(PEDef* ped) {
    return static_cast<IDrawDef*>(ped->elemPvt);
}

EDrawDef* EPvt(PEDef* ped) {
    return static_cast<EDrawDef*>(ped->elemPvt);
}

// Null when the screen lists no pixmap format of this depth, which the callers turn into a
// Drawable error.
const PixmapFormat* FormatOfDepth(unsigned depth) {
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (screenInfo.formats[i].depth == depth) return &screenInfo.formats[i];
    return nullptr;
}

// stride x width rounded up to the format's scanline pad (bits); false
// when it does not fit 32 bits.
bool PitchOf(const PixmapFormat& f, CARD32 width, CARD32* pitch) {
    // Worked in 64 bits, as a 32-bit product could wrap and slip past the check below. A width of
    // 33 at 1 bit per pixel with a pad of 32 gives (33 + 31) / 32 * 32 = 64.
    std::uint64_t bits = std::uint64_t{f.bitsPerPixel} * width;
    std::uint64_t pad = f.scanlinePad ? f.scanlinePad : 1;
    bits = (bits + pad - 1) / pad * pad;
    if (bits > 0xffffffffu) return false;
    *pitch = static_cast<CARD32>(bits);
    return true;
}

Bool PrepImport(FloDef* flo, PEDef* ped, bool plane) {
    const CARD8* raw = Raw(ped);
    XID id = LoadAt<CARD32>(raw + 4);
    Drawable* pDraw = DrawableOf(LookupIDByClass(id, RC_DRAWABLE));
    // A window has to be realized to be read, while a pixmap needs no such state. The cast relies
    // on a Window beginning with its Drawable.
    bool usable =
        pDraw && (pDraw->type == DrawablePixmap ||
                  (pDraw->type == DrawableWindow && reinterpret_cast<Window*>(pDraw)->realized));
    if (!usable) {
        ErrResource(flo, ped, xieErrNoFloDrawable, id);
        return FALSE;
    }
    IPvt(ped)->drawable = pDraw;
    auto sx = LoadAt<INT16>(raw + 8), sy = LoadAt<INT16>(raw + 10);
    CARD16 width = LoadAt<CARD16>(raw + 12), height = LoadAt<CARD16>(raw + 14);
    if (sx < 0 || sy < 0) {
        // Sign-extended through INT32, so an offset of -1 is reported as 0xFFFFFFFF; sx is the one
        // reported when both are negative.
        ErrValue(flo, ped, static_cast<CARD32>(static_cast<INT32>(sx < 0 ? sx : sy)));
        return FALSE;
    }
    // The sums are done in int and cannot wrap at 16 bits. With sx 10 and width 100 on a drawable
    // 105 wide, 110 is too far and the error carries 100.
    if (sx + width > pDraw->width || sy + height > pDraw->height) {
        ErrValue(flo, ped, sx + width > pDraw->width ? width : height);
        return FALSE;
    }
    if (plane) {
        CARD32 bit = LoadAt<CARD32>(raw + 20);
        // bit & (bit - 1) clears the lowest set bit, so anything left means several planes: 12 &
        // 11 leaves 8 and is refused.
        bool single = bit && !(bit & (bit - 1));
        // At depth 8 the plane must lie below 256. Depth 32 skips the test, as any bit is then a
        // plane and the shift would be undefined.
        if (!single || (pDraw->depth < 32 && bit >= (CARD32{1} << pDraw->depth))) {
            ErrValue(flo, ped, bit);
            return FALSE;
        }
    }
    const PixmapFormat* pf = FormatOfDepth(pDraw->depth);
    InputDef* in = &ped->inFlo[0];
    FormatRec& f = in->inFormat[0];
    // Cleared before PitchOf writes into it; clearing it later would lose the pitch.
    f = FormatRec{};
    if (!pf || !PitchOf(*pf, width, &f.pitch)) {
        ErrResource(flo, ped, xieErrNoFloDrawable, id);
        return FALSE;
    }
    in->bands = 1;
    f.depth = pDraw->depth;
    f.width = width;
    f.height = height;
    // Depth 8 gives 256 levels; at 32 the count does not fit and 0 stands for 2^32.
    f.levels = pDraw->depth >= 32 ? 0 : CARD32{1} << pDraw->depth;
    f.stride = pf->bitsPerPixel;
    ped->outBands = 1;
    ped->outFormat[0] = f;
    if (plane) ped->outFormat[0].levels = 2;
    if (!UpdateFormatfromLevels(ped)) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    return TRUE;
}

Bool PrepIDraw(FloDef* flo, PEDef* ped) {
    return PrepImport(flo, ped, false);
}

Bool PrepIDrawP(FloDef* flo, PEDef* ped) {
    return PrepImport(flo, ped, true);
}

// The source's one band, when it is of pixels (BIT_PIXEL only for the
// plane element) no wider than a drawing request can be; null after a
// Match error.
const FormatRec* SourceBand(FloDef* flo, PEDef* ped, bool plane) {
    const PEDef* src = ped->inFlo[0].srcDef;
    const FormatRec* f = src && src->outBands == 1 ? &src->outFormat[0] : nullptr;
    if (!f || (plane ? f->dataClass != BIT_PIXEL : f->dataClass >= UNCONSTRAINED) ||
        f->width > 0xffff) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return nullptr;
    }
    return f;
}

XID DrawID(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 12);
}

XID GCID(const PEDef* ped) {
    return LoadAt<CARD32>(Raw(ped) + 16);
}

Bool PrepEDraw(FloDef* flo, PEDef* ped) {
    EDrawDef* pvt = EPvt(ped);
    if (!DrawableAndGC(flo, ped, DrawID(ped), GCID(ped), &pvt->drawable, &pvt->gc)) return FALSE;
    const FormatRec* src = SourceBand(flo, ped, false);
    if (!src) return FALSE;
    if (src->depth != pvt->drawable->depth) {
        ErrGeneric(flo, ped, xieErrNoFloMatch);
        return FALSE;
    }
    InputDef* in = &ped->inFlo[0];
    in->bands = ped->outBands = 1;
    in->inFormat[0] = *src;
    ped->outFormat[0] = *src;
    const PixmapFormat* pf = FormatOfDepth(src->depth);
    // The output gets the scanline padding and bits per pixel of the server's pixmaps, while the
    // input keeps the layout the source delivers.
    if (!pf || !PitchOf(*pf, src->width, &ped->outFormat[0].pitch)) {
        ErrResource(flo, ped, xieErrNoFloDrawable, DrawID(ped));
        return FALSE;
    }
    ped->outFormat[0].stride = pf->bitsPerPixel;
    return TRUE;
}

// Unlike PrepEDraw this compares no depths, as the source holds single bits whatever the
// drawable's depth, and the output keeps the source's layout.
Bool PrepEDrawPlane(FloDef* flo, PEDef* ped) {
    EDrawDef* pvt = EPvt(ped);
    if (!DrawableAndGC(flo, ped, DrawID(ped), GCID(ped), &pvt->drawable, &pvt->gc)) return FALSE;
    const FormatRec* src = SourceBand(flo, ped, true);
    if (!src) return FALSE;
    InputDef* in = &ped->inFlo[0];
    in->bands = ped->outBands = 1;
    in->inFormat[0] = *src;
    ped->outFormat[0] = *src;
    return TRUE;
}

PEDef* MakeImport(FloDef* flo, CARD16 tag, const xieTypElement* pe, bool plane) {
    // Lengths count 4-byte words: 6 make 24 bytes, and the plane form adds one word at offset 20
    // for the bit plane PrepImport checks.
    if (pe->elemLength != (plane ? 7 : 6)) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    if (plane)
        return MakeClientDef(flo, tag, pe, 1, 28, sizeof(IDrawDef), PE_IMPORT, &iDrawPVec,
                             {8, 10, 12, 14}, {4, 16, 20});
    return MakeClientDef(flo, tag, pe, 1, 24, sizeof(IDrawDef), PE_IMPORT, &iDrawVec,
                         {8, 10, 12, 14}, {4, 16});
}

// Both exports share one layout of 20 bytes; vec alone decides which preparation runs.
PEDef* MakeExport(FloDef* flo, CARD16 tag, const xieTypElement* pe, const DIVector* vec) {
    if (pe->elemLength != 5) {
        FloError(flo, tag, pe->elemType, xieErrNoFloLength);
        return nullptr;
    }
    return WithSourceTag(flo, MakeClientDef(flo, tag, pe, 1, 20, sizeof(EDrawDef), PE_EXPORT, vec,
                                            {4, 6, 8}, {12, 16}));
}

} // namespace

const DIVector iDrawVec = {PrepIDraw, nullptr};
const DIVector iDrawPVec = {PrepIDrawP, nullptr};
const DIVector eDrawVec = {PrepEDraw, nullptr};
const DIVector eDrawPlaneVec = {PrepEDrawPlane, nullptr};

PEDef* MakeIDraw(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeImport(flo, tag, pe, false);
}

PEDef* MakeIDrawP(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeImport(flo, tag, pe, true);
}

PEDef* MakeEDraw(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeExport(flo, tag, pe, &eDrawVec);
}

PEDef* MakeEDrawPlane(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return MakeExport(flo, tag, pe, &eDrawPlaneVec);
}

Bool miAnalyzeIDraw(FloDef*, PEDef* ped) {
    ped->ddVec = &miDrawVec;
    return TRUE;
}

Bool miAnalyzeIDrawP(FloDef*, PEDef* ped) {
    ped->ddVec = &miDrawPVec;
    return TRUE;
}

Bool miAnalyzeEDraw(FloDef*, PEDef* ped) {
    ped->ddVec = &EDrawVec;
    return TRUE;
}

Bool miAnalyzeEDrawP(FloDef*, PEDef* ped) {
    ped->ddVec = &EDrawPVec;
    return TRUE;
}
