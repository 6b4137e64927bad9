// Client connections: listeners, acceptance, closing, sleeping clients and
// server grabs as the OS layer keeps them.
#pragma once

#include "base/fdmask.h"
#include "base/misc.h"

struct Client;

void CreateWellKnownSockets();
// Lets the authorization check reach connection records.
void InstallConnectionAuthFuncs();
void ResetWellKnownSockets();
void CloseWellKnownConnections();
// Work procedure queued by the wait when a listener is readable; readmask
// is the wait's FdMask.  Always done.
Bool EstablishNewConnections(Client* client, pointer readmask);
void CloseDownConnection(Client* client);
void CheckConnections();
// Refusals in progress: the wait watches their descriptors (and shortens
// *waitMs, -1 for none, to their deadline), then hands them what is readable.
void AddRefusalsToMask(FdMask& mask, long long* waitMs);
void ServeRefusals(FdMask& readable);
// Takes the connection of a client still in set-up away from it and
// refuses it with reason; the client's close then only clears its state.
void RefuseConnectionInSetUp(Client* client, const char* reason);

void AddEnabledDevice(int fd);
void RemoveEnabledDevice(int fd);

void OnlyListenToOneClient(Client* client);
void ListenToAllClients();
void MakeClientGrabImpervious(Client* client);
void MakeClientGrabPervious(Client* client);

// Stop and resume reading a client's requests.
void IgnoreClient(Client* client);
void AttendClient(Client* client);

int ClientConnectionNumber(Client* client);
// The user and group IDs of the process at the other end of the client's
// own connection, when its transport can tell (the local one); FALSE for a
// TCP client or one behind a proxy.
Bool ClientPeerCredentials(Client* client, CARD32* uid, CARD32* gid);
XID AuthorizationIDOfClient(Client* client);
