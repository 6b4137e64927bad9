// The records' delete functions, run with their last reference, and the
// colour list's lookup and reset.
#include "xie/runtime/resources.h"

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/resource/resource.h"
#include "xie/runtime/strips.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// Drops one reference; true when it was the last.
template <typename Count> bool Release(Count* refCnt) {
    return --*refCnt == 0;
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
