// Depth-1 CopyArea and CopyPlane against the reference renderer: every
// raster op, unaligned offsets both ways, overlapping copies within one
// pixmap, clips of several boxes, exposures of what had no source.
#include <gtest/gtest.h>

#include "core/window/window.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

// Calls the copy routines directly with exposures switched on in both the private and the public
// GC, so a copy lacking part of its source returns a region.
class MfbBlt : public mfbtest::MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        ops.CopyArea = mfbCopyArea;
        gc.ops = &ops;
        priv.fExpose = 1;
        gc.graphicsExposures = 1;
    }
    // The copy as a buffered one would do it: dst (x, y) from src (x + dx,
    // y + dy) where the destination is in the clip and the source inside
    // srcOk.
    template <class SrcOk>
    refr::Image RefCopy(const refr::Image& src, int sx, int sy, int w, int h, int dx0, int dy0,
                        int alu, SrcOk srcOk) const {
        // All reads come from src and the untouched target while writes go to want, so a pixel
        // already copied is never read again. That gives the buffered result even when both are
        // the same image.
        refr::Image want = target;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int tx = dx0 + x, ty = dy0 + y, fx = sx + x, fy = sy + y;
                if (tx < 0 || ty < 0 || tx >= W || ty >= H || !InClip(tx, ty)) continue;
                // A destination pixel without a source keeps its old value here; exposing it is
                // reported through the region instead.
                if (!srcOk(fx, fy)) continue;
                want.Put(tx, ty, refr::Merge(alu, src.Get(fx, fy), target.Get(tx, ty), 1, 1));
            }
        return want;
    }
    GCOps ops{};
};

TEST_F(MfbBlt, CopyAreaBetweenPixmapsMatchesForEveryOp) {
    SetClip({Box{0, 0, 50, 9}, Box{60, 0, 101, 9}, Box{3, 9, 98, 17}});
    refr::Image src = RandomImage(77, 15);
    Pixmap* pSrc = PixmapOf(src);
    struct Copy {
        int sx, sy, w, h, dx, dy;
    };
    // The first copy takes the whole source. Two ask for more than it has: the one from (-4, -3)
    // passes all four sides, and the one from column 64 wants columns up to 95 of 77. The last has
    // no width.
    const Copy copies[] = {{0, 0, 77, 15, 0, 0}, {5, 2, 40, 9, 37, 3},   {31, 0, 33, 15, 64, 1},
                           {1, 1, 70, 12, 0, 4}, {-4, -3, 90, 30, 9, 0}, {64, 3, 32, 5, 64, 8},
                           {10, 10, 0, 5, 1, 1}};
    for (int alu = 0; alu < 16; alu++)
        for (const Copy& c : copies) {
            gc.alu = static_cast<CARD8>(alu);
            refr::Image want =
                RefCopy(src, c.sx, c.sy, c.w, c.h, c.dx, c.dy, alu, [&](int x, int y) {
                    return x >= 0 && y >= 0 && x < src.width && y < src.height;
                });
            Region* r = mfbCopyArea(&pSrc->drawable, &pixmap.drawable, &gc, c.sx, c.sy, c.w, c.h,
                                    c.dx, c.dy);
            // A region is expected exactly when the source rectangle leaves the source pixmap; a
            // null one means there was nothing to expose.
            const bool inside =
                c.sx >= 0 && c.sy >= 0 && c.sx + c.w <= src.width && c.sy + c.h <= src.height;
            EXPECT_EQ(r == nullptr, inside) << alu;
            // The region belongs to the caller, so each one returned is freed here.
            if (r) miRegionDestroy(r);
            ASSERT_TRUE(SameAs(want)) << "alu " << alu << " copy " << c.sx << "," << c.sy;
        }
}

TEST_F(MfbBlt, OverlappingCopiesWithinOnePixmapAreBuffered) {
    const std::vector<std::vector<Box>> clips = {
        {Box{0, 0, W, H}}, {Box{0, 0, 40, 8}, Box{45, 0, W, 8}, Box{2, 8, 99, 17}}};
    // One-pixel shifts in each direction, where copying in the wrong order would read pixels
    // already overwritten, then shifts of more than a 32-bit word and diagonal ones.
    const Point shifts[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {33, 2}, {-35, -3}, {7, -1}, {-9, 4}};
    for (const auto& clip : clips)
        for (const Point s : shifts)
            for (int alu : {GXcopy, GXxor, GXor, GXcopyInverted, GXand, GXnand}) {
                SetClip(clip);
                gc.alu = static_cast<CARD8>(alu);
                // The target is not reset between cases: each copy starts from the result of the
                // last.
                const refr::Image before = target;
                const int sx = 3, sy = 2, w = 90, h = 12;
                // Within one pixmap the clip limits the source as well, so a pixel whose source
                // lies in a gap between the boxes must stay unchanged.
                refr::Image want =
                    RefCopy(before, sx, sy, w, h, sx + s.x, sy + s.y, alu,
                            [&](int x, int y) { return x >= 0 && y >= 0 && InClip(x, y); });
                Region* r = mfbCopyArea(&pixmap.drawable, &pixmap.drawable, &gc, sx, sy, w, h,
                                        sx + s.x, sy + s.y);
                if (r) miRegionDestroy(r);
                ASSERT_TRUE(SameAs(want)) << "shift " << s.x << "," << s.y << " alu " << alu;
            }
}

TEST_F(MfbBlt, PlaneMaskOffDrawsNothingButStillExposes) {
    refr::Image src = RandomImage(20, 20);
    Pixmap* pSrc = PixmapOf(src);
    gc.planemask = 0xfffffffe;
    const refr::Image before = target;
    // Source columns 10 to 29 are asked for but the source ends at 19, so destination columns 10
    // to 19 have nothing to come from. The region's right edge is exclusive, hence 20.
    Region* r = mfbCopyArea(&pSrc->drawable, &pixmap.drawable, &gc, 10, 0, 20, 10, 0, 0);
    EXPECT_TRUE(SameAs(before));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->extents.x1, 10); // the columns past the source's right edge
    EXPECT_EQ(r->extents.x2, 20);
    miRegionDestroy(r);
}

TEST_F(MfbBlt, CopyIntoAnUnrealizedWindowDoesNothing) {
    refr::Image src = RandomImage(20, 20);
    Pixmap* pSrc = PixmapOf(src);
    Window win{};
    win.drawable.type = 0;
    win.drawable.pScreen = &screen;
    win.drawable.width = 50;
    win.drawable.height = 10;
    // The copy asks for 30x30 from a 20x20 source, which would otherwise call for an exposure; an
    // unrealized window must return null all the same.
    win.realized = 0;
    const refr::Image before = target;
    EXPECT_EQ(mfbCopyArea(&pSrc->drawable, &win.drawable, &gc, 0, 0, 30, 30, 0, 0), nullptr);
    EXPECT_TRUE(SameAs(before));
}

TEST_F(MfbBlt, CopyPlaneAdjustsTheOpForTheColours) {
    refr::Image src = RandomImage(40, 10);
    Pixmap* pSrc = PixmapOf(src);
    gc.alu = GXcopy;
    const refr::Image before = target;
    // Plane 2 does not exist in a source of depth 1, so nothing is drawn and nothing is exposed.
    EXPECT_EQ(mfbCopyPlane(&pSrc->drawable, &pixmap.drawable, &gc, 0, 0, 40, 10, 0, 0, 2), nullptr);
    EXPECT_TRUE(SameAs(before));
    struct Case {
        CARD32 fg, bg;
        int alu; // what the copy amounts to
    };
    // A set source bit becomes the foreground and a clear one the background. With foreground 0
    // and background 1 that is an inverted copy, and with equal colours the source no longer
    // matters.
    for (const Case c :
         {Case{1, 0, GXcopy}, Case{0, 1, GXcopyInverted}, Case{1, 1, GXset}, Case{0, 0, GXclear}}) {
        gc.fgPixel = c.fg;
        gc.bgPixel = c.bg;
        refr::Image want = RefCopy(src, 0, 0, 40, 10, 5, 3, c.alu, [](int, int) { return true; });
        EXPECT_EQ(mfbCopyPlane(&pSrc->drawable, &pixmap.drawable, &gc, 0, 0, 40, 10, 5, 3, 1),
                  nullptr);
        EXPECT_TRUE(SameAs(want)) << c.fg << c.bg;
        // The op may be changed for the length of the call only, so the GC must come back with its
        // own.
        EXPECT_EQ(gc.alu, GXcopy); // restored
    }
}

} // namespace
