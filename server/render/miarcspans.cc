// Where the band of a wide ellipse crosses each scan line of its upper
// half, and a small cache of those tables for the common case of many
// equal arcs.
#include <algorithm>
#include <cmath>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/resource/resource.h"
#include "render/miarc.h"
#include "render/mipolyspans.h"
#include "render/miwideline.h"

namespace {

// Fills a wide ellipse as horizontal spans worked out from a table of rows. miFillWideEllipse gets
// the table from miComputeWideEllipse, which finds it by line width, width and height or rebuilds
// it: integer stepping when width equals height, a quartic solved per row otherwise. A table runs
// from the top of the band down: an optional top pixel, count1 rows of one span, count2 rows of
// two, then an optional centre row; the fill mirrors the counted rows for the lower half. Cache,
// stamps and span buffer are shared state, so a table lasts only until its entry is reused or
// miFreeArcCache runs.
ArcCacheEntry arcCache[ARCCACHESIZE];
ArcCacheEntry* lastCacheHit = &arcCache[0];
CARD32 lrustamp = 0;
// Zero means that miFreeArcCache is not registered as a resource's delete function; the next miss
// in arcCache registers it.
RESTYPE cacheType = 0;
// The last table too tall for the cache: the many pieces of one dashed
// tall arc share it instead of each computing it again.
ArcCacheEntry tallEntry;

// Tables taller than this are computed for one use only.
constexpr int CachedHeight = 1500;

// The spans of a whole band, kept from one ellipse to the next so that a
// request of many allocates nothing for each; what grew large is given back.
struct EllipseOut {
    static constexpr unsigned long Kept = 4096;
    Point* points = nullptr;
    int* widths = nullptr;
    unsigned long size = 0;

    // Growing drops the old contents instead of copying them, so call this before writing any
    // span. On failure both arrays are gone and size is 0.
    bool Room(unsigned long want) {
        if (want <= size) return true;
        Trim(0);
        points = XallocArray<Point>(want);
        widths = XallocArray<int>(want);
        if (points && widths) {
            size = want;
            return true;
        }
        Trim(0);
        return false;
    }
    void Trim(unsigned long most = Kept) {
        // The pointer tests let a half-made pair through to the frees: when one allocation in Room
        // fails, size is still 0 but the other array must go.
        if (size <= most && points && widths) return;
        Xfree(points);
        Xfree(widths);
        points = nullptr;
        widths = nullptr;
        size = 0;
    }
};
EllipseOut ellipseOut;

// The ceiling of the table code; a value that is not a number counts as 0
// and nothing leaves the row range.
int RowCeil(double v) {
    if (v != v) return 0;
    long long c = miICeil(v);
    if (c > (1 << 30)) return 1 << 30;
    if (c < -(1 << 30)) return -(1 << 30);
    return static_cast<int>(c);
}

// Integer stepping along a circle of diameter s, one row at a time.
struct CircleStepper {
    // y is the number of rows still to step, x the half width reached so far, and e the error term
    // that sy and sx change by row and by column.
    int x, y, sx, sy, e;
    int dx;

    CircleStepper(int s, bool heightOdd) : dx(heightOdd ? 0 : 1) {
        x = 0;
        y = s >> 1;
        sy = 8 * y;
        if (!heightOdd) {
            y++;
            sy += 4;
            sx = -4;
            e = (s & 1) ? -4 * y - 3 : -8 * y;
        } else {
            sx = 0;
            e = (s & 1) ? -1 : -4 * y - 2;
        }
    }
    // Widens x until the error is negative again, then returns the row's width. e equals sx when
    // the edge falls exactly on a pixel, and the right-hand pixel is then dropped. With s = 4 and
    // an even height the widths are 1, 3 and 4; the last would be 5 without that rule.
    int Step() {
        e += sy;
        while (e >= 0) {
            x++;
            sx -= 8;
            e += sx;
        }
        y--;
        sy -= 8;
        int width = dx + 2 * x;
        if (e == sx && width > 1) width--;
        return width;
    }
};

// Rows are written in order; a table never holds more than k + 2.
struct RowWriter {
    WideEllipseSpans* sp;
    int n = 0;
    WideEllipseRow* Next() {
        if (n >= sp->k + 2) return nullptr;
        return &sp->spans[n++];
    }
    void Put(int lx, int lw, int rx, int rw) {
        if (WideEllipseRow* row = Next()) *row = {lx, lw, rx, rw};
    }
};

} // namespace

void miComputeCircleSpans(int lw, const Arc* parc, WideEllipseSpans* spdata) {
    bool heightOdd = parc->height & 1;
    int dy = heightOdd ? 1 : 0;
    int W = parc->width;
    CircleStepper outer(W + lw, heightOdd);
    CircleStepper inner(W - lw > 0 ? W - lw : 0, heightOdd);
    int d = -lw;
    // A line at least as wide as the circle leaves no opening: d then starts at -outer.y, so every
    // row has one span and inner is never stepped.
    if (W - lw > 0) {
        spdata->hole = spdata->top;
    } else {
        spdata->hole = FALSE;
        d = -outer.y;
    }
    // For a 10 by 10 circle with lw 2, outer.y is 7 and top is set, giving count1 = 1 and count2 =
    // 5. The centre row then leaves count2, so 1 + 1 + 4 + 1 rows fill the k + 2 = 7 places.
    spdata->count1 = -d - (spdata->top ? 1 : 0);
    spdata->count2 = outer.y + d;
    RowWriter rows{spdata};
    while (outer.y > 0) {
        int s = outer.Step();
        int xl = dy - outer.x;
        d++;
        if (d <= 0) {
            rows.Put(xl, s, 0, xl + s);
        } else {
            // The inner circle starts lw rows below the outer one, so it is stepped only once d is
            // positive; both then run out of rows together.
            int s2 = inner.Step();
            rows.Put(xl, outer.x - inner.x, dy - inner.x + s2, inner.x - outer.x + s - s2);
        }
    }
    if (spdata->bot) {
        if (spdata->count2 > 0) {
            spdata->count2--;
        } else {
            spdata->count1--;
            if (rows.n > 0) {
                WideEllipseRow& last = spdata->spans[rows.n - 1];
                // In a solid circle the centre row has one span. An rw of zero or less tells the
                // fill to draw no second one.
                if (lw > static_cast<int>(parc->height))
                    last.rx = last.rw = -((lw - static_cast<int>(parc->height)) >> 1);
                else
                    last.rw = 0;
            }
        }
    }
}

namespace {

// An inner edge at or left of the middle means one span, and rw then comes out zero or negative.
// The row is counted in the matching group, which works only because single rows come before split
// ones.
void PutEllipseRow(RowWriter& rows, WideEllipseSpans* sp, double c, double outx, double inx) {
    int xl = RowCeil(c - outx);
    if (inx <= 0) {
        sp->count1++;
        rows.Put(xl, RowCeil(c + outx) - xl, RowCeil(c + inx), -RowCeil(c - inx));
    } else {
        sp->count2++;
        int xr = RowCeil(c + inx);
        rows.Put(xl, RowCeil(c - inx) - xl, xr, RowCeil(c + outx) - xr);
    }
}

} // namespace

void miComputeEllipseSpans(int lw, const Arc* parc, WideEllipseSpans* spdata) {
    double w = parc->width / 2.0, h = parc->height / 2.0, r = lw / 2.0;
    WideEllipseQuartic q(w, h, r);
    double K = h + ((lw - 1) >> 1);
    double c = (parc->width & 1) ? 0.5 : 0;
    RowWriter rows{spdata};
    if (spdata->top) rows.Put(0, 1, 0, 0);
    spdata->count1 = 0;
    spdata->count2 = 0;
    // The product test says that half the line width is at most w * w / h, the ellipse's radius of
    // curvature at its top.
    spdata->hole =
        spdata->top &&
        static_cast<double>(parc->height) * lw <= static_cast<double>(parc->width) * parc->width &&
        lw < static_cast<int>(parc->height);
    // Kept across rows: a row that finds no outer root reuses the outer edge of the row above.
    double outx = 0;
    // The resolvent of a batch of rows first, then their edges: the edges'
    // roots and quotients of several rows are then worked out side by side.
    constexpr int Batch = 32;
    struct Resolvent {
        double Z, A, T;
        int flip;
    } solved[Batch];
    int batched = 0, at = 0;
    for (; K > 0; K -= 1, at++) {
        if (at == batched) {
            batched = 0;
            at = 0;
            for (double k = K; k > 0 && batched < Batch; k -= 1, batched++) {
                // This r is the batch slot and hides the half line width of the same name inside
                // the loop.
                Resolvent& r = solved[batched];
                q.Solve(k, &r.Z, &r.flip, &r.A, &r.T);
            }
        }
        const double Z = solved[at].Z, A = solved[at].A, T = solved[at].T;
        const int flip = solved[at].flip;
        // Of the roots that meet the row, only the last one found for each
        // edge counts: the edges are worked out from those alone.
        double inY = 0, outY = 0;
        bool inFound = false, outFound = false;
        bool found = false;
        // The quartic is split into two quadratics in y, with sums of roots K - A and K + A and
        // products Z + T and Z - T. flip tells which root belongs to the inner edge.
        double b = K - A;
        double d = b * b - 4 * (Z + T);
        if (d >= 0) {
            double y = (b + std::sqrt(d)) / 2;
            if (y >= 0 && y < h + WideEllipseQuartic::Epsilon) {
                found = true;
                if (flip == 2) {
                    inY = y;
                    inFound = true;
                } else {
                    outY = y;
                    outFound = true;
                }
            }
        }
        b = K + A;
        d = b * b - 4 * (Z - T);
        // With no root from the first quadratic, a negative discriminant is taken as a double
        // root, so the row still has a point to work from.
        if (d < 0 && !found) d = 0;
        if (d >= 0) {
            d = std::sqrt(d);
            double y = (b + d) / 2;
            if (y < h + WideEllipseQuartic::Epsilon) {
                inY = y;
                inFound = true;
            }
            y = (b - d) / 2;
            if (y >= 0) {
                if (flip == 1) {
                    inY = y;
                    inFound = true;
                } else {
                    outY = y;
                    outFound = true;
                }
            }
        }
        const double inx = inFound ? q.X(inY) - q.S(inY, K) : 0;
        if (outFound) outx = q.X(outY) + q.S(outY, K);
        PutEllipseRow(rows, spdata, c, outx, inx);
    }
    if (spdata->bot) {
        double inx;
        if (h <= r && r <= w) {
            inx = 0;
        } else if (q.P < 0 && -q.P < h * h) {
            inx = w * std::sqrt(1 + q.P / (h * h)) - std::sqrt(r * r + q.P);
            // Written as a negated test so that a value that is not a number, from the root of a
            // negative, is also replaced by w - r.
            if (!(inx <= w - r)) inx = w - r;
        } else {
            inx = w - r;
        }
        // The centre row is counted in neither group.
        int c1 = spdata->count1, c2 = spdata->count2;
        PutEllipseRow(rows, spdata, c, w + r, inx);
        spdata->count1 = c1;
        spdata->count2 = c2;
    }
    // The last single row is split around x = 0, leaving that pixel open: lx = -7 becomes -7 to -1
    // and 1 to 7. The index needs no offset because hole implies top, whose row sits at 0. The
    // fill draws the pixel in the lower half only.
    if (spdata->hole && spdata->count1 > 0) {
        WideEllipseRow& row = spdata->spans[spdata->count1];
        row = {row.lx, -row.lx, 1, -row.lx};
        spdata->count1--;
        spdata->count2++;
    }
}

// Returns null if memory runs out. The table stays with the cache, as mustFree is set to FALSE on
// both paths, so callers must not free it or hold it across another call.
WideEllipseSpans* miComputeWideEllipse(int lw, const Arc* parc, Bool* mustFree) {
    if (!lw) lw = 1;
    ArcCacheEntry* victim;
    if (parc->height <= CachedHeight) {
        *mustFree = FALSE;
        ArcCacheEntry* cent = lastCacheHit;
        if (cent->lw == lw && cent->width == parc->width && cent->height == parc->height) {
            cent->lrustamp = ++lrustamp;
            return cent->spdata;
        }
        victim = &arcCache[0];
        // One pass looks for a match and for the oldest stamp. Emptied entries have stamp 0, so
        // they are taken first, and lw 0, which no request can match since lw is at least 1 here.
        for (ArcCacheEntry& e : arcCache) {
            if (e.lw == lw && e.width == parc->width && e.height == parc->height) {
                e.lrustamp = ++lrustamp;
                lastCacheHit = &e;
                return e.spdata;
            }
            if (e.lrustamp < victim->lrustamp) victim = &e;
        }
        if (!cacheType) {
            cacheType = CreateNewResourceType(miFreeArcCache);
            (void)AddResource(FakeClientID(0), cacheType, nullptr);
        }
    } else {
        *mustFree = FALSE;
        if (tallEntry.lw == lw && tallEntry.width == parc->width &&
            tallEntry.height == parc->height) {
            tallEntry.lrustamp = ++lrustamp;
            return tallEntry.spdata;
        }
        victim = &tallEntry;
    }
    int k = (parc->height >> 1) + ((lw - 1) >> 1);
    WideEllipseSpans* spdata = victim->spdata;
    // The table's size depends on k alone, so an entry with the same k is overwritten in place.
    // Height 10 with lw 4 gives k = 5 + 1 = 6 and room for 8 rows.
    if (!spdata || spdata->k != k) {
        if (spdata) Xfree(spdata);
        victim->spdata = nullptr;
        unsigned long bytes =
            sizeof(WideEllipseSpans) + sizeof(WideEllipseRow) * (static_cast<unsigned long>(k) + 2);
        spdata = static_cast<WideEllipseSpans*>(Xalloc(bytes));
        if (!spdata) {
            victim->lrustamp = 0;
            victim->lw = 0;
            return nullptr;
        }
        // The rows lie right behind the header in the same block, so one Xfree releases both.
        spdata->spans = reinterpret_cast<WideEllipseRow*>(spdata + 1);
        spdata->k = k;
        victim->spdata = spdata;
    }
    spdata->top = !(lw & 1) && !(parc->width & 1);
    spdata->bot = !(parc->height & 1);
    victim->lrustamp = ++lrustamp;
    victim->lw = static_cast<unsigned short>(lw);
    victim->width = parc->width;
    victim->height = parc->height;
    if (victim != &tallEntry) lastCacheHit = victim;
    if (parc->width == parc->height)
        miComputeCircleSpans(lw, parc, spdata);
    else
        miComputeEllipseSpans(lw, parc, spdata);
    return spdata;
}

void miFillWideEllipse(Drawable* pDraw, GC* pGC, const Arc* parc) {
    const int lw = pGC->lineWidth ? pGC->lineWidth : 1;
    if (miArcOutOfSight(*parc, lw + 4.0, miDrawableBounds(pDraw, pGC))) return;
    Bool mustFree;
    WideEllipseSpans* spdata = miComputeWideEllipse(pGC->lineWidth, parc, &mustFree);
    if (!spdata) return;
    XPtr<WideEllipseSpans> owned(mustFree ? spdata : nullptr);
    if (!miWideEllipseRowsFit(spdata)) return;
    long xorg = parc->x + (parc->width >> 1);
    long yorgu = parc->y + (parc->height >> 1);
    long yorgl = yorgu + (parc->height & 1);
    if (pGC->miTranslate) {
        xorg += pDraw->x;
        yorgu += pDraw->y;
        yorgl += pDraw->y;
    }
    yorgu -= spdata->k;
    yorgl += spdata->k;
    // Only the lines the clip shows are visited: row r of the table lies on
    // line yorgu + r above and yorgl - r below.
    const SpanBounds seen = miSpanBounds(pDraw, pGC);
    const long rows = static_cast<long>(spdata->count1) + spdata->count2;
    auto clampRows = [rows](long lo, long hi, long* from, long* to) {
        *from = std::max(lo, 0L);
        *to = std::min(hi, rows - 1);
    };
    long uFrom, uTo, lFrom, lTo;
    // Both ends are inclusive. A half wholly outside the clip gets from greater than to, which
    // counts as no rows and skips its loop.
    clampRows(seen.y1 - yorgu, seen.y2 - yorgu, &uFrom, &uTo);
    clampRows(yorgl - seen.y2, yorgl - seen.y1, &lFrom, &lTo);
    const long shown = std::max(0L, uTo - uFrom + 1) + std::max(0L, lTo - lFrom + 1);
    // Every shown row gives at most two spans, besides the top, hole and
    // centre ones.
    unsigned long size = 2 * static_cast<unsigned long>(shown) + 6;
    if (!ellipseOut.Room(size)) return;
    Point* points = ellipseOut.points;
    int* widths = ellipseOut.widths;
    unsigned long n = 0;
    auto put = [&](long x, long y, long w) {
        if (w > 0 && y >= seen.y1 && y <= seen.y2 && n < size &&
            mipoly::PutSpan(&points[n], &widths[n], x, x + w, y))
            n++;
    };
    const WideEllipseRow* rowsAt = spdata->spans;
    if (spdata->top) {
        put(xorg, yorgu - 1, 1);
        // Stepping past the top pixel's row makes index r agree with count1 and count2, and puts
        // the centre row at index rows.
        rowsAt++;
    }
    auto putRow = [&](long r, long y) {
        const WideEllipseRow& row = rowsAt[r];
        put(xorg + row.lx, y, row.lw);
        // Rows before count1 hold leftovers in rx and rw, so these are read only for split rows.
        if (r >= spdata->count1) put(xorg + row.rx, y, row.rw);
    };
    for (long r = uFrom; r <= uTo; r++)
        putRow(r, yorgu + r);
    if (spdata->hole) put(xorg, yorgl - spdata->count1, 1);
    for (long r = lFrom; r <= lTo; r++)
        putRow(r, yorgl - r);
    if (spdata->bot) {
        const WideEllipseRow& row = rowsAt[rows];
        put(xorg + row.lx, yorgu + rows, row.lw);
        if (row.rw > 0) put(xorg + row.rx, yorgu + rows, row.rw);
    }
    // The spans are passed as unsorted, since the lower half is written from the bottom up and the
    // centre row comes last.
    if (n) pGC->ops->FillSpans(pDraw, pGC, static_cast<int>(n), points, widths, FALSE);
    ellipseOut.Trim();
}

int miFreeArcCache(pointer, XID id) {
    // A nonzero id means the resource itself is going away, so the type is forgotten and a later
    // miss registers anew. With id 0 the tables are freed but the registration stays.
    if (id) cacheType = 0;
    auto empty = [](ArcCacheEntry& e) {
        if (e.spdata) {
            e.lrustamp = 0;
            e.lw = 0;
            Xfree(e.spdata);
            e.spdata = nullptr;
        }
    };
    for (ArcCacheEntry& e : arcCache)
        empty(e);
    empty(tallEntry);
    lrustamp = 0;
    miForgetArcPieces();
    return Success;
}
