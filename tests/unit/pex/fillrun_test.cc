// Short fill areas and triangle strips drawn straight from their command
// bytes draw exactly what the whole pipeline draws for the same stored
// elements: the same polygons and lines in the same order with the same GC
// state and the same pixels.
#include <gtest/gtest.h>

#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ocforms.h"
#include "support/test_screen.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using Bytes = std::vector<std::uint8_t>;

// Pixel side of the square pixmap. It is a power of two, so dividing a small whole coordinate by
// it is exact in float and vertices land where the cases say.
constexpr int kSide = 64;

// One call as drawn: a FillPolygon (shape >= 0) or a Polylines (shape -1).
struct Call {
    int shape;
    CARD32 pixel;
    int alu;
    std::vector<std::pair<int, int>> points;
    // Compares every field, the vertex list included, so two recorded lists match only if order,
    // GC state and points all agree.
    bool operator==(const Call&) const = default;
};
// Shared between the two recording ops, which append, and Begin, which empties it. The test copies
// it before the second drawing, since that Begin wipes the first result.
std::vector<Call> calls;

// Stands in for the screen's FillPolygon. The call is noted first, so the record holds what the
// caller passed, and then goes on to the memory drawing code so that the pixels appear as well.
void SeeFillPolygon(Drawable* d, GC* gc, int shape, int mode, int n, Point* p) {
    Call k{shape, gc->fgPixel, gc->alu, {}};
    for (int i = 0; i < n; i++)
        k.points.emplace_back(p[i].x, p[i].y);
    calls.push_back(k);
    tsupport::MemGCProcs().ops.FillPolygon(d, gc, shape, mode, n, p);
}
// Same arrangement for lines. The shape -1 keeps a polyline from comparing equal to a polygon with
// the same points.
void SeePolylines(Drawable* d, GC* gc, int mode, int n, Point* p) {
    Call k{-1, gc->fgPixel, gc->alu, {}};
    for (int i = 0; i < n; i++)
        k.points.emplace_back(p[i].x, p[i].y);
    calls.push_back(k);
    tsupport::MemGCProcs().ops.Polylines(d, gc, mode, n, p);
}

// Turns a pixel position into the unit square with y turned upwards: (16, 16) becomes 0.25, 0.75.
// Positions below 0 or above 64 fall outside the unit range, which is how the cases ask for
// clipping.
void At(ocbuild::Oc& oc, int x, int y, bool twoD = false) {
    oc.F(static_cast<float>(x) / kSide).F(static_cast<float>(kSide - y) / kSide);
    if (!twoD) oc.F(0);
}
using Points = std::initializer_list<std::pair<int, int>>;
// Writes no vertex count, so the number of vertices follows from the element's length alone. An
// empty list leaves a bare header, and one of the cases uses that.
Bytes Fill(Points ps, bool twoD = false, int shape = 2) {
    ocbuild::Oc oc(twoD ? OcFillArea2D : OcFillArea);
    oc.U16(static_cast<std::uint16_t>(shape)).U8(0).Pad(1);
    for (auto [x, y] : ps)
        At(oc, x, y, twoD);
    return oc.Done();
}
// Unlike a fill area, a strip carries its vertex count as a word before the points. Both attribute
// masks are zero, so each vertex is three floats and nothing else.
Bytes Strip(Points ps) {
    ocbuild::Oc oc(OcTriangleStrip);
    oc.U16(PEXRgbFloatColour).U16(0).U16(0).Pad(2).U32(static_cast<std::uint32_t>(ps.size()));
    for (auto [x, y] : ps)
        At(oc, x, y);
    return oc.Done();
}
// A right triangle with legs of 12 pixels: Tri(10, 10) has corners (10, 10), (22, 10) and (10,
// 22). With x = -6 it straddles the left side, from -6 to 6.
Bytes Tri(int x, int y) {
    return Fill({{x, y}, {x + 12, y}, {x, y + 12}});
}
// Attribute elements with one 16-bit value share this form; the two pad bytes fill the last 4-byte
// unit.
Bytes Word(int type, int value) {
    return ocbuild::Oc(static_cast<std::int16_t>(type))
        .U16(static_cast<std::uint16_t>(value))
        .Pad(2)
        .Done();
}
Bytes InteriorStyle(int s) {
    return Word(29, s);
}
Bytes SurfaceColourIndex(int i) {
    return Word(31, i);
}
Bytes Culling(int mode) {
    return Word(44, mode);
}
// The flag is a single byte, so it needs three bytes of padding where Word needs two.
Bytes EdgeFlag(int on) {
    return ocbuild::Oc(50).U8(static_cast<std::uint8_t>(on)).Pad(3).Done();
}

class FillRunTest : public pextest::PixmapRendererFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        // The recorders are in place before the renderer is bound. Just these two ops are
        // recorded; anything drawn through another op shows up in the pixel comparison alone.
        tsupport::testOps.FillPolygon = SeeFillPolygon;
        tsupport::testOps.Polylines = SeePolylines;
        ASSERT_NO_FATAL_FAILURE(BindRenderer(kSide, kSide));
    }
    void TearDown() override {
        // The handle is still set only when a failed assertion left the test before its own
        // DeleteStructure. It goes before the base fixture is taken down.
        if (h_) DeleteStructure(h_, h_->id);
        PixmapRendererFixture::TearDown();
    }
    // A clean pixmap in the bracket, solid interiors without edges, the
    // fill-area GC's function alu.
    void Begin(int alu) {
        GC* gc = GetScratchGC(8, pScreen);
        ASSERT_NE(gc, nullptr);
        ValidateGC(&pixmap_->drawable, gc);
        ::Rectangle all = {0, 0, kSide, kSide};
        // The clearing calls the memory op directly, so it does not pass through the recorders.
        tsupport::MemGCProcs().ops.PolyFillRect(&pixmap_->drawable, gc, 1, &all);
        FreeScratchGC(gc);
        ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
        // Written after BeginRendering, so these values are in force when the first element is
        // drawn, and both runs of a case start from the same state.
        c_->resolvedAttrs->interiorStyle = 2;
        c_->resolvedAttrs->surfaceEdgeFlag = 0;
        c_->top->pcAttr->cullingMode = 0;
        // ChangeGC reads a list of 32-bit values, so the alu needs a CARD32 of its own to point
        // at.
        CARD32 f = static_cast<CARD32>(alu);
        ASSERT_EQ(ChangeGC(c_->gcs[DD_FILLAREA_GC], GCFunction, &f), Success);
        calls.clear();
    }
    std::vector<char> Pixels() {
        // Four bytes a pixel plus some slack. The vector starts zeroed, so bytes that GetImage
        // leaves alone compare equal between two calls.
        std::vector<char> b(kSide * kSide * 4 + 64);
        pScreen->GetImage(&pixmap_->drawable, 0, 0, kSide, kSide, 2, ~0ul, b.data());
        return b;
    }
    DeviceHandle* Store(const Bytes& all, CARD32 count) {
        // Kept in the fixture rather than returned alone, so that TearDown can delete the
        // structure if the test stops early.
        h_ = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
        h_->id = 0x800001;
        EXPECT_EQ(CreateStructure(h_), Success);
        CARD8* record = nullptr;
        // The lookup answers null for every ID, which will do because the cases' elements name no
        // other structure.
        EXPECT_EQ(StoreElements(
                      h_, count, all.data(), all.size(),
                      [](XID) -> DeviceHandle* { return nullptr; }, &record),
                  Success);
        Xfree(record);
        return h_;
    }
    DeviceHandle* h_ = nullptr;
};

struct Case {
    const char* what;
    int alu;
    // One entry is one whole element: the test passes the size of this vector as the element
    // count.
    std::vector<Bytes> ocs;
};

// More triangles than one batch of commands or vertices holds, some
// clipped, with a fill area too long for the short way among them.
std::vector<Bytes> ManyTriangles() {
    std::vector<Bytes> ocs;
    for (int i = 0; i < 150; i++) {
        if (i == 90) {
            // Seventy points zigzagging between x = 30 and x = 50 while y creeps down: (30, 5),
            // (50, 5), (30, 6) and so on to (50, 39).
            std::vector<std::pair<int, int>> ring;
            for (int k = 0; k < 70; k++)
                ring.emplace_back(30 + (k % 2) * 20, 5 + k / 2);
            ocbuild::Oc oc(OcFillArea);
            oc.U16(0).U8(0).Pad(1);
            for (auto [x, y] : ring)
                At(oc, x, y);
            ocs.push_back(oc.Done());
        }
        // Every seventh triangle hangs over the left side: i = 10 gives Tri(-6, 10), while i = 11
        // gives Tri(43, 27). The others stay inside, since 49 + 12 is below 64.
        ocs.push_back(i % 7 == 3 ? Tri(-6, i % 50) : Tri(i * 13 % 50, i * 7 % 50));
    }
    return ocs;
}

// As many strips, culled with some of them cut by culling or clipped.
std::vector<Bytes> ManyStrips() {
    std::vector<Bytes> ocs = {Culling(1)};
    for (int i = 0; i < 150; i++) {
        const int x = i % 9 == 4 ? -8 : i * 13 % 44, y = i * 7 % 44;
        // Swapping the second and third vertices reverses the winding, so culling treats these
        // strips differently from the rest. Some are clipped too: i = 22 has x = -8 and is also
        // reversed.
        if (i % 5 == 2)
            ocs.push_back(Strip({{x, y}, {x, y + 12}, {x + 12, y}, {x + 12, y + 12}}));
        else
            ocs.push_back(Strip({{x, y}, {x + 12, y}, {x, y + 12}, {x + 12, y + 12}}));
    }
    return ocs;
}

// The alu decides what the pixels can reveal. Under GXxor a primitive drawn twice cancels itself,
// so a lost or repeated one shows; under GXcopy the last one drawn wins, so a wrong order between
// colours shows.
std::vector<Case> Cases() {
    return {
        {"more triangles than a batch, some clipped", GXxor, ManyTriangles()},
        {"more strips than a batch, some cut by culling or clipped", GXxor, ManyStrips()},
        {"runs of strips between colours and interiors",
         GXcopy,
         {Strip({{2, 2}, {14, 2}, {2, 14}, {14, 14}}), Strip({{4, 20}, {16, 20}, {4, 32}}),
          Strip({{-6, 8}, {6, 8}, {-6, 20}}), SurfaceColourIndex(2),
          Strip({{20, 2}, {32, 2}, {20, 14}}), Strip({{24, 6}, {36, 6}, {24, 18}, {36, 18}}),
          InteriorStyle(1), Strip({{2, 40}, {14, 40}, {2, 52}}),
          Strip({{6, 44}, {18, 44}, {6, 56}}), InteriorStyle(5),
          Strip({{30, 30}, {42, 30}, {30, 42}}), InteriorStyle(2), SurfaceColourIndex(3),
          Strip({{40, 40}, {52, 40}, {40, 52}}), Strip({{44, 44}, {56, 44}, {44, 56}, {56, 56}})}},
        {"runs of triangles between colours and interiors",
         GXcopy,
         {Tri(2, 2), Tri(6, 6), Tri(-6, 8), Tri(10, 10), SurfaceColourIndex(2), Tri(20, 2),
          Tri(24, 6), InteriorStyle(1), Tri(2, 30), Tri(6, 34), InteriorStyle(5), Tri(30, 30),
          Tri(34, 34), InteriorStyle(2), SurfaceColourIndex(3), Tri(40, 40), Tri(44, 44)}},
        {"overlapping triangles under xor",
         GXxor,
         {Tri(10, 10), Tri(14, 14), Tri(10, 10), Fill({{5, 5}, {40, 5}, {40, 40}, {5, 40}}),
          Strip({{20, 20}, {40, 20}, {20, 40}, {40, 40}, {30, 50}})}},
        {"attribute changes between primitives",
         GXxor,
         {Tri(4, 4), SurfaceColourIndex(2), Tri(8, 8), Strip({{4, 30}, {20, 30}, {4, 46}}),
          InteriorStyle(1), Tri(30, 4), Strip({{30, 30}, {50, 30}, {30, 50}, {50, 50}}),
          InteriorStyle(2), SurfaceColourIndex(3), Tri(40, 40)}},
        {"clipped by the cube",
         GXxor,
         {Tri(-6, 10), Tri(20, 20), Fill({{50, 50}, {80, 50}, {50, 80}}),
          Strip({{-10, 5}, {20, 5}, {-10, 30}, {20, 30}}), Tri(30, 30)}},
        {"culled",
         GXxor,
         {Culling(1), Tri(4, 4), Fill({{30, 4}, {30, 20}, {46, 4}}),
          Strip({{4, 30}, {20, 30}, {4, 46}, {20, 46}}), Culling(2), Tri(10, 10),
          Fill({{36, 10}, {36, 26}, {52, 10}}), Strip({{30, 40}, {50, 40}, {30, 60}})}},
        {"with edges",
         GXxor,
         {Tri(4, 4), EdgeFlag(1), Tri(20, 20), Strip({{4, 40}, {20, 40}, {4, 56}, {20, 56}}),
          EdgeFlag(0), Tri(40, 40)}},
        {"odd shapes and forms",
         GXxor,
         {Fill({{10, 10}, {30, 10}}), Fill({{12, 12}}), Fill({}),
          Fill({{5, 5}, {25, 5}, {25, 25}, {5, 5}}), Fill({{3, 40}, {30, 40}, {3, 60}}, true),
          Fill({{40, 3}, {60, 30}, {40, 30}, {60, 3}}, false, 0), Strip({{1, 1}, {9, 1}}),
          Strip({{50, 50}, {50, 50}, {50, 50}}), Strip({{10, 50}, {20, 50}, {10, 60}})}},
        {"copying, drawn over",
         GXcopy,
         {Tri(10, 10), SurfaceColourIndex(2), Tri(12, 12), Strip({{10, 10}, {30, 10}, {10, 30}})}},
    };
}

TEST_F(FillRunTest, CommandsDrawWhatTheWholePipelineDraws) {
    for (const Case& k : Cases()) {
        SCOPED_TRACE(k.what);
        // Both runs read these same bytes, once stored in a structure and once handed over
        // directly.
        Bytes all;
        for (const Bytes& oc : k.ocs)
            all.insert(all.end(), oc.begin(), oc.end());
        const auto count = static_cast<CARD32>(k.ocs.size());
        // Stored elements go down the whole pipeline.
        DeviceHandle* s = Store(all, count);
        Begin(k.alu);
        ASSERT_EQ(RenderElements(r_, s, {{0, 1}, {2, 0}}), Success);
        const std::vector<Call> want = calls;
        const std::vector<char> pixels = Pixels();
        // Without this, two runs that drew nothing would compare equal and the case would pass.
        ASSERT_FALSE(want.empty());
        DeleteStructure(h_, h_->id);
        // Cleared so that TearDown does not delete the structure a second time.
        h_ = nullptr;

        // Clears the pixmap again as well as the recorded calls. Under GXxor, drawing over the
        // first result would cancel it.
        Begin(k.alu);
        ASSERT_EQ(RenderOCs(r_, count, all.data(), all.size()), Success);
        EXPECT_EQ(calls, want);
        EXPECT_EQ(Pixels(), pixels);
    }
}

} // namespace
