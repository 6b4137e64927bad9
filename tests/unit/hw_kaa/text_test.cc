// Text by colour expansion on the mock engine, for every transfer format it
// can declare, against a pixel model of glyph text; strings the engine must
// not draw go to the fallback whole.
#include <functional>
#include <string>
#include <vector>

#include "fontutil/font.h"
#include "hw/corvane/kaa/cvnExpand.h"
#include "hw/corvane/kaa/cvnText.h"
#include "region/regionstr.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// lsb and rsb bound the ink columns relative to the pen, width moves the pen, and ascent plus
// descent is the row count. A negative descent ends the glyph above the baseline: ascent 7 and
// descent -2 give 5 rows.
struct GlyphSpec {
    int lsb, rsb, width, ascent, descent;
};

// A font of random glyph bits with the metrics asked for.
struct TestFont {
    Font font{};
    // One CARD32 for each glyph row, with the leftmost pixel in bit 0. The glyphs point into these
    // buffers, so a copied TestFont would still point at the source's bits, while a moved one
    // takes the buffers along.
    std::vector<std::vector<CARD32>> bits;
    std::vector<CharInfo> glyphs;
    std::vector<CharInfo*> ptrs;

    TestFont(const std::vector<GlyphSpec>& specs, int fontAscent, int fontDescent, bool terminal,
             std::mt19937& rng) {
        bits.resize(specs.size());
        glyphs.resize(specs.size());
        CharMetrics& mx = font.info.maxbounds;
        mx = CharMetrics{-32767, -32767, -32767, -32767, -32767, 0};
        for (size_t i = 0; i < specs.size(); i++) {
            const GlyphSpec& g = specs[i];
            const int ink = g.rsb - g.lsb, rows = g.ascent + g.descent;
            // Shifting a 32-bit value by 32 is undefined, hence the separate case. An ink of 5
            // columns gives 0x1f, and empty or inverted ink gives 0.
            const CARD32 mask = ink >= 32 ? ~0u : ink <= 0 ? 0u : (1u << ink) - 1;
            bits[i].resize(rows > 0 ? rows : 1);
            for (CARD32& r : bits[i])
                r = rng() & mask;
            glyphs[i].metrics =
                CharMetrics{static_cast<INT16>(g.lsb),     static_cast<INT16>(g.rsb),
                            static_cast<INT16>(g.width),   static_cast<INT16>(g.ascent),
                            static_cast<INT16>(g.descent), 0};
            glyphs[i].bits = reinterpret_cast<char*>(bits[i].data());
            mx.leftSideBearing = std::max<INT16>(mx.leftSideBearing, g.lsb);
            mx.rightSideBearing = std::max<INT16>(mx.rightSideBearing, g.rsb);
            mx.characterWidth = std::max<INT16>(mx.characterWidth, g.width);
            mx.ascent = std::max<INT16>(mx.ascent, g.ascent);
            mx.descent = std::max<INT16>(mx.descent, g.descent);
        }
        font.info.fontAscent = static_cast<INT16>(fontAscent);
        font.info.fontDescent = static_cast<INT16>(fontDescent);
        font.info.terminalFont = terminal;
        // minbounds repeats maxbounds instead of holding the smallest metrics, so no test here may
        // depend on a true minimum.
        font.info.minbounds = font.info.maxbounds;
    }
    // The string of glyph indices.
    std::vector<CharInfo*> String(const std::vector<int>& idx) {
        std::vector<CharInfo*> s;
        for (int i : idx)
            s.push_back(&glyphs[i]);
        return s;
    }
};

// Glyph text by its definition: image text paints the background over the
// sum of character widths from font ascent to font descent, then the ink;
// poly text merges the foreground into the ink pixels.
void ModelText(refr::Image& fb, bool image, const FontInfo& fi, int x, int y,
               const std::vector<CharInfo*>& s, CARD32 fg, CARD32 bg, int rop, unsigned mask) {
    if (image) {
        int sum = 0;
        for (CharInfo* c : s)
            sum += c->metrics.characterWidth;
        // All of the background is painted before any ink, so ink that reaches into a neighbour's
        // cell survives.
        for (int j = y - fi.fontAscent; j < y + fi.fontDescent; j++)
            for (int i = x; i < x + sum; i++)
                fb.Put(i, j, refr::Merge(GXcopy, bg, fb.Get(i, j), mask, fb.bpp));
        rop = GXcopy;
    }
    int pen = x;
    for (CharInfo* c : s) {
        const CharMetrics& m = c->metrics;
        const CARD32* rows = reinterpret_cast<const CARD32*>(c->bits);
        for (int r = 0; r < m.ascent + m.descent; r++)
            for (int b = 0; b < m.rightSideBearing - m.leftSideBearing; b++)
                if (rows[r] >> b & 1) {
                    // Row 0 is the glyph's top: with pen 10, y 20, a left bearing of 1 and an
                    // ascent of 9, its bit 0 lands at (11, 11).
                    const int px = pen + m.leftSideBearing + b, py = y - m.ascent + r;
                    fb.Put(px, py, refr::Merge(rop, fg, fb.Get(px, py), mask, fb.bpp));
                }
        pen += m.characterWidth;
    }
}

int fallbackCalls = 0;
// Counts and draws nothing, so a string that ends up here leaves the picture unpainted.
void CountFallBack(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer) {
    fallbackCalls++;
}

// Engine builds a new mock and points the acceleration record at the window or scratch routines;
// Check then draws one string through the glyph entry point and compares the screen with
// ModelText. Engine has to run first, since it installs the routines and the fallbacks that Check
// counts.
template <class P> class TextTest : public AccelScreen<P> {
  protected:
    void SetUp() override {
        AccelScreen<P>::SetUp();
        Box all{0, 0, this->VisibleW, this->VisibleH};
        this->priv.pCompositeClip = miRegionCreate(&all, 1);
    }
    void TearDown() override {
        miRegionDestroy(this->priv.pCompositeClip);
        AccelScreen<P>::TearDown();
    }
    // A fresh engine with the given declarations over random memory.
    void Engine(unsigned ce, unsigned accel, int windowBytes, int range, int scratch) {
        // Destroys the old mock before the new one is built; assignment alone would construct the
        // second while the first still exists.
        this->mock.reset();
        MockConfig c;
        c.bitsPerPixel = P::Bits;
        c.width = this->VisibleW;
        c.height = this->MemoryH;
        c.colorExpandFlags = ce;
        c.accelFlags = accel;
        c.colorExpandWindow = windowBytes;
        c.colorExpandRange = range;
        c.scratchBufferSize = scratch;
        this->mock = std::make_unique<MockAccel>(c);
        // Random contents make pixels that were missed or wrongly touched stand out against the
        // model.
        this->mock->memory().Randomize(this->rng);
        // The new mock has its own memory, so the screen pixmap must be pointed at it again.
        this->screenPixmap.devPrivate.ptr = this->mock->memory().bytes.data();
        cvnAccelInfoRec.ScreenDriver = &this->driver;
        cvnAccelInfoRec.ImageTextTE = cvnImageTextTECPUToScreenColorExpand;
        cvnAccelInfoRec.PolyTextTE = cvnPolyTextTECPUToScreenColorExpand;
        cvnAccelInfoRec.ImageTextNonTE = cvnImageTextNonTECPUToScreenColorExpand;
        cvnAccelInfoRec.PolyTextNonTE = cvnPolyTextNonTECPUToScreenColorExpand;
        // A nonzero scratch size replaces all four window routines, so an engine exercises one
        // transfer path at a time.
        if (scratch) {
            cvnAccelInfoRec.ImageTextTE = cvnImageTextTEScreenToScreenColorExpand;
            cvnAccelInfoRec.PolyTextTE = cvnPolyTextTEScreenToScreenColorExpand;
            cvnAccelInfoRec.ImageTextNonTE = cvnImageTextNonTEScreenToScreenColorExpand;
            cvnAccelInfoRec.PolyTextNonTE = cvnPolyTextNonTEScreenToScreenColorExpand;
        }
        cvnGCInfoRec.ImageGlyphBltFallBack = CountFallBack;
        cvnGCInfoRec.PolyGlyphBltFallBack = CountFallBack;
        fallbackCalls = 0;
    }
    // Draws through the entry point and compares with the model; the
    // engine must have drawn it all.
    void Check(const std::string& what, TestFont& f, bool te, bool image, int x, int y,
               const std::vector<int>& idx, int rop) {
        const CARD32 Mask = refr::PixelMask(P::Bits);
        const CARD32 fg = 0x9abcdef1u & Mask, bg = 0x2468ace0u & Mask;
        // Every op but copy also gets a partial planemask, which checks that masked planes stay
        // unchanged; at 8 bits it leaves the low 4 planes writable.
        const unsigned planemask = rop == GXcopy ? ~0u : 0x00f0ff0fu;
        this->gc.font = &f.font;
        this->gc.fgPixel = fg;
        this->gc.bgPixel = bg;
        this->gc.alu = static_cast<CARD8>(rop);
        this->gc.planemask = planemask;
        std::vector<CharInfo*> s = f.String(idx);
        refr::Image expect = this->mock->memory();
        ModelText(expect, image, f.font.info, x, y, s, fg, bg, rop, planemask & Mask);
        const auto entry = te ? (image ? cvnImageGlyphBltTE : cvnPolyGlyphBltTE)
                              : (image ? cvnImageGlyphBltNonTE : cvnPolyGlyphBltNonTE);
        const int before = fallbackCalls;
        entry(&this->root.drawable, &this->gc, x, y, static_cast<unsigned>(s.size()), s.data(),
              nullptr);
        this->mock->FinishExpansion();
        EXPECT_EQ(fallbackCalls, before) << what;
        EXPECT_FALSE(this->mock->busy()) << what;
        // The string must have gone through at least one expansion, of either kind; a solid fill
        // alone does not count.
        EXPECT_GT(this->mock->Count("SubsequentCPUToScreenColorExpand") +
                      this->mock->Count("SubsequentScanlineScreenToScreenColorExpand"),
                  0)
            << what;
        // The scratch buffer's rows are not part of the picture.
        refr::Image got = this->mock->memory();
        for (int j = 0; j < this->VisibleH; j++)
            for (int i = 0; i < this->VisibleW; i++)
                if (got.Get(i, j) != expect.Get(i, j)) {
                    ADD_FAILURE() << what << ": pixel (" << i << ", " << j << ") 0x" << std::hex
                                  << got.Get(i, j) << ", 0x" << expect.Get(i, j) << " expected";
                    return;
                }
    }

    TestFont TerminalFont(int w) {
        std::vector<GlyphSpec> specs;
        // Each cell has the full 9 + 3 rows and a left bearing of 0, as CollectCharacters demands
        // of terminal glyphs. Only the ink's right edge varies: 8, 7, 6, 8, 7, 6 for w = 8.
        for (int i = 0; i < 6; i++)
            specs.push_back({0, w - (i % 3), w, 9, 3});
        return TestFont(specs, 9, 3, true, this->rng);
    }
    TestFont ProportionalFont() {
        // Glyph 1 starts one column right of the pen, glyph 3 stops 2 rows above the baseline and
        // glyph 4 is a single dot, so rows without ink occur right beside full-height glyphs.
        return TestFont({{0, 5, 6, 8, 2},
                         {1, 9, 9, 9, 3},
                         {2, 4, 5, 3, 0},
                         {0, 12, 13, 7, -2},
                         {0, 1, 3, 1, 0},
                         {1, 8, 8, 9, 1}},
                        9, 3, false, this->rng);
    }
};
TYPED_TEST_SUITE(TextTest, Sizes, SizeNames);

constexpr int WindowBytes = 4096;

TYPED_TEST(TextTest, TerminalTextThroughTheWindowInEveryFormat) {
    // The ten glyphs make rows of 60, 80, 90 and 70 bits for the widths below, so rows end inside
    // a byte as well as on its boundary. The widest line ends at x = 3 + 90 = 93.
    const std::vector<int> text = {0, 1, 2, 3, 4, 5, 1, 1, 0, 2};
    std::vector<unsigned> pads = {CE_SCANLINE_PAD_DWORD, CE_SCANLINE_PAD_BYTE, CE_SCANLINE_NO_PAD};
    for (const unsigned pad : pads)
        for (const unsigned order : {0u, CE_MSB_FIRST})
            for (const unsigned extra : {0u, CE_PAD_TO_QWORD, CE_TRANSPARENT_ONLY, CE_FIXED_BASE,
                                         CE_TRIPLE_BITS_24BPP | CE_PAD_TO_QWORD})
                for (const int range : {0, 64}) {
                    if ((extra & CE_TRIPLE_BITS_24BPP) && TypeParam::Bits != 24) continue;
                    const unsigned ce = pad | order | extra;
                    for (int w : {6, 8, 9, 7}) {
                        TestFont f = this->TerminalFont(w);
                        for (const bool image : {true, false})
                            for (const int rop : {GXcopy, GXxor}) {
                                // Image text is drawn as a copy whatever the raster op, so one
                                // pass is enough for it.
                                if (image && rop != GXcopy) continue;
                                this->Engine(ce, ACCEL_SYNC_NEEDED, WindowBytes, range, 0);
                                this->Check("ce 0x" + std::to_string(ce) + " range " +
                                                std::to_string(range) + " width " +
                                                std::to_string(w) + (image ? " image" : " poly"),
                                            f, true, image, 3, 15, text, rop);
                            }
                    }
                }
}

TYPED_TEST(TextTest, ProportionalTextThroughTheWindow) {
    const std::vector<int> text = {1, 0, 2, 3, 4, 5, 0, 3, 1};
    for (const unsigned order : {0u, CE_MSB_FIRST})
        for (const unsigned extra : {0u, CE_PAD_TO_QWORD, CE_TRANSPARENT_ONLY})
            for (const int range : {0, 64})
                for (const bool image : {true, false})
                    for (const int rop : {GXcopy, GXxor}) {
                        if (image && rop != GXcopy) continue;
                        TestFont f = this->ProportionalFont();
                        const unsigned ce = CE_SCANLINE_PAD_DWORD | order | extra;
                        this->Engine(ce, ACCEL_SYNC_NEEDED, WindowBytes, range, 0);
                        this->Check("ce 0x" + std::to_string(ce) + (image ? " image" : " poly"), f,
                                    false, image, 4, 20, text, rop);
                    }
}

TYPED_TEST(TextTest, BothFontKindsThroughTheScratchBuffer) {
    const std::vector<int> te = {0, 1, 2, 3, 4, 5, 1}, nonte = {1, 0, 2, 3, 4, 5, 3};
    for (const unsigned ce : {0u, CE_MSB_FIRST, CE_TRIPLE_BITS_24BPP})
        for (const unsigned accel : {ACCEL_SYNC_NEEDED, ACCEL_SYNC_NEEDED | ACCEL_SCRATCH_NO_SYNC})
            for (const bool image : {true, false}) {
                if ((ce & CE_TRIPLE_BITS_24BPP) && TypeParam::Bits != 24) continue;
                TestFont t = this->TerminalFont(9);
                // Window size 0 and a nonzero scratch size make Engine install the scratch
                // routines. With triple bits the 63-pixel line is 189 bits, 24 bytes when padded
                // to dwords, so two rows fit the 512 bytes easily.
                this->Engine(ce, accel, 0, 0, 512);
                this->Check("terminal ce 0x" + std::to_string(ce), t, true, image, 2, 12, te,
                            GXcopy);
                if (ce & CE_TRIPLE_BITS_24BPP) continue;
                TestFont p = this->ProportionalFont();
                this->Engine(ce, accel, 0, 0, 512);
                this->Check("proportional ce 0x" + std::to_string(ce), p, false, image, 2, 12,
                            nonte, image ? GXcopy : GXor);
            }
}

// Ink past the last glyph's width: the background still covers only the
// sum of widths.
TYPED_TEST(TextTest, ProportionalImageTextBackgroundIsTheSumOfWidths) {
    // The second glyph has 14 columns of ink against a width of 6, so its ink may reach x = 10 + 5
    // + 14 = 29 while the background ends at 10 + 5 + 6 = 21.
    TestFont f({{0, 4, 5, 8, 2}, {0, 14, 6, 8, 2}}, 9, 3, false, this->rng);
    this->Engine(CE_SCANLINE_PAD_DWORD, ACCEL_SYNC_NEEDED, WindowBytes, 0, 0);
    this->Check("wide ink", f, false, true, 10, 20, {0, 1}, GXcopy);
    EXPECT_EQ(this->mock->Count("SubsequentFillRectSolid"), 1);
    // The fill has to be the second call, ahead of the expansion, or it would wipe the ink. Its
    // box starts at y = 20 - 9 = 11 and is 5 + 6 = 11 wide and 9 + 3 = 12 high.
    const MockCall fill = this->mock->calls()[1];
    EXPECT_EQ(fill, (MockCall{"SubsequentFillRectSolid", {10, 11, 11, 12}}));
}

TYPED_TEST(TextTest, WhatTheEngineMustNotDrawGoesToTheFallbackWhole) {
    TestFont te = this->TerminalFont(8);
    TestFont wide({{0, 20, 33, 9, 3}, {0, 20, 33, 9, 3}}, 9, 3, true, this->rng);
    TestFont wideInk({{0, 33, 33, 9, 3}}, 9, 3, false, this->rng);
    struct Case {
        const char* what;
        TestFont* font;
        bool image;
        int x, y;
        // A string wholly outside the screen has nothing to draw, so it expects no fallback call
        // either; the other cases expect exactly one.
        int fallbacks;
    };
    // Five 8-pixel cells from x = 60 would end at 100, and a baseline of 5 with an ascent of 9
    // would start at row -4. The two wide fonts exceed the 32 bits of a glyph row by one.
    for (const Case& c :
         {Case{"crossing the right edge", &te, true, 60, 20, 1},
          Case{"crossing the top", &te, false, 3, 5, 1}, Case{"outside", &te, true, 200, 20, 0},
          Case{"33-pixel cells", &wide, true, 3, 20, 1},
          Case{"33-pixel ink", &wideInk, false, 3, 20, 1}}) {
        this->Engine(CE_SCANLINE_PAD_DWORD, ACCEL_SYNC_NEEDED, WindowBytes, 0, 0);
        this->gc.font = &c.font->font;
        std::vector<CharInfo*> s =
            c.font == &te ? c.font->String({0, 1, 2, 0, 3}) : c.font->String({0});
        const bool terminal = c.font->font.info.terminalFont;
        const auto entry = terminal ? (c.image ? cvnImageGlyphBltTE : cvnPolyGlyphBltTE)
                                    : (c.image ? cvnImageGlyphBltNonTE : cvnPolyGlyphBltNonTE);
        entry(&this->root.drawable, &this->gc, c.x, c.y, static_cast<unsigned>(s.size()), s.data(),
              nullptr);
        EXPECT_EQ(fallbackCalls, c.fallbacks) << c.what;
        // The refusal has to come before anything reaches the engine: with a raster op such as
        // xor, a part already drawn would be merged twice once the fallback draws the whole
        // string.
        EXPECT_TRUE(this->mock->calls().empty()) << c.what;
        EXPECT_EQ(this->mock->windowWords(), 0) << c.what;
    }
}

// A terminal line of 1000 pixels stages 128 bytes a row, two rows of it in
// 4096 bytes; a line of more than 2048 bytes does not fit twice.
TEST(TextScratch, LineFitsTheBufferOrFallsBack) {
    MockConfig c;
    c.width = 1024;
    c.height = 40;
    c.scratchBufferSize = 4096;
    MockAccel mock(c);
    std::mt19937 rng(5);
    struct Case {
        int width, count;
        bool fits;
    };
    // 100 cells of 10 are 1000 pixels. 513 cells of 32 are 16416 bits or 2052 bytes, and two such
    // rows need 4104 bytes, 8 more than the buffer has.
    for (const Case k : {Case{10, 100, true}, Case{32, 513, false}}) {
        TestFont f({{0, k.width, k.width, 6, 2}}, 6, 2, true, rng);
        std::vector<CharInfo*> s(k.count, &f.glyphs[0]);
        Drawable d{};
        GC gc{};
        gc.font = &f.font;
        gc.fgPixel = 1;
        gc.bgPixel = 0;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        mock.ClearCalls();
        fallbackCalls = 0;
        cvnGCInfoRec.ImageGlyphBltFallBack = CountFallBack;
        refr::Image expect = mock.memory();
        // The routine is called directly instead of through the glyph entry point, so the GC here
        // carries no clip. The baseline of 6 puts the 6 + 2 rows at 0 to 7.
        cvnImageTextTEScreenToScreenColorExpand(&d, &gc, 0, 6, static_cast<unsigned>(k.count),
                                                s.data(), nullptr);
        EXPECT_EQ(fallbackCalls, k.fits ? 0 : 1) << k.width;
        EXPECT_EQ(mock.Count("SubsequentScanlineScreenToScreenColorExpand"), k.fits ? 8 : 0);
        if (k.fits) {
            // The two slots alternate, 128 bytes apart.
            const long first = cvnAccelInfoRec.ScratchBufferOffset * 8L;
            std::vector<long> addrs;
            for (const MockCall& call : mock.calls())
                if (call.name == "SubsequentScanlineScreenToScreenColorExpand")
                    addrs.push_back(call.args[0]);
            // Addresses count bits, so the slot distance of 128 bytes shows as 1024.
            EXPECT_EQ(addrs, (std::vector<long>{first, first + 1024, first, first + 1024, first,
                                                first + 1024, first, first + 1024}));
            ModelText(expect, true, f.font.info, 0, 6, s, 1, 0, GXcopy, 0xff);
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 1000; i++)
                    ASSERT_EQ(mock.memory().Get(i, j), expect.Get(i, j)) << i << ", " << j;
        }
    }
}

} // namespace

namespace {

// Each record keeps its glyph's own bits and the row they start at; a
// glyph without bits covers no rows; metrics outside the rules refuse.
TEST(TextCollect, RecordsOfAProportionalRun) {
    std::mt19937 rng(9);
    TestFont f({{1, 6, 7, 5, 1}, {0, 9, 8, 9, 3}, {-1, 3, 4, 2, 0}}, 9, 3, false, rng);
    // The ascent of 2 would give this glyph two rows; the null bits must win over the metrics.
    f.glyphs[2].bits = nullptr;
    std::vector<CharInfo*> s = f.String({0, 1, 2});
    NonTEGlyphInfo info[3];
    int width = 0;
    ASSERT_TRUE(CollectCharacterInfo(info, 3, s.data(), 9, 3, &width));
    EXPECT_EQ(info[0].bits, f.bits[0].data());
    EXPECT_EQ(info[0].firstline, 4);
    EXPECT_EQ(info[0].lastline, 9);
    // A record spans from its own ink's left edge to the next glyph's: the width plus the next
    // left bearing, less its own. That is 6 here and 8 - 1 - 0 = 7 for the second glyph.
    EXPECT_EQ(info[0].width, 7 + 0 - 1);
    EXPECT_EQ(info[1].width, 8 - 1 - 0);
    EXPECT_EQ(info[2].width, 4); // the larger of ink 4 and width 4
    EXPECT_GT(info[2].firstline, info[2].lastline);
    EXPECT_EQ(width, 6 + 7 + 4);
    struct Bad {
        const char* what;
        GlyphSpec g;
    };
    // The first two glyphs pass the font's limits of 9 and 3 by one row, and the third passes the
    // 32-bit glyph row by one column.
    for (const Bad& b :
         {Bad{"ascent above the maximum", {0, 4, 5, 10, 0}},
          Bad{"descent below the maximum", {0, 4, 5, 2, 4}}, Bad{"ink of 33", {0, 33, 33, 2, 0}},
          Bad{"inverted ink", {4, 2, 5, 2, 0}}}) {
        TestFont bad({b.g}, 9, 3, false, rng);
        std::vector<CharInfo*> one = bad.String({0});
        EXPECT_FALSE(CollectCharacterInfo(info, 1, one.data(), 9, 3, &width)) << b.what;
    }
    // A width of more than 32 pixels up to the next glyph.
    TestFont far({{0, 4, 40, 2, 0}, {0, 4, 5, 2, 0}}, 9, 3, false, rng);
    // The ink is only 4 columns wide, but the first record would have to span 40 + 0 - 0 = 40
    // columns to reach the next glyph.
    std::vector<CharInfo*> two = far.String({0, 1});
    EXPECT_FALSE(CollectCharacterInfo(info, 2, two.data(), 9, 3, &width));
}

TEST(TextCollect, TerminalGlyphsNeedTheFontCell) {
    std::mt19937 rng(10);
    TestFont f({{0, 7, 8, 9, 3}, {0, 5, 8, 9, 3}, {0, 7, 8, 8, 3}, {1, 7, 8, 9, 3}}, 9, 3, true,
               rng);
    CARD32* rows[2];
    std::vector<CharInfo*> good = f.String({0, 1});
    ASSERT_TRUE(CollectCharacters(rows, 2, good.data(), 9, 3));
    EXPECT_EQ(rows[1], f.bits[1].data());
    // Glyph 2 is one row short in ascent and glyph 3 starts one column in. Each follows a good
    // glyph, so the check has to look past the first.
    for (int odd : {2, 3}) {
        std::vector<CharInfo*> s = f.String({0, odd});
        EXPECT_FALSE(CollectCharacters(rows, 2, s.data(), 9, 3)) << odd;
    }
}

} // namespace
