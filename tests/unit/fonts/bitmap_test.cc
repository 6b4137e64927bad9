/*
 * Loads bitmap fonts from BDF and PCF data, in memory and from gzip files, and checks the glyphs,
 * metrics and error codes that result. Sample BDF text is read directly for exact values, then
 * turned into PCF in several layouts and read back, with ExpectSameGlyphs requiring both routes to
 * agree. The failure tests take a good sample, spoil one thing in it and expect FONT_BAD_FORMAT,
 * while a path that cannot be read gives FONT_BAD_NAME.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fontfixture.h"

using namespace fontfixture;

namespace {
// Unloads the font through its own unload_font, also when a fatal assertion leaves the test early.
// Copying a holder would unload the same font twice.
struct FontHolder {
    Font* font = nullptr;
    ~FontHolder() {
        if (font) font->unload_font(font);
    }
};

std::vector<unsigned char> Row(const CharInfo* ci, int y, int stride) {
    auto* p = reinterpret_cast<const unsigned char*>(ci->bits) + y * stride;
    return {p, p + stride};
}

// Every glyph of every cell, metrics and bits, compared between two fonts.
void ExpectSameGlyphs(Font* a, Font* b) {
    // The ranges are fatal checks because they bound the loops below; a mismatch in the other
    // fields is reported without stopping the comparison.
    ASSERT_EQ(a->info.firstCol, b->info.firstCol);
    ASSERT_EQ(a->info.lastCol, b->info.lastCol);
    ASSERT_EQ(a->info.firstRow, b->info.firstRow);
    ASSERT_EQ(a->info.lastRow, b->info.lastRow);
    EXPECT_EQ(a->info.defaultCh, b->info.defaultCh);
    EXPECT_EQ(a->info.fontAscent, b->info.fontAscent);
    EXPECT_EQ(a->info.fontDescent, b->info.fontDescent);
    EXPECT_EQ(a->info.terminalFont, b->info.terminalFont);
    EXPECT_EQ(a->info.constantMetrics, b->info.constantMetrics);
    EXPECT_EQ(a->info.allExist, b->info.allExist);
    EXPECT_EQ(a->info.nprops, b->info.nprops);
    EXPECT_EQ(0, std::memcmp(&a->info.maxbounds, &b->info.maxbounds, sizeof(CharMetrics)));
    EXPECT_EQ(0, std::memcmp(&a->info.minbounds, &b->info.minbounds, sizeof(CharMetrics)));
    for (unsigned row = a->info.firstRow; row <= a->info.lastRow; row++) {
        for (unsigned col = a->info.firstCol; col <= a->info.lastCol; col++) {
            // Two bytes per character, row first. Cells with no glyph take part too: both fonts
            // must then return the same count, whether zero or one for a default glyph.
            unsigned char ch[2] = {static_cast<unsigned char>(row),
                                   static_cast<unsigned char>(col)};
            CharInfo *ga = nullptr, *gb = nullptr;
            unsigned long na = 0, nb = 0;
            a->get_glyphs(a, 1, ch, TwoD16Bit, &na, &ga);
            b->get_glyphs(b, 1, ch, TwoD16Bit, &nb, &gb);
            ASSERT_EQ(na, nb) << row << "/" << col;
            if (!na) continue;
            ASSERT_EQ(0, std::memcmp(&ga->metrics, &gb->metrics, sizeof(CharMetrics)))
                << row << "/" << col;
            // Rows are padded to 32 bits, so a glyph 10 pixels wide takes (10 + 31) / 32 * 4 = 4
            // bytes. This fits only fonts loaded with that padding, and the comparison takes in
            // the unused bits at the row ends.
            int stride = (ga->metrics.rightSideBearing - ga->metrics.leftSideBearing + 31) / 32 * 4;
            int rows = ga->metrics.ascent + ga->metrics.descent;
            ASSERT_EQ(0, std::memcmp(ga->bits, gb->bits, static_cast<size_t>(stride * rows)))
                << row << "/" << col;
        }
    }
}
} // namespace

TEST(BitmapFont, BdfMetricsAndBitsInCoreFormat) {
    FontHolder f;
    ASSERT_EQ(FONT_SUCCESS, Read(TinyBdf(), &f.font));
    const FontInfo& fi = f.font->info;
    EXPECT_EQ(32, fi.firstCol);
    EXPECT_EQ(66, fi.lastCol);
    EXPECT_EQ(0, fi.firstRow);
    EXPECT_EQ(0, fi.lastRow);
    EXPECT_EQ(65, fi.defaultCh);
    EXPECT_EQ(7, fi.fontAscent);
    EXPECT_EQ(2, fi.fontDescent);
    EXPECT_FALSE(fi.allExist);
    EXPECT_FALSE(fi.terminalFont);
    EXPECT_EQ(-1, fi.minbounds.leftSideBearing);
    EXPECT_EQ(9, fi.maxbounds.rightSideBearing);
    EXPECT_EQ(11, fi.maxbounds.characterWidth);
    EXPECT_EQ(4, fi.minbounds.characterWidth);
    EXPECT_EQ(6, fi.nprops); // five and the FONT name

    CharInfo* a = Glyph8(f.font, 'A');
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, a->metrics.leftSideBearing);
    EXPECT_EQ(5, a->metrics.rightSideBearing);
    EXPECT_EQ(6, a->metrics.characterWidth);
    EXPECT_EQ(7, a->metrics.ascent);
    EXPECT_EQ(0, a->metrics.descent);
    // Pixels run from the least significant bit, the reverse of BDF: a row of five set pixels is
    // F8 in BDF and 0x1f here, and 0x0e sets pixels 1 to 3.
    EXPECT_EQ((std::vector<unsigned char>{0x0e, 0, 0, 0}), Row(a, 0, 4));
    EXPECT_EQ((std::vector<unsigned char>{0x1f, 0, 0, 0}), Row(a, 3, 4));

    CharInfo* wide = Glyph8(f.font, 'B');
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(-1, wide->metrics.leftSideBearing);
    EXPECT_EQ(9, wide->metrics.rightSideBearing);
    EXPECT_EQ(1, wide->metrics.ascent);
    EXPECT_EQ(2, wide->metrics.descent);
    // Ten pixels, from -1 up to 9, fill the first byte and two bits of the second.
    EXPECT_EQ((std::vector<unsigned char>{0xff, 0x03, 0, 0}), Row(wide, 0, 4));
    EXPECT_EQ((std::vector<unsigned char>{0x01, 0x02, 0, 0}), Row(wide, 1, 4));
    EXPECT_EQ((std::vector<unsigned char>{0xff, 0x03, 0, 0}), Row(wide, 2, 4)); // pad bits cleared

    CharInfo* space = Glyph8(f.font, ' ');
    ASSERT_NE(nullptr, space);
    EXPECT_EQ(4, space->metrics.characterWidth);
    EXPECT_NE(nullptr, space->bits);
}

TEST(BitmapFont, MissingCharactersTakeTheDefault) {
    FontHolder f;
    ASSERT_EQ(FONT_SUCCESS, Read(TinyBdf(), &f.font));
    // 0x21 lies inside the column range without a glyph and 0xff lies outside it; both become the
    // default 'A' and the count stays 4.
    const unsigned char text[] = {'A', 0x21, 'B', 0xff};
    CharInfo* glyphs[4];
    unsigned long n = 0;
    ASSERT_EQ(FONT_SUCCESS, GetGlyphs(f.font, 4, text, Linear8Bit, &n, glyphs));
    ASSERT_EQ(4u, n);
    EXPECT_EQ(glyphs[0], glyphs[1]);
    EXPECT_EQ(glyphs[0], glyphs[3]);
    EXPECT_NE(glyphs[0], glyphs[2]);
}

TEST(BitmapFont, MissingCharactersWithoutDefaultAreLeftOut) {
    FontHolder f;
    ASSERT_EQ(FONT_SUCCESS, Read(MatrixBdf(), &f.font));
    EXPECT_EQ(1, f.font->info.firstRow);
    EXPECT_EQ(2, f.font->info.lastRow);
    EXPECT_EQ(0x30, f.font->info.firstCol);
    EXPECT_EQ(0x41, f.font->info.lastCol);
    // Four row and column pairs. Only two have glyphs, and those are packed at the front of the
    // array, so an index into glyphs no longer matches the character's place in the text.
    const unsigned char text[] = {1, 0x41, 2, 0x41, 2, 0x30, 9, 9};
    CharInfo* glyphs[4];
    unsigned long n = 0;
    ASSERT_EQ(FONT_SUCCESS, GetGlyphs(f.font, 4, text, TwoD16Bit, &n, glyphs));
    ASSERT_EQ(2u, n);
    EXPECT_EQ(0x09, static_cast<unsigned char>(glyphs[0]->bits[0]));
    EXPECT_EQ(0x0f, static_cast<unsigned char>(glyphs[1]->bits[0]));
    unsigned char one = 0x41;
    f.font->get_glyphs(f.font, 1, &one, Linear8Bit, &n, glyphs);
    EXPECT_EQ(0u, n); // row 0 does not exist
}

TEST(BitmapFont, OtherLayoutsOnRequest) {
    FontHolder msb, pad8;
    // Most significant bit first, rows padded to one byte.
    ASSERT_EQ(FONT_SUCCESS, Read(TinyBdf(), &msb.font, 0x2, 0x1f));
    CharInfo* wide = Glyph8(msb.font, 'B');
    EXPECT_EQ(0xff, static_cast<unsigned char>(wide->bits[0]));
    EXPECT_EQ(0xc0, static_cast<unsigned char>(wide->bits[1]));
    EXPECT_EQ(0x80, static_cast<unsigned char>(wide->bits[2])); // next row starts at byte 2
    // LSB bit order, MSB byte order in 32-bit units: the bytes of each unit swap.
    ASSERT_EQ(FONT_SUCCESS, Read(TinyBdf(), &pad8.font, 0x2201, 0x1f));
    // In the usual order the unit holds ff 03 00 00; swapped it is 00 00 03 ff, so the first
    // pixels are found in the last byte.
    wide = Glyph8(pad8.font, 'B');
    EXPECT_EQ(0xff, static_cast<unsigned char>(wide->bits[3]));
    EXPECT_EQ(0x03, static_cast<unsigned char>(wide->bits[2]));
    Font* bad = nullptr;
    EXPECT_EQ(FONT_BAD_FORMAT,
              Read(TinyBdf(), &bad, 0x3004, 0x1f)); // image rectangle we do not offer
    EXPECT_EQ(FONT_BAD_FORMAT, Read(TinyBdf(), &bad, 0x3000, 0x1f)); // unit wider than the pad
}

TEST(BitmapFont, PcfGivesTheSameGlyphsAsBdf) {
    TempDir dir;
    for (const char* bdf : {TinyBdf(), MatrixBdf()}) {
        FontHolder fromBdf;
        ASSERT_EQ(FONT_SUCCESS, Read(bdf, &fromBdf.font));
        // The options vary the layout written to the PCF data, and the reader has to convert each
        // one to the core layout, so the glyphs may not depend on them.
        for (const char* options : {"", "-l", "-p 1", "-l -p 2", "-p 8"}) {
            SCOPED_TRACE(options);
            std::string pcf = ToPcf(dir, bdf, options);
            ASSERT_FALSE(pcf.empty());
            FontHolder fromPcf;
            ASSERT_EQ(FONT_SUCCESS, Read(pcf, &fromPcf.font));
            ExpectSameGlyphs(fromBdf.font, fromPcf.font);
        }
    }
}

TEST(BitmapFont, GzipCompressedFiles) {
    TempDir dir;
    std::string pcf = ToPcf(dir, TinyBdf());
    Spit(dir / "t.pcf.gz", Gzip(pcf));
    Spit(dir / "t.bdf.gz", Gzip(TinyBdf()));
    FontHolder a, b, plain;
    ASSERT_EQ(FONT_SUCCESS, Read(TinyBdf(), &plain.font));
    ASSERT_EQ(FONT_SUCCESS,
              BitmapOpenFontFile((dir / "t.pcf.gz").c_str(), CoreFormat, CoreMask, &a.font));
    ASSERT_EQ(FONT_SUCCESS,
              BitmapOpenFontFile((dir / "t.bdf.gz").c_str(), CoreFormat, CoreMask, &b.font));
    ExpectSameGlyphs(plain.font, a.font);
    ExpectSameGlyphs(plain.font, b.font);
}

TEST(BitmapFont, GzipHeaderFields) {
    // A member with extra field, name and comment before the raw deflate data.
    std::string plain = TinyBdf();
    std::string full = Gzip(plain);
    // A gzip member here is a 10-byte header, the deflate data and an 8-byte trailer with CRC and
    // length, so size() - 18 bytes remain in the middle.
    std::string deflated = full.substr(10, full.size() - 18);
    std::string header = {'\x1f', '\x8b', 8, 0x04 | 0x08 | 0x10, 0, 0, 0, 0, 0, 3};
    // The fields must follow in this order: extra data with a little-endian length of 3, then name
    // and comment, both ended by NUL. The explicit lengths keep the NULs, at which a plain literal
    // would be cut off.
    header += std::string("\x03\x00xyz", 5) + std::string("t.bdf\0", 6) + std::string("note\0", 5);
    // The old trailer still fits, as CRC and length cover the uncompressed data and not the
    // header.
    std::string member = header + deflated + full.substr(full.size() - 8);
    unsigned char* out = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(FONT_SUCCESS, FontFileGunzip(reinterpret_cast<const unsigned char*>(member.data()),
                                           member.size(), &out, &length));
    EXPECT_EQ(plain, std::string(reinterpret_cast<char*>(out), length));
    // On success the caller owns the buffer; on failure, as checked below, there is none to free.
    Xfree(out);

    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"crc",
         [&] {
             std::string m = full;
             // The trailer is CRC then length, each four little-endian bytes, so this is the first
             // CRC byte and size() - 4 the first length byte.
             m[m.size() - 8] ^= 1;
             return m;
         }()},
        {"size",
         [&] {
             std::string m = full;
             m[m.size() - 4] ^= 1;
             return m;
         }()},
        {"truncated", full.substr(0, full.size() / 2)},
        {"name runs off", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10) + std::string(20, 'n')},
        {"method",
         [&] {
             std::string m = full;
             m[2] = 7;
             return m;
         }()},
        {"huge size",
         [&] {
             std::string m = full;
             // The top byte of the length, which now claims about 2 GB for a short text.
             m[m.size() - 1] = 0x7f;
             return m;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out = nullptr;
        EXPECT_EQ(FONT_BAD_FORMAT,
                  FontFileGunzip(reinterpret_cast<const unsigned char*>(c.data.data()),
                                 c.data.size(), &out, &length));
        EXPECT_EQ(nullptr, out);
    }
}

TEST(BitmapFont, TruncatedFilesAreBadFormat) {
    TempDir dir;
    std::string pcf = ToPcf(dir, TinyBdf());
    std::string bdf = TinyBdf();
    for (const std::string* file : {&pcf, &bdf}) {
        for (std::size_t n = 0; n < file->size(); n++) {
            Font* font = nullptr;
            std::string part = file->substr(0, n);
            int rc = Read(part, &font);
            // ENDFONT and its newline are 8 characters, hence the bound below.
            if (rc == FONT_SUCCESS) {
                // Only a BDF cut inside the last line after ENDFONT's start may still parse.
                EXPECT_GE(n, file->size() - 8) << n;
                font->unload_font(font);
            } else {
                EXPECT_EQ(FONT_BAD_FORMAT, rc) << n;
            }
        }
    }
}

namespace {
void PutLE32(std::string& s, std::size_t at, CARD32 v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}
CARD32 GetLE32(const std::string& s, std::size_t at) {
    // Built from the highest byte down. The cast to unsigned char matters: a negative char would
    // be widened with ones and spoil the bytes already shifted in.
    CARD32 v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}
} // namespace

TEST(BitmapFont, CorruptPcfCountsAndOffsetsAreBadFormat) {
    TempDir dir;
    const std::string pcf = ToPcf(dir, TinyBdf());
    ASSERT_FALSE(pcf.empty());
    CARD32 ntables = GetLE32(pcf, 4);
    // The directory starts at byte 8 with 16 bytes an entry: type, format, size and offset, so + 8
    // is a size and + 12 an offset. A type that is not listed gives 0.
    auto tableOffset = [&](CARD32 type) {
        for (CARD32 i = 0; i < ntables; i++)
            if (GetLE32(pcf, 8 + 16 * i) == type) return GetLE32(pcf, 8 + 16 * i + 12);
        return CARD32{0};
    };
    // Works on a fresh copy so that each case has a single fault. The bytes are given most
    // significant first, as the tables here hold their numbers, while the header and directory are
    // little-endian.
    auto set = [&](std::size_t at, std::initializer_list<int> bytes) {
        std::string s = pcf;
        std::size_t i = at;
        for (int b : bytes)
            s[i++] = static_cast<char>(b);
        return s;
    };
    // Each table begins with a 4-byte format word, so its first count is at + 4. In the encoding
    // table five 2-byte fields follow that word, which puts the glyph indices at + 14; in the
    // bitmap table the four glyph offsets start at + 8 and the bitmap sizes come after them.
    CARD32 props = tableOffset(1), metrics = tableOffset(4), bitmaps = tableOffset(8),
           enc = tableOffset(32);
    // The values go just past what the sample holds or far beyond it: glyph index 9 with four
    // glyphs, or a first column of 0x50, which is 80, after the last, 66.
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"table count",
         [&] {
             std::string s = pcf;
             PutLE32(s, 4, 0x10000);
             return s;
         }()},
        {"no tables",
         [&] {
             std::string s = pcf;
             PutLE32(s, 4, 0);
             return s;
         }()},
        {"table past end",
         [&] {
             std::string s = pcf;
             PutLE32(s, 8 + 12, static_cast<CARD32>(pcf.size()));
             return s;
         }()},
        {"table size",
         [&] {
             std::string s = pcf;
             // Close to the 32-bit limit, so offset plus size would wrap in 32-bit arithmetic:
             // 0x100 + 0xfffffff0 comes to 0xf0, which looks small enough to pass.
             PutLE32(s, 8 + 8, 0xfffffff0);
             return s;
         }()},
        {"format mismatch",
         [&] {
             std::string s = pcf;
             s[props] ^= 0x04;
             return s;
         }()},
        {"property count", set(props + 4, {0x7f, 0xff, 0xff, 0xff})},
        {"property name offset", set(props + 8, {0x7f, 0, 0, 0})},
        {"metrics count", set(metrics + 4, {0x7f, 0xff})},
        {"glyph count", set(bitmaps + 4, {0, 0, 0, 9})},
        {"glyph offset", set(bitmaps + 8 + 4, {0x00, 0xff, 0xff, 0xff})},
        {"bitmap size", set(bitmaps + 8 + 4 * 4 + 8, {0x7f, 0xff, 0xff, 0xff})},
        {"last column", set(enc + 6, {0x01, 0x00})},
        {"first after last", set(enc + 4, {0, 0x50})},
        {"glyph index", set(enc + 14, {0x00, 0x09})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Font* font = nullptr;
        EXPECT_EQ(FONT_BAD_FORMAT, Read(c.data, &font));
    }
}

TEST(BitmapFont, MalformedBdfIsBadFormat) {
    std::string good = TinyBdf();
    // Changes the first occurrence only. The text has to be in the sample: if it is not, the check
    // reports it and std::string::replace throws on the npos position.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        std::size_t at = s.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return s.replace(at, from.size(), to);
    };
    // The large boxes aim at 16-bit metrics: 40000 is over 32767, and a height of 30000 raised by
    // 30000 gives an ascent of 60000. In the last case but one the sole glyph has encoding -1, so
    // the font would have no characters.
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"no ENDFONT", replace("ENDFONT\n", "")},
        {"more glyphs than CHARS", replace("CHARS 4", "CHARS 3")},
        {"short row", replace("FFC0\n", "FF\n")},
        {"bad hex", replace("F8\n", "G8\n")},
        {"missing rows", replace("88\n88\n88\nENDCHAR", "88\nENDCHAR")},
        {"huge box", replace("BBX 5 7 0 0", "BBX 40000 7 0 0")},
        {"negative size", replace("BBX 5 7 0 0", "BBX -5 7 0 0")},
        {"ascent overflow", replace("BBX 5 7 0 0", "BBX 5 30000 0 30000")},
        {"no BBX", replace("BBX 5 7 0 0\n", "")},
        {"property count", replace("STARTPROPERTIES 5", "STARTPROPERTIES 2")},
        {"unterminated string", replace("\"say \"\"hi\"\"\"", "\"say")},
        {"bad number", replace("WEIGHT 10", "WEIGHT ten")},
        {"no FONT", replace("FONT -test", "XFONT -test")},
        {"nothing encoded", std::string("STARTFONT 2.1\nFONT x\nCHARS 1\nSTARTCHAR a\nENCODING -1\n"
                                        "DWIDTH 1 0\nBBX 1 1 0 0\nBITMAP\n80\nENDCHAR\nENDFONT\n")},
        {"not a font", std::string("hello")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Font* font = nullptr;
        EXPECT_EQ(FONT_BAD_FORMAT, Read(c.data, &font));
    }
}

TEST(BitmapFont, UnreadableFilesAreBadName) {
    Font* font = nullptr;
    EXPECT_EQ(FONT_BAD_NAME, BitmapOpenFontFile("/nonexistent/x.pcf", CoreFormat, CoreMask, &font));
    // A directory exists but cannot be read as a file, and gives the same error as a missing path,
    // not FONT_BAD_FORMAT.
    TempDir dir;
    EXPECT_EQ(FONT_BAD_NAME, BitmapOpenFontFile(dir.path().c_str(), CoreFormat, CoreMask, &font));
}
