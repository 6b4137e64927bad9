// The pixmap record.  Pixel storage and its layout are the screen's
// (CreatePixmap, DestroyPixmap, ModifyPixmapHeader).
#pragma once

#include "core/drawable.h"
#include "core/privates.h"

struct Pixmap {
    Drawable drawable;
    int refcnt;
    int devKind;         // bytes per scanline
    DevUnion devPrivate; // pixel data, or a private word of the framebuffer
    DevUnion* devPrivates;
};

// A pixel value or a pixmap, as window backgrounds, borders and GC tiles hold.
union PixUnion {
    Pixmap* pixmap;
    CARD32 pixel;
};
