// The core input requests and their registration in the request vectors.
#pragma once

#include "base/misc.h"

struct Client;
struct InputDevice;

// Clears the pointer's motion-hint window when the client's selection
// (or its grab) asks for hints.
void MaybeStopHint(InputDevice* dev, Client* client);

int ProcGrabPointer(Client* client);
int ProcUngrabPointer(Client* client);
int ProcGrabButton(Client* client);
int ProcUngrabButton(Client* client);
int ProcChangeActivePointerGrab(Client* client);
int ProcGrabKeyboard(Client* client);
int ProcUngrabKeyboard(Client* client);
int ProcGrabKey(Client* client);
int ProcUngrabKey(Client* client);
int ProcAllowEvents(Client* client);
int ProcGetMotionEvents(Client* client);
int ProcWarpPointer(Client* client);
int ProcSendEvent(Client* client);
int ProcRecolorCursor(Client* client);
// An active grab of dev for the client (also the input extension's).
int GrabDevice(Client* client, InputDevice* dev, unsigned thisMode, unsigned otherMode,
               XID grabWindow, unsigned ownerEvents, CARD32 ctime, Mask mask, CARD8* status);
// Whether another client's active grab holds dev, or another client's grab
// keeps it frozen.
bool GrabbedByOther(const InputDevice* dev, const Client* client);
bool FrozenByOther(const InputDevice* dev, const Client* client);
// A MappingNotify to every client: request 0 modifiers, 1 keys, 2 pointer.
void SendMappingNotify(int request, unsigned firstKeyCode, unsigned count, Client* client);

int ProcSetInputFocus(Client* client);
int ProcGetInputFocus(Client* client);
int ProcQueryPointer(Client* client);

int ProcSetModifierMapping(Client* client);
int ProcGetModifierMapping(Client* client);
int ProcChangeKeyboardMapping(Client* client);
int ProcSetPointerMapping(Client* client);
int ProcGetPointerMapping(Client* client);
int ProcChangeKeyboardControl(Client* client);
int ProcGetKeyboardControl(Client* client);
int ProcBell(Client* client);
int ProcChangePointerControl(Client* client);
int ProcGetPointerControl(Client* client);
int ProcQueryKeymap(Client* client);
