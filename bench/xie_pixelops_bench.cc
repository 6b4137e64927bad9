// Arithmetic add through its byte table and a dyadic Logical xor over a
// 4 MB image, next to a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "xie/elements/arith.h"
#include "xie/elements/logical.h"

namespace {

// Three benchmarks take the same 4 MB through a memcpy, a 256-entry table add and a 32-bit xor.
// Each reports its rate over kImageBytes, so the add and xor can be read as fractions of plain
// copy speed. Both work line by line and check the first element once timing is over.
constexpr CARD32 kWidth = 2048, kHeight = 2048;
constexpr std::int64_t kImageBytes = std::int64_t{kWidth} * kHeight;

void BM_PixelOpsMemcpy(benchmark::State& state) {
    std::vector<CARD8> src(kImageBytes, 7), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_PixelOpsMemcpy);

// Add 10 on 256 levels, in place line by line.
void BM_ArithmeticAddTable(benchmark::State& state) {
    std::vector<CARD32> lut(ArithTableSize(256));
    for (std::uint64_t i = 0; i < 256; i++)
        lut[i] = ArithTableEntry(1, 256, 10.0, i);
    std::vector<CARD8> image(kImageBytes, 100);
    for (auto _ : state) {
        for (CARD32 y = 0; y < kHeight; y++) {
            CARD8* line = image.data() + std::size_t{y} * kWidth;
            ArithTableBytes(line, line, kWidth, 0, lut.data(), lut.size());
        }
        benchmark::DoNotOptimize(image.data());
    }
    // The image is not refilled between iterations, so each pass adds to the last one's result and
    // only a lower bound can be tested, 100 + 10 after the first.
    if (image[0] < 110) state.SkipWithError("not added");
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_ArithmeticAddTable);

void BM_LogicalXorDyadic(benchmark::State& state) {
    std::vector<CARD32> a(kImageBytes / 4, 0x12345678u), b(a.size(), 0x0F0F0F0Fu), out(a.size());
    for (auto _ : state) {
        for (CARD32 y = 0; y < kHeight; y++) {
            std::size_t at = std::size_t{y} * kWidth / 4;
            LogicDyadicLine(6, out.data() + at, a.data() + at, b.data() + at, kWidth * 8);
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out[0] != (0x12345678u ^ 0x0F0F0F0Fu)) state.SkipWithError("wrong xor");
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_LogicalXorDyadic);

} // namespace
