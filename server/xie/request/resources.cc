// Colour lists, LUTs, photomaps and ROIs: the requests that make them
// empty, query them and destroy them.
#include "xie/request/resourcereq.h"

#include <cstring>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// The ID of a request that has nothing else.
XID IdOf(const Client* client) {
    return RequestView(client).Card32(4);
}

// A new empty record of Rec under the client's new ID.
template <typename Rec> int Create(Client* client, RESTYPE type) {
    XID id = IdOf(client);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    auto* rec = static_cast<Rec*>(XieCalloc(sizeof(Rec)));
    if (!rec) {
        client->errorValue = id;
        return BadAlloc;
    }
    rec->ID = id;
    rec->refCnt = 1;
    // A failed add runs the delete function, which frees the record.
    if (!AddResource(id, type, rec)) {
        client->errorValue = id;
        return BadAlloc;
    }
    return Success;
}

int Destroy(Client* client, RESTYPE type, int errorOffset) {
    XID id = IdOf(client);
    if (!LookupIDByType(id, type)) return SendResourceError(client, errorOffset, id);
    FreeResource(id, RT_NONE);
    return Success;
}

// QueryColorList: the colormap at byte 8; the cells follow the head.
constexpr ReplyLayout queryColorListLayout = ReplyLayout().Card32(8);

// QueryPhotomap: the technique at byte 10, then width, height and levels
// of each of the three bands.
constexpr ReplyLayout queryPhotomapLayout =
    ReplyLayout().Card16(10).Card32(12, 16, 20, 24, 28, 32, 36, 40, 44);
static_assert(ReplyFits(queryPhotomapLayout, 48));

} // namespace

int ProcCreateColorList(Client* client) {
    return Create<ColorListRec>(client, RT_COLORLIST);
}

int ProcDestroyColorList(Client* client) {
    return Destroy(client, RT_COLORLIST, xieErrNoColorList);
}

int ProcPurgeColorList(Client* client) {
    XID id = IdOf(client);
    ColorListRec* list = LookupColorList(id);
    if (!list) return SendResourceError(client, xieErrNoColorList, id);
    ResetColorList(list, list->mapPtr);
    return Success;
}

int ProcQueryColorList(Client* client) {
    XID id = IdOf(client);
    ColorListRec* list = LookupColorList(id);
    if (!list) return SendResourceError(client, xieErrNoColorList, id);
    // The copying writer leaves the list's own cells as they are.
    std::uint64_t bytes = std::uint64_t{list->cellCnt} * 4;
    if (bytes > 0x7fffffffu - 32) return BadAlloc;
    ExtReply reply(client, list->cellCnt);
    reply.Put32(8, list->mapID);
    reply.Send(client, queryColorListLayout);
    WriteReplyData(client, CopySwap32Write, static_cast<int>(bytes), list->cellPtr);
    return Success;
}

int ProcCreateLUT(Client* client) {
    return Create<LUTRec>(client, RT_LUT);
}

int ProcDestroyLUT(Client* client) {
    return Destroy(client, RT_LUT, xieErrNoLUT);
}

int ProcCreatePhotomap(Client* client) {
    return Create<PhotomapRec>(client, RT_PHOTOMAP);
}

int ProcDestroyPhotomap(Client* client) {
    return Destroy(client, RT_PHOTOMAP, xieErrNoPhotomap);
}

int ProcQueryPhotomap(Client* client) {
    XID id = IdOf(client);
    auto* map = static_cast<PhotomapRec*>(LookupIDByType(id, RT_PHOTOMAP));
    if (!map) return SendResourceError(client, xieErrNoPhotomap, id);
    ExtReplyOf<48> reply(client);
    reply.Put8(1, map->bands ? 1 : 0);
    // Bands 1 and 2 are filled only for a triple-band map (also one stored
    // as a single interleaved stream); the fields left are zero either way.
    std::size_t bands = map->bands == 0 ? 0 : map->dataClass == 2 ? 3 : 1;
    if (bands) {
        reply.Put8(8, map->dataClass);
        reply.Put8(9, map->dataType);
        reply.Put16(10, map->technique);
    }
    for (std::size_t b = 0; b < bands; b++) {
        reply.Put32(12 + 4 * b, map->format[b].width);
        reply.Put32(24 + 4 * b, map->format[b].height);
        reply.Put32(36 + 4 * b, map->format[b].levels);
    }
    reply.Send(client, queryPhotomapLayout);
    return Success;
}

int ProcCreateROI(Client* client) {
    return Create<ROIRec>(client, RT_ROI);
}

int ProcDestroyROI(Client* client) {
    return Destroy(client, RT_ROI, xieErrNoROI);
}
