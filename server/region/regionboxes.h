// The boxes of a region that meet a rectangle, found by binary search over
// the y-x banded list: a walk costs the bands and boxes it meets and a
// logarithm of the list for each band, never the whole list.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "region/regionstr.h"

// The bands of a box list that meet rows y1 <= y < y2, top to bottom.
class RegionBands {
  public:
    RegionBands(const Box* boxes, int n, int y1, int y2) : end_(boxes + (n > 0 ? n : 0)), y2_(y2) {
        // Band bottoms grow down the list, so the first band below y1 is a
        // partition point.
        next_ = y1 < y2
                    ? std::partition_point(boxes, end_, [y1](const Box& b) { return b.y2 <= y1; })
                    : end_;
    }
    explicit RegionBands(const Region* r, int y1, int y2)
        : RegionBands(RegionRects(r), RegionNil(r) ? 0 : RegionNumRects(r), y1, y2) {}

    // Moves to the next band meeting the rows; false when there is none.
    bool Next() {
        if (next_ == end_ || next_->y1 >= y2_) return false;
        first_ = next_;
        // Galloping: a band of k boxes costs about 2 log k steps.
        const int top = first_->y1;
        long step = 1;
        const Box* lo = first_;
        while (end_ - lo > step && lo[step].y1 == top) {
            lo += step;
            step *= 2;
        }
        const Box* hi = end_ - lo > step ? lo + step : end_;
        next_ = std::partition_point(lo, hi, [top](const Box& b) { return b.y1 == top; });
        return true;
    }
    int Top() const { return first_->y1; }
    int Bottom() const { return first_->y2; }
    // The boxes of the band that meet columns x1 <= x < x2, in list order.
    const Box* Begin(int x1) const {
        return std::partition_point(first_, next_, [x1](const Box& b) { return b.x2 <= x1; });
    }
    const Box* End(const Box* from, int x2) const {
        return std::partition_point(from, next_, [x2](const Box& b) { return b.x1 < x2; });
    }

  private:
    const Box* end_;
    const Box* next_;
    const Box* first_ = nullptr;
    int y2_;
};

// The boxes of a region that meet x1 <= x < x2, y1 <= y < y2, in list order
// (the order a scan of every box would meet them in).
class RegionBoxesIn {
  public:
    RegionBoxesIn(const Box* boxes, int n, int x1, int y1, int x2, int y2)
        : bands_(boxes, x1 < x2 ? n : 0, y1, y2), x1_(x1), x2_(x2) {}
    RegionBoxesIn(const Region* r, int x1, int y1, int x2, int y2)
        : RegionBoxesIn(RegionRects(r), RegionNil(r) ? 0 : RegionNumRects(r), x1, y1, x2, y2) {}

    // The next box, or null after the last.
    const Box* Next() {
        while (cur_ == end_) {
            if (!bands_.Next()) return nullptr;
            cur_ = bands_.Begin(x1_);
            end_ = bands_.End(cur_, x2_);
        }
        return cur_++;
    }

  private:
    RegionBands bands_;
    int x1_, x2_;
    const Box* cur_ = nullptr;
    const Box* end_ = nullptr;
};

// Boxes a fill clips into one list before drawing it: a request's list is
// drawn in batches of at most this many, so its memory does not grow with
// the product of its rectangles and the clip's boxes.
constexpr int RegionFillBatchBoxes = 1 << 14;

// Appends the pieces of x1 <= x < x2, y1 <= y < y2 (edges in 32 bits) inside
// the region to buf[n...], handing the full list to flush(buf, cap) and
// starting again whenever it reaches cap boxes.  Answers the boxes left in
// buf.  The pieces lie inside the clip's boxes, so in the 16-bit range.
template <class Flush>
int RegionClipRectInto(const Region* r, int x1, int y1, int x2, int y2, Box* buf, int cap, int n,
                       Flush flush) {
    const Box& e = r->extents;
    if (x2 <= e.x1 || x1 >= e.x2 || y2 <= e.y1 || y1 >= e.y2) return n;
    RegionBoxesIn in(r, x1, y1, x2, y2);
    while (const Box* c = in.Next()) {
        const int bx1 = std::max(x1, static_cast<int>(c->x1));
        const int by1 = std::max(y1, static_cast<int>(c->y1));
        const int bx2 = std::min(x2, static_cast<int>(c->x2));
        const int by2 = std::min(y2, static_cast<int>(c->y2));
        if (bx1 >= bx2 || by1 >= by2) continue;
        buf[n++] = Box{static_cast<INT16>(bx1), static_cast<INT16>(by1), static_cast<INT16>(bx2),
                       static_cast<INT16>(by2)};
        if (n == cap) {
            flush(buf, n);
            n = 0;
        }
    }
    return n;
}

// The box of the list holding the pixel, or null.
inline const Box* RegionBoxAt(const Box* boxes, int n, int x, int y) {
    // One box, the usual clip, without the search.
    if (n == 1)
        return x >= boxes->x1 && x < boxes->x2 && y >= boxes->y1 && y < boxes->y2 ? boxes : nullptr;
    return RegionBoxesIn(boxes, n, x, y, x + 1, y + 1).Next();
}

inline long long RegionFloorDiv(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Calls f(box) on each box of the list that may hold a pixel of the zero-
// width line from (x1, y1) to (x2, y2), both ends taken, in list order,
// until f answers false.  A line's pixels lie within half a pixel of the
// ideal line across its major axis, so in each band's rows they lie within
// the columns the ideal line crosses from a row above the band to a row
// below it, widened by a pixel: the boxes skipped hold none of them.
// Longer lines, whose products could leave 64 bits, take their whole
// column range in every band.
template <class F>
void RegionBoxesNearLine(const Box* boxes, int nbox, int x1, int y1, int x2, int y2, F f) {
    const long long ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    const long long xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const long long dx = static_cast<long long>(x2) - x1, dy = static_cast<long long>(y2) - y1;
    // Box edges are 16-bit: rows and columns past them meet nothing.
    static constexpr long long lim = 1 << 17;
    auto clamped = [](long long v) { return static_cast<int>(std::clamp(v, -lim, lim)); };
    RegionBands bands(boxes, nbox, clamped(ymin), clamped(ymax + 1));
    while (bands.Next()) {
        long long lo = xmin, hi = xmax;
        if (dy != 0 && std::max(std::llabs(dx), std::llabs(dy)) <= (1LL << 30)) {
            const long long ya = std::max<long long>(bands.Top(), ymin) - 1;
            const long long yb = std::min<long long>(bands.Bottom() - 1, ymax) + 1;
            const long long xa = x1 + RegionFloorDiv((ya - y1) * dx, dy);
            const long long xb = x1 + RegionFloorDiv((yb - y1) * dx, dy);
            lo = std::max(lo, std::min(xa, xb) - 1);
            hi = std::min(hi, std::max(xa, xb) + 2);
        }
        if (lo > hi) continue;
        const Box* b = bands.Begin(clamped(lo));
        for (const Box* e = bands.End(b, clamped(hi + 1)); b != e; b++)
            if (!f(*b)) return;
    }
}
