// Shared inside the chip model: the board's one state.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "platform/chip/chiphooks.h"

namespace chipimpl {

// The colour look-up table every RAMDAC has: write address, data, pixel
// mask and read address (direct registers 0 to 3).
struct Palette {
    std::uint8_t writeAddress = 0, readAddress = 0, mask = 0xFF;
    int writeComponent = 0, readComponent = 0;
    std::uint8_t entries[256][3] = {};

    std::uint8_t Read(int r);
    void Write(int r, std::uint8_t value);
};

// The IBM RGB RAMDAC: eight direct registers and its indexed space.
struct Ramdac {
    ChipRamdacSpec spec;
    bool glint = false, gamma = false; // which reference its clocks run from
    std::uint8_t indexed[0x400] = {};
    std::uint16_t index = 0;
    std::uint8_t control = 0; // bit 0: the index steps after each data access
    Palette palette;
    bool pixelSet = false, memorySet = false;

    void Reset();
    // Direct register r (0 to 7).
    std::uint8_t Read(int r);
    void Write(int r, std::uint8_t value);
    ChipClocks Clocks() const;
};

// The Permedia 2's built-in DAC (index at 0x4000, shared with the palette
// write address, data at 0x4050) or the 2v's (index low and high at 0x4020
// and 0x4028, data at 0x4030).
struct Pm2Dac {
    bool v2 = false;
    unsigned lockReads = 1; // the status read that first shows lock, 0 never
    std::uint8_t indexed[0x400] = {};
    std::uint16_t index = 0;
    Palette palette;
    unsigned pixelReads = 0, memoryReads = 0; // status reads since programmed
    bool pixelSet = false, memorySet = false;

    // Offset 0x4000 up; false for one the DAC does not have.
    bool Read(std::uint32_t offset, std::uint32_t* value);
    bool Write(std::uint32_t offset, std::uint8_t value);
    ChipClocks Clocks() const;
};

// The VGA core of the Permedia family on the machine's ports, and its four
// planes; the VGA window shows plane 2 while the registers select it.
struct Vga {
    bool on = false;
    std::uint8_t misc = 0;
    std::uint8_t seqIndex = 0, seq[8] = {};
    std::uint8_t gcIndex = 0, gc[16] = {};
    std::uint8_t crtcIndex = 0, crtc[32] = {};
    std::uint8_t attrIndex = 0, attr[32] = {};
    bool attrData = false;                            // the flip-flop: the next 0x3C0 write is data
    std::uint8_t controlIndex = 0, control[256] = {}; // 0x63C4 and 0x63C5
    std::uint8_t planes[4][0x10000] = {};
    std::uint8_t* window = nullptr; // the machine's VGA window
    bool showingPlane2 = false;

    // The window follows the registers: entering the plane-2 setting shows
    // the plane, leaving it takes the window's bytes back into the plane.
    void Follow();
};

// Chip types as the driver numbers them.
constexpr int type300SX = 1, type500TX = 2, typePermedia = 4, typeMX = 6, typePermedia2 = 7,
              typePermedia2v = 9, typeTIPermedia2 = 0x3D07;

// The drawing engine: its latches (0x8000 to 0x8FFF), the output FIFO,
// the input FIFO's budget and the frame buffer it draws into.
struct Engine {
    std::uint32_t latch[0x1000 / 4] = {};
    std::deque<std::uint32_t> output;
    // Deferred writes, offset and value pairs, as many as the input FIFO
    // holds: the machine's store queue fills them too, and its count is
    // theirs (machineStoreQueue.used).
    std::vector<std::uint32_t> queue;
    std::uint32_t counted = 0; // queued writes whose FIFO entries are taken
    unsigned credit = 0;       // free entries last reported
    std::uint8_t* frame = nullptr;
    std::uint32_t frameSize = 0;
    unsigned width = 0; // the configured pitch in pixels
    bool deferred = false;
    bool opStale = true; // a latch the command terms read changed
    ChipEngineCounters counters;
};

struct Board {
    ChipSpec spec;
    int type = 0;     // of the primary chip, 0 without one
    int primary = -1; // machine function indices
    int companion = -1;
    std::uint32_t registers[0x8000 / 4] = {}; // below the engine, but the RAMDAC's
    bool known[0x8000 / 4] = {};
    bool readOnly[0x8000 / 4] = {};
    bool hasRamdac = false, hasPm2Dac = false;
    Ramdac ramdac;
    Pm2Dac pm2dac;
    Vga vga;
    std::uint32_t line = 0; // the current-line counter
    ChipLog log;
    Engine engine;
    bool polling = false;
    std::chrono::steady_clock::time_point pollStart;
};

Board* TheBoard();
// Engine registers: 0x0020, 0x0030, 0x2000 and 0x8000 up.
inline bool EngineOwns(std::uint32_t offset) {
    return (offset >= 0x8000 && offset < 0x9000) || offset == 0x0020 || offset == 0x0030 ||
           offset == 0x2000;
}
std::uint32_t EngineRead(Board& b, std::uint32_t offset);
void EngineWrite(Board& b, std::uint32_t offset, std::uint32_t value);
// An 0x0018 read reporting free entries: writes may use that many.  A
// deferred engine reports them as if drained and runs its queue when
// that many have gathered.
std::uint32_t EngineCredit(Board& b, std::uint32_t free);
// Runs what a deferred engine has queued.
void EngineDrain(Board& b);
// The writes the machine queued straight in since last asked take their
// FIFO entries and count as engine writes; then the room the queue has
// for more follows the engine's state.  Every access of the board's
// registers starts with the first and ends with the second.
void EngineTake(Board& b);
void EngineRoom(Board& b);
// The store queue for a board with an engine, or none.
void EngineInstall(Board& b);
// Engine writes, counted.
void CountEngineWrites(unsigned long n);
void Fail(const char* reason);
// The state the console left: text-mode timing, the RAMDAC's registers and
// palette, the VGA core's registers and its font.
void LoadConsole(Board& b);
// The VGA core's ports on the machine.
void InstallVga(Board& b);
Palette* ThePalette(Board& b);
ChipVideo DecodeVideo(const Board& b);

} // namespace chipimpl
