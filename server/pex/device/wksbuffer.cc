// The back buffer of a double-buffered workstation: a pixmap of its
// drawable's depth and size that each frame is drawn into and then copied
// to the drawable whole, so that the drawable only ever shows whole frames.
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "pex/device/phigswks.h"

namespace pexdd {

namespace {

bool Fits(const Pixmap* p, const Drawable* d) {
    return p && p->drawable.width == d->width && p->drawable.height == d->height &&
           p->drawable.depth == d->depth && p->drawable.pScreen == d->pScreen;
}

} // namespace

void FreeBackBuffer(ddPhigsWks* wks) {
    if (Pixmap* p = wks->backBuffer) p->drawable.pScreen->DestroyPixmap(p);
    wks->backBuffer = nullptr;
    wks->backBufferShown = 0;
}

int MakeBackBuffer(ddPhigsWks* wks) {
    const Drawable* d = wks->renderer ? wks->renderer->drawable : nullptr;
    if (!d || !d->pScreen) return BadDrawable;
    if (Fits(wks->backBuffer, d)) return Success;
    // The old one goes first: two of a large drawable's size may not fit.
    FreeBackBuffer(wks);
    if (d->width == 0 || d->height == 0 || d->depth == 0) return BadAlloc;
    Screen* pScreen = d->pScreen;
    wks->backBuffer = pScreen->CreatePixmap(pScreen, d->width, d->height, d->depth);
    return wks->backBuffer ? Success : BadAlloc;
}

bool BackBufferShown(const ddPhigsWks* wks) {
    return wks->backBufferShown && wks->renderer && wks->renderer->drawable &&
           Fits(wks->backBuffer, wks->renderer->drawable);
}

int ShowBackBuffer(ddPhigsWks* wks, const ::Rectangle* rects, int n) {
    Drawable* d = wks->renderer->drawable;
    Drawable* back = &wks->backBuffer->drawable;
    GC* gc = GetScratchGC(d->depth, d->pScreen);
    if (!gc) return BadAlloc;
    // Nothing in the buffer is ever obscured: no exposures to compute.
    const CARD32 noExposures = 0;
    (void)ChangeGC(gc, GCGraphicsExposures, &noExposures);
    ValidateGC(d, gc);
    const ::Rectangle all = {0, 0, back->width, back->height};
    if (n == 0) {
        rects = &all;
        n = 1;
    }
    for (int i = 0; i < n; i++) {
        const ::Rectangle& b = rects[i];
        if (Region* exposed = gc->ops->CopyArea(back, d, gc, b.x, b.y, b.width, b.height, b.x, b.y))
            d->pScreen->RegionDestroy(exposed);
    }
    FreeScratchGC(gc);
    wks->backBufferShown = 1;
    return Success;
}

} // namespace pexdd
