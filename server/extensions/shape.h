// SHAPE: bounding and clip shapes of windows, combined from rectangles,
// bitmaps and other windows' shapes, and the ShapeNotify event.
#pragma once

#include "core/dispatch/client.h"

// Shape kinds and operations as the requests carry them.
constexpr int ShapeBounding = 0;
constexpr int ShapeClip = 1;
constexpr int ShapeSet = 0;
constexpr int ShapeUnion = 1;
constexpr int ShapeIntersect = 2;
constexpr int ShapeSubtract = 3;
constexpr int ShapeInvert = 4;

extern CARD8 ShapeReqCode;
extern int ShapeEventBase;
