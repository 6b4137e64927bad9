// Drawing and images through the whole request path (socket, dispatch, the
// drawing request, the screen's operation), against the machine's own
// speed for the same bytes: memset for rectangle fills, the plain loopback
// echo for points and images.  "ratio" is that speed / the server's.
#include <cstring>
#include <vector>

#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_PolyPoint = 64;
constexpr std::uint8_t X_PolyFillRectangle = 70;

std::string FillRectangle(const Encoder& e, std::uint32_t drawable, std::uint32_t gc,
                          std::uint16_t w, std::uint16_t h) {
    std::string r = Header(e, X_PolyFillRectangle, 0, 5);
    e.Put32(r, drawable);
    e.Put32(r, gc);
    e.Put32(r, 0);
    e.Put16(r, w);
    e.Put16(r, h);
    return r;
}

std::string OnePoint(const Encoder& e, std::uint32_t drawable, std::uint32_t gc, std::uint16_t x,
                     std::uint16_t y) {
    std::string r = Header(e, X_PolyPoint, 0, 4);
    e.Put32(r, drawable);
    e.Put32(r, gc);
    e.Put16(r, x);
    e.Put16(r, y);
    return r;
}

// `count` fills of a whole 500x500 pixmap per run, against memset of the
// same bytes.
void BM_PolyFillRectangle500(benchmark::State& state) {
    constexpr std::uint16_t Side = 500;
    const unsigned count = static_cast<unsigned>(state.range(0));
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    if (!MakeTarget(client, Side, Side)) {
        state.SkipWithError("no pixmap to fill");
        return;
    }
    std::string bytes;
    for (unsigned i = 0; i < count; i++)
        bytes += FillRectangle(client.Enc(), client.Id(1), client.Id(2), Side, Side);
    bytes += InternExisting(client.Enc());
    std::vector<unsigned char> plain(std::size_t{Side} * Side * 4);
    double served = 0, set = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(bytes, count + 1)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        const double took = Seconds(start);
        served += took;
        state.SetIterationTime(took);
        start = Clock::now();
        for (unsigned i = 0; i < count; i++) {
            std::memset(plain.data(), static_cast<int>(i), plain.size());
            benchmark::ClobberMemory();
        }
        set += Seconds(start);
    }
    const double pixels = static_cast<double>(state.iterations()) * count * Side * Side;
    state.counters["Mpixels_per_s"] = pixels / served * 1e-6;
    state.counters["memset_Mpixels_per_s"] = pixels / set * 1e-6;
    state.counters["ratio"] = set / served;
}

// One point per request, against the plain echo of the same bytes.
void BM_PolyPointOnePerRequest(benchmark::State& state) {
    const unsigned count = static_cast<unsigned>(state.range(0));
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    if (!MakeTarget(client, 64, 64)) {
        state.SkipWithError("no pixmap to draw on");
        return;
    }
    std::string bytes;
    for (unsigned i = 0; i < count; i++)
        bytes +=
            OnePoint(client.Enc(), client.Id(1), client.Id(2), static_cast<std::uint16_t>(i % 64),
                     static_cast<std::uint16_t>(i / 64 % 64));
    bytes += InternExisting(client.Enc());
    Compare(state, gen, client, bytes, count + 1, 1);
}

constexpr std::uint16_t ImageSide = 512; // 1 MB at 32 bits a pixel

// 1 MB in eight requests of 64 lines (a request holds at most 256 KB),
// against the plain echo taking the same bytes.
void BM_PutImage1MB(benchmark::State& state) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    if (!MakeTarget(client, ImageSide, ImageSide)) {
        state.SkipWithError("no pixmap for the image");
        return;
    }
    std::string bytes;
    for (std::uint16_t y = 0; y < ImageSide; y += 64)
        bytes += PutImage(client.Enc(), client.Id(1), client.Id(2), client.RootDepth(), ImageSide,
                          64, y);
    bytes += InternExisting(client.Enc());
    Compare(state, gen, client, bytes, ImageSide / 64 + 1, 1);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ImageSide * ImageSide *
                            4);
}

// A 1 MB reply, against the plain echo sending as many bytes back.
void BM_GetImage1MB(benchmark::State& state) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    if (!MakeTarget(client, ImageSide, ImageSide)) {
        state.SkipWithError("no pixmap for the image");
        return;
    }
    const std::string request = GetImage(client.Enc(), client.Id(1), ImageSide, ImageSide);
    const std::size_t imageBytes = std::size_t{ImageSide} * ImageSide * 4;
    PlainEcho plain(request.size(), ReplyBytes + imageBytes);
    if (!plain.Ok()) {
        state.SkipWithError("no plain loopback pair");
        return;
    }
    std::string data;
    double served = 0, echoed = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.ExchangeLong(request, 1, &data) || data.size() != imageBytes) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        const double took = Seconds(start);
        served += took;
        state.SetIterationTime(took);
        start = Clock::now();
        if (!plain.ExchangeAll(request)) {
            state.SkipWithError("plain echo failed");
            return;
        }
        echoed += Seconds(start);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * imageBytes));
    state.counters["ratio"] = echoed / served;
}

BENCHMARK(BM_PolyFillRectangle500)->UseManualTime()->ArgName("requests")->Arg(16);
BENCHMARK(BM_PolyPointOnePerRequest)->UseManualTime()->ArgName("requests")->Arg(1000)->Arg(10000);
BENCHMARK(BM_PutImage1MB)->UseManualTime();
BENCHMARK(BM_GetImage1MB)->UseManualTime();

} // namespace
