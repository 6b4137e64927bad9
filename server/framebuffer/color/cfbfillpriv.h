// What the colour fill modules share: spans clipped into scratch arrays
// sized once per call from the span count and the clip's widest band.
#pragma once

#include <climits>

#include "base/xptr.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"

namespace cfb {

struct ClippedSpans {
    XPtr<Point> points;
    XPtr<int> widths;
    int n = 0;

    // False (nothing to draw) when no span survives or memory runs out.
    bool Clip(GC* pGC, int count, Point* ppt, int* pwidth, int fSorted) {
        if (count <= 0) return false;
        Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
        long long total = static_cast<long long>(count) * miFindMaxBand(clip);
        if (total == 0 || total > INT_MAX / static_cast<long long>(sizeof(Point))) return false;
        points.reset(XallocArray<Point>(static_cast<unsigned long>(total)));
        widths.reset(XallocArray<int>(static_cast<unsigned long>(total)));
        if (!points || !widths) return false;
        n = miClipSpans(clip, ppt, pwidth, count, points.get(), widths.get(), fSorted);
        return n > 0;
    }
};

} // namespace cfb
