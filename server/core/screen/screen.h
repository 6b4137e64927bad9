// The screen record, its procedure slots, and the table of screens with
// the image formats the core needs.
#pragma once

#include <sys/time.h>

#include "core/dispatch/client.h"
#include "core/resource/privates.h"
#include "region/regionstr.h"

struct Window;
struct Pixmap;
struct GC;
struct Cursor;
struct Font;
struct Colormap;
struct Drawable;
struct ColorItem; // one colour definition handed to StoreColors

constexpr int MAXFORMATS = 8;

// One depth the screen supports and the visuals it has at that depth.
struct Depth {
    CARD8 depth;
    INT16 numVids;
    VisualID* vids;
};

// Visual classes.
constexpr short StaticGray = 0;
constexpr short GrayScale = 1;
constexpr short StaticColor = 2;
constexpr short PseudoColor = 3;
constexpr short TrueColor = 4;
constexpr short DirectColor = 5;

struct Visual {
    VisualID vid;
    short visualClass;
    short bitsPerRGBValue;
    short ColormapEntries;
    short nplanes;
    CARD32 redMask;
    CARD32 greenMask;
    CARD32 blueMask;
    int offsetRed;
    int offsetGreen;
    int offsetBlue;
};

// Backing-store support values.
constexpr CARD8 NotUseful = 0;
constexpr CARD8 WhenMapped = 1;
constexpr CARD8 Always = 2;

// Classes of QueryBestSize.
constexpr int CursorShape = 0;
constexpr int TileShape = 1;
constexpr int StippleShape = 2;

// The kind of change handed to ValidateTree, MoveWindow and PostValidateTree.
enum ValidateKind : int { VKOther = 0, VKStack = 1, VKMove = 2, VKUnmap = 3, VKMap = 4 };

// Procedure slot types, in slot order.
using CloseScreenProc = Bool (*)(int index, Screen* pScreen);
using QueryBestSizeProc = void (*)(int shapeClass, unsigned short* pwidth, unsigned short* pheight,
                                   Screen* pScreen);
using SaveScreenProc = Bool (*)(Screen* pScreen, int on);
using GetImageProc = void (*)(Drawable* pDrawable, int sx, int sy, int w, int h, unsigned format,
                              unsigned long planeMask, char* pdstLine);
using GetSpansProc = void (*)(Drawable* pDrawable, int wMax, Point* ppt, int* pwidth, int nspans,
                              char* pdstStart);
using PointerNonInterestBoxProc = void (*)(Screen* pScreen, Box* pBox);
using SourceValidateProc = void (*)(Drawable* pDrawable, int x, int y, int width, int height);
using CreateWindowProc = Bool (*)(Window* pWin);
using DestroyWindowProc = Bool (*)(Window* pWin);
using PositionWindowProc = Bool (*)(Window* pWin, int x, int y);
using ChangeWindowAttributesProc = Bool (*)(Window* pWin, Mask mask);
using RealizeWindowProc = Bool (*)(Window* pWin);
using UnrealizeWindowProc = Bool (*)(Window* pWin);
using ValidateTreeProc = int (*)(Window* pParent, Window* pChild, ValidateKind kind);
using PostValidateTreeProc = void (*)(Window* pParent, Window* pChild, ValidateKind kind);
using WindowExposuresProc = void (*)(Window* pWin, Region* prgn, Region* other_exposed);
using PaintWindowProc = void (*)(Window* pWin, Region* pRegion, int what);
using CopyWindowProc = void (*)(Window* pWin, Point ptOldOrg, Region* prgnSrc);
using ClearToBackgroundProc = void (*)(Window* pWin, int x, int y, int w, int h,
                                       Bool generateExposures);
using ClipNotifyProc = void (*)(Window* pWin, int dx, int dy);
using CreatePixmapProc = Pixmap* (*)(Screen* pScreen, int width, int height, int depth);
using DestroyPixmapProc = Bool (*)(Pixmap* pPixmap);
using SaveDoomedAreasProc = void (*)(Window* pWin, Region* prgnSave, int xorg, int yorg);
using RestoreAreasProc = Region* (*)(Window* pWin, Region* prgnRestore);
using ExposeCopyProc = void (*)(Window* pSrc, Drawable* pDst, GC* pGC, Region* prgnExposed,
                                int srcx, int srcy, int dstx, int dsty, unsigned long plane);
using TranslateBackingStoreProc = Region* (*)(Window* pWin, int dx, int dy, Region* oldClip,
                                              int oldx, int oldy);
using ClearBackingStoreProc = Region* (*)(Window* pWin, int x, int y, int w, int h,
                                          Bool generateExposures);
using DrawGuaranteeProc = void (*)(Window* pWin, GC* pGC, int guarantee);
using RealizeFontProc = Bool (*)(Screen* pScreen, Font* pFont);
using UnrealizeFontProc = Bool (*)(Screen* pScreen, Font* pFont);
using ConstrainCursorProc = void (*)(Screen* pScreen, Box* pBox);
using CursorLimitsProc = void (*)(Screen* pScreen, Cursor* pCursor, Box* pHotBox, Box* pTopLeftBox);
using DisplayCursorProc = Bool (*)(Screen* pScreen, Cursor* pCursor);
using RealizeCursorProc = Bool (*)(Screen* pScreen, Cursor* pCursor);
using UnrealizeCursorProc = Bool (*)(Screen* pScreen, Cursor* pCursor);
using RecolorCursorProc = void (*)(Screen* pScreen, Cursor* pCursor, Bool displayed);
using SetCursorPositionProc = Bool (*)(Screen* pScreen, int x, int y, Bool generateEvent);
using CreateGCProc = Bool (*)(GC* pGC);
using CreateColormapProc = Bool (*)(Colormap* pColormap);
using DestroyColormapProc = void (*)(Colormap* pColormap);
using InstallColormapProc = void (*)(Colormap* pColormap);
using UninstallColormapProc = void (*)(Colormap* pColormap);
using ListInstalledColormapsProc = int (*)(Screen* pScreen, XID* pmaps);
using StoreColorsProc = void (*)(Colormap* pColormap, int ndef, ColorItem* pdef);
using ResolveColorProc = void (*)(unsigned short* pred, unsigned short* pgreen,
                                  unsigned short* pblue, Visual* pVisual);
using RegionCreateProc = Region* (*)(const Box* rect, int size);
using RegionInitProc = void (*)(Region* pReg, const Box* rect, int size);
using RegionCopyProc = Bool (*)(Region* dst, Region* src);
using RegionDestroyProc = void (*)(Region* pReg);
using RegionUninitProc = void (*)(Region* pReg);
using IntersectProc = Bool (*)(Region* newReg, Region* reg1, Region* reg2);
using UnionProc = Bool (*)(Region* newReg, Region* reg1, Region* reg2);
using SubtractProc = Bool (*)(Region* regD, Region* regM, Region* regS);
using InverseProc = Bool (*)(Region* newReg, Region* reg1, const Box* invRect);
using RegionResetProc = void (*)(Region* pReg, const Box* pBox);
using TranslateRegionProc = void (*)(Region* pReg, INT32 dx, INT32 dy);
using RectInProc = int (*)(Region* pReg, const Box* pBox);
using PointInRegionProc = Bool (*)(Region* pReg, int x, int y, Box* pBox);
using RegionNotEmptyProc = Bool (*)(Region* pReg);
using RegionEmptyProc = void (*)(Region* pReg);
using RegionExtentsProc = Box* (*)(Region* pReg);
using RegionAppendProc = Bool (*)(Region* dst, Region* src);
using RegionValidateProc = Bool (*)(Region* badreg, Bool* pOverlap);
using BitmapToRegionProc = Region* (*)(Pixmap* pPix);
using RectsToRegionProc = Region* (*)(int nrects, const Rectangle* prect, int ctype);
using SendGraphicsExposeProc = void (*)(Client* client, Region* pRgn, XID drawable, int major,
                                        int minor);
using ScreenBlockHandlerProc = void (*)(int screenIndex, pointer blockData,
                                        struct timeval** pTimeout, pointer pReadmask);
using ScreenWakeupHandlerProc = void (*)(int screenIndex, pointer wakeupData, int result,
                                         pointer pReadmask);
using CreateScreenResourcesProc = Bool (*)(Screen* pScreen);
using ModifyPixmapHeaderProc = Bool (*)(Pixmap* pPixmap, int width, int height, int depth,
                                        int bitsPerPixel, int devKind, pointer pPixData);
using MarkWindowProc = void (*)(Window* pWin);
using MarkOverlappedWindowsProc = Bool (*)(Window* parent, Window* firstChild, Window** ppLayerWin);
using ChangeSaveUnderProc = Bool (*)(Window* pLayerWin, Window* firstChild);
using PostChangeSaveUnderProc = void (*)(Window* pLayerWin, Window* firstChild);
using MoveWindowProc = void (*)(Window* pWin, int x, int y, Window* pSib, ValidateKind kind);
using ResizeWindowProc = void (*)(Window* pWin, int x, int y, unsigned w, unsigned h, Window* pSib);
using GetLayerWindowProc = Window* (*)(Window* pWin);
using HandleExposuresProc = void (*)(Window* pWin);
using ReparentWindowProc = void (*)(Window* pWin, Window* pPriorParent);
using SetShapeProc = void (*)(Window* pWin);
using ChangeBorderWidthProc = void (*)(Window* pWin, unsigned width);
using MarkUnrealizedWindowProc = void (*)(Window* pChild, Window* pWin, Bool fromConfigure);

struct Screen {
    int myNum;
    XID id; // the root window
    INT16 width, height;
    INT16 mmWidth, mmHeight;
    INT16 numDepths;
    CARD8 rootDepth;
    Depth* allowedDepths;
    VisualID rootVisual;
    XID defColormap;
    INT16 minInstalledCmaps, maxInstalledCmaps;
    CARD8 backingStoreSupport, saveUnderSupport;
    CARD32 whitePixel, blackPixel;
    CARD32 rgf; // bit i + 1 set while scratch GC i is handed out
    GC* GCperDepth[MAXFORMATS + 1];
    Pixmap* defaultStipple;
    pointer devPrivate;
    INT16 numVisuals;
    Visual* visuals;
    PrivateSizes windowPrivates; // totalSize starts at the Window record's size
    PrivateSizes gcPrivates;     // ... the GC record's

    CloseScreenProc CloseScreen;
    QueryBestSizeProc QueryBestSize;
    SaveScreenProc SaveScreen;
    GetImageProc GetImage;
    GetSpansProc GetSpans;
    PointerNonInterestBoxProc PointerNonInterestBox; // may stay empty
    SourceValidateProc SourceValidate;               // may stay empty

    CreateWindowProc CreateWindow;
    DestroyWindowProc DestroyWindow;
    PositionWindowProc PositionWindow;
    ChangeWindowAttributesProc ChangeWindowAttributes;
    RealizeWindowProc RealizeWindow;
    UnrealizeWindowProc UnrealizeWindow;
    ValidateTreeProc ValidateTree;
    PostValidateTreeProc PostValidateTree; // may stay empty
    WindowExposuresProc WindowExposures;
    PaintWindowProc PaintWindowBackground;
    PaintWindowProc PaintWindowBorder;
    CopyWindowProc CopyWindow;
    ClearToBackgroundProc ClearToBackground;
    ClipNotifyProc ClipNotify; // may stay empty

    CreatePixmapProc CreatePixmap;
    DestroyPixmapProc DestroyPixmap;

    SaveDoomedAreasProc SaveDoomedAreas;
    RestoreAreasProc RestoreAreas;
    ExposeCopyProc ExposeCopy;
    TranslateBackingStoreProc TranslateBackingStore;
    ClearBackingStoreProc ClearBackingStore;
    DrawGuaranteeProc DrawGuarantee;

    RealizeFontProc RealizeFont;
    UnrealizeFontProc UnrealizeFont;

    ConstrainCursorProc ConstrainCursor;
    CursorLimitsProc CursorLimits;
    DisplayCursorProc DisplayCursor;
    RealizeCursorProc RealizeCursor;
    UnrealizeCursorProc UnrealizeCursor;
    RecolorCursorProc RecolorCursor;
    SetCursorPositionProc SetCursorPosition;

    CreateGCProc CreateGC;

    CreateColormapProc CreateColormap;
    DestroyColormapProc DestroyColormap;
    InstallColormapProc InstallColormap;
    UninstallColormapProc UninstallColormap;
    ListInstalledColormapsProc ListInstalledColormaps;
    StoreColorsProc StoreColors;
    ResolveColorProc ResolveColor;

    RegionCreateProc RegionCreate;
    RegionInitProc RegionInit;
    RegionCopyProc RegionCopy;
    RegionDestroyProc RegionDestroy;
    RegionUninitProc RegionUninit;
    IntersectProc Intersect;
    UnionProc Union;
    SubtractProc Subtract;
    InverseProc Inverse;
    RegionResetProc RegionReset;
    TranslateRegionProc TranslateRegion;
    RectInProc RectIn;
    PointInRegionProc PointInRegion;
    RegionNotEmptyProc RegionNotEmpty;
    RegionEmptyProc RegionEmpty;
    RegionExtentsProc RegionExtents;
    RegionAppendProc RegionAppend;
    RegionValidateProc RegionValidate;
    BitmapToRegionProc BitmapToRegion;
    RectsToRegionProc RectsToRegion;
    SendGraphicsExposeProc SendGraphicsExpose;

    ScreenBlockHandlerProc BlockHandler;
    ScreenWakeupHandlerProc WakeupHandler;
    pointer blockData;
    pointer wakeupData;

    DevUnion* devPrivates;

    CreateScreenResourcesProc CreateScreenResources; // may stay empty
    ModifyPixmapHeaderProc ModifyPixmapHeader;

    Pixmap* pScratchPixmap;      // a header kept for reuse
    PrivateSizes pixmapPrivates; // ... the Pixmap record's, kept a multiple of 4

    MarkWindowProc MarkWindow;
    MarkOverlappedWindowsProc MarkOverlappedWindows;
    ChangeSaveUnderProc ChangeSaveUnder;
    PostChangeSaveUnderProc PostChangeSaveUnder;
    MoveWindowProc MoveWindow;
    ResizeWindowProc ResizeWindow;
    GetLayerWindowProc GetLayerWindow;
    HandleExposuresProc HandleExposures;
    ReparentWindowProc ReparentWindow; // may stay empty
    SetShapeProc SetShape;
    ChangeBorderWidthProc ChangeBorderWidth;
    MarkUnrealizedWindowProc MarkUnrealizedWindow;
};

// Whether every slot that must be filled by the end of screen set-up is:
// all but PointerNonInterestBox, SourceValidate, PostValidateTree,
// ClipNotify, ReparentWindow and CreateScreenResources.
bool ScreenSlotsComplete(const Screen* pScreen);
// The name of the first required slot left empty, or null.
const char* FirstEmptyScreenSlot(const Screen* pScreen);
// The name of the first empty slot of a GC's function and operation tables,
// or null when every one is filled.
const char* FirstEmptyGCSlot(const GC* pGC);

// The protocol's byte and bit orders.
constexpr int LSBFirst = 0;
constexpr int MSBFirst = 1;

struct PixmapFormat {
    CARD8 depth;
    CARD8 bitsPerPixel;
    CARD8 scanlinePad;
};

struct ScreenInfo {
    int imageByteOrder;
    int bitmapScanlineUnit;
    int bitmapScanlinePad;
    int bitmapBitOrder;
    int numPixmapFormats;
    PixmapFormat formats[MAXFORMATS];
    int arraySize;
    int numScreens;
    Screen* screens[MAXSCREENS];
    int numVideoScreens;
};

extern ScreenInfo screenInfo;
extern Window* WindowTable[MAXSCREENS]; // the root window of each screen

// Scanline padding of pixmaps, per depth.
struct PixmapPaddingInfo {
    int padRoundUp; // pixels per pad unit - 1
    int padPixelsLog2;
    int padBytesLog2;
    int notPower2;     // bits per pixel not a power of two (24)
    int bytesPerPixel; // only when notPower2
};
extern PixmapPaddingInfo PixmapWidthPaddingInfo[33];

// Fills the padding row of one pixmap format; false for a size or pad
// the server does not know.
bool SetPixmapWidthPadding(const PixmapFormat& format);

// Bytes of one padded scanline of a pixmap of that width and depth.
inline int PixmapBytePad(int width, int depth) {
    const PixmapPaddingInfo& p = PixmapWidthPaddingInfo[depth];
    if (p.notPower2)
        return ((width * p.bytesPerPixel + p.bytesPerPixel) >> p.padBytesLog2) << p.padBytesLog2;
    return ((width + p.padRoundUp) >> p.padPixelsLog2) << p.padBytesLog2;
}

// Bits per pixel of the pixmap format of a depth (the depth itself when
// the server has no such format).
inline int BitsPerPixelOfDepth(int depth) {
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (screenInfo.formats[i].depth == depth) return screenInfo.formats[i].bitsPerPixel;
    return depth;
}

// Whether the screen lists the depth among its allowed ones.
inline bool ScreenHasDepth(const Screen* pScreen, unsigned depth) {
    for (int i = 0; i < pScreen->numDepths; i++)
        if (pScreen->allowedDepths[i].depth == depth) return true;
    return false;
}

// Frees the three private-size tables, the privates array and the record;
// what the slots allocated is the CloseScreen chain's.
void FreeScreen(Screen* pScreen);
