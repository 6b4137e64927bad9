// Dashed lines of any width: each segment cut at the dash boundaries into
// quadrilaterals drawn with the wide-line pieces, the dash position
// carried from segment to segment.
#include <algorithm>
#include <cmath>

#include "render/miaddturns.h"
#include "render/miline.h"
#include "render/miwideline.h"

namespace {

constexpr int CoordModePrevious = 1;

int DashLength(GC* pGC, int index) {
    int len = pGC->dash[index];
    // Dash lists never hold a zero; never loop on one either.
    return len > 0 ? len : 1;
}

void Move(PolyVertex& v, double dx, double dy) {
    v.x += dx;
    v.y += dy;
}

long long PatternLength(GC* pGC) {
    long long total = 0;
    for (int i = 0; i < pGC->numInDashList; i++)
        total += DashLength(pGC, i);
    return total;
}

// Whole turns of the dash pattern that fit in remain with some length left
// over, as the dash loop takes them one dash at a time.
long long WholeTurns(double remain, long long pattern) {
    long long k = static_cast<long long>(remain / static_cast<double>(pattern));
    while (k > 0 && static_cast<double>(k * pattern) >= remain)
        k--;
    while (static_cast<double>((k + 1) * pattern) < remain)
        k++;
    return k;
}

void FillPiece(Drawable* pDraw, GC* pGC, LineSpanData* spanData, PolyVertex* vertices,
               PolySlope* slopes, int xorg, int yorg, bool odd) {
    PolyEdge left[4], right[4];
    int nleft, nright, h;
    int y = miPolyBuildPoly(vertices, slopes, 4, xorg, yorg, left, right, &nleft, &nright, &h);
    miFillPolyHelper(pDraw, pGC, odd ? pGC->bgPixel : pGC->fgPixel, spanData, y, h, left, right,
                     nleft, nright);
}

} // namespace

void miWideDashSegment(Drawable* pDraw, GC* pGC, LineSpanData* spanData, int* pDashOffset,
                       int* pDashIndex, int x1, int y1, int x2, int y2, Bool projectLeft,
                       Bool projectRight, LineFace* leftFace, LineFace* rightFace) {
    int dashIndex = *pDashIndex;
    int numInDashList = pGC->numInDashList;
    int dashRemain = DashLength(pGC, dashIndex) - *pDashOffset;
    if (dashRemain <= 0) dashRemain = 1;
    int dx = x2 - x1, dy = y2 - y1;
    double l = static_cast<double>(pGC->lineWidth) / 2.0;
    double L, rdx, rdy;
    if (dx == 0) {
        L = dy < 0 ? -dy : dy;
        rdx = 0;
        rdy = dy < 0 ? -l : l;
    } else if (dy == 0) {
        L = dx < 0 ? -dx : dx;
        rdx = dx < 0 ? -l : l;
        rdy = 0;
    } else {
        L = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        rdx = (l * dx) / L;
        rdy = (l * dy) / L;
    }
    double k = l * L;
    // L less whole lengths: below 2^53 each such subtraction is exact, so
    // many dashes may be taken off in one.
    double LRemain = L;
    bool onOff = pGC->lineStyle == LineOnOffDash;
    bool round = pGC->capStyle == CapRound, projecting = pGC->capStyle == CapProjecting;
    enum { V_TOP, V_RIGHT, V_BOTTOM, V_LEFT };
    PolySlope slopes[4];
    PolyVertex vertices[4];
    slopes[V_TOP] = {dx, dy, k};
    slopes[V_RIGHT] = {-dy, dx, 0.0};
    slopes[V_BOTTOM] = {-dx, -dy, k};
    slopes[V_LEFT] = {dy, -dx, 0.0};
    vertices[V_TOP] = vertices[V_RIGHT] = {rdy, -rdx};
    vertices[V_BOTTOM] = vertices[V_LEFT] = {-rdy, rdx};
    if (projectLeft) {
        Move(vertices[V_TOP], -rdx, -rdy);
        Move(vertices[V_LEFT], -rdx, -rdy);
        slopes[V_LEFT].k = rdx * dx + rdy * dy;
    }
    double lcenterx = x1, lcentery = y1, rcenterx = x1, rcentery = y1;
    LineFace lcapFace{}, rcapFace{};
    if (round) {
        lcapFace = {0, 0, dx, dy, x1, y1, 0};
        rcapFace = {0, 0, -dx, -dy, x1, y1, 0};
    }
    auto leftCap = [&](LineFace* f) {
        if (dx < 0) {
            f->xa = -vertices[V_LEFT].x;
            f->ya = -vertices[V_LEFT].y;
            f->k = slopes[V_LEFT].k;
        } else {
            f->xa = vertices[V_TOP].x;
            f->ya = vertices[V_TOP].y;
            f->k = -slopes[V_LEFT].k;
        }
    };
    auto recomputeK = [](PolySlope& s, const PolyVertex& v) { s.k = v.x * s.dy - v.y * s.dx; };
    bool first = true;

    // What can be seen bounds the work.  A piece reaches l to the side of
    // the segment and l past its ends, and pixels one further: pieces are
    // drawn only when the distances along the segment they cover come near
    // the part of it that passes the clip.
    const SpanBounds b = miDrawableBounds(pDraw, pGC);
    const double reach = l + 3;
    double seenFrom = -reach, seenTo = L + reach;
    auto slab = [&](double p, int d, long lo, long hi) {
        if (d == 0) {
            if (p + reach < lo || p - reach > hi) seenFrom = L + 2 * reach, seenTo = -2 * reach;
            return;
        }
        double a = (lo - reach - p) * L / d, c = (hi + reach - p) * L / d;
        if (a > c) std::swap(a, c);
        seenFrom = std::max(seenFrom, a);
        seenTo = std::min(seenTo, c);
    };
    slab(x1, dx, b.x1, b.x2);
    slab(y1, dy, b.y1, b.y2);
    // Nothing on the segment comes near: only the dash position moves.
    if (seenFrom > L + reach) seenTo = -2 * reach;
    auto seen = [&](double s0, double s1) {
        return s1 + reach >= seenFrom && s0 - reach <= seenTo;
    };
    long long pattern = 0;
    bool restUnseen = false;

    while (LRemain > dashRemain) {
        const double s0 = L - LRemain;
        if (s0 - reach > seenTo) {
            // Nothing further on can be seen: only the dash position moves.
            if (!pattern) pattern = PatternLength(pGC);
            while (LRemain > dashRemain) {
                if (dashRemain == DashLength(pGC, dashIndex) && LRemain > pattern) {
                    LRemain -= static_cast<double>(pattern * WholeTurns(LRemain, pattern));
                    if (!(LRemain > dashRemain)) break;
                }
                LRemain -= dashRemain;
                if (++dashIndex == numInDashList) dashIndex = 0;
                dashRemain = DashLength(pGC, dashIndex);
            }
            restUnseen = true;
            break;
        }
        // Unseen dashes are skipped in bulk: their caps lie no further off.
        if (dashRemain == DashLength(pGC, dashIndex)) {
            if (!pattern) pattern = PatternLength(pGC);
            // Whole turns that end before anything can be seen.
            long long turns = WholeTurns(LRemain, pattern);
            const double before = seenFrom - reach - s0;
            if (before <= 0) turns = 0;
            while (turns > 0 && static_cast<double>(turns * pattern) >= before)
                turns = std::min(turns - 1, static_cast<long long>(before / pattern));
            if (turns > 0) {
                // The corners move by the sums the dash loop would make,
                // rounding included.
                const int from = dashIndex;
                auto dash = [&](int i) {
                    int j = from + i;
                    return DashLength(pGC, j < numInDashList ? j : j - numInDashList);
                };
                auto along = [&](double v, int d) {
                    return miAddTurns(v, numInDashList, turns,
                                      [&](int i) { return (dash(i) * d) / L; });
                };
                vertices[V_RIGHT].x = along(vertices[V_RIGHT].x, dx);
                vertices[V_RIGHT].y = along(vertices[V_RIGHT].y, dy);
                vertices[V_BOTTOM].x = along(vertices[V_BOTTOM].x, dx);
                vertices[V_BOTTOM].y = along(vertices[V_BOTTOM].y, dy);
                slopes[V_RIGHT].k = vertices[V_RIGHT].x * dx + vertices[V_RIGHT].y * dy;
                const double d = static_cast<double>(turns * pattern);
                rcenterx = x1 + ((s0 + d) * dx) / L;
                rcentery = y1 + ((s0 + d) * dy) / L;
                LRemain -= d;
                lcenterx = rcenterx;
                lcentery = rcentery;
                vertices[V_TOP] = vertices[V_RIGHT];
                vertices[V_LEFT] = vertices[V_BOTTOM];
                slopes[V_LEFT].k = -slopes[V_RIGHT].k;
                first = false;
                continue;
            }
        }
        double ddx = (dashRemain * dx) / L, ddy = (dashRemain * dy) / L;
        // A dash's caps sit at its own ends, however far along the segment.
        rcenterx = x1 + ((s0 + dashRemain) * dx) / L;
        rcentery = y1 + ((s0 + dashRemain) * dy) / L;
        Move(vertices[V_RIGHT], ddx, ddy);
        Move(vertices[V_BOTTOM], ddx, ddy);
        slopes[V_RIGHT].k = vertices[V_RIGHT].x * dx + vertices[V_RIGHT].y * dy;
        if ((!onOff || !(dashIndex & 1)) && seen(s0, s0 + dashRemain)) {
            PolyVertex saveRight{}, saveBottom{};
            double saveK = 0;
            if (onOff && projecting) {
                saveRight = vertices[V_RIGHT];
                saveBottom = vertices[V_BOTTOM];
                saveK = slopes[V_RIGHT].k;
                if (!first) {
                    Move(vertices[V_TOP], -rdx, -rdy);
                    Move(vertices[V_LEFT], -rdx, -rdy);
                    recomputeK(slopes[V_LEFT], vertices[V_LEFT]);
                }
                Move(vertices[V_RIGHT], rdx, rdy);
                Move(vertices[V_BOTTOM], rdx, rdy);
                recomputeK(slopes[V_RIGHT], vertices[V_RIGHT]);
            }
            FillPiece(pDraw, pGC, spanData, vertices, slopes, x1, y1, dashIndex & 1);
            if (onOff && projecting) {
                vertices[V_RIGHT] = saveRight;
                vertices[V_BOTTOM] = saveBottom;
                slopes[V_RIGHT].k = saveK;
            }
        }
        // The caps go where the dash loop puts their centres, whether or
        // not the piece itself can be seen; an unseen disk costs nothing.
        if (onOff && !(dashIndex & 1) && round) {
            if (!first) {
                leftCap(&lcapFace);
                miLineArc(pDraw, pGC, pGC->fgPixel, spanData, &lcapFace, nullptr, lcenterx,
                          lcentery, FALSE);
            }
            if (dx < 0) {
                rcapFace.xa = vertices[V_BOTTOM].x;
                rcapFace.ya = vertices[V_BOTTOM].y;
                rcapFace.k = slopes[V_RIGHT].k;
            } else {
                rcapFace.xa = -vertices[V_RIGHT].x;
                rcapFace.ya = -vertices[V_RIGHT].y;
                rcapFace.k = -slopes[V_RIGHT].k;
            }
            miLineArc(pDraw, pGC, pGC->fgPixel, spanData, nullptr, &rcapFace, rcenterx, rcentery,
                      FALSE);
        }
        LRemain -= dashRemain;
        if (++dashIndex == numInDashList) dashIndex = 0;
        dashRemain = DashLength(pGC, dashIndex);
        lcenterx = rcenterx;
        lcentery = rcentery;
        vertices[V_TOP] = vertices[V_RIGHT];
        vertices[V_LEFT] = vertices[V_BOTTOM];
        slopes[V_LEFT].k = -slopes[V_RIGHT].k;
        first = false;
    }
    if ((!onOff || !(dashIndex & 1)) && !restUnseen) {
        Move(vertices[V_TOP], -dx, -dy);
        Move(vertices[V_LEFT], -dx, -dy);
        vertices[V_RIGHT] = {rdy, -rdx};
        vertices[V_BOTTOM] = {-rdy, rdx};
        if (projectRight) {
            Move(vertices[V_RIGHT], rdx, rdy);
            Move(vertices[V_BOTTOM], rdx, rdy);
            recomputeK(slopes[V_RIGHT], vertices[V_RIGHT]);
        } else {
            slopes[V_RIGHT].k = 0;
        }
        if (!first && onOff && projecting) {
            Move(vertices[V_TOP], -rdx, -rdy);
            Move(vertices[V_LEFT], -rdx, -rdy);
            recomputeK(slopes[V_LEFT], vertices[V_LEFT]);
        } else {
            slopes[V_LEFT].k += static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        }
        if (seen(L - LRemain, L))
            FillPiece(pDraw, pGC, spanData, vertices, slopes, x2, y2, dashIndex & 1);
        if (!first && onOff && round) {
            LineFace f = {0, 0, dx, dy, x2, y2, 0};
            leftCap(&f);
            miLineArc(pDraw, pGC, pGC->fgPixel, spanData, &f, nullptr, rcenterx, rcentery, FALSE);
        }
    }
    dashRemain = static_cast<int>(dashRemain - LRemain);
    if (dashRemain <= 0) {
        if (++dashIndex == numInDashList) dashIndex = 0;
        dashRemain = DashLength(pGC, dashIndex);
    }
    leftFace->x = x1;
    leftFace->y = y1;
    leftFace->dx = dx;
    leftFace->dy = dy;
    leftFace->xa = rdy;
    leftFace->ya = -rdx;
    leftFace->k = k;
    rightFace->x = x2;
    rightFace->y = y2;
    rightFace->dx = -dx;
    rightFace->dy = -dy;
    rightFace->xa = -rdy;
    rightFace->ya = rdx;
    rightFace->k = k;
    *pDashIndex = dashIndex;
    *pDashOffset = DashLength(pGC, dashIndex) - dashRemain;
}

void miWideDash(Drawable* pDraw, GC* pGC, int mode, int npt, Point* pPts) {
    if (pGC->lineWidth == 0) {
        miZeroDashLine(pDraw, pGC, mode, npt, pPts);
        return;
    }
    if (pGC->lineStyle == LineDoubleDash &&
        (pGC->fillStyle == FillOpaqueStippled || pGC->fillStyle == FillTiled)) {
        miWideLine(pDraw, pGC, mode, npt, pPts);
        return;
    }
    if (npt <= 0 || pGC->numInDashList == 0) return;
    LineSpanData spanDataRec;
    LineSpanData* spanData = miSetupSpanData(pGC, &spanDataRec, npt);
    long x2 = pPts->x, y2 = pPts->y;
    Bool selfJoin = FALSE;
    if (npt > 1) {
        long xs = x2, ys = y2;
        if (mode == CoordModePrevious) {
            for (int i = 1; i < npt; i++) {
                xs += pPts[i].x;
                ys += pPts[i].y;
            }
        } else {
            xs = pPts[npt - 1].x;
            ys = pPts[npt - 1].y;
        }
        selfJoin = xs == x2 && ys == y2;
    }
    Bool projectLeft = pGC->capStyle == CapProjecting && !selfJoin;
    Bool projectRight = FALSE;
    int dashIndex = 0, dashOffset = 0;
    miStepDash(static_cast<int>(pGC->dashOffset), &dashIndex, pGC->dash, pGC->numInDashList,
               &dashOffset);
    bool doubleDash = pGC->lineStyle == LineDoubleDash;
    LineFace leftFace, rightFace, prevRightFace, firstFace;
    Bool first = TRUE, somethingDrawn = FALSE, firstIsFg = FALSE, prevIsFg = FALSE;
    Bool endIsFg = FALSE;
    unsigned long pixel = pGC->fgPixel;
    for (int i = 1; i < npt; i++) {
        long x1 = x2, y1 = y2;
        if (mode == CoordModePrevious) {
            x2 += pPts[i].x;
            y2 += pPts[i].y;
        } else {
            x2 = pPts[i].x;
            y2 = pPts[i].y;
        }
        if (x1 == x2 && y1 == y2) continue;
        somethingDrawn = TRUE;
        if (i == npt - 1 && pGC->capStyle == CapProjecting) projectRight = !(selfJoin && firstIsFg);
        int prevDashIndex = dashIndex;
        miWideDashSegment(pDraw, pGC, spanData, &dashOffset, &dashIndex, static_cast<int>(x1),
                          static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
                          projectLeft, projectRight, &leftFace, &rightFace);
        Bool startIsFg = !(prevDashIndex & 1);
        endIsFg = ((dashIndex & 1) != 0) ^ (dashOffset != 0);
        if (doubleDash || startIsFg) {
            pixel = startIsFg ? pGC->fgPixel : pGC->bgPixel;
            if (first || (pGC->lineStyle == LineOnOffDash && !prevIsFg)) {
                if (first && selfJoin) {
                    firstFace = leftFace;
                    firstIsFg = startIsFg;
                } else if (pGC->capStyle == CapRound) {
                    miLineArc(pDraw, pGC, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, TRUE);
                }
            } else {
                miLineJoin(pDraw, pGC, pixel, spanData, &leftFace, &prevRightFace);
            }
        }
        prevRightFace = rightFace;
        prevIsFg = endIsFg;
        first = FALSE;
        projectLeft = FALSE;
    }
    if (somethingDrawn) {
        if (doubleDash || endIsFg) {
            pixel = endIsFg ? pGC->fgPixel : pGC->bgPixel;
            if (selfJoin && (doubleDash || firstIsFg))
                miLineJoin(pDraw, pGC, pixel, spanData, &firstFace, &prevRightFace);
            else if (pGC->capStyle == CapRound)
                miLineArc(pDraw, pGC, pixel, spanData, nullptr, &prevRightFace, 0.0, 0.0, TRUE);
        } else if (selfJoin && firstIsFg) {
            // The line ends in an off dash: the start still needs its cap.
            if (pGC->capStyle == CapProjecting)
                miLineProjectingCap(pDraw, pGC, pGC->fgPixel, spanData, &firstFace);
            else if (pGC->capStyle == CapRound)
                miLineArc(pDraw, pGC, pGC->fgPixel, spanData, &firstFace, nullptr, 0.0, 0.0, TRUE);
        }
    } else if (doubleDash || !(dashIndex & 1)) {
        pixel = (dashIndex & 1) ? pGC->bgPixel : pGC->fgPixel;
        int w = static_cast<int>(pGC->lineWidth);
        if (pGC->capStyle == CapRound) {
            miLineArc(pDraw, pGC, pixel, spanData, nullptr, nullptr, static_cast<double>(x2),
                      static_cast<double>(y2), FALSE);
        } else if (pGC->capStyle == CapProjecting) {
            miFillRectPolyHelper(pDraw, pGC, pixel, spanData, static_cast<int>(x2) - (w >> 1),
                                 static_cast<int>(y2) - (w >> 1), w, w);
        }
    }
    if (spanData) miCleanupSpanData(pDraw, pGC, spanData);
}
