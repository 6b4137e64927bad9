// Depth-1 glyph drawing against a pixel-by-pixel rendering of the same
// glyphs: transparent, opaque and fixed-cell text, clipped and not.
#include <gtest/gtest.h>

#include <vector>

#include "fontutil/font.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbglyph.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

using GlyphProc = void (*)(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer);

// A font made in the test: glyphs of random ink with the given metrics.
struct TestFont {
    // RefGlyphs and RefBack read metrics from the glyphs, not from this font. Its ascent and
    // descent must still match the 9 and 3 written into RefBack.
    Font font{};
    std::vector<CharInfo> chars;
    // Entry i holds the ink of chars[i], one 32-bit word per row with the leftmost ink column in
    // bit 0, so no glyph may be wider than 32 columns.
    std::vector<std::vector<CARD32>> bits;

    // Makes one glyph from its bearings, advance and heights. With lsb -3 and rsb 5 the ink is 8
    // columns wide and each row is masked to 0xFF. At 32 columns the mask is written out, because
    // shifting a 32-bit value by 32 is undefined. The bits pointer stays null until List sets it.
    void Add(std::mt19937& rng, int lsb, int rsb, int width, int ascent, int descent) {
        const int w = rsb - lsb, h = ascent + descent;
        std::vector<CARD32> rows(static_cast<size_t>(h > 0 ? h : 1));
        for (CARD32& r : rows)
            r = static_cast<CARD32>(rng()) & (w >= 32 ? ~0u : (1u << w) - 1);
        bits.push_back(rows);
        CharInfo ci{};
        ci.metrics = CharMetrics{static_cast<INT16>(lsb),     static_cast<INT16>(rsb),
                                 static_cast<INT16>(width),   static_cast<INT16>(ascent),
                                 static_cast<INT16>(descent), 0};
        chars.push_back(ci);
    }
    // Call this after the last Add. It returns addresses of elements of chars, and a later Add may
    // reallocate that vector and leave them dangling.
    std::vector<CharInfo*> List() {
        std::vector<CharInfo*> v;
        for (size_t i = 0; i < chars.size(); i++) {
            chars[i].bits = reinterpret_cast<char*>(bits[i].data());
            v.push_back(&chars[i]);
        }
        return v;
    }
};

class MfbGlyph : public mfbtest::MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        gc.font = &tf.font;
        tf.font.info.fontAscent = 9;
        tf.font.info.fontDescent = 3;
    }
    // op: 0 clear, 1 set, 2 invert the glyph pixels.
    void RefGlyphs(refr::Image& img, int x, int y, const std::vector<CharInfo*>& gl, int op) {
        // The pen x moves by characterWidth and not by ink width, so neighbouring glyphs may share
        // pixels; with op 2 a pixel inked twice returns to its old value.
        for (const CharInfo* ci : gl) {
            const CharMetrics& m = ci->metrics;
            const auto* rows = reinterpret_cast<const CARD32*>(ci->bits);
            for (int r = 0; r < m.ascent + m.descent; r++)
                for (int c = 0; c < m.rightSideBearing - m.leftSideBearing; c++) {
                    if (!((rows[r] >> c) & 1)) continue;
                    // Row 0 lies ascent rows above the baseline. With the pen at 4, the baseline
                    // at 10, lsb -3 and ascent 7, the first ink bit lands on (1, 3).
                    const int px = x + m.leftSideBearing + c, py = y - m.ascent + r;
                    // The bounds test comes first, so that Get and Put never see a coordinate
                    // outside the image; text starting at x -6 depends on this.
                    if (px < 0 || py < 0 || px >= W || py >= H || !InClip(px, py)) continue;
                    // For ops 0 and 1 the op number is itself the pixel value.
                    img.Put(px, py, op == 2 ? img.Get(px, py) ^ 1 : static_cast<uint32_t>(op));
                }
            x += m.characterWidth;
        }
    }
    // The background spans the sum of the advances and the font's ascent and descent, whatever the
    // ink covers. The six glyphs of the first test advance 6+33+7+20+3+17 = 86, so at x 4 the box
    // runs from column 4 up to, not including, 90.
    void RefBack(refr::Image& img, int x, int y, const std::vector<CharInfo*>& gl, CARD32 bg) {
        int w = 0;
        for (const CharInfo* ci : gl)
            w += ci->metrics.characterWidth;
        refr::Fill f;
        f.fg = bg;
        RefBox(img, x, y - 9, x + w, y + 3, f);
    }
    TestFont tf;
};

TEST_F(MfbGlyph, TransparentAndOpaqueTextMatch) {
    // Ink left of the origin, 32 columns wide, overlapping neighbours.
    const int metrics[][5] = {{-3, 5, 6, 7, 2},   {0, 32, 33, 9, 3}, {1, 9, 7, 5, 0},
                              {-2, 30, 20, 8, 1}, {0, 1, 3, 1, 0},   {2, 17, 17, 6, 3}};
    for (const auto& m : metrics)
        tf.Add(rng, m[0], m[1], m[2], m[3], m[4]);
    std::vector<CharInfo*> gl = tf.List();
    // The second clip leaves a gap at columns 40 to 46 and changes its boxes at row 10, so glyphs
    // are cut both sideways and part way down.
    const std::vector<std::vector<Box>> clips = {
        {Box{0, 0, W, H}}, {Box{0, 0, 40, 10}, Box{47, 0, 101, 10}, Box{5, 10, 90, 17}}};
    struct Case {
        GlyphProc proc;
        int op;
        bool image;
    };
    // The op is what the routine should do to inked pixels, and image says whether a background
    // box is expected beneath them. The bg loop also runs for the transparent routines, whose
    // expected image ignores bgPixel.
    const Case cases[] = {{mfbPolyGlyphBltWhite, 1, false},
                          {mfbPolyGlyphBltBlack, 0, false},
                          {mfbPolyGlyphBltInvert, 2, false},
                          {mfbImageGlyphBltWhite, 1, true},
                          {mfbImageGlyphBltBlack, 0, true}};
    for (const auto& clip : clips)
        for (const Case& c : cases)
            for (CARD32 bg : {0u, 1u})
                for (const Point at : {Point{4, 10}, Point{-6, 12}, Point{37, 9}}) {
                    SetClip(clip);
                    gc.bgPixel = bg;
                    refr::Image want = target;
                    // The background must go in before the glyphs, or it would wipe out their ink.
                    if (c.image) RefBack(want, at.x, at.y, gl, bg);
                    RefGlyphs(want, at.x, at.y, gl, c.op);
                    c.proc(&pixmap.drawable, &gc, at.x, at.y, static_cast<unsigned>(gl.size()),
                           gl.data(), nullptr);
                    ASSERT_TRUE(SameAs(want)) << "op " << c.op << " at " << at.x << "," << at.y;
                }
    // With plane 0 masked off, a depth-1 drawable has nothing left to write, so the image routines
    // must leave out their background too.
    gc.planemask = 0xfffffffe;
    const refr::Image before = target;
    for (const Case& c : cases)
        c.proc(&pixmap.drawable, &gc, 4, 10, static_cast<unsigned>(gl.size()), gl.data(), nullptr);
    EXPECT_TRUE(SameAs(before));
}

// Cells of 8 and 13 columns starting at x 3 straddle the word boundary at column 32: the fourth
// 8-wide cell covers 27 to 34. Cells of 5 end at column 27, inside the first word.
TEST_F(MfbGlyph, TerminalTextWritesWholeCells) {
    for (int cellW : {8, 5, 13}) {
        tf = TestFont{};
        gc.font = &tf.font;
        // The fresh TestFont has zeroed metrics, so what SetUp stored must be set again for each
        // cell width.
        tf.font.info.fontAscent = 9;
        tf.font.info.fontDescent = 3;
        tf.font.info.terminalFont = 1;
        tf.font.info.maxbounds.characterWidth = static_cast<INT16>(cellW);
        for (int i = 0; i < 5; i++) // five glyphs: four in one run, then one
            tf.Add(rng, 0, cellW, cellW, 9, 3);
        std::vector<CharInfo*> gl = tf.List();
        for (CARD32 fg : {1u, 0u})
            for (bool clipped : {false, true}) {
                // The gap at columns 20 to 24 lies inside the text at each of the three widths;
                // with 8-wide cells it falls within the third cell, columns 19 to 26.
                SetClip(clipped ? std::vector<Box>{Box{0, 0, 20, H}, Box{25, 0, W, H}}
                                : std::vector<Box>{Box{0, 0, W, H}});
                gc.fgPixel = fg;
                // Background is the opposite of foreground, so a cell pixel that is left unwritten
                // or written with the wrong colour can show up in the comparison.
                gc.bgPixel = fg ^ 1;
                refr::Image want = target;
                RefBack(want, 3, 11, gl, fg ^ 1);
                RefGlyphs(want, 3, 11, gl, static_cast<int>(fg));
                (fg ? mfbTEGlyphBltWhite : mfbTEGlyphBltBlack)(&pixmap.drawable, &gc, 3, 11, 5,
                                                               gl.data(), nullptr);
                ASSERT_TRUE(SameAs(want)) << cellW << " fg " << fg << " clipped " << clipped;
            }
    }
}

} // namespace
