// The keyboard extension's requests: registration, the two dispatchers and
// what every request handler shares.
#pragma once

#include <span>

#include "base/misc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/requestspec.h"
#include "core/input/inputstr.h"
#include "xkb/xkbevents.h"

extern int XkbErrorBase;
extern int XkbKeyboardErrorCode;
extern RESTYPE RT_XKBCLIENT;
extern CARD32 xkbDebugFlags;
extern CARD32 xkbDebugCtrls;

// BadKeyboard details (the top byte of its error value).
constexpr CARD32 XkbDetailNoDevice = 0xff;
constexpr CARD32 XkbDetailNoClass = 0xfe;
constexpr CARD32 XkbDetailNoFeedback = 0xfd;

// What every request handler checks and answers.
inline bool XkbUsedExtension(const Client* client) {
    return client->xkbClientFlags & XkbClientUsedExtension;
}
inline int XkbRequestFailure(Client* client, int code, CARD32 value) {
    client->errorValue = value;
    return code;
}
inline int XkbBadKeyboard(Client* client, int why, CARD16 spec) {
    return XkbRequestFailure(client, XkbKeyboardErrorCode, (static_cast<CARD32>(why) << 24) | spec);
}

int ProcXkbDispatch(Client* client);
int SProcXkbDispatch(Client* client);

// The description of every request, one per minor opcode.
std::span<const RequestSpec> XkbRequestSpecs();

// The handlers, each run once its request's length is checked and its
// fixed fields are in the server's order.
int ProcXkbUseExtension(Client* client);
int ProcXkbSelectEvents(Client* client);
int ProcXkbPerClientFlags(Client* client);
int ProcXkbSetDebuggingFlags(Client* client);
int ProcXkbBell(Client* client);
int ProcXkbGetState(Client* client);
int ProcXkbLatchLockState(Client* client);
int ProcXkbGetControls(Client* client);
int ProcXkbSetControls(Client* client);
int ProcXkbGetCompatMap(Client* client);
int ProcXkbSetCompatMap(Client* client);
int ProcXkbGetIndicatorState(Client* client);
int ProcXkbGetIndicatorMap(Client* client);
int ProcXkbSetIndicatorMap(Client* client);
int ProcXkbGetNamedIndicator(Client* client);
int ProcXkbSetNamedIndicator(Client* client);
int ProcXkbGetDeviceInfo(Client* client);
int ProcXkbSetDeviceInfo(Client* client);
int ProcXkbGetNames(Client* client);
int ProcXkbSetNames(Client* client);
int ProcXkbGetGeometry(Client* client);
int ProcXkbSetGeometry(Client* client);
int ProcXkbListComponents(Client* client);
int ProcXkbGetKbdByName(Client* client);

// The device's repeat delay and interval; 0 without keyboard-extension
// state.  A change sends ControlsNotify with that request as its cause.
int XkbSetRepeatRate(InputDevice* device, int delay, int interval, int major, int minor);
int XkbGetRepeatRate(InputDevice* device, int* delay, int* interval);

// Frees a client's interest (the RT_XKBCLIENT delete function).
int XkbClientGone(pointer device, XID id);
