// Stored output commands: parse and destroy of a 1,000-vertex Polyline
// against a memcpy of its bytes, the same count of each in one run.
// "ratio" is the memcpy's time / the parse's (goal >= 0.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

namespace {

using namespace pexdd;

void BM_PexPolylineParseAgainstMemcpy(benchmark::State& state) {
    const std::vector<std::uint8_t> oc = ocbuild::Points(85, 1000, false);
    std::vector<std::uint8_t> copy(oc.size());
    constexpr int count = 512;
    double parseTime = 0, copyTime = 0;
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
        parseTime += p;
        copyTime += m;
        state.SetIterationTime(p + m);
    }
    state.counters["ratio"] = parseTime > 0 ? copyTime / parseTime : 0;
    state.counters["parse_ns"] =
        parseTime * 1e9 / (static_cast<double>(state.iterations()) * count);
    state.counters["memcpy_ns"] =
        copyTime * 1e9 / (static_cast<double>(state.iterations()) * count);
}
BENCHMARK(BM_PexPolylineParseAgainstMemcpy)->UseManualTime();

} // namespace
