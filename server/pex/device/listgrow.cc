// Scratch-list growth and vertex layouts.
#include "pex/device/listgrow.h"

#include "base/xalloc.h"

namespace pexdd {

namespace {

constexpr std::uint64_t MaxBlock = 0x7fffffffu; // what the allocator takes

constexpr std::uint32_t ColourBytes[8] = {0, 4, 4, 8, 12, 12, 12, 12};

} // namespace

int GrowSubLists(ddPointList* list, std::uint64_t want) {
    if (want <= list->maxLists) return Success;
    if (want > MaxBlock / sizeof(ddPointSubList)) return BadAlloc;
    const auto bytes = static_cast<unsigned long>(want * sizeof(ddPointSubList));
    auto* grown = static_cast<ddPointSubList*>(list->maxLists == 0 ? Xalloc(bytes)
                                                                   : Xrealloc(list->lists, bytes));
    if (!grown) return BadAlloc;
    for (std::uint64_t i = list->maxLists; i < want; i++)
        grown[i] = ddPointSubList{0, 0, nullptr};
    list->lists = grown;
    list->maxLists = static_cast<CARD32>(want);
    return Success;
}

int GrowSubListsBy16(ddPointList* list, std::uint64_t want) {
    return GrowSubLists(list, (want + 15) & ~std::uint64_t{15});
}

int GrowVertexBuffer(ddPointSubList* sub, std::uint64_t bytes) {
    if (bytes <= sub->maxData && (sub->points || bytes == 0)) return Success;
    if (bytes > MaxBlock) return BadAlloc;
    const auto size = static_cast<unsigned long>(bytes);
    auto* grown =
        static_cast<CARD8*>(sub->maxData == 0 ? Xalloc(size) : Xrealloc(sub->points, size));
    if (!grown) return BadAlloc;
    sub->points = grown;
    sub->maxData = static_cast<CARD32>(bytes);
    return Success;
}

int GrowFacetData(ddFacetList* list, std::uint64_t bytes) {
    if (bytes <= list->maxData && (list->facets || bytes == 0)) return Success;
    if (bytes > MaxBlock) return BadAlloc;
    const auto size = static_cast<unsigned long>(bytes);
    auto* grown =
        static_cast<CARD8*>(list->maxData == 0 ? Xalloc(size) : Xrealloc(list->facets, size));
    if (!grown) return BadAlloc;
    list->facets = grown;
    list->maxData = static_cast<CARD32>(bytes);
    return Success;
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
