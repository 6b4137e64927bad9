// The machine-independent double-buffer back end.  Every window with names
// has a back pixmap, which all its names denote, and a front pixmap that
// keeps the window's old contents for the Untouched action.  Buffers start
// cleared, so no name ever shows memory the server did not draw.
#include "extensions/dbe/midbe.h"

#include <algorithm>
#include <initializer_list>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/window/window.h"
#include "region/regionstr.h"

namespace {

unsigned long miDbePrivPrivGeneration;
int miDbeWindowPrivPrivIndex = -1;
RESTYPE dbeDrawableResType;
RESTYPE dbeWindowPrivResType;
int dbeScreenPrivIndex = -1;
int dbeWindowPrivIndex = -1;

DbeScreenPrivate* ScreenPriv(const Screen* pScreen) {
    return static_cast<DbeScreenPrivate*>(pScreen->devPrivates[dbeScreenPrivIndex].ptr);
}

DbeWindowPrivate* WindowPriv(const Window* pWin) {
    return static_cast<DbeWindowPrivate*>(pWin->devPrivates[dbeWindowPrivIndex].ptr);
}

// A scratch GC for the window's depth, given back when the holder goes.
class ScratchGC {
  public:
    explicit ScratchGC(const Window* pWin)
        : gc_(GetScratchGC(pWin->drawable.depth, pWin->drawable.pScreen)) {}
    ScratchGC(const ScratchGC&) = delete;
    ScratchGC& operator=(const ScratchGC&) = delete;
    ~ScratchGC() {
        if (gc_) FreeScratchGC(gc_);
    }
    GC* get() const { return gc_; }

  private:
    GC* gc_;
};

void Copy(GC* pGC, Drawable* pSrc, Drawable* pDst, int srcx, int srcy, int w, int h, int dstx,
          int dsty) {
    if (w <= 0 || h <= 0) return;
    ValidateGC(pDst, pGC);
    if (Region* exposed = pGC->ops->CopyArea(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty))
        miRegionDestroy(exposed);
}

void Fill(GC* pGC, Pixmap* pPixmap) {
    ValidateGC(&pPixmap->drawable, pGC);
    Rectangle rect = {0, 0, pPixmap->drawable.width, pPixmap->drawable.height};
    pGC->ops->PolyFillRect(&pPixmap->drawable, pGC, 1, &rect);
}

// Fills the pixmaps with the window's background when asked and it has
// one, else with pixel 0.  The GC is fresh from the pool: solid pixel 0.
void Clear(Window* pWin, GC* pGC, bool paint, std::initializer_list<Pixmap*> pixmaps) {
    if (paint) ScreenPriv(pWin->drawable.pScreen)->SetupBackgroundPainter(pWin, pGC);
    for (Pixmap* pPixmap : pixmaps)
        Fill(pGC, pPixmap);
}

// Both pixmaps of the window's depth at the recorded size, or neither.
bool CreateBuffers(Window* pWin, int width, int height, Pixmap** front, Pixmap** back) {
    Screen* pScreen = pWin->drawable.pScreen;
    int depth = pWin->drawable.depth;
    *front = pScreen->CreatePixmap(pScreen, width, height, depth);
    if (!*front) return false;
    *back = pScreen->CreatePixmap(pScreen, width, height, depth);
    if (!*back) {
        pScreen->DestroyPixmap(*front);
        *front = nullptr;
        return false;
    }
    return true;
}

Bool miDbeGetVisualInfo(Screen* pScreen, DbeScreenVisualInfo* pVisInfo) {
    unsigned long count = 0;
    for (int i = 0; i < pScreen->numDepths; i++)
        count += static_cast<unsigned long>(std::max<INT16>(pScreen->allowedDepths[i].numVids, 0));
    DbeVisualInfo* visinfo = nullptr;
    if (count) {
        visinfo = XallocArray<DbeVisualInfo>(count);
        if (!visinfo) return FALSE;
    }
    unsigned long k = 0;
    for (int i = 0; i < pScreen->numDepths; i++) {
        const Depth& depth = pScreen->allowedDepths[i];
        for (int j = 0; j < depth.numVids; j++)
            visinfo[k++] = {depth.vids[j], depth.depth, 0};
    }
    pVisInfo->count = static_cast<int>(count);
    pVisInfo->visinfo = visinfo;
    return TRUE;
}

int miDbeAllocBackBufferName(Window* pWin, XID bufId, int) {
    DbeWindowPrivate* pDbeWindowPriv = WindowPriv(pWin);
    MiDbeWindowPrivPriv* pPriv = miDbeWindowPrivPriv(pDbeWindowPriv);
    if (pDbeWindowPriv->nBufferIDs != 0)
        return AddResource(bufId, dbeDrawableResType, pPriv->pBackBuffer) ? Success : BadAlloc;

    pPriv->pDbeWindowPriv = pDbeWindowPriv;
    // Without a GC the new buffers could not be cleared.
    ScratchGC gc(pWin);
    if (!gc.get()) return BadAlloc;
    Pixmap *front, *back;
    if (!CreateBuffers(pWin, pDbeWindowPriv->width, pDbeWindowPriv->height, &front, &back))
        return BadAlloc;
    Screen* pScreen = pWin->drawable.pScreen;
    if (!AddResource(bufId, dbeDrawableResType, back)) {
        pScreen->DestroyPixmap(front);
        pScreen->DestroyPixmap(back);
        return BadAlloc;
    }
    pPriv->pFrontBuffer = front;
    pPriv->pBackBuffer = back;
    Clear(pWin, gc.get(), false, {front});
    Clear(pWin, gc.get(), true, {back});
    return Success;
}

// Handles the first entry and moves the last one into its place.
int miDbeSwapBuffers(Client*, int* pNumWindows, DbeSwapInfo* swapInfo) {
    Window* pWin = swapInfo[0].pWindow;
    CARD8 swapAction = swapInfo[0].swapAction;
    DbeWindowPrivate* pDbeWindowPriv = WindowPriv(pWin);
    MiDbeWindowPrivPriv* pPriv = miDbeWindowPrivPriv(pDbeWindowPriv);
    ScratchGC gc(pWin);
    // Without a GC nothing is copied and both buffers stay as they are.
    if (GC* pGC = gc.get()) {
        // Copies stay inside the buffers even while a resize is pending.
        int w = std::min<int>(pWin->drawable.width, pPriv->pBackBuffer->drawable.width);
        int h = std::min<int>(pWin->drawable.height, pPriv->pBackBuffer->drawable.height);
        if (swapAction == XdbeUntouched)
            Copy(pGC, &pWin->drawable, &pPriv->pFrontBuffer->drawable, 0, 0, w, h, 0, 0);
        Copy(pGC, &pPriv->pBackBuffer->drawable, &pWin->drawable, 0, 0, w, h, 0, 0);
        switch (swapAction) {
        case XdbeBackground:
            if (ScreenPriv(pWin->drawable.pScreen)->SetupBackgroundPainter(pWin, pGC))
                Fill(pGC, pPriv->pBackBuffer);
            break;
        case XdbeUntouched:
            std::swap(pPriv->pFrontBuffer, pPriv->pBackBuffer);
            miDbeAliasBuffers(pDbeWindowPriv);
            break;
        default:
            break;
        }
    }
    int last = *pNumWindows - 1;
    if (last > 0) swapInfo[0] = swapInfo[last];
    swapInfo[last] = {nullptr, 0};
    (*pNumWindows)--;
    return Success;
}

void miDbeWinPrivDelete(DbeWindowPrivate* pDbeWindowPriv, XID) {
    if (pDbeWindowPriv->nBufferIDs != 0) return;
    MiDbeWindowPrivPriv* pPriv = miDbeWindowPrivPriv(pDbeWindowPriv);
    Screen* pScreen = pDbeWindowPriv->pWindow->drawable.pScreen;
    if (pPriv->pFrontBuffer) pScreen->DestroyPixmap(pPriv->pFrontBuffer);
    if (pPriv->pBackBuffer) pScreen->DestroyPixmap(pPriv->pBackBuffer);
    pPriv->pFrontBuffer = pPriv->pBackBuffer = nullptr;
}

// The buffers of a window whose size changed: new ones of the new size,
// keeping the old contents where the bit gravity puts them.
Bool miDbeResizeBuffers(Window* pWin, DbeWindowPrivate* pDbeWindowPriv) {
    const int width = pWin->drawable.width, height = pWin->drawable.height;
    const int dw = width - pDbeWindowPriv->width, dh = height - pDbeWindowPriv->height;
    const unsigned gravity = pWin->bitGravity;
    int dx, dy;
    GravityTranslate(0, 0, pDbeWindowPriv->x - pWin->drawable.x,
                     pDbeWindowPriv->y - pWin->drawable.y, dw, dh, gravity, &dx, &dy);
    const bool clear = dw > 0 || dh > 0 || gravity == ForgetGravity;
    int srcx = 0, srcy = 0, sw = pDbeWindowPriv->width, sh = pDbeWindowPriv->height;
    if (dx < 0) {
        sw += dx;
        srcx = -dx;
        dx = 0;
    }
    if (dx + sw > width) sw = width - dx;
    if (dy < 0) {
        sh += dy;
        srcy = -dy;
        dy = 0;
    }
    if (dy + sh > height) sh = height - dy;

    // Without a GC the old buffers stay, with the old size recorded, and
    // the next change of position tries again.
    ScratchGC gc(pWin);
    if (!gc.get()) return TRUE;
    Pixmap *front, *back;
    if (!CreateBuffers(pWin, width, height, &front, &back)) {
        // The private and the old buffers go with the last name.
        while (DbeWindowPrivate* p = WindowPriv(pWin))
            FreeResource(p->IDs[0], RT_NONE);
        return FALSE;
    }
    pDbeWindowPriv->width = static_cast<CARD16>(width);
    pDbeWindowPriv->height = static_cast<CARD16>(height);
    pDbeWindowPriv->x = pWin->drawable.x;
    pDbeWindowPriv->y = pWin->drawable.y;

    // What the old contents do not cover would show stale memory: the
    // new buffers are painted or cleared whole first.
    GC* pGC = gc.get();
    Clear(pWin, pGC, clear, {front, back});
    MiDbeWindowPrivPriv* pPriv = miDbeWindowPrivPriv(pDbeWindowPriv);
    if (gravity != ForgetGravity) {
        Copy(pGC, &pPriv->pFrontBuffer->drawable, &front->drawable, srcx, srcy, sw, sh, dx, dy);
        Copy(pGC, &pPriv->pBackBuffer->drawable, &back->drawable, srcx, srcy, sw, sh, dx, dy);
    }
    Screen* pScreen = pWin->drawable.pScreen;
    pScreen->DestroyPixmap(pPriv->pFrontBuffer);
    pScreen->DestroyPixmap(pPriv->pBackBuffer);
    pPriv->pFrontBuffer = front;
    pPriv->pBackBuffer = back;
    miDbeAliasBuffers(pDbeWindowPriv);
    return TRUE;
}

Bool miDbePositionWindow(Window* pWin, int x, int y) {
    Screen* pScreen = pWin->drawable.pScreen;
    DbeScreenPrivate* pDbeScreenPriv = ScreenPriv(pScreen);
    pScreen->PositionWindow = pDbeScreenPriv->PositionWindow;
    Bool ret = pScreen->PositionWindow(pWin, x, y);
    pDbeScreenPriv->PositionWindow = pScreen->PositionWindow;
    pScreen->PositionWindow = miDbePositionWindow;

    DbeWindowPrivate* pDbeWindowPriv = WindowPriv(pWin);
    if (!pDbeWindowPriv || (pDbeWindowPriv->width == pWin->drawable.width &&
                            pDbeWindowPriv->height == pWin->drawable.height))
        return ret;
    return miDbeResizeBuffers(pWin, pDbeWindowPriv) ? ret : FALSE;
}

void miDbeResetProc(Screen* pScreen) {
    pScreen->PositionWindow = ScreenPriv(pScreen)->PositionWindow;
}

void miDbeNoValidateBuffer(Window*, XID, Bool) {}

} // namespace

MiDbeWindowPrivPriv* miDbeWindowPrivPriv(const DbeWindowPrivate* pDbeWindowPriv) {
    return static_cast<MiDbeWindowPrivPriv*>(
        pDbeWindowPriv->devPrivates[miDbeWindowPrivPrivIndex].ptr);
}

void miDbeAliasBuffers(DbeWindowPrivate* pDbeWindowPriv) {
    Pixmap* pBack = miDbeWindowPrivPriv(pDbeWindowPriv)->pBackBuffer;
    for (int i = 0; i < pDbeWindowPriv->nBufferIDs; i++)
        ChangeResourceValue(pDbeWindowPriv->IDs[i], dbeDrawableResType, pBack);
}

Bool miDbeInit(Screen* pScreen, DbeScreenPrivate* pDbeScreenPriv) {
    dbeDrawableResType = pDbeScreenPriv->dbeDrawableResType;
    dbeWindowPrivResType = pDbeScreenPriv->dbeWindowPrivResType;
    dbeScreenPrivIndex = pDbeScreenPriv->dbeScreenPrivIndex;
    dbeWindowPrivIndex = pDbeScreenPriv->dbeWindowPrivIndex;
    if (miDbePrivPrivGeneration != serverGeneration) {
        miDbeWindowPrivPrivIndex = pDbeScreenPriv->AllocWinPrivPrivIndex();
        miDbePrivPrivGeneration = serverGeneration;
    }
    if (!pDbeScreenPriv->AllocWinPrivPriv(pScreen, miDbeWindowPrivPrivIndex,
                                          sizeof(MiDbeWindowPrivPriv)))
        return FALSE;
    pDbeScreenPriv->PositionWindow = pScreen->PositionWindow;
    pScreen->PositionWindow = miDbePositionWindow;
    pDbeScreenPriv->GetVisualInfo = miDbeGetVisualInfo;
    pDbeScreenPriv->AllocBackBufferName = miDbeAllocBackBufferName;
    pDbeScreenPriv->SwapBuffers = miDbeSwapBuffers;
    pDbeScreenPriv->BeginIdiom = nullptr;
    pDbeScreenPriv->EndIdiom = nullptr;
    pDbeScreenPriv->WinPrivDelete = miDbeWinPrivDelete;
    pDbeScreenPriv->ResetProc = miDbeResetProc;
    pDbeScreenPriv->ValidateBuffer = miDbeNoValidateBuffer;
    return TRUE;
}
