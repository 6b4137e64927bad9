// PCF files: a table directory, then properties, accelerators, metrics,
// bitmaps and encodings, each table in its own byte order.
#include <cstring>

#include "fonts/bitmap/bitmapfont.h"

namespace {
// Table types are compared for equality with the directory's type word, so an entry with two of
// these bits set matches none of them.
constexpr CARD32 PCF_PROPERTIES = 1 << 0;
constexpr CARD32 PCF_ACCELERATORS = 1 << 1;
constexpr CARD32 PCF_METRICS = 1 << 2;
constexpr CARD32 PCF_BITMAPS = 1 << 3;
constexpr CARD32 PCF_BDF_ENCODINGS = 1 << 5;
constexpr CARD32 PCF_BDF_ACCELERATORS = 1 << 8;

// The upper 24 bits of a format word name the variant, and 0x100 means ink bounds or compressed
// metrics depending on the table. The low byte describes the layout, with pad and unit as
// exponents: 0x0e is a 4-byte pad, most significant byte and bit first, and 1-byte units.
constexpr CARD32 PCF_FORMAT_MASK = 0xffffff00;
constexpr CARD32 PCF_DEFAULT_FORMAT = 0;
constexpr CARD32 PCF_ACCEL_W_INKBOUNDS = 0x100;
constexpr CARD32 PCF_COMPRESSED_METRICS = 0x100;
constexpr CARD32 PCF_GLYPH_PAD_MASK = 3;
constexpr CARD32 PCF_BYTE_MASK = 1 << 2;
constexpr CARD32 PCF_BIT_MASK = 1 << 3;
constexpr CARD32 PCF_SCAN_UNIT_MASK = 3 << 4;
constexpr CARD32 MaxTables = 64;

// A bounded reader over one table; any read past its end marks it bad.
class Reader {
  public:
    Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    // Failure is sticky: after an overrun, later reads give 0 or null and consume nothing, so a
    // caller can read several fields and test once.
    bool ok() const { return ok_; }
    // Cannot wrap, because pos_ advances only after a check against what is left.
    std::size_t left() const { return size_ - pos_; }
    std::size_t pos() const { return pos_; }
    void msb(bool m) { msb_ = m; }
    bool Skip(std::size_t n) {
        if (!ok_ || n > left()) return ok_ = false;
        pos_ += n;
        return true;
    }
    const unsigned char* Bytes(std::size_t n) {
        if (!ok_ || n > left()) {
            ok_ = false;
            return nullptr;
        }
        const unsigned char* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    // The top byte is widened before its shift so that it cannot run into the sign of an int.
    // Bytes 0, 0, 1, 2 read as 258 with msb set and as 0x02010000 without.
    CARD32 U32() {
        const unsigned char* p = Bytes(4);
        if (!p) return 0;
        return msb_ ? CARD32(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                    : CARD32(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    }
    INT32 I32() { return static_cast<INT32>(U32()); }
    CARD16 U16() {
        const unsigned char* p = Bytes(2);
        if (!p) return 0;
        return static_cast<CARD16>(msb_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    INT16 I16() { return static_cast<INT16>(U16()); }
    CARD8 U8() {
        const unsigned char* p = Bytes(1);
        return p ? *p : 0;
    }

  private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    // Starts least significant byte first, the order used for the directory and for each table's
    // format word.
    bool msb_ = false;
    bool ok_ = true;
};

// Fields stand in file order, which the braced initialisation in pcfParse relies on.
struct TableEntry {
    CARD32 type, format, size, offset;
};

// Positions a reader at a table and reads its format word.
bool OpenTable(const unsigned char* data, const TableEntry* tables, CARD32 ntables, CARD32 type,
               Reader& r, CARD32& format) {
    // The first entry of a type wins and later duplicates are ignored. Offsets and sizes must
    // already be checked against the file length.
    for (CARD32 i = 0; i < ntables; i++) {
        if (tables[i].type != type) continue;
        // A fresh reader clears any earlier failure and byte order, so the format word is read
        // least significant byte first. It has to match the directory's copy, and only then is the
        // table's own order applied.
        r = Reader(data + tables[i].offset, tables[i].size);
        format = r.U32();
        if (!r.ok() || format != tables[i].format) return false;
        r.msb(format & PCF_BYTE_MASK);
        return true;
    }
    return false;
}

// Tells an absent optional table from a damaged one, since OpenTable returns false for both.
bool InTable(const TableEntry* tables, CARD32 ntables, CARD32 type) {
    for (CARD32 i = 0; i < ntables; i++)
        if (tables[i].type == type) return true;
    return false;
}

// Stores pointers into the file data rather than copies, so the data must outlive the FontBuild.
int ReadProperties(Reader& r, FontBuild& b) {
    INT32 nprops = r.I32();
    // A record takes 9 bytes: name offset, string flag and value. Dividing the bytes left by 9
    // bounds the count before anything is allocated.
    if (!r.ok() || nprops < 0 || static_cast<std::size_t>(nprops) > r.left() / 9)
        return FONT_BAD_FORMAT;
    auto n = static_cast<std::size_t>(nprops);
    XArray<CARD32> nameOffset, valueOffset;
    if (!b.props.Allocate(n) || !nameOffset.Allocate(n) || !valueOffset.Allocate(n))
        return FONT_ALLOC_ERROR;
    for (std::size_t i = 0; i < n; i++) {
        nameOffset[i] = r.U32();
        b.props[i].isString = r.U8() != 0;
        valueOffset[i] = r.U32();
        b.props[i].value = static_cast<INT32>(valueOffset[i]);
    }
    // Records are padded to a multiple of 4. Since 9n and n leave the same remainder, 3 records
    // (27 bytes) need 1 byte more.
    if (n & 3) r.Skip(4 - (n & 3));
    INT32 stringSize = r.I32();
    if (!r.ok() || stringSize < 0) return FONT_BAD_FORMAT;
    auto* strings = reinterpret_cast<const char*>(r.Bytes(static_cast<std::size_t>(stringSize)));
    if (!strings) return FONT_BAD_FORMAT;
    auto size = static_cast<std::size_t>(stringSize);
    // Accepts an offset only when it lies in the pool and a zero byte follows within it, so no
    // string runs past the table.
    auto string = [&](CARD32 offset, const char*& s, int& length) {
        if (offset >= size) return false;
        const void* end = std::memchr(strings + offset, 0, size - offset);
        if (!end) return false;
        s = strings + offset;
        length = static_cast<int>(static_cast<const char*>(end) - s);
        return true;
    };
    for (std::size_t i = 0; i < n; i++) {
        BuildProperty& p = b.props[i];
        if (!string(nameOffset[i], p.name, p.nameLength)) return FONT_BAD_FORMAT;
        if (p.isString && !string(valueOffset[i], p.string, p.stringLength)) return FONT_BAD_FORMAT;
    }
    b.nprops = static_cast<int>(n);
    return FONT_SUCCESS;
}

// Keeps the direction, ascent and descent. The other fields are stepped over, because ComputeInfo
// works out the bounds and flags from the glyphs.
int ReadAccelerators(Reader& r, CARD32 format, FontBuild& b) {
    if ((format & PCF_FORMAT_MASK) != PCF_DEFAULT_FORMAT &&
        (format & PCF_FORMAT_MASK) != PCF_ACCEL_W_INKBOUNDS)
        return FONT_BAD_FORMAT;
    r.Skip(6);
    CARD8 direction = r.U8();
    r.Skip(1);
    INT32 ascent = r.I32(), descent = r.I32();
    // Skipping the remaining fields, 28 bytes or 52 with ink bounds, makes a truncated table fail
    // the ok() test.
    r.Skip(4 + 2 * 12 + ((format & PCF_ACCEL_W_INKBOUNDS) ? 2 * 12 : 0));
    if (!r.ok() || direction > RightToLeft || ascent < -32768 || ascent > 32767 ||
        descent < -32768 || descent > 32767)
        return FONT_BAD_FORMAT;
    b.drawDirection = direction;
    b.fontAscent = static_cast<INT16>(ascent);
    b.fontDescent = static_cast<INT16>(descent);
    b.haveAscent = b.haveDescent = TRUE;
    return FONT_SUCCESS;
}

// Sets nglyphs, which the bitmap and encoding readers check against, so it has to run before them.
int ReadMetrics(Reader& r, CARD32 format, FontBuild& b) {
    std::size_t count;
    bool compressed = (format & PCF_FORMAT_MASK) == PCF_COMPRESSED_METRICS;
    if (compressed) {
        count = r.U16();
        if (!r.ok() || count > r.left() / 5) return FONT_BAD_FORMAT;
    } else if ((format & PCF_FORMAT_MASK) == PCF_DEFAULT_FORMAT) {
        INT32 n = r.I32();
        if (!r.ok() || n < 0 || static_cast<std::size_t>(n) > r.left() / 12) return FONT_BAD_FORMAT;
        count = static_cast<std::size_t>(n);
    } else {
        return FONT_BAD_FORMAT;
    }
    // Cell entries are 16 bits wide, so more glyphs than this could not be addressed.
    if (count == 0 || count > 65536) return FONT_BAD_FORMAT;
    if (!b.metrics.Allocate(count)) return FONT_ALLOC_ERROR;
    for (std::size_t i = 0; i < count; i++) {
        CharMetrics& m = b.metrics[i];
        if (compressed) {
            // Compressed metrics are bytes biased by 0x80: 0x85 means 5 and 0x7e means -2.
            m.leftSideBearing = static_cast<INT16>(r.U8() - 0x80);
            m.rightSideBearing = static_cast<INT16>(r.U8() - 0x80);
            m.characterWidth = static_cast<INT16>(r.U8() - 0x80);
            m.ascent = static_cast<INT16>(r.U8() - 0x80);
            m.descent = static_cast<INT16>(r.U8() - 0x80);
            m.attributes = 0;
        } else {
            m.leftSideBearing = r.I16();
            m.rightSideBearing = r.I16();
            m.characterWidth = r.I16();
            m.ascent = r.I16();
            m.descent = r.I16();
            m.attributes = r.I16();
        }
        // ReadBitmaps derives image sizes from these metrics, so an unsound glyph is refused here.
        if (!GlyphMetricsSound(m)) return FONT_BAD_FORMAT;
    }
    b.nglyphs = static_cast<int>(count);
    return r.ok() ? FONT_SUCCESS : FONT_BAD_FORMAT;
}

// Converts the file's layout to the packed, most significant bit first rows that FontBuild holds.
// The glyph count must equal that of the metrics table.
int ReadBitmaps(Reader& r, CARD32 format, FontBuild& b) {
    if ((format & PCF_FORMAT_MASK) != PCF_DEFAULT_FORMAT) return FONT_BAD_FORMAT;
    INT32 count = r.I32();
    if (!r.ok() || count != b.nglyphs) return FONT_BAD_FORMAT;
    auto n = static_cast<std::size_t>(count);
    if (n > r.left() / 4) return FONT_BAD_FORMAT;
    XArray<CARD32> offsets;
    if (!offsets.Allocate(n)) return FONT_ALLOC_ERROR;
    for (std::size_t i = 0; i < n; i++)
        offsets[i] = r.U32();
    // The file lists the total image size for each of the four paddings. The one for the padding
    // in use gives the length of the data that follows.
    CARD32 sizes[4];
    for (auto& s : sizes)
        s = r.U32();
    CARD32 padIndex = format & PCF_GLYPH_PAD_MASK;
    std::size_t dataSize = sizes[padIndex];
    const unsigned char* data = r.Bytes(dataSize);
    if (!data) return FONT_BAD_FORMAT;

    std::size_t pad = std::size_t{1} << padIndex;
    std::size_t unit = std::size_t{1} << ((format & PCF_SCAN_UNIT_MASK) >> 4);
    bool msbBit = format & PCF_BIT_MASK, msbByte = format & PCF_BYTE_MASK;
    // Guarantees that a row is a whole number of units, so the swapped byte index below stays
    // within the row.
    if (unit > pad) return FONT_BAD_FORMAT;

    std::size_t total = 0;
    if (!b.imageOffset.Allocate(n)) return FONT_ALLOC_ERROR;
    // Computes the packed offsets and total first, so the image block is allocated once and its
    // size is limited beforehand.
    for (std::size_t i = 0; i < n; i++) {
        b.imageOffset[i] = total;
        total += GlyphRowBytes(b.metrics[i]) * GlyphRows(b.metrics[i]); // each below 2^32
        if (total > 4 * FontFileMaxSize) return FONT_BAD_FORMAT;
    }
    if (!b.images.Allocate(total ? total : 1)) return FONT_ALLOC_ERROR;
    for (std::size_t i = 0; i < n; i++) {
        const CharMetrics& m = b.metrics[i];
        std::size_t rowBytes = GlyphRowBytes(m), rows = GlyphRows(m);
        std::size_t stride = (rowBytes + pad - 1) / pad * pad;
        // A glyph without ink is skipped before its file offset is looked at, so that offset may
        // hold any value.
        if (rowBytes == 0 || rows == 0) continue;
        // The offset is compared first so that the subtraction cannot wrap.
        if (offsets[i] > dataSize || stride * rows > dataSize - offsets[i]) return FONT_BAD_FORMAT;
        std::size_t width = static_cast<std::size_t>(m.rightSideBearing - m.leftSideBearing);
        unsigned char* out = &b.images[b.imageOffset[i]];
        for (std::size_t y = 0; y < rows; y++) {
            const unsigned char* row = data + offsets[i] + y * stride;
            // Stops at the glyph width, so stray bits in the file's padding are not copied and the
            // packed row ends in zeros.
            for (std::size_t x = 0; x < width; x++) {
                std::size_t byte = x >> 3;
                // Undoes the byte reversal within a unit: with 4-byte units, pixel 10 belongs to
                // byte 1 and is fetched from byte 2.
                if (msbBit != msbByte && unit > 1)
                    byte = (byte / unit) * unit + (unit - 1 - byte % unit);
                unsigned bit = msbBit ? 0x80 >> (x & 7) : 1 << (x & 7);
                if (row[byte] & bit) out[y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
            }
        }
    }
    return FONT_SUCCESS;
}

int ReadEncodings(Reader& r, CARD32 format, FontBuild& b) {
    if ((format & PCF_FORMAT_MASK) != PCF_DEFAULT_FORMAT) return FONT_BAD_FORMAT;
    // Each declarator is evaluated in full before the next, so the reads follow the file's order.
    INT16 firstCol = r.I16(), lastCol = r.I16(), firstRow = r.I16(), lastRow = r.I16();
    CARD16 defaultCh = r.U16();
    // Rows and columns are single byte values, which limits the table to 65536 cells.
    if (!r.ok() || firstCol < 0 || firstCol > lastCol || lastCol > 255 || firstRow < 0 ||
        firstRow > lastRow || lastRow > 255)
        return FONT_BAD_FORMAT;
    std::size_t cells = static_cast<std::size_t>(lastCol - firstCol + 1) *
                        static_cast<std::size_t>(lastRow - firstRow + 1);
    if (cells > r.left() / 2) return FONT_BAD_FORMAT;
    if (!b.encoding.Allocate(cells)) return FONT_ALLOC_ERROR;
    for (std::size_t c = 0; c < cells; c++) {
        CARD16 index = r.U16();
        // This value marks an empty cell, so a glyph with index 65535 cannot be reached.
        if (index == 0xffff) {
            b.encoding[c] = -1;
        } else if (index < b.nglyphs) {
            b.encoding[c] = index;
        } else {
            return FONT_BAD_FORMAT;
        }
    }
    b.firstCol = static_cast<CARD16>(firstCol);
    b.lastCol = static_cast<CARD16>(lastCol);
    b.firstRow = static_cast<CARD16>(firstRow);
    b.lastRow = static_cast<CARD16>(lastRow);
    b.defaultCh = defaultCh;
    return FONT_SUCCESS;
}
} // namespace

// The tables may stand in any order in the file, but they are read in a fixed one because later
// readers depend on earlier results. Any failure leaves the FontBuild partly filled, and its
// arrays free themselves.
int pcfParse(const unsigned char* data, std::size_t length, FontBuild& b) {
    Reader header(data, length);
    header.Skip(4);
    CARD32 ntables = header.U32();
    // A directory entry takes 16 bytes. The limit also keeps the count within the fixed array
    // below.
    if (!header.ok() || ntables == 0 || ntables > MaxTables || ntables > header.left() / 16)
        return FONT_BAD_FORMAT;
    TableEntry tables[MaxTables];
    for (CARD32 i = 0; i < ntables; i++) {
        // Braces guarantee left to right evaluation, so the four reads fill the fields in file
        // order.
        tables[i] = {header.U32(), header.U32(), header.U32(), header.U32()};
        if (tables[i].offset > length || tables[i].size > length - tables[i].offset)
            return FONT_BAD_FORMAT;
    }
    // An empty placeholder that OpenTable replaces for each table.
    Reader r(data, 0);
    CARD32 format = 0;
    int rc;
    // Properties and accelerators are optional. Without accelerators, haveAscent and haveDescent
    // stay FALSE and the font's height comes from its glyphs.
    if (InTable(tables, ntables, PCF_PROPERTIES)) {
        if (!OpenTable(data, tables, ntables, PCF_PROPERTIES, r, format)) return FONT_BAD_FORMAT;
        if ((format & PCF_FORMAT_MASK) != PCF_DEFAULT_FORMAT) return FONT_BAD_FORMAT;
        if ((rc = ReadProperties(r, b)) != FONT_SUCCESS) return rc;
    }
    // When both kinds of accelerator table are present, the BDF one is used and the other is not
    // read.
    CARD32 accel =
        InTable(tables, ntables, PCF_BDF_ACCELERATORS) ? PCF_BDF_ACCELERATORS : PCF_ACCELERATORS;
    if (InTable(tables, ntables, accel)) {
        if (!OpenTable(data, tables, ntables, accel, r, format)) return FONT_BAD_FORMAT;
        if ((rc = ReadAccelerators(r, format, b)) != FONT_SUCCESS) return rc;
    }
    // From here on the tables are required, and a missing one fails the whole font.
    if (!OpenTable(data, tables, ntables, PCF_METRICS, r, format)) return FONT_BAD_FORMAT;
    if ((rc = ReadMetrics(r, format, b)) != FONT_SUCCESS) return rc;
    if (!OpenTable(data, tables, ntables, PCF_BITMAPS, r, format)) return FONT_BAD_FORMAT;
    if ((rc = ReadBitmaps(r, format, b)) != FONT_SUCCESS) return rc;
    if (!OpenTable(data, tables, ntables, PCF_BDF_ENCODINGS, r, format)) return FONT_BAD_FORMAT;
    return ReadEncodings(r, format, b);
}
