// AccessX: the keyboard controls for users who cannot use a keyboard in
// the ordinary way.  So far only the starting values of a new keyboard.
#pragma once

#include "core/input/inputstr.h"

struct XkbKeyboardServerInfo;
struct XkbControls;

void AccessXInit(InputDevice* keyboard);
void AccessXComputeCurveFactor(XkbKeyboardServerInfo* xkbi, const XkbControls* ctrls);
// The key filters in front of behaviors while RepeatKeys, SlowKeys,
// BounceKeys or AccessXKeys is on.  Until AccessX filters keys they pass
// every event on.
void AccessXFilterPressEvent(xEvent* event, InputDevice* keyboard, int count);
void AccessXFilterReleaseEvent(xEvent* event, InputDevice* keyboard, int count);
// Stops the software repeat of key, if it is the one repeating.
void AccessXCancelRepeatKey(XkbKeyboardServerInfo* xkbi, KeyCode key);
