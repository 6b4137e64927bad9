// Fixed-size extension replies as bytes: built in the server's byte order,
// sent through SendReply with the layout of their fields.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/dispatch/replyspec.h"
#include "core/swap/swap.h"

// A 32-byte reply head (or a longer fixed reply) for the current request.
template <std::size_t Size = 32> class ExtReplyOf {
  public:
    explicit ExtReplyOf(const Client* client, CARD32 length = (Size - 32) / 4) {
        bytes_[0] = X_Reply;
        StoreAt<CARD16>(bytes_ + 2, static_cast<CARD16>(client->sequence));
        StoreAt<CARD32>(bytes_ + 4, length);
    }
    void Put8(std::size_t at, CARD8 v) { bytes_[at] = v; }
    void Put16(std::size_t at, CARD16 v) { StoreAt<CARD16>(bytes_ + at, v); }
    void Put32(std::size_t at, CARD32 v) { StoreAt<CARD32>(bytes_ + at, v); }
    void Send(Client* client, const ReplyLayout& layout) {
        SendReply(client, layout, bytes_, static_cast<int>(Size));
    }

  private:
    CARD8 bytes_[Size] = {};
};
using ExtReply = ExtReplyOf<32>;
