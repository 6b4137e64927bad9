// A drawing fixture for the colour framebuffer at one pixel size: a target
// pixmap over a reference image, a GC with the framebuffer's private and a
// composite clip, and the build's routines by their names.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/color/cfbspans.h"
#include "region/regionstr.h"
#include "render/migc.h"
#include "support/reference_render.h"

namespace cfbtest {

// The routines of one build, by the names that build gives them.
template <class P> struct Names;
// Pastes the build's prefix onto each routine, so Names<cfb::Pix16>::SetSpans is cfb16SetSpans. A
// routine added here must exist under all four prefixes.
#define XC_NAMES(P, pre, d)                                                                        \
    template <> struct Names<P> {                                                                  \
        static constexpr int depth = d;                                                            \
        static constexpr auto ReduceRasterOp = pre##ReduceRasterOp;                                \
        static constexpr auto PolyFillRect = pre##PolyFillRect;                                    \
        static constexpr auto SolidSpansCopy = pre##SolidSpansCopy;                                \
        static constexpr auto SolidSpansXor = pre##SolidSpansXor;                                  \
        static constexpr auto SolidSpansGeneral = pre##SolidSpansGeneral;                          \
        static constexpr auto UnnaturalTileFS = pre##UnnaturalTileFS;                              \
        static constexpr auto UnnaturalStippleFS = pre##UnnaturalStippleFS;                        \
        static constexpr auto Tile32FSCopy = pre##Tile32FSCopy;                                    \
        static constexpr auto Tile32FSGeneral = pre##Tile32FSGeneral;                              \
        static constexpr auto FillBoxTileOdd = pre##FillBoxTileOdd;                                \
        static constexpr auto SetSpans = pre##SetSpans;                                            \
        static constexpr auto GetSpans = pre##GetSpans;                                            \
        static constexpr auto CreatePixmap = pre##CreatePixmap;                                    \
        static constexpr auto DestroyPixmap = pre##DestroyPixmap;                                  \
        static constexpr auto CopyRotatePixmap = pre##CopyRotatePixmap;                            \
        static constexpr auto PadPixmap = pre##PadPixmap;                                          \
        static constexpr auto XRotatePixmap = pre##XRotatePixmap;                                  \
        static constexpr auto YRotatePixmap = pre##YRotatePixmap;                                  \
    };
XC_NAMES(cfb::Pix8, cfb, 8)
XC_NAMES(cfb::Pix16, cfb16, 16)
XC_NAMES(cfb::Pix24, cfb24, 24)
XC_NAMES(cfb::Pix32, cfb32, 32)
#undef XC_NAMES

// A pixmap header over a reference image's bytes.
inline void PixmapOver(Pixmap* pix, refr::Image& img, Screen* pScreen, int depth) {
    *pix = Pixmap{};
    pix->drawable.type = DrawablePixmap;
    // Depth comes from the caller and bits per pixel from the image, as the two are separate
    // properties of a pixmap.
    pix->drawable.depth = static_cast<CARD8>(depth);
    pix->drawable.bitsPerPixel = static_cast<CARD8>(img.bpp);
    pix->drawable.width = static_cast<CARD16>(img.width);
    pix->drawable.height = static_cast<CARD16>(img.height);
    pix->drawable.pScreen = pScreen;
    pix->refcnt = 1;
    pix->devKind = img.stride;
    // The header borrows the image's storage: the image must outlive it, and if the bytes are
    // reallocated this pointer has to be set again.
    pix->devPrivate.ptr = img.bytes.data();
}

// A test sets up the GC, copies target, draws into the copy with the reference renderer and into
// pixmap with a routine from N, then compares the two images. pixmap shares target's bytes, so the
// routine's output appears in target directly.
template <class P> class CfbDraw : public ::testing::Test {
  protected:
    using N = Names<P>;
    static constexpr int Bits = P::Bits;
    // At 8, 16 and 24 bits a row of 75 pixels takes 75, 150 or 225 bytes and so ends partway
    // through a 32-bit word, which exercises the right-edge masks.
    static constexpr int W = 75, H = 13;

    void SetUp() override {
        // The index is global to the process, so it is saved for TearDown; 0 then selects the only
        // slot of gcPrivs_.
        savedGCIndex_ = cfbGCPrivateIndex;
        cfbGCPrivateIndex = 0;
        gcPrivs_[0].ptr = &priv;
        gc.devPrivates = gcPrivs_;
        gc.pScreen = &screen;
        gc.depth = static_cast<CARD8>(N::depth);
        gc.alu = 3;
        gc.planemask = ~0u;
        InitPrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        // Must be read before the next line overwrites this depth's entry; rows are then padded to
        // 32 bits.
        savedPad_ = PixmapWidthPaddingInfo[N::depth];
        SetPixmapWidthPadding(PixmapFormat{static_cast<CARD8>(N::depth), Bits, 32});
        screen.CreatePixmap = N::CreatePixmap;
        screen.DestroyPixmap = N::DestroyPixmap;
        screen.devPrivates = screenPrivs_;
        // A pixel size may have no screen private index of its own, hence the null test; where it
        // has one, slot 0 is screenPrivs_[0].
        if (P::ScreenIndex()) *P::ScreenIndex() = 0;
        target = refr::Image(W, H, Bits);
        target.Randomize(rng);
        // Has to follow the assignment to target, whose byte pointer it takes.
        PixmapOver(&pixmap, target, &screen, N::depth);
        screen.devPrivate = &pixmap;
        screenPrivs_[0].ptr = &pixmap;
        SetClip({Box{0, 0, W, H}});
    }
    void TearDown() override {
        if (priv.pCompositeClip) miRegionDestroy(priv.pCompositeClip);
        // Whatever is still set here is destroyed, so a test that lends a Pixmap of its own must
        // reset the field to null before it ends.
        if (priv.pRotatedPixmap) N::DestroyPixmap(priv.pRotatedPixmap);
        FreePrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        PixmapWidthPaddingInfo[N::depth] = savedPad_;
        cfbGCPrivateIndex = savedGCIndex_;
    }

    // The composite clip as the union of the boxes (pixel-memory coordinates).
    void SetClip(std::vector<Box> boxes) {
        // Frees the region of the previous call; on the first call, from SetUp, there is none.
        if (priv.pCompositeClip) miRegionDestroy(priv.pCompositeClip);
        // Kept beside the region so that InClip can decide from the plain boxes, independently of
        // the region code.
        clipBoxes = boxes;
        std::vector<Rectangle> rects;
        // Turns corners into origin and size: {25, 3, 75, 6} becomes x 25, y 3, width 50, height
        // 3.
        for (const Box& b : boxes)
            rects.push_back(Rectangle{b.x1, b.y1, static_cast<CARD16>(b.x2 - b.x1),
                                      static_cast<CARD16>(b.y2 - b.y1)});
        priv.pCompositeClip = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), 0);
    }
    bool InClip(int x, int y) const {
        // Right and bottom edges are exclusive: a box from 0 to 10 holds x = 9 but not x = 10.
        // Overlapping boxes do no harm, as one hit is enough.
        for (const Box& b : clipBoxes)
            if (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2) return true;
        return false;
    }
    // What validation would set for a solid fill.
    void SetSolid(int alu, CARD32 fg, CARD32 pm) {
        // The GC fields feed FillOf, while the reduced rop and its and/xor masks feed the solid
        // routines. Changing alu, fgPixel or planemask directly afterwards leaves the reduced
        // values describing the earlier fill.
        gc.alu = static_cast<CARD8>(alu);
        gc.fgPixel = fg;
        gc.planemask = pm;
        gc.fillStyle = FillSolid;
        priv.rop = static_cast<CARD8>(
            N::ReduceRasterOp(alu, fg, pm, &priv.cfb.andMask, &priv.cfb.xorMask));
    }
    refr::Fill FillOf() const {
        refr::Fill f;
        f.style = static_cast<int>(gc.fillStyle);
        f.alu = gc.alu;
        f.planemask = gc.planemask;
        // The colours are cut to the pixel's bits, the plane mask is passed on whole. Stipple and
        // origin are left for the caller to fill in.
        f.fg = gc.fgPixel & refr::PixelMask(Bits);
        f.bg = gc.bgPixel & refr::PixelMask(Bits);
        return f;
    }
    // The reference drawing of a box through the clip.
    void RefBox(refr::Image& img, int x1, int y1, int x2, int y2, const refr::Fill& f) const {
        // x2 and y2 are exclusive. Pixels outside the clip or outside W by H are skipped, so a box
        // may overhang; the limit stays 75 by 13 even if a test swaps in a larger target.
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++)
                if (x >= 0 && y >= 0 && x < W && y < H && InClip(x, y))
                    refr::FillPixel(img, x, y, f);
    }
    CARD32 RandomPixel() { return static_cast<CARD32>(rng()) & refr::PixelMask(Bits); }

    // The fixed seed gives each test the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng{1729};
    Screen screen{};
    GC gc{};
    FbGCPrivate priv{};
    refr::Image target;
    Pixmap pixmap{};
    std::vector<Box> clipBoxes;

  private:
    // One slot each, matching the private indices that SetUp sets to 0.
    DevUnion gcPrivs_[1]{};
    DevUnion screenPrivs_[1]{};
    int savedGCIndex_ = -1;
    PixmapPaddingInfo savedPad_{};
};

using Sizes = ::testing::Types<cfb::Pix8, cfb::Pix16, cfb::Pix24, cfb::Pix32>;

// Labels the typed tests by pixel size, such as bpp16, in place of a bare type index.
struct SizeNames {
    template <class P> static std::string GetName(int) { return "bpp" + std::to_string(P::Bits); }
};

// Plane masks worth trying: all, none of the pixel, alternating bits, one low byte.
inline const CARD32 planeMasks[] = {0xffffffffu, 0x00000000u, 0x5a5a5a5au, 0x0000000fu,
                                    0x00ff00ffu};

} // namespace cfbtest
