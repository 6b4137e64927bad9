// PushPixels through a bitmap: one copy for solid fills, spans otherwise.
#include "framebuffer/mono/mfbpushpxl.h"

#include "base/xptr.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbpriv.h"
#include "region/regionstr.h"

using namespace mfb;

// A bitmap acts as a mask for a fill, either by one copy under a derived raster op, which costs
// the same whatever the bit pattern, or by scanning for runs of set bits and passing them to the
// GC's FillSpans in batches. The copy path clips by itself, so it intersects the target box with
// the composite clip and gives each remaining box its own source point. The span path hands
// drawable positions on unclipped.
void mfbSolidPP(GC* pGC, Pixmap* pBitMap, Drawable* pDrawable, int dx, int dy, int xOrg, int yOrg) {
    // Plane 0 masked off: nothing may change (a mask of 2 is not all planes).
    if (!(pGC->planemask & 1)) return;
    // The foreground's column of the op where the mask is 1, the
    // destination kept where it is 0.
    const int alu = ((pGC->fgPixel & 1) ? (pGC->alu & 3) : ((pGC->alu >> 2) & 3)) | 4;
    // Foreground 1 with GXcopy gives 7, which is GXor, and with GXinvert gives 6, which is GXxor.
    // A 5 means set mask bits change nothing either.
    if (alu == GXnoop) return;
    auto clamp = [](int v) {
        return static_cast<INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    };
    // Box corners are 16 bits wide, and an unclamped sum would wrap round to the opposite side.
    const Box box = {clamp(xOrg), clamp(yOrg), clamp(xOrg + dx), clamp(yOrg + dy)};
    Region rgn;
    miRegionInit(&rgn, &box, 1);
    miIntersect(&rgn, &rgn, GCPriv(pGC)->pCompositeClip);
    const int nbox = RegionNil(&rgn) ? 0 : RegionNumRects(&rgn);
    if (nbox > 0) {
        XPtr<Point> pts(XallocArray<Point>(static_cast<unsigned long>(nbox)));
        if (pts) {
            const Box* b = RegionRects(&rgn);
            // If clipping moved a box's left edge to xOrg + 5, its copy starts at bitmap pixel 5.
            for (int i = 0; i < nbox; i++)
                pts[static_cast<size_t>(i)] =
                    Point{static_cast<INT16>(b[i].x1 - xOrg), static_cast<INT16>(b[i].y1 - yOrg)};
            mfbDoBitblt(&pBitMap->drawable, pDrawable, alu, &rgn, pts.get());
        }
    }
    miRegionUninit(&rgn);
}

void mfbPushPixels(GC* pGC, Pixmap* pBitMap, Drawable* pDrawable, int dx, int dy, int xOrg,
                   int yOrg) {
    constexpr int kBatch = 128;
    Point pts[kBatch];
    int widths[kBatch];
    int n = 0;
    const auto* base = static_cast<const CARD32*>(pBitMap->devPrivate.ptr);
    const int stride = pBitMap->devKind >> 2;
    auto add = [&](int x, int y, int w) {
        pts[n] = Point{static_cast<INT16>(x), static_cast<INT16>(y)};
        widths[n] = w;
        // Flushing as soon as the arrays fill leaves room for the next run.
        if (++n == kBatch) {
            // The last argument declares the spans sorted, which holds because rows are scanned
            // from top to bottom.
            pGC->ops->FillSpans(pDrawable, pGC, n, pts, widths, 1);
            n = 0;
        }
    };
    for (int h = 0; h < dy; h++) {
        const CARD32* row = base + static_cast<long>(h) * stride;
        bool open = false;
        int runX = 0;
        for (int i = 0; i < dx; i++) {
            const CARD32 w = row[i >> 5];
            // Whole words that cannot change the run state are skipped.
            if ((i & 31) == 0 && i + 32 <= dx && w == (open ? ~0u : 0u)) {
                // The loop's own increment completes the step to the next word.
                i += 31;
                continue;
            }
            const bool set = (w >> (i & 31)) & 1;
            if (set && !open) {
                open = true;
                runX = xOrg + i;
            } else if (!set && open) {
                open = false;
                // The run ends before pixel i. With xOrg 10 and bits 3 to 6 set, runX is 13 and
                // the run closes at i = 7 with width 4.
                add(runX, yOrg + h, xOrg + i - runX);
            }
        }
        // A run reaching the right edge meets no clear bit to close it.
        if (open) add(runX, yOrg + h, xOrg + dx - runX);
    }
    if (n) pGC->ops->FillSpans(pDrawable, pGC, n, pts, widths, 1);
}
