// The colour-expansion writers over a 1024-pixel scanline stream into an
// ordinary buffer (as the scratch buffer is).  Each "ratio" counter is
// memcpy of the same output bytes in the same run over the writer's time
// (1 is memcpy speed).  Text rows are 8x16 cells, through the group writer,
// and 7-pixel cells, by plain accumulation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "hw/corvane/kaa/cvnExpand.h"

namespace {

constexpr int Rows = 768, LineBits = 1024;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Times one pass of write against memcpy of the bytes it produced.
template <class Write> void Compare(benchmark::State& state, size_t outWords, Write write) {
    std::vector<CARD32> out(outWords + 16), copy(outWords + 16);
    double writeTime = 0, copyTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        CARD32* end = write(out.data());
        auto t1 = std::chrono::steady_clock::now();
        const size_t bytes = static_cast<size_t>(end - out.data()) * 4;
        std::memcpy(copy.data(), out.data(), bytes);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        writeTime += Seconds(t1 - t0);
        copyTime += Seconds(t2 - t1);
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["ratio"] = writeTime > 0 ? copyTime / writeTime : 0;
    state.SetBytesProcessed(static_cast<long>(state.iterations() * outWords * 4));
}

std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> v(n);
    CARD32 s = 0x9e3779b9u;
    for (auto& b : v)
        b = static_cast<unsigned char>((s = s * 1664525u + 1013904223u) >> 24);
    return v;
}

void BM_BitmapScanlines(benchmark::State& state) {
    const std::vector<unsigned char> src = Pattern(static_cast<size_t>(Rows) * LineBits / 8);
    Compare(state, static_cast<size_t>(Rows) * LineBits / 32, [&](CARD32* p) {
        for (int r = 0; r < Rows; r++)
            p = cvnDrawBitmapScanline(p, src.data() + static_cast<size_t>(r) * LineBits / 8,
                                      LineBits / 8);
        return p;
    });
}

void BM_TripledScanlines(benchmark::State& state) {
    const std::vector<unsigned char> src = Pattern(static_cast<size_t>(Rows) * LineBits / 8);
    Compare(state, static_cast<size_t>(Rows) * LineBits * 3 / 32, [&](CARD32* p) {
        for (int r = 0; r < Rows; r++)
            p = cvnDrawBitmapScanline3(p, src.data() + static_cast<size_t>(r) * LineBits / 8,
                                       LineBits);
        return p;
    });
}

template <int Width> void BM_TextRows(benchmark::State& state) {
    constexpr int H = 16, N = LineBits / Width;
    const std::vector<unsigned char> bytes = Pattern(static_cast<size_t>(N) * H * 4);
    std::vector<std::vector<CARD32>> glyphs(N, std::vector<CARD32>(H));
    std::vector<CARD32*> ptrs;
    for (int i = 0; i < N; i++) {
        for (int r = 0; r < H; r++) {
            CARD32 w;
            std::memcpy(&w, bytes.data() + (static_cast<size_t>(i) * H + r) * 4, 4);
            glyphs[i][r] = w & ((1u << Width) - 1);
        }
        ptrs.push_back(glyphs[i].data());
    }
    const int lines = Rows / H;
    Compare(state, static_cast<size_t>(Rows) * ((N * Width + 31) / 32), [&](CARD32* p) {
        for (int l = 0; l < lines; l++)
            for (int r = 0; r < H; r++)
                p = cvnDrawTextScanline(p, ptrs.data(), r, N, Width);
        return p;
    });
}

} // namespace

BENCHMARK(BM_BitmapScanlines)->Name("KaaWriteBitmapScanlines");
BENCHMARK(BM_TripledScanlines)->Name("KaaWriteTripledScanlines");
BENCHMARK(BM_TextRows<8>)->Name("KaaWriteTextRows/8px");
BENCHMARK(BM_TextRows<7>)->Name("KaaWriteTextRows/7px");
