// The low-bandwidth extension's view of colormaps: proxies that hold a grab
// on a map are told which cells became free.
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

// Whether the extension has answered an AllocColor, AllocNamedColor,
// AllocColorCells or AllocColorPlanes request of a proxied client itself,
// in which case the core sends nothing.
int LbxCheckColorRequest(Client* client, Colormap* pmap, const CARD8* request);
