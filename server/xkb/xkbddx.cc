// The keyboard extension's hooks into the display layer and the devices.
#include "xkb/xkbddx.h"

#include <algorithm>
#include <cstring>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "core/input/sprite.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "os/os.h"
#include "os/osdep.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbsrv.h"

namespace {

// Controls that need the server to repeat keys itself.
constexpr CARD32 SlowBounceMouseKeys = 0x16;
// The rate at which XkbDDXUsesSoftRepeat can leave repeating to the keyboard; any other delay or
// interval calls for the server.
constexpr CARD16 HardwareRepeatDelay = 660, HardwareRepeatInterval = 40;

constexpr unsigned AbsoluteX = 1u << 1, AbsoluteY = 1u << 2;

// A valuator event's device id.
constexpr std::size_t ValuatorDeviceAt = 1;

// A made-up event of the pointer's kind: now, at the pointer.
xEvent PointerEvent(int type, int detail) {
    xEvent ev{};
    ev.u.u.type = static_cast<BYTE>(type);
    ev.u.u.detail = static_cast<BYTE>(detail);
    ev.u.keyButtonPointer.time = OsTimeInMillis();
    int x = 0, y = 0;
    GetSpritePosition(&x, &y);
    ev.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    ev.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    return ev;
}

} // namespace

// Wraps the control procedure saved in the extension state. While the server repeats keys, that
// procedure is shown autoRepeat off, so that the hardware does not repeat them too.
void XkbDDXKeybdCtrlProc(InputDevice* keyboard, KeyboardControl* ctrl) {
    const int realRepeat = ctrl->autoRepeat;
    if (keyboard->kbdfeed && XkbDDXUsesSoftRepeat(keyboard)) ctrl->autoRepeat = FALSE;
    XkbKeyboardServerInfo* xkbi = keyboard->key ? keyboard->key->xkbInfo : nullptr;
    if (xkbi && xkbi->savedKbdCtrlProc) xkbi->savedKbdCtrlProc(keyboard, ctrl);
    // ctrl may be the feedback's own structure, which XkbDDXUsesSoftRepeat reads. Left at FALSE,
    // the next call would find repeat switched off and lose the user's setting.
    ctrl->autoRepeat = realRepeat;
}

Bool XkbDDXUsesSoftRepeat(InputDevice* keyboard) {
    if (!keyboard || !keyboard->kbdfeed || !keyboard->kbdfeed->ctrl.autoRepeat) return FALSE;
    XkbKeyboardServerInfo* xkbi = keyboard->key ? keyboard->key->xkbInfo : nullptr;
    if (!xkbi || !xkbi->description || !xkbi->description->controls) return FALSE;
    const XkbControls* ctrls = xkbi->description->controls;
    // At 660 and 40 with no slow, bounce or mouse keys enabled, the hardware can do the work. A
    // delay of 500, or slow keys at any rate, moves on to the last test, where the repeat control
    // itself must be on.
    if (ctrls->repeatDelay == HardwareRepeatDelay &&
        ctrls->repeatInterval == HardwareRepeatInterval &&
        !(ctrls->enabledControls & SlowBounceMouseKeys))
        return FALSE;
    return (ctrls->enabledControls & XkbRepeatKeysMask) != 0;
}

void XkbDDXChangeControls(InputDevice* keyboard, const XkbControls* oldCtrls,
                          const XkbControls* newCtrls) {
    // The exclusive or leaves the controls that were switched; unless per-key repeat is among
    // them, the device is not called.
    if (!((oldCtrls->enabledControls ^ newCtrls->enabledControls) & XkbPerKeyRepeatMask)) return;
    KbdFeedbackClass* feedback = keyboard->kbdfeed;
    // The settings are unchanged, but running the procedure again makes it decide afresh against
    // the new controls.
    if (feedback && feedback->CtrlProc) feedback->CtrlProc(keyboard, &feedback->ctrl);
}

void XkbDDXFakePointerButton(int event, int button) {
    InputDevice* pointer = LookupPointerDevice();
    if (!pointer) return;
    xEvent ev = PointerEvent(event, button);
    // The event enters by the pointer's own input procedure, so it is handled like one from the
    // device.
    pointer->processInputProc(&ev, pointer, 1);
}

void XkbDDXFakePointerMotion(unsigned flags, int x, int y) {
    Window* under = GetSpriteWindow();
    if (!under) return;
    Screen* pScreen = under->drawable.pScreen;
    int oldX = 0, oldY = 0;
    GetSpritePosition(&oldX, &oldY);
    long newX = (flags & AbsoluteX) ? x : static_cast<long>(oldX) + x;
    long newY = (flags & AbsoluteY) ? y : static_cast<long>(oldY) + y;
    // The pointer stops at the edges of the screen it is on: x 5000 on a width of 1920 becomes
    // 1919. The inner max keeps the upper bound from falling below the lower one, which clamp
    // requires.
    newX = std::clamp<long>(newX, 0, std::max(0, pScreen->width - 1));
    newY = std::clamp<long>(newY, 0, std::max(0, pScreen->height - 1));
    if (pScreen->SetCursorPosition)
        pScreen->SetCursorPosition(pScreen, static_cast<int>(newX), static_cast<int>(newY), TRUE);
}

void XkbDDXFakeDeviceButton(InputDevice* device, Bool press, int button) {
    // The core pointer is served by XkbDDXFakePointerButton; a device that is switched off sends
    // nothing.
    if (!device || device == LookupPointerDevice() || !device->on) return;
    const int axes = device->valuator ? device->valuator->numAxes : 0;
    const int n = std::min(axes, MaxValuatorsPerEvent);
    xEvent events[2]{};
    events[0] = PointerEvent(press ? DeviceButtonPress : DeviceButtonRelease, button);
    auto* bytes = reinterpret_cast<CARD8*>(&events[0]);
    // The extra bit in the device id announces that a valuator event follows, so it has to agree
    // with the count passed at the end.
    bytes[DeviceIdAt] = static_cast<CARD8>(device->id | (n > 0 ? MoreEventsBit : 0));
    if (n > 0) {
        auto* val = reinterpret_cast<CARD8*>(&events[1]);
        val[0] = static_cast<CARD8>(DeviceValuator);
        val[ValuatorDeviceAt] = device->id;
        val[DeviceValuatorCountAt] = static_cast<CARD8>(n);
        val[DeviceValuatorFirstAt] = 0;
        for (int i = 0; i < n; i++) {
            INT32 value = device->valuator->axisVal[i];
            // Copied bytewise because the target is an offset inside a byte view of the event, not
            // an INT32 object.
            std::memcpy(val + DeviceValuatorValuesAt + 4 * i, &value, sizeof value);
        }
    }
    device->processInputProc(events, device, n > 0 ? 2 : 1);
}

int XkbDDXTerminateServer(InputDevice*, KeyCode, XkbAction*) {
    GiveUp(1);
    return 0;
}

int XkbDDXSwitchScreen(InputDevice*, KeyCode, XkbAction*) {
    return 1;
}

int XkbDDXInitDevice(InputDevice*) {
    return 1;
}

void XkbDDXKeyClick(InputDevice*, int, int) {}

void XkbDDXUpdateDeviceIndicators(InputDevice* device, XkbSrvLedInfo* sli, CARD32 state) {
    if (!device || !sli) return;
    // The first keyboard feedback's procedure drives the keyboard's own
    // lights; any other feedback's drives its own.
    if (KbdFeedbackClass* kf = sli->kf) {
        // The new lights are stored before the call because the procedure is handed this
        // structure.
        kf->ctrl.leds = state;
        if (kf->CtrlProc) kf->CtrlProc(device, &kf->ctrl);
    } else if (LedFeedbackClass* lf = sli->lf) {
        lf->ctrl.led_values = state;
        if (lf->CtrlProc) lf->CtrlProc(device, &lf->ctrl);
    }
}
