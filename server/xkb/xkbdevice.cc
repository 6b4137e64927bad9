// The device hooks the rest of the extension does not own yet: LED
// records, interests, and key and pointer processing, which stays the
// core's until key actions land.
#include "xkb/xkbdevice.h"

#include "base/xalloc.h"
#include "core/input/devices.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbsrv.h"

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
