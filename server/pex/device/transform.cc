// Vertex and facet transformation: one loop per pair of coordinate forms,
// the optional groups carried along by offsets fixed before the loop.
#include "pex/device/transform.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pex/device/listgrow.h"

namespace pexdd {

namespace {

constexpr CARD16 DeviceType = DD_2D_POINT | DD_INT_POINT;

bool FloatColour(CARD16 type) {
    return (type & DD_COLOUR_MASK) >= 0x80;
}
bool NoColour(CARD16 type) {
    return (type & DD_COLOUR_MASK) == 0;
}

bool OutputSupported(CARD16 type) {
    if (type & 0xFF00) return false;
    const CARD16 coord = type & (DD_DIM_MASK | DD_INT_POINT);
    if (coord != DD_HOMOGENOUS_POINT && coord != DeviceType) return false;
    return NoColour(type) || FloatColour(type);
}

bool InputSupported(CARD16 type) {
    if (type & 0xFF00) return false;
    if (type == DD_2D_POINT) return true;
    const CARD16 coord = type & (DD_DIM_MASK | DD_INT_POINT);
    if (coord != DD_3D_POINT && coord != DD_HOMOGENOUS_POINT) return false;
    return NoColour(type) || FloatColour(type);
}

// Groups the output carries beyond its coordinates, at their places in
// both layouts.
struct Groups {
    bool colour, normal, edge;
    std::uint32_t inColour, inNormal, inEdge;
    std::uint32_t outColour, outNormal, outEdge;
    std::uint32_t inSize, outSize;
};

void Normalised(const float n[4][4], const CARD8* from, CARD8* to) {
    float v[3];
    std::memcpy(v, from, sizeof v);
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = n[i][0] * v[0] + n[i][1] * v[1] + n[i][2] * v[2];
    const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (length != 0.0f)
        for (float& c : r)
            c /= length;
    std::memcpy(to, r, sizeof r);
}

inline void CarryGroups(const Groups& g, const float (*n)[4], const CARD8* in, CARD8* out) {
    if (g.colour) std::memcpy(out + g.outColour, in + g.inColour, 12);
    if (g.normal) Normalised(n, in + g.inNormal, out + g.outNormal);
    if (g.edge) std::memcpy(out + g.outEdge, in + g.inEdge, 4);
}

// The device rule without branches, so that loops over it vectorise.
inline INT16 ToDevice(float v, bool round) {
    v = v == v ? v : 0.0f;
    if (round) v += v >= 0.0f ? 0.5f : -0.5f;
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    return static_cast<INT16>(static_cast<int>(v));
}

#if defined(__SSE2__)
// Plain vertices to device coordinates four at a time: the coordinates
// gathered by kind (x, y, z, w of four vertices), the products summed term
// by term in the order of the general loop, then the division and the
// device rule as ToDevice does them.  The vertices done.
template <int Dim>
CARD32 DeviceFour(const CARD8* in, CARD8* out, CARD32 count, const float m[4][4]) {
    __m128 r[4][4];
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 4; j++)
            r[k][j] = _mm_set1_ps(m[k][j]);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    // NaN has been made 0.  Below the range the conversion gives the
    // 32-bit minimum, which the packing saturates to -32768; above it only
    // the clamp keeps the sign.
    auto rule = [&](__m128 v) {
        if constexpr (Dim != 2) v = _mm_add_ps(v, _mm_or_ps(half, _mm_and_ps(v, sign)));
        return _mm_cvttps_epi32(_mm_min_ps(v, hi));
    };
    auto row = [&](int k, __m128 x, __m128 y, __m128 z, __m128 w) {
        __m128 q = _mm_add_ps(_mm_mul_ps(r[k][0], x), _mm_mul_ps(r[k][1], y));
        q = _mm_add_ps(q, _mm_mul_ps(r[k][2], z));
        // w is exactly 1 for 2D and 3D input: the product is the entry.
        return _mm_add_ps(q, Dim == 4 ? _mm_mul_ps(r[k][3], w) : r[k][3]);
    };
    const auto* f = reinterpret_cast<const float*>(in);
    CARD32 i = 0;
    for (; i + 4 <= count; i += 4, f += 4 * Dim) {
        __m128 x, y, z = _mm_setzero_ps(), w = one;
        if constexpr (Dim == 2) {
            const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4);
            x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            y = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        } else if constexpr (Dim == 3) {
            const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);
            x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2)),
                               _MM_SHUFFLE(3, 0, 3, 0));
            y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                               _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                               _MM_SHUFFLE(2, 0, 2, 0));
            z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                               _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                               _MM_SHUFFLE(2, 0, 2, 0));
        } else {
            x = _mm_loadu_ps(f);
            y = _mm_loadu_ps(f + 4);
            z = _mm_loadu_ps(f + 8);
            w = _mm_loadu_ps(f + 12);
            _MM_TRANSPOSE4_PS(x, y, z, w);
        }
        // Dividing by exactly 1 changes nothing: four vertices with w' = 1,
        // as every parallel view gives, skip the division.
        const __m128 h = row(3, x, y, z, w);
        __m128 xq = row(0, x, y, z, w), yq = row(1, x, y, z, w);
        if (_mm_movemask_ps(_mm_cmpneq_ps(h, one)) != 0) {
            xq = _mm_div_ps(xq, h);
            yq = _mm_div_ps(yq, h);
        }
        const __m128 nan = _mm_cmpunord_ps(xq, yq);
        if (_mm_movemask_ps(nan) != 0) {
            xq = _mm_andnot_ps(_mm_cmpunord_ps(xq, xq), xq);
            yq = _mm_andnot_ps(_mm_cmpunord_ps(yq, yq), yq);
        }
        const __m128i xi = rule(xq);
        const __m128i yi = rule(yq);
        const __m128i pairs =
            _mm_packs_epi32(_mm_unpacklo_epi32(xi, yi), _mm_unpackhi_epi32(xi, yi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::size_t{i}), pairs);
    }
    return i;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define XC_TRANSFORM_EIGHT 1
// The same steps as DeviceFour on eight vertices, where the processor has
// the wide registers: each half of a register holds four vertices laid out
// as DeviceFour gathers them, so that the in-half shuffles and packing
// serve both halves, and the division (the most of a perspective view)
// goes once per eight.  No fused multiply-add: the sums round as the
// general loop's do.
#define XC_WIDE __attribute__((target("avx2")))

XC_WIDE inline __m256 WideRow(const __m256 (&r)[4], __m256 x, __m256 y, __m256 z, __m256 w,
                              bool homogeneous) {
    __m256 q = _mm256_add_ps(_mm256_mul_ps(r[0], x), _mm256_mul_ps(r[1], y));
    q = _mm256_add_ps(q, _mm256_mul_ps(r[2], z));
    return _mm256_add_ps(q, homogeneous ? _mm256_mul_ps(r[3], w) : r[3]);
}

XC_WIDE inline __m256 WideLoad(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

template <int Dim>
XC_WIDE CARD32 DeviceEight(const CARD8* in, CARD8* out, CARD32 count, const float m[4][4]) {
    __m256 r[4][4];
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 4; j++)
            r[k][j] = _mm256_set1_ps(m[k][j]);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 hi = _mm256_set1_ps(32767.0f);
    const auto* f = reinterpret_cast<const float*>(in);
    CARD32 i = 0;
    for (; i + 8 <= count; i += 8, f += 8 * Dim) {
        __m256 x, y, z = _mm256_setzero_ps(), w = one;
        if constexpr (Dim == 2) {
            const __m256 a = WideLoad(f, f + 8), b = WideLoad(f + 4, f + 12);
            x = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            y = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        } else if constexpr (Dim == 3) {
            const __m256 a = WideLoad(f, f + 12), b = WideLoad(f + 4, f + 16),
                         c = WideLoad(f + 8, f + 20);
            x = _mm256_shuffle_ps(a, _mm256_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2)),
                                  _MM_SHUFFLE(3, 0, 3, 0));
            y = _mm256_shuffle_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                  _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                                  _MM_SHUFFLE(2, 0, 2, 0));
            z = _mm256_shuffle_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                                  _mm256_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                                  _MM_SHUFFLE(2, 0, 2, 0));
        } else {
            const __m256 v0 = WideLoad(f, f + 16), v1 = WideLoad(f + 4, f + 20),
                         v2 = WideLoad(f + 8, f + 24), v3 = WideLoad(f + 12, f + 28);
            const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpacklo_ps(v2, v3);
            const __m256 t2 = _mm256_unpackhi_ps(v0, v1), t3 = _mm256_unpackhi_ps(v2, v3);
            x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
            y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
            z = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
            w = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        }
        const __m256 h = WideRow(r[3], x, y, z, w, Dim == 4);
        __m256 xq = WideRow(r[0], x, y, z, w, Dim == 4), yq = WideRow(r[1], x, y, z, w, Dim == 4);
        if (_mm256_movemask_ps(_mm256_cmp_ps(h, one, _CMP_NEQ_UQ)) != 0) {
            xq = _mm256_div_ps(xq, h);
            yq = _mm256_div_ps(yq, h);
        }
        if (_mm256_movemask_ps(_mm256_cmp_ps(xq, yq, _CMP_UNORD_Q)) != 0) {
            xq = _mm256_andnot_ps(_mm256_cmp_ps(xq, xq, _CMP_UNORD_Q), xq);
            yq = _mm256_andnot_ps(_mm256_cmp_ps(yq, yq, _CMP_UNORD_Q), yq);
        }
        if constexpr (Dim != 2) {
            xq = _mm256_add_ps(xq, _mm256_or_ps(half, _mm256_and_ps(xq, sign)));
            yq = _mm256_add_ps(yq, _mm256_or_ps(half, _mm256_and_ps(yq, sign)));
        }
        const __m256i xi = _mm256_cvttps_epi32(_mm256_min_ps(xq, hi));
        const __m256i yi = _mm256_cvttps_epi32(_mm256_min_ps(yq, hi));
        const __m256i pairs =
            _mm256_packs_epi32(_mm256_unpacklo_epi32(xi, yi), _mm256_unpackhi_epi32(xi, yi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * std::size_t{i}), pairs);
    }
    return i;
}
#undef XC_WIDE

bool HaveWide() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif
#endif

#if defined(__SSE2__)
// Plain vertices to homogeneous coordinates, one vertex to a register:
// the columns scaled by its coordinates and summed in the order of the
// general loop, every product kept (z 0 and w 1 included), so that each
// lane gets the same bits.  The vertices done.
template <int Dim>
CARD32 HomogeneousEach(const CARD8* in, CARD8* out, CARD32 count, const float m[4][4]) {
    __m128 col[4];
    for (int j = 0; j < 4; j++)
        col[j] = _mm_setr_ps(m[0][j], m[1][j], m[2][j], m[3][j]);
    for (CARD32 i = 0; i < count; i++) {
        float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(p, in + std::size_t{i} * (Dim * sizeof(float)), Dim * sizeof(float));
        __m128 q = _mm_add_ps(_mm_mul_ps(col[0], _mm_set1_ps(p[0])),
                              _mm_mul_ps(col[1], _mm_set1_ps(p[1])));
        q = _mm_add_ps(q, _mm_mul_ps(col[2], _mm_set1_ps(p[2])));
        q = _mm_add_ps(q, _mm_mul_ps(col[3], _mm_set1_ps(p[3])));
        _mm_storeu_ps(reinterpret_cast<float*>(out + 16 * std::size_t{i}), q);
    }
    return count;
}
#endif

// Dim: 2, 3 or 4 coordinates in; Device: 2D 16-bit out, else homogeneous.
template <int Dim, bool Device, bool Plain>
void Loop(const CARD8* in, CARD8* out, CARD32 count, const float m[4][4], const float (*n)[4],
          const Groups& g) {
    CARD32 first = 0;
#if defined(__SSE2__)
    if constexpr (Device && Plain) {
#if defined(XC_TRANSFORM_EIGHT)
        if (HaveWide()) first = DeviceEight<Dim>(in, out, count, m);
#endif
        first += DeviceFour<Dim>(in + std::size_t{first} * Dim * sizeof(float),
                                 out + 4 * std::size_t{first}, count - first, m);
    }
    if constexpr (!Device && Plain) first = HomogeneousEach<Dim>(in, out, count, m);
    if (first == count) return;
#endif
    // Rows copied out so that the compiler keeps them in registers.
    float r[4][4];
    std::memcpy(r, m, sizeof r);
    const std::uint32_t inSize = Plain ? Dim * sizeof(float) : g.inSize;
    const std::uint32_t outSize = Plain ? (Device ? 4 : 16) : g.outSize;
    for (CARD32 i = first; i < count; i++) {
        const CARD8* v = in + std::size_t{i} * inSize;
        CARD8* w = out + std::size_t{i} * outSize;
        float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(p, v, Dim * sizeof(float));
        if constexpr (Device) {
            float x = r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2] + r[0][3] * p[3];
            float y = r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2] + r[1][3] * p[3];
            const float h = r[3][0] * p[0] + r[3][1] * p[1] + r[3][2] * p[2] + r[3][3] * p[3];
            const bool divide = h != 1.0f;
            const float d = divide ? h : 1.0f;
            x = x / d;
            y = y / d;
            const INT16 c[2] = {ToDevice(x, Dim != 2), ToDevice(y, Dim != 2)};
            std::memcpy(w, c, sizeof c);
        } else {
            float q[4];
            for (int k = 0; k < 4; k++)
                q[k] = r[k][0] * p[0] + r[k][1] * p[1] + r[k][2] * p[2] + r[k][3] * p[3];
            std::memcpy(w, q, sizeof q);
        }
        if constexpr (!Plain) CarryGroups(g, n, v, w);
    }
}

using LoopFn = void (*)(const CARD8*, CARD8*, CARD32, const float[4][4], const float (*)[4],
                        const Groups&);

template <bool Plain> LoopFn Select(int dim, bool device) {
    switch (dim * 2 + (device ? 1 : 0)) {
    case 4:
        return Loop<2, false, Plain>;
    case 5:
        return Loop<2, true, Plain>;
    case 6:
        return Loop<3, false, Plain>;
    case 7:
        return Loop<3, true, Plain>;
    case 8:
        return Loop<4, false, Plain>;
    default:
        return Loop<4, true, Plain>;
    }
}

} // namespace

INT16 DeviceCoord(float v, bool round) {
    return ToDevice(v, round);
}

namespace {

// Each vertex through both matrices at once, the sums in the order of the
// general loops so that the bits are theirs.
template <int Dim>
bool InsideToDeviceEach(const CARD8* in, CARD32 count, const float mc[4][4], const float dc[4][4],
                        float (*cc)[4], INT16 (*device)[2]) {
    constexpr float Largest = std::numeric_limits<float>::max();
    float a[4][4], b[4][4];
    std::memcpy(a, mc, sizeof a);
    std::memcpy(b, dc, sizeof b);
    bool inside = true;
    for (CARD32 i = 0; i < count; i++) {
        float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(p, in + std::size_t{i} * Dim * sizeof(float), Dim * sizeof(float));
        float q[4];
        for (int k = 0; k < 4; k++)
            q[k] = a[k][0] * p[0] + a[k][1] * p[1] + a[k][2] * p[2] + a[k][3] * p[3];
        inside &= std::fabs(q[0]) <= q[3] && std::fabs(q[1]) <= q[3] && std::fabs(q[2]) <= q[3] &&
                  q[3] <= Largest;
        if (cc) std::memcpy(cc[i], q, sizeof q);
        float x = b[0][0] * q[0] + b[0][1] * q[1] + b[0][2] * q[2] + b[0][3] * q[3];
        float y = b[1][0] * q[0] + b[1][1] * q[1] + b[1][2] * q[2] + b[1][3] * q[3];
        const float h = b[3][0] * q[0] + b[3][1] * q[1] + b[3][2] * q[2] + b[3][3] * q[3];
        const float d = h != 1.0f ? h : 1.0f;
        x = x / d;
        y = y / d;
        device[i][0] = ToDevice(x, true);
        device[i][1] = ToDevice(y, true);
    }
    return inside;
}

#if defined(__SSE2__)
// The same four vertices at a time, gathered by kind as DeviceFour does:
// every product of the general loops kept (w 1 excepted, whose product is
// the entry) and summed in their order, then the division and the device
// rule as DeviceFour has them.  A short last group goes through a copy.
template <int Dim>
bool InsideToDevice(const CARD8* in, CARD32 count, const float mc[4][4], const float dc[4][4],
                    float (*cc)[4], INT16 (*device)[2]) {
    __m128 a[4][4], b[4][4];
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 4; j++) {
            a[k][j] = _mm_set1_ps(mc[k][j]);
            b[k][j] = _mm_set1_ps(dc[k][j]);
        }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (CARD32 i = 0; i < count; i += 4) {
        const CARD32 n = count - i < 4 ? count - i : 4;
        const auto* f = reinterpret_cast<const float*>(in + std::size_t{i} * Dim * sizeof(float));
        __m128 x, y, z = _mm_setzero_ps();
        if (n < 4) {
            // The lanes past a short group repeat its first vertex: they
            // neither fail the test nor are stored.
            auto lanes = [&](int k) {
                auto at = [&](CARD32 j) { return f[(j < n ? j : 0) * Dim + k]; };
                return _mm_setr_ps(at(0), at(1), at(2), at(3));
            };
            x = lanes(0);
            y = lanes(1);
            if constexpr (Dim == 3) z = lanes(2);
        } else if constexpr (Dim == 2) {
            const __m128 p = _mm_loadu_ps(f), q = _mm_loadu_ps(f + 4);
            x = _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
            y = _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
        } else {
            const __m128 p = _mm_loadu_ps(f), q = _mm_loadu_ps(f + 4), s = _mm_loadu_ps(f + 8);
            x = _mm_shuffle_ps(p, _mm_shuffle_ps(q, s, _MM_SHUFFLE(1, 0, 3, 2)),
                               _MM_SHUFFLE(3, 0, 3, 0));
            y = _mm_shuffle_ps(_mm_shuffle_ps(p, q, _MM_SHUFFLE(0, 0, 1, 1)),
                               _mm_shuffle_ps(q, s, _MM_SHUFFLE(2, 2, 3, 3)),
                               _MM_SHUFFLE(2, 0, 2, 0));
            z = _mm_shuffle_ps(_mm_shuffle_ps(p, q, _MM_SHUFFLE(1, 1, 2, 2)),
                               _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 0, 0)),
                               _MM_SHUFFLE(2, 0, 2, 0));
        }
        __m128 q[4];
        for (int k = 0; k < 4; k++) {
            __m128 t = _mm_add_ps(_mm_mul_ps(a[k][0], x), _mm_mul_ps(a[k][1], y));
            t = _mm_add_ps(t, _mm_mul_ps(a[k][2], z));
            q[k] = _mm_add_ps(t, a[k][3]);
        }
        // Ordered comparisons: NaN fails them, as the scalar test's do.
        __m128 in4 = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, q[0]), q[3]),
                                _mm_cmple_ps(_mm_andnot_ps(sign, q[1]), q[3]));
        in4 = _mm_and_ps(in4, _mm_cmple_ps(_mm_andnot_ps(sign, q[2]), q[3]));
        inside = _mm_and_ps(inside, _mm_and_ps(in4, _mm_cmple_ps(q[3], largest)));
        if (cc) {
            __m128 t0 = q[0], t1 = q[1], t2 = q[2], t3 = q[3];
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            const __m128 rows[4] = {t0, t1, t2, t3};
            for (CARD32 j = 0; j < n; j++)
                _mm_storeu_ps(cc[i + j], rows[j]);
        }
        auto row = [&](int k) {
            __m128 t = _mm_add_ps(_mm_mul_ps(b[k][0], q[0]), _mm_mul_ps(b[k][1], q[1]));
            t = _mm_add_ps(t, _mm_mul_ps(b[k][2], q[2]));
            return _mm_add_ps(t, _mm_mul_ps(b[k][3], q[3]));
        };
        const __m128 h = row(3);
        __m128 xq = row(0), yq = row(1);
        if (_mm_movemask_ps(_mm_cmpneq_ps(h, one)) != 0) {
            xq = _mm_div_ps(xq, h);
            yq = _mm_div_ps(yq, h);
        }
        xq = _mm_andnot_ps(_mm_cmpunord_ps(xq, xq), xq);
        yq = _mm_andnot_ps(_mm_cmpunord_ps(yq, yq), yq);
        xq = _mm_add_ps(xq, _mm_or_ps(half, _mm_and_ps(xq, sign)));
        yq = _mm_add_ps(yq, _mm_or_ps(half, _mm_and_ps(yq, sign)));
        const __m128i xi = _mm_cvttps_epi32(_mm_min_ps(xq, hi));
        const __m128i yi = _mm_cvttps_epi32(_mm_min_ps(yq, hi));
        const __m128i pairs =
            _mm_packs_epi32(_mm_unpacklo_epi32(xi, yi), _mm_unpackhi_epi32(xi, yi));
        if (n == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(device[i]), pairs);
        } else {
            INT16 out[4][2];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pairs);
            std::memcpy(device[i], out, n * sizeof out[0]);
        }
    }
    return _mm_movemask_ps(inside) == 0xF;
}

#if defined(XC_TRANSFORM_EIGHT)
// InsideToDevice's steps on eight vertices at a time, laid out as
// DeviceEight gathers them, where the processor has the wide registers.
// The vertices done; the test's result and-ed into *inside.
//
// Axis: both matrices scale and move each axis alone, their last rows
// (0, 0, 0, 1), so that w is 1 and only the diagonal and the last column
// count.  The terms left out are zeros, which change a finite sum at most
// in the sign of a zero result: a group with a zero clipping coordinate to
// keep takes every term, and a device coordinate rounds either zero alike.
// A group with a vertex outside (or not finite) takes every term too.
//
// Seg: the vertices lie in segment commands one after another, a header
// word before each two of them, and count is even.
template <int Dim, bool Axis, bool Seg = false>
__attribute__((target("avx2"))) CARD32
InsideToDeviceEight(const CARD8* in, CARD32 count, const float mc[4][4], const float dc[4][4],
                    bool* inside, float (*cc)[4], INT16 (*device)[2]) {
    __m256 a[4][4], b[4][4];
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 4; j++) {
            a[k][j] = _mm256_set1_ps(mc[k][j]);
            b[k][j] = _mm256_set1_ps(dc[k][j]);
        }
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 hi = _mm256_set1_ps(32767.0f);
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const auto* f = reinterpret_cast<const float*>(in);
    CARD32 i = 0;
    // Eight vertices are four segments: four header words more.
    constexpr int Step = Seg ? 8 * Dim + 4 : 8 * Dim;
    for (; i + 8 <= count; i += 8, f += Step) {
        __m256 x, y, z = _mm256_setzero_ps();
        if constexpr (Seg && Dim == 2) {
            const __m256 p = WideLoad(f + 1, f + 11), q = WideLoad(f + 6, f + 16);
            x = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
            y = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
        } else if constexpr (Seg) {
            // As the packed loads below would have them, the headers left
            // out of the middle one.
            const __m256 p = WideLoad(f + 1, f + 15), s = WideLoad(f + 10, f + 24);
            const __m256 q = _mm256_shuffle_ps(WideLoad(f + 5, f + 19), WideLoad(f + 7, f + 21),
                                               _MM_SHUFFLE(2, 1, 1, 0));
            x = _mm256_shuffle_ps(p, _mm256_shuffle_ps(q, s, _MM_SHUFFLE(1, 0, 3, 2)),
                                  _MM_SHUFFLE(3, 0, 3, 0));
            y = _mm256_shuffle_ps(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(0, 0, 1, 1)),
                                  _mm256_shuffle_ps(q, s, _MM_SHUFFLE(2, 2, 3, 3)),
                                  _MM_SHUFFLE(2, 0, 2, 0));
            z = _mm256_shuffle_ps(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(1, 1, 2, 2)),
                                  _mm256_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 0, 0)),
                                  _MM_SHUFFLE(2, 0, 2, 0));
        } else if constexpr (Dim == 2) {
            const __m256 p = WideLoad(f, f + 8), q = WideLoad(f + 4, f + 12);
            x = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
            y = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
        } else {
            const __m256 p = WideLoad(f, f + 12), q = WideLoad(f + 4, f + 16),
                         s = WideLoad(f + 8, f + 20);
            x = _mm256_shuffle_ps(p, _mm256_shuffle_ps(q, s, _MM_SHUFFLE(1, 0, 3, 2)),
                                  _MM_SHUFFLE(3, 0, 3, 0));
            y = _mm256_shuffle_ps(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(0, 0, 1, 1)),
                                  _mm256_shuffle_ps(q, s, _MM_SHUFFLE(2, 2, 3, 3)),
                                  _MM_SHUFFLE(2, 0, 2, 0));
            z = _mm256_shuffle_ps(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(1, 1, 2, 2)),
                                  _mm256_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 0, 0)),
                                  _MM_SHUFFLE(2, 0, 2, 0));
        }
        __m256 q[4];
        bool whole = !Axis;
        if constexpr (Axis) {
            q[0] = _mm256_add_ps(_mm256_mul_ps(a[0][0], x), a[0][3]);
            q[1] = _mm256_add_ps(_mm256_mul_ps(a[1][1], y), a[1][3]);
            q[2] = _mm256_add_ps(_mm256_mul_ps(a[2][2], z), a[2][3]);
            q[3] = one;
            __m256 fits =
                _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, q[0]), one, _CMP_LE_OQ),
                              _mm256_cmp_ps(_mm256_andnot_ps(sign, q[1]), one, _CMP_LE_OQ));
            fits =
                _mm256_and_ps(fits, _mm256_cmp_ps(_mm256_andnot_ps(sign, q[2]), one, _CMP_LE_OQ));
            if (cc) {
                const __m256 zero = _mm256_setzero_ps();
                const __m256 any = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(q[0], zero, _CMP_EQ_OQ),
                                                             _mm256_cmp_ps(q[1], zero, _CMP_EQ_OQ)),
                                                _mm256_cmp_ps(q[2], zero, _CMP_EQ_OQ));
                fits = _mm256_andnot_ps(any, fits);
            }
            whole = _mm256_movemask_ps(fits) != 0xFF;
        }
        if (whole)
            for (int k = 0; k < 4; k++) {
                __m256 t = _mm256_add_ps(_mm256_mul_ps(a[k][0], x), _mm256_mul_ps(a[k][1], y));
                t = _mm256_add_ps(t, _mm256_mul_ps(a[k][2], z));
                q[k] = _mm256_add_ps(t, a[k][3]);
            }
        // A group the axis step kept has been found inside already.
        if (whole) {
            __m256 in8 =
                _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, q[0]), q[3], _CMP_LE_OQ),
                              _mm256_cmp_ps(_mm256_andnot_ps(sign, q[1]), q[3], _CMP_LE_OQ));
            in8 = _mm256_and_ps(in8, _mm256_cmp_ps(_mm256_andnot_ps(sign, q[2]), q[3], _CMP_LE_OQ));
            all = _mm256_and_ps(all, _mm256_and_ps(in8, _mm256_cmp_ps(q[3], largest, _CMP_LE_OQ)));
        }
        if (cc) {
            // Each half holds four vertices: transposed within the halves.
            const __m256 t0 = _mm256_unpacklo_ps(q[0], q[1]), t1 = _mm256_unpackhi_ps(q[0], q[1]);
            const __m256 t2 = _mm256_unpacklo_ps(q[2], q[3]), t3 = _mm256_unpackhi_ps(q[2], q[3]);
            const __m256 v[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                                 _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
            for (int j = 0; j < 4; j++) {
                _mm_storeu_ps(cc[i + j], _mm256_castps256_ps128(v[j]));
                _mm_storeu_ps(cc[i + 4 + j], _mm256_extractf128_ps(v[j], 1));
            }
        }
        __m256 xq, yq;
        if (!whole) {
            // w' is 1: no division.
            xq = _mm256_add_ps(_mm256_mul_ps(b[0][0], q[0]), b[0][3]);
            yq = _mm256_add_ps(_mm256_mul_ps(b[1][1], q[1]), b[1][3]);
        } else {
            const __m256 h = WideRow(b[3], q[0], q[1], q[2], q[3], true);
            xq = WideRow(b[0], q[0], q[1], q[2], q[3], true);
            yq = WideRow(b[1], q[0], q[1], q[2], q[3], true);
            if (_mm256_movemask_ps(_mm256_cmp_ps(h, one, _CMP_NEQ_UQ)) != 0) {
                xq = _mm256_div_ps(xq, h);
                yq = _mm256_div_ps(yq, h);
            }
        }
        if (_mm256_movemask_ps(_mm256_cmp_ps(xq, yq, _CMP_UNORD_Q)) != 0) {
            xq = _mm256_andnot_ps(_mm256_cmp_ps(xq, xq, _CMP_UNORD_Q), xq);
            yq = _mm256_andnot_ps(_mm256_cmp_ps(yq, yq, _CMP_UNORD_Q), yq);
        }
        xq = _mm256_add_ps(xq, _mm256_or_ps(half, _mm256_and_ps(xq, sign)));
        yq = _mm256_add_ps(yq, _mm256_or_ps(half, _mm256_and_ps(yq, sign)));
        const __m256i xi = _mm256_cvttps_epi32(_mm256_min_ps(xq, hi));
        const __m256i yi = _mm256_cvttps_epi32(_mm256_min_ps(yq, hi));
        const __m256i pairs =
            _mm256_packs_epi32(_mm256_unpacklo_epi32(xi, yi), _mm256_unpackhi_epi32(xi, yi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(device[i]), pairs);
    }
    *inside = *inside && _mm256_movemask_ps(all) == 0xFF;
    return i;
}
#endif

// A few vertices, one to a register: the columns scaled by its
// coordinates and summed in the order of the general loops (w 1's product
// is the column), then the division and the device rule as above.  Less
// to set up than four at a time, which only longer lists repay.
template <int Dim>
bool InsideToDeviceFew(const CARD8* in, CARD32 count, const float mc[4][4], const float dc[4][4],
                       float (*cc)[4], INT16 (*device)[2]) {
    __m128 a[4], b[4];
    for (int j = 0; j < 4; j++) {
        a[j] = _mm_setr_ps(mc[0][j], mc[1][j], mc[2][j], mc[3][j]);
        b[j] = _mm_setr_ps(dc[0][j], dc[1][j], dc[2][j], dc[3][j]);
    }
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    constexpr float Largest = std::numeric_limits<float>::max();
    bool inside = true;
    for (CARD32 i = 0; i < count; i++) {
        float p[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(p, in + std::size_t{i} * Dim * sizeof(float), Dim * sizeof(float));
        __m128 q =
            _mm_add_ps(_mm_mul_ps(a[0], _mm_set1_ps(p[0])), _mm_mul_ps(a[1], _mm_set1_ps(p[1])));
        q = _mm_add_ps(q, _mm_mul_ps(a[2], _mm_set1_ps(p[2])));
        q = _mm_add_ps(q, a[3]);
        const __m128 w = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
        // Ordered comparisons: NaN fails them, as the scalar test's do.
        inside &= (_mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(sign, q), w)) & 7) == 7 &&
                  _mm_cvtss_f32(w) <= Largest;
        if (cc) _mm_storeu_ps(cc[i], q);
        __m128 d = _mm_add_ps(_mm_mul_ps(b[0], _mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 0, 0, 0))),
                              _mm_mul_ps(b[1], _mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 1, 1, 1))));
        d = _mm_add_ps(d, _mm_mul_ps(b[2], _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 2, 2, 2))));
        d = _mm_add_ps(d, _mm_mul_ps(b[3], w));
        const __m128 h = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 3));
        if (_mm_cvtss_f32(h) != 1.0f) d = _mm_div_ps(d, h);
        d = _mm_andnot_ps(_mm_cmpunord_ps(d, d), d);
        d = _mm_add_ps(d, _mm_or_ps(half, _mm_and_ps(d, sign)));
        const __m128i di = _mm_cvttps_epi32(_mm_min_ps(d, hi));
        const int xy = _mm_cvtsi128_si32(_mm_packs_epi32(di, di));
        std::memcpy(device[i], &xy, sizeof xy);
    }
    return inside;
}
#endif

#if defined(XC_TRANSFORM_EIGHT)
// Whether m scales and moves each axis alone and leaves w: zeros off its
// diagonal but in the last column, its last row (0, 0, 0, 1).
bool AxisAligned(const float m[4][4]) {
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 3; j++)
            if (j != k && m[k][j] != 0.0f) return false;
    return m[3][3] == 1.0f;
}
#endif

template <int Dim>
bool InsideToDeviceAny(const CARD8* in, CARD32 count, const float mc[4][4], const float dc[4][4],
                       float (*cc)[4], INT16 (*device)[2]) {
#if defined(__SSE2__)
    constexpr CARD32 kFew = 8;
    if (count < kFew) return InsideToDeviceFew<Dim>(in, count, mc, dc, cc, device);
#if defined(XC_TRANSFORM_EIGHT)
    if (HaveWide()) {
        bool inside = true;
        const CARD32 done =
            AxisAligned(mc) && AxisAligned(dc)
                ? InsideToDeviceEight<Dim, true>(in, count, mc, dc, &inside, cc, device)
                : InsideToDeviceEight<Dim, false>(in, count, mc, dc, &inside, cc, device);
        if (done == count) return inside;
        return InsideToDevice<Dim>(in + std::size_t{done} * Dim * sizeof(float), count - done, mc,
                                   dc, cc ? cc + done : nullptr, device + done) &&
               inside;
    }
#endif
    return InsideToDevice<Dim>(in, count, mc, dc, cc, device);
#else
    return InsideToDeviceEach<Dim>(in, count, mc, dc, cc, device);
#endif
}

} // namespace

bool TransformInsideToDevice(const CARD8* in, bool twoD, CARD32 count, const float mc[4][4],
                             const float dc[4][4], float (*cc)[4], INT16 (*device)[2]) {
    return twoD ? InsideToDeviceAny<2>(in, count, mc, dc, cc, device)
                : InsideToDeviceAny<3>(in, count, mc, dc, cc, device);
}

namespace {

template <int Dim>
bool SegmentsInsideToDevice(const CARD8* first, CARD32 segments, const float mc[4][4],
                            const float dc[4][4], INT16 (*device)[2]) {
    constexpr std::size_t Pair = 2 * Dim * sizeof(float), Stride = 4 + Pair;
    bool inside = true;
    CARD32 done = 0;
#if defined(XC_TRANSFORM_EIGHT)
    if (segments >= 4 && HaveWide())
        done = (AxisAligned(mc) && AxisAligned(dc)
                    ? InsideToDeviceEight<Dim, true, true>(first, 2 * segments, mc, dc, &inside,
                                                           nullptr, device)
                    : InsideToDeviceEight<Dim, false, true>(first, 2 * segments, mc, dc, &inside,
                                                            nullptr, device)) /
               2;
#endif
    // The rest packed a few at a time for the loops on packed vertices.
    constexpr CARD32 Chunk = 64;
    float packed[Chunk * 2 * Dim];
    while (done < segments) {
        const CARD32 n = segments - done < Chunk ? segments - done : Chunk;
        for (CARD32 k = 0; k < n; k++)
            std::memcpy(packed + k * 2 * Dim, first + (done + k) * Stride + 4, Pair);
        inside = InsideToDeviceAny<Dim>(reinterpret_cast<const CARD8*>(packed), 2 * n, mc, dc,
                                        nullptr, device + 2 * done) &&
                 inside;
        done += n;
    }
    return inside;
}

} // namespace

bool TransformSegmentsInsideToDevice(const CARD8* first, bool twoD, CARD32 segments,
                                     const float mc[4][4], const float dc[4][4],
                                     INT16 (*device)[2]) {
    return twoD ? SegmentsInsideToDevice<2>(first, segments, mc, dc, device)
                : SegmentsInsideToDevice<3>(first, segments, mc, dc, device);
}

namespace {

bool Supported(CARD16 inType, CARD16 outType) {
    if (!OutputSupported(outType) || !InputSupported(inType)) return false;
    const VertexLayout li = LayoutOf(inType);
    const VertexLayout lo = LayoutOf(outType);
    // Every group written must be read from the input.
    return !(lo.colour && !li.colour) && !(lo.normal && !li.normal) && !(lo.edge && !li.edge);
}

// Every pair of types below 0x100 (no other is supported), bit in << 8 |
// out: each stage asks, for each primitive.
struct SupportBits {
    std::uint64_t bits[1024];
    SupportBits() : bits{} {
        for (unsigned in = 0; in < 256; in++)
            for (unsigned out = 0; out < 256; out++)
                if (Supported(static_cast<CARD16>(in), static_cast<CARD16>(out))) {
                    const unsigned k = in << 8 | out;
                    bits[k >> 6] |= std::uint64_t{1} << (k & 63);
                }
    }
};

const SupportBits kSupport;

} // namespace

bool TransformSupported(CARD16 inType, CARD16 outType) {
    if ((inType | outType) & 0xFF00) return false;
    const unsigned k = static_cast<unsigned>(inType) << 8 | outType;
    return (kSupport.bits[k >> 6] >> (k & 63)) & 1;
}

CARD16 TransformOutputType(CARD16 outType, bool haveNormalMatrix) {
    return haveNormalMatrix ? outType : static_cast<CARD16>(outType & ~DD_NORMAL);
}

int TransformList(const ddPointList* in, ddPointList* out, const float m[4][4], const float (*n)[4],
                  CARD16 outType) {
    outType = TransformOutputType(outType, n != nullptr);
    if (!TransformSupported(in->pointType, outType)) return 1;
    const VertexLayout li = LayoutOf(in->pointType);
    const VertexLayout lo = LayoutOf(outType);
    const Groups g{lo.colour != 0, lo.normal != 0, lo.edge != 0, li.colourAt,
                   li.normalAt,    li.edgeAt,      lo.colourAt,  lo.normalAt,
                   lo.edgeAt,      li.size,        lo.size};
    const int dim = (in->pointType & DD_DIM_MASK) / 2 + 1;
    const bool device = (outType & (DD_DIM_MASK | DD_INT_POINT)) == DeviceType;
    // Plain loops step by the coordinates alone: groups the output drops
    // must still be stepped over.
    const bool plain = !g.colour && !g.normal && !g.edge && li.size == li.coord;
    const LoopFn loop = plain ? Select<true>(dim, device) : Select<false>(dim, device);

    // The scratch lists mostly hold enough already: the calls only to grow.
    if (in->numLists > out->maxLists)
        if (int err = miGrowPointSublists(out, in->numLists); err != Success) return err;
    out->pointType = outType;
    out->flags = in->flags;
    out->numLists = in->numLists;
    for (CARD32 s = 0; s < in->numLists; s++) {
        const ddPointSubList& from = in->lists[s];
        ddPointSubList& to = out->lists[s];
        to.numPoints = from.numPoints;
        if (from.numPoints == 0) continue;
        const std::uint64_t bytes = (std::uint64_t{from.numPoints} + 1) * lo.size;
        if (int err = bytes > to.maxData ? miGrowSublistData(&to, bytes) : int{Success};
            err != Success) {
            to.numPoints = 0;
            out->numLists = s;
            return err;
        }
        loop(from.points, to.points, from.numPoints, m, n, g);
    }
    return Success;
}

int TransformFacets(const ddFacetList* in, ddFacetList* out, const float n[4][4]) {
    if (!FacetsHaveNormals(in->facetType)) return 1;
    const std::uint32_t size = static_cast<std::uint32_t>(FacetSize(in->facetType));
    const std::uint32_t colour = size - 12;
    out->facetType = in->facetType;
    const std::uint64_t bytes = std::uint64_t{size} * in->numFacets;
    out->numFacets = 0;
    if (int err = miGrowFacetData(out, bytes); err != Success) return err;
    const CARD8* from = in->facets;
    CARD8* to = out->facets;
    for (CARD32 i = 0; i < in->numFacets; i++, from += size, to += size) {
        if (colour) std::memcpy(to, from, colour);
        Normalised(n, from + colour, to + colour);
    }
    out->numFacets = in->numFacets;
    return Success;
}

} // namespace pexdd
