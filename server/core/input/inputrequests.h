// The core input requests and their registration in the request vectors.
#pragma once

struct Client;
struct InputDevice;

void InstallInputRequests();
// Clears the pointer's motion-hint window when the client's selection
// (or its grab) asks for hints.
void MaybeStopHint(InputDevice* dev, Client* client);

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
