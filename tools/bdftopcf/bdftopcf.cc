// Converts a BDF font to PCF: bdftopcf [-l] [-p pad] input.bdf output.pcf
// Tables are written most significant byte and bit first unless -l is given;
// glyph rows are padded to pad bytes (1, 2, 4 or 8; default 4).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "fonts/bitmap/bitmap.h"
#include "fonts/bitmap/bitmapfont.h"

namespace {
// Parses a BDF font into a build record and writes it out again as PCF tables. Each table is built
// in its own Out buffer, beginning with a format word, and joins a list whose order is also the
// order in the output. Once the list is complete, one loop turns the format words little-endian
// and writes the directory, and a second appends the table bodies in the same order, which is what
// makes the computed offsets true. Glyphs, properties and encodings come from the build record,
// while the accelerators come from the finished font's info.
constexpr CARD32 PCF_PROPERTIES = 1 << 0, PCF_ACCELERATORS = 1 << 1, PCF_METRICS = 1 << 2,
                 PCF_BITMAPS = 1 << 3, PCF_BDF_ENCODINGS = 1 << 5, PCF_BDF_ACCELERATORS = 1 << 8;
// Both flags are 0x100 without clashing, because each is used only in the format word of its own
// kind of table.
constexpr CARD32 PCF_ACCEL_W_INKBOUNDS = 0x100, PCF_COMPRESSED_METRICS = 0x100;
constexpr CARD32 PCF_BYTE_MASK = 4, PCF_BIT_MASK = 8;

// A growing byte buffer whose 16-bit and 32-bit writes follow the one byte order given at
// construction.
class Out {
  public:
    explicit Out(bool msb) : msb_(msb) {}
    std::vector<unsigned char> bytes;
    void U8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    // U8 keeps only the low eight bits, so no masking is needed here: 0x1234 becomes 12 34 with
    // msb_ set and 34 12 without.
    void U16(unsigned v) {
        if (msb_) {
            U8(v >> 8), U8(v);
        } else {
            U8(v), U8(v >> 8);
        }
    }
    void U32(CARD32 v) {
        if (msb_) {
            U16(v >> 16), U16(v & 0xffff);
        } else {
            U16(v & 0xffff), U16(v >> 16);
        }
    }
    // Writes twelve bytes. The casts keep the two's complement pattern of negative values, so -2
    // goes out as 0xfffe.
    void Metrics(const CharMetrics& m) {
        U16(static_cast<CARD16>(m.leftSideBearing));
        U16(static_cast<CARD16>(m.rightSideBearing));
        U16(static_cast<CARD16>(m.characterWidth));
        U16(static_cast<CARD16>(m.ascent));
        U16(static_cast<CARD16>(m.descent));
        U16(static_cast<CARD16>(m.attributes));
    }
    // Table lengths that are multiples of four keep the next table's offset aligned as well.
    void Pad4() {
        while (bytes.size() % 4)
            U8(0);
    }

  private:
    bool msb_;
};

// The header and directory are little-endian even without -l, so they bypass Out and its
// selectable order.
void LittleU32(std::vector<unsigned char>& v, CARD32 x) {
    for (int i = 0; i < 4; i++)
        v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// Tells whether a glyph can take the compressed form, which has one biased byte for each of five
// values and no room for attributes.
bool Fits(const CharMetrics& m) {
    auto ok = [](int v) { return v >= -128 && v <= 127; };
    return ok(m.leftSideBearing) && ok(m.rightSideBearing) && ok(m.characterWidth) &&
           ok(m.ascent) && ok(m.descent) && m.attributes == 0;
}
} // namespace

int main(int argc, char** argv) {
    bool msb = true;
    std::size_t pad = 4;
    int i = 1;
    // An unknown option, or -p as the last argument, stops the loop with i still on it, and the
    // argument count below then decides.
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-l") == 0) {
            msb = false;
        } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            // Text that is not a number yields 0, which the padIndex test rejects.
            pad = std::strtoul(argv[++i], nullptr, 10);
        } else {
            break;
        }
    }
    // The format word of the bitmap table stores the base-two logarithm of the padding, so 8
    // becomes 3.
    int padIndex = pad == 1 ? 0 : pad == 2 ? 1 : pad == 4 ? 2 : pad == 8 ? 3 : -1;
    if (argc - i != 2 || padIndex < 0) {
        std::fprintf(stderr, "usage: bdftopcf [-l] [-p 1|2|4|8] input.bdf output.pcf\n");
        return 2;
    }
    unsigned char* data;
    std::size_t length;
    if (FontFileReadAll(argv[i], &data, &length) != FONT_SUCCESS) {
        std::fprintf(stderr, "bdftopcf: cannot read %s\n", argv[i]);
        return 1;
    }
    FontBuild b;
    Font* font = nullptr;
    // The font is built only if parsing succeeded. b must outlive this step, since the tables
    // below still read it.
    if (bdfParse(data, length, b) != FONT_SUCCESS ||
        BuildBitmapFont(b, 0x200, 0x1f, &font) != FONT_SUCCESS) {
        std::fprintf(stderr, "bdftopcf: %s is not a sound BDF font\n", argv[i]);
        return 1;
    }
    const FontInfo& fi = font->info;
    // Both bits are set or both clear, so byte order and bit order agree in the output.
    CARD32 order = msb ? PCF_BYTE_MASK | PCF_BIT_MASK : 0;
    std::vector<std::pair<CARD32, Out>> tables;

    { // properties
        Out o(msb);
        o.U32(order);
        o.U32(static_cast<CARD32>(b.nprops));
        std::string strings;
        // Appends a NUL-terminated string to the pool and returns the offset where it starts. With
        // "FONT" at 0, the next string starts at 5. Equal strings are stored again, not shared.
        auto addString = [&](const char* s, int n) {
            CARD32 at = static_cast<CARD32>(strings.size());
            strings.append(s, static_cast<std::size_t>(n));
            strings.push_back('\0');
            return at;
        };
        for (int p = 0; p < b.nprops; p++) {
            const BuildProperty& bp = b.props[static_cast<std::size_t>(p)];
            o.U32(addString(bp.name, bp.nameLength));
            o.U8(bp.isString ? 1 : 0);
            o.U32(bp.isString ? addString(bp.string, bp.stringLength)
                              : static_cast<CARD32>(bp.value));
        }
        // A property record takes 4 + 1 + 4 = 9 bytes, so the count modulo 4 is also the excess to
        // pad: three records take 27 bytes and need one more.
        if (b.nprops & 3)
            for (int k = 0; k < 4 - (b.nprops & 3); k++)
                o.U8(0);
        // This length covers the strings with their NULs but not the padding that follows them.
        o.U32(static_cast<CARD32>(strings.size()));
        for (char c : strings)
            o.U8(static_cast<unsigned char>(c));
        o.Pad4();
        tables.emplace_back(PCF_PROPERTIES, o);
    }
    // Called for two table types, which get identical contents. The table needs no Pad4, as its
    // fields add up to 72 bytes.
    auto accelerators = [&](CARD32 type) {
        Out o(msb);
        o.U32(order | PCF_ACCEL_W_INKBOUNDS);
        o.U8(fi.noOverlap ? 1 : 0);
        o.U8(fi.constantMetrics ? 1 : 0);
        o.U8(fi.terminalFont ? 1 : 0);
        o.U8(fi.constantWidth ? 1 : 0);
        o.U8(fi.inkInside ? 1 : 0);
        o.U8(fi.inkMetrics ? 1 : 0);
        o.U8(static_cast<unsigned>(fi.drawDirection));
        // Filler that brings the one-byte fields to eight, so the 32-bit fields after them are
        // aligned.
        o.U8(0);
        o.U32(static_cast<CARD32>(fi.fontAscent));
        o.U32(static_cast<CARD32>(fi.fontDescent));
        o.U32(static_cast<CARD32>(fi.maxOverlap));
        o.Metrics(fi.minbounds);
        o.Metrics(fi.maxbounds);
        o.Metrics(fi.ink_minbounds);
        o.Metrics(fi.ink_maxbounds);
        tables.emplace_back(type, o);
    };
    accelerators(PCF_ACCELERATORS);
    { // metrics, compressed when every glyph allows it
        // The format applies to the whole table, so a single glyph that does not fit puts all of
        // them in the long form.
        bool compress = true;
        for (int g = 0; g < b.nglyphs; g++)
            compress = compress && Fits(b.metrics[static_cast<std::size_t>(g)]);
        Out o(msb);
        o.U32(order | (compress ? PCF_COMPRESSED_METRICS : 0));
        if (compress) {
            o.U16(static_cast<unsigned>(b.nglyphs));
        } else {
            o.U32(static_cast<CARD32>(b.nglyphs));
        }
        for (int g = 0; g < b.nglyphs; g++) {
            const CharMetrics& m = b.metrics[static_cast<std::size_t>(g)];
            if (compress) {
                // The bias maps -128..127 to 0..255: -3 is stored as 125 and 0 as 128.
                for (int v :
                     {m.leftSideBearing, m.rightSideBearing, m.characterWidth, m.ascent, m.descent})
                    o.U8(static_cast<unsigned>(v + 0x80));
            } else {
                o.Metrics(m);
            }
        }
        o.Pad4();
        tables.emplace_back(PCF_METRICS, o);
    }
    { // bitmaps
        Out o(msb);
        o.U32(order | static_cast<CARD32>(padIndex));
        o.U32(static_cast<CARD32>(b.nglyphs));
        std::vector<unsigned char> image;
        // Entry k totals the image size at a row padding of 1 << k bytes. Only the entry at
        // padIndex describes the image actually written, and it equals image.size().
        CARD32 sizes[4] = {0, 0, 0, 0};
        for (int g = 0; g < b.nglyphs; g++) {
            const CharMetrics& m = b.metrics[static_cast<std::size_t>(g)];
            std::size_t rowBytes = GlyphRowBytes(m), rows = GlyphRows(m);
            for (int k = 0; k < 4; k++) {
                std::size_t p = std::size_t{1} << k;
                sizes[k] += static_cast<CARD32>((rowBytes + p - 1) / p * p * rows);
            }
            o.U32(static_cast<CARD32>(image.size()));
            // Rounds the row up to a multiple of pad: with pad 4, 3 bytes become 4 and 5 become 8.
            // The source rows are packed at rowBytes, and the extra bytes are written as zero.
            std::size_t stride = (rowBytes + pad - 1) / pad * pad;
            const unsigned char* src = &b.images[b.imageOffset[static_cast<std::size_t>(g)]];
            for (std::size_t y = 0; y < rows; y++) {
                for (std::size_t x = 0; x < stride; x++) {
                    unsigned char c = x < rowBytes ? src[y * rowBytes + x] : 0;
                    if (!msb) { // least significant bit first
                        unsigned char r = 0;
                        // Mirrors the byte, so the leftmost pixel moves from bit 7 to bit 0: 0xC0
                        // becomes 0x03.
                        for (int bit = 0; bit < 8; bit++)
                            if (c & (0x80 >> bit)) r |= static_cast<unsigned char>(1 << bit);
                        c = r;
                    }
                    image.push_back(c);
                }
            }
        }
        for (CARD32 s : sizes)
            o.U32(s);
        for (unsigned char c : image)
            o.U8(c);
        o.Pad4();
        tables.emplace_back(PCF_BITMAPS, o);
    }
    { // encodings
        Out o(msb);
        o.U32(order);
        o.U16(b.firstCol);
        o.U16(b.lastCol);
        o.U16(b.firstRow);
        o.U16(b.lastRow);
        o.U16(b.defaultCh);
        // A negative entry marks a code without a glyph and is written as 0xffff.
        for (std::size_t c = 0; c < b.encoding.size(); c++)
            o.U16(b.encoding[c] < 0 ? 0xffff : static_cast<unsigned>(b.encoding[c]));
        o.Pad4();
        tables.emplace_back(PCF_BDF_ENCODINGS, o);
    }
    accelerators(PCF_BDF_ACCELERATORS);

    std::vector<unsigned char> file = {1, 'f', 'c', 'p'};
    LittleU32(file, static_cast<CARD32>(tables.size()));
    // Bodies start after the 8-byte header and one 16-byte entry per table; the six tables here
    // put the first at 104.
    CARD32 offset = static_cast<CARD32>(8 + 16 * tables.size());
    for (auto& [type, o] : tables) {
        LittleU32(file, type);
        // Reads the word back in the order Out wrote it, so that the same value can go into both
        // the table and its directory entry.
        CARD32 format =
            static_cast<CARD32>(o.bytes[0]) << 24 | o.bytes[1] << 16 | o.bytes[2] << 8 | o.bytes[3];
        if (!msb)
            format = static_cast<CARD32>(o.bytes[3]) << 24 | o.bytes[2] << 16 | o.bytes[1] << 8 |
                     o.bytes[0];
        // The format word itself is always least significant byte first.
        o.bytes[0] = static_cast<unsigned char>(format);
        o.bytes[1] = static_cast<unsigned char>(format >> 8);
        o.bytes[2] = static_cast<unsigned char>(format >> 16);
        o.bytes[3] = static_cast<unsigned char>(format >> 24);
        LittleU32(file, format);
        LittleU32(file, static_cast<CARD32>(o.bytes.size()));
        LittleU32(file, offset);
        offset += static_cast<CARD32>(o.bytes.size());
    }
    for (auto& t : tables)
        file.insert(file.end(), t.second.bytes.begin(), t.second.bytes.end());
    font->unload_font(font);
    Xfree(data);
    FILE* f = std::fopen(argv[i + 1], "wb");
    // fclose is part of the test because buffered bytes may fail to reach the disk only when it
    // flushes them.
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "bdftopcf: cannot write %s\n", argv[i + 1]);
        return 1;
    }
    return 0;
}
