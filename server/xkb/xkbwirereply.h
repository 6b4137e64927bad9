// A keyboard-extension reply of any length, built whole before it is sent:
// its head in the server's order, swapped by its layout as it goes; what
// follows the head in the client's byte order, stored so as it is written.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/dispatch/client.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/replyspec.h"
#include "core/swap/swap.h"
#include "xkb/xkbstr.h"

// Fields stored in a client's byte order into bytes someone else owns.
class XkbWireOut {
  public:
    XkbWireOut(CARD8* bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}
    void Put8(std::size_t at, CARD8 v) { bytes_[at] = v; }
    void Put16(std::size_t at, CARD16 v) { StoreAt<CARD16>(bytes_ + at, swapped_ ? Swap16(v) : v); }
    void Put32(std::size_t at, CARD32 v) { StoreAt<CARD32>(bytes_ + at, swapped_ ? Swap32(v) : v); }
    // The 12-byte wire form of an indicator map.
    void PutIndicatorMap(std::size_t at, const XkbIndicatorMap& map) {
        Put8(at, map.flags);
        Put8(at + 1, map.whichGroups);
        Put8(at + 2, map.groups);
        Put8(at + 3, map.whichMods);
        Put8(at + 4, map.mods.mask);
        Put8(at + 5, map.mods.realMods);
        Put16(at + 6, map.mods.vmods);
        Put32(at + 8, map.controls);
    }
    // A reply's type, sequence number and length (bytes after the first
    // 32), in the server's order as the rest of the head.
    void PutReplyHead(CARD16 sequence, std::size_t size) {
        bytes_[0] = X_Reply;
        StoreAt<CARD16>(bytes_ + 2, sequence);
        StoreAt<CARD32>(bytes_ + 4, static_cast<CARD32>((size - 32) / 4));
    }
    // The reply head at these bytes, kept in the server's order.
    XkbWireOut Head() const { return XkbWireOut(bytes_, false); }
    CARD8* Data() const { return bytes_; }
    bool Swapped() const { return swapped_; }

  protected:
    CARD8* bytes_;
    bool swapped_;
};

// A reply built at bytes, size bytes in all: its head of headSize bytes
// sent by its layout, then the rest as it was built.
inline void XkbSendBuiltReply(Client* client, const ReplyLayout& layout, CARD8* bytes,
                              std::size_t headSize, std::size_t size) {
    SendReply(client, layout, bytes, static_cast<int>(headSize));
    WriteReplyData(client, static_cast<int>(size - headSize), bytes + headSize);
}

class XkbWireReply : public XkbWireOut {
  public:
    // size: the whole reply in bytes, a multiple of 4 and at least 32.
    XkbWireReply(const Client* client, std::size_t size)
        : XkbWireOut(nullptr, client->swapped), owned_(XPtrCallocArray<CARD8>(size)), size_(size) {
        bytes_ = owned_.get();
        if (!bytes_) return;
        PutReplyHead(static_cast<CARD16>(client->sequence), size);
    }
    explicit operator bool() const { return static_cast<bool>(owned_); }
    // headSize: the bytes of the head, which the layout describes.
    int Send(Client* client, const ReplyLayout& layout, std::size_t headSize = 32) {
        if (!owned_) return BadAlloc;
        XkbSendBuiltReply(client, layout, bytes_, headSize, size_);
        return client->exceptionStatus;
    }

  private:
    XPtr<CARD8> owned_;
    std::size_t size_;
};
