// Helpers the zero-width line drivers and the single-box fast paths
// share: pixel writes, Bresenham set-up and clipping one line to one box.
#pragma once

#include <cstdlib>
#include <cstring>

#include "framebuffer/color/cfbpixel.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"
#include "render/miline.h"

namespace cfb::line {

constexpr int kCoordModePrevious = 1;

// 32-bit addition with wrap-around.
inline int Wrap(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

template <class T> inline void Plot(unsigned char* p, bool copy, CARD32 a, CARD32 x) {
    CARD32 v = x;
    if (!copy) {
        CARD32 d = 0;
        std::memcpy(&d, p, T::Bytes);
        v = (d & a) ^ x;
    }
    std::memcpy(p, &v, T::Bytes);
}

inline unsigned char* PixelAt(CARD32* base, int nlwidth, int x, int y, int bytes) {
    return reinterpret_cast<unsigned char*>(base) + static_cast<long>(y) * nlwidth * 4 +
           static_cast<long>(x) * bytes;
}

// Steps of a Bresenham walk in bytes.
struct Steps {
    long major, minor;
};
template <class T> inline Steps StepsOf(int nlwidth, int signdx, int signdy, int axis) {
    long sx = static_cast<long>(signdx) * T::Bytes, sy = static_cast<long>(signdy) * nlwidth * 4;
    return axis ? Steps{sy, sx} : Steps{sx, sy};
}

// The clip boxes in region order.
inline void ClipBoxes(GC* pGC, const Box** boxes, int* n) {
    Region* clip = cfbGetGCPrivate(pGC)->pCompositeClip;
    *boxes = RegionRects(clip);
    *n = RegionNumRects(clip);
}

// Whether a box of the list holds the pixel.
inline bool InBoxes(const Box* boxes, int nbox, int x, int y) {
    return RegionBoxAt(boxes, nbox, x, y) != nullptr;
}

inline int Outcode(int x, int y, const Box& b) {
    int oc = 0;
    if (x < b.x1)
        oc |= OUT_LEFT;
    else if (x >= b.x2)
        oc |= OUT_RIGHT;
    if (y < b.y1)
        oc |= OUT_ABOVE;
    else if (y >= b.y2)
        oc |= OUT_BELOW;
    return oc;
}

// One line of a driver: its Bresenham set-up.
struct LineSetup {
    int signdx, signdy, axis, M, m, e, e1, e2, octant, adx, ady;
};
// Lines longer than this (only CoordModePrevious can build them) are
// skipped: their error terms would not fit in 32 bits.
constexpr long long kMaxLineDelta = 1LL << 29;
inline bool LineTooLong(int x1, int y1, int x2, int y2) {
    return std::llabs(static_cast<long long>(x2) - x1) > kMaxLineDelta ||
           std::llabs(static_cast<long long>(y2) - y1) > kMaxLineDelta;
}
inline LineSetup SetupLine(int x1, int y1, int x2, int y2, unsigned bias) {
    LineSetup s{};
    s.adx = static_cast<int>(std::llabs(static_cast<long long>(x2) - x1));
    s.ady = static_cast<int>(std::llabs(static_cast<long long>(y2) - y1));
    s.signdx = x2 < x1 ? -1 : 1;
    s.signdy = y2 < y1 ? -1 : 1;
    s.octant = (x2 < x1 ? XDECREASING : 0) | (y2 < y1 ? YDECREASING : 0);
    if (s.adx <= s.ady) {
        s.axis = 1;
        s.octant |= YMAJOR;
        s.M = s.ady;
        s.m = s.adx;
    } else {
        s.M = s.adx;
        s.m = s.ady;
    }
    int b = static_cast<int>((bias >> s.octant) & 1);
    s.e1 = 2 * s.m;
    s.e2 = 2 * s.m - 2 * s.M;
    s.e = 2 * s.m - s.M - b;
    return s;
}

// A piece of a line inside one box: its first pixel, error there, pixel
// count, and how many major steps the start moved.
struct Piece {
    int x, y, e, len, skipped;
};
// false when the box holds none of the line's pixels.  withEnd: the line's
// own end pixel belongs to it.
inline bool ClipPiece(const LineSetup& s, int x1, int y1, int x2, int y2, const Box& b,
                      unsigned bias, bool withEnd, Piece* out) {
    int oc1 = Outcode(x1, y1, b), oc2 = Outcode(x2, y2, b);
    if (oc1 & oc2) return false;
    int nx1 = x1, ny1 = y1, nx2 = x2, ny2 = y2, c1 = 0, c2 = 0;
    if (oc1 | oc2) {
        if (miZeroClipLine(b.x1, b.y1, b.x2 - 1, b.y2 - 1, &nx1, &ny1, &nx2, &ny2,
                           static_cast<unsigned>(s.adx), static_cast<unsigned>(s.ady), &c1, &c2,
                           s.octant, bias, oc1, oc2) == -1)
            return false;
    }
    int len = s.axis ? std::abs(ny2 - ny1) : std::abs(nx2 - nx1);
    if (c2 || withEnd) len++;
    out->x = nx1;
    out->y = ny1;
    out->len = len;
    out->e = s.e;
    out->skipped = 0;
    if (c1) {
        int cM = s.axis ? std::abs(ny1 - y1) : std::abs(nx1 - x1);
        int cm = s.axis ? std::abs(nx1 - x1) : std::abs(ny1 - y1);
        // The error at a pixel of the path stays within the line's deltas.
        out->e = static_cast<int>(s.e + static_cast<long long>(cm) * s.e2 +
                                  static_cast<long long>(cM - cm) * s.e1);
        out->skipped = cM;
    }
    return len > 0;
}

} // namespace cfb::line
