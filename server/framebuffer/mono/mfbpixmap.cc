// Depth-1 pixmaps, padding and rotation of patterns.
#include "framebuffer/mono/mfbpixmap.h"

#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/mono/mfbmskbits.h"
#include "os/os.h"

// Patterns are kept as 32-bit rows so that drawing can read one word per scanline. A copy is
// padded by repetition to 32 pixels, then rotated in x and y, and the order matters because the x
// rotation accepts only that width. An existing destination is overwritten in place when its row
// size and height match, and is otherwise destroyed and replaced. Pixmaps are reference counted
// and freed at zero.
Pixmap* mfbCreatePixmap(Screen* pScreen, int width, int height, int depth) {
    if (depth != 1 || width < 0 || height < 0 || width > 0xffff || height > 0xffff) return nullptr;
    // Bytes per row, rounded up to whole words: width 33 gives 8. The 64-bit type lets the total
    // be checked before it is narrowed to int.
    long long devKind = ((static_cast<long long>(width) + 31) >> 5) << 2;
    long long size = devKind * height;
    if (size > 0x7fffffffLL) return nullptr;
    Pixmap* pPixmap = AllocatePixmap(pScreen, static_cast<int>(size));
    if (!pPixmap) return nullptr;
    InitPixmapHeader(pPixmap, pScreen, width, height, 1, 1, static_cast<int>(devKind), size != 0);
    return pPixmap;
}

Bool mfbDestroyPixmap(Pixmap* pPixmap) {
    if (--pPixmap->refcnt != 0) return TRUE;
    Xfree(pPixmap);
    return TRUE;
}

Pixmap* mfbCopyPixmap(Pixmap* pSrc) {
    Screen* pScreen = pSrc->drawable.pScreen;
    Pixmap* pDst = pScreen->CreatePixmap(pScreen, pSrc->drawable.width, pSrc->drawable.height,
                                         pSrc->drawable.depth);
    if (!pDst) return nullptr;
    size_t size = static_cast<size_t>(pSrc->drawable.height) * static_cast<size_t>(pSrc->devKind);
    // A pixmap of no size has no pixels to copy.
    if (size) std::memcpy(pDst->devPrivate.ptr, pSrc->devPrivate.ptr, size);
    return pDst;
}

void mfbPadPixmap(Pixmap* pPixmap) {
    int width = pPixmap->drawable.width;
    // Other widths do not repeat evenly in a word and stay as they are.
    if (width == 0 || width >= 32 || 32 % width) return;
    auto* p = static_cast<CARD32*>(pPixmap->devPrivate.ptr);
    int stride = pPixmap->devKind >> 2;
    for (int h = 0; h < pPixmap->drawable.height; h++, p += stride) {
        // Bits past the width may hold anything and would be smeared over the copies. For width 8
        // a row of 0x2c becomes 0x2c2c2c2c.
        CARD32 bits = *p & endtab[width];
        CARD32 row = bits;
        for (int i = 1; i < 32 / width; i++)
            row |= bits << (i * width);
        *p = row;
    }
    pPixmap->drawable.width = 32;
}

void mfbXRotatePixmap(Pixmap* pPix, int n) {
    if (!pPix) return;
    int width = pPix->drawable.width;
    if (width != 32) {
        ErrorF("X internal error: trying to rotate odd-sized pixmap.\n");
        return;
    }
    n %= 32;
    if (n < 0) n += 32;
    if (n == 0) return; // a shift by 32 is undefined
    auto* p = static_cast<CARD32*>(pPix->devPrivate.ptr);
    int stride = pPix->devKind >> 2;
    // The lowest bit is the leftmost pixel, so a left shift moves right on screen. With n = 1,
    // pixel 31 comes round to pixel 0.
    for (int h = 0; h < pPix->drawable.height; h++, p += stride)
        *p = (*p << n) | ((*p >> (32 - n)) & endtab[n]);
}

void mfbYRotatePixmap(Pixmap* pPix, int n) {
    if (!pPix || pPix->drawable.height == 0) return;
    int height = pPix->drawable.height;
    n %= height;
    if (n < 0) n += height;
    if (n == 0) return;
    size_t stride = static_cast<size_t>(pPix->devKind);
    size_t down = static_cast<size_t>(n) * stride;
    // For height 8 and n = 3, the first 5 rows are saved, the last 3 move to the top and the saved
    // rows go in from row 3.
    size_t up = stride * static_cast<size_t>(height) - down;
    XPtr<unsigned char> save(static_cast<unsigned char*>(Xalloc(up)));
    if (!save) return; // the pattern stays unrotated
    auto* base = static_cast<unsigned char*>(pPix->devPrivate.ptr);
    std::memcpy(save.get(), base, up);
    // The two ranges overlap when n is more than half the height, so memcpy would not do.
    std::memmove(base, base + up, down);
    std::memcpy(base + down, save.get(), up);
}

void mfbCopyRotatePixmap(Pixmap* psrcPix, Pixmap** ppdstPix, int xrot, int yrot) {
    Pixmap* pdstPix = *ppdstPix;
    if (pdstPix && pdstPix->devKind == psrcPix->devKind &&
        pdstPix->drawable.height == psrcPix->drawable.height) {
        size_t size =
            static_cast<size_t>(psrcPix->drawable.height) * static_cast<size_t>(psrcPix->devKind);
        if (size) std::memcpy(pdstPix->devPrivate.ptr, psrcPix->devPrivate.ptr, size);
        // Padding left the old copy at 32, so the source's width must be restored for the padding
        // below to see the real pattern.
        pdstPix->drawable.width = psrcPix->drawable.width;
        // The pixels changed under an existing header, and a new serial number marks it as
        // different.
        pdstPix->drawable.serialNumber = NextSerialNumber();
    } else {
        if (pdstPix) pdstPix->drawable.pScreen->DestroyPixmap(pdstPix);
        *ppdstPix = pdstPix = mfbCopyPixmap(psrcPix);
        // The caller's pointer is null at this point, not left at the destroyed pixmap.
        if (!pdstPix) return;
    }
    mfbPadPixmap(pdstPix);
    if (xrot) mfbXRotatePixmap(pdstPix, xrot);
    if (yrot) mfbYRotatePixmap(pdstPix, yrot);
}
