// The acceleration layer's bitmap expansion over a 1024x768 frame at 16 and
// 32 bits per pixel.  GXcopy with every plane takes the pair-table path; its
// "ratio" counter is memset of the same destination bytes in the same run
// over the expansion time (1 is memset speed).  The same copy under a
// partial plane mask takes the general path; its "ratio" is the fast
// path's time in the same run over the general path's (below 1: slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "hw/corvane/kaa/cvnFallBack.h"
#include "region/regionstr.h"

namespace {

constexpr int FrameW = 1024, FrameH = 768;

template <class P> struct Expansion {
    std::vector<CARD32> bits, pixels;
    Pixmap src{}, dst{};
    Region rgn;
    Point origin{0, 0};

    Expansion() {
        const int bitStride = FrameW / 32, pixStride = FrameW * P::Bytes / 4;
        bits.resize(static_cast<size_t>(bitStride) * FrameH);
        CARD32 v = 0x9e3779b9u;
        for (CARD32& w : bits)
            w = v = v * 1664525u + 1013904223u;
        pixels.assign(static_cast<size_t>(pixStride) * FrameH, 0);
        src.drawable.type = DrawablePixmap;
        src.drawable.depth = src.drawable.bitsPerPixel = 1;
        src.devKind = bitStride * 4;
        src.devPrivate.ptr = bits.data();
        dst.drawable.type = DrawablePixmap;
        dst.drawable.bitsPerPixel = P::Bits;
        dst.devKind = pixStride * 4;
        dst.devPrivate.ptr = pixels.data();
        Box all{0, 0, FrameW, FrameH};
        miRegionInit(&rgn, &all, 1);
    }
    ~Expansion() { miRegionUninit(&rgn); }
    void Run(unsigned long planemask) {
        kaa::CopyPlane1toN<P>(&src.drawable, &dst.drawable, GXcopy, &rgn, &origin, planemask, 1,
                              0x1234, 0xfedcba98u);
    }
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class P> void BM_ExpandCopy(benchmark::State& state) {
    Expansion<P> e;
    const size_t bytes = e.pixels.size() * 4;
    std::vector<unsigned char> plain(bytes);
    double expandTime = 0, memsetTime = 0;
    int fill = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        e.Run(~0ul);
        auto t1 = std::chrono::steady_clock::now();
        std::memset(plain.data(), ++fill, bytes);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        expandTime += Seconds(t1 - t0);
        memsetTime += Seconds(t2 - t1);
        benchmark::DoNotOptimize(e.pixels.data());
        benchmark::DoNotOptimize(plain.data());
    }
    state.counters["ratio"] = memsetTime / expandTime;
    state.SetBytesProcessed(static_cast<long>(state.iterations() * bytes));
}

template <class P> void BM_ExpandGeneral(benchmark::State& state) {
    Expansion<P> e;
    double generalTime = 0, fastTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        e.Run(0x00ff00ffu);
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        e.Run(~0ul);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        generalTime += Seconds(t1 - t0);
        fastTime += Seconds(t2 - t1);
        benchmark::DoNotOptimize(e.pixels.data());
    }
    state.counters["ratio"] = fastTime / generalTime;
    state.SetBytesProcessed(static_cast<long>(state.iterations() * e.pixels.size() * 4));
}

BENCHMARK(BM_ExpandCopy<cfb::Pix16>)->Name("KaaExpandCopy/16bpp");
BENCHMARK(BM_ExpandCopy<cfb::Pix32>)->Name("KaaExpandCopy/32bpp");
BENCHMARK(BM_ExpandGeneral<cfb::Pix16>)->Name("KaaExpandGeneral/16bpp");
BENCHMARK(BM_ExpandGeneral<cfb::Pix32>)->Name("KaaExpandGeneral/32bpp");

} // namespace
