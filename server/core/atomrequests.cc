// InternAtom and GetAtomName: the wire side of the atom table.
#include "core/atomrequests.h"

#include <cstring>

#include "core/atom.h"
#include "core/client.h"
#include "core/dispatch.h"
#include "core/swap.h"
#include "core/xerrors.h"
#include "core/xevent.h"
#include "os/io.h"

namespace {

// Serves two X11 requests, one turning a name into an atom and one turning an atom back into its
// name. A handler checks the request length before it reads further fields, asks the atom table,
// fills a zeroed 32-byte reply and hands it to SendReply. For a client of the other byte order
// that goes through ReplySwapVector to the swappers below, which write the reply themselves.
// InstallAtomRequests must have filled those vectors before a request can take this path.
constexpr int X_InternAtom = 16;
constexpr int X_GetAtomName = 17;

struct InternAtomReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 atom;
    CARD8 pad[20];
};
static_assert(sizeof(InternAtomReply) == 32);

struct GetAtomNameReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nameLength;
    CARD8 pad[22];
};
static_assert(sizeof(GetAtomNameReply) == 32);

// Copying with memcpy avoids alignment and aliasing trouble in the byte buffer. The value is taken
// in host order, with no swap here.
template <typename T> T ReadAt(const CARD8* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename T> void SwapAt(char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (sizeof(T) == 2)
        v = Swap16(v);
    else
        v = Swap32(v);
    std::memcpy(at, &v, sizeof v);
}

// The reply is passed as non-const because a swapper reverses its fields in place; its numbers
// must not be used after this call.
template <typename Reply> void SendReply(Client* client, int major, Reply& reply) {
    if (client->swapped)
        ReplySwapVector[major](client, sizeof reply, &reply);
    else
        WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(&reply));
}

} // namespace

// Request: only-if-exists in the data byte; name length, pad, name.
int ProcInternAtom(Client* client) {
    if (client->reqLen < 2) return BadLength;
    const CARD8* request = client->requestBuffer;
    CARD16 nbytes = ReadAt<CARD16>(request + 4);
    // reqLen counts 4-byte units, so this is the 8-byte header plus the name, rounded up. For 5
    // name bytes, (5 + 11) / 4 = 4 units, or 16 bytes. The exact match also keeps the name read
    // within the request.
    if (client->reqLen != (static_cast<CARD32>(nbytes) + 11) / 4) return BadLength;
    CARD8 onlyIfExists = request[1];
    if (onlyIfExists > 1) {
        client->errorValue = onlyIfExists;
        return BadValue;
    }
    Atom atom = MakeAtom(reinterpret_cast<const char*>(request + 8), nbytes, !onlyIfExists);
    if (atom == BAD_RESOURCE) return BadAlloc;
    InternAtomReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.atom = atom;
    SendReply(client, X_InternAtom, reply);
    return client->exceptionStatus;
}

int ProcGetAtomName(Client* client) {
    if (client->reqLen != 2) return BadLength;
    Atom atom = ReadAt<CARD32>(client->requestBuffer + 4);
    const char* name = NameForAtom(atom);
    if (!name) {
        client->errorValue = atom;
        return BadAtom;
    }
    // Names come from InternAtom, whose length field is 16 bits; they may
    // hold NUL bytes, so the length is the atom's own.
    std::size_t len = NameLengthForAtom(atom);
    GetAtomNameReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The length counts the 4-byte units that follow the reply: a 5-byte name gives 2. nameLength
    // carries the exact 5.
    reply.length = static_cast<CARD32>((len + 3) / 4);
    reply.nameLength = static_cast<CARD16>(len);
    SendReply(client, X_GetAtomName, reply);
    if (len) WriteToClient(client, static_cast<int>(len), name);
    return client->exceptionStatus;
}

// The length field is left alone because the handler leaves it at 0, which reads the same in both
// byte orders.
void SInternAtomReply(Client* client, int size, void* reply) {
    auto* bytes = static_cast<char*>(reply);
    SwapAt<CARD16>(bytes + 2);
    SwapAt<CARD32>(bytes + 8);
    WriteToClient(client, size, bytes);
}

void SGetAtomNameReply(Client* client, int size, void* reply) {
    auto* bytes = static_cast<char*>(reply);
    SwapAt<CARD16>(bytes + 2);
    SwapAt<CARD32>(bytes + 4);
    SwapAt<CARD16>(bytes + 8);
    WriteToClient(client, size, bytes);
}

// Besides the two handlers above, this installs the selection and server grab handlers. Of those
// five, GetSelectionOwner alone gets a reply swapper here.
void InstallAtomRequests() {
    constexpr int X_SetSelectionOwner = 22;
    constexpr int X_GetSelectionOwner = 23;
    constexpr int X_ConvertSelection = 24;
    constexpr int X_GrabServer = 36;
    constexpr int X_UngrabServer = 37;
    ProcVector[X_InternAtom] = ProcInternAtom;
    ProcVector[X_GetAtomName] = ProcGetAtomName;
    ProcVector[X_SetSelectionOwner] = ProcSetSelectionOwner;
    ProcVector[X_GetSelectionOwner] = ProcGetSelectionOwner;
    ProcVector[X_ConvertSelection] = ProcConvertSelection;
    ProcVector[X_GrabServer] = ProcGrabServer;
    ProcVector[X_UngrabServer] = ProcUngrabServer;
    ReplySwapVector[X_InternAtom] = SInternAtomReply;
    ReplySwapVector[X_GetAtomName] = SGetAtomNameReply;
    ReplySwapVector[X_GetSelectionOwner] = SGetSelectionOwnerReply;
}
