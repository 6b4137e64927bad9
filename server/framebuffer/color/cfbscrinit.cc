// Colour screen set-up and close at every pixel size.
#include "framebuffer/color/cfbscrinit.h"

#include "base/xalloc.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbcmap.h"
#include "framebuffer/color/cfbgc.h"
#include "framebuffer/color/cfbimage.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/color/cfbspans.h"
#include "framebuffer/color/cfbwindow.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbbitmap.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "render/mibstore.h"
#include "render/miscreen.h"

namespace cfb {

namespace {

// Sets up a colour screen for one pixel size, given by T, and releases its tables at close.
// ScreenInit runs SetupScreen, which fills the procedure slots, then FinishScreenInit, which
// builds the visuals, runs the machine-independent set-up and puts its own close procedure over
// the result. The screen's pixmap pointer is the state they share: at 8 bits it stays in
// devPrivate, at the other sizes it moves to a devPrivates slot indexed by T::ScreenIndex().
// CreateScreenResources and CloseScreen must look in the same place, so a change to one of the
// three affects the others.
template <class T> BSFuncRec* BSFuncs() {
    if constexpr (T::Bits == 8)
        return &cfbBSFuncRec;
    else if constexpr (T::Bits == 16)
        return &cfb16BSFuncRec;
    else if constexpr (T::Bits == 24)
        return &cfb24BSFuncRec;
    else
        return &cfb32BSFuncRec;
}

} // namespace

// Only pScreen is used; the other parameters are unnamed and keep the signature equal to
// ScreenInit's. The frame buffer address and geometry first matter in FinishScreenInit.
template <class T> Bool SetupScreen(Screen* pScreen, pointer, int, int, int, int, int) {
    if (!AllocatePrivates<T>(pScreen, nullptr, nullptr)) return FALSE;
    // The default colormap's set-up allocates the real pixels.
    pScreen->defColormap = FakeClientID(0);
    pScreen->whitePixel = pScreen->blackPixel = 0;
    // The mono procedures in this list take no T: best sizes, fonts and bitmap-to-region
    // conversion are shared by all pixel sizes.
    pScreen->QueryBestSize = mfbQueryBestSize;
    pScreen->GetImage = &GetImage<T>;
    pScreen->GetSpans = &GetSpans<T>;
    pScreen->CreateWindow = &CreateWindow<T>;
    pScreen->DestroyWindow = &DestroyWindow<T>;
    pScreen->PositionWindow = &PositionWindow<T>;
    pScreen->ChangeWindowAttributes = &ChangeWindowAttributes<T>;
    pScreen->RealizeWindow = &MapWindow<T>;
    pScreen->UnrealizeWindow = &UnmapWindow<T>;
    pScreen->PaintWindowBackground = &PaintWindow<T>;
    pScreen->PaintWindowBorder = &PaintWindow<T>;
    pScreen->CopyWindow = &CopyWindow<T>;
    pScreen->CreatePixmap = &CreatePixmap<T>;
    pScreen->DestroyPixmap = &DestroyPixmap<T>;
    pScreen->RealizeFont = mfbRealizeFont;
    pScreen->UnrealizeFont = mfbUnrealizeFont;
    pScreen->CreateGC = &CreateGC<T>;
    pScreen->CreateColormap = cfbInitializeColormap;
    // Destroying a colormap and storing colours do nothing at this level, but the slots still hold
    // callable procedures.
    pScreen->DestroyColormap = NoopDDA<Colormap*>;
    pScreen->InstallColormap = cfbInstallColormap;
    pScreen->UninstallColormap = cfbUninstallColormap;
    pScreen->ListInstalledColormaps = cfbListInstalledColormaps;
    pScreen->StoreColors = NoopDDA<Colormap*, int, ColorItem*>;
    pScreen->ResolveColor = cfbResolveColor;
    pScreen->BitmapToRegion = mfbPixmapToRegion;
    // Plane copying is registered through the mono code instead of being assigned to a slot here.
    mfbRegisterCopyPlaneProc(pScreen, &CopyPlane<T>);
    return TRUE;
}

template <class T>
Bool FinishScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                      int width) {
    // rootDepth goes in as 0, which lets cfbInitVisuals take its default visual from any depth.
    Visual* visuals = nullptr;
    Depth* depths = nullptr;
    int nvisuals = 0, ndepths = 0, rootDepth = 0;
    VisualID defaultVisual = 0;
    // Bit n - 1 of the size mask stands for n bits per pixel, so 16 gives 1 << 15, or 0x8000. The
    // final 8 is the bits per RGB value.
    if (!cfbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootDepth, &defaultVisual,
                        1UL << (T::Bits - 1), 8))
        return FALSE;
    // Taken before miScreenInit, which puts its own pointer in devPrivate; the old value is needed
    // again below.
    pointer devPrivate = pScreen->devPrivate;
    if (!miScreenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, rootDepth, ndepths, depths,
                      defaultVisual, nvisuals, visuals, nullptr))
        return FALSE;
    // Set after miScreenInit so that this procedure, which knows where T keeps its pointer, is the
    // one left in the slot.
    pScreen->CloseScreen = &CloseScreen<T>;
    miInitializeBackingStore(pScreen, BSFuncs<T>());
    if constexpr (T::Bits != 8) {
        // Order matters: the new pointer is saved in the slot before devPrivate gets its former
        // value back.
        pScreen->devPrivates[*T::ScreenIndex()].ptr = pScreen->devPrivate;
        pScreen->devPrivate = devPrivate;
        pScreen->CreateScreenResources = &CreateScreenResources<T>;
    }
    return TRUE;
}

template <class T>
Bool ScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                int width) {
    return SetupScreen<T>(pScreen, pbits, xsize, ysize, dpix, dpiy, width) &&
           FinishScreenInit<T>(pScreen, pbits, xsize, ysize, dpix, dpiy, width);
}

// The ID lists hang off the depth array, so they are freed before it.
template <class T> Bool CloseScreen(int, Screen* pScreen) {
    for (int d = 0; d < pScreen->numDepths; d++)
        Xfree(pScreen->allowedDepths[d].vids);
    Xfree(pScreen->allowedDepths);
    Xfree(pScreen->visuals);
    // Cleared pointers and zero counts keep later code from walking the freed arrays.
    pScreen->allowedDepths = nullptr;
    pScreen->visuals = nullptr;
    pScreen->numDepths = 0;
    pScreen->numVisuals = 0;
    // The header only: the frame buffer belongs to whoever set it up.
    if constexpr (T::Bits == 8) {
        Xfree(pScreen->devPrivate);
        pScreen->devPrivate = nullptr;
    } else {
        // devPrivate holds the device's own pointer at these sizes, so only the slot's pointer is
        // freed.
        Xfree(pScreen->devPrivates[*T::ScreenIndex()].ptr);
        pScreen->devPrivates[*T::ScreenIndex()].ptr = nullptr;
    }
    return TRUE;
}

template <class T> Bool CreateScreenResources(Screen* pScreen) {
    if constexpr (T::Bits == 8) {
        return miCreateScreenResources(pScreen);
    } else {
        // miCreateScreenResources works on devPrivate, so the slot's pointer is lent to it for the
        // call. Whatever it leaves there goes back to the slot and the device's pointer returns,
        // whether the call succeeded or not.
        pointer saved = pScreen->devPrivate;
        DevUnion& slot = pScreen->devPrivates[*T::ScreenIndex()];
        pScreen->devPrivate = slot.ptr;
        Bool result = miCreateScreenResources(pScreen);
        slot.ptr = pScreen->devPrivate;
        pScreen->devPrivate = saved;
        return result;
    }
}

#define XC_CFB_SCR_INSTANTIATE(T)                                                                  \
    template Bool SetupScreen<T>(Screen*, pointer, int, int, int, int, int);                       \
    template Bool FinishScreenInit<T>(Screen*, pointer, int, int, int, int, int);                  \
    template Bool ScreenInit<T>(Screen*, pointer, int, int, int, int, int);                        \
    template Bool CloseScreen<T>(int, Screen*);                                                    \
    template Bool CreateScreenResources<T>(Screen*);
// The header declares these instances extern, so each pixel size needs a line both here and there.
XC_CFB_SCR_INSTANTIATE(Pix8)
XC_CFB_SCR_INSTANTIATE(Pix16)
XC_CFB_SCR_INSTANTIATE(Pix24)
XC_CFB_SCR_INSTANTIATE(Pix32)
#undef XC_CFB_SCR_INSTANTIATE

} // namespace cfb
