// Trim loops in parameter space: installation, ranges along isoparametric
// lines and cells cut into contours, checked against the even-odd rule.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/nurbs.h"
#include "pex/device/nurbtrim.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;
using UV = std::array<double, 2>;
using Polygon = std::vector<UV>;
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Trim loops as a surface's stored form would hold them.
class Loops {
  public:
    // A curve of the given order and knots; pts holds u, v (and w when
    // rational) per point.
    ddTrimCurve& Add(std::size_t loop, CARD16 order, std::vector<float> knots,
                     std::vector<float> pts, bool rational = false) {
        if (curves_.size() <= loop) curves_.resize(loop + 1);
        owned_.push_back({std::move(knots), std::move(pts)});
        Owned& o = owned_.back();
        ddTrimCurve c{};
        c.visibility = 1;
        c.order = order;
        c.approxMethod = 2;
        c.tolerance = 1.0f;
        c.numKnots = static_cast<CARD32>(o.knots.size());
        c.knots = o.knots.data();
        c.tMin = o.knots.empty() ? 0.0f : o.knots.front();
        c.tMax = o.knots.empty() ? 0.0f : o.knots.back();
        c.pointType = rational ? DD_3D_POINT : DD_2D_POINT;
        c.points.numPoints = static_cast<CARD32>(o.pts.size() / (rational ? 3 : 2));
        c.points.points = reinterpret_cast<CARD8*>(o.pts.data());
        curves_[loop].push_back(c);
        return curves_[loop].back();
    }
    // An order-2 curve through the points, knots clamped at both ends.
    ddTrimCurve& AddPolyline(std::size_t loop, const Polygon& pts) {
        std::vector<float> knots{0.0f};
        std::vector<float> flat;
        for (std::size_t i = 0; i < pts.size(); i++) {
            knots.push_back(static_cast<float>(i));
            flat.push_back(static_cast<float>(pts[i][0]));
            flat.push_back(static_cast<float>(pts[i][1]));
        }
        knots.push_back(static_cast<float>(pts.size() - 1));
        return Add(loop, 2, knots, flat);
    }
    // A closed polygon as one loop of one curve.
    void AddLoop(const Polygon& pts) {
        Polygon closed = pts;
        closed.push_back(pts.front());
        AddPolyline(curves_.size(), closed);
    }
    const ddNurbSurfaceOC* Surface() {
        stored_.clear();
        for (auto& l : curves_)
            stored_.push_back({static_cast<CARD32>(l.size()), l.empty() ? nullptr : l.data()});
        surface_ = ddNurbSurfaceOC{};
        surface_.numTrimLoops = static_cast<CARD32>(stored_.size());
        surface_.trimLoops = stored_.empty() ? nullptr : stored_.data();
        return &surface_;
    }

  private:
    struct Owned {
        std::vector<float> knots, pts;
    };
    std::deque<Owned> owned_;
    std::vector<std::vector<ddTrimCurve>> curves_;
    std::vector<ddTrimLoop> stored_;
    ddNurbSurfaceOC surface_{};
};

class Trim {
  public:
    explicit Trim(const ddNurbSurfaceOC* s) { status = phg_nt_install_trim_loops(s, &data); }
    ~Trim() {
        phg_nt_free_trim_data(&data);
        Xfree(ranges.ranges);
    }
    Trim(const Trim&) = delete;
    Trim& operator=(const Trim&) = delete;
    nurb_trim_data data{};
    trim_range_list ranges{};
    int status;

    // The kept stretches of an isoparametric line; -1 for the whole line.
    std::vector<std::array<double, 2>> Range(int direction, double value, double low, double high,
                                             int* count) {
        EXPECT_EQ(phg_nt_compute_trim_range(&data, direction, value, low, high, &ranges, count),
                  Success);
        std::vector<std::array<double, 2>> out;
        for (int i = 0; i < *count; i++)
            out.push_back({ranges.ranges[i].low, ranges.ranges[i].high});
        return out;
    }
    // The points of every segment, in chain order, per loop.
    std::vector<std::vector<const trim_segment*>> Segments() const {
        std::vector<std::vector<const trim_segment*>> out;
        for (CARD32 i = 0; i < data.numLoops; i++) {
            out.emplace_back();
            for (const trim_segment* s = data.loops[i].segments; s; s = s->next)
                out.back().push_back(s);
        }
        return out;
    }
    UV Point(INT32 i) const { return {data.endpoints[i].u, data.endpoints[i].v}; }
};

// A flat grid: u = i, v = j, the surface point (u, v, 0, 1).
std::vector<nurb_grid_point> FlatGrid(int nu, int nv) {
    std::vector<nurb_grid_point> g;
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            nurb_grid_point p{};
            p.u = i;
            p.v = j;
            p.x = static_cast<float>(i);
            p.y = static_cast<float>(j);
            p.w = 1.0f;
            p.normal[2] = 1.0f;
            g.push_back(p);
        }
    return g;
}

// What a cell hands its callback.
struct Cell {
    std::vector<Polygon> contours;
    int sets = 0;
    int calls = 0;
    bool wellFormed = true;
    bool surfaceMatches = true; // x, y follow u, v on the flat grid
};

int Collect(void* data, int op, const trim_cell_point* p) {
    auto* c = static_cast<Cell*>(data);
    c->calls++;
    if (op == 2) c->sets++;
    if (op >= 1) c->contours.emplace_back();
    if (c->contours.empty() || (op == 2 && c->sets != 1)) c->wellFormed = false;
    if (c->contours.empty()) return Success;
    c->contours.back().push_back({p->u, p->v});
    if (std::fabs(p->x - p->u) > 1e-4 || std::fabs(p->y - p->v) > 1e-4) c->surfaceMatches = false;
    return Success;
}

Cell TrimCell(Trim& t, const std::vector<nurb_grid_point>& g, int nu, int i, int j) {
    const nurb_grid_point* corners[4] = {&g[j * nu + i], &g[(j + 1) * nu + i],
                                         &g[(j + 1) * nu + i + 1], &g[j * nu + i + 1]};
    Cell c;
    EXPECT_EQ(phg_nt_trim_rect(&t.data, true, corners, Collect, &c), Success);
    return c;
}

// Even-odd over a set of closed polygons.
bool Inside(const std::vector<Polygon>& polys, double u, double v) {
    bool in = false;
    for (const Polygon& p : polys)
        for (std::size_t i = 0, n = p.size(); i < n; i++) {
            const UV& a = p[i];
            const UV& b = p[(i + 1) % n];
            if ((a[1] > v) != (b[1] > v) && u < a[0] + (v - a[1]) / (b[1] - a[1]) * (b[0] - a[0]))
                in = !in;
        }
    return in;
}

// Every sample of the cell is kept by the contours exactly when the loops
// keep it.
void ExpectCellFollowsLoops(const Cell& c, const std::vector<Polygon>& loops, int i, int j,
                            std::mt19937& rng) {
    std::uniform_real_distribution<double> d(0.0, 1.0);
    for (int k = 0; k < 200; k++) {
        const double u = i + d(rng), v = j + d(rng);
        ASSERT_EQ(Inside(c.contours, u, v), Inside(loops, u, v))
            << "cell " << i << "," << j << " at " << u << "," << v;
    }
}

// The outer loop round the whole 4 x 4 range, the inner one round the
// four middle cells.
const Polygon Outer{{-0.5, -0.5}, {4.5, -0.5}, {4.5, 4.5}, {-0.5, 4.5}};
const Polygon Inner{{0.5, 0.5}, {3.5, 0.5}, {3.5, 3.5}, {0.5, 3.5}};

TEST(NurbTrim, ALoopRoundTheWholeRangeKeepsEveryCellAndLine) {
    Loops l;
    l.AddLoop(Outer);
    Trim t(l.Surface());
    ASSERT_EQ(t.status, Success);
    ASSERT_EQ(t.data.numLoops, 1u);
    const auto g = FlatGrid(5, 5);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            const Cell c = TrimCell(t, g, 5, i, j);
            ASSERT_EQ(c.contours.size(), 1u);
            EXPECT_EQ(c.contours[0], (Polygon{{1.0 * i, 1.0 * j},
                                              {1.0 * i, j + 1.0},
                                              {i + 1.0, j + 1.0},
                                              {i + 1.0, 1.0 * j}}));
        }
    for (int dir : {1, 2})
        for (double value : {0.0, 1.5, 4.0}) {
            int count;
            const auto r = t.Range(dir, value, 0.0, 4.0, &count);
            ASSERT_EQ(count, 1) << dir << " " << value;
            EXPECT_EQ(r[0], (std::array<double, 2>{0.0, 4.0}));
        }
}

TEST(NurbTrim, NestedLoopsLeaveARing) {
    Loops l;
    l.AddLoop(Outer);
    l.AddLoop(Inner);
    Trim t(l.Surface());
    ASSERT_EQ(t.status, Success);
    const auto g = FlatGrid(5, 5);
    std::mt19937 rng(7);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            const Cell c = TrimCell(t, g, 5, i, j);
            EXPECT_TRUE(c.wellFormed);
            EXPECT_TRUE(c.surfaceMatches);
            const bool hole = i >= 1 && i <= 2 && j >= 1 && j <= 2;
            if (hole) {
                EXPECT_EQ(c.calls, 0) << i << "," << j;
            }
            ExpectCellFollowsLoops(c, {Outer, Inner}, i, j, rng);
        }
    int count;
    // Through the hole: two stretches; beside it one; far away none.
    EXPECT_EQ(t.Range(1, 2.0, 0.0, 4.0, &count),
              (std::vector<std::array<double, 2>>{{0.0, 0.5}, {3.5, 4.0}}));
    EXPECT_EQ(t.Range(2, 1.25, 0.0, 4.0, &count),
              (std::vector<std::array<double, 2>>{{0.0, 0.5}, {3.5, 4.0}}));
    EXPECT_EQ(t.Range(1, 0.25, 0.0, 4.0, &count), (std::vector<std::array<double, 2>>{{0.0, 4.0}}));
    t.Range(1, 9.0, 0.0, 4.0, &count);
    EXPECT_EQ(count, 0);
}

// Hand-built trim data: one open segment crossing u = 0 at v = 0.5.
TEST(NurbTrim, ASingleCrossingKeepsTheLineAboveIt) {
    nurb_trim_data d{};
    d.endpoints = XallocArray<trim_endpoint>(3);
    d.endpoints[1] = {-1.0, 0.5};
    d.endpoints[2] = {1.0, 0.5};
    d.numEndpoints = d.maxEndpoints = 3;
    d.loops = XcallocArray<trim_loop>(1);
    d.numLoops = 1;
    auto* s = static_cast<trim_segment*>(Xalloc(sizeof(trim_segment)));
    *s = trim_segment{1, 2, 1, 2, -1, 3, 1, -1.0, 1.0, 0.5, 0.5, nullptr};
    d.loops[0] = {-1.0, 1.0, 0.5, 0.5, s};
    trim_range_list r{};
    struct Case {
        double low, high;
        int count;
        trim_range kept;
    } cases[] = {
        {0.5, 1.0, -1, {}},        // at low
        {0.0, 1.0, 1, {0.5, 1.0}}, // inside
        {0.0, 0.5, 0, {}},         // at high: nothing above it is kept
    };
    for (const Case& c : cases) {
        int count;
        ASSERT_EQ(phg_nt_compute_trim_range(&d, 1, 0.0, c.low, c.high, &r, &count), Success);
        EXPECT_EQ(count, c.count) << c.low << " " << c.high;
        if (count == 1) {
            EXPECT_EQ(r.ranges[0].low, c.kept.low);
            EXPECT_EQ(r.ranges[0].high, c.kept.high);
        }
    }
    Xfree(r.ranges);
    phg_nt_free_trim_data(&d);
}

TEST(NurbTrim, AnOrder2CurveIsClippedToItsKnots) {
    struct Case {
        float tMin, tMax;
        UV first, last;
    } cases[] = {
        {-5.0f, 50.0f, {0, 0}, {2, 2}}, // beyond: knot[1] and knot[numKnots - 2]
        {0.5f, 1.5f, {1, 0}, {2, 1}},   // inside: points between the controls
    };
    for (const Case& c : cases) {
        Loops l;
        ddTrimCurve& a = l.AddPolyline(0, {{0, 0}, {2, 0}, {2, 2}});
        a.tMin = c.tMin;
        a.tMax = c.tMax;
        l.AddPolyline(0, {{2, 2}, {0, 2}, {0, 0}});
        Trim t(l.Surface());
        ASSERT_EQ(t.status, Success);
        const auto segs = t.Segments();
        ASSERT_FALSE(segs[0].empty());
        EXPECT_EQ(t.Point(segs[0].front()->first), c.first);
        // The second curve starts where the first ends.
        INT32 lastOfFirst = 0;
        for (const trim_segment* s : segs[0])
            if (t.Point(s->last) == c.last) lastOfFirst = s->last;
        EXPECT_NE(lastOfFirst, 0) << c.tMin;
    }
}

TEST(NurbTrim, OpenLoopsAreClosedByMovingFirstPoints) {
    Loops l;
    l.AddPolyline(0, {{0, 0}, {2, 0}});
    l.AddPolyline(0, {{2.5, 0.5}, {2, 2}, {0, 2}});
    l.AddPolyline(0, {{0, 2.5}, {0, 0.2}});
    Trim t(l.Surface());
    ASSERT_EQ(t.status, Success);
    const auto segs = t.Segments()[0];
    // Each piece starts where the one before ends, the last ends at the
    // first point.
    for (std::size_t i = 1; i < segs.size(); i++)
        EXPECT_EQ(t.Point(segs[i]->first), t.Point(segs[i - 1]->last)) << i;
    EXPECT_EQ(t.Point(segs.back()->last), (UV{0, 0}));
    EXPECT_EQ(t.Point(segs.front()->first), (UV{0, 0}));
    // The moved points: (2.5, 0.5) became (2, 0), (0, 2.5) became (0, 2).
    bool sawMoved = false;
    for (const trim_segment* s : segs)
        for (INT32 k = s->first; k <= s->last; k++) {
            EXPECT_NE(t.Point(k), (UV{2.5, 0.5}));
            EXPECT_NE(t.Point(k), (UV{0, 2.5}));
            if (t.Point(k) == UV{2, 0}) sawMoved = true;
        }
    EXPECT_TRUE(sawMoved);
}

// Every segment is monotonic in u and v, its direction bits say which way,
// its extents hold its points, and the chain is continuous.
void ExpectMonotonicChain(const Trim& t) {
    for (const auto& loop : t.Segments())
        for (std::size_t i = 0; i < loop.size(); i++) {
            const trim_segment* s = loop[i];
            if (i) {
                EXPECT_EQ(t.Point(s->first), t.Point(loop[i - 1]->last));
            }
            for (INT32 k = s->first; k < s->last; k++) {
                const UV p = t.Point(k), q = t.Point(k + 1);
                if (s->direction & 2)
                    EXPECT_GE(q[0], p[0]);
                else
                    EXPECT_LE(q[0], p[0]);
                if (s->direction & 1)
                    EXPECT_GE(q[1], p[1]);
                else
                    EXPECT_LE(q[1], p[1]);
            }
            for (INT32 k = s->first; k <= s->last; k++) {
                EXPECT_GE(t.Point(k)[0], s->umin);
                EXPECT_LE(t.Point(k)[0], s->umax);
                EXPECT_GE(t.Point(k)[1], s->vmin);
                EXPECT_LE(t.Point(k)[1], s->vmax);
            }
        }
}

TEST(NurbTrim, AnArcUpAndDownInUIsSplitWhereItTurns) {
    Loops l;
    // A quadratic arc from (0, 0) out to u ~ 1 and back to (0, 2).
    ddTrimCurve& arc = l.Add(0, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 2, 1, 0, 2});
    arc.tolerance = 8.0f;
    l.AddPolyline(0, {{0, 2}, {0, 0}});
    Trim t(l.Surface());
    ASSERT_EQ(t.status, Success);
    const auto segs = t.Segments()[0];
    EXPECT_GE(segs.size(), 3u); // out, back, and the closing line
    int outward = 0, back = 0;
    for (const trim_segment* s : segs) {
        if (s->first == s->last) continue;
        const UV a = t.Point(s->first), b = t.Point(s->last);
        if (b[0] > a[0]) outward++;
        if (b[0] < a[0]) back++;
    }
    EXPECT_GE(outward, 1);
    EXPECT_GE(back, 1);
    ExpectMonotonicChain(t);
}

// Random self-crossing polygons: every cell keeps what the even-odd rule
// over all loops keeps, and every isoparametric line's ranges agree too.
TEST(NurbTrim, RandomLoopsFollowTheEvenOddRule) {
    std::mt19937 rng(129);
    std::uniform_real_distribution<double> coord(-1.0, 5.0);
    std::uniform_int_distribution<int> nloops(1, 3), npts(3, 9);
    const auto g = FlatGrid(5, 5);
    for (int round = 0; round < 60; round++) {
        Loops l;
        std::vector<Polygon> polys;
        for (int k = nloops(rng); k > 0; k--) {
            Polygon p;
            for (int n = npts(rng); n > 0; n--)
                p.push_back({std::round(coord(rng) * 64) / 64 + 1.0 / 128,
                             std::round(coord(rng) * 64) / 64 + 1.0 / 128});
            polys.push_back(p);
            l.AddLoop(p);
        }
        Trim t(l.Surface());
        ASSERT_EQ(t.status, Success);
        ExpectMonotonicChain(t);
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                const Cell c = TrimCell(t, g, 5, i, j);
                EXPECT_TRUE(c.wellFormed);
                ExpectCellFollowsLoops(c, polys, i, j, rng);
                if (::testing::Test::HasFailure()) return;
            }
        for (double value : {0.3, 1.7, 2.9}) {
            int count;
            const auto r = t.Range(1, value, 0.0, 4.0, &count);
            for (double v = 0.013; v < 4.0; v += 0.05) {
                bool kept = count == -1;
                for (const auto& s : r)
                    kept = kept || (v >= s[0] && v <= s[1]);
                EXPECT_EQ(kept, Inside(polys, value, v)) << round << " u=" << value << " v=" << v;
            }
        }
    }
}

// Tolerances that give no usable step, huge ones, and points or knots that
// are not numbers: installation ends, with bounded endpoints, and a loop
// of such points trims nothing.
TEST(NurbTrim, HostileCurvesInstallBoundedAndLoopsOfNaNTrimNothing) {
    struct Case {
        const char* name;
        float tolerance;
        std::vector<float> knots, pts;
        bool counted;
    } cases[] = {
        {"tolerance -1", -1.0f, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 4, 0, 4, 4, 0, 4}, true},
        {"tolerance -2", -2.0f, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 4, 0, 4, 4, 0, 4}, true},
        {"tolerance 1e30", 1e30f, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 4, 0, 4, 4, 0, 4}, true},
        {"tolerance NaN", NaNf, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 4, 0, 4, 4, 0, 4}, true},
        {"NaN point", 1.0f, {0, 0, 0, 1, 2, 2, 2}, {0, 0, NaNf, 0, 4, 4, 0, 4}, false},
        {"infinite point", 1.0f, {0, 0, 0, 1, 2, 2, 2}, {0, 0, Inf, 0, 4, 4, 0, 4}, false},
        {"NaN knots", 1.0f, {0, 0, 0, NaNf, 2, 2, 2}, {0, 0, 4, 0, 4, 4, 0, 4}, true},
    };
    const auto g = FlatGrid(5, 5);
    for (const Case& c : cases) {
        Loops l;
        ddTrimCurve& curve = l.Add(0, 3, c.knots, c.pts);
        curve.tolerance = c.tolerance;
        l.AddPolyline(0, {{0, 4}, {0, 0}});
        const auto start = std::chrono::steady_clock::now();
        Trim t(l.Surface());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        ASSERT_EQ(t.status, Success) << c.name;
        EXPECT_EQ(t.data.numLoops, c.counted ? 1u : 0u) << c.name;
        // Two spans, each at most its clamped steps plus its ends.
        EXPECT_LE(t.data.numEndpoints, 2 * (kMaxCurveSubdivisions + 4) + 4) << c.name;
        ExpectMonotonicChain(t);
        const Cell cell = TrimCell(t, g, 5, 1, 1);
        if (!c.counted) {
            // As if there were no loop: the cell whole, every line whole.
            EXPECT_EQ(cell.contours.size(), 1u) << c.name;
            int count;
            t.Range(1, 1.0, 0.0, 4.0, &count);
            EXPECT_EQ(count, -1) << c.name;
        }
    }
}

// Sampled curves share the allowance they are installed with, every span
// alike: a curve of many spans at the largest tolerance gets fewer samples
// a span, while an ordinary one keeps them all.
TEST(NurbTrim, SampledCurvesShareTheAllowance) {
    for (int spans : {2, 4000}) {
        std::vector<float> knots = {0, 0, 0};
        std::vector<float> pts;
        for (int i = 0; i <= spans; i++) {
            knots.push_back(float(std::min(i + 1, spans)));
            pts.push_back(float(i % 2));
            pts.push_back(float(i) / float(spans));
        }
        pts.push_back(0.5f);
        pts.push_back(1.0f);
        Loops l;
        l.Add(0, 3, knots, pts).tolerance = 1000.0f;
        const std::uint64_t allowance = 65536;
        nurb_trim_data td{};
        ASSERT_EQ(phg_nt_install_trim_loops(l.Surface(), &td, allowance), Success);
        EXPECT_EQ(td.numLoops, 1u);
        if (spans == 2)
            EXPECT_GE(td.numEndpoints, 2 * 1000u) << spans;
        else
            EXPECT_LE(td.numEndpoints, allowance + 3 * std::uint64_t(spans)) << spans;
        phg_nt_free_trim_data(&td);
    }
}

TEST(NurbTrim, AllocationFailureFreesTrimDataAndStopsTheCell) {
    Loops l;
    l.AddLoop(Outer);
    l.AddLoop(Inner);
    {
        pextest::Starved starved({sizeof(trim_segment), 64 * sizeof(trim_endpoint)});
        nurb_trim_data d{};
        EXPECT_EQ(phg_nt_install_trim_loops(l.Surface(), &d), BadAlloc);
        EXPECT_EQ(d.loops, nullptr);
        EXPECT_EQ(d.endpoints, nullptr);
        EXPECT_EQ(d.numLoops, 0u);
    }
    Trim t(l.Surface());
    ASSERT_EQ(t.status, Success);
    const auto g = FlatGrid(5, 5);
    const Cell whole = TrimCell(t, g, 5, 0, 0);
    EXPECT_GT(whole.calls, 0);
    // A cell that needs more entries than the list holds, with none to be
    // had: 11 and nothing reaches the callback.
    Loops many;
    Polygon zigzag;
    for (int k = 0; k < 40; k++)
        zigzag.push_back({0.1 + 0.02 * k, k % 2 ? 1.5 : -0.5});
    zigzag.push_back({0.9, 2.0});
    zigzag.push_back({0.1, 2.0});
    many.AddLoop(zigzag);
    Trim z(many.Surface());
    ASSERT_EQ(z.status, Success);
    const nurb_grid_point* corners[4] = {&g[0], &g[5], &g[6], &g[1]};
    // A cell the loop misses sizes the list for five entries first.
    EXPECT_EQ(TrimCell(z, g, 5, 3, 3).calls, 0);
    Cell c;
    {
        pextest::Starved starved({});
        EXPECT_EQ(phg_nt_trim_rect(&z.data, true, corners, Collect, &c), BadAlloc);
    }
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(z.data.loops, nullptr);
    EXPECT_EQ(z.data.endpoints, nullptr);
    EXPECT_EQ(z.data.cellPoints, nullptr);
    // A range that cannot be had frees the data too.
    Trim r(many.Surface());
    ASSERT_EQ(r.status, Success);
    {
        pextest::Starved starved({5 * sizeof(double), 10 * sizeof(double)});
        int count;
        EXPECT_EQ(phg_nt_compute_trim_range(&r.data, 1, 0.5, 0.0, 1.0, &r.ranges, &count),
                  BadAlloc);
    }
    EXPECT_EQ(r.data.loops, nullptr);
}

// An open trace runs back to its first point; two-point and closed traces
// stay as they are.
TEST(NurbTrim, OpenTracesRunBackOverThemselves) {
    using P = std::array<float, 3>;
    const std::vector<std::vector<P>> traces = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
        {{0, 0, 0}, {2, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}},
    };
    const std::vector<std::vector<P>> want = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}},
        traces[1],
        traces[2],
    };
    ddPointList l{};
    l.pointType = DD_3D_POINT;
    l.numLists = l.maxLists = static_cast<CARD32>(traces.size());
    l.lists = XcallocArray<ddPointSubList>(l.numLists);
    for (CARD32 i = 0; i < l.numLists; i++) {
        l.lists[i].numPoints = static_cast<CARD32>(traces[i].size());
        l.lists[i].maxData = static_cast<CARD32>(traces[i].size() * sizeof(P));
        l.lists[i].points = static_cast<CARD8*>(Xalloc(l.lists[i].maxData));
        std::memcpy(l.lists[i].points, traces[i].data(), l.lists[i].maxData);
    }
    ASSERT_EQ(phg_nt_retrace_traces(&l), Success);
    for (CARD32 i = 0; i < l.numLists; i++) {
        std::vector<P> got(l.lists[i].numPoints);
        std::memcpy(got.data(), l.lists[i].points, got.size() * sizeof(P));
        EXPECT_EQ(got, want[i]) << i;
        Xfree(l.lists[i].points);
    }
    Xfree(l.lists);
}

// Loops along cell sides, through corners and on the range's border.
TEST(NurbTrim, LoopsAlongCellSidesFollowTheEvenOddRule) {
    const std::vector<std::vector<Polygon>> cases = {
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}},
        {{{-0.5, -0.5}, {4.5, -0.5}, {4.5, 4.5}, {-0.5, 4.5}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}},
        {{{-0.5, -0.5}, {4.5, -0.5}, {4.5, 4.5}, {-0.5, 4.5}},
         {{1, 0.5}, {3, 0.5}, {3, 3}, {1, 3}}},
        {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {{{1, 1}, {1, 3}, {3, 3}, {3, 1}}},
    };
    const auto g = FlatGrid(5, 5);
    std::mt19937 rng(3);
    int k = 0;
    for (const auto& polys : cases) {
        Loops l;
        for (const Polygon& p : polys)
            l.AddLoop(p);
        Trim t(l.Surface());
        ASSERT_EQ(t.status, Success);
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                const Cell c = TrimCell(t, g, 5, i, j);
                EXPECT_TRUE(c.wellFormed);
                std::uniform_real_distribution<double> d(0.01, 0.99);
                for (int s = 0; s < 50; s++) {
                    const double u = i + d(rng), v = j + d(rng);
                    EXPECT_EQ(Inside(c.contours, u, v), Inside(polys, u, v))
                        << "case " << k << " cell " << i << "," << j << " at " << u << "," << v;
                    if (::testing::Test::HasFailure()) return;
                }
            }
        k++;
    }
}

} // namespace
