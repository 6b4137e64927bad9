// Stand-ins until the generic drawing code is in: each drawing operation
// draws nothing (text reports the origin it was given); the line clipper
// and dash stepping, which the framebuffers' own line drivers need, are
// complete.  Remove this file when the real operations arrive.
#include "render/midraw.h"

namespace {

// Floor and ceiling of a / b for b > 0.
long long FloorDiv(long long a, long long b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
long long CeilDiv(long long a, long long b) {
    return -FloorDiv(-a, b);
}

} // namespace

int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* new_x1, int* new_y1, int* new_x2,
                   int* new_y2, unsigned adx, unsigned ady, int* pt1_clipped, int* pt2_clipped,
                   int octant, unsigned bias, int oc1, int oc2) {
    const bool ymajor = (octant & 1) != 0;
    const long long sdx = (octant & 4) ? -1 : 1, sdy = (octant & 2) ? -1 : 1;
    const long long M = ymajor ? ady : adx, m = ymajor ? adx : ady;
    const long long b = (bias >> octant) & 1;
    const long long x1 = *new_x1, y1 = *new_y1;
    const long long smaj = ymajor ? sdy : sdx, smin = ymajor ? sdx : sdy;
    const long long maj0 = ymajor ? y1 : x1, min0 = ymajor ? x1 : y1;
    const long long majLo = ymajor ? ymin : xmin, majHi = ymajor ? ymax : xmax;
    const long long minLo = ymajor ? xmin : ymin, minHi = ymajor ? xmax : ymax;
    // Pixel k of the path: major maj0 + smaj k, minor min0 + smin o(k) with
    // o(k) = floor((2km + M - b) / 2M), which never decreases.
    long long klo = 0, khi = M;
    const long long ka = smaj > 0 ? majLo - maj0 : maj0 - majHi;
    const long long kb = smaj > 0 ? majHi - maj0 : maj0 - majLo;
    if (ka > klo) klo = ka;
    if (kb < khi) khi = kb;
    const long long oa = smin > 0 ? minLo - min0 : min0 - minHi;
    const long long ob = smin > 0 ? minHi - min0 : min0 - minLo;
    if (ob < 0) return -1;
    if (M == 0 || m == 0) {
        if (oa > 0) return -1;
    } else {
        if (oa > 0) {
            const long long k = CeilDiv(2 * M * oa - M + b, 2 * m);
            if (k > klo) klo = k;
        }
        const long long k = CeilDiv(2 * M * (ob + 1) - M + b, 2 * m) - 1;
        if (k < khi) khi = k;
    }
    if (klo > khi) return -1;
    auto place = [&](long long k, int* px, int* py) {
        const long long o = M ? FloorDiv(2 * k * m + M - b, 2 * M) : 0;
        const long long maj = maj0 + smaj * k, mn = min0 + smin * o;
        *px = static_cast<int>(ymajor ? mn : maj);
        *py = static_cast<int>(ymajor ? maj : mn);
    };
    *pt1_clipped = 0;
    *pt2_clipped = 0;
    if (oc1) {
        place(klo, new_x1, new_y1);
        *pt1_clipped = oc1;
    }
    if (oc2) {
        place(khi, new_x2, new_y2);
        *pt2_clipped = oc2;
    }
    return 1;
}

void miStepDash(int dist, int* pDashIndex, const unsigned char* pDash, int numInDashList,
                int* pDashOffset) {
    int i = *pDashIndex;
    const int left = pDash[i] - *pDashOffset;
    if (dist < left) {
        *pDashOffset += dist;
        return;
    }
    dist -= left;
    long total = 0;
    for (int k = 0; k < numInDashList; k++)
        total += pDash[k];
    if (total > 0) dist = static_cast<int>(dist % total);
    if (++i == numInDashList) i = 0;
    while (dist >= pDash[i]) {
        dist -= pDash[i];
        if (++i == numInDashList) i = 0;
    }
    *pDashIndex = i;
    *pDashOffset = dist;
}

void miPolyRectangle(Drawable*, GC*, int, Rectangle*) {}
void miPolyFillRect(Drawable*, GC*, int, Rectangle*) {}
void miPolySegment(Drawable*, GC*, int, Segment*) {}
void miZeroLine(Drawable*, GC*, int, int, Point*) {}
void miWideLine(Drawable*, GC*, int, int, Point*) {}
void miWideDash(Drawable*, GC*, int, int, Point*) {}
void miFillPolygon(Drawable*, GC*, int, int, int, Point*) {}
void miZeroPolyArc(Drawable*, GC*, int, Arc*) {}
void miPolyArc(Drawable*, GC*, int, Arc*) {}
void miPolyFillArc(Drawable*, GC*, int, Arc*) {}
int miPolyText8(Drawable*, GC*, int x, int, int, char*) {
    return x;
}
int miPolyText16(Drawable*, GC*, int x, int, int, unsigned short*) {
    return x;
}
void miImageText8(Drawable*, GC*, int, int, int, char*) {}
void miImageText16(Drawable*, GC*, int, int, int, unsigned short*) {}
void miPolyGlyphBlt(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer) {}
void miImageGlyphBlt(Drawable*, GC*, int, int, unsigned, CharInfo**, pointer) {}

void miFillArcSetup(const Arc* arc, FillArcInfo* info) {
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
