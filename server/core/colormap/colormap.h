// Colormaps: the record, its cells, which client holds which cells, and
// colour allocation, storing, querying and freeing.
#pragma once

#include "core/dispatch/client.h"

struct Screen;
struct Visual;
struct Window;
union DevUnion;

// Colormap flags.
constexpr CARD16 IsDefault = 1;
constexpr CARD16 AllAllocated = 2;
constexpr CARD16 BeingCreated = 4;

// Allocation kinds of CreateColormap.
constexpr int AllocNone = 0;
constexpr int AllocAll = 1;

// Do-flags of a colour item.
constexpr CARD8 DoRed = 1;
constexpr CARD8 DoGreen = 2;
constexpr CARD8 DoBlue = 4;

// ColormapNotify states.
constexpr CARD8 ColormapUninstalled = 0;
constexpr CARD8 ColormapInstalled = 1;

// Cell reference counts: 0 free, positive read-only and shared by that
// many allocations.
constexpr INT16 AllocPrivate = -1;   // writable, one owner
constexpr INT16 AllocTemporary = -2; // taken by the server for its own drawing
constexpr INT16 MaxSharedRefcnt = 0x7fff;

// Channel selectors.
constexpr int REDMAP = 0;
constexpr int GREENMAP = 1;
constexpr int BLUEMAP = 2;
constexpr int PSEUDOMAP = 3; // the whole pixel

// One channel value shared by several writable cells (AllocColorPlanes on
// a one-table map).
struct SharedCellColor {
    CARD16 color;
    INT16 refcnt;
};

struct LocalColor {
    CARD16 red, green, blue;
};
struct SharedColor {
    SharedCellColor* red;
    SharedCellColor* green;
    SharedCellColor* blue;
};

struct ColormapEntry {
    union {
        LocalColor local;
        SharedColor shco;
    } co;
    INT16 refcnt;
    Bool fShared; // co holds the shared form
};

// The value of an RT_CMAPENTRY resource: a client's cells in another
// client's map.
struct ColormapClientLink {
    XID mid;
    int client;
};

// One colour definition: StoreColors input and what the screen receives.
struct ColorItem {
    CARD32 pixel;
    CARD16 red, green, blue;
    CARD8 flags;
    CARD8 pad;
};

// One colour as QueryColors answers it.
struct xrgb {
    CARD16 red, green, blue, pad;
};

struct Colormap {
    Visual* pVisual;
    INT16 mapClass;
    XID mid;
    Screen* pScreen;
    CARD16 flags;
    INT32 freeRed;
    INT32 freeGreen;
    INT32 freeBlue;
    INT32* numPixelsRed; // per client slot
    INT32* numPixelsGreen;
    INT32* numPixelsBlue;
    CARD32** clientPixelsRed; // per client slot: the cells it holds
    CARD32** clientPixelsGreen;
    CARD32** clientPixelsBlue;
    ColormapEntry* red;
    ColormapEntry* green;
    ColormapEntry* blue;
    pointer devPriv;
    DevUnion* devPrivates; // none while no colormap private index is registered
};

// TrueColor and DirectColor maps keep three channel tables.
inline bool IsDirectStyle(int mapClass) {
    return (mapClass | 1) == 5;
}
inline bool IsDynamicClass(int mapClass) {
    return (mapClass & 1) != 0;
}

int CreateColormap(XID mid, Screen* pScreen, Visual* pVisual, Colormap** ppcmap, int alloc,
                   int client);
int FreeColormap(pointer value, XID mid);
int CopyColormapAndFree(XID mid, Colormap* pSrc, int client);
int AllocColor(Colormap* pmap, unsigned short* pred, unsigned short* pgreen, unsigned short* pblue,
               CARD32* pPix, int client);
void FakeAllocColor(Colormap* pmap, ColorItem* item);
void FakeFreeColor(Colormap* pmap, CARD32 pixel);
int StoreColors(Colormap* pmap, int count, ColorItem* defs);
int QueryColors(Colormap* pmap, int count, const CARD32* ppixIn, xrgb* prgbList);
int FreeClientPixels(pointer value, XID id);
Bool IsMapInstalled(XID map, Window* pWin);
int TellLostMap(Window* pWin, pointer value);
int TellGainedMap(Window* pWin, pointer value);

int AllocColorCells(int client, Colormap* pmap, int colors, int planes, Bool contig,
                    CARD32* ppixels, CARD32* masks);
int AllocColorPlanes(int client, Colormap* pmap, int colors, int r, int g, int b, Bool contig,
                     CARD32* pixels, CARD32* prmask, CARD32* pgmask, CARD32* pbmask);
int FreeColors(Colormap* pmap, int client, int count, const CARD32* pixels, CARD32 mask);
