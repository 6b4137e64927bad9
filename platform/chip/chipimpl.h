// Shared inside the chip model: the board's one state.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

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

// The drawing engine: its latches (0x8000 to 0x8FFF), the output FIFO,
// the input FIFO's budget and the frame buffer it draws into.
struct Engine {
    std::uint32_t latch[0x1000 / 4] = {};
    std::deque<std::uint32_t> output;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> queued; // deferred writes
    unsigned credit = 0;                                        // free entries last reported
    std::uint8_t* frame = nullptr;
    std::uint32_t frameSize = 0;
    unsigned width = 0; // the configured pitch in pixels
    bool deferred = false;
    ChipEngineCounters counters;
};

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
    Engine engine;
    bool polling = false;
    std::chrono::steady_clock::time_point pollStart;
};

Board* TheBoard();
// Engine registers: 0x0020, 0x0030, 0x2000 and 0x8000 up.
bool EngineOwns(std::uint32_t offset);
std::uint32_t EngineRead(Board& b, std::uint32_t offset);
void EngineWrite(Board& b, std::uint32_t offset, std::uint32_t value);
// An 0x0018 read reporting free entries: writes may use that many.  A
// deferred engine reports them as if drained and runs its queue when
// that many have gathered.
std::uint32_t EngineCredit(Board& b, std::uint32_t free);
void Fail(const char* reason);

} // namespace chipimpl
