// Request conversion from a client of the other byte order: a name-set
// change of 10,000 names (a plain list from the request's description) and
// a mapping of 5,000 points in VAX floats, each through its whole request
// converter, against memcpy of the same bytes, in one run.  "ratio" is
// memcpy's time / the conversion's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/dispatch/client.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexconvert.h"
#include "pex/protocol/pexfloat.h"
#include "pex_bench.h"
#include "wire/pexforms.h"

namespace {

int Converted(PexClientContext*, CARD8*) {
    return Success;
}

pexforms::Message Request(int minor, int elements) {
    pexforms::Message m = pexforms::Message::Request(0x80, static_cast<std::uint8_t>(minor));
    if (minor == 53) {
        m.Fields("W H X");
        for (int i = 0; i < elements; i++)
            m.Card32(static_cast<std::uint32_t>(i) * 0x01010101u + 0x01020304u);
    } else {
        m.Fields("V H W").Card32(static_cast<std::uint32_t>(elements));
        for (int i = 0; i < elements; i++)
            m.Float(static_cast<float>(i) * 0.25f + 1.0f).Float(0.75f).Float(-2.5f);
    }
    return m;
}

void BM_PexSwappedRequestAgainstMemcpy(benchmark::State& state) {
    const int minor = static_cast<int>(state.range(0));
    const bool vax = minor == 72;
    const pexforms::Message m = Request(minor, minor == 53 ? 10000 : 5000);
    const pexforms::Bytes client =
        m.In(vax ? pexforms::Form::SwappedVax : pexforms::Form::SwappedIeee);
    const pexforms::Bytes server =
        m.ServerFor(vax ? pexforms::Form::SwappedVax : pexforms::Form::SwappedIeee);
    PexSwapProcs swap = vax ? PexSwapProcs{SwapCARD16, SwapCARD32, SwapVaxToIEEE, SwapIEEEToVax}
                            : PexSwapProcs{SwapCARD16, SwapCARD32, nullptr, nullptr};
    Client c{};
    c.swapped = TRUE;
    c.reqLen = static_cast<CARD32>(client.size() / 4);
    PexClientContext ctx{};
    ctx.client = &c;
    ctx.swap = &swap;
    ctx.ocInTable = cPEXOutputCmd.data();
    pexConvertedRequestProc = Converted;
    pexbench::ConvertAgainstMemcpy(
        state, client,
        [&](CARD8* work) { return cPEXRequest[static_cast<std::size_t>(minor)](&ctx, work); },
        [&](int result, const std::vector<CARD8>& work) {
            return result == Success && std::memcmp(work.data(), server.data(), server.size()) == 0;
        },
        "the request was not converted");
    pexConvertedRequestProc = nullptr;
}
// 53 ChangeNameSet (swapped IEEE), 72 MapWCtoDC (swapped VAX).
BENCHMARK(BM_PexSwappedRequestAgainstMemcpy)->UseManualTime()->ArgName("minor")->Arg(53)->Arg(72);

} // namespace
