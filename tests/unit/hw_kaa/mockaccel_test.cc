// The software drawing engine itself: its fills and copies against the
// pixel reference, its call log and busy state, and a failure for every
// call against a restriction it declared.
#include <gtest/gtest-spi.h>

#include <cstring>
#include <functional>

#include "core/gc/gc.h"
#include "unit/hw_kaa/mockaccel.h"

namespace {

using namespace kaatest;

// The failures one call adds to the running test.
int FailuresOf(const std::function<void()>& call) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        call();
    }
    // Counted once the inner scope has ended and the real reporter is back, so a failure in the
    // caller's own EXPECT is reported normally and is not swallowed here.
    return results.size();
}

// The parameter is the pixel size in bits: each TEST_P runs at 8, 16, 24 and 32, and its generated
// name ends in bpp8 to bpp32.
class MockTest : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Sizes, MockTest, ::testing::Values(8, 16, 24, 32),
                         [](const auto& info) { return "bpp" + std::to_string(info.param); });

TEST_P(MockTest, FillsAndCopiesMatchThePixelReference) {
    MockConfig c;
    c.bitsPerPixel = GetParam();
    c.width = 80;
    c.height = 50;
    MockAccel mock(c);
    std::mt19937 rng(5);
    mock.memory().Randomize(rng);
    // Taken before anything is drawn, so the reference fill and the engine's fill start from the
    // same random pixels.
    refr::Image expect = mock.memory();
    const AccelInfoRec& a = cvnAccelInfoRec;
    EXPECT_EQ(a.FramebufferBase, mock.memory().bytes.data());

    refr::Fill f;
    f.alu = GXxor;
    f.planemask = 0x00ff0f0fu;
    // Cut to the pixel size, so the colour handed over is one a pixel can hold: 0x56 at 8 bits,
    // 0x3456 at 16, and 0x123456 at 24 and 32.
    f.fg = 0x123456u & refr::PixelMask(c.bitsPerPixel);
    a.SetupForFillRectSolid(static_cast<int>(f.fg), f.alu, f.planemask);
    // The primitive takes a width and a height, while FillBox below takes the corner just past the
    // box: 3 + 20 = 23 and 4 + 7 = 11.
    a.SubsequentFillRectSolid(3, 4, 20, 7);
    refr::FillBox(expect, 3, 4, 23, 11, f);
    // Holds because the default configuration declares ACCEL_SYNC_NEEDED; without that flag the
    // engine does not track whether it is busy.
    EXPECT_TRUE(mock.busy());
    a.Sync();
    EXPECT_FALSE(mock.busy());
    EXPECT_TRUE(mock.memory() == expect);

    // Overlapping copies, each in the directions its overlap needs.
    struct Copy {
        // A direction of 1 walks towards higher coordinates and -1 towards lower ones; x1, y1 is
        // the source corner and x2, y2 the destination corner.
        int xdir, ydir, x1, y1, x2, y2, w, h;
    };
    // The first copy moves its box up and left by 6 and 4, so it must run forwards. The second
    // moves it back, so it must run backwards. The third shifts rows of 60 pixels right by 5
    // within the same scanlines, so x alone has to be reversed.
    for (const Copy k : {Copy{1, 1, 10, 10, 4, 6, 30, 20}, Copy{-1, -1, 4, 6, 10, 10, 30, 20},
                         Copy{-1, 1, 0, 30, 5, 30, 60, 8}}) {
        refr::Image ref = mock.memory();
        // Reads from the engine's memory and writes to ref, so an overlap cannot feed back into
        // the reference. It has to run before the copy below changes that memory.
        for (int j = 0; j < k.h; j++)
            for (int i = 0; i < k.w; i++)
                ref.Put(k.x2 + i, k.y2 + j, mock.memory().Get(k.x1 + i, k.y1 + j));
        a.SetupForScreenToScreenCopy(k.xdir, k.ydir, GXcopy, ~0u, -1);
        a.SubsequentScreenToScreenCopy(k.x1, k.y1, k.x2, k.y2, k.w, k.h);
        a.Sync();
        EXPECT_TRUE(mock.memory() == ref) << "copy " << k.xdir << ", " << k.ydir;
    }
    EXPECT_EQ(mock.Count("SubsequentScreenToScreenCopy"), 3);
    EXPECT_EQ(mock.calls().front(),
              (MockCall{"SetupForFillRectSolid",
                        {static_cast<long>(f.fg), GXxor, static_cast<long>(0x00ff0f0fu)}}));
}

TEST(Mock, CopyInTheWrongDirectionShowsInThePixels) {
    MockConfig c;
    c.width = 64;
    c.height = 4;
    MockAccel mock(c);
    for (int x = 0; x < 64; x++)
        mock.memory().Put(x, 0, static_cast<CARD32>(x));
    // With dx = 1, pixel 0 is written to 1, then pixel 1, by now 0, is written to 2, and so on up
    // to 10. A copy that handled the overlap would leave 0 to 9 there instead.
    cvnAccelInfoRec.SetupForScreenToScreenCopy(1, 1, GXcopy, ~0u, -1);
    cvnAccelInfoRec.SubsequentScreenToScreenCopy(0, 0, 1, 0, 10, 1);
    // Copied left to right over itself: the first pixel runs along.
    for (int x = 1; x <= 10; x++)
        EXPECT_EQ(mock.memory().Get(x, 0), 0u);
}

TEST(Mock, EveryDeclaredRestrictionFailsTheCallAgainstIt) {
    struct Case {
        const char* what;
        MockConfig config;
        // A plain function pointer is enough, as the lambdas capture nothing: they reach the
        // engine through the global record, which is filled in when the loop constructs it.
        void (*call)();
    };
    // With 24 bits a pixel has three bytes for the equal-bytes rule to compare, and the small 32
    // by 8 memory puts its edge within easy reach.
    auto config = [](unsigned flags, unsigned fill, unsigned copy) {
        MockConfig c;
        c.bitsPerPixel = 24;
        c.width = 32;
        c.height = 8;
        c.accelFlags = flags;
        c.fillRestrictions = fill;
        c.copyRestrictions = copy;
        return c;
    };
    // Each call breaks a single rule, which is why the loop can demand exactly one failure; a case
    // that broke two would not show which check fired.
    const Case cases[] = {
        {"right to left under 0x1000", config(ACCEL_COPY_LEFT_TO_RIGHT, 0, 0),
         [] { cvnAccelInfoRec.SetupForScreenToScreenCopy(-1, -1, GXcopy, ~0u, -1); }},
        {"unequal directions under 0x800", config(ACCEL_COPY_SAME_DIRECTIONS, 0, 0),
         [] { cvnAccelInfoRec.SetupForScreenToScreenCopy(1, -1, GXcopy, ~0u, -1); }},
        {"transparent copy, opaque only", config(0, 0, RESTRICT_OPAQUE_ONLY),
         [] { cvnAccelInfoRec.SetupForScreenToScreenCopy(1, 1, GXcopy, ~0u, 7); }},
        {"copy with GXxor, GXcopy only", config(0, 0, RESTRICT_COPY_ROP),
         [] { cvnAccelInfoRec.SetupForScreenToScreenCopy(1, 1, GXxor, ~0u, -1); }},
        {"fill with GXor, GXcopy only", config(0, RESTRICT_COPY_ROP, 0),
         [] { cvnAccelInfoRec.SetupForFillRectSolid(0, GXor, ~0u); }},
        {"fill under a partial plane mask", config(0, RESTRICT_FULL_PLANEMASK, 0),
         [] { cvnAccelInfoRec.SetupForFillRectSolid(0, GXcopy, 0xff00ffu); }},
        {"fill with unequal bytes", config(0, RESTRICT_EQUAL_RGB_BYTES, 0),
         [] { cvnAccelInfoRec.SetupForFillRectSolid(0x102030, GXcopy, ~0u); }},
        {"fill without set-up", config(0, 0, 0),
         [] { cvnAccelInfoRec.SubsequentFillRectSolid(0, 0, 1, 1); }},
        {"copy without set-up", config(0, 0, 0),
         [] { cvnAccelInfoRec.SubsequentScreenToScreenCopy(0, 0, 1, 1, 2, 2); }},
        {"fill past video memory", config(0, 0, 0),
         [] {
             // The set-up is valid, so the one failure comes from the bounds: x 30 plus width 3
             // ends at 33 in scanlines of 32 pixels.
             cvnAccelInfoRec.SetupForFillRectSolid(0, GXcopy, ~0u);
             cvnAccelInfoRec.SubsequentFillRectSolid(30, 0, 3, 1);
         }},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case, gone before the next is built. The cases without set-up
        // depend on this, since a set-up left from an earlier case would satisfy them.
        MockAccel mock(c.config);
        EXPECT_EQ(FailuresOf(c.call), 1) << c.what;
    }
    // The same calls within what the engine declared are fine.
    MockAccel mock(config(ACCEL_COPY_LEFT_TO_RIGHT | ACCEL_COPY_SAME_DIRECTIONS,
                          RESTRICT_COPY_ROP | RESTRICT_FULL_PLANEMASK | RESTRICT_EQUAL_RGB_BYTES,
                          RESTRICT_OPAQUE_ONLY | RESTRICT_COPY_ROP));
    EXPECT_EQ(FailuresOf([] {
                  cvnAccelInfoRec.SetupForScreenToScreenCopy(1, 1, GXcopy, 0xffffffu, -1);
                  cvnAccelInfoRec.SubsequentScreenToScreenCopy(0, 0, 1, 1, 2, 2);
                  cvnAccelInfoRec.SetupForFillRectSolid(0x404040, GXcopy, 0xffffffu);
                  // Ends exactly at the last pixel, 29 + 3 = 32 and 7 + 1 = 8, so the bounds check
                  // must accept a box that touches the edge.
                  cvnAccelInfoRec.SubsequentFillRectSolid(29, 7, 3, 1);
                  cvnAccelInfoRec.Sync();
              }),
              0);
}

TEST(Mock, InstallsItsLimitsAndPutsTheRecordsBack) {
    const AccelInfoRec before = cvnAccelInfoRec;
    {
        MockConfig c;
        c.bitsPerPixel = 16;
        c.width = 64;
        c.height = 16;
        c.accelFlags = ACCEL_SYNC_NEEDED | ACCEL_COPY_LEFT_TO_RIGHT;
        c.colorExpandFlags = CE_SCANLINE_PAD_DWORD | CE_TRANSPARENT_ONLY;
        c.errorTermBits = 16;
        c.dashPatternMaxLength = 64;
        c.scratchBufferSize = 256;
        c.colorExpandWindow = 4096;
        MockAccel mock(c);
        const AccelInfoRec& a = cvnAccelInfoRec;
        EXPECT_EQ(a.AccelFlags, c.accelFlags);
        EXPECT_EQ(a.ColorExpandFlags, c.colorExpandFlags);
        EXPECT_EQ(a.ErrorTermBits, 16);
        EXPECT_EQ(a.DashPatternMaxLength, 64);
        EXPECT_EQ(a.FullPlanemask, 0xffffu);
        // The scratch buffer ends where video memory does: 64 x 16 pixels of 2 bytes make 2048
        // bytes, less 256 gives offset 1792.
        EXPECT_EQ(a.ScratchBufferOffset, 64 * 16 * 2 - 256);
        EXPECT_EQ(a.ScratchBufferAddress, a.FramebufferBase + a.ScratchBufferOffset);
        EXPECT_EQ(a.CPUToScreenColorExpandBase, mock.colorExpandWindow().data());
        // The range in the configuration was left at 0, which stands for the whole window.
        EXPECT_EQ(a.CPUToScreenColorExpandRange, 4096);
    }
    // The engine was destroyed at the end of the scope above. Comparing the whole record also
    // catches a field that the checks above do not name.
    EXPECT_EQ(std::memcmp(&before, &cvnAccelInfoRec, sizeof before), 0);
    EXPECT_EQ(MockAccel::current(), nullptr);
}

} // namespace
