// Stroke text, annotation text and cell arrays over the wire from each kind
// of client, on 128 x 128 windows, read back with the core GetImage against
// references the test draws with core PolyLine and PolySegment: the glyph
// strokes it reads from the shipped font file and places with its own text
// matrix, the connection line of annotation text, and the grid of a cell
// array.  Positions are chosen so that every device coordinate is exact.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pex.h"

namespace {

using pexwire::PexRequest;
using namespace pexwire::op;

enum Oc : std::uint16_t {
    CharUpVector = 13,
    AtextHeight = 16,
    AtextStyle = 20,
    CharHeight = 12,
    LocalTransform = 57,
    Text = 81,
    Text2D = 82,
    AnnotationText = 83,
    AnnotationText2D = 84,
    CellArray = 99,
    CellArray2D = 100,
    ExtCellArray = 101,
};
constexpr int kSize = 128;
// Indexed colour 1 through the default approximation, as text and lines
// are drawn without attribute commands.
constexpr std::uint32_t kPixel = 231;
// A height of 100/256: one font unit is half a device unit.
constexpr float kHeight = 0.390625f;

using Path = std::vector<std::array<float, 2>>;
struct Glyph {
    float width = 0;
    std::vector<Path> paths;
};

std::uint32_t U32(const std::vector<char>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}
float F32(const std::vector<char>& b, std::size_t at) {
    return std::bit_cast<float>(U32(b, at));
}

// A glyph of the shipped font, read from its file.
Glyph ShippedGlyph(char code) {
    std::ifstream in(std::string(XC_SOURCE_DIR) + "/data/fonts/PEX/Roman_M.phont",
                     std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(in), {}};
    Glyph g;
    if (b.size() < 256) return g;
    const std::size_t table = 256 + 160 * std::size_t{U32(b, 100)};
    const std::size_t entry = table + 12 * static_cast<unsigned char>(code);
    g.width = F32(b, entry + 4);
    std::size_t at = U32(b, entry + 8);
    const std::uint32_t paths = U32(b, at + 4);
    at += 12;
    for (std::uint32_t p = 0; p < paths; p++) {
        const std::uint32_t n = U32(b, at);
        at += 8;
        Path path;
        for (std::uint32_t i = 0; i < n; i++, at += 8)
            path.push_back({F32(b, at), F32(b, at + 4)});
        g.paths.push_back(path);
    }
    return g;
}

// NPC to device on the window, rounded half away from zero as the server
// rounds clipping coordinates.
std::int16_t DeviceX(double x) {
    return static_cast<std::int16_t>(std::round(kSize * x));
}
std::int16_t DeviceY(double y) {
    return static_cast<std::int16_t>(std::round(kSize - kSize * y));
}

class PexTextTest : public pexwire::FormSuite {
  protected:
    std::uint32_t NewWindow(std::int16_t x) { return pexwire::MappedWindow(c_, x, kSize); }
    // The commands, each counted, on a new renderer of the window.
    void Draw(std::uint32_t wid, const PexRequest& oc) { FormSuite::Draw(renderer_, wid, oc); }
    PexRequest Commands(std::uint32_t wid, std::uint32_t count) {
        renderer_ = NewRenderer(wid);
        PexRequest oc = RenderCommands(renderer_, count);
        return oc;
    }
    wire::Bytes Image(std::uint32_t drawable) { return pexwire::SquareImage(c_, drawable, kSize); }
    std::uint32_t Gc(std::uint32_t drawable) { return NewGC(drawable, kPixel); }
    void PolyLine(std::uint32_t drawable, std::uint32_t gc,
                  const std::vector<std::array<std::int16_t, 2>>& points) {
        wire::Request draw = c_.Make(X_PolyLine, 0).Put32(drawable).Put32(gc);
        for (const auto& p : points)
            draw.Put16(static_cast<std::uint16_t>(p[0])).Put16(static_cast<std::uint16_t>(p[1]));
        EXPECT_FALSE(c_.Do(draw));
    }
    // The glyphs of text along the path Right from the origin (NPC), the
    // up vector normalised, as core polylines.
    void ReferenceText(std::uint32_t drawable, const std::string& text, double ox, double oy,
                       double ux, double uy, float height) {
        const std::uint32_t gc = Gc(drawable);
        const double a = height / 100.0, bx = uy, by = -ux;
        double pen = 0;
        for (char ch : text) {
            const Glyph g = ShippedGlyph(ch);
            for (const Path& path : g.paths) {
                std::vector<std::array<std::int16_t, 2>> points;
                for (const auto& p : path) {
                    const double fx = a * (p[0] + pen), fy = a * p[1];
                    points.push_back(
                        {DeviceX(ox + fx * bx + fy * ux), DeviceY(oy + fx * by + fy * uy)});
                }
                PolyLine(drawable, gc, points);
            }
            pen += g.width;
        }
    }
    // One fragment of one-byte codes in character set 1.
    static void PutString(PexRequest& oc, const std::string& s) {
        oc.Put16(1).Put16(0);
        oc.Put16(1).Put8(0).Put8(0).Put16(0).Put16(static_cast<std::uint16_t>(s.size()));
        for (char ch : s)
            oc.Put8(static_cast<std::uint8_t>(ch));
        for (std::size_t i = s.size(); i % 4; i++)
            oc.Put8(0);
    }
    // The count word, the fragment header and the codes.
    static std::uint16_t StringUnits(const std::string& s) {
        return static_cast<std::uint16_t>(1 + 2 + (s.size() + 3) / 4);
    }
    void PutText(PexRequest& oc, const std::string& s, float x, float y) {
        oc.BeginCommand(Text, static_cast<std::uint16_t>(1 + 9 + StringUnits(s)));
        for (float f : {x, y, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
            oc.PutFloat(f);
        PutString(oc, s);
    }

    std::uint32_t renderer_ = 0;
};

// "AB" in the shipped font at a quarter pixel off the grid, upright and
// turned by the up vector (-1, 0).
TEST_P(PexTextTest, TextMatchesTheGlyphStrokesOfTheFontFile) {
    struct Case {
        double ox, oy; // device
        float ux, uy;
    };
    for (const Case& k : {Case{20.25, 90.75, 0, 1}, Case{100.25, 110.75, -2, 0}}) {
        SCOPED_TRACE(k.ux);
        const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
        const double x = k.ox / kSize, y = (kSize - k.oy) / kSize;
        PexRequest oc = Commands(wid, 3);
        oc.BeginCommand(CharHeight, 2).PutFloat(kHeight);
        oc.BeginCommand(CharUpVector, 3).PutFloat(k.ux).PutFloat(k.uy);
        PutText(oc, "AB", static_cast<float>(x), static_cast<float>(y));
        Draw(wid, oc);
        const double length = std::hypot(k.ux, k.uy);
        ReferenceText(reference, "AB", x, y, k.ux / length, k.uy / length, kHeight);
        const wire::Bytes image = Image(wid);
        EXPECT_NE(image, wire::Bytes(image.size(), 0));
        EXPECT_EQ(image, Image(reference));
    }
}

TEST_P(PexTextTest, AnnotationTextDrawsItsGlyphsAndTheConnectionLine) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(140);
    // Reference point at device (60.25, 100.75), the text offset in NPC.
    const double ox = 60.25 / kSize, oy = 27.25 / kSize, dx = -0.25, dy = 0.3125;
    PexRequest oc = Commands(wid, 3);
    oc.BeginCommand(AtextHeight, 2).PutFloat(kHeight);
    oc.BeginCommand(AtextStyle, 2).Put16(2).Put16(0);
    oc.BeginCommand(AnnotationText, static_cast<std::uint16_t>(1 + 6 + StringUnits("AB")));
    for (double f : {ox, oy, 0.0, dx, dy, 0.0})
        oc.PutFloat(static_cast<float>(f));
    PutString(oc, "AB");
    Draw(wid, oc);
    ReferenceText(reference, "AB", ox + dx, oy + dy, 0, 1, kHeight);
    PolyLine(reference, Gc(reference),
             {{DeviceX(ox), DeviceY(oy)}, {DeviceX(ox + dx), DeviceY(oy + dy)}});
    EXPECT_EQ(Image(wid), Image(reference));
}

// Text2D and AnnotationText2D draw as their 3D forms do in the plane z 0.
TEST_P(PexTextTest, TheTwoDFormsDrawAsTheThreeDForms) {
    const double x = 20.25 / kSize, y = 60.25 / kSize;
    std::vector<wire::Bytes> images;
    for (bool twoD : {false, true}) {
        const std::uint32_t wid = NewWindow(static_cast<std::int16_t>(twoD ? 140 : 0));
        PexRequest oc = Commands(wid, 5);
        oc.BeginCommand(CharHeight, 2).PutFloat(kHeight);
        oc.BeginCommand(AtextHeight, 2).PutFloat(kHeight / 2);
        oc.BeginCommand(AtextStyle, 2).Put16(2).Put16(0);
        if (twoD) {
            oc.BeginCommand(Text2D, static_cast<std::uint16_t>(1 + 2 + StringUnits("AB")));
            oc.PutFloat(static_cast<float>(x)).PutFloat(static_cast<float>(y));
            PutString(oc, "AB");
            oc.BeginCommand(AnnotationText2D,
                            static_cast<std::uint16_t>(1 + 4 + StringUnits("BA")));
            for (double f : {0.5, 0.75, -0.125, 0.0625})
                oc.PutFloat(static_cast<float>(f));
        } else {
            PutText(oc, "AB", static_cast<float>(x), static_cast<float>(y));
            oc.BeginCommand(AnnotationText, static_cast<std::uint16_t>(1 + 6 + StringUnits("BA")));
            for (double f : {0.5, 0.75, 0.0, -0.125, 0.0625, 0.0})
                oc.PutFloat(static_cast<float>(f));
        }
        PutString(oc, "BA");
        Draw(wid, oc);
        images.push_back(Image(wid));
    }
    EXPECT_NE(images[0], wire::Bytes(images[0].size(), 0));
    EXPECT_EQ(images[1], images[0]);
}

TEST_P(PexTextTest, TextWithoutAnUpDirectionIsNotDrawnAndSucceeds) {
    const std::uint32_t wid = NewWindow(0);
    PexRequest oc = Commands(wid, 3);
    oc.BeginCommand(CharHeight, 2).PutFloat(kHeight);
    oc.BeginCommand(CharUpVector, 3).PutFloat(0).PutFloat(0);
    PutText(oc, "AB", 0.25f, 0.25f);
    Draw(wid, oc);
    const wire::Bytes image = Image(wid);
    EXPECT_EQ(image, wire::Bytes(image.size(), 0));
}

class PexCellArrayTest : public PexTextTest {
  protected:
    // Model coordinates scaled by 1/8 and moved by 1/8 in NPC: device
    // (16 + 16 x, 112 - 16 y).
    static void PutScale(PexRequest& oc) {
        oc.BeginCommand(LocalTransform, 18).Put16(2).Put16(0);
        for (float f : {0.125f, 0.0f, 0.0f, 0.125f, 0.0f, 0.125f, 0.0f, 0.125f, 0.0f, 0.0f, 1.0f,
                        0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
            oc.PutFloat(f);
    }
    void Segments(std::uint32_t drawable, const std::vector<std::array<std::int16_t, 4>>& segs) {
        FormSuite::Segments(drawable, kPixel, segs);
    }
    // CellArray2D (0, 0) to (4, 2), 4 x 2 cells of the colour indices.
    wire::Bytes Grid2D(std::int16_t at, std::uint16_t firstColour) {
        const std::uint32_t wid = NewWindow(at);
        PexRequest oc = Commands(wid, 2);
        PutScale(oc);
        oc.BeginCommand(CellArray2D, 1 + 4 + 2 + 4);
        oc.PutFloat(0).PutFloat(0).PutFloat(4).PutFloat(2).Put32(4).Put32(2);
        for (std::uint16_t i = 0; i < 8; i++)
            oc.Put16(static_cast<std::uint16_t>(firstColour + i));
        Draw(wid, oc);
        return Image(wid);
    }
};

TEST_P(PexCellArrayTest, ATwoDArrayIsItsGridOfThreeRowsAndFiveColumns) {
    const std::uint32_t reference = NewWindow(280);
    std::vector<std::array<std::int16_t, 4>> segs;
    for (std::int16_t j = 0; j <= 2; j++)
        segs.push_back({16, static_cast<std::int16_t>(112 - 16 * j), 80,
                        static_cast<std::int16_t>(112 - 16 * j)});
    for (std::int16_t i = 0; i <= 4; i++)
        segs.push_back({static_cast<std::int16_t>(16 + 16 * i), 112,
                        static_cast<std::int16_t>(16 + 16 * i), 80});
    Segments(reference, segs);
    const wire::Bytes grid = Grid2D(0, 1);
    EXPECT_EQ(grid, Image(reference));
    // Other cell colours draw the same.
    EXPECT_EQ(Grid2D(140, 9), grid);
}

TEST_P(PexCellArrayTest, AThreeDArrayDrawsItsSkewedGridAndItsColoursChangeNothing) {
    using V = std::array<double, 3>;
    const V p = {0.25, 0.25, 0.25}, q = {0.75, 0.375, 0.5}, r = {0.375, 0.75, 0.625};
    auto at = [](const V& v, double s, const V& from, const V& to) {
        V out;
        for (int k = 0; k < 3; k++)
            out[k] = v[k] + s * (to[k] - from[k]);
        return out;
    };
    std::vector<std::array<std::int16_t, 4>> segs;
    auto seg = [&](const V& a, const V& b) {
        segs.push_back({DeviceX(a[0]), DeviceY(a[1]), DeviceX(b[0]), DeviceY(b[1])});
    };
    for (int i = 0; i <= 2; i++) {
        const V c = at(p, i / 2.0, p, r);
        seg(c, at(c, 1, p, q));
    }
    for (int i = 0; i <= 2; i++) {
        const V c = at(p, i / 2.0, p, q);
        seg(c, at(c, 1, p, r));
    }
    const std::uint32_t reference = NewWindow(280);
    Segments(reference, segs);
    std::vector<wire::Bytes> images;
    for (int kind = 0; kind < 2; kind++) {
        const std::uint32_t wid = NewWindow(static_cast<std::int16_t>(140 * kind));
        PexRequest oc = Commands(wid, 1);
        if (kind == 0) {
            oc.BeginCommand(CellArray, 1 + 9 + 2 + 2);
        } else {
            oc.BeginCommand(ExtCellArray, 1 + 1 + 9 + 2 + 4 * 3);
            oc.Put16(1).Put16(0);
        }
        for (const V& v : {p, q, r})
            for (double f : v)
                oc.PutFloat(static_cast<float>(f));
        oc.Put32(2).Put32(2);
        for (std::uint16_t i = 0; i < 4; i++) {
            if (kind == 0)
                oc.Put16(static_cast<std::uint16_t>(2 + i));
            else
                oc.PutFloat(0.25f * i).PutFloat(1).PutFloat(0.5f);
        }
        Draw(wid, oc);
        images.push_back(Image(wid));
    }
    EXPECT_EQ(images[0], Image(reference));
    EXPECT_EQ(images[1], images[0]);
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexTextTest, pexwire::AllForms(), pexwire::FormName);
INSTANTIATE_TEST_SUITE_P(ClientForms, PexCellArrayTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
