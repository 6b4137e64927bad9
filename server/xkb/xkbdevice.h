// The keyboard extension's hooks into the input devices.
#pragma once

#include "core/input/inputstr.h"
#include "core/input/xkbhooks.h"

struct XkbComponentNames;
struct XkbFileInfo;

// Builds the core keyboard with its keyboard-extension state: rules,
// configuration and keymap first, the built-in defaults where they give
// nothing.  TRUE when the core keyboard structure was built.
Bool XkbInitKeyboardDeviceStruct(InputDevice* device, XkbComponentNames* names,
                                 const KeySyms* keySyms, const CARD8 modifiers[256],
                                 BellProcPtr bellProc, KbdCtrlProcPtr ctrlProc);
// Gives a device that has just got its key class its extension state.
void XkbInitDevice(InputDevice* device);
// The keyboard feedback is there: the extension takes its control
// procedure.  TRUE when the server repeats keys itself.
Bool XkbFinishDeviceInit(InputDevice* device);
void XkbFreeInfo(XkbKeyboardServerInfo* info);
// A keymap read before the key class existed, waiting for XkbInitDevice.
extern XkbFileInfo* _XkbInitFileInfo;
void ProcessKeyboardEvent(xEvent* events, InputDevice* keyboard, int count);
void ProcessPointerEvent(xEvent* events, InputDevice* pointer, int count);

// Points the core's keyboard-extension hooks at this extension, its
// command-line options included.
void XkbInstallHooks();
