// BIG-REQUESTS: a client turns on the extended request length, after which
// the OS layer reads requests of up to MaxBigRequestUnits.
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "extensions/extinit.h"

CARD8 XBigReqCode;

namespace {

// The one handler for both byte orders.
int ProcBigReqDispatch(Client* client) {
    client->errorValue = 0;
    if (client->swapped) SwapFields16(client->requestBuffer, 2);
    if (client->requestBuffer[1] != 0) return BadRequest;
    if (client->reqLen != 1) return BadLength;
    client->bigRequests = TRUE;
    ExtReply reply(client);
    reply.Put32(8, MaxBigRequestUnits);
    reply.Send(client, {8});
    return Success;
}

void BigReqResetProc(Extension*) {}

} // namespace

void BigReqExtensionInit() {
    Extension* extension = AddExtension("BIG-REQUESTS", 0, 0, ProcBigReqDispatch,
                                        ProcBigReqDispatch, BigReqResetProc, StandardMinorOpcode);
    if (extension) XBigReqCode = static_cast<CARD8>(extension->base);
    DeclareExtensionSecurity("BIG-REQUESTS", TRUE);
}
