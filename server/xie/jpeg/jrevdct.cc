// The integer inverse DCT: the Loeffler-Ligtenberg-Moschytz factorisation
// with 13-bit constants, two extra bits of precision between the passes.
// Intermediates are 64 bits wide, so coefficients at the 16-bit limits
// cannot overflow; they only give samples the range limit clamps.
#include <cstdint>

#include "xie/jpeg/jdct.h"
#include "xie/jpeg/jdecoder.h"

namespace {

// Turns an 8x8 block of coefficients into sample values in place, with a row pass followed by a
// column pass over the same 64 entries. Transform's results carry a factor of 2^13, which Descale
// removes with rounding. The row pass keeps kPass1Bits of extra precision that the column pass
// then takes out, so the two shifts depend on this order.
constexpr std::int64_t Descale(std::int64_t x, int n) {
    return (x + (std::int64_t{1} << (n - 1))) >> n;
}

// One 8-point transform over d[0], d[stride], ..., scaled up by 2^13.
void Transform(const std::int64_t* in, std::int64_t* out) {
    std::int64_t z2 = in[2], z3 = in[6];
    std::int64_t z1 = (z2 + z3) * FIX_0_541196100;
    std::int64_t tmp2 = z1 + z3 * -FIX_1_847759065;
    std::int64_t tmp3 = z1 + z2 * FIX_0_765366865;
    // A multiplication rather than a left shift, because the sum may be negative.
    std::int64_t tmp0 = (in[0] + in[4]) * (std::int64_t{1} << kConstBits);
    std::int64_t tmp1 = (in[0] - in[4]) * (std::int64_t{1} << kConstBits);
    std::int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    std::int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    tmp0 = in[7];
    tmp1 = in[5];
    tmp2 = in[3];
    tmp3 = in[1];
    // The odd half's four sums must be taken before tmp0 to tmp3 are scaled in place below.
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    std::int64_t z4 = tmp1 + tmp3;
    std::int64_t z5 = (z3 + z4) * FIX_1_175875602;
    tmp0 *= FIX_0_298631336;
    tmp1 *= FIX_2_053119869;
    tmp2 *= FIX_3_072711026;
    tmp3 *= FIX_1_501321110;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 = z3 * -FIX_1_961570560 + z5;
    z4 = z4 * -FIX_0_390180644 + z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    // Outputs k and 7 - k share an even part and differ only in the sign of the odd part.
    out[0] = tmp10 + tmp3;
    out[7] = tmp10 - tmp3;
    out[1] = tmp11 + tmp2;
    out[6] = tmp11 - tmp2;
    out[2] = tmp12 + tmp1;
    out[5] = tmp12 - tmp1;
    out[3] = tmp13 + tmp0;
    out[4] = tmp13 - tmp0;
}

} // namespace

void j_rev_dct(JCOEF* data) {
    std::int64_t in[8], out[8];
    for (int row = 0; row < 8; row++) {
        JCOEF* d = data + row * 8;
        // With only d[0] set, all eight outputs are equal, so the transform is skipped: 5 becomes
        // 20 throughout, as the full path would give.
        if ((d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) == 0) {
            JCOEF dc = ClampCoefficient(std::int64_t{d[0]} * (1 << kPass1Bits));
            for (int i = 0; i < 8; i++)
                d[i] = dc;
            continue;
        }
        for (int i = 0; i < 8; i++)
            in[i] = d[i];
        Transform(in, out);
        for (int i = 0; i < 8; i++)
            d[i] = ClampCoefficient(Descale(out[i], kConstBits - kPass1Bits));
    }
    for (int col = 0; col < 8; col++) {
        JCOEF* d = data + col;
        // Tests the row pass's results. The extra 3 bits divide by 8, the gain of both passes
        // together: a lone first coefficient of 80 is 320 after the rows and 10 here.
        if ((d[8] | d[16] | d[24] | d[32] | d[40] | d[48] | d[56]) == 0) {
            JCOEF dc = ClampCoefficient(Descale(d[0], kPass1Bits + 3));
            for (int i = 0; i < 8; i++)
                d[i * 8] = dc;
            continue;
        }
        for (int i = 0; i < 8; i++)
            in[i] = d[i * 8];
        Transform(in, out);
        for (int i = 0; i < 8; i++)
            d[i * 8] = ClampCoefficient(Descale(out[i], kConstBits + kPass1Bits + 3));
    }
}
