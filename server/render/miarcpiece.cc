// One piece of a wide arc: the band of the whole ellipse from its span
// table, cut row by row at the piece's end faces and filed into an
// accumulator that merges overlapping spans, so that the pieces drawn
// between two flushes touch each pixel once.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "render/miarc.h"
#include "render/mifillarc.h"
#include "render/mipolyspans.h"
#include "render/miwideline.h"

namespace {

// The span accumulator.  Its row table, span records and output arrays are
// kept from one flush to the next, so that the many small flushes of a
// long request allocate nothing; what grew past a bound is given back.
struct FinalSpan {
    FinalSpan* next;
    int min, max;
};

constexpr int SpansPerChunk = 128;

struct FinalSpanChunk {
    FinalSpan spans[SpansPerChunk];
    FinalSpanChunk* next;
};

// Rows of table and chunks of spans kept after a flush.
constexpr int KeptRows = 4096;
constexpr int KeptChunks = 64;

FinalSpan** finalSpans = nullptr; // null outside rows finalMiny..finalMaxy in use
int finalMiny = 0;
int finalMaxy = -1;
int finalSize = 0; // rows of the table in use; 0 when empty
int finalCapacity = 0;
int nspans = 0;
// Rows that hold spans, to clear at a flush.
int usedMiny = INT_MAX, usedMaxy = INT_MIN;
// Chunks in order of use; spans are handed out from the current one.
FinalSpanChunk* chunks = nullptr;
FinalSpanChunk* chunkAt = nullptr;
int chunkCount = 0;
int chunkUsed = SpansPerChunk;
Point* outPoints = nullptr;
int* outWidths = nullptr;
unsigned long outSize = 0;

FinalSpan** realFindSpan(int y) {
    if (!finalSize) {
        // An empty table takes any origin: the rows are all null.
        if (finalCapacity) {
            finalMiny = static_cast<int>(std::max<long>(static_cast<long>(y) - finalCapacity / 2,
                                                        static_cast<long>(INT_MIN) + 1));
            finalMaxy = finalMiny + finalCapacity - 1;
            finalSize = finalCapacity;
            if (y >= finalMiny && y <= finalMaxy) return &finalSpans[y - finalMiny];
        } else {
            finalMiny = y;
            finalMaxy = y - 1;
        }
    }
    int change = y < finalMiny ? finalMiny - y : y - finalMaxy;
    int growth = change < 100 ? 100 : change + 100;
    int newSize = finalSize + growth;
    FinalSpan** table = XcallocArray<FinalSpan*>(static_cast<unsigned long>(newSize));
    if (!table) return nullptr;
    if (y < finalMiny) {
        std::copy(finalSpans, finalSpans + finalSize, table + growth);
        finalMiny -= growth;
    } else {
        std::copy(finalSpans, finalSpans + finalSize, table);
        finalMaxy += growth;
    }
    Xfree(finalSpans);
    finalSpans = table;
    finalSize = newSize;
    finalCapacity = newSize;
    return &finalSpans[y - finalMiny];
}

FinalSpan* AllocSpan() {
    if (chunkUsed < SpansPerChunk) return &chunkAt->spans[chunkUsed++];
    FinalSpanChunk* next = chunkAt ? chunkAt->next : chunks;
    if (!next) {
        next = static_cast<FinalSpanChunk*>(Xalloc(sizeof(FinalSpanChunk)));
        if (!next) return nullptr;
        next->next = nullptr;
        if (chunkAt)
            chunkAt->next = next;
        else
            chunks = next;
        chunkCount++;
    }
    chunkAt = next;
    chunkUsed = 1;
    return &next->spans[0];
}

void disposeFinalSpans() {
    while (chunks) {
        FinalSpanChunk* next = chunks->next;
        Xfree(chunks);
        chunks = next;
    }
    chunkCount = 0;
    Xfree(finalSpans);
    finalSpans = nullptr;
    finalCapacity = 0;
    Xfree(outPoints);
    Xfree(outWidths);
    outPoints = nullptr;
    outWidths = nullptr;
    outSize = 0;
}

// Empties the accumulator, keeping its memory unless it grew large.
void resetFinalSpans() {
    if (finalCapacity > KeptRows || chunkCount > KeptChunks ||
        outSize > static_cast<unsigned long>(KeptChunks) * SpansPerChunk) {
        disposeFinalSpans();
    } else if (nspans && usedMiny <= usedMaxy) {
        std::fill(finalSpans + (usedMiny - finalMiny), finalSpans + (usedMaxy - finalMiny) + 1,
                  nullptr);
    }
    chunkAt = nullptr;
    chunkUsed = SpansPerChunk;
    usedMiny = INT_MAX;
    usedMaxy = INT_MIN;
    finalMiny = 0;
    finalMaxy = -1;
    finalSize = 0;
    nspans = 0;
}

} // namespace

namespace {

// While a piece is drawn for the piece cache, the spans it files, relative
// to its origin; past the entry's room nothing more is kept.
struct PieceRecording {
    struct Span {
        int y, x1, x2;
    };
    static constexpr int Room = 96;
    int x0 = 0, y0 = 0;
    int count = 0;
    bool overflow = false;
    Span spans[Room];
};
PieceRecording* recording = nullptr;
// The columns the pieces drawn now can reach, the right one excluded.
int finalLeft = INT_MIN, finalRight = INT_MAX;

} // namespace

void newFinalSpan(int y, int xmin, int xmax) {
    if (recording) {
        if (recording->count < PieceRecording::Room)
            recording->spans[recording->count++] = {y - recording->y0, xmin - recording->x0,
                                                    xmax - recording->x0};
        else
            recording->overflow = true;
    }
    // Only the target's columns are kept: pieces far to the side of a small
    // drawable, on its rows, would otherwise pile up in a row's list.
    xmin = std::max(xmin, finalLeft);
    xmax = std::min(xmax, finalRight);
    if (xmax <= xmin) return;
    // Lines and columns no drawable has are never drawn; keeping them out
    // bounds the row table and the merging.
    if (y < mipoly::SpanMin || y > mipoly::SpanMax) return;
    xmin = static_cast<int>(std::clamp<long>(xmin, mipoly::SpanMin, mipoly::SpanMax + 1));
    xmax = static_cast<int>(std::clamp<long>(xmax, mipoly::SpanMin, mipoly::SpanMax + 1));
    FinalSpan** f = (y < finalMiny || y > finalMaxy) ? realFindSpan(y) : &finalSpans[y - finalMiny];
    if (!f) return;
    FinalSpan* merged = nullptr;
    for (;;) {
        FinalSpan* s = *f;
        FinalSpan** link = f;
        while (s && (s == merged || s->min > xmax || xmin > s->max)) {
            link = &s->next;
            s = s->next;
        }
        if (!s) break;
        if (!merged) {
            s->min = std::min(s->min, xmin);
            s->max = std::max(s->max, xmax);
            merged = s;
        } else {
            merged->min = std::min(s->min, xmin);
            merged->max = std::max(s->max, xmax);
            *link = s->next;
            nspans--;
        }
        xmin = merged->min;
        xmax = merged->max;
    }
    if (merged) return;
    FinalSpan* rec = AllocSpan();
    if (!rec) return;
    rec->min = xmin;
    rec->max = xmax;
    rec->next = *f;
    *f = rec;
    nspans++;
    usedMiny = std::min(usedMiny, y);
    usedMaxy = std::max(usedMaxy, y);
}

namespace {

// Sends what the accumulator holds and empties it; the spans sent are
// copied as miFillSpansKeeping says.
int Flush(Drawable* pDrawable, GC* pGC, Point* keptPoints, int* keptWidths, int room) {
    if (!nspans) return 0;
    const auto want = static_cast<unsigned long>(nspans);
    if (want > outSize) {
        Xfree(outPoints);
        Xfree(outWidths);
        outPoints = XallocArray<Point>(want);
        outWidths = XallocArray<int>(want);
        outSize = outPoints && outWidths ? want : 0;
    }
    int kept = -1;
    if (outSize) {
        int n = 0;
        for (int y = usedMiny; y <= usedMaxy; y++)
            for (FinalSpan* s = finalSpans[y - finalMiny]; s && n < nspans; s = s->next)
                if (s->max > s->min &&
                    mipoly::PutSpan(&outPoints[n], &outWidths[n], s->min, s->max, y))
                    n++;
        if (n <= room) {
            std::copy(outPoints, outPoints + n, keptPoints);
            std::copy(outWidths, outWidths + n, keptWidths);
            kept = n;
        }
        if (n) pGC->ops->FillSpans(pDrawable, pGC, n, outPoints, outWidths, TRUE);
    }
    resetFinalSpans();
    return kept;
}

} // namespace

void fillSpans(Drawable* pDrawable, GC* pGC) {
    (void)Flush(pDrawable, pGC, nullptr, nullptr, -1);
}

int miFillSpansKeeping(Drawable* pDrawable, GC* pGC, Point* points, int* widths, int room) {
    return Flush(pDrawable, pGC, points, widths, room);
}

int miFinalSpanCount() {
    return nspans;
}

namespace {

struct FaceLine {
    double m, b;
    bool valid;
    double At(double y) const { return m * y + b; }
};

struct DRange {
    double min, max;
    bool Has(double v) const { return min <= v && v <= max; }
};

struct IRange {
    int min, max;
    bool Has(int v) const { return min <= v && v <= max; }
};

struct WideArcShape {
    double w, h, l; // half width, half height, half line width
};

struct WideArcTerms {
    double tail_y;
    double h2, w2, h4, w4, h2mw2, h2l, w2l;
    double wOverH; // the quotient every inner edge point from y takes
    double fx, fy;
    FaceLine left, right;
    int yorgu, yorgl, xorg;
};

struct WideArcBounds {
    DRange ellipse, inner, outer, right, left;
    IRange inneri, outeri;
    // Cubes below or above which a root is surely outside ellipse.
    double cubeBelow, cubeAbove;
};

constexpr double Cbrt4 = 1.5874010519681994;
constexpr double Cbrt2 = 1.2599210498948732;

// The ceiling and floor of the band's edges, held to 2^30 either way; a
// value that is not a number counts as 0.  Clamped first and then rounded
// by comparison, so that the many edges of a piece cost no branch that
// depends on their values.
constexpr double EdgeLimit = 1073741824.0;

int Ceil(double v) {
    if (v != v) return 0;
    v = std::min(std::max(v, -EdgeLimit), EdgeLimit);
    const int t = static_cast<int>(v);
    return t + (v > static_cast<double>(t));
}

int Floor(double v) {
    if (v != v) return 0;
    v = std::min(std::max(v, -EdgeLimit), EdgeLimit);
    const int t = static_cast<int>(v);
    return t - (v < static_cast<double>(t));
}

void mirrorSppPoint(int quadrant, PolyVertex* sppPoint) {
    switch (quadrant) {
    case 0:
        sppPoint->y = -sppPoint->y;
        break;
    case 1:
        sppPoint->x = -sppPoint->x;
        sppPoint->y = -sppPoint->y;
        break;
    case 2:
        sppPoint->x = -sppPoint->x;
        break;
    default:
        break;
    }
}

FaceLine computeLine(double x1, double y1, double x2, double y2) {
    if (y1 == y2) return {0, 0, false};
    double m = (x1 - x2) / (y1 - y2);
    return {m, x1 - m * y1, true};
}

// One end of a sweep, in the first-quadrant frame: the point on the
// ellipse, the band's edges either side of it and the line between them.
struct SweepEnd {
    unsigned gen;
    int angle;
    double x, y, ox, oy, ix, iy;
    // The inner edge's y below the point's y, worked out the first time a
    // piece's tail falls on this end.
    bool innerKnown;
    double innerYofY;
    FaceLine line;
};

// Of one row of the band, what every piece that crosses it works out the
// same: where the inner edge's hook meets it, and the tail's crossings.
struct HookRow {
    unsigned gen;
    int y;
    double cube;          // ey's cube, as its root is taken from
    bool solved;          // ey, maxMin and x worked out
    double ey, maxMin, x; // x is taken only where maxMin says so
};

struct TailRow {
    unsigned gen;
    int y;
    double x0, x1;
    bool single; // x0 is the answer whatever the piece's faces
};

// The ends the pieces of the last ellipse and line width met, found by
// angle, and its rows: the pieces of a dashed arc, and of runs of equal
// arcs, share their ends with their neighbours and their rows with the
// pieces of the other quadrants.
struct SweepEndCache {
    static constexpr int Size = 512;
    static constexpr int Rows = 1024;
    unsigned gen = 0;
    int width = -1, height = -1, lw = -1;
    double tailY = 0, tailInner = 0;
    SweepEnd ends[Size] = {};
    HookRow hooks[Rows] = {};
    TailRow tails[Rows] = {};
};

SweepEndCache sweepEnds;

// Rasterises the sweeps of one piece; the terms live for one drawArc.
class WideArc {
  public:
    WideArc(const Arc* tarc, int lw, const ArcTarget& target)
        : top(target.top), bottom(target.bottom) {
        def.w = tarc->width / 2.0;
        def.h = tarc->height / 2.0;
        def.l = lw / 2.0;
        computeAcc(tarc);
        SweepEndCache& c = sweepEnds;
        if (c.width != tarc->width || c.height != tarc->height || c.lw != lw || !c.gen) {
            c.width = tarc->width;
            c.height = tarc->height;
            c.lw = lw;
            if (!++c.gen) {
                // Stamps wrapped: none of the old ones may match.
                for (SweepEnd& e : c.ends)
                    e.gen = 0;
                for (HookRow& r : c.hooks)
                    r.gen = 0;
                for (TailRow& r : c.tails)
                    r.gen = 0;
                c.gen = 1;
            }
            c.tailY = tailEllipseY();
            c.tailInner = innerYfromY(c.tailY);
        }
        acc.tail_y = c.tailY;
        acc.xorg += target.xoff;
        acc.yorgu += target.yoff;
        acc.yorgl += target.yoff;
    }

    void drawQuadrant(int a0, int a1, int mask, ArcFace* right, ArcFace* left,
                      const WideEllipseSpans* spdata);

  private:
    void computeAcc(const Arc* tarc);
    void computeBound(int a0, int a1, ArcFace* right, ArcFace* left);
    SweepEnd& End(int a) const;
    void arcSpan(int y, int lx, int lw, int rx, int rw, int mask);
    void arcSpan0(int lx, int lw, int rx, int rw, int mask);
    void tailSpan(int y, int lw, int rw, int mask);
    const HookRow* Hook(int y, double scan_y) const;
    double hookX(const HookRow* hook, double scan_y, bool left) const;
    const TailRow& Tail(int y, double K) const;
    double tailX(int y, double K) const;
    double tailEllipseY() const;

    double innerYfromXY(double x, double y) const {
        return y - (y * acc.w2l) / std::sqrt(x * x * acc.h4 + y * y * acc.w4);
    }
    // The points at the half line width either side of (x, y), normal to
    // the ellipse; one root and one quotient serve both sides.
    void Offsets(double x, double y, double* ox, double* oy, double* ix, double* iy) const {
        const double s = std::sqrt(x * x * acc.h4 + y * y * acc.w4);
        const double dx = (x * acc.h2l) / s, dy = (y * acc.w2l) / s;
        *ox = x + dx;
        *oy = y + dy;
        *ix = x - dx;
        *iy = y - dy;
    }
    double innerYfromY(double y) const {
        double x = acc.wOverH * std::sqrt(acc.h2 - y * y);
        return innerYfromXY(x, y);
    }

    void File(int y, int x1, int x2, int mask, int upperBit, int lowerBit) {
        if (mask & upperBit) newFinalSpan(acc.yorgu - y, acc.xorg + x1, acc.xorg + x2);
        if (mask & lowerBit) newFinalSpan(acc.yorgl + y, acc.xorg + x1, acc.xorg + x2);
    }

    // The rows at distance lo to hi from the centre that can reach the
    // drawable's lines for this mask.
    void VisibleRows(int mask, long* lo, long* hi) const;

    WideArcShape def;
    WideArcTerms acc;
    WideArcBounds bounds;
    int top, bottom;
};

void WideArc::VisibleRows(int mask, long* lo, long* hi) const {
    *lo = LONG_MAX;
    *hi = LONG_MIN;
    if (mask & 3) {
        *lo = std::min(*lo, static_cast<long>(acc.yorgu) - bottom);
        *hi = std::max(*hi, static_cast<long>(acc.yorgu) - top);
    }
    if (mask & 0xc) {
        *lo = std::min(*lo, static_cast<long>(top) - acc.yorgl);
        *hi = std::max(*hi, static_cast<long>(bottom) - acc.yorgl);
    }
}

double WideArc::tailEllipseY() const {
    double w = def.w, h = def.h, r = def.l;
    if (w == h) return 0;
    if (w > h ? r * w < acc.h2 : r * w > acc.h2) return 0;
    double t = 2.0 * h * r * w;
    double s = (Cbrt4 * acc.h2 - std::cbrt(t * t)) / acc.h2mw2;
    return s > 0 ? h / Cbrt2 * std::sqrt(s) : 0;
}

void WideArc::computeAcc(const Arc* tarc) {
    acc.h2 = def.h * def.h;
    acc.w2 = def.w * def.w;
    acc.h4 = acc.h2 * acc.h2;
    acc.w4 = acc.w2 * acc.w2;
    acc.h2l = acc.h2 * def.l;
    acc.w2l = acc.w2 * def.l;
    acc.h2mw2 = acc.h2 - acc.w2;
    acc.wOverH = def.w / def.h;
    acc.fx = (tarc->width & 1) ? 0.5 : 0.0;
    acc.fy = (tarc->height & 1) ? 0.5 : 0.0;
    acc.xorg = tarc->x + (tarc->width >> 1);
    acc.yorgu = tarc->y + (tarc->height >> 1);
    acc.yorgl = acc.yorgu + (tarc->height & 1);
}

// The sine and cosine of every 64th of a degree of a quadrant, as the
// band's ends take them: the many pieces of dashes look them up.
struct QuadrantTrig {
    double sin[QUADRANT + 1], cos[QUADRANT + 1];
    QuadrantTrig() {
        for (int i = 0; i <= QUADRANT; i++) {
            const double a = i / 64.0;
            sin[i] = std::sin(a * M_PI / 180.0);
            cos[i] = std::cos(a * M_PI / 180.0);
        }
    }
};

// Built before any request is read: no guard to test on each piece.
const QuadrantTrig trig;

// Of a sweep end, in 64ths of a degree within the quadrant.
double Sin(int i) {
    if (i >= 0 && i <= QUADRANT) return trig.sin[i];
    return std::sin(i / 64.0 * M_PI / 180.0);
}

double Cos(int i) {
    if (i >= 0 && i <= QUADRANT) return trig.cos[i];
    return std::cos(i / 64.0 * M_PI / 180.0);
}

SweepEnd& WideArc::End(int a) const {
    SweepEnd& e = sweepEnds.ends[static_cast<unsigned>(a) % SweepEndCache::Size];
    if (e.gen == sweepEnds.gen && e.angle == a) return e;
    auto ya = [&](int v) {
        if (v == 0) return 0.0;
        if (v == QUADRANT) return def.h;
        return def.h * Sin(v);
    };
    auto xa = [&](int v) {
        if (v == QUADRANT / 2 && def.w == def.h) return ya(v);
        if (v == 0) return def.w;
        if (v == QUADRANT) return 0.0;
        return def.w * Cos(v);
    };
    e.gen = sweepEnds.gen;
    e.angle = a;
    e.x = xa(a);
    e.y = ya(a);
    Offsets(e.x, e.y, &e.ox, &e.oy, &e.ix, &e.iy);
    e.innerKnown = false;
    e.line = computeLine(e.ix, e.iy, e.ox, e.oy);
    return e;
}

void WideArc::computeBound(int a0, int a1, ArcFace* right, ArcFace* left) {
    SweepEnd& e1 = End(a1);
    // Ends that share a slot: the first is kept aside.
    SweepEnd aside;
    SweepEnd* p0 = &End(a0);
    if (p0 == &e1 && a0 != a1) {
        aside = *p0;
        p0 = &aside;
        End(a1);
    }
    SweepEnd& e0 = *p0;
    const double x0 = e0.x, y0 = e0.y, x1 = e1.x, y1 = e1.y;
    bounds.ellipse = {y0, y1};
    // Relative slack of 1e-12, some thousands of times the few units in the
    // last place the cubes and the root are off by.
    constexpr double Slack = 1e-12;
    bounds.cubeBelow = -INFINITY;
    bounds.cubeAbove = INFINITY;
    if (y0 == 0)
        bounds.cubeBelow = 0;
    else if (y0 > 0)
        bounds.cubeBelow = y0 * y0 * y0 * (1 - Slack);
    if (y1 >= 0) bounds.cubeAbove = y1 * y1 * y1 * (1 + Slack);
    const double outerx0 = e0.ox, innerx0 = e0.ix, outerx1 = e1.ox, innerx1 = e1.ix;
    bounds.outer.min = e0.oy;
    bounds.inner.min = e0.iy;
    bounds.outer.max = e1.oy;
    bounds.inner.max = e1.iy;
    if (right) {
        right->clock = {innerx0, bounds.inner.min};
        right->center = {x0, y0};
        right->counterClock = {outerx0, bounds.outer.min};
    }
    if (left) {
        left->clock = {outerx1, bounds.outer.max};
        left->center = {x1, y1};
        left->counterClock = {innerx1, bounds.inner.max};
    }
    bounds.left = {bounds.inner.max, bounds.outer.max};
    bounds.right = {bounds.inner.min, bounds.outer.min};
    acc.right = e0.line;
    acc.left = e1.line;
    if (bounds.inner.min > bounds.inner.max) std::swap(bounds.inner.min, bounds.inner.max);
    double tail = std::clamp(acc.tail_y, bounds.ellipse.min, bounds.ellipse.max);
    // The tail clamped to an end is that end's point.
    auto innerOf = [&](SweepEnd& e) {
        if (!e.innerKnown) {
            e.innerYofY = innerYfromY(e.y);
            e.innerKnown = true;
        }
        return e.innerYofY;
    };
    double t = tail == y0 ? innerOf(e0) : tail == y1 ? innerOf(e1) : sweepEnds.tailInner;
    bounds.inner.min = std::min(bounds.inner.min, t);
    bounds.inner.max = std::max(bounds.inner.max, t);
    bounds.inneri = {Ceil(bounds.inner.min - acc.fy), Floor(bounds.inner.max - acc.fy)};
    bounds.outeri = {Ceil(bounds.outer.min - acc.fy), Floor(bounds.outer.max - acc.fy)};
}

// The row's hook, or null where it cannot lie on the piece's stretch of
// the ellipse: then the face lines decide, as hookX would with it.  The
// cube is compared with the stretch's cubed ends widened far beyond what
// the roundings of the cubes and of the root can move them, so that only
// rows whose root is surely outside skip taking it.
const HookRow* WideArc::Hook(int y, double scan_y) const {
    HookRow& r = sweepEnds.hooks[static_cast<unsigned>(y) % SweepEndCache::Rows];
    if (r.gen != sweepEnds.gen || r.y != y) {
        r.gen = sweepEnds.gen;
        r.y = y;
        r.cube = scan_y * acc.h4 / acc.h2mw2;
        r.solved = false;
    }
    if (r.cube < bounds.cubeBelow || r.cube > bounds.cubeAbove) return nullptr;
    if (r.solved) return &r;
    r.solved = true;
    const double ey = std::cbrt(r.cube);
    r.ey = ey;
    r.maxMin = ey * ey * ey * acc.h2mw2 - acc.h2 * scan_y * (3 * ey * ey - 2 * acc.h2);
    r.x = r.maxMin != 0 ? (acc.h2 * scan_y - ey * acc.h2mw2) * std::sqrt(acc.h2 - ey * ey) /
                              (def.h * def.w * ey)
                        : 0;
    return &r;
}

// hook: the row's terms, null for a circle or where Hook found none.
double WideArc::hookX(const HookRow* hook, double scan_y, bool left) const {
    if (hook && bounds.ellipse.Has(hook->ey)) {
        if ((left && hook->maxMin > 0) || (!left && hook->maxMin < 0)) return hook->x;
    }
    if (left) {
        if (acc.left.valid && bounds.left.Has(scan_y)) return acc.left.At(scan_y);
        if (acc.right.valid) return acc.right.At(scan_y);
    } else {
        if (acc.right.valid && bounds.right.Has(scan_y)) return acc.right.At(scan_y);
        if (acc.left.valid) return acc.left.At(scan_y);
    }
    return def.w - def.l;
}

const TailRow& WideArc::Tail(int y, double K) const {
    TailRow& row = sweepEnds.tails[static_cast<unsigned>(y) % SweepEndCache::Rows];
    if (row.gen == sweepEnds.gen && row.y == y) return row;
    row.gen = sweepEnds.gen;
    row.y = y;
    row.single = false;
    double w = def.w, h = def.h, r = def.l;
    WideEllipseQuartic q(w, h, r);
    if (K == 0) {
        if (q.P >= 0 || -q.P >= acc.h2) {
            row.x0 = w - r;
            row.single = true;
            return row;
        }
        row.x0 = w * std::sqrt(1 + q.P / acc.h2) - std::sqrt(r * r + q.P);
        row.x1 = w - r;
        return row;
    }
    double Z, A, T;
    int flip;
    q.Solve(K, &Z, &flip, &A, &T);
    double xs[2] = {0, 0};
    int n = 0;
    auto collect = [&](double v) {
        if (n < 2) xs[n++] = v;
    };
    bool found = false;
    double b = K - A;
    double d = b * b - 4 * (Z + T);
    if (d >= 0 && flip == 2) {
        double yr = (b + std::sqrt(d)) / 2;
        if (yr >= 0 && yr < h + WideEllipseQuartic::Epsilon) {
            found = true;
            collect(q.X(yr) - q.S(yr, K));
        }
    }
    b = K + A;
    d = b * b - 4 * (Z - T);
    if (d < 0 && !found) d = 0;
    if (d >= 0) {
        d = std::sqrt(d);
        double yr = (b + d) / 2;
        if (yr < h + WideEllipseQuartic::Epsilon) collect(q.X(yr) - q.S(yr, K));
        yr = (b - d) / 2;
        if (yr >= 0 && flip == 1) collect(q.X(yr) - q.S(yr, K));
    }
    row.x0 = xs[0];
    row.x1 = xs[1];
    row.single = n < 2;
    return row;
}

double WideArc::tailX(int y, double K) const {
    const TailRow& row = Tail(y, K);
    if (row.single) return row.x0;
    const double x0 = row.x0, x1 = row.x1;
    if (acc.left.valid && bounds.left.Has(K) && !bounds.outer.Has(K) && x0 >= 0 && x1 >= 0)
        return x1;
    if (acc.right.valid && bounds.right.Has(K) && !bounds.inner.Has(K) && x0 <= 0 && x1 <= 0)
        return x1;
    return x0;
}

void WideArc::arcSpan(int y, int lx, int lw, int rx, int rw, int mask) {
    double fx = acc.fx, yy = y + acc.fy;
    int linx, rinx, loutx, routx;
    const bool innerKnown = bounds.inneri.Has(y), outerKnown = bounds.outeri.Has(y);
    const HookRow* hook = def.w != def.h && !(innerKnown && outerKnown) ? Hook(y, yy) : nullptr;
    if (innerKnown) {
        linx = -(lx + lw);
        rinx = rx;
    } else {
        double x = hookX(hook, yy, true);
        if (acc.right.valid && bounds.right.Has(yy)) x = std::min(x, acc.right.At(yy));
        linx = -Ceil(fx - x);
        rinx = Ceil(fx + x);
    }
    if (outerKnown) {
        loutx = -lx;
        routx = rx + rw;
    } else {
        double x = hookX(hook, yy, false);
        if (acc.left.valid && bounds.left.Has(yy)) x = std::max(x, acc.left.At(yy));
        loutx = -Ceil(fx - x);
        routx = Ceil(fx + x);
    }
    if (routx > rinx) File(y, rinx, routx, mask, 1, 8);
    if (loutx > linx) File(y, -loutx, -linx, mask, 2, 4);
}

void WideArc::arcSpan0(int lx, int lw, int rx, int rw, int mask) {
    if (bounds.inneri.Has(0) && acc.left.valid && bounds.left.Has(0) && acc.left.b > 0) {
        double x = std::min(def.w - def.l, acc.left.b);
        lw = Ceil(acc.fx - x) - lx;
        rw += rx - Ceil(acc.fx + x);
        rx = Ceil(acc.fx + x);
    }
    arcSpan(0, lx, lw, rx, rw, mask);
}

void WideArc::tailSpan(int y, int lw, int rw, int mask) {
    if (bounds.outeri.Has(y)) {
        arcSpan(y, 0, lw, -rw, rw, mask);
        return;
    }
    if (def.w == def.h) return;
    double fx = acc.fx, yy = y + acc.fy;
    double x = tailX(y, yy);
    if (yy == 0 && x == -rw - fx) return;
    if (acc.right.valid && bounds.right.Has(yy)) {
        double rx = x;
        double t = acc.right.At(yy);
        if (-rw - fx <= t && t <= x) rx = t;
        int n = Ceil(fx - x);
        if (n < lw) File(y, n, lw, mask, 2, 4);
        n = Ceil(fx + rx);
        if (n > -rw) File(y, -rw, n, mask, 1, 8);
    }
    arcSpan(y, Ceil(fx - x), 0, Ceil(fx + x), 0, mask);
}

void WideArc::drawQuadrant(int a0, int a1, int mask, ArcFace* right, ArcFace* left,
                           const WideEllipseSpans* spdata) {
    computeBound(a0, a1, right, left);
    double yy = std::min(bounds.inner.min, bounds.outer.min);
    int miny = Ceil(yy - acc.fy);
    yy = std::max(bounds.inner.max, bounds.outer.max);
    int maxy = Floor(yy - acc.fy);
    // Rows no line of the drawable shows are left out: a huge piece costs
    // only the rows it can draw.
    long visLo, visHi;
    VisibleRows(mask, &visLo, &visHi);
    const int bandMiny = miny;
    miny = static_cast<int>(std::max<long>(miny, visLo));
    maxy = static_cast<int>(std::min<long>(maxy, visHi));
    int y = spdata->k;
    const WideEllipseRow* span = spdata->spans;
    if (spdata->top) {
        if (a1 == QUADRANT && (mask & 1)) newFinalSpan(acc.yorgu - y - 1, acc.xorg, acc.xorg + 1);
        span++;
    }
    // Rows above the sweep are passed over without work, so that the many
    // short pieces of a finely dashed large arc each cost only their rows.
    auto skip = [&](int n) {
        if (y > maxy) {
            int s = static_cast<int>(std::min<long>(n, static_cast<long>(y) - maxy));
            y -= s;
            span += s;
            return s;
        }
        return 0;
    };
    for (int n = spdata->count1; n > 0;) {
        int s = skip(n);
        n -= s;
        if (!n) break;
        if (y < miny) return;
        arcSpan(y, span->lx, -span->lx, 0, span->lx + span->lw, mask);
        if (span->rw + span->rx) tailSpan(y, -span->rw, -span->rx, mask);
        y--;
        span++;
        n--;
    }
    if (y < miny) return;
    if (spdata->hole && y <= maxy) arcSpan(y, 0, 0, 0, 1, mask & 0xc);
    for (int n = spdata->count2; n > 0;) {
        int s = skip(n);
        n -= s;
        if (!n) break;
        if (y < miny) return;
        arcSpan(y, span->lx, span->lw, span->rx, span->rw, mask);
        y--;
        span++;
        n--;
    }
    if (spdata->bot) {
        if (miny <= y && y <= maxy) {
            int m = y == bandMiny ? mask & 0xc : mask;
            if (span->rw <= 0) {
                arcSpan0(span->lx, -span->lx, 0, span->lx + span->lw, m);
                if (span->rw + span->rx) tailSpan(y, -span->rw, -span->rx, m);
            } else {
                arcSpan0(span->lx, span->lw, span->rx, span->rw, m);
            }
        }
        y--;
    }
    // Below the table too, rows above what can be seen are passed over.
    y = std::min(y, maxy);
    while (y >= miny) {
        yy = y + acc.fy;
        double x;
        if (def.w == def.h) {
            double rr = def.w - def.l;
            x = -std::sqrt(rr * rr - yy * yy);
        } else {
            x = tailX(y, yy);
            if (acc.left.valid && bounds.left.Has(yy)) x = std::min(x, acc.left.At(yy));
            if (acc.right.valid && bounds.right.Has(yy)) x = std::min(x, acc.right.At(yy));
        }
        arcSpan(y, Ceil(acc.fx - x), 0, Ceil(acc.fx + x), 0, mask);
        y--;
    }
}

struct Band {
    int a0, a1, mask;
};

// Where one quadrant of the piece lies in the first-quadrant frame, and
// whether the piece's faces lie on it.
struct QuadrantCut {
    int q0, q1;
    bool rightHere, leftHere;
    int rightAngle, leftAngle;
};

QuadrantCut CutQuadrant(int q, int a0, int a1) {
    QuadrantCut c{};
    switch (q) {
    case 0:
        c.q0 = a0 > QUADRANT ? 0 : a0;
        c.q1 = a1 < FULLCIRCLE ? std::min(a1, QUADRANT) : QUADRANT;
        c.rightHere = a0 == c.q0, c.rightAngle = c.q0;
        c.leftHere = a1 == c.q1, c.leftAngle = c.q1;
        break;
    case 1:
        c.q0 = a1 < QUADRANT ? 0 : HALFCIRCLE - std::min(a1, HALFCIRCLE);
        c.q1 = a0 > HALFCIRCLE ? QUADRANT : HALFCIRCLE - std::max(a0, QUADRANT);
        c.rightHere = HALFCIRCLE - a0 == c.q1, c.rightAngle = c.q1;
        c.leftHere = HALFCIRCLE - a1 == c.q0, c.leftAngle = c.q0;
        break;
    case 2:
        c.q0 = a0 > QUADRANT3 ? 0 : std::max(a0, HALFCIRCLE) - HALFCIRCLE;
        c.q1 = a1 < HALFCIRCLE ? QUADRANT : std::min(a1, QUADRANT3) - HALFCIRCLE;
        c.rightHere = a0 - HALFCIRCLE == c.q0, c.rightAngle = c.q0;
        c.leftHere = a1 - HALFCIRCLE == c.q1, c.leftAngle = c.q1;
        break;
    default:
        c.q0 = a1 < QUADRANT3 ? 0 : FULLCIRCLE - std::min(a1, FULLCIRCLE);
        c.q1 = FULLCIRCLE - std::max(a0, QUADRANT3);
        c.rightHere = FULLCIRCLE - a0 == c.q1, c.rightAngle = c.q1;
        c.leftHere = FULLCIRCLE - a1 == c.q0, c.leftAngle = c.q0;
        break;
    }
    return c;
}

} // namespace

ArcTarget miArcTarget(Drawable* pDraw, GC* pGC) {
    ArcTarget t;
    if (pGC->miTranslate) {
        t.xoff = pDraw->x;
        t.yoff = pDraw->y;
    }
    t.top = t.yoff;
    t.bottom = t.yoff + pDraw->height - 1;
    t.left = t.xoff;
    t.right = t.xoff + pDraw->width - 1;
    return t;
}

namespace {

// Draws one piece; false where a face was not found, and in *ok whether it
// could be drawn at all.
bool drawArcPiece(const Arc* tarc, int l, int a0, int a1, ArcFace* right, ArcFace* left,
                  const ArcTarget& target, bool* ok) {
    *ok = false;
    Bool mustFree;
    WideEllipseSpans* spdata = miComputeWideEllipse(l, tarc, &mustFree);
    if (!spdata) return false;
    XPtr<WideEllipseSpans> owned(mustFree ? spdata : nullptr);
    if (!miWideEllipseRowsFit(spdata)) return false;
    *ok = true;
    if (a1 < a0) a1 += FULLCIRCLE;
    int qs = a0 / QUADRANT;
    int qe = a0 == a1 ? qs : (a1 - 1) / QUADRANT;
    Band band[5];
    int nbands = 0;
    int rightq = -1, leftq = -1, righta = 0, lefta = 0;
    for (int q = qs;;) {
        QuadrantCut c = CutQuadrant(q, a0, a1);
        if (q == qs && c.rightHere && !(q == 0 && rightq >= 0)) {
            rightq = q;
            righta = c.rightAngle;
        }
        if (q == qe && c.leftHere) {
            leftq = q;
            lefta = c.leftAngle;
        }
        if (nbands < 5) band[nbands++] = {c.q0, c.q1, 1 << q};
        if (q == qe) break;
        q++;
        if (q == 4) {
            a0 = 0;
            a1 -= FULLCIRCLE;
            q = 0;
            qe -= 4;
        }
    }
    Band sweep[20];
    int nsweeps = 0;
    // A piece within one quadrant, as most pieces of dashes are, is its
    // one sweep.
    if (nbands == 1) sweep[nsweeps++] = band[0];
    while (nbands > 1 && nsweeps < 20) {
        int q0 = QUADRANT, q1 = 0, mask = 0;
        for (int i = 0; i < nbands; i++)
            if (band[i].a0 <= q0) {
                q0 = band[i].a0;
                q1 = band[i].a1;
                mask = band[i].mask;
            }
        if (!mask) break;
        for (int i = 0; i < nbands; i++) {
            if (band[i].mask & mask) continue;
            if (band[i].a0 == q0) {
                q1 = std::min(q1, band[i].a1);
                mask |= band[i].mask;
            } else if (band[i].a0 < q1) {
                q1 = band[i].a0;
            }
        }
        sweep[nsweeps++] = {q0, q1, mask};
        for (int i = 0; i < nbands; i++)
            if (band[i].a0 == q0) {
                band[i].a0 = q1;
                if (band[i].a0 == band[i].a1) band[i].a0 = band[i].a1 = QUADRANT + 1;
            }
    }
    WideArc arc(tarc, l, target);
    bool rightFlip = false, leftFlip = false, sharedEnd = false;
    for (int i = 0; i < nsweeps; i++) {
        ArcFace* passRight = nullptr;
        ArcFace* passLeft = nullptr;
        if (rightq >= 0 && (sweep[i].mask & (1 << rightq))) {
            if (sweep[i].a0 == righta) {
                passRight = right;
            } else if (sweep[i].a1 == righta) {
                passLeft = right;
                rightFlip = true;
            }
        }
        if (leftq >= 0 && (sweep[i].mask & (1 << leftq))) {
            if (sweep[i].a1 == lefta) {
                if (passLeft) sharedEnd = true;
                passLeft = left;
            } else if (sweep[i].a0 == lefta) {
                if (passRight) sharedEnd = true;
                passRight = left;
                leftFlip = true;
            }
        }
        arc.drawQuadrant(sweep[i].a0, sweep[i].a1, sweep[i].mask, passRight, passLeft, spdata);
    }
    if (sharedEnd && right && left) *right = *left;
    if (right && rightq >= 0) {
        mirrorSppPoint(rightq, &right->clock);
        mirrorSppPoint(rightq, &right->center);
        mirrorSppPoint(rightq, &right->counterClock);
        if (rightFlip) std::swap(right->clock, right->counterClock);
    }
    if (left && leftq >= 0) {
        mirrorSppPoint(leftq, &left->counterClock);
        mirrorSppPoint(leftq, &left->center);
        mirrorSppPoint(leftq, &left->clock);
        if (leftFlip) std::swap(left->clock, left->counterClock);
    }
    return rightq >= 0 && leftq >= 0;
}

// What a piece depends on besides where it lies: its size, width, angles,
// which faces it is asked for, and which of its rows the target shows.
struct PieceKey {
    int width, height, l, a0, a1;
    int top, bottom;
    bool right, left;
    bool operator==(const PieceKey&) const = default;
};

// The pieces drawn lately, kept as the spans they filed and the faces they
// gave: runs of equal arcs draw the same pieces at other places, and a
// piece filed again from here files exactly what drawing it would.
struct PieceEntry {
    bool result = false;
    // The faces as they came in and as the piece left them.
    ArcFace rightIn{}, leftIn{}, rightOut{}, leftOut{};
    int count = 0;
    PieceRecording::Span spans[PieceRecording::Room];
};

constexpr int PieceEntries = 128;
PieceEntry pieceCache[PieceEntries];
// The entries' keys, apart: every piece looks one up, and most find none.
struct PieceTag {
    bool valid = false;
    PieceKey key{};
};
PieceTag pieceTags[PieceEntries];

// Pieces missed in a row.  Where pieces never come again (every arc a new
// size or start), keeping each one costs more than it saves: past a long
// run of misses only one in Sparse is kept, so that a run of equal arcs
// still finds its pieces after a few arcs.
unsigned missRun = 0;
constexpr unsigned MissesBeforeSparse = 256;
constexpr unsigned Sparse = 16;

bool SameFace(const ArcFace* face, const ArcFace& kept) {
    return !face || std::memcmp(face, &kept, sizeof(ArcFace)) == 0;
}

} // namespace

void miForgetArcPieces() {
    for (PieceTag& t : pieceTags)
        t.valid = false;
    missRun = 0;
}

bool drawArc(const Arc* tarc, int l, int a0, int a1, ArcFace* right, ArcFace* left,
             const ArcTarget& target) {
    finalLeft = target.left;
    finalRight = target.right == INT_MAX ? INT_MAX : target.right + 1;
    const long x0 = static_cast<long>(tarc->x) + target.xoff;
    const long y0 = static_cast<long>(tarc->y) + target.yoff;
    // Rows beyond the band's reach show all or nothing of it alike.
    const long reach = static_cast<long>(tarc->height) + l + 2;
    auto rel = [&](long v) { return static_cast<int>(std::clamp(v - y0, -(l + 2L), reach)); };
    const PieceKey key{
        tarc->width,      tarc->height,   l, a0, a1, rel(target.top), rel(target.bottom),
        right != nullptr, left != nullptr};
    const bool cacheable = x0 >= INT_MIN / 2 && x0 <= INT_MAX / 2 && y0 >= INT_MIN / 2 &&
                           y0 <= INT_MAX / 2 && !recording;
    std::uint64_t hash = static_cast<std::uint32_t>(key.width) |
                         static_cast<std::uint64_t>(key.height) << 16 |
                         static_cast<std::uint64_t>(static_cast<std::uint32_t>(a0)) << 32;
    hash = (hash ^ static_cast<std::uint32_t>(a1) * 0x9e3779b1u) * 0xff51afd7ed558ccdull;
    const unsigned slot = static_cast<unsigned>(hash >> 57) % PieceEntries;
    PieceTag& tag = pieceTags[slot];
    PieceEntry& e = pieceCache[slot];
    if (cacheable && tag.valid && tag.key == key && SameFace(right, e.rightIn) &&
        SameFace(left, e.leftIn)) {
        const int x = static_cast<int>(x0), y = static_cast<int>(y0);
        for (int i = 0; i < e.count; i++)
            newFinalSpan(y + e.spans[i].y, x + e.spans[i].x1, x + e.spans[i].x2);
        if (right) *right = e.rightOut;
        if (left) *left = e.leftOut;
        missRun = 0;
        return e.result;
    }
    if (cacheable && ++missRun > MissesBeforeSparse && missRun % Sparse) {
        bool ok;
        return drawArcPiece(tarc, l, a0, a1, right, left, target, &ok);
    }
    if (!cacheable) {
        bool ok;
        return drawArcPiece(tarc, l, a0, a1, right, left, target, &ok);
    }
    PieceRecording rec;
    rec.x0 = static_cast<int>(x0);
    rec.y0 = static_cast<int>(y0);
    ArcFace rightIn{}, leftIn{};
    if (right) rightIn = *right;
    if (left) leftIn = *left;
    recording = &rec;
    bool ok;
    const bool result = drawArcPiece(tarc, l, a0, a1, right, left, target, &ok);
    recording = nullptr;
    if (!ok || rec.overflow) return result;
    tag.valid = true;
    tag.key = key;
    e.result = result;
    e.rightIn = rightIn;
    e.leftIn = leftIn;
    if (right) e.rightOut = *right;
    if (left) e.leftOut = *left;
    e.count = rec.count;
    std::copy(rec.spans, rec.spans + rec.count, e.spans);
    return result;
}
