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

// Unlike the GC tests, SetUp does not initialize the layer. A test calls Engine to get a mock and
// clean records, adjusts the records or options as a driver would, then calls Initialize and
// checks both the records and the returned log.
template <class P> class InitAt : public AccelScreen<P> {
  protected:
    void SetUp() override {
        AccelScreen<P>::SetUp();
        savedGeneration_ = serverGeneration;
        savedVerbose_ = cvnVerbose;
        serverGeneration = 1;
        cvnVerbose = 1;
        // Appears in the messages the tests compare.
        this->driver.name = "GLINT";
    }
    void TearDown() override {
        cvnCacheInfo.clear();
        // Goes with the emptied slot vector: no slot is in use.
        MaxSlot = -1;
        serverGeneration = savedGeneration_;
        cvnVerbose = savedVerbose_;
        AccelScreen<P>::TearDown();
    }
    // A fresh engine with empty records around it.
    void Engine(const MockConfig& c) {
        // Without this reset the assignment below would construct the new mock while the old one
        // still lived, and the old destructor would run last, after the records were set up.
        this->mock.reset();
        cvnAccelInfoRec = AccelInfoRec{};
        cvnGCInfoRec = GCInfoRec{};
        this->mock = std::make_unique<MockAccel>(c);
        // Emptying the record dropped this pointer, so it is set again for each engine.
        cvnAccelInfoRec.ScreenDriver = &this->driver;
    }
    // Returns what initialization wrote to stderr; changes to the records or options must be made
    // before this call.
    std::string Initialize() {
        testing::internal::CaptureStderr();
        cvnInitializeAcceleration(&this->screen);
        return testing::internal::GetCapturedStderr();
    }

  private:
    unsigned long savedGeneration_ = 0;
    int savedVerbose_ = 0;
};
using InitTest = InitAt<cfb::Pix8>;
using InitTest24 = InitAt<cfb::Pix24>;

constexpr unsigned CpuFlags = CE_SCANLINE_PAD_DWORD | CE_LEFT_EDGE_SKIP | CE_LEFT_EDGE_SKIP_ANY_X;

TEST_F(InitTest, ColourExpansionPathFollowsFlagsAndOption) {
    struct Case {
        const char* what;
        unsigned ce;
        bool noColorExp;
        cvnBitmapProc bitmap;
        const char* line;
    };
    // The window and scratch buffer are the same in each case, so flags and option alone decide.
    // The second case has the flags for the CPU window but the option rules that path out; the
    // third lacks the dword pad, and with tripled bits it also loses stipples from the message.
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
        // The options outlive a pass, so the second case's setting would otherwise reach the
        // third.
        driver.options = {};
        if (c.noColorExp) OFLG_SET(OPTION_KAA_NO_COLOR_EXP, &driver.options);
        const std::string log = Initialize();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(cvnAccelInfoRec.WriteBitmap, c.bitmap) << c.what;
        EXPECT_EQ(cvnGCInfoRec.PolyGlyphBltTE, cvnPolyGlyphBltTE) << c.what;
        EXPECT_EQ(cvnGCInfoRec.FillSpansSolid, cvnFillSpansAsRects) << c.what;
        // Tripled bits leave this slot empty, in line with the missing "stipple" in that case's
        // message.
        EXPECT_EQ(cvnGCInfoRec.FillSpansOpaqueStippled,
                  c.ce & CE_TRIPLE_BITS_24BPP ? nullptr : cvnFillSpansStippled)
            << c.what;
    }
}

TEST_F(InitTest, DriverChoicesArePreEmptiveAndKeptInLaterGenerations) {
    Engine(Config());
    // A null slot is open for the layer to fill, while the line routine set next must survive. The
    // segment slot shows that one driver choice does not stop the layer from filling its
    // neighbours.
    cvnGCInfoRec.CopyArea = nullptr;
    cvnGCInfoRec.PolyLineSolid = cvnPolyLine;
    Initialize();
    EXPECT_EQ(cvnGCInfoRec.PolyLineSolid, cvnPolyLine);
    EXPECT_EQ(cvnGCInfoRec.PolySegmentSolid, cvnPolySegment2);
    EXPECT_EQ(cvnGCInfoRec.CopyArea, cvnCopyArea);
    EXPECT_EQ(screen.CopyWindow, cvnCopyWindow);
    EXPECT_EQ(screen.PaintWindowBorder, miPaintWindow);

    const AccelInfoRec accel = cvnAccelInfoRec;
    // The screen's hook is wiped while the global records stay, so the second generation must
    // install it again from what they hold.
    screen.CopyWindow = nullptr;
    serverGeneration = 2;
    // Verbosity is still 1, so an empty log means nothing was announced again, not that output was
    // off.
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
        // Compared as a prefix of the log below, so anything printed before these two lines fails
        // the test, at verbosity 0 as well.
        const std::string banner = "(--) GLINT: Using KAA (Corvane Acceleration Architecture)\n"
                                   "(**) GLINT: Pixmap cache disabled\n";
        const std::string log = Initialize();
        EXPECT_EQ(log.substr(0, banner.size()), banner) << verbose;
        EXPECT_EQ(log.find("Caching"), std::string::npos);
        // The flag was set in the mock's configuration, so initialization must have cleared it.
        EXPECT_FALSE(cvnAccelInfoRec.AccelFlags & ACCEL_PIXMAP_CACHE);
    }
}

// Without a software bitmap writer (24 bits per pixel) the accelerated
// writer is chosen only when it takes every write; with none, stipples are
// not cached.
TEST_F(InitTest24, BitmapWriterOnlyWhereNoWriteIsDropped) {
    constexpr unsigned Tripled = CE_TRIPLE_BITS_24BPP | CE_SCANLINE_PAD_DWORD;
    constexpr unsigned Scanline = CE_TRIPLE_BITS_24BPP | CE_SCANLINE_ANY_WIDTH;
    struct Case {
        const char* what;
        unsigned ce;
        int window, scratch;
        bool fallback;
        cvnBitmapProc bitmap;
    };
    // With tripled bits a pixel takes three bits, so a 96-pixel line needs 288 bits or 36 bytes,
    // and two lines need 72: a scratch buffer of 80 bytes holds them, one of 64 does not.
    // Transparent-only engines cannot write the background, so they need the driver's writer to
    // fall back on.
    const Case cases[] = {
        {"window", Tripled, 4096, 0, false, cvnWriteBitmapCPUToScreenColorExpand},
        {"window, transparent only", Tripled | CE_TRANSPARENT_ONLY, 4096, 0, false, nullptr},
        {"window, transparent only, driver's writer", Tripled | CE_TRANSPARENT_ONLY, 4096, 0, true,
         cvnWriteBitmapCPUToScreenColorExpand},
        {"no window", Tripled, 0, 0, false, nullptr},
        {"scratch for two screen lines", Scanline, 0, 80, false,
         cvnWriteBitmapScreenToScreenColorExpand},
        {"scratch too small", Scanline, 0, 64, false, nullptr},
        {"scratch too small, driver's writer", Scanline, 0, 64, true,
         cvnWriteBitmapScreenToScreenColorExpand},
        {"scratch, transparent only", Scanline | CE_TRANSPARENT_ONLY, 0, 512, false, nullptr},
    };
    for (const Case& c : cases) {
        MockConfig m = Config();
        m.accelFlags |= ACCEL_PIXMAP_CACHE;
        m.colorExpandFlags = c.ce;
        m.colorExpandWindow = c.window;
        m.scratchBufferSize = c.scratch;
        Engine(m);
        AccelInfoRec& a = cvnAccelInfoRec;
        if (!c.window && !c.scratch) a.FramebufferBase = nullptr;
        // Set after Engine, which empties the record. In the transparent-only window case the
        // expected writer is still the CPU one, so a fallback makes the accelerated writer
        // eligible and does not replace it.
        if (c.fallback) a.WriteBitmapFallBack = cvnWriteBitmapScreenToScreenColorExpand;
        driver.options = {};
        const std::string log = Initialize();
        EXPECT_EQ(a.WriteBitmap, c.bitmap) << c.what;
        EXPECT_EQ(log.find("(bitmap, ") != std::string::npos, c.bitmap != nullptr) << c.what << "\n"
                                                                                   << log;
        // Either writer can load stipples into the cache. With neither, the flag must be set, and
        // the message ends right after "tiles ", trailing space included.
        const bool cached = c.bitmap || c.fallback;
        EXPECT_EQ((a.AccelFlags & ACCEL_NO_STIPPLE_CACHE) != 0, !cached) << c.what;
        EXPECT_NE(log.find(cached ? "Caching tiles and " : "Caching tiles \n"), std::string::npos)
            << c.what << "\n"
            << log;
    }
}

} // namespace
