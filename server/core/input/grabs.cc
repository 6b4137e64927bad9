// Active grabs of the core devices: activation and deactivation with their
// crossing and focus events, and the release of a departing client's grabs.
#include "base/protocol.h"
#include "core/dispatch/closedown.h"
#include "core/dispatch/dispatch.h"
#include "core/input/cursor.h"
#include "core/input/devices.h"
#include "core/input/sprite.h"
#include "core/resource/resource.h"

namespace {

constexpr int SyncNotGrabbed = 0;
constexpr int SyncThawed = 1;

void ClearHint(InputDevice* dev) {
    if (dev->valuator) dev->valuator->motionHintWindow = nullptr;
}

Window* FocusWindowOf(InputDevice* dev) {
    if (!dev->focus) return GetSpriteWindow();
    Window* focus = dev->focus->win;
    if (focus == FocusValue(FollowKeyboard)) focus = inputInfo.keyboard->focus->win;
    return focus;
}

// Every grab here is asynchronous: the implicit grab of a button press
// thaws the device it takes; other devices lose a freeze of this client.
void CheckGrabForSyncs(InputDevice* thisDev) {
    thisDev->sync.state = SyncThawed;
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next)
        if (dev != thisDev && dev->sync.other &&
            CLIENT_ID(dev->sync.other->resource) == CLIENT_ID(thisDev->grab->resource))
            dev->sync.other = nullptr;
}

void ReleaseOtherGrabs(InputDevice* thisDev, Grab* grab) {
    for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next)
        if (dev->sync.other == grab) dev->sync.other = nullptr;
    (void)thisDev;
}

} // namespace

void ActivatePointerGrab(InputDevice* mouse, Grab* grab, TimeStamp time, Bool autoGrab) {
    Window* oldWin = mouse->grab ? mouse->grab->window : GetSpriteWindow();
    DoEnterLeaveEvents(oldWin, grab->window, NotifyGrab);
    ClearHint(mouse);
    mouse->grabTime = time;
    if (grab->cursor) grab->cursor->refcnt++;
    mouse->activeGrab = *grab;
    mouse->grab = &mouse->activeGrab;
    mouse->fromPassiveGrab = autoGrab;
    CheckGrabForSyncs(mouse);
}

void DeactivatePointerGrab(InputDevice* mouse) {
    Grab* grab = mouse->grab;
    if (!grab) return;
    ClearHint(mouse);
    mouse->grab = nullptr;
    mouse->sync.state = SyncNotGrabbed;
    mouse->fromPassiveGrab = FALSE;
    ReleaseOtherGrabs(mouse, grab);
    DoEnterLeaveEvents(grab->window, GetSpriteWindow(), NotifyUngrab);
    if (grab->cursor) FreeCursor(grab->cursor, 0);
}

void ActivateKeyboardGrab(InputDevice* keybd, Grab* grab, TimeStamp time, Bool passive) {
    Window* oldWin = keybd->grab ? keybd->grab->window : FocusWindowOf(keybd);
    if (oldWin == FocusValue(FollowKeyboard)) oldWin = inputInfo.keyboard->focus->win;
    ClearHint(keybd);
    DoFocusEvents(keybd, oldWin, grab->window, NotifyGrab);
    keybd->grabTime = time;
    keybd->activeGrab = *grab;
    keybd->grab = &keybd->activeGrab;
    keybd->fromPassiveGrab = passive;
    CheckGrabForSyncs(keybd);
}

void DeactivateKeyboardGrab(InputDevice* keybd) {
    Grab* grab = keybd->grab;
    if (!grab) return;
    Window* focusWin = FocusWindowOf(keybd);
    ClearHint(keybd);
    keybd->grab = nullptr;
    keybd->sync.state = SyncNotGrabbed;
    keybd->fromPassiveGrab = FALSE;
    ReleaseOtherGrabs(keybd, grab);
    DoFocusEvents(keybd, grab->window, focusWin, NotifyUngrab);
}

// No device is ever frozen: only synchronous grabs freeze, and no request
// makes one yet.
void EnqueueEvent(xEvent* events, InputDevice* device, int count) {
    device->realInputProc(events, device, count);
}

void ReleaseActiveGrabs(Client* client) {
    bool done;
    do {
        done = true;
        for (InputDevice* dev = inputInfo.devices; dev; dev = dev->next) {
            if (dev->grab && CLIENT_ID(dev->grab->resource) == client->index) {
                dev->DeactivateGrab(dev);
                done = false;
            }
        }
    } while (!done);
}
