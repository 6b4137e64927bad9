#include "core/screen/screen.h"

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/window/window.h"

ScreenInfo screenInfo;
Window* WindowTable[MAXSCREENS];
PixmapPaddingInfo PixmapWidthPaddingInfo[33];

namespace {

int Log2(int n) {
    int l = 0;
    while ((1 << l) < n)
        l++;
    return (1 << l) == n ? l : -1;
}

} // namespace

bool SetPixmapWidthPadding(const PixmapFormat& format) {
    int depth = format.depth, bpp = format.bitsPerPixel, pad = format.scanlinePad;
    bool knownSize = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    bool knownPad = pad == 8 || pad == 16 || pad == 32 || pad == 64;
    if (depth > 32 || !knownSize || !knownPad || bpp > pad) return false;
    PixmapPaddingInfo& row = PixmapWidthPaddingInfo[depth];
    row.padRoundUp = pad / bpp - 1;
    row.padPixelsLog2 = Log2(pad / bpp); // -1 at 24 bits, where it is not used
    row.padBytesLog2 = Log2(pad / 8);
    row.notPower2 = bpp == 24;
    row.bytesPerPixel = row.notPower2 ? bpp / 8 : 0;
    return true;
}

const char* FirstEmptyScreenSlot(const Screen* s) {
    // Every slot but the six that may stay empty.
    struct Slot {
        const char* name;
        const void* proc;
    };
#define XC_SLOT(owner, name)                                                                       \
    Slot {                                                                                         \
#name, reinterpret_cast < const void*>(owner->name)                                        \
    }
    const Slot slots[] = {
        XC_SLOT(s, CloseScreen),
        XC_SLOT(s, QueryBestSize),
        XC_SLOT(s, SaveScreen),
        XC_SLOT(s, GetImage),
        XC_SLOT(s, GetSpans),
        XC_SLOT(s, CreateWindow),
        XC_SLOT(s, DestroyWindow),
        XC_SLOT(s, PositionWindow),
        XC_SLOT(s, ChangeWindowAttributes),
        XC_SLOT(s, RealizeWindow),
        XC_SLOT(s, UnrealizeWindow),
        XC_SLOT(s, ValidateTree),
        XC_SLOT(s, WindowExposures),
        XC_SLOT(s, PaintWindowBackground),
        XC_SLOT(s, PaintWindowBorder),
        XC_SLOT(s, CopyWindow),
        XC_SLOT(s, ClearToBackground),
        XC_SLOT(s, CreatePixmap),
        XC_SLOT(s, DestroyPixmap),
        XC_SLOT(s, SaveDoomedAreas),
        XC_SLOT(s, RestoreAreas),
        XC_SLOT(s, ExposeCopy),
        XC_SLOT(s, TranslateBackingStore),
        XC_SLOT(s, ClearBackingStore),
        XC_SLOT(s, DrawGuarantee),
        XC_SLOT(s, RealizeFont),
        XC_SLOT(s, UnrealizeFont),
        XC_SLOT(s, ConstrainCursor),
        XC_SLOT(s, CursorLimits),
        XC_SLOT(s, DisplayCursor),
        XC_SLOT(s, RealizeCursor),
        XC_SLOT(s, UnrealizeCursor),
        XC_SLOT(s, RecolorCursor),
        XC_SLOT(s, SetCursorPosition),
        XC_SLOT(s, CreateGC),
        XC_SLOT(s, CreateColormap),
        XC_SLOT(s, DestroyColormap),
        XC_SLOT(s, InstallColormap),
        XC_SLOT(s, UninstallColormap),
        XC_SLOT(s, ListInstalledColormaps),
        XC_SLOT(s, StoreColors),
        XC_SLOT(s, ResolveColor),
        XC_SLOT(s, RegionCreate),
        XC_SLOT(s, RegionInit),
        XC_SLOT(s, RegionCopy),
        XC_SLOT(s, RegionDestroy),
        XC_SLOT(s, RegionUninit),
        XC_SLOT(s, Intersect),
        XC_SLOT(s, Union),
        XC_SLOT(s, Subtract),
        XC_SLOT(s, Inverse),
        XC_SLOT(s, RegionReset),
        XC_SLOT(s, TranslateRegion),
        XC_SLOT(s, RectIn),
        XC_SLOT(s, PointInRegion),
        XC_SLOT(s, RegionNotEmpty),
        XC_SLOT(s, RegionEmpty),
        XC_SLOT(s, RegionExtents),
        XC_SLOT(s, RegionAppend),
        XC_SLOT(s, RegionValidate),
        XC_SLOT(s, BitmapToRegion),
        XC_SLOT(s, RectsToRegion),
        XC_SLOT(s, SendGraphicsExpose),
        XC_SLOT(s, BlockHandler),
        XC_SLOT(s, WakeupHandler),
        XC_SLOT(s, ModifyPixmapHeader),
        XC_SLOT(s, MarkWindow),
        XC_SLOT(s, MarkOverlappedWindows),
        XC_SLOT(s, ChangeSaveUnder),
        XC_SLOT(s, PostChangeSaveUnder),
        XC_SLOT(s, MoveWindow),
        XC_SLOT(s, ResizeWindow),
        XC_SLOT(s, GetLayerWindow),
        XC_SLOT(s, HandleExposures),
        XC_SLOT(s, SetShape),
        XC_SLOT(s, ChangeBorderWidth),
        XC_SLOT(s, MarkUnrealizedWindow),
    };
    static_assert(sizeof slots / sizeof slots[0] == 83 - 6);
    for (const Slot& slot : slots)
        if (!slot.proc) return slot.name;
    return nullptr;
}

bool ScreenSlotsComplete(const Screen* s) {
    return FirstEmptyScreenSlot(s) == nullptr;
}

const char* FirstEmptyGCSlot(const GC* pGC) {
    const GCFuncs* f = pGC->funcs;
    const GCOps* o = pGC->ops;
    if (!f) return "funcs";
    if (!o) return "ops";
    struct Slot {
        const char* name;
        const void* proc;
    };
    const Slot slots[] = {
        XC_SLOT(f, ValidateGC),    XC_SLOT(f, ChangeGC),     XC_SLOT(f, CopyGC),
        XC_SLOT(f, DestroyGC),     XC_SLOT(f, ChangeClip),   XC_SLOT(f, DestroyClip),
        XC_SLOT(f, CopyClip),      XC_SLOT(o, FillSpans),    XC_SLOT(o, SetSpans),
        XC_SLOT(o, PutImage),      XC_SLOT(o, CopyArea),     XC_SLOT(o, CopyPlane),
        XC_SLOT(o, PolyPoint),     XC_SLOT(o, Polylines),    XC_SLOT(o, PolySegment),
        XC_SLOT(o, PolyRectangle), XC_SLOT(o, PolyArc),      XC_SLOT(o, FillPolygon),
        XC_SLOT(o, PolyFillRect),  XC_SLOT(o, PolyFillArc),  XC_SLOT(o, PolyText8),
        XC_SLOT(o, PolyText16),    XC_SLOT(o, ImageText8),   XC_SLOT(o, ImageText16),
        XC_SLOT(o, ImageGlyphBlt), XC_SLOT(o, PolyGlyphBlt), XC_SLOT(o, PushPixels),
    };
#undef XC_SLOT
    static_assert(sizeof slots / sizeof slots[0] == 7 + 20);
    for (const Slot& slot : slots)
        if (!slot.proc) return slot.name;
    return nullptr;
}

void FreeScreen(Screen* pScreen) {
    FreePrivateSizes(&pScreen->windowPrivates, sizeof(Window));
    FreePrivateSizes(&pScreen->gcPrivates, sizeof(GC));
    FreePrivateSizes(&pScreen->pixmapPrivates, sizeof(Pixmap));
    Xfree(pScreen->devPrivates);
    Xfree(pScreen);
}
