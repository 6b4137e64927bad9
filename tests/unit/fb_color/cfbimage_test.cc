// PutImage and GetImage at every pixel size: ZPixmap and XYPixmap round
// trips at odd offsets and left pads, plane-masked reads, and backing-store
// save and restore.
#include "core/window/window.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbimage.h"
#include "render/miscreen.h"
#include "unit/fb_color/cfb_fixture.h"

namespace {

using namespace cfbtest;

// Checks image transfer between client-style buffers and a pixmap, and between a window and its
// backing pixmap. A trait generated by macro binds the functions of each pixel size, and the
// fixture puts the copy and put functions on a GC whose validate and change hooks do nothing.
// Expected pixels are worked out one at a time by decoding the buffer and merging it with the old
// target under the GC's rop and plane mask. Within a test the target is not reset between cases,
// so each case starts from what the last one left and takes a fresh copy first.
template <class P> struct Img;
// The prefix is pasted onto each function name, so the pair cfb::Pix16 and cfb16 yields
// Img<cfb::Pix16> with cfb16PutImage and its siblings.
#define XC_IMG(P, pre)                                                                             \
    template <> struct Img<P> {                                                                    \
        static constexpr auto PutImage = pre##PutImage;                                            \
        static constexpr auto GetImage = pre##GetImage;                                            \
        static constexpr auto SaveAreas = pre##SaveAreas;                                          \
        static constexpr auto RestoreAreas = pre##RestoreAreas;                                    \
        static constexpr auto CopyArea = pre##CopyArea;                                            \
        static constexpr auto CopyPlane = pre##CopyPlane;                                          \
    };
XC_IMG(cfb::Pix8, cfb)
XC_IMG(cfb::Pix16, cfb16)
XC_IMG(cfb::Pix24, cfb24)
XC_IMG(cfb::Pix32, cfb32)
#undef XC_IMG

void NoValidate(GC*, Mask, Drawable*) {}
// With both hooks empty, a call through gc.funcs leaves the GC fields just as the test or the
// image code set them.
void NoChange(GC*, Mask) {}

template <class P> class CfbImage : public CfbDraw<P> {
  protected:
    using I = Img<P>;
    void SetUp() override {
        CfbDraw<P>::SetUp();
        // The padding table is global, so the entry for depth 1 is saved before it is overwritten
        // and put back in TearDown; otherwise the setting would leak into later tests. The new
        // entry pads bitmap rows to 32 bits.
        savedPad1_ = PixmapWidthPaddingInfo[1];
        SetPixmapWidthPadding(PixmapFormat{1, 1, 32});
        this->screen.ModifyPixmapHeader = miModifyPixmapHeader;
        funcs.ValidateGC = NoValidate;
        funcs.ChangeGC = NoChange;
        ops.CopyArea = I::CopyArea;
        ops.CopyPlane = I::CopyPlane;
        ops.PutImage = I::PutImage;
        this->gc.funcs = &funcs;
        this->gc.ops = &ops;
    }
    void TearDown() override {
        PixmapWidthPaddingInfo[1] = savedPad1_;
        CfbDraw<P>::TearDown();
    }
    // Gives the padded length of one ZPixmap row. Callers with a left pad must add it to w,
    // because the pad pixels take up room in the row.
    int RowBytes(int w) const { return PixmapBytePad(w, CfbDraw<P>::N::depth); }
    GCFuncs funcs{};
    GCOps ops{};

  private:
    PixmapPaddingInfo savedPad1_{};
};
TYPED_TEST_SUITE(CfbImage, Sizes, SizeNames);

TYPED_TEST(CfbImage, ZPixmapRoundTripsAtOddOffsetsWithTheGCsRopAndPlaneMask) {
    constexpr int Bits = TestFixture::Bits;
    for (auto [x, y, w, h, pad] :
         {std::tuple{0, 0, 75, 13, 0}, {1, 2, 1, 1, 3}, {3, 1, 33, 7, 1}, {70, 9, 9, 6, 2}}) {
        for (auto [alu, pm] : {std::pair{GXcopy, ~0u}, {GXxor, 0x0f0f0f0fu}, {GXand, ~0u}}) {
            this->gc.alu = static_cast<CARD8>(alu);
            this->gc.planemask = pm;
            const int rowBytes = this->RowBytes(w + pad);
            // The pad pixels are filled with random data too, so reading from the wrong column
            // changes the result.
            std::vector<char> data(static_cast<size_t>(rowBytes) * h);
            for (auto& c : data)
                c = static_cast<char>(this->rng());
            refr::Image want = this->target;
            for (int j = 0; j < h; j++)
                for (int i = 0; i < w; i++) {
                    // The last case reaches column 78 and row 14, so pixels past the right and
                    // bottom edges are expected to be dropped.
                    if (x + i >= TestFixture::W || y + j >= TestFixture::H) continue;
                    CARD32 s = refr::SpanPixel(reinterpret_cast<unsigned char*>(data.data()) +
                                                   j * rowBytes,
                                               pad + i, Bits);
                    want.Put(x + i, y + j, refr::Merge(alu, s, want.Get(x + i, y + j), pm, Bits));
                }
            TestFixture::I::PutImage(&this->pixmap.drawable, &this->gc, TestFixture::N::depth, x, y,
                                     w, h, pad, 2, data.data());
            ASSERT_TRUE(this->target == want) << x << "," << y << " alu " << alu;
            EXPECT_EQ(this->priv.fExpose, 0u);
        }
    }
    // Read back, whole and plane-masked.
    for (CARD32 pm : {~0u, 0x0fu, 0x00ff00ffu}) {
        const int x = 5, y = 3, w = 61, h = 9, rowBytes = this->RowBytes(w);
        // The 0x55 fill exposes planes that a masked read fails to clear: with mask 0x0f, an
        // untouched byte still has bits in 0x50 and cannot match.
        std::vector<char> out(static_cast<size_t>(rowBytes) * h, 0x55);
        // Format 2 is ZPixmap in the X protocol; format 1, used further down, is XYPixmap.
        TestFixture::I::GetImage(&this->pixmap.drawable, x, y, w, h, 2, pm, out.data());
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++)
                ASSERT_EQ(refr::SpanPixel(
                              reinterpret_cast<unsigned char*>(out.data()) + j * rowBytes, i, Bits),
                          this->target.Get(x + i, y + j) & pm & refr::PixelMask(Bits))
                    << "pm " << pm;
    }
}

TYPED_TEST(CfbImage, XYPixmapWritesTheMaskedPlanesAndReadsOnePlaneAtATime) {
    constexpr int Bits = TestFixture::Bits, depth = TestFixture::N::depth;
    const int x = 3, y = 2, w = 37, h = 5, pad = 2;
    // Each plane is a bitmap with rows padded to 32 bits: 37 + 2 bits round up to 8 bytes, so five
    // rows make a plane of 40 bytes.
    const int rowBytes = ((w + pad + 31) / 32) * 4, planeBytes = rowBytes * h;
    std::vector<char> data(static_cast<size_t>(planeBytes) * depth);
    for (auto& c : data)
        c = static_cast<char>(this->rng());
    // Rebuilds one pixel from its planes. The highest plane comes first in the buffer, so plane 0
    // is the last block. Bits run from the low end of each byte: with the pad of 2, i = 10 is bit
    // 12, found in byte 1 at bit 4.
    auto value = [&](int i, int j) {
        CARD32 v = 0;
        for (int p = 0; p < depth; p++) {
            const auto* row = reinterpret_cast<unsigned char*>(data.data()) +
                              (depth - 1 - p) * planeBytes + j * rowBytes;
            int b = pad + i;
            if ((row[b >> 3] >> (b & 7)) & 1) v |= CARD32{1} << p;
        }
        return v;
    };
    for (auto [alu, pm] : {std::pair{GXcopy, ~0u}, {GXcopy, 0x0fu}, {GXxor, 0x5a5a5a5au}}) {
        this->gc.alu = static_cast<CARD8>(alu);
        this->gc.planemask = pm;
        // The two colours differ from each other and from 0, so the checks after the call notice
        // if they come back swapped or cleared.
        this->gc.fgPixel = 7;
        this->gc.bgPixel = 9;
        refr::Image want = this->target;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++)
                want.Put(x + i, y + j,
                         refr::Merge(alu, value(i, j), want.Get(x + i, y + j), pm, Bits));
        TestFixture::I::PutImage(&this->pixmap.drawable, &this->gc, depth, x, y, w, h, pad, 1,
                                 data.data());
        ASSERT_TRUE(this->target == want) << "alu " << alu << " pm " << pm;
        // The caller's plane mask and colours must survive the put, whatever values the call works
        // with in between.
        EXPECT_EQ(this->gc.planemask, pm);
        EXPECT_EQ(this->gc.fgPixel, 7u);
        EXPECT_EQ(this->gc.bgPixel, 9u);
    }
    // The mask names a single plane, so the reply is one bitmap of four rows. Each row is 8 bytes
    // for 45 pixels, and the bits after the 45th are not compared.
    for (int p : {0, 3, Bits - 1}) {
        const int ow = 45, orow = ((ow + 31) / 32) * 4;
        std::vector<unsigned char> out(static_cast<size_t>(orow) * 4, 0xaa);
        TestFixture::I::GetImage(&this->pixmap.drawable, 29, 7, ow, 4, 1, 1ul << p,
                                 reinterpret_cast<char*>(out.data()));
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < ow; i++)
                ASSERT_EQ((out[j * orow + (i >> 3)] >> (i & 7)) & 1,
                          static_cast<int>((this->target.Get(29 + i, 7 + j) >> p) & 1))
                    << "plane " << p;
    }
}

TYPED_TEST(CfbImage, SaveThenRestoreReproducesTheWindow) {
    Window win{};
    win.drawable.type = DrawableWindow;
    win.drawable.x = 6;
    win.drawable.y = 2;
    win.drawable.width = 50;
    win.drawable.height = 9;
    win.drawable.bitsPerPixel = static_cast<CARD8>(TestFixture::Bits);
    win.drawable.pScreen = &this->screen;
    // The backing image has the window's size, so window coordinates serve as its pixel
    // coordinates.
    refr::Image backing(50, 9, TestFixture::Bits);
    Pixmap bpix;
    PixmapOver(&bpix, backing, &this->screen, TestFixture::N::depth);
    // The rectangles count from the window's corner, not from the screen's.
    Rectangle rects[] = {{0, 0, 20, 3}, {25, 0, 25, 3}, {3, 5, 40, 4}};
    Region* rgn = miRectsToRegion(3, rects, 0);
    const refr::Image before = this->target;
    TestFixture::I::SaveAreas(&bpix, rgn, 6, 2, &win);
    // Scrambling the target after the save means that the old pixels can only come back from the
    // backing pixmap.
    this->target.Randomize(this->rng);
    // The save takes the region relative to the window, while the restore takes it in screen
    // coordinates. Moving it by the window origin turns (3, 5) into (9, 7); without this step the
    // restore would cover the wrong pixels.
    miTranslateRegion(rgn, 6, 2);
    TestFixture::I::RestoreAreas(&bpix, rgn, 6, 2, &win);
    // Only pixels inside the saved rectangles are compared, since the rest of the target still
    // holds random data.
    for (const Rectangle& r : rects)
        for (int j = 0; j < r.height; j++)
            for (int i = 0; i < r.width; i++)
                ASSERT_EQ(this->target.Get(6 + r.x + i, 2 + r.y + j),
                          before.Get(6 + r.x + i, 2 + r.y + j));
    miRegionDestroy(rgn);
}

} // namespace
