#include "pex/device/nurbcurve.h"

#include <array>
#include <cmath>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "pex/device/nurbs.h"
#include "pex/device/pipelists.h"

namespace pexdd {

namespace {

// [r][c]: the r-th forward difference of s^c at 0 for step 1, r! S(c, r).
constexpr std::array<std::array<double, MAXORD>, MAXORD> MakePtoFd() {
    std::array<std::array<double, MAXORD>, MAXORD> t{};
    t[0][0] = 1.0;
    for (int c = 1; c < MAXORD; c++)
        for (int r = 1; r <= c; r++)
            t[r][c] = r * (t[r][c - 1] + t[r - 1][c - 1]);
    return t;
}
constexpr auto mi_nu_ptofd = MakePtoFd();

float Coord(const CARD8* at, int d) {
    float v;
    std::memcpy(&v, at + 4 * d, 4);
    return v;
}

// Largest deviation of an interior control point from the chord of its
// neighbours, the points measured through m (z too when withZ).
int compute_adaptive_crv_interval(ddContext* c, const ddNurbCurveOC* curve, const float m[4][4],
                                  bool withZ, double* deviation) {
    *deviation = 0.0;
    ddPointList* t = nullptr;
    ddPointList in = curve->points;
    if (int err = miTransform(c, &in, &t, m, nullptr, DD_HOMOGENOUS_POINT)) return err;
    if (!t || t->numLists == 0) return Success;
    const ddPointSubList& s = t->lists[0];
    auto point = [&](CARD32 j, double p[3]) {
        const CARD8* at = s.points + std::size_t{j} * 16;
        const double w = Coord(at, 3);
        for (int d = 0; d < 3; d++)
            p[d] = Coord(at, d);
        const int divided = withZ ? 3 : 2;
        for (int d = 0; d < divided; d++)
            p[d] /= w;
    };
    double D = 0.0;
    for (CARD32 j = 1; j + 1 < s.numPoints; j++) {
        double A[3], P[3], B[3];
        point(j - 1, A);
        point(j, P);
        point(j + 1, B);
        const double dev = miChordDeviation(A, P, B, withZ);
        if (std::fabs(dev) > D) D = std::fabs(dev); // NaN counts for nothing
    }
    *deviation = D;
    return Success;
}

// Appends one sublist of the span's m + 1 points, stepping by h.
int ofd_curve(ddPointList* out, int dim, CARD16 k, const double A[4][MAXORD], double h, CARD32 m) {
    if (miGrowPointSublists(out, std::uint64_t{out->numLists} + 1) != Success) return BadAlloc;
    ddPointSubList& sub = out->lists[out->numLists];
    sub.numPoints = 0;
    if (miGrowSublistData(&sub, (std::uint64_t{m} + 1) * 16) != Success) return BadAlloc;
    // compute_fwd_matrix2D: forward differences at s = 0 with step h.
    float hp[MAXORD];
    hp[0] = 1.0f;
    for (int c = 1; c < k; c++)
        hp[c] = hp[c - 1] * static_cast<float>(h);
    double D[4][MAXORD];
    for (int d = 0; d < dim; d++)
        for (int r = 0; r < k; r++) {
            double sum = 0.0;
            for (int c = r; c < k; c++)
                sum += mi_nu_ptofd[r][c] * hp[c] * A[d][c];
            D[d][r] = sum;
        }
    CARD8* at = sub.points;
    auto store = [&] {
        for (int d = 0; d < dim; d++) {
            const float v = static_cast<float>(D[d][0]);
            std::memcpy(at + 4 * d, &v, 4);
        }
        at += 4 * dim;
    };
    store();
    for (CARD32 step = 0; step < m; step++) {
        for (int d = 0; d < dim; d++)
            for (int r = 0; r + 1 < k; r++)
                D[d][r] += D[d][r + 1];
        store();
    }
    sub.numPoints = m + 1;
    out->numLists++;
    return Success;
}

// Where the spans' polylines go: all into one scratch list, or, with a
// renderer, drawn as polyline sets a batch at a time, so that what is held
// does not grow with the curve.
class CurveOut {
  public:
    CurveOut(ddContext* c, ddRenderer* r, CARD16 pointType) : c_(c), r_(r), type_(pointType) {
        Start();
    }
    ddPointList* list() const { return list_; }
    std::uint64_t points() const { return points_; }
    // After each sublist: a full batch is drawn.
    int Added(CARD32 n) {
        points_ += n;
        if (!r_ || points_ < kCurveBatchPoints) return Success;
        return Flush();
    }
    // What is left drawn (nothing when collecting).
    int Flush() {
        if (!r_ || list_->numLists == 0) return Success;
        const int st = miRunTemporaryOC(r_, OcPolylineSet, ddPolylineOC{*list_});
        Start();
        return st;
    }

  private:
    static constexpr std::uint64_t kCurveBatchPoints = 16384;
    void Start() {
        list_ = miNextPointList(c_);
        list_->pointType = type_;
        list_->numLists = 0;
        points_ = 0;
    }
    ddContext* c_;
    ddRenderer* r_;
    CARD16 type_;
    ddPointList* list_ = nullptr;
    std::uint64_t points_ = 0;
};

// The control polygon: one polyline through every control point.
int control_polygon(const ddNurbCurveOC* curve, CurveOut* out) {
    ddPointList* list = out->list();
    const ddPointSubList& from = curve->points.lists[0];
    const std::uint64_t bytes = std::uint64_t{from.numPoints} * VertexSize(list->pointType);
    if (miGrowPointSublists(list, 1) != Success) return BadAlloc;
    ddPointSubList& sub = list->lists[0];
    sub.numPoints = 0;
    if (miGrowSublistData(&sub, bytes) != Success) return BadAlloc;
    std::memcpy(sub.points, from.points, bytes);
    sub.numPoints = from.numPoints;
    list->numLists = 1;
    return out->Added(from.numPoints);
}

// Tessellates by s subdivisions a span, as far as allowance extra points
// (beyond each span's two ends) go; *used gets the extra points taken.
// False when there is nothing to draw.
int nu_compute_nurb_curve(const ddNurbCurveOC* curve, double s, std::uint64_t allowance,
                          CurveOut* out, std::uint64_t* used, bool* any) {
    *used = 0;
    *any = false;
    const CARD16 k = curve->order;
    const int dim = miNurbDimension(curve->points.pointType);
    if (curve->points.numLists == 0 || dim == 0) return Success;
    const CARD32 numPoints = curve->points.lists[0].numPoints;
    if (k == 0 || curve->numKnots == 0 || numPoints == 0 ||
        std::uint64_t{curve->numKnots} != std::uint64_t{k} + numPoints)
        return Success;
    *any = true;
    if (k == 1 || k > MAXORD) return control_polygon(curve, out);

    // tMin and tMax become knots when they cut into the range.
    const float* t0 = curve->knots;
    float insert[2];
    CARD32 numInsert = 0;
    if (curve->tMin > t0[k - 1]) insert[numInsert++] = curve->tMin;
    if (curve->tMax < t0[curve->numKnots - k]) insert[numInsert++] = curve->tMax;
    const std::uint64_t knotRoom = std::uint64_t{curve->numKnots} + numInsert;
    const std::uint64_t pointRoom = (std::uint64_t{numPoints} + numInsert) * 4 * sizeof(float);
    const XPtr<float> heldKnots(static_cast<float*>(Xalloc(knotRoom * sizeof(float))));
    const XPtr<float> heldPoints(static_cast<float*>(Xalloc(pointRoom)));
    const XPtr<float[MAXORD]> heldTable(
        static_cast<float(*)[MAXORD]>(Xalloc(knotRoom * sizeof(float[MAXORD]))));
    float* knots = heldKnots.get();
    float* points = heldPoints.get();
    float(*table)[MAXORD] = heldTable.get();
    int st = Success;
    if (!knots || !points || !table) {
        st = BadAlloc;
    } else {
        std::memcpy(knots, t0, std::size_t{curve->numKnots} * sizeof(float));
        std::memcpy(points, curve->points.lists[0].points, std::size_t{numPoints} * dim * 4);
        CARD32 numKnots = curve->numKnots;
        mi_nu_insert_knots(k, dim, numInsert, insert, &numKnots, knots, points);
        const CARD32 n = numKnots - k;
        auto drawn = [&](CARD32 i) {
            return knots[i] < knots[i + 1] && curve->tMin <= knots[i] &&
                   knots[i + 1] <= curve->tMax;
        };
        std::uint64_t spans = 0;
        for (CARD32 i = k - 1; i < n; i++)
            spans += drawn(i) ? 1 : 0;

        double h = 1.0;
        CARD32 m = 1;
        if (s > 0.0) {
            h = 1.0 / (s + 1.0);
            m = static_cast<CARD32>(s + 1.0);
        }
        // Beyond the allowance every span gets the same fewer steps; each
        // keeps at least its two ends.
        if (spans > 0 && (m - 1) * spans > allowance) {
            m = static_cast<CARD32>(1 + allowance / spans);
            h = 1.0 / m;
        }
        *used = (m - 1) * spans;
        mi_nu_preprocess_knots(k, numKnots, knots, table);
        // A span whose knots lie as the last one's did, relative to its
        // start, has the same coefficients (uniform knots: all but the
        // first).
        double Bc[MAXORD][MAXORD];
        double pattern[2 * MAXORD];
        bool havePattern = false;
        for (CARD32 i = k - 1; i < n && st == Success; i++) {
            if (!drawn(i)) continue;
            bool same = havePattern;
            for (int q = 0; q < 2 * k; q++) {
                const double d = double{knots[i + 1 - k + q]} - knots[i];
                same = same && d == pattern[q];
                pattern[q] = d;
            }
            if (!same) mi_nu_compute_nurb_basis_function(k, i, knots, table, Bc);
            havePattern = true;
            // The span's polynomial: A[d][p] = sum over j of Bc[p][j] P(j).
            const float* P = points + std::size_t{i - k + 1} * dim;
            double A[4][MAXORD];
            for (int d = 0; d < dim; d++)
                for (int p = 0; p < k; p++) {
                    double sum = 0.0;
                    for (int j = 0; j < k; j++)
                        sum += Bc[p][j] * P[j * dim + d];
                    A[d][p] = sum;
                }
            st = ofd_curve(out->list(), dim, k, A, h, m);
            if (st == Success) st = out->Added(m + 1);
        }
    }
    return st;
}

// Subdivisions a span by the context's curve approximation, measured
// through m.
double curve_subdivisions(ddContext* c, const ddNurbCurveOC* curve, const float m[4][4]) {
    const ddCurveApprox a =
        c->resolvedAttrs ? c->resolvedAttrs->curveApproximation : ddCurveApprox{1, 1.0f};
    switch (a.approxMethod) {
    case 1:
    case 2:
        return miNurbSubdivisions(a.tolerance, kMaxCurveSubdivisions);
    case 3:
    case 4:
    case 6:
    case 7: {
        double D = 0.0;
        const bool withZ = a.approxMethod == 3 || a.approxMethod == 6;
        if (compute_adaptive_crv_interval(c, curve, m, withZ, &D) != Success) return 0.0;
        const double tol = a.tolerance > 0.0f ? a.tolerance : 0.01;
        return miNurbSubdivisions(1.0 + std::sqrt(10.0 * D / tol), kMaxCurveSubdivisions);
    }
    default:
        return 1.0;
    }
}

} // namespace

int tessellate_curve(ddContext* c, const ddNurbCurveOC* curve, ddPointList** out,
                     const float m[4][4], std::uint64_t allowance) {
    *out = nullptr;
    const double s = curve_subdivisions(c, curve, m);
    CurveOut collect(c, nullptr, curve->points.pointType);
    std::uint64_t used = 0;
    bool any = false;
    const int st = nu_compute_nurb_curve(curve, s, allowance, &collect, &used, &any);
    if (st == Success && any) *out = collect.list();
    return st;
}

int miNurbsCurve(ddRenderer* r, ddElement* e) {
    ddContext* c = r->context;
    if (!c || !c->top) return Success;
    const INT16 method = c->resolvedAttrs ? c->resolvedAttrs->curveApproximation.approxMethod : 1;
    const bool npc = method == 4 || method == 7 || method == 10;
    const ddNurbCurveOC* curve = FormOf<ddNurbCurveOC>(e);
    const double s = curve_subdivisions(c, curve, npc ? c->top->mcToNpc : c->top->mcToWc);
    CurveOut draw(c, r, curve->points.pointType);
    std::uint64_t used = 0;
    bool any = false;
    int st =
        nu_compute_nurb_curve(curve, s, miNurbAllowance(r, NurbPool::Points), &draw, &used, &any);
    if (st == Success) st = draw.Flush();
    miNurbSpend(NurbPool::Points, used);
    return st;
}

} // namespace pexdd
