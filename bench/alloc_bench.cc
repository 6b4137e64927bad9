// Small-block allocation against the C library's malloc/free.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "base/xalloc.h"

namespace {

// Sizes typical of the server's small records.
constexpr unsigned long kSizes[] = {16, 24, 40, 64, 96, 128, 200, 264};
constexpr int kBatch = 64;

// Each pass holds 64 blocks live at once, eight of each size because i % 8 cycles through the
// table. They are released newest first, so block 63 of 264 bytes goes back before block 0 of 16.
template <typename Alloc, typename Free>
void Churn(benchmark::State& state, Alloc alloc, Free release) {
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++)
            blocks[i] = alloc(kSizes[i % 8]);
        // Exposing the pointers keeps the compiler from dropping allocations whose memory is never
        // touched.
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch - 1; i >= 0; i--)
            release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_XallocXfree(benchmark::State& state) {
    Churn(
        state, [](unsigned long n) { return Xalloc(n); }, [](void* p) { Xfree(p); });
}
void BM_MallocFree(benchmark::State& state) {
    Churn(
        state, [](unsigned long n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_XallocXfree);
BENCHMARK(BM_MallocFree);

} // namespace
