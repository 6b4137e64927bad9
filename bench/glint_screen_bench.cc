// Client-driven fills and copies on a window of the default server, the
// GLINT screen on the simulated Permedia 2, against the same server with
// "noaccel", in one run: "ratio" is the software server's time / the
// accelerated one's (1 or more: the accelerated path is no slower).
#include "request_path.h"
#include "server_process.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_MapWindow = 8;
constexpr std::uint8_t X_CopyArea = 62;
constexpr std::uint8_t X_PolyFillRectangle = 70;
constexpr std::uint16_t Side = 400;
constexpr std::uint32_t GraphicsExposuresBit = 1u << 16;

// A mapped window and a GC on it.
bool MakeWindow(RawClient& c) {
    const Encoder& e = c.Enc();
    std::string r = e.CreateWindow(c.Id(1), c.Root(), Side, Side);
    r += e.OneValue(X_MapWindow, c.Id(1));
    // Without graphics exposures: the copies answer nothing.
    r += Header(e, X_CreateGC, 0, 6);
    e.Put32(r, c.Id(2));
    e.Put32(r, c.Id(1));
    e.Put32(r, GCForeground | GraphicsExposuresBit);
    e.Put32(r, 0x00A5A5A5);
    e.Put32(r, 0);
    r += InternExisting(e);
    return c.Exchange(r, 4);
}

std::string Fill(const Encoder& e, std::uint32_t window, std::uint32_t gc) {
    std::string r = Header(e, X_PolyFillRectangle, 0, 5);
    e.Put32(r, window);
    e.Put32(r, gc);
    e.Put32(r, 0);
    e.Put16(r, Side);
    e.Put16(r, Side);
    return r;
}

std::string Copy(const Encoder& e, std::uint32_t window, std::uint32_t gc, int i) {
    std::string r = Header(e, X_CopyArea, 0, 7);
    e.Put32(r, window);
    e.Put32(r, window);
    e.Put32(r, gc);
    const std::uint16_t a = static_cast<std::uint16_t>(i % 2 ? 0 : 40), b = 40 - a;
    e.Put16(r, a);
    e.Put16(r, a);
    e.Put16(r, b);
    e.Put16(r, b);
    e.Put16(r, Side - 40);
    e.Put16(r, Side - 40);
    return r;
}

// `count` requests of the load on each server per run.
template <bool copies> void BM_GlintAccelAgainstNoAccel(benchmark::State& state) {
    const unsigned count = static_cast<unsigned>(state.range(0));
    ServerProcess fast(false), soft(true);
    RawClient a(fast.TakeConnection(), false), s(soft.TakeConnection(), false);
    if (!a.Ok() || !s.Ok() || !MakeWindow(a) || !MakeWindow(s)) {
        state.SkipWithError("no server to draw on");
        return;
    }
    auto load = [count](RawClient& c) {
        std::string bytes;
        for (unsigned i = 0; i < count; i++)
            bytes += copies ? Copy(c.Enc(), c.Id(1), c.Id(2), static_cast<int>(i))
                            : Fill(c.Enc(), c.Id(1), c.Id(2));
        return bytes + InternExisting(c.Enc());
    };
    const std::string fastBytes = load(a), softBytes = load(s);
    double accelerated = 0, software = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!a.Exchange(fastBytes, count + 1)) {
            state.SkipWithError("accelerated server answer missing");
            return;
        }
        const double took = Seconds(start);
        accelerated += took;
        state.SetIterationTime(took);
        start = Clock::now();
        if (!s.Exchange(softBytes, count + 1)) {
            state.SkipWithError("software server answer missing");
            return;
        }
        software += Seconds(start);
    }
    const double side = copies ? Side - 40 : Side;
    const double pixels = static_cast<double>(state.iterations()) * count * side * side;
    state.counters["accel_Mpixels_per_s"] = pixels / accelerated * 1e-6;
    state.counters["noaccel_Mpixels_per_s"] = pixels / software * 1e-6;
    state.counters["ratio"] = software / accelerated;
}

void BM_GlintPolyFillRectangle(benchmark::State& state) {
    BM_GlintAccelAgainstNoAccel<false>(state);
}
void BM_GlintCopyArea(benchmark::State& state) {
    BM_GlintAccelAgainstNoAccel<true>(state);
}

BENCHMARK(BM_GlintPolyFillRectangle)->UseManualTime()->ArgName("requests")->Arg(32);
BENCHMARK(BM_GlintCopyArea)->UseManualTime()->ArgName("requests")->Arg(32);

} // namespace
