// Host access control: the access list, this host's own addresses, the
// switch that turns access control off ("-ac" or SetAccessControl), and
// whether a client connects from this host.
#pragma once

#include "base/misc.h"

struct Client;

// Host-address families: the protocol's and two internal ones.
constexpr int FamilyInternet = 0;
constexpr int FamilyDECnet = 1;
constexpr int FamilyChaos = 2;
constexpr int FamilyLocalHost = 252; // length 0: any local connection
constexpr int FamilyLocal = 256;     // a local transport's (or an empty) address
constexpr int FamilyUnknown = -1;

void ResetHosts(const char* display);
// Records this host's interface addresses (descriptor: a listener's).
void DefineSelf(int fd);
// One more own address, as a socket address.
void AugmentSelf(const void* from, int len);
void AddLocalHosts();
void EnableLocalHost();
void DisableLocalHost();
void AccessUsingXdmcp();

// Protocol status: Success, BadValue (client's errorValue set), BadAccess,
// BadAlloc. A null client is the server itself.
int AddHost(Client* client, int family, unsigned length, const void* address);
int RemoveHost(Client* client, int family, unsigned length, const void* address);
// The list packed as the ListHosts reply carries it (Xfree the data).
int GetHosts(void** data, int* nHosts, int* length, Bool* enabled);
int ChangeAccessControl(Client* client, Bool enabled);
Bool GetAccessControl();

// 0 when a peer with this socket address may connect, else non-zero.
int InvalidHost(const void* saddr, int len);
Bool LocalClient(Client* client);

using ForEachHostInFamilyProc = Bool (*)(const unsigned char* addr, short len, pointer closure);
Bool ForEachHostInFamily(int family, ForEachHostInFamilyProc func, pointer closure);
