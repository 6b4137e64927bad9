// The low-bandwidth hooks with no proxy connected: nothing is mirrored,
// grabbed, tagged or stalled, and the core answers every request itself.
#include "core/dispatch/lbxhooks.h"

#include <algorithm>
#include <cstring>

#include "core/dispatch/extension.h"

namespace {

// Supplies the default lbxHooks table, so the core can call its hooks without testing for a proxy.
// Registration hooks report success, notifications do nothing, and queries return the value that
// leaves the work to the core.
Bool NoProxyAddExtension(const char*, int, int, int) {
    return TRUE;
}
Bool NoProxyAddExtensionAlias(int, const char*) {
    return TRUE;
}
// A mirror of the registry knows a name exactly when the registry does.
Bool NoProxyDeclareExtensionSecurity(const char* name, Bool) {
    // A null name gives FALSE before strlen can read it.
    return name && FindExtension(name, static_cast<int>(std::strlen(name))) >= 0;
}
void NoProxyCloseDownExtensions() {}
void NoProxyTagZombies() {}

Bool NoProxyCmapGrabbed(Colormap*) {
    return FALSE;
}
void NoProxyColormap(Colormap*) {}
void NoProxyFreeCell(Colormap*, CARD32) {}
// Does real work even without a proxy: {7, 2, 5} becomes {2, 5, 7}. Counts below 2 leave pixels
// untouched.
void SortPixels(CARD32* pixels, int count) {
    if (count > 1) std::sort(pixels, pixels + count);
}
// 0 means the request was not answered here, so the core replies.
int NoProxyColorRequest(Client*, Colormap*, const CARD8*) {
    return 0;
}

void NoProxyFontTag(Font*) {}
void NoProxyTag(XID) {}
void NoProxyStall(Client*, Property*) {}
XID NoProxySaveTag(CARD16, int, pointer, XID* owner) {
    // owner may be null; otherwise it gets the same "no tag" 0 as the result.
    if (owner) *owner = 0;
    return 0;
}
void NoProxyMark(XID, int) {}
int NoProxyID(Client*) {
    return 0;
}
void NoProxyMap() {}

} // namespace

// Give any new hook an entry: an omitted one would be null and crash when called. Initialisers
// must follow declaration order.
LbxHooks lbxHooks = {
    .LbxAddExtension = NoProxyAddExtension,
    .LbxAddExtensionAlias = NoProxyAddExtensionAlias,
    .LbxDeclareExtensionSecurity = NoProxyDeclareExtensionSecurity,
    .LbxCloseDownExtensions = NoProxyCloseDownExtensions,
    .ProcessQTagZombies = NoProxyTagZombies,
    .LbxCheckCmapGrabbed = NoProxyCmapGrabbed,
    .LbxDisableSmartGrab = NoProxyColormap,
    .LbxBeginFreeCellsEvent = NoProxyColormap,
    .LbxAddFreeCellToEvent = NoProxyFreeCell,
    .LbxEndFreeCellsEvent = NoProxyColormap,
    .LbxSortPixelList = SortPixels,
    .LbxCheckColorRequest = NoProxyColorRequest,
    .LbxFreeFontTag = NoProxyFontTag,
    .TagDeleteTag = NoProxyTag,
    .LbxStallPropRequest = NoProxyStall,
    .TagSaveTag = NoProxySaveTag,
    .TagMarkProxy = NoProxyMark,
    .LbxProxyID = NoProxyID,
    .LbxFlushModifierMapTag = NoProxyMap,
    .LbxFlushKeyboardMapTag = NoProxyMap,
};
