// Glyph drawing at every pixel size with synthetic fonts: negative and
// wide bearings, clips that cut through glyphs, opaque text, and terminal
// text that stays plain copy however it is clipped.
#include <gtest/gtest.h>

#include "cfb_fixture.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfbglyph.h"

namespace {

using namespace cfbtest;

// Draws runs of random glyphs with the cfb text functions and compares the result with a reference
// built one pixel at a time. A trait picks the functions for each pixel size, SynthFont supplies
// the glyphs and font bounds, and the fixture hangs the functions on the GC. Each test sets the
// clip and colours, copies the target as its reference, draws into the target, then applies the
// same text to the copy and expects both to be equal. The copy has to be taken before the draw,
// since it carries the pixels that must stay untouched.
template <class P> struct GlyphNames;
template <> struct GlyphNames<cfb::Pix8> {
    static constexpr auto Poly = cfbPolyGlyphBlt8;
    static constexpr auto Image = cfbImageGlyphBlt8;
};
template <> struct GlyphNames<cfb::Pix16> {
    static constexpr auto Poly = cfb16PolyGlyphBlt8;
    static constexpr auto Image = cfb16ImageGlyphBlt8;
};
template <> struct GlyphNames<cfb::Pix24> {
    static constexpr auto Poly = cfb24PolyGlyphBlt8;
    static constexpr auto Image = cfb24ImageGlyphBlt8;
};
template <> struct GlyphNames<cfb::Pix32> {
    static constexpr auto Poly = cfb32PolyGlyphBlt8;
    static constexpr auto Image = cfb32ImageGlyphBlt8;
};

// A font of random glyphs; glyph 1 has a wide right bearing, glyph 2 a
// negative left one.
struct SynthFont {
    Font font{};
    std::vector<CharInfo> glyphs;
    // One CARD32 holds one glyph row, with bit 0 as the leftmost pixel. The CharInfo entries point
    // into these inner vectors, so they must not be resized after construction, and a copied
    // SynthFont would still point at the rows of its source.
    std::vector<std::vector<CARD32>> bits;
    SynthFont(std::mt19937& rng, int count, bool terminal) {
        glyphs.resize(count);
        bits.resize(count);
        FontInfo& fi = font.info;
        fi.fontAscent = 6;
        fi.fontDescent = 2;
        fi.terminalFont = terminal;
        // The bounds start as seeds for the running maxima and minima below. Random left bearings
        // reach only 2, so for those fonts the maximum left bearing stays at its seed of 3.
        fi.maxbounds = CharMetrics{3, -100, 0, -100, -100, 0};
        fi.minbounds = CharMetrics{100, 100, 100, 100, 100, 0};
        for (int i = 0; i < count; i++) {
            CharMetrics m;
            if (terminal) {
                // The advance equals the ink width of 5, and 6 + 2 rows match the font's ascent
                // and descent, so neighbouring cells touch without gap or overlap.
                m = CharMetrics{0, 5, 5, 6, 2, 0};
            } else {
                int lsb = static_cast<int>(rng() % 5) - 2;
                if (i % 4 == 2) lsb = -6;
                int w = 1 + static_cast<int>(rng() % 14);
                // The advance is at most 6, so 24 columns of ink run far across the glyphs that
                // follow.
                if (i % 4 == 1) w = 24;
                int asc = 1 + static_cast<int>(rng() % 6), desc = static_cast<int>(rng() % 3);
                m = CharMetrics{static_cast<INT16>(lsb),           static_cast<INT16>(lsb + w),
                                static_cast<INT16>(1 + rng() % 6), static_cast<INT16>(asc),
                                static_cast<INT16>(desc),          0};
            }
            glyphs[i].metrics = m;
            int h = m.ascent + m.descent, w = m.rightSideBearing - m.leftSideBearing;
            bits[i].resize(h);
            // Bits past the ink width are cleared; w = 5 keeps 0x1f. The separate case for 32 and
            // up avoids shifting by the full width of the type, which C++ leaves undefined.
            for (auto& r : bits[i])
                r = static_cast<CARD32>(rng()) & (w >= 32 ? ~0u : (1u << w) - 1);
            glyphs[i].bits = reinterpret_cast<char*>(bits[i].data());
            auto& M = fi.maxbounds;
            M.leftSideBearing = std::max(M.leftSideBearing, m.leftSideBearing);
            M.rightSideBearing = std::max(M.rightSideBearing, m.rightSideBearing);
            M.characterWidth = std::max(M.characterWidth, m.characterWidth);
            M.ascent = std::max(M.ascent, m.ascent);
            M.descent = std::max(M.descent, m.descent);
            fi.minbounds.leftSideBearing =
                std::min(fi.minbounds.leftSideBearing, m.leftSideBearing);
            fi.minbounds.characterWidth = std::min(fi.minbounds.characterWidth, m.characterWidth);
        }
        // The seed of 3 lies above the bearing of 0 that all terminal glyphs share, so the maximum
        // is put back to the real value.
        if (terminal) fi.maxbounds.leftSideBearing = 0;
    }
};

template <class P> class CfbGlyph : public CfbDraw<P> {
  protected:
    using G = GlyphNames<P>;
    void SetUp() override {
        CfbDraw<P>::SetUp();
        ops.PolyFillRect = Names<P>::PolyFillRect;
        ops.PolyGlyphBlt = G::Poly;
        this->gc.ops = &ops;
    }
    // The reference of transparent text; returns nothing.
    void RefGlyphs(refr::Image& img, SynthFont& f, int x, int y, const std::vector<CharInfo*>& g,
                   const refr::Fill& fill) {
        for (CharInfo* ci : g) {
            const CharMetrics& m = ci->metrics;
            const CARD32* rows = reinterpret_cast<const CARD32*>(ci->bits);
            for (int r = 0; r < m.ascent + m.descent; r++)
                for (int c = 0; c < m.rightSideBearing - m.leftSideBearing; c++)
                    if ((rows[r] >> c) & 1) {
                        // The origin sits on the baseline: with x = 10, y = 8, a left bearing of
                        // -6 and an ascent of 6, the glyph's first bit lands at (4, 2). Points
                        // outside the image are dropped before the clip is asked or a pixel is
                        // written.
                        int px = x + m.leftSideBearing + c, py = y - m.ascent + r;
                        if (px >= 0 && py >= 0 && px < this->W && py < this->H &&
                            this->InClip(px, py))
                            refr::FillPixel(img, px, py, fill);
                    }
            // The origin moves on even when the glyph was empty or wholly clipped, so later glyphs
            // keep their places.
            x += m.characterWidth;
        }
        (void)f;
    }
    std::vector<Box> Clip(int kind) {
        switch (kind) {
        case 0:
            return {Box{0, 0, this->W, this->H}};
        case 1:
            return {Box{5, 1, 40, 12}};
        default:
            // Four boxes in two bands leave holes at columns 30 to 39 in the upper band and 12 to
            // 19 in the lower one, so a single glyph can meet several boxes.
            return {Box{0, 0, 30, 5}, Box{40, 0, 75, 5}, Box{0, 5, 12, 13}, Box{20, 5, 75, 13}};
        }
    }
    // The GC keeps a pointer to this table, so it has to live as long as the test. Slots that
    // SetUp does not fill stay null.
    GCOps ops{};
};
TYPED_TEST_SUITE(CfbGlyph, Sizes, SizeNames);

TYPED_TEST(CfbGlyph, TransparentTextMatchesTheReference) {
    SynthFont f(this->rng, 24, false);
    this->gc.font = &f.font;
    for (int iter = 0; iter < 60; iter++) {
        // Run lengths go from 1 to 9 in step with the clips: the full clip gets 1, 4 or 7 glyphs,
        // the single box 2, 5 or 8, and the four boxes 3, 6 or 9.
        this->SetClip(this->Clip(iter % 3));
        this->SetSolid(GXcopy, this->RandomPixel(), ~0u);
        this->target.Randomize(this->rng);
        refr::Image ref = this->target;
        std::vector<CharInfo*> g;
        for (int k = 0; k < 1 + iter % 9; k++)
            g.push_back(&f.glyphs[this->rng() % f.glyphs.size()]);
        // Origins span -10 to 79 and -3 to 16, so runs also begin outside the image. The cast to
        // int comes before the subtraction, which would otherwise wrap in unsigned arithmetic.
        int x = static_cast<int>(this->rng() % 90) - 10, y = static_cast<int>(this->rng() % 20) - 3;
        TestFixture::G::Poly(&this->pixmap.drawable, &this->gc, x, y,
                             static_cast<unsigned>(g.size()), g.data(), nullptr);
        this->RefGlyphs(ref, f, x, y, g, this->FillOf());
        ASSERT_TRUE(this->target == ref) << "iteration " << iter;
    }
}

TYPED_TEST(CfbGlyph, AWideMiddleGlyphIsClipped) {
    SynthFont f(this->rng, 4, false);
    this->gc.font = &f.font;
    this->SetClip({Box{0, 0, 20, 13}});
    this->SetSolid(GXcopy, this->RandomPixel(), ~0u);
    // Narrow first and last glyphs; the middle one reaches x = 10 + 24.
    CharInfo* g[3] = {&f.glyphs[0], &f.glyphs[1], &f.glyphs[0]};
    // Equal bearings give the outer glyphs no ink, yet their advance still counts. The middle
    // glyph therefore starts between x = 9 and 18 and ends between 33 and 42, always crossing the
    // clip edge at 20.
    f.glyphs[0].metrics.rightSideBearing = f.glyphs[0].metrics.leftSideBearing;
    f.glyphs[1].metrics.characterWidth = 0;
    // All 24 columns are set in place, so the glyph's pointer to these rows stays valid and any
    // pixel missing or spilled at the clip edge shows.
    for (auto& r : f.bits[1])
        r = 0xffffff;
    refr::Image ref = this->target;
    TestFixture::G::Poly(&this->pixmap.drawable, &this->gc, 10, 8, 3, g, nullptr);
    this->RefGlyphs(ref, f, 10, 8, {g[0], g[1], g[2]}, this->FillOf());
    EXPECT_TRUE(this->target == ref);
}

TYPED_TEST(CfbGlyph, OpaqueTextFillsTheBackgroundAndRestoresTheGC) {
    SynthFont f(this->rng, 16, false);
    this->gc.font = &f.font;
    for (int iter = 0; iter < 20; iter++) {
        this->SetClip(this->Clip(iter % 3));
        this->SetSolid(GXcopy, this->RandomPixel(), ~0u);
        this->gc.bgPixel = this->RandomPixel();
        CARD32 xorBefore = this->priv.cfb.xorMask;
        this->target.Randomize(this->rng);
        refr::Image ref = this->target;
        std::vector<CharInfo*> g;
        for (int k = 0; k < 1 + iter % 6; k++)
            g.push_back(&f.glyphs[this->rng() % f.glyphs.size()]);
        int x = static_cast<int>(this->rng() % 60), y = 7;
        TestFixture::G::Image(&this->pixmap.drawable, &this->gc, x, y,
                              static_cast<unsigned>(g.size()), g.data(), nullptr);
        int w = 0;
        for (auto* ci : g)
            w += ci->metrics.characterWidth;
        refr::Fill bg = this->FillOf();
        bg.fg = this->gc.bgPixel & refr::PixelMask(TestFixture::Bits);
        // The background goes in before the glyphs, or it would erase them. It spans the summed
        // advances and the font's own ascent and descent, here rows 1 to 8, while ink may stick
        // out at either side.
        this->RefBox(ref, x, y - 6, x + w, y + 2, bg);
        this->RefGlyphs(ref, f, x, y, g, this->FillOf());
        ASSERT_TRUE(this->target == ref) << "iteration " << iter;
        EXPECT_EQ(this->priv.cfb.xorMask, xorBefore);
    }
}

using Only8 = CfbDraw<cfb::Pix8>;
TEST_F(Only8, TerminalTextIsOpaqueCopyWhetherClippedOrNot) {
    SynthFont f(rng, 8, true);
    gc.font = &f.font;
    for (int kind = 0; kind < 2; kind++) {
        // The six cells cover columns 2 to 31 and rows 1 to 8. The split clip cuts the third cell
        // at column 14 and the fourth at 18, and right of the gap it shows only rows 1 to 5.
        SetClip(kind ? std::vector<Box>{Box{0, 0, 75, 13}}
                     : std::vector<Box>{Box{0, 0, 14, 13}, Box{18, 0, 75, 6}});
        SetSolid(GXxor, 0x5a, 0x0f); // ignored by terminal text
        gc.bgPixel = 0x33;
        target.Randomize(rng);
        refr::Image ref = target;
        CharInfo* g[6];
        for (int i = 0; i < 6; i++)
            g[i] = &f.glyphs[i];
        cfbTEGlyphBlt8(&pixmap.drawable, &gc, 2, 7, 6, g, nullptr);
        for (int i = 0; i < 6; i++)
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 5; c++) {
                    int px = 2 + 5 * i + c, py = 1 + r;
                    if (!InClip(px, py)) continue;
                    bool set = (f.bits[i][r] >> c) & 1;
                    // The expected pixel is the plain foreground or background value, with neither
                    // the xor nor the 0x0f plane mask applied.
                    ref.Put(px, py, set ? 0x5a : 0x33);
                }
        EXPECT_TRUE(target == ref) << "clip " << kind;
    }
}

} // namespace
