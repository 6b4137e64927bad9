// Zero-width solid lines, segments and rectangle outlines through the
// layer's unclipped form on a window of each register dialect's board,
// pixel for pixel against the colour framebuffer on a pixmap over a copy
// of the frame: rows and columns are the engine's fills, sloped lines the
// processor's, and the register log shows which.
#include <memory>

#include "core/dispatch/dispatch.h"
#include "framebuffer/color/cfbline.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "render/miscreen.h"
#include "unit/hw_glint/accel_fixture.h"

namespace {

using namespace glinttest;

constexpr int CoordModeOrigin = 0;
constexpr std::uint32_t Render = 0x8038, RectangleOrigin = 0x80D0, RectangleSize = 0x80D8;

// Lines from a centre into every octant and along both sides of each
// diagonal, long ones across every box, and ones along the exclusive right
// and bottom edges of the banded shape's first box.
std::vector<Segment> Cases() {
    std::vector<Segment> s;
    const int cx = 310, cy = 22;
    const int ends[][2] = {{200, 9},  {200, -15}, {-200, 9}, {-200, -15}, {9, 21},  {-9, 21},
                           {9, -20},  {-10, -20}, {20, 20},  {-20, 20},   {300, 0}, {0, 25},
                           {-310, 0}, {0, -22},   {400, 30}, {-330, -26}, {7, 3},   {-3, 7}};
    for (auto& e : ends)
        s.push_back(Segment{static_cast<INT16>(cx), static_cast<INT16>(cy),
                            static_cast<INT16>(cx + e[0]), static_cast<INT16>(cy + e[1])});
    s.push_back(Segment{300, 0, 300, 47});
    s.push_back(Segment{0, 20, 639, 20});
    s.push_back(Segment{-50, -9, 700, 60});
    s.push_back(Segment{7, 7, 7, 7});
    return s;
}

const std::vector<std::vector<Point>> polylines = {
    {{310, 22}, {500, 30}, {520, 3}, {40, 40}, {310, 22}},
    {{20, 5}, {20, 5}},
    {{20, 5}},
    {{2, 2}, {630, 2}, {630, 45}, {2, 45}, {2, 2}},
    {{-10, 47}, {700, -5}, {320, 46}}};

template <class P> class GlintLines : public AccelPixels<P> {
  protected:
    void SetUp() override {
        AccelPixels<P>::SetUp();
        savedIndex_ = miZeroLineScreenIndex;
        savedGeneration_ = miZeroLineGeneration;
        miZeroLineScreenIndex = 1;
        miZeroLineGeneration = serverGeneration;
        screen_.devPrivates = privs_;
        screen_.devPrivate = &framePix_;
        privs_[0].ptr = &framePix_;
        Bias(0xd8);
        this->ref.gc.lineStyle = LineSolid;
        this->ref.gc.capStyle = CapButt;
    }
    void TearDown() override {
        AccelInfoRec& a = cvnAccelInfoRec;
        a.BresenhamLineFallBack = nullptr;
        a.VerticalLineFallBack = nullptr;
        a.GetLongWidthAndPointer = nullptr;
        miZeroLineScreenIndex = savedIndex_;
        miZeroLineGeneration = savedGeneration_;
        AccelPixels<P>::TearDown();
    }
    void Bias(unsigned b) { privs_[1].uval = b; }

    // The board of d with the processor's routines for what its engine
    // cannot draw, the frame seeded, and the window's screen pixmap over it.
    void StartLines(const Dialect& d, bool deferred) {
        this->Start(d, P::Bits, deferred);
        AccelInfoRec& a = cvnAccelInfoRec;
        a.BresenhamLineFallBack = &kaa::BresenhamLineFallBack<P>;
        a.VerticalLineFallBack = &kaa::VerticalLineFallBack<P>;
        a.GetLongWidthAndPointer = &kaa::GetLongWidthAndPointer<P>;
        this->Seed();
        this->pix.drawable.pScreen = &screen_;
        framePix_ = this->pix;
        framePix_.devPrivate.ptr = this->frame;
    }
    void Clip(const std::vector<Box>& boxes) {
        this->ref.SetClip(boxes);
        window_ = std::make_unique<FrameWindow>(&screen_, glintInfoRec.displayWidth, this->H,
                                                cfbtest::Names<P>::depth, P::Bits,
                                                this->ref.priv.pCompositeClip);
    }
    Drawable* Win() { return &window_->win.drawable; }

    // f(what, clip) on each dialect's board that has the pixel size, also
    // with a deferred engine when asked, under each clip shape.
    template <class F> void EachBoardAndClip(bool deferredToo, F f) {
        for (const Dialect& d : dialects) {
            if (P::Bits == 24 && !d.has24) continue;
            for (bool deferred : {false, true}) {
                if (deferred && !deferredToo) continue;
                StartLines(d, deferred);
                for (const auto& clip : layerClips) {
                    Clip(clip);
                    f(std::string(d.profile) + (deferred ? " deferred" : "") + " clip " +
                          std::to_string(clip.size()),
                      clip);
                }
                chipRemove();
            }
        }
    }

    using SegmentProc = void (*)(Drawable*, GC*, int, Segment*);
    using LineProc = void (*)(Drawable*, GC*, int, int, Point*);
    // The cases as segments, then each polyline, through the layer on the
    // window and the colour framebuffer on the pixmap, compared after each.
    void SameLines(const std::string& what, SegmentProc layerSegments, SegmentProc cfbSegments,
                   LineProc layerLine, LineProc cfbLine) {
        std::vector<Segment> a = Cases(), r = a;
        layerSegments(Win(), &this->ref.gc, static_cast<int>(a.size()), a.data());
        cfbSegments(&this->pix.drawable, &this->ref.gc, static_cast<int>(r.size()), r.data());
        this->ExpectSame((what + " segments").c_str());
        for (const auto& pl : polylines) {
            std::vector<Point> pa = pl, pr = pl;
            layerLine(Win(), &this->ref.gc, CoordModeOrigin, static_cast<int>(pa.size()),
                      pa.data());
            cfbLine(&this->pix.drawable, &this->ref.gc, CoordModeOrigin,
                    static_cast<int>(pr.size()), pr.data());
            this->ExpectSame((what + " polyline of " + std::to_string(pl.size())).c_str());
        }
    }

    std::unique_ptr<FrameWindow> window_;

  private:
    Screen screen_{};
    Pixmap framePix_{};
    DevUnion privs_[2]{};
    int savedIndex_ = -1;
    unsigned long savedGeneration_ = 0;
};
TYPED_TEST_SUITE(GlintLines, cfbtest::Sizes, cfbtest::SizeNames);

TYPED_TEST(GlintLines, SegmentsAndPolylinesMatchTheColourFramebuffer) {
    using T = TypeParam;
    const CARD32 full = refr::PixelMask(T::Bits);
    this->EachBoardAndClip(true, [&](const std::string& where, const std::vector<Box>&) {
        for (unsigned bias : {0xd8u, 0x27u})
            for (int cap : {CapNotLast, CapButt})
                for (int alu : {GXcopy, GXxor})
                    for (CARD32 pm : {full, 0x5a5a5a5au & full}) {
                        this->Bias(bias);
                        this->ref.gc.capStyle = static_cast<CARD8>(cap);
                        this->ref.SetSolid(alu, this->ref.RandomPixel(), pm);
                        this->SameLines(where + " bias " + std::to_string(bias) + " cap " +
                                            std::to_string(cap) + " alu " + std::to_string(alu) +
                                            " mask " + std::to_string(pm),
                                        cvnPolySegment2, cfb::SegmentSS<T>, cvnPolyLine2,
                                        cfb::LineSS<T>);
                    }
    });
}

// The fills the engine was given: one render command each.
int Renders(const std::vector<ChipAccess>& log) {
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [](const ChipAccess& r) { return r.write && r.offset == Render; }));
}

// The boxes of the clip a row or column of pixels crosses.
int Pieces(const std::vector<Box>& clip, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (const Box& b : clip)
        n += std::max<int>(x1, b.x1) < std::min<int>(x2, b.x2) &&
             std::max<int>(y1, b.y1) < std::min<int>(y2, b.y2);
    return n;
}

TYPED_TEST(GlintLines, RowsAndColumnsAreFillsAndSlopedLinesTheProcessors) {
    using T = TypeParam;
    std::vector<Segment> straight, sloped;
    for (const Segment& s : Cases())
        (s.x1 == s.x2 || s.y1 == s.y2 ? straight : sloped).push_back(s);
    this->EachBoardAndClip(false, [&](const std::string& what, const std::vector<Box>& clip) {
        this->ref.SetSolid(GXcopy, this->ref.RandomPixel(), ~0u);
        int want = 0;
        for (const Segment& s : straight)
            want += Pieces(clip, std::min(s.x1, s.x2), std::min(s.y1, s.y2),
                           std::max(s.x1, s.x2) + 1, std::max(s.y1, s.y2) + 1);
        this->Log();
        std::vector<Segment> a = straight, r = straight;
        cvnPolySegment2(this->Win(), &this->ref.gc, static_cast<int>(a.size()), a.data());
        cfb::SegmentSS<T>(&this->pix.drawable, &this->ref.gc, static_cast<int>(r.size()), r.data());
        this->ExpectSame((what + " straight").c_str());
        const auto log = this->Log();
        EXPECT_EQ(Renders(log), want) << what;
        // The Permedia 2's block fills name each piece's origin and size.
        if (IsPermedia2Family(coprotype) && T::Bits != 24) {
            std::vector<std::pair<CARD32, CARD32>> got, expect;
            CARD32 origin = 0;
            for (const ChipAccess& w : log) {
                if (!w.write) continue;
                if (w.offset == RectangleOrigin) origin = w.value;
                if (w.offset == RectangleSize) got.emplace_back(origin, w.value);
            }
            for (const Segment& s : straight)
                for (const Box& b : clip) {
                    const int x1 = std::max<int>(std::min(s.x1, s.x2), b.x1),
                              x2 = std::min<int>(std::max(s.x1, s.x2) + 1, b.x2),
                              y1 = std::max<int>(std::min(s.y1, s.y2), b.y1),
                              y2 = std::min<int>(std::max(s.y1, s.y2) + 1, b.y2);
                    if (x1 < x2 && y1 < y2)
                        expect.emplace_back(static_cast<CARD32>(y1 << 16 | x1),
                                            static_cast<CARD32>((y2 - y1) << 16 | (x2 - x1)));
                }
            std::sort(got.begin(), got.end());
            std::sort(expect.begin(), expect.end());
            EXPECT_EQ(got, expect) << what;
        }
        // Sloped lines never reach the engine, set nothing up for it
        // and wait for it once.
        chipEngineCounters();
        a = sloped;
        r = sloped;
        cvnPolySegment2(this->Win(), &this->ref.gc, static_cast<int>(a.size()), a.data());
        cfb::SegmentSS<T>(&this->pix.drawable, &this->ref.gc, static_cast<int>(r.size()), r.data());
        this->ExpectSame((what + " sloped").c_str());
        const auto soft = this->Log();
        EXPECT_EQ(Renders(soft), 0) << what;
        EXPECT_FALSE(Wrote(soft, 0x8828)) << what << ": a fill was set up";
        EXPECT_EQ(chipEngineCounters().syncs, 1u) << what;
    });
}

TYPED_TEST(GlintLines, RectangleOutlinesMatchTheColourFramebuffer) {
    using T = TypeParam;
    const CARD32 full = refr::PixelMask(T::Bits);
    const std::vector<Rectangle> rects = {{10, 5, 0, 0},   {20, 3, 0, 40},    {5, 8, 400, 0},
                                          {2, 1, 630, 45}, {-5, -3, 350, 20}, {290, 8, 40, 30},
                                          {600, 0, 60, 50}};
    this->EachBoardAndClip(true, [&](const std::string& where, const std::vector<Box>&) {
        for (int alu : {GXcopy, GXxor})
            for (CARD32 pm : {full, 0x5a5a5a5au & full}) {
                this->ref.SetSolid(alu, this->ref.RandomPixel(), pm);
                std::vector<Rectangle> a = rects;
                cvnPolyRectangleSolidZeroWidth(this->Win(), &this->ref.gc,
                                               static_cast<int>(a.size()), a.data());
                // The colour framebuffer outlines as its polyline does.
                for (const Rectangle& r : rects) {
                    const auto x2 = static_cast<INT16>(r.x + r.width),
                               y2 = static_cast<INT16>(r.y + r.height);
                    std::vector<Point> pts = {
                        {r.x, r.y}, {x2, r.y}, {x2, y2}, {r.x, y2}, {r.x, r.y}};
                    if (r.width == 0 || r.height == 0) pts = {{r.x, r.y}, {x2, y2}};
                    cfb::LineSS<T>(&this->pix.drawable, &this->ref.gc, CoordModeOrigin,
                                   static_cast<int>(pts.size()), pts.data());
                }
                this->ExpectSame(
                    (where + " alu " + std::to_string(alu) + " mask " + std::to_string(pm))
                        .c_str());
            }
    });
}

// No board here draws dashes: they are the colour framebuffer's routines of
// the window's pixel size, whatever depth the probe left in cvnbpp, and
// nothing reaches the engine.
TYPED_TEST(GlintLines, DashesAreTheColourFramebuffersOfTheWindowsPixelSize) {
    using T = TypeParam;
    std::vector<CARD8> dashes = {5, 2, 3, 4};
    GC& gc = this->ref.gc;
    gc.dash = dashes.data();
    gc.numInDashList = static_cast<CARD16>(dashes.size());
    gc.dashOffset = 4;
    this->EachBoardAndClip(false, [&](const std::string& where, const std::vector<Box>&) {
        cvnbpp = T::Bits == 16 ? 15 : T::Bits;
        for (unsigned style : {LineOnOffDash, LineDoubleDash}) {
            gc.lineStyle = style;
            gc.bgPixel = this->ref.RandomPixel();
            this->ref.SetSolid(GXcopy, this->ref.RandomPixel(), ~0u);
            const std::string what = where + " style " + std::to_string(style);
            this->Log();
            this->SameLines(what, cvnPolyDashedSegment, cfb::SegmentSD<T>, cvnPolyDashedLine,
                            cfb::LineSD<T>);
            EXPECT_TRUE(this->Log().empty()) << what;
        }
    });
}

// Without a line primitive, tall edges of a GXcopy outline with a full mask
// are the processor's; under GXxor they stay fills.
TYPED_TEST(GlintLines, TallEdgesAreTheProcessorsOnlyForCopies) {
    using T = TypeParam;
    for (const Dialect& d : dialects) {
        if (T::Bits == 24 && !d.has24) continue;
        this->StartLines(d, false);
        this->Clip(layerClips[0]);
        struct Case {
            int alu;
            CARD16 height;
            int fills;
        };
        const Case cases[] = {{GXcopy, 40, 2}, {GXxor, 40, 4}, {GXcopy, 32, 2}, {GXcopy, 31, 4}};
        for (const Case& c : cases) {
            this->ref.SetSolid(c.alu, this->ref.RandomPixel(), ~0u);
            this->Log();
            Rectangle r{10, 2, 40, c.height};
            cvnPolyRectangleSolidZeroWidth(this->Win(), &this->ref.gc, 1, &r);
            EXPECT_EQ(Renders(this->Log()), c.fills)
                << d.profile << " alu " << c.alu << " height " << c.height;
        }
        chipRemove();
    }
}

} // namespace
