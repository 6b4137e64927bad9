// The drawing engine: latches, rectangle and trapezoid commands drawing
// into the frame buffer, the sync tag through the output FIFO and the
// input FIFO's budget.  Pixels go strictly in the order the command
// states, so an overlapping copy done the wrong way round comes out as
// the chip would leave it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/chip/chipimpl.h"

using chipimpl::Board;
using chipimpl::Engine;

namespace {

constexpr std::uint32_t outputCount = 0x0020, dmaCount = 0x0030, outputData = 0x2000;
constexpr std::uint32_t startX = 0x8000, dXDom = 0x8008, endX = 0x8010, dXSub = 0x8018,
                        startY = 0x8020, dY = 0x8028, count = 0x8030, render = 0x8038,
                        rasterizerMode = 0x80A0, glintPixelSize = 0x80C0, rectOrigin = 0x80D0,
                        rectSize = 0x80D8, packedLimits = 0x8150, colorDDA = 0x87E0,
                        constantColor = 0x87E8, logicalOp = 0x8828, readMode = 0x8A80,
                        sourceOffset = 0x8A88, writeMask = 0x8AC0, blockColor = 0x8AC8,
                        permediaPixelSize = 0x8AD0, patternMode = 0x8AF8, patternRam = 0x8B00,
                        patternRamEnd = 0x8B80, filterMode = 0x8C00, syncTag = 0x8C40;
constexpr std::uint32_t retryA = 0x0868;
constexpr std::uint32_t syncWord = 0x188;

// Units of the pipeline mode programming sets to their defaults; the model
// only keeps what is written.
constexpr std::uint32_t pipeline[] = {
    0x8180, 0x81A0, 0x81A8, 0x81B8, 0x81C8, 0x8380, 0x8480, 0x8588, 0x8670, 0x8678, 0x8680,
    0x8690, 0x8800, 0x8808, 0x8810, 0x8818, 0x8820, 0x8840, 0x8880, 0x8890, 0x88B8, 0x88C0,
    0x8980, 0x8988, 0x89A0, 0x89A8, 0x8A90, 0x8AB0, 0x8AB8, 0x8C08, 0x8F00,
};

// What each engine register does, by offset / 4 from 0x8000: decoded once.
// Geometry: a latch only the command's extent reads, so the terms worked
// out for the last command still hold after it is written.
enum Kind : std::uint8_t { Unknown, Latch, Geometry, Render, Sync };
struct Decode {
    Kind kind[0x1000 / 4] = {};
    constexpr Decode() {
        constexpr std::uint32_t latches[] = {
            startX,         endX,       startY,       dY,           count,      rasterizerMode,
            glintPixelSize, rectOrigin, rectSize,     packedLimits, colorDDA,   constantColor,
            logicalOp,      readMode,   sourceOffset, writeMask,    blockColor, permediaPixelSize,
            patternMode,    filterMode};
        for (std::uint32_t p : pipeline)
            kind[(p - 0x8000) / 4] = Latch;
        for (std::uint32_t p : latches)
            kind[(p - 0x8000) / 4] = Latch;
        for (std::uint32_t p = patternRam; p < patternRamEnd; p += 4)
            kind[(p - 0x8000) / 4] = Latch;
        kind[(render - 0x8000) / 4] = Render;
        kind[(syncTag - 0x8000) / 4] = Sync;
        for (std::uint32_t p :
             {startX, dXDom, endX, dXSub, startY, dY, count, rectOrigin, rectSize, filterMode})
            kind[(p - 0x8000) / 4] = Geometry;
    }
};
constexpr Decode decode;

// Offsets 0x8000 to 0x8FFF only.
Kind KindOf(std::uint32_t offset) {
    return offset % 4 ? Unknown : decode.kind[(offset - 0x8000) / 4];
}

std::uint32_t& L(Engine& e, std::uint32_t offset) {
    return e.latch[(offset - 0x8000) / 4];
}

bool GlintFamily(int type) {
    return type == chipimpl::type500TX || type == chipimpl::typeMX;
}
bool Permedia2Family(int type) {
    return type == chipimpl::typePermedia2 || type == chipimpl::typePermedia2v ||
           type == chipimpl::typeTIPermedia2;
}

void Failf(const char* what, std::uint32_t a, std::uint32_t b = 0) {
    char reason[128];
    std::snprintf(reason, sizeof reason, what, a, b);
    chipimpl::Fail(reason);
}

// Bytes per pixel from the pixel-size latch, 0 for a code the chip lacks.
unsigned PixelBytes(Board& b) {
    Engine& e = b.engine;
    if (GlintFamily(b.type)) {
        switch (L(e, glintPixelSize)) {
        case 0:
            return 4;
        case 1:
            return 2;
        case 2:
            return 1;
        }
        return 0;
    }
    switch (L(e, permediaPixelSize)) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 4:
        return 3;
    case 2:
        return 4;
    }
    return 0;
}

// The pitch its partial-products code stands for.
unsigned Pitch(std::uint32_t pp) {
    unsigned w = 0;
    for (int i = 0; i < 3; i++) {
        const unsigned p = (pp >> (3 * i)) & 7;
        if (p) w += 16u << p;
    }
    return w;
}

constexpr bool NeedsSource(int rop) {
    return rop != 0 && rop != 5 && rop != 10 && rop != 15;
}
constexpr bool NeedsDest(int rop) {
    return rop != 0 && rop != 3 && rop != 12 && rop != 15;
}
constexpr std::uint32_t Rop(int rop, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    if (rop & 1) r |= s & d;
    if (rop & 2) r |= s & ~d;
    if (rop & 4) r |= ~s & d;
    if (rop & 8) r |= ~s & ~d;
    return r;
}

// One command's fixed terms.
struct Op {
    unsigned bytes = 0, pitch = 0;
    int rop = 3;
    std::uint32_t pixelMask = 0, mask = 0;
    bool readSource = false, readDest = false;
    bool constant = false; // the source is colour, not the frame buffer
    std::uint32_t colour = 0;
    std::int64_t offset = 0; // source minus destination, pixels
    bool packed = false;
    int x1 = 0, x2 = 0; // packed limits, pixels
    // A plain fill of whole pixels: short rectangles go straight to the rows.
    bool plainFill = false;
    std::uint32_t fill = 0;
};

// n bytes at `at` set to the pixel c of size bytes: memset where every byte
// is the same, else the pixel replicated into 64-bit words, a long span
// with the processor's string store, a short one 32 bytes a store group.
void FillSpan(std::uint8_t* at, std::size_t n, std::uint32_t c, unsigned bytes) {
    std::uint64_t word;
    switch (bytes) {
    case 1:
        std::memset(at, int(c & 0xFF), n);
        return;
    case 2:
        word = 0x0001000100010001ull * (c & 0xFFFF);
        break;
    case 4:
        word = std::uint64_t(c) << 32 | c;
        break;
    default: {
        // One pixel, then the span doubled from what is done.
        std::memcpy(at, &c, std::min<std::size_t>(bytes, n));
        for (std::size_t done = bytes; done < n; done *= 2)
            std::memcpy(at + done, at, std::min(done, n - done));
        return;
    }
    }
    if (word == 0x0101010101010101ull * (word & 0xFF)) {
        std::memset(at, int(word & 0xFF), n);
        return;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    // Under a kilobyte the stores below are quicker: the string store's
    // start-up weighs on rows of a polygon.
    if (n >= 1024) {
        // From an 8-byte boundary: the string store is slow off one.  The
        // head is whole pixels of the same pattern.
        const std::size_t head = (8 - reinterpret_cast<std::uintptr_t>(at) % 8) % 8;
        std::memcpy(at, &word, head);
        at += head;
        n -= head;
        std::size_t words = n / 8;
        void* to = at;
        asm volatile("rep stosq" : "+D"(to), "+c"(words) : "a"(word) : "memory");
        if (n % 8) std::memcpy(at + n / 8 * 8, &word, n % 8);
        return;
    }
#endif
    const std::uint64_t block[4] = {word, word, word, word};
    std::size_t i = 0;
    for (; i + sizeof block <= n; i += sizeof block)
        std::memcpy(at + i, block, sizeof block);
    if (i < n) std::memcpy(at + i, block, n - i);
}

// The pixel c of B bytes replicated into a word; three-byte pixels fill
// it from the row's first byte, the pattern repeating every three words.
template <unsigned B> constexpr std::uint64_t Word(std::uint32_t c) {
    return B == 1   ? 0x0101010101010101ull * (c & 0xFF)
           : B == 2 ? 0x0001000100010001ull * (c & 0xFFFF)
           : B == 3 ? 0x0000001000001ull * (c & 0xFFFFFF) | std::uint64_t(c & 0xFFFF) << 48
                    : std::uint64_t(c) << 32 | c;
}

// A row of three-byte pixels: the 24 bytes of three words a pattern, the
// last 24 overlapping the ones before (a whole number of pixels back).
inline void Row3(std::uint8_t* at, std::size_t bytes, std::uint32_t c) {
    if (bytes < 24) {
        for (std::size_t k = 0; k < bytes; k += 3)
            std::memcpy(at + k, &c, 3);
        return;
    }
    const std::uint64_t w0 = Word<3>(c), w1 = w0 >> 16 | w0 << 32, w2 = w0 >> 8 | w0 << 40;
    const std::uint64_t pattern[3] = {w0, w1, w2};
    for (std::size_t k = 0; k + 24 < bytes; k += 24)
        std::memcpy(at + k, pattern, 24);
    std::memcpy(at + bytes - 24, pattern, 24);
}

// One short row of bytes (whole pixels of size B) at `at` set to the
// pattern in word, stored in place, the row's last store overlapping the
// one before when it does not fall on a store (the word repeats whole
// pixels, so both agree).
template <unsigned B> inline void Row(std::uint8_t* at, std::size_t bytes, std::uint64_t word) {
    static_assert(B == 1 || B == 2 || B == 4);
    if (bytes >= 16 && bytes <= 64) {
        // Four stores whatever the length, overlapping as they must: no
        // loop to leave at a length the branches cannot foresee.
        const std::uint64_t pair[2] = {word, word};
        const std::size_t a = std::min<std::size_t>(16, bytes - 16),
                          b = bytes >= 32 ? bytes - 32 : 0;
        std::memcpy(at, pair, 16);
        std::memcpy(at + a, pair, 16);
        std::memcpy(at + b, pair, 16);
        std::memcpy(at + bytes - 16, pair, 16);
    } else if (bytes > 64) {
        // The stores between the row's two ends aligned: one that crosses
        // a cache line costs two.  Pixels start a whole number of pixels
        // from an aligned frame, so the pattern holds at the aligned start.
        const std::uint64_t pair[2] = {word, word};
        std::memcpy(at, pair, 16);
        const std::size_t skip = 16 - reinterpret_cast<std::uintptr_t>(at) % 16;
        for (std::size_t k = skip; k + 16 < bytes; k += 16)
            std::memcpy(at + k, pair, 16);
        std::memcpy(at + bytes - 16, pair, 16);
    } else if (bytes >= 8) {
        std::memcpy(at, &word, 8);
        std::memcpy(at + bytes - 8, &word, 8);
    } else if (B <= 4 && bytes >= 4) {
        std::memcpy(at, &word, 4);
        std::memcpy(at + bytes - 4, &word, 4);
    } else if (B <= 2 && bytes >= 2) {
        std::memcpy(at, &word, 2);
        std::memcpy(at + bytes - 2, &word, 2);
    } else if (B == 1 && bytes) {
        *at = std::uint8_t(word);
    }
}

// h rows of bytes (whole pixels of size B, a short row) from at, stride
// apart, set to the pixel c.
template <unsigned B>
void ShortRows(std::uint8_t* at, std::size_t bytes, std::ptrdiff_t stride, int h, std::uint32_t c) {
    const std::uint64_t word = Word<B>(c);
    for (int i = 0; i < h; i++, at += stride)
        Row<B>(at, bytes, word);
}

template <unsigned B> std::uint32_t Load(const std::uint8_t* frame, std::int64_t p) {
    std::uint32_t v = 0;
    std::memcpy(&v, frame + p * B, B);
    return v;
}
template <unsigned B> void Store(std::uint8_t* frame, std::int64_t p, std::uint32_t v) {
    std::memcpy(frame + p * B, &v, B);
}

class Runner {
  public:
    Runner(Engine& e, Op op) : e_(e), op_(op) {}
    bool ok = true;

    // h rows from y0 stepping by dy, each of the columns x0 (first done)
    // stepping by dx, n of them.  Bounds are checked once for the command;
    // one reaching outside video memory goes row by row, to fail where the
    // chip would first leave it.
    void Rows(int y0, int dy, int h, int x0, int dx, int n) {
        if (h <= 0 || n <= 0) return;
        if (op_.packed) {
            // Word columns become the pixel columns inside the limits.
            const int ppw = static_cast<int>(4 / op_.bytes);
            const int wlo = dx > 0 ? x0 : x0 - (n - 1), whi = dx > 0 ? x0 + n - 1 : x0;
            const int lo = std::max(wlo * ppw, op_.x1), hi = std::min((whi + 1) * ppw, op_.x2) - 1;
            if (lo > hi) return;
            x0 = dx > 0 ? lo : hi;
            n = hi - lo + 1;
        }
        const std::int64_t yl = y0 + std::int64_t(dy) * (h - 1);
        const std::int64_t xlo = dx > 0 ? x0 : x0 - std::int64_t(n - 1);
        const std::int64_t lo = std::min<std::int64_t>(y0, yl) * op_.pitch + xlo;
        const std::int64_t hi = std::max<std::int64_t>(y0, yl) * op_.pitch + xlo + n - 1;
        const bool inside =
            Within(lo) && Within(hi) &&
            (!op_.readSource || (Within(lo + op_.offset) && Within(hi + op_.offset)));
        if (!inside) {
            for (int i = 0; i < h && ok; i++)
                CheckedRow(int(y0 + std::int64_t(dy) * i), x0, dx, n);
            return;
        }
        switch (op_.bytes) {
        case 1:
            return FastRows<1>(y0, dy, h, x0, dx, n);
        case 2:
            return FastRows<2>(y0, dy, h, x0, dx, n);
        case 3:
            return FastRows<3>(y0, dy, h, x0, dx, n);
        default:
            return FastRows<4>(y0, dy, h, x0, dx, n);
        }
    }

  private:
    bool Within(std::int64_t p) const { return p >= 0 && (p + 1) * op_.bytes <= e_.frameSize; }
    bool Inside(std::int64_t p) {
        if (Within(p)) return true;
        if (ok)
            Failf("the engine reached 0x%x, outside video memory of 0x%x bytes",
                  std::uint32_t(p * op_.bytes), e_.frameSize);
        ok = false;
        return false;
    }
    bool Solid() const {
        return !op_.readSource && !NeedsDest(op_.rop) && op_.mask == op_.pixelMask;
    }
    bool PlainCopy() const { return op_.readSource && op_.rop == 3 && op_.mask == op_.pixelMask; }
    // A copy row whose stated order reads nothing it wrote: one move.
    bool MovesWhole(std::int64_t d0, std::int64_t dl, int dx, int n) const {
        const std::int64_t lo = std::min(d0, dl), slo = lo + op_.offset;
        return slo + n <= lo || lo + n <= slo || (dx > 0 ? slo >= lo : slo <= lo);
    }

    template <unsigned B> void FastRows(int y0, int dy, int h, int x0, int dx, int n) {
        std::uint8_t* frame = e_.frame;
        const std::int64_t step = std::int64_t(dy) * op_.pitch;
        std::int64_t d0 = std::int64_t(y0) * op_.pitch + x0;
        const std::int64_t span = std::int64_t(dx) * (n - 1);
        e_.counters.pixels += std::uint64_t(n) * unsigned(h);
        if (Solid()) {
            const std::uint32_t c = Rop(op_.rop, op_.colour, 0) & op_.pixelMask;
            const std::size_t bytes = std::size_t(n) * B;
            e_.counters.rowPaths += unsigned(h);
            if (B == 3 || bytes >= 256) {
                for (int i = 0; i < h; i++, d0 += step)
                    FillSpan(frame + std::min(d0, d0 + span) * B, bytes, c, B);
                return;
            }
            if constexpr (B != 3)
                ShortRows<B>(frame + (d0 + std::min<std::int64_t>(0, span)) * B, bytes,
                             static_cast<std::ptrdiff_t>(step * B), h, c);
            return;
        }
        for (int i = 0; i < h; i++, d0 += step) {
            if (PlainCopy() && MovesWhole(d0, d0 + span, dx, n)) {
                const std::int64_t lo = std::min(d0, d0 + span);
                std::memmove(frame + lo * B, frame + (lo + op_.offset) * B, std::size_t(n) * B);
                e_.counters.rowPaths++;
                continue;
            }
            Pixels<B>(d0, dx, n);
        }
    }
    // Pixel by pixel in the stated order, all of them inside video memory.
    template <unsigned B> void Pixels(std::int64_t d0, int dx, int n) {
        std::uint8_t* frame = e_.frame;
        const Op& op = op_;
        const bool keep = op.mask != op.pixelMask;
        for (int i = 0; i < n; i++) {
            const std::int64_t p = d0 + std::int64_t(dx) * i;
            const std::uint32_t s = op.readSource ? Load<B>(frame, p + op.offset) : op.colour;
            const std::uint32_t d = op.readDest ? Load<B>(frame, p) : 0;
            const std::uint32_t r = Rop(op.rop, s, d);
            const std::uint32_t old = keep ? Load<B>(frame, p) : 0;
            Store<B>(frame, p, ((r & op.mask) | (old & ~op.mask)) & op.pixelMask);
        }
    }

    std::uint32_t Get(std::int64_t p) {
        if (!Inside(p)) return 0;
        std::uint32_t v = 0;
        std::memcpy(&v, e_.frame + p * op_.bytes, op_.bytes);
        return v;
    }
    void Put(std::int64_t p, std::uint32_t v) {
        if (!Inside(p)) return;
        std::memcpy(e_.frame + p * op_.bytes, &v, op_.bytes);
    }
    // One row of a command that reaches outside video memory: checked as it
    // goes.
    void CheckedRow(int y, int x0, int dx, int n) {
        const std::int64_t base = std::int64_t(y) * op_.pitch;
        const std::int64_t d0 = base + x0;
        const std::int64_t dl = d0 + std::int64_t(dx) * (n - 1);
        if (!Inside(d0) || !Inside(dl)) return;
        if (Solid()) {
            FillSpan(e_.frame + std::min(d0, dl) * op_.bytes, std::size_t(n) * op_.bytes,
                     Rop(op_.rop, op_.colour, 0) & op_.pixelMask, op_.bytes);
            e_.counters.rowPaths++;
            e_.counters.pixels += unsigned(n);
            return;
        }
        if (PlainCopy()) {
            const std::int64_t s0 = d0 + op_.offset, sl = dl + op_.offset;
            if (!Inside(s0) || !Inside(sl)) return;
            if (MovesWhole(d0, dl, dx, n)) {
                const std::int64_t lo = std::min(d0, dl);
                std::memmove(e_.frame + lo * op_.bytes, e_.frame + (lo + op_.offset) * op_.bytes,
                             std::size_t(n) * op_.bytes);
                e_.counters.rowPaths++;
                e_.counters.pixels += unsigned(n);
                return;
            }
        }
        for (int i = 0; i < n && ok; i++) {
            const std::int64_t p = d0 + std::int64_t(dx) * i;
            const std::uint32_t s = op_.readSource ? Get(p + op_.offset) : op_.colour;
            const std::uint32_t d = op_.readDest ? Get(p) : 0;
            const std::uint32_t r = Rop(op_.rop, s, d);
            const std::uint32_t old = op_.mask == op_.pixelMask ? 0 : Get(p);
            Put(p, ((r & op_.mask) | (old & ~op_.mask)) & op_.pixelMask);
        }
        e_.counters.pixels += unsigned(n);
    }
    Engine& e_;
    Op op_;
};

std::int32_t Fixed(std::uint32_t v) {
    return static_cast<std::int32_t>(v) >> 16;
}

// The command's fixed terms from the latches; false (after the failure)
// for a command the model cannot do.
bool MakeOp(Board& b, std::uint32_t cmd, Op& op) {
    Engine& e = b.engine;
    op = Op{};
    op.bytes = PixelBytes(b);
    if (!op.bytes) return Failf("a render command at an unknown pixel size", 0), false;
    const std::uint32_t rm = L(e, readMode);
    op.pitch = Pitch(rm & 0x1FF);
    // A server process sets no width: the pitch first used stands for it.
    if (!e.width) e.width = op.pitch;
    if (op.pitch != e.width || !e.frame)
        return Failf("a render command with pitch %u on a frame %u pixels wide", op.pitch, e.width),
               false;
    op.pixelMask = op.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * op.bytes)) - 1;
    op.mask = L(e, writeMask) & op.pixelMask;
    op.rop = L(e, logicalOp) & 1 ? int(L(e, logicalOp) >> 1 & 0xF) : 3;
    op.readSource = rm & 0x200;
    op.readDest = rm & 0x400;
    op.packed = rm & 0x80000;
    int rel = 0;
    if (op.packed) {
        if (op.bytes == 3) return Failf("packed data at 24 bits per pixel", 0), false;
        const std::uint32_t lim = L(e, packedLimits);
        op.x1 = int(lim >> 16 & 0x1FFF);
        op.x2 = int(lim & 0xFFFF);
        const unsigned code = Permedia2Family(b.type) ? lim >> 29 : rm >> 20 & 7;
        rel = code & 4 ? int(code) - 8 : int(code); // three signed bits
    }
    op.offset = std::int64_t(static_cast<std::int32_t>(L(e, sourceOffset))) - rel;
    if (!op.readSource) {
        op.constant = true;
        if (GlintFamily(b.type) && L(e, patternMode) & 1)
            op.colour = L(e, patternRam);
        else if (L(e, colorDDA) & 1)
            op.colour = L(e, constantColor);
        else if (cmd & 0x8)
            op.colour = L(e, blockColor);
        else
            op.constant = false;
        op.colour &= op.pixelMask;
    }
    if (NeedsSource(op.rop) && !op.readSource && !op.constant)
        return Failf("raster op %u needs a source and the command has none", unsigned(op.rop)),
               false;
    if (NeedsDest(op.rop) && !op.readDest)
        return Failf("raster op %u reads the destination, which is not read", unsigned(op.rop)),
               false;
    op.plainFill = !op.readSource && !NeedsDest(op.rop) && op.mask == op.pixelMask && !op.packed &&
                   op.bytes != 3;
    op.fill = Rop(op.rop, op.colour, 0) & op.pixelMask;
    return true;
}

// A rectangle of a plain fill with rows under 1024 bytes, inside video
// memory: drawn here, else false.
inline bool ShortFill(Engine& e, const Op& op) {
    const int x = int(L(e, rectOrigin) & 0xFFFF), y = int(L(e, rectOrigin) >> 16);
    const int w = int(L(e, rectSize) & 0xFFFF), h = int(L(e, rectSize) >> 16);
    const std::size_t bytes = std::size_t(w) * op.bytes;
    if (w <= 0 || h <= 0 || bytes >= 1024) return false;
    const std::int64_t lo = std::int64_t(y) * op.pitch + x;
    const std::int64_t hi = std::int64_t(y + h - 1) * op.pitch + x + w - 1;
    if ((hi + 1) * op.bytes > e.frameSize) return false;
    e.counters.pixels += std::uint64_t(w) * unsigned(h);
    e.counters.rowPaths += unsigned(h);
    std::uint8_t* at = e.frame + lo * op.bytes;
    const std::ptrdiff_t stride = std::ptrdiff_t(op.pitch) * op.bytes;
    switch (op.bytes) {
    case 1:
        ShortRows<1>(at, bytes, stride, h, op.fill);
        break;
    case 2:
        ShortRows<2>(at, bytes, stride, h, op.fill);
        break;
    default:
        ShortRows<4>(at, bytes, stride, h, op.fill);
        break;
    }
    return true;
}

// The rows of a plain-fill trapezoid inside video memory, pixels of B
// bytes: the size decided once, the counts kept aside until the end.
template <unsigned B>
void TrapezoidRows(Engine& e, std::uint8_t* row, std::ptrdiff_t stride, int n, std::int64_t a,
                   std::int64_t dl, std::int64_t b, std::int64_t dr, std::uint32_t c) {
    std::uint64_t pixels = 0;
    unsigned rows = 0;
    for (int i = 0; i < n; i++, row += stride, a += dl, b += dr) {
        const std::int64_t x1 = a >> 16, x2 = b >> 16;
        if (x2 <= x1) continue;
        const std::size_t bytes = std::size_t(x2 - x1) * B;
        std::uint8_t* at = row + x1 * B;
        pixels += std::uint64_t(x2 - x1);
        rows++;
        // Bytes of one value are the C library's; other rows are stored
        // here up to a kilobyte, as FillSpan would.
        if (bytes >= (B == 1 ? 256 : 1024))
            FillSpan(at, bytes, c, B);
        else
            ShortRows<B>(at, bytes, 0, 1, c);
    }
    e.counters.pixels += pixels;
    e.counters.rowPaths += rows;
}

// A trapezoid with sloping edges: on row i the pixels from the integer part
// of StartXDom + i dXDom up to, not including, that of StartXSub + i dXSub,
// in 16.16 without rounding.  Unpacked commands only.
void Trapezoid(Engine& e, const Op& op, Runner& run) {
    if (op.packed) return Failf("a trapezoid with sloping edges on packed data", 0);
    const int step = Fixed(L(e, dY));
    if (step != 1 && step != -1) return Failf("a y step of 0x%x", L(e, dY));
    const auto signedLatch = [&](std::uint32_t offset) {
        return std::int64_t(static_cast<std::int32_t>(L(e, offset)));
    };
    const std::int64_t xl = signedLatch(startX), dl = signedLatch(dXDom);
    const std::int64_t xr = signedLatch(endX), dr = signedLatch(dXSub);
    const int y0 = Fixed(L(e, startY));
    const int n = static_cast<int>(L(e, count) & 0xFFFF);
    if (n <= 0) return;
    // Straight edges: the outer columns are those of the first or last row.
    const std::int64_t last = n - 1;
    const std::int64_t lo = std::min(xl, xl + dl * last) >> 16;
    const std::int64_t hi = std::max(xr, xr + dr * last) >> 16;
    const std::int64_t ylo = std::min<std::int64_t>(y0, y0 + step * last);
    const std::int64_t yhi = std::max<std::int64_t>(y0, y0 + step * last);
    const bool inside = lo >= 0 && hi <= std::int64_t(op.pitch) && ylo >= 0 &&
                        (yhi * op.pitch + hi) * op.bytes <= e.frameSize;
    if (!op.plainFill || !inside) {
        for (int i = 0; i < n && run.ok; i++) {
            const std::int64_t a = (xl + dl * i) >> 16, b = (xr + dr * i) >> 16;
            if (b > a) run.Rows(y0 + step * i, step, 1, int(a), 1, int(b - a));
        }
        return;
    }
    // A plain fill inside video memory: straight to the rows.
    const std::ptrdiff_t stride = std::ptrdiff_t(op.pitch) * op.bytes * step;
    std::uint8_t* row = e.frame + std::ptrdiff_t(y0) * op.pitch * op.bytes;
    switch (op.bytes) {
    case 1:
        return TrapezoidRows<1>(e, row, stride, n, xl, dl, xr, dr, op.fill);
    case 2:
        return TrapezoidRows<2>(e, row, stride, n, xl, dl, xr, dr, op.fill);
    default:
        return TrapezoidRows<4>(e, row, stride, n, xl, dl, xr, dr, op.fill);
    }
}

// The terms of the engine's last command, kept while only geometry changes.
struct {
    const Engine* engine = nullptr;
    std::uint32_t block = 0; // the command's block-fill bit
    // The rectangle and block bits of a command that is a plain fill under
    // these terms, else a value no command's bits match.
    std::uint32_t plainRect = 1;
    // The same for the runs of rectangles the queue is drained by, which
    // take three-byte pixels too.
    std::uint32_t runRect = 1;
    Op op;
} last;

// Whatever the short way in Execute leaves; tried: that way found the terms
// standing and the rectangle not short.
[[gnu::noinline]] void ExecuteRest(Board& b, std::uint32_t cmd, bool tried) {
    Engine& e = b.engine;
    if (e.opStale || last.engine != &e || last.block != (cmd & 0x8)) {
        last.engine = nullptr;
        last.plainRect = 1;
        last.runRect = 1;
        if (!MakeOp(b, cmd, last.op)) return;
        last.engine = &e;
        last.block = cmd & 0x8;
        const Op& op = last.op;
        if (op.plainFill) last.plainRect = 0xC0 | last.block;
        if (op.plainFill || (op.bytes == 3 && !op.readSource && !NeedsDest(op.rop) &&
                             op.mask == op.pixelMask && !op.packed))
            last.runRect = 0xC0 | last.block;
        e.opStale = false;
    }
    const Op& op = last.op;
    if (!tried && op.plainFill && (cmd & 0xC0) == 0xC0 && ShortFill(e, op)) return;
    Runner run(e, op);
    if ((cmd & 0xC0) == 0xC0) {
        const int x = int(L(e, rectOrigin) & 0xFFFF), y = int(L(e, rectOrigin) >> 16);
        const int w = int(L(e, rectSize) & 0xFFFF), h = int(L(e, rectSize) >> 16);
        if (w <= 0 || h <= 0) return;
        const int dx = cmd & 0x200000 ? 1 : -1, dy = cmd & 0x400000 ? 1 : -1;
        run.Rows(dy > 0 ? y : y + h - 1, dy, h, dx > 0 ? x : x + w - 1, dx, w);
    } else if (cmd & 0x40) {
        if (L(e, dXDom) || L(e, dXSub)) return Trapezoid(e, op, run);
        const int step = Fixed(L(e, dY));
        if (step != 1 && step != -1) return Failf("a y step of 0x%x", L(e, dY));
        const int x0 = Fixed(L(e, startX)), x1 = Fixed(L(e, endX)), y0 = Fixed(L(e, startY));
        const int n = static_cast<int>(L(e, count) & 0xFFFF);
        if (x1 <= x0) return;
        run.Rows(y0, step, n, x0, 1, x1 - x0);
    } else {
        Failf("render command 0x%x draws nothing the model knows", cmd);
    }
}

// A rectangle of a plain fill whose terms stand, a row of a polygon, is
// drawn here; the rest is ExecuteRest's.
inline void Execute(Board& b, std::uint32_t cmd) {
    Engine& e = b.engine;
    e.counters.commands++;
    const bool standing = (cmd & 0xC8) == last.plainRect && !e.opStale && last.engine == &e;
    if (standing && ShortFill(e, last.op)) return;
    ExecuteRest(b, cmd, standing);
}

void Apply(Board& b, std::uint32_t offset, std::uint32_t value) {
    Engine& e = b.engine;
    const Kind kind = KindOf(offset);
    // A set-up writing the values already there leaves the terms standing.
    if (kind == Latch && L(e, offset) != value) e.opStale = true;
    L(e, offset) = value;
    if (kind == Render) {
        Execute(b, value);
    } else if (kind == Sync && L(e, filterMode) == 0xC00) {
        e.output.push_back(syncWord);
        e.counters.syncs++;
    }
}

// Entries the deferred queue holds: many FIFOs' worth, so that the write
// which runs the queue (the one that goes the checked way) comes seldom.
// The driver still spends only the free entries each FIFO-space read
// reports; the queue only decides when the model catches up.
constexpr std::uint32_t queueEntries = 1024;
std::uint32_t Depth(const Board& b) {
    return b.spec.fifoDepth ? queueEntries : 1;
}

// Whether the machine's store queue is this engine's.
bool Installed(const Engine& e) {
    return !e.queue.empty() && machineStoreQueue.entries == e.queue.data();
}

// What a write may go straight into the queue: a latch or a command; not
// the sync tag, which runs the queue, nor a register the model lacks.
struct Takes {
    std::uint8_t take[0x9000 / 4] = {};
    constexpr Takes() {
        for (std::uint32_t i = 0; i < 0x1000 / 4; i++)
            take[0x8000 / 4 + i] = decode.kind[i] != Unknown && decode.kind[i] != Sync;
    }
};
constexpr Takes takes;

// Runs of rectangles of a plain fill whose terms stand, a polygon's rows,
// straight from the queue at w (left entries): each an origin, a size and
// a render command the terms draw, inside video memory.  The entries done;
// their latches are left as the last rectangle set them.
template <unsigned B>
[[gnu::noinline]] std::uint32_t RectRun(Engine& e, const Op& op, const std::uint32_t* w,
                                        std::uint32_t left) {
    std::uint8_t* const frame = e.frame;
    const std::uint64_t word = Word<B>(op.fill);
    const std::size_t limit = e.frameSize, stride = std::size_t(op.pitch) * B;
    const std::uint32_t plain = last.runRect;
    // Rows and pixels drawn beyond one row and one pixel a command.
    std::uint64_t more = 0, pixels = 0;
    const std::uint32_t* t = w;
    const std::uint32_t* const end = w + 2 * (left - left % 3);
    for (; t != end; t += 6) {
        if (t[0] != rectOrigin || t[2] != rectSize || t[4] != render || (t[5] & 0xC8) != plain)
            break;
        const std::size_t x = t[1] & 0xFFFF, y = t[1] >> 16, n = t[3] & 0xFFFF, h = t[3] >> 16;
        std::uint8_t* at = frame + y * stride + x * B;
        const std::size_t bytes = n * B;
        if (h == 1 && n && bytes < 1024) {
            if (y * stride + (x + n) * B > limit) break;
            if constexpr (B == 3)
                Row3(at, bytes, op.fill);
            else
                Row<B>(at, bytes, word);
            pixels += n;
            continue;
        }
        if (!n || !h) {
            more--;
            continue;
        }
        if (y * stride + (x + n) * B + (h - 1) * stride > limit) break;
        more += h - 1;
        pixels += n * h;
        for (std::size_t k = 0; k < h; k++, at += stride) {
            if (bytes >= 1024)
                FillSpan(at, bytes, op.fill, B);
            else if constexpr (B == 3)
                Row3(at, bytes, op.fill);
            else
                Row<B>(at, bytes, word);
        }
    }
    const std::uint32_t i = std::uint32_t(t - w) / 2;
    if (i) {
        L(e, rectOrigin) = t[-5];
        L(e, rectSize) = t[-3];
        L(e, render) = t[-1];
    }
    e.counters.commands += i / 3;
    e.counters.pixels += pixels;
    e.counters.rowPaths += unsigned(i / 3 + more);
    return i;
}

// The entries of a run of rectangles at w done, if any.
inline std::uint32_t Rectangles(Engine& e, const std::uint32_t* w, std::uint32_t left) {
    if (e.opStale || last.engine != &e) return 0;
    switch (last.op.bytes) {
    case 1:
        return RectRun<1>(e, last.op, w, left);
    case 2:
        return RectRun<2>(e, last.op, w, left);
    case 3:
        return RectRun<3>(e, last.op, w, left);
    case 4:
        return RectRun<4>(e, last.op, w, left);
    }
    return 0;
}

void Drain(Board& b) {
    Engine& e = b.engine;
    if (!Installed(e)) return;
    chipimpl::EngineTake(b);
    MachineStoreQueue& q = machineStoreQueue;
    // Taken first: a command failing may come back to the engine.
    const std::uint32_t n = std::min<std::uint32_t>(q.used, queueEntries);
    std::uint32_t queued[2 * queueEntries];
    std::uint32_t* w = queued;
    std::memcpy(queued, e.queue.data(), 8 * std::size_t(n));
    q.used = 0;
    e.counted = 0;
    for (std::uint32_t i = 0; i < n; i++) {
        const std::uint32_t offset = w[2 * i], value = w[2 * i + 1];
        if (offset == rectOrigin) {
            const std::uint32_t done = Rectangles(e, w + 2 * i, n - i);
            if (done) {
                i += done - 1;
                continue;
            }
        }
        // Geometry, most of what a run of rows writes, only sets its latch.
        if (KindOf(offset) == Geometry) {
            L(e, offset) = value;
            continue;
        }
        Apply(b, offset, value);
    }
}

} // namespace

namespace chipimpl {

void EngineDrain(Board& b) {
    Drain(b);
}

void EngineTake(Board& b) {
    Engine& e = b.engine;
    if (!Installed(e)) return;
    MachineStoreQueue& q = machineStoreQueue;
    const bool retry = b.registers[retryA / 4] & 1;
    // The room given never passes the credit.
    if (q.fresh) {
        // The FIFO space was read after the first mark writes.
        const std::uint32_t n = q.mark - e.counted;
        if (!retry) e.credit -= n;
        CountEngineWrites(n);
        e.counted = q.mark;
        EngineCredit(b, q.space);
        b.polling = false;
        q.fresh = false;
    }
    const std::uint32_t n = q.used - e.counted;
    if (!n) return;
    if (!retry) e.credit -= n;
    CountEngineWrites(n);
    e.counted = q.used;
}

void EngineRoom(Board& b) {
    Engine& e = b.engine;
    if (!Installed(e)) return;
    MachineStoreQueue& q = machineStoreQueue;
    // The write that fills the queue runs it: that one goes the checked way.
    const bool queueing = e.deferred && !b.spec.log;
    q.limit = queueing ? Depth(b) - 1 : 0;
    std::uint32_t room = q.limit > q.used ? q.limit - q.used : 0;
    if (!(b.registers[retryA / 4] & 1)) room = std::min<std::uint32_t>(room, e.credit);
    q.room = room;
    // A board whose FIFO drains answers its space here, unless logged.
    const bool answers = b.spec.fifoDepth && !b.spec.log && b.known[0x0018 / 4];
    q.spaceAt = answers ? 0x0018 : ~std::uintptr_t(0);
    q.space = b.spec.fifoDepth;
}

void EngineInstall(Board& b) {
    Engine& e = b.engine;
    if (b.type <= 0 || b.primary < 0) {
        machineSetStoreQueue(-1, -1, 0, nullptr, nullptr);
        return;
    }
    e.queue.assign(2 * std::size_t(Depth(b)), 0);
    e.counted = 0;
    machineSetStoreQueue(b.primary, 0, sizeof takes.take * 4, takes.take, e.queue.data());
}

std::uint32_t EngineCredit(Board& b, std::uint32_t free) {
    b.engine.credit = free;
    return free;
}

std::uint32_t EngineRead(Board& b, std::uint32_t offset) {
    Engine& e = b.engine;
    switch (offset) {
    case dmaCount:
        return 0;
    case outputCount:
        return std::uint32_t(e.output.size());
    case outputData: {
        if (e.output.empty()) {
            Failf("a read of the empty output FIFO", 0);
            return 0;
        }
        const std::uint32_t v = e.output.front();
        e.output.pop_front();
        return v;
    }
    }
    if (offset < 0x8000 || KindOf(offset) == Unknown) {
        if (b.spec.strict) Failf("a read of engine register 0x%x the model lacks", offset);
        return 0;
    }
    return L(e, offset);
}

void EngineWrite(Board& b, std::uint32_t offset, std::uint32_t value) {
    Engine& e = b.engine;
    if (offset < 0x8000 || KindOf(offset) == Unknown) {
        if (b.spec.strict) Failf("a write of engine register 0x%x the model lacks", offset);
        return;
    }
    if (!(b.registers[retryA / 4] & 1)) {
        if (!e.credit) return Failf("a write of 0x%x with the input FIFO full", offset);
        e.credit--;
    }
    if (!e.deferred || !Installed(e)) return Apply(b, offset, value);
    MachineStoreQueue& q = machineStoreQueue;
    e.queue[2 * q.used] = offset;
    e.queue[2 * q.used + 1] = value;
    e.counted = ++q.used;
    if (offset == syncTag || q.used >= Depth(b)) Drain(b);
}

} // namespace chipimpl

void chipSetFrameWidth(unsigned pixels) {
    if (Board* b = chipimpl::TheBoard()) {
        b->engine.width = pixels;
        b->engine.opStale = true;
    }
}

void chipSetDeferred(bool on) {
    Board* b = chipimpl::TheBoard();
    if (!b) return;
    if (!on) Drain(*b);
    b->engine.deferred = on;
    chipimpl::EngineRoom(*b);
}

ChipEngineCounters chipEngineCounters() {
    Board* b = chipimpl::TheBoard();
    if (!b) return {};
    const ChipEngineCounters c = b->engine.counters;
    b->engine.counters = {};
    return c;
}
