// The font path, screen-saver, close-down and KillClient requests.
#include "core/dispatch/miscrequests.h"

#include "base/protocol.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/font/dixfonts.h"
#include "core/resource/dixutils.h"
#include "core/window/screensaver.h"
#include "os/opaque.h"

namespace {

// Handles requests that act on server-wide settings or on whole clients: font path, screen saver,
// close-down mode and KillClient. Handlers check their arguments before changing anything, and put
// a rejected value in errorValue with BadValue. The saver settings are globals held in
// milliseconds, while the protocol uses seconds, so the set and get handlers convert in opposite
// directions.
struct GetFontPathReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 nPaths;
    CARD8 pad[22];
};
static_assert(sizeof(GetFontPathReply) == 32);

struct GetScreenSaverReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 timeout, interval;
    BYTE preferBlanking, allowExposures;
    CARD8 pad[18];
};
static_assert(sizeof(GetScreenSaverReply) == 32);

// SetScreenSaver's "default" for prefer-blanking and allow-exposures.
constexpr CARD8 DefaultChoice = 2;
// The highest valid mode, so one comparison rejects all the others.
constexpr CARD8 MaxCloseDownMode = RetainTemporary;
constexpr XID AllTemporary = 0;

} // namespace

// Path count; then count strings, each a length byte and its bytes.
int ProcSetFontPath(Client* client) {
    RequestView req(client);
    const unsigned nPaths = req.Card16(4);
    std::size_t left = req.Size() - 8;
    const unsigned char* paths = req.Array<unsigned char>(8, left);
    std::size_t at = 0;
    // Walks the strings to prove that nPaths of them fit before SetFontPath reads them. For one
    // path of 4 bytes, at goes from 0 to 5.
    for (unsigned i = 0; i < nPaths; i++) {
        if (at >= left) return BadLength;
        const std::size_t n = paths[at];
        // The check above keeps at below left, so this subtraction can't wrap.
        if (n + 1 > left - at) return BadLength;
        at += n + 1;
    }
    // What remains may only be padding to a whole unit: 5 bytes used out of 8 leave 3, which
    // passes.
    if (left - at > 3) return BadLength;
    int errorIndex = 0;
    int result = SetFontPath(client, static_cast<int>(nPaths), paths, &errorIndex);
    if (result != Success) {
        // On failure the client is told the index SetFontPath reported, not a path.
        client->errorValue = static_cast<XID>(errorIndex);
        return result;
    }
    return client->exceptionStatus;
}

int ProcGetFontPath(Client* client) {
    int count = 0;
    int nameBytes = 0;
    const unsigned char* paths = GetFontPath(&count, &nameBytes);
    if (!paths) return BadAlloc;
    // Each path has a length byte in front: 2 paths with 11 name bytes make 13 bytes, sent as 4
    // units.
    const CARD32 bytes = static_cast<CARD32>(count) + static_cast<CARD32>(nameBytes);
    auto reply = StartReply<GetFontPathReply>(client, (bytes + 3) / 4);
    reply.nPaths = static_cast<CARD16>(count);
    WriteReply(client, X_GetFontPath, &reply);
    WriteReplyData(client, static_cast<int>(bytes), paths);
    return client->exceptionStatus;
}

// prefer-blanking and allow-exposures in the data bytes 8 and 9; timeout
// and interval in seconds, -1 for the default.
int ProcSetScreenSaver(Client* client) {
    RequestView req(client);
    const INT16 timeout = req.Int16(4);
    const INT16 interval = req.Int16(6);
    const CARD8 blanking = req.Card8(8);
    const CARD8 exposures = req.Card8(9);
    // All four values are checked before the first setting is stored, so a refused request leaves
    // the saver as it was.
    if (blanking > DefaultChoice) {
        client->errorValue = blanking;
        return BadValue;
    }
    if (exposures > DefaultChoice) {
        client->errorValue = exposures;
        return BadValue;
    }
    if (timeout < -1) {
        client->errorValue = static_cast<XID>(static_cast<INT32>(timeout));
        return BadValue;
    }
    if (interval < -1) {
        client->errorValue = static_cast<XID>(static_cast<INT32>(interval));
        return BadValue;
    }
    ScreenSaverBlanking = blanking == DefaultChoice ? defaultScreenSaverBlanking : blanking;
    ScreenSaverAllowExposures =
        exposures == DefaultChoice ? defaultScreenSaverAllowExposures : exposures;
    // Only -1 selects the default; 0 is stored as 0, and 600 becomes 600000. The largest INT16
    // times 1000 still fits a CARD32.
    ScreenSaverTime = timeout >= 0 ? static_cast<CARD32>(timeout) * 1000 : defaultScreenSaverTime;
    ScreenSaverInterval =
        interval >= 0 ? static_cast<CARD32>(interval) * 1000 : defaultScreenSaverInterval;
    return client->exceptionStatus;
}

int ProcGetScreenSaver(Client* client) {
    auto reply = StartReply<GetScreenSaverReply>(client);
    // Back to seconds, dropping any fraction: 1500 is reported as 1.
    reply.timeout = static_cast<CARD16>(ScreenSaverTime / 1000);
    reply.interval = static_cast<CARD16>(ScreenSaverInterval / 1000);
    reply.preferBlanking = static_cast<BYTE>(ScreenSaverBlanking);
    reply.allowExposures = static_cast<BYTE>(ScreenSaverAllowExposures);
    WriteReply(client, X_GetScreenSaver, &reply);
    return client->exceptionStatus;
}

int ProcForceScreenSaver(Client* client) {
    const CARD8 mode = RequestView(client).Card8(1);
    if (mode > ScreenSaverActive) {
        client->errorValue = mode;
        return BadValue;
    }
    // The forcer argument sets this apart from the saver reset done at teardown.
    SaveScreens(ScreenSaverForcer, mode);
    return client->exceptionStatus;
}

int ProcChangeCloseDownMode(Client* client) {
    const CARD8 mode = RequestView(client).Card8(1);
    if (mode > MaxCloseDownMode) {
        client->errorValue = mode;
        return BadValue;
    }
    // Just recorded here; it matters when the client's connection is closed.
    client->closeDownMode = mode;
    return client->exceptionStatus;
}

int ProcKillClient(Client* client) {
    const XID resource = RequestView(client).Card32(4);
    // This value names no single client: it asks for the resources kept by clients that have
    // already gone.
    if (resource == AllTemporary) {
        CloseDownRetainedResources();
        return client->exceptionStatus;
    }
    // Any resource id will do; the client that owns it is the one closed.
    Client* owner = LookupClient(resource, client);
    if (!owner) {
        client->errorValue = resource;
        return BadValue;
    }
    // The requester's record may be gone once it has closed itself.
    const bool self = owner == client;
    CloseDownClient(owner);
    // After closing itself the requester must not be read again, so Success is returned instead of
    // its exceptionStatus, and the yield flag makes the dispatcher leave this client.
    if (self || isItTimeToYield) {
        isItTimeToYield = true;
        return Success;
    }
    return client->exceptionStatus;
}
