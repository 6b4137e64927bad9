// Filled arcs: full ellipses, chords and pie slices as spans.
#include "render/mifillarc.h"
#include "render/miwideline.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/xptr.h"

namespace {

// Arcs up to this size step in 32-bit integers without overflow.
constexpr int IntegerLimit = 800;

// Span storage shared by the arcs of one request, each arc's spans filled
// before the next's are made.  Spans are cut to the columns and rows the
// clip can show (the fill would cut them there anyway), so that what goes
// over is what shows.
struct ArcSpans {
    XPtr<Point> points;
    XPtr<int> widths;
    int count = 0;
    // Room in both arrays, which grows and is kept for later arcs. It is 0 after a failed
    // allocation, so Add then drops everything.
    unsigned long size = 0;
    SpanBounds seen;
    explicit ArcSpans(const SpanBounds& seen) : seen(seen) {}
    // Room for n spans of the next arc.
    bool Begin(unsigned long n) {
        // Earlier spans are forgotten here, so Fill must have run for the previous arc. Growing
        // replaces the arrays without copying, which is harmless for the same reason.
        count = 0;
        if (n <= size) return true;
        points = XPtrArray<Point>(n);
        widths = XPtrArray<int>(n);
        // If either array is missing the room counts as 0, and the next arc's Begin allocates
        // again.
        size = points && widths ? n : 0;
        return size != 0;
    }
    void Add(long x1, long x2, long y) {
        if (y < seen.y1 || y > seen.y2 || static_cast<unsigned long>(count) >= size) return;
        if (y < SHRT_MIN || y > SHRT_MAX) return;
        // The ends are clamped while still long, since narrowing an x such as 40000 to INT16 first
        // would wrap it to the far side. A span left empty by the clamp is dropped next.
        x1 = std::max({x1, seen.x1, static_cast<long>(SHRT_MIN)});
        x2 = std::min({x2, seen.x2, static_cast<long>(SHRT_MAX)});
        if (x2 < x1) return;
        points[count].x = static_cast<INT16>(x1);
        points[count].y = static_cast<INT16>(y);
        widths[count] = static_cast<int>(x2 - x1 + 1);
        count++;
    }
    void Fill(Drawable* pDraw, GC* pGC) {
        if (count) pGC->ops->FillSpans(pDraw, pGC, count, points.get(), widths.get(), FALSE);
    }
};

int NormalAngle(int a) {
    // The remainder keeps the sign of a, so -5760 stays -5760 and becomes 17280. Whole turns give
    // 0, and the result is always in 0..FULLCIRCLE - 1.
    a %= FULLCIRCLE;
    return a < 0 ? a + FULLCIRCLE : a;
}

// An edge that stays at x on every row. With dx = -1 the error term rises by one a step from 0, so
// the err <= 0 correction never fires. The dy of 0 also sends miFillArcSliceJump to its branch
// without a division.
void ConstantEdge(SliceEdge* edge, int x) {
    edge->x = x;
    edge->stepx = 0;
    edge->deltax = 0;
    edge->err = 0;
    edge->dx = -1;
    edge->dy = 0;
}

long long CeilLL(double v) {
    double c = std::ceil(v);
    // Casting a double outside the range of long long is undefined, so the value is held within it
    // first.
    if (c > 4.0e18) return static_cast<long long>(4.0e18);
    if (c < -4.0e18) return static_cast<long long>(-4.0e18);
    return static_cast<long long>(c);
}

// Spans a walk can hand over: n, or for each line the clip shows two rows
// stepped (one each half) of up to four spans (a slice cuts both halves).
unsigned long SpanRoom(unsigned long n, const SpanBounds& seen) {
    // With no line to show, the walk returns before its first span. One element keeps the request
    // non-zero.
    if (seen.y2 < seen.y1) return 1;
    const long lines = seen.y2 - seen.y1 + 1;
    // With n = 4000 and 100 lines shown, 100 < 500 gives 8 * 100 + 8 = 808 spans. With 600 lines
    // shown, 600 is not below 500 and n itself is used.
    return lines < static_cast<long>(n / 8) ? 8ul * static_cast<unsigned long>(lines) + 8 : n;
}

template <typename Info>
void FillEllipse(Drawable* pDraw, GC* pGC, const Arc* arc, Info& info, ArcSpans& spans) {
    // Only the rows the clip shows are walked: a huge ellipse costs what
    // the drawable can show of it.
    if (!spans.Begin(SpanRoom(arc->height, spans.seen))) return;
    long cx = info.cx, cy = info.cy;
    if (pGC->miTranslate) {
        cx += pDraw->x;
        cy += pDraw->y;
    }
    miFillEllipseWalk(info, cx, cy, spans, spans.seen.y1, spans.seen.y2);
    spans.Fill(pDraw, pGC);
}

template <typename Info>
void FillSlice(Drawable* pDraw, GC* pGC, const Arc* arc, Info& info, ArcSpans& spans) {
    ArcSliceInfo slice;
    miFillArcSliceSetup(arc, &slice, pGC);
    unsigned long n = arc->height;
    // A flipped half hands over two spans a row, so its rows are counted twice: height 10 needs 10
    // + 5 + 1 = 16.
    if (slice.flip_top || slice.flip_bot) n += arc->height / 2 + 1;
    if (!spans.Begin(SpanRoom(n, spans.seen))) return;
    long cx = info.cx, cy = info.cy;
    if (pGC->miTranslate) {
        cx += pDraw->x;
        cy += pDraw->y;
        // The walk compares edge x with the row's ends, so the edges must move with cx. They hold
        // no y, being stepped in time with the rows.
        slice.edge1.x += pDraw->x;
        slice.edge2.x += pDraw->x;
    }
    miFillArcSliceWalk(info, slice, cx, cy, spans, spans.seen.y1, spans.seen.y2);
    spans.Fill(pDraw, pGC);
}

} // namespace

// Prepares the decision terms for the walk, which lowers r before it draws a row. A 4 by 4 arc at
// (0, 0) gets cx = 2, cy = 2, r = 3, R = 20, K = -4 and e = -24, and its rows come out 1, 3, 4 and
// 3 pixels wide.
void miFillArcSetup(const Arc* arc, FillArcInfo* info) {
    int W = arc->width, H = arc->height;
    info->r = H >> 1;
    info->oy = H & 1;
    info->cy = arc->y + info->r;
    int l = W & 1;
    info->cx = arc->x + (W >> 1) + l;
    info->ox = 1 - l;
    if (W == H) {
        // For a circle the common factor W * W is divided out of all the terms. Only their signs
        // and proportions matter to the walk, so circles of large size still fit in int.
        info->RS = 8;
        info->KS = 8;
        info->R = info->r << 3;
        if (l) {
            info->K = 0;
            info->e = -1;
        } else {
            info->r++;
            info->R += 4;
            info->K = -4;
            info->e = -(info->r << 3);
        }
    } else {
        info->RS = 8 * W * W;
        info->KS = 8 * H * H;
        info->R = info->r * info->RS;
        if (!(H & 1)) info->R -= info->RS >> 1;
        if (l) {
            info->K = 0;
            info->e = -(info->KS >> 3);
        } else {
            // An even width starts one row further out, so that the first row drawn is at distance
            // H / 2. R and e are moved back by the same row.
            info->r++;
            info->R += info->RS;
            info->K = -(info->KS >> 1);
            info->e = info->K - info->R;
        }
    }
}

// The terms of miFillArcSetup in floating point, with circles not treated apart. RS and KS are
// multiples of 8, so the halves and eighths below stay whole numbers.
void miFillArcDSetup(const Arc* arc, FillArcDInfo* info) {
    int W = arc->width, H = arc->height;
    info->r = H >> 1;
    info->oy = H & 1;
    info->cy = arc->y + info->r;
    int l = W & 1;
    info->cx = arc->x + (W >> 1) + l;
    info->ox = 1 - l;
    // The inner product with 8.0 makes the whole product floating, so W * W is never formed in
    // int.
    info->RS = static_cast<double>(W) * (8.0 * W);
    info->KS = static_cast<double>(H) * (8.0 * H);
    info->R = info->r * info->RS;
    if (!(H & 1)) info->R -= info->RS / 2.0;
    if (l) {
        info->K = 0.0;
        info->e = -(info->KS / 8.0);
    } else {
        info->r++;
        info->R += info->RS;
        info->K = -(info->KS / 2.0);
        info->e = info->K - info->R;
    }
}

// Gives the direction of an angle on the ellipse, with y growing upwards. The angle must already
// be normalised, because the quadrant cases match exact values only. Zero width and height
// together would divide by zero.
void miEllipseAngleToSlope(int angle, int width, int height, int* dxp, int* dyp) {
    switch (angle) {
    case 0:
        *dxp = -1;
        *dyp = 0;
        return;
    case QUADRANT:
        *dxp = 0;
        *dyp = 1;
        return;
    case HALFCIRCLE:
        *dxp = 1;
        *dyp = 0;
        return;
    case QUADRANT3:
        *dxp = 0;
        *dyp = -1;
        return;
    default:
        break;
    }
    // Angles are in 64ths of a degree, so 180 * 64 = 11520 of them make pi radians.
    double a = angle * M_PI / 11520.0;
    double fx = std::cos(a) * width, fy = std::sin(a) * height;
    // The larger component is scaled to 32768. For angle 2880, width 200 and height 100, fx is
    // about 141.4 and fy about 70.7, giving dx = 32768 and dy = 16384.
    double m = std::fabs(fx) > std::fabs(fy) ? std::fabs(fx) : std::fabs(fy);
    int dx = static_cast<int>(std::floor(std::fabs(fx) * 32768 / m + 0.5));
    int dy = static_cast<int>(std::floor(std::fabs(fy) * 32768 / m + 0.5));
    *dxp = fx < 0 ? -dx : dx;
    *dyp = fy < 0 ? -dy : dy;
}

// Places an edge on the walk's starting row and splits its slope into a whole step and a
// remainder. On entry edge->dx and edge->dy hold the slope, with dy above 0; on return edge->dx
// holds the remainder, so a second call needs the slope set again.
void miGetArcEdge(const Arc* arc, SliceEdge* edge, long long k, Bool top, Bool left) {
    long long rows = arc->height >> 1;
    // The same extra row that the setup adds to r for an even width; edge and outline would
    // otherwise be out of step.
    if (!(arc->width & 1)) rows++;
    if (!top) {
        rows = -rows;
        if (arc->height & 1) rows--;
    }
    long long dy = edge->dy, dx = edge->dx;
    long long q = k + rows * dx;
    // Both branches give the greatest x with x * dy < q, which puts err in 1..dy as the stepping
    // needs. With dy = 4, q = 8 gives x = 1 and err = 4, and q = -3 gives x = -1 and err = 1.
    long long x = q > 0 ? (q - 1) / dy : -((-q) / dy + 1);
    long long err = q - x * dy;
    // Steps only count the error down, so an edge whose x grows as the walk nears the centre gets
    // the mirrored term, still in 1..dy.
    if ((top && dx < 0) || (!top && dx > 0)) err = dy - err + 1;
    // A right edge ends on x and a left edge starts on x + 1, so slices that share the line
    // neither overlap nor leave a gap.
    if (left) x++;
    x += arc->x + (arc->width >> 1);
    edge->x = static_cast<int>(x);
    edge->err = static_cast<int>(err);
    if (dx > 0) {
        edge->deltax = 1;
        edge->stepx = static_cast<int>(dx / dy);
        edge->dx = static_cast<int>(dx % dy);
    } else {
        edge->deltax = -1;
        edge->stepx = static_cast<int>(-((-dx) / dy));
        edge->dx = static_cast<int>((-dx) % dy);
    }
    // Bottom rows approach the centre from below, so the x movement is reversed.
    if (!top) {
        edge->deltax = -edge->deltax;
        edge->stepx = -edge->stepx;
    }
}

void miGetPieEdge(const Arc* arc, int angle, SliceEdge* edge, Bool top, Bool left) {
    int dx, dy;
    miEllipseAngleToSlope(angle, arc->width, arc->height, &dx, &dy);
    if (dy == 0) {
        // A level edge cuts no row sideways; the row limits from miFillArcSliceSetup do that work.
        // The value lies beyond the 16-bit columns on the side where it cannot cut.
        ConstantEdge(edge, left ? -65536 : 65536);
        return;
    }
    if (dx == 0) {
        // For width 4 a right edge ends at x + 1 and a left one starts at x + 2. For width 5 these
        // are x + 2 and x + 3.
        int x = arc->x + (arc->width >> 1);
        if (left && (arc->width & 1))
            x++;
        else if (!left && !(arc->width & 1))
            x--;
        ConstantEdge(edge, x);
        return;
    }
    // The line is the same with both signs turned, and miGetArcEdge divides by dy, so dy is made
    // positive.
    if (dy < 0) {
        dx = -dx;
        dy = -dy;
    }
    // An odd size moves the centre by half a pixel. Doubling the slope below keeps that half
    // whole, so it must be done to both parts before miGetArcEdge reads them.
    long long k = ((arc->height & 1) ? dx : 0) + ((arc->width & 1) ? dy : 0);
    edge->dx = dx << 1;
    edge->dy = dy << 1;
    miGetArcEdge(arc, edge, k, top, left);
}

// Turns a start and a sweep into two edges and the range of row distances each half draws. A
// minimum of H lies above either maximum and so leaves that half empty.
void miFillArcSliceSetup(const Arc* arc, ArcSliceInfo* slice, GC* pGC) {
    int angle1 = arc->angle1, angle2 = arc->angle2;
    // A negative sweep is the same area taken from its other end: start 0 and sweep -5760 become
    // 17280 to 0.
    if (angle2 < 0) {
        angle1 += angle2;
        angle2 = arc->angle1;
    } else {
        angle2 += angle1;
    }
    angle1 = NormalAngle(angle1);
    angle2 = NormalAngle(angle2);
    int H = arc->height, W = arc->width;
    slice->min_top_y = 0;
    slice->max_top_y = H >> 1;
    // With an even height, distance 0 is one line for both halves and the top half draws it. With
    // an odd height the bottom half has a line of its own there.
    slice->min_bot_y = 1 - (H & 1);
    slice->max_bot_y = (H >> 1) - 1;
    slice->flip_top = FALSE;
    slice->flip_bot = FALSE;
    if (pGC->arcMode == ArcPieSlice) {
        slice->edge1_top = angle1 < HALFCIRCLE;
        slice->edge2_top = angle2 <= HALFCIRCLE;
        // One end lies on the level line where the slice enters or leaves the bottom half. The
        // shared centre line then goes to the bottom half, and the top half, if drawn, starts past
        // it.
        if (angle2 == 0 || angle1 == HALFCIRCLE) {
            if (angle2 ? slice->edge2_top : slice->edge1_top)
                slice->min_top_y = slice->min_bot_y;
            else
                slice->min_top_y = H;
            slice->min_bot_y = 0;
        } else if (angle1 == 0 || angle2 == HALFCIRCLE) {
            slice->min_top_y = slice->min_bot_y;
            if (angle1 ? slice->edge1_top : slice->edge2_top)
                slice->min_bot_y = H;
            else
                slice->min_bot_y = 0;
        } else if (slice->edge1_top == slice->edge2_top) {
            // The slice wraps round and leaves out only a wedge in this half, so its rows there
            // have two spans. From 60 degrees with a sweep of 330, the ends are 60 and 30, both in
            // the top.
            if (angle2 < angle1) {
                slice->flip_top = slice->edge1_top;
                slice->flip_bot = !slice->edge1_top;
            } else if (slice->edge1_top) {
                slice->min_top_y = 1;
                slice->min_bot_y = H;
            } else {
                slice->min_bot_y = 0;
                slice->min_top_y = H;
            }
        }
        // In the top half edge1 bounds the right and edge2 the left; in the bottom half they
        // change sides.
        miGetPieEdge(arc, angle1, &slice->edge1, slice->edge1_top, !slice->edge1_top);
        miGetPieEdge(arc, angle2, &slice->edge2, slice->edge2_top, slice->edge2_top);
        return;
    }
    double w2 = W / 2.0, h2 = H / 2.0;
    double x1, y1, x2, y2;
    bool isInt1 = true, isInt2 = true;
    auto end = [&](int a, double* px, double* py, bool* exact) {
        switch (a) {
        case 0:
            *px = w2;
            *py = 0;
            break;
        case HALFCIRCLE:
            *px = -w2;
            *py = 0;
            break;
        case QUADRANT:
            *px = 0;
            *py = h2;
            break;
        case QUADRANT3:
            *px = 0;
            *py = -h2;
            break;
        default: {
            double t = a * M_PI / 11520.0;
            *px = std::cos(t) * w2;
            *py = std::sin(t) * h2;
            *exact = false;
        }
        }
    };
    end(angle1, &x1, &y1, &isInt1);
    end(angle2, &x2, &y2, &isInt2);
    // From here on the slice is a chord, bounded by the one straight line between its two end
    // points.
    double dx = x2 - x1, dy = y2 - y1;
    if (H & 1) {
        y1 -= 0.5;
        y2 -= 0.5;
    }
    if (W & 1) {
        x1 += 0.5;
        x2 += 0.5;
    }
    bool signdx = dx < 0, signdy = dy < 0;
    dx = std::fabs(dx);
    dy = std::fabs(dy);
    // Ends on the axes are multiples of a half, so doubling gives the exact slope. Other ends are
    // scaled to 32768 and rounded.
    if (isInt1 && isInt2) {
        slice->edge1.dx = static_cast<int>(dx * 2);
        slice->edge1.dy = static_cast<int>(dy * 2);
    } else {
        double m = dx > dy ? dx : dy;
        slice->edge1.dx = static_cast<int>(std::floor(dx * 32768 / m + 0.5));
        slice->edge1.dy = static_cast<int>(std::floor(dy * 32768 / m + 0.5));
    }
    // A level chord is cut by row limits alone. Running right to left it keeps the part above,
    // otherwise the part below: 0 to 180 degrees with H = 10 gives y = 1, so the top starts at row
    // 1 and the bottom is empty.
    if (!slice->edge1.dy) {
        if (signdx) {
            int y = static_cast<int>(std::floor(y1 + 1.0));
            if (y >= 0) {
                slice->min_top_y = y;
                slice->min_bot_y = H;
            } else {
                slice->max_bot_y = -y - (H & 1);
            }
        } else {
            int y = static_cast<int>(std::floor(y1));
            if (y >= 0) {
                slice->max_top_y = y;
            } else {
                slice->min_top_y = H;
                slice->min_bot_y = -y - (H & 1);
            }
        }
        slice->edge1_top = TRUE;
        // Edge1 in the top and edge2 in the bottom are both right bounds, so one far value
        // disables both.
        ConstantEdge(&slice->edge1, 65536);
        slice->edge2_top = FALSE;
        slice->edge2 = slice->edge1;
    } else if (!slice->edge1.dx) {
        // Running downwards keeps the left part, whose last column must be the one before the
        // right part's first.
        if (signdy) x1 -= 1;
        slice->edge1_top = signdy;
        ConstantEdge(&slice->edge1, static_cast<int>(CeilLL(x1) + arc->x + (arc->width >> 1)));
        slice->edge2_top = !slice->edge1_top;
        slice->edge2 = slice->edge1;
    } else {
        if (signdx) slice->edge1.dx = -slice->edge1.dx;
        if (signdy) slice->edge1.dx = -slice->edge1.dx;
        // The constant of the line x * dy - y * dx = k, taken midway between the ends so that the
        // rounding of the slope is shared by both.
        long long k = CeilLL(((x1 + x2) * slice->edge1.dy - (y1 + y2) * slice->edge1.dx) / 2.0);
        // The slope is copied before miGetArcEdge replaces edge1.dx with a remainder. Both edges
        // follow the same line, one in each half.
        slice->edge2.dx = slice->edge1.dx;
        slice->edge2.dy = slice->edge1.dy;
        slice->edge1_top = signdy;
        slice->edge2_top = !slice->edge1_top;
        miGetArcEdge(arc, &slice->edge1, k, slice->edge1_top, !slice->edge1_top);
        miGetArcEdge(arc, &slice->edge2, k, slice->edge2_top, slice->edge2_top);
    }
}

// Ignores the arc's angles. The int terms need equal sides or sides within IntegerLimit, which
// miPolyFillArc tests and this function does not.
void miFillEllipseI(Drawable* pDraw, GC* pGC, const Arc* arc) {
    FillArcInfo info;
    miFillArcSetup(arc, &info);
    ArcSpans spans(miSpanBounds(pDraw, pGC));
    FillEllipse(pDraw, pGC, arc, info, spans);
}

void miFillEllipseD(Drawable* pDraw, GC* pGC, const Arc* arc) {
    FillArcDInfo info;
    miFillArcDSetup(arc, &info);
    ArcSpans spans(miSpanBounds(pDraw, pGC));
    FillEllipse(pDraw, pGC, arc, info, spans);
}

void miFillArcSliceI(Drawable* pDraw, GC* pGC, const Arc* arc) {
    FillArcInfo info;
    miFillArcSetup(arc, &info);
    ArcSpans spans(miSpanBounds(pDraw, pGC));
    FillSlice(pDraw, pGC, arc, info, spans);
}

void miFillArcSliceD(Drawable* pDraw, GC* pGC, const Arc* arc) {
    FillArcDInfo info;
    miFillArcDSetup(arc, &info);
    ArcSpans spans(miSpanBounds(pDraw, pGC));
    FillSlice(pDraw, pGC, arc, info, spans);
}

void miPolyFillArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    ArcSpans spans(miSpanBounds(pDraw, pGC));
    for (int i = 0; i < narcs; i++) {
        const Arc* arc = &parcs[i];
        // A width of 1 with an odd height has no pixels: the decision term never reaches 0, so no
        // x step is taken and the rows have width 0.
        if (arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
            (arc->width == 1 && (arc->height & 1)))
            continue;
        // At 800 by 799 the setup reaches R = 400 * 5,120,000 = 2,048,000,000, just inside a
        // 32-bit int. Circles use the reduced terms and need no limit here.
        bool integer = arc->width == arc->height ||
                       (arc->width <= IntegerLimit && arc->height <= IntegerLimit);
        // After a whole turn both ends normalise to the same angle, so two edges could not
        // describe the area.
        bool full = arc->angle2 >= FULLCIRCLE || arc->angle2 <= -FULLCIRCLE;
        if (integer) {
            FillArcInfo info;
            miFillArcSetup(arc, &info);
            if (full)
                FillEllipse(pDraw, pGC, arc, info, spans);
            else
                FillSlice(pDraw, pGC, arc, info, spans);
        } else {
            FillArcDInfo info;
            miFillArcDSetup(arc, &info);
            if (full)
                FillEllipse(pDraw, pGC, arc, info, spans);
            else
                FillSlice(pDraw, pGC, arc, info, spans);
        }
    }
}
