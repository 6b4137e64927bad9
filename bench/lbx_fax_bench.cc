// The LBX bitmap coder on a 1024 x 768 screen of text-like strokes (1 bits
// white): "encode_fps" and "decode_fps" are whole bitmaps a second.
#include <chrono>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "extensions/lbx/lbxfax.h"

namespace {

// Draws one synthetic bitmap, then in each iteration encodes it and decodes the code into a second
// buffer. Three clock readings split the iteration, so each direction has its own total while the
// library's reported time covers both. A step that fails is reported as an error.
constexpr int kWidth = 1024, kHeight = 768, kBpl = kWidth / 8;

// Twelve rows of strokes alternate with six white ones, and the fixed seed gives the same bitmap
// on every run. The leftmost pixel is the high bit of its byte: x = 30 clears 0x02 in byte 3.
std::vector<unsigned char> Screen() {
    std::vector<unsigned char> image(kBpl * kHeight, 0xFF);
    std::mt19937 rng(1024);
    for (int y = 40; y < kHeight - 40; y++) {
        if (y % 18 >= 12) continue;
        for (int x = 30; x < kWidth - 30; x += 3 + static_cast<int>(rng() % 9))
            if (rng() % 3) image[y * kBpl + x / 8] &= static_cast<unsigned char>(~(0x80 >> x % 8));
    }
    return image;
}

void BM_LbxFaxG42D_1024x768(benchmark::State& state) {
    std::vector<unsigned char> image = Screen();
    const int size = static_cast<int>(image.size());
    std::vector<unsigned char> code(image.size()), back(image.size());
    int length = 0;
    double encodeSeconds = 0, decodeSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (LbxImageEncodeFaxG42D(image.data(), code.data(), size, size, kWidth, kBpl, FALSE,
                                  &length) != 0) {
            state.SkipWithError("did not compress");
            return;
        }
        auto mid = std::chrono::steady_clock::now();
        if (LbxImageDecodeFaxG42D(code.data(), length, back.data(), size, kWidth, kBpl, FALSE) !=
            size) {
            state.SkipWithError("did not decode");
            return;
        }
        auto end = std::chrono::steady_clock::now();
        encodeSeconds += std::chrono::duration<double>(mid - start).count();
        decodeSeconds += std::chrono::duration<double>(end - mid).count();
    }
    // Compared after the loop to stay out of the timing; the length check above would not notice
    // wrong pixels.
    if (back != image) state.SkipWithError("decoded bitmap differs");
    const auto n = static_cast<double>(state.iterations());
    state.counters["encode_fps"] = n / encodeSeconds;
    state.counters["decode_fps"] = n / decodeSeconds;
    state.counters["ratio"] = static_cast<double>(size) / length;
}

} // namespace

BENCHMARK(BM_LbxFaxG42D_1024x768);
