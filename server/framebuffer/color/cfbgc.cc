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
#include "render/migcchange.h"

namespace cfb {

namespace {

using ArcProc = decltype(GCOps::PolyArc);
using GlyphProc = decltype(GCOps::ImageGlyphBlt);

// Sets up colour GCs and keeps their drawing routines in step with their state. ValidateGC decodes
// what changed, refreshes the padded stipple, the rotated pattern and the reduced raster op, and
// only then chooses routines, since the choices read pRotatedPixmap and rop. A state MatchCommon
// accepts points the GC at one of four static tables; any other gets a private copy whose slots
// the Pick functions rewrite group by group. The static tables serve many GCs, so they must never
// be written through one.
template <class T> struct ArcRoutines {
    static constexpr ArcProc ZeroCopy = &ZeroPolyArcSS<T, Solid::Copy>;
    static constexpr ArcProc ZeroXor = &ZeroPolyArcSS<T, Solid::Xor>;
    static constexpr ArcProc ZeroGeneral = &ZeroPolyArcSS<T, Solid::General>;
    static constexpr ArcProc FillSolidCopy = &PolyFillArcSolid<T, Solid::Copy>;
    static constexpr ArcProc FillSolidGeneral = &PolyFillArcSolid<T, Solid::General>;
};

// The bit test holds for a single set bit: 8 & 7 is 0, while 24 & 23 is 16. Zero would pass it
// too, hence w > 0.
constexpr bool PowerOfTwoUpTo32(int w) {
    return w > 0 && w <= 32 && (w & (w - 1)) == 0;
}

// The font's ink fits the framebuffer glyph routines.
bool GlyphsFit(const Font* font) {
    // The two bounds may come from different glyphs, so this is an upper limit: right 28 and left
    // -6 give 34 and are refused even if no single glyph is that wide.
    return font->info.maxbounds.rightSideBearing - font->info.minbounds.leftSideBearing <= 32 &&
           font->info.minbounds.characterWidth >= 0;
}

// Neither font test checks for null: MatchCommon does so before calling them, and ValidateGC
// before PickText.
bool TerminalFont(const Font* font) {
    return font->info.terminalFont && font->info.maxbounds.characterWidth >= 4;
}

// The slots assume the state MatchCommon tests for: solid fill, thin solid lines, a reduced op of
// copy and a font that fits. A change to one of these choices usually concerns the matching Pick
// function too.
template <class T> constexpr GCOps MakeOps(bool terminal, bool oneRect) {
    GlyphProc image = &ImageGlyphBlt8<T>;
    // At other depths the terminal flag has no effect, so the TE and NonTE tables hold the same
    // routines.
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
    // On a screen 1024 wide the limit is -31744: the last column, 1023, then lies at 32767 from
    // the window's origin, the largest signed 16-bit value.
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
    // A log2 of 5 means 32 pixels to the padding unit; such depths are left entirely to the mono
    // code, and none of the setup below happens.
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
    // RotatePattern destroys any non-null pixmap it finds here, so the field must start out null.
    priv->pRotatedPixmap = nullptr;
    return TRUE;
}

// Returns null when the state needs a private table. The op tested is the reduced one, so
// ReduceRop must have run; a solid GXclear, which reduces to a copy, matches as well.
template <class T> GCOps* MatchCommon(GC* pGC, FbGCPrivate* devPriv) {
    if (pGC->lineWidth != 0 || pGC->lineStyle != LineSolid || pGC->fillStyle != FillSolid ||
        devPriv->rop != GXcopy || !pGC->font || !GlyphsFit(pGC->font))
        return nullptr;
    using S = GCTables<T>;
    const bool oneRect = devPriv->oneRect && OriginFitsOneBox(pGC, pGC->pScreen);
    if (TerminalFont(pGC->font)) return oneRect ? &S::TEOps1Rect : &S::TEOps;
    return oneRect ? &S::NonTEOps1Rect : &S::NonTEOps;
}

namespace {

// What each component of a GC asks to be chosen again.
constexpr GCChangeRules Rules = miGCChangeRules(
    {
        {GCPlaneMask | GCFont, GCGroupText},
        {GCLineWidth | GCLineStyle, GCGroupLine},
        {GCFillStyle, GCGroupDrawing},
        {GCTile | GCStipple, GCGroupFills},
        // The tiled spans read the function itself: copy, clear, set and
        // inverted copy all reduce to a copy.
        {GCFunction, GCGroupFillSpans},
    },
    cfbGCChangeSettings);

template <class T> void PickText(GC* pGC, GCOps* ops) {
    if (!GlyphsFit(pGC->font)) {
        ops->PolyGlyphBlt = miPolyGlyphBlt;
        ops->ImageGlyphBlt = miImageGlyphBlt;
        return;
    }
    const int rrop = cfbGetGCPrivate(pGC)->rop;
    const bool solid = pGC->fillStyle == FillSolid;
    // The general routine is the default and stays for patterned fills; a solid fill with another
    // op than copy has a faster routine only at 8 bits.
    ops->PolyGlyphBlt = miPolyGlyphBlt;
    if (solid && rrop == GXcopy) ops->PolyGlyphBlt = &PolyGlyphBlt8<T, true>;
    if constexpr (T::Bits == 8)
        if (solid && rrop != GXcopy) ops->PolyGlyphBlt = &PolyGlyphBlt8<T, false>;

    const bool fullPlanes = (pGC->planemask & T::PixelMask) == T::PixelMask;
    ops->ImageGlyphBlt = miImageGlyphBlt;
    if (rrop == GXcopy && solid && fullPlanes) ops->ImageGlyphBlt = &ImageGlyphBlt8<T>;
    // Image text ignores the GC's function and fill style by protocol, so only the plane mask is
    // tested here. Coming last, this overrides the choice above.
    if constexpr (T::Bits == 8)
        if (TerminalFont(pGC->font) && fullPlanes) ops->ImageGlyphBlt = &TEGlyphBlt8;
}

} // namespace

bool BoxRoutinesFit(GC* pGC, const Drawable* pDrawable) {
    return cfbGetGCPrivate(pGC)->oneRect && pDrawable->x >= pDrawable->pScreen->width - 32768 &&
           pDrawable->y >= pDrawable->pScreen->height - 32768;
}

template <class T> void PadStipple(GC* pGC) {
    // Narrow stipples are widened to one word per row, once.
    if (!pGC->stipple || !PowerOfTwoUpTo32(pGC->stipple->drawable.width)) return;
    // The GC lets go of the old stipple only once the copy exists; if copying fails, it keeps the
    // unpadded one.
    if (Pixmap* copy = CopyPixmap<T>(pGC->stipple)) {
        PadPixmap<T>(copy);
        pGC->pScreen->DestroyPixmap(pGC->stipple);
        pGC->stipple = copy;
    }
}

// Leaves pRotatedPixmap set only for patterns whose width divides a 32-bit word. The fill choosers
// take null as the sign to use the routines for odd sizes.
template <class T> void RotatePattern(GC* pGC, Drawable* pDrawable) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const int xrot = pGC->patOrg.x + pDrawable->x, yrot = pGC->patOrg.y + pDrawable->y;
    bool rotated = false;
    // Tile width counts in bits: at 8 bits a pixel, a tile 4 wide makes 32 and is rotated, while
    // one 8 wide makes 64 and is not. Stipples have one bit a pixel, so their width is tested as
    // it is.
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
    // A pixmap left from an earlier pattern would make the fill choosers draw that old pattern.
    if (!rotated && priv->pRotatedPixmap) {
        pDrawable->pScreen->DestroyPixmap(priv->pRotatedPixmap);
        priv->pRotatedPixmap = nullptr;
    }
}

// Folds function, foreground and plane mask into the and/xor masks the solid routines read, and
// stores the op they amount to. The previous op is returned so that the caller can tell whether it
// changed.
template <class T> int ReduceRop(GC* pGC) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const int old = priv->rop;
    priv->rop = static_cast<CARD8>(ReduceRasterOp<T>(pGC->alu, pGC->fgPixel, pGC->planemask,
                                                     &priv->cfb.andMask, &priv->cfb.xorMask));
    return old;
}

template <class T> decltype(GCOps::FillPolygon) FillPolygonChoice(GC* pGC, bool boxes) {
    if (!boxes || pGC->fillStyle != FillSolid) return miFillPolygon;
    return cfbGetGCPrivate(pGC)->rop == GXcopy ? &FillPoly1Rect<T, Solid::Copy>
                                               : &FillPoly1Rect<T, Solid::General>;
}

template <class T> void PickFillPolygon(GC* pGC, GCOps* ops, bool boxes) {
    ops->FillPolygon = FillPolygonChoice<T>(pGC, boxes);
}

template <class T> void PickLines(GC* pGC, GCOps* ops, bool boxes) {
    const int rrop = cfbGetGCPrivate(pGC)->rop;
    const bool solid = pGC->fillStyle == FillSolid;
    if (pGC->lineWidth == 0) {
        if (pGC->lineStyle == LineSolid && solid)
            ops->PolyArc = BySolid(rrop, ArcRoutines<T>::ZeroCopy, ArcRoutines<T>::ZeroXor,
                                   ArcRoutines<T>::ZeroGeneral);
        else
            ops->PolyArc = miZeroPolyArc;
    } else {
        ops->PolyArc = miPolyArc;
    }
    // Default for every case below that has no segment routine of its own: wide lines, and thin
    // ones with a patterned fill.
    ops->PolySegment = miPolySegment;
    if (pGC->lineStyle == LineSolid) {
        if (pGC->lineWidth == 0 && solid) {
            // The one-box routines pack clip-relative coordinates into 16 bits.
            ops->Polylines = boxes ? &LineSS1Rect<T> : &LineSS<T>;
            ops->PolySegment = boxes ? &SegmentSS1Rect<T> : &SegmentSS<T>;
        } else if (pGC->lineWidth == 0) {
            ops->Polylines = miZeroLine;
        } else {
            ops->Polylines = miWideLine;
        }
    } else if (pGC->lineWidth == 0 && solid) {
        // Dashes have no one-box variant, so boxes plays no part here.
        ops->Polylines = &LineSD<T>;
        ops->PolySegment = &SegmentSD<T>;
    } else {
        ops->Polylines = miWideDash;
    }
}

template <class T> SpanProc SpanChoice(GC* pGC) {
    const FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    switch (pGC->fillStyle) {
    case FillSolid:
        return BySolid<SpanProc>(priv->rop, &SolidSpans<T, Solid::Copy>, &SolidSpans<T, Solid::Xor>,
                                 &SolidSpans<T, Solid::General>);
    case FillTiled:
        if (!priv->pRotatedPixmap) return &UnnaturalTileFS<T>;
        // The function itself is read, not the reduced op, which describes the foreground pixel:
        // GXclear reduces to a copy, yet copying the tile would be wrong for it.
        return pGC->alu == GXcopy && (pGC->planemask & T::PixelMask) == T::PixelMask
                   ? &Tile32FS<T, true>
                   : &Tile32FS<T, false>;
    default:
        if constexpr (T::Bits == 8)
            if (priv->pRotatedPixmap)
                return pGC->fillStyle == FillStippled ? &Stipple32FS : &OpaqueStipple32FS;
        // One routine serves both stippled styles, as it reads fillStyle when it draws.
        return &UnnaturalStippleFS<T>;
    }
}

template <class T> void PickFillArea(GC* pGC, GCOps* ops) {
    const int rrop = cfbGetGCPrivate(pGC)->rop;
    const bool solid = pGC->fillStyle == FillSolid;
    if constexpr (T::Bits == 8) {
        ops->PolyFillRect = &PolyFillRect<T>;
        ops->PushPixels = solid && rrop == GXcopy ? cfbPushPixels8 : mfbPushPixels;
    } else {
        ops->PolyFillRect =
            solid || pGC->fillStyle == FillTiled ? &PolyFillRect<T> : miPolyFillRect;
    }
    // Only solid arcs have routines here, and xor shares the general one.
    ops->PolyFillArc = miPolyFillArc;
    if (solid)
        ops->PolyFillArc =
            rrop == GXcopy ? ArcRoutines<T>::FillSolidCopy : ArcRoutines<T>::FillSolidGeneral;
}

template <class T> void ValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    GCChange c = miDecodeGCChange(pGC, changes, pDrawable, Rules);
    // Padding comes before rotation, which copies from pGC->stipple.
    if (changes & GCStipple) PadStipple<T>(pGC);
    if (c.rotate) RotatePattern<T>(pGC, pDrawable);
    if (c.reduceRop) {
        const int before = ReduceRop<T>(pGC);
        miNoteReducedRop(c, Rules, before, cfbGetGCPrivate(pGC)->rop);
    }
    if (!(c.groups & GCGroupDrawing)) return;

    if (GCOps* shared = MatchCommon<T>(pGC, cfbGetGCPrivate(pGC))) {
        // A nonzero value marks a private table, which has to be freed before its pointer is
        // overwritten; the static ones carry 0.
        if (pGC->ops->devPrivate.val) miDestroyGCOps(pGC->ops);
        pGC->ops = shared;
        return;
    }
    if (IsShared<T>(pGC->ops)) {
        // Copy before the first write. Slots of groups that are not chosen again below keep what
        // the shared table held, and the mark lets a later return to a shared table free this
        // copy.
        pGC->ops = miCreateGCOps(pGC->ops);
        pGC->ops->devPrivate.val = 1;
    }
    GCOps* ops = pGC->ops;
    const bool boxes = BoxRoutinesFit(pGC, pDrawable);
    if (c.groups & GCGroupLine) {
        // The polygon routine depends on boxes as the lines do and is renewed with them, so a
        // change that affects it has to raise GCGroupLine, not GCGroupFillArea.
        PickFillPolygon<T>(pGC, ops, boxes);
        PickLines<T>(pGC, ops, boxes);
    }
    // Without a font the text slots stay as they are, since PickText reads the font's bounds.
    if ((c.groups & GCGroupText) && pGC->font) PickText<T>(pGC, ops);
    if (c.groups & GCGroupFillSpans) ops->FillSpans = SpanChoice<T>(pGC);
    if (c.groups & GCGroupFillArea) PickFillArea<T>(pGC, ops);
}

// Helpers in the unnamed namespaces need no entry, as they are instantiated through their callers
// here.
#define XC_CFB_GC_INSTANTIATE(T)                                                                   \
    template struct GCTables<T>;                                                                   \
    template Bool CreateGC<T>(GC*);                                                                \
    template void ValidateGC<T>(GC*, Mask, Drawable*);                                             \
    template GCOps* MatchCommon<T>(GC*, FbGCPrivate*);                                             \
    template void PadStipple<T>(GC*);                                                              \
    template void RotatePattern<T>(GC*, Drawable*);                                                \
    template int ReduceRop<T>(GC*);                                                                \
    template void PickFillPolygon<T>(GC*, GCOps*, bool);                                           \
    template decltype(GCOps::FillPolygon) FillPolygonChoice<T>(GC*, bool);                         \
    template void PickLines<T>(GC*, GCOps*, bool);                                                 \
    template SpanProc SpanChoice<T>(GC*);                                                          \
    template void PickFillArea<T>(GC*, GCOps*);
XC_CFB_GC_INSTANTIATE(Pix8)
XC_CFB_GC_INSTANTIATE(Pix16)
XC_CFB_GC_INSTANTIATE(Pix24)
XC_CFB_GC_INSTANTIATE(Pix32)
#undef XC_CFB_GC_INSTANTIATE

} // namespace cfb
