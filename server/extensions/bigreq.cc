// BIG-REQUESTS: a client turns on the extended request length, after which
// the OS layer reads requests of up to MaxBigRequestUnits.
#include <array>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestspec.h"
#include "extensions/extinit.h"

// Offers one request, which sets the client's bigRequests flag and answers with the largest
// request length. Start-up registers a dispatcher for each byte order and describes the request
// table; both dispatchers pick the handler from that same table.
CARD8 XBigReqCode;

namespace {

// Names the 32-bit field at byte 8, the one Put32 fills, so that it can be swapped for a client of
// the other byte order.
constexpr ReplyLayout bigReqEnableLayout = ReplyLayout().Card32(8);

int ProcBigReqEnable(Client* client) {
    client->bigRequests = TRUE;
    ExtReply reply(client);
    reply.Put32(8, MaxBigRequestUnits);
    reply.Send(client, bigReqEnableLayout);
    return Success;
}

constexpr std::array bigReqRequests = {
    Request(0, ProcBigReqEnable).Exact(1),
};
static_assert(AllConsistent(bigReqRequests));

int ProcBigReqDispatch(Client* client) {
    return DispatchMinor(client, bigReqRequests);
}

int SProcBigReqDispatch(Client* client) {
    return SwappedDispatchMinor(client, bigReqRequests);
}

void BigReqResetProc(Extension*) {}

} // namespace

void BigReqExtensionInit() {
    Extension* extension = AddExtension("BIG-REQUESTS", 0, 0, ProcBigReqDispatch,
                                        SProcBigReqDispatch, BigReqResetProc, StandardMinorOpcode);
    if (extension) {
        XBigReqCode = static_cast<CARD8>(extension->base);
        DescribeExtensionRequests(extension->base, bigReqRequests);
    }
    // Declared whether or not the extension was added.
    DeclareExtensionSecurity("BIG-REQUESTS", TRUE);
}
