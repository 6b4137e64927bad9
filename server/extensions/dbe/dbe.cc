// DOUBLE-BUFFER set-up and close-down, the registry of screen back ends,
// the window privates that hold a window's back-buffer names, and the
// services the protocol layer offers a back end.
#include "extensions/dbe/dbe.h"

#include <cstring>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/requestspec.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "extensions/dbe/dbeproto.h"
#include "extensions/dbe/midbe.h"

// Keeps one private per screen, holding the back end's procedures, and one per window that has
// back-buffer names. DbeExtensionInit allocates the indices and resource types, lets each screen's
// initialiser fill in its procedures and wraps DestroyWindow. Each name is a resource whose
// deletion runs DbeWindowPrivDelete, so destroying a window and closing down both work by freeing
// names. The screen private must outlive the names on its screen, because deleting a name calls
// the back end through it. A dbeScreenPrivIndex of -1 makes the lookups return null, which turns
// the services off.
int dbeScreenPrivIndex = -1;
int dbeWindowPrivIndex = -1;
RESTYPE dbeDrawableResType;
RESTYPE dbeWindowPrivResType;
int dbeErrorBase;

namespace {

int winPrivPrivCount;
// While true, the table may hold entries of an earlier generation; the first DbeRegisterFunction
// call clears them and makes this false.
bool firstRegistrationPass = true;
DbeInitFunctPtr DbeInitFunct[MAXSCREENS];

// The back end owns what a back-buffer name points to.
int DbeDrawableDelete(pointer, XID) {
    return Success;
}

// Takes the name out of the private's array; the last name takes the
// private with it.  A name not (yet) counted changes nothing, which is what
// a registration that failed before the count was raised needs.
int DbeWindowPrivDelete(pointer value, XID id) {
    auto* pDbeWindowPriv = static_cast<DbeWindowPrivate*>(value);
    int i = 0;
    while (i < pDbeWindowPriv->nBufferIDs && pDbeWindowPriv->IDs[i] != id)
        i++;
    if (i == pDbeWindowPriv->nBufferIDs) return BadValue;
    int last = pDbeWindowPriv->nBufferIDs - 1;
    // Closes the gap so that the names stay packed in order: with {A, B, C}, deleting B gives {A,
    // C, 0} and a count of 2.
    std::memmove(&pDbeWindowPriv->IDs[i], &pDbeWindowPriv->IDs[i + 1],
                 static_cast<std::size_t>(last - i) * sizeof(XID));
    pDbeWindowPriv->IDs[last] = 0;
    pDbeWindowPriv->nBufferIDs = last;
    // Back at 2 names, a grown array is copied into the inline one and freed; maxAvailableIDs
    // above 2 marks a grown array.
    if (pDbeWindowPriv->maxAvailableIDs > 2 && pDbeWindowPriv->nBufferIDs == 2) {
        std::memcpy(pDbeWindowPriv->initIDs, pDbeWindowPriv->IDs, sizeof pDbeWindowPriv->initIDs);
        Xfree(pDbeWindowPriv->IDs);
        pDbeWindowPriv->IDs = pDbeWindowPriv->initIDs;
        pDbeWindowPriv->maxAvailableIDs = 2;
    }
    Window* pWin = pDbeWindowPriv->pWindow;
    DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pWin->drawable.pScreen);
    // The name is already out of the array and the count lowered, while the private still exists
    // for the back end to read. It is freed only afterwards, when no name is left.
    if (pDbeScreenPriv && pDbeScreenPriv->WinPrivDelete)
        pDbeScreenPriv->WinPrivDelete(pDbeWindowPriv, id);
    if (pDbeWindowPriv->nBufferIDs == 0) {
        DbeSetWindowPriv(pWin, nullptr);
        Xfree(pDbeWindowPriv);
    }
    return Success;
}

// Every name of the window, with its buffers and its private.
void DbeFreeWindowNames(Window* pWin) {
    // Each pass frees the first name, whose deletion moves the next one to the front. Deleting the
    // last clears the window's private, which ends the loop, so the private must be fetched anew
    // each time.
    while (DbeWindowPrivate* pDbeWindowPriv = DbeWindowPriv(pWin))
        FreeResource(pDbeWindowPriv->IDs[0], RT_NONE);
}

Bool DbeDestroyWindow(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pScreen);
    // Puts the wrapped procedure back for the call, then saves whatever the screen holds
    // afterwards, in case a lower layer changed it. The names go first, while the window their
    // private points to still exists.
    pScreen->DestroyWindow = pDbeScreenPriv->DestroyWindow;
    DbeFreeWindowNames(pWin);
    Bool ret = pScreen->DestroyWindow(pWin);
    pDbeScreenPriv->DestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = DbeDestroyWindow;
    return ret;
}

// A screen whose initialiser failed keeps its private but loses its procedures. With GetVisualInfo
// null, a request for a name on it ends in BadMatch.
void DbeStubScreen(DbeScreenPrivate* pDbeScreenPriv, int* nStubbedScreens) {
    pDbeScreenPriv->SetupBackgroundPainter = nullptr;
    pDbeScreenPriv->AllocWinPriv = nullptr;
    pDbeScreenPriv->AllocWinPrivPrivIndex = nullptr;
    pDbeScreenPriv->AllocWinPrivPriv = nullptr;
    pDbeScreenPriv->GetVisualInfo = nullptr;
    pDbeScreenPriv->AllocBackBufferName = nullptr;
    pDbeScreenPriv->SwapBuffers = nullptr;
    pDbeScreenPriv->BeginIdiom = nullptr;
    pDbeScreenPriv->EndIdiom = nullptr;
    pDbeScreenPriv->WinPrivDelete = nullptr;
    pDbeScreenPriv->ResetProc = nullptr;
    pDbeScreenPriv->ValidateBuffer = nullptr;
    (*nStubbedScreens)++;
}

// Unwraps the screen, lets its back end go and drops its private.
void DbeReleaseScreen(Screen* pScreen) {
    DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pScreen);
    if (!pDbeScreenPriv) return;
    // The private starts zeroed, so this is null on a screen that was not wrapped.
    if (pDbeScreenPriv->DestroyWindow) pScreen->DestroyWindow = pDbeScreenPriv->DestroyWindow;
    if (pDbeScreenPriv->ResetProc) pDbeScreenPriv->ResetProc(pScreen);
    FreePrivateSizes(&pDbeScreenPriv->winPrivPrivs, sizeof(DbeWindowPrivate));
    Xfree(pDbeScreenPriv);
    pScreen->devPrivates[dbeScreenPrivIndex].ptr = nullptr;
}

void DbeReleaseScreens(int count) {
    for (int i = 0; i < count; i++)
        DbeReleaseScreen(screenInfo.screens[i]);
}

int FreeNamesOf(Window* pWin, pointer) {
    DbeFreeWindowNames(pWin);
    return WT_WALKCHILDREN;
}

// The generation's resources are freed after the extensions close down, so
// the names go here, while their back ends can still free the buffers.
void DbeResetProc(Extension*) {
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        if (!DbeScreenPriv(pScreen)) continue;
        if (WindowTable[i]) WalkTree(pScreen, FreeNamesOf, nullptr);
        DbeReleaseScreen(pScreen);
    }
    firstRegistrationPass = true;
}

} // namespace

DbeScreenPrivate* DbeScreenPriv(const Screen* pScreen) {
    if (dbeScreenPrivIndex < 0 || !pScreen->devPrivates) return nullptr;
    return static_cast<DbeScreenPrivate*>(pScreen->devPrivates[dbeScreenPrivIndex].ptr);
}

DbeWindowPrivate* DbeWindowPriv(const Window* pWin) {
    // The window's slot is consulted only while its screen has a private.
    if (!DbeScreenPriv(pWin->drawable.pScreen) || !pWin->devPrivates) return nullptr;
    return static_cast<DbeWindowPrivate*>(pWin->devPrivates[dbeWindowPrivIndex].ptr);
}

void DbeSetWindowPriv(Window* pWin, DbeWindowPrivate* pDbeWindowPriv) {
    pWin->devPrivates[dbeWindowPrivIndex].ptr = pDbeWindowPriv;
}

Bool DbeSetupBackgroundPainter(Window* pWin, GC* pGC) {
    int tsX = 0, tsY = 0;
    // The tile must line up with the ancestor that owns the background. A window at (10, 5) in
    // that parent gets a tile origin of (-10, -5), which is the parent's corner in the window's
    // own coordinates.
    while (pWin->backgroundState == ParentRelative && pWin->parent) {
        tsX -= pWin->origin.x;
        tsY -= pWin->origin.y;
        pWin = pWin->parent;
    }
    switch (pWin->backgroundState) {
    case BackgroundPixel: {
        // DoChangeGC takes the values in ascending order of the mask bits, so the array order is
        // fixed.
        ChangeGCVal values[2];
        values[0].val = pWin->background.pixel;
        values[1].val = FillSolid;
        return DoChangeGC(pGC, GCForeground | GCFillStyle, values, TRUE) == Success;
    }
    case BackgroundPixmap: {
        ChangeGCVal values[4];
        values[0].val = FillTiled;
        values[1].ptr = pWin->background.pixmap;
        values[2].val = static_cast<CARD32>(tsX);
        values[3].val = static_cast<CARD32>(tsY);
        return DoChangeGC(pGC, GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin, values,
                          TRUE) == Success;
    }
    // No background, or a ParentRelative window without a parent, leaves nothing to paint with.
    default:
        return FALSE;
    }
}

DbeWindowPrivate* DbeAllocWinPriv(Screen* pScreen) {
    DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pScreen);
    if (!pDbeScreenPriv) return nullptr;
    const PrivateSizes& slots = pDbeScreenPriv->winPrivPrivs;
    // One zeroed block holds the private and the back end's areas behind it, so a single Xfree
    // releases both.
    auto* pDbeWindowPriv = static_cast<DbeWindowPrivate*>(Xcalloc(slots.totalSize));
    if (!pDbeWindowPriv) return nullptr;
    pDbeWindowPriv->devPrivates = InitPrivateBlock(pDbeWindowPriv, sizeof(DbeWindowPrivate), slots);
    return pDbeWindowPriv;
}

int DbeAllocWinPrivPrivIndex() {
    return winPrivPrivCount++;
}

// Raises the size that DbeAllocWinPriv allocates, so a back end must reserve its area before the
// first name on the screen is made.
Bool DbeAllocWinPrivPriv(Screen* pScreen, int index, unsigned size) {
    DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pScreen);
    return pDbeScreenPriv && AllocatePrivateSize(&pDbeScreenPriv->winPrivPrivs, index, size);
}

void DbeRegisterFunction(Screen* pScreen, DbeInitFunctPtr initialiser) {
    if (firstRegistrationPass) {
        for (DbeInitFunctPtr& entry : DbeInitFunct)
            entry = nullptr;
        firstRegistrationPass = false;
    }
    if (pScreen->myNum >= 0 && pScreen->myNum < MAXSCREENS)
        DbeInitFunct[pScreen->myNum] = initialiser;
}

void DbeValidateBuffer(Window* pWin, XID drawID, Bool dstbuf) {
    DbeScreenPrivate* pDbeScreenPriv = DbeScreenPriv(pWin->drawable.pScreen);
    if (pDbeScreenPriv && pDbeScreenPriv->ValidateBuffer)
        pDbeScreenPriv->ValidateBuffer(pWin, drawID, dstbuf);
}

void DbeExtensionInit() {
    dbeScreenPrivIndex = AllocateScreenPrivateIndex();
    if (dbeScreenPrivIndex < 0) return;
    dbeWindowPrivIndex = AllocateWindowPrivateIndex();
    if (dbeWindowPrivIndex < 0) {
        // Makes DbeScreenPriv return null, as the window slot could not be had.
        dbeScreenPrivIndex = -1;
        return;
    }
    winPrivPrivCount = 0;
    dbeDrawableResType = CreateNewResourceType(DbeDrawableDelete);
    dbeWindowPrivResType = CreateNewResourceType(DbeWindowPrivDelete);
    if (!dbeDrawableResType || !dbeWindowPrivResType) {
        dbeScreenPrivIndex = -1;
        return;
    }
    // RC_DRAWABLE lets drawable lookups find a back-buffer name, so that core requests can draw to
    // it. The flags must be set before the type is copied to the screens below.
    dbeDrawableResType |= RC_DRAWABLE | RC_CACHED;

    int nStubbedScreens = 0;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        DbeScreenPrivate* pDbeScreenPriv = nullptr;
        // Size 0 reserves just the pointer slot, as the private itself is allocated with a
        // window's first name.
        if (AllocateWindowPrivate(pScreen, dbeWindowPrivIndex, 0))
            pDbeScreenPriv = static_cast<DbeScreenPrivate*>(Xcalloc(sizeof(DbeScreenPrivate)));
        if (!pDbeScreenPriv) {
            // Screens before i are undone; this one has no private yet.
            DbeReleaseScreens(i);
            return;
        }
        pScreen->devPrivates[dbeScreenPrivIndex].ptr = pDbeScreenPriv;
        InitPrivateSizes(&pDbeScreenPriv->winPrivPrivs, sizeof(DbeWindowPrivate));
        pDbeScreenPriv->dbeDrawableResType = dbeDrawableResType;
        pDbeScreenPriv->dbeWindowPrivResType = dbeWindowPrivResType;
        pDbeScreenPriv->dbeScreenPrivIndex = dbeScreenPrivIndex;
        pDbeScreenPriv->dbeWindowPrivIndex = dbeWindowPrivIndex;
        pDbeScreenPriv->SetupBackgroundPainter = DbeSetupBackgroundPainter;
        pDbeScreenPriv->AllocWinPriv = DbeAllocWinPriv;
        pDbeScreenPriv->AllocWinPrivPrivIndex = DbeAllocWinPrivPrivIndex;
        pDbeScreenPriv->AllocWinPrivPriv = DbeAllocWinPrivPriv;
        // Entries count only when a driver registered since the last close-down.
        DbeInitFunctPtr initialiser = firstRegistrationPass ? nullptr : DbeInitFunct[i];
        if (!initialiser) initialiser = miDbeInit;
        if (initialiser(pScreen, pDbeScreenPriv)) {
            pDbeScreenPriv->DestroyWindow = pScreen->DestroyWindow;
            pScreen->DestroyWindow = DbeDestroyWindow;
        } else {
            DbeStubScreen(pDbeScreenPriv, &nStubbedScreens);
        }
    }

    Extension* extension = nullptr;
    // One working screen is enough to offer the extension.
    if (nStubbedScreens < screenInfo.numScreens)
        extension = AddExtension("DOUBLE-BUFFER", 0, 1, ProcDbeDispatch, SProcDbeDispatch,
                                 DbeResetProc, StandardMinorOpcode);
    if (!extension) {
        DbeReleaseScreens(screenInfo.numScreens);
        // No close-down will come: the next initialisation starts afresh.
        firstRegistrationPass = true;
        return;
    }
    dbeErrorBase = extension->errorBase;
    DescribeExtensionRequests(extension->base, DbeRequestSpecs());
}
