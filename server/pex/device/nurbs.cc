#include "pex/device/nurbs.h"

#include <cmath>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/screen/drawable.h"

namespace pexdd {

namespace {

// What the request being served has left; a new request (or none, between
// turns) starts from full pools.
struct RequestPools {
    const Client* client = nullptr;
    CARD32 sequence = 0;
    std::uint64_t left[2] = {kNurbRequestPoints, kNurbRequestGridPoints};
};
RequestPools pools;

RequestPools& CurrentPools() {
    const Client* c = requestingClient;
    if (!c || c != pools.client || c->sequence != pools.sequence) {
        pools = RequestPools{};
        pools.client = c;
        pools.sequence = c ? c->sequence : 0;
    }
    return pools;
}

} // namespace

std::uint64_t miNurbAllowance(const ddRenderer* r, NurbPool pool) {
    const Drawable* d = r ? r->drawable : nullptr;
    const std::uint64_t pixels = d ? std::uint64_t{d->width} * d->height : kNurbNoDrawablePixels;
    const std::uint64_t left = CurrentPools().left[static_cast<int>(pool)];
    return pixels < left ? pixels : left;
}

void miNurbSpend(NurbPool pool, std::uint64_t used) {
    std::uint64_t& left = CurrentPools().left[static_cast<int>(pool)];
    left = used < left ? left - used : 0;
}

double miNurbSubdivisions(double s, double bound) {
    if (!(s > 0.0)) return 0.0;
    if (s > bound) return bound;
    return std::trunc(s);
}

int miNurbDimension(CARD16 pointType) {
    switch (pointType & (DD_DIM_MASK | DD_INT_POINT)) {
    case DD_2D_POINT:
        return 2;
    case DD_3D_POINT:
        return 3;
    case DD_HOMOGENOUS_POINT:
        return 4;
    default:
        return 0;
    }
}

double miChordDeviation(const double A[3], const double P[3], const double B[3], bool withZ) {
    const double e = (A[0] - B[0]) * P[1] + (B[1] - A[1]) * P[0] + (B[0] * A[1] - A[0] * B[1]);
    const double L = std::hypot(B[0] - A[0], B[1] - A[1]);
    const double planar = L > 0.0 ? e / L : std::hypot(P[0] - A[0], P[1] - A[1]);
    if (!withZ) return planar;
    const double dz = P[2] - (A[2] + B[2]) / 2.0;
    return std::sqrt(dz * dz + planar * planar);
}

void mi_nu_preprocess_knots(CARD16 order, CARD32 numKnots, const float* knots,
                            float (*table)[MAXORD]) {
    const int k = order < MAXORD ? order : MAXORD;
    for (CARD32 j = 0; j < numKnots; j++) {
        table[j][0] = 1.0f;
        for (int i = 1; i < MAXORD; i++) {
            float value = 0.0f;
            if (i < k && j + i < numKnots) {
                const float d = knots[j + i] - knots[j];
                value = d != 0.0f ? 1.0f / d : 1e31f;
            }
            table[j][i] = value;
        }
    }
}

void mi_nu_compute_nurb_basis_function(CARD16 order, CARD32 i, const float* t,
                                       const float (*table)[MAXORD], double Bc[MAXORD][MAXORD]) {
    // cur[jj][p]: coefficient of s^p in the function of knot i - q + 1 + jj
    // at the order q reached so far; only the (q + 1) x (q + 1) corner is
    // ever read.
    double buffers[2][MAXORD][MAXORD];
    double(*cur)[MAXORD] = buffers[0];
    double(*next)[MAXORD] = buffers[1];
    cur[0][0] = 1.0;
    const double ti = t[i], width = double{t[i + 1]} - ti;
    for (int q = 1; q < order; q++) {
        for (int jj = 0; jj <= q; jj++) {
            const CARD32 j = i - static_cast<CARD32>(q) + static_cast<CARD32>(jj);
            double* to = next[jj];
            for (int p = 0; p <= q; p++)
                to[p] = 0.0;
            // (u - t[j]) / (t[j + q] - t[j]) times the function of knot j,
            // which is in cur when jj >= 1.
            if (jj >= 1) {
                const double r = table[j][q];
                const double c0 = (ti - t[j]) * r, c1 = width * r;
                const double* f = cur[jj - 1];
                for (int p = 0; p < q; p++) {
                    to[p] += c0 * f[p];
                    to[p + 1] += c1 * f[p];
                }
            }
            // (t[j + q + 1] - u) / (t[j + q + 1] - t[j + 1]) times the
            // function of knot j + 1, in cur when jj < q.
            if (jj < q) {
                const double r = table[j + 1][q];
                const double c0 = (double{t[j + q + 1]} - ti) * r, c1 = -width * r;
                const double* f = cur[jj];
                for (int p = 0; p < q; p++) {
                    to[p] += c0 * f[p];
                    to[p + 1] += c1 * f[p];
                }
            }
        }
        double(*was)[MAXORD] = cur;
        cur = next;
        next = was;
    }
    for (int p = 0; p < order; p++)
        for (int j = 0; j < order; j++)
            Bc[p][j] = cur[j][p];
}

void mi_nu_insert_knots(CARD16 order, int dim, CARD32 numInsert, const float* insert,
                        CARD32* numKnots, float* t, float* points) {
    const std::int64_t k = order;
    for (CARD32 n = 0; n < numInsert; n++) {
        const float u = insert[n];
        const std::int64_t nk = *numKnots, numPoints = nk - k;
        // The span [t[p], t[p + 1]) that takes u: the last knot below it.
        std::int64_t p = nk - 1;
        while (p >= 0 && !(t[p] < u))
            p--;
        if (p < k - 1 || p >= numPoints) continue;
        // Points after p move up; p - k + 2 .. p blend with their left
        // neighbours, from the right so each still reads the old one.
        std::memmove(points + (p + 1) * dim, points + p * dim,
                     static_cast<std::size_t>((numPoints - p) * dim) * sizeof(float));
        for (std::int64_t j = p; j >= p - k + 2; j--) {
            const float a = miNurbRatio(u - t[j], t[j + k - 1] - t[j]);
            for (int d = 0; d < dim; d++)
                points[j * dim + d] =
                    (1.0f - a) * points[(j - 1) * dim + d] + a * points[j * dim + d];
        }
        std::memmove(t + p + 2, t + p + 1, static_cast<std::size_t>(nk - p - 1) * sizeof(float));
        t[p + 1] = u;
        *numKnots = static_cast<CARD32>(nk + 1);
    }
}

int miRunTemporaryOC(ddRenderer* r, INT16 type, const void* form, std::size_t formBytes) {
    const XPtr<ddElement> e(static_cast<ddElement*>(Xalloc(sizeof(ddElement) + formBytes)));
    if (!e) return BadAlloc;
    *e = ddElement{};
    e->elementType = type;
    std::memcpy(e.get() + 1, form, formBytes);
    return InitExecuteOCTable[static_cast<std::size_t>(type)](r, e.get());
}

} // namespace pexdd
