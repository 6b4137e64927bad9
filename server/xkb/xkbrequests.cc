// XKEYBOARD's registration, its request descriptions and dispatchers, and
// the requests about
// the client itself: version, event selection, per-client flags and the
// debugging controls.
#include "xkb/xkbrequests.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestview.h"
#include "core/resource/resource.h"
#include "core/swap/swap.h"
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

// Widths of the SelectEvents detail masks by sub-type (0: no item).
constexpr CARD8 detailWidths[XkbEventType::Count] = {16, 0, 16, 32, 32, 32, 16, 8, 8, 8, 16, 16};

// The detail items after the fixed part of a SelectEvents from a client of
// the other order, walked as the handler will read them; its own errors
// come before the handler's.
int SwapSelectEventsDetails(Client* client) {
    CARD8* buf = client->requestBuffer;
    const CARD16 affectWhich = LoadAt<CARD16>(buf + 6);
    const CARD16 clear = LoadAt<CARD16>(buf + 8), selectAll = LoadAt<CARD16>(buf + 10);
    if (!(affectWhich & ~(1u << XkbEventType::Map))) return Success;
    const std::size_t size = RequestView(client).Size();
    std::size_t at = 16;
    for (unsigned bit = 0; bit < 16; bit++) {
        const CARD16 mask = static_cast<CARD16>(1u << bit);
        if (!(affectWhich & mask) || bit == XkbEventType::Map || ((clear | selectAll) & mask))
            continue;
        if (bit >= XkbEventType::Count) {
            client->errorValue = 0x01000000u | mask;
            return BadValue;
        }
        const CARD8 width = detailWidths[bit];
        const std::size_t item = width == 32 ? 8 : 4;
        if (size - at < item) return BadLength;
        if (width == 16) {
            SwapFieldAt<CARD16>(buf, at);
            SwapFieldAt<CARD16>(buf, at + 2);
        } else if (width == 32) {
            SwapFieldAt<CARD32>(buf, at);
            SwapFieldAt<CARD32>(buf, at + 4);
        }
        at += item;
    }
    if (size - at > 2) {
        ErrorF("Extra data (%d bytes) after SelectEvents\n", static_cast<int>(size - at));
        return BadLength;
    }
    return Success;
}

// After the fixed fields: the detail items, then the handler.
int SelectEventsSwapped(Client* client) {
    if (int rc = SwapSelectEventsDetails(client); rc != Success) return rc;
    return ProcXkbSelectEvents(client);
}

constexpr RequestSpec selectEvents =
    Request(1, ProcXkbSelectEvents).AtLeast(4).Card16(4, 6, 8, 10, 12, 14);

int SProcXkbSelectEvents(Client* client) {
    return RunSwappedRequest(selectEvents, client, SelectEventsSwapped);
}

// The ten timings of SetControls (repeat, slow and bounce keys, mouse keys,
// the AccessX time-out) lie in one run of 16-bit values.
int SwapControlTimings(CARD8* request, std::size_t) {
    for (std::size_t at = 36; at < 56; at += 2)
        SwapFieldAt<CARD16>(request, at);
    return Success;
}

// What comes after a fixed part is walked by its handler, which checks it
// (and swaps it, for a client of the other order) as it reads.
constexpr std::array xkbRequests = {
    Request(0, ProcXkbUseExtension).Exact(2).Card16(4, 6),
    selectEvents.SwappedBy(SProcXkbSelectEvents),
    Request(3, ProcXkbBell).Exact(7).Card16(4, 6, 8, 14, 16).Card32(20, 24),
    Request(4, ProcXkbGetState).Exact(2).Card16(4),
    Request(5, ProcXkbLatchLockState).Exact(4).Card16(4, 14),
    Request(6, ProcXkbGetControls).Exact(2).Card16(4),
    Request(7, ProcXkbSetControls)
        .Exact(25)
        .Card16(4, 10, 12, 14, 16, 20, 64, 66)
        .Card32(24, 28, 32, 56, 60)
        .SwapListWith(SwapControlTimings),
    Request(8, ProcXkbGetMap).Exact(7).Card16(4, 6, 8, 18),
    Request(9, ProcXkbSetMap).AtLeast(9).Card16(4, 6, 8, 16, 20, 34),
    Request(10, ProcXkbGetCompatMap).Exact(3).Card16(4, 8, 10),
    Request(11, ProcXkbSetCompatMap).AtLeast(4).Card16(4, 10, 12),
    Request(12, ProcXkbGetIndicatorState).Exact(2).Card16(4),
    Request(13, ProcXkbGetIndicatorMap).Exact(3).Card16(4).Card32(8),
    Request(14, ProcXkbSetIndicatorMap).AtLeast(3).Card16(4).Card32(8),
    Request(15, ProcXkbGetNamedIndicator).Exact(4).Card16(4, 6, 8).Card32(12),
    Request(16, ProcXkbSetNamedIndicator).Exact(8).Card16(4, 6, 8, 26).Card32(12, 28),
    Request(17, ProcXkbGetNames).Exact(3).Card16(4).Card32(8),
    Request(18, ProcXkbSetNames).AtLeast(7).Card16(4, 6, 26).Card32(8, 16),
    Request(19, ProcXkbGetGeometry).Exact(3).Card16(4).Card32(8),
    Request(20, ProcXkbSetGeometry).AtLeast(7).Card16(4, 12, 14, 16, 18, 20, 22).Card32(8),
    Request(21, ProcXkbPerClientFlags).Exact(7).Card16(4).Card32(8, 12, 16, 20, 24),
    Request(22, ProcXkbListComponents).AtLeast(2).Card16(4, 6),
    Request(23, ProcXkbGetKbdByName).AtLeast(3).Card16(4, 6, 8),
    Request(24, ProcXkbGetDeviceInfo).Exact(4).Card16(4, 6, 12, 14),
    Request(25, ProcXkbSetDeviceInfo).AtLeast(3).Card16(4, 8, 10),
    Request(101, ProcXkbSetDebuggingFlags).AtLeast(6).Card16(4).Card32(8, 12, 16, 20),
};
static_assert(AllConsistent(xkbRequests) && OpcodesDistinct(xkbRequests));

} // namespace

std::span<const RequestSpec> XkbRequestSpecs() {
    return xkbRequests;
}

int ProcXkbDispatch(Client* client) {
    return DispatchMinor(client, xkbRequests);
}

int SProcXkbDispatch(Client* client) {
    return SwappedDispatchMinor(client, xkbRequests);
}

// The server's major and minor version.
constexpr ReplyLayout useExtensionLayout = ReplyLayout().Card16(8, 10);

int ProcXkbUseExtension(Client* client) {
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
    reply.Send(client, useExtensionLayout);
    return client->exceptionStatus;
}

int ProcXkbSelectEvents(Client* client) {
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

// The flags supported and set, the auto-reset controls and their values.
constexpr ReplyLayout perClientFlagsLayout = ReplyLayout().Card32(8, 12, 16, 20);

int ProcXkbPerClientFlags(Client* client) {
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
    reply.Send(client, perClientFlagsLayout);
    return client->exceptionStatus;
}

// The flags and controls now set, and those supported.
constexpr ReplyLayout debuggingFlagsLayout = ReplyLayout().Card32(8, 12, 16, 20);

int ProcXkbSetDebuggingFlags(Client* client) {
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
    reply.Send(client, debuggingFlagsLayout);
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
    DescribeExtensionRequests(extension->base, xkbRequests);
    XkbKeyboardErrorCode = XkbErrorBase;
    RT_XKBCLIENT = CreateNewResourceType(XkbClientGone);
}
