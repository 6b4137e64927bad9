// The fax tables, generated from the code list; a list that is not a prefix
// code, or a table left with a hole it should not have, fails to compile.
#include "codec/faxtables.h"

#include "codec/faxcodes.h"

namespace {

// Expands lists of bit strings into arrays that can be indexed directly, all during constant
// evaluation. For decoding, a code shorter than the index is repeated over each index that begins
// with it, so one lookup gives both the value and the number of bits to consume. For encoding, a
// code is packed with its length into one word. The decode builders record a conflict by clearing
// ok, which the static_asserts read before the results are published at the end.
template <int Bits> struct RunTable {
    std::array<FaxRunEntry, 1u << Bits> entries{};
    bool ok = true;

    constexpr void Put(int run, const char* bits, bool makeup) {
        int length = FaxCodeLength(bits);
        if (length > Bits) {
            ok = false;
            return;
        }
        // The code becomes the top bits of the index and the loop runs through the free low bits.
        // With Bits = 12, the 4-bit code 0111 gives first = 0x700 and fills the 256 entries 0x700
        // to 0x7FF.
        std::uint32_t first = FaxCodeValue(bits) << (Bits - length);
        for (std::uint32_t i = 0; i < (1u << (Bits - length)); i++) {
            FaxRunEntry& e = entries[first | i];
            // A filled entry has a nonzero length, so meeting one means that one code is a prefix
            // of another or is listed twice.
            if (e.length) ok = false;
            e = {static_cast<std::int16_t>(run), static_cast<std::uint8_t>(makeup),
                 static_cast<std::uint8_t>(length)};
        }
    }
};

template <int Bits, std::size_t T, std::size_t M>
constexpr RunTable<Bits> MakeRunTable(const FaxCodeWord (&terminating)[T],
                                      const FaxCodeWord (&makeup)[M]) {
    RunTable<Bits> t;
    // Zeroed entries would read as a run of 0, so they become -1 first. Gaps are allowed in the
    // run tables and leave ok true.
    for (FaxRunEntry& e : t.entries)
        e = {-1, 0, 0};
    for (const FaxCodeWord& c : terminating)
        t.Put(c.run, c.bits, false);
    for (const FaxCodeWord& c : makeup)
        t.Put(c.run, c.bits, true);
    for (const FaxCodeWord& c : kExtendedMakeup)
        t.Put(c.run, c.bits, true);
    t.Put(-2, kFaxEol, false);
    return t;
}

constexpr auto kWhite = MakeRunTable<12>(kWhiteTerminating, kWhiteMakeup);
constexpr auto kBlack = MakeRunTable<13>(kBlackTerminating, kBlackMakeup);
static_assert(kWhite.ok && kBlack.ok, "the run codes are not a prefix code");

struct ModeTable {
    std::array<FaxModeEntry, 256> entries{};
    bool ok = true;
};

constexpr ModeTable MakeModeTable() {
    ModeTable t;
    auto put = [&t](int mode, std::uint32_t first, int length, int span) {
        for (std::uint32_t i = 0; i < (1u << span); i++) {
            FaxModeEntry& e = t.entries[first | i];
            if (e.length || e.mode) t.ok = false;
            e = {static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(length)};
        }
    };
    for (const FaxCodeWord& c : kFaxModes) {
        int length = FaxCodeLength(c.bits);
        put(c.run, FaxCodeValue(c.bits) << (8 - length), length, 8 - length);
    }
    put(0, 0, 8, 0); // eight zero bits
    // 00000001 starts an EOL or another long code: mode 0, length 0, which
    // differs from the empty entry only by being the one at index 1.
    t.entries[1] = {0, 0};
    // Index 0 was filled by the eight-zeros entry and index 1 has length 0 on purpose, so the
    // search for holes starts at 2.
    for (std::size_t i = 2; i < 256; i++)
        if (!t.entries[i].length) t.ok = false;
    return t;
}

constexpr ModeTable kModes = MakeModeTable();
static_assert(kModes.ok, "the mode codes are not a complete prefix code");

template <std::size_t T, std::size_t M>
constexpr std::array<std::uint32_t, 104> MakeShifted(const FaxCodeWord (&terminating)[T],
                                                     const FaxCodeWord (&makeup)[M]) {
    std::array<std::uint32_t, 104> t{};
    auto put = [&t](int index, const char* bits) {
        int length = FaxCodeLength(bits);
        t[index] = static_cast<std::uint32_t>(length) << 16 | FaxCodeValue(bits) << (16 - length);
    };
    for (const FaxCodeWord& c : terminating)
        put(c.run, c.bits);
    // Makeup runs are multiples of 64 and follow the terminating codes 0 to 63: run 64 lands at
    // 64, run 2560 at 63 + 40 = 103.
    for (const FaxCodeWord& c : makeup)
        put(63 + c.run / 64, c.bits);
    for (const FaxCodeWord& c : kExtendedMakeup)
        put(63 + c.run / 64, c.bits);
    return t;
}

constexpr std::array<std::uint32_t, 7> MakeVertical() {
    std::array<std::uint32_t, 7> t{};
    for (const FaxCodeWord& c : kFaxModes) {
        // The modes below 3 are not vertical, and mode 2 would give index 3 + (6 - 2) = 7, past
        // the end of the array.
        if (c.run < 3) continue;
        int length = FaxCodeLength(c.bits);
        // Mode 3 is VL3 (b1 - a1 = 3), mode 9 VR3 (b1 - a1 = -3).
        t[3 + (6 - c.run)] = static_cast<std::uint32_t>(length) << 16 | FaxCodeValue(c.bits)
                                                                            << (16 - length);
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> MakeReverse() {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; v++) {
        int r = 0;
        for (int b = 0; b < 8; b++)
            if (v & (1 << b)) r |= 0x80 >> b;
        t[v] = static_cast<std::uint8_t>(r);
    }
    return t;
}

} // namespace

// A constexpr variable at namespace scope has internal linkage by default. The extern declarations
// in faxtables.h, included above, are what make these arrays visible to other translation units.
constexpr std::array<FaxRunEntry, 4096> WhiteFaxTable = kWhite.entries;
constexpr std::array<FaxRunEntry, 8192> BlackFaxTable = kBlack.entries;
constexpr std::array<FaxModeEntry, 256> TwoDFaxTable = kModes.entries;
constexpr std::array<std::uint8_t, 256> ByteReverseTable = MakeReverse();
constexpr std::array<std::uint32_t, 104> ShiftedWhites =
    MakeShifted(kWhiteTerminating, kWhiteMakeup);
constexpr std::array<std::uint32_t, 104> ShiftedBlacks =
    MakeShifted(kBlackTerminating, kBlackMakeup);
constexpr std::array<std::uint32_t, 7> VerticalCodes = MakeVertical();
static_assert(ShiftedWhites[103] >> 16 == 12 && ShiftedBlacks[0] >> 16 == 10);
static_assert(VerticalCodes[3] == (1u << 16 | 0x8000u));
