// What the list clippers share: one plane of a pass, the crossing of an
// edge with it, and the test of a point against the model-clip half-spaces.
#pragma once

#include <cstdint>
#include <cstring>

#include "pex/device/ddcontext.h"
#include "pex/device/listgrow.h"

namespace pexdd {

// A plane's signed value at a vertex: inside when >= 0 (so NaN is outside).
struct miClipPlane {
    float n[4];
    float d;
    float Value(const CARD8* at) const {
        float v[4];
        std::memcpy(v, at, sizeof v);
        return n[0] * v[0] + n[1] * v[1] + n[2] * v[2] + n[3] * v[3] - d;
    }
};

inline bool miInsidePlane(float value) {
    return value >= 0.0f;
}

inline constexpr miClipPlane miCubePlanes[6] = {
    {{1, 0, 0, 1}, 0},  // x >= -w
    {{-1, 0, 0, 1}, 0}, // x <= w
    {{0, -1, 0, 1}, 0}, // y <= w
    {{0, 1, 0, 1}, 0},  // y >= -w
    {{0, 0, 1, 1}, 0},  // z >= -w
    {{0, 0, -1, 1}, 0}, // z <= w
};

// How many planes a pass of the mode has: the model-clip half-spaces
// (mode 0) or the faces of the cube.
inline CARD32 miPassPlanes(const ddContext* c, CARD16 mode) {
    return mode == 0 ? c->mcClipVolume->numObj : 6;
}
// Plane k of such a pass.
inline miClipPlane miPassPlane(const ddContext* c, CARD16 mode, CARD32 k) {
    if (mode != 0) return miCubePlanes[k];
    const ddHalfSpace& h = static_cast<const ddHalfSpace*>(c->mcClipVolume->pList)[k];
    return {{h.vector.x, h.vector.y, h.vector.z, 0}, h.dist};
}

// Coordinates, float colour (with rgb) and normal of out moved t of the way
// from a to b; the rest of out is left as it is.
inline void miLerpVertex(const CARD8* a, const CARD8* b, float t, const VertexLayout& l, bool rgb,
                         CARD8* out) {
    auto lerp = [&](std::uint32_t at, int n) {
        for (int k = 0; k < n; k++) {
            float x, y;
            std::memcpy(&x, a + at + 4 * k, 4);
            std::memcpy(&y, b + at + 4 * k, 4);
            const float r = x + t * (y - x);
            std::memcpy(out + at + 4 * k, &r, 4);
        }
    };
    lerp(0, 4);
    if (rgb) lerp(l.colourAt, 3);
    if (l.normal) lerp(l.normalAt, 3);
}

// The crossing between an outside vertex o and an inside one i, starting
// from o's bytes (so its edge flag).
inline void miCrossing(const CARD8* o, const CARD8* i, float go, float gi, const VertexLayout& l,
                       bool rgb, CARD8* out) {
    std::memcpy(out, o, l.size);
    miLerpVertex(o, i, go / (go - gi), l, rgb, out);
}

// Whether a homogeneous point is inside the clipping cube (NaN is not).
inline bool miInsideCubePoint(const float v[4]) {
    const float w = v[3];
    return v[0] >= -w && v[0] <= w && v[1] >= -w && v[1] <= w && v[2] >= -w && v[2] <= w;
}

// Whether v is inside every model-clip half-space; written so that a NaN
// anywhere fails the test.
inline bool miInsideHalfSpaces(const puList* volume, const float v[4]) {
    const auto* h = static_cast<const ddHalfSpace*>(volume->pList);
    for (CARD32 i = 0; i < volume->numObj; i++)
        if (!(h[i].vector.x * v[0] + h[i].vector.y * v[1] + h[i].vector.z * v[2] >= h[i].dist))
            return false;
    return true;
}

} // namespace pexdd
