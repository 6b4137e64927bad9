// What the probe settles after finding the board: depth and weight, DAC
// speeds, the virtual size, the mode ring and the pitch.
#include "unit/hw_glint/glint_fixture.h"

namespace {

using Settle = GlintBoard;

// One depth request against one chip and RAMDAC pair. The message is the whole log line that
// explains a replaced depth; an empty one also demands that no "does not support" line appears.
struct DepthCase {
    const char* profile;
    const char* ramdac;
    int asked, bpp; // cvnbpp before and after
    int depth, bitsPerPixel;
    const char* message; // empty: none
};
// The RAMDAC counts as much as the chip: an MX asked for 16 drops to 15 with the rgb526 but stays
// at 16 with the rgb640, where a 15 is raised to 16 instead. A 24 raised to 32 keeps depth 24 in
// 32-bit pixels, and -1 ends up as 8.
const DepthCase depthCases[] = {
    {"glintmx-gamma", "rgb526", 16, 15, 15, 16,
     "(**) GLINT: Glint 500TX/MX does not support 16bpp. Using 15bpp mode.\n"},
    {"glintmx-gamma", "rgb640", 16, 16, 16, 16, ""},
    {"glintmx-gamma", "rgb640", 15, 16, 16, 16,
     "(**) GLINT: Glint MX with IBM640 does not support 15bpp. Using 16bpp mode.\n"},
    {"glint500tx-delta", "rgb526", 24, 32, 24, 32,
     "(**) GLINT: Glint 500TX/MX does not support 24bpp. Using 32bpp mode.\n"},
    {"glint500tx-delta", "rgb526", 15, 15, 15, 16, ""},
    {"permedia-delta", "rgb526", 24, 32, 24, 32,
     "(**) GLINT: Permedia does not support 24bpp. Using 32bpp mode.\n"},
    {"permedia-delta", "rgb526", 16, 16, 16, 16, ""},
    {"permedia2", "rgb526", 24, 24, 24, 24, ""},
    {"permedia2", "rgb526", -1, 8, 8, 8, ""},
};

TEST_F(Settle, DepthFollowsChipAndRamdac) {
    for (const DepthCase& c : depthCases) {
        SCOPED_TRACE(testing::Message() << c.profile << " " << c.ramdac << " " << c.asked);
        // The framework has already run SetUp once, so this starts the fixture over for each row.
        // SetUp and TearDown must therefore both stand being run twice in a row.
        SetUp();
        Board(c.profile, c.ramdac);
        cvnbpp = c.asked;
        ASSERT_TRUE(RunProbe()) << log;
        EXPECT_EQ(cvnbpp, c.bpp);
        EXPECT_EQ(glintInfoRec.depth, c.depth);
        EXPECT_EQ(glintInfoRec.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(Logged("does not support"), *c.message != '\0') << log;
        if (*c.message) {
            EXPECT_TRUE(Logged(c.message)) << log;
        }
        if (c.bpp == 8) {
            EXPECT_EQ(cvnweight.green, 8);
            EXPECT_EQ(defaultColorVisualClass, -1);
        } else {
            // Green follows the depth and not the pixel size: 15 gives 5 bits, 16 gives 6, and
            // depth 24 gives 8 in both 24-bit and 32-bit pixels.
            const int green = c.depth == 15 ? 5 : c.depth == 16 ? 6 : 8;
            EXPECT_EQ(cvnweight.green, green);
            EXPECT_EQ(defaultColorVisualClass, glintInfoRec.defaultVisual);
        }
        TearDown();
    }
}

TEST_F(Settle, AnUnknownDepthIsRefused) {
    Board("permedia2");
    cvnbpp = 12;
    EXPECT_FALSE(RunProbe());
    EXPECT_TRUE(Logged("Invalid bpp.\n")) << log;
}

// The depth has to be above 8 here, since at 8 bpp the class stays at -1. The value 4 is TrueColor
// in the X protocol, and it must reach both the record and the server's default.
TEST_F(Settle, UnconfiguredVisualBecomesTrueColor) {
    Board("permedia2");
    glintInfoRec.defaultVisual = -1;
    cvnbpp = 16;
    ASSERT_TRUE(RunProbe());
    EXPECT_EQ(glintInfoRec.defaultVisual, 4);
    EXPECT_EQ(defaultColorVisualClass, 4);
}

// The four speeds go with 8, 16, 24 and 32 bpp, and maxClock is the entry at bpp / 8 - 1. A
// permedia2 at 32 bpp takes entry 3, 110000, while a permedia2v at 24 bpp takes entry 2, 150000.
TEST_F(Settle, DacSpeedsByFamily) {
    const struct {
        const char* profile;
        int speeds[4];
        int bpp, maxClock;
    } cases[] = {
        {"glintmx-gamma", {220000, 220000, 220000, 220000}, 32, 220000},
        {"permedia-delta", {200000, 100000, 50000, 50000}, 16, 100000},
        {"permedia2", {230000, 230000, 150000, 110000}, 32, 110000},
        {"permedia2v", {230000, 230000, 150000, 110000}, 24, 150000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        SetUp();
        Board(c.profile);
        cvnbpp = c.bpp;
        ASSERT_TRUE(RunProbe()) << log;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(glintInfoRec.dacSpeeds[i], c.speeds[i]) << i;
        EXPECT_EQ(glintInfoRec.maxClock, c.maxClock);
        TearDown();
    }
    // A configured entry stays.
    SetUp();
    Board("permedia2");
    // The built-in value for this entry is 230000, so finding 135000 in maxClock too shows that
    // the limit is taken from the configured table and not from the family's defaults.
    glintInfoRec.dacSpeeds[0] = 135000;
    ASSERT_TRUE(RunProbe());
    EXPECT_EQ(glintInfoRec.dacSpeeds[0], 135000);
    EXPECT_EQ(glintInfoRec.maxClock, 135000);
}

// The first mode wins by its place in the list, and the virtual size is then taken from it, so the
// configured 1600x1200 leaves no trace.
TEST_F(Settle, GlintKeepsOneModeAndIgnoresTheVirtualSize) {
    Board("glintmx-gamma");
    AddMode(1024, 768);
    AddMode(800, 600);
    glintInfoRec.virtualX = 1600;
    glintInfoRec.virtualY = 1200;
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_TRUE(Logged("(**) GLINT: Virtual coordinates - Not supported. Ignoring.\n")) << log;
    EXPECT_TRUE(Logged("(--) GLINT: 3Dlabs TX/MX only supports one modeline.\n")) << log;
    EXPECT_EQ(Modes(), std::vector<std::string>{"1024x768"});
    EXPECT_EQ(glintInfoRec.virtualX, 1024);
    EXPECT_EQ(glintInfoRec.virtualY, 768);
}

// Three modes fail for three different reasons: 1022 leaves 2 when divided by 4, 1600 is over
// 1536, and the 800x600 is interlaced. The first one is also the head of the ring, so deleting it
// must move the record's mode pointer on to a survivor.
TEST_F(Settle, PermediaWalksTheWholeRing) {
    Board("permedia-delta");
    AddMode(1022, 768); // first, and deleted
    AddMode(1600, 1200);
    AddMode(800, 600, V_INTERLACE);
    AddMode(1024, 768);
    AddMode(640, 480);
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_TRUE(Logged("(**) GLINT: Horizontal Resolution 1022 not divisible by a factor of 4, "
                       "removing modeline.\n"))
        << log;
    EXPECT_TRUE(Logged("HDisplay is 1600, cannot support HDisplay > 1536, deleting.\n")) << log;
    EXPECT_TRUE(Logged("(**) GLINT: Cannot support interlaced modes, deleting.\n")) << log;
    EXPECT_EQ(Modes(), (std::vector<std::string>{"1024x768", "640x480"}));
    EXPECT_EQ(glintInfoRec.virtualX, 1024);
    EXPECT_EQ(glintInfoRec.virtualY, 768);
}

// A configured virtual size is a limit and is not shrunk to the surviving mode: only 640x480 is
// left, yet the width and the pitch stay at 800.
TEST_F(Settle, ModesLargerThanAConfiguredVirtualSizeGo) {
    Board("permedia2");
    AddMode(1024, 768);
    AddMode(640, 480);
    glintInfoRec.virtualX = 800;
    glintInfoRec.virtualY = 600;
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_TRUE(Logged("(--) GLINT: Resolution 1024x768 too large for virtual 800x600\n")) << log;
    EXPECT_EQ(Modes(), std::vector<std::string>{"640x480"});
    EXPECT_EQ(glintInfoRec.virtualX, 800);
    EXPECT_EQ(glintInfoRec.displayWidth, 800);
}

TEST_F(Settle, WithoutModesTheProbeFails) {
    Board("permedia2");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(glintProbe());
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("No modes specified in the CVNConfig file.\n"),
        std::string::npos);
}

// The same mode passes once the flag is cleared, so the interlace flag alone decides. The last
// call only ends the capture and drops its text.
TEST_F(Settle, InterlacedModesAreInvalid) {
    ModeLineRec mode{};
    mode.HDisplay = 640;
    mode.Flags = V_INTERLACE;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(glintValidMode(&mode, TRUE, 0));
    mode.Flags = 0;
    EXPECT_TRUE(glintValidMode(&mode, TRUE, 0));
    testing::internal::GetCapturedStderr();
}

// Pitches go in steps of 32, but not each step can be built from three fields. 864 would need 512
// + 256 + 64 + 32, four parts, so it moves up to 896, which is 512 + 256 + 128.
TEST_F(Settle, PitchIsTheNextWidthTheTableKnows) {
    const struct {
        const char* profile;
        int width, displayWidth, pprod;
    } cases[] = {
        {"glintmx-gamma", 480, 512, 0x5}, {"glintmx-gamma", 864, 896, 0xE5},
        {"permedia2", 864, 896, 0xE5},    {"permedia-delta", 480, 512, 0xDC},
        {"permedia2", 1000, 1024, 0x125}, {"glintmx-gamma", 1280, 1280, 0x26},
        {"permedia2", 2048, 2048, 0x16E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << " " << c.width);
        SetUp();
        Board(c.profile);
        AddMode(c.width, 400);
        ASSERT_TRUE(RunProbe()) << log;
        EXPECT_EQ(glintInfoRec.displayWidth, c.displayWidth);
        EXPECT_EQ(pprod, c.pprod);
        TearDown();
    }
}

TEST_F(Settle, PitchTablesCoverTheirWidths) {
    // Each code's three fields add up to the width the entry stands for.
    for (const auto* table : {&partprod500TX, &partprodPermedia})
        for (int i = 0; i <= 128; i++) {
            // A code packs three fields of 3 bits. A field of 0 adds nothing and p adds 1 << (p +
            // 4), from 32 for 1 to 2048 for 7. So 0xE5 holds 5, 4 and 3, or 512 + 256 + 128 = 896,
            // and belongs at index 28.
            const int code = (*table)[i];
            // A negative entry marks a width with no code, which the pitch search has to step
            // over.
            if (code < 0) continue;
            int width = 0;
            for (int shift = 0; shift <= 6; shift += 3)
                if (int p = (code >> shift) & 7) width += 1 << (p + 4);
            EXPECT_EQ(width, i * 32) << i;
        }
    EXPECT_EQ(partprod500TX[128], 0x3F);
    EXPECT_EQ(partprodPermedia[128], -1);
}

// 4100 rounds up to 4128, index 129, one past the last entry. 2080 is a multiple of 32 inside the
// table, but the Permedia has no usable entry from there on, so the search runs off the same end.
// Each probe exits in a child process, which lets the second case follow the first.
TEST_F(Settle, AWidthPastTheTablesIsFatal) {
    Board("permedia2");
    AddMode(640, 480);
    glintInfoRec.virtualX = 4100;
    glintInfoRec.virtualY = 480;
    EXPECT_EXIT(glintProbe(), testing::ExitedWithCode(1), "Can't handle pitch 4128\n");
    Board("permedia2");
    glintInfoRec.virtualX = 2080;
    EXPECT_EXIT(glintProbe(), testing::ExitedWithCode(1), "Can't handle pitch 4128\n");
}

} // namespace
