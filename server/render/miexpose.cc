// Exposures and window painting: Expose events for what became visible,
// the graphics exposures of copies, and the background and border painter.
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/gc/gc.h"
#include "core/input/events.h"
#include "core/resource/resource.h"
#include "core/window/window.h"
#include "render/migc.h"
#include "render/miwindow.h"

namespace {

// Regions of more rectangles are reported as their extents where the
// protocol allows it.
constexpr int RECTLIMIT = 25;

// One painting GC per screen, made by miPaintWindow at its first need and shared by windows whose
// depth and pixel size match the root's. Each is registered as a resource, so tossGC ends its
// life; numGCs counts those alive.
GC* screenContext[MAXSCREENS];
int numGCs;
RESTYPE ResType;

int tossGC(pointer value, XID) {
    auto* pGC = static_cast<GC*>(value);
    // The slot is emptied so that the next paint on this screen makes a new GC instead of using
    // the freed one.
    screenContext[pGC->pScreen->myNum] = nullptr;
    FreeGC(pGC, 0);
    // When the last GC goes the type is forgotten too, and the next paint creates a fresh one.
    if (--numGCs == 0) ResType = 0;
    return 0;
}

bool DrawableIsWindow(const Drawable* d) {
    return d->type != DrawablePixmap;
}

// The parts of a copy's unsupplied destination (window coordinates) that lie
// outside the destination clip but are held in the window's backing store:
// they get the background there, as the visible parts do on the screen, and
// are reported with them. None when nothing is held there.
Region* ClearHeldExposures(Window* pWin, Region* exposed, Region* dstClip) {
    Screen* pScreen = pWin->drawable.pScreen;
    if (!pScreen->ClearBackingStore) return nullptr;
    Region outside;
    miRegionInit(&outside, nullptr, 1);
    miSubtract(&outside, exposed, dstClip);
    Region* held = nullptr;
    const int n = RegionNumRects(&outside);
    const Box* b = RegionRects(&outside);
    for (int i = 0; i < n; i++) {
        // The box goes in relative to the window, while the regions that come back are in screen
        // coordinates, hence the translation at the end. This function owns them: the first
        // collects the others, which are destroyed once merged.
        Region* r = pScreen->ClearBackingStore(pWin, b[i].x1, b[i].y1, b[i].x2 - b[i].x1,
                                               b[i].y2 - b[i].y1, TRUE);
        if (!r) continue;
        if (!held) {
            held = r;
        } else {
            miUnion(held, held, r);
            miRegionDestroy(r);
        }
    }
    miRegionUninit(&outside);
    if (held) miTranslateRegion(held, -pWin->drawable.x, -pWin->drawable.y);
    return held;
}

} // namespace

// Paints the background of newly visible parts and reports them. The regions are in screen
// coordinates; prgn is widened or clipped on the way and is empty on return. other_exposed, when
// given, is merged into and stays the caller's to destroy, while a separate region obtained from
// RestoreAreas or created here is destroyed here.
void miWindowExposures(Window* pWin, Region* prgn, Region* other_exposed) {
    Screen* pScreen = pWin->drawable.pScreen;
    Region* exposures = prgn;
    if (pWin->backStorage && prgn) exposures = pScreen->RestoreAreas(pWin, prgn);
    bool regionNonEmpty = prgn && miRegionNotEmpty(prgn);
    bool exposuresNonEmpty = exposures && miRegionNotEmpty(exposures);
    if (regionNonEmpty || exposuresNonEmpty || other_exposed) {
        bool interested = SelectsEvent(pWin, ExposureMask);
        if (other_exposed) {
            if (exposures) {
                // The union is written into the caller's region, so the separate one from
                // RestoreAreas has no further use.
                miUnion(other_exposed, exposures, other_exposed);
                if (exposures != prgn) miRegionDestroy(exposures);
            }
            exposures = other_exposed;
        }
        // Thirty rectangles, for instance, are reported as one bounding box. The client will then
        // redraw the whole box, so the painted region and the backing store have to be widened to
        // match it.
        if (interested && exposures && RegionNumRects(exposures) > RECTLIMIT) {
            Box box = *miRegionExtents(exposures);
            if (exposures == prgn) {
                // The reported box needs a region of its own here, because prgn is about to be
                // clipped for painting.
                exposures = miRegionCreate(&box, 1);
                miRegionReset(prgn, &box);
            } else {
                miRegionReset(exposures, &box);
                if (prgn) miUnion(prgn, prgn, exposures);
            }
            // The box can reach over children and neighbouring windows; clipping keeps the
            // background paint out of them.
            if (prgn) miIntersect(prgn, prgn, &pWin->clipList);
            // The position is converted to window coordinates. No exposures are asked for, since
            // the box is reported below anyway.
            if (pWin->backStorage)
                pScreen->ClearBackingStore(pWin, box.x1 - pWin->drawable.x,
                                           box.y1 - pWin->drawable.y, box.x2 - box.x1,
                                           box.y2 - box.y1, FALSE);
        }
        // Painting comes before the events, so the background cannot cover what a client draws in
        // answer to them.
        if (prgn && miRegionNotEmpty(prgn))
            pScreen->PaintWindowBackground(pWin, prgn, PW_BACKGROUND);
        if (interested && exposures && miRegionNotEmpty(exposures))
            miSendExposures(pWin, exposures, pWin->drawable.x, pWin->drawable.y);
        if (exposures && exposures != prgn && exposures != other_exposed)
            miRegionDestroy(exposures);
        if (prgn) miRegionEmpty(prgn);
    } else if (exposures && exposures != prgn) {
        miRegionDestroy(exposures);
    }
}

// Sends one Expose event per rectangle, with (dx, dy) subtracted to make the coordinates relative
// to the window. If the event array cannot be allocated, nothing is sent.
void miSendExposures(Window* pWin, Region* pRgn, int dx, int dy) {
    int numRects = RegionNumRects(pRgn);
    if (!numRects) return;
    XPtr<xEvent> pEvent = XPtrCallocArray<xEvent>(static_cast<unsigned long>(numRects));
    if (!pEvent) return;
    const Box* pBox = RegionRects(pRgn);
    for (int i = 0; i < numRects; i++) {
        xEvent& e = pEvent[i];
        e.u.u.type = Expose;
        e.u.expose.window = pWin->drawable.id;
        e.u.expose.x = static_cast<CARD16>(pBox[i].x1 - dx);
        e.u.expose.y = static_cast<CARD16>(pBox[i].y1 - dy);
        e.u.expose.width = static_cast<CARD16>(pBox[i].x2 - pBox[i].x1);
        e.u.expose.height = static_cast<CARD16>(pBox[i].y2 - pBox[i].y1);
        // The count tells how many events still follow: three rectangles carry 2, 1 and 0, and a
        // client may wait for the 0 before redrawing.
        e.u.expose.count = static_cast<CARD16>(numRects - 1 - i);
    }
    DeliverEvents(pWin, pEvent.get(), numRects, nullptr);
}

// Finds the part of a copy whose source was not available: the source box less the source clip,
// moved to the destination and clipped there. A window destination gets its background painted
// over that part. The result is in destination coordinates and belongs to the caller; it is null
// when the source was complete or the GC wants no graphics exposures.
Region* miHandleExposures(Drawable* pSrcDrawable, Drawable* pDstDrawable, GC* pGC, int srcx,
                          int srcy, int width, int height, int dstx, int dsty,
                          unsigned long plane) {
    Screen* pScreen = pGC->pScreen;
    Window* pSrcWin =
        DrawableIsWindow(pSrcDrawable) ? reinterpret_cast<Window*>(pSrcDrawable) : nullptr;
    Window* pDstWin =
        DrawableIsWindow(pDstDrawable) ? reinterpret_cast<Window*>(pDstDrawable) : nullptr;
    // Nothing to do when no events are wanted, the destination has no background to paint and the
    // source has no backing store to copy from.
    if (!pGC->graphicsExposures && !pDstWin && (!pSrcWin || !pSrcWin->backStorage)) return nullptr;

    // Box coordinates have 16 bits. A source x of 32000 plus a width of 2000 becomes
    // RegionMaxCoord instead of wrapping to -31536.
    auto clamp16 = [](int v) {
        return static_cast<INT16>(v > RegionMaxCoord   ? RegionMaxCoord
                                  : v < RegionMinCoord ? RegionMinCoord
                                                       : v);
    };
    Box srcBox = {clamp16(srcx), clamp16(srcy), clamp16(srcx + width), clamp16(srcy + height)};
    Region rgnSrcRec;
    Region* prgnSrcClip;
    if (pSrcWin) {
        Box TsrcBox = {clamp16(srcx + pSrcDrawable->x), clamp16(srcy + pSrcDrawable->y),
                       clamp16(srcx + pSrcDrawable->x + width),
                       clamp16(srcy + pSrcDrawable->y + height)};
        if (pGC->subWindowMode == IncludeInferiors) {
            prgnSrcClip = NotClippedByChildren(pSrcWin);
        } else {
            // A copy is taken because the translation below would otherwise move the window's own
            // clipList.
            prgnSrcClip = miRegionCreate(nullptr, 1);
            miRegionCopy(prgnSrcClip, &pSrcWin->clipList);
        }
        // The whole source is visible, so nothing is missing and the destination clip need not be
        // worked out.
        if (miRectIn(prgnSrcClip, &TsrcBox) == RectInside) {
            miRegionDestroy(prgnSrcClip);
            return nullptr;
        }
        // From here on the clip is relative to the drawable, as srcBox is.
        miTranslateRegion(prgnSrcClip, -pSrcDrawable->x, -pSrcDrawable->y);
    } else {
        if (srcBox.x1 >= 0 && srcBox.y1 >= 0 && srcBox.x2 <= pSrcDrawable->width &&
            srcBox.y2 <= pSrcDrawable->height)
            return nullptr;
        Box box = {0, 0, clamp16(pSrcDrawable->width), clamp16(pSrcDrawable->height)};
        miRegionInit(&rgnSrcRec, &box, 1);
        prgnSrcClip = &rgnSrcRec;
    }

    Region rgnDstRec;
    Region* prgnDstClip;
    if (pSrcDrawable == pDstDrawable) {
        // A copy within one drawable shares a single clip region; the clean-up compares the
        // pointers so as not to release it twice.
        prgnDstClip = prgnSrcClip;
    } else if (pDstWin) {
        if (pGC->subWindowMode == IncludeInferiors) {
            prgnDstClip = NotClippedByChildren(pDstWin);
        } else {
            prgnDstClip = miRegionCreate(nullptr, 1);
            miRegionCopy(prgnDstClip, &pDstWin->clipList);
        }
        miTranslateRegion(prgnDstClip, -pDstDrawable->x, -pDstDrawable->y);
    } else {
        Box box = {0, 0, clamp16(pDstDrawable->width), clamp16(pDstDrawable->height)};
        miRegionInit(&rgnDstRec, &box, 1);
        prgnDstClip = &rgnDstRec;
    }

    Region rgnExposed;
    miRegionInit(&rgnExposed, &srcBox, 1);
    // What remains is the part of the source box that could not be read, still in source
    // coordinates. ExposeCopy needs it in that form, so it runs before the translation.
    miSubtract(&rgnExposed, &rgnExposed, prgnSrcClip);
    if (pSrcWin && pSrcWin->backStorage)
        pScreen->ExposeCopy(pSrcWin, pDstDrawable, pGC, &rgnExposed, srcx, srcy, dstx, dsty, plane);
    // With srcx 10 and dstx 50, for example, the missing part moves right by 40.
    miTranslateRegion(&rgnExposed, dstx - srcx, dsty - srcy);
    // This has to precede the clipping, which discards the very parts outside the destination clip
    // that backing store may hold.
    Region* held = pDstWin && pDstWin->backStorage
                       ? ClearHeldExposures(pDstWin, &rgnExposed, prgnDstClip)
                       : nullptr;
    miIntersect(&rgnExposed, &rgnExposed, prgnDstClip);

    // Simplifying to one box is considered only when the result will be reported and the
    // destination is a window.
    bool extents = pGC->graphicsExposures && RegionNumRects(&rgnExposed) > RECTLIMIT && pDstWin;
    if (extents && pSrcWin) {
        // A shape that does not hold the whole source box keeps the detail.
        Region* shape = wClipShape(pSrcWin) ? wClipShape(pSrcWin) : wBoundingShape(pSrcWin);
        if (shape) {
            Box box = {static_cast<INT16>(srcBox.x1), static_cast<INT16>(srcBox.y1),
                       static_cast<INT16>(srcBox.x2), static_cast<INT16>(srcBox.y2)};
            if (miRectIn(shape, &box) != RectInside) extents = false;
        }
    }
    Box expBox{};
    if (extents) {
        expBox = *miRegionExtents(&rgnExposed);
        miRegionReset(&rgnExposed, &expBox);
        if (pDstWin->backStorage)
            pScreen->ClearBackingStore(pDstWin, expBox.x1, expBox.y1, expBox.x2 - expBox.x1,
                                       expBox.y2 - expBox.y1, FALSE);
    }
    // The painter takes screen coordinates, so the region is moved there and back.
    if (pDstWin && pDstWin->backgroundState != BackgroundNone) {
        miTranslateRegion(&rgnExposed, pDstDrawable->x, pDstDrawable->y);
        // The bounding box may cover hidden parts. They are cut off for painting but still have to
        // be reported, so the box is set again afterwards instead of moving the clipped region
        // back.
        if (extents) miIntersect(&rgnExposed, &rgnExposed, &pDstWin->clipList);
        pScreen->PaintWindowBackground(pDstWin, &rgnExposed, PW_BACKGROUND);
        if (extents)
            miRegionReset(&rgnExposed, &expBox);
        else
            miTranslateRegion(&rgnExposed, -pDstDrawable->x, -pDstDrawable->y);
    }
    // Pixmap clips live on the stack and just give up their contents; window clips were allocated
    // and are destroyed whole.
    if (prgnDstClip == &rgnDstRec)
        miRegionUninit(prgnDstClip);
    else if (prgnDstClip != prgnSrcClip)
        miRegionDestroy(prgnDstClip);
    if (prgnSrcClip == &rgnSrcRec)
        miRegionUninit(prgnSrcClip);
    else
        miRegionDestroy(prgnSrcClip);

    Region* exposed = nullptr;
    // The parts found in backing store join the visible ones, so that the client redraws both.
    if (pGC->graphicsExposures && (exposed = miRegionCreate(nullptr, 1))) {
        miRegionCopy(exposed, &rgnExposed);
        if (held) miUnion(exposed, exposed, held);
    }
    if (held) miRegionDestroy(held);
    miRegionUninit(&rgnExposed);
    return exposed;
}

// Answers a copy request with GraphicsExpose events, or with a single NoExpose when the region is
// null or empty, so the client learns that nothing is missing. The rectangles are already relative
// to the drawable and are sent unchanged.
void miSendGraphicsExpose(Client* client, Region* pRgn, XID drawable, int major, int minor) {
    if (pRgn && miRegionNotEmpty(pRgn)) {
        int numRects = RegionNumRects(pRgn);
        XPtr<xEvent> pEvent = XPtrCallocArray<xEvent>(static_cast<unsigned long>(numRects));
        if (!pEvent) return;
        const Box* pBox = RegionRects(pRgn);
        for (int i = 0; i < numRects; i++) {
            xEvent& e = pEvent[i];
            e.u.u.type = GraphicsExpose;
            e.u.graphicsExposure.drawable = drawable;
            e.u.graphicsExposure.x = static_cast<CARD16>(pBox[i].x1);
            e.u.graphicsExposure.y = static_cast<CARD16>(pBox[i].y1);
            e.u.graphicsExposure.width = static_cast<CARD16>(pBox[i].x2 - pBox[i].x1);
            e.u.graphicsExposure.height = static_cast<CARD16>(pBox[i].y2 - pBox[i].y1);
            e.u.graphicsExposure.count = static_cast<CARD16>(numRects - 1 - i);
            e.u.graphicsExposure.majorEvent = static_cast<BYTE>(major);
            e.u.graphicsExposure.minorEvent = static_cast<CARD16>(minor);
        }
        TryClientEvents(client, pEvent.get(), numRects, 0, NoEventFilter, nullptr);
    } else {
        xEvent event{};
        event.u.u.type = NoExpose;
        event.u.noExposure.drawable = drawable;
        event.u.noExposure.majorEvent = static_cast<BYTE>(major);
        event.u.noExposure.minorEvent = static_cast<CARD16>(minor);
        TryClientEvents(client, &event, 1, 0, NoEventFilter, nullptr);
    }
}

// Fills prgn, in screen coordinates, with the window's background or border, as a solid colour or
// a tile. Windows with the root's depth and pixel size are painted through the root with the
// cached GC; others are painted directly with a scratch GC.
void miPaintWindow(Window* pWin, Region* prgn, int what) {
    Screen* pScreen = pWin->drawable.pScreen;
    CARD32 fg = 0;
    unsigned fillStyle;
    Pixmap* tile = nullptr;
    if (what == PW_BACKGROUND) {
        switch (pWin->backgroundState) {
        case BackgroundNone:
            return;
        case ParentRelative:
            // The parent paints with its own background and tile origin. The region needs no
            // translation because it is in screen coordinates.
            pWin->parent->drawable.pScreen->PaintWindowBackground(pWin->parent, prgn, what);
            return;
        case BackgroundPixel:
            fg = pWin->background.pixel;
            fillStyle = FillSolid;
            break;
        default:
            tile = pWin->background.pixmap;
            fillStyle = FillTiled;
            break;
        }
    } else if (pWin->borderIsPixel) {
        fg = pWin->border.pixel;
        fillStyle = FillSolid;
    } else {
        tile = pWin->border.pixmap;
        fillStyle = FillTiled;
    }
    int numRects = RegionNumRects(prgn);
    if (!numRects) return;
    XPtr<Rectangle> prect = XPtrArray<Rectangle>(static_cast<unsigned long>(numRects));
    if (!prect) return;

    Window* pBgWin = pWin;
    // A border tile lines up with the background's origin, which for ParentRelative windows is
    // that of the first ancestor with a background of its own.
    if (what == PW_BORDER)
        while (pBgWin->backgroundState == ParentRelative && pBgWin->parent)
            pBgWin = pBgWin->parent;
    int tileX = pBgWin->drawable.x, tileY = pBgWin->drawable.y;

    Window* pRoot = WindowTable[pScreen->myNum];
    Drawable* pDrawable;
    GC* pGC;
    bool scratch = false;
    Mask subMode = ClipByChildren;
    Region savedClip;
    INT16 savedX = 0, savedY = 0;
    if (pRoot && pWin->drawable.depth == pRoot->drawable.depth &&
        pWin->drawable.bitsPerPixel == pRoot->drawable.bitsPerPixel) {
        int n = pScreen->myNum;
        if (!screenContext[n]) {
            if (!ResType && !(ResType = CreateNewResourceType(tossGC))) {
                return;
            }
            int status;
            GC* created = CreateGC(&pRoot->drawable, 0, nullptr, &status);
            if (!created) {
                return;
            }
            screenContext[n] = created;
            numGCs++;
            if (!AddResource(FakeClientID(0), ResType, created)) {
                return;
            }
        }
        pGC = screenContext[n];
        // On the root, children must not clip the fill, since the painted window is itself one of
        // the root's descendants. The region alone limits what is touched.
        subMode = IncludeInferiors;
        pDrawable = &pRoot->drawable;
    } else {
        pGC = GetScratchGC(pWin->drawable.depth, pScreen);
        if (!pGC) return;
        scratch = true;
        pDrawable = &pWin->drawable;
        if (what == PW_BORDER) {
            // The border lies outside the window's clipList. For the fill the window therefore
            // pretends to sit at (0, 0) with the whole screen as its clip, which also lets screen
            // coordinates serve as window coordinates. The structure copy keeps hold of the old
            // region's data, so clipList is initialised afresh without releasing it.
            savedClip = pWin->clipList;
            savedX = pWin->drawable.x;
            savedY = pWin->drawable.y;
            Box whole = {0, 0, pScreen->width, pScreen->height};
            miRegionInit(&pWin->clipList, &whole, 1);
            pWin->drawable.x = pWin->drawable.y = 0;
            // A new serial number forces validation against the temporary clip; the one set after
            // the fill does the same for the restored clip.
            pWin->drawable.serialNumber = NextSerialNumber();
        } else {
            // The tile origin is relative to the drawable, which is the window itself here and not
            // the root.
            tileX = tileY = 0;
        }
    }
    if (pWin->backStorage) pScreen->DrawGuarantee(pWin, pGC, 1);

    // Only settings that differ are passed on. They are taken in ascending order of their mask
    // bits, so the tests below must keep their order; the array has room for all eight.
    ChangeGCVal vals[8];
    Mask mask = 0;
    int i = 0;
    if (pGC->alu != GXcopy) {
        mask |= GCFunction;
        vals[i++].val = GXcopy;
    }
    if (fillStyle == FillSolid && pGC->fgPixel != fg) {
        mask |= GCForeground;
        vals[i++].val = fg;
    }
    if (pGC->fillStyle != fillStyle) {
        mask |= GCFillStyle;
        vals[i++].val = fillStyle;
    }
    if (tile && (pGC->tileIsPixel || pGC->tile.pixmap != tile)) {
        mask |= GCTile;
        vals[i++].ptr = tile;
    }
    if (tile && pGC->patOrg.x != tileX) {
        mask |= GCTileStipXOrigin;
        vals[i++].val = static_cast<CARD32>(tileX);
    }
    if (tile && pGC->patOrg.y != tileY) {
        mask |= GCTileStipYOrigin;
        vals[i++].val = static_cast<CARD32>(tileY);
    }
    if (pGC->subWindowMode != subMode) {
        mask |= GCSubwindowMode;
        vals[i++].val = subMode;
    }
    if (pGC->clientClipType != ClipNone) {
        mask |= GCClipMask;
        vals[i++].ptr = nullptr;
    }
    if (mask) dixChangeGC(nullptr, pGC, mask, nullptr, vals);
    if (pGC->serialNumber != pDrawable->serialNumber) ValidateGC(pDrawable, pGC);

    const Box* pbox = RegionRects(prgn);
    for (int r = 0; r < numRects; r++) {
        // Screen boxes become rectangles relative to the drawable. In the temporary border set-up
        // the origin is 0, so they pass through unshifted.
        prect[r].x = static_cast<INT16>(pbox[r].x1 - pDrawable->x);
        prect[r].y = static_cast<INT16>(pbox[r].y1 - pDrawable->y);
        prect[r].width = static_cast<CARD16>(pbox[r].x2 - pbox[r].x1);
        prect[r].height = static_cast<CARD16>(pbox[r].y2 - pbox[r].y1);
    }
    pGC->ops->PolyFillRect(pDrawable, pGC, numRects, prect.get());
    prect.reset();
    if (pWin->backStorage) pScreen->DrawGuarantee(pWin, pGC, 0);
    if (scratch) {
        if (what == PW_BORDER) {
            miRegionUninit(&pWin->clipList);
            pWin->clipList = savedClip;
            pWin->drawable.x = savedX;
            pWin->drawable.y = savedY;
            pWin->drawable.serialNumber = NextSerialNumber();
        }
        FreeScratchGC(pGC);
    }
}

// Clears an area given in window coordinates, where a zero width or height reaches to the window's
// edge. For a window at x 100 and 200 wide, x 50 with w 0 covers screen x 150 to 300.
void miClearToBackground(Window* pWin, int x, int y, int w, int h, Bool generateExposures) {
    Screen* pScreen = pWin->drawable.pScreen;
    int x1 = pWin->drawable.x + x, y1 = pWin->drawable.y + y;
    int x2 = w ? x1 + w : pWin->drawable.x + pWin->drawable.width;
    int y2 = h ? y1 + h : pWin->drawable.y + pWin->drawable.height;
    const Box* ext = miRegionExtents(&pWin->clipList);
    // Limiting the area to the clip's extents also brings the sums into range before they are
    // narrowed to 16 bits.
    if (x1 < ext->x1) x1 = ext->x1;
    if (x2 > ext->x2) x2 = ext->x2;
    if (y1 < ext->y1) y1 = ext->y1;
    if (y2 > ext->y2) y2 = ext->y2;
    // An area wholly outside the clip is turned into an empty box, not an inverted one.
    if (x2 <= x1 || y2 <= y1) x2 = x1 = y2 = y1 = 0;
    Box box = {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
               static_cast<INT16>(y2)};
    Region* bsExposed = nullptr;
    // The original area is passed, not the limited one, because backing store can hold parts that
    // are hidden on the screen.
    if (pWin->backStorage)
        bsExposed = pScreen->ClearBackingStore(pWin, x, y, w, h, generateExposures);
    Region reg;
    miRegionInit(&reg, &box, 1);
    miIntersect(&reg, &reg, &pWin->clipList);
    // WindowExposures paints the background itself and merges in bsExposed; without exposures,
    // painting is all that is left to do.
    if (generateExposures)
        pScreen->WindowExposures(pWin, &reg, bsExposed);
    else if (pWin->backgroundState != BackgroundNone)
        pScreen->PaintWindowBackground(pWin, &reg, PW_BACKGROUND);
    miRegionUninit(&reg);
    if (bsExposed) miRegionDestroy(bsExposed);
}

// Fills the drawable with the GC's background colour. PolyFillRect draws in the foreground, so the
// two are exchanged for the fill, and the GC is validated again afterwards so the caller gets it
// back ready to use. Its function, fill style and clip still apply to the fill.
void miClearDrawable(Drawable* pDraw, GC* pGC) {
    CARD32 fg = pGC->fgPixel, bg = pGC->bgPixel;
    ChangeGCVal v;
    v.val = bg;
    DoChangeGC(pGC, GCForeground, &v, 0);
    ValidateGC(pDraw, pGC);
    Rectangle rect = {0, 0, pDraw->width, pDraw->height};
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);
    v.val = fg;
    DoChangeGC(pGC, GCForeground, &v, 0);
    ValidateGC(pDraw, pGC);
}
