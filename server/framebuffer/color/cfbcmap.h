// Visuals and colormap procedures of the colour framebuffer, one module
// for every pixel size.
#pragma once

#include "base/misc.h"

struct Colormap;
struct ColorItem;
struct Depth;
struct Screen;
struct Visual;

// Records the classes (bit c for class c) a depth offers; false when out of memory.
Bool cfbSetVisualTypes(int depth, int visuals, int bitsPerRGB);
// Builds a screen's depths and visuals from the recorded classes, or from
// the pixmap formats whose bits per pixel are in sizes (bit bpp - 1).
Bool cfbInitVisuals(Visual** visualp, Depth** depthp, int* nvisualp, int* ndepthp, int* rootDepthp,
                    VisualID* defaultVisp, unsigned long sizes, int bitsPerRGB);

Bool cfbInitializeColormap(Colormap* pmap);
void cfbInstallColormap(Colormap* pmap);
void cfbUninstallColormap(Colormap* pmap);
int cfbListInstalledColormaps(Screen* pScreen, XID* pmaps);
void cfbResolveColor(unsigned short* pred, unsigned short* pgreen, unsigned short* pblue,
                     Visual* pVisual);
// DirectColor changes as whole-pixel definitions; outdefs needs room for
// ndef items times the cells of the two other channels per do-flag.
int cfbExpandDirectColors(Colormap* pmap, int ndef, const ColorItem* indefs, ColorItem* outdefs);
// The default colormap with its white and black pixels, installed.
Bool cfbCreateDefColormap(Screen* pScreen);
