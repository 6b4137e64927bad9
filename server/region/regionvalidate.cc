// Unordered box lists: appending, validation into a banded region, and
// protocol rectangle lists.
#include <algorithm>
#include <cstring>

#include "base/report.h"
#include "base/xalloc.h"
#include "region/regionop.h"

namespace {

constexpr int ClipYXBanded = 18;

} // namespace

Bool miRegionAppend(Region* dstrgn, Region* rgn) {
    // An empty destination on the shared block takes a single box as its extents, with no storage.
    if (!rgn->data && dstrgn->data == &miEmptyData) {
        dstrgn->extents = rgn->extents;
        dstrgn->data = nullptr;
        return TRUE;
    }
    int numRects = RegionNumRects(rgn);
    if (!numRects) return TRUE;

    int dnumRects = RegionNumRects(dstrgn);
    int size = numRects;
    // The first append asks for at least 200 boxes, so a run of small appends does not reallocate
    // each time.
    if (!dnumRects && size < 200) size = 200;
    // A single-box destination has no block, so it goes through miRectAlloc even for one more box;
    // the code below relies on data being a block.
    if (!dstrgn->data || dstrgn->data->numRects + size > dstrgn->data->size)
        miRectAlloc(dstrgn, size);
    // Taken after the growth: the source may be the destination itself.
    const Box* old = RegionRects(rgn);

    bool prepend = false;
    if (!dnumRects) {
        dstrgn->extents = rgn->extents;
    } else if (dstrgn->extents.x2 > dstrgn->extents.x1) {
        // Only the ends that would meet are compared: if rgn's first box follows the last one
        // here, the joined list keeps its order.
        const Box* first = old;
        const Box* last = RegionDataBoxes(dstrgn->data) + dnumRects - 1;
        // The tests are strict: after a box of rows 0-10, one starting at row 11 follows, but one
        // starting at row 10 does not.
        auto follows = [](const Box* a, const Box* b) { // a after b, keeping the banding
            return a->y1 > b->y2 || (a->y1 == b->y1 && a->y2 == b->y2 && a->x1 > b->x2);
        };
        if (follows(first, last)) {
            dstrgn->extents.x1 = std::min(dstrgn->extents.x1, rgn->extents.x1);
            dstrgn->extents.x2 = std::max(dstrgn->extents.x2, rgn->extents.x2);
            dstrgn->extents.y2 = rgn->extents.y2;
        } else {
            first = RegionDataBoxes(dstrgn->data);
            last = old + numRects - 1;
            if (follows(first, last)) {
                prepend = true;
                dstrgn->extents.x1 = std::min(dstrgn->extents.x1, rgn->extents.x1);
                dstrgn->extents.x2 = std::max(dstrgn->extents.x2, rgn->extents.x2);
                dstrgn->extents.y1 = rgn->extents.y1;
            } else {
                // Neither order fits. Making x2 equal to x1 marks the list as unordered, and later
                // appends then skip these tests and leave the mark in place.
                dstrgn->extents.x2 = dstrgn->extents.x1;
            }
        }
    }

    Box* boxes = RegionDataBoxes(dstrgn->data);
    if (prepend) {
        std::memmove(boxes + numRects, boxes, static_cast<size_t>(dnumRects) * sizeof(Box));
        std::memmove(boxes, old, static_cast<size_t>(numRects) * sizeof(Box));
    } else {
        std::memmove(boxes + dnumRects, old, static_cast<size_t>(numRects) * sizeof(Box));
    }
    dstrgn->data->numRects += numRects;
    return TRUE;
}

Bool miRegionValidate(Region* badreg, Bool* pOverlap) {
    bool overlap = false;
    // Only an allocator failure makes it fail, and the core's is fatal.
    if (!CoreRegionAlgo::Validate(badreg, &overlap)) BaseFatalError("Out of memory");
    *pOverlap = overlap ? TRUE : FALSE;
    return TRUE;
}

namespace {

// The region of a protocol rectangle list; null when the bounded flavour
// ran out.
template <typename A>
Region* RectsToRegion(int nrects, const Rectangle* prect, int ctype, bool must) {
    Region* pRgn = miRegionCreate(nullptr, 0);
    if (nrects <= 0) return pRgn;

    // Sums are made in int, as x plus width can pass the INT16 range: x 32000 with width 1000
    // stops at 32767. A rectangle of no width or height, or starting at the limit, is dropped.
    auto toBox = [](const Rectangle& r, Box* b) {
        int x2 = std::min(r.x + static_cast<int>(r.width), RegionMaxCoord);
        int y2 = std::min(r.y + static_cast<int>(r.height), RegionMaxCoord);
        if (x2 == r.x || y2 == r.y) return false;
        *b = {r.x, r.y, static_cast<INT16>(x2), static_cast<INT16>(y2)};
        return true;
    };
    if (nrects == 1) {
        Box b;
        if (toBox(prect[0], &b)) {
            pRgn->extents = b;
            pRgn->data = nullptr;
        }
        return pRgn;
    }

    RegionData* pData = miAllocRegionData(nrects, must);
    if (!pData) {
        miRegionDestroy(pRgn);
        return nullptr;
    }
    Box* pBox = RegionDataBoxes(pData);
    // pBox advances only past accepted rectangles, so the slot of a rejected one is used by the
    // next.
    for (int i = 0; i < nrects; i++)
        if (toBox(prect[i], pBox)) pBox++;
    int kept = static_cast<int>(pBox - RegionDataBoxes(pData));
    if (!kept) {
        miFreeRegionDataBlock(pData);
        return pRgn;
    }
    pData->numRects = kept;
    pRgn->data = pData;
    if (ctype != ClipYXBanded) {
        // Sets the same unordered mark miRegionAppend leaves, before Validate turns the boxes into
        // a banded region.
        pRgn->extents.x1 = pRgn->extents.x2 = 0;
        bool overlap = false;
        if (!A::Validate(pRgn, &overlap)) {
            if (must) BaseFatalError("Out of memory");
            miRegionDestroy(pRgn);
            return nullptr;
        }
    } else {
        // Boxes given as banded keep their order; only the extents are worked out.
        miSetExtents(pRgn);
    }
    return pRgn;
}

} // namespace

Region* miRectsToRegion(int nrects, const Rectangle* prect, int ctype) {
    return RectsToRegion<CoreRegionAlgo>(nrects, prect, ctype, true);
}

Region* miRectsToRegionWithin(int nrects, const Rectangle* prect, int ctype, long maxBoxes) {
    // Each rectangle gets a slot before validation, so a list longer than the bound is refused
    // before anything is allocated.
    if (nrects > maxBoxes) return nullptr;
    ClientRegionBound bound(maxBoxes);
    return RectsToRegion<ClientRegionAlgo>(nrects, prect, ctype, false);
}
