// The input-device registry and the constructors of device classes and
// feedbacks that device procedures call.
#pragma once

#include "core/input/inputstr.h"

extern InputInfo inputInfo;

extern IntegerControl defaultIntegerControl;
extern BellControl defaultBellControl;
extern LedControl defaultLedControl;

// Registry.
InputDevice* AddInputDevice(DeviceProc deviceProc, Bool autoStart);
InputDevice* _AddInputDevice(DeviceProc deviceProc, Bool autoStart);
// DeviceInit for one device; marks it initialised on success.
int ActivateDevice(InputDevice* device);
Bool EnableDevice(InputDevice* device);
Bool DisableDevice(InputDevice* device);
int InitAndStartDevices();
void CloseDownDevices();
void RemoveDevice(InputDevice* device);
void RegisterPointerDevice(InputDevice* device);
void _RegisterPointerDevice(InputDevice* device);
void RegisterKeyboardDevice(InputDevice* device);
void _RegisterKeyboardDevice(InputDevice* device);
InputDevice* LookupKeyboardDevice();
InputDevice* LookupPointerDevice();
InputDevice* LookupDevice(int id);
int NumMotionEvents();
void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode);

// Classes and feedbacks; false only when memory runs out.
Bool SetKeySymsMap(KeySyms* dst, const KeySyms* src);
// A nonzero entry outside low to high or repeated later in the list.
bool BadDeviceMap(const CARD8* list, int length, unsigned low, unsigned high, XID* errval);
// Every modifier key of map1 that is down is in map2 for the same modifier.
bool AllModifierKeysAreUp(const KeyClass* key, const KeyCode* map1, int width1, const KeyCode* map2,
                          int width2);
Bool InitKeyClassDeviceStruct(InputDevice* device, const KeySyms* keySyms, const CARD8* modifiers);
Bool InitButtonClassDeviceStruct(InputDevice* device, int numButtons, const CARD8* map);
Bool InitValuatorClassDeviceStruct(InputDevice* device, int numAxes, GetMotionProcPtr motionProc,
                                   int numMotionEvents, int mode);
Bool InitFocusClassDeviceStruct(InputDevice* device);
Bool InitKbdFeedbackClassDeviceStruct(InputDevice* device, BellProcPtr bellProc,
                                      KbdCtrlProcPtr controlProc);
Bool InitPtrFeedbackClassDeviceStruct(InputDevice* device, PtrCtrlProcPtr controlProc);
Bool InitIntegerFeedbackClassDeviceStruct(InputDevice* device, IntegerCtrlProcPtr controlProc);
Bool InitStringFeedbackClassDeviceStruct(InputDevice* device, StringCtrlProcPtr controlProc,
                                         int maxSymbols, int numSymbolsSupported,
                                         const KeySym* symbols);
Bool InitBellFeedbackClassDeviceStruct(InputDevice* device, BellProcPtr bellProc,
                                       BellCtrlProcPtr controlProc);
Bool InitLedFeedbackClassDeviceStruct(InputDevice* device, LedCtrlProcPtr controlProc);
Bool InitPointerDeviceStruct(InputDevice* device, const CARD8* map, int numButtons,
                             GetMotionProcPtr motionProc, PtrCtrlProcPtr controlProc,
                             int numMotionEvents);
Bool InitKeyboardDeviceStruct(InputDevice* device, const KeySyms* keySyms, const CARD8* modifiers,
                              BellProcPtr bellProc, KbdCtrlProcPtr controlProc);

void NoteLedState(InputDevice* keyboard, int led, Bool on);
int Ones(Mask mask);

// Input procedures and grab activation of the core devices, and the queue
// of a frozen device (event delivery and grabs).
void CoreProcessKeyboardEvent(xEvent* events, InputDevice* keyboard, int count);
void CoreProcessPointerEvent(xEvent* events, InputDevice* pointer, int count);
void EnqueueEvent(xEvent* events, InputDevice* device, int count);
void ActivatePointerGrab(InputDevice* pointer, Grab* grab, TimeStamp time, Bool passive);
void DeactivatePointerGrab(InputDevice* pointer);
void ActivateKeyboardGrab(InputDevice* keyboard, Grab* grab, TimeStamp time, Bool passive);
void DeactivateKeyboardGrab(InputDevice* keyboard);

// Keyboard mapping requests.
struct Client;
int ProcGetKeyboardMapping(Client* client);
