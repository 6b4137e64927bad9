// Multi-byte values in the order the client announced.
#include "client/wire.h"

namespace wire {

// Values are stored and fetched one byte at a time, so neither the host's byte order nor the
// pointer's alignment matters. The 32-bit forms build on the 16-bit ones and only choose which
// half comes first. Callers must provide two or four bytes.
void Put16(ByteOrder order, std::uint8_t* at, std::uint16_t v) {
    if (order == ByteOrder::LSBFirst) {
        at[0] = static_cast<std::uint8_t>(v);
        at[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        at[0] = static_cast<std::uint8_t>(v >> 8);
        at[1] = static_cast<std::uint8_t>(v);
    }
}

// For 0x0a0b0c0d, LSBFirst writes 0d 0c 0b 0a and the other order 0a 0b 0c 0d.
void Put32(ByteOrder order, std::uint8_t* at, std::uint32_t v) {
    if (order == ByteOrder::LSBFirst) {
        Put16(order, at, static_cast<std::uint16_t>(v));
        Put16(order, at + 2, static_cast<std::uint16_t>(v >> 16));
    } else {
        Put16(order, at, static_cast<std::uint16_t>(v >> 16));
        Put16(order, at + 2, static_cast<std::uint16_t>(v));
    }
}

std::uint16_t Get16(ByteOrder order, const std::uint8_t* at) {
    if (order == ByteOrder::LSBFirst) return static_cast<std::uint16_t>(at[0] | at[1] << 8);
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

std::uint32_t Get32(ByteOrder order, const std::uint8_t* at) {
    // The halves are widened to unsigned before shifting; as a promoted int, a half of 0x8000 or
    // more would not fit after a shift by 16.
    std::uint32_t first = Get16(order, at), second = Get16(order, at + 2);
    if (order == ByteOrder::LSBFirst) return first | second << 16;
    return first << 16 | second;
}

const char* StatusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "Ok";
    case Status::Timeout:
        return "Timeout";
    case Status::Closed:
        return "Closed";
    case Status::Refused:
        return "Refused";
    case Status::IoError:
        return "IoError";
    case Status::Malformed:
        return "Malformed";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

} // namespace wire
