// Vertex transformation: miTransform of 100,000 3D float vertices from
// model to device coordinates against a plain 4x4 loop over the same
// array into floats, the same count of each in one run.  "ratio" is the
// plain loop's time / miTransform's (goal >= 0.7), for a viewport mapping
// and, as a second figure, for a matrix with a perspective term.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "pex/device/ddrender.h"
#include "pex/device/pipelists.h"

namespace {

using namespace pexdd;

// A viewport mapping (w' = 1, as parallel views give) or one with a
// perspective term (every vertex divides).
void Run(benchmark::State& state, const float m[4][4]) {
    constexpr CARD32 count = 100000;
    std::vector<float> in(3 * count);
    for (CARD32 i = 0; i < count; i++) {
        in[3 * i] = static_cast<float>(i % 640);
        in[3 * i + 1] = static_cast<float>(i % 480);
        in[3 * i + 2] = static_cast<float>(i % 7);
    }
    std::vector<float> plain(4 * count);
    ddPointSubList sub{count, static_cast<CARD32>(in.size() * 4),
                       reinterpret_cast<CARD8*>(in.data())};
    ddPointList list{DD_3D_POINT, 0, 1, 1, &sub};
    ddRenderer r;
    if (miInitRendererDefaults(&r) != Success || InitRenderer(&r) != Success) {
        state.SkipWithError("no renderer");
        return;
    }
    double stageTime = 0, plainTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ddPointList* out = nullptr;
        if (miTransform(r.context, &list, &out, m, nullptr, DD_2D_POINT | DD_INT_POINT) !=
            Success) {
            state.SkipWithError("the transformation failed");
            break;
        }
        benchmark::DoNotOptimize(out->lists[0].points);
        benchmark::ClobberMemory();
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        const float* p = in.data();
        float* q = plain.data();
        for (CARD32 i = 0; i < count; i++, p += 3, q += 4)
            for (int k = 0; k < 4; k++)
                q[k] = m[k][0] * p[0] + m[k][1] * p[1] + m[k][2] * p[2] + m[k][3];
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
        const double u =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stageTime += t;
        plainTime += u;
        state.SetIterationTime(t + u);
    }
    miFreeRendererParts(&r);
    state.counters["ratio"] = stageTime > 0 ? plainTime / stageTime : 0;
    state.counters["stage_ns_per_vertex"] =
        stageTime * 1e9 / (static_cast<double>(state.iterations()) * count);
    state.counters["plain_ns_per_vertex"] =
        plainTime * 1e9 / (static_cast<double>(state.iterations()) * count);
}
void BM_PexTransformAgainstPlainLoop(benchmark::State& state) {
    const float m[4][4] = {{0.9f, 0.1f, 0.0f, 10.0f},
                           {-0.1f, 0.9f, 0.0f, 20.0f},
                           {0.0f, 0.0f, 1.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 1.0f}};
    Run(state, m);
}
BENCHMARK(BM_PexTransformAgainstPlainLoop)->UseManualTime();

void BM_PexPerspectiveTransformAgainstPlainLoop(benchmark::State& state) {
    const float m[4][4] = {{0.9f, 0.1f, 0.0f, 10.0f},
                           {-0.1f, 0.9f, 0.0f, 20.0f},
                           {0.0f, 0.0f, 1.0f, 0.0f},
                           {0.0f, 0.0f, 0.001f, 1.0f}};
    Run(state, m);
}
BENCHMARK(BM_PexPerspectiveTransformAgainstPlainLoop)->UseManualTime();

} // namespace
