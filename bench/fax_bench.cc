// Fax and TIFF decoding and encoding of a 1728 x 2200 page of text-like
// runs, in bytes of decoded lines per second, against memcpy of those bytes.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "codec/faxdecode.h"
#include "codec/faxencode.h"

namespace {

// Builds one synthetic page, encodes it with a chosen technique, decodes it again and reports the
// rates beside a plain copy of the page. The page is made once and shared; the encoder's output
// feeds the decoder, whose lines must match the page bit for bit. The technique number selects
// both the coder function and the state set-up, so the two must agree. Rates count the 216 * 2200
// = 475200 uncompressed bytes of a page, whatever the size of the stream, which keeps the
// techniques comparable.
constexpr std::uint32_t kWidth = 1728;
constexpr int kHeight = 2200;
constexpr std::size_t kRowBytes = kWidth / 8;

// Lines of "text": 20-row bands of short black strokes in words, with blank
// rows between them and white margins; rows in a band resemble their
// neighbours as glyph rows do.
std::vector<std::uint8_t> Page() {
    std::vector<std::uint8_t> page(kRowBytes * kHeight, 0);
    // The fixed seed gives the same page in every run, so timings and stream sizes can be compared
    // between runs.
    std::mt19937 rng(1728);
    std::vector<std::uint8_t> row(kWidth);
    for (int y = 0; y < kHeight; y++) {
        int inBand = y % 32;
        if (inBand >= 20 || y < 100 || y > kHeight - 100) continue;
        // A new pattern is drawn at the top of a band and for about one row in three after that;
        // the other rows reuse the last pattern, which gives two-dimensional coding vertical
        // matches to find.
        if (inBand == 0 || rng() % 3 == 0) {
            std::fill(row.begin(), row.end(), 0);
            for (std::uint32_t x = 150; x < kWidth - 150;) {
                std::uint32_t word = 20 + rng() % 60;
                for (std::uint32_t i = x; i < std::min(kWidth - 150, x + word);) {
                    std::uint32_t stroke = 1 + rng() % 4;
                    // A stroke may pass the right margin by up to three pixels but stays inside
                    // the row: i is at most 1577, so j ends at 1580 or less.
                    for (std::uint32_t j = i; j < std::min(x + word, i + stroke); j++)
                        row[j] = 1;
                    i += stroke + 2 + rng() % 6;
                }
                x += word + 10 + rng() % 15;
            }
        }
        // Pixels are packed with the leftmost in the lowest bit: x = 10 sets bit 2 of byte 1.
        for (std::uint32_t x = 0; x < kWidth; x++)
            if (row[x]) page[y * kRowBytes + x / 8] |= static_cast<std::uint8_t>(1 << (x % 8));
    }
    return page;
}

const std::vector<std::uint8_t>& ThePage() {
    static const std::vector<std::uint8_t> page = Page();
    return page;
}

// Techniques 6 and 8 share encode_g32d and differ only in the number given to the state set-up.
// The whole page is offered at once as final input, while the output is drained through a 16 KB
// buffer until the encoder stops waiting. On failure the bytes gathered so far are returned and
// the benchmark is marked as skipped.
std::vector<std::uint8_t> EncodePage(int technique, benchmark::State* state) {
    const std::vector<std::uint8_t>& page = ThePage();
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < kHeight; y++)
        rows.push_back(page.data() + y * kRowBytes);
    FaxEncodeState s;
    InitFaxEncodeState(&s, technique, kWidth, 0, 4, false);
    auto encode = technique == 4    ? encode_g31d
                  : technique == 14 ? encode_tiff2
                  : technique == 16 ? encode_tiffpb
                                    : encode_g32d;
    std::vector<std::uint8_t> out, buffer(16384);
    s.rowMap = rows.data();
    s.mapRows = kHeight;
    s.final = true;
    s.output = buffer.data();
    s.outputSize = buffer.size();
    s.bufferState = kFaxOutputNew;
    for (;;) {
        if (encode(&s) < 0 || s.status) {
            if (state) state->SkipWithError("encoding failed");
            break;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + s.written);
        if (!s.waiting) break;
        // The bytes are already copied out, so the same buffer is handed back as an empty one.
        s.bufferState = kFaxOutputNew;
    }
    FreeFaxEncodeState(&s);
    return out;
}

void BM_FaxEncode(benchmark::State& state) {
    int technique = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = EncodePage(technique, &state).size();
    state.counters["stream_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

void BM_FaxDecode(benchmark::State& state) {
    int technique = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> stream = EncodePage(technique, &state);
    std::vector<std::uint8_t> lines(kRowBytes * kHeight);
    std::vector<std::uint8_t*> map;
    for (int y = 0; y < kHeight; y++)
        map.push_back(lines.data() + y * kRowBytes);
    // Unlike encoding, decoding has separate functions for techniques 6 and 8.
    auto decode = technique == 4    ? decode_g31d
                  : technique == 6  ? decode_g32d
                  : technique == 8  ? decode_g4
                  : technique == 14 ? decode_tiff2
                                    : decode_tiffpb;
    for (auto _ : state) {
        // Each pass needs a fresh state, since the last one has consumed its input and filled its
        // lines.
        FaxDecodeState s;
        InitFaxDecodeState(&s, technique, kWidth, kHeight, 0);
        s.buffer = stream.data();
        s.bufferLength = stream.size();
        s.bufferState = kFaxBufferNew;
        s.final = true;
        s.lineMap = map.data();
        s.mapLines = kHeight;
        if (decode(&s) != kHeight) state.SkipWithError("decoding failed");
        FreeFaxDecodeState(&s);
        benchmark::DoNotOptimize(lines.data());
    }
    // Compared once after the timing, so this checks the lines left by the last pass.
    if (std::memcmp(lines.data(), ThePage().data(), lines.size()) != 0)
        state.SkipWithError("decoded page differs");
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

void BM_FaxPageMemcpy(benchmark::State& state) {
    const std::vector<std::uint8_t>& page = ThePage();
    std::vector<std::uint8_t> copy(page.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data(), page.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

// 4 G3-1D, 6 G3-2D, 8 G4, 14 TIFF-2, 16 PackBits.
BENCHMARK(BM_FaxEncode)->Arg(4)->Arg(6)->Arg(8)->Arg(14)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaxDecode)->Arg(4)->Arg(6)->Arg(8)->Arg(14)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaxPageMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
