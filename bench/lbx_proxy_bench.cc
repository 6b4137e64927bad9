// Core round trips of a client carried over a low-bandwidth proxy
// connection against the same requests on a direct connection, in one run.
// The proxy side is a minimal one: StartProxy without caches or squishing,
// one NewClient and one Switch, after which the stream holds only that
// client's requests and replies.  "direct_req_per_s" and
// "carried_req_per_s" are the two speeds, "ratio" carried / direct.
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr unsigned Batch = 16;

std::string GetInputFocusBatch(const Encoder& enc) {
    std::string r;
    for (unsigned i = 0; i < Batch; i++) {
        r += static_cast<char>(X_GetInputFocus);
        r += '\0';
        enc.Put16(r, 1);
    }
    return r;
}

// The proxy connection with one carried client switched to; -1 when the
// server refuses any step.
int CarriedClient(const Generation& gen, const Encoder& enc) {
    int fd = ConnectLoopback(6000 + gen.Display());
    if (fd < 0) return -1;
    auto fail = [fd] {
        close(fd);
        return -1;
    };
    std::string setup = enc.Setup();
    char head[32];
    if (!SendAll(fd, setup.data(), setup.size()) || !RecvAll(fd, head, 8) || head[0] != 1)
        return fail();
    std::string rest(4u * enc.Get16(head + 6), '\0');
    if (!RecvAll(fd, rest.data(), rest.size())) return fail();
    std::string query = enc.Named(98, 0, "LBX"); // QueryExtension
    if (!SendAll(fd, query.data(), query.size()) || !RecvAll(fd, head, 32) || !head[8])
        return fail();
    const auto major = static_cast<std::uint8_t>(head[9]);
    // Both delta caches off, no squishing.
    const char options[] = {3, 0, 8, 0, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0, 5, 3, 0};
    std::string start;
    start += static_cast<char>(major);
    start += static_cast<char>(1);
    enc.Put16(start, static_cast<std::uint16_t>((4 + sizeof options + 3) / 4));
    start.append(options, sizeof options);
    start.resize((start.size() + 3) & ~std::size_t{3}, '\0');
    if (!SendAll(fd, start.data(), start.size()) || !RecvAll(fd, head, 32) || head[0] != 1)
        return fail();
    std::string more(4u * enc.Get32(head + 4), '\0');
    if (!RecvAll(fd, more.data(), more.size())) return fail();
    std::string carried;
    carried += static_cast<char>(major);
    carried += static_cast<char>(4); // NewClient
    enc.Put16(carried, 5);
    enc.Put32(carried, 1);
    carried += setup;
    std::string sw;
    sw += static_cast<char>(major);
    sw += static_cast<char>(3); // Switch
    enc.Put16(sw, 2);
    enc.Put32(sw, 1);
    carried += sw;
    // The switch event to client 1, then its short set-up reply.
    if (!SendAll(fd, carried.data(), carried.size()) || !RecvAll(fd, head, 8) ||
        !RecvAll(fd, head + 8, 8) || head[8] != 1)
        return fail();
    std::string body(4u * enc.Get16(head + 14), '\0');
    if (!RecvAll(fd, body.data(), body.size())) return fail();
    return fd;
}

bool Exchange(int fd, const std::string& bytes) {
    char replies[Batch * 32];
    return SendAll(fd, bytes.data(), bytes.size()) && RecvAll(fd, replies, sizeof replies) &&
           replies[0] == 1 && replies[(Batch - 1) * 32] == 1;
}

void BM_CarriedAgainstDirectRoundTrips(benchmark::State& state) {
    Generation gen;
    RawClient direct(gen, false);
    if (!Ready(state, gen, direct)) return;
    const int proxy = CarriedClient(gen, direct.Enc());
    if (proxy < 0) {
        state.SkipWithError("no carried client");
        return;
    }
    const std::string bytes = GetInputFocusBatch(direct.Enc());
    constexpr int Exchanges = 32;
    double direct_s = 0, carried_s = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < Exchanges; i++)
            if (!Exchange(direct.Fd(), bytes)) {
                state.SkipWithError("direct answer missing");
                close(proxy);
                return;
            }
        direct_s += Seconds(start);
        start = Clock::now();
        for (int i = 0; i < Exchanges; i++)
            if (!Exchange(proxy, bytes)) {
                state.SkipWithError("carried answer missing");
                close(proxy);
                return;
            }
        const double took = Seconds(start);
        carried_s += took;
        state.SetIterationTime(took);
    }
    close(proxy);
    const double n = static_cast<double>(state.iterations()) * Exchanges * Batch;
    state.counters["direct_req_per_s"] = n / direct_s;
    state.counters["carried_req_per_s"] = n / carried_s;
    state.counters["ratio"] = direct_s / carried_s;
}
BENCHMARK(BM_CarriedAgainstDirectRoundTrips)->UseManualTime();

} // namespace
