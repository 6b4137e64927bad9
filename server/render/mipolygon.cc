// Filled polygons: the convex filler walks two edges down from the top
// vertex; the general filler keeps an edge table sorted by row and an
// active edge list for the even-odd and winding rules, over the rows the
// clip shows.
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

// The general filler's records.
struct ScanEdge {
    int ymax;
    EdgeStep bres;
    ScanEdge* next;
    ScanEdge* back;
    ScanEdge* nextWETE;
    int clockWise;
};

void miloadAET(ScanEdge* AET, ScanEdge* ETEs) {
    ScanEdge* pPrevAETE = AET;
    AET = AET->next;
    while (ETEs) {
        while (AET && AET->bres.x < ETEs->bres.x) {
            pPrevAETE = AET;
            AET = AET->next;
        }
        ScanEdge* tmp = ETEs->next;
        ETEs->next = AET;
        if (AET) AET->back = ETEs;
        ETEs->back = pPrevAETE;
        pPrevAETE->next = ETEs;
        pPrevAETE = ETEs;
        ETEs = tmp;
    }
}

void micomputeWAET(ScanEdge* AET) {
    bool inside = true;
    int isInside = 0;
    AET->nextWETE = nullptr;
    ScanEdge* pWETE = AET;
    for (AET = AET->next; AET; AET = AET->next) {
        isInside += AET->clockWise ? 1 : -1;
        if ((!inside && !isInside) || (inside && isInside)) {
            pWETE->nextWETE = AET;
            pWETE = AET;
            inside = !inside;
        }
    }
    pWETE->nextWETE = nullptr;
}

// Relinks the active list in order of x, keeping the order of equal ones.
void SortByMerging(ScanEdge* AET, ScanEdge** scratch) {
    int n = 0;
    for (ScanEdge* e = AET->next; e; e = e->next)
        scratch[n++] = e;
    std::stable_sort(scratch, scratch + n,
                     [](const ScanEdge* a, const ScanEdge* b) { return a->bres.x < b->bres.x; });
    ScanEdge* prev = AET;
    for (int i = 0; i < n; i++) {
        prev->next = scratch[i];
        scratch[i]->back = prev;
        prev = scratch[i];
    }
    prev->next = nullptr;
}

// Puts the active list back in order of x after a row's steps, keeping the
// order of equal ones; true when anything moved.  Edges that crossed in
// their thousands are sorted by merging, which gives the same order.
bool miInsertionSort(ScanEdge* AET, ScanEdge** scratch) {
    bool changed = false;
    ScanEdge* head = AET;
    long budget = 64;
    AET = AET->next;
    while (AET) {
        budget += 8;
        ScanEdge* insert = AET;
        ScanEdge* chase = AET;
        while (chase->back->bres.x > AET->bres.x) {
            chase = chase->back;
            if (--budget < 0) {
                SortByMerging(head, scratch);
                return true;
            }
        }
        AET = AET->next;
        if (chase != insert) {
            ScanEdge* chaseBack = chase->back;
            insert->back->next = AET;
            if (AET) AET->back = insert->back;
            insert->next = chase;
            chase->back->next = insert;
            chase->back = insert;
            insert->back = chaseBack;
            changed = true;
        }
    }
    return changed;
}

// Spans buffered in the frame, flushed when full.
constexpr int NUMPTSTOBUFFER = 200;
struct SpanBuffer {
    Drawable* pDraw;
    GC* pGC;
    Point pts[NUMPTSTOBUFFER];
    int widths[NUMPTSTOBUFFER];
    int n = 0;

    void Add(long x1, long x2, long y) {
        if (PutSpan(&pts[n], &widths[n], x1, x2, y) && ++n == NUMPTSTOBUFFER) Flush();
    }
    void Flush() {
        pGC->ops->FillSpans(pDraw, pGC, n, pts, widths, TRUE);
        n = 0;
    }
};

// Drops an edge whose last row this was, else steps it.
void Evaluate(ScanEdge*& pAET, ScanEdge*& pPrevAET, int y, bool* removed) {
    if (pAET->ymax == y) {
        pPrevAET->next = pAET->next;
        pAET = pPrevAET->next;
        if (pAET) pAET->back = pPrevAET;
        *removed = true;
    } else {
        pAET->bres.Step();
        pPrevAET = pAET;
        pAET = pAET->next;
    }
}

bool FillGeneral(Drawable* pDraw, GC* pGC, int count, const WidePoint* pts) {
    if (count < 3) return true;
    const auto n = static_cast<unsigned long>(count);
    XPtr<ScanEdge> edges = XPtrArray<ScanEdge>(n);
    XPtr<int> tops = XPtrArray<int>(n), order = XPtrArray<int>(n);
    XPtr<ScanEdge*> scratch = XPtrArray<ScanEdge*>(n);
    auto out = XPtr<SpanBuffer>(static_cast<SpanBuffer*>(Xalloc(sizeof(SpanBuffer))));
    if (!edges || !tops || !order || !scratch || !out) return false;
    // The edge table: every edge that is not horizontal, by its top row.
    int nedges = 0, ymin = LargeCoordinate, ymax = SmallCoordinate;
    const WidePoint* prev = &pts[count - 1];
    for (int i = 0; i < count; i++) {
        const WidePoint* curr = &pts[i];
        const bool down = prev->y <= curr->y;
        const WidePoint* top = down ? prev : curr;
        const WidePoint* bottom = down ? curr : prev;
        if (bottom->y != top->y) {
            ScanEdge& e = edges[nedges];
            e = ScanEdge{};
            e.clockWise = down ? 1 : 0;
            e.ymax = bottom->y - 1;
            e.bres.Init(static_cast<long>(bottom->y) - top->y, top->x, bottom->x);
            tops[nedges] = top->y;
            order[nedges] = nedges;
            nedges++;
            ymax = std::max(ymax, prev->y);
            ymin = std::min(ymin, prev->y);
        }
        prev = curr;
    }
    // By row, then x; of equal ones the later first, as inserting each in
    // turn before the first of no smaller x leaves them.
    std::sort(order.get(), order.get() + nedges, [&](int a, int b) {
        if (tops[a] != tops[b]) return tops[a] < tops[b];
        if (edges[a].bres.x != edges[b].bres.x) return edges[a].bres.x < edges[b].bres.x;
        return a > b;
    });
    ScanEdge AET{};
    AET.bres.x = SmallCoordinate;
    out->pDraw = pDraw;
    out->pGC = pGC;
    out->n = 0;
    // Only the rows the clip shows are walked: edges that start above the
    // first of them come in stepped down to it at once.
    const SpanBounds seen = miSpanBounds(pDraw, pGC);
    const long first = std::max<long>(ymin, seen.y1);
    const long last = std::min({static_cast<long>(ymax) - 1, seen.y2, mipoly::SpanMax});
    int next = 0;
    {
        int k = 0;
        for (; next < nedges && tops[order[next]] < first; next++) {
            ScanEdge* e = &edges[order[next]];
            if (e->ymax < first) continue;
            e->bres.Advance(first - tops[order[next]]);
            scratch[k++] = e;
        }
        std::stable_sort(
            scratch.get(), scratch.get() + k,
            [](const ScanEdge* a, const ScanEdge* b) { return a->bres.x < b->bres.x; });
        ScanEdge* tail = &AET;
        for (int i = 0; i < k; i++) {
            tail->next = scratch[i];
            scratch[i]->back = tail;
            tail = scratch[i];
        }
        tail->next = nullptr;
    }
    // The edges that start on row y, linked in order for loading.
    auto bucket = [&](long y) -> ScanEdge* {
        ScanEdge* head = nullptr;
        ScanEdge** link = &head;
        for (; next < nedges && tops[order[next]] == y; next++) {
            *link = &edges[order[next]];
            link = &(*link)->next;
        }
        *link = nullptr;
        return head;
    };
    if (pGC->fillRule == EvenOddRule) {
        for (long y = first; y <= last; y++) {
            if (ScanEdge* starting = bucket(y)) miloadAET(&AET, starting);
            ScanEdge* pPrevAET = &AET;
            ScanEdge* pAET = AET.next;
            bool removed = false;
            while (pAET && pAET->next) {
                out->Add(pAET->bres.x, pAET->next->bres.x, y);
                Evaluate(pAET, pPrevAET, static_cast<int>(y), &removed);
                Evaluate(pAET, pPrevAET, static_cast<int>(y), &removed);
            }
            miInsertionSort(&AET, scratch.get());
        }
    } else {
        bool fixWAET = true;
        for (long y = first; y <= last; y++) {
            if (ScanEdge* starting = bucket(y)) {
                miloadAET(&AET, starting);
                fixWAET = true;
            }
            if (fixWAET) {
                micomputeWAET(&AET);
                fixWAET = false;
            }
            ScanEdge* pPrevAET = &AET;
            ScanEdge* pAET = AET.next;
            ScanEdge* pWETE = pAET;
            while (pAET) {
                if (pWETE == pAET) {
                    if (pAET->nextWETE) out->Add(pAET->bres.x, pAET->nextWETE->bres.x, y);
                    pWETE = pWETE->nextWETE;
                    while (pAET && pWETE != pAET)
                        Evaluate(pAET, pPrevAET, static_cast<int>(y), &fixWAET);
                    if (!pAET) break;
                    // Past the span's closing edge: the next span's start.
                    pWETE = pWETE->nextWETE;
                }
                Evaluate(pAET, pPrevAET, static_cast<int>(y), &fixWAET);
            }
            if (miInsertionSort(&AET, scratch.get())) fixWAET = true;
        }
    }
    out->Flush();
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
