// Moving a region, with clamping at the coordinate limits.
#include <cstdint>

#include "region/regionop.h"

namespace {

// Coordinates are summed in 64 bits: a 32-bit offset may be anything.
struct Moved {
    std::int64_t x1, y1, x2, y2;
};

Moved Move(const Box& b, std::int64_t dx, std::int64_t dy) {
    return {b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy};
}

bool Within(const Moved& m) {
    return m.x1 >= RegionMinCoord && m.y1 >= RegionMinCoord && m.x2 <= RegionMaxCoord &&
           m.y2 <= RegionMaxCoord;
}

// Such a box would clamp to zero width or height: one moved to x1 = 40000 gets both x edges at
// 32767.
bool Beyond(const Moved& m) {
    return m.x2 <= RegionMinCoord || m.y2 <= RegionMinCoord || m.x1 >= RegionMaxCoord ||
           m.y1 >= RegionMaxCoord;
}

// The lower limit is -32767, so a coordinate of -32768 comes back as -32767 even with an offset of
// 0.
INT16 Clamp(std::int64_t v) {
    if (v < RegionMinCoord) return RegionMinCoord;
    if (v > RegionMaxCoord) return RegionMaxCoord;
    return static_cast<INT16>(v);
}

Box Clamped(const Moved& m) {
    return {Clamp(m.x1), Clamp(m.y1), Clamp(m.x2), Clamp(m.y2)};
}

} // namespace

void miTranslateRegion(Region* pReg, INT32 dx, INT32 dy) {
    Moved e = Move(pReg->extents, dx, dy);
    // The extents enclose every box, so if they fit after the move, no box needs clamping or
    // dropping.
    if (Within(e)) {
        pReg->extents = Clamped(e);
        if (pReg->data) {
            Box* pbox = RegionDataBoxes(pReg->data);
            for (int n = pReg->data->numRects; n > 0; n--, pbox++)
                *pbox = Clamped(Move(*pbox, dx, dy));
        }
        return;
    }
    if (Beyond(e)) {
        // Keep a representable corner rather than a wrapped one.
        pReg->extents.x1 = Clamp(e.x1);
        pReg->extents.y1 = Clamp(e.y1);
        miSetRegionEmpty(pReg);
        return;
    }
    // Part of the region stays in range. For a single box the clamped extents are the whole
    // result.
    pReg->extents = Clamped(e);
    if (!pReg->data) return;
    if (!pReg->data->numRects) {
        miSetRegionEmpty(pReg);
        return;
    }

    // Kept boxes are packed in place; out does not pass in, so no unread box is overwritten.
    Box* in = RegionDataBoxes(pReg->data);
    Box* out = in;
    int n = pReg->data->numRects;
    for (; n > 0; n--, in++) {
        Moved m = Move(*in, dx, dy);
        if (Beyond(m)) continue;
        *out++ = Clamped(m);
    }
    pReg->data->numRects = static_cast<INT32>(out - RegionDataBoxes(pReg->data));
    // Clamping can make touching bands equal; keep them coalesced.
    miCoalesceAll(pReg);
    // Dropping and merging can leave few boxes, so the region goes back to its usual form: the
    // empty block for none, extents alone for one.
    int kept = pReg->data->numRects;
    if (kept == 0) {
        miSetRegionEmpty(pReg);
    } else if (kept == 1) {
        pReg->extents = RegionDataBoxes(pReg->data)[0];
        miFreeRegionData(pReg);
        pReg->data = nullptr;
    } else {
        miSetExtents(pReg);
    }
}
