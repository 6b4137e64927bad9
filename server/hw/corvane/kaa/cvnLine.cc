// Zero-width solid lines on windows of the accelerated screen.  Both forms
// walk the y-x banded clip boxes themselves: horizontal and vertical pieces
// are cut to each box by interval, sloped lines are handed whole to the
// driver inside a box and cut along their own Bresenham path across edges,
// so a clipped line keeps the pixels of the unclipped one.
#include "hw/corvane/kaa/cvnLine.h"

#include <algorithm>
#include <cstdlib>

#include "core/gc/gc.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfblinepriv.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "region/regionboxes.h"
#include "render/miscreen.h"

namespace {

using cfb::line::LineSetup;
using cfb::line::Outcode;
using cfb::line::Piece;
using cfb::line::Wrap;

AccelInfoRec& Info() {
    return cvnAccelInfoRec;
}

} // namespace

// Terms wider than the engine's error registers are divided down together;
// the line's own terms stay as they are for its other pieces.
void cvnLimitErrorTerms(int* e, int* e1, int* e2) {
    const int bits = Info().ErrorTermBits;
    if (bits <= 0 || bits >= 31) return;
    const long long range = 1LL << bits;
    const long long m = std::max({std::llabs(*e), std::llabs(*e1), std::llabs(*e2)});
    if (m < range) return;
    const long long div = (m + range - 1) >> bits;
    *e = static_cast<int>(*e / div);
    *e1 = static_cast<int>(*e1 / div);
    *e2 = static_cast<int>(*e2 / div);
}

void cvnClipRect::Hold(const Box& b) {
    if (!(Info().AccelFlags & ACCEL_HW_CLIP) || !Info().SetClippingRectangle) return;
    if (known_ && x1_ <= b.x1 && y1_ <= b.y1 && x2_ >= b.x2 - 1 && y2_ >= b.y2 - 1) return;
    Set(b);
}

void cvnClipRect::Set(const Box& b) {
    known_ = true;
    x1_ = b.x1;
    y1_ = b.y1;
    x2_ = b.x2 - 1;
    y2_ = b.y2 - 1;
    Info().SetClippingRectangle(x1_, y1_, x2_, y2_);
}

namespace {

// One request's state: clip boxes, bias, which primitives draw what.
class Lines {
  public:
    Lines(Drawable* pDraw, GC* pGC, bool unclipped)
        : pDraw_(pDraw), pGC_(pGC), unclipped_(unclipped), bias_(miGetZeroLineBias(pDraw->pScreen)),
          capNotLast_(pGC->capStyle == CapNotLast) {
        cfb::line::ClipBoxes(pGC, &boxes_, &nbox_);
        const unsigned f = Info().AccelFlags;
        twoPoint_ = (f & ACCEL_TWO_POINT_LINES) && Info().SubsequentTwoPointLine &&
                    ((f & ACCEL_TWO_POINT_NO_LAST) || !capNotLast_);
        if (!unclipped_) Setup();
    }
    // The engine's pieces are left to run: the next processor access to
    // the frame buffer waits for them.
    ~Lines() {
        Flush();
        if (ready_ && !idle_) cvnLeaveEngineRunning();
    }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    // The polyline of the unclipped form takes two-point lines for sloped
    // lines whenever the engine says it has them.
    void SlopedTwoPointAlways() {
        twoPoint_ = (Info().AccelFlags & ACCEL_TWO_POINT_LINES) && Info().SubsequentTwoPointLine;
    }

    // withEnd: the line's last point is drawn.
    void Line(int x1, int y1, int x2, int y2, bool withEnd) {
        if (x1 == x2) {
            int start = y1, end = y2 + (withEnd ? 1 : 0);
            if (y2 < y1) {
                start = y2 + (withEnd ? 0 : 1);
                end = y1 + 1;
            }
            Vertical(x1, start, end);
        } else if (y1 == y2) {
            int start = x1, end = x2 + (withEnd ? 1 : 0);
            if (x2 < x1) {
                start = x2 + (withEnd ? 0 : 1);
                end = x1 + 1;
            }
            Horizontal(y1, start, end);
        } else {
            Sloped(x1, y1, x2, y2, withEnd);
        }
    }

    // The point closing a polyline, in the first box holding it.
    void Point1(int x, int y) {
        if (cfb::line::InBoxes(boxes_, nbox_, x, y)) Fill(x, y, 1, 1);
    }

  private:
    void Setup() {
        idle_ = false;
        if (ready_) return;
        Info().SetupForFillRectSolid(static_cast<int>(pGC_->fgPixel), pGC_->alu, pGC_->planemask);
        ready_ = true;
    }
    // After a driver primitive of the unclipped form.  Software drawing
    // waits for its turn (Software), so the engine runs on.
    void Drawn() {}
    void Fill(int x, int y, int w, int h) {
        Setup();
        Info().SubsequentFillRectSolid(x, y, w, h);
        Drawn();
    }

    // Pixels y from start (in) to end (out) at column x.
    void Vertical(int x, int start, int end) {
        if (start >= end) return;
        RegionBoxesIn in(boxes_, nbox_, x, start, x + 1, end);
        while (const Box* pb = in.Next()) {
            const Box& b = *pb;
            const int s = std::max(start, static_cast<int>(b.y1));
            const int e = std::min(end, static_cast<int>(b.y2));
            if (s >= e) continue;
            const int n = e - s;
            if (unclipped_) {
                if (Info().SubsequentTwoPointLine) {
                    Setup();
                    Info().SubsequentTwoPointLine(x, s, x, e - 1, static_cast<int>(bias_));
                    Drawn();
                } else {
                    Fill(x, s, 1, n);
                }
            } else if (twoPoint_) {
                clip_.Hold(b);
                Info().SubsequentTwoPointLine(x, s, x, e - 1, static_cast<int>(bias_));
            } else {
                clip_.Hold(b);
                Info().SubsequentBresenhamLine(x, s, OCTANT_Y_MAJOR, -n, 0, -2 * n, n);
            }
        }
    }

    // Pixels x from start (in) to end (out) on row y: one band at most.
    void Horizontal(int y, int start, int end) {
        if (start >= end) return;
        RegionBoxesIn in(boxes_, nbox_, start, y, end, y + 1);
        while (const Box* pb = in.Next()) {
            const Box& b = *pb;
            const int s = std::max(start, static_cast<int>(b.x1));
            const int e = std::min(end, static_cast<int>(b.x2));
            if (s < e) Fill(s, y, e - s, 1);
        }
    }

    // A line that leaves out its last point takes the two-point primitive
    // only when the engine honours LINE_OMIT_LAST, else a polyline's joints
    // would be drawn twice; without a Bresenham primitive it still does.
    bool TwoPoint(bool withEnd) const {
        if (!twoPoint_) return false;
        if (withEnd || (Info().AccelFlags & ACCEL_TWO_POINT_NO_LAST)) return true;
        return !unclipped_ && !Info().SubsequentBresenhamLine;
    }

    void Whole(int x1, int y1, int x2, int y2, const LineSetup& s, bool withEnd) {
        if (TwoPoint(withEnd)) {
            Setup();
            Info().SubsequentTwoPointLine(x1, y1, x2, y2,
                                          static_cast<int>(bias_) | (withEnd ? 0 : LINE_OMIT_LAST));
            Drawn();
        } else if (unclipped_) {
            Software(x1, y1, s, s.e, s.M + (withEnd ? 1 : 0));
        } else {
            Info().SubsequentBresenhamLine(x1, y1, s.octant, s.e, s.e1, s.e2,
                                           s.M + (withEnd ? 1 : 0));
        }
    }

    // Software pieces wait until the engine's are all given, then the
    // engine is waited for once and they are drawn.  Every piece of a call
    // has the same raster op, plane mask and colour, so a pixel comes out
    // the same whichever piece touches it first.
    void Software(int x, int y, const LineSetup& s, int e, int len) {
        if (pending_ == maxPending) Flush();
        pieces_[pending_++] = {x, y, s.signdx, s.signdy, s.axis, e, s.e1, s.e2, len};
    }
    void Flush() {
        if (!pending_) return;
        if (!idle_) {
            cvnEngineRunning = false;
            Info().Sync();
        }
        idle_ = true;
        for (int i = 0; i < pending_; i++) {
            const SoftPiece& p = pieces_[i];
            Info().BresenhamLineFallBack(pDraw_, pGC_, p.signdx, p.signdy, p.axis, p.x, p.y, p.e,
                                         p.e1, p.e2, p.len);
        }
        pending_ = 0;
    }

    void Sloped(int x1, int y1, int x2, int y2, bool withEnd) {
        if (cfb::line::LineTooLong(x1, y1, x2, y2)) return;
        const LineSetup s = cfb::line::SetupLine(x1, y1, x2, y2, bias_);
        const bool hwClip = !unclipped_ && (Info().AccelFlags & ACCEL_HW_CLIP);
        // Only the boxes near the line's path: one that holds none of its
        // pixels would draw nothing.
        RegionBoxesNearLine(boxes_, nbox_, x1, y1, x2, y2, [&](const Box& b) {
            const int oc1 = Outcode(x1, y1, b), oc2 = Outcode(x2, y2, b);
            if (!(oc1 | oc2)) {
                if (!unclipped_) clip_.Hold(b);
                Whole(x1, y1, x2, y2, s, withEnd);
                return false;
            }
            if (oc1 & oc2) return true;
            if (hwClip) {
                clip_.Set(b);
                Whole(x1, y1, x2, y2, s, withEnd);
                return true;
            }
            Piece p{};
            if (!cfb::line::ClipPiece(s, x1, y1, x2, y2, b, bias_, withEnd, &p)) return true;
            if (unclipped_) {
                Software(p.x, p.y, s, p.e, p.len);
                return true;
            }
            int e = p.e, e1 = s.e1, e2 = s.e2;
            if (p.x != x1 || p.y != y1) cvnLimitErrorTerms(&e, &e1, &e2);
            clip_.Hold(b);
            Info().SubsequentBresenhamLine(p.x, p.y, s.octant, e, e1, e2, p.len);
            return true;
        });
    }

    Drawable* pDraw_;
    GC* pGC_;
    bool unclipped_;
    unsigned bias_;
    bool capNotLast_;
    bool twoPoint_ = false;
    bool ready_ = false;
    bool idle_ = false;
    const Box* boxes_ = nullptr;
    int nbox_ = 0;
    cvnClipRect clip_;
    struct SoftPiece {
        int x, y, signdx, signdy, axis, e, e1, e2, len;
    };
    static constexpr int maxPending = 128;
    SoftPiece pieces_[maxPending];
    int pending_ = 0;
};

// A polyline of the unclipped form covering at most this many pixels along
// its pieces' major axes costs the engine more in per-piece commands than
// the processor takes to draw it: from the board drawing bench, where
// three pieces of 880 pixels still take the engine a little longer.
constexpr long ProcessorPixels = 880;

// Whether the pieces' major lengths add up to at most ProcessorPixels.
bool Short(int mode, int npt, const Point* ppt) {
    long pixels = 0;
    int x1 = ppt[0].x, y1 = ppt[0].y;
    for (int k = 1; k < npt; k++) {
        int x2 = ppt[k].x, y2 = ppt[k].y;
        if (mode == cfb::line::kCoordModePrevious) {
            x2 = Wrap(x1, x2);
            y2 = Wrap(y1, y2);
        }
        pixels += std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        if (pixels > ProcessorPixels) return false;
        x1 = x2;
        y1 = y2;
    }
    return true;
}

void PolyLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* ppt, bool unclipped) {
    if (npt < 1) return;
    const cvnPolylinesProc processor = cvnGCInfoRec.PolylinesFallBack;
    if (unclipped && processor && Short(mode, npt, ppt)) {
        cvnWaitForEngine();
        processor(pDraw, pGC, mode, npt, ppt);
        return;
    }
    Lines lines(pDraw, pGC, unclipped);
    if (unclipped) lines.SlopedTwoPointAlways();
    const int ox = pDraw->x, oy = pDraw->y;
    const int fx = Wrap(ppt[0].x, ox), fy = Wrap(ppt[0].y, oy);
    int x1 = fx, y1 = fy;
    for (int k = 1; k < npt; k++) {
        int x2 = ppt[k].x, y2 = ppt[k].y;
        if (mode == cfb::line::kCoordModePrevious) {
            x2 = Wrap(x1, x2);
            y2 = Wrap(y1, y2);
        } else {
            x2 = Wrap(x2, ox);
            y2 = Wrap(y2, oy);
        }
        lines.Line(x1, y1, x2, y2, false);
        x1 = x2;
        y1 = y2;
    }
    if (pGC->capStyle != CapNotLast && npt > 1 && (x1 != fx || y1 != fy || npt == 2))
        lines.Point1(x1, y1);
}

void PolySegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg, bool unclipped) {
    if (nseg < 1) return;
    Lines lines(pDraw, pGC, unclipped);
    const int ox = pDraw->x, oy = pDraw->y;
    const bool withEnd = pGC->capStyle != CapNotLast;
    for (int k = 0; k < nseg; k++)
        lines.Line(Wrap(pSeg[k].x1, ox), Wrap(pSeg[k].y1, oy), Wrap(pSeg[k].x2, ox),
                   Wrap(pSeg[k].y2, oy), withEnd);
}

} // namespace

void cvnPolyLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit) {
    PolyLine(pDraw, pGC, mode, npt, pptInit, false);
}
void cvnPolySegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    PolySegment(pDraw, pGC, nseg, pSeg, false);
}
void cvnPolyLine2(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit) {
    PolyLine(pDraw, pGC, mode, npt, pptInit, true);
}
void cvnPolySegment2(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    PolySegment(pDraw, pGC, nseg, pSeg, true);
}

// Outlines are cut edge by edge to the boxes each edge crosses (each edge
// pixel lies in one box only); rows are fills, columns whatever the engine
// draws fastest.
void cvnPolyRectangleSolidZeroWidth(Drawable* pDraw, GC* pGC, int nRect, Rectangle* pRect) {
    if (nRect < 1) return;
    AccelInfoRec& a = Info();
    const Box* boxes = nullptr;
    int nbox = 0;
    cfb::line::ClipBoxes(pGC, &boxes, &nbox);
    enum class Edge { Bresenham, TwoPoint, Processor, Fill };
    Edge how = Edge::Fill;
    const unsigned depthMask = pDraw->depth >= 32 ? ~0u : (1u << pDraw->depth) - 1;
    if (a.SubsequentBresenhamLine)
        how = Edge::Bresenham;
    else if (a.SubsequentTwoPointLine)
        how = Edge::TwoPoint;
    else if (pGC->alu == GXcopy && (pGC->planemask & depthMask) == depthMask &&
             a.VerticalLineFallBack)
        how = Edge::Processor;
    a.SetupForFillRectSolid(static_cast<int>(pGC->fgPixel), pGC->alu, pGC->planemask);
    cvnClipRect clip;
    const Box* box = boxes;
    auto edge = [&](int x, int top, int bottom) {
        const int h = bottom - top + 1;
        if (how == Edge::Bresenham || how == Edge::TwoPoint) clip.Hold(*box);
        switch (how) {
        case Edge::Bresenham:
            a.SubsequentBresenhamLine(x, top, OCTANT_Y_MAJOR, top - bottom, 0, -2 * (bottom - top),
                                      h);
            return;
        case Edge::TwoPoint:
            a.SubsequentTwoPointLine(x, top, x, bottom, 0);
            return;
        case Edge::Processor:
            if (h > 30) {
                if ((a.AccelFlags & ACCEL_SYNC_NEEDED) && !(a.AccelFlags & ACCEL_SCRATCH_NO_SYNC))
                    a.Sync();
                a.VerticalLineFallBack(pDraw, pGC, x, top, h);
                return;
            }
            break;
        case Edge::Fill:
            break;
        }
        a.SubsequentFillRectSolid(x, top, 1, h);
    };
    const int ox = pDraw->x, oy = pDraw->y;
    // Each edge visits the boxes it crosses; the columns leave out the rows
    // of the top and bottom edges.
    auto row = [&](int x, int right, int y) {
        RegionBoxesIn in(boxes, nbox, x, y, right + 1, y + 1);
        while ((box = in.Next())) {
            const int left = std::max(x, static_cast<int>(box->x1));
            const int cr = std::min(right, box->x2 - 1);
            a.SubsequentFillRectSolid(left, y, cr - left + 1, 1);
        }
    };
    auto column = [&](int x, int top, int bottom) {
        RegionBoxesIn in(boxes, nbox, x, top, x + 1, bottom + 1);
        while ((box = in.Next()))
            edge(x, std::max(top, static_cast<int>(box->y1)), std::min(bottom, box->y2 - 1));
    };
    for (int k = 0; k < nRect; k++) {
        const Rectangle& r = pRect[k];
        const int x = r.x + ox, y = r.y + oy, right = x + r.width, bottom = y + r.height;
        row(x, right, y);
        if (r.height == 0) continue;
        row(x, right, bottom);
        column(x, y + 1, bottom - 1);
        if (r.width != 0) column(right, y + 1, bottom - 1);
    }
    if (a.AccelFlags & ACCEL_SYNC_NEEDED) a.Sync();
}

// Two-point lines with hardware clipping alone cannot leave a polyline's
// joints out under CapNotLast, so such an engine gets the unclipped form.
bool cvnClippingLinesUsable() {
    const AccelInfoRec& a = Info();
    const bool hw = a.AccelFlags & ACCEL_HW_CLIP;
    if (a.SubsequentBresenhamLine && (hw || a.ErrorTermBits > 0)) return true;
    return a.SubsequentTwoPointLine && hw && (a.AccelFlags & ACCEL_TWO_POINT_NO_LAST);
}

namespace kaa {

template <class T>
void BresenhamLineFallBack(Drawable* pDraw, GC* pGC, int signdx, int signdy, int axis, int x, int y,
                           int e, int e1, int e2, int len) {
    int nlwidth = 0;
    unsigned long* addr = nullptr;
    GetLongWidthAndPointer<T>(pDraw, &nlwidth, &addr);
    const FbGCPrivate* priv = cfbGetGCPrivate(pGC);
    cfb::BresS<T>(priv->rop, priv->cfb.andMask, priv->cfb.xorMask, reinterpret_cast<CARD32*>(addr),
                  nlwidth, signdx, signdy, axis, x, y, e, e1, e2, len);
}

template <class T> void VerticalLineFallBack(Drawable* pDraw, GC* pGC, int x, int y, int len) {
    int nlwidth = 0;
    unsigned long* addr = nullptr;
    GetLongWidthAndPointer<T>(pDraw, &nlwidth, &addr);
    cfb::VertS<T>(pGC->alu, 0, static_cast<CARD32>(pGC->fgPixel), reinterpret_cast<CARD32*>(addr),
                  nlwidth, x, y, len);
}

#define XC_KAA_LINE_INSTANTIATE(T)                                                                 \
    template void BresenhamLineFallBack<T>(Drawable*, GC*, int, int, int, int, int, int, int, int, \
                                           int);                                                   \
    template void VerticalLineFallBack<T>(Drawable*, GC*, int, int, int);
XC_KAA_LINE_INSTANTIATE(cfb::Pix8)
XC_KAA_LINE_INSTANTIATE(cfb::Pix16)
XC_KAA_LINE_INSTANTIATE(cfb::Pix24)
XC_KAA_LINE_INSTANTIATE(cfb::Pix32)
#undef XC_KAA_LINE_INSTANTIATE

} // namespace kaa
