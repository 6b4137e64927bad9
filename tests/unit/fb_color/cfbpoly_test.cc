// Single-box polygon fill at every pixel size: the same pixels as the
// general filler for random outlines, the hand-over cases, and the
// worked triangle example.
#include <gtest/gtest.h>

#include "cfb_fixture.h"
#include "framebuffer/color/cfbpoly.h"
#include "render/mipoly.h"

namespace {

using namespace cfbtest;

// Copy serves a raster op that reduces to GXcopy and General the others; Fill chooses between
// them.
template <class P> struct PolyNames;
#define XC_PN(P, pre)                                                                              \
    template <> struct PolyNames<P> {                                                              \
        static constexpr auto Copy = pre##FillPoly1RectCopy;                                       \
        static constexpr auto General = pre##FillPoly1RectGeneral;                                 \
    };
XC_PN(cfb::Pix8, cfb)
XC_PN(cfb::Pix16, cfb16)
XC_PN(cfb::Pix24, cfb24)
XC_PN(cfb::Pix32, cfb32)
#undef XC_PN

template <class P> class CfbPoly : public CfbDraw<P> {
  protected:
    void SetUp() override {
        CfbDraw<P>::SetUp();
        // The general filler draws through the gc's ops, so these must be in place before any
        // outline is handed over to it. ops is a fixture member because the gc keeps just a
        // pointer to it.
        ops.FillSpans = Names<P>::SolidSpansGeneral;
        ops.PolyFillRect = Names<P>::PolyFillRect;
        this->gc.ops = &ops;
    }
    void Fill(int shape, std::vector<Point> pts) {
        // The choice follows the reduced op in the private data, not gc.alu, since GXclear for
        // example can also reduce to a copy. The points come by value, so the caller's list
        // survives whatever the routine does to it.
        auto f = this->priv.rop == GXcopy ? PolyNames<P>::Copy : PolyNames<P>::General;
        f(&this->pixmap.drawable, &this->gc, shape, 0, static_cast<int>(pts.size()), pts.data());
    }
    GCOps ops{};
};
TYPED_TEST_SUITE(CfbPoly, Sizes, SizeNames);

TYPED_TEST(CfbPoly, TheTriangle) {
    this->SetSolid(GXcopy, this->RandomPixel(), ~0u);
    refr::Image ref = this->target;
    this->Fill(2, {{0, 0}, {10, 0}, {5, 10}});
    for (int y = 0; y < 10; y++) {
        // Both edges round up and the right one is exclusive. On row 3 the left edge at 1.5 gives
        // 24 / 10 = 2 and the right edge at 8.5 gives 10 - 1 = 9, so columns 2 to 8 are filled.
        // Row 10, the bottom vertex, is not drawn.
        int l = (y * 5 + 9) / 10, r = 10 - (y * 5) / 10;
        this->RefBox(ref, l, y, r, y + 1, this->FillOf());
    }
    EXPECT_TRUE(this->target == ref);
}

// Random outlines inside a random box: what the general filler draws.
TYPED_TEST(CfbPoly, SameAsTheGeneralFiller) {
    // Counts the iterations that changed the image. Ops without effect and outlines outside the
    // box pass the comparison trivially, so the end of the test asks for more than 20 real fills.
    int direct = 0;
    for (int iter = 0; iter < 300; iter++) {
        int bx = static_cast<int>(this->rng() % 20), by = static_cast<int>(this->rng() % 4);
        this->SetClip({Box{static_cast<INT16>(bx), static_cast<INT16>(by),
                           static_cast<INT16>(bx + 20 + this->rng() % 30),
                           static_cast<INT16>(by + 3 + this->rng() % 6)}});
        // Odd iterations use GXcopy and even ones any of the sixteen ops, so both routines in Fill
        // get exercised.
        int alu = iter % 2 ? GXcopy : static_cast<int>(this->rng() % 16);
        this->SetSolid(alu, this->RandomPixel(), planeMasks[this->rng() % 5]);
        int n = 1 + static_cast<int>(this->rng() % 6);
        std::vector<Point> pts(n);
        for (auto& p : pts)
            p = Point{static_cast<INT16>(this->rng() % 75), static_cast<INT16>(this->rng() % 13)};
        int shape = static_cast<int>(this->rng() % 2); // Complex or Nonconvex: checked
        this->target.Randomize(this->rng);
        refr::Image start = this->target;
        std::vector<Point> copy = pts;
        miFillPolygon(&this->pixmap.drawable, &this->gc, shape, 0, n, copy.data());
        refr::Image general = this->target;
        this->target = start;
        // The assignment may have moved the image's bytes, so the pixmap needs the current
        // address.
        this->pixmap.devPrivate.ptr = this->target.bytes.data();
        this->Fill(shape, pts);
        if (!(this->target == start)) direct++;
        ASSERT_TRUE(this->target == general) << "iteration " << iter;
    }
    EXPECT_GT(direct, 20);
}

TYPED_TEST(CfbPoly, FlatOutlinesDrawNothingAndEdgesHandOver) {
    this->SetSolid(GXxor, this->RandomPixel() | 1, ~0u);
    refr::Image ref = this->target;
    this->Fill(0, {{3, 4}});
    // All three vertices lie on row 4, so the outline has no height and encloses no pixel row.
    this->Fill(0, {{3, 4}, {20, 4}, {9, 4}});
    EXPECT_TRUE(this->target == ref);
    // A vertex on the exclusive edge goes to the general filler, same pixels.
    this->SetClip({Box{0, 0, 30, 10}});
    // Columns of this box end at 29, so the vertex at x = 30 is already outside. The general
    // filler then draws the same outline under xor, and the image returns to ref only if both gave
    // the same pixels.
    this->Fill(2, {{0, 0}, {30, 0}, {10, 10}});
    std::vector<Point> pts = {{0, 0}, {30, 0}, {10, 10}};
    miFillPolygon(&this->pixmap.drawable, &this->gc, 2, 0, 3, pts.data());
    EXPECT_TRUE(this->target == ref);
}

} // namespace
