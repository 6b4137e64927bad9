// What the core and the OS layer ask of the application-group extension.
// The extension fills xagHooks at start-up; until then, and in a server
// built without it, no client belongs to a group.
#pragma once

#include "base/misc.h"
#include "core/dispatch/connblock.h"

struct Client;
struct Window;

struct XagHooks {
    // The group's root visual, or 0 when the client has no group or it sets none.
    VisualID (*XagRootVisual)(Client* client);
    // The group's default colormap, or 0 when none.
    XID (*XagDefaultColormap)(Client* client);
    // The group's leader, or none.
    Client* (*XagLeader)(Client* client);
    // Whether the window is a root that the client's group controls.
    Bool (*XagIsControlledRoot)(Client* client, Window* pWin);
    // The resource ID of the client's group.
    XID (*XagId)(Client* client);
    // Substitutes the set-up prefix, block and screen count of the client's
    // group; clients outside a group keep the server's.
    void (*XagConnectionInfo)(Client* client, xConnSetupPrefix** prefix, char** block,
                              int* numScreens);
    // Group membership of a newly admitted client.
    void (*XagCallClientStateChange)(Client* client);
    // The default root, root visual, default colormap, black and white
    // pixel of a grouped client's group.
    void (*XagGetDeltaInfo)(Client* client, CARD32* info);
};

extern XagHooks xagHooks;
