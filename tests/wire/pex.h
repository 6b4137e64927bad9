// X3D-PEX over the wire: requests with 16/32-bit fields, floats in either
// float format, output-command lists, and decoders of replies, errors and
// the MaxHitsReached event, in the client's byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "requests.h"

namespace pexwire {

enum class FloatFormat : std::uint16_t { Ieee = 1, Vax = 2 };

inline std::uint32_t IeeeBits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// A VAX F-floating value as the 32-bit word its little-endian memory image
// reads as; normal values only.
inline std::uint32_t VaxBits(float v) {
    const std::uint32_t f = IeeeBits(v);
    if ((f & 0x7fffffff) == 0) return 0;
    const std::uint32_t exponent = ((f >> 23) & 0xff) + 2;
    return exponent << 7 | ((f >> 16) & 0x7f) | (f & 0xffff) << 16 | (f >> 31) << 15;
}

inline float FromVaxBits(std::uint32_t w) {
    if ((w & ~0x8000u) == 0) return 0;
    const std::uint32_t exponent = ((w >> 7) & 0xff) - 2;
    return std::bit_cast<float>((w & 0x8000) << 16 | exponent << 23 | (w & 0x7f) << 16 | w >> 16);
}

class PexRequest {
  public:
    PexRequest(wiretest::Client& c, std::uint8_t major, std::uint8_t minor,
               FloatFormat format = FloatFormat::Ieee)
        : r_(c.Make(major, minor)), format_(format) {}

    PexRequest& Put8(std::uint8_t v) {
        r_.Put8(v);
        return *this;
    }
    PexRequest& Put16(std::uint16_t v) {
        r_.Put16(v);
        return *this;
    }
    PexRequest& Put32(std::uint32_t v) {
        r_.Put32(v);
        return *this;
    }
    PexRequest& PutFloat(float v) {
        r_.Put32(format_ == FloatFormat::Ieee ? IeeeBits(v) : VaxBits(v));
        return *this;
    }
    // The format word and its padding, as format-carrying requests begin.
    PexRequest& PutFormat(std::uint16_t word) {
        r_.Put16(word).Put16(0);
        return *this;
    }
    PexRequest& PutFormat() { return PutFormat(static_cast<std::uint16_t>(format_)); }
    // One output command: type, length in units (its header included),
    // then words of 4 bytes the caller adds with Put32/PutFloat.
    PexRequest& BeginCommand(std::uint16_t type, std::uint16_t units) {
        r_.Put16(type).Put16(units);
        return *this;
    }
    PexRequest& ForceLength(std::uint32_t units) {
        r_.ForceLength(units);
        return *this;
    }
    const wire::Request& Get() const { return r_; }
    operator const wire::Request&() const { return r_; }

  private:
    wire::Request r_;
    FloatFormat format_;
};

// Asks c's server for the extension: its major opcode, first error and
// (when asked for) first event. Fails the test when it is not there.
inline void QueryPex(wiretest::Client& c, std::uint8_t& major, std::uint8_t& error,
                     std::uint8_t* event = nullptr) {
    constexpr std::uint8_t X_QueryExtension = 98;
    wire::Request q = c.Make(X_QueryExtension);
    q.Put16(7).Put16(0).PutString("X3D-PEX").Pad();
    wire::Answer a = c.Ask(q);
    ASSERT_TRUE(a.reply && a.reply->U8(8)) << "no X3D-PEX";
    major = a.reply->U8(9);
    if (event) *event = a.reply->U8(10);
    error = a.reply->U8(11);
}

struct PexError {
    int pexCode; // the code less the first error of the extension (negative for core errors)
    int code;
    std::uint32_t value;
    std::uint16_t minor;
    std::uint8_t major;
};

inline std::optional<PexError> DecodeError(const std::optional<wire::Message>& m, int errorBase) {
    if (!m || m->U8(0) != 0) return std::nullopt;
    return PexError{m->ErrorCode() - errorBase, m->ErrorCode(), m->BadValue(), m->MinorOpcode(),
                    m->MajorOpcode()};
}

inline float ReplyFloat(const wire::Message& reply, std::size_t at, FloatFormat format) {
    const std::uint32_t w = reply.U32(at);
    return format == FloatFormat::Ieee ? std::bit_cast<float>(w) : FromVaxBits(w);
}

struct MaxHitsReached {
    std::uint16_t sequence;
    std::uint32_t renderer;
};

inline std::optional<MaxHitsReached> DecodeMaxHitsReached(const wire::Message& m, int eventBase) {
    if (m.EventCode() != eventBase) return std::nullopt;
    return MaxHitsReached{m.U16(2), m.U32(4)};
}

// A suite run once per client form (byte order and float format) against a
// server of its own, with one client that has asked for the extension.
using Form = std::tuple<wire::ByteOrder, FloatFormat>;

class FormSuite : public wiretest::ServerSuiteOf<Form> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(c_.Open(server_->Display(), Order()));
        QueryPex(c_, major_, error_);
    }
    wire::ByteOrder Order() const { return std::get<0>(GetParam()); }
    FloatFormat Format() const { return std::get<1>(GetParam()); }
    PexRequest Make(std::uint8_t minor) { return PexRequest(c_, major_, minor, Format()); }
    std::uint32_t FloatBits(float f) const {
        return Format() == FloatFormat::Ieee ? IeeeBits(f) : VaxBits(f);
    }
    void ExpectOk(const wire::Request& r) {
        std::optional<wire::Message> e = c_.Do(r);
        EXPECT_FALSE(e) << "error " << int(e->ErrorCode());
    }
    void ExpectPexError(const wire::Request& r, int pexCode, std::uint32_t value) {
        wiretest::ExpectError(c_.Do(r), error_ + pexCode, value, major_);
    }

    wiretest::Client c_;
    std::uint8_t major_ = 0, error_ = 0;
};

// A mapped square window of side pixels at (x, 0), background pixel 0.
inline std::uint32_t MappedWindow(wiretest::Client& c, std::int16_t x, std::uint16_t side) {
    constexpr std::uint8_t X_CreateWindow = 1, X_MapWindow = 8;
    constexpr std::uint32_t CWBackPixel = 0x2;
    const std::uint32_t wid = c.NewId();
    wire::Request r = c.Make(X_CreateWindow);
    r.Put32(wid).Put32(c.Root()).Put16(static_cast<std::uint16_t>(x)).Put16(0);
    r.Put16(side).Put16(side).Put16(0).Put16(1).Put32(0).Put32(CWBackPixel).Put32(0);
    EXPECT_FALSE(c.Do(r));
    EXPECT_FALSE(c.Do(c.Make(X_MapWindow).Put32(wid)));
    return wid;
}

// The ZPixmap image of the drawable's side x side square at the origin,
// without the reply header.
inline wire::Bytes SquareImage(wiretest::Client& c, std::uint32_t drawable, std::uint16_t side) {
    constexpr std::uint8_t X_GetImage = 73, ZPixmap = 2;
    wire::Request get = c.Make(X_GetImage, ZPixmap).Put32(drawable);
    get.Put16(0).Put16(0).Put16(side).Put16(side).Put32(0xffffffff);
    wire::Bytes image = wiretest::ReplyBytes(c, get);
    EXPECT_GT(image.size(), 32u);
    return image.size() > 32 ? wire::Bytes(image.begin() + 32, image.end()) : image;
}

inline std::string FormName(const ::testing::TestParamInfo<Form>& info) {
    return std::string(std::get<0>(info.param) == wire::ByteOrder::LSBFirst ? "LSB" : "MSB") +
           (std::get<1>(info.param) == FloatFormat::Ieee ? "Ieee" : "Vax");
}

} // namespace pexwire
