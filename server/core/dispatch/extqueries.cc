// What QueryExtension and ListExtensions answer.
#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/reply.h"
#include "os/io.h"

namespace {

// Answers the two requests by which clients discover extensions. Each Proc function has its Build
// function check the request length and fill a reply, then writes the result. Both paths read the
// shared extensions table and apply the same HiddenFrom test, so an extension missing from the
// list is also reported absent when asked for by name. Building is kept apart from writing, so a
// failed build sends nothing.
constexpr std::size_t MaxListedNames = 255; // the reply counts them in a byte

// An untrusted client sees just the extensions marked secure; other clients see them all.
bool HiddenFrom(const Client* client, const Extension* extension) {
    return client->trustLevel == XSecurityClientUntrusted && !extension->secure;
}

// Copying avoids an unaligned access. The value is taken in the server's byte order, so the
// request must already be swapped.
CARD16 Read16(const CARD8* bytes) {
    CARD16 value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Calls visit(name) for every name the client may see, in listing order,
// stopping after the last one a reply can count.
template <typename Visit> void ForEachListedName(const Client* client, Visit visit) {
    std::size_t listed = 0;
    for (int i = 0; i < NumExtensions; i++) {
        const Extension* extension = extensions[i];
        if (HiddenFrom(client, extension)) continue;
        // Names and aliases share one count. The test comes before the visit, so the 256th name
        // finds listed at 255 and ends the walk.
        if (listed++ == MaxListedNames) return;
        visit(extension->name);
        for (int j = extension->num_aliases - 1; j >= 0; j--) {
            if (listed++ == MaxListedNames) return;
            visit(extension->aliases[j]);
        }
    }
}

} // namespace

// Request: 8 bytes (opcode, pad, length, name length, pad), then the name.
int BuildQueryExtensionReply(Client* client, QueryExtensionReply* reply) {
    // reqLen counts 4-byte units; the name length at byte 4 can't be read until the 8-byte header
    // is known to be there.
    if (client->reqLen < 2) return BadLength;
    const CARD8* request = client->requestBuffer;
    CARD16 nbytes = Read16(request + 4);
    // Header plus name rounded up to whole units: a 5-byte name needs (5 + 11) / 4 = 4 units, an
    // empty one 2.
    if (client->reqLen != (static_cast<CARD32>(nbytes) + 11) / 4) return BadLength;

    *reply = QueryExtensionReply{};
    reply->type = X_Reply;
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    int i = FindExtension(reinterpret_cast<const char*>(request + 8), nbytes);
    // A hidden extension gets the same answer as an unknown one: Success with present still 0.
    if (i < 0 || HiddenFrom(client, extensions[i])) return Success;
    const Extension* extension = extensions[i];
    reply->present = 1;
    reply->major_opcode = static_cast<CARD8>(extension->base);
    reply->first_event = static_cast<CARD8>(extension->eventBase);
    reply->first_error = static_cast<CARD8>(extension->errorBase);
    return Success;
}

// On Success the caller owns *data, which is null when no name is listed; on an error it stays
// null.
int BuildListExtensionsReply(Client* client, ListExtensionsReply* reply, CARD8** data,
                             CARD32* dataLength) {
    *data = nullptr;
    *dataLength = 0;
    if (client->reqLen != 1) return BadLength;

    // Names are at most 255 bytes and at most 255 are listed, so the total
    // stays far below any overflow.
    std::size_t count = 0, total = 0;
    // The first pass sizes the buffer and the second fills it, so both must visit the same names.
    ForEachListedName(client, [&](const char* name) {
        count++;
        total += 1 + std::strlen(name);
    });
    CARD8* buffer = nullptr;
    if (total) {
        buffer = XallocArray<CARD8>(total);
        if (!buffer) return BadAlloc;
        CARD8* p = buffer;
        ForEachListedName(client, [&](const char* name) {
            std::size_t length = std::strlen(name);
            *p++ = static_cast<CARD8>(length);
            std::memcpy(p, name, length);
            p += length;
        });
    }
    *reply = ListExtensionsReply{};
    reply->type = X_Reply;
    reply->nExtensions = static_cast<CARD8>(count);
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    // Counted in units, rounded up: 9 bytes of names give 3, while *dataLength stays 9.
    reply->length = static_cast<CARD32>((total + 3) / 4);
    *data = buffer;
    *dataLength = static_cast<CARD32>(total);
    return Success;
}

int ProcQueryExtension(Client* client) {
    QueryExtensionReply reply;
    int result = BuildQueryExtensionReply(client, &reply);
    if (result != Success) return result;
    WriteReply(client, X_QueryExtension, &reply);
    return client->exceptionStatus;
}

int ProcListExtensions(Client* client) {
    ListExtensionsReply reply;
    CARD8* data = nullptr;
    CARD32 dataLength = 0;
    int result = BuildListExtensionsReply(client, &reply, &data, &dataLength);
    if (result != Success) return result;
    // Frees the names on return, after they have been written.
    XPtr<CARD8> names(data);
    WriteReply(client, X_ListExtensions, &reply);
    WriteReplyData(client, static_cast<int>(dataLength), names.get());
    return client->exceptionStatus;
}
