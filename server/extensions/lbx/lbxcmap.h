// Colormap grabs of low-bandwidth proxies: a proxy that holds a grab on a
// map answers its clients' colour allocations itself; everybody else's
// colour requests on the map wait until it has given the grab back, and
// the grabber is told which cells become free.
#pragma once

#include "base/misc.h"

struct Client;
struct Colormap;

Bool LbxCheckCmapGrabbed(Colormap* pmap);
void LbxDisableSmartGrab(Colormap* pmap);
void LbxBeginFreeCellsEvent(Colormap* pmap);
void LbxAddFreeCellToEvent(Colormap* pmap, CARD32 pixel);
void LbxEndFreeCellsEvent(Colormap* pmap);
void LbxSortPixelList(CARD32* pixels, int count);

// True when the colour request has been parked until the map's grab is
// given back; the core then does nothing more with it.
int LbxCheckColorRequest(Client* client, Colormap* pmap, const CARD8* request);

Bool LbxCmapInit();
void LbxReleaseCmap(Colormap* pmap, Bool smart);

// The cell-state flag byte of a GrabCmap reply, and the cell data that
// follow it (to out, when not null); the data's size in bytes, the final
// 0 included.
CARD8 LbxCmapFlags(const Colormap* pmap);
unsigned long LbxCmapCellData(Colormap* pmap, CARD8* out);

int ProcLbxGrabCmap(Client* client);
int ProcLbxReleaseCmap(Client* client);
int ProcLbxAllocColor(Client* client);
int ProcLbxIncrementPixel(Client* client);
