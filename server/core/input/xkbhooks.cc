// The keyboard-extension hooks with the extension disabled: devices get no
// extension state, the core's own input procedures run, and what a device
// still holds is freed plainly.
#include "core/input/xkbhooks.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/input/devices.h"

// Supplies the default xkbHooks table, so that callers can go through its pointers without testing
// them for null. Most entries do nothing or report success; the event entries lead straight to the
// core's own procedures. KeyboardGrabState reads the flag below on each call to choose between the
// core key state and the hook.
Bool noXkbExtension = TRUE;

namespace {

void NoXkbInitDevice(InputDevice*) {}
Bool NoXkbFinishDeviceInit(InputDevice*) {
    return TRUE;
}
void FreeInfo(XkbKeyboardServerInfo* info) {
    Xfree(info);
}
void FreeSrvLedInfo(XkbSrvLedInfo* info) {
    Xfree(info);
}
// Walks the links rather than the records, so unlinking the head also updates
// device->xkb_interest. Returns 1 after the first match, 0 when none is found.
int RemoveInterest(InputDevice* device, XID id) {
    for (XkbInterest** link = &device->xkb_interest; *link; link = &(*link)->next) {
        if ((*link)->resource == id) {
            XkbInterest* gone = *link;
            *link = gone->next;
            Xfree(gone);
            return 1;
        }
    }
    return 0;
}
int NoXkbArguments(int, char*[], int) {
    return 0;
}
void NoXkbUsage() {}
int NoMappingChange(InputDevice*, int, KeyCode, CARD8, Client*) {
    return Success;
}
void NoRepeatKeys(InputDevice*, int, int) {}
void NoComputedAutoRepeats(InputDevice*, unsigned) {}
// A missing keyboard or one without a key class counts as no modifiers held.
CARD16 CoreKeyState(InputDevice* keyboard) {
    return keyboard && keyboard->key ? keyboard->key->state : 0;
}
Bool PassEvents(Client*, int count, const xEvent* events, xEvent* copy) {
    // The copy is filled even though nothing is adjusted, since it is the batch meant for the
    // client. It needs room for count events and must not overlap the source.
    std::memcpy(copy, events, static_cast<std::size_t>(count) * sizeof(xEvent));
    return TRUE;
}
void CoreBell(InputDevice* keyboard, int percent, Client*) {
    // A keyboard without bell feedback stays silent.
    if (keyboard && keyboard->kbdfeed)
        keyboard->kbdfeed->BellProc(percent, keyboard, &keyboard->kbdfeed->ctrl, 0);
}

void NoIndicators(InputDevice*, CARD32, CARD32, Client*) {}

} // namespace

XkbHooks xkbHooks = {
    .XkbInitDevice = NoXkbInitDevice,
    .XkbFinishDeviceInit = NoXkbFinishDeviceInit,
    .XkbFreeInfo = FreeInfo,
    .XkbFreeSrvLedInfo = FreeSrvLedInfo,
    .XkbRemoveResourceClient = RemoveInterest,
    .ProcessKeyboardEvent = CoreProcessKeyboardEvent,
    .ProcessPointerEvent = CoreProcessPointerEvent,
    .XkbProcessArguments = NoXkbArguments,
    .XkbUseMsg = NoXkbUsage,
    .XkbApplyMappingChange = NoMappingChange,
    .XkbSetRepeatKeys = NoRepeatKeys,
    .XkbDisableComputedAutoRepeats = NoComputedAutoRepeats,
    .XkbGrabState = CoreKeyState,
    .XkbFilterEvents = PassEvents,
    .XkbHandleBell = CoreBell,
    .XkbSetIndicators = NoIndicators,
};

CARD16 KeyboardGrabState(InputDevice* keyboard) {
    if (!keyboard || !keyboard->key) return 0;
    return noXkbExtension ? keyboard->key->state : xkbHooks.XkbGrabState(keyboard);
}
