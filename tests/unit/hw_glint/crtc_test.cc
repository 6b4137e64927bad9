// A mode line turned into each family's timing registers, and what the
// model decodes from them once programmed.
#include "unit/hw_glint/mode_fixture.h"

namespace {

using Crtc = GlintMode;

// Each test probes a board profile, lets glintCalcCRTCRegs turn a mode line into the glintCRTCRegs
// record, and checks that record; some go on to glintSetCRTCRegs, which writes the record to the
// simulated chip. The chip side is then read back three ways: decoded through chipVideo, raw
// through chipRegister, or as a list of writes from chipTakeLog. Tests that loop over several
// boards call SetUp and TearDown themselves around every case. As gtest also runs both around the
// whole test, they must bear being run twice in a row.
struct TimingCase {
    const char* profile;
    int bpp;
    int shift;   // pixels to packed units
    bool halved; // the Permedia 2 halving once more
};
// Shift and halving combine: permedia2 at 16 bits turns 1024 pixels into 1024 >> 1 = 512, then
// 256, while at 8 bits it stops at 1024 >> 2 = 256. The permedia2v at 8 bits halves that again to
// 128.
const TimingCase timingCases[] = {
    {"glintmx-gamma", 8, 3, false},  {"glint500tx-delta", 32, 1, false},
    {"permedia-delta", 8, 2, false}, {"permedia-delta", 16, 1, false},
    {"permedia2", 8, 2, false},      {"permedia2", 16, 1, true},
    {"ti-permedia2", 32, 0, true},   {"permedia2v", 8, 2, true},
    {"permedia2v", 16, 1, true},
};

TEST_F(Crtc, HorizontalValuesInPackedUnitsAndVerticalInLines) {
    for (const TimingCase& c : timingCases) {
        SCOPED_TRACE(testing::Message() << c.profile << " at " << c.bpp);
        SetUp();
        Probed(c.profile, c.bpp);
        ModeLineRec* m = Mode();
        // The literals 1024 and 768 below stand for the visible size, so a mode of another width
        // would make every later expectation meaningless.
        ASSERT_EQ(m->CrtcHDisplay, 1024);
        glintCalcCRTCRegs(&glintCRTCRegs, m);
        const glintCRTCRegRec& r = glintCRTCRegs;
        const int half = c.halved ? 1 : 0;
        auto packed = [&](int pixels) { return static_cast<CARD32>((pixels >> c.shift) >> half); };
        EXPECT_EQ(r.h_total, packed(m->CrtcHTotal));
        // Sync is counted from the end of the visible part, not from the start of the line, hence
        // the 1024 taken off. The blanking thus comes first in the count and ends at total minus
        // 1024.
        EXPECT_EQ(r.h_sync_start, packed(m->CrtcHSyncStart - 1024));
        EXPECT_EQ(r.h_sync_end, packed(m->CrtcHSyncEnd - 1024));
        EXPECT_EQ(r.h_blank_end, packed(m->CrtcHTotal - 1024));
        EXPECT_EQ(r.half_horizontal, c.halved);
        // The stride is not halved a second time, whatever c.halved says: a displayWidth of 1024
        // at shift 2 gives 512 >> 2 = 128.
        EXPECT_EQ(r.screen_stride, static_cast<CARD32>(glintInfoRec.displayWidth / 2 >> c.shift));
        EXPECT_EQ(r.v_total, static_cast<CARD32>(m->CrtcVTotal));
        EXPECT_EQ(r.v_sync_start, static_cast<CARD32>(m->CrtcVSyncStart - 768 + 1));
        EXPECT_EQ(r.v_sync_end, static_cast<CARD32>(m->CrtcVSyncEnd - 768 + 1));
        EXPECT_EQ(r.v_blank_end, static_cast<CARD32>(m->CrtcVTotal - 768));
        // VBlank is a driver global that glintCalcCRTCRegs sets beside the record.
        EXPECT_EQ(VBlank, m->CrtcVTotal - 768);
        EXPECT_EQ(r.clock, 65000u);

        glintSetCRTCRegs(&glintCRTCRegs);
        const ChipVideo v = chipVideo();
        EXPECT_EQ(v.hTotal, r.h_total);
        // The active width has no field of its own; it is what the total leaves after the
        // blanking.
        EXPECT_EQ(v.hActive, r.h_total - r.h_blank_end);
        EXPECT_EQ(v.hSyncStart, r.h_sync_start);
        EXPECT_EQ(v.hSyncEnd, r.h_sync_end);
        EXPECT_EQ(v.vTotal, r.v_total);
        EXPECT_EQ(v.vActive, 768u);
        EXPECT_EQ(v.vSyncStart, r.v_sync_start - 1);
        EXPECT_EQ(v.vSyncEnd, r.v_sync_end - 1);
        EXPECT_EQ(v.displayStart, 0u);
        EXPECT_EQ(v.control, r.video_control);
        EXPECT_EQ(v.bitsPerPixel, static_cast<unsigned>(glintInfoRec.bitsPerPixel));
        TearDown();
    }
}

// Comparing rows shows the effect of a flag: on the glintmx-gamma, V_PVSYNC alone takes 0xBA to
// 0xB8, and V_PHSYNC with it goes on to 0xB0. On the permedia2, V_DBLSCAN adds 4 (0x29 to 0x2D),
// and sync on green without polarity flags gives the same 0x29 as both positive polarities.
TEST_F(Crtc, VideoControlBySyncPolarityGreenSyncAndDoubleScan) {
    const struct {
        const char* profile;
        int flags;
        bool syncOnGreen;
        CARD32 control;
    } cases[] = {
        {"glintmx-gamma", 0, false, 0xBA},
        {"glintmx-gamma", V_PHSYNC | V_PVSYNC, false, 0xB0},
        {"glintmx-gamma", V_PVSYNC, false, 0xB8},
        {"permedia2", 0, false, 0x79},
        {"permedia2", V_PHSYNC | V_PVSYNC, false, 0x29},
        {"permedia2", V_PHSYNC | V_PVSYNC | V_DBLSCAN, false, 0x2D},
        {"permedia2", V_DBLSCAN, false, 0x7D},
        {"permedia2", 0, true, 0x29},
        {"permedia2", V_DBLSCAN, true, 0x2D},
        {"permedia-delta", V_PHSYNC, false, 0x69},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.profile << " flags " << c.flags << " green " << c.syncOnGreen);
        SetUp();
        // A bare braced list cannot be an operand of the conditional operator, so both arms spell
        // out the type.
        Probed(c.profile, 8,
               c.syncOnGreen ? std::initializer_list<int>{OPTION_SYNC_ON_GREEN}
                             : std::initializer_list<int>{});
        // The flags are set after the probe and before the calculation, which reads them from the
        // mode.
        Mode()->Flags = c.flags;
        glintCalcCRTCRegs(&glintCRTCRegs, Mode());
        EXPECT_EQ(glintCRTCRegs.video_control, c.control);
        TearDown();
    }
}

TEST_F(Crtc, Permedia2PixelTimingAtAHighClock) {
    Probed("permedia2", 32, {}, {}, 110000);
    // Read before the calculation, because glintCalcCRTCRegs itself changes this register; the
    // test wants the old bits kept and 0xC00 added.
    const CARD32 config = chipRegister(0x0070);
    glintCalcCRTCRegs(&glintCRTCRegs, Mode());
    // n = 32 x 25 x 110000 / 916352 + 1 = 97, held at 32, so m = 0 is raised to 9.
    EXPECT_EQ(chipRegister(0x3078), 0x908u);
    EXPECT_EQ(chipRegister(0x0070), config | 0xC00);
    EXPECT_EQ(glintCRTCRegs.mem_control, 4u * 4); // 4 x ceil(3960000 / 1100000)
    // Written directly, each after a wait for FIFO space.
    const ChipLog log = chipTakeLog();
    for (std::size_t i = 0; i < log.registers.size(); i++)
        if (log.registers[i].write) {
            // The index is unsigned, so a write in first place would make i - 1 wrap round; the
            // assertion stops the test before that.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(log.registers[i - 1].offset, 0x0018u);
        }
}

// With neither clock usable the record's clock is 0, which would be the divisor of the memory
// timing. The calculation has to skip that step and carry over what register 0x0040 already holds.
TEST_F(Crtc, AModeWithoutAClockNeverReachesTheMemoryTimingDivision) {
    Probed("permedia2", 8);
    // A copy, so the mode in the driver's ring keeps its clock.
    ModeLineRec m = *Mode();
    m.Clock = -1;
    m.SynthClock = 0;
    glintCalcCRTCRegs(&glintCRTCRegs, &m);
    EXPECT_EQ(glintCRTCRegs.clock, 0u);
    EXPECT_EQ(glintCRTCRegs.mem_control, chipRegister(0x0040));
}

// The column named less is what glintSetCRTCRegs takes off the horizontal blank end and total as
// it writes them: 2 with either RAMDAC, 1 with the FireGL option. The record keeps the full
// values, so a change to the subtraction belongs in the writing step.
TEST_F(Crtc, GlintWordsFollowTheRamdacAndTheBoardOption) {
    const struct {
        const char* ramdac;
        bool firegl;
        CARD32 fb, ramdacControl, less;
    } cases[] = {
        {"rgb526", false, 0xA07, 0x44, 2},
        {"rgb640", false, 0xA07, 4, 2},
        {"rgb526", true, 0x907, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ramdac << " " << c.firegl);
        SetUp();
        Probed("glintmx-gamma", 8,
               c.firegl ? std::initializer_list<int>{OPTION_FIREGL_3000}
                        : std::initializer_list<int>{},
               {}, 65000, 1024, c.ramdac);
        glintCalcCRTCRegs(&glintCRTCRegs, Mode());
        EXPECT_EQ(glintCRTCRegs.pixel_timing, 5u);
        EXPECT_EQ(glintCRTCRegs.fb_control, c.fb);
        EXPECT_EQ(glintCRTCRegs.ramdac_control, c.ramdacControl);
        glintSetCRTCRegs(&glintCRTCRegs);
        EXPECT_EQ(chipRegister(0x1808), c.fb);
        EXPECT_EQ(chipRegister(0x3078), 5u);
        EXPECT_EQ(chipRegister(0x3080), c.ramdacControl);
        EXPECT_EQ(chipRegister(0x3040), glintCRTCRegs.h_blank_end - c.less);
        EXPECT_EQ(chipRegister(0x3048), glintCRTCRegs.h_total - c.less);
        TearDown();
    }
}

TEST_F(Crtc, PipelineDefaultsSetThePitchMasksAndPixelSize) {
    for (const char* profile : {"glintmx-gamma", "permedia-delta", "permedia2"}) {
        SCOPED_TRACE(profile);
        SetUp();
        Probed(profile, 8);
        glintCalcCRTCRegs(&glintCRTCRegs, Mode());
        glintSetCRTCRegs(&glintCRTCRegs);
        const ChipLog log = chipTakeLog();
        // Comparing with a one-element list checks the count as well as the value: a second write
        // to the register fails even if it repeats the same word.
        EXPECT_EQ(WritesTo(log, 0x8880), std::vector<CARD32>{static_cast<CARD32>(pprod)});
        EXPECT_EQ(WritesTo(log, 0x8AC0), std::vector<CARD32>{0xFFFFFFFF});
        EXPECT_EQ(WritesTo(log, 0x8C00), std::vector<CARD32>{0xC00});
        // The two families take the pixel size in different registers and codes: at 8 bits it is 2
        // in 0x80C0 for a GLINT, 0 in 0x8AD0 for the others.
        const CARD32 pixelSize = IsGlintFamily(coprotype) ? 0x80C0 : 0x8AD0;
        EXPECT_EQ(WritesTo(log, pixelSize),
                  std::vector<CARD32>{IsGlintFamily(coprotype) ? 2u : 0u});
        TearDown();
    }
}

} // namespace

namespace {

TEST_F(Crtc, RegisterDumpsPrintEveryRowAndValue) {
    Probed("permedia2", 8);
    chipSetDeferred(false); // the latch read back is the one just written
    // This value is chosen for its decimal column, which the dump fills with dashes instead of a
    // number.
    GLINT_SLOW_WRITE_REG(0xFFFF0000, 0x8028);
    testing::internal::CaptureStderr();
    glintDumpRegs();
    glintDumpCoreDrawRegs();
    const std::string out = testing::internal::GetCapturedStderr();
    for (const char* row :
         {"\n 0x3000\t", "\n 0x3020\t", "\n 0x3080\t", "\n 0x8000\t", "\n 0x8020\t"})
        EXPECT_NE(out.find(row), std::string::npos) << row;
    char line[32];
    // The expected text is built from the register's present value, so it holds for whatever the
    // probe left there. At most 23 characters are needed (10 for the hex, 11 for the decimal, two
    // spaces), which fits the buffer.
    std::snprintf(line, sizeof line, "0x%08x %5d ", chipRegister(0x3010), chipRegister(0x3010));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("0xffff0000 ----- "), std::string::npos) << out;
}

} // namespace
