// Colour GC creation and validation: the composite clip, padded and
// pre-rotated patterns, the reduced raster op, and the drawing routines
// chosen for them, from a shared table in the common case or slot group by
// slot group in a private copy.
#include "framebuffer/color/cfbgc.h"

#include "framebuffer/color/cfbarc.h"

#include "fontutil/font.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbglyph.h"
#include "framebuffer/color/cfbimage.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/color/cfbpoly.h"
#include "framebuffer/color/cfbspans.h"
#include "framebuffer/mono/mfbgc.h"
#include "framebuffer/mono/mfbpixmap.h"
#include "framebuffer/mono/mfbpushpxl.h"
#include "render/midraw.h"

namespace cfb {

namespace {

using ArcProc = decltype(GCOps::PolyArc);
using GlyphProc = decltype(GCOps::ImageGlyphBlt);

template <class T> struct ArcRoutines {
    static constexpr ArcProc ZeroCopy = &ZeroPolyArcSS<T, Solid::Copy>;
    static constexpr ArcProc ZeroXor = &ZeroPolyArcSS<T, Solid::Xor>;
    static constexpr ArcProc ZeroGeneral = &ZeroPolyArcSS<T, Solid::General>;
    static constexpr ArcProc FillSolidCopy = &PolyFillArcSolid<T, Solid::Copy>;
    static constexpr ArcProc FillSolidGeneral = &PolyFillArcSolid<T, Solid::General>;
};

constexpr bool PowerOfTwoUpTo32(int w) {
    return w > 0 && w <= 32 && (w & (w - 1)) == 0;
}

// The font's ink fits the framebuffer glyph routines.
bool GlyphsFit(const Font* font) {
    return font->info.maxbounds.rightSideBearing - font->info.minbounds.leftSideBearing <= 32 &&
           font->info.minbounds.characterWidth >= 0;
}

bool TerminalFont(const Font* font) {
    return font->info.terminalFont && font->info.maxbounds.characterWidth >= 4;
}

template <class T> constexpr GCOps MakeOps(bool terminal, bool oneRect) {
    GlyphProc image = &ImageGlyphBlt8<T>;
    if constexpr (T::Bits == 8)
        if (terminal) image = &TEGlyphBlt8;
    GCOps ops{};
    ops.FillSpans = &SolidSpans<T, Solid::Copy>;
    ops.SetSpans = &SetSpans<T>;
    ops.PutImage = &PutImage<T>;
    ops.CopyArea = &CopyArea<T>;
    ops.CopyPlane = &CopyPlane<T>;
    ops.PolyPoint = &PolyPoint<T>;
    ops.Polylines = oneRect ? &LineSS1Rect<T> : &LineSS<T>;
    ops.PolySegment = oneRect ? &SegmentSS1Rect<T> : &SegmentSS<T>;
    ops.PolyRectangle = miPolyRectangle;
    ops.PolyArc = ArcRoutines<T>::ZeroCopy;
    ops.FillPolygon = oneRect ? &FillPoly1Rect<T, Solid::Copy> : miFillPolygon;
    ops.PolyFillRect = &PolyFillRect<T>;
    ops.PolyFillArc = ArcRoutines<T>::FillSolidCopy;
    ops.PolyText8 = miPolyText8;
    ops.PolyText16 = miPolyText16;
    ops.ImageText8 = miImageText8;
    ops.ImageText16 = miImageText16;
    ops.ImageGlyphBlt = image;
    ops.PolyGlyphBlt = &PolyGlyphBlt8<T, true>;
    if constexpr (T::Bits == 8)
        ops.PushPixels = cfbPushPixels8;
    else
        ops.PushPixels = mfbPushPixels;
    ops.devPrivate.val = 0;
    return ops;
}

template <class T> bool IsShared(const GCOps* ops) {
    using S = GCTables<T>;
    return ops == &S::TEOps1Rect || ops == &S::NonTEOps1Rect || ops == &S::TEOps ||
           ops == &S::NonTEOps;
}

// The one-box routines need the clip box, relative to the drawable, within
// 0 .. 32767; a window too far up or left of the screen's end defeats that.
bool OriginFitsOneBox(const GC* pGC, const Screen* pScreen) {
    return pGC->lastWinOrg.x >= pScreen->width - 32768 &&
           pGC->lastWinOrg.y >= pScreen->height - 32768;
}

template <class P> P BySolid(int rrop, P copy, P xorp, P general) {
    return rrop == GXcopy ? copy : rrop == GXxor ? xorp : general;
}

} // namespace

template <class T>
GCFuncs GCTables<T>::Funcs = {&ValidateGC<T>, miChangeGC,    miCopyGC,   miDestroyGC,
                              miChangeClip,   miDestroyClip, miCopyClip, {nullptr}};
template <class T> GCOps GCTables<T>::TEOps1Rect = MakeOps<T>(true, true);
template <class T> GCOps GCTables<T>::NonTEOps1Rect = MakeOps<T>(false, true);
template <class T> GCOps GCTables<T>::TEOps = MakeOps<T>(true, false);
template <class T> GCOps GCTables<T>::NonTEOps = MakeOps<T>(false, false);

template <class T> Bool CreateGC(GC* pGC) {
    if (PixmapWidthPaddingInfo[pGC->depth].padPixelsLog2 == 5) return mfbCreateGC(pGC);
    pGC->clientClip = nullptr;
    pGC->clientClipType = ClipNone;
    pGC->ops = &GCTables<T>::NonTEOps;
    pGC->funcs = &GCTables<T>::Funcs;
    pGC->miTranslate = 1;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    priv->rop = static_cast<CARD8>(pGC->alu);
    priv->oneRect = 0;
    priv->fExpose = 1;
    priv->freeCompClip = 0;
    priv->pRotatedPixmap = nullptr;
    return TRUE;
}

template <class T> GCOps* MatchCommon(GC* pGC, FbGCPrivate* devPriv) {
    if (pGC->lineWidth != 0 || pGC->lineStyle != LineSolid || pGC->fillStyle != FillSolid ||
        devPriv->rop != GXcopy || !pGC->font || !GlyphsFit(pGC->font))
        return nullptr;
    using S = GCTables<T>;
    const bool oneRect = devPriv->oneRect && OriginFitsOneBox(pGC, pGC->pScreen);
    if (TerminalFont(pGC->font)) return oneRect ? &S::TEOps1Rect : &S::TEOps;
    return oneRect ? &S::NonTEOps1Rect : &S::NonTEOps;
}

template <class T> void ValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    Screen* pScreen = pDrawable->pScreen;
    bool newRotation = false, newRrop = false, newLine = false, newText = false,
         newFillSpans = false, newFillArea = false;

    newRotation = pGC->lastWinOrg.x != pDrawable->x || pGC->lastWinOrg.y != pDrawable->y;
    pGC->lastWinOrg = Point{pDrawable->x, pDrawable->y};

    const bool newDrawable = pDrawable->serialNumber != (pGC->serialNumber & ~GC_CHANGE_SERIAL_BIT);
    if ((changes & (GCSubwindowMode | GCClipXOrigin | GCClipYOrigin | GCClipMask)) || newDrawable) {
        miComputeCompositeClip(pGC, pDrawable);
        const Region* clip = priv->pCompositeClip;
        const CARD8 oneRect = !clip->data || clip->data->numRects == 1;
        if (oneRect != priv->oneRect) newLine = true;
        priv->oneRect = oneRect;
    }

    for (Mask bits = changes; bits;) {
        const Mask bit = bits & (~bits + 1);
        bits &= ~bit;
        switch (bit) {
        case GCFunction:
        case GCForeground:
            newRrop = true;
            break;
        case GCPlaneMask:
            newRrop = newText = true;
            break;
        case GCLineWidth:
        case GCLineStyle:
            newLine = true;
            break;
        case GCFillStyle:
            newFillSpans = newText = newLine = newFillArea = true;
            break;
        case GCTile:
            newFillSpans = newFillArea = true;
            break;
        case GCStipple:
            // Narrow stipples are widened to one word per row, once.
            if (pGC->stipple && PowerOfTwoUpTo32(pGC->stipple->drawable.width)) {
                if (Pixmap* copy = CopyPixmap<T>(pGC->stipple)) {
                    PadPixmap<T>(copy);
                    pScreen->DestroyPixmap(pGC->stipple);
                    pGC->stipple = copy;
                }
            }
            newFillSpans = newFillArea = true;
            break;
        case GCTileStipXOrigin:
        case GCTileStipYOrigin:
            newRotation = true;
            break;
        case GCFont:
            newText = true;
            break;
        default:
            break;
        }
    }

    if (newDrawable) newFillSpans = true;

    if (newRotation || newFillSpans) {
        const int xrot = pGC->patOrg.x + pDrawable->x, yrot = pGC->patOrg.y + pDrawable->y;
        bool rotated = false;
        if (pGC->fillStyle == FillTiled && !pGC->tileIsPixel && pGC->tile.pixmap &&
            PowerOfTwoUpTo32(pGC->tile.pixmap->drawable.width * T::Bits)) {
            CopyRotatePixmap<T>(pGC->tile.pixmap, &priv->pRotatedPixmap, xrot, yrot);
            rotated = true;
        }
        if constexpr (T::Bits == 8) {
            if ((pGC->fillStyle == FillStippled || pGC->fillStyle == FillOpaqueStippled) &&
                pGC->stipple && PowerOfTwoUpTo32(pGC->stipple->drawable.width)) {
                mfbCopyRotatePixmap(pGC->stipple, &priv->pRotatedPixmap, xrot, yrot);
                rotated = true;
            }
        }
        if (!rotated && priv->pRotatedPixmap) {
            pScreen->DestroyPixmap(priv->pRotatedPixmap);
            priv->pRotatedPixmap = nullptr;
        }
    }

    if (newRrop) {
        const int old = priv->rop;
        priv->rop = static_cast<CARD8>(ReduceRasterOp<T>(pGC->alu, pGC->fgPixel, pGC->planemask,
                                                         &priv->cfb.andMask, &priv->cfb.xorMask));
        if (priv->rop != old) newText = newLine = newFillSpans = newFillArea = true;
    }

    if (!(newFillSpans || newText || newFillArea || newLine)) return;

    if (GCOps* shared = MatchCommon<T>(pGC, priv)) {
        if (pGC->ops->devPrivate.val) miDestroyGCOps(pGC->ops);
        pGC->ops = shared;
        return;
    }
    if (IsShared<T>(pGC->ops)) {
        pGC->ops = miCreateGCOps(pGC->ops);
        pGC->ops->devPrivate.val = 1;
    }
    GCOps* ops = pGC->ops;
    const int rrop = priv->rop;
    const bool solid = pGC->fillStyle == FillSolid;
    const bool oneRect = priv->oneRect && OriginFitsOneBox(pGC, pScreen);

    if (newLine) {
        ops->FillPolygon = miFillPolygon;
        if (oneRect && solid)
            ops->FillPolygon =
                rrop == GXcopy ? &FillPoly1Rect<T, Solid::Copy> : &FillPoly1Rect<T, Solid::General>;
        if (pGC->lineWidth == 0) {
            if (pGC->lineStyle == LineSolid && solid)
                ops->PolyArc = BySolid(rrop, ArcRoutines<T>::ZeroCopy, ArcRoutines<T>::ZeroXor,
                                       ArcRoutines<T>::ZeroGeneral);
            else
                ops->PolyArc = miZeroPolyArc;
        } else {
            ops->PolyArc = miPolyArc;
        }
        ops->PolySegment = miPolySegment;
        if (pGC->lineStyle == LineSolid) {
            if (pGC->lineWidth == 0 && solid) {
                if (oneRect) {
                    ops->Polylines = &LineSS1Rect<T>;
                    ops->PolySegment = &SegmentSS1Rect<T>;
                } else {
                    ops->Polylines = &LineSS<T>;
                    ops->PolySegment = &SegmentSS<T>;
                }
            } else if (pGC->lineWidth == 0) {
                ops->Polylines = miZeroLine;
            } else {
                ops->Polylines = miWideLine;
            }
        } else if (pGC->lineWidth == 0 && solid) {
            ops->Polylines = &LineSD<T>;
            ops->PolySegment = &SegmentSD<T>;
        } else {
            ops->Polylines = miWideDash;
        }
    }

    if (newText && pGC->font) {
        if (!GlyphsFit(pGC->font)) {
            ops->PolyGlyphBlt = miPolyGlyphBlt;
            ops->ImageGlyphBlt = miImageGlyphBlt;
        } else {
            ops->PolyGlyphBlt = miPolyGlyphBlt;
            if (solid && rrop == GXcopy) ops->PolyGlyphBlt = &PolyGlyphBlt8<T, true>;
            if constexpr (T::Bits == 8)
                if (solid && rrop != GXcopy) ops->PolyGlyphBlt = &PolyGlyphBlt8<T, false>;

            const bool fullPlanes = (pGC->planemask & T::PixelMask) == T::PixelMask;
            ops->ImageGlyphBlt = miImageGlyphBlt;
            if (rrop == GXcopy && solid && fullPlanes) ops->ImageGlyphBlt = &ImageGlyphBlt8<T>;
            if constexpr (T::Bits == 8)
                if (TerminalFont(pGC->font) && fullPlanes) ops->ImageGlyphBlt = &TEGlyphBlt8;
        }
    }

    if (newFillSpans) {
        switch (pGC->fillStyle) {
        case FillSolid:
            ops->FillSpans = BySolid(rrop, &SolidSpans<T, Solid::Copy>, &SolidSpans<T, Solid::Xor>,
                                     &SolidSpans<T, Solid::General>);
            break;
        case FillTiled:
            if (priv->pRotatedPixmap)
                ops->FillSpans =
                    pGC->alu == GXcopy && (pGC->planemask & T::PixelMask) == T::PixelMask
                        ? &Tile32FS<T, true>
                        : &Tile32FS<T, false>;
            else
                ops->FillSpans = &UnnaturalTileFS<T>;
            break;
        case FillStippled:
        case FillOpaqueStippled:
            ops->FillSpans = &UnnaturalStippleFS<T>;
            if constexpr (T::Bits == 8)
                if (priv->pRotatedPixmap)
                    ops->FillSpans =
                        pGC->fillStyle == FillStippled ? &Stipple32FS : &OpaqueStipple32FS;
            break;
        default:
            break;
        }
    }

    if (newFillArea) {
        if constexpr (T::Bits == 8)
            ops->PushPixels = solid && rrop == GXcopy ? cfbPushPixels8 : mfbPushPixels;
        else
            ops->PolyFillRect =
                solid || pGC->fillStyle == FillTiled ? &PolyFillRect<T> : miPolyFillRect;
        ops->PolyFillArc = miPolyFillArc;
        if (solid)
            ops->PolyFillArc =
                rrop == GXcopy ? ArcRoutines<T>::FillSolidCopy : ArcRoutines<T>::FillSolidGeneral;
    }
}

#define XC_CFB_GC_INSTANTIATE(T)                                                                   \
    template struct GCTables<T>;                                                                   \
    template Bool CreateGC<T>(GC*);                                                                \
    template void ValidateGC<T>(GC*, Mask, Drawable*);                                             \
    template GCOps* MatchCommon<T>(GC*, FbGCPrivate*);
XC_CFB_GC_INSTANTIATE(Pix8)
XC_CFB_GC_INSTANTIATE(Pix16)
XC_CFB_GC_INSTANTIATE(Pix24)
XC_CFB_GC_INSTANTIATE(Pix32)
#undef XC_CFB_GC_INSTANTIATE

} // namespace cfb
