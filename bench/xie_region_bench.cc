// Validating an ROI's rectangles into a 32-bit region: 10^5 random ones and
// 10^5 laid out so that a quicksort taking the middle element as pivot
// always picks the smallest, against std::sort of the same boxes alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "xie/engines/xieregion.h"

namespace {

constexpr int kBoxes = 100000;

std::vector<XieBox> Random() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> x(0, 1000000), y(0, 1000000), w(1, 32), h(1, 32);
    std::vector<XieBox> v;
    for (int i = 0; i < kBoxes; i++) {
        int x1 = x(rng), y1 = y(rng);
        v.push_back({x1, y1, x1 + w(rng), y1 + h(rng)});
    }
    return v;
}

// Rows chosen so that, at every step of a middle-pivot quicksort that
// iterates on the larger part, the middle box is the least one left: the
// sort then peels one box per pass.
std::vector<XieBox> PivotDefeating() {
    std::vector<int> slot(kBoxes), row(kBoxes);
    std::iota(slot.begin(), slot.end(), 0);
    for (int lo = 0; lo < kBoxes; lo++) {
        int mid = lo + (kBoxes - lo) / 2;
        row[slot[mid]] = lo;
        std::swap(slot[lo], slot[mid]);
    }
    std::vector<XieBox> v;
    for (int i = 0; i < kBoxes; i++)
        v.push_back({i % 1000 * 10, row[i], i % 1000 * 10 + 5, row[i] + 1});
    return v;
}

void Validate(benchmark::State& state, const std::vector<XieBox>& boxes) {
    for (auto _ : state) {
        state.PauseTiming();
        XieRegion* r = miXieRegionCreate(nullptr, kBoxes);
        std::copy(boxes.begin(), boxes.end(), XieRegionBoxes(r));
        r->data->numRects = kBoxes;
        state.ResumeTiming();
        Bool overlap;
        if (!miXieRegionValidate(r, &overlap)) state.SkipWithError("validation failed");
        benchmark::DoNotOptimize(r->data);
        state.PauseTiming();
        miXieRegionDestroy(r);
        state.ResumeTiming();
    }
}

void Sort(benchmark::State& state, const std::vector<XieBox>& boxes) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<XieBox> v = boxes;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [](const XieBox& a, const XieBox& b) {
            return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1);
        });
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_XieRegionValidateRandom(benchmark::State& state) {
    static const std::vector<XieBox> boxes = Random();
    Validate(state, boxes);
}
void BM_XieRegionValidatePivotDefeating(benchmark::State& state) {
    static const std::vector<XieBox> boxes = PivotDefeating();
    Validate(state, boxes);
}
void BM_StdSortRandom(benchmark::State& state) {
    static const std::vector<XieBox> boxes = Random();
    Sort(state, boxes);
}
void BM_StdSortPivotDefeating(benchmark::State& state) {
    static const std::vector<XieBox> boxes = PivotDefeating();
    Sort(state, boxes);
}

BENCHMARK(BM_XieRegionValidateRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XieRegionValidatePivotDefeating)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortPivotDefeating)->Unit(benchmark::kMillisecond);

} // namespace
