// Depth-1 GC creation and validation: the composite clip, the prepared
// pattern, the reduced op, and the drawing routines chosen for them, from
// a shared table for common cases or group by group in a private copy.
#include "framebuffer/mono/mfbgc.h"

#include "core/resource/dixutils.h"
#include "fontutil/font.h"
#include "framebuffer/mono/mfbarcpoly.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbglyph.h"
#include "framebuffer/mono/mfbimage.h"
#include "framebuffer/mono/mfbline.h"
#include "framebuffer/mono/mfbpixmap.h"
#include "framebuffer/mono/mfbpriv.h"
#include "framebuffer/mono/mfbpushpxl.h"
#include "render/midraw.h"
#include "render/migcchange.h"

using namespace mfb;

// Gives a GC of depth 1 its drawing routines and keeps them in step with its settings. mfbCreateGC
// starts the GC on a shared ops table, and mfbValidateGC later works in a fixed order: prepared
// pattern, then reduced op, then routines, because the choice of routines reads the other two
// results. matchCommon looks for a shared table that fits; failing that, PickLines, PickText and
// PickFills write into a copy owned by the GC. A nonzero devPrivate.val in the ops marks such a
// copy, and decides whether a table may be written or destroyed. The area fill lives in the GC's
// private data, so it is set beside the ops.
GCFuncs mfbFuncs = {mfbValidateGC, miChangeGC,    miCopyGC,   miDestroyGC,
                    miChangeClip,  miDestroyClip, miCopyClip, {nullptr}};

namespace {

using FillSpansProc = decltype(GCOps::FillSpans);
using PolyArcProc = decltype(GCOps::PolyArc);
using FillPolygonProc = decltype(GCOps::FillPolygon);
using GlyphProc = decltype(GCOps::ImageGlyphBlt);

// Fills the slots by position, so the list must follow the member order of GCOps. The fixed
// entries suit solid zero-width lines and solid fills, which matchCommon demands before handing a
// table out. The closing null leaves devPrivate clear, which mfbValidateGC takes to mean a shared
// table.
constexpr GCOps MakeOps(FillSpansProc fs, PolyArcProc arc, FillPolygonProc poly, GlyphProc image,
                        GlyphProc polyGlyph) {
    return GCOps{fs,
                 mfbSetSpans,
                 mfbPutImage,
                 mfbCopyArea,
                 mfbCopyPlane,
                 mfbPolyPoint,
                 mfbLineSS,
                 mfbSegmentSS,
                 miPolyRectangle,
                 arc,
                 poly,
                 mfbPolyFillRect,
                 mfbPolyFillArcSolid,
                 miPolyText8,
                 miPolyText16,
                 miImageText8,
                 miImageText16,
                 image,
                 polyGlyph,
                 mfbSolidPP,
                 {nullptr}};
}

// w & (w - 1) clears the lowest set bit: 8 & 7 is 0 and passes, 24 & 23 is 16 and fails. Zero
// would pass that test, so it is ruled out first. Widths accepted here divide 32, so a whole
// number of pattern repeats fills one word.
bool IsPowerOfTwoUpTo32(int w) {
    return w > 0 && w <= 32 && (w & (w - 1)) == 0;
}

// The font's glyphs fit the framebuffer glyph routines.
bool GlyphsFit(const Font* font) {
    // The span is a worst case over the font: a largest right bearing of 30 and a smallest left
    // bearing of -3 give 33 and fail, even if no single glyph is that wide.
    return font->info.maxbounds.rightSideBearing - font->info.minbounds.leftSideBearing <= 32 &&
           font->info.minbounds.characterWidth >= 0;
}

// One row pairs a key (fg, bg, rrop, terminalFont) with its result (ops, fillArea). terminalFont
// set means the font must be a terminal font; clear means either kind is accepted.
struct CommonOps {
    CARD32 fg, bg;
    int rrop;
    bool terminalFont;
    GCOps* ops;
    MfbFillAreaProc fillArea;
};

} // namespace

// The leading colour in these names is the foreground bit. Image text is painted in that colour
// whatever the raster op, so the invert tables keep a white or black image routine while their
// spans, polygons and plain glyphs invert.
GCOps whiteTECopyOps = MakeOps(mfbWhiteSolidFS, mfbZeroPolyArcSS, mfbFillPolyWhite,
                               mfbTEGlyphBltWhite, mfbPolyGlyphBltWhite);
GCOps blackTECopyOps = MakeOps(mfbBlackSolidFS, mfbZeroPolyArcSS, mfbFillPolyBlack,
                               mfbTEGlyphBltBlack, mfbPolyGlyphBltBlack);
GCOps whiteTEInvertOps = MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert,
                                 mfbTEGlyphBltWhite, mfbPolyGlyphBltInvert);
GCOps blackTEInvertOps = MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert,
                                 mfbTEGlyphBltBlack, mfbPolyGlyphBltInvert);
GCOps whiteCopyOps = MakeOps(mfbWhiteSolidFS, mfbZeroPolyArcSS, mfbFillPolyWhite,
                             mfbImageGlyphBltWhite, mfbPolyGlyphBltWhite);
GCOps blackCopyOps = MakeOps(mfbBlackSolidFS, mfbZeroPolyArcSS, mfbFillPolyBlack,
                             mfbImageGlyphBltBlack, mfbPolyGlyphBltBlack);
GCOps whiteInvertOps = MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert,
                               mfbImageGlyphBltWhite, mfbPolyGlyphBltInvert);
GCOps blackInvertOps = MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert,
                               mfbImageGlyphBltBlack, mfbPolyGlyphBltInvert);
GCOps whiteWhiteCopyOps = MakeOps(mfbWhiteSolidFS, mfbZeroPolyArcSS, mfbFillPolyWhite,
                                  miImageGlyphBlt, mfbPolyGlyphBltWhite);
GCOps blackBlackCopyOps = MakeOps(mfbBlackSolidFS, mfbZeroPolyArcSS, mfbFillPolyBlack,
                                  miImageGlyphBlt, mfbPolyGlyphBltBlack);
// Serves both equal-colour invert rows, foreground and background both 0 or both 1, since none of
// its routines is tied to a colour.
GCOps fgEqBgInvertOps = MakeOps(mfbInvertSolidFS, miZeroPolyArc, mfbFillPolyInvert, miImageGlyphBlt,
                                mfbPolyGlyphBltInvert);

namespace {

// The first match wins, so the terminal-font rows must stay ahead of the general rows with the
// same colours and op, which would accept those fonts too. There is no GXnoop row, so a GC reduced
// to that op gets private ops.
const CommonOps mfbCommonOps[] = {
    {1, 0, GXset, true, &whiteTECopyOps, mfbSolidWhiteArea},
    {0, 1, GXclear, true, &blackTECopyOps, mfbSolidBlackArea},
    {1, 0, GXinvert, true, &whiteTEInvertOps, mfbSolidInvertArea},
    {0, 1, GXinvert, true, &blackTEInvertOps, mfbSolidInvertArea},
    {1, 0, GXset, false, &whiteCopyOps, mfbSolidWhiteArea},
    {0, 1, GXclear, false, &blackCopyOps, mfbSolidBlackArea},
    {1, 0, GXinvert, false, &whiteInvertOps, mfbSolidInvertArea},
    {0, 1, GXinvert, false, &blackInvertOps, mfbSolidInvertArea},
    {1, 1, GXset, false, &whiteWhiteCopyOps, mfbSolidWhiteArea},
    {0, 0, GXclear, false, &blackBlackCopyOps, mfbSolidBlackArea},
    {1, 1, GXinvert, false, &fgEqBgInvertOps, mfbSolidInvertArea},
    {0, 0, GXinvert, false, &fgEqBgInvertOps, mfbSolidInvertArea},
};

// Besides returning the table, a match sets priv->FillArea; on null it is left as it was. The
// search compares priv->rop, so the op must be reduced before this is called.
GCOps* matchCommon(GC* pGC) {
    if (pGC->lineWidth != 0 || pGC->lineStyle != LineSolid || pGC->fillStyle != FillSolid ||
        !pGC->font || !GlyphsFit(pGC->font))
        return nullptr;
    FbGCPrivate* priv = GCPriv(pGC);
    // At depth 1 just the low bit of a pixel value counts: a foreground of 3 acts as 1.
    const CARD32 fg = pGC->fgPixel & 1, bg = pGC->bgPixel & 1;
    for (const CommonOps& c : mfbCommonOps) {
        if (c.fg != fg || c.bg != bg || c.rrop != priv->rop) continue;
        if (c.terminalFont && !pGC->font->info.terminalFont) continue;
        priv->FillArea = c.fillArea;
        return c.ops;
    }
    return nullptr;
}

// Anything other than set, clear or invert lands on noop, so passing an op that has not been
// reduced would make the routine draw nothing.
template <class P> P ByRop(int rrop, P white, P black, P invert, P noop) {
    switch (rrop) {
    case GXset:
        return white;
    case GXclear:
        return black;
    case GXinvert:
        return invert;
    default:
        return noop;
    }
}

} // namespace

Bool mfbCreateGC(GC* pGC) {
    pGC->clientClip = nullptr;
    pGC->clientClipType = ClipNone;
    pGC->miTranslate = 1;
    // A valid table is needed from the start: the first validation reads ops->devPrivate.val and
    // may copy this table to make the private one.
    pGC->ops = &whiteCopyOps;
    pGC->funcs = &mfbFuncs;
    FbGCPrivate* priv = GCPriv(pGC);
    // Reads alu and fgPixel, so both must hold their values before the GC reaches this function.
    priv->rop = static_cast<CARD8>(mfbReduceRop(pGC->alu, pGC->fgPixel));
    priv->fExpose = 1;
    priv->freeCompClip = 0;
    // RotatePattern destroys whatever non-null pixmap it finds here, so the field must start out
    // null.
    priv->pRotatedPixmap = nullptr;
    priv->FillArea = mfbSolidInvertArea;
    return true;
}

namespace {

// What each component of a GC asks to be chosen again: the raster op and
// every fill component choose everything.
constexpr Mask FillComponents =
    GCFunction | GCForeground | GCBackground | GCFillStyle | GCTile | GCStipple;
// The reduced op depends on the function and foreground, and the opaque-stipple op also on the
// background and fill style, hence the wide reduceRop mask. The pattern origins appear under
// rotate but not in FillComponents: moving the origin shifts the prepared pattern without changing
// whether one exists, which is what PickFills chooses by.
constexpr GCChangeRules Rules = miGCChangeRules(
    {
        {GCLineWidth | GCLineStyle | GCJoinStyle, GCGroupLine},
        {GCFont, GCGroupText},
        {FillComponents, GCGroupDrawing},
    },
    GCChangeRules{.reduceRop = FillComponents,
                  .rotate =
                      GCFillStyle | GCTile | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin,
                  .patternOnly = true});

// The tile or stipple rotated to the pattern origin, when the routines use one.
void RotatePattern(GC* pGC, Drawable* pDrawable) {
    FbGCPrivate* priv = GCPriv(pGC);
    // The origin is relative to the drawable, while the rotated copy is lined up with the pixel
    // data: an origin of 3 in a drawable at x 10 gives 13.
    const int xrot = pGC->patOrg.x + pDrawable->x, yrot = pGC->patOrg.y + pDrawable->y;
    Pixmap* pattern = nullptr;
    // tileIsPixel is checked before tile.pixmap is read, because the tile holds a pixmap just when
    // that flag is clear.
    if (pGC->fillStyle == FillTiled && !pGC->tileIsPixel && pGC->tile.pixmap &&
        IsPowerOfTwoUpTo32(pGC->tile.pixmap->drawable.width))
        pattern = pGC->tile.pixmap;
    else if ((pGC->fillStyle == FillStippled || pGC->fillStyle == FillOpaqueStippled) &&
             pGC->stipple && IsPowerOfTwoUpTo32(pGC->stipple->drawable.width))
        pattern = pGC->stipple;
    if (pattern) {
        mfbCopyRotatePixmap(pattern, &priv->pRotatedPixmap, xrot, yrot);
    } else if (priv->pRotatedPixmap) {
        // A leftover pixmap must go, because PickFills takes a non-null pRotatedPixmap as proof
        // that the current pattern was prepared and would draw with the old one.
        pDrawable->pScreen->DestroyPixmap(priv->pRotatedPixmap);
        priv->pRotatedPixmap = nullptr;
    }
}

// Zero-width arcs, polylines and segments.
void PickLines(GC* pGC, GCOps* ops) {
    const int rrop = GCPriv(pGC)->rop;
    // The fast arc routine is taken for set and clear alone; an inverting or no-op GC uses
    // miZeroPolyArc, in line with the shared invert tables.
    if (pGC->lineWidth == 0)
        ops->PolyArc = (pGC->lineStyle == LineSolid && pGC->fillStyle == FillSolid &&
                        (rrop == GXset || rrop == GXclear))
                           ? mfbZeroPolyArcSS
                           : miZeroPolyArc;
    else
        ops->PolyArc = miPolyArc;
    if (pGC->lineStyle == LineSolid) {
        if (pGC->lineWidth == 0 && pGC->fillStyle == FillSolid) {
            ops->Polylines = mfbLineSS;
            ops->PolySegment = mfbSegmentSS;
        } else if (pGC->lineWidth == 0) {
            // Thin solid lines with a tile or stipple need the pattern at each pixel, so the
            // solid-only mfbLineSS and mfbSegmentSS cannot serve them.
            ops->Polylines = miZeroLine;
            ops->PolySegment = miPolySegment;
        } else {
            ops->Polylines = miWideLine;
            ops->PolySegment = miPolySegment;
        }
    } else if (pGC->lineWidth == 0 && pGC->fillStyle == FillSolid) {
        ops->Polylines = mfbLineSD;
        ops->PolySegment = mfbSegmentSD;
    } else {
        // Reached by wide dashes, and also by zero-width dashes whose fill is not solid.
        ops->Polylines = miWideDash;
        ops->PolySegment = miPolySegment;
    }
}

// An opaque stipple paints set bits in the foreground and clear bits in the background, so with
// equal low bits (3 and 1, say) the stipple no longer shows. A plain stipple never qualifies,
// since its clear bits leave pixels untouched.
bool SolidLike(const GC* pGC) {
    return pGC->fillStyle == FillSolid ||
           (pGC->fillStyle == FillOpaqueStippled && (pGC->fgPixel & 1) == (pGC->bgPixel & 1));
}

void PickText(GC* pGC, GCOps* ops) {
    const int rrop = GCPriv(pGC)->rop;
    const CARD32 fg = pGC->fgPixel & 1, bg = pGC->bgPixel & 1;
    const bool solidLike = SolidLike(pGC);
    // A GC without a font falls through to the framebuffer routines; setting a font later raises
    // the text group and brings the choice back here.
    if (pGC->font && !GlyphsFit(pGC->font)) {
        ops->PolyGlyphBlt = miPolyGlyphBlt;
        ops->ImageGlyphBlt = miImageGlyphBlt;
    } else {
        // The terminal routines write the background as the opposite of the foreground, so they
        // are right only when the two bits differ. The choice goes by fg, not rrop, because image
        // text ignores the raster op.
        if (pGC->font && pGC->font->info.terminalFont && fg != bg)
            ops->ImageGlyphBlt = fg ? mfbTEGlyphBltWhite : mfbTEGlyphBltBlack;
        else
            ops->ImageGlyphBlt = fg ? mfbImageGlyphBltWhite : mfbImageGlyphBltBlack;
        ops->PolyGlyphBlt =
            solidLike
                ? ByRop<GlyphProc>(rrop, mfbPolyGlyphBltWhite, mfbPolyGlyphBltBlack,
                                   mfbPolyGlyphBltInvert,
                                   NoopDDA<Drawable*, GC*, int, int, unsigned, CharInfo**, pointer>)
                : miPolyGlyphBlt;
    }
}

// Spans, polygons, rectangles, arcs and pushed pixels, and the area fill.
void PickFills(GC* pGC, GCOps* ops) {
    FbGCPrivate* priv = GCPriv(pGC);
    const int rrop = priv->rop;
    const CARD32 fg = pGC->fgPixel & 1, bg = pGC->bgPixel & 1;
    const bool solidLike = SolidLike(pGC);
    // Defaults for patterned fills; the solid case below replaces both.
    ops->PushPixels = mfbPushPixels;
    ops->FillPolygon = miFillPolygon;
    if (solidLike) {
        ops->FillSpans =
            ByRop<FillSpansProc>(rrop, mfbWhiteSolidFS, mfbBlackSolidFS, mfbInvertSolidFS,
                                 NoopDDA<Drawable*, GC*, int, Point*, int*, int>);
        ops->FillPolygon =
            ByRop<FillPolygonProc>(rrop, mfbFillPolyWhite, mfbFillPolyBlack, mfbFillPolyInvert,
                                   NoopDDA<Drawable*, GC*, int, int, int, Point*>);
        ops->PushPixels = mfbSolidPP;
    } else if (pGC->fillStyle == FillStippled) {
        // Needs RotatePattern to have run already. Without a prepared pixmap, for instance with a
        // stipple 24 wide, mfbUnnaturalStippleFS takes over.
        ops->FillSpans = priv->pRotatedPixmap
                             ? ByRop<FillSpansProc>(rrop, mfbWhiteStippleFS, mfbBlackStippleFS,
                                                    mfbInvertStippleFS,
                                                    NoopDDA<Drawable*, GC*, int, Point*, int*, int>)
                             : mfbUnnaturalStippleFS;
    } else {
        // Tiled, or an opaque stipple of two colours.
        ops->FillSpans = priv->pRotatedPixmap ? mfbTileFS : mfbUnnaturalTileFS;
    }
    // Tests the fill style itself, so an opaque stipple with equal colours goes to miPolyFillArc
    // although its spans are filled as solid.
    ops->PolyFillArc = pGC->fillStyle == FillSolid ? mfbPolyFillArcSolid : miPolyFillArc;

    // Fills with no matching area routine: patterns that were not prepared, and opaque stipples of
    // two colours. FillArea is not updated on this path.
    if (((pGC->fillStyle == FillTiled || pGC->fillStyle == FillStippled) &&
         !priv->pRotatedPixmap) ||
        (pGC->fillStyle == FillOpaqueStippled && fg != bg)) {
        ops->PolyFillRect = miPolyFillRect;
    } else {
        // mfbPolyFillRect paints through priv->FillArea, so the two are set together. The last
        // case below can only be a tile; its pixels vary, so the full alu decides there instead of
        // the reduced op.
        ops->PolyFillRect = mfbPolyFillRect;
        if (solidLike)
            priv->FillArea = ByRop<MfbFillAreaProc>(rrop, mfbSolidWhiteArea, mfbSolidBlackArea,
                                                    mfbSolidInvertArea,
                                                    NoopDDA<Drawable*, int, Box*, int, Pixmap*>);
        else if (pGC->fillStyle == FillStippled)
            priv->FillArea = ByRop<MfbFillAreaProc>(rrop, mfbStippleWhiteArea, mfbStippleBlackArea,
                                                    mfbStippleInvertArea,
                                                    NoopDDA<Drawable*, int, Box*, int, Pixmap*>);
        else
            priv->FillArea = pGC->alu == GXcopy ? mfbTileAreaPPWCopy : mfbTileAreaPPWGeneral;
    }
}

} // namespace

void mfbValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    FbGCPrivate* priv = GCPriv(pGC);
    const GCChange c = miDecodeGCChange(pGC, changes, pDrawable, Rules);
    // Comes before the routines are chosen, since PickFills branches on pRotatedPixmap.
    if (c.rotate) RotatePattern(pGC, pDrawable);

    const CARD32 fg = pGC->fgPixel & 1, bg = pGC->bgPixel & 1;
    if (c.reduceRop) {
        priv->rop = static_cast<CARD8>(mfbReduceRop(pGC->alu, pGC->fgPixel));
        // A tile supplies its own source bits, so its op cannot be folded with the foreground and
        // stays the full alu.
        priv->ropFillArea = pGC->fillStyle == FillTiled ? pGC->alu : priv->rop;
        if (pGC->fillStyle == FillOpaqueStippled) {
            // With equal colours the source is constant and the reduced op serves. With foreground
            // 1 and background 0 the stipple bits are themselves the source, so alu applies
            // directly; with 0 and 1 the source is their complement, so the inverse op gives the
            // same result from the unchanged bits.
            if (fg == bg)
                priv->ropOpStip = priv->rop;
            else
                priv->ropOpStip = static_cast<CARD8>(fg ? pGC->alu : InverseAlu[pGC->alu]);
            priv->ropFillArea = priv->ropOpStip;
        }
    }

    if (!c.groups) return;
    if (GCOps* shared = matchCommon(pGC)) {
        // The private copy is released before its pointer is overwritten; a shared table has val 0
        // and must not be destroyed.
        if (pGC->ops->devPrivate.val) miDestroyGCOps(pGC->ops);
        pGC->ops = shared;
        return;
    }
    // Shared tables serve many GCs at once, so one is copied before anything is written. The copy
    // begins with the routines in use, so groups that did not change stay right: going from line
    // width 0 to 3 repicks just the lines.
    if (!pGC->ops->devPrivate.val) {
        pGC->ops = miCreateGCOps(pGC->ops);
        pGC->ops->devPrivate.val = 1;
    }
    GCOps* ops = pGC->ops;
    // The three pickers read priv->rop, and so rely on the reduction above having been done.
    if (c.groups & GCGroupLine) PickLines(pGC, ops);
    if (c.groups & GCGroupText) PickText(pGC, ops);
    if (c.groups & GCGroupFills) PickFills(pGC, ops);
}
