// Renderers over the wire from each kind of client (either byte order,
// IEEE or VAX floats): creation and its errors, the attributes a new
// renderer answers, changes that stop part way, freeing, and the clear at
// the begin of rendering, and markers, polylines, fill areas and a
// clipped, rotated scene read back with the core GetImage against
// references drawn with core requests.  Markers are asterisks of scale 1
// in the default colour.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "pex.h"

namespace {

using pexwire::PexRequest;
using namespace pexwire::op;

constexpr int LookupTableError = 4, RendererError = 11, StructureError = 13;
constexpr int BadValue = 2, BadMatch = 8, BadDrawable = 9, BadIDChoice = 14;
constexpr std::uint32_t kAllAttributes = 0x3fffffff;
constexpr std::uint32_t MarkerBundle = 0x4, TextBundle = 0x8, NpcSubvolume = 0x100000,
                        Viewport = 0x200000, ClipList = 0x400000, BackgroundColour = 0x4000000,
                        ClearImage = 0x8000000;

using pexwire::Form;

struct Rect {
    std::int16_t x0, y0, x1, y1;
};

class PexRendererTest : public pexwire::FormSuite {
  protected:
    // A mapped size x size window at x, background 0.
    std::uint32_t NewWindow(std::int16_t x, std::uint16_t size = 100) {
        return pexwire::MappedWindow(c_, x, size);
    }
    PexRequest Create(std::uint32_t id, std::uint32_t drawable, std::uint32_t mask = 0) {
        return std::move(Make(CreateRenderer).PutFormat().Put32(id).Put32(drawable).Put32(mask));
    }
    PexRequest Change(std::uint32_t id, std::uint32_t mask) {
        return std::move(Make(ChangeRenderer).PutFormat().Put32(id).Put32(mask));
    }
    static void PutRects(PexRequest& r, const std::vector<Rect>& rects) {
        r.Put32(static_cast<std::uint32_t>(rects.size()));
        for (const Rect& d : rects)
            r.Put16(static_cast<std::uint16_t>(d.x0))
                .Put16(static_cast<std::uint16_t>(d.y0))
                .Put16(static_cast<std::uint16_t>(d.x1))
                .Put16(static_cast<std::uint16_t>(d.y1));
    }
    wire::Bytes Attributes(std::uint32_t id, std::uint32_t mask) {
        return ReplyBody(Make(GetRendererAttributes).PutFormat().Put32(id).Put32(mask));
    }
    wire::Bytes Image(std::uint32_t drawable, std::uint16_t size = 100) {
        return pexwire::SquareImage(c_, drawable, size);
    }
    // The reference: the rectangles (y from the top) filled with pixel.
    void Fill(std::uint32_t drawable, std::uint32_t pixel,
              const std::vector<std::array<std::uint16_t, 4>>& rects) {
        const std::uint32_t gc = NewGC(drawable, pixel);
        wire::Request fill = c_.Make(X_PolyFillRectangle).Put32(drawable).Put32(gc);
        for (const auto& r : rects)
            fill.Put16(r[0]).Put16(r[1]).Put16(r[2]).Put16(r[3]);
        EXPECT_FALSE(c_.Do(fill));
    }

    // An asterisk of scale 1 about a device point: the cross, and the
    // diagonals at 0.7071 truncated toward zero.
    static void Asterisk(std::vector<std::array<std::int16_t, 4>>& to, std::int16_t x,
                         std::int16_t y) {
        auto t = [](std::int16_t c, float d) {
            return static_cast<std::int16_t>(static_cast<float>(c) + d);
        };
        const float k = 0.7071f;
        to.push_back({static_cast<std::int16_t>(x - 1), y, static_cast<std::int16_t>(x + 1), y});
        to.push_back({x, static_cast<std::int16_t>(y - 1), x, static_cast<std::int16_t>(y + 1)});
        to.push_back({t(x, -k), t(y, -k), t(x, k), t(y, k)});
        to.push_back({t(x, k), t(y, -k), t(x, -k), t(y, k)});
    }
    // One Marker command of NPC points (z 0).
    static void PutMarker(PexRequest& r, const std::vector<std::array<float, 2>>& points) {
        r.BeginCommand(79, static_cast<std::uint16_t>(1 + 3 * points.size()));
        for (const auto& p : points)
            r.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
    }
};

TEST_P(PexRendererTest, CreationRefusesABadDrawableAndAUsedId) {
    const std::uint32_t wid = NewWindow(0);
    const std::uint32_t missing = c_.NewId();
    const std::uint32_t id = c_.NewId();
    ExpectCore(Create(id, missing), BadDrawable, missing);
    ExpectOk(Create(id, wid));
    ExpectCore(Create(id, wid), BadIDChoice, id);
    ExpectOk(Make(FreeRenderer).Put32(id));
    // The ID is free again.
    ExpectOk(Create(id, wid));
}

TEST_P(PexRendererTest, ANewRendererAnswersTheDefaults) {
    const std::uint32_t r = NewRenderer(NewWindow(0));
    wiretest::Expect e(Order());
    e.U32(0).U32(0); // pipeline context, current path
    for (int i = 0; i < 16; i++)
        e.U32(0);    // tables and name sets
    e.U32(0).U32(1); // state, HLHSR mode
    for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
        e.U32(FloatBits(f));
    e.U16(0).U16(0).U32(FloatBits(0)).U16(0).U16(0).U32(FloatBits(1)).U8(1).Zeros(3);
    e.U32(0).U32(0).U32(0).U32(0); // clip list, pick name sets, pick start path
    e.U16(0).U16(0).U16(0).U16(0); // background Indexed 0
    e.U32(0).U32(1).U32(0);        // clear image, clear Z, echo mode
    EXPECT_EQ(Attributes(r, kAllAttributes), e.Get());

    wire::Answer a = c_.Ask(Make(GetRendererDynamics).Put32(r));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Raw().size(), 32u);
}

TEST_P(PexRendererTest, AChangeStopsAtAnUnknownTableWithTheLowerBitsAttached) {
    const std::uint32_t r = NewRenderer(NewWindow(0));
    const std::uint32_t marker = NewTable(2), missing = c_.NewId();
    ExpectPexError(Change(r, MarkerBundle | TextBundle).Put32(marker).Put32(missing),
                   LookupTableError, missing);
    wiretest::Expect e(Order());
    e.U32(marker).U32(0);
    EXPECT_EQ(Attributes(r, MarkerBundle | TextBundle), e.Get());

    // A table of another kind is refused with its ID and not attached.
    const std::uint32_t line = NewTable(1);
    ExpectCore(Change(r, TextBundle).Put32(line), BadMatch, line);
    EXPECT_EQ(Attributes(r, TextBundle), wiretest::Expect(Order()).U32(0).Get());
}

TEST_P(PexRendererTest, AnEmptyClipListEmptiesItAndBadVolumesAreRefused) {
    const std::uint32_t r = NewRenderer(NewWindow(0));
    PexRequest two = Change(r, ClipList);
    PutRects(two, {{0, 0, 9, 9}, {20, 20, 29, 39}});
    ExpectOk(two);
    wiretest::Expect e(Order());
    e.U32(2).U16(0).U16(0).U16(9).U16(9).U16(20).U16(20).U16(29).U16(39);
    EXPECT_EQ(Attributes(r, ClipList), e.Get());
    PexRequest none = Change(r, ClipList);
    PutRects(none, {});
    ExpectOk(none);
    EXPECT_EQ(Attributes(r, ClipList), wiretest::Expect(Order()).U32(0).Get());

    // A subvolume whose minimum is not below its maximum, a viewport whose
    // z range runs backwards.
    PexRequest flat = Change(r, NpcSubvolume);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 1.f})
        flat.PutFloat(f);
    ExpectCore(flat, BadValue, 0);
    PexRequest back = Change(r, Viewport);
    back.Put16(0).Put16(0).PutFloat(1).Put16(10).Put16(10).PutFloat(0).Put32(0);
    ExpectCore(back, BadValue, 0);
    // A count that runs past the request.
    ExpectCore(Change(r, ClipList).Put32(1000), 16, 0);
}

TEST_P(PexRendererTest, RequestsNamingNothingAreRefusedWithWhatTheyNamed) {
    const std::uint32_t r = NewRenderer(NewWindow(0));
    const std::uint32_t s = c_.NewId(), missing = c_.NewId();
    // The structure is looked up before the drawable.
    ExpectPexError(Make(RenderNetwork).Put32(r).Put32(missing).Put32(s), StructureError, s);
    ExpectPexError(Make(FreeRenderer).Put32(0), RendererError, 0);
    ExpectPexError(Make(FreeRenderer).Put32(missing), RendererError, missing);
    ExpectPexError(Make(EndRendering).Put32(missing), RendererError, missing);
    // An ExecuteStructure naming nothing.
    PexRequest oc = RenderCommands(r, 1);
    oc.BeginCommand(75, 2).Put32(s);
    ExpectPexError(oc, StructureError, s);
    PexRequest acc = Make(AccumulateState);
    acc.Put32(r).Put32(1).Put32(s).Put32(1);
    ExpectPexError(acc, StructureError, s);
}

TEST_P(PexRendererTest, AnExecuteNamingNothingAfterARunOfLikeCommandsIsRefused) {
    const std::uint32_t r = NewRenderer(NewWindow(0));
    const std::uint32_t s = c_.NewId();
    // Runs round the four that are passed at a time, and a run of another
    // kind of command after the first.
    for (const std::uint32_t run : {1u, 3u, 4u, 5u, 8u, 9u, 13u}) {
        SCOPED_TRACE(run);
        PexRequest oc = RenderCommands(r, run + 3);
        for (std::uint32_t i = 0; i < run; i++) {
            oc.BeginCommand(85, 7); // a two-vertex Polyline
            for (float f : {0.1f, 0.2f, 0.f, 0.3f, 0.4f, 0.f})
                oc.PutFloat(f);
        }
        oc.BeginCommand(75, 2).Put32(s);
        for (int i = 0; i < 2; i++) {
            oc.BeginCommand(85, 4);
            for (float f : {0.5f, 0.5f, 0.f})
                oc.PutFloat(f);
        }
        ExpectPexError(oc, StructureError, s);
    }
}

TEST_P(PexRendererTest, APickStartPathHoldsItsStructuresUntilItLetsGo) {
    const std::uint32_t r = NewRenderer(NewWindow(0));
    const std::uint32_t s = c_.NewId();
    ExpectOk(Make(CreateStructure).Put32(s));
    ExpectOk(Change(r, 0x2000000).Put32(1).Put32(s).Put32(0));
    EXPECT_EQ(Attributes(r, 0x2000000), wiretest::Expect(Order()).U32(1).U32(s).U32(0).Get());
    ExpectOk(Make(DestroyStructures).Put32(1).Put32(s));
    // Held, no longer named: it answers as no resource.
    EXPECT_EQ(Attributes(r, 0x2000000), wiretest::Expect(Order()).U32(1).U32(1).U32(0).Get());
    ExpectOk(Change(r, 0x2000000).Put32(0));
    EXPECT_EQ(Attributes(r, 0x2000000), wiretest::Expect(Order()).U32(0).Get());
    const std::uint32_t missing = c_.NewId();
    ExpectPexError(Change(r, 0x2000000).Put32(1).Put32(missing).Put32(0), StructureError, missing);
}

TEST_P(PexRendererTest, ADrawableGoneWhileRenderingIsNeverDrawnOn) {
    const std::uint32_t wid = NewWindow(0);
    const std::uint32_t r = NewRenderer(wid);
    const std::uint32_t s = c_.NewId();
    ExpectOk(Make(CreateStructure).Put32(s));
    PexRequest store = Make(StoreElements);
    store.PutFormat().Put32(s).Put32(1).BeginCommand(2, 2).PutFloat(2.5f);
    ExpectOk(store);
    ExpectOk(Change(r, ClipList).Put32(0));
    ExpectOk(Make(BeginRendering).Put32(r).Put32(wid));
    EXPECT_FALSE(c_.Do(c_.Make(X_DestroyWindow).Put32(wid)));
    ExpectOk(Make(BeginStructure).Put32(r).Put32(s));
    // Values in bit order: the subvolume, then the clip list.
    PexRequest both = Change(r, ClipList | NpcSubvolume);
    for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
        both.PutFloat(f);
    ExpectOk(both.Put32(0));
    ExpectOk(Make(EndStructure).Put32(r));
    PexRequest elements = Make(RenderElements);
    elements.Put32(r).Put32(s).Put16(0).Put16(0).Put32(1).Put16(2).Put16(0).Put32(0);
    ExpectOk(elements);
    PexRequest acc = Make(AccumulateState);
    acc.Put32(r).Put32(1).Put32(s).Put32(1);
    ExpectOk(acc);
    PexRequest oc = RenderCommands(r, 0);
    wiretest::ExpectError(c_.Do(oc), BadDrawable, wid, major_);
    ExpectOk(Make(EndRendering).Put32(r));
}

TEST_P(PexRendererTest, ANetworkRendersAndTheBracketEnds) {
    const std::uint32_t wid = NewWindow(0);
    const std::uint32_t r = NewRenderer(wid);
    const std::uint32_t s = c_.NewId();
    ExpectOk(Make(CreateStructure).Put32(s));
    PexRequest store = Make(StoreElements);
    store.PutFormat().Put32(s).Put32(1).BeginCommand(2, 2).PutFloat(2.5f); // marker scale
    ExpectOk(store);
    ExpectOk(Make(RenderNetwork).Put32(r).Put32(wid).Put32(s));
    EXPECT_EQ(Attributes(r, 0x40000), wiretest::Expect(Order()).U32(0).Get()); // Idle
    PexRequest elements = Make(RenderElements);
    elements.Put32(r).Put32(s).Put16(0).Put16(0).Put32(1).Put16(2).Put16(0).Put32(0);
    ExpectOk(elements);
    PexRequest acc = Make(AccumulateState);
    acc.Put32(r).Put32(1).Put32(s).Put32(1);
    ExpectOk(acc);
    // The echo colour escape names the renderer.
    PexRequest esc = Make(Escape);
    esc.Put32(1).PutFormat().Put32(r).Put16(0).Put16(0).Put16(3).Put16(0);
    ExpectOk(esc);
}

TEST_P(PexRendererTest, TheClearFillsTheWindowOrTheClipListFromTheBottom) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    const std::uint32_t r = NewRenderer(wid);
    PexRequest set = Change(r, BackgroundColour | ClearImage);
    set.Put16(0).Put16(0).Put16(5).Put16(0).Put32(1);
    ExpectOk(set);
    ExpectOk(Make(BeginRendering).Put32(r).Put32(wid));
    ExpectOk(Make(EndRendering).Put32(r));
    Fill(reference, 5, {{0, 0, 100, 100}});
    EXPECT_EQ(Image(wid), Image(reference));

    PexRequest clip = Change(r, ClipList | BackgroundColour);
    PutRects(clip, {{0, 0, 9, 9}, {50, 60, 69, 79}});
    clip.Put16(0).Put16(0).Put16(7).Put16(0);
    ExpectOk(clip);
    ExpectOk(Make(BeginRendering).Put32(r).Put32(wid));
    ExpectOk(Make(EndRendering).Put32(r));
    Fill(reference, 7, {{0, 90, 10, 10}, {50, 20, 20, 20}});
    EXPECT_EQ(Image(wid), Image(reference));
}

TEST_P(PexRendererTest, TextExtentsNamingARendererUseItsTextFontTable) {
    const std::uint32_t r = NewRenderer(NewWindow(0));
    const std::uint32_t font = c_.NewId(), table = NewTable(7);
    // Entry 3: the font.
    ASSERT_NO_FATAL_FAILURE(SetRomanFont(font, table));
    // Without a table of its own the renderer measures by the defaults.
    const wire::Bytes byDefault = CodeExtents(r);
    ASSERT_EQ(byDefault.size(), 24u + 24u);
    EXPECT_NE(wire::Bytes(byDefault.begin() + 24, byDefault.end()), wire::Bytes(24, 0));
    ExpectOk(Change(r, 0x2000).Put32(table));
    const wire::Bytes byTable = CodeExtents(table);
    ASSERT_EQ(byTable.size(), 24u + 24u);
    EXPECT_EQ(CodeExtents(r), byTable);
}

// Indexed colour 1 of the default colour table is white, which the default
// approximation (a 6 x 6 x 6 cube above 16) makes 16 + 5 + 30 + 180.
constexpr std::uint32_t kMarkerPixel = 231;

TEST_P(PexRendererTest, MarkersLandOnTheDevicePointsOfTheirPositions) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    const std::uint32_t r = NewRenderer(wid);
    // NPC (x, y) is device (100 x, 100 - 100 y) on a 100 x 100 window.
    const std::vector<std::array<float, 2>> npc = {{0.25f, 0.75f}, {0.5f, 0.5f}, {0.75f, 0.25f}};
    PexRequest oc = RenderCommands(r, 1);
    PutMarker(oc, npc);
    Draw(r, wid, oc);
    std::vector<std::array<std::int16_t, 4>> segs;
    for (const auto& p : npc)
        Asterisk(segs, static_cast<std::int16_t>(100 * p[0]),
                 static_cast<std::int16_t>(100 - 100 * p[1]));
    Segments(reference, kMarkerPixel, segs);
    EXPECT_EQ(Image(wid), Image(reference));
}

TEST_P(PexRendererTest, TheCornerIsDrawnAndPositionsOutsideDrawNothing) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    const std::uint32_t r = NewRenderer(wid);
    PexRequest oc = RenderCommands(r, 2);
    PutMarker(oc, {{1.0f, 1.0f}});
    PutMarker(oc, {{1.5f, 0.5f}, {0.5f, -0.25f}, {-2.0f, 3.0f}});
    Draw(r, wid, oc);
    std::vector<std::array<std::int16_t, 4>> segs;
    Asterisk(segs, 100, 0);
    Segments(reference, kMarkerPixel, segs);
    EXPECT_EQ(Image(wid), Image(reference));

    // Only outside: the window stays as it was.
    const std::uint32_t empty = NewWindow(240);
    const std::uint32_t r2 = NewRenderer(empty);
    PexRequest none = RenderCommands(r2, 1);
    PutMarker(none, {{2.0f, 2.0f}, {-1.0f, 0.5f}});
    Draw(r2, empty, none);
    EXPECT_EQ(Image(empty), wire::Bytes(Image(NewWindow(360)).size(), 0));
}

// Every marker type at scale 2.5, against core references the test draws
// at the device points it computes itself.
TEST_P(PexRendererTest, EachMarkerTypeAtScaleTwoAndAHalfMatchesItsCoreReference) {
    const std::vector<std::array<float, 2>> npc = {{0.25f, 0.75f}, {0.6f, 0.3f}};
    const float scale = 2.5f, k = 0.7071f;
    for (std::uint16_t type = 1; type <= 6; type++) {
        SCOPED_TRACE(type);
        const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
        const std::uint32_t r = NewRenderer(wid);
        PexRequest oc = RenderCommands(r, 3);
        oc.BeginCommand(1, 2);
        oc.Put16(type).Put16(0);
        oc.BeginCommand(2, 2);
        oc.PutFloat(scale);
        PutMarker(oc, npc);
        Draw(r, wid, oc);

        const std::uint32_t gc = NewGC(reference, kMarkerPixel);
        auto end = [](std::int16_t c, float d) {
            return static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<float>(c) + d));
        };
        std::vector<std::array<float, 4>> unit;
        if (type == 2 || type == 3) unit = {{-1, 0, 1, 0}, {0, -1, 0, 1}};
        if (type == 3) unit.insert(unit.end(), {{-k, -k, k, k}, {k, -k, -k, k}});
        if (type == 5) unit = {{-1, -1, 1, 1}, {1, -1, -1, 1}};
        wire::Request draw = c_.Make(type == 1   ? X_PolyPoint
                                     : type == 4 ? X_PolyArc
                                                 : X_PolySegment);
        draw.Put32(reference).Put32(gc);
        for (const auto& p : npc) {
            const auto x = static_cast<std::int16_t>(100 * p[0]);
            const auto y = static_cast<std::int16_t>(100 - 100 * p[1]);
            if (type == 1)
                draw.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
            if (type == 4)
                draw.Put16(static_cast<std::uint16_t>(x - 2))
                    .Put16(static_cast<std::uint16_t>(y - 2))
                    .Put16(5)
                    .Put16(5)
                    .Put16(0)
                    .Put16(23040);
            for (const auto& u : unit)
                draw.Put16(end(x, scale * u[0]))
                    .Put16(end(y, scale * u[1]))
                    .Put16(end(x, scale * u[2]))
                    .Put16(end(y, scale * u[3]));
        }
        if (type != 6) {
            EXPECT_FALSE(c_.Do(draw));
        }
        EXPECT_EQ(Image(wid), Image(reference));
    }
}

// A polyline set clipped to the unit NPC cube: the one inside whole, the
// one crossing x = 1 ended at the boundary, the one outside and a single
// vertex not at all; against core PolyLine at the device points.
TEST_P(PexRendererTest, PolylinesAreClippedToTheCubeAndMatchCorePolyLines) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    const std::uint32_t r = NewRenderer(wid);
    using Line = std::vector<std::array<float, 2>>;
    const std::vector<Line> set = {{{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}},
                                   {{0.5f, 0.5f}, {1.5f, 0.5f}},
                                   {{1.25f, 0.25f}, {1.75f, 0.75f}}};
    std::uint16_t units = 3;
    for (const Line& l : set)
        units = static_cast<std::uint16_t>(units + 1 + 3 * l.size());
    PexRequest oc = RenderCommands(r, 2);
    oc.BeginCommand(87, units).Put16(1).Put16(0).Put32(static_cast<std::uint32_t>(set.size()));
    for (const Line& l : set) {
        oc.Put32(static_cast<std::uint32_t>(l.size()));
        for (const auto& p : l)
            oc.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
    }
    oc.BeginCommand(85, 4).PutFloat(0.5f).PutFloat(0.9f).PutFloat(0);
    Draw(r, wid, oc);

    const std::uint32_t gc = NewGC(reference, kMarkerPixel);
    const std::vector<std::vector<std::array<std::uint16_t, 2>>> device = {
        {{25, 75}, {75, 75}, {75, 25}}, {{50, 50}, {100, 50}}};
    for (const auto& line : device) {
        wire::Request draw = c_.Make(X_PolyLine, 0).Put32(reference).Put32(gc);
        for (const auto& p : line)
            draw.Put16(p[0]).Put16(p[1]);
        EXPECT_FALSE(c_.Do(draw));
    }
    EXPECT_EQ(Image(wid), Image(reference));
}

// Two-vertex polylines one after another, 3D and 2D, in counts round the
// four a wide step takes and past what one run holds, one crossing the
// cube among them: core PolySegment's pixels at the device points.
TEST_P(PexRendererTest, RunsOfSegmentsMatchCorePolySegment) {
    for (const std::uint32_t count : {1u, 3u, 4u, 7u, 9u, 600u}) {
        for (const bool twoD : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (twoD ? " 2D" : " 3D"));
            const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
            const std::uint32_t r = NewRenderer(wid);
            PexRequest oc = RenderCommands(r, count);
            const std::uint32_t gc = NewGC(reference, kMarkerPixel);
            wire::Request core = c_.Make(X_PolySegment, 0).Put32(reference).Put32(gc);
            for (std::uint32_t i = 0; i < count; i++) {
                const int x = 5 + static_cast<int>(i * 7 % 80),
                          y = 5 + static_cast<int>(i * 11 % 80);
                // The fifth runs out past x = 1 along its row and is ended
                // at the edge.
                const int x2 = i == 4 ? 130 : x + 9, y2 = i == 4 ? y : y + static_cast<int>(i % 5);
                oc.BeginCommand(twoD ? 86 : 85, twoD ? 5 : 7);
                for (const auto& [px, py] : {std::pair{x, y}, std::pair{x2, y2}}) {
                    oc.PutFloat(px / 100.0f).PutFloat(1 - py / 100.0f);
                    if (!twoD) oc.PutFloat(0);
                }
                core.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
                core.Put16(static_cast<std::uint16_t>(i == 4 ? 100 : x2));
                core.Put16(static_cast<std::uint16_t>(y2));
            }
            Draw(r, wid, oc);
            EXPECT_FALSE(c_.Do(core));
            EXPECT_EQ(Image(wid), Image(reference));
        }
    }
}

// A solid triangle crossing x = 1 and y = 1 is filled as the square
// inside, as core FillPoly fills it at the device points.
TEST_P(PexRendererTest, AFilledTriangleIsClippedToTheCubeAndMatchesCoreFillPoly) {
    const std::uint32_t wid = NewWindow(0), reference = NewWindow(120);
    const std::uint32_t r = NewRenderer(wid);
    PexRequest oc = RenderCommands(r, 2);
    oc.BeginCommand(29, 2).Put16(2).Put16(0);
    oc.BeginCommand(89, 11).Put16(2).Put16(0);
    for (const auto& p :
         std::vector<std::array<float, 2>>{{0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}})
        oc.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0);
    Draw(r, wid, oc);

    const std::uint32_t gc = NewGC(reference, kMarkerPixel);
    wire::Request fill = c_.Make(X_FillPoly).Put32(reference).Put32(gc).Put8(2).Put8(0).Put16(0);
    for (const auto& p :
         std::vector<std::array<std::uint16_t, 2>>{{50, 50}, {100, 50}, {100, 0}, {50, 0}})
        fill.Put16(p[0]).Put16(p[1]);
    EXPECT_FALSE(c_.Do(fill));
    const wire::Bytes image = Image(wid);
    EXPECT_NE(image, wire::Bytes(image.size(), 0));
    EXPECT_EQ(image, Image(reference));
}

// The scene's own geometry, worked out in doubles: the rotation about the z
// axis through (0.5, 0.5), clipping to the view's limits and the device
// points of a 128 x 128 window (y up, coordinates rounded half away from
// zero).
namespace scene {

using P2 = std::array<double, 2>;
constexpr float kRotation[16] = {0.8f, -0.6f, 0, 0.4f, 0.6f, 0.8f, 0, -0.2f,
                                 0,    0,     1, 0,    0,    0,    0, 1};
constexpr float kLow = 0.1f, kHigh = 0.9f;
constexpr int kSize = 128;

P2 Rotated(const std::array<float, 2>& p) {
    const auto m = [](int i) { return static_cast<double>(kRotation[i]); };
    return {m(0) * p[0] + m(1) * p[1] + m(2) * 0.5 + m(3),
            m(4) * p[0] + m(5) * p[1] + m(6) * 0.5 + m(7)};
}

// One device coordinate; a value too near a rounding step fails the test,
// as float and double arithmetic could round it apart.
std::int16_t Device(double v) {
    const double frac = v - std::floor(v);
    EXPECT_GT(std::abs(frac - 0.5), 0.02) << "device coordinate " << v << " is ambiguous";
    return static_cast<std::int16_t>(std::lround(v));
}
std::array<std::int16_t, 2> DevicePoint(const P2& p) {
    return {Device(p[0] * kSize), Device(kSize - p[1] * kSize)};
}

P2 Lerp(const P2& a, const P2& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}

// The inside runs of a polyline: a run ends where the line leaves the
// limits and a new one starts where it comes back.
std::vector<std::vector<P2>> ClipPolyline(const std::vector<P2>& v) {
    std::vector<std::vector<P2>> runs;
    bool open = false;
    for (std::size_t i = 0; i + 1 < v.size(); i++) {
        const P2 &a = v[i], &b = v[i + 1];
        double t0 = 0, t1 = 1;
        for (int axis = 0; axis < 2; axis++) {
            const double d = b[axis] - a[axis];
            for (const auto& [p, q] :
                 {std::pair{-d, a[axis] - kLow}, std::pair{d, kHigh - a[axis]}}) {
                if (p == 0) {
                    if (q < 0) t0 = 2;
                } else if (p < 0) {
                    t0 = std::max(t0, q / p);
                } else {
                    t1 = std::min(t1, q / p);
                }
            }
        }
        if (t0 > t1) {
            open = false;
            continue;
        }
        if (!open || t0 > 0) runs.push_back({Lerp(a, b, t0)});
        runs.back().push_back(Lerp(a, b, t1));
        open = t1 == 1;
    }
    return runs;
}

// A contour clipped by each limit in turn.
std::vector<P2> ClipContour(std::vector<P2> v) {
    for (int axis = 0; axis < 2; axis++)
        for (const bool low : {true, false}) {
            const auto inside = [&](const P2& p) {
                return low ? p[axis] >= kLow : p[axis] <= kHigh;
            };
            const double limit = low ? kLow : kHigh;
            std::vector<P2> out;
            for (std::size_t i = 0; i < v.size(); i++) {
                const P2 &a = v[i], &b = v[(i + 1) % v.size()];
                if (inside(a)) out.push_back(a);
                if (inside(a) != inside(b))
                    out.push_back(Lerp(a, b, (limit - a[axis]) / (b[axis] - a[axis])));
            }
            v = out;
        }
    return v;
}

} // namespace scene

// The showcase: a structure with a view index, a rotation about z, solid
// interiors, a line and a surface colour, a triangle and a set of two
// contours crossing the view's limits 0.1 .. 0.9, and a polyline set of
// one line crossing them, one inside and one outside, drawn by
// RenderNetwork.  The window matches one drawn with core FillPoly and
// PolyLine, one call per clipped contour or run, at the device points the
// test works out, in the pixels of the default colour approximation.
TEST_P(PexRendererTest, AClippedRotatedSceneMatchesCoreFillPolyAndPolyLine) {
    using Path = std::vector<std::array<float, 2>>;
    const Path triangle = {{0.26f, 0.21f}, {1.0f, 0.35f}, {0.45f, 1.01f}};
    const std::vector<Path> contours = {
        {{0.01f, 0.41f}, {0.35f, 0.4f}, {0.35f, 0.75f}, {0.01f, 0.75f}},
        {{0.6f, 0.63f}, {0.76f, 0.61f}, {0.67f, 0.79f}}};
    const std::vector<Path> lines = {{{0.5f, 0.55f}, {1.05f, 0.6f}, {0.7f, 0.3f}},
                                     {{0.4f, 0.4f}, {0.6f, 0.45f}, {0.55f, 0.62f}, {0.42f, 0.55f}},
                                     {{1.4f, 1.3f}, {1.6f, 1.5f}, {1.3f, 1.6f}}};
    constexpr std::uint32_t kRed = 16 + 5, kGreen = 16 + 5 * 6;
    constexpr std::uint32_t ViewTable = 0x80;

    const std::uint32_t wid = NewWindow(0, scene::kSize), reference = NewWindow(140, scene::kSize);
    const std::uint32_t views = NewTable(9);
    PexRequest entry = Make(SetTableEntries);
    entry.PutFormat().Put32(views).Put16(1).Put16(1).Put16(7).Put16(0);
    for (float v : {scene::kLow, scene::kLow, 0.0f, scene::kHigh, scene::kHigh, 1.0f})
        entry.PutFloat(v);
    for (int m = 0; m < 2; m++)
        for (int i = 0; i < 16; i++)
            entry.PutFloat(i % 5 == 0 ? 1.0f : 0.0f);
    ExpectOk(entry);
    const std::uint32_t r = c_.NewId();
    ExpectOk(Create(r, wid, ViewTable).Put32(views));

    auto points = [](PexRequest& to, const Path& path) {
        for (const auto& p : path)
            to.PutFloat(p[0]).PutFloat(p[1]).PutFloat(0.5f);
    };
    auto units = [](const std::vector<Path>& paths) {
        std::uint16_t n = 0;
        for (const Path& p : paths)
            n = static_cast<std::uint16_t>(n + 1 + 3 * p.size());
        return n;
    };
    const std::uint32_t s = c_.NewId();
    ExpectOk(Make(CreateStructure).Put32(s));
    PexRequest store = Make(StoreElements);
    store.PutFormat().Put32(s).Put32(8);
    store.BeginCommand(57, 18).Put16(2).Put16(0); // replace the local transform
    for (float v : scene::kRotation)
        store.PutFloat(v);
    store.BeginCommand(65, 2).Put16(1).Put16(0);
    store.BeginCommand(29, 2).Put16(2).Put16(0);
    store.BeginCommand(25, 5).Put16(1).Put16(0).PutFloat(1).PutFloat(0).PutFloat(0);
    store.BeginCommand(32, 5).Put16(1).Put16(0).PutFloat(0).PutFloat(1).PutFloat(0);
    store.BeginCommand(89, static_cast<std::uint16_t>(2 + 3 * triangle.size())).Put16(0).Put16(0);
    points(store, triangle);
    store.BeginCommand(92, static_cast<std::uint16_t>(3 + units(contours))).Put16(0).Put16(0);
    store.Put32(static_cast<std::uint32_t>(contours.size()));
    for (const Path& c : contours) {
        store.Put32(static_cast<std::uint32_t>(c.size()));
        points(store, c);
    }
    store.BeginCommand(87, static_cast<std::uint16_t>(3 + units(lines))).Put16(1).Put16(0);
    store.Put32(static_cast<std::uint32_t>(lines.size()));
    for (const Path& l : lines) {
        store.Put32(static_cast<std::uint32_t>(l.size()));
        points(store, l);
    }
    ExpectOk(store);
    ExpectOk(Make(RenderNetwork).Put32(r).Put32(wid).Put32(s));

    auto rotated = [](const Path& path) {
        std::vector<scene::P2> out;
        for (const auto& p : path)
            out.push_back(scene::Rotated(p));
        return out;
    };
    auto newGC = [&](std::uint32_t pixel) { return NewGC(reference, pixel); };
    auto put = [](wire::Request& to, const std::vector<scene::P2>& path) {
        for (const scene::P2& p : path) {
            const auto d = scene::DevicePoint(p);
            to.Put16(static_cast<std::uint16_t>(d[0])).Put16(static_cast<std::uint16_t>(d[1]));
        }
    };
    const std::uint32_t green = newGC(kGreen), red = newGC(kRed);
    std::vector<Path> fills = {triangle};
    fills.insert(fills.end(), contours.begin(), contours.end());
    for (const Path& f : fills) {
        const std::vector<scene::P2> clipped = scene::ClipContour(rotated(f));
        ASSERT_GE(clipped.size(), 3u);
        wire::Request fill =
            c_.Make(X_FillPoly).Put32(reference).Put32(green).Put8(0).Put8(0).Put16(0);
        put(fill, clipped);
        EXPECT_FALSE(c_.Do(fill));
    }
    std::vector<std::size_t> runs;
    for (const Path& l : lines) {
        const auto pieces = scene::ClipPolyline(rotated(l));
        runs.push_back(pieces.size());
        for (const auto& piece : pieces) {
            wire::Request draw = c_.Make(X_PolyLine, 0).Put32(reference).Put32(red);
            put(draw, piece);
            EXPECT_FALSE(c_.Do(draw));
        }
    }
    // Out and back in, inside, outside.
    EXPECT_EQ(runs, (std::vector<std::size_t>{2, 1, 0}));
    const wire::Bytes image = Image(wid, scene::kSize);
    EXPECT_NE(image, wire::Bytes(image.size(), 0));
    EXPECT_EQ(image, Image(reference, scene::kSize));
}

// Hostile coordinates in polylines and fill areas draw what they can and
// leave the server answering.
TEST_P(PexRendererTest, HostileCoordinatesInLinesAndFillAreasAreSurvived) {
    const std::uint32_t wid = NewWindow(0);
    const std::uint32_t r = NewRenderer(wid);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::array<float, 3>> points = {
        {0.5f, 0.5f, 0},     {nan, 0.5f, 0},    {inf, -inf, 0},     {1e38f, 0.25f, 0},
        {0.25f, 1e38f, nan}, {0.75f, 0.75f, 0}, {-1e38f, 0.5f, inf}};
    PexRequest oc = RenderCommands(r, 4);
    oc.BeginCommand(29, 2).Put16(2).Put16(0);
    oc.BeginCommand(85, static_cast<std::uint16_t>(1 + 3 * points.size()));
    for (const auto& p : points)
        oc.PutFloat(p[0]).PutFloat(p[1]).PutFloat(p[2]);
    oc.BeginCommand(89, static_cast<std::uint16_t>(2 + 3 * points.size())).Put16(0).Put16(0);
    for (const auto& p : points)
        oc.PutFloat(p[0]).PutFloat(p[1]).PutFloat(p[2]);
    oc.BeginCommand(87, static_cast<std::uint16_t>(4 + 3 * points.size()))
        .Put16(1)
        .Put16(0)
        .Put32(1)
        .Put32(static_cast<std::uint32_t>(points.size()));
    for (const auto& p : points)
        oc.PutFloat(p[0]).PutFloat(p[1]).PutFloat(p[2]);
    Draw(r, wid, oc);
    EXPECT_GT(Image(wid).size(), 0u);
}

TEST_P(PexRendererTest, StoredMarkersDrawnByANetworkGiveTheSamePixels) {
    const std::uint32_t immediate = NewWindow(0), network = NewWindow(120);
    const std::vector<std::array<float, 2>> npc = {{0.125f, 0.25f}, {0.625f, 0.875f}};
    const std::uint32_t r = NewRenderer(immediate);
    PexRequest oc = RenderCommands(r, 1);
    PutMarker(oc, npc);
    Draw(r, immediate, oc);
    const std::uint32_t s = c_.NewId();
    ExpectOk(Make(CreateStructure).Put32(s));
    PexRequest store = Make(StoreElements);
    store.PutFormat().Put32(s).Put32(1);
    PutMarker(store, npc);
    ExpectOk(store);
    ExpectOk(Make(RenderNetwork).Put32(NewRenderer(network)).Put32(network).Put32(s));
    const wire::Bytes drawn = Image(immediate);
    EXPECT_NE(drawn, wire::Bytes(drawn.size(), 0));
    EXPECT_EQ(Image(network), drawn);
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexRendererTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
