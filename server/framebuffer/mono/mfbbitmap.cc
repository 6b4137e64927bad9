// The region covered by a bitmap's set pixels.
#include "framebuffer/mono/mfbbitmap.h"

#include <cstring>

#include "base/xalloc.h"
#include "core/screen/pixmap.h"
#include "region/regionstr.h"

namespace {

// Box storage that grows without ending the server: a huge clip mask is a
// client's Alloc error, not a fatal one.
class BoxBuilder {
  public:
    explicit BoxBuilder(Region* r) : region_(r) {}

    // Appends one box to the region's own storage and widens only the x extents. The caller must
    // have set those to an inverted start value, and fills in the y extents once all rows are
    // done. On false nothing was added and the region still owns the storage it had.
    bool Add(int x1, int y1, int x2, int y2) {
        RegionData* data = region_->data;
        if (!data || data->numRects == data->size) {
            // Capacity runs 16, 32, 64 and so on, held to the count whose total size with the
            // header fits in 31 bits. At that cap want no longer exceeds have, and the call fails.
            long have = data ? data->size : 0;
            long want = have < 16 ? 16 : have * 2;
            constexpr long maxBoxes = (0x7fffffffL - static_cast<long>(sizeof(RegionData))) /
                                      static_cast<long>(sizeof(Box));
            if (want > maxBoxes) want = maxBoxes;
            if (want <= have) return false;
            // Storage of size 0 may be the shared miEmptyData, which must not reach Xrealloc. The
            // first growth therefore allocates afresh and has to zero numRects itself.
            void* old = data && data->size ? data : nullptr;
            auto* grown = static_cast<RegionData*>(
                Xrealloc(old, sizeof(RegionData) + static_cast<unsigned long>(want) * sizeof(Box)));
            if (!grown) return false;
            if (!old) grown->numRects = 0;
            grown->size = static_cast<INT32>(want);
            region_->data = data = grown;
        }
        Box& b = RegionDataBoxes(data)[data->numRects++];
        b = Box{static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
                static_cast<INT16>(y2)};
        if (x1 < region_->extents.x1) region_->extents.x1 = static_cast<INT16>(x1);
        if (x2 > region_->extents.x2) region_->extents.x2 = static_cast<INT16>(x2);
        return true;
    }
    int Count() const { return region_->data ? region_->data->numRects : 0; }
    Box* Boxes() { return RegionDataBoxes(region_->data); }
    void Truncate(int n) {
        if (region_->data) region_->data->numRects = n;
    }

  private:
    Region* region_;
};

// Runs of set bits in one row, as boxes of height one at row h.
bool ScanRow(BoxBuilder& boxes, const unsigned char* rowBytes, int width, int h) {
    auto word = [rowBytes](int w) {
        CARD32 v;
        std::memcpy(&v, rowBytes + static_cast<long>(w) * 4, 4); // rows need not be aligned here
        return v;
    };
    bool open = width > 0 && (rowBytes[0] & 1);
    int runX = 0;
    auto pixel = [&](int x, bool set) {
        if (set && !open) {
            open = true;
            runX = x;
        } else if (!set && open) {
            open = false;
            return boxes.Add(runX, h, x, h + 1);
        }
        return true;
    };
    int words = width >> 5;
    for (int w = 0; w < words; w++) {
        CARD32 bits = word(w);
        // A word that only continues the current state can neither open nor close a run.
        if ((open && bits == ~CARD32{0}) || (!open && bits == 0)) continue;
        for (int b = 0; b < 32; b++)
            if (!pixel(w * 32 + b, (bits >> b) & 1)) return false;
    }
    if (int rest = width & 31) {
        CARD32 bits = word(words);
        for (int b = 0; b < rest; b++)
            if (!pixel(words * 32 + b, (bits >> b) & 1)) return false;
    }
    // A run that reaches the right edge has no clear pixel after it to close it.
    return !open || boxes.Add(runX, h, width, h + 1);
}

} // namespace

Region* mfbPixmapToRegion(Pixmap* pPix) {
    Region* region = miRegionCreate(nullptr, 1);
    if (!region) return nullptr;
    int width = pPix->drawable.width, height = pPix->drawable.height;
    // Inverted extents let the first box set both sides, since its x1 is at most width - 1 and its
    // x2 at least 1.
    region->extents.x1 = static_cast<INT16>(width - 1);
    region->extents.x2 = 0;
    BoxBuilder boxes(region);
    const auto* bits = static_cast<const unsigned char*>(pPix->devPrivate.ptr);
    // The first box and the count of the last row whose boxes were kept.
    int prevStart = -1, prevCount = 0;
    for (int h = 0; bits && h < height; h++) {
        int start = boxes.Count();
        if (!ScanRow(boxes, bits + static_cast<long>(h) * pPix->devKind, width, h)) {
            miRegionDestroy(region);
            return nullptr;
        }
        int count = boxes.Count() - start;
        // A blank row sets prevCount to 0, so equal rows above and below it stay separate boxes.
        bool same = prevStart >= 0 && count == prevCount && count > 0;
        for (int i = 0; same && i < count; i++) {
            const Box& a = boxes.Boxes()[prevStart + i];
            const Box& b = boxes.Boxes()[start + i];
            same = a.x1 == b.x1 && a.x2 == b.x2;
        }
        if (same) {
            // The row repeats the band above: its boxes are dropped and the band grows by one. The
            // x extents need no undoing, as the dropped boxes had the same sides.
            boxes.Truncate(start);
            for (int i = 0; i < count; i++)
                boxes.Boxes()[prevStart + i].y2++;
        } else {
            prevStart = start;
            prevCount = count;
        }
    }
    if (boxes.Count() == 0) {
        region->extents = Box{0, 0, 0, 0};
        if (region->data && region->data->size) Xfree(region->data);
        region->data = &miEmptyData;
        return region;
    }
    region->extents.y1 = boxes.Boxes()[0].y1;
    region->extents.y2 = boxes.Boxes()[boxes.Count() - 1].y2;
    // A region of one box is held as its extents alone, with null data.
    if (boxes.Count() == 1) {
        Xfree(region->data);
        region->data = nullptr;
    }
    return region;
}
