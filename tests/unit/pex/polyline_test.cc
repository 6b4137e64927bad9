// Polyline clipping plane after plane and polyline depth cueing.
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
#include "pex/device/polyline.h"
#include "support/test_screen.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using pextest::PutFloats;
using V4 = std::array<float, 4>;

// Packs the vertices back to back, 16 bytes each, with x, y, z and w as floats. Callers hand the
// result to InputList as one sublist of type DD_HOMOGENOUS_POINT.
std::vector<CARD8> Homog(std::initializer_list<V4> ps) {
    std::vector<CARD8> b;
    for (const auto& p : ps)
        PutFloats(b, {p[0], p[1], p[2], p[3]});
    return b;
}

// Copies the positions out, so the result stays usable after the list is gone. The stride comes
// from the list's own point type, so vertices with data behind their position are stepped over
// correctly. An empty sublist gives an empty run and still counts.
std::vector<std::vector<V4>> Runs(const ddPointList* l) {
    std::vector<std::vector<V4>> out;
    const std::size_t size = VertexSize(l->pointType);
    for (CARD32 s = 0; s < l->numLists; s++) {
        out.emplace_back();
        for (CARD32 j = 0; j < l->lists[s].numPoints; j++) {
            const CARD8* at = l->lists[s].points + j * size;
            out.back().push_back(
                {Get<float>(at), Get<float>(at + 4), Get<float>(at + 8), Get<float>(at + 12)});
        }
    }
    return out;
}

class PolylineTest : public pextest::PixmapRendererFixture {
  protected:
    // Depth cueing on: full in front of z 0.5, half behind z -0.5.
    void CueFullToHalf() {
        // These fields are written by hand, so the mark that calls them out of date has to go.
        c_->flags &= ~CARD32{DD_DEPTHCUE_STALE};
        c_->depthCueMode = 1;
        c_->depthCueFront = 0.5f;
        c_->depthCueBack = -0.5f;
        // Between the two planes the scale runs linearly: z 0 lies halfway, so it gets 0.5 + 0.5 *
        // 0.5 = 0.75, the value the cueing tests expect.
        c_->depthCueFrontScale = 1.0f;
        c_->depthCueBackScale = 0.5f;
    }
    // The clipper may hand back the input list itself, and that list is released when this method
    // returns, so Runs has to copy the vertices first. Mode 1 clips against the cube, mode 0
    // against the model clip volume.
    std::vector<std::vector<V4>> Clip(std::vector<std::vector<CARD8>> subs, CARD16 mode = 1) {
        InputList in(DD_HOMOGENOUS_POINT, std::move(subs));
        ddPointList* out = nullptr;
        EXPECT_EQ(miClipPolyLines(c_, in.get(), &out, mode), Success);
        return out ? Runs(out) : std::vector<std::vector<V4>>{};
    }
};

TEST_F(PolylineTest, CubeClippingCases) {
    using R = std::vector<std::vector<V4>>;
    // A vertex exactly on a plane is inside: x = w all along this line, and y = w at its last
    // vertex, yet nothing is cut.
    EXPECT_EQ(Clip({Homog({{1, -1, 0, 1}, {1, 0.5f, 0, 1}, {1, 1, 0, 1}})}),
              (R{{{1, -1, 0, 1}, {1, 0.5f, 0, 1}, {1, 1, 0, 1}}}));
    // The line crosses x = w halfway between 0 and 2, so the outside end is replaced by (1, 0, 0,
    // 1).
    EXPECT_EQ(Clip({Homog({{0, 0, 0, 1}, {2, 0, 0, 1}})}), (R{{{0, 0, 0, 1}, {1, 0, 0, 1}}}));
    // Leaving and coming back splits one list in two. The way back from (2, 0) to (0, 0.5) meets
    // the plane halfway, hence y 0.25.
    EXPECT_EQ(Clip({Homog({{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0.5f, 0, 1}})}),
              (R{{{0, 0, 0, 1}, {1, 0, 0, 1}}, {{1, 0.25f, 0, 1}, {0, 0.5f, 0, 1}}}));
    // A single vertex makes no line, so its list is dropped even though the point is inside.
    EXPECT_EQ(Clip({Homog({{0, 0, 0, 1}})}), R{});
    EXPECT_EQ(Clip({Homog({{3, 0, 0, 1}, {3, 1, 0, 1}})}), R{});
    // No crossing with a vertex at infinity: nothing outside the cube is kept.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Clip({Homog({{0, 0, 0, inf}, {3, 0, 0, 1}})}), R{});
}

TEST_F(PolylineTest, AZigzagAcrossAPlaneAtEveryVertexFitsItsBuffers) {
    // Every vertex alternates sides of x = w, and NaN vertices in between
    // are outside each plane; every output sublist stays in its buffer
    // (the sanitizer checks the writes).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<CARD8> zig;
    constexpr int N = 101;
    for (int i = 0; i < N; i++) {
        const float x = (i % 2) ? 3.0f : 0.0f;
        PutFloats(zig, {x, 0.5f * (i % 3 == 0 ? 1 : -1), 0, 1});
    }
    auto runs = Clip({zig});
    // The 51 even vertices are inside and each one's neighbours are outside, so each ends up in a
    // run of its own: 101 / 2 + 1 = 51. The y values stay at 0.5 or -0.5, so no other plane cuts
    // anything.
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(N / 2 + 1));
    for (const auto& run : runs)
        for (const V4& v : run)
            EXPECT_LE(v[0], 1.0f);
    std::vector<CARD8> hostile;
    // Two of every three x values are NaN, so no two vertices with a finite x are neighbours: 0
    // and 3 have 0.5, while 1 and 2 have none. Odd vertices also lie beyond y = w.
    for (int i = 0; i < 40; i++)
        PutFloats(hostile, {i % 3 ? nan : 0.5f, i % 2 ? 2.0f : 0.0f, 0, 1});
    // Both lists go through one call, so the zigzag's output has to follow correctly after
    // whatever the first list leaves.
    runs = Clip({hostile, zig});
    for (const auto& run : runs) {
        EXPECT_GE(run.size(), 2u);
        for (const V4& v : run)
            EXPECT_FALSE(std::isnan(v[0]));
    }
}

TEST_F(PolylineTest, EmptyModelVolumePassesTheListUnchanged) {
    // Both vertices lie outside the cube, so their survival shows that mode 0 looks at the model
    // volume alone. With no half-spaces in it there is nothing to clip, and the input list is
    // returned, not a copy.
    c_->mcClipVolume->numObj = 0;
    InputList in(DD_HOMOGENOUS_POINT, {Homog({{5, 0, 0, 1}, {6, 0, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipPolyLines(c_, in.get(), &out, 0), Success);
    EXPECT_EQ(out, in.get());
    InputList flat(DD_3D_POINT, {});
    EXPECT_EQ(miClipPolyLines(c_, flat.get(), &out, 1), 1);
}

TEST_F(PolylineTest, DepthCueingScalesByDepth) {
    CueFullToHalf();
    // With a black cue colour the cued colour is simply the line colour times the scale, so the
    // red component reads as the scale itself.
    c_->depthCueColour.colourType = PEXRgbFloatColour;
    c_->depthCueColour.colour.floats[0] = c_->depthCueColour.colour.floats[1] =
        c_->depthCueColour.colour.floats[2] = 0.0f;
    c_->resolvedAttrs->lineColour.colourType = PEXRgbFloatColour;
    c_->resolvedAttrs->lineColour.colour.floats[0] = 1.0f;
    c_->resolvedAttrs->lineColour.colour.floats[1] = 0.0f;
    c_->resolvedAttrs->lineColour.colour.floats[2] = 0.0f;
    InputList in(DD_HOMOGENOUS_POINT, {Homog({{0, 0, 0.9f, 1}, {0, 0, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miDepthCuePLine(r_, in.get(), &out), Success);
    // The output type gains the colour bit, and the colour starts at byte 16, right behind the
    // four position floats.
    ASSERT_EQ(out->pointType, DD_HOMOGENOUS_POINT | 0x80);
    const std::size_t size = VertexSize(out->pointType);
    EXPECT_FLOAT_EQ(Get<float>(out->lists[0].points + 16), 1.0f);
    EXPECT_FLOAT_EQ(Get<float>(out->lists[0].points + size + 16), 0.75f);
    // With cueing off no colours are added and the caller gets its own list back.
    c_->depthCueMode = 0;
    ASSERT_EQ(miDepthCuePLine(r_, in.get(), &out), Success);
    EXPECT_EQ(out, in.get());
}

} // namespace

namespace {

// An indexed line colour is depth-cued as the colour table's entry: green
// in front, three quarters of it halfway to the black cue colour.
TEST_F(PolylineTest, AnIndexedLineColourIsCuedAsItsTableEntry) {
    ddLUTResource* h = BindTable(0x2008, PEXColourLUT);
    ASSERT_NE(h, nullptr);
    std::vector<CARD8> entry;
    pextest::Put(entry, INT16{PEXRgbFloatColour});
    pextest::Put(entry, CARD16{0});
    PutFloats(entry, {0, 1, 0});
    // The table entry is a colour type, two bytes of filler and three floats. It is stored as one
    // entry at index 5, the index the line colour uses below.
    ASSERT_EQ(SetLUTEntries(h, 5, 1, entry.data(), entry.size()), Success);
    CueFullToHalf();
    c_->depthCueColour = ddColourSpecifier{};
    c_->depthCueColour.colourType = PEXRgbFloatColour;
    // Cleared as a whole first, so nothing of an earlier colour stays beside the index.
    c_->resolvedAttrs->lineColour = ddColourSpecifier{};
    c_->resolvedAttrs->lineColour.colourType = PEXIndexedColour;
    c_->resolvedAttrs->lineColour.colour.index = 5;
    InputList in(DD_HOMOGENOUS_POINT, {Homog({{0, 0, 0.9f, 1}, {0, 0, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miDepthCuePLine(r_, in.get(), &out), Success);
    ASSERT_EQ(out->pointType, DD_HOMOGENOUS_POINT | 0x80);
    const std::size_t size = VertexSize(out->pointType);
    const std::array<std::array<float, 3>, 2> want = {{{0, 1, 0}, {0, 0.75f, 0}}};
    for (std::size_t v = 0; v < 2; v++)
        for (std::size_t i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(Get<float>(out->lists[0].points + v * size + 16 + 4 * i), want[v][i])
                << "vertex " << v << " component " << i;
    // The renderer's slot must be emptied before the table is freed, or the fixture's teardown
    // would find a dangling pointer there.
    r_->lookupTables[PEXColourLUT - 1] = nullptr;
    FreeLUT(h, 0);
}

} // namespace

namespace {

// Lists wholly inside the cube take the short way and come out as plane
// after plane would leave them: whole, one-vertex lists dropped, and
// passed on as they are when nothing is dropped.
TEST_F(PolylineTest, ListsInsideTheCubeComeOutAsThePlanesLeaveThem) {
    using R = std::vector<std::vector<V4>>;
    // With w infinite the origin passes each plane test, so a list that never leaves the cube
    // keeps this vertex. Only a crossing computed from it is unusable.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<std::vector<CARD8>> in;
        R want;
    } cases[] = {
        {{Homog({{1, 1, 1, 1}, {-1, -1, -1, 1}, {0, 0.5f, 0, 2}})},
         R{{{1, 1, 1, 1}, {-1, -1, -1, 1}, {0, 0.5f, 0, 2}}}},
        {{Homog({{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}}), Homog({{0, 0, 0, 1}})},
         R{{{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}}}},
        {{Homog({{0, 0, 0, inf}, {0, 0, 0, 1}})}, R{{{0, 0, 0, inf}, {0, 0, 0, 1}}}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(Clip(k.in), k.want);
    InputList whole(DD_HOMOGENOUS_POINT, {Homog({{0, 0, 0, 1}, {0.5f, 0, 0, 1}})});
    ddPointList* out = nullptr;
    ASSERT_EQ(miClipPolyLines(c_, whole.get(), &out, 1), Success);
    // Comparing addresses, not vertices, proves that no copy was made.
    EXPECT_EQ(out, whole.get());
}

} // namespace
