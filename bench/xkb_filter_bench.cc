// Pointer motion injected through the test input channel and each event
// waited for by one client selecting motion on the root, with the keyboard
// extension off and on (its event filter then adjusts every event's state
// for that client): events per second and the ratio of the two.
#include <string>

#include "core/input/xkbhooks.h"
#include "request_path.h"

namespace {

using namespace requestpath;

// Measures how quickly injected pointer motion comes back to a client as events. Each datagram is
// sent only after the event for the one before has been read, so the rate reflects full round
// trips, not queued throughput. The run without the extension leaves its rate in a global for the
// run with it, and noXkbExtension is put back on each way out.
constexpr std::uint8_t MotionNotifyType = 6;

// Indexed by withXkb and kept across runs; 0 means no rate yet.
double eventsPerSecond[2] = {0, 0};

void BM_FilteredMotion(benchmark::State& state) {
    const bool withXkb = state.range(0) != 0;
    const std::string& path = TestInputPath();
    const Bool savedXkb = noXkbExtension;
    noXkbExtension = withXkb ? FALSE : TRUE;
    // The variable and the flag above are set before gen is constructed, and the variable is
    // removed straight afterwards.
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
    // Length in 4-byte units: 4 bytes of head plus window, mask and one value make 16.
    enc.Put16(select, 4);
    enc.Put32(select, client.Root());
    enc.Put32(select, 1u << 11); // event mask
    enc.Put32(select, 1u << 6);  // PointerMotion
    if (!client.Exchange(select + InternExisting(enc), 2)) {
        state.SkipWithError("selection failed");
        noXkbExtension = savedXkb;
        return;
    }
    int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    constexpr int Moves = 64;
    double took = 0;
    std::int16_t x = 10;
    auto deliver = [&]() {
        // Alternating between 10 and 11 makes each datagram a real change of position.
        x = static_cast<std::int16_t>(x == 10 ? 11 : 10);
        std::uint8_t dgram[8] = {MotionNotifyType, 0, 0, 0, 0, 0, 20, 0};
        std::memcpy(dgram + 4, &x, 2);
        char event[32];
        // The mask drops the top bit of the type, which marks events sent by SendEvent.
        return sendto(sender, dgram, sizeof dgram, 0, reinterpret_cast<sockaddr*>(&addr),
                      sizeof addr) == sizeof dgram &&
               RecvAll(client.Fd(), event, sizeof event) && (event[0] & 0x7f) == MotionNotifyType;
    };
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < Moves; i++) {
            if (!deliver()) {
                state.SkipWithError("motion event missing");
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
    const double n = static_cast<double>(state.iterations()) * Moves;
    eventsPerSecond[withXkb] = took > 0 ? n / took : 0;
    state.counters["events_per_s"] = eventsPerSecond[withXkb];
    // Needs the run with argument 0 first; a ratio of 0.9 means the extension costs a tenth of the
    // rate.
    if (withXkb && eventsPerSecond[0] > 0)
        state.counters["ratio"] = eventsPerSecond[1] / eventsPerSecond[0];
}

BENCHMARK(BM_FilteredMotion)->UseManualTime()->ArgName("xkb")->Arg(0)->Arg(1);

} // namespace
