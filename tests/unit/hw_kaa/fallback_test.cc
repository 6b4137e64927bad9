// The fallback wrappers draw what the framebuffer routine of the GC's state
// draws: spans by their table, stippled boxes against the pixel reference.
#include "framebuffer/color/cfbfill.h"
#include "region/regionstr.h"
#include "unit/hw_kaa/kaa_fixture.h"

namespace {

using namespace kaatest;

// Calls the kaa fallback wrappers directly, with no GC validation in between, so the tests set by
// hand the private state that validation would otherwise fill in: the composite clip in SetUp, the
// reduced function and its masks in Solid.
template <class P> class FallbackTest : public AccelScreen<P> {
  protected:
    void SetUp() override {
        AccelScreen<P>::SetUp();
        Box all{0, 0, this->VisibleW, this->VisibleH};
        // This fixture owns the region; TearDown destroys it while the base fixture is still up.
        this->priv.pCompositeClip = miRegionCreate(&all, 1);
        this->gc.miTranslate = 1;
    }
    void TearDown() override {
        miRegionDestroy(this->priv.pCompositeClip);
        AccelScreen<P>::TearDown();
    }
    // The plain function goes to the GC and the reduced one to its private, along with the and/xor
    // masks. Call it again after changing the function, pixel or plane mask, or the two will
    // disagree.
    void Solid(int alu, CARD32 fg) {
        this->gc.fillStyle = FillSolid;
        this->gc.alu = static_cast<CARD8>(alu);
        this->gc.fgPixel = fg;
        this->priv.rop = static_cast<CARD8>(cfb::ReduceRasterOp<P>(
            alu, fg, this->gc.planemask, &this->priv.cfb.andMask, &this->priv.cfb.xorMask));
    }
};
TYPED_TEST_SUITE(FallbackTest, Sizes, SizeNames);

TYPED_TEST(FallbackTest, SpansGoWhereTheTableSends) {
    // Rows 3, 4 and 39 ascend, so the TRUE passed below as the sorted flag holds.
    Point pts[] = {{2, 3}, {10, 4}, {0, 39}};
    int widths[] = {50, 7, 96};
    // One function for each solid routine. Or-inverted sets the bits that are clear in the pixel
    // and keeps the destination elsewhere, which neither a plain copy nor a plain xor can express.
    for (const int alu : {GXcopy, GXxor, GXorInverted}) {
        this->Solid(alu, 0x5a5a5a5au & refr::PixelMask(TypeParam::Bits));
        const refr::Image before = this->mock->memory();
        kaa::FillSpansFallBack<TypeParam>(&this->root.drawable, &this->gc, 3, pts, widths, TRUE);
        const refr::Image viaWrapper = this->mock->memory();
        // Xor and or-inverted read the destination, so the direct call must start from the same
        // pixels the wrapper saw.
        this->mock->memory() = before;
        // Assigning an image may move its byte storage, so the pixmap is pointed at it again.
        this->screenPixmap.devPrivate.ptr = this->mock->memory().bytes.data();
        const cfb::SpanProc direct = alu == GXcopy ? &cfb::SolidSpans<TypeParam, cfb::Solid::Copy>
                                     : alu == GXxor
                                         ? &cfb::SolidSpans<TypeParam, cfb::Solid::Xor>
                                         : &cfb::SolidSpans<TypeParam, cfb::Solid::General>;
        direct(&this->root.drawable, &this->gc, 3, pts, widths, TRUE);
        // Without this, two routines that both drew nothing would pass the comparison.
        EXPECT_FALSE(viaWrapper == before);
        EXPECT_TRUE(this->mock->memory() == viaWrapper) << "alu " << alu;
    }
}

TYPED_TEST(FallbackTest, StippledBoxesMatchThePixelReference) {
    constexpr int Bits = TypeParam::Bits;
    refr::Image bits(5, 3, 1);
    bits.Randomize(this->rng);
    // A hand-built header over the bytes of the reference image, so wrapper and reference read the
    // same pattern. Both are locals, which is why the GC's pointer is cleared at the end.
    Pixmap stipple{};
    stipple.drawable.type = DrawablePixmap;
    stipple.drawable.depth = stipple.drawable.bitsPerPixel = 1;
    stipple.drawable.width = 5;
    stipple.drawable.height = 3;
    stipple.drawable.pScreen = &this->screen;
    stipple.refcnt = 1;
    stipple.devKind = bits.stride;
    stipple.devPrivate.ptr = bits.bytes.data();
    this->gc.stipple = &stipple;
    this->gc.fgPixel = 0x00c0ffeeu & refr::PixelMask(Bits);
    this->gc.bgPixel = 0x00123456u & refr::PixelMask(Bits);
    const auto spans = &cfb::SolidSpans<TypeParam, cfb::Solid::Copy>;
    // A known routine in the slot lets the loop detect a wrapper that swaps in its own and does
    // not restore it.
    this->ops.FillSpans = spans;
    Box boxes[] = {{3, 2, 40, 9}, {50, 20, 95, 39}};
    for (const bool opaque : {false, true}) {
        this->gc.fillStyle = opaque ? FillOpaqueStippled : FillStippled;
        this->priv.rop = GXcopy;
        refr::Fill f;
        f.style = opaque ? refr::OpaqueStippled : refr::Stippled;
        f.fg = this->gc.fgPixel;
        f.bg = this->gc.bgPixel;
        f.stipple = &bits;
        // Taken before the wrapper draws. The opaque pass starts from what the transparent pass
        // left, in both images.
        refr::Image expect = this->mock->memory();
        for (const Box& b : boxes)
            refr::FillBox(expect, b.x1, b.y1, b.x2, b.y2, f);
        if (opaque)
            kaa::FillRectOpaqueStippledFallBack<TypeParam>(&this->root.drawable, &this->gc, 2,
                                                           boxes);
        else
            kaa::FillRectStippledFallBack<TypeParam>(&this->root.drawable, &this->gc, 2, boxes);
        EXPECT_TRUE(this->mock->memory() == expect) << (opaque ? "opaque" : "transparent");
        EXPECT_EQ(this->ops.FillSpans, spans) << "the span routine was not put back";
    }
    this->gc.stipple = nullptr;
}

} // namespace
