// The extension's registration record, its resource types and its
// per-client table, which photoflos and colour lists name clients by.
#pragma once

#include <cstdint>

#include "base/misc.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"

struct Extension;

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

// Non-zero when the client's resource was added.
int RegisterXieClient(Client* client, CARD16 minorVersion);
int DeleteXieClient(pointer value, XID id);
void ClearXieClients();
// The registered client's name, or none.
XieClientRef XieClientRefOf(const Client* client);
// The client so named while it is still registered and connected, else
// null.
Client* XieClientOfRef(const XieClientRef& ref);
