// Depth-1 GC validation: whatever the function, colours and fill, the
// operations it installs draw what the reference renderer draws; common
// cases share tables and private copies come and go without leaks.
#include <gtest/gtest.h>

#include "core/resource/dixutils.h"
#include "fontutil/font.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbgc.h"
#include "framebuffer/mono/mfbglyph.h"
#include "render/midraw.h"
#include "support/gc_slots.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

class MfbGC : public mfbtest::MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        // Validation owns the composite clip from here on.
        miRegionDestroy(priv.pCompositeClip);
        priv.pCompositeClip = nullptr;
        font.info.maxbounds.rightSideBearing = 8;
        font.info.maxbounds.characterWidth = 8;
        font.info.fontAscent = 7;
        font.info.fontDescent = 2;
        gc.font = &font;
        gc.dash = DefaultDash;
        gc.numInDashList = 2;
        gc.serialNumber = GC_CHANGE_SERIAL_BIT;
        pixmap.drawable.serialNumber = 1;
        mfbCreateGC(&gc);
        stipple = PixmapOf(RandomImage(8, 3));
        gc.stipple = stipple;
        Validate(GCAllBits);
    }
    void TearDown() override {
        miDestroyGC(&gc);
        priv.pRotatedPixmap = nullptr;
        priv.pCompositeClip = nullptr; // given back with the GC
        MfbDraw::TearDown();
    }
    void Validate(Mask changes) {
        mfbValidateGC(&gc, changes, &pixmap.drawable);
        gc.serialNumber = pixmap.drawable.serialNumber;
    }
    // Spans and rectangles through the installed operations against the
    // reference.
    // The generic rectangle fill is not in yet: rectangles are compared only
    // where the framebuffer's own fill is installed.
    ::testing::AssertionResult DrawsLikeTheReference(const refr::Image* pat) {
        const bool rects = gc.ops->PolyFillRect != miPolyFillRect;
        refr::Fill f = FillOf();
        f.tile = f.stipple = pat;
        f.ox = gc.patOrg.x;
        f.oy = gc.patOrg.y;
        refr::Image want = target;
        Point pts[] = {{3, 1}, {30, 2}, {-4, 3}, {60, 4}};
        int widths[] = {70, 3, 40, 41};
        for (int i = 0; i < 4; i++)
            RefBox(want, pts[i].x, pts[i].y, pts[i].x + widths[i], pts[i].y + 1, f);
        Rectangle rs[] = {{1, 6, 97, 4}, {31, 11, 2, 5}};
        if (rects)
            for (const Rectangle& r : rs)
                RefBox(want, r.x, r.y, r.x + r.width, r.y + r.height, f);
        gc.ops->FillSpans(&pixmap.drawable, &gc, 4, pts, widths, 1);
        if (rects) gc.ops->PolyFillRect(&pixmap.drawable, &gc, 2, rs);
        return SameAs(want);
    }
    Font font{};
    Pixmap* stipple = nullptr;
};

TEST_F(MfbGC, CreationAndCommonCases) {
    EXPECT_EQ(gc.funcs, &mfbFuncs);
    EXPECT_EQ(gc.miTranslate, 1u);
    EXPECT_EQ(priv.fExpose, 1u);
    // Copy with foreground 1, background 0, a font that fits: a shared table.
    gc.fgPixel = 1;
    gc.bgPixel = 0;
    Validate(GCForeground | GCBackground);
    EXPECT_EQ(gc.ops, &whiteCopyOps);
    EXPECT_EQ(priv.FillArea, mfbSolidWhiteArea);
    font.info.terminalFont = 1;
    Validate(GCFont);
    EXPECT_EQ(gc.ops, &whiteTECopyOps);
    gc.alu = GXxor;
    gc.fgPixel = 0;
    Validate(GCFunction | GCForeground);
    // xor with 0 reduces to noop: no common table, a private copy.
    EXPECT_NE(gc.ops->devPrivate.val, 0);
    EXPECT_EQ(gc.ops->PolyArc, miZeroPolyArc);
    gc.alu = GXcopy;
    Validate(GCFunction);
    EXPECT_EQ(gc.ops, &blackBlackCopyOps); // foreground and background both 0
    EXPECT_EQ(gc.ops->devPrivate.val, 0);  // the private copy was given back
    // Wide glyphs: the generic text routines.
    font.info.maxbounds.rightSideBearing = 40;
    Validate(GCFont);
    EXPECT_EQ(gc.ops->PolyGlyphBlt, miPolyGlyphBlt);
    EXPECT_EQ(gc.ops->ImageGlyphBlt, miImageGlyphBlt);
    // Lines: solid thin, wide, dashed.
    font.info.maxbounds.rightSideBearing = 8;
    gc.lineWidth = 3;
    Validate(GCLineWidth | GCFont);
    EXPECT_EQ(gc.ops->Polylines, miWideLine);
    EXPECT_EQ(gc.ops->PolyArc, miPolyArc);
    gc.lineStyle = LineOnOffDash;
    Validate(GCLineStyle);
    EXPECT_EQ(gc.ops->Polylines, miWideDash);
}

TEST_F(MfbGC, InstalledFillsDrawLikeTheReference) {
    struct Pat {
        int w, h;
    };
    for (int style : {FillSolid, FillTiled, FillStippled, FillOpaqueStippled})
        for (const Pat p : {Pat{8, 3}, Pat{32, 5}, Pat{5, 4}})
            for (int alu = 0; alu < 16; alu++)
                for (CARD32 fg : {0u, 1u})
                    for (CARD32 bg : {0u, 1u}) {
                        refr::Image pat = RandomImage(p.w, p.h);
                        Pixmap* pPat = PixmapOf(pat);
                        gc.fillStyle = static_cast<unsigned>(style);
                        gc.alu = static_cast<CARD8>(alu);
                        gc.fgPixel = fg;
                        gc.bgPixel = bg | 2; // only bit 0 counts
                        gc.tileIsPixel = 0;
                        gc.tile.pixmap = pPat;
                        gc.stipple = pPat;
                        gc.patOrg = Point{static_cast<INT16>(alu - 7), static_cast<INT16>(fg)};
                        Validate(GCFillStyle | GCFunction | GCForeground | GCBackground | GCTile |
                                 GCStipple | GCTileStipXOrigin);
                        ASSERT_TRUE(DrawsLikeTheReference(&pat))
                            << "style " << style << " w " << p.w << " alu " << alu << " fg " << fg
                            << " bg " << bg;
                    }
    // Back to solid: the prepared pattern goes.
    gc.fillStyle = FillSolid;
    Validate(GCFillStyle);
    EXPECT_EQ(priv.pRotatedPixmap, nullptr);
}

TEST_F(MfbGC, NoopAndPlaneMaskDrawNothing) {
    gc.alu = GXnoop;
    Validate(GCFunction);
    refr::Image before = target;
    EXPECT_TRUE(DrawsLikeTheReference(nullptr));
    EXPECT_TRUE(SameAs(before));
    gc.alu = GXset;
    gc.planemask = 0xfffffffe;
    Validate(GCFunction | GCPlaneMask);
    EXPECT_TRUE(DrawsLikeTheReference(nullptr)); // the reference keeps plane 0 too
    EXPECT_TRUE(SameAs(before));
}

// The font chooses only the glyph routines and the line components only the
// lines; the op and the fill components choose every group.
TEST_F(MfbGC, AChangeChoosesOnlyTheGroupsThatReadIt) {
    using tsupport::Slots;
    using tsupport::SlotsChosen;
    using Set = std::set<std::string>;
    gc.fillStyle = FillStippled; // no shared table matches
    Validate(GCFillStyle);
    ASSERT_EQ(gc.ops->devPrivate.val, 1);
    auto chosen = [&](Mask changes) { return SlotsChosen(&gc, [&] { Validate(changes); }); };
    const Set text = chosen(GCFont);
    EXPECT_EQ(text, (Set{"ImageGlyphBlt", "PolyGlyphBlt"})) << Slots(text);
    const Set lines = chosen(GCLineWidth | GCJoinStyle);
    EXPECT_EQ(lines, (Set{"PolyArc", "PolySegment", "Polylines"})) << Slots(lines);
    EXPECT_EQ(chosen(GCTileStipXOrigin | GCCapStyle | GCPlaneMask), Set{});
    const Set all = chosen(GCFillStyle);
    for (const std::string& s : text)
        EXPECT_TRUE(all.count(s)) << s;
    for (const std::string& s : lines)
        EXPECT_TRUE(all.count(s)) << s;
    EXPECT_TRUE(all.count("FillSpans") && all.count("PolyFillRect")) << Slots(all);
    for (Mask m : {GCFunction, GCForeground, GCBackground, GCStipple})
        EXPECT_EQ(chosen(m), all) << m;
    // A tile pixel is no pattern: choosing the fill again has no cause.
    gc.tileIsPixel = TRUE;
    EXPECT_EQ(chosen(GCTile), Set{});
}

} // namespace
