// Vertex layouts and sublist growth by sixteens.
#include "pex/device/listgrow.h"

namespace pexdd {

namespace {

constexpr std::uint32_t ColourBytes[8] = {0, 4, 4, 8, 12, 12, 12, 12};

} // namespace

int GrowSubListsBy16(ddPointList* list, std::uint64_t want) {
    return miGrowPointSublists(list, (want + 15) & ~std::uint64_t{15});
}

VertexLayout LayoutOf(CARD16 pointType) {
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
    l.colour = ColourBytes[(pointType & DD_COLOUR_MASK) >> 5];
    l.normal = (pointType & DD_NORMAL) ? 12 : 0;
    l.edge = (pointType & DD_EDGE) ? 4 : 0;
    l.colourAt = l.coord;
    l.normalAt = l.colourAt + l.colour;
    l.edgeAt = l.normalAt + l.normal;
    l.size = l.edgeAt + l.edge;
    return l;
}

} // namespace pexdd
