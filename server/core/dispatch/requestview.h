// Bounded reads of the current request.  Every read is checked against
// the request's length (reqLen 4-byte units), so a field beyond the end
// reads as 0 and an array beyond it is refused rather than overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dispatch/client.h"

class RequestView {
  public:
    explicit RequestView(const Client* client)
        : data_(client->requestBuffer), size_(static_cast<std::size_t>(client->reqLen) * 4) {}

    std::size_t Size() const { return size_; }

    CARD8 Card8(std::size_t at) const { return Fits(at, 1) ? data_[at] : 0; }
    CARD16 Card16(std::size_t at) const { return Read<CARD16>(at); }
    CARD32 Card32(std::size_t at) const { return Read<CARD32>(at); }
    INT16 Int16(std::size_t at) const { return static_cast<INT16>(Read<CARD16>(at)); }

    // count items of T starting at byte at, or null when they do not lie
    // wholly inside the request (or would be misaligned).
    template <typename T> const T* Array(std::size_t at, std::size_t count) const {
        if (count > (SIZE_MAX - at) / sizeof(T) || !Fits(at, count * sizeof(T))) return nullptr;
        const CARD8* p = data_ + at;
        if (reinterpret_cast<std::uintptr_t>(p) % alignof(T) != 0) return nullptr;
        return reinterpret_cast<const T*>(p);
    }

  private:
    bool Fits(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    template <typename T> T Read(std::size_t at) const {
        T v = 0;
        if (Fits(at, sizeof v)) std::memcpy(&v, data_ + at, sizeof v);
        return v;
    }

    const CARD8* data_;
    std::size_t size_;
};
