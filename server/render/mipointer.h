// The pointer layer's entry points the display layer calls.
#pragma once

#include "core/input/inputstr.h"

struct Screen;

void _miRegisterPointerDevice(Screen* pScreen, InputDevice* device);
int miPointerGetMotionBufferSize();
int miPointerGetMotionEvents(InputDevice* device, TimeCoord* coords, CARD32 start, CARD32 stop,
                             Screen* pScreen);
// Moves the cursor image to where the pointer now is.
void miPointerUpdate();
