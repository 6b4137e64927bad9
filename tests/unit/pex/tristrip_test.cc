// Triangle strips: facets, normals, lighting choices, culling and the
// strip-keeping clipper.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pex/device/drawprocs.h"
#include "pex/device/listgrow.h"
#include "pex/device/tristrip.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using pextest::Put;
using pextest::PutFloats;
using pextest::Xyzw;

// Bytes are packed in this order: four coordinate floats (16 bytes), then the colour if given.
// Three colour floats make a 28-byte vertex, which must match the point type passed beside it.
struct Vx {
    float x, y, z, w;
    std::vector<float> colour = {}; // RGB float when given
};

// One strip of homogeneous vertices, with RGB colours when the first has
// one.
std::vector<CARD8> StripBytes(const std::vector<Vx>& vs) {
    std::vector<CARD8> b;
    // The vertices follow one another with no padding or count, so the strip's length follows from
    // the byte count and the point type's vertex size.
    for (const Vx& v : vs) {
        PutFloats(b, {v.x, v.y, v.z, v.w});
        // A vertex appends just its own colour floats, so a strip must give all its vertices the
        // same number of them. A mixture would shift the vertices that come after, because readers
        // step by one fixed size.
        for (float c : v.colour)
            Put(b, c);
    }
    return b;
}

// RGB float facets (type 4), one colour each.
class Facets {
  public:
    // Packs the colours as consecutive floats, so the default type has 12 bytes per facet. Another
    // type fits only if its facets are also three floats long.
    explicit Facets(std::vector<std::array<float, 3>> colours, CARD32 type = DD_FACET_RGBFLOAT)
        : data_() {
        for (const auto& c : colours)
            for (float f : c)
                Put(data_, f);
        list_.facetType = type;
        list_.numFacets = static_cast<CARD32>(colours.size());
        list_.maxData = static_cast<CARD32>(data_.size());
        // Taken after the loop above, because adding to the vector can move its storage. The list
        // points into this object, so the object has to stay in place and outlive its use.
        list_.facets = data_.data();
    }
    ddFacetList* get() { return &list_; }

  private:
    std::vector<CARD8> data_;
    ddFacetList list_{};
};

// Reads the first float of each facet, stepping by the size of the facet type. The clipping tests
// put a different number in that float for each source triangle, so the result shows which
// triangle an output facet came from.
std::vector<float> FacetFirsts(const ddFacetList* f) {
    std::vector<float> out;
    const std::size_t size = FacetSize(f->facetType);
    for (CARD32 i = 0; i < f->numFacets; i++)
        out.push_back(Get<float>(f->facets + i * size));
    return out;
}

class TriStripTest : public pextest::PixmapRendererFixture {
  protected:
    // The base set-up runs first because the context is written to afterwards. With surface edges
    // off, clipped vertices stay at 16 bytes, which the orientation test relies on; tests of edge
    // flags turn them on themselves.
    void SetUp() override {
        PixmapRendererFixture::SetUp();
        c_->resolvedAttrs->surfaceEdgeFlag = 0;
    }
};

using Strips = std::vector<std::vector<std::vector<float>>>;
constexpr CARD16 kHomog = DD_HOMOGENOUS_POINT;
// The added bit marks RGB float colour in the vertex: 16 bytes of coordinates plus 12 of colour,
// 28 in all.
constexpr CARD16 kHomogRgb = DD_HOMOGENOUS_POINT | 0x80;

// ---- facets and normals ----

TEST_F(TriStripTest, FiveVerticesWithoutFacetsBuildThreeFacetsOfMeanOrSurfaceColour) {
    // Triangle t uses vertices t to t + 2, and its colour is their mean. Triangle 2 has (0,3,0),
    // (0,0,3) and (3,3,3), which add up to (3,6,6) and give (1,2,2).
    InputList coloured(kHomogRgb, {StripBytes({{0, 0, 0, 1, {0, 0, 0}},
                                               {1, 1, 0, 1, {3, 0, 0}},
                                               {2, 0, 0, 1, {0, 3, 0}},
                                               {3, 1, 0, 1, {0, 0, 3}},
                                               {4, 0, 0, 1, {3, 3, 3}}})});
    ddFacetList* out = nullptr;
    ASSERT_EQ(Complete_TriFacetList(r_, coloured.get(), nullptr, &out), Success);
    ASSERT_EQ(out->facetType, DD_FACET_RGBFLOAT_NORM);
    ASSERT_EQ(out->numFacets, 3u);
    const float expect[3][3] = {{1, 1, 0}, {1, 1, 1}, {1, 2, 2}};
    // A facet here is 24 bytes, the colour floats first and the normal after them. Just the colour
    // is compared.
    for (int t = 0; t < 3; t++)
        for (int m = 0; m < 3; m++)
            EXPECT_FLOAT_EQ(Get<float>(out->facets + 24 * t + 4 * m), expect[t][m]);

    // Lit per facet (no light is on: the colour comes through): the same
    // means, one facet per triangle, the vertices without colour.
    c_->resolvedAttrs->surfaceInterp = 1;
    c_->resolvedAttrs->reflectionModel = 2;
    ddPointList* lit = nullptr;
    ddFacetList* litFacets = nullptr;
    ASSERT_EQ(miLightTriStrip(r_, c_, coloured.get(), nullptr, &lit, &litFacets), Success);
    ASSERT_EQ(litFacets->facetType, DD_FACET_RGBFLOAT);
    ASSERT_EQ(litFacets->numFacets, 3u);
    // The lit facets carry no normal, so the step is 12 bytes instead of 24.
    for (int t = 0; t < 3; t++)
        for (int m = 0; m < 3; m++)
            EXPECT_FLOAT_EQ(Get<float>(litFacets->facets + 12 * t + 4 * m), expect[t][m]);
    EXPECT_EQ(lit->pointType & DD_COLOUR_MASK, 0);

    // The second strip has neither facets nor vertex colours, so the surface colour is what
    // remains to fill the facets. Its three different components would show a swapped channel.
    c_->resolvedAttrs->surfaceColour.colourType = PEXRgbFloatColour;
    c_->resolvedAttrs->surfaceColour.colour.floats[0] = 0.25f;
    c_->resolvedAttrs->surfaceColour.colour.floats[1] = 0.5f;
    c_->resolvedAttrs->surfaceColour.colour.floats[2] = 0.75f;
    InputList plain(
        kHomog,
        {StripBytes({{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {4, 0, 0, 1}})});
    ASSERT_EQ(Complete_TriFacetList(r_, plain.get(), nullptr, &out), Success);
    ASSERT_EQ(out->numFacets, 3u);
    for (int t = 0; t < 3; t++)
        EXPECT_EQ((std::array<float, 3>{Get<float>(out->facets + 24 * t),
                                        Get<float>(out->facets + 24 * t + 4),
                                        Get<float>(out->facets + 24 * t + 8)}),
                  (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
}

TEST_F(TriStripTest, PlanarTrianglesShareANormalAndCollinearOnesGetZero) {
    InputList planar(kHomog,
                     {StripBytes({{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}})});
    ddFacetList* out = nullptr;
    ASSERT_EQ(Calculate_TriStrip_Facet_Normal(c_, planar.get(), nullptr, &out), Success);
    ASSERT_EQ(out->facetType, DD_FACET_NORM);
    ASSERT_EQ(out->numFacets, 2u);
    // The raw cross products of the two triangles point opposite ways, z = -1 for the first and +1
    // for the second, since the winding alternates along a strip. Equal normals therefore show
    // that the odd triangle is turned round.
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(Get<float>(out->facets + 4 * i), Get<float>(out->facets + 12 + 4 * i));
    // The absolute value accepts either direction; this test fixes the length and the axis, not
    // the sign.
    EXPECT_FLOAT_EQ(std::fabs(Get<float>(out->facets + 8)), 1.0f);

    // Points on one line span no area, so there is no direction to normalise. The comparison is
    // exact: the result must be zero, not a small leftover.
    InputList line(kHomog, {StripBytes({{0, 0, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 1}})});
    ASSERT_EQ(Calculate_TriStrip_Facet_Normal(c_, line.get(), nullptr, &out), Success);
    ASSERT_EQ(out->numFacets, 1u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Get<float>(out->facets + 4 * i), 0.0f);
    // A NaN vertex gives the zero normal too, with no division.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float a[3] = {0, 0, 0}, b[3] = {nan, 1, 0}, c[3] = {1, 0, 0};
    float n[3];
    // The exact comparison also rejects a NaN in the result, because NaN equals nothing. The false
    // argument asks for the normal of an even triangle, without the turn that odd ones get.
    miTriangleNormal(a, b, c, false, n);
    EXPECT_EQ((std::array<float, 3>{n[0], n[1], n[2]}), (std::array<float, 3>{0, 0, 0}));
}

// ---- lighting choices, through the pipeline ----

struct Seen {
    // What the draw hook saw. The facet type 0xffff stands for a primitive that came without
    // facets, so it can be told from the facet types the tests expect.
    CARD16 pointType = 0;
    CARD32 facetType = 0xffff;
    CARD32 facets = 0;
    int calls = 0;
    std::vector<CARD32> counts;
    std::vector<float> firstFacetValues;
};
// The hook is a plain function without a parameter for test state, so it reports through this
// global. A test resets it before each run it inspects, since the calls and the counts add up.
Seen g_seen;
// Takes the place of the strip drawing procedure and draws nothing. It copies values out of the
// primitive instead of keeping its pointers, so the checks after the pipeline returns do not
// depend on how long those lists live.
int SeeTriStrip(ddRenderer*, ddContext*, void* primitive) {
    auto* p = static_cast<ddTriStripPrim*>(primitive);
    g_seen.calls++;
    g_seen.pointType = p->vertices->pointType;
    g_seen.facetType = p->facets ? p->facets->facetType : 0xffff;
    g_seen.facets = p->facets ? p->facets->numFacets : 0;
    for (CARD32 s = 0; s < p->vertices->numLists; s++)
        g_seen.counts.push_back(p->vertices->lists[s].numPoints);
    if (p->facets) g_seen.firstFacetValues = FacetFirsts(p->facets);
    return Success;
}

// A TriangleStrip command of n RGB-coloured vertices in the view.
ddElement* StripCommand(int n) {
    // Builds the command bytes and parses them into an element. The caller owns the element and
    // frees it with DestroyOutputCommand; it starts as null so that callers can check for a failed
    // parse.
    std::vector<CARD8> oc;
    Put(oc, INT16{OcTriangleStrip});
    // The length counts 4-byte units: four for the header fields up to and including the vertex
    // count, then six floats per vertex. Five vertices give 4 + 30 = 34 units, or 136 bytes. A
    // change to the fields must change this sum too.
    Put(oc, CARD16(4 + 6 * n));
    Put(oc, INT16{PEXRgbFloatColour});
    Put(oc, CARD16{0}); // facet attributes
    Put(oc, CARD16{1}); // vertex colour
    Put(oc, CARD16{0});
    Put(oc, CARD32(n));
    // The y values alternate between 0.2 and 0.6 so that the triangles have area. All vertices
    // share one colour and one depth.
    for (int i = 0; i < n; i++)
        PutFloats(oc, {0.1f + 0.1f * i, i % 2 ? 0.6f : 0.2f, 0.5f, 0.5f, 0.25f, 1.0f});
    ddElement* e = nullptr;
    EXPECT_EQ(ParseOutputCommand(oc.data(), oc.size(), &e), Success);
    return e;
}

TEST_F(TriStripTest, ReflectionModelOneRunsNoLightingAndFlatLightingMakesFacets) {
    ddElement* e = StripCommand(5);
    ASSERT_NE(e, nullptr);
    // The hook goes in the context's primitive table, so the test sees what the pipeline hands to
    // drawing after its earlier stages.
    c_->primitives.triStrip = SeeTriStrip;
    g_seen = {};
    c_->resolvedAttrs->reflectionModel = 1;
    ASSERT_EQ(miTriangleStrip(r_, e), Success);
    EXPECT_EQ(g_seen.calls, 1);
    // With reflection model 1 the vertices arrive with their RGB colour still in place, and no
    // facets have been made for them.
    EXPECT_EQ(g_seen.pointType & DD_COLOUR_MASK, 0x80);
    EXPECT_EQ(g_seen.facetType, 0xffffu);
    c_->resolvedAttrs->reflectionModel = 2;
    c_->resolvedAttrs->surfaceInterp = 1;
    g_seen = {};
    ASSERT_EQ(miTriangleStrip(r_, e), Success);
    // Flat lighting moves the colour from the vertices to the facets: the colour bits are gone and
    // the five vertices have 5 - 2 = 3 facets.
    EXPECT_EQ(g_seen.pointType & DD_COLOUR_MASK, 0);
    EXPECT_EQ(g_seen.facetType, DD_FACET_RGBFLOAT);
    EXPECT_EQ(g_seen.facets, 3u);
    DestroyOutputCommand(e);
}

TEST_F(TriStripTest, InteriorStyleEmptyLeavesTheListsUnlit) {
    InputList in(
        kHomogRgb,
        {StripBytes({{0, 0, 0, 1, {1, 0, 0}}, {1, 1, 0, 1, {1, 0, 0}}, {2, 0, 0, 1, {1, 0, 0}}})});
    Facets f({{0.5f, 0.5f, 0.5f}});
    c_->resolvedAttrs->interiorStyle = 5;
    c_->resolvedAttrs->surfaceInterp = 1;
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miLightTriStrip(r_, c_, in.get(), f.get(), &out, &outFacets), Success);
    // These compare pointers, not contents: the input lists themselves must come back, with no
    // copy made.
    EXPECT_EQ(out, in.get());
    EXPECT_EQ(outFacets, f.get());
}

// A two-vertex strip (a one-column mesh row) draws nothing and is no error.
TEST_F(TriStripTest, AStripWithoutTrianglesDrawsNothing) {
    // A strip of n vertices has n - 2 triangles, so two vertices parse as a valid command but
    // leave nothing to draw.
    ddElement* e = StripCommand(2);
    ASSERT_NE(e, nullptr);
    c_->primitives.triStrip = SeeTriStrip;
    c_->resolvedAttrs->reflectionModel = 2;
    c_->resolvedAttrs->surfaceInterp = 2;
    g_seen = {};
    EXPECT_EQ(miTriangleStrip(r_, e), Success);
    // The run has to end before the draw procedure is called, not call it with an empty list.
    EXPECT_EQ(g_seen.calls, 0);
    DestroyOutputCommand(e);
}

// ---- culling ----

TEST_F(TriStripTest, CullingSplitsAStripAtTheTriangleFacingAway) {
    InputList in(
        kHomog,
        {StripBytes({{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}})});
    // Normals given: towards, away, towards; then a zero normal.
    std::vector<CARD8> nb;
    PutFloats(nb, {0, 0, 1, 0, 0, -1, 0, 0, 1});
    ddFacetList normals{DD_FACET_NORM, 3, static_cast<CARD32>(nb.size()), nb.data()};
    // Mode 1 drops the triangle whose normal points away. That is triangle 1, vertices 1 to 3, so
    // the strip ends at vertex 2 and a new one starts there, repeating the vertex the two
    // survivors share.
    c_->top->pcAttr->cullingMode = 1;
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miCullTriStrip(c_, in.get(), &normals, &out, &outFacets), Success);
    EXPECT_EQ(Xyzw(out), (Strips{{{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}},
                                 {{1, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}}}));
    ASSERT_NE(outFacets, nullptr);
    // The facets are thinned together with the triangles, which keeps them matched one to one:
    // three go in and two remain.
    EXPECT_EQ(outFacets->numFacets, 2u);
    // Mode 2 is the reverse and keeps just triangle 1, so the new strip starts at an odd source
    // vertex. The input list is used again, so culling must not have changed it.
    c_->top->pcAttr->cullingMode = 2;
    ASSERT_EQ(miCullTriStrip(c_, in.get(), &normals, &out, &outFacets), Success);
    EXPECT_EQ(Xyzw(out), (Strips{{{0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}}));
    // A degenerate triangle faces neither way: both modes keep it.
    InputList flat(kHomog, {StripBytes({{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 1}})});
    // These points are collinear and no facets are passed, so the facing has to come from the
    // vertices, which have a zero normal. The facet result is null because none were given.
    for (INT16 mode : {1, 2}) {
        c_->top->pcAttr->cullingMode = mode;
        ASSERT_EQ(miCullTriStrip(c_, flat.get(), nullptr, &out, &outFacets), Success);
        EXPECT_EQ(out->numLists, 1u) << mode;
        EXPECT_EQ(outFacets, nullptr);
    }
}

// ---- the clipper ----

TEST_F(TriStripTest, AStripInsideEveryPlaneComesOutUnchanged) {
    const std::vector<Vx> vs = {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}};
    InputList in(kHomog, {StripBytes(vs)});
    Facets f({{1, 0, 0}, {0, 1, 0}});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    // The last argument selects the planes: 1 clips against the bounds set by w, such as x <= w,
    // and 0 against the model half-spaces held in the context.
    ASSERT_EQ(miClipTriStrip(c_, in.get(), f.get(), &out, &outFacets, 1), Success);
    EXPECT_EQ(Xyzw(out), Xyzw(in.get()));
    ASSERT_NE(outFacets, nullptr);
    EXPECT_EQ(FacetFirsts(outFacets), (std::vector<float>{1, 0}));
}

TEST_F(TriStripTest, ALastVertexBeyondXEqualsWReplacesTheSecondTriangle) {
    // Call the last three vertices U, V and W. Here W lies at x = 2, beyond w = 1, while the other
    // three vertices are inside.
    InputList in(
        kHomog, {StripBytes({{0, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {0.5f, 0, 0, 1}, {2, 0.5f, 0, 1}})});
    Facets f({{1, 0, 0}, {2, 0, 0}});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miClipTriStrip(c_, in.get(), f.get(), &out, &outFacets, 1), Success);
    const Strips got = Xyzw(out);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 6u);
    // The cuts are a third of the way from U and V to W, as (1 - 0.5) / (2 - 0.5) = 1/3. That puts
    // them at y = 0.5 and y = 0.5 / 3 = 1/6. V is repeated between them so that the strip's
    // alternating winding still fits the cut piece.
    const std::vector<std::vector<float>> want = {{0, 0, 0, 1},    {0.5f, 0.5f, 0, 1},
                                                  {0.5f, 0, 0, 1}, {1, 0.5f, 0, 1},
                                                  {0.5f, 0, 0, 1}, {1, 1.0f / 6, 0, 1}};
    for (std::size_t i = 0; i < want.size(); i++)
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[0][i][k], want[i][k], 1e-6) << i << " " << k;
    // Six points make four triangles. The first is the untouched source triangle; the other three
    // come from the cut one and share its facet, including the degenerate one made by the repeated
    // V.
    EXPECT_EQ(FacetFirsts(outFacets), (std::vector<float>{1, 2, 2, 2}));
}

TEST_F(TriStripTest, MiddleVerticesOutsideGiveTwoStripsTheSecondRestartingInside) {
    // Vertices 2, 3 and 4 are outside, so source triangle 2 disappears whole and nothing joins the
    // parts before and after it. The facet values equal the source triangle numbers.
    InputList in(kHomog, {StripBytes({{0, 0, 0, 1},
                                      {0.5f, 0.5f, 0, 1},
                                      {2, 0, 0, 1},
                                      {2, 0.5f, 0, 1},
                                      {2, 0, 0, 1},
                                      {0.5f, 0.5f, 0, 1},
                                      {0.25f, 0, 0, 1}})});
    Facets f({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miClipTriStrip(c_, in.get(), f.get(), &out, &outFacets, 1), Success);
    const Strips got = Xyzw(out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 6u);
    // Seven points give five triangles, and the first strip's six give four, which accounts for
    // the nine facets expected below. Points 3 and 6 are source vertices 5 and 6, both inside and
    // so passed through uncut.
    ASSERT_EQ(got[1].size(), 7u);
    EXPECT_EQ(got[1][3], (std::vector<float>{0.5f, 0.5f, 0, 1}));
    EXPECT_EQ(got[1][6], (std::vector<float>{0.25f, 0, 0, 1}));
    // One facet per output triangle: the third source triangle is gone.
    EXPECT_EQ(FacetFirsts(outFacets), (std::vector<float>{0, 0, 0, 1, 3, 3, 4, 4, 4}));
}

TEST_F(TriStripTest, EdgesAlongAClipPlaneHaveTheirBitsCleared) {
    c_->resolvedAttrs->surfaceEdgeFlag = 1;
    InputList in(
        kHomog, {StripBytes({{0, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {0.5f, 0, 0, 1}, {2, 0.5f, 0, 1}})});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miClipTriStrip(c_, in.get(), nullptr, &out, &outFacets, 1), Success);
    ASSERT_TRUE(out->pointType & DD_EDGE);
    const CARD32 all = 0xFFFFFFFF;
    // Vertices are 20 bytes here, the edge word following the four coordinates. Points 2 and 3, V
    // and I(W, U), lose bit 0 because the line between them crosses the inside of the cut triangle
    // and is no source edge.
    std::vector<CARD32> flags;
    for (CARD32 j = 0; j < out->lists[0].numPoints; j++)
        flags.push_back(Get<CARD32>(out->lists[0].points + j * 20 + 16));
    // The cut I(W, U)-I(W, V) lies on x = w: bit 1 of the last is clear.
    // The repeated V keeps bit 0, its edge to I(W, V) on the source edge
    // V-W, and loses bit 1, the point back to itself.
    EXPECT_EQ(flags, (std::vector<CARD32>{all, all, all & ~1u, all & ~1u, all & ~2u, all & ~2u}));
}

// ---- edges of a clipped strip ----

using P3 = std::array<float, 3>;

P3 Minus(const P3& a, const P3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float Dot(const P3& a, const P3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The point at fraction t from a to b: 0 gives a and 1 gives b. Values outside that range are not
// clamped.
P3 Along(const P3& a, const P3& b, float t) {
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}
// p on the segment a-b, within a small distance.
bool OnSegment(const P3& p, const P3& a, const P3& b) {
    const P3 d = Minus(b, a), q = Minus(p, a);
    const float len2 = Dot(d, d);
    // A segment this short has no usable direction, and dividing by its squared length could blow
    // up. The point is then simply compared with a.
    if (len2 < 1e-12f) return Dot(q, q) < 1e-8f;
    // The fraction at which p projects onto the segment. A slack of 1e-4 at both ends absorbs
    // rounding in the cuts.
    const float t = Dot(q, d) / len2;
    if (t < -1e-4f || t > 1 + 1e-4f) return false;
    // Starting from the origin, Along gives t times d, so what is left is the offset at right
    // angles to the segment. The limit is on its square: 1e-8 means a distance of 1e-4.
    const P3 off = Minus(q, Along({0, 0, 0}, d, t));
    return Dot(off, off) < 1e-8f;
}

using Segment = std::array<P3, 2>;

// The segments the strip procedure draws for the list's edge flags: bit 0
// of vertex i to vertex i + 1, bit 1 to vertex i - 2; points left out.
std::vector<Segment> DrawnEdges(const ddPointList* l) {
    std::vector<Segment> out;
    // Vertex size and edge word offset come from the point type. The type must include edge words,
    // which ClipAndCheck makes sure of before calling.
    const VertexLayout lay = LayoutOf(l->pointType);
    for (CARD32 s = 0; s < l->numLists; s++) {
        const ddPointSubList& sub = l->lists[s];
        // Reads x, y and z without dividing by w, which suits vertices whose w is 1.
        auto at = [&](CARD32 j) {
            const CARD8* v = sub.points + j * lay.size;
            return P3{Get<float>(v), Get<float>(v + 4), Get<float>(v + 8)};
        };
        for (CARD32 j = 0; j < sub.numPoints; j++) {
            const CARD32 flag = Get<CARD32>(sub.points + j * lay.size + lay.edgeAt);
            std::vector<Segment> mine;
            // The last vertex has no next one and the first two have none two places back, so
            // their bits are ignored there. Reading on would leave the strip.
            if (j + 1 < sub.numPoints && (flag & 1)) mine.push_back({at(j), at(j + 1)});
            if (j >= 2 && (flag & 2)) mine.push_back({at(j), at(j - 2)});
            for (const Segment& e : mine) {
                const P3 d = Minus(e[1], e[0]);
                // Clipped strips repeat vertices, and an edge between two copies has no length. It
                // would match no source edge reliably, so it is dropped here.
                if (Dot(d, d) > 1e-10f) out.push_back(e);
            }
        }
    }
    return out;
}

// A strip in clipping coordinates whose vertex i lies beyond z = w when
// bit i of outside is set: x = 0.1 i, y 0 and 0.5 in turn, z 0 or 2.
std::vector<P3> Zigzag(int n, int outside) {
    // Bit 0 is vertex 0, so a binary pattern reads from right to left: 0b0110 puts vertices 1 and
    // 2 outside. For up to seven vertices x and y stay within the bounds, so z <= w is the plane
    // that cuts.
    std::vector<P3> vs;
    for (int i = 0; i < n; i++)
        vs.push_back({0.1f * i, i % 2 ? 0.5f : 0.0f, (outside >> i) & 1 ? 2.0f : 0.0f});
    return vs;
}

// The part of a-b inside z <= 1; false when none of it is.
bool InsidePart(const P3& a, const P3& b, Segment* part) {
    // A point exactly on the plane counts as inside. The test uses 1 in place of w, so it holds
    // for vertices with w = 1.
    const bool ina = a[2] <= 1, inb = b[2] <= 1;
    if (!ina && !inb) return false;
    // Always measured from the inside end. The outside z is above 1 and the inside z is not, so
    // the divisor is positive. From z = 0 to z = 2 the fraction is 1/2, the middle of the edge.
    const auto cut = [](const P3& in, const P3& out) {
        return Along(in, out, (1 - in[2]) / (out[2] - in[2]));
    };
    *part = {ina ? a : cut(b, a), inb ? b : cut(a, b)};
    return true;
}

// An edge that is drawn in part appears in both lists, kept and missing. Full coverage therefore
// means that it is in the first and not in the second.
struct EdgeCheck {
    std::vector<std::string> kept;    // source edges some of whose inside part is drawn
    std::vector<std::string> missing; // drawn nowhere near all of their inside part
    int stray = 0;                    // drawn segments on no source edge's inside part
};

// The source edges (i, i+1) and (i, i+2), named by their two vertices.
EdgeCheck CheckEdges(const std::vector<P3>& vs, const std::vector<Segment>& drawn) {
    struct Source {
        std::string name;
        Segment part;
    };
    std::vector<Source> sources;
    // Neighbours i + 1 and i + 2 are all the edges a strip's triangles have. The names come out in
    // this order, such as 01, 02, 12, 13, 23, and expected lists must follow it.
    for (std::size_t i = 0; i + 1 < vs.size(); i++)
        for (std::size_t j : {i + 1, i + 2}) {
            Segment part;
            // The index is checked before the vertex is read, as i + 2 runs past the end for the
            // last pair. Edges wholly outside are left out, so they cannot count as missing.
            if (j < vs.size() && InsidePart(vs[i], vs[j], &part))
                sources.push_back({std::to_string(i) + std::to_string(j), part});
        }
    EdgeCheck r;
    for (const Segment& d : drawn) {
        bool onOne = false;
        // Both ends must lie on the same source edge. Ends on two different edges would mean a
        // line across a triangle or along the clip plane.
        for (const Source& s : sources)
            onOne = onOne || (OnSegment(d[0], s.part[0], s.part[1]) &&
                              OnSegment(d[1], s.part[0], s.part[1]));
        if (!onOne) r.stray++;
    }
    for (const Source& s : sources) {
        int covered = 0;
        // Coverage is sampled at three points, so an edge may be drawn in several pieces. The
        // samples stay clear of the ends, where other edges meet and could cover the point by
        // touching it.
        const std::array<float, 3> ts = {0.05f, 0.5f, 0.95f};
        for (float t : ts) {
            const P3 p = Along(s.part[0], s.part[1], t);
            for (const Segment& d : drawn)
                if (OnSegment(p, d[0], d[1])) {
                    covered++;
                    break;
                }
        }
        if (covered) r.kept.push_back(s.name);
        if (covered != static_cast<int>(ts.size())) r.missing.push_back(s.name);
    }
    return r;
}

// Gives the vertices w = 1, so that the clipper's z <= w is the same plane as the z <= 1 used by
// InsidePart.
EdgeCheck ClipAndCheck(ddContext* c, const std::vector<P3>& vs) {
    std::vector<Vx> in;
    for (const P3& v : vs)
        in.push_back({v[0], v[1], v[2], 1});
    InputList list(kHomog, {StripBytes(in)});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    EXPECT_EQ(miClipTriStrip(c, list.get(), nullptr, &out, &outFacets, 1), Success);
    // Without edge words there is nothing for DrawnEdges to read, so the result is empty and lists
    // no kept edges.
    if (!out || !(out->pointType & DD_EDGE)) return {};
    return CheckEdges(vs, DrawnEdges(out));
}

// One row per case of the walk, each in the first window it can be met
// in: which source edges keep their drawn inside part (the others lie
// wholly beyond the plane), and that nothing else is drawn, neither along
// the plane nor across a triangle.
TEST_F(TriStripTest, EachClipCaseKeepsTheInsideOfEveryEdgeAndDrawsNoOther) {
    // With surface edges on, the clipper's output carries the edge words that these checks read.
    c_->resolvedAttrs->surfaceEdgeFlag = 1;
    struct Row {
        const char* outside;
        int vertices, pattern;
        std::vector<std::string> kept;
    };
    // U, V and W are the three vertices of the window that ends the strip. In the row with pattern
    // 0b0110 the last window is vertices 1, 2, 3, so U and V are outside; edge 12 lies wholly
    // beyond the plane and is not in the list.
    const std::vector<Row> rows = {
        {"none", 3, 0b000, {"01", "02", "12"}},
        {"U", 3, 0b001, {"01", "02", "12"}},
        {"V", 3, 0b010, {"01", "02", "12"}},
        {"U and V", 3, 0b011, {"02", "12"}},
        {"W", 3, 0b100, {"01", "02", "12"}},
        {"U and W", 3, 0b101, {"01", "12"}},
        {"V and W", 3, 0b110, {"01", "02"}},
        {"U and V at odd k", 4, 0b0110, {"01", "02", "13", "23"}},
        {"U, V and W, then back inside", 4, 0b0111, {"13", "23"}},
        {"W after a cut", 4, 0b1001, {"01", "02", "12", "13", "23"}},
        {"V after W", 4, 0b0100, {"01", "02", "12", "13", "23"}},
        {"U after V", 4, 0b0010, {"01", "02", "12", "13", "23"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outside);
        const EdgeCheck got = ClipAndCheck(c_, Zigzag(row.vertices, row.pattern));
        EXPECT_EQ(got.kept, row.kept);
        EXPECT_EQ(got.missing, std::vector<std::string>{});
        EXPECT_EQ(got.stray, 0);
    }
}

// Every in/out pattern of a seven-vertex strip: the drawn edges are the
// inside parts of the source edges, all of them and nothing more.
TEST_F(TriStripTest, EveryCutPatternDrawsExactlyTheInsideOfTheSourceEdges) {
    c_->resolvedAttrs->surfaceEdgeFlag = 1;
    // Seven vertices, each inside or outside, make 2 to the 7th = 128 patterns.
    for (int pattern = 0; pattern < 128; pattern++) {
        SCOPED_TRACE(pattern);
        const EdgeCheck got = ClipAndCheck(c_, Zigzag(7, pattern));
        EXPECT_EQ(got.missing, std::vector<std::string>{});
        EXPECT_EQ(got.stray, 0);
    }
}

TEST_F(TriStripTest, AStripWhollyOutsideOnePlaneGivesAnEmptyList) {
    InputList in(kHomog, {StripBytes({{2, 0, 0, 1}, {3, 0, 0, 1}, {2, 1, 0, 1}, {3, 1, 0, 1}})});
    Facets f({{1, 0, 0}, {2, 0, 0}});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miClipTriStrip(c_, in.get(), f.get(), &out, &outFacets, 1), Success);
    // Being clipped away completely is a success with a valid, empty list, not a null pointer. The
    // facets are emptied too, so their number still equals the number of triangles.
    EXPECT_EQ(out->numLists, 0u);
    EXPECT_EQ(outFacets->numFacets, 0u);
}

// Every in/out pattern of a seven-vertex zigzag against z <= w: one facet
// per output triangle, and every output triangle that is not degenerate
// faces the way the source strip faces, however the plane cuts it (the
// pattern I I O I I O makes strips longer than twice the source).
TEST_F(TriStripTest, EveryCutPatternKeepsOneFacetPerTriangleAndTheOrientation) {
    for (int pattern = 0; pattern < 128; pattern++) {
        std::vector<Vx> vs;
        std::vector<std::array<float, 3>> fs;
        for (int i = 0; i < 7; i++)
            vs.push_back({0.1f * i, i % 2 ? 0.5f : 0.0f, (pattern >> i) & 1 ? 2.0f : 0.0f, 1});
        for (int t = 0; t < 5; t++)
            fs.push_back({static_cast<float>(t), 0, 0});
        InputList in(kHomog, {StripBytes(vs)});
        Facets f(fs);
        ddPointList* out = nullptr;
        ddFacetList* outFacets = nullptr;
        ASSERT_EQ(miClipTriStrip(c_, in.get(), f.get(), &out, &outFacets, 1), Success);
        std::uint64_t triangles = 0;
        for (CARD32 s = 0; s < out->numLists; s++) {
            const ddPointSubList& sub = out->lists[s];
            // Must come before the count below: the arithmetic is unsigned, and taking 2 from a
            // shorter strip would wrap round to a huge number.
            ASSERT_GE(sub.numPoints, 3u);
            EXPECT_LE(sub.numPoints, 3u * 7 + 4);
            for (CARD32 k = 0; k + 2 < sub.numPoints; k++) {
                float p[3][3];
                // The step of 16 bytes holds because the vertices have no colour and the fixture
                // leaves surface edges off.
                for (int v = 0; v < 3; v++)
                    for (int m = 0; m < 3; m++)
                        p[v][m] = Get<float>(sub.points + (k + v) * 16 + 4 * m);
                float n[3];
                // The flag undoes the alternating winding, so all source triangles have a negative
                // z normal: the first has 0.1 * 0 - 0.5 * 0.2 = -0.1 before scaling. Degenerate
                // output triangles give zero, which the small positive limit lets through.
                miTriangleNormal(p[0], p[1], p[2], k % 2 != 0, n);
                EXPECT_LE(n[2], 1e-4f) << "pattern " << pattern << " strip " << s << " k " << k;
            }
            triangles += sub.numPoints - 2;
        }
        EXPECT_EQ(outFacets->numFacets, triangles) << "pattern " << pattern;
    }
}

TEST_F(TriStripTest, NaNCoordinatesStayWithinTheBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Comparisons with NaN are false and infinities can cancel to NaN in a cut, so no particular
    // shape is expected. What must hold is that clipping succeeds and the facets still match the
    // triangles.
    InputList in(kHomog, {StripBytes({{nan, 0, 0, 1},
                                      {0.5f, 0, 0, 1},
                                      {inf, 1, 0, 1},
                                      {0, 0.5f, 0, nan},
                                      {0, 0, 0, 1},
                                      {-inf, 0, nan, 1},
                                      {0.5f, 0.5f, 0, 1}})});
    Facets f({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    // Edges are turned on so that the odd values also pass through the code that writes edge
    // words.
    c_->resolvedAttrs->surfaceEdgeFlag = 1;
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miClipTriStrip(c_, in.get(), f.get(), &out, &outFacets, 1), Success);
    std::uint64_t triangles = 0;
    for (CARD32 s = 0; s < out->numLists; s++)
        triangles += out->lists[s].numPoints - 2;
    EXPECT_EQ(outFacets->numFacets, triangles);
}

TEST_F(TriStripTest, ModelHalfSpacesClipAndOtherTypesAreRefused) {
    ddHalfSpace h{};
    // A point is kept when its dot product with the vector is at least the distance: -x >= -1. The
    // vertex at x = 2 gives -2 and is outside.
    h.vector = {-1, 0, 0};
    h.dist = -1; // x <= 1
    ASSERT_EQ(puAddToList(&h, 1, c_->mcClipVolume), Success);
    InputList in(
        kHomog, {StripBytes({{0, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {0.5f, 0, 0, 1}, {2, 0.5f, 0, 1}})});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miClipTriStrip(c_, in.get(), nullptr, &out, &outFacets, 0), Success);
    ASSERT_EQ(out->numLists, 1u);
    // The strip and the plane are those of the x = w test, so the same six points are expected,
    // now through the half-space path.
    EXPECT_EQ(out->lists[0].numPoints, 6u);
    // Three vertices of three floats, 36 bytes. The points have no w, and the clipper refuses them
    // with the value 1.
    InputList flat(DD_3D_POINT, {std::vector<CARD8>(36)});
    EXPECT_EQ(miClipTriStrip(c_, flat.get(), nullptr, &out, &outFacets, 1), 1);
    // The pointer held the previous result before this call, so null shows that a refusal clears
    // it.
    EXPECT_EQ(out, nullptr);
}

} // namespace

namespace {

// Vertices without colour on RGB facets: each facet is cued at its
// triangle's first vertex; vertex colours, where given, are cued instead.
TEST_F(TriStripTest, DepthCueingCuesFacetsAtTheirFirstVertexOrTheVertexColours) {
    c_->flags &= ~CARD32{DD_DEPTHCUE_STALE};
    // With front 1 and scale 1, and back 0 and scale 0, the scale equals z. Cueing towards black
    // then multiplies a white colour by its depth: z = 0.25 gives 0.25.
    c_->depthCueMode = 1;
    c_->depthCueFront = 1;
    c_->depthCueBack = 0;
    c_->depthCueFrontScale = 1;
    c_->depthCueBackScale = 0;
    c_->depthCueColour.colourType = PEXRgbFloatColour;
    for (float& f : c_->depthCueColour.colour.floats)
        f = 0;
    // The first vertices of the two triangles are vertices 0 and 1, both at z = 0.5. Later
    // vertices are at 0.25, so a mean over the first triangle would give about 0.42 instead of
    // 0.5.
    InputList plain(
        kHomog,
        {StripBytes({{0, 0, 0.5f, 1}, {1, 1, 0.5f, 1}, {2, 0, 0.25f, 1}, {3, 1, 0.25f, 1}})});
    Facets f({{1, 1, 1}, {1, 1, 1}});
    ddPointList* out = nullptr;
    ddFacetList* outFacets = nullptr;
    ASSERT_EQ(miDepthCueTriStrip(r_, plain.get(), f.get(), &out, &outFacets), Success);
    EXPECT_EQ(out, plain.get());
    // The cued facets go into a list of their own, which leaves the input facets white for the
    // second half of the test.
    ASSERT_NE(outFacets, f.get());
    EXPECT_EQ(FacetFirsts(outFacets), (std::vector<float>{0.5f, 0.5f}));
    InputList coloured(kHomogRgb, {StripBytes({{0, 0, 0.5f, 1, {1, 1, 1}},
                                               {1, 1, 0.5f, 1, {1, 1, 1}},
                                               {2, 0, 0.25f, 1, {1, 1, 1}}})});
    ASSERT_EQ(miDepthCueTriStrip(r_, coloured.get(), f.get(), &out, &outFacets), Success);
    // With vertex colours the roles change: the facets come back as the same pointer and the
    // colours in the vertices are the ones cued.
    EXPECT_EQ(outFacets, f.get());
    ASSERT_EQ(out->pointType, kHomogRgb);
    // Vertex 2, at 28 bytes each, with its colour after the 16 bytes of coordinates. White at z =
    // 0.25 becomes 0.25.
    EXPECT_FLOAT_EQ(Get<float>(out->lists[0].points + 2 * 28 + 16), 0.25f);
}

} // namespace
