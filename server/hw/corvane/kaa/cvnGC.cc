// GC creation and validation on the accelerated screen.  A window GC's
// operations start from the colour framebuffer's choice (its base) and take
// the layer's routine where cvnGCInfoRec has one whose restrictions the GC
// meets.  The table moves between three states: shared (private word 0), a
// private copy not yet chosen here (1), and chosen here (2).
#include "hw/corvane/kaa/cvnGC.h"

#include <initializer_list>

#include "base/xalloc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfbgc.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/mono/mfbgc.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "hw/corvane/records/cvnRecords.h"
#include "render/migc.h"
#include "render/migcchange.h"

namespace kaa {

namespace {

constexpr unsigned Rop = RESTRICT_COPY_ROP;
constexpr unsigned Planes = RESTRICT_FULL_PLANEMASK;
constexpr unsigned Grey = RESTRICT_EQUAL_RGB_BYTES;
constexpr unsigned OneBox = RESTRICT_SINGLE_CLIP_RECT;
constexpr unsigned Cap = RESTRICT_NO_CAP_NOT_LAST;

bool SourceFree(int alu) {
    return alu == GXclear || alu == GXnoop || alu == GXinvert || alu == GXset;
}

bool EqualBytes(CARD32 v) {
    return (v & 0xFF) == ((v >> 8) & 0xFF) && (v & 0xFF) == ((v >> 16) & 0xFF);
}

// A private copy of a table.  Unlike miCreateGCOps, running out of memory
// here does not end the server: validation falls back instead.
GCOps* CopyOps(const GCOps* prototype) {
    auto* ops = static_cast<GCOps*>(Xalloc(sizeof(GCOps)));
    if (!ops) return nullptr;
    *ops = *prototype;
    ops->devPrivate.val = 1;
    return ops;
}

// Whether the GC meets those of flags that the operation tests.
bool Meets(GC* pGC, unsigned flags, unsigned tested, bool background = false) {
    const unsigned f = flags & tested;
    const unsigned full = cvnAccelInfoRec.FullPlanemask;
    if ((f & Planes) && (pGC->planemask & full) != full) return false;
    if ((f & Rop) && pGC->alu != GXcopy) return false;
    if ((f & Grey) && (!EqualBytes(pGC->fgPixel) || (background && !EqualBytes(pGC->bgPixel))))
        return false;
    if ((f & OneBox) && !cfbGetGCPrivate(pGC)->oneRect) return false;
    if ((f & Cap) && pGC->capStyle == CapNotLast) return false;
    return true;
}

// A picker run without its fresh flag keeps the operation in the table as
// its base; when that is one of this layer's routines, the colour
// framebuffer's choice is the base again, so a GC that no longer meets the
// routine's restrictions loses it.
template <class P> bool Layer(P op, std::initializer_list<P> routines) {
    for (P r : routines)
        if (r && op == r) return true;
    return false;
}

template <class P> void Take(P& op, P routine, bool allowed) {
    if (routine && allowed) op = routine;
}

template <class T> void NewFillPolygon(GC* pGC, bool fresh) {
    const GCInfoRec& g = cvnGCInfoRec;
    GCOps* ops = pGC->ops;
    GCNewFillPolygon<T>(pGC, fresh || Layer(ops->FillPolygon, {g.FillPolygonSolid}));
    Take(ops->FillPolygon, g.FillPolygonSolid,
         cfbGetGCPrivate(pGC)->oneRect && pGC->fillStyle == FillSolid &&
             Meets(pGC, g.FillPolygonSolidFlags, Planes | Rop | Grey));
}

template <class T> void NewRectangle(GC* pGC, bool fresh) {
    const GCInfoRec& g = cvnGCInfoRec;
    GCOps* ops = pGC->ops;
    GCNewRectangle<T>(pGC, fresh || Layer(ops->PolyRectangle, {g.PolyRectangleSolid}));
    Take(ops->PolyRectangle, g.PolyRectangleSolid,
         pGC->lineWidth == 0 && pGC->lineStyle == LineSolid && pGC->fillStyle == FillSolid &&
             Meets(pGC, g.PolyRectangleSolidFlags, Planes | Rop | Grey));
}

bool WideLineRop(int alu) {
    switch (alu) {
    case GXandReverse:
    case GXxor:
    case GXnor:
    case GXequiv:
    case GXinvert:
    case GXorReverse:
    case GXnand:
        return false;
    default:
        return true;
    }
}

template <class T> void NewLine(GC* pGC, Drawable* pDraw, bool fresh) {
    const GCInfoRec& g = cvnGCInfoRec;
    GCOps* ops = pGC->ops;
    const bool ours =
        Layer(ops->Polylines, {g.PolyLineSolid, g.PolyLineDashed,
                               static_cast<cvnPolylinesProc>(cvnWideLineSolid1Rect)}) ||
        Layer(ops->PolySegment, {g.PolySegmentSolid, g.PolySegmentDashed});
    GCNewLine<T>(pGC, pDraw, fresh || ours);
    if (pGC->fillStyle != FillSolid) return;
    constexpr unsigned lines = OneBox | Planes | Rop | Grey;
    if (pGC->lineWidth == 0) {
        if (pGC->lineStyle == LineSolid) {
            Take(ops->Polylines, g.PolyLineSolid, Meets(pGC, g.PolyLineSolidFlags, lines));
            Take(ops->PolySegment, g.PolySegmentSolid,
                 Meets(pGC, g.PolySegmentSolidFlags, lines | Cap));
        } else {
            Take(ops->Polylines, g.PolyLineDashed, Meets(pGC, g.PolyLineDashedFlags, lines));
            Take(ops->PolySegment, g.PolySegmentDashed,
                 Meets(pGC, g.PolySegmentDashedFlags, lines | Cap));
        }
    } else if (pGC->lineStyle == LineSolid && cfbGetGCPrivate(pGC)->oneRect &&
               cvnAccelInfoRec.SubsequentFillRectSolid && WideLineRop(pGC->alu)) {
        Take(ops->Polylines, static_cast<cvnPolylinesProc>(cvnWideLineSolid1Rect),
             Meets(pGC, g.PolyFillRectSolidFlags, Planes | Rop | Grey));
    }
}

template <class T> void NewText(GC* pGC, bool fresh) {
    const GCInfoRec& g = cvnGCInfoRec;
    GCOps* ops = pGC->ops;
    const bool ours = Layer(ops->PolyGlyphBlt, {g.PolyGlyphBltTE, g.PolyGlyphBltNonTE}) ||
                      Layer(ops->ImageGlyphBlt, {g.ImageGlyphBltTE, g.ImageGlyphBltNonTE});
    GCNewText<T>(pGC, fresh || ours);
    if (SourceFree(pGC->alu)) return;
    const bool te = pGC->font->info.terminalFont;
    const bool solid = pGC->fillStyle == FillSolid;
    constexpr unsigned text = Planes | Rop | Grey;
    if (solid)
        Take(ops->PolyGlyphBlt, te ? g.PolyGlyphBltTE : g.PolyGlyphBltNonTE,
             Meets(pGC, te ? g.PolyGlyphBltTEFlags : g.PolyGlyphBltNonTEFlags, text));
    if (te || solid)
        Take(ops->ImageGlyphBlt, te ? g.ImageGlyphBltTE : g.ImageGlyphBltNonTE,
             Meets(pGC, te ? g.ImageGlyphBltTEFlags : g.ImageGlyphBltNonTEFlags, text, true));
}

template <class T> void NewFillSpans(GC* pGC, bool fresh) {
    const GCInfoRec& g = cvnGCInfoRec;
    GCOps* ops = pGC->ops;
    GCNewFillSpans<T>(
        pGC, fresh || Layer(ops->FillSpans, {g.FillSpansSolid, g.FillSpansTiled,
                                             g.FillSpansStippled, g.FillSpansOpaqueStippled}));
    switch (pGC->fillStyle) {
    case FillSolid:
        Take(ops->FillSpans, g.FillSpansSolid,
             Meets(pGC, g.FillSpansSolidFlags, Planes | Rop | Grey));
        break;
    case FillTiled:
        Take(ops->FillSpans, g.FillSpansTiled, Meets(pGC, g.FillSpansTiledFlags, Planes | Rop));
        break;
    case FillStippled:
        Take(ops->FillSpans, g.FillSpansStippled,
             !SourceFree(pGC->alu) && Meets(pGC, g.FillSpansStippledFlags, Planes | Rop));
        break;
    default:
        Take(ops->FillSpans, g.FillSpansOpaqueStippled,
             !SourceFree(pGC->alu) && Meets(pGC, g.FillSpansOpaqueStippledFlags, Planes | Rop));
        break;
    }
}

template <class T> void NewFillArea(GC* pGC, bool fresh) {
    const GCInfoRec& g = cvnGCInfoRec;
    GCOps* ops = pGC->ops;
    const bool ours =
        Layer(ops->PolyFillRect, {g.PolyFillRectSolid, g.PolyFillRectTiled, g.PolyFillRectStippled,
                                  g.PolyFillRectOpaqueStippled}) ||
        Layer(ops->PolyFillArc, {g.PolyFillArcSolid});
    GCNewFillArea<T>(pGC, fresh || ours);
    switch (pGC->fillStyle) {
    case FillSolid:
        Take(ops->PolyFillRect, g.PolyFillRectSolid,
             Meets(pGC, g.PolyFillRectSolidFlags, Planes | Rop | Grey));
        Take(ops->PolyFillArc, g.PolyFillArcSolid,
             Meets(pGC, g.PolyFillArcSolidFlags, Planes | Rop | Grey));
        break;
    case FillTiled:
        Take(ops->PolyFillRect, g.PolyFillRectTiled,
             !SourceFree(pGC->alu) && Meets(pGC, g.PolyFillRectTiledFlags, Planes | Rop));
        break;
    case FillStippled:
        Take(ops->PolyFillRect, g.PolyFillRectStippled,
             !SourceFree(pGC->alu) && Meets(pGC, g.PolyFillRectStippledFlags, Planes | Rop));
        break;
    default:
        Take(ops->PolyFillRect, g.PolyFillRectOpaqueStippled,
             !SourceFree(pGC->alu) && Meets(pGC, g.PolyFillRectOpaqueStippledFlags, Planes | Rop));
        break;
    }
}

template <class T> void NewCopyArea(GC* pGC) {
    const GCInfoRec& g = cvnGCInfoRec;
    GCNewCopyArea<T>(pGC);
    Take(pGC->ops->CopyArea, g.CopyArea,
         !SourceFree(pGC->alu) && Meets(pGC, g.CopyAreaFlags, Planes | Rop));
}

void FreshSerial(Pixmap* pix) {
    pix->drawable.serialNumber = NextSerialNumber();
}

// What each component of a GC asks to be chosen again; a function, plane
// mask or foreground also asks for the copy and a fresh text choice.
constexpr GCChangeRules Rules = miGCChangeRules(
    {
        {GCFunction | GCPlaneMask | GCForeground, GCGroupText | GCGroupCopy},
        // The framebuffer's tiled spans read the function itself.
        {GCFunction, GCGroupFillSpans},
        {GCFont, GCGroupText},
        {GCLineWidth | GCLineStyle, GCGroupLine},
        {GCFillStyle, GCGroupDrawing},
        {GCTile | GCStipple, GCGroupFills},
    },
    cfbGCChangeSettings);

} // namespace

template <class T>
GCFuncs GCState<T>::Funcs = {&ValidateGC<T>, miChangeGC,    miCopyGC,   miDestroyGC,
                             miChangeClip,   miDestroyClip, miCopyClip, {nullptr}};
template <class T> Bool GCState<T>::lastVTSema = FALSE;

template <class T> Bool CreateGC(GC* pGC) {
    if (PixmapWidthPaddingInfo[pGC->depth].padPixelsLog2 == 5) return mfbCreateGC(pGC);
    pGC->clientClip = nullptr;
    pGC->clientClipType = ClipNone;
    pGC->ops = &cfb::GCTables<T>::NonTEOps;
    pGC->funcs = &GCState<T>::Funcs;
    pGC->miTranslate = 1;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    priv->rop = static_cast<CARD8>(pGC->alu);
    priv->oneRect = 0;
    priv->fExpose = 1;
    priv->freeCompClip = 0;
    priv->pRotatedPixmap = nullptr;
    return TRUE;
}

template <class T> void ValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    Bool& last = GCState<T>::lastVTSema;
    const bool vtChanged = last != cvnVTSema;
    if (!cvnVTSema || pDrawable->type != DrawableWindow) {
        if (pGC->ops->devPrivate.val == 2) {
            miDestroyGCOps(pGC->ops);
            pGC->ops = &cfb::GCTables<T>::NonTEOps;
            changes = 0xFFFFFF;
        }
        cfb::ValidateGC<T>(pGC, changes, pDrawable);
        if (!cvnVTSema && vtChanged) last = FALSE;
        return;
    }
    last = TRUE;
    if (vtChanged) cvnInvalidatePixmapCache();

    // The pickers below write into the GC's own table: without memory for
    // one the shared table stays and the colour framebuffer chooses.
    if (pGC->ops->devPrivate.val == 0) {
        GCOps* copy = CopyOps(pGC->ops);
        if (!copy) {
            cfb::ValidateGC<T>(pGC, changes, pDrawable);
            return;
        }
        copy->devPrivate.val = 1;
        pGC->ops = copy;
    }

    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const AccelInfoRec& a = cvnAccelInfoRec;
    const bool cache = a.AccelFlags & ACCEL_PIXMAP_CACHE;
    if (changes & GCForeground) pGC->fgPixel &= T::PixelMask;
    if (changes & GCBackground) pGC->bgPixel &= T::PixelMask;
    GCChange c = miDecodeGCChange(pGC, changes, pDrawable, Rules);
    // The cache knows a pixmap by its serial number.
    if ((changes & GCTile) && cache && !pGC->tileIsPixel && pGC->tile.pixmap)
        FreshSerial(pGC->tile.pixmap);
    if (changes & GCStipple) {
        cfb::PadStipple<T>(pGC);
        if (cache && !(a.AccelFlags & ACCEL_NO_STIPPLE_CACHE) && pGC->stipple)
            FreshSerial(pGC->stipple);
    }
    if (c.rotate) cfb::RotatePattern<T>(pGC, pDrawable);
    bool rropChanged = false;
    if (c.reduceRop) {
        const int old = cfb::ReduceRop<T>(pGC);
        rropChanged = old != priv->rop;
        miNoteReducedRop(c, Rules, old, priv->rop);
    }
    bool rropRequested = c.groups & GCGroupCopy, newLine = c.groups & GCGroupLine,
         newText = c.groups & GCGroupText, newFillSpans = c.groups & GCGroupFillSpans,
         newFillArea = c.groups & GCGroupFillArea;

    if (pGC->ops->devPrivate.val == 1) {
        rropRequested = newLine = newText = newFillSpans = newFillArea = true;
        pGC->ops->devPrivate.val = 2;
    }

    bool freshSpans = false, freshText = false, freshArea = false, freshLine = false;
    bool common = false;
    if (rropChanged || newFillSpans || newText || newFillArea || newLine) {
        freshSpans = newFillSpans;
        freshText = newText;
        freshArea = newFillArea;
        freshLine = newLine;
        if (const GCOps* shared = cfb::MatchCommon<T>(pGC, priv)) {
            *pGC->ops = *shared;
            pGC->ops->devPrivate.val = 2;
            freshSpans = freshText = freshArea = freshLine = false;
            common = true;
        }
    }

    if (rropRequested || (changes & GCBackground))
        newText = newLine = newFillArea = newFillSpans = true;
    if (newLine || common) {
        NewFillPolygon<T>(pGC, freshLine);
        NewRectangle<T>(pGC, freshLine);
    }
    if (!newLine && (changes & GCCapStyle)) {
        newLine = true;
        freshLine = false;
    }
    if (newLine || common) NewLine<T>(pGC, pDrawable, freshLine);
    if ((newText || common) && pGC->font) NewText<T>(pGC, freshText);
    if (newFillSpans || common) NewFillSpans<T>(pGC, freshSpans);
    if (newFillArea || common) NewFillArea<T>(pGC, freshArea);
    if (rropRequested || common) NewCopyArea<T>(pGC);
    pGC->ops->CopyPlane = cvnCopyPlane;
}

#define XC_KAA_GC_INSTANTIATE(T)                                                                   \
    template struct GCState<T>;                                                                    \
    template Bool CreateGC<T>(GC*);                                                                \
    template void ValidateGC<T>(GC*, Mask, Drawable*);
XC_KAA_GC_INSTANTIATE(cfb::Pix8)
XC_KAA_GC_INSTANTIATE(cfb::Pix16)
XC_KAA_GC_INSTANTIATE(cfb::Pix24)
XC_KAA_GC_INSTANTIATE(cfb::Pix32)
#undef XC_KAA_GC_INSTANTIATE

} // namespace kaa
