// The keyboard extension's hooks into the input devices.
#pragma once

#include "core/input/inputstr.h"
#include "core/input/xkbhooks.h"

void XkbInitDevice(InputDevice* device);
Bool XkbFinishDeviceInit(InputDevice* device);
void XkbFreeInfo(XkbKeyboardServerInfo* info);
void XkbFreeSrvLedInfo(XkbSrvLedInfo* info);
// Removes the device's first interest held for that resource.
int XkbRemoveResourceClient(InputDevice* device, XID id);
void ProcessKeyboardEvent(xEvent* events, InputDevice* keyboard, int count);
void ProcessPointerEvent(xEvent* events, InputDevice* pointer, int count);

// Points the core's keyboard-extension hooks at this extension, its
// command-line options included.
void XkbInstallHooks();
