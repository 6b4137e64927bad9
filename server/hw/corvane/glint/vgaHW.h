// The generic VGA registers of the Permedia family's VGA core: saving them
// and the console's font before the server takes the chip, and writing them
// back when it leaves.
#pragma once

#include <cstddef>

#include "base/misc.h"

struct Screen;

// The standard part of a saved VGA state; a caller may ask for a larger
// record and keep its own data behind it.
struct vgaHWRec {
    CARD8 MiscOutReg;
    CARD8 CRTC[25];
    CARD8 Sequencer[5];
    CARD8 Graphics[9];
    CARD8 Attribute[21];
    CARD8 DAC[768];      // not saved or written here
    signed char NoClock; // negative: the restore keeps the present clock select
    pointer FontInfo1;   // 16384 bytes of plane 2, or null
    pointer FontInfo2;   // tested by the restore, never filled here
    pointer TextInfo;
};
using vgaHWPtr = vgaHWRec*;
// The smallest record vgaHWSave allocates.
constexpr std::size_t vgaHWRecSize = sizeof(vgaHWRec) > 844 ? sizeof(vgaHWRec) : 844;
constexpr std::size_t vgaFontSize = 16384;

extern int vgaIOBase; // 0x3D0 colour or 0x3B0 monochrome, from the saved misc value
extern void (*vgaSaveScreenFunc)(Bool start);
extern Bool (*vgaBlankScreenFunc)(Screen* pScreen, Bool on);

// Reads the hardware into save, or into a zero-filled record of |size|
// bytes (at least vgaHWRecSize) when save is null; the font is copied only
// from a text mode, with a size that is not negative, once per record.
// Null, after a message, when no record can be had.
vgaHWPtr vgaHWSave(vgaHWPtr save, int size);
void vgaHWRestore(vgaHWPtr restore);
Bool vgaSaveScreen(Screen* pScreen, Bool on);
Bool vgaBlankScreen(Screen* pScreen, Bool on);
// Start 0 holds the sequencer in synchronous reset, otherwise it runs.
void vgaHWSaveScreen(Bool start);
