// The GLINT and Permedia boards with their engines started, the colour
// framebuffer drawing the same requests into a copy of the frame, and
// what the engine was written.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/window/window.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "hw/corvane/glint/glintAccel.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "unit/fb_color/cfb_fixture.h"
#include "unit/hw_glint/glint_fixture.h"

namespace glinttest {

struct Dialect {
    const char* profile;
    std::uint16_t device;
    bool has24;
};
inline constexpr Dialect dialects[] = {
    {"glint500tx-delta:8", 0x0002, false},
    {"permedia-delta:8", 0x0004, false},
    {"permedia2:8", 0x0007, true},
};

// The colour framebuffer drawing into a copy of the frame.
template <class P> struct Reference : cfbtest::CfbDraw<P> {
    using cfbtest::CfbDraw<P>::SetUp;
    using cfbtest::CfbDraw<P>::TearDown;
    using cfbtest::CfbDraw<P>::rng;
    using cfbtest::CfbDraw<P>::screen;
    using cfbtest::CfbDraw<P>::gc;
    using cfbtest::CfbDraw<P>::priv;
    using cfbtest::CfbDraw<P>::SetSolid;
    using cfbtest::CfbDraw<P>::SetClip;
    using cfbtest::CfbDraw<P>::RandomPixel;
    void TestBody() override {}
};

class Accel : public GlintBoard {
  protected:
    static constexpr int H = 48;
    // The board of d probed at 640 pixels a row, at bpp bits per pixel,
    // its engine set for it and its primitives installed.  Unlogged, as a
    // server runs it, writes go straight into the deferred engine's queue.
    void Start(const Dialect& d, int bpp, bool deferred = false, unsigned fifoDepth = 8,
               bool logged = true) {
        ChipSpec chip;
        chip.fifoDepth = fifoDepth;
        chip.log = logged;
        MachineSpec machine = Profile(d.profile);
        EXPECT_TRUE(chipRamdacProfile("rgb526", &chip.ramdac));
        Build(machine, chip);
        AddMode(640, 480);
        ASSERT_TRUE(RunProbe()) << log;
        glintInfoRec.bitsPerPixel = bpp;
        glintInfoRec.virtualY = 480;
        frame = static_cast<unsigned char*>(machineBarMemory(FunctionOf(machine, d.device), 2));
        ASSERT_NE(frame, nullptr);
        // As mode programming sets the bus retry and the pixel size.
        GLINT_SLOW_WRITE_WAIT();
        GLINT_WRITE_REG(0, 0x0868);
        GLINT_SLOW_WRITE_WAIT();
        GLINT_WRITE_REG(1, 0x0068);
        GLINT_SLOW_WRITE_WAIT();
        if (IsGlintFamily(coprotype))
            GLINT_WRITE_REG(bpp == 8 ? 2 : bpp == 16 ? 1 : 0, 0x80C0);
        else
            GLINT_WRITE_REG(bpp == 8 ? 0 : bpp == 16 ? 1 : bpp == 24 ? 4 : 2, 0x8AD0);
        chipSetFrameWidth(static_cast<unsigned>(glintInfoRec.displayWidth));
        chipSetDeferred(deferred);
        if (IsGlintFamily(coprotype))
            GLINTAccelInit();
        else if (coprotype == PERMEDIA)
            PermediaAccelInit();
        else
            Permedia2AccelInit();
        chipTakeLog();
    }
    std::vector<ChipAccess> Log() { return chipTakeLog().registers; }
    unsigned char* frame = nullptr;
};

// ---- Pixels ---------------------------------------------------------------------
template <class P> class AccelPixels : public Accel {
  protected:
    static constexpr int Bits = P::Bits;
    void SetUp() override {
        Accel::SetUp();
        ref.SetUp();
    }
    void TearDown() override {
        ref.TearDown();
        Accel::TearDown();
    }
    // The frame's first rows and an image of them for the reference.
    void Seed(int rows = H) {
        image = refr::Image(glintInfoRec.displayWidth, rows, Bits);
        image.Randomize(ref.rng);
        std::memcpy(frame, image.bytes.data(), image.bytes.size());
        cfbtest::PixmapOver(&pix, image, &ref.screen, cfbtest::Names<P>::depth);
        ref.SetClip({Box{0, 0, static_cast<short>(image.width), static_cast<short>(rows)}});
    }
    // The test reads the frame as the processor does: after the wait for
    // work a routine left to the engine.
    void ExpectSame(const char* what) {
        cvnWaitForEngine();
        ASSERT_EQ(std::memcmp(frame, image.bytes.data(), image.bytes.size()), 0) << what;
    }
    Reference<P> ref;
    refr::Image image;
    Pixmap pix{};
};

// ---- Registers ------------------------------------------------------------------
inline bool Wrote(const std::vector<ChipAccess>& log, std::uint32_t offset) {
    return std::any_of(log.begin(), log.end(),
                       [&](const ChipAccess& r) { return r.write && r.offset == offset; });
}
inline std::uint32_t LastWrite(const std::vector<ChipAccess>& log, std::uint32_t offset) {
    std::uint32_t v = 0;
    for (const ChipAccess& r : log)
        if (r.write && r.offset == offset) v = r.value;
    return v;
}

// The root window over the frame's first rows, clipped like the GC.
struct FrameWindow {
    Window win{};
    FrameWindow(Screen* screen, int width, int height, int depth, int bpp, Region* clip) {
        win.drawable.type = DrawableWindow;
        win.drawable.depth = static_cast<CARD8>(depth);
        win.drawable.bitsPerPixel = static_cast<CARD8>(bpp);
        win.drawable.width = static_cast<CARD16>(width);
        win.drawable.height = static_cast<CARD16>(height);
        win.drawable.pScreen = screen;
        win.realized = TRUE;
        miRegionInit(&win.clipList, nullptr, 0);
        miRegionCopy(&win.clipList, clip);
        miRegionInit(&win.borderClip, nullptr, 0);
        miRegionCopy(&win.borderClip, clip);
    }
    ~FrameWindow() {
        miRegionUninit(&win.clipList);
        miRegionUninit(&win.borderClip);
    }
};

inline const std::vector<std::vector<Box>> layerClips = {
    {Box{0, 0, 640, 48}},
    {Box{0, 2, 300, 20}, Box{320, 2, 600, 20}, Box{10, 25, 630, 44}},
    {Box{0, 0, 640, 10}, Box{0, 10, 200, 30}, Box{260, 10, 640, 30}, Box{0, 30, 640, 48}},
};

} // namespace glinttest
