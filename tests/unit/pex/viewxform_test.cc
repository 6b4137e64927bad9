// The device transform from subvolume and viewport, the view clip mapping
// and the GC clip the viewport and clip list make.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddrender.h"
#include "pex/device/matrix.h"
#include "pex/device/viewxform.h"
#include "region/regionstr.h"
#include "support/test_screen.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;

struct Point {
    float x, y, z;
};

// Applies m to the homogeneous point (x, y, z, 1) and divides by the resulting w, so the tests can
// compare plain coordinates for affine and perspective matrices alike.
Point Map(const float m[4][4], float x, float y, float z = 0) {
    const float p[4] = {x, y, z, 1};
    float out[4];
    miTransformPoint(p, m, out);
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// Builds an 8-bit-deep screen with a 200 by 100 and a 100 by 100 pixmap, and a renderer bound to
// the square one. Tests hand miBldViewport_xform the drawable they want, so the first one can use
// the wide pixmap although the renderer is bound to the square one.
class ViewTransformTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        wide_ = pScreen->CreatePixmap(pScreen, 200, 100, 8);
        square_ = pScreen->CreatePixmap(pScreen, 100, 100, 8);
        ASSERT_TRUE(wide_ && square_);
        // Xalloc gives raw storage and no constructor runs, so miInitRendererDefaults has to fill
        // the fields before the drawable is set and InitRenderer is called.
        r_ = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
        ASSERT_EQ(miInitRendererDefaults(r_), Success);
        r_->drawable = &square_->drawable;
        ASSERT_EQ(InitRenderer(r_), Success);
    }
    void TearDown() override {
        // The renderer's parts go before the block that points to them, and the base TearDown
        // comes last because DestroyPixmap still needs pScreen.
        miFreeRendererParts(r_);
        Xfree(r_);
        pScreen->DestroyPixmap(wide_);
        pScreen->DestroyPixmap(square_);
        TestScreenFixture::TearDown();
    }
    // Sets the low corner, the high corner and a depth range of 0 to 1, with y counted upwards
    // from the bottom of the drawable. A test that doesn't call this keeps the default viewport,
    // which covers the whole drawable.
    void Viewport(INT16 x0, INT16 y0, INT16 x1, INT16 y1) {
        r_->viewport = {x0, y0, 0.0f, x1, y1, 1.0f, 0};
    }
    Pixmap* wide_ = nullptr;
    Pixmap* square_ = nullptr;
    ddRenderer* r_ = nullptr;
    float m_[4][4];
};

// The scale is the smaller side, min(200, 100) = 100, on both axes. The unit square therefore
// fills columns 0 to 100 and leaves the right half unused. Device y is flipped: 0 lands on 100,
// the bottom edge, and 1 on 0.
TEST_F(ViewTransformTest, TheWholeDrawableKeepsTheSubvolumeSquareAtTheLowerLeft) {
    ASSERT_EQ(miBldViewport_xform(r_, &wide_->drawable, m_, r_->context), Success);
    EXPECT_FLOAT_EQ(m_[0][0], 100);
    const Point a = Map(m_, 0, 0), b = Map(m_, 1, 1);
    EXPECT_FLOAT_EQ(a.x, 0);
    EXPECT_FLOAT_EQ(a.y, 100);
    EXPECT_FLOAT_EQ(b.x, 100);
    EXPECT_FLOAT_EQ(b.y, 0);
    EXPECT_NE(r_->context->flags & DD_CCTODC_NORMAL_STALE, 0u);
}

// The viewport is 100 wide and 50 high, so the scale is 50. Its lower edge at y 20 becomes 100 -
// 20 = 80 in the drawable.
TEST_F(ViewTransformTest, AViewportScalesAndClipsTheGCs) {
    Viewport(10, 20, 110, 70);
    for (GC* gc : r_->context->gcs)
        ASSERT_NE(gc, nullptr);
    ASSERT_EQ(miBldViewport_xform(r_, &square_->drawable, m_, r_->context), Success);
    EXPECT_FLOAT_EQ(m_[0][0], 50);
    const Point a = Map(m_, 0, 0);
    EXPECT_FLOAT_EQ(a.x, 10);
    EXPECT_FLOAT_EQ(a.y, 80);
    for (GC* gc : r_->context->gcs)
        EXPECT_NE(gc->clientClipType, ClipNone);

    ::Rectangle* rects;
    int n;
    // The clip covers the entire viewport, not just the 50 by 50 square the subvolume maps to:
    // width 100, height 50, with the top row at 100 - 70 = 30. The caller owns the returned array
    // and frees it.
    ASSERT_EQ(miViewportClipRects(r_, 100, &rects, &n), Success);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rects[0].x, 10);
    EXPECT_EQ(rects[0].y, 30);
    EXPECT_EQ(rects[0].width, 100);
    EXPECT_EQ(rects[0].height, 50);
    Xfree(rects);
}

// Picking leaves y unflipped, so the origin maps to the viewport's own corner (10, 20). Drawing
// mode with neither drawable nor context does the same: (1, 1) gives 10 + 50 and 20 + 50.
TEST_F(ViewTransformTest, PickingAndNoContextCountYUpwards) {
    Viewport(10, 20, 110, 70);
    r_->mode = MI_REND_PICKING;
    ASSERT_EQ(miBldViewport_xform(r_, &square_->drawable, m_, r_->context), Success);
    Point a = Map(m_, 0, 0);
    EXPECT_FLOAT_EQ(a.x, 10);
    EXPECT_FLOAT_EQ(a.y, 20);
    r_->mode = MI_REND_DRAWING;
    ASSERT_EQ(miBldViewport_xform(r_, nullptr, m_, nullptr), Success);
    a = Map(m_, 1, 1);
    EXPECT_FLOAT_EQ(a.x, 60);
    EXPECT_FLOAT_EQ(a.y, 70);
}

TEST_F(ViewTransformTest, ClipRectanglesAreCutToTheViewportAndBackwardOnesSkipped) {
    Viewport(10, 20, 110, 70);
    // Each entry is x min, y min, x max, y max, with the maximum included. Columns 0 to 19 cut to
    // a viewport starting at 10 leave 10 to 19, a width of 10. The backward entries and the one
    // outside add no empty rectangles, hence a count of 1.
    const std::vector<ddDeviceRect> list = {
        {0, 0, 19, 29},   // overlaps the lower-left corner
        {50, 60, 40, 70}, // x max below x min
        {50, 60, 60, 50}, // y max below y min
        {0, 0, 5, 5},     // outside the viewport
    };
    ASSERT_EQ(puAddToList(list.data(), static_cast<CARD32>(list.size()), r_->clipList), Success);
    ::Rectangle* rects;
    int n;
    ASSERT_EQ(miViewportClipRects(r_, 100, &rects, &n), Success);
    ASSERT_EQ(n, 1);
    // Drawable rows 70..99 hold device rows 29..0; the viewport ends
    // above row 80.
    EXPECT_EQ(rects[0].x, 10);
    EXPECT_EQ(rects[0].y, 70);
    EXPECT_EQ(rects[0].width, 10);
    EXPECT_EQ(rects[0].height, 10);
    Xfree(rects);
}

TEST_F(ViewTransformTest, AClipListChangeKeepsTheViewportCut) {
    Viewport(10, 20, 110, 70);
    const ddDeviceRect rect{0, 0, 49, 49};
    ASSERT_EQ(puAddToList(&rect, 1, r_->clipList), Success);
    // Only the clip list is reported as changed, yet the GC clips must still be cut by the
    // viewport; the list alone would give columns 0 to 49 and rows 50 to 99.
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, 0, 0, PEXDynClipList), Success);
    // Device rows 20..49 of columns 10..49: drawable rows 50..79.
    for (GC* gc : r_->context->gcs) {
        // This must be fatal, because clientClip may be read as a Region only under this clip
        // type. The box's x2 and y2 lie one past the last column and row.
        ASSERT_EQ(gc->clientClipType, ClipRegion);
        const Box box = static_cast<Region*>(gc->clientClip)->extents;
        EXPECT_EQ(box.x1, 10);
        EXPECT_EQ(box.y1, 50);
        EXPECT_EQ(box.x2, 50);
        EXPECT_EQ(box.y2, 80);
    }
    // A list wholly outside the viewport leaves nothing to draw.
    const ddDeviceRect outside{0, 0, 5, 5};
    // Emptying the list first makes the new rectangle replace the old one instead of joining it.
    r_->clipList->numObj = 0;
    ASSERT_EQ(puAddToList(&outside, 1, r_->clipList), Success);
    ASSERT_EQ(ValidateDDContextAttrs(r_, r_->context, 0, 0, PEXDynClipList), Success);
    for (GC* gc : r_->context->gcs) {
        // An empty region differs from ClipNone: the first lets nothing through, the second would
        // let everything through.
        ASSERT_EQ(gc->clientClipType, ClipRegion);
        EXPECT_FALSE(miRegionNotEmpty(static_cast<Region*>(gc->clientClip)));
    }
}

TEST_F(ViewTransformTest, AClipArrayThatCannotBeHadLeavesTheIdentity) {
    Viewport(10, 20, 110, 70);
    // A marker that is neither 0 nor 1, so the identity found afterwards must have been written by
    // the failing call.
    m_[0][0] = 7;
    {
        pextest::Starved starved({sizeof(::Rectangle)});
        EXPECT_EQ(miBldViewport_xform(r_, &square_->drawable, m_, r_->context), BadAlloc);
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(m_[i][j], i == j ? 1.0f : 0.0f);
}

struct ClipCase {
    CARD16 flags;
    float npcZ, ccZ;
};

TEST(ViewClipMatrices, EachClipFlagMapsItsRangeOntoTheCube) {
    ddViewEntry entry{};
    // Minimum x, y, z, then maximum x, y, z. Flag 0x1 uses the x and y limits, 0x2 the far z limit
    // 0.5 and 0x4 the near z limit 0.25. A bit that is clear leaves 0 or 1 as that bound. With 0x2
    // alone z maps as 4z - 1, taking 0 to -1 and 0.5 to 1.
    const float limits[6] = {0.1f, 0.2f, 0.25f, 0.9f, 0.8f, 0.5f};
    std::copy(limits, limits + 6, entry.clipLimits);
    const ClipCase cases[] = {
        {0x4, 0.25f, -1}, {0x4, 1, 1},  {0x2, 0, -1}, {0x2, 0.5f, 1}, {0x6, 0.25f, -1},
        {0x6, 0.5f, 1},   {0x0, 0, -1}, {0x0, 1, 1},  {0x1, 0, -1},   {0x1, 1, 1},
    };
    for (const ClipCase& c : cases) {
        entry.clipFlags = c.flags;
        float npcToCc[4][4], ccToNpc[4][4];
        miViewClipMatrices(&entry, npcToCc, ccToNpc);
        const Point p = Map(npcToCc, 0.5f, 0.5f, c.npcZ);
        EXPECT_NEAR(p.z, c.ccZ, 1e-6) << "flags " << c.flags << " z " << c.npcZ;
        // The second matrix must undo the first, so the mapped point returns to its starting
        // depth.
        EXPECT_NEAR(Map(ccToNpc, p.x, p.y, p.z).z, c.npcZ, 1e-6);
        if (c.flags & 0x1) {
            EXPECT_NEAR(Map(npcToCc, 0.1f, 0.2f).x, -1, 1e-6);
            EXPECT_NEAR(Map(npcToCc, 0.9f, 0.8f).y, 1, 1e-6);
        } else {
            // Unclipped axes map the whole unit range.
            EXPECT_NEAR(Map(npcToCc, 0, 0).x, -1, 1e-6);
            EXPECT_NEAR(Map(npcToCc, 1, 1).y, 1, 1e-6);
        }
    }
}

TEST_F(ViewTransformTest, WithoutAViewTableClippingSpaceIsTheUnitMap) {
    // The device transform goes into the context before miBldCC_xform, since the ccToDc and mcToDc
    // checked below both end in device coordinates.
    ASSERT_EQ(miBldViewport_xform(r_, &square_->drawable, r_->context->npcToDc, r_->context),
              Success);
    ASSERT_EQ(miBldCC_xform(r_, r_->context), Success);
    DynamicDDContext* level = r_->context->top;
    EXPECT_EQ(level->viewClipFlags, 0);
    // With no clip flags each axis maps as 2v - 1, so 0 becomes -1.
    const Point cc = Map(level->wcToCc, 0, 0, 0);
    EXPECT_FLOAT_EQ(cc.x, -1);
    EXPECT_FLOAT_EQ(cc.z, -1);
    // CC back to device: the cube's corner is the drawable's lower left.
    const Point dc = Map(level->ccToDc, -1, -1, -1);
    EXPECT_FLOAT_EQ(dc.x, 0);
    EXPECT_FLOAT_EQ(dc.y, 100);
    const Point all = Map(level->mcToDc, 1, 1, 0);
    EXPECT_FLOAT_EQ(all.x, 100);
    EXPECT_FLOAT_EQ(all.y, 0);
    // Comparing the masked value with both bits demands that both are set; a test for nonzero
    // would accept either one.
    EXPECT_EQ(r_->context->flags & (DD_WCTOCC_NORMAL_STALE | DD_WCEYE_STALE),
              DD_WCTOCC_NORMAL_STALE | DD_WCEYE_STALE);
}

} // namespace
