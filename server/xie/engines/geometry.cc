// The Geometry engines: the line scheduling all techniques share and the
// nearest-neighbour, bilinear, antialias and gaussian routines.  Mapped
// coordinates are truncated toward zero after a clamp, so that huge
// values stay outside and NaN, which has no column, is outside too; every
// window is clipped to the mapped source lines before it is read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "xie/engines/engineslots.h"
#include "xie/engines/geometry.h"
#include "xie/runtime/petex.h"
#include "xie/runtime/stripmgr.h"
#include "xie/runtime/technique.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"

namespace {

using std::int64_t;
using std::uint64_t;

// One bit per pixel, least significant first in 32-bit words.
struct Bit {};

struct GeomBand;
struct GeomPvt;
using LineProc = void (*)(const GeomPvt* p, const GeomBand* g, CARD8* const* map, int64_t first,
                          int64_t last, CARD8* dst, uint64_t y);

// What one band needs while its lines are made. InitializeGeom rebuilds it from scratch on each
// start; after that the line routines and GeomBandTurn just read it, until FreeColumns drops the
// tables.
struct GeomBand {
    // Zero for a band that is put in the receptor's bypass mask; the rest of its record then stays
    // zeroed, so line and fill are null and must not be called. ActivateGeom tests this first.
    CARD32 processed;
    CARD32 srcWidth, srcHeight, outWidth, outHeight;
    CARD32 constant;  // integer classes
    float fconstant;  // floats
    // Also the clamp limit in Put. With zero levels it is 0xffffffff, which leaves the full 32-bit
    // range open.
    CARD32 top;       // levels - 1
    CARD16 technique; // what the line routine reads: bits take the box for gaussian
    // Makes one output line. Its map argument is indexed by absolute source line number, and only
    // entries first .. last may be read, since GeomBandTurn maps just those.
    LineProc line;
    LineProc fill;
    // When b = 0 and c = 0, per output column: its source column (its
    // box's first, for antialias), -1 outside; the box's last column; the
    // column's fraction.
    int64_t* columns;
    int64_t* lastColumns;
    double* fractions;
};

// Source coordinates are X = a*x + b*y + tx and Y = c*x + d*y + ty for output pixel x, y. The
// technique here is the one asked for; the one in GeomBand is the one the band really runs, and
// the two differ for bits under gaussian.
struct GeomPvt {
    GeomBand band[3];
    double a, b, c, d, tx, ty;
    CARD16 technique;
    CARD32 radius;
    CARD32 simple;
    double sigma, normalize;
};

GeomPvt* Pvt(PETex* pet) {
    return static_cast<GeomPvt*>(pet->private_);
}

// v truncated toward zero, clamped well inside 64 bits; false for NaN.
bool Trunc(double v, int64_t* out) {
    if (v != v) return false;
    constexpr double limit = 4611686018427387904.0; // 2^62
    *out = static_cast<int64_t>(std::clamp(v, -limit, limit));
    return true;
}

// For bits, pixel 37 is bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
template <typename P> auto Get(const CARD8* line, uint64_t x) {
    if constexpr (std::is_same_v<P, Bit>)
        return static_cast<CARD32>((reinterpret_cast<const CARD32*>(line)[x >> 5] >> (x & 31)) & 1);
    else
        return reinterpret_cast<const P*>(line)[x];
}

// Integer classes are clamped to 0 .. top and then truncated, so a caller that wants rounding adds
// 0.5 first. Floats are stored without a clamp.
template <typename P> void Put(CARD8* line, uint64_t x, const GeomBand* g, double v) {
    if constexpr (std::is_same_v<P, float>) {
        reinterpret_cast<float*>(line)[x] = static_cast<float>(v);
    } else {
        // Written as !(v > 0) so that NaN gives 0 as negative values do. Both limits are tested
        // before the cast because converting an out-of-range double to an integer is undefined.
        CARD32 u = !(v > 0) ? 0 : v >= g->top ? g->top : static_cast<CARD32>(v);
        if constexpr (std::is_same_v<P, Bit>) {
            CARD32* w = reinterpret_cast<CARD32*>(line) + (x >> 5);
            CARD32 m = 1u << (x & 31);
            *w = u ? *w | m : *w & ~m;
        } else {
            reinterpret_cast<P*>(line)[x] = static_cast<P>(u);
        }
    }
}

// Passing the integer constant through Put's double loses nothing, as a double holds any 32-bit
// integer exactly.
template <typename P> void PutConstant(CARD8* line, uint64_t x, const GeomBand* g) {
    if constexpr (std::is_same_v<P, float>)
        reinterpret_cast<float*>(line)[x] = g->fconstant;
    else
        Put<P>(line, x, g, g->constant);
}

// Stands in for the line routine when LineSpan finds no source line to read. It ignores the map,
// which may still describe an earlier output line.
template <typename P>
void FillLine(const GeomPvt*, const GeomBand* g, CARD8* const*, int64_t, int64_t, CARD8* dst,
              uint64_t) {
    for (uint64_t x = 0; x < g->outWidth; x++)
        PutConstant<P>(dst, x, g);
}

// The source point of output pixel x on line y.
struct Point {
    double X, Y;
};
// When b is 0 the y term adds nothing, so X is the same on each line; the column tables rest on
// this.
Point MapPoint(const GeomPvt* p, uint64_t x, uint64_t y) {
    double fx = static_cast<double>(x), fy = static_cast<double>(y);
    return {p->a * fx + (p->b * fy + p->tx), p->c * fx + (p->d * fy + p->ty)};
}

// The source column of output column x, false outside.
template <bool Table> bool Column(const GeomBand* g, uint64_t x, double X, int64_t* i) {
    if constexpr (Table) {
        *i = g->columns[x];
        // BuildColumns has already checked the range and stored -1 for columns outside, so the
        // sign is the whole test.
        return *i >= 0;
    } else {
        return Trunc(X, i) && *i >= 0 && *i < g->srcWidth;
    }
}

template <typename P, bool Table>
void NearestLine(const GeomPvt* p, const GeomBand* g, CARD8* const* map, int64_t first,
                 int64_t last, CARD8* dst, uint64_t y) {
    for (uint64_t x = 0; x < g->outWidth; x++) {
        Point s = MapPoint(p, x, y);
        int64_t i, j;
        // LineSpan covers the whole output line, so on a slanted mapping single pixels can still
        // fall outside the source; each one is tested again before map[j] is read.
        if (Column<Table>(g, x, s.X, &i) && Trunc(s.Y, &j) && j >= first && j <= last) {
            if constexpr (std::is_same_v<P, float>)
                reinterpret_cast<float*>(dst)[x] = Get<P>(map[j], static_cast<uint64_t>(i));
            else
                Put<P>(dst, x, g, Get<P>(map[j], static_cast<uint64_t>(i)));
        } else {
            PutConstant<P>(dst, x, g);
        }
    }
}

template <typename P, bool Table>
void BilinearLine(const GeomPvt* p, const GeomBand* g, CARD8* const* map, int64_t first,
                  int64_t last, CARD8* dst, uint64_t y) {
    for (uint64_t x = 0; x < g->outWidth; x++) {
        Point s = MapPoint(p, x, y);
        int64_t i, j;
        // Both neighbours must be inside: the last column and line give
        // the constant.
        bool inside =
            Table ? (i = g->columns[x]) >= 0 : Trunc(s.X, &i) && i >= 0 && i + 1 < g->srcWidth;
        if (!inside || !Trunc(s.Y, &j) || j < first || j + 1 > last) {
            PutConstant<P>(dst, x, g);
            continue;
        }
        double fx = Table ? g->fractions[x] : s.X - static_cast<double>(i);
        // The four weights add up to 1. With fx = 0.25 and fy = 0.5, fxy is 0.125 and the weights
        // are 0.375 for p00, 0.125 for p01, 0.375 for p10 and 0.125 for p11.
        double fy = static_cast<float>(s.Y - static_cast<double>(j));
        auto ui = static_cast<uint64_t>(i);
        double p00 = Get<P>(map[j], ui), p01 = Get<P>(map[j], ui + 1);
        double p10 = Get<P>(map[j + 1], ui), p11 = Get<P>(map[j + 1], ui + 1);
        double fxy = fx * fy;
        double v = p00 * (1 - fx - fy + fxy) + p01 * (fx - fxy) + p10 * (fy - fxy) + p11 * fxy;
        // Put truncates, so integer pixels get 0.5 added to round to nearest. A bit is set when
        // the weighted value is above one half; exactly one half gives 0.
        if constexpr (std::is_same_v<P, float>)
            Put<P>(dst, x, g, v);
        else if constexpr (std::is_same_v<P, Bit>)
            Put<P>(dst, x, g, v > 0.5 ? 1 : 0);
        else
            Put<P>(dst, x, g, v + 0.5);
    }
}

// The rows or columns lo .. hi of a box, the upper end lowered by one when
// above the lower, clipped to first .. last; false when nothing is left.
bool Span(double low, double high, int64_t first, int64_t last, int64_t* lo, int64_t* hi) {
    if (!Trunc(low, lo) || !Trunc(high, hi)) return false;
    if (*hi > *lo) --*hi;
    *lo = std::max(*lo, first);
    *hi = std::min(*hi, last);
    return *lo <= *hi;
}

// The box the output pixel's unit square covers.
struct Box {
    double x0, x1, y0, y1;
};
// The square's image is a parallelogram with one corner at the mapped point; adding the negative
// and the positive coefficients separately gives its bounding box. With a = 2 and b = 0, pixel 3
// (tx = 0) covers 6.0 to 8.0.
Box BoxOf(const GeomPvt* p, uint64_t x, uint64_t y) {
    Point s = MapPoint(p, x, y);
    return {s.X + std::min(p->a, 0.0) + std::min(p->b, 0.0),
            s.X + std::max(p->a, 0.0) + std::max(p->b, 0.0),
            s.Y + std::min(p->c, 0.0) + std::min(p->d, 0.0),
            s.Y + std::max(p->c, 0.0) + std::max(p->d, 0.0)};
}

template <typename P, bool Table>
void AntialiasLine(const GeomPvt* p, const GeomBand* g, CARD8* const* map, int64_t first,
                   int64_t last, CARD8* dst, uint64_t y) {
    for (uint64_t x = 0; x < g->outWidth; x++) {
        Box box = BoxOf(p, x, y);
        int64_t r0, r1, c0, c1;
        // The comma expression loads c1 and yields true, so the stored first column alone decides
        // whether the pixel is inside.
        bool columns = Table ? (c0 = g->columns[x]) >= 0 && (c1 = g->lastColumns[x], true)
                             : Span(box.x0, box.x1, 0, int64_t{g->srcWidth} - 1, &c0, &c1);
        if (!columns || !Span(box.y0, box.y1, first, last, &r0, &r1)) {
            PutConstant<P>(dst, x, g);
            continue;
        }
        // 64 bits: a large box of 32-bit pixels passes 32.
        std::conditional_t<std::is_same_v<P, float>, long double, uint64_t> sum = 0;
        for (int64_t r = r0; r <= r1; r++)
            for (int64_t k = c0; k <= c1; k++)
                sum += Get<P>(map[r], static_cast<uint64_t>(k));
        // Never zero, since Span and the tables give a non-empty range in both directions, so the
        // divisions below are sound.
        auto count = static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1);
        if constexpr (std::is_same_v<P, float>)
            Put<P>(dst, x, g, static_cast<double>(sum / count));
        else if constexpr (std::is_same_v<P, Bit>)
            Put<P>(dst, x, g, 8 * sum / 7 >= count ? 1 : 0);
        else
            Put<P>(dst, x, g, static_cast<double>(sum / count));
    }
}

// Sums a window of 2r by 2r source pixels around the mapped point, each weighted by its distance.
// Pixels outside the source add nothing, and the fixed normalize factor is applied whether or not
// the window was clipped.
template <typename P>
void GaussianLine(const GeomPvt* p, const GeomBand* g, CARD8* const* map, int64_t first,
                  int64_t last, CARD8* dst, uint64_t y) {
    const int64_t r = p->radius;
    // The weight is 2^(-d²/sigma²) in the simple form and e^(-d²/(2*sigma²)) otherwise. With sigma
    // = 2 and d² = 4 that is 0.5 against about 0.607.
    const double m = (p->simple ? -1.0 : -0.5) / (p->sigma * p->sigma);
    for (uint64_t x = 0; x < g->outWidth; x++) {
        Point s = MapPoint(p, x, y);
        int64_t i0, k0;
        // With r = 2 and X = 10.3 the first column is trunc(9.3) = 9 and the last 9 + 3 = 12, two
        // on either side of the point.
        if (!Trunc(s.Y - static_cast<double>(r - 1), &i0) ||
            !Trunc(s.X - static_cast<double>(r - 1), &k0)) {
            PutConstant<P>(dst, x, g);
            continue;
        }
        // The ends are taken from the starts before these are clipped; the other order would push
        // the window further into the source. With r = 3 and X = -0.5 the start is -2 and the end
        // 3, so columns 0 .. 3 remain.
        int64_t i1 = std::min(i0 + 2 * r - 1, last),
                k1 = std::min(k0 + 2 * r - 1, int64_t{g->srcWidth} - 1);
        i0 = std::max(i0, first);
        k0 = std::max<int64_t>(k0, 0);
        if (i0 > i1 || k0 > k1) {
            PutConstant<P>(dst, x, g);
            continue;
        }
        long double sum = 0;
        for (int64_t i = i0; i <= i1; i++)
            for (int64_t k = k0; k <= k1; k++) {
                double du = static_cast<double>(k) - s.X, dv = static_cast<double>(i) - s.Y;
                double e = m * (du * du + dv * dv);
                double w = p->simple ? std::pow(2.0, e) : std::exp(e);
                sum += static_cast<long double>(w) * Get<P>(map[i], static_cast<uint64_t>(k));
            }
        Put<P>(dst, x, g, static_cast<double>(p->normalize * sum));
    }
}

// The source lines output line y reads, clipped to the source; false when
// it reads none.
bool LineSpan(const GeomPvt* p, const GeomBand* g, uint64_t y, int64_t* lo, int64_t* hi) {
    double low = 0, high = 0;
    bool ok = true;
    // Y changes linearly along an output line, so its extremes lie at the first and last pixel and
    // the ones between need no look.
    for (uint64_t x : {uint64_t{0}, uint64_t{g->outWidth} - 1}) {
        double l, h;
        // Tests the band's own technique, so that bits under gaussian get the box their line
        // routine reads.
        if (g->technique == xieTecGeomAntialias) {
            Box box = BoxOf(p, x, y);
            l = box.y0;
            h = box.y1;
        } else {
            l = h = MapPoint(p, x, y).Y;
            if (g->technique == xieTecGeomGaussian) {
                l -= static_cast<double>(p->radius) - 1;
                h = l;
            }
        }
        // A NaN differs from itself. It is caught here because min and max would not reliably pass
        // it on to Trunc.
        ok = ok && l == l && h == h;
        low = x ? std::min(low, l) : l;
        high = x ? std::max(high, h) : h;
    }
    if (!ok || !Trunc(low, lo) || !Trunc(high, hi)) return false;
    // Bilinear also reads the line below. Gaussian adds its window height after truncation,
    // exactly as GaussianLine does, so that both arrive at the same last line.
    if (g->technique == xieTecGeomBilinearInterp) ++*hi;
    if (g->technique == xieTecGeomGaussian) *hi += 2 * int64_t{p->radius} - 1;
    *lo = std::max<int64_t>(*lo, 0);
    *hi = std::min<int64_t>(*hi, int64_t{g->srcHeight} - 1);
    return *lo <= *hi;
}

// Sets the band's technique as well as its routines, so it has to run before BuildColumns and
// LineSpan, which both read it.
template <typename P, bool Table> void Choose(GeomBand* g, CARD16 technique) {
    g->fill = FillLine<P>;
    g->technique = technique;
    switch (technique) {
    case xieTecGeomBilinearInterp:
        g->line = BilinearLine<P, Table>;
        break;
    case xieTecGeomAntialias:
        g->line = AntialiasLine<P, Table>;
        break;
    case xieTecGeomGaussian:
        // Bits are averaged over the box instead.
        if constexpr (std::is_same_v<P, Bit>) {
            g->line = AntialiasLine<P, false>;
            g->technique = xieTecGeomAntialias;
        } else {
            g->line = GaussianLine<P>;
        }
        break;
    // Nearest neighbour also serves technique 0, which InitializeGeom stores when the element has
    // no technique vector.
    default:
        g->line = NearestLine<P, Table>;
    }
}

template <typename P> void Choose(GeomBand* g, CARD16 technique, bool table) {
    if (table)
        Choose<P, true>(g, technique);
    else
        Choose<P, false>(g, technique);
}

// Has to cope with null tables: most techniques fill just some of the three, and BuildColumns
// calls it when an allocation has failed halfway.
void FreeColumns(GeomBand* g) {
    g->columns = static_cast<int64_t*>(XieFree(g->columns));
    g->lastColumns = static_cast<int64_t*>(XieFree(g->lastColumns));
    g->fractions = static_cast<double*>(XieFree(g->fractions));
}

// The column tables of a band whose columns do not move from line to line;
// false when memory runs out.
bool BuildColumns(const GeomPvt* p, GeomBand* g) {
    const uint64_t n = g->outWidth;
    const bool box = g->technique == xieTecGeomAntialias;
    const bool bilinear = g->technique == xieTecGeomBilinearInterp;
    g->columns = static_cast<int64_t*>(XieMalloc(n, sizeof(int64_t)));
    if (box) g->lastColumns = static_cast<int64_t*>(XieMalloc(n, sizeof(int64_t)));
    if (bilinear) g->fractions = static_cast<double*>(XieMalloc(n, sizeof(double)));
    if (!g->columns || (box && !g->lastColumns) || (bilinear && !g->fractions)) {
        FreeColumns(g);
        return false;
    }
    // Signed, so that the comparisons with columns that may be negative stay signed.
    const int64_t width = g->srcWidth;
    for (uint64_t x = 0; x < n; x++) {
        int64_t i = -1, last = -1;
        if (box) {
            Box b = BoxOf(p, x, 0);
            if (!Span(b.x0, b.x1, 0, width - 1, &i, &last)) i = -1;
            g->lastColumns[x] = last;
        } else {
            double X = MapPoint(p, x, 0).X;
            // Bilinear needs a right neighbour, so with a width of 10 column 8 is the last one
            // accepted; nearest accepts 9.
            if (!Trunc(X, &i) || i < 0 || i + (bilinear ? 1 : 0) >= width) i = -1;
            // For a column outside this is computed from -1 and means nothing; BilinearLine looks
            // at the column first and never uses it.
            if (bilinear) g->fractions[x] = X - static_cast<double>(i);
        }
        g->columns[x] = i;
    }
    return true;
}

Bool CreateGeom(FloDef* flo, PEDef* ped) {
    return MakePETex(flo, ped, sizeof(GeomPvt), FALSE, FALSE);
}

// Copies the parameters, then sets up each processed band in a fixed order: sizes and constants,
// routines, column tables, and last the input threshold, which needs all of the former.
Bool InitializeGeom(FloDef* flo, PEDef* ped) {
    PETex* pet = ped->peTex;
    GeomPvt* p = Pvt(pet);
    const auto* def = static_cast<const GeometryDef*>(ped->elemPvt);
    p->a = def->a;
    p->b = def->b;
    p->c = def->c;
    p->d = def->d;
    p->tx = def->tx;
    p->ty = def->ty;
    // Decides which line routine the bands get. The vectors at the end of the file share their
    // functions, so the choice is made here and not by the slot called.
    p->technique = ped->techVec ? ped->techVec->number : 0;
    if (p->technique == xieTecGeomGaussian) {
        const auto* gp = static_cast<const GeomGaussianPvt*>(ped->techPvt);
        if (!gp) {
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
        p->radius = gp->radius;
        p->simple = gp->simple;
        p->sigma = gp->sigma;
        p->normalize = gp->normalize;
    }
    Receptor* rcp = &pet->receptor[0];
    CARD8 bypass = 0;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++)
        if (!def->processed[b]) bypass |= static_cast<CARD8>(1u << b);
    rcp->bypass = bypass;
    for (CARD8 b = 0; b < ped->outBands && b < 3; b++) {
        GeomBand* g = &p->band[b];
        // Frees the tables of an earlier start before the record is cleared, which would lose
        // them. It reads the pointers before anything here has set them, so on the first start the
        // private block must be zeroed.
        FreeColumns(g);
        *g = GeomBand{};
        if (!def->processed[b]) continue;
        const FormatRec& in = ped->inFlo[0].inFormat[b];
        const FormatRec& out = ped->outFormat[b];
        g->processed = 1;
        g->srcWidth = in.width;
        g->srcHeight = in.height;
        g->outWidth = out.width;
        g->outHeight = out.height;
        g->top = out.levels ? out.levels - 1 : 0xffffffffu;
        double c = def->constant[b];
        // Rounded, and never past the levels.
        double top = static_cast<double>(g->top);
        // With top = 255, a constant of 100.6 gives 101, 254.6 gives 255, and negative values or
        // NaN give 0.
        g->constant = !(c > 0) ? 0 : c + 0.5 >= top ? g->top : static_cast<CARD32>(c + 0.5);
        g->fconstant = static_cast<float>(c);
        // Columns stay put from line to line when b = 0 and c = 0.
        bool table = p->b == 0 && p->c == 0 && p->technique != xieTecGeomGaussian &&
                     in.dataClass != BIT_PIXEL;
        switch (in.dataClass) {
        case UNCONSTRAINED:
            Choose<float>(g, p->technique, table);
            break;
        case BIT_PIXEL:
            Choose<Bit>(g, p->technique, table);
            break;
        case BYTE_PIXEL:
            Choose<CARD8>(g, p->technique, table);
            break;
        case PAIR_PIXEL:
            Choose<CARD16>(g, p->technique, table);
            break;
        case QUAD_PIXEL:
            Choose<CARD32>(g, p->technique, table);
            break;
        default:
            ErrGeneric(flo, ped, xieErrNoFloImplementation);
            return FALSE;
        }
        if (table && !BuildColumns(p, g)) {
            ErrGeneric(flo, ped, xieErrNoFloAlloc);
            return FALSE;
        }
        int64_t lo = 0, hi = 0;
        CARD32 threshold = LineSpan(p, g, 0, &lo, &hi) ? static_cast<CARD32>(hi + 1) : 1;
        if (!InitBand(flo, ped, &rcp->band[b], in.height, std::max<CARD32>(threshold, 1), -1))
            return FALSE;
    }
    return InitEmitter(flo, ped, 0, -1);
}

// Makes as many output lines as the source lines at hand allow, then tells the strip manager what
// may go and how much input the next turn needs. The output cursor is the only state carried
// between turns.
void GeomBandTurn(FloDef* flo, PETex* pet, CARD8 b) {
    GeomPvt* p = Pvt(pet);
    const GeomBand* g = &p->band[b];
    Band* in = &pet->receptor[0].band[b];
    Band* out = &pet->emitter[b];
    int64_t lo = 0, hi = 0;
    while (!FloErrorCode(flo) && out->curUnit < g->outHeight) {
        uint64_t y = out->curUnit;
        bool reads = LineSpan(p, g, y, &lo, &hi);
        if (reads) {
            // The last source line needed is not here yet; leave, so that the threshold below can
            // ask for it.
            if (in->keptEnd <= hi) break;
            // A line already released cannot be read again, so this is an error and not a reason
            // to wait. The release step below must therefore never pass the first line of a later
            // output line.
            if (lo < in->keptStart) {
                ErrGeneric(flo, pet->peDef, xieErrNoFloImplementation);
                return;
            }
            if (!flo->stripVec->map_data(flo, pet, in, static_cast<CARD32>(lo),
                                         static_cast<CARD32>(lo), static_cast<CARD32>(hi - lo + 1),
                                         FALSE))
                break;
        }
        CARD8* dst = DstLine(flo, pet, out);
        if (!dst) break;
        (reads ? g->line : g->fill)(p, g, in->lineMap, lo, hi, dst, y);
        // A strip handed on lets its consumers run before more is made.
        if (!NextDstLine(flo, pet, out)) break;
    }
    if (FloErrorCode(flo)) return;
    if (out->curUnit >= g->outHeight) {
        // The rest of the source is not needed.
        flo->stripVec->disable_src(flo, pet, in, TRUE);
        if (pet->emitting & (1u << b)) FinishOutput(flo, pet, out);
        return;
    }
    bool reads = LineSpan(p, g, out->curUnit, &lo, &hi);
    // While the map runs down the source every line is kept; else those
    // before the next line's first are done with.
    CARD32 from = in->keptStart;
    // With d >= 0 the first line read never moves up as y grows, so lines before lo are done with.
    // With d < 0 later output lines read further up, and nothing is released early. An output line
    // that reads nothing releases nothing either.
    if (p->d >= 0 && reads && lo > in->keptStart)
        from = static_cast<CARD32>(std::min<int64_t>(lo, in->keptEnd));
    in->curUnit = from;
    in->curData = nullptr;
    in->threshold = reads && hi >= from ? static_cast<CARD32>(hi + 1 - from) : 1;
    flo->stripVec->free_data(flo, pet, in);
}

// Bands advance independently, each at the pace of its own input; an error in one stops those
// after it.
int ActivateGeom(FloDef* flo, PEDef* ped, PETex* pet) {
    const GeomPvt* p = Pvt(pet);
    // A band nobody takes any more has let its input go.
    for (CARD8 b = 0; b < ped->outBands && b < 3 && !FloErrorCode(flo); b++)
        if ((pet->scheduledBands & pet->emitting & (1u << b)) && p->band[b].processed)
            GeomBandTurn(flo, pet, b);
    return !FloErrorCode(flo);
}

// The tables are allocated apart from the private block, so the shared reset does not know of
// them. InitializeGeom builds them anew on the next start.
Bool ResetGeom(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex)
        for (GeomBand& g : Pvt(pet)->band)
            FreeColumns(&g);
    return ResetReceptorsAndEmitter(flo, ped);
}

// The tables must go first: their pointers live in the private block, which is reached through the
// peTex that DestroyEngine releases.
Bool DestroyGeom(FloDef* flo, PEDef* ped) {
    if (PETex* pet = ped->peTex)
        for (GeomBand& g : Pvt(pet)->band)
            FreeColumns(&g);
    return DestroyEngine(flo, ped);
}

} // namespace

// Both vectors hold the same functions. NoFlush suffices because GeomBandTurn finishes each band's
// output itself once its last line is made.
const EngineVector NearestNeighborVec = {CreateGeom, InitializeGeom, ActivateGeom,
                                         NoFlush,    ResetGeom,      DestroyGeom};
const EngineVector AntiAliasVec = {CreateGeom, InitializeGeom, ActivateGeom,
                                   NoFlush,    ResetGeom,      DestroyGeom};
