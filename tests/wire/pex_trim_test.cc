// Trimmed NURBS surfaces over the wire from each kind of client (either
// byte order, IEEE or VAX floats), drawn by a renderer on a 128 x 128
// window and read back with GetImage: a flat bilinear surface of 4 x 4
// spans, trimmed by a loop round its whole range and a second loop across
// the middle cells, leaves a ring.
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using wire::ByteOrder;

constexpr std::uint8_t X_CreateWindow = 1, X_MapWindow = 8, X_GetImage = 73;
constexpr std::uint32_t CWBackPixel = 0x2;
constexpr std::uint8_t ZPixmap = 2;
constexpr std::uint8_t CreateRenderer = 19, BeginRendering = 24, EndRendering = 25,
                       RenderOutputCommands = 28;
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
    std::uint32_t NewWindow() {
        const std::uint32_t wid = c_.NewId();
        wire::Request r = c_.Make(X_CreateWindow);
        r.Put32(wid).Put32(c_.Root()).Put16(0).Put16(0).Put16(kSize).Put16(kSize);
        r.Put16(0).Put16(1).Put32(0).Put32(CWBackPixel).Put32(0);
        EXPECT_FALSE(c_.Do(r));
        EXPECT_FALSE(c_.Do(c_.Make(X_MapWindow).Put32(wid)));
        return wid;
    }
    // One byte and its pad byte, untouched by any conversion.
    std::uint16_t BytePair(std::uint8_t b) const {
        return Order() == ByteOrder::LSBFirst ? b : static_cast<std::uint16_t>(b << 8);
    }
    // A trim curve of order 2 round the square.
    void PutSquareCurve(PexRequest& r, const Square& s, bool visible) {
        r.Put16(BytePair(visible ? 1 : 0)).Put16(2).Put16(1).Put16(1);
        r.PutFloat(1.0f).PutFloat(0.0f).PutFloat(4.0f).Put32(7).Put32(5);
        for (float k : {0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 4.0f})
            r.PutFloat(k);
        const float pts[5][2] = {
            {s[0], s[1]}, {s[2], s[1]}, {s[2], s[3]}, {s[0], s[3]}, {s[0], s[1]}};
        for (const auto& p : pts)
            r.PutFloat(p[0]).PutFloat(p[1]);
    }
    // The bilinear surface of 5 x 5 control points with its two loops.
    void PutSurface(PexRequest& r, bool holeVisible) {
        constexpr std::uint16_t curveUnits = 7 + 7 + 10;
        constexpr std::uint16_t units = 7 + 14 + 75 + 2 * (1 + curveUnits);
        r.BeginCommand(98, units);
        r.Put16(1).Put16(2).Put16(2).Put16(0).Put32(7).Put32(7).Put16(5).Put16(5).Put32(2);
        for (int n = 0; n < 2; n++)
            for (float k : {0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 4.0f})
                r.PutFloat(k);
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++)
                r.PutFloat(0.1f + 0.2f * static_cast<float>(i))
                    .PutFloat(0.1f + 0.2f * static_cast<float>(j))
                    .PutFloat(0.0f);
        r.Put32(1);
        PutSquareCurve(r, kRound, true);
        r.Put32(1);
        PutSquareCurve(r, kHole, holeVisible);
    }
    // Draws the surface under an interior style, with or without edges
    // (red), and answers the image's pixels, row by row.
    std::vector<std::uint32_t> Draw(std::uint16_t interiorStyle, bool edges, bool holeVisible) {
        const std::uint32_t wid = NewWindow();
        const std::uint32_t rid = c_.NewId();
        ExpectOk(Make(CreateRenderer).PutFormat().Put32(rid).Put32(wid).Put32(0));
        PexRequest oc = Make(RenderOutputCommands);
        oc.PutFormat().Put32(rid).Put32(4);
        oc.BeginCommand(29, 2).Put16(interiorStyle).Put16(0);
        oc.BeginCommand(50, 2).Put16(BytePair(edges ? 1 : 0)).Put16(0);
        oc.BeginCommand(54, 5).Put16(1).Put16(0).PutFloat(1).PutFloat(0).PutFloat(0);
        PutSurface(oc, holeVisible);
        ExpectOk(Make(BeginRendering).Put32(rid).Put32(wid));
        ExpectOk(oc);
        ExpectOk(Make(EndRendering).Put32(rid));
        wire::Request get = c_.Make(X_GetImage, ZPixmap).Put32(wid);
        get.Put16(0).Put16(0).Put16(kSize).Put16(kSize).Put32(0xffffffff);
        const wire::Bytes image = wiretest::ReplyBytes(c_, get);
        std::vector<std::uint32_t> pixels;
        EXPECT_EQ(image.size(), 32u + 4 * kSize * kSize);
        if (image.size() != 32u + 4 * kSize * kSize) return pixels;
        for (std::size_t at = 32; at < image.size(); at += 4) {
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
        const std::vector<std::uint32_t> image = Draw(2, k.edges, k.holeVisible);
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
    const std::vector<std::uint32_t> image = Draw(1, false, false);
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

INSTANTIATE_TEST_SUITE_P(ClientForms, PexTrimTest,
                         ::testing::Combine(::testing::Values(ByteOrder::LSBFirst,
                                                              ByteOrder::MSBFirst),
                                            ::testing::Values(FloatFormat::Ieee, FloatFormat::Vax)),
                         pexwire::FormName);

} // namespace
