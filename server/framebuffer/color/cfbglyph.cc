// Glyph drawing for fonts of narrow glyphs.  The text box is the union of
// every glyph's ink, so a middle glyph with a wide bearing is never drawn
// unclipped past the clip; glyph metrics are checked before they size or
// place a row.
#include "framebuffer/color/cfbglyph.h"

#include <algorithm>

#include "base/xptr.h"
#include "fontutil/font.h"
#include "framebuffer/color/cfb8bit.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"
#include "render/miglyph.h"
#include "render/mipoly.h"

namespace cfb {

namespace {

// A glyph these routines can draw: ink at most 32 wide, rows within the
// font's bounds.
bool GlyphFits(const FontInfo& fi, const CharMetrics& m) {
    // Zero width passes, as a space has no ink but still moves the pen. Over 32 fails because each
    // glyph row is read as a single 32-bit word.
    int w = m.rightSideBearing - m.leftSideBearing;
    if (w < 0 || w > 32) return false;
    // A negative row count fails here; a count of zero passes and later draws nothing.
    if (m.ascent + m.descent < 0) return false;
    // These bounds keep ascent + descent at or below the sum of the font's maxima. Clipped sizes
    // its row mask buffer by that sum, so a taller glyph would be masked from memory past its end.
    return m.ascent <= fi.maxbounds.ascent && m.descent <= fi.maxbounds.descent &&
           -m.descent <= m.ascent;
}

// Half-open pixel box in long coordinates, so a pen position beyond 16 bits can be compared with
// the clip before anything is narrowed to a Box.
struct TextBox {
    long x1, y1, x2, y2;
};
// false when a glyph does not fit.
bool InkBox(const FontInfo& fi, long x, long y, unsigned n, CharInfo** ppci, TextBox* tb) {
    *tb = TextBox{x, y, x, y};
    // Until a glyph with ink turns up, the box stays the empty one at the pen. The first inked
    // glyph replaces it instead of growing it, so the pen position itself never stretches the box.
    bool any = false;
    for (unsigned i = 0; i < n; i++) {
        const CharMetrics& m = ppci[i]->metrics;
        if (!GlyphFits(fi, m)) return false;
        if (m.ascent + m.descent > 0 && m.rightSideBearing > m.leftSideBearing) {
            // With the pen at (100, 50), bearings -2 and 6, ascent 9 and descent 3, the ink covers
            // x 98 to 106 and y 41 to 53, the far edges excluded.
            TextBox g{x + m.leftSideBearing, y - m.ascent, x + m.rightSideBearing, y + m.descent};
            if (!any) {
                *tb = g;
                any = true;
            } else {
                // Both sides need min and max: bearings differ from glyph to glyph, and a negative
                // characterWidth moves the pen left, so neither the first nor the last glyph is
                // sure to hold an edge.
                tb->x1 = std::min(tb->x1, g.x1);
                tb->y1 = std::min(tb->y1, g.y1);
                tb->x2 = std::max(tb->x2, g.x2);
                tb->y2 = std::max(tb->y2, g.y2);
            }
        }
        x += m.characterWidth;
    }
    return true;
}

// Draws one pixel per set bit, bit 0 being the leftmost. Clearing the lowest set bit on each turn
// skips the gaps: bits 10100 in binary touch only gx + 2 and gx + 4.
template <class T, bool Copy>
inline void PaintRow(unsigned char* row, long gx, CARD32 bits, CARD32 a, CARD32 xo) {
    for (; bits; bits &= bits - 1) {
        unsigned char* p = row + (gx + std::countr_zero(bits)) * T::Bytes;
        CARD32 v = xo;
        // Copy writes xo without reading the destination. The other form loads just T::Bytes into
        // a zeroed word, so no neighbouring pixel enters the (d & a) ^ xo result.
        if constexpr (!Copy) {
            CARD32 d = 0;
            std::memcpy(&d, p, T::Bytes);
            v = (d & a) ^ xo;
        }
        std::memcpy(p, &v, T::Bytes);
    }
}

// One glyph, its rows optionally masked (masks null: all visible).
template <class T, bool Copy>
void PaintGlyph(CARD32* base, int nlwidth, long gx, long gy, const CharInfo* ci,
                const CARD32* masks, CARD32 a, CARD32 xo) {
    // gx and gy name the top left pixel of the ink, with the bearing and ascent already applied by
    // the caller.
    const CharMetrics& m = ci->metrics;
    int h = m.ascent + m.descent;
    if (h <= 0 || !ci->bits) return;
    const CARD32* rows = reinterpret_cast<const CARD32*>(ci->bits);
    int w = m.rightSideBearing - m.leftSideBearing;
    // A shift by 32 is undefined, so full width gets its mask separately. A width of 5 gives 0x1F,
    // which drops whatever padding bits follow the ink in the word.
    CARD32 inkMask = w >= 32 ? ~CARD32{0} : (CARD32{1} << w) - 1;
    for (int r = 0; r < h; r++) {
        CARD32 bits;
        // Rows are 4 bytes apart whatever the glyph's width.
        std::memcpy(&bits, rows + r, 4);
        bits &= inkMask;
        // masks[r] is aligned with the glyph, not the screen: bit 0 stands for the pixel at gx, so
        // a plain AND clips the row.
        if (masks) bits &= masks[r];
        if (!bits) continue;
        // nlwidth counts 32-bit words, hence the factor 4 for a byte offset.
        unsigned char* row =
            reinterpret_cast<unsigned char*>(base) + (gy + r) * static_cast<long>(nlwidth) * 4;
        PaintRow<T, Copy>(row, gx, bits, a, xo);
    }
}

// Makes no clip test at all, so the caller must have found the whole ink box inside the clip.
template <class T, bool Copy>
void Unclipped(CARD32* base, int nlwidth, long x, long y, unsigned n, CharInfo** ppci, CARD32 a,
               CARD32 xo) {
    for (unsigned i = 0; i < n; i++) {
        const CharMetrics& m = ppci[i]->metrics;
        PaintGlyph<T, Copy>(base, nlwidth, x + m.leftSideBearing, y - m.ascent, ppci[i], nullptr, a,
                            xo);
        x += m.characterWidth;
    }
}

template <class T, bool Copy>
void Clipped(Region* clip, const FontInfo& fi, CARD32* base, int nlwidth, long x, long y,
             unsigned n, CharInfo** ppci, CARD32 a, CARD32 xo) {
    const Box* all = RegionRects(clip);
    // An empty region is given a zero length list here, and the nbox test below then ends the
    // call.
    const Box* end = all + (RegionNil(clip) ? 0 : RegionNumRects(clip));
    // Band bottoms grow down the list: the first band below the line's top.
    const Box* boxes = std::partition_point(
        all, end, [top = y - fi.maxbounds.ascent](const Box& b) { return b.y2 <= top; });
    const int nbox = static_cast<int>(end - boxes);
    // Boxes are sorted by band, so if the first one left starts at or below the line's bottom, the
    // later ones do too.
    if (!nbox || boxes->y1 >= y + fi.maxbounds.descent) return;
    int rows = fi.maxbounds.ascent + fi.maxbounds.descent;
    if (rows <= 0) return;
    // One buffer serves every glyph in turn, with a word for each row of the tallest glyph the
    // font allows. If the allocation fails, no text is drawn.
    XPtr<CARD32> masks = XPtrArray<CARD32>(static_cast<unsigned long>(rows));
    if (!masks) return;
    for (unsigned i = 0; i < n; i++) {
        const CharInfo* ci = ppci[i];
        const CharMetrics& m = ci->metrics;
        long gx = x + m.leftSideBearing, gy = y - m.ascent;
        int h = m.ascent + m.descent, w = m.rightSideBearing - m.leftSideBearing;
        // The pen moves on before any test can skip the glyph; otherwise the rest of the string
        // would shift left by each glyph left out.
        x += m.characterWidth;
        if (h <= 0 || w <= 0 || !ci->bits) continue;
        // Outside what a clip box can hold: nothing of it is visible.
        if (gx < RegionMinCoord - 32 || gx > RegionMaxCoord || gy < RegionMinCoord - rows ||
            gy > RegionMaxCoord)
            continue;
        // The range test above makes the casts to int harmless. The result picks the path: 0 draws
        // nothing, 1 draws the glyph without masks, and any other value draws it through the masks
        // just filled in.
        switch (cfb8ComputeClipMasks32(boxes, nbox, static_cast<int>(gx), static_cast<int>(gy), w,
                                       h, masks.get())) {
        case 0:
            break;
        case 1:
            PaintGlyph<T, Copy>(base, nlwidth, gx, gy, ci, nullptr, a, xo);
            break;
        default:
            PaintGlyph<T, Copy>(base, nlwidth, gx, gy, ci, masks.get(), a, xo);
        }
    }
}

// Tells whether the four edges survive the narrowing to a Box's 16-bit fields.
inline bool FitsBox(const TextBox& t) {
    return t.x1 >= RegionMinCoord && t.y1 >= RegionMinCoord && t.x2 <= RegionMaxCoord &&
           t.y2 <= RegionMaxCoord;
}

} // namespace

// Measures the ink first, then picks the cheapest correct path: nothing at all, the unclipped
// loop, or clipping glyph by glyph.
template <class T, bool Copy>
void PolyGlyphBlt8(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                   pointer pglyphBase) {
    const FontInfo& fi = pGC->font->info;
    long ox = long{x} + pDraw->x, oy = long{y} + pDraw->y;
    TextBox tb;
    // The generic routine is handed x and y as they came, without the drawable's origin that ox
    // and oy include.
    if (!InkBox(fi, ox, oy, nglyph, ppci, &tb))
        return miPolyGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
    // No glyph had ink, so InkBox left the empty box at the pen.
    if (tb.x1 >= tb.x2 || tb.y1 >= tb.y2) return;
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    Region* clip = priv->pCompositeClip;
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    CARD32 a = priv->cfb.andMask & T::PixelMask, xo = priv->cfb.xorMask & T::PixelMask;
    // Cheap rejection against the extents, made in long arithmetic. Edges are half-open, so a box
    // that merely touches the clip is outside it.
    const Box& e = clip->extents;
    if (tb.x2 <= e.x1 || tb.x1 >= e.x2 || tb.y2 <= e.y1 || tb.y1 >= e.y2) return;
    // Partly inside is the answer that holds for any text, because Clipped tests each glyph
    // itself. A box too large for 16 bits keeps it.
    int in = RectPartlyInside;
    if (FitsBox(tb)) {
        Box b{static_cast<INT16>(tb.x1), static_cast<INT16>(tb.y1), static_cast<INT16>(tb.x2),
              static_cast<INT16>(tb.y2)};
        // A region of one rectangle is equal to its extents, so four comparisons replace the
        // region walk.
        if (RegionNumRects(clip) == 1)
            in = (e.x1 <= b.x1 && b.x2 <= e.x2 && e.y1 <= b.y1 && b.y2 <= e.y2) ? RectInside
                                                                                : RectPartlyInside;
        else
            in = miRectIn(clip, &b);
    }
    if (in == RectOutside) return;
    if (in == RectInside)
        Unclipped<T, Copy>(base, nlwidth, ox, oy, nglyph, ppci, a, xo);
    else
        Clipped<T, Copy>(clip, fi, base, nlwidth, ox, oy, nglyph, ppci, a, xo);
}

// Paints the background rectangle and then the glyphs through the GC's own operations, lending
// them colours by changing fgPixel and the private xorMask directly instead of validating the GC
// again.
template <class T>
void ImageGlyphBlt8(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                    pointer pglyphBase) {
    // The borrowed colours are meant for this framebuffer's routines. If either operation is the
    // generic one, the whole request goes to the generic image text.
    if (pGC->ops->PolyFillRect == miPolyFillRect || pGC->ops->PolyGlyphBlt == miPolyGlyphBlt)
        return miImageGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
    Font* font = pGC->font;
    ExtentInfo ext;
    QueryGlyphExtents(font, ppci, nglyph, &ext);
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    // Text running leftwards has a negative width. With x 100 and w -30 the rectangle starts at 70
    // and is 30 wide.
    long w = ext.overallWidth, x1 = w < 0 ? x + w : x;
    long h = long{font->info.fontAscent} + font->info.fontDescent;
    // Each value is clamped before the cast, so an oversized extent is cut at the limit of its
    // field and cannot wrap to the other side.
    Rectangle r{
        static_cast<INT16>(std::clamp<long>(x1, -32768, 32767)),
        static_cast<INT16>(std::clamp<long>(long{y} - font->info.fontAscent, -32768, 32767)),
        static_cast<CARD16>(std::clamp<long>(w < 0 ? -w : w, 0, 65535)),
        static_cast<CARD16>(std::clamp<long>(h, 0, 65535))};
    CARD32 fg = pGC->fgPixel, savedXor = priv->cfb.xorMask;
    if (r.width && r.height) {
        pGC->fgPixel = pGC->bgPixel;
        priv->cfb.xorMask = Replicate<T>(pGC->bgPixel);
        pGC->ops->PolyFillRect(pDraw, pGC, 1, &r);
        pGC->fgPixel = fg;
    }
    // xorMask takes the foreground for the glyph pass, and its earlier value returns only after
    // that pass, so the GC leaves with the colours it came with.
    priv->cfb.xorMask = Replicate<T>(fg);
    pGC->ops->PolyGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase);
    priv->cfb.xorMask = savedXor;
}

// Terminal text is opaque copy with the GC's colours: the GC's raster op,
// plane mask and fill style do not apply, partly clipped or not.
void TEGlyphBlt8(Drawable* pDraw, GC* pGC, int x, int y, unsigned nglyph, CharInfo** ppci,
                 pointer) {
    const FontInfo& fi = pGC->font->info;
    int wg = fi.maxbounds.characterWidth;
    int h = fi.fontAscent + fi.fontDescent;
    // A glyph row is one 32-bit word, so wider cells are not drawn; a zero cell width would also
    // divide by zero below.
    if (h <= 0 || wg <= 0 || wg > 32) return;
    // X is the left edge of the first cell's ink box, not the pen: the font's smallest left
    // bearing is already added.
    long X = long{x} + fi.maxbounds.leftSideBearing + pDraw->x;
    long Y = long{y} - fi.fontAscent + pDraw->y;
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    const Box& e = clip->extents;
    long X2 = X + long{wg} * nglyph, Y2 = Y + h;
    if (X2 <= e.x1 || X >= e.x2 || Y2 <= e.y1 || Y >= e.y2) return;
    CARD32* base;
    int nlwidth;
    DrawableWords<Pix8>(pDraw, &base, &nlwidth);
    const unsigned char fg = static_cast<unsigned char>(pGC->fgPixel);
    const unsigned char bg = static_cast<unsigned char>(pGC->bgPixel);
    // Every cell row is one word of glyph bits placed at the cell's ink
    // origin; rows the glyph lacks are background.
    auto in16 = [](long v) { return static_cast<int>(std::clamp<long>(v, -65536, 65536)); };
    // The clamped values only choose which boxes to visit. The loop intersects each box again with
    // the unclamped edges.
    RegionBoxesIn in(clip, in16(X), in16(Y), in16(X2), in16(Y2));
    while (const Box* b = in.Next()) {
        long bx1 = std::max<long>(b->x1, X), bx2 = std::min<long>(b->x2, X2);
        long by1 = std::max<long>(b->y1, Y), by2 = std::min<long>(b->y2, Y2);
        if (bx1 >= bx2 || by1 >= by2) continue;
        for (long py = by1; py < by2; py++) {
            unsigned char* row =
                reinterpret_cast<unsigned char*>(base) + py * static_cast<long>(nlwidth) * 4;
            int r = static_cast<int>(py - Y); // row within the cell
            for (long px = bx1; px < bx2; px++) {
                // With X 10 and wg 8, pixel 29 falls in cell 2, column 3. Since px stays below X2,
                // cell is always less than nglyph.
                long cell = (px - X) / wg;
                int col = static_cast<int>((px - X) % wg);
                const CharInfo* ci = ppci[cell];
                const CharMetrics& m = ci->metrics;
                // Glyph row gr holds bit (col - its own bearing offset).
                int gr = r - (fi.fontAscent - m.ascent);
                // Moves the column from the font's left bearing to the glyph's. With 0 for the
                // font and 2 for the glyph, column 2 is bit 0 and the columns before it are
                // negative.
                int bit = col + fi.maxbounds.leftSideBearing - m.leftSideBearing;
                bool set = false;
                // A pixel outside the glyph's own ink or rows must not read its bits; it keeps set
                // false and becomes background.
                if (ci->bits && gr >= 0 && gr < m.ascent + m.descent && bit >= 0 &&
                    bit < m.rightSideBearing - m.leftSideBearing && bit < 32) {
                    CARD32 word;
                    std::memcpy(&word, ci->bits + 4 * gr, 4);
                    set = (word >> bit) & 1;
                }
                // Every visible pixel of the cell is written, so no separate background fill is
                // needed.
                row[px] = set ? fg : bg;
            }
        }
    }
}

// The template bodies live in this source file, so each pixel size used elsewhere has to be
// instantiated here. The raster op form is instantiated for Pix8 alone.
#define XC_INST(T)                                                                                 \
    template void PolyGlyphBlt8<T, true>(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer); \
    template void ImageGlyphBlt8<T>(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer);
XC_INST(Pix8)
XC_INST(Pix16)
XC_INST(Pix24)
XC_INST(Pix32)
#undef XC_INST
template void PolyGlyphBlt8<Pix8, false>(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer);

} // namespace cfb
