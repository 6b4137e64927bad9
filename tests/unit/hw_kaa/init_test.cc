// The layer's choices from the engine's primitives: which routines the
// capabilities and options give, the messages they print, and a second
// server generation keeping everything.
#include <string>

#include "core/dispatch/dispatch.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnInit.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "hw/corvane/kaa/cvnText.h"
#include "render/miwindow.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

class InitTest : public AccelScreen<cfb::Pix8> {
  protected:
    void SetUp() override {
        AccelScreen::SetUp();
        savedGeneration_ = serverGeneration;
        savedVerbose_ = cvnVerbose;
        serverGeneration = 1;
        cvnVerbose = 1;
        driver.name = "GLINT";
    }
    void TearDown() override {
        cvnCacheInfo.clear();
        MaxSlot = -1;
        serverGeneration = savedGeneration_;
        cvnVerbose = savedVerbose_;
        AccelScreen::TearDown();
    }
    // A fresh engine with empty records around it.
    void Engine(const MockConfig& c) {
        mock.reset();
        cvnAccelInfoRec = AccelInfoRec{};
        cvnGCInfoRec = GCInfoRec{};
        mock = std::make_unique<MockAccel>(c);
        cvnAccelInfoRec.ScreenDriver = &driver;
    }
    std::string Initialize() {
        testing::internal::CaptureStderr();
        cvnInitializeAcceleration(&screen);
        return testing::internal::GetCapturedStderr();
    }

  private:
    unsigned long savedGeneration_ = 0;
    int savedVerbose_ = 0;
};

constexpr unsigned CpuFlags = CE_SCANLINE_PAD_DWORD | CE_LEFT_EDGE_SKIP | CE_LEFT_EDGE_SKIP_ANY_X;

TEST_F(InitTest, ColourExpansionPathFollowsFlagsAndOption) {
    struct Case {
        const char* what;
        unsigned ce;
        bool noColorExp;
        cvnBitmapProc bitmap;
        const char* line;
    };
    const Case cases[] = {
        {"CPU window", CpuFlags, false, cvnWriteBitmapCPUToScreenColorExpand,
         "(--) GLINT: KAA: CPU to screen color expansion (bitmap, stipple, TE/NonTE imagetext, "
         "TE/NonTE polytext)\n"},
        {"option off: scanline still", CpuFlags | CE_SCANLINE_ANY_WIDTH, true,
         cvnWriteBitmapScreenToScreenColorExpand,
         "(--) GLINT: KAA: Indirect CPU to screen color expansion (bitmap, stipple, imagetext, "
         "polytext)\n"},
        {"tripled without dword pad", CE_TRIPLE_BITS_24BPP | CE_SCANLINE_ANY_WIDTH, false,
         cvnWriteBitmapScreenToScreenColorExpand,
         "(--) GLINT: KAA: Indirect CPU to screen color expansion (bitmap, imagetext, "
         "polytext)\n"},
    };
    for (const Case& c : cases) {
        MockConfig m = Config();
        m.colorExpandFlags = c.ce;
        m.colorExpandWindow = 4096;
        m.scratchBufferSize = 512;
        Engine(m);
        driver.options = {};
        if (c.noColorExp) OFLG_SET(OPTION_KAA_NO_COLOR_EXP, &driver.options);
        const std::string log = Initialize();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(cvnAccelInfoRec.WriteBitmap, c.bitmap) << c.what;
        EXPECT_EQ(cvnGCInfoRec.PolyGlyphBltTE, cvnPolyGlyphBltTE) << c.what;
        EXPECT_EQ(cvnGCInfoRec.FillSpansSolid, cvnFillSpansAsRects) << c.what;
        EXPECT_EQ(cvnGCInfoRec.FillSpansOpaqueStippled,
                  c.ce & CE_TRIPLE_BITS_24BPP ? nullptr : cvnFillSpansStippled)
            << c.what;
    }
}

TEST_F(InitTest, DriverChoicesArePreEmptiveAndKeptInLaterGenerations) {
    Engine(Config());
    cvnGCInfoRec.CopyArea = nullptr;
    cvnGCInfoRec.PolyLineSolid = cvnPolyLine;
    Initialize();
    EXPECT_EQ(cvnGCInfoRec.PolyLineSolid, cvnPolyLine);
    EXPECT_EQ(cvnGCInfoRec.PolySegmentSolid, cvnPolySegment2);
    EXPECT_EQ(cvnGCInfoRec.CopyArea, cvnCopyArea);
    EXPECT_EQ(screen.CopyWindow, cvnCopyWindow);
    EXPECT_EQ(screen.PaintWindowBorder, miPaintWindow);

    const AccelInfoRec accel = cvnAccelInfoRec;
    screen.CopyWindow = nullptr;
    serverGeneration = 2;
    EXPECT_EQ(Initialize(), "");
    EXPECT_EQ(screen.CopyWindow, cvnCopyWindow);
    EXPECT_EQ(cvnAccelInfoRec.WriteBitmap, accel.WriteBitmap);
    EXPECT_EQ(cvnGCInfoRec.PolySegmentSolid, cvnPolySegment2);
}

TEST_F(InitTest, NoPixmapCacheLineComesFirstAtEveryVerbosity) {
    for (int verbose : {0, 1}) {
        MockConfig m = Config();
        m.accelFlags |= ACCEL_PIXMAP_CACHE;
        Engine(m);
        cvnAccelInfoRec.SetupForCPUToScreenColorExpand = nullptr;
        cvnAccelInfoRec.SetupForScanlineScreenToScreenColorExpand = nullptr;
        driver.options = {};
        OFLG_SET(OPTION_NO_PIXMAP_CACHE, &driver.options);
        cvnVerbose = verbose;
        const std::string banner = "(--) GLINT: Using KAA (Corvane Acceleration Architecture)\n"
                                   "(**) GLINT: Pixmap cache disabled\n";
        const std::string log = Initialize();
        EXPECT_EQ(log.substr(0, banner.size()), banner) << verbose;
        EXPECT_EQ(log.find("Caching"), std::string::npos);
        EXPECT_FALSE(cvnAccelInfoRec.AccelFlags & ACCEL_PIXMAP_CACHE);
    }
}

} // namespace
