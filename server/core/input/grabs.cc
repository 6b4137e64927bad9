// Active grabs of the core devices and event freezing: activation and
// deactivation with their crossing and focus events, synchronous modes that
// queue a device's events, AllowEvents' release and replay of them, and the
// release of a departing client's grabs.
#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xallocmust.h"
#include "core/dispatch/closedown.h"
#include "core/dispatch/dispatch.h"
#include "core/input/cursor.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/sprite.h"
#include "core/resource/resource.h"
#include "core/window/screensaver.h"

// Turns grab modes into frozen devices and holds their events until a client lets them go.
// Activating a grab sets the devices' sync states, and ComputeFreezes derives from those states
// which input procedure each device runs. EnqueueEvent collects events in one queue shared by the
// devices, and PlayReleasedEvents feeds them back once their device is thawed. AllowSome changes
// the states of a client's grabs and then relies on the same recomputation. While
// syncEvents.playingEvents is set, a nested ComputeFreezes only updates the devices and leaves the
// playing to the outer call.
FreezeQueueState syncEvents;

namespace {

// One queued batch of a frozen device; the events follow the header.
struct FrozenEvent {
    FrozenEvent* next;
    InputDevice* device;
    // The sprite's screen at queueing time; motion is merged only within one screen.
    Screen* pScreen;
    // The high part of the time stamp; the low part is in the event, and playback joins the two
    // again.
    CARD32 months;
    int evcount;
    xEvent* Events() { return reinterpret_cast<xEvent*>(this + 1); }
};

struct {
    FrozenEvent* pending;
    // Address of the last next pointer, or of pending when the queue is empty, so appending needs
    // no special case.
    FrozenEvent** pendtail;
    // Set only while AllowSome deactivates a grab for replay; ComputeFreezes takes it from here.
    InputDevice* replayDev;
    Window* replayWin;
} queue = {nullptr, &queue.pending, nullptr, nullptr};

bool SameClient(const Grab* grab, const Client* client) {
    return CLIENT_ID(grab->resource) == client->index;
}

// There are two independent causes, the device's own state and another device's grab, so lifting
// one leaves it frozen while the other holds. The test relies on the frozen states being numbered
// from SyncFrozenNoEvent upwards.
bool IsFrozen(const InputDevice* dev) {
    return dev->sync.other || dev->sync.state >= SyncFrozenNoEvent;
}

void ClearHint(InputDevice* dev) {
    if (dev->valuator) dev->valuator->motionHintWindow = nullptr;
}

// The result can still be the none or PointerRoot marker instead of a real window, so check it
// before dereferencing.
Window* FocusWindowOf(InputDevice* dev) {
    if (!dev->focus) return GetSpriteWindow();
    Window* focus = dev->focus->win;
    if (focus == FocusValue(FollowKeyboard)) focus = inputInfo.keyboard->focus->win;
    return focus;
}

// The flag and the procedure must change together: playback tests the flag, while incoming events
// follow the procedure.
void FreezeThaw(InputDevice* dev, bool frozen) {
    dev->sync.frozen = frozen;
    dev->processInputProc = frozen ? dev->enqueueInputProc : dev->realInputProc;
}

void SaveEvents(InputDevice* dev, const xEvent* xE, int count) {
    // evcount doubles as the size of the buffer, which is kept between freezes and resized only
    // when the count differs.
    if (dev->sync.evcount != count) {
        dev->sync.event = XreallocArrayOrDie(dev->sync.event, static_cast<unsigned long>(count));
        dev->sync.evcount = count;
    }
    for (int i = 0; i < count; i++)
        dev->sync.event[i] = xE[i];
}

// Plays the oldest event whose device is thawed and leaves those of frozen devices in place. With
// K1, M1, K2 queued and the keyboard frozen, M1 is played; if that thaws the keyboard, the restart
// from the head plays K1 next.
void PlayReleasedEvents() {
    FrozenEvent** prev = &queue.pending;
    while (FrozenEvent* qe = *prev) {
        if (qe->device->sync.frozen) {
            prev = &qe->next;
            continue;
        }
        *prev = qe->next;
        // If the last entry was removed, pendtail points into it and must move back before the
        // entry is freed.
        if (queue.pendtail == &qe->next) queue.pendtail = prev;
        if (qe->Events()->u.u.type == MotionNotify) CheckVirtualMotion(qe->Events(), nullptr);
        // A grab activated by this event takes its grab time from here, so it gets the time of the
        // event and not that of the playback.
        syncEvents.time = TimeStamp{qe->months, qe->Events()->u.keyButtonPointer.time};
        qe->device->processInputProc(qe->Events(), qe->device, qe->evcount);
        Xfree(qe);
        bool allFrozen = true;
        for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next)
            if (!dev->sync.frozen) allFrozen = false;
        if (allFrozen) break;
        // Processing may have frozen or thawed devices: start again.
        prev = &queue.pending;
    }
}

// Expects thisDev->grab to be set already. A pointer grab with a synchronous keyboard mode, for
// example, leaves the pointer thawed and records the pointer's grab in the sync.other of the other
// devices.
void CheckGrabForSyncs(InputDevice* thisDev, int thisMode, int otherMode) {
    Grab* grab = thisDev->grab;
    if (thisMode == GrabModeSync) {
        thisDev->sync.state = SyncFrozenNoEvent;
    } else {
        thisDev->sync.state = SyncThawed;
        // Only a freeze by the same client is lifted; one held by another client's grab stays.
        if (thisDev->sync.other &&
            SameClient(thisDev->sync.other, clients[CLIENT_ID(grab->resource)]))
            thisDev->sync.other = nullptr;
    }
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
        if (dev == thisDev) continue;
        if (otherMode == GrabModeSync)
            dev->sync.other = grab;
        else if (dev->sync.other &&
                 CLIENT_ID(dev->sync.other->resource) == CLIENT_ID(grab->resource))
            dev->sync.other = nullptr;
    }
    ComputeFreezes();
}

// Compares addresses, which works after dev->grab is cleared because the grab record lies inside
// the device.
void ReleaseOtherGrabs(Grab* grab) {
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next)
        if (dev->sync.other == grab) dev->sync.other = nullptr;
}

} // namespace

void InitFreezeQueue() {
    while (FrozenEvent* qe = queue.pending) {
        queue.pending = qe->next;
        Xfree(qe);
    }
    // The loop moves only the head, so the tail would still point into a freed entry.
    queue.pendtail = &queue.pending;
    queue.replayDev = nullptr;
    queue.replayWin = nullptr;
    syncEvents.playingEvents = FALSE;
    syncEvents.time = TimeStamp{0, 0};
}

void EnqueueEvent(xEvent* xE, InputDevice* device, int count) {
    // Time moves on also while the events wait.
    NoticeEventTime(xE);
    // The root is filled in before the callbacks run, so that they see it too.
    if (xE->u.u.type == MotionNotify)
        xE->u.keyButtonPointer.root = WindowTable[sprite.phys.pScreen->myNum]->drawable.id;
    DeviceEventCallbacks(xE, count);
    if (xE->u.u.type == MotionNotify) {
        xE->u.keyButtonPointer.root = WindowTable[sprite.phys.pScreen->myNum]->drawable.id;
        sprite.phys.x = xE->u.keyButtonPointer.rootX;
        sprite.phys.y = xE->u.keyButtonPointer.rootY;
        // Motion after queued motion on the same screen replaces it.
        if (queue.pending) {
            // Only the last entry is a candidate, which keeps the order around other events:
            // motion, press, motion stays three entries, while two motions in a row become one
            // with the later position and time.
            FrozenEvent* tail = queue.pending;
            while (tail->next)
                tail = tail->next;
            if (tail->Events()->u.u.type == MotionNotify && tail->pScreen == sprite.phys.pScreen) {
                tail->Events()->u.keyButtonPointer.rootX = xE->u.keyButtonPointer.rootX;
                tail->Events()->u.keyButtonPointer.rootY = xE->u.keyButtonPointer.rootY;
                tail->Events()->u.keyButtonPointer.time = xE->u.keyButtonPointer.time;
                tail->months = currentTime.months;
                return;
            }
        }
    }
    if (count <= 0) return;
    auto* qe = static_cast<FrozenEvent*>(
        Xalloc(sizeof(FrozenEvent) + static_cast<unsigned long>(count) * sizeof(xEvent)));
    if (!qe) return; // out of memory: the events are lost
    qe->next = nullptr;
    qe->device = device;
    qe->pScreen = sprite.phys.pScreen;
    qe->months = currentTime.months;
    qe->evcount = count;
    for (int i = 0; i < count; i++)
        qe->Events()[i] = xE[i];
    *queue.pendtail = qe;
    queue.pendtail = &qe->next;
}

// Must run after any change to a sync state or to sync.other. It refreshes the devices first, then
// replays the saved event, drains the queue and finally confines the cursor again, since playback
// may have changed the pointer grab or the screen.
void ComputeFreezes() {
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next)
        FreezeThaw(dev, IsFrozen(dev));
    if (syncEvents.playingEvents || (!queue.replayDev && !queue.pending)) return;
    syncEvents.playingEvents = TRUE;
    if (InputDevice* replayDev = queue.replayDev) {
        xEvent* xE = replayDev->sync.event;
        int count = replayDev->sync.evcount;
        queue.replayDev = nullptr;
        if (xE && count) {
            Window* w = XYToWindow(xE->u.keyButtonPointer.rootX, xE->u.keyButtonPointer.rootY);
            // Passive grabs are searched only below the window of the released grab, or the same
            // grab would start again. With the trace root, A, B and replayWin A, i is 1 and the
            // search starts at 2, that is at B. If the window is no longer in the trace, the event
            // is delivered without a search.
            int i = 0;
            for (; i < spriteTraceGood; i++)
                if (queue.replayWin == spriteTrace[i]) break;
            bool grabbed = i < spriteTraceGood && CheckDeviceGrabs(replayDev, xE, i + 1, count);
            if (!grabbed) {
                if (replayDev->focus)
                    DeliverFocusedEvent(replayDev, xE, w, count);
                else
                    DeliverDeviceEvents(w, xE, nullptr, nullptr, replayDev, count);
            }
        }
    }
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
        if (!dev->sync.frozen) {
            PlayReleasedEvents();
            break;
        }
    }
    syncEvents.playingEvents = FALSE;
    InputDevice* mouse = inputInfo.pointer;
    if (mouse && mouse->grab && mouse->grab->confineTo) {
        Window* confineTo = mouse->grab->confineTo;
        // The old coordinates belong to another screen, so the position restarts at its origin.
        if (confineTo->drawable.pScreen != sprite.phys.pScreen) sprite.phys.x = sprite.phys.y = 0;
        ConfineCursorToWindow(confineTo, TRUE, TRUE);
    } else {
        ConfineCursorToWindow(WindowTable[sprite.phys.pScreen->myNum], TRUE, FALSE);
    }
    PostNewCursor();
}

void ActivatePointerGrab(InputDevice* mouse, Grab* grab, TimeStamp time, Bool autoGrab) {
    // When a grab replaces another, the pointer leaves the old grab's window, not the window under
    // the sprite.
    Window* oldWin = mouse->grab ? mouse->grab->window : GetSpriteWindow();
    if (grab->confineTo) {
        if (grab->confineTo->drawable.pScreen != sprite.phys.pScreen)
            sprite.phys.x = sprite.phys.y = 0;
        ConfineCursorToWindow(grab->confineTo, FALSE, TRUE);
    }
    DoEnterLeaveEvents(oldWin, grab->window, NotifyGrab);
    ClearHint(mouse);
    mouse->grabTime = syncEvents.playingEvents ? syncEvents.time : time;
    // The copied grab keeps a cursor pointer, so it takes a reference, which DeactivatePointerGrab
    // gives back.
    if (grab->cursor) grab->cursor->refcnt++;
    // The device works on its own copy, so the caller's record need not outlive the grab.
    mouse->activeGrab = *grab;
    mouse->grab = &mouse->activeGrab;
    mouse->fromPassiveGrab = autoGrab;
    PostNewCursor();
    // Comes last because it reads mouse->grab and can play queued events at once.
    CheckGrabForSyncs(mouse, GrabPtrMode(grab), GrabKeybdMode(grab));
}

void DeactivatePointerGrab(InputDevice* mouse) {
    Grab* grab = mouse->grab;
    if (!grab) return;
    ClearHint(mouse);
    // The local pointer stays usable, as it names the record inside the device.
    mouse->grab = nullptr;
    mouse->sync.state = SyncNotGrabbed;
    mouse->fromPassiveGrab = FALSE;
    ReleaseOtherGrabs(grab);
    DoEnterLeaveEvents(grab->window, GetSpriteWindow(), NotifyUngrab);
    if (grab->confineTo) ConfineCursorToWindow(GetCurrentRootWindow(), FALSE, FALSE);
    PostNewCursor();
    if (grab->cursor) FreeCursor(grab->cursor, 0);
    // Must stay last: replayed events can start a new grab that overwrites the record grab points
    // to.
    ComputeFreezes();
}

void ActivateKeyboardGrab(InputDevice* keybd, Grab* grab, TimeStamp time, Bool passive) {
    Window* oldWin = keybd->grab ? keybd->grab->window : FocusWindowOf(keybd);
    ClearHint(keybd);
    DoFocusEvents(keybd, oldWin, grab->window, NotifyGrab);
    keybd->grabTime = syncEvents.playingEvents ? syncEvents.time : time;
    keybd->activeGrab = *grab;
    keybd->grab = &keybd->activeGrab;
    keybd->fromPassiveGrab = passive;
    // The modes are swapped compared with the pointer: here the keyboard's mode is the device's
    // own.
    CheckGrabForSyncs(keybd, GrabKeybdMode(grab), GrabPtrMode(grab));
}

void DeactivateKeyboardGrab(InputDevice* keybd) {
    Grab* grab = keybd->grab;
    if (!grab) return;
    Window* focusWin = FocusWindowOf(keybd);
    ClearHint(keybd);
    keybd->grab = nullptr;
    keybd->sync.state = SyncNotGrabbed;
    keybd->fromPassiveGrab = FALSE;
    ReleaseOtherGrabs(grab);
    DoFocusEvents(keybd, grab->window, focusWin, NotifyUngrab);
    // Last for the same reason as in DeactivatePointerGrab.
    ComputeFreezes();
}

// After a delivery under a grab: a device waiting to freeze on its next
// event freezes now, keeping the event.
void FreezeAfterDelivery(InputDevice* thisDev, xEvent* xE, int count) {
    Grab* grab = thisDev->grab;
    switch (thisDev->sync.state) {
    case SyncFreezeBothNextEvent:
        for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
            if (dev == thisDev) continue;
            // A device of the same client that waits in the same state freezes through its own
            // grab; the others are frozen by this one.
            if (dev->grab && dev->sync.state == SyncFreezeBothNextEvent &&
                CLIENT_ID(dev->grab->resource) == CLIENT_ID(grab->resource))
                dev->sync.state = SyncFrozenNoEvent;
            else
                dev->sync.other = grab;
            // Set directly, without ComputeFreezes, so no queued event is played in the middle of
            // this delivery.
            FreezeThaw(dev, true);
        }
        [[fallthrough]];
    case SyncFreezeNextEvent:
        thisDev->sync.state = SyncFrozenWithEvent;
        FreezeThaw(thisDev, true);
        SaveEvents(thisDev, xE, count);
        break;
    default:
        break;
    }
}

// A passive activation that froze the device keeps the activating event.
void SaveFrozenActivation(InputDevice* dev, xEvent* xE, int count) {
    // The change of state matters as much as the copy: AllowSome replays only from
    // SyncFrozenWithEvent.
    if (dev->sync.state == SyncFrozenNoEvent) {
        SaveEvents(dev, xE, count);
        dev->sync.state = SyncFrozenWithEvent;
    }
}

// First gathers how the client holds the devices, then checks the time, and only then changes
// states. A request that fails a check is ignored silently.
void AllowSome(Client* client, TimeStamp time, InputDevice* thisDev, int newState) {
    bool thisGrabbed = thisDev->grab && SameClient(thisDev->grab, client);
    bool thisSynced = false, otherGrabbed = false, othersFrozen = true;
    TimeStamp grabTime = thisDev->grabTime;
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
        if (dev == thisDev) continue;
        if (dev->grab && SameClient(dev->grab, client)) {
            // Ends up as the latest grab time among the client's grabs; if thisDev is not one of
            // them, the first grab found replaces its time.
            if (!(thisGrabbed || otherGrabbed) ||
                CompareTimeStamps(dev->grabTime, grabTime) == LATER)
                grabTime = dev->grabTime;
            otherGrabbed = true;
            if (thisDev->sync.other == dev->grab) thisSynced = true;
            if (dev->sync.state < SyncFrozenNoEvent) othersFrozen = false;
        } else if (!dev->sync.other || !SameClient(dev->sync.other, client)) {
            othersFrozen = false;
        }
    }
    if (!((thisGrabbed && thisDev->sync.state >= SyncFrozenNoEvent) || thisSynced)) return;
    // Both ends are allowed: with the latest grab at 500 and the current time 900, 500 and 900
    // pass while 499 and 901 are ignored.
    if (CompareTimeStamps(time, currentTime) == LATER ||
        CompareTimeStamps(time, grabTime) == EARLIER)
        return;
    switch (newState) {
    case SyncThawed:
        if (thisGrabbed) thisDev->sync.state = SyncThawed;
        if (thisSynced) thisDev->sync.other = nullptr;
        ComputeFreezes();
        break;
    case SyncFreezeNextEvent:
        if (thisGrabbed) {
            thisDev->sync.state = SyncFreezeNextEvent;
            if (thisSynced) thisDev->sync.other = nullptr;
            ComputeFreezes();
        }
        break;
    case SyncThawedBoth:
    case SyncFreezeBothNextEvent:
        // Needs every other device frozen by this client; with no other device the condition
        // holds.
        if (othersFrozen) {
            for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
                if (dev->grab && SameClient(dev->grab, client))
                    dev->sync.state =
                        newState == SyncThawedBoth ? SyncThawed : SyncFreezeBothNextEvent;
                if (dev->sync.other && SameClient(dev->sync.other, client))
                    dev->sync.other = nullptr;
            }
            ComputeFreezes();
        }
        break;
    case SyncNotGrabbed:
        if (thisGrabbed && thisDev->sync.state == SyncFrozenWithEvent) {
            if (thisSynced) thisDev->sync.other = nullptr;
            queue.replayDev = thisDev;
            // Read before the deactivation, which clears thisDev->grab.
            queue.replayWin = thisDev->grab->window;
            // The replay happens in here, through the ComputeFreezes at the end of the
            // deactivation.
            thisDev->DeactivateGrab(thisDev);
            // A nested ComputeFreezes returns without taking the device, so it is cleared here as
            // well.
            queue.replayDev = nullptr;
        }
        break;
    case SyncThawOthers:
        if (othersFrozen) {
            for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
                if (dev == thisDev) continue;
                if (dev->grab && SameClient(dev->grab, client)) dev->sync.state = SyncThawed;
                if (dev->sync.other && SameClient(dev->sync.other, client))
                    dev->sync.other = nullptr;
            }
            ComputeFreezes();
        }
        break;
    default:
        break;
    }
}

void ReleaseActiveGrabs(Client* client) {
    bool done;
    // A deactivation can play queued events that start another grab for the client on a device
    // already passed, so passes repeat until one finds nothing.
    do {
        done = true;
        for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
            if (dev->grab && SameClient(dev->grab, client)) {
                dev->DeactivateGrab(dev);
                done = false;
            }
        }
    } while (!done);
}
