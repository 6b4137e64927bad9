// Cell arrays as the outline grid of their cells: the lines of the grid,
// arrays without cells, the plane of a 3D array, colours that change
// nothing, and storage that cannot be had.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/cellarray.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/matrix.h"
#include "support/test_screen.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/pexalloc.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using Seg = std::array<int, 4>;

// Lives outside the fixture because Capture is a plain function with no way to reach the test
// object. The fixture's SetUp empties it, so no test sees another's lines.
std::vector<Seg> drawn;

// Takes the place of the context's polyline primitive. The points arrive as pairs of 16-bit device
// coordinates, and each list must be one line of two points; the values are copied, since the
// lists need not outlive the call.
int Capture(ddRenderer*, ddContext*, void* p) {
    const auto* l = static_cast<const ddPointList*>(p);
    for (CARD32 s = 0; s < l->numLists; s++) {
        const auto* q = reinterpret_cast<const INT16*>(l->lists[s].points);
        EXPECT_EQ(l->lists[s].numPoints, 2u);
        drawn.push_back({q[0], q[1], q[2], q[3]});
    }
    return Success;
}

// A cell array command: corners, counts, and one colour per cell.
std::vector<std::uint8_t> Command(int type, const std::vector<float>& corners, std::uint32_t dx,
                                  std::uint32_t dy, std::uint16_t firstColour = 1) {
    ocbuild::Oc o(type);
    // The extended form names its colour type ahead of the corners; the indexed forms have no such
    // word.
    if (type == OcExtCellArray) o.U16(PEXRgbFloatColour).Pad(2);
    for (float f : corners)
        o.F(f);
    o.U32(dx).U32(dy);
    // The product is taken in 64 bits, as in 32 bits 65536 x 65536 would wrap to 0 and no colours
    // would be written.
    for (std::uint64_t i = 0; i < std::uint64_t{dx} * dy; i++) {
        if (type == OcExtCellArray)
            o.F(firstColour * 0.125f).F(0.5f).F(0.25f);
        else
            o.U16(static_cast<std::uint16_t>(firstColour + i));
    }
    return o.Done();
}

class CellArrayTest : public pextest::PixmapRendererFixture {
  protected:
    void SetUp() override {
        PixmapRendererFixture::SetUp();
        // Model coordinates are clipping coordinates; 16 device units each.
        DynamicDDContext* l = c_->top;
        miMatIdent(l->mcToCc);
        miMatIdent(l->ccToDc);
        l->ccToDc[0][0] = l->ccToDc[1][1] = 16.0f;
        // Set after the base SetUp, which provides c_. From here on, lines end up in drawn instead
        // of the pixmap.
        c_->primitives.polyline = Capture;
        drawn.clear();
    }
    void TearDown() override { PixmapRendererFixture::TearDown(); }
    // The caller owns the element and must hand it to DestroyOutputCommand. A failed parse is
    // reported here and may give null.
    ddElement* Parse(const std::vector<std::uint8_t>& bytes) {
        ddElement* e = nullptr;
        EXPECT_EQ(ParseOutputCommand(bytes.data(), bytes.size(), &e), Success);
        return e;
    }
    int Run(const std::vector<std::uint8_t>& bytes) {
        ddElement* e = Parse(bytes);
        // -1 keeps a parse that gave no element apart from Success.
        if (!e) return -1;
        const int st = r_->executeTable[e->elementType](r_, e);
        DestroyOutputCommand(e);
        return st;
    }
};

TEST_F(CellArrayTest, ATwoDArrayDrawsItsRowAndColumnLines) {
    // Corners (0, 0) and (1/4, 1/8) in clipping units: 4 x 2 device units
    // of 1 each at 16 per clipping unit.
    ASSERT_EQ(Run(Command(OcCellArray2D, {0, 0, 0.25f, 0.125f}, 4, 2)), Success);
    // The rows come first, dy + 1 = 3 of them, then dx + 1 = 5 columns, and the comparison depends
    // on that order. The far corner is 0.25 x 16 = 4 by 0.125 x 16 = 2.
    const std::vector<Seg> want = {{0, 0, 4, 0}, {0, 1, 4, 1}, {0, 2, 4, 2}, {0, 0, 0, 2},
                                   {1, 0, 1, 2}, {2, 0, 2, 2}, {3, 0, 3, 2}, {4, 0, 4, 2}};
    EXPECT_EQ(drawn, want);
}

TEST_F(CellArrayTest, ArraysWithoutCellsDrawNothing) {
    // Either count 0: no step to divide by, nothing drawn, and a count of
    // 0 lets the other be anything.
    for (auto [dx, dy] :
         {std::array<std::uint32_t, 2>{0, 3}, {3, 0}, {0, 0}, {0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}}) {
        EXPECT_EQ(Run(Command(OcCellArray2D, {0, 0, 0.5f, 0.5f}, dx, dy)), Success);
        // The 3D form takes three corners, so nine floats. With counts 0 and 0xFFFFFFFF, dx + dy +
        // 2 wraps to 1 in 32 bits, so emptiness cannot be judged from that sum.
        EXPECT_EQ(Run(Command(OcCellArray, {0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}, dx, dy)), Success);
    }
    EXPECT_TRUE(drawn.empty());
}

TEST_F(CellArrayTest, AThreeDGridLiesInThePlaneOfItsCorners) {
    const std::vector<float> corners = {0.1f, -0.2f, 0.3f, 0.7f, 0.1f, -0.4f, -0.3f, 0.6f, 0.2f};
    ddElement* e = Parse(Command(OcCellArray, corners, 3, 5));
    ASSERT_NE(e, nullptr);
    const auto* cells = FormOf<ddCellArrayOC>(e);
    ASSERT_EQ(miCellGridLines(cells), 3u + 5u + 2u);
    // Ten lines of two 3D points each, so line n starts at float 6n and its second end at 6n + 3.
    std::vector<float> points(10 * 6);
    std::vector<ddPointSubList> headers(10);
    miCellGrid(cells, points.data(), headers.data());
    float p[3], q[3], r[3];
    miCellCorners(cells, p, q, r);
    const float u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const float v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    // The cross product of the two edges is normal to the plane. It is not scaled to unit length,
    // so d below is the distance times the area spanned by the edges.
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                        u[0] * v[1] - u[1] * v[0]};
    for (std::size_t i = 0; i < points.size(); i += 3) {
        const float d = n[0] * (points[i] - p[0]) + n[1] * (points[i + 1] - p[1]) +
                        n[2] * (points[i + 2] - p[2]);
        EXPECT_NEAR(d, 0.0f, 1e-5f) << i / 3;
    }
    // The last row line runs from R to R + (Q - P), the last column line
    // from Q to Q + (R - P).
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(points[5 * 6 + k], r[k], 1e-6f);
        EXPECT_NEAR(points[5 * 6 + 3 + k], r[k] + u[k], 1e-6f);
        EXPECT_NEAR(points[9 * 6 + k], q[k], 1e-6f);
        EXPECT_NEAR(points[9 * 6 + 3 + k], q[k] + v[k], 1e-6f);
    }
    for (const ddPointSubList& h : headers)
        EXPECT_EQ(h.numPoints, 2u);
    DestroyOutputCommand(e);
}

TEST_F(CellArrayTest, CellColoursChangeNothing) {
    // In device units the corners are (2, 2), (10, 2) and (2, 8), so the steps are 8 / 2 = 4 and 6
    // / 3 = 2: whole numbers, with no rounding to blur the comparison.
    const std::vector<float> corners = {0.125f, 0.125f, 0, 0.625f, 0.125f, 0, 0.125f, 0.5f, 0};
    std::vector<std::vector<Seg>> runs;
    for (const auto& bytes :
         {Command(OcCellArray, corners, 2, 3, 1), Command(OcCellArray, corners, 2, 3, 7),
          Command(OcExtCellArray, corners, 2, 3, 2), Command(OcExtCellArray, corners, 2, 3, 5)}) {
        drawn.clear();
        ASSERT_EQ(Run(bytes), Success);
        runs.push_back(drawn);
    }
    EXPECT_EQ(runs[0].size(), 2u + 3u + 2u);
    for (const auto& r : runs)
        EXPECT_EQ(r, runs[0]);
}

TEST_F(CellArrayTest, TheGridThatCannotBeHadIsAlloc) {
    ddElement* e = Parse(Command(OcCellArray2D, {0, 0, 0.25f, 0.125f}, 4, 2));
    ASSERT_NE(e, nullptr);
    {
        // The size of the single block the grid is expected to ask for; its last term is eight
        // lines of two points of three floats. It must follow the layout used by the cell array
        // code, or the refusal would miss its request.
        const std::uint64_t block =
            sizeof(ddElement) + sizeof(ddPolylineOC) + 16 * sizeof(ddPointSubList) + 8 * 24;
        pextest::Starved starved({static_cast<unsigned long>(block)});
        EXPECT_EQ(r_->executeTable[OcCellArray2D](r_, e), BadAlloc);
    }
    EXPECT_TRUE(drawn.empty());
    // Once starved has gone out of scope the same element draws in full, 3 + 5 lines, so the
    // failed run left it usable.
    EXPECT_EQ(r_->executeTable[OcCellArray2D](r_, e), Success);
    EXPECT_EQ(drawn.size(), 8u);
    DestroyOutputCommand(e);
}

} // namespace
