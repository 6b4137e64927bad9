// Stippled box fills by colour expansion: each box's stipple rows written
// through the CPU-to-screen window or staged in the scratch buffer, started
// at the byte of the stipple that holds the box's first pixel.  Boxes the
// engine cannot take go to the software fills.
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "hw/corvane/kaa/cvnExpand.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "hw/corvane/kaa/cvnTransfer.h"
#include "region/regionstr.h"

namespace {

using kaa::AtWindowEnd;
using kaa::PadTransfer;
using kaa::ScratchFits;
using kaa::SyncIfNeeded;
using kaa::WindowBase;

// The software fill of the GC's style; its boxes are in screen coordinates.
void FallBack(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const cvnBoxProc proc = pGC->fillStyle == FillStippled ? a.FillRectStippledFallBack
                                                           : a.FillRectOpaqueStippledFallBack;
    if (!proc || nBox <= 0) return;
    const bool saved = UsingStippleFallBack;
    UsingStippleFallBack = true;
    proc(pDraw, pGC, nBox, pBox);
    UsingStippleFallBack = saved;
}

CARD32 PixelBits(const Drawable* pDraw) {
    return pDraw->bitsPerPixel >= 32 ? ~CARD32{0} : (CARD32{1} << pDraw->bitsPerPixel) - 1;
}

int Phase(long at, long origin, int period) {
    long p = (at - origin) % period;
    return static_cast<int>(p < 0 ? p + period : p);
}

// The background of a transparency-only engine as a solid fill; the
// expansion then runs transparent.
int BackgroundFill(int x, int y, int w, int h, int bg, int rop, unsigned planemask) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    if (!(a.ColorExpandFlags & CE_TRANSPARENT_ONLY) || bg == -1) return bg;
    a.SetupForFillRectSolid(bg, rop, planemask);
    a.SubsequentFillRectSolid(x, y, w, h);
    SyncIfNeeded();
    return -1;
}

// The stipple's rows from row y down, back to row 0 after its last.
struct StippleRows {
    const unsigned char* bits;
    int stride, height, y;
    const unsigned char* row = bits + static_cast<long>(y) * stride;
    const CARD32* Row() const { return reinterpret_cast<const CARD32*>(row); }
    void Next() {
        if (++y == height) {
            y = 0;
            row = bits;
        } else {
            row += stride;
        }
    }
};

// The bytes of one staged scanline of a box: its pixels from the stipple
// byte holding the first one, in whole words.
long SlotBytes(int w, int skip) {
    return ((static_cast<long>(w) + skip + 7) / 8 + 3) / 4 * 4;
}

// What a box needs of the engine beyond the GC checks: a solid fill for an
// opaque background on a transparency-only engine, a left skip that can
// reach the stipple byte, and, for the scratch form, room for its ring.
bool BoxFits(int x1, int w, int srcx, int bg, bool scratch) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const unsigned ce = a.ColorExpandFlags;
    if ((ce & CE_TRANSPARENT_ONLY) && bg != -1 &&
        (!a.SetupForFillRectSolid || !a.SubsequentFillRectSolid))
        return false;
    const int skip = srcx & 7;
    if (scratch) return ScratchFits(SlotBytes(w, skip));
    if (!WindowBase()) return false;
    return skip == 0 ||
           ((ce & CE_LEFT_EDGE_SKIP) && (x1 - skip >= 0 || (ce & CE_LEFT_EDGE_SKIP_ANY_X)));
}

void StippledBoxes(bool scratch, Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    const unsigned ce = cvnAccelInfoRec.ColorExpandFlags;
    const bool opaque = pGC->fillStyle != FillStippled;
    // Colours cut to the pixel size, as the framebuffer takes them.  A
    // background that is still all ones is a pixel, which the engine would
    // read as transparent: the software fill draws it.
    const CARD32 mask = PixelBits(pDraw);
    const int gcBg = static_cast<int>(pGC->bgPixel & mask);
    if (opaque && gcBg == -1) {
        FallBack(pDraw, pGC, nBox, pBox);
        return;
    }
    if ((ce & CE_TRANSPARENT_ONLY) && opaque && pGC->alu != GXcopy) {
        FallBack(pDraw, pGC, nBox, pBox);
        return;
    }
    Pixmap* stipple = pGC->stipple;
    if (!stipple || stipple->drawable.width == 0 || stipple->drawable.height == 0 ||
        (scratch && !(ce & CE_SCANLINE_ANY_WIDTH) && stipple->drawable.width > 32)) {
        FallBack(pDraw, pGC, nBox, pBox);
        return;
    }
    const int sw = stipple->drawable.width, sh = stipple->drawable.height;
    const auto* bits = static_cast<const unsigned char*>(stipple->devPrivate.ptr);
    const int bg = opaque ? gcBg : -1, fg = static_cast<int>(pGC->fgPixel & mask);
    const long ox = long{pGC->patOrg.x} + pDraw->x, oy = long{pGC->patOrg.y} + pDraw->y;
    for (int i = 0; i < nBox; i++) {
        const Box& b = pBox[i];
        const int w = b.x2 - b.x1, h = b.y2 - b.y1;
        if (w <= 0 || h <= 0) continue;
        const int srcx = Phase(b.x1, ox, sw), srcy = Phase(b.y1, oy, sh);
        if (!BoxFits(b.x1, w, srcx, bg, scratch)) {
            FallBack(pDraw, pGC, 1, &pBox[i]);
            continue;
        }
        (scratch ? FillStippledScreenToScreenColorExpand : FillStippledCPUToScreenColorExpand)(
            b.x1, b.y1, w, h, bits, stipple->devKind, sw, sh, srcx, srcy, bg, fg, pGC->alu,
            pGC->planemask);
    }
}

} // namespace

void cvnFillRectStippledCPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    StippledBoxes(false, pDraw, pGC, nBox, pBox);
}

void cvnFillRectStippledScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    StippledBoxes(true, pDraw, pGC, nBox, pBox);
}

void FillStippledCPUToScreenColorExpand(int x, int y, int w, int h, const unsigned char* bits,
                                        int srcwidth, int stipplewidth, int stippleheight, int srcx,
                                        int srcy, int bg, int fg, int rop, unsigned planemask) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const unsigned ce = a.ColorExpandFlags;
    bg = BackgroundFill(x, y, w, h, bg, rop, planemask);
    a.SetupForCPUToScreenColorExpand(bg, fg, rop, planemask);
    const bool msb = ce & CE_MSB_FIRST, fixed = ce & CE_FIXED_BASE;
    static constexpr cvnStippleScanlineProc writers[4] = {
        cvnDrawStippleScanline, cvnDrawStippleScanlineMSBFirst, cvnDrawStippleScanlineFixedBase,
        cvnDrawStippleScanlineMSBFirstFixedBase};
    const cvnStippleScanlineProc write = writers[msb + 2 * fixed];
    const int skip = srcx & 7;
    x -= skip;
    w += skip;
    srcx -= skip;
    a.SubsequentCPUToScreenColorExpand(x, y, w, h, skip);
    CARD32* const base = WindowBase();
    CARD32* p = base;
    StippleRows rows{bits, srcwidth, stippleheight, srcy};
    for (int j = 0; j < h; j++, rows.Next()) {
        CARD32* next = write(fixed ? base : p, rows.Row(), srcwidth, stipplewidth, srcx / 8, w);
        if (!fixed) p = AtWindowEnd(next) ? base : next;
    }
    PadTransfer(fixed ? base : p, (static_cast<long>(w) + 31) / 32 * h);
    if (a.Sync) a.Sync();
}

void FillStippledScreenToScreenColorExpand(int x, int y, int w, int h, const unsigned char* bits,
                                           int srcwidth, int stipplewidth, int stippleheight,
                                           int srcx, int srcy, int bg, int fg, int rop,
                                           unsigned planemask) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    bg = BackgroundFill(x, y, w, h, bg, rop, planemask);
    a.SetupForScanlineScreenToScreenColorExpand(x, y, w, h, bg, fg, rop, planemask);
    const cvnStippleScanlineProc write = (a.ColorExpandFlags & CE_MSB_FIRST)
                                             ? cvnDrawStippleScanlineMSBFirst
                                             : cvnDrawStippleScanline;
    const int skip = srcx & 7, wide = w + skip;
    srcx -= skip;
    StippleRows rows{bits, srcwidth, stippleheight, srcy};
    kaa::ThroughScratch(
        h, SlotBytes(w, skip),
        [&](CARD32* at, int) {
            write(at, rows.Row(), srcwidth, stipplewidth, srcx / 8, wide);
            rows.Next();
        },
        skip);
}
