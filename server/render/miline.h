// Zero-width lines, the endpoint clipper every thin-line drawer shares so
// that a clipped line keeps the pixels of the unclipped one, and dash
// stepping.
#pragma once

#include "core/gc/gc.h"

// Octant bits of a line from (x1, y1) to (x2, y2).
constexpr int XDECREASING = 4;
constexpr int YDECREASING = 2;
constexpr int YMAJOR = 1;

// Outcodes against an inclusive clip box.
constexpr int OUT_LEFT = 8;
constexpr int OUT_RIGHT = 4;
constexpr int OUT_ABOVE = 2;
constexpr int OUT_BELOW = 1;

inline int miOutcode(long x, long y, long xmin, long ymin, long xmax, long ymax) {
    int oc = 0;
    if (x < xmin)
        oc |= OUT_LEFT;
    else if (x > xmax)
        oc |= OUT_RIGHT;
    if (y < ymin)
        oc |= OUT_ABOVE;
    else if (y > ymax)
        oc |= OUT_BELOW;
    return oc;
}

void miZeroLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
// 1 when part of the line remains, -1 when all of it lies outside.
int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* new_x1, int* new_y1, int* new_x2,
                   int* new_y2, unsigned adx, unsigned ady, int* pt1_clipped, int* pt2_clipped,
                   int octant, unsigned bias, int oc1, int oc2);
void miZeroDashLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void miWideDash(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
// The calls of one request: while one lasts, the pixels its wide on-off
// dashes drew are kept from call to call (where drawing a pixel again
// changes nothing), and pieces over them are left out.
class miDashRequest {
  public:
    miDashRequest();
    ~miDashRequest();
    miDashRequest(const miDashRequest&) = delete;
    miDashRequest& operator=(const miDashRequest&) = delete;
};

void miStepDash(int dist, int* pDashIndex, const unsigned char* pDash, int numInDashList,
                int* pDashOffset);

// One record of miDashLine: where a dash (or a line) starts and the
// stepping state there.
constexpr int EVEN_DASH = 0;
constexpr int ODD_DASH = 1;
struct miDashRec {
    Point pt;
    int e1, e2; // error increments of the line
    int e;      // error at pt
    int which;  // EVEN_DASH or ODD_DASH
    int newLine;
};
using miDashPtr = miDashRec*;
// The dash records of a polyline, ended by one holding its last point;
// Xalloc'd, null when memory ran out.
miDashPtr miDashLine(int npt, Point* ppt, unsigned nDash, const unsigned char* pDash,
                     unsigned offset, int* pnseg);
