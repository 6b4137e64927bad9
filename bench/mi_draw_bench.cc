// The generic fillers' cost of turning figures into spans, with spans
// handed to a sink that only sums their widths: polygons by both fillers
// and thin lines, reported as pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/screen.h"
#include "render/miline.h"
#include "render/mipoly.h"

namespace {

long pixels = 0;

void SinkSpans(Drawable*, GC*, int n, Point*, int* widths, int) {
    for (int i = 0; i < n; i++)
        pixels += widths[i];
}

struct Target {
    Screen screen{};
    // Room for every screen private, as a real screen has: line drawing
    // reads its zero-line bias from one.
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
        gc.ops = &ops;
        gc.pScreen = &screen;
    }
};

// A star of n points around the middle of a 1024 x 768 frame.
std::vector<Point> Star(int n, double r) {
    std::vector<Point> v;
    for (int i = 0; i < n; i++) {
        double a = 2 * M_PI * (i * (n / 2 - 1) % n) / n;
        v.push_back(
            {static_cast<INT16>(512 + r * std::cos(a)), static_cast<INT16>(384 + r * std::sin(a))});
    }
    return v;
}

void BM_FillConvex(benchmark::State& state) {
    Target t;
    std::vector<Point> hexagon = {{312, 184}, {712, 184}, {812, 384},
                                  {712, 584}, {312, 584}, {212, 384}};
    pixels = 0;
    for (auto _ : state) {
        auto pts = hexagon;
        miFillPolygon(&t.draw, &t.gc, 2, 0, static_cast<int>(pts.size()), pts.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillConvex);

void BM_FillGeneral(benchmark::State& state) {
    Target t;
    t.gc.fillRule = static_cast<unsigned>(state.range(0));
    std::vector<Point> star = Star(static_cast<int>(state.range(1)), 350);
    pixels = 0;
    for (auto _ : state) {
        auto pts = star;
        miFillPolygon(&t.draw, &t.gc, 0, 0, static_cast<int>(pts.size()), pts.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillGeneral)->Args({EvenOddRule, 5})->Args({WindingRule, 5})->Args({EvenOddRule, 101});

void BM_ZeroLine(benchmark::State& state) {
    Target t;
    t.gc.capStyle = CapButt;
    std::vector<Point> pts;
    // Lines of every octant through the frame, some of them clipped.
    for (int i = 0; i < 64; i++) {
        double a = 2 * M_PI * i / 64;
        pts.push_back({512, 384});
        pts.push_back({static_cast<INT16>(512 + 700 * std::cos(a)),
                       static_cast<INT16>(384 + 700 * std::sin(a))});
    }
    pixels = 0;
    for (auto _ : state)
        miZeroLine(&t.draw, &t.gc, 0, static_cast<int>(pts.size()), pts.data());
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZeroLine);

} // namespace
