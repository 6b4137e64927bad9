// The GLINT screen's life: its set-up, the console switch that saves and
// restores the chip and the frame, its close, and the record's power,
// panning and mode operations.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/screen/drawable.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbcmap.h"
#include "framebuffer/color/cfbpixel.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnPointer.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/glint/glintAccel.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnScreenInit.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "hw/corvane/os2/os2io.h"
#include "os/opaque.h"
#include "os/os.h"
#include "render/midispcur.h"

Screen* savepScreen = nullptr;
Pixmap* ppix = nullptr;
Bool AlreadyInited = FALSE;
CARD8 glintSwapBits[256];

namespace {

constexpr CARD32 ScreenBase = 0x3000, VideoControlPM = 0x3058, VideoControlGLINT = 0x3060,
                 LineCount = 0x3070;
constexpr int DefaultDpi = 75;

// Set while the screen closes, so that the leave keeps no copy of the frame.
bool exiting = false;
// The frame's stand-in when no copy could be made on leaving: what is drawn
// while away is lost, but none of it reaches the other session's screen.
unsigned char* scratchFrame = nullptr;
// The screen's CloseScreen below this driver's: the software cursor's,
// backing store's and the colour framebuffer's, in the order they wrapped.
CloseScreenProc wrappedCloseScreen = nullptr;

bool Resetting() {
    return (dispatchException & DispatchReset) && !(dispatchException & DispatchTerminate);
}

Pixmap* ScreenPixmap(Screen* pScreen) {
    if (!pScreen) return nullptr;
    int* index = nullptr;
    switch (glintInfoRec.bitsPerPixel) {
    case 8:
        return static_cast<Pixmap*>(pScreen->devPrivate);
    case 16:
        index = &cfb16ScreenPrivateIndex;
        break;
    case 24:
        index = &cfb24ScreenPrivateIndex;
        break;
    default:
        index = &cfb32ScreenPrivateIndex;
        break;
    }
    if (*index < 0 || *index >= screenPrivateCount) return nullptr;
    return static_cast<Pixmap*>(pScreen->devPrivates[*index].ptr);
}

// Bytes of the frame the screen shows: its padded rows at the screen depth.
std::size_t FrameBytes(Screen* pScreen) {
    return static_cast<std::size_t>(PixmapBytePad(glintInfoRec.displayWidth, pScreen->rootDepth)) *
           static_cast<std::size_t>(pScreen->height);
}

void FreeScratch() {
    Xfree(scratchFrame);
    scratchFrame = nullptr;
}

int NewSerialNumber(Window* pWin, pointer data) {
    return glintNewSerialNumber(pWin, data);
}

// The console's state saved, unless the chip is still the server's from an
// earlier generation (what was saved when the server first took it is the
// console's), and the current mode programmed.
void TakeTheChip() {
    if (!AlreadyInited) {
        saveGLINTstate();
        if (IsPermediaFamily(coprotype) && VGAcore) PermediaSaveVGAInfo();
    }
    ModeLineRec* mode = glintInfoRec.modes;
    glintInit(mode);
    glintCalcCRTCRegs(&glintCRTCRegs, mode);
    glintSetCRTCRegs(&glintCRTCRegs);
    glintInitEnvironment();
    AlreadyInited = TRUE;
}

void EnterVT(Screen* pScreen, Pixmap* pspix) {
    const int index = glintInfoRec.scrnIndex;
    cvnMapDisplay(index, 0);
    if (!Resetting()) cvnEnableIOPorts(index);
    TakeTheChip();
    glintRestoreDACvalues();
    if (pScreen) glintRestoreColor0(pScreen);
    glintAdjustFrame(glintInfoRec.frameX0, glintInfoRec.frameY0);
    if (pspix && pspix->devPrivate.ptr != glintVideoMem) {
        if (scratchFrame && pspix->devPrivate.ptr == scratchFrame) {
            // Nothing was kept: the frame buffer stays as the other user left it.
            pspix->devPrivate.ptr = glintVideoMem;
            FreeScratch();
        } else if (ppix) {
            pspix->devPrivate.ptr = glintVideoMem;
            std::memcpy(glintVideoMem, ppix->devPrivate.ptr, FrameBytes(pScreen));
        }
    }
    // The copy goes only once the screen no longer draws on it: a screen
    // pixmap that could not be found may still hold its pixels.
    if (ppix && pScreen && pspix && pspix->devPrivate.ptr != ppix->devPrivate.ptr) {
        pScreen->DestroyPixmap(ppix);
        ppix = nullptr;
    }
}

void LeaveVT(Screen* pScreen, Pixmap* pspix) {
    const int index = glintInfoRec.scrnIndex;
    // The frame is copied by the processor: what the engine still owes first.
    cvnWaitForEngine();
    cvnMapDisplay(index, 0);
    if (!exiting && pScreen && pspix) {
        ppix = pScreen->CreatePixmap(pScreen, glintInfoRec.displayWidth, pScreen->height,
                                     pScreen->rootDepth);
        const std::size_t bytes = FrameBytes(pScreen);
        if (ppix) {
            std::memcpy(ppix->devPrivate.ptr, glintVideoMem, bytes);
            pspix->devPrivate.ptr = ppix->devPrivate.ptr;
        } else {
            FreeScratch();
            scratchFrame = static_cast<unsigned char*>(Xalloc(bytes));
            if (scratchFrame) {
                pspix->devPrivate.ptr = scratchFrame;
                ErrorF("%s %s: no copy of the screen while switched away: what is drawn "
                       "meanwhile is lost\n",
                       "(--)", glintInfoRec.name);
            } else {
                ErrorF("%s %s: no memory to draw into while switched away: drawing goes to "
                       "the display\n",
                       "(--)", glintInfoRec.name);
            }
        }
    }
    cvnInvalidatePixmapCache();
    if (!Resetting() && !(glintInfoRec.directMode & 0x2) && AlreadyInited) {
        glintCleanUp();
        cvnDisableIOPorts(index);
        AlreadyInited = FALSE;
    }
    cvnUnMapDisplay(index, 0);
}

template <class T> Bool KAAInit(Screen* pScreen, int dpi) {
    return kaa::KAAScreenInit<T>(pScreen, glintVideoMem, glintInfoRec.virtualX,
                                 glintInfoRec.virtualY, dpi, dpi, glintInfoRec.displayWidth);
}

} // namespace

void glintInitAperture(int index) {
    if (VGAcore && !vgaBase)
        vgaBase = cvnMapVidMem(index, 0, reinterpret_cast<pointer>(0xA0000), 0x10000);
    const unsigned long size = static_cast<unsigned long>(glintInfoRec.videoRam) * 1024;
    if (!glintVideoMem)
        glintVideoMem =
            cvnMapVidMem(index, 0, reinterpret_cast<pointer>(glintInfoRec.memBase), size);
    glintInfoRec.linearBase = glintInfoRec.memBase;
    glintInfoRec.linearSize = size;
}

void glintInitEnvironment() {
    InitLUT();
}

int glintNewSerialNumber(Window* pWin, pointer) {
    pWin->drawable.serialNumber = NextSerialNumber();
    return WT_WALKCHILDREN;
}

Bool glintInitialize(int index, Screen* pScreen, int, char**) {
    const int dpi = monitorResolution ? monitorResolution : DefaultDpi;
    exiting = false;
    cvnEnableIOPorts(index);
    glintInitAperture(index);
    TakeTheChip();
    for (int i = 0; i < 256; i++) {
        CARD8 b = 0;
        for (int bit = 0; bit < 8; bit++)
            if (i & (1 << bit)) b |= static_cast<CARD8>(0x80 >> bit);
        glintSwapBits[i] = b;
    }

    cvnAccelInfoRec.ScreenDriver = &glintInfoRec;
    if (OFLG_ISSET(OPTION_NOACCEL, &glintInfoRec.options)) {
        OFLG_SET(OPTION_SW_CURSOR, &glintInfoRec.options);
    } else if (IsGlintFamily(coprotype)) {
        GLINTAccelInit();
    } else if (coprotype == PERMEDIA) {
        PermediaAccelInit();
    } else if (IsPermedia2Family(coprotype)) {
        Permedia2AccelInit();
    }

    const int bpp = glintInfoRec.bitsPerPixel;
    const Bool set = bpp == 8    ? KAAInit<cfb::Pix8>(pScreen, dpi)
                     : bpp == 16 ? KAAInit<cfb::Pix16>(pScreen, dpi)
                     : bpp == 24 ? KAAInit<cfb::Pix24>(pScreen, dpi)
                                 : KAAInit<cfb::Pix32>(pScreen, dpi);
    if (!set) return FALSE;
    pScreen->whitePixel = 1;
    pScreen->blackPixel = 0;

    if (bpp == 8) {
        pScreen->InstallColormap = glintInstallColormap;
        pScreen->UninstallColormap = glintUninstallColormap;
        pScreen->ListInstalledColormaps = glintListInstalledColormaps;
        pScreen->StoreColors = glintStoreColors;
    } else {
        pScreen->InstallColormap = cfbInstallColormap;
        pScreen->UninstallColormap = cfbUninstallColormap;
        pScreen->ListInstalledColormaps = cfbListInstalledColormaps;
        pScreen->StoreColors = NoopDDA<Colormap*, int, ColorItem*>;
    }
    glintForgetColormaps(pScreen);
    cvnMemCursorProcs(pScreen);
    const GetImageProc frameGetImage = pScreen->GetImage;
    if (!miDCInitialize(pScreen, &cvnPointerScreenFuncs)) return FALSE;
    cvnSnapshotOnSignal(pScreen, frameGetImage);

    wrappedCloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = glintCloseScreen;
    pScreen->SaveScreen = glintSaveScreen;
    savepScreen = pScreen;
    cvnSetScreenDriver(pScreen, &glintInfoRec);
    if (!cfbCreateDefColormap(pScreen)) return FALSE;
    if (cvnFlipPixels) std::swap(pScreen->whitePixel, pScreen->blackPixel);
    return TRUE;
}

void glintEnterLeaveVT(Bool enter, int) {
    // A reset still draws (the closing clients' windows are repainted), so
    // the screen pixmap follows the frame then too; only the close keeps it.
    Screen* pScreen = exiting ? nullptr : savepScreen;
    Pixmap* pspix = ScreenPixmap(pScreen);
    if (glintInfoRec.directMode & 0x800) {
        if (enter) {
            cvnMapDisplay(glintInfoRec.scrnIndex, 0);
            if (pspix) pspix->devPrivate.ptr = glintVideoMem;
            return;
        }
        cvnEngineRunning = false;
        if (cvnAccelInfoRec.Sync) cvnAccelInfoRec.Sync();
        if (pspix && ppix) pspix->devPrivate.ptr = ppix->devPrivate.ptr;
        cvnUnMapDisplay(glintInfoRec.scrnIndex, 0);
        return;
    }
    if (pScreen) WalkTree(pScreen, NewSerialNumber, nullptr);
    if (enter)
        EnterVT(savepScreen, pspix);
    else
        LeaveVT(pScreen, pspix);
}

Bool glintCloseScreen(int index, Screen* pScreen) {
    exiting = true;
    if (cvnVTSema) glintEnterLeaveVT(FALSE, index);
    if (ppix) {
        pScreen->DestroyPixmap(ppix);
        ppix = nullptr;
    }
    // Drawing while away went to the scratch frame: the screen pixmap goes
    // with the screen, and the frame buffer keeps what the other user left.
    FreeScratch();
    glintForgetColormaps(pScreen);
    pScreen->CloseScreen = wrappedCloseScreen;
    wrappedCloseScreen = nullptr;
    if (pScreen->CloseScreen) (*pScreen->CloseScreen)(index, pScreen);
    savepScreen = nullptr;
    return TRUE;
}

Bool glintSaveScreen(Screen*, Bool on) {
    if (on) SetTimeSinceLastInputEvent();
    return TRUE;
}

void glintDPMSSet(int level) {
    CARD32 offset = 0, clear = 0, set = 0;
    if (IsPermediaFamily(coprotype)) {
        static constexpr CARD32 levels[] = {0x29, 0x20, 0x08, 0x28};
        if (level < 0 || level > 3) return;
        offset = VideoControlPM;
        clear = 0x79;
        set = levels[level];
    } else if (IsGlintFamily(coprotype)) {
        static constexpr CARD32 levels[] = {5, 4, 1, 0};
        if (level < 0 || level > 3) return;
        offset = VideoControlGLINT;
        clear = 0xF;
        set = levels[level];
    } else {
        return;
    }
    const CARD32 value = (GLINT_READ_REG(offset) & ~clear) | set;
    GLINT_SLOW_WRITE_REG(value, offset);
}

void glintAdjustFrame(int x, int y) {
    // Whoever asks, the display start is a pixel of the virtual screen:
    // the offset stays inside the frame buffer, and neither it nor the
    // pixel-size scaling after it can wrap.
    x = std::clamp(x, 0, std::max(0, glintInfoRec.virtualX - 1));
    y = std::clamp(y, 0, std::max(0, glintInfoRec.virtualY - 1));
    const long long pixel = static_cast<long long>(y) * glintInfoRec.displayWidth + x;
    int start = Shiftbpp(static_cast<int>(std::min<long long>(pixel / 2, INT_MAX / 4)));
    if (glintInfoRec.bitsPerPixel == 24) start -= start % 3;
    if (IsPermediaFamily(coprotype)) {
        GLINT_SLOW_WRITE_REG(static_cast<CARD32>(start), ScreenBase);
    }
    if (glintInfoRec.directMode & 0x2) {
        CARD32 line = GLINT_READ_REG(LineCount);
        if (line) {
            while (line && line <= static_cast<CARD32>(VBlank))
                line = GLINT_READ_REG(LineCount);
        }
    }
}

Bool glintSwitchMode(ModeLineRec* mode) {
    cvnMapDisplay(glintInfoRec.scrnIndex, 0);
    glintCalcCRTCRegs(&glintCRTCRegs, mode);
    glintSetCRTCRegs(&glintCRTCRegs);
    return TRUE;
}
