// Traversal budget: an immediate ExecuteStructure of a network whose
// instances multiply (a doubling diamond of 24 levels, a fan of 2,000
// executes of a 1,000-point marker) is refused after counting, timed
// against drawing a network of one polyline, in one run ("ratio" is the
// small drawing's time / the refusal's: the count visits each child entry
// once, so goal >= 1 for the diamond, >= 0.05 for the fan's 2,000).  The
// second benchmark draws, for each kind of network, the largest one the
// budget accepts and reports its time ("ms", goal well under the 780 ms of
// the heaviest core request) and its time per unit of work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "pex/device/ddpex.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ocforms.h"
#include "pex/device/traverse.h"

#include "pex_bench.h"
#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr XID kFirstId = 0x1000;
std::vector<DeviceHandle*> structures;

DeviceHandle* Resolve(XID id) {
    const XID i = id - kFirstId;
    return id >= kFirstId && i < structures.size() ? structures[i] : nullptr;
}

struct Commands {
    std::vector<CARD8> bytes;
    CARD32 count = 0;
    template <typename T> Commands& Put(const T& v) {
        const std::size_t at = bytes.size();
        bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
        return *this;
    }
    Commands& Head(INT16 type, std::size_t words) {
        count++;
        return Put(type).Put(static_cast<CARD16>(words));
    }
    Commands& Execute(XID id) { return Head(OcExecuteStructure, 2).Put(static_cast<CARD32>(id)); }
    // n points on a slanted line across the unit square.
    Commands& Points(INT16 type, int n) {
        Head(type, 1 + 3 * std::size_t(n));
        for (int i = 0; i < n; i++) {
            const float t = 0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(n);
            Put(t).Put(1 - t).Put(0.0f);
        }
        return *this;
    }
    // A triangle over most of the square.
    Commands& Triangle() {
        Head(OcFillArea, 2 + 9).Put(CARD16{2}).Put(CARD16{0});
        for (float f : {0.05f, 0.05f, 0.0f, 0.95f, 0.05f, 0.0f, 0.5f, 0.95f, 0.0f})
            Put(f);
        return *this;
    }
    // Text of n characters (n a multiple of 4).
    Commands& Text(int n) {
        Head(OcText, 1 + 9 + 1 + 2 + std::size_t(n) / 4);
        for (float f : {0.05f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
            Put(f);
        for (CARD16 w : {1, 0, 1, 0, 0, n})
            Put(w);
        for (int i = 0; i < n; i++)
            Put(static_cast<CARD8>('A' + i % 26));
        return *this;
    }
    // A cubic curve of n control points, uniform knots, the default
    // approximation.
    Commands& Curve(int n) {
        Head(OcNurbCurve, 1 + 5 + std::size_t(n + 4) + 3 * std::size_t(n));
        Put(CARD16{4}).Put(CARD16{1}).Put(0.0f).Put(static_cast<float>(n - 3));
        Put(static_cast<CARD32>(n + 4)).Put(static_cast<CARD32>(n));
        for (int k = 0; k < n + 4; k++)
            Put(static_cast<float>(k < 4 ? 0 : k >= n ? n - 3 : k - 3));
        for (int i = 0; i < n; i++)
            Put(0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(n))
                .Put(i % 2 ? 0.9f : 0.1f)
                .Put(0.0f);
        return *this;
    }
    Commands& Colour() { return Head(24, 2).Put(CARD16{1}).Put(CARD16{0}); }
    // Curves drawn with the most subdivisions a span may have.
    Commands& FinestCurves() { return Head(26, 3).Put(CARD16{1}).Put(CARD16{0}).Put(1000.0f); }
};

XID NewStructure(const Commands& c) {
    auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    if (!h) return 0;
    h->id = kFirstId + static_cast<XID>(structures.size());
    if (CreateStructure(h) != Success) {
        Xfree(h);
        return 0;
    }
    structures.push_back(h);
    CARD8* error = nullptr;
    const int err = StoreElements(h, c.count, c.bytes.data(), c.bytes.size(), Resolve, &error);
    Xfree(error);
    return err == Success ? h->id : 0;
}

void FreeStructures() {
    for (DeviceHandle* h : structures)
        DeleteStructure(h, h->id);
    structures.clear();
}

// levels structures, each executing the next twice, the last the leaf.
XID Diamond(int levels, const Commands& leaf) {
    XID id = NewStructure(leaf);
    for (int i = 1; i < levels; i++)
        id = NewStructure(Commands{}.Execute(id).Execute(id));
    return id;
}

// width executes of a structure of the leaf's commands.
XID Fan(int width, const Commands& leaf) {
    const XID t = NewStructure(leaf);
    Commands fan;
    for (int i = 0; i < width; i++)
        fan.Execute(t);
    return NewStructure(fan);
}

std::uint64_t WorkOf(XID id) {
    BeginWorkCount();
    return Resolve(id) ? NetworkWork(Resolve(id)) : 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int RenderNetworkOf(pexbench::PixmapRenderer& p, XID id) {
    const Commands c = Commands{}.Execute(id);
    return RenderOCs(p.r, c.count, c.bytes.data(), c.bytes.size());
}

void BM_PexRefusedNetworkAgainstSmallOne(benchmark::State& state) {
    pexbench::PixmapRenderer p(128);
    if (!p.Ready(state)) return;
    SetImmediateStructureResolver(Resolve);
    const XID hostile = state.range(0) == 0 ? Diamond(24, Commands{}.Points(OcPolyline, 2))
                                            : Fan(2000, Commands{}.Points(OcMarker, 1000));
    const XID small = NewStructure(Commands{}.Points(OcPolyline, 2));
    pexbench::Timings times;
    bool ok = hostile && small;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ok &= RenderNetworkOf(p, hostile) == BadAlloc;
        const double refused = Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        ok &= RenderNetworkOf(p, small) == Success;
        times.Add(state, refused, Seconds(t0));
    }
    if (!ok) state.SkipWithError("the hostile network was drawn or the small one refused");
    times.Report(state, "refused_us", "small_us", 1, 1e6);
    FreeStructures();
}
BENCHMARK(BM_PexRefusedNetworkAgainstSmallOne)
    ->UseManualTime()
    ->ArgName("fan")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// The kinds of network: what one leaf instance draws.
Commands Leaf(int kind) {
    switch (kind) {
    case 0:
        return Commands{}.Points(OcPolyline, 2);
    case 1:
        return Commands{}.Colour();
    case 2:
        return Commands{}.Points(OcMarker, 1000);
    case 3:
        return Commands{}.Points(OcPolyline, 5000);
    case 4:
        return Commands{}.Triangle();
    case 5:
        return Commands{}.Text(200);
    case 6:
        return Commands{}.Curve(12);
    default:
        return Commands{}.Points(OcFillArea2D, 3);
    }
}

// The largest network of the kind the budget accepts: a diamond for
// kind 0, else a fan.
XID Largest(int kind) {
    const Commands leaf = Leaf(kind);
    if (kind == 0) {
        int levels = 1;
        while (WorkOf(Diamond(levels + 1, leaf)) <= kMaxTraversalWork)
            levels++;
        return Diamond(levels, leaf);
    }
    // One more execute: its element, the descent and the leaf's own.
    const std::uint64_t one = WorkOf(Fan(1, leaf)) - kDescentWork;
    const auto width = static_cast<int>((kMaxTraversalWork - kDescentWork) / one);
    return Fan(width, leaf);
}

void BM_PexLargestAcceptedTraversal(benchmark::State& state) {
    pexbench::PixmapRenderer p(128);
    if (!p.Ready(state)) return;
    SetImmediateStructureResolver(Resolve);
    const XID id = Largest(static_cast<int>(state.range(0)));
    const std::uint64_t work = WorkOf(id);
    bool ok = id && work <= kMaxTraversalWork;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ok &= RenderNetworkOf(p, id) == Success;
        const double s = Seconds(t0);
        total += s;
        state.SetIterationTime(s);
    }
    if (!ok) state.SkipWithError("the largest accepted network was refused");
    const double each = total / static_cast<double>(state.iterations());
    state.counters["ms"] = each * 1e3;
    state.counters["ns_per_unit"] = work ? each * 1e9 / static_cast<double>(work) : 0;
    state.counters["units"] = static_cast<double>(work);
    FreeStructures();
}
BENCHMARK(BM_PexLargestAcceptedTraversal)
    ->UseManualTime()
    ->ArgName("kind")
    ->DenseRange(0, 8)
    ->Unit(benchmark::kMillisecond);

} // namespace
