// The extension's registration record, its per-client table and the two
// dispatchers of its request descriptions.
#pragma once

#include <cstdint>

#include "base/misc.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"

struct Extension;

constexpr int xieNumProtoReq = 26; // minors 1-26
constexpr CARD16 xieMajorVersion = 5;
constexpr CARD16 xieMinorVersion = 0;

struct XieClientEntry {
    XID id; // 0: not registered
    CARD16 minorVersion;
    std::uint64_t serial; // never the same for two registrations
};

// A client named so that a later client in the same slot is not taken
// for it.
struct XieClientRef {
    int index;
    std::uint64_t serial; // 0: none
};

extern XieClientEntry client_table[MAXCLIENTS];
extern Extension* extEntry;
extern RESTYPE RC_XIE, RT_COLORLIST, RT_LUT, RT_PHOTOFLO, RT_PHOTOMAP, RT_PHOTOSPACE, RT_ROI,
    RT_XIE_CLIENT;

int XieDispatch(Client* client);
int SXieDispatch(Client* client);
// Gives dispatch the descriptions of the requests, under that major.
void DescribeXieRequests(int major);
// Non-zero when the client's resource was added.
int RegisterXieClient(Client* client, CARD16 minorVersion);
int DeleteXieClient(pointer value, XID id);
int ProcQueryImageExtension(Client* client);
void ClearXieClients();
// The registered client's name, or none.
XieClientRef XieClientRefOf(const Client* client);
// The client so named while it is still registered and connected, else
// null.
Client* XieClientOfRef(const XieClientRef& ref);
