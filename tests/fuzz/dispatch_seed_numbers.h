// The numbers the dispatch seeds are written with: make_dispatch_seeds.py
// reads them from this file, and the fuzzer checks them against its server
// at start-up, so a change in what the server assigns fails at once instead
// of leaving seeds that silently miss what they aim at.  Keep one entry a
// line: the script matches them as written.
#pragma once

#include <cstdint>
#include <string_view>

struct SeedExtension {
    const char* name;
    int major;      // the request opcode
    int firstEvent; // 0 without events
};

// In the order of registration.
inline constexpr SeedExtension SeedExtensions[] = {
    {"SHAPE", 128, 64},
    {"MIT-SHM", 129, 65},
    {"X3D-PEX", 130, 66},
    {"XInputExtension", 131, 67},
    {"XTEST", 132, 0},
    {"BIG-REQUESTS", 133, 0},
    {"MIT-SUNDRY-NONSTANDARD", 134, 0},
    {"MIT-SCREEN-SAVER", 135, 82},
    {"XIE", 136, 83},
    {"SYNC", 137, 88},
    {"XKEYBOARD", 138, 90},
    {"XC-MISC", 139, 0},
    {"RECORD", 140, 0},
    {"LBX", 141, 91},
    {"DOUBLE-BUFFER", 142, 0},
    {"Corvane-VidModeExtension", 145, 0},
    {"Corvane-Misc", 146, 0},
    {"Corvane-DGA", 147, 0},
    {"DPMS", 148, 0},
};

// 0 for a name not listed.
consteval std::uint8_t SeedMajor(std::string_view name) {
    for (const SeedExtension& seed : SeedExtensions)
        if (name == seed.name) return static_cast<std::uint8_t>(seed.major);
    return 0;
}

// Screen 0's root window and default colormap, and the first client's
// resource-ID base.
inline constexpr std::uint32_t SeedRoot = 0x26;
inline constexpr std::uint32_t SeedColormap = 0x21;
inline constexpr std::uint32_t SeedClientBase = 0x400000;
