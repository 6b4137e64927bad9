// Colour framebuffer fills into a 1024x768 frame at each pixel size.  The
// "ratio" counter of a solid fill is its throughput over memset of the same
// bytes in the same run; that of a tiled fill is its throughput over the
// solid fill of the same rectangles.  The rectangles split every row at odd
// pixels; the Frame runs fill the whole frame as one rectangle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"
#include "render/migc.h"

namespace {

constexpr int FrameW = 1024, FrameH = 768;

template <class P> struct Target {
    std::vector<CARD32> words;
    Pixmap pix{};
    GC gc{};
    FbGCPrivate priv{};
    DevUnion privs[1]{};
    Region* clip = nullptr;
    std::vector<CARD32> tileWords;
    Pixmap tile{};

    Target() {
        int stride = (FrameW * P::Bytes + 3) / 4;
        words.assign(static_cast<size_t>(stride) * FrameH, 0);
        pix.drawable.type = DrawablePixmap;
        pix.drawable.bitsPerPixel = P::Bits;
        pix.drawable.width = FrameW;
        pix.drawable.height = FrameH;
        pix.devKind = stride * 4;
        pix.devPrivate.ptr = words.data();
        cfbGCPrivateIndex = 0;
        privs[0].ptr = &priv;
        gc.devPrivates = privs;
        Box all{0, 0, FrameW, FrameH};
        clip = miRegionCreate(&all, 1);
        priv.pCompositeClip = clip;
        // A 13 x 7 tile: the general odd-width path at every size.
        int tstride = (13 * P::Bytes + 3) / 4;
        tileWords.assign(static_cast<size_t>(tstride) * 7, 0x5a3c9617u);
        tile.drawable.bitsPerPixel = P::Bits;
        tile.drawable.width = 13;
        tile.drawable.height = 7;
        tile.devKind = tstride * 4;
        tile.devPrivate.ptr = tileWords.data();
    }
    ~Target() { miRegionDestroy(clip); }
    void Solid(CARD32 fg) {
        gc.fillStyle = FillSolid;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        priv.rop = static_cast<CARD8>(
            cfb::ReduceRasterOp<P>(GXcopy, fg, ~0u, &priv.cfb.andMask, &priv.cfb.xorMask));
    }
    void Tiled() {
        gc.fillStyle = FillTiled;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        gc.tile.pixmap = &tile;
        priv.pRotatedPixmap = nullptr;
    }
    // Four large rectangles covering the frame, at odd pixel positions.
    void Fill() {
        Rectangle r[] = {
            {0, 0, 513, 384}, {513, 0, 511, 384}, {0, 384, 1, 384}, {1, 384, 1023, 384}};
        cfb::PolyFillRect<P>(&pix.drawable, &gc, 4, r);
    }
    // One rectangle of the whole frame, as a window clear is.
    void FillFrame() {
        Rectangle r{0, 0, FrameW, FrameH};
        cfb::PolyFillRect<P>(&pix.drawable, &gc, 1, &r);
    }
    size_t Bytes() const { return words.size() * 4; }
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class P, bool Frame> void BM_SolidFill(benchmark::State& state) {
    Target<P> f;
    std::vector<unsigned char> plain(f.Bytes());
    double fillTime = 0, memsetTime = 0;
    CARD32 fg = 1;
    for (auto _ : state) {
        f.Solid(fg++);
        auto t0 = std::chrono::steady_clock::now();
        if (Frame)
            f.FillFrame();
        else
            f.Fill();
        auto t1 = std::chrono::steady_clock::now();
        std::memset(plain.data(), static_cast<int>(fg), plain.size());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        fillTime += Seconds(t1 - t0);
        memsetTime += Seconds(t2 - t1);
        benchmark::DoNotOptimize(f.words.data());
        benchmark::DoNotOptimize(plain.data());
    }
    state.counters["ratio"] = memsetTime / fillTime;
    state.SetBytesProcessed(static_cast<long>(state.iterations() * f.Bytes()));
}

template <class P> void BM_TiledFill(benchmark::State& state) {
    Target<P> f;
    double tileTime = 0, solidTime = 0;
    for (auto _ : state) {
        f.Tiled();
        auto t0 = std::chrono::steady_clock::now();
        f.Fill();
        auto t1 = std::chrono::steady_clock::now();
        f.Solid(7);
        f.Fill();
        auto t2 = std::chrono::steady_clock::now();
        tileTime += Seconds(t1 - t0);
        solidTime += Seconds(t2 - t1);
        benchmark::DoNotOptimize(f.words.data());
    }
    state.counters["ratio"] = solidTime / tileTime;
    state.SetBytesProcessed(static_cast<long>(state.iterations() * f.Bytes()));
}

BENCHMARK(BM_SolidFill<cfb::Pix8, false>)->Name("CfbSolidFill/8bpp");
BENCHMARK(BM_SolidFill<cfb::Pix16, false>)->Name("CfbSolidFill/16bpp");
BENCHMARK(BM_SolidFill<cfb::Pix24, false>)->Name("CfbSolidFill/24bpp");
BENCHMARK(BM_SolidFill<cfb::Pix32, false>)->Name("CfbSolidFill/32bpp");
BENCHMARK(BM_SolidFill<cfb::Pix8, true>)->Name("CfbSolidFillFrame/8bpp");
BENCHMARK(BM_SolidFill<cfb::Pix16, true>)->Name("CfbSolidFillFrame/16bpp");
BENCHMARK(BM_SolidFill<cfb::Pix24, true>)->Name("CfbSolidFillFrame/24bpp");
BENCHMARK(BM_SolidFill<cfb::Pix32, true>)->Name("CfbSolidFillFrame/32bpp");
BENCHMARK(BM_TiledFill<cfb::Pix8>)->Name("CfbTiledFill/8bpp");
BENCHMARK(BM_TiledFill<cfb::Pix16>)->Name("CfbTiledFill/16bpp");
BENCHMARK(BM_TiledFill<cfb::Pix24>)->Name("CfbTiledFill/24bpp");
BENCHMARK(BM_TiledFill<cfb::Pix32>)->Name("CfbTiledFill/32bpp");

} // namespace
