// The console's state saved before the server takes the chip and written
// back when it leaves: timing, RAMDAC, palette and the VGA core with its
// font come back exactly as the console had them.
#include "unit/hw_glint/mode_fixture.h"

namespace {

using State = GlintMode;

// What the console left, as the model holds it.
struct Console {
    // Holds the registers in the order of the list in Snapshot, so two snapshots compare only when
    // both were taken on the same family of chip.
    std::vector<CARD32> timing;
    std::vector<CARD8> ramdac;
    std::vector<CARD8> palette;
    ChipVga vga;
    bool operator==(const Console&) const = default;
};
// The arrays are compared over their full size, and the font copy in plane2 by its contents.
bool operator==(const ChipVga& a, const ChipVga& b) {
    return a.misc == b.misc && !std::memcmp(a.crtc, b.crtc, sizeof a.crtc) &&
           !std::memcmp(a.seq, b.seq, sizeof a.seq) && !std::memcmp(a.gc, b.gc, sizeof a.gc) &&
           !std::memcmp(a.attr, b.attr, sizeof a.attr) && a.control5 == b.control5 &&
           a.plane2 == b.plane2;
}

// Gives text for a failure message only. Each differing byte is listed with its index and both
// values in decimal, so crtc[17] holding 12 in a and 140 in b gives "crtc[17] 12 not 140; ".
std::string Differences(const ChipVga& a, const ChipVga& b) {
    std::string out;
    auto field = [&](const char* name, const std::uint8_t* x, const std::uint8_t* y, int n) {
        for (int i = 0; i < n; i++)
            if (x[i] != y[i])
                out += std::string(name) + "[" + std::to_string(i) + "] " + std::to_string(x[i]) +
                       " not " + std::to_string(y[i]) + "; ";
    };
    field("misc", &a.misc, &b.misc, 1);
    field("crtc", a.crtc, b.crtc, 25);
    field("seq", a.seq, b.seq, 5);
    field("gc", a.gc, b.gc, 9);
    field("attr", a.attr, b.attr, 21);
    field("control5", &a.control5, &b.control5, 1);
    // The font plane is named without its bytes, as a changed font could differ in thousands of
    // places.
    if (a.plane2 != b.plane2) out += "plane 2";
    return out;
}

// Reads coprotype, so it has a meaning only after Probed has run. The PERMEDIA2V test comes first,
// so that chip gets its own list whatever the family test says of it.
std::vector<CARD16> DacIndices() {
    if (coprotype == PERMEDIA2V) return {0x000, 0x003, 0x004, 0x201, 0x202, 0x203};
    if (IsPermedia2Family(coprotype)) return {0x18, 0x1E, 0x20, 0x21, 0x22};
    std::vector<CARD16> all;
    // The counter is wider than a byte because an 8-bit one would wrap from 255 to 0 and never end
    // the loop.
    for (CARD16 i = 0; i < 256; i++)
        all.push_back(i);
    return all;
}

// Asks the chip model for its contents instead of using the driver's saved copies, so an error in
// the driver's save cannot hide itself in the comparison.
Console Snapshot() {
    Console c;
    const std::vector<CARD32> glint = {0x3000, 0x3008, 0x3010, 0x3018, 0x3020,
                                       0x3028, 0x3030, 0x3038, 0x3060};
    const std::vector<CARD32> permedia = {0x0050, 0x0058, 0x1140, 0x1100, 0x0068, 0x10C0, 0x3010,
                                          0x3020, 0x3018, 0x3008, 0x3028, 0x3030, 0x3038, 0x3040,
                                          0x3048, 0x3050, 0x3000, 0x3058, 0x0040, 0x0070};
    // Nine registers for the GLINT family and twenty for the others; a register outside these
    // lists is not covered by the round trip.
    for (CARD32 r : IsGlintFamily(coprotype) ? glint : permedia)
        c.timing.push_back(chipRegister(r));
    for (CARD16 i : DacIndices())
        c.ramdac.push_back(chipRamdacRegister(i));
    std::uint8_t p[256][3];
    chipPalette(p);
    // Flattens the 256 entries of three bytes into 768 bytes, since a built-in array cannot be
    // assigned to the vector directly.
    c.palette.assign(&p[0][0], &p[0][0] + sizeof p);
    c.vga = chipVga();
    return c;
}

const char* const everyBoard[] = {"permedia2",      "permedia2v",    "ti-permedia2",
                                  "permedia-delta", "glintmx-gamma", "glint500tx-delta"};

// Runs the driver's sequence of save, programming and clean-up on each board and depth, and
// compares snapshots taken before and after it.
TEST_F(State, ARoundTripGivesTheConsoleBackExactly) {
    for (const char* profile : everyBoard)
        for (int bpp : {8, 16, 32}) {
            SCOPED_TRACE(testing::Message() << profile << " at " << bpp);
            // The framework has already called SetUp once before the body and calls TearDown once
            // more after it, so the fixture has to bear both being repeated.
            SetUp();
            Probed(profile, bpp, {OPTION_BLOCK_WRITE});
            const Console console = Snapshot();
            // The console's colours must be read while they are still loaded, because BlackPalette
            // below replaces them.
            ReadPalette();
            saveGLINTstate();
            // The VGA core is saved by a call of its own, before glintInit can change it, and only
            // on a Permedia whose VGA core is in use.
            if (IsPermediaFamily(coprotype) && VGAcore) PermediaSaveVGAInfo();
            glintInit(Mode());
            glintCalcCRTCRegs(&glintCRTCRegs, Mode());
            glintSetCRTCRegs(&glintCRTCRegs);
            BlackPalette();
            // Something ran over the font meanwhile.
            if (vgaBase) std::memset(vgaBase, 0x5A, vgaFontSize);
            const Console programmed = Snapshot();
            // Without these two checks, a sequence that programmed nothing would pass the round
            // trip as well.
            EXPECT_NE(programmed.timing, console.timing);
            EXPECT_NE(programmed.palette, console.palette);

            glintCleanUp();
            const Console back = Snapshot();
            EXPECT_EQ(back.timing, console.timing);
            EXPECT_EQ(back.ramdac, console.ramdac);
            EXPECT_EQ(back.palette, console.palette);
            // Compared as a truth value, so that a failure prints only the differing registers.
            EXPECT_TRUE(back.vga == console.vga) << Differences(back.vga, console.vga);
            TearDown();
        }
}

TEST_F(State, ReadsOfTheSaveEachFollowTheBusDelay) {
    for (const char* profile : everyBoard) {
        SCOPED_TRACE(profile);
        SetUp();
        Probed(profile, 8);
        saveGLINTstate();
        const ChipLog log = chipTakeLog();
        // Set by a write to port 0x80 and cleared by each counted read, so one delay pays for one
        // read and two reads in a row fail on the second.
        bool delayed = false;
        int reads = 0;
        for (const ChipAccess& a : log.registers) {
            if (a.function == chipPort && a.offset == 0x80 && a.write) delayed = true;
            // Port accesses, register writes and anything at 0x0018 neither need a delay here nor
            // use one up.
            if (a.function == chipPort || a.write || a.offset == 0x0018) continue;
            EXPECT_TRUE(delayed) << "read of 0x" << std::hex << a.offset;
            delayed = false;
            reads++;
        }
        // A lower bound, so that a save reading nothing cannot pass. For the GLINT family it is
        // 265: the nine timing registers and 256 RAMDAC indices that Snapshot also covers.
        EXPECT_GE(reads, IsGlintFamily(coprotype) ? 9 + 256 : 19);
        TearDown();
    }
}

TEST_F(State, RetryWordsFollowTheOption) {
    for (bool retry : {false, true}) {
        SCOPED_TRACE(retry);
        SetUp();
        Probed("permedia2", 8,
               retry ? std::initializer_list<int>{OPTION_PCI_RETRY} : std::initializer_list<int>{});
        glintInit(Mode());
        EXPECT_EQ(chipRegister(0x0868), retry ? 1u : 0u);
        // Bit 0 is set either way and the option adds bit 1, hence 3 against 1.
        EXPECT_EQ(chipRegister(0x0068), retry ? 3u : 1u);
        TearDown();
    }
}

TEST_F(State, BlockWriteSetsItsMemoryBitUntilTheConsoleIsBack) {
    ChipSpec sdram;
    sdram.sdram = true; // the bit starts clear
    Probed("permedia2", 8, {OPTION_BLOCK_WRITE}, sdram);
    // Stops the test if the bit is already set, as the check after glintInit would then prove
    // nothing.
    ASSERT_FALSE(chipRegister(0x10C0) & 0x200000);
    saveGLINTstate();
    glintInit(Mode());
    EXPECT_TRUE(chipRegister(0x10C0) & 0x200000);
    EXPECT_EQ(chipRegister(0x0050), 0u);
    EXPECT_EQ(chipRegister(0x1140), 0xFFFFFFFFu);
    glintCleanUp();
    // Clean-up has to clear the bit again, because the saved configuration had it clear.
    EXPECT_FALSE(chipRegister(0x10C0) & 0x200000);
}

TEST_F(State, WithoutBlockWriteTheMemoryConfigurationIsLeftAlone) {
    Probed("permedia2", 8);
    const CARD32 config = chipRegister(0x10C0);
    saveGLINTstate();
    glintInit(Mode());
    glintCleanUp();
    EXPECT_EQ(chipRegister(0x10C0), config);
    // An equal value could also come from writing the same one back, so the log must not hold a
    // single write to the register.
    EXPECT_TRUE(WritesTo(chipTakeLog(), 0x10C0).empty());
}

TEST_F(State, OverclockedMemoryAtStartAndTheSlowerClockAtCleanUp) {
    Probed("permedia2", 8, {OPTION_OVERCLOCK_MEM});
    unsigned char m, n, p;
    // The calculator returns the clock its dividers really reach, in kHz, which may be a little
    // off the 100000 asked for. The dividers themselves are not used here.
    const unsigned long fast = PM2DAC_CalculateMNPCForClock(100000, 14318, &m, &n, &p);
    const unsigned long slow = PM2DAC_CalculateMNPCForClock(82000, 14318, &m, &n, &p);
    saveGLINTstate();
    glintInit(Mode());
    // The model reports Hz, so the kHz value is multiplied by 1000; the tolerance of 1000 Hz is
    // one unit of the calculator.
    EXPECT_NEAR(static_cast<double>(chipRamdacClocks().memory), fast * 1000.0, 1000);
    // Checks the calculator as well, since the line above would accept any clock on which it and
    // the driver agree.
    EXPECT_NEAR(static_cast<double>(fast), 100000, 500);
    glintCleanUp();
    EXPECT_NEAR(static_cast<double>(chipRamdacClocks().memory), slow * 1000.0, 1000);
    EXPECT_NEAR(static_cast<double>(slow), 82000, 500);
}

TEST_F(State, TheFirstPermediaSetsItsVgaControlBitsAndGivesThemBack) {
    Probed("permedia-delta", 8);
    const CARD8 console = chipVga().control5;
    saveGLINTstate();
    glintInit(Mode());
    // Only bit 3 is cleared while the server has the chip.
    EXPECT_EQ(chipVga().control5, console & ~0x08);
    glintCleanUp();
    // Clean-up sets bits 0 and 3 over the console's value: a console with 0x09 has 0x01 after
    // glintInit and 0x09 again here.
    EXPECT_EQ(chipVga().control5, console | 0x09);
}

} // namespace
