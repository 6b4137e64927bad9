// Accelerated solid filled arcs and polygons on a window of the mock
// engine's screen against the software fills drawing the same figures on a
// pixmap over a copy of the frame, and which figures the layer hands to the
// software fills.
#include <cstring>
#include <string>
#include <vector>

#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbmskbits.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "region/regionstr.h"
#include "render/mifillarc.h"
#include "render/mipoly.h"
#include "unit/fb_color/cfb_fixture.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

int softwareSpans = 0; // span calls the software fill made
long engineRows = 0;   // rows drawn by the counting fill below

template <class P> void CountedSpans(Drawable* d, GC* g, int n, Point* p, int* w, int s) {
    softwareSpans++;
    cfb::SolidSpans<P, cfb::Solid::General>(d, g, n, p, w, s);
}
void CountOnly(Drawable*, GC*, int, Point*, int*, int) {
    softwareSpans++;
}
void CountRows(int, int, int, int h) {
    engineRows += h;
}

template <class P> class ArcPoly : public AccelScreen<P> {
  protected:
    using Base = AccelScreen<P>;
    void SetUp() override {
        Base::SetUp();
        softwareSpans = 0;
        engineRows = 0;
        const Box all{0, 0, this->VisibleW, this->VisibleH};
        this->root.realized = TRUE;
        this->gc.miTranslate = 1;
        this->gc.fillStyle = FillSolid;
        this->ops.FillSpans = &CountedSpans<P>;
        SetClip(all);
        Processor();
    }
    void TearDown() override {
        miRegionDestroy(this->priv.pCompositeClip);
        Base::TearDown();
    }
    void SetClip(const Box& b) {
        if (this->priv.pCompositeClip) miRegionDestroy(this->priv.pCompositeClip);
        this->priv.pCompositeClip = miRegionCreate(&b, 1);
        this->priv.oneRect = TRUE;
    }
    CARD32 Full() const { return refr::PixelMask(this->Bits); }

    // Draws through the layer on the window and through the software fill
    // on a pixmap over the frame as it was; true when the engine drew.
    template <class A, class R> bool Compare(const std::string& what, A accel, R reference) {
        refr::Image& fb = this->mock->memory();
        fb.Randomize(this->rng);
        refr::Image expect = fb;
        this->mock->ClearCalls();
        softwareSpans = 0;
        accel(&this->root.drawable);
        const bool engine = !this->mock->calls().empty();
        // Work left to the engine is marked, so that the next reader waits.
        EXPECT_TRUE(!this->mock->busy() || cvnEngineRunning) << what << ": left unmarked";
        cvnWaitForEngine();
        EXPECT_FALSE(this->mock->busy()) << what << ": no sync";
        Pixmap pix;
        cfbtest::PixmapOver(&pix, expect, &this->screen, DepthOf<P>());
        reference(&pix.drawable);
        const size_t visible = static_cast<size_t>(fb.stride) * this->VisibleH;
        EXPECT_EQ(std::memcmp(fb.bytes.data(), expect.bytes.data(), visible), 0) << what;
        return engine;
    }
    bool Compare(const std::string& what, Arc arc) {
        return Compare(
            what,
            [&](Drawable* d) {
                Arc a = arc;
                cvnPolyFillArcSolid(d, &this->gc, 1, &a);
            },
            [&](Drawable* d) {
                Arc a = arc;
                miPolyFillArc(d, &this->gc, 1, &a);
            });
    }
    bool Compare(const std::string& what, int shape, int mode, const std::vector<Point>& pts) {
        return Compare(
            what,
            [&](Drawable* d) {
                std::vector<Point> p = pts;
                cvnFillPolygonSolid1Rect(d, &this->gc, shape, mode, static_cast<int>(p.size()),
                                         p.data());
            },
            [&](Drawable* d) {
                std::vector<Point> p = pts;
                miFillPolygon(d, &this->gc, shape, mode, static_cast<int>(p.size()), p.data());
            });
    }
    // A new engine over the same frame, with or without trapezoids.
    void Engine(bool trapezoids) {
        MockConfig c = this->Config();
        c.trapezoids = trapezoids;
        this->Reinstall(c);
        Processor();
    }
    // The framebuffer's fill for small polygons, as screen initialisation
    // gives it; each engine restores the record it found.
    void Processor() { cvnGCInfoRec.FillPolygonFallBack = &kaa::FillPolygonFallBack<P>; }
};
TYPED_TEST_SUITE(ArcPoly, Sizes, SizeNames);

std::string Describe(const Arc& a, unsigned mode) {
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height) + " " + std::to_string(a.angle1) + "+" +
           std::to_string(a.angle2) + (mode == ArcPieSlice ? " pie" : " chord");
}

TYPED_TEST(ArcPoly, EllipsesPiesAndChordsMatchTheSoftwareFill) {
    const std::vector<Arc> arcs = {
        {10, 5, 30, 30, 0, 23040},     {2, 2, 1, 4, 0, 23040},       {20, 3, 61, 33, 0, -23040},
        {5, 5, 2, 2, 0, 23040},        {40, 1, 37, 37, 0, 5760},     {4, 4, 50, 30, 2000, 9000},
        {30, 8, 25, 19, 11520, -7000}, {1, 1, 90, 37, -3000, 20000}, {12, 6, 7, 24, 17000, 3000},
        {50, 10, 33, 20, 0, 11520},    {8, 2, 3, 3, 1000, 100},      {60, 2, 31, 31, 22000, 2000},
    };
    int alus[] = {GXcopy, GXxor, GXand, GXinvert};
    for (unsigned mode : {ArcPieSlice, ArcChord})
        for (const Arc& a : arcs)
            for (int alu : alus) {
                this->gc.arcMode = static_cast<CARD8>(mode);
                this->Solid(alu, 0x3c5a96c3u & this->Full(), alu == GXand ? 0x0f0f0f0fu : ~0u);
                EXPECT_TRUE(this->Compare(Describe(a, mode) + " alu " + std::to_string(alu), a))
                    << Describe(a, mode) << ": not accelerated";
            }
}

TYPED_TEST(ArcPoly, ArcsTheEngineCannotTakeGoToTheSoftwareFill) {
    this->Solid(GXcopy, 1, ~0u);
    this->gc.arcMode = ArcPieSlice;
    // A 1x5 arc draws nothing at all.
    Arc thin{10, 10, 1, 5, 0, 23040};
    cvnPolyFillArcSolid(&this->root.drawable, &this->gc, 1, &thin);
    EXPECT_TRUE(this->mock->calls().empty());
    EXPECT_EQ(softwareSpans, 0);
    EXPECT_TRUE(this->Compare("1x4", Arc{10, 10, 1, 4, 0, 23040}));
    // Inside the clip exactly, then out by one pixel on each side.
    this->SetClip(Box{10, 5, 52, 37});
    EXPECT_TRUE(this->Compare("touching", Arc{10, 5, 41, 31, 0, 23040}));
    for (Arc a : {Arc{9, 5, 41, 31, 0, 23040}, Arc{10, 4, 41, 31, 0, 23040},
                  Arc{11, 5, 41, 31, 0, 23040}, Arc{10, 6, 41, 31, 0, 9000}}) {
        EXPECT_FALSE(this->Compare(Describe(a, ArcPieSlice), a));
        EXPECT_GT(softwareSpans, 0);
    }
}

TYPED_TEST(ArcPoly, LargeArcsFollowTheIntegerWalksLimits) {
    this->Solid(GXcopy, 1, ~0u);
    this->SetClip(Box{0, 0, 30000, 30000});
    // Nothing is drawn: the clip is far larger than the frame.
    cvnAccelInfoRec.SubsequentFillRectSolid = &CountRows;
    this->ops.FillSpans = &CountOnly;
    // Equal width and height step in integers at any size.
    Arc circle{0, 0, 2000, 2000, 0, 23040};
    cvnPolyFillArcSolid(&this->root.drawable, &this->gc, 1, &circle);
    EXPECT_EQ(engineRows, 2000);
    EXPECT_EQ(softwareSpans, 0);
    engineRows = 0;
    Arc wide{0, 0, 801, 100, 0, 23040};
    cvnPolyFillArcSolid(&this->root.drawable, &this->gc, 1, &wide);
    EXPECT_EQ(engineRows, 0);
    EXPECT_GT(softwareSpans, 0);
    // A box passing the largest coordinate, with the window's origin added
    // (its left edge in the clip, as spans the clip cannot show are not
    // handed over).
    softwareSpans = 0;
    this->root.drawable.x = 100;
    Arc far{29800, 0, 3000, 3000, 0, 23040};
    cvnPolyFillArcSolid(&this->root.drawable, &this->gc, 1, &far);
    EXPECT_EQ(engineRows, 0);
    EXPECT_GT(softwareSpans, 0);
    this->root.drawable.x = 0;
}

constexpr int Complex = 0, Nonconvex = 1, Convex = 2;
constexpr int Origin = 0, Previous = 1;

// The points as offsets from the one before.
std::vector<Point> Relative(std::vector<Point> p) {
    for (size_t i = p.size() - 1; i > 0; i--) {
        p[i].x = static_cast<INT16>(p[i].x - p[i - 1].x);
        p[i].y = static_cast<INT16>(p[i].y - p[i - 1].y);
    }
    return p;
}

bool OneRowEach(const std::vector<MockCall>& calls) {
    for (const MockCall& c : calls)
        if (c.name == "SubsequentFillRectSolid" && c.args[3] != 1) return false;
    return true;
}

struct Polygon {
    const char* name;
    int shape;
    std::vector<Point> pts;
    bool engine;
};

TYPED_TEST(ArcPoly, PolygonsMatchTheSoftwareFillInBothModes) {
    const std::vector<Polygon> polys = {
        {"triangle", Convex, {{10, 2}, {60, 30}, {5, 38}}, true},
        {"reversed triangle", Convex, {{5, 38}, {60, 30}, {10, 2}}, true},
        {"box", Convex, {{20, 5}, {70, 5}, {70, 30}, {20, 30}}, true},
        {"flat top", Nonconvex, {{10, 3}, {80, 3}, {50, 36}}, true},
        {"thin needle", Convex, {{40, 1}, {41, 1}, {90, 39}}, true},
        {"dented", Nonconvex, {{10, 2}, {50, 2}, {30, 18}, {55, 38}, {4, 30}}, true},
        {"bow tie", Complex, {{5, 5}, {80, 35}, {5, 35}, {80, 5}}, true},
        {"star", Complex, {{48, 1}, {60, 38}, {10, 14}, {86, 14}, {36, 38}}, false},
        {"zigzag", Nonconvex, {{5, 5}, {30, 20}, {50, 5}, {90, 30}, {5, 38}}, false},
        {"edge of clip", Convex, {{0, 0}, {96, 0}, {96, 40}, {0, 40}}, true},
        {"past the clip", Convex, {{-1, 0}, {50, 0}, {50, 20}}, false},
        // Few rows are the processor's whatever the engine has.
        {"small triangle", Convex, {{31, 10}, {38, 13}, {27, 16}}, false},
        {"small star", Complex, {{48, 1}, {60, 6}, {10, 3}, {86, 3}, {36, 6}}, false},
        {"17 rows", Convex, {{31, 10}, {50, 18}, {27, 27}}, true},
        // More points than the routine keeps without allocating.
        {"twenty sides",
         Nonconvex,
         {{88, 20}, {86, 26}, {80, 31}, {72, 35}, {60, 37}, {48, 38}, {36, 37},
          {24, 35}, {16, 31}, {10, 26}, {8, 20},  {10, 14}, {16, 9},  {24, 5},
          {36, 3},  {48, 2},  {60, 3},  {72, 5},  {80, 9},  {86, 14}},
         true},
    };
    this->gc.fillRule = EvenOddRule;
    for (int alu : {GXcopy, GXxor, GXorReverse})
        for (int trapezoids = 0; trapezoids < 2; trapezoids++) {
            this->Engine(trapezoids != 0);
            this->Solid(alu, 0x5aa5c33cu & this->Full(), ~0u);
            for (const Polygon& p : polys)
                for (int mode : {Origin, Previous}) {
                    const std::string what = std::string(p.name) + " alu " + std::to_string(alu) +
                                             (mode ? " relative" : "") +
                                             (trapezoids ? " trapezoids" : "");
                    EXPECT_EQ(this->Compare(what, p.shape, mode,
                                            mode == Previous ? Relative(p.pts) : p.pts),
                              p.engine)
                        << what;
                }
        }
}

TYPED_TEST(ArcPoly, PolygonBandsBecomeRowsRectanglesOrTrapezoids) {
    this->Solid(GXcopy, 1, ~0u);
    const std::vector<Point> triangle = {{10, 2}, {60, 30}, {5, 38}};
    EXPECT_TRUE(this->Compare("triangle", Convex, Origin, triangle));
    // 36 rows, the top one empty where both edges start.
    EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), 35);
    EXPECT_TRUE(OneRowEach(this->mock->calls()));
    EXPECT_TRUE(this->Compare("box", Convex, Origin, {{20, 5}, {70, 5}, {70, 30}, {20, 30}}));
    EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), 1);

    this->Engine(true);
    EXPECT_TRUE(this->Compare("triangle", Convex, Origin, triangle));
    EXPECT_EQ(this->mock->Count("SubsequentFillTrapezoidSolid"), 2);
    EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), 0);
    // Bands of six rows or fewer stay rows: three here (the top row is
    // empty), then one trapezoid.
    EXPECT_TRUE(
        this->Compare("short band", Convex, Origin, {{20, 10}, {30, 14}, {20, 30}, {10, 14}}));
    EXPECT_EQ(this->mock->Count("SubsequentFillTrapezoidSolid"), 1);
    EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), 3);
    // A polygon of six rows or fewer is the processor's.
    EXPECT_FALSE(this->Compare("short", Convex, Origin, {{10, 10}, {40, 13}, {20, 16}}));
}

// Without trapezoids, up to 16 rows are the processor's after one wait for
// what the engine still has; 17 rows are the engine's, a row each.
TYPED_TEST(ArcPoly, SmallPolygonsAreFilledByTheProcessorAfterOneWait) {
    this->Solid(GXxor, 0x5aa5c33cu & this->Full(), ~0u);
    struct Case {
        const char* what;
        std::vector<Point> pts;
        int rects, syncs;
    };
    const std::vector<Case> cases = {
        {"16 rows", {{31, 10}, {50, 18}, {27, 26}}, 0, 1},
        {"17 rows", {{31, 10}, {50, 18}, {27, 27}}, 16, 0},
    };
    const std::vector<Point> before = {{2, 2}, {90, 2}, {90, 38}, {2, 38}};
    for (const Case& c : cases) {
        int rects = -1, syncs = -1;
        this->Compare(
            c.what,
            [&](Drawable* d) {
                // A large box leaves the engine busy first.
                std::vector<Point> b = before, p = c.pts;
                cvnFillPolygonSolid1Rect(d, &this->gc, Convex, Origin, 4, b.data());
                const int first = this->mock->Count("SubsequentFillRectSolid");
                cvnFillPolygonSolid1Rect(d, &this->gc, Convex, Origin, 3, p.data());
                rects = this->mock->Count("SubsequentFillRectSolid") - first;
                syncs = this->mock->Count("Sync");
            },
            [&](Drawable* d) {
                std::vector<Point> b = before, p = c.pts;
                miFillPolygon(d, &this->gc, Convex, Origin, 4, b.data());
                miFillPolygon(d, &this->gc, Convex, Origin, 3, p.data());
            });
        EXPECT_EQ(rects, c.rects) << c.what;
        EXPECT_EQ(syncs, c.syncs) << c.what;
    }
}

TYPED_TEST(ArcPoly, PolygonPointsWithTheOriginAreTestedInThirtyTwoBits) {
    this->Solid(GXcopy, 1, ~0u);
    this->root.drawable.x = 32760;
    std::vector<Point> p = {{10, 2}, {60, 30}, {5, 38}};
    cvnFillPolygonSolid1Rect(&this->root.drawable, &this->gc, Convex, Origin, 3, p.data());
    EXPECT_TRUE(this->mock->calls().empty());
    EXPECT_GT(softwareSpans, 0);
    this->root.drawable.x = 0;
}

} // namespace
