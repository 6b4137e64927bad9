// Client registration: the per-client table and the names that outlive a
// client's slot.
#include "xie/runtime/xieclients.h"

#include <cstring>

#include "base/protocol.h"

// Keeps one entry per client slot and hands out index-and-serial references that stop matching
// once the registration ends. RegisterXieClient fills the slot and ties it to a resource, whose
// deletion clears the slot through DeleteXieClient. XieClientRefOf and XieClientOfRef turn a
// client into a reference and back.
XieClientEntry client_table[MAXCLIENTS];
Extension* extEntry = nullptr;
RESTYPE RC_XIE, RT_COLORLIST, RT_LUT, RT_PHOTOFLO, RT_PHOTOMAP, RT_PHOTOSPACE, RT_ROI,
    RT_XIE_CLIENT;

namespace {

// Incremented before use, so the first registration gets 1 and 0 stays free to mean none.
// ClearXieClients leaves it running, so a reference taken before a clear matches no later entry.
std::uint64_t lastSerial = 0;

} // namespace

void ClearXieClients() {
    std::memset(client_table, 0, sizeof client_table);
}

int RegisterXieClient(Client* client, CARD16 minorVersion) {
    XieClientEntry& entry = client_table[client->index];
    XID id = FakeClientID(client->index);
    entry.id = id;
    entry.minorVersion = minorVersion;
    entry.serial = ++lastSerial;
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
