// Trim loops of NURBS surfaces in parameter space: installation into
// monotonic segments, ranges along isoparametric lines, cell clipping into
// contours and tracing of chains across a grid.
#include "pex/device/nurbtrim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "pex/device/ddcontext.h"
#include "pex/device/nurbs.h"

namespace pexdd {

namespace {

// Bounds that no parameter value is expected to reach. Extents start from it inverted, and an odd
// list of crossings is padded with it, so the pad sorts last and is then cut to the high end of
// the range.
constexpr double Big = 1e30;
// Marks an endpoint without a position; LoopFinite finds it and the whole loop is dropped.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One bit per side, so the codes of two points can be combined: a common bit means both lie beyond
// the same side and the step between them cannot enter the cell.
enum Side : int { Left = 1, Top = 2, Right = 4, Bottom = 8 };

struct Rect {
    double umin, umax, vmin, vmax;
};

// Outside bits of a point; a point that is not a number is outside all.
int Outcode(const Rect& r, double u, double v) {
    // Every comparison with NaN is false, so without this test such a point would get code 0 and
    // count as inside.
    if (std::isnan(u) || std::isnan(v)) return Left | Top | Right | Bottom;
    int c = 0;
    // The comparisons are strict: a point exactly on a side has no bit for it and belongs to the
    // cell.
    if (u < r.umin) c |= Left;
    if (u > r.umax) c |= Right;
    if (v < r.vmin) c |= Bottom;
    if (v > r.vmax) c |= Top;
    return c;
}

// ---- installation ----

struct Uvw {
    // Homogeneous parameter coordinates; the division by w waits until Append, so that rational
    // curves are blended correctly.
    float u, v, w;
};

// Reads control point i from the packed bytes, 12 per point with a weight and 8 without, where w
// stays 1. The copies by memcpy avoid any demand on alignment.
Uvw ControlPoint(const ddTrimCurve& c, std::uint64_t i) {
    const bool rational = c.pointType == DD_3D_POINT;
    const CARD8* p = c.points.points + i * (rational ? 12 : 8);
    Uvw r{0.0f, 0.0f, 1.0f};
    std::memcpy(&r.u, p, 4);
    std::memcpy(&r.v, p + 4, 4);
    if (rational) std::memcpy(&r.w, p + 8, 4);
    return r;
}

// Blends all three homogeneous components alike: f = 0 gives a, f = 1 gives b.
Uvw Blend(const Uvw& a, const Uvw& b, float f) {
    return {(1.0f - f) * a.u + f * b.u, (1.0f - f) * a.v + f * b.v, (1.0f - f) * a.w + f * b.w};
}

// Projects p and stores it as the next endpoint, growing the array by doubling from 64 entries.
// False when storage runs out or the array has reached its limit; the endpoints gathered so far
// then still belong to td. Growth may move the array, so no pointer into it may be held across a
// call.
bool Append(nurb_trim_data* td, const Uvw& p) {
    if (td->numEndpoints >= td->maxEndpoints) {
        std::uint64_t grown = std::max<std::uint64_t>(64, td->maxEndpoints * 2);
        // One more than the limit, because entry 0 is reserved and holds no point.
        grown = std::min(grown, TrimMaxEndpoints + 1);
        if (td->numEndpoints >= grown) return false;
        auto* e = XreallocArray(td->endpoints, static_cast<unsigned long>(grown));
        if (!e) return false;
        td->endpoints = e;
        td->maxEndpoints = grown;
    }
    // w = 0 has no point: the loop is dropped as not finite.
    const double u = p.w != 0.0f ? static_cast<double>(p.u / p.w) : NaN;
    const double v = p.w != 0.0f ? static_cast<double>(p.v / p.w) : NaN;
    td->endpoints[td->numEndpoints++] = {u, v};
    return true;
}

// Interior samples per span: the tolerance of methods 1 and 2, with the
// curves' clamped count where it gives no usable step (negative, NaN) or
// asks for unbounded work.
double AskedSteps(const ddTrimCurve& c) {
    // Other methods get one interior sample, which halves each span.
    if (c.approxMethod != 1 && c.approxMethod != 2) return 1.0;
    const double k = c.tolerance;
    // NaN fails both comparisons and so falls through to the clamped count, as do negative and
    // overly large tolerances.
    if (k >= 0.0 && k <= kMaxCurveSubdivisions) return k;
    return miNurbSubdivisions(k, kMaxCurveSubdivisions);
}
// The curve's own wish under the cap FitSampleSteps set for the whole surface; the cap must be
// stored before any curve is sampled.
double SampleSteps(const nurb_trim_data* td, const ddTrimCurve& c) {
    return std::min(AskedSteps(c), td->maxSampleSteps);
}

bool Sampled(const ddTrimCurve& c) {
    return c.order >= 3 && c.order <= 6;
}
// Span i runs from knot i to knot i + 1. It counts if it has length and meets the range from tMin
// to tMax, ends included, so a span that merely touches the range at a knot counts too.
// FitSampleSteps and AddSampledCurve share this test, so the count matches what is sampled.
bool SampledSpan(const ddTrimCurve& c, CARD32 i) {
    const float a = c.knots[i], b = c.knots[i + 1];
    return a != b && a <= c.tMax && c.tMin <= b;
}

// The curve at t in span s (the order points from s - order on).
Uvw EvaluateTrimCurve(const ddTrimCurve& c, std::uint32_t s, float t) {
    // De Boor's scheme in place. With order 3 and s = 3, a is 0: points 0 to 2 are blended for the
    // span from knot 2 to knot 3. The array holds six points, so the order must not exceed 6.
    const std::uint32_t order = c.order;
    const std::uint32_t a = s - order;
    Uvw q[6];
    for (std::uint32_t i = 0; i < order; i++)
        q[i] = ControlPoint(c, a + i);
    // Each level runs i downward, because q[i - 1] must still hold the value of the level before
    // when q[i] is replaced.
    for (std::uint32_t l = 1; l < order; l++)
        for (std::uint32_t i = order - 1; i >= l; i--) {
            const float k0 = c.knots[a + i];
            const float den = c.knots[a + i + order - l] - k0;
            // Repeated knots can make the denominator 0; the blend then takes q[i - 1] unchanged
            // instead of dividing.
            const float alpha = den != 0.0f ? (t - k0) / den : 0.0f;
            q[i] = Blend(q[i - 1], q[i], alpha);
        }
    return q[order - 1];
}

// Order 2: the control polygon between tMin and tMax.
bool AddPolygonCurve(nurb_trim_data* td, const ddTrimCurve& c) {
    // A curve of order 2 passes through its control points, so only the two cut ends need
    // evaluation. For knots 0 0 1 2 2, three points and the range 0.5 to 2, it appends the middle
    // of points 0 and 1, then point 1, then point 2.
    const CARD32 numPoints = c.points.numPoints;
    if (numPoints < 2) return true;
    const float* t = c.knots;
    const CARD32 last = c.numKnots - 2;
    float tMin = c.tMin, tMax = c.tMax;
    // The range is cut to the knots between which the curve is defined.
    if (tMin < t[1]) tMin = t[1];
    if (tMax > t[last]) tMax = t[last];
    CARD32 i = 2;
    // Finds the first knot beyond tMin, so that tMin lies in the span from i - 1 to i. If there is
    // none, the curve adds no points and gets no segment.
    while (i <= last && !(t[i] > tMin))
        i++;
    if (i > last) return true;
    // Evaluates in the span that ends at knot i. It holds i by reference, so the last call uses
    // the span the loop below has advanced to, not the one tMin lay in.
    auto at = [&](float x) {
        const float den = t[i] - t[i - 1];
        const float f = den != 0.0f ? (x - t[i - 1]) / den : 0.0f;
        return Blend(ControlPoint(c, i - 2), ControlPoint(c, i - 1), f);
    };
    if (!Append(td, at(tMin))) return false;
    while (i < last && t[i] < tMax) {
        if (!Append(td, ControlPoint(c, i - 1))) return false;
        i++;
    }
    return Append(td, at(tMax));
}

// Orders 3 to 6: samples per span.
bool AddSampledCurve(nurb_trim_data* td, const ddTrimCurve& c) {
    // Walks the spans and appends k interior samples each. A span's end is left to the next span,
    // which starts there, or to the tMax case. With k = 3 and one span from 0 to 1, fully used,
    // the samples are 0, 0.25, 0.5, 0.75 and finally 1.
    const float* t = c.knots;
    const double k = SampleSteps(td, c);
    const float steps = static_cast<float>(k + 1.0);
    // Bounds the sample loops by count: in float, a tiny step added to a large x may leave x
    // unchanged, and the test against the end would not stop the loop.
    const int budget = static_cast<int>(k) + 3;
    for (CARD32 i = c.order - 1; i < c.points.numPoints; i++) {
        const float a = t[i], b = t[i + 1];
        if (!SampledSpan(c, i)) continue;
        const float step = (b - a) / steps;
        float x = a;
        auto point = [&](float at) { return Append(td, EvaluateTrimCurve(c, i + 1, at)); };
        // The span holds tMin or starts on it: advance to the first regular sample not below tMin,
        // then give tMin itself and that sample if it differs. With tMin = 0.3 and a step of 0.25
        // this appends 0.3 and 0.5 and goes on from 0.75.
        if (a <= c.tMin) {
            for (int n = 0; x < c.tMin && n < budget; n++)
                x += step;
            if (!point(c.tMin)) return false;
            if (x > c.tMin && !point(x)) return false;
            x += step;
        }
        for (int n = 0; x < b && x < c.tMax && n < budget; n++) {
            if (!point(x)) return false;
            x += step;
        }
        // Gives the exact end of the range, which the regular samples stop short of. Where tMax is
        // a knot, both spans meeting there may add it; repeated points do no harm, as a step of no
        // length does not turn a segment.
        if (a <= c.tMax && c.tMax <= b && !point(c.tMax)) return false;
    }
    return true;
}

// Appends the curve's points and records their index range in seg. A curve that adds none leaves
// first at 0, which the caller reads as empty. Orders outside 2 to 6 use their control points as a
// polyline.
bool AddTrimCurve(nurb_trim_data* td, const ddTrimCurve& c, trim_segment* seg) {
    const std::uint64_t first = td->numEndpoints;
    bool ok;
    if (c.order == 2)
        ok = AddPolygonCurve(td, c);
    else if (c.order >= 3 && c.order <= 6)
        ok = AddSampledCurve(td, c);
    else {
        ok = true;
        for (CARD32 i = 0; ok && i < c.points.numPoints; i++)
            ok = Append(td, ControlPoint(c, i));
    }
    if (!ok) return false;
    seg->visibility = c.visibility;
    if (td->numEndpoints > first) {
        seg->first = seg->start = static_cast<INT32>(first);
        seg->last = seg->end = static_cast<INT32>(td->numEndpoints - 1);
    }
    return true;
}

// Each curve starts where the one before ends; the last ends where the
// first starts.
void ConnectTrimEndpoints(nurb_trim_data* td, trim_loop& loop) {
    // Copies positions over each other, so a loop closes exactly even if its curves nearly met: a
    // curve ending at 0.5 followed by one starting at 0.51 makes the latter start at 0.5. Exact
    // closure is what makes crossing parity meaningful. The loop must have a segment, and this
    // must run before splitting and extents, which depend on the positions.
    trim_endpoint* e = td->endpoints;
    trim_segment* last = loop.segments;
    for (trim_segment* s = loop.segments->next; s; s = s->next) {
        e[s->first] = e[last->last];
        last = s;
    }
    e[last->last] = e[loop.segments->first];
}

// Checked after connecting, so a bad first point of a later curve that was replaced by its
// neighbour's end no longer counts against the loop.
bool LoopFinite(const nurb_trim_data* td, std::uint64_t from) {
    for (std::uint64_t i = from; i < td->numEndpoints; i++)
        if (!std::isfinite(td->endpoints[i].u) || !std::isfinite(td->endpoints[i].v)) return false;
    return true;
}

// Bit 2 is set when u does not fall, bit 1 when v does not fall; a coordinate that stays constant
// counts as rising.
CARD32 DirectionBits(int du, int dv) {
    return (du >= 0 ? 2u : 0u) | (dv >= 0 ? 1u : 0u);
}

// Splits segments where u or v turns.
bool MakeSegmentsMonotonic(nurb_trim_data* td, trim_loop& loop) {
    // Afterwards u and v each run one way within every segment, which the extents and TrimRect
    // depend on. For rising u and v = 0, 1, 2, 1 the segment is cut at the third point, which both
    // pieces then share; no endpoint is added.
    const trim_endpoint* e = td->endpoints;
    for (trim_segment* s = loop.segments; s; s = s->next) {
        int du = 0, dv = 0;
        bool split = false;
        for (INT32 j = s->first; j < s->last; j++) {
            const trim_endpoint& p = e[j];
            const trim_endpoint& q = e[j + 1];
            // An equal coordinate keeps the earlier direction, so flat steps and repeated points
            // do not cause a split.
            const int nu = q.u > p.u ? 1 : q.u < p.u ? -1 : du;
            const int nv = q.v > p.v ? 1 : q.v < p.v ? -1 : dv;
            if ((du && nu != du) || (dv && nv != dv)) {
                auto* piece = static_cast<trim_segment*>(Xalloc(sizeof(trim_segment)));
                if (!piece) return false;
                *piece = *s;
                // The piece was copied before s is shortened, so it keeps the old end and the old
                // next. The outer loop visits it next with both directions unset, so its first
                // step cannot split again and the work ends.
                piece->first = piece->start = j;
                s->last = s->end = j;
                s->direction = DirectionBits(du, dv);
                s->next = piece;
                split = true;
                break;
            }
            du = nu;
            dv = nv;
        }
        if (!split) s->direction = DirectionBits(du, dv);
    }
    return true;
}

// Looks at the two ends of each segment alone, which is enough once the segments are monotonic. A
// loop without segments keeps its inverted extents and so fails the overlap tests.
void ComputeTrimCurveExtents(const nurb_trim_data* td, trim_loop& loop) {
    loop.umin = loop.vmin = Big;
    loop.umax = loop.vmax = -Big;
    for (trim_segment* s = loop.segments; s; s = s->next) {
        const trim_endpoint& a = td->endpoints[s->first];
        const trim_endpoint& b = td->endpoints[s->last];
        s->umin = std::min(a.u, b.u);
        s->umax = std::max(a.u, b.u);
        s->vmin = std::min(a.v, b.v);
        s->vmax = std::max(a.v, b.v);
        loop.umin = std::min(loop.umin, s->umin);
        loop.umax = std::max(loop.umax, s->umax);
        loop.vmin = std::min(loop.vmin, s->vmin);
        loop.vmax = std::max(loop.vmax, s->vmax);
    }
}

void FreeSegments(trim_segment* s) {
    // The successor is read before the node is freed. Pieces made by splitting come from the same
    // allocator and hang in the same list, so they are freed here too.
    while (s) {
        trim_segment* next = s->next;
        Xfree(s);
        s = next;
    }
}

} // namespace

// Frees everything td owns and resets it. An empty td has no loops and reads as untrimmed, so a
// caller must act on a BadAlloc status rather than go on with this data.
void phg_nt_free_trim_data(nurb_trim_data* td) {
    for (CARD32 i = 0; td->loops && i < td->numLoops; i++)
        FreeSegments(td->loops[i].segments);
    Xfree(td->loops);
    Xfree(td->endpoints);
    Xfree(td->cellPoints);
    *td = nurb_trim_data{};
}

namespace {

// One stored loop's curves as a chain of segments, one per curve that
// gives points; false when storage runs out (the chain then freed).
bool BuildLoopChain(nurb_trim_data* td, const ddTrimLoop& stored, trim_segment** chain) {
    *chain = nullptr;
    // Points at the link to fill next, so the curves keep their order without a special case for
    // the first one.
    trim_segment** tail = chain;
    for (CARD32 ci = 0; stored.curves && ci < stored.numCurves; ci++) {
        XPtr<trim_segment> seg(static_cast<trim_segment*>(Xalloc(sizeof(trim_segment))));
        // Fresh storage is cleared first: AddTrimCurve leaves first and next alone for a curve
        // without points.
        if (!seg || (*seg = trim_segment{}, !AddTrimCurve(td, stored.curves[ci], seg.get()))) {
            FreeSegments(*chain);
            *chain = nullptr;
            return false;
        }
        // The curve gave no points; its record is freed as seg goes out of scope.
        if (!seg->first) continue;
        *tail = seg.release();
        tail = &(*tail)->next;
    }
    return true;
}

// Lowers the samples of every span alike until all spans' interior samples
// fit the allowance.
double FitSampleSteps(const ddNurbSurfaceOC* surface, std::uint64_t allowance) {
    // The cap is common to all curves, and those that ask for less keep their own count. With 10
    // spans, 9 samples asked and an allowance of 60, 10 * (9 + 1) is too much; 60 / 10 = 6 per
    // span leaves 5 samples. Below two points per span the cap is 0.
    std::uint64_t spans = 0;
    double asked = 0.0;
    for (CARD32 li = 0; li < surface->numTrimLoops; li++) {
        const ddTrimLoop& l = surface->trimLoops[li];
        for (CARD32 ci = 0; l.curves && ci < l.numCurves; ci++) {
            const ddTrimCurve& c = l.curves[ci];
            if (!Sampled(c)) continue;
            for (CARD32 i = c.order - 1u; i < c.points.numPoints; i++)
                spans += SampledSpan(c, i) ? 1 : 0;
            asked = std::max(asked, AskedSteps(c));
        }
    }
    // Each step may add its point and one more where the range starts.
    if (spans == 0 || static_cast<double>(spans) * (asked + 1.0) <= static_cast<double>(allowance))
        return asked;
    const std::uint64_t each = allowance / spans;
    return each > 1 ? static_cast<double>(each - 1) : 0.0;
}

} // namespace

// An upper bound for one walk over every loop, segment and endpoint; extents usually let a walk
// skip much of it.
std::uint64_t phg_nt_walk_cost(const nurb_trim_data* td) {
    return std::uint64_t{td->numLoops} + td->numSegments + td->numEndpoints;
}

// Builds each loop in a fixed order: chain, closure, finiteness, splitting, extents, each step
// relying on the one before. On BadAlloc td has been emptied. A surface without loops succeeds
// with numLoops 0.
int phg_nt_install_trim_loops(const ddNurbSurfaceOC* surface, nurb_trim_data* td,
                              std::uint64_t allowance) {
    *td = nurb_trim_data{};
    if (!surface->numTrimLoops || !surface->trimLoops) return Success;
    // Must come first, since sampling reads this cap.
    td->maxSampleSteps = FitSampleSteps(surface, allowance);
    td->loops = XcallocArray<trim_loop>(surface->numTrimLoops);
    if (!td->loops) return BadAlloc;
    td->numEndpoints = 1; // index 0 means no point
    for (CARD32 li = 0; li < surface->numTrimLoops; li++) {
        const std::uint64_t mark = td->numEndpoints;
        trim_loop loop{};
        if (!BuildLoopChain(td, surface->trimLoops[li], &loop.segments)) {
            phg_nt_free_trim_data(td);
            return BadAlloc;
        }
        if (loop.segments) ConnectTrimEndpoints(td, loop);
        // Rewinding to mark lets the next loop reuse the dropped one's entries. If every loop is
        // dropped, numLoops stays 0 and the surface counts as untrimmed.
        if (!LoopFinite(td, mark)) {
            // Encloses nothing that could be drawn: not counted.
            FreeSegments(loop.segments);
            td->numEndpoints = mark;
            continue;
        }
        // The loop is entered before it is split, so that freeing td on failure also reaches its
        // segments.
        td->loops[td->numLoops++] = loop;
        if (!MakeSegmentsMonotonic(td, td->loops[td->numLoops - 1])) {
            phg_nt_free_trim_data(td);
            return BadAlloc;
        }
        ComputeTrimCurveExtents(td, td->loops[td->numLoops - 1]);
        // Counted after splitting, because phg_nt_walk_cost needs the pieces, not the curves.
        for (const trim_segment* g = td->loops[td->numLoops - 1].segments; g; g = g->next)
            td->numSegments++;
    }
    return Success;
}

// ---- ranges along isoparametric lines ----

namespace {

// Crossings of u = value (direction 1) or v = value (direction 2) with the
// loops: half-open in the compared coordinate, so a vertex on the line
// counts once.
bool ComputeIntersections(const nurb_trim_data* td, int direction, double value, double** out,
                          std::uint64_t* count, std::uint64_t* max) {
    // In each step, a names the coordinate compared with value and b the other one, in which the
    // crossing is reported. Results are appended unsorted. On false, out still holds the block
    // grown so far, and the caller frees it.
    const bool alongU = direction == 1;
    auto add = [&](double x) {
        if (*count == *max) {
            const std::uint64_t grown = std::max<std::uint64_t>(5, *max * 2);
            auto* more = XreallocArray(*out, static_cast<unsigned long>(grown));
            if (!more) return false;
            *out = more;
            *max = grown;
        }
        (*out)[(*count)++] = x;
        return true;
    };
    for (CARD32 i = 0; i < td->numLoops; i++) {
        const trim_loop& loop = td->loops[i];
        const double lo = alongU ? loop.umin : loop.vmin, hi = alongU ? loop.umax : loop.vmax;
        // The same half-open test as for single steps, so skipping a loop or segment loses no
        // crossing.
        if (!(lo < value && value <= hi)) continue;
        for (const trim_segment* s = loop.segments; s; s = s->next) {
            const double slo = alongU ? s->umin : s->vmin, shi = alongU ? s->umax : s->vmax;
            if (!(slo < value && value <= shi)) continue;
            for (INT32 j = s->first; j < s->last; j++) {
                const trim_endpoint& p = td->endpoints[j];
                const trim_endpoint& q = td->endpoints[j + 1];
                const double pa = alongU ? p.u : p.v, qa = alongU ? q.u : q.v;
                const double pb = alongU ? p.v : p.u, qb = alongU ? q.v : q.u;
                // For value 1, the steps 0 to 1 to 2 count once, a peak 0 to 1 to 0 counts twice
                // and a valley 2 to 1 to 2 not at all, so parity holds in each case. A step with
                // pa equal to qa passes neither half, which also rules out division by zero.
                if ((pa < value && value <= qa) || (qa < value && value <= pa))
                    if (!add(pb + (value - pa) / (qa - pa) * (qb - pb))) return false;
            }
        }
    }
    return true;
}

} // namespace

namespace {

int ComputeTrimRange(nurb_trim_data* td, int direction, double value, double low, double high,
                     trim_range_list* ranges, int* count) {
    *count = 0;
    // A count of -1 means the whole line from low to high is kept, and 0 that none of it is.
    // Callers must go by count, since ranges is left as it was in both the untrimmed and the
    // no-crossing case.
    if (td->numLoops == 0) {
        *count = -1;
        return Success;
    }
    double* x = nullptr;
    std::uint64_t n = 0, max = 0;
    // The intersections are this call's, filled or not.
    const bool found = ComputeIntersections(td, direction, value, &x, &n, &max);
    XPtr<double> held(x);
    if (!found) return BadAlloc;
    // A single crossing at or before low leaves the whole line beyond it, so no range needs
    // storing.
    if (n == 1 && low >= x[0]) {
        *count = -1;
    } else if (n > 0) {
        // Pads an odd count so that the last range runs on to high. The array is grown only if it
        // has no spare entry.
        if (n % 2) {
            auto* more = n < max ? x : XreallocArray(x, static_cast<unsigned long>(n + 1));
            if (!more) return BadAlloc;
            // The old block went with the reallocation.
            (void)held.release();
            held.reset(more);
            x = more;
            x[n++] = Big;
        }
        // n / 2 is the most that can be kept. The list belongs to the caller and its storage is
        // reused from line to line.
        if (ranges->capacity < n / 2) {
            auto* more = XreallocArray(ranges->ranges, static_cast<unsigned long>(n / 2));
            if (!more) return BadAlloc;
            ranges->ranges = more;
            ranges->capacity = static_cast<CARD32>(n / 2);
        }
        // Sorted crossings pair up as start and end of kept ranges. For 0.2, 0.5, 0.8, 1.4 with
        // low 0.3 and high 1, the result is 0.3 to 0.5 and 0.8 to 1.
        std::sort(x, x + n);
        CARD32 kept = 0;
        for (std::uint64_t i = 0; i + 1 < n; i += 2) {
            if (x[i] >= high) break;
            if (x[i + 1] >= low)
                ranges->ranges[kept++] = {std::max(x[i], low), std::min(x[i + 1], high)};
        }
        ranges->count = kept;
        *count = static_cast<int>(kept);
    }
    return Success;
}

} // namespace

// Running out of storage also empties td; the range list stays with the caller.
int phg_nt_compute_trim_range(nurb_trim_data* td, int direction, double value, double low,
                              double high, trim_range_list* ranges, int* count) {
    const int status = ComputeTrimRange(td, direction, value, low, high, ranges, count);
    if (status == BadAlloc) phg_nt_free_trim_data(td);
    return status;
}

// ---- cell trimming ----

namespace {

// Blends position and, if asked, normal; u, v and the links are left to the caller. Normals are
// not brought back to unit length.
void Mix(trim_cell_point& out, const trim_cell_point& a, const trim_cell_point& b, float f,
         bool normals) {
    const float g = 1.0f - f;
    out.x = g * a.x + f * b.x;
    out.y = g * a.y + f * b.y;
    out.z = g * a.z + f * b.z;
    out.w = g * a.w + f * b.w;
    if (normals)
        for (int i = 0; i < 3; i++)
            out.normal[i] = g * a.normal[i] + f * b.normal[i];
}

// A cell without extent in this parameter gives 0 rather than a division by zero.
float Fraction(double x, double from, double to) {
    const double d = to - from;
    return d != 0.0 ? static_cast<float>((x - from) / d) : 0.0f;
}

// Clips the loops against one grid cell. The corners, entries 1 to 4, form a ring joined by next
// and prev. A crossing is linked into that ring by next and prev and into the trim path by link; a
// path point inside the cell uses next and prev for the path itself. Entry 0 is reserved, so a
// link of 0 means none. Call Start first, then insert the path entries in path order, then
// Traverse.
class CellTrimmer {
  public:
    CellTrimmer(nurb_trim_data* td, bool normals) : td_(td), normals_(normals) {}

    // May move the array, so pointers into it must be fetched again after each call. The storage
    // stays in td for the next cell.
    bool Reserve(std::uint64_t want) {
        if (want <= td_->maxCellPoints) return true;
        std::uint64_t grown =
            std::max<std::uint64_t>(want, td_->maxCellPoints + td_->maxCellPoints / 2 + 10);
        if (grown > 0x7fffffff / sizeof(trim_cell_point)) return false;
        auto* more = XreallocArray(td_->cellPoints, static_cast<unsigned long>(grown));
        if (!more) return false;
        td_->cellPoints = more;
        td_->maxCellPoints = grown;
        return true;
    }

    // The corners must come in the order low u and low v, low u and high v, high u and high v,
    // high u and low v: the bounds are read from corners 1 and 3, and Insert takes its sides from
    // this order.
    bool Start(const nurb_grid_point* const corners[4]) {
        if (!Reserve(5)) return false;
        trim_cell_point* c = td_->cellPoints;
        c[0] = trim_cell_point{};
        for (int i = 0; i < 4; i++) {
            const nurb_grid_point& g = *corners[i];
            trim_cell_point& p = c[i + 1];
            p = trim_cell_point{};
            p.u = g.u;
            p.v = g.v;
            p.x = g.x;
            p.y = g.y;
            p.z = g.z;
            p.w = g.w;
            if (normals_) std::memcpy(p.normal, g.normal, sizeof p.normal);
            p.next = static_cast<INT32>(i == 3 ? 1 : i + 2);
            p.prev = static_cast<INT32>(i == 0 ? 4 : i);
        }
        td_->numCellPoints = 5;
        r_ = {c[1].u, c[3].u, c[1].v, c[3].v};
        return true;
    }

    const Rect& Bounds() const { return r_; }

    // The crossing of p-q with one of the sides in bits, tried left, top,
    // right, bottom, ends included; a left crossing below the cell crosses
    // the ray down from corner 1.
    int FindSide(int bits, const trim_endpoint& p, const trim_endpoint& q, double* u, double* v,
                 int* parity) const {
        // Left is tried first so that a step crossing the ray below the cell is counted even if it
        // then meets the cell at another side. Returns 0, with u and v unset, if no side is hit.
        if ((bits & Left) && q.u != p.u) {
            const double y = p.v + (r_.umin - p.u) / (q.u - p.u) * (q.v - p.v);
            if (y < r_.vmin) (*parity)++;
            if (y >= r_.vmin && y <= r_.vmax) return *u = r_.umin, *v = y, Left;
        }
        if ((bits & Top) && q.v != p.v) {
            const double x = p.u + (r_.vmax - p.v) / (q.v - p.v) * (q.u - p.u);
            if (x >= r_.umin && x <= r_.umax) return *u = x, *v = r_.vmax, Top;
        }
        if ((bits & Right) && q.u != p.u) {
            const double y = p.v + (r_.umax - p.u) / (q.u - p.u) * (q.v - p.v);
            if (y >= r_.vmin && y <= r_.vmax) return *u = r_.umax, *v = y, Right;
        }
        if ((bits & Bottom) && q.v != p.v) {
            const double x = p.u + (r_.vmin - p.v) / (q.v - p.v) * (q.u - p.u);
            if (x >= r_.umin && x <= r_.umax) return *u = x, *v = r_.vmin, Bottom;
        }
        return 0;
    }

    // A step with one end in the cell crosses it: the first side its bits
    // name, the crossing clamped onto it against rounding.
    void ForceSide(int bits, const trim_endpoint& p, const trim_endpoint& q, double* u, double* v,
                   int* side) const {
        // Without a forced side, an end just outside could find its crossing rounded past a
        // corner, and the path would have an entry without its exit or the reverse.
        for (int s : {Left, Top, Right, Bottom}) {
            if (!(bits & s)) continue;
            const bool vertical = s == Left || s == Right;
            const double at = s == Left    ? r_.umin
                              : s == Right ? r_.umax
                              : s == Top   ? r_.vmax
                                           : r_.vmin;
            const double pa = vertical ? p.u : p.v, qa = vertical ? q.u : q.v;
            const double pb = vertical ? p.v : p.u, qb = vertical ? q.v : q.u;
            double b = qa != pa ? pb + (at - pa) / (qa - pa) * (qb - pb) : pb;
            b = vertical ? std::clamp(b, r_.vmin, r_.vmax) : std::clamp(b, r_.umin, r_.umax);
            *u = vertical ? at : b;
            *v = vertical ? b : at;
            *side = s;
            return;
        }
    }

    // A crossing on a side, linked into the ring in order along it.
    bool Insert(double u, double v, int side, bool entering) {
        if (!Reserve(td_->numCellPoints + 1)) return false;
        trim_cell_point* c = td_->cellPoints;
        INT32 from, to;
        bool byV, increasing;
        // Each side runs from one corner to the next in ring order, so v rises along the left side
        // and falls along the right, and u rises along the top and falls along the bottom.
        switch (side) {
        case Left:
            from = 1, to = 2, byV = true, increasing = true;
            break;
        case Top:
            from = 2, to = 3, byV = false, increasing = true;
            break;
        case Right:
            from = 3, to = 4, byV = true, increasing = false;
            break;
        default:
            from = 4, to = 1, byV = false, increasing = false;
        }
        const INT32 idx = static_cast<INT32>(td_->numCellPoints++);
        trim_cell_point& p = c[idx];
        p = trim_cell_point{};
        p.u = u;
        p.v = v;
        const float f = byV ? Fraction(v, c[from].v, c[to].v) : Fraction(u, c[from].u, c[to].u);
        Mix(p, c[from], c[to], f, normals_);
        const double key = byV ? v : u;
        auto keyOf = [&](INT32 i) { return byV ? c[i].v : c[i].u; };
        // Finds the entry after which the crossing belongs. With a top crossing at u = 0.3 already
        // present, one at 0.6 passes it and lands between it and corner 3. The count n bounds the
        // walk.
        INT32 e = from;
        for (INT32 n = 0; e != to && n < idx; n++) {
            const INT32 nx = c[e].next;
            if (nx == to) break;
            if (increasing ? (keyOf(e) <= key && key <= keyOf(nx))
                           : (keyOf(e) >= key && key >= keyOf(nx)))
                break;
            e = nx;
        }
        // The old successor must be read and relinked before c[e].next is overwritten.
        p.prev = e;
        p.next = c[e].next;
        c[c[e].next].prev = idx;
        c[e].next = idx;
        // Path entries are stored one after another: an entering crossing is followed by the next
        // entry and a leaving one preceded by the last. Close corrects this where the loop begins
        // in the cell.
        p.link = entering ? idx + 1 : idx - 1;
        return true;
    }

    // A trim-path point inside the cell, blended from the corners.
    bool AppendPoint(double u, double v) {
        if (!Reserve(td_->numCellPoints + 1)) return false;
        trim_cell_point* c = td_->cellPoints;
        const INT32 idx = static_cast<INT32>(td_->numCellPoints++);
        trim_cell_point& p = c[idx];
        p = trim_cell_point{};
        p.u = u;
        p.v = v;
        // Bilinear: first along the left and right sides by v, then between them by u.
        const float fv = Fraction(v, c[1].v, c[3].v);
        const float fu = Fraction(u, c[1].u, c[3].u);
        trim_cell_point a, b;
        Mix(a, c[1], c[2], fv, normals_);
        Mix(b, c[4], c[3], fv, normals_);
        Mix(p, a, b, fu, normals_);
        p.next = idx + 1;
        p.prev = idx - 1;
        return true;
    }

    // The loop's path closes on its first appended entry.
    void Close(INT32 loopStart) {
        // Needed when the loop starts inside the cell, where the first entry has no real
        // predecessor and the last no real successor. Crossings are patched through link, since
        // their next and prev belong to the ring.
        trim_cell_point* c = td_->cellPoints;
        const INT32 last = static_cast<INT32>(td_->numCellPoints) - 1;
        if (last < loopStart) return;
        if (c[last].link)
            c[last].link = loopStart;
        else
            c[last].next = loopStart;
        if (c[loopStart].link)
            c[loopStart].link = last;
        else
            c[loopStart].prev = last;
    }

    int Traverse(int parity, trim_contour_proc proc, void* data);

  private:
    nurb_trim_data* td_;
    bool normals_;
    Rect r_{};
};

// Emits the kept contours of the cell.  Every walk is bounded by the list,
// so a broken ring ends the cell instead of spinning.
int CellTrimmer::Traverse(int parity, trim_contour_proc proc, void* data) {
    trim_cell_point* c = td_->cellPoints;
    const INT32 n = static_cast<INT32>(td_->numCellPoints);
    auto valid = [&](INT32 i) { return i >= 1 && i < n; };
    INT32 e = 1;
    // Walks the ring from corner 1 and marks the crossings alternately: 1 where the ring leaves
    // the kept region, 2 where it enters. If corner 1 is kept, the first crossing gets 1.
    INT32 mark = (parity & 1) ? 1 : 2;
    for (INT32 steps = 0; steps < n; steps++) {
        if (c[e].link) {
            c[e].marks = mark;
            mark = 3 - mark;
        }
        e = c[e].next;
        if (!valid(e) || e == 1) break;
    }
    bool inside = parity & 1;
    bool firstOfCall = true, ringSearched = false;
    INT32 start = 1;
    bool startOnPath = false;
    // Shared by all contours of the cell; running out ends the cell with Success and whatever was
    // emitted.
    std::int64_t budget = 4 * std::int64_t{n} + 8;
    for (INT32 contour = 0; contour < n; contour++) {
        INT32 first = start, cur = start;
        bool onPath = startOnPath, forward = true, firstPoint = true;
        auto emit = [&](const trim_cell_point& p) {
            // Tells proc what the point starts: 2 for the first point of the call, 1 for the first
            // of a further contour, 0 for a continuation. A nonzero return from proc stops the
            // walk and is passed on.
            const int op = firstPoint ? (firstOfCall ? 2 : 1) : 0;
            firstPoint = false;
            firstOfCall = false;
            return proc(data, op, &p);
        };
        do {
            if (!valid(cur) || budget-- <= 0) return Success;
            trim_cell_point& p = c[cur];
            p.marks |= 4;
            INT32 next;
            // Follows the ring while inside and turns onto the path at each crossing. Say
            // crossings 5 on the left and 6 on the right are joined, giving the ring 1 5 2 3 6 4.
            // If corner 1 is kept, the contour is 1 5 6 4; if not, it starts at 5 and runs 5 6 3
            // 2.
            if (!onPath) {
                if (!p.link) {
                    if (inside)
                        if (int err = emit(p)) return err;
                    next = forward ? p.next : p.prev;
                } else {
                    if (int err = emit(p)) return err;
                    // The walk began outside the kept region, so the contour starts at this
                    // crossing, and it must close here rather than at the corner.
                    if (!inside) {
                        inside = true;
                        first = cur;
                    }
                    next = p.link;
                    if (!valid(next)) return Success;
                    // An entering crossing leads to an entry whose prev is the crossing, so the
                    // path is followed forward; from a leaving crossing it is followed backward.
                    forward = c[next].prev == cur;
                    onPath = true;
                }
            } else {
                if (int err = emit(p)) return err;
                if (p.link) {
                    onPath = false;
                    // Back on the ring, the kept part lies ahead at a crossing marked 2 and behind
                    // at one marked 1.
                    forward = (p.marks & 3) == 2;
                }
                next = forward ? p.next : p.prev;
            }
            cur = next;
        } while (cur != first);

        INT32 found = 0;
        // Another kept piece of the ring ends at an unvisited crossing marked 1; the next contour
        // starts there.
        if (!ringSearched) {
            INT32 s = first;
            for (INT32 steps = 0; steps <= n; steps++) {
                if (c[s].link && (c[s].marks & 3) == 1 && !(c[s].marks & 4)) {
                    found = s;
                    break;
                }
                s = c[s].next;
                if (!valid(s) || s == 1) {
                    ringSearched = true;
                    break;
                }
            }
        }
        if (found) {
            start = found;
            startOnPath = false;
            inside = true;
            continue;
        }
        // What is still unvisited from entry 5 on is taken as a contour along the path, such as a
        // loop wholly inside the cell that meets no side.
        INT32 s = n - 1;
        while (s >= 5 && (c[s].marks & 4))
            s--;
        if (s < 5) break;
        start = s;
        startOnPath = true;
        inside = true;
    }
    return Success;
}

} // namespace

namespace {

int TrimRect(nurb_trim_data* td, bool normals, const nurb_grid_point* const corners[4],
             trim_contour_proc proc, void* data) {
    CellTrimmer t(td, normals);
    if (!t.Start(corners)) return BadAlloc;
    const Rect& r = t.Bounds();
    // Parity counts how often the loops cross the ray running down from corner 1; odd means the
    // corner is kept. Without loops the whole cell is kept.
    int parity = td->numLoops ? 0 : 1;
    const trim_endpoint* e = td->endpoints;
    for (CARD32 li = 0; li < td->numLoops; li++) {
        const trim_loop& loop = td->loops[li];
        // A loop wholly below the cell may be skipped although it can cross the ray: being closed,
        // it does so an even number of times.
        if (!loop.segments || !(loop.umin <= r.umax && loop.umax >= r.umin && loop.vmin <= r.vmax &&
                                loop.vmax >= r.vmin))
            continue;
        const trim_endpoint& f = e[loop.segments->first];
        // 0 means the loop starts outside, so its stretches in the cell all run from crossing to
        // crossing and need no closing.
        const INT32 loopStart =
            Outcode(r, f.u, f.v) == 0 ? static_cast<INT32>(td->numCellPoints) : 0;
        for (const trim_segment* s = loop.segments; s; s = s->next) {
            if (!(s->umin <= r.umax && s->umax >= r.umin && s->vmin <= r.vmax)) continue;
            // A monotonic segment wholly below crosses the ray at most once, which its extents
            // alone decide, by the same half-open rule as single steps.
            if (s->vmax < r.vmin) {
                if (s->umin < r.umin && r.umin <= s->umax) parity++;
                continue;
            }
            for (INT32 j = s->first; j < s->last; j++) {
                const trim_endpoint& p = e[j];
                const trim_endpoint& q = e[j + 1];
                const int cp = Outcode(r, p.u, p.v), cq = Outcode(r, q.u, q.v);
                if ((cp & cq) == 0) {
                    double u = 0, v = 0;
                    if (cp) {
                        int side = t.FindSide(cp, p, q, &u, &v, &parity);
                        if (!side && cq == 0) t.ForceSide(cp, p, q, &u, &v, &side);
                        if (!side) {
                            // Passes the cell by: only its ray crossing counts.
                            if (cq) t.FindSide(cq & Left, p, q, &u, &v, &parity);
                            continue;
                        }
                        if (!t.Insert(u, v, side, true)) return BadAlloc;
                    }
                    if (cq) {
                        int side = t.FindSide(cq, p, q, &u, &v, &parity);
                        if (!side) t.ForceSide(cq, p, q, &u, &v, &side);
                        if (!t.Insert(u, v, side, false)) return BadAlloc;
                        // The rest of the segment is not walked after the exit, so a crossing of
                        // the ray further on, below the cell, is counted here from the segment's
                        // end.
                        if ((cq & Bottom) && q.u >= r.umin && e[s->last].u < r.umin) parity++;
                        // A monotonic segment that has left a rectangle cannot return to it.
                        break;
                    }
                    if (!t.AppendPoint(q.u, q.v)) return BadAlloc;
                } else if ((cp & cq & Bottom) &&
                           ((q.u < r.umin && r.umin <= p.u) || (p.u < r.umin && r.umin <= q.u))) {
                    parity++;
                }
            }
        }
        if (loopStart) t.Close(loopStart);
    }
    return t.Traverse(parity, proc, data);
}

} // namespace

// The emptying also follows when proc itself returns BadAlloc, as the status does not tell the two
// apart.
int phg_nt_trim_rect(nurb_trim_data* td, bool normals, const nurb_grid_point* const corners[4],
                     trim_contour_proc proc, void* data) {
    const int status = TrimRect(td, normals, corners, proc, data);
    // Out of storage: the trim data goes, as at installation.
    if (status == BadAlloc) phg_nt_free_trim_data(td);
    return status;
}

// Makes each open list of three or more points end where it began by appending its points in
// reverse: A B C becomes A B C B A, 2 * 3 - 1 = 5 points. Lists whose first and last points are
// equal byte for byte are already closed and stay as they are.
int phg_nt_retrace_traces(ddPointList* list) {
    const std::uint64_t size = VertexSize(list->pointType);
    for (CARD32 i = 0; i < list->numLists; i++) {
        ddPointSubList& s = list->lists[i];
        const std::uint64_t n = s.numPoints;
        if (n < 3 || std::memcmp(s.points, s.points + (n - 1) * size, size) == 0) continue;
        const std::uint64_t total = 2 * n - 1;
        // Room is rounded up to a multiple of 16 points. Growing may move the points, so the
        // copies below read s.points afresh.
        if (miGrowSublistData(&s, ((total + 15) & ~std::uint64_t{15}) * size)) return BadAlloc;
        for (std::uint64_t k = 0; k + 1 < n; k++)
            std::memcpy(s.points + (n + k) * size, s.points + (n - 2 - k) * size, size);
        s.numPoints = static_cast<CARD32>(total);
    }
    return Success;
}

} // namespace pexdd
