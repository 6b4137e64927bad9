// A carried client's set-up comes inside the proxy's NewClient; its reply is
// short, as the proxy holds the server's connection block already: only the
// client's resource-ID base and the root windows' current event masks.
#include "extensions/lbx/lbxsetup.h"

#include <cstring>

#include "base/protocol.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/xaghooks.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "extensions/lbx/lbxio.h"
#include "extensions/lbx/lbxproxy.h"
#include "os/auth.h"
#include "os/io.h"

RequestTable LbxInitialVector;

namespace {

constexpr int FakeHeaderBytes = 4;
constexpr int PrefixEnd = FakeHeaderBytes + static_cast<int>(sizeof(xConnClientPrefix));
constexpr CARD8 LbxChangeNormal = 1;
constexpr CARD8 LbxChangeAppGroup = 2;

CARD32 RootMask(const Window* root) {
    return root ? root->eventMask | wOtherEventMasks(root) : 0;
}

} // namespace

int ProcLbxEstablishConnection(Client* client) {
    xConnClientPrefix prefix;
    std::memcpy(&prefix, client->requestBuffer + FakeHeaderBytes, sizeof prefix);
    const char* reason;
    if (prefix.majorVersion != X_PROTOCOL || prefix.minorVersion != X_PROTOCOL_REVISION) {
        reason = "Protocol version mismatch";
    } else {
        const char* name = reinterpret_cast<const char*>(client->requestBuffer) + PrefixEnd;
        const char* data = name + ((prefix.nbytesAuthProto + 3) & ~3);
        reason =
            ClientAuthorized(client, prefix.nbytesAuthProto, name, prefix.nbytesAuthString, data);
    }
    // Behind a proxy there is no second authentication round.
    if (client->clientState == ClientStateCheckingSecurity ||
        client->clientState == ClientStateAuthenticating) {
        MarkClientException(client);
        return -1;
    }
    return LbxSendConnSetup(client, reason);
}

int LbxSendConnSetup(Client* client, const char* reason) {
    LbxClient* lc = lbxClients[client->index];
    LbxProxy* proxy = lc ? lc->proxy : nullptr;
    if (!proxy) {
        MarkClientException(client);
        return client->exceptionStatus;
    }
    if (reason) {
        int rc = SendConnSetup(client, reason);
        LbxForceOutput(proxy);
        return rc;
    }
    IncrementClientCount();
    client->requestVector = client->swapped ? SwappedProcVector.data() : ProcVector.data();
    client->sequence = 0;

    // At most 3 screens: 1 + 5 + 1 + 3 words of body behind the prefix.
    CARD32 body[12];
    int words = 0;
    body[words++] = client->idBase;
    CARD8 change = LbxChangeNormal;
    if (client->appgroup) {
        change = LbxChangeAppGroup;
        CARD32 info[5] = {};
        xagHooks.XagGetDeltaInfo(client, info);
        for (CARD32 v : info)
            body[words++] = v;
        auto* root = static_cast<Window*>(LookupIDByType(info[0], RT_WINDOW));
        body[words++] = RootMask(root);
        for (int i = screenInfo.numVideoScreens > 0 ? screenInfo.numVideoScreens : 0;
             i < screenInfo.numScreens; i++)
            body[words++] = RootMask(WindowTable[i]);
    } else {
        for (int i = 0; i < screenInfo.numScreens; i++)
            body[words++] = RootMask(WindowTable[i]);
    }
    CARD8 prefix[12] = {};
    prefix[0] = 1;
    prefix[1] = change;
    CARD16 major = X_PROTOCOL, minor = X_PROTOCOL_REVISION;
    auto length = static_cast<CARD16>(words + 1);
    if (client->swapped) {
        major = Swap16(major);
        minor = Swap16(minor);
        for (int i = 0; i < words; i++)
            body[i] = Swap32(body[i]);
    }
    std::memcpy(prefix + 2, &major, 2);
    std::memcpy(prefix + 4, &minor, 2);
    // The length is the proxy's to read.
    CARD16 wireLength = LbxProxySwapped(proxy) ? Swap16(length) : length;
    std::memcpy(prefix + 6, &wireLength, 2);
    WriteToClient(client, sizeof prefix, reinterpret_cast<const char*>(prefix));
    WriteToClient(client, 4 * words, reinterpret_cast<const char*>(body));
    LbxForceOutput(proxy);
    client->clientState = ClientStateRunning;
    if (ClientStateCallback) {
        CARD16 own = client->swapped ? Swap16(length) : length;
        std::memcpy(prefix + 6, &own, 2);
        NewClientInfo info{client, prefix, ConnectionInfo};
        CallCallbacks(&ClientStateCallback, &info);
    }
    return client->exceptionStatus;
}

void LbxSetupInit() {
    LbxInitialVector = InitialVector;
    LbxInitialVector[2] = ProcLbxEstablishConnection;
}
