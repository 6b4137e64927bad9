// Key press and release pairs injected through the test input channel and
// each waited for by one client selecting key events on the root, with the
// keyboard extension off and on: pairs per second and the ratio of the two.
#include <string>

#include "core/input/xkbhooks.h"
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint8_t KeyPressType = 2, KeyReleaseType = 3;
constexpr std::uint8_t Key = 38;

// Pairs per second of the last run of each kind, for the ratio.
double pairsPerSecond[2] = {0, 0};

void BM_InjectedKeyPairs(benchmark::State& state) {
    const bool withXkb = state.range(0) != 0;
    const std::string& path = TestInputPath();
    const Bool savedXkb = noXkbExtension;
    noXkbExtension = withXkb ? FALSE : TRUE;
    setenv("XCORVANE_TEST_INPUT", path.c_str(), 1);
    Generation gen;
    unsetenv("XCORVANE_TEST_INPUT");
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) {
        noXkbExtension = savedXkb;
        return;
    }
    const Encoder& enc = client.Enc();
    std::string select;
    select += static_cast<char>(2); // ChangeWindowAttributes
    select += '\0';
    enc.Put16(select, 4);
    enc.Put32(select, client.Root());
    enc.Put32(select, 1u << 11);              // event mask
    enc.Put32(select, (1u << 0) | (1u << 1)); // KeyPress, KeyRelease
    if (!client.Exchange(select + InternExisting(enc), 2)) {
        state.SkipWithError("selection failed");
        noXkbExtension = savedXkb;
        return;
    }
    int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    constexpr int Pairs = 32;
    double took = 0;
    auto deliver = [&](std::uint8_t type) {
        std::uint8_t dgram[8] = {type, Key, 0, 0, 0, 0, 0, 0};
        char event[32];
        return sendto(sender, dgram, sizeof dgram, 0, reinterpret_cast<sockaddr*>(&addr),
                      sizeof addr) == sizeof dgram &&
               RecvAll(client.Fd(), event, sizeof event) && (event[0] & 0x7f) == type;
    };
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < Pairs; i++) {
            if (!deliver(KeyPressType) || !deliver(KeyReleaseType)) {
                state.SkipWithError("key event missing");
                close(sender);
                noXkbExtension = savedXkb;
                return;
            }
        }
        const double t = Seconds(start);
        took += t;
        state.SetIterationTime(t);
    }
    close(sender);
    noXkbExtension = savedXkb;
    const double n = static_cast<double>(state.iterations()) * Pairs;
    pairsPerSecond[withXkb] = took > 0 ? n / took : 0;
    state.counters["pairs_per_s"] = pairsPerSecond[withXkb];
    // The extension's rate against the core's, once both have run.
    if (withXkb && pairsPerSecond[0] > 0)
        state.counters["ratio"] = pairsPerSecond[1] / pairsPerSecond[0];
}

BENCHMARK(BM_InjectedKeyPairs)->UseManualTime()->ArgName("xkb")->Arg(0)->Arg(1);

} // namespace
