// Unpacking and packing a 1024 x 768 image line by line, one 8-bit band
// and three 8-bit bands interleaved, aligned and unaligned, next to a
// plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "xie/engines/pixpack.h"
#include "xie/engines/pixunpack.h"

namespace {

constexpr CARD32 kWidth = 1024, kHeight = 768;

// Stride and pitch are in bits, as the buffer sizes below show by dividing the pitch by 8.
FormatRec Stream(CARD8 depth, CARD32 stride, CARD32 pitch) {
    FormatRec f{};
    f.dataClass = STREAM_DATA;
    f.depth = depth;
    f.width = kWidth;
    f.height = kHeight;
    f.stride = stride;
    f.pitch = pitch;
    return f;
}

FormatRec Bytes() {
    FormatRec f{};
    f.dataClass = BYTE_PIXEL;
    f.depth = 8;
    f.width = kWidth;
    f.height = kHeight;
    f.pitch = kWidth * 8;
    return f;
}

// Pixel bytes the image holds whatever the layout: the figure's measure.
std::int64_t ImageBytes(int bands) {
    return std::int64_t{kWidth} * kHeight * bands;
}

void BM_Memcpy(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    std::vector<CARD8> src(ImageBytes(bands), 7), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        // Makes the copied bytes count as used, so the compiler can't drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes(bands));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(3);

// range(0): bands (1 or 3); range(1): left pad in bits (0 aligned).
void BM_Unpack(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const CARD8 left = static_cast<CARD8>(state.range(1));
    const CARD32 stride = 8 * bands;
    // The row, left pad included, rounded up to 32 bits. One band with a pad of 3 needs 8195 bits
    // and gets 8224, or 1028 bytes; without the pad it is exactly 8192.
    const CARD32 pitch = (left + kWidth * stride + 31) / 32 * 32;
    // Interleaved data gets depth 0 here; the depth of each band comes from the out formats
    // instead.
    FormatRec in = Stream(bands == 1 ? 8 : 0, stride, pitch);
    FormatRec out[3] = {Bytes(), Bytes(), Bytes()};
    PixelUnpackRec rec[3] = {};
    int err = bands == 1 ? ChooseUnpackByPlane(rec, in, 0, left, xieValLSFirst, xieValLSFirst)
                         : ChooseUnpackByPixel(rec, in, out, left, xieValLSFirst, xieValLSFirst,
                                               xieValLSFirst);
    if (err) state.SkipWithError("no unpacker");
    std::vector<CARD8> src(std::size_t{pitch} / 8 * kHeight, 0x5A);
    std::vector<CARD32> lines[3];
    // A line of 1024 byte pixels held as 256 words, which keeps it aligned for word access. Each
    // row is unpacked over the one before.
    for (auto& l : lines)
        l.assign(kWidth / 4, 0);
    void* dst[3] = {lines[0].data(), lines[1].data(), lines[2].data()};
    for (auto _ : state) {
        std::size_t at = 0;
        for (CARD32 y = 0; y < kHeight; ++y) {
            std::size_t adv = 0;
            // The unpacker gets the bytes still left in the source and reports through adv how far
            // to move on, so the row step is never assumed to equal the pitch.
            Bool ok = bands == 1
                          ? UnpackPlaneLine(rec, in, src.data() + at, src.size() - at, dst[0], &adv)
                          : UnpackPixelLine(rec, in, src.data() + at, src.size() - at, dst, &adv);
            if (!ok) {
                state.SkipWithError("short source");
                break;
            }
            at += adv;
        }
        // Puts the bit position back to the left pad, so that each pass over the image starts at
        // the same bit as the first.
        for (auto& r : rec)
            r.bitOffset = r.leftPad;
        benchmark::DoNotOptimize(lines[0].data());
    }
    ResetUnpack(rec);
    // Counts pixel bytes only, without pad bits, so the figure compares directly with BM_Memcpy
    // for the same number of bands.
    state.SetBytesProcessed(state.iterations() * ImageBytes(bands));
}
BENCHMARK(BM_Unpack)->Args({1, 0})->Args({1, 3})->Args({3, 0})->Args({3, 1});

// range(0): bands; range(1): extra stride bits (0 aligned).
void BM_Pack(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    // One extra bit makes the stride 9 or 25, so successive pixels start at shifting bit positions
    // instead of on byte boundaries.
    const CARD32 stride = 8 * bands + static_cast<CARD32>(state.range(1));
    // At stride 9 a row is 9216 bits, already a multiple of 32, so it takes 1152 bytes for 1024
    // pixels.
    const CARD32 pitch = (kWidth * stride + 31) / 32 * 32;
    FormatRec in[3] = {Bytes(), Bytes(), Bytes()};
    FormatRec out = Stream(0, stride, pitch);
    PixelPackRec rec[3] = {};
    int err = bands == 1
                  ? ChoosePackByPlane(rec, in[0], out, 0, xieValLSFirst, xieValLSFirst, FALSE)
                  : ChoosePackByPixel(rec, in, out, xieValLSFirst, xieValLSFirst, xieValLSFirst);
    if (err) state.SkipWithError("no packer");
    // The extra byte leaves PackFinish some room even when the rows fill their pitch exactly.
    std::vector<CARD8> dst(std::size_t{pitch} / 8 * kHeight + 1);
    std::vector<CARD32> lines[3];
    for (auto& l : lines)
        l.assign(kWidth / 4, 0x01020304);
    const void* src[3] = {lines[0].data(), lines[1].data(), lines[2].data()};
    for (auto _ : state) {
        std::size_t at = 0;
        for (CARD32 y = 0; y < kHeight; ++y) {
            std::size_t adv = 0;
            Bool ok = bands == 1
                          ? PackPlaneLine(rec, src[0], dst.data() + at, dst.size() - at, &adv)
                          : PackPixelLine(rec, src, dst.data() + at, dst.size() - at, &adv);
            if (!ok) {
                state.SkipWithError("short output");
                break;
            }
            at += adv;
        }
        // Runs once per pass, after the last row and at the offset the rows reached, and its time
        // is part of the measurement.
        PackFinish(rec, dst.data() + at, dst.size() - at);
        benchmark::DoNotOptimize(dst.data());
    }
    // The records are set up once and serve all passes, so they are reset only after the loop.
    ResetPack(rec);
    state.SetBytesProcessed(state.iterations() * ImageBytes(bands));
}
BENCHMARK(BM_Pack)->Args({1, 0})->Args({1, 1})->Args({3, 0})->Args({3, 1});

} // namespace
