// ConvertFromRGB YCbCr over a 1024 x 768 three-band byte image, next to a
// plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "xie/elements/colorconv.h"
#include "xie/engines/rgbconv.h"

namespace {

constexpr CARD32 kWidth = 1024, kHeight = 768;
// Widened to 64 bits before multiplying. The value is 1024 * 768 * 3 = 2359296 bytes, the size of
// the plain copy and of the three planes together.
constexpr std::int64_t kImageBytes = std::int64_t{kWidth} * kHeight * 3;

void BM_ColorImageMemcpy(benchmark::State& state) {
    std::vector<CARD8> src(kImageBytes, 7), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_ColorImageMemcpy);

void BM_FromRGBYCbCrBytes(benchmark::State& state) {
    YCbCrParams p{{256, 256, 256}, {0.299, 0.587, 0.114}, {0, 128, 128}};
    FormatRec f{BYTE_PIXEL, 0, 0, 8, kWidth, kHeight, 256, 8, kWidth * 8};
    FormatRec fmt[3] = {f, f, f};
    RGBState st{};
    if (!SetupFromRGB(&st, xieTecYCbCr, &p, fmt, fmt)) state.SkipWithError("no state");
    std::vector<CARD8> in[3], out[3];
    for (int b = 0; b < 3; b++) {
        in[b].assign(std::size_t{kWidth} * kHeight, static_cast<CARD8>(255));
        out[b].assign(in[b].size(), 0);
    }
    for (auto _ : state) {
        for (CARD32 y = 0; y < kHeight; y++) {
            // One byte per pixel, so row 2 starts at byte 2048 of each plane.
            std::size_t at = std::size_t{y} * kWidth;
            const void* src[3] = {in[0].data() + at, in[1].data() + at, in[2].data() + at};
            void* dst[3] = {out[0].data() + at, out[1].data() + at, out[2].data() + at};
            ConvertRGBLine(&st, src, dst, kWidth);
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    // White goes in as 255 in all three bands. The weights 0.299, 0.587 and 0.114 add up to 1, so
    // luma stays 255, and the colour difference is zero, which leaves the bias of 128. The output
    // planes began as zeros, so a conversion that wrote nothing fails here too.
    if (out[0][0] != 255 || out[1][0] != 128) state.SkipWithError("wrong white");
    ClearRGB(&st);
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_FromRGBYCbCrBytes);

} // namespace
