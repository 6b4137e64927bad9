// The accelerated screen's per-depth set-up over a driver with no drawing
// primitives: visuals and masks from the weights, the software writers and
// fallbacks it fills, and the benchmark only in the first server generation.
#include <cstdlib>
#include <string>

#include "core/dispatch/dispatch.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnScreenInit.h"
#include "support/test_screen.h"

namespace {

struct DepthCase {
    int bpp, depth;
    CvnWeight weight;
    int red, green, blue; // offsets
};

class KaaSetup : public tsupport::TestScreenFixture, public testing::WithParamInterface<DepthCase> {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        const DepthCase& p = GetParam();
        screenInfo.numPixmapFormats = 2;
        screenInfo.formats[0] = {1, 1, 32};
        screenInfo.formats[1] = {static_cast<CARD8>(p.depth), static_cast<CARD8>(p.bpp), 32};
        for (int i = 0; i < 2; i++)
            ASSERT_TRUE(SetPixmapWidthPadding(screenInfo.formats[i]));
        savedWeight_ = cvnweight;
        cvnweight = p.weight;
        driver.depth = p.depth;
        driver.name = "GLINT";
        driver.videoRam = Width * Height * (p.bpp / 8) / 1024;
        cvnAccelInfoRec = AccelInfoRec{};
        cvnGCInfoRec = GCInfoRec{};
        cvnAccelInfoRec.ScreenDriver = &driver;
        frame.assign(static_cast<size_t>(Width) * Height * 4, 0);
    }
    void TearDown() override {
        if (pScreen->CloseScreen) pScreen->CloseScreen(0, pScreen);
        cvnAccelInfoRec = AccelInfoRec{};
        cvnGCInfoRec = GCInfoRec{};
        cvnPixmapIndex = -1;
        cvnweight = savedWeight_;
        if (restore_) serverGeneration = savedGeneration_;
        TestScreenFixture::TearDown();
    }
    // The fixture gives every test a generation of its own, which the
    // colour framebuffer's privates are keyed by; the first generation is
    // used by one test only.
    // The messages go to log, unless the caller reads stderr itself.
    Bool Init(bool firstGeneration, bool capture = true) {
        if (firstGeneration || serverGeneration <= 1) {
            restore_ = true;
            savedGeneration_ = serverGeneration;
            serverGeneration = firstGeneration ? 1 : 2;
        }
        const int bpp = GetParam().bpp;
        auto init = bpp == 16   ? cvnKAAScreenInit16bpp
                    : bpp == 24 ? cvnKAAScreenInit24bpp
                                : cvnKAAScreenInit32bpp;
        if (capture) testing::internal::CaptureStderr();
        const Bool ok = init(pScreen, frame.data(), Width, Height, 75, 75, Width);
        if (capture) log = testing::internal::GetCapturedStderr();
        // As the server does before any close: the screen pixmap.
        return ok && pScreen->CreateScreenResources(pScreen);
    }
    static constexpr int Width = 256, Height = 160;
    ScreenDriverRec driver{};
    std::vector<unsigned char> frame;
    std::string log;

  private:
    CvnWeight savedWeight_{};
    unsigned long savedGeneration_ = 0;
    bool restore_ = false;
};

TEST_P(KaaSetup, VisualsWritersAndGCsOfTheDepth) {
    const DepthCase& p = GetParam();
    ASSERT_TRUE(Init(false));
    bool trueColor = false;
    for (int i = 0; i < pScreen->numVisuals; i++) {
        const Visual& v = pScreen->visuals[i];
        if (v.visualClass != TrueColor) continue;
        trueColor = true;
        EXPECT_EQ(v.offsetRed, p.red);
        EXPECT_EQ(v.offsetGreen, p.green);
        EXPECT_EQ(v.offsetBlue, p.blue);
        EXPECT_EQ(v.blueMask, (1u << p.weight.blue) - 1);
        EXPECT_EQ(v.redMask, ((1u << p.weight.red) - 1) << p.red);
    }
    EXPECT_TRUE(trueColor);
    const AccelInfoRec& a = cvnAccelInfoRec;
    EXPECT_EQ(a.WriteBitmapFallBack == nullptr, p.bpp == 24);
    EXPECT_NE(a.ImageWriteFallBack, nullptr);
    EXPECT_EQ(a.FramebufferBitsPerPixel, p.bpp);
    EXPECT_EQ(a.FramebufferWidth, Width);
    EXPECT_NE(cvnGCInfoRec.FillSpansFallBack, nullptr);
    EXPECT_NE(a.BresenhamLineFallBack, nullptr);
    EXPECT_GE(cvnPixmapIndex, 0);
}

// The layers below keep their first generation's indices for the rest of
// the process, so the first generation runs in a child of its own.
TEST_P(KaaSetup, BenchmarkOnlyInTheFirstGeneration) {
    OFLG_SET(OPTION_KAA_BENCHMARK, &driver.options);
    EXPECT_EXIT(std::_Exit(Init(true, false) ? 0 : 1), testing::ExitedWithCode(0),
                "^CPU to framebuffer [^\n]* Mpix/sec \\(");
}

TEST_P(KaaSetup, NoBenchmarkInALaterGeneration) {
    OFLG_SET(OPTION_KAA_BENCHMARK, &driver.options);
    ASSERT_TRUE(Init(false));
    EXPECT_EQ(log, "");
}

INSTANTIATE_TEST_SUITE_P(Depths, KaaSetup,
                         testing::Values(DepthCase{16, 16, {5, 6, 5}, 11, 5, 0},
                                         DepthCase{24, 24, {8, 8, 8}, 16, 8, 0},
                                         DepthCase{32, 24, {8, 8, 8}, 16, 8, 0}),
                         [](const testing::TestParamInfo<DepthCase>& i) {
                             return "bpp" + std::to_string(i.param.bpp);
                         });

} // namespace
