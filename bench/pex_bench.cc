// Requests refused early: 3D-extension requests refused by their format
// step (an unsupported float format word) against core requests refused
// by the core (GetGeometry of a drawable that does not exist), the same
// count through each dispatcher in one run.  "ratio" is the core's time /
// the extension's (goal >= 0.9).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "pex/protocol/pexcontext.h"
#include "pex_bench.h"

namespace {

using pexbench::Setting;

void Put16(CARD8* at, CARD16 v, bool swapped) {
    at[swapped ? 1 : 0] = static_cast<CARD8>(v);
    at[swapped ? 0 : 1] = static_cast<CARD8>(v >> 8);
}

void Put32(CARD8* at, CARD32 v, bool swapped) {
    for (int i = 0; i < 4; i++)
        at[swapped ? 3 - i : i] = static_cast<CARD8>(v >> (8 * i));
}

// Runs count requests of the given bytes through the request table entry;
// seconds taken.
double Run(Client* c, RequestProc proc, std::vector<CARD8>& bytes, int count, int want) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) {
        c->requestBuffer = bytes.data();
        c->reqLen = static_cast<CARD32>(bytes.size() / 4);
        const int result = proc(c);
        if (result != want) return -1;
        benchmark::DoNotOptimize(result);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PexRefusedAgainstCoreRefused(benchmark::State& state) {
    const bool swapped = state.range(0) != 0;
    Setting s(swapped);
    if (!PexReqCode) {
        state.SkipWithError("no X3D-PEX");
        return;
    }
    Client* c = s.client;
    // GetTableEntry with format word 3.
    std::vector<CARD8> pex(16, 0);
    pex[0] = static_cast<CARD8>(PexReqCode);
    pex[1] = 10;
    Put16(&pex[2], 4, swapped);
    Put16(&pex[4], 3, swapped);
    Put32(&pex[8], 0x100, swapped);
    // GetGeometry of a drawable no one made.
    std::vector<CARD8> core(8, 0);
    core[0] = 14;
    Put16(&core[2], 2, swapped);
    Put32(&core[4], 0x00f00001, swapped);
    RequestTable& table = swapped ? SwappedProcVector : ProcVector;
    constexpr int count = 4096;
    pexbench::Timings t;
    for (auto _ : state) {
        const double p = Run(c, table[PexReqCode], pex, count, BadValue);
        const double k = Run(c, table[14], core, count, BadDrawable);
        if (p < 0 || k < 0) {
            state.SkipWithError("a request was not refused as expected");
            return;
        }
        t.Add(state, p, k);
    }
    t.Report(state, "pex_ns_per_req", "core_ns_per_req", count, 1e9);
}
BENCHMARK(BM_PexRefusedAgainstCoreRefused)->UseManualTime()->ArgName("swapped")->Arg(0)->Arg(1);

} // namespace
