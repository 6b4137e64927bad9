// The application-group extension: groups of clients admitted with a
// generated authorization that names the group, and the answers about a
// client's group that the core, the OS layer and the security extension ask.
#pragma once

#include "base/misc.h"
#include "core/dispatch/connblock.h"

struct Client;
struct Window;

// The group's root visual, or 0 when the client has no group or it sets none.
VisualID XagRootVisual(Client* client);
// The group's default colormap, or 0 when none.
XID XagDefaultColormap(Client* client);
// The group's leader, or none.
Client* XagLeader(Client* client);
// Whether the window is a root that the client's group controls.
Bool XagIsControlledRoot(Client* client, Window* pWin);
// The resource ID of the client's group.
XID XagId(Client* client);
// Substitutes the set-up prefix, block and screen count of the client's
// group; clients outside a group keep the server's.
void XagConnectionInfo(Client* client, xConnSetupPrefix** prefix, char** block, int* numScreens);
// The default root, root visual, default colormap, black and white pixel
// of a grouped client's group.
void XagGetDeltaInfo(Client* client, CARD32* info);
// Group membership of a newly admitted client.
void XagCallClientStateChange(Client* client);

// Points the core's application-group hooks at this extension.
void XagInstallHooks();
