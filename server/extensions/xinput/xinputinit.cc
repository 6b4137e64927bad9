// Registers nothing until the input extension lands: no extension device
// exists, so every device id names none.
#include "extensions/xinput/xinput.h"

int DeviceValuator = 0;
int DeviceKeyPress = 1;
int DeviceKeyRelease = 2;
int DeviceButtonPress = 3;
int DeviceButtonRelease = 4;
int DeviceMotionNotify = 5;
int DeviceFocusIn = 6;
int DeviceFocusOut = 7;
int ProximityIn = 8;
int ProximityOut = 9;
int DeviceStateNotify = 10;
int DeviceMappingNotify = 11;
int ChangeDeviceNotify = 12;
int DeviceKeyStateNotify = 13;
int DeviceButtonStateNotify = 14;

void XInputExtensionInit() {}

InputDevice* LookupDeviceIntRec(CARD8) {
    return nullptr;
}
