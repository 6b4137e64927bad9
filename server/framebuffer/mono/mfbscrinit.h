// Screen-level services of the monochrome framebuffer: the private indices
// every framebuffer shares, best sizes, fonts and one-bit colormaps.
#pragma once

#include "base/misc.h"

struct Colormap;
struct Font;
struct Screen;
struct Visual;

// The window and GC private indices of this generation, shared by every
// framebuffer of every screen.
extern int mfbWindowPrivateIndex;
extern int mfbGCPrivateIndex;

// Makes the indices once a generation and registers the private sizes for
// the screen; the out pointers may be null.
Bool mfbAllocatePrivates(Screen* pScreen, int* pWinIndex, int* pGCIndex);
// The StaticGray visual of depth 1 made by the last allocation.
VisualID mfbVisualID();

void mfbQueryBestSize(int shapeClass, unsigned short* pwidth, unsigned short* pheight,
                      Screen* pScreen);
Bool mfbRealizeFont(Screen* pScreen, Font* pFont);
Bool mfbUnrealizeFont(Screen* pScreen, Font* pFont);

Bool mfbCreateColormap(Colormap* pmap);
void mfbDestroyColormap(Colormap* pmap);
void mfbInstallColormap(Colormap* pmap);
void mfbUninstallColormap(Colormap* pmap);
int mfbListInstalledColormaps(Screen* pScreen, XID* pmaps);
void mfbResolveColor(unsigned short* pred, unsigned short* pgreen, unsigned short* pblue,
                     Visual* pVisual);
Bool mfbCreateDefColormap(Screen* pScreen);
