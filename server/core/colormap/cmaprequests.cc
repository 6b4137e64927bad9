// CreateColormap, FreeColormap, CopyColormapAndFree, InstallColormap,
// UninstallColormap and ListInstalledColormaps, and the table entries of
// every colormap and colour request.
#include "core/colormap/cmaprequests.h"

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/cmapreqpriv.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"

using namespace cmapreq;

namespace {

// Returns a pointer into the screen's own visuals array, so the caller must not free it; null
// means that this screen does not offer the id.
Visual* FindVisual(Screen* pScreen, VisualID vid) {
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == vid) return &pScreen->visuals[i];
    return nullptr;
}

} // namespace

// alloc in the data byte; mid, window, visual.
int ProcCreateColormap(Client* client) {
    RequestView req(client);
    const CARD8 alloc = req.Card8(1);
    const XID mid = req.Card32(4);
    const XID wid = req.Card32(8);
    const VisualID vid = req.Card32(12);
    // The checks run before anything is created, and each failing one leaves the offending value
    // in errorValue for the error sent to the client.
    if (alloc != AllocNone && alloc != AllocAll) {
        client->errorValue = alloc;
        return BadValue;
    }
    if (!LegalNewID(mid, client)) {
        client->errorValue = mid;
        return BadIDChoice;
    }
    // The window serves only to pick the screen; the new map is not attached to it.
    Window* pWin = SecurityLookupWindow(wid, client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    Screen* pScreen = pWin->drawable.pScreen;
    Visual* pVisual = FindVisual(pScreen, vid);
    if (!pVisual) {
        client->errorValue = vid;
        return BadValue;
    }
    // The request has no use for the map pointer, but CreateColormap hands it back through this
    // argument.
    Colormap* pmap = nullptr;
    int result = CreateColormap(mid, pScreen, pVisual, &pmap, alloc, client->index);
    return Outcome(client, result);
}

// Freeing goes through the resource table by id, so the map's own cleanup runs from there. A
// request to free the default map succeeds and does nothing.
int ProcFreeColormap(Client* client) {
    RequestView req(client);
    const XID id = req.Card32(4);
    Colormap* pmap = LookupColormap(client, id, SecurityDestroyAccess);
    if (!pmap) return BadColor;
    // The default map lives as long as its screen.
    if (!(pmap->flags & IsDefault)) FreeResource(id, RT_NONE);
    return client->exceptionStatus;
}

// mid, source colormap.
int ProcCopyColormapAndFree(Client* client) {
    RequestView req(client);
    const XID mid = req.Card32(4);
    const XID src = req.Card32(8);
    if (!LegalNewID(mid, client)) {
        client->errorValue = mid;
        return BadIDChoice;
    }
    // Both rights are asked for because the request reads the source map and also takes the
    // client's cells out of it.
    Colormap* pSrc = LookupColormap(client, src, SecurityReadAccess | SecurityWriteAccess);
    if (!pSrc) return BadColor;
    return Outcome(client, CopyColormapAndFree(mid, pSrc, client->index));
}

int ProcInstallColormap(Client* client) {
    RequestView req(client);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityReadAccess);
    if (!pmap) return BadColor;
    // Which maps are displaced by this one is left to the screen's own hook.
    pmap->pScreen->InstallColormap(pmap);
    return client->exceptionStatus;
}

int ProcUninstallColormap(Client* client) {
    RequestView req(client);
    Colormap* pmap = LookupColormap(client, req.Card32(4), SecurityReadAccess);
    if (!pmap) return BadColor;
    // A request to uninstall the default map is ignored without an error, so that map is never
    // removed through this request.
    if (pmap->mid != pmap->pScreen->defColormap) pmap->pScreen->UninstallColormap(pmap);
    return client->exceptionStatus;
}

int ProcListInstalledColormaps(Client* client) {
    RequestView req(client);
    Window* pWin = SecurityLookupWindow(req.Card32(4), client, SecurityReadAccess);
    if (!pWin) return BadWindow;
    Screen* pScreen = pWin->drawable.pScreen;
    // At least one slot is allocated even when the screen reports a maximum of 0, so the array is
    // never empty.
    const int room = pScreen->maxInstalledCmaps > 0 ? pScreen->maxInstalledCmaps : 1;
    XPtr<XID> ids = XPtrArray<XID>(static_cast<unsigned long>(room));
    if (!ids) return BadAlloc;
    int n = pScreen->ListInstalledColormaps(pScreen, ids.get());
    // A negative count from the hook becomes an empty list, since n is used below as an unsigned
    // length and a byte count.
    if (n < 0) n = 0;
    if (n > room) n = room; // never send past the list
    // The length is in 4-byte units and each id fills one, so it equals n.
    auto reply = StartReply<ListInstalledColormapsReply>(client, static_cast<CARD32>(n));
    reply.nColormaps = static_cast<CARD16>(n);
    WriteReply(client, X_ListInstalledColormaps, &reply);
    // This size is in bytes: for n = 3 the reply announces length 3 and 12 bytes follow. The reply
    // header has to be written first.
    WriteReplyData(client, Swap32Write, n * 4, ids.get());
    return client->exceptionStatus;
}
