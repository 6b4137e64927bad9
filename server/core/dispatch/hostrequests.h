// Requests that read and change the host access list and its switch.
#pragma once

struct Client;

int ProcChangeHosts(Client* client);
int ProcListHosts(Client* client);
int ProcChangeAccessControl(Client* client);

// The ListHosts reply's header, and its host entries (family, unused byte,
// address length, address padded to 4), for clients of the other byte order.
void SListHostsReply(Client* client, int size, void* reply);
void SLHostsExtend(Client* client, int size, void* data);
