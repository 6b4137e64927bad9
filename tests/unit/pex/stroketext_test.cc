// Stroke text through the pipeline with a small font of the test's own:
// layout along the paths, the glyph offsets, the text matrices, annotation
// placement and its connection line, hostile values, and the text GC.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/matrix.h"
#include "pex/device/pipelists.h"
#include "pex/device/stroketext.h"
#include "support/test_screen.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/pexalloc.h"
#include "unit/pex/rendererfixture.h"
#include "unit/pex/textfont.h"

namespace {

using namespace pexdd;
using pextest::MemoryFont;
using Pt = std::array<int, 2>;
using Runs = std::vector<std::vector<Pt>>;

// Clipping coordinates are model coordinates; device units are 1/1024 of
// them, so that a height of 100/1024 makes one font unit one device unit.
constexpr float kUnitHeight = 100.0f / 1024.0f;

Runs captured, lines;

void Record(Runs& into, const ddPointList* l) {
    for (CARD32 s = 0; s < l->numLists; s++) {
        into.emplace_back();
        const auto* p = reinterpret_cast<const INT16*>(l->lists[s].points);
        for (CARD32 j = 0; j < l->lists[s].numPoints; j++)
            into.back().push_back({p[2 * j], p[2 * j + 1]});
    }
}
int CaptureText(ddRenderer*, ddContext*, void* p) {
    Record(captured, static_cast<ddPointList*>(p));
    return Success;
}
int CaptureLine(ddRenderer*, ddContext*, void* p) {
    Record(lines, static_cast<ddPointList*>(p));
    return Success;
}

// The glyphs' strokes at an offset.
Runs Shifted(const Runs& r, int dx, int dy) {
    Runs out = r;
    for (auto& run : out)
        for (Pt& p : run)
            p = {p[0] + dx, p[1] + dy};
    return out;
}
Runs Joined(std::initializer_list<Runs> parts) {
    Runs out;
    for (const Runs& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Runs kA = {{{0, 0}, {30, 100}, {60, 0}}};
const Runs kB = {{{0, 0}, {0, 100}}};
const Runs kStar = {{{0, 50}, {30, 50}}};

class StrokeTextTest : public pextest::PixmapRendererFixture {
  protected:
    void SetUp() override {
        PixmapRendererFixture::SetUp();
        DynamicDDContext* l = c_->top;
        for (auto* m : {l->mcToWc, l->wcToNpc, l->npcToCc, l->mcToCc, l->wcToCc, l->mcToNpc})
            miMatIdent(m);
        miMatIdent(l->ccToDc);
        l->ccToDc[0][0] = l->ccToDc[1][1] = 1024.0f;
        ddResolvedAttrs* a = c_->resolvedAttrs;
        a->charHeight = a->atextHeight = kUnitHeight;
        a->charUpVector = a->atextUpVector = {0, 1};
        a->charExpansion = 1;
        a->charSpacing = 0;
        a->textPath = a->atextPath = 0;
        a->textAlignment = a->atextAlignment = {0, 0};
        a->atextStyle = 1;
        a->textFontIndex = 1;
        saved_ = defaultPEXFont;
        defaultPEXFont = font_.Handle();
        c_->primitives.text = CaptureText;
        c_->primitives.polyline = CaptureLine;
        captured.clear();
        lines.clear();
    }
    void TearDown() override {
        defaultPEXFont = saved_;
        PixmapRendererFixture::TearDown();
    }
    // A text command of the type: its floats, then the fragments.
    static ddElement* Parse(int type, const std::vector<float>& floats, const pextest::String& s) {
        ocbuild::Oc o(type);
        for (float f : floats)
            o.F(f);
        o.U16(static_cast<std::uint16_t>(s.size())).Pad(2);
        for (CARD8 b : pextest::Fragments(s))
            o.U8(b);
        const std::vector<std::uint8_t> bytes = o.Done();
        ddElement* e = nullptr;
        EXPECT_EQ(ParseOutputCommand(bytes.data(), bytes.size(), &e), Success);
        return e;
    }
    int Run(int type, const std::vector<float>& floats, const pextest::String& s) {
        ddElement* e = Parse(type, floats, s);
        if (!e) return -1;
        const int st = r_->executeTable[type](r_, e);
        DestroyOutputCommand(e);
        return st;
    }
    int Text2D(const char* s, float x = 0, float y = 0) {
        return Run(82, {x, y}, pextest::Text(s));
    }

    // 'A' 60 and 'B' 40 wide, '*' 30, ' ' 20 without strokes; top 100,
    // bottom -20.
    MemoryFont font_{100,
                     -20,
                     80,
                     {{'A', {60, {{{0, 0}, {30, 100}, {60, 0}}}}},
                      {'B', {40, {{{0, 0}, {0, 100}}}}},
                      {'*', {30, {{{0, 50}, {30, 50}}}}},
                      {' ', {20, {}}}}};
    PexFontHandle* saved_ = nullptr;
};

TEST_F(StrokeTextTest, GlyphsFollowOneAnotherAlongTheRightPath) {
    ASSERT_EQ(Text2D("AB"), Success);
    EXPECT_EQ(captured, Joined({kA, Shifted(kB, 60, 0)}));
    // Spacing is in units of the height, expansion stretches x only.
    captured.clear();
    c_->resolvedAttrs->charSpacing = 0.1f;
    c_->resolvedAttrs->charExpansion = -0.5f;
    ASSERT_EQ(Text2D("AB"), Success);
    EXPECT_EQ(captured, (Runs{{{0, 0}, {15, 100}, {30, 0}}, {{40, 0}, {40, 100}}}));
}

TEST_F(StrokeTextTest, TextCrossingTheCubeIsCutAtItsFace) {
    // A from device x 983 to 1043 is cut at 1024; B beyond it is gone.
    ASSERT_EQ(Text2D("AB", 0.96f, 0), Success);
    ASSERT_EQ(captured.size(), 1u);
    ASSERT_EQ(captured[0].size(), 3u);
    EXPECT_EQ(captured[0][0], (Pt{983, 0}));
    EXPECT_EQ(captured[0][1], (Pt{1013, 100}));
    EXPECT_EQ(captured[0][2][0], 1024);
    // Wholly inside, the same strokes come through whole.
    captured.clear();
    ASSERT_EQ(Text2D("AB", 0.5f, 0), Success);
    EXPECT_EQ(captured, Shifted(Joined({kA, Shifted(kB, 60, 0)}), 512, 0));
}

TEST_F(StrokeTextTest, StringsWithoutCharactersSpacesAndUnknownCodes) {
    // No characters: nothing, and success.
    EXPECT_EQ(Run(82, {0, 0}, {{1, 0, {}}, {1, 1, {}}}), Success);
    EXPECT_EQ(Run(81, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}), Success);
    EXPECT_TRUE(captured.empty());
    // A space moves the pen only.
    ASSERT_EQ(Text2D("A B"), Success);
    EXPECT_EQ(captured, Joined({kA, Shifted(kB, 80, 0)}));
    // Codes beyond the table, one, two and four bytes wide, are asterisks.
    captured.clear();
    ASSERT_EQ(Run(82, {0, 0}, {{1, 0, {200}}, {1, 1, {0x4142}}, {1, 2, {0x10041}}, {1, 0, {'B'}}}),
              Success);
    EXPECT_EQ(captured,
              Joined({kStar, Shifted(kStar, 30, 0), Shifted(kStar, 60, 0), Shifted(kB, 90, 0)}));
}

TEST_F(StrokeTextTest, TheLeftPathShiftsEveryGlyphByTheFirstWidth) {
    struct Case {
        float expansion;
        Runs want;
    };
    // Pen ends after A at -60 m, after B at -100 m; each glyph goes to the
    // pen before it less A's width, not its own.
    const Case cases[] = {
        {1, Joined({Shifted(kA, -60, 0), Shifted(kB, -120, 0)})},
        {-2, {{{-120, 0}, {-60, 100}, {0, 0}}, {{-240, 0}, {-240, 100}}}},
    };
    c_->resolvedAttrs->textPath = PEXPathLeft;
    for (const Case& k : cases) {
        captured.clear();
        c_->resolvedAttrs->charExpansion = k.expansion;
        ASSERT_EQ(Text2D("AB"), Success);
        EXPECT_EQ(captured, k.want) << k.expansion;
    }
}

TEST_F(StrokeTextTest, UpAndDownCentreEachGlyphByTheWidthBeforeIt) {
    // A line is top - bottom = 120 high.  The first glyph is centred by its
    // own width (A: 30), the second by A's again, not by B's (20).
    c_->resolvedAttrs->textPath = PEXPathUp;
    ASSERT_EQ(Text2D("AB"), Success);
    EXPECT_EQ(captured, Joined({Shifted(kA, -30, 0), Shifted(kB, -30, 120)}));
    // Down: the alignment puts the top of the first line at 0.
    captured.clear();
    c_->resolvedAttrs->textPath = PEXPathDown;
    ASSERT_EQ(Text2D("AB"), Success);
    EXPECT_EQ(captured, Joined({Shifted(kA, -30, -100), Shifted(kB, -30, -220)}));
}

TEST_F(StrokeTextTest, TheUpVectorTurnsTheTextAndTheAlignmentMovesIt) {
    // Up (-1, 0): the base runs along +y and up along -x.
    c_->resolvedAttrs->charUpVector = {-3, 0};
    ASSERT_EQ(Text2D("B", 0.25f, 0.125f), Success);
    EXPECT_EQ(captured, (Runs{{{256, 128}, {156, 128}}}));
    // (Half, Center) on path Right: x about the middle, y about 50.
    captured.clear();
    c_->resolvedAttrs->charUpVector = {0, 1};
    c_->resolvedAttrs->textAlignment = {PEXValignHalf, PEXHalignCenter};
    ASSERT_EQ(Text2D("AB"), Success);
    EXPECT_EQ(captured, Joined({Shifted(kA, -50, -50), Shifted(kB, 10, -50)}));
}

TEST_F(StrokeTextTest, ParallelDirectionsLeaveThePlaneOut) {
    const std::vector<float> plane = {0.25f, 0.125f, 0.5f, 0, 1, 0, -1, 0, 0};
    ASSERT_EQ(Run(81, plane, pextest::Text("B")), Success);
    // Directions (0, 1, 0) and (-1, 0, 0): the text's x runs along y.
    EXPECT_EQ(captured, (Runs{{{256, 128}, {156, 128}}}));
    captured.clear();
    ASSERT_EQ(Run(81, {0.25f, 0.125f, 0.5f, 1, 0, 0, 2, 0, 0}, pextest::Text("B")), Success);
    EXPECT_EQ(captured, kB);
}

TEST_F(StrokeTextTest, UpVectorsWithoutADirectionDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (ddVector2D up :
         {ddVector2D{0, 0}, ddVector2D{nan, 1}, ddVector2D{inf, 0}, ddVector2D{-0.0f, 0.0f}}) {
        c_->resolvedAttrs->charUpVector = c_->resolvedAttrs->atextUpVector = up;
        c_->resolvedAttrs->atextStyle = 2;
        EXPECT_EQ(Text2D("AB"), Success);
        EXPECT_EQ(Run(81, {0, 0, 0, 1, 0, 0, 0, 1, 0}, pextest::Text("AB")), Success);
        EXPECT_EQ(Run(84, {0.5f, 0.5f, 0, 0}, pextest::Text("AB")), Success);
        EXPECT_TRUE(captured.empty());
        // The connection line does not depend on the text.
        EXPECT_EQ(lines.size(), 1u);
        lines.clear();
    }
    // A tiny but real up vector is a direction.
    c_->resolvedAttrs->charUpVector = {0, 1e-40f};
    ASSERT_EQ(Text2D("B"), Success);
    EXPECT_EQ(captured, kB);
}

TEST_F(StrokeTextTest, HostileSizesNeitherHangNorMisbehave) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, 1e38f, -1e38f, 0.0f, 1e-38f};
    // A long string: every glyph loop runs once per code.
    const std::string text(300, 'A');
    ddResolvedAttrs* a = c_->resolvedAttrs;
    a->atextStyle = 2;
    for (float v : values)
        for (int field = 0; field < 4; field++) {
            a->charHeight = a->atextHeight = kUnitHeight;
            a->charExpansion = 1;
            a->charSpacing = 0;
            a->charUpVector = a->atextUpVector = {0, 1};
            float* target[] = {&a->charHeight, &a->charExpansion, &a->charSpacing,
                               &a->charUpVector.x};
            *target[field] = v;
            a->atextHeight = a->charHeight;
            a->atextUpVector = a->charUpVector;
            for (CARD16 path = 0; path <= 4; path++) {
                a->textPath = a->atextPath = static_cast<INT16>(path);
                EXPECT_EQ(Text2D(text.c_str()), Success);
                EXPECT_EQ(Run(81, {v, 0, 0, v, 1, 0, 0, v, 1}, pextest::Text("AB*")), Success);
                EXPECT_EQ(Run(83, {0.5f, 0.5f, 0, v, v, 0}, pextest::Text("AB")), Success);
            }
        }
    for (const auto& run : Joined({captured, lines}))
        EXPECT_GE(run.size(), 2u);
}

TEST_F(StrokeTextTest, AnnotationTextSitsAtItsPointAndConnectsToIt) {
    c_->resolvedAttrs->atextStyle = 2;
    // Reference point (0.5, 0.25), the text offset by (-0.25, 0.125).
    ASSERT_EQ(Run(84, {0.5f, 0.25f, -0.25f, 0.125f}, pextest::Text("B")), Success);
    EXPECT_EQ(captured, Shifted(kB, 256, 384));
    EXPECT_EQ(lines, (Runs{{{512, 256}, {256, 384}}}));
    captured.clear();
    lines.clear();
    ASSERT_EQ(Run(83, {0.5f, 0.25f, 0.5f, -0.25f, 0.125f, 0.25f}, pextest::Text("B")), Success);
    EXPECT_EQ(captured, Shifted(kB, 256, 384));
    EXPECT_EQ(lines, (Runs{{{512, 256}, {256, 384}}}));
    // Style 1: no line.
    captured.clear();
    lines.clear();
    c_->resolvedAttrs->atextStyle = 1;
    ASSERT_EQ(Run(84, {0.5f, 0.25f, -0.25f, 0.125f}, pextest::Text("B")), Success);
    EXPECT_EQ(captured.size(), 1u);
    EXPECT_TRUE(lines.empty());
}

TEST_F(StrokeTextTest, AnnotationOutsideTheCubeDrawsNothingAtAll) {
    c_->resolvedAttrs->atextStyle = 2;
    // Just beyond x = 1; the offset would bring the text into view.
    ASSERT_EQ(Run(84, {1.0001f, 0.25f, -0.5f, 0}, pextest::Text("B")), Success);
    ASSERT_EQ(Run(83, {0.5f, 0.25f, -1.0001f, -0.5f, 0, 0.5f}, pextest::Text("B")), Success);
    EXPECT_TRUE(captured.empty());
    EXPECT_TRUE(lines.empty());
    // On the boundary it is inside.
    ASSERT_EQ(Run(84, {1.0f, 0.25f, -0.5f, 0}, pextest::Text("B")), Success);
    EXPECT_EQ(captured, Shifted(kB, 512, 256));
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(StrokeTextTest, ModelClippingCutsPlainTextAndJudgesAnnotationByItsPoint) {
    // The half-space x >= 0.05 in model coordinates.
    c_->top->pcAttr->modelClip = 0;
    ddHalfSpace h{};
    h.point = {0.05f, 0, 0, 1};
    h.vector = {1, 0, 0};
    h.orig_point = h.point;
    h.orig_vector = h.vector;
    ASSERT_EQ(puAddToList(&h, 1, c_->top->pcAttr->modelClipVolume), Success);
    c_->flags |= DD_MCVOLUME_STALE | DD_MCTOWC_NORMAL_STALE;
    ASSERT_EQ(Text2D("AB"), Success);
    // A is cut at x = 51.2 font units; B is whole.
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0], (std::vector<Pt>{{51, 29}, {60, 0}}));
    EXPECT_EQ(captured[1], Shifted(kB, 60, 0)[0]);
    captured.clear();
    c_->resolvedAttrs->atextStyle = 2;
    ASSERT_EQ(Run(84, {0.01f, 0.25f, 0.5f, 0}, pextest::Text("B")), Success);
    EXPECT_TRUE(captured.empty());
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(Run(84, {0.25f, 0.25f, -0.25f, 0}, pextest::Text("B")), Success);
    EXPECT_EQ(captured, Shifted(kB, 0, 256));
    EXPECT_EQ(lines, (Runs{{{256, 256}, {0, 256}}}));
}

TEST_F(StrokeTextTest, StorageThatCannotBeHadEndsTheCommandWithAlloc) {
    c_->resolvedAttrs->atextStyle = 2;
    ddElement* text = Parse(82, {0, 0}, pextest::Text("AB"));
    ddElement* annotation = Parse(84, {0.5f, 0.25f, 0, 0}, pextest::Text("AB"));
    // Without characters only the connection line needs storage.
    ddElement* line = Parse(84, {0.5f, 0.25f, 0, 0}, {});
    ASSERT_TRUE(text && annotation && line);
    {
        pextest::Starved starved(
            {sizeof(miTextPlacement) * 2, 16 * sizeof(ddPointSubList), 3 * 12, 3 * 16});
        EXPECT_EQ(r_->executeTable[82](r_, text), BadAlloc);
        EXPECT_EQ(r_->executeTable[84](r_, annotation), BadAlloc);
        EXPECT_EQ(r_->executeTable[84](r_, line), BadAlloc);
    }
    EXPECT_TRUE(captured.empty());
    EXPECT_TRUE(lines.empty());
    // With storage again the same commands draw.
    EXPECT_EQ(r_->executeTable[84](r_, annotation), Success);
    EXPECT_EQ(captured.size(), 2u);
    EXPECT_EQ(lines.size(), 1u);
    for (ddElement* e : {text, annotation, line})
        DestroyOutputCommand(e);
}

TEST_F(StrokeTextTest, LayoutKeepsFontsOfTheFragmentsAndTheirLines) {
    MemoryFont tall{200, -50, 10, {{'A', 10.0f}}};
    PexTextFontEntry entry{};
    entry.numFonts = 2;
    for (PexFontHandle*& f : entry.fonts)
        f = font_.Handle();
    entry.fonts[1] = tall.Handle();
    // Set 2 is the tall font; 0 and 9 fall back to set 1.
    const pextest::String s = {{2, 0, {'A'}}, {0, 0, {'A'}}, {9, 0, {'B'}}};
    ocbuild::Oc o(82);
    o.F(0).F(0).U16(3).Pad(2);
    for (CARD8 b : pextest::Fragments(s))
        o.U8(b);
    const std::vector<std::uint8_t> bytes = o.Done();
    ddElement* e = nullptr;
    ASSERT_EQ(ParseOutputCommand(bytes.data(), bytes.size(), &e), Success);
    const ddTextOC* text = FormOf<ddTextOC>(e);
    EXPECT_EQ(miTextCharCount(text), 3u);
    miTextLayout layout{};
    const miTextStyle up{PEXPathUp, {0, 0}, 1, 0};
    ASSERT_EQ(miLayoutText(entry, up, text, 3, &layout), Success);
    ASSERT_EQ(layout.count, 3u);
    // Every line is the whole string's top - bottom = 250 high.
    EXPECT_FLOAT_EQ(layout.placements[0].y, 250);
    EXPECT_FLOAT_EQ(layout.placements[0].x, -5);
    EXPECT_FLOAT_EQ(layout.placements[1].x, -30);
    EXPECT_FLOAT_EQ(layout.placements[2].y, 750);
    EXPECT_EQ(layout.maxPaths, 1u);
    miFreeTextLayout(&layout);
    EXPECT_EQ(layout.placements, nullptr);
    DestroyOutputCommand(e);
}

TEST_F(StrokeTextTest, OneGlyphByItsOwnMatrixLandsWhereTheStringPutsIt) {
    // Placement 1 of "AB" (B) by X . T . E with X the identity: its strokes
    // in font units of the string, as the drawing path moves them.
    PexTextFontEntry entry{};
    entry.numFonts = 1;
    for (PexFontHandle*& f : entry.fonts)
        f = font_.Handle();
    ddElement* e = Parse(82, {0, 0}, pextest::Text("AB"));
    ASSERT_NE(e, nullptr);
    miTextLayout layout{};
    const miTextStyle style{PEXPathRight, {0, 0}, -2, 0.5f};
    ASSERT_EQ(miLayoutText(entry, style, FormOf<ddTextOC>(e), 2, &layout), Success);
    ASSERT_EQ(layout.count, 2u);
    float tx, ty, g[4][4];
    miGlyphOffset(layout, 1, style, &tx, &ty);
    EXPECT_FLOAT_EQ(tx, 170); // A's 60 x 2, then the spacing of 50
    EXPECT_FLOAT_EQ(ty, 0);
    miGlyphMatrix(ident4x4, tx, ty, 2, g);
    std::vector<ddPointSubList> headers(layout.maxPaths);
    ddPointList strokes = miStrokesAsList(layout.placements[1].strokes, headers.data());
    ddPointList* out = nullptr;
    ASSERT_EQ(miTransform(c_, &strokes, &out, g, nullptr, DD_HOMOGENOUS_POINT), Success);
    ASSERT_EQ(out->numLists, 1u);
    const auto* p = reinterpret_cast<const float*>(out->lists[0].points);
    EXPECT_FLOAT_EQ(p[0], 170);
    EXPECT_FLOAT_EQ(p[4], 170);
    EXPECT_FLOAT_EQ(p[5], 100);
    miFreeTextLayout(&layout);
    DestroyOutputCommand(e);
}

struct TextCall {
    GC* gc;
    CARD32 pixel;
    std::vector<Point> points;
};
std::vector<TextCall> textCalls;
void RecordPolylines(Drawable*, GC* gc, int, int n, Point* p) {
    textCalls.push_back({gc, gc->fgPixel, {p, p + n}});
}

TEST_F(StrokeTextTest, TheTextProcedureDrawsThroughTheTextGC) {
    textCalls.clear();
    tsupport::testOps.Polylines = RecordPolylines;
    c_->primitives.text = RenderPrimitiveTable.text;
    c_->resolvedAttrs->textColour.colourType = PEXIndexedColour;
    c_->resolvedAttrs->textColour.colour.index = 1;
    c_->flags |= DD_TEXT_GC_STALE;
    // 32 device units a clipping unit about (32, 32): B from (2, 10) to
    // (2, 40).
    miMatIdent(c_->top->ccToDc);
    c_->top->ccToDc[0][0] = c_->top->ccToDc[1][1] = 32.0f;
    c_->top->ccToDc[0][3] = c_->top->ccToDc[1][3] = 32.0f;
    c_->resolvedAttrs->charHeight = 30.0f / 32.0f;
    ASSERT_EQ(Text2D("B", -30.0f / 32.0f, -22.0f / 32.0f), Success);
    EXPECT_FALSE(c_->flags & DD_TEXT_GC_STALE);
    // One call through the text GC in the text colour.
    ASSERT_EQ(textCalls.size(), 1u);
    EXPECT_EQ(textCalls[0].gc, c_->gcs[DD_TEXT_GC]);
    CARD32 pixel = 0;
    ASSERT_EQ(miColourtoIndex(r_, 0, &c_->resolvedAttrs->textColour, &pixel), Success);
    EXPECT_EQ(textCalls[0].pixel, pixel);
    ASSERT_EQ(textCalls[0].points.size(), 2u);
    EXPECT_EQ(textCalls[0].points[0].x, 2);
    EXPECT_EQ(textCalls[0].points[0].y, 10);
    EXPECT_EQ(textCalls[0].points[1].x, 2);
    EXPECT_EQ(textCalls[0].points[1].y, 40);
}

} // namespace
