// Regions with 32-bit coordinates, as ROIs are built from a client's
// rectangles, and the ROI data block every ROI travels in.
#pragma once

#include <cstdint>

#include "base/misc.h"

// One rectangle; covers x1 <= x < x2 and y1 <= y < y2.
struct XieBox {
    INT32 x1, y1, x2, y2;
};

// Box storage: the two counts, followed in the same block by `size` boxes.
struct XieRegionData {
    INT32 size;
    INT32 numRects;
};

// data == nullptr: the region is its bounding box; data == &EmptyData:
// empty.
struct XieRegion {
    XieBox extents;
    XieRegionData* data;
};

extern XieRegionData EmptyData;
extern XieBox EmptyBox;

inline XieBox* XieRegionBoxes(XieRegion* r) {
    return r->data ? reinterpret_cast<XieBox*>(r->data + 1) : &r->extents;
}
inline int XieRegionCount(const XieRegion* r) {
    return r->data ? r->data->numRects : 1;
}

using XieOverlapProc = bool (*)(XieRegion* r, const XieBox* r1, const XieBox* r1End,
                                const XieBox* r2, const XieBox* r2End, int y1, int y2,
                                bool* overlap);

// The box, or empty with room for size boxes when size is above 1; null
// when memory runs out.
XieRegion* miXieRegionCreate(const XieBox* rect, int size);
void miXieRegionDestroy(XieRegion* region);
// Each 0 when memory runs out (the region stays valid).
Bool miXieRectAlloc(XieRegion* region, int n);
Bool miXieRegionOp(XieRegion* result, XieRegion* reg1, XieRegion* reg2, XieOverlapProc overlapFunc,
                   Bool appendNon1, Bool appendNon2, Bool* overlap);
bool miXieUnionO(XieRegion* r, const XieBox* r1, const XieBox* r1End, const XieBox* r2,
                 const XieBox* r2End, int y1, int y2, bool* overlap);
void QuickSortRects(XieBox* rects, int numRects);
// Turns an unordered box list into a proper region; 0 when memory runs
// out, the region then empty.
Bool miXieRegionValidate(XieRegion* region, Bool* overlap);

// ROI data: x, y, width, height of the bounding box, the number of
// rectangles and the byte offset of the end; then per band of rows y,
// height, run count n and n (gap, length) pairs, all signed 32-bit words.
constexpr std::uint64_t kRoiHeaderBytes = 24;
// The bytes the region's ROI data takes.
std::uint64_t RoiDataBytes(XieRegion* region);
// Writes the region's ROI data, RoiDataBytes of it, to out.
void WriteRoiData(XieRegion* region, CARD8* out);
// Calls each (x, y, width, height) of the ROI data of bytes bytes, walking
// records only while a record and its pairs fit before the end the header
// gives (and the block's size); the number of rectangles read.
template <typename F> std::uint64_t ForEachRoiRect(const CARD8* roi, std::uint64_t bytes, F&& f);

namespace roidata {
inline INT32 Word(const CARD8* at) {
    INT32 v;
    __builtin_memcpy(&v, at, 4);
    return v;
}
} // namespace roidata

template <typename F> std::uint64_t ForEachRoiRect(const CARD8* roi, std::uint64_t bytes, F&& f) {
    if (bytes < kRoiHeaderBytes) return 0;
    std::int64_t x0 = roidata::Word(roi);
    std::uint64_t end = static_cast<CARD32>(roidata::Word(roi + 20));
    if (end > bytes) end = bytes;
    std::uint64_t at = kRoiHeaderBytes, count = 0;
    while (at + 12 <= end) {
        INT32 y = roidata::Word(roi + at), h = roidata::Word(roi + at + 4);
        std::uint64_t n = static_cast<CARD32>(roidata::Word(roi + at + 8));
        if (n > (end - at - 12) / 8) break;
        std::int64_t x = x0;
        for (std::uint64_t i = 0; i < n; i++) {
            const CARD8* pair = roi + at + 12 + 8 * i;
            x += roidata::Word(pair);
            INT32 w = roidata::Word(pair + 4);
            f(x, y, w, h);
            x += w;
            count++;
        }
        at += 12 + 8 * n;
    }
    return count;
}
