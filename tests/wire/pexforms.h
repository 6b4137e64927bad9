// 3D-extension requests and replies described field by field, and built in
// the server's form and in the form of each kind of client: the same
// description gives the bytes a client sends (or should receive) and the
// bytes the server works on.  Header-only, no dependency on a connection,
// so unit tests use it as well as the wire tests.
//
// Use: describe the message once, then ask for its bytes in each form.
//
//     pexforms::Message m = pexforms::Message::Request(major, 78);
//     m.Fields("V X W W").Float(0.25f);        // PostStructure
//     Bytes server = m.In(Form::Server);       // little-endian, IEEE
//     Bytes vax = m.In(Form::NativeVax);       // little-endian, VAX floats
//
// Field tokens for Fields(): H 16-bit, W 32-bit, F float, V the format word
// (1 for the IEEE forms, 2 for the VAX forms), B one byte and X two bytes
// and Q four bytes that no form changes; a token with a number after it
// gives its value (h3 = 16-bit 3, w5 = 32-bit 5, b1 = byte 1, f2 = float 2).
// Tokens without a value get distinct values whose bytes all differ, so a
// missing or extra conversion always shows.  Request() and Reply() start
// with the header and fill in its length when the bytes are built.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pexforms {

using Bytes = std::vector<std::uint8_t>;

// The server's form (little-endian, IEEE) and the three client forms that
// need converting.
enum class Form { Server, SwappedIeee, NativeVax, SwappedVax };
inline constexpr Form kClientForms[] = {Form::SwappedIeee, Form::NativeVax, Form::SwappedVax};

inline bool Swapped(Form f) {
    return f == Form::SwappedIeee || f == Form::SwappedVax;
}
inline bool Vax(Form f) {
    return f == Form::NativeVax || f == Form::SwappedVax;
}
inline const char* Name(Form f) {
    switch (f) {
    case Form::Server:
        return "server";
    case Form::SwappedIeee:
        return "swapped IEEE";
    case Form::NativeVax:
        return "native VAX";
    case Form::SwappedVax:
        return "swapped VAX";
    }
    return "?";
}

// A VAX F-floating value as its little-endian 32-bit word; normal values.
inline std::uint32_t VaxWord(float v) {
    const std::uint32_t f = std::bit_cast<std::uint32_t>(v);
    if ((f & 0x7fffffff) == 0) return 0;
    const std::uint32_t exponent = ((f >> 23) & 0xff) + 2;
    return exponent << 7 | ((f >> 16) & 0x7f) | (f & 0xffff) << 16 | (f >> 31) << 15;
}

class Message {
  public:
    enum class Kind : std::uint8_t { Byte, Card16, Card32, Float, Format, Raw16, Raw32 };
    struct Field {
        Kind kind;
        std::uint32_t value; // the float's bits for Float
    };

    // A request's header: major, minor, the length (filled in).
    static Message Request(std::uint8_t major, std::uint8_t minor) {
        Message m;
        m.Byte(major).Byte(minor);
        m.lengthAt_ = 2;
        m.lengthWidth_ = 2;
        m.fields_.push_back({Kind::Card16, 0});
        return m;
    }
    // A reply's header: 1, the data byte, the sequence number, the length
    // in words past 32 bytes (filled in); the body starts at 8.
    static Message Reply(std::uint16_t sequence, std::uint8_t data = 0) {
        Message m;
        m.Byte(1).Byte(data).Card16(sequence);
        m.lengthAt_ = 4;
        m.lengthWidth_ = 4;
        m.fields_.push_back({Kind::Card32, 0});
        return m;
    }

    Message& Byte(std::uint8_t v) { return Add(Kind::Byte, v); }
    Message& Card16(std::uint16_t v) { return Add(Kind::Card16, v); }
    Message& Card32(std::uint32_t v) { return Add(Kind::Card32, v); }
    Message& Float(float v) { return Add(Kind::Float, std::bit_cast<std::uint32_t>(v)); }
    Message& Format() { return Add(Kind::Format, 0); }
    // Bytes no form changes (strings, opaque data); not padded.
    Message& Raw(std::string_view bytes) {
        for (char ch : bytes)
            Byte(static_cast<std::uint8_t>(ch));
        return *this;
    }
    Message& Pad() {
        while (Size() % 4)
            Byte(0);
        return *this;
    }

    Message& Fields(std::string_view tokens) {
        std::istringstream in{std::string(tokens)};
        std::string t;
        while (in >> t) {
            const bool given = t.size() > 1;
            const std::uint32_t v = given ? static_cast<std::uint32_t>(std::stoul(t.substr(1))) : 0;
            switch (t[0]) {
            case 'H':
            case 'h':
                Card16(given ? static_cast<std::uint16_t>(v) : Next16());
                break;
            case 'W':
            case 'w':
                Card32(given ? v : Next32());
                break;
            case 'F':
            case 'f':
                Float(given ? static_cast<float>(v) : NextFloat());
                break;
            case 'V':
                Format();
                break;
            case 'B':
            case 'b':
                Byte(given ? static_cast<std::uint8_t>(v) : Next8());
                break;
            case 'X':
                Add(Kind::Raw16, Next16());
                break;
            case 'Q':
                Add(Kind::Raw32, Next32());
                break;
            default:
                break;
            }
        }
        return *this;
    }

    // The length field says units whatever the message holds.
    Message& ForceLength(std::uint32_t units) {
        forced_ = units;
        return *this;
    }
    std::size_t Size() const {
        std::size_t n = 0;
        for (const Field& f : fields_)
            n += Width(f.kind);
        return n;
    }
    // Bytes of the message as it is in the given form; the length is the
    // message's own unless forced.
    Bytes In(Form form) const { return Build(form, Vax(form)); }
    // What the server works on for a client of the form: the server's
    // order and floats, the client's format word.
    Bytes ServerFor(Form client) const { return Build(Form::Server, Vax(client)); }

  private:
    Bytes Build(Form form, bool vaxWord) const {
        Bytes out;
        const bool be = Swapped(form);
        for (const Field& f : fields_) {
            std::uint32_t v = f.value;
            switch (f.kind) {
            case Kind::Byte:
                out.push_back(static_cast<std::uint8_t>(v));
                break;
            case Kind::Format:
                Put(out, 2, vaxWord ? 2 : 1, be);
                break;
            case Kind::Card16:
                Put(out, 2, v, be);
                break;
            case Kind::Card32:
                Put(out, 4, v, be);
                break;
            case Kind::Float:
                Put(out, 4, Vax(form) ? VaxWord(std::bit_cast<float>(v)) : v, be);
                break;
            case Kind::Raw16:
                Put(out, 2, v, false);
                break;
            case Kind::Raw32:
                Put(out, 4, v, false);
                break;
            }
        }
        if (lengthWidth_) {
            const std::uint32_t units = forced_ ? *forced_
                                        : lengthAt_ == 2
                                            ? static_cast<std::uint32_t>(out.size() / 4)
                                            : static_cast<std::uint32_t>((out.size() - 32) / 4);
            Bytes len;
            Put(len, lengthWidth_, units, be);
            std::memcpy(out.data() + lengthAt_, len.data(), lengthWidth_);
        }
        return out;
    }
    static std::size_t Width(Kind k) {
        return k == Kind::Byte                                              ? 1
               : k == Kind::Card16 || k == Kind::Format || k == Kind::Raw16 ? 2
                                                                            : 4;
    }
    static void Put(Bytes& out, std::size_t width, std::uint32_t v, bool be) {
        for (std::size_t i = 0; i < width; i++) {
            const std::size_t shift = be ? (width - 1 - i) * 8 : i * 8;
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    Message& Add(Kind k, std::uint32_t v) {
        fields_.push_back({k, v});
        return *this;
    }
    // Values whose bytes all differ, so no conversion leaves them alike.
    std::uint8_t Next8() { return static_cast<std::uint8_t>(0x30 + seed_++ % 64); }
    std::uint16_t Next16() {
        const std::uint32_t k = seed_++ % 60;
        return static_cast<std::uint16_t>((0x11 + k) | (0x90 + k) << 8);
    }
    std::uint32_t Next32() {
        const std::uint32_t k = seed_++ % 60;
        return (0x01 + k) | (0x41 + k) << 8 | (0x81 + k) << 16 | (0xC1 - k) << 24;
    }
    // Normal values both float formats hold exactly, no byte pattern
    // symmetric under reversal.
    float NextFloat() { return 1.25f + 0.5f * static_cast<float>(seed_++ % 200); }

    std::vector<Field> fields_;
    std::size_t lengthAt_ = 0, lengthWidth_ = 0;
    std::optional<std::uint32_t> forced_;
    std::uint32_t seed_ = 0;
};

} // namespace pexforms
