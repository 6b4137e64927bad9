// A small reference renderer for pixel tests: images of any pixel size in
// the framebuffers' memory layout, drawn one pixel at a time with the
// protocol's raster functions, plane masks and fill styles.  Drawing
// suites compare what a framebuffer routine wrote against what this draws.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace refr {

// Rows padded to 32-bit words, little-endian, pixel x at byte x * bpp / 8
// (depth 1: bit x mod 8 of byte x div 8).
struct Image {
    int width = 0, height = 0, bpp = 8, stride = 0; // stride in bytes
    std::vector<unsigned char> bytes;

    Image() = default;
    Image(int w, int h, int bitsPerPixel)
        : width(w), height(h), bpp(bitsPerPixel), stride(((w * bitsPerPixel + 31) / 32) * 4),
          bytes(static_cast<size_t>(stride) * static_cast<size_t>(h ? h : 1)) {}

    uint32_t Get(int x, int y) const {
        const unsigned char* row = bytes.data() + static_cast<size_t>(y) * stride;
        if (bpp == 1) return (row[x >> 3] >> (x & 7)) & 1;
        uint32_t v = 0;
        std::memcpy(&v, row + static_cast<size_t>(x) * (bpp / 8), static_cast<size_t>(bpp / 8));
        return v;
    }
    void Put(int x, int y, uint32_t v) {
        unsigned char* row = bytes.data() + static_cast<size_t>(y) * stride;
        if (bpp == 1) {
            row[x >> 3] =
                static_cast<unsigned char>((row[x >> 3] & ~(1 << (x & 7))) | ((v & 1) << (x & 7)));
            return;
        }
        std::memcpy(row + static_cast<size_t>(x) * (bpp / 8), &v, static_cast<size_t>(bpp / 8));
    }
    // Random contents, the padding of each row included.
    void Randomize(std::mt19937& rng) {
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());
    }
    bool operator==(const Image& o) const { return bytes == o.bytes; }
};

inline uint32_t PixelMask(int bpp) {
    return bpp >= 32 ? 0xffffffffu : (1u << bpp) - 1;
}

// The protocol's raster function on whole words, from its truth table:
// bit 3 for source 0 destination 0, bit 2 for 0 1, bit 1 for 1 0, bit 0 for 1 1.
inline uint32_t Rop(int alu, uint32_t src, uint32_t dst) {
    uint32_t r = 0;
    if (alu & 8) r |= ~src & ~dst;
    if (alu & 4) r |= ~src & dst;
    if (alu & 2) r |= src & ~dst;
    if (alu & 1) r |= src & dst;
    return r;
}

// The raster function within the plane mask, the old pixel outside it.
inline uint32_t Merge(int alu, uint32_t src, uint32_t dst, uint32_t planemask, int bpp) {
    uint32_t pm = planemask & PixelMask(bpp);
    return ((dst & ~pm) | (Rop(alu, src, dst) & pm)) & PixelMask(bpp);
}

enum FillStyle { Solid = 0, Tiled = 1, Stippled = 2, OpaqueStippled = 3 };

// What a GC draws with; ox, oy is where pattern pixel (0, 0) falls in the
// destination's pixel memory (drawable origin plus pattern origin).
struct Fill {
    int style = Solid;
    int alu = 3; // GXcopy
    uint32_t planemask = 0xffffffffu;
    uint32_t fg = 0, bg = 0;
    const Image* tile = nullptr;    // same pixel size as the destination
    const Image* stipple = nullptr; // depth 1
    int ox = 0, oy = 0;
};

inline int Mod(long v, int m) {
    long r = v % m;
    return static_cast<int>(r < 0 ? r + m : r);
}

inline void FillPixel(Image& img, int x, int y, const Fill& f) {
    uint32_t src;
    switch (f.style) {
    case Tiled:
        src = f.tile->Get(Mod(static_cast<long>(x) - f.ox, f.tile->width),
                          Mod(static_cast<long>(y) - f.oy, f.tile->height));
        break;
    case Stippled:
    case OpaqueStippled: {
        bool set = f.stipple->Get(Mod(static_cast<long>(x) - f.ox, f.stipple->width),
                                  Mod(static_cast<long>(y) - f.oy, f.stipple->height));
        if (!set && f.style == Stippled) return;
        src = set ? f.fg : f.bg;
        break;
    }
    default:
        src = f.fg;
        break;
    }
    img.Put(x, y, Merge(f.alu, src, img.Get(x, y), f.planemask, img.bpp));
}

// A box x1 <= x < x2, y1 <= y < y2, cut to the image.
inline void FillBox(Image& img, int x1, int y1, int x2, int y2, const Fill& f) {
    for (int y = y1 < 0 ? 0 : y1; y < y2 && y < img.height; y++)
        for (int x = x1 < 0 ? 0 : x1; x < x2 && x < img.width; x++)
            FillPixel(img, x, y, f);
}

inline void FillSpan(Image& img, int x, int y, int w, const Fill& f) {
    FillBox(img, x, y, x + w, y + 1, f);
}

// Source pixels of a span in the SetSpans/GetSpans layout: packed from a
// word boundary, the next span at the next one.
inline size_t SpanBytes(int w, int bpp) {
    return ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
}
inline uint32_t SpanPixel(const unsigned char* span, int i, int bpp) {
    uint32_t v = 0;
    std::memcpy(&v, span + static_cast<size_t>(i) * (bpp / 8), static_cast<size_t>(bpp / 8));
    return v;
}

} // namespace refr
