/*
 * Holds the tables shared by all screens and the helpers that check, describe and release what
 * goes into them. Pixmap formats are turned into rounding and shift values, one row per depth, so
 * that scanline sizes can be worked out without dividing. AddScreen fills these rows from the
 * server's formats before it runs a screen's init procedure, and calls FreeScreen when that
 * procedure fails. The completeness check reads a screen record without changing it, so it tells
 * something only once the procedure slots have been filled.
 */
#include "core/screen.h"

#include "core/gc.h"
#include "core/pixmap.h"
#include "core/window.h"
#include "os/xalloc.h"

ScreenInfo screenInfo;
Window* WindowTable[MAXSCREENS];
// Indexed by depth, 0 to 32, and not by screen: a later format of the same depth overwrites the
// row for every screen.
PixmapPaddingInfo PixmapWidthPaddingInfo[33];

namespace {

// Finds the smallest l whose power of two reaches n, then accepts it only on an exact match: 4
// gives 2, while 3 also stops at l = 2 but returns -1 because 4 is not 3.
int Log2(int n) {
    int l = 0;
    while ((1 << l) < n)
        l++;
    return (1 << l) == n ? l : -1;
}

} // namespace

// Returns false before touching the table, so a refused format leaves its depth's row as it was.
bool SetPixmapWidthPadding(const PixmapFormat& format) {
    int depth = format.depth, bpp = format.bitsPerPixel, pad = format.scanlinePad;
    bool knownSize = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    bool knownPad = pad == 8 || pad == 16 || pad == 32 || pad == 64;
    // Requiring bpp to be no larger than pad keeps pad / bpp at least 1, so the round-up below
    // cannot go negative.
    if (depth > 32 || !knownSize || !knownPad || bpp > pad) return false;
    PixmapPaddingInfo& row = PixmapWidthPaddingInfo[depth];
    // With 8 bits per pixel and a pad of 32, a unit holds 4 pixels: padRoundUp is 3 and both logs
    // are 2. A width of 5 then takes (5 + 3) >> 2 = 2 units, and 2 << 2 = 8 bytes.
    row.padRoundUp = pad / bpp - 1;
    row.padPixelsLog2 = Log2(pad / bpp); // -1 at 24 bits, where it is not used
    row.padBytesLog2 = Log2(pad / 8);
    // A 32-bit unit does not hold a whole number of 24-bit pixels, so such rows carry a byte
    // count, 24 / 8 = 3; the other sizes keep 0 there.
    row.notPower2 = bpp == 24;
    row.bytesPerPixel = row.notPower2 ? bpp / 8 : 0;
    return true;
}

// The slots have different function types, so each is cast to a plain pointer; they are only
// compared with null here, never called.
bool ScreenSlotsComplete(const Screen* s) {
    // Every slot but the six that may stay empty.
    const void* slots[] = {
        reinterpret_cast<const void*>(s->CloseScreen),
        reinterpret_cast<const void*>(s->QueryBestSize),
        reinterpret_cast<const void*>(s->SaveScreen),
        reinterpret_cast<const void*>(s->GetImage),
        reinterpret_cast<const void*>(s->GetSpans),
        reinterpret_cast<const void*>(s->CreateWindow),
        reinterpret_cast<const void*>(s->DestroyWindow),
        reinterpret_cast<const void*>(s->PositionWindow),
        reinterpret_cast<const void*>(s->ChangeWindowAttributes),
        reinterpret_cast<const void*>(s->RealizeWindow),
        reinterpret_cast<const void*>(s->UnrealizeWindow),
        reinterpret_cast<const void*>(s->ValidateTree),
        reinterpret_cast<const void*>(s->WindowExposures),
        reinterpret_cast<const void*>(s->PaintWindowBackground),
        reinterpret_cast<const void*>(s->PaintWindowBorder),
        reinterpret_cast<const void*>(s->CopyWindow),
        reinterpret_cast<const void*>(s->ClearToBackground),
        reinterpret_cast<const void*>(s->CreatePixmap),
        reinterpret_cast<const void*>(s->DestroyPixmap),
        reinterpret_cast<const void*>(s->SaveDoomedAreas),
        reinterpret_cast<const void*>(s->RestoreAreas),
        reinterpret_cast<const void*>(s->ExposeCopy),
        reinterpret_cast<const void*>(s->TranslateBackingStore),
        reinterpret_cast<const void*>(s->ClearBackingStore),
        reinterpret_cast<const void*>(s->DrawGuarantee),
        reinterpret_cast<const void*>(s->RealizeFont),
        reinterpret_cast<const void*>(s->UnrealizeFont),
        reinterpret_cast<const void*>(s->ConstrainCursor),
        reinterpret_cast<const void*>(s->CursorLimits),
        reinterpret_cast<const void*>(s->DisplayCursor),
        reinterpret_cast<const void*>(s->RealizeCursor),
        reinterpret_cast<const void*>(s->UnrealizeCursor),
        reinterpret_cast<const void*>(s->RecolorCursor),
        reinterpret_cast<const void*>(s->SetCursorPosition),
        reinterpret_cast<const void*>(s->CreateGC),
        reinterpret_cast<const void*>(s->CreateColormap),
        reinterpret_cast<const void*>(s->DestroyColormap),
        reinterpret_cast<const void*>(s->InstallColormap),
        reinterpret_cast<const void*>(s->UninstallColormap),
        reinterpret_cast<const void*>(s->ListInstalledColormaps),
        reinterpret_cast<const void*>(s->StoreColors),
        reinterpret_cast<const void*>(s->ResolveColor),
        reinterpret_cast<const void*>(s->RegionCreate),
        reinterpret_cast<const void*>(s->RegionInit),
        reinterpret_cast<const void*>(s->RegionCopy),
        reinterpret_cast<const void*>(s->RegionDestroy),
        reinterpret_cast<const void*>(s->RegionUninit),
        reinterpret_cast<const void*>(s->Intersect),
        reinterpret_cast<const void*>(s->Union),
        reinterpret_cast<const void*>(s->Subtract),
        reinterpret_cast<const void*>(s->Inverse),
        reinterpret_cast<const void*>(s->RegionReset),
        reinterpret_cast<const void*>(s->TranslateRegion),
        reinterpret_cast<const void*>(s->RectIn),
        reinterpret_cast<const void*>(s->PointInRegion),
        reinterpret_cast<const void*>(s->RegionNotEmpty),
        reinterpret_cast<const void*>(s->RegionEmpty),
        reinterpret_cast<const void*>(s->RegionExtents),
        reinterpret_cast<const void*>(s->RegionAppend),
        reinterpret_cast<const void*>(s->RegionValidate),
        reinterpret_cast<const void*>(s->BitmapToRegion),
        reinterpret_cast<const void*>(s->RectsToRegion),
        reinterpret_cast<const void*>(s->SendGraphicsExpose),
        reinterpret_cast<const void*>(s->BlockHandler),
        reinterpret_cast<const void*>(s->WakeupHandler),
        reinterpret_cast<const void*>(s->ModifyPixmapHeader),
        reinterpret_cast<const void*>(s->MarkWindow),
        reinterpret_cast<const void*>(s->MarkOverlappedWindows),
        reinterpret_cast<const void*>(s->ChangeSaveUnder),
        reinterpret_cast<const void*>(s->PostChangeSaveUnder),
        reinterpret_cast<const void*>(s->MoveWindow),
        reinterpret_cast<const void*>(s->ResizeWindow),
        reinterpret_cast<const void*>(s->GetLayerWindow),
        reinterpret_cast<const void*>(s->HandleExposures),
        reinterpret_cast<const void*>(s->SetShape),
        reinterpret_cast<const void*>(s->ChangeBorderWidth),
        reinterpret_cast<const void*>(s->MarkUnrealizedWindow),
    };
    // Counts this table alone, so adding or removing an entry means changing the numbers here too.
    static_assert(sizeof slots / sizeof slots[0] == 83 - 6);
    for (const void* slot : slots)
        if (!slot) return false;
    return true;
}

// Leaves screenInfo alone; the caller has to clear the slot and lower the count. The private sizes
// live inside the record and so go before it, each with the base size that AddScreen initialised
// it with.
void FreeScreen(Screen* pScreen) {
    FreePrivateSizes(&pScreen->windowPrivates, sizeof(Window));
    FreePrivateSizes(&pScreen->gcPrivates, sizeof(GC));
    FreePrivateSizes(&pScreen->pixmapPrivates, sizeof(Pixmap));
    Xfree(pScreen->devPrivates);
    Xfree(pScreen);
}
