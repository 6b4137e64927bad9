// AccessX: the keyboard controls for users who cannot use a keyboard in
// the ordinary way, their timers and their feedback sounds.
#pragma once

#include "core/input/inputstr.h"

struct XkbKeyboardServerInfo;
struct XkbControls;

void AccessXInit(InputDevice* keyboard);
void AccessXComputeCurveFactor(XkbKeyboardServerInfo* xkbi, const XkbControls* ctrls);
// The key filters in front of behaviors while RepeatKeys, SlowKeys,
// BounceKeys or AccessXKeys is on.  TRUE when the event was swallowed;
// otherwise it has gone on to key processing.
Bool AccessXFilterPressEvent(xEvent* event, InputDevice* keyboard, int count);
Bool AccessXFilterReleaseEvent(xEvent* event, InputDevice* keyboard, int count);
// Stops the software repeat of key, if it is the one repeating.
void AccessXCancelRepeatKey(XkbKeyboardServerInfo* xkbi, KeyCode key);
// Starts feedback sound type (1-15); always 1.
int XkbDDXAccessXBeep(InputDevice* device, unsigned type, unsigned which);
