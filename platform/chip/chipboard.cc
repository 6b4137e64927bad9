// The board's register file behind the machine's apertures: reset values
// from the board and its memory, the FIFO, strict checking and the log.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/chip/chipimpl.h"

using chipimpl::Board;

// Models one graphics board for the machine: chipBuild finds the chips among the machine's
// functions, fills a Board with reset values and console state, and registers Read and Write as
// the handlers of register accesses. Both handlers run EngineTake first and EngineRoom last, and
// in between pass the access to the engine, the DAC or the plain register words by offset. The
// single board pointer is shared by the handlers and the query functions, which return defaults
// when it is null. Accesses no branch accepts go through Strict to Fail, which may return, so the
// code after it must still work.
void (*chipFailHook)(const char* reason) = nullptr;
// Milliseconds that reads of a FIFO with depth 0 may go on before FifoRead calls Fail.
unsigned chipPollLimit = 5000;

namespace {

// Read and Write dereference this without a check, so the handlers must be registered only while a
// board exists.
std::unique_ptr<Board> board;
// A running total for the process: neither chipBuild nor chipRemove resets it, so a caller must
// compare two readings.
std::atomic<unsigned long> engineWrites{0};

constexpr std::uint16_t glintVendor = 0x3D3D, tiVendor = 0x104C;
constexpr std::uint32_t fifoSpace = 0x0018, localBufferSize = 0x1000, frameBufferSize = 0x1800,
                        permediaMemory = 0x10C0, permediaMemoryType = 0x1040,
                        permediaControl = 0x0070, retryA = 0x0868, retryB = 0x0068;
constexpr std::uint32_t ramdacFirst = 0x4000, ramdacLast = 0x4038, pm2dacLast = 0x4050;
constexpr std::uint32_t lineCount = 0x3070, registerEnd = 0x8000;

// The chip type of a primary chip, 0 for a companion, -1 for anything else.
int TypeOf(const MachineFunction& f) {
    if (f.vendor == glintVendor) {
        switch (f.device) {
        case 0x0001:
            return chipimpl::type300SX;
        case 0x0002:
            return chipimpl::type500TX;
        case 0x0004:
            return chipimpl::typePermedia;
        case 0x0006:
            return chipimpl::typeMX;
        case 0x0007:
            return chipimpl::typePermedia2;
        case 0x0009:
            return chipimpl::typePermedia2v;
        case 0x0003:
        case 0x0008:
            return 0;
        }
    } else if (f.vendor == tiVendor) {
        if (f.device == 0x3D04) return chipimpl::typePermedia;
        if (f.device == 0x3D07) return chipimpl::typeTIPermedia2;
    }
    // Kept apart from 0, which marks a companion: chipBuild tests for exactly 0 and for more than
    // 0.
    return -1;
}

// Rounds down, and 0 and 1 both give 0. For 6 the loop goes 6, 3, 1 and returns 2.
unsigned Log2(std::uint32_t v) {
    unsigned n = 0;
    while (v > 1) {
        v >>= 1;
        n++;
    }
    return n;
}

// Only offsets passed here are known; the rest end in Strict unless the engine or a DAC takes
// them. The arrays hold one entry per 32-bit word, hence the division by 4.
void Define(Board& b, std::uint32_t offset, std::uint32_t reset, bool readOnly = false) {
    b.known[offset / 4] = true;
    b.readOnly[offset / 4] = readOnly;
    b.registers[offset / 4] = reset;
}

// Without strict checking a bad read just yields 0 and a bad write is dropped.
void Strict(Board& b, const char* what, std::uint32_t offset) {
    if (!b.spec.strict) return;
    char reason[96];
    std::snprintf(reason, sizeof reason, "%s of register 0x%04x the board does not have", what,
                  offset);
    chipimpl::Fail(reason);
}

// A missing primary or companion is negative, so the last test keeps a negative function number
// from matching it.
bool Ours(const Board& b, int function, int bar) {
    return bar == 0 && (function == b.primary || function == b.companion) && function >= 0;
}

// A set depth is answered at once, every time. Depth 0 plays a FIFO that never has room, and the
// clock then measures how long the caller keeps asking without touching another register.
std::uint32_t FifoRead(Board& b) {
    if (b.spec.fifoDepth) {
        b.polling = false;
        return b.spec.fifoDepth;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!b.polling) {
        b.polling = true;
        b.pollStart = now;
    } else if (now - b.pollStart > std::chrono::milliseconds(chipPollLimit)) {
        // Cleared before Fail: if the hook returns, the next read starts a new period instead of
        // failing again at once.
        b.polling = false;
        chipimpl::Fail("a poll of the input FIFO that never ends");
    }
    return 0;
}

// The current line runs from 0 to the vertical total, one line a read.
std::uint32_t NextLine(Board& b) {
    // The total is decoded anew on each read, so a newly programmed mode counts at once. With a
    // total of 449 the reads go 448, 449, 0.
    const std::uint32_t line = b.line;
    b.line = line + 1 > chipimpl::DecodeVideo(b).vTotal ? 0 : line + 1;
    return line;
}

// The timing latches, the memory interface and the registers of the
// pipeline below the engine that mode programming writes.
void DefineVideo(Board& b, bool glint) {
    // Seventeen latches 8 bytes apart; the words between them stay unknown. The line counter sits
    // among them and is the only one that refuses writes.
    for (std::uint32_t offset = 0x3000; offset <= 0x3080; offset += 8)
        Define(b, offset, 0, offset == lineCount);
    Define(b, 0x0040, 0);
    if (glint) {
        Define(b, 0x1808, 0);
        Define(b, 0x6000, 0);
        Define(b, 0x6008, 0);
        return;
    }
    for (std::uint32_t offset : {0x0050u, 0x0058u, 0x1140u, 0x1100u})
        Define(b, offset, 0);
}

// The branch order matters, since the first match wins. Leaving early would skip the poll reset,
// the log entry and EngineRoom.
std::uint32_t Read(void*, int function, int bar, std::uint32_t offset, int width) {
    Board& b = *board;
    chipimpl::EngineTake(b);
    std::uint32_t value = 0;
    if (!Ours(b, function, bar) || width != 4 || offset % 4) {
        Strict(b, "a read", offset);
    } else if (offset == fifoSpace && b.known[offset / 4]) {
        value = chipimpl::EngineCredit(b, FifoRead(b));
    } else if (b.type > 0 && chipimpl::EngineOwns(offset)) {
        // A board with only a companion has type 0 and so no engine registers.
        value = chipimpl::EngineRead(b, offset);
    } else if (offset >= ramdacFirst && offset <= ramdacLast && offset % 8 == 0 && b.hasRamdac) {
        // The RAMDAC's registers are 8 bytes apart: offset 0x4010 becomes register 2.
        value = b.ramdac.Read(static_cast<int>((offset - ramdacFirst) / 8));
    } else if (offset >= ramdacFirst && offset <= pm2dacLast && b.hasPm2Dac) {
        if (!b.pm2dac.Read(offset, &value)) Strict(b, "a read", offset);
    } else if (offset == lineCount && b.known[offset / 4]) {
        // Must come before the plain registers: the counter is a known offset too, and that branch
        // would return the stored word and never advance.
        value = NextLine(b);
    } else if (offset < registerEnd && b.known[offset / 4]) {
        value = b.registers[offset / 4];
    } else {
        Strict(b, "a read", offset);
    }
    // Any access but a FIFO read ends the polling period, even one the board refuses.
    if (offset != fifoSpace) b.polling = false;
    if (b.spec.log)
        b.log.registers.push_back(
            {function, offset, static_cast<std::uint8_t>(width), false, value});
    chipimpl::EngineRoom(b);
    return value;
}

// Logs before the dispatch, so refused writes are in the log as well.
void Write(void*, int function, int bar, std::uint32_t offset, int width, std::uint32_t value) {
    Board& b = *board;
    chipimpl::EngineTake(b);
    b.polling = false;
    if (b.spec.log)
        b.log.registers.push_back(
            {function, offset, static_cast<std::uint8_t>(width), true, value});
    if (!Ours(b, function, bar) || width != 4 || offset % 4) {
        Strict(b, "a write", offset);
    } else if (b.type > 0 && chipimpl::EngineOwns(offset)) {
        chipimpl::CountEngineWrites(1);
        chipimpl::EngineWrite(b, offset, value);
    } else if (offset >= ramdacFirst && offset <= ramdacLast && offset % 8 == 0 && b.hasRamdac) {
        b.ramdac.Write(static_cast<int>((offset - ramdacFirst) / 8),
                       static_cast<std::uint8_t>(value));
    } else if (offset >= ramdacFirst && offset <= pm2dacLast && b.hasPm2Dac) {
        if (!b.pm2dac.Write(offset, static_cast<std::uint8_t>(value))) Strict(b, "a write", offset);
    } else if (offset < registerEnd && b.known[offset / 4] && !b.readOnly[offset / 4]) {
        // Stored as written, with no side effect; the video latches take their meaning only when
        // DecodeVideo reads them.
        b.registers[offset / 4] = value;
    } else {
        Strict(b, "a write", offset);
    }
    chipimpl::EngineRoom(b);
}

constexpr MachineRegisterOps ops = {Read, Write};

} // namespace

namespace chipimpl {

Board* TheBoard() {
    return board.get();
}

void CountEngineWrites(unsigned long n) {
    // Only the server thread writes: no locked add.
    engineWrites.store(engineWrites.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

// Ends the process unless a hook is set. With a hook it returns, and the access that failed
// carries on.
void Fail(const char* reason) {
    if (chipFailHook) {
        chipFailHook(reason);
        return;
    }
    std::fprintf(stderr, "chip model: %s\n", reason);
    std::abort();
}

} // namespace chipimpl

// The machine must be built first, because the engine's frame pointer comes from machineBarMemory.
// The board is completed aside and only then replaces the old one.
void chipBuild(const MachineSpec& machine, const ChipSpec& chip) {
    auto b = std::make_unique<Board>();
    b->spec = chip;
    // The last primary chip is the board's, with a companion on its card
    // (or the only companion when there is no primary).
    bool gamma = false;
    const auto& fs = machine.functions;
    for (std::size_t i = 0; i < fs.size(); i++)
        if (TypeOf(fs[i]) > 0) {
            b->primary = static_cast<int>(i);
            b->type = TypeOf(fs[i]);
        }
    for (std::size_t i = 0; i < fs.size() && b->companion < 0; i++) {
        const bool sameCard = b->primary < 0 || (fs[i].bus == fs[b->primary].bus &&
                                                 fs[i].card == fs[b->primary].card);
        if (TypeOf(fs[i]) == 0 && sameCard) {
            b->companion = static_cast<int>(i);
            gamma = fs[i].device == 0x0008;
        }
    }
    // Defined for every board, even one without a chip. The stored 0 is never what a machine read
    // gets: Read asks FifoRead instead.
    Define(*b, fifoSpace, 0, true);
    const int t = b->type;
    const bool glint =
        t == chipimpl::type300SX || t == chipimpl::type500TX || t == chipimpl::typeMX;
    const bool permedia2 = t == chipimpl::typePermedia2 || t == chipimpl::typePermedia2v ||
                           t == chipimpl::typeTIPermedia2;
    const bool permediaFamily = t == chipimpl::typePermedia || permedia2;
    // Null without a primary chip. The uses below are all under a type above 0, which implies a
    // primary.
    const MachineBar* bars = b->primary >= 0 ? machine.functions[b->primary].bars : nullptr;
    constexpr std::uint32_t MB = 1024 * 1024;
    if (glint) {
        // The power of two of the megabytes goes into the top three bits, capped at 7 to fit: 8 MB
        // gives 3, so 0x60000000.
        Define(*b, frameBufferSize, std::min(Log2(bars[2].size / MB), 7u) << 29);
        Define(*b, localBufferSize, std::min(Log2(bars[1].size / MB), 7u) << 24);
    }
    if (permediaFamily) {
        // Two to eight megabytes in steps of two.
        const std::uint32_t steps = std::min<std::uint32_t>(bars[2].size / (2 * MB), 4);
        // 8 MB is four steps and stores 3, so 0x60000000 with SDRAM and 0x60200000 without. Under
        // 2 MB there are no steps, and the test keeps the subtraction from wrapping.
        Define(*b, permediaMemory, ((steps ? steps - 1 : 0) << 29) | (chip.sdram ? 0 : 1u << 21));
        Define(*b, permediaMemoryType, chip.sdram ? 0x10 : 0);
        Define(*b, permediaControl,
               (chip.vgaCoreOn ? 2u : 0u) | std::uint32_t(chip.memoryClockCode & 0xF) << 28);
    }
    if (t > 0) {
        DefineVideo(*b, glint);
        Define(*b, retryA, 0);
        Define(*b, retryB, 0);
        // The frame buffer the engine draws into.
        b->engine.frame = static_cast<std::uint8_t*>(machineBarMemory(b->primary, 2));
        // Zero when there is no memory behind the pointer, so the size never promises bytes that
        // are not there.
        b->engine.frameSize = b->engine.frame ? bars[2].size : 0;
    }
    b->hasRamdac = glint || t == chipimpl::typePermedia;
    b->ramdac.spec = chip.ramdac;
    b->ramdac.glint = glint;
    b->ramdac.gamma = gamma;
    b->ramdac.Reset();
    b->hasPm2Dac = permedia2;
    b->pm2dac.v2 = t == chipimpl::typePermedia2v;
    b->pm2dac.lockReads = chip.pllLockReads;
    b->engine.deferred = chip.deferred;
    b->vga.on = permediaFamily && chip.vgaCoreOn && machine.vgaCore;
    // Needs the defined registers, the DAC flags, lockReads and vga.on from above: it skips
    // whatever the board lacks.
    chipimpl::LoadConsole(*b);
    board = std::move(b);
    // The local pointer is empty after the move, so everything from here on goes through board.
    machineSetRegisterModel(&ops, board.get());
    chipimpl::EngineInstall(*board);
    chipimpl::EngineRoom(*board);
    chipimpl::InstallVga(*board);
    board->vga.Follow();
}

void chipBuildFromEnvironment() {
    const char* name = std::getenv("XCORVANE_MACHINE");
    // An empty variable counts as unset.
    if (!name || !*name) name = machineDefaultProfile;
    MachineSpec machine;
    if (!machineProfile(name, &machine)) {
        std::fprintf(stderr, "machine: unknown profile \"%s\": a machine without a chip\n", name);
        machineProfile("none", &machine);
    }
    ChipSpec chip;
    // The log grows with each access until chipTakeLog empties it.
    chip.log = false;
    const char* ramdac = std::getenv("XCORVANE_RAMDAC");
    if (ramdac && *ramdac && !chipRamdacProfile(ramdac, &chip.ramdac))
        std::fprintf(stderr, "chip model: unknown RAMDAC \"%s\": an IBM RGB526\n", ramdac);
    // Comes before chipBuild, which asks the machine for its bar memory.
    machineBuild(machine);
    chipBuild(machine, chip);
    const char* engine = std::getenv("XCORVANE_CHIP");
    if (engine && std::strcmp(engine, "immediate") == 0)
        chipSetDeferred(false);
    else if (engine && *engine && std::strcmp(engine, "deferred") != 0)
        std::fprintf(stderr, "chip model: unknown engine setting \"%s\"\n", engine);
}

void chipRemove() {
    // The handlers go before the board does, as they would otherwise reach a null pointer.
    machineSetRegisterModel(nullptr, nullptr);
    machineSetStoreQueue(-1, -1, 0, nullptr, nullptr);
    board.reset();
}

unsigned long chipEngineWrites() {
    // Taken first so that writes still waiting can reach the count.
    if (board) chipimpl::EngineTake(*board);
    return engineWrites.load(std::memory_order_relaxed);
}

ChipLog chipTakeLog() {
    if (!board) return {};
    ChipLog log = std::move(board->log);
    // A moved-from log has unspecified contents, so it is set back to empty for the next entries.
    board->log = {};
    return log;
}

// Returns the stored word without touching the machine: nothing is logged, no poll is ended and
// the line counter does not advance. An offset inside a word rounds down to it.
std::uint32_t chipRegister(std::uint32_t offset) {
    if (!board || offset >= registerEnd) return 0;
    return board->registers[offset / 4];
}

// The index wraps at 1024, so 0x401 reads register 1.
std::uint8_t chipRamdacRegister(std::uint16_t index) {
    if (!board) return 0;
    return board->hasPm2Dac ? board->pm2dac.indexed[index & 0x3FF]
                            : board->ramdac.indexed[index & 0x3FF];
}

ChipClocks chipRamdacClocks() {
    if (!board) return {};
    return board->hasPm2Dac ? board->pm2dac.Clocks() : board->ramdac.Clocks();
}
