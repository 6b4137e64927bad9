// Wide solid lines under a one-rectangle clip on windows of the
// accelerated screen: the software wide line's geometry, its pieces cut to
// the clip rectangle here and drawn with the driver's solid fill, tall
// polygon runs as one trapezoid when the driver has the primitive.  The
// raster ops this is used for give the same result for a pixel drawn
// twice, so the overlapping pieces need no span merging.
#include <algorithm>
#include <climits>

#include "core/gc/gc.h"
#include "framebuffer/color/cfbpixmap.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "region/regionstr.h"
#include "render/miwideline.h"

namespace {

// Polygon runs longer than this go to the trapezoid primitive.
constexpr int TrapezoidRows = 6;

// The clip rectangle, every bound inclusive.  Pieces arrive in 32 bits or
// more and are cut here before anything reaches the driver.
struct ClipBounds {
    long LeftClip, RightClip, TopClip, BottomClip;
};

void cvnPointHelper(const ClipBounds& c, long x, long y) {
    if (y < c.TopClip || y > c.BottomClip || x < c.LeftClip || x > c.RightClip) return;
    cvnAccelInfoRec.SubsequentFillRectSolid(static_cast<int>(x), static_cast<int>(y), 1, 1);
}

void cvnFillRectHelper(const ClipBounds& c, long x, long y, long w, long h) {
    const long x1 = std::max(x, c.LeftClip), x2 = std::min(x + w - 1, c.RightClip);
    const long y1 = std::max(y, c.TopClip), y2 = std::min(y + h - 1, c.BottomClip);
    if (x2 < x1 || y2 < y1) return;
    cvnAccelInfoRec.SubsequentFillRectSolid(static_cast<int>(x1), static_cast<int>(y1),
                                            static_cast<int>(x2 - x1 + 1),
                                            static_cast<int>(y2 - y1 + 1));
}

// The caller has checked the row.
void cvnSpanHelper(const ClipBounds& c, long x, long y, long w) {
    const long x1 = std::max(x, c.LeftClip), x2 = std::min(x + w - 1, c.RightClip);
    if (x2 < x1) return;
    cvnAccelInfoRec.SubsequentFillRectSolid(static_cast<int>(x1), static_cast<int>(y),
                                            static_cast<int>(x2 - x1 + 1), 1);
}

// The x of an edge n rows further down, its error term left in *e.
long long XAfter(const PolyEdge& edge, long long n, long long* e) {
    long long err = edge.e + static_cast<long long>(edge.dx) * n;
    long long x = edge.x + static_cast<long long>(edge.stepx) * n;
    if (err > 0) {
        x += edge.signdx * (err / edge.dy);
        err %= edge.dy;
        if (err != 0) {
            x += edge.signdx;
            err -= edge.dy;
        }
    }
    *e = err;
    return x;
}

bool FitsInt(long long v) {
    return v >= INT_MIN && v <= INT_MAX;
}

// The primitive's edges step as the polygon fill's do, deciding on the
// error before adding to it; this is the same edge in those terms.
long long TrapezoidError(const PolyEdge& edge) {
    return 2 * (static_cast<long long>(edge.e) + edge.dx) - (edge.signdx < 0 ? 1 : 0);
}

// One trapezoid for the run when it lies inside the clip; false leaves the
// run to be drawn row by row.
bool Trapezoid(const ClipBounds& c, long xorg, PolyEdge& l, PolyEdge& r, long y, int rows) {
    if (l.dy <= 0 || r.dy <= 0) return false;
    // Straight edges: the run's outer columns are those of its first or
    // last row.
    long long el, er;
    const long long lFirst = l.x + static_cast<long long>(xorg);
    const long long lLast = XAfter(l, rows - 1, &el) + xorg;
    const long long rFirst = r.x + 1LL + xorg;
    const long long rLast = XAfter(r, rows - 1, &er) + 1 + xorg;
    const long long leftBound = std::min(lFirst, lLast), rightBound = std::max(rFirst, rLast);
    if (c.LeftClip > leftBound || rightBound > c.RightClip || c.TopClip > y ||
        y + rows > c.BottomClip)
        return false;
    const long long ldx =
        static_cast<long long>(l.dx) * l.signdx + static_cast<long long>(l.stepx) * l.dy;
    const long long rdx =
        static_cast<long long>(r.dx) * r.signdx + static_cast<long long>(r.stepx) * r.dy;
    const long long le = TrapezoidError(l), re = TrapezoidError(r);
    long long lNext, rNext;
    const long long lx = XAfter(l, rows, &lNext), rx = XAfter(r, rows, &rNext);
    if (!FitsInt(ldx) || !FitsInt(rdx) || !FitsInt(le) || !FitsInt(re) || !FitsInt(lx) ||
        !FitsInt(rx))
        return false;
    cvnAccelInfoRec.SubsequentFillTrapezoidSolid(
        static_cast<int>(y), rows, static_cast<int>(lFirst), static_cast<int>(ldx), l.dy,
        static_cast<int>(le), static_cast<int>(rFirst - 1), static_cast<int>(rdx), r.dy,
        static_cast<int>(re));
    l.x = static_cast<int>(lx);
    l.e = static_cast<int>(lNext);
    r.x = static_cast<int>(rx);
    r.e = static_cast<int>(rNext);
    return true;
}

void cvnFillPolyHelper(const ClipBounds& c, long xorg, long yorg, int y, int height, PolyEdge* left,
                       PolyEdge* right, int nleft, int nright) {
    if (height <= 0) return;
    const bool trapezoids = cvnAccelInfoRec.SubsequentFillTrapezoidSolid != nullptr;
    miWalkPolyEdges(y + yorg, height, left, right, nleft, nright,
                    [&](PolyEdge& l, PolyEdge& r, long row, int rows) {
                        if (trapezoids && rows > TrapezoidRows &&
                            Trapezoid(c, xorg, l, r, row, rows))
                            return;
                        // Rows above or below the clip only move the edges on.
                        const long end = row + rows;
                        if (row < c.TopClip) {
                            const long skip = std::min(end, c.TopClip) - row;
                            miAdvancePolyEdge(l, skip);
                            miAdvancePolyEdge(r, skip);
                            row += skip;
                        }
                        for (; row < end && row <= c.BottomClip; row++) {
                            // Spans end before the right edge's x plus one.
                            const long x1 = l.x + xorg, x2 = r.x + 1L + xorg;
                            if (x1 < x2) cvnSpanHelper(c, x1, row, x2 - x1);
                            miStepPolyEdge(l);
                            miStepPolyEdge(r);
                        }
                        miAdvancePolyEdge(l, end - row);
                        miAdvancePolyEdge(r, end - row);
                    });
}

class AccelOut final : public WideLineOut {
  public:
    AccelOut(Drawable* pDraw, GC* pGC, const ClipBounds& clip)
        : WideLineOut(false, DrawableBounds(pDraw, pGC, clip)), c_(clip),
          xorg_(pGC->miTranslate ? pDraw->x : 0), yorg_(pGC->miTranslate ? pDraw->y : 0) {}
    void OnePoint(int x, int y) override { cvnPointHelper(c_, x + xorg_, y + yorg_); }
    void Rect(int x, int y, int w, int h) override {
        cvnFillRectHelper(c_, x + xorg_, y + yorg_, w, h);
    }
    void Poly(int y, int h, PolyEdge* left, PolyEdge* right, int nleft, int nright) override {
        cvnFillPolyHelper(c_, xorg_, yorg_, y, h, left, right, nleft, nright);
    }
    bool DiskBegin(int) override { return true; }
    void DiskRow(long x1, long x2, long y, bool) override {
        if (y >= c_.TopClip && y <= c_.BottomClip) cvnSpanHelper(c_, x1, y, x2 - x1 + 1);
    }
    void DiskEnd() override {}

  private:
    static SpanBounds DrawableBounds(Drawable* pDraw, GC* pGC, const ClipBounds& c) {
        const long xorg = pGC->miTranslate ? pDraw->x : 0, yorg = pGC->miTranslate ? pDraw->y : 0;
        return {c.LeftClip - xorg, c.TopClip - yorg, c.RightClip - xorg, c.BottomClip - yorg};
    }
    const ClipBounds c_;
    const long xorg_, yorg_;
};

} // namespace

void cvnWideLineSolid1Rect(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts) {
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    if (RegionNumRects(clip) != 1) {
        miWideLine(pDraw, pGC, mode, npt, pPts);
        return;
    }
    if (npt <= 0) return;
    const Box& ext = clip->extents;
    const ClipBounds bounds{ext.x1, ext.x2 - 1L, ext.y1, ext.y2 - 1L};
    const AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid(static_cast<int>(pGC->fgPixel), pGC->alu, pGC->planemask);
    AccelOut out(pDraw, pGC, bounds);
    miWideLineTo(out, pDraw, pGC, mode, npt, pPts);
    if (a.AccelFlags & ACCEL_SYNC_NEEDED) a.Sync();
}
