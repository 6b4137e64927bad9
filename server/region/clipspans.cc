// Clipping span lists to a region.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "region/regionop.h"

namespace {

// Cuts horizontal spans down to the parts that lie inside a region and writes the pieces to the
// caller's output arrays. A one-box region is clipped against its extents in whatever order the
// spans come. For a region of several boxes the spans are first sorted by y, unless the caller
// says they are, and then matched with the bands in a single pass down both lists. Points and
// widths are parallel arrays and have to move together.
void ExchangeSpans(Point* ppt, int* pwidth, int a, int b) {
    std::swap(ppt[a], ppt[b]);
    std::swap(pwidth[a], pwidth[b]);
}

// Sorts spans by y, points and widths together.  Short lists use insertion
// sort; longer ones a median-of-three quicksort that recurses into the
// smaller part so the stack stays shallow on any input.
void QuickSortSpans(Point* ppt, int* pwidth, int numSpans) {
    while (numSpans >= 9) {
        int m = numSpans / 2;
        if (ppt[m].y > ppt[0].y) ExchangeSpans(ppt, pwidth, 0, m);
        if (ppt[m].y > ppt[numSpans - 1].y) ExchangeSpans(ppt, pwidth, m, numSpans - 1);
        if (ppt[m].y > ppt[0].y) ExchangeSpans(ppt, pwidth, 0, m);
        int y = ppt[0].y; // pivot: the median, now first
        int i = 0, j = numSpans;
        for (;;) {
            // The upward scan needs its bound because there may be no span with a y of at least
            // the pivot's. The downward scan needs none, as the pivot at index 0 stops it.
            do
                i++;
            while (i < numSpans && ppt[i].y < y);
            do
                j--;
            while (ppt[j].y > y);
            if (i >= j) break;
            ExchangeSpans(ppt, pwidth, i, j);
        }
        // Puts the pivot at j, its final place, so both parts leave it out. With 12 spans and j at
        // 3, the call sorts 3 spans and the loop goes on with the 8 from index 4.
        ExchangeSpans(ppt, pwidth, 0, j);
        int upper = numSpans - j - 1;
        if (j < upper) {
            QuickSortSpans(ppt, pwidth, j);
            ppt += j + 1;
            pwidth += j + 1;
            numSpans = upper;
        } else {
            QuickSortSpans(ppt + j + 1, pwidth + j + 1, upper);
            numSpans = j;
        }
    }
    for (int i = 1; i < numSpans; i++) {
        if (ppt[i].y >= ppt[i - 1].y) continue;
        Point pt = ppt[i];
        int w = pwidth[i];
        int k = 0;
        // Needs no bound: the span at i - 1 is known to have a greater y. For y values 1, 3, 5, 3
        // the last span goes to index 2, behind its equal.
        while (ppt[k].y <= pt.y)
            k++; // first span with a greater y
        for (int l = i; l > k; l--) {
            ppt[l] = ppt[l - 1];
            pwidth[l] = pwidth[l - 1];
        }
        ppt[k] = pt;
        pwidth[k] = w;
    }
}

} // namespace

// Returns the number of pieces written. A span gives at most one piece for each box of one band,
// so the output arrays need room for nspans times miFindMaxBand: 10 spans and a widest band of 3
// need 30. Sorting rearranges the caller's own input arrays.
int miClipSpans(Region* prgnDst, Point* ppt, int* pwidth, int nspans, Point* pptNew, int* pwidthNew,
                int fSorted) {
    int* pwidthNewStart = pwidthNew;
    Point* pptLast = ppt + (nspans > 0 ? nspans : 0);

    auto emit = [&](std::int64_t x1, std::int64_t x2, int y) {
        pptNew->x = static_cast<INT16>(x1);
        pptNew->y = static_cast<INT16>(y);
        *pwidthNew = static_cast<int>(x2 - x1);
        pptNew++;
        pwidthNew++;
    };

    if (!prgnDst->data) {
        const Box& e = prgnDst->extents;
        for (; ppt != pptLast; ppt++, pwidth++) {
            int y = ppt->y;
            if (y < e.y1 || y >= e.y2) continue;
            std::int64_t x = std::max<std::int64_t>(ppt->x, e.x1);
            // Added in 64 bits, since a very large width would overflow an int. A zero or negative
            // width gives an empty range and no piece.
            std::int64_t xEnd = std::min<std::int64_t>(std::int64_t{ppt->x} + *pwidth, e.x2);
            if (x < xEnd) emit(x, xEnd, y);
        }
    } else if (int numRects = prgnDst->data->numRects) {
        if (!fSorted && nspans > 1) QuickSortSpans(ppt, pwidth, nspans);
        const Box* pboxBandStart = RegionDataBoxes(prgnDst->data);
        const Box* pboxLast = pboxBandStart + numRects;
        while (ppt != pptLast) {
            int y = ppt->y;
            if (y < pboxBandStart->y1) { // above this band: wholly clipped
                ppt++;
                pwidth++;
                continue;
            }
            if (y >= pboxBandStart->y2) { // below this band: try the next
                // Steps over all boxes with this band's y1, then tries the same span again. Bands
                // already passed are not revisited, which is why the spans must be in y order.
                int bandY = pboxBandStart->y1;
                while (pboxBandStart != pboxLast && pboxBandStart->y1 == bandY)
                    pboxBandStart++;
                // No band is left, and the remaining spans lie at least as low as this one.
                if (pboxBandStart == pboxLast) break;
                continue;
            }
            std::int64_t x = ppt->x;
            std::int64_t xEnd = x + *pwidth;
            // Starts again at the band's first box for each span, as several spans may share a
            // row. Span [5, 25) against boxes [0, 10) and [15, 30) gives [5, 10) and [15, 25),
            // with widths 5 and 10.
            for (const Box* pbox = pboxBandStart;
                 pbox != pboxLast && pbox->y1 == pboxBandStart->y1 && pbox->x1 < xEnd; pbox++) {
                std::int64_t x1 = std::max<std::int64_t>(x, pbox->x1);
                std::int64_t x2 = std::min<std::int64_t>(xEnd, pbox->x2);
                if (x1 < x2) emit(x1, x2, y);
            }
            ppt++;
            pwidth++;
        }
    }
    return static_cast<int>(pwidthNew - pwidthNewStart);
}
