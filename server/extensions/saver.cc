// MIT-SCREEN-SAVER registration and requests: per screen, the clients that
// asked for ScreenSaverNotify and the attributes of a client-described saver
// window, which the core's saver hands the screen to while they are set.
#include "extensions/saver.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "extensions/extinit.h"
#include "extensions/saverpriv.h"
#include "os/io.h"
#include "os/osdep.h"

// Answers the extension's requests, tells clients when the saver starts, stops or cycles, and
// keeps one private record per screen. MakeScreenPrivate creates that record on demand and
// installs ScreenSaverHandle as the screen's hook; CheckScreenPrivate removes both once no
// selection, attributes, window or installed colormap is left. A caller that has run
// CheckScreenPrivate must fetch the record again before using it. Requests come in through the
// dispatchers and the request table, while saver changes come in through the hook, which acts on
// the window first and sends events afterwards.
CARD8 ScreenSaverReqCode;
int ScreenSaverEventBase;

namespace {
// Declared ahead of its definition because MakeScreenPrivate installs it as the hook.
Bool ScreenSaverHandle(Screen* pScreen, int request, Bool forced);
} // namespace

namespace saverext {

RESTYPE AttrType;
RESTYPE EventType;
// Negative until ScreenSaverExtensionInit allocates the slot. GetScreenPrivate indexes with it
// unchecked, so nothing may look up a record before then.
int ScreenPrivateIndex = -1;

ScreenSaverScreenPrivate* GetScreenPrivate(Screen* pScreen) {
    return static_cast<ScreenSaverScreenPrivate*>(pScreen->devPrivates[ScreenPrivateIndex].ptr);
}

ScreenSaverScreenPrivate* MakeScreenPrivate(Screen* pScreen) {
    // Calling this again is harmless: an existing record is returned as it is. Null means the
    // allocation failed, and then the hook has not been touched.
    if (ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen)) return priv;
    auto* priv = XcallocArray<ScreenSaverScreenPrivate>(1);
    if (!priv) return nullptr;
    // The zeroed allocation already means no selections, no attributes and no window; only the
    // colormap is set by name.
    priv->installedMap = None;
    pScreen->devPrivates[ScreenPrivateIndex].ptr = priv;
    savedScreenInfo[pScreen->myNum].ExternalScreenSaver = ScreenSaverHandle;
    return priv;
}

void CheckScreenPrivate(Screen* pScreen) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    // Any one of these keeps the record and the hook alive. Callers must clear the field they are
    // giving up before they call, or the record stays.
    if (!priv || priv->events || priv->attr || priv->hasWindow || priv->installedMap != None)
        return;
    Xfree(priv);
    pScreen->devPrivates[ScreenPrivateIndex].ptr = nullptr;
    savedScreenInfo[pScreen->myNum].ExternalScreenSaver = nullptr;
}

Screen* RequestScreen(Client* client) {
    // The requests that name a screen do so through a drawable at byte 4. On failure the bad id is
    // left in errorValue, ready for the caller to return BadDrawable.
    XID id = RequestView(client).Card32(4);
    Drawable* pDraw = LookupDrawable(id, client);
    if (pDraw) return pDraw->pScreen;
    client->errorValue = id;
    return nullptr;
}

} // namespace saverext

using namespace saverext;

namespace {

constexpr CARD16 SaverMajorVersion = 1;
constexpr CARD16 SaverMinorVersion = 0;
constexpr CARD8 DontPreferBlanking = 0;

CARD32 CurrentMask(Screen* pScreen, const Client* client) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    // A client without a selection reads as mask 0, which is also what QueryInfo reports for it.
    for (ScreenSaverEvent* e = priv ? priv->events : nullptr; e; e = e->next)
        if (e->client == client) return e->mask;
    return 0;
}

// Unlinks the selection from its screen's list; the caller frees it.
void UnlinkEvent(ScreenSaverEvent* pEv) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pEv->screen);
    // Walks the links rather than the entries, so removing the head needs no special case. With no
    // record there is no link and nothing happens.
    for (ScreenSaverEvent** link = priv ? &priv->events : nullptr; link && *link;
         link = &(*link)->next) {
        if (*link == pEv) {
            *link = pEv->next;
            return;
        }
    }
}

bool setEventMask(Screen* pScreen, Client* client, CARD32 mask) {
    // This also covers mask 0 from a client that has no selection. Stored masks are never 0, so
    // past this point a mask of 0 implies that pEv was found.
    if (CurrentMask(pScreen, client) == mask) return true;
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    ScreenSaverEvent* pEv = nullptr;
    for (ScreenSaverEvent* e = priv ? priv->events : nullptr; e; e = e->next)
        if (e->client == client) pEv = e;
    if (mask == 0) {
        // Passing EventType skips ScreenSaverFreeEvents, since the next lines do its work; running
        // both would free the selection twice.
        FreeResource(pEv->resource, EventType);
        UnlinkEvent(pEv);
        Xfree(pEv);
        CheckScreenPrivate(pScreen);
        return true;
    }
    if (pEv) {
        pEv->mask = mask;
        return true;
    }
    priv = MakeScreenPrivate(pScreen);
    if (!priv) return false;
    pEv = XallocArray<ScreenSaverEvent>(1);
    if (!pEv) {
        // The record may have been made just above for this selection alone, so it is given back.
        CheckScreenPrivate(pScreen);
        return false;
    }
    *pEv = {nullptr, client, pScreen, FakeClientID(client->index), mask};
    // New selections go to the tail, so events are written in the order in which clients first
    // selected.
    ScreenSaverEvent** tail = &priv->events;
    while (*tail)
        tail = &(*tail)->next;
    *tail = pEv;
    // A failed registration has unlinked and freed it through its delete
    // function.
    return AddResource(pEv->resource, EventType, pEv);
}

// Delete function of EventType: the selection goes with its client.
int ScreenSaverFreeEvents(pointer value, XID) {
    auto* pEv = static_cast<ScreenSaverEvent*>(value);
    // Read before the selection is freed, because CheckScreenPrivate still needs the screen.
    Screen* pScreen = pEv->screen;
    UnlinkEvent(pEv);
    Xfree(pEv);
    CheckScreenPrivate(pScreen);
    return Success;
}

CARD8 SaverKind(Screen* pScreen) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    // Attributes alone make the kind external, whether or not their window is up at the moment.
    if (priv && priv->attr) return ScreenSaverKindExternal;
    return ScreenSaverBlanking != DontPreferBlanking ? ScreenSaverKindBlanked
                                                     : ScreenSaverKindInternal;
}

void SendScreenSaverNotify(Screen* pScreen, CARD8 state, Bool forced) {
    // Fetched afresh, because DestroySaverWindow may just have freed the record. That happens only
    // when no selections were left, so no event is lost.
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    if (!priv) return;
    UpdateCurrentTimeIf();
    // On and off share one selection bit and cycling has its own: a client with mask 0x1 sees
    // starts and stops but no cycles.
    const CARD32 mask =
        state == ScreenSaverStateCycle ? ScreenSaverCycleMask : ScreenSaverNotifyMask;
    // Zeroed so that the bytes not filled in below go out as 0.
    xEvent event{};
    auto* bytes = reinterpret_cast<CARD8*>(&event);
    bytes[0] = static_cast<CARD8>(ScreenSaverEventBase);
    bytes[1] = state;
    StoreAt<CARD32>(bytes + 4, currentTime.milliseconds);
    StoreAt<CARD32>(bytes + 8, WindowTable[pScreen->myNum]->drawable.id);
    StoreAt<CARD32>(bytes + 12, savedScreenInfo[pScreen->myNum].wid);
    bytes[16] = SaverKind(pScreen);
    bytes[17] = forced ? 1 : 0;
    for (ScreenSaverEvent* e = priv->events; e; e = e->next) {
        if (e->client->clientGone || !(e->mask & mask)) continue;
        // The one field that differs between receivers; the rest of the event is built once and
        // reused.
        event.u.u.sequenceNumber = static_cast<CARD16>(e->client->sequence);
        WriteEventsToClient(e->client, 1, &event);
    }
}

// The screen's hook in the core's saver: true when the screen is handled
// here and the core's own saver leaves it alone.
Bool ScreenSaverHandle(Screen* pScreen, int request, Bool forced) {
    Bool handled;
    CARD8 state;
    switch (request) {
    case ScreenSaverOn:
        state = ScreenSaverStateOn;
        // False when there are no attributes or the window can't be made; the core then runs its
        // own saver on this screen.
        handled = CreateSaverWindow(pScreen);
        break;
    case ScreenSaverOff:
        state = ScreenSaverStateOff;
        handled = DestroySaverWindow(pScreen);
        break;
    // Cycling changes nothing here. It only claims the screen if a client-described window is up,
    // so that the core leaves that window alone.
    case ScreenSaverCycle: {
        state = ScreenSaverStateCycle;
        ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
        handled = priv && priv->hasWindow;
        break;
    }
    default:
        return FALSE;
    }
    // Sent whatever the value of handled, so clients also hear about the core's own saver. It
    // follows the window work.
    SendScreenSaverNotify(pScreen, state, forced);
    return handled;
}

// Replies.

struct SaverQueryInfoReply {
    CARD8 type;
    CARD8 state;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 window;
    CARD32 tilOrSince;
    CARD32 idle;
    CARD32 eventMask;
    CARD8 kind;
    CARD8 pad[7];
};
static_assert(sizeof(SaverQueryInfoReply) == 32);
// Lists the four-byte fields after the common header. The state and kind are single bytes and need
// no entry.
constexpr ReplyLayout saverQueryInfoLayout = ReplyLayout().Card32(
    offsetof(SaverQueryInfoReply, window), offsetof(SaverQueryInfoReply, tilOrSince),
    offsetof(SaverQueryInfoReply, idle), offsetof(SaverQueryInfoReply, eventMask));
static_assert(ReplyFits(saverQueryInfoLayout, sizeof(SaverQueryInfoReply)));

// Requests.  The dispatchers have checked each fixed length.

int ProcScreenSaverQueryVersion(Client* client) {
    WriteVersionReply(client, SaverMajorVersion, SaverMinorVersion);
    return Success;
}

// Milliseconds since the last input; never negative, whatever the clock's
// wrap or an event stamped a little ahead of it.
CARD32 IdleTime() {
    // The unsigned subtraction survives a clock wrap: a last input at 4294967246 and a clock now
    // at 50 give 100. An event stamped 5 ms ahead gives -5, which becomes 0.
    INT32 idle = static_cast<INT32>(OsTimeInMillis() - lastDeviceEventTime.milliseconds);
    return idle > 0 ? static_cast<CARD32>(idle) : 0;
}

int ProcScreenSaverQueryInfo(Client* client) {
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    UpdateCurrentTimeIf();
    const CARD32 idle = IdleTime();
    auto reply = StartReply<SaverQueryInfoReply>(client);
    reply.window = savedScreenInfo[pScreen->myNum].wid;
    // With a time-out of 600000 ms, an idle time of 650000 gives 50000 ms since the start while
    // saved. When not saved, an idle time of 200000 leaves 400000 ms to go.
    if (screenIsSaved != SCREEN_SAVER_OFF) {
        reply.state = ScreenSaverStateOn;
        // A saver forced on before its time-out has been on for no time.
        reply.tilOrSince = ScreenSaverTime && idle > ScreenSaverTime ? idle - ScreenSaverTime : 0;
    } else if (ScreenSaverTime) {
        reply.state = ScreenSaverStateOff;
        reply.tilOrSince = idle < ScreenSaverTime ? ScreenSaverTime - idle : 0;
    } else {
        reply.state = ScreenSaverStateDisabled;
        reply.tilOrSince = 0;
    }
    reply.idle = idle;
    reply.eventMask = CurrentMask(pScreen, client);
    reply.kind = SaverKind(pScreen);
    SendReply(client, saverQueryInfoLayout, &reply);
    return Success;
}

int ProcScreenSaverSelectInput(Client* client) {
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    // A false result comes only from a failed allocation or registration, hence BadAlloc. A mask
    // of 0 ends the selection.
    return setEventMask(pScreen, client, RequestView(client).Card32(8)) ? Success : BadAlloc;
}

// SetAttributes has one value per bit of its mask, checked by the handler.
constexpr std::array saverRequests = {
    Request(0, ProcScreenSaverQueryVersion).Exact(2),
    Request(1, ProcScreenSaverQueryInfo).Exact(2).Card32(4),
    Request(2, ProcScreenSaverSelectInput).Exact(3).Card32(4, 8),
    Request(3, ProcScreenSaverSetAttributes)
        .AtLeast(7)
        .Card32(4, 20, 24)
        .Card16(8, 10, 12, 14, 16)
        .List(ListKind::Values),
    Request(4, ProcScreenSaverUnsetAttributes).Exact(2).Card32(4),
};
// Checked at compile time, so a bad offset or a repeated minor opcode in the table stops the
// build.
static_assert(AllConsistent(saverRequests) && OpcodesDistinct(saverRequests));

int ProcScreenSaverDispatch(Client* client) {
    return DispatchMinor(client, saverRequests);
}

// Uses the same table as the unswapped path, so a field missing from it would reach its handler in
// the client's byte order.
int SProcScreenSaverDispatch(Client* client) {
    return SwappedDispatchMinor(client, saverRequests);
}

void SScreenSaverNotifyEvent(xEvent* from, xEvent* to) {
    // Copied whole first, then swapped in place: the sequence number at 2, and the time, root and
    // saver window at 4, 8 and 12. State, kind and forced are single bytes.
    std::memcpy(to, from, sizeof *to);
    SwapFields16(to, 2);
    SwapFields32(to, 4, 8, 12);
}

void ScreenSaverResetProc(Extension*) {}

} // namespace

void ScreenSaverExtensionInit() {
    AttrType = CreateNewResourceType(ScreenSaverFreeAttr);
    EventType = CreateNewResourceType(ScreenSaverFreeEvents);
    ScreenPrivateIndex = AllocateScreenPrivateIndex();
    // Each slot starts out null, since GetScreenPrivate takes a non-null pointer for a live
    // record. A failed index allocation skips the loop.
    for (int i = 0; ScreenPrivateIndex >= 0 && i < screenInfo.numScreens; i++)
        screenInfo.screens[i]->devPrivates[ScreenPrivateIndex].ptr = nullptr;
    // Without both resource types and the slot the extension is not registered at all, so no
    // request can arrive without them.
    if (!AttrType || !EventType || ScreenPrivateIndex < 0) return;
    Extension* extension =
        AddExtension("MIT-SCREEN-SAVER", 1, 0, ProcScreenSaverDispatch, SProcScreenSaverDispatch,
                     ScreenSaverResetProc, StandardMinorOpcode);
    if (!extension) return;
    ScreenSaverReqCode = static_cast<CARD8>(extension->base);
    DescribeExtensionRequests(extension->base, saverRequests);
    ScreenSaverEventBase = extension->eventBase;
    EventSwapVector[static_cast<std::size_t>(ScreenSaverEventBase)] = SScreenSaverNotifyEvent;
}
