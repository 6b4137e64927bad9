// Edge-flag, copy and filter stages, and all list stages on a renderer's
// scratch rings.
#include <gtest/gtest.h>

#include "pex/device/edges.h"
#include "pex/device/matrix.h"
#include "pex/device/pathcopy.h"
#include "pex/device/pipelists.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using pextest::Put;
using pextest::PutFloats;

// 3D points x = 0, 1, ... with the edge flags given.
std::vector<CARD8> Flagged(std::initializer_list<CARD32> flags) {
    // Each vertex has 16 bytes, three floats and the flag. The x coordinate is the vertex's index,
    // so a result shows which points survived.
    std::vector<CARD8> v;
    float x = 0;
    for (CARD32 f : flags) {
        PutFloats(v, {x++, 0, 0});
        Put(v, f);
    }
    return v;
}

// Reduces a list to the first float of each vertex, one row for each sublist, empty ones included.
// It suits only types whose coordinates are floats.
std::vector<std::vector<float>> Xs(const ddPointList& l) {
    std::vector<std::vector<float>> out;
    // The step between vertices depends on the type, which may carry more than coordinates.
    const std::size_t size = VertexSize(l.pointType);
    for (CARD32 s = 0; s < l.numLists; s++) {
        out.emplace_back();
        for (CARD32 i = 0; i < l.lists[s].numPoints; i++)
            out.back().push_back(Get<float>(l.lists[s].points + i * size));
    }
    return out;
}

TEST(Edges, InvisibleEdgesCutPolylines) {
    using V = std::vector<std::vector<float>>;
    // A flag belongs to the edge from its vertex to the next, so the last flag has no effect. With
    // 1, 0, 1, 1 the edge from 1 to 2 is missing, which leaves the runs 0-1 and 2-3. Any nonzero
    // flag is visible, as the 5 and 7 show. A single point or an empty sublist has no edge and
    // yields no run.
    struct Case {
        std::vector<std::vector<CARD8>> subs;
        V want;
    } cases[] = {
        {{Flagged({1, 0, 1, 1})}, V{{0, 1}, {2, 3}}},
        {{Flagged({0, 0, 1})}, V{}},
        {{Flagged({1, 1, 1}), Flagged({5}), {}, Flagged({0, 7, 0})}, V{{0, 1, 2}, {1, 2}}},
        {{Flagged({1, 0, 0, 1, 0})}, V{{0, 1}, {3, 4}}},
    };
    for (auto& c : cases) {
        InputList in(DD_EDGE_POINT, c.subs);
        pextest::ScratchPoints out;
        ASSERT_EQ(RemoveInvisibleEdges(in.get(), &out.list), Success);
        EXPECT_EQ(out.list.pointType, DD_EDGE_POINT);
        EXPECT_EQ(Xs(out.list), c.want);
    }
    // Many runs grow the sublist array past its first 16.
    std::vector<CARD8> many;
    // Every even vertex starts a visible edge: 0-1, 2-3 and so on to 58-59, which makes 30 runs
    // out of one sublist.
    for (int i = 0; i < 60; i++) {
        PutFloats(many, {float(i), 0, 0});
        Put(many, CARD32(i % 2 == 0));
    }
    InputList in(DD_EDGE_POINT, {many});
    pextest::ScratchPoints out;
    ASSERT_EQ(RemoveInvisibleEdges(in.get(), &out.list), Success);
    EXPECT_EQ(out.list.numLists, 30u);
    // The array grows in steps of 16, so its size stays a multiple of 16.
    EXPECT_EQ(out.list.maxLists % 16, 0u);
    EXPECT_EQ(Xs(out.list)[29], (std::vector<float>{58, 59}));
}

TEST(Edges, AddedFlagsAreAllVisible) {
    std::vector<CARD8> three, one;
    PutFloats(three, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    PutFloats(one, {1, 2, 3});
    // The single point comes first and is dropped, having no edge, so the three points must end up
    // in sublist 0.
    InputList in(DD_3D_POINT, {one, three});
    pextest::ScratchPoints out;
    ASSERT_EQ(AddEdgeFlags(in.get(), &out.list), Success);
    EXPECT_EQ(out.list.pointType, DD_EDGE_POINT);
    ASSERT_EQ(out.list.numLists, 1u);
    ASSERT_EQ(out.list.lists[0].numPoints, 3u);
    // The third vertex starts at 2 * 16 = 32; its x is the seventh number put in.
    EXPECT_EQ(Get<float>(out.list.lists[0].points + 32), 7.0f);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Get<CARD32>(out.list.lists[0].points + 16 * i + 12), 0xFFFFFFFFu);
    // Room for one vertex more than the three stored.
    EXPECT_GE(out.list.lists[0].maxData, 4u * 16);
    // A list that already has flags needs none added, and one without flags has no invisible edges
    // to remove; both stages then pass the list on.
    EXPECT_EQ(AddEdgeFlagStep(DD_EDGE_POINT), ListStep::Keep);
    EXPECT_EQ(RemoveInvisibleEdgesStep(DD_3D_POINT), ListStep::Keep);
}

TEST(PathCopy, EmptySublistKeptThirdIntact) {
    std::vector<CARD8> a, c;
    PutFloats(a, {1, 2, 3, 4, 5, 6});
    PutFloats(c, {7, 8, 9});
    // The empty sublist in the middle must stay, or the third would move to index 1.
    InputList in(DD_3D_POINT, {a, {}, c});
    pextest::ScratchPoints copy, filtered;
    ASSERT_EQ(CopyPathInto(in.get(), &copy.list), Success);
    ASSERT_EQ(FilterPathInto(in.get(), &filtered.list, FilterCoords), Success);
    // For a type with coordinates only, filtering for coordinates must give the same result as
    // copying.
    for (auto* l : {&copy.list, &filtered.list}) {
        EXPECT_EQ(l->pointType, DD_3D_POINT);
        EXPECT_EQ(Xs(*l), (std::vector<std::vector<float>>{{1, 4}, {}, {7}}));
        EXPECT_EQ(Get<float>(l->lists[2].points + 8), 9.0f);
        // Room for a third 12-byte point after the two stored.
        EXPECT_GE(l->lists[0].maxData, 3u * 12);
    }
}

TEST(PathCopy, FilterKeepsTheGroupsAskedForThatExist) {
    // 2D integer point, RGB float colour, normal, edge flag: 36 bytes.
    const CARD16 type = DD_2D_POINT | DD_INT_POINT | 0x80 | DD_NORMAL | DD_EDGE;
    std::vector<CARD8> v;
    Put(v, INT16{-3});
    Put(v, INT16{4});
    PutFloats(v, {0.1f, 0.2f, 0.3f, 0, 0, 1});
    Put(v, CARD32{0xABCD});
    ASSERT_EQ(v.size(), VertexSize(type));
    InputList in(type, {v, v});
    pextest::ScratchPoints out;
    // Colour and normal drop out, so the edge flag moves up to directly behind the two 16-bit
    // coordinates, at byte 4.
    ASSERT_EQ(FilterPathInto(in.get(), &out.list, FilterCoords | FilterEdge), Success);
    EXPECT_EQ(out.list.pointType, DD_2D_POINT | DD_INT_POINT | DD_EDGE);
    EXPECT_EQ(VertexSize(out.list.pointType), 8u);
    // Reads the second sublist, so a wrong step between sublists or vertices would show.
    const CARD8* w = out.list.lists[1].points;
    EXPECT_EQ(Get<INT16>(w), -3);
    EXPECT_EQ(Get<INT16>(w + 2), 4);
    EXPECT_EQ(Get<CARD32>(w + 4), 0xABCDu);

    // The same output list is used again with another type. The normal now follows the 4 bytes of
    // coordinates, and its third float is at 4 + 8 = 12.
    ASSERT_EQ(FilterPathInto(in.get(), &out.list, FilterCoords | FilterNormal), Success);
    EXPECT_EQ(Get<float>(out.list.lists[0].points + 12), 1.0f);

    std::vector<CARD8> plain;
    PutFloats(plain, {1, 2, 3});
    InputList bare(DD_3D_POINT, {plain});
    // Asking for a group the input lacks is no error: there is no colour, so the type stays as it
    // was.
    ASSERT_EQ(FilterPathInto(bare.get(), &out.list, FilterCoords | FilterColour), Success);
    EXPECT_EQ(out.list.pointType, DD_3D_POINT);
    EXPECT_EQ(Get<float>(out.list.lists[0].points + 8), 3.0f);
}

// A renderer with its context, for the ring stages.
class Stages : public ::testing::Test {
  protected:
    // The defaults are set before InitRenderer, and the context is taken from the renderer only
    // after both have succeeded.
    void SetUp() override {
        ASSERT_EQ(miInitRendererDefaults(&r_), Success);
        ASSERT_EQ(InitRenderer(&r_), Success);
        ctx_ = r_.context;
    }
    void TearDown() override { miFreeRendererParts(&r_); }
    ddRenderer r_;
    ddContext* ctx_ = nullptr;
};

TEST_F(Stages, TheFifthScratchRequestReusesTheFirstHeader) {
    std::vector<CARD8> p;
    PutFloats(p, {1, 2, 3});
    InputList in(DD_3D_POINT, {p});
    // The ring has four headers. A list got from it is good only until four more requests, after
    // which its header is used again.
    ddPointList* got[5];
    for (auto*& g : got)
        ASSERT_EQ(miCopyPath(ctx_, in.get(), &g), Success);
    for (int i = 1; i < 4; i++)
        EXPECT_NE(got[i], got[0]);
    EXPECT_EQ(got[4], got[0]);
    ddPointList* filtered;
    ASSERT_EQ(miFilterPath(ctx_, in.get(), &filtered, FilterCoords), Success);
    // The filter stage draws from the same ring as the copy stage, so the sixth request gets the
    // second header.
    EXPECT_EQ(filtered, got[1]);
}

TEST_F(Stages, TransformsTakeTheirHeaders) {
    std::vector<CARD8> p;
    PutFloats(p, {1.5f, -1.5f, 0});
    InputList in(DD_3D_POINT, {p});
    ddPointList* device;
    ASSERT_EQ(miTransform(ctx_, in.get(), &device, ident4x4, nullptr, DD_2D_POINT | DD_INT_POINT),
              Success);
    // Integer device points go into a list of their own and use up no header of the ring.
    EXPECT_EQ(device, &ctx_->deviceList);
    EXPECT_EQ(Get<INT16>(device->lists[0].points), 2);

    const CARD32 before = ctx_->pointListCounter;
    // Starts as a valid pointer so that the null below shows it was written. The refused type
    // returns 1 and takes no header.
    ddPointList* none = in.get();
    EXPECT_EQ(miTransform(ctx_, in.get(), &none, ident4x4, nullptr, DD_2D_POINT), 1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ctx_->pointListCounter, before);

    ddPointList* homogeneous;
    ASSERT_EQ(miTransform(ctx_, in.get(), &homogeneous, ident4x4, nullptr, DD_HOMOGENOUS_POINT),
              Success);
    EXPECT_EQ(ctx_->pointListCounter, before + 1);
    // The counter is the number of requests so far, so the header last given out is at (counter -
    // 1) % 4.
    EXPECT_EQ(homogeneous, &ctx_->pointLists[(ctx_->pointListCounter - 1) % 4]);

    std::vector<CARD8> f;
    PutFloats(f, {1, 0, 0});
    // One facet of 12 bytes with a colour and no normal. There is nothing for a matrix to turn, so
    // the input list itself comes back.
    ddFacetList plain{DD_FACET_RGBFLOAT, 1, 12, f.data()};
    ddFacetList* facets;
    ASSERT_EQ(miFacetTransform(ctx_, &plain, &facets, ident4x4), Success);
    EXPECT_EQ(facets, &plain);
}

TEST_F(Stages, ColourStagesKeepPassOrRefuse) {
    std::vector<CARD8> v;
    for (int i = 0; i < 2; i++) {
        PutFloats(v, {1, 2, 3});
        // Three colour bytes and one of padding, 16 bytes a vertex with the coordinates.
        v.insert(v.end(), {255, 0, 128, 0});
    }
    InputList in(DD_RGB8_POINT, {v});
    ddPointList* out;
    ASSERT_EQ(miConvertVertexColors(&r_, in.get(), PEXRdrColourModelRGB, &out), Success);
    EXPECT_NE(out, in.get());
    // The third colour component is at 12 + 8. The byte 128 becomes 128.0: the value is converted
    // to a float but not scaled to the range 0 to 1.
    EXPECT_EQ(Get<float>(out->lists[0].points + 12 + 8), 128.0f);
    ddPointList* same;
    ASSERT_EQ(miConvertVertexColors(&r_, out, PEXRdrColourModelImpDep, &same), Success);
    // Colours that need no conversion give back the same list, so a caller may not assume that the
    // result is a separate copy.
    EXPECT_EQ(same, out);
    EXPECT_EQ(miConvertVertexColors(&r_, in.get(), PEXRdrColourModelHSV, &same), 1);

    ddColourSpecifier c{}, converted{};
    c.colourType = PEXRgb8Colour;
    c.colour.bytes[0] = 255;
    ASSERT_EQ(miConvertColor(&r_, &c, PEXRdrColourModelRGB, &converted), Success);
    EXPECT_EQ(converted.colourType, PEXRgbFloatColour);
    // A single colour follows the same rule as the vertices: 255 stays 255.0.
    EXPECT_EQ(converted.colour.floats[0], 255.0f);
    EXPECT_EQ(miConvertColor(&r_, &c, PEXRdrColourModelHSV, &converted), 1);

    // The clear colour's default, Indexed 0, is pixel 0.
    CARD32 pixel = 77;
    ASSERT_EQ(miColourtoIndex(&r_, 0, &r_.backgroundColour, &pixel), Success);
    EXPECT_EQ(pixel, 0u);
}

TEST_F(Stages, AllocationFailureReturnsTheScratchHeader) {
    // 6000 points of 12 bytes are 72000 bytes, so the stage has to ask for memory.
    std::vector<CARD8> big(12 * 6000, 0);
    InputList in(DD_3D_POINT, {big});
    // Set up after the input and the renderer, so only the stages below meet the shortage.
    pextest::Starved starved({});
    ddPointList* out = nullptr;
    EXPECT_EQ(miCopyPath(ctx_, in.get(), &out), BadAlloc);
    // Even on failure the output points at the header that was taken. It belongs to the ring, so
    // the caller must go by the status and not by the pointer.
    EXPECT_EQ(out, &ctx_->pointLists[(ctx_->pointListCounter - 1) % 4]);
    ddPointList* edged = nullptr;
    EXPECT_EQ(miAddEdgeFlag(ctx_, in.get(), &edged), BadAlloc);
    EXPECT_EQ(edged, &ctx_->pointLists[(ctx_->pointListCounter - 1) % 4]);
    ddPointList* device = nullptr;
    EXPECT_EQ(miTransform(ctx_, in.get(), &device, ident4x4, nullptr, DD_2D_POINT | DD_INT_POINT),
              BadAlloc);
    // The device list behaves the same way: its header is given out although its points could not
    // be stored.
    EXPECT_EQ(device, &ctx_->deviceList);
}

} // namespace
