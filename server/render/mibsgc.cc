// Backing store and GCs: a light wrapping on every GC watches validation.
// Drawing into a window whose obscured parts are held in backing store is
// not mirrored into the pixmap, so such drawing gives up the held contents
// and the client is asked to redraw those parts when they show again.
#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/window/window.h"
#include "render/mibstore.h"

namespace {

extern GCFuncs miBSCheapGCFuncs;

// The one GC whose caller keeps the backing store up to date itself.
GC* guaranteedGC = nullptr;

GCFuncs*& OwnFuncs(GC* pGC) {
    return reinterpret_cast<GCFuncs*&>(pGC->devPrivates[miBSGCIndex].ptr);
}

// Held contents are stale once the window is drawn on.
void DropHeldContents(Window* pWin) {
    auto* bs = static_cast<miBSWindowRec*>(pWin->backStorage);
    if (bs->status == BSStatus::NoPixmap || bs->status == BSStatus::AllocFailed) return;
    miRegionEmpty(&bs->SavedRegion);
    if (bs->pBackingPixmap) pWin->drawable.pScreen->DestroyPixmap(bs->pBackingPixmap);
    bs->pBackingPixmap = nullptr;
    bs->x = bs->y = 0;
    if (bs->backgroundState == BackgroundPixmap)
        bs->background.pixmap->drawable.pScreen->DestroyPixmap(bs->background.pixmap);
    bs->backgroundState = BackgroundNone;
    bs->status = BSStatus::NoPixmap;
    pWin->drawable.serialNumber = NextSerialNumber();
}

void miBSCheapValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    pGC->funcs = OwnFuncs(pGC);
    pGC->funcs->ValidateGC(pGC, changes, pDrawable);
    OwnFuncs(pGC) = pGC->funcs;
    pGC->funcs = &miBSCheapGCFuncs;
    if (pDrawable->type == DrawablePixmap || pGC == guaranteedGC) return;
    auto* pWin = reinterpret_cast<Window*>(pDrawable);
    if (pWin->backStorage) DropHeldContents(pWin);
}

// Runs one of the GC's own functions with the light table taken out.
template <auto F, class... A> void Cheap(GC* pGC, A... a) {
    pGC->funcs = OwnFuncs(pGC);
    (pGC->funcs->*F)(a...);
    pGC->funcs = &miBSCheapGCFuncs;
}

void miBSCheapChangeGC(GC* pGC, Mask mask) {
    Cheap<&GCFuncs::ChangeGC>(pGC, pGC, mask);
}
void miBSCheapCopyGC(GC* pGCSrc, Mask mask, GC* pGCDst) {
    Cheap<&GCFuncs::CopyGC>(pGCDst, pGCSrc, mask, pGCDst);
}
void miBSCheapDestroyGC(GC* pGC) {
    if (pGC == guaranteedGC) guaranteedGC = nullptr;
    pGC->funcs = OwnFuncs(pGC);
    pGC->funcs->DestroyGC(pGC);
}
void miBSCheapChangeClip(GC* pGC, int type, pointer pvalue, int nrects) {
    Cheap<&GCFuncs::ChangeClip>(pGC, pGC, type, pvalue, nrects);
}
void miBSCheapDestroyClip(GC* pGC) {
    Cheap<&GCFuncs::DestroyClip>(pGC, pGC);
}
void miBSCheapCopyClip(GC* pgcDst, GC* pgcSrc) {
    Cheap<&GCFuncs::CopyClip>(pgcDst, pgcDst, pgcSrc);
}

GCFuncs miBSCheapGCFuncs = {
    miBSCheapValidateGC, miBSCheapChangeGC,    miBSCheapCopyGC,   miBSCheapDestroyGC,
    miBSCheapChangeClip, miBSCheapDestroyClip, miBSCheapCopyClip, {nullptr}};

} // namespace

void miBSWrapGC(GC* pGC) {
    OwnFuncs(pGC) = pGC->funcs;
    pGC->funcs = &miBSCheapGCFuncs;
}

void miBSDrawGuarantee(Window* pWin, GC* pGC, int guarantee) {
    if (!pWin->backStorage || pGC->funcs != &miBSCheapGCFuncs) return;
    if (guarantee)
        guaranteedGC = pGC;
    else if (guaranteedGC == pGC)
        guaranteedGC = nullptr;
}
