// Requests on atoms, selections and the server grab, the selection table
// they keep and the grab state the dispatcher consults.
#pragma once

#include "base/misc.h"
#include "core/resource/timestamp.h"

struct Client;
struct Window;

int ProcInternAtom(Client* client);
int ProcGetAtomName(Client* client);
int ProcSetSelectionOwner(Client* client);
int ProcGetSelectionOwner(Client* client);
int ProcConvertSelection(Client* client);
int ProcGrabServer(Client* client);
int ProcUngrabServer(Client* client);

void SInternAtomReply(Client* client, int size, void* reply);
void SGetAtomNameReply(Client* client, int size, void* reply);
void SGetSelectionOwnerReply(Client* client, int size, void* reply);

// One entry per selection atom owned at some time in this generation.
struct Selection {
    Atom selection;
    TimeStamp lastTimeChanged;
    XID window; // 0 while nobody owns it
    Window* pWin;
    Client* client;
};
extern Selection* CurrentSelections;
extern int NumCurrentSelections;

// The client holding the server grab while grabState is not GrabNone.
extern Client* grabClient;
// Bit n of word n / 32: client slot n waits for the grab to end.
extern CARD32 grabWaiters[4];
// The waiter an ungrab let go, until its GrabServer is read again.  Should
// it close before that, the next waiter is let go in its place: the rest
// would otherwise wait for an ungrab that never comes.
extern Client* grabReleased;

// Ends the server grab and lets one waiting client try again.
void UngrabServer(Client* client);
// A closing client no longer waits for the grab.
void ForgetGrabWaiter(Client* client);
