// Trimmed NURBS surfaces over the wire from each kind of client (either
// byte order, IEEE or VAX floats), drawn by a renderer on a 128 x 128
// window and read back with GetImage: a flat bilinear surface of 4 x 4
// spans, trimmed by a loop round its whole range and a second loop across
// the middle cells, leaves a ring.
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using namespace pexwire::op;

constexpr int kSize = 128;
// The default colours through the default approximation (a 6 x 6 x 6 cube
// above 16): white, and red for the edges.
constexpr std::uint32_t kSurfacePixel = 16 + 5 + 30 + 180, kRedPixel = 16 + 5;

// The surface: u and v run over [0, 4] and map to NPC 0.1 + 0.2 u and
// 0.1 + 0.2 v.  The loops in parameter space.
using Square = std::array<float, 4>; // u0, v0, u1, v1
constexpr Square kRound{-0.5f, -0.5f, 4.5f, 4.5f}, kHole{0.7f, 0.7f, 3.3f, 3.3f};

// Device pixel of an NPC coordinate: x = 128 X, y = 128 - 128 Y.
double Device(float parameter) {
    return kSize * (0.1 + 0.2 * parameter);
}

enum class Where { Hole, Ring, Near };
// Where a pixel centre lies against the hole's square in device space,
// with a margin of one and a half pixels either side of its outline.
Where Classify(int x, int y) {
    const double cx = x + 0.5, cy = kSize - (y + 0.5);
    const double lo = Device(kHole[0]), hi = Device(kHole[2]);
    const double outer = Device(0.0f), outerHi = Device(4.0f);
    const double m = 1.5;
    auto within = [](double c, double a, double b) { return c > a && c < b; };
    if (within(cx, lo + m, hi - m) && within(cy, lo + m, hi - m)) return Where::Hole;
    const bool inSurface = within(cx, outer + m, outerHi - m) && within(cy, outer + m, outerHi - m);
    const bool outsideHole = !within(cx, lo - m, hi + m) || !within(cy, lo - m, hi + m);
    if (inSurface && outsideHole) return Where::Ring;
    return Where::Near;
}

class PexTrimTest : public pexwire::FormSuite {
  protected:
    // A trim curve as the client sends it: non-rational, method 2.
    struct Curve {
        std::uint16_t order;
        float tolerance, tMin, tMax;
        std::vector<float> knots;
        std::vector<std::array<float, 2>> points;
        bool visible = true;
    };
    using Loop = std::vector<Curve>;
    // An order-2 curve round the square.
    static Curve SquareCurve(const Square& s, bool visible) {
        return {2,
                1.0f,
                0.0f,
                4.0f,
                {0, 0, 1, 2, 3, 4, 4},
                {{s[0], s[1]}, {s[2], s[1]}, {s[2], s[3]}, {s[0], s[3]}, {s[0], s[1]}},
                visible};
    }
    // The bilinear surface of 5 x 5 control points with its loops.
    void PutSurface(PexRequest& r, const std::vector<Loop>& loops) {
        std::size_t units = 7 + 14 + 75;
        for (const Loop& l : loops) {
            units += 1;
            for (const Curve& c : l)
                units += 7 + c.knots.size() + 2 * c.points.size();
        }
        r.BeginCommand(98, static_cast<std::uint16_t>(units));
        r.Put16(1).Put16(2).Put16(2).Put16(0).Put32(7).Put32(7).Put16(5).Put16(5);
        r.Put32(static_cast<std::uint32_t>(loops.size()));
        for (int n = 0; n < 2; n++)
            for (float k : {0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 4.0f})
                r.PutFloat(k);
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++)
                r.PutFloat(0.1f + 0.2f * static_cast<float>(i))
                    .PutFloat(0.1f + 0.2f * static_cast<float>(j))
                    .PutFloat(0.0f);
        for (const Loop& l : loops) {
            r.Put32(static_cast<std::uint32_t>(l.size()));
            for (const Curve& c : l) {
                r.Put16(BytePair(c.visible ? 1 : 0)).Put16(c.order).Put16(1).Put16(2);
                r.PutFloat(c.tolerance).PutFloat(c.tMin).PutFloat(c.tMax);
                r.Put32(static_cast<std::uint32_t>(c.knots.size()));
                r.Put32(static_cast<std::uint32_t>(c.points.size()));
                for (float k : c.knots)
                    r.PutFloat(k);
                for (const auto& p : c.points)
                    r.PutFloat(p[0]).PutFloat(p[1]);
            }
        }
    }
    std::vector<Loop> Ring(bool holeVisible) {
        return {{SquareCurve(kRound, true)}, {SquareCurve(kHole, holeVisible)}};
    }
    // Draws the surface under an interior style, with or without edges
    // (red), and answers the image's pixels, row by row.
    std::vector<std::uint32_t> Draw(std::uint16_t interiorStyle, bool edges,
                                    const std::vector<Loop>& loops) {
        const std::uint32_t wid = pexwire::MappedWindow(c_, 0, kSize);
        const std::uint32_t rid = NewRenderer(wid);
        PexRequest oc = RenderCommands(rid, 4);
        oc.BeginCommand(29, 2).Put16(interiorStyle).Put16(0);
        oc.BeginCommand(50, 2).Put16(BytePair(edges ? 1 : 0)).Put16(0);
        oc.BeginCommand(54, 5).Put16(1).Put16(0).PutFloat(1).PutFloat(0).PutFloat(0);
        PutSurface(oc, loops);
        FormSuite::Draw(rid, wid, oc);
        const wire::Bytes image = pexwire::SquareImage(c_, wid, kSize);
        std::vector<std::uint32_t> pixels;
        EXPECT_EQ(image.size(), 4u * kSize * kSize);
        if (image.size() != 4u * kSize * kSize) return pixels;
        for (std::size_t at = 0; at < image.size(); at += 4) {
            const std::uint8_t* p = image.data() + at;
            pixels.push_back(c_.setup.imageByteOrder == 0
                                 ? p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24
                                 : p[3] | p[2] << 8 | p[1] << 16 | std::uint32_t{p[0]} << 24);
        }
        return pixels;
    }
};

// Solid, with edges off, on with the inner loop's curve invisible, and on
// with it visible: the hole is background and the ring the surface colour;
// only the visible inner curve draws an edge, along the hole.
TEST_P(PexTrimTest, NestedLoopsLeaveARingAndOnlyVisibleCurvesDrawEdges) {
    struct Case {
        bool edges, holeVisible;
    } cases[] = {{false, true}, {true, false}, {true, true}};
    for (const Case& k : cases) {
        const std::vector<std::uint32_t> image = Draw(2, k.edges, Ring(k.holeVisible));
        if (image.size() != std::size_t{kSize} * kSize) return;
        int red = 0, wrongHole = 0, wrongRing = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                const std::uint32_t p = image[std::size_t(y) * kSize + x];
                const Where w = Classify(x, y);
                if (p == kRedPixel) {
                    red++;
                    EXPECT_EQ(w, Where::Near) << x << "," << y;
                }
                if (w == Where::Hole && p != 0) wrongHole++;
                if (w == Where::Ring && p != kSurfacePixel) wrongRing++;
            }
        EXPECT_EQ(wrongRing, 0) << k.edges << k.holeVisible;
        EXPECT_EQ(wrongHole, 0) << k.edges << k.holeVisible;
        if (k.edges && k.holeVisible)
            EXPECT_GT(red, 4 * 50) << "the inner loop's outline";
        else
            EXPECT_EQ(red, 0) << k.edges << k.holeVisible;
    }
}

// Hollow: the outline is drawn round the hole too, and nothing inside.
TEST_P(PexTrimTest, AHollowOutlineIncludesTheInnerLoop) {
    const std::vector<std::uint32_t> image = Draw(1, false, Ring(false));
    if (image.size() != std::size_t{kSize} * kSize) return;
    int onOutline = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const std::uint32_t p = image[std::size_t(y) * kSize + x];
            const Where w = Classify(x, y);
            if (w != Where::Near)
                EXPECT_EQ(p, 0) << x << "," << y;
            else if (p == kSurfacePixel)
                onOutline++;
        }
    // Each side of the hole, about 66 pixels long.
    EXPECT_GT(onOutline, 4 * 60);
    const int lo = static_cast<int>(Device(kHole[0])), hi = static_cast<int>(Device(kHole[2]));
    for (int side : {lo, hi}) {
        bool column = false, row = false;
        for (int d = -1; d <= 1; d++) {
            column = column || image[std::size_t(kSize / 2) * kSize + side + d] == kSurfacePixel;
            row = row ||
                  image[std::size_t(kSize - 1 - side + d) * kSize + kSize / 2] == kSurfacePixel;
        }
        EXPECT_TRUE(column) << side;
        EXPECT_TRUE(row) << side;
    }
}

// Loops the server cannot use are survived in every form: a loop of
// non-numbers trims nothing (the surface draws as with no loops, where
// the client's floats can say NaN), and
// tolerances with no usable step or a huge one, limits beyond the knots
// and an open self-crossing loop draw what they can.
TEST_P(PexTrimTest, HostileLoopsAreSurvivedAndLoopsOfNonNumbersTrimNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::uint32_t> untrimmed = Draw(2, true, {});
    ASSERT_FALSE(untrimmed.empty());
    EXPECT_EQ(untrimmed[std::size_t{kSize / 2} * kSize + kSize / 2], kSurfacePixel);
    const Curve nonNumbers{3, 1.0f, 0.0f, 1.0f, {0, 0, 0, 1, 1, 1}, {{nan, 0}, {1, nan}, {inf, 2}}};
    // VAX floats have no non-numbers: there the loop is only survived.
    const std::vector<std::uint32_t> withNonNumbers = Draw(2, true, {{nonNumbers}});
    if (Format() == FloatFormat::Ieee)
        EXPECT_EQ(withNonNumbers, untrimmed);
    else
        EXPECT_EQ(withNonNumbers.size(), untrimmed.size());
    const std::vector<Loop> hostile = {
        {{3, -2.0f, 0.0f, 1.0f, {0, 0, 0, 1, 1, 1}, {{1, 1}, {3, 1}, {3, 3}}},
         {4, 1e30f, -inf, inf, {0, 0, 0, 0, 1, 1, 1, 1}, {{3, 3}, {1, 3}, {2, 0}, {1, 1}}}},
        {{2, nan, -1e38f, 1e38f, {0, 0, 1, 2, 3, 3}, {{0, 0}, {4, 4}, {4, 0}, {0, 4}}}},
        {{6,
          -1.0f,
          nan,
          2.0f,
          {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
          {{0.5f, 0.5f}, {3, 0.5f}, {3.5f, 3}, {0.5f, 3.5f}, {2, 2}, {1e38f, 0}}}},
    };
    const std::vector<std::uint32_t> drawn = Draw(2, true, hostile);
    EXPECT_EQ(drawn.size(), untrimmed.size());
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexTrimTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
