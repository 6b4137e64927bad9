// The input-device registry: adding, enabling, disabling, closing and
// removing devices, and the core keyboard and pointer.
#include "core/input/devices.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/input/xkbhooks.h"
#include "os/os.h"

InputInfo inputInfo;

namespace {

// Input procedure of a device nobody has registered yet.
void NoInputProc(xEvent*, InputDevice*, int) {}

bool OnList(InputDevice* list, InputDevice* device) {
    for (; list; list = list->next)
        if (list == device) return true;
    return false;
}

// Unlinks the device from the list; false when it is not there.
bool Unlink(InputDevice** list, InputDevice* device) {
    for (InputDevice** link = list; *link; link = &(*link)->next) {
        if (*link == device) {
            *link = device->next;
            device->next = nullptr;
            return true;
        }
    }
    return false;
}

void Push(InputDevice** list, InputDevice* device) {
    device->next = *list;
    *list = device;
}

char* CopyString(const char* text) {
    std::size_t length = std::strlen(text);
    auto* copy = XallocArray<char>(length + 1);
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

template <typename Feedback, typename FreeLed> void FreeFeedbacks(Feedback* list, FreeLed freeLed) {
    while (list) {
        Feedback* next = list->next;
        freeLed(list);
        Xfree(list);
        list = next;
    }
}

void CloseDevice(InputDevice* device) {
    if (device->inited) device->deviceProc(device, DeviceClose);
    Xfree(device->name);
    if (KeyClass* key = device->key) {
        xkbHooks.XkbFreeInfo(key->xkbInfo);
        Xfree(key->curKeySyms.map);
        Xfree(key->modifierKeyMap);
        Xfree(key);
        // The interests removed below must not reach the freed state.
        device->key = nullptr;
    }
    Xfree(device->valuator);
    if (ButtonClass* button = device->button) {
        Xfree(button->xkb_acts);
        Xfree(button);
    }
    if (FocusClass* focus = device->focus) {
        Xfree(focus->trace);
        Xfree(focus);
    }
    Xfree(device->proximity);
    FreeFeedbacks(device->kbdfeed,
                  [](KbdFeedbackClass* f) { xkbHooks.XkbFreeSrvLedInfo(f->xkb_sli); });
    FreeFeedbacks(device->ptrfeed, [](PtrFeedbackClass*) {});
    FreeFeedbacks(device->intfeed, [](IntegerFeedbackClass*) {});
    FreeFeedbacks(device->stringfeed, [](StringFeedbackClass* f) {
        Xfree(f->ctrl.symbols_supported);
        Xfree(f->ctrl.symbols_displayed);
    });
    FreeFeedbacks(device->bell, [](BellFeedbackClass*) {});
    FreeFeedbacks(device->leds,
                  [](LedFeedbackClass* f) { xkbHooks.XkbFreeSrvLedInfo(f->xkb_sli); });
    while (device->xkb_interest) {
        XkbInterest* first = device->xkb_interest;
        xkbHooks.XkbRemoveResourceClient(device, first->resource);
        if (device->xkb_interest == first) break; // a hook that removed nothing must not spin
    }
    Xfree(device->sync.event);
    Xfree(device);
}

// The lowest id no live device holds: after a removal the count may equal
// the id of a device still there.
CARD8 FreeDeviceId() {
    bool used[MAX_DEVICES] = {};
    for (InputDevice* list : {inputInfo.devices, inputInfo.off_devices})
        for (InputDevice* d = list; d; d = d->next)
            if (d->id < MAX_DEVICES) used[d->id] = true;
    int id = 0;
    while (id < MAX_DEVICES - 1 && used[id])
        id++;
    return static_cast<CARD8>(id);
}

} // namespace

InputDevice* _AddInputDevice(DeviceProc deviceProc, Bool autoStart) {
    if (inputInfo.numDevices >= MAX_DEVICES) return nullptr;
    auto* device = XcallocArray<InputDevice>(1);
    if (!device) return nullptr;
    device->name = nullptr;
    device->type = 0;
    device->id = FreeDeviceId();
    inputInfo.numDevices++;
    device->on = FALSE;
    device->processInputProc = NoInputProc;
    device->realInputProc = NoInputProc;
    device->enqueueInputProc = EnqueueEvent;
    device->deviceProc = deviceProc;
    device->startup = autoStart;
    device->sync.frozen = FALSE;
    device->sync.other = nullptr;
    device->sync.state = SyncNotGrabbed;
    device->sync.event = nullptr;
    device->sync.evcount = 0;
    device->grab = nullptr;
    device->grabTime = currentTime;
    device->fromPassiveGrab = FALSE;
    Push(&inputInfo.off_devices, device);
    return device;
}

InputDevice* AddInputDevice(DeviceProc deviceProc, Bool autoStart) {
    return _AddInputDevice(deviceProc, autoStart);
}

int ActivateDevice(InputDevice* device) {
    int result = device->deviceProc(device, DeviceInit);
    device->inited = (result == Success);
    return result;
}

Bool EnableDevice(InputDevice* device) {
    if (!device->inited || !OnList(inputInfo.off_devices, device)) return FALSE;
    if (device->deviceProc(device, DeviceOn) != Success) return FALSE;
    Unlink(&inputInfo.off_devices, device);
    Push(&inputInfo.devices, device);
    return TRUE;
}

Bool DisableDevice(InputDevice* device) {
    if (!OnList(inputInfo.devices, device)) return FALSE;
    device->deviceProc(device, DeviceOff);
    Unlink(&inputInfo.devices, device);
    Push(&inputInfo.off_devices, device);
    return TRUE;
}

int InitAndStartDevices() {
    for (InputDevice* device = inputInfo.off_devices; device; device = device->next)
        ActivateDevice(device);
    // Enabling unlinks the device, so take its successor first.
    for (InputDevice *device = inputInfo.off_devices, *next; device; device = next) {
        next = device->next;
        if (device->startup && device->inited) EnableDevice(device);
    }
    InputDevice* keyboard = inputInfo.keyboard;
    InputDevice* pointer = inputInfo.pointer;
    if (!keyboard || !pointer || !OnList(inputInfo.devices, keyboard) ||
        !OnList(inputInfo.devices, pointer))
        return BadImplementation;
    return Success;
}

void CloseDownDevices() {
    // The records are freed here, so the lists must not keep them.
    for (InputDevice** list : {&inputInfo.devices, &inputInfo.off_devices}) {
        while (InputDevice* device = *list) {
            *list = device->next;
            CloseDevice(device);
        }
    }
    inputInfo.numDevices = 0;
    inputInfo.keyboard = nullptr;
    inputInfo.pointer = nullptr;
}

void RemoveDevice(InputDevice* device) {
    if (!Unlink(&inputInfo.devices, device) && !Unlink(&inputInfo.off_devices, device)) {
        ErrorF("Internal Error! Attempt to remove a non-existent device\n");
        return;
    }
    if (inputInfo.keyboard == device) inputInfo.keyboard = nullptr;
    if (inputInfo.pointer == device) inputInfo.pointer = nullptr;
    inputInfo.numDevices--;
    CloseDevice(device);
}

void _RegisterPointerDevice(InputDevice* device) {
    inputInfo.pointer = device;
    ProcessInputProc proc = noXkbExtension ? CoreProcessPointerEvent : xkbHooks.ProcessPointerEvent;
    device->processInputProc = proc;
    device->realInputProc = proc;
    device->ActivateGrab = ActivatePointerGrab;
    device->DeactivateGrab = DeactivatePointerGrab;
    if (!device->name) device->name = CopyString("pointer");
}

void RegisterPointerDevice(InputDevice* device) {
    _RegisterPointerDevice(device);
}

void _RegisterKeyboardDevice(InputDevice* device) {
    inputInfo.keyboard = device;
    ProcessInputProc proc =
        noXkbExtension ? CoreProcessKeyboardEvent : xkbHooks.ProcessKeyboardEvent;
    device->processInputProc = proc;
    device->realInputProc = proc;
    device->ActivateGrab = ActivateKeyboardGrab;
    device->DeactivateGrab = DeactivateKeyboardGrab;
    if (!device->name) device->name = CopyString("keyboard");
}

void RegisterKeyboardDevice(InputDevice* device) {
    _RegisterKeyboardDevice(device);
}

InputDevice* LookupKeyboardDevice() {
    return inputInfo.keyboard;
}

InputDevice* LookupPointerDevice() {
    return inputInfo.pointer;
}

InputDevice* LookupDevice(int id) {
    for (InputDevice* list : {inputInfo.devices, inputInfo.off_devices})
        for (InputDevice* device = list; device; device = device->next)
            if (device->id == static_cast<CARD8>(id)) return device;
    return nullptr;
}

int NumMotionEvents() {
    InputDevice* pointer = inputInfo.pointer;
    return pointer && pointer->valuator ? pointer->valuator->numMotionEvents : 0;
}

void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode) {
    InputDevice* keyboard = inputInfo.keyboard;
    if (!keyboard || !keyboard->key) return;
    *minCode = keyboard->key->curKeySyms.minKeyCode;
    *maxCode = keyboard->key->curKeySyms.maxKeyCode;
}
