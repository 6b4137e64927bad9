// Region records, their box storage and the simple operations on them.
#include <algorithm>
#include <cstring>

#include "base/report.h"
#include "base/xalloc.h"
#include "base/xallocmust.h"
#include "region/regionboxes.h"
#include "region/regionop.h"

// Manages regions, each an extents box with a data pointer beside it. Null data means the extents
// are the region's one box; a block of size 0, such as the shared one here, means no boxes; a
// block with a size holds a list sorted into bands and belongs to its region. Operations that
// replace the contents free the old block first and keep the extents in step. Queries test the
// extents or the box count before they search the list.
RegionData miEmptyData = {0, 0};
Box miEmptyBox = {0, 0, 0, 0};

namespace {

// Largest box count whose block size the allocator accepts.
constexpr long MaxBoxes =
    (0x7fffffffL - static_cast<long>(sizeof(RegionData))) / static_cast<long>(sizeof(Box));

// The boxes lie directly behind the header. The result can't overflow, as miAllocRegionData
// refuses counts above MaxBoxes.
unsigned long BlockBytes(long n) {
    return sizeof(RegionData) + static_cast<unsigned long>(n) * sizeof(Box);
}

// Runs an allocation with Must_have_memory set, restoring the caller's setting.
template <typename F> pointer WithMustHaveMemory(bool must, F&& f) {
    // With must set, a null result never reaches the caller unreported, so such callers use the
    // pointer unchecked. The inner scope ends the held setting before the failure is reported.
    if (!must) return f();
    pointer p;
    {
        MustHaveMemory held;
        p = f();
    }
    if (!p) XallocOutOfMemory();
    return p;
}

} // namespace

void* CoreRegionTraits::Malloc(std::size_t bytes) {
    return WithMustHaveMemory(true, [&] { return Xalloc(bytes); });
}
void* CoreRegionTraits::Realloc(void* block, std::size_t bytes) {
    return WithMustHaveMemory(true, [&] { return Xrealloc(static_cast<pointer>(block), bytes); });
}
// The one core allocation that may return null; its caller has to cope with keeping the old block.
void* CoreRegionTraits::TryRealloc(void* block, std::size_t bytes) {
    return Xrealloc(static_cast<pointer>(block), bytes);
}
void CoreRegionTraits::Free(void* block) {
    Xfree(static_cast<pointer>(block));
}
// Both client calls may return null, so code using these traits has to check, unlike code using
// the core Malloc and Realloc.
void* ClientRegionTraits::Malloc(std::size_t bytes) {
    return Xalloc(bytes);
}
void* ClientRegionTraits::Realloc(void* block, std::size_t bytes) {
    return Xrealloc(static_cast<pointer>(block), bytes);
}

// Allocates room for n boxes. The size records that capacity, numRects starts at 0 and the boxes
// themselves are left unset. A count out of range is fatal with must and gives null without it.
RegionData* miAllocRegionData(long n, bool must) {
    if (n < 1 || n > MaxBoxes) {
        if (must) BaseFatalError("Out of memory");
        return nullptr;
    }
    auto* data =
        static_cast<RegionData*>(WithMustHaveMemory(must, [&] { return Xalloc(BlockBytes(n)); }));
    if (data) {
        data->size = static_cast<INT32>(n);
        data->numRects = 0;
    }
    return data;
}

// Frees the block whatever its size, so it must not be given miEmptyData, which is static.
void miFreeRegionDataBlock(RegionData* data) {
    Xfree(data);
}

void miTrimRegionData(Region* r) {
    CoreRegionAlgo::Trim(r);
}

void miSetRegionEmpty(Region* r) {
    miFreeRegionData(r);
    // Collapses the extents onto their top left corner: (3, 4, 10, 12) becomes (3, 4, 3, 4), which
    // has no area.
    r->extents.x2 = r->extents.x1;
    r->extents.y2 = r->extents.y1;
    r->data = &miEmptyData;
}

Bool miRectAlloc(Region* pRgn, int n) {
    // Failure is fatal, so the TRUE below is the one result a caller can see.
    if (!CoreRegionAlgo::RectAlloc(pRgn, n)) BaseFatalError("Out of memory");
    return TRUE;
}

void miAddRegionBox(Region* r, int x1, int y1, int x2, int y2) {
    if (!CoreRegionAlgo::AddBox(r, x1, y1, x2, y2)) BaseFatalError("Out of memory");
}

void miRegionInit(Region* pReg, const Box* rect, int size) {
    if (rect) {
        pReg->extents = *rect;
        // Has to be set before miSetRegionEmpty, which frees whatever data points to; in a new
        // record that would be a stray pointer.
        pReg->data = nullptr;
        // A degenerate box is no pixels, not a one-box region.
        if (miBoxEmpty(*rect)) miSetRegionEmpty(pReg);
        return;
    }
    pReg->extents = miEmptyBox;
    pReg->data = nullptr;
    // The size is a hint. One box needs no block, and if the allocation fails the region starts on
    // the shared empty block and can grow later. On success it is empty yet holds storage.
    if (size > 1) pReg->data = miAllocRegionData(size, false);
    if (!pReg->data) pReg->data = &miEmptyData;
}

Region* miRegionCreate(const Box* rect, int size) {
    auto* pReg =
        static_cast<Region*>(WithMustHaveMemory(true, [] { return Xalloc(sizeof(Region)); }));
    miRegionInit(pReg, rect, size);
    return pReg;
}

void miRegionUninit(Region* pReg) {
    miFreeRegionData(pReg);
    // Keeps a second call from freeing the same block again.
    pReg->data = nullptr;
}

void miRegionDestroy(Region* pReg) {
    if (!pReg) return;
    miFreeRegionData(pReg);
    Xfree(pReg);
}

Bool miRegionCopy(Region* dst, Region* src) {
    if (dst == src) return TRUE;
    dst->extents = src->extents;
    // The source owns no block here, being a single box or the shared empty one, so copying the
    // pointer shares nothing that will be freed.
    if (!src->data || !src->data->size) {
        miFreeRegionData(dst);
        dst->data = src->data;
        return TRUE;
    }
    int n = src->data->numRects;
    if (n == 0) {
        // An empty source that holds storage: share the empty block rather
        // than allocating one with room for nothing.
        miFreeRegionData(dst);
        dst->data = &miEmptyData;
        return TRUE;
    }
    // An existing block is reused when it is big enough: one with room for 8 takes 5 boxes and
    // keeps its size of 8. The shared empty block has size 0 and so is never written to.
    if (!dst->data || dst->data->size < n) {
        miFreeRegionData(dst);
        dst->data = miAllocRegionData(n, true);
    }
    dst->data->numRects = n;
    std::memmove(RegionDataBoxes(dst->data), RegionDataBoxes(src->data),
                 static_cast<size_t>(n) * sizeof(Box));
    return TRUE;
}

void miRegionReset(Region* pReg, const Box* box) {
    // Copied first because box may point into this region's own list, which is freed on the next
    // line.
    Box b = *box;
    miFreeRegionData(pReg);
    pReg->extents = b;
    pReg->data = nullptr;
    if (miBoxEmpty(b)) miSetRegionEmpty(pReg);
}

void miRegionEmpty(Region* pReg) {
    miSetRegionEmpty(pReg);
}

Bool miRegionNotEmpty(Region* pReg) {
    return RegionNil(pReg) ? FALSE : TRUE;
}

Box* miRegionExtents(Region* pReg) {
    // Points into the region record, so the box changes with the region and must not be used after
    // it is destroyed.
    return &pReg->extents;
}

void miSetExtents(Region* pReg) {
    // With no data the extents are the box itself and there is nothing to work out.
    if (!pReg->data) return;
    if (!pReg->data->size || !pReg->data->numRects) {
        pReg->extents.x2 = pReg->extents.x1;
        pReg->extents.y2 = pReg->extents.y1;
        return;
    }
    const Box* box = RegionDataBoxes(pReg->data);
    const Box* boxEnd = box + pReg->data->numRects - 1;
    // Kept apart from the record, which the boxes could alias, so that the
    // scan stays in registers.
    INT16 x1 = box->x1, x2 = boxEnd->x2;
    // The bands run from top to bottom, so the first box gives the top and the last the bottom,
    // but the left and right edges can be in any band. Boxes (0, 0, 5, 10), (20, 0, 30, 10) and
    // (-3, 10, 4, 20) give (-3, 0, 30, 20).
    const INT16 y1 = box->y1, y2 = boxEnd->y2;
    for (; box <= boxEnd; box++) {
        x1 = std::min(x1, box->x1);
        x2 = std::max(x2, box->x2);
    }
    pReg->extents = {x1, y1, x2, y2};
}

int miCoalesce(Region* r, int prevBand, int curBand) {
    return CoreRegionAlgo::Coalesce(r, prevBand, curBand);
}

void miCoalesceAll(Region* r) {
    CoreRegionAlgo::CoalesceAll(r);
}

Bool miPointInRegion(Region* pReg, int x, int y, Box* box) {
    int numRects = RegionNumRects(pReg);
    const Box& e = pReg->extents;
    // Right and bottom edges are outside: in a box from 0 to 10, x = 9 is a hit and x = 10 is not.
    // On a miss *box is left as it was.
    if (!numRects || !(x >= e.x1 && x < e.x2 && y >= e.y1 && y < e.y2)) return FALSE;
    if (numRects == 1) {
        *box = pReg->extents;
        return TRUE;
    }
    const Box* hit = RegionBoxAt(RegionDataBoxes(pReg->data), numRects, x, y);
    if (!hit) return FALSE;
    *box = *hit;
    return TRUE;
}

int miRectIn(Region* region, const Box* prect) {
    int numRects = RegionNumRects(region);
    if (!numRects || !miExtentsOverlap(region->extents, *prect)) return RectOutside;
    if (numRects == 1)
        return miBoxContains(region->extents, *prect) ? RectInside : RectPartlyInside;

    // Only the bands the rectangle's rows meet, each searched for its
    // columns: a rectangle costs a logarithm a band, not the whole list.
    bool partIn = false, partOut = false;
    int y = prect->y1; // rows above y are settled
    RegionBands bands(region, prect->y1, prect->y2);
    while (bands.Next()) {
        // For a rectangle from (0, 0) to (10, 10) and full-width bands of rows 0 to 4 and 6 to 10,
        // the first band moves y to 4. The second starts at 6, so rows 4 and 5 are missing and the
        // answer is RectPartlyInside.
        if (bands.Top() > y) partOut = true; // rows above this band are missing
        const Box* b = bands.Begin(prect->x1);
        const Box* e = bands.End(b, prect->x2);
        if (b != e) partIn = true;
        // One box across the whole row, or some columns are missing.
        if (b == e || b->x1 > prect->x1 || b->x2 < prect->x2) partOut = true;
        y = bands.Bottom();
        // Once both are set the answer can't change, so the remaining bands are skipped.
        if (partIn && partOut) break;
    }
    if (!partIn) return RectOutside;
    // Rows below the last band met are missing too, which shows as y stopping short of the
    // rectangle's bottom.
    return partOut || y < prect->y2 ? RectPartlyInside : RectInside;
}

// Finds the longest run of boxes with the same y1, which is the most pieces one span can be cut
// into by miClipSpans. An empty region gives 0.
int miFindMaxBand(Region* prgn) {
    int nbox = RegionNumRects(prgn);
    if (!nbox) return 0;
    if (!prgn->data) return 1;
    const Box* pbox = RegionDataBoxes(prgn->data);
    int nMaxBand = 0;
    while (nbox > 0) {
        int y = pbox->y1, n = 0;
        while (nbox > 0 && pbox->y1 == y) {
            pbox++;
            nbox--;
            n++;
        }
        if (n > nMaxBand) nMaxBand = n;
    }
    return nMaxBand;
}
