// Client registration, the two dispatchers and QueryImageExtension.
#include "xie/request/xiedispatch.h"

#include <cstring>

#include "base/protocol.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "xie/request/photoflo.h"
#include "xie/request/resources.h"
#include "xie/request/technq.h"

XieClientEntry client_table[MAXCLIENTS];
Extension* extEntry = nullptr;

namespace {
std::uint64_t lastSerial = 0;
} // namespace

int ProcNotImplemented(Client*) {
    return BadRequest;
}

RequestProc ProcTable5_00[xieNumProtoReq + 1] = {ProcNotImplemented,
                                                 ProcQueryImageExtension,
                                                 ProcQueryTechniques,
                                                 ProcCreateColorList,
                                                 ProcDestroyColorList,
                                                 ProcPurgeColorList,
                                                 ProcQueryColorList,
                                                 ProcCreateLUT,
                                                 ProcDestroyLUT,
                                                 ProcCreatePhotomap,
                                                 ProcDestroyPhotomap,
                                                 ProcQueryPhotomap,
                                                 ProcCreateROI,
                                                 ProcDestroyROI,
                                                 ProcCreatePhotospace,
                                                 ProcDestroyPhotospace,
                                                 ProcExecuteImmediate,
                                                 ProcCreatePhotoflo,
                                                 ProcDestroyPhotoflo,
                                                 ProcExecutePhotoflo,
                                                 ProcModifyPhotoflo,
                                                 ProcRedefinePhotoflo,
                                                 ProcPutClientData,
                                                 ProcGetClientData,
                                                 ProcQueryPhotoflo,
                                                 ProcAwait,
                                                 ProcAbort};
RequestProc SProcTable5_00[xieNumProtoReq + 1] = {ProcNotImplemented,
                                                  ProcNotImplemented,
                                                  SProcQueryTechniques,
                                                  SProcCreateColorList,
                                                  SProcDestroyColorList,
                                                  SProcPurgeColorList,
                                                  SProcQueryColorList,
                                                  SProcCreateLUT,
                                                  SProcDestroyLUT,
                                                  SProcCreatePhotomap,
                                                  SProcDestroyPhotomap,
                                                  SProcQueryPhotomap,
                                                  SProcCreateROI,
                                                  SProcDestroyROI,
                                                  SProcCreatePhotospace,
                                                  SProcDestroyPhotospace,
                                                  SProcExecuteImmediate,
                                                  SProcCreatePhotoflo,
                                                  SProcDestroyPhotoflo,
                                                  SProcExecutePhotoflo,
                                                  SProcModifyPhotoflo,
                                                  SProcRedefinePhotoflo,
                                                  SProcPutClientData,
                                                  SProcGetClientData,
                                                  SProcQueryPhotoflo,
                                                  SProcAwait,
                                                  SProcAbort};

namespace {

// Values sent with the QueryImageExtension reply.
constexpr CARD32 Preferred_levels[4] = {2, 256, 65536, 16777216};

int Dispatch(Client* client, bool swapped) {
    CARD8 minor = client->requestBuffer[1];
    if (minor == 1)
        return swapped ? SProcQueryImageExtension(client) : ProcQueryImageExtension(client);
    if (!client_table[client->index].id && !RegisterXieClient(client, 0)) return BadAlloc;
    if (minor < 1 || minor > xieNumProtoReq) return BadRequest;
    const XieClientEntry& entry = client_table[client->index];
    return (swapped ? entry.sprocTable : entry.procTable)[minor](client);
}

void Put16(CARD8* at, CARD16 v, bool swapped) {
    if (swapped) v = Swap16(v);
    std::memcpy(at, &v, 2);
}
void Put32(CARD8* at, CARD32 v, bool swapped) {
    if (swapped) v = Swap32(v);
    std::memcpy(at, &v, 4);
}

} // namespace

void ClearXieClients() {
    std::memset(client_table, 0, sizeof client_table);
}

int XieDispatch(Client* client) {
    return Dispatch(client, false);
}

int SXieDispatch(Client* client) {
    return Dispatch(client, true);
}

int RegisterXieClient(Client* client, CARD16 minorVersion) {
    XieClientEntry& entry = client_table[client->index];
    XID id = FakeClientID(client->index);
    entry.id = id;
    entry.minorVersion = minorVersion;
    entry.serial = ++lastSerial;
    entry.procTable = ProcTable5_00;
    entry.sprocTable = SProcTable5_00;
    // A failed add runs DeleteXieClient, which clears the entry again.
    return AddResource(id, RT_XIE_CLIENT, &entry);
}

XieClientRef XieClientRefOf(const Client* client) {
    if (!client || client->index < 0 || client->index >= MAXCLIENTS) return {0, 0};
    const XieClientEntry& entry = client_table[client->index];
    return {client->index, entry.id ? entry.serial : 0};
}

Client* XieClientOfRef(const XieClientRef& ref) {
    if (!ref.serial || ref.index < 0 || ref.index >= MAXCLIENTS) return nullptr;
    const XieClientEntry& entry = client_table[ref.index];
    Client* client = clients[ref.index];
    if (!entry.id || entry.serial != ref.serial || !client || client->clientGone) return nullptr;
    return client;
}

int DeleteXieClient(pointer, XID id) {
    client_table[CLIENT_ID(id)] = XieClientEntry{};
    return Success;
}

int ProcQueryImageExtension(Client* client) {
    if (client->reqLen != 2) return BadLength;
    // Every version asked for gets 5.0, registered as minor version 0.
    if (!client_table[client->index].id && !RegisterXieClient(client, xieMinorVersion))
        return BadAlloc;
    bool swapped = client->swapped;
    CARD8 reply[48] = {};
    reply[0] = X_Reply;
    Put16(reply + 2, static_cast<CARD16>(client->sequence), swapped);
    Put32(reply + 4, 4, swapped);
    Put16(reply + 8, xieMajorVersion, swapped);
    Put16(reply + 10, xieMinorVersion, swapped);
    reply[12] = 1; // full service class
    reply[13] = 2; // alignment
    Put16(reply + 14, 24, swapped);
    Put32(reply + 16, 128, swapped);
    Put32(reply + 20, static_cast<CARD32>(-126), swapped);
    for (int i = 0; i < 4; i++)
        Put32(reply + 32 + 4 * i, Preferred_levels[i], swapped);
    WriteToClient(client, sizeof reply, reinterpret_cast<const char*>(reply));
    return Success;
}

int SProcQueryImageExtension(Client* client) {
    // The length is swapped first and the two versions only when present.
    SwapFields16(client->requestBuffer, 2);
    if (client->reqLen != 2) return BadLength;
    SwapFields16(client->requestBuffer, 4, 6);
    return ProcQueryImageExtension(client);
}
