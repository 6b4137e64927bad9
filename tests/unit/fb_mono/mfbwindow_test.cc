// Window procedures of a one-bit screen: prepared background and border
// copies following the window, and painting through them.
#include <gtest/gtest.h>

#include "core/window/window.h"
#include "framebuffer/mono/mfbwindow.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

// Two windows on the fixture's screen, wins[1] a child of wins[0], with private records held by
// the fixture so the tests can look into them. The private index is a global, so it is saved and
// put back.
class MfbWindow : public mfbtest::MfbDraw {
  protected:
    void SetUp() override {
        MfbDraw::SetUp();
        savedWinIndex_ = mfbWindowPrivateIndex;
        mfbWindowPrivateIndex = 0;
        for (int i = 0; i < 2; i++) {
            Window& w = wins[i];
            winPrivs_[i].ptr = &privs[i];
            w.devPrivates = &winPrivs_[i];
            w.drawable.type = 0;
            w.drawable.depth = 1;
            w.drawable.pScreen = &screen;
            mfbCreateWindow(&w);
        }
        wins[1].parent = &wins[0];
        screen.PaintWindowBackground = mfbPaintWindow;
    }
    void TearDown() override {
        // Destroyed while the index is still 0, as the private records are found through it.
        for (Window& w : wins)
            mfbDestroyWindow(&w);
        mfbWindowPrivateIndex = savedWinIndex_;
        MfbDraw::TearDown();
    }
    // Only sets the origin; a test that moves a window with a prepared copy has to call
    // mfbPositionWindow afterwards.
    void Place(Window& w, int x, int y) {
        w.drawable.x = static_cast<INT16>(x);
        w.drawable.y = static_cast<INT16>(y);
    }
    // Paints the whole target through the window's background.
    void PaintAll(Window& w) {
        Box b = {0, 0, W, H};
        Region rgn;
        miRegionInit(&rgn, &b, 1);
        mfbPaintWindow(&w, &rgn, PW_BACKGROUND);
        miRegionUninit(&rgn);
    }
    ::testing::AssertionResult TiledFrom(const refr::Image& tile, int ox, int oy) const {
        // The tile is anchored at (ox, oy) and repeats both ways. Pixels left of or above the
        // origin need a remainder that is not negative: column 0 with origin 100 and width 16
        // reads tile column 12.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (target.Get(x, y) !=
                    tile.Get(refr::Mod(x - ox, tile.width), refr::Mod(y - oy, tile.height)))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        return ::testing::AssertionSuccess();
    }

    Window wins[2]{};
    FbWindowPrivate privs[2]{};

  private:
    DevUnion winPrivs_[2]{};
    int savedWinIndex_ = -1;
};

TEST_F(MfbWindow, BackgroundCopyFollowsTheWindow) {
    refr::Image tile = RandomImage(16, 5);
    Window& w = wins[0];
    Place(w, 100, 50);
    w.backgroundState = BackgroundPixmap;
    w.background.pixmap = PixmapOf(tile);
    w.borderIsPixel = 1;
    mfbChangeWindowAttributes(&w, CWBackPixmap);
    // Fatal, since the checks that follow would otherwise say nothing about the prepared copy.
    ASSERT_EQ(privs[0].fastBackground, 1);
    PaintAll(w);
    EXPECT_TRUE(TiledFrom(tile, 100, 50));
    Place(w, 103, 50);
    const CARD32 serial = w.drawable.serialNumber;
    // The origin has already moved while the copy still matches (100, 50), so it has to be turned
    // by the difference of 3 columns. The serial number must change too, so that a GC validated
    // against the window is validated again.
    mfbPositionWindow(&w, 103, 50);
    EXPECT_EQ(privs[0].oldRotate.x, 103);
    EXPECT_EQ(privs[0].oldRotate.y, 50);
    EXPECT_NE(w.drawable.serialNumber, serial);
    PaintAll(w);
    EXPECT_TRUE(TiledFrom(tile, 103, 50));
    // A pixel replaces the pixmap: the copy is no longer used.
    w.backgroundState = BackgroundPixel;
    w.background.pixel = 2; // bit 0 clear: black
    mfbChangeWindowAttributes(&w, CWBackPixel);
    EXPECT_EQ(privs[0].fastBackground, 0);
    PaintAll(w);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(target.Get(x, y), 0u);
}

TEST_F(MfbWindow, UnsuitablePatternsAreNotPrepared) {
    // 24 does not divide a 32-bit word, unlike the widths 16 and 8 of the other tests, so neither
    // a background nor a border copy may be made.
    refr::Image tile = RandomImage(24, 3);
    Window& w = wins[0];
    w.backgroundState = BackgroundPixmap;
    w.background.pixmap = PixmapOf(tile);
    w.borderIsPixel = 0;
    w.border.pixmap = w.background.pixmap;
    mfbChangeWindowAttributes(&w, CWBackPixmap | CWBorderPixmap);
    EXPECT_EQ(privs[0].fastBackground, 0);
    EXPECT_EQ(privs[0].fastBorder, 0);
}

TEST_F(MfbWindow, ParentRelativePaintsWithTheAncestor) {
    refr::Image tile = RandomImage(8, 4);
    Window& parent = wins[0];
    Window& child = wins[1];
    Place(parent, 5, 2);
    parent.backgroundState = BackgroundPixmap;
    parent.background.pixmap = PixmapOf(tile);
    mfbChangeWindowAttributes(&parent, CWBackPixmap);
    Place(child, 20, 7);
    child.backgroundState = ParentRelative;
    child.borderIsPixel = 0;
    child.border.pixmap = PixmapOf(tile);
    mfbChangeWindowAttributes(&child, CWBackPixmap | CWBorderPixmap);
    EXPECT_EQ(privs[1].fastBackground, 0);
    // The border follows the ancestor's origin.
    EXPECT_EQ(privs[1].oldRotate.x, 5);
    PaintAll(child);
    // The child's own origin (20, 7) differs from the parent's by 15 columns and 5 rows, which is
    // 7 and 1 within the 8 by 4 tile, so anchoring at the wrong window would show.
    EXPECT_TRUE(TiledFrom(tile, 5, 2));
    Box b = {0, 0, W, H};
    Region rgn;
    miRegionInit(&rgn, &b, 1);
    mfbPaintWindow(&child, &rgn, PW_BORDER);
    miRegionUninit(&rgn);
    EXPECT_TRUE(TiledFrom(tile, 5, 2));
}

} // namespace

namespace {

TEST_F(MfbWindow, CopyWindowMovesTheContentsLikeABufferedCopy) {
    Window* savedRoot = WindowTable[0];
    WindowTable[0] = &wins[0];
    screen.myNum = 0;
    Window& w = wins[1];
    Place(w, 12, 4); // moved from (10, 3)
    Box clip = {0, 0, W, H};
    miRegionInit(&w.borderClip, &clip, 1);
    Box src = {10, 3, 60, 12};
    Region* prgnSrc = miRegionCreate(&src, 1);
    const refr::Image before = target;
    // The shift is the new origin less the old, (2, 1). Source and destination overlap: (10, 3)
    // moves onto (12, 4), itself a source pixel, so the expected image reads from before and not
    // from want.
    mfbCopyWindow(&w, Point{10, 3}, prgnSrc);
    refr::Image want = before;
    for (int y = 3; y < 12; y++)
        for (int x = 10; x < 60; x++)
            want.Put(x + 2, y + 1, before.Get(x, y));
    // Not fatal, so a mismatch still reaches the lines that free the regions and restore
    // WindowTable.
    EXPECT_TRUE(SameAs(want));
    miRegionDestroy(prgnSrc);
    miRegionUninit(&w.borderClip);
    WindowTable[0] = savedRoot;
}

} // namespace
