// Window procedures at every pixel size: painting backgrounds and borders
// (pixel, tiles that fit one word and tiles that do not, ParentRelative),
// rotated tiles following moves, and CopyWindow after a move.
#include "core/window/window.h"
#include "framebuffer/color/cfbwindow.h"
#include "unit/fb_color/cfb_fixture.h"

namespace {

using namespace cfbtest;

// Runs the same window-procedure checks for each pixel size, with a traits struct giving that
// size's functions common names. The fixture builds a root and one child over the shared target
// image, each with its private record in slot 0. A test edits the window's fields first, then
// calls the procedure that reacts to the change, then paints or copies. Whole images are compared
// with a reference rendering, so a stray pixel outside the box fails too.
template <class P> struct Win;
#define XC_WIN(P, pre)                                                                             \
    template <> struct Win<P> {                                                                    \
        static constexpr auto CreateWindow = pre##CreateWindow;                                    \
        static constexpr auto DestroyWindow = pre##DestroyWindow;                                  \
        static constexpr auto PositionWindow = pre##PositionWindow;                                \
        static constexpr auto ChangeWindowAttributes = pre##ChangeWindowAttributes;                \
        static constexpr auto CopyWindow = pre##CopyWindow;                                        \
        static constexpr auto PaintWindow = pre##PaintWindow;                                      \
    };
XC_WIN(cfb::Pix8, cfb)
XC_WIN(cfb::Pix16, cfb16)
XC_WIN(cfb::Pix24, cfb24)
XC_WIN(cfb::Pix32, cfb32)
#undef XC_WIN

template <class P> class CfbWindow : public CfbDraw<P> {
  protected:
    using V = Win<P>;
    void SetUp() override {
        CfbDraw<P>::SetUp();
        savedWinIndex_ = cfbWindowPrivateIndex;
        // The index is a global, so the old value is kept for TearDown. Slot 0 is where MakeWindow
        // hangs each window's record and where Priv looks for it.
        cfbWindowPrivateIndex = 0;
        this->screen.PaintWindowBackground = V::PaintWindow;
        this->screen.PaintWindowBorder = V::PaintWindow;
        MakeWindow(&root, nullptr, 0, 0, CfbDraw<P>::W, CfbDraw<P>::H, rootPriv_, &rootRec_);
        MakeWindow(&win, &root, 9, 3, 40, 8, winPriv_, &winRec_);
    }
    void TearDown() override {
        // Child before parent, and both while the private index is still 0, because the records
        // live in that slot.
        V::DestroyWindow(&win);
        V::DestroyWindow(&root);
        cfbWindowPrivateIndex = savedWinIndex_;
        CfbDraw<P>::TearDown();
    }
    void MakeWindow(Window* w, Window* parent, int x, int y, int width, int height, DevUnion* priv,
                    FbWindowPrivate* rec) {
        *w = Window{};
        w->drawable.type = DrawableWindow;
        w->drawable.x = static_cast<INT16>(x);
        w->drawable.y = static_cast<INT16>(y);
        w->drawable.width = static_cast<CARD16>(width);
        w->drawable.height = static_cast<CARD16>(height);
        w->drawable.bitsPerPixel = static_cast<CARD8>(P::Bits);
        w->drawable.depth = static_cast<CARD8>(CfbDraw<P>::N::depth);
        w->drawable.pScreen = &this->screen;
        w->parent = parent;
        w->borderIsPixel = 1;
        w->devPrivates = priv;
        // Attached before CreateWindow runs, so that the record can be reached through the private
        // index.
        priv[0].ptr = rec;
        V::CreateWindow(w);
    }
    FbWindowPrivate* Priv(Window* w) {
        return static_cast<FbWindowPrivate*>(w->devPrivates[0].ptr);
    }
    // Paints the box through the window and checks it against a tile whose
    // pixel (0, 0) lies at (ox, oy).
    void PaintAndCheck(Window* w, int what, const refr::Image& tile, int ox, int oy, Box b) {
        Region rgn;
        miRegionInit(&rgn, &b, 1);
        // Copied before the painting and filled only inside the box, so the comparison also covers
        // everything that must stay untouched.
        refr::Image want = this->target;
        refr::Fill f;
        f.style = refr::Tiled;
        f.tile = &tile;
        f.ox = ox;
        f.oy = oy;
        refr::FillBox(want, b.x1, b.y1, b.x2, b.y2, f);
        V::PaintWindow(w, &rgn, what);
        EXPECT_TRUE(this->target == want) << "origin " << ox << "," << oy;
        miRegionUninit(&rgn);
    }
    Window root, win;

  private:
    DevUnion rootPriv_[1]{}, winPriv_[1]{};
    FbWindowPrivate rootRec_{}, winRec_{};
    int savedWinIndex_ = -1;
};
TYPED_TEST_SUITE(CfbWindow, Sizes, SizeNames);

TYPED_TEST(CfbWindow, BackgroundTilesFollowTheWindowAndBordersPaint) {
    for (int tw : {1, 2, 3, 4, 5}) {
        refr::Image tileImg(tw, 3, TestFixture::Bits);
        tileImg.Randomize(this->rng);
        Pixmap tile;
        PixmapOver(&tile, tileImg, &this->screen, TestFixture::N::depth);
        this->win.backgroundState = BackgroundPixmap;
        this->win.background.pixmap = &tile;
        TestFixture::V::ChangeWindowAttributes(&this->win, CWBackPixmap);
        // A tile is fast when its row repeats evenly within a 32-bit word, so the row's bits must
        // be a power of two up to 32. At 8 bits widths 1, 2 and 4 qualify, while 3 gives 24 bits
        // and 5 gives 40. At 16 bits widths 1 and 2 qualify, at 32 only width 1, and at 24 none.
        const bool fast = TestFixture::Bits != 24 && tw * TestFixture::Bits <= 32 &&
                          ((tw * TestFixture::Bits) & (tw * TestFixture::Bits - 1)) == 0;
        EXPECT_EQ(this->Priv(&this->win)->fastBackground != 0, fast) << "width " << tw;
        // The tile starts at the window's corner, not the screen's: pixel (9, 3) shows tile pixel
        // (0, 0), although 9 % 4 is 1 for a tile four wide.
        this->PaintAndCheck(&this->win, 0, tileImg, 9, 3, Box{9, 3, 49, 11});
        // Moved one pixel right and one down, then back.
        this->win.drawable.x = 10;
        this->win.drawable.y = 4;
        // One step down shifts the phase of a tile three rows high, and one step right does so for
        // widths above 1. A rotated copy made for (9, 3) has to be turned again before it is right
        // here.
        TestFixture::V::PositionWindow(&this->win, 10, 4);
        this->PaintAndCheck(&this->win, 0, tileImg, 10, 4, Box{10, 4, 50, 12});
        this->win.drawable.x = 9;
        this->win.drawable.y = 3;
        TestFixture::V::PositionWindow(&this->win, 9, 3);
        this->PaintAndCheck(&this->win, 0, tileImg, 9, 3, Box{9, 3, 49, 11});
        // The border from the same pixmap.
        this->win.borderIsPixel = 0;
        this->win.border.pixmap = &tile;
        TestFixture::V::ChangeWindowAttributes(&this->win, CWBorderPixmap);
        // The strip is two pixels high, just above the window, and reaches two pixels past either
        // side. The tile origin is still the window's corner, so offsets are negative: with a 3 x
        // 3 tile, pixel (7, 1) lies at (-2, -2) and shows tile pixel (1, 1).
        this->PaintAndCheck(&this->win, 1, tileImg, 9, 3, Box{7, 1, 51, 3});
    }
    // A pixel background after a pixmap keeps the copy, unused.
    this->win.backgroundState = BackgroundPixel;
    this->win.background.pixel = 0x5a;
    TestFixture::V::ChangeWindowAttributes(&this->win, CWBackPixel);
    EXPECT_FALSE(this->Priv(&this->win)->fastBackground);
    // No width was fast at 24 bits, so a rotated copy is expected only at the other sizes. Width
    // 5, the last one, was not fast there either, so the pointer outlives both a wide tile and the
    // change to a pixel.
    if (TestFixture::Bits != 24) {
        EXPECT_NE(this->Priv(&this->win)->pRotatedBackground, nullptr);
    }
    // A 1 x 1 tile stands for a solid colour, so the origin passed with it makes no difference.
    refr::Image one(1, 1, TestFixture::Bits);
    one.Put(0, 0, 0x5a);
    this->PaintAndCheck(&this->win, 0, one, 0, 0, Box{9, 3, 49, 11});
    this->win.borderIsPixel = 1;
    this->win.border.pixel = 0x33;
    TestFixture::V::ChangeWindowAttributes(&this->win, CWBorderPixel);
    one.Put(0, 0, 0x33);
    this->PaintAndCheck(&this->win, 1, one, 0, 0, Box{7, 1, 51, 3});
}

TYPED_TEST(CfbWindow, ParentRelativePaintsThroughTheAncestorAndNoneNothing) {
    this->root.backgroundState = BackgroundPixel;
    this->root.background.pixel = 0x21;
    this->win.backgroundState = ParentRelative;
    TestFixture::V::ChangeWindowAttributes(&this->win, CWBackPixmap);
    refr::Image one(1, 1, TestFixture::Bits);
    one.Put(0, 0, 0x21);
    // The expected 0x21 is the root's background; the child sets no pixel of its own.
    this->PaintAndCheck(&this->win, 0, one, 0, 0, Box{12, 4, 30, 9});
    this->win.backgroundState = BackgroundNone;
    refr::Image before = this->target;
    Box b{12, 4, 30, 9};
    Region rgn;
    miRegionInit(&rgn, &b, 1);
    TestFixture::V::PaintWindow(&this->win, &rgn, 0);
    EXPECT_TRUE(this->target == before);
    miRegionUninit(&rgn);
}

TYPED_TEST(CfbWindow, CopyWindowMovesTheOldContentsWithinTheBorderClip) {
    // Each old place overlaps the new one, but from different sides: (9, 3) moves right and down,
    // (20, 5) left and up. A copy in one fixed order could overwrite source pixels before reading
    // them.
    for (auto [ox, oy] : {std::pair{9, 3}, {4, 1}, {20, 5}, {9, 0}}) {
        this->target.Randomize(this->rng);
        const refr::Image before = this->target;
        // The window now at (12, 4), 30 x 6; it was at (ox, oy).
        Box now{12, 4, 42, 10};
        miRegionInit(&this->win.borderClip, &now, 1);
        this->win.drawable.x = 12;
        this->win.drawable.y = 4;
        Box old{static_cast<INT16>(ox), static_cast<INT16>(oy), static_cast<INT16>(ox + 30),
                static_cast<INT16>(oy + 6)};
        Region* src = miRegionCreate(&old, 1);
        TestFixture::V::CopyWindow(&this->win,
                                   Point{static_cast<INT16>(ox), static_cast<INT16>(oy)}, src);
        refr::Image want = before;
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 30; x++)
                want.Put(12 + x, 4 + y, before.Get(ox + x, oy + y));
        EXPECT_TRUE(this->target == want) << ox << "," << oy;
        miRegionDestroy(src);
        miRegionUninit(&this->win.borderClip);
    }
    // An old region that misses the border clip copies nothing.
    Box now{12, 4, 42, 10};
    miRegionInit(&this->win.borderClip, &now, 1);
    Box far{60, 0, 70, 2};
    Region* src = miRegionCreate(&far, 1);
    const refr::Image before = this->target;
    // The old origin equals the present one, so the shift is zero and the region stays at x 60 to
    // 70, clear of the clip's 12 to 42.
    TestFixture::V::CopyWindow(&this->win, Point{12, 4}, src);
    EXPECT_TRUE(this->target == before);
    miRegionDestroy(src);
    miRegionUninit(&this->win.borderClip);
}

} // namespace
