// The two records of the acceleration architecture: what the driver offers
// (its primitives, capability flags and memory limits) and what the layer
// builds from it for the GC operations.  One accelerated screen, so one
// plain global of each, keeping its values across server generations.
#pragma once

#include "base/misc.h"

// Lets the layer draw through tables of function pointers instead of naming a driver. AccelInfoRec
// holds the engine primitives with the flags and limits that say how they may be called; GCInfoRec
// holds whole GC operations and the software routines behind them. A primitive is normally used as
// one Setup call, any number of matching Subsequent calls, then Sync before the processor touches
// the same memory. Both records are shared globals, so a caller must finish its Subsequent calls
// before other code issues a different Setup.
struct Arc;
struct Box;
struct CharInfo;
struct Drawable;
struct GC;
struct Pixmap;
struct Rectangle;
struct Region;
struct ScreenDriverRec;
struct Segment;
struct Window;

// AccelFlags.
constexpr unsigned ACCEL_SYNC_NEEDED = 0x1;
constexpr unsigned ACCEL_PIXMAP_CACHE = 0x2;
constexpr unsigned ACCEL_SCRATCH_NO_SYNC = 0x4;
constexpr unsigned ACCEL_NO_STIPPLE_CACHE = 0x8;
constexpr unsigned ACCEL_HW_CLIP = 0x20;
constexpr unsigned ACCEL_TWO_POINT_LINES = 0x40;
constexpr unsigned ACCEL_TWO_POINT_NO_LAST = 0x80;
constexpr unsigned ACCEL_PATTERN_SCREEN_ORIGIN = 0x100;
constexpr unsigned ACCEL_PATTERN_TRANSPARENCY = 0x200;
constexpr unsigned ACCEL_PATTERN_ALIGN_64 = 0x400;
// The engine takes only copies whose xdir and ydir are equal. For a mixed pair
// cvnScreenToScreenBitBlt either passes one direction for both axes or copies row by row.
constexpr unsigned ACCEL_COPY_SAME_DIRECTIONS = 0x800;
// The engine cannot copy with xdir -1. cvnScreenToScreenBitBlt then cuts a box that moves right
// along its own rows into strips of at most 16 pixels and issues them from the right.
constexpr unsigned ACCEL_COPY_LEFT_TO_RIGHT = 0x1000;
// Without this bit the small expansion test calls Sync after the data of each rectangle, before it
// sets up the next one.
constexpr unsigned ACCEL_CPU_EXPAND_NO_SYNC = 0x2000;
constexpr unsigned ACCEL_PATTERN_WIDTH_64 = 0x8000;
constexpr unsigned ACCEL_MONO_PATTERN_BITS = 0x10000;
constexpr unsigned ACCEL_PATTERN_OFFSETS = 0x20000;
constexpr unsigned ACCEL_MONO_PATTERN_MSB_FIRST = 0x40000;
constexpr unsigned ACCEL_MONO_PATTERN_TRANSPARENT = 0x80000;
constexpr unsigned ACCEL_NO_TEXT = 0x100000;
constexpr unsigned ACCEL_PATTERN_FROM_CACHED_TILE = 0x200000;
constexpr unsigned ACCEL_DASH_POWER_OF_TWO = 0x400000;
constexpr unsigned ACCEL_DASH_MSB_FIRST = 0x800000;
constexpr unsigned ACCEL_NO_DOUBLE_DASH = 0x2000000;

// ColorExpandFlags; the low seven bits are GC restriction flags.
constexpr unsigned CE_SCANLINE_NO_PAD = 0x800;
// Rows start on a byte boundary: a row 10 pixels wide takes 2 bytes, so 10 rows fill 5 words.
constexpr unsigned CE_SCANLINE_PAD_BYTE = 0x1000;
// Rows start on a 32-bit boundary: the same 10 rows take 10 words, one for each row.
constexpr unsigned CE_SCANLINE_PAD_DWORD = 0x2000;
// The engine wants an even number of 32-bit words, so an odd transfer is followed by one zero
// word; 5 words are sent as 6.
constexpr unsigned CE_PAD_TO_QWORD = 0x4000;
// Data words all go to the one address CPUToScreenColorExpandBase. Without the bit they are
// written to rising addresses from there.
constexpr unsigned CE_FIXED_BASE = 0x8000;
constexpr unsigned CE_TRANSPARENT_ONLY = 0x10000;
// Each pixel takes three bits of mono data instead of one, which triples the transfer: 62400 bytes
// rather than 20800 for 416 by 400 pixels.
constexpr unsigned CE_TRIPLE_BITS_24BPP = 0x20000;
constexpr unsigned CE_SCANLINE_ANY_WIDTH = 0x40000;
constexpr unsigned CE_MSB_FIRST = 0x200000;
constexpr unsigned CE_LEFT_EDGE_SKIP = 0x400000;
constexpr unsigned CE_LEFT_EDGE_SKIP_ANY_X = 0x800000;

// GC restriction flags.
constexpr unsigned RESTRICT_COPY_ROP = 0x1;
constexpr unsigned RESTRICT_FULL_PLANEMASK = 0x2;
constexpr unsigned RESTRICT_SINGLE_CLIP_RECT = 0x4;
constexpr unsigned RESTRICT_EQUAL_RGB_BYTES = 0x8;
constexpr unsigned RESTRICT_OPAQUE_ONLY = 0x10;
constexpr unsigned RESTRICT_NO_CAP_NOT_LAST = 0x20;
// The seventh and highest restriction bit. The CE_ flags start at 0x800, so both kinds fit in one
// unsigned without clashing.
constexpr unsigned RESTRICT_TRANSPARENT_COPY_ROP = 0x40;

using cvnBoxProc = void (*)(Drawable* pDraw, GC* pGC, int nBox, Box* pBox);
using cvnTextProc = void (*)(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                             CharInfo** ppci, pointer pglyphBase);
using cvnBitmapProc = void (*)(int x, int y, int w, int h, unsigned char* src, int srcwidth,
                               int srcx, int srcy, int bg, int fg, int rop, unsigned planemask);
using cvnImageProc = void (*)(int x, int y, int w, int h, unsigned char* src, int srcwidth, int rop,
                              unsigned planemask);
using cvnSolidLineProc = void (*)(Drawable* pDraw, GC* pGC, int x, int y, int len);
using cvnBresProc = void (*)(Drawable* pDraw, GC* pGC, int signdx, int signdy, int axis, int x,
                             int y, int e, int e1, int e2, int len);
using cvnGetLongWidthProc = void (*)(Drawable* pDraw, int* nlwidth, unsigned long** addr);

// A null pointer means the driver does not offer that primitive, so callers test a hook, or rely
// on a flag that promises it, before calling. The Setup hooks load what stays the same for a run
// (colours, rop, planemask, direction) and the Subsequent hooks pass only geometry, which is why a
// run of boxes needs one Setup.
struct AccelInfoRec {
    cvnBoxProc FillRectSolid = nullptr;
    cvnBoxProc FillRectTiled = nullptr;
    cvnBoxProc FillRectTiledFallBack = nullptr;
    cvnBoxProc FillRectStippled = nullptr;
    cvnBoxProc FillRectStippledFallBack = nullptr;
    cvnBoxProc FillRectOpaqueStippled = nullptr;
    cvnBoxProc FillRectOpaqueStippledFallBack = nullptr;
    cvnTextProc PolyTextTE = nullptr;
    cvnTextProc PolyTextNonTE = nullptr;
    cvnTextProc ImageTextTE = nullptr;
    cvnTextProc ImageTextNonTE = nullptr;
    void (*FillSpansSolid)(int n, Point* ppt, int* pwidth, int fSorted, int color,
                           int rop) = nullptr;
    // Optional replacement for cvnScreenToScreenBitBlt. It receives a list cvnDoBitBlt has already
    // ordered for xdir and ydir, so it must draw the boxes in the order given or overlapping
    // copies read pixels already overwritten.
    void (*ScreenToScreenBitBlt)(int nbox, Point* pptSrc, Box* pbox, int xdir, int ydir, int rop,
                                 unsigned planemask) = nullptr;
    cvnBitmapProc WriteBitmap = nullptr;
    cvnBitmapProc WriteBitmapFallBack = nullptr;
    void (*SetupForFillRectSolid)(int color, int rop, unsigned planemask) = nullptr;
    // Uses the colour, rop and planemask of the last SetupForFillRectSolid; w and h are sizes, not
    // end coordinates.
    void (*SubsequentFillRectSolid)(int x, int y, int w, int h) = nullptr;
    // n one-row fills, each x, y and a positive width in row[3i...]: as n
    // SubsequentFillRectSolid calls.  Optional; drivers that queue their
    // writes take them together.
    void (*SubsequentFillRowsSolid)(int n, const int* row) = nullptr;
    void (*SubsequentFillTrapezoidSolid)(int ytop, int height, int left, int dxL, int dyL, int eL,
                                         int right, int dxR, int dyR, int eR) = nullptr;
    // xdir and ydir are 1 or -1 and give the order in which pixels are moved. The copies between
    // windows pass -1 as transparency_color.
    void (*SetupForScreenToScreenCopy)(int xdir, int ydir, int rop, unsigned planemask,
                                       int transparency_color) = nullptr;
    // x1, y1 is the source and x2, y2 the destination, both given as the top left corner even when
    // a direction is -1. An engine that has to start at another corner needs its driver to work
    // that corner out from w and h.
    void (*SubsequentScreenToScreenCopy)(int x1, int y1, int x2, int y2, int w, int h) = nullptr;
    void (*SubsequentBresenhamLine)(int x1, int y1, int octant, int err, int e1, int e2,
                                    int length) = nullptr;
    void (*SubsequentTwoPointLine)(int x1, int y1, int x2, int y2, int bias) = nullptr;
    void (*SetClippingRectangle)(int x1, int y1, int x2, int y2) = nullptr;
    // patternx and patterny name the place in video memory where the pattern lies. The benchmark
    // uses 0, 400, so rows 400 to 407 must exist even when the filled area ends above them.
    void (*SetupFor8x8PatternFill)(int patternx, int patterny, int rop, unsigned planemask,
                                   int transparency_color) = nullptr;
    void (*Subsequent8x8PatternFill)(int patternx, int patterny, int x, int y, int w,
                                     int h) = nullptr;
    void (*SetupFor8x8PatternColorExpand)(int patternx, int patterny, int bg, int fg, int rop,
                                          unsigned planemask) = nullptr;
    void (*Subsequent8x8PatternColorExpand)(int patternx, int patterny, int x, int y, int w,
                                            int h) = nullptr;
    void (*SetupForCPUToScreenColorExpand)(int bg, int fg, int rop, unsigned planemask) = nullptr;
    // Only announces the rectangle. The caller must then send exactly the mono data for it, padded
    // as ColorExpandFlags says, through CPUToScreenColorExpandBase.
    void (*SubsequentCPUToScreenColorExpand)(int x, int y, int w, int h, int skipleft) = nullptr;
    void (*SetupForScreenToScreenColorExpand)(int bg, int fg, int rop,
                                              unsigned planemask) = nullptr;
    void (*SubsequentScreenToScreenColorExpand)(int srcx, int srcy, int x, int y, int w,
                                                int h) = nullptr;
    // Takes the whole destination rectangle at once; each
    // SubsequentScanlineScreenToScreenColorExpand call then supplies the source of the next row,
    // so a height of 400 needs 400 calls.
    void (*SetupForScanlineScreenToScreenColorExpand)(int x, int y, int w, int h, int bg, int fg,
                                                      int rop, unsigned planemask) = nullptr;
    void (*SubsequentScanlineScreenToScreenColorExpand)(int srcaddr) = nullptr;
    cvnImageProc ImageWrite = nullptr;
    cvnImageProc ImageWriteFallBack = nullptr;
    cvnSolidLineProc VerticalLineFallBack = nullptr;
    cvnBresProc BresenhamLineFallBack = nullptr;
    cvnGetLongWidthProc GetLongWidthAndPointer = nullptr;
    void (*SetupForDashedLine)(int fg, int bg, int rop, unsigned planemask, int size) = nullptr;
    void (*SubsequentDashedBresenhamLine)(int x1, int y1, int octant, int err, int e1, int e2,
                                          int length, int start) = nullptr;
    void (*SubsequentDashedTwoPointLine)(int x1, int y1, int x2, int y2, int bias,
                                         int start) = nullptr;
    // Waits for the engine. It must be set whenever ACCEL_SYNC_NEEDED is, because
    // cvnScreenToScreenBitBlt calls it on the strength of that flag alone; cvnWaitForEngine tests
    // the pointer itself.
    void (*Sync)() = nullptr;
    unsigned AccelFlags = 0;
    unsigned ColorExpandFlags = 0;
    unsigned char* CPUToScreenColorExpandBase = nullptr;
    unsigned char* CPUToScreenColorExpandEnd = nullptr;
    // Bytes that may be written upwards from CPUToScreenColorExpandBase before starting again at
    // the base. The large expansion test takes 0 or less as no limit.
    int CPUToScreenColorExpandRange = 0;
    unsigned char* FramebufferBase = nullptr;
    // Counted in pixels and used as the row pitch: 1024 at 16 bits per pixel gives a stride of
    // 2048 bytes.
    int FramebufferWidth = 0;
    // The benchmark divides this by 8 for the bytes per pixel and draws nothing when the result is
    // 0, as it is with the default.
    int FramebufferBitsPerPixel = 0;
    unsigned FullPlanemask = 0xFF;
    int ScratchBufferOffset = 0;
    unsigned char* ScratchBufferAddress = nullptr;
    int ScratchBufferSize = 0;
    int ScratchLineFactor = 2;
    int ErrorTermBits = 0;
    // The benchmark reads the memory size and options through this pointer. While it is null the
    // size counts as 0 and no test fits.
    ScreenDriverRec* ScreenDriver = nullptr;
    int PixmapCacheMemoryStart = 0;
    int PixmapCacheMemoryEnd = 0;
    int DashPatternMaxLength = 0;
    CARD32* DashPatternBuffer = nullptr;
};

using cvnPolyFillRectProc = void (*)(Drawable* pDraw, GC* pGC, int nrect, Rectangle* prect);
using cvnPolyArcProc = void (*)(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs);
using cvnFillPolygonProc = void (*)(Drawable* pDraw, GC* pGC, int shape, int mode, int count,
                                    Point* pPts);
using cvnPolyRectangleProc = void (*)(Drawable* pDraw, GC* pGC, int nrects, Rectangle* pRects);
using cvnPolylinesProc = void (*)(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt);
using cvnPolySegmentProc = void (*)(Drawable* pDraw, GC* pGC, int nseg, Segment* pSegs);
using cvnGlyphBltProc = void (*)(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                 CharInfo** ppci, pointer pglyphBase);
using cvnFillSpansProc = void (*)(Drawable* pDraw, GC* pGC, int n, Point* ppt, int* pwidth,
                                  int fSorted);
using cvnCopyAreaProc = Region* (*)(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy,
                                    int w, int h, int dstx, int dsty);
using cvnCopyWindowProc = void (*)(Window* pWin, Point ptOldOrg, Region* prgnSrc);
using cvnBitBltProc = Region* (*)(Drawable* pSrc, Drawable* pDst, GC* pGC, int srcx, int srcy,
                                  int w, int h, int dstx, int dsty,
                                  void (*doBitBlt)(Drawable*, Drawable*, int, Region*, Point*,
                                                   unsigned long, unsigned long),
                                  unsigned long bitPlane);
using cvnCopyPlaneProc = void (*)(Drawable* pSrc, Drawable* pDst, int rop, Region* prgnDst,
                                  Point* pptSrc, unsigned long planemask, unsigned long bitPlane);

// Most operations are paired with a flags word that starts at 0; the FallBack entries have none.
// These pointers also start null, and cvnCopyArea and cvnCopyWindow call their fallbacks without a
// test, so those must be filled in before the first copy.
struct GCInfoRec {
    cvnPolyFillRectProc PolyFillRectSolid = nullptr;
    unsigned PolyFillRectSolidFlags = 0;
    cvnPolyFillRectProc PolyFillRectTiled = nullptr;
    unsigned PolyFillRectTiledFlags = 0;
    cvnPolyFillRectProc PolyFillRectStippled = nullptr;
    unsigned PolyFillRectStippledFlags = 0;
    unsigned StippledExpandFlags = 0;
    cvnPolyFillRectProc PolyFillRectOpaqueStippled = nullptr;
    unsigned PolyFillRectOpaqueStippledFlags = 0;
    unsigned OpaqueStippledExpandFlags = 0;
    cvnPolyArcProc PolyFillArcSolid = nullptr;
    unsigned PolyFillArcSolidFlags = 0;
    cvnFillPolygonProc FillPolygonSolid = nullptr;
    unsigned FillPolygonSolidFlags = 0;
    cvnPolyRectangleProc PolyRectangleSolid = nullptr;
    unsigned PolyRectangleSolidFlags = 0;
    cvnPolylinesProc PolyLineSolid = nullptr;
    unsigned PolyLineSolidFlags = 0;
    cvnPolySegmentProc PolySegmentSolid = nullptr;
    unsigned PolySegmentSolidFlags = 0;
    cvnGlyphBltProc PolyGlyphBltNonTE = nullptr;
    unsigned PolyGlyphBltNonTEFlags = 0;
    cvnGlyphBltProc PolyGlyphBltTE = nullptr;
    unsigned PolyGlyphBltTEFlags = 0;
    cvnGlyphBltProc ImageGlyphBltNonTE = nullptr;
    unsigned ImageGlyphBltNonTEFlags = 0;
    cvnGlyphBltProc ImageGlyphBltTE = nullptr;
    unsigned ImageGlyphBltTEFlags = 0;
    cvnFillSpansProc FillSpansSolid = nullptr;
    unsigned FillSpansSolidFlags = 0;
    cvnFillSpansProc FillSpansTiled = nullptr;
    unsigned FillSpansTiledFlags = 0;
    cvnFillSpansProc FillSpansStippled = nullptr;
    unsigned FillSpansStippledFlags = 0;
    cvnFillSpansProc FillSpansOpaqueStippled = nullptr;
    unsigned FillSpansOpaqueStippledFlags = 0;
    cvnCopyAreaProc CopyArea = nullptr;
    unsigned CopyAreaFlags = 0;
    cvnPolylinesProc PolyLineDashed = nullptr;
    unsigned PolyLineDashedFlags = 0;
    cvnPolySegmentProc PolySegmentDashed = nullptr;
    unsigned PolySegmentDashedFlags = 0;
    cvnFillSpansProc FillSpansFallBack = nullptr;
    cvnFillPolygonProc FillPolygonFallBack = nullptr;
    cvnPolylinesProc PolylinesFallBack = nullptr;
    cvnGlyphBltProc PolyGlyphBltFallBack = nullptr;
    cvnGlyphBltProc ImageGlyphBltFallBack = nullptr;
    // Does the whole job of cvnCopyWindow while cvnVTSema is clear, and gets the region
    // untranslated.
    cvnCopyWindowProc CopyWindowFallBack = nullptr;
    // Takes the copies in which either side is not a window, and all copies while cvnVTSema is
    // clear.
    cvnCopyAreaProc CopyAreaFallBack = nullptr;
    // Works out the clipped boxes and source points, then draws through the doBitBlt it is handed;
    // cvnCopyArea passes cvnDoBitBlt.
    cvnBitBltProc BitBltFallBack = nullptr;
    cvnCopyPlaneProc CopyPlane1toNFallBack = nullptr;
    cvnPolyFillRectProc PolyFillRectFallBack = nullptr;
};

extern AccelInfoRec cvnAccelInfoRec;
extern GCInfoRec cvnGCInfoRec;

// Routines that only queue engine work may return without waiting for it:
// cvnLeaveEngineRunning marks the engine busy, and the next processor access
// to a window's pixels (through the colour framebuffer) or cvnWaitForEngine
// waits once.  A driver's initialisation forgets a mark left by another.
extern bool cvnEngineRunning;
// Does nothing without ACCEL_SYNC_NEEDED. Call it after queueing the work, in place of Sync, not
// as well as it.
void cvnLeaveEngineRunning();
void cvnWaitForEngine();

// Only stores the three values; it neither touches the memory nor checks the range. It has to come
// before cvnBench if nothing else has set ScreenDriver.
void cvnInitPixmapCache(ScreenDriverRec* infoRec, int memoryStart, int memoryEnd);
