// Monochrome framebuffer hot paths on a 2048x1024 bitmap: solid box fills
// and box copies, whose "ratio" counter is throughput over memset (fills) or
// memmove (copies) of the same bytes in the same run; and arcs drawn
// straight into the bits, whose "ratio" is their speed over the generic
// arc code through the framebuffer's spans and points.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/mono/mfbarcpoly.h"
#include "framebuffer/mono/mfbbitblt.h"
#include "framebuffer/mono/mfbfill.h"
#include "framebuffer/mono/mfbline.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "region/regionstr.h"
#include "render/midraw.h"
#include "render/migc.h"

namespace {

constexpr int W = 2048, H = 1024, Stride = W / 8;

struct Bitmap {
    std::vector<CARD32> words =
        std::vector<CARD32>(static_cast<size_t>(Stride / 4) * H, 0x5a5a5a5a);
    Pixmap pix{};
    Bitmap() {
        pix.drawable.type = DrawablePixmap;
        pix.drawable.depth = 1;
        pix.drawable.bitsPerPixel = 1;
        pix.drawable.width = W;
        pix.drawable.height = H;
        pix.devKind = Stride;
        pix.devPrivate.ptr = words.data();
    }
};

double Seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Boxes starting and ending at odd pixels, or the whole bitmap.
void BM_SolidInvertArea(benchmark::State& state) {
    Bitmap bm;
    const bool whole = state.range(0) != 0;
    Box box = whole ? Box{0, 0, W, H} : Box{3, 0, W - 5, H};
    double ours = 0, ref = 0;
    std::vector<unsigned char> scratch(static_cast<size_t>(Stride) * H);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mfbSolidInvertArea(&bm.pix.drawable, 1, &box, GXinvert, nullptr);
        ours += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        std::memset(scratch.data(), static_cast<int>(state.iterations() & 0xff), scratch.size());
        benchmark::DoNotOptimize(scratch.data());
        ref += Seconds(t0);
    }
    state.counters["ratio"] = ref / ours;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Stride) * H);
}

// Copies within one bitmap, aligned and shifted by 3 pixels.
void BM_CopyBoxes(benchmark::State& state) {
    Bitmap bm;
    const int shift = static_cast<int>(state.range(0));
    Box box = {64, 0, W - 64, H};
    Region rgn;
    miRegionInit(&rgn, &box, 1);
    Point pt = {static_cast<INT16>(64 + shift), 0};
    std::vector<unsigned char> a(static_cast<size_t>(Stride) * H), b(a.size());
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mfbDoBitblt(&bm.pix.drawable, &bm.pix.drawable, GXcopy, &rgn, &pt);
        ours += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        std::memmove(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        ref += Seconds(t0);
    }
    state.counters["ratio"] = ref / ours;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Stride) * H);
    miRegionUninit(&rgn);
}

// A GC of the framebuffer drawing into the bitmap, clipped to all of it.
struct ArcGC {
    Bitmap bm;
    Screen screen{};
    FbGCPrivate priv{};
    DevUnion privs[1]{};
    GCOps ops{};
    GC gc{};
    Box all = {0, 0, W, H};
    Region clip;
    int savedIndex = mfbGCPrivateIndex;
    ArcGC(int rop) {
        mfbGCPrivateIndex = 0;
        miRegionInit(&clip, &all, 1);
        priv.rop = static_cast<CARD8>(rop);
        priv.pCompositeClip = &clip;
        privs[0].ptr = &priv;
        bm.pix.drawable.pScreen = &screen;
        ops.FillSpans = rop == GXset ? mfbWhiteSolidFS : mfbInvertSolidFS;
        ops.PolyPoint = mfbPolyPoint;
        gc.ops = &ops;
        gc.devPrivates = privs;
        gc.pScreen = &screen;
        gc.depth = 1;
        gc.planemask = ~0u;
        gc.miTranslate = 1;
        gc.arcMode = ArcPieSlice;
    }
    ~ArcGC() {
        miRegionUninit(&clip);
        mfbGCPrivateIndex = savedIndex;
    }
};

// Inverted pie slices of a 900-pixel circle (range 0) and thin partial
// arcs of an 800 x 600 ellipse set (range 1).
void BM_Arcs(benchmark::State& state) {
    const bool thin = state.range(0) != 0;
    ArcGC t(thin ? GXset : GXinvert);
    Arc arc = thin ? Arc{100, 100, 800, 600, 1000, 15000} : Arc{100, 50, 900, 900, 1920, 18000};
    Drawable* d = &t.bm.pix.drawable;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (thin)
            mfbZeroPolyArcSS(d, &t.gc, 1, &arc);
        else
            mfbPolyFillArcSolid(d, &t.gc, 1, &arc);
        ours += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        if (thin)
            miZeroPolyArc(d, &t.gc, 1, &arc);
        else
            miPolyFillArc(d, &t.gc, 1, &arc);
        ref += Seconds(t0);
    }
    state.counters["ratio"] = ref / ours;
}

BENCHMARK(BM_SolidInvertArea)->Arg(0)->Arg(1);
BENCHMARK(BM_Arcs)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyBoxes)->Arg(0)->Arg(3)->Arg(-3);

} // namespace
