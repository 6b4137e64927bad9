// Until the keyboard extension exists it stays disabled: devices get no
// extension state, so these hooks have nothing to build and little to free.
#include "xkb/xkbdevice.h"

#include "base/xalloc.h"
#include "core/input/devices.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbsrv.h"

void XkbInitDevice(InputDevice*) {}

Bool XkbFinishDeviceInit(InputDevice*) {
    return TRUE;
}

void XkbFreeInfo(XkbKeyboardServerInfo* info) {
    if (info) SrvXkbFreeKeyboard(info->description, 0, TRUE);
    Xfree(info);
}

void XkbFreeSrvLedInfo(XkbSrvLedInfo* info) {
    Xfree(info);
}

int XkbRemoveResourceClient(InputDevice* device, XID id) {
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

void ProcessKeyboardEvent(xEvent* events, InputDevice* keyboard, int count) {
    CoreProcessKeyboardEvent(events, keyboard, count);
}

void ProcessPointerEvent(xEvent* events, InputDevice* pointer, int count) {
    CoreProcessPointerEvent(events, pointer, count);
}
