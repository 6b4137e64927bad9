// Wide solid lines and the pieces wide dashed lines share: segment bodies
// as integer-edged quadrilaterals, joins and caps as small polygons or
// disks, all drawn as spans (collected in span groups for raster functions
// that must touch each pixel once).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "core/gc/gc.h"
#include "render/mipoly.h"
#include "render/spans.h"

struct PolyEdge {
    int height; // rows this edge is active
    int x;      // x at its first row
    int stepx;  // whole-pixel step per row
    int signdx; // direction of the extra step
    int e;      // error, a step happens when it turns positive
    int dy;
    int dx;
};

struct PolySlope {
    int dx, dy;
    double k; // x*dy - y*dx for the points of the side's line
};

struct LineFace {
    double xa, ya; // end point to one corner of the end edge
    int dx, dy;    // from this end into the segment
    int x, y;      // the end point
    double k;
};

// Takes the pieces in place of the span groups: each piece's spans, clipped
// to the columns the clip can show, with its colour (0 the foreground).
class PieceSink {
  public:
    virtual void Take(int colour, int count, const Point* points, const int* widths) = 0;
    // Whether every column the clip can show on rows y1 to y2 is taken:
    // pieces there add nothing.
    virtual bool Holds(long y1, long y2) = 0;

  protected:
    ~PieceSink() = default;
};

// The pixels the foreground pieces of a request's on-off dashes have drawn
// (or put in this call's groups), while such a line is drawn; null
// otherwise.  Pieces are noted in it as they are drawn, and those on rows
// it holds whole change nothing.
extern PieceSink* miDashCover;

struct LineSpanData {
    SpanGroup fgGroup;
    SpanGroup bgGroup;
    PieceSink* sink = nullptr;
};

// A slot pair of a table of the given size for a key of these fields,
// for the tables that keep what lone segments drew.
inline unsigned miLoneSlot(std::initializer_list<long> fields, unsigned slots) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (long v : fields)
        h = (h ^ static_cast<std::uint64_t>(v)) * 0x100000001b3ULL;
    return static_cast<unsigned>(h >> 32) % slots & ~1u;
}

// One row down an edge.
inline void miStepPolyEdge(PolyEdge& e) {
    e.x += e.stepx;
    e.e += e.dx;
    if (e.e > 0) {
        e.x += e.signdx;
        e.e -= e.dy;
    }
}

// The edge n rows further down, as n calls of miStepPolyEdge leave it.
inline void miAdvancePolyEdge(PolyEdge& e, long n) {
    if (n <= 0) return;
    if (e.dy <= 0 || e.dx < 0 || e.dx >= e.dy || e.e > 0) {
        // Not an edge the builders make: step it row by row.
        for (; n > 0; n--)
            miStepPolyEdge(e);
        return;
    }
    // The error only grows until it turns positive, and each step takes
    // off at most one dy: the steps taken are the dy's that fit.
    long long t = e.e + static_cast<long long>(e.dx) * n;
    long long m = t > 0 ? (t + e.dy - 1) / e.dy : 0;
    e.x = static_cast<int>(e.x + static_cast<long long>(e.stepx) * n + m * e.signdx);
    e.e = static_cast<int>(t - m * e.dy);
}

// The rows and columns a GC's spans can reach, all bounds inclusive: the
// composite clip's extents in the coordinates FillSpans gets.  Without a
// clip the mi layer can read, everything.
struct SpanBounds {
    long x1, y1, x2, y2;
    bool Misses(long bx1, long by1, long bx2, long by2) const {
        return bx2 < x1 || bx1 > x2 || by2 < y1 || by1 > y2;
    }
    bool operator==(const SpanBounds&) const = default;
};
SpanBounds miSpanBounds(Drawable* pDraw, GC* pGC);
// The same bounds in the drawable's own coordinates.
SpanBounds miDrawableBounds(Drawable* pDraw, GC* pGC);

// Hands each run of rows of a polygon piece between two edge changes, from
// row y down, to run(left edge, right edge, first row, rows); run draws the
// rows and steps both edges past them.  No more than overall_height rows
// are handed out.
template <class Run>
void miWalkPolyEdges(long y, int overall_height, const PolyEdge* left, const PolyEdge* right,
                     int left_count, int right_count, Run&& run) {
    PolyEdge l{}, r{};
    int left_height = 0, right_height = 0, rows = 0;
    while ((left_count || left_height) && (right_count || right_height)) {
        if (!left_height && left_count) {
            l = *left++;
            left_height = l.height;
            --left_count;
        }
        if (!right_height && right_count) {
            r = *right++;
            right_height = r.height;
            --right_count;
        }
        int hh = left_height < right_height ? left_height : right_height;
        if (hh <= 0) {
            // An edge without rows: move on to the next one.
            if (left_height <= 0) left_height = 0;
            if (right_height <= 0) right_height = 0;
            if (!left_count && !left_height) break;
            if (!right_count && !right_height) break;
            continue;
        }
        left_height -= hh;
        right_height -= hh;
        if (hh > overall_height - rows) hh = overall_height - rows;
        if (hh <= 0) continue;
        run(l, r, y, hh);
        y += hh;
        rows += hh;
    }
}

// Hands the rows first..last of a polygon piece to row(left edge, right
// edge, row), the edges stepped to that row: the rows above first are
// skipped at once, those below last are not walked.
template <class Row>
void miWalkPolyRows(long y, int overall_height, const PolyEdge* left, const PolyEdge* right,
                    int left_count, int right_count, long first, long last, Row&& row) {
    miWalkPolyEdges(y, overall_height, left, right, left_count, right_count,
                    [&](PolyEdge& l, PolyEdge& r, long at, int rows) {
                        const long end = at + rows;
                        if (at < first) {
                            const long skip = std::min(end, first) - at;
                            miAdvancePolyEdge(l, skip);
                            miAdvancePolyEdge(r, skip);
                            at += skip;
                        }
                        for (; at < end && at <= last; at++) {
                            row(l, r, at);
                            miStepPolyEdge(l);
                            miStepPolyEdge(r);
                        }
                        miAdvancePolyEdge(l, end - at);
                        miAdvancePolyEdge(r, end - at);
                    });
}

// Where the wide-line geometry puts its pieces: the software lines turn
// them into spans, an accelerator into clipped rectangles.  Points,
// rectangles and polygon edges are in drawable coordinates, disk rows in
// screen coordinates with both ends drawn.
class WideLineOut {
  public:
    // grouped: the pieces are merged before drawing, so none may count on
    // another covering its pixels.
    // bounds: where the pieces can be seen, in drawable coordinates;
    // pieces wholly outside are not handed out.
    WideLineOut(bool grouped, const SpanBounds& bounds) : grouped(grouped), bounds(bounds) {}
    virtual void OnePoint(int x, int y) = 0;
    virtual void Rect(int x, int y, int w, int h) = 0;
    virtual void Poly(int y, int h, PolyEdge* left, PolyEdge* right, int nleft, int nright) = 0;
    // A disk of the given diameter, at most diameter + 2 rows; false when
    // it cannot be drawn.  The upper rows come top down, then those of the
    // lower half bottom up.
    virtual bool DiskBegin(int diameter) = 0;
    virtual void DiskRow(long x1, long x2, long y, bool lower) = 0;
    virtual void DiskEnd() = 0;
    // Whether any piece within rows y1 to y2 (drawable coordinates) would
    // add nothing: those rows can already be taken as drawn.
    virtual bool Needless(long y1, long y2) {
        (void)y1;
        (void)y2;
        return false;
    }
    const bool grouped;
    const SpanBounds bounds;

  protected:
    ~WideLineOut() = default;
};

// The wide solid line's geometry with its pieces sent to out.
void miWideLineTo(WideLineOut& out, Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts);

// Integer ceiling of the arc and line code: truncation, plus one for a
// positive value that is not whole.
inline long long miICeil(double v) {
    if (v > 4.0e18) return static_cast<long long>(4.0e18);
    if (v < -4.0e18) return static_cast<long long>(-4.0e18);
    long long t = static_cast<long long>(v);
    return (v > 0 && static_cast<double>(t) != v) ? t + 1 : t;
}

// Raster functions for which drawing a pixel twice differs from once.
inline bool miCarefulAlu(int alu) {
    return (alu & 0xc) == 8 || (alu & 3) == 2;
}

// Draws in another pixel than the foreground by changing the GC for the
// duration of the piece.
class ForegroundSwap {
  public:
    ForegroundSwap(Drawable* pDraw, GC* pGC, unsigned long pixel)
        : pDraw_(pDraw), pGC_(pGC), old_(pGC->fgPixel) {
        if (pixel != old_) Set(static_cast<CARD32>(pixel));
    }
    ~ForegroundSwap() {
        if (pGC_->fgPixel != old_) Set(old_);
    }
    ForegroundSwap(const ForegroundSwap&) = delete;
    ForegroundSwap& operator=(const ForegroundSwap&) = delete;

  private:
    void Set(CARD32 v) {
        ChangeGCVal val;
        val.val = v;
        DoChangeGC(pGC_, GCForeground, &val, 0);
        ValidateGC(pDraw_, pGC_);
    }
    Drawable* pDraw_;
    GC* pGC_;
    CARD32 old_;
};

void miWideLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts);
void miWideSegment(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int x1,
                   int y1, int x2, int y2, Bool projectLeft, Bool projectRight, LineFace* leftFace,
                   LineFace* rightFace);
void miLineJoin(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
                LineFace* pLeft, LineFace* pRight);
void miLineArc(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
               LineFace* leftFace, LineFace* rightFace, double xorg, double yorg, Bool isInt);
void miLineProjectingCap(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
                         LineFace* face);
void miLineOnePoint(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int x,
                    int y);
void miFillPolyHelper(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData, int y,
                      int overall_height, PolyEdge* left, PolyEdge* right, int left_count,
                      int right_count);
void miFillRectPolyHelper(Drawable* pDraw, GC* pGC, unsigned long pixel, LineSpanData* spanData,
                          int x, int y, int w, int h);
int miPolyBuildEdge(double x0, double y0, double k, int dx, int dy, int xi, int yi, int left,
                    PolyEdge* edge);
int miPolyBuildPoly(PolyVertex* vertices, PolySlope* slopes, int count, int xi, int yi,
                    PolyEdge* left, PolyEdge* right, int* pnleft, int* pnright, int* h);
void miRoundJoinClip(LineFace* pLeft, LineFace* pRight, PolyEdge* edge1, PolyEdge* edge2, int* y1,
                     int* y2, Bool* left1, Bool* left2);
int miRoundCapClip(LineFace* face, Bool isInt, PolyEdge* edge, Bool* leftEdge);
int miRoundJoinFace(LineFace* face, PolyEdge* edge, Bool* leftEdge);
LineSpanData* miSetupSpanData(GC* pGC, LineSpanData* spanData, int npt);
void miCleanupSpanData(Drawable* pDraw, GC* pGC, LineSpanData* spanData);
void miMiter();
void miNotMiter();
void miWideDashSegment(Drawable* pDraw, GC* pGC, LineSpanData* spanData, int* pDashOffset,
                       int* pDashIndex, int x1, int y1, int x2, int y2, Bool projectLeft,
                       Bool projectRight, LineFace* leftFace, LineFace* rightFace);
