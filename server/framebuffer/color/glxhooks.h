// What the colour screen's visual set-up asks of the 3D-rendering
// extension.  The extension fills glxHooks at start-up; until then, and in
// a server built without it, a screen keeps the visuals it made.
#pragma once

#include "base/misc.h"

struct Visual;
struct Depth;

struct GlxHooks {
    // Called at the end of a screen's visual set-up, which answers what it
    // answers; it may add visuals and change the root depth and default visual.
    Bool (*GlxInitVisuals)(Visual** visualp, Depth** depthp, int* nvisualp, int* ndepthp,
                           int* rootDepthp, VisualID* defaultVisp, unsigned long sizes,
                           int bitsPerRGB);
};

extern GlxHooks glxHooks;
