/*
 * Measures a run of text by turning character codes into glyphs and folding their metrics into one
 * ExtentInfo. A text query picks the encoding from the font's last row, has the font's own
 * get_metrics fill a temporary array, and passes the glyphs found to QueryGlyphExtents. Lookup
 * goes through function pointers stored in the Font, so the code here does not depend on the
 * font's format. Left and right extents are measured from the origin of the first glyph.
 */
#include <algorithm>

#include "base/xalloc.h"
#include "fontutil/font.h"

int GetGlyphs(Font* font, unsigned long count, const unsigned char* chars, FontEncoding encoding,
              unsigned long* glyphCount, CharInfo** glyphs) {
    return font->get_glyphs(font, count, chars, encoding, glyphCount, glyphs);
}

namespace {
// All five values must be zero: a blank that has a width still counts and advances the pen.
bool NoMetrics(const CharMetrics& m) {
    return m.leftSideBearing == 0 && m.rightSideBearing == 0 && m.characterWidth == 0 &&
           m.ascent == 0 && m.descent == 0;
}
} // namespace

void QueryGlyphExtents(Font* font, CharInfo** charinfo, unsigned long count, ExtentInfo* info) {
    info->drawDirection = font->info.drawDirection;
    info->fontAscent = font->info.fontAscent;
    info->fontDescent = font->info.fontDescent;
    info->overallAscent = info->overallDescent = 0;
    info->overallWidth = info->overallLeft = info->overallRight = 0;
    // The totals are already zero for an empty run, and charinfo may be null then, so this must
    // come before charinfo[0] is read.
    if (count == 0) return;
    const CharMetrics& first = charinfo[0]->metrics;
    if (font->info.constantMetrics && font->info.terminalFont) {
        info->overallAscent = first.ascent;
        info->overallDescent = first.descent;
        info->overallLeft = first.leftSideBearing;
        // Widths are 16-bit and count is at most a request's worth, so this fits.
        long width = static_cast<long>(count) * first.characterWidth;
        info->overallWidth = static_cast<int>(width);
        // The last glyph starts one width before the end: three glyphs of width 8 and right
        // bearing 7 give 7 + 24 - 8 = 23.
        info->overallRight =
            static_cast<int>(first.rightSideBearing + width - first.characterWidth);
        return;
    }
    if (!NoMetrics(first)) {
        info->overallAscent = first.ascent;
        info->overallDescent = first.descent;
        info->overallLeft = first.leftSideBearing;
        info->overallRight = first.rightSideBearing;
        info->overallWidth = first.characterWidth;
    }
    for (unsigned long i = 1; i < count; i++) {
        const CharMetrics& m = charinfo[i]->metrics;
        if (NoMetrics(m)) continue;
        info->overallAscent = std::max<int>(info->overallAscent, m.ascent);
        info->overallDescent = std::max<int>(info->overallDescent, m.descent);
        // Bearings count from the glyph's own origin, so the width so far is added, and that width
        // may grow only afterwards. After a glyph of width 8, bearings of -2 and 9 reach from 6 to
        // 17.
        info->overallLeft = std::min(info->overallLeft, info->overallWidth + m.leftSideBearing);
        info->overallRight = std::max(info->overallRight, info->overallWidth + m.rightSideBearing);
        info->overallWidth += m.characterWidth;
    }
}

Bool QueryTextExtents(Font* font, unsigned long count, const unsigned char* chars,
                      ExtentInfo* info) {
    // Characters come two bytes each, as the QueryTextExtents request sends them.
    FontEncoding encoding = font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
    CharInfo** glyphs = nullptr;
    if (count != 0) {
        glyphs = XallocArray<CharInfo*>(count);
        // On this failure info has not been written.
        if (!glyphs) return FALSE;
    }
    unsigned long found = 0;
    if (count != 0) font->get_metrics(font, count, chars, encoding, &found, glyphs);
    QueryGlyphExtents(font, glyphs, found, info);
    Xfree(glyphs);
    return TRUE;
}
