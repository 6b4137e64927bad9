// Span groups: collecting pieces, cutting one colour's pixels out of the
// other, and drawing a group with no pixel touched twice.
#include "render/spans.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/gc/gc.h"

namespace {

constexpr int EmptyYmin = 32767;
constexpr int EmptyYmax = -32767;
constexpr int SpareSlots = 8;

void FreeList(Spans* s) {
    Xfree(s->points);
    Xfree(s->widths);
    s->points = nullptr;
    s->widths = nullptr;
    s->count = 0;
}

// Grows both arrays of a list to n entries; false (arrays as they were, or
// one of them larger) when that cannot be done.
bool GrowList(Spans* s, long n) {
    if (n > INT_MAX) return false;
    Point* pts = XreallocArray(s->points, static_cast<unsigned long>(n));
    if (!pts) return false;
    s->points = pts;
    int* widths = XreallocArray(s->widths, static_cast<unsigned long>(n));
    if (!widths) return false;
    s->widths = widths;
    return true;
}

void Exchange(Point* p, int* w, int a, int b) {
    std::swap(p[a], p[b]);
    std::swap(w[a], w[b]);
}

// Sorts one row's spans by x (insertion sort for short rows, median-of-three
// quicksort recursing into the smaller part otherwise).
void QuickSortSpansX(Point* p, int* w, int n) {
    while (n >= 9) {
        int m = n / 2;
        if (p[m].x > p[0].x) Exchange(p, w, 0, m);
        if (p[m].x > p[n - 1].x) Exchange(p, w, m, n - 1);
        if (p[m].x > p[0].x) Exchange(p, w, 0, m);
        int x = p[0].x;
        int i = 0, j = n;
        for (;;) {
            do
                i++;
            while (i < n && p[i].x < x);
            do
                j--;
            while (p[j].x > x);
            if (i >= j) break;
            Exchange(p, w, i, j);
        }
        Exchange(p, w, 0, j);
        int upper = n - j - 1;
        if (j < upper) {
            QuickSortSpansX(p, w, j);
            p += j + 1;
            w += j + 1;
            n = upper;
        } else {
            QuickSortSpansX(p + j + 1, w + j + 1, upper);
            n = j;
        }
    }
    for (int i = 1; i < n; i++) {
        if (p[i].x >= p[i - 1].x) continue;
        Point pt = p[i];
        int wd = w[i];
        int k = 0;
        while (p[k].x <= pt.x)
            k++;
        std::memmove(p + k + 1, p + k, static_cast<size_t>(i - k) * sizeof(Point));
        std::memmove(w + k + 1, w + k, static_cast<size_t>(i - k) * sizeof(int));
        p[k] = pt;
        w[k] = wd;
    }
}

// Sorts and merges one row into the output; returns the spans written.
int UniquifyRow(Spans* row, Point* outPts, int* outWidths) {
    Point* p = row->points;
    int* w = row->widths;
    int n = row->count;
    if (n == 1) {
        outPts[0] = p[0];
        outWidths[0] = w[0];
        return 1;
    }
    QuickSortSpansX(p, w, n);
    int out = 0;
    std::int64_t x1 = p[0].x, x2 = x1 + w[0];
    int y = p[0].y;
    auto emit = [&] {
        outPts[out].x = static_cast<INT16>(x1);
        outPts[out].y = static_cast<INT16>(y);
        outWidths[out] = static_cast<int>(x2 - x1);
        out++;
    };
    for (int i = 1; i < n; i++) {
        std::int64_t x = p[i].x, end = x + w[i];
        if (x > x2) {
            emit();
            x1 = x;
            x2 = end;
        } else if (end > x2) {
            x2 = end;
        }
    }
    emit();
    return out;
}

constexpr long MergeFloor = 256;

void ResetGroup(SpanGroup* g) {
    g->removals++;
    g->merged = false;
    g->count = 0;
    g->ymin = EmptyYmin;
    g->ymax = EmptyYmax;
    g->spans = 0;
    g->mergeAt = MergeFloor;
}

// One list per row of the group, each with its room; every list is given
// back when the pass ends, however it ends.
struct Buckets {
    XPtr<Spans> rows;
    XPtr<int> sizes;
    long length = 0; // rows set up so far
    ~Buckets() {
        for (long i = 0; i < length; i++)
            FreeList(&rows[i]);
    }
};

void DisposeLists(SpanGroup* g) {
    for (int i = 0; i < g->count; i++)
        FreeList(&g->group[i]);
}

// Nothing can be drawn: the lists are gone, and the group says so.
void Abandon(SpanGroup* g) {
    miDisposeSpanGroup(g);
    g->count = 0;
    g->merged = false;
}

// The group's spans sorted and merged row by row into *out (drawn once
// each, they draw just what drawing every list once would); false, with
// nothing in *out and the group as it was, when memory runs out.
bool Merged(const SpanGroup* g, Spans* out) {
    *out = {0, nullptr, nullptr};
    const long ylength = static_cast<long>(g->ymax) - g->ymin + 1;
    if (ylength <= 0) return false;
    Buckets buckets;
    buckets.rows = XPtrArray<Spans>(static_cast<unsigned long>(ylength));
    buckets.sizes = XPtrArray<int>(static_cast<unsigned long>(ylength));
    if (!buckets.rows || !buckets.sizes) return false;
    for (long i = 0; i < ylength; i++) {
        buckets.rows[i] = {0, nullptr, nullptr};
        buckets.sizes[i] = 0;
    }
    buckets.length = ylength;
    long count = 0;
    for (int i = 0; i < g->count; i++) {
        const Spans* s = &g->group[i];
        for (int k = 0; k < s->count; k++) {
            const long index = static_cast<long>(s->points[k].y) - g->ymin;
            if (index < 0 || index >= ylength) continue;
            Spans* row = &buckets.rows[index];
            if (row->count == buckets.sizes[index]) {
                const long grown = (static_cast<long>(buckets.sizes[index]) + 8) * 2;
                if (!GrowList(row, grown)) return false;
                buckets.sizes[index] = static_cast<int>(grown);
            }
            row->points[row->count] = s->points[k];
            row->widths[row->count] = s->widths[k];
            row->count++;
            count++;
        }
    }
    if (count && (count > INT_MAX || !GrowList(out, count))) {
        FreeList(out);
        return false;
    }
    for (long i = 0; i < ylength; i++) {
        Spans* row = &buckets.rows[i];
        if (row->count > 0)
            out->count += UniquifyRow(row, out->points + out->count, out->widths + out->count);
    }
    return true;
}

// The group's lists brought together into one; out of memory the group
// stays as it was.
void MergeGroup(SpanGroup* g) {
    Spans merged;
    if (g->count < 2 || !Merged(g, &merged)) return;
    DisposeLists(g);
    const int ymin = g->ymin, ymax = g->ymax;
    const long ylength = static_cast<long>(ymax) - ymin + 1;
    ResetGroup(g);
    if (!merged.count) {
        FreeList(&merged);
        return;
    }
    g->group[0] = merged;
    g->count = 1;
    g->merged = true;
    g->ymin = ymin;
    g->ymax = ymax;
    g->spans = merged.count;
    // A quarter of what is held (or of the rows) comes in before the next
    // merge: merging stays linear in what comes in, and the lists a piece
    // of the other colour is cut from stay few.
    g->mergeAt = g->spans + std::max({MergeFloor, g->spans / 4, ylength / 4});
}

// The span of the list that starts last at or before (x, y), looked for
// from `from` on: a few steps, else a binary search of the rest; *next is
// where to look on for a point further on.  Null when none does.
const Point* LastAtOrBefore(const Point* begin, const Point* from, const Point* end, int y, int x,
                            const Point** next) {
    auto past = [y, x](const Point& a) { return a.y != y ? a.y > y : a.x > x; };
    const Point* at = from;
    for (int steps = 0; at != end && !past(*at) && steps < 8; steps++)
        at++;
    if (at != end && !past(*at))
        at = std::upper_bound(at, end, 0, [&](int, const Point& a) { return past(a); });
    *next = at;
    return at == begin ? nullptr : at - 1;
}

// Whether the merged list m covers every span; spans in ascending order
// are looked up each from where the last was found.
bool Covers(const Spans& m, int count, const Point* points, const int* widths) {
    const Point* begin = m.points;
    const Point* end = begin + m.count;
    const Point* from = begin;
    int lastY = INT_MIN, lastX = INT_MIN;
    for (int i = 0; i < count; i++) {
        if (widths[i] <= 0) continue;
        const int y = points[i].y, x = points[i].x;
        if (y < lastY || (y == lastY && x < lastX)) from = begin;
        lastY = y;
        lastX = x;
        const Point* at = LastAtOrBefore(begin, from, end, y, x, &from);
        if (!at || at->y != y ||
            static_cast<long>(at->x) + m.widths[at - begin] < static_cast<long>(x) + widths[i])
            return false;
    }
    return true;
}

// The group holds these pixels already, and (as each piece is cut from the
// other colour) the other group none of them.
bool Held(const SpanGroup* g, const SpanGroup* other, int count, const Point* points,
          const int* widths) {
    return g->merged && g->count > 0 && (!other || !other->cutShort) &&
           Covers(g->group[0], count, points, widths);
}

} // namespace

bool miSpanGroupHoldsRows(const SpanGroup* spanGroup, const SpanGroup* otherGroup, long y1, long y2,
                          long x1, long x2) {
    if (!spanGroup->merged || spanGroup->count <= 0 || (otherGroup && otherGroup->cutShort) ||
        x1 > x2 || y1 > y2)
        return false;
    const Spans& m = spanGroup->group[0];
    const Point* begin = m.points;
    const Point* end = begin + m.count;
    const Point* at =
        std::lower_bound(begin, end, y1, [](const Point& a, long y) { return a.y < y; });
    // Row by row: the span that starts last at or before x1 must reach past
    // x2; a row held whole has no other span within the columns.
    for (long y = y1; y <= y2; y++) {
        if (at == end || at->y != y || at->x > x1) return false;
        while (at + 1 != end && at[1].y == y && at[1].x <= x1)
            at++;
        if (at->x + static_cast<long>(m.widths[at - begin]) <= x2) return false;
        while (at != end && at->y == y)
            at++;
    }
    return true;
}

void miInitSpanGroup(SpanGroup* spanGroup) {
    spanGroup->size = 0;
    spanGroup->group = nullptr;
    spanGroup->removals = 0;
    spanGroup->cutShort = false;
    ResetGroup(spanGroup);
}

void miSubtractSpans(SpanGroup* spanGroup, Spans* sub) {
    if (sub->count <= 0) return;
    spanGroup->removals++;
    int subYmin = sub->points[0].y;
    int subYmax = sub->points[sub->count - 1].y;
    for (int g = 0; g < spanGroup->count; g++) {
        Spans* spans = &spanGroup->group[g];
        if (spans->count <= 0) continue;
        if (spans->points[0].y > subYmax || subYmin > spans->points[spans->count - 1].y) continue;
        int extra = 0; // free slots behind the list's spans
        int j = 0;     // first sub span at or below the current row
        // A merged list holds every row of the figure: start at the sub's
        // first row, not at the list's.
        int i =
            static_cast<int>(std::lower_bound(spans->points, spans->points + spans->count, subYmin,
                                              [](const Point& p, int y) { return p.y < y; }) -
                             spans->points);
        bool stop = false;
        while (i < spans->count && !stop) {
            int y = spans->points[i].y;
            while (j < sub->count && sub->points[j].y < y)
                j++;
            if (j == sub->count) break;
            if (sub->points[j].y > y) {
                i++;
                continue;
            }
            // Cut span i by every sub span of its row.  A split leaves the
            // right piece at i + 1, which is cut in its own turn.
            bool removed = false;
            for (int k = j; k < sub->count && sub->points[k].y == y; k++) {
                std::int64_t x = spans->points[i].x;
                std::int64_t xEnd = x + spans->widths[i];
                std::int64_t xmin = sub->points[k].x;
                std::int64_t xmax = xmin + sub->widths[k];
                if (xmin >= xEnd || x >= xmax) continue;
                if (xmin <= x) {
                    if (xmax >= xEnd) {
                        int rest = spans->count - i - 1;
                        std::memmove(spans->points + i, spans->points + i + 1,
                                     static_cast<size_t>(rest) * sizeof(Point));
                        std::memmove(spans->widths + i, spans->widths + i + 1,
                                     static_cast<size_t>(rest) * sizeof(int));
                        spans->count--;
                        extra++;
                        removed = true;
                        break;
                    }
                    spans->points[i].x = static_cast<INT16>(xmax);
                    spans->widths[i] = static_cast<int>(xEnd - xmax);
                } else if (xmax >= xEnd) {
                    spans->widths[i] = static_cast<int>(xmin - x);
                } else {
                    if (!extra) {
                        if (!GrowList(spans, static_cast<long>(spans->count) + SpareSlots)) {
                            spanGroup->cutShort = true;
                            stop = true;
                            break;
                        }
                        extra = SpareSlots;
                    }
                    int rest = spans->count - i;
                    std::memmove(spans->points + i + 1, spans->points + i,
                                 static_cast<size_t>(rest) * sizeof(Point));
                    std::memmove(spans->widths + i + 1, spans->widths + i,
                                 static_cast<size_t>(rest) * sizeof(int));
                    spans->count++;
                    extra--;
                    spans->widths[i] = static_cast<int>(xmin - x);
                    spans->points[i + 1].x = static_cast<INT16>(xmax);
                    spans->widths[i + 1] = static_cast<int>(xEnd - xmax);
                }
            }
            if (!removed) i++;
        }
    }
}

bool miAppendSpanCopy(SpanGroup* spanGroup, SpanGroup* otherGroup, int count, const Point* points,
                      const int* widths) {
    if (count <= 0) return false;
    if (Held(spanGroup, otherGroup, count, points, widths)) return true;
    Spans copy{0, nullptr, nullptr};
    if (!GrowList(&copy, count)) {
        FreeList(&copy);
        return false;
    }
    std::memcpy(copy.points, points, static_cast<size_t>(count) * sizeof(Point));
    std::memcpy(copy.widths, widths, static_cast<size_t>(count) * sizeof(int));
    copy.count = count;
    miAppendSpans(spanGroup, otherGroup, &copy);
    return false;
}

void miAppendSpans(SpanGroup* spanGroup, SpanGroup* otherGroup, Spans* spans) {
    if (spans->count <= 0 ||
        Held(spanGroup, otherGroup, spans->count, spans->points, spans->widths)) {
        FreeList(spans);
        return;
    }
    if (spanGroup->size == spanGroup->count) {
        long newSize = (static_cast<long>(spanGroup->size) + 8) * 2;
        Spans* grown = newSize > INT_MAX
                           ? nullptr
                           : XreallocArray(spanGroup->group, static_cast<unsigned long>(newSize));
        if (!grown) {
            // Without room the piece is lost, not the group.
            FreeList(spans);
            return;
        }
        spanGroup->group = grown;
        spanGroup->size = static_cast<int>(newSize);
    }
    Spans* slot = &spanGroup->group[spanGroup->count++];
    *slot = *spans;
    int ymin = slot->points[0].y;
    int ymax = slot->points[slot->count - 1].y;
    if (ymin < spanGroup->ymin) spanGroup->ymin = ymin;
    if (ymax > spanGroup->ymax) spanGroup->ymax = ymax;
    spanGroup->spans += slot->count;
    // Ranges that share a single row overlap too.
    if (otherGroup && otherGroup->ymin <= ymax && ymin <= otherGroup->ymax)
        miSubtractSpans(otherGroup, slot);
    if (spanGroup->spans >= spanGroup->mergeAt) MergeGroup(spanGroup);
}

void miFreeSpanGroup(SpanGroup* spanGroup) {
    Xfree(spanGroup->group);
    spanGroup->group = nullptr;
    spanGroup->size = 0;
    spanGroup->count = 0;
}

void miDisposeSpanGroup(SpanGroup* spanGroup) {
    spanGroup->removals++;
    DisposeLists(spanGroup);
}

void miFillSpansTo(SpanGroup* spanGroup, SpanSink sink, void* closure) {
    for (int i = 0; i < spanGroup->count; i++) {
        Spans* s = &spanGroup->group[i];
        sink(closure, s->count, s->points, s->widths);
        FreeList(s);
    }
    ResetGroup(spanGroup);
}

void miFillUniqueSpansTo(SpanGroup* spanGroup, SpanSink sink, void* closure) {
    if (spanGroup->count == 0) return;
    if (spanGroup->count == 1) {
        Spans* s = spanGroup->group;
        sink(closure, s->count, s->points, s->widths);
        FreeList(s);
        ResetGroup(spanGroup);
        return;
    }

    Spans merged;
    if (!Merged(spanGroup, &merged)) {
        Abandon(spanGroup);
        return;
    }
    miDisposeSpanGroup(spanGroup);
    // Every list may have been cut away.
    if (merged.count) sink(closure, merged.count, merged.points, merged.widths);
    FreeList(&merged);
    ResetGroup(spanGroup);
}

namespace {

struct FillTarget {
    Drawable* pDraw;
    GC* pGC;
};

void FillThroughGC(void* closure, int n, Point* points, int* widths) {
    auto* t = static_cast<FillTarget*>(closure);
    t->pGC->ops->FillSpans(t->pDraw, t->pGC, n, points, widths, TRUE);
}

} // namespace

void miFillUniqueSpanGroup(Drawable* pDraw, GC* pGC, SpanGroup* spanGroup) {
    FillTarget target{pDraw, pGC};
    miFillUniqueSpansTo(spanGroup, FillThroughGC, &target);
}

void miFillSpanGroup(Drawable* pDraw, GC* pGC, SpanGroup* spanGroup) {
    FillTarget target{pDraw, pGC};
    miFillSpansTo(spanGroup, FillThroughGC, &target);
}
