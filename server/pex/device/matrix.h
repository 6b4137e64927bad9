// 4x4 single-precision matrices, row-major, applied to column vectors: in
// a product A x B, B applies first.  Sums are formed in double and rounded
// when stored.
#pragma once

namespace pexdd {

using ddMatrix = float[4][4];

extern const float ident4x4[4][4];

void miMatIdent(float m[4][4]);
void miMatCopy(const float src[4][4], float dst[4][4]);
void miMatTranspose(float m[4][4]);
// result = b x a; result may be a or b.
void miMatMult(float result[4][4], const float a[4][4], const float b[4][4]);
// In place; a singular matrix (or one no pivot can be found in, as with
// NaN entries) becomes the identity.
void miMatInverse(float m[4][4]);
void miMatInverseTranspose(float m[4][4]);
void miTransformPoint(const float p[4], const float m[4][4], float out[4]);
// The upper-left 3x3 part only: no translation.
void miTransformVector(const float v[3], const float m[4][4], float out[3]);

} // namespace pexdd
