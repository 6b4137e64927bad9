// CopyPlane on the accelerated screen: a bitmap drawn on a window by the
// engine's bitmap writer where it can serve the GC, every other case by the
// framebuffer's plane copies through the bit-blit engine, deep to deep
// through a bitmap of the plane.
#include <algorithm>
#include <cstring>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/mono/mfbmskbits.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"
#include "region/regionstr.h"
#include "render/mibitblt.h"
#include "render/miwindow.h"

namespace {

// The colours of the plane copy in progress, for the box callbacks.
unsigned long fgPixel = 0;
unsigned long bgPixel = 0;

bool EqualRGBBytes(unsigned long c) {
    return (c & 0xff) == ((c >> 8) & 0xff) && (c & 0xff) == ((c >> 16) & 0xff);
}

unsigned long DepthMask(const Drawable* pDraw) {
    return pDraw->depth >= 32 ? ~0ul : (1ul << pDraw->depth) - 1;
}

unsigned long PixelBits(const Drawable* pDraw) {
    return pDraw->bitsPerPixel >= 32 ? 0xffffffffu : (1ul << pDraw->bitsPerPixel) - 1;
}

void DestroyRegion(Region* r) {
    if (r) miRegionDestroy(r);
}

} // namespace

bool CopyPlane1ToNIsAccelerated(Drawable* pSrc, Drawable* pDst, int rop, unsigned long planemask,
                                unsigned long fg, unsigned long bg) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const unsigned ce = a.ColorExpandFlags;
    if (pSrc->type != DrawablePixmap || pDst->type != DrawableWindow || !cvnVTSema ||
        !a.WriteBitmap)
        return false;
    const unsigned long full = DepthMask(pDst);
    if ((ce & RESTRICT_FULL_PLANEMASK) && (planemask & full) != full) return false;
    if ((ce & RESTRICT_COPY_ROP) && rop != GXcopy) return false;
    if (rop == GXclear || rop == GXnoop || rop == GXinvert || rop == GXset) return false;
    if ((ce & RESTRICT_EQUAL_RGB_BYTES) && (!EqualRGBBytes(fg) || !EqualRGBBytes(bg))) return false;
    return true;
}

void cvnCopyPlane1toN(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                      unsigned long planemask, unsigned long bitPlane, unsigned long bg,
                      unsigned long fg) {
    fgPixel = fg;
    bgPixel = bg;
    cvnCopyPlane1toNLocal(pSrc, pDst, rop, prgnDst, pptSrc, planemask, bitPlane);
}

void cvnCopyPlane1toNLocal(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                           unsigned long planemask, unsigned long bitPlane) {
    // Colours cut to the pixel size as the framebuffer takes them; a
    // background still all ones would read as transparent to the engine.
    const unsigned long pixel = PixelBits(pDst);
    const int fg = static_cast<int>(fgPixel & pixel), bg = static_cast<int>(bgPixel & pixel);
    if (bg != -1 && CopyPlane1ToNIsAccelerated(pSrc, pDst, rop, planemask, fgPixel, bgPixel)) {
        auto* pPix = reinterpret_cast<Pixmap*>(pSrc);
        auto* bits = static_cast<unsigned char*>(pPix->devPrivate.ptr);
        const int n = RegionNil(prgnDst) ? 0 : RegionNumRects(prgnDst);
        const Box* pbox = RegionRects(prgnDst);
        for (int i = 0; i < n; i++) {
            const Box& b = pbox[i];
            cvnAccelInfoRec.WriteBitmap(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1, bits, pPix->devKind,
                                        pptSrc[i].x, pptSrc[i].y, bg, fg, rop,
                                        static_cast<unsigned>(planemask));
        }
        return;
    }
    switch (pDst->bitsPerPixel) {
    case 8:
        cfb8CheckOpaqueStipple(rop, static_cast<CARD32>(fgPixel), static_cast<CARD32>(bgPixel),
                               static_cast<CARD32>(planemask));
        cfbCopyPlane1to8(pSrc, pDst, rop, prgnDst, pptSrc, planemask, bitPlane);
        break;
    case 16:
        cfbCopyPlane1to16(pSrc, pDst, rop, prgnDst, pptSrc, planemask, bitPlane, bgPixel, fgPixel);
        break;
    case 32:
        cfbCopyPlane1to32(pSrc, pDst, rop, prgnDst, pptSrc, planemask, bitPlane, bgPixel, fgPixel);
        break;
    default:
        ErrorF("cvnCopyPlane1toN: unsupported function \n");
    }
}

void cvnCopyPlaneNto1(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst, Point* pptSrc,
                      unsigned long planemask, unsigned long bitPlane) {
    // The destination's one plane is bit 0 of the mask; the callees check it.
    switch (pSrc->bitsPerPixel) {
    case 8:
        cfbCopyPlane8to1(pSrc, pDst, rop, prgnDst, pptSrc, planemask, bitPlane);
        break;
    case 16:
        cfbCopyPlane16to1(pSrc, pDst, rop, prgnDst, pptSrc, planemask, bitPlane);
        break;
    case 32:
        cfbCopyPlane32to1(pSrc, pDst, rop, prgnDst, pptSrc, planemask, bitPlane);
        break;
    default:
        ErrorF("cvnCopyPlaneNto1: unsupported function \n");
    }
}

Region* cvnCopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                     int dstx, int dsty, unsigned long bitPlane) {
    fgPixel = pGC->fgPixel;
    bgPixel = pGC->bgPixel;
    const GCInfoRec& g = cvnGCInfoRec;
    if ((pSrc->bitsPerPixel == 24 || pDst->bitsPerPixel == 24) &&
        !(pSrc->bitsPerPixel == 1 &&
          CopyPlane1ToNIsAccelerated(pSrc, pDst, pGC->alu, pGC->planemask, fgPixel, bgPixel)))
        return miCopyPlane(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, bitPlane);
    if (pSrc->bitsPerPixel == 1) {
        if (bitPlane == 1)
            return g.BitBltFallBack(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty,
                                    cvnCopyPlane1toNLocal, bitPlane);
        return miHandleExposures(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, bitPlane);
    }
    if (pDst->bitsPerPixel == 1) {
        // Set bits of the plane take the foreground's bit, clear ones the
        // background's: one raster op on the source bits does both.
        const int alu = pGC->alu;
        const unsigned f = pGC->fgPixel & 1, b = pGC->bgPixel & 1;
        if (f == 0 && b == 1)
            pGC->alu = static_cast<CARD8>(InverseAlu[alu & 15]);
        else if (f == b)
            pGC->alu = static_cast<CARD8>(mfbReduceRop(alu, pGC->fgPixel));
        Region* r = g.BitBltFallBack(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty,
                                     cvnCopyPlaneNto1, bitPlane);
        pGC->alu = static_cast<CARD8>(alu);
        return r;
    }
    // Deep to deep through a bitmap of the part of the source box inside the
    // source; parts outside are left to the exposures, as a copy leaves them.
    const long sx0 = std::max(srcx, 0), sy0 = std::max(srcy, 0);
    const long sx1 = std::min<long>(static_cast<long>(srcx) + w, pSrc->width);
    const long sy1 = std::min<long>(static_cast<long>(srcy) + h, pSrc->height);
    Screen* pScreen = pDst->pScreen;
    if (w > 0 && h > 0 && sx0 < sx1 && sy0 < sy1) {
        const int bw = static_cast<int>(sx1 - sx0), bh = static_cast<int>(sy1 - sy0);
        Pixmap* bitmap = pScreen->CreatePixmap(pScreen, bw, bh, 1);
        GC* scratch = bitmap ? GetScratchGC(1, pScreen) : nullptr;
        if (scratch) {
            // Parts of a window's box its clip hides stay clear.
            std::memset(bitmap->devPrivate.ptr, 0,
                        static_cast<size_t>(bitmap->devKind) * static_cast<size_t>(bh));
            ValidateGC(&bitmap->drawable, scratch);
            DestroyRegion(g.BitBltFallBack(pSrc, &bitmap->drawable, scratch, static_cast<int>(sx0),
                                           static_cast<int>(sy0), bw, bh, 0, 0, cvnCopyPlaneNto1,
                                           bitPlane));
            DestroyRegion(g.BitBltFallBack(
                &bitmap->drawable, pDst, pGC, 0, 0, bw, bh, dstx + static_cast<int>(sx0 - srcx),
                dsty + static_cast<int>(sy0 - srcy), cvnCopyPlane1toNLocal, 1));
            FreeScratchGC(scratch);
        }
        if (bitmap) pScreen->DestroyPixmap(bitmap);
    }
    return miHandleExposures(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, bitPlane);
}
