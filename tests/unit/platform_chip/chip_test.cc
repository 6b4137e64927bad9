// The board model behind the register apertures: reset values by profile,
// strict checking, the FIFO, the RAMDAC's identity and its clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "unit/platform_chip/chip_support.h"

namespace {

// Collects the board model's complaints in a list instead of letting them end the run, so a test
// can demand none or an exact number. Board may be called repeatedly in one test; it builds a new
// machine and remaps the registers but leaves the collected failures in place.
class Chip : public testing::Test {
  protected:
    void SetUp() override {
        // The list is static and outlives each test object, so it has to be emptied here.
        failures.clear();
        chipFailHook = [](const char* reason) { failures.push_back(reason); };
    }
    void TearDown() override {
        // The hook and the poll limit are global, so both go back to their usual values before
        // another test runs.
        chipRemove();
        chipFailHook = nullptr;
        chipPollLimit = 5000;
    }
    // The board of profile with the registers of its first graphics
    // function mapped: the only chip, or the Delta or Gamma beside another.
    void Board(const char* profile, ChipSpec chip = {}) {
        MachineSpec machine;
        ASSERT_TRUE(machineProfile(profile, &machine)) << profile;
        machineBuild(machine);
        chipBuild(machine, chip);
        const MachineFunction& f = machine.functions[3];
        regs = ChipMap(f.bars[0].base, f.bars[0].size);
        ASSERT_NE(regs, nullptr);
    }
    std::uint32_t In(std::uint32_t offset) { return mmioIn32(regs, offset); }
    void Out(std::uint32_t offset, std::uint32_t value) { mmioOut32(regs, offset, value); }
    // The index is split into a low byte at 0x4020 and a high byte at 0x4028, and the data goes
    // through 0x4030. Index 0x141 is sent as 0x41 and 0x01.
    void Indexed(std::uint16_t index, std::uint8_t value) {
        Out(0x4020, index & 0xFF);
        Out(0x4028, index >> 8);
        Out(0x4030, value);
    }
    // Sets the full index before reading, so the result doesn't depend on where an earlier access
    // left it.
    std::uint8_t Indexed(std::uint16_t index) {
        Out(0x4020, index & 0xFF);
        Out(0x4028, index >> 8);
        return static_cast<std::uint8_t>(In(0x4030));
    }

    // Static so that the hook's lambda can reach it without a capture.
    static inline std::vector<std::string> failures;
    void* regs = nullptr;
};

// Each case compares just the bits under its mask. In the rows for 0x1800 the field is the base-2
// logarithm of the number after the colon: 8 gives 3 and 32 gives 5. In the two-bit field of
// 0x10C0 it is half that number less one: 8 gives 3, 4 gives 1 and 2 gives 0.
TEST_F(Chip, MemoryRegistersFollowTheProfile) {
    const struct {
        const char* profile;
        std::uint32_t offset, mask, value;
    } cases[] = {
        {"glintmx-gamma:8", 0x1800, 7u << 29, 3u << 29},
        {"glint500tx-delta:32", 0x1800, 7u << 29, 5u << 29},
        {"glintmx-gamma:8", 0x1000, 7u << 24, 3u << 24},
        {"permedia2:8", 0x10C0, 3u << 29, 3u << 29},
        {"permedia2:4", 0x10C0, 3u << 29, 1u << 29},
        {"permedia-delta:2", 0x10C0, 3u << 29, 0},
        {"permedia2:8", 0x10C0, 1u << 21, 1u << 21}, // SGRAM: block writes
        {"permedia2v", 0x0070, 2, 2},
        {"ti-permedia2", 0x1040, 0x10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        Board(c.profile);
        EXPECT_EQ(In(c.offset) & c.mask, c.value) << std::hex << c.offset;
    }
    EXPECT_TRUE(failures.empty());
}

// Three accesses the board doesn't accept must each add one failure. With strict off, the same
// unknown read gives 0 and no failure.
TEST_F(Chip, StrictModeFailsUnknownAccesses) {
    Board("permedia2");
    In(0x1800);     // a GLINT register
    Out(0x4020, 0); // the Permedia 2's DAC is not an IBM one
    In(0x0019);
    EXPECT_EQ(failures.size(), 3u);
    failures.clear();
    ChipSpec lax;
    lax.strict = false;
    Board("permedia2", lax);
    EXPECT_EQ(In(0x1800), 0u);
    // The log holds just the one read made since the second Board call; the three accesses to the
    // earlier board are not in it.
    EXPECT_TRUE(failures.empty());
    // Every access is logged, known or not.
    const ChipLog log = chipTakeLog();
    ASSERT_EQ(log.registers.size(), 1u);
    EXPECT_EQ(log.registers[0], (ChipAccess{3, 0x1800, 4, false, 0}));
}

TEST_F(Chip, FifoSpaceAndAPollThatNeverEnds) {
    ChipSpec chip;
    chip.fifoDepth = 16;
    Board("permedia2", chip);
    EXPECT_EQ(In(0x0018), 16u);
    chip.fifoDepth = 0;
    Board("permedia2", chip);
    chipPollLimit = 20;
    const auto start = std::chrono::steady_clock::now();
    // A depth of 0 reports no free entries on every read. The loop ends at the first failure, and
    // the two-second bound keeps the test from hanging if none comes.
    while (failures.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        EXPECT_EQ(In(0x0018), 0u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("never ends"), std::string::npos);
}

TEST_F(Chip, RamdacIdentityIsReadOnlyUnlessFaulty) {
    for (const char* name : {"rgb526", "writable-id"}) {
        SCOPED_TRACE(name);
        ChipSpec chip;
        ASSERT_TRUE(chipRamdacProfile(name, &chip.ramdac));
        Board("glintmx-gamma", chip);
        Indexed(0, 0x12);
        Indexed(1, 0x34);
        const bool writable = chip.ramdac.writableIdentity;
        // The ordinary profile keeps its identity bytes 0xC0 and 0x02 whatever is written, while
        // the faulty one returns 0x12 and 0x34.
        EXPECT_EQ(Indexed(0), writable ? 0x12 : 0xC0);
        EXPECT_EQ(Indexed(1), writable ? 0x34 : 0x02);
        const std::vector<ChipRamdacWrite> expected = {{0, 0x12}, {1, 0x34}};
        // Both writes are logged even where they have no effect, so the log shows what was
        // attempted and not what was stored.
        EXPECT_EQ(chipTakeLog().ramdac, expected);
    }
    ChipRamdacSpec spec;
    EXPECT_FALSE(chipRamdacProfile("rgb999", &spec));
    // The array of names ends with a null pointer, and each listed name must be accepted.
    for (int i = 0; chipRamdacProfiles[i]; i++)
        EXPECT_TRUE(chipRamdacProfile(chipRamdacProfiles[i], &spec));
    EXPECT_TRUE(failures.empty());
}

TEST_F(Chip, RamdacIndexSpaceAndStepping) {
    Board("permedia-delta");
    Indexed(0x3FF, 0x77);
    EXPECT_EQ(chipRamdacRegister(0x3FF), 0x77);
    // With stepping on, the write to 0x140 moves the index to 0x141, where the bare data write
    // lands. That moves it on to 0x142, whose low byte 0x42 is read back from 0x4020.
    Out(0x4038, 1); // the index steps after each data access
    Indexed(0x140, 1);
    Out(0x4030, 2);
    EXPECT_EQ(chipRamdacRegister(0x141), 2);
    EXPECT_EQ(In(0x4020), 0x42u);
    // The palette: three components an entry.
    Out(0x4000, 5);
    for (std::uint32_t v : {10, 20, 30, 40})
        Out(0x4008, v);
    Out(0x4018, 5);
    EXPECT_EQ(In(0x4008), 10u);
    EXPECT_EQ(In(0x4008), 20u);
    EXPECT_EQ(In(0x4008), 30u);
    EXPECT_EQ(In(0x4008), 40u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Chip, ClocksFromTheSynthesiserRegisters) {
    // 52x on a GLINT: 40 MHz reference.
    Board("glintmx-gamma");
    // No clock is reported until the synthesiser registers are programmed.
    EXPECT_EQ(chipRamdacClocks().pixel, 0u);
    Indexed(0x20, 31);
    Indexed(0x21, 3);
    Indexed(0x22, 1);
    // The reference is in units of 100 Hz. Register 0x20 holds the multiplier less one (31 gives
    // 32) and 0x21 a divisor less one (3 gives 4). A nonzero 0x22 divides further by twice its
    // value, here 2, so the clock is 40 MHz * 32 / 8 = 160 MHz.
    EXPECT_EQ(chipRamdacClocks().pixel, 400000ull * 32 / 8 * 100);
    // Zero here drops that extra divisor instead of dividing by zero: 40 MHz / 4 * 32 = 320 MHz.
    Indexed(0x22, 0); // the VCO itself
    EXPECT_EQ(chipRamdacClocks().pixel, 400000ull / 4 * 32 * 100);
    Indexed(0x16, 24);
    Indexed(0x15, 4);
    Indexed(0x17, 2);
    // The memory clock has the same form in its own registers: 40 MHz * (24 + 1) / ((4 + 1) * 2 *
    // 2) = 50 MHz.
    EXPECT_EQ(chipRamdacClocks().memory, 400000ull * 25 / 20 * 100);
    // 52x on the first Permedia: 14.3182 MHz.
    Board("permedia-delta");
    Indexed(0x20, 20);
    Indexed(0x21, 0);
    Indexed(0x22, 2);
    // The division truncates before the scaling to hertz: 143182 * 21 / 4 gives 751705 and the
    // half is dropped, so the model has to round at the same point.
    EXPECT_EQ(chipRamdacClocks().pixel, 143182ull * 21 / 4 * 100);
    // The 640, behind a Gamma: 28.322 MHz, and 40 MHz behind a Delta.
    ChipSpec chip;
    ASSERT_TRUE(chipRamdacProfile("rgb640", &chip.ramdac));
    Board("glintmx-gamma", chip);
    Indexed(0x11, 9);
    Indexed(0x10, 1);
    Indexed(0x12, 0);
    // Here the reference is in kHz. Register 0x11 gives 9 + 1 = 10 and 0x10 gives 1 + 1 = 2; with
    // 0x12 at 0 the divisor stays 2, making 141.61 MHz. On the next board 0x12 is 4 and the
    // divisor becomes 8, making 50 MHz.
    EXPECT_EQ(chipRamdacClocks().pixel, 28322ull * 10 / 2 * 1000);
    Board("glint500tx-delta", chip);
    Indexed(0x11, 9);
    Indexed(0x10, 1);
    Indexed(0x12, 4);
    EXPECT_EQ(chipRamdacClocks().pixel, 40000ull * 10 / 8 * 1000);
    EXPECT_EQ(chipRamdacClocks().memory, 0u);
    EXPECT_TRUE(failures.empty());
}

// ---- The drawing engine -------------------------------------------------------
// A Permedia 2 at 8 bits per pixel, 640 pixels a row, PCI retry on (so no
// FIFO budget), copying with every plane.
class Engine : public Chip {
  protected:
    void SetUp() override {
        Chip::SetUp();
        ChipSpec immediate; // the frame is read right after each command
        immediate.deferred = false;
        Board("permedia2", immediate);
        // The frame memory is reached directly, so tests can prepare and inspect pixels without
        // touching the registers under test.
        frame = static_cast<std::uint8_t*>(machineBarMemory(3, 2));
        Out(0x0868, 1);
        Out(0x8AD0, 0);
        // The model's row width must agree with the pitch written to 0x8A80 next; a command drawn
        // with another pitch counts as a failure.
        chipSetFrameWidth(640);
        Out(0x8A80, pitch640);
        Out(0x8AC0, ~0u);
        Out(0x8828, 3 << 1 | 1);
    }
    // Packs y and height into the high halves and x and width into the low ones. The command goes
    // last because that write starts the drawing with the state set so far.
    void Rect(int x, int y, int w, int h, std::uint32_t command) {
        Out(0x80D0, std::uint32_t(y) << 16 | std::uint32_t(x));
        Out(0x80D8, std::uint32_t(h) << 16 | std::uint32_t(w));
        Out(0x8038, command);
    }
    // Tests combine this with further bits of 0x8A80: 0x200 reads the source, 0x400 reads the
    // destination and 0x80000 selects packed data.
    static constexpr std::uint32_t pitch640 = 0xE4;
    std::uint8_t* frame = nullptr;
};

TEST_F(Engine, SyncAnswersThroughTheOutputFifo) {
    EXPECT_EQ(In(0x0030), 0u);
    // This first sync is lost, not held back: once the filter is set and a second one is sent, the
    // count is 1 and not 2.
    Out(0x8C40, 0); // without the filter mode nothing comes out
    EXPECT_EQ(In(0x0020), 0u);
    Out(0x8C00, 0xC00);
    Out(0x8C40, 0);
    EXPECT_EQ(In(0x0020), 1u);
    // The word that comes out is the tag of the sync register itself, (0x8C40 - 0x8000) / 8 =
    // 0x188. Reading it empties the output FIFO.
    EXPECT_EQ(In(0x2000), 0x188u);
    EXPECT_EQ(In(0x0020), 0u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Engine, WritesSpendTheFreeEntriesLastReported) {
    // Turning retry off puts the FIFO budget in force. A write is then charged against the last
    // value read from 0x0018, so 32 reported entries pay for 32 writes and the 33rd fails,
    // although this board carries out its commands at once.
    Out(0x0868, 0);
    Out(0x8028, 0);
    EXPECT_EQ(failures.size(), 1u); // nothing reported yet
    failures.clear();
    EXPECT_EQ(In(0x0018), 32u);
    for (int i = 0; i < 32; i++)
        Out(0x8028, 0);
    EXPECT_TRUE(failures.empty());
    Out(0x8028, 0);
    EXPECT_EQ(failures.size(), 1u);
}

// Unlogged, the engine's writes and the FIFO-space reads take the
// machine's short way: the board queues, draws, spends its free entries and
// faults a write while switched away exactly as the logged board does.
TEST_F(Chip, UnloggedEngineAccessesActAsLoggedOnes) {
    // What one run lets a caller observe. Both runs fill one in, and each is checked against the
    // same expected values.
    struct Outcome {
        std::uint32_t space = 0, queuedPixel = 0, drawnPixel = 0, tag = 0;
        std::vector<std::string> failures;
        unsigned away = 0;
        unsigned long writes = 0;
    };
    // An empty hook absorbs the report of the access made while switched away; the test reads the
    // machine's count of them instead.
    machineAwayHook = [](const char*) {};
    const auto run = [&](bool log) {
        Outcome o;
        ChipSpec chip; // deferred
        chip.log = log;
        chip.fifoDepth = 8;
        Board("permedia2", chip);
        const auto* frame = static_cast<const std::uint8_t*>(machineBarMemory(3, 2));
        const std::size_t pixel = 2 * 640 + 3;
        // Discards earlier records so that the away count belongs to this run alone. The engine
        // write counter is not reset, so its starting value is kept and subtracted later.
        machineTakeRecords();
        const unsigned long writes = chipEngineWrites();
        chipSetFrameWidth(640);
        o.space = In(0x0018);
        for (auto [offset, value] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
                 {0x8AD0, 0},
                 {0x8A80, 0xE4},
                 {0x8AC0, ~0u},
                 {0x8828, 3 << 1 | 1},
                 {0x87E0, 0},
                 {0x8AC8, 0x5A5A5A5A},
                 {0x80D0, 2 << 16 | 3},
                 {0x80D8, 4 << 16 | 10}}) // the eighth runs the queue
            Out(offset, value);
        // The eight writes above used up the reported entries, so the space is read again before
        // the command.
        In(0x0018);
        Out(0x8038, 0x6000C8);
        // The command is still queued, so the pixel at row 2, column 3, the rectangle's first,
        // must still be 0. The sync below runs the queue, and the same pixel then holds 0x5A.
        o.queuedPixel = frame[pixel];
        Out(0x8C00, 0xC00);
        Out(0x8C40, 0);
        o.drawnPixel = frame[pixel];
        if (In(0x0020) == 1) o.tag = In(0x2000);
        In(0x0018);
        // Eight of these writes are paid for and the ninth gives the one expected failure. The
        // write made while switched away adds to the away count and not to the failures.
        for (int i = 0; i < 9; i++) // one more than reported
            Out(0x8028, 1 << 16);
        machineSetSessionAway(true);
        Out(0x8028, 1 << 16);
        machineSetSessionAway(false);
        o.away = machineTakeRecords().awayAccesses;
        o.writes = chipEngineWrites() - writes;
        o.failures = failures;
        failures.clear();
        chipRemove();
        return o;
    };
    const Outcome logged = run(true), unlogged = run(false);
    machineAwayHook = nullptr;
    for (const Outcome& o : {logged, unlogged}) {
        EXPECT_EQ(o.space, 8u);
        EXPECT_EQ(o.queuedPixel, 0u);
        EXPECT_EQ(o.drawnPixel, 0x5Au);
        EXPECT_EQ(o.tag, 0x188u);
        ASSERT_EQ(o.failures.size(), 1u);
        EXPECT_NE(o.failures[0].find("input FIFO full"), std::string::npos) << o.failures[0];
        EXPECT_EQ(o.away, 1u);
    }
    EXPECT_EQ(unlogged.writes, logged.writes);
    // Eight setup writes, three for the command, filter and sync, and nine in the loop. The write
    // made while switched away is not counted.
    EXPECT_EQ(unlogged.writes, 8u + 3u + 9u); // the refused one too
}

TEST_F(Engine, CommandsTheChipCannotDoFail) {
    struct Write {
        std::uint32_t offset, value;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::uint32_t command;
    };
    const Case cases[] = {
        {"a sloping edge on packed data", {{0x8A80, pitch640 | 0x80000}, {0x8008, 1}}, 0x40},
        {"a source-less copy", {{0x87E0, 0}}, 0x6000C0},
        {"a raster op reading an unread destination",
         {{0x8828, 6 << 1 | 1}, {0x87E0, 1}},
         0x6000C0},
        {"the wrong pitch", {{0x8A80, 0x1}}, 0x6000C8},
        {"an unknown pixel size", {{0x8AD0, 7}}, 0x6000C8},
        {"past video memory", {{0x80D0, 0xFFFFu << 16}}, 0x6000C8},
    };
    for (const Case& c : cases) {
        // Gives each case a fresh board and an empty failure list, so one failure means exactly
        // that case's fault. The rectangle set next, 8 by 1 at the origin, is valid until the
        // case's own writes spoil it.
        SetUp();
        Out(0x80D0, 0);
        Out(0x80D8, 1u << 16 | 8);
        for (const Write& w : c.writes)
            Out(w.offset, w.value);
        if (c.command) Out(0x8038, c.command);
        EXPECT_EQ(failures.size(), 1u) << c.what;
    }
}

TEST_F(Engine, AnOverlappingCopyInTheWrongOrderSmears) {
    for (int i = 0; i < 16; i++)
        frame[i] = std::uint8_t(i);
    Out(0x8A80, pitch640 | 0x200);
    // Going left to right, pixel 1 takes 0 from pixel 0, pixel 2 then reads that new 0, and so on
    // up to pixel 8. Pixel 9 is outside the rectangle and keeps its 9.
    Out(0x8A88, std::uint32_t(-1)); // each pixel from its left neighbour
    Rect(1, 0, 8, 1, 0x6000C0);     // done left to right
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(frame[i], 0) << i;
    EXPECT_EQ(frame[9], 9);
    for (int i = 0; i < 16; i++)
        frame[i] = std::uint8_t(i);
    // Without bit 0x200000 the row is done from the right, so each source pixel is read before it
    // is overwritten and the row shifts by one.
    Rect(1, 0, 8, 1, 0x4000C0); // right to left
    for (int i = 1; i < 9; i++)
        EXPECT_EQ(frame[i], i - 1) << i;
    EXPECT_TRUE(failures.empty());
}

// Random rectangle commands at each pixel size against the chip's own
// order: row after row in the y direction, pixel after pixel in the x
// direction, each read from the frame as it is then.  Fills, copies that
// overlap either way round, raster ops and plane masks.
TEST_F(Engine, EveryCommandLeavesWhatThePixelOrderGives) {
    struct Size {
        std::uint32_t code;
        unsigned bytes;
    };
    const Size sizes[] = {{0, 1}, {1, 2}, {4, 3}, {2, 4}};
    constexpr int rows = 48;
    std::uint32_t seed = 12345;
    // A small generator with a fixed seed, so every run issues the same commands. The low eight
    // bits are dropped before the remainder is taken.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.bytes);
        Out(0x8AD0, size.code);
        const std::size_t total = std::size_t(640) * rows * size.bytes;
        for (std::size_t i = 0; i < total; i++)
            frame[i] = std::uint8_t(next(256));
        // The reference copy starts equal to the frame and is changed pixel by pixel below, so
        // differences can come from the commands alone.
        std::vector<std::uint8_t> want(frame, frame + total);
        // Four-byte pixels are handled apart because shifting a 32-bit value by 32 is undefined.
        const std::uint32_t pixelMask = size.bytes == 4 ? ~0u : (1u << (8 * size.bytes)) - 1;
        auto get = [&](std::int64_t p) {
            std::uint32_t v = 0;
            std::memcpy(&v, &want[std::size_t(p) * size.bytes], size.bytes);
            return v;
        };
        auto put = [&](std::int64_t p, std::uint32_t v) {
            std::memcpy(&want[std::size_t(p) * size.bytes], &v, size.bytes);
        };
        for (int n = 0; n < 300; n++) {
            const int kind = int(next(4)); // fill, block fill, copy, raster op
            // These ranges keep the destination within columns 8 to 636 and rows 8 to 44 of the 48
            // modelled. Every fifth command may be up to 70 wide, the others at most 12.
            const int x = int(next(560)) + 8, y = int(next(rows - 16)) + 8;
            const int w = 1 + int(next(n % 5 == 0 ? 70 : 12)), h = 1 + int(next(6));
            const bool right = next(2), down = next(2);
            const int rop = kind == 3 ? int(next(16)) : 3;
            const bool source = kind >= 2;
            // Mostly small shifts, so that source and destination overlap.
            const std::int64_t offset =
                source ? (std::int64_t(next(7)) - 3) * 640 + (std::int64_t(next(9)) - 4) : 0;
            const std::uint32_t mask = next(3) ? ~0u : std::uint32_t(next(1u << 24)) * 0x9E37u;
            const std::uint32_t colour = std::uint32_t(next(1u << 24)) * 0x3B9u + next(256);
            // The ops 0, 3, 12 and 15 give zero, the source, its inverse and all ones, so they
            // don't depend on the destination. The rest need 0x400 set below. A partial plane mask
            // does not set it.
            const bool readsDest = rop != 0 && rop != 3 && rop != 12 && rop != 15;
            Out(0x8A80, pitch640 | (source ? 0x200 : 0) | (readsDest ? 0x400 : 0));
            Out(0x8A88, std::uint32_t(offset));
            Out(0x8AC0, mask);
            Out(0x8828, std::uint32_t(rop) << 1 | 1);
            Out(0x87E0, kind == 1 ? 0 : 1);
            // The same colour goes to both registers, since a plain fill takes it from 0x87E8 and
            // a block fill from 0x8AC8.
            Out(0x87E8, colour);
            Out(0x8AC8, colour);
            Rect(x, y, w, h,
                 0xC0 | (right ? 0x200000 : 0) | (down ? 0x400000 : 0) | (kind == 1 ? 0x8 : 0));
            const std::uint32_t m = mask & pixelMask, c = colour & pixelMask;
            for (int i = 0; i < h; i++) {
                const int row = down ? y + i : y + h - 1 - i;
                for (int j = 0; j < w; j++) {
                    const std::int64_t p =
                        std::int64_t(row) * 640 + (right ? x + j : x + w - 1 - j);
                    // Both values come from the reference as it stands now, so an overlapping copy
                    // smears here just as in the frame.
                    const std::uint32_t sv = source ? get(p + offset) : c, d = get(p);
                    std::uint32_t r = 0;
                    // Each bit of rop covers one combination of source and destination bits. Op 6
                    // sets bits 1 and 2, giving the bits where the two differ, an exclusive or.
                    if (rop & 1) r |= sv & d;
                    if (rop & 2) r |= sv & ~d;
                    if (rop & 4) r |= ~sv & d;
                    if (rop & 8) r |= ~sv & ~d;
                    // Planes outside the mask keep the destination's bits.
                    put(p, ((r & m) | (d & ~m)) & pixelMask);
                }
            }
            // The comparison takes in all 48 rows, so a write outside the rectangle is caught too.
            // It is fatal because later commands would build on the difference.
            ASSERT_EQ(std::memcmp(frame, want.data(), total), 0)
                << "command " << n << " kind " << kind << " at " << x << "," << y << " " << w << "x"
                << h << " offset " << offset << " rop " << rop;
        }
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(Engine, TrapezoidRowsFollowTheYStepAndPackedDataTheLimits) {
    std::memset(frame, 0, 640 * 8);
    Out(0x87E0, 1);
    Out(0x87E8, 0x77777777);
    // Coordinates are in 16.16 fixed point: left edge 2, right edge 5, first row 6, then a step of
    // 0xFFFF0000, which is -1. Three rows are drawn upwards as 6, 5 and 4, and column 5 is
    // excluded.
    Out(0x8000, 2u << 16);
    Out(0x8010, 5u << 16);
    Out(0x8020, 6u << 16);
    Out(0x8028, 0xFFFF0000);
    Out(0x8030, 3);
    Out(0x8038, 0x40);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(frame[y * 640 + x], y >= 4 && y <= 6 && x >= 2 && x < 5 ? 0x77 : 0)
                << x << "," << y;
    // Packed: words 0 to 2 hold pixels 0 to 11, written only from 3 to 9.
    Out(0x8A80, pitch640 | 0x80000);
    // The start is in the high half and the end, not included, in the low half. The rectangle's
    // width of 3 counts four-pixel words, so without the limits all of pixels 0 to 11 would be
    // written.
    Out(0x8150, 3u << 16 | 10);
    Rect(0, 0, 3, 1, 0x6000C0);
    for (int x = 0; x < 12; x++)
        EXPECT_EQ(frame[x], x >= 3 && x < 10 ? 0x77 : 0) << x;
    EXPECT_TRUE(failures.empty());
}

} // namespace
