// Wide and dashed arcs: the span tables of small circles and ellipses, the
// table cache, pieces filed through the span accumulator against whole
// bands, joins, caps and dashes between arcs, and raster functions that
// must touch each pixel once.
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <tuple>

#include "render/miarc.h"
#include "render/mifillarc.h"
#include "render/miwideline.h"
#include "render/mizerarc.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

using PixelSet = std::set<std::pair<int, int>>;

PixelSet LitSet(Pixmap* p) {
    PixelSet s;
    for (auto pt : Lit(p))
        s.insert(pt);
    return s;
}

struct Row {
    int lx, lw, rx, rw;
    bool operator==(const Row&) const = default;
};

std::vector<Row> Rows(const WideEllipseSpans* sp) {
    std::vector<Row> rows;
    int n = sp->top + sp->count1 + sp->count2 + sp->bot;
    for (int i = 0; i < n; i++)
        rows.push_back({sp->spans[i].lx, sp->spans[i].lw, sp->spans[i].rx, sp->spans[i].rw});
    return rows;
}

class MiArc : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        miFreeArcCache(nullptr, 0);
        big = NewPixmap(256, 256, 8);
    }
    void TearDown() override {
        miFreeArcCache(nullptr, 0);
        DrawFixture::TearDown();
    }
    GC* ArcGC(int width, unsigned cap = CapButt, unsigned join = JoinMiter, int alu = GXcopy,
              unsigned style = LineSolid) {
        return NewGC(
            &big->drawable,
            GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle |
                GCJoinStyle,
            {static_cast<CARD32>(alu), 1, 2, static_cast<CARD32>(width), style, cap, join});
    }
    PixelSet Draw(GC* g, std::vector<Arc> arcs, CARD32 background = 0) {
        Clear(big, background);
        miPolyArc(&big->drawable, g, static_cast<int>(arcs.size()), arcs.data());
        return LitSet(big);
    }
    // A whole band as the table draws it.
    PixelSet Band(int lw, Arc a) {
        GC* g = ArcGC(lw);
        Clear(big);
        miFillWideEllipse(&big->drawable, g, &a);
        return LitSet(big);
    }
    // Pieces from each angle to the next filed together.
    PixelSet Pieces(int lw, Arc a, std::vector<int> angles) {
        Clear(big);
        for (size_t i = 0; i + 1 < angles.size(); i++) {
            ArcFace r, l;
            EXPECT_TRUE(drawArc(&a, lw, angles[i], angles[i + 1], &r, &l));
        }
        fillSpans(&big->drawable, ArcGC(1));
        return LitSet(big);
    }
    Pixmap* big = nullptr;
};

TEST_F(MiArc, CircleTableOfTenWithWidthThree) {
    Bool mustFree;
    Arc a = {0, 0, 10, 10, 0, FULLCIRCLE};
    WideEllipseSpans* sp = miComputeWideEllipse(3, &a, &mustFree);
    ASSERT_NE(sp, nullptr);
    EXPECT_FALSE(mustFree);
    EXPECT_EQ(sp->k, 6);
    EXPECT_EQ(sp->count1, 3);
    EXPECT_EQ(sp->count2, 3);
    EXPECT_TRUE(sp->bot);
    EXPECT_FALSE(sp->top);
    EXPECT_FALSE(sp->hole);
    std::vector<Row> expect = {{-2, 5, 0, 3}, {-4, 9, 0, 5}, {-5, 11, 0, 6}, {-5, 4, 2, 4},
                               {-6, 4, 3, 4}, {-6, 3, 4, 3}, {-6, 3, 4, 3}};
    EXPECT_EQ(Rows(sp), expect);
    PixelSet ring = Band(3, {20, 20, 10, 10, 0, FULLCIRCLE});
    std::map<int, std::pair<int, int>> extent;
    for (auto [x, y] : ring) {
        auto [it, fresh] = extent.try_emplace(y, x, x);
        it->second.first = std::min(it->second.first, x);
        it->second.second = std::max(it->second.second, x);
    }
    EXPECT_EQ(extent.size(), 13u);
    int widest = 0;
    for (auto& [y, e] : extent)
        widest = std::max(widest, e.second - e.first + 1);
    EXPECT_EQ(widest, 13);
}

TEST_F(MiArc, EvenCircleHasTopPixelAndHole) {
    Bool mustFree;
    Arc a = {0, 0, 8, 8, 0, FULLCIRCLE};
    WideEllipseSpans* sp = miComputeWideEllipse(2, &a, &mustFree);
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(sp->top);
    EXPECT_TRUE(sp->bot);
    EXPECT_TRUE(sp->hole);
    // Centre (24, 24): the top pixel at yu - k - 1 has no mirror below.
    PixelSet ring = Band(2, {20, 20, 8, 8, 0, FULLCIRCLE});
    EXPECT_TRUE(ring.count({24, 19}));
    EXPECT_FALSE(ring.count({24, 29}));
    int topRows = 0;
    for (auto [x, y] : ring)
        topRows = std::max(topRows, y);
    EXPECT_EQ(topRows, 28);
}

TEST_F(MiArc, EllipseTableOfEightByFour) {
    Bool mustFree;
    Arc a = {0, 0, 8, 4, 0, FULLCIRCLE};
    WideEllipseSpans* sp = miComputeWideEllipse(2, &a, &mustFree);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->k, 2);
    EXPECT_TRUE(sp->top);
    EXPECT_TRUE(sp->bot);
    EXPECT_TRUE(sp->hole);
    EXPECT_EQ(sp->count1, 1);
    EXPECT_EQ(sp->count2, 1);
    std::vector<Row> rows = Rows(sp);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (Row{-3, 7, 0, 0}));
    EXPECT_EQ(rows[2], (Row{-4, 4, 1, 4}));
    EXPECT_EQ(rows[3], (Row{-5, 2, 3, 2}));
}

TEST_F(MiArc, LineWidthNearHeightFillsAllButTheCentreRow) {
    PixelSet band = Band(9, {50, 50, 40, 10, 0, FULLCIRCLE});
    // Centre at (70, 55); the centre row has a gap of about 17 pixels.
    int gap = 0;
    for (int x = 50; x < 90; x++)
        if (!band.count({x, 55})) gap++;
    EXPECT_GE(gap, 16);
    EXPECT_LE(gap, 18);
    for (int y = 48; y < 55; y++) {
        int lo = 999, hi = -1, n = 0;
        for (auto [x, yy] : band) {
            if (yy == y) lo = std::min(lo, x), hi = std::max(hi, x), n++;
        }
        if (n) {
            EXPECT_EQ(n, hi - lo + 1) << "row " << y;
        }
    }
}

TEST_F(MiArc, CacheSharesAndReplacesTables) {
    Bool f0, f1;
    Arc a = {0, 0, 30, 30, 0, FULLCIRCLE};
    WideEllipseSpans* t0 = miComputeWideEllipse(0, &a, &f0);
    WideEllipseSpans* t1 = miComputeWideEllipse(1, &a, &f1);
    EXPECT_EQ(t0, t1);
    EXPECT_FALSE(f0);
    Arc tall = {0, 0, 20, 1500, 0, FULLCIRCLE};
    ASSERT_NE(miComputeWideEllipse(4, &tall, &f0), nullptr);
    EXPECT_FALSE(f0);
    // A taller one has a slot of its own, kept for the next piece.
    Arc taller = {0, 0, 20, 1501, 0, FULLCIRCLE};
    WideEllipseSpans* once = miComputeWideEllipse(4, &taller, &f1);
    ASSERT_NE(once, nullptr);
    EXPECT_FALSE(f1);
    EXPECT_EQ(miComputeWideEllipse(4, &taller, &f1), once);
    EXPECT_NE(miComputeWideEllipse(4, &tall, &f0), once);
    // 25 more sizes push the first one out; asking again computes it anew
    // with the same rows.
    std::vector<Row> first = Rows(miComputeWideEllipse(3, &a, &f0));
    for (int i = 0; i < ARCCACHESIZE; i++) {
        Arc b = {0, 0, static_cast<CARD16>(40 + i), 20, 0, FULLCIRCLE};
        miComputeWideEllipse(2, &b, &f0);
    }
    EXPECT_EQ(Rows(miComputeWideEllipse(3, &a, &f0)), first);
}

// A whole piece files the band's pixels, and two pieces meeting at one
// angle file them too.
TEST_F(MiArc, PiecesFileTheWholeBand) {
    struct Case {
        int w, h, lw, split, pixels;
    };
    const Case cases[] = {{20, 20, 4, 0, 244},    {21, 21, 3, 0, 192},    {30, 16, 4, 0, 292},
                          {31, 17, 5, 0, 392},    {40, 10, 9, 0, 746},    {30, 20, 5, 7760, 396},
                          {20, 20, 4, 3000, 244}, {31, 17, 3, 12345, 220}};
    for (const Case& c : cases) {
        Arc a = {60, 70, static_cast<CARD16>(c.w), static_cast<CARD16>(c.h), 0, FULLCIRCLE};
        PixelSet band = Band(c.lw, a);
        std::vector<int> angles = {0, FULLCIRCLE};
        if (c.split) angles = {0, c.split, FULLCIRCLE};
        PixelSet pieces = Pieces(c.lw, a, angles);
        EXPECT_EQ(pieces.size(), static_cast<size_t>(c.pixels)) << c.w << "x" << c.h;
        EXPECT_EQ(pieces, band) << c.w << "x" << c.h << " split " << c.split;
    }
}

// Pieces of two ellipses drawn in turn, with ends a multiple of 512 64ths
// apart (so that both ends of a piece, and the ends of the two ellipses,
// meet in the same places of any table of ends), file both whole bands.
TEST_F(MiArc, PiecesOfTwoEllipsesInTurnFileBothBands) {
    struct Case {
        Arc a, b;
        int lwa, lwb;
    };
    const Case cases[] = {
        {{10, 10, 60, 40, 0, FULLCIRCLE}, {120, 120, 50, 50, 0, FULLCIRCLE}, 5, 5},
        {{10, 10, 61, 61, 0, FULLCIRCLE}, {120, 120, 61, 61, 0, FULLCIRCLE}, 3, 8},
        {{20, 20, 31, 70, 0, FULLCIRCLE}, {100, 90, 90, 33, 0, FULLCIRCLE}, 9, 2},
        // Taller than the rows of the ellipse its pieces share: rows a
        // multiple of that apart take turns in one place.
        {{-20, -2000, 300, 2300, 0, FULLCIRCLE}, {100, 90, 90, 33, 0, FULLCIRCLE}, 3, 4},
        {{-2000, -30, 2300, 2301, 0, FULLCIRCLE}, {150, 150, 70, 101, 0, FULLCIRCLE}, 5, 3},
    };
    for (const Case& c : cases) {
        PixelSet want = Band(c.lwa, c.a);
        for (auto pt : Band(c.lwb, c.b))
            want.insert(pt);
        Clear(big);
        for (int a0 = 0; a0 < FULLCIRCLE; a0 += 512) {
            const int a1 = std::min(a0 + 512, FULLCIRCLE);
            ArcFace r, l;
            EXPECT_TRUE(drawArc(&c.a, c.lwa, a0, a1, &r, &l));
            EXPECT_TRUE(drawArc(&c.b, c.lwb, a0, a1, &r, &l));
        }
        fillSpans(&big->drawable, ArcGC(1));
        EXPECT_EQ(LitSet(big), want) << c.a.width << "x" << c.a.height;
    }
}

// The accumulator is emptied by a flush whatever rows it held: a figure
// filed after one far above it, or after one taller than the rows kept
// between flushes, comes out as it does alone.
TEST_F(MiArc, FlushesLeaveNothingForTheNext) {
    const Arc small = {40, 40, 30, 30, 0, FULLCIRCLE};
    const PixelSet alone = Pieces(4, small, {0, 5000, FULLCIRCLE});
    for (const Arc& before : std::vector<Arc>{{0, -20000, 40, 40, 0, FULLCIRCLE},
                                              {0, -9000, 9000, 9000, 0, FULLCIRCLE},
                                              {50, 30, 20, 20, 0, FULLCIRCLE}}) {
        ArcFace r, l;
        EXPECT_TRUE(drawArc(&before, 4, 0, FULLCIRCLE, &r, &l));
        Pixmap* other = NewPixmap(8, 8, 8);
        fillSpans(&other->drawable, ArcGC(1));
        EXPECT_EQ(miFinalSpanCount(), 0);
        EXPECT_EQ(Pieces(4, small, {0, 5000, FULLCIRCLE}), alone) << before.y;
    }
}

// The cache gives the pixels a freshly computed table gives.
TEST_F(MiArc, CachedTablesDrawAsFreshOnes) {
    GC* g = ArcGC(6);
    std::vector<Arc> arcs = {{10, 10, 50, 40, 1000, 9000}, {100, 30, 60, 60, 3000, -12000}};
    miFreeArcCache(nullptr, 0);
    PixelSet cold = Draw(g, arcs);
    PixelSet warm = Draw(g, arcs);
    EXPECT_FALSE(cold.empty());
    EXPECT_EQ(cold, warm);
}

// Equal arcs are filed from the pieces kept for the first, and a dashed
// arc equal to the one before it takes its plan when the dashes stand the
// same: each draws what it draws alone, where the pixmap's edges cut it
// too.  Arcs placed end to end carry the dashes on from one to the next;
// the same request with every other arc's start a turn further on (the
// same arc, not an equal one) shares no plan and must draw the same.
TEST_F(MiArc, RepeatedArcsDrawAsEachAlone) {
    enum Layout { Apart, Same, Chained, Sliding };
    struct Case {
        int width;
        unsigned cap, join, style;
        int alu;
        Arc arc;
        Layout layout;
        std::vector<CARD8> dashes;
        unsigned offset;
        int count = 5;
    };
    const Case cases[] = {
        {3, CapButt, JoinRound, LineDoubleDash, GXxor, {0, 0, 16, 16, 0, FULLCIRCLE}, Apart, {}, 0},
        {5, CapRound, JoinRound, LineOnOffDash, GXcopy, {0, 0, 30, 20, 1000, 15000}, Apart, {}, 0},
        {2,
         CapProjecting,
         JoinRound,
         LineDoubleDash,
         GXcopy,
         {0, 0, 25, 25, -3000, -20000},
         Apart,
         {},
         0},
        {4, CapButt, JoinRound, LineSolid, GXxor, {0, 0, 21, 33, 7000, 9000}, Apart, {}, 0},
        {3,
         CapButt,
         JoinMiter,
         LineDoubleDash,
         GXxor,
         {0, 0, 17, 23, 0, FULLCIRCLE},
         Apart,
         {5, 3},
         2},
        {3,
         CapButt,
         JoinMiter,
         LineDoubleDash,
         GXxor,
         {0, 0, 16, 16, 500, FULLCIRCLE},
         Same,
         {4, 4},
         3},
        {6,
         CapRound,
         JoinBevel,
         LineOnOffDash,
         GXxor,
         {0, 0, 40, 26, 2000, -9000},
         Same,
         {3, 1, 4},
         7,
         4},
        // Starting in the second dash, each arc's first cap is drawn with the
        // pieces of the other colour of all the arcs.
        {5,
         CapRound,
         JoinRound,
         LineDoubleDash,
         GXxor,
         {0, 0, 40, 30, 1000, 250 * 64},
         Same,
         {5, 7},
         5},
        {4,
         CapProjecting,
         JoinMiter,
         LineDoubleDash,
         GXxor,
         {0, 0, 33, 21, -2000, -200 * 64},
         Same,
         {6, 4},
         8},
        {5,
         CapRound,
         JoinRound,
         LineOnOffDash,
         GXxor,
         {0, 0, 30, 20, 0, 180 * 64},
         Chained,
         {3, 1, 4},
         7},
        {2,
         CapProjecting,
         JoinMiter,
         LineDoubleDash,
         GXcopy,
         {0, 0, 24, 31, 0, 180 * 64},
         Chained,
         {7, 2, 3},
         5},
        {4,
         CapButt,
         JoinBevel,
         LineDoubleDash,
         GXxor,
         {0, 0, 20, 20, 0, 180 * 64},
         Chained,
         {4, 4},
         0},
        {3,
         CapRound,
         JoinRound,
         LineOnOffDash,
         GXxor,
         {0, 0, 600, 600, 0, FULLCIRCLE},
         Sliding,
         {6, 3},
         1},
        {4,
         CapButt,
         JoinMiter,
         LineDoubleDash,
         GXcopy,
         {0, 0, 700, 500, 3000, -20000},
         Sliding,
         {5, 2},
         4},
    };
    constexpr int Side = 256;
    auto pixels = [&](Pixmap* p) {
        std::vector<CARD32> v;
        for (int y = 0; y < Side; y++)
            for (int x = 0; x < Side; x++)
                v.push_back(PixelAt(p, x, y));
        return v;
    };
    // Disjoint places, one cut by the top edge, one by the bottom.
    const int ys[] = {-9, 100, 240, 60, 120};
    for (int depth : {8, 1}) {
        Pixmap* p = depth == 8 ? big : NewPixmap(Side, Side, 1);
        for (const Case& c : cases) {
            GC* g = NewGC(&p->drawable,
                          GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                              GCCapStyle | GCJoinStyle,
                          {static_cast<CARD32>(c.alu), 1, depth == 1 ? 0u : 2u,
                           static_cast<CARD32>(c.width), c.style, c.cap, c.join});
            if (!c.dashes.empty()) {
                ASSERT_EQ(
                    SetDashes(g, c.offset, static_cast<unsigned>(c.dashes.size()), c.dashes.data()),
                    Success);
                ValidateGC(&p->drawable, g);
            }
            std::vector<Arc> arcs;
            for (int i = 0; i < c.count; i++) {
                Arc a = c.arc;
                if (c.layout == Apart) {
                    a.x = static_cast<INT16>(10 + 48 * i);
                    a.y = static_cast<INT16>(ys[i]);
                } else if (c.layout == Same) {
                    a.x = 100;
                    a.y = -6;
                } else if (c.layout == Sliding) {
                    // Far larger than the pixmap, each shows another part.
                    a.x = static_cast<INT16>(-300 + 70 * i);
                    a.y = static_cast<INT16>(-500 + 45 * i);
                } else {
                    // Each starts where the one before ends, at its left.
                    a.x = static_cast<INT16>(200 - a.width * i);
                    a.y = 100;
                }
                arcs.push_back(a);
            }
            const std::string what = "depth " + std::to_string(depth) + " width " +
                                     std::to_string(c.width) + " style " + std::to_string(c.style) +
                                     " layout " + std::to_string(c.layout);
            std::vector<Arc> turned = arcs;
            for (size_t i = 1; i < turned.size(); i += 2)
                turned[i].angle1 = static_cast<INT16>(turned[i].angle1 <= 32767 - FULLCIRCLE
                                                          ? turned[i].angle1 + FULLCIRCLE
                                                          : turned[i].angle1 - FULLCIRCLE);
            miFreeArcCache(nullptr, 0);
            Clear(p);
            miPolyArc(&p->drawable, g, static_cast<int>(turned.size()), turned.data());
            const std::vector<CARD32> unshared = pixels(p);
            // Apart or in one place the arcs alone draw the same; sliding
            // ones overlap, where the phases of a request go in turn.
            if (c.layout == Apart || c.layout == Same) {
                Clear(p);
                for (Arc a : arcs) {
                    miFreeArcCache(nullptr, 0);
                    miPolyArc(&p->drawable, g, 1, &a);
                }
                EXPECT_EQ(pixels(p), unshared) << what;
            }
            miFreeArcCache(nullptr, 0);
            Clear(p);
            std::vector<Arc> request = arcs;
            miPolyArc(&p->drawable, g, static_cast<int>(request.size()), request.data());
            EXPECT_EQ(pixels(p), unshared) << what;
            // Drawn again the whole request comes from kept pieces.
            Clear(p);
            request = arcs;
            miPolyArc(&p->drawable, g, static_cast<int>(request.size()), request.data());
            EXPECT_EQ(pixels(p), unshared) << what;
        }
    }
}

// What a request takes again from an equal arc, group of pieces or piece
// before it draws what drawing each anew does: equal arcs in one place,
// in patterns whose groups of pieces hold equal pieces and come again,
// at places in turn, end to end, far larger than the pixmap and cut by
// its edge, at depth 1 and 8.
TEST_F(MiArc, ReusedPlansGroupsAndPiecesDrawAsDrawnAnew) {
    struct Style {
        int width;
        unsigned style, cap, join;
        int alu;
        std::vector<CARD8> dashes;
        unsigned offset;
    };
    const Style styles[] = {
        {3, LineDoubleDash, CapButt, JoinMiter, GXxor, {4, 4}, 0},
        {5, LineDoubleDash, CapRound, JoinRound, GXxor, {5, 7}, 5},
        {4, LineDoubleDash, CapProjecting, JoinBevel, GXcopy, {6, 4}, 8},
        {6, LineOnOffDash, CapRound, JoinBevel, GXxor, {3, 1, 4}, 7},
        {2, LineOnOffDash, CapButt, JoinMiter, GXcopy, {2, 2}, 1},
        {3, LineSolid, CapRound, JoinRound, GXxor, {}, 0},
        {17, LineDoubleDash, CapRound, JoinMiter, GXxor, {9, 5}, 3},
    };
    const Arc a = {30, 20, 40, 30, 1000, 250 * 64}, b = {30, 20, 40, 30, 1000, 200 * 64};
    const Arc full = {10, 10, 16, 16, 0, FULLCIRCLE};
    Arc moved = a;
    moved.x = 80;
    const Arc huge = {-32759, 4, 65535, 65535, 0, FULLCIRCLE};
    const Arc cut = {-10, -8, 30, 30, 300, 20000};
    // More groups than are all kept when none comes again, then equal ones.
    std::vector<Arc> unlike;
    for (int i = 0; i < 90; i++)
        unlike.push_back({static_cast<INT16>(i % 5 * 20), static_cast<INT16>(i % 3 * 30),
                          static_cast<CARD16>(12 + i % 7), static_cast<CARD16>(12 + i % 11),
                          static_cast<INT16>(i * 37 % FULLCIRCLE), FULLCIRCLE});
    unlike.insert(unlike.end(), 20, full);
    const std::vector<std::vector<Arc>> figures = {
        unlike,
        {a, a, a, a, a},
        {a, a, b, a, a, b, a, a, b},
        {full, full, full, full},
        {a, moved, a, moved, a},
        {{100, 40, 20, 20, 0, 180 * 64},
         {80, 40, 20, 20, 0, 180 * 64},
         {60, 40, 20, 20, 0, 180 * 64},
         {40, 40, 20, 20, 0, 180 * 64}},
        {huge, huge, huge},
        {cut, cut, cut, cut},
        // Arcs of no extent between lines of no height that overlap.
        {{30, 20, 40, 30, 1000, 0},
         {5, 60, 90, 0, 180 * 64, 180 * 64},
         {30, 20, 40, 30, 1000, 0},
         {5, 61, 91, 0, 180 * 64, 180 * 64},
         {30, 20, 40, 30, 1000, 0},
         {5, 62, 93, 0, 180 * 64, 180 * 64},
         {30, 20, 40, 30, 1000, 0},
         {5, 63, 95, 0, 180 * 64, 180 * 64},
         {30, 20, 40, 30, 1000, 0},
         {5, 64, 98, 0, 180 * 64, 180 * 64},
         {30, 20, 40, 30, 1000, 0}},
    };
    constexpr int Side = 128;
    for (int depth : {1, 8}) {
        Pixmap* p = NewPixmap(Side, Side, depth);
        auto draw = [&](GC* g, const std::vector<Arc>& arcs, bool reuse) {
            miFreeArcCache(nullptr, 0);
            miArcReuse(reuse);
            Clear(p);
            std::vector<Arc> request = arcs;
            miPolyArc(&p->drawable, g, static_cast<int>(request.size()), request.data());
            miArcReuse(true);
            std::vector<CARD32> v;
            for (int y = 0; y < Side; y++)
                for (int x = 0; x < Side; x++)
                    v.push_back(PixelAt(p, x, y));
            return v;
        };
        int s = 0;
        for (const Style& st : styles) {
            GC* g = NewGC(&p->drawable,
                          GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                              GCCapStyle | GCJoinStyle,
                          {static_cast<CARD32>(st.alu), 1, depth == 1 ? 0u : 2u,
                           static_cast<CARD32>(st.width), st.style, st.cap, st.join});
            if (!st.dashes.empty()) {
                ASSERT_EQ(SetDashes(g, st.offset, static_cast<unsigned>(st.dashes.size()),
                                    st.dashes.data()),
                          Success);
                ValidateGC(&p->drawable, g);
            }
            int f = 0;
            for (const auto& arcs : figures) {
                const std::vector<CARD32> anew = draw(g, arcs, false);
                EXPECT_EQ(draw(g, arcs, true), anew)
                    << "depth " << depth << " style " << s << " figure " << f;
                f++;
            }
            s++;
        }
    }
}

// Full solid arcs at the head of a request are whole bands.
TEST_F(MiArc, FullSolidArcsAreWholeBands) {
    GC* g = ArcGC(4);
    Arc a = {60, 70, 20, 20, 0, FULLCIRCLE};
    EXPECT_EQ(Draw(g, {a}), Band(4, a));
    EXPECT_EQ(Draw(g, {a}).size(), 244u);
}

// Arcs that meet are joined, not capped; a closed figure has no caps.
TEST_F(MiArc, JoinedArcsHaveNoCapsBetweenThem) {
    Arc a = {40, 40, 100, 100, 0, 90 * 64};
    Arc b = {40, 40, 100, 100, 90 * 64, 90 * 64};
    for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
        for (unsigned join : {JoinMiter, JoinRound, JoinBevel}) {
            GC* g = ArcGC(10, cap, join);
            PixelSet both = Draw(g, {a, b});
            Arc whole = {40, 40, 100, 100, 0, 180 * 64};
            PixelSet one = Draw(g, {whole});
            // A tangent join adds nothing to a smooth curve but perhaps a
            // pixel on the edge.
            EXPECT_LE(std::max(both.size(), one.size()) - std::min(both.size(), one.size()), 4u)
                << cap << " " << join;
        }
    }
    // A quarter capped at both ends by projecting caps covers more than a
    // butt one; as part of a closed circle nothing is capped.
    GC* butt = ArcGC(10, CapButt);
    GC* proj = ArcGC(10, CapProjecting);
    EXPECT_GT(Draw(proj, {a}).size(), Draw(butt, {a}).size());
    std::vector<Arc> ring = {{40, 40, 100, 100, 0, 120 * 64},
                             {40, 40, 100, 100, 120 * 64, 120 * 64},
                             {40, 40, 100, 100, 240 * 64, 120 * 64}};
    EXPECT_EQ(Draw(proj, ring), Draw(butt, ring));
}

// Two arcs meeting at an angle: the join styles differ in their corner.
TEST_F(MiArc, JoinStylesBetweenArcs) {
    // The first ends at the bottom of its circle going left, the second
    // starts at the left of another going up: a right-angle turn.
    Arc a = {40, 20, 80, 80, 0, -90 * 64};
    Arc b = {80, 60, 80, 80, 180 * 64, -90 * 64};
    size_t miter = Draw(ArcGC(12, CapButt, JoinMiter), {a, b}).size();
    size_t round = Draw(ArcGC(12, CapButt, JoinRound), {a, b}).size();
    size_t bevel = Draw(ArcGC(12, CapButt, JoinBevel), {a, b}).size();
    EXPECT_GT(miter, round);
    EXPECT_GT(round, bevel);
}

TEST_F(MiArc, RoundCapsAddHalfDisks) {
    Arc a = {40, 40, 120, 120, 45 * 64, 90 * 64};
    size_t butt = Draw(ArcGC(16, CapButt), {a}).size();
    size_t round = Draw(ArcGC(16, CapRound), {a}).size();
    size_t proj = Draw(ArcGC(16, CapProjecting), {a}).size();
    // Two half disks of radius 8 are about 201 pixels, two squares of 8 by
    // 16 are 256.
    EXPECT_NEAR(static_cast<double>(round - butt), 201, 30);
    EXPECT_NEAR(static_cast<double>(proj - butt), 256, 30);
}

// Xor leaves every pixel the copy would set at 1: overlapping pieces,
// joins and caps touch each pixel once.
TEST_F(MiArc, XorTouchesEachPixelOnce) {
    std::vector<std::vector<Arc>> figures = {
        {{40, 40, 100, 100, 0, 90 * 64}, {40, 40, 100, 100, 90 * 64, 200 * 64}},
        {{40, 20, 80, 80, 0, -90 * 64}, {80, 100, 80, 80, 90 * 64, 90 * 64}},
        {{50, 50, 60, 30, 100, FULLCIRCLE}},
        {{30, 30, 150, 100, 0, 300 * 64}},
    };
    for (unsigned cap : {CapButt, CapRound, CapProjecting})
        for (unsigned join : {JoinMiter, JoinRound, JoinBevel})
            for (int lw : {0, 1, 9})
                for (unsigned style : {LineSolid, LineOnOffDash, LineDoubleDash})
                    for (const auto& f : figures) {
                        if (style == LineDoubleDash) continue;
                        PixelSet copy = Draw(ArcGC(lw, cap, join, GXcopy, style), f);
                        GC* x = ArcGC(lw, cap, join, GXxor, style);
                        Draw(x, f);
                        PixelSet odd;
                        for (auto [px, py] : Lit(big))
                            if (PixelAt(big, px, py) == 1) odd.insert({px, py});
                        EXPECT_EQ(odd, copy) << cap << join << lw << style;
                        EXPECT_EQ(LitSet(big), copy);
                    }
}

// On-off dashes: the pattern runs on from one arc into the next, and the
// dash offset shifts it.
TEST_F(MiArc, DashesRunAcrossArcs) {
    GC* g = ArcGC(0, CapButt, JoinMiter, GXcopy, LineOnOffDash);
    const CARD8 dashes[] = {10, 10};
    ASSERT_EQ(SetDashes(g, 0, 2, dashes), Success);
    ValidateGC(&big->drawable, g);
    Arc whole = {40, 40, 160, 160, 0, 180 * 64};
    Arc a = {40, 40, 160, 160, 0, 90 * 64};
    Arc b = {40, 40, 160, 160, 90 * 64, 90 * 64};
    PixelSet one = Draw(g, {whole});
    PixelSet two = Draw(g, {a, b});
    EXPECT_FALSE(one.empty());
    EXPECT_LE(std::max(one.size(), two.size()) - std::min(one.size(), two.size()), 3u);
    // Half a semicircle of 251 pixels in dashes of 10.
    EXPECT_NEAR(static_cast<double>(one.size()), 126, 12);
    // A whole period of offset draws the same; half a period the gaps.
    ASSERT_EQ(SetDashes(g, 20, 2, dashes), Success);
    ValidateGC(&big->drawable, g);
    EXPECT_EQ(Draw(g, {whole}), one);
    ASSERT_EQ(SetDashes(g, 10 + 20 * 500, 2, dashes), Success);
    ValidateGC(&big->drawable, g);
    PixelSet gaps = Draw(g, {whole});
    size_t shared = 0;
    for (auto p : gaps)
        shared += one.count(p);
    EXPECT_LT(shared, 12u);
}

// Double dashes: odd dashes in the background first, even ones in the
// foreground, the GC's foreground restored.
TEST_F(MiArc, DoubleDashColoursAlternate) {
    GC* g = ArcGC(3, CapButt, JoinMiter, GXcopy, LineDoubleDash);
    const CARD8 dashes[] = {8, 8};
    ASSERT_EQ(SetDashes(g, 0, 2, dashes), Success);
    ValidateGC(&big->drawable, g);
    Arc a = {40, 40, 120, 120, 0, 270 * 64};
    Draw(g, {a});
    int fg = 0, bg = 0;
    for (auto [x, y] : Lit(big))
        (PixelAt(big, x, y) == 1 ? fg : bg)++;
    EXPECT_GT(fg, 100);
    EXPECT_NEAR(fg, bg, fg / 5);
    EXPECT_EQ(g->fgPixel, 1u);
    // Solid, the same pixels in one colour.
    PixelSet solid = Draw(ArcGC(3), {a});
    EXPECT_NEAR(static_cast<double>(solid.size()), fg + bg, 6);
}

// A flat arc is a rectangle of the line width; dashed, one per dash.
TEST_F(MiArc, FlatArcsAreRectangles) {
    GC* g = ArcGC(4);
    Arc flat = {50, 60, 40, 0, 180 * 64, 180 * 64};
    fillRectCalls.clear();
    PixelSet s = Draw(g, {flat});
    ASSERT_EQ(fillRectCalls.size(), 1u);
    EXPECT_EQ(s.size(), 40u * 4);
    GC* d = ArcGC(4, CapButt, JoinMiter, GXcopy, LineOnOffDash);
    const CARD8 dashes[] = {5, 5};
    ASSERT_EQ(SetDashes(d, 0, 2, dashes), Success);
    ValidateGC(&big->drawable, d);
    fillRectCalls.clear();
    s = Draw(d, {flat});
    EXPECT_EQ(fillRectCalls.size(), 4u);
    EXPECT_EQ(s.size(), 20u * 4);
}

// The widest lines, finest dashes and longest angles the protocol allows
// end quickly: the band costs only the rows the drawable shows, and a
// dashed arc has at most one piece per 64th of a degree.
TEST_F(MiArc, HugeArcsAreBounded) {
    Pixmap* small = NewPixmap(16, 16, 8);
    const Arc huge[] = {{-32768, -32768, 65535, 65535, 32767, 32767},
                        {100, 100, 65535, 3, -32768, -32768},
                        {32767, 32767, 65535, 65535, 0, 23040}};
    const Arc turns = {0, 0, 200, 200, 12345, -32768};
    struct Case {
        unsigned style;
        int lw;
        std::vector<Arc> arcs;
    };
    std::vector<Case> cases = {
        {LineSolid, 65535, {huge[0], huge[1], huge[2], turns}},
        {LineOnOffDash, 65535, {turns}},
        {LineDoubleDash, 65535, {turns}},
        {LineOnOffDash, 50, {huge[0], huge[1], huge[2]}},
        {LineDoubleDash, 0, {huge[0], huge[1], huge[2], turns}},
    };
    auto t0 = std::chrono::steady_clock::now();
    for (Case& c : cases) {
        GC* g =
            NewGC(&small->drawable,
                  GCFunction | GCForeground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle,
                  {GXxor, 1, static_cast<CARD32>(c.lw), c.style, CapRound, JoinRound});
        const CARD8 dashes[] = {1, 1};
        ASSERT_EQ(SetDashes(g, 7, 2, dashes), Success);
        ValidateGC(&small->drawable, g);
        miPolyArc(&small->drawable, g, static_cast<int>(c.arcs.size()), c.arcs.data());
    }
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Unbounded, these ran for hours; a loaded sanitizer build takes well under a minute.
    EXPECT_LT(secs, 240.0);
}

// A plan for a small box around a point of a large ellipse keeps only
// pieces of the whole plan, with their angles and phases: the dashes it
// passes over land exactly where the whole walk puts them.
TEST_F(MiArc, PlansForASmallBoxHoldOnlyPiecesOfTheWholePlan) {
    const std::vector<Arc> arcs = {
        {0, 0, 65535, 65535, 0, FULLCIRCLE},      {0, 0, 65535, 30001, 0, FULLCIRCLE},
        {0, 0, 20001, 65000, 30 * 64, -340 * 64}, {0, 0, 60000, 5000, 100 * 64, 250 * 64},
        {0, 0, 9000, 64000, 0, FULLCIRCLE},       {0, 0, 41000, 39000, 350 * 64, -300 * 64},
    };
    struct Dashes {
        std::vector<CARD8> list;
        unsigned offset;
    };
    const std::vector<Dashes> dashes = {
        {{16, 16}, 0}, {{21, 11, 37}, 9},    {{250, 13}, 100},    {{10, 10}, 3},
        {{9}, 0},      {{40, 3, 17, 5}, 30}, {{200, 180, 31}, 7}, {{6, 4}, 1}};
    using Piece = std::tuple<int, int, int>;
    auto pieces = [](ArcPhaseList* plan, int phases) {
        std::set<Piece> s;
        for (int p = 0; p < phases; p++)
            for (int i = 0; i < plan[p].narcs; i++)
                s.insert({p, plan[p].Piece(i).arc.angle1, plan[p].Piece(i).arc.angle2});
        return s;
    };
    for (unsigned style : {LineOnOffDash, LineDoubleDash}) {
        const int phases = style == LineDoubleDash ? 2 : 1;
        for (const Dashes& d : dashes) {
            GC* g = ArcGC(3, CapButt, JoinMiter, GXcopy, style);
            ASSERT_EQ(SetDashes(g, d.offset, static_cast<unsigned>(d.list.size()), d.list.data()),
                      Success);
            for (const Arc& a : arcs) {
                ArcPhaseList* whole = miComputeArcs(&a, 1, g);
                ASSERT_NE(whole, nullptr);
                const std::set<Piece> all = pieces(whole, phases);
                miFreeArcs(whole, g);
                for (double t = 5; t < 360; t += 37) {
                    const long x = std::lround(a.width / 2.0 * (1 + std::cos(t * M_PI / 180)));
                    const long y = std::lround(a.height / 2.0 * (1 - std::sin(t * M_PI / 180)));
                    const SpanBounds box = {x - 8, y - 8, x + 8, y + 8};
                    ArcPhaseList* bounded = miComputeArcs(&a, 1, g, &box);
                    ASSERT_NE(bounded, nullptr);
                    const std::set<Piece> some = pieces(bounded, phases);
                    miFreeArcs(bounded, g);
                    EXPECT_LT(some.size(), all.size() / 4 + 5);
                    for (const Piece& p : some)
                        EXPECT_TRUE(all.count(p))
                            << "arc " << a.width << "x" << a.height << " dashes " << d.list.size()
                            << " at " << t << ": phase " << std::get<0>(p) << " piece "
                            << std::get<1>(p) << " " << std::get<2>(p);
                }
            }
        }
    }
}

// A piece of a huge wide arc files spans only on the rows its target has:
// the rows between its ellipse's table and the target, which can show
// nothing, are passed over, not walked one by one.
TEST_F(MiArc, HugePiecesFileOnlyTheTargetsRows) {
    const ArcTarget target{0, 0, 0, 15, 0, 15};
    const Arc arcs[] = {{-32000, -32000, 65535, 65535, 0, 0},
                        {-32720, -300, 65535, 40000, 0, 0},
                        {1, 7168, 49407, 256, 0, 0},
                        {0, 0, 40960, 24575, 0, 0}};
    Pixmap* small = NewPixmap(16, 16, 8);
    std::vector<Point> points(1 << 16);
    std::vector<int> widths(points.size());
    for (const Arc& a : arcs)
        for (int lw : {36864, 65535})
            for (int a0 = 0; a0 < FULLCIRCLE; a0 += QUADRANT / 8) {
                ArcFace r, l;
                drawArc(&a, lw, a0, a0 + 64, &r, &l, target);
                const int n = miFillSpansKeeping(&small->drawable, ArcGC(1), points.data(),
                                                 widths.data(), static_cast<int>(points.size()));
                ASSERT_GE(n, 0) << a.x << " " << lw << " " << a0;
                int outside = 0;
                for (int i = 0; i < n; i++)
                    outside += points[i].y < target.top || points[i].y > target.bottom;
                EXPECT_EQ(outside, 0) << a.x << " " << lw << " " << a0;
            }
}

// When no table can be had the piece, and what hangs on its faces, is
// left out.

TEST_F(MiArc, FailedTablesDrawNothing) {
    GC* g = ArcGC(10, CapRound, JoinRound, GXxor);
    XallocFailureHook = [](unsigned long size) { return size > 100000; };
    Draw(g, {{0, 0, 20, 30000, 0, 90 * 64}, {0, 0, 20, 30000, 90 * 64, 90 * 64}});
    XallocFailureHook = nullptr;
    EXPECT_TRUE(Lit(big).empty());
}

TEST_F(MiArc, DegreeTrigonometryIsExactOnAxes) {
    EXPECT_EQ(miDcos(90), 0);
    EXPECT_EQ(miDcos(-180), -1);
    EXPECT_EQ(miDsin(270), -1);
    EXPECT_EQ(miDsin(-90), -1);
    EXPECT_EQ(miDatan2(1, -1), 135);
    EXPECT_EQ(miDatan2(-2, 2), 315);
    EXPECT_EQ(miDatan2(0, -3), 180);
    EXPECT_EQ(miDasin(-1), -90);
}

// Dashed arcs through a clip: the part the clip shows is the part of the
// whole figure drawn with no clip for the drawing code to see.  The arcs
// are far larger than the canvas, and the ellipses cross it where their
// angles read on the circle and as directions differ.
TEST_F(MiArc, ClipShowsThePartOfTheWholeDashedArc) {
    struct Figure {
        int width;
        unsigned style, cap, join;
        int alu;
        std::vector<CARD8> dashes;
        std::vector<Arc> arcs;
    };
    const std::vector<Figure> figures = {
        {3,
         LineDoubleDash,
         CapButt,
         JoinMiter,
         GXcopy,
         {4, 4},
         {{-5950, -100, 6000, 6000, 0, FULLCIRCLE}}},
        {5,
         LineOnOffDash,
         CapRound,
         JoinRound,
         GXcopy,
         {6, 3},
         {{-6800, -399, 8000, 3000, 0, FULLCIRCLE}}},
        {2,
         LineOnOffDash,
         CapProjecting,
         JoinMiter,
         GXxor,
         {3, 5, 1, 2},
         {{-6800, -399, 8000, 3000, 10 * 64, 300 * 64}}},
        {4,
         LineDoubleDash,
         CapButt,
         JoinBevel,
         GXxor,
         {7, 2},
         {{40, -3000, 1500, 6000, 80 * 64, -250 * 64}}},
        // Two arcs joined end to end, both ends far off.
        {6,
         LineDoubleDash,
         CapRound,
         JoinMiter,
         GXcopy,
         {9, 4},
         {{-3000, 20, 6000, 6000, 0, 180 * 64}, {-3000, 20, 6000, 6000, 180 * 64, 90 * 64}}},
        {1,
         LineOnOffDash,
         CapButt,
         JoinMiter,
         GXcopy,
         {2, 2},
         {{-2000, 30, 4100, 300, 0, FULLCIRCLE}}},
    };
    const std::vector<Rectangle> clips = {
        {0, 0, 96, 96}, {10, 10, 17, 23}, {45, 18, 5, 60}, {0, 40, 96, 3}, {61, 37, 31, 11}};
    int i = 0;
    for (const Figure& f : figures) {
        for (int offset : {0, 2, 5}) {
            GC* g = ArcGC(f.width, f.cap, f.join, f.alu, f.style);
            ASSERT_EQ(SetDashes(g, static_cast<unsigned>(offset),
                                static_cast<unsigned>(f.dashes.size()), f.dashes.data()),
                      Success);
            ValidateGC(&big->drawable, g);
            const PixelSet whole = WithoutClip(g, [&] { return Draw(g, f.arcs); });
            for (Rectangle r : clips) {
                ASSERT_EQ(SetClipRects(g, 0, 0, 1, &r, Unsorted), Success);
                ValidateGC(&big->drawable, g);
                PixelSet seen = Draw(g, f.arcs);
                PixelSet want;
                for (auto pt : whole)
                    if (pt.first >= r.x && pt.first < r.x + r.width && pt.second >= r.y &&
                        pt.second < r.y + r.height)
                        want.insert(pt);
                EXPECT_EQ(seen, want) << "figure " << i << " offset " << offset << " clip " << r.x
                                      << "," << r.y << " " << r.width << "x" << r.height;
            }
        }
        i++;
    }
}

} // namespace

namespace {

// Arcs far larger than the canvas, drawn through a clip: every pixel is
// the one the whole figure gives with no clip for the drawing code to see,
// and nothing outside the clip changes.  The table mixes arcs the clip
// cuts several times, arcs that cannot be seen at all (alone, or joined to
// arcs that can), fine dashes that take one 64th of a degree each and
// coarser ones, at depth 1 and at depth 8.
class MiArcBounded : public MiArc {
  protected:
    using Pixels = std::vector<CARD32>;
    static constexpr int Side = 96;

    // Thin solid arcs come as points: drawn here as one-pixel spans.
    static void SpanPoint(Drawable* pDraw, GC* pGC, int, int n, Point* pts) {
        std::vector<int> w(static_cast<size_t>(n), 1);
        pGC->ops->FillSpans(pDraw, pGC, n, pts, w.data(), FALSE);
    }
    void SetUp() override {
        MiArc::SetUp();
        savedPolyPoint = testOps.PolyPoint;
        testOps.PolyPoint = SpanPoint;
    }
    void TearDown() override {
        testOps.PolyPoint = savedPolyPoint;
        MiArc::TearDown();
    }
    decltype(testOps.PolyPoint) savedPolyPoint = nullptr;

    static void Pattern(Pixmap* p) {
        for (int y = 0; y < Side; y++)
            for (int x = 0; x < Side; x++)
                SetPixel(p, x, y, ((x + y) & 1) ? (p->drawable.depth == 1 ? 1 : 5) : 0);
    }
    static Pixels Read(Pixmap* p) {
        Pixels v;
        for (int y = 0; y < Side; y++)
            for (int x = 0; x < Side; x++)
                v.push_back(PixelAt(p, x, y));
        return v;
    }
    static void Polyarc(Pixmap* p, GC* g, std::vector<Arc> arcs) {
        Pattern(p);
        // Both entries take their own copy: the scratch route moves arcs.
        (g->lineWidth ? miPolyArc : miZeroPolyArc)(&p->drawable, g, static_cast<int>(arcs.size()),
                                                   arcs.data());
    }
};

TEST_F(MiArcBounded, TheClipShowsExactlyThePartOfTheWholeFigure) {
    // A circle whose top runs along row 40 from far left to far right.
    const Arc top = {-32720, 40, 65535, 65535, 0, FULLCIRCLE};
    // One round the canvas, never near it.
    const Arc round = {-32000, -32000, 65535, 65535, 0, FULLCIRCLE};
    struct Figure {
        std::vector<Arc> arcs;
        bool thinOnly = false;
    };
    // Arcs of size w x h whose point at each angle (degrees) lies on the
    // canvas centre; the arc runs from that point by from and extent.
    auto through = [](int w, int h, std::vector<double> angles, int from, int extent) {
        std::vector<Arc> arcs;
        for (double a : angles) {
            const double r = a * M_PI / 180;
            const long cx = std::lround(48 - w / 2.0 * std::cos(r)),
                       cy = std::lround(48 + h / 2.0 * std::sin(r));
            arcs.push_back({static_cast<INT16>(cx - w / 2), static_cast<INT16>(cy - h / 2),
                            static_cast<CARD16>(w), static_cast<CARD16>(h),
                            static_cast<INT16>(extent >= FULLCIRCLE ? 0 : a * 64 + from),
                            static_cast<INT16>(extent)});
        }
        return arcs;
    };
    const std::vector<double> octants = {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5};
    const std::vector<double> borders = {0, 45, 90, 135, 180, 225, 270, 315};
    const std::vector<double> odd = {10, 40, 100, 130, 190, 220, 280, 310};
    const std::vector<Figure> figures = {
        {{top}},
        {{{-32720, 40, 65535, 65535, 80 * 64, 25 * 64}}},
        {{{-32720, 40, 65535, 65535, 100 * 64, -30 * 64}}},
        {{{-5950, -100, 6000, 6000, 0, FULLCIRCLE}}},
        {{round, {10, 12, 40, 30, 30 * 64, 270 * 64}, round}},
        // A far arc ending where a crossing one starts, then the crossing one
        // coming back into the canvas.
        {{{32755, 32767, 60, 81, 180 * 64, 180 * 64}, {-32720, 40, 65535, 65535, 0, 180 * 64}}},
        {{{-3000, 20, 6000, 6000, 0, 180 * 64}, {-3000, 20, 6000, 6000, 180 * 64, 90 * 64}}},
        {{{-2000, 30, 4100, 300, 0, FULLCIRCLE}, round}},
        // Thin arcs entering and leaving the canvas in every octant, with the
        // dashes counted from far away; starts and ends on the canvas.
        {through(30001, 30001, octants, 0, FULLCIRCLE), true},
        {through(30000, 30000, borders, 0, FULLCIRCLE), true},
        {through(799, 500, octants, 0, FULLCIRCLE), true},
        {through(300, 800, borders, 0, FULLCIRCLE), true},
        {through(30001, 30001, odd, 0, 40 * 64), true},
        {through(30000, 30000, odd, -30 * 64, 30 * 64), true},
        {through(30001, 30001, octants, 0, -50 * 64), true},
        {through(700, 421, odd, -20 * 64, 40 * 64), true},
        // Short arcs, walked whole, crossing the clip in every octant, ending
        // mid-octant, of no size, one pixel and extent 0.
        {through(16, 12, octants, 0, FULLCIRCLE), true},
        {through(21, 14, odd, -20 * 64, 40 * 64), true},
        {through(30, 31, borders, 10 * 64, -100 * 64), true},
        {{{48, 48, 0, 0, 0, FULLCIRCLE},
          {47, 41, 1, 1, 0, FULLCIRCLE},
          {44, 30, 1, 9, 30 * 64, 200 * 64},
          {9, 39, 9, 0, 0, FULLCIRCLE},
          {40, 40, 12, 12, 45 * 64, 0},
          {5, 30, 13, 17, 100 * 64, 0}},
         true},
        // Arcs of no height or width are dashed lines: long ones across the
        // canvas and ones ending on it.
        {{{-32000, 50, 65535, 0, 180 * 64, 180 * 64}, {20, -32000, 0, 65535, 90 * 64, 180 * 64}}},
        {{{-32000, 30, 32070, 0, 180 * 64, 180 * 64}, {70, -20, 0, 30000, 90 * 64, 180 * 64}}},
        {{{-32000, 60, 32050, 0, 180 * 64, 180 * 64}, {-32720, 40, 65535, 65535, 0, 90 * 64}}},
        // Arcs of extent 0: starts far off, on the canvas, and beyond 16
        // bits level with it.
        {{{-32720, 40, 65535, 65535, 0, 0},
          {-32720, 40, 65535, 65535, 90 * 64, 0},
          {-32720, 40, 65535, 65535, 89 * 64 + 63, 0},
          {49, -32720, 65535, 65535, 0, 0},
          {49, -32720, 65535, 65535, 1, 0},
          {49, -32720, 65535, 65535, -1, 0},
          {10, 10, 50, 50, 200 * 64, 0}}},
        // Ellipses whose top or side runs through the canvas, round and back.
        {{{-32720, 40, 65535, 30001, 0, FULLCIRCLE},
          {50, -32452, 20001, 65000, 10 * 64, -350 * 64}}},
        {{{-31999, 20, 65535, 0, 180 * 64, 180 * 64},
          {-31995, 26, 65535, 0, 180 * 64, 180 * 64},
          {-31990, 70, 65500, 0, 180 * 64, 180 * 64}}},
    };
    struct Style {
        int width;
        unsigned style, cap, join;
        int alu;
        std::vector<CARD8> dashes;
        unsigned offset;
    };
    const std::vector<Style> styles = {
        {0, LineSolid, CapButt, JoinMiter, GXxor, {4, 4}, 0},
        {0, LineOnOffDash, CapButt, JoinMiter, GXcopy, {4, 4}, 3},
        {0, LineDoubleDash, CapButt, JoinMiter, GXxor, {1, 2, 3}, 0},
        {0, LineOnOffDash, CapButt, JoinMiter, GXxor, {7, 2, 5}, 11},
        {1, LineDoubleDash, CapRound, JoinRound, GXcopy, {9, 4}, 5},
        {3, LineSolid, CapProjecting, JoinMiter, GXcopy, {4, 4}, 0},
        {3, LineSolid, CapButt, JoinMiter, GXxor, {4, 4}, 0},
        {3, LineDoubleDash, CapButt, JoinMiter, GXxor, {4, 4}, 0},
        {3, LineOnOffDash, CapRound, JoinBevel, GXcopy, {2, 3, 1}, 7},
        {12, LineDoubleDash, CapProjecting, JoinMiter, GXcopy, {5, 3}, 2},
        // Dashes longer than a 64th of a degree of the largest arcs.
        {3, LineDoubleDash, CapButt, JoinMiter, GXxor, {16, 16}, 0},
        {2, LineOnOffDash, CapRound, JoinRound, GXcopy, {21, 11, 37}, 9},
        {5, LineDoubleDash, CapProjecting, JoinBevel, GXcopy, {250, 13}, 100},
    };
    const std::vector<std::vector<Rectangle>> clips = {
        {{0, 0, Side, Side}},
        {{10, 10, 17, 23}},
        {{45, 18, 5, 60}, {0, 39, 96, 3}},
        {{0, 0, 20, Side}, {61, 37, 31, 11}, {70, 60, 26, 36}},
    };
    for (int depth : {1, 8}) {
        Pixmap* p = NewPixmap(Side, Side, depth);
        int f = 0;
        for (const Figure& fig : figures) {
            int s = 0;
            for (const Style& st : styles) {
                if (fig.thinOnly && st.width) {
                    s++;
                    continue;
                }
                GC* g = NewGC(&p->drawable,
                              GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                                  GCCapStyle | GCJoinStyle,
                              {static_cast<CARD32>(st.alu), 1, depth == 1 ? 0u : 2u,
                               static_cast<CARD32>(st.width), st.style, st.cap, st.join});
                ASSERT_EQ(SetDashes(g, st.offset, static_cast<unsigned>(st.dashes.size()),
                                    st.dashes.data()),
                          Success);
                ValidateGC(&p->drawable, g);
                const Pixels whole = WithoutClip(g, [&] {
                    Polyarc(p, g, fig.arcs);
                    return Read(p);
                });
                Pattern(p);
                const Pixels background = Read(p);
                for (const auto& rects : clips) {
                    std::vector<Rectangle> r = rects;
                    ASSERT_EQ(SetClipRects(g, 0, 0, static_cast<int>(r.size()), r.data(), Unsorted),
                              Success);
                    ValidateGC(&p->drawable, g);
                    Polyarc(p, g, fig.arcs);
                    Pixels want = background;
                    for (const Rectangle& c : rects)
                        for (int y = c.y; y < c.y + c.height; y++)
                            for (int x = c.x; x < c.x + c.width; x++)
                                want[static_cast<size_t>(y * Side + x)] =
                                    whole[static_cast<size_t>(y * Side + x)];
                    EXPECT_TRUE(Read(p) == want)
                        << "depth " << depth << " figure " << f << " style " << s << " clip "
                        << r[0].x << "," << r[0].y << " " << r[0].width << "x" << r[0].height
                        << " of " << r.size();
                }
                s++;
            }
            f++;
        }
    }
}

} // namespace
