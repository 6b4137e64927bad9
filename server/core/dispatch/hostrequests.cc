// ChangeHosts, ListHosts and SetAccessControl: the wire side of the access
// list kept by the OS layer.
#include "core/dispatch/hostrequests.h"

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/swap/swap.h"
#include "os/access.h"
#include "os/securityhooks.h"

namespace {

// Translates the host access requests between wire format and the OS layer's access list. The
// handlers decode a request, let the OS layer do the work, and return its error or else the
// client's exception status. Listing also sends a header and a run of host entries, which the two
// swap procedures at the end convert in place for clients of the other byte order.
constexpr CARD8 HostInsert = 0;
constexpr CARD8 HostDelete = 1;

struct ListHostsReply {
    BYTE type;
    BOOL enabled;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nHosts;
    CARD8 pad[22];
};
static_assert(sizeof(ListHostsReply) == 32);

} // namespace

// Request: mode in the data byte; family, pad, address length, address.
int ProcChangeHosts(Client* client) {
    RequestView req(client);
    CARD8 mode = req.Card8(1);
    CARD8 family = req.Card8(4);
    CARD16 length = req.Card16(6);
    const CARD8* address = req.Array<CARD8>(8, length);
    int result;
    if (mode == HostInsert) {
        result = AddHost(client, family, length, address);
    } else if (mode == HostDelete) {
        result = RemoveHost(client, family, length, address);
    } else {
        // Reports the offending mode to the client along with BadValue.
        client->errorValue = mode;
        return BadValue;
    }
    return result != Success ? result : client->exceptionStatus;
}

// Open to trusted clients only; any other attempt is audited and refused before the list is
// fetched.
int ProcListHosts(Client* client) {
    if (client->trustLevel != XSecurityClientTrusted) {
        securityHooks.SecurityAudit("client %d attempted to list hosts\n", client->index);
        return BadAccess;
    }
    void* data = nullptr;
    int nHosts = 0, length = 0;
    Bool enabled = FALSE;
    if (int result = GetHosts(&data, &nHosts, &length, &enabled); result != Success) return result;
    // Takes over the buffer from GetHosts, so it is freed on return.
    XPtr<char> hosts(static_cast<char*>(data));
    // Entries are padded to whole units, so the division is exact: one host with a 4-byte address
    // takes 8 bytes, or 2 units.
    auto reply = StartReply<ListHostsReply>(client, static_cast<CARD32>(length) / 4);
    reply.enabled = enabled ? 1 : 0;
    reply.nHosts = static_cast<CARD16>(nHosts);
    WriteReply(client, X_ListHosts, &reply);
    // SLHostsExtend runs for swapped clients only and alters the buffer, which is not used again.
    if (nHosts) WriteReplyData(client, SLHostsExtend, length, hosts.get());
    return client->exceptionStatus;
}

int ProcChangeAccessControl(Client* client) {
    CARD8 mode = RequestView(client).Card8(1);
    // 1 switches access control on and 0 off.
    if (mode > 1) {
        client->errorValue = mode;
        return BadValue;
    }
    if (int result = ChangeAccessControl(client, mode == 1); result != Success) return result;
    return client->exceptionStatus;
}

namespace {

// Names nHosts alone: the sequence number and length are swapped for every reply, and enabled is a
// single byte.
constexpr ReplyLayout listHostsLayout = ReplyLayout().Card16(8);

} // namespace

void SListHostsReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, listHostsLayout, reply, size);
}

// Each step is taken by the length read before it is swapped; an entry that
// would run past the data ends the walk.
void SLHostsExtend(Client* client, int size, void* data) {
    auto* bytes = static_cast<unsigned char*>(data);
    long total = size;
    long at = 0;
    // A whole 4-byte entry header must remain before its length can be read.
    while (at + 4 <= total) {
        CARD16 len = LoadAt<CARD16>(bytes + at + 2);
        // Header plus padded address: a length of 6 gives 4 + 8 = 12.
        long step = 4 + ((static_cast<long>(len) + 3) & ~3L);
        SwapFieldAt<CARD16>(bytes, static_cast<std::size_t>(at) + 2);
        at += step;
    }
    WriteToClient(client, size, reinterpret_cast<const char*>(bytes));
}
