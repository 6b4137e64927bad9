// Wide solid lines: segment bodies, joins and caps scan-converted with
// exact integer edge stepping and drawn as spans.
#include "render/miwideline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "render/migc.h"

namespace {

// Turns a polyline into wide solid pieces: bodies as rectangles or four-sided polygons, joins as
// small polygons or disks, round caps as disks. miWideLineTo walks the points and hands pieces to
// a WideLineOut; SpanOut clips them to the visible box and either fills them at once or adds them
// to a span group. Groups exist when overlapping pieces need care, so miSetupSpanData must run
// first and miCleanupSpanData last, as it does the painting. Two shortcuts skip repeated work:
// memos of pieces or rows a group already holds, and a table of spans for lone slanted segments.
// Span coordinates carry the drawable's origin when miTranslate is set, while rectangles, points
// and faces stay relative to the drawable.
constexpr int CoordModePrevious = 1;
// The miter limit: joins sharper than 11 degrees are bevelled.
constexpr double MiterLimit = 108.856472512142;

// Keeps a span inside what a Point can hold; false when nothing is left.
bool PutSpan(Point* pt, int* width, long x1, long x2, long y) {
    // The arguments are long so that callers can add origins and widths first and have the range
    // checked here, before the cast to INT16.
    if (y < SHRT_MIN || y > SHRT_MAX) return false;
    if (x1 < SHRT_MIN) x1 = SHRT_MIN;
    if (x2 > SHRT_MAX) x2 = SHRT_MAX;
    // Clamping can turn a span around: 40000..50000 has its right end pulled to 32767, left of its
    // start, and is dropped. A span of -40000..10 survives as x = -32768 with width 32779.
    if (x2 < x1) return false;
    pt->x = static_cast<INT16>(x1);
    pt->y = static_cast<INT16>(y);
    *width = static_cast<int>(x2 - x1 + 1);
    return true;
}

// Span storage for one piece, handed either to FillSpans or (as a copy) to
// a group; pieces of few rows need no allocation.
struct PieceSpans {
    static constexpr unsigned long Inline = 64;
    // These point into the object itself until the constructor swaps in heap arrays, which is why
    // copying is deleted: a copy would keep pointing at the inline arrays of its source.
    Point* points = inlinePoints;
    int* widths = inlineWidths;
    int count = 0;
    // The row count is a hard capacity: writers index the arrays without checking it, so it must
    // cover the most spans the piece can produce. Up to 64 rows use the inline arrays and cannot
    // fail; beyond that, check ok() before writing.
    explicit PieceSpans(unsigned long rows) {
        if (rows <= Inline) return;
        heapPoints = XPtrArray<Point>(rows);
        heapWidths = XPtrArray<int>(rows);
        points = heapPoints.get();
        widths = heapWidths.get();
    }
    PieceSpans(const PieceSpans&) = delete;
    PieceSpans& operator=(const PieceSpans&) = delete;
    bool ok() const { return points && widths; }

  private:
    Point inlinePoints[Inline];
    int inlineWidths[Inline];
    XPtr<Point> heapPoints;
    XPtr<int> heapWidths;
};

// The spans a lone segment's body drew straight to the drawable, taken
// down while a lone segment is drawn.
struct LoneDrawn {
    static constexpr int MaxSpans = 64;
    Point points[MaxSpans];
    int widths[MaxSpans];
    int count = 0;
    bool whole = true; // all it drew is here
    // Keeps a single batch. A second call after a batch with spans, or a batch of more than 64
    // spans, clears whole, and LoneSolids::Keep then refuses the record.
    void Add(int n, const Point* pts, const int* w) {
        if (count || n > MaxSpans) {
            whole = false;
            return;
        }
        std::copy(pts, pts + n, points);
        std::copy(w, w + n, widths);
        count = n;
    }
};
// Set by miWideLine around one lone segment and null otherwise. It points at a local of that call,
// so it has to be cleared before the call returns.
LoneDrawn* loneDrawn = nullptr;

// The group a piece of this pixel goes to, and the one it is cut from.
SpanGroup* GroupOf(GC* pGC, unsigned long pixel, LineSpanData* spanData, SpanGroup** other) {
    // The background group is reported as the other one just for LineDoubleDash, because
    // miSetupSpanData leaves bgGroup uninitialised for other styles. A pixel that differs from
    // fgPixel is taken to be the background.
    if (pixel == pGC->fgPixel) {
        *other = pGC->lineStyle == LineDoubleDash ? &spanData->bgGroup : nullptr;
        return &spanData->fgGroup;
    }
    *other = &spanData->fgGroup;
    return &spanData->bgGroup;
}

// Draws the piece or adds it to its group; true when a group already held
// all of it (nothing changed).
bool Emit(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, PieceSpans& s) {
    // FillSpans may change what it is handed: noted first.
    const bool noted = miDashCover && pixel == pGC->fgPixel && !(spanData && spanData->sink);
    // Without groups the piece is painted right away. The answer is false even so, since nothing
    // remembers what has been painted.
    if (!spanData) {
        if (s.count <= 0) return false;
        if (loneDrawn) loneDrawn->Add(s.count, s.points, s.widths);
        if (noted) miDashCover->Take(0, s.count, s.points, s.widths);
        ForegroundSwap swap(pDraw, pGC, pixel);
        pGC->ops->FillSpans(pDraw, pGC, s.count, s.points, s.widths, TRUE);
        return false;
    }
    // A group keeps only what the clip can show: pieces far to either side
    // of a small drawable, on its rows, would otherwise pile up in it.
    const SpanBounds b = miSpanBounds(pDraw, pGC);
    // Trims the spans in place. kept never runs ahead of i, so a slot is overwritten after it has
    // been read, not before.
    int kept = 0;
    for (int i = 0; i < s.count; i++) {
        const long x1 = std::max<long>(s.points[i].x, b.x1);
        // b.x2 is the last visible column while x2 here is one past the end, hence the + 1. With
        // visible columns 0..9, a span at 5 of width 10 gives x2 = min(15, 10) = 10 and keeps
        // width 5.
        const long x2 = std::min<long>(static_cast<long>(s.points[i].x) + s.widths[i], b.x2 + 1);
        if (x2 <= x1) continue;
        s.points[kept] = {static_cast<INT16>(x1), s.points[i].y};
        s.widths[kept] = static_cast<int>(x2 - x1);
        kept++;
    }
    s.count = kept;
    // A piece with nothing in sight counts as held, so the caller may remember it and skip it next
    // time.
    if (!kept) return true;
    // A sink takes the place of the groups: index 0 stands for the foreground pixel and 1 for the
    // other. The dash cover is left out on this path, as noted is false when there is a sink.
    if (spanData->sink) {
        spanData->sink->Take(pixel == pGC->fgPixel ? 0 : 1, s.count, s.points, s.widths);
        return false;
    }
    if (noted) miDashCover->Take(0, s.count, s.points, s.widths);
    SpanGroup* other;
    SpanGroup* group = GroupOf(pGC, pixel, spanData, &other);
    return miAppendSpanCopy(group, other, s.count, s.points, s.widths);
}

// Steps an index round a ring of count entries. One correction is enough because step is never
// larger than the ring: Around(0, -1, 4) is 3 and Around(3, 1, 4) is 0.
int Around(int i, int step, int count) {
    i += step;
    if (i < 0) return i + count;
    if (i >= count) return i - count;
    return i;
}

// Limits to half the int range so that the difference of two clamped rows still fits an int:
// INT_MAX / 2 - INT_MIN / 2 is exactly INT_MAX. Edge heights are computed as such differences.
int Clamp(long long v) {
    if (v > INT_MAX / 2) return INT_MAX / 2;
    if (v < INT_MIN / 2) return INT_MIN / 2;
    return static_cast<int>(v);
}

// The edge of a face for the round pieces, disabled when it is horizontal.
void DisabledEdge(PolyEdge* edge) {
    edge->x = -32767;
    edge->stepx = 0;
    edge->signdx = 0;
    edge->e = -1;
    edge->dx = 0;
    edge->dy = 0;
    edge->height = 0;
}

// The disk rows below walk only the rows first..last (screen coordinates)
// can show: each row's ends follow from its height alone, just as the walk
// from the top row down would leave them, so rows out of sight cost nothing.

// The disk of an integer centre.
void LineArcI(WideLineOut& out, Drawable* pDraw, GC* pGC, int xorg, int yorg, long first,
              long last) {
    // The centre moves to screen coordinates here, matching first and last, which the caller has
    // already shifted.
    if (pGC->miTranslate) {
        xorg += pDraw->x;
        yorg += pDraw->y;
    }
    int slw = static_cast<int>(pGC->lineWidth);
    if (slw <= 1) {
        out.DiskRow(xorg, xorg, yorg, false);
        return;
    }
    // top is one more than the highest row offset. Width 4 gives top = 3 and e0 = -24, and the
    // rows from yorg - 2 to yorg + 1 come out 1, 3, 4 and 3 pixels wide; width 3 gives top = 2 and
    // e0 = -11.
    const long long top = (slw >> 1) + 1;
    const long long e0 = (slw & 1) ? -((top << 2) + 3) : -(top << 3);
    // Rows yorg - y (upper) and yorg + y (lower) for y from top - 1 down.
    const long long hiA = std::min<long long>(top - 1, static_cast<long long>(yorg) - first),
                    loA = std::max<long long>(0, static_cast<long long>(yorg) - last);
    // The lower half starts at y = 1, because row yorg itself is drawn with the upper half and
    // would otherwise be emitted twice.
    const long long hiB = std::min<long long>(top - 1, last - static_cast<long long>(yorg)),
                    loB = std::max<long long>(1, first - static_cast<long long>(yorg));
    // The highest y at most at that is on a row that can be seen, or -1.
    auto below = [&](long long at) {
        long long n = -1;
        if (std::min(hiA, at) >= loA) n = std::min(hiA, at);
        if (std::min(hiB, at) >= loB) n = std::max(n, std::min(hiB, at));
        return n;
    };
    // Jumps straight to the next offset whose upper or lower row is visible, so the cost follows
    // the visible rows and not the line width.
    for (long long y = below(top - 1); y >= 0; y = below(y - 1)) {
        // The error before the row's steps across: the walk adds 8j - 4 for
        // each j from top down to y + 1.
        const long long t = e0 + 4 * (top * top - y * y);
        // x: the fewest steps across that turn the error negative.
        auto err = [&](long long x) { return t - 4 * x * x - 8 * x; };
        // The square root is only a first guess from floating point. The two loops after it settle
        // x exactly in integers, so rounding in sqrt cannot move a pixel.
        long long x = t < 0 ? 0 : static_cast<long long>(std::sqrt(static_cast<double>(t) / 4.0));
        while (x > 0 && err(x - 1) < 0)
            x--;
        while (err(x) >= 0)
            x++;
        // When e equals ex the right end falls exactly on the boundary and loses its pixel, which
        // gives even widths their even span. For width 4 at y = 0, t = 12 leads to x = 2 and e =
        // ex = -20, so s drops from 5 to 4 and the row covers xorg - 2 to xorg + 1.
        const long long e = err(x), ex = -((x << 3) + 4);
        long long s = (x << 1) + 1;
        if (e == ex && s > 1) s--;
        long x1 = static_cast<long>(xorg - x);
        if (y >= loA && y <= hiA) out.DiskRow(x1, x1 + s - 1, static_cast<long>(yorg) - y, false);
        // A single pixel that lies exactly on the boundary is drawn in the upper half and left out
        // below. For width 4 this drops row yorg + 2 and keeps the disk 4 rows high.
        if (y >= loB && y <= hiB && (s != 1 || e != ex))
            out.DiskRow(x1, x1 + s - 1, static_cast<long>(yorg) + y, true);
    }
}

// The disk of any centre, cut by the edges of up to two faces.
void LineArcD(WideLineOut& out, Drawable* pDraw, GC* pGC, double xorg, double yorg, PolyEdge* edge1,
              int edgey1, Bool edgeleft1, PolyEdge* edge2, int edgey2, Bool edgeleft2, long first,
              long last) {
    // Splits the centre into whole pixels and a remainder, with x0 in [0, 1) and y0 in (-1, 0].
    // The row arithmetic below relies on these ranges.
    double xbase = std::floor(xorg), x0 = xorg - xbase;
    double ybase = static_cast<double>(miICeil(yorg)), y0 = yorg - ybase;
    long ixbase = static_cast<long>(xbase), iybase = static_cast<long>(ybase);
    if (pGC->miTranslate) {
        ixbase += pDraw->x;
        iybase += pDraw->y;
        // The edges are changed through the pointers, here and again when they are stepped below,
        // so the caller must not reuse them after the call.
        edge1->x += pDraw->x;
        edge2->x += pDraw->x;
        edgey1 += pDraw->y;
        edgey2 += pDraw->y;
    }
    double xlk = x0 + x0 + 1.0, xrk = x0 + x0 - 1.0;
    double radius = static_cast<double>(pGC->lineWidth) / 2.0;
    const long top = static_cast<long>(std::floor(radius - y0 + 1.0));
    // Without cuts the rows run from the top of the disk down. Row 65536 lies beyond 16-bit
    // coordinates and stands for no limit, or for a cut that does not begin.
    long ymin = iybase - top, ymax = 65536;
    bool edge1IsMin = false, edge2IsMin = false;
    long ymin1 = edgey1, ymin2 = edgey2;
    // A negative dy marks an edge that is not there. A zero dy is a horizontal face: it limits the
    // rows from above or below, and its start is then moved to 65536 so that it is not also
    // applied as a column cut.
    if (edge1->dy >= 0) {
        if (!edge1->dy) {
            if (edgeleft1)
                edge1IsMin = true;
            else
                ymax = edgey1;
            edgey1 = 65536;
        } else if ((edge1->signdx < 0) == (edgeleft1 != 0)) {
            edge1IsMin = true;
        }
    }
    if (edge2->dy >= 0) {
        if (!edge2->dy) {
            if (edgeleft2)
                edge2IsMin = true;
            else
                ymax = edgey2;
            edgey2 = 65536;
        } else if ((edge2->signdx < 0) == (edgeleft2 != 0)) {
            edge2IsMin = true;
        }
    }
    if (edge1IsMin) {
        ymin = ymin1;
        // With two such edges the kept area is the union of rows, so the higher start wins.
        if (edge2IsMin && ymin1 > ymin2) ymin = ymin2;
    } else if (edge2IsMin) {
        ymin = ymin2;
    }
    // Row centre - t for t from top - 1 down: the upper half down to upper,
    // the lower half below it down to lowest.
    const long centre = iybase;
    // Rows with t at or above upper belong to the upper half. A centre more than half a pixel
    // above its base row moves the split up by one row, which matters for the end rules of the two
    // halves below.
    const long upper = (y0 < -0.5) ? 1 : 0;
    const long lowest = std::min(upper, static_cast<long>(std::floor(-y0 - radius + 1.0)));
    // What the walk's errors stand for on row t, for the right end at n
    // and for the left end at -m.
    auto base = [&](long t) {
        const double yy = static_cast<double>(t) + y0;
        return radius * radius - yy * yy + x0 * x0;
    };
    auto right = [&](double a, long n) {
        const double dn = static_cast<double>(n);
        return a + (dn + 1.0) * xrk - dn * (dn + 1.0);
    };
    auto left = [&](double a, long m) {
        const double dm = static_cast<double>(m);
        return a - dm * (dm + 1.0) - (dm + 1.0) * xlk;
    };
    // Edges are stepped lazily: at remembers the row an edge has reached, so that rows skipped by
    // the clip are made up in a single advance.
    struct Cut {
        PolyEdge* edge;
        long row; // where it starts
        long at;  // the row it is stepped to
        bool left;
    } cuts[2] = {{edge1, edgey1, edgey1, edgeleft1 != 0}, {edge2, edgey2, edgey2, edgeleft2 != 0}};
    // The walk steps an edge from its first row on, if that is a row it
    // walks at all.
    const long walked = std::max(centre - top + 1, ymin);
    // walked ignores the clip while from honours it. They are kept apart because an edge's start
    // is judged against walked; using from would make the shape depend on what is visible.
    const long from = std::max(walked, first);
    const long to = std::min({centre - lowest, ymax, last});
    for (long row = from; row <= to; row++) {
        const long t = centre - row;
        const double a = base(t);
        // The right end: the fewest steps that bring its error to zero or
        // below.
        long xr;
        {
            // Solves right(a, n) = 0 for n as a quadratic, then lets the loops correct the rounded
            // root. For width 4 on a whole-pixel centre, the centre row has a = 4 and xrk = -1,
            // giving n = 1, since 4 - 2 * 2 is already zero.
            const double b = xrk - 1.0, disc = b * b + 4.0 * (a + xrk);
            long n = disc > 0 ? static_cast<long>(std::ceil((b + std::sqrt(disc)) / 2.0)) : 0;
            n = std::max(n, 0L);
            while (n > 0 && right(a, n - 1) <= 0.0)
                n--;
            while (right(a, n) > 0.0)
                n++;
            xr = n;
            // Below the split the right end may lie one column left of the base column, which can
            // leave the row empty. Above the split it stays at 0 or more.
            if (t < upper && n == 0 && right(a, -1) <= 0.0) xr = -1;
        }
        // The left end: the fewest steps that turn its error negative.
        long xl;
        {
            // The same method for the left end, where the error must go below zero and not just
            // reach it. With a = 4 and xlk = 1, m = 1 gives exactly 0 and is passed over, so m =
            // 2. Together with a right end of 1 the row is 4 pixels wide, from -2 to 1.
            const double b = 1.0 + xlk, disc = b * b - 4.0 * (xlk - a);
            long m =
                disc > 0 ? static_cast<long>(std::floor((-b + std::sqrt(disc)) / 2.0)) + 1 : -1;
            m = std::max(m, -1L);
            while (m > -1 && left(a, m - 1) < 0.0)
                m--;
            while (left(a, m) >= 0.0)
                m++;
            xl = -m;
            // In the upper half, a centre in the left half of its pixel keeps at least the base
            // column on this side.
            if (t >= upper && x0 < 0.5) xl = std::min(xl, 0L);
        }
        long xcl = xl + ixbase, xcr = xr + ixbase;
        for (Cut& c : cuts) {
            // An edge that starts above the walked rows is ignored altogether, and one that starts
            // lower does not cut yet.
            if (c.row < walked || c.row > row) continue;
            miAdvancePolyEdge(*c.edge, row - c.at);
            c.at = row;
            if (c.left)
                xcl = std::max<long>(xcl, c.edge->x);
            else
                xcr = std::min<long>(xcr, c.edge->x);
        }
        // Two cuts can cross and leave nothing between them; such rows are dropped.
        if (xcr >= xcl) out.DiskRow(xcl, xcr, row, false);
    }
}

bool FillPolyPiece(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int y,
                   int overall_height, const PolyEdge* left, const PolyEdge* right, int left_count,
                   int right_count);
bool FillRectPiece(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int x,
                   int y, int w, int h);

// The last piece a group was found to hold already, as it was handed out:
// the same piece again adds nothing while the group has lost no pixels.
struct HeldPiece {
    // LineJoin hands over at most four edges a side and a segment two. Longer lists are simply not
    // remembered.
    static constexpr int MaxEdges = 4;
    bool valid = false;
    bool rect = false;
    int y = 0, h = 0, x = 0, w = 0, nleft = 0, nright = 0;
    PolyEdge left[MaxEdges], right[MaxEdges];
    long removals = 0;

    // The counts are compared before the edges. As stored counts never exceed MaxEdges, the
    // comparison cannot run past the stored arrays.
    bool SamePoly(int py, int ph, const PolyEdge* l, const PolyEdge* r, int nl, int nr) const {
        return valid && !rect && y == py && h == ph && nleft == nl && nright == nr &&
               std::equal(l, l + nl, left, Equal) && std::equal(r, r + nr, right, Equal);
    }
    bool SameRect(int px, int py, int pw, int ph) const {
        return valid && rect && x == px && y == py && w == pw && h == ph;
    }
    void SetPoly(int py, int ph, const PolyEdge* l, const PolyEdge* r, int nl, int nr) {
        valid = nl <= MaxEdges && nr <= MaxEdges;
        if (!valid) return;
        rect = false;
        y = py;
        h = ph;
        nleft = nl;
        nright = nr;
        std::copy(l, l + nl, left);
        std::copy(r, r + nr, right);
    }
    void SetRect(int px, int py, int pw, int ph) {
        valid = rect = true;
        x = px;
        y = py;
        w = pw;
        h = ph;
    }
    // Compares the full stepping state: two edges with the same start but another error term or
    // slope would cover different pixels.
    static bool Equal(const PolyEdge& a, const PolyEdge& b) {
        return a.height == b.height && a.x == b.x && a.stepx == b.stepx && a.signdx == b.signdx &&
               a.e == b.e && a.dy == b.dy && a.dx == b.dx;
    }
};

// The software lines' output: spans filled at once or kept in the span
// groups.
class SpanOut final : public WideLineOut {
  public:
    // The base class gets the bounds in drawable coordinates, the system the joins and segments
    // are worked out in. The span code uses miSpanBounds instead.
    SpanOut(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData)
        : WideLineOut(spanData != nullptr, miDrawableBounds(pDraw, pGC)), pDraw_(pDraw), pGC_(pGC),
          pixel_(pixel), spanData_(spanData) {}
    void OnePoint(int x, int y) override { miLineOnePoint(pDraw_, pGC_, pixel_, spanData_, x, y); }
    void Rect(int x, int y, int w, int h) override {
        // Painting the same rectangle into a group that still holds it changes nothing, so the
        // span work is skipped. It is remembered below only after the group has confirmed that it
        // held the piece.
        if (StillHeld() && held_.SameRect(x, y, w, h)) return;
        if (FillRectPiece(pDraw_, pGC_, pixel_, spanData_, x, y, w, h) && spanData_) {
            held_.SetRect(x, y, w, h);
            held_.removals = Group()->removals;
        }
    }
    void Poly(int y, int h, PolyEdge* left, PolyEdge* right, int nleft, int nright) override {
        if (StillHeld() && held_.SamePoly(y, h, left, right, nleft, nright)) return;
        if (FillPolyPiece(pDraw_, pGC_, pixel_, spanData_, y, h, left, right, nleft, nright) &&
            spanData_) {
            held_.SetPoly(y, h, left, right, nleft, nright);
            held_.removals = Group()->removals;
        }
    }
    // The rows arrive relative to the drawable and are moved to the coordinates of the spans
    // before comparing. True means that whatever is drawn on them can be left out, either because
    // none is visible or because they are already held.
    bool Needless(long y1, long y2) override {
        const bool cover = miDashCover && pixel_ == pGC_->fgPixel;
        // Direct drawing without a dash cover has no record of earlier pixels, so the piece must
        // be drawn.
        if (!spanData_ && !cover) return false;
        if (pGC_->miTranslate) {
            y1 += pDraw_->y;
            y2 += pDraw_->y;
        }
        const SpanBounds b = miSpanBounds(pDraw_, pGC_);
        const long first = std::max(y1, b.y1), last = std::min(y2, b.y2);
        if (last < first) return true;
        if (cover && miDashCover->Holds(first, last)) return true;
        if (!spanData_) return false;
        if (spanData_->sink) return spanData_->sink->Holds(first, last);
        SpanGroup* other;
        const SpanGroup* group = GroupOf(pGC_, pixel_, spanData_, &other);
        // The merged list changes only with the removals count: rows found
        // held whole stay so until it moves.
        Held& h = heldRows_;
        const bool cut = other && other->cutShort;
        // Starts again with an empty range, 1 to 0, when the group, its removals count or the
        // other group's cutShort differs from what the range was found under.
        if (h.group != group || h.removals != group->removals || h.cutShort != cut)
            h = {group, group->removals, cut, 1, 0};
        if (first >= h.first && last <= h.last) return true;
        if (!miSpanGroupHoldsRows(group, other, first, last, b.x1, b.x2)) return false;
        // One range is kept, so ranges that touch or overlap are joined and a detached one
        // replaces the old. With 10..20 stored, 21..30 gives 10..30, while 40..50 replaces it;
        // joining across a gap would claim rows that were not checked.
        if (h.first > h.last || last + 1 < h.first || first > h.last + 1) {
            h.first = first;
            h.last = last;
        } else {
            h.first = std::min(h.first, first);
            h.last = std::max(h.last, last);
        }
        return true;
    }
    // Must come before DiskRow and be paired with DiskEnd. On false no storage exists and neither
    // may be called.
    bool DiskBegin(int diameter) override {
        rows_ = miSpanBounds(pDraw_, pGC_);
        // A row gets one span at most, and only the rows the clip has get
        // any: a disk far taller than them needs no room for the others.
        const long room = std::min<long>(diameter + 2L, std::max(rows_.y2 - rows_.y1 + 1, 0L));
        disk_.emplace(static_cast<unsigned long>(room));
        if (!disk_->ok()) {
            disk_.reset();
            return false;
        }
        // The upper rows fill the arrays from the front and the lower rows from the back. The
        // integer disk produces both halves from the outside in, so this leaves the spans in
        // rising row order without a sort.
        upper_ = 0;
        lower_ = static_cast<int>(room);
        nlower_ = 0;
        return true;
    }
    void DiskRow(long x1, long x2, long y, bool lower) override {
        if (y < rows_.y1 || y > rows_.y2) return;
        PieceSpans& s = *disk_;
        if (!lower) {
            if (PutSpan(&s.points[upper_], &s.widths[upper_], x1, x2, y)) upper_++;
        } else if (PutSpan(&s.points[lower_ - 1], &s.widths[lower_ - 1], x1, x2, y)) {
            lower_--;
            nlower_++;
        }
    }
    void DiskEnd() override {
        PieceSpans& s = *disk_;
        // Close the gap between the top half and the bottom half.
        for (int i = 0; i < nlower_; i++) {
            // The target never lies past the source, so copying upwards from i = 0 is sound even
            // where the ranges overlap. With room for 6, three upper and two lower rows, entries 4
            // and 5 move to 3 and 4.
            s.points[upper_ + i] = s.points[lower_ + i];
            s.widths[upper_ + i] = s.widths[lower_ + i];
        }
        s.count = upper_ + nlower_;
        Emit(pDraw_, pGC_, pixel_, spanData_, s);
        disk_.reset();
    }

  private:
    // Needs spanData_; callers test it first.
    SpanGroup* Group() const {
        SpanGroup* other;
        return GroupOf(pGC_, pixel_, spanData_, &other);
    }
    // The held piece still tells what the group holds.
    bool StillHeld() const {
        // A sink has no removals count to compare against, so nothing is treated as held there.
        if (!spanData_ || spanData_->sink || !held_.valid) return false;
        SpanGroup* other;
        const SpanGroup* group = GroupOf(pGC_, pixel_, spanData_, &other);
        return group->removals == held_.removals && (!other || !other->cutShort);
    }
    Drawable* pDraw_;
    GC* pGC_;
    unsigned long pixel_;
    LineSpanData* spanData_;
    HeldPiece held_;
    // Rows the group was last found to hold whole, first to last.
    struct Held {
        const SpanGroup* group;
        long removals;
        bool cutShort;
        long first, last;
    } heldRows_{nullptr, 0, false, 1, 0};
    // Has a value between DiskBegin and DiskEnd and is empty otherwise, so large heap arrays do
    // not outlive their disk.
    std::optional<PieceSpans> disk_;
    SpanBounds rows_{};
    int upper_ = 0, lower_ = 0, nlower_ = 0;
};

void LineArc(WideLineOut& out, Drawable* pDraw, GC* pGC, LineFace* leftFace, LineFace* rightFace,
             double xorg, double yorg, Bool isInt);

} // namespace

void miMiter() {}
void miNotMiter() {}

SpanBounds miSpanBounds(Drawable* pDraw, GC* pGC) {
    // A quarter of the long range stands for no limit, which leaves room to add origins and line
    // widths without overflow.
    constexpr SpanBounds everything = {LONG_MIN / 4, LONG_MIN / 4, LONG_MAX / 4, LONG_MAX / 4};
    if (miGCPrivateIndex < 0 || !pGC->devPrivates) return everything;
    auto* priv = static_cast<FbGCPrivate*>(pGC->devPrivates[miGCPrivateIndex].ptr);
    // Window spans are in screen coordinates only with the translate flag.
    if (!priv || !priv->pCompositeClip || (pDraw->type != DrawablePixmap && !pGC->miTranslate))
        return everything;
    // The box's far edges are exclusive, while the bounds name the last column and row. They
    // describe the clip's extents only, so a clip of several rectangles still has hidden parts
    // inside them.
    const Box& e = priv->pCompositeClip->extents;
    return {e.x1, e.y1, e.x2 - 1L, e.y2 - 1L};
}

SpanBounds miDrawableBounds(Drawable* pDraw, GC* pGC) {
    SpanBounds b = miSpanBounds(pDraw, pGC);
    // The no-limit value is left unshifted so that it stays recognisable.
    if (pGC->miTranslate && b.x1 > LONG_MIN / 4) {
        b.x1 -= pDraw->x;
        b.x2 -= pDraw->x;
        b.y1 -= pDraw->y;
        b.y2 -= pDraw->y;
    }
    return b;
}

// Sets an edge to its first pixel row and returns that row. The line is given by k = x * dy - y *
// dx relative to (xi, yi), so the x on row y is (k + y * dx) / dy. A right edge (left = 0) gets
// the last pixel before the line and a left edge (left = 1) the one after it, so two pieces
// sharing a line neither overlap nor leave a gap there.
int miPolyBuildEdge(double /*x0*/, double y0, double k, int dx, int dy, int xi, int yi, int left,
                    PolyEdge* edge) {
    // Reversing the direction negates k as well, so the line stays the same while the steps run
    // downwards.
    if (dy < 0) {
        dy = -dy;
        dx = -dx;
        k = -k;
    }
    if (dy == 0) {
        // Callers never pass a horizontal side; never divide by it.
        DisabledEdge(edge);
        return Clamp(miICeil(y0) + yi);
    }
    long long y = miICeil(y0);
    // Works in 64 bits, as y * dx can exceed an int for long, wide lines.
    long long xady = miICeil(k) + y * dx;
    long long x;
    // Both branches give the ceiling of xady / dy, less one; they differ because integer division
    // rounds towards zero. With dy = 3, xady = 7 gives x = 2 and xady = 0 gives x = -1.
    if (xady <= 0)
        x = -(-xady / dy) - 1;
    else
        x = (xady - 1) / dy;
    // The remainder is between 1 and dy, and mirroring it for a negative dx keeps it there. The
    // stored error is therefore between 1 - dy and 0. For xady = 7, dx = 4 and dy = 3, e is 1,
    // stepx 1, the leftover dx 1 and edge->e -2.
    long long e = xady - x * dy;
    if (dx >= 0) {
        edge->signdx = 1;
        edge->stepx = dx / dy;
        edge->dx = dx % dy;
    } else {
        edge->signdx = -1;
        edge->stepx = -(-dx / dy);
        edge->dx = -dx % dy;
        e = dy - e + 1;
    }
    edge->dy = dy;
    edge->x = Clamp(x + left + xi);
    edge->e = static_cast<int>(e - dy);
    return Clamp(y + yi);
}

// Splits a polygon into a left and a right chain of edges from its top vertex to its bottom one
// and returns the first row. slopes[i] is the side from vertices[i] to the next vertex. The walk
// needs the sides to run steadily down both ways, as in the triangles and quadrilaterals LineJoin
// builds.
int miPolyBuildPoly(PolyVertex* vertices, PolySlope* slopes, int count, int xi, int yi,
                    PolyEdge* left, PolyEdge* right, int* pnleft, int* pnright, int* h) {
    int top = 0, bottom = 0;
    double miny = vertices[0].y, maxy = vertices[0].y;
    for (int i = 1; i < count; i++) {
        // On equal heights the first vertex stays the top and the last becomes the bottom, so a
        // horizontal side lies at the end of a chain, where it is skipped.
        if (vertices[i].y < miny) {
            top = i;
            miny = vertices[i].y;
        }
        if (vertices[i].y >= maxy) {
            bottom = i;
            maxy = vertices[i].y;
        }
    }
    int clockwise = 1, slopeoff = 0;
    int j = Around(top, -1, count);
    // Compares the two sides that meet at the top vertex to learn which way round the vertices
    // run. Going backwards, the side to follow has the index before the vertex, hence slopeoff =
    // -1.
    if (static_cast<long long>(slopes[j].dy) * slopes[top].dx >
        static_cast<long long>(slopes[top].dy) * slopes[j].dx) {
        clockwise = -1;
        slopeoff = -1;
    }
    int bottomy = Clamp(miICeil(maxy) + yi);
    int topy = bottomy, lasty = 0, nright = 0, nleft = 0;
    int i = top, s = Around(top, slopeoff, count);
    while (i != bottom) {
        // Horizontal sides have no rows of their own and get no edge.
        if (slopes[s].dy != 0) {
            int y = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx,
                                    slopes[s].dy, xi, yi, 0, &right[nright]);
            // An edge's height is known once the next one starts, so it is filled in one step
            // late. The last edge gets its height after the loop, from the bottom row.
            if (nright != 0)
                right[nright - 1].height = y - lasty;
            else
                topy = y;
            nright++;
            lasty = y;
        }
        i = Around(i, clockwise, count);
        s = Around(s, clockwise, count);
    }
    if (nright != 0) right[nright - 1].height = bottomy - lasty;
    // The other chain leaves the top vertex by its other side, so both the direction and the
    // offset are reversed.
    slopeoff = slopeoff == 0 ? -1 : 0;
    i = top;
    s = Around(top, slopeoff, count);
    while (i != bottom) {
        if (slopes[s].dy != 0) {
            int y = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx,
                                    slopes[s].dy, xi, yi, 1, &left[nleft]);
            if (nleft != 0) left[nleft - 1].height = y - lasty;
            nleft++;
            lasty = y;
        }
        i = Around(i, -clockwise, count);
        s = Around(s, -clockwise, count);
    }
    if (nleft != 0) left[nleft - 1].height = bottomy - lasty;
    *pnleft = nleft;
    *pnright = nright;
    *h = bottomy - topy;
    // The height written through h excludes the bottom row, the ceiling of the lowest y. If no
    // side has rows, topy still equals bottomy and the height is 0.
    return topy;
}

namespace {

// A piece on rows first to last that its group holds whole where they can
// be seen adds nothing, whatever its columns.
bool Needless(GC* pGC, unsigned long pixel, LineSpanData* spanData, const SpanBounds& b, long first,
              long last) {
    // The rows must already be in span coordinates and limited to the visible box, because this
    // version converts nothing.
    if (miDashCover && pixel == pGC->fgPixel && miDashCover->Holds(first, last)) return true;
    if (!spanData) return false;
    if (spanData->sink) return spanData->sink->Holds(first, last);
    SpanGroup* other;
    const SpanGroup* group = GroupOf(pGC, pixel, spanData, &other);
    return miSpanGroupHoldsRows(group, other, first, last, b.x1, b.x2);
}

// The helpers below, answering whether a group already held the piece.
bool FillPolyPiece(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int y,
                   int overall_height, const PolyEdge* left, const PolyEdge* right, int left_count,
                   int right_count) {
    // An empty piece changes nothing, which is the same answer as a piece already held.
    if (overall_height <= 0) return true;
    long ly = y, xorg = 0;
    if (pGC->miTranslate) {
        ly += pDraw->y;
        xorg = pDraw->x;
    }
    // Only the rows that can be seen get spans; the edges jump over the
    // others.
    const SpanBounds b = miSpanBounds(pDraw, pGC);
    const long first = std::max(ly, b.y1), last = std::min(ly + overall_height - 1, b.y2);
    if (last < first || Needless(pGC, pixel, spanData, b, first, last)) return true;
    PieceSpans s(static_cast<unsigned long>(last - first + 1));
    if (!s.ok()) {
        // The body could not be recorded, so the lone segment's record must not be kept: replaying
        // it would draw nothing.
        if (loneDrawn) loneDrawn->whole = false;
        return false;
    }
    // The left and right x are both inclusive, so r.x == l.x is one pixel wide and r.x < l.x is an
    // empty row. One span per row at most is what lets the storage be sized by rows.
    miWalkPolyRows(ly, overall_height, left, right, left_count, right_count, first, last,
                   [&](const PolyEdge& l, const PolyEdge& r, long row) {
                       if (r.x >= l.x && PutSpan(&s.points[s.count], &s.widths[s.count], l.x + xorg,
                                                 r.x + xorg, row))
                           s.count++;
                   });
    return Emit(pDraw, pGC, pixel, spanData, s);
}

bool FillRectPiece(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int x,
                   int y, int w, int h) {
    if (w <= 0 || h <= 0) return true;
    // PolyFillRect takes coordinates relative to the drawable, so the origin is not added here.
    // The grouped path below makes spans and does add it.
    if (!spanData) {
        // The rectangle is clipped to what a Rectangle can hold.
        long x1 = x < SHRT_MIN ? SHRT_MIN : x, y1 = y < SHRT_MIN ? SHRT_MIN : y;
        long x2 = static_cast<long>(x) + w, y2 = static_cast<long>(y) + h;
        if (x2 > SHRT_MAX) x2 = SHRT_MAX;
        if (y2 > SHRT_MAX) y2 = SHRT_MAX;
        if (x2 <= x1 || y2 <= y1) return false;
        Rectangle rect;
        rect.x = static_cast<INT16>(x1);
        rect.y = static_cast<INT16>(y1);
        rect.width = static_cast<CARD16>(x2 - x1);
        // After clipping, a side is at most 32767 - (-32768) = 65535, the largest value a CARD16
        // holds.
        rect.height = static_cast<CARD16>(y2 - y1);
        ForegroundSwap swap(pDraw, pGC, pixel);
        pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);
        return false;
    }
    long lx = x, ly = y;
    if (pGC->miTranslate) {
        lx += pDraw->x;
        ly += pDraw->y;
    }
    const SpanBounds b = miSpanBounds(pDraw, pGC);
    const long first = std::max(ly, b.y1), last = std::min(ly + h - 1, b.y2);
    if (last < first || Needless(pGC, pixel, spanData, b, first, last)) return true;
    PieceSpans s(static_cast<unsigned long>(last - first + 1));
    if (!s.ok()) return false;
    for (long row = first; row <= last; row++)
        if (PutSpan(&s.points[s.count], &s.widths[s.count], lx, lx + w - 1, row)) s.count++;
    return Emit(pDraw, pGC, pixel, spanData, s);
}

} // namespace

void miFillPolyHelper(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int y,
                      int overall_height, PolyEdge* left, PolyEdge* right, int left_count,
                      int right_count) {
    FillPolyPiece(pDraw, pGC, pixel, spanData, y, overall_height, left, right, left_count,
                  right_count);
}

void miFillRectPolyHelper(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
                          int x, int y, int w, int h) {
    FillRectPiece(pDraw, pGC, pixel, spanData, x, y, w, h);
}

void miLineOnePoint(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int x,
                    int y) {
    (void)spanData;
    ForegroundSwap swap(pDraw, pGC, pixel);
    // PolyPoint takes drawable coordinates in mode 0, with no origin added. Other fill styles go
    // through FillSpans, which needs the translated position.
    if (pGC->fillStyle == FillSolid) {
        Point pt;
        pt.x = static_cast<INT16>(x);
        pt.y = static_cast<INT16>(y);
        pGC->ops->PolyPoint(pDraw, pGC, 0, 1, &pt);
        return;
    }
    long lx = x, ly = y;
    if (pGC->miTranslate) {
        lx += pDraw->x;
        ly += pDraw->y;
    }
    Point pt;
    int wid;
    if (PutSpan(&pt, &wid, lx, lx, ly)) pGC->ops->FillSpans(pDraw, pGC, 1, &pt, &wid, TRUE);
}

namespace {

void LineJoin(WideLineOut& out, Drawable* pDraw, GC* pGC, LineFace* pLeft, LineFace* pRight) {
    // A local copy, because a miter that is too long is turned into a bevel further down.
    int joinStyle = pGC->joinStyle;
    int lw = static_cast<int>(pGC->lineWidth);
    // No join reaches further than a miter at its limit, under 5.3 widths
    // from its point: one out of sight or on rows taken as drawn is not
    // worked out.
    if (out.grouped) {
        // The miter limit puts the tip at most sqrt(108.86) / 2, about 5.22 widths, from the join
        // point. Six widths and two pixels therefore cover it with room for rounding.
        const long reach = 6L * lw + 2;
        if (out.bounds.Misses(pLeft->x - reach, pLeft->y - reach, pLeft->x + reach,
                              pLeft->y + reach) ||
            out.Needless(pLeft->y - reach, pLeft->y + reach))
            return;
    }
    if (lw == 1 && !out.grouped) {
        // Lines going the same way across need no join at width 1.
        if ((pLeft->dx >= 0) == (pRight->dx <= 0)) return;
        if (joinStyle != JoinRound) {
            // The cross product of the two directions; zero means the lines are parallel and leave
            // no wedge to fill. It is taken in 64 bits because the products can exceed an int.
            long long denom = -static_cast<long long>(pLeft->dx) * pRight->dy +
                              static_cast<long long>(pRight->dx) * pLeft->dy;
            if (denom == 0) return;
        }
        if (joinStyle != JoinMiter) {
            out.OnePoint(pLeft->x, pLeft->y);
            return;
        }
    } else {
        if (joinStyle == JoinRound) {
            LineArc(out, pDraw, pGC, pLeft, pRight, 0.0, 0.0, TRUE);
            return;
        }
        long long denom = -static_cast<long long>(pLeft->dx) * pRight->dy +
                          static_cast<long long>(pRight->dx) * pLeft->dy;
        if (denom == 0) return;
    }
    long long denom = -static_cast<long long>(pLeft->dx) * pRight->dy +
                      static_cast<long long>(pRight->dx) * pLeft->dy;
    // Works on copies, since the signs are flipped below and the caller's faces must survive.
    LineFace left = *pLeft, right = *pRight;
    int swapslopes = 0;
    // The sign of the cross product tells which side of the bend is open. One face is flipped so
    // that both corner points lie on that outer side.
    if (denom > 0) {
        left.xa = -left.xa;
        left.ya = -left.ya;
        left.dx = -left.dx;
        left.dy = -left.dy;
    } else {
        swapslopes = 1;
        right.xa = -right.xa;
        right.ya = -right.ya;
        right.dx = -right.dx;
        right.dy = -right.dy;
    }
    PolyVertex vertices[4];
    PolySlope slopes[4];
    // The corners are the right face's corner, the join point, the left face's corner and, for a
    // miter, the tip. Sides 0 and 1 pass through the join point, which is the origin here, so
    // their k is 0.
    vertices[0] = {right.xa, right.ya};
    slopes[0] = {-right.dy, right.dx, 0.0};
    vertices[1] = {0.0, 0.0};
    slopes[1] = {left.dy, -left.dx, 0.0};
    vertices[2] = {left.xa, left.ya};
    int edgecount;
    if (joinStyle == JoinMiter) {
        double ddenom = static_cast<double>(denom);
        // Intersects the two outer border lines to find the tip. denom cannot be zero here,
        // because parallel lines have returned above.
        double my = (left.dy * (right.xa * right.dy - right.ya * right.dx) -
                     right.dy * (left.xa * left.dy - left.ya * left.dx)) /
                    ddenom;
        double mx;
        // x comes from whichever border is not horizontal. Both cannot be, or denom would be zero.
        if (left.dy != 0)
            mx = left.xa + (my - left.ya) * static_cast<double>(left.dx) / left.dy;
        else
            mx = right.xa + (my - right.ya) * static_cast<double>(right.dx) / right.dy;
        // Compares squares: the full miter length is twice the tip's distance, hence the factor 4.
        // At width 10 the tip may lie up to about 52.2 from the join point; beyond that the join
        // becomes a bevel and goes through the block below.
        if ((mx * mx + my * my) * 4 > MiterLimit * lw * static_cast<double>(lw)) {
            joinStyle = JoinBevel;
        } else {
            edgecount = 4;
            slopes[2] = {left.dx, left.dy, left.k};
            if (swapslopes) {
                slopes[2].dx = -slopes[2].dx;
                slopes[2].dy = -slopes[2].dy;
                slopes[2].k = -slopes[2].k;
            }
            vertices[3] = {mx, my};
            slopes[3] = {right.dx, right.dy, right.k};
            if (swapslopes) {
                slopes[3].dx = -slopes[3].dx;
                slopes[3].dy = -slopes[3].dy;
                slopes[3].k = -slopes[3].k;
            }
        }
    }
    if (joinStyle != JoinMiter) {
        double dx = right.xa - left.xa, dy = right.ya - left.ya;
        // The bevel's direction is fractional but slopes are integers, so it is scaled until its
        // larger component is 65536. A side of (3, -6) becomes (32768, -65536).
        double scale = std::fabs(dx) > std::fabs(dy) ? std::fabs(dx) : std::fabs(dy);
        if (scale == 0.0) return;
        edgecount = 3;
        slopes[2].dx = static_cast<int>((dx * 65536) / scale);
        slopes[2].dy = static_cast<int>((dy * 65536) / scale);
        // Uses the midpoint of the bevel side to get k, which shares out the error of the rounded
        // slope between both corners.
        slopes[2].k =
            ((left.xa + right.xa) * slopes[2].dy - (left.ya + right.ya) * slopes[2].dx) / 2.0;
    }
    // A join out of sight, or on rows taken as drawn, is not built.
    double minx = vertices[0].x, maxx = minx, miny = vertices[0].y, maxy = miny;
    for (int i = 1; i < edgecount; i++) {
        minx = std::min(minx, vertices[i].x);
        maxx = std::max(maxx, vertices[i].x);
        miny = std::min(miny, vertices[i].y);
        maxy = std::max(maxy, vertices[i].y);
    }
    // Two extra pixels on every side allow for rounding the corners to rows and columns.
    const long jx1 = pLeft->x + static_cast<long>(std::floor(minx)) - 2,
               jx2 = pLeft->x + static_cast<long>(std::ceil(maxx)) + 2,
               jy1 = pLeft->y + static_cast<long>(std::floor(miny)) - 2,
               jy2 = pLeft->y + static_cast<long>(std::ceil(maxy)) + 2;
    if (out.bounds.Misses(jx1, jy1, jx2, jy2) || out.Needless(jy1, jy2)) return;
    PolyEdge lefts[4], rights[4];
    int nleft, nright, height;
    int y = miPolyBuildPoly(vertices, slopes, edgecount, pLeft->x, pLeft->y, lefts, rights, &nleft,
                            &nright, &height);
    out.Poly(y, height, lefts, rights, nleft, nright);
}

} // namespace

void miLineJoin(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
                LineFace* pLeft, LineFace* pRight) {
    SpanOut out(pDraw, pGC, pixel, spanData);
    LineJoin(out, pDraw, pGC, pLeft, pRight);
}

// Builds the edge that cuts a join disk along one face: a line through the centre, at right angles
// to the segment. Returns its first row and reports through leftEdge whether it bounds the disk on
// the left.
int miRoundJoinFace(LineFace* face, PolyEdge* edge, Bool* leftEdge) {
    Bool left = TRUE;
    int dx, dy;
    double xa, ya;
    int y;
    dx = -face->dy;
    dy = face->dx;
    xa = face->xa;
    ya = face->ya;
    // The edge starts at the higher of the face corner and the centre, so that it cuts just the
    // part of the disk on its own side.
    if (ya > 0) {
        ya = 0.0;
        xa = 0.0;
    }
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        left = !left;
    }
    // A face without direction gets a vertical cut, which avoids an edge with no slope.
    if (dx == 0 && dy == 0) dy = 1;
    if (dy == 0) {
        y = Clamp(miICeil(face->ya) + face->y);
        DisabledEdge(edge);
    } else {
        y = miPolyBuildEdge(xa, ya, 0.0, dx, dy, face->x, face->y, !left, edge);
        // Taller than a disk's rows are expected to be, so the edge does not run out while it is
        // stepped.
        edge->height = 32767;
    }
    *leftEdge = !left;
    return y;
}

void miRoundJoinClip(LineFace* pLeft, LineFace* pRight, PolyEdge* edge1, PolyEdge* edge2, int* y1,
                     int* y2, Bool* left1, Bool* left2) {
    long long denom = -static_cast<long long>(pLeft->dx) * pRight->dy +
                      static_cast<long long>(pRight->dx) * pLeft->dy;
    // Flips one face in place so that both point to the outer side of the bend. The faces passed
    // in are changed, so callers must be done with them or hold a copy.
    if (denom >= 0) {
        pLeft->xa = -pLeft->xa;
        pLeft->ya = -pLeft->ya;
    } else {
        pRight->xa = -pRight->xa;
        pRight->ya = -pRight->ya;
    }
    *y1 = miRoundJoinFace(pLeft, edge1, left1);
    *y2 = miRoundJoinFace(pRight, edge2, left2);
}

// Like miRoundJoinFace, but the cut runs across the whole cap: the corner is swapped for its
// opposite where needed, so that the edge begins at the upper end. An integer centre lies on the
// line itself, which makes k 0.
int miRoundCapClip(LineFace* face, Bool isInt, PolyEdge* edge, Bool* leftEdge) {
    Bool left = TRUE;
    int dx = -face->dy, dy = face->dx;
    double xa = face->xa, ya = face->ya;
    double k = isInt ? 0.0 : face->k;
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        xa = -xa;
        ya = -ya;
        left = !left;
    }
    if (dx == 0 && dy == 0) dy = 1;
    int y;
    if (dy == 0) {
        y = Clamp(miICeil(face->ya) + face->y);
        DisabledEdge(edge);
    } else {
        y = miPolyBuildEdge(xa, ya, k, dx, dy, face->x, face->y, !left, edge);
        edge->height = 32767;
    }
    *leftEdge = !left;
    return y;
}

namespace {

void LineArc(WideLineOut& out, Drawable* pDraw, GC* pGC, LineFace* leftFace, LineFace* rightFace,
             double xorg, double yorg, Bool isInt) {
    int xorgi = 0, yorgi = 0;
    if (isInt) {
        LineFace* f = leftFace ? leftFace : rightFace;
        xorgi = f->x;
        yorgi = f->y;
    }
    PolyEdge edge1, edge2;
    // The defaults say that there is no cut: dy = -1 is skipped when the limits are set, and row
    // 65536 is not reached by the disk.
    int edgey1 = 65536, edgey2 = 65536;
    Bool edgeleft1 = FALSE, edgeleft2 = FALSE;
    edge1.x = edge2.x = 0;
    edge1.dy = edge2.dy = -1;
    edge1.dx = edge2.dx = edge1.stepx = edge2.stepx = edge1.e = edge2.e = 0;
    edge1.signdx = edge2.signdx = edge1.height = edge2.height = 0;
    // A disk has to be cut when caps are round but joins are not, or joins are round and caps
    // butt, since a whole disk would show past the face. Solid lines of width 2 or less are left
    // uncut.
    if ((pGC->lineStyle != LineSolid || pGC->lineWidth > 2) &&
        ((pGC->capStyle == CapRound && pGC->joinStyle != JoinRound) ||
         (pGC->joinStyle == JoinRound && pGC->capStyle == CapButt))) {
        if (isInt) {
            xorg = static_cast<double>(xorgi);
            yorg = static_cast<double>(yorgi);
        }
        if (leftFace && rightFace) {
            miRoundJoinClip(leftFace, rightFace, &edge1, &edge2, &edgey1, &edgey2, &edgeleft1,
                            &edgeleft2);
        } else if (leftFace) {
            edgey1 = miRoundCapClip(leftFace, isInt, &edge1, &edgeleft1);
        } else if (rightFace) {
            edgey2 = miRoundCapClip(rightFace, isInt, &edge2, &edgeleft2);
        }
        // Cutting is done only by the floating disk, so an integer centre is handed over as
        // doubles.
        isInt = FALSE;
    }
    // A disk that cannot be seen is not drawn at all.
    const double cx = isInt ? xorgi : xorg, cy = isInt ? yorgi : yorg;
    const double reach = pGC->lineWidth / 2.0 + 2.0;
    const SpanBounds& b = out.bounds;
    if (cx + reach < b.x1 || cx - reach > b.x2 || cy + reach < b.y1 || cy - reach > b.y2) return;
    // Nor one whose pixels all lie further from the box than its radius,
    // off a corner.
    const double offx = std::max({b.x1 - cx, cx - b.x2, 0.0}),
                 offy = std::max({b.y1 - cy, cy - b.y2, 0.0});
    // Passing the box test is not enough: near a corner of the box both offsets can be within
    // reach while their diagonal is not.
    if (offx * offx + offy * offy > reach * reach) return;
    if (out.Needless(static_cast<long>(std::floor(cy - reach)),
                     static_cast<long>(std::ceil(cy + reach))))
        return;
    // Both disks emit at most one span a row; the floating one spans one
    // row more than the width.
    if (!out.DiskBegin(static_cast<int>(pGC->lineWidth))) return;
    // Only the rows the clip can show are walked.
    const long yoff = pGC->miTranslate ? pDraw->y : 0;
    // The bounds are relative to the drawable, while the disk walkers compare screen rows, so the
    // origin is added back.
    const long first = b.y1 + yoff, last = b.y2 + yoff;
    if (isInt)
        LineArcI(out, pDraw, pGC, xorgi, yorgi, first, last);
    else
        LineArcD(out, pDraw, pGC, xorg, yorg, &edge1, edgey1, edgeleft1, &edge2, edgey2, edgeleft2,
                 first, last);
    out.DiskEnd();
}

} // namespace

void miLineArc(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
               LineFace* leftFace, LineFace* rightFace, double xorg, double yorg, Bool isInt) {
    SpanOut out(pDraw, pGC, pixel, spanData);
    LineArc(out, pDraw, pGC, leftFace, rightFace, xorg, yorg, isInt);
}

void miLineProjectingCap(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
                         LineFace* face) {
    int lw = static_cast<int>(pGC->lineWidth);
    int dx = face->dx, dy = face->dy;
    double k = face->k;
    int xorgi = face->x, yorgi = face->y;
    PolyEdge lefts[2], rights[2];
    if (dy == 0) {
        // An upright edge: stepx and dx are both 0, so x stays the same on each row and the error
        // term has no effect.
        lefts[0].height = lw;
        lefts[0].x = xorgi - (lw >> 1);
        lefts[0].stepx = 0;
        lefts[0].signdx = 1;
        lefts[0].e = -lw;
        lefts[0].dx = 0;
        lefts[0].dy = lw;
        rights[0] = lefts[0];
        rights[0].x = xorgi;
        miFillPolyHelper(pDraw, pGC, pixel, spanData, yorgi - (lw >> 1), lw, lefts, rights, 1, 1);
        return;
    }
    if (dx == 0) {
        int topy = yorgi - (lw >> 1);
        int height = yorgi + dy - topy;
        if (height <= 0) return;
        lefts[0].height = height;
        lefts[0].x = xorgi - (lw >> 1);
        lefts[0].stepx = 0;
        lefts[0].signdx = 1;
        lefts[0].e = -height;
        lefts[0].dx = 0;
        lefts[0].dy = height;
        rights[0] = lefts[0];
        rights[0].x = xorgi - (lw >> 1) + lw - 1;
        miFillPolyHelper(pDraw, pGC, pixel, spanData, topy, height, lefts, rights, 1, 1);
        return;
    }
    double xa = face->xa, ya = face->ya;
    // The face vector turned by a quarter, so it runs along the line and is also half the width
    // long. It is how far the cap reaches past the end point.
    double projectXoff = -ya, projectYoff = xa;
    PolyEdge rightSide, leftSide, topFace, bottomFace;
    int righty = miPolyBuildEdge(xa, ya, k, dx, dy, xorgi, yorgi, 0, &rightSide);
    xa = -xa;
    ya = -ya;
    k = -k;
    int lefty =
        miPolyBuildEdge(xa - projectXoff, ya - projectYoff, k, dx, dy, xorgi, yorgi, 1, &leftSide);
    if (dx > 0) {
        xa = -xa;
        ya = -ya;
    }
    int topy = miPolyBuildEdge(xa - projectXoff, ya - projectYoff,
                               (xa - projectXoff) * dx + (ya - projectYoff) * dy, -dy, dx, xorgi,
                               yorgi, dx > 0, &topFace);
    int bottomy = miPolyBuildEdge(xa, ya, 0.0, -dy, dx, xorgi, yorgi, dx < 0, &bottomFace);
    double maxy = -ya;
    int finaly = Clamp(miICeil(maxy) + yorgi);
    PolyEdge *left, *right;
    if (dx < 0) {
        left = lefts;
        right = rights;
        left[0] = leftSide;
        left[1] = bottomFace;
        right[0] = topFace;
        right[1] = rightSide;
        // On each side the first edge ends on the row where the second one begins, and the second
        // ends at the bottom row. This is what the row walker needs to change edges at the right
        // place.
        leftSide.height = bottomy - lefty;
        left[0].height = bottomy - lefty;
        right[1].height = finaly - righty;
        right[0].height = righty - topy;
    } else {
        left = lefts;
        right = rights;
        left[0] = topFace;
        left[1] = leftSide;
        right[0] = rightSide;
        right[1] = bottomFace;
        right[0].height = bottomy - righty;
        left[1].height = finaly - lefty;
        left[0].height = lefty - topy;
    }
    (dx < 0 ? left[1] : right[1]).height = finaly - bottomy;
    miFillPolyHelper(pDraw, pGC, pixel, spanData, topy, finaly - topy, left, right, 2, 2);
}

namespace {

// A segment's faces and the piece it draws, kept for the next segment: a
// polyline that goes to and fro over the same segment sets it up once.
struct SegmentMemo {
    bool valid = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, lw = 0;
    Bool projectLeft = FALSE, projectRight = FALSE;
    LineFace top, bottom;
    // The piece: a rectangle, a polygon, or none where it cannot be seen.
    enum { None, Rect, Poly } kind = None;
    int x = 0, y = 0, w = 0, h = 0;
    PolyEdge lefts[2], rights[2];

    // Compares the ends after they have been ordered from top to bottom, so a segment traced back
    // the other way matches too.
    bool Same(int ax1, int ay1, int ax2, int ay2, Bool pl, Bool pr, int alw) const {
        return valid && x1 == ax1 && y1 == ay1 && x2 == ax2 && y2 == ay2 && projectLeft == pl &&
               projectRight == pr && lw == alw;
    }
    void Draw(WideLineOut& out) {
        if (kind == Rect)
            out.Rect(x, y, w, h);
        else if (kind == Poly)
            out.Poly(y, h, lefts, rights, 2, 2);
    }
};

// The faces and piece of a segment from its upper end (x1, y1) down.
void BuildSegment(const SpanBounds& bounds, int lw, int x1, int y1, int x2, int y2,
                  Bool projectLeft, Bool projectRight, bool wanted, SegmentMemo& m) {
    LineFace* leftFace = &m.top;
    LineFace* rightFace = &m.bottom;
    int dx = x2 - x1, dy = y2 - y1;
    leftFace->x = x1;
    leftFace->y = y1;
    leftFace->dx = dx;
    leftFace->dy = dy;
    rightFace->x = x2;
    rightFace->y = y2;
    // The lower face's direction points back into the segment, as the upper one's does. Joins and
    // caps rely on both pointing away from the end point they belong to.
    rightFace->dx = -dx;
    rightFace->dy = -dy;
    // Also takes a segment of zero length: w is then 0 without caps, and the width of the line
    // with projecting ones, which gives a square dot.
    if (dy == 0) {
        rightFace->xa = 0;
        rightFace->ya = lw / 2.0;
        rightFace->k = -(lw * static_cast<double>(dx)) / 2.0;
        leftFace->xa = 0;
        leftFace->ya = -rightFace->ya;
        leftFace->k = rightFace->k;
        int x = x1;
        // The near cap takes the rounded-down half of the width and the far cap the rounded-up
        // half, lw in total. For width 3 from x = 10 to 20 with both caps, x is 9 and w is 13,
        // covering columns 9 to 21. Without a far cap, column x2 is left out.
        if (projectLeft) x -= (lw >> 1);
        int y = y1 - (lw >> 1);
        int w = x2 - x;
        if (projectRight) w += (lw + 1) >> 1;
        m.kind = SegmentMemo::Rect;
        m.x = x;
        m.y = y;
        m.w = w;
        m.h = lw;
        return;
    }
    if (dx == 0) {
        leftFace->xa = lw / 2.0;
        leftFace->ya = 0;
        leftFace->k = (lw * static_cast<double>(dy)) / 2.0;
        rightFace->xa = -leftFace->xa;
        rightFace->ya = 0;
        rightFace->k = leftFace->k;
        int y = y1;
        if (projectLeft) y -= lw >> 1;
        int x = x1 - (lw >> 1);
        int h = y2 - y;
        if (projectRight) h += (lw + 1) >> 1;
        m.kind = SegmentMemo::Rect;
        m.x = x;
        m.y = y;
        m.w = lw;
        m.h = h;
        return;
    }
    // (xa, ya) is half the width at right angles to the line. For dx = 30, dy = 40 and width 10, L
    // is 50 and r 0.1, giving (4, -3), a projection of (3, 4) and k = 250.
    double l = static_cast<double>(lw) / 2.0;
    double L = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    double r = l / L;
    double xa = r * dy, ya = -r * dx;
    double projectXoff = r * dx, projectYoff = r * dy;
    double k = l * L;
    leftFace->xa = xa;
    leftFace->ya = ya;
    leftFace->k = k;
    rightFace->xa = -xa;
    rightFace->ya = -ya;
    rightFace->k = k;
    // Nothing of a segment wholly outside what can be seen, or not wanted,
    // is built: only its faces, for the joins.
    const long reach = lw + 2L;
    if (!wanted ||
        bounds.Misses(std::min(x1, x2) - reach, y1 - reach, std::max(x1, x2) + reach, y2 + reach))
        return;
    PolyEdge rightEdge, leftEdge, topEdge, bottomEdge;
    int righty, lefty;
    // Moving a start point along the line does not change the line's k, so the projecting case
    // alters where the edge begins and nothing else.
    if (projectLeft)
        righty =
            miPolyBuildEdge(xa - projectXoff, ya - projectYoff, k, dx, dy, x1, y1, 0, &rightEdge);
    else
        righty = miPolyBuildEdge(xa, ya, k, dx, dy, x1, y1, 0, &rightEdge);
    if (projectLeft)
        lefty =
            miPolyBuildEdge(-xa - projectXoff, -ya - projectYoff, -k, dx, dy, x1, y1, 1, &leftEdge);
    else
        lefty = miPolyBuildEdge(-xa, -ya, -k, dx, dy, x1, y1, 1, &leftEdge);
    // The corner of the start edge that lies higher.
    double ux = dx > 0 ? xa : -xa, uy = dx > 0 ? ya : -ya;
    int topy, bottomy;
    double maxy;
    // The end sides run along (-dy, dx). Without a cap they pass through the end point and have k
    // 0; with one they are moved out and k is computed from the moved corner.
    if (projectLeft)
        topy = miPolyBuildEdge(ux - projectXoff, uy - projectYoff,
                               (ux - projectXoff) * dx + (uy - projectYoff) * dy, -dy, dx, x1, y1,
                               dx > 0, &topEdge);
    else
        topy = miPolyBuildEdge(ux, uy, 0.0, -dy, dx, x1, y1, dx > 0, &topEdge);
    if (projectRight) {
        bottomy = miPolyBuildEdge(ux + projectXoff, uy + projectYoff,
                                  (ux + projectXoff) * dx + (uy + projectYoff) * dy, -dy, dx, x2,
                                  y2, dx < 0, &bottomEdge);
        maxy = -uy + projectYoff;
    } else {
        bottomy = miPolyBuildEdge(ux, uy, 0.0, -dy, dx, x2, y2, dx < 0, &bottomEdge);
        maxy = -uy;
    }
    int finaly = Clamp(miICeil(maxy) + y2);
    PolyEdge* lefts = m.lefts;
    PolyEdge* rights = m.rights;
    // Which side the two end edges fall on depends on the slant. For (0, 0) to (30, 40) at width
    // 10, the rows are topy = -3, lefty = 3, righty = -3, bottomy = 37 and finaly = 43, so the
    // left heights are 6 and 40 and the right ones 40 and 6, both 46 in total.
    if (dx < 0) {
        leftEdge.height = bottomy - lefty;
        lefts[0] = leftEdge;
        lefts[1] = bottomEdge;
        rightEdge.height = finaly - righty;
        topEdge.height = righty - topy;
        rights[0] = topEdge;
        rights[1] = rightEdge;
        lefts[1].height = finaly - bottomy;
    } else {
        rightEdge.height = bottomy - righty;
        leftEdge.height = finaly - lefty;
        topEdge.height = lefty - topy;
        lefts[0] = topEdge;
        lefts[1] = leftEdge;
        rights[0] = rightEdge;
        rights[1] = bottomEdge;
        rights[1].height = finaly - bottomy;
    }
    m.kind = SegmentMemo::Poly;
    m.y = topy;
    m.h = finaly - bottomy + bottomy - topy;
}

void WideSegment(WideLineOut& out, GC* pGC, int x1, int y1, int x2, int y2, Bool projectLeft,
                 Bool projectRight, LineFace* leftFace, LineFace* rightFace, SegmentMemo& m) {
    int lw = static_cast<int>(pGC->lineWidth);
    // Orders the ends downwards, or left to right on one row. The caps and the face pointers are
    // swapped along with them, so leftFace still receives the face at the caller's first point.
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(projectLeft, projectRight);
        std::swap(leftFace, rightFace);
    }
    if (!m.Same(x1, y1, x2, y2, projectLeft, projectRight, lw)) {
        // BuildSegment can return with faces only and leave kind untouched, so an earlier piece
        // must be cleared first or it would be drawn again.
        m.kind = SegmentMemo::None;
        // Rows taken as drawn now may not be later: such a segment is not
        // kept for the next.
        const long reach = lw + 2L;
        // A segment out of sight counts as wanted: the bounds stay the same for the memo's life,
        // so its empty piece may be reused. One skipped because its rows are held is not marked
        // valid.
        const bool wanted = out.bounds.Misses(std::min(x1, x2) - reach, y1 - reach,
                                              std::max(x1, x2) + reach, y2 + reach) ||
                            !out.Needless(y1 - reach, y2 + reach);
        BuildSegment(out.bounds, lw, x1, y1, x2, y2, projectLeft, projectRight, wanted, m);
        m.x1 = x1;
        m.y1 = y1;
        m.x2 = x2;
        m.y2 = y2;
        m.lw = lw;
        m.projectLeft = projectLeft;
        m.projectRight = projectRight;
        m.valid = wanted;
    }
    *leftFace = m.top;
    *rightFace = m.bottom;
    m.Draw(out);
}

} // namespace

void miWideSegment(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int x1,
                   int y1, int x2, int y2, Bool projectLeft, Bool projectRight, LineFace* leftFace,
                   LineFace* rightFace) {
    SpanOut out(pDraw, pGC, pixel, spanData);
    SegmentMemo memo;
    WideSegment(out, pGC, x1, y1, x2, y2, projectLeft, projectRight, leftFace, rightFace, memo);
}

LineSpanData* miSetupSpanData(GC* pGC, LineSpanData* spanData, int npt) {
    // Two points without round caps make one body that cannot overlap itself, and an alu that
    // miCarefulAlu does not pick out needs no merging. Null tells callers to draw directly.
    if ((npt < 3 && pGC->capStyle != CapRound) || !miCarefulAlu(pGC->alu)) return nullptr;
    // Must match GroupOf and miCleanupSpanData, which touch bgGroup for this line style only.
    if (pGC->lineStyle == LineDoubleDash) miInitSpanGroup(&spanData->bgGroup);
    miInitSpanGroup(&spanData->fgGroup);
    return spanData;
}

void miCleanupSpanData(Drawable* pDraw, GC* pGC, LineSpanData* spanData) {
    if (pGC->lineStyle == LineDoubleDash) {
        {
            // The inner block ends the swap before the foreground group is filled with the GC's
            // own foreground.
            ForegroundSwap swap(pDraw, pGC, pGC->bgPixel);
            miFillUniqueSpanGroup(pDraw, pGC, &spanData->bgGroup);
        }
        miFreeSpanGroup(&spanData->bgGroup);
    }
    miFillUniqueSpanGroup(pDraw, pGC, &spanData->fgGroup);
    miFreeSpanGroup(&spanData->fgGroup);
}

// Draws each segment and then the join to the one before it, with caps at the two ends. A path
// that returns to its first point gets a closing join in place of the caps.
void miWideLineTo(WideLineOut& out, Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts) {
    if (npt <= 0) return;
    int x2 = pPts->x, y2 = pPts->y;
    Bool selfJoin = FALSE;
    if (npt > 1) {
        // Relative points have to be added up to find the last position. The sums are long because
        // many 16-bit steps can pass that range.
        long xs = x2, ys = y2;
        if (mode == CoordModePrevious) {
            for (int i = 1; i < npt; i++) {
                xs += pPts[i].x;
                ys += pPts[i].y;
            }
        } else {
            xs = pPts[npt - 1].x;
            ys = pPts[npt - 1].y;
        }
        if (xs == x2 && ys == y2) selfJoin = TRUE;
    }
    Bool projectLeft = pGC->capStyle == CapProjecting && !selfJoin;
    Bool projectRight = FALSE;
    LineFace leftFace, rightFace, prevRightFace, firstFace;
    Bool first = TRUE, somethingDrawn = FALSE;
    int lw = static_cast<int>(pGC->lineWidth);
    long lx2 = x2, ly2 = y2;
    SegmentMemo memo;
    for (int i = 1; i < npt; i++) {
        long lx1 = lx2, ly1 = ly2;
        if (mode == CoordModePrevious) {
            lx2 += pPts[i].x;
            ly2 += pPts[i].y;
        } else {
            lx2 = pPts[i].x;
            ly2 = pPts[i].y;
        }
        // A repeated point has no direction and would give a join without a usable face, so it is
        // passed over and the segments around it are joined directly.
        if (lx1 == lx2 && ly1 == ly2) continue;
        somethingDrawn = TRUE;
        if (i == npt - 1 && pGC->capStyle == CapProjecting && !selfJoin) projectRight = TRUE;
        WideSegment(out, pGC, static_cast<int>(lx1), static_cast<int>(ly1), static_cast<int>(lx2),
                    static_cast<int>(ly2), projectLeft, projectRight, &leftFace, &rightFace, memo);
        if (first) {
            if (selfJoin) {
                // Saved by value, because the closing join needs it after leftFace has been
                // reused.
                firstFace = leftFace;
            } else if (pGC->capStyle == CapRound) {
                if (lw == 1 && !out.grouped)
                    out.OnePoint(static_cast<int>(lx1), static_cast<int>(ly1));
                else
                    LineArc(out, pDraw, pGC, &leftFace, nullptr, 0.0, 0.0, TRUE);
            }
        } else {
            LineJoin(out, pDraw, pGC, &leftFace, &prevRightFace);
        }
        // Has to follow the join, which still needs the previous segment's end face and may flip
        // it in place.
        prevRightFace = rightFace;
        first = FALSE;
        projectLeft = FALSE;
    }
    if (somethingDrawn) {
        if (selfJoin)
            LineJoin(out, pDraw, pGC, &firstFace, &prevRightFace);
        else if (pGC->capStyle == CapRound) {
            if (lw == 1 && !out.grouped)
                out.OnePoint(static_cast<int>(lx2), static_cast<int>(ly2));
            else
                LineArc(out, pDraw, pGC, nullptr, &prevRightFace, 0.0, 0.0, TRUE);
        }
    } else {
        // All points equal: a dot of the cap's shape.
        projectLeft = pGC->capStyle == CapProjecting;
        // Used for one point, or several equal ones. The closed-path flag is set for the latter
        // but is ignored here, so the cap shape still appears. Butt caps give an empty rectangle.
        WideSegment(out, pGC, static_cast<int>(lx2), static_cast<int>(ly2), static_cast<int>(lx2),
                    static_cast<int>(ly2), projectLeft, projectLeft, &leftFace, &rightFace, memo);
        if (pGC->capStyle == CapRound) {
            LineArc(out, pDraw, pGC, &leftFace, nullptr, 0.0, 0.0, TRUE);
            // Turns the second face the other way, so that where the disks are cut the two calls
            // draw opposite halves. A face with dx 0 and dy 0 is treated as pointing right.
            rightFace.dx = -1;
            LineArc(out, pDraw, pGC, nullptr, &rightFace, 0.0, 0.0, TRUE);
        }
    }
}

namespace {

// What a lone slanted segment without round caps drew (its body alone), for
// the same segment again: PolySegment hands over one at a time, and the
// segments of a request are often alike.  The spans are a function of the
// ends, the width, the caps and the clip's box.
class LoneSolids {
  public:
    // Holds what decides the spans. The pixel and fill are left out because a replay uses the GC
    // as it is at that time.
    struct Key {
        int x1, y1, x2, y2;
        unsigned width;
        bool projecting;
        long bx1, by1, bx2, by2, ox, oy;
        bool operator==(const Key&) const = default;
    };
    static bool KeyOf(Drawable* pDraw, GC* pGC, const Point* pts, Key* k) {
        // Horizontal and vertical segments are filled as rectangles and record no spans, and round
        // caps add more batches than a record can take, so neither can be replayed.
        if (pGC->capStyle == CapRound || pts[0].x == pts[1].x || pts[0].y == pts[1].y) return false;
        const SpanBounds b = miSpanBounds(pDraw, pGC);
        *k = {pts[0].x,
              pts[0].y,
              pts[1].x,
              pts[1].y,
              pGC->lineWidth,
              pGC->capStyle == CapProjecting,
              b.x1,
              b.y1,
              b.x2,
              b.y2,
              pGC->miTranslate ? pDraw->x : 0,
              pGC->miTranslate ? pDraw->y : 0};
        return true;
    }
    static bool Replay(Drawable* pDraw, GC* pGC, const Key& k) {
        // An entry may sit in either of two neighbouring places. The slot comes from part of the
        // key, so the whole key is compared before it is used.
        const unsigned slot = SlotOf(k);
        for (unsigned w = 0; w < 2; w++) {
            const Entry& e = table_[slot + w];
            if (!e.used || !(e.key == k)) continue;
            // A stored count of 0 is a real answer: the segment showed nothing, and there is
            // nothing to fill.
            if (e.drawn.count) {
                // FillSpans may change what it is handed.
                Point pts[LoneDrawn::MaxSpans];
                int widths[LoneDrawn::MaxSpans];
                std::copy(e.drawn.points, e.drawn.points + e.drawn.count, pts);
                std::copy(e.drawn.widths, e.drawn.widths + e.drawn.count, widths);
                pGC->ops->FillSpans(pDraw, pGC, e.drawn.count, pts, widths, TRUE);
            }
            return true;
        }
        return false;
    }
    static void Keep(const Key& k, const LoneDrawn& d) {
        if (!d.whole) return;
        // Alternates between the two places with one counter shared by the whole table, so an old
        // entry is overwritten without looking at its age.
        Entry& e = table_[SlotOf(k) + (victim_++ & 1)];
        e.used = true;
        e.key = k;
        e.drawn = d;
    }

  private:
    struct Entry {
        bool used;
        Key key;
        LoneDrawn drawn;
    };
    static constexpr unsigned Slots = 512;
    static unsigned SlotOf(const Key& k) {
        return miLoneSlot({k.x1, k.y1, k.x2, k.y2, static_cast<long>(k.width), k.bx1, k.by1},
                          Slots);
    }
    static Entry table_[Slots];
    static inline unsigned victim_ = 0;
};
LoneSolids::Entry LoneSolids::table_[LoneSolids::Slots] = {};

} // namespace

void miWideLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts) {
    if (npt <= 0) return;
    LineSpanData spanDataRec;
    LineSpanData* spanData = miSetupSpanData(pGC, &spanDataRec, npt);
    LoneSolids::Key lone;
    // The key reads both points as absolute, which rules out relative mode. Being ungrouped with
    // two points ensures a single body, and the test of loneDrawn keeps a nested call from taking
    // over a recording in progress.
    const bool kept = !spanData && npt == 2 && mode != CoordModePrevious && !loneDrawn &&
                      LoneSolids::KeyOf(pDraw, pGC, pPts, &lone);
    if (kept && LoneSolids::Replay(pDraw, pGC, lone)) return;
    LoneDrawn drawn;
    if (kept) loneDrawn = &drawn;
    SpanOut out(pDraw, pGC, pGC->fgPixel, spanData);
    miWideLineTo(out, pDraw, pGC, mode, npt, pPts);
    if (kept) {
        // Cleared before drawn goes out of scope, and before anything else can add spans to the
        // record.
        loneDrawn = nullptr;
        LoneSolids::Keep(lone, drawn);
    }
    // Grouped lines have put nothing on the drawable up to here; this call paints and frees the
    // groups.
    if (spanData) miCleanupSpanData(pDraw, pGC, spanData);
}
