// Within the colormap module: one channel's tables and the cell releases
// the allocation, copying and freeing code share.
#pragma once

#include "core/colormap/colormap.h"
#include "core/screen/screen.h"

// One channel of a map: the whole-pixel table of a one-table map, or the
// red, green or blue table of a direct-style map.
struct CmapChannel {
    ColormapEntry* table;
    INT32* freeCount;
    INT32* numPixels;
    CARD32** clientPixels;
    int size;
    CARD32 mask; // the channel's bits of a pixel (all of them for PSEUDOMAP)
    int shift;
};

// Cells of the visual; a field value of 0 stands for 65536 cells.
inline int VisualEntries(const Visual* pVisual) {
    int n = static_cast<CARD16>(pVisual->ColormapEntries);
    return n ? n : 0x10000;
}

CmapChannel ChannelOf(Colormap* pmap, int channel);

// Gives up one reference to a cell; the last one makes it free.
void FreeCell(Colormap* pmap, CARD32 index, int channel);
// Releases every cell the client holds in the map.
void FreePixels(Colormap* pmap, int client);
// Releases the client's cells pixel | every combination of mask in one
// channel; the last error, or Success.
int FreeCo(Colormap* pmap, int client, int channel, int count, const CARD32* pixels, CARD32 mask);
// Appends n cells to the client's list of a channel; false when it cannot grow.
bool GrowClientList(const CmapChannel& ch, int client, int n);
// Finds a read-only cell of the colour, or takes a free one (client -1: a
// temporary cell).
int FindColor(Colormap* pmap, const CmapChannel& ch, const LocalColor& rgb, CARD32* pPixel,
              int channel, int client);
// The cell nearest to the colour in the channels that count.
CARD32 FindBestPixel(const ColormapEntry* table, int size, const LocalColor& rgb, int channel);
// The colour a cell shows, from its shared records when it has them.
inline LocalColor CellColor(const ColormapEntry& ent) {
    if (!ent.fShared) return ent.co.local;
    return {ent.co.shco.red->color, ent.co.shco.green->color, ent.co.shco.blue->color};
}
