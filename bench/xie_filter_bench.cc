// Geometry reducing a 1024 x 768 byte image by two (nearest neighbour,
// bilinear and antialias) and a 3 x 3 Convolve of it, in bytes of output
// against memcpy of as many bytes in the same run.
#include <bit>
#include <vector>

#include "xie_flo_bench.h"

namespace {

using namespace xiebench;

constexpr CARD32 Width = 1024, Height = 768;
constexpr CARD16 ConvolveType = 20, GeometryType = 22;

std::vector<CARD8> Image() {
    std::vector<CARD8> image(std::size_t{Width} * Height);
    for (std::size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<CARD8>(i * 7 + i / Width);
    return image;
}

// range(0): the technique (12 nearest neighbour, 8 bilinear, 2 antialias).
void BM_XieGeometryHalf(benchmark::State& state) {
    const auto technique = static_cast<CARD16>(state.range(0));
    std::vector<CARD8> image = Image();
    Run(
        state,
        [&](List& l) {
            l.ImportPhoto(Width, Height);
            l.Begin(GeometryType).U16(1).U8(1).U8(0).U32(Width / 2).U32(Height / 2);
            for (float v : {2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
                l.U32(std::bit_cast<CARD32>(v));
            l.U16(technique).U16(0).End();
            l.ExportPhoto(2);
        },
        [&](Flo& f) { return f.Put(1, image.data(), static_cast<CARD32>(image.size())); }, 3, image,
        std::size_t{Width / 2} * (Height / 2));
}
BENCHMARK(BM_XieGeometryHalf)->Arg(12)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_XieConvolve3x3(benchmark::State& state) {
    std::vector<CARD8> image = Image();
    Run(
        state,
        [&](List& l) {
            l.ImportPhoto(Width, Height);
            l.Begin(ConvolveType).U16(1).U16(0).U32(0).U32(0).U16(0).U8(1).U8(3).U16(2).U16(0);
            for (int i = 0; i < 9; i++)
                l.U32(std::bit_cast<CARD32>(1.0f / 9.0f));
            l.End();
            l.ExportPhoto(2);
        },
        [&](Flo& f) { return f.Put(1, image.data(), static_cast<CARD32>(image.size())); }, 3, image,
        image.size());
}
BENCHMARK(BM_XieConvolve3x3)->Unit(benchmark::kMillisecond);

} // namespace
