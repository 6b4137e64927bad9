// Stippled box fills by colour expansion on the mock engine, through the
// window and through the scratch buffer, against a pixel model of the
// stipple; boxes the engine cannot take go to the software fill.
#include <cstring>
#include <string>
#include <vector>

#include "hw/corvane/kaa/cvnBitmap.h"
#include "region/regionstr.h"
#include "unit/hw_kaa/bitmap_fixture.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;
using Stipple = Bitmap;

// The % operator keeps the sign of its left operand, so a negative remainder is moved up by m: -17
// % 8 is -1 and becomes 7, a usable stipple column.
long Mod(long a, long m) {
    const long r = a % m;
    return r < 0 ? r + m : r;
}

// Stippled boxes by their definition: the stipple tiled from the pattern
// origin in the drawable.
void ModelBoxes(refr::Image& fb, const Drawable* pDraw, const GC* pGC, const Stipple& s,
                const std::vector<Box>& boxes) {
    const bool opaque = pGC->fillStyle == FillOpaqueStippled;
    const int sw = s.pix.drawable.width, sh = s.pix.drawable.height;
    for (const Box& b : boxes)
        for (int y = b.y1; y < b.y2; y++)
            for (int x = b.x1; x < b.x2; x++) {
                // Boxes are in screen coordinates and the origin is in the drawable's, so both
                // offsets are subtracted: x 30 with origin 14 in a window at 5 reads stipple
                // column 11.
                const bool set = s.Bit(static_cast<int>(Mod(x - pGC->patOrg.x - pDraw->x, sw)),
                                       static_cast<int>(Mod(y - pGC->patOrg.y - pDraw->y, sh)));
                if (!set && !opaque) continue;
                fb.Put(x, y,
                       refr::Merge(pGC->alu, set ? pGC->fgPixel : pGC->bgPixel, fb.Get(x, y),
                                   pGC->planemask, fb.bpp));
            }
}

// The software fill: the model, counted, with the coordinates it was told.
struct FallBackSeen {
    int calls = 0, boxes = 0;
    // Starts true and is only and-ed, so one call with the flag clear keeps it false, while no
    // call at all leaves it true.
    bool screenCoordinates = true;
    // Set by Use, because the fill callback receives a GC that knows only the pixmap. Assigning a
    // new FallBackSeen clears it, so a reset has to come before Use.
    const Stipple* stipple = nullptr;
};
FallBackSeen seen;
void ModelFallBack(Drawable* pDraw, GC* pGC, int n, Box* pBox) {
    seen.calls++;
    seen.boxes += n;
    seen.screenCoordinates = seen.screenCoordinates && UsingStippleFallBack;
    // Painting the mock's own memory lets Check compare a mix of engine boxes and fallback boxes
    // as one picture.
    ModelBoxes(MockAccel::current()->memory(), pDraw, pGC, *seen.stipple,
               std::vector<Box>(pBox, pBox + n));
}

using Form = ExpandForm;
constexpr unsigned CPU = CE_SCANLINE_PAD_DWORD | CE_LEFT_EDGE_SKIP | CE_LEFT_EDGE_SKIP_ANY_X;
// Tests pick entries by index (0, 4, 5, 6, 7, 11 and 12), so a new form belongs at the end.
const Form forms[] = {
    {"window", CPU},
    {"window msb first", CPU | CE_MSB_FIRST},
    {"window fixed base", CPU | CE_FIXED_BASE},
    {"window msb first fixed base qword", CPU | CE_MSB_FIRST | CE_FIXED_BASE | CE_PAD_TO_QWORD},
    {"window qword", CPU | CE_PAD_TO_QWORD},
    {"window transparent only", CPU | CE_TRANSPARENT_ONLY},
    {"window skip at x >= 0 only", CE_SCANLINE_PAD_DWORD | CE_LEFT_EDGE_SKIP},
    {"scratch", CE_SCANLINE_ANY_WIDTH, ACCEL_SYNC_NEEDED, true},
    {"scratch msb first", CE_SCANLINE_ANY_WIDTH | CE_MSB_FIRST, ACCEL_SYNC_NEEDED, true},
    {"scratch one line no sync", CE_SCANLINE_ANY_WIDTH, ACCEL_SYNC_NEEDED | ACCEL_SCRATCH_NO_SYNC,
     true, 1},
    {"scratch three lines", CE_SCANLINE_ANY_WIDTH, ACCEL_SYNC_NEEDED, true, 3},
    {"scratch transparent only", CE_SCANLINE_ANY_WIDTH | CE_TRANSPARENT_ONLY, ACCEL_SYNC_NEEDED,
     true},
    {"scratch of 32 wide lines", 0, ACCEL_SYNC_NEEDED, true},
};

// Tests follow one path: Engine selects a form and its fill routine, Use loads the GC and the
// fallback's stipple, and Check fills and compares. SetUp starts with form 0, and the type
// parameter sets the pixel size.
template <class P> class StippleTest : public ExpandScreen<P> {
  protected:
    using Base = ExpandScreen<P>;
    void SetUp() override {
        Base::SetUp();
        const Box all{0, 0, this->VisibleW, this->VisibleH};
        this->priv.pCompositeClip = miRegionCreate(&all, 1);
        win.drawable = this->root.drawable;
        // The window is away from the screen's corner, so a fill that leaves out the drawable's
        // position shifts the stipple and fails.
        win.drawable.x = 5;
        win.drawable.y = 3;
        seen = FallBackSeen{};
        Engine(forms[0]);
    }
    void TearDown() override {
        miRegionDestroy(this->priv.pCompositeClip);
        Base::TearDown();
    }
    void Engine(const Form& f) {
        Base::Engine(f, f.scratch ? 256 : 64);
        AccelInfoRec& a = cvnAccelInfoRec;
        a.FillRectStippledFallBack = ModelFallBack;
        a.FillRectOpaqueStippledFallBack = ModelFallBack;
        fill = f.scratch ? cvnFillRectStippledScreenToScreenColorExpand
                         : cvnFillRectStippledCPUToScreenColorExpand;
    }
    // Only the address of s is kept, in the GC and in seen, so s must outlive the Check calls that
    // follow. The planemask is left as it was; tests whose result depends on it set it themselves.
    void Use(const Stipple& s, int style, int rop, Point org) {
        this->gc.stipple = const_cast<Pixmap*>(&s.pix);
        this->gc.fillStyle = static_cast<unsigned>(style);
        this->gc.alu = static_cast<CARD8>(rop);
        this->gc.patOrg = org;
        this->gc.fgPixel = Random();
        this->gc.bgPixel = Random();
        seen.stipple = &s;
    }
    CARD32 Random() { return static_cast<CARD32>(this->rng()) & refr::PixelMask(DepthOf<P>()); }
    // Fills the boxes and checks the visible frame against the model.
    void Check(const std::string& what, std::vector<Box> boxes) {
        refr::Image& fb = this->mock->memory();
        // The copy is taken before the fill, since raster ops and planemasks make the result
        // depend on the old pixels.
        refr::Image expect = fb;
        fill(&win.drawable, &this->gc, static_cast<int>(boxes.size()), boxes.data());
        this->mock->FinishExpansion();
        ModelBoxes(expect, &win.drawable, &this->gc, *seen.stipple, boxes);
        // Memory below the visible rows is left out, because scratch forms stage their lines
        // outside the picture.
        const size_t visible = static_cast<size_t>(fb.stride) * this->VisibleH;
        EXPECT_EQ(std::memcmp(fb.bytes.data(), expect.bytes.data(), visible), 0) << what;
        EXPECT_FALSE(this->mock->busy()) << what << ": no sync";
    }
    std::vector<MockCall> Calls(const std::string& name) const {
        std::vector<MockCall> out;
        for (const MockCall& c : this->mock->calls())
            if (c.name == name) out.push_back(c);
        return out;
    }

    Window win{};
    cvnBoxProc fill = nullptr;
};
TYPED_TEST_SUITE(StippleTest, Sizes, SizeNames);

TYPED_TEST(StippleTest, EveryFormDrawsTheStippleFromItsOrigin) {
    const std::vector<Box> boxes = {{0, 0, 1, 1},     {3, 2, 40, 9},    {1, 10, 96, 13},
                                    {45, 12, 93, 33}, {70, 30, 71, 40}, {7, 36, 60, 40}};
    const int sizes[][2] = {{8, 8}, {10, 5}, {33, 7}, {64, 3}, {5, 20}, {1, 1}};
    // The origin at 90 makes offsets negative: x 3 in the window at 5 gives -92, which has to wrap
    // to column 4 of an 8-wide stipple.
    const Point origins[] = {{0, 0}, {3, 1}, {90, 35}, {-17, -9}};
    for (const Form& f : forms) {
        this->Engine(f);
        int k = 0;
        for (const auto& sz : sizes) {
            Stipple s(sz[0], sz[1], &this->screen, this->rng);
            for (const Point org : origins)
                for (int style : {FillStippled, FillOpaqueStippled}) {
                    // Seven shares no factor with 16, so 16 cases in a row use all 16 raster ops:
                    // 0, 7, 14, 5 and so on. The 48 cases of a form use each op three times.
                    const int rop = (k++ * 7) % 16;
                    this->Use(s, style, rop, org);
                    this->gc.planemask = (k & 1) ? ~0u : 0x5a3c96e1u;
                    this->Check(std::string(f.name) + " stipple " + std::to_string(sz[0]) + "x" +
                                    std::to_string(sz[1]) + " origin " + std::to_string(org.x) +
                                    "," + std::to_string(org.y) + " rop " + std::to_string(rop) +
                                    (style == FillOpaqueStippled ? " opaque" : ""),
                                boxes);
                }
        }
        EXPECT_TRUE(seen.screenCoordinates) << f.name;
    }
}

TYPED_TEST(StippleTest, ABoxStartsAtItsStippleByteWithALeftSkip) {
    Stipple s(16, 8, &this->screen, this->rng);
    // x1 = 30 is stipple pixel 11 from the origin 14 in the window at 5:
    // 3 pixels into the stipple's second byte.
    this->Use(s, FillStippled, GXcopy, Point{14, 0});
    this->mock->ClearCalls();
    this->Check("left skip", {{30, 4, 50, 9}});
    // The expansion starts at the byte boundary: x is 30 - 3 = 27, the width 20 + 3 = 23, the
    // height 5, and the last argument drops the 3 leading pixels.
    const std::vector<MockCall> expect = {{"SubsequentCPUToScreenColorExpand", {27, 4, 23, 5, 3}}};
    EXPECT_EQ(this->Calls("SubsequentCPUToScreenColorExpand"), expect);
    // The scratch form reads the line from its skip'th bit.
    this->Engine(forms[7]);
    this->mock->ClearCalls();
    this->Check("scratch left skip", {{30, 4, 50, 9}});
    const long base = cvnAccelInfoRec.ScratchBufferOffset * 8L;
    const std::vector<MockCall> lines = this->Calls("SubsequentScanlineScreenToScreenColorExpand");
    // One call for each of the box's 5 rows. The count is asserted first because the loop below
    // would pass on an empty list.
    ASSERT_EQ(lines.size(), 5u);
    // 23 pixels in 4 bytes a slot, two slots in turn.
    for (size_t j = 0; j < lines.size(); j++)
        EXPECT_EQ(lines[j].args, (std::vector<long>{base + static_cast<long>(j % 2) * 32 + 3}))
            << j;
}

TYPED_TEST(StippleTest, StippleRowsRepeatDownTheBox) {
    // Every row of the stipple differs from the others.
    Stipple s(8, 8, &this->screen, this->rng);
    for (int r = 0; r < 8; r++)
        s.bytes[static_cast<size_t>(r) * s.stride] = static_cast<unsigned char>(r * 37 + 11);
    for (const Form& f : {forms[0], forms[7]}) {
        this->Engine(f);
        this->Use(s, FillOpaqueStippled, GXcopy, Point{0, 0});
        // A plain copy to all planes makes the old contents drop out, which the row-against-row
        // comparison needs; a masked plane would keep old bits that may differ between rows.
        this->gc.planemask = ~0u;
        this->Check(std::string(f.name) + " 20 rows", {{0, 0, 24, 20}});
        // Row 8 + r and 16 + r repeat row r.
        const refr::Image& fb = this->mock->memory();
        for (int y = 8; y < 20; y++)
            for (int x = 0; x < 24; x++)
                EXPECT_EQ(fb.Get(x, y), fb.Get(x, y % 8)) << x << "," << y;
    }
}

TYPED_TEST(StippleTest, PaddingToQwordsCountsTheWordsAfterTheSkip) {
    Stipple s(64, 4, &this->screen, this->rng);
    struct Case {
        int x1, w, h, phase;
        long words;
    };
    // Rows are whole dwords and the total is rounded up to an even count: 31 pixels in 3 rows are
    // 3 words, sent as 4. 30 pixels after a skip of 3 are 33 bits, so 2 words a row and 6 in all;
    // counted without the skip they would be 4.
    const Case cases[] = {
        {8, 33, 3, 0, 6}, {8, 33, 1, 0, 2}, {8, 31, 3, 0, 4}, {11, 30, 3, 3, 6}, {8, 31, 2, 0, 2}};
    this->Engine(forms[4]);
    for (const Case& c : cases) {
        // Solves the origin for the wanted phase, 5 being the window's x. For x1 = 11 and phase 3
        // the origin is 3, and pixel 11 reads stipple column 11 - 3 - 5 = 3.
        this->Use(s, FillStippled, GXcopy, Point{static_cast<INT16>(c.x1 - c.phase - 5), 0});
        const long before = this->mock->windowWords();
        this->Check("qword " + std::to_string(c.w) + "x" + std::to_string(c.h),
                    {{static_cast<INT16>(c.x1), 2, static_cast<INT16>(c.x1 + c.w),
                      static_cast<INT16>(2 + c.h)}});
        EXPECT_EQ(this->mock->windowWords() - before, c.words) << c.w << "x" << c.h;
    }
}

TYPED_TEST(StippleTest, ATransparencyOnlyEngineFillsTheBackgroundFirst) {
    Stipple s(16, 4, &this->screen, this->rng);
    for (const Form& f : {forms[5], forms[11]}) {
        this->Engine(f);
        this->Use(s, FillOpaqueStippled, GXcopy, Point{0, 0});
        this->gc.planemask = ~0u;
        this->mock->ClearCalls();
        this->Check(std::string(f.name) + " copy", {{4, 4, 30, 10}});
        const std::vector<MockCall>& calls = this->mock->calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], (MockCall{"SetupForFillRectSolid",
                                      {static_cast<int>(this->gc.bgPixel), GXcopy, ~0u}}));
        EXPECT_EQ(calls[1], (MockCall{"SubsequentFillRectSolid", {4, 4, 26, 6}}));
        const std::string setup = f.scratch ? "SetupForScanlineScreenToScreenColorExpand"
                                            : "SetupForCPUToScreenColorExpand";
        const std::vector<MockCall> setups = this->Calls(setup);
        ASSERT_EQ(setups.size(), 1u);
        // A background argument of -1 means transparent: the expansion adds only the set bits over
        // the background already painted. The argument has a different position in the two setup
        // calls.
        EXPECT_EQ(setups[0].args[f.scratch ? 4 : 0], -1) << f.name;
        EXPECT_EQ(seen.calls, 0);
        // Any other raster op cannot be done in two passes.
        this->Use(s, FillOpaqueStippled, GXxor, Point{0, 0});
        this->mock->ClearCalls();
        this->Check(std::string(f.name) + " xor", {{4, 4, 30, 10}, {40, 4, 60, 8}});
        // In two passes a set pixel would end as old ^ bg ^ fg instead of old ^ fg, so the engine
        // must stay untouched and both boxes go over in one call.
        EXPECT_TRUE(this->mock->calls().empty());
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.boxes, 2);
        // seen is not reset by Engine, and the next form expects zero calls again.
        seen.calls = seen.boxes = 0;
    }
}

TYPED_TEST(StippleTest, BoxesTheEngineCannotTakeGoToTheSoftwareFill) {
    Stipple narrow(16, 4, &this->screen, this->rng), wide(40, 4, &this->screen, this->rng);
    struct Case {
        const char* what;
        const Form& form;
        const Stipple& stipple;
        int scratchSize;
        std::vector<Box> boxes;
        int fallbackBoxes;
    };
    // The origin -1 puts x1 = 3 at column -1, which wraps to 15, 7 pixels past a byte boundary. In
    // the last case x1 = 1 is column 13, a skip of 5, and would start at -4; x1 = 9 is column 5
    // and starts at 4, so only the first box falls back.
    const Case cases[] = {
        // 80 pixels after a skip of 7 need 12 bytes a slot: two overflow 20.
        {"small scratch", forms[7], narrow, 20, {{3, 2, 83, 6}, {3, 10, 20, 12}}, 1},
        {"stipple wider than a word", forms[12], wide, 256, {{3, 2, 40, 6}}, 1},
        {"skip left of the screen", forms[6], narrow, 0, {{1, 2, 40, 6}, {9, 8, 40, 9}}, 1},
    };
    for (const Case& c : cases) {
        this->Engine(c.form);
        if (c.scratchSize) cvnAccelInfoRec.ScratchBufferSize = c.scratchSize;
        seen = FallBackSeen{};
        this->Use(c.stipple, FillStippled, GXcopy, Point{-1, 0});
        this->Check(c.what, c.boxes);
        EXPECT_EQ(seen.boxes, c.fallbackBoxes) << c.what;
        EXPECT_TRUE(seen.screenCoordinates) << c.what;
    }
}

TYPED_TEST(StippleTest, AnAllOnesBackgroundIsAPixelNotTransparency) {
    Stipple s(16, 4, &this->screen, this->rng);
    for (const Form& f : {forms[0], forms[7]}) {
        this->Engine(f);
        seen = FallBackSeen{};
        this->Use(s, FillOpaqueStippled, GXcopy, Point{0, 0});
        // Replaces the random background from Use. At 32 bits this pixel equals the -1 that marks
        // transparency, so the box has to go to the fallback; a narrower pixel, such as 0xFF at 8
        // bits, stays distinct from it.
        this->gc.bgPixel = ~0u;
        this->gc.planemask = ~0u;
        this->Check(std::string(f.name) + " all ones", {{4, 4, 30, 10}});
        // Only at 32 bits does the pixel stay all ones.
        EXPECT_EQ(seen.boxes, TypeParam::Bits == 32 ? 1 : 0) << f.name;
    }
}

} // namespace
