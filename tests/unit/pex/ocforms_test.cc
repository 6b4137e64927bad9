// Stored output commands: every type parsed, inquired, copied, replaced and
// destroyed; commands whose parts do not fit refused; allocation failures
// leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/ocforms.h"
#include "pex/device/ocrows.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexreply.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;
using Bytes = std::vector<std::uint8_t>;

struct Buffer {
    PexReplyBuffer* b = diInitPEXBuffer();
    ~Buffer() { diFreePEXBuffer(b); }
};

// The protocol bytes an element inquires as.
Bytes Inquire(const ddElement* e) {
    Buffer buf;
    PexBeginReply(buf.b);
    CARD8* at = buf.b->pHead;
    EXPECT_EQ(InquireOutputCommand(e, buf.b, &at), Success);
    return Bytes(at, at + std::size_t{e->length} * 4);
}

ddElement* Parse(const Bytes& oc) {
    ddElement* e = nullptr;
    EXPECT_EQ(ParseOutputCommand(oc.data(), oc.size(), &e), Success)
        << "type " << (oc[0] | oc[1] << 8);
    return e;
}

int Refusal(const Bytes& oc) {
    ddElement* e = nullptr;
    const int result = ParseOutputCommand(oc.data(), oc.size(), &e);
    if (result == Success) DestroyOutputCommand(e);
    return result;
}

template <typename T> void Set(Bytes& b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

struct SeedScope {
    std::uint32_t saved = ocbuild::Seed();
    explicit SeedScope(std::uint32_t s) { ocbuild::Seed() = s; }
    ~SeedScope() { ocbuild::Seed() = saved; }
};

class OcForms : public ::testing::Test {
  protected:
    void SetUp() override { before_ = ocOutstandingBlocks; }
    void TearDown() override { EXPECT_EQ(ocOutstandingBlocks, before_) << "blocks left behind"; }
    std::int64_t before_ = 0;
};

// Parse, inquire, copy, destroy, replace: the protocol bytes come back
// each time, for every type in each of its shapes.
TEST_F(OcForms, EveryTypeRoundTrips) {
    int samples = 0;
    for (int type = 1; type <= 104; type++) {
        const auto given = ocbuild::Samples(type);
        std::vector<Bytes> others;
        {
            SeedScope seed(5000);
            others = ocbuild::Samples(type);
        }
        ASSERT_FALSE(given.empty()) << "no sample of type " << type;
        for (std::size_t i = 0; i < given.size(); i++) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " shape " << i);
            samples++;
            ddElement* e = Parse(given[i]);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->elementType, type);
            EXPECT_EQ(Inquire(e), given[i]);
            ddElement* copy = nullptr;
            ASSERT_EQ(CopyOutputCommand(e, &copy), Success);
            DestroyOutputCommand(e);
            EXPECT_EQ(Inquire(copy), given[i]);
            ASSERT_EQ(others[i].size(), given[i].size());
            const int replaced = ReplaceOutputCommand(others[i].data(), others[i].size(), copy);
            // Trim curves with points cannot be refilled in place.
            const bool trimPoints = type == 98 && i == 1;
            if (trimPoints) {
                EXPECT_NE(replaced, Success);
                EXPECT_EQ(Inquire(copy), given[i]);
            } else {
                EXPECT_EQ(replaced, Success);
                EXPECT_EQ(Inquire(copy), others[i]);
            }
            DestroyOutputCommand(copy);
        }
    }
    EXPECT_GT(samples, 200);
}

TEST_F(OcForms, ProprietaryCommandsAreKeptAsGiven) {
    ocbuild::Oc o(-7);
    Bytes oc = o.U32(1).U32(2).U8(3).Done();
    ddElement* e = Parse(oc);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->elementType, -7);
    EXPECT_EQ(Inquire(e), oc);
    DestroyOutputCommand(e);
}

TEST_F(OcForms, APolylineKeepsOnlyItsWholePoints) {
    const Bytes oc = ocbuild::Points(85, 3, false, 8);
    ASSERT_EQ(oc.size(), 4u + 36 + 8);
    ddElement* e = Parse(oc);
    const auto* f = FormOf<ddPolylineOC>(e);
    EXPECT_EQ(f->points.pointType, DD_3D_POINT);
    ASSERT_EQ(f->points.numLists, 1u);
    EXPECT_EQ(f->points.lists[0].numPoints, 3u);
    EXPECT_EQ(f->points.lists[0].maxData, 36u);
    EXPECT_EQ(std::memcmp(f->points.lists[0].points, oc.data() + 4, 36), 0);
    EXPECT_EQ(Inquire(e), oc);
    DestroyOutputCommand(e);
}

TEST_F(OcForms, ARgb16PolylineSetWithNormalsStores32BytesPerVertex) {
    const Bytes oc = ocbuild::PolylineSet(6, ocbuild::Colour | ocbuild::Normal, {2, 5});
    ddElement* e = Parse(oc);
    const auto& p = FormOf<ddPolylineOC>(e)->points;
    EXPECT_EQ(p.pointType, DD_RGB16_NORM_POINT);
    EXPECT_EQ(VertexSize(p.pointType), 32u);
    ASSERT_EQ(p.numLists, 2u);
    EXPECT_EQ(p.maxLists, 2u);
    EXPECT_EQ(p.lists[1].numPoints, 5u);
    EXPECT_EQ(p.lists[1].maxData, 5u * 32);
    EXPECT_EQ(std::memcmp(p.lists[1].points, oc.data() + 12 + 4 + 64 + 4, 5 * 32), 0);
    DestroyOutputCommand(e);
}

TEST_F(OcForms, FacetCountsFollowTheVertexLayout) {
    struct Case {
        Bytes oc;
        CARD32 facets;
    };
    const Case cases[] = {
        {ocbuild::TriangleStrip(6, ocbuild::Colour, 0, 3), 1},
        {ocbuild::TriangleStrip(6, ocbuild::Colour, 0, 2), 0},
        {ocbuild::QuadMesh(1, ocbuild::Colour, 0, 3, 2), 2},
        {ocbuild::QuadMesh(1, ocbuild::Colour, 0, 1, 5), 0},
    };
    for (const Case& c : cases) {
        ddElement* e = Parse(c.oc);
        const ddFacetList& f = e->elementType == 95 ? FormOf<ddTriangleStripOC>(e)->facets
                                                    : FormOf<ddQuadMeshOC>(e)->facets;
        EXPECT_EQ(f.numFacets, c.facets) << "type " << e->elementType;
        // The type says what the facets carry, facets or none.
        EXPECT_EQ(f.facetType,
                  e->elementType == 95 ? CARD32{DD_FACET_RGB16} : CARD32{DD_FACET_RGBFLOAT});
        DestroyOutputCommand(e);
    }
}

TEST_F(OcForms, LightStateListsAreBuiltInPlaceWithEvenCapacities) {
    ddElement* e = Parse(ocbuild::LightState(3, 0));
    const auto* f = FormOf<ddLightStateOC>(e);
    EXPECT_EQ(f->enable->type, PU_TABLE_INDICES);
    EXPECT_EQ(f->enable->maxObj, 4u);
    EXPECT_EQ(f->enable->numObj, 3u);
    EXPECT_EQ(f->disable->numObj, 0u);
    const auto* on = static_cast<const CARD16*>(f->enable->pList);
    EXPECT_EQ(on[0], 1);
    EXPECT_EQ(on[2], 3);
    DestroyOutputCommand(e);

    // Three on, one pad, then two off.
    const Bytes oc = ocbuild::LightState(3, 2);
    e = Parse(oc);
    const Bytes back = Inquire(e);
    EXPECT_EQ(back, oc);
    const CARD16 words[] = {3, 2, 1, 2, 3, 0, 20, 21};
    ASSERT_EQ(back.size(), 20u);
    EXPECT_EQ(std::memcmp(back.data() + 4, words, sizeof words), 0);
    DestroyOutputCommand(e);
}

TEST_F(OcForms, A2DModelClipHalfSpaceGetsZeroDepth) {
    const Bytes oc = ocbuild::ModelClipVolume(true, 2);
    ddElement* e = Parse(oc);
    const auto* f = FormOf<ddMCVolumeOC>(e);
    ASSERT_EQ(f->halfspaces->numObj, 2u);
    EXPECT_EQ(f->halfspaces->type, PU_HALF_SPACES);
    const auto* h = static_cast<const ddHalfSpace*>(f->halfspaces->pList);
    float given[8];
    std::memcpy(given, oc.data() + 8, sizeof given);
    EXPECT_EQ(h[1].orig_point.x, given[4]);
    EXPECT_EQ(h[1].orig_point.y, given[5]);
    EXPECT_EQ(h[1].orig_point.z, 0.0f);
    EXPECT_EQ(h[1].orig_point.w, 0.0f);
    EXPECT_EQ(h[1].orig_vector.x, given[6]);
    EXPECT_EQ(h[1].orig_vector.y, given[7]);
    EXPECT_EQ(h[1].orig_vector.z, 0.0f);
    EXPECT_EQ(f->operatorType, 2);
    DestroyOutputCommand(e);
}

TEST_F(OcForms, AGdpKeepsItsPointsAndItsDataBytes) {
    const Bytes oc = ocbuild::Gdp(false, 3, 9);
    ddElement* e = Parse(oc);
    const auto* f = FormOf<ddGdpOC>(e);
    EXPECT_EQ(f->gdpId, 0x4711u);
    ASSERT_EQ(f->points.lists[0].numPoints, 3u);
    EXPECT_EQ(std::memcmp(f->points.lists[0].points, oc.data() + 16, 36), 0);
    ASSERT_EQ(f->numBytes, 9u);
    EXPECT_EQ(std::memcmp(f->data, oc.data() + 52, 9), 0);
    DestroyOutputCommand(e);
}

// True when p lies inside the element's block of the given size.
bool Inside(const void* p, const ddElement* e) {
    const auto* b = reinterpret_cast<const CARD8*>(e);
    const auto* q = static_cast<const CARD8*>(p);
    return q >= b && q < b + 65536 * 8;
}

TEST_F(OcForms, ACopiedExtFillAreaKeepsItsFacetAndVertices) {
    const Bytes oc = ocbuild::ExtFillArea(6, ocbuild::Colour, ocbuild::Normal, 4);
    ddElement* e = Parse(oc);
    ddElement* copy = nullptr;
    ASSERT_EQ(CopyOutputCommand(e, &copy), Success);
    const auto* f = FormOf<ddFillAreaOC>(copy);
    EXPECT_EQ(f->pFacets, &f->facets);
    EXPECT_EQ(f->facets.facetType, DD_FACET_RGB16);
    EXPECT_EQ(f->facets.numFacets, 1u);
    EXPECT_EQ(f->facets.maxData, 8u);
    EXPECT_TRUE(Inside(f->facets.facets, copy));
    EXPECT_TRUE(Inside(f->points.lists[0].points, copy));
    EXPECT_EQ(std::memcmp(f->facets.facets, oc.data() + 16, 8), 0);
    EXPECT_EQ(std::memcmp(f->points.lists[0].points, oc.data() + 28, 4 * 24), 0);
    DestroyOutputCommand(e);
    // The facet comes before the vertex count.
    const Bytes back = Inquire(copy);
    EXPECT_EQ(back, oc);
    CARD32 count;
    std::memcpy(&count, back.data() + 24, 4);
    EXPECT_EQ(count, 4u);
    DestroyOutputCommand(copy);
}

TEST_F(OcForms, ANurbSurfaceInquiresTheSameBytesTwice) {
    const Bytes oc = ocbuild::NurbSurface(false, 3, 2, 2, 3, {{{true, 2, 3}, {false, 3, 2}}});
    ddElement* e = Parse(oc);
    const Bytes first = Inquire(e);
    EXPECT_EQ(first, oc);
    EXPECT_EQ(Inquire(e), first);
    const auto* f = FormOf<ddNurbSurfaceOC>(e);
    EXPECT_EQ(f->points.pointType, DD_3D_POINT);
    ASSERT_EQ(f->numTrimLoops, 1u);
    EXPECT_EQ(f->trimLoops[0].curves[0].pointType, DD_3D_POINT);
    EXPECT_EQ(f->trimLoops[0].curves[1].pointType, DD_2D_POINT);
    DestroyOutputCommand(e);
}

TEST_F(OcForms, ASofasIsRefilledOnlyWhenEveryCountMatches) {
    const auto sofas = [](const std::vector<std::vector<std::vector<std::uint16_t>>>& fas) {
        return ocbuild::Sofas(1, ocbuild::Colour, ocbuild::Edges, 6, true, fas);
    };
    const Bytes stored = sofas({{{0, 1, 2}, {3, 4}}, {{5, 0, 1}}});
    ddElement* e = Parse(stored);
    const Bytes same = sofas({{{2, 1, 0}, {4, 3}}, {{1, 0, 5}}});
    ASSERT_EQ(same.size(), stored.size());
    ddElement* kept = e;
    EXPECT_EQ(OcRows[97].replace(same.data(), &kept), Success);
    EXPECT_EQ(kept, e);
    EXPECT_EQ(Inquire(e), same);
    // The same length, but the contours split the indices otherwise.
    const Bytes other = sofas({{{0, 1, 2, 3}, {4}}, {{5, 0, 1}}});
    ASSERT_EQ(other.size(), stored.size());
    EXPECT_NE(OcRows[97].replace(other.data(), &kept), Success);
    EXPECT_EQ(Inquire(e), same);
    DestroyOutputCommand(e);
}

// Of equal length, the lists' even capacities always add up alike: the
// split between the two lists may change.
TEST_F(OcForms, ALightStateIsRefilledHoweverItsListsSplit) {
    ddElement* e = Parse(ocbuild::LightState(3, 2));
    for (auto [on, off] : {std::pair{4, 1}, {1, 4}, {5, 0}, {0, 5}}) {
        const Bytes oc =
            ocbuild::LightState(static_cast<std::uint16_t>(on), static_cast<std::uint16_t>(off));
        ASSERT_EQ(oc.size(), 20u);
        EXPECT_EQ(ReplaceOutputCommand(oc.data(), oc.size(), e), Success) << on << " on";
        EXPECT_EQ(Inquire(e), oc);
    }
    const Bytes longer = ocbuild::LightState(3, 3);
    ddElement* kept = e;
    EXPECT_NE(OcRows[66].replace(longer.data(), &kept), Success);
    DestroyOutputCommand(e);
}

// The replace path builds into the element's own block: a command of the
// same length whose stored form needs more room is not built there.
TEST_F(OcForms, ReplacingNeverOutgrowsTheElement) {
    struct Case {
        Bytes stored, bigger;
    };
    const Case cases[] = {
        {ocbuild::PolylineSet(ocbuild::NoColour, 0, {4}),
         ocbuild::PolylineSet(ocbuild::NoColour, 0, std::vector<std::uint32_t>(13, 0))},
        {ocbuild::CellArray(99, 3, 1), ocbuild::CellArray(99, 4, 1)},
        {ocbuild::FillAreaSet(false, {4}),
         ocbuild::FillAreaSet(false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.stored.size(), c.bigger.size());
        ddElement* e = Parse(c.stored);
        EXPECT_NE(ReplaceOutputCommand(c.bigger.data(), c.bigger.size(), e), Success);
        EXPECT_EQ(Inquire(e), c.stored);
        DestroyOutputCommand(e);
    }
}

TEST_F(OcForms, ExecuteStructureKeepsATypedStructureAndInquiresItsId) {
    ocbuild::Oc o(75);
    const Bytes oc = o.U32(0x00400007).Done();
    ddElement* e = Parse(oc);
    EXPECT_EQ(ExecutedStructure(e), StructureRef::ById(0x00400007));
    DeviceHandle handle{0x00400009, nullptr};
    SetExecutedStructure(e, StructureRef::ByHandle(&handle));
    // The protocol word is never overwritten with the handle.
    EXPECT_EQ(std::memcmp(FormOf<ddExecuteStructure>(e)->oc, oc.data(), 8), 0);
    Bytes expected = oc;
    Set<CARD32>(expected, 4, 0x00400009);
    EXPECT_EQ(Inquire(e), expected);
    ddElement* copy = nullptr;
    ASSERT_EQ(CopyOutputCommand(e, &copy), Success);
    EXPECT_EQ(ExecutedStructure(copy), StructureRef::ByHandle(&handle));
    handle.id = 1; // deleted while still referred to
    Set<CARD32>(expected, 4, 1);
    EXPECT_EQ(Inquire(copy), expected);
    DestroyOutputCommand(copy);
    DestroyOutputCommand(e);
}

TEST_F(OcForms, LevelCurvesKeepEveryIntersection) {
    for (std::uint16_t type : {4, 5}) {
        const Bytes oc = ocbuild::PSurfaceChars(type, 40);
        ddElement* e = Parse(oc);
        const auto* level = static_cast<const ddLevelCurves*>(FormOf<ddPSurfaceCharsOC>(e)->data);
        ASSERT_EQ(level->numberIntersections, 40u);
        EXPECT_EQ(std::memcmp(level->intersections, oc.data() + 36, 160), 0);
        ddElement* copy = nullptr;
        ASSERT_EQ(CopyOutputCommand(e, &copy), Success);
        DestroyOutputCommand(e);
        EXPECT_EQ(Inquire(copy), oc);
        DestroyOutputCommand(copy);
    }
}

// Commands whose parts do not fit their length, or that name unknown
// types or data, are refused and leave nothing allocated.
TEST_F(OcForms, CommandsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        Bytes oc;
    };
    std::vector<Case> cases;
    const auto with = [&](const char* what, Bytes b, auto change) {
        change(b);
        cases.push_back({what, b});
    };
    using ocbuild::Colour, ocbuild::Normal, ocbuild::Edges, ocbuild::NoColour;
    with("polyline set: one list too many", ocbuild::PolylineSet(NoColour, 0, {2}),
         [](Bytes& b) { Set<CARD32>(b, 8, 2); });
    with("polyline set: list count past any length", ocbuild::PolylineSet(NoColour, 0, {2}),
         [](Bytes& b) { Set<CARD32>(b, 8, 0xFFFFFFFF); });
    with("polyline set: vertices past the end", ocbuild::PolylineSet(0, Colour, {2}),
         [](Bytes& b) { Set<CARD32>(b, 12, 3); });
    with("polyline set: colour type 7", ocbuild::PolylineSet(0, Colour, {2}),
         [](Bytes& b) { Set<CARD16>(b, 4, 7); });
    with("polyline set: unknown vertex data", ocbuild::PolylineSet(0, Colour, {2}),
         [](Bytes& b) { Set<CARD16>(b, 6, 0x9); });
    with("triangle strip: one vertex too many", ocbuild::TriangleStrip(1, Colour, Normal, 4),
         [](Bytes& b) { Set<CARD32>(b, 12, 5); });
    with("triangle strip: huge count", ocbuild::TriangleStrip(1, Colour, Normal, 4),
         [](Bytes& b) { Set<CARD32>(b, 12, 0xFFFFFFFF); });
    with("triangle strip: edge flags on facets", ocbuild::TriangleStrip(1, Colour, Normal, 4),
         [](Bytes& b) { Set<CARD16>(b, 6, Colour | Edges); });
    with("mesh: a row too many", ocbuild::QuadMesh(0, 0, Colour, 3, 3),
         [](Bytes& b) { Set<CARD16>(b, 6, 4); });
    with("mesh: colour type -1", ocbuild::QuadMesh(0, Colour, 0, 2, 2),
         [](Bytes& b) { Set<INT16>(b, 4, -1); });
    with("ext fill area: vertex count past the end", ocbuild::ExtFillArea(5, Colour, 0, 3),
         [](Bytes& b) { Set<CARD32>(b, 20, 4); });
    with("ext fill area set: list count past the end", ocbuild::ExtFillAreaSet(5, 0, 0, {3}),
         [](Bytes& b) { Set<CARD32>(b, 16, 0x7FFFFFFF); });
    with("fill area set: points past the end", ocbuild::FillAreaSet(true, {3}),
         [](Bytes& b) { Set<CARD32>(b, 12, 4); });
    const std::vector<std::vector<std::vector<std::uint16_t>>> fas = {{{0, 1, 2}}, {{2, 3}}};
    const Bytes sofas = ocbuild::Sofas(0, 0, Edges, 4, true, fas);
    // Header 24, 4 vertices of 16 bytes, 5 edge flags padded to 8.
    const std::size_t connect = 24 + 64 + 8;
    with("sofas: index at the vertex count", sofas,
         [&](Bytes& b) { Set<CARD16>(b, connect + 4 + 4, 4); });
    with("sofas: contours beyond the header's count", sofas,
         [](Bytes& b) { Set<CARD16>(b, 22, 1); });
    with("sofas: edge flags for fewer indices", sofas, [](Bytes& b) { Set<CARD16>(b, 20, 4); });
    with("sofas: index count past the end", sofas,
         [&](Bytes& b) { Set<CARD16>(b, connect + 2, 200); });
    with("sofas: contour count past the end", sofas,
         [&](Bytes& b) { Set<CARD16>(b, connect, 300); });
    with("sofas: a facet past the end", sofas, [](Bytes& b) { Set<CARD16>(b, 16, 4); });
    with("sofas: more vertices than bytes", sofas, [](Bytes& b) { Set<CARD16>(b, 18, 40); });
    with("sofas: unknown edge data", sofas, [](Bytes& b) { Set<CARD16>(b, 12, 2); });
    with("nurb curve: order 0", ocbuild::NurbCurve(true, 3, 4),
         [](Bytes& b) { Set<CARD16>(b, 4, 0); });
    with("nurb curve: knots not order + points", ocbuild::NurbCurve(true, 3, 4),
         [](Bytes& b) { Set<CARD32>(b, 16, 6); });
    with("nurb curve: points past the end", ocbuild::NurbCurve(false, 3, 4),
         [](Bytes& b) { Set<CARD16>(b, 6, 0); });
    const Bytes surface = ocbuild::NurbSurface(false, 2, 2, 2, 2, {{{false, 2, 2}}});
    const std::size_t loop = 28 + 4 * 8 + 4 * 12;
    with("nurb surface: u order 0", surface, [](Bytes& b) { Set<CARD16>(b, 6, 0); });
    with("nurb surface: v knots not order + points", surface,
         [](Bytes& b) { Set<CARD32>(b, 16, 5); });
    with("nurb surface: points past the end", ocbuild::NurbSurface(false, 2, 2, 2, 2, {}),
         [](Bytes& b) { Set<CARD16>(b, 4, 0); });
    with("nurb surface: trim loops past the end", surface, [](Bytes& b) { Set<CARD32>(b, 24, 2); });
    with("nurb surface: trim curves past the end", surface,
         [&](Bytes& b) { Set<CARD32>(b, loop, 0x10000000); });
    with("nurb surface: trim order 0", surface, [&](Bytes& b) { Set<CARD16>(b, loop + 4 + 2, 0); });
    with("nurb surface: trim knots not order + points", surface,
         [&](Bytes& b) { Set<CARD32>(b, loop + 4 + 20, 5); });
    with("nurb surface: rational trim points past the end", surface,
         [&](Bytes& b) { Set<CARD16>(b, loop + 4 + 4, 0); });
    const Bytes text = ocbuild::Text(81, {{0, 5}, {1, 3}});
    with("text: character width 3", text, [](Bytes& b) { b[44 + 2] = 3; });
    with("text: an encoding too many", text, [](Bytes& b) { Set<CARD16>(b, 40, 3); });
    with("text: characters past the end", text, [](Bytes& b) { Set<CARD16>(b, 44 + 6, 9); });
    with("text 2D: header past the end", ocbuild::Text(82, {}),
         [](Bytes& b) { Set<CARD16>(b, 12, 1); });
    with("cell array: dimensions overflow", ocbuild::CellArray(99, 2, 2),
         [](Bytes& b) { Set<CARD32>(b, 40, 0x10000), Set<CARD32>(b, 44, 0x10000); });
    with("cell array: a row too many", ocbuild::CellArray(100, 2, 2),
         [](Bytes& b) { Set<CARD32>(b, 24, 3); });
    with("ext cell array: colour type 7", ocbuild::CellArray(101, 1, 1, 1),
         [](Bytes& b) { Set<CARD16>(b, 4, 7); });
    with("ext cell array: colours past the end", ocbuild::CellArray(101, 1, 1, 5),
         [](Bytes& b) { Set<CARD16>(b, 4, 1); });
    with("gdp: data bytes past the end", ocbuild::Gdp(false, 2, 3),
         [](Bytes& b) { Set<CARD32>(b, 12, 5); });
    with("gdp 2D: points past the end", ocbuild::Gdp(true, 2, 3),
         [](Bytes& b) { Set<CARD32>(b, 8, 3); });
    with("light state: enabled past the end", ocbuild::LightState(2, 2),
         [](Bytes& b) { Set<CARD16>(b, 4, 3); });
    with("light state: disabled past the end", ocbuild::LightState(2, 2),
         [](Bytes& b) { Set<CARD16>(b, 6, 3); });
    with("model clip: a half-space too many", ocbuild::ModelClipVolume(false, 2),
         [](Bytes& b) { Set<CARD16>(b, 6, 3); });
    with("surface characteristics: type 0", ocbuild::PSurfaceChars(1),
         [](Bytes& b) { Set<CARD16>(b, 4, 0); });
    with("surface characteristics: type 6", ocbuild::PSurfaceChars(1),
         [](Bytes& b) { Set<CARD16>(b, 4, 6); });
    with("surface characteristics: isocurves cut short", ocbuild::PSurfaceChars(1),
         [](Bytes& b) { Set<CARD16>(b, 4, 3); });
    with("surface characteristics: intersections past the end", ocbuild::PSurfaceChars(4, 2),
         [](Bytes& b) { Set<CARD16>(b, 32, 3); });
    with("colour: type 7", ocbuild::ColourOC(4, 0), [](Bytes& b) { Set<CARD16>(b, 4, 7); });
    with("colour: float colour cut short", ocbuild::ColourOC(25, 5),
         [](Bytes& b) { Set<CARD16>(b, 4, 1); });
    with("reflection attributes: colour type 9", ocbuild::Attribute(33, 0),
         [](Bytes& b) { Set<CARD16>(b, 24, 9); });
    with("application data past the end", ocbuild::Attribute(77, 1, 2),
         [](Bytes& b) { Set<CARD16>(b, 4, 5); });
    with("escape data past the end", ocbuild::Attribute(78, 1, 2),
         [](Bytes& b) { Set<CARD16>(b, 8, 5); });
    with("local transform cut short", ocbuild::Attribute(57),
         [](Bytes& b) { b.resize(40), Set<CARD16>(b, 2, 10); });
    with("marker type without its field", ocbuild::Attribute(1),
         [](Bytes& b) { b.resize(4), Set<CARD16>(b, 2, 1); });
    with("element type 0", ocbuild::Attribute(1), [](Bytes& b) { Set<CARD16>(b, 0, 0); });
    with("element type 105", ocbuild::Attribute(1), [](Bytes& b) { Set<CARD16>(b, 0, 105); });
    with("length 0", ocbuild::Attribute(1), [](Bytes& b) { Set<CARD16>(b, 2, 0); });
    with("length past the buffer", ocbuild::Attribute(1), [](Bytes& b) { Set<CARD16>(b, 2, 3); });
    for (const Case& c : cases)
        EXPECT_EQ(Refusal(c.oc), BadValue) << c.what;
}

TEST_F(OcForms, AHeaderAloneIsKeptOnlyWhereNothingMustFollowIt) {
    const std::vector<int> bare = {64, 73, 74, 79, 80, 85, 86, 104};
    for (int type = 1; type <= 104; type++) {
        const Bytes oc = {static_cast<std::uint8_t>(type), 0, 1, 0};
        const bool kept = std::find(bare.begin(), bare.end(), type) != bare.end();
        EXPECT_EQ(Refusal(oc), kept ? Success : BadValue) << "type " << type;
    }
}

// Colour types do not matter where nothing carries colour.
TEST_F(OcForms, AColourTypeWithoutColourIsNotLookedAt) {
    Bytes oc = ocbuild::PolylineSet(ocbuild::NoColour, ocbuild::Normal, {2});
    ddElement* e = Parse(oc);
    EXPECT_EQ(FormOf<ddPolylineOC>(e)->points.pointType, DD_NORM_POINT);
    DestroyOutputCommand(e);
}

int failAt = -1;
int bigAllocations = 0;
bool FailOne(unsigned long size) {
    return size > 264 && bigAllocations++ == failAt;
}

struct FailureScope {
    FailureScope() { XallocFailureHook = FailOne; }
    ~FailureScope() {
        XallocFailureHook = nullptr;
        failAt = -1;
    }
};

// Every allocation of a parse and of a copy fails once in turn: each gives
// BadAlloc and leaves no block behind.
TEST_F(OcForms, AFailedAllocationLeavesNothingAllocated) {
    const std::vector<std::uint16_t> many(150, 1);
    const Bytes commands[] = {
        ocbuild::Sofas(ocbuild::NoColour, 0, 0, 4, false, {{many, many}, {}, {many}}),
        ocbuild::NurbSurface(true, 2, 2, 2, 2,
                             {{{true, 80, 30}, {false, 70, 40}}, {{true, 90, 0}}}),
        ocbuild::Points(85, 100, false),
    };
    FailureScope scope;
    for (const Bytes& oc : commands) {
        int failures = 0;
        for (failAt = 0;; failAt++) {
            bigAllocations = 0;
            const std::int64_t blocks = ocOutstandingBlocks;
            ddElement* e = nullptr;
            const int result = ParseOutputCommand(oc.data(), oc.size(), &e);
            if (result == Success) {
                DestroyOutputCommand(e);
                break;
            }
            EXPECT_EQ(result, BadAlloc);
            EXPECT_EQ(ocOutstandingBlocks, blocks);
            failures++;
        }
        EXPECT_GE(failures, 1);
        failAt = -1;
        ddElement* e = Parse(oc);
        for (failAt = 0;; failAt++) {
            bigAllocations = 0;
            const std::int64_t blocks = ocOutstandingBlocks;
            ddElement* copy = nullptr;
            const int result = CopyOutputCommand(e, &copy);
            if (result == Success) {
                failAt = -1;
                EXPECT_EQ(Inquire(copy), oc);
                DestroyOutputCommand(copy);
                break;
            }
            EXPECT_EQ(result, BadAlloc);
            EXPECT_EQ(ocOutstandingBlocks, blocks);
        }
        failAt = -1;
        DestroyOutputCommand(e);
    }
}

// A long element's block freed and taken again by the next long command,
// of another type or length: each parses, copies and inquires as from a
// fresh block, and with fresh memory refused the parse still fails.
TEST_F(OcForms, ALongBlockTakenAgainHoldsNothingOfItsLastUse) {
    const Bytes commands[] = {
        ocbuild::Points(85, 1000, false),     ocbuild::Points(85, 900, false, 8),
        ocbuild::Points(86, 1400, true),      ocbuild::FillArea(false, 700),
        ocbuild::PolylineSet(1, 1, {300, 2}), ocbuild::Gdp(false, 500, 700),
    };
    for (const Bytes& first : commands)
        for (const Bytes& next : commands) {
            DestroyOutputCommand(Parse(first));
            ddElement* e = Parse(next);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(Inquire(e), next);
            ddElement* copy = nullptr;
            ASSERT_EQ(CopyOutputCommand(e, &copy), Success);
            DestroyOutputCommand(e);
            EXPECT_EQ(Inquire(copy), next);
            DestroyOutputCommand(copy);
        }
    DestroyOutputCommand(Parse(commands[0]));
    pextest::Starved starved({});
    EXPECT_EQ(Refusal(commands[0]), BadAlloc);
}

TEST_F(OcForms, InquiryGrowsTheReplyBufferAndFollowsIt) {
    const Bytes oc = ocbuild::Points(86, 500, true);
    ddElement* e = Parse(oc);
    Buffer buf;
    PexBeginReply(buf.b);
    CARD8* at = buf.b->pHead + 1000;
    ASSERT_LT(buf.b->bufSize, 32 + 1000 + static_cast<int>(oc.size()));
    ASSERT_EQ(InquireOutputCommand(e, buf.b, &at), Success);
    EXPECT_EQ(at, buf.b->pHead + 1000);
    EXPECT_GE(buf.b->bufSize, 32 + 1000 + static_cast<int>(oc.size()));
    EXPECT_EQ(Bytes(at, at + oc.size()), oc);
    DestroyOutputCommand(e);
}

TEST(OcTypes, PointAndFacetSizesFollowTheirFlags) {
    struct Case {
        CARD16 type;
        std::size_t bytes;
    };
    for (Case c :
         {Case{0x04, 12}, {0x14, 16}, {0x24, 16}, {0x44, 16}, {0x34, 20}, {0x54, 20}, {0x64, 20},
          {0x0C, 24},     {0x74, 24}, {0x84, 24}, {0xE4, 24}, {0x1C, 28}, {0x2C, 28}, {0x94, 28},
          {0x3C, 32},     {0x6C, 32}, {0x7C, 36}, {0xEC, 36}, {0x9C, 40}, {0xFC, 40}, {0x02, 8},
          {0x06, 16},     {0x03, 4},  {0x05, 6},  {0x00, 0},  {0x104, 0}})
        EXPECT_EQ(VertexSize(c.type), c.bytes) << std::hex << c.type;
    const std::size_t facets[16] = {0, 4, 4, 8, 12, 12, 12, 12, 12, 16, 16, 20, 24, 24, 24, 24};
    for (CARD32 t = 0; t < 16; t++)
        EXPECT_EQ(FacetSize(t), facets[t]) << t;
    EXPECT_EQ(FacetSize(16), 0u);
    EXPECT_EQ(ptTypeNames.size(), 34u);
    for (const PointTypeName& n : ptTypeNames)
        EXPECT_NE(VertexSize(n.value), 0u) << n.name;
}

} // namespace
