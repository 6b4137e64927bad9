// What NURBS curves and surfaces share: the knot utilities (reciprocal
// knot differences, a span's basis coefficients, knot insertion), the
// bound on subdivision counts and the temporary commands both hand to the
// simpler pipelines.
#pragma once

#include <cstdint>

#include "base/protocol.h"
#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"

namespace pexdd {

// Every coefficient table has this many columns: orders above it are drawn
// as their control polygons.
constexpr int MAXORD = 10;

// Subdivisions per knot span never exceed these: far more points than a
// span can show on any display, and a bound on the work one span asks for.
constexpr double kMaxCurveSubdivisions = 1000.0;
constexpr double kMaxSurfaceSubdivisions = 64.0;
// The grid points of one surface, all spans together: beyond them the
// surface is BadAlloc rather than the server's memory.
constexpr std::uint64_t kMaxSurfaceGridPoints = std::uint64_t{1} << 22;

// The extra tessellated points (beyond the ends of every knot span, which
// each primitive always gets) one primitive may have: no more than its
// renderer's drawable has pixels, as more cannot show, nor more than the
// current request has left, so a request's tessellation stays bounded by
// its own length whatever the approximation asks.  Curve and isocurve
// points share one pool, surface grid points have their own, costlier one.
enum class NurbPool { Points, GridPoints };
constexpr std::uint64_t kNurbRequestPoints = std::uint64_t{1} << 21;
constexpr std::uint64_t kNurbRequestGridPoints = std::uint64_t{1} << 18;
// A renderer without a drawable counts this many pixels; between requests
// the pools are full again for every primitive.
constexpr std::uint64_t kNurbNoDrawablePixels = std::uint64_t{1} << 16;
std::uint64_t miNurbAllowance(const ddRenderer* renderer, NurbPool pool);
// Takes used points from the current request's pool.
void miNurbSpend(NurbPool pool, std::uint64_t used);

// A client's subdivision count made whole: NaN and negative counts are 0,
// counts above bound are bound, the rest truncated toward zero.
double miNurbSubdivisions(double s, double bound);

// Coordinates of a vertex of the point type (2, 3 or 4; 0 for others).
int miNurbDimension(CARD16 pointType);

// The deviation of P from the chord AB in x and y, with z measured from
// the chord's middle when withZ; coinciding A and B measure from A.
double miChordDeviation(const double A[3], const double P[3], const double B[3], bool withZ);

// x / y, or 0 when y is 0: knots need not be distinct nor ordered.
inline float miNurbRatio(float x, float y) {
    return y != 0.0f ? x / y : 0.0f;
}

// One row of MAXORD floats per knot: column 0 is 1, column i (i < order)
// 1 / (t[j + i] - t[j]), or 1e31 for equal knots.  Rows hold numKnots.
void mi_nu_preprocess_knots(CARD16 order, CARD32 numKnots, const float* knots,
                            float (*table)[MAXORD]);
// Bc[p][j]: the coefficient of s^p in basis function j of span i, s running
// from 0 to 1 over [t[i], t[i + 1]); functions j = 0 .. order - 1 are those
// of knots i - order + 1 + j.  2 <= order <= MAXORD, order - 1 <= i and
// i + order < numKnots.  Entries beyond the order are left as they are.
void mi_nu_compute_nurb_basis_function(CARD16 order, CARD32 i, const float* knots,
                                       const float (*table)[MAXORD], double Bc[MAXORD][MAXORD]);
// Inserts the numInsert values (each once) into the knots and control
// points: knots (numKnots, room for numKnots + numInsert) and points (room
// for as many points of dim floats) are rewritten in place and numKnots
// grows by the values actually inserted.  A value with no span to go into
// (below t[order - 1] or at or above the last control point's knot) is
// left out.
void mi_nu_insert_knots(CARD16 order, int dim, CARD32 numInsert, const float* insert,
                        CARD32* numKnots, float* knots, float* points);

// Runs a temporary stored command of the type with the given form through
// the drawing pipelines and frees it: its status, or BadAlloc when it
// cannot be made.
int miRunTemporaryOC(ddRenderer* renderer, INT16 type, const void* form, std::size_t formBytes);
template <typename Form> int miRunTemporaryOC(ddRenderer* renderer, INT16 type, const Form& form) {
    return miRunTemporaryOC(renderer, type, &form, sizeof form);
}

// The pipelines' handlers of NurbCurve and NurbSurface.
int miNurbsCurve(ddRenderer* renderer, ddElement* element);
int miNurbsSurface(ddRenderer* renderer, ddElement* element);

} // namespace pexdd
