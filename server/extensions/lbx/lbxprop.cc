// Property values that live in a proxy.  A proxy writes a value by its
// description alone and keeps the bytes; the server holds a tag and asks
// for the bytes only when somebody else reads or extends the value, the
// readers waiting meanwhile.
#include "extensions/lbx/lbxprop.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/property/atom.h"
#include "core/property/property.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
#include "core/swap/swaprequests.h"
#include "core/window/window.h"
#include "extensions/lbx/lbxproxy.h"
#include "extensions/lbx/lbxtags.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/osdep.h"
#include "os/securityhooks.h"

namespace {

constexpr Atom AnyPropertyType = 0;
// The largest element count whose core request length can be expressed.
constexpr CARD32 MaxChangeCount = 0x3ffffff9;
// What one TagData request can bring.
constexpr std::uint64_t MaxTagDataBytes = MAXBUFSIZE - 12;

// Set when the last property write parked its request.
Bool propRequestStalled;

struct xLbxGetPropertyReply {
    BYTE type;
    CARD8 format;
    CARD16 sequenceNumber;
    CARD32 length;
    Atom propertyType;
    CARD32 bytesAfter;
    CARD32 nItems;
    CARD32 tag;
    CARD32 pad1, pad2;
};
static_assert(sizeof(xLbxGetPropertyReply) == 32);
constexpr ReplyLayout getPropertyLayout = ReplyLayout().Card32(
    offsetof(xLbxGetPropertyReply, propertyType), offsetof(xLbxGetPropertyReply, bytesAfter),
    offsetof(xLbxGetPropertyReply, nItems), offsetof(xLbxGetPropertyReply, tag));
static_assert(ReplyFits(getPropertyLayout, sizeof(xLbxGetPropertyReply)));

// ChangeProperty answers with the tag the value is known by.
struct xLbxChangePropertyReply {
    BYTE type;
    CARD8 pad;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 tag;
    CARD32 pad1[5];
};
static_assert(sizeof(xLbxChangePropertyReply) == 32);
constexpr ReplyLayout changePropertyLayout =
    ReplyLayout().Card32(offsetof(xLbxChangePropertyReply, tag));
static_assert(ReplyFits(changePropertyLayout, sizeof(xLbxChangePropertyReply)));

void WriteGetpropReply(Client* client, int format, Atom type, CARD32 bytesAfter, CARD32 length,
                       CARD32 nItems, XID tag) {
    auto reply = StartReply<xLbxGetPropertyReply>(client, length);
    reply.format = static_cast<CARD8>(format);
    reply.propertyType = type;
    reply.bytesAfter = bytesAfter;
    reply.nItems = nItems;
    reply.tag = tag;
    SendReply(client, getPropertyLayout, &reply);
}

void WriteChangeReply(Client* client, XID tag) {
    auto reply = StartReply<xLbxChangePropertyReply>(client);
    reply.tag = tag;
    SendReply(client, changePropertyLayout, &reply);
}

ReplySwapProc DataWriter(int format) {
    return format == 32 ? CopySwap32Write : format == 16 ? CopySwap16Write : fWriteToClient;
}

} // namespace

void LbxStallPropRequest(Client* client, Property* pProp) {
    // The owner's own connection would wait for data that only it can send.
    LbxClient* lc = lbxClients[client->index];
    if (lc && lc->proxy->pid == pProp->ownerProxy && lc == lc->proxy->lbxClients[0]) {
        SendErrorToClient(client, client->requestBuffer[0], client->requestBuffer[1], 0,
                          BadImplementation);
        return;
    }
    if (!LbxQueryTagData(client, pProp->ownerProxy, pProp->tagId, LbxTagTypeProperty)) {
        // Nobody would wake the client: it hears now instead.
        SendErrorToClient(client, client->requestBuffer[0], client->requestBuffer[1], 0, BadAlloc);
        return;
    }
    // The request is read again from the client's buffer, so it must be as
    // the client sent it.
    if (client->swapped) (void)LbxUnswapHeldRequest(client);
    ResetCurrentRequest(client);
    client->sequence--;
    IgnoreClient(client);
    propRequestStalled = TRUE;
}

// Request: window, property, type, format, mode, element count; no data.
int ProcLbxChangeProperty(Client* client) {
    if (!lbxClients[client->index]) return BadLbxClientCode;
    RequestView req(client);
    DeferCurrentTimeUpdate();
    XID wid = req.Card32(4);
    Atom property = req.Card32(8);
    Atom type = req.Card32(12);
    int format = req.Card8(16);
    int mode = req.Card8(17);
    CARD32 count = req.Card32(20);
    if (mode != PropModeReplace && mode != PropModePrepend && mode != PropModeAppend) {
        client->errorValue = static_cast<XID>(mode);
        return BadValue;
    }
    if (format != 8 && format != 16 && format != 32) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    // The value has to come in one TagData later.
    if (count > MaxChangeCount ||
        std::uint64_t{count} * static_cast<unsigned>(format / 8) > MaxTagDataBytes)
        return BadLength;
    Window* pWin = nullptr;
    bool ignored = false;
    if (int rc = CheckPropertyWrite(client, wid, property, type, &pWin, &ignored); rc != Success)
        return rc;
    if (ignored) {
        WriteChangeReply(client, 0);
        return client->exceptionStatus;
    }
    XID tag = 0;
    propRequestStalled = FALSE;
    int err = LbxChangeWindowProperty(client, pWin, property, type, format, mode, count, FALSE,
                                      nullptr, TRUE, &tag);
    if (err != Success) return err;
    if (propRequestStalled) return client->exceptionStatus;
    WriteChangeReply(client, tag);
    return client->exceptionStatus;
}

// Request: window, property, type, delete flag, long offset, long length.
int ProcLbxGetProperty(Client* client) {
    LbxClient* lc = lbxClients[client->index];
    if (!lc) return BadLbxClientCode;
    LbxProxy* proxy = lc->proxy;
    RequestView req(client);
    CARD8 deleteFlag = req.Card8(16);
    if (deleteFlag) DeferCurrentTimeUpdate();
    XID wid = req.Card32(4);
    Window* pWin = SecurityLookupWindow(wid, client, SecurityReadAccess);
    if (!pWin) {
        client->errorValue = wid;
        return BadWindow;
    }
    Atom property = req.Card32(8);
    Atom type = req.Card32(12);
    CARD32 longOffset = req.Card32(20);
    CARD32 longLength = req.Card32(24);
    if (!ValidAtom(property)) {
        client->errorValue = property;
        return BadAtom;
    }
    if (deleteFlag > 1) {
        client->errorValue = deleteFlag;
        return BadValue;
    }
    if (type != AnyPropertyType && !ValidAtom(type)) {
        client->errorValue = type;
        return BadAtom;
    }
    Property* pProp = FindProperty(pWin, property);
    if (!pProp) {
        WriteGetpropReply(client, 0, None, 0, 0, 0, 0);
        return client->exceptionStatus;
    }
    // As for the core request: the site policy guards values read this
    // way too.
    Mask access = SecurityReadAccess | (deleteFlag ? SecurityDestroyAccess : 0);
    switch (securityHooks.SecurityCheckPropertyAccess(client, pWin, property, access)) {
    case SecurityErrorOperation:
        client->errorValue = property;
        return BadAtom;
    case SecurityIgnoreOperation:
        WriteGetpropReply(client, pProp->format, pProp->type, 0, 0, 0, 0);
        return client->exceptionStatus;
    }
    if (type != AnyPropertyType && type != pProp->type) {
        WriteGetpropReply(client, pProp->format, pProp->type, pProp->size, 0, 0, 0);
        return client->exceptionStatus;
    }
    const std::uint64_t unit = static_cast<std::uint64_t>(pProp->format) / 8;
    const std::uint64_t n = unit * pProp->size;
    const std::uint64_t offset = 4 * std::uint64_t{longOffset};
    if (offset > n) {
        client->errorValue = longOffset;
        return BadValue;
    }
    // A proxy asking for the value it alone holds needs no bytes; anybody
    // else waits for them.
    if (pProp->tagId && pProp->ownerProxy &&
        (pProp->ownerProxy != proxy->pid || !TagProxyMarked(pProp->tagId, proxy->pid))) {
        LbxStallPropRequest(client, pProp);
        return client->exceptionStatus;
    }
    std::uint64_t len = std::min(n - offset, 4 * std::uint64_t{longLength});
    const CARD32 bytesAfter = static_cast<CARD32>(n - (offset + len));
    const bool deleting = deleteFlag && bytesAfter == 0;
    bool send = true;
    if (pProp->tagId) {
        send = !TagProxyMarked(pProp->tagId, proxy->pid);
    } else if (n > 0 && !deleting) {
        (void)TagSaveTag(LbxTagTypeProperty, static_cast<int>(n), pProp, &pProp->tagId);
    }
    std::uint64_t start = offset;
    if (pProp->tagId) {
        if (send) {
            // The proxy keeps the whole value from now on.
            TagMarkProxy(pProp->tagId, proxy->pid);
            start = 0;
            len = n;
        } else {
            len = 0;
        }
    }
    if (deleting) DeliverPropertyEvent(pWin, pProp->propertyName, PropertyDelete);
    WriteGetpropReply(client, pProp->format, pProp->type, bytesAfter,
                      static_cast<CARD32>((len + 3) / 4), static_cast<CARD32>(len / unit),
                      pProp->tagId);
    if (len)
        WriteReplyData(client, DataWriter(pProp->format), static_cast<int>(len),
                       static_cast<char*>(pProp->data) + start);
    if (deleting) RemoveProperty(pWin, pProp);
    return client->exceptionStatus;
}

// Request: tag, length in bytes, data.
int ProcLbxTagData(Client* client) {
    client->sequence--;
    LbxClient* lc = lbxClients[client->index];
    if (!lc) return BadLbxClientCode;
    LbxProxy* proxy = lc->proxy;
    RequestView req(client);
    XID tid = req.Card32(4);
    CARD32 length = req.Card32(8);
    if (length > req.Size() - 12) return BadLength;
    LbxTag* tag = TagGetTag(tid);
    if (!tag || tag->dtype != LbxTagTypeProperty) return Success;
    auto* pProp = static_cast<Property*>(tag->data);
    if (!pProp) {
        // Changed or deleted while the data were on their way.
        TagDeleteTag(tid);
        return Success;
    }
    (void)LbxFlushQTag(tid);
    if (pProp->tagId != tid || pProp->ownerProxy != proxy->pid) return Success;
    pProp->ownerProxy = 0;
    const unsigned unit = static_cast<unsigned>(pProp->format) / 8;
    if (length != static_cast<CARD32>(tag->size)) pProp->size = length / unit;
    const std::uint64_t bytes = std::uint64_t{pProp->size} * unit;
    tag->size = static_cast<int>(bytes);
    Xfree(pProp->data);
    pProp->data = nullptr;
    if (!bytes) return Success;
    pProp->data = Xalloc(static_cast<unsigned long>(bytes));
    if (!pProp->data) {
        pProp->size = 0;
        tag->size = 0;
        return Success;
    }
    std::memcpy(pProp->data, client->requestBuffer + 12, bytes);
    if (LbxProxySwapped(proxy)) {
        if (unit == 2)
            SwapShorts(static_cast<CARD16*>(pProp->data), bytes / 2);
        else if (unit == 4)
            SwapLongs(static_cast<CARD32*>(pProp->data), bytes / 4);
    }
    return Success;
}
