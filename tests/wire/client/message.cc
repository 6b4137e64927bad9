// What the server sends after the set-up: errors, replies and events.
#include "client/wire.h"

namespace wire {

namespace {
constexpr std::uint8_t KeymapNotify = 11;
}

MessageKind Message::Kind() const {
    // Bytes from 2 up count as events, including those with the top bit set.
    switch (U8(0)) {
    case 0:
        return MessageKind::Error;
    case 1:
        return MessageKind::Reply;
    default:
        return MessageKind::Event;
    }
}

std::uint8_t Message::U8(std::size_t offset) const {
    return offset < data.size() ? data[offset] : 0;
}

std::uint16_t Message::U16(std::size_t offset) const {
    // The first test keeps the unsigned subtraction from wrapping. In a 32-byte message offset 30
    // is the last that reads; 31 leaves one byte and gives 0.
    if (offset > data.size() || data.size() - offset < 2) return 0;
    return Get16(order, &data[offset]);
}

std::uint32_t Message::U32(std::size_t offset) const {
    if (offset > data.size() || data.size() - offset < 4) return 0;
    return Get32(order, &data[offset]);
}

bool Message::HasSequence() const {
    return Kind() != MessageKind::Event || EventCode() != KeymapNotify;
}

// A view into data, not a copy, so it must not outlive the message.
std::span<const std::uint8_t> Message::Extra() const {
    if (Kind() != MessageKind::Reply || data.size() <= 32) return {};
    return std::span<const std::uint8_t>(data).subspan(32);
}

} // namespace wire
