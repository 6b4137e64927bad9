// SYNC's replies and events as bytes: built in the server's byte order,
// the named fields swapped for a client of the other order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extreply.h"
#include "core/swap/swap.h"
#include "os/io.h"

// A ListSystemCounters entry: 14 bytes and the name, padded to 4.
constexpr std::uint64_t SyncCounterEntrySize(std::uint64_t nameLength) {
    return (14 + nameLength + 3) & ~std::uint64_t{3};
}

template <std::size_t Size = 32> using SyncReplyOf = ExtReplyOf<Size>;
using SyncReply = ExtReply;
