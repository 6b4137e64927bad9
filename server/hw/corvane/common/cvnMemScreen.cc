// The memory screen: 1024x768 at depth 24 in 32-bit pixels with one
// TrueColor visual, plus depth 1 for bitmaps.  Its pixmaps are plain
// memory too.
#include "hw/corvane/common/cvnMemScreen.h"

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbcmap.h"
#include "render/mibstore.h"
#include "render/migc.h"
#include "render/miscreen.h"

namespace {

constexpr int Dpi = 75;

// What a memory screen owns besides its record.
struct MemScreen {
    char* frameBuffer;
    Depth depths[2];
    VisualID vid;
    Visual visual;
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
    Bool result = mem->wrappedClose ? mem->wrappedClose(index, pScreen) : TRUE;
    Xfree(mem->frameBuffer);
    Xfree(mem);
    memScreens[index] = nullptr;
    return result;
}

} // namespace

void cvnMemScreenFormats(ScreenInfo* pScreenInfo) {
    pScreenInfo->imageByteOrder = LSBFirst;
    pScreenInfo->bitmapScanlineUnit = 32;
    pScreenInfo->bitmapScanlinePad = 32;
    pScreenInfo->bitmapBitOrder = LSBFirst;
    pScreenInfo->numPixmapFormats = 2;
    pScreenInfo->formats[0] = PixmapFormat{1, 1, 32};
    pScreenInfo->formats[1] = PixmapFormat{cvnMemScreenDepth, 32, 32};
}

Bool cvnMemScreenInit(int index, Screen* pScreen, int, char**) {
    if (index < 0 || index >= MAXSCREENS) return FALSE;
    auto mem = XPtrCallocArray<MemScreen>(1);
    if (!mem) return FALSE;
    int stride = PixmapBytePad(cvnMemScreenWidth, cvnMemScreenDepth);
    auto frameBuffer =
        XPtrCallocArray<char>(static_cast<unsigned long>(stride) * cvnMemScreenHeight);
    if (!frameBuffer) return FALSE;
    mem->vid = FakeClientID(0);
    mem->visual = Visual{mem->vid, TrueColor, 8, 256, cvnMemScreenDepth, 0xff0000, 0x00ff00,
                         0x0000ff, 16,        8, 0};
    mem->depths[0] = Depth{1, 0, nullptr};
    mem->depths[1] = Depth{cvnMemScreenDepth, 1, &mem->vid};

    // The GC private the machine-independent GC code shares.
    int gcIndex = miAllocateGCPrivateIndex();
    miRegisterGCPrivateIndex(gcIndex);
    if (gcIndex < 0 || !AllocateGCPrivate(pScreen, gcIndex, sizeof(FbGCPrivate))) return FALSE;
    pScreen->CreatePixmap = cvnMemCreatePixmap;
    pScreen->DestroyPixmap = cvnMemDestroyPixmap;
    if (!miScreenInit(pScreen, frameBuffer.get(), cvnMemScreenWidth, cvnMemScreenHeight, Dpi, Dpi,
                      cvnMemScreenWidth, cvnMemScreenDepth, 2, mem->depths, mem->vid, 1,
                      &mem->visual, nullptr))
        return FALSE;
    cvnMemScreenProcs(pScreen);
    // Saves nothing: every area a window gets back is exposed.
    miInitializeBackingStore(pScreen, nullptr);
    // The screen's close frees both from here.
    mem->frameBuffer = frameBuffer.release();
    mem->wrappedClose = pScreen->CloseScreen;
    pScreen->CloseScreen = cvnMemCloseScreen;
    memScreens[index] = mem.release();
    // The default colormap also fixes the white and black pixels.
    pScreen->defColormap = FakeClientID(0);
    return cfbCreateDefColormap(pScreen);
}
