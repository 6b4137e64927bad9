// Accelerated wide solid lines on a window of the mock engine's screen
// against the software wide line drawing the same polyline on a pixmap
// over a copy of the frame, and the rectangles and trapezoids the layer
// hands the engine.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbmskbits.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "region/regionstr.h"
#include "render/miwideline.h"
#include "unit/fb_color/cfb_fixture.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// These match the X protocol's CoordModeOrigin and CoordModePrevious, and some tests also use the
// value as a flag, so Previous has to stay nonzero.
constexpr int Origin = 0, Previous = 1;

// Fixture for a solid-line GC on the mock engine's root window. A test picks the clip, the style
// and whether the engine has trapezoids, then calls Compare. Compare empties the call log before
// it draws, so Rects and Trapezoids describe the latest comparison only.
template <class P> class WideLine : public AccelScreen<P> {
  protected:
    using Base = AccelScreen<P>;
    void SetUp() override {
        Base::SetUp();
        this->root.realized = TRUE;
        this->gc.miTranslate = 1;
        this->gc.fillStyle = FillSolid;
        this->gc.lineStyle = LineSolid;
        // miWideLine paints through the GC's ops, so the reference drawing needs software spans,
        // rectangles and points installed here.
        this->ops.FillSpans = &cfb::SolidSpans<P, cfb::Solid::General>;
        this->ops.PolyFillRect = &cfb::PolyFillRect<P>;
        this->ops.PolyPoint = &cfb::PolyPoint<P>;
        SetClip({Box{0, 0, this->VisibleW, this->VisibleH}});
        this->Solid(GXcopy, 0x3c5a96c3u & refr::PixelMask(this->Bits));
    }
    void TearDown() override {
        miRegionDestroy(this->priv.pCompositeClip);
        Base::TearDown();
    }
    // Replaces the composite clip with the union of the boxes, freeing the region of the call
    // before. At least one box is needed, because the first one seeds the region. The oneRect flag
    // goes by the number of boxes passed, not by the shape of their union.
    void SetClip(const std::vector<Box>& boxes) {
        if (this->priv.pCompositeClip) miRegionDestroy(this->priv.pCompositeClip);
        this->priv.pCompositeClip = miRegionCreate(&boxes[0], 1);
        for (size_t i = 1; i < boxes.size(); i++) {
            Region* r = miRegionCreate(&boxes[i], 1);
            miUnion(this->priv.pCompositeClip, this->priv.pCompositeClip, r);
            miRegionDestroy(r);
        }
        this->priv.oneRect = boxes.size() == 1;
    }
    void Style(int width, int cap, int join) {
        this->gc.lineWidth = static_cast<CARD16>(width);
        this->gc.capStyle = static_cast<CARD8>(cap);
        this->gc.joinStyle = static_cast<CARD8>(join);
    }
    // Changes just the trapezoid flag on a copy of the configuration. Tests call this after Style
    // and SetClip as well as before, and count on both settings surviving the reinstall.
    void Engine(bool trapezoids) {
        MockConfig c = this->Config();
        c.trapezoids = trapezoids;
        this->Reinstall(c);
    }

    // Draws pts through the layer on the window and the software wide line
    // on a pixmap over the frame as it was, the reference's points moved
    // by the window's origin; true when the engine drew.
    bool Compare(const std::string& what, int mode, const std::vector<Point>& pts) {
        refr::Image& fb = this->mock->memory();
        fb.Randomize(this->rng);
        // The copy has to be taken between randomizing and drawing, so that both drawings start
        // from the same pixels. Random contents also expose stray writes that a blank frame could
        // hide.
        refr::Image expect = fb;
        this->mock->ClearCalls();
        // Both drawing functions take a writable pointer, so each gets its own points.
        std::vector<Point> a = pts, r = pts;
        cvnWideLineSolid1Rect(&this->root.drawable, &this->gc, mode, static_cast<int>(a.size()),
                              a.data());
        const bool engine = this->mock->Count("SubsequentFillRectSolid") +
                                this->mock->Count("SubsequentFillTrapezoidSolid") >
                            0;
        // The memory is read directly below, so the layer must have waited for the engine before
        // it returned.
        EXPECT_FALSE(this->mock->busy()) << what << ": no sync";
        // In Previous mode only the first point is a position; moving the offsets too would add
        // the origin again at each point. With the window at (7, 3), the relative pair (10, 10),
        // (50, 0) becomes (17, 13), (50, 0).
        for (size_t i = 0; i < r.size(); i++)
            if (i == 0 || mode == Origin) {
                r[i].x = static_cast<INT16>(r[i].x + this->root.drawable.x);
                r[i].y = static_cast<INT16>(r[i].y + this->root.drawable.y);
            }
        Pixmap pix;
        cfbtest::PixmapOver(&pix, expect, &this->screen, DepthOf<P>());
        // The same GC serves both drawings. Its clip is in frame coordinates, which is why the
        // points are moved and the clip is not.
        miWideLine(&pix.drawable, &this->gc, mode, static_cast<int>(r.size()), r.data());
        // Only the visible rows are compared; what happens in off-screen memory goes unnoticed
        // here.
        const size_t visible = static_cast<size_t>(fb.stride) * this->VisibleH;
        EXPECT_EQ(std::memcmp(fb.bytes.data(), expect.bytes.data(), visible), 0) << what;
        return engine;
    }
    // The engine's rectangles as x, y, width, height.
    std::vector<std::vector<long>> Rects() const {
        std::vector<std::vector<long>> out;
        for (const MockCall& c : this->mock->calls())
            if (c.name == "SubsequentFillRectSolid") out.push_back(c.args);
        return out;
    }
    // The engine's trapezoids as logged; the first two arguments are the top row and the height.
    std::vector<std::vector<long>> Trapezoids() const {
        std::vector<std::vector<long>> out;
        for (const MockCall& c : this->mock->calls())
            if (c.name == "SubsequentFillTrapezoidSolid") out.push_back(c.args);
        return out;
    }
};
TYPED_TEST_SUITE(WideLine, Sizes, SizeNames);

// The points as offsets from the one before.
std::vector<Point> Relative(std::vector<Point> p) {
    // Going from the back keeps p[i - 1] absolute until it has been used: (6, 6), (30, 30), (50,
    // 8) gives (6, 6), (24, 24), (20, -22). The list must hold at least one point, since size() -
    // 1 is unsigned.
    for (size_t i = p.size() - 1; i > 0; i--) {
        p[i].x = static_cast<INT16>(p[i].x - p[i - 1].x);
        p[i].y = static_cast<INT16>(p[i].y - p[i - 1].y);
    }
    return p;
}

struct Polyline {
    const char* name;
    std::vector<Point> pts;
};

// Shapes shared by several tests. Apart from "far ends", their points lie inside a 96 by 40 clip.
// The relative step of "far ends" is 2700 + 30000 = 32700, which still fits the 16-bit coordinate;
// a longer one could wrap in Relative.
const std::vector<Polyline>& Polylines() {
    static const std::vector<Polyline> lines = {
        {"horizontal", {{10, 10}, {60, 10}}},
        {"vertical", {{30, 4}, {30, 35}}},
        {"steep", {{40, 2}, {44, 37}}},
        {"shallow", {{5, 30}, {90, 24}}},
        {"zigzag", {{6, 6}, {30, 30}, {50, 8}, {70, 33}, {88, 12}}},
        {"sharp turn", {{10, 20}, {80, 24}, {12, 28}}},
        {"right angles", {{15, 8}, {60, 8}, {60, 30}, {20, 30}}},
        {"closed", {{20, 6}, {75, 14}, {50, 34}, {20, 6}}},
        {"closed box", {{12, 10}, {80, 10}, {80, 30}, {12, 30}, {12, 10}}},
        {"repeated points", {{20, 20}, {20, 20}, {50, 12}, {50, 12}, {70, 30}}},
        {"point", {{48, 20}}},
        {"all equal", {{30, 15}, {30, 15}, {30, 15}}},
        {"far ends", {{-30000, 5}, {2700, 35}}},
    };
    return lines;
}

TYPED_TEST(WideLine, EveryCapJoinAndWidthMatchesTheSoftwareWideLine) {
    // A nonzero x1 in the first box marks the smaller clip further down, both in the failure text
    // and in the check on engine use, so the full clip has to start at 0.
    const std::vector<std::vector<Box>> clips = {
        {Box{0, 0, 96, 40}},
        // Cuts through caps and joins.
        {Box{13, 9, 71, 31}},
    };
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 12, 21};
    long trapezoidCalls = 0;
    for (int trapezoids = 0; trapezoids < 2; trapezoids++) {
        this->Engine(trapezoids != 0);
        for (const auto& clip : clips) {
            this->SetClip(clip);
            for (int cap : {CapButt, CapRound, CapProjecting})
                for (int join : {JoinMiter, JoinRound, JoinBevel})
                    for (int w : widths) {
                        this->Style(w, cap, join);
                        for (const Polyline& p : Polylines())
                            for (int mode : {Origin, Previous}) {
                                // A single point has no offsets, so its relative form would repeat
                                // the Origin case.
                                if (mode == Previous && p.pts.size() < 2) continue;
                                const std::string what =
                                    std::string(p.name) + " width " + std::to_string(w) + " cap " +
                                    std::to_string(cap) + " join " + std::to_string(join) +
                                    (mode ? " relative" : "") + (trapezoids ? " trapezoids" : "") +
                                    (clip[0].x1 ? " clipped" : "");
                                const bool drew = this->Compare(
                                    what, mode, mode == Previous ? Relative(p.pts) : p.pts);
                                // A dot with butt caps is nothing at all.
                                const bool dot =
                                    std::all_of(p.pts.begin(), p.pts.end(), [&](const Point& q) {
                                        return q.x == p.pts[0].x && q.y == p.pts[0].y;
                                    });
                                // Engine use is asserted under the full clip, where each shape
                                // except a butt-capped dot has pixels to draw. Under the smaller
                                // clip only the picture is checked.
                                if (clip[0].x1 == 0) {
                                    EXPECT_EQ(drew, !dot || cap != CapButt) << what;
                                }
                                trapezoidCalls += static_cast<long>(this->Trapezoids().size());
                            }
                    }
        }
        // The count is not reset between passes. That works because the pass without trapezoids
        // comes first: it has to leave the count at 0, and the second pass has to raise it.
        EXPECT_EQ(trapezoidCalls > 0, trapezoids != 0);
    }
}

TYPED_TEST(WideLine, RandomPolylinesMatchTheSoftwareWideLine) {
    this->Engine(true);
    // The fixed seed makes a failing line number repeatable from run to run, and gives each pixel
    // size the same sequence.
    std::mt19937 r(77);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); };
    for (int n = 0; n < 400; n++) {
        const short x1 = static_cast<short>(in(0, 60)), y1 = static_cast<short>(in(0, 30));
        // The far corner is drawn from at least one past the near one, so the box is never empty:
        // x1 = 60 leaves 61 to 96 for x2.
        this->SetClip(
            {Box{x1, y1, static_cast<short>(in(x1 + 1, 96)), static_cast<short>(in(y1 + 1, 40))}});
        this->Style(in(1, 40), in(CapButt, CapProjecting), in(JoinMiter, JoinBevel));
        std::vector<Point> pts(static_cast<size_t>(in(1, 6)));
        // Every other line reaches far out of the frame.
        const int far = n % 2 ? 30 : 1;
        // For odd n the x range is -600 to 3450 and the y range -600 to 1800; for even n they are
        // -20 to 115 and -20 to 60. All of these fit in INT16.
        for (Point& p : pts)
            p = Point{static_cast<INT16>(in(-20 * far, 115 * far)),
                      static_cast<INT16>(in(-20 * far, 60 * far))};
        // About one polyline in four is closed on its first point, so its ends meet in a join
        // where an open one has caps.
        if (in(0, 3) == 0) pts.push_back(pts[0]);
        // The result is ignored because a random line may miss the clip box, and then the engine
        // rightly draws nothing.
        this->Compare("random " + std::to_string(n), Origin, pts);
    }
}

// Caps, joins and segments overlap, so a pixel may be painted more than once. For these operations
// a second pass changes nothing: with GXor, s | (s | d) equals s | d. GXxor is not in the list
// because a second pass would restore the old pixel.
TYPED_TEST(WideLine, RasterOpsThatToleratePixelsDrawnTwice) {
    this->Engine(true);
    this->Style(9, CapRound, JoinMiter);
    for (int alu :
         {GXclear, GXand, GXandInverted, GXnoop, GXor, GXcopyInverted, GXorInverted, GXset}) {
        this->Solid(alu, 0x5aa5c33cu & refr::PixelMask(this->Bits));
        for (const Polyline& p : Polylines())
            this->Compare(std::string(p.name) + " alu " + std::to_string(alu), Origin, p.pts);
    }
}

TYPED_TEST(WideLine, SegmentsCapsAndPointsAsRectangles) {
    struct Case {
        const char* name;
        int width, cap;
        std::vector<Point> pts;
        std::vector<std::vector<long>> rects;
    };
    // A segment of width 4 along y = 10 starts at row 10 - 4/2 = 8, and projecting caps add 2
    // columns at each end, turning x 10, width 10 into x 8, width 14. Width 5 at x = 30 starts at
    // column 30 - 5/2 = 28. The vertical line's last row is exclusive, so 5 to 20 gives 15 rows.
    const std::vector<Case> cases = {
        {"butt", 4, CapButt, {{10, 10}, {20, 10}}, {{10, 8, 10, 4}}},
        {"projecting", 4, CapProjecting, {{10, 10}, {20, 10}}, {{8, 8, 14, 4}}},
        {"vertical", 5, CapButt, {{30, 5}, {30, 20}}, {{28, 5, 5, 15}}},
        {"butt point", 5, CapButt, {{40, 20}}, {}},
        {"projecting point", 5, CapProjecting, {{40, 20}}, {{38, 18, 5, 5}}},
    };
    for (const Case& c : cases) {
        this->Style(c.width, c.cap, JoinMiter);
        // An empty expected list also means that Compare must report an idle engine.
        EXPECT_EQ(this->Compare(c.name, Origin, c.pts), !c.rects.empty()) << c.name;
        EXPECT_EQ(this->Rects(), c.rects) << c.name;
    }
}

TYPED_TEST(WideLine, RoundPointIsTwoWholeDisks) {
    // Round joins leave the disks whole: each has rows 3, 5, 5, 5, 3 wide.
    this->Style(5, CapRound, JoinRound);
    EXPECT_TRUE(this->Compare("disk", Origin, {{40, 20}}));
    std::vector<std::vector<long>> rects = this->Rects();
    // Sorting makes the check independent of drawing order yet keeps duplicates, so each row still
    // has to appear exactly twice.
    std::sort(rects.begin(), rects.end());
    std::vector<std::vector<long>> disk = {
        {39, 18, 3, 1}, {39, 18, 3, 1}, {38, 19, 5, 1}, {38, 19, 5, 1}, {38, 20, 5, 1},
        {38, 20, 5, 1}, {38, 21, 5, 1}, {38, 21, 5, 1}, {39, 22, 3, 1}, {39, 22, 3, 1},
    };
    std::sort(disk.begin(), disk.end());
    EXPECT_EQ(rects, disk);
    // With butt caps the same disk is the round join's alone.
    this->Style(5, CapButt, JoinRound);
    // Here only the picture and the use of the engine are checked, not the separate rectangles.
    EXPECT_TRUE(this->Compare("join", Origin, {{10, 20}, {40, 20}, {40, 35}}));
}

TYPED_TEST(WideLine, TallRunsInsideTheClipAreOneTrapezoid) {
    this->Style(4, CapButt, JoinMiter);
    const std::vector<Point> steep = {{40, 2}, {44, 37}};
    EXPECT_TRUE(this->Compare("rows", Origin, steep));
    // Copied now, because the next Compare clears the call log.
    const auto rows = this->Rects();
    this->Engine(true);
    EXPECT_TRUE(this->Compare("steep", Origin, steep));
    const auto all = this->Trapezoids();
    ASSERT_FALSE(all.empty());
    const long top = all[0][0], height = all[0][1];
    ASSERT_GT(height, 6);
    // The run's outer columns, from the rows the engine drew without
    // trapezoids.
    long left = 1000, end = -1000;
    // Rows outside the trapezoid are skipped, since they may reach columns the run does not. The
    // start values lie outside the 96-column frame, so the first matching row replaces both. The
    // result is an inclusive left column and an exclusive end column.
    for (const auto& r : rows)
        if (r[1] >= top && r[1] < top + height) {
            left = std::min(left, r[0]);
            end = std::max(end, r[0] + r[2]);
        }
    // Brace initialization of a Box refuses to narrow a long to its short fields without a cast.
    auto S = [](long v) { return static_cast<short>(v); };
    // The test takes the run's exclusive end row and column against the
    // clip's last row and column: a run whose last row or column is the
    // clip's is drawn row by row.
    struct Case {
        const char* name;
        Box clip;
        bool trapezoid;
    };
    // For a run with top 3 and height 30 the exclusive end row is 33. A clip with y2 = 33 has last
    // row 32, so the run fails the test; y2 = 34 has last row 33, and it passes. The right side
    // works the same way, while on the top and left the run may start exactly on the clip's first
    // row or column.
    const std::vector<Case> cases = {
        {"bottom on the last row", Box{0, 0, 96, S(top + height)}, false},
        {"bottom one row below", Box{0, 0, 96, S(top + height + 1)}, true},
        {"top on the first row", Box{0, S(top), 96, 40}, true},
        {"left on the first column", Box{S(left), 0, 96, 40}, true},
        {"left one column in", Box{S(left + 1), 0, 96, 40}, false},
        {"right on the last column", Box{0, 0, S(end), 40}, false},
        {"right one column out", Box{0, 0, S(end + 1), 40}, true},
    };
    for (const Case& c : cases) {
        this->SetClip({c.clip});
        // The picture must match whichever way the run is drawn, so the result is left aside and
        // only the shape of the calls is examined.
        this->Compare(c.name, Origin, steep);
        bool found = false;
        // Only a trapezoid covering the whole run counts; one with another top or height does not.
        for (const auto& t : this->Trapezoids())
            found = found || (t[0] == top && t[1] == height);
        EXPECT_EQ(found, c.trapezoid) << c.name;
    }
}

TYPED_TEST(WideLine, TrapezoidsStayInsideTheClipWhenTheRunOutgrowsItsEdgesRise) {
    // Short fat segments: their sides rise fewer rows than a run lasts, so
    // an edge's slope alone understates how far the run reaches sideways.
    this->Engine(true);
    // The frame around this box keeps its random pixels, so a trapezoid reaching past an edge
    // shows up in the memory comparison.
    this->SetClip({Box{30, 4, 66, 36}});
    // The first segment descends 3 rows, but at 45 degrees and width 14 its slanted butt ends
    // alone span about 10 rows.
    for (int w : {14, 20, 25, 31})
        for (int cap : {CapButt, CapProjecting, CapRound}) {
            this->Style(w, cap, JoinMiter);
            for (const std::vector<Point>& pts :
                 {std::vector<Point>{{45, 18}, {48, 21}}, std::vector<Point>{{50, 14}, {46, 17}},
                  std::vector<Point>{{40, 20}, {42, 21}, {44, 19}}})
                this->Compare("fat " + std::to_string(w) + " cap " + std::to_string(cap), Origin,
                              pts);
        }
}

TYPED_TEST(WideLine, SeveralClipBoxesGoToTheSoftwareWideLine) {
    this->Style(7, CapRound, JoinMiter);
    // The boxes share rows 15 to 19 but lie apart in x, so their union cannot become one
    // rectangle.
    this->SetClip({Box{0, 0, 40, 20}, Box{50, 15, 96, 40}});
    for (const Polyline& p : Polylines()) {
        EXPECT_FALSE(this->Compare(p.name, Origin, p.pts)) << p.name;
        // Not even a setup call may reach the engine, which is stricter than the false result from
        // Compare.
        EXPECT_TRUE(this->mock->calls().empty()) << p.name;
    }
}

TYPED_TEST(WideLine, WindowOriginIsAddedInThirtyTwoBits) {
    this->root.drawable.x = 7;
    this->root.drawable.y = 3;
    this->Style(6, CapProjecting, JoinBevel);
    // This leaves out "point" and "far ends"; the other shapes begin at a positive x.
    for (const Polyline& p : Polylines())
        if (p.pts.size() > 1 && p.pts[0].x > 0) {
            this->Compare(std::string(p.name) + " moved", Origin, p.pts);
            this->Compare(std::string(p.name) + " moved relative", Previous, Relative(p.pts));
        }
    // Past the largest coordinate once moved: nothing inside the clip.
    this->root.drawable.x = 100;
    std::vector<Point> far = {{32700, 10}, {32760, 30}};
    this->mock->ClearCalls();
    // Compare cannot be used here, because it stores the moved reference points in INT16: 32700 +
    // 100 = 32800 would wrap to -32736.
    cvnWideLineSolid1Rect(&this->root.drawable, &this->gc, Origin, 2, far.data());
    EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), 0);
    this->root.drawable.x = 0;
    this->root.drawable.y = 0;
}

} // namespace
