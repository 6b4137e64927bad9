// Colour computations of the output pipeline: the lighting equation, the
// eye in world coordinates the specular term needs, and depth cueing.
// Colours are RGB float triples and are not clamped here.
#pragma once

#include "base/protocol.h"
#include "pex/device/ddlut.h"
#include "pex/device/pcattr.h"

namespace pexdd {

struct ddRenderer;
struct ddContext;

// The surface side of the lighting equation.
struct miSurfaceReflection {
    const ddReflectionAttr* attrs; // specular colour used as RGB
    INT16 model;                   // 1 none, 2 ambient, 3 diffuse, 4 specular
};

// Adds each light's term for the surface colour at point with normal (used
// as given) to out, which starts at (0, 0, 0).  With no lights out is the
// colour.  eye: the world eye vector (w near 0: a direction).
void miLightColour(const ddLightSlot* const* lights, CARD32 numLights,
                   const miSurfaceReflection& surface, const float eye[4], const float point[3],
                   const float colour[3], const float normal[3], float out[3]);

// Through the renderer's light table and the current level's light state;
// brings the eye up to date when the specular term needs it.  0, or 4 when
// the table reports no entry for an active index.
int miApply_Lighting(ddRenderer* renderer, ddContext* context, const float point[3],
                     const float colour[3], const float normal[3], float out[3]);

// The eye vector from the current view's inverse (cached in the view slot).
void ComputeWCEyePosition(ddRenderer* renderer, ddContext* context);
// The depth-cue parameters in CC, when stale.
void Compute_CC_Dcue(ddRenderer* renderer, ddContext* context);

struct miDepthCueParams {
    float front, back;           // CC depth
    float frontScale, backScale; // weight of the colour
    float colour[3];             // the depth-cue colour
};
// The scaling at CC depth z: the front scaling in front of the front plane
// (and between coinciding planes), interpolated between them, the back
// scaling behind.
float miDepthCueScale(const miDepthCueParams& p, float z);
// s x colour + (1 - s) x depth-cue colour.
void miDepthCueBlend(const miDepthCueParams& p, float z, const float colour[3], float out[3]);
// The context's parameters (after Compute_CC_Dcue), colour as RGB floats.
miDepthCueParams miContextDepthCue(const ddContext* context);

} // namespace pexdd
