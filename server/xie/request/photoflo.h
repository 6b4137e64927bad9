// Photospaces, stored and immediate photoflos, the requests that define,
// run and talk to them, and their life cycle from start to end.
#pragma once

#include <cstddef>

#include "base/misc.h"
#include "xie/runtime/flodef.h"

struct Client;

// A photospace and the immediate photoflos running in it, oldest first.
struct PhotospaceRec {
    XID spaceID;
    CARD32 floCnt;
    FloDef* flink; // first, or null
    FloDef* blink; // last, or null
};

// A stored photoflo for name space 0, else the immediate one; null when
// none.
FloDef* LookupExecutable(XID nameSpace, XID floID);
// The photospace (stored in *space when given, null when none) and its
// immediate photoflo of that number, or null.
FloDef* LookupImmediate(XID spaceID, XID floID, PhotospaceRec** space);

// Both always 0.
int RunFlo(Client* client, FloDef* flo);
int FloDone(FloDef* flo);

int DeletePhotoflo(pointer value, XID id);
int DeletePhotospace(pointer value, XID id);
void DeleteImmediate(FloDef* flo);

int ProcCreatePhotospace(Client* client);
int ProcDestroyPhotospace(Client* client);
int ProcExecuteImmediate(Client* client);
int ProcCreatePhotoflo(Client* client);
int ProcDestroyPhotoflo(Client* client);
int ProcExecutePhotoflo(Client* client);
int ProcModifyPhotoflo(Client* client);
int ProcRedefinePhotoflo(Client* client);
int ProcPutClientData(Client* client);
int ProcGetClientData(Client* client);
int ProcQueryPhotoflo(Client* client);
int ProcAwait(Client* client);
int ProcAbort(Client* client);

// The element lists' swaps for a client of the other byte order, run after
// the fixed fields: each element's type and length, so that the walk that
// parses them reads them in the server's order (and each element's parser
// swaps its own fields, which depend on its type).  Always Success.
int SwapImmediateElements(CARD8* request, std::size_t bytes); // ExecuteImmediate
int SwapFloElements(CARD8* request, std::size_t bytes);       // CreatePhotoflo, RedefinePhotoflo
int SwapModifiedElements(CARD8* request, std::size_t bytes);  // ModifyPhotoflo
