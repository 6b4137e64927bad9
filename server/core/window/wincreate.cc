// Window records, the root window and its tile, and the creation of child
// windows.
#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/xaghooks.h"
#include "core/gc/gc.h"
#include "core/input/events.h"
#include "core/resource/resource.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "os/opaque.h"
#include "os/os.h"

namespace {

constexpr int XYBitmap = 0;

// Inserts a window that is in no sibling list yet, directly below the head window or at the top.
// lastChild has to follow when nothing lies below, or later walks from the bottom would miss the
// window.
void LinkBelowHead(Window* pWin, Window* pParent) {
    windowLayoutSerial++;
    pWin->parent = pParent;
    if (Window* pHead = RealChildHead(pParent)) {
        pWin->prevSib = pHead;
        pWin->nextSib = pHead->nextSib;
        if (pHead->nextSib)
            pHead->nextSib->prevSib = pWin;
        else
            pParent->lastChild = pWin;
        pHead->nextSib = pWin;
    } else {
        pWin->prevSib = nullptr;
        pWin->nextSib = pParent->firstChild;
        if (pParent->firstChild)
            pParent->firstChild->prevSib = pWin;
        else
            pParent->lastChild = pWin;
        pParent->firstChild = pWin;
    }
}

} // namespace

// Linking a new or reparented child: directly below the saver window when
// one is up, else on top.
void LinkChildWindow(Window* pWin, Window* pParent) {
    LinkBelowHead(pWin, pParent);
}

// The record and its private area share one zeroed block of totalSize bytes, so a single Xfree
// releases a window that holds nothing else yet. Returns null when memory runs out.
Window* AllocateWindow(Screen* pScreen) {
    auto* pWin = static_cast<Window*>(Xcalloc(pScreen->windowPrivates.totalSize));
    if (!pWin) return nullptr;
    pWin->devPrivates = InitPrivateBlock(pWin, sizeof(Window), pScreen->windowPrivates);
    return pWin;
}

// For fresh records: pointers such as optional are overwritten without being freed. parent and
// nextSib are not touched, so the caller sets them itself.
void SetWindowToDefaults(Window* pWin) {
    pWin->prevSib = nullptr;
    pWin->firstChild = nullptr;
    pWin->lastChild = nullptr;
    pWin->valdata = nullptr;
    pWin->optional = nullptr;
    pWin->backStorage = nullptr;
    pWin->cursorIsNone = TRUE;
    pWin->backingStore = NotUseful;
    pWin->DIXsaveUnder = FALSE;
    pWin->saveUnder = FALSE;
    pWin->mapped = FALSE;
    pWin->realized = FALSE;
    pWin->viewable = FALSE;
    pWin->visibility = VisibilityNotViewable;
    pWin->overrideRedirect = FALSE;
    pWin->bitGravity = ForgetGravity;
    pWin->winGravity = NorthWestGravity;
    pWin->eventMask = 0;
    pWin->deliverableEvents = 0;
    pWin->dontPropagate = 0;
    pWin->forcedBS = FALSE;
}

// Builds the root record and registers it, without calling the screen's window hooks; that is left
// to InitRootWindow. Until AddResource takes over, held owns the record and frees it on an early
// return.
Bool CreateRootWindow(Screen* pScreen) {
    XPtr<Window> held(AllocateWindow(pScreen));
    if (!held) return FALSE;
    Window* pWin = held.get();
    int n = pScreen->myNum;
    savedScreenInfo[n].pWindow = nullptr;
    savedScreenInfo[n].wid = FakeClientID(0);
    savedScreenInfo[n].blanked = SCREEN_ISNT_SAVED;
    savedScreenInfo[n].ExternalScreenSaver = nullptr;
    screenIsSaved = SCREEN_SAVER_OFF;

    // Entered before the window is complete, so the failure path below has to clear the entry
    // again.
    WindowTable[n] = pWin;
    pWin->drawable.pScreen = pScreen;
    pWin->drawable.type = DrawableWindow;
    pWin->drawable.depth = pScreen->rootDepth;
    pWin->drawable.bitsPerPixel = static_cast<CARD8>(BitsPerPixelOfDepth(pScreen->rootDepth));
    pWin->drawable.serialNumber = NextSerialNumber();
    pWin->parent = nullptr;
    SetWindowToDefaults(pWin);

    auto* optional = XallocArray<WindowOptional>(1);
    if (!optional) {
        WindowTable[n] = nullptr;
        return FALSE;
    }
    *optional = WindowOptional{};
    // The root needs this block because its colormap and visual are the defaults that CreateWindow
    // reads when children inherit them.
    optional->backingBitPlanes = ~0u;
    optional->colormap = pScreen->defColormap;
    optional->visual = pScreen->rootVisual;
    pWin->optional = optional;

    pWin->nextSib = nullptr;
    pWin->drawable.id = FakeClientID(0);
    pWin->origin = {0, 0};
    pWin->drawable.width = static_cast<CARD16>(pScreen->width);
    pWin->drawable.height = static_cast<CARD16>(pScreen->height);
    pWin->drawable.x = pWin->drawable.y = 0;
    Box box = {0, 0, pScreen->width, pScreen->height};
    // The root starts out covering the whole screen, unlike children, whose regions start empty in
    // CreateWindow.
    miRegionInit(&pWin->clipList, &box, 1);
    miRegionInit(&pWin->winSize, &box, 1);
    miRegionInit(&pWin->borderSize, &box, 1);
    miRegionInit(&pWin->borderClip, &box, 1);
    pWin->drawable.drawableClass = InputOutput;
    pWin->backgroundState = BackgroundPixel;
    pWin->background.pixel = pScreen->whitePixel;
    pWin->borderIsPixel = TRUE;
    pWin->border.pixel = pScreen->blackPixel;
    pWin->borderWidth = 0;

    // A failed registration deletes the window through its delete function.
    if (!AddResource(pWin->drawable.id, RT_WINDOW, held.release())) return FALSE;

    // The order matters. Turning backing store off first keeps the next step from enabling
    // save-unders on top of it, and disableSaveUnders comes last so that it overrides that step.
    if (disableBackingStore) pScreen->backingStoreSupport = NotUseful;
    if (pScreen->backingStoreSupport != NotUseful && pScreen->saveUnderSupport == NotUseful)
        pScreen->saveUnderSupport = 0x40;
    if (disableSaveUnders) pScreen->saveUnderSupport = NotUseful;
    return TRUE;
}

// Needs a root finished by CreateRootWindow, as it writes into the optional block. If the screen
// hook fails, the root stays unmapped.
void InitRootWindow(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    if (!pScreen->CreateWindow(pWin)) return;
    pScreen->PositionWindow(pWin, 0, 0);
    pWin->cursorIsNone = FALSE;
    pWin->optional->cursor = rootCursor;
    // The window now holds the cursor, so its use is counted.
    UseCursor(rootCursor);
    MakeRootTile(pWin);
    pWin->backingStore = static_cast<unsigned>(defaultBackingStore);
    // Records that the backing store mode comes from the server's default and not from a client.
    pWin->forcedBS = defaultBackingStore != NotUseful;
    // The fields were set directly, so the screen hook must be told which ones changed before the
    // window is mapped.
    pScreen->ChangeWindowAttributes(pWin, CWBackPixmap | CWBorderPixel | CWBackingStore | CWCursor);
    MapWindow(pWin, serverClient);
}

// Gives the root a 4 by 4 tile as background, drawn in the screen's black and white pixels.
// Without the pixmap or the GC the server stops.
void MakeRootTile(Window* pWin) {
    Screen* pScreen = pWin->drawable.pScreen;
    pWin->background.pixmap = pScreen->CreatePixmap(pScreen, 4, 4, pScreen->rootDepth);
    pWin->backgroundState = BackgroundPixmap;
    GC* pGC = GetScratchGC(pScreen->rootDepth, pScreen);
    if (!pWin->background.pixmap || !pGC) FatalError("cound not create root tile");
    CARD32 attributes[2] = {pScreen->whitePixel, pScreen->blackPixel};
    ChangeGC(pGC, GCForeground | GCBackground, attributes);
    ValidateGC(&pWin->background.pixmap->drawable, pGC);

    static constexpr unsigned char lsb[4] = {0x88, 0x22, 0x44, 0x11};
    static constexpr unsigned char msb[4] = {0x11, 0x44, 0x22, 0x88};
    // The bitmap has to be in the server's own bit order, because PutImage is called directly
    // here.
    const unsigned char* pattern = screenInfo.bitmapBitOrder == LSBFirst ? lsb : msb;
    unsigned char bits[16];
    // Each row takes up four bytes filled with the same value: row 2 goes to bits[8] through
    // bits[11].
    for (int row = 0; row < 4; row++)
        for (int j = 0; j < 4; j++)
            bits[row * 4 + j] = pattern[row];
    // In XYBitmap format set bits are drawn in the foreground and clear bits in the background,
    // which expands one plane to the root's depth.
    pGC->ops->PutImage(&pWin->background.pixmap->drawable, pGC, 1, 0, 0, 4, 4, 0, XYBitmap,
                       reinterpret_cast<char*>(bits));
    FreeScratchGC(pGC);
}

// Returns the new window, or null with the reason in *error. The argument checks come before the
// allocation, so they need no cleanup. Once the window is linked, failures go through
// DeleteWindow. wid is stored in the window but not registered as a resource here.
Window* CreateWindow(XID wid, Window* pParent, int x, int y, unsigned w, unsigned h, unsigned bw,
                     unsigned winClass, Mask vmask, const CARD32* vlist, int depth, Client* client,
                     VisualID visual, int* error) {
    Screen* pScreen = pParent->drawable.pScreen;
    if (winClass == CopyFromParent) winClass = pParent->drawable.drawableClass;
    if (winClass != InputOutput && winClass != InputOnly) {
        *error = BadValue;
        client->errorValue = winClass;
        return nullptr;
    }
    // An InputOnly window can't have drawable children, and it has neither border nor depth
    // itself.
    if ((winClass == InputOutput && pParent->drawable.drawableClass == InputOnly) ||
        (winClass == InputOnly && (bw != 0 || depth != 0))) {
        *error = BadMatch;
        return nullptr;
    }
    // A depth of 0 means the parent's depth for InputOutput; an InputOnly window keeps the 0.
    if (winClass == InputOutput && depth == 0) depth = pParent->drawable.depth;
    WindowOptional* ancwopt =
        pParent->optional ? pParent->optional : FindWindowWithOptional(pParent)->optional;
    if (visual == CopyFromParent) {
        visual = ancwopt->visual;
        // Only direct children of the root get the application group's visual; deeper ones inherit
        // through their parents.
        if (client->appgroup && !pParent->parent)
            if (VisualID groupVisual = xagHooks.XagRootVisual(client)) visual = groupVisual;
    }
    // The parent's own combination needs no check. Otherwise the screen must list the visual under
    // that depth; the 0 of an InputOnly window accepts the visual under any depth.
    if (visual != ancwopt->visual || depth != pParent->drawable.depth) {
        bool fOK = false;
        for (int idepth = 0; idepth < pScreen->numDepths && !fOK; idepth++) {
            const Depth& d = pScreen->allowedDepths[idepth];
            if (depth != d.depth && depth != 0) continue;
            for (int i = 0; i < d.numVids; i++)
                if (visual == d.vids[i]) fOK = true;
        }
        if (!fOK) {
            *error = BadMatch;
            return nullptr;
        }
    }
    // The border is copied from the parent further down, and a border made for another depth can't
    // be used, so the client has to supply one.
    if (!(vmask & (CWBorderPixmap | CWBorderPixel)) && winClass != InputOnly &&
        depth != pParent->drawable.depth) {
        *error = BadMatch;
        return nullptr;
    }
    // A colormap belongs to one visual, so it can't be inherited by a window with a different one,
    // nor when the ancestor has None.
    if (!(vmask & CWColormap) && winClass != InputOnly &&
        (visual != ancwopt->visual || ancwopt->colormap == None)) {
        *error = BadMatch;
        return nullptr;
    }
    Window* pWin = AllocateWindow(pScreen);
    if (!pWin) {
        *error = BadAlloc;
        return nullptr;
    }
    // Takes over the screen and the bits per pixel, which is why the latter is recomputed only for
    // a different depth.
    pWin->drawable = pParent->drawable;
    pWin->drawable.depth = static_cast<CARD8>(depth);
    if (depth != pParent->drawable.depth)
        pWin->drawable.bitsPerPixel = static_cast<CARD8>(BitsPerPixelOfDepth(depth));
    pWin->drawable.type = winClass == InputOnly ? UndrawableWindow : DrawableWindow;
    pWin->drawable.serialNumber = NextSerialNumber();
    pWin->drawable.id = wid;
    pWin->drawable.drawableClass = static_cast<CARD8>(winClass);
    pWin->parent = pParent;
    SetWindowToDefaults(pWin);

    // A visual of its own needs an optional block of its own. Xfree is enough on failure, since
    // the window is not linked yet and holds no references.
    if (visual != ancwopt->visual) {
        if (!MakeWindowOptional(pWin)) {
            Xfree(pWin);
            *error = BadAlloc;
            return nullptr;
        }
        pWin->optional->visual = visual;
        pWin->optional->colormap = None;
    }
    pWin->borderWidth = static_cast<CARD16>(bw);
    // Without a background, earlier screen contents stay visible in the new window, so clients at
    // other trust levels start with pixel 0.
    if (client->trustLevel != XSecurityClientTrusted) {
        pWin->backgroundState = BackgroundPixel;
        pWin->background.pixel = 0;
    } else {
        pWin->backgroundState = BackgroundNone;
    }
    pWin->borderIsPixel = pParent->borderIsPixel;
    pWin->border = pParent->border;
    // The border pixmap is now shared with the parent, so this window counts its own reference.
    if (!pWin->borderIsPixel) pWin->border.pixmap->refcnt++;

    // x and y name the outer corner and origin the inside one: x = 10 with a border of 2 gives 12,
    // and under a parent at 100 the drawable lies at 112.
    pWin->origin.x = static_cast<INT16>(x + static_cast<int>(bw));
    pWin->origin.y = static_cast<INT16>(y + static_cast<int>(bw));
    pWin->drawable.width = static_cast<CARD16>(w);
    pWin->drawable.height = static_cast<CARD16>(h);
    pWin->drawable.x = static_cast<INT16>(pParent->drawable.x + pWin->origin.x);
    pWin->drawable.y = static_cast<INT16>(pParent->drawable.y + pWin->origin.y);
    // The regions must be valid, if empty, before SetWinSize and SetBorderSize fill in the size
    // regions.
    miRegionInit(&pWin->clipList, nullptr, 1);
    miRegionInit(&pWin->borderClip, nullptr, 1);
    miRegionInit(&pWin->winSize, nullptr, 1);
    miRegionInit(&pWin->borderSize, nullptr, 1);

    LinkBelowHead(pWin, pParent);
    SetWinSize(pWin);
    SetBorderSize(pWin);

    if (!pScreen->CreateWindow(pWin)) {
        *error = BadAlloc;
        DeleteWindow(pWin, None);
        return nullptr;
    }
    pScreen->PositionWindow(pWin, pWin->drawable.x, pWin->drawable.y);
    if (!(vmask & CWEventMask)) RecalculateDeliverableEvents(pWin);

    *error = vmask ? ChangeWindowAttributes(pWin, vmask, vlist, wClient(pWin)) : Success;
    if (*error != Success) {
        DeleteWindow(pWin, None);
        return nullptr;
    }
    // The server's default applies when the client named no backing store mode, and forcedBS marks
    // it as not the client's choice.
    if (!(vmask & CWBackingStore) && defaultBackingStore != NotUseful) {
        CARD32 value = static_cast<CARD32>(defaultBackingStore);
        ChangeWindowAttributes(pWin, CWBackingStore, &value, wClient(pWin));
        pWin->forcedBS = TRUE;
    }
    // Sent last, so that a failed creation is not announced and the override flag reflects the
    // attributes just applied. The position is the outer corner as requested.
    if (SelectsEvent(pParent, SubstructureNotifyMask)) {
        xEvent event{};
        event.u.u.type = CreateNotify;
        event.u.createNotify.window = wid;
        event.u.createNotify.parent = pParent->drawable.id;
        event.u.createNotify.x = static_cast<INT16>(x);
        event.u.createNotify.y = static_cast<INT16>(y);
        event.u.createNotify.width = static_cast<CARD16>(w);
        event.u.createNotify.height = static_cast<CARD16>(h);
        event.u.createNotify.borderWidth = static_cast<CARD16>(bw);
        event.u.createNotify.override = static_cast<BOOL>(pWin->overrideRedirect);
        DeliverEvents(pParent, &event, 1, nullptr);
    }
    return pWin;
}
