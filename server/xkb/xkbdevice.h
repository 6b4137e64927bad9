// The keyboard extension's hooks into the input devices.
#pragma once

#include "core/input/inputstr.h"

// Set while the keyboard extension is disabled; the core input paths run.
extern Bool noXkbExtension;

// One client's interest in a device's keyboard-extension events.
struct XkbInterest {
    XkbInterest* next;
    XID resource;
};

void XkbInitDevice(InputDevice* device);
Bool XkbFinishDeviceInit(InputDevice* device);
void XkbFreeInfo(XkbKeyboardServerInfo* info);
void XkbFreeSrvLedInfo(XkbSrvLedInfo* info);
// Removes the device's first interest held for that resource.
int XkbRemoveResourceClient(InputDevice* device, XID id);
void ProcessKeyboardEvent(xEvent* events, InputDevice* keyboard, int count);
void ProcessPointerEvent(xEvent* events, InputDevice* pointer, int count);
