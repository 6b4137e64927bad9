// Convex polygons with floating-point vertices, for the arc code.
#include <cmath>

#include "base/xptr.h"
#include "render/mipoly.h"
#include "render/mipolyspans.h"

using mipoly::PutSpan;

namespace {

// Fills a convex polygon by walking two chains of edges down from its topmost vertex, one forward
// through the vertex array and one backward, and making one span per scanline between them. The
// fractional translations are added to the vertices before rounding, the whole ones to the
// finished spans. Spans collect in arrays and reach FillSpans in a single call at the end. Epsilon
// absorbs rounding error when a vertex is tested against a scanline.
constexpr double Epsilon = 0.000001;

bool IsEqual(double a, double b) {
    return std::fabs(a - b) <= Epsilon;
}

// Truncation, plus one for positive values that are not whole; values are
// held to a range an int converts exactly.
long ICeil(double v) {
    // Written as a negated test so that NaN, which fails every comparison, is also caught before
    // the cast.
    if (!(v > -1e9)) v = -1e9;
    if (v > 1e9) v = 1e9;
    long t = static_cast<long>(v);
    // Truncating a negative value already rounds it up: -2.5 gives -2, while 2.5 needs the added
    // one to give 3.
    return (v == static_cast<double>(t) || v < 0) ? t : t + 1;
}

} // namespace

void miFillSppPoly(Drawable* pDraw, GC* pGC, int count, PolyVertex* ptsIn, int xTrans, int yTrans,
                   double xFtrans, double yFtrans) {
    if (count < 3) return;
    int imin = 0;
    double ymin = ptsIn[0].y, ymax = ptsIn[0].y;
    for (int i = 1; i < count; i++) {
        if (ptsIn[i].y < ymin) {
            ymin = ptsIn[i].y;
            imin = i;
        }
        if (ptsIn[i].y > ymax) ymax = ptsIn[i].y;
    }
    // The bottom edge is exclusive: a polygon from y 0 to 3 covers rows 0 to 2, so one stacked
    // below it does not draw row 3 twice.
    long iymin = ICeil(ymin + yFtrans), iymax = ICeil(ymax + yFtrans - 1);
    if (iymax < iymin) return;
    unsigned long rows = static_cast<unsigned long>(iymax - iymin + 1);
    // No more rows than a span's y can tell apart.
    if (rows > 65536) rows = 65536;
    XPtr<Point> pts = XPtrArray<Point>(rows);
    XPtr<int> widths = XPtrArray<int>(rows);
    XPtr<int> marked = XPtrCallocArray<int>(static_cast<unsigned long>(count));
    if (!pts || !widths || !marked) return;
    long xt = xTrans, yt = yTrans;
    if (pGC->miTranslate) {
        xt += pDraw->x;
        yt += pDraw->y;
    }
    int nextleft = imin, nextright = imin;
    // Both walkers leave from this vertex. Starting at -1 lets the left one raise it to 0 and the
    // right one still take it, ending at 1 like a vertex passed once.
    marked[imin] = -1;
    double xl = 0, xr = 0, ml = 0, mr = 0;
    long y = ICeil(ptsIn[imin].y + yFtrans);
    unsigned long n = 0;
    // Each pass without output takes a vertex; more passes than that
    // means the walkers are stuck on a shape that is not convex.
    long idle = 0;
    while (y <= iymax && y + yt <= mipoly::SpanMax && idle <= 2L * count + 2) {
        double vl = ptsIn[nextleft].y + yFtrans;
        if ((y > vl || IsEqual(y, vl)) && marked[nextleft] != 1) {
            marked[nextleft]++;
            int left = nextleft++;
            if (nextleft >= count) nextleft = 0;
            double dy = ptsIn[nextleft].y - ptsIn[left].y;
            if (dy != 0.0) {
                ml = (ptsIn[nextleft].x - ptsIn[left].x) / dy;
                // Moves x along the edge to the scanline: from a vertex at y 1.25, scanline 2 with
                // slope 2 adds 1.5.
                dy = y - (ptsIn[left].y + yFtrans);
                xl = ptsIn[left].x + xFtrans + ml * (dy > 0 ? dy : 0);
            }
        }
        double vr = ptsIn[nextright].y + yFtrans;
        if (y > vr || (IsEqual(y, vr) && marked[nextright] != 1)) {
            marked[nextright]++;
            int right = nextright--;
            if (nextright < 0) nextright = count - 1;
            double dy = ptsIn[nextright].y - ptsIn[right].y;
            if (dy != 0.0) {
                mr = (ptsIn[nextright].x - ptsIn[right].x) / dy;
                dy = y - (ptsIn[right].y + yFtrans);
                xr = ptsIn[right].x + xFtrans + mr * (dy > 0 ? dy : 0);
            }
        }
        // Distance down to the nearer of the two next vertices, over which both slopes hold.
        double i =
            (ptsIn[nextleft].y < ptsIn[nextright].y ? ptsIn[nextleft].y : ptsIn[nextright].y) +
            yFtrans - y;
        if (i < Epsilon) {
            // Both walkers now face vertices already passed, so the outline is used up.
            if (marked[nextleft] && marked[nextright]) break;
            idle++;
            continue;
        }
        idle = 0;
        long j = i > 1e9 ? 1000000000L : static_cast<long>(i);
        // A vertex less than a row away still owes this scanline.
        if (!j) j = 1;
        for (; j > 0 && n < rows; j--) {
            long cxl = ICeil(xl), cxr = ICeil(xr);
            // The walkers may lie either way round, depending on the winding of the vertices.
            long x1 = xl < xr ? cxl : cxr, x2 = xl < xr ? cxr : cxl;
            if (PutSpan(&pts[n], &widths[n], x1 + xt, x2 + xt, y + yt)) n++;
            y++;
            xl += ml;
            xr += mr;
        }
        if (n >= rows) break;
    }
    pGC->ops->FillSpans(pDraw, pGC, static_cast<int>(n), pts.get(), widths.get(), TRUE);
}
