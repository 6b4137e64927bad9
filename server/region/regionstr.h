// Regions: sets of pixels held as y-x banded lists of rectangles.
#pragma once

#include "base/misc.h"

// One rectangle; covers x1 <= x < x2 and y1 <= y < y2.
struct Box {
    INT16 x1, y1, x2, y2;
};

// Box storage: the two counts, followed in the same block by `size` boxes.
struct RegionData {
    INT32 size;     // boxes the block has room for
    INT32 numRects; // boxes in use
};

// data == nullptr: the region is the single box `extents`.
// data == &miEmptyData (or any block with numRects 0): the region is empty.
struct Region {
    Box extents;
    RegionData* data;
};

// Shared storage of empty regions (size 0, never freed) and the extents of
// newly created empty regions.
extern RegionData miEmptyData;
extern Box miEmptyBox;

// Largest coordinate, and the smallest one clamping produces.
constexpr int RegionMaxCoord = 32767;
constexpr int RegionMinCoord = -32767;

// Results of miRectIn.
constexpr int RectOutside = 0;
constexpr int RectInside = 1;
constexpr int RectPartlyInside = 2;

inline Box* RegionDataBoxes(RegionData* data) {
    return reinterpret_cast<Box*>(data + 1);
}
inline const Box* RegionDataBoxes(const RegionData* data) {
    return reinterpret_cast<const Box*>(data + 1);
}
inline int RegionNumRects(const Region* r) {
    return r->data ? r->data->numRects : 1;
}
inline Box* RegionRects(Region* r) {
    return r->data ? RegionDataBoxes(r->data) : &r->extents;
}
inline const Box* RegionRects(const Region* r) {
    return r->data ? RegionDataBoxes(r->data) : &r->extents;
}
inline bool RegionNil(const Region* r) {
    return r->data && r->data->numRects == 0;
}

Region* miRegionCreate(const Box* rect, int size);
void miRegionInit(Region* pReg, const Box* rect, int size);
Bool miRegionCopy(Region* dst, Region* src);
void miRegionDestroy(Region* pReg);
void miRegionUninit(Region* pReg);
Bool miIntersect(Region* newReg, Region* reg1, Region* reg2);
Bool miUnion(Region* newReg, Region* reg1, Region* reg2);
Bool miSubtract(Region* regD, Region* regM, Region* regS);
Bool miInverse(Region* newReg, Region* reg1, const Box* invRect);
void miRegionReset(Region* pReg, const Box* box);
void miTranslateRegion(Region* pReg, INT32 dx, INT32 dy);
int miRectIn(Region* region, const Box* prect);
Bool miPointInRegion(Region* pReg, int x, int y, Box* box);
Bool miRegionNotEmpty(Region* pReg);
void miRegionEmpty(Region* pReg);
Box* miRegionExtents(Region* pReg);
Bool miRegionAppend(Region* dstrgn, Region* rgn);
Bool miRegionValidate(Region* badreg, Bool* pOverlap);
// ctype is the clip kind of the list; 18 (y-x banded) is trusted as given.
Region* miRectsToRegion(int nrects, const Rectangle* prect, int ctype);
// For the regions clients make (clip lists, window shapes): the union of
// a few rectangles across each other can hold the product of their counts,
// so past maxBoxes boxes (or out of memory) these answer null or FALSE
// with the result emptied, where the ones above end the server.
constexpr long ClientRegionBoxes = 1L << 22;
Region* miRectsToRegionWithin(int nrects, const Rectangle* prect, int ctype, long maxBoxes);
Bool miIntersectWithin(Region* newReg, Region* reg1, Region* reg2, long maxBoxes);
Bool miUnionWithin(Region* newReg, Region* reg1, Region* reg2, long maxBoxes);
Bool miSubtractWithin(Region* regD, Region* regM, Region* regS, long maxBoxes);
Bool miRectAlloc(Region* pRgn, int n);
void miSetExtents(Region* pReg);
// The output arrays must hold nspans * miFindMaxBand(region) spans.
int miClipSpans(Region* prgnDst, Point* ppt, int* pwidth, int nspans, Point* pptNew, int* pwidthNew,
                int fSorted);
int miFindMaxBand(Region* prgn);
