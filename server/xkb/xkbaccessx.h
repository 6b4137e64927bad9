// AccessX: the keyboard controls for users who cannot use a keyboard in
// the ordinary way.  So far only the starting values of a new keyboard.
#pragma once

#include "core/input/inputstr.h"

struct XkbKeyboardServerInfo;
struct XkbControls;

void AccessXInit(InputDevice* keyboard);
void AccessXComputeCurveFactor(XkbKeyboardServerInfo* xkbi, const XkbControls* ctrls);
