// Authorization: which clients may connect, by the data their connection
// set-up carries (a cookie from the authority file or added at run time)
// or by the host access list; and the stores those data live in.
#pragma once

#include "base/misc.h"

struct Client;
struct TransportConnection;

// The "no id" result of the checks and look-ups below.
constexpr XID authNoID = static_cast<XID>(-1);

// What the authorization check needs from a client's connection record.
// The connection code installs its table with SetAuthConnectionFuncs; until
// then no client has a connection (no peer address, writes fail).
struct AuthConnectionFuncs {
    // The transport connection, or null for a client behind a proxy or
    // without a connection record.
    TransportConnection* (*TransportOf)(Client* client);
    // For a client behind a low-bandwidth proxy, the proxy's own client.
    Client* (*ProxyClientOf)(Client* client);
    // The connection's descriptor (ClientConnectionNumber), -1 without one.
    int (*DescriptorOf)(Client* client);
    // The authorization id the connection was admitted with (AuthorizationIDOfClient).
    XID (*AuthorizationIDOf)(Client* client);
    // Stores the id in the connection and clears its connection time: the
    // set-up is no longer pending.
    void (*SetAuthorized)(Client* client, XID authId);
    // WriteToClient: the count written, or -1.
    int (*Write)(Client* client, int count, const char* buf);
    // InsertFakeRequest: false when out of memory.
    Bool (*InsertFakeRequest)(Client* client, const char* data, int count);
};
// Installs funcs (null: the neutral table); returns the previous table.
const AuthConnectionFuncs* SetAuthConnectionFuncs(const AuthConnectionFuncs* funcs);

void InitAuthorization(const char* fileName);
int LoadAuthorization();
XID CheckAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                       const char* data, Client* client, const char** reason);
// Null when the client may connect, else the reason it may not.
const char* ClientAuthorized(Client* client, unsigned short nameLength, const char* name,
                             unsigned short dataLength, const char* data);
void ResetAuthorization();
XID AuthorizationToID(unsigned short nameLength, const char* name, unsigned short dataLength,
                      const char* data);
// Data points into the store: valid until the entry is removed.
int AuthorizationFromID(XID id, unsigned short* nameLength, const char** name,
                        unsigned short* dataLength, const char** data);
int AddAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                     const char* data);
int RemoveAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                        const char* data);
XID GenerateAuthorization(unsigned short nameLength, const char* name, unsigned short dataLength,
                          const char* data, unsigned short* dataLengthOut, const char** dataOut);
void RegisterAuthorizations();

// Fills buf with random bytes from the kernel; FALSE when it could give none
// (buf must then not be used as a secret).
[[nodiscard]] Bool GenerateRandomData(int length, char* buf);
