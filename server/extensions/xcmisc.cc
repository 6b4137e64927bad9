// XC-MISC: free resource IDs of a client's own range, so that a client that
// runs long can use the IDs it freed again.
#include <algorithm>
#include <array>

#include "base/xptr.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/extreply.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestspec.h"
#include "core/dispatch/requestview.h"
#include "core/resource/resource.h"
#include "extensions/extinit.h"

// Answers a client's questions about which resource IDs it can use again, either as one range or
// as a list. A single table describes the requests' opcodes, lengths and fields, and both the
// plain and the byte-swapping dispatcher work from it. The handlers keep no state between
// requests.
CARD8 XCMiscCode;

namespace {

constexpr CARD16 XCMiscMajorVersion = 1;
constexpr CARD16 XCMiscMinorVersion = 1;
// A client's whole ID range: more than GetXIDList can find.
constexpr CARD32 MaxXIDs = RESOURCE_ID_MASK + 1;

constexpr ReplyLayout xcmiscGetVersionLayout = ReplyLayout().Card16(8, 10);

int ProcXCMiscGetVersion(Client* client) {
    ExtReply reply(client);
    reply.Put16(8, XCMiscMajorVersion);
    reply.Put16(10, XCMiscMinorVersion);
    reply.Send(client, xcmiscGetVersionLayout);
    return Success;
}

constexpr ReplyLayout xcmiscGetXIDRangeLayout = ReplyLayout().Card32(8, 12);

int ProcXCMiscGetXIDRange(Client* client) {
    XID min = 0, max = 0;
    GetXIDRange(client->index, FALSE, &min, &max);
    ExtReply reply(client);
    reply.Put32(8, min);
    // Both ends belong to the range: 0x100 to 0x1ff counts 0x100 IDs.
    reply.Put32(12, max - min + 1);
    reply.Send(client, xcmiscGetXIDRangeLayout);
    return Success;
}

constexpr ReplyLayout xcmiscGetXIDListLayout = ReplyLayout().Card32(8);

int ProcXCMiscGetXIDList(Client* client) {
    // The cap keeps a client's number from driving the allocation beyond one ID range.
    CARD32 count = std::min(RequestView(client).Card32(4), MaxXIDs);
    XPtr<XID> ids;
    if (count) {
        ids = XPtrArray<XID>(count);
        if (!ids) return BadAlloc;
    }
    // May be fewer than asked for, so the reply's length and data go by this number. A count of
    // zero allocates nothing and sends an empty list.
    unsigned found = count ? GetXIDList(client, count, ids.get()) : 0;
    // Each ID is four bytes, one unit of reply length.
    ExtReply reply(client, found);
    reply.Put32(8, found);
    reply.Send(client, xcmiscGetXIDListLayout);
    WriteReplyData(client, Swap32Write, static_cast<int>(found * sizeof(XID)), ids.get());
    return Success;
}

constexpr std::array xcmiscRequests = {
    Request(0, ProcXCMiscGetVersion).Exact(2).Card16(4, 6),
    Request(1, ProcXCMiscGetXIDRange).Exact(1),
    Request(2, ProcXCMiscGetXIDList).Exact(2).Card32(4),
};
// Stops the build if two entries share an opcode or an entry contradicts itself.
static_assert(AllConsistent(xcmiscRequests) && OpcodesDistinct(xcmiscRequests));

int ProcXCMiscDispatch(Client* client) {
    return DispatchMinor(client, xcmiscRequests);
}

int SProcXCMiscDispatch(Client* client) {
    return SwappedDispatchMinor(client, xcmiscRequests);
}

void XCMiscResetProc(Extension*) {}

} // namespace

void XCMiscExtensionInit() {
    Extension* extension = AddExtension("XC-MISC", 0, 0, ProcXCMiscDispatch, SProcXCMiscDispatch,
                                        XCMiscResetProc, StandardMinorOpcode);
    // Null if the extension could not be added; its requests are then not described.
    if (extension) {
        XCMiscCode = static_cast<CARD8>(extension->base);
        DescribeExtensionRequests(extension->base, xcmiscRequests);
    }
    DeclareExtensionSecurity("XC-MISC", TRUE);
}
