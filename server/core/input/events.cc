// Delivery of events to the clients that selected them on a window, and
// the final write with the event callbacks and byte swapping.
#include "core/input/events.h"

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/input/sprite.h"
#include "core/input/xinputhooks.h"
#include "core/input/xkbhooks.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/window/screensaver.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/os.h"

namespace {

CARD32 criticalEvents[4] = {
    (1u << KeyPress) | (1u << KeyRelease) | (1u << ButtonPress) | (1u << ButtonRelease), 0, 0, 0};

bool SameClient(const OtherClients* other, const Client* client) {
    return CLIENT_ID(other->resource) == client->index;
}

Client* OtherClient(const OtherClients* other) {
    return clients[CLIENT_ID(other->resource)];
}

Window* MotionHintWindow() {
    InputDevice* pointer = inputInfo.pointer;
    return pointer && pointer->valuator ? pointer->valuator->motionHintWindow : nullptr;
}

void SetMotionHintWindow(Window* pWin) {
    InputDevice* pointer = inputInfo.pointer;
    if (pointer && pointer->valuator) pointer->valuator->motionHintWindow = pWin;
}

// What each core event needs selected to be delivered.
constexpr std::array<Mask, 128> CoreEventFilters() {
    std::array<Mask, 128> table{};
    table[X_Error] = CantBeFiltered;
    table[X_Reply] = CantBeFiltered;
    table[KeyPress] = KeyPressMask;
    table[KeyRelease] = KeyReleaseMask;
    table[ButtonPress] = ButtonPressMask;
    table[ButtonRelease] = ButtonReleaseMask;
    table[MotionNotify] = PointerMotionMask; // rewritten at every button change
    table[EnterNotify] = EnterWindowMask;
    table[LeaveNotify] = LeaveWindowMask;
    table[FocusIn] = FocusChangeMask;
    table[FocusOut] = FocusChangeMask;
    table[KeymapNotify] = KeymapStateMask;
    table[Expose] = ExposureMask;
    table[GraphicsExpose] = NoEventFilter;
    table[NoExpose] = NoEventFilter;
    table[VisibilityNotify] = VisibilityChangeMask;
    table[CreateNotify] = SubstructureNotifyMask;
    table[DestroyNotify] = StructureAndSubMask;
    table[UnmapNotify] = StructureAndSubMask;
    table[MapNotify] = StructureAndSubMask;
    table[MapRequest] = SubstructureRedirectMask;
    table[ReparentNotify] = StructureAndSubMask;
    table[ConfigureNotify] = StructureAndSubMask;
    table[ConfigureRequest] = SubstructureRedirectMask;
    table[GravityNotify] = StructureAndSubMask;
    table[ResizeRequest] = ResizeRedirectMask;
    table[CirculateNotify] = StructureAndSubMask;
    table[CirculateRequest] = SubstructureRedirectMask;
    table[PropertyNotify] = PropertyChangeMask;
    table[SelectionClear] = NoEventFilter;
    table[SelectionRequest] = NoEventFilter;
    table[SelectionNotify] = NoEventFilter;
    table[ColormapNotify] = ColormapChangeMask;
    table[ClientMessage] = NoEventFilter;
    table[MappingNotify] = NoEventFilter;
    return table;
}

} // namespace

constinit std::array<Mask, 128> filters = CoreEventFilters();

Mask lastEventMask = OwnerGrabButtonMask;
Mask DontPropagateMasks[8];
int DontPropagateRefCnts[8];
CallbackList* EventCallback;
// Events go out on the client's connection like any other output.
static void WriteEventsToConnection(Client* client, int count, xEvent* events) {
    WriteToClient(client, count * static_cast<int>(sizeof(xEvent)),
                  reinterpret_cast<const char*>(events));
}
static void FlushSoon(Client*) {
    SetCriticalOutputPending();
}

EventWriterProc eventWriter = WriteEventsToConnection;
// Called when a critical event was written; the output layer flushes soon.
void (*criticalOutputHook)(Client*) = FlushSoon;

Mask GetNextEventMask() {
    lastEventMask <<= 1;
    return lastEventMask;
}

void SetMaskForEvent(Mask mask, int event) {
    if (event < LASTEvent || event >= 128) FatalError("SetMaskForEvent: bogus event number");
    filters[event] = mask;
}

void SetCriticalEvent(int event) {
    if (event < 0 || event >= 128) FatalError("SetCriticalEvent: bogus event number");
    criticalEvents[event >> 5] |= 1u << (event & 31);
}

bool IsCriticalEvent(int event) {
    return event >= 0 && event < 128 && (criticalEvents[event >> 5] & (1u << (event & 31)));
}

int TryClientEvents(Client* client, xEvent* pEvents, int count, Mask mask, Mask filter,
                    Grab* grab) {
    if (!client || client == serverClient || client->clientGone) return 0;
    if (filter != NoEventFilter && !(mask & filter)) return 0;
    if (grab && CLIENT_ID(grab->resource) != client->index) return -1;
    int type = pEvents->u.u.type;
    if (type == MotionNotify) {
        if (mask & PointerMotionHintMask) {
            Window* hint = MotionHintWindow();
            XID hintId = hint ? hint->drawable.id : None;
            if (hintId == pEvents->u.keyButtonPointer.event) return 1;
            pEvents->u.u.detail = 1; // NotifyHint
        } else {
            pEvents->u.u.detail = 0; // NotifyNormal
        }
    } else if (type >= EXTENSION_EVENT_BASE &&
               xinputHooks.MaybeSendDeviceMotionNotifyHint(pEvents, mask)) {
        return 1;
    }
    if ((type & ~SendEventBit) != KeymapNotify)
        for (int i = 0; i < count; i++)
            pEvents[i].u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
    if (IsCriticalEvent(type) && criticalOutputHook) criticalOutputHook(client);
    WriteEventsToClient(client, count, pEvents);
    return 1;
}

int DeliverEventsToWindow(Window* pWin, xEvent* pEvents, int count, Mask filter, Grab* grab,
                          int mskidx) {
    int type = pEvents->u.u.type;
    int deliveries = 0, nondeliveries = 0;
    Client* client = nullptr;
    Mask deliveryMask = 0;
    bool core = !(type & ExtensionEventBit);

    if (filter == NoEventFilter || core) {
        if (filter != NoEventFilter && !((wOtherEventMasks(pWin) | pWin->eventMask) & filter))
            return 0;
        int attempt = TryClientEvents(wClient(pWin), pEvents, count, pWin->eventMask, filter, grab);
        if (attempt > 0) {
            deliveries++;
            client = wClient(pWin);
            deliveryMask = pWin->eventMask;
        } else if (attempt < 0) {
            nondeliveries--;
        }
    }
    if (filter != NoEventFilter) {
        if (!core) {
            // Device events go to the clients that selected them for this
            // device.
            OtherInputMasks* inputMasks = pWin->optional ? pWin->optional->inputMasks : nullptr;
            if (!inputMasks || mskidx < 0 || mskidx >= MAX_DEVICES ||
                !(inputMasks->inputEvents[mskidx] & filter))
                return 0;
            for (InputClients* other = inputMasks->inputClients; other; other = other->next) {
                int attempt = TryClientEvents(clients[CLIENT_ID(other->resource)], pEvents, count,
                                              other->mask[mskidx], filter, grab);
                if (attempt > 0) {
                    deliveries++;
                    client = clients[CLIENT_ID(other->resource)];
                    deliveryMask = other->mask[mskidx];
                } else if (attempt < 0) {
                    nondeliveries--;
                }
            }
            if (deliveries)
                xinputHooks.CheckDeviceGrabAndHintWindow(pWin, type, pEvents, grab, client,
                                                         deliveryMask);
            return deliveries ? deliveries : nondeliveries;
        }
        for (OtherClients* other = wOtherClients(pWin); other; other = other->next) {
            int attempt =
                TryClientEvents(OtherClient(other), pEvents, count, other->mask, filter, grab);
            if (attempt > 0) {
                deliveries++;
                client = OtherClient(other);
                deliveryMask = other->mask;
            } else if (attempt < 0) {
                nondeliveries--;
            }
        }
    }
    if (type == ButtonPress && deliveries && !grab && inputInfo.pointer) {
        // The implicit grab of a delivered press.
        InputDevice* pointer = inputInfo.pointer;
        Grab tempGrab{};
        tempGrab.device = pointer;
        tempGrab.resource = client->idBase;
        tempGrab.window = pWin;
        tempGrab.flags = ((deliveryMask & OwnerGrabButtonMask) ? GrabOwnerEvents : 0) |
                         GrabKeyboardMode | GrabPointerMode; // both asynchronous
        tempGrab.eventMask = deliveryMask;
        if (pointer->ActivateGrab) pointer->ActivateGrab(pointer, &tempGrab, currentTime, TRUE);
    } else if (type == MotionNotify && deliveries) {
        SetMotionHintWindow(pWin);
    }
    return deliveries ? deliveries : nondeliveries;
}

int MaybeDeliverEventsToClient(Window* pWin, xEvent* pEvents, int count, Mask filter,
                               Client* dontClient) {
    if (pWin->eventMask & filter) {
        if (wClient(pWin) == dontClient) return 0;
        return TryClientEvents(wClient(pWin), pEvents, count, pWin->eventMask, filter, nullptr);
    }
    for (OtherClients* other = wOtherClients(pWin); other; other = other->next) {
        if (other->mask & filter) {
            if (dontClient && SameClient(other, dontClient)) return 0;
            return TryClientEvents(OtherClient(other), pEvents, count, other->mask, filter,
                                   nullptr);
        }
    }
    return 2;
}

int DeliverEvents(Window* pWin, xEvent* xE, int count, Window* otherParent) {
    if (!count) return 0;
    int type = xE->u.u.type;
    Mask filter = filters[type & ~SendEventBit];
    // The event window is bytes 4 to 7 of every structure event.
    if ((filter & SubstructureNotifyMask) && type != CreateNotify)
        xE->u.destroyNotify.event = pWin->drawable.id;
    if (filter != StructureAndSubMask)
        return DeliverEventsToWindow(pWin, xE, count, filter, nullptr, 0);
    int deliveries = DeliverEventsToWindow(pWin, xE, count, StructureNotifyMask, nullptr, 0);
    if (pWin->parent) {
        xE->u.destroyNotify.event = pWin->parent->drawable.id;
        deliveries +=
            DeliverEventsToWindow(pWin->parent, xE, count, SubstructureNotifyMask, nullptr, 0);
        if (type == ReparentNotify && otherParent) {
            xE->u.destroyNotify.event = otherParent->drawable.id;
            deliveries +=
                DeliverEventsToWindow(otherParent, xE, count, SubstructureNotifyMask, nullptr, 0);
        }
    }
    return deliveries;
}

int EventSelectForWindow(Window* pWin, Client* client, Mask mask) {
    if (mask & ~(lastEventMask | (lastEventMask - 1))) {
        client->errorValue = mask;
        return BadValue;
    }
    Mask check = mask & AtMostOneClient;
    if (check & (pWin->eventMask | wOtherEventMasks(pWin))) {
        if (wClient(pWin) != client && (check & pWin->eventMask)) return BadAccess;
        for (OtherClients* other = wOtherClients(pWin); other; other = other->next)
            if (!SameClient(other, client) && (check & other->mask)) return BadAccess;
    }
    Mask oldMask = 0;
    if (wClient(pWin) == client) {
        oldMask = pWin->eventMask;
        pWin->eventMask = mask;
    } else {
        OtherClients* other = wOtherClients(pWin);
        while (other && !SameClient(other, client))
            other = other->next;
        if (other) {
            if (!mask) {
                FreeResource(other->resource, RT_NONE);
                return Success;
            }
            oldMask = other->mask;
            other->mask = mask;
        } else {
            if (!MakeWindowOptional(pWin)) return BadAlloc;
            other = XallocArray<OtherClients>(1);
            if (!other) return BadAlloc;
            other->mask = mask;
            other->resource = FakeClientID(client->index);
            other->next = pWin->optional->otherClients;
            pWin->optional->otherClients = other;
            if (!AddResource(other->resource, RT_OTHERCLIENT, pWin)) return BadAlloc;
        }
    }
    InputDevice* pointer = inputInfo.pointer;
    if (MotionHintWindow() == pWin && (mask & PointerMotionHintMask) &&
        !(oldMask & PointerMotionHintMask) && !pointer->grab)
        SetMotionHintWindow(nullptr);
    RecalculateDeliverableEvents(pWin);
    return Success;
}

int EventSuppressForWindow(Window* pWin, Client* client, Mask mask, Bool* checkOptional) {
    if ((mask & ~PropagateMask) && !permitOldBugs) {
        client->errorValue = mask;
        return BadValue;
    }
    unsigned old = pWin->dontPropagate;
    if (old) DontPropagateRefCnts[old]--;
    int i = 0;
    if (mask) {
        int freeIndex = 0;
        for (i = 7; i > 0; i--) {
            if (DontPropagateMasks[i] == mask) break;
            if (!DontPropagateRefCnts[i]) freeIndex = i;
        }
        if (!i && freeIndex) {
            i = freeIndex;
            DontPropagateMasks[i] = mask;
        }
    }
    if (i || !mask) {
        pWin->dontPropagate = static_cast<unsigned>(i);
        if (i) DontPropagateRefCnts[i]++;
        if (pWin->optional) {
            pWin->optional->dontPropagateMask = mask;
            *checkOptional = TRUE;
        }
    } else {
        if (!MakeWindowOptional(pWin)) {
            if (old) DontPropagateRefCnts[old]++;
            return BadAlloc;
        }
        pWin->dontPropagate = 0;
        pWin->optional->dontPropagateMask = mask;
    }
    RecalculateDeliverableEvents(pWin);
    return Success;
}

int OtherClientGone(pointer value, XID id) {
    auto* pWin = static_cast<Window*>(value);
    OtherClients* prev = nullptr;
    for (OtherClients* other = wOtherClients(pWin); other; prev = other, other = other->next) {
        if (other->resource != id) continue;
        if (prev)
            prev->next = other->next;
        else
            pWin->optional->otherClients = other->next;
        Xfree(other);
        RecalculateDeliverableEvents(pWin);
        if (!pWin->optional->otherClients) CheckWindowOptionalNeed(pWin);
        return Success;
    }
    FatalError("client not on event list");
}

Mask EventMaskForClient(Window* pWin, Client* client) {
    if (wClient(pWin) == client) return pWin->eventMask;
    for (OtherClients* other = wOtherClients(pWin); other; other = other->next)
        if (SameClient(other, client)) return other->mask;
    return 0;
}

void RecalculateDeliverableEvents(Window* pWin) {
    PreOrder(pWin, [](Window* w) {
        if (w->optional) {
            Mask all = 0;
            for (OtherClients* other = w->optional->otherClients; other; other = other->next)
                all |= other->mask;
            w->optional->otherEventMasks = all;
        }
        Mask deliverable = w->eventMask | wOtherEventMasks(w);
        if (w->parent)
            deliverable |= w->parent->deliverableEvents & ~wDontPropagateMask(w) & PropagateMask;
        w->deliverableEvents = static_cast<CARD16>(deliverable);
        return WT_WALKCHILDREN;
    });
}

void WriteEventsToClient(Client* pClient, int count, xEvent* events) {
    // The keyboard extension adjusts a copy of its own: the caller may hand
    // the same batch to other clients.
    constexpr int Inline = 8;
    xEvent local[Inline];
    XPtr<xEvent> heap;
    if (!noXkbExtension && count > 0) {
        xEvent* copy = local;
        if (count > Inline) {
            heap = XPtrArray<xEvent>(static_cast<std::size_t>(count));
            if (!heap) return;
            copy = heap.get();
        }
        if (!xkbHooks.XkbFilterEvents(pClient, count, events, copy)) return;
        events = copy;
    }
    if (EventCallback) {
        EventInfoRec info{pClient, events, count};
        CallCallbacks(&EventCallback, &info);
    }
    if (!eventWriter) return;
    if (pClient->swapped) {
        for (int i = 0; i < count; i++) {
            EventSwapProc swap = EventSwapVector[events[i].u.u.type & ~SendEventBit];
            // A type nobody can swap closes this client only.
            if (!swap || swap == NotImplemented) {
                MarkClientException(pClient);
                return;
            }
            xEvent swapped;
            swap(&events[i], &swapped);
            eventWriter(pClient, 1, &swapped);
        }
    } else {
        eventWriter(pClient, count, events);
    }
}

void RevertFocusOfDyingWindow(InputDevice* dev, Window* pWin) {
    FocusClass* focus = dev->focus;
    // A root window keeps the focus.
    if (!pWin->parent) return;
    int mode = dev->grab ? 3 /* NotifyWhileGrabbed */ : 0 /* NotifyNormal */;
    switch (focus->revert) {
    case RevertToNone:
        DoFocusEvents(dev, pWin, FocusValue(None), mode);
        focus->win = FocusValue(None);
        focus->traceGood = 0;
        break;
    case RevertToParent: {
        Window* parent = pWin;
        do {
            parent = parent->parent;
            if (focus->traceGood > 0) focus->traceGood--;
        } while (parent->parent && !parent->realized);
        DoFocusEvents(dev, pWin, parent, mode);
        focus->win = parent;
        focus->revert = RevertToNone;
        break;
    }
    case RevertToPointerRoot:
        DoFocusEvents(dev, pWin, FocusValue(PointerRoot), mode);
        focus->win = FocusValue(PointerRoot);
        focus->traceGood = 0;
        break;
    case RevertToFollowKeyboard: {
        // Only extension devices follow the keyboard.
        InputDevice* keybd = inputInfo.keyboard;
        Window* kbFocus = keybd && keybd->focus ? keybd->focus->win : FocusValue(None);
        DoFocusEvents(dev, pWin, kbFocus, mode);
        focus->win = kbFocus != FocusValue(None) ? FocusValue(FollowKeyboard) : FocusValue(None);
        focus->traceGood = 0;
        break;
    }
    }
}

void DeleteWindowFromAnyEvents(Window* pWin, Bool freeResources) {
    InputDevice* mouse = inputInfo.pointer;
    InputDevice* keybd = inputInfo.keyboard;
    if (freeResources) SpriteWindowGone(pWin);
    if (mouse && mouse->grab && (mouse->grab->window == pWin || mouse->grab->confineTo == pWin))
        mouse->DeactivateGrab(mouse);
    if (keybd && keybd->grab && keybd->grab->window == pWin) keybd->DeactivateGrab(keybd);

    if (keybd && keybd->focus && keybd->focus->win == pWin) RevertFocusOfDyingWindow(keybd, pWin);
    if (MotionHintWindow() == pWin) SetMotionHintWindow(nullptr);

    if (freeResources) {
        if (pWin->dontPropagate) DontPropagateRefCnts[pWin->dontPropagate]--;
        while (OtherClients* other = wOtherClients(pWin))
            FreeResource(other->resource, RT_NONE);
        while (pWin->optional && pWin->optional->passiveGrabs)
            FreeResource(pWin->optional->passiveGrabs->resource, RT_NONE);
    }
    xinputHooks.DeleteWindowFromAnyExtEvents(pWin, freeResources);
}

void InitEvents() {
    InitSprite();
    InitFreezeQueue();
    InitWindowEvents();
    // The idle time of the saver counts from the start of the generation.
    currentTime = TimeStamp{0, GetTimeInMillis()};
    lastDeviceEventTime = currentTime;
}

void InitWindowEvents() {
    lastEventMask = OwnerGrabButtonMask;
    filters[MotionNotify] = PointerMotionMask;
    for (int i = 0; i < 8; i++) {
        DontPropagateMasks[i] = 0;
        DontPropagateRefCnts[i] = 0;
    }
}
