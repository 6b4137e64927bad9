// A keyboard-extension reply of any length, built whole before it is sent:
// the 16- and 32-bit fields are stored in the client's byte order as they
// are written.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "base/xptr.h"
#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "os/io.h"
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
    // A reply's type, sequence number and length (bytes after the first 32).
    void PutReplyHead(CARD16 sequence, std::size_t size) {
        Put8(0, X_Reply);
        Put16(2, sequence);
        Put32(4, static_cast<CARD32>((size - 32) / 4));
    }
    CARD8* Data() const { return bytes_; }
    bool Swapped() const { return swapped_; }

  protected:
    CARD8* bytes_;
    bool swapped_;
};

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
    int Send(Client* client) {
        if (!owned_) return BadAlloc;
        WriteToClient(client, static_cast<int>(size_), reinterpret_cast<const char*>(bytes_));
        return client->exceptionStatus;
    }

  private:
    XPtr<CARD8> owned_;
    std::size_t size_;
};
