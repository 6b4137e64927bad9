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
inline constexpr std::uint32_t VertexColourBytes[8] = {0, 4, 4, 8, 12, 12, 12, 12};
// Inline: every stage asks it, for each list.
constexpr VertexLayout LayoutOf(CARD16 pointType) {
    VertexLayout l{};
    const bool ints = pointType & DD_INT_POINT;
    switch (pointType & DD_DIM_MASK) {
    case DD_2D_POINT:
        l.coord = ints ? 4 : 8;
        break;
    case DD_3D_POINT:
        l.coord = ints ? 6 : 12;
        break;
    case DD_HOMOGENOUS_POINT:
        l.coord = 16;
        break;
    default:
        l.coord = 0;
    }
    l.colour = VertexColourBytes[(pointType & DD_COLOUR_MASK) >> 5];
    l.normal = (pointType & DD_NORMAL) ? 12 : 0;
    l.edge = (pointType & DD_EDGE) ? 4 : 0;
    l.colourAt = l.coord;
    l.normalAt = l.colourAt + l.colour;
    l.edgeAt = l.normalAt + l.normal;
    l.size = l.edgeAt + l.edge;
    return l;
}

} // namespace pexdd
