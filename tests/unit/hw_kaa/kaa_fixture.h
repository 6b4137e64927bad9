// The accelerated screen for the acceleration layer's tests at one pixel
// size: the mock engine's video memory as the screen pixmap (the visible
// part its height, the rest off-screen), a root window over it, the screen
// registered as the records' accelerated screen, and a GC with the colour
// framebuffer's private.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbpixmap.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "render/migc.h"
#include "render/miscreen.h"
#include "unit/hw_kaa/mockaccel.h"

namespace kaatest {

// Builds a one-screen display whose screen pixmap is the mock engine's own memory, so that
// accelerated and framebuffer drawing reach the same bytes. SetUp fills that memory with random
// pixels, saves the process-wide tables and indexes it is about to replace, and links screen, root
// window and GC to one another; TearDown puts the saved values back. A test varies the engine
// through Config and Reinstall and the drawing state through Solid. DepthOf maps 32 bits per pixel
// to depth 24 and leaves the other sizes as they are.
template <class P> constexpr int DepthOf() {
    return P::Bits == 32 ? 24 : P::Bits;
}

template <class P> class AccelScreen : public ::testing::Test {
  protected:
    static constexpr int Bits = P::Bits;
    static constexpr int VisibleW = 96, VisibleH = 40, MemoryH = 64;

    void SetUp() override {
        MockConfig c;
        c.bitsPerPixel = Bits;
        c.width = VisibleW;
        c.height = MemoryH;
        mock = std::make_unique<MockAccel>(c);
        mock->memory().Randomize(rng);

        // These globals outlive the test, so their old values are kept for TearDown; the window
        // table, for one, would otherwise go on pointing at this fixture's destroyed root.
        savedInfo_ = screenInfo;
        savedRoot_ = WindowTable[0];
        savedGCIndex_ = cfbGCPrivateIndex;
        // Depth 24 serves both the 24-bit and the 32-bit pixel size, so its padding entry has to
        // be set anew for the size under test. Slot 0 keeps the old entry of depth 1, slot 1 that
        // of the pixel depth.
        for (int d : {1, DepthOf<P>()}) {
            savedPad_[d == 1 ? 0 : 1] = PixmapWidthPaddingInfo[d];
            SetPixmapWidthPadding(
                PixmapFormat{static_cast<CARD8>(d), static_cast<CARD8>(d == 1 ? 1 : Bits), 32});
        }
        InitPrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        screen.width = VisibleW;
        screen.height = VisibleH;
        screen.CreatePixmap = &cfb::CreatePixmap<P>;
        screen.DestroyPixmap = &cfb::DestroyPixmap<P>;
        screen.ModifyPixmapHeader = miModifyPixmapHeader;
        screen.devPrivates = screenPrivs_;
        // ScreenIndex may return null, hence the test. Where it does not, the index becomes 0, the
        // slot that receives the screen pixmap below.
        if (P::ScreenIndex()) *P::ScreenIndex() = 0;

        refr::Image& fb = mock->memory();
        screenPixmap.drawable.type = DrawablePixmap;
        screenPixmap.drawable.depth = static_cast<CARD8>(DepthOf<P>());
        screenPixmap.drawable.bitsPerPixel = static_cast<CARD8>(Bits);
        screenPixmap.drawable.width = VisibleW;
        // The drawable stops at row 39 while the memory behind its pointer goes on to row 63,
        // which leaves 24 rows off-screen.
        screenPixmap.drawable.height = VisibleH;
        screenPixmap.drawable.pScreen = &screen;
        screenPixmap.refcnt = 1;
        screenPixmap.devKind = fb.stride;
        screenPixmap.devPrivate.ptr = fb.bytes.data();
        screen.devPrivate = &screenPixmap;
        screenPrivs_[0].ptr = &screenPixmap;

        root.drawable.type = DrawableWindow;
        root.drawable.depth = static_cast<CARD8>(DepthOf<P>());
        root.drawable.bitsPerPixel = static_cast<CARD8>(Bits);
        root.drawable.width = VisibleW;
        root.drawable.height = VisibleH;
        root.drawable.pScreen = &screen;

        screenInfo.numScreens = 1;
        screenInfo.screens[0] = &screen;
        WindowTable[0] = &root;
        driver.scrnIndex = 0;
        cvnAccelInfoRec.ScreenDriver = &driver;

        cfbGCPrivateIndex = 0;
        gcPrivs_[0].ptr = &priv;
        gc.devPrivates = gcPrivs_;
        gc.pScreen = &screen;
        gc.depth = static_cast<CARD8>(DepthOf<P>());
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        gc.ops = &ops;
    }
    void TearDown() override {
        mock.reset();
        FreePrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        PixmapWidthPaddingInfo[1] = savedPad_[0];
        PixmapWidthPaddingInfo[DepthOf<P>()] = savedPad_[1];
        cfbGCPrivateIndex = savedGCIndex_;
        WindowTable[0] = savedRoot_;
        screenInfo = savedInfo_;
    }

    // The engine of SetUp at this screen's size, to vary.
    MockConfig Config() const {
        MockConfig c;
        c.bitsPerPixel = Bits;
        c.width = VisibleW;
        c.height = MemoryH;
        return c;
    }
    // A new engine over the same frame.
    void Reinstall(const MockConfig& c) {
        // The frame is copied because it goes away with the old engine, which is reset first so
        // that the two engines' lifetimes do not overlap. The pixmap pointer is taken last, after
        // the image assignment, which may move the bytes.
        const refr::Image frame = mock->memory();
        mock.reset();
        mock = std::make_unique<MockAccel>(c);
        mock->memory() = frame;
        screenPixmap.devPrivate.ptr = mock->memory().bytes.data();
    }
    // A solid GC with its reduced raster op.
    void Solid(int alu, CARD32 fg, CARD32 pm = ~0u) {
        gc.alu = static_cast<CARD8>(alu);
        gc.fgPixel = fg;
        gc.planemask = pm;
        priv.rop = static_cast<CARD8>(
            cfb::ReduceRasterOp<P>(alu, fg, pm, &priv.cfb.andMask, &priv.cfb.xorMask));
    }

    std::mt19937 rng{4099};
    std::unique_ptr<MockAccel> mock;
    Screen screen{};
    Pixmap screenPixmap{};
    Window root{};
    ScreenDriverRec driver{};
    GC gc{};
    GCOps ops{};
    FbGCPrivate priv{};

  private:
    DevUnion gcPrivs_[1]{};
    DevUnion screenPrivs_[1]{};
    ScreenInfo savedInfo_{};
    Window* savedRoot_ = nullptr;
    int savedGCIndex_ = -1;
    PixmapPaddingInfo savedPad_[2]{};
};

using Sizes = ::testing::Types<cfb::Pix8, cfb::Pix16, cfb::Pix24, cfb::Pix32>;
using WideSizes = ::testing::Types<cfb::Pix16, cfb::Pix32>;

struct SizeNames {
    template <class P> static std::string GetName(int) { return "bpp" + std::to_string(P::Bits); }
};

} // namespace kaatest
