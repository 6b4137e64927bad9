// Point through a byte table over a 4 MB byte image, and PasteUp of tiles
// into a 4 MB image, against memcpy of the same bytes in the same run.
#include <bit>
#include <vector>

#include "xie_flo_bench.h"

namespace {

using namespace xiebench;

constexpr CARD32 Width = 2048, Height = 2048; // byte pixels: 4 MB
constexpr CARD16 PasteUp = 26, Point = 27;
constexpr std::size_t ImageBytes = std::size_t{Width} * Height;

// range(0): 1 inside an ROI of half the image in 256-pixel squares.
void BM_XiePointByteLUT(benchmark::State& state) {
    const bool roi = state.range(0) != 0;
    std::vector<CARD8> image(ImageBytes), lut(256);
    for (std::size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<CARD8>(i * 7 + i / Width);
    for (int v = 0; v < 256; v++)
        lut[v] = static_cast<CARD8>(255 - v);
    std::vector<CARD32> rects;
    for (CARD32 y = 0; y < Height; y += 256)
        for (CARD32 x = (y / 256) % 2 * 256; x < Width; x += 512)
            rects.insert(rects.end(), {x, y, 256, 256});
    const auto count = static_cast<CARD32>(rects.size() / 4);
    const CARD16 point = roi ? 4 : 3;
    Run(
        state,
        [&](List& l) {
            l.ImportPhoto(Width, Height).ImportLUT();
            if (roi) l.Begin(ICROI).U32(count).End();
            l.Begin(Point).U16(1).U16(2).U32(0).U32(0).U16(roi ? 3 : 0).U8(1).U8(0).End();
            l.ExportPhoto(point);
        },
        [&](Flo& f) {
            return f.Put(2, lut.data(), 256) &&
                   (!roi || f.Put(3, reinterpret_cast<CARD8*>(rects.data()), count * 16)) &&
                   f.Put(1, image.data(), static_cast<CARD32>(image.size()));
        },
        static_cast<CARD16>(point + 1), image, ImageBytes);
}
BENCHMARK(BM_XiePointByteLUT)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// range(0): tiles a side, laid edge to edge over the whole image.
void BM_XiePasteUpTiles(benchmark::State& state) {
    const auto side = static_cast<CARD32>(state.range(0));
    const CARD32 tw = Width / side, th = Height / side;
    const auto tiles = static_cast<CARD16>(side * side);
    std::vector<CARD8> tile(std::size_t{tw} * th), image(ImageBytes);
    for (std::size_t i = 0; i < tile.size(); i++)
        tile[i] = static_cast<CARD8>(i * 13);
    Run(
        state,
        [&](List& l) {
            for (CARD16 t = 0; t < tiles; t++)
                l.ImportPhoto(tw, th);
            l.Begin(PasteUp).U16(tiles).U16(0).U32(Width).U32(Height);
            l.U32(std::bit_cast<CARD32>(0.0f)).U32(0).U32(0);
            for (CARD16 t = 0; t < tiles; t++)
                l.U16(static_cast<CARD16>(t + 1)).U16(0).U32(t % side * tw).U32(t / side * th);
            l.End().ExportPhoto(static_cast<CARD16>(tiles + 1));
        },
        [&](Flo& f) {
            for (CARD16 t = 1; t <= tiles; t++)
                if (!f.Put(t, tile.data(), static_cast<CARD32>(tile.size()))) return false;
            return true;
        },
        static_cast<CARD16>(tiles + 2), image, ImageBytes);
}
BENCHMARK(BM_XiePasteUpTiles)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
