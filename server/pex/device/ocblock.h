// What the output-command parse and maintenance handlers share: reads and
// writes of server-form fields, block layout, vertex and facet sizing.
#pragma once

#include <cstdint>
#include <cstring>

#include "pex/device/ocforms.h"

namespace pexdd::ocblock {

// The largest block the allocator is asked for.
constexpr std::uint64_t MaxBlock = 0x7fffffff;

template <typename T> T Get(const CARD8* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
template <typename T> void Put(CARD8* at, T v) {
    std::memcpy(at, &v, sizeof v);
}

constexpr std::uint64_t AlignUp(std::uint64_t v) {
    return (v + 7) & ~std::uint64_t{7};
}

// Sections of one block: the element header, the form, then each Take.
struct Layout {
    std::uint64_t size;
    explicit Layout(std::uint64_t formSize) : size(sizeof(ddElement) + formSize) {}
    std::uint64_t Take(std::uint64_t bytes) {
        size = AlignUp(size);
        const std::uint64_t at = size;
        size += bytes;
        return at;
    }
};

template <typename T> T* At(ddElement* e, std::uint64_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<CARD8*>(e) + offset);
}

// A pointer into one block moved to the same place in another.
template <typename T> void Relocate(T*& p, const ddElement* from, ddElement* to) {
    if (!p) return;
    const auto offset = reinterpret_cast<const CARD8*>(p) - reinterpret_cast<const CARD8*>(from);
    p = reinterpret_cast<T*>(reinterpret_cast<CARD8*>(to) + offset);
}

// Bytes of one protocol vertex or facet with the attributes; 0 when the
// attributes name unknown data or a colour of a type outside 0..6.
std::uint64_t VertexBytes(INT16 colourType, CARD16 vertexAttrs);
std::uint64_t FacetBytes(INT16 colourType, CARD16 facetAttrs);
CARD16 PointTypeOf(INT16 colourType, CARD16 vertexAttrs);
CARD32 FacetTypeOf(INT16 colourType, CARD16 facetAttrs);
// The protocol colour type of a point type's or facet type's colour, -1
// when it has none.
int ColourTypeOfPoint(CARD16 pointType);
int ColourTypeOfFacet(CARD32 facetType);
CARD16 VertexAttrsOf(CARD16 pointType);
CARD16 FacetAttrsOf(CARD32 facetType);
// The colour-type word of an inquiry: the facets' colour, else the
// vertices', else PEXNoColourType.
CARD16 InquiredColourType(CARD32 facetType, CARD16 pointType);

// Vertex storage of a sublist of the point type.
inline std::uint64_t SublistBytes(const ddPointSubList& s, CARD16 pointType) {
    return std::uint64_t{s.numPoints} * VertexSize(pointType);
}
inline std::uint64_t FacetListBytes(const ddFacetList& f) {
    return std::uint64_t{f.numFacets} * FacetSize(f.facetType);
}

// The stored size of an element block, from the element's own counts.
std::uint64_t StoredSize(const ddElement* e);

// The allocations of stored forms, counted (ocOutstandingBlocks).  Bytes
// [filledFrom, filledTo) the caller fills at once, so a recycled block
// need not clear them.
void* OcAlloc(std::uint64_t bytes, std::uint64_t filledFrom = 0, std::uint64_t filledTo = 0);
void OcFree(void* p);

// Stored sizes of the forms whose layout the maintenance handlers need.
std::uint64_t TextStoredSize(INT16 type, std::uint64_t encodingBytes);

} // namespace pexdd::ocblock

namespace pexdd {

// Handlers the parse and maintenance sides share.
int parseLightState(const CARD8* oc, ddElement** element);
int replaceLightState(const CARD8* oc, ddElement** element);
int replaceSOFAS(const CARD8* oc, ddElement** element);
int replaceNurbSurface(const CARD8* oc, ddElement** element);
void destroySOFAS(ddElement* element);
void destroyNurbSurface(ddElement* element);

} // namespace pexdd
