// Text by colour expansion.  The entry points draw a string wholly inside
// the clip with the layer's routine and hand one crossing the clip's edge to
// the software fallback whole.  The routines check the font and every
// glyph's metrics before those size a row or an offset; what does not fit
// goes to the fallback too.
#include "hw/corvane/kaa/cvnText.h"

#include "base/xptr.h"
#include "core/gc/gc.h"
#include "core/screen/drawable.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfbpixmap.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnExpand.h"
#include "hw/corvane/kaa/cvnTransfer.h"
#include "region/regionstr.h"

namespace {

using TextProc = cvnTextProc;

// Passes on the caller's own x and y, still relative to the drawable, because the fallback does
// its own placing. With no fallback installed, nothing is drawn.
void FallBack(bool image, Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
              pointer pglyphBase) {
    const cvnGlyphBltProc proc =
        image ? cvnGCInfoRec.ImageGlyphBltFallBack : cvnGCInfoRec.PolyGlyphBltFallBack;
    if (proc) proc(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

// The box against the clip: inside goes to the routine, partly inside to
// the fallback, outside draws nothing.  A box past what a region can hold
// is never wholly inside.
void Dispatch(bool image, TextProc routine, long x1, long y1, long x2, long y2, Drawable* pDraw,
              GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci, pointer pglyphBase) {
    // A negative total advance gives an inverted box, which draws nothing. A box of zero width or
    // height still goes on to the clip test.
    if (x2 < x1 || y2 < y1) return;
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    // The range test must come before the casts below: a coordinate past 16 bits would wrap and
    // could land inside the clip.
    if (x1 < RegionMinCoord || y1 < RegionMinCoord || x2 > RegionMaxCoord || y2 > RegionMaxCoord) {
        FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    const Box box{static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
                  static_cast<INT16>(y2)};
    // A GC without a composite clip is treated as if everything were clipped away.
    switch (clip ? miRectIn(clip, &box) : RectOutside) {
    case RectOutside:
        return;
    case RectPartlyInside:
        FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    default:
        // The string is wholly visible here, so the routine need not clip. An engine without a
        // routine for this kind of text uses the software path.
        if (routine)
            routine(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        else
            FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
    }
}

// Builds the box from the font's cell, not from each glyph's ink. With x = 10, a drawable at 100,
// no left bearing and five glyphs 8 wide, the box runs from 110 to 150. The untranslated x and y
// are passed along, and the drawing routine works out the same corner again.
void GlyphBltTE(bool image, TextProc routine, Drawable* pDraw, GC* pGC, int x, int y,
                unsigned nglyph, CharInfo** ppci, pointer pglyphBase) {
    const FontInfo& fi = pGC->font->info;
    const long x1 = long{x} + pDraw->x + fi.maxbounds.leftSideBearing;
    const long w = static_cast<long>(nglyph) * fi.maxbounds.characterWidth;
    const long y1 = long{y} + pDraw->y - fi.fontAscent;
    const long h = long{fi.fontAscent} + fi.fontDescent;
    if ((w == 0 && h == 0) || nglyph == 0) return;
    Dispatch(image, routine, x1, y1, x1 + w, y1 + h, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

// Takes the rows from the largest ascent and descent of any glyph, not from the font's nominal
// ones. Both results are written even when it returns false, which means that the font has neither
// advance nor height.
bool NonTEBoxRows(GC* pGC, Drawable* pDraw, int y, long* y1, long* y2) {
    const FontInfo& fi = pGC->font->info;
    *y1 = long{y} + pDraw->y - fi.maxbounds.ascent;
    *y2 = long{y} + pDraw->y + fi.maxbounds.descent;
    return fi.maxbounds.characterWidth != 0 || fi.maxbounds.ascent + fi.maxbounds.descent != 0;
}

// The common checks of every text routine: one 32-bit word per glyph row
// and glyphs at most 32 pixels apart.
bool RowsFit(const FontInfo& fi, CharInfo** ppci) {
    // Reads the first glyph, so callers must rule out an empty string before this call. The other
    // glyphs are measured later, while they are collected.
    const CharMetrics& m = ppci[0]->metrics;
    const int ink = m.rightSideBearing - m.leftSideBearing;
    // Ink of 1 to 32 pixels rounds up to 4 bytes and passes. Ink of 33 gives 8 bytes and is
    // refused, and ink of 0 gives 0 bytes, so a string that begins with an inkless glyph is
    // refused too.
    if (ink < 0 || ((ink + 7) / 8 + 3) / 4 * 4 != 4) return false;
    return fi.maxbounds.characterWidth >= 0 && fi.maxbounds.characterWidth <= 32;
}

using kaa::AtWindowEnd;
using kaa::PadTransfer;
using kaa::ScratchFits;
using kaa::SyncIfNeeded;
using kaa::ThroughScratch;
using kaa::WindowBase;

// Background boxes are painted with a plain copy whatever raster op the GC holds, though its plane
// mask still applies. Callers do this before they set up the expansion, since the fill uses the
// engine's set-up for itself.
void FillBackground(GC* pGC, long x, long y, long w, long h) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    if (w <= 0 || h <= 0 || !a.SetupForFillRectSolid || !a.SubsequentFillRectSolid) return;
    a.SetupForFillRectSolid(static_cast<int>(pGC->bgPixel), GXcopy, pGC->planemask);
    a.SubsequentFillRectSolid(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                              static_cast<int>(h));
    SyncIfNeeded();
}

// Terminal-emulator rows through the window.
void DrawTextTECPUToScreenColorExpand(CARD32* const* glyphp, int h, int nglyph, int gw) {
    const unsigned ce = cvnAccelInfoRec.ColorExpandFlags;
    const bool msb = ce & CE_MSB_FIRST, fixed = ce & CE_FIXED_BASE,
               triple = ce & CE_TRIPLE_BITS_24BPP;
    // The row is chosen by bit tripling. In the column, MSB-first order counts 1 and a fixed base
    // counts 2, so an engine with both uses entry 3.
    static constexpr cvnTextScanlineProc writers[2][4] = {
        {cvnDrawTextScanline, cvnDrawTextScanlineMSBFirst, cvnDrawTextScanlineFixedBase,
         cvnDrawTextScanlineMSBFirstFixedBase},
        {cvnDrawTextScanline3, cvnDrawTextScanline3MSBFirst, cvnDrawTextScanline3FixedBase,
         cvnDrawTextScanline3MSBFirstFixedBase}};
    const cvnTextScanlineProc write = writers[triple][msb + 2 * fixed];
    CARD32* const base = WindowBase();
    CARD32* p = base;
    for (int line = 0; line < h; line++) {
        CARD32* next = write(fixed ? base : p, glyphp, line, nglyph, gw);
        // A moving pointer goes back to the start once the window is used up. With a fixed base,
        // each scanline is written at the same address instead.
        if (!fixed) p = AtWindowEnd(next) ? base : next;
    }
    // Each scanline is padded to whole words. Ten glyphs 9 wide make 90 bits, or 3 words, and
    // tripled they make 270 bits, or 9 words. PadTransfer gets the total over all lines, which
    // must match what the writers sent.
    const long rowBits = static_cast<long>(nglyph) * gw * (triple ? 3 : 1);
    PadTransfer(fixed ? base : p, h * ((rowBits + 31) / 32));
}

// For engines that do not want scanlines padded to words: rows follow each other at byte or bit
// boundaries, so a word can hold the end of one row and the start of the next. That is why a
// single writer call produces the whole block. Tripled bits are not handled, and the caller keeps
// them away.
void DrawTextTECPUToScreenColorExpandBlock(CARD32* const* glyphp, int h, int nglyph, int gw,
                                           bool bytePad) {
    const unsigned ce = cvnAccelInfoRec.ColorExpandFlags;
    const bool msb = ce & CE_MSB_FIRST, fixed = ce & CE_FIXED_BASE;
    static constexpr cvnTextBlockProc writers[2][4] = {
        {cvnDrawTextNoPad, cvnDrawTextNoPadMSBFirst, cvnDrawTextNoPadFixedBase,
         cvnDrawTextNoPadMSBFirstFixedBase},
        {cvnDrawTextBytePad, cvnDrawTextBytePadMSBFirst, cvnDrawTextBytePadFixedBase,
         cvnDrawTextBytePadMSBFirstFixedBase}};
    CARD32* p = writers[bytePad][msb + 2 * fixed](WindowBase(), glyphp, h, nglyph, gw);
    const long rowBits = static_cast<long>(nglyph) * gw;
    // The rounding to words happens once for the block. Five glyphs 7 wide over 13 rows make 35
    // bits a row: byte padding gives 5 * 13 = 65 bytes, or 17 words, while no padding gives 455
    // bits, or 15 words.
    const long words = bytePad ? (h * ((rowBits + 7) / 8) + 3) / 4 : (h * rowBits + 31) / 32;
    PadTransfer(p, words);
}

void DrawTextTECPUToScreenColorExpandBytePad(CARD32* const* glyphp, int h, int nglyph, int gw) {
    DrawTextTECPUToScreenColorExpandBlock(glyphp, h, nglyph, gw, true);
}

void DrawTextTECPUToScreenColorExpandNoPad(CARD32* const* glyphp, int h, int nglyph, int gw) {
    DrawTextTECPUToScreenColorExpandBlock(glyphp, h, nglyph, gw, false);
}

void DrawTextTEScreenToScreenColorExpand(CARD32* const* glyphp, int h, int nglyph, int gw,
                                         long lineBytes) {
    // The fixed-base flag plays no part here, because the writers fill the scratch buffer and not
    // the window. ThroughScratch supplies the address for each line.
    const unsigned ce = cvnAccelInfoRec.ColorExpandFlags;
    const bool msb = ce & CE_MSB_FIRST, triple = ce & CE_TRIPLE_BITS_24BPP;
    static constexpr cvnTextScanlineProc writers[2][2] = {
        {cvnDrawTextScanline, cvnDrawTextScanlineMSBFirst},
        {cvnDrawTextScanline3, cvnDrawTextScanline3MSBFirst}};
    const cvnTextScanlineProc write = writers[triple][msb];
    ThroughScratch(h, lineBytes,
                   [&](CARD32* at, int line) { write(at, glyphp, line, nglyph, gw); });
}

// The writer takes no common glyph width, since each glyph record carries its own width and row
// range. The w argument is the sum of those widths and serves only to count the words sent.
void DrawTextNonTECPUToScreenColorExpand(const NonTEGlyphInfo* glyphp, int h, int nglyph, int w) {
    const cvnNonTETextScanlineProc write = (cvnAccelInfoRec.ColorExpandFlags & CE_MSB_FIRST)
                                               ? cvnDrawNonTETextScanlineMSBFirst
                                               : cvnDrawNonTETextScanline;
    CARD32* const base = WindowBase();
    CARD32* p = base;
    for (int line = 0; line < h; line++) {
        CARD32* next = write(p, glyphp, line, nglyph);
        p = AtWindowEnd(next) ? base : next;
    }
    PadTransfer(p, static_cast<long>(h) * ((w + 31) / 32));
    // The wait is part of this routine, whereas the fixed-width window path waits in its caller.
    SyncIfNeeded();
}

void DrawTextNonTEScreenToScreenColorExpand(const NonTEGlyphInfo* glyphp, int h, int nglyph,
                                            long lineBytes) {
    const cvnNonTETextScanlineProc write = (cvnAccelInfoRec.ColorExpandFlags & CE_MSB_FIRST)
                                               ? cvnDrawNonTETextScanlineMSBFirst
                                               : cvnDrawNonTETextScanline;
    ThroughScratch(h, lineBytes, [&](CARD32* at, int line) { write(at, glyphp, line, nglyph); });
}

// The colours and raster op of a text kind; background -1 is transparent.
struct Expansion {
    int bg, fg, rop;
};

// More than a lookup: for image text on a transparency-only engine it paints the background at
// once and then reports a transparent expansion. It must therefore run before the expansion is set
// up. Image text ignores the GC's raster op and copies.
Expansion TEColours(GC* pGC, bool image, long x, long y, long w, long h) {
    const int fg = static_cast<int>(pGC->fgPixel);
    if (!image) return {-1, fg, pGC->alu};
    if (cvnAccelInfoRec.ColorExpandFlags & CE_TRANSPARENT_ONLY) {
        FillBackground(pGC, x, y, w, h);
        return {-1, fg, GXcopy};
    }
    return {static_cast<int>(pGC->bgPixel), fg, GXcopy};
}

// All reasons to use the fallback are tested before anything is drawn. The fallback draws the
// whole string, so leaving after a partial draw would apply the raster op twice to some pixels.
void TextTE(bool image, bool scratch, Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
            CharInfo** ppci, pointer pglyphBase) {
    const FontInfo& fi = pGC->font->info;
    const int gw = fi.maxbounds.characterWidth;
    const long h = long{fi.fontAscent} + fi.fontDescent;
    const long w = static_cast<long>(nglyph) * gw;
    const bool triple = cvnAccelInfoRec.ColorExpandFlags & CE_TRIPLE_BITS_24BPP;
    // Bytes in one word-padded scanline: 90 pixels need 3 words, or 12 bytes, and 36 bytes when
    // each bit is tripled.
    const long lineBytes = ((w * (triple ? 3 : 1) + 31) / 32) * 4;
    // The empty-string test stands first because RowsFit reads the first glyph. The limits on w
    // and h keep the later casts to int exact.
    if (nglyph == 0 || !RowsFit(fi, ppci) || gw <= 0 || h <= 0 || w > RegionMaxCoord ||
        h > RegionMaxCoord || (scratch && !ScratchFits(lineBytes))) {
        FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    XPtr<CARD32*> glyphs = XPtrArray<CARD32*>(nglyph);
    // If the array cannot be allocated, the string is left undrawn and the fallback is not tried.
    if (!glyphs) return;
    if (!CollectCharacters(glyphs.get(), nglyph, ppci, fi.fontAscent, fi.fontDescent)) {
        FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    const long x1 = long{x} + pDraw->x + fi.maxbounds.leftSideBearing;
    const long y1 = long{y} + pDraw->y - fi.fontAscent;
    // This may already fill the background, so it comes after the last exit to the fallback and
    // before either set-up call.
    const Expansion e = TEColours(pGC, image, x1, y1, w, h);
    const AccelInfoRec& a = cvnAccelInfoRec;
    const int n = static_cast<int>(nglyph), rows = static_cast<int>(h);
    if (scratch) {
        a.SetupForScanlineScreenToScreenColorExpand(static_cast<int>(x1), static_cast<int>(y1),
                                                    static_cast<int>(w), rows, e.bg, e.fg, e.rop,
                                                    pGC->planemask);
        DrawTextTEScreenToScreenColorExpand(glyphs.get(), rows, n, gw, lineBytes);
        return;
    }
    // The engine takes the colours first, then the rectangle, and only then the bitmap data. The
    // last argument is the left skip, which is 0 because text rows start at their first pixel.
    a.SetupForCPUToScreenColorExpand(e.bg, e.fg, e.rop, pGC->planemask);
    a.SubsequentCPUToScreenColorExpand(static_cast<int>(x1), static_cast<int>(y1),
                                       static_cast<int>(w), rows, 0);
    const unsigned ce = a.ColorExpandFlags;
    // The padding chosen must be the one the engine expects, or every row after the first would be
    // shifted. Byte padding wins if both flags are set, and tripled bits use whole words in any
    // case.
    if ((ce & CE_SCANLINE_PAD_BYTE) && !(ce & CE_TRIPLE_BITS_24BPP))
        DrawTextTECPUToScreenColorExpandBytePad(glyphs.get(), rows, n, gw);
    else if ((ce & CE_SCANLINE_NO_PAD) && !(ce & CE_TRIPLE_BITS_24BPP))
        DrawTextTECPUToScreenColorExpandNoPad(glyphs.get(), rows, n, gw);
    else
        DrawTextTECPUToScreenColorExpand(glyphs.get(), rows, n, gw);
    if (a.Sync) a.Sync();
}

// Unlike the fixed-width path, this one always expands transparently, and image text gets its
// background from a separate solid fill. The scratch test has to wait until the glyphs are
// collected, because only then is the row width known.
void TextNonTE(bool image, bool scratch, Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
               CharInfo** ppci, pointer pglyphBase) {
    const FontInfo& fi = pGC->font->info;
    const int maxAscent = fi.maxbounds.ascent, maxDescent = fi.maxbounds.descent;
    const long h = long{maxAscent} + maxDescent;
    // Proportional rows are never tripled: an engine that takes tripled
    // bits would read them wrong.
    if (nglyph == 0 || !RowsFit(fi, ppci) || h <= 0 || h > RegionMaxCoord ||
        nglyph > static_cast<unsigned>(RegionMaxCoord) ||
        (cvnAccelInfoRec.ColorExpandFlags & CE_TRIPLE_BITS_24BPP)) {
        FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    XPtr<NonTEGlyphInfo> info = XPtrArray<NonTEGlyphInfo>(nglyph);
    if (!info) return;
    int w = 0;
    // The collected width runs from the first glyph's left ink edge, so it can differ from the sum
    // of the advances used for the background.
    if (!CollectCharacterInfo(info.get(), nglyph, ppci, maxAscent, maxDescent, &w) ||
        w > RegionMaxCoord) {
        FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    const long lineBytes = ((long{w} + 31) / 32) * 4;
    if (scratch && !ScratchFits(lineBytes)) {
        FallBack(image, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    const long ox = long{x} + pDraw->x, oy = long{y} + pDraw->y;
    // The background covers the advances from the text origin and the font's nominal ascent and
    // descent. The glyph rows use the largest bounds instead, so the two rectangles need not
    // coincide.
    if (image) {
        long sum = 0;
        for (unsigned i = 0; i < nglyph; i++)
            sum += ppci[i]->metrics.characterWidth;
        FillBackground(pGC, ox, oy - fi.fontAscent, sum, long{fi.fontAscent} + fi.fontDescent);
    }
    const int rop = image ? GXcopy : pGC->alu, fg = static_cast<int>(pGC->fgPixel);
    // Starts at the first glyph's ink, because each collected width is measured from one left ink
    // edge to the next.
    const long x1 = ox + ppci[0]->metrics.leftSideBearing, y1 = oy - maxAscent;
    const AccelInfoRec& a = cvnAccelInfoRec;
    const int n = static_cast<int>(nglyph), rows = static_cast<int>(h);
    // Tested only after the background fill, so image text without any width to expand still
    // paints its background.
    if (w == 0) return;
    if (scratch) {
        a.SetupForScanlineScreenToScreenColorExpand(static_cast<int>(x1), static_cast<int>(y1), w,
                                                    rows, -1, fg, rop, pGC->planemask);
        DrawTextNonTEScreenToScreenColorExpand(info.get(), rows, n, lineBytes);
        return;
    }
    a.SetupForCPUToScreenColorExpand(-1, fg, rop, pGC->planemask);
    a.SubsequentCPUToScreenColorExpand(static_cast<int>(x1), static_cast<int>(y1), w, rows, 0);
    DrawTextNonTECPUToScreenColorExpand(info.get(), rows, n, w);
}

} // namespace

// Stores pointers to the font's own glyph bits and copies nothing. On failure the earlier entries
// may already be written, so the caller must drop the array. The shared left bearing is needed
// because the string is placed with one x offset for all glyphs.
bool CollectCharacters(CARD32** glyphp, unsigned nglyph, CharInfo** ppci, int fontAscent,
                       int fontDescent) {
    const int h = fontAscent + fontDescent;
    for (unsigned i = 0; i < nglyph; i++) {
        const CharMetrics& m = ppci[i]->metrics;
        const CharMetrics& first = ppci[0]->metrics;
        // Every row of the cell must be a row of the glyph, at the same
        // place in the cell.
        if (m.ascent != fontAscent || m.descent != fontDescent ||
            m.leftSideBearing != first.leftSideBearing || m.rightSideBearing < m.leftSideBearing ||
            m.rightSideBearing - m.leftSideBearing > 32 || (h > 0 && !ppci[i]->bits))
            return false;
        glyphp[i] = reinterpret_cast<CARD32*>(ppci[i]->bits);
    }
    return true;
}

// Turns each glyph into a width and a range of rows within the string's common height. The total
// is written only on success, while records before a refused glyph are already filled.
bool CollectCharacterInfo(NonTEGlyphInfo* glyphp, unsigned nglyph, CharInfo** ppci, int maxAscent,
                          int maxDescent, int* width) {
    long sum = 0;
    for (unsigned i = 0; i < nglyph; i++) {
        const CharMetrics& m = ppci[i]->metrics;
        const int ink = m.rightSideBearing - m.leftSideBearing;
        // Refuses a glyph that reaches outside the common rows, has a negative number of rows, or
        // has ink that does not fit in one 32-bit word.
        if (m.ascent > maxAscent || m.descent > maxDescent || -m.descent > m.ascent || ink < 0 ||
            ink > 32)
            return false;
        int w;
        // The width runs from this glyph's left ink edge to the next one's. With an advance of 9,
        // a left bearing of 1 and a next bearing of 2 it is 9 + 2 - 1 = 10. The last glyph has no
        // successor and takes the larger of its ink and its advance.
        if (i + 1 < nglyph)
            w = m.characterWidth + ppci[i + 1]->metrics.leftSideBearing - m.leftSideBearing;
        else
            w = ink > m.characterWidth ? ink : m.characterWidth;
        // A negative width means that the next glyph's ink starts left of this one's, which rows
        // written from left to right cannot express.
        if (w < 0 || w > 32) return false;
        NonTEGlyphInfo& g = glyphp[i];
        g.bits = reinterpret_cast<const CARD32*>(ppci[i]->bits);
        g.width = w;
        // Rows count from the top of the tallest glyph. With a maximum ascent of 12, an ascent of
        // 9 and a descent of 3, the glyph covers rows 3 to 14, both included.
        g.firstline = maxAscent - m.ascent;
        // Without bits the last row falls just before the first, so the range is empty and only
        // the glyph's width counts.
        g.lastline = g.bits ? maxAscent + m.descent - 1 : g.firstline - 1;
        sum += w;
    }
    *width = static_cast<int>(sum);
    return true;
}

void cvnImageGlyphBltTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                        pointer pglyphBase) {
    GlyphBltTE(true, cvnAccelInfoRec.ImageTextTE, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

void cvnPolyGlyphBltTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                       pointer pglyphBase) {
    GlyphBltTE(false, cvnAccelInfoRec.PolyTextTE, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}

void cvnImageGlyphBltNonTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                           pointer pglyphBase) {
    long y1, y2;
    if (!nglyph || !NonTEBoxRows(pGC, pDraw, y, &y1, &y2)) return;
    // A font with a negative largest advance does not suit the left-to-right box below, so its
    // strings go straight to the software path.
    if (pGC->font->info.maxbounds.characterWidth < 0) {
        FallBack(true, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    // Image text is tested from the text origin over its advances, the extent its background
    // covers, and not from the first glyph's ink.
    const long x1 = long{x} + pDraw->x;
    INT16 sum = 0;
    for (unsigned i = 0; i < nglyph; i++)
        sum = static_cast<INT16>(sum + ppci[i]->metrics.characterWidth);
    Dispatch(true, cvnAccelInfoRec.ImageTextNonTE, x1, y1, x1 + sum, y2, pDraw, pGC, x, y, nglyph,
             ppci, pglyphBase);
}

void cvnPolyGlyphBltNonTE(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                          pointer pglyphBase) {
    long y1, y2;
    if (!nglyph || !NonTEBoxRows(pGC, pDraw, y, &y1, &y2)) return;
    if (pGC->font->info.maxbounds.characterWidth < 0) {
        FallBack(false, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
        return;
    }
    // Without a background only ink matters, so the box starts at the first glyph's left ink edge.
    const long x1 = long{x} + pDraw->x + ppci[0]->metrics.leftSideBearing;
    long span = 0;
    // Adds the distances between left ink edges, and the last glyph's ink follows below. With
    // advance 9 and bearing 1, then a glyph with bearings 2 and 7, the span is 10 + 5 = 15, which
    // ends at the second glyph's right ink edge. For a single glyph the loop does not run.
    for (unsigned i = 0; i + 1 < nglyph; i++)
        span += ppci[i]->metrics.characterWidth + ppci[i + 1]->metrics.leftSideBearing -
                ppci[i]->metrics.leftSideBearing;
    const CharMetrics& last = ppci[nglyph - 1]->metrics;
    span += last.rightSideBearing - last.leftSideBearing;
    Dispatch(false, cvnAccelInfoRec.PolyTextNonTE, x1, y1, x1 + span, y2, pDraw, pGC, x, y, nglyph,
             ppci, pglyphBase);
}

// This and the following entry points differ only in the two flags they pass: the first selects
// image or poly text, the second the scratch buffer or the CPU window. They check the font and
// glyphs but not the clip, so a caller must know that the string is wholly visible.
void cvnImageTextTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                          CharInfo** ppci, pointer pglyphBase) {
    TextTE(true, false, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
void cvnImageTextTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                             unsigned nglyph, CharInfo** ppci, pointer pglyphBase) {
    TextTE(true, true, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
void cvnPolyTextTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                         CharInfo** ppci, pointer pglyphBase) {
    TextTE(false, false, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
void cvnPolyTextTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                            CharInfo** ppci, pointer pglyphBase) {
    TextTE(false, true, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
// The proportional counterparts begin here, with the same meaning of the flags.
void cvnImageTextNonTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                             unsigned nglyph, CharInfo** ppci, pointer pglyphBase) {
    TextNonTE(true, false, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
void cvnImageTextNonTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                                unsigned nglyph, CharInfo** ppci,
                                                pointer pglyphBase) {
    TextNonTE(true, true, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
void cvnPolyTextNonTECPUToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph,
                                            CharInfo** ppci, pointer pglyphBase) {
    TextNonTE(false, false, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
void cvnPolyTextNonTEScreenToScreenColorExpand(Drawable* pDraw, GC* pGC, int x, int y,
                                               unsigned nglyph, CharInfo** ppci,
                                               pointer pglyphBase) {
    TextNonTE(false, true, pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
}
