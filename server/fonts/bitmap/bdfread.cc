// BDF files: a line-oriented text format.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fonts/bitmap/bitmapfont.h"

namespace {
constexpr std::size_t MaxGlyphs = 65536;

// Lines of the file, each without its line end; words split on blanks.
class Lines {
  public:
    Lines(const unsigned char* data, std::size_t length)
        : data_(reinterpret_cast<const char*>(data)), length_(length) {}
    bool Next() {
        if (pos_ >= length_) return false;
        line_ = data_ + pos_;
        const void* nl = std::memchr(line_, '\n', length_ - pos_);
        std::size_t n =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - line_) : length_ - pos_;
        pos_ += n + (nl ? 1 : 0);
        if (n && line_[n - 1] == '\r') n--;
        lineLength_ = n;
        word_ = 0;
        return true;
    }
    // The next blank-separated word of the line.
    bool Word(const char*& w, std::size_t& n) {
        while (word_ < lineLength_ && (line_[word_] == ' ' || line_[word_] == '\t'))
            word_++;
        if (word_ >= lineLength_) return false;
        w = line_ + word_;
        while (word_ < lineLength_ && line_[word_] != ' ' && line_[word_] != '\t')
            word_++;
        n = static_cast<std::size_t>(line_ + word_ - w);
        return true;
    }
    bool Is(const char* keyword) {
        word_ = 0;
        const char* w;
        std::size_t n;
        if (!Word(w, n)) return false;
        bool match = n == std::strlen(keyword) && std::memcmp(w, keyword, n) == 0;
        if (!match) word_ = 0;
        return match;
    }
    bool Blank() {
        std::size_t save = word_;
        word_ = 0;
        const char* w;
        std::size_t n;
        bool blank = !Word(w, n);
        word_ = save;
        return blank;
    }
    bool Long(long& v, long lo, long hi) {
        const char* w;
        std::size_t n;
        if (!Word(w, n) || n > 20) return false;
        char buf[24];
        std::memcpy(buf, w, n);
        buf[n] = '\0';
        char* end;
        v = std::strtol(buf, &end, 10);
        return *end == '\0' && end != buf && v >= lo && v <= hi;
    }
    // The rest of the line after the words read so far, trimmed.
    void Rest(const char*& r, std::size_t& n) {
        std::size_t at = word_;
        while (at < lineLength_ && (line_[at] == ' ' || line_[at] == '\t'))
            at++;
        std::size_t end = lineLength_;
        while (end > at && (line_[end - 1] == ' ' || line_[end - 1] == '\t'))
            end--;
        r = line_ + at;
        n = end - at;
    }

  private:
    const char* data_;
    std::size_t length_;
    std::size_t pos_ = 0;
    const char* line_ = nullptr;
    std::size_t lineLength_ = 0;
    std::size_t word_ = 0;
};

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Glyph {
    CharMetrics metrics;
    long encoding;
};

// Reads the properties; FONT_ASCENT, FONT_DESCENT and DEFAULT_CHAR also set
// the font's own fields.
int ReadProperties(Lines& in, long count, FontBuild& b, std::size_t poolSize,
                   std::size_t& poolUsed) {
    if (!b.props.Allocate(static_cast<std::size_t>(count) + 1)) return FONT_ALLOC_ERROR;
    int n = 0;
    while (in.Next()) {
        if (in.Is("ENDPROPERTIES")) {
            b.nprops = n;
            return FONT_SUCCESS;
        }
        if (in.Blank() || in.Is("COMMENT")) continue;
        if (n >= count) return FONT_BAD_FORMAT;
        const char* name = nullptr;
        std::size_t nameLength = 0;
        if (!in.Word(name, nameLength)) return FONT_BAD_FORMAT;
        const char* rest;
        std::size_t restLength;
        in.Rest(rest, restLength);
        BuildProperty& p = b.props[static_cast<std::size_t>(n)];
        p.name = name;
        p.nameLength = static_cast<int>(nameLength);
        if (restLength && rest[0] == '"') {
            // A quoted string; "" stands for one quote.
            char* out = &b.strings[poolUsed];
            std::size_t len = 0, i = 1;
            for (;; i++) {
                if (i >= restLength) return FONT_BAD_FORMAT;
                if (rest[i] == '"') {
                    if (i + 1 < restLength && rest[i + 1] == '"') {
                        i++;
                    } else {
                        break;
                    }
                }
                if (poolUsed + len >= poolSize) return FONT_BAD_FORMAT;
                out[len++] = rest[i];
            }
            p.isString = TRUE;
            p.string = out;
            p.stringLength = static_cast<int>(len);
            poolUsed += len;
        } else {
            char buf[24];
            if (restLength == 0 || restLength > 20) return FONT_BAD_FORMAT;
            std::memcpy(buf, rest, restLength);
            buf[restLength] = '\0';
            char* end;
            long v = std::strtol(buf, &end, 10);
            if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return FONT_BAD_FORMAT;
            p.isString = FALSE;
            p.value = static_cast<INT32>(v);
            auto is = [&](const char* s) {
                return nameLength == std::strlen(s) && std::memcmp(name, s, nameLength) == 0;
            };
            if (is("FONT_ASCENT") && v >= -32768 && v <= 32767) {
                b.fontAscent = static_cast<INT16>(v);
                b.haveAscent = TRUE;
            } else if (is("FONT_DESCENT") && v >= -32768 && v <= 32767) {
                b.fontDescent = static_cast<INT16>(v);
                b.haveDescent = TRUE;
            } else if (is("DEFAULT_CHAR") && v >= 0 && v <= 0xffff) {
                b.defaultCh = static_cast<CARD16>(v);
            }
        }
        n++;
    }
    return FONT_BAD_FORMAT;
}

bool HasProperty(const FontBuild& b, const char* name) {
    for (int i = 0; i < b.nprops; i++) {
        const BuildProperty& p = b.props[static_cast<std::size_t>(i)];
        if (static_cast<std::size_t>(p.nameLength) == std::strlen(name) &&
            std::memcmp(p.name, name, std::strlen(name)) == 0)
            return true;
    }
    return false;
}

int ReadGlyph(Lines& in, Glyph& g, XArray<unsigned char>& images, std::size_t& used) {
    bool haveEncoding = false, haveBBX = false, haveWidth = false;
    long w = 0, h = 0, xoff = 0, yoff = 0, dwidth = 0;
    g.encoding = -1;
    while (in.Next()) {
        long v;
        if (in.Is("ENCODING")) {
            if (!in.Long(g.encoding, -1, LONG_MAX)) return FONT_BAD_FORMAT;
            if (g.encoding == -1 && in.Long(v, -1, LONG_MAX)) g.encoding = v;
            haveEncoding = true;
        } else if (in.Is("DWIDTH")) {
            if (!in.Long(dwidth, -32768, 32767)) return FONT_BAD_FORMAT;
            haveWidth = true;
        } else if (in.Is("BBX")) {
            if (!in.Long(w, 0, 32767) || !in.Long(h, 0, 32767) || !in.Long(xoff, -32768, 32767) ||
                !in.Long(yoff, -32768, 32767))
                return FONT_BAD_FORMAT;
            haveBBX = true;
        } else if (in.Is("BITMAP")) {
            if (!haveEncoding || !haveBBX || !haveWidth) return FONT_BAD_FORMAT;
            long rsb = xoff + w, ascent = h + yoff, descent = -yoff;
            if (rsb > 32767 || ascent > 32767 || ascent < -32768 || descent > 32767)
                return FONT_BAD_FORMAT;
            g.metrics = {static_cast<INT16>(xoff),    static_cast<INT16>(rsb),
                         static_cast<INT16>(dwidth),  static_cast<INT16>(ascent),
                         static_cast<INT16>(descent), 0};
            std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
            std::size_t size = rowBytes * static_cast<std::size_t>(h);
            if (size > 4 * FontFileMaxSize - used) return FONT_BAD_FORMAT;
            if (used + size > images.size() && !images.Grow(images.size() * 2 + size + 1024))
                return FONT_ALLOC_ERROR;
            unsigned char* out = images.get() + used;
            unsigned char lastMask = static_cast<unsigned char>(0xff00 >> (((w - 1) & 7) + 1));
            for (long y = 0; y < h; y++) {
                if (!in.Next()) return FONT_BAD_FORMAT;
                const char* hex;
                std::size_t n;
                if (!in.Word(hex, n) || n < 2 * rowBytes) return FONT_BAD_FORMAT;
                for (std::size_t i = 0; i < rowBytes; i++) {
                    int hi = Hex(hex[2 * i]), lo = Hex(hex[2 * i + 1]);
                    if (hi < 0 || lo < 0) return FONT_BAD_FORMAT;
                    out[y * rowBytes + i] = static_cast<unsigned char>(hi << 4 | lo);
                }
                if (rowBytes) out[y * rowBytes + rowBytes - 1] &= lastMask; // pad bits stay zero
            }
            used += size;
            if (!in.Next() || !in.Is("ENDCHAR")) return FONT_BAD_FORMAT;
            return FONT_SUCCESS;
        } else if (in.Is("ENDCHAR")) {
            return FONT_BAD_FORMAT;
        }
    }
    return FONT_BAD_FORMAT;
}
} // namespace

int bdfParse(const unsigned char* data, std::size_t length, FontBuild& b) {
    Lines in(data, length);
    if (!in.Next() || !in.Is("STARTFONT")) return FONT_BAD_FORMAT;
    // Unescaped strings are never longer than the file.
    if (!b.strings.Allocate(length + 1)) return FONT_ALLOC_ERROR;
    std::size_t poolUsed = 0;
    const char* fontName = nullptr;
    std::size_t fontNameLength = 0;
    long nchars = -1;
    XArray<Glyph> glyphs;
    XArray<unsigned char> images;
    std::size_t used = 0;
    std::size_t nglyphs = 0;
    bool ended = false;
    while (!ended && in.Next()) {
        long v;
        if (in.Is("FONT")) {
            in.Rest(fontName, fontNameLength);
        } else if (in.Is("STARTPROPERTIES")) {
            if (b.nprops || !in.Long(v, 0, static_cast<long>(length / 4))) return FONT_BAD_FORMAT;
            if (int rc = ReadProperties(in, v, b, length + 1, poolUsed); rc != FONT_SUCCESS)
                return rc;
        } else if (in.Is("CHARS")) {
            if (nchars >= 0 || !in.Long(nchars, 0, static_cast<long>(MaxGlyphs)))
                return FONT_BAD_FORMAT;
            if (!glyphs.Allocate(static_cast<std::size_t>(nchars))) return FONT_ALLOC_ERROR;
        } else if (in.Is("STARTCHAR")) {
            if (nchars < 0 || nglyphs >= static_cast<std::size_t>(nchars)) return FONT_BAD_FORMAT;
            if (int rc = ReadGlyph(in, glyphs[nglyphs], images, used); rc != FONT_SUCCESS)
                return rc;
            nglyphs++;
        } else if (in.Is("ENDFONT")) {
            ended = true;
        }
    }
    if (!ended || !fontName || nglyphs == 0) return FONT_BAD_FORMAT;

    // The FONT property carries the name when the file does not give one.
    if (!HasProperty(b, "FONT")) {
        if (!b.props.size() && !b.props.Allocate(1)) return FONT_ALLOC_ERROR;
        BuildProperty& p = b.props[static_cast<std::size_t>(b.nprops)];
        p = {"FONT", 4, TRUE, 0, fontName, static_cast<int>(fontNameLength)};
        b.nprops++;
    }

    // Only encoded glyphs are kept; the rows and columns span their codes.
    long minRow = 256, maxRow = -1, minCol = 256, maxCol = -1;
    for (std::size_t i = 0; i < nglyphs; i++) {
        long e = glyphs[i].encoding;
        if (e < 0 || e > 0xffff) continue;
        minRow = std::min(minRow, e >> 8);
        maxRow = std::max(maxRow, e >> 8);
        minCol = std::min(minCol, e & 0xff);
        maxCol = std::max(maxCol, e & 0xff);
    }
    if (maxRow < 0) return FONT_BAD_FORMAT;
    std::size_t ncols = static_cast<std::size_t>(maxCol - minCol + 1);
    std::size_t cells = ncols * static_cast<std::size_t>(maxRow - minRow + 1);
    if (!b.encoding.Allocate(cells) || !b.metrics.Allocate(nglyphs) ||
        !b.imageOffset.Allocate(nglyphs))
        return FONT_ALLOC_ERROR;
    for (std::size_t c = 0; c < cells; c++)
        b.encoding[c] = -1;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < nglyphs; i++) {
        b.metrics[i] = glyphs[i].metrics;
        b.imageOffset[i] = offset;
        offset += GlyphRowBytes(glyphs[i].metrics) * GlyphRows(glyphs[i].metrics);
        long e = glyphs[i].encoding;
        if (e < 0 || e > 0xffff) continue;
        std::size_t cell = static_cast<std::size_t>((e >> 8) - minRow) * ncols +
                           static_cast<std::size_t>((e & 0xff) - minCol);
        if (b.encoding[cell] < 0) b.encoding[cell] = static_cast<int>(i);
    }
    if (!b.images.Allocate(used ? used : 1)) return FONT_ALLOC_ERROR;
    if (used) std::memcpy(b.images.get(), images.get(), used);
    b.nglyphs = static_cast<int>(nglyphs);
    b.firstRow = static_cast<CARD16>(minRow);
    b.lastRow = static_cast<CARD16>(maxRow);
    b.firstCol = static_cast<CARD16>(minCol);
    b.lastCol = static_cast<CARD16>(maxCol);
    return FONT_SUCCESS;
}
