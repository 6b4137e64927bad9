// The display layer's input queue: 256 events between the device readers
// and the devices' input procedures.
#include <mutex>
#include <string>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/os2/os2console.h"
#include "render/mipointer.h"

namespace {

constexpr CARD32 QueueSize = 256;

struct EventQueue {
    volatile CARD32 head; // next to hand out
    volatile CARD32 tail; // next free entry
    CARD32 lastTime;      // time of the newest queued event
    bool lastMotion;      // the newest queued event is a motion
    xEvent events[QueueSize];
};

EventQueue cvneq;

CARD32 Next(CARD32 i) {
    return (i + 1) % QueueSize;
}

InputDevice* DeviceFor(const xEvent& event) {
    CARD8 type = event.u.u.type;
    return type == KeyPress || type == KeyRelease ? inputInfo.keyboard : inputInfo.pointer;
}

// An extension device's event and the DeviceValuator events after it.
constexpr int MaxGroup =
    1 + (MaxExtensionDeviceAxes + MaxValuatorsPerEvent - 1) / MaxValuatorsPerEvent;

bool IsValuatorEvent(const xEvent& event) {
    return event.u.u.type == DeviceValuator;
}

void ProcessDeviceGroup(const xEvent& first) {
    xEvent group[MaxGroup];
    group[0] = first;
    int count = 1;
    while (count < MaxGroup && cvneq.head != cvneq.tail &&
           IsValuatorEvent(cvneq.events[cvneq.head])) {
        group[count++] = cvneq.events[cvneq.head];
        cvneq.head = Next(cvneq.head);
    }
    if (cvneq.head == cvneq.tail) cvneq.lastMotion = false;
    // Valuators that follow no device event belong to nothing.
    if (IsValuatorEvent(first)) return;
    CARD8 id = reinterpret_cast<const CARD8*>(&first)[DeviceIdAt] & 0x7F;
    if (InputDevice* device = LookupDeviceIntRec(id))
        device->processInputProc(group, device, count);
}

} // namespace

void cvneqInit() {
    cvneq.head = 0;
    cvneq.tail = 0;
    cvneq.lastTime = 0;
    cvneq.lastMotion = false;
    SetInputCheck(&cvneq.head, &cvneq.tail);
}

void cvneqEnqueue(xEvent* event) {
    bool motion = event->u.u.type == MotionNotify;
    bool queued = cvneq.head != cvneq.tail;
    xEvent copy = *event;
    // Device times never run backwards within the queue; a valuator
    // event has no time.
    if (IsValuatorEvent(copy)) {
        CARD32 next = Next(cvneq.tail);
        if (next == cvneq.head) return;
        cvneq.events[cvneq.tail] = copy;
        cvneq.lastMotion = false;
        cvneq.tail = next;
        return;
    }
    if (queued && static_cast<INT32>(copy.u.keyButtonPointer.time - cvneq.lastTime) < 0)
        copy.u.keyButtonPointer.time = cvneq.lastTime;
    // Motion after motion that is still waiting replaces it.
    if (motion && queued && cvneq.lastMotion) {
        cvneq.events[(cvneq.tail + QueueSize - 1) % QueueSize] = copy;
        cvneq.lastTime = copy.u.keyButtonPointer.time;
        return;
    }
    CARD32 next = Next(cvneq.tail);
    if (next == cvneq.head) return; // full: the event is lost, the queue stays whole
    cvneq.events[cvneq.tail] = copy;
    cvneq.lastTime = copy.u.keyButtonPointer.time;
    cvneq.lastMotion = motion;
    cvneq.tail = next;
}

void cvneqEnqueueGroup(xEvent* events, int count) {
    CARD32 used = (cvneq.tail + QueueSize - cvneq.head) % QueueSize;
    // A group is queued whole or not at all.
    if (count < 1 || used + static_cast<CARD32>(count) >= QueueSize) return;
    for (int i = 0; i < count; i++)
        cvneqEnqueue(&events[i]);
}

namespace {

// The viewport moves so that the pointer stays inside it, unless a
// direct-graphics client owns the display and its viewport.
void FollowPointer() {
    const int current = cvnInfo.currentScreen;
    if (current < 0 || current >= screenInfo.numScreens || !screenInfo.screens[current]) return;
    ScreenDriverRec* driver = cvnScreenDriver(screenInfo.screens[current]);
    if (!driver || !driver->AdjustFrame || (driver->directMode & 0x2)) return;
    int x = 0, y = 0;
    miPointerPosition(&x, &y);
    auto follow = [](int at, int& lo, int& hi, int extent) {
        const int size = hi - lo + 1;
        if (size <= 0 || size > extent) return false;
        int start = lo;
        if (at < lo) start = at;
        if (at > hi) start = at - size + 1;
        if (start + size > extent) start = extent - size;
        if (start < 0) start = 0;
        if (start == lo) return false;
        lo = start;
        hi = start + size - 1;
        return true;
    };
    const bool movedX = follow(x, driver->frameX0, driver->frameX1, driver->virtualX);
    const bool movedY = follow(y, driver->frameY0, driver->frameY1, driver->virtualY);
    if (movedX || movedY) driver->AdjustFrame(driver->frameX0, driver->frameY0);
}

} // namespace

void ProcessInputEvents() {
    cvnInfo.inputPending = FALSE;
    while (cvneq.head != cvneq.tail) {
        // Input ends an active saver.
        if (screenIsSaved == ScreenSaverOn) SaveScreens(ScreenSaverOff, ScreenSaverReset);
        xEvent event = cvneq.events[cvneq.head];
        cvneq.head = Next(cvneq.head);
        if (cvneq.head == cvneq.tail) cvneq.lastMotion = false;
        if (event.u.u.type >= EXTENSION_EVENT_BASE || IsValuatorEvent(event)) {
            ProcessDeviceGroup(event);
            continue;
        }
        InputDevice* device = DeviceFor(event);
        if (device) device->processInputProc(&event, device, 1);
    }
    miPointerUpdate();
    FollowPointer();
}

namespace {
struct EnterLeaveRecord {
    std::mutex lock;
    std::string calls;
};
EnterLeaveRecord& enterLeave = *new EnterLeaveRecord;
constexpr std::size_t maxEnterLeave = 64;
} // namespace

std::string cvnEnterLeaveCalls() {
    std::lock_guard<std::mutex> held(enterLeave.lock);
    return enterLeave.calls;
}

namespace {
void RecordEnterLeave(Bool enter) {
    std::lock_guard<std::mutex> held(enterLeave.lock);
    if (enterLeave.calls.size() >= maxEnterLeave) enterLeave.calls.erase(0, 1);
    enterLeave.calls += enter ? 'E' : 'L';
}
} // namespace

void cvnScreenEnterLeaveVT(ScreenDriverRec* driver, Bool enter, int screenIndex) {
    RecordEnterLeave(enter);
    if (driver && driver->EnterLeaveVT) driver->EnterLeaveVT(enter, screenIndex);
}

void cvnEnterLeaveVTAll(Bool enter) {
    RecordEnterLeave(enter);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenDriverRec* driver =
            screenInfo.screens[i] ? cvnScreenDriver(screenInfo.screens[i]) : nullptr;
        if (driver && driver->EnterLeaveVT) driver->EnterLeaveVT(enter, i);
    }
}

void cvnVTSwitch() {
    const int current = cvnInfo.currentScreen;
    ScreenDriverRec* driver =
        current >= 0 && current < screenInfo.numScreens && screenInfo.screens[current]
            ? cvnScreenDriver(screenInfo.screens[current])
            : nullptr;
    // A client drawing directly keeps the screen: the request stays
    // unanswered.
    if (driver && (driver->directMode & 0x2)) {
        cvnInfo.vtRequestsPending = FALSE;
        return;
    }
    if (cvnVTSema) {
        cvnEnterLeaveVTAll(FALSE);
        cvnVTSwitchAway();
        cvnVTSema = FALSE;
        return;
    }
    cvnVTSwitchTo();
    cvnVTSema = TRUE;
    cvnEnterLeaveVTAll(TRUE);
    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    if (DPMSEnabled) DPMSSet(0);
}

void cvnWakeup(pointer, int, pointer) {
    if (cvnInfo.kbdEvents) cvnInfo.kbdEvents();
    if (MouseDeviceRec* mouse = cvnInfo.mouseDev; mouse && mouse->mseEvents)
        mouse->mseEvents(mouse);
    if (cvnVTSwitchPending()) cvnVTSwitch();
    if (cvnInfo.inputPending) ProcessInputEvents();
}

void SetTimeSinceLastInputEvent() {
    UpdateCurrentTimeIf();
    lastDeviceEventTime = currentTime;
}
