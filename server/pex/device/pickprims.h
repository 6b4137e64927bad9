// Pick and search execute handlers: each narrows the clipping cube of the
// top attribute level to the pick or search volume and runs the
// primitive's drawing handler, whose last stage only notes a survivor.
#pragma once

#include "base/protocol.h"

namespace pexdd {

struct ddRenderer;
struct ddElement;
struct ddContext;

// {x, y, z minimum, x, y, z maximum} in NPC.
struct ddVolume {
    float v[6];
};

// 1 when the volume misses the view's clip limits, else 0 and the volume
// clipped by the flags.
int compute_pick_volume(const ddVolume& volume, CARD16 clipFlags, const float limits[6],
                        ddVolume* out);
// The matrix mapping the volume onto the cube -1 .. 1: false (matrix
// untouched) when an extent is not a finite positive number.
bool compute_pick_volume_xform(const ddVolume& volume, float m[4][4]);
// The same, but the identity when x minimum equals x maximum.
void compute_search_volume_xform(const ddVolume& volume, float m[4][4]);
void convert_dcHitBox_to_npc(ddRenderer* renderer, ddVolume* out);
void compute_search_volume(const ddContext* context, ddVolume* out);
// The outcode of the homogeneous NPC point against the view's clip limits.
CARD32 ClipNPCPoint4D(const float limits[6], const float point[4]);

int miPickPrimitives(ddRenderer* renderer, ddElement* element);
int miSearchPrimitives(ddRenderer* renderer, ddElement* element);
int miPickAnnoText3D(ddRenderer* renderer, ddElement* element);
int miPickAnnoText2D(ddRenderer* renderer, ddElement* element);
int miTestPickGdp3d(ddRenderer* renderer, ddElement* element);
int miTestPickGdp2d(ddRenderer* renderer, ddElement* element);
int miTestSearchGdp3d(ddRenderer* renderer, ddElement* element);
int miTestSearchGdp2d(ddRenderer* renderer, ddElement* element);

} // namespace pexdd
