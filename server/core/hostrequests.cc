// ChangeHosts, ListHosts and SetAccessControl: the wire side of the access
// list kept by the OS layer.
#include "core/hostrequests.h"

#include <cstring>

#include "core/client.h"
#include "core/dispatch.h"
#include "core/swap.h"
#include "core/xerrors.h"
#include "core/xevent.h"
#include "extensions/securityhooks.h"
#include "os/access.h"
#include "os/io.h"
#include "os/xalloc.h"

namespace {

constexpr int X_ListHosts = 110;
constexpr CARD8 HostInsert = 0;
constexpr CARD8 HostDelete = 1;

// Goes out byte for byte as the reply header, so field order and sizes are fixed by the protocol.
// SListHostsReply swaps its fields by byte offset and depends on this layout.
struct ListHostsReply {
    BYTE type;
    BOOL enabled;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nHosts;
    CARD8 pad[22];
};
static_assert(sizeof(ListHostsReply) == 32);

// Copies bytes instead of casting, so the address need not be aligned.
CARD16 Read16(const CARD8* at) {
    CARD16 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void Swap16At(void* at) {
    CARD16 v;
    std::memcpy(&v, at, sizeof v);
    v = Swap16(v);
    std::memcpy(at, &v, sizeof v);
}

void Swap32At(void* at) {
    CARD32 v;
    std::memcpy(&v, at, sizeof v);
    v = Swap32(v);
    std::memcpy(at, &v, sizeof v);
}

} // namespace

// Request: mode in the data byte; family, pad, address length, address.
int ProcChangeHosts(Client* client) {
    // Lengths count 4-byte units; two of them cover the 8 bytes read below.
    if (client->reqLen < 2) return BadLength;
    const CARD8* request = client->requestBuffer;
    CARD8 mode = request[1];
    CARD8 family = request[4];
    CARD16 length = Read16(request + 6);
    // 8 header bytes plus the address, rounded up: an address of 4 bytes needs 15 / 4 = 3 units,
    // one of 5 needs 16 / 4 = 4. The exact match also proves that the address lies inside the
    // request.
    if (client->reqLen != (static_cast<CARD32>(length) + 11) / 4) return BadLength;
    int result;
    if (mode == HostInsert) {
        result = AddHost(client, family, length, request + 8);
    } else if (mode == HostDelete) {
        result = RemoveHost(client, family, length, request + 8);
    } else {
        client->errorValue = mode;
        return BadValue;
    }
    return result != Success ? result : client->exceptionStatus;
}

int ProcListHosts(Client* client) {
    if (client->reqLen != 1) return BadLength;
    if (client->trustLevel != XSecurityClientTrusted) {
        SecurityAudit("client %d attempted to list hosts\n", client->index);
        return BadAccess;
    }
    // GetHosts allocates the list, and this function has to free it once it is written.
    void* data = nullptr;
    int nHosts = 0, length = 0;
    Bool enabled = FALSE;
    if (int result = GetHosts(&data, &nHosts, &length, &enabled); result != Success) return result;
    ListHostsReply reply{};
    reply.type = X_Reply;
    reply.enabled = enabled ? 1 : 0;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The reply counts 4-byte units, so 24 bytes of hosts are sent as 6.
    reply.length = static_cast<CARD32>(length) / 4;
    reply.nHosts = static_cast<CARD16>(nHosts);
    if (client->swapped)
        ReplySwapVector[X_ListHosts](client, sizeof reply, &reply);
    else
        WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(&reply));
    // The swapper changes only the reply struct; the local nHosts and length keep host byte order
    // and can still be used here.
    if (nHosts) {
        if (client->swapped) {
            // The list needs its own swapper because its entries vary in length.
            client->replySwapProc = SLHostsExtend;
            client->replySwapProc(client, length, data);
        } else {
            WriteToClient(client, length, static_cast<const char*>(data));
        }
    }
    Xfree(data);
    return client->exceptionStatus;
}

int ProcChangeAccessControl(Client* client) {
    if (client->reqLen != 1) return BadLength;
    CARD8 mode = client->requestBuffer[1];
    // Only 0 (off) and 1 (on) are valid.
    if (mode > 1) {
        client->errorValue = mode;
        return BadValue;
    }
    if (int result = ChangeAccessControl(client, mode == 1); result != Success) return result;
    return client->exceptionStatus;
}

// Swaps sequence number, length and host count in place, then sends. The single-byte fields before
// them need no swap.
void SListHostsReply(Client* client, int size, void* reply) {
    auto* bytes = static_cast<char*>(reply);
    Swap16At(bytes + 2);
    Swap32At(bytes + 4);
    Swap16At(bytes + 8);
    WriteToClient(client, size, bytes);
}

// Each step is taken by the length read before it is swapped; an entry that
// would run past the data ends the walk.
void SLHostsExtend(Client* client, int size, void* data) {
    auto* bytes = static_cast<unsigned char*>(data);
    long total = size;
    long at = 0;
    // An entry begins with a 4-byte header whose last two bytes hold the address length.
    while (at + 4 <= total) {
        CARD16 len = Read16(bytes + at + 2);
        // Addresses are padded to 4 bytes: length 4 gives a step of 8, length 6 a step of 12.
        // Reading the length after the swap would give a wrong step.
        long step = 4 + ((static_cast<long>(len) + 3) & ~3L);
        Swap16At(bytes + at + 2);
        at += step;
    }
    WriteToClient(client, size, reinterpret_cast<const char*>(bytes));
}
