// The decoders' bit reader over the client's strips and the carry area, and
// the line bookkeeping they share.  Only the codecs include this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/faxdecode.h"
#include "codec/faxtables.h"

namespace faxinput {

// Bytes that must lie ahead of the read position before a code is peeked.
inline constexpr std::uint64_t kLookAhead = 4;

inline void PadCarry(FaxDecodeState& s) {
    std::memset(s.carry + s.carryLength, 0, sizeof s.carry - s.carryLength);
    s.endOfData = true;
    s.inCarry = true;
}

// At the start of a call: 1 to go on, else the call's result.  Codes split
// between buffers are read from the carry; a buffer shorter than the
// look-ahead is gathered there too, so nothing is read outside a buffer.
inline int BeginCall(FaxDecodeState& s, bool statusOnFirst) {
    if (!s.started) {
        if (s.bufferState != kFaxBufferNew) {
            if (statusOnFirst) s.status = 6;
            return -1;
        }
        s.started = true;
        s.readOffset = 0;
        s.bitOffset = 0;
        s.inCarry = false;
        s.bufferState = kFaxBufferInUse;
        return 1;
    }
    if (!s.waiting) return 1;
    if (s.bufferState == kFaxBufferNew) {
        std::uint64_t take =
            std::min<std::uint64_t>(sizeof s.carry - s.carryLength, s.bufferLength);
        if (take) std::memcpy(s.carry + s.carryLength, s.buffer, take);
        s.carryLength = static_cast<std::uint8_t>(s.carryLength + take);
        s.carryTaken = static_cast<std::uint8_t>(take);
        s.bufferState = kFaxBufferInUse;
    } else if (s.bufferState == kFaxBufferNone || s.final) {
        s.carryTaken = 0;
        PadCarry(s);
    } else {
        s.status = 5;
        return 0;
    }
    s.waiting = false;
    return 1;
}

// Makes sure a code can be peeked; false when the machine must wait for the
// next buffer (the record then says so).
inline bool Fill(FaxDecodeState& s) {
    for (;;) {
        if (!s.inCarry) {
            if (s.bufferLength >= kLookAhead && s.readOffset <= s.bufferLength - kLookAhead)
                return true;
            std::uint64_t rest = s.bufferLength - s.readOffset;
            if (rest) std::memcpy(s.carry, s.buffer + s.readOffset, rest);
            s.carryLength = static_cast<std::uint8_t>(rest);
            s.carryTaken = 0;
            s.readOffset = 0;
            s.inCarry = true;
            s.bufferState = kFaxBufferUsedUp;
            if (s.final) {
                PadCarry(s);
                return true;
            }
            s.waiting = true;
            return false;
        }
        if (s.endOfData) {
            if (s.readOffset >= s.carryLength && s.status == 0) s.status = kFaxStatusEndOfData;
            return true;
        }
        std::uint64_t old = s.carryLength - s.carryTaken;
        if (s.bufferState == kFaxBufferInUse && s.readOffset >= old) {
            // Past the carried bytes: on into the buffer itself.
            s.readOffset -= old;
            s.inCarry = false;
            continue;
        }
        if (s.readOffset + kLookAhead <= s.carryLength) return true;
        // The buffer was shorter than the look-ahead: keep what is left.
        std::uint64_t rest = s.carryLength - std::min<std::uint64_t>(s.readOffset, s.carryLength);
        std::memmove(s.carry, s.carry + s.carryLength - rest, rest);
        s.readOffset -= s.carryLength - rest;
        s.carryLength = static_cast<std::uint8_t>(rest);
        s.carryTaken = 0;
        if (s.bufferState == kFaxBufferInUse) s.bufferState = kFaxBufferUsedUp;
        if (s.final) {
            PadCarry(s);
            return true;
        }
        s.waiting = true;
        return false;
    }
}

// The next n (at most 16) bits, most significant first; bytes past the area
// read as zero.
inline std::uint32_t Peek(const FaxDecodeState& s, int n) {
    const std::uint8_t* area = s.inCarry ? s.carry : s.buffer;
    std::uint64_t length = s.inCarry ? sizeof s.carry : s.bufferLength;
    if (s.inCarry && !s.endOfData) length = s.carryLength;
    std::uint32_t w = 0;
    for (std::uint64_t i = 0; i < 3; i++) {
        std::uint64_t at = s.readOffset + i;
        w = w << 8 | (at < length ? area[at] : 0u);
    }
    return (w >> (24 - s.bitOffset - n)) & ((1u << n) - 1);
}

inline void Consume(FaxDecodeState& s, int n) {
    int bits = s.bitOffset + n;
    s.readOffset += static_cast<unsigned>(bits) >> 3;
    s.bitOffset = bits & 7;
}

// Bits of data left after the end was seen (always some before it).
inline bool AtEnd(const FaxDecodeState& s, int bits) {
    return s.endOfData && s.readOffset * 8 + static_cast<std::uint64_t>(s.bitOffset) + bits >
                              std::uint64_t{s.carryLength} * 8;
}

// Skips to just past the next EOL; false when the machine must wait, or
// the data ran out (status 2, replacing a status 1).
inline bool EolSearch(FaxDecodeState& s) {
    for (;;) {
        if (!Fill(s)) return false;
        if (AtEnd(s, 12)) {
            s.status = 2;
            return false;
        }
        if (Peek(s, 12) == 1) {
            Consume(s, 12);
            return true;
        }
        Consume(s, 1);
    }
}

// The run code at the read position for the current colour.
inline FaxRunEntry PeekRun(const FaxDecodeState& s) {
    return s.colour ? BlackFaxTable[Peek(s, 13)] : WhiteFaxTable[Peek(s, 12)];
}

inline bool TwelveZeros(const FaxDecodeState& s) {
    return Peek(s, 12) == 0;
}

// Adds a makeup or terminating run to the accumulator; it stops growing
// just past the width, so endless makeup codes cannot overflow it.
inline void Accumulate(FaxDecodeState& s, int run) {
    s.run = std::min<std::int64_t>(s.run + run, std::int64_t{s.width} + 1);
}

inline void NewLine(FaxDecodeState& s, std::int64_t start) {
    std::swap(s.coding, s.reference);
    s.refChanges = s.changes;
    s.changes = 0;
    s.colour = 0;
    s.a0 = start;
    s.run = 0;
    s.refIndex = 0;
}

// False when the line would hold more changes than any line can.
inline bool Append(FaxDecodeState& s, std::int64_t position) {
    if (s.changes >= s.changeCapacity) return false;
    position = std::clamp<std::int64_t>(position, 0, s.width);
    s.coding[s.changes++] = static_cast<std::uint32_t>(position);
    return true;
}

inline int Corrupt(FaxDecodeState& s) {
    s.status = kFaxStatusCorrupt;
    return -1;
}

inline void RenderLine(FaxDecodeState& s) {
    zero_even(s.lineMap[s.lineNext], s.coding, s.changes, s.width, s.white);
    s.lineNext++;
}

inline bool MapFull(const FaxDecodeState& s) {
    return s.lineNext >= s.mapLines;
}

} // namespace faxinput
