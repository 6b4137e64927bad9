// The records of a low-bandwidth proxy and of the clients it carries, as
// far as the delta caches, re-encoding, negotiation and the stream use them.
#pragma once

#include "base/misc.h"
#include "core/dispatch/client.h"
#include "extensions/lbx/lbxdelta.h"
#include "extensions/lbx/lbxstream.h"

struct Colormap;
struct LbxProxy;
struct ReplyBuffer;
struct ClientConnection;

constexpr int MAX_LBX_CLIENTS = MAXCLIENTS;
constexpr int GFX_CACHE_SIZE = 15;

// Minor opcodes the request reader takes before any handler.
constexpr int LbxMaxMinor = 43;
constexpr CARD8 X_LbxSwitch = 3;
constexpr CARD8 X_LbxDelta = 9;
constexpr CARD8 X_LbxEndLargeRequest = 37;

struct LbxClient {
    XID id; // as the proxy names it; 0 for the proxy's own connection
    Client* client;
    LbxProxy* proxy;
    Bool ignored;
    Bool input_blocked;
    int reqs_pending;
    // The reply being passed to the proxy: its whole length (0 when it can
    // no longer become a delta) and the bytes of it still to come.
    long long bytes_in_reply;
    long long bytes_remaining;
    XID drawableCache[GFX_CACHE_SIZE];
    XID gcontextCache[GFX_CACHE_SIZE];
    pointer gfx_buffer;
    unsigned long gb_size;
};

struct LbxProxy {
    LbxProxy* next;
    LbxClient* lbxClients[MAX_LBX_CLIENTS]; // slot 0: the proxy's own connection
    LbxClient* curRecv;
    LbxClient* curDix;
    int fd;
    int pid;
    int uid;
    int numClients;
    int maxIndex;
    int grabClient;
    pointer compHandle; // the stream's handle; null when not compressed
    Bool dosquishing;
    Bool useTags;
    LBXDeltas indeltas;
    LBXDeltas outdeltas;
    // Work buffers, each as large as the larger cache's messages.
    unsigned char* tempDeltaBuf;  // decoded request
    unsigned char* tempEncodeBuf; // reassembled reply
    unsigned char* oDeltaBuf;     // composed delta
    // Output waiting for the proxy's connection, written in order; the
    // client index whose data the last buffer holds (-1 for none).
    ReplyBuffer* outputFirst;
    ReplyBuffer* outputLast;
    int lastQueuedIndex;
    XID cur_send_id; // the client the proxy was last switched to on output
    LbxStreamOpts streamOpts;
    int numBitmapCompMethods;
    unsigned char* bitmapCompMethods;
    int numPixmapCompMethods;
    unsigned char* pixmapCompMethods;
    int** pixmapCompDepths;
    Colormap* grabbedCmaps;
    CARD32 motion_allowed_events;
    // The last MotionNotify passed on: the window and state fields as the
    // client's byte order has them (motion_swapped), the rest in ours.
    Bool motion_swapped;
    CARD8 motion_detail;
    CARD16 motion_sequence;
    CARD32 motion_time;
    CARD32 motion_root;
    CARD32 motion_event;
    CARD32 motion_child;
    INT16 motion_rootX;
    INT16 motion_rootY;
    INT16 motion_eventX;
    INT16 motion_eventY;
    CARD16 motion_state;
    CARD8 motion_sameScreen;
};

// Carried clients by client index; null for clients not behind a proxy.
extern LbxClient* lbxClients[MAXCLIENTS];
extern int LbxReqCode;
extern int LbxEventCode;
extern int BadLbxClientCode;

// Whether the proxy's own connection is of the other byte order.
inline Bool LbxProxySwapped(const LbxProxy* proxy) {
    const LbxClient* own = proxy->lbxClients[0];
    return own && own->client ? own->client->swapped : FALSE;
}

extern LbxProxy* proxyList;

// LBX event subtypes.
enum : CARD8 {
    LbxSwitchEvent = 0,
    LbxCloseEvent = 1,
    LbxInvalidateTagEvent = 3,
    LbxSendTagDataEvent = 4,
    LbxListenToOne = 5,
    LbxListenToAll = 6,
};

LbxProxy* LbxPidToProxy(int pid);
LbxClient* LbxInitClient(LbxProxy* proxy, Client* client, XID id);
void LbxFreeClient(Client* client);
// Turns a request about to be held back into the client's order, so that
// it is read and swapped again as it came: the LBX requests that wait
// (ChangeProperty, GetProperty, GrabCmap) and the core ones that do.
// False for any other.
Bool LbxUnswapHeldRequest(Client* client);
void LbxShutdownProxy(LbxProxy* proxy);
void LbxFreeProxy(LbxProxy* proxy);
void LbxCloseClient(Client* client);
// A 32-byte LBX event to the proxy's own connection: subtype, then up to
// three 32-bit values from byte 4.
void LbxSendProxyEvent(LbxProxy* proxy, CARD8 subtype, CARD32 a, CARD32 b, CARD32 c,
                       Bool withSequence);
