// The two dispatchers and QueryImageExtension.
#include "xie/request/xiedispatch.h"

#include <array>
#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/requestspec.h"
#include "xie/elements/technq.h"
#include "xie/request/photoflo.h"
#include "xie/request/resourcereq.h"

namespace {

// Values sent with the QueryImageExtension reply.
constexpr CARD32 Preferred_levels[4] = {2, 256, 65536, 16777216};

constexpr std::array xieRequests = {
    Request(1, ProcQueryImageExtension).Exact(2).Card16(4, 6),
    Request(2, ProcQueryTechniques).Exact(2),
    Request(3, ProcCreateColorList).Exact(2).Card32(4),
    Request(4, ProcDestroyColorList).Exact(2).Card32(4),
    Request(5, ProcPurgeColorList).Exact(2).Card32(4),
    Request(6, ProcQueryColorList).Exact(2).Card32(4),
    Request(7, ProcCreateLUT).Exact(2).Card32(4),
    Request(8, ProcDestroyLUT).Exact(2).Card32(4),
    Request(9, ProcCreatePhotomap).Exact(2).Card32(4),
    Request(10, ProcDestroyPhotomap).Exact(2).Card32(4),
    Request(11, ProcQueryPhotomap).Exact(2).Card32(4),
    Request(12, ProcCreateROI).Exact(2).Card32(4),
    Request(13, ProcDestroyROI).Exact(2).Card32(4),
    Request(14, ProcCreatePhotospace).Exact(2).Card32(4),
    Request(15, ProcDestroyPhotospace).Exact(2).Card32(4),
    Request(16, ProcExecuteImmediate)
        .AtLeast(4)
        .Card32(4, 8)
        .Card16(12)
        .SwapListWith(SwapImmediateElements),
    Request(17, ProcCreatePhotoflo).AtLeast(3).Card32(4).Card16(8).SwapListWith(SwapFloElements),
    Request(18, ProcDestroyPhotoflo).Exact(2).Card32(4),
    Request(19, ProcExecutePhotoflo).Exact(3).Card32(4),
    Request(20, ProcModifyPhotoflo)
        .AtLeast(3)
        .Card32(4)
        .Card16(8, 10)
        .SwapListWith(SwapModifiedElements),
    Request(21, ProcRedefinePhotoflo).AtLeast(3).Card32(4).Card16(8).SwapListWith(SwapFloElements),
    // The data's swapping depends on the element it is for: the handler's.
    Request(22, ProcPutClientData).AtLeast(5).Card32(4, 8, 16).Card16(12).List(ListKind::Bytes),
    Request(23, ProcGetClientData).Exact(5).Card32(4, 8, 12).Card16(16),
    Request(24, ProcQueryPhotoflo).Exact(3).Card32(4, 8),
    Request(25, ProcAwait).Exact(3).Card32(4, 8),
    Request(26, ProcAbort).Exact(3).Card32(4, 8),
};
static_assert(AllConsistent(xieRequests) && OpcodesDistinct(xieRequests));
static_assert(xieRequests.size() == xieNumProtoReq);

// QueryImageExtension registers the client after its length check; every
// other request, even one of no known minor, registers it first.
int Dispatch(Client* client, bool swapped) {
    if (client->requestBuffer[1] != 1 && !client_table[client->index].id &&
        !RegisterXieClient(client, 0))
        return BadAlloc;
    return swapped ? SwappedDispatchMinor(client, xieRequests) : DispatchMinor(client, xieRequests);
}

// QueryImageExtension: versions, service class and alignment, the
// unconstrained levels and quanta, then the preferred levels from byte 32.
constexpr ReplyLayout queryImageExtensionLayout =
    ReplyLayout().Card16(8, 10, 14).Card32(16, 20, 32, 36, 40, 44);
static_assert(ReplyFits(queryImageExtensionLayout, 48));

} // namespace

void DescribeXieRequests(int major) {
    DescribeExtensionRequests(major, xieRequests);
}

int XieDispatch(Client* client) {
    return Dispatch(client, false);
}

int SXieDispatch(Client* client) {
    return Dispatch(client, true);
}

int ProcQueryImageExtension(Client* client) {
    // Every version asked for gets 5.0, registered as minor version 0.
    if (!client_table[client->index].id && !RegisterXieClient(client, xieMinorVersion))
        return BadAlloc;
    ExtReplyOf<48> reply(client);
    reply.Put16(8, xieMajorVersion);
    reply.Put16(10, xieMinorVersion);
    reply.Put8(12, 1); // full service class
    reply.Put8(13, 2); // alignment
    reply.Put16(14, 24);
    reply.Put32(16, 128);
    reply.Put32(20, static_cast<CARD32>(-126));
    for (int i = 0; i < 4; i++)
        reply.Put32(32 + 4 * static_cast<std::size_t>(i), Preferred_levels[i]);
    reply.Send(client, queryImageExtensionLayout);
    return Success;
}
