// Depth-1 pixmaps and the preparation of tiles and stipples: copy, pad to
// one 32-pixel word, rotate to the pattern origin.
#pragma once

#include "base/misc.h"

struct Pixmap;
struct Screen;

Pixmap* mfbCreatePixmap(Screen* pScreen, int width, int height, int depth);
Bool mfbDestroyPixmap(Pixmap* pPixmap);
Pixmap* mfbCopyPixmap(Pixmap* pSrc);
// Repeats a pattern narrower than 32 pixels whose width divides 32.
void mfbPadPixmap(Pixmap* pPixmap);
// Rotates a 32-pixel-wide pixmap n pixels towards higher x.
void mfbXRotatePixmap(Pixmap* pPix, int n);
// Rotates the rows of a pixmap of any depth n rows down.
void mfbYRotatePixmap(Pixmap* pPix, int n);
// *ppdst becomes the source padded and rotated, reusing it when it fits.
void mfbCopyRotatePixmap(Pixmap* psrcPix, Pixmap** ppdstPix, int xrot, int yrot);
