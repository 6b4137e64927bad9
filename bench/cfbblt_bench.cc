// Colour framebuffer copies in a 1024x768 frame at each pixel size: a
// scroll by one line and a shift by 7 pixels sideways through CopyArea.
// The "ratio" counter is memmove of the same bytes in the same run over
// the CopyArea time (1 is memmove speed).  PutImage and GetImage of the
// whole frame in ZPixmap are timed against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbimage.h"
#include "framebuffer/color/cfbpixmap.h"
#include "region/regionstr.h"
#include "render/migc.h"
#include "render/miscreen.h"

namespace {

constexpr int FrameW = 1024, FrameH = 768;

template <class P> struct Frame {
    std::vector<CARD32> words;
    Pixmap pix{};
    GC gc{};
    FbGCPrivate priv{};
    DevUnion privs[1]{};
    Region* clip = nullptr;
    int stride = 0;

    Frame() {
        // Scanlines are padded to whole 32-bit words; stride counts words while devKind counts
        // bytes. At 24 bits, (1024 * 3 + 3) / 4 is 768 words, so devKind is 3072.
        stride = (FrameW * P::Bytes + 3) / 4;
        words.assign(static_cast<size_t>(stride) * FrameH, 0x5a3c9617u);
        pix.drawable.type = DrawablePixmap;
        pix.drawable.bitsPerPixel = P::Bits;
        pix.drawable.depth = P::Bits == 32 ? 24 : P::Bits;
        pix.drawable.width = FrameW;
        pix.drawable.height = FrameH;
        pix.devKind = stride * 4;
        pix.devPrivate.ptr = words.data();
        // The index is a global shared with the framebuffer code. It has to name the devPrivates
        // slot that holds priv, which is slot 0 here.
        cfbGCPrivateIndex = 0;
        privs[0].ptr = &priv;
        gc.devPrivates = privs;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        Box all{0, 0, FrameW, FrameH};
        clip = miRegionCreate(&all, 1);
        priv.pCompositeClip = clip;
    }
    ~Frame() { miRegionDestroy(clip); }
    auto* Bytes() { return reinterpret_cast<unsigned char*>(words.data()); }
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class P, bool Sideways> void BM_Scroll(benchmark::State& state) {
    Frame<P> f;
    std::vector<unsigned char> plain(f.words.size() * 4, 7);
    const size_t row = static_cast<size_t>(f.stride) * 4;
    double copyTime = 0, memmoveTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Source and destination overlap, with the destination to the left or above. The sideways
        // copy takes source columns 7 to 1023 to column 0, so the last 7 columns keep their
        // pixels.
        if (Sideways)
            cfb::CopyArea<P>(&f.pix.drawable, &f.pix.drawable, &f.gc, 7, 0, FrameW - 7, FrameH, 0,
                             0);
        else
            cfb::CopyArea<P>(&f.pix.drawable, &f.pix.drawable, &f.gc, 0, 1, FrameW, FrameH - 1, 0,
                             0);
        auto t1 = std::chrono::steady_clock::now();
        if (Sideways) {
            const size_t n = static_cast<size_t>(FrameW - 7) * P::Bytes;
            // One call per row, because the 7 trailing pixels of a row stay put. At 16 bits a call
            // moves 2034 bytes from offset 14.
            for (int y = 0; y < FrameH; y++)
                std::memmove(plain.data() + y * row, plain.data() + y * row + 7 * P::Bytes, n);
        } else {
            // Whole rows are contiguous, so one call moves 767 of them. The ranges overlap, which
            // memmove allows and memcpy does not.
            std::memmove(plain.data(), plain.data() + row, row * (FrameH - 1));
        }
        // The barrier stands before the clock is read, so the stores to plain fall inside the
        // measured span.
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        copyTime += Seconds(t1 - t0);
        memmoveTime += Seconds(t2 - t1);
        benchmark::DoNotOptimize(f.words.data());
        benchmark::DoNotOptimize(plain.data());
    }
    state.counters["ratio"] = memmoveTime / copyTime;
    state.SetBytesProcessed(static_cast<long>(state.iterations() * f.words.size() * 4));
}

template <class P, bool Put> void BM_Image(benchmark::State& state) {
    Frame<P> f;
    Screen screen{};
    // Set up before the framebuffer code can create a pixmap on this screen. The matching
    // FreePrivateSizes must stay after the last image call.
    InitPrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
    const int depth = P::Bits == 32 ? 24 : P::Bits;
    // Pix24 and Pix32 both register depth 24, with 24 and 32 bits per pixel, and the call names no
    // screen, so each run sets the format for its own pixel size. The pad of 32 matches the word
    // rounding of stride.
    SetPixmapWidthPadding(PixmapFormat{static_cast<CARD8>(depth), P::Bits, 32});
    screen.CreatePixmap = cfb::CreatePixmap<P>;
    screen.DestroyPixmap = cfb::DestroyPixmap<P>;
    screen.ModifyPixmapHeader = miModifyPixmapHeader;
    f.pix.drawable.pScreen = &screen;
    f.pix.drawable.depth = static_cast<CARD8>(depth);
    GCOps ops{};
    ops.CopyArea = cfb::CopyArea<P>;
    f.gc.ops = &ops;
    const size_t bytes = f.words.size() * 4;
    std::vector<char> image(bytes, 3), plain(bytes, 5);
    double imageTime = 0, memcpyTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Format 2 is ZPixmap, and the 0 before it is the left pad.
        if (Put)
            cfb::PutImage<P>(&f.pix.drawable, &f.gc, depth, 0, 0, FrameW, FrameH, 0, 2,
                             image.data());
        else
            cfb::GetImage<P>(&f.pix.drawable, 0, 0, FrameW, FrameH, 2, ~0ul, image.data());
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(plain.data(), image.data(), bytes);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        imageTime += Seconds(t1 - t0);
        memcpyTime += Seconds(t2 - t1);
        benchmark::DoNotOptimize(f.words.data());
        benchmark::DoNotOptimize(plain.data());
    }
    // The summed times are divided, rather than averaging a ratio per iteration: 2 ms of memcpy
    // against 4 ms of image calls gives 0.5.
    state.counters["ratio"] = memcpyTime / imageTime;
    state.SetBytesProcessed(static_cast<long>(state.iterations() * bytes));
    FreePrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
}

BENCHMARK(BM_Scroll<cfb::Pix8, false>)->Name("CfbScrollLine/8bpp");
BENCHMARK(BM_Scroll<cfb::Pix16, false>)->Name("CfbScrollLine/16bpp");
BENCHMARK(BM_Scroll<cfb::Pix24, false>)->Name("CfbScrollLine/24bpp");
BENCHMARK(BM_Scroll<cfb::Pix32, false>)->Name("CfbScrollLine/32bpp");
BENCHMARK(BM_Scroll<cfb::Pix8, true>)->Name("CfbShift7/8bpp");
BENCHMARK(BM_Scroll<cfb::Pix16, true>)->Name("CfbShift7/16bpp");
BENCHMARK(BM_Scroll<cfb::Pix24, true>)->Name("CfbShift7/24bpp");
BENCHMARK(BM_Scroll<cfb::Pix32, true>)->Name("CfbShift7/32bpp");
BENCHMARK(BM_Image<cfb::Pix8, true>)->Name("CfbPutImage/8bpp");
BENCHMARK(BM_Image<cfb::Pix16, true>)->Name("CfbPutImage/16bpp");
BENCHMARK(BM_Image<cfb::Pix24, true>)->Name("CfbPutImage/24bpp");
BENCHMARK(BM_Image<cfb::Pix32, true>)->Name("CfbPutImage/32bpp");
BENCHMARK(BM_Image<cfb::Pix8, false>)->Name("CfbGetImage/8bpp");
BENCHMARK(BM_Image<cfb::Pix16, false>)->Name("CfbGetImage/16bpp");
BENCHMARK(BM_Image<cfb::Pix24, false>)->Name("CfbGetImage/24bpp");
BENCHMARK(BM_Image<cfb::Pix32, false>)->Name("CfbGetImage/32bpp");

} // namespace
