// The pointer layer.  The position moves at input time; with wait-for-update
// the image follows only in miPointerUpdate, so a burst of motion costs one
// redraw.
#include "render/mipointer.h"

#include "base/xalloc.h"
#include "base/xallocmust.h"
#include "core/dispatch/dispatch.h"
#include "core/input/cursor.h"
#include "core/input/sprite.h"
#include "core/resource/privates.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "os/os.h"

// Keeps the pointer's logical position apart from the image on screen and carries its events
// through a ring queue to the input devices. Motion enters through the delta and absolute calls,
// is held to the limits, and reaches miPointerMove, which stores the position, queues a
// MotionNotify and notes it in the history. mieqProcessInputEvents later hands queued events to
// the devices. miPointer is one state for all screens; miPointerUpdate compares its wanted screen,
// cursor and position with those last drawn and redraws only on a difference. A screen must pass
// through miPointerInitialize before its hooks can find their private.
PointerState miPointer;
int miPointerScreenIndex = -1;

namespace {

unsigned long miPointerGeneration = 0;
// Carries the generateEvent argument of miPointerSetCursorPosition to miPointerWarpCursor, since
// the WarpCursor hook between them has no parameter for it.
Bool GenerateEvent = FALSE;

PointerScreenPriv* Priv(Screen* pScreen) {
    return static_cast<PointerScreenPriv*>(pScreen->devPrivates[miPointerScreenIndex].ptr);
}

Bool miPointerCloseScreen(int index, Screen* pScreen) {
    PointerScreenPriv* priv = Priv(pScreen);
    // Forgets the closing screen, because miPointerUpdate would otherwise look up a private that
    // is freed below.
    if (miPointer.pScreen == pScreen) miPointer.pScreen = nullptr;
    if (miPointer.pSpriteScreen == pScreen) miPointer.pSpriteScreen = nullptr;
    // The wrapped CloseScreen is put back before the private holding it is freed, and is then
    // called from the screen.
    pScreen->CloseScreen = priv->CloseScreen;
    pScreen->devPrivates[miPointerScreenIndex].ptr = nullptr;
    Xfree(priv);
    return pScreen->CloseScreen(index, pScreen);
}

Bool miPointerRealizeCursor(Screen* pScreen, Cursor* pCursor) {
    return Priv(pScreen)->spriteFuncs->RealizeCursor(pScreen, pCursor);
}

Bool miPointerUnrealizeCursor(Screen* pScreen, Cursor* pCursor) {
    return Priv(pScreen)->spriteFuncs->UnrealizeCursor(pScreen, pCursor);
}

Bool miPointerDisplayCursor(Screen* pScreen, Cursor* pCursor) {
    miPointer.pCursor = pCursor;
    miPointer.pScreen = pScreen;
    miPointerUpdate();
    return TRUE;
}

void miPointerConstrainCursor(Screen*, Box* pBox) {
    miPointer.limits = *pBox;
    miPointer.confined = PointerConfinedToScreen();
}

void miPointerCursorLimits(Screen*, Cursor*, Box* pHotBox, Box* pTopLeftBox) {
    *pTopLeftBox = *pHotBox;
}

Bool miPointerSetCursorPosition(Screen* pScreen, int x, int y, Bool generateEvent) {
    GenerateEvent = generateEvent;
    Priv(pScreen)->screenFuncs->WarpCursor(pScreen, x, y);
    // A silent warp brings the image up to date here; one with an event has gone through
    // miPointerMove instead.
    if (!generateEvent) miPointerUpdate();
    return TRUE;
}

void miPointerPointerNonInterestBox(Screen*, Box*) {}

void miPointerMove(Screen* pScreen, int x, int y, CARD32 time) {
    PointerScreenPriv* priv = Priv(pScreen);
    // The image moves at once only where it is already shown. Going to another screen needs the
    // full hand-over in miPointerUpdate.
    if (!priv->waitForUpdate && pScreen == miPointer.pSpriteScreen) {
        miPointer.devx = x;
        miPointer.devy = y;
        priv->spriteFuncs->MoveCursor(pScreen, x, y);
    }
    miPointer.x = x;
    miPointer.y = y;
    miPointer.pScreen = pScreen;

    xEvent event{};
    event.u.u.type = MotionNotify;
    event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    event.u.keyButtonPointer.time = time;
    priv->screenFuncs->EnqueueInputEvent(&event);

    // Moves within one millisecond share an entry.
    int end = miPointer.history_end;
    // The newest entry sits just before the end index, wrapping from slot 0 to the last one.
    int newest = end == 0 ? MOTION_SIZE - 1 : end - 1;
    MotionHistoryEntry* entry;
    // Equal start and end mean an empty ring, where the slot before the end holds nothing to merge
    // with.
    if (miPointer.history_start != end && miPointer.history[newest].ms == time) {
        entry = &miPointer.history[newest];
    } else {
        entry = &miPointer.history[end];
        miPointer.history_end = (end + 1) % MOTION_SIZE;
        // When the end catches up with the start, the oldest entry is dropped; otherwise a full
        // ring would look empty. It therefore holds at most MOTION_SIZE - 1 entries.
        if (miPointer.history_end == miPointer.history_start)
            miPointer.history_start = (miPointer.history_start + 1) % MOTION_SIZE;
    }
    entry->x = static_cast<INT16>(x);
    entry->y = static_cast<INT16>(y);
    entry->ms = time;
    entry->pScreen = pScreen;
}

} // namespace

Bool miPointerInitialize(Screen* pScreen, PointerSpriteFuncs* spriteFuncs,
                         PointerScreenFuncs* screenFuncs, Bool waitForUpdate) {
    if (miPointerGeneration != serverGeneration) {
        miPointerScreenIndex = AllocateScreenPrivateIndex();
        if (miPointerScreenIndex < 0) return FALSE;
        // Recorded only once an index was obtained, so after a failure the next screen tries
        // again.
        miPointerGeneration = serverGeneration;
    }
    auto* priv = static_cast<PointerScreenPriv*>(Xalloc(sizeof(PointerScreenPriv)));
    if (!priv) return FALSE;
    priv->spriteFuncs = spriteFuncs;
    priv->screenFuncs = screenFuncs;
    // Defaults are written into the caller's own table, which therefore has to be writable and
    // outlive this call.
    if (!screenFuncs->EnqueueInputEvent) screenFuncs->EnqueueInputEvent = mieqEnqueue;
    if (!screenFuncs->NewEventScreen) screenFuncs->NewEventScreen = mieqSwitchScreen;
    priv->waitForUpdate = waitForUpdate;
    priv->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = miPointerCloseScreen;
    pScreen->devPrivates[miPointerScreenIndex].ptr = priv;
    pScreen->ConstrainCursor = miPointerConstrainCursor;
    pScreen->CursorLimits = miPointerCursorLimits;
    pScreen->DisplayCursor = miPointerDisplayCursor;
    pScreen->RealizeCursor = miPointerRealizeCursor;
    pScreen->UnrealizeCursor = miPointerUnrealizeCursor;
    pScreen->SetCursorPosition = miPointerSetCursorPosition;
    pScreen->RecolorCursor = miRecolorCursor;
    pScreen->PointerNonInterestBox = miPointerPointerNonInterestBox;

    // The shared state starts afresh with each screen initialized, so the position and history
    // gathered before that are lost.
    miPointer.pScreen = nullptr;
    miPointer.pSpriteScreen = nullptr;
    miPointer.pCursor = nullptr;
    miPointer.pSpriteCursor = nullptr;
    miPointer.limits = Box{0, 0, 32767, 32767};
    miPointer.confined = FALSE;
    miPointer.x = 0;
    miPointer.y = 0;
    miPointer.history_start = 0;
    miPointer.history_end = 0;
    return TRUE;
}

void miRecolorCursor(Screen* pScreen, Cursor* pCursor, Bool displayed) {
    // The old realized form goes first, then the cursor is realized again with its new colours and
    // shown if it was on display.
    pScreen->UnrealizeCursor(pScreen, pCursor);
    {
        // The inner block limits the guard to the realizing call; displaying the cursor runs
        // without it.
        MustHaveMemory must;
        pScreen->RealizeCursor(pScreen, pCursor);
    }
    if (displayed) pScreen->DisplayCursor(pScreen, pCursor);
}

void miPointerWarpCursor(Screen* pScreen, int x, int y) {
    PointerScreenPriv* priv = Priv(pScreen);
    // TRUE asks for the reading side to switch as well. With mieqSwitchScreen, events already
    // stamped with the new screen then cause no further screen change.
    if (pScreen != miPointer.pScreen) priv->screenFuncs->NewEventScreen(pScreen, TRUE);
    if (GenerateEvent) {
        // This path also queues an event and adds to the motion history; the silent one below does
        // neither.
        miPointerMove(pScreen, x, y, GetTimeInMillis());
        return;
    }
    if (!priv->waitForUpdate && pScreen == miPointer.pSpriteScreen) {
        miPointer.devx = x;
        miPointer.devy = y;
        priv->spriteFuncs->MoveCursor(pScreen, x, y);
    }
    miPointer.x = x;
    miPointer.y = y;
    miPointer.pScreen = pScreen;
}

void miPointerUpdate() {
    Screen* pScreen = miPointer.pScreen;
    if (!pScreen) return;
    Cursor* pCursor = miPointer.pCursor;
    int x = miPointer.x, y = miPointer.y;
    PointerScreenPriv* priv = Priv(pScreen);
    if (pScreen != miPointer.pSpriteScreen) {
        // The image is removed from the old screen before that screen is told the pointer left,
        // and the new screen is told of the arrival before the image is drawn there.
        if (Screen* old = miPointer.pSpriteScreen) {
            PointerScreenPriv* oldPriv = Priv(old);
            if (pCursor) oldPriv->spriteFuncs->SetCursor(old, nullptr, 0, 0);
            oldPriv->screenFuncs->CrossScreen(old, FALSE);
        }
        priv->screenFuncs->CrossScreen(pScreen, TRUE);
        priv->spriteFuncs->SetCursor(pScreen, pCursor, x, y);
        miPointer.devx = x;
        miPointer.devy = y;
        miPointer.pSpriteCursor = pCursor;
        miPointer.pSpriteScreen = pScreen;
    } else if (pCursor != miPointer.pSpriteCursor) {
        // Setting the cursor also places it, so a change of both cursor and position needs no
        // separate move.
        priv->spriteFuncs->SetCursor(pScreen, pCursor, x, y);
        miPointer.devx = x;
        miPointer.devy = y;
        miPointer.pSpriteCursor = pCursor;
    } else if (x != miPointer.devx || y != miPointer.devy) {
        miPointer.devx = x;
        miPointer.devy = y;
        priv->spriteFuncs->MoveCursor(pScreen, x, y);
    }
}

void miPointerAbsoluteCursor(int x, int y, CARD32 time) {
    Screen* pScreen = miPointer.pScreen;
    if (!pScreen) return;
    if ((x < 0 || x >= pScreen->width || y < 0 || y >= pScreen->height) && !miPointer.confined) {
        Screen* newScreen = pScreen;
        // The hook may replace the screen and both coordinates through these pointers; the limits
        // below then apply to what it returned.
        Priv(pScreen)->screenFuncs->CursorOffScreen(&newScreen, &x, &y);
        if (newScreen != pScreen) {
            // FALSE switches only the screen stamped on new events. With mieqSwitchScreen, the
            // reading side follows when it reaches one of them, so older events are still handled
            // on the old screen.
            Priv(pScreen)->screenFuncs->NewEventScreen(newScreen, FALSE);
            pScreen = newScreen;
            miPointer.limits.x2 = static_cast<INT16>(pScreen->width);
            miPointer.limits.y2 = static_cast<INT16>(pScreen->height);
        }
    }
    // The far limits are exclusive: with x2 at 1024 the largest x is 1023.
    const Box& limits = miPointer.limits;
    if (x < limits.x1)
        x = limits.x1;
    else if (x >= limits.x2)
        x = limits.x2 - 1;
    if (y < limits.y1)
        y = limits.y1;
    else if (y >= limits.y2)
        y = limits.y2 - 1;
    // Pushing against an edge clamps to the same spot, and no event or history entry is made for
    // it.
    if (x == miPointer.x && y == miPointer.y && pScreen == miPointer.pScreen) return;
    miPointerMove(pScreen, x, y, time);
}

void miPointerDeltaCursor(int dx, int dy, CARD32 time) {
    // Steps add to the logical position, not the drawn one, so motion adds up correctly while the
    // image lags behind.
    miPointerAbsoluteCursor(miPointer.x + dx, miPointer.y + dy, time);
}

void miPointerPosition(int* x, int* y) {
    *x = miPointer.x;
    *y = miPointer.y;
}

void _miRegisterPointerDevice(Screen*, InputDevice* device) {
    miPointer.pPointer = device;
}

void miRegisterPointerDevice(Screen*, InputDevice* device) {
    miPointer.pPointer = device;
}

int miPointerGetMotionBufferSize() {
    return MOTION_SIZE;
}

int miPointerGetMotionEvents(InputDevice*, TimeCoord* coords, CARD32 start, CARD32 stop, Screen*) {
    int count = 0;
    // Copies entries from start up to but not including stop, oldest first: with times 100, 105
    // and 110, asking for 100 to 110 gives two. Stopping at the first late entry relies on the
    // history being in time order. The caller's array needs room for up to MOTION_SIZE - 1
    // entries.
    for (int i = miPointer.history_start; i != miPointer.history_end; i = (i + 1) % MOTION_SIZE) {
        const MotionHistoryEntry& entry = miPointer.history[i];
        if (entry.ms >= stop) break;
        if (entry.ms >= start) {
            coords[count].time = entry.ms;
            coords[count].x = entry.x;
            coords[count].y = entry.y;
            count++;
        }
    }
    return count;
}

namespace {

constexpr int QueueSize = 256;

struct QueuedEvent {
    xEvent event;
    Screen* pScreen;
};

struct EventQueue {
    // Head is the next event to read, tail the next slot to fill, and equal values mean empty. One
    // slot stays unused to tell full from empty, so 255 events fit.
    volatile CARD32 head, tail;
    CARD32 lastEventTime;
    Bool lastMotion;
    QueuedEvent events[QueueSize];
    InputDevice* pKbd;
    InputDevice* pPtr;
    // The screen stamped on incoming events and the one events are being handled on. They differ
    // while events from before a screen change are still waiting.
    Screen* pEnqueueScreen;
    Screen* pDequeueScreen;
};
EventQueue miEventQueue;

} // namespace

Bool mieqInit(InputDevice* keyboard, InputDevice* pointer) {
    miEventQueue.head = 0;
    miEventQueue.tail = 0;
    miEventQueue.lastEventTime = GetTimeInMillis();
    miEventQueue.pKbd = keyboard;
    miEventQueue.pPtr = pointer;
    miEventQueue.lastMotion = FALSE;
    miEventQueue.pEnqueueScreen = screenInfo.screens[0];
    miEventQueue.pDequeueScreen = miEventQueue.pEnqueueScreen;
    // Hands over the two indices by address, so pending input can be noticed by comparing them
    // without calling into the queue.
    SetInputCheck(&miEventQueue.head, &miEventQueue.tail);
    return TRUE;
}

void mieqEnqueue(xEvent* event) {
    bool motion = event->u.u.type == MotionNotify;
    CARD32 oldtail = miEventQueue.tail;
    // A motion following a motion still in the queue replaces it: with tail at 5, slot 4 is
    // rewritten and tail stays. A burst therefore takes one slot and cannot crowd out keys and
    // buttons. An empty queue has no entry to replace.
    if (motion && miEventQueue.lastMotion && oldtail != miEventQueue.head) {
        oldtail = oldtail == 0 ? QueueSize - 1 : oldtail - 1;
    } else {
        CARD32 newtail = (oldtail + 1) % QueueSize;
        if (newtail == miEventQueue.head) return; // full: dropped
        miEventQueue.tail = newtail;
    }
    miEventQueue.lastMotion = motion;
    QueuedEvent& slot = miEventQueue.events[oldtail];
    slot.event = *event;
    // Device times slightly behind the queue's are taken as the queue's.
    CARD32 time = event->u.keyButtonPointer.time;
    CARD32 behind = miEventQueue.lastEventTime - time;
    if (time != miEventQueue.lastEventTime && behind < 10000)
        slot.event.u.keyButtonPointer.time = miEventQueue.lastEventTime;
    slot.pScreen = miEventQueue.pEnqueueScreen;
}

void mieqSwitchScreen(Screen* pScreen, Bool fromDIX) {
    miEventQueue.pEnqueueScreen = pScreen;
    // Moving both sides together keeps the next event from being taken for a screen change.
    if (fromDIX) miEventQueue.pDequeueScreen = pScreen;
}

void mieqProcessInputEvents() {
    while (miEventQueue.head != miEventQueue.tail) {
        if (screenIsSaved == ScreenSaverOn) SaveScreens(ScreenSaverOff, ScreenSaverReset);
        QueuedEvent& entry = miEventQueue.events[miEventQueue.head];
        CARD32 next = (miEventQueue.head + 1) % QueueSize;
        // An event from another screen is used up by the switch: its root coordinates tell
        // NewCurrentScreen where the pointer arrives, and the event itself goes to no device.
        if (entry.pScreen != miEventQueue.pDequeueScreen) {
            miEventQueue.pDequeueScreen = entry.pScreen;
            int x = entry.event.u.keyButtonPointer.rootX, y = entry.event.u.keyButtonPointer.rootY;
            miEventQueue.head = next;
            NewCurrentScreen(miEventQueue.pDequeueScreen, x, y);
            continue;
        }
        // Once head moves on, the slot may be filled again while the device is still working, so
        // the device gets a copy.
        xEvent copy = entry.event;
        miEventQueue.head = next;
        // Key events go to the keyboard; everything else, motion and buttons included, goes to the
        // pointer.
        InputDevice* device = copy.u.u.type == KeyPress || copy.u.u.type == KeyRelease
                                  ? miEventQueue.pKbd
                                  : miEventQueue.pPtr;
        device->processInputProc(&copy, device, 1);
    }
}
