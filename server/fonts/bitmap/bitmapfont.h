// Within the bitmap readers: the parsed form of a font, before its glyphs are
// laid out in the format a caller asks for.
#pragma once

#include <cstddef>

#include "base/xalloc.h"
#include "fonts/bitmap/bitmap.h"
#include "fontutil/font.h"

// A heap array that frees itself; sized by file data, so never on the stack.
template <typename T> class XArray {
  public:
    XArray() = default;
    XArray(const XArray&) = delete;
    XArray& operator=(const XArray&) = delete;
    ~XArray() { Xfree(data_); }
    bool Allocate(std::size_t n) {
        Xfree(data_);
        data_ = n ? XcallocArray<T>(n) : nullptr;
        size_ = data_ ? n : 0;
        return n == 0 || data_ != nullptr;
    }
    // Keeps the contents; new elements are zero.
    bool Grow(std::size_t n) {
        if (n <= size_) return true;
        T* d = XreallocArray(data_, n);
        if (!d) return false;
        for (std::size_t i = size_; i < n; i++)
            d[i] = T{};
        data_ = d;
        size_ = n;
        return true;
    }
    T* Release() {
        T* d = data_;
        data_ = nullptr;
        size_ = 0;
        return d;
    }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* get() { return data_; }
    std::size_t size() const { return size_; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

struct BuildProperty {
    const char* name; // points into the file data or the string pool
    int nameLength;
    Bool isString;
    INT32 value;
    const char* string;
    int stringLength;
};

// Glyph images here are rows of bytes, most significant bit first, each row
// ceil(width / 8) bytes, bits beyond the width zero.
struct FontBuild {
    int nglyphs = 0;
    XArray<CharMetrics> metrics;
    XArray<std::size_t> imageOffset; // into images
    XArray<unsigned char> images;
    CARD16 firstCol = 0, lastCol = 0, firstRow = 0, lastRow = 0;
    CARD16 defaultCh = 0xffff;
    XArray<int> encoding; // glyph index per cell, -1 for none
    Bool haveAscent = FALSE, haveDescent = FALSE;
    INT16 fontAscent = 0, fontDescent = 0;
    int drawDirection = LeftToRight;
    int nprops = 0;
    XArray<BuildProperty> props;
    XArray<char> strings; // storage for unescaped BDF strings
};

inline std::size_t GlyphRowBytes(const CharMetrics& m) {
    return (static_cast<std::size_t>(m.rightSideBearing - m.leftSideBearing) + 7) / 8;
}
inline std::size_t GlyphRows(const CharMetrics& m) {
    return static_cast<std::size_t>(m.ascent + m.descent);
}

// Checks the metrics of a glyph: a non-negative size that fits 16 bits.
bool GlyphMetricsSound(const CharMetrics& m);

int pcfParse(const unsigned char* data, std::size_t length, FontBuild& build);
int bdfParse(const unsigned char* data, std::size_t length, FontBuild& build);

// Lays the glyphs out and fills the Font record.
int BuildBitmapFont(const FontBuild& build, CARD32 format, CARD32 fmask, Font** pFont);
