// The header shared by windows and pixmaps, and the records that begin with it.
#pragma once

#include "base/misc.h"

struct Screen;

constexpr CARD8 DrawableWindow = 0;
constexpr CARD8 DrawablePixmap = 1;
constexpr CARD8 UndrawableWindow = 2; // an InputOnly window

struct Drawable {
    CARD8 type;
    CARD8 drawableClass;
    CARD8 depth;
    CARD8 bitsPerPixel;
    XID id;
    INT16 x;
    INT16 y;
    CARD16 width;
    CARD16 height;
    Screen* pScreen;
    CARD32 serialNumber;
};

// Both begin with a Drawable, so a resource value of either can be read
// through its header.
struct Window;
struct Pixmap;
struct GC;

inline Drawable* DrawableOf(pointer value) {
    return static_cast<Drawable*>(value);
}

// Serial numbers of drawables: a new one for every clip or geometry change.
// They never reach the top bit, which marks a changed GC.
constexpr CARD32 MaxSerialNumber = 0x10000000;
extern CARD32 globalSerialNumber;
inline CARD32 NextSerialNumber() {
    if (++globalSerialNumber > MaxSerialNumber) globalSerialNumber = 1;
    return globalSerialNumber;
}
