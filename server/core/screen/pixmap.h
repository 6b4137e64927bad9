// The pixmap record.  Pixel storage and its layout are the screen's
// (CreatePixmap, DestroyPixmap, ModifyPixmapHeader).
#pragma once

#include "core/resource/privates.h"
#include "core/screen/drawable.h"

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

struct Screen;

// One allocation: the record, its privates laid out behind it, then
// extraBytes of pixel storage for the caller.
Pixmap* AllocatePixmap(Screen* pScreen, int extraBytes);
// The drawable fields of a new pixmap of the screen, one reference held; its
// pixels, when it has any, follow its privates in the same block.
void InitPixmapHeader(Pixmap* pPixmap, Screen* pScreen, int width, int height, int depth, int bpp,
                      int devKind, bool hasPixels);
// A header over existing pixel memory, the screen's kept one when it has one.
Pixmap* GetScratchPixmapHeader(Screen* pScreen, int width, int height, int depth, int bitsPerPixel,
                               int devKind, pointer pPixData);
void FreeScratchPixmapHeader(Pixmap* pPixmap);
Bool CreateScratchPixmapsForScreen(int scrnum);
void FreeScratchPixmapsForScreen(int scrnum);
