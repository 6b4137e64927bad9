// The window tree's walks, the optional record and the regions of a window.
#include "core/window/window.h"

#include "base/xalloc.h"
#include "core/input/events.h"
#include "core/resource/resource.h"

// Holds the state shared by the window code and derives a window's inherited values and regions. A
// window without an optional record reads through the nearest ancestor that has one;
// MakeWindowOptional adds a record and CheckWindowOptionalNeed drops it once it says nothing new.
// Regions are built downwards: a window's winSize is cut from its parent's, and borderSize then
// relies on that winSize, so parents come before children and SetWinSize before SetBorderSize.
CARD32 globalSerialNumber;
int deltaSaveUndersViewable;
unsigned long long windowLayoutSerial;
Cursor* rootCursor;
int screenIsSaved = SCREEN_SAVER_OFF;
ScreenSaverStuff savedScreenInfo[MAXSCREENS];

int TraverseTree(Window* pWin, VisitWindowProcPtr func, pointer data) {
    return PreOrder(pWin, [&](Window* w) { return func(w, data); });
}

int WalkTree(Screen* pScreen, VisitWindowProcPtr func, pointer data) {
    return TraverseTree(WindowTable[pScreen->myNum], func, data);
}

// Starts at the parent, so w's own record is not considered. There is no null test: w needs a
// parent, and some ancestor must have a record. CheckWindowOptionalNeed leaves a parentless
// window's record in place, which gives the climb its end.
Window* FindWindowWithOptional(Window* w) {
    do
        w = w->parent;
    while (!w->optional);
    return w;
}

Mask wDontPropagateMask(const Window* w) {
    return w->optional ? w->optional->dontPropagateMask : DontPropagateMasks[w->dontPropagate];
}

Bool MakeWindowOptional(Window* pWin) {
    if (pWin->optional) return TRUE;
    auto* optional = XallocArray<WindowOptional>(1);
    if (!optional) return FALSE;
    WindowOptional* parentOptional = FindWindowWithOptional(pWin)->optional;
    *optional = WindowOptional{};
    optional->dontPropagateMask = DontPropagateMasks[pWin->dontPropagate];
    // All planes and pixel 0 are what wBackingBitPlanes and wBackingPixel answer without a record,
    // so adding one changes nothing visible.
    optional->backingBitPlanes = ~0u;
    optional->backingPixel = 0;
    optional->visual = parentOptional->visual;
    optional->colormap = parentOptional->colormap;
    // An inherited cursor gets its own reference, which DisposeWindowOptional gives back. A window
    // marked cursorIsNone keeps a null cursor here.
    if (!pWin->cursorIsNone) {
        optional->cursor = parentOptional->cursor;
        UseCursor(optional->cursor);
    }
    pWin->optional = optional;
    return TRUE;
}

// Drops the record when each value in it equals what would be read without it; one difference is
// enough to keep it.
void CheckWindowOptionalNeed(Window* w) {
    WindowOptional* optional = w->optional;
    if (!optional || !w->parent) return;
    if (optional->dontPropagateMask != DontPropagateMasks[w->dontPropagate]) return;
    if (optional->otherEventMasks || optional->otherClients || optional->passiveGrabs ||
        optional->userProps || optional->backingBitPlanes != ~0u || optional->backingPixel ||
        optional->boundingShape || optional->clipShape || optional->inputMasks)
        return;
    WindowOptional* parentOptional = FindWindowWithOptional(w)->optional;
    if (optional->visual != parentOptional->visual) return;
    // A null cursor is no obstacle, because disposal records it in cursorIsNone. A set cursor must
    // match the inherited one, and the parent must not be marked as having none.
    if (optional->cursor && (optional->cursor != parentOptional->cursor || w->parent->cursorIsNone))
        return;
    if (optional->colormap != parentOptional->colormap) return;
    DisposeWindowOptional(w);
}

void DisposeWindowOptional(Window* pWin) {
    if (!pWin->optional) return;
    if (pWin->optional->cursor) {
        FreeCursor(pWin->optional->cursor, 0);
        pWin->cursorIsNone = FALSE;
    } else {
        pWin->cursorIsNone = TRUE;
    }
    Xfree(pWin->optional);
    pWin->optional = nullptr;
}

static bool SaverCovers(const Window* pWin) {
    return !pWin->parent && screenIsSaved == SCREEN_SAVER_ON &&
           savedScreenInfo[pWin->drawable.pScreen->myNum].pWindow;
}

// The saver window, when it covers a root, stays the top child; null means there is no such child
// to stay below.
Window* RealChildHead(Window* pWin) {
    return SaverCovers(pWin) ? pWin->firstChild : nullptr;
}

void ClippedRegionFromBox(Window* pWin, Region* Rgn, int x, int y, int w, int h) {
    const Box& ext = pWin->winSize.extents;
    int x1 = ext.x1, y1 = ext.y1, x2 = ext.x2, y2 = ext.y2;
    if (x > x1) x1 = x;
    if (y > y1) y1 = y;
    // The sum is taken in int and cut to the parent's extents before narrowing: 30000 + 10000
    // gives 40000, which would not fit INT16.
    if (x + w < x2) x2 = x + w;
    if (y + h < y2) y2 = y + h;
    // A box outside the parent becomes empty instead of inverted: extents 0 to 100 with x 150 and
    // w 20 give x1 150 and x2 100, so x2 becomes 150.
    if (x1 > x2) x2 = x1;
    if (y1 > y2) y2 = y1;
    Box box = {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
               static_cast<INT16>(y2)};
    miRegionReset(Rgn, &box);
    // The extents are just a bounding box; a shaped parent needs the cut against its real region.
    miIntersect(Rgn, Rgn, &pWin->winSize);
}

// Shapes are kept relative to the window's inside corner, so the region is moved there, cut, and
// moved back.
static void ClipToShapes(Window* pWin, Region* r, bool clipShapeToo) {
    int dx = pWin->drawable.x, dy = pWin->drawable.y;
    miTranslateRegion(r, -dx, -dy);
    if (Region* b = wBoundingShape(pWin)) miIntersect(r, r, b);
    if (clipShapeToo)
        if (Region* c = wClipShape(pWin)) miIntersect(r, r, c);
    miTranslateRegion(r, dx, dy);
}

void SetWinSize(Window* pWin) {
    if (!pWin->parent) {
        Box box = {pWin->drawable.x, pWin->drawable.y,
                   static_cast<INT16>(pWin->drawable.x + pWin->drawable.width),
                   static_cast<INT16>(pWin->drawable.y + pWin->drawable.height)};
        miRegionReset(&pWin->winSize, &box);
        return;
    }
    ClippedRegionFromBox(pWin->parent, &pWin->winSize, pWin->drawable.x, pWin->drawable.y,
                         pWin->drawable.width, pWin->drawable.height);
    if (wBoundingShape(pWin) || wClipShape(pWin)) ClipToShapes(pWin, &pWin->winSize, true);
}

void SetBorderSize(Window* pWin) {
    windowLayoutSerial++;
    // A clip shape counts as a border even at width 0, since it can uncover part of the inside.
    if (HasBorder(pWin) && pWin->parent) {
        int bw = pWin->borderWidth;
        // The border surrounds the inside on both sides: width 100 with border 2 gives 104,
        // starting 2 to the left.
        ClippedRegionFromBox(pWin->parent, &pWin->borderSize, pWin->drawable.x - bw,
                             pWin->drawable.y - bw, pWin->drawable.width + 2 * bw,
                             pWin->drawable.height + 2 * bw);
        if (wBoundingShape(pWin)) {
            // The clip shape limits the inside alone, so it is left out for the border.
            ClipToShapes(pWin, &pWin->borderSize, false);
            miUnion(&pWin->borderSize, &pWin->borderSize, &pWin->winSize);
        }
    } else {
        miRegionCopy(&pWin->borderSize, &pWin->winSize);
    }
}

// Unlike SetWinSize, leaves the parent's region out. The caller owns the region returned.
Region* CreateUnclippedWinSize(Window* pWin) {
    Box box = {pWin->drawable.x, pWin->drawable.y,
               static_cast<INT16>(pWin->drawable.x + pWin->drawable.width),
               static_cast<INT16>(pWin->drawable.y + pWin->drawable.height)};
    Region* pReg = miRegionCreate(&box, 1);
    if (wBoundingShape(pWin) || wClipShape(pWin)) ClipToShapes(pWin, pReg, true);
    return pReg;
}

Region* NotClippedByChildren(Window* pWin) {
    Region* pReg = miRegionCreate(nullptr, 1);
    // Under an active saver a root yields an empty region.
    if (!SaverCovers(pWin)) miIntersect(pReg, &pWin->borderClip, &pWin->winSize);
    return pReg;
}

Bool VisibleBoundingBoxFromPoint(Window* pWin, int x, int y, Box* box) {
    if (!pWin->realized) return FALSE;
    // The clipList leaves out what children cover, whereas PointInWindowIsVisible tests
    // borderClip, which still includes it.
    return miPointInRegion(&pWin->clipList, x, y, box);
}

Bool PointInWindowIsVisible(Window* pWin, int x, int y) {
    Box box;
    if (!pWin->realized) return FALSE;
    return miPointInRegion(&pWin->borderClip, x, y, &box);
}

void SendVisibilityNotify(Window* pWin) {
    xEvent event{};
    event.u.u.type = VisibilityNotify;
    event.u.visibility.window = pWin->drawable.id;
    event.u.visibility.state = static_cast<CARD8>(pWin->visibility);
    DeliverEvents(pWin, &event, 1, nullptr);
}
