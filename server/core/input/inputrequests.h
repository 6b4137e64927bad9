// The core input requests and their registration in the request vectors.
#pragma once

#include "base/misc.h"

struct Client;
struct InputDevice;

void InstallInputRequests();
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
