/*
 * Builds, multiplies, inverts and applies 4x4 matrices held in the caller's arrays, allocating
 * nothing. Products and transforms are collected in a local array before they are stored, so an
 * output may be one of the inputs; inversion and transposition rewrite their argument. Inversion
 * reports no failure, so a caller cannot tell a replaced singular matrix from a true identity.
 */
#include "pex/device/matrix.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace pexdd {

const float ident4x4[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

void miMatIdent(float m[4][4]) {
    std::memcpy(m, ident4x4, sizeof ident4x4);
}

void miMatCopy(const float src[4][4], float dst[4][4]) {
    // The array parameters are really pointers, so the size is spelled out as a type; sizeof src
    // would give the size of a pointer.
    if (src != dst) std::memmove(dst, src, sizeof(float[4][4]));
}

void miMatTranspose(float m[4][4]) {
    // Visits only the pairs below the diagonal; a full loop would swap each pair twice and undo
    // itself.
    for (int r = 1; r < 4; r++)
        for (int c = 0; c < r; c++)
            std::swap(m[r][c], m[c][r]);
}

void miMatMult(float result[4][4], const float a[4][4], const float b[4][4]) {
    float t[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += double{b[r][k]} * a[k][c];
            t[r][c] = static_cast<float>(sum);
        }
    std::memcpy(result, t, sizeof t);
}

// Gauss-Jordan elimination with full pivoting, in which the inverse replaces the input column by
// column.
void miMatInverse(float m[4][4]) {
    constexpr float tiny = 1e-30f;
    int pivoted[4] = {0, 0, 0, 0};
    int rows[4], cols[4];
    for (int step = 0; step < 4; step++) {
        // The largest element outside the pivoted columns; NaN never wins,
        // so a matrix of NaNs finds none.
        float big = 0;
        int irow = -1, icol = -1;
        for (int r = 0; r < 4; r++) {
            if (pivoted[r] == 1) continue;
            for (int c = 0; c < 4; c++) {
                if (pivoted[c] == 1) continue;
                const float v = std::fabs(m[r][c]);
                if (v > big) {
                    big = v;
                    irow = r;
                    icol = c;
                }
            }
        }
        if (irow < 0 || !(big >= tiny)) {
            miMatIdent(m);
            return;
        }
        pivoted[icol]++;
        // Moving the pivot row to row icol puts the pivot on the diagonal, so pivoted[] marks
        // finished rows as well as finished columns.
        if (irow != icol)
            for (int c = 0; c < 4; c++)
                std::swap(m[irow][c], m[icol][c]);
        rows[step] = irow;
        cols[step] = icol;
        float pivot = m[icol][icol];
        if (std::fabs(pivot) < tiny) pivot = tiny;
        // Storing 1 before the division leaves 1/pivot here, as the inverse needs: a pivot of 4
        // gives 0.25.
        m[icol][icol] = 1;
        for (int c = 0; c < 4; c++)
            m[icol][c] = static_cast<float>(double{m[icol][c]} / pivot);
        for (int r = 0; r < 4; r++) {
            if (r == icol) continue;
            const double factor = m[r][icol];
            m[r][icol] = 0;
            for (int c = 0; c < 4; c++)
                m[r][c] = static_cast<float>(m[r][c] - double{m[icol][c]} * factor);
        }
    }
    // Row swaps made on the input become column swaps of the inverse, and must be undone last
    // first.
    for (int step = 3; step >= 0; step--)
        if (rows[step] != cols[step])
            for (int r = 0; r < 4; r++)
                std::swap(m[r][rows[step]], m[r][cols[step]]);
}

void miMatInverseTranspose(float m[4][4]) {
    miMatInverse(m);
    miMatTranspose(m);
}

// All four components are kept and nothing is divided by the fourth. With an identity matrix
// except m[0][3] = 5, (1, 0, 0, 1) becomes (6, 0, 0, 1).
void miTransformPoint(const float p[4], const float m[4][4], float out[4]) {
    float t[4];
    for (int r = 0; r < 4; r++) {
        double sum = 0;
        for (int c = 0; c < 4; c++)
            sum += double{m[r][c]} * p[c];
        t[r] = static_cast<float>(sum);
    }
    std::memcpy(out, t, sizeof t);
}

void miTransformVector(const float v[3], const float m[4][4], float out[3]) {
    float t[3];
    for (int r = 0; r < 3; r++) {
        double sum = 0;
        for (int c = 0; c < 3; c++)
            sum += double{m[r][c]} * v[c];
        t[r] = static_cast<float>(sum);
    }
    std::memcpy(out, t, sizeof t);
}

} // namespace pexdd
