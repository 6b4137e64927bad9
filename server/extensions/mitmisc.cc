// MIT-SUNDRY-NONSTANDARD: the server-wide bug-compatibility mode.
#include <array>

#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestspec.h"
#include "extensions/extinit.h"
#include "os/opaque.h"

CARD8 MITReqCode;

namespace {

int ProcMITSetBugMode(Client* client) {
    CARD8 onOff = client->requestBuffer[4];
    if (onOff > 1) {
        client->errorValue = onOff;
        return BadValue;
    }
    permitOldBugs = onOff;
    return Success;
}

constexpr ReplyLayout mitGetBugModeLayout = ReplyLayout();

int ProcMITGetBugMode(Client* client) {
    ExtReply reply(client);
    reply.Put8(1, static_cast<CARD8>(permitOldBugs));
    reply.Send(client, mitGetBugModeLayout);
    return Success;
}

constexpr std::array mitRequests = {
    Request(0, ProcMITSetBugMode).Exact(2),
    Request(1, ProcMITGetBugMode).Exact(1),
};
static_assert(AllConsistent(mitRequests) && OpcodesDistinct(mitRequests));

int ProcMITDispatch(Client* client) {
    return DispatchMinor(client, mitRequests);
}

int SProcMITDispatch(Client* client) {
    return SwappedDispatchMinor(client, mitRequests);
}

void MITResetProc(Extension*) {}

} // namespace

void MITMiscExtensionInit() {
    Extension* extension = AddExtension("MIT-SUNDRY-NONSTANDARD", 0, 0, ProcMITDispatch,
                                        SProcMITDispatch, MITResetProc, StandardMinorOpcode);
    if (!extension) return;
    MITReqCode = static_cast<CARD8>(extension->base);
    DescribeExtensionRequests(extension->base, mitRequests);
}
