// What the display layer decides for the pointer layer: one screen, so the
// pointer never leaves it; warps and events go through this layer's queue.
#pragma once

#include "render/mipointer.h"

extern PointerScreenFuncs cvnPointerScreenFuncs;
