// Dashed lines of any width: each segment cut at the dash boundaries into
// quadrilaterals drawn with the wide-line pieces, the dash position
// carried from segment to segment.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "render/miaddturns.h"
#include "render/miline.h"
#include "render/miwideline.h"

PieceSink* miDashCover = nullptr;

namespace {

constexpr int CoordModePrevious = 1;

// Whether the request's cover of this call is full: nothing later can
// change a pixel.
bool CoverFull();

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

// Kept by direction and corners, two ways a slot: the lines of a polyline
// going to and fro, each starting at one of a few dash phases, share them.
constexpr int TurnMemoSlots = 32;
TurnMemo turnMemos[TurnMemoSlots];
unsigned turnMemoVictim = 0;

unsigned TurnMemoSlot(int dx, int dy, const double* corners) {
    std::uint64_t h = static_cast<std::uint32_t>(dx) * 0x9e3779b97f4a7c15ULL ^
                      static_cast<std::uint32_t>(dy) * 0xc2b2ae3d27d4eb4fULL;
    for (int i = 0; i < 4; i++)
        h = (h ^ miturns::Bits(corners[i])) * 0x100000001b3ULL;
    return static_cast<unsigned>(h >> 40) % TurnMemoSlots & ~1u;
}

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
    const unsigned slot = TurnMemoSlot(dx, dy, corners);
    for (unsigned w = 0; w < 2; w++)
        if (turnMemos[slot + w].Same(dx, dy, corners, lengths, n)) m = &turnMemos[slot + w];
    long long left = turns;
    const double* at = corners;
    if (m && m->turns <= turns) {
        left = turns - m->turns;
        at = m->at;
    }
    if (!m) {
        m = &turnMemos[slot + (turnMemoVictim++ & 1)];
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

// The FillSpans calls of a batch, in order, kept while they fit.
struct Recording {
    static constexpr int MaxSpans = 96, MaxCalls = 8;
    struct Call {
        bool odd, sorted;
        int first, count;
    };
    Call calls[MaxCalls];
    Point points[MaxSpans];
    int widths[MaxSpans];
    int ncalls = 0, nspans = 0;
    bool whole = true; // every call was kept
    void Add(bool odd, bool sorted, int n, const Point* pts, const int* w) {
        if (!whole || ncalls == MaxCalls || n > MaxSpans - nspans) {
            whole = false;
            return;
        }
        calls[ncalls++] = {odd, sorted, nspans, n};
        std::copy(pts, pts + n, points + nspans);
        std::copy(w, w + n, widths + nspans);
        nspans += n;
    }
};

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
        if (!odd && miDashCover && miDashCover->Holds(first, last)) return true;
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
    // Where the FillSpans calls are copied to; a piece drawn past the
    // batch spoils the copy.
    void Record(Recording* r) { recording_ = r; }
    void Spoil() {
        if (recording_) recording_->whole = false;
    }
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
            if (recording_) recording_->Add(odd, k.sorted, n, k.points, k.widths);
            if (odd) {
                ForegroundSwap swap(pDraw_, pGC_, pGC_->bgPixel);
                pGC_->ops->FillSpans(pDraw_, pGC_, n, k.points, k.widths, k.sorted);
            } else {
                if (miDashCover) miDashCover->Take(0, n, k.points, k.widths);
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
    Recording* recording_ = nullptr;
};

// A segment's length and the half width across it, as the dash loop and
// the faces use them.
struct SegmentShape {
    double L, rdx, rdy;
};

SegmentShape ShapeOf(GC* pGC, int dx, int dy) {
    const double l = static_cast<double>(pGC->lineWidth) / 2.0;
    if (dx == 0) return {dy < 0 ? -static_cast<double>(dy) : dy, 0, dy < 0 ? -l : l};
    if (dy == 0) return {dx < 0 ? -static_cast<double>(dx) : dx, dx < 0 ? -l : l, 0};
    // Lines of a request often share their direction.
    static int lastDx = 0, lastDy = 0;
    static double lastL = 0;
    if (dx != lastDx || dy != lastDy) {
        lastL = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        lastDx = dx;
        lastDy = dy;
    }
    return {lastL, (l * dx) / lastL, (l * dy) / lastL};
}

void SegmentFaces(GC* pGC, int x1, int y1, int x2, int y2, LineFace* leftFace,
                  LineFace* rightFace) {
    const int dx = x2 - x1, dy = y2 - y1;
    const SegmentShape sh = ShapeOf(pGC, dx, dy);
    const double k = static_cast<double>(pGC->lineWidth) / 2.0 * sh.L;
    *leftFace = {sh.rdy, -sh.rdx, dx, dy, x1, y1, k};
    *rightFace = {-sh.rdy, sh.rdx, -dx, -dy, x2, y2, k};
}

// The dash position after a segment of length L, as the dash loop leaves
// it: every length it takes off is whole and L is far below 2^53, so the
// subtractions are exact in any grouping.
void AdvanceDash(GC* pGC, double L, long long pattern, int* pDashIndex, int* pDashOffset) {
    const int n = pGC->numInDashList;
    int dashIndex = *pDashIndex;
    int dashRemain = DashLength(pGC, dashIndex) - *pDashOffset;
    if (dashRemain <= 0) dashRemain = 1;
    double LRemain = L;
    while (LRemain > dashRemain) {
        if (dashRemain == DashLength(pGC, dashIndex) && LRemain > pattern) {
            LRemain -= static_cast<double>(pattern * WholeTurns(LRemain, pattern));
            if (!(LRemain > dashRemain)) break;
        }
        LRemain -= dashRemain;
        if (++dashIndex == n) dashIndex = 0;
        dashRemain = DashLength(pGC, dashIndex);
    }
    dashRemain = static_cast<int>(dashRemain - LRemain);
    if (dashRemain <= 0) {
        if (++dashIndex == n) dashIndex = 0;
        dashRemain = DashLength(pGC, dashIndex);
    }
    *pDashIndex = dashIndex;
    *pDashOffset = DashLength(pGC, dashIndex) - dashRemain;
}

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
    const SegmentShape shape = ShapeOf(pGC, dx, dy);
    const double L = shape.L, rdx = shape.rdx, rdy = shape.rdy;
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
        batch->Spoil();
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
    // Every pixel a piece or cap draws lies within l + 1 of the line, so
    // the pieces seen are those within reach of the box: within reach of
    // the disk round it, at least.  Slanted lines are cut far shorter
    // this way than by the slabs.
    if (b.x2 - b.x1 < (1L << 20) && b.y2 - b.y1 < (1L << 20) && b.x1 > -(1L << 20) &&
        b.y1 > -(1L << 20)) {
        const double cx = (static_cast<double>(b.x1) + static_cast<double>(b.x2)) / 2 - x1;
        const double cy = (static_cast<double>(b.y1) + static_cast<double>(b.y2)) / 2 - y1;
        const double rho =
            std::hypot(static_cast<double>(b.x2 - b.x1 + 1), static_cast<double>(b.y2 - b.y1 + 1)) /
                2 +
            1;
        const double R = reach + rho, along = (cx * dx + cy * dy) / L,
                     across = std::fabs(cx * dy - cy * dx) / L;
        if (across > R) {
            seenFrom = L + 2 * reach;
            seenTo = -2 * reach;
        } else {
            const double half = std::sqrt(R * R - across * across);
            seenFrom = std::max(seenFrom, along - half);
            seenTo = std::min(seenTo, along + half);
        }
    }
    // Nothing on the segment comes near: only the dash position moves.
    if (seenFrom > L + reach) seenTo = -2 * reach;
    auto seen = [&](double s0, double s1) {
        return s1 + reach >= seenFrom && s0 - reach <= seenTo;
    };
    long long pattern = 0;
    bool restUnseen = false;

    while (LRemain > dashRemain) {
        const double s0 = L - LRemain;
        if (s0 - reach > seenTo || CoverFull()) {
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
    SegmentFaces(pGC, x1, y1, x2, y2, leftFace, rightFace);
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

namespace {

// What the steps of one line share.
struct DashLine {
    Drawable* pDraw;
    GC* pGC;
    LineSpanData* spanData;
    PieceBatch* batch;
    bool doubleDash;
    Bool selfJoin;
};

// One segment and then the join or cap at its start, the dash position
// moved on past it.  prevRightFace: the right face of the segment before,
// unless first.
// Without body, the segment's own pieces are left out (and the dash
// position stays).
void DashStep(const DashLine& d, int* dashOffset, int* dashIndex, int x1, int y1, int x2, int y2,
              Bool projectLeft, Bool projectRight, bool first, bool prevIsFg,
              LineFace* prevRightFace, LineFace* leftFace, LineFace* rightFace, bool body = true) {
    GC* pGC = d.pGC;
    const int startIndex = *dashIndex;
    if (body)
        WideDashSegment(d.pDraw, pGC, d.spanData, d.batch, dashOffset, dashIndex, x1, y1, x2, y2,
                        projectLeft, projectRight, leftFace, rightFace);
    else
        SegmentFaces(pGC, x1, y1, x2, y2, leftFace, rightFace);
    // Where the order of the colours counts, the joins come after the
    // segment's pieces.
    if (d.batch && !d.batch->AnyOrder()) d.batch->Flush();
    const bool startIsFg = !(startIndex & 1);
    if (!d.doubleDash && !startIsFg) return;
    const unsigned long pixel = startIsFg ? pGC->fgPixel : pGC->bgPixel;
    if (first || (pGC->lineStyle == LineOnOffDash && !prevIsFg)) {
        if (!(first && d.selfJoin) && pGC->capStyle == CapRound)
            miLineArc(d.pDraw, pGC, pixel, d.spanData, leftFace, nullptr, 0.0, 0.0, TRUE);
    } else {
        miLineJoin(d.pDraw, pGC, pixel, d.spanData, leftFace, prevRightFace);
    }
}

// The join or caps after the last segment.
void DashEnd(const DashLine& d, bool endIsFg, bool firstIsFg, LineFace* firstFace,
             LineFace* lastRightFace) {
    GC* pGC = d.pGC;
    if (d.doubleDash || endIsFg) {
        const unsigned long pixel = endIsFg ? pGC->fgPixel : pGC->bgPixel;
        if (d.selfJoin && (d.doubleDash || firstIsFg))
            miLineJoin(d.pDraw, pGC, pixel, d.spanData, firstFace, lastRightFace);
        else if (pGC->capStyle == CapRound)
            miLineArc(d.pDraw, pGC, pixel, d.spanData, nullptr, lastRightFace, 0.0, 0.0, TRUE);
    } else if (d.selfJoin && firstIsFg) {
        // The line ends in an off dash: the start still needs its cap.
        if (pGC->capStyle == CapProjecting)
            miLineProjectingCap(d.pDraw, pGC, pGC->fgPixel, d.spanData, firstFace);
        else if (pGC->capStyle == CapRound)
            miLineArc(d.pDraw, pGC, pGC->fgPixel, d.spanData, firstFace, nullptr, 0.0, 0.0, TRUE);
    }
}

bool EndIsFg(int dashIndex, int dashOffset) {
    return ((dashIndex & 1) != 0) ^ (dashOffset != 0);
}

// Whether the raster function gives each pixel what the last piece over it
// says, the earlier ones lost: pieces may then be drawn last first, and
// those hidden by later ones left out.  The span groups keep just that; so
// does a function that ignores the destination, and one that changes
// nothing the second time where a line has one colour.
bool LastPieceWins(GC* pGC, LineSpanData* spanData) {
    if (spanData) return true;
    // Without groups the joins of width 1 are drawn apart from the pieces.
    if (pGC->lineWidth < 2 || pGC->fillStyle != FillSolid) return false;
    const int alu = pGC->alu & 15;
    auto f = [alu](int src, int dst) { return (alu >> ((1 - src) * 2 + (1 - dst))) & 1; };
    const bool ignoresDst = f(0, 0) == f(0, 1) && f(1, 0) == f(1, 1);
    return ignoresDst || (pGC->lineStyle == LineOnOffDash && !miCarefulAlu(alu));
}

// The pixels the clip's box can show, each taken by the first piece handed
// in (the last drawn) and kept with its colour; the pieces of one step are
// handed over last first.
class Coverage final : public PieceSink {
  public:
    // Boxes this large are not worth the bits.
    static constexpr long MaxPixels = 1L << 22;

    bool Init(const SpanBounds& b) {
        if (b.x1 <= LONG_MIN / 8 || b.y1 <= LONG_MIN / 8 || b.x2 < b.x1 || b.y2 < b.y1)
            return false;
        const long cols = b.x2 - b.x1 + 1, rows = b.y2 - b.y1 + 1;
        if (cols > MaxPixels || rows > MaxPixels || cols * rows > MaxPixels) return false;
        b_ = b;
        taken_count_ = 0;
        cols_ = cols;
        rows_ = rows;
        words_ = (cols + 63) / 64;
        const auto n = static_cast<unsigned long>(words_ * rows);
        taken_ = XPtrCallocArray<std::uint64_t>(n);
        bg_ = XPtrCallocArray<std::uint64_t>(n);
        rowTaken_ = XPtrCallocArray<long>(static_cast<unsigned long>(rows));
        return taken_ && bg_ && rowTaken_;
    }
    void Take(int colour, int count, const Point* points, const int* widths) override {
        if (failed_ || count <= 0) return;
        if (!Grow(spans_, spanRoom_, spanCount_ + count) ||
            !Grow(pieces_, pieceRoom_, pieceCount_ + 1)) {
            failed_ = true;
            return;
        }
        pieces_.get()[pieceCount_++] = {colour, spanCount_, count};
        for (int i = 0; i < count; i++)
            spans_.get()[spanCount_++] = {points[i], widths[i]};
    }
    bool Holds(long y1, long y2) override {
        for (long y = std::max(y1, b_.y1); y <= std::min(y2, b_.y2); y++)
            if (rowTaken_[static_cast<unsigned long>(y - b_.y1)] != cols_) return false;
        return true;
    }
    // The step's pieces, last first, take what is left; false when room ran
    // out on the way.
    bool Settle() {
        for (long p = pieceCount_ - 1; p >= 0; p--) {
            const Piece& piece = pieces_.get()[p];
            for (long i = piece.first; i < piece.first + piece.count; i++)
                Put(piece.colour, spans_.get()[i]);
        }
        pieceCount_ = spanCount_ = 0;
        return !failed_;
    }
    bool Full() const { return taken_count_ == cols_ * rows_; }
    // Whether every pixel within one column of the rectangle a + t u + s n
    // (n square to the unit u; t0 <= t <= t1, |s| <= h), on the rows it
    // meets, is taken: the pieces inside it add nothing.  Span coordinates.
    bool HoldsBand(double ax, double ay, double ux, double uy, double t0, double t1,
                   double h) const {
        constexpr double e = 1.0e-6;
        const double nx = -uy, ny = ux;
        const double ylo = ay + std::min(t0 * uy, t1 * uy) - h * std::fabs(ny);
        const double yhi = ay + std::max(t0 * uy, t1 * uy) + h * std::fabs(ny);
        if (!(ylo > -1.0e9 && yhi < 1.0e9)) return false;
        const long r0 = std::max(b_.y1, static_cast<long>(std::ceil(ylo - e)));
        const long r1 = std::min(b_.y2, static_cast<long>(std::floor(yhi + e)));
        for (long y = r0; y <= r1; y++) {
            const double dy = static_cast<double>(y) - ay;
            double xl = -1.0e9, xr = 1.0e9;
            // lo <= x * c <= hi, x from a.
            auto clip = [&](double c, double lo, double hi) {
                if (std::fabs(c) < 1.0e-12) {
                    if (lo > 0 || hi < 0) xl = 1, xr = 0;
                    return;
                }
                double p = lo / c, q = hi / c;
                if (c < 0) std::swap(p, q);
                xl = std::max(xl, p);
                xr = std::min(xr, q);
            };
            clip(ux, t0 - dy * uy - e, t1 - dy * uy + e);
            clip(nx, -h - dy * ny - e, h - dy * ny + e);
            if (xl > xr) continue;
            const long c0 = std::max(b_.x1, static_cast<long>(std::ceil(ax + xl - 1 - e)));
            const long c1 = std::min(b_.x2, static_cast<long>(std::floor(ax + xr + 1 + e)));
            if (c0 <= c1 && !RowTaken(y - b_.y1, c0 - b_.x1, c1 - b_.x1)) return false;
        }
        return true;
    }
    // Each colour's pixels through FillSpans, the background first.
    void Draw(Drawable* pDraw, GC* pGC, bool skipFg, bool skipBg) {
        for (int colour : {1, 0}) {
            if (colour ? skipBg : skipFg) continue;
            ForegroundSwap swap(pDraw, pGC, colour ? pGC->bgPixel : pGC->fgPixel);
            Point pts[Chunk];
            int widths[Chunk];
            int n = 0;
            for (long r = 0; r < rows_; r++) {
                const std::uint64_t* taken = taken_.get() + r * words_;
                const std::uint64_t* bg = bg_.get() + r * words_;
                long start = -1;
                for (long x = 0; x <= cols_; x++) {
                    bool on = false;
                    if (x < cols_) {
                        const std::uint64_t bit = 1ULL << (x & 63);
                        const std::uint64_t t = taken[x >> 6], c = bg[x >> 6];
                        // Whole words of nothing are stepped over.
                        if (start < 0 && (x & 63) == 0 && !(t & (colour ? c : ~c))) {
                            x += 63;
                            continue;
                        }
                        on = (t & bit) && (((c & bit) != 0) == (colour != 0));
                    }
                    if (on && start < 0) start = x;
                    if (!on && start >= 0) {
                        pts[n] = {static_cast<INT16>(b_.x1 + start), static_cast<INT16>(b_.y1 + r)};
                        widths[n] = static_cast<int>(x - start);
                        start = -1;
                        if (++n == Chunk) {
                            if (!colour && miDashCover) miDashCover->Take(0, n, pts, widths);
                            pGC->ops->FillSpans(pDraw, pGC, n, pts, widths, TRUE);
                            n = 0;
                        }
                    }
                }
            }
            if (n) {
                if (!colour && miDashCover) miDashCover->Take(0, n, pts, widths);
                pGC->ops->FillSpans(pDraw, pGC, n, pts, widths, TRUE);
            }
        }
    }
    // Pixels noted straight away, a row's span at a time.
    void Mark(const Point& at, int width) { Put(0, {at, width}); }
    // The bits given back; Init makes it ready again.
    void Free() {
        taken_.reset();
        bg_.reset();
        rowTaken_.reset();
        cols_ = rows_ = words_ = taken_count_ = 0;
    }

  private:
    static constexpr int Chunk = 256;
    struct Span {
        Point at;
        int width;
    };
    struct Piece {
        int colour;
        long first, count;
    };
    template <class T> static bool Grow(XPtr<T>& p, long& room, long want) {
        if (want <= room) return true;
        const long n = std::max(want, 2 * room + 64);
        T* grown = XreallocArray<T>(p.get(), static_cast<unsigned long>(n));
        if (!grown) return false;
        (void)p.release();
        p.reset(grown);
        room = n;
        return true;
    }
    static std::uint64_t Bits(long lo, long hi) {
        return (hi == 63 ? ~0ULL : (1ULL << (hi + 1)) - 1) & ~((1ULL << lo) - 1);
    }
    bool RowTaken(long r, long x0, long x1) const {
        if (rowTaken_[static_cast<unsigned long>(r)] == cols_) return true;
        const std::uint64_t* taken = taken_.get() + r * words_;
        for (long w = x0 >> 6; w <= x1 >> 6; w++) {
            const std::uint64_t bits =
                Bits(std::max(x0, w * 64) - w * 64, std::min(x1, w * 64 + 63) - w * 64);
            if ((taken[w] & bits) != bits) return false;
        }
        return true;
    }
    void Put(int colour, const Span& s) {
        const long r = s.at.y - b_.y1;
        const long x0 = std::max<long>(s.at.x, b_.x1) - b_.x1;
        const long x1 = std::min<long>(static_cast<long>(s.at.x) + s.width - 1, b_.x2) - b_.x1;
        if (r < 0 || r >= rows_ || x1 < x0) return;
        std::uint64_t* taken = taken_.get() + r * words_;
        std::uint64_t* bg = bg_.get() + r * words_;
        long added = 0;
        for (long w = x0 >> 6; w <= x1 >> 6; w++) {
            const std::uint64_t bits =
                Bits(std::max(x0, w * 64) - w * 64, std::min(x1, w * 64 + 63) - w * 64);
            const std::uint64_t fresh = bits & ~taken[w];
            if (!fresh) continue;
            taken[w] |= fresh;
            if (colour) bg[w] |= fresh;
            added += __builtin_popcountll(fresh);
        }
        rowTaken_[static_cast<unsigned long>(r)] += added;
        taken_count_ += added;
    }
    SpanBounds b_{};
    long cols_ = 0, rows_ = 0, words_ = 0, taken_count_ = 0;
    XPtr<std::uint64_t> taken_, bg_;
    XPtr<long> rowTaken_;
    XPtr<Span> spans_;
    XPtr<Piece> pieces_;
    long spanRoom_ = 0, spanCount_ = 0, pieceRoom_ = 0, pieceCount_ = 0;
    bool failed_ = false;
};

// The steps already drawn on the way back: a step is a function of its
// segment, the one before it (for the join), its dash position and its
// caps, so the same again finds every pixel it would draw taken.
class StepsSeen {
  public:
    struct Key {
        int x1, y1, x2, y2, px, py;
        std::uint32_t dash, flags;
        bool operator==(const Key&) const = default;
    };
    bool Init(int npt) {
        slots_ = 64;
        while (slots_ < 4096 && slots_ < 2L * npt)
            slots_ *= 2;
        table_ = XPtrCallocArray<Entry>(static_cast<unsigned long>(slots_));
        return static_cast<bool>(table_);
    }
    // True when the key was seen; else it is kept, while there is room.
    bool Seen(const Key& k) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (std::uint32_t v :
             {static_cast<std::uint32_t>(k.x1), static_cast<std::uint32_t>(k.y1),
              static_cast<std::uint32_t>(k.x2), static_cast<std::uint32_t>(k.y2),
              static_cast<std::uint32_t>(k.px), static_cast<std::uint32_t>(k.py), k.dash, k.flags})
            h = (h ^ v) * 0x100000001b3ULL;
        for (long n = 0, i = static_cast<long>(h >> 32) & (slots_ - 1); n < slots_;
             n++, i = (i + 1) & (slots_ - 1)) {
            Entry& e = table_.get()[i];
            if (!e.used) {
                if (2 * (used_ + 1) > slots_) return false;
                e = {true, k};
                used_++;
                return false;
            }
            if (e.key == k) return true;
        }
        return false;
    }

  private:
    struct Entry {
        bool used;
        Key key;
    };
    XPtr<Entry> table_;
    long slots_ = 0, used_ = 0;
};

// Long lines whose last pieces hide the earlier ones: the dash position at
// every segment's start is found first (it needs no geometry), then the
// steps are drawn from the last back, each pixel taken by the first piece
// to reach it, until every pixel the clip's box can show is taken.  False,
// with nothing drawn, where that cannot be done.
bool DrawLastFirst(Drawable* pDraw, GC* pGC, LineSpanData* groups, int mode, int npt, Point* pPts,
                   Bool selfJoin, int dashIndex, int dashOffset) {
    constexpr int MinPoints = 16;
    if (npt < MinPoints || !LastPieceWins(pGC, groups)) return false;
    Coverage cover;
    StepsSeen seen;
    if (!cover.Init(miSpanBounds(pDraw, pGC)) || !seen.Init(npt)) return false;
    // The dash position at the start of the segment to each point (the
    // index and the offset, below a dash's 256).
    XPtr<std::uint32_t> at = XPtrArray<std::uint32_t>(static_cast<unsigned long>(npt));
    if (!at) return false;
    const long long pattern = PatternLength(pGC);
    long x = pPts->x, y = pPts->y;
    int lastDrawn = -1, firstDrawn = -1;
    LineFace firstFace{}, unused;
    for (int i = 1; i < npt; i++) {
        const long x1 = x, y1 = y;
        if (mode == CoordModePrevious) {
            x += pPts[i].x;
            y += pPts[i].y;
        } else {
            x = pPts[i].x;
            y = pPts[i].y;
        }
        at.get()[i] =
            static_cast<std::uint32_t>(dashIndex) << 8 | static_cast<std::uint32_t>(dashOffset);
        if (x1 == x && y1 == y) continue;
        if (firstDrawn < 0) {
            firstDrawn = i;
            // For a closed line's last join.
            SegmentFaces(pGC, static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x),
                         static_cast<int>(y), &firstFace, &unused);
        }
        lastDrawn = i;
        const int dx = static_cast<int>(x) - static_cast<int>(x1),
                  dy = static_cast<int>(y) - static_cast<int>(y1);
        AdvanceDash(pGC, ShapeOf(pGC, dx, dy).L, pattern, &dashIndex, &dashOffset);
    }
    if (lastDrawn < 0) return false;
    const bool doubleDash = pGC->lineStyle == LineDoubleDash;
    const bool projecting = pGC->capStyle == CapProjecting;
    auto indexAt = [&](int i) { return static_cast<int>(at.get()[i] >> 8); };
    auto offsetAt = [&](int i) { return static_cast<int>(at.get()[i] & 0xff); };
    // The points walked back from the last.
    long px = x, py = y;
    auto pointBefore = [&](int i) {
        if (mode == CoordModePrevious) {
            px -= pPts[i].x;
            py -= pPts[i].y;
        } else {
            px = pPts[i - 1].x;
            py = pPts[i - 1].y;
        }
    };
    LineSpanData capture;
    miInitSpanGroup(&capture.fgGroup);
    miInitSpanGroup(&capture.bgGroup);
    capture.sink = &cover;
    const DashLine d{pDraw, pGC, &capture, nullptr, doubleDash, selfJoin};
    const bool firstIsFg = selfJoin && !(indexAt(firstDrawn) & 1);
    // A segment's pieces and the caps of its dashes lie within half the
    // width of it, and of its ends along it; disks a pixel further.
    const double half = static_cast<double>(pGC->lineWidth) / 2.0;
    const double side =
        half + (pGC->lineStyle == LineOnOffDash && pGC->capStyle == CapRound ? 1.0 : 0.0);
    const long ox = pGC->miTranslate ? pDraw->x : 0, oy = pGC->miTranslate ? pDraw->y : 0;
    auto BodyHidden = [&](int x1, int y1, int x2, int y2) {
        const int dx = x2 - x1, dy = y2 - y1;
        const double L = ShapeOf(pGC, dx, dy).L;
        return cover.HoldsBand(static_cast<double>(x1 + ox), static_cast<double>(y1 + oy), dx / L,
                               dy / L, -side, L + side, side);
    };
    // The segments from the last back, (sx, sy) to (ex, ey) the one to
    // point i; the walk stands at its start.
    int i = npt - 1;
    for (; i > lastDrawn; i--)
        pointBefore(i);
    long ex = px, ey = py;
    pointBefore(i);
    long sx = px, sy = py;
    LineFace lastLeft, lastRight;
    SegmentFaces(pGC, static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(ex),
                 static_cast<int>(ey), &lastLeft, &lastRight);
    DashEnd(d, EndIsFg(dashIndex, dashOffset), firstIsFg, &firstFace, &lastRight);
    if (!cover.Settle()) return false;
    // (sx, sy)-(ex, ey) is segment i; px, py its start.
    while (i > 0 && !cover.Full()) {
        // The segment drawn before this one, for its right face.
        int j = i - 1;
        long bx = px, by = py; // its end, this one's start
        while (j >= firstDrawn && j > 0) {
            pointBefore(j);
            if (px != bx || py != by) break;
            j--;
        }
        const bool first = i == firstDrawn;
        LineFace prevLeft, prevRight;
        if (!first)
            SegmentFaces(pGC, static_cast<int>(px), static_cast<int>(py), static_cast<int>(bx),
                         static_cast<int>(by), &prevLeft, &prevRight);
        int index = indexAt(i), offset = offsetAt(i);
        const Bool projectLeft = projecting && !selfJoin && first;
        const Bool projectRight =
            i == npt - 1 && projecting ? static_cast<Bool>(!(selfJoin && firstIsFg)) : FALSE;
        const StepsSeen::Key key = {static_cast<int>(sx),
                                    static_cast<int>(sy),
                                    static_cast<int>(ex),
                                    static_cast<int>(ey),
                                    first ? 0 : static_cast<int>(px),
                                    first ? 0 : static_cast<int>(py),
                                    at.get()[i],
                                    (first ? 1u : 0u) | (projectLeft ? 2u : 0u) |
                                        (projectRight ? 4u : 0u)};
        LineFace left, right;
        if (!seen.Seen(key))
            DashStep(d, &offset, &index, static_cast<int>(sx), static_cast<int>(sy),
                     static_cast<int>(ex), static_cast<int>(ey), projectLeft, projectRight, first,
                     EndIsFg(indexAt(i), offsetAt(i)), &prevRight, &left, &right,
                     !BodyHidden(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(ex),
                                 static_cast<int>(ey)));
        if (!cover.Settle()) return false;
        if (first) break;
        ex = bx;
        ey = by;
        sx = px;
        sy = py;
        i = j;
    }
    const bool fgNoop = LeavesAlone(pDraw, pGC, pGC->fgPixel) && !groups;
    const bool bgNoop = LeavesAlone(pDraw, pGC, pGC->bgPixel) && !groups;
    cover.Draw(pDraw, pGC, fgNoop, bgNoop);
    return true;
}

// What a pixel's source and the function applied to it depend on: the
// same again between two calls lets the cover go on.
struct CoverKey {
    Drawable* pDraw;
    GC* pGC;
    CARD32 drawSerial, gcSerial, planemask, fgPixel;
    unsigned alu, fillStyle, tileIsPixel, miTranslate;
    const void* tile;
    CARD32 tilePixel;
    const Pixmap* stipple;
    int patX, patY, x, y;
    SpanBounds box;
    bool operator==(const CoverKey&) const = default;
};

CoverKey CoverKeyOf(Drawable* pDraw, GC* pGC) {
    return {pDraw,
            pGC,
            pDraw->serialNumber,
            pGC->serialNumber,
            pGC->planemask,
            pGC->fgPixel,
            pGC->alu & 15u,
            pGC->fillStyle,
            pGC->tileIsPixel,
            pGC->miTranslate,
            pGC->tileIsPixel ? nullptr : static_cast<const void*>(pGC->tile.pixmap),
            pGC->tileIsPixel ? pGC->tile.pixel : 0,
            pGC->stipple,
            pGC->patOrg.x,
            pGC->patOrg.y,
            pDraw->x,
            pDraw->y,
            miSpanBounds(pDraw, pGC)};
}

// The pixels of the clip's box drawn so far in this request.
class RequestCover final : public PieceSink {
  public:
    bool Init(const SpanBounds& b) { return cover_.Init(b); }
    void Free() { cover_.Free(); }
    void Take(int colour, int count, const Point* points, const int* widths) override {
        if (colour) return;
        for (int i = 0; i < count; i++)
            cover_.Mark(points[i], widths[i]);
    }
    bool Holds(long y1, long y2) override { return cover_.Holds(y1, y2); }
    bool Full() const { return cover_.Full(); }

  private:
    Coverage cover_;
};

// The open request and its cover.  The cover outlives a call only while
// a request is open and the key stays the same; grouped calls keep it for
// themselves alone (their groups are drawn at their end).
struct CoverState {
    int requests = 0;
    bool valid = false;
    CoverKey key{};
    RequestCover cover;
    void Reset() {
        valid = false;
        cover.Free();
    }
};
CoverState coverState;
RequestCover* activeCover = nullptr;

bool CoverFull() {
    return activeCover && activeCover->Full();
}

// The cover for one call of miWideDash.
class CoverUse {
  public:
    CoverUse(Drawable* pDraw, GC* pGC, bool grouped)
        : prevSink_(miDashCover), prev_(activeCover), grouped_(grouped) {
        miDashCover = nullptr;
        activeCover = nullptr;
        // Only on-off dashes draw one colour alone; a call inside another
        // leaves the cover to the outer one.
        if (pGC->lineStyle != LineOnOffDash || pGC->lineWidth == 0 || prev_) return;
        // Without groups, only a function that changes nothing the second
        // time lets a pixel drawn once stand for every later piece over it.
        if (!grouped && miCarefulAlu(pGC->alu & 15)) return;
        const CoverKey key = CoverKeyOf(pDraw, pGC);
        CoverState& st = coverState;
        if (grouped || !st.requests || !st.valid || !(st.key == key)) {
            st.Reset();
            if (!st.cover.Init(key.box)) {
                st.Reset();
                return;
            }
            st.key = key;
            st.valid = true;
        }
        activeCover = &st.cover;
        miDashCover = activeCover;
    }
    ~CoverUse() {
        if (activeCover && (grouped_ || !coverState.requests)) coverState.Reset();
        miDashCover = prevSink_;
        activeCover = prev_;
    }
    CoverUse(const CoverUse&) = delete;
    CoverUse& operator=(const CoverUse&) = delete;
    bool Full() const { return CoverFull(); }
    // This call neither reads nor adds to the cover from now on.
    void Suspend() {
        if (!activeCover) return;
        if (grouped_ || !coverState.requests) coverState.Reset();
        miDashCover = nullptr;
        activeCover = nullptr;
    }

  private:
    PieceSink* prevSink_;
    RequestCover* prev_;
    bool grouped_;
};

struct LoneKey {
    int x1, y1, x2, y2;
    unsigned width, style, cap, dashOffset, ndash, alu;
    bool noop[2];
    long bx1, by1, bx2, by2, ox, oy;
    CARD8 dashes[16];
    bool operator==(const LoneKey&) const = default;
};

struct LoneEntry {
    bool used = false;
    LoneKey key{};
    Recording drawn;
};

// What a lone segment drew, for the same segment again: PolySegment hands
// over one at a time, and the segments of a request are often alike.  The
// spans are a function of the segment, the dashes, the width and caps, the
// clip's box and the colours the raster function leaves alone.
class LoneSegments {
  public:
    using Key = LoneKey;
    static constexpr unsigned MaxDashes = 16;
    // False when this segment is not kept here.
    static bool KeyOf(Drawable* pDraw, GC* pGC, const Point* pts, Key* k) {
        if (pGC->numInDashList > MaxDashes || pGC->capStyle == CapRound) return false;
        *k = {};
        k->x1 = pts[0].x;
        k->y1 = pts[0].y;
        k->x2 = pts[1].x;
        k->y2 = pts[1].y;
        k->width = pGC->lineWidth;
        k->style = pGC->lineStyle;
        k->cap = pGC->capStyle == CapProjecting;
        k->dashOffset = static_cast<unsigned>(pGC->dashOffset);
        k->ndash = pGC->numInDashList;
        k->alu = pGC->alu & 15;
        k->noop[0] = LeavesAlone(pDraw, pGC, pGC->fgPixel);
        k->noop[1] = LeavesAlone(pDraw, pGC, pGC->bgPixel);
        const SpanBounds b = miSpanBounds(pDraw, pGC);
        k->bx1 = b.x1;
        k->by1 = b.y1;
        k->bx2 = b.x2;
        k->by2 = b.y2;
        k->ox = pGC->miTranslate ? pDraw->x : 0;
        k->oy = pGC->miTranslate ? pDraw->y : 0;
        std::copy(pGC->dash, pGC->dash + pGC->numInDashList, k->dashes);
        return true;
    }
    // Draws what the segment drew before; false when it is not kept.
    static bool Replay(Drawable* pDraw, GC* pGC, const Key& k) {
        const Entry* e = Find(k);
        if (!e) return false;
        const Recording& r = e->drawn;
        Point pts[Recording::MaxSpans];
        int widths[Recording::MaxSpans];
        for (int c = 0; c < r.ncalls; c++) {
            const Recording::Call& call = r.calls[c];
            // FillSpans may change what it is handed.
            std::copy(r.points + call.first, r.points + call.first + call.count, pts);
            std::copy(r.widths + call.first, r.widths + call.first + call.count, widths);
            if (call.odd) {
                ForegroundSwap swap(pDraw, pGC, pGC->bgPixel);
                pGC->ops->FillSpans(pDraw, pGC, call.count, pts, widths, call.sorted);
            } else {
                pGC->ops->FillSpans(pDraw, pGC, call.count, pts, widths, call.sorted);
            }
        }
        return true;
    }
    static void Keep(const Key& k, const Recording& r) {
        if (!r.whole) return;
        const unsigned slot = SlotOf(k);
        Entry& e = table_[slot + (victim_++ & 1)];
        e.used = true;
        e.key = k;
        e.drawn = r;
    }

  private:
    using Entry = LoneEntry;
    static constexpr unsigned Slots = 512;
    static unsigned SlotOf(const Key& k) {
        return miLoneSlot({k.x1, k.y1, k.x2, k.y2, static_cast<long>(k.dashOffset), k.bx1, k.by1},
                          Slots);
    }
    static const Entry* Find(const Key& k) {
        const unsigned slot = SlotOf(k);
        for (unsigned w = 0; w < 2; w++)
            if (table_[slot + w].used && table_[slot + w].key == k) return &table_[slot + w];
        return nullptr;
    }
    static inline Entry table_[Slots];
    static inline unsigned victim_ = 0;
};

} // namespace

miDashRequest::miDashRequest() {
    coverState.requests++;
}

miDashRequest::~miDashRequest() {
    if (--coverState.requests == 0) coverState.Reset();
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
    int dashIndex = 0, dashOffset = 0;
    miStepDash(static_cast<int>(pGC->dashOffset), &dashIndex, pGC->dash, pGC->numInDashList,
               &dashOffset);
    CoverUse cover(pDraw, pGC, spanData != nullptr);
    // Everything the clip's box can show is drawn already.
    if (cover.Full()) {
        if (spanData) {
            miFreeSpanGroup(&spanData->fgGroup);
            if (pGC->lineStyle == LineDoubleDash) miFreeSpanGroup(&spanData->bgGroup);
        }
        return;
    }
    if (DrawLastFirst(pDraw, pGC, spanData, mode, npt, pPts, selfJoin, dashIndex, dashOffset)) {
        if (spanData) {
            miFreeSpanGroup(&spanData->fgGroup);
            if (pGC->lineStyle == LineDoubleDash) miFreeSpanGroup(&spanData->bgGroup);
        }
        return;
    }
    // Pieces drawn straight to the drawable go in batches.
    std::optional<PieceBatch> batch;
    if (!spanData && !PieceBatch::Busy()) batch.emplace(pDraw, pGC);
    LoneSegments::Key lone;
    std::optional<Recording> recording;
    if (batch && npt == 2 && mode != CoordModePrevious &&
        (pPts[0].x != pPts[1].x || pPts[0].y != pPts[1].y) &&
        LoneSegments::KeyOf(pDraw, pGC, pPts, &lone)) {
        if (LoneSegments::Replay(pDraw, pGC, lone)) return;
        // What is kept must be all the segment draws.
        cover.Suspend();
        recording.emplace();
        batch->Record(&*recording);
    }
    const DashLine d{
        pDraw,   pGC, spanData, batch ? &*batch : nullptr, pGC->lineStyle == LineDoubleDash,
        selfJoin};
    Bool projectLeft = pGC->capStyle == CapProjecting && !selfJoin;
    Bool projectRight = FALSE;
    LineFace leftFace, rightFace, prevRightFace, firstFace;
    bool first = true, somethingDrawn = false, firstIsFg = false, prevIsFg = false;
    bool covered = false;
    for (int i = 1; i < npt; i++) {
        // Nothing further on can change a pixel.
        if (cover.Full()) {
            covered = true;
            break;
        }
        long x1 = x2, y1 = y2;
        if (mode == CoordModePrevious) {
            x2 += pPts[i].x;
            y2 += pPts[i].y;
        } else {
            x2 = pPts[i].x;
            y2 = pPts[i].y;
        }
        if (x1 == x2 && y1 == y2) continue;
        somethingDrawn = true;
        if (i == npt - 1 && pGC->capStyle == CapProjecting) projectRight = !(selfJoin && firstIsFg);
        const bool startIsFg = !(dashIndex & 1);
        DashStep(d, &dashOffset, &dashIndex, static_cast<int>(x1), static_cast<int>(y1),
                 static_cast<int>(x2), static_cast<int>(y2), projectLeft, projectRight, first,
                 prevIsFg, &prevRightFace, &leftFace, &rightFace);
        if (first && selfJoin) {
            firstFace = leftFace;
            firstIsFg = startIsFg;
        }
        prevRightFace = rightFace;
        prevIsFg = EndIsFg(dashIndex, dashOffset);
        first = false;
        projectLeft = FALSE;
    }
    if (covered) {
        // The end adds nothing either.
    } else if (somethingDrawn) {
        DashEnd(d, prevIsFg, firstIsFg, &firstFace, &prevRightFace);
    } else if (d.doubleDash || !(dashIndex & 1)) {
        const unsigned long pixel = (dashIndex & 1) ? pGC->bgPixel : pGC->fgPixel;
        int w = static_cast<int>(pGC->lineWidth);
        if (pGC->capStyle == CapRound) {
            miLineArc(pDraw, pGC, pixel, spanData, nullptr, nullptr, static_cast<double>(x2),
                      static_cast<double>(y2), FALSE);
        } else if (pGC->capStyle == CapProjecting) {
            miFillRectPolyHelper(pDraw, pGC, pixel, spanData, static_cast<int>(x2) - (w >> 1),
                                 static_cast<int>(y2) - (w >> 1), w, w);
        }
    }
    if (batch) batch->Flush();
    if (recording) {
        batch->Record(nullptr);
        LoneSegments::Keep(lone, *recording);
    }
    if (spanData) miCleanupSpanData(pDraw, pGC, spanData);
}
