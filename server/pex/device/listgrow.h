// Where the groups of a vertex sit, and the sublist growth the colour and
// edge stages share, over the context's scratch-growth helpers.
#pragma once

#include <cstdint>

#include "pex/device/ddcontext.h"
#include "pex/device/ocforms.h"

namespace pexdd {

// want rounded up to a multiple of 16.
int GrowSubListsBy16(ddPointList* list, std::uint64_t want);

// Bytes of the coordinate, colour, normal and edge groups of a point type
// (0 for a group it does not have), and where each sits in a vertex.
struct VertexLayout {
    std::uint32_t coord, colour, normal, edge;
    std::uint32_t colourAt, normalAt, edgeAt, size;
};
VertexLayout LayoutOf(CARD16 pointType);

} // namespace pexdd
