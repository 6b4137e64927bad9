// Backing store: the obscured parts of a window kept in an off-screen
// pixmap, or only as the background they hold while nothing else was there.
#include "render/mibstore.h"

#include <algorithm>
#include <cstdint>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/window/window.h"
#include "region/regionstr.h"
#include "render/miwindow.h"

// Keeps the hidden parts of windows by wrapping screen procedures and filling the screen's
// backing-store hooks. A window's record moves between holding nothing, holding only a recorded
// background, and holding pixels in a pixmap that covers the extents of its saved region. Hiding a
// part goes through miBSSaveDoomedAreas, uncovering it through miBSRestoreAreas, and moves or
// resizes through miBSTranslateBackingStore; reads and copies take hidden pixels from the record.
// Saved regions rest in window coordinates while the hooks are handed screen coordinates, so
// regions are shifted back and forth and must be shifted back before a hook returns.
// miInitializeBackingStore has to run on a screen before anything else here looks up its private
// record.
int miBSScreenIndex = -1;
int miBSGCIndex = -1;

namespace {

// Server generation for which the two private indices were allocated; a mismatch makes
// miInitializeBackingStore allocate them again.
unsigned long miBSGeneration = 0;

// The procedures found in the screen's slots when this layer was installed. Unwrap calls through
// them and miBSCloseScreen puts them back, then frees the record.
struct miBSScreenRec {
    CloseScreenProc CloseScreen;
    GetImageProc GetImage;
    GetSpansProc GetSpans;
    ChangeWindowAttributesProc ChangeWindowAttributes;
    CreateGCProc CreateGC;
    DestroyWindowProc DestroyWindow;
    // Supplied by the caller of miInitializeBackingStore and kept by pointer, so it must outlive
    // the screen record. Its SaveAreas and RestoreAreas move pixels between screen and pixmap.
    BSFuncRec* funcs;
};

miBSScreenRec* ScreenPriv(Screen* pScreen) {
    return static_cast<miBSScreenRec*>(pScreen->devPrivates[miBSScreenIndex].ptr);
}
// Null for a window without backing store, so the hooks test the result before using it.
miBSWindowRec* WinPriv(Window* pWin) {
    return static_cast<miBSWindowRec*>(pWin->backStorage);
}

// Runs the saved screen procedure with the layer's own taken out of the slot.
template <auto Slot, auto Saved, auto Mine> struct Unwrap {
    Screen* s;
    // The slot holds the saved procedure only while this object lives. Callers that go on working
    // after the call, such as miBSCreateGC, close a block first so that the later work sees the
    // layer's own procedure again.
    explicit Unwrap(Screen* pScreen) : s(pScreen) { s->*Slot = ScreenPriv(s)->*Saved; }
    // Running in the destructor puts the wrapper back on every return path, including the early
    // return in miBSGetSpans.
    ~Unwrap() { s->*Slot = Mine; }
};

// GCs remember the serial number of the drawable they were validated against. A new number makes
// them validate again, which is needed whenever the backing pixmap appears, changes or goes away.
void Reserial(Window* pWin) {
    pWin->drawable.serialNumber = NextSerialNumber();
}

Box WindowBox(const Window* pWin) {
    const Drawable& d = pWin->drawable;
    return Box{d.x, d.y, static_cast<INT16>(d.x + d.width), static_cast<INT16>(d.y + d.height)};
}

// The window's box minus its clip list, in window coordinates, shapes applied.
void ObscuredArea(Window* pWin, Region* out) {
    Box box = WindowBox(pWin);
    miInverse(out, &pWin->clipList, &box);
    // The clip list is in screen coordinates but the shape regions are relative to the window, so
    // the shift has to come before the two intersections.
    miTranslateRegion(out, -pWin->drawable.x, -pWin->drawable.y);
    if (Region* s = wBoundingShape(pWin)) miIntersect(out, out, s);
    if (Region* s = wClipShape(pWin)) miIntersect(out, out, s);
}

// Gives back the reference miTileVirtualBS took on a background pixmap. Setting the state to
// BackgroundNone afterwards makes a second call harmless.
void ReleaseBackground(miBSWindowRec* bs) {
    if (bs->backgroundState == BackgroundPixmap && bs->background.pixmap) {
        Pixmap* p = bs->background.pixmap;
        p->drawable.pScreen->DestroyPixmap(p);
    }
    bs->backgroundState = BackgroundNone;
}

// Returns the record to the empty state but leaves SavedRegion alone; callers that also want the
// region gone empty it themselves, as miBSDropHeld does.
void miDestroyBSPixmap(Window* pWin) {
    miBSWindowRec* bs = WinPriv(pWin);
    if (bs->pBackingPixmap) pWin->drawable.pScreen->DestroyPixmap(bs->pBackingPixmap);
    bs->pBackingPixmap = nullptr;
    bs->x = bs->y = 0;
    ReleaseBackground(bs);
    bs->status = BSStatus::NoPixmap;
    Reserial(pWin);
}

// Pixmap backgrounds are compared by pointer, not by content. For BackgroundNone and
// ParentRelative, equal states are enough.
bool SameBackground(const miBSWindowRec* bs, const Window* pWin) {
    if (bs->backgroundState != pWin->backgroundState) return false;
    if (bs->backgroundState == BackgroundPixel)
        return bs->background.pixel == pWin->background.pixel;
    if (bs->backgroundState == BackgroundPixmap)
        return bs->background.pixmap == pWin->background.pixmap;
    return true;
}

void miCreateBSPixmap(Window* pWin, const Box* pExtents);

// Records the window's present background as the held contents, so that no pixmap is needed while
// nothing else was drawn.
void miTileVirtualBS(Window* pWin) {
    miBSWindowRec* bs = WinPriv(pWin);
    ReleaseBackground(bs);
    bs->backgroundState = pWin->backgroundState;
    bs->background = pWin->background;
    // The record keeps its own reference, so the pixmap stays alive when the window later changes
    // its background.
    if (bs->backgroundState == BackgroundPixmap) bs->background.pixmap->refcnt++;
    // VirtualDrawnOn survives because it carries extra knowledge: the window may already have been
    // drawn on, so the background may not be all it showed.
    if (bs->status != BSStatus::VirtualDrawnOn) bs->status = BSStatus::Virtual;
    // A parent-relative background has no pixel or tile of its own to record, so it is painted
    // into a real pixmap at once.
    if (bs->backgroundState == ParentRelative) miCreateBSPixmap(pWin, nullptr);
}

// The background a window shows, looking through parent-relative ones;
// the tile origin comes back in the window's coordinates.
Window* BackgroundSource(Window* pWin, int* tsx, int* tsy) {
    *tsx = *tsy = 0;
    // Each step up subtracts the child's origin. A window at (10, 5) in a parent that has its own
    // tile gives (-10, -5), the parent's corner seen from the child. The walk ends at the root
    // even if that is parent-relative too.
    while (pWin->backgroundState == ParentRelative && pWin->parent) {
        *tsx -= pWin->origin.x;
        *tsy -= pWin->origin.y;
        pWin = pWin->parent;
    }
    return pWin;
}

// Paints the boxes (window coordinates) of a region into the pixmap with the
// given background.
void PaintBackingBoxes(Window* pWin, Region* pRgn, unsigned state, PixUnion bg, int tsx, int tsy) {
    miBSWindowRec* bs = WinPriv(pWin);
    // Without a pixmap there is nowhere to paint, so callers may use this on a record that is
    // still virtual and nothing happens. ParentRelative must have been resolved by
    // BackgroundSource beforehand.
    if (!bs->pBackingPixmap || state == BackgroundNone || state == ParentRelative) return;
    const int n = RegionNumRects(pRgn);
    if (n == 0) return;
    GC* pGC = GetScratchGC(pWin->drawable.depth, pWin->drawable.pScreen);
    if (!pGC) return;
    ChangeGCVal v[4];
    Mask mask;
    if (state == BackgroundPixel) {
        // DoChangeGC reads the values in ascending order of the mask bits, so the order of the
        // entries in v has to match in both branches.
        v[0].val = bg.pixel;
        v[1].val = FillSolid;
        mask = GCForeground | GCFillStyle;
        DoChangeGC(pGC, mask, v, 0);
    } else {
        v[0].val = FillTiled;
        v[1].ptr = bg.pixmap;
        // The pixmap's corner stands for window position (bs->x, bs->y), so the tile origin moves
        // by the same amount. With tsx = -10 and bs->x = 20 the tile starts at -30 in the pixmap,
        // in step with the window.
        v[2].val = static_cast<CARD32>(tsx - bs->x);
        v[3].val = static_cast<CARD32>(tsy - bs->y);
        mask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
        // The final 1 tells DoChangeGC that the tile is passed as a pointer rather than as a
        // resource id.
        DoChangeGC(pGC, mask, v, 1);
    }
    ValidateGC(&bs->pBackingPixmap->drawable, pGC);
    if (XPtr<Rectangle> rects = XPtrArray<Rectangle>(static_cast<unsigned long>(n))) {
        const Box* b = RegionRects(pRgn);
        for (int i = 0; i < n; i++)
            rects[i] = Rectangle{
                static_cast<INT16>(b[i].x1 - bs->x), static_cast<INT16>(b[i].y1 - bs->y),
                static_cast<CARD16>(b[i].x2 - b[i].x1), static_cast<CARD16>(b[i].y2 - b[i].y1)};
        pGC->ops->PolyFillRect(&bs->pBackingPixmap->drawable, pGC, n, rects.get());
    }
    FreeScratchGC(pGC);
}

} // namespace

// Uses the background the window has now, in contrast to the recorded one that miCreateBSPixmap
// prefers for virtual contents.
void miBSClearBackingRegion(Window* pWin, Region* pRgn) {
    int tsx, tsy;
    Window* src = BackgroundSource(pWin, &tsx, &tsy);
    PaintBackingBoxes(pWin, pRgn, src->backgroundState, src->background, tsx, tsy);
}

namespace {

// Turns whatever the record holds into real pixels. pExtents limits which part of the saved region
// is filled with background; null means all of it.
void miCreateBSPixmap(Window* pWin, const Box* pExtents) {
    miBSWindowRec* bs = WinPriv(pWin);
    // A failed allocation is remembered, so later calls don't try again until the status is reset,
    // for instance by miDestroyBSPixmap.
    if (bs->status == BSStatus::AllocFailed) return;
    // Both flags must be read before the status is overwritten with Contents below.
    const bool wasVirtual = bs->status == BSStatus::Virtual;
    const bool anyVirtual = wasVirtual || bs->status == BSStatus::VirtualDrawnOn;
    Screen* pScreen = pWin->drawable.pScreen;
    const Box ext = *miRegionExtents(&bs->SavedRegion);
    if (!bs->pBackingPixmap) {
        bs->x = ext.x1;
        bs->y = ext.y1;
        bs->pBackingPixmap =
            pScreen->CreatePixmap(pScreen, ext.x2 - ext.x1, ext.y2 - ext.y1, pWin->drawable.depth);
        if (!bs->pBackingPixmap) {
            bs->status = BSStatus::AllocFailed;
            return;
        }
        Reserial(pWin);
    }
    bs->status = BSStatus::Contents;
    // miBSSaveDoomedAreas passes the extents from before its union, because the newly hidden part
    // is copied from the screen right afterwards. When nothing was saved before, that box is empty
    // and the filling is skipped.
    const Box area = pExtents ? *pExtents : ext;
    if (area.y1 != area.y2) {
        Region r;
        miRegionInit(&r, &area, 1);
        miIntersect(&r, &r, &bs->SavedRegion);
        if (anyVirtual && bs->backgroundState != BackgroundNone &&
            bs->backgroundState != ParentRelative) {
            // The virtual contents are the recorded background.
            PaintBackingBoxes(pWin, &r, bs->backgroundState, bs->background, 0, 0);
        } else {
            miBSClearBackingRegion(pWin, &r);
            // A Virtual window showed only its background, so the paint above is complete. In the
            // other states something may have been drawn that is not held, and the client is asked
            // to draw it again.
            if (!wasVirtual) miSendExposures(pWin, &r, 0, 0);
        }
        miRegionUninit(&r);
    }
    // The pixmap now holds the contents, so the recorded background and its reference are no
    // longer needed.
    if (anyVirtual) ReleaseBackground(bs);
}

// Fits the pixmap to the saved region's extents; (dx, dy) is how far the
// contents moved.
void miResizeBackingStore(Window* pWin, int dx, int dy, bool keep) {
    miBSWindowRec* bs = WinPriv(pWin);
    Pixmap* pOld = bs->pBackingPixmap;
    if (!pOld) return;
    Screen* pScreen = pWin->drawable.pScreen;
    const Box ext = *miRegionExtents(&bs->SavedRegion);
    const int w = ext.x2 - ext.x1, h = ext.y2 - ext.y1;
    Pixmap* pNew = pOld;
    if (w != pOld->drawable.width || h != pOld->drawable.height) {
        // Null from here on means the old pixmap goes without a successor; the status tells a
        // failed allocation from a pixmap that isn't wanted.
        pNew = nullptr;
        if (keep && w > 0 && h > 0) {
            pNew = pScreen->CreatePixmap(pScreen, w, h, pWin->drawable.depth);
            if (!pNew) bs->status = BSStatus::AllocFailed;
        } else {
            bs->status = BSStatus::NoPixmap;
        }
    }
    if (pNew) {
        // Where the old pixmap's corner lands in the new one. With bs->x = 10, dx = 5 and new
        // extents starting at 0, ox is 15, so old column 0 is copied to column 15.
        const int ox = bs->x + dx - ext.x1, oy = bs->y + dy - ext.y1;
        bs->x = ext.x1;
        bs->y = ext.y1;
        // The same pixmap with no shift already has its pixels in place, so the copy is skipped.
        if (keep && (pNew != pOld || ox != 0 || oy != 0)) {
            if (GC* pGC = GetScratchGC(pNew->drawable.depth, pScreen)) {
                ValidateGC(&pNew->drawable, pGC);
                pGC->ops->CopyArea(&pOld->drawable, &pNew->drawable, pGC, 0, 0,
                                   pOld->drawable.width, pOld->drawable.height, ox, oy);
                FreeScratchGC(pGC);
            }
        }
    } else {
        bs->x = bs->y = 0;
    }
    Reserial(pWin);
    if (pNew != pOld) {
        // The old pixmap is the source of the copy above and so can only go now.
        pScreen->DestroyPixmap(pOld);
        bs->pBackingPixmap = pNew;
    }
}

void miBSFree(Window* pWin) {
    miBSWindowRec* bs = WinPriv(pWin);
    if (!bs) return;
    miDestroyBSPixmap(pWin);
    miRegionUninit(&bs->SavedRegion);
    Xfree(bs);
    pWin->backStorage = nullptr;
}

// Makes the record if there is none, then starts or stops holding contents to suit the window's
// backing-store setting. It can be called again on a window that already has a record.
void miBSAllocate(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    if (pScreen->backingStoreSupport == NotUseful) return;
    miBSWindowRec* bs = WinPriv(pWin);
    if (!bs) {
        bs = static_cast<miBSWindowRec*>(Xcalloc(sizeof(miBSWindowRec)));
        if (!bs) return;
        miRegionInit(&bs->SavedRegion, nullptr, 1);
        bs->viewable = pWin->viewable;
        bs->status = BSStatus::NoPixmap;
        bs->backgroundState = BackgroundNone;
        pWin->backStorage = bs;
    }
    if (bs->status == BSStatus::NoPixmap &&
        ((pWin->backingStore == WhenMapped && pWin->viewable) || pWin->backingStore == Always)) {
        ObscuredArea(pWin, &bs->SavedRegion);
        // A window already on screen may have been drawn on, so this is set before
        // miTileVirtualBS, which would otherwise mark it as plain Virtual.
        if (pWin->viewable) bs->status = BSStatus::VirtualDrawnOn;
        miTileVirtualBS(pWin);
        // The hidden parts were never captured, so the client is asked to draw them.
        miSendExposures(pWin, &bs->SavedRegion, 0, 0);
    } else if (!pWin->viewable && bs->status != BSStatus::NoPixmap) {
        miRegionEmpty(&bs->SavedRegion);
        miDestroyBSPixmap(pWin);
    }
}

Bool miBSCloseScreen(int index, Screen* pScreen) {
    miBSScreenRec* priv = ScreenPriv(pScreen);
    // The saved procedures go back into their slots before the record is freed; the closing call
    // then reaches the saved CloseScreen through the slot.
    pScreen->CloseScreen = priv->CloseScreen;
    pScreen->GetImage = priv->GetImage;
    pScreen->GetSpans = priv->GetSpans;
    pScreen->ChangeWindowAttributes = priv->ChangeWindowAttributes;
    pScreen->CreateGC = priv->CreateGC;
    pScreen->DestroyWindow = priv->DestroyWindow;
    pScreen->devPrivates[miBSScreenIndex].ptr = nullptr;
    Xfree(priv);
    return pScreen->CloseScreen(index, pScreen);
}

// The next viewable window of the subtree in depth-first order.
Window* NextViewable(Window* top, Window* w) {
    for (Window* c = w->firstChild; c; c = c->nextSib)
        if (c->viewable) return c;
    for (; w != top; w = w->parent)
        for (Window* s = w->nextSib; s; s = s->nextSib)
            if (s->viewable) return s;
    return nullptr;
}

// Fills the image pixmap from the screen and, for the parts of the window
// and its inferiors that are obscured, from what their records hold.
Pixmap* BackedImage(Window* pWin, int sx, int sy, int w, int h) {
    Screen* pScreen = pWin->drawable.pScreen;
    const int depth = pWin->drawable.depth;
    const int rx = pWin->drawable.x + sx, ry = pWin->drawable.y + sy;
    Box req{static_cast<INT16>(rx), static_cast<INT16>(ry), static_cast<INT16>(rx + w),
            static_cast<INT16>(ry + h)};
    Region remaining;
    miRegionInit(&remaining, &req, 1);
    Pixmap* pPix = nullptr;
    GC* pGC = nullptr;
    bool failed = false;
    // A parent is visited before its inferiors, so what a child holds is laid over what its parent
    // held at the same place.
    for (Window* p = pWin; p && !failed; p = NextViewable(pWin, p)) {
        miBSWindowRec* bs = WinPriv(p);
        if (!bs || p->drawable.depth != depth) continue;
        Box inWin{static_cast<INT16>(rx - p->drawable.x), static_cast<INT16>(ry - p->drawable.y),
                  static_cast<INT16>(rx - p->drawable.x + w),
                  static_cast<INT16>(ry - p->drawable.y + h)};
        Box* be = miRegionExtents(&p->borderSize);
        const bool meets = miRectIn(&bs->SavedRegion, &inWin) != RectOutside ||
                           miRectIn(&remaining, be) != RectOutside;
        if (!meets) continue;
        // Made only once a window with a record really matters, which keeps ordinary reads free of
        // the extra copy.
        if (!pPix) {
            pPix = pScreen->CreatePixmap(pScreen, w, h, depth);
            pGC = pPix ? GetScratchGC(static_cast<unsigned>(depth), pScreen) : nullptr;
            if (!pGC) {
                failed = true;
                break;
            }
            ChangeGCVal v;
            // Without IncludeInferiors the copy would leave out the areas covered by child
            // windows.
            v.val = IncludeInferiors;
            DoChangeGC(pGC, GCSubwindowMode, &v, 0);
            ValidateGC(&pPix->drawable, pGC);
            // Reading through the parent also brings in the window's border, which lies outside
            // its own drawable. The root has no parent and is read itself.
            if (pWin->parent)
                pGC->ops->CopyArea(&pWin->parent->drawable, &pPix->drawable, pGC,
                                   pWin->origin.x + sx, pWin->origin.y + sy, w, h, 0, 0);
            else
                pGC->ops->CopyArea(&pWin->drawable, &pPix->drawable, pGC, sx, sy, w, h, 0, 0);
            // What is visible has just been copied, so only the hidden rest is left to be filled
            // from the records.
            miSubtract(&remaining, &remaining, &pWin->borderClip);
        }
        // Shift from window p's coordinates to those of the image. With p at x 120 and the request
        // starting at 100, xoff is 20, and a saved box at 5 lands at 25.
        const int xoff = p->drawable.x - rx, yoff = p->drawable.y - ry;
        Region inside;
        miRegionInit(&inside, nullptr, 1);
        miIntersect(&inside, &remaining, &p->winSize);
        // The remaining area is in screen coordinates and SavedRegion in window coordinates, so
        // the shift must come between the two intersections.
        miTranslateRegion(&inside, -p->drawable.x, -p->drawable.y);
        miIntersect(&inside, &inside, &bs->SavedRegion);
        const int n = RegionNumRects(&inside);
        const Box* b = RegionRects(&inside);
        if (bs->status == BSStatus::Contents) {
            for (int i = 0; i < n; i++)
                pGC->ops->CopyArea(&bs->pBackingPixmap->drawable, &pPix->drawable, pGC,
                                   b[i].x1 - bs->x, b[i].y1 - bs->y, b[i].x2 - b[i].x1,
                                   b[i].y2 - b[i].y1, b[i].x1 + xoff, b[i].y1 + yoff);
        } else if (bs->status == BSStatus::Virtual || bs->status == BSStatus::VirtualDrawnOn) {
            miBSFillVirtualBits(&pPix->drawable, pGC, &inside, xoff, yoff, bs->backgroundState,
                                bs->background, ~0ul);
        }
        miRegionUninit(&inside);
        // Borders are not part of SavedRegion. Their hidden parts are rebuilt from the border
        // pixel or tile, as no pixels are held for them.
        if (p->borderWidth) {
            Region border;
            miRegionInit(&border, nullptr, 1);
            miSubtract(&border, &p->borderSize, &p->winSize);
            miIntersect(&border, &border, &remaining);
            miTranslateRegion(&border, -p->drawable.x, -p->drawable.y);
            miBSFillVirtualBits(&pPix->drawable, pGC, &border, xoff, yoff,
                                p->borderIsPixel ? BackgroundPixel : BackgroundPixmap, p->border,
                                ~0ul);
            miRegionUninit(&border);
        }
    }
    miRegionUninit(&remaining);
    if (pGC) FreeScratchGC(pGC);
    if (failed && pPix) {
        pScreen->DestroyPixmap(pPix);
        pPix = nullptr;
    }
    return pPix;
}

// Obscured parts of a window with backing store are read from what it holds.
void miBSGetImage(Drawable* pDrawable, int sx, int sy, int w, int h, unsigned format,
                  unsigned long planeMask, char* pdstLine) {
    Screen* pScreen = pDrawable->pScreen;
    Unwrap<&Screen::GetImage, &miBSScreenRec::GetImage, miBSGetImage> u(pScreen);
    Pixmap* pPix = nullptr;
    if (pDrawable->type != DrawablePixmap && w > 0 && h > 0) {
        auto* pWin = reinterpret_cast<Window*>(pDrawable);
        // A fully visible window has all its pixels on the screen, so the records needn't be
        // searched.
        if (pWin->visibility != VisibilityUnobscured) pPix = BackedImage(pWin, sx, sy, w, h);
    }
    if (pPix) {
        pScreen->GetImage(&pPix->drawable, 0, 0, w, h, format, planeMask, pdstLine);
        pScreen->DestroyPixmap(pPix);
    } else {
        pScreen->GetImage(pDrawable, sx, sy, w, h, format, planeMask, pdstLine);
    }
}

// Spans of a window lying in held parts are read from the pixmap; spans
// reaching both are read there after the visible parts were copied in.
Pixmap* SpansSource(Window* pWin, const Point* ppt, const int* pwidth, int nspans) {
    miBSWindowRec* bs = WinPriv(pWin);
    if (!bs || nspans <= 0) return nullptr;
    // Builds the bounding box of all spans in screen coordinates with exclusive right and bottom
    // edges; the test against SavedRegion is made on this box, not span by span.
    int x1 = ppt[0].x, x2 = ppt[0].x + pwidth[0], y1 = ppt[0].y, y2 = ppt[0].y + 1;
    for (int i = 1; i < nspans; i++) {
        x1 = std::min(x1, static_cast<int>(ppt[i].x));
        x2 = std::max(x2, ppt[i].x + pwidth[i]);
        y1 = std::min(y1, static_cast<int>(ppt[i].y));
        y2 = std::max(y2, ppt[i].y + 1);
    }
    const int wx = pWin->drawable.x, wy = pWin->drawable.y;
    Box box{static_cast<INT16>(x1 - wx), static_cast<INT16>(y1 - wy), static_cast<INT16>(x2 - wx),
            static_cast<INT16>(y2 - wy)};
    const int where = miRectIn(&bs->SavedRegion, &box);
    if (where == RectOutside) return nullptr;
    // A virtual record has no pixels to read from, so they are made first.
    if (!bs->pBackingPixmap) miCreateBSPixmap(pWin, nullptr);
    if (!bs->pBackingPixmap) return nullptr;
    if (where == RectPartlyInside) {
        Pixmap* pPix = bs->pBackingPixmap;
        GC* pGC = GetScratchGC(pPix->drawable.depth, pWin->drawable.pScreen);
        if (!pGC) return nullptr;
        ValidateGC(&pPix->drawable, pGC);
        // While the status is NoPixmap, miBSExposeCopy returns at once for this window, so the
        // copy from the window can't pull held parts out of the pixmap that is being written.
        bs->status = BSStatus::NoPixmap;
        pGC->ops->CopyArea(&pWin->drawable, &pPix->drawable, pGC, box.x1, box.y1, box.x2 - box.x1,
                           box.y2 - box.y1, box.x1 - bs->x, box.y1 - bs->y);
        bs->status = BSStatus::Contents;
        FreeScratchGC(pGC);
    }
    return bs->pBackingPixmap;
}

void miBSGetSpans(Drawable* pDrawable, int wMax, Point* ppt, int* pwidth, int nspans,
                  char* pdstStart) {
    Screen* pScreen = pDrawable->pScreen;
    Unwrap<&Screen::GetSpans, &miBSScreenRec::GetSpans, miBSGetSpans> u(pScreen);
    Pixmap* pPix = nullptr;
    if (pDrawable->type != DrawablePixmap)
        pPix = SpansSource(reinterpret_cast<Window*>(pDrawable), ppt, pwidth, nspans);
    XPtr<Point> moved;
    if (pPix && nspans >= 0) moved = XPtrArray<Point>(static_cast<unsigned long>(nspans));
    // Covers both a null source and a failed allocation of the shifted points; either way the
    // spans are read from the original drawable.
    if (!moved) {
        pScreen->GetSpans(pDrawable, wMax, ppt, pwidth, nspans, pdstStart);
        return;
    }
    miBSWindowRec* bs = WinPriv(reinterpret_cast<Window*>(pDrawable));
    // Takes span points from screen to pixmap coordinates. For a window at x 100 with bs->x = 20
    // and the pixmap's own x at 0, dx is -120 and a span at 130 is read from column 10.
    const int dx = pPix->drawable.x - pDrawable->x - bs->x;
    const int dy = pPix->drawable.y - pDrawable->y - bs->y;
    for (int i = 0; i < nspans; i++)
        moved[i] = Point{static_cast<INT16>(ppt[i].x + dx), static_cast<INT16>(ppt[i].y + dy)};
    pScreen->GetSpans(&pPix->drawable, wMax, moved.get(), pwidth, nspans, pdstStart);
}

Bool miBSChangeWindowAttributes(Window* pWin, Mask mask) {
    Screen* pScreen = pWin->drawable.pScreen;
    Bool ret;
    {
        Unwrap<&Screen::ChangeWindowAttributes, &miBSScreenRec::ChangeWindowAttributes,
               miBSChangeWindowAttributes>
            u(pScreen);
        ret = pScreen->ChangeWindowAttributes(pWin, mask);
    }
    // Acts only after the saved procedure succeeded, since the new backingStore value is read from
    // the window. A save-under window keeps its record even when backing store itself is off.
    if (ret && (mask & CWBackingStore)) {
        if (pWin->backingStore != NotUseful || pWin->DIXsaveUnder)
            miBSAllocate(pWin);
        else
            miBSFree(pWin);
    }
    return ret;
}

Bool miBSCreateGC(GC* pGC) {
    Screen* pScreen = pGC->pScreen;
    Bool ret;
    {
        Unwrap<&Screen::CreateGC, &miBSScreenRec::CreateGC, miBSCreateGC> u(pScreen);
        ret = pScreen->CreateGC(pGC);
    }
    // The GC is wrapped only once the lower layer has set it up successfully.
    if (ret) miBSWrapGC(pGC);
    return ret;
}

Bool miBSDestroyWindow(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    Bool ret;
    {
        Unwrap<&Screen::DestroyWindow, &miBSScreenRec::DestroyWindow, miBSDestroyWindow> u(pScreen);
        ret = pScreen->DestroyWindow(pWin);
    }
    // miBSFree still reads the window's drawable and screen, so the window's memory must remain
    // valid after the saved DestroyWindow returns.
    miBSFree(pWin);
    return ret;
}

// Called while the pixels are still on the screen. pObscured comes in screen coordinates and is
// handed back unchanged; (dx, dy) is how far the window has moved from where those pixels lie.
void miBSSaveDoomedAreas(Window* pWin, Region* pObscured, int dx, int dy) {
    miBSWindowRec* bs = WinPriv(pWin);
    if (!bs) return;
    // An unrealized window keeps its contents only under Always. For any other setting the record
    // is emptied, and miBSRestoreAreas starts afresh when the window is shown again.
    if (!pWin->realized) {
        bs->viewable = pWin->viewable;
        if (pWin->backingStore != Always) {
            miRegionEmpty(&bs->SavedRegion);
            miDestroyBSPixmap(pWin);
            return;
        }
        // Gives a window that ran out of memory earlier another chance to get a pixmap.
        if (bs->status == BSStatus::AllocFailed) bs->status = BSStatus::NoPixmap;
    }
    if ((bs->status == BSStatus::Virtual && bs->backgroundState == BackgroundNone) ||
        !miRegionNotEmpty(pObscured))
        return;
    const int wx = pWin->drawable.x, wy = pWin->drawable.y;
    miTranslateRegion(pObscured, -wx, -wy);
    // Copied by value before the union, because the union changes the region's extents.
    const Box oldExt = *miRegionExtents(&bs->SavedRegion);
    miUnion(&bs->SavedRegion, &bs->SavedRegion, pObscured);
    // In the Virtual state the background already describes the added area, so growing the region
    // is enough and no pixels are copied.
    if (bs->status != BSStatus::Virtual) {
        if (!bs->pBackingPixmap)
            miCreateBSPixmap(pWin, &oldExt);
        else
            miResizeBackingStore(pWin, 0, 0, true);
        if (bs->pBackingPixmap) {
            miTranslateRegion(pObscured, -bs->x, -bs->y);
            // The shifts turn pixmap positions into screen positions at the old place. With the
            // window at x 100, bs->x = 20 and dx = 5, pixmap column 0 is taken from screen column
            // 115.
            ScreenPriv(pWin->drawable.pScreen)
                ->funcs->SaveAreas(bs->pBackingPixmap, pObscured, wx + bs->x - dx, wy + bs->y - dy,
                                   pWin);
            miTranslateRegion(pObscured, bs->x, bs->y);
        }
    }
    miTranslateRegion(pObscured, wx, wy);
}

// Puts held pixels back on the screen and returns the area that still needs exposures. The result
// is either the region passed in or a new one, so the caller must compare the pointers to know
// whether there is a second region to destroy.
Region* miBSRestoreAreas(Window* pWin, Region* prgnExposed) {
    miBSWindowRec* bs = WinPriv(pWin);
    if (!bs) return prgnExposed;
    const int wx = pWin->drawable.x, wy = pWin->drawable.y;
    Region* result = prgnExposed;
    if (bs->status == BSStatus::Contents) {
        miTranslateRegion(&bs->SavedRegion, wx, wy);
        Region* restored = miRegionCreate(nullptr, 1);
        if (restored) {
            miIntersect(restored, prgnExposed, &bs->SavedRegion);
            miSubtract(&bs->SavedRegion, &bs->SavedRegion, restored);
            // What is restored from the pixmap needs no exposure, so it leaves the exposed region
            // as well as the saved one.
            miSubtract(prgnExposed, prgnExposed, restored);
            miTranslateRegion(&bs->SavedRegion, -wx, -wy);
            if (miRegionNotEmpty(restored))
                ScreenPriv(pWin->drawable.pScreen)
                    ->funcs->RestoreAreas(bs->pBackingPixmap, restored, wx + bs->x, wy + bs->y,
                                          pWin);
            miRegionDestroy(restored);
        } else {
            miTranslateRegion(&bs->SavedRegion, -wx, -wy);
        }
        // What is still saved keeps its contents in a pixmap fitted to it.
        if (miRegionNotEmpty(&bs->SavedRegion))
            miResizeBackingStore(pWin, 0, 0, true);
        else
            miDestroyBSPixmap(pWin);
    } else if (bs->status == BSStatus::Virtual || bs->status == BSStatus::VirtualDrawnOn) {
        Region* r = miRegionCreate(nullptr, 1);
        if (r) {
            miTranslateRegion(&bs->SavedRegion, wx, wy);
            if (SameBackground(bs, pWin)) {
                // The held background equals the one the window has now, so parts that were saved
                // as background need no redraw by the client.
                miSubtract(r, prgnExposed, &bs->SavedRegion);
            } else {
                miTileVirtualBS(pWin);
                // The background changed while parts were hidden. All that was held counts as out
                // of date, so it is exposed along with the newly visible area.
                miUnion(r, prgnExposed, &bs->SavedRegion);
            }
            miSubtract(&bs->SavedRegion, &bs->SavedRegion, prgnExposed);
            miTranslateRegion(&bs->SavedRegion, -wx, -wy);
            result = r;
        }
    } else if (pWin->viewable && !bs->viewable && pWin->backingStore != Always) {
        ObscuredArea(pWin, &bs->SavedRegion);
        bs->status = BSStatus::NoPixmap;
        miTileVirtualBS(pWin);
        // The window has just become viewable with nothing held for it, so the whole of it is
        // exposed, hidden parts included.
        Box box = WindowBox(pWin);
        if (Region* r = miRegionCreate(&box, 1)) result = r;
    }
    // Remembered so that the next call can tell a window that has just been mapped from one that
    // was viewable all along.
    bs->viewable = pWin->viewable;
    return result;
}

// Serves the part of a copy whose source is hidden. What the record covers is taken out of
// prgnExposed, and the caller is left with the rest; the region is in the source window's
// coordinates.
void miBSExposeCopy(Window* pSrc, Drawable* pDst, GC* pGC, Region* prgnExposed, int srcx, int srcy,
                    int dstx, int dsty, unsigned long plane) {
    miBSWindowRec* bs = WinPriv(pSrc);
    if (!bs || !miRegionNotEmpty(prgnExposed) || bs->status == BSStatus::NoPixmap ||
        bs->status == BSStatus::AllocFailed)
        return;
    Region saved;
    miRegionInit(&saved, nullptr, 1);
    miIntersect(&saved, prgnExposed, &bs->SavedRegion);
    miSubtract(prgnExposed, prgnExposed, &saved);
    // Distance from source to destination. Copying from x 30 to x 50 gives 20, so a saved box at
    // 35 is drawn at 55.
    const int dx = dstx - srcx, dy = dsty - srcy;
    const int n = RegionNumRects(&saved);
    const Box* b = RegionRects(&saved);
    if (bs->status == BSStatus::Contents) {
        for (int i = 0; i < n; i++) {
            const int w = b[i].x2 - b[i].x1, h = b[i].y2 - b[i].y1;
            // A nonzero plane asks for a single-plane copy; zero means a plain area copy.
            if (plane)
                pGC->ops->CopyPlane(&bs->pBackingPixmap->drawable, pDst, pGC, b[i].x1 - bs->x,
                                    b[i].y1 - bs->y, w, h, b[i].x1 + dx, b[i].y1 + dy, plane);
            else
                pGC->ops->CopyArea(&bs->pBackingPixmap->drawable, pDst, pGC, b[i].x1 - bs->x,
                                   b[i].y1 - bs->y, w, h, b[i].x1 + dx, b[i].y1 + dy);
        }
    } else if (bs->backgroundState == BackgroundPixel || bs->backgroundState == BackgroundPixmap) {
        if (GC* pScratch = GetScratchGC(pDst->depth, pDst->pScreen)) {
            CopyGC(pGC, pScratch, GCFunction | GCPlaneMask);
            miBSFillVirtualBits(pDst, pScratch, &saved, dx, dy, bs->backgroundState, bs->background,
                                ~0ul);
            FreeScratchGC(pScratch);
        }
    }
    miRegionUninit(&saved);
}

// Adjusts the saved region after a window moved or changed size. (dx, dy) is the shift of the
// contents within the window, (oldx, oldy) its former screen position. Returns the saved area
// needing exposures, in screen coordinates and owned by the caller, or null.
Region* miBSTranslateBackingStore(Window* pWin, int dx, int dy, Region* oldClip, int oldx,
                                  int oldy) {
    miBSWindowRec* bs = WinPriv(pWin);
    if (!bs || bs->status == BSStatus::NoPixmap || bs->status == BSStatus::AllocFailed)
        return nullptr;
    const int wx = pWin->drawable.x, wy = pWin->drawable.y;
    Region obscured;
    miRegionInit(&obscured, nullptr, 1);
    ObscuredArea(pWin, &obscured);
    Region* result = nullptr;
    if (oldClip) {
        // A recorded background is filled with its tile at the window's corner and has no place
        // for an offset. Before the contents shift it is therefore painted into a pixmap, which
        // can move.
        if ((dx || dy) && bs->status != BSStatus::Contents) miCreateBSPixmap(pWin, nullptr);
        Region doomed, fresh;
        miRegionInit(&doomed, nullptr, 1);
        miRegionInit(&fresh, nullptr, 1);
        // Takes the old clip from the screen at the old position to window coordinates at the
        // contents' new place. What was visible there and is hidden now is doomed; the clip is
        // then shifted back for the caller.
        miTranslateRegion(oldClip, dx - oldx, dy - oldy);
        miIntersect(&doomed, oldClip, &obscured);
        miTranslateRegion(oldClip, oldx - dx, oldy - dy);
        miTranslateRegion(&bs->SavedRegion, dx, dy);
        Region moved;
        miRegionInit(&moved, nullptr, 1);
        // The union below loses track of what was held before, so a copy is kept to find the area
        // that has no contents yet.
        miRegionCopy(&moved, &bs->SavedRegion);
        miUnion(&bs->SavedRegion, &obscured, &bs->SavedRegion);
        // Must come after the union, since the new pixmap is sized from SavedRegion, and before
        // the doomed area is saved into it.
        miResizeBackingStore(pWin, dx, dy, true);
        miSubtract(&fresh, &bs->SavedRegion, &moved);
        miRegionUninit(&moved);
        if (miRegionNotEmpty(&doomed)) {
            // Doomed pixels are still on the screen and get copied from there, so they need
            // neither background nor exposure.
            miSubtract(&fresh, &fresh, &doomed);
            miTranslateRegion(&doomed, wx, wy);
            // The offset leads back from the new screen position to the old pixels. A window moved
            // from x 100 to 130 with dx = 0 passes 30, so the source lies 30 to the left.
            pWin->drawable.pScreen->SaveDoomedAreas(pWin, &doomed, wx - oldx + dx, wy - oldy + dy);
        }
        if (miRegionNotEmpty(&fresh)) {
            miBSClearBackingRegion(pWin, &fresh);
            miTranslateRegion(&fresh, wx, wy);
            result = miRegionCreate(nullptr, 1);
            if (result) miRegionCopy(result, &fresh);
        }
        miRegionUninit(&doomed);
        miRegionUninit(&fresh);
    } else {
        // Without an old clip none of the contents are kept, so the whole hidden area becomes the
        // saved region and is reported for exposure.
        miRegionCopy(&bs->SavedRegion, &obscured);
        miResizeBackingStore(pWin, 0, 0, false);
        miBSClearBackingRegion(pWin, &bs->SavedRegion);
        miTranslateRegion(&obscured, wx, wy);
        result = miRegionCreate(nullptr, 1);
        if (result) miRegionCopy(result, &obscured);
    }
    miRegionUninit(&obscured);
    return result;
}

// Clears the hidden part of a window area to its background. If exposures are wanted and the area
// touches held parts, those parts are returned in screen coordinates and the caller owns the
// region; otherwise the result is null.
Region* miBSClearBackingStore(Window* pWin, int x, int y, int w, int h, Bool generateExposures) {
    miBSWindowRec* bs = WinPriv(pWin);
    if (!bs || bs->status == BSStatus::NoPixmap || bs->status == BSStatus::AllocFailed)
        return nullptr;
    // A zero size means up to the window's edge. With width 200 and x 50, w becomes 150; an x at
    // or past the edge leaves nothing to clear.
    if (w == 0) w = pWin->drawable.width - x;
    if (h == 0) h = pWin->drawable.height - y;
    if (w <= 0 || h <= 0) return nullptr;
    Box box{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(x + w),
            static_cast<INT16>(y + h)};
    Region* cleared = miRegionCreate(&box, 1);
    if (!cleared) return nullptr;
    miIntersect(cleared, cleared, &bs->SavedRegion);
    if (!miRegionNotEmpty(cleared)) {
        miRegionDestroy(cleared);
        return nullptr;
    }
    if (x == 0 && y == 0 && w == pWin->drawable.width && h == pWin->drawable.height) {
        if (!pWin->parent) miDestroyBSPixmap(pWin);
        // Clearing the whole window leaves just the background, so recording it again is enough
        // when no pixmap is in use.
        if (bs->status != BSStatus::Contents) miTileVirtualBS(pWin);
    }
    int tsx, tsy;
    Window* src = BackgroundSource(pWin, &tsx, &tsy);
    // True when a virtual record already says what the clear would paint. Then no pixmap has to be
    // made for it.
    const bool recorded = bs->status != BSStatus::Contents &&
                          bs->backgroundState == src->backgroundState &&
                          (src->backgroundState == BackgroundNone ||
                           src->backgroundState == ParentRelative || SameBackground(bs, src));
    if (src->backgroundState != BackgroundNone && !recorded) {
        // A partial clear to another background can't be expressed by a single recorded one, so
        // the old contents become pixels first and the cleared boxes are painted over them.
        if (!bs->pBackingPixmap) miCreateBSPixmap(pWin, nullptr);
        PaintBackingBoxes(pWin, cleared, src->backgroundState, src->background, tsx, tsy);
    }
    if (generateExposures) {
        miTranslateRegion(cleared, pWin->drawable.x, pWin->drawable.y);
        return cleared;
    }
    miRegionDestroy(cleared);
    return nullptr;
}

} // namespace

void miBSMakePixmap(Window* pWin) {
    miCreateBSPixmap(pWin, nullptr);
}

// Empties the record without freeing it, so the window can start holding contents again later.
void miBSDropHeld(Window* pWin) {
    if (!pWin->backStorage) return;
    miRegionEmpty(&WinPriv(pWin)->SavedRegion);
    miDestroyBSPixmap(pWin);
}

// Fills a region with a recorded background. (x, y) is where the window's corner lies in the
// drawable; it shifts the boxes and also serves as the tile origin, so the pattern lines up as it
// did in the window.
void miBSFillVirtualBits(Drawable* pDrawable, GC* pGC, Region* pRgn, int x, int y, unsigned state,
                         PixUnion bg, unsigned long planeMask) {
    if (state == BackgroundNone || state == ParentRelative) return;
    // Five is the most that can be needed: plane mask, fill style, tile and the two origins. The
    // entries are added in ascending order of their mask bits, as DoChangeGC expects.
    ChangeGCVal v[5];
    Mask mask = GCPlaneMask;
    int i = 0;
    v[i++].val = static_cast<CARD32>(planeMask);
    if (state == BackgroundPixel) {
        if (pGC->fgPixel != bg.pixel) {
            mask |= GCForeground;
            v[i++].val = bg.pixel;
        }
        if (pGC->fillStyle != FillSolid) {
            mask |= GCFillStyle;
            v[i++].val = FillSolid;
        }
    } else {
        if (pGC->fillStyle != FillTiled) {
            mask |= GCFillStyle;
            v[i++].val = FillTiled;
        }
        if (pGC->tileIsPixel || pGC->tile.pixmap != bg.pixmap) {
            mask |= GCTile;
            v[i++].ptr = bg.pixmap;
        }
        if (pGC->patOrg.x != x) {
            mask |= GCTileStipXOrigin;
            v[i++].val = static_cast<CARD32>(x);
        }
        if (pGC->patOrg.y != y) {
            mask |= GCTileStipYOrigin;
            v[i++].val = static_cast<CARD32>(y);
        }
    }
    DoChangeGC(pGC, mask, v, 1);
    Window* pWin =
        pDrawable->type != DrawablePixmap ? reinterpret_cast<Window*>(pDrawable) : nullptr;
    Screen* pScreen = pDrawable->pScreen;
    // A window with backing store gets the guarantee before validation and gives it up after the
    // drawing; the pair must stay balanced even if no boxes are drawn.
    if (pWin && pWin->backStorage) pScreen->DrawGuarantee(pWin, pGC, 1);
    // The change above can make the GC's serial number differ from the drawable's, so this test
    // has to follow it.
    if (pDrawable->serialNumber != pGC->serialNumber) ValidateGC(pDrawable, pGC);
    const int n = RegionNumRects(pRgn);
    XPtr<Rectangle> rects = n ? XPtrArray<Rectangle>(static_cast<unsigned long>(n)) : nullptr;
    if (rects) {
        const Box* b = RegionRects(pRgn);
        for (int k = 0; k < n; k++)
            rects[k] = Rectangle{static_cast<INT16>(b[k].x1 + x), static_cast<INT16>(b[k].y1 + y),
                                 static_cast<CARD16>(b[k].x2 - b[k].x1),
                                 static_cast<CARD16>(b[k].y2 - b[k].y1)};
        pGC->ops->PolyFillRect(pDrawable, pGC, n, rects.get());
    }
    if (pWin && pWin->backStorage) pScreen->DrawGuarantee(pWin, pGC, 0);
}

void miInitializeBackingStore(Screen* pScreen, BSFuncRec* funcs) {
    if (miBSGeneration != serverGeneration) {
        miBSScreenIndex = AllocateScreenPrivateIndex();
        // The generation is stored only after both indices succeeded, so a failure here is tried
        // again on the next call. The screen keeps its own procedures in that case.
        if (miBSScreenIndex < 0) return;
        miBSGCIndex = AllocateGCPrivateIndex();
        if (miBSGCIndex < 0) return;
        miBSGeneration = serverGeneration;
    }
    if (!AllocateGCPrivate(pScreen, miBSGCIndex, 0)) return;
    auto* priv = static_cast<miBSScreenRec*>(Xcalloc(sizeof(miBSScreenRec)));
    if (!priv) return;
    // The old procedures must be read before the slots are overwritten below, or the wrappers
    // would end up calling themselves.
    priv->CloseScreen = pScreen->CloseScreen;
    priv->GetImage = pScreen->GetImage;
    priv->GetSpans = pScreen->GetSpans;
    priv->ChangeWindowAttributes = pScreen->ChangeWindowAttributes;
    priv->CreateGC = pScreen->CreateGC;
    priv->DestroyWindow = pScreen->DestroyWindow;
    priv->funcs = funcs;
    pScreen->devPrivates[miBSScreenIndex].ptr = priv;

    pScreen->CloseScreen = miBSCloseScreen;
    pScreen->GetImage = miBSGetImage;
    pScreen->GetSpans = miBSGetSpans;
    pScreen->ChangeWindowAttributes = miBSChangeWindowAttributes;
    pScreen->CreateGC = miBSCreateGC;
    pScreen->DestroyWindow = miBSDestroyWindow;
    // These hooks are set outright, with no earlier value kept, unlike the six wrapped procedures
    // above.
    pScreen->SaveDoomedAreas = miBSSaveDoomedAreas;
    pScreen->RestoreAreas = miBSRestoreAreas;
    pScreen->ExposeCopy = miBSExposeCopy;
    pScreen->TranslateBackingStore = miBSTranslateBackingStore;
    pScreen->ClearBackingStore = miBSClearBackingStore;
    pScreen->DrawGuarantee = miBSDrawGuarantee;
}
