// Arcs and solid convex polygons.  Polygons and full ellipses inside the
// clip are filled here row by row; thin arcs and slices go to the generic
// routines until their fast paths are in, as the fast paths do with every
// case they do not take.
#include "framebuffer/mono/mfbarcpoly.h"

#include "framebuffer/mono/mfbpriv.h"
#include "render/midraw.h"
#include "render/region/regionstr.h"

using namespace mfb;

namespace {

// The stepping record of a full thin ellipse (the quadrant end points are
// never reached, so they are left out).
struct ZeroArc {
    int x, y, straightDelta2, diagDelta2, diagDelta, straightDelta, decision, stepX, stepY;
    int xOrigin, yOrigin, xMirror, yMirror, xLimit, yLimit;
};

void ZeroArcSetupFull(const Arc* arc, ZeroArc* z) {
    const long long W = arc->width, H = arc->height;
    z->stepX = 1;
    z->stepY = 0;
    z->xLimit = static_cast<int>((W + 1) / 2);
    z->yLimit = static_cast<int>(H / 2);
    z->xOrigin = arc->x + static_cast<int>(W / 2);
    z->xMirror = z->xOrigin + static_cast<int>(W & 1);
    z->yOrigin = arc->y;
    z->yMirror = arc->y + static_cast<int>(H);
    z->x = 1;
    z->y = 0;
    if (W == H) {
        const int w = static_cast<int>(W);
        z->straightDelta2 = -8;
        z->diagDelta2 = -16;
        if (w & 1) {
            z->straightDelta = 8;
            z->diagDelta = 4 * w - 8;
            z->decision = 10 - 2 * w;
        } else {
            z->straightDelta = 12;
            z->diagDelta = 4 * w - 12;
            z->decision = 17 - 2 * w;
        }
        return;
    }
    const long long k = 8 * H * H, k3 = 8 * (W * W + H * H);
    long long b = (W & 1) ? 0 : -4 * H * H;
    long long a = H * 4 * W * W;
    long long d = b - (a >> 1) - W * W;
    if (W & 1) d -= H * H;
    a -= b;
    b -= k;
    a += k;
    d += b;
    z->straightDelta2 = static_cast<int>(-k);
    z->diagDelta2 = static_cast<int>(-k3);
    z->straightDelta = static_cast<int>(-b);
    z->decision = static_cast<int>(-b - a - d);
    z->diagDelta = static_cast<int>(a + 2 * b);
}

// A full thin ellipse inside the clip, each plot setting or clearing a bit.
void mfbZeroArcSS(Drawable* pDraw, GC* pGC, const Arc* arc) {
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    const CARD32 value = GCPriv(pGC)->rop == GXclear ? 0u : ~0u;
    auto plot = [&](int X, int Y) {
        CARD32* w = base + static_cast<long>(Y) * stride + (X >> 5);
        const CARD32 bit = mask[X & 31];
        *w = (*w & ~bit) | (value & bit);
    };
    ZeroArc z;
    ZeroArcSetupFull(arc, &z);
    const int top = z.yOrigin + pDraw->y, bottom = z.yMirror + pDraw->y;
    const int xo = z.xOrigin + pDraw->x, xm = z.xMirror + pDraw->x;
    int R = z.y ? 1 : 0, rowStep = 0;
    const int W = arc->width, H = arc->height;
    if (!(W & 1)) {
        plot(xm, top);
        plot(xm, bottom);
    }
    auto four = [&] {
        plot(xo + z.x, top + R);
        plot(xm - z.x, top + R);
        plot(xm - z.x, bottom - R);
        plot(xo + z.x, bottom - R);
    };
    if (W == H && !(W & 1)) {
        const int c = xo, h = z.yLimit;
        for (;;) {
            plot(c + z.x, top + R);
            plot(c - z.x, top + R);
            plot(c - z.x, bottom - R);
            plot(c + z.x, bottom - R);
            if (z.diagDelta < 0) break;
            plot(c + h - z.y, top + h - z.x);
            plot(c - h + z.y, top + h - z.x);
            plot(c - h + z.y, top + h + z.x);
            plot(c + h - z.y, top + h + z.x);
            z.straightDelta -= z.straightDelta2;
            z.x += 1;
            if (z.decision < 0) {
                z.diagDelta += z.straightDelta2;
                z.decision += z.straightDelta;
            } else {
                z.y += 1;
                z.diagDelta += z.diagDelta2;
                z.decision -= z.diagDelta;
                R += 1;
            }
        }
        z.x = z.xLimit;
        R = z.yLimit;
    } else {
        while (z.y < z.yLimit || z.x < z.xLimit) {
            if (z.diagDelta < 0) {
                if (z.y == z.yLimit) {
                    z.decision = -1;
                    z.diagDelta = z.straightDelta = z.straightDelta2 = 0;
                } else {
                    const int sd = 2 * z.straightDelta2 - z.diagDelta2;
                    z.straightDelta2 = sd - z.straightDelta2;
                    z.diagDelta2 = -z.diagDelta2;
                    z.straightDelta = z.straightDelta + z.diagDelta - (z.straightDelta2 >> 1);
                    z.decision =
                        z.straightDelta + ((-z.diagDelta) >> 1) - z.decision + (z.diagDelta2 >> 3);
                    z.diagDelta = (sd < 0 ? -((-sd) >> 1) : sd >> 1) - z.diagDelta;
                    z.stepX = 0;
                    z.stepY = 1;
                    rowStep = 1;
                }
            }
            four();
            z.straightDelta -= z.straightDelta2;
            if (z.decision < 0) {
                z.x += z.stepX;
                z.y += z.stepY;
                z.diagDelta += z.straightDelta2;
                z.decision += z.straightDelta;
                R += rowStep;
            } else {
                z.x += 1;
                z.y += 1;
                z.diagDelta += z.diagDelta2;
                z.decision -= z.diagDelta;
                R += 1;
            }
        }
    }
    plot(xo + z.x, top + R);
    plot(xm - z.x, bottom - R);
    if (H & 1) {
        plot(xm - z.x, top + R);
        plot(xo + z.x, bottom - R);
    }
}

} // namespace

void mfbZeroPolyArcSS(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    if (!(pGC->planemask & 1)) return;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        if (arc->width == arc->height || (arc->width <= 800 && arc->height <= 800)) {
            const int x1 = static_cast<INT16>(pDraw->x + arc->x);
            const int y1 = static_cast<INT16>(pDraw->y + arc->y);
            const int x2 = x1 + arc->width + 1, y2 = y1 + arc->height + 1;
            const Box box = {static_cast<INT16>(x1), static_cast<INT16>(y1),
                             static_cast<INT16>(x2 <= 32767 ? x2 : 32767),
                             static_cast<INT16>(y2 <= 32767 ? y2 : 32767)};
            // Only full ellipses are stepped here for now; partial arcs take
            // the generic route.
            const bool full = arc->width && arc->height && arc->angle2 &&
                              (arc->angle2 >= 23040 || arc->angle2 <= -23040);
            if (full && x2 <= 32767 && y2 <= 32767 && miRectIn(clip, &box) == RectInside)
                mfbZeroArcSS(pDraw, pGC, arc);
            else
                miZeroPolyArc(pDraw, pGC, 1, arc);
            continue;
        }
        miPolyArc(pDraw, pGC, 1, arc);
    }
}

namespace {

constexpr int FullTurn = 23040;

// A span of n pixels at x, by the run rule.
void FillSpan(CARD32* row, int x, int n, int rop) {
    if (n <= 0) return;
    CARD32* d = row + (x >> 5);
    const Run r = RunMasks(x, n);
    if (r.single) {
        ChangeReduced(rop, d, r.single);
        return;
    }
    if (r.start) ChangeReduced(rop, d++, r.start);
    for (int k = r.nmiddle; k > 0; k--)
        ChangeReduced(rop, d++, ~0u);
    if (r.end) ChangeReduced(rop, d, r.end);
}

// The stepping record of a full filled ellipse, in the solid filler's own
// terms (eighths of the axes squared).
struct EllipseSteps {
    int xorg, yorg, y, dx, dy, e, ym, yk, xm, xk;
};

void EllipseSetup(const Arc* arc, EllipseSteps* info) {
    const int w = arc->width, h = arc->height;
    info->y = h >> 1;
    info->dy = h & 1;
    info->yorg = arc->y + info->y;
    info->dx = 1 - (w & 1);
    info->xorg = arc->x + (w >> 1) + (w & 1);
    if (w == h) {
        info->ym = 8;
        info->xm = 8;
        info->yk = info->y << 3;
        if (w & 1) {
            info->xk = 0;
            info->e = -1;
        } else {
            info->y++;
            info->yk += 4;
            info->xk = -4;
            info->e = -(info->y << 3);
        }
        return;
    }
    info->ym = 8 * w * w;
    info->xm = 8 * h * h;
    info->yk = info->y * info->ym;
    if (!info->dy) info->yk -= info->ym >> 1;
    if (w & 1) {
        info->xk = 0;
        info->e = -(info->xm >> 3);
    } else {
        info->y++;
        info->yk += info->ym;
        info->xk = -(info->xm >> 1);
        info->e = info->xk - info->yk;
    }
}

void mfbFillEllipseSolid(Drawable* pDraw, const Arc* arc, int rop) {
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    EllipseSteps info;
    EllipseSetup(arc, &info);
    info.xorg += pDraw->x;
    info.yorg += pDraw->y;
    int x = 0, e = info.e, yk = info.yk, xk = info.xk, y = info.y;
    long upper = info.yorg - y, lower = info.yorg + y + info.dy;
    while (y) {
        upper++;
        lower--;
        e += yk;
        while (e >= 0) {
            x++;
            xk -= info.xm;
            e += xk;
        }
        y--;
        yk -= info.ym;
        int w = 2 * x + info.dx;
        if (e == xk && w > 1) w--;
        if (w == 0) continue;
        FillSpan(base + upper * stride, info.xorg - x, w, rop);
        if (y + info.dy != 0 && !(w == 1 && e == xk))
            FillSpan(base + lower * stride, info.xorg - x, w, rop);
    }
}

} // namespace

void mfbPolyFillArcSolid(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    const int rop = GCPriv(pGC)->rop;
    if (rop == GXnoop || !(pGC->planemask & 1)) return;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    for (int i = 0; i < narcs; i++) {
        Arc* arc = &parcs[i];
        if (arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
            (arc->width == 1 && (arc->height & 1)))
            continue;
        if (arc->width == arc->height || (arc->width <= 800 && arc->height <= 800)) {
            const int x1 = static_cast<INT16>(pDraw->x + arc->x);
            const int y1 = static_cast<INT16>(pDraw->y + arc->y);
            const int x2 = x1 + arc->width + 1, y2 = y1 + arc->height + 1;
            const Box box = {static_cast<INT16>(x1), static_cast<INT16>(y1),
                             static_cast<INT16>(x2 <= 32767 ? x2 : 32767),
                             static_cast<INT16>(y2 <= 32767 ? y2 : 32767)};
            if (x2 <= 32767 && y2 <= 32767 && miRectIn(clip, &box) == RectInside) {
                // The slice filler is not in yet: slices take the generic route.
                if (arc->angle2 >= FullTurn || arc->angle2 <= -FullTurn) {
                    mfbFillEllipseSolid(pDraw, arc, rop);
                    continue;
                }
            }
        }
        miPolyFillArc(pDraw, pGC, 1, arc);
    }
}

namespace {

constexpr int Convex = 2;
constexpr int CoordModePrevious = 1;

// One side's current edge: x steps by step per row, plus sign when the
// error term passes 0.
struct Edge {
    int x, step, dx, dy, e, sign;

    void Setup(int xa, int ya, int xb, int yb, int xorg) {
        x = xa + xorg;
        step = 0;
        dy = yb - ya;
        if (xb - xa >= 0) {
            e = 0;
            sign = 1;
            dx = xb - xa;
        } else {
            e = 1 - dy;
            sign = -1;
            dx = xa - xb;
        }
        if (dx >= dy) {
            step = sign * (dx / dy);
            dx %= dy;
        }
    }
    void Step() {
        x += step;
        e += dx;
        if (e > 0) {
            x += sign;
            e -= dy;
        }
    }
};

template <Op K> void SpanWords(CARD32* row, int l, int n) {
    if (n <= 0) return;
    CARD32* d = row + (l >> 5);
    const int s = l & 31;
    if (s + n < 32) {
        Change<K>(d, (~0u << s) ^ (~0u << (s + n)));
        return;
    }
    int whole = n >> 5;
    if (s) {
        Change<K>(d++, ~0u << s);
        whole = (n - (32 - s)) >> 5;
    }
    for (; whole >= 4; whole -= 4, d += 4) {
        Change<K>(d, ~0u);
        Change<K>(d + 1, ~0u);
        Change<K>(d + 2, ~0u);
        Change<K>(d + 3, ~0u);
    }
    for (; whole > 0; whole--)
        Change<K>(d++, ~0u);
    if (const int t = (l + n) & 31) Change<K>(d, ~(~0u << t));
}

template <Op K>
void FillPoly(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    if (!(pGC->planemask & 1)) return;
    Region* clip = GCPriv(pGC)->pCompositeClip;
    if (mode == CoordModePrevious || shape != Convex || count <= 0 ||
        (clip->data && clip->data->numRects != 1)) {
        miFillPolygon(pDraw, pGC, shape, mode, count, pPts);
        return;
    }
    // The clip box in drawable coordinates; the last pixel inside is x2 - 1, y2 - 1.
    const Box& c = clip->extents;
    const int xorg = pDraw->x, yorg = pDraw->y;
    const int cx1 = c.x1 - xorg, cy1 = c.y1 - yorg, cx2 = c.x2 - 1 - xorg, cy2 = c.y2 - 1 - yorg;
    bool outside = false;
    int topY = 32767, bottomY = 0, top = 0;
    for (int i = 0; i < count; i++) {
        const int x = pPts[i].x, y = pPts[i].y;
        if (x < cx1 || x > cx2 || y < cy1 || y > cy2) outside = true;
        if (y < topY) {
            topY = y;
            top = i;
        }
        if (y > bottomY) bottomY = y;
    }
    if (topY == bottomY) return;
    if (outside) {
        miFillPolygon(pDraw, pGC, shape, mode, count, pPts);
        return;
    }
    CARD32* base;
    int stride;
    DrawableWords(pDraw, &base, &stride);
    CARD32* row = base + static_cast<long>(yorg + topY) * stride;
    Edge e1{}, e2{};
    int i1 = top, i2 = top; // end vertices of the two sides' edges
    int y = topY;
    auto prev = [count](int i) { return i == 0 ? count - 1 : i - 1; };
    auto next = [count](int i) { return i == count - 1 ? 0 : i + 1; };
    for (;;) {
        int h;
        if (y == pPts[i1].y) {
            int s, guard = count;
            do {
                s = i1;
                i1 = prev(i1);
            } while (pPts[i1].y <= y && --guard > 0);
            if (pPts[i1].y <= y) return; // nothing lower: a malformed outline
            e1.Setup(pPts[s].x, pPts[s].y, pPts[i1].x, pPts[i1].y, xorg);
        } else {
            e1.Step();
        }
        // Rows left on the edge, counted from here (also for an outline that
        // only claims to be convex).
        h = pPts[i1].y - y;
        if (y == pPts[i2].y) {
            int s, guard = count;
            do {
                s = i2;
                i2 = next(i2);
            } while (pPts[i2].y <= y && --guard > 0);
            if (pPts[i2].y <= y) return; // nothing lower: a malformed outline
            e2.Setup(pPts[s].x, pPts[s].y, pPts[i2].x, pPts[i2].y, xorg);
        } else {
            e2.Step();
        }
        if (pPts[i2].y - y < h) h = pPts[i2].y - y;
        if (y + h > bottomY) h = bottomY - y;
        y += h;
        for (; h > 0; h--) {
            const int l = e1.x < e2.x ? e1.x : e2.x, r = e1.x < e2.x ? e2.x : e1.x;
            SpanWords<K>(row, l, r - l);
            if (h > 1) {
                row += stride;
                e1.Step();
                e2.Step();
            }
        }
        if (y >= bottomY) return;
        row += stride;
    }
}

} // namespace

void mfbFillPolyWhite(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    FillPoly<Op::White>(pDraw, pGC, shape, mode, count, pPts);
}
void mfbFillPolyBlack(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    FillPoly<Op::Black>(pDraw, pGC, shape, mode, count, pPts);
}
void mfbFillPolyInvert(Drawable* pDraw, GC* pGC, int shape, int mode, int count, Point* pPts) {
    FillPoly<Op::Invert>(pDraw, pGC, shape, mode, count, pPts);
}
