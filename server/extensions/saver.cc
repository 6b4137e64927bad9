// MIT-SCREEN-SAVER registration and requests: per screen, the clients that
// asked for ScreenSaverNotify and the attributes of a client-described saver
// window, which the core's saver hands the screen to while they are set.
#include "extensions/saver.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/input/cursor.h"
#include "core/input/xevent.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "extensions/extinit.h"
#include "os/io.h"
#include "os/osdep.h"

CARD8 ScreenSaverReqCode;
int ScreenSaverEventBase;

namespace {

constexpr CARD16 SaverMajorVersion = 1;
constexpr CARD16 SaverMinorVersion = 0;
constexpr CARD8 DontPreferBlanking = 0;

// One client's selection on one screen.
struct ScreenSaverEvent {
    ScreenSaverEvent* next;
    Client* client;
    Screen* screen;
    XID resource; // its EventType resource
    CARD32 mask;
};

// The saver window one client described for one screen.
struct ScreenSaverAttr {
    Screen* screen;
    Client* client;
    XID resource; // its AttrType resource
    INT16 x, y;
    CARD16 width, height, borderWidth;
    CARD8 windowClass;
    CARD8 depth;
    VisualID visual;
    Cursor* pCursor; // references held by the record
    Pixmap* pBackgroundPixmap;
    Pixmap* pBorderPixmap;
    XID colormap;
    Mask mask;      // the attribute bits still in values
    CARD32* values; // one word per bit of mask, in bit order
};

struct ScreenSaverScreenPrivate {
    ScreenSaverEvent* events; // in selection order
    ScreenSaverAttr* attr;
    Bool hasWindow; // the client-described window is up
    XID installedMap;
};

RESTYPE AttrType;
RESTYPE EventType;
int ScreenPrivateIndex = -1;

ScreenSaverScreenPrivate* GetScreenPrivate(Screen* pScreen) {
    return static_cast<ScreenSaverScreenPrivate*>(pScreen->devPrivates[ScreenPrivateIndex].ptr);
}

Bool ScreenSaverHandle(Screen* pScreen, int request, Bool forced);

ScreenSaverScreenPrivate* MakeScreenPrivate(Screen* pScreen) {
    if (ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen)) return priv;
    auto* priv = XcallocArray<ScreenSaverScreenPrivate>(1);
    if (!priv) return nullptr;
    priv->installedMap = None;
    pScreen->devPrivates[ScreenPrivateIndex].ptr = priv;
    savedScreenInfo[pScreen->myNum].ExternalScreenSaver = ScreenSaverHandle;
    return priv;
}

// The private goes, and the hook with it, once nothing is left in it.
void CheckScreenPrivate(Screen* pScreen) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    if (!priv || priv->events || priv->attr || priv->hasWindow || priv->installedMap != None)
        return;
    Xfree(priv);
    pScreen->devPrivates[ScreenPrivateIndex].ptr = nullptr;
    savedScreenInfo[pScreen->myNum].ExternalScreenSaver = nullptr;
}

CARD32 CurrentMask(Screen* pScreen, const Client* client) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    for (ScreenSaverEvent* e = priv ? priv->events : nullptr; e; e = e->next)
        if (e->client == client) return e->mask;
    return 0;
}

// Unlinks the selection from its screen's list; the caller frees it.
void UnlinkEvent(ScreenSaverEvent* pEv) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pEv->screen);
    for (ScreenSaverEvent** link = priv ? &priv->events : nullptr; link && *link;
         link = &(*link)->next) {
        if (*link == pEv) {
            *link = pEv->next;
            return;
        }
    }
}

bool setEventMask(Screen* pScreen, Client* client, CARD32 mask) {
    if (CurrentMask(pScreen, client) == mask) return true;
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    ScreenSaverEvent* pEv = nullptr;
    for (ScreenSaverEvent* e = priv ? priv->events : nullptr; e; e = e->next)
        if (e->client == client) pEv = e;
    if (mask == 0) {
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
        CheckScreenPrivate(pScreen);
        return false;
    }
    *pEv = {nullptr, client, pScreen, FakeClientID(client->index), mask};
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
    Screen* pScreen = pEv->screen;
    UnlinkEvent(pEv);
    Xfree(pEv);
    CheckScreenPrivate(pScreen);
    return Success;
}

// Releases what the record holds and frees it.
void FreeScreenAttr(ScreenSaverAttr* attr) {
    if (!attr) return;
    Screen* pScreen = attr->screen;
    if (attr->pBackgroundPixmap) pScreen->DestroyPixmap(attr->pBackgroundPixmap);
    if (attr->pBorderPixmap) pScreen->DestroyPixmap(attr->pBorderPixmap);
    if (attr->pCursor) FreeCursor(attr->pCursor, 0);
    Xfree(attr->values);
    Xfree(attr);
}

struct AttrRelease {
    void operator()(ScreenSaverAttr* attr) const { FreeScreenAttr(attr); }
};
using OwnedAttr = std::unique_ptr<ScreenSaverAttr, AttrRelease>;

void UninstallSaverColormap(ScreenSaverScreenPrivate* priv) {
    if (priv->installedMap == None) return;
    auto* pmap = static_cast<Colormap*>(LookupIDByType(priv->installedMap, RT_COLORMAP));
    if (pmap) pmap->pScreen->UninstallColormap(pmap);
    priv->installedMap = None;
}

// Delete function of AttrType: the owner is going.  A window of its making
// that is up gives way to the core's own saver.
int ScreenSaverFreeAttr(pointer value, XID) {
    auto* attr = static_cast<ScreenSaverAttr*>(value);
    Screen* pScreen = attr->screen;
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    const bool current = priv && priv->attr == attr;
    FreeScreenAttr(attr);
    if (!current) return Success;
    priv->attr = nullptr;
    if (priv->hasWindow) {
        SaveScreens(ScreenSaverForcer, ScreenSaverReset);
        SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    }
    CheckScreenPrivate(pScreen);
    return Success;
}

// Builds the saver window from the screen's attributes; false leaves the
// screen to the core's saver.
Bool CreateSaverWindow(Screen* pScreen) {
    ScreenSaverStuff& saver = savedScreenInfo[pScreen->myNum];
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    ScreenSaverAttr* attr = priv ? priv->attr : nullptr;
    // Only a window that will take its place removes the one that is up, so
    // that a forced start over a running core saver keeps the screen saved.
    if (!attr) return FALSE;
    if (GrabInProgress && GrabInProgress != attr->client->index) return FALSE;
    if (saver.pWindow) {
        saver.pWindow = nullptr;
        FreeResource(saver.wid, RT_NONE);
        UninstallSaverColormap(priv);
        priv->hasWindow = FALSE;
    }
    priv->installedMap = None;

    Window* root = WindowTable[pScreen->myNum];
    int result = Success;
    Window* pWin = CreateWindow(saver.wid, root, attr->x, attr->y, attr->width, attr->height,
                                attr->borderWidth, attr->windowClass, attr->mask, attr->values,
                                attr->depth, serverClient, attr->visual, &result);
    if (!pWin) return FALSE;
    // A failed registration has deleted the window.
    if (!AddResource(pWin->drawable.id, RT_WINDOW, pWin)) return FALSE;

    Mask changed = 0;
    if (attr->pBackgroundPixmap) {
        pWin->backgroundState = BackgroundPixmap;
        pWin->background.pixmap = attr->pBackgroundPixmap;
        attr->pBackgroundPixmap->refcnt++;
        changed |= CWBackPixmap;
    }
    if (attr->pBorderPixmap) {
        if (!pWin->borderIsPixel) pScreen->DestroyPixmap(pWin->border.pixmap);
        pWin->borderIsPixel = FALSE;
        pWin->border.pixmap = attr->pBorderPixmap;
        attr->pBorderPixmap->refcnt++;
        changed |= CWBorderPixmap;
    }
    if (attr->pCursor) {
        if (!MakeWindowOptional(pWin)) {
            FreeResource(pWin->drawable.id, RT_NONE);
            return FALSE;
        }
        Cursor* old = pWin->optional->cursor;
        pWin->optional->cursor = attr->pCursor;
        UseCursor(attr->pCursor);
        pWin->cursorIsNone = FALSE;
        if (old) FreeCursor(old, 0);
        changed |= CWCursor;
    }
    if (changed) pScreen->ChangeWindowAttributes(pWin, changed);

    MapWindow(pWin, serverClient);
    priv->hasWindow = TRUE;
    saver.pWindow = pWin;

    if (pWin->drawable.drawableClass != InputOnly) {
        XID cmap = wColormap(pWin);
        if (cmap != None && !IsMapInstalled(cmap, pWin)) {
            auto* pmap = static_cast<Colormap*>(LookupIDByType(cmap, RT_COLORMAP));
            if (pmap) {
                pScreen->InstallColormap(pmap);
                priv->installedMap = cmap;
            }
        }
    }
    return TRUE;
}

Bool DestroySaverWindow(Screen* pScreen) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    if (!priv || !priv->hasWindow) return FALSE;
    ScreenSaverStuff& saver = savedScreenInfo[pScreen->myNum];
    if (saver.pWindow) {
        saver.pWindow = nullptr;
        FreeResource(saver.wid, RT_NONE);
    }
    priv->hasWindow = FALSE;
    UninstallSaverColormap(priv);
    CheckScreenPrivate(pScreen);
    return TRUE;
}

CARD8 SaverKind(Screen* pScreen) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    if (priv && priv->attr) return ScreenSaverKindExternal;
    return ScreenSaverBlanking != DontPreferBlanking ? ScreenSaverKindBlanked
                                                     : ScreenSaverKindInternal;
}

void SendScreenSaverNotify(Screen* pScreen, CARD8 state, Bool forced) {
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    if (!priv) return;
    UpdateCurrentTimeIf();
    const CARD32 mask =
        state == ScreenSaverStateCycle ? ScreenSaverCycleMask : ScreenSaverNotifyMask;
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
        handled = CreateSaverWindow(pScreen);
        break;
    case ScreenSaverOff:
        state = ScreenSaverStateOff;
        handled = DestroySaverWindow(pScreen);
        break;
    case ScreenSaverCycle: {
        state = ScreenSaverStateCycle;
        ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
        handled = priv && priv->hasWindow;
        break;
    }
    default:
        return FALSE;
    }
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

// Requests.  The dispatchers have checked each fixed length.

int ProcScreenSaverQueryVersion(Client* client) {
    WriteVersionReply(client, SaverMajorVersion, SaverMinorVersion);
    return Success;
}

// Milliseconds since the last input; never negative, whatever the clock's
// wrap or an event stamped a little ahead of it.
CARD32 IdleTime() {
    INT32 idle = static_cast<INT32>(OsTimeInMillis() - lastDeviceEventTime.milliseconds);
    return idle > 0 ? static_cast<CARD32>(idle) : 0;
}

// The screen of the request's drawable (at byte 4); null, with the ID as
// the error value, when there is none.
Screen* RequestScreen(Client* client) {
    XID id = RequestView(client).Card32(4);
    Drawable* pDraw = LookupDrawable(id, client);
    if (pDraw) return pDraw->pScreen;
    client->errorValue = id;
    return nullptr;
}

int ProcScreenSaverQueryInfo(Client* client) {
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    UpdateCurrentTimeIf();
    const CARD32 idle = IdleTime();
    auto reply = StartReply<SaverQueryInfoReply>(client);
    reply.window = savedScreenInfo[pScreen->myNum].wid;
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
    if (client->swapped) {
        SwapFields16(&reply, offsetof(SaverQueryInfoReply, sequenceNumber));
        SwapFields32(&reply, offsetof(SaverQueryInfoReply, length),
                     offsetof(SaverQueryInfoReply, window),
                     offsetof(SaverQueryInfoReply, tilOrSince), offsetof(SaverQueryInfoReply, idle),
                     offsetof(SaverQueryInfoReply, eventMask));
    }
    WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(&reply));
    return Success;
}

int ProcScreenSaverSelectInput(Client* client) {
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    return setEventMask(pScreen, client, RequestView(client).Card32(8)) ? Success : BadAlloc;
}

// Whether the screen offers the visual at the depth (0: at any depth).
bool ScreenOffers(Screen* pScreen, int depth, VisualID visual) {
    for (int i = 0; i < pScreen->numDepths; i++) {
        const Depth& d = pScreen->allowedDepths[i];
        if (depth != 0 && d.depth != depth) continue;
        for (int j = 0; j < d.numVids; j++)
            if (d.vids[j] == visual) return true;
    }
    return false;
}

// A pixmap for the window's background or border: the client's, of the
// window's depth and screen.
int LookupAttrPixmap(Client* client, XID id, const ScreenSaverAttr& attr, Pixmap** out) {
    auto* pPixmap =
        static_cast<Pixmap*>(SecurityLookupIDByType(client, id, RT_PIXMAP, SecurityReadAccess));
    if (!pPixmap) {
        client->errorValue = id;
        return BadPixmap;
    }
    if (pPixmap->drawable.depth != attr.depth || pPixmap->drawable.pScreen != attr.screen)
        return BadMatch;
    pPixmap->refcnt++;
    *out = pPixmap;
    return Success;
}

// Walks the request's values into the record; the record keeps what it
// referenced, for the caller to release on an error.
int TakeAttributes(Client* client, ScreenSaverAttr& attr, Mask requestMask, const CARD32* in,
                   CARD8 rootDepth) {
    CARD32* out = attr.values;
    Mask kept = 0;
    const Mask walked = requestMask | CWOverrideRedirect;
    for (Mask rest = walked; rest; rest &= rest - 1) {
        const Mask bit = rest & -rest;
        if (bit == CWOverrideRedirect && !(requestMask & CWOverrideRedirect)) {
            *out++ = TRUE;
            kept |= bit;
            continue;
        }
        const CARD32 v = *in++;
        switch (bit) {
        case CWBackPixmap:
            if (v == None || v == ParentRelative) {
                if (v == ParentRelative && attr.depth != rootDepth) return BadMatch;
                *out++ = v;
                kept |= bit;
            } else if (int rc = LookupAttrPixmap(client, v, attr, &attr.pBackgroundPixmap);
                       rc != Success) {
                return rc;
            }
            break;
        case CWBorderPixmap:
            if (v == CopyFromParent) {
                if (attr.depth != rootDepth) return BadMatch;
                *out++ = v;
                kept |= bit;
            } else if (int rc = LookupAttrPixmap(client, v, attr, &attr.pBorderPixmap);
                       rc != Success) {
                return rc;
            }
            break;
        case CWBitGravity:
        case CWWinGravity:
        case CWBackingStore:
        case CWOverrideRedirect:
        case CWSaveUnder: {
            const CARD32 limit = bit == CWBackingStore                             ? Always
                                 : bit == CWOverrideRedirect || bit == CWSaveUnder ? 1
                                                                                   : StaticGravity;
            if (v > limit) {
                client->errorValue = v;
                return BadValue;
            }
            *out++ = bit == CWOverrideRedirect ? TRUE : v;
            kept |= bit;
            break;
        }
        case CWBackPixel:
        case CWBorderPixel:
        case CWBackingPlanes:
        case CWBackingPixel:
        case CWEventMask:
        case CWDontPropagate:
            *out++ = v;
            kept |= bit;
            break;
        case CWColormap: {
            auto* pmap = static_cast<Colormap*>(
                SecurityLookupIDByType(client, v, RT_COLORMAP, SecurityReadAccess));
            if (!pmap) {
                client->errorValue = v;
                return BadColor;
            }
            if (pmap->pVisual->vid != attr.visual || pmap->pScreen != attr.screen) return BadMatch;
            attr.colormap = v;
            // Kept in the list as well, so that a window of a visual other
            // than the root's can be made at all.
            *out++ = v;
            kept |= bit;
            break;
        }
        case CWCursor:
            if (v == None) {
                *out++ = v;
                kept |= bit;
                break;
            }
            attr.pCursor = static_cast<Cursor*>(
                SecurityLookupIDByType(client, v, RT_CURSOR, SecurityReadAccess));
            if (!attr.pCursor) {
                client->errorValue = v;
                return BadCursor;
            }
            UseCursor(attr.pCursor);
            break;
        default:
            client->errorValue = requestMask;
            return BadValue;
        }
    }
    attr.mask = kept;
    return Success;
}

int ProcScreenSaverSetAttributes(Client* client) {
    RequestView req(client);
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    Window* pParent = WindowTable[pScreen->myNum];

    const Mask requestMask = req.Card32(24);
    const auto bits = static_cast<std::size_t>(std::popcount(requestMask));
    if (client->reqLen - 7 != bits) return BadLength;
    const CARD32* in = req.Array<CARD32>(28, bits);
    if (!in) return BadLength;

    const CARD16 width = req.Card16(12), height = req.Card16(14), borderWidth = req.Card16(16);
    if (!width || !height) {
        client->errorValue = 0;
        return BadValue;
    }
    unsigned windowClass = req.Card8(18);
    if (windowClass > InputOnly) {
        client->errorValue = windowClass;
        return BadValue;
    }
    if (windowClass == CopyFromParent) windowClass = pParent->drawable.drawableClass;
    if (windowClass != InputOutput && windowClass != InputOnly) {
        client->errorValue = windowClass;
        return BadValue;
    }
    int depth = req.Card8(19);
    if (windowClass == InputOutput && pParent->drawable.drawableClass == InputOnly) return BadMatch;
    if (windowClass == InputOnly && (borderWidth || depth)) return BadMatch;
    if (windowClass == InputOutput && depth == 0) depth = pParent->drawable.depth;

    VisualID visual = req.Card32(20);
    if (visual == CopyFromParent) visual = wVisual(pParent);
    if ((visual != wVisual(pParent) || depth != pParent->drawable.depth) &&
        !ScreenOffers(pScreen, depth, visual))
        return BadMatch;
    if (windowClass == InputOutput) {
        if (!(requestMask & (CWBorderPixmap | CWBorderPixel)) && depth != pParent->drawable.depth)
            return BadMatch;
        if (!(requestMask & CWColormap) &&
            (visual != wVisual(pParent) || wColormap(pParent) == None))
            return BadMatch;
    }

    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    if (priv && priv->attr && priv->attr->client != client) return BadAccess;
    priv = MakeScreenPrivate(pScreen);
    if (!priv) return BadAlloc;
    OwnedAttr attr(XcallocArray<ScreenSaverAttr>(1));
    if (attr) attr->values = XallocArray<CARD32>(bits + 1);
    if (!attr || !attr->values) {
        attr.reset();
        CheckScreenPrivate(pScreen);
        return BadAlloc;
    }
    attr->screen = pScreen;
    attr->client = client;
    attr->x = req.Int16(8);
    attr->y = req.Int16(10);
    attr->width = width;
    attr->height = height;
    attr->borderWidth = borderWidth;
    attr->windowClass = req.Card8(18);
    attr->depth = static_cast<CARD8>(depth);
    attr->visual = visual;
    attr->colormap = None;
    if (int rc = TakeAttributes(client, *attr, requestMask, in, pParent->drawable.depth);
        rc != Success) {
        attr.reset();
        CheckScreenPrivate(pScreen);
        return rc;
    }

    if (ScreenSaverAttr* old = priv->attr) {
        FreeResource(old->resource, AttrType);
        FreeScreenAttr(old);
    }
    priv->attr = attr.release();
    priv->attr->resource = FakeClientID(client->index);
    // A failed registration has freed the record through its delete function.
    if (!AddResource(priv->attr->resource, AttrType, priv->attr)) return BadAlloc;
    return Success;
}

int ProcScreenSaverUnsetAttributes(Client* client) {
    Screen* pScreen = RequestScreen(client);
    if (!pScreen) return BadDrawable;
    ScreenSaverScreenPrivate* priv = GetScreenPrivate(pScreen);
    if (priv && priv->attr && priv->attr->client == client) {
        ScreenSaverAttr* attr = priv->attr;
        FreeResource(attr->resource, AttrType);
        FreeScreenAttr(attr);
        priv->attr = nullptr;
        CheckScreenPrivate(pScreen);
    }
    return Success;
}

// Minor opcodes 0-4: the handler, the exact length in units (0: at least
// seven), and the 32-bit fields a client of the other byte order has
// swapped (offset 0 ends the list); SetAttributes also has its 16-bit
// fields and every value word swapped.
struct SaverRequest {
    RequestProc proc;
    CARD32 units;
    CARD8 fields32[3];
};
constexpr SaverRequest saverRequests[] = {
    {ProcScreenSaverQueryVersion, 2, {}},     {ProcScreenSaverQueryInfo, 2, {4}},
    {ProcScreenSaverSelectInput, 3, {4, 8}},  {ProcScreenSaverSetAttributes, 0, {4, 20, 24}},
    {ProcScreenSaverUnsetAttributes, 2, {4}},
};
constexpr CARD8 X_ScreenSaverSetAttributes = 3;
constexpr CARD32 SetAttributesUnits = 7;

const SaverRequest* FindRequest(Client* client) {
    // Errors that carry no value of their own report 0.
    client->errorValue = 0;
    CARD8 minor = client->requestBuffer[1];
    return minor < std::size(saverRequests) ? &saverRequests[minor] : nullptr;
}

bool LengthFits(const Client* client, const SaverRequest* request) {
    return request->units ? client->reqLen == request->units : client->reqLen >= SetAttributesUnits;
}

int ProcScreenSaverDispatch(Client* client) {
    const SaverRequest* request = FindRequest(client);
    if (!request) return BadRequest;
    if (!LengthFits(client, request)) return BadLength;
    return request->proc(client);
}

int SProcScreenSaverDispatch(Client* client) {
    const SaverRequest* request = FindRequest(client);
    if (!request) return BadRequest;
    SwapFields16(client->requestBuffer, 2);
    if (!LengthFits(client, request)) return BadLength;
    for (CARD8 at : request->fields32)
        if (at) SwapFieldAt<CARD32>(client->requestBuffer, at);
    if (client->requestBuffer[1] == X_ScreenSaverSetAttributes) {
        SwapFields16(client->requestBuffer, 8, 10, 12, 14, 16);
        for (std::size_t at = 28; at + 4 <= static_cast<std::size_t>(client->reqLen) * 4; at += 4)
            SwapFieldAt<CARD32>(client->requestBuffer, at);
    }
    return request->proc(client);
}

void SScreenSaverNotifyEvent(xEvent* from, xEvent* to) {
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
    for (int i = 0; ScreenPrivateIndex >= 0 && i < screenInfo.numScreens; i++)
        screenInfo.screens[i]->devPrivates[ScreenPrivateIndex].ptr = nullptr;
    if (!AttrType || !EventType || ScreenPrivateIndex < 0) return;
    Extension* extension =
        AddExtension("MIT-SCREEN-SAVER", 1, 0, ProcScreenSaverDispatch, SProcScreenSaverDispatch,
                     ScreenSaverResetProc, StandardMinorOpcode);
    if (!extension) return;
    ScreenSaverReqCode = static_cast<CARD8>(extension->base);
    ScreenSaverEventBase = extension->eventBase;
    EventSwapVector[static_cast<std::size_t>(ScreenSaverEventBase)] = SScreenSaverNotifyEvent;
}
