// The device hooks the rest of the extension does not own yet: LED
// records and interests.
#include "xkb/xkbdevice.h"

#include "base/xalloc.h"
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
