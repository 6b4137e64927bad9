// The device hooks the rest of the extension does not own yet: LED
// records.
#include "xkb/xkbdevice.h"

#include "base/xalloc.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbsrv.h"

void XkbFreeSrvLedInfo(XkbSrvLedInfo* info) {
    Xfree(info);
}
