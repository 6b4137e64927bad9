// InternAtom and GetAtomName: the wire side of the atom table.
#include "core/property/atomrequests.h"

#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"

namespace {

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

} // namespace

// Request: only-if-exists in the data byte; name length, pad, name.
int ProcInternAtom(Client* client) {
    RequestView req(client);
    CARD16 nbytes = req.Card16(4);
    CARD8 onlyIfExists = req.Card8(1);
    if (onlyIfExists > 1) {
        client->errorValue = onlyIfExists;
        return BadValue;
    }
    Atom atom = MakeAtom(req.Array<char>(8, nbytes), nbytes, !onlyIfExists);
    if (atom == BAD_RESOURCE) return BadAlloc;
    auto reply = StartReply<InternAtomReply>(client);
    reply.atom = atom;
    WriteReply(client, X_InternAtom, &reply);
    return client->exceptionStatus;
}

int ProcGetAtomName(Client* client) {
    Atom atom = RequestView(client).Card32(4);
    const char* name = NameForAtom(atom);
    if (!name) {
        client->errorValue = atom;
        return BadAtom;
    }
    // Names come from InternAtom, whose length field is 16 bits; they may
    // hold NUL bytes, so the length is the atom's own.
    std::size_t len = NameLengthForAtom(atom);
    auto reply = StartReply<GetAtomNameReply>(client, static_cast<CARD32>((len + 3) / 4));
    reply.nameLength = static_cast<CARD16>(len);
    WriteReply(client, X_GetAtomName, &reply);
    WriteReplyData(client, static_cast<int>(len), name);
    return client->exceptionStatus;
}

namespace {

constexpr ReplyLayout internAtomLayout = ReplyLayout().Card32(8);
constexpr ReplyLayout getAtomNameLayout = ReplyLayout().Card16(8);

} // namespace

void SInternAtomReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, internAtomLayout, reply, size);
}

void SGetAtomNameReply(Client* client, int size, void* reply) {
    WriteSwappedReply(client, getAtomNameLayout, reply, size);
}
