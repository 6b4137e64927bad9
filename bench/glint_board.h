// The Permedia 2 chip model with its registers mapped and the primitives
// installed, a frame for the colour framebuffer to draw the same requests
// into, and a root window over the board's frame, for the benchmarks that
// set the acceleration layer against the framebuffer.
#pragma once

#include <chrono>
#include <vector>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbpixmap.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/glint/glintAccel.h"
#include "platform/chip/chiphooks.h"
#include "platform/os2/os2.h"
#include "region/regionstr.h"
#include "render/migc.h"

namespace glintbench {

constexpr int FrameW = 1024, FrameH = 768;

// The board with its registers mapped and the primitives installed;
// unlogged, it queues the engine's writes as a server's board does.
inline bool StartBoard(int bpp, bool logged = true) {
    MachineSpec machine;
    if (!machineProfile("permedia2:8", &machine)) return false;
    machineBuild(machine);
    ChipSpec chip;
    chip.log = logged;
    chipBuild(machine, chip);
    const MachineBar& regs = machine.functions[3].bars[0];
    HFILE h;
    ULONG action, plen = sizeof(MachineMapParm), len = sizeof(MachineMapData);
    if (DosOpen("\\DEV\\PMAP$", &h, &action, 0, 0, 1, 0xC0, nullptr) != NO_ERROR) return false;
    MachineMapParm parm{regs.base, regs.size};
    MachineMapData data{};
    const APIRET rc = DosDevIOCtl(h, machineSupportCategory, machineMapMemory, &parm, sizeof parm,
                                  &plen, &data, sizeof data, &len);
    DosClose(h);
    if (rc != NO_ERROR) return false;
    GLINTMMIOBase = data.linear;
    coprotype = PERMEDIA2;
    glintInfoRec.bitsPerPixel = bpp;
    glintInfoRec.displayWidth = FrameW;
    glintInfoRec.virtualY = FrameH;
    glintInfoRec.videoRam = 8192;
    pprod = partprodPermedia[FrameW / 32];
    UsePCIRetry = FALSE;
    GLINT_SLOW_WRITE_WAIT();
    GLINT_WRITE_REG(bpp == 8 ? 0 : bpp == 16 ? 1 : bpp == 24 ? 4 : 2, 0x8AD0);
    chipSetFrameWidth(FrameW);
    Permedia2AccelInit();
    chipTakeLog();
    return true;
}

template <class P> struct Frame {
    std::vector<CARD32> words;
    Pixmap pix{};
    GC gc{};
    FbGCPrivate priv{};
    DevUnion privs[1]{};
    Region* clip = nullptr;
    Frame() {
        const int stride = (FrameW * P::Bytes + 3) / 4;
        words.assign(static_cast<size_t>(stride) * FrameH, 0);
        pix.drawable.type = DrawablePixmap;
        pix.drawable.bitsPerPixel = P::Bits;
        pix.drawable.width = FrameW;
        pix.drawable.height = FrameH;
        pix.devKind = stride * 4;
        pix.devPrivate.ptr = words.data();
        cfbGCPrivateIndex = 0;
        privs[0].ptr = &priv;
        gc.devPrivates = privs;
        Box all{0, 0, FrameW, FrameH};
        clip = miRegionCreate(&all, 1);
        priv.pCompositeClip = clip;
        gc.fillStyle = FillSolid;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
    }
    ~Frame() { miRegionDestroy(clip); }
};

// A solid GXcopy foreground for the framebuffer's own drawing.
template <class P> void SetSolid(Frame<P>& ref, CARD32 fg) {
    ref.gc.fgPixel = fg;
    ref.priv.rop = static_cast<CARD8>(
        cfb::ReduceRasterOp<P>(GXcopy, fg, ~0u, &ref.priv.cfb.andMask, &ref.priv.cfb.xorMask));
}

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The board's frame buffer as the screen pixmap of a screen, for what the
// layer hands to the processor.
template <class P> struct BoardScreen {
    Screen screen{};
    Pixmap pix{};
    DevUnion privs[1]{};
    BoardScreen() {
        pix.drawable.type = DrawablePixmap;
        pix.drawable.bitsPerPixel = P::Bits;
        pix.drawable.width = FrameW;
        pix.drawable.height = FrameH;
        pix.devKind = FrameW * P::Bytes;
        pix.devPrivate.ptr = machineBarMemory(3, 2);
        screen.devPrivate = &pix;
        privs[0].ptr = &pix;
        screen.devPrivates = privs;
        if (P::ScreenIndex()) *P::ScreenIndex() = 0;
    }
};

// The root window over the frame, as the layer sees it.
struct FrameWindow {
    Window win{};
    explicit FrameWindow(Region* clip, Screen* screen = nullptr) {
        win.drawable.type = DrawableWindow;
        win.drawable.pScreen = screen;
        win.drawable.width = FrameW;
        win.drawable.height = FrameH;
        win.realized = TRUE;
        miRegionInit(&win.clipList, nullptr, 0);
        miRegionCopy(&win.clipList, clip);
    }
    ~FrameWindow() { miRegionUninit(&win.clipList); }
};

} // namespace glintbench
