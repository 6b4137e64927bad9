// The request tables and the swap tables.  Every request entry starts as
// ProcBadRequest, so an opcode nobody has claimed is answered with a
// Request error, never a null call.
#include "core/devices.h"
#include "core/dispatch.h"
#include "core/extension.h"
#include "core/fontgcrequests.h"
#include "core/hostrequests.h"
#include "core/swap.h"
#include "core/xerrors.h"
#include "core/xevent.h"
#include "os/os.h"

namespace {

constexpr RequestTable AllBadRequest() {
    RequestTable table{};
    for (auto& entry : table)
        entry = ProcBadRequest;
    return table;
}

// A client still in set-up can only send its prefix; any other opcode
// (the prefix is re-read as opcode 2, the fake request is opcode 1) means
// its bytes are out of step, and it is closed.
int ProcBadInitialRequest(Client* client) {
    MarkClientException(client);
    return -1;
}

constexpr RequestTable MakeInitialVector() {
    RequestTable table{};
    for (auto& entry : table)
        entry = ProcBadInitialRequest;
    table[1] = ProcInitialConnection;
    table[2] = ProcEstablishConnection;
    return table;
}

constexpr int X_QueryExtension = 98;
constexpr int X_ListExtensions = 99;
constexpr int X_ChangeHosts = 109;
constexpr int X_ListHosts = 110;
constexpr int X_SetAccessControl = 111;
constexpr int X_NoOperation = 127;

} // namespace

int ProcBadRequest(Client*) {
    return BadRequest;
}

int ProcNoOperation(Client* client) {
    if (client->reqLen == 0) return BadLength;
    return client->exceptionStatus;
}

int SProcNoOperation(Client* client) {
    CARD8* request = client->requestBuffer;
    CARD8 low = request[2];
    request[2] = request[3];
    request[3] = low;
    return ProcNoOperation(client);
}

constinit RequestTable ProcVector = AllBadRequest();
constinit RequestTable SwappedProcVector = AllBadRequest();
constinit RequestTable UntrustedProcVector = AllBadRequest();
constinit RequestTable SwappedUntrustedProcVector = AllBadRequest();
constinit RequestTable InitialVector = MakeInitialVector();

ReplySwapPtr ReplySwapVector[256];
EventSwapPtr EventSwapVector[128];

void ReplyNotSwappd(Client*, int, void*) {
    FatalError("Not implemented");
}

void NotImplemented(xEvent*, xEvent*) {
    FatalError("Not implemented");
}

void InitProcVectors() {
    InstallFontAndGCRequests();
    ProcVector[X_QueryExtension] = ProcQueryExtension;
    SwappedProcVector[X_QueryExtension] = SProcQueryExtension;
    ProcVector[X_ListExtensions] = ProcListExtensions;
    SwappedProcVector[X_ListExtensions] = SProcListExtensions;
    ProcVector[X_GetKeyboardMapping] = ProcGetKeyboardMapping;
    SwappedProcVector[X_GetKeyboardMapping] = SProcGetKeyboardMapping;
    ProcVector[X_ChangeHosts] = ProcChangeHosts;
    SwappedProcVector[X_ChangeHosts] = SProcChangeHosts;
    ProcVector[X_ListHosts] = ProcListHosts;
    SwappedProcVector[X_ListHosts] = SProcListHosts;
    ProcVector[X_SetAccessControl] = ProcChangeAccessControl;
    SwappedProcVector[X_SetAccessControl] = SProcChangeAccessControl;
    ProcVector[X_NoOperation] = ProcNoOperation;
    SwappedProcVector[X_NoOperation] = SProcNoOperation;
    for (int i = 0; i < 256; i++) {
        if (!ProcVector[i]) ProcVector[i] = SwappedProcVector[i] = ProcBadRequest;
        if (!ReplySwapVector[i]) ReplySwapVector[i] = ReplyNotSwappd;
    }
    ReplySwapVector[X_QueryExtension] = SGenericReply;
    ReplySwapVector[X_ListExtensions] = SListExtensionsReply;
    ReplySwapVector[X_GetKeyboardMapping] = SGenericReply;
    ReplySwapVector[X_ListHosts] = SListHostsReply;
    // The core event swappers join as their events do.
    EventSwapVector[X_Error] = SErrorEvent;
    for (int i = 1; i < 128; i++)
        if (!EventSwapVector[i]) EventSwapVector[i] = NotImplemented;
}
