// The colormap record.
#pragma once

#include "core/client.h"

struct Screen;
struct Visual;
struct ColormapEntry;
union DevUnion;

// Colormap flags.
constexpr CARD16 IsDefault = 1;
constexpr CARD16 AllAllocated = 2;
constexpr CARD16 BeingCreated = 4;

struct Colormap {
    Visual* pVisual;
    INT16 mapClass;
    XID mid;
    Screen* pScreen;
    CARD16 flags;
    INT32 freeRed;
    INT32 freeGreen;
    INT32 freeBlue;
    INT32* numPixelsRed;  // per client slot
    INT32* numPixelsGreen;
    INT32* numPixelsBlue;
    CARD32** clientPixelsRed;  // per client slot: the cells it holds
    CARD32** clientPixelsGreen;
    CARD32** clientPixelsBlue;
    ColormapEntry* red;
    ColormapEntry* green;
    ColormapEntry* blue;
    pointer devPriv;
    DevUnion* devPrivates;  // none while no colormap private index is registered
};
