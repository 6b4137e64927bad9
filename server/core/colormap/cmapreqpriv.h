// Within the colormap and colour requests: their reply layouts and the
// colormap lookup.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/input/xevent.h"
#include "core/resource/resource.h"

namespace cmapreq {

// The replies' wire layouts.
struct ListInstalledColormapsReply {
    // The first four fields are the 8-byte header that the reply structs here share; what follows
    // them differs for each request.
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nColormaps;
    CARD8 pad[22];
};
struct AllocColorReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 red, green, blue;
    // Fills the two bytes after blue so that pixel starts on a 4-byte boundary: 8 header bytes + 6
    // colour bytes + 2 = 16.
    CARD16 pad2;
    CARD32 pixel;
    CARD8 pad[12];
};
struct AllocNamedColorReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 pixel;
    CARD16 exactRed, exactGreen, exactBlue;
    CARD16 screenRed, screenGreen, screenBlue;
    CARD8 pad[8];
};
struct AllocColorCellsReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nPixels, nMasks;
    CARD8 pad[20];
};
struct AllocColorPlanesReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nPixels;
    CARD16 pad2;
    CARD32 redMask, greenMask, blueMask;
    CARD8 pad[8];
};
struct QueryColorsReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nColors;
    CARD8 pad[22];
};
struct LookupColorReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 exactRed, exactGreen, exactBlue;
    CARD16 screenRed, screenGreen, screenBlue;
    CARD8 pad[12];
};
// Core X replies have a fixed part of exactly 32 bytes, so a field added to a struct must be taken
// out of its pad; here 8 + 2 + 22 = 32.
static_assert(sizeof(ListInstalledColormapsReply) == 32 && sizeof(AllocColorReply) == 32 &&
              sizeof(AllocNamedColorReply) == 32 && sizeof(AllocColorCellsReply) == 32 &&
              sizeof(AllocColorPlanesReply) == 32 && sizeof(QueryColorsReply) == 32 &&
              sizeof(LookupColorReply) == 32);
// The total size would stay 32 even if a field moved inside a struct, so the last field before the
// pad is pinned too: 8 header + 4 pixel + 6 exact + 4 for screenRed and screenGreen puts
// screenBlue at 22.
static_assert(offsetof(AllocNamedColorReply, screenBlue) == 22 &&
              offsetof(AllocColorPlanesReply, blueMask) == 20 &&
              offsetof(AllocColorReply, pixel) == 16 &&
              offsetof(LookupColorReply, screenBlue) == 18);

// The colormap id with the access asked for; on failure the Colormap error
// value is set.
inline Colormap* LookupColormap(Client* client, XID id, Mask access) {
    // The lookup is limited to RT_COLORMAP, which is what makes the cast valid.
    auto* pmap = static_cast<Colormap*>(SecurityLookupIDByType(client, id, RT_COLORMAP, access));
    // Only the error value is recorded here; the caller still has to return BadColor itself.
    if (!pmap) client->errorValue = id;
    return pmap;
}

} // namespace cmapreq
