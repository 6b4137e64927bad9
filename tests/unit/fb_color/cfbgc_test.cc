// Colour GC validation at every pixel size: which shared table or which
// routine each GC state gets, the padded stipple and the rotated pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbarc.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbgc.h"
#include "framebuffer/color/cfbglyph.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/color/cfbpoly.h"
#include "framebuffer/mono/mfbgc.h"
#include "framebuffer/mono/mfbpushpxl.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "region/regionstr.h"
#include "render/midraw.h"
#include "render/migc.h"
#include "support/gc_slots.h"

namespace {

// The routines of one build, by the names that build gives them.
template <class P> struct Names;
// Maps one build's prefixed routines to common names, so that the tests below can be written once
// for all sizes. `pre8` and `zarc` are separate parameters because the 8-bit names don't follow
// the pattern of the others: its one-box lines start with cfb8 instead of cfb, and its arcs carry
// the 8 before Copy or Xor. The tables are handed out by functions as pointers, so tests can
// compare them with `gc.ops` by address.
#define XC_NAMES(P, pre, pre8, zarc, d)                                                            \
    template <> struct Names<P> {                                                                  \
        static constexpr int depth = d;                                                            \
        static constexpr auto CreateGC = pre##CreateGC;                                            \
        static constexpr auto ValidateGC = pre##ValidateGC;                                        \
        static constexpr auto MatchCommon = pre##MatchCommon;                                      \
        static GCOps* TEOps1Rect() { return &pre##TEOps1Rect; }                                    \
        static GCOps* NonTEOps1Rect() { return &pre##NonTEOps1Rect; }                              \
        static GCOps* TEOps() { return &pre##TEOps; }                                              \
        static GCOps* NonTEOps() { return &pre##NonTEOps; }                                        \
        static constexpr auto CreatePixmap = pre##CreatePixmap;                                    \
        static constexpr auto DestroyPixmap = pre##DestroyPixmap;                                  \
        static constexpr auto SolidSpansCopy = pre##SolidSpansCopy;                                \
        static constexpr auto SolidSpansXor = pre##SolidSpansXor;                                  \
        static constexpr auto SolidSpansGeneral = pre##SolidSpansGeneral;                          \
        static constexpr auto Tile32FSCopy = pre##Tile32FSCopy;                                    \
        static constexpr auto Tile32FSGeneral = pre##Tile32FSGeneral;                              \
        static constexpr auto UnnaturalTileFS = pre##UnnaturalTileFS;                              \
        static constexpr auto UnnaturalStippleFS = pre##UnnaturalStippleFS;                        \
        static constexpr auto LineSS = pre##LineSS;                                                \
        static constexpr auto SegmentSS = pre##SegmentSS;                                          \
        static constexpr auto LineSD = pre##LineSD;                                                \
        static constexpr auto SegmentSD = pre##SegmentSD;                                          \
        static constexpr auto LineSS1Rect = pre8##LineSS1Rect;                                     \
        static constexpr auto SegmentSS1Rect = pre8##SegmentSS1Rect;                               \
        static constexpr auto FillPoly1RectCopy = pre##FillPoly1RectCopy;                          \
        static constexpr auto FillPoly1RectGeneral = pre##FillPoly1RectGeneral;                    \
        static constexpr auto PolyGlyphBlt8 = pre##PolyGlyphBlt8;                                  \
        static constexpr auto ImageGlyphBlt8 = pre##ImageGlyphBlt8;                                \
        static constexpr auto PolyFillRect = pre##PolyFillRect;                                    \
        static constexpr auto ZeroArcCopy = zarc##Copy;                                            \
        static constexpr auto ZeroArcXor = zarc##Xor;                                              \
        static constexpr auto FillArcSolidCopy = pre##PolyFillArcSolidCopy;                        \
        static constexpr auto FillArcSolidGeneral = pre##PolyFillArcSolidGeneral;                  \
    };
XC_NAMES(cfb::Pix8, cfb, cfb8, cfbZeroPolyArcSS8, 8)
XC_NAMES(cfb::Pix16, cfb16, cfb16, cfb16ZeroPolyArcSS, 16)
XC_NAMES(cfb::Pix24, cfb24, cfb24, cfb24ZeroPolyArcSS, 24)
XC_NAMES(cfb::Pix32, cfb32, cfb32, cfb32ZeroPolyArcSS, 32)
#undef XC_NAMES

template <class P> class CfbGC : public ::testing::Test {
  protected:
    using N = Names<P>;
    static constexpr int Bits = P::Bits;

    // Builds by hand the part of a server that validation needs: private indexes, row padding, a
    // screen, a drawable and a GC with its private record. The order matters, since pixmap
    // creation relies on the screen and padding set up first, and CreateGC on the private record.
    void SetUp() override {
        savedGCIndex_ = cfbGCPrivateIndex;
        savedMiIndex_ = miGCPrivateIndex;
        savedMfbIndex_ = mfbGCPrivateIndex;
        // All three indexes name slot 0 of a one-element array, so colour, machine-independent and
        // monochrome code all reach the same `priv`. The previous values are global state and are
        // put back in TearDown.
        cfbGCPrivateIndex = miGCPrivateIndex = mfbGCPrivateIndex = 0;
        savedPad_[0] = PixmapWidthPaddingInfo[1];
        savedPad_[1] = PixmapWidthPaddingInfo[N::depth];
        // Rows of both depths are padded to 32 bits. The one-word patterns tested below depend on
        // this.
        SetPixmapWidthPadding(PixmapFormat{1, 1, 32});
        SetPixmapWidthPadding(PixmapFormat{static_cast<CARD8>(N::depth), Bits, 32});
        InitPrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        // The size matters to the test of far-off windows, which places the drawable relative to
        // `screen.width`.
        screen.width = 1024;
        screen.height = 768;
        screen.CreatePixmap = N::CreatePixmap;
        screen.DestroyPixmap = N::DestroyPixmap;
        target = N::CreatePixmap(&screen, 64, 64, N::depth);
        ASSERT_NE(target, nullptr);
        // An arbitrary serial number that Validate copies into the GC, as a mark of which drawable
        // state the GC was last validated for.
        target->drawable.serialNumber = 7;

        gcPrivs_[0].ptr = &priv;
        gc.devPrivates = gcPrivs_;
        gc.pScreen = &screen;
        gc.depth = static_cast<CARD8>(N::depth);
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        gc.fgPixel = 1;
        gc.lineStyle = LineSolid;
        gc.fillStyle = FillSolid;
        // TRUE means the tile union holds a pixel and not a pixmap, so TearDown has nothing to
        // destroy there until SetTile changes it.
        gc.tileIsPixel = TRUE;
        gc.serialNumber = GC_CHANGE_SERIAL_BIT;
        ASSERT_TRUE(N::CreateGC(&gc));

        font.info.terminalFont = TRUE;
        SetFontWidth(6);
    }
    void TearDown() override {
        // A non-zero `devPrivate.val` marks a table allocated for this GC alone. The shared tables
        // have 0 there and must never be freed.
        if (gc.ops->devPrivate.val) miDestroyGCOps(gc.ops);
        // The composite clip may belong to someone else; it is destroyed only when the flag says
        // that this GC owns it.
        if (priv.freeCompClip) miRegionDestroy(priv.pCompositeClip);
        if (priv.pRotatedPixmap) N::DestroyPixmap(priv.pRotatedPixmap);
        // Destroys whatever the GC points to now, which may be a widened stipple put there by
        // validation instead of the one the test created.
        if (gc.stipple) N::DestroyPixmap(gc.stipple);
        if (!gc.tileIsPixel) N::DestroyPixmap(gc.tile.pixmap);
        if (gc.clientClip) miRegionDestroy(static_cast<Region*>(gc.clientClip));
        N::DestroyPixmap(target);
        // Comes after the last DestroyPixmap, as the pixmaps were created under these private
        // sizes.
        FreePrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        PixmapWidthPaddingInfo[1] = savedPad_[0];
        PixmapWidthPaddingInfo[N::depth] = savedPad_[1];
        cfbGCPrivateIndex = savedGCIndex_;
        miGCPrivateIndex = savedMiIndex_;
        mfbGCPrivateIndex = savedMfbIndex_;
    }

    // Describes a font whose characters all advance by `width` and whose ink reaches from 0 to
    // `width`. The GC learns of it only at the next Validate with GCFont.
    void SetFontWidth(int width) {
        font.info.minbounds.leftSideBearing = 0;
        font.info.maxbounds.rightSideBearing = static_cast<INT16>(width);
        font.info.minbounds.characterWidth = static_cast<INT16>(width);
        font.info.maxbounds.characterWidth = static_cast<INT16>(width);
    }
    // As the core does: validate, then remember the drawable.
    void Validate(Mask changes) {
        N::ValidateGC(&gc, changes, &target->drawable);
        // Without this the GC would keep its old serial and still look out of date for the
        // drawable.
        gc.serialNumber = target->drawable.serialNumber;
    }
    // A common GC: zero-width solid lines, solid fill, copy, a font.
    void Common() {
        gc.font = &font;
        // The mask covers every GC component bit, so each group of routines is chosen, whatever
        // was validated before.
        Validate(0xffffff);
    }
    void SetClipRects(std::vector<Rectangle> rects) {
        // The GC owns its client clip, so the old region goes before the pointer is overwritten.
        // The new one has no effect until Validate is called with GCClipMask.
        if (gc.clientClip) miRegionDestroy(static_cast<Region*>(gc.clientClip));
        gc.clientClip = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), 0);
        gc.clientClipType = ClipRegion;
    }
    Pixmap* Pattern(int w, int h, int depth) {
        Pixmap* p = N::CreatePixmap(&screen, w, h, depth);
        // EXPECT instead of ASSERT, because a fatal assertion returns without a value and can't be
        // used in a function that returns one.
        EXPECT_NE(p, nullptr);
        return p;
    }
    void SetTile(int w) {
        // Overwrites the tile without destroying the old one, so a caller that replaces a tile has
        // to destroy it first. The height is fixed at 2, and the last test in the file relies on
        // that when it fills the tile.
        gc.tile.pixmap = Pattern(w, 2, N::depth);
        gc.tileIsPixel = FALSE;
    }

    // The braces zero each structure. TearDown depends on it, as it tests pointers such as
    // `gc.stipple` and `pRotatedPixmap` that many tests never set.
    Screen screen{};
    GC gc{};
    FbGCPrivate priv{};
    Font font{};
    Pixmap* target = nullptr;

  private:
    DevUnion gcPrivs_[1]{};
    int savedGCIndex_ = -1, savedMiIndex_ = -1, savedMfbIndex_ = -1;
    PixmapPaddingInfo savedPad_[2]{};
};

using Sizes = ::testing::Types<cfb::Pix8, cfb::Pix16, cfb::Pix24, cfb::Pix32>;
struct SizeNames {
    template <class P> static std::string GetName(int) { return "bpp" + std::to_string(P::Bits); }
};
TYPED_TEST_SUITE(CfbGC, Sizes, SizeNames);

TYPED_TEST(CfbGC, NewGCStartsOnTheSharedNonTerminalTable) {
    using N = typename TestFixture::N;
    // Checked before any validation: this is the table CreateGC itself installs.
    EXPECT_EQ(this->gc.ops, N::NonTEOps());
    EXPECT_EQ(this->gc.funcs, &cfb::GCTables<TypeParam>::Funcs);
    EXPECT_TRUE(this->gc.miTranslate);
    EXPECT_EQ(this->priv.rop, GXcopy);
    EXPECT_EQ(this->priv.oneRect, 0);
    EXPECT_TRUE(this->priv.fExpose);
    // A depth-1 GC of any screen is a monochrome GC.
    GC bitmapGC{};
    // The bitmap GC borrows the fixture's private record, so this part stands last, after the
    // values in `priv` have been checked.
    DevUnion privs[1] = {{&this->priv}};
    bitmapGC.devPrivates = privs;
    bitmapGC.depth = 1;
    ASSERT_TRUE(N::CreateGC(&bitmapGC));
    EXPECT_EQ(bitmapGC.funcs, &mfbFuncs);
}

TYPED_TEST(CfbGC, CommonStatesUseTheSharedTables) {
    using N = typename TestFixture::N;
    this->Common();
    // The font is terminal and 6 wide and the clip is a single box, which together select the
    // terminal table with the one-box routines.
    EXPECT_EQ(this->gc.ops, N::TEOps1Rect());
    EXPECT_EQ(this->priv.oneRect, 1);
    // Two clip rectangles: the plain table, still shared.
    this->SetClipRects({{0, 0, 4, 4}, {10, 10, 4, 4}});
    this->Validate(GCClipMask);
    EXPECT_EQ(this->gc.ops, N::TEOps());
    EXPECT_EQ(this->gc.ops->devPrivate.val, 0);
    // Terminal fonts under four pixels get the non-terminal tables.
    this->SetClipRects({{0, 0, 4, 4}});
    this->SetFontWidth(3);
    this->Validate(GCClipMask | GCFont);
    EXPECT_EQ(this->gc.ops, N::NonTEOps1Rect());
    // The width goes up to 8, so being narrow is no longer the reason; now the font not being a
    // terminal one is what rules out the terminal tables.
    this->font.info.terminalFont = FALSE;
    this->SetFontWidth(8);
    this->SetClipRects({{0, 0, 4, 4}, {10, 10, 4, 4}});
    this->Validate(GCClipMask | GCFont);
    EXPECT_EQ(this->gc.ops, N::NonTEOps());
    // GXclear with every plane reduces to a copy of 0.
    this->gc.alu = GXclear;
    this->Validate(GCFunction);
    EXPECT_EQ(this->gc.ops, N::NonTEOps());
    // Asks the matcher directly as well, to show that the table comes from a match and wasn't
    // merely left in place by the previous step.
    EXPECT_EQ(N::MatchCommon(&this->gc, &this->priv), N::NonTEOps());
}

// Looks at the shared tables themselves, without validating. A shared table has to hold what
// validation would otherwise pick slot by slot, or a GC would draw differently depending on
// whether it matched.
TYPED_TEST(CfbGC, SharedTableSlots) {
    using N = typename TestFixture::N;
    GCOps* te1 = N::TEOps1Rect();
    GCOps* te = N::TEOps();
    EXPECT_EQ(te1->FillSpans, N::SolidSpansCopy);
    EXPECT_EQ(te1->Polylines, N::LineSS1Rect);
    EXPECT_EQ(te1->PolySegment, N::SegmentSS1Rect);
    EXPECT_EQ(te1->FillPolygon, N::FillPoly1RectCopy);
    EXPECT_EQ(te->Polylines, N::LineSS);
    EXPECT_EQ(te->PolySegment, N::SegmentSS);
    EXPECT_EQ(te->FillPolygon, miFillPolygon);
    EXPECT_EQ(te->PolyRectangle, miPolyRectangle);
    EXPECT_EQ(te->PolyFillRect, N::PolyFillRect);
    EXPECT_EQ(te->PolyGlyphBlt, N::PolyGlyphBlt8);
    EXPECT_EQ(N::NonTEOps()->ImageGlyphBlt, N::ImageGlyphBlt8);
    // Only the 8-bit build has its own terminal text and push-pixels routines. At the other sizes
    // the terminal table takes the same image text routine as the non-terminal one.
    if constexpr (TestFixture::Bits == 8) {
        EXPECT_EQ(te1->ImageGlyphBlt, cfbTEGlyphBlt8);
        EXPECT_EQ(te1->PushPixels, cfbPushPixels8);
    } else {
        EXPECT_EQ(te1->ImageGlyphBlt, N::ImageGlyphBlt8);
        EXPECT_EQ(te1->PushPixels, mfbPushPixels);
    }
    // Zero marks a table as shared. TearDown frees any table with another value, so a wrong mark
    // here would lead to a static table being freed.
    for (GCOps* ops : {te1, te, N::NonTEOps1Rect(), N::NonTEOps()})
        EXPECT_EQ(ops->devPrivate.val, 0);
}

TYPED_TEST(CfbGC, WindowFarUpOrLeftNeverUsesTheOneBoxRoutines) {
    using N = typename TestFixture::N;
    // For a screen 1024 wide this is x = -31745, which puts the right screen edge at 1024 + 31745
    // = 32769 in window coordinates, one more than the one-box routines are given.
    this->target->drawable.x = static_cast<INT16>(this->screen.width - 32769);
    this->Common();
    EXPECT_EQ(this->gc.ops, N::TEOps());
    // Xor matches no shared table, so these checks cover the same limit where a private table is
    // filled in.
    this->gc.alu = GXxor;
    this->Validate(GCFunction);
    EXPECT_EQ(this->gc.ops->Polylines, N::LineSS);
    EXPECT_EQ(this->gc.ops->PolySegment, N::SegmentSS);
    EXPECT_EQ(this->gc.ops->FillPolygon, miFillPolygon);
    // A move alone re-picks nothing; a line change does.
    this->target->drawable.x = static_cast<INT16>(this->screen.width - 32768);
    this->Validate(GCLineStyle);
    EXPECT_EQ(this->gc.ops->Polylines, N::LineSS1Rect);
    EXPECT_EQ(this->gc.ops->FillPolygon, N::FillPoly1RectGeneral);
}

TYPED_TEST(CfbGC, WideInkFontsMakeAPrivateTableWithGenericGlyphs) {
    // 33 pixels of ink don't fit in a 32-bit word, so neither the terminal nor the non-terminal
    // glyph routines are used and no shared table matches.
    this->SetFontWidth(33);
    this->Common();
    ASSERT_EQ(this->gc.ops->devPrivate.val, 1);
    EXPECT_EQ(this->gc.ops->PolyGlyphBlt, miPolyGlyphBlt);
    EXPECT_EQ(this->gc.ops->ImageGlyphBlt, miImageGlyphBlt);
    // A match frees the private copy again (the sanitizer sees a leak else).
    this->SetFontWidth(6);
    this->Validate(GCFont);
    EXPECT_EQ(this->gc.ops, TestFixture::N::TEOps1Rect());
}

TYPED_TEST(CfbGC, OnlyTheBackgroundChangedDoesNoWork) {
    this->gc.fillStyle = FillTiled;
    this->SetTile(3);
    this->Validate(0xffffff);
    GCOps* before = this->gc.ops;
    // A copy of the contents, because an equal pointer alone wouldn't show that slots had been
    // rewritten inside the same private table.
    GCOps copy = *before;
    this->gc.bgPixel = 5;
    this->Validate(GCBackground);
    EXPECT_EQ(this->gc.ops, before);
    EXPECT_EQ(std::memcmp(&copy, before, sizeof copy), 0);
}

// The routine each line state gets, in a private table (no font: no match).
TYPED_TEST(CfbGC, LineChoices) {
    using N = typename TestFixture::N;
    using Lines = decltype(GCOps::Polylines);
    using Segs = decltype(GCOps::PolySegment);
    using Arcs = decltype(GCOps::PolyArc);
    // One GC state and the three routines expected for it. The cfb line routines need zero width
    // and a solid fill; a one-box variant exists for solid lines only, so dashed lines get the
    // same routine whatever the number of clip boxes. Wide or patterned lines fall back to the mi
    // routines.
    struct Case {
        const char* name;
        int width, style, fill;
        bool twoRects;
        Lines lines;
        Segs segs;
        Arcs arcs;
    } cases[] = {
        {"zero solid one box", 0, LineSolid, FillSolid, false, N::LineSS1Rect, N::SegmentSS1Rect,
         N::ZeroArcCopy},
        {"zero solid two boxes", 0, LineSolid, FillSolid, true, N::LineSS, N::SegmentSS,
         N::ZeroArcCopy},
        {"zero tiled", 0, LineSolid, FillTiled, false, miZeroLine, miPolySegment, miZeroPolyArc},
        {"wide solid", 2, LineSolid, FillSolid, false, miWideLine, miPolySegment, miPolyArc},
        {"zero dashed", 0, LineOnOffDash, FillSolid, false, N::LineSD, N::SegmentSD, miZeroPolyArc},
        {"zero double dashed", 0, LineDoubleDash, FillSolid, true, N::LineSD, N::SegmentSD,
         miZeroPolyArc},
        {"zero dashed stippled", 0, LineOnOffDash, FillStippled, false, miWideDash, miPolySegment,
         miZeroPolyArc},
        {"wide dashed", 3, LineDoubleDash, FillSolid, false, miWideDash, miPolySegment, miPolyArc},
    };
    // Both patterns are set once, ahead of the loop, so that a case can switch to a tiled or
    // stippled fill by changing `fillStyle` alone.
    this->SetTile(3);
    this->gc.stipple = this->Pattern(3, 3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->gc.lineWidth = static_cast<CARD16>(c.width);
        this->gc.lineStyle = static_cast<unsigned>(c.style);
        this->gc.fillStyle = static_cast<unsigned>(c.fill);
        if (c.twoRects)
            this->SetClipRects({{0, 0, 4, 4}, {10, 10, 4, 4}});
        else
            this->SetClipRects({{0, 0, 40, 40}});
        // Names the components that a case may have changed. One table is carried through all
        // cases, so a routine left over from the previous case would fail here.
        this->Validate(GCLineWidth | GCLineStyle | GCFillStyle | GCClipMask);
        ASSERT_EQ(this->gc.ops->devPrivate.val, 1);
        EXPECT_EQ(this->gc.ops->Polylines, c.lines);
        EXPECT_EQ(this->gc.ops->PolySegment, c.segs);
        EXPECT_EQ(this->gc.ops->PolyArc, c.arcs);
    }
    // Polygons: the one-box fill for solid fills in one box, by the reduced op.
    this->gc.lineWidth = 0;
    this->gc.fillStyle = FillSolid;
    this->SetClipRects({{0, 0, 40, 40}});
    this->Validate(GCFillStyle | GCClipMask);
    EXPECT_EQ(this->gc.ops->FillPolygon, N::FillPoly1RectCopy);
    // GXor doesn't reduce to a copy, so the one-box polygon fill changes to the general version
    // while the clip stays the same.
    this->gc.alu = GXor;
    this->Validate(GCFunction);
    EXPECT_EQ(this->gc.ops->FillPolygon, N::FillPoly1RectGeneral);
    // With two boxes the clip rules out the one-box fill before the function is considered, and
    // the mi routine takes over.
    this->SetClipRects({{0, 0, 4, 4}, {10, 10, 4, 4}});
    this->Validate(GCClipMask);
    EXPECT_EQ(this->gc.ops->FillPolygon, miFillPolygon);
}

TYPED_TEST(CfbGC, FillSpanChoices) {
    using N = typename TestFixture::N;
    constexpr int Bits = TestFixture::Bits;
    using Spans = decltype(GCOps::FillSpans);
    // One fill state, the span routine expected for it, and whether validation should leave a
    // rotated pattern behind. The one-word routines draw from that pattern, so the two
    // expectations go together: each row with a Tile32 or Stipple32 routine also expects
    // `rotated`.
    struct Case {
        const char* name;
        int fill, alu;
        CARD32 planemask;
        int patternWidth; // 0: none
        Spans spans;
        bool rotated;
    };
    // Tiles whose row is a power of two of bits up to 32 are pre-rotated.
    const bool narrow = Bits != 24;
    const Case cases[] = {
        {"solid copy", FillSolid, GXcopy, ~0u, 0, N::SolidSpansCopy, false},
        {"solid xor", FillSolid, GXxor, ~0u, 0, N::SolidSpansXor, false},
        {"solid and", FillSolid, GXand, ~0u, 0, N::SolidSpansGeneral, false},
        {"solid copy some planes", FillSolid, GXcopy, 0x0f, 0, N::SolidSpansGeneral, false},
        {"one-pixel tile copy", FillTiled, GXcopy, ~0u, 1,
         narrow ? N::Tile32FSCopy : N::UnnaturalTileFS, narrow},
        {"one-pixel tile some planes", FillTiled, GXcopy, 0x0f, 1,
         narrow ? N::Tile32FSGeneral : N::UnnaturalTileFS, narrow},
        {"one-pixel tile xor", FillTiled, GXxor, ~0u, 1,
         narrow ? N::Tile32FSGeneral : N::UnnaturalTileFS, narrow},
        {"three-pixel tile", FillTiled, GXcopy, ~0u, 3, N::UnnaturalTileFS, false},
        {"16-wide stipple", FillStippled, GXcopy, ~0u, 16,
         Bits == 8 ? cfb8Stipple32FS : N::UnnaturalStippleFS, Bits == 8},
        {"16-wide opaque stipple", FillOpaqueStippled, GXcopy, ~0u, 16,
         Bits == 8 ? cfb8OpaqueStipple32FS : N::UnnaturalStippleFS, Bits == 8},
        {"3-wide stipple", FillStippled, GXcopy, ~0u, 3, N::UnnaturalStippleFS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask changes = GCFillStyle | GCFunction | GCPlaneMask;
        this->gc.fillStyle = static_cast<unsigned>(c.fill);
        this->gc.alu = static_cast<unsigned>(c.alu);
        this->gc.planemask = c.planemask;
        if (c.fill == FillTiled) {
            // The tile from an earlier case belongs to the GC and would be lost when SetTile
            // overwrites the pointer. When `tileIsPixel` is still TRUE, the union holds no pixmap
            // to destroy.
            if (!this->gc.tileIsPixel) N::DestroyPixmap(this->gc.tile.pixmap);
            this->SetTile(c.patternWidth);
            changes |= GCTile;
        } else if (c.fill != FillSolid) {
            if (this->gc.stipple) N::DestroyPixmap(this->gc.stipple);
            // The pointer isn't kept in a local, because Validate may replace this stipple with a
            // widened one; later code must go through `gc.stipple`.
            this->gc.stipple = this->Pattern(c.patternWidth, 4, 1);
            changes |= GCStipple;
        }
        this->Validate(changes);
        EXPECT_EQ(this->gc.ops->FillSpans, c.spans);
        EXPECT_EQ(this->priv.pRotatedPixmap != nullptr, c.rotated);
        if (c.fill == FillStippled || c.fill == FillOpaqueStippled) {
            // Narrow stipples are widened to one word per row.
            EXPECT_EQ(this->gc.stipple->drawable.width, c.patternWidth == 16 ? 32 : 3);
        }
    }
    // A tile of two pixels is rotated at 8 and 16 bits, not at 24 or 32.
    N::DestroyPixmap(this->gc.tile.pixmap);
    this->SetTile(2);
    this->gc.fillStyle = FillTiled;
    this->gc.alu = GXcopy;
    this->gc.planemask = ~0u;
    this->Validate(GCTile | GCFillStyle | GCFunction | GCPlaneMask);
    // Two pixels take 16, 32, 48 and 64 bits at the four sizes, and only the first two are powers
    // of two that fit in a word.
    EXPECT_EQ(this->priv.pRotatedPixmap != nullptr, Bits <= 16);
    EXPECT_EQ(this->gc.ops->FillSpans, Bits <= 16 ? N::Tile32FSCopy : N::UnnaturalTileFS);
    // Back to solid: the rotated pattern goes.
    this->gc.fillStyle = FillSolid;
    this->Validate(GCFillStyle);
    // A pattern left here would be stale, as a solid GC has no use for it and the tile may change
    // before the next tiled fill.
    EXPECT_EQ(this->priv.pRotatedPixmap, nullptr);
}

TYPED_TEST(CfbGC, TextAndAreaChoices) {
    using N = typename TestFixture::N;
    constexpr int Bits = TestFixture::Bits;
    this->gc.font = &this->font;
    // An xor GC: no match, a private table.
    this->gc.alu = GXxor;
    this->Validate(0xffffff);
    ASSERT_EQ(this->gc.ops->devPrivate.val, 1);
    if constexpr (Bits == 8) {
        // By the protocol, image text ignores the function and the fill style, so the fast routine
        // stays even under xor. Poly text does use the function and gets a routine for the reduced
        // op.
        EXPECT_EQ(this->gc.ops->ImageGlyphBlt, cfbTEGlyphBlt8);
        EXPECT_EQ(this->gc.ops->PolyGlyphBlt, cfbPolyGlyphRop8);
        EXPECT_EQ(this->gc.ops->PushPixels, mfbPushPixels);
    } else {
        EXPECT_EQ(this->gc.ops->ImageGlyphBlt, miImageGlyphBlt);
        EXPECT_EQ(this->gc.ops->PolyGlyphBlt, miPolyGlyphBlt);
        EXPECT_EQ(this->gc.ops->PolyFillRect, N::PolyFillRect);
    }
    EXPECT_EQ(this->gc.ops->PolyFillArc, N::FillArcSolidGeneral);
    EXPECT_EQ(this->gc.ops->PolyArc, N::ZeroArcXor);
    // Copy with a stipple: the glyph routines of the copy, generic text
    // for the stipple, and rectangles by the machine-independent fill
    // above 8 bits.
    this->gc.alu = GXcopy;
    this->gc.fillStyle = FillStippled;
    this->gc.stipple = this->Pattern(8, 8, 1);
    this->Validate(GCFunction | GCFillStyle | GCStipple);
    // Poly text is drawn with the fill style, which the solid glyph routines can't do, whereas the
    // image text checked below remains the fast one at 8 bits.
    EXPECT_EQ(this->gc.ops->PolyGlyphBlt, miPolyGlyphBlt);
    if constexpr (Bits == 8) {
        EXPECT_EQ(this->gc.ops->ImageGlyphBlt, cfbTEGlyphBlt8);
        EXPECT_EQ(this->gc.ops->PolyFillRect, N::PolyFillRect);
    } else {
        EXPECT_EQ(this->gc.ops->ImageGlyphBlt, miImageGlyphBlt);
        EXPECT_EQ(this->gc.ops->PolyFillRect, miPolyFillRect);
    }
    // Copy, solid, a plane missing: no match; the copy's glyph routine for
    // poly text, the generic one for image text.
    this->gc.fillStyle = FillSolid;
    // The mask leaves out bits 0 and 7. Unlike function and fill style, the plane mask does apply
    // to image text, so even at 8 bits the fast routine gives way to the generic one.
    this->gc.planemask = 0x7e;
    this->Validate(GCFillStyle | GCPlaneMask);
    EXPECT_EQ(this->gc.ops->ImageGlyphBlt, miImageGlyphBlt);
}

TYPED_TEST(CfbGC, ARebuildFromTheSharedTableSetsEverything) {
    using N = typename TestFixture::N;
    // A wide line keeps the GC from matching a shared table, although its font, fill and function
    // are all common.
    this->gc.lineWidth = 4;
    this->gc.font = &this->font;
    this->Validate(0xffffff);
    ASSERT_EQ(this->gc.ops->devPrivate.val, 1);
    // Puts the GC back on a shared table by hand while its private record still describes the old
    // state. Validation must then build a new private table and fill each slot, rather than trust
    // that earlier choices are still in place.
    miDestroyGCOps(this->gc.ops);
    this->gc.ops = N::NonTEOps();
    this->Validate(0xffffff);
    ASSERT_EQ(this->gc.ops->devPrivate.val, 1);
    EXPECT_EQ(this->gc.ops->Polylines, miWideLine);
    EXPECT_EQ(this->gc.ops->PolyArc, miPolyArc);
    EXPECT_EQ(this->gc.ops->FillSpans, N::SolidSpansCopy);
}

// Each component chooses its groups again and leaves the other slots
// alone; an op that reduces differently chooses every group that reads it.
TYPED_TEST(CfbGC, AChangeChoosesOnlyTheGroupsThatReadIt) {
    using tsupport::Slots;
    using tsupport::SlotsChosen;
    using Set = std::set<std::string>;
    GC& gc = this->gc;
    gc.lineWidth = 4; // wide lines: a private table
    gc.font = &this->font;
    this->Validate(0xffffff);
    ASSERT_EQ(gc.ops->devPrivate.val, 1);
    // Runs one validation with the given mask and returns the names of the slots it chose. Slots
    // are counted even if they get the same routine as before, so the test sees work done and not
    // just changed pointers.
    auto chosen = [&](Mask changes) { return SlotsChosen(&gc, [&] { this->Validate(changes); }); };
    const Set text = chosen(GCFont);
    EXPECT_EQ(text, (Set{"ImageGlyphBlt", "PolyGlyphBlt"})) << Slots(text);
    const Set lines = chosen(GCLineWidth);
    // FillPolygon is in the line group, so a new line width chooses it again along with lines,
    // segments and arcs.
    EXPECT_EQ(lines, (Set{"FillPolygon", "PolyArc", "PolySegment", "Polylines"})) << Slots(lines);
    this->SetTile(4);
    const Set fills = chosen(GCTile);
    // Only two members are named here, but the whole set is kept for the union below.
    EXPECT_TRUE(fills.count("FillSpans") && fills.count("PolyFillArc")) << Slots(fills);
    EXPECT_EQ(chosen(GCBackground), Set{});
    // With a solid fill the pattern origin plays no part, so moving it chooses nothing.
    EXPECT_EQ(chosen(GCTileStipXOrigin), Set{});

    // Another foreground under a copy still reduces to a copy: nothing.
    gc.fgPixel = 3;
    EXPECT_EQ(chosen(GCForeground), Set{});
    // A function that reduces differently: all of them at once.
    Set all = text;
    all.insert(lines.begin(), lines.end());
    all.insert(fills.begin(), fills.end());
    gc.alu = GXxor;
    EXPECT_EQ(chosen(GCFunction), all) << Slots(chosen(GCFunction));
    gc.alu = GXcopy;
    EXPECT_EQ(chosen(GCFunction), all);
}

// Copy, clear, set and inverted copy all reduce to a copy of some value; a
// tiled fill still reads the function itself, so a change among them must
// choose the spans again.
TYPED_TEST(CfbGC, ATiledFillFollowsAFunctionThatReducesToTheSameOp) {
    GC& gc = this->gc;
    constexpr int Bits = TestFixture::Bits;
    // 4, 2 and 1 pixels make up one word at 8, 16 and 32 bits. At 24 bits the tile is 2 pixels, or
    // 48 bits, and takes the general routine.
    const int w = Bits == 24 ? 2 : 32 / Bits; // one word: rotated, except at 24 bits
    this->SetTile(w);
    Pixmap* tile = gc.tile.pixmap;
    // Two rows, the height SetTile gives. With all bytes equal, the outcome doesn't depend on
    // pixel size, rotation or origin.
    std::memset(tile->devPrivate.ptr, 0x5a, static_cast<size_t>(tile->devKind) * 2);
    gc.fillStyle = FillTiled;
    this->Validate(0xffffff);
    if constexpr (Bits != 24) {
        ASSERT_NE(this->priv.pRotatedPixmap, nullptr);
    }
    auto* row = static_cast<unsigned char*>(this->target->devPrivate.ptr);
    struct Case {
        int alu;
        unsigned char byte;
    };
    // The expected byte is the function applied to 0x5a: clear gives 0x00, set 0xff, the inverted
    // copy 0xa5 and copy 0x5a itself.
    for (const Case c :
         {Case{GXclear, 0x00}, Case{GXset, 0xff}, Case{GXcopyInverted, 0xa5}, Case{GXcopy, 0x5a}}) {
        // 0x33 differs from each expected byte, so a fill that draws nothing can't pass.
        std::memset(row, 0x33, 16);
        gc.alu = static_cast<CARD8>(c.alu);
        this->Validate(GCFunction);
        Point at{0, 0};
        // Comes to 8, 4, 2 and 2 pixels at 8, 16, 24 and 32 bits, that is 8, 8, 6 and 8 bytes,
        // which stays within the 16 bytes just reset.
        int width = 16 / (Bits / 8) / 2;
        // Goes through the table instead of naming a routine, so the test covers what validation
        // chose and not only how that routine draws.
        gc.ops->FillSpans(&this->target->drawable, &gc, 1, &at, &width, TRUE);
        EXPECT_EQ(row[0], c.byte) << "function " << c.alu;
    }
}

} // namespace
