// XKEYBOARD requests from clients of the other byte order: the length is
// swapped and checked first, then the fixed fields, then the native
// handler reads the request in the server's order.
#include <array>
#include <iterator>
#include <utility>

#include "base/protocol.h"
#include "core/dispatch/requestview.h"
#include "core/swap/swap.h"
#include "os/os.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbrequests.h"

namespace {

struct SwappedRequest {
    CARD8 minor;
    bool exact;  // the length must equal units, else be at least units
    CARD8 units; // 4-byte units
    CARD8 fields16[18];
    CARD8 fields32[5];
};

// Offsets of the 2- and 4-byte fields of each request's fixed part; 0 ends
// a list.
constexpr SwappedRequest swappedRequests[] = {
    {0, true, 2, {4, 6}, {}},
    {1, false, 4, {4, 6, 8, 10, 12, 14}, {}},
    {3, true, 7, {4, 6, 8, 14, 16}, {20, 24}},
    {4, true, 2, {4}, {}},
    {5, true, 4, {4, 14}, {}},
    {6, true, 2, {4}, {}},
    {7,
     true,
     25,
     {4, 10, 12, 14, 16, 20, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 64, 66},
     {24, 28, 32, 56, 60}},
    {8, true, 7, {4, 6, 8, 18}, {}},
    {9, false, 9, {4, 6, 8, 16, 20, 34}, {}},
    {10, true, 3, {4, 8, 10}, {}},
    {11, false, 4, {4, 10, 12}, {}},
    {12, true, 2, {4}, {}},
    {13, true, 3, {4}, {8}},
    {14, false, 3, {4}, {8}},
    {15, true, 4, {4, 6, 8}, {12}},
    {16, true, 8, {4, 6, 8, 26}, {12, 28}},
    {17, true, 3, {4}, {8}},
    {18, false, 7, {4, 6, 26}, {8, 16}},
    {19, true, 3, {4}, {8}},
    {20, false, 7, {4, 12, 14, 16, 18, 20, 22}, {8}},
    {21, true, 7, {4}, {8, 12, 16, 20, 24}},
    {22, false, 2, {4, 6}, {}},
    {23, false, 3, {4, 6, 8}, {}},
    {24, true, 4, {4, 6, 12, 14}, {}},
    {25, false, 3, {4, 8, 10}, {}},
    {101, false, 6, {4}, {8, 12, 16, 20}},
};

// Widths of the SelectEvents detail masks by sub-type (0: no item).
constexpr CARD8 detailWidths[XkbEventType::Count] = {16, 0, 16, 32, 32, 32, 16, 8, 8, 8, 16, 16};

// The detail items after the fixed part, walked as the native handler
// will read them.
int SwapSelectEventsDetails(Client* client) {
    CARD8* buf = client->requestBuffer;
    const CARD16 affectWhich = LoadAt<CARD16>(buf + 6);
    const CARD16 clear = LoadAt<CARD16>(buf + 8), selectAll = LoadAt<CARD16>(buf + 10);
    if (!(affectWhich & ~(1u << XkbEventType::Map))) return Success;
    const std::size_t size = RequestView(client).Size();
    std::size_t at = 16;
    for (unsigned bit = 0; bit < 16; bit++) {
        const CARD16 mask = static_cast<CARD16>(1u << bit);
        if (!(affectWhich & mask) || bit == XkbEventType::Map || ((clear | selectAll) & mask))
            continue;
        if (bit >= XkbEventType::Count) {
            client->errorValue = 0x01000000u | mask;
            return BadValue;
        }
        const CARD8 width = detailWidths[bit];
        const std::size_t item = width == 32 ? 8 : 4;
        if (size - at < item) return BadLength;
        if (width == 16) {
            SwapFieldAt<CARD16>(buf, at);
            SwapFieldAt<CARD16>(buf, at + 2);
        } else if (width == 32) {
            SwapFieldAt<CARD32>(buf, at);
            SwapFieldAt<CARD32>(buf, at + 4);
        }
        at += item;
    }
    if (size - at > 2) {
        ErrorF("Extra data (%d bytes) after SelectEvents\n", static_cast<int>(size - at));
        return BadLength;
    }
    return Success;
}

const SwappedRequest* FindSwapped(CARD8 minor) {
    for (const SwappedRequest& entry : swappedRequests)
        if (entry.minor == minor) return &entry;
    return nullptr;
}

// The one swapping handler: each table row is one request's.
int SProcXkbRequest(Client* client) {
    const CARD8 minor = client->requestBuffer[1];
    const SwappedRequest* entry = FindSwapped(minor);
    RequestProc native = XkbNativeHandler(minor);
    if (!entry || !native) return BadRequest;
    SwapFields16(client->requestBuffer, 2);
    if (entry->exact ? client->reqLen != entry->units : client->reqLen < entry->units)
        return BadLength;
    for (CARD8 at : entry->fields16)
        if (at) SwapFieldAt<CARD16>(client->requestBuffer, at);
    for (CARD8 at : entry->fields32)
        if (at) SwapFieldAt<CARD32>(client->requestBuffer, at);
    if (minor == 1)
        if (int result = SwapSelectEventsDetails(client); result != Success) return result;
    return native(client);
}

constexpr XkbRequestEntry MakeEntry(const SwappedRequest& r) {
    return {r.minor, SProcXkbRequest};
}

template <std::size_t... I> constexpr auto SwappedEntries(std::index_sequence<I...>) {
    return std::array<XkbRequestEntry, sizeof...(I)>{MakeEntry(swappedRequests[I])...};
}

constexpr auto swappedEntries =
    SwappedEntries(std::make_index_sequence<std::size(swappedRequests)>());

} // namespace

XkbRequestTable XkbSwappedRequests() {
    return {swappedEntries.data(), static_cast<int>(swappedEntries.size())};
}

int SProcXkbDispatch(Client* client) {
    client->errorValue = 0;
    return SProcXkbRequest(client);
}
