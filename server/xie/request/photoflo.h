// Photospaces, stored and immediate photoflos, the requests that define,
// run and talk to them, and their life cycle from start to end.
#pragma once

#include "base/misc.h"
#include "xie/request/flodef.h"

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
int SProcCreatePhotospace(Client* client);
int SProcDestroyPhotospace(Client* client);
int SProcExecuteImmediate(Client* client);
int SProcCreatePhotoflo(Client* client);
int SProcDestroyPhotoflo(Client* client);
int SProcExecutePhotoflo(Client* client);
int SProcModifyPhotoflo(Client* client);
int SProcRedefinePhotoflo(Client* client);
int SProcPutClientData(Client* client);
int SProcGetClientData(Client* client);
int SProcQueryPhotoflo(Client* client);
int SProcAwait(Client* client);
int SProcAbort(Client* client);
