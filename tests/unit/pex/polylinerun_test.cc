// Runs of polylines: consecutive polylines drawn in one pass draw exactly
// what one call per polyline draws, the same lines in the same order with
// the same GC state and the same pixels, immediate, stored and traversed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ocforms.h"
#include "pex/device/traverse.h"
#include "pex/protocol/pexcontext.h"
#include "support/test_screen.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/rendererfixture.h"

namespace {

using namespace pexdd;
using Bytes = std::vector<std::uint8_t>;

// A power of two, so a device coordinate divided by it is exact in a float and comes back as the
// same pixel after the transformation.
constexpr int kSide = 64;

// One line as drawn: a Polylines call, or one segment of a PolySegment.
struct Line {
    // The GC state is copied at the moment of drawing, because the same GC is changed again for
    // later lines. A segment and a two-point polyline give equal records, so runs may choose
    // either call without failing the comparison.
    CARD32 pixel;
    CARD16 width;
    int alu;
    std::vector<Point> points;
    bool operator==(const Line& o) const {
        if (pixel != o.pixel || width != o.width || alu != o.alu ||
            points.size() != o.points.size())
            return false;
        for (std::size_t i = 0; i < points.size(); i++)
            if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
        return true;
    }
};
// Kept at namespace scope because the GC ops are plain functions with no way to reach the fixture.
// Begin resets it before each pass.
struct Drawn {
    std::vector<Line> lines;
    int segmentCalls = 0, polylineCalls = 0;
} drawn;

void SeePolylines(Drawable* d, GC* gc, int mode, int n, Point* p) {
    drawn.polylineCalls++;
    // Recorded before the call is passed on to the memory drawing code, which still paints, so
    // that pixels can be compared as well as calls.
    drawn.lines.push_back({gc->fgPixel, gc->lineWidth, gc->alu, {p, p + n}});
    tsupport::MemGCProcs().ops.Polylines(d, gc, mode, n, p);
}
void SeePolySegment(Drawable* d, GC* gc, int n, Segment* s) {
    drawn.segmentCalls++;
    // One call is taken apart into its segments in order, which makes a batch comparable with the
    // same lines drawn one by one.
    for (int i = 0; i < n; i++)
        drawn.lines.push_back(
            {gc->fgPixel, gc->lineWidth, gc->alu, {{s[i].x1, s[i].y1}, {s[i].x2, s[i].y2}}});
    tsupport::MemGCProcs().ops.PolySegment(d, gc, n, s);
}

// NPC of a device point of the pixmap.
void At(ocbuild::Oc& oc, int x, int y, bool twoD = false) {
    // Device y grows downwards and NPC y upwards, so y is flipped: y 10 becomes 54 / 64 = 0.84375.
    // Points off the pixmap are allowed and give values outside 0 to 1, such as x -20 giving
    // -0.3125, which is how the clipping case gets its input.
    oc.F(static_cast<float>(x) / kSide).F(static_cast<float>(kSide - y) / kSide);
    if (!twoD) oc.F(0);
}
Bytes Line3(std::initializer_list<std::pair<int, int>> ps) {
    ocbuild::Oc oc(OcPolyline);
    for (auto [x, y] : ps)
        At(oc, x, y);
    return oc.Done();
}
Bytes Line2(int x1, int y1, int x2, int y2) {
    ocbuild::Oc oc(OcPolyline2D);
    At(oc, x1, y1, true);
    At(oc, x2, y2, true);
    return oc.Done();
}
// A PolylineSet without vertex data: two lists of two vertices.
Bytes LineSet(int x, int y) {
    ocbuild::Oc oc(OcPolylineSet);
    oc.U16(PEXRgbFloatColour).U16(0).U32(2);
    // Each list carries its own vertex count in front of its vertices.
    oc.U32(2);
    At(oc, x, y);
    At(oc, x + 9, y);
    oc.U32(2);
    At(oc, x, y + 3);
    At(oc, x + 9, y + 6);
    return oc.Done();
}
Bytes ColourIndex(int i) {
    // The two bytes of filler bring the 16-bit value up to a whole four-byte unit.
    return ocbuild::Oc(24).U16(static_cast<std::uint16_t>(i)).Pad(2).Done();
}
Bytes Width(float w) {
    return ocbuild::Oc(23).F(w).Done();
}
Bytes LineType(int t) {
    return ocbuild::Oc(22).U16(static_cast<std::uint16_t>(t)).Pad(2).Done();
}
Bytes Triangle(int x, int y) {
    ocbuild::Oc oc(OcFillArea);
    oc.U16(2).U8(0).Pad(1);
    At(oc, x, y);
    At(oc, x + 12, y);
    At(oc, x, y + 12);
    return oc.Done();
}

class PolylineRunTest : public pextest::PixmapRendererFixture {
  protected:
    // Calls the screen fixture's SetUp directly and then binds the renderer itself, so that the
    // pixmap has the size At computes with. The recording ops are in place before anything is
    // rendered.
    void SetUp() override {
        TestScreenFixture::SetUp();
        tsupport::testOps.Polylines = SeePolylines;
        tsupport::testOps.PolySegment = SeePolySegment;
        ASSERT_NO_FATAL_FAILURE(BindRenderer(kSide, kSide));
        c_->resolvedAttrs->interiorStyle = 2; // solid
    }
    void TearDown() override {
        // The structures go first, while the screen and renderer of the base fixture still exist.
        for (DeviceHandle* h : structures_)
            DeleteStructure(h, h->id);
        PixmapRendererFixture::TearDown();
    }
    // A clean pixmap in the bracket, the polyline GC's function alu.
    void Begin(int alu) {
        // The clearing fill goes straight to the memory drawing code with a scratch GC, so it
        // neither shows up in the record nor depends on the polyline GC's state.
        GC* gc = GetScratchGC(8, pScreen);
        ASSERT_NE(gc, nullptr);
        ValidateGC(&pixmap_->drawable, gc);
        ::Rectangle all = {0, 0, kSide, kSide};
        tsupport::MemGCProcs().ops.PolyFillRect(&pixmap_->drawable, gc, 1, &all);
        FreeScratchGC(gc);
        ASSERT_EQ(BeginRendering(r_, &pixmap_->drawable), Success);
        // The function is set after BeginRendering, on the GC the polylines will use. The record
        // is emptied last, so a pass starts from nothing.
        CARD32 f = static_cast<CARD32>(alu);
        ASSERT_EQ(ChangeGC(c_->gcs[DD_POLYLINE_GC], GCFunction, &f), Success);
        drawn = Drawn{};
    }
    std::vector<char> Pixels() {
        // Sized for four bytes per pixel and some slack. The vector starts zeroed, so bytes that
        // GetImage leaves alone are equal in any two snapshots.
        std::vector<char> b(kSide * kSide * 4 + 64);
        pScreen->GetImage(&pixmap_->drawable, 0, 0, kSide, kSide, 2, ~0ul, b.data());
        return b;
    }
    // Stores the commands as the elements of a new structure, which TearDown deletes. The ids
    // count up with the list of structures, so each is different. The commands name no other
    // structure, so the lookup callback can answer null.
    DeviceHandle* Store(const std::vector<Bytes>& ocs) {
        auto* h = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
        h->id = 0x800001 + static_cast<XID>(structures_.size());
        EXPECT_EQ(CreateStructure(h), Success);
        structures_.push_back(h);
        Bytes all;
        for (const Bytes& oc : ocs)
            all.insert(all.end(), oc.begin(), oc.end());
        CARD8* record = nullptr;
        EXPECT_EQ(StoreElements(
                      h, static_cast<CARD32>(ocs.size()), all.data(), all.size(),
                      [](XID) -> DeviceHandle* { return nullptr; }, &record),
                  Success);
        Xfree(record);
        return h;
    }
    std::vector<DeviceHandle*> structures_;
};

struct Case {
    const char* what;
    int alu;
    std::vector<Bytes> ocs;
};

// More segments than one run holds, some of them points, with a 2D one
// and one of three vertices among them.
std::vector<Bytes> ManySegments() {
    std::vector<Bytes> ocs;
    for (int i = 0; i < 1200; i++) {
        // Both stay below 60 and the offsets add at most 4, so x reaches 63 at most and nothing is
        // clipped. When i % 97 is 5, as for 5 and 102, both ends coincide and the segment is a
        // point.
        const int x = i * 7 % 60, y = i * 11 % 60;
        if (i == 700)
            ocs.push_back(Line2(x, y, x + 3, y + 1));
        else if (i == 900)
            ocs.push_back(Line3({{x, y}, {x + 2, y}, {x + 2, y + 2}}));
        else
            ocs.push_back(Line3({{x, y}, i % 97 == 5 ? std::pair{x, y} : std::pair{x + 4, y + 3}}));
    }
    return ocs;
}

// Xor makes mistakes visible in the pixels: a line drawn twice cancels itself, and a shared end
// point toggles once per line. It cannot show the order of drawing, which the recorded lines and
// the last case, with overlapping colours under GXcopy, cover.
std::vector<Case> Cases() {
    // The cases mix what can be joined with what has to end or interrupt a run: attribute changes,
    // another primitive, and polylines with none, one or more than two vertices. In the clipping
    // case (50, 50) to (90, 90) is cut at the edge, while (-5, -5) to (-1, -9) disappears
    // entirely.
    return {
        {"more segments than a run", GXxor, ManySegments()},
        {"overlaps and shared end points under xor",
         GXxor,
         {Line3({{10, 10}, {30, 10}}), Line3({{30, 10}, {30, 30}}), Line3({{30, 30}, {10, 10}}),
          Line3({{10, 10}, {30, 10}}), Line3({{20, 2}, {20, 40}}), Line3({{5, 20}, {50, 21}})}},
        {"attribute changes between polylines",
         GXxor,
         {Line3({{4, 4}, {40, 8}}), ColourIndex(2), Line3({{4, 8}, {40, 4}}), Width(3),
          Line3({{4, 20}, {40, 30}}), Line3({{4, 30}, {40, 20}}), Width(1), LineType(2),
          Line3({{4, 40}, {60, 40}}), Line3({{4, 42}, {60, 42}}), LineType(1),
          Line3({{4, 44}, {60, 46}}), Line3({{60, 44}, {4, 46}})}},
        {"clipped by the cube",
         GXxor,
         {Line3({{10, 10}, {30, 30}}), Line3({{-20, 5}, {20, 5}}), Line3({{50, 50}, {90, 90}}),
          Line3({{-5, -5}, {-1, -9}}), Line3({{12, 30}, {30, 12}}), Line3({{40, 40}, {70, 40}})}},
        {"odd shapes and forms",
         GXxor,
         {Line3({{10, 10}, {10, 10}}), Line3({{12, 12}}),
          Line3({{5, 5}, {25, 5}, {25, 25}, {5, 5}}), Line3({{5, 5}, {25, 25}}),
          Line2(3, 50, 60, 52), Line2(3, 52, 60, 50), LineSet(30, 30), Line3({{30, 30}, {39, 30}}),
          Line3({})}},
        {"points among segments, wide and thin",
         GXxor,
         {Line3({{10, 10}, {30, 10}}), Line3({{20, 20}, {20, 20}}), Line3({{10, 12}, {30, 14}}),
          Line3({{5, 5}, {25, 25}}), Line3({{7, 7}, {7, 7}}), Line3({{40, 5}, {40, 30}}), Width(3),
          Line3({{4, 40}, {40, 44}}), Line3({{9, 9}, {9, 9}}), Line3({{4, 50}, {40, 50}})}},
        {"segments of both kinds with sets and longer lines between them",
         GXxor,
         {Line2(3, 3, 20, 5), Line2(3, 5, 20, 3), Line2(4, 8, 30, 9), Line2(4, 9, 30, 8),
          Line2(2, 12, 40, 12), Line3({{5, 20}, {25, 22}}), Line3({{5, 22}, {25, 20}}),
          LineSet(30, 30), Line3({{6, 40}, {26, 42}}), Line3({{6, 42}, {16, 46}, {26, 40}}),
          Line3({{6, 44}, {26, 44}}), Line2(40, 50, 60, 52), Line2(-9, 56, 20, 58),
          Line2(40, 52, 60, 50)}},
        {"a fill area between polylines",
         GXxor,
         {Line3({{10, 12}, {30, 12}}), Line3({{12, 5}, {12, 40}}), Triangle(8, 8),
          Line3({{10, 14}, {30, 14}}), Line3({{14, 5}, {14, 40}})}},
        {"copying, drawn over",
         GXcopy,
         {Line3({{10, 10}, {50, 50}}), ColourIndex(3), Line3({{10, 50}, {50, 10}}),
          Line3({{10, 30}, {50, 30}}), ColourIndex(1), Line3({{30, 10}, {30, 50}})}},
    };
}

// Commands follow each other without separators, so callers pass their number along with the
// bytes.
Bytes Joined(const std::vector<Bytes>& ocs) {
    Bytes all;
    for (const Bytes& oc : ocs)
        all.insert(all.end(), oc.begin(), oc.end());
    return all;
}

TEST_F(PolylineRunTest, ARunDrawsWhatOneCallPerPolylineDraws) {
    for (const Case& k : Cases()) {
        SCOPED_TRACE(k.what);
        // One command per request: every run holds one polyline.
        Begin(k.alu);
        // This pass is the reference for the three that follow, which submit the same commands
        // together.
        for (const Bytes& oc : k.ocs)
            ASSERT_EQ(RenderOCs(r_, 1, oc.data(), oc.size()), Success);
        // Copied, because the next Begin clears the global record.
        const Drawn single = drawn;
        const std::vector<char> want = Pixels();
        // Without this, a pass that drew nothing would match another that drew nothing.
        ASSERT_FALSE(single.lines.empty());

        const Bytes all = Joined(k.ocs);
        const auto count = static_cast<CARD32>(k.ocs.size());
        Begin(k.alu);
        ASSERT_EQ(RenderOCs(r_, count, all.data(), all.size()), Success);
        EXPECT_EQ(drawn.lines, single.lines) << "immediate";
        EXPECT_EQ(Pixels(), want) << "immediate";

        DeviceHandle* s = Store(k.ocs);
        Begin(k.alu);
        // Compared with the lines of all the commands, so the range has to take in the whole
        // structure.
        ASSERT_EQ(RenderElements(r_, s, {{0, 1}, {2, 0}}), Success);
        EXPECT_EQ(drawn.lines, single.lines) << "stored";
        EXPECT_EQ(Pixels(), want) << "stored";

        Begin(k.alu);
        TraversalState state;
        // Elements are numbered from 1, so 1 to count covers every stored command.
        ASSERT_EQ(traverser(r_, s, 1, count, nullptr, nullptr, &state), Success);
        EXPECT_EQ(drawn.lines, single.lines) << "traversed";
        EXPECT_EQ(Pixels(), want) << "traversed";
    }
}

TEST_F(PolylineRunTest, ConsecutiveThinSegmentsGoAsOneCall) {
    std::vector<Bytes> ocs;
    // Each segment lies inside the pixmap: x ends at 62 at most and y at 51. No clipping or
    // attribute change can split the run, so a single PolySegment call must carry all 100.
    for (int i = 0; i < 100; i++)
        ocs.push_back(Line3({{i % 60, i / 2}, {i % 60 + 3, i / 2 + 2}}));
    const Bytes all = Joined(ocs);
    Begin(GXcopy);
    ASSERT_EQ(RenderOCs(r_, 100, all.data(), all.size()), Success);
    EXPECT_EQ(drawn.segmentCalls, 1);
    EXPECT_EQ(drawn.polylineCalls, 0);
    EXPECT_EQ(drawn.lines.size(), 100u);
    // A run ends with the request: nothing is left for the next one.
    drawn = Drawn{};
    // A request without commands would expose segments still waiting from the previous one.
    ASSERT_EQ(RenderOCs(r_, 0, nullptr, 0), Success);
    EXPECT_TRUE(drawn.lines.empty());
}

TEST_F(PolylineRunTest, AnErrorLeavesTheRunDrawnUpToIt) {
    // These two are already collected when the third command fails. They must still be drawn, in
    // order and before the error is returned, and the valid fourth command must not be reached.
    std::vector<Bytes> ocs = {Line3({{10, 10}, {30, 10}}), Line3({{10, 20}, {30, 20}})};
    Bytes bad = Line3({{10, 30}, {30, 30}});
    bad[0] = 0; // type 0: no command
    ocs.push_back(bad);
    ocs.push_back(Line3({{10, 40}, {30, 40}}));
    const Bytes all = Joined(ocs);
    Begin(GXcopy);
    EXPECT_EQ(RenderOCs(r_, 4, all.data(), all.size()), PexErrorBase + PEXOutputCommandError);
    ASSERT_EQ(drawn.lines.size(), 2u);
    // The second recorded line is the one at y 20, so the lines before the error kept their order.
    EXPECT_EQ(drawn.lines[1].points[0].y, 20);
}

} // namespace
