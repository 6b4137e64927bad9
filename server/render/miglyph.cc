// Text through the GC's glyph operations, and the generic glyph
// operations: transparent glyphs pushed through a scratch bitmap, opaque
// ones over a background box filled first.
#include "render/miglyph.h"

#include <utility>

#include "core/screen/screen.h"
#include "fontutil/font.h"

namespace {

// Turns characters into glyphs through the GC's font and draws them through the GC's ops table.
// The 8-bit and 16-bit entry points differ in the encoding they choose and share miPolyText and
// miImageText. miImageGlyphBlt fills a background box and then calls the PolyGlyphBlt operation,
// while miPolyGlyphBlt renders each glyph into a depth-1 scratch pixmap and pushes its set pixels
// to the drawable. Both change GC state as they go, so a GC has to be validated again before its
// operations are used.
constexpr int XYBitmap = 0;
// A text item holds at most 255 characters.
constexpr int MaxGlyphs = 255;

unsigned long Glyphs(GC* pGC, int count, const unsigned char* chars, FontEncoding encoding,
                     CharInfo** glyphs) {
    if (count <= 0 || !pGC->font) return 0;
    // The callers' glyph arrays hold MaxGlyphs entries, so a longer count would write past them.
    if (count > MaxGlyphs) count = MaxGlyphs;
    unsigned long n = 0;
    GetGlyphs(pGC->font, static_cast<unsigned long>(count), chars, encoding, &n, glyphs);
    return n > static_cast<unsigned long>(MaxGlyphs) ? MaxGlyphs : n;
}

FontEncoding WideEncoding(const GC* pGC) {
    // A font whose last row is 0 has a single row, so the two bytes form one plain index;
    // otherwise they are a row and a column.
    return pGC->font && pGC->font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
}

} // namespace

int miPolyText(Drawable* pDraw, GC* pGC, int x, int y, int count, const unsigned char* chars,
               int encoding) {
    CharInfo* glyphs[MaxGlyphs];
    unsigned long n = Glyphs(pGC, count, chars, static_cast<FontEncoding>(encoding), glyphs);
    // The advances are summed so the caller can go on where this run ended: widths 6, 7 and 5 from
    // x 10 return 28. With no glyphs, x comes back unchanged.
    int w = 0;
    for (unsigned long i = 0; i < n; i++)
        w += glyphs[i]->metrics.characterWidth;
    if (n) pGC->ops->PolyGlyphBlt(pDraw, pGC, x, y, static_cast<unsigned>(n), glyphs, nullptr);
    return x + w;
}

void miImageText(Drawable* pDraw, GC* pGC, int x, int y, int count, const unsigned char* chars,
                 int encoding) {
    CharInfo* glyphs[MaxGlyphs];
    unsigned long n = Glyphs(pGC, count, chars, static_cast<FontEncoding>(encoding), glyphs);
    if (n) pGC->ops->ImageGlyphBlt(pDraw, pGC, x, y, static_cast<unsigned>(n), glyphs, nullptr);
}

int miPolyText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars) {
    return miPolyText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars), Linear8Bit);
}
int miPolyText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars) {
    return miPolyText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars),
                      WideEncoding(pGC));
}
void miImageText8(Drawable* pDraw, GC* pGC, int x, int y, int count, char* chars) {
    miImageText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars), Linear8Bit);
}
void miImageText16(Drawable* pDraw, GC* pGC, int x, int y, int count, unsigned short* chars) {
    miImageText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char*>(chars),
                WideEncoding(pGC));
}

void miPolyGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                    pointer) {
    Font* pfont = pGC->font;
    if (!pfont || !nglyph) return;
    // PushPixels below is given coordinates that already include the drawable's origin.
    if (pGC->miTranslate) {
        x += pDraw->x;
        y += pDraw->y;
    }
    Screen* pScreen = pDraw->pScreen;
    // Sized from the font's extreme bounds so one bitmap serves the whole run: bearings of -2 and
    // 8 give a width of 10.
    int width = pfont->info.maxbounds.rightSideBearing - pfont->info.minbounds.leftSideBearing;
    int height = pfont->info.maxbounds.ascent + pfont->info.maxbounds.descent;
    if (width <= 0 || height <= 0) return;
    Pixmap* pPixmap = pScreen->CreatePixmap(pScreen, width, height, 1);
    if (!pPixmap) return;
    GC* pGCtmp = GetScratchGC(1, pScreen);
    if (!pGCtmp) {
        pScreen->DestroyPixmap(pPixmap);
        return;
    }
    // Values go in the order of the mask bits: function, foreground, background. Copying 1 and 0
    // makes each PutImage overwrite what the previous glyph left in its rectangle.
    ChangeGCVal v[3];
    v[0].val = GXcopy;
    v[1].val = 1;
    v[2].val = 0;
    DoChangeGC(pGCtmp, GCFunction | GCForeground | GCBackground, v, 0);
    for (unsigned i = 0; i < nglyph; i++) {
        const CharInfo* pci = ppci[i];
        int gWidth = pci->metrics.rightSideBearing - pci->metrics.leftSideBearing;
        int gHeight = pci->metrics.ascent + pci->metrics.descent;
        // Glyphs are never larger than the font's bounds; one that claims
        // to be is left out rather than pushed past the bitmap.
        if (gWidth > 0 && gHeight > 0 && pci->bits && gWidth <= width && gHeight <= height) {
            // Validation picks the operations for a drawable, so it must come before the ops table
            // is used; matching serial numbers mean it is still current.
            if (pGCtmp->serialNumber != pPixmap->drawable.serialNumber)
                ValidateGC(&pPixmap->drawable, pGCtmp);
            pGCtmp->ops->PutImage(&pPixmap->drawable, pGCtmp, 1, 0, 0, gWidth, gHeight, 0, XYBitmap,
                                  pci->bits);
            if (pGC->serialNumber != pDraw->serialNumber) ValidateGC(pDraw, pGC);
            // Places the bitmap's top left corner relative to the glyph origin: a baseline at y 20
            // with ascent 9 puts the first row at 11.
            pGC->ops->PushPixels(pGC, pPixmap, pDraw, gWidth, gHeight,
                                 x + pci->metrics.leftSideBearing, y - pci->metrics.ascent);
        }
        // Glyphs without ink, such as spaces, still move the origin.
        x += pci->metrics.characterWidth;
    }
    FreeScratchGC(pGCtmp);
    pScreen->DestroyPixmap(pPixmap);
}

void miImageGlyphBlt(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                     pointer pglyphBase) {
    Font* pfont = pGC->font;
    if (!pfont) return;
    ExtentInfo info;
    QueryGlyphExtents(pfont, ppci, nglyph, &info);
    long left = x, right = static_cast<long>(x) + info.overallWidth;
    // A right-to-left run has a negative width: from x 50 with width -30 the box spans 20 to 50.
    if (right < left) std::swap(left, right);
    auto clamp = [](long v) {
        return static_cast<INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    };
    long h = static_cast<long>(pfont->info.fontAscent) + pfont->info.fontDescent;
    // Rectangle fields are 16 bits wide, so the wider sums are held to range rather than left to
    // wrap.
    Rectangle backrect = {clamp(left), clamp(static_cast<long>(y) - pfont->info.fontAscent),
                          static_cast<CARD16>(right - left > 65535 ? 65535 : right - left),
                          static_cast<CARD16>(h < 0       ? 0
                                              : h > 65535 ? 65535
                                                          : h)};
    // The GC is the caller's, so what is changed below is saved here and put back at the end.
    CARD32 oldAlu = pGC->alu, oldFg = pGC->fgPixel, oldFS = pGC->fillStyle;
    ChangeGCVal v[3];
    v[0].val = GXcopy;
    // The box is painted with the background pixel as foreground, in copy mode and solid, whatever
    // the GC's own function and fill style are.
    v[1].val = pGC->bgPixel;
    v[2].val = FillSolid;
    DoChangeGC(pGC, GCFunction | GCForeground | GCFillStyle, v, 0);
    ValidateGC(pDraw, pGC);
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &backrect);

    // Only the foreground returns for now; the glyphs are also drawn with copy and solid fill.
    v[0].val = oldFg;
    DoChangeGC(pGC, GCForeground, v, 0);
    ValidateGC(pDraw, pGC);
    pGC->ops->PolyGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);

    v[0].val = oldAlu;
    v[1].val = oldFg;
    v[2].val = oldFS;
    DoChangeGC(pGC, GCFunction | GCForeground | GCFillStyle, v, 0);
    // Leaves the GC with operations that match the restored state.
    ValidateGC(pDraw, pGC);
}
