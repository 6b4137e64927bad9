// Triangle strips, quadrilateral meshes and sets of fill-area sets over
// the wire from each kind of client, drawn by a renderer on a 128 x 128
// window at once and from a structure, read back with the core GetImage
// against the triangles and polygons the test works out itself, filled
// with core FillPoly (and edges drawn with core PolyLine).  Colours go
// through the default colour-approximation entry: pixel = t(5r) + 6 t(5g)
// + 36 t(5b) + 16.
#include <array>
#include <functional>
#include <vector>

#include "pex.h"

namespace {

using pexwire::PexRequest;
using namespace pexwire::op;

constexpr int kSize = 128;

using Rgb = std::array<float, 3>;
constexpr Rgb kRed = {1, 0, 0}, kGreen = {0, 1, 0}, kBlue = {0, 0, 1}, kWhite = {1, 1, 1};
constexpr std::uint32_t Pixel(const Rgb& c) {
    return static_cast<std::uint32_t>(c[0] * 5) + 6 * static_cast<std::uint32_t>(c[1] * 5) +
           36 * static_cast<std::uint32_t>(c[2] * 5) + 16;
}

// An NPC point and its device point on the window.
struct Npc {
    float x, y;
    std::array<std::int16_t, 2> Device() const {
        return {static_cast<std::int16_t>(x * kSize), static_cast<std::int16_t>(kSize - y * kSize)};
    }
};

// What the reference draws: filled polygons and thin polylines.
struct Shape {
    bool fill;
    Rgb colour;
    std::vector<Npc> points;
};

// The commands of a case, as a count and a writer usable for both
// RenderOutputCommands and StoreElements.
struct Commands {
    std::uint32_t count;
    std::function<void(PexRequest&)> put;
};

class PexStripsTest : public pexwire::FormSuite {
  protected:
    std::uint32_t Window(std::int16_t x) { return pexwire::MappedWindow(c_, x, kSize); }
    wire::Bytes Image(std::uint32_t drawable) { return pexwire::SquareImage(c_, drawable, kSize); }
    void Reference(std::uint32_t drawable, const std::vector<Shape>& shapes) {
        for (const Shape& s : shapes) {
            const std::uint32_t gc = NewGC(drawable, Pixel(s.colour));
            wire::Request draw =
                s.fill ? c_.Make(X_FillPoly).Put32(drawable).Put32(gc).Put8(2).Put8(0).Put16(0)
                       : c_.Make(X_PolyLine, 0).Put32(drawable).Put32(gc);
            for (const Npc& p : s.points) {
                const auto d = p.Device();
                draw.Put16(static_cast<std::uint16_t>(d[0]))
                    .Put16(static_cast<std::uint16_t>(d[1]));
            }
            EXPECT_FALSE(c_.Do(draw));
        }
    }
    // Drawn at once on one window, stored and rendered as a network on a
    // second, the reference on a third: all three equal, and not blank.
    void Expect(const Commands& commands, const std::vector<Shape>& shapes) {
        const std::uint32_t immediate = Window(0), network = Window(130), reference = Window(260);
        const std::uint32_t r = Renderer(immediate);
        PexRequest oc = RenderCommands(r, commands.count);
        commands.put(oc);
        Draw(r, immediate, oc);
        const std::uint32_t s = NewStructure();
        PexRequest store = Make(StoreElements);
        store.PutFormat().Put32(s).Put32(commands.count);
        commands.put(store);
        ExpectOk(store);
        ExpectOk(Make(RenderNetwork).Put32(Renderer(network)).Put32(network).Put32(s));
        Reference(reference, shapes);
        const wire::Bytes drawn = Image(immediate);
        EXPECT_NE(drawn, wire::Bytes(drawn.size(), 0));
        EXPECT_EQ(drawn, Image(reference));
        EXPECT_EQ(Image(network), drawn);
    }

    // A renderer of the drawable, with the view table when there is one.
    std::uint32_t Renderer(std::uint32_t drawable) {
        if (!views_) return NewRenderer(drawable);
        constexpr std::uint32_t ViewTable = 0x80;
        const std::uint32_t id = c_.NewId();
        PexRequest r = Make(CreateRenderer);
        r.PutFormat().Put32(id).Put32(drawable).Put32(ViewTable).Put32(views_);
        ExpectOk(r);
        return id;
    }
    // View 1 of a new view table: clipping in x, y and z to the limits,
    // NPC unchanged.
    void ClipView(const std::array<float, 6>& limits) {
        views_ = NewTable(9);
        PexRequest entry = Make(SetTableEntries);
        entry.PutFormat().Put32(views_).Put16(1).Put16(1).Put16(7).Put16(0);
        for (float v : limits)
            entry.PutFloat(v);
        for (int m = 0; m < 2; m++)
            for (int i = 0; i < 16; i++)
                entry.PutFloat(i % 5 == 0 ? 1.0f : 0.0f);
        ExpectOk(entry);
    }

    static void Solid(PexRequest& r) { r.BeginCommand(29, 2).Put16(2).Put16(0); }
    static void PutRgb(PexRequest& r, const Rgb& c) {
        r.PutFloat(c[0]).PutFloat(c[1]).PutFloat(c[2]);
    }
    // A TriangleStrip with an RGB colour (and, when given, a normal) per
    // facet; vertices at z 0.
    static void Strip(PexRequest& r, const std::vector<Npc>& vs, const std::vector<Rgb>& colours,
                      const std::vector<Rgb>& normals = {}) {
        const std::uint16_t facetWords = normals.empty() ? 3 : 6;
        r.BeginCommand(95,
                       static_cast<std::uint16_t>(4 + facetWords * colours.size() + 3 * vs.size()));
        r.Put16(1).Put16(normals.empty() ? 1 : 3).Put16(0).Put16(0);
        r.Put32(static_cast<std::uint32_t>(vs.size()));
        for (std::size_t i = 0; i < colours.size(); i++) {
            PutRgb(r, colours[i]);
            if (!normals.empty()) PutRgb(r, normals[i]);
        }
        for (const Npc& v : vs)
            r.PutFloat(v.x).PutFloat(v.y).PutFloat(0);
    }
    static Shape Triangle(const Rgb& c, Npc a, Npc b, Npc d) { return {true, c, {a, b, d, a}}; }

    std::uint32_t views_ = 0;
};

const std::vector<Npc> kZigzag = {
    {0.125f, 0.25f}, {0.25f, 0.75f}, {0.375f, 0.25f}, {0.5f, 0.75f}, {0.625f, 0.25f}};

TEST_P(PexStripsTest, AStripOfFiveVerticesFillsItsTrianglesInTheirFacetColours) {
    const std::vector<Rgb> colours = {kRed, kGreen, kBlue};
    Expect({2,
            [&](PexRequest& r) {
                Solid(r);
                Strip(r, kZigzag, colours);
            }},
           {Triangle(kRed, kZigzag[0], kZigzag[1], kZigzag[2]),
            Triangle(kGreen, kZigzag[1], kZigzag[2], kZigzag[3]),
            Triangle(kBlue, kZigzag[2], kZigzag[3], kZigzag[4])});
}

TEST_P(PexStripsTest, CullingBackFacesDrawsTheStripAsTwoAroundTheOneFacingAway) {
    const std::vector<Rgb> colours = {kRed, kGreen, kBlue};
    const std::vector<Rgb> normals = {{0, 0, 1}, {0, 0, -1}, {0, 0, 1}};
    Expect({3,
            [&](PexRequest& r) {
                Solid(r);
                r.BeginCommand(44, 2).Put16(1).Put16(0);
                Strip(r, kZigzag, colours, normals);
            }},
           {Triangle(kRed, kZigzag[0], kZigzag[1], kZigzag[2]),
            Triangle(kBlue, kZigzag[2], kZigzag[3], kZigzag[4])});
}

// The square from x = 0.5 to 1.5 cut at x = w: the first triangle keeps
// its inside as two triangles, the second as one.
TEST_P(PexStripsTest, AStripCrossingXEqualsWIsCutAsTheReferenceCutsIt) {
    const std::vector<Npc> vs = {{0.5f, 0.25f}, {0.5f, 0.75f}, {1.5f, 0.25f}, {1.5f, 0.75f}};
    Expect({2,
            [&](PexRequest& r) {
                Solid(r);
                Strip(r, vs, {kRed, kGreen});
            }},
           {Triangle(kRed, vs[0], vs[1], {1, 0.25f}), Triangle(kRed, {1, 0.25f}, vs[1], {1, 0.5f}),
            Triangle(kGreen, vs[1], {1, 0.5f}, {1, 0.75f})});
}

// Edges only, under a view clipping x to 0 .. 0.75: the triangle's third
// vertex lies beyond, and its two edges to it are drawn up to the cut,
// the cut itself is not.  The strip's points are scaled down by the global
// transform.
TEST_P(PexStripsTest, ACutStripKeepsTheInsideOfItsEdgesAndNoneAlongTheCut) {
    ClipView({0, 0, 0, 0.75f, 1, 1});
    const Npc u = {0, 30.0f / 128}, v = {0, 90.0f / 128}, cutUW = {0.75f, 30.0f / 128},
              cutVW = {0.75f, 45.0f / 128};
    Expect({6,
            [&](PexRequest& r) {
                r.BeginCommand(65, 2).Put16(1).Put16(0);
                r.BeginCommand(29, 2).Put16(5).Put16(0);
                r.BeginCommand(50, 2).Put8(1).Put8(0).Put16(0);
                r.BeginCommand(54, 5).Put16(1).Put16(0);
                PutRgb(r, kWhite);
                r.BeginCommand(59, 17);
                for (int i = 0; i < 16; i++)
                    r.PutFloat(i == 15 ? 1.0f : i % 5 == 0 ? 1.0f / 128 : 0.0f);
                r.BeginCommand(95, 4 + 9).Put16(1).Put16(0).Put16(0).Put16(0).Put32(3);
                for (const auto& p : std::vector<std::array<float, 2>>{{0, 30}, {0, 90}, {128, 30}})
                    r.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
            }},
           {{false, kWhite, {u, v}}, {false, kWhite, {cutUW, u}}, {false, kWhite, {v, cutVW}}});
}

// Rows 0 and 1 interleaved: each quadrilateral is two triangles in its
// facet's colour.
TEST_P(PexStripsTest, AThreeByTwoMeshFillsEachQuadrilateralAsTwoTriangles) {
    const std::vector<Npc> row0 = {{0.125f, 0.25f}, {0.375f, 0.25f}, {0.625f, 0.25f}};
    const std::vector<Npc> row1 = {{0.125f, 0.75f}, {0.375f, 0.75f}, {0.625f, 0.75f}};
    Expect({2,
            [&](PexRequest& r) {
                Solid(r);
                r.BeginCommand(96, 4 + 2 * 3 + 6 * 3);
                r.Put16(1).Put16(3).Put16(2).Put16(1).Put16(0).Put8(2).Put8(0);
                PutRgb(r, kRed);
                PutRgb(r, kBlue);
                for (const auto* row : {&row0, &row1})
                    for (const Npc& v : *row)
                        r.PutFloat(v.x).PutFloat(v.y).PutFloat(0);
            }},
           {Triangle(kRed, row0[0], row1[0], row0[1]), Triangle(kRed, row1[0], row0[1], row1[1]),
            Triangle(kBlue, row0[1], row1[1], row0[2]),
            Triangle(kBlue, row1[1], row0[2], row1[2])});
}

// Two sets over four shared vertices with edges on: each set filled in its
// facet's colour and outlined where its edge data is not 0.
TEST_P(PexStripsTest, ASofasOfTwoSetsFillsEachAndDrawsOnlyItsVisibleEdges) {
    const std::vector<Npc> v = {
        {0.125f, 0.125f}, {0.625f, 0.125f}, {0.625f, 0.625f}, {0.125f, 0.625f}};
    const std::vector<std::uint8_t> edges = {1, 1, 1, 1, 0, 1};
    Expect({4,
            [&](PexRequest& r) {
                Solid(r);
                r.BeginCommand(50, 2).Put8(1).Put8(0).Put16(0);
                r.BeginCommand(54, 5).Put16(1).Put16(0);
                PutRgb(r, kWhite);
                // Header 6 words, facets 6, vertices 12, edges 2, sets 5.
                r.BeginCommand(97, 31);
                r.Put16(2).Put16(1).Put16(1).Put16(0).Put16(1).Put8(1).Put8(0);
                r.Put16(2).Put16(4).Put16(6).Put16(2);
                PutRgb(r, kRed);
                PutRgb(r, kBlue);
                for (const Npc& p : v)
                    r.PutFloat(p.x).PutFloat(p.y).PutFloat(0);
                for (std::uint8_t e : edges)
                    r.Put8(e);
                r.Put16(0);
                r.Put16(1).Put16(3).Put16(0).Put16(1).Put16(2);
                r.Put16(1).Put16(3).Put16(0).Put16(2).Put16(3);
            }},
           {Triangle(kRed, v[0], v[1], v[2]),
            {false, kWhite, {v[0], v[1], v[2], v[0]}},
            Triangle(kBlue, v[0], v[2], v[3]),
            {false, kWhite, {v[0], v[2]}},
            {false, kWhite, {v[3], v[0]}}});
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexStripsTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
