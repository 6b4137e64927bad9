// Lookup tables: a full colour table (256 RGB entries) set, then read back
// as one range, against memmove of the same entry bytes both ways in one
// run.  "ratio" is the table's time / memmove's; "ns_per_entry" the
// table's time per entry set and read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "core/swap/swap.h"
#include "pex/device/ddlut.h"
#include "pex/device/pulist.h"
#include "pex/pex.h"
#include "pex/protocol/pexreply.h"
#include "pex_bench.h"

namespace {

// Builds a colour table on a zeroed screen and drawable, then repeatedly writes all its entries
// and reads them back through the shared reply buffer pPEXBuffer. Each round must return exactly
// the bytes that were set, or the run is skipped with an error. Times are summed over the
// completed rounds and turned into counters after the loop, and the table is freed last.
constexpr int Colours = 256;
constexpr std::size_t EntryBytes = 16; // RGBFloat specifier

void BM_PexColourTableAgainstMemmove(benchmark::State& state) {
    const pexbench::Setting setting;
    Screen screen{};
    Drawable drawable{};
    drawable.pScreen = &screen;
    auto* handle = static_cast<pexdd::ddLUTResource*>(Xalloc(sizeof(pexdd::ddLUTResource)));
    *handle = pexdd::ddLUTResource{1, pexdd::PEXColourLUT, nullptr};
    if (!pPEXBuffer || pexdd::CreateLUT(&drawable, handle) != Success) {
        state.SkipWithError("no table");
        Xfree(handle);
        return;
    }
    std::vector<CARD8> entries(Colours * EntryBytes);
    // An entry is a CARD16 1, a CARD16 0 and three floats at offsets 4, 8 and 12, which fills the
    // 16 bytes. The floats stay below 1: entry 5 holds 5/7, 6/7 and 0.
    for (int i = 0; i < Colours; i++) {
        CARD8* e = entries.data() + i * EntryBytes;
        StoreAt<CARD16>(e, 1);
        StoreAt<CARD16>(e + 2, 0);
        for (int k = 0; k < 3; k++)
            StoreAt<float>(e + 4 + 4 * k, static_cast<float>((i + k) % 7) / 7.0f);
    }
    std::vector<CARD8> copy(entries.size()), back(entries.size());
    double lutTime = 0, copyTime = 0;
    long rounds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int err = pexdd::SetLUTEntries(handle, 0, Colours, entries.data(), entries.size());
        PexBeginReply(pPEXBuffer);
        CARD32 n = 0;
        // A failed set skips the inquiry and keeps its error for the check below.
        if (!err) err = pexdd::InquireLUTEntries(handle, 0, Colours, 0, &n, pPEXBuffer);
        auto t1 = std::chrono::steady_clock::now();
        // The order matters: the reply's bytes are compared only once the call has succeeded and
        // reported all 256 entries.
        if (err || n != Colours ||
            std::memcmp(pPEXBuffer->pHead, entries.data(), entries.size()) != 0) {
            state.SkipWithError("table round trip differs");
            // SkipWithError does not leave the loop by itself. Breaking rather than returning
            // still reaches FreeLUT, and the failed round is left out of the totals.
            break;
        }
        std::memmove(copy.data(), entries.data(), entries.size());
        benchmark::ClobberMemory();
        std::memmove(back.data(), copy.data(), copy.size());
        benchmark::DoNotOptimize(back.data());
        auto t2 = std::chrono::steady_clock::now();
        lutTime += std::chrono::duration<double>(t1 - t0).count();
        copyTime += std::chrono::duration<double>(t2 - t1).count();
        rounds++;
    }
    // If the first round fails, rounds is 0 and no counters are set, which also avoids dividing by
    // zero.
    if (rounds && copyTime > 0) {
        state.counters["ratio"] = lutTime / copyTime;
        // For example, 1 ms over 10 rounds is 1,000,000 ns / 2560 entries, about 391 ns each.
        state.counters["ns_per_entry"] = lutTime * 1e9 / (double(rounds) * Colours);
    }
    FreeLUT(handle, 1);
}
BENCHMARK(BM_PexColourTableAgainstMemmove);

} // namespace
