// Wide lines, wide arcs and filled arcs turned into spans, the spans
// handed to a sink that only sums their widths: figures per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/dispatch/client.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "render/miarc.h"
#include "render/mifillarc.h"
#include "render/miwideline.h"
#include "render/mizerarc.h"

namespace {

long pixels = 0;

void SinkSpans(Drawable*, GC*, int n, Point*, int* widths, int) {
    for (int i = 0; i < n; i++)
        pixels += widths[i];
}

void SinkRects(Drawable*, GC*, int n, Rectangle* rects) {
    for (int i = 0; i < n; i++)
        pixels += static_cast<long>(rects[i].width) * rects[i].height;
}

struct Target {
    Screen screen{};
    std::vector<DevUnion> privates = std::vector<DevUnion>(64);
    Drawable draw{};
    GCOps ops{};
    GC gc{};
    Target() {
        screen.devPrivates = privates.data();
        draw.type = DrawablePixmap;
        draw.depth = 8;
        draw.width = 1024;
        draw.height = 768;
        draw.pScreen = &screen;
        ops.FillSpans = SinkSpans;
        ops.PolyFillRect = SinkRects;
        gc.ops = &ops;
        gc.pScreen = &screen;
        gc.alu = GXcopy;
    }
};

// A polyline of 64 segments of every direction, width 10, each join of the
// GC's style.
void BM_WideLine(benchmark::State& state) {
    Target t;
    t.gc.lineWidth = 10;
    t.gc.capStyle = CapButt;
    t.gc.joinStyle = static_cast<unsigned>(state.range(0));
    std::vector<Point> pts;
    for (int i = 0; i <= 64; i++) {
        double a = 2 * M_PI * (i * 29 % 64) / 64;
        pts.push_back({static_cast<INT16>(512 + 300 * std::cos(a)),
                       static_cast<INT16>(384 + 300 * std::sin(a))});
    }
    pixels = 0;
    for (auto _ : state)
        miWideLine(&t.draw, &t.gc, 0, static_cast<int>(pts.size()), pts.data());
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                                                   benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WideLine)->Arg(JoinMiter)->Arg(JoinRound)->Arg(JoinBevel);

// 100-pixel circles: whole, and as pie slices.
void BM_FillArc(benchmark::State& state) {
    Target t;
    t.gc.arcMode = ArcPieSlice;
    std::vector<Arc> arcs;
    for (int i = 0; i < 32; i++)
        arcs.push_back({static_cast<INT16>(20 * i), static_cast<INT16>(10 * i), 100, 100,
                        static_cast<INT16>(i * 700), static_cast<INT16>(state.range(0))});
    pixels = 0;
    for (auto _ : state)
        miPolyFillArc(&t.draw, &t.gc, static_cast<int>(arcs.size()), arcs.data());
    state.counters["arcs/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 32,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillArc)->Arg(FULLCIRCLE)->Arg(200 * 64);

// The server's own client, which owns the span-table cache.
struct ServerResources {
    Client server{};
    ServerResources() {
        server.closeDownMode = RetainPermanent;
        serverClient = &server;
        clients[0] = &server;
        InitClientResources(&server);
    }
    ~ServerResources() {
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
    }
};

// 100-pixel circles of line width 10: whole (one band each) or as 200
// degree pieces (cut from the band through the span accumulator), with the
// span-table cache kept (1) or emptied before every arc (0).
void BM_WideArc(benchmark::State& state) {
    ServerResources resources;
    Target t;
    t.gc.lineWidth = 10;
    t.gc.capStyle = CapButt;
    t.gc.joinStyle = JoinMiter;
    bool cached = state.range(1) != 0;
    std::vector<Arc> arcs;
    for (int i = 0; i < 32; i++)
        arcs.push_back({static_cast<INT16>(20 * i), static_cast<INT16>(10 * i), 100, 100,
                        static_cast<INT16>(i * 700), static_cast<INT16>(state.range(0))});
    pixels = 0;
    for (auto _ : state) {
        // Each arc alone, as separate requests of unconnected arcs are.
        for (Arc& a : arcs) {
            if (!cached) miFreeArcCache(nullptr, 0);
            miPolyArc(&t.draw, &t.gc, 1, &a);
        }
    }
    miFreeArcCache(nullptr, 0);
    state.counters["arcs/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 32,
                                                  benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WideArc)
    ->Args({FULLCIRCLE, 1})
    ->Args({FULLCIRCLE, 0})
    ->Args({200 * 64, 1})
    ->Args({200 * 64, 0});

} // namespace
