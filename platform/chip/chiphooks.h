// The simulated graphics board's side doors: the register model of the
// GLINT and Permedia chips behind the machine's register apertures and the
// IBM RGB RAMDAC behind them, what it is built from, and what tests watch.
// The server reaches the chip only through the aperture accessors of
// machine.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/machinehooks.h"

// ---- What the board is -------------------------------------------------------
// The RAMDAC's identity: product (index 1) and revision (index 0) bytes,
// the reset value of its index 0x70, and whether the identity registers
// keep what is written (a faulty part).
struct ChipRamdacSpec {
    std::uint8_t product = 0x02, revision = 0xC0;
    std::uint8_t reg70 = 0;
    bool writableIdentity = false;
};
// "rgb526", "rgb526db", "rgb524", "rgb524f0", "rgb624", "rgb640", "rgb-old"
// (product 0x01), "writable-id" (a 526 whose identity can be written),
// "foreign" (a product no driver knows).  False for other text.
bool chipRamdacProfile(const char* name, ChipRamdacSpec* spec);
extern const char* const chipRamdacProfiles[]; // ended by null

struct ChipSpec {
    ChipRamdacSpec ramdac;            // GLINT and first Permedia boards only
    unsigned fifoDepth = 32;          // free input-FIFO entries; 0: it never drains
    bool sdram = false;               // Permedia family: SDRAM, else SGRAM
    bool vgaCoreOn = true;            // Permedia family
    std::uint8_t memoryClockCode = 0; // Permedia family: bits 28-31 of 0x0070
    bool strict = true;               // an access the model does not know fails
    // Permedia 2: the read of a PLL's status that first reports lock after
    // the PLL was programmed; 0: it never locks.
    unsigned pllLockReads = 1;
    // The console left the VGA core in a graphics mode, not a text mode.
    bool consoleGraphics = false;
    // Every access is recorded for chipTakeLog; a server process, which
    // never takes the records, keeps none.
    bool log = true;
    // The engine runs its queued commands at a sync or when the input FIFO
    // is full, as a board draws behind the processor (chipSetDeferred);
    // false: each command runs as its register is written.
    bool deferred = true;
};

// Serves the graphics functions of machine (the description the machine
// was just built from) with the board chip describes, replacing the model
// before.  Every access to the register aperture of the primary chip or of
// its Delta or Gamma companion reaches the board's one register file.
void chipBuild(const MachineSpec& machine, const ChipSpec& chip);
// The machine the environment names (XCORVANE_MACHINE, a board profile,
// else the default one) built with its board, whose RAMDAC is the profile
// XCORVANE_RAMDAC names ("rgb526" when unset), its engine deferred unless
// XCORVANE_CHIP is "immediate": what a server process runs on.
void chipBuildFromEnvironment();
// Detaches the model: apertures read 0 again.
void chipRemove();

// A failure the model sees: an unknown register in strict mode, a FIFO
// poll that never ends.  Without a hook the process aborts with the reason.
extern void (*chipFailHook)(const char* reason);
// How long a poll of the FIFO register answering 0 may go on, in ms.
extern unsigned chipPollLimit;

// ---- Records -----------------------------------------------------------------
constexpr int chipPort = -1; // ChipAccess::function of a port access
struct ChipAccess {
    int function; // the index in the machine's function list; chipPort: the
                  // offset is a port of the VGA core, or the delay port 0x80
    std::uint32_t offset;
    std::uint8_t width;
    bool write;
    std::uint32_t value;
    bool operator==(const ChipAccess&) const = default;
};
struct ChipRamdacWrite {
    std::uint16_t index;
    std::uint8_t value;
    bool operator==(const ChipRamdacWrite&) const = default;
};
struct ChipLog {
    std::vector<ChipAccess> registers;   // every aperture and VGA port access
    std::vector<ChipRamdacWrite> ramdac; // every indexed write, stored or not
};
// What was logged since the last call; clears the log.
ChipLog chipTakeLog();

// The register file's present values (below 0x8000); the indexed
// registers of the IBM RGB RAMDAC or of the Permedia 2 family's DAC.
std::uint32_t chipRegister(std::uint32_t offset);
std::uint8_t chipRamdacRegister(std::uint16_t index);
// The clocks the RAMDAC's synthesiser registers program, in Hz (0 before
// they are written): the 52x parts from their pixel (0x20-0x22) and memory
// (0x15-0x17) registers in units of 100 Hz, the 640 from 0x10-0x12 in kHz;
// the Permedia 2 from 0x20-0x22 and 0x30-0x32 (14318 kHz x m / n >> p),
// the 2v from 0x201-0x203 (14318 kHz x f / (d << p)).
struct ChipClocks {
    std::uint64_t pixel = 0, memory = 0;
};
ChipClocks chipRamdacClocks();
// The palette as the RAMDAC holds it.
void chipPalette(std::uint8_t entries[256][3]);

// ---- Video timing --------------------------------------------------------------
// The timing latches decoded, in the units the chip counts (packed words
// horizontally, lines vertically): active and total sizes, sync edges from
// the end of the active area, the display start, the video-control word
// and the bits per pixel the RAMDAC's format gives (0 when unknown).
struct ChipVideo {
    std::uint32_t hActive = 0, hTotal = 0, hSyncStart = 0, hSyncEnd = 0;
    std::uint32_t vActive = 0, vTotal = 0, vSyncStart = 0, vSyncEnd = 0;
    std::uint32_t displayStart = 0, control = 0;
    unsigned bitsPerPixel = 0;
};
ChipVideo chipVideo();

// What the display shows, decoded from the timing, the display start, the
// screen stride, the RAMDAC's pixel format, its palette and the power bits:
// the visible frame starts at frame + start, its rows pitch bytes apart
// (the GLINT types have no stride register: the engine's pitch, else the
// visible width).  bitsPerPixel 0: the board shows no graphics mode.
struct ChipDisplay {
    const std::uint8_t* frame = nullptr;
    std::uint32_t frameSize = 0;
    std::uint32_t start = 0, pitch = 0; // bytes
    std::uint32_t width = 0, height = 0;
    unsigned bitsPerPixel = 0;
    std::uint8_t palette[256][3] = {};
    int power = -1; // 0 on, 1 standby, 2 suspend, 3 off; -1 another setting
};
ChipDisplay chipDisplay();

// ---- The VGA core --------------------------------------------------------------
struct ChipVga {
    std::uint8_t misc = 0, crtc[25] = {}, seq[5] = {}, gc[9] = {}, attr[21] = {};
    std::uint8_t control5 = 0; // index 5 of the control register 0x63C4
    std::vector<std::uint8_t> plane2;
};
ChipVga chipVga();

// ---- The drawing engine ----------------------------------------------------------
// The frame-buffer pitch in pixels that the engine's read mode must
// encode, as mode programming will configure it; until it is set the pitch
// of the first render command is taken.
void chipSetFrameWidth(unsigned pixels);
// Deferred (the board's default): register writes wait in the input FIFO
// and run only at a sync or when the FIFO is full, so that a missing sync
// shows in the image.  What the display shows (chipDisplay) is what the
// engine has drawn by then: it runs what is queued first.
void chipSetDeferred(bool on);
struct ChipEngineCounters {
    unsigned commands = 0;    // render commands run
    unsigned long pixels = 0; // pixels written
    unsigned rowPaths = 0;    // rows done as whole rows
    unsigned syncs = 0;       // sync tags queued
};
ChipEngineCounters chipEngineCounters(); // and clears them
// Writes of the engine's registers since the process started; read from
// any thread.
unsigned long chipEngineWrites();
