// Unordered box lists: appending, validation into a banded region, and
// protocol rectangle lists.
#include <algorithm>
#include <cstring>

#include "base/report.h"
#include "base/xalloc.h"
#include "render/region/regionop.h"

namespace {

constexpr int ClipYXBanded = 18;

// A strict order, as std::sort requires: boxes with equal y1 and x1 count as equivalent, whatever
// their other edges.
bool BoxBefore(const Box& a, const Box& b) {
    return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1);
}

// Sort by (y1, x1).  The lists can come straight from a client, so the sort
// must stay n log n in time and shallow in stack whatever the order.
void QuickSortRects(Box* rects, int numRects) {
    std::sort(rects, rects + numRects, BoxBefore);
}

// Needs a block with at least one box. The pointer goes stale when the region's block grows.
Box* LastBox(Region* r) {
    return RegionDataBoxes(r->data) + r->data->numRects - 1;
}

// Builders of miRegionValidate: banded regions the sorted boxes are dealt to.
struct RegionInfo {
    Region reg;
    // Index of the last finished band, the one that curBand is compared with when it is coalesced.
    int prevBand;
    // Index where the band still being filled starts. It is coalesced when the next band opens, or
    // in the closing pass.
    int curBand;
};

// Doubles the array, from 4 to 8 and so on, and stops the server when it cannot. The array may
// move, so pointers into it must be taken again afterwards.
RegionInfo* GrowBuilders(RegionInfo* ri, int* sizeRI) {
    if (*sizeRI > 0x3fffffff / static_cast<int>(sizeof(RegionInfo)))
        BaseFatalError("Out of memory");
    int size = *sizeRI * 2;
    Bool saved = Must_have_memory;
    Must_have_memory = TRUE;
    auto* fresh = XreallocArray(ri, static_cast<unsigned long>(size));
    Must_have_memory = saved;
    if (!fresh) BaseFatalError("Out of memory");
    *sizeRI = size;
    return fresh;
}

} // namespace

Bool miRegionAppend(Region* dstrgn, Region* rgn) {
    if (!rgn->data && dstrgn->data == &miEmptyData) {
        dstrgn->extents = rgn->extents;
        dstrgn->data = nullptr;
        return TRUE;
    }
    int numRects = RegionNumRects(rgn);
    if (!numRects) return TRUE;

    int dnumRects = RegionNumRects(dstrgn);
    int size = numRects;
    // A first append reserves at least 200 slots, so that building a region from many small pieces
    // does not grow the block every time.
    if (!dnumRects && size < 200) size = 200;
    if (!dstrgn->data || dstrgn->data->numRects + size > dstrgn->data->size)
        miRectAlloc(dstrgn, size);
    // Taken after the growth: the source may be the destination itself.
    const Box* old = RegionRects(rgn);

    bool prepend = false;
    if (!dnumRects) {
        dstrgn->extents = rgn->extents;
    } else if (dstrgn->extents.x2 > dstrgn->extents.x1) {
        const Box* first = old;
        const Box* last = RegionDataBoxes(dstrgn->data) + dnumRects - 1;
        auto follows = [](const Box* a, const Box* b) { // a after b, keeping the banding
            // Strict comparisons: a box that merely touches the last one, below or to its right,
            // does not count as following and leaves the list to be sorted.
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
                // Neither order keeps the banding, so the list is marked here. miRegionValidate
                // sees the empty width and does the full sort.
                dstrgn->extents.x2 = dstrgn->extents.x1;
            }
        }
    }

    Box* boxes = RegionDataBoxes(dstrgn->data);
    if (prepend) {
        // The existing boxes must move up before the new ones are written, or they would be
        // overwritten. memmove is needed because the two ranges can overlap.
        std::memmove(boxes + numRects, boxes, static_cast<size_t>(dnumRects) * sizeof(Box));
        std::memmove(boxes, old, static_cast<size_t>(numRects) * sizeof(Box));
    } else {
        std::memmove(boxes + dnumRects, old, static_cast<size_t>(numRects) * sizeof(Box));
    }
    dstrgn->data->numRects += numRects;
    return TRUE;
}

Bool miRegionValidate(Region* badreg, Bool* pOverlap) {
    *pOverlap = FALSE;
    if (!badreg->data) return TRUE;
    int numRects = badreg->data->numRects;
    if (!numRects) return TRUE;
    if (badreg->extents.x1 < badreg->extents.x2) {
        if (numRects == 1) {
            miFreeRegionData(badreg);
            badreg->data = nullptr;
        } else {
            // Appending a band beside the last one can leave two equal
            // touching bands.
            miCoalesceAll(badreg);
            miTrimRegionData(badreg);
        }
        return TRUE;
    }

    QuickSortRects(RegionDataBoxes(badreg->data), numRects);

    int sizeRI = 4;
    Bool saved = Must_have_memory;
    Must_have_memory = TRUE;
    RegionInfo* ri = XallocArray<RegionInfo>(static_cast<unsigned long>(sizeRI));
    Must_have_memory = saved;
    if (!ri) BaseFatalError("Out of memory");
    int numRI = 1;
    ri[0].prevBand = 0;
    ri[0].curBand = 0;
    // Builder 0 takes over the region's block. Setting its count to 1 leaves the remaining boxes
    // in place as unread input beyond its end.
    ri[0].reg = *badreg;
    const Box* box = RegionDataBoxes(ri[0].reg.data);
    ri[0].reg.extents = *box;
    ri[0].reg.data->numRects = 1;

    // The builders write into builder 0's block, which is where the sorted
    // boxes live; builder 0 never gets ahead of the box being read, so each
    // box is copied before use.
    for (int i = numRects; --i > 0;) {
        box++;
        Box b = *box;
        RegionInfo* rit = ri;
        int j;
        // Tries the builders in turn and takes the first whose last box allows this one after it.
        // Leaving by break keeps j at 0 or above; running out of builders leaves it at -1.
        for (j = numRI; --j >= 0; rit++) {
            Region* reg = &rit->reg;
            Box* riBox = LastBox(reg);
            if (b.y1 == riBox->y1 && b.y2 == riBox->y2) {
                // Sorting guarantees that b does not start left of riBox, so comparing with its
                // right edge is enough. A last box [0,5) followed by [3,9) becomes [0,9) and
                // reports overlap.
                if (b.x1 <= riBox->x2) {
                    if (b.x1 < riBox->x2) *pOverlap = TRUE;
                    if (b.x2 > riBox->x2) riBox->x2 = b.x2;
                } else {
                    miAddRegionBox(reg, b.x1, b.y1, b.x2, b.y2);
                }
                break;
            }
            if (b.y1 >= riBox->y2) {
                // The last box of a band reaches furthest right and the first starts furthest
                // left. So x2 is brought up to date as a band closes and x1 as a band opens.
                if (reg->extents.x2 < riBox->x2) reg->extents.x2 = riBox->x2;
                if (reg->extents.x1 > b.x1) reg->extents.x1 = b.x1;
                rit->prevBand = miCoalesce(reg, rit->prevBand, rit->curBand);
                rit->curBand = reg->data->numRects;
                miAddRegionBox(reg, b.x1, b.y1, b.x2, b.y2);
                break;
            }
        }
        if (j >= 0) continue;
        if (sizeRI == numRI) ri = GrowBuilders(ri, &sizeRI);
        rit = &ri[numRI++];
        rit->prevBand = 0;
        rit->curBand = 0;
        rit->reg.extents = b;
        rit->reg.data = nullptr;
        // A block is forced even for one box, since LastBox reads through data. The size is an
        // even share of the boxes left: with i at 9 and two builders, (9 + 2) / 2 asks for 5.
        miRectAlloc(&rit->reg, (i + numRI) / numRI);
    }

    // The last band of every builder is still open: it has not been coalesced, nor counted in x2
    // and y2. Builders left with one box go back to the form without a block.
    for (int j = 0; j < numRI; j++) {
        Region* reg = &ri[j].reg;
        Box* riBox = LastBox(reg);
        reg->extents.y2 = riBox->y2;
        if (reg->extents.x2 < riBox->x2) reg->extents.x2 = riBox->x2;
        miCoalesce(reg, ri[j].prevBand, ri[j].curBand);
        if (reg->data->numRects == 1) {
            miFreeRegionData(reg);
            reg->data = nullptr;
        }
    }

    // Unions the builders in pairs, halving their number each round. With 5, builder 0 waits while
    // 1 joins 3 and 2 joins 4, leaving 3. Merging in pairs avoids passing one growing region
    // through every union.
    while (numRI > 1) {
        int half = numRI / 2;
        int odd = numRI & 1;
        for (int j = odd; j < half + odd; j++) {
            Region* reg = &ri[j].reg;
            Region* hreg = &ri[j + half].reg;
            // miRegionOp writes into reg, so both extents are saved first and combined afterwards.
            Box e1 = reg->extents, e2 = hreg->extents;
            miRegionOp(reg, reg, hreg, miUnionO, true, true, pOverlap);
            reg->extents.x1 = std::min(e1.x1, e2.x1);
            reg->extents.y1 = std::min(e1.y1, e2.y1);
            reg->extents.x2 = std::max(e1.x2, e2.x2);
            reg->extents.y2 = std::max(e1.y2, e2.y2);
            miFreeRegionData(hreg);
        }
        numRI -= half;
    }
    *badreg = ri[0].reg;
    Xfree(ri);
    return TRUE;
}

Region* miRectsToRegion(int nrects, const Rectangle* prect, int ctype) {
    Region* pRgn = miRegionCreate(nullptr, 0);
    if (nrects <= 0) return pRgn;

    auto toBox = [](const Rectangle& r, Box* b) {
        // Added as int, so a wide rectangle far to the right is clamped to RegionMaxCoord instead
        // of wrapping. A zero size, or an origin already at the limit, gives an empty box and is
        // dropped.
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

    // Sized for every rectangle, so the loop needs no room checks. A dropped rectangle leaves its
    // slot to the next one.
    RegionData* pData = miAllocRegionData(nrects, true);
    Box* pBox = RegionDataBoxes(pData);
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
        // An empty width marks the list as unordered and makes miRegionValidate sort it. Without
        // this the list could pass for a banded region.
        pRgn->extents.x1 = pRgn->extents.x2 = 0;
        Bool overlap;
        miRegionValidate(pRgn, &overlap);
    } else {
        // Under this ctype the boxes stay in the order given and just the bounds are computed.
        miSetExtents(pRgn);
    }
    return pRgn;
}
