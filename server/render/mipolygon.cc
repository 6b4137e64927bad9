// Filled polygons: the convex filler walks two edges down from the top
// vertex; the general filler keeps an edge table counted out by row and an
// array of active edges in order of x for the even-odd and winding rules,
// over the rows the clip shows.
#include <algorithm>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "render/mipoly.h"
#include "render/mipolyspans.h"
#include "render/miwideline.h"

using mipoly::EdgeStep;
using mipoly::PutSpan;
using mipoly::WidePoint;

namespace {

constexpr int CoordModePrevious = 1;
constexpr int Convex = 2;
constexpr int SmallCoordinate = -2147483647;
constexpr int LargeCoordinate = 2147483647;
// Origin-mode points plus a drawable's origin stay within 17 bits; a
// previous-mode polygon that wanders further is not drawn, so that neither
// the stepper nor the row loop runs away.
constexpr long WideLimit = 1L << 17;
// Rows a span can be stored for.
constexpr unsigned long SpanRows = 65536;

// Points in 32 bits, so that the drawable's origin cannot wrap them.
XPtr<WidePoint> Widen(int count, const Point* pts) {
    XPtr<WidePoint> wide = XPtrArray<WidePoint>(static_cast<unsigned long>(count));
    if (!wide) return wide;
    for (int i = 0; i < count; i++)
        wide[i] = {pts[i].x, pts[i].y};
    return wide;
}

bool FillConvex(Drawable* pDraw, GC* pGC, int count, const WidePoint* pts) {
    if (count < 3) return true;
    int imin = 0, ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 1; i < count; i++) {
        if (pts[i].y < ymin) {
            ymin = pts[i].y;
            imin = i;
        }
        if (pts[i].y > ymax) ymax = pts[i].y;
    }
    unsigned long rows = static_cast<unsigned long>(static_cast<long>(ymax) - ymin + 1);
    if (rows > SpanRows) rows = SpanRows;
    XPtr<Point> spans = XPtrArray<Point>(rows);
    XPtr<int> widths = XPtrArray<int>(rows);
    if (!spans || !widths) return false;
    int n = 0;
    int nextleft = imin, nextright = imin;
    long y = pts[imin].y;
    EdgeStep l{}, r{};
    do {
        if (pts[nextleft].y == y) {
            int left = nextleft;
            if (++nextleft >= count) nextleft = 0;
            long dy = static_cast<long>(pts[nextleft].y) - pts[left].y;
            if (dy != 0) l.Init(dy, pts[left].x, pts[nextleft].x);
        }
        if (pts[nextright].y == y) {
            int right = nextright;
            if (--nextright < 0) nextright = count - 1;
            long dy = static_cast<long>(pts[nextright].y) - pts[right].y;
            if (dy != 0) r.Init(dy, pts[right].x, pts[nextright].x);
        }
        long i = (pts[nextleft].y < pts[nextright].y ? pts[nextleft].y : pts[nextright].y) - y;
        // A walker moving up: the polygon is not convex.
        if (i < 0) return true;
        for (; i > 0; i--) {
            long x1 = l.x < r.x ? l.x : r.x, x2 = l.x < r.x ? r.x : l.x;
            if (PutSpan(&spans[n], &widths[n], x1, x2, y)) n++;
            y++;
            l.Step();
            r.Step();
        }
        // Rows below the last a span can hold are never seen.
    } while (y != ymax && y <= mipoly::SpanMax);
    pGC->ops->FillSpans(pDraw, pGC, n, spans.get(), widths.get(), TRUE);
    return true;
}

// An edge of the general filler while it is active: the stepping of
// EdgeStep in 32 bits (coordinates stay within 18 bits, so every term fits),
// the error biased so that a big step is always e > 0.  Edges in the same
// state step alike to the end; they are kept as one whose weight is the sum
// of their directions (+1 down, -1 up).
struct ActiveEdge {
    int x, e, m, m1, incr1, incr2;
    int ymax; // last row
    int weight;

    // Without a branch: which step comes is as good as random.
    void Step() {
        const int big = -static_cast<int>(e > 0);
        x += m + ((m1 - m) & big);
        e += incr2 + ((incr1 - incr2) & big);
    }
    bool SameState(const ActiveEdge& o) const {
        return x == o.x && e == o.e && m == o.m && m1 == o.m1 && incr1 == o.incr1 &&
               incr2 == o.incr2 && ymax == o.ymax;
    }
};

// By x; edges at the same x in any fixed order of their state, so that those
// in the same state lie side by side (the spans of a row depend only on x).
bool Before(const ActiveEdge& a, const ActiveEdge& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.e != b.e) return a.e < b.e;
    if (a.m != b.m) return a.m < b.m;
    if (a.m1 != b.m1) return a.m1 < b.m1;
    if (a.incr1 != b.incr1) return a.incr1 < b.incr1;
    if (a.incr2 != b.incr2) return a.incr2 < b.incr2;
    return a.ymax < b.ymax;
}

ActiveEdge MakeActive(const WidePoint& top, const WidePoint& bottom, int weight, long advance) {
    EdgeStep s{};
    s.Init(static_cast<long>(bottom.y) - top.y, top.x, bottom.x);
    s.Advance(advance);
    const long bias = s.m1 > 0 ? 0 : 1;
    return {static_cast<int>(s.x),
            static_cast<int>(s.e + bias),
            static_cast<int>(s.m),
            static_cast<int>(s.m1),
            static_cast<int>(s.incr1),
            static_cast<int>(s.incr2),
            bottom.y - 1,
            weight};
}

// Sorted edges with those in the same state made one; edges whose weight
// leaves the spans as they are (zero, or even under the even-odd rule) are
// dropped.  Returns the edges kept.
int Combine(ActiveEdge* a, int n, bool evenOdd) {
    auto inert = [evenOdd](int w) { return evenOdd ? (w & 1) == 0 : w == 0; };
    // Nothing changes before the first two edges at the same state.
    int kept = 1;
    while (kept < n && !a[kept - 1].SameState(a[kept]))
        kept++;
    if (kept >= n) return n;
    for (int i = kept; i < n; i++) {
        if (kept && a[kept - 1].SameState(a[i])) {
            a[kept - 1].weight += a[i].weight;
            continue;
        }
        if (kept && inert(a[kept - 1].weight)) kept--;
        if (kept != i) a[kept] = a[i];
        kept++;
    }
    if (kept && inert(a[kept - 1].weight)) kept--;
    return kept;
}

// Puts the stepped edges back in order: by insertion while few have
// crossed, by sorting when they crossed in their thousands.  Edges that
// met at the same x may have come to the same state: they become one.
// Returns the edges left.
int Reorder(ActiveEdge* a, int n, bool evenOdd) {
    long budget = 64 + 8L * n;
    bool met = false;
    for (int i = 1; i < n; i++) {
        if (a[i].x > a[i - 1].x) continue;
        if (a[i].x == a[i - 1].x) {
            met = true;
            if (!Before(a[i], a[i - 1])) continue;
        }
        const ActiveEdge moving = a[i];
        int k = i;
        while (k > 0 && Before(moving, a[k - 1])) {
            a[k] = a[k - 1];
            k--;
        }
        a[k] = moving;
        budget -= i - k;
        if (budget < 0) {
            std::sort(a, a + n, Before);
            met = true;
            break;
        }
    }
    return met ? Combine(a, n, evenOdd) : n;
}

// Spans gathered for FillSpans, handed on when full.
constexpr int SpansPerFill = 256;
struct SpanBuffer {
    Drawable* pDraw;
    GC* pGC;
    Point pts[SpansPerFill];
    int widths[SpansPerFill];
    int n;

    void Add(long x1, long x2, long y) {
        // An empty span draws nothing.
        if (x2 <= x1) return;
        if (PutSpan(&pts[n], &widths[n], x1, x2, y) && widths[n] > 0 && ++n == SpansPerFill)
            Flush();
    }
    void Flush() {
        if (n) pGC->ops->FillSpans(pDraw, pGC, n, pts, widths, TRUE);
        n = 0;
    }
};

// The row's spans, then every edge one row down; edges that end here
// leave.  Returns the edges left.
template <bool EvenOdd> int WalkRow(ActiveEdge* a, int n, long y, SpanBuffer& out) {
    int wind = 0, kept = 0;
    long from = 0;
    for (int i = 0; i < n; i++) {
        ActiveEdge& edge = a[i];
        if (EvenOdd) {
            if (edge.weight & 1) {
                if (wind)
                    out.Add(from, edge.x, y);
                else
                    from = edge.x;
                wind ^= 1;
            }
        } else if (edge.weight) {
            const int before = wind;
            wind += edge.weight;
            if (!before)
                from = edge.x;
            else if (!wind)
                out.Add(from, edge.x, y);
        }
        if (edge.ymax == y) continue;
        edge.Step();
        if (kept != i) a[kept] = edge;
        kept++;
    }
    return kept;
}

bool FillGeneral(Drawable* pDraw, GC* pGC, int count, const WidePoint* pts) {
    if (count < 3) return true;
    int ymin = LargeCoordinate, ymax = SmallCoordinate;
    for (int i = 0; i < count; i++) {
        ymin = std::min(ymin, pts[i].y);
        ymax = std::max(ymax, pts[i].y);
    }
    // Only the rows the clip shows are walked: edges that start above the
    // first of them come in stepped down to it at once.
    const SpanBounds seen = miSpanBounds(pDraw, pGC);
    const long first = std::max<long>(ymin, seen.y1);
    const long last = std::min({static_cast<long>(ymax) - 1, seen.y2, mipoly::SpanMax});
    if (last < first) return true;
    const bool evenOdd = pGC->fillRule == EvenOddRule;
    // The edge table in one counting pass: every edge that is not
    // horizontal and reaches a walked row, by the walked row it starts on
    // (edge i runs from point i - 1 to point i).
    const auto rows = static_cast<unsigned long>(last - first + 1);
    XPtr<int> start = XPtrCallocArray<int>(rows + 1);
    if (!start) return false;
    auto rowOf = [&](int i, long* top) {
        const WidePoint& a = pts[i == 0 ? count - 1 : i - 1];
        const WidePoint& b = pts[i];
        if (a.y == b.y) return -1L;
        const long t = std::min(a.y, b.y), lastRow = static_cast<long>(std::max(a.y, b.y)) - 1;
        if (lastRow < first || t > last) return -1L;
        *top = t;
        return std::max(t, first) - first;
    };
    int nedges = 0;
    for (int i = 0; i < count; i++) {
        long top;
        const long r = rowOf(i, &top);
        if (r >= 0) {
            start[r + 1]++;
            nedges++;
        }
    }
    if (!nedges) return true;
    int widest = 0;
    for (unsigned long r = 0; r < rows; r++) {
        widest = std::max(widest, start[r + 1]);
        start[r + 1] += start[r];
    }
    XPtr<int> table = XPtrArray<int>(static_cast<unsigned long>(nedges));
    XPtr<ActiveEdge> fresh = XPtrArray<ActiveEdge>(static_cast<unsigned long>(widest));
    if (!table || !fresh) return false;
    // Each row's start moves on as its edges go in, to the next row's.
    for (int i = 0; i < count; i++) {
        long top;
        const long r = rowOf(i, &top);
        if (r >= 0) table[start[r]++] = i;
    }
    SpanBuffer out;
    out.pDraw = pDraw;
    out.pGC = pGC;
    out.n = 0;
    // The active edges in order of x; they grow as edges come in.
    XPtr<ActiveEdge> active;
    int nactive = 0, room = 0;
    for (long y = first; y <= last; y++) {
        const unsigned long r = static_cast<unsigned long>(y - first);
        int k = 0;
        for (int j = r ? start[r - 1] : 0; j < start[r]; j++) {
            const int i = table[j];
            const WidePoint& a = pts[i == 0 ? count - 1 : i - 1];
            const WidePoint& b = pts[i];
            const bool down = a.y < b.y;
            const WidePoint& top = down ? a : b;
            fresh[k++] = MakeActive(top, down ? b : a, down ? 1 : -1, y - top.y);
        }
        if (k) {
            if (!std::is_sorted(fresh.get(), fresh.get() + k, Before))
                std::sort(fresh.get(), fresh.get() + k, Before);
            k = Combine(fresh.get(), k, evenOdd);
        }
        if (k) {
            if (nactive + k > room) {
                const int grown = std::min(nedges, std::max(nactive + k, 2 * room));
                ActiveEdge* more = XreallocArray(active.get(), static_cast<unsigned long>(grown));
                if (!more) break;
                (void)active.release();
                active.reset(more);
                room = grown;
            }
            // Merged in from the back, in place.
            ActiveEdge* a = active.get();
            int ia = nactive - 1, in = k - 1, to = nactive + k - 1;
            while (in >= 0) {
                if (ia >= 0 && Before(fresh[in], a[ia]))
                    a[to--] = a[ia--];
                else
                    a[to--] = fresh[in--];
            }
            nactive += k;
        }
        ActiveEdge* a = active.get();
        nactive = evenOdd ? WalkRow<true>(a, nactive, y, out) : WalkRow<false>(a, nactive, y, out);
        nactive = Reorder(a, nactive, evenOdd);
    }
    out.Flush();
    return true;
}

} // namespace

Bool miFillConvexPoly(Drawable* pDraw, GC* pGC, int count, Point* pPts) {
    if (count < 3) return TRUE;
    XPtr<WidePoint> wide = Widen(count, pPts);
    return wide && FillConvex(pDraw, pGC, count, wide.get());
}

Bool miFillGeneralPoly(Drawable* pDraw, GC* pGC, int count, Point* pPts) {
    if (count < 3) return TRUE;
    XPtr<WidePoint> wide = Widen(count, pPts);
    return wide && FillGeneral(pDraw, pGC, count, wide.get());
}

void miFillPolygon(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    if (count <= 0) return;
    XPtr<WidePoint> wide = Widen(count, pPts);
    if (!wide) return;
    // Made absolute in 32 bits; the caller's array gets the same values.
    int xorg = pGC->miTranslate ? pDraw->x : 0, yorg = pGC->miTranslate ? pDraw->y : 0;
    if (mode == CoordModePrevious) {
        wide[0].x += xorg;
        wide[0].y += yorg;
        for (int i = 1; i < count; i++) {
            long x = static_cast<long>(wide[i - 1].x) + wide[i].x;
            long y = static_cast<long>(wide[i - 1].y) + wide[i].y;
            if (x > WideLimit || x < -WideLimit || y > WideLimit || y < -WideLimit) return;
            wide[i] = {static_cast<int>(x), static_cast<int>(y)};
        }
    } else if (xorg || yorg) {
        for (int i = 0; i < count; i++) {
            wide[i].x += xorg;
            wide[i].y += yorg;
        }
    }
    for (int i = 0; i < count; i++) {
        pPts[i].x = static_cast<INT16>(wide[i].x);
        pPts[i].y = static_cast<INT16>(wide[i].y);
    }
    if (shape == Convex)
        FillConvex(pDraw, pGC, count, wide.get());
    else
        FillGeneral(pDraw, pGC, count, wide.get());
}
