// The off-screen pixmap cache: slot layout, loading with least-recently-used
// replacement, and fills from a slot as tiled copies or 8x8 patterns.
#include "hw/corvane/kaa/cvnCache.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "hw/corvane/kaa/cvnTransfer.h"
#include "hw/corvane/records/cvnRecords.h"
#include "os/os.h"
#include "region/regionstr.h"

// Keeps tiles and stipples in a row of equal off-screen slots, so repeated fills become engine
// copies or 8x8 pattern fills. cvnInitPixmapCacheSlots lays the slots out; cvnCacheTile or
// cvnCacheStipple then finds or loads a pixmap, and cvnFillRectTileCached draws from the slot. A
// pixmap and its slot are tied two ways: a private word in the pixmap holds the slot number, and
// the slot holds the pixmap's serial number. A hit needs both to agree, so reusing a slot needs no
// visit to its former pixmap. Loading picks the cheapest form that fits, monochrome pattern,
// colour pattern or plain copy, and records it in pattern_type, which later selects the fill
// routine.
std::vector<CacheSlotRec> cvnCacheInfo;
// Highest valid slot number, -1 while there are no slots. MaxSlot + 1 is kept free as the mark of
// a stipple that was refused.
int MaxSlot = -1;
int MaxWidth = 0, MaxHeight = 0;
int FirstWideSlot = 0, MaxWideSlotHeight = 0;
// Counts slot uses. A slot's lru is the value of this clock when it was last used or loaded.
unsigned pixmap_cache_clock = 0;
// Index of this cache's word in a pixmap's devPrivates. While it is negative no pixmap can name a
// slot and CacheReady fails.
int cvnPixmapIndex = -1;

namespace {

using kaa::SyncIfNeeded;

using Pattern8 = std::array<std::array<CARD32, 8>, 8>; // [row][column]
using MonoBytes = std::array<unsigned char, 8>;

const AccelInfoRec& A() {
    return cvnAccelInfoRec;
}
bool Has(unsigned flag) {
    return (cvnAccelInfoRec.AccelFlags & flag) != 0;
}
// C++ remainders take the sign of the dividend, so a second step brings the result into 0 to 7: -3
// gives -3, then 5.
int Mod8(long v) {
    return static_cast<int>(((v % 8) + 8) % 8);
}
// Remainder in 0 to m - 1 also for negative v; m must be positive.
long Mod(long v, long m) {
    const long r = v % m;
    return r < 0 ? r + m : r;
}

// Null when no index was allotted or the pixmap has no private words. Readers must handle that,
// and SetSlotWord then stores nothing.
DevUnion* SlotWord(const Pixmap* pix) {
    if (cvnPixmapIndex < 0 || !pix->devPrivates) return nullptr;
    return &pix->devPrivates[cvnPixmapIndex];
}
void SetSlotWord(Pixmap* pix, long v) {
    if (DevUnion* w = SlotWord(pix)) w->val = v;
}
// The slot a pixmap's word names, when it names one that exists.
CacheSlotRec* NamedSlot(const Pixmap* pix) {
    const DevUnion* w = SlotWord(pix);
    // The upper bound also rejects MaxSlot + 1, the refusal mark. A slot returned here may since
    // have been loaded with another pixmap, so the caching calls compare serial numbers as well.
    if (!w || w->val < 0 || w->val > MaxSlot) return nullptr;
    return &cvnCacheInfo[static_cast<unsigned long>(w->val)];
}
bool CacheReady() {
    // The size check guards the indexing by MaxSlot done throughout the file.
    return MaxSlot >= 0 && cvnPixmapIndex >= 0 &&
           cvnCacheInfo.size() == static_cast<unsigned long>(MaxSlot) + 1;
}

CARD32 GetPixel(const unsigned char* row, int x, int bpp) {
    switch (bpp) {
    case 8:
        return row[x];
    case 16: {
        CARD16 v;
        // Copied bytewise because a row address need not suit a direct 16 bit load.
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case 24: {
        const unsigned char* p = row + 3 * x;
        // Lowest byte first, matching PutPixel, so a 24 bit value survives a round trip.
        return p[0] | CARD32{p[1]} << 8 | CARD32{p[2]} << 16;
    }
    default: {
        CARD32 v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
}
void PutPixel(unsigned char* row, int x, int bpp, CARD32 v) {
    switch (bpp) {
    case 8:
        row[x] = static_cast<unsigned char>(v);
        break;
    case 16: {
        const auto s = static_cast<CARD16>(v);
        std::memcpy(row + 2 * x, &s, 2);
        break;
    }
    case 24:
        row[3 * x] = static_cast<unsigned char>(v);
        row[3 * x + 1] = static_cast<unsigned char>(v >> 8);
        row[3 * x + 2] = static_cast<unsigned char>(v >> 16);
        break;
    default:
        std::memcpy(row + 4 * x, &v, 4);
    }
}
const unsigned char* Row(const Pixmap* pix, int y) {
    return static_cast<const unsigned char*>(pix->devPrivate.ptr) +
           static_cast<long>(y) * pix->devKind;
}
bool Bit(const Pixmap* stipple, int x, int y) {
    // Stipple bits run least significant first: pixel 10 is bit 2 of byte 1.
    return (Row(stipple, y)[x >> 3] >> (x & 7)) & 1;
}
// Swaps nibbles, then pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
unsigned char Reverse(unsigned char b) {
    b = static_cast<unsigned char>((b & 0xf0) >> 4 | (b & 0x0f) << 4);
    b = static_cast<unsigned char>((b & 0xcc) >> 2 | (b & 0x33) << 2);
    return static_cast<unsigned char>((b & 0xaa) >> 1 | (b & 0x55) << 1);
}
bool PowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}
// Accepts 1, 2, 4, 8, 16 and 32. Smaller powers of two repeat evenly into 8, and the larger ones
// may turn out to be repeats of an 8x8 cell.
bool ReducibleSize(int v) {
    return PowerOfTwo(v) && (v <= 8 || v == 16 || v == 32);
}

void IncrementCacheLRU(CacheSlotRec* slot) {
    slot->lru = static_cast<int>(++pixmap_cache_clock);
    if (pixmap_cache_clock == 0)
        for (int i = 0; i <= MaxSlot; i++)
            cvnCacheInfo[static_cast<unsigned long>(i)].lru = i;
}

// Takes the first empty slot that fits, else the one with the oldest stamp. Callers check
// cvnCachableTile first; slots share one size, so the fallback to slot 0 then fits too.
int FindCacheSlot(const Pixmap* pix) {
    int best = 0;
    unsigned oldest = static_cast<unsigned>(cvnCacheInfo[0].lru);
    for (int i = 0; i <= MaxSlot; i++) {
        const CacheSlotRec& s = cvnCacheInfo[static_cast<unsigned long>(i)];
        if (s.cache_width < pix->drawable.width || s.cache_height < pix->drawable.height) continue;
        if (s.serialNumber == -1) return i;
        // Stamps are stored as int but compared unsigned, so the order holds when the clock passes
        // the largest int. On a tie the lower slot wins.
        if (static_cast<unsigned>(s.lru) < oldest) {
            oldest = static_cast<unsigned>(s.lru);
            best = i;
        }
    }
    return best;
}

bool cvnCachableTile(const Pixmap* pix) {
    return pix->drawable.width <= MaxWidth && pix->drawable.height <= MaxHeight;
}

// A pattern slot's address: under pattern offsets with 64-pixel alignment
// the next aligned pixel inside the slot, found afresh each time so that
// the slot itself never moves into its neighbour.
int PatternX(const CacheSlotRec& s) {
    if (!Has(ACCEL_PATTERN_OFFSETS) || !Has(ACCEL_PATTERN_ALIGN_64)) return s.x;
    // The pixel's linear position in the frame buffer decides alignment. With a width of 1000, a
    // slot at (128, 2) starts at pixel 2128, which is 16 past a multiple of 64, so the pattern
    // moves 48 right to x = 176. At most 63 pixels are skipped, so the 64 pixel pattern still ends
    // inside a 128 pixel slot.
    const long at = static_cast<long>(s.y) * A().FramebufferWidth + s.x;
    return s.x + static_cast<int>(Mod(-at, 64));
}

// Colour patterns: the engine must take this slot's alignment.
bool ColorPatternUsable() {
    const AccelInfoRec& a = A();
    if (!a.Subsequent8x8PatternFill) return false;
    // Without offsets the phase is chosen by addressing s.x + 8 * row, which is mostly not a
    // multiple of 64, so such an engine cannot use the layout.
    if (Has(ACCEL_PATTERN_ALIGN_64) && !Has(ACCEL_PATTERN_OFFSETS)) return false;
    if (Has(ACCEL_PATTERN_WIDTH_64) && a.FramebufferWidth % 64) return false;
    // A pattern read from a cached tile takes 15 lines even under offsets.
    return !Has(ACCEL_PATTERN_FROM_CACHED_TILE) || MaxHeight >= 15;
}

// Monochrome patterns kept in video memory take 8 lines of the slot, also
// under pattern offsets.
bool MonoPatternUsable() {
    return A().Subsequent8x8PatternColorExpand && (Has(ACCEL_MONO_PATTERN_BITS) || MaxHeight >= 8);
}

// Counts how many whole copies of the pixmap fit; s.w and s.h are the area they cover. A 40 pixel
// wide tile in a 128 pixel slot gives nx = 3 and s.w = 120. Both sizes must be nonzero and no
// larger than the slot, or the copy count fails or becomes 0 and FillPlain has no step.
void SlotSizes(CacheSlotRec& s, int w, int h) {
    s.pat_w = w;
    s.pat_h = h;
    s.nx = s.cache_width / w;
    s.ny = s.cache_height / h;
    s.w = s.nx * w;
    s.h = s.ny * h;
    s.fg = s.bg = 0;
    // Plain is the default; the pattern paths overwrite it once they are chosen.
    s.pattern_type = CACHE_PLAIN;
    // Uses the current clock without advancing it. cvnCacheTile stamps the slot before loading it,
    // and this leaves that stamp unchanged.
    s.lru = static_cast<int>(pixmap_cache_clock);
}

// 0: no; 1: reduces to 8x8; 3: reduces and holds at most two pixel values.
int ReduceTileToSize8(const Pixmap* tile, bool twoColour, int bpp) {
    const int w = tile->drawable.width, h = tile->drawable.height;
    if (bpp == 24 || !ReducibleSize(w) || !ReducibleSize(h)) return 0;
    for (int y = 0; y < h; y++) {
        const unsigned char* r = Row(tile, y);
        const unsigned char* above = Row(tile, y % 8);
        for (int x = 0; x < w; x++) {
            const CARD32 v = GetPixel(r, x, bpp);
            // Comparing with column x % 8 of the same row and with row y % 8 of the same column is
            // enough: the two steps together tie each pixel to the top left 8x8 cell.
            if (v != GetPixel(r, x % 8, bpp) || v != GetPixel(above, x, bpp)) return 0;
        }
    }
    if (!twoColour) return 1;
    const CARD32 first = GetPixel(Row(tile, 0), 0, bpp);
    bool haveOther = false;
    CARD32 other = 0;
    // After the check above the top left cell holds all the values there are, so only it is
    // searched. A third value gives 1; a solid tile counts as two-colour and gives 3.
    for (int y = 0; y < std::min(h, 8); y++)
        for (int x = 0; x < std::min(w, 8); x++) {
            const CARD32 v = GetPixel(Row(tile, y), x, bpp);
            if (v == first) continue;
            if (haveOther && v != other) return 1;
            haveOther = true;
            other = v;
        }
    return 3;
}

bool ReduceStippleToSize8(const Pixmap* stipple) {
    const int w = stipple->drawable.width, h = stipple->drawable.height;
    if (!ReducibleSize(w) || !ReducibleSize(h)) return false;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (Bit(stipple, x, y) != Bit(stipple, x % 8, y % 8)) return false;
    return true;
}

// The tile (or stipple) repeated to 8 columns and 8 rows.
Pattern8 TilePattern(const Pixmap* tile, int bpp) {
    Pattern8 p{};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            p[r][c] = GetPixel(Row(tile, r % std::min<int>(tile->drawable.height, 8)),
                               c % std::min<int>(tile->drawable.width, 8), bpp);
    return p;
}
Pattern8 StipplePattern(const Pixmap* stipple, CARD32 fg, CARD32 bg) {
    Pattern8 p{};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            p[r][c] = Bit(stipple, c % std::min<int>(stipple->drawable.width, 8),
                          r % std::min<int>(stipple->drawable.height, 8))
                          ? fg
                          : bg;
    return p;
}

void WriteLine(int x, int y, int w, const unsigned char* bytes, int stride) {
    A().ImageWrite(x, y, w, 1, const_cast<unsigned char*>(bytes), stride, GXcopy,
                   A().FullPlanemask);
}

// Under pattern offsets one line of the 64 pixels; otherwise line s holds
// the rows rotated left by s pixels, twice.
void Write8x8Pattern(const CacheSlotRec& s, const Pattern8& p) {
    const int bpp = A().FramebufferBitsPerPixel;
    std::array<unsigned char, 128 * 4> line{};
    const int stride = 128 * bpp / 8;
    // With offsets the engine is handed the phase at fill time, so one unrotated copy is enough:
    // row r sits at pixels 8r to 8r + 7.
    if (Has(ACCEL_PATTERN_OFFSETS)) {
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                PutPixel(line.data(), 8 * r + c, bpp, p[r][c]);
        WriteLine(PatternX(s), s.y, 64, line.data(), stride);
    } else {
        for (int sh = 0; sh < 8; sh++) {
            for (int i = 0; i < 128; i++)
                PutPixel(line.data(), i, bpp, p[(i / 8) % 8][(i % 8 + sh) % 8]);
            WriteLine(s.x, s.y + sh, 128, line.data(), stride);
        }
    }
    SyncIfNeeded();
}

// Row i from old row (i + dy), each rotated by dx in the engine's bit order.
MonoBytes RotatePattern(const MonoBytes& b, int dx, int dy) {
    MonoBytes out{};
    const bool msb = Has(ACCEL_MONO_PATTERN_MSB_FIRST);
    dx &= 7;
    for (int i = 0; i < 8; i++) {
        const unsigned v = b[static_cast<unsigned>((i + dy) & 7)];
        // Pixel x takes old pixel x + dx. Least significant first with dx = 3, 0x01 becomes 0x20:
        // old pixel 0 now shows at pixel 5. Most significant first the leftmost pixel is the high
        // bit, so the shifts swap direction. The cast below drops bits shifted past the byte.
        const unsigned r = dx == 0 ? v
                           : msb   ? (v << dx | v >> (8 - dx))
                                   : (v >> dx | v << (8 - dx));
        out[static_cast<unsigned>(i)] = static_cast<unsigned char>(r);
    }
    return out;
}
// pat0 holds rows 0 to 3 and pat1 rows 4 to 7, lowest byte first. ToFields is the inverse, so
// FillMonoPattern can unpack, rotate and repack a pattern.
MonoBytes FromFields(int pat0, int pat1) {
    MonoBytes b{};
    for (int i = 0; i < 4; i++) {
        b[static_cast<unsigned>(i)] =
            static_cast<unsigned char>(static_cast<CARD32>(pat0) >> (8 * i));
        b[static_cast<unsigned>(i + 4)] =
            static_cast<unsigned char>(static_cast<CARD32>(pat1) >> (8 * i));
    }
    return b;
}
void ToFields(const MonoBytes& b, int* pat0, int* pat1) {
    CARD32 lo = 0, hi = 0;
    for (int i = 0; i < 4; i++) {
        lo |= CARD32{b[static_cast<unsigned>(i)]} << (8 * i);
        hi |= CARD32{b[static_cast<unsigned>(i + 4)]} << (8 * i);
    }
    *pat0 = static_cast<int>(lo);
    *pat1 = static_cast<int>(hi);
}
// Bytes in the engine's bit order from least-significant-first rows.
MonoBytes EngineOrder(MonoBytes b) {
    if (Has(ACCEL_MONO_PATTERN_MSB_FIRST))
        for (auto& v : b)
            v = Reverse(v);
    return b;
}

MonoBytes ExpandStippleTo8x8MonoPattern(const Pixmap* stipple) {
    MonoBytes b{};
    const int w = std::min<int>(stipple->drawable.width, 8);
    const int h = std::min<int>(stipple->drawable.height, 8);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            if (Bit(stipple, c % w, r % h)) b[static_cast<unsigned>(r)] |= 1u << c;
    return b;
}

// The top left pixel's value becomes the foreground and any other value the background, so the
// tile must have reduced with result 3. In a solid tile both colours are equal and all bits are
// set.
MonoBytes ConvertTileTo8x8MonoPattern(const Pixmap* tile, int bpp, CARD32* fg, CARD32* bg) {
    MonoBytes b{};
    const int w = std::min<int>(tile->drawable.width, 8);
    const int h = std::min<int>(tile->drawable.height, 8);
    *fg = GetPixel(Row(tile, 0), 0, bpp);
    *bg = *fg;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const CARD32 v = GetPixel(Row(tile, r % h), c % w, bpp);
            if (v == *fg)
                b[static_cast<unsigned>(r)] |= 1u << c;
            else
                *bg = v;
        }
    return b;
}

// Lines y .. y + 7: line s holds the eight row rotations of the pattern
// rotated by s pixels, 8 bytes each.
void WriteRotatedMonoPatterns(const CacheSlotRec& s, const MonoBytes& pattern) {
    const int bpp = A().FramebufferBitsPerPixel;
    const int bytesPerPixel = bpp / 8;
    // One line needs 64 bytes. The extra pixel covers the remainder when they do not divide
    // evenly: at 24 bits 64 / 3 is 21, and 22 pixels make 66 bytes. The 4 spare bytes in the
    // buffer cover the longest case, 17 pixels of 4 bytes.
    const int pixels = 64 / bytesPerPixel + 1;
    std::array<unsigned char, 64 + 4> line{};
    for (int sh = 0; sh < 8; sh++) {
        for (int r = 0; r < 8; r++) {
            // Row rotation r starts 8 * r bytes into the line, which is the 64 bit step
            // FillMonoPattern uses to select it.
            const MonoBytes rot = RotatePattern(pattern, sh, r);
            std::memcpy(line.data() + 8 * r, rot.data(), 8);
        }
        WriteLine(s.x, s.y + sh, pixels, line.data(), pixels * bytesPerPixel);
    }
    SyncIfNeeded();
}
void WriteStippleAs8x8MonoPattern(const CacheSlotRec& s, const Pixmap* stipple) {
    WriteRotatedMonoPatterns(s, EngineOrder(ExpandStippleTo8x8MonoPattern(stipple)));
}
void WriteTileAs8x8MonoPattern(const CacheSlotRec& s, const Pixmap* tile, int bpp, CARD32* fg,
                               CARD32* bg) {
    WriteRotatedMonoPatterns(s, EngineOrder(ConvertTileTo8x8MonoPattern(tile, bpp, fg, bg)));
}

// Doubles the pattern at the slot's corner across, then down, the cached
// area.
void DoCacheExpandPixmap(const CacheSlotRec& s) {
    const AccelInfoRec& a = A();
    int W = s.w, H = s.h;
    // Such an engine reads 8x8 pixels starting at a phase of 0 to 7 in each direction, so 15 lines
    // hold every start. The callers set pattern_type before this runs.
    if (s.pattern_type == CACHE_COLOR_8x8 && Has(ACCEL_PATTERN_FROM_CACHED_TILE)) {
        W = 16;
        H = 15;
    }
    // Source and destination of the copies below never overlap, so one direction serves them all.
    a.SetupForScreenToScreenCopy(1, 1, GXcopy, a.FullPlanemask, -1);
    int w = s.pat_w;
    // For pat_w = 40 and W = 120 one copy makes 80 pixels; doubling again would overshoot, so the
    // last 40 come from the remainder copy. Each copy reads only what earlier ones wrote, so their
    // order matters.
    for (; W >= 2 * w; w *= 2)
        a.SubsequentScreenToScreenCopy(s.x, s.y, s.x + w, s.y, w, s.pat_h);
    if (W > w) a.SubsequentScreenToScreenCopy(s.x, s.y, s.x + w, s.y, W - w, s.pat_h);
    int h = s.pat_h;
    // Copies the full width W, so the row above must already have been expanded across.
    for (; H >= 2 * h; h *= 2)
        a.SubsequentScreenToScreenCopy(s.x, s.y, s.x, s.y + h, W, h);
    if (H > h) a.SubsequentScreenToScreenCopy(s.x, s.y, s.x, s.y + h, W, H - h);
    SyncIfNeeded();
}

// A colour pattern: written in the engine's layout, or under patterns read
// from a cached tile as a plain 8x8 copy grown to 16x15.
void StoreColorPattern(CacheSlotRec& s, const Pattern8& p) {
    s.pattern_type = CACHE_COLOR_8x8;
    if (!Has(ACCEL_PATTERN_FROM_CACHED_TILE)) {
        Write8x8Pattern(s, p);
        return;
    }
    const int bpp = A().FramebufferBitsPerPixel;
    std::array<unsigned char, 8 * 8 * 4> img{};
    const int stride = 8 * bpp / 8;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            PutPixel(img.data() + r * stride, c, bpp,
                     p[static_cast<unsigned>(r)][static_cast<unsigned>(c)]);
    // The stored cell is now 8x8 whatever the tile's size was, and DoCacheExpandPixmap grows from
    // these values.
    s.pat_w = s.pat_h = 8;
    A().ImageWrite(s.x, s.y, 8, 8, img.data(), stride, GXcopy, A().FullPlanemask);
    DoCacheExpandPixmap(s);
}

// Overwrites the slot in place and cannot fail: a tile that does not reduce is written at its own
// size and repeated. The tile's pixels are read at the frame buffer's depth, so both must match.
void DoCacheTile(Pixmap* tile, CacheSlotRec& s) {
    const AccelInfoRec& a = A();
    const int bpp = a.FramebufferBitsPerPixel;
    SlotSizes(s, tile->drawable.width, tile->drawable.height);
    s.serialNumber = static_cast<int>(tile->drawable.serialNumber);
    int reduced = -1;
    if (MonoPatternUsable()) {
        reduced = ReduceTileToSize8(tile, true, bpp);
        // Two colours are enough for a monochrome pattern. Both are kept in the slot, because a
        // tiled fill does not take its colours from the GC.
        if (reduced == 3) {
            CARD32 fg = 0, bg = 0;
            if (Has(ACCEL_MONO_PATTERN_BITS))
                ToFields(EngineOrder(ConvertTileTo8x8MonoPattern(tile, bpp, &fg, &bg)), &s.pat0,
                         &s.pat1);
            else
                WriteTileAs8x8MonoPattern(s, tile, bpp, &fg, &bg);
            s.fg = static_cast<int>(fg);
            s.bg = static_cast<int>(bg);
            s.pattern_type = CACHE_MONO_8x8;
            return;
        }
    }
    if (ColorPatternUsable()) {
        // Reduction is worked out again only if the monochrome test did not run; its result of 1
        // or 3 serves here too.
        if (reduced < 0) reduced = ReduceTileToSize8(tile, false, bpp);
        if (reduced > 0) {
            StoreColorPattern(s, TilePattern(tile, bpp));
            return;
        }
    }
    a.ImageWrite(s.x, s.y, tile->drawable.width, tile->drawable.height,
                 static_cast<unsigned char*>(tile->devPrivate.ptr), tile->devKind, GXcopy,
                 a.FullPlanemask);
    DoCacheExpandPixmap(s);
}

CARD32 PixelMask() {
    // 32 bit pixels are masked to 24 bits, so the top byte stays clear in derived colours.
    const int depth = A().FramebufferBitsPerPixel == 32 ? 24 : A().FramebufferBitsPerPixel;
    return depth >= 32 ? ~CARD32{0} : (CARD32{1} << depth) - 1;
}

bool DoCacheStipple(Drawable*, GC* pGC, CacheSlotRec& slot) {
    const AccelInfoRec& a = A();
    Pixmap* stipple = pGC->stipple;
    const bool opaque = pGC->fillStyle == FillOpaqueStippled;
    // Works on a copy that is stored back only on success. Both refusals come before anything is
    // written to video memory, so a refused stipple leaves the slot's old pixmap valid.
    CacheSlotRec s = slot;
    SlotSizes(s, stipple->drawable.width, stipple->drawable.height);
    s.fg = static_cast<int>(pGC->fgPixel);
    // A transparent fill needs a background to key on that differs from the foreground. Inverting
    // the low eight bits ensures that at each depth: foreground 0x000000 gives 0x0000ff.
    s.bg = opaque ? static_cast<int>(pGC->bgPixel)
                  : static_cast<int>((pGC->fgPixel ^ 0xff) & PixelMask());
    s.serialNumber = static_cast<int>(stipple->drawable.serialNumber);
    // Transparent stipples also need an engine that can leave background pixels alone; opaque ones
    // do not.
    if (MonoPatternUsable() && (Has(ACCEL_MONO_PATTERN_TRANSPARENT) || opaque) &&
        ReduceStippleToSize8(stipple)) {
        if (Has(ACCEL_MONO_PATTERN_BITS))
            ToFields(EngineOrder(ExpandStippleTo8x8MonoPattern(stipple)), &s.pat0, &s.pat1);
        else
            WriteStippleAs8x8MonoPattern(s, stipple);
        s.pattern_type = CACHE_MONO_8x8;
        slot = s;
        return true;
    }
    if (ColorPatternUsable() && (Has(ACCEL_PATTERN_TRANSPARENCY) || opaque) &&
        a.FramebufferBitsPerPixel != 24 && ReduceStippleToSize8(stipple)) {
        StoreColorPattern(
            s, StipplePattern(stipple, static_cast<CARD32>(s.fg), static_cast<CARD32>(s.bg)));
        slot = s;
        return true;
    }
    // From here on the stipple would be drawn as a screen copy, transparent through its key
    // colour. Refuse if the engine's copies cannot do that, or not with this raster operation.
    if (!opaque &&
        ((cvnGCInfoRec.CopyAreaFlags & RESTRICT_OPAQUE_ONLY) ||
         ((cvnGCInfoRec.CopyAreaFlags & RESTRICT_TRANSPARENT_COPY_ROP) && pGC->alu != GXcopy)))
        return false;
    cvnBitmapProc write = a.WriteBitmap ? a.WriteBitmap : a.WriteBitmapFallBack;
    if (!write) return false;
    // The bits are expanded to full pixels in the slot's two colours with GXcopy; the GC's own
    // raster operation is applied later by FillPlain.
    write(s.x, s.y, stipple->drawable.width, stipple->drawable.height,
          static_cast<unsigned char*>(stipple->devPrivate.ptr), stipple->devKind, 0, 0, s.bg, s.fg,
          GXcopy, a.FullPlanemask);
    DoCacheExpandPixmap(s);
    slot = s;
    return true;
}

void FillPlain(const CacheSlotRec& s, GC* pGC, long ox, long oy, int nBox, const Box* pBox) {
    const AccelInfoRec& a = A();
    // Stippled fills pass the slot's background as the key colour, so those pixels are skipped; -1
    // copies everything.
    a.SetupForScreenToScreenCopy(1, 1, pGC->alu, pGC->planemask,
                                 pGC->fillStyle == FillStippled ? s.bg : -1);
    for (int i = 0; i < nBox; i++) {
        const Box& b = pBox[i];
        if (b.x2 <= b.x1 || b.y2 <= b.y1) continue;
        // Steps back from the box's left edge to the start of the cached block covering it. With
        // origin 0, s.w = 120 and x1 = 130, the block starts at 120.
        const long sx = b.x1 - Mod(b.x1 - ox, s.w);
        for (long cy = b.y1 - Mod(b.y1 - oy, s.h); cy < b.y2; cy += s.h) {
            const long py1 = std::max<long>(cy, b.y1), py2 = std::min<long>(cy + s.h, b.y2);
            for (long cx = sx; cx < b.x2; cx += s.w) {
                const long px1 = std::max<long>(cx, b.x1), px2 = std::min<long>(cx + s.w, b.x2);
                // The block is clipped to the box, and the source moves by the same amount: in the
                // example above the copy begins 10 pixels into the slot.
                a.SubsequentScreenToScreenCopy(
                    static_cast<int>(s.x + px1 - cx), static_cast<int>(s.y + py1 - cy),
                    static_cast<int>(px1), static_cast<int>(py1), static_cast<int>(px2 - px1),
                    static_cast<int>(py2 - py1));
            }
        }
    }
}

void FillColorPattern(const CacheSlotRec& s, GC* pGC, int xo, int yo, int nBox, const Box* pBox) {
    const AccelInfoRec& a = A();
    const bool offsets = Has(ACCEL_PATTERN_OFFSETS), origin = Has(ACCEL_PATTERN_SCREEN_ORIGIN),
               cached = Has(ACCEL_PATTERN_FROM_CACHED_TILE);
    int px = offsets ? PatternX(s) : s.x, py = s.y;
    if (origin && !offsets) {
        px += 8 * Mod8(-yo);
        py += Mod8(-xo);
    }
    a.SetupFor8x8PatternFill(px, py, pGC->alu, pGC->planemask,
                             pGC->fillStyle == FillStippled ? s.bg : -1);
    for (int i = 0; i < nBox; i++) {
        const Box& b = pBox[i];
        const int w = b.x2 - b.x1, h = b.y2 - b.y1;
        if (w <= 0 || h <= 0) continue;
        int ax, ay;
        if (offsets) {
            // With offsets these are phases, not addresses: relative to the screen's corner if the
            // engine anchors patterns there, otherwise to the box's own corner.
            ax = origin ? Mod8(-xo) : Mod8(b.x1 - xo);
            ay = origin ? Mod8(-yo) : Mod8(b.y1 - yo);
        } else if (origin) {
            ax = px;
            ay = py;
        } else if (cached) {
            ax = s.x + Mod8(-xo);
            ay = s.y + Mod8(-yo);
        } else {
            // Selects the copy Write8x8Pattern prepared: the row phase moves along the line by 8
            // pixels, the column phase picks the line.
            ax = s.x + 8 * Mod8(b.y1 - yo);
            ay = s.y + Mod8(b.x1 - xo);
        }
        a.Subsequent8x8PatternFill(ax, ay, b.x1, b.y1, w, h);
    }
}

void FillMonoPattern(const CacheSlotRec& s, GC* pGC, int xo, int yo, int nBox, const Box* pBox) {
    const AccelInfoRec& a = A();
    const bool offsets = Has(ACCEL_PATTERN_OFFSETS), origin = Has(ACCEL_PATTERN_SCREEN_ORIGIN),
               bits = Has(ACCEL_MONO_PATTERN_BITS);
    int px, py;
    if (bits) {
        // The pattern travels in the two words themselves, so no video memory address is involved.
        px = s.pat0;
        py = s.pat1;
        if (origin && !offsets)
            ToFields(RotatePattern(FromFields(s.pat0, s.pat1), Mod8(-xo), Mod8(-yo)), &px, &py);
    } else {
        // The horizontal address is in bits, so the slot's pixel position is scaled by the pixel
        // size.
        px = s.x * A().FramebufferBitsPerPixel;
        py = s.y;
        if (origin && !offsets) {
            px += 64 * Mod8(-yo);
            py += Mod8(-xo);
        }
    }
    int fg, bg;
    // Tiles use the colours found when they were cached. Stipples use the GC's current ones, which
    // lets one monochrome slot serve fills in different colours.
    if (pGC->fillStyle == FillTiled) {
        fg = s.fg;
        bg = s.bg;
    } else {
        fg = static_cast<int>(pGC->fgPixel);
        bg = pGC->fillStyle == FillStippled ? -1 : static_cast<int>(pGC->bgPixel);
    }
    a.SetupFor8x8PatternColorExpand(px, py, bg, fg, pGC->alu, pGC->planemask);
    for (int i = 0; i < nBox; i++) {
        const Box& b = pBox[i];
        const int w = b.x2 - b.x1, h = b.y2 - b.y1;
        if (w <= 0 || h <= 0) continue;
        const int dx = Mod8(b.x1 - xo), dy = Mod8(b.y1 - yo);
        int ax, ay;
        if (offsets) {
            ax = origin ? Mod8(-xo) : dx;
            ay = origin ? Mod8(-yo) : dy;
        } else if (origin) {
            ax = px;
            ay = py;
        } else if (bits) {
            // Nothing else applies the phase here, so the pattern words are rotated afresh for
            // each box.
            ToFields(RotatePattern(FromFields(s.pat0, s.pat1), dx, dy), &ax, &ay);
        } else {
            // Each row rotation takes 64 bits along the line, and the column phase picks one of
            // the eight lines.
            ax = px + 64 * dy;
            ay = py + dx;
        }
        a.Subsequent8x8PatternColorExpand(ax, ay, b.x1, b.y1, w, h);
    }
}

} // namespace

// Returns the raw word, which may be a slot since reused or the refusal mark MaxSlot + 1; it gives
// -1 if the pixmap has no word.
long cvnPixmapCacheSlot(const Pixmap* pix) {
    const DevUnion* w = SlotWord(pix);
    return w ? w->val : -1;
}

// Starts by dropping all slots, so each early return leaves MaxSlot at -1 and the cache unusable.
// It must run after the engine's procedures and flags and the cache memory range are set.
void cvnInitPixmapCacheSlots() {
    AccelInfoRec& a = cvnAccelInfoRec;
    cvnCacheInfo.clear();
    MaxSlot = -1;
    MaxWideSlotHeight = 0;
    const ScreenDriverRec* d = a.ScreenDriver;
    if (!d || d->displayWidth <= 0 || d->bitsPerPixel <= 0) {
        a.AccelFlags &= ~ACCEL_PIXMAP_CACHE;
        return;
    }
    const long L = static_cast<long>(d->displayWidth) * d->bitsPerPixel / 8;
    const int n = d->displayWidth / 128;
    const long first = (a.PixmapCacheMemoryStart + L - 1) / L;
    const long lines = a.PixmapCacheMemoryEnd / L - first;
    MaxWidth = std::min(d->displayWidth, 128);
    MaxHeight = static_cast<int>(std::min<long>(lines, 128));
    if (MaxHeight <= 0) {
        a.AccelFlags &= ~ACCEL_PIXMAP_CACHE;
        cvnInfoF("%s %s: Pixmap cache disabled - no video memory available\n", "(--)", d->name);
        return;
    }
    if ((a.Subsequent8x8PatternFill || a.Subsequent8x8PatternColorExpand) &&
        !(a.AccelFlags & ACCEL_PATTERN_OFFSETS) &&
        MaxHeight < ((a.AccelFlags & ACCEL_PATTERN_FROM_CACHED_TILE) ? 15 : 8)) {
        cvnInfoF("%s %s: KAA: 8x8 Pattern fill disabled - insufficient video memory available\n",
                 "(--)", d->name);
        a.Subsequent8x8PatternFill = nullptr;
        if (a.AccelFlags & ACCEL_MONO_PATTERN_BITS) a.Subsequent8x8PatternColorExpand = nullptr;
    }
    // Narrower than one slot: no slot, and the cache stays off.
    if (n == 0) {
        a.AccelFlags &= ~ACCEL_PIXMAP_CACHE;
        return;
    }
    MaxSlot = n - 1;
    FirstWideSlot = n;
    cvnCacheInfo.assign(static_cast<unsigned long>(n), CacheSlotRec{});
    cvnInfoF("%s %s: KAA: Using %d %dx%d ", "(--)", d->name, n, MaxWidth, MaxHeight);
    cvnInfoF("areas for pixmap caching\n");
    if (lines - 128 >= 32) MaxWideSlotHeight = 32;
    for (int i = 0; i < n; i++) {
        CacheSlotRec& s = cvnCacheInfo[static_cast<unsigned long>(i)];
        // Slots stand side by side on the same lines, which is why a single height applies to all.
        s.x = i * MaxWidth;
        s.y = static_cast<int>(first);
        s.cache_width = MaxWidth;
        s.cache_height = MaxHeight;
        s.serialNumber = -1;
        s.lru = static_cast<int>(pixmap_cache_clock);
    }
}

// Emptied slots keep their place and size, and FindCacheSlot takes them first. Pixmaps still
// naming them fail the serial check and are loaded again.
void cvnInvalidatePixmapCache() {
    for (CacheSlotRec& s : cvnCacheInfo)
        s.serialNumber = -1;
}

// True means the tile is in its slot and cvnFillRectTileCached may follow. A changed tile is
// reloaded only if its serial number changed with it.
bool cvnCacheTile(Pixmap* pix) {
    if (!CacheReady()) return false;
    if (CacheSlotRec* s = NamedSlot(pix);
        s && s->serialNumber == static_cast<int>(pix->drawable.serialNumber)) {
        IncrementCacheLRU(s);
        return true;
    }
    if (!cvnCachableTile(pix)) return false;
    const int i = FindCacheSlot(pix);
    CacheSlotRec& s = cvnCacheInfo[static_cast<unsigned long>(i)];
    SetSlotWord(pix, i);
    IncrementCacheLRU(&s);
    DoCacheTile(pix, s);
    return true;
}

bool cvnCacheStipple(Drawable* pDraw, GC* pGC) {
    Pixmap* stipple = pGC->stipple;
    if (!stipple || !CacheReady()) return false;
    // The stipple was refused before, so the tests in DoCacheStipple are not repeated.
    if (cvnPixmapCacheSlot(stipple) == MaxSlot + 1) return false;
    if (CacheSlotRec* s = NamedSlot(stipple);
        s && s->serialNumber == static_cast<int>(stipple->drawable.serialNumber)) {
        const bool fgSame = s->fg == static_cast<int>(pGC->fgPixel);
        // A transparent fill keys on the slot's background, so that must
        // differ from the foreground drawn.
        const bool bgFits = s->bg == static_cast<int>(pGC->bgPixel) ||
                            (pGC->fillStyle == FillStippled && s->bg != s->fg);
        // A monochrome slot holds bits without colours, so it fits whatever the GC's colours are.
        // The other forms have colours stored in their pixels and must match.
        if (s->pattern_type == CACHE_MONO_8x8 || (fgSame && bgFits)) {
            IncrementCacheLRU(s);
            return true;
        }
    }
    if (!cvnCachableTile(stipple)) return false;
    const int i = FindCacheSlot(stipple);
    CacheSlotRec& s = cvnCacheInfo[static_cast<unsigned long>(i)];
    if (!DoCacheStipple(pDraw, pGC, s)) {
        // No slot has this number, so the mark cannot be taken for a cached stipple.
        SetSlotWord(stipple, MaxSlot + 1);
        return false;
    }
    SetSlotWord(stipple, i);
    IncrementCacheLRU(&s);
    return true;
}

// Must follow a caching call that returned true for the same GC: only the slot number is looked up
// here, not the serial number. With no slot named, nothing is drawn.
void cvnFillRectTileCached(Drawable* pDraw, GC* pGC, int nBox, Box* pBox) {
    Pixmap* pix = pGC->fillStyle == FillTiled ? pGC->tile.pixmap : pGC->stipple;
    const CacheSlotRec* s = pix ? NamedSlot(pix) : nullptr;
    if (!s) return;
    // Pattern origin in screen coordinates. Patterns repeat every 8 pixels, so they get it reduced
    // to 0 to 7, while plain copies repeat at the slot's own size and need it whole.
    const long ox = static_cast<long>(pDraw->x) + pGC->patOrg.x;
    const long oy = static_cast<long>(pDraw->y) + pGC->patOrg.y;
    switch (s->pattern_type) {
    case CACHE_COLOR_8x8:
        FillColorPattern(*s, pGC, Mod8(ox), Mod8(oy), nBox, pBox);
        break;
    case CACHE_MONO_8x8:
        FillMonoPattern(*s, pGC, Mod8(ox), Mod8(oy), nBox, pBox);
        break;
    default:
        FillPlain(*s, pGC, ox, oy, nBox, pBox);
    }
    SyncIfNeeded();
}
