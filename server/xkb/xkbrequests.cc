// XKEYBOARD's registration, its native dispatcher, and the requests about
// the client itself: version, event selection, per-client flags and the
// debugging controls.
#include "xkb/xkbrequests.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/resource.h"
#include "os/os.h"
#include "xkb/xkbactions.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbmapreply.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbsrv.h"

int XkbErrorBase = 0;
int XkbKeyboardErrorCode = 0;
RESTYPE RT_XKBCLIENT = 0;
CARD32 xkbDebugFlags = 0;
CARD32 xkbDebugCtrls = 0;

namespace {

constexpr CARD16 XkbServerMajor = 1;
constexpr CARD16 XkbServerMinor = 0;

// One sub-type's selection: the width of its detail masks, the bits a
// client may name, and where the selection is kept.
struct SelectionKind {
    CARD8 width; // 8, 16 or 32; 0 for MapNotify (no detail item)
    CARD32 valid;
};

constexpr SelectionKind selectionKinds[XkbEventType::Count] = {
    {16, 0x0007}, {0, 0},    {16, 0x3fff}, {32, 0xf8001fff}, {32, 0xffffffff}, {32, 0xffffffff},
    {16, 0x3fff}, {8, 0x03}, {8, 0x01},    {8, 0x01},        {16, 0x000f},     {16, 0x801f},
};

std::size_t ItemSize(CARD8 width) {
    return width == 32 ? 8 : 4;
}

struct SelectItem {
    CARD8 subtype;
    enum { Clear, All, Detail } how;
    CARD32 affect, details;
};

// The selection changes a SelectEvents request asks for, every one checked
// before any is made.
class SelectEventsPlan {
  public:
    SelectItem items[16];
    int count = 0;

    int Read(Client* client, const RequestView& req, CARD16 affectWhich, CARD16 clear,
             CARD16 selectAll) {
        std::size_t at = 16;
        const std::size_t size = req.Size();
        for (unsigned bit = 0; bit < 16; bit++) {
            const CARD16 mask = static_cast<CARD16>(1u << bit);
            if (!(affectWhich & mask) || bit == XkbEventType::Map) continue;
            if (bit >= XkbEventType::Count)
                return XkbRequestFailure(client, BadValue, 0x21000000u | mask);
            SelectItem& item = items[count++];
            item.subtype = static_cast<CARD8>(bit);
            if (clear & mask) {
                item.how = SelectItem::Clear;
                continue;
            }
            if (selectAll & mask) {
                item.how = SelectItem::All;
                continue;
            }
            const SelectionKind& kind = selectionKinds[bit];
            if (size - at < ItemSize(kind.width)) return BadLength;
            item.how = SelectItem::Detail;
            if (kind.width == 32) {
                item.affect = req.Card32(at);
                item.details = req.Card32(at + 4);
            } else if (kind.width == 16) {
                item.affect = req.Card16(at);
                item.details = req.Card16(at + 2);
            } else {
                item.affect = req.Card8(at);
                item.details = req.Card8(at + 1);
            }
            at += ItemSize(kind.width);
            const CARD32 sub = static_cast<CARD32>(bit) << 24;
            if (item.details & ~item.affect)
                return XkbRequestFailure(client, BadMatch,
                                         sub | ((item.details & ~item.affect) & 0xffffff));
            if (item.affect & ~kind.valid)
                return XkbRequestFailure(client, BadValue,
                                         sub | ((item.affect & ~kind.valid) & 0xffffff));
        }
        if (size - at > 2) {
            ErrorF("Extra data (%d bytes) after SelectEvents\n", static_cast<int>(size - at));
            return BadLength;
        }
        return Success;
    }
};

template <typename T> void Apply(T* kept, const SelectItem& item) {
    switch (item.how) {
    case SelectItem::Clear:
        *kept = 0;
        break;
    case SelectItem::All:
        *kept = static_cast<T>(~T{0});
        break;
    case SelectItem::Detail:
        *kept = static_cast<T>((*kept & ~item.affect) | (item.affect & item.details));
        break;
    }
}

void ApplySelection(Client* client, XkbInterest* interest, const SelectItem& item) {
    switch (item.subtype) {
    case XkbEventType::NewKeyboard:
        return Apply(&client->newKeyboardNotifyMask, item);
    case XkbEventType::State:
        return Apply(&interest->stateMask, item);
    case XkbEventType::Controls:
        return Apply(&interest->controlsMask, item);
    case XkbEventType::IndicatorState:
        return Apply(&interest->indicatorStateMask, item);
    case XkbEventType::IndicatorMap:
        return Apply(&interest->indicatorMapMask, item);
    case XkbEventType::Names:
        return Apply(&interest->namesMask, item);
    case XkbEventType::CompatMap:
        return Apply(&interest->compatMapMask, item);
    case XkbEventType::Bell:
        return Apply(&interest->bellMask, item);
    case XkbEventType::ActionMessage:
        return Apply(&interest->actionMessageMask, item);
    case XkbEventType::AccessX:
        return Apply(&interest->accessXMask, item);
    case XkbEventType::ExtensionDevice:
        return Apply(&interest->extensionDeviceMask, item);
    default:
        return;
    }
}

// The client's record on the device, made (with its resource) when it has
// none.  A record that cannot be made leaves no resource behind.
XkbInterest* InterestFor(InputDevice* device, Client* client) {
    if (XkbInterest* had = XkbFindClientResource(device, client)) return had;
    const XID id = FakeClientID(client->index);
    XkbInterest* interest = XkbAddClientResource(device, client, id);
    if (!interest) return nullptr;
    // A resource that cannot be added frees the record through XkbClientGone.
    if (!AddResource(id, RT_XKBCLIENT, device)) return nullptr;
    return interest;
}

// The message as a log line shows it: bytes outside printable ASCII (and
// the backslash) as octal escapes.
XPtr<char> Printable(const CARD8* message, std::size_t length) {
    XPtr<char> out(XallocArray<char>(length * 4 + 1));
    if (!out) return out;
    char* p = out.get();
    for (std::size_t i = 0; i < length && message[i]; i++) {
        const CARD8 c = message[i];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            *p++ = static_cast<char>(c);
        } else {
            std::snprintf(p, 5, "\\%03o", c);
            p += 4;
        }
    }
    *p = '\0';
    return out;
}

void XkbResetProc(Extension*) {}

constexpr XkbRequestEntry nativeRequests[] = {
    {0, ProcXkbUseExtension},
    {1, ProcXkbSelectEvents},
    {3, ProcXkbBell},
    {4, ProcXkbGetState},
    {5, ProcXkbLatchLockState},
    {6, ProcXkbGetControls},
    {7, ProcXkbSetControls},
    {8, ProcXkbGetMap},
    {9, ProcXkbSetMap},
    {10, ProcXkbGetCompatMap},
    {11, ProcXkbSetCompatMap},
    {12, ProcXkbGetIndicatorState},
    {13, ProcXkbGetIndicatorMap},
    {14, ProcXkbSetIndicatorMap},
    {15, ProcXkbGetNamedIndicator},
    {16, ProcXkbSetNamedIndicator},
    {17, ProcXkbGetNames},
    {18, ProcXkbSetNames},
    {19, ProcXkbGetGeometry},
    {20, ProcXkbSetGeometry},
    {21, ProcXkbPerClientFlags},
    {22, ProcXkbListComponents},
    {23, ProcXkbGetKbdByName},
    {24, ProcXkbGetDeviceInfo},
    {25, ProcXkbSetDeviceInfo},
    {101, ProcXkbSetDebuggingFlags},
};

} // namespace

XkbRequestTable XkbNativeRequests() {
    return {nativeRequests, static_cast<int>(std::size(nativeRequests))};
}

RequestProc XkbNativeHandler(CARD8 minor) {
    for (const XkbRequestEntry& entry : nativeRequests)
        if (entry.minor == minor) return entry.proc;
    return nullptr;
}

int ProcXkbDispatch(Client* client) {
    client->errorValue = 0;
    RequestProc proc = XkbNativeHandler(client->requestBuffer[1]);
    return proc ? proc(client) : BadRequest;
}

int ProcXkbUseExtension(Client* client) {
    if (client->reqLen != 2) return BadLength;
    RequestView req(client);
    const CARD16 wantMajor = req.Card16(4), wantMinor = req.Card16(6);
    const bool supported = wantMajor == 1 || (wantMajor == 0 && wantMinor == 65);
    if (supported && !XkbUsedExtension(client)) {
        client->xkbClientFlags = XkbClientUsedExtension;
        client->vMajor = wantMajor;
        client->vMinor = wantMinor;
    } else if (xkbDebugFlags & 1) {
        ErrorF("Rejecting client %d (0x%x) (wants %d.%02d, have %d.%02d)\n", client->index,
               static_cast<unsigned>(client->idBase), wantMajor, wantMinor, XkbServerMajor,
               XkbServerMinor);
    }
    ExtReply reply(client);
    reply.Put8(1, supported ? 1 : 0);
    reply.Put16(8, XkbServerMajor);
    reply.Put16(10, XkbServerMinor);
    reply.Send(client, {8, 10}, {});
    return client->exceptionStatus;
}

int ProcXkbSelectEvents(Client* client) {
    if (client->reqLen < 4) return BadLength;
    if (!XkbUsedExtension(client)) return BadAccess;
    RequestView req(client);
    const CARD16 spec = req.Card16(4), affectWhich = req.Card16(6), clear = req.Card16(8),
                 selectAll = req.Card16(10), affectMap = req.Card16(12), map = req.Card16(14);
    int why = 0;
    InputDevice* device = _XkbLookupAnyDevice(spec, &why);
    if (!device) return XkbBadKeyboard(client, why, spec);
    SelectEventsPlan plan;
    if (int result = plan.Read(client, req, affectWhich, clear, selectAll); result != Success)
        return result;
    XkbInterest* interest = InterestFor(device, client);
    if (!interest) return BadAlloc;
    if (affectWhich & (1u << XkbEventType::Map))
        client->mapNotifyMask =
            static_cast<CARD16>((client->mapNotifyMask & ~affectMap) | (affectMap & map));
    for (int i = 0; i < plan.count; i++)
        ApplySelection(client, interest, plan.items[i]);
    return Success;
}

int ProcXkbPerClientFlags(Client* client) {
    if (client->reqLen != 7) return BadLength;
    if (!XkbUsedExtension(client)) return BadAccess;
    RequestView req(client);
    const CARD16 spec = req.Card16(4);
    const CARD32 change = req.Card32(8), value = req.Card32(12), ctrlsToChange = req.Card32(16),
                 autoCtrls = req.Card32(20), autoValues = req.Card32(24);
    int why = 0;
    InputDevice* device = _XkbLookupKeyboard(spec, &why);
    if (!device) return XkbBadKeyboard(client, why, spec);
    if (change & ~static_cast<CARD32>(XkbPCF_AllFlags))
        return XkbRequestFailure(client, BadValue, 0x01000000u | (change & 0xffffe0));
    if (value & ~change)
        return XkbRequestFailure(client, BadMatch, 0x02000000u | ((value & ~change) & 0xffffff));
    const bool autoReset = change & XkbPCF_AutoResetControls;
    const bool autoResetOn = autoReset && (value & XkbPCF_AutoResetControls);
    if (autoResetOn) {
        if (ctrlsToChange & ~0x1fffu)
            return XkbRequestFailure(client, BadValue, 0x03000000u | (ctrlsToChange & 0xffe000));
        if (autoCtrls & ~ctrlsToChange)
            return XkbRequestFailure(client, BadMatch,
                                     0x04000000u | ((autoCtrls & ~ctrlsToChange) & 0xffffff));
        if (autoValues & ~autoCtrls)
            return XkbRequestFailure(client, BadMatch,
                                     0x05000000u | ((autoValues & ~autoCtrls) & 0xffffff));
    }
    XkbInterest* interest = XkbFindClientResource(device, client);
    if (autoResetOn && !interest) {
        interest = InterestFor(device, client);
        if (!interest) return BadAlloc;
    }
    if (change)
        client->xkbClientFlags =
            static_cast<CARD16>((client->xkbClientFlags & ~change) | (value & change));
    if (autoReset && interest) {
        if (autoResetOn) {
            interest->autoResetControls =
                (interest->autoResetControls & ~ctrlsToChange) | (autoCtrls & ctrlsToChange);
            interest->autoResetValues =
                (interest->autoResetValues & ~ctrlsToChange) | (autoValues & ctrlsToChange);
        } else {
            interest->autoResetControls = 0;
            interest->autoResetValues = 0;
        }
    }
    ExtReply reply(client);
    reply.Put8(1, device->id);
    reply.Put32(8, XkbPCF_AllFlags);
    reply.Put32(12, client->xkbClientFlags & XkbPCF_AllFlags);
    reply.Put32(16, interest ? interest->autoResetControls : 0);
    reply.Put32(20, interest ? interest->autoResetValues : 0);
    reply.Send(client, {8, 12, 16, 20});
    return client->exceptionStatus;
}

int ProcXkbSetDebuggingFlags(Client* client) {
    if (client->reqLen < 6) return BadLength;
    RequestView req(client);
    const CARD16 msgLength = req.Card16(4);
    const CARD32 affectFlags = req.Card32(8), flags = req.Card32(12), affectCtrls = req.Card32(16),
                 ctrls = req.Card32(20);
    const CARD32 newFlags = (xkbDebugFlags & ~affectFlags) | (flags & affectFlags);
    const CARD32 newCtrls = (xkbDebugCtrls & ~affectCtrls) | (ctrls & affectCtrls);
    if (xkbDebugFlags || newFlags || msgLength) {
        ErrorF("XkbDebug: Setting debug flags to 0x%x\n", static_cast<unsigned>(newFlags));
        if (newCtrls != xkbDebugCtrls)
            ErrorF("XkbDebug: Setting debug controls to 0x%x\n", static_cast<unsigned>(newCtrls));
    }
    if (msgLength) {
        const std::size_t present = req.Size() - 24;
        const std::size_t rounded = (static_cast<std::size_t>(msgLength) + 3) & ~std::size_t{3};
        if (present < rounded) {
            ErrorF("XkbDebug: msgLength= %d, length= %d (should be %d)\n", msgLength,
                   static_cast<int>(present), static_cast<int>(rounded));
            return BadLength;
        }
        const CARD8* message = req.Array<CARD8>(24, msgLength);
        if (!message || message[msgLength - 1] != 0) {
            ErrorF("XkbDebug: message not null-terminated\n");
            return BadValue;
        }
        XPtr<char> text = Printable(message, msgLength);
        if (text) ErrorF("XkbDebug: %s\n", text.get());
    }
    xkbDebugFlags = newFlags;
    xkbDebugCtrls = newCtrls;
    XkbDisableLockActions = static_cast<int>(newCtrls & 1);
    ExtReply reply(client);
    reply.Put32(8, newFlags);
    reply.Put32(12, newCtrls);
    reply.Put32(16, 0xffffffff);
    reply.Put32(20, 0xffffffff);
    reply.Send(client, {8, 12, 16, 20});
    return client->exceptionStatus;
}

int XkbClientGone(pointer device, XID id) {
    if (!XkbRemoveResourceClient(static_cast<InputDevice*>(device), id))
        ErrorF("Internal Error! bad RemoveResourceClient in XkbClientGone\n");
    return 1;
}

void XkbExtensionInit() {
    Extension* extension = AddExtension("XKEYBOARD", 1, 1, ProcXkbDispatch, SProcXkbDispatch,
                                        XkbResetProc, StandardMinorOpcode);
    if (!extension) return;
    XkbReqCode = extension->base;
    XkbEventBase = extension->eventBase;
    XkbErrorBase = extension->errorBase;
    XkbKeyboardErrorCode = XkbErrorBase;
    RT_XKBCLIENT = CreateNewResourceType(XkbClientGone);
}
