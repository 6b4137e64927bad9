// A drawing fixture for the monochrome framebuffer: a depth-1 target over a
// reference image, a GC with the framebuffer's private and a composite
// clip, and patterns made from reference images.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/mono/mfbmskbits.h"
#include "framebuffer/mono/mfbpixmap.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "region/regionstr.h"
#include "render/migc.h"
#include "support/reference_render.h"

namespace mfbtest {

// A pixmap header over a reference image's bytes.
inline void PixmapOver(Pixmap* pix, refr::Image& img, Screen* pScreen) {
    *pix = Pixmap{};
    // The header shares the image's bytes and does not own them, so the image must outlive the
    // pixmap and keep its storage.
    pix->drawable.type = DrawablePixmap;
    pix->drawable.depth = 1;
    pix->drawable.bitsPerPixel = 1;
    pix->drawable.width = static_cast<CARD16>(img.width);
    pix->drawable.height = static_cast<CARD16>(img.height);
    pix->drawable.pScreen = pScreen;
    pix->refcnt = 1;
    pix->devKind = img.stride;
    pix->devPrivate.ptr = img.bytes.data();
}

// Drawing goes to the target through the pixmap header, while a test applies the same operation to
// a reference copy with RefBox and compares the two with SameAs. SetClip and SetGC keep the real
// state and the values used by the reference in step, so tests should change clip and fill through
// them.
class MfbDraw : public ::testing::Test {
  protected:
    // 101 is not a multiple of 32: a row fills three words and five pixels of a fourth, so drawing
    // at the right edge has to stop within a word.
    static constexpr int W = 101, H = 17;

    void SetUp() override {
        savedGCIndex_ = mfbGCPrivateIndex;
        mfbGCPrivateIndex = 0;
        gcPrivs_[0].ptr = &priv;
        gc.devPrivates = gcPrivs_;
        gc.pScreen = &screen;
        gc.depth = 1;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        gc.miTranslate = 1;
        // Set up before the first pixmap is created and released in TearDown only after the last
        // one is destroyed.
        InitPrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        screen.CreatePixmap = mfbCreatePixmap;
        screen.DestroyPixmap = mfbDestroyPixmap;
        target = refr::Image(W, H, 1);
        target.Randomize(rng);
        // The image gets its final storage first, since the header keeps a pointer to its bytes.
        PixmapOver(&pixmap, target, &screen);
        screen.devPrivate = &pixmap;
        SetClip({Box{0, 0, W, H}});
    }
    void TearDown() override {
        if (priv.pCompositeClip) miRegionDestroy(priv.pCompositeClip);
        if (priv.pRotatedPixmap) mfbDestroyPixmap(priv.pRotatedPixmap);
        for (Pixmap* p : made_)
            mfbDestroyPixmap(p);
        FreePrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        mfbGCPrivateIndex = savedGCIndex_;
    }

    // The composite clip as the union of the boxes (pixel-memory coordinates).
    void SetClip(std::vector<Box> boxes) {
        if (priv.pCompositeClip) miRegionDestroy(priv.pCompositeClip);
        // The same clip is kept twice, as a region for the drawing code and as plain boxes for
        // InClip. Both must be replaced together.
        clipBoxes = boxes;
        std::vector<Rectangle> rects;
        for (const Box& b : boxes)
            rects.push_back(Rectangle{b.x1, b.y1, static_cast<CARD16>(b.x2 - b.x1),
                                      static_cast<CARD16>(b.y2 - b.y1)});
        priv.pCompositeClip = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), 0);
    }
    bool InClip(int x, int y) const {
        // Boxes are half open: {0, 0, 101, 17} holds pixel (100, 16) but not (101, 16).
        for (const Box& b : clipBoxes)
            if (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2) return true;
        return false;
    }
    // A depth-1 pixmap of its own holding the image's pixels.
    Pixmap* PixmapOf(const refr::Image& img) {
        Pixmap* p = mfbCreatePixmap(&screen, img.width, img.height, 1);
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++) {
                auto* row = static_cast<unsigned char*>(p->devPrivate.ptr) +
                            static_cast<size_t>(y) * p->devKind;
                // The leftmost pixel is the lowest bit of its byte, so x = 10 is bit 2 of byte 1.
                // Every pixel is either set or cleared, whatever the new pixmap held before.
                const auto bit = static_cast<unsigned char>(1 << (x & 7));
                row[x >> 3] = static_cast<unsigned char>(img.Get(x, y) ? row[x >> 3] | bit
                                                                       : row[x >> 3] & ~bit);
            }
        // The fixture keeps the pixmap and destroys it in TearDown, so the caller must not.
        made_.push_back(p);
        return p;
    }
    refr::Image RandomImage(int w, int h) {
        refr::Image img(w, h, 1);
        img.Randomize(rng);
        return img;
    }
    // GC state and private fields as validation leaves them for the fill.
    void SetGC(int alu, CARD32 fg, CARD32 bg, int fillStyle) {
        gc.alu = static_cast<CARD8>(alu);
        gc.fgPixel = fg;
        gc.bgPixel = bg;
        gc.fillStyle = static_cast<unsigned>(fillStyle) & 3;
        priv.rop = static_cast<CARD8>(mfbReduceRop(alu, fg));
        // With equal pixel values an opaque stipple is a solid fill, and the reduced operation
        // serves. Otherwise the stipple's bits are the source: as they stand for foreground 1,
        // inverted for foreground 0. GXcopy with foreground 0 and background 1 thus becomes
        // GXcopyInverted.
        if ((fg & 1) == (bg & 1))
            priv.ropOpStip = priv.rop;
        else
            priv.ropOpStip = static_cast<CARD8>((fg & 1) ? alu : InverseAlu[alu]);
        // A tile supplies its own source bits, so the plain function applies and the foreground
        // has no say.
        priv.ropFillArea = static_cast<CARD8>(fillStyle == FillTiled            ? alu
                                              : fillStyle == FillOpaqueStippled ? priv.ropOpStip
                                                                                : priv.rop);
    }
    refr::Fill FillOf() const {
        refr::Fill f;
        f.style = static_cast<int>(gc.fillStyle);
        f.alu = gc.alu;
        f.planemask = gc.planemask;
        // At depth 1 only the lowest bit of a pixel value counts. The pattern and its origin are
        // left for the caller to fill in.
        f.fg = gc.fgPixel & 1;
        f.bg = gc.bgPixel & 1;
        return f;
    }
    void RefBox(refr::Image& img, int x1, int y1, int x2, int y2, const refr::Fill& f) const {
        // The box may reach past the target or the clip; such pixels are skipped, as the drawing
        // code must skip them.
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++)
                if (x >= 0 && y >= 0 && x < W && y < H && InClip(x, y))
                    refr::FillPixel(img, x, y, f);
    }
    // Only the pixels of each row count (the padding is nobody's).
    ::testing::AssertionResult SameAs(const refr::Image& want) const {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (target.Get(x, y) != want.Get(x, y))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        return ::testing::AssertionSuccess();
    }

    // A fixed seed gives the same random contents on every run, so a failure can be repeated.
    std::mt19937 rng{4711};
    Screen screen{};
    GC gc{};
    FbGCPrivate priv{};
    refr::Image target;
    Pixmap pixmap{};
    std::vector<Box> clipBoxes;

  private:
    DevUnion gcPrivs_[1]{};
    int savedGCIndex_ = -1;
    std::vector<Pixmap*> made_;
};

} // namespace mfbtest
