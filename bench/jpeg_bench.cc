// Decoding a 1024 x 768 colour image (4:2:0, quality 75, upsampled) against
// a memcpy of the samples it delivers.
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/jpeg_encoder.h"
#include "xie/jpeg/jdecoder.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

const std::vector<std::uint8_t>& Stream() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<jpegtest::Component> comps;
        for (int i = 0; i < 3; i++) {
            int h = i == 0 ? 2 : 1;
            int w = kWidth * h / 2, ht = kHeight * h / 2;
            jpegtest::Component c{i + 1, h, h, {}};
            c.plane.resize(static_cast<std::size_t>(w) * ht);
            for (int y = 0; y < ht; y++)
                for (int x = 0; x < w; x++)
                    c.plane[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(
                        128 + 100 * std::sin(x * 0.05 + i) * std::cos(y * 0.07) + (x ^ y) % 9);
            comps.push_back(std::move(c));
        }
        jpegtest::Options o;
        o.width = kWidth;
        o.height = kHeight;
        o.reference = false;
        return jpegtest::Encode(comps, o).bytes;
    }();
    return bytes;
}

constexpr long kOutputBytes = 3L * kWidth * kHeight;

void BM_JpegDecode420(benchmark::State& state) {
    const auto& stream = Stream();
    std::vector<std::uint8_t> block(kJpegInputBlock);
    for (auto _ : state) {
        DecompressInfo info{};
        JpegDecodeState s{};
        JpegDecodeMethods methods{};
        JpegMemoryMethods memory{};
        info.input_block = block.data();
        s.info = &info;
        s.methods = &methods;
        s.memory = &memory;
        s.upsample = 1;
        s.strip_start = s.strip_position = const_cast<std::uint8_t*>(stream.data());
        s.strip_length = static_cast<long>(stream.size());
        s.final_strip = 1;
        long lines = 0;
        while (s.state != 1) {
            int r = decode_jpeg_lossy_color(&s);
            if (r < 0) {
                state.SkipWithError("decoding failed");
                break;
            }
            lines += r;
        }
        benchmark::DoNotOptimize(lines);
        d_free_all(&info.pools);
    }
    state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(BM_JpegDecode420)->Unit(benchmark::kMillisecond);

void BM_MemcpyDecodedSamples(benchmark::State& state) {
    std::vector<std::uint8_t> from(kOutputBytes, 1), to(kOutputBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(BM_MemcpyDecodedSamples)->Unit(benchmark::kMillisecond);

} // namespace
