// The Permedia 2 and 2v built-in DACs: indexed access, the clock searches,
// the PLL lock wait and the pixel formats.
#include "unit/hw_glint/mode_fixture.h"

namespace {

using Pm2Dac = GlintMode;

// Checks the returned dividers twice: they must reproduce the returned clock through 14318 * m / n
// >> p, with the VCO between 150000 and 300000, and an exhaustive walk of the divider ranges must
// find nothing nearer to the request.
TEST_F(Pm2Dac, ThePixelClockSearchKeepsTheVcoInRangeAndFindsTheNearest) {
    for (unsigned long req : {25175ul, 31500ul, 65000ul, 110000ul, 230000ul}) {
        SCOPED_TRACE(req);
        unsigned char m, n, p;
        const unsigned long got = PM2DAC_CalculateMNPCForClock(req, 14318, &m, &n, &p);
        const unsigned long vco = 14318ul * m / n;
        EXPECT_GE(vco, 150000u);
        EXPECT_LE(vco, 300000u);
        EXPECT_EQ(got, vco >> p);
        // A shift of 2 cannot go below 150000 >> 2 = 37500, so a clock near 25175 needs a shift of
        // at least 3.
        if (req == 25175) {
            EXPECT_GE(p, 3);
        }
        // No divider set of the ranges comes closer.
        const long best = std::labs(static_cast<long>(req) - static_cast<long>(got));
        for (unsigned long nn = 2; nn <= 14; nn++)
            for (unsigned long mm = 2; mm <= 255; mm++) {
                // The division truncates just as it does for the result above. Rounding
                // differently here could make a candidate look nearer than the search can get.
                const unsigned long v = 14318 * mm / nn;
                if (v < 150000 || v > 300000) continue;
                for (int pp = 0; pp <= 4; pp++)
                    ASSERT_GE(std::labs(static_cast<long>(req) - static_cast<long>(v >> pp)), best);
            }
    }
}

// With a reference of 1 the VCO is at most 255 / 2, far below its range, so no divider set
// qualifies. The 0xAA fill proves that the zeros are written by the search and were not there
// before.
TEST_F(Pm2Dac, SearchesWithNothingToFindGiveZeros) {
    unsigned char a = 0xAA, b = 0xAA, c = 0xAA;
    EXPECT_EQ(PM2DAC_CalculateMNPCForClock(25175, 1, &a, &b, &c), 0u);
    EXPECT_EQ(a | b | c, 0);
    a = b = c = 0xAA;
    EXPECT_EQ(PM2VDAC_CalculateClock(0, 14318, &a, &b, &c), 0u);
    EXPECT_EQ(a | b | c, 0);
}

// A lock seen on read n ends the wait after n reads. The row with 0 makes the same 100 reads as a
// lock on the hundredth, so the wait ends by its own limit.
TEST_F(Pm2Dac, TheLockBitIsReadAtMostAHundredTimes) {
    const struct {
        unsigned lockReads;
        int reads;
    } cases[] = {{1, 1}, {5, 5}, {100, 100}, {0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockReads);
        SetUp();
        ChipSpec chip;
        chip.pllLockReads = c.lockReads;
        Probed("permedia2", 8, {}, chip);
        PM2DACGlintSetClock(25175);
        const ChipLog log = chipTakeLog();
        EXPECT_EQ(ReadsOf(log, 0x4050), c.reads);
        // Programmed with the enable bit last, after the PLL was held off.
        std::vector<ChipRamdacWrite> expected;
        unsigned char m, n, p;
        PM2DAC_CalculateMNPCForClock(25175, 14318, &m, &n, &p);
        // The shift is at most 4, so the enable bit 8 never overlaps it: a shift of 3 is written
        // as 0x0B.
        expected = {{0x22, 0}, {0x20, m}, {0x21, n}, {0x22, static_cast<std::uint8_t>(p | 8)}};
        EXPECT_EQ(log.ramdac, expected);
        EXPECT_NEAR(static_cast<double>(chipRamdacClocks().pixel), 25175e3, 300e3);
        TearDown();
    }
}

// Index 0x32 plays the part that 0x22 has for the pixel clock, but the value that opens the
// sequence is 6 and not 0. The size is asserted first because the checks below index the log
// directly.
TEST_F(Pm2Dac, TheMemoryClockHasItsOwnRegistersAndStatus) {
    ChipSpec chip;
    chip.pllLockReads = 3;
    Probed("permedia2", 8, {}, chip);
    PM2DACGlintSetMClock(100000);
    const ChipLog log = chipTakeLog();
    ASSERT_EQ(log.ramdac.size(), 4u);
    EXPECT_EQ(log.ramdac[0], (ChipRamdacWrite{0x32, 6}));
    EXPECT_EQ(log.ramdac[3].index, 0x32);
    EXPECT_EQ(ReadsOf(log, 0x4050), 3);
    EXPECT_NEAR(static_cast<double>(chipRamdacClocks().memory), 100000e3, 500e3);
}

// Sync on green is asked for in the 16 bpp row only, and it turns register 0x1E from 0x02 into
// 0x3E. The other rows show that the value does not come from the depth.
TEST_F(Pm2Dac, InitLeavesTheVgaCoreAndSetsTheFormatByDepth) {
    const struct {
        int bpp;
        CARD8 format;
        bool green;
    } cases[] = {{8, 0x30, false},
                 {15, 0xB4, false},
                 {16, 0xB6, true},
                 {24, 0xB9, false},
                 {32, 0xB8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        SetUp();
        Probed("permedia2", c.bpp,
               c.green ? std::initializer_list<int>{OPTION_SYNC_ON_GREEN}
                       : std::initializer_list<int>{},
               {}, 25175);
        // The bit must be set beforehand, or finding it clear after PM2DACInit would prove
        // nothing.
        ASSERT_TRUE(chipRegister(0x0070) & 0x2);
        PM2DACInit(25175);
        EXPECT_FALSE(chipRegister(0x0070) & 0x2);
        EXPECT_EQ(chipRamdacRegister(0x18), c.format);
        EXPECT_EQ(chipRamdacRegister(0x19), 0);
        EXPECT_EQ(chipRamdacRegister(0x1E), c.green ? 0x3E : 0x02);
        TearDown();
    }
}

// A request for 65000 is searched as 32500, and the chip still ends up near 65000. The high index
// byte goes to 2 before the three writes and back to 0 after them, so that later accesses with low
// indices reach the right registers.
TEST_F(Pm2Dac, The2vSearchesOnHalfTheClockBehindIndexHighTwo) {
    Probed("permedia2v", 8);
    PM2VDACGlintSetClock(65000);
    const ChipLog log = chipTakeLog();
    unsigned char d, f, p;
    PM2VDAC_CalculateClock(32500, 14318, &d, &f, &p);
    const std::vector<ChipRamdacWrite> expected = {{0x201, d}, {0x202, f}, {0x203, p}};
    EXPECT_EQ(log.ramdac, expected);
    EXPECT_EQ(WritesTo(log, 0x4028), (std::vector<CARD32>{2, 0}));
    EXPECT_EQ(WritesTo(log, 0x4020), (std::vector<CARD32>{0x01, 0x02, 0x03}));
    EXPECT_NEAR(static_cast<double>(chipRamdacClocks().pixel), 65000e3, 650e3);
}

// Choosing the high byte is the caller's job: with 1 already in 0x4028, index 0x1FF sends only
// 0xFF and still lands on register 0x1FF.
TEST_F(Pm2Dac, The2vWritesOnlyTheLowByteOfAnIndex) {
    Probed("permedia2v", 8);
    GLINT_SLOW_WRITE_REG(1, 0x4028);
    chipTakeLog();
    glintOutPM2IndReg(0x1FF, 0, 0x42);
    const ChipLog log = chipTakeLog();
    EXPECT_EQ(WritesTo(log, 0x4020), std::vector<CARD32>{0xFF});
    EXPECT_TRUE(WritesTo(log, 0x4028).empty());
    EXPECT_EQ(chipRamdacRegister(0x1FF), 0x42);
}

// The mask names the bits to keep: 0xA5 & 0xF0 leaves 0xA0, and 0x03 joined to it gives 0xA3. A
// mask of 0 replaces the whole register.
TEST_F(Pm2Dac, AMaskKeepsItsBits) {
    for (const char* profile : {"permedia2", "permedia2v"}) {
        SCOPED_TRACE(profile);
        SetUp();
        Probed(profile, 8);
        glintOutPM2IndReg(0x19, 0, 0xA5);
        glintOutPM2IndReg(0x19, 0xF0, 0x03);
        EXPECT_EQ(glintInPM2DACIndReg(0x19), 0xA3);
        TearDown();
    }
}

// Neither register tells the depths apart alone. 15 and 16 share format 1 and differ in mode, 0x61
// against 0x70, while 24 and 32 share mode 0x20 and differ in format, 4 against 2.
TEST_F(Pm2Dac, The2vFormatByDepth) {
    const struct {
        int bpp;
        CARD8 format, mode;
    } cases[] = {{8, 0, 0x0E}, {15, 1, 0x61}, {16, 1, 0x70}, {24, 4, 0x20}, {32, 2, 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        SetUp();
        Probed("permedia2v", c.bpp, {}, {}, 25175);
        PM2VDACInit(25175);
        EXPECT_EQ(chipRamdacRegister(0x000), 1);
        EXPECT_EQ(chipRamdacRegister(0x003), c.format);
        EXPECT_EQ(chipRamdacRegister(0x004), c.mode);
        EXPECT_FALSE(chipRegister(0x0070) & 0x2);
        TearDown();
    }
}

} // namespace
