// Depth-1 filled ellipses: the rows and columns the stepping gives, empty
// arcs, inversion restoring, plane 0 and noop.
#include <gtest/gtest.h>

#include <string>

#include "framebuffer/mono/mfbarcpoly.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

using mfbtest::MfbDraw;

class MfbArc : public MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        std::fill(target.bytes.begin(), target.bytes.end(), 0);
        priv.rop = GXset;
    }
    std::string Rows(int w, int h) const {
        std::string s;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++)
                s += target.Get(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    void Fill(Arc a) { mfbPolyFillArcSolid(&pixmap.drawable, &gc, 1, &a); }
};

TEST_F(MfbArc, FullEllipsesFillTheSteppedRows) {
    Fill(Arc{0, 0, 4, 4, 0, 23040});
    EXPECT_EQ(Rows(5, 5), "..#..\n.###.\n####.\n.###.\n.....\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    Fill(Arc{0, 0, 5, 5, 0, -23040});
    EXPECT_EQ(Rows(6, 6), "......\n.####.\n.####.\n.####.\n.####.\n......\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    Fill(Arc{0, 0, 7, 3, 0, 23040});
    EXPECT_EQ(Rows(8, 4), "........\n.######.\n.######.\n........\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    Fill(Arc{0, 0, 1, 2, 0, 23040});
    EXPECT_EQ(Rows(2, 3), "..\n#.\n..\n");
}

TEST_F(MfbArc, EmptyArcsPlaneMaskAndNoopDrawNothing) {
    const refr::Image blank = target;
    for (Arc a : {Arc{3, 3, 10, 10, 0, 0}, Arc{3, 3, 0, 10, 0, 23040}, Arc{3, 3, 10, 0, 0, 23040},
                  Arc{3, 3, 1, 3, 0, 23040}})
        Fill(a);
    EXPECT_TRUE(SameAs(blank));
    gc.planemask = 0xfffffffe;
    Fill(Arc{3, 3, 10, 10, 0, 23040});
    EXPECT_TRUE(SameAs(blank));
    gc.planemask = 1;
    priv.rop = GXnoop;
    Fill(Arc{3, 3, 10, 10, 0, 23040});
    EXPECT_TRUE(SameAs(blank));
}

TEST_F(MfbArc, InvertingTwiceRestoresAndSpansStayInTheBox) {
    target.Randomize(rng);
    const refr::Image before = target;
    priv.rop = GXinvert;
    for (Arc a : {Arc{1, 1, 90, 15, 0, 23040}, Arc{30, 2, 13, 13, 0, 23040},
                  Arc{2, 0, 33, 16, 0, 23040}, Arc{60, 3, 32, 8, 0, 23040}}) {
        Fill(a);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (x < a.x || y < a.y || x > a.x + a.width || y > a.y + a.height) {
                    ASSERT_EQ(target.Get(x, y), before.Get(x, y)) << x << "," << y;
                }
        Fill(a);
        ASSERT_TRUE(SameAs(before));
    }
}

} // namespace

namespace {

TEST_F(MfbArc, ThinFullEllipsesLightTheSteppedPixels) {
    auto draw = [&](Arc a) { mfbZeroPolyArcSS(&pixmap.drawable, &gc, 1, &a); };
    draw(Arc{0, 0, 4, 4, 0, 23040});
    EXPECT_EQ(Rows(6, 6), ".###..\n#...#.\n#...#.\n#...#.\n.###..\n......\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    draw(Arc{0, 0, 5, 5, 0, 23040});
    EXPECT_EQ(Rows(7, 7), "..##...\n.#..#..\n#....#.\n#....#.\n.#..#..\n..##...\n.......\n");
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    draw(Arc{0, 0, 7, 3, 0, -23040});
    EXPECT_EQ(Rows(9, 5), ".######..\n#......#.\n#......#.\n.######..\n.........\n");
    // Clearing takes the same pixels away again.
    priv.rop = GXclear;
    draw(Arc{0, 0, 7, 3, 0, 23040});
    EXPECT_EQ(Rows(9, 5), ".........\n.........\n.........\n.........\n.........\n");
    // Larger ellipses stay inside their box and are symmetric.
    priv.rop = GXset;
    for (Arc a :
         {Arc{2, 1, 60, 14, 0, 23040}, Arc{40, 0, 16, 16, 0, 23040}, Arc{10, 3, 33, 9, 0, 23040}}) {
        std::fill(target.bytes.begin(), target.bytes.end(), 0);
        draw(a);
        int lit = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (!target.Get(x, y)) continue;
                lit++;
                ASSERT_TRUE(x >= a.x && x <= a.x + a.width && y >= a.y && y <= a.y + a.height);
                ASSERT_TRUE(target.Get(2 * a.x + a.width - x, y)) << x << "," << y;
                ASSERT_TRUE(target.Get(x, 2 * a.y + a.height - y)) << x << "," << y;
            }
        EXPECT_GT(lit, a.width);
    }
}

} // namespace
