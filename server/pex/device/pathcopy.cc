// Vertex-list copy and filter; groups are copied as byte blocks.
#include "pex/device/pathcopy.h"

#include <cstring>

#include "pex/device/listgrow.h"

namespace pexdd {

namespace {

// Header preparation both share: sublist array, type words, count.
int Prepare(const ddPointList* in, ddPointList* out, CARD16 outType) {
    if (int err = miGrowPointSublists(out, in->numLists); err != Success) {
        out->numLists = 0;
        return err;
    }
    out->pointType = outType;
    out->flags = in->flags;
    out->numLists = in->numLists;
    return Success;
}

} // namespace

int CopyPathInto(const ddPointList* in, ddPointList* out) {
    if (int err = Prepare(in, out, in->pointType); err != Success) return err;
    const std::uint32_t size = LayoutOf(in->pointType).size;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        ddPointSubList& to = out->lists[s];
        to.numPoints = from.numPoints;
        if (from.numPoints == 0) continue;
        if (int err = miGrowSublistData(&to, (std::uint64_t{from.numPoints} + 1) * size);
            err != Success) {
            to.numPoints = 0;
            out->numLists = s;
            return err;
        }
        std::memcpy(to.points, from.points, std::uint64_t{from.numPoints} * size);
    }
    return Success;
}

int FilterPathInto(const ddPointList* in, ddPointList* out, CARD16 groups) {
    CARD16 type = in->pointType;
    if (!(groups & FilterCoords)) type &= ~(DD_DIM_MASK | DD_INT_POINT);
    if (!(groups & FilterColour)) type &= ~DD_COLOUR_MASK;
    if (!(groups & FilterNormal)) type &= ~DD_NORMAL;
    if (!(groups & FilterEdge)) type &= ~DD_EDGE;
    if (int err = Prepare(in, out, type); err != Success) return err;
    const VertexLayout li = LayoutOf(in->pointType);
    const VertexLayout lo = LayoutOf(type);
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        ddPointSubList& to = out->lists[s];
        to.numPoints = from.numPoints;
        if (from.numPoints == 0 || lo.size == 0) continue;
        if (int err = miGrowSublistData(&to, (std::uint64_t{from.numPoints} + 1) * lo.size);
            err != Success) {
            to.numPoints = 0;
            out->numLists = s;
            return err;
        }
        const CARD8* v = from.points;
        CARD8* w = to.points;
        for (CARD32 i = 0; i < from.numPoints; i++, v += li.size, w += lo.size) {
            if (lo.coord) std::memcpy(w, v, lo.coord);
            if (lo.colour) std::memcpy(w + lo.colourAt, v + li.colourAt, lo.colour);
            if (lo.normal) std::memcpy(w + lo.normalAt, v + li.normalAt, 12);
            if (lo.edge) std::memcpy(w + lo.edgeAt, v + li.edgeAt, 4);
        }
    }
    return Success;
}

} // namespace pexdd
