// Incoming conversion of a client's output commands: a PolylineSet of 10,000
// vertices from a client of the other byte order (IEEE, or VAX floats)
// through the incoming walk, against memcpy of the same bytes, in one run.
// "ratio" is memcpy's time / the conversion's (goal >= 0.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexfloat.h"
#include "pex/protocol/pexoc.h"
#include "pex_bench.h"
#include "wire/pexoc.h"

namespace {

std::vector<std::uint8_t> PolylineSet(pexoc::Form form, int vertices) {
    pexoc::OcWriter w(form);
    w.Begin(87);
    w.U16(1); // RGB float colours, none present
    w.U16(0);
    w.U32(1);
    w.U32(static_cast<std::uint32_t>(vertices));
    for (int i = 0; i < vertices; i++) {
        w.F(static_cast<float>(i) * 0.25f + 1.0f);
        w.F(static_cast<float>(i % 97) - 48.5f);
        w.F(0.75f);
    }
    w.End();
    return w.Bytes();
}

void BM_PexIncomingPolylineSetAgainstMemcpy(benchmark::State& state) {
    const bool vax = state.range(0) != 0;
    const PexSwapProcs swap =
        vax ? PexSwapProcs{SwapCARD16, SwapCARD32, SwapVaxToIEEE, SwapIEEEToVax}
            : PexSwapProcs{SwapCARD16, SwapCARD32, SwapFLOAT, SwapFLOAT};
    const auto client = PolylineSet(vax ? pexoc::kSwappedVax : pexoc::kSwappedIeee, 10000);
    const auto server = PolylineSet(pexoc::kServer, 10000);
    pexbench::ConvertAgainstMemcpy(
        state, client,
        [&](CARD8* work) {
            return WalkOutputCommands(&swap, cPEXOutputCmd.data(), work, work + client.size(), 1,
                                      true);
        },
        [&](const CARD8* end, const std::vector<CARD8>& work) {
            return end == work.data() + work.size() &&
                   std::memcmp(work.data(), server.data(), 64) == 0;
        },
        "the command was not converted");
}
BENCHMARK(BM_PexIncomingPolylineSetAgainstMemcpy)->UseManualTime()->ArgName("vax")->Arg(0)->Arg(1);

} // namespace
