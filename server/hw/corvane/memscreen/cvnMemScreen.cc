// The memory screen: in plain memory at the configured size (1024x768 when
// none is) and the pixel size the command line or the configuration chose,
// drawn by the colour framebuffer; depth 1 for bitmaps.  The plain-memory
// pixmaps below serve the unit tests' screen.
#include "hw/corvane/memscreen/cvnMemScreen.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/dixutils.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbcmap.h"
#include "framebuffer/color/cfbscrinit.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnPointer.h"
#include "hw/corvane/common/cvnScreen.h"
#include "os/os.h"
#include "render/midispcur.h"

namespace {

constexpr int Dpi = 75;

// What a memory screen owns besides its record.
struct MemScreen {
    char* frameBuffer;
    CloseScreenProc wrappedClose;
};
MemScreen* memScreens[MAXSCREENS];

int BitsPerPixel(int depth) {
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (screenInfo.formats[i].depth == depth) return screenInfo.formats[i].bitsPerPixel;
    return 0;
}

} // namespace

// The record, its privates and the pixels in one allocation.
Pixmap* cvnMemCreatePixmap(Screen* pScreen, int width, int height, int depth) {
    int bpp = BitsPerPixel(depth);
    if (!bpp || width < 0 || height < 0 || width > 32767 || height > 32767) return nullptr;
    unsigned long devKind = static_cast<unsigned long>(PixmapBytePad(width, depth));
    unsigned long header = pScreen->pixmapPrivates.totalSize;
    unsigned long bytes = devKind * static_cast<unsigned long>(height); // below 2^32: no overflow
    if (bytes > 0x7fffffffUL - header) return nullptr;
    auto* pPixmap = static_cast<Pixmap*>(Xcalloc(header + bytes));
    if (!pPixmap) return nullptr;
    InitPixmapHeader(pPixmap, pScreen, width, height, depth, bpp, static_cast<int>(devKind),
                     bytes != 0);
    pPixmap->devPrivates = InitPrivateBlock(pPixmap, sizeof(Pixmap), pScreen->pixmapPrivates);
    return pPixmap;
}

Bool cvnMemDestroyPixmap(Pixmap* pPixmap) {
    if (--pPixmap->refcnt == 0) Xfree(pPixmap);
    return TRUE;
}

namespace {

Bool cvnMemCloseScreen(int index, Screen* pScreen) {
    MemScreen* mem = memScreens[index];
    Bool result = mem->wrappedClose(index, pScreen);
    Xfree(mem->frameBuffer);
    Xfree(mem);
    memScreens[index] = nullptr;
    return result;
}

volatile std::sig_atomic_t snapshotWanted = 0;

void SnapshotSignal(int) {
    snapshotWanted = 1;
    OsWakeUp();
}

// The image read of each screen below its software cursor, for snapshots.
GetImageProc snapshotGetImage[MAXSCREENS];

// A snapshot asked for by signal is written once the server is back from
// waiting, outside the signal handler.
void SnapshotWakeup(pointer data, int, pointer) {
    if (!snapshotWanted || !cvnSnapshotPath) return;
    snapshotWanted = 0;
    // The frame buffer as it is, the cursor included.
    auto* pScreen = static_cast<Screen*>(data);
    GetImageProc clientGetImage = pScreen->GetImage;
    pScreen->GetImage = snapshotGetImage[pScreen->myNum];
    Bool written = (cvnDisplaySnapshot && cvnDisplaySnapshot(pScreen, cvnSnapshotPath)) ||
                   cvnWriteSnapshot(pScreen, cvnSnapshotPath);
    pScreen->GetImage = clientGetImage;
    if (!written) ErrorF("could not write the snapshot %s\n", cvnSnapshotPath);
}

// A signal that lands between this check and the wait would not end the
// wait, so the wait is kept short while snapshots can be asked for.
void SnapshotBlock(pointer, timeval** wait, pointer) {
    AdjustWaitForDelay(wait, snapshotWanted ? 0 : 200);
}

// Red above green above blue, as many bits each as the weights say.
void SetTrueColorMasks(Screen* pScreen, int r, int g, int b) {
    for (int i = 0; i < pScreen->numVisuals; i++) {
        Visual& v = pScreen->visuals[i];
        if (v.visualClass != TrueColor && v.visualClass != DirectColor) continue;
        v.offsetBlue = 0;
        v.offsetGreen = b;
        v.offsetRed = g + b;
        v.blueMask = (1u << b) - 1;
        v.greenMask = ((1u << g) - 1) << b;
        v.redMask = ((1u << r) - 1) << (g + b);
    }
}

} // namespace

const char* cvnSnapshotPath = nullptr;
Bool (*cvnDisplaySnapshot)(Screen*, const char*) = nullptr;

void cvnSnapshotOnSignal(Screen* pScreen, GetImageProc frameGetImage) {
    if (!cvnSnapshotPath || pScreen->myNum != 0) return;
    snapshotGetImage[0] = frameGetImage;
    OsSignal(SIGUSR2, SnapshotSignal);
    RegisterBlockAndWakeupHandlers(SnapshotBlock, SnapshotWakeup, pScreen);
}

namespace {

constexpr int MaxMemSide = 8192;

Bool MemValidMode(ModeLineRec*, Bool, int) {
    return TRUE;
}

// Plain memory has no monitor to power down: with "power_saver" the level
// is only reported, so that power saving can be watched from outside.
void MemSetDPMSLevel(int level) {
    ErrorF("%s %s: power level %d\n", "(--)", cvnMemDriver.name, level);
}

// Plain memory has no CRTC and no pages: the calls are only recorded, for
// tests to see mode switches, frame moves and page flips.
struct DisplayRecord {
    std::mutex lock;
    std::string mode = "none", frame = "none", page = "none";
    std::string enterLeave; // the driver's own EnterLeaveVT calls, the last 64
};
DisplayRecord& displayCalls = *new DisplayRecord;

Bool MemSwitchMode(ModeLineRec* mode) {
    std::lock_guard<std::mutex> held(displayCalls.lock);
    displayCalls.mode = std::to_string(mode->HDisplay) + "x" + std::to_string(mode->VDisplay);
    return TRUE;
}

void MemAdjustFrame(int x, int y) {
    // As a display start would be: a pixel of the virtual screen, whoever asks.
    x = std::clamp(x, 0, std::max(0, cvnMemDriver.virtualX - 1));
    y = std::clamp(y, 0, std::max(0, cvnMemDriver.virtualY - 1));
    std::lock_guard<std::mutex> held(displayCalls.lock);
    displayCalls.frame = std::to_string(x) + "," + std::to_string(y);
}

// Direct graphics calls the driver's EnterLeaveVT itself, not through a
// console switch: "L" a leave, "E" an enter.
void MemEnterLeaveVT(Bool enter, int) {
    std::lock_guard<std::mutex> held(displayCalls.lock);
    if (displayCalls.enterLeave.size() >= 64) displayCalls.enterLeave.erase(0, 1);
    displayCalls.enterLeave += enter ? 'E' : 'L';
}

void MemSetPage(int page) {
    std::lock_guard<std::mutex> held(displayCalls.lock);
    displayCalls.page = std::to_string(page);
}

// Settles the pixel size -bpp left open and the screen's size, once the
// configuration is read.
Bool MemProbe() {
    ScreenDriverRec& d = cvnMemDriver;
    if (cvnbpp < 0) {
        if (d.bitsPerPixel > 0)
            cvnbpp = d.bitsPerPixel;
        else if (d.depth > 0)
            // No 15-bit layout here: depth 15 is shown at 16.
            cvnbpp = d.depth == 8 ? 8 : d.depth <= 16 ? 16 : 32;
    }
    d.SetDPMSLevel = OFLG_ISSET(OPTION_POWER_SAVER, &d.options) ? MemSetDPMSLevel : NoopDDA<int>;
    // Tests: a client holding direct graphics, as the direct-graphics
    // extension would record it, so that console switches are refused.
    if (std::getenv("XCORVANE_TEST_DIRECT")) d.directMode |= 0x2;
    static bool verified = false;
    if (!verified) {
        verified = true;
        cvnVerifyOptions(&d.options, &d);
        // A configured clock table makes a board of fixed clocks; without
        // one any clock is made.
        if (d.clocks > 0) d.clockOptions &= ~CLOCK_OPTION_PROGRAMABLE;
        // Direct graphics: the frame buffer is the process's memory, and
        // the colour framebuffer's copies and fills serve a direct client
        // unless "noaccel" says otherwise.
        d.directMode |= 0x1;
        if (!OFLG_ISSET(OPTION_NOACCEL, &d.options)) d.directMode |= 0x400;
    }
    cvnSetUpModes(&d);
    int width = d.virtualX, height = d.virtualY;
    if (d.modes) {
        const ModeLineRec* m = d.modes;
        do {
            if (m->HDisplay > width) width = m->HDisplay;
            if (m->VDisplay > height) height = m->VDisplay;
            m = m->next;
        } while (m != d.modes);
    }
    if (width <= 0 || height <= 0) {
        width = 1024;
        height = 768;
    }
    if (width > MaxMemSide || height > MaxMemSide) {
        ErrorF("%s %s: a %dx%d screen is larger than %dx%d\n", "(--)", d.name, width, height,
               MaxMemSide, MaxMemSide);
        return FALSE;
    }
    d.virtualX = d.displayWidth = width;
    d.virtualY = height;
    const int viewX = d.modes ? d.modes->HDisplay : width,
              viewY = d.modes ? d.modes->VDisplay : height;
    if (d.frameX0 > width - viewX) d.frameX0 = width - viewX;
    if (d.frameY0 > height - viewY) d.frameY0 = height - viewY;
    d.frameX1 = d.frameX0 + viewX - 1;
    d.frameY1 = d.frameY0 + viewY - 1;
    return TRUE;
}

constexpr int memValidTokens[] = {OPTION, VIDEORAM, CLOCKS, 0};

ScreenDriverRec MemDriver() {
    ScreenDriverRec d{};
    d.Probe = MemProbe;
    d.Init = cvnMemScreenInit;
    d.ValidMode = MemValidMode;
    d.EnterLeaveVT = MemEnterLeaveVT;
    d.EnterLeaveMonitor = NoopDDA<Bool>;
    d.EnterLeaveCursor = NoopDDA<Bool>;
    d.AdjustFrame = MemAdjustFrame;
    d.SwitchMode = MemSwitchMode;
    d.setPage = MemSetPage;
    d.SetDPMSLevel = NoopDDA<int>;
    d.PrintIdent = NoopDDA<>;
    d.defaultVisual = -1;
    d.name = "memory";
    d.validTokens = memValidTokens;
    OFLG_SET(OPTION_NOACCEL, &d.validOptions);
    OFLG_SET(OPTION_SW_CURSOR, &d.validOptions);
    OFLG_SET(OPTION_POWER_SAVER, &d.validOptions);
    d.clockOptions = CLOCK_OPTION_PROGRAMABLE;
    d.maxClock = 1000000;
    return d;
}

} // namespace

ScreenDriverRec cvnMemDriver = MemDriver();

std::string cvnMemDisplayCalls() {
    std::lock_guard<std::mutex> held(displayCalls.lock);
    return " crtc=" + displayCalls.mode + " frame=" + displayCalls.frame +
           " page=" + displayCalls.page +
           " memvt=" + (displayCalls.enterLeave.empty() ? "none" : displayCalls.enterLeave);
}

int cvnMemScreenBitsPerPixel() {
    return cvnbpp == 8 || cvnbpp == 16 || cvnbpp == 24 ? cvnbpp : 32;
}

int cvnMemScreenDepth() {
    int bpp = cvnMemScreenBitsPerPixel();
    return bpp == 32 ? 24 : bpp;
}

void cvnMemScreenFormats(ScreenInfo* pScreenInfo) {
    pScreenInfo->imageByteOrder = LSBFirst;
    pScreenInfo->bitmapScanlineUnit = 32;
    pScreenInfo->bitmapScanlinePad = 32;
    pScreenInfo->bitmapBitOrder = LSBFirst;
    pScreenInfo->numPixmapFormats = 2;
    pScreenInfo->formats[0] = PixmapFormat{1, 1, 32};
    pScreenInfo->formats[1] = PixmapFormat{static_cast<CARD8>(cvnMemScreenDepth()),
                                           static_cast<CARD8>(cvnMemScreenBitsPerPixel()), 32};
}

Bool cvnMemScreenInit(int index, Screen* pScreen, int, char**) {
    if (index < 0 || index >= MAXSCREENS) return FALSE;
    const int bpp = cvnMemScreenBitsPerPixel(), depth = cvnMemScreenDepth();
    auto mem = XPtrCallocArray<MemScreen>(1);
    if (!mem) return FALSE;
    const int width = cvnMemDriver.virtualX, height = cvnMemDriver.virtualY;
    int stride = PixmapBytePad(width, depth);
    auto frameBuffer = XPtrCallocArray<char>(static_cast<unsigned long>(stride) * height);
    if (!frameBuffer) return FALSE;

    // Above 8 bits the one visual is TrueColor; depth 1 stays for bitmaps.
    const int bitsPerRGB = depth == 16 ? 6 : 8;
    if (bpp != 8 && (!cfbSetVisualTypes(1, 0, bitsPerRGB) ||
                     !cfbSetVisualTypes(depth, 1 << TrueColor, bitsPerRGB)))
        return FALSE;
    auto init = bpp == 8    ? cfbScreenInit
                : bpp == 16 ? cfb16ScreenInit
                : bpp == 24 ? cfb24ScreenInit
                            : cfb32ScreenInit;
    if (!init(pScreen, frameBuffer.get(), width, height, Dpi, Dpi, width)) return FALSE;
    if (depth == 16)
        SetTrueColorMasks(pScreen, 5, 6, 5);
    else if (depth == 24)
        SetTrueColorMasks(pScreen, 8, 8, 8);
    cvnMemCursorProcs(pScreen);
    const GetImageProc frameGetImage = pScreen->GetImage;
    // The software cursor, before the default colormap so it sees it installed.
    if (!miDCInitialize(pScreen, &cvnPointerScreenFuncs)) return FALSE;
    // The screen's close frees both from here.
    mem->frameBuffer = frameBuffer.release();
    mem->wrappedClose = pScreen->CloseScreen;
    pScreen->CloseScreen = cvnMemCloseScreen;
    memScreens[index] = mem.release();
    cvnSetScreenDriver(pScreen, &cvnMemDriver);
    cvnSnapshotOnSignal(pScreen, frameGetImage);
    // The default colormap also fixes the white and black pixels.
    if (!cfbCreateDefColormap(pScreen)) return FALSE;
    if (cvnFlipPixels) std::swap(pScreen->whitePixel, pScreen->blackPixel);
    return TRUE;
}
