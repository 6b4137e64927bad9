// Wide and dashed arcs: a request is planned as pieces per dash phase,
// with the joins and caps between them, then each rendered group of pieces
// is drawn through the span accumulator (or a scratch bitmap for raster
// functions that must touch each pixel once).
#include "render/miarc.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/screen/screen.h"
#include "render/mifillarc.h"
#include "render/miwideline.h"
#include "render/mizerarc.h"

namespace {

bool arcReuse = true;

constexpr double Epsilon = 0.000001;
constexpr int RightEnd = 0;
constexpr int LeftEnd = 1;
constexpr int GrowBy = 20;

// How far from its ellipse an arc, with its caps, can draw.
double SightMargin(const GC* pGC) {
    return pGC->lineWidth + 4.0;
}

bool UnequalD(double a, double b) {
    return std::fabs(a - b) > Epsilon;
}

bool SamePoint(const PolyVertex& a, const PolyVertex& b) {
    return a.x == b.x && a.y == b.y;
}

int ClampExtent(int a) {
    return std::clamp(a, -FULLCIRCLE, FULLCIRCLE);
}

int NormalizeStart(int a) {
    a %= FULLCIRCLE;
    return a < 0 ? a + FULLCIRCLE : a;
}

// The second point's direction from the centre less the first's, in
// (-180, 180].
double angleBetween(PolyVertex center, PolyVertex point1, PolyVertex point2) {
    double a1 = miDatan2(-(point1.y - center.y), point1.x - center.x);
    double a2 = miDatan2(-(point2.y - center.y), point2.x - center.x);
    double a = a2 - a1;
    if (a <= -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}

// Whether a join or cap inside the box (drawable coordinates) can reach
// the drawable: one far off costs nothing, however wide the line.
bool Shows(Drawable* pDraw, GC* pGC, double xmin, double ymin, double xmax, double ymax) {
    ArcTarget t = miArcTarget(pDraw, pGC);
    return !(xmax + t.xoff < t.left - 1 || xmin + t.xoff > t.right + 1 ||
             ymax + t.yoff < t.top - 1 || ymin + t.yoff > t.bottom + 1);
}

bool PolyShows(Drawable* pDraw, GC* pGC, const PolyVertex* pts, int n, double xo, double yo) {
    double xmin = pts[0].x, xmax = pts[0].x, ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 1; i < n; i++) {
        xmin = std::min(xmin, pts[i].x);
        xmax = std::max(xmax, pts[i].x);
        ymin = std::min(ymin, pts[i].y);
        ymax = std::max(ymax, pts[i].y);
    }
    return Shows(pDraw, pGC, xmin + xo, ymin + yo, xmax + xo, ymax + yo);
}

void translateBounds(ArcFace* b, int x, int y, double fx, double fy) {
    double dx = x + fx, dy = y + fy;
    b->clock.x -= dx;
    b->clock.y -= dy;
    b->center.x -= dx;
    b->center.y -= dy;
    b->counterClock.x -= dx;
    b->counterClock.y -= dy;
}

// An arc with no width or no height: a rectangle of the line width along
// the segment it degenerates to.
void drawZeroArc(Drawable* pDraw, GC* pGC, const Arc* tarc, int lw, ArcFace* left, ArcFace* right) {
    double w = tarc->width / 2.0, h = tarc->height / 2.0, l = lw / 2.0;
    int extent = ClampExtent(tarc->angle2);
    double sa = -tarc->angle1 / 64.0;
    double ea = -(tarc->angle1 + extent) / 64.0;
    double startx = 0, starty = 0, endx = 0, endy = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    double a = sa;
    for (bool first = true;; first = false) {
        double x = w * miDcos(a), y = h * miDsin(a);
        if (first) {
            startx = xmin = xmax = x;
            starty = ymin = ymax = y;
        } else {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
        if (a == ea) {
            endx = x;
            endy = y;
            break;
        }
        if (extent < 0) {
            double f = std::floor(a / 90.0);
            a = f == std::floor(ea / 90.0) ? ea : 90.0 * (f + 1);
        } else {
            double c = std::ceil(a / 90.0);
            a = c == std::ceil(ea / 90.0) ? ea : 90.0 * (c - 1);
        }
    }
    double dx = l, dy = l;
    if ((endx - startx) + (endy - starty) < 0) {
        dx = -dx;
        dy = -dy;
    }
    if (h != 0) {
        dy = 0;
        dx = -dx;
    } else {
        dx = 0;
    }
    if (right) {
        right->center = {startx, starty};
        right->clock = {startx - dx, starty - dy};
        right->counterClock = {startx + dx, starty + dy};
    }
    if (left) {
        left->center = {endx, endy};
        left->clock = {endx + dx, endy + dy};
        left->counterClock = {endx - dx, endy - dy};
    }
    if (ymin != ymax) {
        xmin = -l;
        xmax = l;
    } else {
        ymin = -l;
        ymax = l;
    }
    if (xmax == xmin || ymax == ymin) return;
    long x1 = miICeil(xmin + w) + tarc->x, y1 = miICeil(ymin + h) + tarc->y;
    long x2 = miICeil(xmax + w) + tarc->x, y2 = miICeil(ymax + h) + tarc->y;
    // What a rectangle can hold of it.
    x1 = std::max(x1, -32768L);
    y1 = std::max(y1, -32768L);
    x2 = std::min(x2, x1 + 65535);
    y2 = std::min(y2, y1 + 65535);
    if (x2 <= x1 || y2 <= y1 || x1 > 32767 || y1 > 32767) return;
    Rectangle rect = {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<CARD16>(x2 - x1),
                      static_cast<CARD16>(y2 - y1)};
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);
}

// Path length along the ellipse at every whole degree of a quadrant.
struct ArcDashMap {
    double map[91];
};

// The cosine and sine of each whole degree of a quadrant, as miDcos and
// miDsin give them: every dash map needs the same 91 of each.
struct DegreeTable {
    double cos[91], sin[91];
    DegreeTable() {
        for (int d = 0; d <= 90; d++) {
            cos[d] = miDcos(d);
            sin[d] = miDsin(d);
        }
    }
};

void computeDashMap(const Arc* arcp, ArcDashMap* map) {
    static const DegreeTable degrees;
    double w = arcp->width / 2.0, h = arcp->height / 2.0;
    double prevx = 0, prevy = 0;
    for (int di = 0; di <= 90; di++) {
        double x = w * degrees.cos[di], y = h * degrees.sin[di];
        map->map[di] = di == 0 ? 0 : map->map[di - 1] + std::hypot(x - prevx, y - prevy);
        prevx = x;
        prevy = y;
    }
}

double angleToLength(int angle, const ArcDashMap* map) {
    double sidelen = map->map[90];
    double len = 0;
    bool oddSide = false;
    if (angle >= 0) {
        while (angle >= QUADRANT) {
            angle -= QUADRANT;
            len += sidelen;
            oddSide = !oddSide;
        }
    } else {
        while (angle < 0) {
            angle += QUADRANT;
            len -= sidelen;
            oddSide = !oddSide;
        }
    }
    if (oddSide) angle = QUADRANT - angle;
    int di = angle / 64, excess = angle % 64;
    double dlen = map->map[di];
    if (excess > 0) dlen += (map->map[di + 1] - map->map[di]) * excess / 64.0;
    return oddSide ? len + (sidelen - dlen) : len + dlen;
}

int lengthToAngle(double len, const ArcDashMap* map) {
    double sidelen = map->map[90];
    if (sidelen == 0) return len >= 0 ? 2 * FULLCIRCLE : -2 * FULLCIRCLE;
    int angle = 0;
    bool oddSide = false;
    if (len >= 0) {
        while (len >= sidelen) {
            angle += QUADRANT;
            len -= sidelen;
            oddSide = !oddSide;
        }
    } else {
        while (len < 0) {
            angle -= QUADRANT;
            len += sidelen;
            oddSide = !oddSide;
        }
    }
    if (oddSide) len = sidelen - len;
    // The last whole degree short of len (the map never falls): near the
    // degree len's share of the side gives, as the path grows nearly
    // evenly; else found in steps the compiler makes without branches.
    int a0 = static_cast<int>(std::clamp(len / sidelen * 90.0, 0.0, 89.0));
    const auto shortOf = [&](int a) { return a == 0 || len > map->map[a]; };
    for (int n = 0; n < 6 && !shortOf(a0); n++)
        a0--;
    for (int n = 0; n < 6 && a0 < 89 && shortOf(a0 + 1); n++)
        a0++;
    if (!shortOf(a0) || (a0 < 89 && shortOf(a0 + 1))) {
        a0 = 0;
        for (int step = 64; step; step >>= 1) {
            const int a = a0 + step;
            a0 = (a < 90 && len > map->map[a < 90 ? a : 0]) ? a : a0;
        }
    }
    double step = map->map[a0 + 1] - map->map[a0];
    int e = step > 0 ? static_cast<int>(64.0 * (len - map->map[a0]) / step + 64.0 * a0) : 64 * a0;
    return oddSide ? angle + QUADRANT - e : angle + e;
}

int computeAngleFromPath(int startAngle, int endAngle, const ArcDashMap* map, int* lenp,
                         bool backwards) {
    int a0 = startAngle, a1 = endAngle;
    int len = *lenp;
    if (backwards) {
        a0 = FULLCIRCLE - a0;
        a1 = FULLCIRCLE - a1;
    }
    if (a1 < a0) a1 += FULLCIRCLE;
    double l0 = angleToLength(a0, map);
    int a = lengthToAngle(l0 + len, map);
    if (a > a1) {
        a = a1;
        len -= static_cast<int>(angleToLength(a1, map) - l0);
    } else {
        len = 0;
    }
    if (backwards) a = FULLCIRCLE - a;
    *lenp = len;
    return a;
}

// Where along an arc its pieces can reach the bounds: the angles, in
// degrees within each quadrant, of the ellipse's points inside the bounds
// widened by the line width, read as angles on the ellipse's circle and as
// directions from its centre (both readings are kept).
struct ArcSight {
    int n = 0;
    double lo[8], hi[8];
    bool all = false; // every quadrant seen whole
};

// The inverse functions' answers for where the ellipse's coordinate
// c + r * f(t) lies in [lo, hi], with f cosine (x) or minus sine (y,
// downwards), in degrees: the same for every quadrant.
struct AxisRange {
    bool isX, flat, none;
    double c, lo, hi;
    double t1, t2;

    AxisRange(bool x, double c_, double r, double lo_, double hi_)
        : isX(x), flat(r <= 0), none(false), c(c_), lo(lo_), hi(hi_), t1(0), t2(0) {
        if (flat) return;
        const double deg = 180.0 / M_PI;
        if (isX) {
            // cos t in [v1, v2]: t in [acos v2, acos v1] or its mirror past 180.
            const double v1 = (lo - c) / r, v2 = (hi - c) / r;
            none = v1 > 1 || v2 < -1;
            if (none) return;
            t1 = std::acos(std::min(v2, 1.0)) * deg;
            t2 = std::acos(std::max(v1, -1.0)) * deg;
        } else {
            // sin t in [v1, v2]: t in [asin v1, asin v2], mirrored about 90
            // in the second and third quadrants.
            const double v1 = (c - hi) / r, v2 = (c - lo) / r;
            none = v1 > 1 || v2 < -1;
            if (none) return;
            t1 = std::asin(std::max(v1, -1.0)) * deg;
            t2 = std::asin(std::min(v2, 1.0)) * deg;
        }
    }

    // The angles of [qa, qb] (quadrant q) where it lies there; false when
    // there are none.  Each quadrant is monotonic, so the answer is one
    // stretch.
    bool Quadrant(int q, double* from, double* to) const {
        const double qa = 90.0 * q, qb = qa + 90.0;
        if (flat) {
            *from = qa;
            *to = qb;
            return lo <= c && c <= hi;
        }
        if (none) return false;
        double a, b;
        if (isX) {
            a = q < 2 ? t1 : 360.0 - t2;
            b = q < 2 ? t2 : 360.0 - t1;
        } else if (q == 1 || q == 2) {
            a = 180.0 - t2;
            b = 180.0 - t1;
        } else {
            a = q == 3 ? t1 + 360.0 : t1;
            b = q == 3 ? t2 + 360.0 : t2;
        }
        *from = std::max(a, qa);
        *to = std::min(b, qb);
        return *from <= *to;
    }
};

ArcSight SightOf(const Arc& a, int lw, const SpanBounds& b) {
    ArcSight s;
    const double rx = a.width / 2.0, ry = a.height / 2.0;
    const double cx = a.x + rx, cy = a.y + ry;
    const double m = lw + 4.0;
    const double x1 = b.x1 - m, x2 = b.x2 + m, y1 = b.y1 - m, y2 = b.y2 + m;
    const double rad = M_PI / 180.0;
    auto direction = [&](double t) {
        double d = std::atan2(ry * std::sin(t * rad), rx * std::cos(t * rad)) / rad;
        return d + 360.0 * std::round((t - d) / 360.0);
    };
    const AxisRange xs(true, cx, rx, x1, x2), ys(false, cy, ry, y1, y2);
    double from[4], to[4];
    int quadrant[4];
    int n = 0, whole = 0;
    for (int q = 0; q < 4; q++) {
        double xf, xt, yf, yt;
        if (!xs.Quadrant(q, &xf, &xt)) continue;
        if (!ys.Quadrant(q, &yf, &yt)) continue;
        from[n] = std::max(xf, yf);
        to[n] = std::min(xt, yt);
        if (from[n] > to[n]) continue;
        if (from[n] == 90.0 * q && to[n] == 90.0 * q + 90) whole++;
        quadrant[n++] = q;
    }
    s.all = whole == 4;
    // Seen all round, no piece is looked for: the directions go unasked.
    for (int i = 0; i < n; i++) {
        s.lo[s.n] = from[i];
        s.hi[s.n++] = to[i];
        const double df = s.all ? 90.0 * quadrant[i] : direction(from[i]);
        const double dt = s.all ? df + 90.0 : direction(to[i]);
        s.lo[s.n] = std::min(df, dt);
        s.hi[s.n++] = std::max(df, dt);
    }
    return s;
}

// Whether a piece of the arc (angle1, angle2 in 64ths) can be seen, taken
// two 64ths wider on both sides against rounding: the sight's margin
// already holds all the band, caps and smooth joins of a piece draw.
constexpr double SightSlack = 2 / 64.0;

bool PieceShows(const ArcSight& s, int angle1, int angle2) {
    double t0 = angle1 / 64.0, t1 = (angle1 + angle2) / 64.0;
    if (t1 < t0) std::swap(t0, t1);
    t0 -= SightSlack;
    t1 += SightSlack;
    if (t1 - t0 >= 360.0) return s.n > 0;
    const double turn = std::floor(t0 / 360.0) * 360.0;
    for (int i = 0; i < s.n; i++)
        for (double k = turn - 360.0; k <= turn + 360.0; k += 360.0)
            if (s.lo[i] + k <= t1 && t0 <= s.hi[i] + k) return true;
    return false;
}

} // namespace

void miArcReuse(bool on) {
    arcReuse = on;
}

bool miArcOutOfSight(const Arc& a, double margin, const SpanBounds& b) {
    if (b.x1 > b.x2 || b.y1 > b.y2) return true;
    const double rx = a.width / 2.0, ry = a.height / 2.0;
    const double cx = a.x + rx, cy = a.y + ry;
    // The bounds grown by the margin, about the centre; a pixel spans one
    // unit right and down from its coordinates.
    const double x1 = b.x1 - margin - cx, x2 = b.x2 + 1 + margin - cx;
    const double y1 = b.y1 - margin - cy, y2 = b.y2 + 1 + margin - cy;
    if (x2 < -rx || x1 > rx || y2 < -ry || y1 > ry) return true;
    if (rx <= 0 || ry <= 0) return false;
    // The ellipse is the border between the points inside it and those
    // outside: a box that holds no point of one kind does not meet it.
    auto level = [&](double x, double y) { return (x / rx) * (x / rx) + (y / ry) * (y / ry); };
    const double nx = std::clamp(0.0, x1, x2), ny = std::clamp(0.0, y1, y2);
    if (level(nx, ny) > 1) return true;
    const double fx = std::max(-x1, x2), fy = std::max(-y1, y2);
    return level(fx, fy) < 1;
}

namespace {

// How many 64ths of a degree from angle on, up to most, the clip shows no
// piece of: whole stretches are tried first, then halves down to one unit.
// A stretch that cannot be seen holds no piece that can.
int UnseenUnits(const ArcSight& s, int angle, int most, bool backwards) {
    // Most pieces drawn lie where the clip shows the next unit.
    if (most > 0 && PieceShows(s, NormalizeStart(angle), backwards ? -1 : 1)) return 0;
    // The stretch up to the nearest seen range ahead, taken when the check
    // agrees; else the search below.
    const double a = NormalizeStart(angle) / 64.0;
    const double turn = std::floor(a / 360.0) * 360.0;
    double ahead = INFINITY;
    for (int i = 0; i < s.n; i++)
        for (int t = -2; t <= 2; t++) {
            const double lo = s.lo[i] + turn + 360.0 * t, hi = s.hi[i] + turn + 360.0 * t;
            if (backwards ? lo <= a + SightSlack : hi >= a - SightSlack)
                ahead = std::min(ahead, backwards ? a - SightSlack - hi : lo - SightSlack - a);
        }
    const double units = std::ceil(std::min(ahead, 400.0) * 64.0) - 1;
    if (units > 0) {
        const int n = static_cast<int>(std::min<double>(most, units));
        if (!PieceShows(s, NormalizeStart(angle), backwards ? -n : n)) return n;
    }
    int n = 0;
    for (int block = QUADRANT; block > 0 && n < most;) {
        const int b = std::min(block, most - n);
        const int from = backwards ? angle - n : angle + n;
        if (PieceShows(s, NormalizeStart(from), backwards ? -b : b)) {
            block /= 2;
            continue;
        }
        n += b;
    }
    return n;
}

// Whole dashes of an unseen stretch passed over at once, exactly as the
// walk would step them.  Within one degree of a quadrant the path length
// is linear in the angle, so a dash of length L that starts and ends there
// advances by 64 L / step units, truncated towards the quadrant's end
// (down in even quadrants, up in mirrored odd ones).  A dash that crosses
// into the next degree advances by a mean of the two degrees' 64 L / step,
// weighted by its parts in each: where both truncate to the same advance,
// so does the mean, and a run of such degrees in one quadrant is passed
// over whole cycles of the pattern at a time.  Degrees where 64 L / step
// comes within Tolerance of a whole number are left to the walk.
struct DashJump {
    static constexpr int MaxDashes = 32;
    static constexpr double Tolerance = 1e-3;
    int n = 0;
    int len[MaxDashes];
};

bool SameDashes(const DashJump& a, const DashJump& b) {
    return a.n == b.n && std::equal(a.len, a.len + a.n, b.len);
}

// The advance of every dash in degree cell k (of 64 units, counted from 0
// along the walk), or false when one of them is not safely whole.
bool CellAdvances(const ArcDashMap& map, const DashJump& d, long k, int* adv) {
    const long q = k / 90;
    const bool odd = q & 1;
    const int di = odd ? 89 - static_cast<int>(k % 90) : static_cast<int>(k % 90);
    const double step = map.map[di + 1] - map.map[di];
    // Small arcs are walked as they are: their dashes are few.
    if (!(step >= 1.0)) return false;
    for (int i = 0; i < d.n; i++) {
        const double v = 64.0 * d.len[i] / step;
        const double f = v - std::floor(v);
        if (v < 1.0 || f < DashJump::Tolerance || f > 1 - DashJump::Tolerance) return false;
        adv[i] = static_cast<int>(odd ? std::ceil(v) : std::floor(v));
    }
    return true;
}

// For each degree cell of a turn, whether its advances are safely whole,
// and the last cell of the run it starts: worked out once for an arc size.
struct DashRuns {
    bool ready = false;
    bool ok[360];
    short last[360];

    void Compute(const ArcDashMap& map, const DashJump& d) {
        int adv[DashJump::MaxDashes] = {}, next[DashJump::MaxDashes] = {};
        for (int k = 359; k >= 0; k--) {
            ok[k] = CellAdvances(map, d, k, adv);
            last[k] = static_cast<short>(k);
            if (ok[k] && k < 359 && (k + 1) / 90 == k / 90 && ok[k + 1] &&
                std::equal(adv, adv + d.n, next))
                last[k] = last[k + 1];
            std::copy(adv, adv + d.n, next);
        }
        ready = true;
    }
};

// Moves u (units along the walk) over whole dashes from dash *iDash on,
// each ending at limit or before, within one run of degrees; the phase
// flips once a dash.  The dash that leaves the run is the walk's.
// Dash maps of the sizes met lately, with the shortest 64th of a degree of
// each: requests of a few sizes in turn compute each map once.
struct DashMapEntry {
    bool valid = false;
    CARD16 width = 0, height = 0;
    ArcDashMap map;
    double unit = INFINITY;
    // The runs for the dash list they were worked out with.
    DashRuns runs;
    DashJump runsFor;
};

// Sizes near one another, as the arcs of one request mostly are, fall in
// slots of their own.
constexpr unsigned DashMapEntries = 256;

DashMapEntry& DashMapOf(const Arc& in) {
    static DashMapEntry entries[DashMapEntries];
    DashMapEntry& e = entries[(in.width * 31u + in.height) % DashMapEntries];
    if (e.valid && e.width == in.width && e.height == in.height) return e;
    computeDashMap(&in, &e.map);
    e.unit = INFINITY;
    for (int d = 0; d < 90; d++)
        e.unit = std::min(e.unit, (e.map.map[d + 1] - e.map.map[d]) / 64.0);
    e.runs.ready = false;
    e.width = in.width;
    e.height = in.height;
    e.valid = true;
    return e;
}

void JumpDashes(const ArcDashMap& map, const DashJump& d, const DashRuns& runs, long* u, long limit,
                int* iDash, int* iphase) {
    int adv[DashJump::MaxDashes];
    const long k0 = *u >> 6, turn = k0 - k0 % 360;
    if (!runs.ok[k0 % 360] || !CellAdvances(map, d, k0, adv)) return;
    const long end = std::min(limit, (turn + runs.last[k0 % 360] + 1) * 64 - 1);
    long cycle = 0;
    for (int i = 0; i < d.n; i++)
        cycle += adv[i];
    if (end - *u >= cycle) {
        const long cycles = (end - *u) / cycle;
        *u += cycles * cycle;
        if (d.n & 1) *iphase ^= static_cast<int>(cycles & 1);
    }
    while (*u + adv[*iDash] <= end) {
        *u += adv[*iDash];
        if (++*iDash == d.n) *iDash = 0;
        *iphase = !*iphase;
    }
}

ArcPieceMarks* MarksOf(ArcPhaseList* list, int index);

// Gives every piece a join names, or a cap that draws something, a place
// for its faces.
bool KeepFaces(ArcPhaseList* arcs, int phases, bool capsDraw) {
    int count[2] = {0, 0};
    bool ok = true;
    auto name = [&](int phase, int index) {
        if (phase < 0 || phase >= phases || index < 0 || index >= arcs[phase].narcs) return;
        ArcPieceMarks* m = MarksOf(&arcs[phase], index);
        if (!m) {
            ok = false;
            return;
        }
        if (m->face < 0) m->face = count[phase]++;
    };
    for (int p = 0; p < phases; p++) {
        for (int c = 0; capsDraw && c < arcs[p].ncaps; c++)
            name(p, arcs[p].caps[c].arcIndex);
        for (int j = 0; j < arcs[p].njoins; j++) {
            name(arcs[p].joins[j].phase0, arcs[p].joins[j].arcIndex0);
            name(arcs[p].joins[j].phase1, arcs[p].joins[j].arcIndex1);
        }
    }
    if (!ok) return false;
    for (int p = 0; p < phases; p++) {
        if (!count[p]) continue;
        arcs[p].faces = XcallocArray<ArcFaces>(static_cast<unsigned long>(count[p]));
        if (!arcs[p].faces) return false;
    }
    return true;
}

struct ArcEndpoints {
    double x0, y0, x1, y1;
    int selfJoin;
};

// One piece of a dashed arc as it goes into the plan.
struct PlannedPiece {
    INT16 angle1, angle2;
    unsigned char phase;
    bool capRight, capLeft, selfJoin;
};

// The pieces the last dashed arc was cut into, with what they depend on
// and the state of the dashes after them.
struct ArcPlan {
    struct Key {
        CARD16 width, height;
        INT16 angle1, angle2;
        bool bounded; // the sight, and with it the place, decides
        INT16 x, y;
        int iDash, dashRemaining, iphase;
        bool operator==(const Key&) const = default;
    };
    static constexpr int Room = 128;
    Key key{};
    bool valid = false, recording = false;
    int count = 0;
    PlannedPiece pieces[Room];
    int iDash = 0, dashRemaining = 0, iphase = 0, prevphase = 0;

    bool Matches(const Key& k) const { return valid && key == k; }
    void Start(const Key& k) {
        key = k;
        valid = false;
        recording = true;
        count = 0;
    }
    void Keep(const PlannedPiece& p) {
        if (!recording) return;
        if (count == Room) {
            recording = false;
            return;
        }
        pieces[count++] = p;
    }
    void Finish(int dash, int remaining, int phase, int prev) {
        iDash = dash;
        dashRemaining = remaining;
        iphase = phase;
        prevphase = prev;
        recording = false;
        valid = true;
    }
};

// Grows one of a phase's arrays when it is full: by GrowBy entries, or by
// half its size once that is more, so that the thousands of pieces of a
// finely dashed arc are not copied over and over.
template <typename T> bool Room(T** array, int count, int* size) {
    if (count < *size) return true;
    int more = std::max(GrowBy, *size / 2);
    if (*size > (1 << 28)) return false;
    T* grown = XreallocArray(*array, static_cast<unsigned long>(*size) + more);
    if (!grown) return false;
    *array = grown;
    *size += more;
    return true;
}

// The piece's marks, made when it has none yet; null when there is no room.
ArcPieceMarks* MarksOf(ArcPhaseList* list, int index) {
    ArcPiece& a = list->Piece(index);
    if (a.marks < 0) {
        if (!Room(&list->marks, list->nmarks, &list->markSize)) return nullptr;
        a.marks = list->nmarks;
        list->marks[list->nmarks++] = ArcPieceMarks{};
    }
    return &list->marks[a.marks];
}

ArcPiece* addArc(ArcPhaseList* list, const Arc* xarc) {
    if (!(list->narcs & ArcPieceBlockMask)) {
        // A new block: pieces never move, so a plan of many thousands is
        // never copied as it grows.
        const int block = list->narcs >> ArcPieceBlockShift;
        if (!Room(&list->arcBlocks, block, &list->arcSize)) return nullptr;
        list->arcBlocks[block] = XallocArray<ArcPiece>(ArcPieceBlockMask + 1UL);
        if (!list->arcBlocks[block]) return nullptr;
    }
    ArcPiece* a = &list->Piece(list->narcs++);
    *a = ArcPiece{};
    a->arc = *xarc;
    a->marks = -1;
    return a;
}

void addCap(ArcPhaseList* list, int end, int arcIndex) {
    if (arcIndex < 0 || !Room(&list->caps, list->ncaps, &list->capSize)) return;
    list->caps[list->ncaps++] = {arcIndex, end};
}

void addJoin(ArcPhaseList* list, int end0, int index0, int phase0, int end1, int index1,
             int phase1) {
    if (index0 < 0 || index1 < 0 || !Room(&list->joins, list->njoins, &list->joinSize)) return;
    list->joins[list->njoins++] = {index0, index1, phase0, phase1, end0, end1};
}

} // namespace

double miDcos(double a) {
    if (std::floor(a / 90) == a / 90) {
        int i = static_cast<int>(std::fmod(a / 90.0, 4.0));
        if (i < 0) i += 4;
        static constexpr double cosines[4] = {1, 0, -1, 0};
        return cosines[i];
    }
    return std::cos(a * M_PI / 180.0);
}

double miDsin(double a) {
    if (std::floor(a / 90) == a / 90) {
        int i = static_cast<int>(std::fmod(a / 90.0, 4.0));
        if (i < 0) i += 4;
        static constexpr double sines[4] = {0, 1, 0, -1};
        return sines[i];
    }
    return std::sin(a * M_PI / 180.0);
}

double miDasin(double v) {
    if (v == 0) return 0;
    if (v == 1.0) return 90;
    if (v == -1.0) return -90;
    return std::asin(v) * (180.0 / M_PI);
}

double miDatan2(double dy, double dx) {
    if (dy == 0) return dx >= 0 ? 0.0 : 180.0;
    if (dx == 0) return dy > 0 ? 90.0 : -90.0;
    if (std::fabs(dy) == std::fabs(dx)) {
        if (dy > 0) return dx > 0 ? 45.0 : 135.0;
        return dx > 0 ? 315.0 : 225.0;
    }
    return std::atan2(dy, dx) * (180.0 / M_PI);
}

int miGetArcPts(const FloatArc* parc, int cpt, PolyVertex** ppPts) {
    double st = -parc->angle1, et = -parc->angle2;
    double r = std::max(parc->width, parc->height) / 2.0;
    if (!(r > 0)) return 0;
    if (r < 1.0) r = 1.0;
    double dt = miDasin(1.0 / r);
    double steps = std::fabs(std::trunc(et / dt));
    // A round piece of a line wider than any drawable needs no more.
    if (!(steps < 1 << 22)) return 0;
    int count = static_cast<int>(steps) + 1;
    dt = et / count;
    count++;
    PolyVertex* poly = XreallocArray(*ppPts, static_cast<unsigned long>(cpt) + count);
    if (!poly) return 0;
    *ppPts = poly;
    double cdt = 2 * miDcos(dt);
    double xc = parc->width / 2.0, yc = parc->height / 2.0;
    double x0 = xc * miDcos(st), y0 = yc * miDsin(st);
    double x1 = xc * miDcos(st + dt), y1 = yc * miDsin(st + dt);
    xc += parc->x;
    yc += parc->y;
    poly[cpt] = {x0 + xc, y0 + yc};
    poly[cpt + 1] = {x1 + xc, y1 + yc};
    int i;
    for (i = 2; i < count; i++) {
        double x2 = cdt * x1 - x0, y2 = cdt * y1 - y0;
        poly[cpt + i] = {x2 + xc, y2 + yc};
        x0 = x1;
        y0 = y1;
        x1 = x2;
        y1 = y2;
    }
    poly[cpt + i - 1] = {miDcos(st + et) * parc->width / 2.0 + xc,
                         miDsin(st + et) * parc->height / 2.0 + yc};
    return count;
}

void miRoundCap(Drawable* pDraw, GC* pGC, PolyVertex pCenter, PolyVertex pEnd, PolyVertex pCorner,
                PolyVertex pOtherCorner, int xOrg, int yOrg, double xFtrans, double yFtrans) {
    double d = pGC->lineWidth ? pGC->lineWidth : 1;
    double xo = -xOrg - xFtrans, yo = -yOrg - yFtrans;
    if (!Shows(pDraw, pGC, pCenter.x - d / 2 + xo, pCenter.y - d / 2 + yo, pCenter.x + d / 2 + xo,
               pCenter.y + d / 2 + yo))
        return;
    FloatArc arc;
    arc.x = pCenter.x - d / 2;
    arc.y = pCenter.y - d / 2;
    arc.width = arc.height = d;
    arc.angle1 = -miDatan2(pCorner.y - pCenter.y, pCorner.x - pCenter.x);
    if (SamePoint(pCenter, pEnd)) {
        arc.angle2 = -180.0;
    } else {
        arc.angle2 = -miDatan2(pOtherCorner.y - pCenter.y, pOtherCorner.x - pCenter.x) - arc.angle1;
        if (arc.angle2 < 0) arc.angle2 += 360.0;
    }
    PolyVertex* pArcPts = nullptr;
    int cpt = miGetArcPts(&arc, 0, &pArcPts);
    if (cpt) miFillSppPoly(pDraw, pGC, cpt, pArcPts, -xOrg, -yOrg, -xFtrans, -yFtrans);
    Xfree(pArcPts);
}

void miArcCap(Drawable* pDraw, GC* pGC, const ArcFace* pFace, int, int xOrg, int yOrg,
              double xFtrans, double yFtrans) {
    PolyVertex corner = pFace->clock, otherCorner = pFace->counterClock, center = pFace->center;
    switch (pGC->capStyle) {
    case CapProjecting: {
        PolyVertex poly[5];
        poly[0] = otherCorner;
        poly[1] = corner;
        poly[2] = {corner.x - (center.y - corner.y), corner.y + (center.x - corner.x)};
        poly[3] = {otherCorner.x - (otherCorner.y - center.y),
                   otherCorner.y + (otherCorner.x - center.x)};
        poly[4] = otherCorner;
        if (PolyShows(pDraw, pGC, poly, 5, xOrg + xFtrans, yOrg + yFtrans))
            miFillSppPoly(pDraw, pGC, 5, poly, xOrg, yOrg, xFtrans, yFtrans);
        break;
    }
    case CapRound: {
        PolyVertex endPoint = {center.x + 100, center.y};
        miRoundCap(pDraw, pGC, center, endPoint, corner, otherCorner, -xOrg, -yOrg, -xFtrans,
                   -yFtrans);
        break;
    }
    default:
        break;
    }
}

void miArcJoin(Drawable* pDraw, GC* pGC, const ArcFace* pLeft, const ArcFace* pRight, int xOrgLeft,
               int yOrgLeft, double xFtransLeft, double yFtransLeft, int xOrgRight, int yOrgRight,
               double xFtransRight, double yFtransRight) {
    int xOrg = (xOrgRight + xOrgLeft) / 2;
    int yOrg = (yOrgRight + yOrgLeft) / 2;
    double xFtrans = (xFtransLeft + xFtransRight) / 2;
    double yFtrans = (yFtransLeft + yFtransRight) / 2;
    ArcFace faceLeft = *pLeft, faceRight = *pRight;
    translateBounds(&faceLeft, xOrg - xOrgLeft, yOrg - yOrgLeft, xFtrans - xFtransLeft,
                    yFtrans - yFtransLeft);
    translateBounds(&faceRight, xOrg - xOrgRight, yOrg - yOrgRight, xFtrans - xFtransRight,
                    yFtrans - yFtransRight);
    if (SamePoint(faceRight.clock, faceLeft.counterClock)) return;
    PolyVertex center = faceRight.center, corner, otherCorner;
    double a = angleBetween(center, faceRight.clock, faceLeft.counterClock);
    if (a >= 0 && a <= 180) {
        corner = faceRight.clock;
        otherCorner = faceLeft.counterClock;
    } else {
        a = angleBetween(center, faceLeft.clock, faceRight.counterClock);
        corner = faceLeft.clock;
        otherCorner = faceRight.counterClock;
    }
    PolyVertex poly[5];
    PolyVertex* points = poly;
    XPtr<PolyVertex> roundPts;
    int count;
    switch (pGC->joinStyle) {
    case JoinRound: {
        double d = pGC->lineWidth ? pGC->lineWidth : 1;
        if (!Shows(pDraw, pGC, center.x - d / 2 + xOrg + xFtrans, center.y - d / 2 + yOrg + yFtrans,
                   center.x + d / 2 + xOrg + xFtrans, center.y + d / 2 + yOrg + yFtrans))
            return;
        FloatArc arc;
        arc.x = center.x - d / 2;
        arc.y = center.y - d / 2;
        arc.width = arc.height = d;
        arc.angle1 = -miDatan2(corner.y - center.y, corner.x - center.x);
        arc.angle2 = a;
        PolyVertex* pts = XallocArray<PolyVertex>(3);
        if (!pts) return;
        pts[0] = otherCorner;
        pts[1] = center;
        pts[2] = corner;
        int n = miGetArcPts(&arc, 3, &pts);
        roundPts.reset(pts);
        if (!n) return;
        points = pts;
        count = 3 + n;
        break;
    }
    case JoinMiter: {
        double ec2 = 0, ae = 0;
        PolyVertex e = {(corner.x + otherCorner.x) / 2, (corner.y + otherCorner.y) / 2};
        if (a < 169.0) {
            double cx = corner.x - otherCorner.x, cy = corner.y - otherCorner.y;
            ec2 = (cx * cx + cy * cy) / 4;
            double ax = corner.x - center.x, ay = corner.y - center.y;
            ae = std::sqrt(ax * ax + ay * ay - ec2);
        }
        // Sharp joins, and ones whose corners meet at the centre, are
        // bevelled.
        if (ae > 0) {
            double de = ec2 / ae;
            poly[0] = corner;
            poly[1] = center;
            poly[2] = otherCorner;
            poly[3] = {e.x + de * (e.x - center.x) / ae, e.y + de * (e.y - center.y) / ae};
            poly[4] = corner;
            count = 5;
            break;
        }
        [[fallthrough]];
    }
    default:
        poly[0] = corner;
        poly[1] = center;
        poly[2] = otherCorner;
        poly[3] = corner;
        count = 4;
        break;
    }
    if (PolyShows(pDraw, pGC, points, count, xOrg + xFtrans, yOrg + yFtrans))
        miFillSppPoly(pDraw, pGC, count, points, xOrg, yOrg, xFtrans, yFtrans);
}

Bool miArcSegment(Drawable* pDraw, GC* pGC, Arc tarc, ArcFace* right, ArcFace* left) {
    int l = pGC->lineWidth ? pGC->lineWidth : 1;
    if (tarc.width == 0 || tarc.height == 0) {
        drawZeroArc(pDraw, pGC, &tarc, l, left, right);
        return TRUE;
    }
    int extent = ClampExtent(tarc.angle2);
    int a0, a1;
    if (extent < 0) {
        a0 = tarc.angle1 + extent;
        a1 = tarc.angle1;
        std::swap(right, left);
    } else {
        a0 = tarc.angle1;
        a1 = tarc.angle1 + extent;
    }
    a0 = NormalizeStart(a0);
    if (a1 < 0) a1 = FULLCIRCLE - ((-a1) % FULLCIRCLE);
    if (a1 > FULLCIRCLE) a1 = ((a1 - 1) % FULLCIRCLE) + 1;
    if (a0 == a1 && extent != 0) {
        a0 = 0;
        a1 = FULLCIRCLE;
    }
    return drawArc(&tarc, l, a0, a1, right, left, miArcTarget(pDraw, pGC)) ? TRUE : FALSE;
}

void miFreeArcs(ArcPhaseList* arcs, GC* pGC) {
    if (!arcs) return;
    int phases = pGC->lineStyle == LineDoubleDash ? 2 : 1;
    for (int i = 0; i < phases; i++) {
        for (int b = 0; b << ArcPieceBlockShift < arcs[i].narcs; b++)
            Xfree(arcs[i].arcBlocks[b]);
        Xfree(arcs[i].arcBlocks);
        Xfree(arcs[i].caps);
        Xfree(arcs[i].joins);
        Xfree(arcs[i].faces);
        Xfree(arcs[i].marks);
    }
    Xfree(arcs);
}

ArcPhaseList* miComputeArcs(const Arc* parcs, int narcs, GC* pGC, const SpanBounds* seen) {
    bool isDashed = pGC->lineStyle != LineSolid;
    bool isDoubleDash = pGC->lineStyle == LineDoubleDash;
    int phases = isDoubleDash ? 2 : 1;
    XPtr<ArcEndpoints> data = XPtrCallocArray<ArcEndpoints>(static_cast<unsigned long>(narcs));
    ArcPhaseList* arcs = XcallocArray<ArcPhaseList>(static_cast<unsigned long>(phases));
    if (!data || !arcs) {
        Xfree(arcs);
        return nullptr;
    }
    for (int i = 0; i < narcs; i++) {
        double a0 = parcs[i].angle1 / 64.0;
        int angle2 = ClampExtent(parcs[i].angle2);
        double a1 = (parcs[i].angle1 + angle2) / 64.0;
        double w = parcs[i].width / 2.0, h = parcs[i].height / 2.0;
        data[i].x0 = parcs[i].x + w * (1 + miDcos(a0));
        data[i].y0 = parcs[i].y + h * (1 - miDsin(a0));
        data[i].x1 = parcs[i].x + w * (1 + miDcos(a1));
        data[i].y1 = parcs[i].y + h * (1 - miDsin(a1));
        data[i].selfJoin = angle2 == FULLCIRCLE || angle2 == -FULLCIRCLE;
    }
    // An arc joined to neither neighbour that cannot be seen takes no part
    // in the plan: the dashes start again on both sides of it.
    auto joined = [&](int i, int j) {
        return narcs > 1 && i != j && !UnequalD(data[i].x1, data[j].x0) &&
               !UnequalD(data[i].y1, data[j].y0) && !data[i].selfJoin && !data[j].selfJoin;
    };
    XPtr<bool> hidden;
    if (seen) {
        hidden = XPtrCallocArray<bool>(static_cast<unsigned long>(narcs));
        if (!hidden) {
            miFreeArcs(arcs, pGC);
            return nullptr;
        }
        for (int i = 0; i < narcs; i++) {
            int prev = i ? i - 1 : narcs - 1, next = i + 1 == narcs ? 0 : i + 1;
            hidden[i] = !joined(prev, i) && !joined(i, next) &&
                        miArcOutOfSight(parcs[i], SightMargin(pGC), *seen);
        }
    }
    auto isHidden = [&](int i) { return hidden && hidden[i]; };
    // A dash of no length would never move the walk.
    auto dashLen = [&](int i) {
        return pGC->dash && pGC->dash[i] ? static_cast<int>(pGC->dash[i]) : 1;
    };
    int numDashes = pGC->numInDashList ? pGC->numInDashList : 1;
    int longestDash = 1;
    long dashCycle = 0; // the dash list's length
    for (int i = 0; i < numDashes; i++) {
        longestDash = std::max(longestDash, dashLen(i));
        dashCycle += dashLen(i);
    }
    int iDash = 0, dashRemaining = 0, iphase = 0;
    if (isDashed) {
        dashRemaining = dashLen(0);
        // Whole cycles of an even-length pattern leave the phase alone; an
        // odd length takes two cycles to come back.
        long cycle = 0;
        for (int i = 0; i < numDashes; i++)
            cycle += dashLen(i);
        if (numDashes & 1) cycle *= 2;
        long dashOffset = pGC->dashOffset % cycle;
        while (dashOffset > 0) {
            if (dashOffset >= dashRemaining) {
                dashOffset -= dashRemaining;
                iphase = !iphase;
                if (++iDash == numDashes) iDash = 0;
                dashRemaining = dashLen(iDash);
            } else {
                dashRemaining -= static_cast<int>(dashOffset);
                dashOffset = 0;
            }
        }
    }
    const int iDashStart = iDash, dashRemainingStart = dashRemaining, iphaseStart = iphase;
    DashJump jump;
    if (isDashed && numDashes <= DashJump::MaxDashes) {
        jump.n = numDashes;
        for (int i = 0; i < numDashes; i++)
            jump.len[i] = dashLen(i);
    }
    auto restartDash = [&]() {
        iDash = iDashStart;
        iphase = iphaseStart;
        dashRemaining = dashRemainingStart;
    };
    auto inPlan = [&](int phase) { return phase == 0 || isDoubleDash; };
    ArcDashMap map;
    double unit = INFINITY;
    Arc mapOf{}, sightOf{};
    bool mapValid = false, sightValid = false;
    ArcSight sight;
    DashMapEntry* mapEntry = nullptr;
    ArcPlan plan;
    int lastPhase = -1, lastIndex = -1;
    // Files one piece of a dashed arc into its phase's plan.
    auto emit = [&](const Arc& xarc, const PlannedPiece& p) {
        ArcPhaseList* list = &arcs[p.phase];
        ArcPiece* a = addArc(list, &xarc);
        if (!a) return false;
        if (pGC->lineStyle == LineOnOffDash) {
            int index = list->narcs - 1;
            if (p.capRight) addCap(list, RightEnd, index);
            if (p.capLeft) addCap(list, LeftEnd, index);
        }
        a = &list->Piece(list->narcs - 1);
        a->render = 0;
        a->selfJoin = p.selfJoin;
        lastPhase = p.phase;
        lastIndex = list->narcs - 1;
        return true;
    };
    int start = 0;
    for (int i = narcs - 1; i >= 0; i--) {
        int j = i + 1 == narcs ? 0 : i + 1;
        if (data[i].selfJoin || i == j || UnequalD(data[i].x1, data[j].x0) ||
            UnequalD(data[i].y1, data[j].y0)) {
            start = i + 1 == narcs ? 0 : i + 1;
            if (inPlan(iphase) && !isHidden(start)) addCap(&arcs[iphase], RightEnd, 0);
            break;
        }
    }
    int i = start;
    do {
        int j = i + 1 == narcs ? 0 : i + 1;
        int prevphase = iphase;
        lastPhase = -1;
        lastIndex = -1;
        if (isHidden(i)) {
            // Nothing of it: no pieces, caps or dashes.
        } else if (isDashed) {
            const Arc& in = parcs[i];
            int rem = in.angle1 % FULLCIRCLE;
            bool horizontal = in.height == 0 && rem == HALFCIRCLE && in.angle2 == HALFCIRCLE;
            bool vertical = in.width == 0 && rem == QUADRANT && in.angle2 == HALFCIRCLE;
            int startAngle, endAngle;
            bool backwards = false;
            if (horizontal) {
                startAngle = in.x;
                endAngle = in.x + in.width;
            } else if (vertical) {
                startAngle = in.y;
                endAngle = in.y + in.height;
            } else {
                // The map and its unit depend on the size alone: runs of
                // equal sizes share them.
                if (!mapValid || in.width != mapOf.width || in.height != mapOf.height) {
                    mapEntry = &DashMapOf(in);
                    map = mapEntry->map;
                    unit = mapEntry->unit;
                    mapOf = in;
                    mapValid = true;
                }
                startAngle = NormalizeStart(in.angle1);
                int spanAngle = ClampExtent(in.angle2);
                endAngle = startAngle + spanAngle;
                backwards = spanAngle < 0;
            }
            // Dashes shorter than every 64th of a degree of the ellipse
            // each take exactly one 64th.
            const bool unitDashes = !horizontal && !vertical && seen && longestDash + 0.001 < unit;
            // The sight depends on the box alone.
            if (seen && (!sightValid || in.x != sightOf.x || in.y != sightOf.y ||
                         in.width != sightOf.width || in.height != sightOf.height)) {
                sight = SightOf(in, pGC->lineWidth, *seen);
                sightOf = in;
                sightValid = true;
            }
            // An arc the clip shows all round has every piece seen: nothing
            // to look for.
            const bool bounded = seen && !sight.all;
            int pieceSelfJoin = inPlan(iphase) ? data[i].selfJoin : 0;
            int angle = startAngle;
            // An arc like the one before, met in the same state of the
            // dashes, is cut into the same pieces.
            const ArcPlan::Key key{in.width,
                                   in.height,
                                   in.angle1,
                                   in.angle2,
                                   bounded,
                                   bounded ? in.x : INT16(0),
                                   bounded ? in.y : INT16(0),
                                   iDash,
                                   dashRemaining,
                                   iphase};
            // A plan is kept only from the walk of the arc that starts it.
            plan.recording = false;
            if (!horizontal && !vertical && arcReuse && plan.Matches(key)) {
                Arc xarc = in;
                for (int p = 0; p < plan.count; p++) {
                    xarc.angle1 = plan.pieces[p].angle1;
                    xarc.angle2 = plan.pieces[p].angle2;
                    if (!emit(xarc, plan.pieces[p])) goto arcfail;
                }
                iDash = plan.iDash;
                dashRemaining = plan.dashRemaining;
                iphase = plan.iphase;
                prevphase = plan.prevphase;
                angle = endAngle;
            } else if (!horizontal && !vertical) {
                plan.Start(key);
            }
            while (angle != endAngle) {
                // Where the clip shows nothing, the pieces up to the last are
                // passed over at once, each one dash.
                if (unitDashes && bounded && angle != startAngle) {
                    int n = UnseenUnits(sight, angle, std::abs(endAngle - angle) - 1, backwards);
                    if (n > 0) {
                        angle += backwards ? -n : n;
                        iDash = static_cast<int>((iDash + static_cast<long>(n)) % numDashes);
                        iphase ^= n & 1;
                        prevphase = iphase;
                        dashRemaining = dashLen(iDash);
                    }
                } else if (jump.n && bounded && !horizontal && !vertical && angle != startAngle) {
                    // Longer dashes: whole ones the clip cannot show are passed
                    // over a run of degrees at a time.
                    int n = UnseenUnits(sight, angle, std::abs(endAngle - angle) - 1, backwards);
                    if (n > 0) {
                        DashRuns& runs = mapEntry->runs;
                        if (!runs.ready || !SameDashes(mapEntry->runsFor, jump)) {
                            runs.Compute(map, jump);
                            mapEntry->runsFor = jump;
                        }
                        long u = backwards ? FULLCIRCLE - angle : angle;
                        JumpDashes(map, jump, runs, &u, u + n, &iDash, &iphase);
                        angle = static_cast<int>(backwards ? FULLCIRCLE - u : u);
                        prevphase = iphase;
                        dashRemaining = dashLen(iDash);
                    }
                }
                // A line's dashes that cannot be seen are passed over whole,
                // periods at once, up to what can be seen or else up to the
                // last piece; the dashes between keep their boundaries.
                if ((horizontal || vertical) && seen && angle != startAngle) {
                    const double margin = SightMargin(pGC);
                    const double lo = (horizontal ? seen->x1 : seen->y1) - margin;
                    const double hi = (horizontal ? seen->x2 : seen->y2) + margin;
                    const long limit =
                        angle > hi ? endAngle - 1L
                                   : std::min(endAngle - 1L, static_cast<long>(std::floor(lo)));
                    if (limit - angle >= dashCycle) {
                        const long periods = (limit - angle) / dashCycle;
                        angle = static_cast<int>(angle + periods * dashCycle);
                        if (numDashes & 1) iphase ^= static_cast<int>(periods & 1);
                    }
                    while (angle + static_cast<long>(dashRemaining) <= limit) {
                        angle += dashRemaining;
                        if (++iDash == numDashes) iDash = 0;
                        iphase = !iphase;
                        dashRemaining = dashLen(iDash);
                    }
                    prevphase = iphase;
                }
                int prevAngle = angle;
                Arc xarc = in;
                if (horizontal || vertical) {
                    int len = std::min(dashRemaining, endAngle - angle);
                    if (horizontal) {
                        xarc.x = static_cast<INT16>(angle);
                        xarc.width = static_cast<CARD16>(len);
                    } else {
                        xarc.y = static_cast<INT16>(angle);
                        xarc.height = static_cast<CARD16>(len);
                    }
                    angle += len;
                    dashRemaining -= len;
                } else {
                    angle =
                        computeAngleFromPath(prevAngle, endAngle, &map, &dashRemaining, backwards);
                    // Every step moves on, so the walk ends after at most
                    // one piece per 64th of a degree.
                    if (backwards ? angle >= prevAngle : angle <= prevAngle)
                        angle = prevAngle + (backwards ? -1 : 1);
                }
                if (!horizontal && !vertical) {
                    xarc.angle1 = static_cast<INT16>(NormalizeStart(prevAngle));
                    int span = angle - prevAngle;
                    if (backwards && angle > prevAngle)
                        span -= FULLCIRCLE;
                    else if (!backwards && angle < prevAngle)
                        span += FULLCIRCLE;
                    xarc.angle2 = static_cast<INT16>(ClampExtent(span));
                }
                // A piece between the first and the last of its arc that
                // cannot be seen takes no part in the plan: nothing joins
                // it, and its caps are as far off as it is.
                const bool unseen = bounded && prevAngle != startAngle && angle != endAngle &&
                                    !horizontal && !vertical &&
                                    !PieceShows(sight, xarc.angle1, xarc.angle2);
                if (inPlan(iphase) && !unseen) {
                    const PlannedPiece p{xarc.angle1,
                                         xarc.angle2,
                                         static_cast<unsigned char>(iphase),
                                         prevAngle != startAngle,
                                         angle != endAngle,
                                         angle == endAngle && pieceSelfJoin};
                    if (!emit(xarc, p)) goto arcfail;
                    if (!horizontal && !vertical) plan.Keep(p);
                }
                prevphase = iphase;
                if (dashRemaining <= 0) {
                    if (++iDash == numDashes) iDash = 0;
                    iphase = !iphase;
                    dashRemaining = dashLen(iDash);
                }
                if (angle == endAngle && plan.recording)
                    plan.Finish(iDash, dashRemaining, iphase, prevphase);
            }
            if (startAngle == endAngle) {
                int phase = (pGC->lineStyle == LineOnOffDash && iphase == 1) ? 0 : iphase;
                ArcPiece* a = addArc(&arcs[phase], &in);
                if (!a) goto arcfail;
                a->selfJoin = data[i].selfJoin;
                lastPhase = phase;
                lastIndex = arcs[phase].narcs - 1;
            }
        } else {
            ArcPiece* a = addArc(&arcs[0], &parcs[i]);
            if (!a) goto arcfail;
            a->selfJoin = data[i].selfJoin;
            lastPhase = 0;
            lastIndex = arcs[0].narcs - 1;
        }
        {
            int k = inPlan(prevphase) ? arcs[prevphase].narcs - 1 : -1;
            int nextk = inPlan(iphase) ? arcs[iphase].narcs : -1;
            if (j == start) {
                nextk = 0;
                if (isDashed) restartDash();
            }
            bool arcsJoin = joined(i, j);
            ArcPiece* last = lastIndex >= 0 ? &arcs[lastPhase].Piece(lastIndex) : nullptr;
            if (last) last->render = !arcsJoin;
            // A piece drawn last of its group draws the caps and joins
            // planned up to it.
            ArcPieceMarks* marks = nullptr;
            if (last && last->render) {
                marks = MarksOf(&arcs[lastPhase], lastIndex);
                if (!marks) goto arcfail;
                marks->cap = arcs[lastPhase].ncaps;
                marks->join = arcs[lastPhase].njoins;
            }
            if (arcsJoin && inPlan(prevphase) && inPlan(iphase)) {
                int joinphase = iphase;
                if (isDoubleDash) {
                    if (j == start) joinphase = iphaseStart;
                    if (joinphase != prevphase) joinphase = 0;
                }
                if (inPlan(joinphase))
                    addJoin(&arcs[joinphase], LeftEnd, k, prevphase, RightEnd, nextk, iphase);
                if (marks) marks->join = arcs[prevphase].njoins;
            } else {
                if (inPlan(prevphase) && k >= 0 && !isHidden(i) &&
                    !arcs[prevphase].Piece(k).selfJoin) {
                    addCap(&arcs[prevphase], LeftEnd, k);
                    if (marks) marks->cap = arcs[prevphase].ncaps;
                }
                if (isDashed && !arcsJoin) restartDash();
                nextk = inPlan(iphase) ? arcs[iphase].narcs : -1;
                if (j == start) {
                    nextk = 0;
                    restartDash();
                }
                if (inPlan(iphase) && (j != start || (arcsJoin && isDashed)) && !isHidden(j))
                    addCap(&arcs[iphase], RightEnd, nextk);
            }
        }
        i = j;
    } while (i != start);
    for (int p = 0; p < phases; p++) {
        if (!arcs[p].narcs) continue;
        arcs[p].Piece(arcs[p].narcs - 1).render = 1;
        ArcPieceMarks* marks = MarksOf(&arcs[p], arcs[p].narcs - 1);
        if (!marks) goto arcfail;
        marks->join = arcs[p].njoins;
        marks->cap = arcs[p].ncaps;
    }
    if (!KeepFaces(arcs, phases, pGC->capStyle == CapRound || pGC->capStyle == CapProjecting))
        goto arcfail;
    return arcs;
arcfail:
    miFreeArcs(arcs, pGC);
    return nullptr;
}

namespace {

// The pieces of the last group drawn, and the faces and spans they gave: a
// run of equal arcs in one place draws the same groups, and filing the
// spans again gives what drawing the pieces would.  Pieces of no width or
// height draw straight to the target, so a group of them is not kept.
struct ArcGroup {
    static constexpr int Room = 64, SpanRoom = 512;
    struct Piece {
        Arc arc;
        ArcFaces faces;
        bool drawn;
    };
    bool valid = false;
    int count = 0, nspans = 0;
    Piece pieces[Room];
    // The spans the group's flush sent, and room to send them again from:
    // the target's FillSpans may take its arrays for its own.
    Point points[SpanRoom], sendPoints[SpanRoom];
    int widths[SpanRoom], sendWidths[SpanRoom];

    static bool SameArc(const Arc& a, const Arc& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
               a.angle1 == b.angle1 && a.angle2 == b.angle2;
    }
    bool Matches(const ArcPhaseList& list, int first, int last) const {
        if (!valid || last - first + 1 != count) return false;
        for (int i = first; i <= last; i++)
            if (!SameArc(list.Piece(i).arc, pieces[i - first].arc)) return false;
        return true;
    }
    // Begins keeping the group of pieces first to last; false when it does
    // not fit or draws some pieces straight to the target.
    bool Start(const ArcPhaseList& list, int first, int last) {
        valid = false;
        count = 0;
        // What the accumulator holds is the group's alone only from empty.
        if (last - first + 1 > Room || miFinalSpanCount()) return false;
        for (int i = first; i <= last; i++) {
            const Arc& a = list.Piece(i).arc;
            if (!a.width || !a.height) return false;
            pieces[i - first].arc = a;
        }
        count = last - first + 1;
        return true;
    }
    // Once the group's pieces are filed: flushes them, keeping the spans.
    void Finish(Drawable* pDraw, GC* pGC) {
        nspans = miFillSpansKeeping(pDraw, pGC, points, widths, SpanRoom);
        valid = nspans >= 0;
    }
    // What the group's flush sent, sent again.
    void Send(Drawable* pDraw, GC* pGC) {
        if (!nspans) return;
        std::copy(points, points + nspans, sendPoints);
        std::copy(widths, widths + nspans, sendWidths);
        pGC->ops->FillSpans(pDraw, pGC, nspans, sendPoints, sendWidths, TRUE);
    }
};

// Pieces drawn since the last flush, found by their arc: a piece equal to
// one of them files only spans the accumulator already covers, so it is
// not drawn again and takes the first one's faces.
struct ArcGroupSeen {
    static constexpr unsigned Size = 64;
    struct Entry {
        unsigned gen;
        Arc arc;
        ArcFaces faces;
        bool drawn;
    };
    unsigned gen = 1;
    Entry entries[Size] = {};

    static unsigned Slot(const Arc& a) {
        const unsigned h = (static_cast<unsigned>(static_cast<CARD16>(a.x)) * 0x9e3779b1u) ^
                           (static_cast<unsigned>(static_cast<CARD16>(a.y)) * 0x85ebca6bu) ^
                           (static_cast<unsigned>(static_cast<CARD16>(a.angle1)) * 0xc2b2ae35u) ^
                           (static_cast<unsigned>(static_cast<CARD16>(a.angle2)) << 7) ^ a.width ^
                           (static_cast<unsigned>(a.height) << 16);
        return (h ^ (h >> 15)) % Size;
    }
    const Entry* Find(const Arc& a) const {
        const Entry& e = entries[Slot(a)];
        return e.gen == gen && ArcGroup::SameArc(e.arc, a) ? &e : nullptr;
    }
    void Keep(const Arc& a, const ArcFaces& faces, bool drawn) {
        // Pieces of no width or height draw straight to the target.
        if (!a.width || !a.height) return;
        Entry& e = entries[Slot(a)];
        e.gen = gen;
        e.arc = a;
        e.faces = faces;
        e.drawn = drawn;
    }
    void Forget() {
        if (++gen) return;
        for (Entry& e : entries)
            e.gen = 0;
        gen = 1;
    }
};

// Groups in a row that matched no kept one.
unsigned groupMisses = 0;
constexpr unsigned GroupMissesBeforeSparse = 64;
constexpr unsigned GroupSparse = 8;

void SetForeground(Drawable* pDraw, GC* pGC, CARD32 pixel) {
    dixChangeGC(nullptr, pGC, GCForeground, &pixel, nullptr);
    ValidateGC(pDraw, pGC);
}

// The depth-1 bitmap the pieces of a group are drawn into when pixels
// touched twice would differ from pixels touched once.
struct ScratchTarget {
    GC* gc = nullptr;
    GC* clearGC = nullptr; // fills with 0, so that clearing changes no GC
    Pixmap* pixmap = nullptr;
    ~ScratchTarget() {
        if (pixmap) pixmap->drawable.pScreen->DestroyPixmap(pixmap);
        if (gc) FreeScratchGC(gc);
        if (clearGC) FreeScratchGC(clearGC);
    }
    void Clear() {
        if (GCNeedsValidation(clearGC, &pixmap->drawable)) ValidateGC(&pixmap->drawable, clearGC);
        Rectangle rect = {0, 0, pixmap->drawable.width, pixmap->drawable.height};
        clearGC->ops->PolyFillRect(&pixmap->drawable, clearGC, 1, &rect);
    }
};

} // namespace

void miPolyArc(Drawable* pDraw, GC* pGC, int narcs, Arc* parcs) {
    if (narcs <= 0 || !parcs) return;
    if (!pGC->lineWidth && pGC->lineStyle == LineSolid) {
        const SpanBounds seen = miDrawableBounds(pDraw, pGC);
        for (int i = 0; i < narcs; i++)
            if (!miArcOutOfSight(parcs[i], SightMargin(pGC), seen))
                miArcSegment(pDraw, pGC, parcs[i], nullptr, nullptr);
        fillSpans(pDraw, pGC);
        return;
    }
    if (pGC->lineStyle == LineSolid) {
        while (narcs && parcs->width && parcs->height &&
               (parcs->angle2 >= FULLCIRCLE || parcs->angle2 <= -FULLCIRCLE)) {
            miFillWideEllipse(pDraw, pGC, parcs);
            narcs--;
            parcs++;
        }
        if (!narcs) return;
    }
    Drawable* pDrawTo = pDraw;
    GC* pGCTo = pGC;
    ScratchTarget scratch;
    int xOrg = 0, yOrg = 0, width = 0, height = 0;
    switch (pGC->alu) {
    case GXclear:
    case GXcopy:
    case GXcopyInverted:
    case GXset:
        break;
    default: {
        int xmin = 32767, ymin = 32767, xmax = -32767, ymax = -32767;
        for (int i = 0; i < narcs; i++) {
            xmin = std::min<int>(xmin, parcs[i].x);
            ymin = std::min<int>(ymin, parcs[i].y);
            xmax = std::max(xmax, parcs[i].x + static_cast<int>(parcs[i].width));
            ymax = std::max(ymax, parcs[i].y + static_cast<int>(parcs[i].height));
        }
        // A thin arc reaches one pixel past its box on the right and below.
        int halfWidth = pGC->lineWidth ? (pGC->lineWidth + 1) / 2 : 1;
        xOrg = std::max(xmin - halfWidth, 0);
        yOrg = std::max(ymin - halfWidth, 0);
        width = std::min(xmax + halfWidth, static_cast<int>(pDraw->width)) - xOrg;
        height = std::min(ymax + halfWidth, static_cast<int>(pDraw->height)) - yOrg;
        // Only the clip's extents show through the bitmap; the arcs moved
        // onto it keep 16-bit coordinates.
        const SpanBounds clipBox = miDrawableBounds(pDraw, pGC);
        if (clipBox.x1 > LONG_MIN / 4) {
            const long x1 = std::max<long>(xOrg, std::min<long>(clipBox.x1, xmin + 32768L));
            const long y1 = std::max<long>(yOrg, std::min<long>(clipBox.y1, ymin + 32768L));
            const long x2 = std::min<long>(xOrg + width - 1L, clipBox.x2);
            const long y2 = std::min<long>(yOrg + height - 1L, clipBox.y2);
            xOrg = static_cast<int>(x1);
            yOrg = static_cast<int>(y1);
            width = static_cast<int>(std::max(x2 - x1 + 1, 0L));
            height = static_cast<int>(std::max(y2 - y1 + 1, 0L));
        }
        if (width <= 0 || height <= 0) return;
        for (int i = 0; i < narcs; i++) {
            parcs[i].x = static_cast<INT16>(parcs[i].x - xOrg);
            parcs[i].y = static_cast<INT16>(parcs[i].y - yOrg);
        }
        if (pGC->miTranslate) {
            xOrg += pDraw->x;
            yOrg += pDraw->y;
        }
        scratch.gc = GetScratchGC(1, pDraw->pScreen);
        if (!scratch.gc) return;
        CARD32 gcvals[6] = {GXcopy, 1, 0, pGC->lineWidth, pGC->capStyle, pGC->joinStyle};
        dixChangeGC(nullptr, scratch.gc,
                    GCFunction | GCForeground | GCBackground | GCLineWidth | GCCapStyle |
                        GCJoinStyle,
                    gcvals, nullptr);
        scratch.clearGC = GetScratchGC(1, pDraw->pScreen);
        if (!scratch.clearGC) return;
        CARD32 clearvals[2] = {GXcopy, 0};
        dixChangeGC(nullptr, scratch.clearGC, GCFunction | GCForeground, clearvals, nullptr);
        scratch.pixmap = pDraw->pScreen->CreatePixmap(pDraw->pScreen, width, height, 1);
        if (!scratch.pixmap) return;
        pDrawTo = &scratch.pixmap->drawable;
        pGCTo = scratch.gc;
        ValidateGC(pDrawTo, pGCTo);
        ValidateGC(pDrawTo, scratch.clearGC);
        scratch.Clear();
    }
    }
    CARD32 fg = pGC->fgPixel, bg = pGC->bgPixel;
    if (pGC->fillStyle == FillTiled || pGC->fillStyle == FillOpaqueStippled) bg = fg;
    // Where the pieces can show: the target's bounds, and through a scratch
    // bitmap no more than the drawable's clip shows of it.
    SpanBounds seen = miDrawableBounds(pDrawTo, pGCTo);
    if (pDrawTo != pDraw) {
        SpanBounds real = miDrawableBounds(pDraw, pGC);
        const long dx = pGC->miTranslate ? xOrg - pDraw->x : xOrg;
        const long dy = pGC->miTranslate ? yOrg - pDraw->y : yOrg;
        if (real.x1 > LONG_MIN / 4) {
            seen.x1 = std::max(seen.x1, real.x1 - dx);
            seen.x2 = std::min(seen.x2, real.x2 - dx);
            seen.y1 = std::max(seen.y1, real.y1 - dy);
            seen.y2 = std::min(seen.y2, real.y2 - dy);
        }
    }
    ArcPhaseList* polyArcs = miComputeArcs(parcs, narcs, pGC, &seen);
    if (!polyArcs) return;
    static ArcGroup group;
    group.valid = false;
    static ArcGroupSeen seenInGroup;
    seenInGroup.Forget();
    bool isDoubleDash = pGC->lineStyle == LineDoubleDash;
    for (int iphase = isDoubleDash ? 1 : 0; iphase >= 0; iphase--) {
        if (iphase == 1)
            SetForeground(pDraw, pGC, bg);
        else if (isDoubleDash)
            SetForeground(pDraw, pGC, fg);
        ArcPhaseList& list = polyArcs[iphase];
        int cap = 0, join = 0;
        int groupStart = 0;
        bool replay = false, keep = false;
        for (int i = 0; i < list.narcs; i++) {
            if (i == groupStart) {
                int end = i;
                while (!list.Piece(end).render)
                    end++;
                // The kept spans are the whole flush only from empty.
                replay = arcReuse && !miFinalSpanCount() && group.Matches(list, i, end);
                // Past a long run of groups never drawn again (every arc a
                // new size or start), only a few are kept: copying each
                // one's spans costs more than it saves.
                groupMisses = replay ? 0 : groupMisses + 1;
                keep = arcReuse && !replay &&
                       (groupMisses <= GroupMissesBeforeSparse || groupMisses % GroupSparse == 0) &&
                       group.Start(list, i, end);
            }
            ArcPiece* piece = &list.Piece(i);
            ArcGroup::Piece* kept = replay || keep ? &group.pieces[i - groupStart] : nullptr;
            const ArcFaces* given;
            ArcFaces drawn;
            bool valid;
            if (replay) {
                given = &kept->faces;
                valid = kept->drawn;
            } else if (const ArcGroupSeen::Entry* same =
                           arcReuse ? seenInGroup.Find(piece->arc) : nullptr) {
                given = &same->faces;
                valid = same->drawn;
            } else {
                // Every piece's faces start empty: what it gives depends on
                // its arc alone.
                drawn = ArcFaces{};
                valid = miArcSegment(pDrawTo, pGCTo, piece->arc, &drawn.bounds[RightEnd],
                                     &drawn.bounds[LeftEnd]);
                seenInGroup.Keep(piece->arc, drawn, valid);
                given = &drawn;
            }
            if (kept && !replay) {
                kept->faces = *given;
                kept->drawn = valid;
            }
            piece->facesValid = valid;
            const int face = list.Face(*piece);
            if (face >= 0) list.faces[face] = *given;
            if (!piece->render) continue;
            groupStart = i + 1;
            seenInGroup.Forget();
            if (replay)
                group.Send(pDrawTo, pGCTo);
            else if (keep)
                group.Finish(pDrawTo, pGCTo);
            else
                fillSpans(pDrawTo, pGCTo);
            const ArcPieceMarks none;
            const ArcPieceMarks& marks = piece->marks >= 0 ? list.marks[piece->marks] : none;
            if (piece->selfJoin && cap < marks.cap) cap++;
            for (; cap < marks.cap && cap < list.ncaps; cap++) {
                const ArcCapEntry& c = list.caps[cap];
                if (c.arcIndex >= list.narcs) continue;
                const ArcPiece& a = list.Piece(c.arcIndex);
                // Butt caps keep no faces: they draw nothing.
                const int face = list.Face(a);
                if (!a.facesValid || face < 0) continue;
                miArcCap(pDrawTo, pGCTo, &list.faces[face].bounds[c.end], c.end, a.arc.x, a.arc.y,
                         a.arc.width / 2.0, a.arc.height / 2.0);
            }
            for (; join < marks.join && join < list.njoins; join++) {
                const ArcJoinEntry& e = list.joins[join];
                const ArcPhaseList& l0 = polyArcs[e.phase0];
                const ArcPhaseList& l1 = polyArcs[e.phase1];
                if (e.arcIndex0 >= l0.narcs || e.arcIndex1 >= l1.narcs) continue;
                const ArcPiece& a0 = l0.Piece(e.arcIndex0);
                const ArcPiece& a1 = l1.Piece(e.arcIndex1);
                if (!a0.facesValid || !a1.facesValid) continue;
                miArcJoin(pDrawTo, pGCTo, &l0.faces[l0.Face(a0)].bounds[e.end0],
                          &l1.faces[l1.Face(a1)].bounds[e.end1], a0.arc.x, a0.arc.y,
                          a0.arc.width / 2.0, a0.arc.height / 2.0, a1.arc.x, a1.arc.y,
                          a1.arc.width / 2.0, a1.arc.height / 2.0);
            }
            if (pGCTo != pGC) {
                if (GCNeedsValidation(pGC, pDraw)) ValidateGC(pDraw, pGC);
                pGC->ops->PushPixels(pGC, scratch.pixmap, pDraw, width, height, xOrg, yOrg);
                scratch.Clear();
            }
        }
    }
    miFreeArcs(polyArcs, pGC);
}
