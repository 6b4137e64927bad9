// 64 MB of lines through a photoflo of the tests' engines (source, in-place
// filter, sink), against memcpy of the same bytes; vs_memcpy is the flo's
// speed as a share of memcpy's, both timed in the same run.
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/dispatch/client.h"
#include "support/xie_engines.h"

namespace {

using namespace tengine;

// Runs a three-element flo over 64 MB of one-byte pixels and times each run beside a memcpy of as
// many bytes. The element tables are global, so the test engines' entries are swapped in before
// the flo is made and the saved tables are copied back at the end. The flo is made, analyzed and
// linked once, then started anew in each iteration.
constexpr CARD32 kWidth = 1024;
constexpr CARD32 kHeight = 65536; // 64 MB

// A prepared flo source -> filter -> sink; null when it could not be made.
FloDef* MakeChain(Client* client) {
    tsupport::ElementList list(false);
    // The input lists name elements by position counted from 1: the filter reads element 1 and the
    // sink element 2. The sink is thus element 3, the index used with seen below.
    list.Add(kSource, {}).Add(kFilter, {1}).Add(kSink, {2});
    Bool badLength = FALSE;
    FloDef* flo = MakeFlo(client, list.Count(), list.Data(), list.Size(), &badLength);
    if (!flo) return nullptr;
    for (PEDef* ped = DAGFirst(flo); ped; ped = DAGNext(flo, ped)) {
        ped->outBands = ped->elemRaw->elemType == kSink ? 0 : 1;
        ped->outFormat[0] = Lines(kWidth, kHeight);
        for (CARD16 i = 0; i < ped->inCnt; i++) {
            ped->inFlo[i].bands = 1;
            ped->inFlo[i].inFormat[0] = Lines(kWidth, kHeight);
        }
    }
    return flo;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_XieSourceFilterSink(benchmark::State& state) {
    ElementParser savedMake[xieNumElementTypes];
    AnalyzeProc savedAnalyze[38];
    std::memcpy(savedMake, MakeTable, sizeof savedMake);
    std::memcpy(savedAnalyze, AnalyzeTable, sizeof savedAnalyze);
    MakeTable[kSource] = Parse<PE_IMPORT>;
    MakeTable[kFilter] = Parse<PE_PROCESS>;
    MakeTable[kSink] = Parse<PE_EXPORT>;
    AnalyzeTable[kSource] = AnalyzeSource;
    AnalyzeTable[kFilter] = AnalyzeFilter;
    AnalyzeTable[kSink] = AnalyzeCopy;
    fast = true;
    Client client{};
    FloDef* flo = MakeChain(&client);
    if (!flo || !DAGalyze(flo) || !flo_link(flo)) {
        state.SkipWithError("the flo could not be made");
        return;
    }
    // Both vectors are filled here, so their pages are already touched when the first copy is
    // timed.
    std::vector<CARD8> from(std::size_t{kWidth} * kHeight, 1), to(from.size());
    double floTime = 0, copyTime = 0;
    for (auto _ : state) {
        runs.clear();
        auto t0 = std::chrono::steady_clock::now();
        int active = flo_startup(flo);
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        // Makes the compiler treat the copied bytes as used, so the memcpy cannot be dropped
        // before t2 is taken.
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        floTime += Seconds(t1 - t0);
        copyTime += Seconds(t2 - t1);
        if (active || FloErrorCode(flo) || seen[3].lines == 0) {
            state.SkipWithError("the flo did not run to its end");
            break;
        }
        // Reset so that the next iteration's check cannot pass on this run's count.
        seen[3].lines = 0;
    }
    benchmark::DoNotOptimize(seen[3].fold);
    // A flo taking 40 ms against a 10 ms copy gives 0.25.
    state.counters["vs_memcpy"] = floTime > 0 ? copyTime / floTime : 0;
    // Counts the flo's bytes once, though the measured iteration also includes the memcpy, so this
    // rate is below the flo's own.
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
    flo_destroy(flo);
    FreeFlo(flo);
    fast = false;
    seen.clear();
    calls.clear();
    runs.clear();
    std::memcpy(MakeTable, savedMake, sizeof savedMake);
    std::memcpy(AnalyzeTable, savedAnalyze, sizeof savedAnalyze);
}
BENCHMARK(BM_XieSourceFilterSink)->Unit(benchmark::kMillisecond);

} // namespace
