// Region arithmetic on window-clip shapes, against a plain sweep that
// recomputes every band from scratch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "region/regionstr.h"

namespace {

// Overlapping top-level windows on a 1280x1024 screen, as a clip list sees them.
std::vector<Rectangle> Windows(int n, unsigned seed) {
    // A fixed seed makes a list repeatable from run to run, and the braced initialiser draws x, y,
    // width and height strictly left to right.
    std::mt19937 rng(seed);
    // Nothing is clipped to the screen: a window at x 1100 with width 240 ends at 1340, past the
    // 1280 edge but well inside INT16.
    std::uniform_int_distribution<int> x(0, 1100), y(0, 900), w(20, 240), h(16, 180);
    std::vector<Rectangle> v;
    for (int i = 0; i < n; i++)
        v.push_back({static_cast<INT16>(x(rng)), static_cast<INT16>(y(rng)),
                     static_cast<CARD16>(w(rng)), static_cast<CARD16>(h(rng))});
    return v;
}

// The region belongs to the caller, who must pass it to miRegionDestroy.
Region* Shape(int n, unsigned seed) {
    std::vector<Rectangle> v = Windows(n, seed);
    return miRectsToRegion(n, v.data(), 6);
}

std::vector<Box> BoxesOf(Region* r) {
    const Box* b = RegionRects(r);
    // Copies the boxes, so the vector does not depend on the region staying alive; a nil region
    // gives an empty vector.
    return std::vector<Box>(b, b + (RegionNil(r) ? 0 : RegionNumRects(r)));
}

// The baseline: cut the plane at every box edge in y, and for each slice
// merge (or intersect) the x intervals of the boxes that cover it.
std::vector<Box> SweepCombine(const std::vector<Box>& a, const std::vector<Box>& b, bool unite) {
    // Between two neighbouring edges the set of covering boxes cannot change, so testing the top
    // row of a slice is enough. Boxes spanning y 0 to 10 and 5 to 20 give edges 0, 5, 10, 20 and
    // so three slices.
    std::vector<int> ys;
    for (const auto* set : {&a, &b})
        for (const Box& bx : *set) {
            ys.push_back(bx.y1);
            ys.push_back(bx.y2);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<Box> out;
    std::vector<std::pair<int, int>> ia, ib, merged;
    auto spans = [](const std::vector<Box>& s, int y, std::vector<std::pair<int, int>>& iv) {
        iv.clear();
        // Boxes are half-open: one that ends at y does not cover row y, so boxes that only touch
        // never share a slice.
        for (const Box& bx : s)
            if (bx.y1 <= y && y < bx.y2) iv.push_back({bx.x1, bx.x2});
        std::sort(iv.begin(), iv.end());
    };
    // Written as k + 1 < size so that an empty edge list skips the loop; size - 1 would wrap
    // around.
    for (size_t k = 0; k + 1 < ys.size(); k++) {
        int y = ys[k];
        spans(a, y, ia);
        spans(b, y, ib);
        merged.clear();
        if (unite) {
            // Each list is sorted by itself, but the joined list is not, and the merge below needs
            // ascending starts.
            ia.insert(ia.end(), ib.begin(), ib.end());
            std::sort(ia.begin(), ia.end());
            for (auto [x1, x2] : ia) {
                // Touching intervals join too: 0-5 and 5-9 become 0-9. The maximum keeps the
                // longer end when one lies inside the other, as with 0-20 and 5-9.
                if (!merged.empty() && x1 <= merged.back().second)
                    merged.back().second = std::max(merged.back().second, x2);
                else
                    merged.push_back({x1, x2});
            }
        } else {
            // This walk needs the intervals within each list to be disjoint, as a region's boxes
            // are; the overlapping raw rectangles of BM_SweepRectsUnsorted take the union branch
            // only.
            size_t i = 0, j = 0;
            while (i < ia.size() && j < ib.size()) {
                int x1 = std::max(ia[i].first, ib[j].first);
                int x2 = std::min(ia[i].second, ib[j].second);
                if (x1 < x2) merged.push_back({x1, x2});
                // The interval that ends first can meet nothing further on. With 0-10 and 20-30
                // against 5-25, the walk gives 5-10, steps i, gives 20-25, then steps j and ends.
                if (ia[i].second < ib[j].second)
                    i++;
                else
                    j++;
            }
        }
        // Slices with equal spans are not joined vertically, so the result can hold more boxes
        // than the region code gives for the same area.
        for (auto [x1, x2] : merged)
            out.push_back({static_cast<INT16>(x1), static_cast<INT16>(y), static_cast<INT16>(x2),
                           static_cast<INT16>(ys[k + 1])});
    }
    return out;
}

template <Bool (*Op)(Region*, Region*, Region*)> void RegionOpBench(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    Region* a = Shape(n, 1);
    Region* b = Shape(n, 2);
    Region* out = miRegionCreate(nullptr, 0);
    for (auto _ : state) {
        // The same output region is overwritten on each pass, so creating and destroying it stays
        // outside the timing.
        Op(out, a, b);
        benchmark::DoNotOptimize(out->data);
    }
    state.counters["boxes_in"] = RegionNumRects(a) + RegionNumRects(b);
    state.counters["boxes_out"] = RegionNumRects(out);
    miRegionDestroy(a);
    miRegionDestroy(b);
    miRegionDestroy(out);
}

// Uses the same seeds as RegionOpBench, so both work on the same shapes for a given n. Here the
// result vector is allocated and freed within the timed loop.
template <bool Unite> void SweepBench(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    Region* a = Shape(n, 1);
    Region* b = Shape(n, 2);
    std::vector<Box> ba = BoxesOf(a), bb = BoxesOf(b);
    for (auto _ : state) {
        std::vector<Box> r = SweepCombine(ba, bb, Unite);
        benchmark::DoNotOptimize(r.data());
    }
    miRegionDestroy(a);
    miRegionDestroy(b);
}

void BM_RegionUnion(benchmark::State& s) {
    RegionOpBench<miUnion>(s);
}
void BM_SweepUnion(benchmark::State& s) {
    SweepBench<true>(s);
}
void BM_RegionIntersect(benchmark::State& s) {
    RegionOpBench<miIntersect>(s);
}
void BM_SweepIntersect(benchmark::State& s) {
    SweepBench<false>(s);
}
void BM_RegionSubtract(benchmark::State& s) {
    RegionOpBench<miSubtract>(s);
}

// A window's clip list: its box minus the windows stacked above it.
void BM_ClipListOfObscuredWindow(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    Box win = {100, 100, 900, 700};
    Region* above = Shape(n, 3);
    Region* clip = miRegionCreate(nullptr, 0);
    for (auto _ : state) {
        // The subtraction writes over its own source, so each pass must start again from the whole
        // window; otherwise later passes would cut an already cut region.
        miRegionReset(clip, &win);
        miSubtract(clip, clip, above);
        benchmark::DoNotOptimize(clip->data);
    }
    state.counters["boxes_out"] = RegionNumRects(clip);
    miRegionDestroy(above);
    miRegionDestroy(clip);
}

// An unsorted rectangle list (a client clip) turned into a region.
void BM_RectsToRegionUnsorted(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<Rectangle> v = Windows(n, 4);
    for (auto _ : state) {
        Region* r = miRectsToRegion(n, v.data(), 6);
        benchmark::DoNotOptimize(r->data);
        // Freed on every pass, so the timing covers the region's whole life.
        miRegionDestroy(r);
    }
}

// The same list as the baseline sweep sees it.
void BM_SweepRectsUnsorted(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<Rectangle> v = Windows(n, 4);
    std::vector<Box> boxes, none;
    for (const Rectangle& r : v)
        boxes.push_back(
            {r.x, r.y, static_cast<INT16>(r.x + r.width), static_cast<INT16>(r.y + r.height)});
    for (auto _ : state) {
        // With an empty second list, the union reduces to merging the overlaps within the first.
        std::vector<Box> r = SweepCombine(boxes, none, true);
        benchmark::DoNotOptimize(r.data());
    }
}

// Large rectangles at random, each across all the others' rows (a hostile
// clip list), against sorting the same boxes: "vs_sort" stays near a small
// constant when the build is n log n.
void BM_RectsToRegionAcross(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(3);
    // Starts from -30000 to 0 with sides of 30000 put the far edges at 0 to 30000, below INT16's
    // limit of 32767.
    std::uniform_int_distribution<int> at(-30000, 0);
    std::vector<Rectangle> v;
    for (int i = 0; i < n; i++)
        v.push_back({static_cast<INT16>(at(rng)), static_cast<INT16>(at(rng)), 30000, 30000});
    double build = 0, sort = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Region* r = miRectsToRegion(n, v.data(), 6);
        benchmark::DoNotOptimize(r->data);
        build += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Destroyed after the clock is read, so freeing is not part of the build time.
        miRegionDestroy(r);
        // A fresh copy each pass, made before the clock restarts: sorting in place would hand
        // later passes sorted input.
        std::vector<Rectangle> copy = v;
        start = std::chrono::steady_clock::now();
        // There are only 30001 possible y values, so the largest run is certain to have ties for x
        // to settle.
        std::sort(copy.begin(), copy.end(), [](const Rectangle& a, const Rectangle& b) {
            return a.y < b.y || (a.y == b.y && a.x < b.x);
        });
        benchmark::DoNotOptimize(copy.data());
        sort += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["vs_sort"] = build / sort;
}

// n rows across n columns: about n * n boxes out, per box.
void BM_RectsToRegionGrid(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Rectangle> v;
    // Rows and columns are one unit thick and two apart. A band on a row merges into one box, and
    // a band between rows holds n column pieces, giving n * n + n boxes: 6 for n = 2, 65792 for n
    // = 256.
    for (int i = 0; i < n; i++) {
        v.push_back(
            {static_cast<INT16>(-n), static_cast<INT16>(2 * i - n), static_cast<CARD16>(2 * n), 1});
        v.push_back(
            {static_cast<INT16>(2 * i - n), static_cast<INT16>(-n), 1, static_cast<CARD16>(2 * n)});
    }
    long boxes = 0;
    double took = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Region* r = miRectsToRegion(2 * n, v.data(), 6);
        boxes = RegionNumRects(r);
        // Unlike in BM_RectsToRegionAcross, freeing counts towards the time per box.
        miRegionDestroy(r);
        took += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["boxes_out"] = static_cast<double>(boxes);
    state.counters["ns_per_box"] =
        took * 1e9 / (static_cast<double>(boxes) * static_cast<double>(state.iterations()));
}

BENCHMARK(BM_RegionUnion)->Arg(4)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_SweepUnion)->Arg(4)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_RegionIntersect)->Arg(4)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_SweepIntersect)->Arg(4)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_RegionSubtract)->Arg(4)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_ClipListOfObscuredWindow)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_RectsToRegionUnsorted)->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(BM_SweepRectsUnsorted)->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(BM_RectsToRegionAcross)
    ->Arg(1024)
    ->Arg(65536)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectsToRegionGrid)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
