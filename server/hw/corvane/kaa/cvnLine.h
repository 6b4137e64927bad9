// Zero-width solid lines, segments and rectangle outlines on windows of the
// accelerated screen, and their dashed forms.
#pragma once

#include "base/misc.h"
#include "framebuffer/color/cfbpixel.h"

struct Box;
struct Drawable;
struct GC;
struct Rectangle;
struct Segment;

// Flag of SubsequentTwoPointLine: leave the line's last point out.
constexpr int LINE_OMIT_LAST = 0x100;
constexpr int OCTANT_Y_MAJOR = 1;
constexpr int OCTANT_Y_DECREASING = 2;
constexpr int OCTANT_X_DECREASING = 4;

// Every sloped line by the driver, clipped by its clip rectangle or here.
void cvnPolyLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void cvnPolySegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg);
// Horizontal and vertical pieces by the driver, sloped lines by the
// software Bresenham routine unless they lie inside one box.
void cvnPolyLine2(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void cvnPolySegment2(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg);
void cvnPolyRectangleSolidZeroWidth(Drawable* pDraw, GC* pGC, int nRect, Rectangle* pRect);

// The engine's clip rectangle as the line routines leave it.  The
// rectangle stays set after a call, so a line lying wholly inside a box is
// drawn only after the rectangle is known to hold that box.
class cvnClipRect {
  public:
    // Before any line primitive drawing inside box b.
    void Hold(const Box& b);
    // Before a line crossing the edges of box b.
    void Set(const Box& b);

  private:
    bool known_ = false;
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
};

// Divides a clipped start's error terms to the engine's ErrorTermBits.
void cvnLimitErrorTerms(int* e, int* e1, int* e2);

// Packs the GC's dash list into DashPatternBuffer; its length in bits, or
// 0 when the engine cannot take it.
int cvnPackDashPattern(GC* pGC);
void cvnPolyDashedLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit);
void cvnPolyDashedSegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg);

// Whether the clipping form can draw every GC the layer gives it.
bool cvnClippingLinesUsable();

namespace kaa {
// The colour framebuffer's Bresenham and vertical runs in the drawable's
// frame buffer, with the GC's reduced raster op.
template <class T>
void BresenhamLineFallBack(Drawable* pDraw, GC* pGC, int signdx, int signdy, int axis, int x, int y,
                           int e, int e1, int e2, int len);
template <class T> void VerticalLineFallBack(Drawable* pDraw, GC* pGC, int x, int y, int len);
} // namespace kaa
