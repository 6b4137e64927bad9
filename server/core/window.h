// The window record.
#pragma once

#include "core/drawable.h"
#include "core/pixmap.h"
#include "core/privates.h"
#include "render/regionstr.h"

struct WindowOptional;

struct Window {
    Drawable drawable;
    Window* parent;
    Window* nextSib;    // directly below
    Window* prevSib;    // directly above
    Window* firstChild; // topmost
    Window* lastChild;  // bottom-most
    Region clipList;    // visible inside area, screen coordinates
    Region borderClip;  // visible area with the border, not clipped by children
    pointer valdata;
    Region winSize;
    Region borderSize;
    Point origin; // relative to the parent's inside corner
    CARD16 borderWidth;
    CARD16 deliverableEvents;
    Mask eventMask;
    PixUnion background;
    PixUnion border;
    pointer backStorage;
    WindowOptional* optional;
    unsigned backgroundState : 2;
    unsigned borderIsPixel : 1;
    unsigned cursorIsNone : 1;
    unsigned backingStore : 2;
    unsigned saveUnder : 1;
    unsigned DIXsaveUnder : 1;
    unsigned bitGravity : 4;
    unsigned winGravity : 4;
    unsigned overrideRedirect : 1;
    unsigned visibility : 2;
    unsigned mapped : 1;
    unsigned realized : 1;
    unsigned viewable : 1;
    unsigned dontPropagate : 3;
    unsigned forcedBS : 1;
    DevUnion* devPrivates;
};

// A new region: the window's border clip intersected with its window size.
Region* NotClippedByChildren(Window* pWin);
