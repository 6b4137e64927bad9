// Copies between windows of the accelerated screen: the destination boxes
// put in an order that reads every overlapped pixel before it is written,
// then handed to the driver's copy pair, split up for engines that copy in
// fewer directions than the overlap needs.
#include <algorithm>
#include <utility>

#include "base/xptr.h"
#include "core/gc/gc.h"
#include "core/window/window.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/records/cvnRecords.h"
#include "region/regionstr.h"

namespace {

// The boxes and points in band order reversed (bottom band first), each
// band's boxes kept in their order.
void ReverseBands(const Box* box, const Point* pt, int n, Box* outBox, Point* outPt) {
    int out = 0;
    for (int end = n; end > 0;) {
        // A band is a run of boxes with the same y1, found here from its end. Bands A0 A1 | B0
        // come out as B0 | A0 A1.
        int start = end - 1;
        while (start > 0 && box[start - 1].y1 == box[end - 1].y1)
            start--;
        for (int i = start; i < end; i++, out++) {
            outBox[out] = box[i];
            outPt[out] = pt[i];
        }
        end = start;
    }
}

// The boxes of each band reversed in place (right box first).
void ReverseWithinBands(Box* box, Point* pt, int n) {
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && box[end].y1 == box[start].y1)
            end++;
        for (int i = start, j = end - 1; i < j; i++, j--) {
            std::swap(box[i], box[j]);
            // Points move with their boxes, because entry i of one list belongs to entry i of the
            // other.
            std::swap(pt[i], pt[j]);
        }
        start = end;
    }
}

void Copy(const AccelInfoRec& a, const Point& src, const Box& b) {
    // x2 and y2 lie just outside the box, so the differences are the full width and height.
    a.SubsequentScreenToScreenCopy(src.x, src.y, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
}

} // namespace

Region* cvnCopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                    int dstx, int dsty) {
    // Pixmaps live in system memory, and while switched away the engine is
    // not ours: both go to the colour framebuffer.
    if (cvnVTSema && pSrc->type == DrawableWindow && pDst->type == DrawableWindow)
        return cvnGCInfoRec.BitBltFallBack(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty,
                                           cvnDoBitBlt, 0);
    return cvnGCInfoRec.CopyAreaFallBack(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty);
}

void cvnDoBitBlt(Drawable*, Drawable*, int rop, Region* prgnDst, Point* pptSrc,
                 unsigned long planemask, unsigned long) {
    // An empty region has to leave here, as the direction tests below read the first box and
    // point.
    const int n = RegionNil(prgnDst) ? 0 : RegionNumRects(prgnDst);
    if (n == 0) return;
    Box* pbox = RegionRects(prgnDst);
    Point* ppt = pptSrc;
    XPtr<Box> boxes;
    XPtr<Point> points;
    int xdir = 1, ydir = 1;
    // The first pair decides for the whole list, which relies on all boxes being moved by the same
    // offset. A source above its destination means pixels move down, so the lower bands must be
    // copied before they are overwritten.
    if (ppt[0].y < pbox[0].y1) {
        ydir = -1;
        if (n > 1) {
            boxes = XPtrArray<Box>(static_cast<unsigned long>(n));
            points = XPtrArray<Point>(static_cast<unsigned long>(n));
            // Without memory for the reordered lists nothing is drawn; copying in the wrong order
            // would smear overlapped pixels.
            if (!boxes || !points) return;
            ReverseBands(pbox, ppt, n, boxes.get(), points.get());
            pbox = boxes.get();
            ppt = points.get();
        }
    }
    if (ppt[0].x < pbox[0].x1) {
        xdir = -1;
        if (n > 1) {
            // After a band reversal the lists are already private and can be changed in place.
            // Otherwise they are copied first, since the originals belong to the region and the
            // caller.
            if (!boxes) {
                boxes = XPtrArray<Box>(static_cast<unsigned long>(n));
                points = XPtrArray<Point>(static_cast<unsigned long>(n));
                if (!boxes || !points) return;
                std::copy(pbox, pbox + n, boxes.get());
                std::copy(ppt, ppt + n, points.get());
                pbox = boxes.get();
                ppt = points.get();
            }
            ReverseWithinBands(pbox, ppt, n);
        }
    }
    auto blit = cvnAccelInfoRec.ScreenToScreenBitBlt ? cvnAccelInfoRec.ScreenToScreenBitBlt
                                                     : cvnScreenToScreenBitBlt;
    blit(n, ppt, pbox, xdir, ydir, rop, static_cast<unsigned>(planemask));
}

void cvnScreenToScreenBitBlt(int nbox, Point* pptSrc, Box* pbox, int xdir, int ydir, int rop,
                             unsigned planemask) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const bool sameDirsOnly = (a.AccelFlags & ACCEL_COPY_SAME_DIRECTIONS) && xdir != ydir;
    const bool rightwardsOnly = (a.AccelFlags & ACCEL_COPY_LEFT_TO_RIGHT) && xdir != 1;
    if (!sameDirsOnly && !rightwardsOnly) {
        // The engine can do the asked directions itself, so one setup serves all boxes.
        a.SetupForScreenToScreenCopy(xdir, ydir, rop, planemask, -1);
        for (int i = 0; i < nbox; i++)
            Copy(a, pptSrc[i], pbox[i]);
    } else if (a.AccelFlags & ACCEL_COPY_LEFT_TO_RIGHT) {
        // Strips no wider than the distance moved never overlap their
        // source; right to left, each reads pixels not yet overwritten.
        a.SetupForScreenToScreenCopy(1, ydir, rop, planemask, -1);
        for (int i = 0; i < nbox; i++) {
            const Box& b = pbox[i];
            const Point& s = pptSrc[i];
            // Strips are needed only when the source lies to the left on the same rows. Otherwise
            // left to right is right within a row, and ydir takes care of the row order.
            if (s.y != b.y1 || s.x >= b.x1) {
                Copy(a, s, b);
                continue;
            }
            const int w = b.x2 - b.x1, h = b.y2 - b.y1;
            // Moving 5 pixels right with a width of 23 gives strips of 5, q = 4 and r = 3: the
            // piece at offset 20 goes first, then those at 15, 10, 5 and 0.
            const int strip = std::min(16, b.x1 - s.x);
            const int q = w / strip, r = w % strip;
            // The remainder is the rightmost piece, so it must go before the full strips overwrite
            // its source.
            if (r > 0)
                a.SubsequentScreenToScreenCopy(s.x + q * strip, s.y, b.x1 + q * strip, b.y1, r, h);
            for (int k = q - 1; k >= 0; k--)
                a.SubsequentScreenToScreenCopy(s.x + k * strip, s.y, b.x1 + k * strip, b.y1, strip,
                                               h);
        }
    } else {
        // 0 is no valid direction, so the first box always causes a setup; later ones do so only
        // when the direction changes.
        int lastDir = 0;
        auto setup = [&](int dir) {
            if (dir == lastDir) return;
            a.SetupForScreenToScreenCopy(dir, dir, rop, planemask, -1);
            lastDir = dir;
        };
        for (int i = 0; i < nbox; i++) {
            const Box& b = pbox[i];
            const Point& s = pptSrc[i];
            const int w = b.x2 - b.x1, h = b.y2 - b.y1;
            if (s.y != b.y1) {
                // Rows apart: only the row order matters.
                setup(xdir == 1 ? -1 : 1);
                Copy(a, s, b);
            } else if (xdir == 1) {
                setup(1);
                for (int j = h - 1; j >= 0; j--)
                    a.SubsequentScreenToScreenCopy(s.x, s.y + j, b.x1, b.y1 + j, w, 1);
            } else {
                setup(-1);
                // With single rows the engine's vertical direction has no effect, which leaves the
                // horizontal one free to be what the overlap needs.
                for (int j = 0; j < h; j++)
                    a.SubsequentScreenToScreenCopy(s.x, s.y + j, b.x1, b.y1 + j, w, 1);
            }
        }
    }
    // Waits for the copies here, so the caller may read or write the pixels directly on return.
    if (a.AccelFlags & ACCEL_SYNC_NEEDED) a.Sync();
}

// pWin already has its new origin and ptOldOrg is the former one. A window moved from x 100 to 130
// gives dx -30: the region shifts by 30, and each source point lies 30 to the left of its box.
void cvnCopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc) {
    if (!cvnVTSema) {
        cvnGCInfoRec.CopyWindowFallBack(pWin, ptOldOrg, prgnSrc);
        return;
    }
    const int dx = ptOldOrg.x - pWin->drawable.x, dy = ptOldOrg.y - pWin->drawable.y;
    // Changes the caller's region in place, so it holds destination coordinates afterwards.
    miTranslateRegion(prgnSrc, -dx, -dy);
    Region rgnDst;
    miRegionInit(&rgnDst, nullptr, 1);
    // Limits the copy to the part of the window visible at its new place.
    miIntersect(&rgnDst, &pWin->borderClip, prgnSrc);
    const int n = RegionNil(&rgnDst) ? 0 : RegionNumRects(&rgnDst);
    XPtr<Point> points = XPtrArray<Point>(static_cast<unsigned long>(n));
    // An empty result or a failed allocation skips the drawing but still reaches the release of
    // rgnDst below.
    if (n > 0 && points) {
        const Box* pbox = RegionRects(&rgnDst);
        for (int i = 0; i < n; i++)
            points.get()[i] =
                Point{static_cast<INT16>(pbox[i].x1 + dx), static_cast<INT16>(pbox[i].y1 + dy)};
        Window* root = pWin;
        while (root->parent)
            root = root->parent;
        cvnDoBitBlt(&root->drawable, &root->drawable, GXcopy, &rgnDst, points.get(), ~0ul, 0);
    }
    miRegionUninit(&rgnDst);
}
