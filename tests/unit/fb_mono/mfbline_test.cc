// Depth-1 thin lines and segments against a pixel-by-pixel rendering of the
// same paths: pixel ownership, clipping across boxes, dash phases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/dispatch/dispatch.h"
#include "framebuffer/mono/mfbline.h"
#include "render/miscreen.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

// Draws random polylines and segments with the solid and dashed thin-line routines and compares
// the result with an image plotted one pixel at a time. PathPixel gives the position of each step,
// DashRop chooses the operation from the dash phase, and Plot applies it inside the clip. The
// expected image is copied from target before each draw, so it carries over what earlier rounds
// left. SetUp must attach the screen's private slots and change the global server generation
// before the zero-line bias is stored; TearDown puts the generation back.
class MfbLine : public mfbtest::MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        screen.devPrivates = screenPrivs_;
        // A generation of its own, so the bias gets a screen private.
        savedGeneration_ = serverGeneration;
        serverGeneration =
            1000 + static_cast<unsigned long>(::testing::UnitTest::GetInstance()->random_seed());
        gc.dash = dash_;
        gc.numInDashList = 4;
    }
    // Knows just the reduced operations. Any other value, GXnoop among them, leaves the pixel
    // alone, so a rop that still depends on a source must be reduced before it gets here.
    static uint32_t Apply(int rop, uint32_t d) {
        return rop == GXclear ? 0 : rop == GXset ? 1 : rop == GXinvert ? d ^ 1 : d;
    }
    void Plot(refr::Image& img, int x, int y, int rop) const {
        if (x >= 0 && y >= 0 && x < W && y < H && InClip(x, y))
            img.Put(x, y, Apply(rop, img.Get(x, y)));
    }
    // Pixel k of the path from (x1, y1) to (x2, y2).
    static Point PathPixel(int x1, int y1, int x2, int y2, unsigned bias, int k) {
        // The octant number picks one bit of the bias: 4 for leftward, 2 for upward, 1 for
        // y-major. An exact diagonal counts as y-major.
        const int dx = x2 - x1, dy = y2 - y1, adx = std::abs(dx), ady = std::abs(dy);
        const int ymajor = adx <= ady ? 1 : 0;
        const int octant = (dx < 0 ? 4 : 0) | (dy < 0 ? 2 : 0) | ymajor;
        const int M = ymajor ? ady : adx, m = ymajor ? adx : ady;
        const int b = static_cast<int>((bias >> octant) & 1);
        // Rounds k*m/M to the nearest integer, and the bias bit settles ties. With M 4, m 2 and k
        // 1 the true offset is 0.5: bias 0 gives 8/8 = 1, bias 1 gives 7/8 = 0. M is 0 when both
        // ends coincide, hence the guard against division by zero.
        const int o = M ? (2 * k * m + M - b) / (2 * M) : 0;
        const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        return ymajor ? Point{static_cast<INT16>(x1 + sx * o), static_cast<INT16>(y1 + sy * k)}
                      : Point{static_cast<INT16>(x1 + sx * k), static_cast<INT16>(y1 + sy * o)};
    }
    // Counts the steps between the ends, so a path with both end pixels has one pixel more than
    // this.
    static int Major(int x1, int y1, int x2, int y2) {
        return std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    }
    void Advance(int* idx, int* off, int dist) const {
        *off += dist;
        // Leaves off below the length of dash idx. From state (0, 0) a distance of 4 passes the
        // first dash of 3 and ends in state (1, 1), one pixel into the gap.
        while (*off >= dash_[*idx]) {
            *off -= dash_[*idx];
            *idx = (*idx + 1) % 4;
        }
    }
    // The rop of a dashed pixel from state (idx, off) advanced by k.
    int DashRop(int idx, int off, int k, int fg, int bg, bool dbl) const {
        // Works on copies of idx and off, so the caller's phase stays put. Odd entries are gaps,
        // drawn with bg for double dashes and skipped otherwise.
        Advance(&idx, &off, k);
        return (idx & 1) ? (dbl ? bg : GXnoop) : fg;
    }
    std::vector<Point> RandomPoints(int n) {
        std::vector<Point> p;
        // Coordinates run from 10 columns and 5 rows before the image to as far beyond it, so
        // paths also enter, leave and miss the drawable.
        for (int i = 0; i < n; i++)
            p.push_back(Point{static_cast<INT16>(static_cast<int>(rng() % (W + 20)) - 10),
                              static_cast<INT16>(static_cast<int>(rng() % (H + 10)) - 5)});
        if (rng() % 3 == 0) p.push_back(Point{p[0].x, static_cast<INT16>(p[0].y + 7)}); // vertical
        if (rng() % 3 == 0) p.push_back(Point{static_cast<INT16>(p.back().x - 30), p.back().y});
        // Repeating the first point closes the path, which changes whether the last pixel is
        // expected.
        if (rng() % 4 == 0) p.push_back(p[0]); // closed
        return p;
    }
    void TearDown() override {
        serverGeneration = savedGeneration_;
        MfbDraw::TearDown();
    }
    // Shared by the GC and by Advance, so the drawn and the expected dashes come from the same
    // lengths. The pattern repeats after 13 pixels.
    unsigned char dash_[4] = {3, 2, 7, 1};

  private:
    unsigned long savedGeneration_ = 0;
    DevUnion screenPrivs_[256]{};
};

TEST_F(MfbLine, PolylinesAndSegmentsMatchTheirPaths) {
    const std::vector<std::vector<Box>> clips = {{Box{0, 0, W, H}},
                                                 {Box{0, 0, 33, 6}, Box{40, 0, 70, 6},
                                                  Box{75, 0, 101, 6}, Box{5, 6, 96, 13},
                                                  Box{0, 13, 50, 17}}};
    for (unsigned bias : {0xD8u, 0u}) {
        miSetZeroLineBias(&screen, bias);
        ASSERT_EQ(miGetZeroLineBias(&screen), bias);
        for (int round = 0; round < 240; round++) {
            SetClip(clips[round % 2]);
            // Settings change at different rates so that they mix: the rop each round, the cap
            // every 3, dashing every 6 and the dash kind every 12. Round 20 inverts, omits the
            // last pixel and draws double dashes under the single-box clip.
            const int rop = (int[]){GXset, GXclear, GXinvert}[round % 3];
            priv.rop = static_cast<CARD8>(rop);
            gc.capStyle = (round / 3) % 2 ? CapButt : CapNotLast;
            const bool dashed = (round / 6) % 2;
            const bool dbl = (round / 12) % 2;
            gc.lineStyle = dashed ? (dbl ? LineDoubleDash : LineOnOffDash) : LineSolid;
            gc.alu = GXcopy;
            gc.bgPixel = round % 5 == 0 ? 1 : 0;
            // Offsets reach 16 while the pattern is 13 long, so some start beyond one whole
            // repeat. Offset 3 starts exactly on the first gap.
            gc.dashOffset = static_cast<CARD16>(round % 17);
            // Gap pixels need a source-free rop as well: copy reduces to set for background 1 and
            // to clear for 0.
            const int bg = mfbReduceRop(gc.alu, gc.bgPixel);
            std::vector<Point> pts = RandomPoints(2 + static_cast<int>(rng() % 4));
            const bool withEnd = gc.capStyle != CapNotLast;
            // This starting phase is kept unchanged: the polyline advances its own copy, and each
            // segment later starts from it again.
            int i0 = 0, o0 = 0;
            Advance(&i0, &o0, gc.dashOffset);
            // Polyline.
            refr::Image want = target;
            int idx = i0, off = o0;
            for (size_t i = 0; i + 1 < pts.size(); i++) {
                const Point a = pts[i], b = pts[i + 1];
                const int M = Major(a.x, a.y, b.x, b.y);
                // Stops before the end point, which the next piece draws as its own pixel 0. A
                // joint drawn twice would cancel out under GXinvert.
                for (int k = 0; k < M; k++) {
                    const Point p = PathPixel(a.x, a.y, b.x, b.y, bias, k);
                    Plot(want, p.x, p.y, dashed ? DashRop(idx, off, k, rop, bg, dbl) : rop);
                }
                // The dash phase runs on through the joints of a polyline, by the major length of
                // each piece.
                Advance(&idx, &off, M);
            }
            const bool closed = pts.back().x == pts[0].x && pts.back().y == pts[0].y;
            // The last pixel is expected if the cap asks for it, the path has not returned to a
            // first pixel already drawn, and the phase is not in an undrawn gap. Two equal points
            // count as closed but have no earlier pixel, hence the size test.
            if (withEnd && !(closed && pts.size() > 2) && (!dashed || !(idx & 1) || dbl))
                Plot(want, pts.back().x, pts.back().y, dashed && (idx & 1) ? bg : rop);
            (dashed ? mfbLineSD : mfbLineSS)(&pixmap.drawable, &gc, 0, static_cast<int>(pts.size()),
                                             pts.data());
            ASSERT_TRUE(SameAs(want)) << "polyline round " << round << " bias " << bias << [&] {
                std::string s;
                for (auto p : pts)
                    s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
                return s;
            }();
            // The same points as segments.
            std::vector<Segment> segs;
            // Points are taken in pairs, so an odd last point is dropped: five points make two
            // segments.
            for (size_t i = 0; i + 1 < pts.size(); i += 2)
                segs.push_back(Segment{pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y});
            refr::Image want2 = target;
            for (const Segment& s : segs) {
                const int M = Major(s.x1, s.y1, s.x2, s.y2);
                // Segments share no joints, so each one has its own last pixel under the cap rule.
                // A zero-length segment gives one pixel, or none with CapNotLast.
                for (int k = 0; k < M + (withEnd ? 1 : 0); k++) {
                    const Point p = PathPixel(s.x1, s.y1, s.x2, s.y2, bias, k);
                    Plot(want2, p.x, p.y, dashed ? DashRop(i0, o0, k, rop, bg, dbl) : rop);
                }
            }
            (dashed ? mfbSegmentSD : mfbSegmentSS)(&pixmap.drawable, &gc,
                                                   static_cast<int>(segs.size()), segs.data());
            ASSERT_TRUE(SameAs(want2)) << "segments round " << round << " bias " << bias;
        }
    }
}

TEST_F(MfbLine, EndPointsAndPlaneMask) {
    priv.rop = GXinvert;
    gc.capStyle = CapButt;
    refr::Image before = target;
    Point two[] = {{5, 5}, {5, 5}};
    mfbLineSS(&pixmap.drawable, &gc, 0, 2, two); // two equal points: one pixel
    EXPECT_EQ(target.Get(5, 5), before.Get(5, 5) ^ 1);
    // With CapNotLast the same two points draw nothing. A second inversion would have restored the
    // original value, so the pixel must still be inverted once.
    gc.capStyle = CapNotLast;
    mfbLineSS(&pixmap.drawable, &gc, 0, 2, two);
    EXPECT_EQ(target.Get(5, 5), before.Get(5, 5) ^ 1);
    gc.capStyle = CapButt;
    Point one[] = {{7, 7}};
    // A single point has no piece to draw, so even CapButt leaves the pixel as it was.
    mfbLineSS(&pixmap.drawable, &gc, 0, 1, one);
    EXPECT_EQ(target.Get(7, 7), before.Get(7, 7));
    gc.planemask = 0xfffffffe;
    const refr::Image now = target;
    Point line[] = {{0, 0}, {90, 12}};
    Segment seg = {0, 0, 90, 12};
    // The path crosses the visible area, so a routine that ignored the plane mask would change
    // pixels here.
    mfbLineSS(&pixmap.drawable, &gc, 0, 2, line);
    mfbLineSD(&pixmap.drawable, &gc, 0, 2, line);
    mfbSegmentSS(&pixmap.drawable, &gc, 1, &seg);
    mfbSegmentSD(&pixmap.drawable, &gc, 1, &seg);
    EXPECT_TRUE(SameAs(now));
}

} // namespace
