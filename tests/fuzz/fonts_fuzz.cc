// Any bytes given to the font readers give a font or a status, never a crash;
// a font that is made answers for every cell and frees cleanly.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/xalloc.h"
#include "fonts/bitmap/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const unsigned char* bytes = data;
    unsigned char* inflated = nullptr;
    std::size_t length = size;
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
        if (FontFileGunzip(data, size, &inflated, &length) != FONT_SUCCESS) return 0;
        bytes = inflated;
    }
    // Both the core's layout and one with other bit order, byte order and pad.
    for (CARD32 format : {0x200u, 0x1102u}) {
        Font* font = nullptr;
        if (BitmapReadFontData(bytes, length, format, 0x1f, &font) != FONT_SUCCESS) continue;
        const FontInfo& fi = font->info;
        unsigned long sum = 0;
        for (unsigned row = fi.firstRow; row <= fi.lastRow; row++) {
            for (unsigned col = fi.firstCol; col <= fi.lastCol; col++) {
                unsigned char ch[2] = {static_cast<unsigned char>(row),
                                       static_cast<unsigned char>(col)};
                CharInfo* ci = nullptr;
                unsigned long n = 0;
                font->get_glyphs(font, 1, ch, TwoD16Bit, &n, &ci);
                if (!n) continue;
                // Touch every byte of the image the metrics promise.
                long width = ci->metrics.rightSideBearing - ci->metrics.leftSideBearing;
                long rows = ci->metrics.ascent + ci->metrics.descent;
                long stride = format == 0x200u ? (width + 31) / 32 * 4 : (width + 15) / 16 * 2;
                for (long i = 0; i < stride * rows; i++)
                    sum += static_cast<unsigned char>(ci->bits[i]);
            }
        }
        ExtentInfo extents;
        const unsigned char text[4] = {0, 'a', 0, 0};
        QueryTextExtents(font, 2, text, &extents);
        font->unload_font(font);
        if (sum == 1) return 0; // keeps the reads from being optimised out
    }
    Xfree(inflated);
    return 0;
}
