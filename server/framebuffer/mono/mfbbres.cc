// Line runs along Bresenham paths, horizontal and vertical runs, points.
#include "framebuffer/mono/mfbline.h"

#include "framebuffer/mono/mfbpriv.h"
#include "region/regionboxes.h"
#include "region/regionstr.h"

using namespace mfb;

namespace {

constexpr int CoordModePrevious = 1;

// A Bresenham walk over bit positions: word pointer plus single-bit mask.
struct Walker {
    // The word that holds the current pixel; bit selects the pixel inside it, with the leftmost
    // pixel in the lowest bit.
    CARD32* addr;
    CARD32 bit;
    // Signed distance in words to the next row, negative when the line runs up.
    long rowStep;
    int signdx;

    Walker(CARD32* base, int nlwidth, int signdx_, int signdy, int x1, int y1)
        : addr(base + static_cast<long>(y1) * nlwidth + (x1 >> 5)), bit(mask[x1 & 31]),
          rowStep(signdy > 0 ? nlwidth : -static_cast<long>(nlwidth)), signdx(signdx_) {}
    // When the bit is shifted out of the word, it re-enters at the opposite end of the
    // neighbouring word: bit 31 going right continues at bit 0 of the next one.
    void StepX() {
        if (signdx > 0) {
            bit <<= 1;
            if (!bit) {
                bit = 1;
                addr++;
            }
        } else {
            bit >>= 1;
            if (!bit) {
                bit = 0x80000000u;
                addr--;
            }
        }
    }
    void StepY() { addr += rowStep; }
    // Advances one pixel along the major axis, x for axis 0 and y otherwise, and also along the
    // other axis when minor is set.
    void Step(bool minor, int axis) {
        if (axis == 0) {
            if (minor) StepY();
            StepX();
        } else {
            if (minor) StepX();
            StepY();
        }
    }
};

} // namespace

// Draws len pixels, the first at x1, y1. The error term e picks each step: at 0 or above the minor
// axis moves and e2 is added, otherwise e1 is added. With e -1, e1 2 and e2 -2, e alternates
// between -1 and 1, so the minor axis moves on every second step.
void mfbBresS(int rop, CARD32* addrl, int nlwidth, int signdx, int signdy, int axis, int x1, int y1,
              int e, int e1, int e2, int len) {
    if (len <= 0) return;
    Walker w(addrl, nlwidth, signdx, signdy, x1, y1);
    if (axis == 0) {
        // x major: the current word kept in a register while the path stays in it.
        CARD32* cur = w.addr;
        CARD32 word = *cur;
        for (; len > 0; len--) {
            // Tested before drawing rather than after stepping, so the step past the last pixel
            // never loads a word the line does not touch.
            if (w.addr != cur) {
                *cur = word;
                cur = w.addr;
                word = *cur;
            }
            ChangeReduced(rop, &word, w.bit);
            const bool minor = e >= 0;
            e += minor ? e2 : e1;
            w.Step(minor, 0);
        }
        *cur = word;
        return;
    }
    for (; len > 0; len--) {
        ChangeReduced(rop, w.addr, w.bit);
        const bool minor = e >= 0;
        e += minor ? e2 : e1;
        w.Step(minor, 1);
    }
}

// The dash state comes in and goes out through pdashIndex and pdashOffset, so consecutive segments
// continue one pattern. With dashes 4,2, index 0, offset 3 and len 2, one pixel is drawn with
// fgrop and one with bgrop, leaving index 1 and offset 1.
void mfbBresD(int fgrop, int bgrop, int* pdashIndex, const unsigned char* pDash, int numInDashList,
              int* pdashOffset, int isDoubleDash, CARD32* addrl, int nlwidth, int signdx,
              int signdy, int axis, int x1, int y1, int e, int e1, int e2, int len) {
    // Odd dashes are gaps here: the path is still walked and the dash still counted, but with an
    // op that draws nothing.
    if (!isDoubleDash) bgrop = GXnoop;
    int i = *pdashIndex;
    int remaining = pDash[i] - *pdashOffset;
    int rop = (i & 1) ? bgrop : fgrop;
    Walker w(addrl, nlwidth, signdx, signdy, x1, y1);
    for (; len > 0; len--) {
        ChangeReduced(rop, w.addr, w.bit);
        const bool minor = e >= 0;
        e += minor ? e2 : e1;
        w.Step(minor, axis);
        if (--remaining == 0) {
            // Parity of the index selects the op, so it has to be chosen again after each advance
            // or wrap.
            if (++i == numInDashList) i = 0;
            remaining = pDash[i];
            rop = (i & 1) ? bgrop : fgrop;
        }
    }
    *pdashIndex = i;
    *pdashOffset = pDash[i] - remaining;
}

void mfbHorzS(int rop, CARD32* addrl, int nlwidth, int x1, int y1, int len) {
    if (len <= 0) return;
    CARD32* d = addrl + static_cast<long>(y1) * nlwidth + (x1 >> 5);
    const Run r = RunMasks(x1, len);
    // The run lies inside one word and a single mask covers it. Otherwise a run from x 30 of 70
    // pixels has 2 pixels in the start word, 2 middle words and 6 - 2 = 4 pixels in the end word.
    if (r.single) {
        ChangeReduced(rop, d, r.single);
        return;
    }
    if (r.start) ChangeReduced(rop, d++, r.start);
    int n = r.nmiddle;
    switch (rop) {
    case GXclear:
    case GXset: {
        const CARD32 v = rop == GXset ? ~0u : 0u;
        for (; n >= 4; n -= 4, d += 4)
            d[0] = d[1] = d[2] = d[3] = v;
        for (; n > 0; n--)
            *d++ = v;
        break;
    }
    case GXinvert:
        for (; n >= 4; n -= 4, d += 4) {
            d[0] = ~d[0];
            d[1] = ~d[1];
            d[2] = ~d[2];
            d[3] = ~d[3];
        }
        for (; n > 0; n--, d++)
            *d = ~*d;
        break;
    default:
        // No other op changes the middle words, but d must still pass them so that the end mask
        // meets its own word.
        d += n;
        break;
    }
    if (r.end) ChangeReduced(rop, d, r.end);
}

// The column stays in one bit position, so a single mask serves all rows. Ops other than clear,
// set and invert return at once.
void mfbVertS(int rop, CARD32* addrl, int nlwidth, int x1, int y1, int len) {
    if (len <= 0 || (rop != GXclear && rop != GXset && rop != GXinvert)) return;
    CARD32* d = addrl + static_cast<long>(y1) * nlwidth + (x1 >> 5);
    const CARD32 m = mask[x1 & 31];
    for (; len >= 4; len -= 4) {
        ChangeReduced(rop, d, m);
        ChangeReduced(rop, d + nlwidth, m);
        ChangeReduced(rop, d + 2L * nlwidth, m);
        ChangeReduced(rop, d + 3L * nlwidth, m);
        d += 4L * nlwidth;
    }
    for (; len > 0; len--, d += nlwidth)
        ChangeReduced(rop, d, m);
}

void mfbPolyPoint(Drawable* pDrawable, GC* pGC, int mode, int npt, Point* pptInit) {
    if (!(pGC->planemask & 1) || npt <= 0) return;
    FbGCPrivate* priv = GCPriv(pGC);
    const int rop = priv->rop;
    Region* clip = priv->pCompositeClip;
    if (mode == CoordModePrevious && npt >= 2) {
        // Relative points become absolute in the caller's array, each from the already converted
        // one before it: x values 10, 5, 5 turn into 10, 15, 20.
        for (int i = 1; i < npt; i++) {
            pptInit[i].x = static_cast<INT16>(pptInit[i].x + pptInit[i - 1].x);
            pptInit[i].y = static_cast<INT16>(pptInit[i].y + pptInit[i - 1].y);
        }
    }
    if (rop != GXclear && rop != GXset && rop != GXinvert) return;
    CARD32* base;
    int stride;
    DrawableWords(pDrawable, &base, &stride);
    // An empty clip gives a count of 0, so the box test rejects each point.
    const int nbox = RegionNil(clip) ? 0 : RegionNumRects(clip);
    const Box* boxes = RegionRects(clip);
    // A pixel named k times takes the raster op k times, in any order.
    for (int i = 0; i < npt; i++) {
        // The translated position serves both the clip test and the address, so the clip and the
        // pixel data share one origin.
        const int X = pptInit[i].x + pDrawable->x, Y = pptInit[i].y + pDrawable->y;
        if (RegionBoxAt(boxes, nbox, X, Y))
            ChangeReduced(rop, base + static_cast<long>(Y) * stride + (X >> 5), mask[X & 31]);
    }
}
