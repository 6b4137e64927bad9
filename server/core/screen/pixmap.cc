// Pixmap records and the per-screen scratch header.
#include "core/screen/pixmap.h"

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"

// RT_PIXMAP's delete function: the resource's reference goes; the screen
// frees the pixmap when no GC or window holds it any more.
int dixDestroyPixmap(pointer value, XID) {
    auto* pPixmap = static_cast<Pixmap*>(value);
    pPixmap->drawable.pScreen->DestroyPixmap(pPixmap);
    return Success;
}

Pixmap* AllocatePixmap(Screen* pScreen, int extraBytes) {
    if (extraBytes < 0) return nullptr;
    const unsigned long head = pScreen->pixmapPrivates.totalSize;
    if (static_cast<unsigned long>(extraBytes) > 0x7fffffffUL - head) return nullptr;
    auto* pPixmap = static_cast<Pixmap*>(Xalloc(head + static_cast<unsigned long>(extraBytes)));
    if (!pPixmap) return nullptr;
    pPixmap->devPrivates = InitPrivateBlock(pPixmap, sizeof(Pixmap), pScreen->pixmapPrivates);
    return pPixmap;
}

void InitPixmapHeader(Pixmap* pPixmap, Screen* pScreen, int width, int height, int depth, int bpp,
                      int devKind, bool hasPixels) {
    pPixmap->drawable.type = DrawablePixmap;
    pPixmap->drawable.drawableClass = 0;
    pPixmap->drawable.pScreen = pScreen;
    pPixmap->drawable.depth = static_cast<CARD8>(depth);
    pPixmap->drawable.bitsPerPixel = static_cast<CARD8>(bpp);
    pPixmap->drawable.id = 0;
    pPixmap->drawable.serialNumber = NextSerialNumber();
    pPixmap->drawable.x = 0;
    pPixmap->drawable.y = 0;
    pPixmap->drawable.width = static_cast<CARD16>(width);
    pPixmap->drawable.height = static_cast<CARD16>(height);
    pPixmap->devKind = devKind;
    pPixmap->refcnt = 1;
    pPixmap->devPrivate.ptr =
        hasPixels ? reinterpret_cast<char*>(pPixmap) + pScreen->pixmapPrivates.totalSize : nullptr;
}

Pixmap* GetScratchPixmapHeader(Screen* pScreen, int width, int height, int depth, int bitsPerPixel,
                               int devKind, pointer pPixData) {
    Pixmap* pPixmap = pScreen->pScratchPixmap;
    if (pPixmap)
        pScreen->pScratchPixmap = nullptr;
    else
        pPixmap = pScreen->CreatePixmap(pScreen, 0, 0, depth);
    if (!pPixmap) return nullptr;
    if (!pScreen->ModifyPixmapHeader(pPixmap, width, height, depth, bitsPerPixel, devKind,
                                     pPixData)) {
        // Kept for the next borrower rather than lost.
        if (!pScreen->pScratchPixmap) {
            pPixmap->devPrivate.ptr = nullptr;
            pScreen->pScratchPixmap = pPixmap;
        } else {
            pScreen->DestroyPixmap(pPixmap);
        }
        return nullptr;
    }
    return pPixmap;
}

void FreeScratchPixmapHeader(Pixmap* pPixmap) {
    if (!pPixmap) return;
    Screen* pScreen = pPixmap->drawable.pScreen;
    pPixmap->devPrivate.ptr = nullptr;
    if (pScreen->pScratchPixmap)
        pScreen->DestroyPixmap(pPixmap);
    else
        pScreen->pScratchPixmap = pPixmap;
}

Bool CreateScratchPixmapsForScreen(int scrnum) {
    screenInfo.screens[scrnum]->pScratchPixmap = nullptr;
    return TRUE;
}

void FreeScratchPixmapsForScreen(int scrnum) {
    Screen* pScreen = screenInfo.screens[scrnum];
    if (pScreen->pScratchPixmap) pScreen->DestroyPixmap(pScreen->pScratchPixmap);
    pScreen->pScratchPixmap = nullptr;
}
