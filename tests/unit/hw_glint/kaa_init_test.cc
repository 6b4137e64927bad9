// What the acceleration layer makes of the GLINT and Permedia primitives:
// the banner and capability lines, the cache line without a bitmap writer,
// and a second server generation that prints nothing and keeps everything.
#include <string>

#include "core/dispatch/dispatch.h"
#include "core/screen/screen.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "hw/corvane/kaa/cvnInit.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "unit/hw_glint/accel_fixture.h"

namespace {

using namespace glinttest;

// Hands a board's drawing primitives to cvnInitializeAcceleration and checks what comes of them:
// the routines put in cvnGCInfoRec and the screen, and the capability lines on stderr. Board must
// run before Initialize, since it fills the cvnAccelInfoRec that the initialization reads. The
// result also depends on serverGeneration, which SetUp sets to 1 and a test may raise. All of
// these are globals, so TearDown clears them along with the cache list before the base fixture
// takes the board away.
class KaaInit : public Accel {
  protected:
    void SetUp() override {
        Accel::SetUp();
        savedGeneration_ = serverGeneration;
        serverGeneration = 1;
    }
    void TearDown() override {
        cvnCacheInfo.clear();
        MaxSlot = -1;
        serverGeneration = savedGeneration_;
        cvnAccelInfoRec = AccelInfoRec{};
        cvnGCInfoRec = GCInfoRec{};
        Accel::TearDown();
    }
    // The board's primitives and, as the screen set-up gives them, the
    // geometry and the software bitmap writer (none at 24 bits).
    void Board(const Dialect& d, int bpp) {
        // Cleared ahead of Start, since clearing afterwards would wipe the primitives that Start
        // puts there.
        cvnAccelInfoRec = AccelInfoRec{};
        cvnGCInfoRec = GCInfoRec{};
        Start(d, bpp);
        AccelInfoRec& a = cvnAccelInfoRec;
        a.FramebufferBase = frame;
        a.FramebufferWidth = glintInfoRec.displayWidth;
        a.FramebufferBitsPerPixel = bpp;
        // The null at 24 bits decides the later expectations: without a bitmap writer the layer
        // sets ACCEL_NO_STIPPLE_CACHE and announces tiles alone.
        a.WriteBitmapFallBack = bpp == 8 ? cvnWriteBitmapFallBack8 : nullptr;
    }
    std::string Initialize() {
        testing::internal::CaptureStderr();
        cvnInitializeAcceleration(&screen);
        return testing::internal::GetCapturedStderr();
    }
    Screen screen{};

  private:
    unsigned long savedGeneration_ = 0;
};

TEST_F(KaaInit, GlintProfilesPrintFillsCopiesCacheAndStraightLines) {
    const std::string head = "(--) GLINT: Using KAA (Corvane Acceleration Architecture)\n"
                             "(--) GLINT: KAA: Solid filled rectangles\n"
                             "(--) GLINT: KAA: Screen-to-screen copy\n";
    const std::string lines = "(--) GLINT: KAA: Horizontal and vertical lines and segments\n";
    for (const Dialect& d : dialects)
        for (int bpp : {8, 24}) {
            if (bpp == 24 && !d.has24) continue;
            Board(d, bpp);
            const std::string log = Initialize();
            EXPECT_EQ(log.substr(0, head.size()), head) << d.profile << "\n" << log;
            const std::string caching = bpp == 24 ? "(--) GLINT: KAA: Caching tiles \n"
                                                  : "(--) GLINT: KAA: Caching tiles and "
                                                    "non-transparent stipples\n";
            // Searching for the two joined strings proves that the line message follows the
            // caching message directly; the next check proves that nothing comes after it.
            EXPECT_NE(log.find(caching + lines), std::string::npos) << d.profile << "\n" << log;
            EXPECT_EQ(log.substr(log.size() - lines.size()), lines);
            // Fragments rather than whole messages, so any wording of these capabilities is
            // caught.
            for (const char* absent : {"color expan", "pattern", "Dashed", "General"})
                EXPECT_EQ(log.find(absent), std::string::npos) << absent;
            EXPECT_EQ((cvnAccelInfoRec.AccelFlags & ACCEL_NO_STIPPLE_CACHE) != 0, bpp == 24);
            EXPECT_EQ(cvnGCInfoRec.PolyFillRectTiled, cvnPolyFillRect);
            EXPECT_EQ(cvnGCInfoRec.PolySegmentSolid, cvnPolySegment2);
            // The fallback writer is not promoted to a real primitive, even at 8 bits where one
            // was supplied.
            EXPECT_EQ(cvnAccelInfoRec.WriteBitmap, nullptr);
            EXPECT_EQ(screen.CopyWindow, cvnCopyWindow);
            chipRemove();
        }
}

// The accelerator and GC records are deliberately left as the first run filled them, as only the
// screen is new in a second generation.
TEST_F(KaaInit, SecondGenerationPrintsNothingAndKeepsEveryRoutine) {
    Board(dialects[0], 8);
    Initialize();
    const GCInfoRec chosen = cvnGCInfoRec;
    serverGeneration = 2;
    // An empty screen shows that CopyWindow is installed afresh and not merely left over from the
    // first run.
    screen = Screen{};
    EXPECT_EQ(Initialize(), "");
    EXPECT_EQ(screen.CopyWindow, cvnCopyWindow);
    EXPECT_EQ(cvnGCInfoRec.PolyFillRectSolid, chosen.PolyFillRectSolid);
    EXPECT_EQ(cvnGCInfoRec.CopyArea, chosen.CopyArea);
    EXPECT_EQ(cvnGCInfoRec.FillSpansTiled, chosen.FillSpansTiled);
    EXPECT_EQ(cvnGCInfoRec.PolyLineSolid, chosen.PolyLineSolid);
}

} // namespace
