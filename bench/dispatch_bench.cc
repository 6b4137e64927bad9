// Requests through the real dispatcher: one server generation runs Dispatch
// on a thread of its own, and a raw loopback client of either byte order
// sends it request streams and round trips.  A plain echo thread moves the
// same byte counts in the same batches (the client's bytes in, the reply's
// bytes out) with recv and send.  The "ratio" counter is dispatched
// throughput / plain echo throughput; "server_ns_per_req" the dispatch
// thread's CPU time per request.
#include "request_path.h"

#if XC_BENCH_WIRE_CLIENT
#include "os/transport/os2local.h"
#include "wire/client/wire.h"
#endif

namespace {

using namespace requestpath;

void BM_NoOperationStream(benchmark::State& state) {
    Stream(state, [](const RawClient& c) { return c.Enc().NoOperation(); });
}

// 32 bytes of text replacing a property of the root window each time.
void BM_ChangePropertyStream(benchmark::State& state) {
    Stream(state, [](const RawClient& c) {
        return c.Enc().ChangeProperty(c.Root(), XA_WM_NAME, XA_STRING,
                                      "0123456789abcdef0123456789abcdef");
    });
}

// A 16x16 pixmap of the root's depth made and freed again.
void BM_PixmapPairStream(benchmark::State& state) {
    Stream(
        state,
        [](const RawClient& c) {
            return c.Enc().CreatePixmap(c.Id(1), c.Root(), c.RootDepth(), 16, 16) +
                   c.Enc().OneValue(X_FreePixmap, c.Id(1));
        },
        2);
}

// A 10x10 unmapped child of the root made and destroyed again.
void BM_WindowPairStream(benchmark::State& state) {
    Stream(
        state,
        [](const RawClient& c) {
            return c.Enc().CreateWindow(c.Id(2), c.Root(), 10, 10) +
                   c.Enc().OneValue(X_DestroyWindow, c.Id(2));
        },
        2);
}

// Round trips of one small request with a reply each.
void RoundTrips(benchmark::State& state, std::string (*make)(const RawClient&)) {
    const bool msb = state.range(0) != 0;
    Generation gen;
    RawClient client(gen, msb);
    if (!Ready(state, gen, client)) return;
    Compare(state, gen, client, make(client), 1, 64);
}

void BM_InternAtomRoundTrip(benchmark::State& state) {
    RoundTrips(state, [](const RawClient& c) { return InternExisting(c.Enc()); });
}

void BM_QueryExtensionRoundTrip(benchmark::State& state) {
    RoundTrips(state, [](const RawClient& c) { return QueryMissingExtension(c.Enc()); });
}

void BM_GetGeometryRoundTrip(benchmark::State& state) {
    RoundTrips(state, [](const RawClient& c) { return c.Enc().OneValue(X_GetGeometry, c.Root()); });
}

// GetInputFocus against the plain echo of the same counts (goal: ratio >=
// 1/1.5).
void BM_GetInputFocusRoundTrip(benchmark::State& state) {
    RoundTrips(state, [](const RawClient& c) { return GetInputFocus(c.Enc()); });
}

#if XC_BENCH_WIRE_CLIENT
// The same round trip from a client of the local (named-pipe) transport,
// against the plain echo over a Unix-domain socket pair, what the pipes are
// carried on (goal: ratio >= 1/1.5).
void BM_GetInputFocusPipeRoundTrip(benchmark::State& state) {
    const bool msb = state.range(0) != 0;
    // As the OS layer's start-up (left out here) chooses for the server.
    _XSERVTransSetLocalTransport(&_XSERVTransOS2LocalFuncs);
    Generation gen;
    const int fd = gen.Ok() ? wire::ConnectPipe("\\PIPE\\cvn." + std::to_string(gen.Display()),
                                                wire::PrivatePipeName(), wire::DefaultTimeout)
                            : -1;
    RawClient client(fd, msb);
    if (!Ready(state, gen, client)) return;
    Compare(state, gen, client, GetInputFocus(client.Enc()), 1, 64, EchoLink::Unix);
}
BENCHMARK(BM_GetInputFocusPipeRoundTrip)->UseManualTime()->ArgName("msb")->Arg(0)->Arg(1);
#endif

// The idle server over ten seconds: its wait wakes every slice but must not
// spin.  "cpu_fraction" is the dispatch thread's CPU time / wall time.
void BM_IdleServerCpu(benchmark::State& state) {
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double before = gen.ServerCpu();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu += gen.ServerCpu() - before;
        wall += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_fraction"] = wall > 0 ? cpu / wall : 0;
}

// Motion injected through the test input channel, each event waited for by
// one client selecting PointerMotion on the root: events delivered per
// second, against the plain echo of a datagram-sized message and an event.
void BM_InjectedMotionEvents(benchmark::State& state) {
    const std::string& path = TestInputPath();
    setenv("XCORVANE_TEST_INPUT", path.c_str(), 1);
    Generation gen;
    unsetenv("XCORVANE_TEST_INPUT");
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    const Encoder& enc = client.Enc();
    std::string select;
    select += static_cast<char>(2); // ChangeWindowAttributes
    select += '\0';
    enc.Put16(select, 4);
    enc.Put32(select, client.Root());
    enc.Put32(select, 1u << 11); // event mask
    enc.Put32(select, 1u << 6);  // PointerMotion
    if (!client.Exchange(select + InternExisting(enc), 2)) {
        state.SkipWithError("selection failed");
        return;
    }
    int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    PlainEcho plain(8, 32);
    constexpr int Events = 64;
    double delivered = 0, echoed = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < Events; i++) {
            std::uint8_t dgram[8] = {6, 0, 0, 0};
            std::int16_t x = static_cast<std::int16_t>(100 + (i & 1)), y = 100;
            std::memcpy(dgram + 4, &x, 2);
            std::memcpy(dgram + 6, &y, 2);
            char event[32];
            if (sendto(sender, dgram, sizeof dgram, 0, reinterpret_cast<sockaddr*>(&addr),
                       sizeof addr) != sizeof dgram ||
                !RecvAll(client.Fd(), event, sizeof event) || (event[0] & 0x7f) != 6) {
                state.SkipWithError("motion event missing");
                close(sender);
                return;
            }
        }
        const double took = Seconds(start);
        delivered += took;
        state.SetIterationTime(took);
        start = Clock::now();
        for (int i = 0; i < Events && plain.Ok(); i++)
            if (!plain.Exchange(std::string(8, 'm'))) break;
        echoed += Seconds(start);
    }
    close(sender);
    const double n = static_cast<double>(state.iterations()) * Events;
    state.counters["events_per_s"] = n / delivered;
    state.counters["plain_per_s"] = n / echoed;
    state.counters["ratio"] = echoed / delivered;
}

BENCHMARK(BM_NoOperationStream)
    ->UseManualTime()
    ->ArgNames({"msb", "requests"})
    ->Args({0, 100})
    ->Args({0, 1000})
    ->Args({0, 10000})
    ->Args({1, 100})
    ->Args({1, 1000})
    ->Args({1, 10000});
BENCHMARK(BM_ChangePropertyStream)
    ->UseManualTime()
    ->ArgNames({"msb", "requests"})
    ->Args({0, 100})
    ->Args({0, 1000})
    ->Args({1, 100})
    ->Args({1, 1000});
BENCHMARK(BM_PixmapPairStream)
    ->UseManualTime()
    ->ArgNames({"msb", "pairs"})
    ->Args({0, 500})
    ->Args({1, 500});
BENCHMARK(BM_WindowPairStream)
    ->UseManualTime()
    ->ArgNames({"msb", "pairs"})
    ->Args({0, 500})
    ->Args({1, 500});
BENCHMARK(BM_InternAtomRoundTrip)->UseManualTime()->ArgName("msb")->Arg(0)->Arg(1);
BENCHMARK(BM_QueryExtensionRoundTrip)->UseManualTime()->ArgName("msb")->Arg(0)->Arg(1);
BENCHMARK(BM_GetGeometryRoundTrip)->UseManualTime()->ArgName("msb")->Arg(0)->Arg(1);
BENCHMARK(BM_GetInputFocusRoundTrip)->UseManualTime()->ArgName("msb")->Arg(0)->Arg(1);
BENCHMARK(BM_InjectedMotionEvents)->UseManualTime();
BENCHMARK(BM_IdleServerCpu)->UseManualTime()->Iterations(1);

} // namespace
