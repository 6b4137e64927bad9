// Single-box polygon fill: one pass over the packed vertices gives the box
// test, the top and bottom and the count of vertical direction changes;
// then the two sides from the top vertex are stepped scanline by scanline.
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/color/cfbpoly.h"
#include "region/regionstr.h"
#include "render/mipoly.h"

namespace cfb {

namespace {

// Fills a polygon by walking two Edge states down from its topmost vertex, one backwards and one
// forwards through the vertex list, and painting the span between them on each scanline with
// SolidRow. SetupEdge starts an edge and StepEdge moves it down one scanline in integer
// arithmetic. FillPoly1Rect first checks that mode, outline and vertices suit this; if not, it
// hands its arguments unchanged to miFillPolygon before anything is drawn.
struct Edge {
    // Between steps e stays above -dy and at most 0; end is the index of the vertex the edge runs
    // to.
    int x, step, dx, dy, e, sign, end;
};

// b must lie below ya, or the divisions would be by 0. Starting e at 1 - dy for leftward edges
// makes both directions round up: from x 0 to 7 over 3 lines gives 0, 3, 5, 7, and from 7 to 0
// gives 7, 5, 3, 0.
void SetupEdge(Edge& ed, const Point& a, const Point& b, int ya, int ox) {
    int dy = b.y - ya;
    ed.x = a.x + ox;
    ed.step = 0;
    ed.dy = dy;
    int d = b.x - a.x;
    if (d >= 0) {
        ed.e = 0;
        ed.sign = 1;
        ed.dx = d;
        if (ed.dx >= dy) {
            ed.step = ed.dx / dy;
            ed.dx %= dy;
        }
    } else {
        ed.e = 1 - dy;
        ed.sign = -1;
        ed.dx = -d;
        if (ed.dx >= dy) {
            ed.step = -(ed.dx / dy);
            ed.dx %= dy;
        }
    }
}
// One correction is enough, as dx is below dy.
inline void StepEdge(Edge& ed) {
    ed.x += ed.step;
    ed.e += ed.dx;
    if (ed.e > 0) {
        ed.x += ed.sign;
        ed.e -= ed.dy;
    }
}

// Outlines that go down once and up once (a horizontal closing edge
// counts as down).
bool TwoDirectionChanges(int count, const Point* pts) {
    int prevY = -1, firstY = 0, d0 = 0, d = 0, changes = 0;
    bool first = true;
    for (int i = 0; i < count; i++) {
        int y = pts[i].y;
        if (first) {
            firstY = y;
            prevY = y;
            first = false;
            continue;
        }
        if (y == prevY) continue;
        int dir = y > prevY ? 1 : -1;
        if (!d0)
            d0 = d = dir;
        else if (dir != d) {
            d = dir;
            changes++;
        }
        prevY = y;
    }
    // The closing edge is compared with both the last and the first direction: y values 0, 5, 10
    // count 2, while 0, 10, 5, 10 count 4 and are refused.
    int closing = firstY < pts[count - 1].y ? -1 : 1;
    if (closing != d) changes++;
    if (closing != d0) changes++;
    return changes == 2;
}

} // namespace

template <class T, Solid K>
void FillPoly1Rect(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* ptsIn) {
    if (count <= 0) return;
    // The packed box test is exact only for some window origins.
    if (mode == 1 || !OneRectOriginOk(pDraw))
        return miFillPolygon(pDraw, pGC, shape, mode, count, ptsIn);
    FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    // Only the clip's extents are read, so this routine fits a clip of one box and no other.
    const Box box = priv->pCompositeClip->extents;
    auto pack = [](int x, int y) {
        return (static_cast<CARD32>(y) << 16) + static_cast<CARD32>(x);
    };
    const CARD32 o = pack(pDraw->x, pDraw->y);
    // lr is the last pixel inside, x2 and y2 being exclusive. With a box 100 by 50 at the origin,
    // a vertex at x 100, y 10 gives lr - v = 0x0026ffff, whose bit 15 marks it outside.
    const CARD32 ul = pack(box.x1, box.y1) - o, lr = pack(box.x2, box.y2) - o - 0x00010001u;
    CARD32 outside = 0;
    int topY = 32767, bottomY = 0, top = 0;
    for (int i = 0; i < count; i++) {
        CARD32 v;
        std::memcpy(&v, &ptsIn[i], 4);
        outside |= (v - ul) | (lr - v);
        int y = ptsIn[i].y;
        if (y < topY) {
            topY = y;
            top = i;
        }
        if (y > bottomY) bottomY = y;
    }
    bool ok = shape == 2 || TwoDirectionChanges(count, ptsIn);
    if (topY == bottomY) return;
    if ((outside & 0x80008000u) || !ok) return miFillPolygon(pDraw, pGC, shape, mode, count, ptsIn);

    CARD32* base;
    int nlwidth;
    DrawableWords<T>(pDraw, &base, &nlwidth);
    const Pattern3 a = Spread<T>(priv->cfb.andMask), x = Spread<T>(priv->cfb.xorMask);
    const int ox = pDraw->x;
    CARD32* row = base + static_cast<long>(pDraw->y + topY) * nlwidth;
    auto prev = [count](int i) { return i == 0 ? count - 1 : i - 1; };
    auto next = [count](int i) { return i == count - 1 ? 0 : i + 1; };
    // Both ends sit at the top vertex, so the first pass fetches an edge for each side.
    Edge s1{}, s2{};
    s1.end = top;
    s2.end = top;
    int y = topY;
    // Takes the side's next edge below y; false when the outline has none.
    auto newEdge = [&](Edge& ed, bool backwards) {
        for (int n = 0; n < count; n++) {
            int from = ed.end, to = backwards ? prev(from) : next(from);
            ed.end = to;
            if (ptsIn[to].y > y) {
                SetupEdge(ed, ptsIn[from], ptsIn[to], ptsIn[from].y < y ? ptsIn[from].y : y, ox);
                return true;
            }
        }
        return false;
    };
    for (;;) {
        int h;
        // The inner loop leaves without stepping after its last row, so a side that carries on
        // takes that step here.
        if (y == ptsIn[s1.end].y) {
            if (!newEdge(s1, true)) return;
        } else {
            StepEdge(s1);
        }
        h = ptsIn[s1.end].y - y;
        if (y == ptsIn[s2.end].y) {
            if (!newEdge(s2, false)) return;
        } else {
            StepEdge(s2);
        }
        // A side's block never runs past its own end (an outline trusted
        // as convex may rise again).
        if (ptsIn[s2.end].y - y < h) h = ptsIn[s2.end].y - y;
        if (h > bottomY - y) h = bottomY - y;
        y += h;
        // h is at least 1 on entry, as both sides end below y.
        for (;;) {
            // The outline may run either way round, so either side can be the left one. r is
            // exclusive, and SolidRow must not get an empty run.
            int l = s1.x < s2.x ? s1.x : s2.x, r = s1.x < s2.x ? s2.x : s1.x;
            if (r > l) SolidRow<T, K>(row, l * T::Bytes, r * T::Bytes, a, x);
            if (--h == 0) break;
            row += nlwidth;
            StepEdge(s1);
            StepEdge(s2);
        }
        // The bottom scanline is not painted: y from 0 to 10 fills rows 0 to 9.
        if (y >= bottomY) return;
        row += nlwidth;
    }
}

// Solid::Xor is not instantiated, so using it would fail to link.
#define XC_INST(T)                                                                                 \
    template void FillPoly1Rect<T, Solid::Copy>(Drawable*, GC*, int, int, int, Point*);            \
    template void FillPoly1Rect<T, Solid::General>(Drawable*, GC*, int, int, int, Point*);
XC_INST(Pix8)
XC_INST(Pix16)
XC_INST(Pix24)
XC_INST(Pix32)
#undef XC_INST

} // namespace cfb
