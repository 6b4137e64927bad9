// The software cursor's drawing.  The bitmaps are made at the first
// drawing, the GCs and pixmaps are kept for the generation, and a move is
// composed off screen so the cursor never flickers.
#include "render/midispcur.h"

#include <cstdlib>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/input/cursor.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/window/window.h"

// Draws a software cursor on the root window through the function table given to
// miSpriteInitialize. At first drawing a cursor's source and mask become two non-overlapping
// bitmaps, which are then pushed in two colours. The root pixels under the cursor are kept in a
// save pixmap, from which they are put back, shifted or combined with the cursor in a second
// pixmap. A save has to come before a restore, a shift or a move, since these return FALSE without
// the save pixmap. GCs and pixmaps are made on demand, live in the screen's private record and go
// when the screen closes.
int miDCScreenIndex = -1;

namespace {

// The generation the private index was allocated in; further screens of the same generation reuse
// that index.
unsigned long miDCGeneration = 0;
constexpr int XYPixmap = 1;

DispCursorScreenPriv* Priv(Screen* pScreen) {
    return static_cast<DispCursorScreenPriv*>(pScreen->devPrivates[miDCScreenIndex].ptr);
}
DispCursorBits* Bits(Screen* pScreen, Cursor* pCursor) {
    return static_cast<DispCursorBits*>(pCursor->bits->devPriv[pScreen->myNum]);
}
Drawable* Root(Screen* pScreen) {
    return &WindowTable[pScreen->myNum]->drawable;
}

GC* MakeGC(Drawable* pDrawable, bool onRoot) {
    // GC values are read in ascending order of their mask bits, so the subwindow mode stands first
    // and the pixmap case skips it with values + 1. IncludeInferiors lets the cursor be drawn over
    // child windows, and with graphics exposures off the copies raise no events.
    CARD32 values[2] = {IncludeInferiors, FALSE};
    int status = 0;
    GC* pGC = onRoot ? CreateGC(pDrawable, GCSubwindowMode | GCGraphicsExposures, values, &status)
                     : CreateGC(pDrawable, GCGraphicsExposures, values + 1, &status);
    Screen* pScreen = pDrawable->pScreen;
    // The cast holds because callers pass onRoot only with the root window's drawable.
    if (pGC && onRoot && pScreen->DrawGuarantee)
        pScreen->DrawGuarantee(reinterpret_cast<Window*>(pDrawable), pGC, 1);
    return pGC;
}

bool HaveRootGC(Screen* pScreen, GC** slot) {
    // A failed creation leaves the slot null, so the next call tries again.
    if (!*slot) *slot = MakeGC(Root(pScreen), true);
    return *slot != nullptr;
}
bool HavePixmapGC(Pixmap* pPixmap, GC** slot) {
    if (!*slot) *slot = MakeGC(&pPixmap->drawable, false);
    return *slot != nullptr;
}

void Validated(Drawable* pDrawable, GC* pGC) {
    // A GC last validated for this drawable in its present state carries the same serial number
    // and needs no new validation.
    if (pGC->serialNumber != pDrawable->serialNumber) ValidateGC(pDrawable, pGC);
}

void FreeGCSlot(GC** slot) {
    if (*slot) FreeGC(*slot, 0);
    *slot = nullptr;
}
void DestroyPixmapSlot(Screen* pScreen, Pixmap** slot) {
    if (*slot) pScreen->DestroyPixmap(*slot);
    *slot = nullptr;
}

Bool miDCCloseScreen(int index, Screen* pScreen) {
    DispCursorScreenPriv* priv = Priv(pScreen);
    // The earlier hook goes back first, because the record that remembers it is freed before the
    // closing call at the end passes control on.
    pScreen->CloseScreen = priv->CloseScreen;
    for (GC** slot : {&priv->pSourceGC, &priv->pMaskGC, &priv->pSaveGC, &priv->pRestoreGC,
                      &priv->pMoveGC, &priv->pPixSourceGC, &priv->pPixMaskGC})
        FreeGCSlot(slot);
    DestroyPixmapSlot(pScreen, &priv->pSave);
    DestroyPixmapSlot(pScreen, &priv->pTemp);
    pScreen->devPrivates[miDCScreenIndex].ptr = nullptr;
    Xfree(priv);
    return pScreen->CloseScreen(index, pScreen);
}

Bool miDCRealizeCursor(Screen* pScreen, Cursor* pCursor) {
    // The bits can be shared between cursors. With more than one user the slot may already hold
    // bitmaps made for another cursor, so it is cleared for a sole user only.
    if (pCursor->bits->refcnt <= 1) pCursor->bits->devPriv[pScreen->myNum] = nullptr;
    return TRUE;
}

Bool miDCUnrealizeCursor(Screen* pScreen, Cursor* pCursor) {
    DispCursorBits* bits = Bits(pScreen, pCursor);
    // Bitmaps are destroyed with the last user of the shared bits; earlier callers leave them in
    // place.
    if (bits && pCursor->bits->refcnt <= 1) {
        pScreen->DestroyPixmap(bits->sourceBits);
        pScreen->DestroyPixmap(bits->maskBits);
        Xfree(bits);
        pCursor->bits->devPriv[pScreen->myNum] = nullptr;
    }
    return TRUE;
}

void PutPlane(GC* pGC, Pixmap* pPixmap, int function, Cursor* pCursor, unsigned char* image) {
    if (pGC->alu != function) {
        CARD32 value = static_cast<CARD32>(function);
        ChangeGC(pGC, GCFunction, &value);
    }
    ValidateGC(&pPixmap->drawable, pGC);
    pGC->ops->PutImage(&pPixmap->drawable, pGC, 1, 0, 0, pCursor->bits->width,
                       pCursor->bits->height, 0, XYPixmap, reinterpret_cast<char*>(image));
}

DispCursorBits* Realize(Screen* pScreen, Cursor* pCursor) {
    XPtr<DispCursorBits> owned = XPtrCallocArray<DispCursorBits>(1);
    if (!owned) return nullptr;
    int w = pCursor->bits->width, h = pCursor->bits->height;
    owned->sourceBits = pScreen->CreatePixmap(pScreen, w, h, 1);
    owned->maskBits = owned->sourceBits ? pScreen->CreatePixmap(pScreen, w, h, 1) : nullptr;
    // A null maskBits covers the failure of either pixmap, since the mask is not attempted without
    // the source. The record itself is freed by its owner on return.
    if (!owned->maskBits) {
        if (owned->sourceBits) pScreen->DestroyPixmap(owned->sourceBits);
        return nullptr;
    }
    DispCursorBits* bits = owned.release();
    pCursor->bits->devPriv[pScreen->myNum] = bits;
    GC* pGC = GetScratchGC(1, pScreen);
    if (!pGC) {
        miDCUnrealizeCursor(pScreen, pCursor);
        return nullptr;
    }
    // The four puts leave source AND mask in one bitmap and mask AND NOT source in the other. A
    // pixel with source 1 and mask 1 gives 1 and 0, source 0 and mask 1 gives 0 and 1, and mask 0
    // gives 0 in both, so no pixel is painted twice and those outside the mask stay untouched.
    PutPlane(pGC, bits->sourceBits, GXcopy, pCursor, pCursor->bits->source);
    PutPlane(pGC, bits->sourceBits, GXand, pCursor, pCursor->bits->mask);
    PutPlane(pGC, bits->maskBits, GXcopy, pCursor, pCursor->bits->mask);
    PutPlane(pGC, bits->maskBits, GXandInverted, pCursor, pCursor->bits->source);
    FreeScratchGC(pGC);
    return bits;
}

bool HaveBits(Screen* pScreen, Cursor* pCursor) {
    return Bits(pScreen, pCursor) || Realize(pScreen, pCursor);
}

void PushPlane(Drawable* pDrawable, GC* pGC, Pixmap* bitmap, int x, int y, int w, int h,
               unsigned long pixel) {
    if (pGC->fgPixel != pixel) {
        CARD32 value = static_cast<CARD32>(pixel);
        ChangeGC(pGC, GCForeground, &value);
    }
    Validated(pDrawable, pGC);
    pGC->ops->PushPixels(pGC, bitmap, pDrawable, w, h, x, y);
}

void PutBits(Drawable* pDrawable, DispCursorBits* bits, GC* sourceGC, GC* maskGC, int x, int y,
             int w, int h, unsigned long source, unsigned long mask) {
    // Each plane has its own GC, so the foregrounds need no change between draws while the colours
    // stay the same.
    PushPlane(pDrawable, sourceGC, bits->sourceBits, x, y, w, h, source);
    PushPlane(pDrawable, maskGC, bits->maskBits, x, y, w, h, mask);
}

Bool miDCPutUpCursor(Screen* pScreen, Cursor* pCursor, int x, int y, unsigned long source,
                     unsigned long mask) {
    if (!HaveBits(pScreen, pCursor)) return FALSE;
    DispCursorScreenPriv* priv = Priv(pScreen);
    if (!HaveRootGC(pScreen, &priv->pSourceGC)) return FALSE;
    if (!HaveRootGC(pScreen, &priv->pMaskGC)) {
        FreeGCSlot(&priv->pSourceGC);
        return FALSE;
    }
    PutBits(Root(pScreen), Bits(pScreen, pCursor), priv->pSourceGC, priv->pMaskGC, x, y,
            pCursor->bits->width, pCursor->bits->height, source, mask);
    return TRUE;
}

Bool miDCSaveUnderCursor(Screen* pScreen, int x, int y, int w, int h) {
    DispCursorScreenPriv* priv = Priv(pScreen);
    Pixmap* pSave = priv->pSave;
    // A larger pixmap is kept and used from its top left corner. Being short in one direction is
    // enough to replace it: 32 by 16 asked for 16 by 32 becomes 16 by 32.
    if (!pSave || pSave->drawable.width < w || pSave->drawable.height < h) {
        DestroyPixmapSlot(pScreen, &priv->pSave);
        priv->pSave = pSave = pScreen->CreatePixmap(pScreen, w, h, pScreen->rootDepth);
        if (!pSave) return FALSE;
    }
    if (!HaveRootGC(pScreen, &priv->pSaveGC)) return FALSE;
    // The GC was made for the root, but the save pixmap is the destination here, so validation is
    // against the pixmap. Both have the root's depth.
    Validated(&pSave->drawable, priv->pSaveGC);
    priv->pSaveGC->ops->CopyArea(Root(pScreen), &pSave->drawable, priv->pSaveGC, x, y, w, h, 0, 0);
    return TRUE;
}

Bool miDCRestoreUnderCursor(Screen* pScreen, int x, int y, int w, int h) {
    DispCursorScreenPriv* priv = Priv(pScreen);
    // The saved pixels start at (0, 0) of the pixmap, so the caller passes the same size and
    // position as for the save.
    if (!priv->pSave || !HaveRootGC(pScreen, &priv->pRestoreGC)) return FALSE;
    Drawable* root = Root(pScreen);
    Validated(root, priv->pRestoreGC);
    priv->pRestoreGC->ops->CopyArea(&priv->pSave->drawable, root, priv->pRestoreGC, 0, 0, w, h, x,
                                    y);
    return TRUE;
}

// Moves the saved area without saving it all again. (x, y) is the new origin and (x + dx, y + dy)
// the old one; dx and dy must not exceed w and h in size, or the kept part turns negative. With x
// 100, w 16, dx 4 and dy 0, saved columns 12 to 15 return to screen 116 to 119, the rest shifts
// right by 4, and screen 100 to 103 is saved at column 0.
Bool miDCChangeSave(Screen* pScreen, int x, int y, int w, int h, int dx, int dy) {
    DispCursorScreenPriv* priv = Priv(pScreen);
    if (!priv->pSave || !HaveRootGC(pScreen, &priv->pRestoreGC) ||
        !HaveRootGC(pScreen, &priv->pSaveGC))
        return FALSE;
    Drawable* root = Root(pScreen);
    Drawable* save = &priv->pSave->drawable;
    GC* restoreGC = priv->pRestoreGC;
    GC* saveGC = priv->pSaveGC;
    auto give = [&](int sx, int sy, int cw, int ch, int tx, int ty) {
        restoreGC->ops->CopyArea(save, root, restoreGC, sx, sy, cw, ch, tx, ty);
    };
    auto take = [&](int sx, int sy, int cw, int ch, int tx, int ty) {
        saveGC->ops->CopyArea(root, save, saveGC, sx, sy, cw, ch, tx, ty);
    };

    // What the old area covered and the new one does not goes back.
    Validated(root, restoreGC);
    if (dy > 0)
        give(0, h - dy, w, dy, x + dx, y + h);
    else if (dy < 0)
        give(0, 0, w, -dy, x + dx, y + dy);
    // The row strip above spans the full width, so the column strip is limited to the kept rows
    // and the corner is not copied twice.
    int keptRows = h - std::abs(dy);
    int oldRow = dy >= 0 ? 0 : -dy, screenRow = dy >= 0 ? y + dy : y;
    if (dx > 0)
        give(w - dx, oldRow, dx, keptRows, x + w, screenRow);
    else if (dx < 0)
        give(0, oldRow, -dx, keptRows, x + dx, screenRow);

    // The kept pixels shift to their place in the new area.
    Validated(save, saveGC);
    // This has to follow the give-backs, whose strips it may overwrite, and precede the new saves,
    // which fill the space it vacates.
    saveGC->ops->CopyArea(save, save, saveGC, dx < 0 ? -dx : 0, dy < 0 ? -dy : 0, w - std::abs(dx),
                          h - std::abs(dy), dx > 0 ? dx : 0, dy > 0 ? dy : 0);

    // What the new area newly covers is saved.
    if (dy > 0)
        take(x, y, w, dy, 0, 0);
    else if (dy < 0)
        take(x, y + h + dy, w, -dy, 0, h + dy);
    int newRow = dy >= 0 ? dy : 0;
    if (dx > 0)
        take(x, screenRow, dx, keptRows, 0, newRow);
    else if (dx < 0)
        take(x + w + dx, screenRow, -dx, keptRows, w + dx, newRow);
    return TRUE;
}

// Here (x, y, w, h) is the saved area on the screen, and (dx, dy) is the cursor's place inside it.
Bool miDCMoveCursor(Screen* pScreen, Cursor* pCursor, int x, int y, int w, int h, int dx, int dy,
                    unsigned long source, unsigned long mask) {
    if (!HaveBits(pScreen, pCursor)) return FALSE;
    DispCursorScreenPriv* priv = Priv(pScreen);
    if (!priv->pSave) return FALSE;
    Pixmap* pTemp = priv->pTemp;
    if (!pTemp || pTemp->drawable.width != priv->pSave->drawable.width ||
        pTemp->drawable.height != priv->pSave->drawable.height) {
        DestroyPixmapSlot(pScreen, &priv->pTemp);
        priv->pTemp = pTemp = pScreen->CreatePixmap(pScreen, w, h, priv->pSave->drawable.depth);
        if (!pTemp) return FALSE;
    }
    if (!HavePixmapGC(pTemp, &priv->pMoveGC)) return FALSE;
    Validated(&pTemp->drawable, priv->pMoveGC);
    // Composing in a copy keeps the save pixmap free of cursor pixels, so it still serves the next
    // restore or move.
    priv->pMoveGC->ops->CopyArea(&priv->pSave->drawable, &pTemp->drawable, priv->pMoveGC, 0, 0, w,
                                 h, 0, 0);
    if (!HavePixmapGC(pTemp, &priv->pPixSourceGC) || !HavePixmapGC(pTemp, &priv->pPixMaskGC))
        return FALSE;
    PutBits(&pTemp->drawable, Bits(pScreen, pCursor), priv->pPixSourceGC, priv->pPixMaskGC, dx, dy,
            pCursor->bits->width, pCursor->bits->height, source, mask);
    if (!HaveRootGC(pScreen, &priv->pRestoreGC)) return FALSE;
    Drawable* root = Root(pScreen);
    Validated(root, priv->pRestoreGC);
    priv->pRestoreGC->ops->CopyArea(&pTemp->drawable, root, priv->pRestoreGC, 0, 0, w, h, x, y);
    return TRUE;
}

} // namespace

CursorDrawFuncs miDCFuncs = {miDCRealizeCursor,   miDCUnrealizeCursor,    miDCPutUpCursor,
                             miDCSaveUnderCursor, miDCRestoreUnderCursor, miDCMoveCursor,
                             miDCChangeSave};

Bool miDCInitialize(Screen* pScreen, PointerScreenFuncs* screenFuncs) {
    if (miDCGeneration != serverGeneration) {
        miDCScreenIndex = AllocateScreenPrivateIndex();
        if (miDCScreenIndex < 0) return FALSE;
        // Recorded after the index is obtained, so a failed allocation is tried again at the next
        // call.
        miDCGeneration = serverGeneration;
    }
    XPtr<DispCursorScreenPriv> priv = XPtrCallocArray<DispCursorScreenPriv>(1);
    if (!priv) return FALSE;
    priv->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = miDCCloseScreen;
    pScreen->devPrivates[miDCScreenIndex].ptr = priv.get();
    // The record still belongs to priv at this point. On failure it is freed on return, so both
    // the hook and the screen's pointer to it must be undone first.
    if (!miSpriteInitialize(pScreen, &miDCFuncs, screenFuncs)) {
        pScreen->CloseScreen = priv->CloseScreen;
        pScreen->devPrivates[miDCScreenIndex].ptr = nullptr;
        return FALSE;
    }
    (void)priv.release(); // the screen's private, freed when it closes
    return TRUE;
}
