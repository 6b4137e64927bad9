// Requests on windows: creation, attributes, destruction, the save set,
// reparenting, mapping, configuration, geometry, the tree, coordinate
// translation and clearing.
#pragma once

#include "base/misc.h"

struct Client;

int ProcCreateWindow(Client* client);
int ProcChangeWindowAttributes(Client* client);
int ProcGetWindowAttributes(Client* client);
int ProcDestroyWindow(Client* client);
int ProcDestroySubwindows(Client* client);
int ProcChangeSaveSet(Client* client);
int ProcReparentWindow(Client* client);
int ProcMapWindow(Client* client);
int ProcMapSubwindows(Client* client);
int ProcUnmapWindow(Client* client);
int ProcUnmapSubwindows(Client* client);
int ProcConfigureWindow(Client* client);
int ProcCirculateWindow(Client* client);
int ProcGetGeometry(Client* client);
int ProcQueryTree(Client* client);
int ProcTranslateCoords(Client* client);
int ProcClearToBackground(Client* client);

// The GetGeometry reply, the protocol's layout.
struct xGetGeometryReply {
    BYTE type;
    CARD8 depth;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 root;
    INT16 x;
    INT16 y;
    CARD16 width;
    CARD16 height;
    CARD16 borderWidth;
    CARD8 pad[10];
};
static_assert(sizeof(xGetGeometryReply) == 32);

// Checks the current GetGeometry request and fills rep; 0 or the error
// (the client's error value set).  Shared with the extensions that answer
// geometry queries themselves.
int GetGeometry(Client* client, xGetGeometryReply* rep);

// Reply swappers for clients of the other byte order.
void SGetWindowAttributesReply(Client* client, int size, void* reply);
void SGetGeometryReply(Client* client, int size, void* reply);
void SQueryTreeReply(Client* client, int size, void* reply);
void STranslateCoordsReply(Client* client, int size, void* reply);
