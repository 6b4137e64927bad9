// The base choices of the operation pickers at every pixel size: lines by
// clip and position, text by font, fill areas by fill style, spans row by
// row of their table, and tables taken over from the framebuffer's common
// ones.
#include <cstring>

#include "fontutil/font.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbarc.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbgc.h"
#include "framebuffer/color/cfbglyph.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbpoly.h"
#include "framebuffer/mono/mfbpushpxl.h"
#include "render/midraw.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;
using cfb::Solid;

// Tests set fields of gc and priv, run one picker and compare the function pointers it left in
// ops; nothing is drawn. The base class depends on P, so its members have to be reached through
// this->.
template <class P> class PickerTest : public AccelScreen<P> {
  protected:
    void SetUp() override {
        AccelScreen<P>::SetUp();
        this->gc.font = &font;
        font.info.terminalFont = TRUE;
        // These metrics describe a fixed cell of 6 pixels with no ink outside it: the smallest and
        // largest widths agree, no glyph starts left of 0 and none ends right of 6. The text tests
        // vary the largest width and the terminal flag from here.
        font.info.maxbounds.rightSideBearing = 6;
        font.info.minbounds.leftSideBearing = 0;
        font.info.minbounds.characterWidth = 6;
        font.info.maxbounds.characterWidth = 6;
    }
    Font font{};
    // Lent to the GC as its rotated tile or stipple. It stays empty, because the tests look at
    // which span function is chosen and never call it.
    Pixmap rotated{};
};
TYPED_TEST_SUITE(PickerTest, Sizes, SizeNames);

TYPED_TEST(PickerTest, OneBoxLinesOnlyWhereTheOriginFitsSixteenBits) {
    this->screen.width = 1024;
    this->priv.oneRect = 1;
    this->priv.rop = GXcopy;
    // A window of the test's own, so that its origin can be moved without touching the fixture's
    // root window.
    Window win{};
    win.drawable.type = DrawableWindow;
    win.drawable.pScreen = &this->screen;
    struct Case {
        int x;
        bool oneBox;
    };
    // The limit is the screen width less 32768, here 1024 - 32768 = -31744. That origin itself is
    // still accepted, while -32000 lies 256 pixels beyond it and gets the general line code,
    // although there is a single clip box.
    for (const Case c : {Case{-32000, false}, Case{1024 - 32768, true}, Case{0, true}}) {
        win.drawable.x = static_cast<INT16>(c.x);
        // The last argument true asks for a fresh choice of the base operations; with false the
        // picker works on a table that already has them.
        kaa::GCNewLine<TypeParam>(&this->gc, &win.drawable, true);
        EXPECT_EQ(this->ops.Polylines,
                  c.oneBox ? &cfb::LineSS1Rect<TypeParam> : &cfb::LineSS<TypeParam>)
            << "x " << c.x;
        EXPECT_EQ(this->ops.PolySegment,
                  c.oneBox ? &cfb::SegmentSS1Rect<TypeParam> : &cfb::SegmentSS<TypeParam>);
    }
    // Several clip boxes, dashes, wide lines, other fills.
    win.drawable.x = 0;
    // From here on each step changes one or two fields and keeps the rest, so the order matters:
    // the dash style set next is still in force when the width becomes 2.
    this->priv.oneRect = 0;
    kaa::GCNewLine<TypeParam>(&this->gc, &win.drawable, true);
    EXPECT_EQ(this->ops.Polylines, &cfb::LineSS<TypeParam>);
    this->gc.lineStyle = LineOnOffDash;
    kaa::GCNewLine<TypeParam>(&this->gc, &win.drawable, true);
    EXPECT_EQ(this->ops.Polylines, &cfb::LineSD<TypeParam>);
    EXPECT_EQ(this->ops.PolySegment, &cfb::SegmentSD<TypeParam>);
    // Wide lines leave the framebuffer's code for the mi routines, with miWideDash while the style
    // is dashed and miWideLine once it is solid again. Segments and arcs follow them.
    this->gc.lineWidth = 2;
    kaa::GCNewLine<TypeParam>(&this->gc, &win.drawable, true);
    EXPECT_EQ(this->ops.Polylines, miWideDash);
    EXPECT_EQ(this->ops.PolySegment, miPolySegment);
    EXPECT_EQ(this->ops.PolyArc, miPolyArc);
    this->gc.lineStyle = LineSolid;
    kaa::GCNewLine<TypeParam>(&this->gc, &win.drawable, true);
    EXPECT_EQ(this->ops.Polylines, miWideLine);
    // Back to thin solid lines, so the tile is the one thing left that rules out the framebuffer's
    // solid line code. The arc becomes the thin miZeroPolyArc, which shows that it follows the
    // line width.
    this->gc.lineWidth = 0;
    this->gc.fillStyle = FillTiled;
    kaa::GCNewLine<TypeParam>(&this->gc, &win.drawable, true);
    EXPECT_EQ(this->ops.Polylines, miZeroLine);
    EXPECT_EQ(this->ops.PolyArc, miZeroPolyArc);
}

TYPED_TEST(PickerTest, TerminalTextByWidthAndDepth) {
    constexpr int Bits = TypeParam::Bits;
    this->priv.rop = GXcopy;
    using Glyph = decltype(GCOps::ImageGlyphBlt);
    // The two branches name functions in different ways, so each is wrapped in Glyph to give the
    // conditional one common type.
    const Glyph terminal =
        Bits == 8 ? Glyph{cfbTEGlyphBlt8} : Glyph{&cfb::ImageGlyphBlt8<TypeParam>};
    struct Case {
        int maxWidth;
        bool terminalFont;
        CARD32 planemask;
        bool expectTerminal;
    };
    // Each row after the second departs from it in one respect. The mask 0x7f leaves out bit 7, so
    // it is partial even for 8-bit pixels and the terminal writer is refused at every size.
    const Case cases[] = {
        {3, true, ~0u, Bits != 8}, // width 3: at 8 bits too narrow for the cell writer
        {4, true, ~0u, true},
        {6, false, ~0u, false},
        {6, true, 0x7fu, false}, // a partial plane mask
    };
    for (const Case& c : cases) {
        this->font.info.maxbounds.characterWidth = static_cast<INT16>(c.maxWidth);
        // The right bearing moves with the width, so the widest glyph still ends at its cell's
        // edge and a refusal cannot come from ink that spills over.
        this->font.info.maxbounds.rightSideBearing = static_cast<INT16>(c.maxWidth);
        this->font.info.terminalFont = c.terminalFont;
        this->gc.planemask = c.planemask;
        kaa::GCNewText<TypeParam>(&this->gc, true);
        EXPECT_EQ(this->ops.ImageGlyphBlt, c.expectTerminal ? terminal : Glyph{miImageGlyphBlt})
            << "width " << c.maxWidth;
        // Transparent text gets the mi routine in every row, whatever was chosen for opaque text.
        EXPECT_EQ(this->ops.PolyGlyphBlt, miPolyGlyphBlt);
    }
}

// The framebuffer's opaque text fills and draws through the GC's own
// operations, which on a window may apply the function: only a copy keeps it,
// fresh or from a common table.
TYPED_TEST(PickerTest, FramebufferOpaqueTextOnlyForACopy) {
    constexpr int Bits = TypeParam::Bits;
    using Glyph = decltype(GCOps::ImageGlyphBlt);
    const Glyph framebuffer = &cfb::ImageGlyphBlt8<TypeParam>;
    this->priv.rop = GXcopy; // every function below reduces to a copy
    // The GC's own function varies while the reduced one stays GXcopy, so a picker that looked at
    // priv.rop alone would keep the framebuffer's text for all five.
    for (int alu : {GXcopy, GXclear, GXcopyInverted, GXset, GXxor}) {
        this->gc.alu = static_cast<CARD8>(alu);
        kaa::GCNewText<TypeParam>(&this->gc, true);
        // At 8 bits the fresh choice is the cell writer whatever the function. At the other sizes
        // the framebuffer's text needs GXcopy, and the remaining four functions fall back to
        // miImageGlyphBlt.
        const Glyph fresh = Bits == 8       ? Glyph{cfbTEGlyphBlt8}
                            : alu == GXcopy ? framebuffer
                                            : Glyph{miImageGlyphBlt};
        EXPECT_EQ(this->ops.ImageGlyphBlt, fresh) << "function " << alu;
        this->ops.ImageGlyphBlt = framebuffer; // as a common table has it
        // An exception to the rule that a stale run leaves the base alone: an entry holding the
        // framebuffer's opaque text is replaced when the function is not GXcopy. This holds at 8
        // bits too.
        kaa::GCNewText<TypeParam>(&this->gc, false);
        EXPECT_EQ(this->ops.ImageGlyphBlt, alu == GXcopy ? framebuffer : Glyph{miImageGlyphBlt})
            << "function " << alu;
    }
}

TYPED_TEST(PickerTest, FreshFillAreaByFillStyle) {
    constexpr int Bits = TypeParam::Bits;
    this->priv.rop = GXcopy;
    using Rect = decltype(GCOps::PolyFillRect);
    const Rect cfbFill = &cfb::PolyFillRect<TypeParam>;
    struct Case {
        unsigned fillStyle;
        Rect expect;
    };
    // Solid and tiled rectangles use the framebuffer's fill at every size; both stippled styles do
    // so at 8 bits and go to miPolyFillRect elsewhere.
    const Case cases[] = {
        {FillSolid, cfbFill},
        {FillTiled, cfbFill},
        {FillStippled, Bits == 8 ? cfbFill : Rect{miPolyFillRect}},
        {FillOpaqueStippled, Bits == 8 ? cfbFill : Rect{miPolyFillRect}},
    };
    for (const Case& c : cases) {
        this->gc.fillStyle = c.fillStyle;
        // Cleared before each run, so that null afterwards proves the picker did not write the
        // entry. This is what the test expects at sizes other than 8 bits.
        this->ops.PushPixels = nullptr;
        kaa::GCNewFillArea<TypeParam>(&this->gc, true);
        EXPECT_EQ(this->ops.PolyFillRect, c.expect) << "fill style " << c.fillStyle;
        // Arcs have a fast version for solid fills alone; the other three styles share
        // miPolyFillArc.
        const decltype(GCOps::PolyFillArc) arc =
            c.fillStyle == FillSolid ? &cfb::PolyFillArcSolid<TypeParam, Solid::Copy>
                                     : miPolyFillArc;
        EXPECT_EQ(this->ops.PolyFillArc, arc);
        if (Bits == 8)
            EXPECT_EQ(this->ops.PushPixels,
                      c.fillStyle == FillSolid ? cfbPushPixels8 : mfbPushPixels);
        else
            EXPECT_EQ(this->ops.PushPixels, nullptr);
    }
}

TYPED_TEST(PickerTest, SpanTableRowByRow) {
    constexpr int Bits = TypeParam::Bits;
    using Span = cfb::SpanProc;
    // alu is the function in the GC and rrop the reduced one in its private record. A solid fill's
    // raster code depends on the reduced one, and the rows keep both equal.
    struct Row {
        unsigned fillStyle;
        int alu, rrop;
        CARD32 planemask;
        bool rotated;
        Span expect;
    };
    const Span unnaturalStipple = &cfb::UnnaturalStippleFS<TypeParam>;
    // For tiles, the true variant of Tile32FS needs both GXcopy and a full plane mask: the row
    // with mask 0xf and the row with GXor each miss one and get false. Without a rotated pixmap,
    // tiles and stipples go to the unnatural versions, which take patterns of other sizes.
    const Row rows[] = {
        {FillSolid, GXcopy, GXcopy, ~0u, false, &cfb::SolidSpans<TypeParam, Solid::Copy>},
        {FillSolid, GXxor, GXxor, ~0u, false, &cfb::SolidSpans<TypeParam, Solid::Xor>},
        {FillSolid, GXand, GXand, ~0u, false, &cfb::SolidSpans<TypeParam, Solid::General>},
        {FillTiled, GXcopy, GXcopy, ~0u, true, &cfb::Tile32FS<TypeParam, true>},
        {FillTiled, GXcopy, GXcopy, 0xfu, true, &cfb::Tile32FS<TypeParam, false>},
        {FillTiled, GXor, GXor, ~0u, true, &cfb::Tile32FS<TypeParam, false>},
        {FillTiled, GXcopy, GXcopy, ~0u, false, &cfb::UnnaturalTileFS<TypeParam>},
        {FillStippled, GXcopy, GXcopy, ~0u, true, Bits == 8 ? cfb8Stipple32FS : unnaturalStipple},
        {FillStippled, GXcopy, GXcopy, ~0u, false, unnaturalStipple},
        {FillOpaqueStippled, GXcopy, GXcopy, ~0u, true,
         Bits == 8 ? cfb8OpaqueStipple32FS : unnaturalStipple},
        {FillOpaqueStippled, GXcopy, GXcopy, ~0u, false, unnaturalStipple},
    };
    for (const Row& r : rows) {
        this->gc.fillStyle = r.fillStyle;
        this->gc.alu = static_cast<CARD8>(r.alu);
        this->gc.planemask = r.planemask;
        this->priv.rop = static_cast<CARD8>(r.rrop);
        this->priv.pRotatedPixmap = r.rotated ? &this->rotated : nullptr;
        kaa::GCNewFillSpans<TypeParam>(&this->gc, true);
        EXPECT_EQ(this->ops.FillSpans, r.expect)
            << "fill style " << r.fillStyle << " alu " << r.alu << " rotated " << r.rotated;
        // The same state again, but run stale: the entry starts as null, so any write by the
        // picker would show.
        this->ops.FillSpans = nullptr;
        kaa::GCNewFillSpans<TypeParam>(&this->gc, false);
        EXPECT_EQ(this->ops.FillSpans, nullptr) << "a picker run stale changed its base";
    }
    // Members of this fixture are destroyed before those of its base class, so the GC should not
    // be left pointing at the pixmap.
    this->priv.pRotatedPixmap = nullptr;
}

TYPED_TEST(PickerTest, ACommonTableKeepsItsBasesButCopyArea) {
    this->ops = cfb::GCTables<TypeParam>::TEOps;
    // State under which fresh pickers would choose otherwise.
    this->gc.fillStyle = FillOpaqueStippled;
    // Wide double-dashed lines, an opaque stipple and GXxor would each change a fresh choice.
    // gc.alu is not touched, since a stale run of the text picker may replace opaque text when it
    // is not GXcopy.
    this->gc.lineWidth = 3;
    this->gc.lineStyle = LineDoubleDash;
    this->priv.rop = GXxor;
    // Nulled before the snapshot and again before the comparison, so the one entry that is meant
    // to change drops out and the rest can be compared as a block.
    this->ops.CopyArea = nullptr;
    const GCOps before = this->ops;
    kaa::GCNewFillPolygon<TypeParam>(&this->gc, false);
    kaa::GCNewRectangle<TypeParam>(&this->gc, false);
    kaa::GCNewLine<TypeParam>(&this->gc, &this->root.drawable, false);
    kaa::GCNewText<TypeParam>(&this->gc, false);
    kaa::GCNewFillSpans<TypeParam>(&this->gc, false);
    kaa::GCNewFillArea<TypeParam>(&this->gc, false);
    // Takes no fresh flag: it fills in the copy operation even when the table was taken over.
    kaa::GCNewCopyArea<TypeParam>(&this->gc);
    EXPECT_EQ(this->ops.CopyArea, &cfb::CopyArea<TypeParam>);
    this->ops.CopyArea = nullptr;
    EXPECT_EQ(std::memcmp(&this->ops, &before, sizeof before), 0);
}

TYPED_TEST(PickerTest, PolygonAndRectangleBases) {
    struct Case {
        int oneRect;
        unsigned fillStyle;
        int rrop;
        decltype(GCOps::FillPolygon) expect;
    };
    // The fast polygon code needs a single clip box and a solid fill; the last two rows each lack
    // one of these. GXxor keeps it but selects the General variant, where solid spans would have
    // one for Xor.
    const Case cases[] = {
        {1, FillSolid, GXcopy, &cfb::FillPoly1Rect<TypeParam, Solid::Copy>},
        {1, FillSolid, GXxor, &cfb::FillPoly1Rect<TypeParam, Solid::General>},
        {0, FillSolid, GXcopy, miFillPolygon},
        {1, FillTiled, GXcopy, miFillPolygon},
    };
    for (const Case& c : cases) {
        this->priv.oneRect = static_cast<CARD8>(c.oneRect);
        this->gc.fillStyle = c.fillStyle;
        this->priv.rop = static_cast<CARD8>(c.rrop);
        kaa::GCNewFillPolygon<TypeParam>(&this->gc, true);
        EXPECT_EQ(this->ops.FillPolygon, c.expect);
    }
    // Runs in the state the last row left, a tiled fill with one clip box.
    kaa::GCNewRectangle<TypeParam>(&this->gc, true);
    EXPECT_EQ(this->ops.PolyRectangle, miPolyRectangle);
}

} // namespace
