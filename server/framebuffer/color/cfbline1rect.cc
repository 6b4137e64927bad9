// Zero-width solid lines and segments when the composite clip is one box:
// lines with both ends inside are drawn unchecked after one packed test per
// point; a line crossing the box edge is clipped on its own and the fast
// loop resumes at its end.
#include <cstdlib>

#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfblinepriv.h"
#include "framebuffer/color/cfbpixmap.h"
#include "render/miscreen.h"

namespace cfb {

namespace {

using namespace line;

// Copy never reads the old pixel, so d is simply zero there. Load and store both cover exactly the
// pixel's own bytes, so a 3-byte pixel leaves its neighbour alone.
template <Solid K> inline void PlotK(unsigned char* p, int bytes, CARD32 a, CARD32 x) {
    CARD32 d = 0;
    if constexpr (K != Solid::Copy) std::memcpy(&d, p, static_cast<size_t>(bytes));
    d = ApplySolid<K>(d, a, x);
    std::memcpy(p, &d, static_cast<size_t>(bytes));
}

// len pixels along the path from p; the caller has proved them inside.
template <class T, Solid K>
inline void Run(unsigned char* p, Steps st, int e, int e1, int e2, int len, CARD32 a, CARD32 x) {
    // Each turn takes a major step, plus a minor one when e >= 0. For (0,0)-(5,2) with bias 0, e
    // starts at -1 with e1 = 4 and e2 = -6, giving (0,0), (1,0), (2,1), (3,1), (4,2).
    for (; len > 0; len--) {
        PlotK<K>(p, T::Bytes, a, x);
        if (e >= 0) {
            p += st.minor;
            e += e2;
        } else {
            e += e1;
        }
        p += st.major;
    }
}

// A line (x1, y1)-(x2, y2) in pixel-memory coordinates, both ends inside.
template <class T, Solid K>
inline void FastLine(CARD32* base, int nlwidth, unsigned bias, int x1, int y1, int x2, int y2,
                     int extra, CARD32 a, CARD32 x) {
    // M counts major steps, one less than the pixels from end to end, so extra 0 leaves the end
    // pixel out and extra 1 adds it.
    LineSetup s = SetupLine(x1, y1, x2, y2, bias);
    Run<T, K>(PixelAt(base, nlwidth, x1, y1, T::Bytes),
              StepsOf<T>(nlwidth, s.signdx, s.signdy, s.axis), s.e, s.e1, s.e2, s.M + extra, a, x);
}

// Adding the halves, not OR-ing them, keeps packing linear: subtracting one packed pair from
// another equals packing their differences, even when x is negative.
inline CARD32 Pack(int x, int y) {
    return (static_cast<CARD32>(y) << 16) + static_cast<CARD32>(x);
}
// Matches Pack only while Point is two 16-bit fields with x landing in the low half of the word.
inline CARD32 PackedPoint(const Point& p) {
    CARD32 v;
    std::memcpy(&v, &p, sizeof v);
    return v;
}
// The box's first and last pixel in drawable coordinates, packed.
struct Corners {
    CARD32 ul, lr;
    // Both halves are compared at once: a negative difference sets the top bit of its half. With
    // columns and rows 10 to 19, point (20,12) gives lr - p = 0x0006FFFF, and bit 15 rejects it.
    bool Inside(CARD32 p) const { return (((p - ul) | (lr - p)) & 0x80008000u) == 0; }
};
inline Corners CornersOf(const Drawable* pDraw, const Box& b) {
    CARD32 o = Pack(pDraw->x, pDraw->y);
    // Box ends are exclusive, so lr loses one in each half to name the last pixel.
    return Corners{Pack(b.x1, b.y1) - o, Pack(b.x2, b.y2) - o - 0x00010001u};
}
// Used for relative points, whose running sums can outgrow the 16-bit halves of the packed test.
inline bool InsideBox(const Box& b, long x, long y) {
    return b.x1 <= x && x < b.x2 && b.y1 <= y && y < b.y2;
}

// Each point is tested once and its result carried over in pin. Lines inside the loop leave their
// end pixel to the next line's start, and the final end point is settled after the loop.
template <class T, Solid K>
void LineSS1RectK(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    // The extents equal the clip only while the region is a single box.
    const Box box = priv->pCompositeClip->extents;
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    const unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    const CARD32 a = priv->cfb.andMask & T::PixelMask, x = priv->cfb.xorMask & T::PixelMask;
    const Corners c = CornersOf(pDraw, box);
    const int ox = pDraw->x, oy = pDraw->y;
    const bool cap = pGC->capStyle != CapNotLast;
    // Absolute drawable coordinates (32-bit) of the current point.
    int px = ppt[0].x, py = ppt[0].y;
    bool pin = mode == kCoordModePrevious ? InsideBox(box, long{px} + ox, long{py} + oy)
                                          : c.Inside(PackedPoint(ppt[0]));
    for (int k = 1; k < npt; k++) {
        int qx, qy;
        bool qin;
        if (mode == kCoordModePrevious) {
            qx = Wrap(px, ppt[k].x);
            qy = Wrap(py, ppt[k].y);
            qin = InsideBox(box, long{qx} + ox, long{qy} + oy);
        } else {
            qx = ppt[k].x;
            qy = ppt[k].y;
            qin = c.Inside(PackedPoint(ppt[k]));
        }
        if (pin && qin) {
            // With M = 0 and no extra pixel, a zero-length line would plot nothing, so its setup
            // is skipped.
            if (qx != px || qy != py)
                FastLine<T, K>(base, nlwidth, bias, px + ox, py + oy, qx + ox, qy + oy, 0, a, x);
        } else {
            // The closing point of a closed polyline is drawn by its first line.
            bool last = k == npt - 1;
            // A two-point line returning to its start does not count as closed, since no earlier
            // line has drawn that pixel.
            bool closed = npt > 2 && qx == ppt[0].x && qy == ppt[0].y;
            // Only the last line of an open polyline with a drawn cap keeps its end. Elsewhere the
            // shared pixel would be drawn twice, which under xor restores the old value.
            bool shorten = !(last && cap && !closed);
            ClippedLine<T, K>(pDraw, pGC, px, py, qx, qy, &box, shorten);
        }
        px = qx;
        py = qy;
        pin = qin;
    }
    if (npt < 2 || !cap || !pin) return;
    // pin and the last line went through the fast path, or it was clipped
    // with its end kept; only the first case still owes the end point.
    int lx = px, ly = py;
    int sx = ppt[npt - 2].x, sy = ppt[npt - 2].y;
    // In relative mode ppt holds deltas, so the previous point is found by taking the last delta
    // back off the end, with the same wrap-around.
    if (mode == kCoordModePrevious) {
        sx = Wrap(px, -ppt[npt - 1].x);
        sy = Wrap(py, -ppt[npt - 1].y);
    }
    bool prevIn = mode == kCoordModePrevious ? InsideBox(box, long{sx} + ox, long{sy} + oy)
                                             : c.Inside(PackedPoint(ppt[npt - 2]));
    // A last line that started outside went through ClippedLine, which has already drawn the end;
    // plotting it again would undo it under xor.
    if (!prevIn) return;
    if (lx == ppt[0].x && ly == ppt[0].y && npt > 2) return;
    PlotK<K>(PixelAt(base, nlwidth, lx + ox, ly + oy, T::Bytes), T::Bytes, a, x);
}

template <class T, Solid K>
void SegmentSS1RectK(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    const Box box = priv->pCompositeClip->extents;
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    const unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    // The masks stay whole here for Spread; FastLine gets them cut down to one pixel.
    const CARD32 a = priv->cfb.andMask, x = priv->cfb.xorMask;
    const Corners c = CornersOf(pDraw, box);
    const int ox = pDraw->x, oy = pDraw->y;
    const bool cap = pGC->capStyle != CapNotLast;
    const Pattern3 ap = Spread<T>(a), xp = Spread<T>(x);
    for (int i = 0; i < nseg; i++) {
        const Segment& s = pSeg[i];
        Point p1{s.x1, s.y1}, p2{s.x2, s.y2};
        // Segment ends are absolute 16-bit values, so the packed test fits both. Segments share no
        // points, and the cap style alone decides each end pixel.
        if (!c.Inside(PackedPoint(p1)) || !c.Inside(PackedPoint(p2))) {
            ClippedLine<T, K>(pDraw, pGC, s.x1, s.y1, s.x2, s.y2, &box, !cap);
            continue;
        }
        if (s.y1 == s.y2) {
            // A span of whole words.
            int left, width = std::abs(s.x2 - s.x1) + (cap ? 1 : 0);
            // Without the cap, a leftward span drops its leftmost pixel: from 9 to 4 it has width
            // 5 and covers 5 to 9, while with the cap it covers 4 to 9.
            if (s.x2 < s.x1)
                left = s.x2 + (cap ? 0 : 1);
            else
                left = s.x1;
            // A zero-length segment without a cap draws nothing; with one it is a single pixel.
            if (width <= 0) continue;
            left += ox;
            CARD32* row = base + static_cast<long>(s.y1 + oy) * nlwidth;
            SolidRow<T, K>(row, left * T::Bytes, (left + width) * T::Bytes, ap, xp);
            continue;
        }
        FastLine<T, K>(base, nlwidth, bias, s.x1 + ox, s.y1 + oy, s.x2 + ox, s.y2 + oy, cap ? 1 : 0,
                       a & T::PixelMask, x & T::PixelMask);
    }
}

} // namespace

bool OneRectOriginOk(const Drawable* pDraw) {
    if (pDraw->type != DrawableWindow) return true;
    const Screen* s = pDraw->pScreen;
    // Keeps the far corner, in window coordinates, within 15 bits so that its top bit stays clear.
    // On a screen 1024 wide, x may go down to -31744, where column 1023 becomes 32767.
    return pDraw->x >= s->width - 32768 && pDraw->y >= s->height - 32768;
}

template <class T, Solid K>
void ClippedLine(Drawable* pDraw, GC* pGC, int x1, int y1, int x2, int y2, const Box* boxp,
                 bool shorten) {
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    // The ends arrive relative to the drawable, while boxp and pixel memory use absolute
    // coordinates, so the origin is added before any test.
    x1 = Wrap(x1, pDraw->x);
    y1 = Wrap(y1, pDraw->y);
    x2 = Wrap(x2, pDraw->x);
    y2 = Wrap(y2, pDraw->y);
    if (LineTooLong(x1, y1, x2, y2)) return;
    const unsigned bias = miGetZeroLineBias(pDraw->pScreen);
    // Setup uses the unclipped ends. The clipped piece then keeps the line's own slope terms and
    // takes only its start and error from ClipPiece, so it lands on the same pixels as the full
    // line.
    LineSetup s = SetupLine(x1, y1, x2, y2, bias);
    Piece p;
    if (!ClipPiece(s, x1, y1, x2, y2, *boxp, bias, !shorten, &p)) return;
    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    Run<T, K>(PixelAt(base, nlwidth, p.x, p.y, T::Bytes),
              StepsOf<T>(nlwidth, s.signdx, s.signdy, s.axis), p.e, s.e1, s.e2, p.len,
              priv->cfb.andMask & T::PixelMask, priv->cfb.xorMask & T::PixelMask);
}

template <class T> void LineSS1Rect(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt) {
    if (npt < 2) return;
    // The packed test only holds for some window origins; a moved window
    // takes the general path until validation picks again.
    if (!OneRectOriginOk(pDraw)) return LineSS<T>(pDraw, pGC, mode, npt, ppt);
    // The raster op is chosen once per request, so the pixel loops carry no test for it; whatever
    // is neither copy nor xor shares the General form.
    switch (cfbGetGCPrivate(pGC)->rop) {
    case GXcopy:
        return LineSS1RectK<T, Solid::Copy>(pDraw, pGC, mode, npt, ppt);
    case GXxor:
        return LineSS1RectK<T, Solid::Xor>(pDraw, pGC, mode, npt, ppt);
    default:
        return LineSS1RectK<T, Solid::General>(pDraw, pGC, mode, npt, ppt);
    }
}

template <class T> void SegmentSS1Rect(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    if (nseg <= 0) return;
    if (!OneRectOriginOk(pDraw)) return SegmentSS<T>(pDraw, pGC, nseg, pSeg);
    switch (cfbGetGCPrivate(pGC)->rop) {
    case GXcopy:
        return SegmentSS1RectK<T, Solid::Copy>(pDraw, pGC, nseg, pSeg);
    case GXxor:
        return SegmentSS1RectK<T, Solid::Xor>(pDraw, pGC, nseg, pSeg);
    default:
        return SegmentSS1RectK<T, Solid::General>(pDraw, pGC, nseg, pSeg);
    }
}

// The bodies live in this file, so each pixel size whose address the header takes must be
// instantiated here or linking fails.
#define XC_INST(T)                                                                                 \
    template void LineSS1Rect<T>(Drawable*, GC*, int, int, Point*);                                \
    template void SegmentSS1Rect<T>(Drawable*, GC*, int, Segment*);                                \
    template void ClippedLine<T, Solid::Copy>(Drawable*, GC*, int, int, int, int, const Box*,      \
                                              bool);                                               \
    template void ClippedLine<T, Solid::Xor>(Drawable*, GC*, int, int, int, int, const Box*,       \
                                             bool);                                                \
    template void ClippedLine<T, Solid::General>(Drawable*, GC*, int, int, int, int, const Box*,   \
                                                 bool);
XC_INST(Pix8)
XC_INST(Pix16)
XC_INST(Pix24)
XC_INST(Pix32)
#undef XC_INST

} // namespace cfb
