// GC functions shared by the framebuffers, ops-table copies and the
// composite clip.
#include "render/migc.h"

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/resource/privates.h"
#include "core/screen/screen.h"
#include "core/window/window.h"

// Looks after the GC state the framebuffers share: the private's index, private ops tables, the
// client clip and the composite clip. Clip changes go through the GC's funcs table and end up as a
// region or nothing in clientClip, with GCClipMask noted. miComputeCompositeClip later combines
// that region with the drawable's own limits and leaves the result in the private found through
// miGCPrivateIndex. The private's freeCompClip flag records who owns that result, and both
// recomputing and miDestroyGC depend on it.
int miGCPrivateIndex = 0;

namespace {
int cachedGCPrivateIndex = -1;
unsigned long cachedGCPrivateGeneration = 0;
} // namespace

int miAllocateGCPrivateIndex() {
    // Within one server generation every caller gets the same index, so the layers share one
    // private instead of each taking a slot.
    if (cachedGCPrivateGeneration != serverGeneration) {
        cachedGCPrivateIndex = AllocateGCPrivateIndex();
        cachedGCPrivateGeneration = serverGeneration;
    }
    return cachedGCPrivateIndex;
}

void miRegisterGCPrivateIndex(int index) {
    miGCPrivateIndex = index;
}

void miChangeGC(GC*, Mask) {}

void miCopyGC(GC*, Mask, GC*) {}

void miDestroyGC(GC* pGC) {
    FbGCPrivate* priv = miGetGCPrivate(pGC);
    if (priv->pRotatedPixmap) pGC->pScreen->DestroyPixmap(priv->pRotatedPixmap);
    // With the flag clear the region is borrowed, as when it is a window's own clipList, and must
    // survive the GC.
    if (priv->freeCompClip) miRegionDestroy(priv->pCompositeClip);
    miDestroyGCOps(pGC->ops);
}

GCOps* miCreateGCOps(const GCOps* prototype) {
    // With the flag raised, running out of memory is fatal in Xalloc, which is why the copy below
    // needs no null test. The earlier value is put back so that an enclosing setting is kept.
    Bool saved = Must_have_memory;
    Must_have_memory = TRUE;
    auto* ops = static_cast<GCOps*>(Xalloc(sizeof(GCOps)));
    Must_have_memory = saved;
    *ops = *prototype;
    // Marks the table as a heap copy. miDestroyGCOps frees only marked tables, so a static
    // prototype with zero here can be passed to it too.
    ops->devPrivate.val = 1;
    return ops;
}

void miDestroyGCOps(GCOps* ops) {
    if (ops && ops->devPrivate.val) Xfree(ops);
}

void miDestroyClip(GC* pGC) {
    if (pGC->clientClipType == ClipNone) return;
    if (pGC->clientClipType == ClipPixmap)
        pGC->pScreen->DestroyPixmap(static_cast<Pixmap*>(pGC->clientClip));
    else
        miRegionDestroy(static_cast<Region*>(pGC->clientClip));
    pGC->clientClip = nullptr;
    pGC->clientClipType = ClipNone;
}

void miChangeClip(GC* pGC, int type, pointer pvalue, int nrects) {
    pGC->funcs->DestroyClip(pGC); // through the table, so wrappers see it
    Screen* pScreen = pGC->pScreen;
    switch (type) {
    case ClipNone:
        break;
    case ClipPixmap: {
        auto* pPixmap = static_cast<Pixmap*>(pvalue);
        // Ownership of pvalue passes to this function: a bitmap is converted and its reference
        // dropped, a region is kept as it is, and a rectangle list is converted and freed.
        pGC->clientClip = pScreen->BitmapToRegion(pPixmap);
        pScreen->DestroyPixmap(pPixmap);
        break;
    }
    case ClipRegion:
        pGC->clientClip = pvalue;
        break;
    default:
        pGC->clientClip = miRectsToRegion(nrects, static_cast<Rectangle*>(pvalue), type);
        Xfree(pvalue);
        break;
    }
    // Bitmaps and rectangles have become regions by now, so ClipRegion is the type recorded for
    // each of them; a null result counts as no clip.
    pGC->clientClipType = (type != ClipNone && pGC->clientClip) ? ClipRegion : ClipNone;
    pGC->stateChanges |= GCClipMask;
}

void miCopyClip(GC* pgcDst, GC* pgcSrc) {
    switch (pgcSrc->clientClipType) {
    case ClipNone:
        pgcDst->funcs->ChangeClip(pgcDst, ClipNone, pgcSrc->clientClip, 0);
        break;
    case ClipPixmap:
        // ChangeClip drops one reference to the pixmap it is given, so one is added to keep the
        // source GC's alive.
        static_cast<Pixmap*>(pgcSrc->clientClip)->refcnt++;
        pgcDst->funcs->ChangeClip(pgcDst, ClipPixmap, pgcSrc->clientClip, 0);
        break;
    case ClipRegion: {
        // ChangeClip keeps the region it is handed. Without a copy, both GCs would destroy the
        // same one.
        Region* prgnNew = miRegionCreate(nullptr, 1);
        miRegionCopy(prgnNew, static_cast<Region*>(pgcSrc->clientClip));
        pgcDst->funcs->ChangeClip(pgcDst, ClipRegion, prgnNew, 0);
        break;
    }
    default:
        break;
    }
}

void miComputeCompositeClip(GC* pGC, Drawable* pDrawable) {
    FbGCPrivate* priv = miGetGCPrivate(pGC);
    auto* clientClip = static_cast<Region*>(pGC->clientClip);

    if (pDrawable->type != DrawablePixmap) {
        auto* pWin = reinterpret_cast<Window*>(pDrawable);
        Region* pregWin;
        bool freeTmpClip;
        if (pGC->subWindowMode == IncludeInferiors) {
            // This region is a temporary the GC has to free or adopt, unlike clipList below, which
            // stays the window's.
            pregWin = NotClippedByChildren(pWin);
            freeTmpClip = true;
        } else {
            pregWin = &pWin->clipList;
            freeTmpClip = false;
        }
        bool freeCompClip = priv->freeCompClip;
        if (!clientClip) {
            if (freeCompClip) miRegionDestroy(priv->pCompositeClip);
            priv->pCompositeClip = pregWin;
            priv->freeCompClip = freeTmpClip;
            return;
        }
        // The client clip is relative to the clip origin, the window clip to the screen. With the
        // window at x 100 and a clip origin of 5, it moves by 105 for the intersection and back
        // afterwards, leaving the GC's copy unchanged.
        int dx = pDrawable->x + pGC->clipOrg.x;
        int dy = pDrawable->y + pGC->clipOrg.y;
        miTranslateRegion(clientClip, dx, dy);
        if (freeCompClip) {
            miIntersect(priv->pCompositeClip, pregWin, clientClip);
            if (freeTmpClip) miRegionDestroy(pregWin);
        } else if (freeTmpClip) {
            // The temporary becomes the composite clip itself, saving an allocation.
            miIntersect(pregWin, pregWin, clientClip);
            priv->pCompositeClip = pregWin;
        } else {
            // A fresh region is needed here, since intersecting in place would cut the window's
            // clipList.
            priv->pCompositeClip = miRegionCreate(nullptr, 0);
            miIntersect(priv->pCompositeClip, pregWin, clientClip);
        }
        priv->freeCompClip = TRUE;
        miTranslateRegion(clientClip, -dx, -dy);
        return;
    }

    // Pixmap sizes above the largest coordinate are cut at it.
    auto clamp = [](int v) { return static_cast<INT16>(v > RegionMaxCoord ? RegionMaxCoord : v); };
    Box pixbounds = {0, 0, clamp(pDrawable->width), clamp(pDrawable->height)};
    if (priv->freeCompClip) {
        miRegionReset(priv->pCompositeClip, &pixbounds);
    } else {
        priv->freeCompClip = TRUE;
        priv->pCompositeClip = miRegionCreate(&pixbounds, 1);
    }
    if (pGC->clientClipType == ClipRegion) {
        // Here the composite clip is moved to the client clip's coordinates and back, so the
        // client clip is only read.
        miTranslateRegion(priv->pCompositeClip, -pGC->clipOrg.x, -pGC->clipOrg.y);
        miIntersect(priv->pCompositeClip, priv->pCompositeClip, clientClip);
        miTranslateRegion(priv->pCompositeClip, pGC->clipOrg.x, pGC->clipOrg.y);
    }
}
