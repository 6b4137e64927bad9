/*
 * Turns the contents of a PCF or BDF file into a Font record the server can draw from. The leading
 * bytes select a parser, which fills a FontBuild with packed glyph images, metrics and a cell
 * table. BuildBitmapFont then redraws the images in the caller's bit order, byte order and row
 * padding, and links cells to glyphs before it derives the font-wide figures, the default glyph
 * and the properties, since each of those steps reads what came before. Afterwards glyph requests
 * are answered from the private BitmapFont, whose blocks live until the font is unloaded.
 */
#include <algorithm>
#include <cstring>

#include "core/property/atom.h"
#include "fonts/bitmap/bitmap.h"
#include "fonts/bitmap/bitmapfont.h"

namespace {
// Slots of encoding and pDefault point into glyphs, and the glyphs point into bits, so these
// blocks share one lifetime and none can be moved or freed alone.
struct BitmapFont {
    int nglyphs;
    CharInfo* glyphs;
    CharInfo** encoding; // one slot per cell, row by row
    char* bits;
    CharInfo* pDefault;
};

// Returns null for a cell outside the font's range as well as for an empty one. With columns 32 to
// 126 and a single row 0, ncols is 95 and column 65 lands in slot 33. The range test has to come
// first because the subtractions are unsigned.
CharInfo* Lookup(const Font* font, unsigned row, unsigned col) {
    const FontInfo& fi = font->info;
    if (row < fi.firstRow || row > fi.lastRow || col < fi.firstCol || col > fi.lastCol)
        return nullptr;
    auto* bf = static_cast<BitmapFont*>(font->fontPrivate);
    unsigned ncols = fi.lastCol - fi.firstCol + 1u;
    return bf->encoding[(row - fi.firstRow) * ncols + (col - fi.firstCol)];
}

// A character with neither a glyph nor a default is dropped, so glyphCount can be below count and
// results need not line up with the input. The glyphs array needs room for count pointers.
int bitmapGetGlyphs(Font* font, unsigned long count, const unsigned char* chars,
                    FontEncoding encoding, unsigned long* glyphCount, CharInfo** glyphs) {
    auto* bf = static_cast<BitmapFont*>(font->fontPrivate);
    unsigned long n = 0;
    bool twoBytes = encoding == Linear16Bit || encoding == TwoD16Bit;
    for (unsigned long i = 0; i < count; i++) {
        CharInfo* ci;
        if (twoBytes) {
            // Two-byte characters carry the row first. One-byte characters use row 0, so a font
            // whose firstRow is above 0 answers them with the default glyph.
            ci = Lookup(font, chars[0], chars[1]);
            chars += 2;
        } else {
            ci = Lookup(font, 0, *chars++);
        }
        if (!ci) ci = bf->pDefault;
        if (ci) glyphs[n++] = ci;
    }
    *glyphCount = n;
    return FONT_SUCCESS;
}

void bitmapUnloadFont(Font* font) {
    auto* bf = static_cast<BitmapFont*>(font->fontPrivate);
    if (bf) {
        Xfree(bf->glyphs);
        Xfree(bf->encoding);
        Xfree(bf->bits);
        Xfree(bf);
    }
    DestroyFontRec(font);
}

// Both sizes are powers of two from 1 to 8.
struct Layout {
    bool msbBit;
    bool msbByte;
    std::size_t pad;  // bytes
    std::size_t unit; // bytes
};

// A format field counts only when its bit in fmask is set. Otherwise the result is least
// significant bit and byte first, rows padded to 4 bytes and units of 1 byte. The size fields are
// exponents: a pad field of 2 gives 1 << 2, or 4 bytes.
int ParseFormat(CARD32 format, CARD32 fmask, Layout& l) {
    l.msbBit = (fmask & BitmapFormatMaskBit) && (format & BitmapFormatBitOrderMask);
    l.msbByte = (fmask & BitmapFormatMaskByte) && (format & BitmapFormatByteOrderMask);
    l.pad = (fmask & BitmapFormatMaskScanLinePad) ? std::size_t{1} << ((format >> 8) & 3) : 4;
    l.unit = (fmask & BitmapFormatMaskScanLineUnit) ? std::size_t{1} << ((format >> 12) & 3) : 1;
    if ((fmask & BitmapFormatMaskImageRectangle) && (format & BitmapFormatImageRectMask))
        return FONT_BAD_FORMAT;
    // With unit no larger than pad, each row is a whole number of units, which keeps the byte swap
    // in LayOut inside the row.
    if (l.unit > l.pad) return FONT_BAD_FORMAT;
    return FONT_SUCCESS;
}

// Rounds the packed row up to the pad: a glyph 9 pixels wide needs 2 bytes, which become 4 with a
// pad of 4.
std::size_t Stride(const CharMetrics& m, const Layout& l) {
    std::size_t bytes = GlyphRowBytes(m);
    return (bytes + l.pad - 1) / l.pad * l.pad;
}

// Expects dst to be zeroed, because it sets ink bits and leaves the others, including the padding,
// untouched.
void LayOut(const unsigned char* src, const CharMetrics& m, const Layout& l, unsigned char* dst) {
    std::size_t width = static_cast<std::size_t>(m.rightSideBearing - m.leftSideBearing);
    std::size_t srcStride = GlyphRowBytes(m), stride = Stride(m, l);
    for (std::size_t y = 0; y < GlyphRows(m); y++) {
        const unsigned char* s = src + y * srcStride;
        unsigned char* d = dst + y * stride;
        // Pixel 10 is in byte 1 with x & 7 equal to 2: mask 0x20 with the most significant bit
        // first, 0x04 with the least significant first.
        for (std::size_t x = 0; x < width; x++)
            if (s[x >> 3] & (0x80 >> (x & 7)))
                d[x >> 3] |= l.msbBit ? 0x80 >> (x & 7) : 1 << (x & 7);
        // Differing bit and byte orders mean the bytes of each unit are stored reversed. Padding
        // bytes take part, so ink may end up in them.
        if (l.msbBit != l.msbByte && l.unit > 1)
            for (std::size_t u = 0; u < stride; u += l.unit)
                std::reverse(d + u, d + u + l.unit);
    }
}

// Leaves attributes out, so glyphs that differ in nothing else still count as having constant
// metrics.
bool SameMetrics(const CharMetrics& a, const CharMetrics& b) {
    return a.leftSideBearing == b.leftSideBearing && a.rightSideBearing == b.rightSideBearing &&
           a.characterWidth == b.characterWidth && a.ascent == b.ascent && a.descent == b.descent;
}

// Walks cells rather than glyphs, so a glyph that no cell refers to has no effect on the bounds.
// The encoding table must be filled beforehand.
void ComputeInfo(const FontBuild& b, const BitmapFont& bf, FontInfo& fi) {
    bool first = true;
    INT16 maxOverlap = -32768;
    fi.constantMetrics = TRUE;
    std::size_t cells = b.encoding.size();
    fi.allExist = TRUE;
    for (std::size_t c = 0; c < cells; c++) {
        CharInfo* ci = bf.encoding[c];
        if (!ci) {
            fi.allExist = FALSE;
            continue;
        }
        const CharMetrics& m = ci->metrics;
        // Comparing with the running minimum is enough: until the first difference it equals every
        // glyph seen, and after that the flag stays FALSE.
        if (first) {
            fi.minbounds = fi.maxbounds = m;
            first = false;
        } else if (!SameMetrics(m, fi.minbounds)) {
            fi.constantMetrics = FALSE;
        }
        auto bound = [](INT16& lo, INT16& hi, INT16 v) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        };
        bound(fi.minbounds.leftSideBearing, fi.maxbounds.leftSideBearing, m.leftSideBearing);
        bound(fi.minbounds.rightSideBearing, fi.maxbounds.rightSideBearing, m.rightSideBearing);
        bound(fi.minbounds.characterWidth, fi.maxbounds.characterWidth, m.characterWidth);
        bound(fi.minbounds.ascent, fi.maxbounds.ascent, m.ascent);
        bound(fi.minbounds.descent, fi.maxbounds.descent, m.descent);
        bound(fi.minbounds.attributes, fi.maxbounds.attributes, m.attributes);
        // Measures how far ink reaches past the advance: a right bearing of 9 with a width of 8
        // gives 1. The difference of two 16-bit values can reach 65535, hence the clamp before
        // narrowing.
        maxOverlap = std::max<INT16>(
            maxOverlap,
            static_cast<INT16>(std::clamp(m.rightSideBearing - m.characterWidth, -32768, 32767)));
    }
    fi.maxOverlap = maxOverlap;
    // Values stated by the file win over the glyph extremes. The ink and terminal tests below use
    // the result.
    fi.fontAscent = b.haveAscent ? b.fontAscent : fi.maxbounds.ascent;
    fi.fontDescent = b.haveDescent ? b.fontDescent : fi.maxbounds.descent;
    fi.constantWidth = fi.minbounds.characterWidth == fi.maxbounds.characterWidth;
    fi.noOverlap = fi.minbounds.leftSideBearing >= 0 && maxOverlap <= 0;
    fi.inkInside = fi.noOverlap && fi.maxbounds.ascent <= fi.fontAscent &&
                   fi.maxbounds.descent <= fi.fontDescent;
    // True when all mapped glyphs fill the same cell exactly, from the origin to the advance and
    // over the full font height.
    fi.terminalFont = fi.constantMetrics && fi.minbounds.leftSideBearing == 0 &&
                      fi.minbounds.rightSideBearing == fi.minbounds.characterWidth &&
                      fi.minbounds.ascent == fi.fontAscent &&
                      fi.minbounds.descent == fi.fontDescent;
    // Ink bounds are copied from the metrics, not measured from the images.
    fi.inkMetrics = FALSE;
    fi.ink_minbounds = fi.minbounds;
    fi.ink_maxbounds = fi.maxbounds;
    fi.drawDirection = b.drawDirection;
    fi.cachable = TRUE;
}

// Names and string values become atoms, while integers are stored as they are. The count is set
// last, once both arrays are filled.
int MakeProperties(const FontBuild& b, FontInfo& fi) {
    if (b.nprops == 0) return FONT_SUCCESS;
    fi.props = XcallocArray<FontProperty>(static_cast<unsigned long>(b.nprops));
    fi.isStringProp = XcallocArray<char>(static_cast<unsigned long>(b.nprops));
    if (!fi.props || !fi.isStringProp) return FONT_ALLOC_ERROR;
    for (int i = 0; i < b.nprops; i++) {
        const BuildProperty& p = b.props[static_cast<std::size_t>(i)];
        fi.props[i].name = MakeAtom(p.name, static_cast<unsigned>(p.nameLength), TRUE);
        fi.isStringProp[i] = p.isString ? 1 : 0;
        fi.props[i].value = p.isString ? static_cast<INT32>(MakeAtom(
                                             p.string, static_cast<unsigned>(p.stringLength), TRUE))
                                       : p.value;
    }
    fi.nprops = b.nprops;
    return FONT_SUCCESS;
}
} // namespace

// Keeps GlyphRowBytes and GlyphRows from turning a negative size into a huge unsigned one. Ascent
// 5 with descent -7 is refused, while descent -5 gives zero rows and is accepted.
bool GlyphMetricsSound(const CharMetrics& m) {
    return m.rightSideBearing >= m.leftSideBearing && m.ascent + m.descent >= 0;
}

int BuildBitmapFont(const FontBuild& b, CARD32 format, CARD32 fmask, Font** pFont) {
    Layout l;
    if (int rc = ParseFormat(format, fmask, l); rc != FONT_SUCCESS) return rc;
    std::size_t cells = b.encoding.size();
    if (b.nglyphs <= 0 || cells == 0) return FONT_BAD_FORMAT;

    // Glyph images: a zero block first, for glyphs without ink.
    std::size_t total = 8;
    // Sizes are rounded up to 8 so that each image starts on a multiple of 8: 13 rows of 4 bytes
    // make 52 and take 56. Testing the total after each addition keeps it from wrapping.
    for (int g = 0; g < b.nglyphs; g++) {
        const CharMetrics& m = b.metrics[static_cast<std::size_t>(g)];
        std::size_t size = Stride(m, l) * GlyphRows(m); // each factor below 2^17
        total += (size + 7) & ~std::size_t{7};
        if (total > 4 * FontFileMaxSize) return FONT_BAD_FORMAT;
    }
    XArray<char> bits;
    XArray<CharInfo> glyphs;
    XArray<CharInfo*> encoding;
    if (!bits.Allocate(total) || !glyphs.Allocate(static_cast<std::size_t>(b.nglyphs)) ||
        !encoding.Allocate(cells))
        return FONT_ALLOC_ERROR;
    std::size_t at = 8;
    // Repeats the size arithmetic of the first pass, so the two must change together or images
    // would run past the block.
    for (int g = 0; g < b.nglyphs; g++) {
        auto gi = static_cast<std::size_t>(g);
        const CharMetrics& m = b.metrics[gi];
        std::size_t size = Stride(m, l) * GlyphRows(m);
        glyphs[gi].metrics = m;
        if (size == 0) {
            glyphs[gi].bits = bits.get();
            continue;
        }
        glyphs[gi].bits = bits.get() + at;
        LayOut(&b.images[b.imageOffset[gi]], m, l,
               reinterpret_cast<unsigned char*>(bits.get() + at));
        at += (size + 7) & ~std::size_t{7};
    }
    for (std::size_t c = 0; c < cells; c++)
        encoding[c] =
            b.encoding[c] >= 0 ? &glyphs[static_cast<std::size_t>(b.encoding[c])] : nullptr;

    Font* font = CreateFontRec();
    auto* bf = static_cast<BitmapFont*>(Xcalloc(sizeof(BitmapFont)));
    if (!font || !bf) {
        Xfree(bf);
        DestroyFontRec(font);
        return FONT_ALLOC_ERROR;
    }
    bf->nglyphs = b.nglyphs;
    // Ownership moves to bf here without moving the blocks, so the pointers already stored stay
    // valid. From this point a failure has to go through bitmapUnloadFont.
    bf->glyphs = glyphs.Release();
    bf->encoding = encoding.Release();
    bf->bits = bits.Release();
    font->fontPrivate = bf;
    font->format = format;
    font->get_glyphs = bitmapGetGlyphs;
    font->get_metrics = bitmapGetGlyphs;
    font->unload_font = bitmapUnloadFont;
    FontInfo& fi = font->info;
    fi.firstCol = b.firstCol;
    fi.lastCol = b.lastCol;
    fi.firstRow = b.firstRow;
    fi.lastRow = b.lastRow;
    fi.defaultCh = b.defaultCh;
    ComputeInfo(b, *bf, fi);
    // Lookup reads both fontPrivate and the row and column range, so those are set earlier. A
    // defaultCh of 0xffff means row 255, column 255, which gives null unless the font has a glyph
    // there.
    bf->pDefault = Lookup(font, b.defaultCh >> 8, b.defaultCh & 0xff);
    if (MakeProperties(b, fi) != FONT_SUCCESS) {
        bitmapUnloadFont(font);
        return FONT_ALLOC_ERROR;
    }
    *pFont = font;
    return FONT_SUCCESS;
}

// Property names and strings in build may point into data. The finished font holds atoms and its
// own images instead, which lets BitmapOpenFontFile free the file contents straight after the
// call.
int BitmapReadFontData(const unsigned char* data, std::size_t length, CARD32 format, CARD32 fmask,
                       Font** pFont) {
    FontBuild build;
    int rc;
    if (length >= 4 && std::memcmp(data, "\1fcp", 4) == 0)
        rc = pcfParse(data, length, build);
    else if (length >= 9 && std::memcmp(data, "STARTFONT", 9) == 0)
        rc = bdfParse(data, length, build);
    else
        rc = FONT_BAD_FORMAT;
    if (rc != FONT_SUCCESS) return rc;
    return BuildBitmapFont(build, format, fmask, pFont);
}

int BitmapOpenFontFile(const char* path, CARD32 format, CARD32 fmask, Font** pFont) {
    unsigned char* data = nullptr;
    std::size_t length = 0;
    int rc = FontFileReadAll(path, &data, &length);
    if (rc != FONT_SUCCESS) return rc;
    rc = BitmapReadFontData(data, length, format, fmask, pFont);
    Xfree(data);
    return rc;
}
