// Glyphs of at most 32 columns, one glyph row word at a time: one or two
// masked word changes per row, the clip tested once for the whole text and,
// when it cuts the text, each glyph drawn through the boxes it meets.
#include "framebuffer/mono/mfbglyph.h"

#include "fontutil/font.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbpriv.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"

using namespace mfb;

namespace {

// n (1..32) bits of g written at pixel x of a row, changed by K.
template <Op K> inline void PutBits(CARD32* row, int x, CARD32 g, int n) {
    // Pixel 37 is bit 5 of word 1. With n at most 32, the bits touch no more than two words.
    CARD32* d = row + (x >> 5);
    const int p = x & 31;
    // Index 0 in the mask table stands for a full 32 bits, which fits here only when p is 0. The
    // mask also drops bits of g past n, so callers need not trim them.
    if (p + n <= 32) {
        Change<K>(d, (g << p) & partmasks[p][n & 31]);
        return;
    }
    // For p 28 and n 8, the low 4 bits of g fill bits 28 to 31 and g >> 4 puts the other 4 at the
    // start of the next word. p cannot be 0 here, so the shift by 32 - p stays below 32.
    Change<K>(d, (g << p) & starttab[p]);
    Change<K>(d + 1, (g >> (32 - p)) & endtab[(p + n) & 31]);
}

// A glyph's ink as a half-open rectangle. Bit 0 of each word is column x1, and bits points into
// the glyph's own data.
struct Ink {
    int x1, y1, x2, y2; // pixel-data coordinates
    const CARD32* bits; // one word per row
};

// ox is the pen position and oy the baseline: ascent 9 and descent 2 at oy 20 cover rows 11 to 21.
// False means nothing to draw: no bits, an empty rectangle, or ink too wide for one word per row.
inline bool InkOf(const CharInfo* ci, int ox, int oy, Ink* ink) {
    const CharMetrics& m = ci->metrics;
    ink->x1 = ox + m.leftSideBearing;
    ink->x2 = ox + m.rightSideBearing;
    ink->y1 = oy - m.ascent;
    ink->y2 = oy + m.descent;
    ink->bits = reinterpret_cast<const CARD32*>(ci->bits);
    return ink->bits && ink->x1 < ink->x2 && ink->y1 < ink->y2 && ink->x2 - ink->x1 <= 32;
}

// The part of a glyph's ink inside the box [cx1, cx2) x [cy1, cy2).
template <Op K>
void DrawInk(CARD32* base, int stride, const Ink& ink, int cx1, int cy1, int cx2, int cy2) {
    const int x1 = ink.x1 > cx1 ? ink.x1 : cx1, x2 = ink.x2 < cx2 ? ink.x2 : cx2;
    const int y1 = ink.y1 > cy1 ? ink.y1 : cy1, y2 = ink.y2 < cy2 ? ink.y2 : cy2;
    if (x1 >= x2 || y1 >= y2) return;
    // Columns cut off on the left are shifted out: ink from 10 clipped at 13 gives a shift of 3.
    // The early return keeps the shift below the ink's width, so below 32.
    const int shift = x1 - ink.x1, n = x2 - x1;
    const CARD32* g = ink.bits + (y1 - ink.y1);
    CARD32* row = base + static_cast<long>(y1) * stride;
    for (int y = y1; y < y2; y++, g++, row += stride)
        PutBits<K>(row, x1, *g >> shift, n);
}

// Box coordinates are 16 bits wide; a plain cast would turn 40000 into -25536 and put the box on
// the wrong side.
INT16 Clamp16(int v) {
    return static_cast<INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

template <Op K>
void PolyGlyphs(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci) {
    if (!(pGC->planemask & 1) || nglyph == 0) return;
    x += pDrawable->x;
    y += pDrawable->y;
    ExtentInfo info;
    QueryGlyphExtents(pGC->font, ppci, nglyph, &info);
    // The box bounds the ink of the whole string, which may start left of the pen or reach past
    // the last advance.
    const Box bbox = {Clamp16(x + info.overallLeft), Clamp16(y - info.overallAscent),
                      Clamp16(x + info.overallRight), Clamp16(y + info.overallDescent)};
    if (bbox.x1 >= bbox.x2 || bbox.y1 >= bbox.y2) return;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    const int in = miRectIn(clip, &bbox);
    if (in == RectOutside) return;
    CARD32* base;
    int stride;
    DrawableWords(pDrawable, &base, &stride);
    if (in == RectInside) {
        int ox = x;
        for (unsigned i = 0; i < nglyph; i++) {
            Ink ink;
            // The ink's own rectangle is passed as the box, so DrawInk cuts nothing away.
            if (InkOf(ppci[i], ox, y, &ink))
                DrawInk<K>(base, stride, ink, ink.x1, ink.y1, ink.x2, ink.y2);
            // The pen moves by the character width even for a glyph without ink, such as a space.
            ox += ppci[i]->metrics.characterWidth;
        }
        return;
    }
    // Each glyph through the boxes its ink meets: a pixel lies in one box,
    // so it takes the op once, whatever the order.
    int ox = x;
    for (unsigned i = 0; i < nglyph; i++) {
        Ink ink;
        const bool has = InkOf(ppci[i], ox, y, &ink);
        // The pen moves before the skip below; otherwise a blank glyph would pull the rest of the
        // text left.
        ox += ppci[i]->metrics.characterWidth;
        if (!has) continue;
        const int gx1 = ink.x1 > bbox.x1 ? ink.x1 : bbox.x1,
                  gx2 = ink.x2 < bbox.x2 ? ink.x2 : bbox.x2;
        const int gy1 = ink.y1 > bbox.y1 ? ink.y1 : bbox.y1,
                  gy2 = ink.y2 < bbox.y2 ? ink.y2 : bbox.y2;
        RegionBoxesIn in(clip, gx1, gy1, gx2, gy2);
        while (const Box* b = in.Next()) {
            // Boxes are trimmed to the text's bounds only; DrawInk does the cut against the
            // glyph's ink.
            const int cx1 = b->x1 > bbox.x1 ? b->x1 : bbox.x1;
            const int cx2 = b->x2 < bbox.x2 ? b->x2 : bbox.x2;
            const int cy1 = b->y1 > bbox.y1 ? b->y1 : bbox.y1;
            const int cy2 = b->y2 < bbox.y2 ? b->y2 : bbox.y2;
            DrawInk<K>(base, stride, ink, cx1, cy1, cx2, cy2);
        }
    }
}

template <Op K>
void ImageGlyphs(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci) {
    if (!(pGC->planemask & 1) || nglyph == 0) return;
    ExtentInfo info;
    QueryGlyphExtents(pGC->font, ppci, nglyph, &info);
    const int h = info.fontAscent + info.fontDescent;
    if (info.overallWidth > 0 && h > 0) {
        // The background spans the font's full height and the string's advance, not the ink. Its
        // coordinates stay relative to the drawable, as mfbPolyFillRect and PolyGlyphs both take
        // them that way. The width is capped because the field holds 16 bits.
        Rectangle back = {
            Clamp16(x), Clamp16(y - info.fontAscent),
            static_cast<CARD16>(info.overallWidth > 65535 ? 65535 : info.overallWidth),
            static_cast<CARD16>(h)};
        FbGCPrivate* priv = GCPriv(pGC);
        const MfbFillAreaProc saved = priv->FillArea;
        // The background needs its own colour whatever the GC's fill is, so the area routine is
        // swapped for this one call and then put back for later fills. It is painted before the
        // glyphs, which it would otherwise cover.
        priv->FillArea = (pGC->bgPixel & 1) ? mfbSolidWhiteArea : mfbSolidBlackArea;
        mfbPolyFillRect(pDrawable, pGC, 1, &back);
        priv->FillArea = saved;
    }
    PolyGlyphs<K>(pDrawable, pGC, x, y, nglyph, ppci);
}

// Fixed cells written whole: glyph bits (or their complement) and clear
// bits alike.
template <bool White>
void TEGlyphs(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci) {
    if (!(pGC->planemask & 1) || nglyph == 0) return;
    const FontInfo& fi = pGC->font->info;
    const int w = fi.maxbounds.characterWidth, h = fi.fontAscent + fi.fontDescent;
    if (w <= 0 || w > 32 || h <= 0) return;
    // Bit 0 of a glyph word is taken to be the column at the font's left bearing, so the cells
    // start there.
    const int X0 = x + pDrawable->x + fi.maxbounds.leftSideBearing;
    const int Y = y + pDrawable->y - fi.fontAscent;
    const Box bbox = {Clamp16(X0), Clamp16(Y),
                      static_cast<INT16>(X0 + w * static_cast<int>(nglyph)), Clamp16(Y + h)};
    const int in = miRectIn(GCPriv(pGC)->pCompositeClip, &bbox);
    if (in == RectOutside) return;
    // A right edge past 16 bits is never taken as inside.
    if (in == RectPartlyInside || X0 + w * static_cast<long>(nglyph) > 32767) {
        if constexpr (White)
            mfbImageGlyphBltWhite(pDrawable, pGC, x, y, nglyph, ppci, nullptr);
        else
            mfbImageGlyphBltBlack(pDrawable, pGC, x, y, nglyph, ppci, nullptr);
        return;
    }
    CARD32* base;
    int stride;
    DrawableWords(pDrawable, &base, &stride);
    // Row r of a cell from a glyph: nothing where the glyph has no row.
    auto cellRow = [&](const CharInfo* ci, int r) -> CARD32 {
        // With a font ascent of 10 and a glyph ascent of 7, cell row 3 is the glyph's row 0; rows
        // 0 to 2 come out blank.
        const int gr = r - (fi.fontAscent - ci->metrics.ascent);
        if (!ci->bits || gr < 0 || gr >= ci->metrics.ascent + ci->metrics.descent) return 0;
        const CARD32 v = reinterpret_cast<const CARD32*>(ci->bits)[gr];
        // Trimming to w keeps one glyph's bits out of the next cell when several are joined. Width
        // 32 is handled apart because shifting a 32-bit value by 32 is undefined.
        return w == 32 ? v : v & ((1u << w) - 1);
    };
    int X = X0;
    unsigned i = 0;
    while (i < nglyph) {
        // Four cells of up to 8 columns fit one word. Ten glyphs 6 wide go as two runs of 24
        // columns and then two single cells.
        const int cells = (w <= 8 && nglyph - i >= 4) ? 4 : 1;
        const int run = cells * w;
        const CARD32 runMask = run == 32 ? ~0u : (1u << run) - 1;
        CARD32* row = base + static_cast<long>(Y) * stride;
        for (int r = 0; r < h; r++, row += stride) {
            CARD32 bits = 0;
            for (int c = 0; c < cells; c++)
                bits |= cellRow(ppci[i + static_cast<unsigned>(c)], r) << (c * w);
            // For a black foreground the glyph bits become 0 and the cell's background 1.
            if constexpr (!White) bits = ~bits & runMask;
            CARD32* d = row + (X >> 5);
            const int p = X & 31;
            // Splits across words as PutBits does, but replaces the covered pixels outright, so no
            // background fill is needed first. A run of 24 at bit 28 puts 4 bits in the first word
            // and 20 in the second.
            if (p + run <= 32) {
                const CARD32 m = partmasks[p][run & 31];
                *d = (*d & ~m) | ((bits << p) & m);
            } else {
                const CARD32 m1 = starttab[p], m2 = endtab[(X + run) & 31];
                d[0] = (d[0] & ~m1) | ((bits << p) & m1);
                d[1] = (d[1] & ~m2) | ((bits >> (32 - p)) & m2);
            }
        }
        X += run;
        i += static_cast<unsigned>(cells);
    }
}

} // namespace

// The glyph entry points ignore their last argument; the glyph images come from the CharInfo
// records.
void mfbPolyGlyphBltWhite(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                          CharInfo** ppci, pointer) {
    PolyGlyphs<Op::White>(pDrawable, pGC, x, y, nglyph, ppci);
}
void mfbPolyGlyphBltBlack(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                          CharInfo** ppci, pointer) {
    PolyGlyphs<Op::Black>(pDrawable, pGC, x, y, nglyph, ppci);
}
void mfbPolyGlyphBltInvert(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                           CharInfo** ppci, pointer) {
    PolyGlyphs<Op::Invert>(pDrawable, pGC, x, y, nglyph, ppci);
}
// White or black here is the glyph colour; the background is read from the GC's bgPixel.
void mfbImageGlyphBltWhite(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                           CharInfo** ppci, pointer) {
    ImageGlyphs<Op::White>(pDrawable, pGC, x, y, nglyph, ppci);
}
void mfbImageGlyphBltBlack(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                           CharInfo** ppci, pointer) {
    ImageGlyphs<Op::Black>(pDrawable, pGC, x, y, nglyph, ppci);
}
// The background is implied, 0 for white text and 1 for black, so callers must make sure the two
// colours differ.
void mfbTEGlyphBltWhite(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                        CharInfo** ppci, pointer) {
    TEGlyphs<true>(pDrawable, pGC, x, y, nglyph, ppci);
}
void mfbTEGlyphBltBlack(Drawable* pDrawable, GC* pGC, int x, int y, unsigned nglyph,
                        CharInfo** ppci, pointer) {
    TEGlyphs<false>(pDrawable, pGC, x, y, nglyph, ppci);
}
