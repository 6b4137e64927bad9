// Machine-independent screen defaults, the screen pixmap and the zero-width
// line bias.
#include "render/miscreen.h"

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/dixutils.h"
#include "core/screen/pixmap.h"
#include "render/mibstore.h"
#include "render/miwindow.h"
#include "render/shmhooks.h"

// Meaningful only while miZeroLineGeneration equals serverGeneration; a negative value means there
// is no slot to use.
int miZeroLineScreenIndex = -1;
unsigned long miZeroLineGeneration = 0;

namespace {

// The set-up parameters each screen still holds, so that closing a screen
// whose resources were never made frees them instead of taking them for a
// pixmap.
ScreenInitParams* pendingParams[MAXSCREENS];

// Tells which of its two meanings devPrivate has now. The pointers are only compared, never
// followed, and the screen number is checked before it indexes the table.
bool HoldsParams(Screen* pScreen) {
    int n = pScreen->myNum;
    return n >= 0 && n < MAXSCREENS && pendingParams[n] && pScreen->devPrivate == pendingParams[n];
}

} // namespace

// The block belongs to the screen until miCreateScreenResources or miCloseScreen frees it. When
// the allocation fails, devPrivate is left as it was.
Bool miScreenDevPrivateInit(Screen* pScreen, int width, pointer pbits) {
    auto* params = static_cast<ScreenInitParams*>(Xalloc(sizeof(ScreenInitParams)));
    if (!params) return FALSE;
    params->pbits = pbits;
    params->width = width;
    pScreen->devPrivate = params;
    if (pScreen->myNum >= 0 && pScreen->myNum < MAXSCREENS) pendingParams[pScreen->myNum] = params;
    return TRUE;
}

// Entries are assigned without looking at what they held, so a layer that wants its own function
// in one of them must set it after this returns. dpix and dpiy must not be zero, since both are
// divisors.
Bool miScreenInit(Screen* pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                  int width, int rootDepth, int numDepths, Depth* depths, VisualID rootVisual,
                  int numVisuals, Visual* visuals, BSFuncRec* bsfuncs) {
    pScreen->width = static_cast<INT16>(xsize);
    pScreen->height = static_cast<INT16>(ysize);
    // An inch is 25.4 mm, scaled by ten to stay in integers, and half the divisor is added to
    // round to nearest: 1024 pixels at 96 dpi give 260576 / 960 = 271, where plain truncation
    // would give 270.
    pScreen->mmWidth = static_cast<INT16>((xsize * 254 + dpix * 5) / (dpix * 10));
    pScreen->mmHeight = static_cast<INT16>((ysize * 254 + dpiy * 5) / (dpiy * 10));
    pScreen->numDepths = static_cast<INT16>(numDepths);
    pScreen->rootDepth = static_cast<CARD8>(rootDepth);
    pScreen->allowedDepths = depths;
    pScreen->rootVisual = rootVisual;
    pScreen->minInstalledCmaps = 1;
    pScreen->maxInstalledCmaps = 1;
    pScreen->backingStoreSupport = Always;
    pScreen->saveUnderSupport = NotUseful;
    pScreen->ModifyPixmapHeader = miModifyPixmapHeader;
    pScreen->CreateScreenResources = miCreateScreenResources;
    pScreen->numVisuals = static_cast<INT16>(numVisuals);
    pScreen->visuals = visuals;
    // With width 0 no screen pixmap is ever made and devPrivate ends up as pbits itself.
    // CloseScreen is then left alone, because miCloseScreen would hand that pointer to
    // DestroyPixmap.
    if (width) {
        shmHooks.ShmRegisterFbFuncs(pScreen);
        pScreen->CloseScreen = miCloseScreen;
    }

    pScreen->PointerNonInterestBox = nullptr;
    pScreen->SourceValidate = nullptr;
    pScreen->PostValidateTree = nullptr;
    pScreen->ClipNotify = nullptr;
    pScreen->ReparentWindow = nullptr;
    pScreen->ValidateTree = miValidateTree;
    pScreen->WindowExposures = miWindowExposures;
    pScreen->ClearToBackground = miClearToBackground;

    pScreen->RegionCreate = miRegionCreate;
    pScreen->RegionInit = miRegionInit;
    pScreen->RegionCopy = miRegionCopy;
    pScreen->RegionDestroy = miRegionDestroy;
    pScreen->RegionUninit = miRegionUninit;
    pScreen->Intersect = miIntersect;
    pScreen->Union = miUnion;
    pScreen->Subtract = miSubtract;
    pScreen->Inverse = miInverse;
    pScreen->RegionReset = miRegionReset;
    pScreen->TranslateRegion = miTranslateRegion;
    pScreen->RectIn = miRectIn;
    pScreen->PointInRegion = miPointInRegion;
    pScreen->RegionNotEmpty = miRegionNotEmpty;
    pScreen->RegionEmpty = miRegionEmpty;
    pScreen->RegionExtents = miRegionExtents;
    pScreen->RegionAppend = miRegionAppend;
    pScreen->RegionValidate = miRegionValidate;
    // BitmapToRegion stays the framebuffer's.
    pScreen->RectsToRegion = miRectsToRegion;
    pScreen->SendGraphicsExpose = miSendGraphicsExpose;

    // Callable functions rather than null, so a layer that wraps a handler has something to call
    // on to.
    pScreen->BlockHandler = NoopDDA;
    pScreen->WakeupHandler = NoopDDA;
    pScreen->blockData = nullptr;
    pScreen->wakeupData = nullptr;

    if (bsfuncs) miInitializeBackingStore(pScreen, bsfuncs);

    pScreen->MarkWindow = miMarkWindow;
    pScreen->MarkOverlappedWindows = miMarkOverlappedWindows;
    pScreen->ChangeSaveUnder = miChangeSaveUnder;
    pScreen->PostChangeSaveUnder = miPostChangeSaveUnder;
    pScreen->MoveWindow = miMoveWindow;
    pScreen->ResizeWindow = miSlideAndSizeWindow;
    pScreen->GetLayerWindow = miGetLayerWindow;
    pScreen->HandleExposures = miHandleValidateExposures;
    pScreen->ChangeBorderWidth = miChangeBorderWidth;
    pScreen->SetShape = miSetShape;
    pScreen->MarkUnrealizedWindow = miMarkUnrealizedWindow;

    // Only a default: a later miSetZeroLineBias call for the same screen replaces it.
    miSetZeroLineBias(pScreen, 0xd8);
    // The one step whose failure is reported to the caller; by then the function table is already
    // filled in.
    return miScreenDevPrivateInit(pScreen, width, pbits);
}

// Turns the stored parameters into the screen's final devPrivate. It must succeed only once per
// set-up, since a second run would read the pixmap or the pixels as ScreenInitParams.
Bool miCreateScreenResources(Screen* pScreen) {
    auto* params = static_cast<ScreenInitParams*>(pScreen->devPrivate);
    pointer value;
    if (params->width) {
        // Created 0 by 0 because it needs no pixels of its own: the header is then pointed at
        // pbits. The row stride comes from params->width, in pixels, which may be larger than the
        // visible pScreen->width.
        Pixmap* pPixmap = pScreen->CreatePixmap(pScreen, 0, 0, pScreen->rootDepth);
        if (!pPixmap) return FALSE;
        // The pixel size is the root depth's pixmap format's: depth 24 may
        // sit in 32-bit pixels.
        if (!pScreen->ModifyPixmapHeader(pPixmap, pScreen->width, pScreen->height,
                                         pScreen->rootDepth, pPixmap->drawable.bitsPerPixel,
                                         PixmapBytePad(params->width, pScreen->rootDepth),
                                         params->pbits)) {
            // The set-up parameters stay; the empty pixmap would be lost.
            pScreen->DestroyPixmap(pPixmap);
            // devPrivate and pendingParams still agree here, so miCloseScreen can free the
            // parameters.
            return FALSE;
        }
        value = pPixmap;
    } else {
        value = params->pbits;
    }
    // Forgotten before the block is freed. A stale entry could match a later allocation at the
    // same address, and miCloseScreen would then free a pixmap as if it were parameters.
    if (pScreen->myNum >= 0 && pScreen->myNum < MAXSCREENS) pendingParams[pScreen->myNum] = nullptr;
    Xfree(params);
    pScreen->devPrivate = value;
    return TRUE;
}

// Every value is stored as given; zero or a negative number does not mean "keep the old one". The
// previous pixel pointer is overwritten without being freed, so its owner must still have it.
Bool miModifyPixmapHeader(Pixmap* pPixmap, int width, int height, int depth, int bitsPerPixel,
                          int devKind, pointer pPixData) {
    if (!pPixmap) return FALSE;
    pPixmap->drawable.depth = static_cast<CARD8>(depth);
    pPixmap->drawable.bitsPerPixel = static_cast<CARD8>(bitsPerPixel);
    pPixmap->drawable.id = 0;
    // A new serial number makes GCs validated against the old header validate again before they
    // draw.
    pPixmap->drawable.serialNumber = NextSerialNumber();
    pPixmap->drawable.x = 0;
    pPixmap->drawable.y = 0;
    pPixmap->drawable.width = static_cast<CARD16>(width);
    pPixmap->drawable.height = static_cast<CARD16>(height);
    pPixmap->devKind = devKind;
    // Earlier references are forgotten, so this suits only a pixmap with a single holder.
    pPixmap->refcnt = 1;
    pPixmap->devPrivate.ptr = pPixData;
    return TRUE;
}

// Works on either side of miCreateScreenResources: before it, the parameters are freed and
// devPrivate is cleared; after it, devPrivate is the screen pixmap and goes to DestroyPixmap.
Bool miCloseScreen(int, Screen* pScreen) {
    if (HoldsParams(pScreen)) {
        pendingParams[pScreen->myNum] = nullptr;
        Xfree(pScreen->devPrivate);
        pScreen->devPrivate = nullptr;
        return TRUE;
    }
    return pScreen->DestroyPixmap(static_cast<Pixmap*>(pScreen->devPrivate));
}

void miSetZeroLineBias(Screen* pScreen, unsigned bias) {
    // The first screen of a server generation allocates the index and the others share it. The
    // generation is recorded even if the index comes back negative, so a failed allocation is not
    // repeated for each screen.
    if (miZeroLineGeneration != serverGeneration) {
        miZeroLineScreenIndex = AllocateScreenPrivateIndex();
        miZeroLineGeneration = serverGeneration;
    }
    if (miZeroLineScreenIndex >= 0) pScreen->devPrivates[miZeroLineScreenIndex].uval = bias;
}

// Answers 0, meaning no bias, when nothing was set up in this generation. The generation is
// compared because an index left from an earlier one may no longer name this slot.
unsigned miGetZeroLineBias(Screen* pScreen) {
    if (miZeroLineGeneration != serverGeneration || miZeroLineScreenIndex < 0 ||
        !pScreen->devPrivates)
        return 0;
    return static_cast<unsigned>(pScreen->devPrivates[miZeroLineScreenIndex].uval);
}
