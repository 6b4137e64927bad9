// The ConvertFromRGB and ConvertToRGB engines.
#include "xie/engines/rgbconv.h"

#include <cmath>
#include <cstdint>

#include "xie/engines/engineslots.h"
#include "xie/engines/procdomain.h"
#include "xie/runtime/ieee.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

// The matrix while it is set up: rows, then the biases.
using Matrix = double[12];

// Zeroes the biases as well, so a bias has to be copied in after this call.
void copymatrix(Matrix m, const double src[9]) {
    for (int k = 0; k < 9; k++)
        m[k] = src[k];
    m[9] = m[10] = m[11] = 0;
}

// Must follow the call that fills the matrix, because those fill the bias places with zeros.
void copybiasYCbCr(Matrix m, const double bias[3]) {
    for (int i = 0; i < 3; i++)
        m[9 + i] = bias[i];
}

// Scales the outputs. The biases are left alone, so a bias added after the matrix must already be
// in output units.
void scale_rows(Matrix m, const double f[3]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[3 * i + j] *= f[i];
}

// Scales the inputs, as if each were multiplied by its factor before the matrix is applied.
void scale_columns(Matrix m, const double f[3]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[3 * i + j] *= f[j];
}

// A bias taken off before the matrix becomes -(M b) after it.
void flip_bias(Matrix m) {
    // Uses M(v - b) = Mv - Mb. The biases are copied first because the results overwrite them. A
    // row (1, 0, 1.4) with biases (0, 128, 128) gives -179.2.
    double b[3] = {m[9], m[10], m[11]};
    for (int i = 0; i < 3; i++)
        m[9 + i] = -(m[3 * i] * b[0] + m[3 * i + 1] * b[1] + m[3 * i + 2] * b[2]);
}

// Rounded, and saturating so that huge coefficients stay the largest
// integers.
void scale_mtrx(const Matrix m, INT32 out[12], double factor) {
    // The biases get the same factor as the coefficients, so both can be added in one fixed-point
    // sum. With a factor of 2^20, 0.299 becomes 313524.
    for (int k = 0; k < 12; k++)
        out[k] = ClampToInteger<INT32>(std::round(m[k] * factor));
}

// The parameters' white point is read only under this technique; the callers below do without it
// otherwise.
bool Shifted(const CIEParams& p) {
    return p.whiteTechnique == xieTecWhiteAdjustCIELabShift;
}

// Guards the divisions in DivideRows against zero, tiny and negative values. A NaN fails the
// comparison too.
bool Usable(const double w[3]) {
    return w[0] >= 0.0001 && w[1] >= 0.0001 && w[2] >= 0.0001;
}

// A white that cannot be used leaves the matrix as it was.
void DivideRows(Matrix m, const double w[3]) {
    if (!Usable(w)) return;
    const double f[3] = {1 / w[0], 1 / w[1], 1 / w[2]};
    scale_rows(m, f);
}

// After the division the white maps to (1, 1, 1), which act_postCIELab turns into L 100, a 0, b 0.
// With the row sums as white, each row then adds up to 1, so RGB (1, 1, 1) is that white.
void copywhiteLABFromRGB(Matrix m, const CIEParams& p) {
    // Without a white point, the XYZ of RGB (1, 1, 1).
    double sums[3] = {m[0] + m[1] + m[2], m[3] + m[4] + m[5], m[6] + m[7] + m[8]};
    DivideRows(m, Shifted(p) ? p.whitePoint : sums);
}

// XYZ is absolute unless a white shift is asked for, so here the matrix's own white is not divided
// out.
void copywhiteXYZFromRGB(Matrix m, const CIEParams& p) {
    if (Shifted(p)) DivideRows(m, p.whitePoint);
}

// The counterpart of copywhiteLABFromRGB. act_preCIELab yields XYZ relative to white, and
// multiplying the columns by the white builds the absolute XYZ into the matrix. Without a given
// white it is the XYZ that this matrix maps to RGB (1, 1, 1).
void copywhiteLABToRGB(Matrix m, const CIEParams& p) {
    double w[3];
    if (Shifted(p)) {
        for (int j = 0; j < 3; j++)
            w[j] = p.whitePoint[j];
    } else {
        // Row sums of the inverse: the adjugate's, divided by a non-zero
        // determinant.
        double adj[9] = {
            m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
            m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
            m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
        // Expands along the first row; adj[0], adj[3] and adj[6] are the cofactors of that row.
        double det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
        for (int i = 0; i < 3; i++) {
            w[i] = adj[3 * i] + adj[3 * i + 1] + adj[3 * i + 2];
            // A diagonal matrix (2, 4, 5) has determinant 40 and adjugate sums 20, 10 and 8,
            // giving the white (0.5, 0.25, 0.2). With a zero determinant the sums stay undivided.
            if (det != 0) w[i] /= det;
        }
    }
    scale_columns(m, w);
}

void copywhiteXYZToRGB(Matrix m, const CIEParams& p) {
    if (Shifted(p)) scale_columns(m, p.whitePoint);
}

double Within(double v, double lo, double hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Rows are Y, Cb and Cr. The clamping keeps the divisors 1 - b and 1 - r at 0.01 or more. With
// luma 0.299, 0.587, 0.114 the Cb row is about -0.169, -0.331, 0.5; it sums to 0, so greys have no
// chroma, and inputs of 0 to 1 give -0.5 to 0.5.
void copylumaYCbCrfromRGB(Matrix m, const double luma[3]) {
    double r = Within(luma[0], 0.01, 0.99), g = Within(luma[1], 0.01, 0.99),
           b = Within(luma[2], 0.01, 0.99);
    const double rows[12] = {r,
                             g,
                             b,
                             -0.5 * r / (1 - b),
                             -0.5 * g / (1 - b),
                             0.5,
                             0.5,
                             -0.5 * g / (1 - r),
                             -0.5 * b / (1 - r),
                             0,
                             0,
                             0};
    for (int k = 0; k < 12; k++)
        m[k] = rows[k];
}

// The inverse of copylumaYCbCrfromRGB, with columns Y, Cb and Cr. Only the green weight is a
// divisor, so only it is clamped. A red weight of 0.299 gives red = Y + 1.402 Cr.
void copylumaYCbCrtoRGB(Matrix m, const double luma[3]) {
    double r = luma[0], g = Within(luma[1], 0.01, 0.99), b = luma[2];
    const double rows[12] = {1,
                             0,
                             2 - 2 * r,
                             (1 - r - b) / g,
                             -2 * b * (1 - b) / g,
                             -2 * r * (1 - r) / g,
                             1,
                             2 - 2 * b,
                             0,
                             0,
                             0,
                             0};
    for (int k = 0; k < 12; k++)
        m[k] = rows[k];
}

// The chroma scales and offsets of YCC's integer form.
constexpr double kYCCScale[3] = {1, 1.6327, 1.3409};
// The offsets are in integer steps of the given bands: with 256 levels they are about 156 and 137.
// f must therefore be the YCC side, which is the output when converting from RGB and the input
// when converting to it.
void YCCBias(Matrix m, const FormatRec f[3]) {
    m[9] = 0;
    m[10] = 0.612 * (f[1].levels - 1.0);
    m[11] = 0.5373 * (f[2].levels - 1.0);
}

// Rows are Y, B - Y and R - Y.
void copylumaYCCfromRGB(Matrix m, const YCCParams& p, const FormatRec out[3]) {
    double r = p.luma[0], g = p.luma[1] < 0.01 ? 0.01 : p.luma[1], b = p.luma[2];
    const double rows[12] = {r, g, b, -r, -g, 1 - b, 1 - r, -g, -b, 0, 0, 0};
    for (int k = 0; k < 12; k++)
        m[k] = rows[k];
    // Only integer YCC is scaled and offset; floats keep the plain differences. The rows are
    // scaled before the biases are set.
    if (out[0].dataClass < UNCONSTRAINED) {
        const double f[3] = {1 / p.scale, 1 / (kYCCScale[1] * p.scale),
                             1 / (kYCCScale[2] * p.scale)};
        scale_rows(m, f);
        YCCBias(m, out);
    }
}

// Columns are Y, B - Y and R - Y: red and blue just add their difference back, and green is solved
// from the luma equation, which is why its weight is kept at 0.01 or more.
void copylumaYCCtoRGB(Matrix m, const YCCParams& p, const FormatRec in[3]) {
    double r = p.luma[0], g = p.luma[1] < 0.01 ? 0.01 : p.luma[1], b = p.luma[2];
    const double rows[12] = {1, 0, 1, (1 - r - b) / g, -b / g, -r / g, 1, 1, 0, 0, 0, 0};
    for (int k = 0; k < 12; k++)
        m[k] = rows[k];
    if (in[0].dataClass < UNCONSTRAINED) {
        // The reciprocals of the factors in copylumaYCCfromRGB, put on the columns because here
        // YCC is the input.
        const double f[3] = {p.scale, kYCCScale[1] * p.scale, kYCCScale[2] * p.scale};
        scale_columns(m, f);
        YCCBias(m, in);
    }
}

// Matrix actions.  Every pixel's three inputs are read before its outputs
// are written, so a band's buffer may serve as its input and output.
template <typename In>
void MatrixFloat(const RGBState* st, const void* const in[3], void* const out[3], CARD32 width) {
    // Integer samples need no scaling here: CheckRGB has already put 1 / (levels - 1) into the
    // columns, so a byte of 255 in a 256-level band counts as 1.0.
    const In *a = static_cast<const In*>(in[0]), *b = static_cast<const In*>(in[1]),
             *c = static_cast<const In*>(in[2]);
    float *x = static_cast<float*>(out[0]), *y = static_cast<float*>(out[1]),
          *z = static_cast<float*>(out[2]);
    const float* m = st->matrix;
    for (CARD32 i = 0; i < width; i++) {
        float u = static_cast<float>(a[i]), v = static_cast<float>(b[i]),
              w = static_cast<float>(c[i]);
        x[i] = m[0] * u + m[1] * v + m[2] * w;
        y[i] = m[3] * u + m[4] * v + m[5] * w;
        z[i] = m[6] * u + m[7] * v + m[8] * w;
    }
}

// Sums in 64 bits, rounded, then clamped into 0 .. maximum.
template <typename T>
void MatrixFixed(const RGBState* st, const void* const in[3], void* const out[3], CARD32 width) {
    const T *a = static_cast<const T*>(in[0]), *b = static_cast<const T*>(in[1]),
            *c = static_cast<const T*>(in[2]);
    T* o[3] = {static_cast<T*>(out[0]), static_cast<T*>(out[1]), static_cast<T*>(out[2])};
    const INT32* k = st->fixed;
    const int shift = st->shift;
    // Half an output step, for rounding; shift must be at least 1, and CheckRGB sets 12 to 20.
    // With shift 20 and a coefficient of 1.0, stored as 1048576, a sample of 200 comes back as
    // 200.
    const std::int64_t half = std::int64_t{1} << (shift - 1);
    for (CARD32 i = 0; i < width; i++) {
        std::int64_t u = a[i], v = b[i], w = c[i];
        std::int64_t r[3];
        for (int n = 0; n < 3; n++)
            r[n] = k[3 * n] * u + k[3 * n + 1] * v + k[3 * n + 2] * w + k[9 + n] + half;
        // Negative sums are set to 0 before the shift, so no negative value is shifted. The upper
        // clamp is the band's own levels - 1, which may be below what T can hold.
        for (int n = 0; n < 3; n++) {
            std::int64_t s = r[n] < 0 ? 0 : r[n] >> shift;
            o[n][i] = static_cast<T>(s > st->maxima[n] ? st->maxima[n] : s);
        }
    }
}

// The 16-bit path's fraction bits: twelve, or up to twenty while every
// value still fits 32 bits, so that a coefficient made small by a deep
// source against a shallow output keeps its precision.
int PairShift(const Matrix m) {
    // The biases are counted too, since they are stored with the same fraction bits.
    double most = 0;
    for (int k = 0; k < 12; k++)
        most = std::fabs(m[k]) > most ? std::fabs(m[k]) : most;
    // A largest value of 1 reaches 20 bits and one of 65535 stops at 15, as 65535 * 2^16 no longer
    // fits. Twelve itself is not tested: from 524288 up, scale_mtrx saturates the values.
    int shift = 12;
    while (shift < 20 && most * std::ldexp(1.0, shift + 1) < 2147483647.0)
        shift++;
    return shift;
}

// The last two letters follow the sample types of input and output: R is float, B is CARD8 and P
// is CARD16.
constexpr RGBMatrixProc act_mmRR = MatrixFloat<float>, act_mmBR = MatrixFloat<CARD8>,
                        act_mmPR = MatrixFloat<CARD16>, act_mmBB = MatrixFixed<CARD8>,
                        act_mmPP = MatrixFixed<CARD16>;

// Undoes act_postCIELab and applies the matrix in the same pass, so it takes the place of act_mmRR
// rather than running before it.
void act_preCIELab(const RGBState* st, const void* const in[3], void* const out[3], CARD32 width) {
    const float *l = static_cast<const float*>(in[0]), *a = static_cast<const float*>(in[1]),
                *b = static_cast<const float*>(in[2]);
    float *x = static_cast<float*>(out[0]), *y = static_cast<float*>(out[1]),
          *z = static_cast<float*>(out[2]);
    const float* m = st->matrix;
    for (CARD32 i = 0; i < width; i++) {
        // Cubes are used over the whole range, with no straight part near black. L 100 with a and
        // b 0 gives f = fx = fz = 1, the white.
        double f = (l[i] + 16.0) / 116.0, fx = f + a[i] / 500.0, fz = f - b[i] / 200.0;
        double u = fx * fx * fx, v = f * f * f, w = fz * fz * fz;
        // Results go through locals because the output lines may be the input lines.
        float r = static_cast<float>(m[0] * u + m[1] * v + m[2] * w);
        float g = static_cast<float>(m[3] * u + m[4] * v + m[5] * w);
        float bl = static_cast<float>(m[6] * u + m[7] * v + m[8] * w);
        x[i] = r, y[i] = g, z[i] = bl;
    }
}

// Works in place on XYZ relative to white. All three roots are taken before the first store, since
// each output needs more than one of them. (1, 1, 1) becomes (100, 0, 0), and (0, 0, 0) becomes L
// -16.
void act_postCIELab(void* const out[3], CARD32 width) {
    float *x = static_cast<float*>(out[0]), *y = static_cast<float*>(out[1]),
          *z = static_cast<float*>(out[2]);
    for (CARD32 i = 0; i < width; i++) {
        double cx = cmsCubeRoot(x[i]), cy = cmsCubeRoot(y[i]), cz = cmsCubeRoot(z[i]);
        x[i] = static_cast<float>(116 * cy - 16);
        y[i] = static_cast<float>(500 * (cx - cy));
        z[i] = static_cast<float>(200 * (cy - cz));
    }
}

// Limits floats to 0 to 1, the range that full-scale RGB has on the float path.
void act_postClipR(void* const out[3], CARD32 width) {
    for (int n = 0; n < 3; n++) {
        float* v = static_cast<float*>(out[n]);
        for (CARD32 i = 0; i < width; i++)
            v[i] = v[i] < 0.0f ? 0.0f : v[i] > 1.0f ? 1.0f : v[i];
    }
}

// Bits are numbered from the least significant: column 33 is bit 1 of word 1.
void cvt_bit_to_pair(const void* src, CARD16* dst, CARD32 width) {
    const auto* words = static_cast<const CARD32*>(src);
    for (CARD32 i = 0; i < width; i++)
        dst[i] = static_cast<CARD16>((words[i >> 5] >> (i & 31)) & 1u);
}

void cvt_byte_to_pair(const void* src, CARD16* dst, CARD32 width) {
    const auto* s = static_cast<const CARD8*>(src);
    for (CARD32 i = 0; i < width; i++)
        dst[i] = s[i];
}

// The narrowing loses nothing, because MatrixFixed has already limited the sample to levels - 1,
// and this conversion is chosen for at most 256 levels.
void cvt_pair_to_byte(const CARD16* src, void* dst, CARD32 width) {
    auto* d = static_cast<CARD8*>(dst);
    for (CARD32 i = 0; i < width; i++)
        d[i] = static_cast<CARD8>(src[i]);
}

// Whole words, least significant bit first; a bit line's pitch is a
// multiple of 32.
void cvt_pair_to_bit(const CARD16* src, void* dst, CARD32 width) {
    // Any non-zero sample sets its bit. A width of 40 writes two words, and the bits for columns
    // 40 to 63 come out clear.
    auto* words = static_cast<CARD32*>(dst);
    for (CARD32 w = 0; w < (width + 31) / 32; w++) {
        CARD32 bits = 0;
        for (CARD32 k = 0; k < 32 && w * 32 + k < width; k++)
            if (src[w * 32 + k]) bits |= 1u << k;
        words[w] = bits;
    }
}

// Null means that the line already holds 16-bit samples and is read directly.
RGBCvtInProc InputConversion(CARD32 levels) {
    return levels <= 2 ? cvt_bit_to_pair : levels <= 256 ? cvt_byte_to_pair : nullptr;
}

// Null means that the matrix action writes its 16-bit samples straight to the output line.
RGBCvtOutProc OutputConversion(CARD32 levels) {
    return levels <= 2 ? cvt_pair_to_bit : levels <= 256 ? cvt_pair_to_byte : nullptr;
}

// A stored 0 stands for 2^32, a count that does not fit in 32 bits.
std::uint64_t Levels(const FormatRec& f) {
    return f.levels ? f.levels : std::uint64_t{1} << 32;
}

// The data path: floats as set up, integers in fixed point.
Bool CheckRGB(RGBState* st, Matrix m, bool fromRGB, CARD16 technique, const FormatRec in[3],
              const FormatRec out[3]) {
    // Frees the buffers of an earlier setup, so st must come in with its buffer pointers either
    // null or owned. FALSE means a buffer could not be had; those already made stay in st until
    // ClearRGB.
    ClearRGB(st);
    // Band 0's class decides for all three bands.
    bool floats = in[0].dataClass >= UNCONSTRAINED;
    bool constrainedOut = out[0].dataClass < UNCONSTRAINED;
    if (!floats) {
        // lo and hi span the levels of the bands that the integer action touches: the inputs, and
        // the outputs too when they are constrained.
        std::uint64_t lo = UINT64_MAX, hi = 0;
        double cols[3];
        for (int j = 0; j < 3; j++) {
            std::uint64_t l = Levels(in[j]);
            lo = l < lo ? l : lo;
            hi = l > hi ? l : hi;
            // Maps the top sample to 1.0: 256 levels give 1/255. A band with one level holds only
            // 0, so its factor is 0 and the division by zero is avoided.
            cols[j] = l > 1 ? 1.0 / static_cast<double>(l - 1) : 0.0;
            if (constrainedOut) {
                std::uint64_t o = Levels(out[j]);
                lo = o < lo ? o : lo;
                hi = o > hi ? o : hi;
            }
        }
        scale_columns(m, cols);
        // Bytes need 3 to 256 levels in every band and pairs more than 256. Any mixture, such as a
        // 2-level input with 256-level outputs, goes through 16-bit buffers.
        bool bytes = lo > 2 && hi <= 256;
        bool pairs = lo > 256;
        if (constrainedOut) {
            double rows[3];
            for (int i = 0; i < 3; i++) {
                // 256 levels give a maximum of 255, which is both the clamp in MatrixFixed and the
                // factor that takes 1.0 to full scale.
                st->maxima[i] = static_cast<CARD32>(Levels(out[i]) - 1);
                rows[i] = st->maxima[i];
            }
            scale_rows(m, rows);
            // Has to come after both scalings: the bias is given in input steps, and only the
            // scaled matrix turns it into output steps. Converting from RGB, the bias is in output
            // steps already and is simply added.
            if (!fromRGB && (technique == xieTecYCbCr || technique == xieTecYCC)) flip_bias(m);
            // Integer results are clamped already; a float post action
            // would read past these lines.
            st->post = nullptr;
            // Mixed depths use the 16-bit action too, with the conversions below fitting each band
            // to it.
            st->action = bytes ? act_mmBB : act_mmPP;
            // Twenty fraction bits leave room for values of just under 2048 in 32 bits. The
            // integer matrix is made last, once scaling and bias are settled.
            st->shift = static_cast<CARD8>(bytes ? 20 : PairShift(m));
            scale_mtrx(m, st->fixed, std::ldexp(1.0, st->shift));
            for (int b = 0; b < 3 && !bytes && !pairs; b++) {
                st->cvtIn[b] = InputConversion(in[b].levels);
                st->cvtOut[b] = OutputConversion(out[b].levels);
            }
        } else {
            // The outputs are floats here, so only inputs may need converting and cvtOut stays
            // null.
            st->action = bytes ? act_mmBR : act_mmPR;
            for (int b = 0; b < 3 && !bytes && !pairs; b++)
                if (in[b].levels <= 256) st->cvtIn[b] = InputConversion(in[b].levels);
        }
        // One buffer serves a band as converted input and unconverted output at once. That works
        // because MatrixFixed reads a pixel's three inputs before it writes. It holds one 16-bit
        // sample per column.
        for (int b = 0; b < 3; b++) {
            if (!st->cvtIn[b] && !st->cvtOut[b]) continue;
            st->buffer[b] = static_cast<CARD16*>(XieMalloc(std::uint64_t{in[0].width}, 2));
            if (!st->buffer[b]) return FALSE;
        }
    }
    for (int k = 0; k < 12; k++)
        st->matrix[k] = static_cast<float>(m[k]);
    return TRUE;
}

// SetupToRGB reads the same pointer as a plain P as well, so P has to sit at the start of
// ToRGBParams<P>, and P must match the technique.
template <typename P> const GamutParams& Gamut(const void* params) {
    return static_cast<const ToRGBParams<P>*>(params)->gamut;
}

// Other gamut techniques leave post null, as SetupToRGB set it. CheckRGB removes the clip again
// for integer outputs.
void copygamut(RGBState* st, const GamutParams& g) {
    if (g.gamutTechnique == xieTecGamutClipRGB) st->post = act_postClipR;
}

// Valid only after MakePETex, which is asked for sizeof(RGBState) private bytes.
RGBState* State(PETex* pet) {
    return static_cast<RGBState*>(pet->private_);
}

// The matrix is built once here, so every run of the element uses the same one. A missing
// technique and a failed setup are both reported as an allocation error.
Bool Create(FloDef* flo, PEDef* ped, bool fromRGB) {
    if (!MakePETex(flo, ped, sizeof(RGBState), FALSE, TRUE)) return FALSE;
    auto setup = fromRGB ? SetupFromRGB : SetupToRGB;
    if (!ped->techVec || !setup(State(ped->peTex), ped->techVec->number, ped->techPvt,
                                ped->inFlo[0].inFormat, ped->outFormat)) {
        ErrGeneric(flo, ped, xieErrNoFloAlloc);
        return FALSE;
    }
    return TRUE;
}

Bool CreateFromRGB(FloDef* flo, PEDef* ped) {
    return Create(flo, ped, true);
}

Bool CreateToRGB(FloDef* flo, PEDef* ped) {
    return Create(flo, ped, false);
}

// An error already recorded in the flo also makes this fail, even when both calls succeed.
Bool InitializeRGB(FloDef* flo, PEDef* ped) {
    return InitReceptors(flo, ped, 0, 1) && InitEmitter(flo, ped, 0, -1) && !FloErrorCode(flo);
}

// Converts lines for as long as all three inputs and all three outputs can supply one, then gives
// back the input. It can be entered again and goes on from where the bands stand.
int ActivateRGB(FloDef* flo, PEDef*, PETex* pet) {
    const RGBState* st = State(pet);
    Band* in = pet->receptor[0].band;
    Band* out = pet->emitter;
    CARD32 width = in[0].format->width;
    const void* src[3];
    void* dst[3];
    bool have = true;
    for (int b = 0; b < 3; b++) {
        // After the first line that cannot be had, the rest are not asked for. Their src and dst
        // entries stay unset, which is harmless because have is then false and the loop is not
        // entered.
        have = have && (src[b] = SrcLine(flo, pet, &in[b])) != nullptr;
        have = have && (dst[b] = DstLine(flo, pet, &out[b])) != nullptr;
    }
    while (have && !FloErrorCode(flo)) {
        ConvertRGBLine(st, src, dst, width);
        // All six advance, so that the bands stay on the same line.
        for (int b = 0; b < 3; b++) {
            src[b] = NextSrcLine(flo, pet, &in[b]);
            dst[b] = NextDstLine(flo, pet, &out[b]);
            have = have && src[b] && dst[b];
        }
    }
    // Done on each pass, whether or not a line was converted.
    for (int b = 0; b < 3; b++)
        flo->stripVec->free_data(flo, pet, &in[b]);
    // An output is finished only when its last line has been passed and it is still marked as
    // emitting, so a band already closed is not finished twice.
    for (int b = 0; b < 3 && !FloErrorCode(flo); b++)
        if (out[b].curUnit >= out[b].format->height && (pet->emitting & (1u << b)))
            FinishOutput(flo, pet, &out[b]);
    return !FloErrorCode(flo);
}

// The RGBState is left alone, so its matrix and buffers serve the next run; InitializeRGB does not
// build them again.
Bool ResetRGB(FloDef*, PEDef* ped) {
    ResetReceptors(ped);
    ResetProcDomain(ped);
    ResetEmitter(ped);
    return TRUE;
}

// The line buffers are reachable only through the RGBState, so they are freed before the engine is
// taken down. There is no PETex if creation failed early.
Bool DestroyRGB(FloDef* flo, PEDef* ped) {
    if (ped->peTex) ClearRGB(State(ped->peTex));
    return DestroyEngine(flo, ped);
}

} // namespace

// Newton's method on the magnitude, with the sign put back at the end.
double cmsCubeRoot(double x) {
    // NaN and infinity are their own roots; Newton would never settle.
    if (x == 0 || !std::isfinite(x)) return x;
    double m = std::fabs(x);
    // A rough straight-line guess for each range keeps the steps few. For 27 it gives 4.375, and
    // the steps go on to about 3.39, 3.04 and 3.00.
    double d = m < 1 ? m / 2 + 0.5 : m < 1000 ? m / 8 + 1 : m * 0.0125 + 10;
    // From above the root each step keeps at least a third of the way
    // down, so the largest doubles are reached well within the bound.
    for (int i = 0; i < 4000; i++) {
        double step = (d - m / (d * d)) / 3;
        d -= step;
        // The tolerance is relative to the root, so small and large values get the same number of
        // good digits.
        if (std::fabs(step) < d * 1e-6) break;
    }
    return x < 0 ? -d : d;
}

// The conversions are cleared along with the buffers, because ConvertRGBLine uses a band's buffer
// whenever its conversion is set.
void ClearRGB(RGBState* st) {
    for (int b = 0; b < 3; b++) {
        st->buffer[b] = static_cast<CARD16*>(XieFree(st->buffer[b]));
        st->cvtIn[b] = nullptr;
        st->cvtOut[b] = nullptr;
    }
}

// Builds the matrix for samples of 0 to 1 and leaves the fitting to real sample types to CheckRGB,
// which has to come last because it may replace both action and post. params must be of the type
// that belongs to the technique.
Bool SetupFromRGB(RGBState* st, CARD16 technique, const void* params, const FormatRec in[3],
                  const FormatRec out[3]) {
    Matrix m = {};
    st->action = act_mmRR;
    st->post = nullptr;
    switch (technique) {
    case xieTecCIELab: {
        const auto& p = *static_cast<const CIEParams*>(params);
        copymatrix(m, p.matrix);
        copywhiteLABFromRGB(m, p);
        // Only the cube roots remain for the post step; the white is already in the matrix.
        st->post = act_postCIELab;
        break;
    }
    case xieTecCIEXYZ: {
        const auto& p = *static_cast<const CIEParams*>(params);
        copymatrix(m, p.matrix);
        copywhiteXYZFromRGB(m, p);
        break;
    }
    case xieTecYCbCr: {
        const auto& p = *static_cast<const YCbCrParams*>(params);
        // Fills all twelve places, so the bias is copied after it.
        copylumaYCbCrfromRGB(m, p.luma);
        copybiasYCbCr(m, p.bias);
        break;
    }
    case xieTecYCC:
        // Needs the output formats, because scale and offsets depend on whether YCC is stored as
        // integers and with how many levels.
        copylumaYCCfromRGB(m, *static_cast<const YCCParams*>(params), out);
        break;
    default:
        break;
    }
    return CheckRGB(st, m, true, technique, in, out);
}

// Mirrors SetupFromRGB, with the gamut choice added as a post step. The bias is stored here as
// given, and CheckRGB turns it round for integer data.
Bool SetupToRGB(RGBState* st, CARD16 technique, const void* params, const FormatRec in[3],
                const FormatRec out[3]) {
    Matrix m = {};
    st->action = act_mmRR;
    st->post = nullptr;
    switch (technique) {
    case xieTecCIELab: {
        const auto& p = *static_cast<const CIEParams*>(params);
        copymatrix(m, p.matrix);
        copywhiteLABToRGB(m, p);
        copygamut(st, Gamut<CIEParams>(params));
        st->action = act_preCIELab;
        break;
    }
    case xieTecCIEXYZ: {
        const auto& p = *static_cast<const CIEParams*>(params);
        copymatrix(m, p.matrix);
        copywhiteXYZToRGB(m, p);
        copygamut(st, Gamut<CIEParams>(params));
        break;
    }
    case xieTecYCbCr: {
        const auto& p = *static_cast<const YCbCrParams*>(params);
        copylumaYCbCrtoRGB(m, p.luma);
        copybiasYCbCr(m, p.bias);
        copygamut(st, Gamut<YCbCrParams>(params));
        break;
    }
    case xieTecYCC:
        // YCC is on the input side here, so its scaling follows the input formats.
        copylumaYCCtoRGB(m, *static_cast<const YCCParams*>(params), in);
        copygamut(st, Gamut<YCCParams>(params));
        break;
    default:
        break;
    }
    return CheckRGB(st, m, false, technique, in, out);
}

// Runs one line through input conversion, matrix, post step and output conversion. A band without
// a conversion is used in place, so each buffer is touched only where the depths are mixed.
void ConvertRGBLine(const RGBState* st, const void* const in[3], void* const out[3], CARD32 width) {
    const void* mi[3];
    void* mo[3];
    for (int b = 0; b < 3; b++) {
        mi[b] = in[b];
        if (st->cvtIn[b]) {
            st->cvtIn[b](in[b], st->buffer[b], width);
            mi[b] = st->buffer[b];
        }
        // The matrix writes to the buffer only if the output still has to be packed; otherwise it
        // writes straight to the line.
        mo[b] = st->cvtOut[b] ? st->buffer[b] : out[b];
    }
    st->action(st, mi, mo, width);
    // Post steps treat the lines as floats. CheckRGB sets an output conversion only where it has
    // cleared post, so the two never meet on one line.
    if (st->post) st->post(mo, width);
    for (int b = 0; b < 3; b++)
        if (st->cvtOut[b]) st->cvtOut[b](st->buffer[b], out[b], width);
}

// Only the vector is chosen here; its create function does the setup.
Bool miAnalyzeFromRGB(FloDef*, PEDef* ped) {
    ped->ddVec = &FromRGBVec;
    return TRUE;
}

Bool miAnalyzeToRGB(FloDef*, PEDef* ped) {
    ped->ddVec = &ToRGBVec;
    return TRUE;
}

// The two vectors differ in their create function alone: once the setup is done, the direction
// lives entirely in the RGBState.
const EngineVector FromRGBVec = {CreateFromRGB, InitializeRGB, ActivateRGB,
                                 NoFlush,       ResetRGB,      DestroyRGB};
const EngineVector ToRGBVec = {CreateToRGB, InitializeRGB, ActivateRGB,
                               NoFlush,     ResetRGB,      DestroyRGB};
