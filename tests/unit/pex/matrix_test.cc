// The device layer's 4x4 matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "pex/device/matrix.h"

namespace {

using namespace pexdd;

struct M {
    float m[4][4];
};

// Entry (r, c) is base + 2r + c / 2, less 3 on the diagonal: Numbered(1) holds -2 at (0, 0) and
// 0.5 at (1, 1). Without the 3 the matrix would have rank two at most and so no inverse, which the
// tests of the inverse need.
M Numbered(float base) {
    M a;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            a.m[r][c] =
                base + static_cast<float>(r * 4 + c) * 0.5f - static_cast<float>(c == r) * 3;
    return a;
}

// Compares bits, not values: 0 and -0 differ here, while two NaNs of one bit pattern agree.
bool Same(const M& a, const M& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

TEST(Matrix, ProductAppliesBFirstAndMayOverwriteEitherFactor) {
    const M a = Numbered(1), b = Numbered(-2);
    M want;
    miMatMult(want.m, a.m, b.m);
    // result(r, c) = sum B(r, k) A(k, c)
    double sum = 0;
    for (int k = 0; k < 4; k++)
        sum += double{b.m[1][k]} * a.m[k][2];
    EXPECT_EQ(want.m[1][2], static_cast<float>(sum));
    M asA = a, asB = b;
    miMatMult(asA.m, asA.m, b.m);
    miMatMult(asB.m, a.m, asB.m);
    EXPECT_TRUE(Same(asA, want));
    EXPECT_TRUE(Same(asB, want));
}

TEST(Matrix, SumsAreFormedInDoubleAndRoundedOnce) {
    // In single precision 1e8 + 1 - 1e8 is 0.
    M a{}, b{};
    a.m[0][0] = 1e8f;
    a.m[1][0] = 1;
    a.m[2][0] = -1e8f;
    // Row 0 of b adds up column 0 of a as 1e8, 1, -1e8. Floats near 1e8 lie 8 apart, so a
    // single-precision sum would lose the 1.
    b.m[0][0] = b.m[0][1] = b.m[0][2] = 1;
    M r;
    miMatMult(r.m, a.m, b.m);
    EXPECT_EQ(r.m[0][0], 1.0f);
}

TEST(Matrix, InverseOfSingularAndPermutationMatrices) {
    M zeroRow = Numbered(2);
    for (float& v : zeroRow.m[2])
        v = 0;
    // With a row of zeros there is no inverse, and the matrix is expected back as the identity.
    miMatInverse(zeroRow.m);
    M id;
    miMatIdent(id.m);
    EXPECT_TRUE(Same(zeroRow, id));

    // Rows (0,1,2,3) -> (2,0,3,1): a permutation needing row swaps.
    M p{};
    // A permutation's inverse is its transpose, so the result can be compared bit for bit.
    p.m[0][2] = p.m[1][0] = p.m[2][3] = p.m[3][1] = 1;
    M t = p;
    miMatTranspose(t.m);
    miMatInverse(p.m);
    EXPECT_TRUE(Same(p, t));

    M general = Numbered(5), inv = general, product;
    miMatInverse(inv.m);
    miMatMult(product.m, general.m, inv.m);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(product.m[r][c], r == c ? 1 : 0, 1e-5) << r << c;
}

TEST(Matrix, NanAndInfinityEndAndNeverHang) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    M allNan;
    for (auto& row : allNan.m)
        for (float& v : row)
            v = nan;
    miMatInverse(allNan.m);
    M id;
    miMatIdent(id.m);
    EXPECT_TRUE(Same(allNan, id));

    M inf = Numbered(1);
    inf.m[1][1] = std::numeric_limits<float>::infinity();
    miMatInverse(inf.m); // ends, whatever it holds

    M a = Numbered(1), b = Numbered(1), r;
    // The NaN reaches r(0, 3) through the term B(0, 0) A(0, 3).
    b.m[0][0] = nan;
    miMatMult(r.m, a.m, b.m);
    EXPECT_TRUE(std::isnan(r.m[0][3]));
}

TEST(Matrix, VectorsIgnoreTranslationPointsDoNot) {
    M t;
    miMatIdent(t.m);
    // The translation sits in column 3, which a point picks up times its w of 1: 1 + 10 = 11.
    t.m[0][3] = 10;
    t.m[1][3] = 20;
    t.m[2][3] = 30;
    const float v[3] = {1, 2, 3};
    float out[3];
    miTransformVector(v, t.m, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
    const float p[4] = {1, 2, 3, 1};
    float q[4];
    miTransformPoint(p, t.m, q);
    EXPECT_EQ(q[0], 11);
    EXPECT_EQ(q[1], 22);
    EXPECT_EQ(q[2], 33);
    EXPECT_EQ(q[3], 1);
}

TEST(Matrix, InverseTransposeIsInverseThenTranspose) {
    M a = Numbered(3), b = a;
    miMatInverseTranspose(a.m);
    miMatInverse(b.m);
    miMatTranspose(b.m);
    // Bitwise equality: the combined call has to round just as the two separate steps do.
    EXPECT_TRUE(Same(a, b));
}

} // namespace
