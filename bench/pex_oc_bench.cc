// Stored output commands: parse and destroy of a 1,000-vertex Polyline
// against a memcpy of its bytes, the same count of each in one run.
// "ratio" is the memcpy's time / the parse's (goal >= 0.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "pex/device/ocforms.h"
#include "pex_bench.h"
#include "unit/pex/ocbuild.h"

namespace {

using namespace pexdd;

void BM_PexPolylineParseAgainstMemcpy(benchmark::State& state) {
    const std::vector<std::uint8_t> oc = ocbuild::Points(85, 1000, false);
    std::vector<std::uint8_t> copy(oc.size());
    constexpr int count = 512;
    pexbench::Timings t;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; i++) {
            ddElement* e = nullptr;
            if (ParseOutputCommand(oc.data(), oc.size(), &e) != Success) {
                state.SkipWithError("the polyline was refused");
                return;
            }
            benchmark::DoNotOptimize(e);
            DestroyOutputCommand(e);
        }
        const double p =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; i++) {
            std::memcpy(copy.data(), oc.data(), oc.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        const double m =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t.Add(state, p, m);
    }
    t.Report(state, "parse_ns", "memcpy_ns", count, 1e9);
}
BENCHMARK(BM_PexPolylineParseAgainstMemcpy)->UseManualTime();

} // namespace
