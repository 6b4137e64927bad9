/*
 * Turns a NURBS surface element into simpler primitives (quad meshes, sets of fill area sets, fill
 * area sets, polylines or markers) and runs those through the renderer. The work goes in a fixed
 * order: choose the subdivisions, decide which representations the attributes ask for, evaluate
 * one grid of points per pair of non-empty knot spans, then build the lists that are drawn. All
 * stages share one state record, which owns the grids and built lists and is freed after drawing.
 * Grid and isocurve points are bounded by two allowances; subdivisions and curve counts are
 * lowered to fit, and the cost is charged at the end.
 */
#include "pex/device/nurbsurf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "pex/device/nurbs.h"
#include "pex/device/pipelists.h"

namespace pexdd {

namespace {

// The point type carries other bits, such as the one for normals, so the dimension bits are masked
// out before comparing.
bool Rational(const ddNurbSurfaceOC* s) {
    return (s->points.pointType & DD_DIM_MASK) == DD_HOMOGENOUS_POINT;
}
CARD16 CoordType(const ddNurbSurfaceOC* s) {
    return Rational(s) ? DD_HOMOGENOUS_POINT : DD_3D_POINT;
}

// Control point (i, j) as x, y, z, w.
void ControlPoint(const ddNurbSurfaceOC* s, CARD32 i, CARD32 j, float p[4]) {
    const bool rational = Rational(s);
    const std::size_t size = rational ? 16 : 12;
    // The u index runs fastest: with mPts 4, point (2, 1) is record 6, which starts at byte 72 for
    // 12-byte points and at byte 96 for 16-byte ones. The index is widened before multiplying so
    // that the offset does not wrap at 32 bits.
    std::memcpy(p, s->points.lists[0].points + (std::size_t{j} * s->mPts + i) * size, size);
    if (!rational) p[3] = 1.0f;
}

// Grows a count-of-records capacity: twice, at least by step.
std::uint64_t Grown(std::uint64_t capacity, std::uint64_t step) {
    // With a step of 4 the capacities run 0, 4, 8, 16; a capacity of 3 with a step of 5 becomes 5.
    return capacity < step ? step : capacity * 2;
}

// The owned lists of the record: sublists and their points.
void FreeOwnedPoints(ddPointList* l) {
    // Goes by maxLists and not numLists, because callers count a sublist only after it is filled.
    // One whose fill failed half way may hold a block and still be uncounted.
    for (CARD32 i = 0; i < l->maxLists; i++)
        if (l->lists[i].maxData) Xfree(l->lists[i].points);
    if (l->maxLists) Xfree(l->lists);
    *l = ddPointList{};
}

// Room for one more sublist, grown by doubling.
int NextSublist(ddPointList* l, ddPointSubList** sub) {
    // The new sublist is handed out but not counted: the caller raises numLists once the points
    // are in. The pointer is good only until the list grows again, since growing may move the
    // sublists.
    if (l->numLists >= l->maxLists && miGrowPointSublists(l, Grown(l->maxLists, 4)) != Success)
        return BadAlloc;
    *sub = &l->lists[l->numLists];
    (*sub)->numPoints = 0;
    return Success;
}

// Sets the subdivisions from how far the control net bends. The control points are transformed by
// m, each interior point is measured against the chord between its two neighbours in the same row
// or column, and the largest deviation per direction is turned into a count.
int compute_adaptive_surf_interval(ddContext* c, const ddNurbSurfaceOC* s, nurb_surf_state* st,
                                   const float m[4][4]) {
    const ddSurfaceApprox a = c->resolvedAttrs->surfaceApproximation;
    const bool withZ = a.approxMethod == 3 || a.approxMethod == 6;
    ddPointList in = s->points;
    ddPointList* t = nullptr;
    if (int err = miTransform(c, &in, &t, m, nullptr, DD_HOMOGENOUS_POINT)) return err;
    double Du = 0.0, Dv = 0.0;
    const CARD32 mPts = s->mPts, nPts = s->nPts;
    // If the transform gives back no list, or one of another length, both deviations stay zero and
    // the formula below yields 1 for each direction.
    if (t && t->numLists && t->lists[0].numPoints == mPts * nPts) {
        const CARD8* base = t->lists[0].points;
        auto point = [&](CARD32 i, CARD32 j, double p[3]) {
            float f[4];
            std::memcpy(f, base + (std::size_t{j} * mPts + i) * 16, sizeof f);
            for (int d = 0; d < 3; d++)
                p[d] = f[d];
            // Points with w of exactly 1 skip the division. For the others z is divided only when
            // withZ is set, matching the flag handed to miChordDeviation.
            if (f[3] == 1.0f) return;
            const double inv = 1.0 / f[3];
            for (int d = 0; d < (withZ ? 3 : 2); d++)
                p[d] *= inv;
        };
        auto keep = [](double& D, double dev) {
            if (std::fabs(dev) > D) D = std::fabs(dev); // NaN counts for nothing
        };
        double A[3], P[3], B[3];
        // Ends have no neighbour on one side, so only inner points are measured. A direction with
        // two control points has none, and its deviation stays zero. The test is written i + 1 <
        // mPts because mPts - 1 would wrap for an unsigned zero.
        for (CARD32 j = 0; j < nPts; j++)
            for (CARD32 i = 1; i + 1 < mPts; i++) {
                point(i - 1, j, A);
                point(i, j, P);
                point(i + 1, j, B);
                keep(Du, miChordDeviation(A, P, B, withZ));
            }
        for (CARD32 j = 1; j + 1 < nPts; j++)
            for (CARD32 i = 0; i < mPts; i++) {
                point(i, j - 1, A);
                point(i, j, P);
                point(i, j + 1, B);
                keep(Dv, miChordDeviation(A, P, B, withZ));
            }
    }
    // 6 and 7 measure both ways against the u tolerance; the relative
    // methods 9 and 10, like 3 and 4, each way against its own.
    const bool one = a.approxMethod == 6 || a.approxMethod == 7;
    double uTol = a.uTolerance, vTol = one ? a.uTolerance : a.vTolerance;
    // The negated test catches a NaN tolerance as well as zero and negative ones, so the divisions
    // below get a positive divisor.
    if (!(uTol > 0.0)) uTol = 0.01;
    if (!(vTol > 0.0)) vTol = 0.01;
    // The count grows with the square root of the deviation: Du of 0.1 against a tolerance of 0.01
    // gives 1 + sqrt(100) = 11, and four times the deviation gives 21. The result goes through
    // miNurbSubdivisions with the surface maximum.
    st->uSubdivisions = static_cast<float>(
        miNurbSubdivisions(1.0 + std::sqrt(10.0 * Du / uTol), kMaxSurfaceSubdivisions));
    st->vSubdivisions = static_cast<float>(
        miNurbSubdivisions(1.0 + std::sqrt(10.0 * Dv / vTol), kMaxSurfaceSubdivisions));
    return Success;
}

// Decides from the orders and the attributes which lists will be built, by setting flags in the
// state. The first two cases replace everything else and return at once; after them hollow or
// facets, isocurves and edges are chosen independently and may be combined.
void determine_reps_required(ddContext* c, const ddNurbSurfaceOC* s, nurb_surf_state* st) {
    const ddResolvedAttrs* a = c->resolvedAttrs;
    // Both orders must be below 2 for markers. A surface of order 1 in one direction and 4 in the
    // other goes on to the ordinary path.
    if (s->uOrder < 2 && s->vOrder < 2) {
        st->markers = true;
        return;
    }
    // The evaluator works in arrays of MAXORD rows and columns, so higher orders must not reach
    // it. With isocurves set, compute_nurb_surface runs and returns the control polygon for such
    // orders before it makes a grid.
    if (s->uOrder > MAXORD || s->vOrder > MAXORD) {
        st->isocurves = true;
        st->numUcurves = st->numVcurves = 1;
        return;
    }
    // Facets and hollow exclude each other here, and other styles ask for neither. Normals are
    // computed only along with facets, and only when the reflection model is not 1.
    switch (a->interiorStyle) {
    case 1:
        st->hollow = true;
        break;
    case 2:
    case 3:
    case 4:
        st->facets = true;
        st->normals = a->reflectionModel != 1;
        break;
    default:
        break;
    }
    const ddPCAttr* pc = c->top->pcAttr;
    if (pc && pc->parametricSurfaceCharacteristics.type == 3) {
        ddIsoCurves iso;
        // The characteristics are held as raw data whose layout depends on the type, so they are
        // copied into the isocurve record only after the type has been checked.
        std::memcpy(&iso, pc->parametricSurfaceCharacteristics.data, sizeof iso);
        st->isocurves = true;
        st->numUcurves = iso.numUcurves;
        st->numVcurves = iso.numVcurves;
    }
    st->edges = a->surfaceEdgeFlag != 0;
}

// The parameter values of span j clipped to [low, high]; out has room for
// trunc(s + 4) values.
CARD32 span_evaluation_points(const float* t, CARD32 j, double low, double high, double s,
                              double* out) {
    const double t0 = t[j], t1 = t[j + 1];
    // A span that merely touches the range, such as one ending exactly at low, gives no values.
    // Callers skip a span with fewer than two.
    if (!(t0 < high && low < t1)) return 0;
    // The whole span gets s + 2 values, so s of 0 still gives both ends and n - 1 is at least 1.
    // For a span 0 to 1 with s of 1, n is 3, the step 0.5 and the values 0, 0.5, 1.
    auto n = static_cast<std::int64_t>(s + 2.0);
    const double step = (t1 - t0) / static_cast<double>(n - 1);
    CARD32 count = 0;
    double x = t0;
    // When the range starts inside the span, low becomes the first value and the steps at or
    // before it are used up. With the span 0 to 1, s of 1 and low of 0.3 the values are 0.3, 0.5,
    // 1, so the inner values stay where an unclipped span has them.
    if (t0 < low && low < t1) {
        out[count++] = low;
        while (n >= 2 && !(x > low)) {
            x += step;
            n--;
        }
    }
    // Stopping at n of 1 keeps the last value out of the stepped ones, so rounding in the sum
    // cannot add a value next to the end.
    while (n >= 2 && x < high) {
        out[count++] = x;
        x += step;
        n--;
    }
    // The end is written from the knot or the limit itself, not from the accumulated sum.
    // Neighbouring spans therefore meet at exactly the same parameter value.
    out[count++] = t1 < high ? t1 : high;
    return count;
}

// Evaluates one surface point by de Boor's scheme: each of the kv rows of control points is first
// reduced in u to one point, then those points are reduced in v. The span arguments are one more
// than the index of the knot that starts the span. The result is left homogeneous, with x, y and z
// not divided by w.
void phg_ns_evaluate_surface_in_span(const ddNurbSurfaceOC* s, double u, double v, CARD32 uSpan,
                                     CARD32 vSpan, nurb_grid_point* out) {
    const int ku = s->uOrder, kv = s->vOrder;
    // The first control points that influence the span. For order 4 and the span starting at knot
    // 3, uSpan is 4 and a is 0, so points 0 to 3 are used. Spans start no lower than knot order -
    // 1, which keeps the subtraction from wrapping.
    const CARD32 a = uSpan - s->uOrder, b = vSpan - s->vOrder;
    const float fu = static_cast<float>(u), fv = static_cast<float>(v);
    const float* U = s->uKnots;
    const float* V = s->vKnots;
    float rows[MAXORD][4];
    for (int r = 0; r < kv; r++) {
        float Q[MAXORD][4];
        for (int c = 0; c < ku; c++)
            ControlPoint(s, a + c, b + r, Q[c]);
        for (int l = 1; l < ku; l++)
            for (int c = ku - 1; c >= l; c--) {
                const float alpha = miNurbRatio(fu - U[a + c], U[a + c + ku - l] - U[a + c]);
                for (int d = 0; d < 4; d++)
                    Q[c][d] = (1.0f - alpha) * Q[c - 1][d] + alpha * Q[c][d];
            }
        std::memcpy(rows[r], Q[ku - 1], sizeof rows[r]);
    }
    for (int l = 1; l < kv; l++)
        for (int c = kv - 1; c >= l; c--) {
            const float alpha = miNurbRatio(fv - V[b + c], V[b + c + kv - l] - V[b + c]);
            for (int d = 0; d < 4; d++)
                rows[c][d] = (1.0f - alpha) * rows[c - 1][d] + alpha * rows[c][d];
        }
    out->x = rows[kv - 1][0];
    out->y = rows[kv - 1][1];
    out->z = rows[kv - 1][2];
    // For surfaces without weights w is set to exactly 1 rather than taken from the blend, which
    // may be off by rounding.
    out->w = Rational(s) ? rows[kv - 1][3] : 1.0f;
}

// Allocates and evaluates the grid for one pair of spans and hands its points to the state. The
// grid is counted only once complete, so a failure leaves the state with whole grids alone.
int add_grid(nurb_surf_state* st, const ddNurbSurfaceOC* s, CARD32 nu, CARD32 nv, const double* uv,
             const double* vv, CARD32 uSpan, CARD32 vSpan) {
    const std::uint64_t n = std::uint64_t{nu} * nv;
    // The running total never passes the maximum, as this test guards each addition to it, so the
    // subtraction cannot wrap.
    if (n > kMaxSurfaceGridPoints - st->numGridPoints) return BadAlloc;
    if (st->numGrids >= st->maxGrids) {
        const std::uint64_t cap = Grown(st->maxGrids, 5);
        if (cap > 0x7fffffffu / sizeof(nurb_grid)) return BadAlloc;
        auto* grown = static_cast<nurb_grid*>(Xrealloc(st->grids, cap * sizeof(nurb_grid)));
        if (!grown) return BadAlloc;
        st->grids = grown;
        st->maxGrids = static_cast<CARD32>(cap);
    }
    auto* points = static_cast<nurb_grid_point*>(
        Xalloc(static_cast<unsigned long>(n * sizeof(nurb_grid_point))));
    if (!points) return BadAlloc;
    st->numGridPoints += n;
    for (CARD32 j = 0; j < nv; j++)
        for (CARD32 i = 0; i < nu; i++) {
            nurb_grid_point& p = points[j * nu + i];
            // The block comes unset from Xalloc, so the whole record is cleared first; the normal
            // stays zero unless compute_edge_point_normals fills it later.
            p = nurb_grid_point{};
            p.u = uv[i];
            p.v = vv[j];
            phg_ns_evaluate_surface_in_span(s, uv[i], vv[j], uSpan, vSpan, &p);
        }
    // The first and last parameter values are kept with the points, as the loop overlap test and
    // the isocurves use them to find the grids they touch.
    st->grids[st->numGrids++] = nurb_grid{points, nu, nv, uv[0], uv[nu - 1], vv[0], vv[nv - 1]};
    return Success;
}

// Walks of every loop, n at a time, as allowance.
std::uint64_t TrimWork(const nurb_surf_state* st, std::uint64_t walks) {
    if (!st->trimmed) return 0;
    // Computed in floating point because the product could overflow 64 bits. Fractions round up,
    // so 2.5 costs 3. Huge results are held at 2 to the 60th, which leaves headroom for adding
    // grid costs.
    const double w = static_cast<double>(walks) * static_cast<double>(st->trimWalk) /
                     static_cast<double>(kTrimVisitsPerPoint);
    return w < 1e18 ? static_cast<std::uint64_t>(std::ceil(w)) : std::uint64_t{1} << 60;
}

// Lowers the subdivisions, the larger first, until the grid points beyond
// the span corners, and the trimming of every cell, fit the allowance.
// BadAlloc when the trimming of the span corners' cells and of the edge
// traces alone does not.
int fit_subdivisions(nurb_surf_state* st) {
    // Needs the span counts, which span_grids collects before calling here.
    const std::uint64_t pairs = std::uint64_t{st->numUspans} * st->numVspans;
    const std::uint64_t traces = pairs * ((st->edges ? 1 : 0) + (st->hollow ? 1 : 0));
    auto cells = [&] {
        const auto su = static_cast<std::uint64_t>(st->uSubdivisions);
        const auto sv = static_cast<std::uint64_t>(st->vSubdivisions);
        // A span with su subdivisions has su + 2 values and so su + 1 cells that way. Cells are
        // trimmed one by one only for facets; edges and hollow outlines cost one trace per grid
        // instead.
        return st->facets ? pairs * (su + 1) * (sv + 1) : 0;
    };
    auto extra = [&] {
        const auto su = static_cast<std::uint64_t>(st->uSubdivisions);
        const auto sv = static_cast<std::uint64_t>(st->vSubdivisions);
        // The four corners of each grid are not charged. Two pairs of spans with one subdivision
        // each way cost 2 * (3 * 3 - 4) = 10 points, plus any trimming. miNurbsSurface leaves out
        // the same four per grid when it charges.
        return pairs * ((su + 2) * (sv + 2) - 4) + TrimWork(st, cells() + traces);
    };
    // Each pass takes one from the larger count, so the loop ends at the latest when both are used
    // up; by then the point part is zero and only the trimming is left.
    while (extra() > st->gridAllowance && (st->uSubdivisions > 0 || st->vSubdivisions > 0)) {
        if (st->uSubdivisions >= st->vSubdivisions)
            st->uSubdivisions -= 1.0f;
        else
            st->vSubdivisions -= 1.0f;
    }
    // Kept so that the caller can charge the trimming at the subdivisions finally used, not those
    // first asked for.
    st->trimGridWork = TrimWork(st, cells() + traces);
    return st->trimGridWork > st->gridAllowance ? BadAlloc : Success;
}

int span_grids(nurb_surf_state* st, const ddNurbSurfaceOC* s) {
    // Sized for the subdivisions before fitting. That is enough for the second pass too, because
    // fit_subdivisions only lowers them.
    const auto nuMax = static_cast<std::size_t>(st->uSubdivisions + 4.0);
    const auto nvMax = static_cast<std::size_t>(st->vSubdivisions + 4.0);
    XPtr<double> uvBlock(static_cast<double*>(Xalloc(nuMax * sizeof(double))));
    XPtr<double> vvBlock(static_cast<double*>(Xalloc(nvMax * sizeof(double))));
    double* uv = uvBlock.get();
    double* vv = vvBlock.get();
    int err = uv && vv ? Success : BadAlloc;
    const float* U = s->uKnots;
    const float* V = s->vKnots;
    // The grids asked for, counted first: too many points are refused
    // before any is made.
    std::uint64_t uPoints = 0, vPoints = 0;
    // Knots uOrder - 1 to mPts bound the valid range. With order 4, 4 points and knots 0 0 0 0 1 1
    // 1 1 only j = 3 is visited. Repeated knots make empty spans, which are skipped.
    for (CARD32 j = s->uOrder - 1u; err == Success && j < s->mPts; j++) {
        if (!(U[j] < U[j + 1])) continue;
        const CARD32 nu = span_evaluation_points(U, j, st->umin, st->umax, st->uSubdivisions, uv);
        if (nu < 2) continue;
        st->numUspans++;
        uPoints += nu;
    }
    for (CARD32 k = s->vOrder - 1u; err == Success && k < s->nPts; k++) {
        if (!(V[k] < V[k + 1])) continue;
        const CARD32 nv = span_evaluation_points(V, k, st->vmin, st->vmax, st->vSubdivisions, vv);
        if (nv < 2) continue;
        st->numVspans++;
        vPoints += nv;
    }
    // Since every u span is paired with every v span, the product of the sums is the total over
    // all grids: u spans of 3 and 4 values and one v span of 5 give 7 * 5 = 15 + 20 = 35.
    if (err == Success && uPoints * vPoints > kMaxSurfaceGridPoints) err = BadAlloc;
    if (err == Success) err = fit_subdivisions(st);
    st->uSpanPoints = static_cast<std::uint64_t>(st->uSubdivisions) + 2;
    st->vSpanPoints = static_cast<std::uint64_t>(st->vSubdivisions) + 2;
    // The values are worked out afresh, since the fitting may have lowered the subdivisions after
    // the counting pass.
    for (CARD32 j = s->uOrder - 1u; err == Success && j < s->mPts; j++) {
        if (!(U[j] < U[j + 1])) continue;
        const CARD32 nu = span_evaluation_points(U, j, st->umin, st->umax, st->uSubdivisions, uv);
        if (nu < 2) continue;
        for (CARD32 k = s->vOrder - 1u; err == Success && k < s->nPts; k++) {
            if (!(V[k] < V[k + 1])) continue;
            const CARD32 nv =
                span_evaluation_points(V, k, st->vmin, st->vmax, st->vSubdivisions, vv);
            // The evaluator expects the index one past the span's starting knot, hence j + 1 and k
            // + 1.
            if (nv >= 2) err = add_grid(st, s, nu, nv, uv, vv, j + 1, k + 1);
        }
    }
    return err;
}

// Lowers both isocurve counts by one factor until the points the
// isocurves may trace (a point a cell and two a grid, twice over, as a
// curve on a span's edge runs through the grids on either side) fit the
// allowance; the curves at span or range ends always stay.  A trimmed
// surface's isocurves each walk the loops once for their ranges: BadAlloc
// when the curves that always stay walk them more than the allowance.
int fit_isocurves(nurb_surf_state* st, bool perSpan) {
    if (st->numGrids == 0) return Success;
    const std::uint64_t walk = TrimWork(st, 1);
    // A curve of constant u crosses the v spans, so its cost depends on those. With 2 subdivisions
    // in v a span has 4 values and 3 cells; 3 points for the cells and 2 for the grid make 5,
    // which is the 4 + 1 here.
    const std::uint64_t uCost = 2 * std::uint64_t{st->numVspans} * (st->vSpanPoints + 1) + walk;
    const std::uint64_t vCost = 2 * std::uint64_t{st->numUspans} * (st->uSpanPoints + 1) + walk;
    // Placed per span, the n inner curves and two end curves are repeated for each span; otherwise
    // they are laid once over the whole range.
    const std::uint64_t uRuns = perSpan ? st->numUspans : 1, vRuns = perSpan ? st->numVspans : 1;
    auto curves = [&](std::uint64_t nu, std::uint64_t nv) {
        return uRuns * (nu + 2) + vRuns * (nv + 2);
    };
    auto points = [&](std::uint64_t nu, std::uint64_t nv) {
        return uRuns * (nu + 2) * uCost + vRuns * (nv + 2) * vCost;
    };
    if (TrimWork(st, curves(0, 0)) > st->isoAllowance) return BadAlloc;
    const CARD32 nu = st->numUcurves, nv = st->numVcurves;
    if (points(nu, nv) <= st->isoAllowance) {
        st->trimPointWork += TrimWork(st, curves(nu, nv));
        return Success;
    }
    // Bisects for the largest common factor that fits. At each step low is either zero or a factor
    // known to fit, so the counts taken from it at the end do too, unless even the end curves
    // alone exceed the point allowance; then both counts become zero.
    double low = 0.0, high = 1.0;
    for (int step = 0; step < 40; step++) {
        const double f = (low + high) / 2.0;
        if (points(static_cast<std::uint64_t>(nu * f), static_cast<std::uint64_t>(nv * f)) <=
            st->isoAllowance)
            low = f;
        else
            high = f;
    }
    st->numUcurves = static_cast<CARD32>(nu * low);
    st->numVcurves = static_cast<CARD32>(nv * low);
    st->trimPointWork += TrimWork(st, curves(st->numUcurves, st->numVcurves));
    return Success;
}

// Affine x, y, z of a grid point.
void Affine(const nurb_grid_point& p, bool rational, double out[3]) {
    // A w of zero gives infinite or NaN coordinates here; the normal computed from them then falls
    // back to the default.
    const double inv = rational ? 1.0 / p.w : 1.0;
    out[0] = p.x * inv;
    out[1] = p.y * inv;
    out[2] = p.z * inv;
}

// The unit normal of (b - a) x (c - a); a degenerate or non-finite one is
// (0, 0, 1), as for fill areas without normals.
void avg_vertex_normal(const double a[3], const double b[3], const double c[3], float n[3]) {
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double x[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    // The negated comparison also catches a NaN length, and isfinite catches an infinite one, so
    // the division below yields real numbers.
    if (!(len > 0.0) || !std::isfinite(len)) {
        n[0] = n[1] = 0.0f;
        n[2] = 1.0f;
        return;
    }
    for (int k = 0; k < 3; k++)
        n[k] = static_cast<float>(x[k] / len);
}

// Gives each grid point a normal from one cell of its own grid. Every cell sets its (i, j) corner,
// and the last column and row also set their outer corners: in a 3 by 3 grid the 4 cells set 4 + 2
// + 2 + 1 = 9 normals. Neighbouring grids do not share them, so normals may differ along a common
// edge.
void compute_edge_point_normals(const ddNurbSurfaceOC* s, nurb_grid* g) {
    const bool rational = Rational(s);
    const CARD32 nu = g->nu, nv = g->nv;
    auto at = [&](CARD32 i, CARD32 j) -> nurb_grid_point& { return g->points[j * nu + i]; };
    for (CARD32 j = 0; j + 1 < nv; j++)
        for (CARD32 i = 0; i + 1 < nu; i++) {
            double a[3], b[3], c[3], d[3];
            Affine(at(i, j), rational, a);
            Affine(at(i + 1, j), rational, b);
            Affine(at(i, j + 1), rational, c);
            Affine(at(i + 1, j + 1), rational, d);
            avg_vertex_normal(a, b, c, at(i, j).normal);
            const bool lastColumn = i + 2 == nu, lastRow = j + 2 == nv;
            // The corner order changes from case to case so that each cross product stays on the
            // same side, that of the u direction crossed with the v direction.
            if (lastColumn) avg_vertex_normal(b, d, a, at(i + 1, j).normal);
            if (lastRow) avg_vertex_normal(c, a, d, at(i, j + 1).normal);
            if (lastColumn && lastRow) avg_vertex_normal(d, c, b, at(i + 1, j + 1).normal);
        }
}

// Builds the outline of an untrimmed surface in the form trim loops use, so that the same tracing
// code serves both. It is a chain of four segments round the parameter rectangle, with the first
// corner repeated as the fifth endpoint to close it.
void make_edge_segments(nurb_surf_state* st) {
    const double us[5] = {st->umin, st->umax, st->umax, st->umin, st->umin};
    const double vs[5] = {st->vmin, st->vmin, st->vmax, st->vmax, st->vmin};
    for (int k = 0; k < 5; k++)
        st->boundaryEndpoints[k + 1] = trim_endpoint{us[k], vs[k]};
    for (int k = 0; k < 4; k++) {
        trim_segment& g = st->boundary[k];
        g = trim_segment{};
        g.first = g.start = k + 1;
        g.last = g.end = k + 2;
        g.current = -1;
        // The 2 is set when u does not fall along the segment and the 1 when v does not. For a
        // range with extent the four sides get 3, 3, 1 and 2.
        g.direction = (us[k + 1] >= us[k] ? 2 : 0) | (vs[k + 1] >= vs[k] ? 1 : 0);
        g.visibility = 1;
        g.umin = std::fmin(us[k], us[k + 1]);
        g.umax = std::fmax(us[k], us[k + 1]);
        g.vmin = std::fmin(vs[k], vs[k + 1]);
        g.vmax = std::fmax(vs[k], vs[k + 1]);
        g.next = k < 3 ? &st->boundary[k + 1] : nullptr;
    }
}

// Boxes that merely touch count as overlapping, so a loop running along a grid's border is traced
// on that grid.
bool Overlaps(const trim_loop& l, const nurb_grid& g) {
    return l.umin <= g.uLast && l.umax >= g.uFirst && l.vmin <= g.vLast && l.vmax >= g.vFirst;
}

// Traces the outline over each grid in turn and collects the pieces in the list. For a trimmed
// surface the loops take the place of the parameter rectangle, whose own border is then not
// traced.
int build_edge_reps(nurb_surf_state* st, const ddNurbSurfaceOC* s, ddPointList* list,
                    int visibilitySwitch) {
    list->pointType = CoordType(s);
    list->numLists = 0;
    for (CARD32 g = 0; g < st->numGrids; g++) {
        const nurb_grid& grid = st->grids[g];
        if (!st->trimmed) {
            if (int err = phg_nt_draw_segs(&grid, &st->boundary[0], st->boundaryEndpoints,
                                           visibilitySwitch, list))
                return err;
            continue;
        }
        for (CARD32 k = 0; k < st->trim.numLoops; k++) {
            const trim_loop& loop = st->trim.loops[k];
            if (!loop.segments || !Overlaps(loop, grid)) continue;
            if (int err = phg_nt_draw_segs(&grid, loop.segments, st->trim.endpoints,
                                           visibilitySwitch, list))
                return err;
        }
    }
    return Success;
}

// Writes a grid point as a vertex of the type (coordinates, then the
// normal when the type has one).
void PutVertex(CARD8* at, const nurb_grid_point& p, bool rational, bool normal) {
    const float xyzw[4] = {p.x, p.y, p.z, p.w};
    const std::size_t coords = rational ? 16 : 12;
    // Vertices are packed without gaps: 12 or 16 bytes of coordinates, then 12 for the normal, so
    // 24 or 28 bytes when there is one. For the short form w is simply not copied.
    std::memcpy(at, xyzw, coords);
    if (normal) std::memcpy(at + coords, p.normal, 12);
}

// The SOFAS a trimmed surface's kept pieces of cells make.
struct PgonBuild {
    nurb_surf_state* st;
    bool rational, normals;
};

// Room for one more entry, in sixteens, at least doubling: a trimmed
// surface adds thousands of entries one at a time.
template <typename T> int GrowBy16(T** block, CARD32 count, CARD32* bytes) {
    // Gives room for the entry at index count: 15 entries need 16 places and 16 need 32. For
    // 4-byte entries at count 32 with 128 bytes held, 192 are wanted but 256 are taken.
    std::uint64_t want = (std::uint64_t{count} / 16 + 1) * 16 * sizeof(T);
    if (want <= *bytes) return Success;
    want = std::max<std::uint64_t>(want, 2 * std::uint64_t{*bytes});
    if (want > 0x7fffffffu) return BadAlloc;
    auto* grown = static_cast<T*>(Xrealloc(*block, static_cast<unsigned long>(want)));
    if (!grown) return BadAlloc;
    // The new part is cleared because the records are used as they lie: their zero sizes and null
    // pointers mark nested blocks as not yet allocated.
    std::memset(reinterpret_cast<CARD8*>(grown) + *bytes, 0, want - *bytes);
    *block = grown;
    *bytes = static_cast<CARD32>(want);
    return Success;
}

// Callback of phg_nt_trim_rect that adds one vertex to the set of fill area sets. Operation 2
// first starts a new set and its first contour, 1 starts a new contour in the current set, and
// lower values continue the current contour. The vertex is appended in every case, with its index
// entered in the contour.
int add_pgon_point(void* data, int operation, const trim_cell_point* p) {
    auto* b = static_cast<PgonBuild*>(data);
    ddSOFASOC& f = b->st->sofas;
    ddConnectivity& cx = f.connects;
    if (operation == 2) {
        // Indices and set counts are 16-bit.
        if (cx.numFAS == 0xffff) return BadAlloc;
        if (GrowBy16(&cx.fas, cx.numFAS, &cx.bytes) != Success) return BadAlloc;
        cx.fas[cx.numFAS++] = ddFASRecord{};
        f.numFAS = cx.numFAS;
    }
    if (cx.numFAS == 0) return Success;
    // Taken only after the array of sets has grown, since growing may move it and leave an earlier
    // reference dangling. The contour reference below follows the same order.
    ddFASRecord& set = cx.fas[cx.numFAS - 1];
    if (operation >= 1) {
        if (set.numContours == 0xffff) return BadAlloc;
        if (GrowBy16(&set.contours, set.numContours, &set.bytes) != Success) return BadAlloc;
        set.contours[set.numContours++] = ddContourRecord{};
    }
    if (set.numContours == 0) return Success;
    ddContourRecord& contour = set.contours[set.numContours - 1];
    ddPointSubList& sub = f.points.lists[0];
    // An index has to fit 16 bits, so the point about to be added may have number 65535 at most.
    // Past that the build stops with BadAlloc.
    if (sub.numPoints > 0xffff || contour.numIndices == 0xffff) return BadAlloc;
    const std::size_t size = VertexSize(f.points.pointType);
    const std::uint64_t room = (std::uint64_t{sub.numPoints} / 16 + 1) * 16 * size;
    if (room > sub.maxData &&
        miGrowSublistData(&sub, std::max<std::uint64_t>(room, 2 * std::uint64_t{sub.maxData})) !=
            Success)
        return BadAlloc;
    if (GrowBy16(&contour.indices, contour.numIndices, &contour.bytes) != Success) return BadAlloc;
    nurb_grid_point g{};
    g.x = p->x;
    g.y = p->y;
    g.z = p->z;
    g.w = p->w;
    std::memcpy(g.normal, p->normal, sizeof g.normal);
    // Written with w even for a surface without weights, because build_facets gives this list a
    // homogeneous point type.
    PutVertex(sub.points + std::size_t{sub.numPoints} * size, g, true, b->normals);
    contour.indices[contour.numIndices++] = static_cast<CARD16>(sub.numPoints);
    sub.numPoints++;
    return Success;
}

// Frees from the inside out: the indices of each contour, the contours of each set, then the sets
// and the vertices. Sets and contours are counted as soon as they are made, so a build that
// stopped half way is covered too.
void FreeSofas(ddSOFASOC* f) {
    ddConnectivity& cx = f->connects;
    for (CARD32 i = 0; i < cx.numFAS; i++) {
        for (CARD32 k = 0; k < cx.fas[i].numContours; k++)
            Xfree(cx.fas[i].contours[k].indices);
        Xfree(cx.fas[i].contours);
    }
    Xfree(cx.fas);
    FreeOwnedPoints(&f->points);
    *f = ddSOFASOC{};
}

// Makes the filled interior in one of two forms. An untrimmed surface gets one vertex list per
// grid, later drawn as quad meshes; a trimmed one is cut cell by cell into a single set of fill
// area sets with one shared vertex list.
int build_facets(nurb_surf_state* st, const ddNurbSurfaceOC* s) {
    if (st->numGrids == 0) return Success;
    const bool rational = Rational(s);
    if (!st->trimmed) {
        // Zeroed memory matters here: after a failure nurb_surf_state_free walks the entries for
        // all grids, including those not yet filled.
        st->facetLists = static_cast<ddPointList*>(
            Xcalloc(static_cast<unsigned long>(std::uint64_t{st->numGrids} * sizeof(ddPointList))));
        if (!st->facetLists) return BadAlloc;
        const CARD16 type = static_cast<CARD16>(CoordType(s) | (st->normals ? DD_NORMAL : 0));
        const std::size_t size = VertexSize(type);
        for (CARD32 g = 0; g < st->numGrids; g++) {
            const nurb_grid& grid = st->grids[g];
            ddPointList& l = st->facetLists[g];
            l.pointType = type;
            ddPointSubList* sub;
            if (NextSublist(&l, &sub) != Success) return BadAlloc;
            const std::uint64_t n = std::uint64_t{grid.nu} * grid.nv;
            if (miGrowSublistData(sub, n * size) != Success) return BadAlloc;
            for (std::uint64_t i = 0; i < n; i++)
                PutVertex(sub->points + i * size, grid.points[i], rational, st->normals);
            sub->numPoints = static_cast<CARD32>(n);
            l.numLists = 1;
        }
        return Success;
    }
    ddSOFASOC& f = st->sofas;
    f.shape = 3;
    f.contourHint = 3;
    f.points.pointType = static_cast<CARD16>(DD_HOMOGENOUS_POINT | (st->normals ? DD_NORMAL : 0));
    ddPointSubList* sub;
    if (NextSublist(&f.points, &sub) != Success) return BadAlloc;
    f.points.numLists = 1;
    PgonBuild b{st, rational, st->normals};
    for (CARD32 g = 0; g < st->numGrids; g++) {
        const nurb_grid& grid = st->grids[g];
        for (CARD32 j = 0; j + 1 < grid.nv; j++)
            for (CARD32 i = 0; i + 1 < grid.nu; i++) {
                // The corners go round the cell, (i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j),
                // and not in storage order, which would cross over.
                const nurb_grid_point* corners[4] = {
                    &grid.points[j * grid.nu + i], &grid.points[(j + 1) * grid.nu + i],
                    &grid.points[(j + 1) * grid.nu + i + 1], &grid.points[j * grid.nu + i + 1]};
                if (int err = phg_nt_trim_rect(&st->trim, st->normals, corners, add_pgon_point, &b))
                    return err;
            }
    }
    return Success;
}

// Traces one curve of constant parameter over the grids it meets. Direction 1 holds u at value and
// runs along v from low to high; direction 2 holds v and runs along u. On a trimmed surface only
// the ranges found inside the loops are traced.
int isocurve(nurb_surf_state* st, int direction, double value, double low, double high,
             ddPointList* list) {
    auto meets = [&](const nurb_grid& grid) {
        // Both ends are included, so a curve on the border between two grids is traced on each.
        // The cost estimate in fit_isocurves doubles its points for this reason.
        return direction == 1 ? grid.uFirst <= value && value <= grid.uLast
                              : grid.vFirst <= value && value <= grid.vLast;
    };
    // The stretch of the other coordinate a grid covers.
    auto from = [&](const nurb_grid& grid) { return direction == 1 ? grid.vFirst : grid.uFirst; };
    auto to = [&](const nurb_grid& grid) { return direction == 1 ? grid.vLast : grid.uLast; };
    auto traceOn = [&](const nurb_grid& grid, double lo, double hi) {
        // The first entry is a filler: the segment refers to its endpoints as 1 and 2, like the
        // boundary segments.
        trim_endpoint ends[3] = {{0, 0}, {value, lo}, {value, hi}};
        if (direction == 2) {
            ends[1] = trim_endpoint{lo, value};
            ends[2] = trim_endpoint{hi, value};
        }
        trim_segment seg{};
        seg.first = seg.start = 1;
        seg.last = seg.end = 2;
        seg.current = -1;
        seg.direction = direction == 1 ? 1 : 2;
        seg.visibility = 1;
        seg.umin = std::fmin(ends[1].u, ends[2].u);
        seg.umax = std::fmax(ends[1].u, ends[2].u);
        seg.vmin = std::fmin(ends[1].v, ends[2].v);
        seg.vmax = std::fmax(ends[1].v, ends[2].v);
        return phg_nt_draw_segs(&grid, &seg, ends, 1, list);
    };
    auto trace = [&](double lo, double hi) {
        for (CARD32 g = 0; g < st->numGrids; g++)
            if (meets(st->grids[g]))
                if (int err = traceOn(st->grids[g], lo, hi)) return err;
        return int{Success};
    };
    if (!st->trimmed) return trace(low, high);
    trim_range_list ranges{};
    int count = 0;
    int err = phg_nt_compute_trim_range(&st->trim, direction, value, low, high, &ranges, &count);
    const XPtr<trim_range> heldRanges(ranges.ranges);
    // A negative count means the line is traced over its whole length, while zero means none of it
    // is drawn.
    if (err == Success && count < 0) err = trace(low, high);
    if (err == Success && count > 0 && st->numGrids > 0) {
        // The grids on the line in order along it: each of the ascending
        // ranges is traced over the grids it reaches alone.
        if (!st->lineGrids)
            st->lineGrids = static_cast<CARD32*>(
                Xalloc(static_cast<unsigned long>(std::uint64_t{st->numGrids} * sizeof(CARD32))));
        CARD32 n = 0;
        if (!st->lineGrids) err = BadAlloc;
        for (CARD32 g = 0; err == Success && g < st->numGrids; g++)
            if (meets(st->grids[g])) st->lineGrids[n++] = g;
        std::stable_sort(st->lineGrids, st->lineGrids + n, [&](CARD32 a, CARD32 b) {
            return from(st->grids[a]) < from(st->grids[b]);
        });
        CARD32 first = 0;
        // The number of ranges left is shared by all curves of the surface; once it is used up,
        // further ranges are not traced.
        for (int k = 0; k < count && err == Success && st->rangesLeft > 0; k++) {
            const double lo = ranges.ranges[k].low, hi = ranges.ranges[k].high;
            st->rangesLeft--;
            // As the ranges ascend, a grid that ends before this one starts is of no use to later
            // ones either. With grids covering 0 to 1, 1 to 2 and 2 to 3 and a range of 1.2 to
            // 1.5, the first is passed for good and the third ends the inner loop.
            while (first < n && to(st->grids[st->lineGrids[first]]) < lo)
                first++;
            for (CARD32 q = first; q < n && err == Success; q++) {
                const nurb_grid& grid = st->grids[st->lineGrids[q]];
                if (from(grid) > hi) break;
                if (to(grid) >= lo) err = traceOn(grid, lo, hi);
            }
        }
    }
    return err;
}

// Spreads the curves evenly over the whole parameter range, regardless of knots: the two ends plus
// n between them in each direction.
int uniform_isocurves(nurb_surf_state* st, const ddNurbSurfaceOC* s) {
    ddPointList* list = &st->isoList;
    list->pointType = CoordType(s);
    const double u0 = st->isoUmin, u1 = st->isoUmax, v0 = st->isoVmin, v1 = st->isoVmax;
    // The first and last value and the counts between them, added up.
    auto run = [&](int direction, double from, double to, CARD32 n, double low, double high) {
        // For 0 to 1 and n of 3 the step is 0.25 and the curves lie at 0, 0.25, 0.5, 0.75 and 1.
        // The last one uses the limit itself, since the sum might land just outside the grids.
        const double step = (to - from) / (static_cast<double>(n) + 1.0);
        double value = from;
        if (int err = isocurve(st, direction, from, low, high, list)) return err;
        for (CARD32 k = 1; k <= n; k++) {
            value += step;
            if (int err = isocurve(st, direction, value, low, high, list)) return err;
        }
        return isocurve(st, direction, to, low, high, list);
    };
    if (int err = run(1, u0, u1, st->numUcurves, v0, v1)) return err;
    return run(2, v0, v1, st->numVcurves, u0, u1);
}

// Places the curves span by span, so they lie closer together where the knots do. An inner knot
// between two non-empty spans is drawn twice, as the end of one and the start of the next.
int nonuniform_isocurves(nurb_surf_state* st, const ddNurbSurfaceOC* s) {
    ddPointList* list = &st->isoList;
    list->pointType = CoordType(s);
    auto run = [&](int direction, const float* t, CARD32 first, CARD32 end, CARD32 n, double lo,
                   double hi, double low, double high) {
        for (CARD32 j = first; j < end; j++) {
            if (!(t[j] < t[j + 1])) continue;
            const float step = (t[j + 1] - t[j]) / static_cast<float>(static_cast<double>(n) + 1.0);
            for (CARD32 k = 0; k <= n + 1; k++) {
                // The last value is the knot itself and not a product, so that it matches the grid
                // border exactly. Values outside the parameter limits are dropped by the next
                // test.
                const float value = k == n + 1 ? t[j + 1] : t[j] + static_cast<float>(k) * step;
                if (!(value >= lo && value <= hi)) continue;
                if (int err = isocurve(st, direction, value, low, high, list)) return err;
            }
        }
        return int{Success};
    };
    if (int err = run(1, s->uKnots, s->uOrder - 1u, s->mPts, st->numUcurves, st->umin, st->umax,
                      st->vmin, st->vmax))
        return err;
    return run(2, s->vKnots, s->vOrder - 1u, s->nPts, st->numVcurves, st->vmin, st->vmax, st->umin,
               st->umax);
}

// Stands in for the surface when an order is too high to evaluate: the control points are joined
// by polylines along both directions. A net of 4 by 3 points gives 3 lines of 4 points and then 4
// lines of 3.
int build_control_polygon(const ddNurbSurfaceOC* s, nurb_surf_state* st) {
    ddPointList* list = &st->isoList;
    list->pointType = CoordType(s);
    const std::size_t size = Rational(s) ? 16 : 12;
    const CARD8* points = s->points.lists[0].points;
    auto line = [&](CARD32 count, std::size_t first, std::size_t stride) {
        ddPointSubList* sub;
        if (NextSublist(list, &sub) != Success) return int{BadAlloc};
        if (miGrowSublistData(sub, std::uint64_t{count} * size) != Success) return int{BadAlloc};
        // A line along u takes neighbouring records, with a stride of 1; one along v steps by a
        // whole row of mPts.
        for (CARD32 k = 0; k < count; k++)
            std::memcpy(sub->points + k * size, points + (first + k * stride) * size, size);
        sub->numPoints = count;
        list->numLists++;
        return int{Success};
    };
    for (CARD32 j = 0; j < s->nPts; j++)
        if (int err = line(s->mPts, std::size_t{j} * s->mPts, 1)) return err;
    for (CARD32 i = 0; i < s->mPts; i++)
        if (int err = line(s->nPts, i, s->mPts)) return err;
    return Success;
}

// Builds the lists that determine_reps_required asked for, in an order the steps depend on: trim
// loops, grids, normals, outlines, facets, isocurves. An error ends it at once and leaves the
// lists made so far in the state for the caller to free.
int compute_nurb_surface(ddContext* c, const ddNurbSurfaceOC* s, nurb_surf_state* st) {
    st->umin = s->uKnots[s->uOrder - 1];
    // The knot count minus the order equals mPts, as build_surf_reps has checked. With 8 knots and
    // order 4 the range runs from knot 3 to knot 4.
    st->umax = s->uKnots[s->numUknots - s->uOrder];
    st->vmin = s->vKnots[s->vOrder - 1];
    st->vmax = s->vKnots[s->numVknots - s->vOrder];
    st->isoUmin = st->umin;
    st->isoUmax = st->umax;
    st->isoVmin = st->vmin;
    st->isoVmax = st->vmax;
    if (s->uOrder > MAXORD || s->vOrder > MAXORD) return build_control_polygon(s, st);
    if (st->markers) {
        // Borrows the element's own points. nurb_surf_state_free therefore does not touch
        // markerList.
        st->markerList = s->points;
        return Success;
    }
    if (s->numTrimLoops) {
        // The loops first: walking them is part of what the grids and
        // isocurves may cost.
        if (int err = phg_nt_install_trim_loops(s, &st->trim, st->isoAllowance)) return err;
        // Loops of points that are not numbers trim nothing.
        st->trimmed = st->trim.numLoops > 0;
        st->trimWalk = phg_nt_walk_cost(&st->trim);
        // What the loops cost is taken out of the isocurve allowance before any curve is planned.
        // Half of the rest limits the number of ranges, at two units a range.
        st->trimPointWork = std::min(st->trim.numEndpoints, st->isoAllowance);
        st->isoAllowance -= st->trimPointWork;
        st->rangesLeft = st->isoAllowance / 2;
    }
    if (int err = span_grids(st, s)) return err;
    // Must come before build_facets, which copies the normals into the vertices.
    if (st->normals) {
        for (CARD32 g = 0; g < st->numGrids; g++)
            compute_edge_point_normals(s, &st->grids[g]);
        st->gridNormals = true;
    }
    if (st->edges || st->hollow) {
        if (!st->trimmed) make_edge_segments(st);
        if (st->edges)
            if (int err = build_edge_reps(st, s, &st->edgeList, 1)) return err;
        if (st->hollow)
            if (int err = build_edge_reps(st, s, &st->hollowList, 0)) return err;
    }
    if (st->facets)
        if (int err = build_facets(st, s)) return err;
    if (st->isocurves) {
        ddIsoCurves iso{};
        const ddPCAttr* pc = c->top->pcAttr;
        if (pc) std::memcpy(&iso, pc->parametricSurfaceCharacteristics.data, sizeof iso);
        // Relies on the span counts and points per span that span_grids has left in the state, and
        // lowers the curve counts that the calls below read.
        if (int err = fit_isocurves(st, iso.placement == 1)) return err;
        return iso.placement == 1 ? nonuniform_isocurves(st, s) : uniform_isocurves(st, s);
    }
    return Success;
}

} // namespace

// Entry point for building: checks the surface, chooses the subdivisions and fills the state. The
// state is reset first, so the caller can and must pass it to nurb_surf_state_free whatever is
// returned.
int build_surf_reps(ddContext* c, const ddNurbSurfaceOC* s, nurb_surf_state* st,
                    const float m[4][4], std::uint64_t gridAllowance, std::uint64_t isoAllowance) {
    *st = nurb_surf_state{};
    st->gridAllowance = gridAllowance;
    st->isoAllowance = isoAllowance;
    if (s->mPts == 0 || s->nPts == 0 || !c->resolvedAttrs || !c->top) return Success;
    // Later indexing rests on these relations; order 4 with 4 points, for example, needs exactly 8
    // knots. A surface that breaks them yields Success with an empty state, so nothing is drawn.
    // The sums and products are 64-bit so that large counts cannot wrap into a match.
    if (s->points.numLists == 0 || s->uOrder == 0 || s->vOrder == 0 ||
        s->numUknots != std::uint64_t{s->uOrder} + s->mPts ||
        s->numVknots != std::uint64_t{s->vOrder} + s->nPts ||
        s->points.lists[0].numPoints != std::uint64_t{s->mPts} * s->nPts)
        return Success;
    const ddSurfaceApprox a = c->resolvedAttrs->surfaceApproximation;
    switch (a.approxMethod) {
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
        if (int err = compute_adaptive_surf_interval(c, s, st, m)) return err;
        break;
    default:
        // For all other methods the tolerances are themselves taken as the subdivision counts, one
        // per direction.
        st->uSubdivisions =
            static_cast<float>(miNurbSubdivisions(a.uTolerance, kMaxSurfaceSubdivisions));
        st->vSubdivisions =
            static_cast<float>(miNurbSubdivisions(a.vTolerance, kMaxSurfaceSubdivisions));
        break;
    }
    determine_reps_required(c, s, st);
    if (st->facets || st->isocurves || st->edges || st->markers || st->hollow)
        return compute_nurb_surface(c, s, st);
    return Success;
}

// Frees what the state owns, including what a failed build left behind, and resets it to empty.
void nurb_surf_state_free(nurb_surf_state* st) {
    for (CARD32 g = 0; g < st->numGrids; g++)
        Xfree(st->grids[g].points);
    Xfree(st->grids);
    phg_nt_free_trim_data(&st->trim);
    Xfree(st->lineGrids);
    if (st->facetLists) {
        for (CARD32 g = 0; g < st->numGrids; g++)
            FreeOwnedPoints(&st->facetLists[g]);
        Xfree(st->facetLists);
    }
    FreeSofas(&st->sofas);
    FreeOwnedPoints(&st->edgeList);
    FreeOwnedPoints(&st->isoList);
    FreeOwnedPoints(&st->hollowList);
    *st = nurb_surf_state{};
}

// Draws a NURBS surface element: builds its representations, charges their cost, then runs each
// list as a temporary output primitive. Facets or hollow outlines come first, isocurves next and
// edges last, so the later ones are drawn over the earlier.
int miNurbsSurface(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top || !c->resolvedAttrs) return Success;
    ddResolvedAttrs* a = c->resolvedAttrs;
    const INT16 method = a->surfaceApproximation.approxMethod;
    // These methods measure their tolerance after the mapping to NPC, the others in world
    // coordinates; the matrix passed on is chosen to match.
    const bool npc = method == 4 || method == 7 || method == 10;
    nurb_surf_state st;
    int status = build_surf_reps(
        c, FormOf<ddNurbSurfaceOC>(e), &st, npc ? c->top->mcToNpc : c->top->mcToWc,
        miNurbAllowance(r, NurbPool::GridPoints), miNurbAllowance(r, NurbPool::Points));
    // Charged before the status is looked at, so a failed build pays for the grids it made. A 4 by
    // 3 grid has 12 points, of which 8 are charged.
    const std::uint64_t corners = std::uint64_t{4} * st.numGrids;
    miNurbSpend(NurbPool::GridPoints, st.numGridPoints > corners ? st.numGridPoints - corners : 0);
    miNurbSpend(NurbPool::GridPoints, st.trimGridWork);
    std::uint64_t isoPoints = 0;
    for (CARD32 k = 0; k < st.isoList.numLists; k++)
        isoPoints += st.isoList.lists[k].numPoints;
    miNurbSpend(NurbPool::Points, isoPoints);
    miNurbSpend(NurbPool::Points, st.trimPointWork);
    if (status == 1)
        status = Success; // loops not served: nothing drawn
    else if (status == Success) {
        // Stands for no facet data. The primitives below hold a pointer to it, so it has to
        // outlive each of the calls.
        ddFacetList none{};
        auto fillAreaSet = [&](CARD8 ignoreEdges, ddPointList& list) {
            // Contours close: open traces first run back over themselves.
            if (int err = phg_nt_retrace_traces(&list)) return err;
            ddFillAreaOC f{};
            f.shape = 3;
            f.ignoreEdges = ignoreEdges;
            f.contourHint = 3;
            f.pFacets = &none;
            f.points = list;
            return miRunTemporaryOC(r, OcFillAreaSet, f);
        };
        if (st.markers) {
            status = miRunTemporaryOC(r, OcMarker, ddPolylineOC{st.markerList});
        } else {
            if (st.facets) {
                const INT16 edgeFlag = a->surfaceEdgeFlag;
                // Edges are drawn separately from edgeList, so the flag is off while the facets
                // run; otherwise the border of each mesh or trimmed cell could be drawn as an
                // edge. The old value is put back afterwards whatever the status.
                a->surfaceEdgeFlag = 0;
                if (!st.trimmed) {
                    for (CARD32 g = 0; g < st.numGrids && status == Success; g++) {
                        ddQuadMeshOC q{};
                        q.mPts = static_cast<CARD16>(st.grids[g].nu);
                        q.nPts = static_cast<CARD16>(st.grids[g].nv);
                        q.shape = 3;
                        q.pFacets = &none;
                        // The header is copied but the vertices still belong to the state, which
                        // is why it is freed only after all drawing.
                        q.points = st.facetLists[g];
                        status = miRunTemporaryOC(r, OcQuadrilateralMesh, q);
                    }
                } else if (st.sofas.numFAS) {
                    ddSOFASOC f = st.sofas;
                    status = miRunTemporaryOC(r, OcSOFAS, f);
                }
                a->surfaceEdgeFlag = edgeFlag;
            } else if (st.hollow && st.hollowList.numLists) {
                status = fillAreaSet(1, st.hollowList);
            }
            if (st.isocurves && st.isoList.numLists)
                status = miRunTemporaryOC(r, OcPolylineSet, ddPolylineOC{st.isoList});
            if (st.edges && st.edgeList.numLists) {
                // The flag and the style are changed for this one call and put back afterwards,
                // since the resolved attributes are shared with whatever the renderer draws next.
                const INT16 edgeFlag = a->surfaceEdgeFlag, style = a->interiorStyle;
                a->surfaceEdgeFlag = 1;
                a->interiorStyle = 5;
                status = fillAreaSet(0, st.edgeList);
                a->surfaceEdgeFlag = edgeFlag;
                a->interiorStyle = style;
            }
        }
    }
    nurb_surf_state_free(&st);
    return status;
}

} // namespace pexdd
