// The mouse through the OS/2 mouse driver: the core pointer's procedure for
// "OsMouse", a thread reading the driver's events into a queue, the reader
// the wakeup handler calls, and the serial-mouse hooks, which do nothing
// here.
#include <cstdio>
#include <new>
#include <unistd.h>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/inputstr.h"
#include "core/screen/screen.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/os2/os2console.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"
#include "platform/console/console.h"
#include "render/mipointer.h"

// Made, already posted, by the first DeviceInit; the reader gives it to DosReadQueue, which needs
// one for reads that do not wait.
HEV hMouseSem = 0;

namespace {

// 0xFFFF means not opened yet.
HMOU hMouse = 0xFFFF;
// Becomes 1 when the semaphore and the thread exist and is not cleared again, so a later
// DeviceInit starts no second thread.
int HandleValid = 0;
HQUEUE hMouseQueue = 0;
int MouseTid = 0;

// One driver event travels as one queue element, so the reader never sees
// half of one.
struct MouseReport {
    int dx, dy;
    USHORT state;
};

// Opens the driver once and keeps the handle through later calls. Failure is fatal, so a caller
// may use hMouse as soon as this returns.
void OpenMouse() {
    if (hMouse != 0xFFFF) return;
    HMOU handle = 0;
    APIRET rc = MouOpen(nullptr, &handle);
    if (rc != NO_ERROR) FatalError("Cannot open mouse, rc=%d\n", static_cast<int>(rc));
    hMouse = handle;
}

// The driver has two bits per button, for held while moving and held while still; either one
// counts as pressed. State 0x0A gives 0x5, two buttons at once.
int ButtonWord(USHORT state) {
    int buttons = 0;
    if (state & 0x06) buttons |= 0x4;
    if (state & 0x18) buttons |= 0x1;
    if (state & 0x60) buttons |= 0x2;
    return buttons;
}

// The mask picks the kinds of event the driver reports; 0 silences it without closing the handle.
void SetMask(USHORT mask) {
    USHORT status = 0x300;
    MouSetDevStatus(&status, hMouse);
    MouSetEventMask(&mask, hMouse);
}

} // namespace

// DeviceInit has to come first: the on, off and close calls answer -1 until it has set
// HandleValid.
int cvnOsMouseProc(InputDevice* device, int what) {
    switch (what) {
    case DeviceInit: {
        device->on = FALSE;
        OpenMouse();
        if (cvnInfo.mouseDev) cvnInfo.mouseDev->mseFd = -1;
        MouFlushQue(hMouse);
        USHORT count = 0;
        if (MouGetNumButtons(&count, hMouse) == NO_ERROR)
            os2Log("cvn-OS/2: OsMouse has %d button(s).\n", count);
        else
            count = 0;
        // Two buttons are reported as three so that emulation can give the
        // middle one.
        if (count == 2) count = 3;
        // Button numbers start at 1, so the map has one entry more than there are buttons. For
        // three buttons it is 0, 1, 2, 3, each standing for itself.
        CARD8* map = static_cast<CARD8*>(Xalloc(count + 1u));
        if (!map) FatalError("Failed to allocate OsMouse map structure\n");
        for (unsigned i = 0; i <= count; i++)
            map[i] = static_cast<CARD8>(i);
        InitPointerDeviceStruct(device, map, count, miPointerGetMotionEvents,
                                os2DisplayProcs().cvnMseCtrl, miPointerGetMotionBufferSize());
        Xfree(map);
        Screen* screen = screenInfo.numScreens > 0 ? screenInfo.screens[0] : nullptr;
        int width = screen ? screen->width : 0, height = screen ? screen->height : 0;
        InitValuatorAxisStruct(device, 0, 0, width, 1, 0, 1);
        InitValuatorAxisStruct(device, 1, 0, height, 1, 0, 1);
        // The pointer starts at the middle of the first screen: 512, 384 on one of 1024 by 768.
        // Without a screen it starts at 0, 0.
        if (device->valuator && device->valuator->numAxes >= 2) {
            device->valuator->axisVal[0] = width / 2;
            device->valuator->axisVal[1] = height / 2;
        }
        // The semaphore is made before the thread starts and HandleValid is set last, because the
        // queue readers take it as leave to use the semaphore.
        if (!HandleValid) {
            APIRET rc = DosCreateEventSem(nullptr, &hMouseSem, DC_SEM_SHARED, TRUE);
            if (rc != NO_ERROR)
                FatalError("cvnOpenMouse: could not create mouse queue semaphore, rc=%d\n",
                           static_cast<int>(rc));
            MouseTid = _beginthread(os2MouseEventThread, nullptr, 16384, nullptr);
            os2Log("cvn-OS/2: Started Mouse event thread, Tid=%d\n", MouseTid);
            DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, static_cast<ULONG>(MouseTid));
            HandleValid = 1;
        }
        return 0;
    }
    case DeviceOn:
        if (!HandleValid) return -1;
        if (MouseDeviceRec* mouse = cvnInfo.mouseDev) {
            // Button and emulation state from before a switch-off must not carry over as a press
            // that is no longer held.
            mouse->lastButtons = 0;
            mouse->emulateState = 0;
        }
        device->on = TRUE;
        SetMask(0x7F);
        // Drops movements gathered before the device was switched on, which would otherwise make
        // the pointer jump.
        MouFlushQue(hMouse);
        return 0;
    case DeviceOff:
    // Closing does no more than switching off: handle, queue and thread stay, ready for the next
    // DeviceInit or DeviceOn.
    case DeviceClose:
        if (!HandleValid) return -1;
        device->on = FALSE;
        SetMask(0);
        return 0;
    default:
        return 0;
    }
}

// Blocks in the driver for each event and queues it for the server thread. An error from the
// driver or from the queue write ends the loop, after which the mouse gives no more events.
void os2MouseEventThread(void*) {
    char name[64];
    std::snprintf(name, sizeof name, "\\QUEUES\\CVNMOU\\%d", static_cast<int>(getpid()));
    APIRET rc = DosCreateQueue(&hMouseQueue, QUE_FIFO, name);
    os2Log("cvn-OS/2: Mouse Queue created, rc=%d\n", static_cast<int>(rc));
    DosPurgeQueue(hMouseQueue);
    for (;;) {
        MOUEVENTINFO event{};
        USHORT wait = MOU_WAIT;
        if ((rc = MouReadEventQue(&event, &wait, hMouse)) != NO_ERROR) {
            os2Log("Bad return code from mouse driver, rc=%d\n", static_cast<int>(rc));
            os2Log("Mouse aborting!\n");
            break;
        }
        // Only the pointer goes through the queue, so the report must outlive this round. When
        // memory runs out this one event is lost and the thread goes on.
        auto* report = new (std::nothrow) MouseReport{event.col, event.row, event.state};
        if (!report) continue;
        if ((rc = DosWriteQueue(hMouseQueue, 0, sizeof *report, report, 0)) != NO_ERROR) {
            // The write failed, so no reader will get this report and it is still the thread's to
            // free.
            delete report;
            break;
        }
        os2InputArrived();
    }
    os2Log("An unrecoverable error in mouse queue has occured, rc=%d. Mouse is shutting down.\n",
           static_cast<int>(rc));
    DosCloseQueue(hMouseQueue);
}

int os2MouseQueueQuery() {
    if (!HandleValid) return 1;
    ULONG posts;
    // Reset before counting: an event that arrives in between is then still seen in the count.
    DosResetEventSem(hMouseSem, &posts);
    ULONG count = 0;
    return hMouseQueue && DosQueryQueue(hMouseQueue, &count) == NO_ERROR && count > 0 ? 0 : 1;
}

// Drains the queue and posts each report as a relative movement with its button word. The argument
// is not used; events go to cvnInfo.pointerDevice.
void cvnOsMouseEvents(MouseDeviceRec*) {
    if (!HandleValid) return;
    for (;;) {
        Os2RequestData request{};
        ULONG length = 0;
        void* data = nullptr;
        BYTE priority = 0;
        if (!hMouseQueue || DosReadQueue(hMouseQueue, &request, &length, &data, 0, DCWW_NOWAIT,
                                         &priority, hMouseSem) != NO_ERROR) {
            ULONG posts;
            DosResetEventSem(hMouseSem, &posts);
            // Set on each drain, even one that found nothing queued.
            cvnInfo.inputPending = TRUE;
            return;
        }
        auto* report = static_cast<MouseReport*>(data);
        if (!report || length != sizeof *report) {
            ErrorF("Unexpected mouse event tag, %d\n", static_cast<int>(length));
            continue;
        }
        // The report is copied and freed before the event is posted, so nothing the handler does
        // can leave it behind.
        MouseReport r = *report;
        delete report;
        os2DisplayProcs().cvnPostMseEvent(cvnInfo.pointerDevice, ButtonWord(r.state), r.dx, r.dy);
    }
}

void cvnMouseInit() {}

int cvnMouseOn(MouseDeviceRec* mouse) {
    os2Log("\ncvn-OS/2: Calling MouseOn, a bad thing.... Must be some bug in the code!\n");
    // The handle is opened in the first server generation and kept in mseFd, apart from hMouse;
    // later generations use whatever mseFd holds.
    if (serverGeneration == 1) {
        HMOU handle = 0;
        APIRET rc = MouOpen(nullptr, &handle);
        if (rc != NO_ERROR) FatalError("Cannot open mouse, rc=%d\n", static_cast<int>(rc));
        mouse->mseFd = handle;
    }
    HMOU handle = static_cast<HMOU>(mouse->mseFd);
    MouFlushQue(handle);
    USHORT count = 0;
    if (MouGetNumButtons(&count, handle) == NO_ERROR) os2Log("OsMouse has %d button(s).\n", count);
    return mouse->mseFd;
}

// Closes nothing: a handle opened by cvnMouseOn stays open.
int cvnMouseOff(MouseDeviceRec*, Bool) {
    return -1;
}

void cvnSetMouseSpeed() {}

void cvnOsMouseOption() {}
