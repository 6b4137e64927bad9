// The accelerated primitives: solid fills, screen-to-screen copies and the
// engine sync, in the GLINT, Permedia and Permedia 2 register dialects.
#include "hw/corvane/glint/glintAccel.h"

#include <algorithm>

#include "core/gc/gc.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "os/os.h"

// Drives the chip's engine for solid rectangles and screen copies. An init function fills
// cvnAccelInfoRec with one family's routines. A Setup call then writes the state that a run of
// rectangles shares and keeps what the Subsequent calls need in file-level variables; each
// Subsequent call loads the geometry and starts drawing by writing Render. Fills and copies
// overwrite each other's registers and, on the Permedias, variables, so a Subsequent call is valid
// only after the latest Setup of its own kind. Writes are preceded by a check for input-FIFO room,
// and GLINTSync waits for the engine to finish.
int Bppshift = 0;

namespace {

constexpr CARD32 InFIFOSpace = 0x0018, OutFIFOWords = 0x0020, DMACount = 0x0030,
                 OutputFIFO = 0x2000;
constexpr CARD32 StartXDom = 0x8000, StartXSub = 0x8010, StartY = 0x8020, dY = 0x8028,
                 GLINTCount = 0x8030, Render = 0x8038, RasterizerMode = 0x80A0,
                 RectangleOrigin = 0x80D0, RectangleSize = 0x80D8, PackedDataLimits = 0x8150,
                 ColorDDAMode = 0x87E0, ConstantColor = 0x87E8, LogicalOpMode = 0x8828,
                 FBReadMode = 0x8A80, FBSourceOffset = 0x8A88, FBHardwareWriteMask = 0x8AC0,
                 FBBlockColor = 0x8AC8, PatternRamMode = 0x8AF8, PatternRamData0 = 0x8B00,
                 FilterMode = 0x8C00, GlintSync = 0x8C40;
// Row steps in 16.16 fixed point, like the coordinates shifted left by 16: 0x10000 is +1 and
// 0xFFFF0000 is -1 in two's complement.
constexpr CARD32 yDown = 0x10000, yUp = 0xFFFF0000;
// The word GLINTSync looks for in the output FIFO. It equals (0x8C40 - 0x8000) / 8, GlintSync's
// offset counted in 8-byte steps from 0x8000.
constexpr CARD32 syncTag = 0x188;
// How long a poll of the engine may go on before the chip counts as hung.
constexpr INT32 pollLimitMs = 1000;

const char* Name() {
    return glintInfoRec.name;
}

// Ends the server when the chip has not answered for about a second.
class PollLimit {
  public:
    // The clock is first read by a poll that has to wait: most never do.
    void Check(const char* what) {
        const CARD32 now = GetTimeInMillis();
        // The first call only starts the clock, so one object bounds the total time of the polls
        // made with it. The unsigned difference survives a wrap of the millisecond counter: from
        // 0xFFFFFF00 to 0x100 it is 0x200, or 512 ms.
        if (!started_) {
            started_ = true;
            start_ = now;
        } else if (static_cast<INT32>(now - start_) > pollLimitMs) {
            FatalError("%s: the drawing engine never %s\n", Name(), what);
        }
    }

  private:
    bool started_ = false;
    CARD32 start_ = 0;
};

[[gnu::noinline]] void PollFifo(CARD32 n) {
    PollLimit limit;
    while (GLINT_READ_REG(InFIFOSpace) <= n)
        limit.Check("makes room in its input FIFO");
}

// Room for more than n writes in the input FIFO.  Inline: a row of a
// polygon pays for one read of the space, not for a call.
inline void WaitFifo(CARD32 n) {
    // With UsePCIRetry set nothing is polled; a write that finds the FIFO full is left to be
    // retried on the bus. Otherwise the test is strict, so callers pass one less than the most
    // writes that follow: WaitFifo(4) covers the five writes of a GLINT fill. A write added to a
    // group needs the number raised too.
    if (UsePCIRetry) return;
    if (GLINT_READ_REG(InFIFOSpace) > n) return;
    PollFifo(n);
}

// Free input-FIFO entries, at least n: what one poll gives a group of
// writes sized to it.
inline CARD32 FifoRoom(CARD32 n, CARD32 most) {
    if (UsePCIRetry) return most;
    const CARD32 free = GLINT_READ_REG(InFIFOSpace);
    // This may exceed most, so the caller has to cap it.
    if (free >= n) return free;
    PollFifo(n - 1);
    // PollFifo does not report how much room it found, so only the n entries it waited for can be
    // promised.
    return n;
}

// Fills a 32-bit word with copies of one pixel, as the mask and colour registers are loaded: 0x1F
// at 8 bits per pixel gives 0x1F1F1F1F, 0xF800 at 16 gives 0xF800F800. Values at 24 and 32 bits
// pass unchanged.
CARD32 Replicate(CARD32 v) {
    switch (glintInfoRec.bitsPerPixel) {
    case 8:
        v &= 0xFF;
        return v | v << 8 | v << 16 | v << 24;
    case 16:
        v &= 0xFFFF;
        return v | v << 16;
    }
    return v;
}

// FBReadMode for a copy, by what the operation has to read: clear and set need no pixels, the two
// copy operations only the source (0x200), and the rest are given source and destination (0x600).
CARD32 ReadModeFor(int rop) {
    switch (rop) {
    case GXclear:
    case GXset:
        return pprod;
    case GXcopy:
    case GXcopyInverted:
        return pprod | 0x200;
    }
    return pprod | 0x600;
}

// The operation sits above an enable bit: GXcopy (3) becomes 7, GXxor (6) becomes 13.
CARD32 LogicalOp(int rop) {
    return static_cast<CARD32>(rop) << 1 | 1;
}

CARD32 Bpp() {
    return static_cast<CARD32>(glintInfoRec.bitsPerPixel / 8);
}

// Offset of pixel (x, y) in the frame buffer, in pixels.
int PixelOffset(int x, int y) {
    return y * glintInfoRec.displayWidth + x;
}

// ---- GLINT 500TX and MX ------------------------------------------------------
CARD32 glintMode;
// Kept from the copy setup because the starting row depends on each rectangle's height.
int glintYDir;

void GLINTSetupForFillRectSolid(int color, int rop, unsigned planemask) {
    WaitFifo(5);
    GLINT_WRITE_REG(Replicate(planemask), FBHardwareWriteMask);
    // A plain copy takes its colour from FBBlockColor and reads nothing back. Other operations add
    // 0x400 to read the destination and take the colour from pattern RAM; glintMode carries the
    // matching Render bits to the Subsequent call.
    if (rop == GXcopy) {
        GLINT_WRITE_REG(pprod, FBReadMode);
        GLINT_WRITE_REG(0, PatternRamMode);
        GLINT_WRITE_REG(Replicate(color), FBBlockColor);
        glintMode = 0x8;
    } else {
        GLINT_WRITE_REG(pprod | 0x400, FBReadMode);
        GLINT_WRITE_REG(1, PatternRamMode);
        GLINT_WRITE_REG(Replicate(color), PatternRamData0);
        glintMode = 0x40008;
    }
    GLINT_WRITE_REG(LogicalOp(rop), LogicalOpMode);
    GLINT_WRITE_REG(yDown, dY);
}

void GLINTSubsequentFillRectSolid(int x, int y, int w, int h) {
    WaitFifo(4);
    GLINT_WRITE_REGS<StartXSub, StartXDom, StartY, GLINTCount, Render>(
        (x + w) << 16, x << 16, y << 16, h, glintMode | 0x40);
}

// The horizontal direction is ignored; GLINTAccelInit sets ACCEL_COPY_LEFT_TO_RIGHT to go with
// that.
void GLINTSetupForScreenToScreenCopy(int, int ydir, int rop, unsigned planemask, int) {
    glintYDir = ydir;
    WaitFifo(3);
    GLINT_WRITE_REG(Replicate(planemask), FBHardwareWriteMask);
    GLINT_WRITE_REG(0, PatternRamMode);
    GLINT_WRITE_REG(ReadModeFor(rop), FBReadMode);
    GLINT_WRITE_REG(LogicalOp(rop), LogicalOpMode);
}

void GLINTSubsequentScreenToScreenCopy(int x1, int y1, int x2, int y2, int w, int h) {
    WaitFifo(7);
    // An upward copy starts at the last row of both rectangles, so overlapping rows are read
    // before they are overwritten. With y1 = 10 and h = 5 it begins at row 14 and steps by -1.
    if (glintYDir < 0) {
        y1 += h - 1;
        y2 += h - 1;
        GLINT_WRITE_REG(yUp, dY);
    } else {
        GLINT_WRITE_REG(yDown, dY);
    }
    // Distance from destination to source in pixels, negative when the source lies earlier. At a
    // displayWidth of 1024, copying row 10 to row 20 in the same column gives -10240, written as
    // its 32-bit two's complement.
    GLINT_WRITE_REG(PixelOffset(x1, y1) - PixelOffset(x2, y2), FBSourceOffset);
    GLINT_WRITE_REG(x2 << 16, StartXDom);
    GLINT_WRITE_REG((x2 + w) << 16, StartXSub);
    GLINT_WRITE_REG(y2 << 16, StartY);
    GLINT_WRITE_REG(h, GLINTCount);
    GLINT_WRITE_REG(0x40048, Render);
}

// ---- Permedia --------------------------------------------------------------------
// The mask of a pixel's place in a 32-bit word, by bytes per pixel.
constexpr signed char permediaBppand[4] = {3, 1, 0, 0};
int pmRop;
CARD32 pmMode;
int pmYDir;

void PermediaSetupForFillRectSolid(int color, int rop, unsigned planemask) {
    pmRop = rop;
    WaitFifo(6);
    GLINT_WRITE_REG(Replicate(planemask), FBHardwareWriteMask);
    GLINT_WRITE_REG(0, RasterizerMode);
    if (rop == GXcopy) {
        pmMode = pprod;
        GLINT_WRITE_REG(pprod, FBReadMode);
        GLINT_WRITE_REG(0, ColorDDAMode);
        GLINT_WRITE_REG(Replicate(color), FBBlockColor);
    } else {
        pmMode = pprod | 0x400;
        GLINT_WRITE_REG(1, ColorDDAMode);
        GLINT_WRITE_REG(Replicate(color), ConstantColor);
    }
    GLINT_WRITE_REG(LogicalOp(rop), LogicalOpMode);
    GLINT_WRITE_REG(yDown, dY);
}

void PermediaSubsequentFillRectSolid(int x, int y, int w, int h) {
    if (pmRop == GXcopy) {
        WaitFifo(4);
        GLINT_WRITE_REGS<StartXDom, StartY, GLINTCount, StartXSub, Render>(x << 16, y << 16, h,
                                                                           (x + w) << 16, 0x48u);
        return;
    }
    WaitFifo(6);
    // Start and end are in packed units, while PackedDataLimits holds the exact pixel range. At 8
    // bits per pixel, x = 5 and w = 10 give units 1 up to 5, which span pixels 4 to 19, and the
    // limits cut this to 5 up to 15. Adding 7 before the shift rounds the end up so that the last
    // pixels are not lost.
    const int from = Shiftbpp(x), to = Shiftbpp(x + w + 7);
    GLINT_WRITE_REGS<FBReadMode, PackedDataLimits, StartXDom, StartY, GLINTCount, StartXSub,
                     Render>(pprod | 0x80400, x << 16 | (x + w), from << 16, y << 16, h, to << 16,
                             0x40u);
}

void PermediaSetupForScreenToScreenCopy(int, int ydir, int rop, unsigned planemask, int) {
    pmYDir = ydir;
    pmRop = rop;
    WaitFifo(4);
    GLINT_WRITE_REG(Replicate(planemask), FBHardwareWriteMask);
    GLINT_WRITE_REG(0, ColorDDAMode);
    GLINT_WRITE_REG(0, RasterizerMode);
    // Only remembered here: the Subsequent call writes FBReadMode, since a packed copy adds an
    // alignment offset that differs per rectangle.
    pmMode = ReadModeFor(rop);
    GLINT_WRITE_REG(LogicalOp(rop), LogicalOpMode);
    GLINT_WRITE_REG(ydir > 0 ? yDown : yUp, dY);
}

void PermediaSubsequentScreenToScreenCopy(int x1, int y1, int x2, int y2, int w, int h) {
    const int m = permediaBppand[Bpp() - 1];
    if (pmYDir < 0) {
        y1 += h - 1;
        y2 += h - 1;
    }
    int src, dst;
    // Only plain copies at least 32 pixels wide go packed; the others step pixel by pixel and need
    // no alignment. Both ends are rounded down to a word boundary, so src - dst below is the
    // distance between aligned positions.
    if (w > 31 && pmRop == GXcopy) {
        src = PixelOffset(x1 & ~m, y1);
        dst = PixelOffset(x2 & ~m, y2);
        // The difference between the two positions within a word, modulo 8. At 8 bits per pixel,
        // x1 = 7 and x2 = 8 give 0 - 3, stored as 5.
        const CARD32 offset = ((x2 & m) - (x1 & m)) & 7;
        WaitFifo(7);
        GLINT_WRITE_REG(offset << 20 | 0x80000 | pmMode, FBReadMode);
        GLINT_WRITE_REG(x2 << 16 | (x2 + w), PackedDataLimits);
        GLINT_WRITE_REG(Shiftbpp(x2) << 16, StartXDom);
        GLINT_WRITE_REG(Shiftbpp(x2 + w + 7) << 16, StartXSub);
    } else {
        src = PixelOffset(x1, y1);
        dst = PixelOffset(x2, y2);
        WaitFifo(6);
        GLINT_WRITE_REG(pmMode, FBReadMode);
        GLINT_WRITE_REG(x2 << 16, StartXDom);
        GLINT_WRITE_REG((x2 + w) << 16, StartXSub);
    }
    GLINT_WRITE_REG(y2 << 16, StartY);
    GLINT_WRITE_REG(h, GLINTCount);
    GLINT_WRITE_REG(src - dst, FBSourceOffset);
    GLINT_WRITE_REG(0x40, Render);
}

// ---- Permedia 2 and 2v -----------------------------------------------------------
constexpr signed char pm2Bppand[4] = {3, 1, 0, 0};
int pm2Rop;
CARD32 pm2Mode;
// Render bits for the copy direction: 0x200000 for increasing x, 0x400000 for increasing y. The
// fills' 0x6000C0 and 0x6000C8 have both set.
CARD32 BlitDir;

// Each polygon sets up again: the writes go as one group.
void Permedia2SetupForFillRectSolid(int color, int rop, unsigned planemask) {
    // Copy setups overwrite pm2Rop and pm2Mode as well, so a fill after a copy needs its own setup
    // first.
    pm2Rop = rop;
    WaitFifo(6);
    if (rop == GXcopy) {
        pm2Mode = pprod;
        GLINT_WRITE_REGS<FBHardwareWriteMask, FBReadMode, ColorDDAMode, FBBlockColor,
                         RasterizerMode, LogicalOpMode, dY>(
            Replicate(planemask), pprod, 0u, Replicate(color), 0u, LogicalOp(rop), yDown);
        return;
    }
    pm2Mode = pprod | 0x400;
    GLINT_WRITE_REGS<FBHardwareWriteMask, ColorDDAMode, ConstantColor, RasterizerMode,
                     LogicalOpMode, dY>(Replicate(planemask), 1u, Replicate(color), 0u,
                                        LogicalOp(rop), yDown);
}

void Permedia2SubsequentFillRectSolid(int x, int y, int w, int h) {
    if (pm2Rop == GXcopy) {
        WaitFifo(2);
        // Origin and size each pack two 16-bit halves, y or height on top. A negative x would
        // spread its sign bits over y, so x must not be negative.
        GLINT_WRITE_REGS<RectangleOrigin, RectangleSize, Render>(y << 16 | x, h << 16 | w,
                                                                 0x6000C8u);
        return;
    }
    WaitFifo(4);
    // Origin and width are in packed units, and the limits trim the result to exact pixels. At 8
    // bits per pixel, x = 5 and w = 10 give origin 1 and width 4, covering pixels 4 to 19, cut to
    // 5 up to 15. The added 7 makes up for the pixels lost when x is rounded down.
    GLINT_WRITE_REGS<FBReadMode, RectangleOrigin, RectangleSize, PackedDataLimits, Render>(
        pm2Mode | 0x80000, y << 16 | (x >> Bppshift), h << 16 | ((w + 7) >> Bppshift),
        x << 16 | (x + w), 0x6000C0u);
}

// One-row rectangles, as many as a poll has room for written together:
// the rectangle origin, size and the render command of each.
constexpr int groupRows = 16;
// Each row is three ints: x, y and width.
void Permedia2RectRows(int n, const int* row, CARD32 render) {
    while (n > 0) {
        // FifoRoom promises at least 3 entries, so room is at least 1 and the loop always
        // advances. With 7 entries free two rows are written; with 48 or more, sixteen.
        const int room = static_cast<int>(FifoRoom(3, 3 * groupRows) / 3);
        const int take = std::min(n, std::min(groupRows, room));
        GLINT_WRITE_GROUPS<RectangleOrigin, RectangleSize, Render>(
            static_cast<CARD32>(take), [&](CARD32 k, CARD32* v) {
                const int* r = row + 3 * k;
                v[0] = static_cast<CARD32>(r[1] << 16 | r[0]);
                v[1] = static_cast<CARD32>(1 << 16 | r[2]);
                v[2] = render;
            });
        row += 3 * take;
        n -= take;
    }
}

void Permedia2SubsequentFillRowsSolid(int n, const int* row) {
    // Other operations need PackedDataLimits, which changes with every row, so they go one
    // rectangle at a time.
    if (pm2Rop == GXcopy) return Permedia2RectRows(n, row, 0x6000C8u);
    for (int i = 0; i < n; i++, row += 3)
        Permedia2SubsequentFillRectSolid(row[0], row[1], row[2], 1);
}

// All operations draw with ConstantColor here and differ only in FBReadMode, written once for the
// run. The Subsequent calls therefore need no saved operation, and rows can be grouped for any of
// them.
void Permedia2SetupForFillRectSolid24bpp(int color, int rop, unsigned planemask) {
    WaitFifo(6);
    GLINT_WRITE_REG(Replicate(planemask), FBHardwareWriteMask);
    GLINT_WRITE_REG(1, ColorDDAMode);
    GLINT_WRITE_REG(color, ConstantColor);
    GLINT_WRITE_REG(rop == GXcopy ? pprod : pprod | 0x400, FBReadMode);
    GLINT_WRITE_REG(0, RasterizerMode);
    GLINT_WRITE_REG(LogicalOp(rop), LogicalOpMode);
    GLINT_WRITE_REG(yDown, dY);
}

void Permedia2SubsequentFillRectSolid24bpp(int x, int y, int w, int h) {
    WaitFifo(2);
    GLINT_WRITE_REGS<RectangleOrigin, RectangleSize, Render>(y << 16 | x, h << 16 | w, 0x6000C0u);
}

void Permedia2SubsequentFillRowsSolid24bpp(int n, const int* row) {
    Permedia2RectRows(n, row, 0x6000C0u);
}

// Writes three registers without checking for room: the caller's WaitFifo must cover these as well
// as its own writes.
void Permedia2CopySetup(int xdir, int ydir, int rop, unsigned planemask) {
    pm2Rop = rop;
    BlitDir = (xdir > 0 ? 0x200000 : 0) | (ydir > 0 ? 0x400000 : 0);
    GLINT_WRITE_REG(Replicate(planemask), FBHardwareWriteMask);
    GLINT_WRITE_REG(0, ColorDDAMode);
    GLINT_WRITE_REG(0, RasterizerMode);
    pm2Mode = ReadModeFor(rop);
}

void Permedia2SetupForScreenToScreenCopy(int xdir, int ydir, int rop, unsigned planemask, int) {
    WaitFifo(3);
    Permedia2CopySetup(xdir, ydir, rop, planemask);
    GLINT_WRITE_REG(LogicalOp(rop), LogicalOpMode);
}

void Permedia2SetupForScreenToScreenCopy2432bpp(int xdir, int ydir, int rop, unsigned planemask,
                                                int) {
    WaitFifo(4);
    Permedia2CopySetup(xdir, ydir, rop, planemask);
    // Must follow Permedia2CopySetup, which computes pm2Mode. No packing changes the mode per
    // rectangle at these depths, so one write serves the whole run.
    GLINT_WRITE_REG(pm2Mode, FBReadMode);
    GLINT_WRITE_REG(LogicalOp(rop), LogicalOpMode);
}

void Permedia2SubsequentScreenToScreenCopy2432bpp(int x1, int y1, int x2, int y2, int w, int h) {
    WaitFifo(3);
    // The origin stays the top left corner even for upward or leftward copies; BlitDir alone tells
    // the engine where to start.
    GLINT_WRITE_REG(y2 << 16 | x2, RectangleOrigin);
    GLINT_WRITE_REG(h << 16 | w, RectangleSize);
    GLINT_WRITE_REG(PixelOffset(x1, y1) - PixelOffset(x2, y2), FBSourceOffset);
    GLINT_WRITE_REG(BlitDir | 0xC0, Render);
}

void Permedia2SubsequentScreenToScreenCopy(int x1, int y1, int x2, int y2, int w, int h) {
    int src, dst;
    if (pm2Rop == GXcopy) {
        const int m = pm2Bppand[Bpp() - 1];
        src = PixelOffset(x1 & ~m, y1);
        dst = PixelOffset(x2 & ~m, y2);
        const CARD32 offset = static_cast<CARD32>((x2 & m) - (x1 & m));
        WaitFifo(5);
        GLINT_WRITE_REG(pm2Mode | 0x80000, FBReadMode);
        GLINT_WRITE_REG(y2 << 16 | (x2 >> Bppshift), RectangleOrigin);
        GLINT_WRITE_REG(h << 16 | ((w + 7) >> Bppshift), RectangleSize);
        // The alignment offset takes the top three bits, x2 the bits from 16 and the end x2 + w
        // the low half. x2 must stay below 8192 or it would run into the offset.
        GLINT_WRITE_REG((offset & 7) << 29 | x2 << 16 | (x2 + w), PackedDataLimits);
    } else {
        src = PixelOffset(x1, y1);
        dst = PixelOffset(x2, y2);
        WaitFifo(4);
        GLINT_WRITE_REG(pm2Mode, FBReadMode);
        GLINT_WRITE_REG(y2 << 16 | x2, RectangleOrigin);
        GLINT_WRITE_REG(h << 16 | w, RectangleSize);
    }
    GLINT_WRITE_REG(src - dst, FBSourceOffset);
    GLINT_WRITE_REG(BlitDir | 0xC0, Render);
}

// The fields every family fills alike.
void CommonAccelInit(unsigned flags) {
    AccelInfoRec& a = cvnAccelInfoRec;
    a.AccelFlags = flags;
    a.Sync = GLINTSync;
    cvnEngineRunning = false;
    cvnGCInfoRec.PolyFillRectSolidFlags = 0;
    cvnGCInfoRec.CopyAreaFlags = RESTRICT_OPAQUE_ONLY;
    // The cache is given the byte range from the end of the virtual screen to the end of video
    // memory. A 1024 by 768 screen at 8 bits per pixel with 2048 KB gives 786432 and 2097152.
    cvnInitPixmapCache(&glintInfoRec,
                       glintInfoRec.displayWidth * glintInfoRec.virtualY *
                           (glintInfoRec.bitsPerPixel / 8),
                       glintInfoRec.videoRam * 1024);
}

} // namespace

// Converts a pixel position to packed units, rounding down, and leaves the shift in Bppshift. The
// base shift is for 8 bits per pixel and drops by one for each doubling of depth: on a Permedia, x
// = 13 gives 3 at 8 bits and 6 at 16. At 24 bits x is first tripled into bytes.
int Shiftbpp(int x) {
    int shift;
    if (IsGlintFamily(coprotype))
        shift = ibm_id == 0x121C ? 4 : 3;
    else if (IsPermediaFamily(coprotype))
        shift = 2;
    else
        shift = 0;
    switch (glintInfoRec.bitsPerPixel) {
    case 8:
        break;
    case 16:
        shift -= 1;
        break;
    case 24:
        x *= 3;
        break;
    case 32:
        shift -= 2;
        break;
    default:
        // An unlisted depth returns x as it is and leaves Bppshift at its former value.
        return x;
    }
    Bppshift = shift;
    return x >> shift;
}

void GLINTSync() {
    {
        // Scoped to this loop, so the wait for the sync answer below gets a full time limit of its
        // own.
        PollLimit limit;
        while (GLINT_READ_REG(DMACount) != 0)
            limit.Check("finishes its DMA");
    }
    WaitFifo(1);
    // Set before the sync is sent, so that its tag gets through to the output FIFO.
    GLINT_WRITE_REG(0xC00, FilterMode);
    GLINT_WRITE_REG(0, GlintSync);
    PollLimit limit;
    for (;;) {
        while (GLINT_READ_REG(OutFIFOWords) == 0)
            limit.Check("answers a sync");
        // Other words in the output FIFO are read and dropped until the tag comes up. The check
        // below also bounds a stream of words that never contains it.
        if (GLINT_READ_REG(OutputFIFO) == syncTag) return;
        limit.Check("answers a sync");
    }
}

void GLINTAccelInit() {
    AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid = GLINTSetupForFillRectSolid;
    a.SubsequentFillRectSolid = GLINTSubsequentFillRectSolid;
    // The record is shared by the families, so the row routine is cleared explicitly rather than
    // left at an earlier value.
    a.SubsequentFillRowsSolid = nullptr;
    a.SetupForScreenToScreenCopy = GLINTSetupForScreenToScreenCopy;
    a.SubsequentScreenToScreenCopy = GLINTSubsequentScreenToScreenCopy;
    CommonAccelInit(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE | ACCEL_SCRATCH_NO_SYNC |
                    ACCEL_COPY_LEFT_TO_RIGHT);
}

void PermediaAccelInit() {
    AccelInfoRec& a = cvnAccelInfoRec;
    a.SetupForFillRectSolid = PermediaSetupForFillRectSolid;
    a.SubsequentFillRectSolid = PermediaSubsequentFillRectSolid;
    a.SubsequentFillRowsSolid = nullptr;
    a.SetupForScreenToScreenCopy = PermediaSetupForScreenToScreenCopy;
    a.SubsequentScreenToScreenCopy = PermediaSubsequentScreenToScreenCopy;
    CommonAccelInit(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE | ACCEL_SCRATCH_NO_SYNC |
                    ACCEL_COPY_LEFT_TO_RIGHT);
}

void Permedia2AccelInit() {
    AccelInfoRec& a = cvnAccelInfoRec;
    const int bpp = glintInfoRec.bitsPerPixel;
    if (bpp == 24) {
        a.SetupForFillRectSolid = Permedia2SetupForFillRectSolid24bpp;
        a.SubsequentFillRectSolid = Permedia2SubsequentFillRectSolid24bpp;
        a.SubsequentFillRowsSolid = Permedia2SubsequentFillRowsSolid24bpp;
    } else {
        a.SetupForFillRectSolid = Permedia2SetupForFillRectSolid;
        a.SubsequentFillRectSolid = Permedia2SubsequentFillRectSolid;
        a.SubsequentFillRowsSolid = Permedia2SubsequentFillRowsSolid;
    }
    if (bpp == 24 || bpp == 32) {
        a.SetupForScreenToScreenCopy = Permedia2SetupForScreenToScreenCopy2432bpp;
        a.SubsequentScreenToScreenCopy = Permedia2SubsequentScreenToScreenCopy2432bpp;
    } else {
        a.SetupForScreenToScreenCopy = Permedia2SetupForScreenToScreenCopy;
        a.SubsequentScreenToScreenCopy = Permedia2SubsequentScreenToScreenCopy;
    }
    // No left-to-right restriction here: the Permedia 2 copies pass both directions to the engine
    // through BlitDir.
    CommonAccelInit(ACCEL_SYNC_NEEDED | ACCEL_PIXMAP_CACHE | ACCEL_SCRATCH_NO_SYNC);
    // Has to come after CommonAccelInit, which resets both flag fields.
    if (bpp == 24) {
        cvnGCInfoRec.PolyFillRectSolidFlags = RESTRICT_FULL_PLANEMASK;
        cvnGCInfoRec.CopyAreaFlags = RESTRICT_OPAQUE_ONLY | RESTRICT_FULL_PLANEMASK;
    }
    // The packed paths read the shift of the present depth.
    Shiftbpp(0);
}
