// SHAPE: bounding and clip shapes of windows, combined from rectangles,
// bitmaps and other windows' shapes, and the ShapeNotify event.
#pragma once

#include "core/dispatch/client.h"

struct Window;
struct Region;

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

// The window's default shapes: its outline with the border, its inside.
Region* CreateBoundingShape(Window* pWin);
Region* CreateClipShape(Window* pWin);

using CreateDftPtr = Region* (*)(Window* pWin);
// Combines srcRgn (owned from here on; may be null) with the shape at
// destRgnp by op after moving it by the offsets, then resets the window's
// regions and notifies the selecting clients.
int RegionOperate(Client* client, Window* pWin, int kind, Region** destRgnp, Region* srcRgn, int op,
                  int xoff, int yoff, CreateDftPtr create);
void SendShapeNotify(Window* pWin, int kind);
