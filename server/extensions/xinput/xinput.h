// The input extension's entry points the rest of the server calls.
#pragma once

#include "base/misc.h"

struct InputDevice;

void XInputExtensionInit();

// Event codes of extension devices. Until the extension registers they
// hold their offsets from its first event.
extern int DeviceValuator;
extern int DeviceKeyPress;
extern int DeviceKeyRelease;
extern int DeviceButtonPress;
extern int DeviceButtonRelease;
extern int DeviceMotionNotify;
extern int DeviceFocusIn;
extern int DeviceFocusOut;
extern int ProximityIn;
extern int ProximityOut;
extern int DeviceStateNotify;
extern int DeviceMappingNotify;
extern int ChangeDeviceNotify;
extern int DeviceKeyStateNotify;
extern int DeviceButtonStateNotify;

// Valuator modes of a device.
constexpr CARD8 Relative = 0;
constexpr CARD8 Absolute = 1;

// The enabled extension device of this id; never a core device.
InputDevice* LookupDeviceIntRec(CARD8 id);

// Sets the range and resolution of one axis of the device's valuators;
// an axis the device has not got is left alone.
void InitValuatorAxisStruct(InputDevice* device, int axis, int minValue, int maxValue,
                            int resolution, int minResolution, int maxResolution);
