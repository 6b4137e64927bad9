// Lookup tables of the fax and TIFF codecs, made from the code list in
// faxcodes.h when the server is compiled.
#pragma once

#include <array>
#include <cstdint>

// One decode entry: the run (-1 no code starts here, -2 the EOL code),
// whether it is a makeup code, and the code's length in bits.
struct FaxRunEntry {
    std::int16_t run;
    std::uint8_t makeup;
    std::uint8_t length;
};

// Mode (1 pass, 2 horizontal, 3..9 vertical, 0 extension / zeros / EOL) and
// code length; mode 0 with length 0 is a code starting 00000001.
struct FaxModeEntry {
    std::uint8_t mode;
    std::uint8_t length;
};

extern const std::array<FaxRunEntry, 4096> WhiteFaxTable; // by the next 12 bits
extern const std::array<FaxRunEntry, 8192> BlackFaxTable; // by the next 13 bits
extern const std::array<FaxModeEntry, 256> TwoDFaxTable;  // by the next 8 bits
extern const std::array<std::uint8_t, 256> ByteReverseTable;

// Encode entries: length << 16 | code left-aligned in the low 16 bits.
// 0..63 terminating codes, 64..103 the makeup codes of 64..2560.
extern const std::array<std::uint32_t, 104> ShiftedWhites;
extern const std::array<std::uint32_t, 104> ShiftedBlacks;
// By b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
extern const std::array<std::uint32_t, 7> VerticalCodes;
inline constexpr std::uint32_t kFaxPassCode = 4u << 16 | 0x1000u;       // 0001
inline constexpr std::uint32_t kFaxHorizontalCode = 3u << 16 | 0x2000u; // 001
inline constexpr std::uint32_t kFaxEolCode = 12u << 16 | 0x0010u;       // 000000000001
