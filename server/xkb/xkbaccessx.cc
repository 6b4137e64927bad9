// The AccessX state and controls a keyboard starts with.  The key filters,
// timers and feedback sounds come with the rest of AccessX.
#include "xkb/xkbaccessx.h"

#include <cmath>

#include "xkb/xkbactions.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbsrv.h"

namespace {

constexpr CARD32 AccessXTimeoutMask = 1u << 7;

} // namespace

void AccessXComputeCurveFactor(XkbKeyboardServerInfo* xkbi, const XkbControls* ctrls) {
    xkbi->mouseKeysCurve = 1.0 + ctrls->mouseKeysCurve * 0.001;
    xkbi->mouseKeysCurveFactor =
        ctrls->mouseKeysMaxSpeed /
        std::pow(static_cast<double>(ctrls->mouseKeysTimeToMax), xkbi->mouseKeysCurve);
}

void AccessXInit(InputDevice* keyboard) {
    XkbKeyboardServerInfo* xkbi = keyboard->key ? keyboard->key->xkbInfo : nullptr;
    if (!xkbi || !xkbi->description || !xkbi->description->controls) return;
    XkbControls* ctrls = xkbi->description->controls;
    xkbi->shiftKeyCount = 0;
    xkbi->mouseKeysCounter = 0;
    xkbi->inactiveKey = 0;
    xkbi->slowKey = 0;
    xkbi->repeatKey = 0;
    xkbi->accessXTimerActive = 0;
    xkbi->beepType = 0;
    xkbi->beepCount = 0;
    xkbi->mouseKeyTimer = nullptr;
    xkbi->slowKeysTimer = nullptr;
    xkbi->bounceKeysTimer = nullptr;
    xkbi->repeatKeyTimer = nullptr;
    xkbi->accessXTimer = nullptr;
    xkbi->beepTimer = nullptr;
    ctrls->repeatDelay = XkbDfltRepeatDelay;
    ctrls->repeatInterval = XkbDfltRepeatInterval;
    ctrls->slowKeysDelay = 300;
    ctrls->debounceDelay = 300;
    ctrls->mouseKeysDelay = 160;
    ctrls->mouseKeysInterval = 40;
    ctrls->mouseKeysTimeToMax = 30;
    ctrls->mouseKeysMaxSpeed = 30;
    ctrls->mouseKeysCurve = 500;
    ctrls->mouseKeysDefaultButton = 1;
    ctrls->accessXTimeout = XkbDfltAccessXTimeout;
    ctrls->accessXTimeoutControlsMask = XkbDfltAccessXTimeoutMask;
    ctrls->accessXTimeoutControlsValues = XkbDfltAccessXTimeoutValues;
    ctrls->accessXTimeoutOptionsMask = XkbDfltAccessXTimeoutOptionsMask;
    ctrls->accessXTimeoutOptionsValues = XkbDfltAccessXTimeoutOptionsValues;
    if (ctrls->accessXTimeout)
        ctrls->enabledControls |= AccessXTimeoutMask;
    else
        ctrls->enabledControls &= ~AccessXTimeoutMask;
    ctrls->enabledControls |= XkbDfltAccessXFeedback;
    ctrls->accessXOptions = XkbDfltAccessXOptions;
    AccessXComputeCurveFactor(xkbi, ctrls);
}

void AccessXFilterPressEvent(xEvent* event, InputDevice* keyboard, int count) {
    XkbProcessKeyboardEvent(event, keyboard, count);
}

void AccessXFilterReleaseEvent(xEvent* event, InputDevice* keyboard, int count) {
    XkbProcessKeyboardEvent(event, keyboard, count);
}

void AccessXCancelRepeatKey(XkbKeyboardServerInfo* xkbi, KeyCode key) {
    if (xkbi->repeatKey == key) xkbi->repeatKey = 0;
}
