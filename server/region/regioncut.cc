// Cutting boxes out of a region band by band.
#include "region/regioncut.h"

#include <algorithm>
#include <cstring>

#include "base/report.h"
#include "base/xalloc.h"
#include "region/regionop.h"

namespace {

// Capacity at least doubles on growth: from 0, a need of 1 gives 16; from 16, a need of 17 gives
// 32. The block may move, so callers must store the result and drop pointers into the old one.
template <typename T> T* Grown(T* p, long& cap, long need) {
    if (need <= cap) return p;
    const long c = std::max(need, cap ? cap * 2 : 16);
    p = static_cast<T*>(XNFrealloc(p, sizeof(T) * static_cast<unsigned long>(c)));
    cap = c;
    return p;
}

Box* Spans(const Box* from, int n, int cap) {
    auto* own = static_cast<Box*>(XNFalloc(sizeof(Box) * static_cast<unsigned long>(cap)));
    if (n) std::memcpy(own, from, sizeof(Box) * static_cast<unsigned long>(n));
    return own;
}

// The spans of a band meeting columns x1 <= x < x2.
const Box* SpansFrom(const Box* b, const Box* e, int x1) {
    // A band's spans are sorted and disjoint, so x2 rises along them; a span ending exactly at x1
    // is left out.
    return std::partition_point(b, e, [x1](const Box& s) { return s.x2 <= x1; });
}
const Box* SpansTo(const Box* b, const Box* e, int x2) {
    return std::partition_point(b, e, [x2](const Box& s) { return s.x1 < x2; });
}

// The finished boxes as the region's own form: one box without storage,
// none as the shared empty block.
void Settle(Region* res, Region* out) {
    // res gives up its block here, freed or handed to out, so callers must not free it afterwards.
    const int n = res->data ? res->data->numRects : 0;
    if (n == 0) {
        miFreeRegionData(res);
        miSetRegionEmpty(out);
        return;
    }
    miFreeRegionData(out);
    if (n == 1) {
        out->extents = RegionDataBoxes(res->data)[0];
        out->data = nullptr;
        miFreeRegionData(res);
        return;
    }
    miSetExtents(res);
    miTrimRegionData(res);
    *out = *res;
}

} // namespace

RegionCutter::~RegionCutter() {
    Release();
}

void RegionCutter::Release() {
    // Only bands with a nonzero cap own their list; the others point into the started region.
    for (long i = 0; i < nBands_; i++)
        if (bands_[i].cap) Xfree(bands_[i].boxes);
    Xfree(bands_);
    bands_ = nullptr;
    nBands_ = capBands_ = 0;
    Xfree(rows_);
    rows_ = nullptr;
    nRows_ = capRows_ = 0;
}

void RegionCutter::AddRows(const Region* r) {
    if (RegionNil(r)) return;
    const Box* b = RegionRects(r);
    const int n = RegionNumRects(r);
    rows_ = Grown(rows_, capRows_, nRows_ + 2L * n);
    for (int i = 0; i < n; i++) {
        rows_[nRows_++] = b[i].y1;
        rows_[nRows_++] = b[i].y2;
    }
}

void RegionCutter::Start(const Region* r) {
    for (long i = 0; i < nBands_; i++)
        if (bands_[i].cap) Xfree(bands_[i].boxes);
    nBands_ = 0;
    extents_ = r->extents;
    std::sort(rows_, rows_ + nRows_);
    nRows_ = std::unique(rows_, rows_ + nRows_) - rows_;
    if (RegionNil(r)) return;
    // The region's boxes stay put until Finish; bands share them until cut.
    Box* boxes = const_cast<Box*>(RegionRects(r));
    const int n = RegionNumRects(r);
    // Tops rise through the whole walk, so row only moves forward. A band of rows 0 to 10 with
    // announced rows 3, 7 and 12 becomes 0-3, 3-7 and 7-10; 12 lies past its end and waits for a
    // later band.
    long row = 0;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && boxes[j].y1 == boxes[i].y1)
            j++;
        const int y2 = boxes[i].y2;
        for (int top = boxes[i].y1; top < y2;) {
            while (row < nRows_ && rows_[row] <= top)
                row++;
            const int bot = row < nRows_ && rows_[row] < y2 ? rows_[row] : y2;
            // The pieces of one band point at the same spans with cap 0; the first cut gives a
            // piece its own list.
            bands_ = Grown(bands_, capBands_, nBands_ + 1);
            bands_[nBands_++] = Band{top, bot, boxes + i, j - i, 0};
            top = bot;
        }
        i = j;
    }
}

// Gives nBands_ when every band ends at or above y. Bands cut down to no spans stay in the array,
// still in row order.
long RegionCutter::FirstBandBelow(int y) const {
    return std::partition_point(bands_, bands_ + nBands_,
                                [y](const Band& b) { return b.y2 <= y; }) -
           bands_;
}

// A row no cut was announced for: the band across it is split in two.
void RegionCutter::SplitAt(int y) {
    const long i = FirstBandBelow(y);
    // A y on a band edge or in a gap needs no split: with bands 0-4 and 4-10, y = 4 finds the
    // second, whose y1 is already 4.
    if (i == nBands_ || bands_[i].y1 >= y) return;
    bands_ = Grown(bands_, capBands_, nBands_ + 1);
    std::memmove(bands_ + i + 1, bands_ + i,
                 sizeof(Band) * static_cast<unsigned long>(nBands_ - i));
    nBands_++;
    Band& upper = bands_[i];
    Band& lower = bands_[i + 1];
    upper.y2 = lower.y1 = y;
    // Both halves now hold the same pointer; an owned list must be copied, or it would be freed
    // twice and a cut in one half would show in the other.
    if (lower.cap) lower.boxes = Spans(upper.boxes, upper.n, lower.cap);
}

void RegionCutter::CutBand(Band& b, int x1, int x2) {
    const Box* first = b.boxes;
    const Box* end = first + b.n;
    const Box* lo = SpansFrom(first, end, x1);
    const Box* hi = SpansTo(lo, end, x2);
    if (lo == hi) return;
    // What stays of the first and last spans met, either side of the cut.
    Box left = *lo, right = hi[-1];
    // Cutting 5-25 from spans 0-10 and 20-30 leaves 0-5 and 25-30. Cutting 3-6 from 0-10 meets one
    // span, which serves as both left and right, and leaves 0-3 and 6-10. Both are copies because
    // the list may move or be overwritten below.
    const int keepLeft = left.x1<x1, keepRight = right.x2> x2;
    left.x2 = static_cast<INT16>(x1);
    right.x1 = static_cast<INT16>(x2);
    const int from = static_cast<int>(lo - first), to = static_cast<int>(hi - first);
    const int kept = keepLeft + keepRight;
    const int n = b.n - (to - from) + kept;
    // First cut of a shared band: the spans around the gap are copied to a new list, so the
    // started region is not written to. The minimum of 4 keeps cap nonzero even when no span is
    // left, since 0 means shared.
    if (!b.cap) {
        b.cap = std::max(n, 4);
        b.boxes = Spans(first, from, b.cap);
        std::memcpy(b.boxes + from + kept, first + to,
                    sizeof(Box) * static_cast<unsigned long>(b.n - to));
    } else {
        if (n > b.cap) {
            b.cap = std::max(n, 2 * b.cap);
            b.boxes = static_cast<Box*>(
                XNFrealloc(b.boxes, sizeof(Box) * static_cast<unsigned long>(b.cap)));
        }
        std::memmove(b.boxes + from + kept, b.boxes + to,
                     sizeof(Box) * static_cast<unsigned long>(b.n - to));
    }
    Box* at = b.boxes + from;
    if (keepLeft) *at++ = left;
    if (keepRight) *at = right;
    b.n = n;
}

void RegionCutter::Cut(const Region* r) {
    if (RegionNil(r) || !nBands_) return;
    const Box* c = RegionRects(r);
    for (int k = 0, nc = RegionNumRects(r); k < nc; k++) {
        if (!miExtentsOverlap(c[k], extents_)) continue;
        SplitAt(c[k].y1);
        SplitAt(c[k].y2);
        // After the two splits no band straddles the cut's top or bottom, so each band met here is
        // cut over its full height.
        for (long i = FirstBandBelow(c[k].y1); i < nBands_ && bands_[i].y1 < c[k].y2; i++)
            CutBand(bands_[i], c[k].x1, c[k].x2);
    }
}

void RegionCutter::IntersectInto(Region* out, Region* r) {
    Region res = {miEmptyBox, &miEmptyData};
    if (!RegionNil(r) && miExtentsOverlap(r->extents, extents_)) {
        // Within r's extents first; a shaped r is applied to that.
        const Box e = r->extents;
        int prevBand = 0;
        for (long i = FirstBandBelow(e.y1); i < nBands_ && bands_[i].y1 < e.y2; i++) {
            const Band& b = bands_[i];
            const Box* lo = SpansFrom(b.boxes, b.boxes + b.n, e.x1);
            const Box* hi = SpansTo(lo, b.boxes + b.n, e.x2);
            if (lo == hi) continue;
            const int top = std::max<int>(b.y1, e.y1), bot = std::min<int>(b.y2, e.y2);
            const int curBand = res.data->numRects;
            for (; lo != hi; lo++)
                miAddRegionBox(&res, std::max(lo->x1, e.x1), top, std::min(lo->x2, e.x2), bot);
            // Splitting at cut rows can leave neighbours with equal spans; merging restores the
            // coalesced form.
            prevBand = miCoalesce(&res, prevBand, curBand);
        }
    }
    Settle(&res, out);
    // A single-box r equals its extents, so the clipping above was already exact.
    if (r->data) miIntersect(out, out, r);
}

void RegionCutter::Finish(Region* out) {
    long total = 0;
    for (long i = 0; i < nBands_; i++)
        total += bands_[i].n;
    Region res = {miEmptyBox, &miEmptyData};
    if (total) {
        if (total > 0x7fffffffL / static_cast<long>(sizeof(Box))) BaseFatalError("Out of memory");
        // Room for all spans is taken at once, so boxes stays valid through the loop. Merging can
        // lower numRects, which is why curBand is read afresh for each band.
        res.data = miAllocRegionData(total, true);
        Box* boxes = RegionDataBoxes(res.data);
        int prevBand = 0;
        for (long i = 0; i < nBands_; i++) {
            const Band& b = bands_[i];
            if (!b.n) continue;
            const int curBand = res.data->numRects;
            for (int k = 0; k < b.n; k++)
                boxes[curBand + k] = Box{b.boxes[k].x1, static_cast<INT16>(b.y1), b.boxes[k].x2,
                                         static_cast<INT16>(b.y2)};
            res.data->numRects += b.n;
            prevBand = miCoalesce(&res, prevBand, curBand);
        }
    }
    // Built whole before out is touched: bands not cut share its boxes.
    Release();
    if (total)
        Settle(&res, out);
    else
        miSetRegionEmpty(out);
}
