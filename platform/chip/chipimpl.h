// Shared inside the chip model: the board's one state.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/chip/chiphooks.h"

namespace chipimpl {

// The IBM RGB RAMDAC: eight direct registers and its indexed space.
struct Ramdac {
    ChipRamdacSpec spec;
    bool glint = false, gamma = false; // which reference its clocks run from
    std::uint8_t indexed[0x400] = {};
    std::uint16_t index = 0;
    std::uint8_t control = 0; // bit 0: the index steps after each data access
    std::uint8_t writeAddress = 0, readAddress = 0, mask = 0xFF;
    int writeComponent = 0, readComponent = 0;
    std::uint8_t palette[256][3] = {};
    bool pixelSet = false, memorySet = false;

    void Reset();
    // Direct register r (0 to 7).
    std::uint8_t Read(int r);
    void Write(int r, std::uint8_t value);
    ChipClocks Clocks() const;
};

// Chip types as the driver numbers them.
constexpr int type300SX = 1, type500TX = 2, typePermedia = 4, typeMX = 6, typePermedia2 = 7,
              typePermedia2v = 9, typeTIPermedia2 = 0x3D07;

struct Board {
    ChipSpec spec;
    int type = 0;     // of the primary chip, 0 without one
    int primary = -1; // machine function indices
    int companion = -1;
    std::uint32_t registers[0x4000 / 4] = {}; // below the RAMDAC
    bool known[0x4000 / 4] = {};
    bool readOnly[0x4000 / 4] = {};
    bool hasRamdac = false;
    Ramdac ramdac;
    ChipLog log;
    bool polling = false;
    std::chrono::steady_clock::time_point pollStart;
};

Board* TheBoard();
void Fail(const char* reason);

} // namespace chipimpl
