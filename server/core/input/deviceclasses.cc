// Constructors of the device classes and feedbacks, called by device
// procedures on DeviceInit.  Each answers false only when memory runs out
// (or its arguments cannot describe a class) and then leaves the device
// as it was.
#include <cstring>

#include "base/bits.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "os/opaque.h"

IntegerControl defaultIntegerControl = {1000, 0, 100, 0, 0};
BellControl defaultBellControl = {50, 400, 100, 0};
LedControl defaultLedControl = {0, 0xffffffff, 0};

namespace {

constexpr int FirstRealKeyCode = 8; // keycodes below never reach clients

int Rows(const KeySyms* keySyms) {
    return keySyms->maxKeyCode - keySyms->minKeyCode + 1;
}

// Lists each modifier's keycodes, in ascending order, in a table as wide as
// the modifier with the most keys needs.
Bool InitModMap(KeyClass* key) {
    // Bits on keycodes 0-7 could never be listed, so the two maps would disagree.
    std::memset(key->modifierMap, 0, FirstRealKeyCode);
    int maxKeys = 0;
    for (int mod = 0; mod < NumModifiers; mod++) {
        int count = 0;
        for (int k = FirstRealKeyCode; k < 256; k++)
            if (key->modifierMap[k] & (1 << mod)) count++;
        if (count > maxKeys) maxKeys = count;
    }
    KeyCode* map = nullptr;
    if (maxKeys) {
        map = XcallocArray<KeyCode>(static_cast<unsigned long>(NumModifiers) * maxKeys);
        if (!map) return FALSE;
        for (int mod = 0; mod < NumModifiers; mod++) {
            KeyCode* row = map + mod * maxKeys;
            for (int k = FirstRealKeyCode; k < 256; k++)
                if (key->modifierMap[k] & (1 << mod)) *row++ = static_cast<KeyCode>(k);
        }
    }
    key->modifierKeyMap = map;
    key->maxKeysPerModifier = static_cast<CARD8>(maxKeys);
    return TRUE;
}

template <typename Feedback> CARD8 NextFeedbackId(const Feedback* head) {
    return head ? static_cast<CARD8>(head->ctrl.id + 1) : 0;
}

template <typename Feedback, typename Control>
void PushAndApply(Feedback* feedback, Feedback** list, InputDevice* device,
                  void (*control)(InputDevice*, Control*)) {
    feedback->next = *list;
    *list = feedback;
    if (control) control(device, &feedback->ctrl);
}

} // namespace

Bool SetKeySymsMap(KeySyms* dst, const KeySyms* src) {
    if (src->minKeyCode < dst->minKeyCode || src->maxKeyCode > dst->maxKeyCode ||
        src->minKeyCode > src->maxKeyCode || src->mapWidth < 0 || dst->mapWidth < 0)
        return FALSE;
    int rows = Rows(src);
    int offset = src->minKeyCode - dst->minKeyCode;
    if (src->mapWidth > dst->mapWidth) {
        int dstRows = Rows(dst);
        auto* map = XcallocArray<KeySym>(static_cast<unsigned long>(dstRows) *
                                         static_cast<unsigned long>(src->mapWidth));
        if (!map) return FALSE;
        if (dst->map) {
            for (int r = 0; r < dstRows; r++)
                std::memcpy(map + r * src->mapWidth, dst->map + r * dst->mapWidth,
                            dst->mapWidth * sizeof(KeySym));
            Xfree(dst->map);
        }
        dst->map = map;
        dst->mapWidth = src->mapWidth;
    }
    int width = dst->mapWidth;
    for (int r = 0; r < rows; r++) {
        KeySym* to = dst->map + (offset + r) * width;
        const KeySym* from = src->map + r * src->mapWidth;
        for (int j = 0; j < width; j++)
            to[j] = j < src->mapWidth ? from[j] : NoSymbol;
    }
    return TRUE;
}

Bool InitKeyClassDeviceStruct(InputDevice* device, const KeySyms* keySyms, const CARD8* modifiers) {
    if (keySyms->minKeyCode > keySyms->maxKeyCode) return FALSE;
    XPtr<KeyClass> key = XPtrCallocArray<KeyClass>(1);
    if (!key) return FALSE;
    key->curKeySyms = KeySyms{nullptr, keySyms->minKeyCode, keySyms->maxKeyCode, 0};
    if (!SetKeySymsMap(&key->curKeySyms, keySyms)) return FALSE;
    if (modifiers) std::memcpy(key->modifierMap, modifiers, sizeof key->modifierMap);
    if (!InitModMap(key.get())) {
        Xfree(key->curKeySyms.map);
        return FALSE;
    }
    key->xkbInfo = nullptr;
    device->key = key.release();
    if (!noXkbExtension) xkbHooks.XkbInitDevice(device);
    return TRUE;
}

Bool InitButtonClassDeviceStruct(InputDevice* device, int numButtons, const CARD8* map) {
    // Buttons are numbered 1 to 255 in a byte-indexed map.
    if (numButtons < 0 || numButtons > 255) return FALSE;
    auto* button = XcallocArray<ButtonClass>(1);
    if (!button) return FALSE;
    button->numButtons = static_cast<CARD8>(numButtons);
    for (int i = 1; i <= numButtons; i++)
        button->map[i] = map[i];
    device->button = button;
    return TRUE;
}

Bool InitValuatorClassDeviceStruct(InputDevice* device, int numAxes, GetMotionProcPtr motionProc,
                                   int numMotionEvents, int mode) {
    if (numAxes < 0 || numAxes > 0xffff) return FALSE;
    unsigned long n = static_cast<unsigned long>(numAxes);
    unsigned long size = sizeof(ValuatorClass) + n * (sizeof(AxisInfo) + sizeof(int));
    static_assert(sizeof(ValuatorClass) % alignof(AxisInfo) == 0);
    static_assert(sizeof(AxisInfo) % alignof(int) == 0);
    auto* valuator = static_cast<ValuatorClass*>(Xcalloc(size));
    if (!valuator) return FALSE;
    valuator->GetMotionProc = motionProc;
    valuator->numMotionEvents = numMotionEvents;
    valuator->motionHintWindow = nullptr;
    valuator->axes = reinterpret_cast<AxisInfo*>(valuator + 1);
    valuator->numAxes = static_cast<CARD16>(numAxes);
    valuator->axisVal = reinterpret_cast<int*>(valuator->axes + n);
    valuator->mode = static_cast<CARD8>(mode);
    device->valuator = valuator;
    return TRUE;
}

Bool InitFocusClassDeviceStruct(InputDevice* device) {
    auto* focus = XcallocArray<FocusClass>(1);
    if (!focus) return FALSE;
    focus->win = FocusValue(PointerRoot);
    focus->revert = RevertToNone;
    focus->time = currentTime;
    focus->trace = nullptr;
    focus->traceSize = 0;
    focus->traceGood = 0;
    device->focus = focus;
    return TRUE;
}

// The defaults come from the command line; "-r" must stay in force here.
Bool InitKbdFeedbackClassDeviceStruct(InputDevice* device, BellProcPtr bellProc,
                                      KbdCtrlProcPtr controlProc) {
    auto* feedback = XcallocArray<KbdFeedbackClass>(1);
    if (!feedback) return FALSE;
    feedback->BellProc = bellProc;
    feedback->CtrlProc = controlProc;
    KeyboardControl& ctrl = feedback->ctrl;
    ctrl.click = defaultKeyboardControl.click;
    ctrl.bell = defaultKeyboardControl.bell;
    ctrl.bell_pitch = defaultKeyboardControl.bell_pitch;
    ctrl.bell_duration = defaultKeyboardControl.bell_duration;
    ctrl.autoRepeat = defaultKeyboardControl.autoRepeat;
    ctrl.leds = 0;
    ctrl.id = NextFeedbackId(device->kbdfeed);
    feedback->xkb_sli = nullptr;
    feedback->next = device->kbdfeed;
    device->kbdfeed = feedback;
    if (!noXkbExtension) xkbHooks.XkbFinishDeviceInit(device);
    // The keyboard extension may have put its own control procedure in.
    if (feedback->CtrlProc) feedback->CtrlProc(device, &feedback->ctrl);
    return TRUE;
}

Bool InitPtrFeedbackClassDeviceStruct(InputDevice* device, PtrCtrlProcPtr controlProc) {
    auto* feedback = XcallocArray<PtrFeedbackClass>(1);
    if (!feedback) return FALSE;
    feedback->CtrlProc = controlProc;
    feedback->ctrl.num = defaultPointerControl.num;
    feedback->ctrl.den = defaultPointerControl.den;
    feedback->ctrl.threshold = defaultPointerControl.threshold;
    feedback->ctrl.id = NextFeedbackId(device->ptrfeed);
    PushAndApply(feedback, &device->ptrfeed, device, controlProc);
    return TRUE;
}

Bool InitIntegerFeedbackClassDeviceStruct(InputDevice* device, IntegerCtrlProcPtr controlProc) {
    auto* feedback = XcallocArray<IntegerFeedbackClass>(1);
    if (!feedback) return FALSE;
    feedback->CtrlProc = controlProc;
    feedback->ctrl = defaultIntegerControl;
    feedback->ctrl.id = NextFeedbackId(device->intfeed);
    PushAndApply(feedback, &device->intfeed, device, controlProc);
    return TRUE;
}

Bool InitStringFeedbackClassDeviceStruct(InputDevice* device, StringCtrlProcPtr controlProc,
                                         int maxSymbols, int numSymbolsSupported,
                                         const KeySym* symbols) {
    if (maxSymbols < 0 || numSymbolsSupported < 0) return FALSE;
    auto feedback = XPtrCallocArray<StringFeedbackClass>(1);
    if (!feedback) return FALSE;
    StringControl& ctrl = feedback->ctrl;
    // An empty array is no allocation, not a failed one.
    auto supported = XPtrArray<KeySym>(static_cast<unsigned long>(numSymbolsSupported));
    auto displayed = XPtrCallocArray<KeySym>(static_cast<unsigned long>(maxSymbols));
    if ((numSymbolsSupported && !supported) || (maxSymbols && !displayed)) return FALSE;
    if (numSymbolsSupported)
        std::memcpy(supported.get(), symbols, numSymbolsSupported * sizeof(KeySym));
    ctrl.symbols_supported = supported.release();
    ctrl.symbols_displayed = displayed.release();
    ctrl.max_symbols = maxSymbols;
    ctrl.num_symbols_supported = numSymbolsSupported;
    ctrl.num_symbols_displayed = 0;
    ctrl.id = NextFeedbackId(device->stringfeed);
    feedback->CtrlProc = controlProc;
    PushAndApply(feedback.release(), &device->stringfeed, device, controlProc);
    return TRUE;
}

Bool InitBellFeedbackClassDeviceStruct(InputDevice* device, BellProcPtr bellProc,
                                       BellCtrlProcPtr controlProc) {
    auto* feedback = XcallocArray<BellFeedbackClass>(1);
    if (!feedback) return FALSE;
    feedback->BellProc = bellProc;
    feedback->CtrlProc = controlProc;
    feedback->ctrl = defaultBellControl;
    feedback->ctrl.id = NextFeedbackId(device->bell);
    PushAndApply(feedback, &device->bell, device, controlProc);
    return TRUE;
}

Bool InitLedFeedbackClassDeviceStruct(InputDevice* device, LedCtrlProcPtr controlProc) {
    auto* feedback = XcallocArray<LedFeedbackClass>(1);
    if (!feedback) return FALSE;
    feedback->CtrlProc = controlProc;
    feedback->ctrl = defaultLedControl;
    feedback->ctrl.id = NextFeedbackId(device->leds);
    feedback->xkb_sli = nullptr;
    PushAndApply(feedback, &device->leds, device, controlProc);
    return TRUE;
}

Bool InitPointerDeviceStruct(InputDevice* device, const CARD8* map, int numButtons,
                             GetMotionProcPtr motionProc, PtrCtrlProcPtr controlProc,
                             int numMotionEvents) {
    return InitButtonClassDeviceStruct(device, numButtons, map) &&
           InitValuatorClassDeviceStruct(device, 2, motionProc, numMotionEvents, 0) &&
           InitPtrFeedbackClassDeviceStruct(device, controlProc);
}

Bool InitKeyboardDeviceStruct(InputDevice* device, const KeySyms* keySyms, const CARD8* modifiers,
                              BellProcPtr bellProc, KbdCtrlProcPtr controlProc) {
    return InitKeyClassDeviceStruct(device, keySyms, modifiers) &&
           InitFocusClassDeviceStruct(device) &&
           InitKbdFeedbackClassDeviceStruct(device, bellProc, controlProc);
}

void NoteLedState(InputDevice* keyboard, int led, Bool on) {
    if (!keyboard->kbdfeed || led < 1 || led > 32) return;
    Mask bit = Mask{1} << (led - 1);
    KeyboardControl& ctrl = keyboard->kbdfeed->ctrl;
    ctrl.leds = on ? (ctrl.leds | bit) : (ctrl.leds & ~bit);
}

int Ones(Mask mask) {
    return BitCount(mask);
}
