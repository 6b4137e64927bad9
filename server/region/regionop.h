// Internals shared by the region sources of this directory.
#pragma once

#include "region/regionalgo.h"
#include "region/regionstr.h"

// The core's boxes, storage and allocator for the shared region
// algorithms: running out of memory ends the server.
struct CoreRegionTraits {
    using Box = ::Box;
    using Data = RegionData;
    using Region = ::Region;
    static constexpr long MaxBoxes =
        (0x7fffffffL - static_cast<long>(sizeof(RegionData))) / static_cast<long>(sizeof(Box));
    static RegionData* EmptyData() { return &miEmptyData; }
    static void* Malloc(std::size_t bytes);
    static void* Realloc(void* block, std::size_t bytes);
    static void* TryRealloc(void* block, std::size_t bytes);
    static void Free(void* block);
};
using CoreRegionAlgo = regionalgo::Algo<CoreRegionTraits>;

// The same boxes and storage with a bound on the boxes of one block, set
// around each bounded operation, and allocations that may fail.
struct ClientRegionTraits : CoreRegionTraits {
    static inline long MaxBoxes = CoreRegionTraits::MaxBoxes;
    static void* Malloc(std::size_t bytes);
    static void* Realloc(void* block, std::size_t bytes);
};
using ClientRegionAlgo = regionalgo::Algo<ClientRegionTraits>;

// Sets the bound of the client traits for one operation.
class ClientRegionBound {
  public:
    explicit ClientRegionBound(long maxBoxes) : saved_(ClientRegionTraits::MaxBoxes) {
        ClientRegionTraits::MaxBoxes = std::min(maxBoxes, CoreRegionTraits::MaxBoxes);
    }
    ~ClientRegionBound() { ClientRegionTraits::MaxBoxes = saved_; }
    ClientRegionBound(const ClientRegionBound&) = delete;
    ClientRegionBound& operator=(const ClientRegionBound&) = delete;

  private:
    long saved_;
};

// Allocates a block with room for n boxes (size set, numRects 0).  With must
// set, failure (or a size beyond the allocator's range) ends the server.
RegionData* miAllocRegionData(long n, bool must);
// Shrinks a block that is under half full and larger than 50 boxes.
void miTrimRegionData(Region* r);
// Makes the region empty, keeping extents x1 and y1.
void miSetRegionEmpty(Region* r);
// Appends one box, growing the storage as needed.
void miAddRegionBox(Region* r, int x1, int y1, int x2, int y2);
// Merges the band starting at curBand into the one at prevBand when they
// touch and have the same x spans; returns the new previous band.
int miCoalesce(Region* r, int prevBand, int curBand);
// Merges every pair of touching bands with the same x spans.
void miCoalesceAll(Region* r);

using OverlapProc = CoreRegionAlgo::Overlap;
void miRegionOp(Region* newReg, Region* reg1, Region* reg2, OverlapProc overlapFunc,
                bool appendNon1, bool appendNon2, Bool* pOverlap);

void miFreeRegionDataBlock(RegionData* data);
// Frees the region's block unless it has none or it is the shared empty one.
inline void miFreeRegionData(Region* r) {
    if (r->data && r->data->size) miFreeRegionDataBlock(r->data);
}

inline bool miExtentsOverlap(const Box& a, const Box& b) {
    return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}
inline bool miBoxContains(const Box& outer, const Box& inner) {
    return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 &&
           outer.y2 >= inner.y2;
}
inline bool miBoxEmpty(const Box& b) {
    return b.x1 >= b.x2 || b.y1 >= b.y2;
}
