// GC creation, freeing and validation, and the default tile.
#include "core/gc/gcpriv.h"

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/font/dixfonts.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "fontutil/font.h"

CARD8 DefaultDash[2] = {4, 4};

// The record and its privates in one block of the screen's GC size.
GC* AllocateGC(Screen* pScreen) {
    auto* pGC = static_cast<GC*>(Xcalloc(pScreen->gcPrivates.totalSize));
    if (!pGC) return nullptr;
    pGC->devPrivates = InitPrivateBlock(pGC, sizeof(GC), pScreen->gcPrivates);
    return pGC;
}

// The protocol defaults shared by client and scratch GCs.
void SetGCDefaults(GC* pGC, Screen* pScreen, unsigned depth) {
    pGC->pScreen = pScreen;
    pGC->depth = static_cast<CARD8>(depth);
    pGC->alu = GXcopy;
    pGC->planemask = ~0u;
    pGC->fgPixel = 0;
    pGC->bgPixel = 1;
    pGC->lineWidth = 0;
    pGC->lineStyle = LineSolid;
    pGC->capStyle = CapButt;
    pGC->joinStyle = JoinMiter;
    pGC->fillStyle = FillSolid;
    pGC->fillRule = EvenOddRule;
    pGC->arcMode = ArcPieSlice;
    pGC->tileIsPixel = TRUE;
    pGC->tile.pixel = 0;
    pGC->patOrg = {0, 0};
    pGC->subWindowMode = ClipByChildren;
    pGC->graphicsExposures = TRUE;
    pGC->clipOrg = {0, 0};
    pGC->clientClipType = ClipNone;
    pGC->clientClip = nullptr;
    pGC->numInDashList = 2;
    pGC->dash = DefaultDash;
    pGC->dashOffset = 0;
    pGC->lastWinOrg = {0, 0};
    pGC->font = defaultFont;
    if (pGC->font) pGC->font->refcnt++;
    pGC->stateChanges = GCAllBits;
    pGC->funcs = nullptr;
    pGC->ops = nullptr;
}

GC* CreateGC(Drawable* pDrawable, Mask mask, const CARD32* pval, int* pStatus) {
    Screen* pScreen = pDrawable->pScreen;
    GC* pGC = AllocateGC(pScreen);
    if (!pGC) {
        *pStatus = BadAlloc;
        return nullptr;
    }
    SetGCDefaults(pGC, pScreen, pDrawable->depth);
    pGC->serialNumber = GC_CHANGE_SERIAL_BIT;
    if (mask & GCForeground) {
        // The foreground about to be set becomes the tile pixel.
        pGC->tileIsPixel = FALSE;
        pGC->tile.pixmap = nullptr;
    }
    pGC->stipple = pScreen->defaultStipple;
    if (pGC->stipple) pGC->stipple->refcnt++;

    int status = Success;
    if (!pScreen->CreateGC(pGC))
        status = BadAlloc;
    else if (mask)
        status = ChangeGC(pGC, mask, pval);
    if (status != Success) {
        if (!pGC->tileIsPixel && !pGC->tile.pixmap) {
            pGC->tileIsPixel = TRUE;
            pGC->tile.pixel = 0;
        }
        FreeGC(pGC, 0);
        pGC = nullptr;
    }
    *pStatus = status;
    return pGC;
}

int FreeGC(pointer value, XID) {
    auto* pGC = static_cast<GC*>(value);
    Screen* pScreen = pGC->pScreen;
    CloseFont(pGC->font, 0);
    if (pGC->funcs) pGC->funcs->DestroyClip(pGC);
    if (!pGC->tileIsPixel && pGC->tile.pixmap) pScreen->DestroyPixmap(pGC->tile.pixmap);
    if (pGC->stipple) pScreen->DestroyPixmap(pGC->stipple);
    if (pGC->funcs) pGC->funcs->DestroyGC(pGC);
    if (pGC->dash != DefaultDash) Xfree(pGC->dash);
    Xfree(pGC);
    return Success;
}

void SetGCMask(GC* pGC, Mask selectMask, Mask newDataMask) {
    Mask old = pGC->stateChanges;
    pGC->stateChanges = (old & ~selectMask) | (selectMask & newDataMask);
    if (pGC->stateChanges & ~old) pGC->serialNumber |= GC_CHANGE_SERIAL_BIT;
}

void ValidateGC(Drawable* pDraw, GC* pGC) {
    pGC->funcs->ValidateGC(pGC, pGC->stateChanges, pDraw);
    pGC->stateChanges = 0;
    pGC->serialNumber = pDraw->serialNumber;
}

// Turns a tile pixel into a pixmap of the best tile size filled with it.
Bool CreateDefaultTile(GC* pGC) {
    Screen* pScreen = pGC->pScreen;
    unsigned short w = 1, h = 1;
    pScreen->QueryBestSize(TileShape, &w, &h, pScreen);
    Pixmap* pTile = pScreen->CreatePixmap(pScreen, w, h, pGC->depth);
    GC* pgcScratch = GetScratchGC(pGC->depth, pScreen);
    if (!pTile || !pgcScratch) {
        if (pTile) pScreen->DestroyPixmap(pTile);
        if (pgcScratch) FreeScratchGC(pgcScratch);
        return FALSE;
    }
    CARD32 tmpval[3] = {GXcopy, pGC->tile.pixel, FillSolid};
    ChangeGC(pgcScratch, GCFunction | GCForeground | GCFillStyle, tmpval);
    ValidateGC(&pTile->drawable, pgcScratch);
    Rectangle rect = {0, 0, w, h};
    pgcScratch->ops->PolyFillRect(&pTile->drawable, pgcScratch, 1, &rect);
    FreeScratchGC(pgcScratch);
    pGC->tileIsPixel = FALSE;
    pGC->tile.pixmap = pTile;
    return TRUE;
}
