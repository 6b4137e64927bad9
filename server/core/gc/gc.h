// Graphics contexts: the record, its management and drawing tables, and
// the device-independent operations on it.
#pragma once

#include "core/resource/privates.h"
#include "core/screen/drawable.h"
#include "core/screen/pixmap.h"

struct Screen;
struct Font;
struct Region;
struct CharInfo;
struct Client;

// Figures the drawing operations take.
struct Segment {
    INT16 x1, y1, x2, y2;
};
struct Arc {
    INT16 x, y;
    CARD16 width, height;
    INT16 angle1, angle2; // 64ths of a degree
};

// Raster functions.
constexpr int GXclear = 0x0;
constexpr int GXand = 0x1;
constexpr int GXandReverse = 0x2;
constexpr int GXcopy = 0x3;
constexpr int GXandInverted = 0x4;
constexpr int GXnoop = 0x5;
constexpr int GXxor = 0x6;
constexpr int GXor = 0x7;
constexpr int GXnor = 0x8;
constexpr int GXequiv = 0x9;
constexpr int GXinvert = 0xa;
constexpr int GXorReverse = 0xb;
constexpr int GXcopyInverted = 0xc;
constexpr int GXorInverted = 0xd;
constexpr int GXnand = 0xe;
constexpr int GXset = 0xf;

constexpr unsigned LineSolid = 0, LineOnOffDash = 1, LineDoubleDash = 2;
constexpr unsigned CapNotLast = 0, CapButt = 1, CapRound = 2, CapProjecting = 3;
constexpr unsigned JoinMiter = 0, JoinRound = 1, JoinBevel = 2;
constexpr unsigned FillSolid = 0, FillTiled = 1, FillStippled = 2, FillOpaqueStippled = 3;
constexpr unsigned EvenOddRule = 0, WindingRule = 1;
constexpr unsigned ArcChord = 0, ArcPieSlice = 1;
constexpr unsigned ClipByChildren = 0, IncludeInferiors = 1;

// Attribute bits of a value mask, in the order values are taken.
constexpr Mask GCFunction = 1u << 0;
constexpr Mask GCPlaneMask = 1u << 1;
constexpr Mask GCForeground = 1u << 2;
constexpr Mask GCBackground = 1u << 3;
constexpr Mask GCLineWidth = 1u << 4;
constexpr Mask GCLineStyle = 1u << 5;
constexpr Mask GCCapStyle = 1u << 6;
constexpr Mask GCJoinStyle = 1u << 7;
constexpr Mask GCFillStyle = 1u << 8;
constexpr Mask GCFillRule = 1u << 9;
constexpr Mask GCTile = 1u << 10;
constexpr Mask GCStipple = 1u << 11;
constexpr Mask GCTileStipXOrigin = 1u << 12;
constexpr Mask GCTileStipYOrigin = 1u << 13;
constexpr Mask GCFont = 1u << 14;
constexpr Mask GCSubwindowMode = 1u << 15;
constexpr Mask GCGraphicsExposures = 1u << 16;
constexpr Mask GCClipXOrigin = 1u << 17;
constexpr Mask GCClipYOrigin = 1u << 18;
constexpr Mask GCClipMask = 1u << 19;
constexpr Mask GCDashOffset = 1u << 20;
constexpr Mask GCDashList = 1u << 21;
constexpr Mask GCArcMode = 1u << 22;
constexpr Mask GCAllBits = 0x7fffff;

// The top bit of a GC's serial number: changed since its last validation.
constexpr CARD32 GC_CHANGE_SERIAL_BIT = 0x80000000;

// Client clip kinds; the rectangle kinds are only handed to ChangeClip.
constexpr int ClipNone = 0;
constexpr int ClipPixmap = 1;
constexpr int ClipRegion = 2;
constexpr int ClipUnsorted = 6;
constexpr int ClipYSorted = 10;
constexpr int ClipYXSorted = 14;
constexpr int ClipYXBanded = 18;

// Orderings a client claims for its clip rectangles.
constexpr int Unsorted = 0;
constexpr int YSorted = 1;
constexpr int YXSorted = 2;
constexpr int YXBanded = 3;

struct GCFuncs {
    void (*ValidateGC)(GC* pGC, Mask changes, Drawable* pDrawable);
    void (*ChangeGC)(GC* pGC, Mask mask);
    void (*CopyGC)(GC* pGCSrc, Mask mask, GC* pGCDst);
    void (*DestroyGC)(GC* pGC);
    void (*ChangeClip)(GC* pGC, int type, pointer pvalue, int nrects);
    void (*DestroyClip)(GC* pGC);
    void (*CopyClip)(GC* pgcDst, GC* pgcSrc);
    DevUnion devPrivate;
};

struct GCOps {
    void (*FillSpans)(Drawable* pDrawable, GC* pGC, int nInit, Point* pptInit, int* pwidthInit,
                      int fSorted);
    void (*SetSpans)(Drawable* pDrawable, GC* pGC, char* psrc, Point* ppt, int* pwidth, int nspans,
                     int fSorted);
    void (*PutImage)(Drawable* pDrawable, GC* pGC, int depth, int x, int y, int w, int h,
                     int leftPad, int format, char* pBits);
    Region* (*CopyArea)(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                        int dstx, int dsty);
    Region* (*CopyPlane)(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy, int w, int h,
                         int dstx, int dsty, unsigned long bitPlane);
    void (*PolyPoint)(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit);
    void (*Polylines)(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit);
    void (*PolySegment)(Drawable* pDrawable, GC* pGC, int nseg, Segment* pSegs);
    void (*PolyRectangle)(Drawable* pDrawable, GC* pGC, int nrects, Rectangle* pRects);
    void (*PolyArc)(Drawable* pDrawable, GC* pGC, int narcs, Arc* parcs);
    void (*FillPolygon)(Drawable* pDrawable, GC* pGC, int shape, int mode, int count, Point* pPts);
    void (*PolyFillRect)(Drawable* pDrawable, GC* pGC, int nrectFill, Rectangle* prectInit);
    void (*PolyFillArc)(Drawable* pDrawable, GC* pGC, int narcs, Arc* parcs);
    int (*PolyText8)(Drawable* pDrawable, GC* pGC, int x, int y, int count, char* chars);
    int (*PolyText16)(Drawable* pDrawable, GC* pGC, int x, int y, int count, unsigned short* chars);
    void (*ImageText8)(Drawable* pDrawable, GC* pGC, int x, int y, int count, char* chars);
    void (*ImageText16)(Drawable* pDrawable, GC* pGC, int x, int y, int count,
                        unsigned short* chars);
    void (*ImageGlyphBlt)(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                          CharInfo** ppci, pointer pglyphBase);
    void (*PolyGlyphBlt)(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                         CharInfo** ppci, pointer pglyphBase);
    void (*PushPixels)(GC* pGC, Pixmap* pBitMap, Drawable* pDst, int w, int h, int x, int y);
    DevUnion devPrivate; // 0 a shared static table, else a private copy
};

struct GC {
    Screen* pScreen;
    CARD8 depth;
    CARD8 alu;
    CARD16 lineWidth;
    CARD16 dashOffset;
    CARD16 numInDashList;
    CARD8* dash; // DefaultDash, or a list owned by this GC
    unsigned lineStyle : 2;
    unsigned capStyle : 2;
    unsigned joinStyle : 2;
    unsigned fillStyle : 2;
    unsigned fillRule : 1;
    unsigned arcMode : 1;
    unsigned subWindowMode : 1;
    unsigned graphicsExposures : 1;
    unsigned clientClipType : 2;
    unsigned miTranslate : 1;
    unsigned tileIsPixel : 1;
    unsigned unused : 16;
    CARD32 planemask;
    CARD32 fgPixel;
    CARD32 bgPixel;
    PixUnion tile;
    Pixmap* stipple;
    Point patOrg;
    Font* font;
    Point clipOrg;
    Point lastWinOrg;
    pointer clientClip;
    Mask stateChanges;
    CARD32 serialNumber;
    GCFuncs* funcs;
    GCOps* ops;
    DevUnion* devPrivates;
};

// The shared dash list of new GCs: 4 on, 4 off.  Never freed.
extern CARD8 DefaultDash[2];

// One attribute value of DoChangeGC and dixChangeGC: a 32-bit value or,
// for tile, stipple, font and clip-mask, an object.
union ChangeGCVal {
    CARD32 val;
    pointer ptr;
};

GC* CreateGC(Drawable* pDrawable, Mask mask, const CARD32* pval, int* pStatus);
int ChangeGC(GC* pGC, Mask mask, const CARD32* pval);
// fPointer: tile, stipple, font and clip-mask words are objects (ptr),
// otherwise IDs (val).  A null object is a bad one, except for clip-mask,
// where it means none.
int DoChangeGC(GC* pGC, Mask mask, const ChangeGCVal* pval, int fPointer);
// Lookups are access-checked for the client when one is given.
int dixChangeGC(Client* client, GC* pGC, Mask mask, const CARD32* pC32, const ChangeGCVal* pUnion);
int CopyGC(GC* pgcSrc, GC* pgcDst, Mask mask);
int FreeGC(pointer value, XID gid);
void SetGCMask(GC* pGC, Mask selectMask, Mask newDataMask);
GC* CreateScratchGC(Screen* pScreen, unsigned depth);
GC* GetScratchGC(unsigned depth, Screen* pScreen);
void FreeScratchGC(GC* pGC);
Bool CreateGCperDepth(int screenNum);
void FreeGCperDepth(int screenNum);
Bool CreateDefaultStipple(int screenNum);
void FreeDefaultStipple(int screenNum);
int SetDashes(GC* pGC, unsigned offset, unsigned ndash, const CARD8* pdash);
int VerifyRectOrder(int nrects, const Rectangle* prects, int ordering);
int SetClipRects(GC* pGC, int xOrigin, int yOrigin, int nrects, const Rectangle* prects,
                 int ordering);
void ValidateGC(Drawable* pDraw, GC* pGC);

// Whether drawing on pDraw needs the GC validated first.
inline bool GCNeedsValidation(const GC* pGC, const Drawable* pDraw) {
    return pGC->serialNumber != pDraw->serialNumber;
}
