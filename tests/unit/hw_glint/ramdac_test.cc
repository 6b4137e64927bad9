// The IBM RGB RAMDAC routines on boards that have one: indexed access,
// the per-mode set-up, the clock searches and the clock separation.
#include <cstdlib>

#include "unit/hw_glint/glint_fixture.h"

namespace {

// Fixture for tests that call the RAMDAC routines directly. Probed brings a board up and then
// empties the chip's log, so what Written or chipTakeLog returns later comes from the calls the
// test itself makes. The tests that check plain arithmetic skip Probed.
class Ramdac : public GlintBoard {
  protected:
    // A probed board whose RAMDAC answers; cvnbpp as the probe left it.
    void Probed(const char* profile, const char* ramdac, int bpp = 8) {
        Board(profile, ramdac);
        cvnbpp = bpp;
        // A failed ASSERT returns from this helper alone; the calling test would still run on.
        ASSERT_TRUE(RunProbe()) << log;
        chipTakeLog();
    }
    // Taking the log empties it, so a second call reports just the writes made since the first.
    // Loops rely on this to check one pass at a time.
    static std::vector<CARD16> Written() {
        std::vector<CARD16> indices;
        for (const ChipRamdacWrite& w : chipTakeLog().ramdac)
            indices.push_back(w.index);
        return indices;
    }
    static bool Has(const std::vector<CARD16>& v, CARD16 index) {
        return std::find(v.begin(), v.end(), index) != v.end();
    }
};

using Search = unsigned long (*)(unsigned long, unsigned long, Bool, unsigned long, unsigned long,
                                 unsigned long*, unsigned long*, unsigned long*, unsigned long*);

// Every clock the synthesiser can make, for the distance of the nearest.
long NearestDistance(bool rgb640, unsigned long ref, unsigned long req, bool above,
                     unsigned long minVco, unsigned long maxVco, unsigned long firstP) {
    long best = 100000;
    // The reference divided by n + 1 must stay at 10000 or more. A reference of 40000 therefore
    // allows n up to 3, and 400000 allows n up to 39.
    for (unsigned long n = 0; n <= 63 && ref / (n + 1) >= 10000; n++)
        for (unsigned long m = rgb640 ? 2 : 0; m <= (rgb640 ? 127u : 63u); m++) {
            // The division truncates before the multiplication, and the range check uses this
            // truncated value. With ref 143182, n 2 and m 13 it gives 47727 * 14 = 668178, where
            // multiplying first would give 668182.
            const unsigned long vco = ref / (n + 1) * (m + 1);
            if (vco < minVco || vco > maxVco) continue;
            for (unsigned long p = firstP; p <= 4; p++) {
                // With p above 0 the product is divided once, by 2 * p * (n + 1). With p at 0 the
                // 640 still multiplies first, while the 52x takes the truncated vco as it is.
                const unsigned long clock = p        ? ref * (m + 1) / (2 * p * (n + 1))
                                            : rgb640 ? ref * (m + 1) / (n + 1)
                                                     : vco;
                // Signed, because a clock below the request would wrap round in unsigned
                // arithmetic.
                const long d = static_cast<long>(clock) - static_cast<long>(req);
                if (above && d < 0) continue;
                best = std::min(best, std::labs(d));
            }
        }
    return best;
}

TEST_F(Ramdac, SearchesFindTheNearestClock) {
    const struct {
        bool rgb640;
        unsigned long ref, req, minVco, maxVco, firstP;
    } cases[] = {
        {true, 40000, 25175, 65000, 220000, 0},      {true, 28322, 25175, 65000, 220000, 0},
        {true, 40000, 108000, 65000, 220000, 0},     {false, 400000, 251750, 650000, 2200000, 0},
        {false, 143182, 251750, 650000, 2200000, 0}, {false, 400000, 500000, 650000, 2200000, 1},
        {false, 143182, 666666, 650000, 2200000, 1},
    };
    for (const auto& c : cases)
        for (Bool above : {TRUE, FALSE}) {
            SCOPED_TRACE(testing::Message()
                         << c.rgb640 << " " << c.ref << " " << c.req << " " << above);
            const Search search =
                c.rgb640 ? RGB640_CalculateMNPCForClock : RGB526_CalculateMNPCForClock;
            // p goes in as the lowest divider allowed and comes back as the one chosen; starting
            // it at 1 rules out the undivided clock.
            unsigned long m = 0, n = 0, p = c.firstP, cc = 0;
            const unsigned long got =
                search(c.ref, c.req, above, c.minVco, c.maxVco, &m, &n, &p, &cc);
            if (above) {
                EXPECT_GE(got, c.req);
            }
            // With above FALSE the answer may lie on either side, so the distances are compared
            // and not the clocks.
            EXPECT_EQ(std::labs(static_cast<long>(got) - static_cast<long>(c.req)),
                      NearestDistance(c.rgb640, c.ref, c.req, above, c.minVco, c.maxVco, c.firstP));
            EXPECT_GE(p, c.firstP);
            // cc is 1 throughout on the 640. On the 52x it turns to 2 once the VCO passes 1280000:
            // from a reference of 400000 with n 0, m 2 gives 1200000 and cc 1, m 3 gives 1600000
            // and cc 2.
            EXPECT_EQ(cc, c.rgb640 || c.ref / (n + 1) * (m + 1) <= 1280000 ? 1u : 2u);
        }
    // 25175 kHz on the 640: the nearest clock lies below the request.
    unsigned long m = 0, n = 0, p = 0, c = 0;
    EXPECT_LT(RGB640_CalculateMNPCForClock(40000, 25175, FALSE, 65000, 220000, &m, &n, &p, &c),
              25175u);
}

TEST_F(Ramdac, ASearchWithNoCandidateKeepsTheCallersValues) {
    unsigned long m = 7, n = 8, p = 3, c = 9;
    // A VCO of at least 3000000 divided by at most 2 * 4 gives no less than 375000. That is 123250
    // above the request, farther than the 100000 NearestDistance starts from, and the search
    // reports 0.
    EXPECT_EQ(RGB526_CalculateMNPCForClock(400000, 251750, TRUE, 3000000, 4000000, &m, &n, &p, &c),
              0u);
    // 27 is 7 + 8 + 3 + 9, the values passed in.
    EXPECT_EQ(m + n + p + c, 27u);
}

TEST_F(Ramdac, ClocksAreMovedApart) {
    unsigned long pixel = 300000, memory = 300000;
    // Equal clocks end 22000 apart after eleven steps of 1000 each way.
    CheckRGBClockInteraction(&pixel, &memory);
    EXPECT_EQ(pixel, 289000u);
    EXPECT_EQ(memory, 311000u);
    // Whatever the pair, the loop ends with both above 0 and the clocks
    // moved by equal steps in opposite directions.
    for (unsigned long a : {1000ul, 5000ul, 20000ul, 100000ul, 251750ul, 500000ul})
        for (unsigned long b : {1000ul, 3000ul, 250000ul, 500000ul, 1000000ul}) {
            unsigned long x = a, y = b;
            CheckRGBClockInteraction(&x, &y);
            EXPECT_GT(x, 0u) << a << " " << b;
            EXPECT_GT(y, 0u) << a << " " << b;
            EXPECT_EQ(x + y, a + b) << a << " " << b;
            EXPECT_EQ((x > a ? x - a : a - x) % 1000, 0u);
        }
}

TEST_F(Ramdac, IndexedAccessWaitsBeforeEachWrite) {
    Probed("glintmx-gamma", "rgb526");
    // A mask of 0 keeps nothing of the old value, so the register becomes the data alone.
    glintOutIBMRGBIndReg(0x130, 0, 0xAB);
    EXPECT_EQ(chipRamdacRegister(0x130), 0xAB);
    chipTakeLog();
    // The mask names the bits to keep: 0xAB & 0x0F leaves 0x0B, and 0x50 on top makes 0x5B.
    glintOutIBMRGBIndReg(0x130, 0x0F, 0x50);
    EXPECT_EQ(chipRamdacRegister(0x130), 0x5B);
    const int f = 3; // the Gamma's aperture
    // Each write is preceded by a read of 0x0018. The index goes out as low byte 0x30 and high
    // byte 0x01, then the old data is read for the mask and the merged value written.
    const std::vector<ChipAccess> expected = {
        {f, 0x0018, 4, false, 32},  {f, 0x4020, 4, true, 0x30},  {f, 0x0018, 4, false, 32},
        {f, 0x4028, 4, true, 0x01}, {f, 0x4030, 4, false, 0xAB}, {f, 0x0018, 4, false, 32},
        {f, 0x4030, 4, true, 0x5B}};
    EXPECT_EQ(chipTakeLog().registers, expected);
    EXPECT_EQ(glintInIBMRGBIndReg(0x130), 0x5B);
}

TEST_F(Ramdac, The52xFormatByDepth) {
    const struct {
        int bpp;
        CARD16 index;
        CARD8 value;
        CARD8 format; // low three bits of 0x0A
    } cases[] = {{8, 0x0B, 0, 3}, {15, 0x0C, 0xC5, 4}, {16, 0x0C, 0xC7, 4}, {32, 0x0E, 3, 6}};
    for (const auto& c : cases)
        for (const char* profile : {"glint500tx-delta", "permedia-delta"}) {
            SCOPED_TRACE(testing::Message() << profile << " " << c.bpp);
            // The body runs SetUp and TearDown itself to get a fresh board per case, inside the
            // pair the test framework runs. Both must therefore bear being called twice in a row.
            SetUp();
            Probed(profile, "rgb526", c.bpp == 15 ? 16 : c.bpp);
            // Depth 15 is probed as 16 and set afterwards, so the set-up routine meets 15 without
            // the probe having seen it.
            cvnbpp = c.bpp;
            // The registers are filled first so that the test can tell kept bits from written
            // ones: 0xA8 must survive above the three format bits, and 0x99 must give way even
            // where the expected value is 0.
            glintOutIBMRGBIndReg(0x0A, 0, 0xA8);
            glintOutIBMRGBIndReg(0x02, 0, 0x5F);
            glintOutIBMRGBIndReg(c.index, 0, 0x99);
            EXPECT_EQ(IBMRGB52x_Init_Stdmode(25175), 1);
            EXPECT_EQ(chipRamdacRegister(0x0A), 0xA8 | c.format);
            EXPECT_EQ(chipRamdacRegister(c.index), c.value);
            const bool glint = coprotype != PERMEDIA;
            // On the GLINT 0x5F turns into 0xD7, bits 4 and 6 surviving and bit 3 cleared; on the
            // Permedia the whole register becomes 1.
            EXPECT_EQ(chipRamdacRegister(0x02), glint ? 0x50 | 0x87 : 1);
            EXPECT_EQ(chipRamdacRegister(0x70), glint ? 0x11 : 0x10);
            EXPECT_EQ(chipRamdacRegister(0x71), !glint && c.bpp == 32 ? 0x05 : 0x45);
            EXPECT_EQ(chipRamdacRegister(0x30), 0x20);
            TearDown();
        }
}

TEST_F(Ramdac, OnlySomeParts52xProgramTheirSynthesisers) {
    Probed("glintmx-gamma", "rgb526");
    for (CARD32 id = 0; id <= 9; id++) {
        // Id 7 is the 640, which The640 covers.
        if (id == 7) continue;
        SCOPED_TRACE(id);
        ActualDacId = id;
        IBMRGB52x_Init_Stdmode(25175);
        const std::vector<CARD16> written = Written();
        EXPECT_TRUE(Has(written, 0x0A));
        EXPECT_TRUE(Has(written, 0x70));
        const bool clocks = id == 1 || id == 2 || id == 5 || id == 6;
        for (CARD16 index : {0x10, 0x11, 0x15, 0x16, 0x17, 0x18, 0x20, 0x21, 0x22, 0x23})
            EXPECT_EQ(Has(written, index), clocks) << std::hex << index;
    }
}

TEST_F(Ramdac, The52xClocksAreTheSearchesAnswers) {
    const struct {
        const char* profile;
        unsigned long reference, memory; // 100 Hz
    } cases[] = {{"glintmx-gamma", 400000, 500000},
                 {"permedia-delta", 143182, 1000000000 / 10 / 100}};
    for (const auto& c : cases)
        for (int clock : {25175, 31500, 108000}) {
            SCOPED_TRACE(testing::Message() << c.profile << " " << clock);
            SetUp();
            Probed(c.profile, "rgb526");
            ASSERT_EQ(IBMRGB52x_Init_Stdmode(clock), 1);
            // The mode's clock is in kHz and the 52x search works in units of 100 Hz, so 25175
            // becomes 251750. The pair is separated before either search.
            unsigned long pixel = static_cast<unsigned long>(clock) * 10, memory = c.memory;
            CheckRGBClockInteraction(&pixel, &memory);
            unsigned long m = 0, n = 0, p = 0, cc = 0;
            const unsigned long wantPixel = RGB526_CalculateMNPCForClock(
                c.reference, pixel, TRUE, 650000, 2200000, &m, &n, &p, &cc);
            // The first search left its own p here; the memory clock must start again from 1.
            p = 1;
            const unsigned long wantMemory = RGB526_CalculateMNPCForClock(
                c.reference, memory, FALSE, 650000, 2200000, &m, &n, &p, &cc);
            const ChipClocks got = chipRamdacClocks();
            EXPECT_EQ(got.pixel, std::uint64_t(wantPixel) * 100);
            EXPECT_EQ(got.memory, std::uint64_t(wantMemory) * 100);
            EXPECT_GE(got.pixel, std::uint64_t(pixel) * 100);
            EXPECT_EQ(chipRamdacRegister(0x10), 5);
            EXPECT_EQ(chipRamdacRegister(0x08), 5);
            TearDown();
        }
}

TEST_F(Ramdac, The640) {
    for (const char* profile : {"glintmx-gamma", "glint500tx-delta"})
        for (int bpp : {8, 16, 32}) {
            SCOPED_TRACE(testing::Message() << profile << " " << bpp);
            SetUp();
            Probed(profile, "rgb640", bpp);
            ASSERT_EQ(ActualDacId, 7u);
            ASSERT_EQ(IBMRGB52x_Init_Stdmode(25175), 1);
            const int k = bpp == 8 ? 3 : bpp == 16 ? 5 : 9;
            std::vector<CARD8> atTwoHundred;
            // The order of the writes to 0x200 matters, not just the last value, so they are
            // picked from the log.
            for (const ChipRamdacWrite& w : chipTakeLog().ramdac)
                if (w.index == 0x200) atTwoHundred.push_back(w.value);
            EXPECT_EQ(atTwoHundred, (std::vector<CARD8>{0, 0, 0, 0x44}));
            for (CARD16 i = 0x100; i <= 0x13C; i += 4)
                EXPECT_EQ(chipRamdacRegister(i), k) << std::hex << i;
            EXPECT_EQ(chipRamdacRegister(0x0A), 0xC0);
            EXPECT_EQ(chipRamdacRegister(0x13) & 4, 4);
            unsigned long m = 0, n = 0, p = 0, c = 0;
            // The 640 search takes kHz, hence the factor of 1000 to reach Hz below.
            const unsigned long want = RGB640_CalculateMNPCForClock(
                glintGamma ? 28322 : 40000, 25175, TRUE, 65000, 220000, &m, &n, &p, &c);
            EXPECT_EQ(chipRamdacClocks().pixel, std::uint64_t(want) * 1000);
            EXPECT_GE(want, 25175u);
            TearDown();
        }
}

TEST_F(Ramdac, InitClearsIndexStepping) {
    Probed("permedia-delta", "rgb526");
    // The value comes first and the offset second. Bit 0 of 0x4038 must go while bit 1 stays, and
    // the high index byte must return to 0.
    GLINT_WRITE_REG(0x03, 0x4038);
    GLINT_WRITE_REG(0x02, 0x4028);
    glintIBMRGB_Init();
    EXPECT_EQ(GLINT_READ_REG(0x4038), 0x02u);
    EXPECT_EQ(GLINT_READ_REG(0x4028), 0u);
}

} // namespace
