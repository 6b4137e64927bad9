// Which connections the wait listens to: input devices, sleeping clients
// and server grabs.
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "os/connection.h"
#include "os/osdep.h"

void AddEnabledDevice(int fd) {
    FdMaskSet(EnabledDevices, fd);
    FdMaskSet(AllSockets, fd);
    if (GrabInProgress) FdMaskSet(SavedAllSockets, fd);
}

void RemoveEnabledDevice(int fd) {
    FdMaskClear(EnabledDevices, fd);
    FdMaskClear(AllSockets, fd);
    if (GrabInProgress) FdMaskClear(SavedAllSockets, fd);
}

void OnlyListenToOneClient(Client* client) {
    if (GrabInProgress || !client->connection) return;
    int fd = client->connection->fd;
    SavedClientsWithInput = ClientsWithInput;
    if (FdMaskIsSet(SavedClientsWithInput, fd)) {
        FdMaskClear(SavedClientsWithInput, fd);
        FdMaskSet(ClientsWithInput, fd);
    }
    FdMask keep = GrabImperviousClients;
    FdMaskSet(keep, fd);
    FdMaskAnd(ClientsWithInput, ClientsWithInput, keep);
    FdMaskAndNot(SavedClientsWithInput, SavedClientsWithInput, GrabImperviousClients);
    SavedAllSockets = AllSockets;
    SavedAllClients = AllClients;
    FdMaskAndNot(AllSockets, AllSockets, AllClients);
    FdMaskAnd(AllClients, AllClients, keep);
    FdMaskOr(AllSockets, AllSockets, AllClients);
    GrabInProgress = client->index;
}

void ListenToAllClients() {
    if (!GrabInProgress) return;
    FdMaskOr(AllSockets, AllSockets, SavedAllSockets);
    FdMaskOr(AllClients, AllClients, SavedAllClients);
    FdMaskOr(ClientsWithInput, ClientsWithInput, SavedClientsWithInput);
    FdMaskZero(SavedAllSockets);
    FdMaskZero(SavedAllClients);
    FdMaskZero(SavedClientsWithInput);
    GrabInProgress = 0;
}

void MakeClientGrabImpervious(Client* client) {
    if (!client->connection) return;
    FdMaskSet(GrabImperviousClients, client->connection->fd);
    ServerGrabInfo info{client, CLIENT_IMPERVIOUS};
    CallCallbacks(&ServerGrabCallback, &info);
}

void MakeClientGrabPervious(Client* client) {
    if (!client->connection) return;
    int fd = client->connection->fd;
    FdMaskClear(GrabImperviousClients, fd);
    if (GrabInProgress && GrabInProgress != client->index) {
        if (FdMaskIsSet(ClientsWithInput, fd)) {
            FdMaskSet(SavedClientsWithInput, fd);
            FdMaskClear(ClientsWithInput, fd);
        }
        FdMaskClear(AllSockets, fd);
        FdMaskClear(AllClients, fd);
        isItTimeToYield = true;
    }
    ServerGrabInfo info{client, CLIENT_PERVIOUS};
    CallCallbacks(&ServerGrabCallback, &info);
}

void IgnoreClient(Client* client) {
    isItTimeToYield = true;
    ClientConnection* oc = client->connection;
    if (!oc || (oc->proxy && lbxOsHooks.SetIgnored(client, TRUE))) return;
    int fd = oc->fd;
    auto ignore = [fd](FdMask& withInput, FdMask& sockets, FdMask& all) {
        if (FdMaskIsSet(withInput, fd))
            FdMaskSet(IgnoredClientsWithInput, fd);
        else
            FdMaskClear(IgnoredClientsWithInput, fd);
        FdMaskClear(withInput, fd);
        FdMaskClear(sockets, fd);
        FdMaskClear(all, fd);
    };
    if (!GrabInProgress || FdMaskIsSet(AllClients, fd)) {
        ignore(ClientsWithInput, AllSockets, AllClients);
        FdMaskClear(LastSelectMask, fd);
    } else {
        ignore(SavedClientsWithInput, SavedAllSockets, SavedAllClients);
    }
}

void AttendClient(Client* client) {
    ClientConnection* oc = client->connection;
    if (!oc || (oc->proxy && lbxOsHooks.SetIgnored(client, FALSE))) return;
    int fd = oc->fd;
    if (GrabInProgress && GrabInProgress != client->index &&
        !FdMaskIsSet(GrabImperviousClients, fd)) {
        FdMaskSet(SavedAllClients, fd);
        FdMaskSet(SavedAllSockets, fd);
        if (FdMaskIsSet(IgnoredClientsWithInput, fd)) FdMaskSet(SavedClientsWithInput, fd);
    } else {
        FdMaskSet(AllClients, fd);
        FdMaskSet(AllSockets, fd);
        FdMaskSet(LastSelectMask, fd);
        if (FdMaskIsSet(IgnoredClientsWithInput, fd)) FdMaskSet(ClientsWithInput, fd);
    }
}
