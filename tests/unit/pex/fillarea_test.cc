// Fill-area clipping, facet normals and culling.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "pex/device/drawprocs.h"
#include "pex/device/fillarea.h"
#include "pex/device/lighting.h"
#include "support/test_screen.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using pextest::Put;
using pextest::PutFloats;
using pextest::Xyzw;
using V4 = std::array<float, 4>;

// With edges set, a 32-bit flag of 1 follows the four floats, making 20 bytes per vertex. The
// caller has to add DD_EDGE to the point type to match.
std::vector<CARD8> Homog(std::initializer_list<V4> ps, bool edges = false) {
    std::vector<CARD8> b;
    for (const auto& p : ps) {
        PutFloats(b, {p[0], p[1], p[2], p[3]});
        if (edges) Put(b, CARD32{1});
    }
    return b;
}

class FillAreaTest : public pextest::PixmapRendererFixture {};

using C = std::vector<std::vector<std::vector<float>>>;

TEST_F(FillAreaTest, ATriangleInsideComesOutClosed) {
    c_->resolvedAttrs->surfaceEdgeFlag = 0;
    InputList in(DD_HOMOGENOUS_POINT, {Homog({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipFillArea(c_, in.get(), &out, 1), Success);
    // Three vertices go in and four come out: the clipper repeats the first one at the end, and
    // the edge drawing relies on closed contours.
    EXPECT_EQ(Xyzw(out), (C{{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}}}));
}

TEST_F(FillAreaTest, ASquareCrossingXEqualsWKeepsItsInsideWithTheBoundaryEdgeInvisible) {
    InputList in(DD_HOMOGENOUS_POINT | DD_EDGE,
                 {Homog({{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0.5f, 0, 1}, {0, 0.5f, 0, 1}}, true)});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipFillArea(c_, in.get(), &out, 1), Success);
    // The sides y = 0 and y = 0.5 are cut at x = 1. A flag belongs to the edge that starts at its
    // vertex, so (1, 0) gets 0 for the new side along the boundary, while (1, 0.5) keeps 1 for the
    // rest of an original side.
    EXPECT_EQ(Xyzw(out), (C{{{0, 0, 0, 1, 1},
                             {1, 0, 0, 1, 0},
                             {1, 0.5f, 0, 1, 1},
                             {0, 0.5f, 0, 1, 1},
                             {0, 0, 0, 1, 1}}}));
}

TEST_F(FillAreaTest, AVertexOnAPlaneIsInsideAndNaNEndsNoLoop) {
    c_->resolvedAttrs->surfaceEdgeFlag = 0;
    // The first vertex lies on three planes of the cube at once. Treating it as outside any of
    // them would cut the corner and change the count from three vertices plus the closing one.
    InputList on(DD_HOMOGENOUS_POINT, {Homog({{1, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipFillArea(c_, on.get(), &out, 1), Success);
    ASSERT_EQ(out->numLists, 1u);
    EXPECT_EQ(out->lists[0].numPoints, 4u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Interpolating an edge towards NaN or infinity would spread NaN into new vertices. Whatever
    // is left of this contour must be finite in number and free of NaN.
    InputList bad(
        DD_HOMOGENOUS_POINT,
        {Homog(
            {{nan, 0, 0, 1}, {0.5f, 0, 0, 1}, {inf, 1, 0, 1}, {0, 0.5f, 0, nan}, {0, 0, 0, 1}})});
    ASSERT_EQ(miClipFillArea(c_, bad.get(), &out, 1), Success);
    for (const auto& contour : Xyzw(out)) {
        EXPECT_LE(contour.size(), 11u);
        for (const auto& v : contour)
            for (float x : v)
                EXPECT_FALSE(std::isnan(x));
    }
}

TEST_F(FillAreaTest, NormalsSkipCollinearTriplesAndDefaultToFacingTheViewer) {
    // The first three vertices lie on one line, so their cross product is zero. The triple
    // starting at (1, 0) is the first to give a direction, along z.
    InputList line(DD_HOMOGENOUS_POINT,
                   {Homog({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}})});
    float n[3];
    miFillAreaNormal(line.get(), n);
    EXPECT_FLOAT_EQ(n[0], 0);
    EXPECT_FLOAT_EQ(n[1], 0);
    // Just the axis is checked here, not which way the normal points along it.
    EXPECT_FLOAT_EQ(std::fabs(n[2]), 1);
    InputList flat(DD_HOMOGENOUS_POINT, {Homog({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}})});
    miFillAreaNormal(flat.get(), n);
    // With no usable triple at all the result is exactly (0, 0, 1), not a zero vector that later
    // steps would divide by.
    EXPECT_EQ((std::array<float, 3>{n[0], n[1], n[2]}), (std::array<float, 3>{0, 0, 1}));
}

TEST_F(FillAreaTest, ASetOfThreeContoursIsCulledAsAWhole) {
    // Counter-clockwise in x, y, then two clockwise: the first decides.
    InputList set(DD_HOMOGENOUS_POINT, {Homog({{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}),
                                        Homog({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}),
                                        Homog({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}})});
    float n[3];
    miFillAreaNormal(set.get(), n);
    const bool backKept = miFillAreaKept(set.get(), nullptr, 1);
    const bool frontKept = miFillAreaKept(set.get(), nullptr, 2);
    // Modes 1 and 2 discard opposite sides, so exactly one of them keeps the set. Which one
    // follows from the sign of the computed normal's z, with z = 0 counted as facing the viewer.
    EXPECT_NE(backKept, frontKept);
    EXPECT_EQ(backKept, n[2] >= 0);
}

} // namespace

namespace {

TEST_F(FillAreaTest, FlatInterpolationLightsOnceWithTheMeanColour) {
    c_->resolvedAttrs->surfaceInterp = 1;
    std::vector<CARD8> b;
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const V4 at[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    for (int i = 0; i < 3; i++) {
        PutFloats(b, {at[i][0], at[i][1], at[i][2], at[i][3]});
        PutFloats(b, {colours[i][0], colours[i][1], colours[i][2]});
    }
    // The 0x80 bits announce three colour floats after the position, so a vertex is 16 + 12 = 28
    // bytes.
    InputList in(DD_HOMOGENOUS_POINT | 0x80, {b});
    ddPointList* out = nullptr;
    ddFacetList* facets = nullptr;
    ASSERT_EQ(miLightFillArea(r_, c_, in.get(), nullptr, &out, &facets), Success);
    ASSERT_NE(facets, nullptr);
    ASSERT_EQ(facets->numFacets, 1u);
    // Each component is 1 at one vertex and 0 at the other two, so its mean is 1/3.
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(Get<float>(facets->facets + 4 * i), 1.0f / 3.0f);
    // The colour has moved to the facet, so the vertices must no longer announce one, or a later
    // stage would prefer it to the lit facet colour.
    EXPECT_EQ(out->pointType & DD_COLOUR_MASK, 0);
    EXPECT_EQ(out->lists[0].numPoints, 3u);

    c_->resolvedAttrs->surfaceInterp = 2;
    ASSERT_EQ(miLightFillArea(r_, c_, in.get(), nullptr, &out, &facets), Success);
    ASSERT_EQ(out->pointType, DD_HOMOGENOUS_POINT | 0x80);
    // With this interpolation each vertex keeps its own colour: 28 skips the first vertex, 16 the
    // position and 4 the red, which gives the green of the second.
    EXPECT_FLOAT_EQ(Get<float>(out->lists[0].points + 28 + 16 + 4), 1.0f);
}

} // namespace

namespace {

// Through the renderer's light table: two grey ambient lights of 0.25 at
// coefficient 1 make a red surface half red.
TEST_F(FillAreaTest, ActiveLightsComeFromTheRenderersLightTable) {
    ddLUTResource* h = BindTable(0x1234, PEXLightLUT);
    ASSERT_NE(h, nullptr);
    // One light entry of 60 bytes: type and padding, ten floats, then a colour specifier of type,
    // padding and three floats.
    std::vector<CARD8> e;
    Put(e, INT16{1});
    Put(e, CARD16{0});
    PutFloats(e, {0, 0, 0, 0, 0, 0, 1, 0, 1, 0});
    Put(e, INT16{PEXRgbFloatColour});
    Put(e, CARD16{0});
    PutFloats(e, {0.25f, 0.25f, 0.25f});
    std::vector<CARD8> two = e;
    two.insert(two.end(), e.begin(), e.end());
    // Writes two entries starting at index 3, so the lights are 3 and 4, the same numbers as in
    // the active list below.
    ASSERT_EQ(SetLUTEntries(h, 3, 2, two.data(), two.size()), Success);
    const CARD16 active[2] = {3, 4};
    ASSERT_EQ(puAddToList(active, 2, c_->top->pcAttr->lightState), Success);
    c_->resolvedAttrs->reflectionAttributes.ambient = 1.0f;
    const float point[3] = {0, 0, 0}, colour[3] = {1, 0, 0}, normal[3] = {0, 0, 1};
    float out[3];
    ASSERT_EQ(miApply_Lighting(r_, c_, point, colour, normal, out), Success);
    // Red is 1 * (0.25 + 0.25) = 0.5. The surface has no green or blue to reflect, so those stay
    // 0.
    EXPECT_EQ((std::array<float, 3>{out[0], out[1], out[2]}), (std::array<float, 3>{0.5f, 0, 0}));
    // The renderer's pointer is cleared before the table is freed, so it is not left pointing at
    // freed memory. The slot is the table type minus 1.
    r_->lookupTables[PEXLightLUT - 1] = nullptr;
    FreeLUT(h, 0);
}

} // namespace

namespace {

CARD16 g_seenType;
CARD32 g_seenCalls;
// Stands in for the procedure that would draw, and records the vertex type that reaches it. Being
// a plain function pointer, it can report back just through globals.
int SeeFillArea(ddRenderer*, ddContext*, void* primitive) {
    g_seenType = static_cast<ddFillAreaPrim*>(primitive)->vertices->pointType;
    g_seenCalls++;
    return Success;
}

// Depth cueing runs only with a depth-cue index other than 0, whatever the
// cue values say.
TEST_F(FillAreaTest, DepthCueIndexZeroLeavesColoursAlone) {
    std::vector<CARD8> oc;
    Put(oc, INT16{89});
    // The command length in 4-byte units, header included: 4 bytes of header, 4 of flags and nine
    // floats are 44 bytes, or 11 units.
    Put(oc, CARD16{11});
    Put(oc, CARD16{2});
    Put(oc, CARD16{0});
    PutFloats(oc, {0.25f, 0.25f, 0.5f, 0.75f, 0.25f, 0.5f, 0.5f, 0.75f, 0.5f});
    ddElement* e = nullptr;
    ASSERT_EQ(ParseOutputCommand(oc.data(), oc.size(), &e), Success);
    c_->primitives.fillArea = SeeFillArea;
    // With the stale flag cleared, the mode written by hand below is not recomputed from the
    // depth-cue table.
    c_->flags &= ~CARD32{DD_DEPTHCUE_STALE};
    c_->depthCueMode = 1;
    g_seenCalls = 0;
    c_->top->pcAttr->depthCueIndex = 0;
    ASSERT_EQ(miFillArea(r_, e), Success);
    EXPECT_EQ(g_seenType & DD_COLOUR_MASK, 0);
    c_->top->pcAttr->depthCueIndex = 1;
    ASSERT_EQ(miFillArea(r_, e), Success);
    // Depth cueing blends a colour for each vertex, so the vertices gain float RGB that the
    // command did not carry.
    EXPECT_EQ(g_seenType & DD_COLOUR_MASK, 0x80);
    EXPECT_EQ(g_seenCalls, 2u);
    DestroyOutputCommand(e);
}

} // namespace

namespace {

TEST_F(FillAreaTest, ModelHalfSpacesClipContoursAndAnEmptyVolumePassesThem) {
    c_->resolvedAttrs->surfaceEdgeFlag = 0;
    InputList in(DD_HOMOGENOUS_POINT,
                 {Homog({{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 2, 0, 1}, {0, 2, 0, 1}})});
    ddPointList* out = nullptr;
    // The half-spaces are written straight into the model-space volume, without ComputeMCVolume.
    // The distance therefore has to be filled in by hand.
    c_->mcClipVolume->numObj = 0;
    ASSERT_EQ(miClipFillArea(c_, in.get(), &out, 0), Success);
    // With nothing to clip against, the result is the input list itself, neither copied nor
    // closed. A caller must not assume that it owns the output or may change it freely.
    EXPECT_EQ(out, in.get());
    ddHalfSpace h{};
    h.vector = {-1, 0, 0};
    h.dist = -1; // x <= 1
    ASSERT_EQ(puAddToList(&h, 1, c_->mcClipVolume), Success);
    ASSERT_EQ(miClipFillArea(c_, in.get(), &out, 0), Success);
    // A point is kept when -x >= -1. The rectangle from 0 to 4 is cut where its long sides reach x
    // = 1, at y = 0 and y = 2, and the contour is closed.
    EXPECT_EQ(Xyzw(out),
              (C{{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 2, 0, 1}, {0, 2, 0, 1}, {0, 0, 0, 1}}}));
}

} // namespace

namespace {

// The specular term looks along the world eye the current view gives: a
// light straight down the normal reflects into the eye of the identity
// view in full, into one tilted 45 degrees about x by cos 45, and misses
// one tilted 90 degrees.
TEST_F(FillAreaTest, SpecularLightFollowsTheEyeOfTheCurrentView) {
    ddLUTResource* views = BindTable(0x2000 + PEXViewLUT, PEXViewLUT);
    ddLUTResource* lights = BindTable(0x2000 + PEXLightLUT, PEXLightLUT);
    ASSERT_TRUE(views && lights);
    for (CARD16 index : {1, 2}) {
        // acos(-1) is pi, so view 1 is tilted by 45 degrees and view 2 by 90. View 0 has no entry
        // here and gives the untilted eye.
        const float a = index == 1 ? std::acos(-1.0f) / 4 : std::acos(-1.0f) / 2;
        const float c = std::cos(a), s = std::sin(a);
        std::vector<CARD8> e;
        Put(e, CARD16{7});
        Put(e, CARD16{0});
        PutFloats(e, {0, 0, 0, 1, 1, 1});
        PutFloats(e, {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1});
        PutFloats(e, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        ASSERT_EQ(SetLUTEntries(views, index, 1, e.data(), e.size()), Success);
    }
    std::vector<CARD8> light;
    Put(light, INT16{2});
    Put(light, CARD16{0});
    PutFloats(light, {0, 0, -1, 0, 0, 0, 1, 0, 1, 0});
    Put(light, INT16{PEXRgbFloatColour});
    Put(light, CARD16{0});
    PutFloats(light, {1, 1, 1});
    ASSERT_EQ(SetLUTEntries(lights, 1, 1, light.data(), light.size()), Success);
    const CARD16 active = 1;
    ASSERT_EQ(puAddToList(&active, 1, c_->top->pcAttr->lightState), Success);
    ddReflectionAttr& ra = c_->resolvedAttrs->reflectionAttributes;
    // Ambient and diffuse are off, so the result is the specular term alone. A concentration of 1
    // leaves the cosine as it is, and cos 45 = sqrt(0.5).
    ra.ambient = ra.diffuse = 0.0f;
    ra.specular = ra.specularConc = 1.0f;
    // The highlight takes this white and not the red of the surface, which is why all three
    // components are expected to be equal.
    ra.specularColour.colourType = PEXRgbFloatColour;
    ra.specularColour.colour.floats[0] = ra.specularColour.colour.floats[1] =
        ra.specularColour.colour.floats[2] = 1.0f;
    c_->resolvedAttrs->reflectionModel = 4;
    const struct {
        INT16 view;
        float want;
    } cases[] = {{0, 1.0f}, {1, std::sqrt(0.5f)}, {2, 0.0f}};
    for (const auto& k : cases) {
        c_->top->pcAttr->viewIndex = k.view;
        // The view index was changed directly, so the eye stored in the context has to be marked
        // as out of date. Otherwise the second and third case would still use the eye of view 0.
        c_->flags |= DD_WCEYE_STALE;
        const float point[3] = {0, 0, 0}, colour[3] = {1, 0, 0}, normal[3] = {0, 0, 1};
        // Starts at -1 so that an output left unwritten cannot pass for the 0 expected in the last
        // case.
        float out[3] = {-1, -1, -1};
        ASSERT_EQ(miApply_Lighting(r_, c_, point, colour, normal, out), Success);
        for (float v : out)
            EXPECT_NEAR(v, k.want, 1e-5f) << "view " << k.view;
    }
    for (ddLUTResource* h : {views, lights}) {
        r_->lookupTables[h->lutType - 1] = nullptr;
        FreeLUT(h, 0);
    }
}

// What reaches the level-1 procedure: the number of contours of each call.
std::vector<CARD32> g_contours;
// Records the size of the set instead of drawing it: one entry per call, so a set split into
// several calls would show as several entries.
int SeeContours(ddRenderer*, ddContext*, void* primitive) {
    g_contours.push_back(static_cast<ddFillAreaPrim*>(primitive)->vertices->numLists);
    return Success;
}

// Through the whole fill-area stage: the normal of the first contour
// decides for the set, and the set reaches the procedure whole or not at
// all, whatever its other contours face.
TEST_F(FillAreaTest, AFillAreaSetOfThreeContoursIsDrawnOrCulledWhole) {
    using Tri = std::array<float, 6>;
    // Three x, y pairs; z is added when the command is written.
    const Tri facing = {0.1f, 0.1f, 0.6f, 0.1f, 0.1f, 0.6f}; // counter-clockwise
    const Tri away = {0.1f, 0.1f, 0.1f, 0.6f, 0.6f, 0.1f};
    c_->primitives.fillArea = SeeContours;
    // Mode 1 keeps a set whose first contour faces the viewer, mode 2 one that faces away, and
    // mode 0 keeps both. The other two contours face the opposite way each time, so a decision per
    // contour would give different counts.
    const struct {
        Tri first, others;
        INT16 mode;
        bool drawn;
    } cases[] = {{facing, away, 1, true},
                 {facing, away, 2, false},
                 {away, facing, 1, false},
                 {away, facing, 2, true},
                 {away, facing, 0, true}};
    for (const auto& k : cases) {
        std::vector<CARD8> oc;
        Put(oc, INT16{92});
        // Length in 4-byte units: three for the header, flags and contour count, then ten per
        // contour, one for its vertex count and nine for three x, y, z triples.
        Put(oc, CARD16{3 + 3 * 10});
        Put(oc, CARD16{0});
        Put(oc, CARD16{0});
        Put(oc, CARD32{3});
        for (const Tri* t : {&k.first, &k.others, &k.others}) {
            Put(oc, CARD32{3});
            for (int i = 0; i < 3; i++)
                PutFloats(oc, {(*t)[2 * i], (*t)[2 * i + 1], 0.5f});
        }
        ddElement* e = nullptr;
        ASSERT_EQ(ParseOutputCommand(oc.data(), oc.size(), &e), Success);
        c_->top->pcAttr->cullingMode = k.mode;
        // Cleared for each case, since a culled set makes no call and would otherwise leave the
        // previous entry in place.
        g_contours.clear();
        ASSERT_EQ(miFillArea(r_, e), Success);
        EXPECT_EQ(g_contours, k.drawn ? std::vector<CARD32>{3} : std::vector<CARD32>{})
            << "mode " << k.mode;
        DestroyOutputCommand(e);
    }
}

} // namespace

namespace {

// Contours wholly inside the cube come out as the plane passes leave them:
// closed once, a closed one as it is, one of a single vertex dropped.
TEST_F(FillAreaTest, ContoursInsideTheCubeAreClosedOnce) {
    c_->resolvedAttrs->surfaceEdgeFlag = 0;
    InputList in(DD_HOMOGENOUS_POINT,
                 {Homog({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}),
                  Homog({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0, 1}}),
                  Homog({{0.5f, 0.5f, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipFillArea(c_, in.get(), &out, 1), Success);
    // Two contours are left of three. The vertices at x = 1 and y = 1 lie on the cube's planes and
    // count as inside, and the second contour does not get its first vertex appended again.
    EXPECT_EQ(Xyzw(out), (C{{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}},
                            {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0, 1}}}));
}

} // namespace
