// FreeColors on an 8-bit PseudoColor server: the longest list of pixels,
// two over six planes (128 cells) met again and again, against the same
// request of the two pixels ("vs_small") and the heaviest core request
// ("vs_core_fill").  XC_BENCH_SERVER names another build to set against.
#include <string>

#include "longest_request.h"
#include "server_process.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t X_AllocColorCells = 86, X_FreeColors = 88;

// Two pixels over six planes of the default map, then FreeColors of count
// pixels cycling over them with the planes; its time in seconds, negative
// when an answer is missing.
double FreeCycling(RawClient& client, unsigned count) {
    const Encoder& e = client.Enc();
    std::string alloc = Header(e, X_AllocColorCells, 0, 3);
    e.Put32(alloc, client.DefaultColormap());
    e.Put16(alloc, 2);
    e.Put16(alloc, 6);
    char reply[ReplyBytes + 32];
    if (!SendAll(client.Fd(), alloc.data(), alloc.size()) ||
        !RecvAll(client.Fd(), reply, sizeof reply) || reply[0] != 1)
        return -1;
    const std::uint32_t pixels[2] = {e.Get32(reply + 32), e.Get32(reply + 36)};
    std::uint32_t mask = 0;
    for (int i = 0; i < 6; i++)
        mask |= e.Get32(reply + 40 + 4 * i);
    std::string r;
    r += static_cast<char>(X_FreeColors);
    r += '\0';
    e.Put16(r, 0);
    e.Put32(r, 4 + count);
    e.Put32(r, client.DefaultColormap());
    e.Put32(r, mask);
    for (unsigned i = 0; i < count; i++)
        e.Put32(r, pixels[i % 2]);
    r += GetInputFocus(e);
    const auto start = Clock::now();
    // Two pixels free the cells; more are errors, one for the request.
    char answers[2 * ReplyBytes];
    const std::size_t expect = count > 2 ? sizeof answers : ReplyBytes;
    if (!SendAll(client.Fd(), r.data(), r.size()) || !RecvAll(client.Fd(), answers, expect))
        return -1;
    const char* last = answers + expect - ReplyBytes;
    if (last[0] != 1 || (count > 2 && answers[0] != 0)) return -1;
    const double took = Seconds(start);
    // The client's count of requests takes in the three sent here.
    return client.Exchange(GetInputFocus(e), 4) ? took : -1;
}

void BM_LongestFreeColors(benchmark::State& state) {
    ServerProcess server(false, {"-bpp", "8"});
    RawClient client(server.TakeConnection(), false);
    if (!client.Ok()) {
        state.SkipWithError("no 8-bit server");
        return;
    }
    const std::uint32_t maxWords = EnableBigRequests(state, client);
    if (!maxWords) return;
    const unsigned count = Share(maxWords - 4);
    double longTime = 0, smallTime = 0;
    for (auto _ : state) {
        const double took = FreeCycling(client, count);
        const double small = FreeCycling(client, 2);
        if (took <= 0 || small <= 0) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        longTime += took;
        smallTime += small;
        state.SetIterationTime(took);
    }
    const double fill = LongestFill(client, maxWords);
    if (fill <= 0) {
        state.SkipWithError("no core fill to compare with");
        return;
    }
    state.counters["pixels"] = count;
    state.counters["vs_small"] = longTime / smallTime;
    state.counters["core_fill_ms"] = fill * 1e3;
    state.counters["vs_core_fill"] = longTime / static_cast<double>(state.iterations()) / fill;
}
BENCHMARK(BM_LongestFreeColors)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
