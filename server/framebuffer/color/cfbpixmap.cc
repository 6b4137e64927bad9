// Colour pixmaps: one allocation each, copies, padding and rotation.
#include "framebuffer/color/cfbpixmap.h"

#include "base/xptr.h"
#include "core/resource/privates.h"
#include "framebuffer/mono/mfbpixmap.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "os/os.h"

// Makes, frees, copies, pads and rotates pixmaps and sets up the private indices, which stay -1
// until AllocatePrivates has run. CopyRotatePixmap ties the rest together: it refreshes or
// replaces a destination pixmap, lets PadPixmap widen narrow rows to a whole word, and only then
// rotates, since XRotatePixmap refuses 8- and 16-bit rows that are not exactly one word wide. The
// rotations change the pixmap's own memory in place.
int cfbGCPrivateIndex = -1;
int cfbWindowPrivateIndex = -1;
int cfb16ScreenPrivateIndex = -1;
int cfb24ScreenPrivateIndex = -1;
int cfb32ScreenPrivateIndex = -1;

namespace cfb {

// A null pointer, or -1 in both, asks for new indices; otherwise the caller's pair becomes the
// shared one. A failed step returns FALSE at once.
template <class T> Bool AllocatePrivates(Screen* pScreen, int* windowIndex, int* gcIndex) {
    if (!windowIndex || !gcIndex || (*windowIndex == -1 && *gcIndex == -1)) {
        if (!mfbAllocatePrivates(pScreen, &cfbWindowPrivateIndex, &cfbGCPrivateIndex)) return FALSE;
        if (windowIndex) *windowIndex = cfbWindowPrivateIndex;
        if (gcIndex) *gcIndex = cfbGCPrivateIndex;
    } else {
        cfbWindowPrivateIndex = *windowIndex;
        cfbGCPrivateIndex = *gcIndex;
    }
    if (!AllocateWindowPrivate(pScreen, cfbWindowPrivateIndex, sizeof(FbWindowPrivate)) ||
        !AllocateGCPrivate(pScreen, cfbGCPrivateIndex, sizeof(FbGCPrivate)))
        return FALSE;
    // Pix8::ScreenIndex() is null, so this store must be compiled out at 8 bits.
    if constexpr (T::Bits != 8) {
        int index = AllocateScreenPrivateIndex();
        if (index == -1) return FALSE;
        *T::ScreenIndex() = index;
    }
    return TRUE;
}

template <class T> Pixmap* CreatePixmap(Screen* pScreen, int width, int height, int depth) {
    // depth indexes the padding table next, so its range has to be checked first.
    if (width < 0 || height < 0 || width > 0xffff || height > 0xffff || depth < 1 || depth > 32)
        return nullptr;
    const PixmapPaddingInfo& pad = PixmapWidthPaddingInfo[depth];
    // In 64 bits: a wide and tall pixmap must not wrap into a small block.
    long long w = width, devKind, bpp;
    // Adding a whole pixel before rounding down suits 3-byte pixels padded to 4 bytes: width 5
    // gives 18, cut to 16, which holds the 15 bytes needed.
    if (pad.notPower2) {
        devKind = ((w * pad.bytesPerPixel + pad.bytesPerPixel) >> pad.padBytesLog2)
                  << pad.padBytesLog2;
        bpp = pad.bytesPerPixel * 8;
    } else {
        // padRoundUp is one less than the pixels in a pad unit: with 8-bit pixels in 4-byte units,
        // width 5 gives (5 + 3) >> 2 = 2 units, 8 bytes.
        devKind = ((w + pad.padRoundUp) >> pad.padPixelsLog2) << pad.padBytesLog2;
        bpp = (8 << pad.padBytesLog2) / (pad.padRoundUp + 1);
    }
    if (devKind <= 0 && width > 0) return nullptr; // a depth without a pixmap format
    long long size = devKind * height;
    // The allocator takes an int, which 65535 by 65535 pixels of 4 bytes would far exceed.
    if (size > 0x7fffffffLL) return nullptr;
    Pixmap* pPixmap = AllocatePixmap(pScreen, static_cast<int>(size));
    if (!pPixmap) return nullptr;
    InitPixmapHeader(pPixmap, pScreen, width, height, depth, bpp, static_cast<int>(devKind),
                     size != 0);
    return pPixmap;
}

template <class T> Bool DestroyPixmap(Pixmap* pPixmap) {
    if (--pPixmap->refcnt != 0) return TRUE;
    Xfree(pPixmap);
    return TRUE;
}

// Goes through the screen's CreatePixmap slot, so the copy is made however that screen makes
// pixmaps. Pixels move as one block, which is only right when both strides agree.
template <class T> Pixmap* CopyPixmap(Pixmap* pSrc) {
    Screen* pScreen = pSrc->drawable.pScreen;
    Pixmap* pDst = pScreen->CreatePixmap(pScreen, pSrc->drawable.width, pSrc->drawable.height,
                                         pSrc->drawable.depth);
    if (!pDst) return nullptr;
    size_t size = static_cast<size_t>(pSrc->drawable.height) * static_cast<size_t>(pSrc->devKind);
    if (size && pDst->devKind == pSrc->devKind)
        std::memcpy(pDst->devPrivate.ptr, pSrc->devPrivate.ptr, size);
    return pDst;
}

template <class T> void PadPixmap(Pixmap* pPixmap) {
    int bpp = pPixmap->drawable.bitsPerPixel;
    int w = pPixmap->drawable.width * bpp;
    // Only a row width that divides 32 bits can be repeated; 24 does not. The test for 0 guards
    // the modulo, the one for 32 the shift below.
    if (w == 0 || w >= 32 || 32 % w) return;
    auto* p = static_cast<CARD32*>(pPixmap->devPrivate.ptr);
    int stride = pPixmap->devKind >> 2;
    CARD32 keep = (CARD32{1} << w) - 1;
    // Two 8-bit pixels 0x2211 become 0x22112211, and the width goes from 2 to 4.
    for (int h = 0; h < pPixmap->drawable.height; h++, p += stride) {
        CARD32 bits = *p & keep, row = 0;
        for (int i = 0; i < 32; i += w)
            row |= bits << i;
        *p = row;
    }
    pPixmap->drawable.width = static_cast<CARD16>(32 / bpp);
}

template <class T> void XRotatePixmap(Pixmap* pPix, int rw) {
    if (!pPix) return;
    int bpp = pPix->drawable.bitsPerPixel;
    if (bpp == 1) {
        mfbXRotatePixmap(pPix, rw);
        return;
    }
    if (bpp != T::Bits) {
        ErrorF("cfbXRotatePixmap: unsupported bitsPerPixel %d\n", bpp);
        return;
    }
    int width = pPix->drawable.width;
    constexpr int P = T::Bytes == 3 ? 1 : T::PPW;
    if (width != P) {
        ErrorF("cfb internal error: trying to rotate odd-sized pixmap.\n");
        return;
    }
    // The remainder keeps the sign of rw: -1 on width 4 becomes 3.
    int r = rw % width;
    if (r < 0) r += width;
    if (r == 0) return; // the formula would shift by the whole word
    auto* p = static_cast<CARD32*>(pPix->devPrivate.ptr);
    int stride = pPix->devKind >> 2;
    // On little-endian words a left shift moves pixels right: at 8 bits with r = 1, 0x44332211
    // becomes 0x33221100 | 0x44 = 0x33221144.
    for (int h = 0; h < pPix->drawable.height; h++, p += stride)
        *p = (*p << (r * T::Bits)) | ((*p >> ((P - r) * T::Bits)) & Tables<T>::endtab[r]);
}

template <class T> void YRotatePixmap(Pixmap* pPix, int rh) {
    if (!pPix) return;
    int bpp = pPix->drawable.bitsPerPixel;
    if (bpp == 1) {
        mfbYRotatePixmap(pPix, rh);
        return;
    }
    if (bpp != T::Bits) {
        ErrorF("cfbYRotatePixmap: unsupported bitsPerPixel %d\n", bpp);
        return;
    }
    int height = pPix->drawable.height;
    if (height == 0) return;
    int r = rh % height;
    if (r < 0) r += height;
    if (r == 0) return;
    size_t stride = static_cast<size_t>(pPix->devKind);
    size_t down = static_cast<size_t>(r) * stride;
    size_t up = static_cast<size_t>(height - r) * stride;
    // From the heap: a tall pattern would not fit a stack.
    XPtr<unsigned char> save(static_cast<unsigned char*>(Xalloc(up)));
    // Without memory the pixmap stays unrotated.
    if (!save) return;
    auto* base = static_cast<unsigned char*>(pPix->devPrivate.ptr);
    // The top rows are saved before the bottom r rows overwrite them. With height 8 and r = 5,
    // rows 3-7 move to 0-4 and overlap their old place, hence memmove; the saved rows 0-2 land at
    // 5-7.
    std::memcpy(save.get(), base, up);
    std::memmove(base, base + up, down);
    std::memcpy(base + down, save.get(), up);
}

template <class T> void CopyRotatePixmap(Pixmap* psrcPix, Pixmap** ppdstPix, int xrot, int yrot) {
    Pixmap* pdstPix = *ppdstPix;
    // Equal stride and height mean equal byte size, so the old block can be refilled without
    // allocating.
    if (pdstPix && pdstPix->devKind == psrcPix->devKind &&
        pdstPix->drawable.height == psrcPix->drawable.height) {
        size_t size =
            static_cast<size_t>(psrcPix->drawable.height) * static_cast<size_t>(psrcPix->devKind);
        if (size) std::memcpy(pdstPix->devPrivate.ptr, psrcPix->devPrivate.ptr, size);
        // An earlier PadPixmap may have widened the destination, so its width is set back before
        // it is padded again.
        pdstPix->drawable.width = psrcPix->drawable.width;
        pdstPix->drawable.depth = psrcPix->drawable.depth;
        pdstPix->drawable.bitsPerPixel = psrcPix->drawable.bitsPerPixel;
        pdstPix->drawable.serialNumber = NextSerialNumber();
    } else {
        // The null of a failed copy is stored too, so the caller is not left holding the destroyed
        // pixmap.
        if (pdstPix) pdstPix->drawable.pScreen->DestroyPixmap(pdstPix);
        *ppdstPix = pdstPix = CopyPixmap<T>(psrcPix);
        if (!pdstPix) return;
    }
    PadPixmap<T>(pdstPix);
    if (xrot) XRotatePixmap<T>(pdstPix, xrot);
    if (yrot) YRotatePixmap<T>(pdstPix, yrot);
}

#define XC_CFB_INSTANTIATE(T)                                                                      \
    template Bool AllocatePrivates<T>(Screen*, int*, int*);                                        \
    template Pixmap* CreatePixmap<T>(Screen*, int, int, int);                                      \
    template Bool DestroyPixmap<T>(Pixmap*);                                                       \
    template Pixmap* CopyPixmap<T>(Pixmap*);                                                       \
    template void PadPixmap<T>(Pixmap*);                                                           \
    template void XRotatePixmap<T>(Pixmap*, int);                                                  \
    template void YRotatePixmap<T>(Pixmap*, int);                                                  \
    template void CopyRotatePixmap<T>(Pixmap*, Pixmap**, int, int);
XC_CFB_INSTANTIATE(Pix8)
XC_CFB_INSTANTIATE(Pix16)
XC_CFB_INSTANTIATE(Pix24)
XC_CFB_INSTANTIATE(Pix32)
#undef XC_CFB_INSTANTIATE

} // namespace cfb
