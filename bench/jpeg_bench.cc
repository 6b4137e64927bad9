// Decoding a 1024 x 768 colour image (4:2:0, quality 75, upsampled), and
// encoding one as the export engine does, against a memcpy of its samples.
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/jpeg_encoder.h"
#include "xie/jpeg/jdecoder.h"
#include "xie/jpeg/jencoder.h"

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

// The three bands of a frame, full size.
const std::vector<std::vector<std::uint8_t>>& Frame() {
    static const std::vector<std::vector<std::uint8_t>> bands = [] {
        std::vector<std::vector<std::uint8_t>> b(3, std::vector<std::uint8_t>(kWidth * kHeight));
        for (int i = 0; i < 3; i++)
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                    b[i][static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(
                        128 + 100 * std::sin(x * 0.05 + i) * std::cos(y * 0.07) + (x ^ y) % 9);
        return b;
    }();
    return bands;
}

// Lines in maps of 8, output in 4096-byte buffers; the argument is the luma
// sampling factor (1: 4:4:4, 2: 4:2:0).
void BM_JpegEncode(benchmark::State& state) {
    const auto& frame = Frame();
    std::vector<std::vector<std::uint8_t*>> rows(3);
    for (int i = 0; i < 3; i++)
        for (int y = 0; y < kHeight; y++)
            rows[i].push_back(const_cast<std::uint8_t*>(frame[i].data()) + y * kWidth);
    std::vector<std::uint8_t> buffer(kJpegOutputBuffer);
    auto factor = static_cast<std::uint16_t>(state.range(0));
    long bytes = 0;
    for (auto _ : state) {
        CompressInfo info{};
        JpegCompressMethods methods{};
        JpegMemoryMethods memory{};
        JpegEncodeState s{};
        s.info = &info;
        s.components = 3;
        s.width = kWidth;
        s.height = kHeight;
        for (int c = 0; c < 3; c++)
            s.h_factor[c] = s.v_factor[c] = c ? 1 : factor;
        JC_INIT(&info, &methods, &memory);
        bytes = 0;
        while (s.state != kJpegEncodeDone) {
            info.output = buffer.data();
            info.capacity = kJpegOutputBuffer;
            info.count = 0;
            s.lines_offered = 0;
            if (s.state >= 5 && s.next_line < kHeight) {
                s.lines_offered = static_cast<int>(std::min<long>(8, kHeight - s.next_line));
                for (int c = 0; c < 3; c++)
                    s.band_lines[c] = rows[c].data() + s.next_line;
            } else if (s.state >= 5) {
                s.state = kJpegEncodeFinish;
            }
            if (encode_jpeg_lossy_color(&s) < 0) {
                state.SkipWithError("encoding failed");
                break;
            }
            bytes += s.output_bytes;
        }
        FreeJpegEncode(&info);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["stream_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(BM_JpegEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
