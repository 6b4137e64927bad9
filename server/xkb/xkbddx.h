// How the keyboard extension reaches the devices and the screen: the
// keyboard's control procedure while the extension is active, software
// repeat, made-up pointer and device events, and the actions that leave
// the extension.
#pragma once

#include "core/input/inputstr.h"

struct XkbAction;
struct XkbControls;
struct XkbSrvLedInfo;

void XkbDDXKeybdCtrlProc(InputDevice* keyboard, KeyboardControl* ctrl);
Bool XkbDDXUsesSoftRepeat(InputDevice* keyboard);
void XkbDDXChangeControls(InputDevice* keyboard, const XkbControls* oldCtrls,
                          const XkbControls* newCtrls);
void XkbDDXFakePointerButton(int event, int button);
// flags: bit 1 x absolute, bit 2 y absolute.
void XkbDDXFakePointerMotion(unsigned flags, int x, int y);
void XkbDDXFakeDeviceButton(InputDevice* device, Bool press, int button);
int XkbDDXTerminateServer(InputDevice* device, KeyCode key, XkbAction* action);
int XkbDDXSwitchScreen(InputDevice* device, KeyCode key, XkbAction* action);
int XkbDDXInitDevice(InputDevice* keyboard);
void XkbDDXKeyClick(InputDevice* keyboard, int keycode, int synthetic);
// The lights of the record's feedback: the first keyboard feedback's are
// the keyboard's own, others go to their feedback's control procedure.
void XkbDDXUpdateDeviceIndicators(InputDevice* device, XkbSrvLedInfo* sli, CARD32 state);
