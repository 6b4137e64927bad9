// Connection set-up: the client's prefix, its authorization, and the
// refusal or the set-up reply.
#include <cstring>

#include "core/dispatch/client.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/xaghooks.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "os/auth.h"
#include "os/io.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "'B' clients are the swapped ones");

namespace {

// The request served here: the 4-byte fake header, the client's prefix,
// then (once re-read) the authorization name and data.
constexpr int FakeHeaderBytes = 4;
constexpr int PrefixEnd = FakeHeaderBytes + static_cast<int>(sizeof(xConnClientPrefix));

xConnClientPrefix* PrefixOf(Client* client) {
    return reinterpret_cast<xConnClientPrefix*>(client->requestBuffer + FakeHeaderBytes);
}

constexpr unsigned Pad4(unsigned n) {
    return (n + 3) & ~3u;
}

// The input mask a root window shows to a new client.
CARD32 RootInputMask(int screen) {
    const Window* root = WindowTable[screen];
    // The other clients' selections count too, as they decide what a new
    // client may still select (redirects, button presses).
    return root ? root->eventMask | wOtherEventMasks(root) : 0;
}

} // namespace

int ProcInitialConnection(Client* client) {
    CARD8* request = client->requestBuffer;
    xConnClientPrefix* prefix = PrefixOf(client);
    if (prefix->byteOrder != 'l' && prefix->byteOrder != 'B') {
        MarkClientException(client);
        return -1;
    }
    if (prefix->byteOrder == 'B') {
        client->swapped = TRUE;
        SwapConnClientPrefix(prefix);
    }
    request[0] = 2;
    CARD16 length;
    std::memcpy(&length, request + 2, 2);
    // At most 4 + 2 * 16384 units: the sum stays within 16 bits.
    length = static_cast<CARD16>(length + (prefix->nbytesAuthProto + 3) / 4 +
                                 (prefix->nbytesAuthString + 3) / 4);
    if (client->swapped) length = Swap16(length);
    std::memcpy(request + 2, &length, 2);
    ResetCurrentRequest(client);
    return client->exceptionStatus;
}

int ProcEstablishConnection(Client* client) {
    const xConnClientPrefix* prefix = PrefixOf(client);
    const char* reason;
    if (prefix->majorVersion != X_PROTOCOL || prefix->minorVersion != X_PROTOCOL_REVISION) {
        reason = "Protocol version mismatch";
    } else {
        const char* name = reinterpret_cast<const char*>(client->requestBuffer) + PrefixEnd;
        const char* data = name + Pad4(prefix->nbytesAuthProto);
        reason =
            ClientAuthorized(client, prefix->nbytesAuthProto, name, prefix->nbytesAuthString, data);
    }
    if (client->clientState == ClientStateCheckingSecurity) {
        // The client sends a second prefix, which gets the reply.
        client->clientState = ClientStateCheckedSecurity;
        return client->exceptionStatus;
    }
    if (client->clientState == ClientStateAuthenticating) return client->exceptionStatus;
    return SendConnSetup(client, reason);
}

int SendConnSetup(Client* client, const char* reason) {
    if (reason) {
        // The prefix counts the text in one byte.
        std::size_t textLength = std::strlen(reason);
        if (textLength > 255) textLength = 255;
        xConnSetupPrefix refusal{};
        refusal.success = 0;
        refusal.lengthReason = static_cast<CARD8>(textLength);
        refusal.majorVersion = X_PROTOCOL;
        refusal.minorVersion = X_PROTOCOL_REVISION;
        refusal.length = static_cast<CARD16>((textLength + 3) / 4);
        if (client->swapped)
            WriteSConnSetupPrefix(client, &refusal);
        else
            WriteToClient(client, sizeof refusal, reinterpret_cast<const char*>(&refusal));
        WriteToClient(client, static_cast<int>(textLength), reason);
        MarkClientException(client);
        return client->exceptionStatus;
    }

    // The block exists from start-up on; without it there is nothing to send.
    if (!ConnectionInfo) {
        MarkClientException(client);
        return client->exceptionStatus;
    }
    nClients++;
    client->requestVector = client->swapped ? SwappedProcVector.data() : ProcVector.data();
    client->sequence = 0;

    xConnSetupPrefix* prefix = &connSetupPrefix;
    char* block = ConnectionInfo;
    int numScreens = screenInfo.numScreens;
    xagHooks.XagConnectionInfo(client, &prefix, &block, &numScreens);

    xConnSetup setup;
    std::memcpy(&setup, block, sizeof setup);
    setup.ridBase = client->idBase;
    setup.ridMask = RESOURCE_ID_MASK;
    std::memcpy(block, &setup, sizeof setup);
    // Each root's current input mask, stepping over its depths and visuals.
    char* p = block + connBlockScreenStart;
    for (int i = 0; i < numScreens; i++) {
        xWindowRoot root;
        std::memcpy(&root, p, sizeof root);
        root.currentInputMask = RootInputMask(i);
        std::memcpy(p, &root, sizeof root);
        p += sizeof root;
        for (int d = 0; d < root.nDepths; d++) {
            xDepth depth;
            std::memcpy(&depth, p, sizeof depth);
            p += sizeof depth + sizeof(xVisualType) * depth.nVisuals;
        }
    }

    const unsigned long blockBytes = 4UL * prefix->length;
    if (client->swapped) {
        WriteSConnSetupPrefix(client, prefix);
        WriteSConnectionInfo(client, blockBytes, block);
    } else {
        WriteToClient(client, sizeof *prefix, reinterpret_cast<const char*>(prefix));
        WriteToClient(client, static_cast<int>(blockBytes), block);
    }
    client->clientState = ClientStateRunning;
    NewClientInfo info{client, prefix, block};
    CallCallbacks(&ClientStateCallback, &info);
    return client->exceptionStatus;
}
