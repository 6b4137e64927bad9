// The visual hook of the 3D-rendering extension.
#pragma once

#include "base/misc.h"

struct Visual;
struct Depth;

// Called at the end of a screen's visual set-up; this server adds no
// visuals of its own, so it changes nothing.
Bool GlxInitVisuals(Visual** visualp, Depth** depthp, int* nvisualp, int* ndepthp, int* rootDepthp,
                    VisualID* defaultVisp, unsigned long sizes, int bitsPerRGB);

// Points the colour screen's visual hook at this extension.
void GlxInstallHooks();
