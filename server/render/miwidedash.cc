// Dashed lines of any width: each segment cut at the dash boundaries into
// quadrilaterals drawn with the wide-line pieces, the dash position
// carried from segment to segment.
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "base/xalloc.h"
#include "render/miaddturns.h"
#include "render/miline.h"
#include "render/miwideline.h"

namespace {

constexpr int CoordModePrevious = 1;

int DashLength(GC* pGC, int index) {
    int len = pGC->dash[index];
    // Dash lists never hold a zero; never loop on one either.
    return len > 0 ? len : 1;
}

void Move(PolyVertex& v, double dx, double dy) {
    v.x += dx;
    v.y += dy;
}

long long PatternLength(GC* pGC) {
    long long total = 0;
    for (int i = 0; i < pGC->numInDashList; i++)
        total += DashLength(pGC, i);
    return total;
}

// Whole turns of the dash pattern that fit in remain with some length left
// over, as the dash loop takes them one dash at a time.
long long WholeTurns(double remain, long long pattern) {
    long long k = static_cast<long long>(remain / static_cast<double>(pattern));
    while (k > 0 && static_cast<double>(k * pattern) >= remain)
        k--;
    while (static_cast<double>((k + 1) * pattern) < remain)
        k++;
    return k;
}

void FillPiece(Drawable* pDraw, GC* pGC, LineSpanData* spanData, PolyVertex* vertices,
               PolySlope* slopes, int xorg, int yorg, bool odd) {
    PolyEdge left[4], right[4];
    int nleft, nright, h;
    int y = miPolyBuildPoly(vertices, slopes, 4, xorg, yorg, left, right, &nleft, &nright, &h);
    miFillPolyHelper(pDraw, pGC, odd ? pGC->bgPixel : pGC->fgPixel, spanData, y, h, left, right,
                     nleft, nright);
}

// The corners after whole turns of unseen dashes, kept for the segments
// that follow: the lines of a request that share direction, dashes and
// corners take the skip once, and a longer skip goes on from the end of a
// shorter one, since a turn depends on its start alone.  Short dash lists
// only; the increments of a turn are kept with them.
struct TurnMemo {
    static constexpr int MaxDashes = 64;
    bool used = false;
    int dx = 0, dy = 0, count = 0;
    unsigned char dashes[MaxDashes] = {};
    double incx[MaxDashes] = {}, incy[MaxDashes] = {};
    double start[4] = {}, at[4] = {};
    long long turns = 0;

    bool Same(int ndx, int ndy, const double* from, const unsigned char* ndashes, int n) const {
        if (!used || dx != ndx || dy != ndy || count != n) return false;
        for (int i = 0; i < 4; i++)
            if (!miturns::SameBits(start[i], from[i])) return false;
        return std::equal(ndashes, ndashes + n, dashes);
    }
};

TurnMemo turnMemos[4];
int nextTurnMemo = 0;

// corners (x, y, x, y) moved on by turns whole turns of the dashes from
// index from, as the dash loop adds them up.
void SkipTurns(GC* pGC, int dx, int dy, double L, int from, long long turns, double* corners) {
    const int n = pGC->numInDashList;
    auto dash = [&](int i) {
        int j = from + i;
        return DashLength(pGC, j < n ? j : j - n);
    };
    if (n > TurnMemo::MaxDashes) {
        for (int c = 0; c < 4; c++) {
            const int d = c & 1 ? dy : dx;
            corners[c] = miAddTurns(corners[c], n, turns, [&](int i) { return (dash(i) * d) / L; });
        }
        return;
    }
    unsigned char lengths[TurnMemo::MaxDashes];
    for (int i = 0; i < n; i++)
        lengths[i] = static_cast<unsigned char>(dash(i));
    TurnMemo* m = nullptr;
    for (TurnMemo& t : turnMemos)
        if (t.Same(dx, dy, corners, lengths, n)) m = &t;
    long long left = turns;
    const double* at = corners;
    if (m && m->turns <= turns) {
        left = turns - m->turns;
        at = m->at;
    }
    if (!m) {
        m = &turnMemos[nextTurnMemo];
        nextTurnMemo = (nextTurnMemo + 1) % 4;
        m->used = true;
        m->dx = dx;
        m->dy = dy;
        m->count = n;
        std::copy(lengths, lengths + n, m->dashes);
        for (int i = 0; i < n; i++) {
            m->incx[i] = (lengths[i] * dx) / L;
            m->incy[i] = (lengths[i] * dy) / L;
        }
        std::copy(corners, corners + 4, m->start);
    }
    for (int c = 0; c < 4; c++) {
        const double* inc = c & 1 ? m->incy : m->incx;
        m->at[c] = miAddTurns(at[c], n, left, [inc](int i) { return inc[i]; });
    }
    m->turns = turns;
    std::copy(m->at, m->at + 4, corners);
}

// Raster functions for which the order of two sources on one pixel makes
// no difference, found from their truth tables.
constexpr bool Commutes(int alu) {
    auto f = [alu](int src, int dst) { return (alu >> ((1 - src) * 2 + (1 - dst))) & 1; };
    for (int d = 0; d < 2; d++)
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++)
                if (f(b, f(a, d)) != f(a, f(b, d))) return false;
    return true;
}

constexpr unsigned CommutingAlus = [] {
    unsigned m = 0;
    for (int alu = 0; alu < 16; alu++)
        if (Commutes(alu)) m |= 1u << alu;
    return m;
}();

// Whether the raster function leaves every plane the pixel can hold as it
// was for this source (xor with 0, and with all ones, ...).
bool LeavesAlone(Drawable* pDraw, GC* pGC, unsigned long pixel) {
    const unsigned bits = pDraw->bitsPerPixel;
    const unsigned long planes = pGC->planemask & (bits >= 32 ? 0xffffffffUL : (1UL << bits) - 1);
    const int alu = pGC->alu & 15;
    // Bits 0-1 of the function: a one over a one and over a zero; 2-3: a zero.
    const bool keepOnes = (alu & 3) == 1, keepZeros = ((alu >> 2) & 3) == 1;
    return (!(pixel & planes) || keepOnes) && (!(~pixel & planes) || keepZeros);
}

// Spans kept for one colour.
struct Kept {
    Point* points = nullptr;
    int* widths = nullptr;
    long count = 0, room = 0;
    bool sorted = true;
};

// The spans of one segment's pieces drawn straight to the drawable, kept
// per colour and handed to FillSpans once each: a piece of the background
// colour otherwise costs two GC validations.  The pieces of one colour may
// go together in any order; those of two colours only when the raster
// function does not care which comes first, else a colour's spans are
// drawn before the other's are kept.  The buffers stay between segments.
class PieceBatch {
    static inline Kept store_[2];
    static inline bool busy_ = false;

  public:
    PieceBatch(Drawable* pDraw, GC* pGC)
        : pDraw_(pDraw), pGC_(pGC), bounds_(miSpanBounds(pDraw, pGC)),
          mixed_((CommutingAlus >> (pGC->alu & 15)) & 1),
          noop_{LeavesAlone(pDraw, pGC, pGC->fgPixel), LeavesAlone(pDraw, pGC, pGC->bgPixel)} {
        busy_ = true;
    }
    PieceBatch(const PieceBatch&) = delete;
    PieceBatch& operator=(const PieceBatch&) = delete;
    ~PieceBatch() {
        Flush();
        busy_ = false;
    }
    // The buffers serve one batch at a time.
    static bool Busy() { return busy_; }

    // False when no room could be had; nothing is kept then.
    bool Add(int y, int h, PolyEdge* left, PolyEdge* right, int nleft, int nright, bool odd) {
        if (h <= 0) return true;
        long ly = y, xorg = 0;
        if (pGC_->miTranslate) {
            ly += pDraw_->y;
            xorg = pDraw_->x;
        }
        const long first = std::max(ly, bounds_.y1), last = std::min(ly + h - 1, bounds_.y2);
        if (last < first) return true;
        if (!mixed_ && store_[!odd].count) Draw(!odd);
        Kept& k = store_[odd];
        // What is kept stays small: a full colour is drawn first, which
        // keeps the order wherever it counts, as one colour at a time is
        // kept there.
        if (k.count && k.count + (last - first + 1) > MaxKept) Draw(odd);
        if (!Room(k, last - first + 1)) return false;
        const long lx = bounds_.x1 - xorg, rx = bounds_.x2 - xorg;
        miWalkPolyRows(ly, h, left, right, nleft, nright, first, last,
                       [&](const PolyEdge& l, const PolyEdge& r, long row) {
                           Put(k, std::max<long>(l.x, lx), std::min<long>(r.x, rx), xorg, row);
                       });
        return true;
    }
    bool AnyOrder() const { return mixed_; }
    // Pieces of a colour that changes no pixel need not be drawn at all.
    bool Noop(bool odd) const { return noop_[odd]; }
    void Flush() {
        Draw(false);
        Draw(true);
    }

  private:
    // A piece's row as the piece filler clips it: to what a Point holds and
    // to the columns the clip can show.
    static void Put(Kept& k, long x1, long x2, long xorg, long y) {
        x1 += xorg;
        x2 += xorg;
        if (y < SHRT_MIN || y > SHRT_MAX) return;
        x1 = std::max<long>(x1, SHRT_MIN);
        x2 = std::min<long>(x2, SHRT_MAX);
        if (x2 < x1) return;
        if (k.count && k.points[k.count - 1].y > y) k.sorted = false;
        k.points[k.count] = {static_cast<INT16>(x1), static_cast<INT16>(y)};
        k.widths[k.count] = static_cast<int>(x2 - x1 + 1);
        k.count++;
    }
    static bool Room(Kept& k, long rows) {
        if (k.count + rows <= k.room) return true;
        const long want = std::max(k.count + rows, 2 * k.room);
        auto* p = XreallocArray<Point>(k.points, static_cast<unsigned long>(want));
        if (p) k.points = p;
        auto* w = XreallocArray<int>(k.widths, static_cast<unsigned long>(want));
        if (w) k.widths = w;
        if (!p || !w) return false;
        k.room = want;
        return true;
    }
    void Draw(bool odd) {
        Kept& k = store_[odd];
        if (k.count > 0) {
            // Counts stay within one segment's pieces, far below INT_MAX.
            const int n = static_cast<int>(k.count);
            // A few pieces' rows are sorted here by moving each back to its
            // place; the span code sorts long lists in fewer steps.
            if (!k.sorted && n <= 64) {
                for (int i = 1; i < n; i++) {
                    const Point pt = k.points[i];
                    const int w = k.widths[i];
                    int j = i;
                    for (; j > 0 && k.points[j - 1].y > pt.y; j--) {
                        k.points[j] = k.points[j - 1];
                        k.widths[j] = k.widths[j - 1];
                    }
                    k.points[j] = pt;
                    k.widths[j] = w;
                }
                k.sorted = true;
            }
            if (odd) {
                ForegroundSwap swap(pDraw_, pGC_, pGC_->bgPixel);
                pGC_->ops->FillSpans(pDraw_, pGC_, n, k.points, k.widths, k.sorted);
            } else {
                pGC_->ops->FillSpans(pDraw_, pGC_, n, k.points, k.widths, k.sorted);
            }
        }
        k.count = 0;
        k.sorted = true;
        // A huge segment's room is not kept for the next.
        if (k.room > MaxKept) {
            Xfree(k.points);
            Xfree(k.widths);
            k = Kept{};
        }
    }
    static constexpr long MaxKept = 1L << 14;
    Drawable* pDraw_;
    GC* pGC_;
    const SpanBounds bounds_;
    const bool mixed_;
    const bool noop_[2];
};

} // namespace

namespace {

void WideDashSegment(Drawable* pDraw, GC* pGC, LineSpanData* spanData, PieceBatch* batch,
                     int* pDashOffset, int* pDashIndex, int x1, int y1, int x2, int y2,
                     Bool projectLeft, Bool projectRight, LineFace* leftFace, LineFace* rightFace) {
    int dashIndex = *pDashIndex;
    int numInDashList = pGC->numInDashList;
    int dashRemain = DashLength(pGC, dashIndex) - *pDashOffset;
    if (dashRemain <= 0) dashRemain = 1;
    int dx = x2 - x1, dy = y2 - y1;
    double l = static_cast<double>(pGC->lineWidth) / 2.0;
    double L, rdx, rdy;
    if (dx == 0) {
        L = dy < 0 ? -dy : dy;
        rdx = 0;
        rdy = dy < 0 ? -l : l;
    } else if (dy == 0) {
        L = dx < 0 ? -dx : dx;
        rdx = dx < 0 ? -l : l;
        rdy = 0;
    } else {
        // Lines of a request often share their direction.
        static int lastDx = 0, lastDy = 0;
        static double lastL = 0;
        if (dx != lastDx || dy != lastDy) {
            lastL = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
            lastDx = dx;
            lastDy = dy;
        }
        L = lastL;
        rdx = (l * dx) / L;
        rdy = (l * dy) / L;
    }
    double k = l * L;
    // L less whole lengths: below 2^53 each such subtraction is exact, so
    // many dashes may be taken off in one.
    double LRemain = L;
    bool onOff = pGC->lineStyle == LineOnOffDash;
    bool round = pGC->capStyle == CapRound, projecting = pGC->capStyle == CapProjecting;
    // Only the caps of on-off dashes need the dashes' centres.
    const bool caps = onOff && round;
    enum { V_TOP, V_RIGHT, V_BOTTOM, V_LEFT };
    PolySlope slopes[4];
    PolyVertex vertices[4];
    slopes[V_TOP] = {dx, dy, k};
    slopes[V_RIGHT] = {-dy, dx, 0.0};
    slopes[V_BOTTOM] = {-dx, -dy, k};
    slopes[V_LEFT] = {dy, -dx, 0.0};
    vertices[V_TOP] = vertices[V_RIGHT] = {rdy, -rdx};
    vertices[V_BOTTOM] = vertices[V_LEFT] = {-rdy, rdx};
    if (projectLeft) {
        Move(vertices[V_TOP], -rdx, -rdy);
        Move(vertices[V_LEFT], -rdx, -rdy);
        slopes[V_LEFT].k = rdx * dx + rdy * dy;
    }
    double lcenterx = x1, lcentery = y1, rcenterx = x1, rcentery = y1;
    LineFace lcapFace{}, rcapFace{};
    if (round) {
        lcapFace = {0, 0, dx, dy, x1, y1, 0};
        rcapFace = {0, 0, -dx, -dy, x1, y1, 0};
    }
    auto leftCap = [&](LineFace* f) {
        if (dx < 0) {
            f->xa = -vertices[V_LEFT].x;
            f->ya = -vertices[V_LEFT].y;
            f->k = slopes[V_LEFT].k;
        } else {
            f->xa = vertices[V_TOP].x;
            f->ya = vertices[V_TOP].y;
            f->k = -slopes[V_LEFT].k;
        }
    };
    auto recomputeK = [](PolySlope& s, const PolyVertex& v) { s.k = v.x * s.dy - v.y * s.dx; };
    bool first = true;

    // What can be seen bounds the work.  A piece reaches l to the side of
    // the segment and l past its ends, and pixels one further: pieces are
    // drawn only when the distances along the segment they cover come near
    // the part of it that passes the clip.
    const SpanBounds b = miDrawableBounds(pDraw, pGC);
    auto piece = [&](int xorg, int yorg, bool odd) {
        if (batch && batch->Noop(odd)) return;
        // A piece's rows lie within its corners' and its spans less than a
        // pixel to the right of them: those that come nowhere near the clip
        // are not built (a pixel is spared each way).
        double x0 = vertices[0].x, x3 = x0, y0 = vertices[0].y, y3 = y0;
        for (int i = 1; i < 4; i++) {
            x0 = std::min(x0, vertices[i].x);
            x3 = std::max(x3, vertices[i].x);
            y0 = std::min(y0, vertices[i].y);
            y3 = std::max(y3, vertices[i].y);
        }
        if (x3 + xorg + 2 < b.x1 || x0 + xorg - 1 > b.x2 || y3 + yorg + 1 < b.y1 ||
            y0 + yorg - 1 > b.y2)
            return;
        if (!batch) {
            FillPiece(pDraw, pGC, spanData, vertices, slopes, xorg, yorg, odd);
            return;
        }
        PolyEdge left[4], right[4];
        int nleft, nright, h;
        int y = miPolyBuildPoly(vertices, slopes, 4, xorg, yorg, left, right, &nleft, &nright, &h);
        if (batch->Add(y, h, left, right, nleft, nright, odd)) return;
        batch->Flush();
        miFillPolyHelper(pDraw, pGC, odd ? pGC->bgPixel : pGC->fgPixel, nullptr, y, h, left, right,
                         nleft, nright);
    };
    const double reach = l + 3;
    double seenFrom = -reach, seenTo = L + reach;
    auto slab = [&](double p, int d, long lo, long hi) {
        if (d == 0) {
            if (p + reach < lo || p - reach > hi) seenFrom = L + 2 * reach, seenTo = -2 * reach;
            return;
        }
        double a = (lo - reach - p) * L / d, c = (hi + reach - p) * L / d;
        if (a > c) std::swap(a, c);
        seenFrom = std::max(seenFrom, a);
        seenTo = std::min(seenTo, c);
    };
    slab(x1, dx, b.x1, b.x2);
    slab(y1, dy, b.y1, b.y2);
    // Nothing on the segment comes near: only the dash position moves.
    if (seenFrom > L + reach) seenTo = -2 * reach;
    auto seen = [&](double s0, double s1) {
        return s1 + reach >= seenFrom && s0 - reach <= seenTo;
    };
    long long pattern = 0;
    bool restUnseen = false;

    while (LRemain > dashRemain) {
        const double s0 = L - LRemain;
        if (s0 - reach > seenTo) {
            // Nothing further on can be seen: only the dash position moves.
            if (!pattern) pattern = PatternLength(pGC);
            while (LRemain > dashRemain) {
                if (dashRemain == DashLength(pGC, dashIndex) && LRemain > pattern) {
                    LRemain -= static_cast<double>(pattern * WholeTurns(LRemain, pattern));
                    if (!(LRemain > dashRemain)) break;
                }
                LRemain -= dashRemain;
                if (++dashIndex == numInDashList) dashIndex = 0;
                dashRemain = DashLength(pGC, dashIndex);
            }
            restUnseen = true;
            break;
        }
        // Unseen dashes are skipped in bulk: their caps lie no further off.
        if (dashRemain == DashLength(pGC, dashIndex)) {
            if (!pattern) pattern = PatternLength(pGC);
            // Whole turns that end before anything can be seen.
            long long turns = WholeTurns(LRemain, pattern);
            const double before = seenFrom - reach - s0;
            if (before <= 0) turns = 0;
            while (turns > 0 && static_cast<double>(turns * pattern) >= before)
                turns = std::min(turns - 1, static_cast<long long>(before / pattern));
            if (turns > 0) {
                // The corners move by the sums the dash loop would make,
                // rounding included.
                double corners[4] = {vertices[V_RIGHT].x, vertices[V_RIGHT].y, vertices[V_BOTTOM].x,
                                     vertices[V_BOTTOM].y};
                SkipTurns(pGC, dx, dy, L, dashIndex, turns, corners);
                vertices[V_RIGHT] = {corners[0], corners[1]};
                vertices[V_BOTTOM] = {corners[2], corners[3]};
                slopes[V_RIGHT].k = vertices[V_RIGHT].x * dx + vertices[V_RIGHT].y * dy;
                const double d = static_cast<double>(turns * pattern);
                if (caps) {
                    rcenterx = x1 + ((s0 + d) * dx) / L;
                    rcentery = y1 + ((s0 + d) * dy) / L;
                }
                LRemain -= d;
                lcenterx = rcenterx;
                lcentery = rcentery;
                vertices[V_TOP] = vertices[V_RIGHT];
                vertices[V_LEFT] = vertices[V_BOTTOM];
                slopes[V_LEFT].k = -slopes[V_RIGHT].k;
                first = false;
                continue;
            }
        }
        double ddx = (dashRemain * dx) / L, ddy = (dashRemain * dy) / L;
        // A dash's caps sit at its own ends, however far along the segment.
        if (caps) {
            rcenterx = x1 + ((s0 + dashRemain) * dx) / L;
            rcentery = y1 + ((s0 + dashRemain) * dy) / L;
        }
        Move(vertices[V_RIGHT], ddx, ddy);
        Move(vertices[V_BOTTOM], ddx, ddy);
        slopes[V_RIGHT].k = vertices[V_RIGHT].x * dx + vertices[V_RIGHT].y * dy;
        if ((!onOff || !(dashIndex & 1)) && seen(s0, s0 + dashRemain)) {
            PolyVertex saveRight{}, saveBottom{};
            double saveK = 0;
            if (onOff && projecting) {
                saveRight = vertices[V_RIGHT];
                saveBottom = vertices[V_BOTTOM];
                saveK = slopes[V_RIGHT].k;
                if (!first) {
                    Move(vertices[V_TOP], -rdx, -rdy);
                    Move(vertices[V_LEFT], -rdx, -rdy);
                    recomputeK(slopes[V_LEFT], vertices[V_LEFT]);
                }
                Move(vertices[V_RIGHT], rdx, rdy);
                Move(vertices[V_BOTTOM], rdx, rdy);
                recomputeK(slopes[V_RIGHT], vertices[V_RIGHT]);
            }
            piece(x1, y1, dashIndex & 1);
            if (onOff && projecting) {
                vertices[V_RIGHT] = saveRight;
                vertices[V_BOTTOM] = saveBottom;
                slopes[V_RIGHT].k = saveK;
            }
        }
        // The caps go where the dash loop puts their centres, whether or
        // not the piece itself can be seen; an unseen disk costs nothing.
        if (onOff && !(dashIndex & 1) && round) {
            if (!first) {
                leftCap(&lcapFace);
                miLineArc(pDraw, pGC, pGC->fgPixel, spanData, &lcapFace, nullptr, lcenterx,
                          lcentery, FALSE);
            }
            if (dx < 0) {
                rcapFace.xa = vertices[V_BOTTOM].x;
                rcapFace.ya = vertices[V_BOTTOM].y;
                rcapFace.k = slopes[V_RIGHT].k;
            } else {
                rcapFace.xa = -vertices[V_RIGHT].x;
                rcapFace.ya = -vertices[V_RIGHT].y;
                rcapFace.k = -slopes[V_RIGHT].k;
            }
            miLineArc(pDraw, pGC, pGC->fgPixel, spanData, nullptr, &rcapFace, rcenterx, rcentery,
                      FALSE);
        }
        LRemain -= dashRemain;
        if (++dashIndex == numInDashList) dashIndex = 0;
        dashRemain = DashLength(pGC, dashIndex);
        lcenterx = rcenterx;
        lcentery = rcentery;
        vertices[V_TOP] = vertices[V_RIGHT];
        vertices[V_LEFT] = vertices[V_BOTTOM];
        slopes[V_LEFT].k = -slopes[V_RIGHT].k;
        first = false;
    }
    if ((!onOff || !(dashIndex & 1)) && !restUnseen) {
        Move(vertices[V_TOP], -dx, -dy);
        Move(vertices[V_LEFT], -dx, -dy);
        vertices[V_RIGHT] = {rdy, -rdx};
        vertices[V_BOTTOM] = {-rdy, rdx};
        if (projectRight) {
            Move(vertices[V_RIGHT], rdx, rdy);
            Move(vertices[V_BOTTOM], rdx, rdy);
            recomputeK(slopes[V_RIGHT], vertices[V_RIGHT]);
        } else {
            slopes[V_RIGHT].k = 0;
        }
        if (!first && onOff && projecting) {
            Move(vertices[V_TOP], -rdx, -rdy);
            Move(vertices[V_LEFT], -rdx, -rdy);
            recomputeK(slopes[V_LEFT], vertices[V_LEFT]);
        } else {
            slopes[V_LEFT].k += static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        }
        if (seen(L - LRemain, L)) piece(x2, y2, dashIndex & 1);
        if (!first && onOff && round) {
            LineFace f = {0, 0, dx, dy, x2, y2, 0};
            leftCap(&f);
            miLineArc(pDraw, pGC, pGC->fgPixel, spanData, &f, nullptr, rcenterx, rcentery, FALSE);
        }
    }
    dashRemain = static_cast<int>(dashRemain - LRemain);
    if (dashRemain <= 0) {
        if (++dashIndex == numInDashList) dashIndex = 0;
        dashRemain = DashLength(pGC, dashIndex);
    }
    leftFace->x = x1;
    leftFace->y = y1;
    leftFace->dx = dx;
    leftFace->dy = dy;
    leftFace->xa = rdy;
    leftFace->ya = -rdx;
    leftFace->k = k;
    rightFace->x = x2;
    rightFace->y = y2;
    rightFace->dx = -dx;
    rightFace->dy = -dy;
    rightFace->xa = -rdy;
    rightFace->ya = rdx;
    rightFace->k = k;
    *pDashIndex = dashIndex;
    *pDashOffset = DashLength(pGC, dashIndex) - dashRemain;
}

} // namespace

void miWideDashSegment(Drawable* pDraw, GC* pGC, LineSpanData* spanData, int* pDashOffset,
                       int* pDashIndex, int x1, int y1, int x2, int y2, Bool projectLeft,
                       Bool projectRight, LineFace* leftFace, LineFace* rightFace) {
    WideDashSegment(pDraw, pGC, spanData, nullptr, pDashOffset, pDashIndex, x1, y1, x2, y2,
                    projectLeft, projectRight, leftFace, rightFace);
}

void miWideDash(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts) {
    if (pGC->lineWidth == 0) {
        miZeroDashLine(pDraw, pGC, mode, npt, pPts);
        return;
    }
    if (pGC->lineStyle == LineDoubleDash &&
        (pGC->fillStyle == FillOpaqueStippled || pGC->fillStyle == FillTiled)) {
        miWideLine(pDraw, pGC, mode, npt, pPts);
        return;
    }
    if (npt <= 0 || pGC->numInDashList == 0) return;
    LineSpanData spanDataRec;
    LineSpanData* spanData = miSetupSpanData(pGC, &spanDataRec, npt);
    // Pieces drawn straight to the drawable go in batches.
    std::optional<PieceBatch> batch;
    if (!spanData && !PieceBatch::Busy()) batch.emplace(pDraw, pGC);
    long x2 = pPts->x, y2 = pPts->y;
    Bool selfJoin = FALSE;
    if (npt > 1) {
        long xs = x2, ys = y2;
        if (mode == CoordModePrevious) {
            for (int i = 1; i < npt; i++) {
                xs += pPts[i].x;
                ys += pPts[i].y;
            }
        } else {
            xs = pPts[npt - 1].x;
            ys = pPts[npt - 1].y;
        }
        selfJoin = xs == x2 && ys == y2;
    }
    Bool projectLeft = pGC->capStyle == CapProjecting && !selfJoin;
    Bool projectRight = FALSE;
    int dashIndex = 0, dashOffset = 0;
    miStepDash(static_cast<int>(pGC->dashOffset), &dashIndex, pGC->dash, pGC->numInDashList,
               &dashOffset);
    bool doubleDash = pGC->lineStyle == LineDoubleDash;
    LineFace leftFace, rightFace, prevRightFace, firstFace;
    Bool first = TRUE, somethingDrawn = FALSE, firstIsFg = FALSE, prevIsFg = FALSE;
    Bool endIsFg = FALSE;
    unsigned long pixel = pGC->fgPixel;
    for (int i = 1; i < npt; i++) {
        long x1 = x2, y1 = y2;
        if (mode == CoordModePrevious) {
            x2 += pPts[i].x;
            y2 += pPts[i].y;
        } else {
            x2 = pPts[i].x;
            y2 = pPts[i].y;
        }
        if (x1 == x2 && y1 == y2) continue;
        somethingDrawn = TRUE;
        if (i == npt - 1 && pGC->capStyle == CapProjecting) projectRight = !(selfJoin && firstIsFg);
        int prevDashIndex = dashIndex;
        WideDashSegment(pDraw, pGC, spanData, batch ? &*batch : nullptr, &dashOffset, &dashIndex,
                        static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                        static_cast<int>(y2), projectLeft, projectRight, &leftFace, &rightFace);
        // Where the order of the colours counts, the joins come after the
        // segment's pieces.
        if (batch && !batch->AnyOrder()) batch->Flush();
        Bool startIsFg = !(prevDashIndex & 1);
        endIsFg = ((dashIndex & 1) != 0) ^ (dashOffset != 0);
        if (doubleDash || startIsFg) {
            pixel = startIsFg ? pGC->fgPixel : pGC->bgPixel;
            if (first || (pGC->lineStyle == LineOnOffDash && !prevIsFg)) {
                if (first && selfJoin) {
                    firstFace = leftFace;
                    firstIsFg = startIsFg;
                } else if (pGC->capStyle == CapRound) {
                    miLineArc(pDraw, pGC, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, TRUE);
                }
            } else {
                miLineJoin(pDraw, pGC, pixel, spanData, &leftFace, &prevRightFace);
            }
        }
        prevRightFace = rightFace;
        prevIsFg = endIsFg;
        first = FALSE;
        projectLeft = FALSE;
    }
    if (somethingDrawn) {
        if (doubleDash || endIsFg) {
            pixel = endIsFg ? pGC->fgPixel : pGC->bgPixel;
            if (selfJoin && (doubleDash || firstIsFg))
                miLineJoin(pDraw, pGC, pixel, spanData, &firstFace, &prevRightFace);
            else if (pGC->capStyle == CapRound)
                miLineArc(pDraw, pGC, pixel, spanData, nullptr, &prevRightFace, 0.0, 0.0, TRUE);
        } else if (selfJoin && firstIsFg) {
            // The line ends in an off dash: the start still needs its cap.
            if (pGC->capStyle == CapProjecting)
                miLineProjectingCap(pDraw, pGC, pGC->fgPixel, spanData, &firstFace);
            else if (pGC->capStyle == CapRound)
                miLineArc(pDraw, pGC, pGC->fgPixel, spanData, &firstFace, nullptr, 0.0, 0.0, TRUE);
        }
    } else if (doubleDash || !(dashIndex & 1)) {
        pixel = (dashIndex & 1) ? pGC->bgPixel : pGC->fgPixel;
        int w = static_cast<int>(pGC->lineWidth);
        if (pGC->capStyle == CapRound) {
            miLineArc(pDraw, pGC, pixel, spanData, nullptr, nullptr, static_cast<double>(x2),
                      static_cast<double>(y2), FALSE);
        } else if (pGC->capStyle == CapProjecting) {
            miFillRectPolyHelper(pDraw, pGC, pixel, spanData, static_cast<int>(x2) - (w >> 1),
                                 static_cast<int>(y2) - (w >> 1), w, w);
        }
    }
    if (spanData) miCleanupSpanData(pDraw, pGC, spanData);
}
