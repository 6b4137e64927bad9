// Per-depth set-up of the accelerated screen.
#include "hw/corvane/kaa/cvnScreenInit.h"

#include "core/dispatch/dispatch.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbcmap.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbimage.h"
#include "framebuffer/color/cfbscrinit.h"
#include "framebuffer/color/cfbwindow.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnBench.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "hw/corvane/kaa/cvnGC.h"
#include "hw/corvane/kaa/cvnInit.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "hw/corvane/records/cvnRecords.h"
#include "render/mibstore.h"
#include "render/miscreen.h"

namespace kaa {

namespace {

// One record exists for each pixel size. Only the save and restore entries are given, and the last
// three stay null.
template <class T>
BSFuncRec cvnBSFuncRec = {&cfb::SaveAreas<T>, &cfb::RestoreAreas<T>, nullptr, nullptr, nullptr};

// Packs the channels with blue lowest, then green, then red, replacing what the visuals held
// before. With weights of 5 red, 6 green and 5 blue the offsets become 11, 5 and 0 and the masks
// 0xf800, 0x7e0 and 0x1f. Visuals of other classes keep their values.
void SetMasks(Visual* visuals, int n, const CvnWeight& w) {
    for (int i = 0; i < n; i++) {
        Visual& v = visuals[i];
        if (v.visualClass != TrueColor && v.visualClass != DirectColor) continue;
        v.offsetBlue = 0;
        v.offsetGreen = w.blue;
        v.offsetRed = w.green + w.blue;
        v.blueMask = (1u << w.blue) - 1;
        v.greenMask = ((1u << w.green) - 1) << w.blue;
        v.redMask = ((1u << w.red) - 1) << (w.green + w.blue);
    }
}

// Every assignment here is unconditional and goes to the two global records, so these entries
// replace any set earlier and follow the pixel size of the screen set up last. The image-write and
// bitmap fallbacks are chosen elsewhere, because there a routine already present is kept.
template <class T> void FillFallBacks() {
    AccelInfoRec& a = cvnAccelInfoRec;
    GCInfoRec& g = cvnGCInfoRec;
    g.CopyWindowFallBack = &cfb::CopyWindow<T>;
    g.CopyAreaFallBack = &cfb::CopyArea<T>;
    g.PolyFillRectFallBack = &cfb::PolyFillRect<T>;
    g.BitBltFallBack = &cfb::BitBlt<T>;
    a.VerticalLineFallBack = &VerticalLineFallBack<T>;
    a.BresenhamLineFallBack = &BresenhamLineFallBack<T>;
    // The one entry that does not depend on the pixel size.
    g.CopyPlane1toNFallBack = cvnCopyPlane1toNLocal;
    g.ImageGlyphBltFallBack = &ImageGlyphBltFallBack<T>;
    g.PolyGlyphBltFallBack = &PolyGlyphBltFallBack<T>;
    g.FillSpansFallBack = &FillSpansFallBack<T>;
    g.FillPolygonFallBack = &FillPolygonFallBack<T>;
    g.PolylinesFallBack = &PolylinesFallBack<T>;
    a.FillRectTiledFallBack = &FillRectTileFallBack<T>;
    a.FillRectStippledFallBack = &FillRectStippledFallBack<T>;
    a.FillRectOpaqueStippledFallBack = &FillRectOpaqueStippledFallBack<T>;
    a.GetLongWidthAndPointer = &GetLongWidthAndPointer<T>;
}

} // namespace

template <class T> BSFuncRec* BSFuncs() {
    return &cvnBSFuncRec<T>;
}

template <class T>
Bool vgaFinishScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                         int width) {
    AccelInfoRec& a = cvnAccelInfoRec;
    const ScreenDriverRec* driver = a.ScreenDriver;
    Visual* visuals = nullptr;
    Depth* depths = nullptr;
    int nvisuals = 0, ndepths = 0, rootDepth = 0;
    VisualID defaultVisual = 0;
    // Depth 1 is always there for bitmaps, without a visual (at 8 bits the
    // pixmap formats give it).  It comes after the screen's depth: when no
    // visual has the default class, the first depth becomes the root.
    if constexpr (T::Bits != 8)
        if (!cfbSetVisualTypes(driver ? driver->depth : T::Bits, 1 << TrueColor, cvnweight.green) ||
            !cfbSetVisualTypes(1, 0, cvnweight.green))
            return FALSE;
    // The size argument is a bit set in which a pixel size of n is bit n - 1, so 8 gives 0x80 and
    // 16 gives 0x8000.
    if (!cfbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootDepth, &defaultVisual,
                        1UL << (T::Bits - 1), cvnweight.green))
        return FALSE;
    // The masks can be set only once the visuals exist, and must be right before miScreenInit
    // receives the array below.
    if constexpr (T::Bits != 8) {
        SetMasks(visuals, nvisuals, cvnweight);
        pScreen->defColormap = FakeClientID(0);
    }

    // Only empty slots are filled, so a routine the driver has already supplied stays in use. This
    // has to precede the acceleration set-up, which then finds both slots occupied.
    if (!a.ImageWriteFallBack) a.ImageWriteFallBack = &ImageWriteFallBack<T>;
    if (!a.ImageWrite) a.ImageWrite = &ImageWriteFallBack<T>;
    if constexpr (T::Bits != 24)
        if (!a.WriteBitmapFallBack) a.WriteBitmapFallBack = &WriteBitmapFallBack<T>;

    // The geometry is recorded before cvnInitializeAcceleration runs, so that the set-up can rely
    // on it. The width is the one also given to miScreenInit.
    a.FramebufferBase = static_cast<unsigned char*>(pbits);
    a.FramebufferBitsPerPixel = T::Bits;
    a.FramebufferWidth = width;
    a.FullPlanemask = T::PixelMask;

    cvnInitializeAcceleration(pScreen);
    // The benchmark needs the acceleration set up above, and the generation test keeps it from
    // running again each time the server resets.
    if (serverGeneration == 1 && driver && OFLG_ISSET(OPTION_KAA_BENCHMARK, &driver->options))
        cvnBench();

    pScreen->CreateGC = &CreateGC<T>;
    // Kept because miScreenInit stores its own value in this field. Above 8 bits that new value
    // moves to the private slot below and the old one is put back.
    pointer devPrivate = pScreen->devPrivate;
    if (!miScreenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, rootDepth, ndepths, depths,
                      defaultVisual, nvisuals, visuals, nullptr))
        return FALSE;
    // Assigned after miScreenInit, so that nothing it stores in this field can replace the
    // framebuffer's procedure.
    pScreen->CloseScreen = &cfb::CloseScreen<T>;
    miInitializeBackingStore(pScreen, BSFuncs<T>());
    // Above 8 bits the screen pixmap lives in the size's screen private.
    if constexpr (T::Bits != 8) {
        pScreen->devPrivates[*T::ScreenIndex()].ptr = pScreen->devPrivate;
        pScreen->devPrivate = devPrivate;
        pScreen->CreateScreenResources = &cfb::CreateScreenResources<T>;
    }

    // Reserves 4 bytes of private data in the pixmaps of this screen. The index is global and is
    // taken afresh on each call.
    cvnPixmapIndex = AllocatePixmapPrivateIndex();
    if (!AllocatePixmapPrivate(pScreen, cvnPixmapIndex, 4)) return FALSE;

    FillFallBacks<T>();
    return TRUE;
}

template <class T>
Bool KAAScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                   int width) {
    // The order matters: the second half replaces screen procedures such as CreateGC, so it must
    // come last. It does not run at all when the first half fails.
    return cfb::SetupScreen<T>(pScreen, pbits, xsize, ysize, dpix, dpiy, width) &&
           vgaFinishScreenInit<T>(pScreen, pbits, xsize, ysize, dpix, dpiy, width);
}

#define XC_KAA_SCREEN_INSTANTIATE(T)                                                               \
    template Bool KAAScreenInit<T>(Screen*, pointer, int, int, int, int, int);                     \
    template Bool vgaFinishScreenInit<T>(Screen*, pointer, int, int, int, int, int);               \
    template BSFuncRec* BSFuncs<T>();
// The template bodies are visible only in this source, so each pixel size named by the header's
// constants must be instantiated here. A new size needs its own line.
XC_KAA_SCREEN_INSTANTIATE(cfb::Pix8)
XC_KAA_SCREEN_INSTANTIATE(cfb::Pix16)
XC_KAA_SCREEN_INSTANTIATE(cfb::Pix24)
XC_KAA_SCREEN_INSTANTIATE(cfb::Pix32)
#undef XC_KAA_SCREEN_INSTANTIATE

} // namespace kaa
