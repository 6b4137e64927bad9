// The resource database: per-client tables of (ID, type, value), resource
// types and classes, server-internal IDs and lookups with access checks.
#pragma once

#include "core/dispatch/client.h"

// Resource types: the low bits index the delete functions, the high bits
// are class bits.
constexpr RESTYPE RC_VANILLA = 0;
constexpr RESTYPE RC_CACHED = 0x80000000;
constexpr RESTYPE RC_DRAWABLE = 0x40000000;
constexpr RESTYPE RC_NEVERRETAIN = 0x20000000;
constexpr RESTYPE RC_LASTPREDEF = RC_NEVERRETAIN;
constexpr RESTYPE RC_ANY = 0xffffffff;

constexpr RESTYPE RT_NONE = 0;
constexpr RESTYPE RT_WINDOW = 1 | RC_CACHED | RC_DRAWABLE;
constexpr RESTYPE RT_PIXMAP = 2 | RC_CACHED | RC_DRAWABLE;
constexpr RESTYPE RT_GC = 3 | RC_CACHED;
constexpr RESTYPE RT_FONT = 4;
constexpr RESTYPE RT_CURSOR = 5;
constexpr RESTYPE RT_COLORMAP = 6;
constexpr RESTYPE RT_CMAPENTRY = 7;
constexpr RESTYPE RT_OTHERCLIENT = 8 | RC_NEVERRETAIN;
constexpr RESTYPE RT_PASSIVEGRAB = 9 | RC_NEVERRETAIN;
constexpr RESTYPE RT_LASTPREDEF = 9;

// Access modes of the security-aware lookups.
constexpr Mask SecurityUnknownAccess = 0;
constexpr Mask SecurityReadAccess = 1;
constexpr Mask SecurityWriteAccess = 2;
constexpr Mask SecurityDestroyAccess = 4;

// What ID-space exhaustion hands out when a client's internal IDs run out.
constexpr XID EMERGENCY_ID_BITS = 0x60000000;

using DeleteType = int (*)(pointer value, XID id);
using FindResType = void (*)(pointer value, XID id, pointer data);

extern RESTYPE lastResourceType;
extern RESTYPE lastResourceClass;
extern RESTYPE TypeMask;

RESTYPE CreateNewResourceType(DeleteType deleteFunction);
RESTYPE CreateNewResourceClass();
Bool InitClientResources(Client* client);
// One server-side ID per client slot that FakeClientID never hands out:
// an extension's record of the client is kept under it.
constexpr XID ReservedServerID(int clientIndex) {
    return (static_cast<XID>(clientIndex) << CLIENTOFFSET) + SERVER_BIT + 1;
}
XID FakeClientID(int clientIndex);
Bool AddResource(XID id, RESTYPE type, pointer value);
void FreeResource(XID id, RESTYPE skipDeleteFuncType);
void FreeResourceByType(XID id, RESTYPE type, Bool skipFree);
Bool ChangeResourceValue(XID id, RESTYPE type, pointer value);
void FindClientResourcesByType(Client* client, RESTYPE type, FindResType function, pointer data);
void FreeClientNeverRetainResources(Client* client);
void FreeClientResources(Client* client);
void FreeAllResources();
Bool LegalNewID(XID id, Client* client);
pointer SecurityLookupIDByType(Client* client, XID id, RESTYPE type, Mask accessMode);
pointer SecurityLookupIDByClass(Client* client, XID id, RESTYPE classes, Mask accessMode);
pointer LookupIDByType(XID id, RESTYPE type);
pointer LookupIDByClass(XID id, RESTYPE classes);
void GetXIDRange(int clientIndex, Bool server, XID* minp, XID* maxp);
unsigned GetXIDList(Client* client, unsigned count, XID* ids);

// Delete functions of the predefined types, owned by their records' modules.
int DeleteWindow(pointer value, XID id);
int dixDestroyPixmap(pointer value, XID id);
int FreeGC(pointer value, XID id);
int CloseFont(pointer value, XID id);
int FreeCursor(pointer value, XID id);
int FreeColormap(pointer value, XID id);
int FreeClientPixels(pointer value, XID id);
int OtherClientGone(pointer value, XID id);
int DeletePassiveGrab(pointer value, XID id);
void HandleSaveSet(Client* client);
