// Request encoding.
#include "client/wire.h"

namespace wire {

// Bytes 2 and 3 hold the place of the length, which Finish writes into its copy.
Request::Request(ByteOrder order, std::uint8_t majorOpcode, std::uint8_t data)
    : order(order), body{majorOpcode, data, 0, 0} {}

Request& Request::Put8(std::uint8_t v) {
    body.push_back(v);
    return *this;
}

Request& Request::Put16(std::uint16_t v) {
    std::uint8_t b[2];
    // The qualifier is needed: inside the class a plain Put16 would find the member, not the free
    // function.
    wire::Put16(order, b, v);
    body.insert(body.end(), b, b + 2);
    return *this;
}

Request& Request::Put32(std::uint32_t v) {
    std::uint8_t b[4];
    wire::Put32(order, b, v);
    body.insert(body.end(), b, b + 4);
    return *this;
}

Request& Request::PutBytes(std::span<const std::uint8_t> bytes) {
    body.insert(body.end(), bytes.begin(), bytes.end());
    return *this;
}

Request& Request::PutString(std::string_view text) {
    body.insert(body.end(), text.begin(), text.end());
    return *this;
}

Request& Request::Pad() {
    // Adds nothing when the size is already a multiple of four; a body of 6 bytes gets 2 zeros.
    body.resize(body.size() + Pad4(body.size()), 0);
    return *this;
}

Request& Request::UseBigForm(bool on) {
    big = on;
    return *this;
}

Request& Request::ForceLength(std::uint32_t units) {
    forcedLength = units;
    return *this;
}

Bytes Request::Finish() const {
    // Works on a copy, so a request can be finished, extended and finished again.
    Bytes out = body;
    out.resize(out.size() + Pad4(out.size()), 0);
    std::size_t units = out.size() / 4;
    // Sixteen bits of length cannot say it: only the big form can.
    bool bigForm = big || units > 0xffff;
    if (!bigForm) {
        std::uint32_t length = forcedLength.value_or(static_cast<std::uint32_t>(units));
        wire::Put16(order, &out[2], static_cast<std::uint16_t>(length));
        return out;
    }
    std::uint8_t extra[4];
    // The added length word counts itself: a 12-byte body is 3 units, so the big form says 4.
    std::uint32_t length = forcedLength.value_or(static_cast<std::uint32_t>(units + 1));
    wire::Put32(order, extra, length);
    // A zero in the short field is what marks the big form. The inserted word pushes the rest of
    // the body back by four bytes.
    out[2] = out[3] = 0;
    out.insert(out.begin() + 4, extra, extra + 4);
    return out;
}

} // namespace wire
