// Bitmaps drawn by colour expansion, through the CPU-to-screen window or
// staged line by line in the scratch buffer, and the 24 bit solid fill of an
// engine that expands bytes.  Whatever the engine cannot take goes to the
// software bitmap writer.
#include "hw/corvane/kaa/cvnBitmap.h"

#include "core/gc/gc.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnExpand.h"
#include "hw/corvane/kaa/cvnTransfer.h"
#include "region/regionstr.h"

namespace {

using kaa::AtWindowEnd;
using kaa::PadTransfer;
using kaa::ScratchFits;
using kaa::SyncIfNeeded;
using kaa::WindowBase;

void FallBack(int x, int y, int w, int h, unsigned char* src, int srcwidth, int srcx, int srcy,
              int bg, int fg, int rop, unsigned planemask) {
    // No software writer exists at 24 bits per pixel.
    if (cvnAccelInfoRec.WriteBitmapFallBack)
        cvnAccelInfoRec.WriteBitmapFallBack(x, y, w, h, src, srcwidth, srcx, srcy, bg, fg, rop,
                                            planemask);
}

void Put(CARD32* at, CARD32 word) {
    if (cvnExpandSink)
        cvnExpandSink(at, word);
    else
        *at = word;
}

// Arguments a writer can address: a bitmap of at least the rows and
// columns asked for from a point inside it.
bool Sane(int w, int h, const unsigned char* src, int srcwidth, int srcx, int srcy) {
    return w > 0 && h > 0 && src && srcwidth > 0 && srcx >= 0 && srcy >= 0;
}

// A transparency-only engine gets the background as a solid fill first,
// which only a copy can do in one pass; false when the bitmap went to the
// software writer instead.
bool BackgroundFirst(int x, int y, int w, int h, unsigned char* src, int srcwidth, int srcx,
                     int srcy, int* bg, int fg, int rop, unsigned planemask) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    if (!(a.ColorExpandFlags & CE_TRANSPARENT_ONLY) || *bg == -1) return true;
    if (rop != GXcopy || !a.SetupForFillRectSolid || !a.SubsequentFillRectSolid) {
        FallBack(x, y, w, h, src, srcwidth, srcx, srcy, *bg, fg, rop, planemask);
        return false;
    }
    a.SetupForFillRectSolid(*bg, rop, planemask);
    a.SubsequentFillRectSolid(x, y, w, h);
    SyncIfNeeded();
    *bg = -1;
    return true;
}

CARD32* Advance(CARD32* next) {
    return AtWindowEnd(next) ? WindowBase() : next;
}

// The first columns of a bitmap up to its next source byte, one source
// byte a row shifted down to the first column.
void cvnWriteBitmapLeftEdge(int x, int y, int w, int h, const unsigned char* src, int srcwidth,
                            int srcx, int srcy) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const unsigned ce = a.ColorExpandFlags;
    const bool msb = ce & CE_MSB_FIRST, fixed = ce & CE_FIXED_BASE,
               triple = ce & CE_TRIPLE_BITS_24BPP;
    const int s = srcx & 7;
    a.SubsequentCPUToScreenColorExpand(x, y, w, h, 0);
    CARD32* const base = WindowBase();
    CARD32* p = base;
    auto emit = [&](CARD32 word) {
        Put(fixed ? base : p, word);
        if (!fixed) p = Advance(p + 1);
    };
    const unsigned char* row = src + static_cast<long>(srcy) * srcwidth + (srcx >> 3);
    long words = 0;
    if ((ce & CE_SCANLINE_PAD_BYTE) && !triple) {
        CARD32 acc = 0;
        for (int j = 0; j < h; j++, row += srcwidth) {
            unsigned char b = static_cast<unsigned char>(*row >> s);
            if (msb) b = byte_reversed[b];
            acc |= CARD32{b} << (8 * (j & 3));
            if ((j & 3) == 3) {
                emit(acc);
                acc = 0;
                words++;
            }
        }
        if (h & 3) {
            emit(acc);
            words++;
        }
    } else {
        for (int j = 0; j < h; j++, row += srcwidth) {
            const unsigned char b = static_cast<unsigned char>(*row >> s);
            emit(triple ? (msb ? byte_reversed_expand3[b] : byte_expand3[b])
                        : (msb ? byte_reversed[b] : b));
        }
        words = h;
    }
    PadTransfer(fixed ? base : p, words);
}

// The rows of a bitmap from the byte holding column srcx, each padded to
// whole words.
void WriteRows(int h, const unsigned char* row, int srcwidth, int w) {
    const unsigned ce = cvnAccelInfoRec.ColorExpandFlags;
    const bool msb = ce & CE_MSB_FIRST, fixed = ce & CE_FIXED_BASE,
               triple = ce & CE_TRIPLE_BITS_24BPP;
    static constexpr cvnBitmapScanlineProc writers[2][4] = {
        {cvnDrawBitmapScanline, cvnDrawBitmapScanlineMSBFirst, cvnDrawBitmapScanlineFixedBase,
         cvnDrawBitmapScanlineMSBFirstFixedBase},
        {cvnDrawBitmapScanline3, cvnDrawBitmapScanline3MSBFirst, cvnDrawBitmapScanline3FixedBase,
         cvnDrawBitmapScanline3MSBFirstFixedBase}};
    const cvnBitmapScanlineProc write = writers[triple][msb + 2 * fixed];
    const int count = triple ? w : (w + 7) / 8;
    CARD32* const base = WindowBase();
    CARD32* p = base;
    for (int j = 0; j < h; j++, row += srcwidth) {
        CARD32* next = write(fixed ? base : p, row, count);
        if (!fixed) p = Advance(next);
    }
    const long rowWords = (static_cast<long>(w) * (triple ? 3 : 1) + 31) / 32;
    PadTransfer(fixed ? base : p, rowWords * h);
}

void WritePacked(int h, const unsigned char* src, int srcwidth, int srcx, int w) {
    const unsigned ce = cvnAccelInfoRec.ColorExpandFlags;
    const bool msb = ce & CE_MSB_FIRST, fixed = ce & CE_FIXED_BASE,
               bytePad = ce & CE_SCANLINE_PAD_BYTE;
    static constexpr cvnBitmapBlockProc writers[2][4] = {
        {cvnDrawBitmapNoPad, cvnDrawBitmapNoPadMSBFirst, cvnDrawBitmapNoPadFixedBase,
         cvnDrawBitmapNoPadMSBFirstFixedBase},
        {cvnDrawBitmapBytePad, cvnDrawBitmapBytePadMSBFirst, cvnDrawBitmapBytePadFixedBase,
         cvnDrawBitmapBytePadMSBFirstFixedBase}};
    CARD32* p = writers[bytePad][msb + 2 * fixed](WindowBase(), src, srcwidth, srcx, w, h);
    const long words = bytePad ? (static_cast<long>(h) * ((w + 7) / 8) + 3) / 4
                               : (static_cast<long>(h) * w + 31) / 32;
    PadTransfer(p, words);
}

// One pass of the byte-expanded 24 bit fill: every row starts the pattern
// afresh at the first byte of its first pixel.
void Do24bppFillPass(int w, int h, const std::array<CARD32, 3>& pattern, CARD32* base) {
    const bool fixed = cvnAccelInfoRec.ColorExpandFlags & CE_FIXED_BASE;
    const long rowWords = (3L * w + 31) / 32;
    CARD32* p = base;
    for (int j = 0; j < h; j++)
        for (long k = 0; k < rowWords; k++) {
            Put(fixed ? base : p, pattern[static_cast<size_t>(k % 3)]);
            if (!fixed) p = Advance(p + 1);
        }
    PadTransfer(fixed ? base : p, rowWords * h);
}

int color24bpp = 0;
int rasterop = GXcopy;
unsigned planemask24 = ~0u;

// Raster ops whose result does not depend on the destination: a byte the
// opaque pass wrote and the transparent one rewrites comes out right.
bool SourceOnly(int rop) {
    return rop == GXclear || rop == GXcopy || rop == GXcopyInverted || rop == GXset;
}

} // namespace

void cvnWriteBitmapCPUToScreenColorExpand(int x, int y, int w, int h, unsigned char* src,
                                          int srcwidth, int srcx, int srcy, int bg, int fg, int rop,
                                          unsigned planemask) {
    if (!Sane(w, h, src, srcwidth, srcx, srcy)) return;
    const AccelInfoRec& a = cvnAccelInfoRec;
    const unsigned ce = a.ColorExpandFlags;
    if (!WindowBase()) {
        FallBack(x, y, w, h, src, srcwidth, srcx, srcy, bg, fg, rop, planemask);
        return;
    }
    if (!BackgroundFirst(x, y, w, h, src, srcwidth, srcx, srcy, &bg, fg, rop, planemask)) return;
    a.SetupForCPUToScreenColorExpand(bg, fg, rop, planemask);
    // An engine that takes its rows packed gets them from any bit, so the
    // left edge needs no care.
    if (!(ce & (CE_SCANLINE_PAD_DWORD | CE_TRIPLE_BITS_24BPP)) &&
        (ce & (CE_SCANLINE_PAD_BYTE | CE_SCANLINE_NO_PAD))) {
        a.SubsequentCPUToScreenColorExpand(x, y, w, h, 0);
        WritePacked(h, src + static_cast<long>(srcy) * srcwidth, srcwidth, srcx, w);
        if (a.Sync) a.Sync();
        return;
    }
    const int s = srcx & 7;
    int skip = 0;
    if ((ce & CE_LEFT_EDGE_SKIP) && (x - s >= 0 || (ce & CE_LEFT_EDGE_SKIP_ANY_X))) {
        x -= s;
        w += s;
        skip = s;
    } else if (s != 0) {
        const int n = w < 8 - s ? w : 8 - s;
        cvnWriteBitmapLeftEdge(x, y, n, h, src, srcwidth, srcx, srcy);
        if (n == w) {
            if (a.Sync) a.Sync();
            return;
        }
        if (!(a.AccelFlags & ACCEL_CPU_EXPAND_NO_SYNC) && a.Sync) a.Sync();
        x += n;
        w -= n;
        srcx += n;
    }
    a.SubsequentCPUToScreenColorExpand(x, y, w, h, skip);
    WriteRows(h, src + static_cast<long>(srcy) * srcwidth + (srcx >> 3), srcwidth, w);
    if (a.Sync) a.Sync();
}

void cvnWriteBitmapScreenToScreenColorExpand(int x, int y, int w, int h, unsigned char* src,
                                             int srcwidth, int srcx, int srcy, int bg, int fg,
                                             int rop, unsigned planemask) {
    if (!Sane(w, h, src, srcwidth, srcx, srcy)) return;
    const AccelInfoRec& a = cvnAccelInfoRec;
    const unsigned ce = a.ColorExpandFlags;
    const bool triple = ce & CE_TRIPLE_BITS_24BPP;
    const int s = srcx & 7;
    const long wide = static_cast<long>(w) + s;
    const long lineBytes = (wide * (triple ? 3 : 1) + 31) / 32 * 4;
    // A ring that does not fit the scratch buffer would write past it.
    if (!ScratchFits(lineBytes)) {
        FallBack(x, y, w, h, src, srcwidth, srcx, srcy, bg, fg, rop, planemask);
        return;
    }
    if (!BackgroundFirst(x, y, w, h, src, srcwidth, srcx, srcy, &bg, fg, rop, planemask)) return;
    a.SetupForScanlineScreenToScreenColorExpand(x, y, w, h, bg, fg, rop, planemask);
    const cvnBitmapScanlineProc write =
        triple ? ((ce & CE_MSB_FIRST) ? cvnDrawBitmapScanline3MSBFirst : cvnDrawBitmapScanline3)
               : ((ce & CE_MSB_FIRST) ? cvnDrawBitmapScanlineMSBFirst : cvnDrawBitmapScanline);
    const int count = triple ? static_cast<int>(wide) : static_cast<int>((wide + 7) / 8);
    const unsigned char* row = src + static_cast<long>(srcy) * srcwidth + (srcx >> 3);
    kaa::ThroughScratch(
        h, lineBytes,
        [&](CARD32* at, int j) { write(at, row + static_cast<long>(j) * srcwidth, count); },
        triple ? 3 * s : s);
}

void cvnSetupForFillRectSolid24bppColorExpand(int color, int rop, unsigned planemask) {
    color24bpp = color;
    rasterop = rop;
    planemask24 = planemask;
}

void cvnSubsequentFillRectSolid24bppColorExpand(int x, int y, int w, int h) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const unsigned ce = a.ColorExpandFlags;
    if (w <= 0 || h <= 0 || x < 0 || x > RegionMaxCoord || w > RegionMaxCoord ||
        !(ce & CE_SCANLINE_PAD_DWORD) || !WindowBase())
        return;
    const bool msb = ce & CE_MSB_FIRST;
    const auto c = static_cast<CARD32>(color24bpp);
    const int low = static_cast<int>(c & 0xff), mid = static_cast<int>((c >> 8) & 0xff),
              high = static_cast<int>((c >> 16) & 0xff);
    const unsigned pm = planemask24;
    // Every byte must be expanded exactly once when the destination takes
    // part, under its own byte of the plane mask, and a transparency-only
    // engine has no opaque pass: one transparent pass per byte then.
    struct Pass {
        int bg, fg;
        unsigned mask;
        std::array<CARD32, 3> pattern;
    };
    Pass passes[3];
    int n = 0;
    if (SourceOnly(rasterop) && (pm & 0xFFFFFF) == 0xFFFFFF && !(ce & CE_TRANSPARENT_ONLY)) {
        passes[n++] = {low, mid, 0xFF, msb ? first_pass_msb : first_pass_lsb};
    } else {
        passes[n++] = {-1, low, pm & 0xFF, kaa::BytePattern(0, msb)};
        passes[n++] = {-1, mid, (pm >> 8) & 0xFF, msb ? first_pass_msb : first_pass_lsb};
    }
    passes[n++] = {-1, high, (pm >> 16) & 0xFF, msb ? second_pass_msb : second_pass_lsb};
    for (int i = 0; i < n; i++) {
        a.SetupForCPUToScreenColorExpand(passes[i].bg, passes[i].fg, rasterop, passes[i].mask);
        a.SubsequentCPUToScreenColorExpand(3 * x, y, 3 * w, h, 0);
        Do24bppFillPass(w, h, passes[i].pattern, WindowBase());
        if (i + 1 < n && (a.AccelFlags & ACCEL_CPU_EXPAND_NO_SYNC)) continue;
        if (a.Sync) a.Sync();
    }
}
