// Wide dashed lines: dash pieces in the foreground and background, the
// dash position carried across segments, caps and joins only on dashes
// that are drawn.
#include <set>

#include "render/miwideline.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

using PixelMap = std::map<std::pair<int, int>, CARD32>;

PixelMap Pixels(Pixmap* p) {
    PixelMap m;
    for (auto pt : Lit(p))
        m[pt] = PixelAt(p, pt.first, pt.second);
    return m;
}

class MiWideDash : public DrawFixture {
  protected:
    GC* Dash(int width, unsigned style, unsigned cap, std::vector<CARD8> dashes = {4, 4},
             int offset = 0, int alu = GXcopy, unsigned fill = FillSolid) {
        GC* g = NewGC(&canvas->drawable,
                      GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                          GCCapStyle | GCJoinStyle | GCFillStyle,
                      {static_cast<CARD32>(alu), 1, 2, static_cast<CARD32>(width), style, cap,
                       JoinRound, fill});
        EXPECT_EQ(SetDashes(g, static_cast<unsigned>(offset), static_cast<unsigned>(dashes.size()),
                            dashes.data()),
                  Success);
        ValidateGC(&canvas->drawable, g);
        return g;
    }
    PixelMap Draw(GC* g, std::vector<Point> pts) {
        Clear(canvas);
        miWideDash(&canvas->drawable, g, 0, static_cast<int>(pts.size()), pts.data());
        return Pixels(canvas);
    }
};

TEST_F(MiWideDash, DoubleDashesAlternateColours) {
    PixelMap m = Draw(Dash(1, LineDoubleDash, CapButt), {{0, 0}, {16, 0}});
    PixelMap expect;
    for (int x = 0; x < 16; x++)
        expect[{x, 0}] = (x / 4) % 2 ? 2 : 1;
    EXPECT_EQ(m, expect);
    // Under xor each pixel changes once.
    m = Draw(Dash(1, LineDoubleDash, CapButt, {4, 4}, 0, GXxor), {{0, 0}, {16, 0}});
    EXPECT_EQ(m, expect);
    // On-off dashes leave the odd dashes alone.
    m = Draw(Dash(1, LineOnOffDash, CapButt), {{0, 0}, {16, 0}});
    for (auto it = expect.begin(); it != expect.end();)
        it = it->second == 2 ? expect.erase(it) : std::next(it);
    EXPECT_EQ(m, expect);
}

TEST_F(MiWideDash, DashPositionCarriesAcrossSegments) {
    for (unsigned style : {LineOnOffDash, LineDoubleDash})
        for (int w : {1, 3, 6}) {
            GC* g = Dash(w, style, CapButt, {10, 3});
            PixelMap one = Draw(g, {{10, 20}, {40, 20}});
            PixelMap two = Draw(g, {{10, 20}, {15, 20}, {28, 20}, {40, 20}});
            EXPECT_EQ(two, one) << style << " " << w;
        }
    // The dash offset moves the pattern along.
    PixelMap shifted = Draw(Dash(1, LineOnOffDash, CapButt, {4, 4}, 2), {{0, 0}, {16, 0}});
    EXPECT_TRUE(shifted.count({0, 0}) && shifted.count({1, 0}) && !shifted.count({2, 0}));
}

TEST_F(MiWideDash, TiledDoubleDashIsASolidLine) {
    GC* d = Dash(5, LineDoubleDash, CapRound, {3, 2}, 0, GXcopy, FillTiled);
    std::vector<Point> path = {{5, 5}, {50, 20}, {10, 50}};
    PixelMap dashed = Draw(d, path);
    Clear(canvas);
    miWideLine(&canvas->drawable, d, 0, 3, path.data());
    EXPECT_EQ(dashed, Pixels(canvas));
    EXPECT_FALSE(dashed.empty());
}

TEST_F(MiWideDash, OnePointTakesTheDashAtTheOffset) {
    EXPECT_FALSE(Draw(Dash(9, LineOnOffDash, CapRound, {4, 4}, 1), {{30, 30}}).empty());
    EXPECT_TRUE(Draw(Dash(9, LineOnOffDash, CapRound, {4, 4}, 5), {{30, 30}}).empty());
    PixelMap odd = Draw(Dash(9, LineDoubleDash, CapRound, {4, 4}, 5), {{30, 30}});
    ASSERT_FALSE(odd.empty());
    for (auto& [p, v] : odd)
        EXPECT_EQ(v, 2u);
    PixelMap sq = Draw(Dash(6, LineOnOffDash, CapProjecting), {{30, 30}});
    EXPECT_EQ(sq.size(), 36u);
    EXPECT_TRUE(sq.count({27, 27}) && sq.count({32, 32}));
    EXPECT_TRUE(Draw(Dash(6, LineOnOffDash, CapButt), {{30, 30}}).empty());
}

TEST_F(MiWideDash, ClosedPathEndingOffCapsItsStart) {
    // Perimeter 160 with dashes of 30 on, 20 off: the path ends in an off
    // dash while its start is on.
    GC* g = Dash(6, LineOnOffDash, CapProjecting, {30, 20});
    PixelMap m = Draw(g, {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}});
    // The projecting cap reaches back past the start point.
    EXPECT_TRUE(m.count({8, 10}));
    EXPECT_TRUE(m.count({10, 10}));
}

TEST_F(MiWideDash, XorTouchesEachPixelOnce) {
    std::vector<Point> path = {{5, 5}, {58, 12}, {20, 58}, {50, 40}, {5, 30}};
    for (unsigned style : {LineOnOffDash, LineDoubleDash})
        for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
            PixelMap copy = Draw(Dash(7, style, cap, {9, 5, 3, 5}), path);
            PixelMap x = Draw(Dash(7, style, cap, {9, 5, 3, 5}, 0, GXxor), path);
            EXPECT_EQ(x, copy) << style << " " << cap;
        }
}

TEST_F(MiWideDash, ExtremeWidthsEnd) {
    GC* g = Dash(3000, LineDoubleDash, CapRound, {200, 100}, 0, GXxor);
    Draw(g, {{-300, -200}, {400, 300}, {0, 5}});
    GC* h = Dash(2, LineOnOffDash, CapRound, {1});
    Draw(h, {{-32768, 5}, {32767, 6}});
}

} // namespace
