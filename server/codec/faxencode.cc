// The fax and TIFF encoders.  Each row is first turned into its list of
// codes; one writer then puts the codes out, stopping at a full buffer
// before the code that does not fit and starting the next buffer with it.
#include "codec/faxencode.h"

#include <algorithm>
#include <cstring>

#include "codec/codecalloc.h"
#include "codec/faxtables.h"

namespace {

enum : int { kRowStart = 0, kEmit = 1, kFlush = 2, kDone = 3, kTrailer = 4 };

// Zero-length entries of the code list: fill bits, not codes.
constexpr std::uint32_t kAlignEolFill = 1; // so that the EOL ends on a byte boundary
constexpr std::uint32_t kByteFill = 2;     // to the next byte boundary

std::uint32_t ByteCode(std::uint32_t b) {
    return 8u << 16 | (b & 0xFF) << 8;
}

bool Push(FaxEncodeState& s, std::uint32_t code) {
    if (s.codeCount >= s.codeCapacity) return false;
    s.codes[s.codeCount++] = code;
    return true;
}

// Writes whole bytes from the accumulator; false when the buffer filled
// while 8 or more bits are still pending.
bool Drain(FaxEncodeState& s) {
    while (s.pending >= 8) {
        if (s.written >= s.outputSize) {
            s.bufferState = kFaxOutputFull;
            s.waiting = true;
            return false;
        }
        s.output[s.written++] = static_cast<std::uint8_t>(s.accumulator >> 24);
        s.accumulator <<= 8;
        s.pending -= 8;
    }
    return true;
}

void Put(FaxEncodeState& s, std::uint32_t code) {
    int length = static_cast<int>(code >> 16);
    if (length == 0) {
        s.pending += (code == kAlignEolFill ? 12 - s.pending : 8 - s.pending) & 7;
        return;
    }
    s.accumulator |= ((code & 0xFFFF) << 16) >> s.pending;
    s.pending += length;
}

// Writes the codes still listed; false when the buffer filled first.
bool EmitCodes(FaxEncodeState& s) {
    while (s.codeIndex < s.codeCount) {
        if (!Drain(s)) return false;
        Put(s, s.codes[s.codeIndex++]);
    }
    return true;
}

// The first position at or after from whose pixel is not of the given bit
// value, or the width.
std::uint64_t FindChange(const std::uint8_t* row, std::uint64_t width, std::uint64_t from,
                         int bit) {
    const std::uint8_t flip = bit ? 0xFF : 0x00;
    const std::uint64_t bytes = (width + 7) / 8;
    while (from < width) {
        std::uint64_t i = from / 8;
        if (from % 8 == 0 && i + 8 <= bytes) {
            std::uint64_t word;
            std::memcpy(&word, row + i, 8);
            word ^= bit ? ~std::uint64_t{0} : 0;
            if (!word) {
                from += 64;
                continue;
            }
            std::uint64_t at = from + static_cast<std::uint64_t>(__builtin_ctzll(word));
            return std::min(at, width);
        }
        unsigned b = static_cast<std::uint8_t>((row[i] ^ flip) & (0xFF << (from % 8)));
        if (b) return std::min(i * 8 + static_cast<unsigned>(__builtin_ctz(b)), width);
        from = (i + 1) * 8;
    }
    return width;
}

// The codes of one run (makeup codes, then its terminating code).
bool PushRun(FaxEncodeState& s, int colour, std::int64_t run) {
    bool ended = false;
    while (!ended) {
        std::uint32_t code = 0;
        if (deduce_code(colour, &run, &code, &ended) < 0) return false;
        if (!Push(s, code)) return false;
    }
    return true;
}

// The runs of a row as change positions in s.coding; status 9 when bad.
int RowChanges(FaxEncodeState& s, const std::uint8_t* row) {
    std::int64_t n = encode_runs(row, s.width, s.coding, s.white, s.width);
    if (n < 0) return 9;
    std::uint32_t sum = 0;
    for (std::int64_t i = 0; i < n; i++)
        s.coding[i] = sum += s.coding[i];
    s.codingCount = static_cast<std::uint64_t>(n);
    return 0;
}

bool Push1D(FaxEncodeState& s) {
    std::int64_t at = 0;
    for (std::uint64_t i = 0; i < s.codingCount; i++) {
        if (!PushRun(s, static_cast<int>(i & 1), s.coding[i] - at)) return false;
        at = s.coding[i];
    }
    return true;
}

bool PushEol(FaxEncodeState& s) {
    return (!s.alignEol || Push(s, kAlignEolFill)) && Push(s, kFaxEolCode);
}

// The next change after a0 on a list with the colour's parity, from the
// index used last (a few steps back, as a vertical mode can step left).
std::int64_t NextChange(const std::uint32_t* list, std::uint64_t n, std::int64_t a0, int colour,
                        std::uint64_t* index, std::int64_t width) {
    std::uint64_t j = *index >= 3 ? *index - 3 : 0;
    if ((j & 1) != static_cast<std::uint64_t>(colour)) j++;
    while (j < n && std::int64_t{list[j]} <= a0)
        j += 2;
    *index = j;
    return j < n ? std::int64_t{list[j]} : width;
}

bool Push2D(FaxEncodeState& s) {
    const std::int64_t width = s.width;
    std::int64_t a0 = -1;
    int colour = 0;
    std::uint64_t ja = 0, jb = 0;
    while (a0 < width) {
        std::int64_t a1 = NextChange(s.coding, s.codingCount, a0, colour, &ja, width);
        std::int64_t b1 = NextChange(s.reference, s.referenceCount, a0, colour, &jb, width);
        std::int64_t b2 = jb + 1 < s.referenceCount ? std::int64_t{s.reference[jb + 1]} : width;
        if (b2 < a1) {
            if (!Push(s, kFaxPassCode)) return false;
            a0 = b2;
        } else if (a1 - b1 <= 3 && b1 - a1 <= 3) {
            if (!Push(s, VerticalCodes[b1 - a1 + 3])) return false;
            a0 = a1;
            colour ^= 1;
        } else {
            std::int64_t a2 = ja + 1 < s.codingCount ? std::int64_t{s.coding[ja + 1]} : width;
            if (!Push(s, kFaxHorizontalCode) ||
                !PushRun(s, colour, a1 - std::max<std::int64_t>(a0, 0)) ||
                !PushRun(s, colour ^ 1, a2 - a1))
                return false;
            a0 = a2;
        }
    }
    return true;
}

int BuildG31D(FaxEncodeState& s, const std::uint8_t* row) {
    if (int status = RowChanges(s, row)) return status;
    return PushEol(s) && Push1D(s) ? 0 : 9;
}

int BuildTiff2(FaxEncodeState& s, const std::uint8_t* row) {
    if (int status = RowChanges(s, row)) return status;
    return Push1D(s) && Push(s, kByteFill) ? 0 : 9;
}

int BuildG32D(FaxEncodeState& s, const std::uint8_t* row) {
    std::swap(s.coding, s.reference);
    s.referenceCount = s.codingCount;
    bool oneD = !s.group4 && s.rowCounter % s.k == 0;
    s.rowCounter++;
    if (!s.group4 && (!PushEol(s) || !Push(s, 1u << 16 | (oneD ? 0x8000u : 0u)))) return 9;
    if (int status = RowChanges(s, row)) return status;
    if (oneD) return Push1D(s) ? 0 : 9;
    bool adds = s.width == 0 || (s.referenceCount && s.reference[s.referenceCount - 1] == s.width);
    if (!adds) return 8;
    return Push2D(s) ? 0 : 9;
}

int BuildPackBits(FaxEncodeState& s, const std::uint8_t* row) {
    const std::uint64_t bytes = (std::uint64_t{s.width} + 7) / 8;
    std::uint64_t groups = 0;
    for (std::uint64_t i = 0; i < bytes; i++) {
        std::uint8_t v = ByteReverseTable[row[i]];
        if (groups && s.groupValues[groups - 1] == v) {
            s.groupCounts[groups - 1]++;
            continue;
        }
        s.groupValues[groups] = v;
        s.groupCounts[groups++] = 1;
    }
    std::uint64_t g = 0;
    while (g < groups) {
        std::uint32_t count = s.groupCounts[g];
        std::uint8_t v = s.groupValues[g];
        if (count == 0) return 5;
        if (count >= 3) {
            for (; count > 128; count -= 128)
                if (!Push(s, ByteCode(0x81)) || !Push(s, ByteCode(v))) return 9;
            if (!Push(s, ByteCode(1 - count)) || !Push(s, ByteCode(v))) return 9;
            g++;
            continue;
        }
        // Groups of one or two bytes make literal runs of up to 128 bytes.
        std::uint64_t end = g, total = 0;
        while (end < groups && s.groupCounts[end] < 3)
            total += s.groupCounts[end++];
        std::uint64_t left = 0; // bytes the current header still covers
        for (; g < end; g++) {
            for (std::uint32_t c = 0; c < s.groupCounts[g]; c++) {
                if (!left) {
                    left = std::min<std::uint64_t>(total, 128);
                    total -= left;
                    if (!Push(s, ByteCode(static_cast<std::uint32_t>(left - 1)))) return 9;
                }
                if (!Push(s, ByteCode(s.groupValues[g]))) return 9;
                left--;
            }
        }
    }
    return 0;
}

int Encode(FaxEncodeState& s, int (*build)(FaxEncodeState&, const std::uint8_t*)) {
    if (!s.started) {
        if (s.bufferState != kFaxOutputNew) {
            s.status = 7;
            return -1;
        }
        s.started = true;
    } else if (s.waiting && s.bufferState != kFaxOutputNew) {
        s.status = 2;
        return -1;
    }
    if (s.bufferState == kFaxOutputNew) {
        s.written = 0;
        s.bufferState = kFaxOutputInUse;
        s.waiting = false;
    }
    int rows = 0;
    for (;;) {
        switch (s.state) {
        case kRowStart:
            if (s.rowNext >= s.mapRows) {
                if (!s.final) return rows;
                s.state = kFlush;
                if (s.endOfBlock) {
                    s.codeCount = 0;
                    s.codeIndex = 0;
                    // The code list always has room for two codes.
                    (void)Push(s, kFaxEolCode);
                    (void)Push(s, kFaxEolCode);
                    s.state = kTrailer;
                }
                break;
            }
            s.codeCount = 0;
            s.codeIndex = 0;
            if (int status = build(s, s.rowMap[s.rowNext])) {
                s.status = status;
                return rows;
            }
            s.state = kEmit;
            break;
        case kEmit:
            if (!EmitCodes(s)) return rows;
            s.rowNext++;
            rows++;
            s.state = kRowStart;
            break;
        case kTrailer:
            if (!EmitCodes(s)) return rows;
            s.state = kFlush;
            break;
        case kFlush:
            s.pending = (s.pending + 7) & ~7;
            if (!Drain(s)) return rows;
            s.state = kDone;
            break;
        case kDone:
            return rows;
        default:
            s.status = 2;
            return rows;
        }
    }
}

} // namespace

bool InitFaxEncodeState(FaxEncodeState* state, int technique, std::uint32_t width, int white,
                        std::uint32_t k, bool alignEol) {
    FaxEncodeState& s = *state;
    s = FaxEncodeState{};
    s.technique = technique;
    s.width = width;
    s.white = white;
    s.k = k ? k : 1;
    s.alignEol = alignEol;
    s.group4 = technique == 8;
    const std::uint64_t w = width;
    std::uint64_t codes = 0;
    switch (technique) {
    case 4:
    case 6:
    case 8:
    case 14:
        s.coding = static_cast<std::uint32_t*>(CodecMalloc(w + 1, sizeof(std::uint32_t)));
        s.reference = static_cast<std::uint32_t*>(CodecMalloc(w + 1, sizeof(std::uint32_t)));
        codes = 6 * (w + 2) + 8;
        break;
    case 16:
        s.groupValues = static_cast<std::uint8_t*>(CodecMalloc((w + 7) / 8 + 1, 1));
        s.groupCounts = static_cast<std::uint32_t*>(CodecMalloc((w + 7) / 8 + 1, 4));
        codes = 2 * ((w + 7) / 8) + 8;
        break;
    default:
        return false;
    }
    s.codes = static_cast<std::uint32_t*>(CodecMalloc(codes, sizeof(std::uint32_t)));
    s.codeCapacity = codes;
    bool ok =
        s.codes && (technique == 16 ? s.groupValues && s.groupCounts : s.coding && s.reference);
    if (!ok) {
        FreeFaxEncodeState(state);
        return false;
    }
    if (s.group4) {
        // Above the first row: one white run of the full width.
        s.coding[0] = width;
        s.codingCount = 1;
    }
    return true;
}

void FreeFaxEncodeState(FaxEncodeState* state) {
    state->codes = static_cast<std::uint32_t*>(CodecFree(state->codes));
    state->coding = static_cast<std::uint32_t*>(CodecFree(state->coding));
    state->reference = static_cast<std::uint32_t*>(CodecFree(state->reference));
    state->groupValues = static_cast<std::uint8_t*>(CodecFree(state->groupValues));
    state->groupCounts = static_cast<std::uint32_t*>(CodecFree(state->groupCounts));
    state->codeCapacity = 0;
}

std::int64_t encode_runs(const std::uint8_t* row, std::uint32_t width, std::uint32_t* runs,
                         int white, std::uint32_t expectedWidth) {
    int whiteBit = white ? 1 : 0;
    std::uint64_t at = 0, sum = 0;
    std::int64_t n = 0;
    int colour = 0;
    while (at < width) {
        std::uint64_t next = FindChange(row, width, at, colour ? !whiteBit : whiteBit);
        runs[n++] = static_cast<std::uint32_t>(next - at);
        sum += next - at;
        at = next;
        colour ^= 1;
    }
    if (width == 0) runs[n++] = 0;
    return sum == expectedWidth ? n : -1;
}

int deduce_code(int colour, std::int64_t* run, std::uint32_t* code, bool* ended) {
    const std::array<std::uint32_t, 104>& table = colour ? ShiftedBlacks : ShiftedWhites;
    if (*run < 0) return -1;
    if (*run > 2560) {
        *code = table[103];
        *run -= 2560;
        *ended = false;
    } else if (*run > 63) {
        std::int64_t m = *run / 64;
        *code = table[63 + m];
        *run -= m * 64;
        *ended = false;
    } else {
        *code = table[*run];
        *run = 0;
        *ended = true;
    }
    return static_cast<int>(*code >> 16);
}

int encode_g31d(FaxEncodeState* state) {
    return Encode(*state, BuildG31D);
}
int encode_g32d(FaxEncodeState* state) {
    return Encode(*state, BuildG32D);
}
int encode_tiff2(FaxEncodeState* state) {
    return Encode(*state, BuildTiff2);
}
int encode_tiffpb(FaxEncodeState* state) {
    return Encode(*state, BuildPackBits);
}
