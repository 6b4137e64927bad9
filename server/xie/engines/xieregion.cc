// The 32-bit regions: the shared region algorithms over XieBox with the
// extension's allocator, whose failures reach the flo as Alloc errors.
#include "xie/engines/xieregion.h"

#include <cstring>

#include "region/regionalgo.h"
#include "xie/runtime/xiemalloc.h"

// Binds the shared region algorithms to 32-bit boxes and packs finished regions into ROI data.
// XieRegionTraits supplies the types, the size limit and the memory calls, and the miXie functions
// forward to the resulting Algo. For output, RoiDataBytes gives the size the caller must provide
// and WriteRoiData fills it; both expect boxes of one band to be adjacent and to share y1.
XieRegionData EmptyData = {0, 0};
XieBox EmptyBox = {0, 0, 0, 0};

namespace {

struct XieRegionTraits {
    using Box = XieBox;
    using Data = XieRegionData;
    using Region = XieRegion;
    // Keeps a whole block, counts included, within a signed 32-bit byte size: (2147483647 - 8) /
    // 16 gives 134217727 boxes.
    static constexpr long MaxBoxes = (0x7fffffffL - static_cast<long>(sizeof(XieRegionData))) /
                                     static_cast<long>(sizeof(XieBox));
    static XieRegionData* EmptyData() { return &::EmptyData; }
    static void* Malloc(std::size_t bytes) { return XieMalloc(bytes); }
    static void* Realloc(void* block, std::size_t bytes) {
        return XieRealloc(static_cast<pointer>(block), bytes);
    }
    static void* TryRealloc(void* block, std::size_t bytes) { return Realloc(block, bytes); }
    static void Free(void* block) { XieFree(static_cast<pointer>(block)); }
};
using Algo = regionalgo::Algo<XieRegionTraits>;

// Takes 64 bits so that callers can subtract coordinates without overflow, then stores the low 32.
// The memcpy lets the output be unaligned.
void Put(CARD8*& at, std::int64_t v) {
    auto w = static_cast<INT32>(v);
    std::memcpy(at, &w, 4);
    at += 4;
}

} // namespace

XieRegion* miXieRegionCreate(const XieBox* rect, int size) {
    auto* r = static_cast<XieRegion*>(XieMalloc(sizeof(XieRegion)));
    if (!r) return nullptr;
    if (rect) {
        r->extents = *rect;
        r->data = nullptr;
        return r;
    }
    r->extents = EmptyBox;
    r->data = &EmptyData;
    // Sizes 0 and 1 keep the shared EmptyData, since a single box lives in extents and needs no
    // block.
    if (size > 1 && !(r->data = Algo::AllocData(size))) {
        XieFree(r);
        return nullptr;
    }
    return r;
}

void miXieRegionDestroy(XieRegion* region) {
    if (!region) return;
    Algo::FreeData(region);
    XieFree(region);
}

Bool miXieRectAlloc(XieRegion* region, int n) {
    return Algo::RectAlloc(region, n) ? TRUE : FALSE;
}

Bool miXieRegionOp(XieRegion* result, XieRegion* reg1, XieRegion* reg2, XieOverlapProc overlapFunc,
                   Bool appendNon1, Bool appendNon2, Bool* overlap) {
    // The caller's flag is the starting value here, so it must be set beforehand;
    // miXieRegionValidate starts from false instead.
    bool o = *overlap;
    bool ok = Algo::RegionOp(result, reg1, reg2, overlapFunc, appendNon1, appendNon2, &o);
    *overlap = o ? TRUE : FALSE;
    return ok ? TRUE : FALSE;
}

bool miXieUnionO(XieRegion* r, const XieBox* r1, const XieBox* r1End, const XieBox* r2,
                 const XieBox* r2End, int y1, int y2, bool* overlap) {
    return Algo::UnionO(r, r1, r1End, r2, r2End, y1, y2, overlap);
}

void QuickSortRects(XieBox* rects, int numRects) {
    if (numRects > 1) Algo::SortRects(rects, numRects);
}

Bool miXieRegionValidate(XieRegion* region, Bool* overlap) {
    bool o = false;
    bool ok = Algo::Validate(region, &o);
    *overlap = o ? TRUE : FALSE;
    return ok ? TRUE : FALSE;
}

std::uint64_t RoiDataBytes(XieRegion* region) {
    int n = region->data && !region->data->numRects ? 0 : XieRegionCount(region);
    const XieBox* b = XieRegionBoxes(region);
    std::uint64_t bands = 0;
    // A change of y1 starts a band: three boxes in two bands take 24 + 12 * 2 + 8 * 3 = 72 bytes.
    for (int i = 0; i < n; i++)
        if (i == 0 || b[i].y1 != b[i - 1].y1) bands++;
    return kRoiHeaderBytes + 12 * bands + 8 * std::uint64_t(n);
}

void WriteRoiData(XieRegion* region, CARD8* out) {
    int n = region->data && !region->data->numRects ? 0 : XieRegionCount(region);
    const XieBox* b = XieRegionBoxes(region);
    const XieBox& e = region->extents;
    std::uint64_t bytes = RoiDataBytes(region);
    CARD8* at = out;
    Put(at, e.x1);
    Put(at, e.y1);
    // An empty region gets width and height 0 whatever its extents hold.
    Put(at, n ? std::int64_t{e.x2} - e.x1 : 0);
    Put(at, n ? std::int64_t{e.y2} - e.y1 : 0);
    Put(at, n);
    Put(at, static_cast<std::int64_t>(bytes));
    for (int i = 0; i < n;) {
        int end = i;
        while (end < n && b[end].y1 == b[i].y1)
            end++;
        Put(at, b[i].y1);
        Put(at, std::int64_t{b[i].y2} - b[i].y1);
        Put(at, end - i);
        // Gaps count from the end of the previous run, the first from the region's left edge. With
        // x1 = 10, runs 10..20 and 25..30 become (0, 10) and (5, 5), which ForEachRoiRect adds up
        // again.
        std::int64_t x = e.x1;
        for (int j = i; j < end; j++) {
            Put(at, b[j].x1 - x);
            Put(at, std::int64_t{b[j].x2} - b[j].x1);
            x = b[j].x2;
        }
        i = end;
    }
}
