// The minor requests of a small extension as one table: handler, length
// and the fields a client of the other byte order has swapped.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/swap/swap.h"

struct MinorRequest {
    RequestProc proc;
    CARD32 units;      // the exact length; 0 when the handler checks it
    CARD8 fields16[2]; // byte offsets after the header; 0 ends the list
    CARD8 fields32[2];
};

// The entry of the current request's minor opcode, or null. Errors that
// carry no value of their own report 0.
template <std::size_t N>
const MinorRequest* FindMinorRequest(Client* client, const MinorRequest (&table)[N]) {
    client->errorValue = 0;
    CARD8 minor = client->requestBuffer[1];
    return minor < N ? &table[minor] : nullptr;
}

template <std::size_t N> int DispatchMinorRequest(Client* client, const MinorRequest (&table)[N]) {
    const MinorRequest* request = FindMinorRequest(client, table);
    if (!request) return BadRequest;
    if (request->units && client->reqLen != request->units) return BadLength;
    return request->proc(client);
}

// The length is swapped and checked before any other field is touched.
template <std::size_t N>
int SwappedDispatchMinorRequest(Client* client, const MinorRequest (&table)[N]) {
    const MinorRequest* request = FindMinorRequest(client, table);
    if (!request) return BadRequest;
    SwapFields16(client->requestBuffer, 2);
    if (request->units && client->reqLen != request->units) return BadLength;
    for (CARD8 at : request->fields16)
        if (at) SwapFieldAt<CARD16>(client->requestBuffer, at);
    for (CARD8 at : request->fields32)
        if (at) SwapFieldAt<CARD32>(client->requestBuffer, at);
    return request->proc(client);
}
