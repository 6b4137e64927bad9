// Zero-width dashed lines on windows of the accelerated screen: the dash
// list packed once per request into the engine's pattern buffer, each line
// (or clipped piece of one) given the phase of its first pixel.
#include <algorithm>

#include "core/gc/gc.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfblinepriv.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "region/regionboxes.h"
#include "render/miscreen.h"

namespace {

using cfb::line::LineSetup;
using cfb::line::Outcode;
using cfb::line::Wrap;

// The colour framebuffer's dashed routines by the drawable's pixel size,
// which is 16 for depth 15 whatever the probe left in the server's.
cvnPolylinesProc SoftwareLines(const Drawable* pDraw) {
    // A pixel size without a case ends in null; cvnPolyDashedLine tests for that before calling.
    switch (pDraw->bitsPerPixel) {
    case 8:
        return cfbLineSD;
    case 16:
        return cfb16LineSD;
    case 24:
        return cfb24LineSD;
    case 32:
        return cfb32LineSD;
    }
    return nullptr;
}
cvnPolySegmentProc SoftwareSegments(const Drawable* pDraw) {
    switch (pDraw->bitsPerPixel) {
    case 8:
        return cfbSegmentSD;
    case 16:
        return cfb16SegmentSD;
    case 24:
        return cfb24SegmentSD;
    case 32:
        return cfb32SegmentSD;
    }
    return nullptr;
}

// One request's worth of dashed drawing: the constructor programs the engine, Line and Point1 send
// the pieces, and the destructor waits for the engine. cvnPackDashPattern must have filled the
// pattern buffer first, since only the length is passed on here.
class Dashes {
  public:
    Dashes(Drawable* pDraw, GC* pGC, int length, bool segments)
        : bias_(miGetZeroLineBias(pDraw->pScreen)), length_(length),
          phase_(pGC->dashOffset % length), segments_(segments),
          capNotLast_(pGC->capStyle == CapNotLast) {
        AccelInfoRec& a = cvnAccelInfoRec;
        twoPoint_ = (a.AccelFlags & ACCEL_TWO_POINT_LINES) && a.SubsequentDashedTwoPointLine;
        cfb::line::ClipBoxes(pGC, &boxes_, &nbox_);
        // On-off dashes pass -1 as background so that the gaps stay undrawn.
        a.SetupForDashedLine(static_cast<int>(pGC->fgPixel),
                             pGC->lineStyle == LineDoubleDash ? static_cast<int>(pGC->bgPixel) : -1,
                             pGC->alu, pGC->planemask, length);
    }
    ~Dashes() {
        if (cvnAccelInfoRec.AccelFlags & ACCEL_SYNC_NEEDED) cvnAccelInfoRec.Sync();
    }
    // A copy would run the destructor's Sync a second time and advance a phase of its own.
    Dashes(const Dashes&) = delete;
    Dashes& operator=(const Dashes&) = delete;

    void Line(int x1, int y1, int x2, int y2) {
        // A lone point moves no phase; a segment that keeps its last point
        // still shows it, as its solid form does.
        if (x1 == x2 && y1 == y2) {
            if (segments_ && !capNotLast_) Point1(x1, y1);
            return;
        }
        if (cfb::line::LineTooLong(x1, y1, x2, y2)) return;
        AccelInfoRec& a = cvnAccelInfoRec;
        const LineSetup s = cfb::line::SetupLine(x1, y1, x2, y2, bias_);
        // Polylines leave out the end point here because the next line starts on it;
        // cvnPolyDashedLine adds the very last one. With s.M of 10, a polyline's line is 10 pixels
        // long and a segment that keeps its end 11.
        const bool withEnd = segments_ && !capNotLast_;
        const int len = s.M + (withEnd ? 1 : 0);
        // Without LINE_OMIT_LAST honoured, a line leaving out its last
        // point is drawn by Bresenham where the engine has it.
        const bool twoPoint = twoPoint_ && (withEnd || (a.AccelFlags & ACCEL_TWO_POINT_NO_LAST) ||
                                            !a.SubsequentDashedBresenhamLine);
        auto whole = [&] {
            if (twoPoint)
                a.SubsequentDashedTwoPointLine(
                    x1, y1, x2, y2, static_cast<int>(bias_) | (withEnd ? 0 : LINE_OMIT_LAST),
                    phase_);
            else
                a.SubsequentDashedBresenhamLine(x1, y1, s.octant, s.e, s.e1, s.e2, len, phase_);
        };
        // A line wholly inside one box is drawn once and the callback returns false, as no other
        // box can add to it; otherwise each box draws its own piece.
        RegionBoxesNearLine(boxes_, nbox_, x1, y1, x2, y2, [&](const Box& b) {
            const int oc1 = Outcode(x1, y1, b), oc2 = Outcode(x2, y2, b);
            if (!(oc1 | oc2)) {
                clip_.Hold(b);
                whole();
                return false;
            }
            if (oc1 & oc2) return true;
            // The engine clips the whole line by itself, so start, error terms and phase stay
            // those of the unclipped line.
            if (a.AccelFlags & ACCEL_HW_CLIP) {
                clip_.Set(b);
                whole();
                return true;
            }
            cfb::line::Piece p{};
            if (!cfb::line::ClipPiece(s, x1, y1, x2, y2, b, bias_, withEnd, &p)) return true;
            int e = p.e, e1 = s.e1, e2 = s.e2;
            // A piece starting part-way along the line has an error term other than the set-up's,
            // so its terms go through the limiter. They are copies because s also serves the boxes
            // still to come.
            if (p.x != x1 || p.y != y1) cvnLimitErrorTerms(&e, &e1, &e2);
            clip_.Hold(b);
            // The phase moves on by the pixels clipped away before the piece: length 8, phase 5
            // and 6 skipped give 11 % 8 = 3. The sum is taken in long long so that it cannot
            // overflow an int.
            const int phase =
                static_cast<int>((phase_ + static_cast<long long>(p.skipped)) % length_);
            a.SubsequentDashedBresenhamLine(p.x, p.y, s.octant, e, e1, e2, p.len, phase);
            return true;
        });
        // Moved on by the full line length however much was clipped, so the dashes run unbroken
        // through a polyline. Segments all start from the GC's own offset.
        if (!segments_) phase_ = static_cast<int>((phase_ + static_cast<long long>(s.M)) % length_);
    }

    void Point1(int x, int y) {
        AccelInfoRec& a = cvnAccelInfoRec;
        const Box* b = RegionBoxAt(boxes_, nbox_, x, y);
        if (!b) return;
        clip_.Hold(*b);
        // The flags are 0, without LINE_OMIT_LAST, since the line's last point is the one pixel
        // wanted.
        if (twoPoint_)
            a.SubsequentDashedTwoPointLine(x, y, x, y, 0, phase_);
        else
            a.SubsequentDashedBresenhamLine(x, y, OCTANT_Y_MAJOR, -1, 0, -2, 1, phase_);
    }

  private:
    // phase_ is the pattern position of the next line's first pixel and is kept below length_.
    unsigned bias_;
    int length_, phase_;
    bool segments_, capNotLast_;
    bool twoPoint_ = false;
    const Box* boxes_ = nullptr;
    int nbox_ = 0;
    cvnClipRect clip_;
};

// The pattern length the hardware takes for this GC, or 0.
int Usable(GC* pGC) {
    if ((cvnAccelInfoRec.AccelFlags & ACCEL_NO_DOUBLE_DASH) && pGC->lineStyle == LineDoubleDash)
        return 0;
    return cvnPackDashPattern(pGC);
}

} // namespace

// Returns the pattern length in pixels, or 0 if the engine cannot take the list. Every refusal
// comes before the first store, so the buffer is then left as it was.
int cvnPackDashPattern(GC* pGC) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    const int n = pGC->numInDashList;
    if (n < 1 || !pGC->dash || !a.DashPatternBuffer) return 0;
    long long sum = 0;
    for (int i = 0; i < n; i++)
        sum += pGC->dash[i];
    // An odd list swaps its on and off roles on each repeat, so the pattern is two passes long:
    // 3,1,2 becomes 3 on, 1 off, 2 on, 3 off, 1 on, 2 off, 12 pixels.
    const long long L = (n & 1) ? 2 * sum : sum;
    const int max = a.DashPatternMaxLength;
    if (L <= 0 || L > max) return 0;
    // 12 & 11 is 8, so 12 is refused; 16 & 15 is 0, so 16 passes.
    if ((a.AccelFlags & ACCEL_DASH_POWER_OF_TWO) && (L & (L - 1))) return 0;
    const bool msb = a.AccelFlags & ACCEL_DASH_MSB_FIRST;
    // Most significant first, pixel 0 is bit 31 of the buffer's last word and the pattern runs
    // downwards from there. Otherwise pixel 0 is bit L - 1, counted from word 0, and the last
    // pixel is bit 0.
    const int top = (max - 1) / 32, used = static_cast<int>((L - 1) / 32) + 1;
    CARD32* buf = a.DashPatternBuffer;
    // The bits are only ORed in below, so the words in use must start clear.
    for (int w = 0; w < used; w++)
        buf[msb ? top - w : w] = 0;
    long long k = 0;
    bool on = true;
    // The on flag is not reset between passes, which is what inverts the second one. A zero entry
    // sets no pixel but still flips it.
    for (int pass = 0; pass < ((n & 1) ? 2 : 1); pass++)
        for (int i = 0; i < n; i++, on = !on)
            for (int j = 0; j < pGC->dash[i]; j++, k++) {
                if (!on) continue;
                if (msb)
                    buf[top - k / 32] |= 0x80000000u >> (k % 32);
                else
                    buf[(L - 1 - k) / 32] |= 1u << ((L - 1 - k) % 32);
            }
    return static_cast<int>(L);
}

void cvnPolyDashedLine(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pptInit) {
    if (npt < 1) return;
    const int L = Usable(pGC);
    if (!L) {
        if (cvnPolylinesProc soft = SoftwareLines(pDraw)) soft(pDraw, pGC, mode, npt, pptInit);
        return;
    }
    Dashes dashes(pDraw, pGC, L, false);
    const int ox = pDraw->x, oy = pDraw->y;
    const int fx = Wrap(pptInit[0].x, ox), fy = Wrap(pptInit[0].y, oy);
    int x1 = fx, y1 = fy;
    for (int k = 1; k < npt; k++) {
        int x2 = pptInit[k].x, y2 = pptInit[k].y;
        // Relative points build on the previous absolute one, which already holds the drawable's
        // origin.
        if (mode == cfb::line::kCoordModePrevious) {
            x2 = Wrap(x1, x2);
            y2 = Wrap(y1, y2);
        } else {
            x2 = Wrap(x2, ox);
            y2 = Wrap(y2, oy);
        }
        dashes.Line(x1, y1, x2, y2);
        x1 = x2;
        y1 = y2;
    }
    // A path closing on its start has that pixel from its first line, and a second drawing would
    // undo it under a raster op such as xor. Two equal points are the exception: Line draws
    // nothing for them, so the point is drawn here.
    if (pGC->capStyle != CapNotLast && npt > 1 && (x1 != fx || y1 != fy || npt == 2))
        dashes.Point1(x1, y1);
}

void cvnPolyDashedSegment(Drawable* pDraw, GC* pGC, int nseg, Segment* pSeg) {
    if (nseg < 1) return;
    const int L = Usable(pGC);
    if (!L) {
        if (cvnPolySegmentProc soft = SoftwareSegments(pDraw)) soft(pDraw, pGC, nseg, pSeg);
        return;
    }
    // The segments flag makes Line keep phase_ unchanged and draw the end point unless the cap
    // style is CapNotLast.
    Dashes dashes(pDraw, pGC, L, true);
    const int ox = pDraw->x, oy = pDraw->y;
    for (int k = 0; k < nseg; k++)
        dashes.Line(Wrap(pSeg[k].x1, ox), Wrap(pSeg[k].y1, oy), Wrap(pSeg[k].x2, ox),
                    Wrap(pSeg[k].y2, oy));
}
