// BandExtract by shifts (four pixels a word, and one at a time with
// clamping) and a monadic Blend over a 4 MB three-band byte image, next to
// a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "xie/elements/bandext.h"
#include "xie/elements/blend.h"

namespace {

constexpr CARD32 kWidth = 1024, kHeight = 1366;

// The three bands' bytes: the figure's measure.
constexpr std::int64_t kImageBytes = std::int64_t{kWidth} * kHeight * 3;

struct Image {
    std::vector<CARD8> band[3];
    std::vector<CARD8> out;
    Image() {
        for (int b = 0; b < 3; b++)
            band[b].assign(std::size_t{kWidth} * kHeight, static_cast<CARD8>(20 + b));
        out.assign(std::size_t{kWidth} * kHeight, 0);
    }
    const CARD8* Line(int b, CARD32 y) const { return band[b].data() + std::size_t{y} * kWidth; }
};

void BM_BandImageMemcpy(benchmark::State& state) {
    std::vector<CARD8> src(kImageBytes, 7), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_BandImageMemcpy);

// range(0): 1 for four pixels a word, 0 for the per-pixel routine with
// clamping.  Coefficients 1, 1, 2.
void BM_BandExtractShift(benchmark::State& state) {
    Image img;
    BandExtState st{};
    st.shiftMode = true;
    st.maskOrShift[0] = 0, st.maskOrShift[1] = 0, st.maskOrShift[2] = 1;
    st.clamp = state.range(0) == 0;
    ExtractProc extract = state.range(0) ? extB4 : extBB;
    for (auto _ : state) {
        for (CARD32 y = 0; y < kHeight; y++)
            extract(img.out.data() + std::size_t{y} * kWidth, img.Line(0, y), img.Line(1, y),
                    img.Line(2, y), kWidth, 255, &st);
        benchmark::DoNotOptimize(img.out.data());
    }
    if (img.out[0] != 20 + 21 + 2 * 22) state.SkipWithError("wrong sum");
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_BandExtractShift)->Arg(1)->Arg(0);

// Each band mixed with its constant in place.
void BM_BlendMonadic(benchmark::State& state) {
    Image img;
    BlendProc blend = ChooseBlend(false, BYTE_PIXEL, 0);
    if (!blend) state.SkipWithError("no routine");
    for (auto _ : state) {
        for (int b = 0; b < 3 && blend; b++)
            for (CARD32 y = 0; y < kHeight; y++) {
                CARD8* line = img.band[b].data() + std::size_t{y} * kWidth;
                blend(0, kWidth, line, nullptr, nullptr, line, 1.0f, 0.0f);
            }
        benchmark::DoNotOptimize(img.band[0].data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_BlendMonadic);

} // namespace
