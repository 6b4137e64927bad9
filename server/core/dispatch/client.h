// The record of one client connection and the client table.
#pragma once

#include "base/misc.h"

struct Client;
struct ClientConnection; // the OS layer's side of a connection
struct Drawable;
struct Window;
struct GC;
struct AppGroup;
struct FontResolution;
union DevUnion;

constexpr int MAXCLIENTS = 128;
constexpr int MAXSCREENS = 3;

// Resource-ID layout: bits 22-28 name the owning client slot.
constexpr int CLIENTOFFSET = 22;
constexpr XID RESOURCE_ID_MASK = 0x3fffff;
constexpr XID CLIENT_BITS_MASK = 0x1fc00000;
constexpr XID RESOURCE_AND_CLIENT_COUNT = 0xffc00000; // the top ten bits: an ID's base
constexpr XID SERVER_BIT = 0x20000000;
constexpr int CLIENT_ID(XID id) {
    return static_cast<int>((id & CLIENT_BITS_MASK) >> CLIENTOFFSET);
}

enum ClientState : CARD32 {
    ClientStateInitial = 0,
    ClientStateAuthenticating = 1,
    ClientStateRunning = 2,
    ClientStateRetained = 3,
    ClientStateGone = 4,
    ClientStateCheckingSecurity = 5,
    ClientStateCheckedSecurity = 6,
};

// Close-down modes, the protocol's SetCloseDownMode values.
constexpr int DestroyAll = 0;
constexpr int RetainPermanent = 1;
constexpr int RetainTemporary = 2;

// Trust levels.
constexpr unsigned XSecurityClientTrusted = 0;
constexpr unsigned XSecurityClientUntrusted = 1;

using RESTYPE = CARD32;
using RequestProc = int (*)(Client*);
using ReplySwapProc = void (*)(Client*, int size, void* data);
using ReadRequestProc = int (*)(Client*);
// Access check of the security extension: the value the lookup may return, or null.
using CheckAccessProc = pointer (*)(Client*, XID id, RESTYPE type, Mask accessMode, pointer value);
using FontResolutionsProc = FontResolution* (*)(Client*, int* count);

struct Client {
    int index;
    XID idBase;
    CARD8* requestBuffer;
    ClientConnection* connection;
    Bool swapped;
    ReplySwapProc replySwapProc;
    XID errorValue;
    CARD32 sequence;
    int closeDownMode;
    Bool clientGone;
    int exceptionStatus;
    Drawable* lastDrawable;
    XID lastDrawableID;
    GC* lastGC;
    XID lastGCID;
    Window** saveSet;
    int numSaved;
    pointer screenPrivate[MAXSCREENS];
    RequestProc* requestVector;
    CARD32 reqLen;
    Bool bigRequests;
    int priority;
    ClientState clientState;
    DevUnion* devPrivates;
    CARD16 xkbClientFlags;
    CARD16 mapNotifyMask;
    CARD16 newKeyboardNotifyMask;
    CARD16 vMajor;
    CARD16 vMinor;
    CARD8 minKC;
    CARD8 maxKC;
    ReadRequestProc readRequestProc;
    CARD32 replyBytesRemaining;
    XID authId;
    unsigned trustLevel;
    CheckAccessProc checkAccessProc;
    AppGroup* appgroup;
    FontResolutionsProc fontResolutionsProc;
};

extern Client* clients[MAXCLIENTS];
extern Client* serverClient;
extern int currentMaxClients;

// Data handed to ClientStateCallback on every state change.
struct NewClientInfo {
    Client* client;
    pointer prefix; // set-up prefix, only when the set-up reply was just sent
    pointer setup;
};
struct CallbackList;
extern CallbackList* ClientStateCallback;

// Data handed to ServerGrabCallback.
constexpr int SERVER_GRABBED = 0;
constexpr int SERVER_UNGRABBED = 1;
constexpr int CLIENT_PERVIOUS = 2;
constexpr int CLIENT_IMPERVIOUS = 3;
struct ServerGrabInfo {
    Client* client;
    int grabstate;
};
extern CallbackList* ServerGrabCallback;

// Points the client's drawable cache at screen 0's root window, or empties
// it when that root is the resource being freed (or there is none yet);
// the GC cache is emptied either way.
void ClientCacheToRoot(Client* client, XID freedId);

// A client record for a newly accepted connection, or null when the table
// is full or memory is short.
Client* NextAvailableClient(ClientConnection* connection);
void CloseDownClient(Client* client);

// Lowest slot that may be free; 1 at the start of every generation.
extern int nextFreeClientID;
// Clients that finished set-up and have not closed; when a running client
// is destroyed and none is left, the generation ends.
extern int nClients;

void InitClient(Client* client, int index, ClientConnection* connection);
// The two steps of connection set-up, served through InitialVector.
int ProcInitialConnection(Client* client);
int ProcEstablishConnection(Client* client);
// Sends the refusal (reason given) or the set-up reply; the client's
// exception status.
int SendConnSetup(Client* client, const char* reason);
void IncrementClientCount();
void KillAllClients();
void CloseDownRetainedResources();
void DeleteClientFromAnySelections(Client* client);
