// Quadrilateral meshes and sets of fill-area sets, rebuilt as strips and
// fill-area sets.
#include <gtest/gtest.h>

#include <vector>

#include "pex/device/drawprocs.h"
#include "pex/device/listgrow.h"
#include "pex/device/meshes.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::Put;
using pextest::PutFloats;

// Finishes an encoded command and parses it. The bytes are padded to whole words, then the length
// in words goes into bytes 2 and 3, low byte first, over the zero CARD16 that the builders put
// there. Mesh(300, 2) takes 10804 bytes, or 2701 words, stored as 0x8D, 0x0A. The result is null
// if parsing fails; otherwise the caller ends it with DestroyOutputCommand.
ddElement* Parse(std::vector<CARD8> oc) {
    while (oc.size() % 4)
        oc.push_back(0);
    oc[2] = static_cast<CARD8>(oc.size() / 4);
    oc[3] = static_cast<CARD8>(oc.size() / 4 >> 8);
    ddElement* e = nullptr;
    EXPECT_EQ(ParseOutputCommand(oc.data(), oc.size(), &e), Success);
    return e;
}

// An m x n mesh in the view with one RGB facet colour (red = its index)
// per quadrilateral.
ddElement* Mesh(CARD16 m, CARD16 n) {
    std::vector<CARD8> oc;
    Put(oc, INT16{OcQuadrilateralMesh});
    Put(oc, CARD16{0});
    Put(oc, INT16{PEXRgbFloatColour});
    Put(oc, m);
    Put(oc, n);
    Put(oc, CARD16{1}); // facet colour
    Put(oc, CARD16{0});
    Put(oc, CARD8{2});
    Put(oc, CARD8{0});
    // A mesh one vertex wide or high has no quadrilaterals, so no facet colours follow the header.
    const int quads = m > 1 && n > 1 ? (m - 1) * (n - 1) : 0;
    // Red is q / 8, which a float holds exactly, so the tests can compare facets with ==.
    for (int q = 0; q < quads; q++)
        PutFloats(oc, {static_cast<float>(q) / 8, 0, 0});
    // Vertices go row by row, m to a row; y depends on the row alone, which lets a test tell rows
    // apart by device y.
    for (int r = 0; r < n; r++)
        for (int c = 0; c < m; c++)
            PutFloats(oc, {0.2f + 0.2f * c, 0.2f + 0.3f * r, 0.5f});
    return Parse(oc);
}

// A SOFAS over four shared vertices: sets given as contours of indices,
// one RGB facet per set (red = set index + 1) and, with edges, the flags.
ddElement* Sofas(const std::vector<std::vector<std::vector<CARD16>>>& sets,
                 const std::vector<CARD8>& edges) {
    // The header needs the number of contours over all the sets, ahead of the sets themselves.
    CARD16 contours = 0;
    for (const auto& s : sets)
        contours = static_cast<CARD16>(contours + s.size());
    std::vector<CARD8> oc;
    Put(oc, INT16{OcSOFAS});
    Put(oc, CARD16{0});
    Put(oc, CARD16{2}); // shape
    Put(oc, INT16{PEXRgbFloatColour});
    Put(oc, CARD16{1}); // facet colour
    Put(oc, CARD16{0});
    Put(oc, CARD16(edges.empty() ? 0 : 1));
    Put(oc, CARD8{1});
    Put(oc, CARD8{0});
    Put(oc, CARD16(sets.size()));
    Put(oc, CARD16{4});
    Put(oc, CARD16(edges.size()));
    Put(oc, contours);
    // Set s gets red (s + 1) / 4: 0.25 for the first, 0.5 for the second. No set has red 0, so a
    // missing colour would show.
    for (std::size_t s = 0; s < sets.size(); s++)
        PutFloats(oc, {static_cast<float>(s + 1) / 4, 0, 0});
    PutFloats(oc, {0.2f, 0.2f, 0.5f, 0.8f, 0.2f, 0.5f, 0.8f, 0.8f, 0.5f, 0.2f, 0.8f, 0.5f});
    oc.insert(oc.end(), edges.begin(), edges.end());
    // Edge flags are single bytes, so three of them need one byte of padding before the index
    // lists can start on a word boundary.
    while (oc.size() % 4)
        oc.push_back(0);
    // Each set is its number of contours, then for each contour a count and its indices, all
    // CARD16 with nothing between them. Parse pads the end.
    for (const auto& s : sets) {
        Put(oc, CARD16(s.size()));
        for (const auto& contour : s) {
            Put(oc, CARD16(contour.size()));
            for (CARD16 i : contour)
                Put(oc, i);
        }
    }
    return Parse(oc);
}

// The outer vectors gain one entry per handler call, so the same index in ys, facets and flags
// means the same call.
struct Seen {
    int calls = 0;
    std::vector<std::vector<float>> ys;     // device y of each vertex, per call
    std::vector<std::vector<float>> facets; // first float of each facet, per call
    std::vector<std::vector<CARD32>> flags; // edge flags, per call
};
// Global because the handlers are plain function pointers; SetUp empties it before each test.
Seen g_seen;

// Copies what the tests need out of the lists during the call. A call without facets or edge flags
// still adds an empty entry, which keeps the vectors in step.
void Note(const ddPointList* v, const ddFacetList* f) {
    g_seen.calls++;
    g_seen.ys.emplace_back();
    g_seen.flags.emplace_back();
    const VertexLayout l = LayoutOf(v->pointType);
    for (CARD32 s = 0; s < v->numLists; s++)
        for (CARD32 j = 0; j < v->lists[s].numPoints; j++) {
            // Here the points are in device form, with y as the INT16 at byte 2. The step between
            // points comes from the layout, since the point type decides what else a vertex
            // carries.
            const CARD8* at = v->lists[s].points + j * l.size;
            g_seen.ys.back().push_back(Get<INT16>(at + 2));
            if (l.edge) g_seen.flags.back().push_back(Get<CARD32>(at + l.edgeAt));
        }
    g_seen.facets.emplace_back();
    if (f)
        for (CARD32 i = 0; i < f->numFacets; i++)
            g_seen.facets.back().push_back(Get<float>(f->facets + i * FacetSize(f->facetType)));
}
int SeeStrip(ddRenderer*, ddContext*, void* p) {
    auto* t = static_cast<ddTriStripPrim*>(p);
    Note(t->vertices, t->facets);
    return Success;
}
int SeeFillArea(ddRenderer*, ddContext*, void* p) {
    auto* t = static_cast<ddFillAreaPrim*>(p);
    Note(t->vertices, t->facets);
    return Success;
}

class MeshTest : public pextest::PixmapRendererFixture {
  protected:
    void SetUp() override {
        PixmapRendererFixture::SetUp();
        // The recording handlers replace the drawing ones after the base fixture is set up. Edges
        // start switched off; tests that look at flags switch them on before they draw.
        c_->primitives.triStrip = SeeStrip;
        c_->primitives.fillArea = SeeFillArea;
        c_->resolvedAttrs->surfaceEdgeFlag = 0;
        g_seen = {};
    }
};

TEST_F(MeshTest, AThreeByTwoMeshIsOneInterleavedStripWithEachFacetTwice) {
    ddElement* e = Mesh(3, 2);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(miQuadMesh(r_, e), Success);
    ASSERT_EQ(g_seen.calls, 1);
    const auto& y = g_seen.ys[0];
    ASSERT_EQ(y.size(), 6u);
    EXPECT_NE(y[0], y[1]);
    // The strip alternates between the two rows, so vertices 0, 2, 4 share one y and 1, 3, 5 the
    // other. Six vertices make four triangles, two to a quadrilateral, hence each red twice.
    for (int i = 2; i < 6; i++)
        EXPECT_EQ(y[i], y[i % 2]) << i;
    EXPECT_EQ(g_seen.facets[0], (std::vector<float>{0, 0, 0.125f, 0.125f}));
    DestroyOutputCommand(e);
}

TEST_F(MeshTest, RowsRunOneStripEachAndGridEdgesAreVisibleDiagonalsNot) {
    ddElement* e = Mesh(2, 3);
    ASSERT_NE(e, nullptr);
    c_->resolvedAttrs->surfaceEdgeFlag = 1;
    ASSERT_EQ(miQuadMesh(r_, e), Success);
    // Three rows of vertices give two strips of four. The second strip holds quadrilateral 1,
    // whose red is 1/8.
    ASSERT_EQ(g_seen.calls, 2);
    EXPECT_EQ(g_seen.flags[0], (std::vector<CARD32>{3, 2, 3, 2}));
    EXPECT_EQ(g_seen.facets[1], (std::vector<float>{0.125f, 0.125f}));
    DestroyOutputCommand(e);
}

TEST_F(MeshTest, AOneColumnMeshDrawsNothing) {
    ddElement* e = Mesh(1, 4);
    ASSERT_NE(e, nullptr);
    c_->resolvedAttrs->reflectionModel = 2;
    c_->resolvedAttrs->surfaceInterp = 2;
    EXPECT_EQ(miQuadMesh(r_, e), Success);
    EXPECT_EQ(g_seen.calls, 0);
    DestroyOutputCommand(e);
}

TEST_F(MeshTest, EachSetRunsTheFillAreaHandlerWithItsFacet) {
    ddElement* e = Sofas({{{0, 1, 2}}, {{0, 2, 3}}}, {});
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(miSOFAS(r_, e), Success);
    ASSERT_EQ(g_seen.calls, 2);
    EXPECT_EQ(g_seen.facets[0], (std::vector<float>{0.25f}));
    EXPECT_EQ(g_seen.facets[1], (std::vector<float>{0.5f}));
    DestroyOutputCommand(e);
}

TEST_F(MeshTest, EdgeDataZeroMakesThatEdgeInvisible) {
    ddElement* e = Sofas({{{0, 1, 2}}}, {1, 0, 1});
    ASSERT_NE(e, nullptr);
    c_->resolvedAttrs->surfaceEdgeFlag = 1;
    ASSERT_EQ(miSOFAS(r_, e), Success);
    ASSERT_EQ(g_seen.calls, 1);
    const auto& f = g_seen.flags[0];
    // The list may end with a repeated closing vertex, so just the first three flags are compared
    // with the edge data.
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ((std::vector<CARD32>{f[0], f[1], f[2]}), (std::vector<CARD32>{1, 0, 1}));
    DestroyOutputCommand(e);
}

// The stored form refuses such indices; the rebuild still never reads
// past the shared vertices.
TEST_F(MeshTest, AnIndexBeyondTheSharedVerticesIsSkipped) {
    ddElement* e = Sofas({{{0, 1, 2, 3}}}, {1, 1, 1, 1});
    ASSERT_NE(e, nullptr);
    auto* form = FormOf<ddSOFASOC>(e);
    // The index is altered after parsing because Parse expects a valid command. Valid indices are
    // 0 to 3, so 4 is the first one out of range.
    form->connects.fas[0].contours[0].indices[3] = 4;
    c_->resolvedAttrs->surfaceEdgeFlag = 1;
    ASSERT_EQ(miSOFAS(r_, e), Success);
    ASSERT_EQ(g_seen.calls, 1);
    // Three vertices, closed by the clipper.
    EXPECT_EQ(g_seen.ys[0].size(), 4u);
    DestroyOutputCommand(e);
}

// Counts small requests that reach the hook. It is global because a lambda can serve as a plain
// function pointer just when it captures nothing.
int g_fresh = 0;

// With every large growth refused, the handlers end with BadAlloc and
// give their temporary command back each time: repeating them needs no
// fresh small block.
TEST_F(MeshTest, TheTemporaryCommandIsFreedWhenTheListsCannotGrow) {
    ddElement* mesh = Mesh(300, 2);
    ddElement* sofas = Sofas({{{0, 1, 2}}, {{0, 2, 3}}}, {});
    // Run once before the hook is set, so that the lists this command needs have grown and the
    // later runs can succeed under it.
    ASSERT_EQ(miSOFAS(r_, sofas), Success);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(sofas, nullptr);
    // Returning true refuses the request. The mesh's strip has 600 vertices, 7200 bytes at three
    // floats each, which is over the 4096 allowed.
    XallocFailureHook = [](unsigned long size) {
        if (size <= 264) g_fresh++;
        return size > 4096;
    };
    EXPECT_EQ(miQuadMesh(r_, mesh), BadAlloc);
    // The first failing run may still take fresh blocks; counting starts after it. A temporary
    // command lost in each of the 10000 runs below would soon show in the count.
    g_fresh = 0;
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(miQuadMesh(r_, mesh), BadAlloc);
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(miSOFAS(r_, sofas), Success);
    EXPECT_EQ(g_fresh, 0);
    // The hook is global and would go on refusing memory in later tests.
    XallocFailureHook = nullptr;
    DestroyOutputCommand(mesh);
    DestroyOutputCommand(sofas);
}

} // namespace
