// Dash positions: stepping a (dash index, offset) pair along a distance,
// and the dash records of a thin polyline.
#include "base/xalloc.h"
#include "render/miline.h"

// Tracks where a dash pattern stands as a line is traversed. One entry point moves a caller's
// (index, offset) pair by a distance; the other walks a polyline pixel by pixel and returns
// records of dash starts, growing its list through a small helper. With dashes {4, 2}, index 0,
// offset 1 and distance 10, the step leaves 7 after the first dash and 1 after whole turns, so it
// ends at index 1, offset 1.
void miStepDash(int dist, int* pDashIndex, const unsigned char* pDash, int numInDashList,
                int* pDashOffset) {
    int dashIndex = *pDashIndex;
    if (dist < pDash[dashIndex] - *pDashOffset) {
        *pDashOffset += dist;
        return;
    }
    dist -= pDash[dashIndex] - *pDashOffset;
    if (++dashIndex == numInDashList) dashIndex = 0;
    long totallen = 0;
    for (int i = 0; i < numInDashList; i++)
        totallen += pDash[i];
    // Zero-length lists are refused by the GC; never spin on one.
    if (totallen == 0) return;
    // Whole turns of the list end where they began, so walking the remainder is enough.
    if (totallen <= dist) dist = static_cast<int>(dist % totallen);
    while (dist >= pDash[dashIndex]) {
        dist -= pDash[dashIndex];
        if (++dashIndex == numInDashList) dashIndex = 0;
    }
    *pDashIndex = dashIndex;
    *pDashOffset = dist;
}

namespace {

// Room for n records, growing by 16; the list is freed when that fails.
miDashPtr Room(miDashPtr* base, int n, int* max) {
    // One step of 16 suffices because n grows by at most one between calls.
    if (n > *max) {
        *max += 16;
        auto* grown = static_cast<miDashPtr>(
            XreallocArray<miDashRec>(*base, static_cast<unsigned long>(*max)));
        if (!grown) {
            Xfree(*base);
            *base = nullptr;
            return nullptr;
        }
        *base = grown;
    }
    return *base + n - 1;
}

} // namespace

miDashPtr miDashLine(int npt, Point* ppt, unsigned nDash, const unsigned char* pDash,
                     unsigned offset, int* pnseg) {
    *pnseg = 0;
    if (npt <= 0 || nDash == 0) return nullptr;
    unsigned long total = 0;
    for (unsigned i = 0; i < nDash; i++)
        total += pDash[i];
    if (total == 0) return nullptr;
    unsigned iDash = 0;
    int which = EVEN_DASH;
    unsigned long lenCur = offset % total;
    // Dashes {4, 2} with offset 5 start one unit into the second dash, with which flipped once.
    while (lenCur >= pDash[iDash]) {
        lenCur -= pDash[iDash];
        iDash = (iDash + 1) % nDash;
        which ^= 1;
    }
    unsigned long lenMax = pDash[iDash];
    miDashPtr base = nullptr;
    int nseg = 0, nsegMax = 0;
    Point pt2 = ppt[0];
    int e1 = 0, e2 = 0, e = 0;
    for (int i = 1; i < npt; i++) {
        if (ppt[i - 1].x == ppt[i].x && ppt[i - 1].y == ppt[i].y) continue;
        Point pt1 = ppt[i - 1];
        pt2 = ppt[i];
        int adx = pt2.x - pt1.x, ady = pt2.y - pt1.y;
        int signdx = adx > 0 ? 1 : adx < 0 ? -1 : 0, signdy = ady > 0 ? 1 : ady < 0 ? -1 : 0;
        adx = adx < 0 ? -adx : adx;
        ady = ady < 0 ? -ady : ady;
        bool xmajor = adx > ady;
        int du = xmajor ? adx : ady, dv = xmajor ? ady : adx, len = du;
        // e1 is added for a step along the longer axis alone, e2 for a diagonal one. A line of 5
        // by 2 gives e1 4, e2 -6 and a starting e of -1.
        e1 = 2 * dv;
        e2 = e1 - 2 * du;
        e = e1 - du;
        int x = pt1.x, y = pt1.y;
        miDashPtr seg = Room(&base, ++nseg, &nsegMax);
        if (!seg) return nullptr;
        *seg = {pt1, e1, e2, e, which, 1};
        bool lastLine = i == npt - 1;
        while (len--) {
            if ((signdx > 0 && e < 0) || (signdx <= 0 && e <= 0)) {
                e += e1;
            } else {
                if (xmajor)
                    y += signdy;
                else
                    x += signdx;
                e += e2;
            }
            if (xmajor)
                x += signdx;
            else
                y += signdy;
            // A dash used up on a line's last pixel is recorded by the
            // next line's start, unless this line is the last.
            if (++lenCur >= lenMax && (len || lastLine)) {
                seg = Room(&base, ++nseg, &nsegMax);
                if (!seg) return nullptr;
                which ^= 1;
                *seg = {{static_cast<INT16>(x), static_cast<INT16>(y)}, e1, e2, e, which, 0};
                iDash = (iDash + 1) % nDash;
                lenMax = pDash[iDash];
                lenCur = 0;
            }
        }
    }
    // The last dash ended exactly on the final pixel, so the record opened after it covers nothing
    // and is dropped from the count.
    if (lenCur == 0 && nseg != 0) {
        nseg--;
        which ^= 1;
    }
    // A closing record with the end point follows the counted ones, so the list has nseg + 1
    // entries and exists even when the count is zero. The caller owns it.
    miDashPtr last = Room(&base, nseg + 1, &nsegMax);
    if (!last) return nullptr;
    *last = {pt2, e1, e2, e, which, 0};
    *pnseg = nseg;
    return base;
}
