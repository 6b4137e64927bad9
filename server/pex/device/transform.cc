// Vertex and facet transformation: one loop per pair of coordinate forms,
// the optional groups carried along by offsets fixed before the loop.
#include "pex/device/transform.h"

#include <cmath>
#include <cstring>

#include "pex/device/listgrow.h"

namespace pexdd {

namespace {

constexpr CARD16 DeviceType = DD_2D_POINT | DD_INT_POINT;

bool FloatColour(CARD16 type) {
    return (type & DD_COLOUR_MASK) >= 0x80;
}
bool NoColour(CARD16 type) {
    return (type & DD_COLOUR_MASK) == 0;
}

bool OutputSupported(CARD16 type) {
    if (type & 0xFF00) return false;
    const CARD16 coord = type & (DD_DIM_MASK | DD_INT_POINT);
    if (coord != DD_HOMOGENOUS_POINT && coord != DeviceType) return false;
    return NoColour(type) || FloatColour(type);
}

bool InputSupported(CARD16 type) {
    if (type & 0xFF00) return false;
    if (type == DD_2D_POINT) return true;
    const CARD16 coord = type & (DD_DIM_MASK | DD_INT_POINT);
    if (coord != DD_3D_POINT && coord != DD_HOMOGENOUS_POINT) return false;
    return NoColour(type) || FloatColour(type);
}

// Groups the output carries beyond its coordinates, at their places in
// both layouts.
struct Groups {
    bool colour, normal, edge;
    std::uint32_t inColour, inNormal, inEdge;
    std::uint32_t outColour, outNormal, outEdge;
    std::uint32_t inSize, outSize;
};

void Normalised(const float n[4][4], const CARD8* from, CARD8* to) {
    float v[3];
    std::memcpy(v, from, sizeof v);
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = n[i][0] * v[0] + n[i][1] * v[1] + n[i][2] * v[2];
    const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (length != 0.0f)
        for (float& c : r)
            c /= length;
    std::memcpy(to, r, sizeof r);
}

inline void CarryGroups(const Groups& g, const float (*n)[4], const CARD8* in, CARD8* out) {
    if (g.colour) std::memcpy(out + g.outColour, in + g.inColour, 12);
    if (g.normal) Normalised(n, in + g.inNormal, out + g.outNormal);
    if (g.edge) std::memcpy(out + g.outEdge, in + g.inEdge, 4);
}

// Dim: 2, 3 or 4 coordinates in; Device: 2D 16-bit out, else homogeneous.
template <int Dim, bool Device, bool Plain>
void Loop(const CARD8* in, CARD8* out, CARD32 count, const float m[4][4], const float (*n)[4],
          const Groups& g) {
    // Rows copied out so that the compiler keeps them in registers.
    float r[4][4];
    std::memcpy(r, m, sizeof r);
    for (CARD32 i = 0; i < count; i++, in += g.inSize, out += g.outSize) {
        float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(p, in, Dim * sizeof(float));
        if constexpr (Device) {
            float x = r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2] + r[0][3] * p[3];
            float y = r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2] + r[1][3] * p[3];
            const float w = r[3][0] * p[0] + r[3][1] * p[1] + r[3][2] * p[2] + r[3][3] * p[3];
            if (w != 1.0f) {
                x /= w;
                y /= w;
            }
            const INT16 d[2] = {DeviceCoord(x, Dim != 2), DeviceCoord(y, Dim != 2)};
            std::memcpy(out, d, sizeof d);
        } else {
            float q[4];
            for (int k = 0; k < 4; k++)
                q[k] = r[k][0] * p[0] + r[k][1] * p[1] + r[k][2] * p[2] + r[k][3] * p[3];
            std::memcpy(out, q, sizeof q);
        }
        if constexpr (!Plain) CarryGroups(g, n, in, out);
    }
}

using LoopFn = void (*)(const CARD8*, CARD8*, CARD32, const float[4][4], const float (*)[4],
                        const Groups&);

template <bool Plain> LoopFn Select(int dim, bool device) {
    switch (dim * 2 + (device ? 1 : 0)) {
    case 4:
        return Loop<2, false, Plain>;
    case 5:
        return Loop<2, true, Plain>;
    case 6:
        return Loop<3, false, Plain>;
    case 7:
        return Loop<3, true, Plain>;
    case 8:
        return Loop<4, false, Plain>;
    default:
        return Loop<4, true, Plain>;
    }
}

} // namespace

INT16 DeviceCoord(float v, bool round) {
    if (std::isnan(v)) return 0;
    if (round) v = v >= 0.0f ? v + 0.5f : v - 0.5f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<INT16>(v);
}

bool TransformSupported(CARD16 inType, CARD16 outType) {
    if (!OutputSupported(outType) || !InputSupported(inType)) return false;
    const VertexLayout li = LayoutOf(inType);
    const VertexLayout lo = LayoutOf(outType);
    // Every group written must be read from the input.
    return !(lo.colour && !li.colour) && !(lo.normal && !li.normal) && !(lo.edge && !li.edge);
}

CARD16 TransformOutputType(CARD16 outType, bool haveNormalMatrix) {
    return haveNormalMatrix ? outType : static_cast<CARD16>(outType & ~DD_NORMAL);
}

int TransformList(const ddPointList* in, ddPointList* out, const float m[4][4], const float (*n)[4],
                  CARD16 outType) {
    outType = TransformOutputType(outType, n != nullptr);
    if (!TransformSupported(in->pointType, outType)) return 1;
    const VertexLayout li = LayoutOf(in->pointType);
    const VertexLayout lo = LayoutOf(outType);
    const Groups g{lo.colour != 0, lo.normal != 0, lo.edge != 0, li.colourAt,
                   li.normalAt,    li.edgeAt,      lo.colourAt,  lo.normalAt,
                   lo.edgeAt,      li.size,        lo.size};
    const int dim = (in->pointType & DD_DIM_MASK) / 2 + 1;
    const bool device = (outType & (DD_DIM_MASK | DD_INT_POINT)) == DeviceType;
    const bool plain = !g.colour && !g.normal && !g.edge;
    const LoopFn loop = plain ? Select<true>(dim, device) : Select<false>(dim, device);

    if (int err = GrowSubLists(out, in->numLists); err != Success) return err;
    out->pointType = outType;
    out->flags = in->flags;
    out->numLists = in->numLists;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        ddPointSubList& to = out->lists[s];
        to.numPoints = from.numPoints;
        if (from.numPoints == 0) continue;
        const std::uint64_t bytes = (std::uint64_t{from.numPoints} + 1) * lo.size;
        if (int err = GrowVertexBuffer(&to, bytes); err != Success) {
            to.numPoints = 0;
            out->numLists = s;
            return err;
        }
        loop(from.points, to.points, from.numPoints, m, n, g);
    }
    return Success;
}

int TransformFacets(const ddFacetList* in, ddFacetList* out, const float n[4][4]) {
    if (!FacetsHaveNormals(in->facetType)) return 1;
    const std::uint32_t size = static_cast<std::uint32_t>(FacetSize(in->facetType));
    const std::uint32_t colour = size - 12;
    out->facetType = in->facetType;
    const std::uint64_t bytes = std::uint64_t{size} * in->numFacets;
    out->numFacets = 0;
    if (int err = GrowFacetData(out, bytes); err != Success) return err;
    const CARD8* from = in->facets;
    CARD8* to = out->facets;
    for (CARD32 i = 0; i < in->numFacets; i++, from += size, to += size) {
        if (colour) std::memcpy(to, from, colour);
        Normalised(n, from + colour, to + colour);
    }
    out->numFacets = in->numFacets;
    return Success;
}

} // namespace pexdd
