// What the compiled keymap readers share: the error codes they set, and a
// reader of one section's bytes that never passes their end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "xkb/xkbstr.h"
#include "xkb/xkbtext.h"

namespace xkm {

// Error codes of the message table.
enum : unsigned {
    ErrTypesNotDefined = 2,
    ErrMissingReqTypes = 3,
    ErrBadDoodad = 10,
    ErrIllegalContents = 12,
    ErrBadValue = 16,
    ErrBadMatch = 17,
    ErrBadTypeName = 18,
    ErrBadTypeWidth = 19,
    ErrBadFileType = 20,
    ErrBadFileVersion = 21,
    ErrBadAlloc = 23,
    ErrBadLength = 24,
    ErrNotImpl = 26,
};

constexpr size_t NameBuffer = 100;
constexpr size_t ValueBuffer = 1024;

// Sets the error state; -1, what a failed reader returns.
inline int Fail(unsigned code, const char* location, unsigned data = 0) {
    _XkbErrCode = code;
    _XkbErrLocation = location;
    _XkbErrData = data;
    return -1;
}

// Little-endian fields of one section body; reading past the end yields
// zeros and marks the read short.
class BodyReader {
  public:
    BodyReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Short() const { return short_; }
    size_t Pos() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool Take(size_t n) {
        if (short_ || Remaining() < n) {
            short_ = true;
            pos_ = size_;
            return false;
        }
        pos_ += n;
        return true;
    }
    unsigned Get8() { return Take(1) ? data_[pos_ - 1] : 0; }
    unsigned Get16() { return Take(2) ? data_[pos_ - 2] | data_[pos_ - 1] << 8 : 0; }
    uint32_t Get32() {
        uint32_t low = Get16();
        return low | uint32_t(Get16()) << 16;
    }
    INT16 GetS16() { return static_cast<INT16>(Get16()); }
    void Skip(size_t n) { Take(n); }
    void GetBytes(void* to, size_t n) {
        if (Take(n))
            std::memcpy(to, data_ + pos_ - n, n);
        else
            std::memset(to, 0, n);
    }
    // A counted string: at most buffer - 1 characters kept (up to a zero
    // byte), the rest and the padding skipped.  False on a short read.
    bool GetString(std::string* out, size_t buffer = NameBuffer) {
        out->clear();
        size_t len = Get16();
        if (short_) return false;
        size_t padded = len + (4 - (2 + len) % 4) % 4;
        if (Remaining() < padded) return Take(padded);
        const char* text = reinterpret_cast<const char*>(data_ + pos_);
        size_t keep = len < buffer - 1 ? len : buffer - 1;
        out->assign(text, strnlen(text, keep));
        return Take(padded);
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool short_ = false;
};

// The atom of a name read (none for the empty name).
Atom AtomOf(const std::string& name);
inline XkbMods RealMods(unsigned real, unsigned vmods) {
    return XkbMods{static_cast<CARD8>(real), static_cast<CARD8>(real), static_cast<CARD16>(vmods)};
}

// The geometry section's body into xkb: 0, or -1 with the error state set.
int ReadGeometry(BodyReader& c, XkbKeyboard* xkb);

} // namespace xkm
