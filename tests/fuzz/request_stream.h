// What the request-stream fuzzers share: client 1, made for one input in the
// byte order bit 0 of its first byte chooses, and the rest of the input cut
// into requests by their own length fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"

namespace fuzzstream {

// The server's own client in slot 0, as a generation starts; false when
// its resources cannot be had.
inline bool StartServer(Client& server) {
    std::memset(clients, 0, sizeof clients);
    server = Client{};
    server.closeDownMode = RetainPermanent;
    serverClient = &server;
    clients[0] = &server;
    currentMaxClients = 1;
    return InitClientResources(&server);
}

inline Client* NewClient(const std::uint8_t* data) {
    auto* client = static_cast<Client*>(Xcalloc(sizeof(Client)));
    client->index = 1;
    client->idBase = XID{1} << CLIENTOFFSET;
    client->swapped = (data[0] & 1) ? TRUE : FALSE;
    clients[1] = client;
    currentMaxClients = 2;
    if (!InitClientResources(client)) std::abort();
    return client;
}

inline void FreeClient(Client* client) {
    client->requestBuffer = nullptr;
    FreeClientResources(client);
    clients[1] = nullptr;
    currentMaxClients = 1;
    Xfree(client);
}

// Each request from data + 1 on (a length of 0 read as 1, the last cut at
// the input's end) becomes the client's request in a copy of its own, so
// that a read past it is the sanitizer's: `prepare` may change its header
// bytes, its length field is set to what it holds, and `run` runs it.
template <class Prepare, class Run>
void ForEachRequest(Client* client, const std::uint8_t* data, std::size_t size, Prepare prepare,
                    Run run) {
    std::size_t at = 1;
    std::vector<CARD8> request;
    while (at + 4 <= size) {
        CARD16 units = static_cast<CARD16>(client->swapped ? (data[at + 2] << 8) | data[at + 3]
                                                           : data[at + 2] | (data[at + 3] << 8));
        std::size_t bytes = std::size_t{units ? units : 1u} * 4;
        if (bytes > size - at) bytes = (size - at) & ~std::size_t{3};
        request.assign(data + at, data + at + bytes);
        prepare(request);
        CARD16 length = static_cast<CARD16>(bytes / 4);
        request[2] = static_cast<CARD8>(client->swapped ? length >> 8 : length);
        request[3] = static_cast<CARD8>(client->swapped ? length : length >> 8);
        request.shrink_to_fit();
        client->requestBuffer = request.data();
        client->reqLen = length;
        client->sequence++;
        run();
        at += bytes;
    }
}

} // namespace fuzzstream
