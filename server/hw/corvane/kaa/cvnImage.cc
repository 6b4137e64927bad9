// Pixel images and bitmaps written straight into the accelerated screen's
// frame buffer, unclipped so that the pixmap cache can load off-screen
// memory, and where a drawable's pixel words are.
#include "hw/corvane/kaa/cvnFallBack.h"

#include "core/screen/pixmap.h"
#include "core/window/window.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbbitblt.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/records/cvnRecords.h"
#include "region/regionstr.h"

namespace kaa {

namespace {

// The root window of the screen the acceleration records describe.
Window* AccelRoot() {
    const ScreenDriverRec* driver = cvnAccelInfoRec.ScreenDriver;
    if (!driver || driver->scrnIndex < 0 || driver->scrnIndex >= screenInfo.numScreens)
        return nullptr;
    return WindowTable[driver->scrnIndex];
}

// The box a writer covers, when the frame-buffer coordinates fit a box.
bool WriteBox(int x, int y, int w, int h, Box* box) {
    if (w <= 0 || h <= 0 || x < -32768 || y < -32768 || x > 32767 - w || y > 32767 - h)
        return false;
    *box = Box{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(x + w),
               static_cast<INT16>(y + h)};
    return true;
}

// One box over a scratch header of the caller's memory, handed to a box
// routine with its source point; everything is released after.
template <class F>
void OverScratch(int x, int y, int w, int h, int depth, int bpp, int srcwidth, unsigned char* src,
                 Point srcPt, F draw) {
    Window* root = AccelRoot();
    Box box;
    if (!root || !src || !WriteBox(x, y, w, h, &box)) return;
    Screen* pScreen = root->drawable.pScreen;
    Pixmap* scratch = GetScratchPixmapHeader(pScreen, w, h, depth, bpp, srcwidth, src);
    if (!scratch) return;
    Region rgn;
    miRegionInit(&rgn, &box, 1);
    draw(&scratch->drawable, &root->drawable, &rgn, &srcPt);
    miRegionUninit(&rgn);
    FreeScratchPixmapHeader(scratch);
}

} // namespace

template <class T>
void ImageWriteFallBack(int x, int y, int w, int h, unsigned char* src, int srcwidth, int rop,
                        unsigned planemask) {
    Window* root = AccelRoot();
    if (!root) return;
    OverScratch(x, y, w, h, root->drawable.depth, root->drawable.bitsPerPixel, srcwidth, src,
                Point{0, 0}, [&](Drawable* s, Drawable* d, Region* rgn, Point* pt) {
                    cfb::DoBitblt<T>(s, d, rop, rgn, pt, planemask);
                });
}

template <class T>
void WriteBitmapFallBack(int x, int y, int w, int h, unsigned char* src, int srcwidth, int srcx,
                         int srcy, int bg, int fg, int rop, unsigned planemask) {
    if (srcx < 0 || srcy < 0 || srcx > 32767 || srcy > 32767) return;
    OverScratch(x, y, w, h, 1, 1, srcwidth, src,
                Point{static_cast<INT16>(srcx), static_cast<INT16>(srcy)},
                [&](Drawable* s, Drawable* d, Region* rgn, Point* pt) {
                    if constexpr (T::Bits == 8) {
                        cfb8CheckOpaqueStipple(rop, static_cast<CARD32>(fg),
                                               static_cast<CARD32>(bg), planemask);
                        cfbCopyPlane1to8(s, d, rop, rgn, pt, planemask, 1);
                    } else {
                        CopyPlane1toN<T>(s, d, rop, rgn, pt, planemask, 1, static_cast<CARD32>(bg),
                                         static_cast<CARD32>(fg));
                    }
                });
}

template <class T>
void GetLongWidthAndPointer(Drawable* pDraw, int* nlwidth, unsigned long** addr) {
    Pixmap* pPix = cfb::BackingPixmap<T>(pDraw);
    *nlwidth = pPix->devKind >> 2;
    *addr = static_cast<unsigned long*>(pPix->devPrivate.ptr);
}

#define XC_KAA_IMAGE_INSTANTIATE(T)                                                                \
    template void ImageWriteFallBack<T>(int, int, int, int, unsigned char*, int, int, unsigned);   \
    template void GetLongWidthAndPointer<T>(Drawable*, int*, unsigned long**);
XC_KAA_IMAGE_INSTANTIATE(cfb::Pix8)
XC_KAA_IMAGE_INSTANTIATE(cfb::Pix16)
XC_KAA_IMAGE_INSTANTIATE(cfb::Pix24)
XC_KAA_IMAGE_INSTANTIATE(cfb::Pix32)
#undef XC_KAA_IMAGE_INSTANTIATE
template void WriteBitmapFallBack<cfb::Pix8>(int, int, int, int, unsigned char*, int, int, int, int,
                                             int, int, unsigned);
template void WriteBitmapFallBack<cfb::Pix16>(int, int, int, int, unsigned char*, int, int, int,
                                              int, int, int, unsigned);
template void WriteBitmapFallBack<cfb::Pix32>(int, int, int, int, unsigned char*, int, int, int,
                                              int, int, int, unsigned);

} // namespace kaa
