// The sprite layer.  Every screen read and every drawing operation on a
// viewable window is checked against the saved box first; the checks are
// cheap and err towards taking the cursor down.
#include "render/misprite.h"

#include <algorithm>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/input/cursor.h"
#include "core/resource/privates.h"
#include "core/window/window.h"
#include "fontutil/font.h"
#include "region/regionstr.h"

// Keeps a software cursor drawn in the frame buffer from being read or overwritten by other
// rendering. Screen procedures and GC tables are replaced by wrappers that compare the area about
// to be touched with the saved box, take the cursor down if they meet, and then call the procedure
// they replaced. Removal is immediate but redrawing is lazy: the block handler puts the cursor
// back once, however many requests took it down. The per-screen private holds the shared state,
// above all isUp, the saved box and the wrapped procedures. miSpriteInitialize must have run on a
// screen before a wrapper or pointer function is used on it.
int miSpriteScreenIndex = -1;

namespace {

constexpr int CoordModePrevious = 1;

unsigned long miSpriteGeneration = 0;
int miSpriteGCIndex = -1;

// Lives in the GC's private slot. While pGC->funcs points at miSpriteGCFuncs, wrapFuncs holds the
// table it stands in for; wrapOps does the same for miSpriteGCOps, and its being null or not is
// what tells the other functions whether the ops are wrapped.
struct SpriteGCPriv {
    GCFuncs* wrapFuncs;
    GCOps* wrapOps; // null while the ops are not wrapped
};

SpriteScreenPriv* Priv(Screen* pScreen) {
    return static_cast<SpriteScreenPriv*>(pScreen->devPrivates[miSpriteScreenIndex].ptr);
}
SpriteGCPriv* GCPriv(GC* pGC) {
    return static_cast<SpriteGCPriv*>(pGC->devPrivates[miSpriteGCIndex].ptr);
}

// Rectangles that merely border the box count as touching.
bool RectTouches(const Box& b, int x, int y, int w, int h) {
    // The comparisons include both ends although the box is half-open, which costs an occasional
    // needless removal but never misses a hit. With a box from x 10 to 20, a rectangle at x 20 of
    // width 5 counts, and so does one at x 5 of width 5, which ends at 10.
    return b.x1 <= x + w && x <= b.x2 && b.y1 <= y + h && y <= b.y2;
}
// A span is one pixel high, so y is compared directly and only x has an extent.
bool SpanTouches(const Box& b, int x, int y, int w) {
    return b.x1 <= x + w && x <= b.x2 && b.y1 <= y && y <= b.y2;
}
// Tests the bounding box of the segment grown by e on each side, not the line itself. A diagonal
// from (0,0) to (100,100) with e 2 therefore hits a box at x 80 to 90, y 10 to 20, though the line
// passes well clear of it.
bool SegmentTouches(const Box& b, int x1, int y1, int x2, int y2, int e) {
    return b.x1 <= std::max(x1, x2) + e && std::min(x1, x2) - e <= b.x2 &&
           b.y1 <= std::max(y1, y2) + e && std::min(y1, y2) - e <= b.y2;
}

// The remembered answer of InCacheWindow holds for one saved box only, so this must run whenever
// the cursor is moved or taken down.
void ClearCache(SpriteScreenPriv* priv) {
    priv->pCacheWin = nullptr;
    priv->isInCacheWin = FALSE;
}

// The box is the cursor image grown by SPRITE_PAD on all sides, which lets small moves stay inside
// the area already saved. With the pointer at x 100, a hot spot of 4 and a width of 16, the image
// covers 96 to 112 and the box runs from 96 - SPRITE_PAD to 112 + SPRITE_PAD.
void ComputeSaved(SpriteScreenPriv* priv) {
    const CursorBits* bits = priv->pCursor->bits;
    int x = priv->x - bits->xhot - SPRITE_PAD, y = priv->y - bits->yhot - SPRITE_PAD;
    priv->saved.x1 = static_cast<INT16>(x);
    priv->saved.y1 = static_cast<INT16>(y);
    priv->saved.x2 = static_cast<INT16>(x + bits->width + 2 * SPRITE_PAD);
    priv->saved.y2 = static_cast<INT16>(y + bits->height + 2 * SPRITE_PAD);
}

void RemoveCursor(Screen* pScreen) {
    SpriteScreenPriv* priv = Priv(pScreen);
    // Cleared before the callback runs, so that any wrapped drawing it does finds no cursor to
    // remove and cannot come back into this function. If the restore fails the pixels are still on
    // screen, and the flag is set again.
    priv->isUp = FALSE;
    ClearCache(priv);
    const Box& b = priv->saved;
    if (!priv->funcs->RestoreUnderCursor(pScreen, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1))
        priv->isUp = TRUE;
}

// Resolves the cursor's two colours to pixels in the installed colormap. The work is skipped when
// the map and all six colour components match those of the last allocation; miSpriteStoreColors
// relies on this comparison to force a new lookup.
void FindColors(Screen* pScreen) {
    SpriteScreenPriv* priv = Priv(pScreen);
    Cursor* pCursor = priv->pCursor;
    ColorItem* source = &priv->colors[SOURCE_COLOR];
    ColorItem* mask = &priv->colors[MASK_COLOR];
    if (priv->pInstalledMap &&
        (priv->pColormap != priv->pInstalledMap || source->red != pCursor->foreRed ||
         source->green != pCursor->foreGreen || source->blue != pCursor->foreBlue ||
         mask->red != pCursor->backRed || mask->green != pCursor->backGreen ||
         mask->blue != pCursor->backBlue)) {
        Colormap* pmap = priv->pInstalledMap;
        priv->pColormap = pmap;
        source->red = pCursor->foreRed;
        source->green = pCursor->foreGreen;
        source->blue = pCursor->foreBlue;
        // Both colours are allocated before either is freed, so the mask lookup cannot be handed a
        // cell that the source has just given up. The allocation is only temporary: the pixel
        // values are kept after the cells are released.
        FakeAllocColor(pmap, source);
        mask->red = pCursor->backRed;
        mask->green = pCursor->backGreen;
        mask->blue = pCursor->backBlue;
        FakeAllocColor(pmap, mask);
        FakeFreeColor(pmap, source->pixel);
        FakeFreeColor(pmap, mask->pixel);
    }
    // Cleared even when no map is installed yet and the pixels were left as they were.
    // miSpriteInstallColormap sets it again when a map arrives that differs from the one last
    // used.
    priv->checkPixels = FALSE;
}

// Draws the cursor at the recorded position; the caller makes sure that isUp is false and pCursor
// is not null. The pixels beneath must be saved before the image is drawn, or the cursor itself
// would be saved as background. If either callback fails isUp stays false, so the block handler
// tries again on its next run.
void RestoreCursor(Screen* pScreen) {
    SpriteScreenPriv* priv = Priv(pScreen);
    ComputeSaved(priv);
    const Box& b = priv->saved;
    if (!priv->funcs->SaveUnderCursor(pScreen, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1)) return;
    if (priv->checkPixels) FindColors(pScreen);
    const CursorBits* bits = priv->pCursor->bits;
    if (priv->funcs->PutUpCursor(pScreen, priv->pCursor, priv->x - bits->xhot, priv->y - bits->yhot,
                                 priv->colors[SOURCE_COLOR].pixel, priv->colors[MASK_COLOR].pixel))
        priv->isUp = TRUE;
}

// Whether the cursor may lie in this window, remembered for the next call.
bool InCacheWindow(SpriteScreenPriv* priv, Window* pWin) {
    // Runs of requests mostly hit the same window, so a single remembered answer spares the region
    // test for each of them.
    if (pWin == priv->pCacheWin) return priv->isInCacheWin;
    priv->pCacheWin = pWin;
    const Box& b = priv->saved;
    const Drawable& d = pWin->drawable;
    // The plain rectangle comparison comes first because it is cheap and rejects most windows
    // before miRectIn has to walk the clip region. The border clip is used, not the clip list, so
    // that drawing through child windows is covered as well.
    priv->isInCacheWin = d.x < b.x2 && b.x1 < d.x + d.width && d.y < b.y2 &&
                         b.y1 < d.y + d.height && miRectIn(&pWin->borderClip, &b) != RectOutside;
    return priv->isInCacheWin;
}

// Screen procedures: each calls the one it wrapped with the slot restored.
template <auto Slot, auto Saved> struct Unwrapped {
    // Scope guard for one procedure slot. The constructor puts the wrapped procedure back; the
    // destructor first stores whatever the slot now holds, since the callee may have replaced it,
    // and then reinstalls the wrapper. Both ends go through Priv, so the private must outlive the
    // guard. Callers that still have work to do with the wrapper in place close the guard's scope
    // early.
    Screen* pScreen;
    typename std::remove_reference_t<decltype(std::declval<Screen>().*Slot)> mine;
    explicit Unwrapped(Screen* s) : pScreen(s), mine(s->*Slot) { s->*Slot = Priv(s)->*Saved; }
    ~Unwrapped() {
        Priv(pScreen)->*Saved = pScreen->*Slot;
        pScreen->*Slot = mine;
    }
};

// The rectangle of a read from a window, made absolute.
void LiftForRead(Drawable* pDrawable, int x, int y, int w, int h) {
    // The cursor is drawn only on the screen, so reading a pixmap can never pick it up.
    if (pDrawable->type != DrawableWindow) return;
    SpriteScreenPriv* priv = Priv(pDrawable->pScreen);
    if (priv->isUp && RectTouches(priv->saved, pDrawable->x + x, pDrawable->y + y, w, h))
        RemoveCursor(pDrawable->pScreen);
}

void miSpriteGetImage(Drawable* pDrawable, int sx, int sy, int w, int h, unsigned format,
                      unsigned long planeMask, char* pdstLine) {
    Screen* pScreen = pDrawable->pScreen;
    LiftForRead(pDrawable, sx, sy, w, h);
    Unwrapped<&Screen::GetImage, &SpriteScreenPriv::GetImage> u(pScreen);
    pScreen->GetImage(pDrawable, sx, sy, w, h, format, planeMask, pdstLine);
}

void miSpriteGetSpans(Drawable* pDrawable, int wMax, Point* ppt, int* pwidth, int nspans,
                      char* pdstStart) {
    Screen* pScreen = pDrawable->pScreen;
    SpriteScreenPriv* priv = Priv(pScreen);
    if (pDrawable->type == DrawableWindow && priv->isUp) {
        for (int i = 0; i < nspans; i++) {
            // Span starts are compared as absolute screen coordinates; no drawable origin is
            // added, unlike in LiftForRead.
            if (SpanTouches(priv->saved, ppt[i].x, ppt[i].y, pwidth[i])) {
                RemoveCursor(pScreen);
                break;
            }
        }
    }
    Unwrapped<&Screen::GetSpans, &SpriteScreenPriv::GetSpans> u(pScreen);
    pScreen->GetSpans(pDrawable, wMax, ppt, pwidth, nspans, pdstStart);
}

void miSpriteSourceValidate(Drawable* pDrawable, int x, int y, int w, int h) {
    Screen* pScreen = pDrawable->pScreen;
    LiftForRead(pDrawable, x, y, w, h);
    Unwrapped<&Screen::SourceValidate, &SpriteScreenPriv::SourceValidate> u(pScreen);
    // This slot may be empty in the layer below, yet the wrapper is always installed so that the
    // cursor check above still takes place.
    if (pScreen->SourceValidate) pScreen->SourceValidate(pDrawable, x, y, w, h);
}

extern GCFuncs miSpriteGCFuncs;

Bool miSpriteCreateGC(GC* pGC) {
    Screen* pScreen = pGC->pScreen;
    Bool ret;
    {
        Unwrapped<&Screen::CreateGC, &SpriteScreenPriv::CreateGC> u(pScreen);
        ret = pScreen->CreateGC(pGC);
    }
    SpriteGCPriv* gcPriv = GCPriv(pGC);
    gcPriv->wrapFuncs = pGC->funcs;
    // The ops stay unwrapped until miSpriteValidateGC knows which drawable the GC will be used on.
    // The private's memory was reserved by AllocateGCPrivate in miSpriteInitialize, so it exists
    // by now.
    gcPriv->wrapOps = nullptr;
    pGC->funcs = &miSpriteGCFuncs;
    return ret;
}

// Runs before the server waits for input, which is when a cursor removed by drawing is put back.
// The wrapped handler goes first, so anything it draws is finished before the pixels under the
// cursor are saved.
void miSpriteBlockHandler(int i, pointer blockData, timeval** pTimeout, pointer pReadmask) {
    Screen* pScreen = screenInfo.screens[i];
    {
        Unwrapped<&Screen::BlockHandler, &SpriteScreenPriv::BlockHandler> u(pScreen);
        if (pScreen->BlockHandler) pScreen->BlockHandler(i, blockData, pTimeout, pReadmask);
    }
    SpriteScreenPriv* priv = Priv(pScreen);
    // A removal with no cursor may still have left wanted set.
    if (!priv->isUp && priv->shouldBeUp && priv->pCursor) RestoreCursor(pScreen);
}

void miSpriteInstallColormap(Colormap* pMap) {
    Screen* pScreen = pMap->pScreen;
    {
        Unwrapped<&Screen::InstallColormap, &SpriteScreenPriv::InstallColormap> u(pScreen);
        pScreen->InstallColormap(pMap);
    }
    SpriteScreenPriv* priv = Priv(pScreen);
    priv->pInstalledMap = pMap;
    // A different map can give the cursor's colours other pixel values. The cursor is taken down
    // here, and the next RestoreCursor sees checkPixels and looks the colours up again before
    // drawing.
    if (priv->pColormap != pMap) {
        priv->checkPixels = TRUE;
        if (priv->isUp) RemoveCursor(pScreen);
    }
}

void miSpriteStoreColors(Colormap* pMap, int ndef, ColorItem* pdef) {
    Screen* pScreen = pMap->pScreen;
    {
        Unwrapped<&Screen::StoreColors, &SpriteScreenPriv::StoreColors> u(pScreen);
        if (pScreen->StoreColors) pScreen->StoreColors(pMap, ndef, pdef);
    }
    SpriteScreenPriv* priv = Priv(pScreen);
    // Only the map that the cursor's pixels came from matters; changes to others cannot alter how
    // it looks.
    if (priv->pColormap != pMap) return;
    bool updated = false;
    if (pMap->pVisual->visualClass == DirectColor) {
        const Visual* v = pMap->pVisual;
        for (int i = 0; i < ndef; i++) {
            for (ColorItem& c : priv->colors) {
                // A DirectColor pixel holds three separate indices, so each channel is matched by
                // its own mask. With a red mask of 0xff0000, storing pixel 0x10ffff changes the
                // red of a cursor pixel 0x102030 but leaves its green and blue alone.
                if (!((c.pixel ^ pdef[i].pixel) & v->redMask)) {
                    c.red = pdef[i].red;
                    updated = true;
                }
                if (!((c.pixel ^ pdef[i].pixel) & v->greenMask)) {
                    c.green = pdef[i].green;
                    updated = true;
                }
                if (!((c.pixel ^ pdef[i].pixel) & v->blueMask)) {
                    c.blue = pdef[i].blue;
                    updated = true;
                }
            }
        }
    } else {
        int replaced = 0;
        for (int i = 0; i < ndef && replaced < 2; i++) {
            for (ColorItem& c : priv->colors) {
                if (c.pixel == pdef[i].pixel) {
                    // Recording the cell's new contents makes the cached colour differ from the
                    // cursor's wanted one, and that difference is what sends FindColors to look
                    // for a new pixel. If the stored colour happens to equal the wanted one, the
                    // pixel is kept.
                    c = pdef[i];
                    updated = true;
                    if (++replaced == 2) break;
                }
            }
        }
    }
    if (updated) {
        priv->checkPixels = TRUE;
        if (priv->isUp) RemoveCursor(pScreen);
    }
}

// The region is in screen coordinates, like the saved box, so the two can be compared without any
// shift.
void LiftForRegion(Screen* pScreen, Region* pRegion) {
    SpriteScreenPriv* priv = Priv(pScreen);
    if (priv->isUp && miRectIn(pRegion, &priv->saved) != RectOutside) RemoveCursor(pScreen);
}

void miSpritePaintWindowBackground(Window* pWin, Region* pRegion, int what) {
    Screen* pScreen = pWin->drawable.pScreen;
    LiftForRegion(pScreen, pRegion);
    Unwrapped<&Screen::PaintWindowBackground, &SpriteScreenPriv::PaintWindowBackground> u(pScreen);
    pScreen->PaintWindowBackground(pWin, pRegion, what);
}

void miSpritePaintWindowBorder(Window* pWin, Region* pRegion, int what) {
    Screen* pScreen = pWin->drawable.pScreen;
    LiftForRegion(pScreen, pRegion);
    Unwrapped<&Screen::PaintWindowBorder, &SpriteScreenPriv::PaintWindowBorder> u(pScreen);
    pScreen->PaintWindowBorder(pWin, pRegion, what);
}

Box Shifted(const Box& b, int dx, int dy) {
    return Box{static_cast<INT16>(b.x1 + dx), static_cast<INT16>(b.y1 + dy),
               static_cast<INT16>(b.x2 + dx), static_cast<INT16>(b.y2 + dy)};
}

void miSpriteCopyWindow(Window* pWin, Point ptOldOrg, Region* prgnSrc) {
    Screen* pScreen = pWin->drawable.pScreen;
    SpriteScreenPriv* priv = Priv(pScreen);
    if (priv->isUp) {
        int dx = pWin->drawable.x - ptOldOrg.x, dy = pWin->drawable.y - ptOldOrg.y;
        // Pixels copied by (dx, dy) land under the cursor if the box moved back by the same amount
        // meets the source region; this avoids translating the region. When a window goes from x
        // 100 to 150, a box at 200 to 220 is also tested as 150 to 170, because source pixel 160
        // ends up at 210.
        Box moved = Shifted(priv->saved, -dx, -dy);
        if (miRectIn(prgnSrc, &priv->saved) != RectOutside ||
            miRectIn(prgnSrc, &moved) != RectOutside)
            RemoveCursor(pScreen);
    }
    Unwrapped<&Screen::CopyWindow, &SpriteScreenPriv::CopyWindow> u(pScreen);
    pScreen->CopyWindow(pWin, ptOldOrg, prgnSrc);
}

void miSpriteClearToBackground(Window* pWin, int x, int y, int w, int h, Bool generateExposures) {
    Screen* pScreen = pWin->drawable.pScreen;
    SpriteScreenPriv* priv = Priv(pScreen);
    if (priv->isUp && InCacheWindow(priv, pWin)) {
        // Zero means as far as the window's edge: in a window 300 wide, x 40 with w 0 covers 260
        // pixels. The wrapped procedure still receives the original zeros.
        int rw = w ? w : pWin->drawable.width - x;
        int rh = h ? h : pWin->drawable.height - y;
        if (RectTouches(priv->saved, pWin->drawable.x + x, pWin->drawable.y + y, rw, rh))
            RemoveCursor(pScreen);
    }
    Unwrapped<&Screen::ClearToBackground, &SpriteScreenPriv::ClearToBackground> u(pScreen);
    pScreen->ClearToBackground(pWin, x, y, w, h, generateExposures);
}

void miSpriteSaveDoomedAreas(Window* pWin, Region* pObscured, int dx, int dy) {
    Screen* pScreen = pWin->drawable.pScreen;
    SpriteScreenPriv* priv = Priv(pScreen);
    if (priv->isUp) {
        // The obscured region is offset by (dx, dy) from where the pixels now lie, so the box is
        // shifted to match it before the test.
        Box moved = Shifted(priv->saved, dx, dy);
        if (miRectIn(pObscured, &moved) != RectOutside) RemoveCursor(pScreen);
    }
    Unwrapped<&Screen::SaveDoomedAreas, &SpriteScreenPriv::SaveDoomedAreas> u(pScreen);
    pScreen->SaveDoomedAreas(pWin, pObscured, dx, dy);
}

Region* miSpriteRestoreAreas(Window* pWin, Region* prgnExposed) {
    Screen* pScreen = pWin->drawable.pScreen;
    LiftForRegion(pScreen, prgnExposed);
    Unwrapped<&Screen::RestoreAreas, &SpriteScreenPriv::RestoreAreas> u(pScreen);
    return pScreen->RestoreAreas(pWin, prgnExposed);
}

// Undoes miSpriteInitialize. The Unwrapped guard cannot be used here because its destructor would
// need the private that this function frees. The CloseScreen slot is restored before the free, so
// the final call goes through the screen and not through released memory.
Bool miSpriteCloseScreen(int index, Screen* pScreen) {
    SpriteScreenPriv* priv = Priv(pScreen);
    pScreen->CloseScreen = priv->CloseScreen;
    pScreen->GetImage = priv->GetImage;
    pScreen->GetSpans = priv->GetSpans;
    pScreen->SourceValidate = priv->SourceValidate;
    pScreen->CreateGC = priv->CreateGC;
    pScreen->BlockHandler = priv->BlockHandler;
    pScreen->InstallColormap = priv->InstallColormap;
    pScreen->StoreColors = priv->StoreColors;
    pScreen->PaintWindowBackground = priv->PaintWindowBackground;
    pScreen->PaintWindowBorder = priv->PaintWindowBorder;
    pScreen->CopyWindow = priv->CopyWindow;
    pScreen->ClearToBackground = priv->ClearToBackground;
    pScreen->SaveDoomedAreas = priv->SaveDoomedAreas;
    pScreen->RestoreAreas = priv->RestoreAreas;
    pScreen->devPrivates[miSpriteScreenIndex].ptr = nullptr;
    Xfree(priv);
    return pScreen->CloseScreen(index, pScreen);
}

// GC functions: the wrapped ones run with the GC as they left it.
extern GCOps miSpriteGCOps;

// Guard for GC functions other than validation. The ops are swapped only if they were wrapped, and
// both tables are read back afterwards because the callee may have installed new ones. The
// destructor still writes to the GC after DestroyGC, so the wrapped function must leave the GC and
// its private allocated.
struct FuncsUnwrapped {
    GC* pGC;
    SpriteGCPriv* priv;
    explicit FuncsUnwrapped(GC* gc) : pGC(gc), priv(GCPriv(gc)) {
        pGC->funcs = priv->wrapFuncs;
        if (priv->wrapOps) pGC->ops = priv->wrapOps;
    }
    ~FuncsUnwrapped() {
        priv->wrapFuncs = pGC->funcs;
        if (priv->wrapOps) {
            priv->wrapOps = pGC->ops;
            pGC->ops = &miSpriteGCOps;
        }
        pGC->funcs = &miSpriteGCFuncs;
    }
};

// Decides whether this GC's operations need watching, and does its own swapping because the answer
// may change from one validation to the next. Dropping wrapOps first means that a GC last used on
// a window and now validated for a pixmap draws with no sprite overhead.
void miSpriteValidateGC(GC* pGC, Mask changes, Drawable* pDrawable) {
    SpriteGCPriv* priv = GCPriv(pGC);
    pGC->funcs = priv->wrapFuncs;
    if (priv->wrapOps) pGC->ops = priv->wrapOps;
    pGC->funcs->ValidateGC(pGC, changes, pDrawable);
    priv->wrapFuncs = pGC->funcs;
    priv->wrapOps = nullptr;
    if (pDrawable->type == DrawableWindow) {
        auto* pWin = reinterpret_cast<Window*>(pDrawable);
        // With IncludeInferiors drawing also reaches into child windows, so the wider border clip
        // tells whether anything can appear. A window that is not viewable or whose clip is empty
        // shows no output, and its ops are left unwrapped.
        Region* clip = pGC->subWindowMode == IncludeInferiors ? &pWin->borderClip : &pWin->clipList;
        if (pWin->viewable && miRegionNotEmpty(clip)) {
            priv->wrapOps = pGC->ops;
            pGC->ops = &miSpriteGCOps;
        }
    }
    pGC->funcs = &miSpriteGCFuncs;
}

void miSpriteChangeGC(GC* pGC, Mask mask) {
    FuncsUnwrapped u(pGC);
    pGC->funcs->ChangeGC(pGC, mask);
}
// Only the destination is unwrapped, as it is the GC being modified and the one whose funcs are
// called.
void miSpriteCopyGC(GC* pGCSrc, Mask mask, GC* pGCDst) {
    FuncsUnwrapped u(pGCDst);
    pGCDst->funcs->CopyGC(pGCSrc, mask, pGCDst);
}
void miSpriteDestroyGC(GC* pGC) {
    FuncsUnwrapped u(pGC);
    pGC->funcs->DestroyGC(pGC);
}
void miSpriteChangeClip(GC* pGC, int type, pointer pvalue, int nrects) {
    FuncsUnwrapped u(pGC);
    pGC->funcs->ChangeClip(pGC, type, pvalue, nrects);
}
void miSpriteDestroyClip(GC* pGC) {
    FuncsUnwrapped u(pGC);
    pGC->funcs->DestroyClip(pGC);
}
void miSpriteCopyClip(GC* pgcDst, GC* pgcSrc) {
    FuncsUnwrapped u(pgcDst);
    pgcDst->funcs->CopyClip(pgcDst, pgcSrc);
}

// The entries are matched to GCFuncs by position, so their order must follow that structure.
GCFuncs miSpriteGCFuncs = {
    miSpriteValidateGC, miSpriteChangeGC,    miSpriteCopyGC,   miSpriteDestroyGC,
    miSpriteChangeClip, miSpriteDestroyClip, miSpriteCopyClip, {}};

// GC operations: the wrapped ones run with the GC's own funcs and ops.
struct OpsUnwrapped {
    GC* pGC;
    SpriteGCPriv* priv;
    GCFuncs* oldFuncs;
    // These operations are reached only through miSpriteGCOps, which is installed together with a
    // non-null wrapOps, so no null check is needed. The funcs are unwrapped too, so a validation
    // done by the wrapped code itself sees its own tables.
    explicit OpsUnwrapped(GC* gc) : pGC(gc), priv(GCPriv(gc)), oldFuncs(gc->funcs) {
        pGC->funcs = priv->wrapFuncs;
        pGC->ops = priv->wrapOps;
    }
    ~OpsUnwrapped() {
        // A replaced ops table is remembered, while funcs simply go back to the value found on
        // entry.
        priv->wrapOps = pGC->ops;
        pGC->funcs = oldFuncs;
        pGC->ops = &miSpriteGCOps;
    }
};

// The screen private when the cursor is up and may lie in the window.
SpriteScreenPriv* Watching(Drawable* pDrawable) {
    SpriteScreenPriv* priv = Priv(pDrawable->pScreen);
    // The flag is tested first because the saved box, and so the window cache, means something
    // only while the cursor is on screen.
    if (!priv->isUp || pDrawable->type != DrawableWindow) return nullptr;
    return InCacheWindow(priv, reinterpret_cast<Window*>(pDrawable)) ? priv : nullptr;
}

// Takes the cursor down at the first element the test says touches.
template <typename Touches> void LiftIfAny(Drawable* pDrawable, int n, Touches touches) {
    SpriteScreenPriv* priv = Watching(pDrawable);
    if (!priv) return;
    for (int i = 0; i < n; i++) {
        if (touches(priv->saved, i)) {
            RemoveCursor(pDrawable->pScreen);
            return;
        }
    }
}

void miSpriteFillSpans(Drawable* pDrawable, GC* pGC, int n, Point* ppt, int* pwidth, int fSorted) {
    LiftIfAny(pDrawable, n,
              [&](const Box& b, int i) { return SpanTouches(b, ppt[i].x, ppt[i].y, pwidth[i]); });
    OpsUnwrapped u(pGC);
    pGC->ops->FillSpans(pDrawable, pGC, n, ppt, pwidth, fSorted);
}

void miSpriteSetSpans(Drawable* pDrawable, GC* pGC, char* psrc, Point* ppt, int* pwidth, int nspans,
                      int fSorted) {
    LiftIfAny(pDrawable, nspans,
              [&](const Box& b, int i) { return SpanTouches(b, ppt[i].x, ppt[i].y, pwidth[i]); });
    OpsUnwrapped u(pGC);
    pGC->ops->SetSpans(pDrawable, pGC, psrc, ppt, pwidth, nspans, fSorted);
}

// A rectangle relative to the drawable's origin.
bool RelTouches(const Box& b, const Drawable* d, int x, int y, int w, int h) {
    return RectTouches(b, d->x + x, d->y + y, w, h);
}

void miSpritePutImage(Drawable* pDrawable, GC* pGC, int depth, int x, int y, int w, int h,
                      int leftPad, int format, char* pBits) {
    LiftIfAny(pDrawable, 1,
              [&](const Box& b, int) { return RelTouches(b, pDrawable, x, y, w, h); });
    OpsUnwrapped u(pGC);
    pGC->ops->PutImage(pDrawable, pGC, depth, x, y, w, h, leftPad, format, pBits);
}

// The source counts only when it is the destination itself, since copying within a window would
// otherwise duplicate the cursor image. A different source is left to the SourceValidate wrapper.
bool CopyTouches(const Box& b, Drawable* pSrc, Drawable* pDst, int srcx, int srcy, int w, int h,
                 int dstx, int dsty) {
    return RelTouches(b, pDst, dstx, dsty, w, h) ||
           (pSrc == pDst && RelTouches(b, pSrc, srcx, srcy, w, h));
}

Region* miSpriteCopyArea(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                         int dstx, int dsty) {
    LiftIfAny(pDst, 1, [&](const Box& b, int) {
        return CopyTouches(b, pSrc, pDst, srcx, srcy, w, h, dstx, dsty);
    });
    OpsUnwrapped u(pGC);
    return pGC->ops->CopyArea(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty);
}

Region* miSpriteCopyPlane(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                          int dstx, int dsty, unsigned long plane) {
    LiftIfAny(pDst, 1, [&](const Box& b, int) {
        return CopyTouches(b, pSrc, pDst, srcx, srcy, w, h, dstx, dsty);
    });
    OpsUnwrapped u(pGC);
    return pGC->ops->CopyPlane(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, plane);
}

// Absolute points of a point list, summed in the previous-point mode.
template <typename Visit>
bool WalkPoints(const Drawable* d, int mode, int npt, const Point* ppt, Visit visit) {
    // The first point is always relative to the drawable's origin. With origin 10 and x values 5,
    // 3 and -2, the previous-point mode visits 15, 18 and 16, while the other mode visits 15, 13
    // and 8. A visitor that returns true ends the walk, and that result is passed on.
    int x = d->x, y = d->y;
    for (int i = 0; i < npt; i++) {
        bool relative = mode == CoordModePrevious && i > 0;
        x = (relative ? x : d->x) + ppt[i].x;
        y = (relative ? y : d->y) + ppt[i].y;
        if (visit(x, y)) return true;
    }
    return false;
}

void miSpritePolyPoint(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* ppt) {
    LiftIfAny(pDrawable, 1, [&](const Box& b, int) {
        return WalkPoints(pDrawable, mode, npt, ppt, [&](int x, int y) {
            return b.x1 <= x && x <= b.x2 && b.y1 <= y && y <= b.y2;
        });
    });
    OpsUnwrapped u(pGC);
    pGC->ops->PolyPoint(pDrawable, pGC, mode, npt, ppt);
}

void miSpritePolylines(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* ppt) {
    int lw = pGC->lineWidth;
    // The margin covers ink beyond the line's centre. X cuts mitres off at 11 degrees, where the
    // tip lies about 5.2 line widths from the vertex, so 6 is enough. A projecting cap's corner
    // lies about 0.7 widths from the end point, so one full width covers it. For width 4 the
    // margins are 24, 4 and 2.
    int e = pGC->joinStyle == JoinMiter ? 6 * lw : pGC->capStyle == CapProjecting ? lw : lw >> 1;
    LiftIfAny(pDrawable, npt > 0 ? 1 : 0, [&](const Box& b, int) {
        // A single point forms no segment, so the walk below would never report a hit; it is
        // tested as a segment of zero length instead.
        if (npt == 1) {
            int x = pDrawable->x + ppt[0].x, y = pDrawable->y + ppt[0].y;
            return SegmentTouches(b, x, y, x, y, lw >> 1);
        }
        bool first = true;
        int px = 0, py = 0;
        return WalkPoints(pDrawable, mode, npt, ppt, [&](int x, int y) {
            // The first point only sets the start of the first segment; px and py mean nothing
            // until then.
            bool hit = !first && SegmentTouches(b, px, py, x, y, e);
            first = false;
            px = x;
            py = y;
            return hit;
        });
    });
    OpsUnwrapped u(pGC);
    pGC->ops->Polylines(pDrawable, pGC, mode, npt, ppt);
}

void miSpritePolySegment(Drawable* pDrawable, GC* pGC, int nseg, Segment* pSegs) {
    // Separate segments have no joins, so only the cap style can widen the margin.
    int e = pGC->capStyle == CapProjecting ? pGC->lineWidth : pGC->lineWidth >> 1;
    int ox = pDrawable->x, oy = pDrawable->y;
    LiftIfAny(pDrawable, nseg, [&](const Box& b, int i) {
        const Segment& s = pSegs[i];
        return SegmentTouches(b, ox + s.x1, oy + s.y1, ox + s.x2, oy + s.y2, e);
    });
    OpsUnwrapped u(pGC);
    pGC->ops->PolySegment(pDrawable, pGC, nseg, pSegs);
}

void miSpritePolyRectangle(Drawable* pDrawable, GC* pGC, int nrects, Rectangle* pRects) {
    int e = pGC->lineWidth >> 1;
    int ox = pDrawable->x, oy = pDrawable->y;
    LiftIfAny(pDrawable, nrects, [&](const Box& b, int i) {
        const Rectangle& r = pRects[i];
        int x1 = ox + r.x, y1 = oy + r.y, x2 = x1 + r.width, y2 = y1 + r.height;
        // The four edges are tested one by one so that a cursor lying wholly inside a large
        // outline is left alone.
        return SegmentTouches(b, x1, y1, x2, y1, e) || SegmentTouches(b, x2, y1, x2, y2, e) ||
               SegmentTouches(b, x1, y2, x2, y2, e) || SegmentTouches(b, x1, y1, x1, y2, e);
    });
    OpsUnwrapped u(pGC);
    pGC->ops->PolyRectangle(pDrawable, pGC, nrects, pRects);
}

void miSpritePolyArc(Drawable* pDrawable, GC* pGC, int narcs, Arc* parcs) {
    int lw = pGC->lineWidth, e = lw >> 1;
    LiftIfAny(pDrawable, narcs, [&](const Box& b, int i) {
        const Arc& a = parcs[i];
        // The outline reaches half a line width outside the arc's rectangle. With width 4, an arc
        // at x 10 that is 20 wide is tested from 8 to 32.
        return RelTouches(b, pDrawable, a.x - e, a.y - e, a.width + lw, a.height + lw);
    });
    OpsUnwrapped u(pGC);
    pGC->ops->PolyArc(pDrawable, pGC, narcs, parcs);
}

void miSpriteFillPolygon(Drawable* pDrawable, GC* pGC, int shape, int mode, int count,
                         Point* pPts) {
    LiftIfAny(pDrawable, count > 0 ? 1 : 0, [&](const Box& b, int) {
        // Starting from the far ends of the 16-bit range lets the first point set all four limits.
        // The visitor returns false so that the whole list is measured; the shape hint is ignored,
        // as the bounding box suits any polygon.
        int minx = 32767, miny = 32767, maxx = -32768, maxy = -32768;
        WalkPoints(pDrawable, mode, count, pPts, [&](int x, int y) {
            minx = std::min(minx, x);
            maxx = std::max(maxx, x);
            miny = std::min(miny, y);
            maxy = std::max(maxy, y);
            return false;
        });
        return maxx >= b.x1 && minx <= b.x2 && maxy >= b.y1 && miny <= b.y2;
    });
    OpsUnwrapped u(pGC);
    pGC->ops->FillPolygon(pDrawable, pGC, shape, mode, count, pPts);
}

void miSpritePolyFillRect(Drawable* pDrawable, GC* pGC, int nrects, Rectangle* prects) {
    LiftIfAny(pDrawable, nrects, [&](const Box& b, int i) {
        const Rectangle& r = prects[i];
        return RelTouches(b, pDrawable, r.x, r.y, r.width, r.height);
    });
    OpsUnwrapped u(pGC);
    pGC->ops->PolyFillRect(pDrawable, pGC, nrects, prects);
}

void miSpritePolyFillArc(Drawable* pDrawable, GC* pGC, int narcs, Arc* parcs) {
    LiftIfAny(pDrawable, narcs, [&](const Box& b, int i) {
        const Arc& a = parcs[i];
        return RelTouches(b, pDrawable, a.x, a.y, a.width, a.height);
    });
    OpsUnwrapped u(pGC);
    pGC->ops->PolyFillArc(pDrawable, pGC, narcs, parcs);
}

// Tells whether n glyphs drawn at (x, y) may touch the box; n must be at least 1, because the
// first and last glyphs are read directly. A quick estimate from font-wide limits can rule the
// text out, and only if it cannot are the real extents added up. With image set, the filled
// background counts as well as the ink. A w of 0 means the total advance is not known.
bool TextOverlap(Drawable* pDraw, Font* font, int x, int y, int n, CharInfo** glyphs, bool image,
                 int w, const Box& b) {
    x += pDraw->x;
    y += pDraw->y;
    const FontInfo& info = font->info;
    auto reaches = [&](int left, int right, int ascent, int descent) {
        // Ascent is measured upwards from the baseline while y grows downwards: at y 100, ascent
        // 10 and descent 3 cover 90 to 103.
        return b.x1 <= x + right && x + left <= b.x2 && b.y1 <= y + descent && y - ascent <= b.y2;
    };
    // The estimate needs glyphs that never advance leftwards, for otherwise the first and last
    // glyph would not mark the ends of the string.
    if (info.minbounds.characterWidth >= 0) {
        const CharMetrics& first = glyphs[0]->metrics;
        const CharMetrics& last = glyphs[n - 1]->metrics;
        int left = image && first.leftSideBearing >= 0 ? 0 : first.leftSideBearing;
        // This is the origin of the last glyph, whose own reach is added next. Three glyphs of
        // width 10 give 30 - 10 = 20; without a known total, a maximum width of 12 gives the upper
        // bound 24.
        int right = w ? w - last.characterWidth : info.maxbounds.characterWidth * (n - 1);
        right += image && last.characterWidth > last.rightSideBearing ? last.characterWidth
                                                                      : last.rightSideBearing;
        int ascent =
            image ? std::max<int>(info.fontAscent, info.maxbounds.ascent) : info.maxbounds.ascent;
        int descent = image ? std::max<int>(info.fontDescent, info.maxbounds.descent)
                            : info.maxbounds.descent;
        if (!reaches(left, right, ascent, descent)) return false;
        if (image && w) return true;
    }
    ExtentInfo extents{};
    QueryGlyphExtents(font, glyphs, static_cast<unsigned long>(n), &extents);
    int left = extents.overallLeft, right = extents.overallRight;
    int ascent = extents.overallAscent, descent = extents.overallDescent;
    if (image) {
        // The background runs from the origin to the total advance, which is negative for
        // right-to-left text. An advance of -30 with a left extent of 2 therefore gives a left
        // limit of -30.
        right = std::max(right, extents.overallWidth);
        left = std::min(std::min(left, extents.overallWidth), 0);
        ascent = std::max<int>(ascent, info.fontAscent);
        descent = std::max<int>(descent, info.fontDescent);
    }
    return reaches(left, right, ascent, descent);
}

// Text: the glyphs decide both the test and whether anything is drawn.
template <typename Draw>
int SpriteText(Drawable* pDraw, GC* pGC, int x, int y, int count, const unsigned char* chars,
               FontEncoding encoding, bool image, Draw draw) {
    // With no cursor in the way, no font or nothing to print, the characters need no measuring and
    // the wrapped operation supplies the result.
    SpriteScreenPriv* priv = Watching(pDraw);
    if (!priv || !pGC->font || count <= 0) {
        OpsUnwrapped u(pGC);
        // The draw callback reads pGC->ops when it is called, so it must run while the guard is
        // alive; otherwise it would find the sprite's own table and recurse without end.
        return draw();
    }
    auto glyphs = XPtrArray<CharInfo*>(static_cast<unsigned long>(count));
    if (!glyphs) {
        // No room to measure: take the cursor down rather than risk it.
        RemoveCursor(pDraw->pScreen);
        OpsUnwrapped u(pGC);
        return draw();
    }
    unsigned long n = 0;
    GetGlyphs(pGC->font, static_cast<unsigned long>(count), chars, encoding, &n, glyphs.get());
    int w = 0;
    // Image text leaves w at 0, so TextOverlap falls back on the font's maximum width; the image
    // wrappers ignore the returned position.
    if (!image)
        for (unsigned long i = 0; i < n; i++)
            w += glyphs.get()[i]->metrics.characterWidth;
    // No character had a glyph, so nothing is drawn, and x comes back unchanged because w is still
    // 0.
    if (n == 0) return x + w;
    if (TextOverlap(pDraw, pGC->font, x, y, static_cast<int>(n), glyphs.get(), image, w,
                    priv->saved))
        RemoveCursor(pDraw->pScreen);
    OpsUnwrapped u(pGC);
    draw();
    return x + w;
}

// A font whose last row is 0 has a single row, so 16-bit characters index it linearly; others are
// addressed by row and column. Without a font the choice has no effect, as SpriteText returns
// before looking up glyphs.
FontEncoding WideEncoding(const GC* pGC) {
    return pGC->font && pGC->font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
}

int miSpritePolyText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars) {
    return SpriteText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars), Linear8Bit,
                      false, [&] { return pGC->ops->PolyText8(pDraw, pGC, x, y, count, chars); });
}

int miSpritePolyText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars) {
    return SpriteText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars),
                      WideEncoding(pGC), false,
                      [&] { return pGC->ops->PolyText16(pDraw, pGC, x, y, count, chars); });
}

void miSpriteImageText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars) {
    SpriteText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars), Linear8Bit, true,
               [&] {
                   pGC->ops->ImageText8(pDraw, pGC, x, y, count, chars);
                   return 0;
               });
}

void miSpriteImageText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars) {
    SpriteText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars), WideEncoding(pGC),
               true, [&] {
                   pGC->ops->ImageText16(pDraw, pGC, x, y, count, chars);
                   return 0;
               });
}

// Here the glyphs are already resolved, so they are tested directly with no lookup or allocation.
// Their total advance is not known, hence the 0 passed for w.
void LiftForGlyphs(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                   bool image) {
    SpriteScreenPriv* priv = Watching(pDraw);
    if (priv && nglyph && pGC->font &&
        TextOverlap(pDraw, pGC->font, x, y, static_cast<int>(nglyph), ppci, image, 0, priv->saved))
        RemoveCursor(pDraw->pScreen);
}

void miSpriteImageGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                           pointer pglyphBase) {
    LiftForGlyphs(pDraw, pGC, x, y, nglyph, ppci, true);
    OpsUnwrapped u(pGC);
    pGC->ops->ImageGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

void miSpritePolyGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                          pointer pglyphBase) {
    LiftForGlyphs(pDraw, pGC, x, y, nglyph, ppci, false);
    OpsUnwrapped u(pGC);
    pGC->ops->PolyGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

void miSpritePushPixels(GC* pGC, Pixmap* pBitMap, Drawable* pDst, int w, int h, int x, int y) {
    LiftIfAny(pDst, 1, [&](const Box& b, int) { return RelTouches(b, pDst, x, y, w, h); });
    OpsUnwrapped u(pGC);
    pGC->ops->PushPixels(pGC, pBitMap, pDst, w, h, x, y);
}

// Pointer layer's sprite functions.
Bool miSpriteRealizeCursor(Screen* pScreen, Cursor* pCursor) {
    SpriteScreenPriv* priv = Priv(pScreen);
    // miSpriteSetCursor compares cursors by pointer, so realizing the current one again would look
    // like no change at all. The flag defeats its early return and has the colours compared
    // afresh.
    if (pCursor == priv->pCursor) priv->checkPixels = TRUE;
    return priv->funcs->RealizeCursor(pScreen, pCursor);
}

Bool miSpriteUnrealizeCursor(Screen* pScreen, Cursor* pCursor) {
    return Priv(pScreen)->funcs->UnrealizeCursor(pScreen, pCursor);
}

// Sets the image and position together; miSpriteMoveCursor comes through here too. A null cursor
// hides the sprite. Otherwise a cursor that is up is shifted in place if its new position still
// overlaps the saved box, or removed and redrawn if it does not.
void miSpriteSetCursor(Screen* pScreen, Cursor* pCursor, int x, int y) {
    SpriteScreenPriv* priv = Priv(pScreen);
    priv->shouldBeUp = TRUE;
    if (priv->x == x && priv->y == y && priv->pCursor == pCursor && !priv->checkPixels) return;
    if (!pCursor) {
        priv->shouldBeUp = FALSE;
        if (priv->isUp) RemoveCursor(pScreen);
        priv->pCursor = nullptr;
        return;
    }
    priv->x = x;
    priv->y = y;
    // The box is about to move with the cursor, so an answer remembered for the old box no longer
    // holds.
    ClearCache(priv);
    if (priv->checkPixels || priv->pCursor != pCursor) {
        // Must be stored before FindColors, which takes the wanted colours from the private.
        priv->pCursor = pCursor;
        FindColors(pScreen);
    }
    if (priv->isUp) {
        const CursorBits* bits = pCursor->bits;
        int sx = x - bits->xhot, sy = y - bits->yhot, w = bits->width, h = bits->height;
        Box& b = priv->saved;
        // Moving in place needs the new image to overlap the old box and to have the same padded
        // size, since the save area is shifted but never resized.
        if (sx + w >= b.x1 && sx < b.x2 && sy + h >= b.y1 && sy < b.y2 &&
            b.x2 - b.x1 == w + 2 * SPRITE_PAD && b.y2 - b.y1 == h + 2 * SPRITE_PAD) {
            priv->isUp = FALSE;
            // While the image stays inside the box the saved pixels remain good and only the
            // drawing offset changes. Supposing a pad of 8 and a 16-wide image, a box at 100 to
            // 132 still holds an image at 114, drawn at offset 14. At 118 it would end at 134, so
            // the box moves to 110 to 142.
            if (!(sx >= b.x1 && sx + w < b.x2 && sy >= b.y1 && sy + h < b.y2)) {
                int oldx1 = b.x1, oldy1 = b.y1;
                int bw = b.x2 - b.x1, bh = b.y2 - b.y1;
                b.x1 = static_cast<INT16>(sx - SPRITE_PAD);
                b.y1 = static_cast<INT16>(sy - SPRITE_PAD);
                b.x2 = static_cast<INT16>(b.x1 + bw);
                b.y2 = static_cast<INT16>(b.y1 + bh);
                // The box already holds its new position, so the last two arguments give the old
                // corner relative to the new one: -10 for a box that went from 100 to 110.
                priv->funcs->ChangeSave(pScreen, b.x1, b.y1, bw, bh, oldx1 - b.x1, oldy1 - b.y1);
            }
            priv->funcs->MoveCursor(pScreen, pCursor, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1,
                                    sx - b.x1, sy - b.y1, priv->colors[SOURCE_COLOR].pixel,
                                    priv->colors[MASK_COLOR].pixel);
            priv->isUp = TRUE;
        } else {
            RemoveCursor(pScreen);
        }
    }
    // Reached with the cursor down either because it was not up before or because it has just been
    // removed from a distant spot.
    if (!priv->isUp && priv->pCursor) RestoreCursor(pScreen);
}

void miSpriteMoveCursor(Screen* pScreen, int x, int y) {
    miSpriteSetCursor(pScreen, Priv(pScreen)->pCursor, x, y);
}

PointerSpriteFuncs miSpritePointerFuncs = {miSpriteRealizeCursor, miSpriteUnrealizeCursor,
                                           miSpriteSetCursor, miSpriteMoveCursor};

GCOps miSpriteGCOps = {miSpriteFillSpans,    miSpriteSetSpans,    miSpritePutImage,
                       miSpriteCopyArea,     miSpriteCopyPlane,   miSpritePolyPoint,
                       miSpritePolylines,    miSpritePolySegment, miSpritePolyRectangle,
                       miSpritePolyArc,      miSpriteFillPolygon, miSpritePolyFillRect,
                       miSpritePolyFillArc,  miSpritePolyText8,   miSpritePolyText16,
                       miSpriteImageText8,   miSpriteImageText16, miSpriteImageGlyphBlt,
                       miSpritePolyGlyphBlt, miSpritePushPixels,  {}};

} // namespace

Bool miSpriteInitialize(Screen* pScreen, CursorDrawFuncs* cursorFuncs,
                        PointerScreenFuncs* screenFuncs) {
    // The private indices are shared by all screens and allocated once per server generation. The
    // generation is recorded only after both succeed, so a failed attempt is repeated on the next
    // call.
    if (miSpriteGeneration != serverGeneration) {
        miSpriteScreenIndex = AllocateScreenPrivateIndex();
        if (miSpriteScreenIndex < 0) return FALSE;
        miSpriteGCIndex = AllocateGCPrivateIndex();
        if (miSpriteGCIndex < 0) return FALSE;
        miSpriteGeneration = serverGeneration;
    }
    if (!AllocateGCPrivate(pScreen, miSpriteGCIndex, sizeof(SpriteGCPriv))) return FALSE;
    // The owning pointer frees the private if miPointerInitialize fails; after release,
    // miSpriteCloseScreen is responsible for it. No screen slot has been changed by this function
    // up to that point.
    XPtr<SpriteScreenPriv> owned = XPtrCallocArray<SpriteScreenPriv>(1);
    if (!owned) return FALSE;
    if (!miPointerInitialize(pScreen, &miSpritePointerFuncs, screenFuncs, TRUE)) return FALSE;
    SpriteScreenPriv* priv = owned.release();
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == pScreen->rootVisual) priv->pVisual = &pScreen->visuals[i];
    // Read after miPointerInitialize, so that any slot it replaced is saved in that form and stays
    // in the call chain.
    priv->CloseScreen = pScreen->CloseScreen;
    priv->GetImage = pScreen->GetImage;
    priv->GetSpans = pScreen->GetSpans;
    priv->SourceValidate = pScreen->SourceValidate;
    priv->CreateGC = pScreen->CreateGC;
    priv->BlockHandler = pScreen->BlockHandler;
    priv->InstallColormap = pScreen->InstallColormap;
    priv->StoreColors = pScreen->StoreColors;
    priv->PaintWindowBackground = pScreen->PaintWindowBackground;
    priv->PaintWindowBorder = pScreen->PaintWindowBorder;
    priv->CopyWindow = pScreen->CopyWindow;
    priv->ClearToBackground = pScreen->ClearToBackground;
    priv->SaveDoomedAreas = pScreen->SaveDoomedAreas;
    priv->RestoreAreas = pScreen->RestoreAreas;
    // Makes the first miSpriteSetCursor resolve the colours, whatever position it is given.
    priv->checkPixels = TRUE;
    priv->funcs = cursorFuncs;
    // Stored before the wrappers below are installed, because each of them finds its saved
    // procedure through this slot.
    pScreen->devPrivates[miSpriteScreenIndex].ptr = priv;

    pScreen->CloseScreen = miSpriteCloseScreen;
    pScreen->GetImage = miSpriteGetImage;
    pScreen->GetSpans = miSpriteGetSpans;
    pScreen->SourceValidate = miSpriteSourceValidate;
    pScreen->CreateGC = miSpriteCreateGC;
    pScreen->BlockHandler = miSpriteBlockHandler;
    pScreen->InstallColormap = miSpriteInstallColormap;
    pScreen->StoreColors = miSpriteStoreColors;
    pScreen->PaintWindowBackground = miSpritePaintWindowBackground;
    pScreen->PaintWindowBorder = miSpritePaintWindowBorder;
    pScreen->CopyWindow = miSpriteCopyWindow;
    pScreen->ClearToBackground = miSpriteClearToBackground;
    pScreen->SaveDoomedAreas = miSpriteSaveDoomedAreas;
    pScreen->RestoreAreas = miSpriteRestoreAreas;
    return TRUE;
}
