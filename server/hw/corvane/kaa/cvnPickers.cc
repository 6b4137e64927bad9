// The colour framebuffer's choice of each GC operation on an accelerated
// screen, picker by picker, and the fallback wrappers that make the same
// choice when an accelerated operation gives a request back.
#include "hw/corvane/kaa/cvnFallBack.h"

#include "base/xptr.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbarc.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbgc.h"
#include "framebuffer/color/cfbglyph.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/color/cfbpoly.h"
#include "framebuffer/mono/mfbpushpxl.h"
#include "render/midraw.h"
#include "render/migc.h"

bool UsingStippleFallBack = false;

namespace kaa {

namespace {

using cfb::Solid;

bool FullPlanes(const GC* pGC, CARD32 pixelMask) {
    return (pGC->planemask & pixelMask) == pixelMask;
}

// The opaque text routine the framebuffer would use for the GC's font.  Its
// own routine fills the box and draws the glyphs with the GC's operations,
// which on a window may be the engine's: those apply the GC's function, not
// the copy the function reduces to, so only a copy may use it.
template <class T> decltype(GCOps::ImageGlyphBlt) ImageGlyphChoice(const GC* pGC) {
    const Font* font = pGC->font;
    if (!font || !font->info.terminalFont || !FullPlanes(pGC, T::PixelMask) ||
        font->info.maxbounds.rightSideBearing - font->info.minbounds.leftSideBearing > 32 ||
        font->info.minbounds.characterWidth < 0)
        return miImageGlyphBlt;
    if constexpr (T::Bits == 8)
        return font->info.maxbounds.characterWidth >= 4 ? cfbTEGlyphBlt8 : miImageGlyphBlt;
    else
        return pGC->alu == GXcopy ? &cfb::ImageGlyphBlt8<T> : miImageGlyphBlt;
}

} // namespace

// The colour framebuffer's pickers, except that polygons take the one-box
// routine wherever the clip is one box.
template <class T> void GCNewFillPolygon(GC* pGC, bool fresh) {
    if (fresh) cfb::PickFillPolygon<T>(pGC, pGC->ops, cfbGetGCPrivate(pGC)->oneRect);
}

template <class T> void GCNewRectangle(GC* pGC, bool fresh) {
    if (fresh) pGC->ops->PolyRectangle = miPolyRectangle;
}

template <class T> void GCNewLine(GC* pGC, Drawable* pDraw, bool fresh) {
    if (fresh) cfb::PickLines<T>(pGC, pGC->ops, cfb::BoxRoutinesFit(pGC, pDraw));
}

template <class T> void GCNewText(GC* pGC, bool fresh) {
    GCOps* ops = pGC->ops;
    if (fresh) {
        ops->PolyGlyphBlt = miPolyGlyphBlt;
        ops->ImageGlyphBlt = ImageGlyphChoice<T>(pGC);
    } else if (pGC->alu != GXcopy && ops->ImageGlyphBlt == &cfb::ImageGlyphBlt8<T>) {
        // A common table serves every function that reduces to a copy; its
        // opaque text is the framebuffer's, safe only for a copy (above).
        ops->ImageGlyphBlt = miImageGlyphBlt;
    }
}

template <class T> void GCNewFillSpans(GC* pGC, bool fresh) {
    if (fresh) pGC->ops->FillSpans = cfb::SpanChoice<T>(pGC);
}

template <class T> void GCNewFillArea(GC* pGC, bool fresh) {
    if (fresh) cfb::PickFillArea<T>(pGC, pGC->ops);
}

template <class T> void GCNewCopyArea(GC* pGC) {
    pGC->ops->CopyArea = &cfb::CopyArea<T>;
}

template <class T>
void ImageGlyphBltFallBack(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                           pointer pglyphBase) {
    ImageGlyphChoice<T>(pGC)(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

template <class T>
void PolyGlyphBltFallBack(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                          pointer pglyphBase) {
    miPolyGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

template <class T>
void FillSpansFallBack(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    cfb::SpanChoice<T>(pGC)(pDraw, pGC, n, ppt, pwidth, fSorted);
}

template <class T>
void FillPolygonFallBack(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* ppt) {
    cfb::FillPolygonChoice<T>(pGC, cfbGetGCPrivate(pGC)->oneRect)(pDraw, pGC, shape, mode, count,
                                                                  ppt);
}

template <class T> void PolylinesFallBack(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt) {
    // Only the slot picked is read: the table is not cleared, which for
    // short lines costs about what drawing them does.
    GCOps ops;
    cfb::PickLines<T>(pGC, &ops, cfb::BoxRoutinesFit(pGC, pDraw));
    ops.Polylines(pDraw, pGC, mode, npt, ppt);
}

template <class T> void FillRectTileFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    cfb::BoxProc proc = &cfb::FillRectTileOdd<T>;
    if (cfbGetGCPrivate(pGC)->pRotatedPixmap)
        proc = pGC->alu == GXcopy && FullPlanes(pGC, T::PixelMask) ? &cfb::FillRectTile32<T, true>
                                                                   : &cfb::FillRectTile32<T, false>;
    proc(pDraw, pGC, nBox, pBox);
}

// 8 bits: the one-word stipple writers when the stipple was rotated into
// the private, else the any-size one; the other sizes share one body.
template <class T, bool Opaque> void StippledBoxes(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    if constexpr (T::Bits == 8) {
        if (!cfbGetGCPrivate(pGC)->pRotatedPixmap)
            cfb8FillRectStippledUnnatural(pDraw, pGC, nBox, pBox);
        else if (Opaque)
            cfb8FillRectOpaqueStippled32(pDraw, pGC, nBox, pBox);
        else
            cfb8FillRectTransparentStippled32(pDraw, pGC, nBox, pBox);
    } else {
        miFillRectStippledFallBack(pDraw, pGC, nBox, pBox);
    }
}

template <class T> void FillRectStippledFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    StippledBoxes<T, false>(pDraw, pGC, nBox, pBox);
}

template <class T>
void FillRectOpaqueStippledFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    StippledBoxes<T, true>(pDraw, pGC, nBox, pBox);
}

void miFillRectStippledFallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    if (nBox <= 0) return;
    XPtr<Rectangle> rects = XPtrArray<Rectangle>(static_cast<unsigned long>(nBox));
    if (!rects) return;
    const int dx = UsingStippleFallBack ? pDraw->x : 0, dy = UsingStippleFallBack ? pDraw->y : 0;
    for (int i = 0; i < nBox; i++)
        rects.get()[i] =
            Rectangle{static_cast<INT16>(pBox[i].x1 - dx), static_cast<INT16>(pBox[i].y1 - dy),
                      static_cast<CARD16>(pBox[i].x2 - pBox[i].x1),
                      static_cast<CARD16>(pBox[i].y2 - pBox[i].y1)};
    const auto saved = pGC->ops->FillSpans;
    switch (pDraw->bitsPerPixel) {
    case 16:
        pGC->ops->FillSpans = cfb16UnnaturalStippleFS;
        break;
    case 24:
        pGC->ops->FillSpans = cfb24UnnaturalStippleFS;
        break;
    case 32:
        pGC->ops->FillSpans = cfb32UnnaturalStippleFS;
        break;
    default:
        break;
    }
    miPolyFillRect(pDraw, pGC, nBox, rects.get());
    pGC->ops->FillSpans = saved;
}

#define XC_KAA_PICKERS_INSTANTIATE(T)                                                              \
    template void GCNewFillPolygon<T>(GC*, bool);                                                  \
    template void GCNewRectangle<T>(GC*, bool);                                                    \
    template void GCNewLine<T>(GC*, Drawable*, bool);                                              \
    template void GCNewText<T>(GC*, bool);                                                         \
    template void GCNewFillSpans<T>(GC*, bool);                                                    \
    template void GCNewFillArea<T>(GC*, bool);                                                     \
    template void GCNewCopyArea<T>(GC*);                                                           \
    template void ImageGlyphBltFallBack<T>(Drawable*, GC*, int, int, unsigned, CharInfo**,         \
                                           pointer);                                               \
    template void PolyGlyphBltFallBack<T>(Drawable*, GC*, int, int, unsigned, CharInfo**,          \
                                          pointer);                                                \
    template void FillSpansFallBack<T>(Drawable*, GC*, int, Point*, int*, int);                    \
    template void FillPolygonFallBack<T>(Drawable*, GC*, int, int, int, Point*);                   \
    template void PolylinesFallBack<T>(Drawable*, GC*, int, int, Point*);                          \
    template void FillRectTileFallBack<T>(Drawable*, GC*, int, Box*);                              \
    template void FillRectStippledFallBack<T>(Drawable*, GC*, int, Box*);                          \
    template void FillRectOpaqueStippledFallBack<T>(Drawable*, GC*, int, Box*);
XC_KAA_PICKERS_INSTANTIATE(cfb::Pix8)
XC_KAA_PICKERS_INSTANTIATE(cfb::Pix16)
XC_KAA_PICKERS_INSTANTIATE(cfb::Pix24)
XC_KAA_PICKERS_INSTANTIATE(cfb::Pix32)
#undef XC_KAA_PICKERS_INSTANTIATE

} // namespace kaa
