// The core keyboard's device procedure: bell and controls reach the
// console's keyboard.
#include "base/protocol.h"
#include "core/input/devices.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnKeymap.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/os2/os2console.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrules.h"

namespace {

constexpr int ScrollLed = 0x10, NumLed = 0x20, CapsLed = 0x40;

void cvnBell(int percent, InputDevice*, pointer ctrl, int) {
    auto* control = static_cast<KeyboardControl*>(ctrl);
    if (percent <= 0 || !control || control->bell <= 0) return;
    cvnSoundKbdBell(percent, control->bell_pitch, control->bell_duration);
}

// LEDs 1 to 3 are Caps, Num and Scroll Lock.
void cvnKbdCtrl(InputDevice*, KeyboardControl* ctrl) {
    cvnInfo.autoRepeat = ctrl->autoRepeat;
    int leds = 0;
    if (ctrl->leds & 1) leds |= CapsLed;
    if (ctrl->leds & 2) leds |= NumLed;
    if (ctrl->leds & 4) leds |= ScrollLed;
    cvnSetKbdLeds(leds);
}

} // namespace

void cvnKbdLeds() {
    // With the keyboard extension the lights are its indicators.
    if (!noXkbExtension && inputInfo.keyboard) {
        XkbEventCause cause{};
        XkbUpdateIndicators(inputInfo.keyboard, ~0u, FALSE, nullptr, &cause);
        return;
    }
    int leds = 0;
    if (cvnInfo.capsLock) leds |= CapsLed;
    if (cvnInfo.numLock) leds |= NumLed;
    if (cvnInfo.scrollLock) leds |= ScrollLed;
    cvnSetKbdLeds(leds);
}

int cvnKbdProc(InputDevice* device, int what) {
    switch (what) {
    case DeviceInit: {
        KeySyms keySyms = cvnDefaultKeySyms();
        CARD8 modMap[256];
        cvnDefaultModifierMap(modMap);
        // Nothing to answer on failure: the core finds the classes missing.
        if (noXkbExtension) {
            InitKeyboardDeviceStruct(device, &keySyms, modMap, cvnBell, cvnKbdCtrl);
            break;
        }
        // Configured components without a model or layout leave the rules
        // nothing to go by.
        const bool components = cvnInfo.xkbkeymap || cvnInfo.xkbkeycodes || cvnInfo.xkbtypes ||
                                cvnInfo.xkbcompat || cvnInfo.xkbsymbols || cvnInfo.xkbgeometry;
        const char* rules =
            components && (!cvnInfo.xkbmodel || !cvnInfo.xkblayout) ? nullptr : cvnInfo.xkbrules;
        XkbSetRulesDflts(rules, cvnInfo.xkbmodel, cvnInfo.xkblayout, cvnInfo.xkbvariant,
                         cvnInfo.xkboptions);
        XkbComponentNames names{cvnInfo.xkbkeymap, cvnInfo.xkbkeycodes, cvnInfo.xkbtypes,
                                cvnInfo.xkbcompat, cvnInfo.xkbsymbols,  cvnInfo.xkbgeometry};
        XkbInitKeyboardDeviceStruct(device, &names, &keySyms, modMap, cvnBell, cvnKbdCtrl);
        break;
    }
    case DeviceOn:
        cvnKbdOn();
        device->on = TRUE;
        break;
    case DeviceOff:
    case DeviceClose:
        if (device->on) cvnKbdOff();
        device->on = FALSE;
        break;
    default:
        break;
    }
    return Success;
}

Bool LegalModifier(unsigned, InputDevice*) {
    return TRUE;
}
