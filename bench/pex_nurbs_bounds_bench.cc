// The tessellation bounds of NURBS: one RenderOutputCommands of hostile
// curves or surfaces (each asking the most steps the approximation
// allows) against a small command of the same kind, both drawn by a
// renderer on a 500 x 500 pixmap as one request.  "ratio" is the hostile
// command's time / the small one's; "hostile_ms" and "small_ms" are each a
// drawing.  Bounded, the hostile ones cost a few hundred small ones, not
// the thousands of seconds' worth their approximation asks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;
using Bytes = std::vector<std::uint8_t>;

// Uniform knots of a curve or surface direction: order-fold ends.
void UniformKnots(ocbuild::Oc& o, int order, int points) {
    for (int i = 0; i < order + points; i++)
        o.F(float(i < order ? 0 : i >= points ? points - order + 1 : i - order + 1));
}

Bytes CurveApprox(std::uint16_t method, float tolerance) {
    ocbuild::Oc a(26);
    return a.U16(method).Pad(2).F(tolerance).Done();
}

Bytes Curve(int order, int points) {
    ocbuild::Oc o(OcNurbCurve);
    o.U16(std::uint16_t(order)).U16(1).F(0).F(float(points - order + 1));
    o.U32(std::uint32_t(order + points)).U32(std::uint32_t(points));
    UniformKnots(o, order, points);
    for (int i = 0; i < points; i++)
        o.F(0.05f + 0.9f * float(i) / float(points - 1)).F(i % 2 ? 0.8f : 0.2f).F(0);
    return o.Done();
}

// Isocurves per span of the counts on a bicubic 10 x 10 net, every
// direction at the most subdivisions, interior empty.
std::vector<Bytes> IsocurveSurface(std::uint16_t curves) {
    std::vector<Bytes> out;
    ocbuild::Oc psc(72);
    out.push_back(psc.U16(3).U16(8).U16(1).Pad(2).U16(curves).U16(curves).Done());
    ocbuild::Oc approx(43);
    out.push_back(approx.U16(2).Pad(2).F(1e30f).F(1e30f).Done());
    ocbuild::Oc style(29);
    out.push_back(style.U16(5).Pad(2).Done());
    ocbuild::Oc o(OcNurbSurface);
    o.U16(1).U16(4).U16(4).Pad(2).U32(14).U32(14).U16(10).U16(10).U32(0);
    UniformKnots(o, 4, 10);
    UniformKnots(o, 4, 10);
    for (int j = 0; j < 10; j++)
        for (int i = 0; i < 10; i++)
            o.F(0.05f + 0.1f * float(i)).F(0.05f + 0.1f * float(j)).F(0);
    out.push_back(o.Done());
    return out;
}

struct Commands {
    CARD32 count = 0;
    Bytes bytes;
    void Add(const Bytes& b, int times = 1) {
        for (int k = 0; k < times; k++)
            bytes.insert(bytes.end(), b.begin(), b.end());
        count += CARD32(times);
    }
};

// Each iteration draws both as requests of their own.
void HostileAgainstSmall(benchmark::State& state, const Commands& hostile, const Commands& small) {
    using Clock = std::chrono::steady_clock;
    pexbench::PixmapRenderer p(500);
    if (!p.Ready(state)) return;
    Client client{};
    requestingClient = &client;
    double h = 0, s = 0;
    int status = Success;
    auto draw = [&](const Commands& c) {
        client.sequence++;
        const auto start = Clock::now();
        status |= RenderOCs(p.r, c.count, c.bytes.data(), c.bytes.size());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        h += draw(hostile);
        s += draw(small);
    }
    requestingClient = nullptr;
    if (status != Success) state.SkipWithError("a command failed");
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio"] = s > 0 ? h / s : 0;
    state.counters["hostile_ms"] = h * 1e3 / n;
    state.counters["small_ms"] = s * 1e3 / n;
    state.counters["hostile_bytes"] = double(hostile.bytes.size());
}

// A request's length of order-10 curves of 40 points asking 1000 steps a
// span, against one of them.
void BM_PexNurbCurvesOfARequest(benchmark::State& state) {
    Commands hostile, small;
    const Bytes curve = Curve(10, 40);
    hostile.Add(CurveApprox(1, 1000.0f));
    hostile.Add(curve, int((4u << 20) / curve.size()) - 1);
    small.Add(CurveApprox(1, 1000.0f));
    small.Add(curve);
    HostileAgainstSmall(state, hostile, small);
}
BENCHMARK(BM_PexNurbCurvesOfARequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// One cubic of 16000 points asking the most steps a span, against one of
// 40 points.
void BM_PexNurbLongCurve(benchmark::State& state) {
    Commands hostile, small;
    hostile.Add(CurveApprox(2, 1e30f));
    hostile.Add(Curve(4, 16000));
    small.Add(CurveApprox(2, 1e30f));
    small.Add(Curve(4, 40));
    HostileAgainstSmall(state, hostile, small);
}
BENCHMARK(BM_PexNurbLongCurve)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4000 isocurves a span each way against 3.
void BM_PexNurbIsocurves(benchmark::State& state) {
    Commands hostile, small;
    for (const Bytes& b : IsocurveSurface(4000))
        hostile.Add(b);
    for (const Bytes& b : IsocurveSurface(3))
        small.Add(b);
    HostileAgainstSmall(state, hostile, small);
}
BENCHMARK(BM_PexNurbIsocurves)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
