// Requests that read the core keyboard's mapping.

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/reply.h"
#include "core/input/devices.h"
#include "core/input/inputstr.h"
#include "core/input/xevent.h"
#include "core/swap/swap.h"
#include "os/io.h"

namespace {

struct GetKeyboardMappingReply {
    BYTE type;
    CARD8 keySymsPerKeyCode;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 pad[24];
};
static_assert(sizeof(GetKeyboardMappingReply) == 32);

} // namespace

int ProcGetKeyboardMapping(Client* client) {
    const CARD8* request = client->requestBuffer;
    unsigned first = request[4];
    unsigned count = request[5];
    InputDevice* keyboard = inputInfo.keyboard;
    if (!keyboard || !keyboard->key) return BadImplementation;
    const KeySyms& curKeySyms = keyboard->key->curKeySyms;
    if (first < curKeySyms.minKeyCode || first > curKeySyms.maxKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    if (first + count > static_cast<unsigned>(curKeySyms.maxKeyCode) + 1) {
        client->errorValue = count;
        return BadValue;
    }
    unsigned width = static_cast<unsigned>(curKeySyms.mapWidth);
    GetKeyboardMappingReply reply{};
    reply.type = X_Reply;
    reply.keySymsPerKeyCode = static_cast<CARD8>(width);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = count * width;
    const KeySym* rows = curKeySyms.map + (first - curKeySyms.minKeyCode) * width;
    unsigned long n = static_cast<unsigned long>(count) * width;
    WriteReply(client, X_GetKeyboardMapping, &reply);
    // The copying writer leaves the map as it is.
    WriteReplyData(client, CopySwap32Write, static_cast<int>(n * 4), const_cast<KeySym*>(rows));
    return client->exceptionStatus;
}
