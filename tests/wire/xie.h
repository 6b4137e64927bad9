// Building image-extension requests and their photoflo elements in the
// client's byte order, with the opcodes and bases QueryExtension gives.
#pragma once

#include <cstdint>
#include <string>

#include "requests.h"

namespace wirexie {

struct Codes {
    bool present = false;
    std::uint8_t major = 0, event = 0, error = 0;
};

inline Codes Query(wiretest::Client& c) {
    wire::Request q = c.Make(98);
    q.Put16(3).Put16(0).PutString("XIE").Pad();
    wire::Answer a = c.Ask(q);
    if (!a.reply) return {};
    return {a.reply->U8(8) != 0, a.reply->U8(9), a.reply->U8(10), a.reply->U8(11)};
}

// A request of the extension: the minor opcode in the header's data byte.
inline wire::Request Request(const wiretest::Client& c, const Codes& codes, std::uint8_t minor) {
    return c.Make(codes.major, minor);
}

inline wire::Request QueryImageExtension(const wiretest::Client& c, const Codes& codes,
                                         std::uint16_t major, std::uint16_t minor) {
    wire::Request r = Request(c, codes, 1);
    r.Put16(major).Put16(minor);
    return r;
}

inline wire::Request QueryTechniques(const wiretest::Client& c, const Codes& codes,
                                     std::uint8_t selector) {
    wire::Request r = Request(c, codes, 2);
    r.Put8(selector).Put8(0).Put16(0);
    return r;
}

// A request whose only field is a resource ID (the resource requests).
inline wire::Request IdRequest(const wiretest::Client& c, const Codes& codes, std::uint8_t minor,
                               std::uint32_t id) {
    wire::Request r = Request(c, codes, minor);
    r.Put32(id);
    return r;
}

// One photoflo element: its type, then its fields; the length (4-byte
// units) is filled in from what was put.
class Element {
  public:
    Element(wire::ByteOrder order, std::uint16_t type) : order_(order), body_(order) {
        body_.U16(type).U16(0);
    }
    Element& U8(std::uint8_t v) {
        body_.U8(v);
        return *this;
    }
    Element& U16(std::uint16_t v) {
        body_.U16(v);
        return *this;
    }
    Element& U32(std::uint32_t v) {
        body_.U32(v);
        return *this;
    }
    Element& Pad() {
        body_.Pad();
        return *this;
    }
    wire::Bytes Get() const {
        wire::Bytes b = body_.Get();
        b.resize(b.size() + wire::Pad4(b.size()), 0);
        wire::Put16(order_, b.data() + 2, static_cast<std::uint16_t>(b.size() / 4));
        return b;
    }

  private:
    wire::ByteOrder order_;
    wiretest::Expect body_;
};

// Appends an element to a request.
inline wire::Request& Put(wire::Request& r, const Element& e) {
    wire::Bytes b = e.Get();
    r.PutBytes(b);
    return r;
}

} // namespace wirexie
