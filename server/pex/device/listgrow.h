// Growing the storage of the pipeline's scratch lists: sublist arrays,
// vertex buffers and facet data only grow, and every size is checked in
// 64 bits before the allocator sees it.
#pragma once

#include <cstdint>

#include "pex/device/ocforms.h"

namespace pexdd {

// The header's sublist array holds at least want sublists; new ones are
// empty.  Success or BadAlloc (the header keeps what it had).
int GrowSubLists(ddPointList* list, std::uint64_t want);
// want rounded up to a multiple of 16, as the colour and edge stages do.
int GrowSubListsBy16(ddPointList* list, std::uint64_t want);
// The sublist's buffer holds at least bytes.
int GrowVertexBuffer(ddPointSubList* sub, std::uint64_t bytes);
// The facet header's data holds at least bytes.
int GrowFacetData(ddFacetList* list, std::uint64_t bytes);

// Bytes of the coordinate, colour, normal and edge groups of a point type
// (0 for a group it does not have), and where each sits in a vertex.
struct VertexLayout {
    std::uint32_t coord, colour, normal, edge;
    std::uint32_t colourAt, normalAt, edgeAt, size;
};
VertexLayout LayoutOf(CARD16 pointType);

} // namespace pexdd
