// The request tables.  Every request entry starts as ProcBadRequest, so an
// opcode nobody has claimed is answered with a Request error, never a null
// call.
#include "base/protocol.h"
#include "core/colormap/cmaprequests.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/hostrequests.h"
#include "core/dispatch/miscrequests.h"
#include "core/font/fontgcrequests.h"
#include "core/gc/drawrequests.h"
#include "core/input/cursorrequests.h"
#include "core/input/devices.h"
#include "core/input/inputrequests.h"
#include "core/property/atomrequests.h"
#include "core/property/property.h"
#include "core/swap/swaprequests.h"
#include "core/swap/swaptables.h"
#include "core/window/winrequests.h"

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

} // namespace

int ProcBadRequest(Client*) {
    return BadRequest;
}

int ProcNoOperation(Client* client) {
    if (client->reqLen == 0) return BadLength;
    return client->exceptionStatus;
}

constinit RequestTable ProcVector = AllBadRequest();
constinit RequestTable SwappedProcVector = AllBadRequest();
constinit RequestTable UntrustedProcVector = AllBadRequest();
constinit RequestTable SwappedUntrustedProcVector = AllBadRequest();
constinit RequestTable InitialVector = MakeInitialVector();

void InitProcVectors() {
    InstallSwapTables();
    InstallWindowRequests();
    InstallFontAndGCRequests();
    InstallDrawingRequests();
    InstallColormapRequests();
    InstallAtomRequests();
    InstallPropertyRequests();
    InstallInputRequests();
    InstallCursorRequests();
    InstallMiscRequests();
    ProcVector[X_QueryExtension] = ProcQueryExtension;
    ProcVector[X_ListExtensions] = ProcListExtensions;
    ProcVector[X_GetKeyboardMapping] = ProcGetKeyboardMapping;
    ProcVector[X_ChangeHosts] = ProcChangeHosts;
    ProcVector[X_ListHosts] = ProcListHosts;
    ProcVector[X_SetAccessControl] = ProcChangeAccessControl;
    ProcVector[X_NoOperation] = ProcNoOperation;
    for (int i = 0; i < 256; i++)
        if (!ProcVector[i]) ProcVector[i] = SwappedProcVector[i] = ProcBadRequest;
    // Last, so that it sees every handler registered above.
    InstallSwappedRequests();
    CheckSwapTables();
}
