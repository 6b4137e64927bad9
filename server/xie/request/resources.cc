// Colour lists, LUTs, photomaps and ROIs: made empty by their requests,
// reference counted, and freed with their last reference.
#include "xie/request/resources.h"

#include <cstring>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/client.h"
#include "core/dispatch/requestview.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "xie/request/xieerrors.h"
#include "xie/request/xiemalloc.h"

namespace {

// Drops one reference; true when it was the last.
template <typename Count> bool Release(Count* refCnt) {
    return --*refCnt == 0;
}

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

void FreeStripLists(StripLst* lists, CARD8 count) {
    for (CARD8 b = 0; b < count && b < 3; b++)
        FreeStrips(&lists[b]);
}

} // namespace

int DeleteColorList(pointer value, XID) {
    auto* list = static_cast<ColorListRec*>(value);
    if (!Release(&list->refCnt)) return Success;
    // Only the map the cells came from gets them back, never another one
    // under the same ID.
    Colormap* cmap = nullptr;
    if (list->mapID) {
        auto* now = static_cast<Colormap*>(LookupIDByType(list->mapID, RT_COLORMAP));
        if (now == list->mapPtr) cmap = now;
    }
    ResetColorList(list, cmap);
    XieFree(list);
    return Success;
}

int DeleteLUT(pointer value, XID) {
    auto* lut = static_cast<LUTRec*>(value);
    if (!Release(&lut->refCnt)) return Success;
    FreeStripLists(lut->strips, lut->lutCnt);
    XieFree(lut);
    return Success;
}

int DeletePhotomap(pointer value, XID) {
    auto* map = static_cast<PhotomapRec*>(value);
    if (!Release(&map->refCnt)) return Success;
    XieFree(map->tecParms);
    XieFree(map->pvtParms);
    FreeStripLists(map->strips, map->bands);
    XieFree(map);
    return Success;
}

int DeleteROI(pointer value, XID) {
    auto* roi = static_cast<ROIRec*>(value);
    if (!Release(&roi->refCnt)) return Success;
    FreeStrips(&roi->strips);
    XieFree(roi);
    return Success;
}

void ResetColorList(ColorListRec* list, Colormap* cmap) {
    if (list->cellPtr) {
        Client* owner = XieClientOfRef(list->client);
        if (cmap && owner && list->cellCnt <= 0x7fffffffu)
            FreeColors(cmap, owner->index, static_cast<int>(list->cellCnt), list->cellPtr, 0);
        XieFree(list->cellPtr);
    }
    list->mapID = 0;
    list->mapPtr = nullptr;
    list->cellCnt = 0;
    list->cellPtr = nullptr;
    list->client = XieClientRef{0, 0};
}

ColorListRec* LookupColorList(XID id) {
    auto* list = static_cast<ColorListRec*>(LookupIDByType(id, RT_COLORLIST));
    if (!list || !list->mapID) return list;
    auto* now = static_cast<Colormap*>(LookupIDByType(list->mapID, RT_COLORMAP));
    // Gone, or the ID names another map: the cells went with their map.
    if (now != list->mapPtr) ResetColorList(list, nullptr);
    return list;
}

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
    auto* reply = static_cast<CARD8*>(XieCalloc(std::uint64_t{list->cellCnt} + 8, 4));
    if (!reply) return BadAlloc;
    reply[0] = X_Reply;
    StoreAt<CARD16>(reply + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(reply + 4, list->cellCnt);
    StoreAt<CARD32>(reply + 8, list->mapID);
    if (list->cellCnt) std::memcpy(reply + 32, list->cellPtr, std::size_t{list->cellCnt} * 4);
    if (client->swapped) {
        SwapFields16(reply, 2);
        SwapFields32(reply, 4, 8);
        for (CARD32 i = 0; i < list->cellCnt; i++)
            SwapFieldAt<CARD32>(reply, 32 + std::size_t{i} * 4);
    }
    WriteToClient(client, static_cast<int>(32 + std::size_t{list->cellCnt} * 4),
                  reinterpret_cast<const char*>(reply));
    XieFree(reply);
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
    CARD8 reply[48] = {};
    reply[0] = X_Reply;
    reply[1] = map->bands ? 1 : 0;
    StoreAt<CARD16>(reply + 2, static_cast<CARD16>(client->sequence));
    StoreAt<CARD32>(reply + 4, 4);
    // Bands 1 and 2 are filled, and swapped, only for a triple-band map
    // (also one stored as a single interleaved stream).
    int bands = map->bands == 0 ? 0 : map->dataClass == 2 ? 3 : 1;
    if (bands) {
        reply[8] = map->dataClass;
        reply[9] = map->dataType;
        StoreAt<CARD16>(reply + 10, map->technique);
    }
    for (int b = 0; b < bands; b++) {
        StoreAt<CARD32>(reply + 12 + 4 * b, map->format[b].width);
        StoreAt<CARD32>(reply + 24 + 4 * b, map->format[b].height);
        StoreAt<CARD32>(reply + 36 + 4 * b, map->format[b].levels);
    }
    if (client->swapped) {
        SwapFields16(reply, 2);
        SwapFields32(reply, 4);
        if (bands) {
            SwapFields16(reply, 10);
            SwapFields32(reply, 12, 24, 36);
            if (bands == 3) SwapFields32(reply, 16, 20, 28, 32, 40, 44);
        }
    }
    WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(reply));
    return Success;
}

int ProcCreateROI(Client* client) {
    return Create<ROIRec>(client, RT_ROI);
}

int ProcDestroyROI(Client* client) {
    return Destroy(client, RT_ROI, xieErrNoROI);
}
