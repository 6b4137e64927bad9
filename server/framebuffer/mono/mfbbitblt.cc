// CopyArea and CopyPlane between depth-1 drawables: the source's visible
// part, clipped to the destination, copied box by box; exposures for the rest.
#include "framebuffer/mono/mfbbitblt.h"

#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/privates.h"
#include "core/window/window.h"
#include "framebuffer/mono/mfbpriv.h"
#include "os/os.h"
#include "region/regionstr.h"
#include "render/miwindow.h"

using namespace mfb;

namespace {

// Clips a copy's source rectangle, shifts it to the destination, clips it again and hands the
// surviving boxes with their source points to a routine chosen by the raster op. mfbCopyPlane
// turns a depth-1 plane copy into a CopyArea with an adjusted op, and sends deeper sources to a
// procedure registered for the screen. That procedure sits in a screen private, whose index is
// shared by all screens and counts for one server generation.
int copyPlaneScreenIndex = -1;
// The index may be used only while this equals serverGeneration; after a server reset a new one
// must be allocated.
unsigned long copyPlaneGeneration = 0;

using BltProc = void (*)(Drawable*, Drawable*, int, Region*, Point*);

BltProc BltFor(int alu) {
    switch (alu) {
    case GXcopy:
        return mfbDoBitbltCopy;
    case GXxor:
        return mfbDoBitbltXor;
    case GXor:
        return mfbDoBitbltOr;
    case GXcopyInverted:
        return mfbDoBitbltCopyInverted;
    default:
        return mfbDoBitbltGeneral;
    }
}

// Boxes hold 16-bit coordinates: 40000 becomes 32767 here, where a bare cast would wrap to -25536.
INT16 Clamp16(int v) {
    return static_cast<INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace

Region* mfbCopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                    int height, int dstx, int dsty) {
    const int origSrcx = srcx, origSrcy = srcy, origDstx = dstx, origDsty = dsty;
    // Runs before srcx and srcy are translated, so the hook gets coordinates relative to the
    // drawable.
    if (pSrc != pDst && pSrc->pScreen->SourceValidate)
        pSrc->pScreen->SourceValidate(pSrc, srcx, srcy, width, height);
    const BltProc blt = BltFor(pGC->alu);
    FbGCPrivate* priv = GCPriv(pGC);
    srcx += pSrc->x;
    srcy += pSrc->y;

    // The source clip: none (fast clip), the composite clip, or one of ours.
    Region* prgnSrcClip = nullptr;
    // Set only for the region built by NotClippedByChildren; the composite clip and clipList are
    // borrowed and must not be destroyed.
    bool freeSrcClip = false;
    bool fastClip = false;
    if (pSrc->type == DrawablePixmap) {
        if (pSrc == pDst && pGC->clientClipType == ClipNone)
            prgnSrcClip = priv->pCompositeClip;
        else
            fastClip = true;
    } else {
        auto* pWin = reinterpret_cast<Window*>(pSrc);
        if (pGC->subWindowMode == IncludeInferiors) {
            if (!pWin->parent)
                fastClip = true;
            else if (pSrc == pDst && pGC->clientClipType == ClipNone)
                prgnSrcClip = priv->pCompositeClip;
            else {
                prgnSrcClip = NotClippedByChildren(pWin);
                freeSrcClip = true;
            }
        } else {
            prgnSrcClip = &pWin->clipList;
        }
    }

    Box box = {Clamp16(srcx), Clamp16(srcy), Clamp16(srcx + width), Clamp16(srcy + height)};
    Region rgnDst;
    bool skipExposures = false;
    if (fastClip) {
        // Stays true only if the whole source rectangle exists. For a pixmap at x 0 and 100 wide,
        // copying 20 columns from 90 trims x2 from 110 to 100, and the lost part may need
        // exposures.
        skipExposures = true;
        if (box.x1 < pSrc->x) box.x1 = pSrc->x, skipExposures = false;
        if (box.y1 < pSrc->y) box.y1 = pSrc->y, skipExposures = false;
        const int right = pSrc->x + pSrc->width, bottom = pSrc->y + pSrc->height;
        if (box.x2 > right) box.x2 = Clamp16(right), skipExposures = false;
        if (box.y2 > bottom) box.y2 = Clamp16(bottom), skipExposures = false;
        miRegionInit(&rgnDst, nullptr, 1);
    } else {
        miRegionInit(&rgnDst, &box, 1);
        miIntersect(&rgnDst, &rgnDst, prgnSrcClip);
    }

    dstx += pDst->x;
    dsty += pDst->y;
    // An unrealized window shows nothing, so the copy ends here, with both regions released and no
    // exposures.
    if (pDst->type != DrawablePixmap && !reinterpret_cast<Window*>(pDst)->realized) {
        miRegionUninit(&rgnDst);
        if (freeSrcClip) miRegionDestroy(prgnSrcClip);
        return nullptr;
    }

    // Subtracting dx leads from source to destination, adding it leads back: with source x 30 and
    // destination x 10, dx is 20.
    const int dx = srcx - dstx, dy = srcy - dsty;
    bool done = false;
    if (fastClip) {
        box.x1 = Clamp16(box.x1 - dx);
        box.y1 = Clamp16(box.y1 - dy);
        box.x2 = Clamp16(box.x2 - dx);
        box.y2 = Clamp16(box.y2 - dy);
        Region* cc = priv->pCompositeClip;
        // A single clip box can be applied with plain comparisons, and done then skips the general
        // intersection.
        if (RegionNumRects(cc) == 1 && !RegionNil(cc)) {
            const Box& c = cc->extents;
            if (box.x1 < c.x1) box.x1 = c.x1;
            if (box.y1 < c.y1) box.y1 = c.y1;
            if (box.x2 > c.x2) box.x2 = c.x2;
            if (box.y2 > c.y2) box.y2 = c.y2;
            done = true;
        }
        miRegionReset(&rgnDst, &box);
    } else {
        miTranslateRegion(&rgnDst, -dx, -dy);
    }
    if (!done) miIntersect(&rgnDst, &rgnDst, priv->pCompositeClip);

    const int nbox = RegionNil(&rgnDst) ? 0 : RegionNumRects(&rgnDst);
    if (nbox > 0 && width && height) {
        XPtr<Point> pts(XallocArray<Point>(static_cast<unsigned long>(nbox)));
        // If this allocation fails the bits are not copied, but exposures are still worked out
        // below.
        if (pts) {
            const Box* b = RegionRects(&rgnDst);
            for (int i = 0; i < nbox; i++)
                pts[static_cast<size_t>(i)] =
                    Point{static_cast<INT16>(b[i].x1 + dx), static_cast<INT16>(b[i].y1 + dy)};
            if (pGC->planemask & 1) blt(pSrc, pDst, pGC->alu, &rgnDst, pts.get());
        }
    }
    Region* exposed = nullptr;
    // miHandleExposures gets the coordinates as the caller passed them, before the drawable
    // origins were added.
    if (priv->fExpose && !skipExposures)
        exposed = miHandleExposures(pSrc, pDst, pGC, origSrcx, origSrcy, width, height, origDstx,
                                    origDsty, 0);
    miRegionUninit(&rgnDst);
    if (freeSrcClip) miRegionDestroy(prgnSrcClip);
    return exposed;
}

Region* mfbCopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int width,
                     int height, int dstx, int dsty, unsigned long plane) {
    if (pSrc->depth != 1) {
        Screen* pScreen = pSrc->pScreen;
        // A stale or unset index must not be used to read devPrivates; without a registered
        // procedure the server stops with a fatal error.
        if (copyPlaneScreenIndex >= 0 && copyPlaneGeneration == serverGeneration) {
            auto proc =
                reinterpret_cast<CopyPlaneProc>(pScreen->devPrivates[copyPlaneScreenIndex].ptr);
            if (proc) return proc(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty, plane);
        }
        FatalError("No copyPlane proc registered for depth %d\n", pSrc->depth);
    }
    if (plane != 1) return nullptr;
    const CARD32 fg = pGC->fgPixel & 1, bg = pGC->bgPixel & 1;
    if (fg == 1 && bg == 0)
        return pGC->ops->CopyArea(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty);
    const CARD8 alu = pGC->alu;
    // With equal colours the source bit no longer matters, so the op is reduced for that constant:
    // GXcopy with both 1 becomes GXset. Otherwise fg is 0 and bg is 1, which inverts the source,
    // so GXcopy becomes GXcopyInverted.
    pGC->alu = static_cast<CARD8>(fg == bg ? mfbReduceRop(alu, fg) : InverseAlu[alu]);
    Region* r = pGC->ops->CopyArea(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty);
    // The GC belongs to the caller, so its own op is put back before returning.
    pGC->alu = alu;
    return r;
}

Bool mfbRegisterCopyPlaneProc(Screen* pScreen, CopyPlaneProc proc) {
    // The first registration in a generation allocates the index and later screens reuse it. On
    // failure the generation is not recorded, so the next call tries again.
    if (copyPlaneGeneration != serverGeneration) {
        copyPlaneScreenIndex = AllocateScreenPrivateIndex();
        if (copyPlaneScreenIndex < 0) return false;
        copyPlaneGeneration = serverGeneration;
    }
    pScreen->devPrivates[copyPlaneScreenIndex].ptr = reinterpret_cast<pointer>(proc);
    return true;
}
