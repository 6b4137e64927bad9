// SYNC's counter change: the walk over a counter's triggers that every
// SetCounter and ChangeCounter makes.  The longest Await, all its
// conditions on one counter (the client's own, or SERVERTIME), as the wait
// of another client's round trip sent behind it, against the same with one
// condition ("vs_one") and the heaviest core request ("vs_core_fill").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "longest_request.h"

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/resource/resource.h"
#include "extensions/sync.h"

namespace {

void NoFire(SyncTrigger*) {}

void BM_SyncChangeCounter(benchmark::State& state) {
    Client server{};
    server.closeDownMode = RetainPermanent;
    serverClient = &server;
    clients[0] = &server;
    currentMaxClients = 1;
    InitClientResources(&server);
    RTCounter = CreateNewResourceType(FreeCounter);
    Client owner{};
    owner.index = 0;
    SyncCounter* counter = SyncCreateCounter(&owner, FakeClientID(0), 0);

    // Triggers waiting far above the values the loop sets: tested, not fired.
    std::vector<SyncTrigger> triggers(static_cast<std::size_t>(state.range(0)));
    for (SyncTrigger& t : triggers) {
        t = SyncTrigger{};
        t.pCounter = counter;
        t.test_type = XSyncPositiveComparison;
        t.test_value = SyncValue{1} << 40;
        t.CheckTrigger = SyncCheckTriggerPositiveComparison;
        t.TriggerFired = NoFire;
        t.CounterDestroyed = NoFire;
        SyncAddTriggerToCounter(&t);
    }
    SyncValue v = 0;
    for (auto _ : state) {
        SyncChangeCounter(counter, ++v);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    for (SyncTrigger& t : triggers)
        SyncDeleteTriggerFromCounter(&t);
    FreeAllResources();
    RTCounter = 0;
    clients[0] = nullptr;
    serverClient = nullptr;
    currentMaxClients = 0;
}
BENCHMARK(BM_SyncChangeCounter)->Arg(1)->Arg(16)->Arg(256);

using namespace requestpath;

// The counter the awaits wait on: SERVERTIME or a new one of the client's;
// 0 when it cannot be had.
std::uint32_t AwaitedCounter(RawClient& c, std::uint8_t major, bool servertime) {
    const Encoder& e = c.Enc();
    if (servertime) {
        std::string data;
        if (!c.ExchangeLong(Header(e, major, 1, 1), 1, &data) || data.size() < 24 ||
            data.compare(14, 10, "SERVERTIME") != 0)
            return 0;
        return e.Get32(data.data());
    }
    std::string create = Header(e, major, 2, 4);
    e.Put32(create, c.Id(9));
    e.Put32(create, 0);
    e.Put32(create, 0);
    return c.Exchange(create + InternExisting(e), 2) ? c.Id(9) : 0;
}

// An Await of `count` conditions never met: far above the counter.
std::string FarAwait(const Encoder& e, std::uint8_t major, std::uint32_t counter, unsigned count) {
    std::string r = LongHead(e, major, 7, 7u * count);
    for (unsigned i = 0; i < count; i++) {
        e.Put32(r, counter);
        e.Put32(r, 0);          // absolute
        e.Put32(r, 0x7fffffff); // the value, high word first
        e.Put32(r, 0xffffffff);
        e.Put32(r, 2); // positive comparison
        e.Put32(r, 0); // event threshold
        e.Put32(r, 0);
    }
    return r;
}

// From the Await's first byte to the other client's reply; negative when
// either failed.  The awaiting client sleeps from then on.
double AwaitStall(const Generation& gen, RawClient& other, bool servertime, unsigned count) {
    RawClient waiter(gen, false);
    if (!waiter.Ok()) return -1;
    const std::uint8_t major = ExtensionMajor(waiter, "SYNC");
    const std::uint32_t counter = major ? AwaitedCounter(waiter, major, servertime) : 0;
    if (!counter) return -1;
    char reply[ReplyBytes];
    std::string enable;
    const std::uint8_t big = ExtensionMajor(waiter, "BIG-REQUESTS");
    enable += static_cast<char>(big);
    enable += '\0';
    waiter.Enc().Put16(enable, 1);
    if (!big || !waiter.Exchange(enable, 1, reply)) return -1;
    const std::string await = FarAwait(waiter.Enc(), major, counter, count);
    const auto start = Clock::now();
    if (!SendAll(waiter.Fd(), await.data(), await.size())) return -1;
    if (!other.Exchange(GetInputFocus(other.Enc()), 1)) return -1;
    return Seconds(start);
}

// Args: 0 the client's own counter / 1 SERVERTIME.
void BM_LongestSyncAwait(benchmark::State& state) {
    Generation gen;
    RawClient other(gen, false);
    if (!Ready(state, gen, other)) return;
    const std::uint32_t maxWords = EnableBigRequests(state, other);
    if (!maxWords) return;
    const bool servertime = state.range(0) != 0;
    const unsigned count = Share((maxWords - 2) / 7);
    double longest = 0, one = 0;
    for (auto _ : state) {
        longest = AwaitStall(gen, other, servertime, count);
        one = AwaitStall(gen, other, servertime, 1);
        if (longest <= 0 || one <= 0) {
            state.SkipWithError("await or round trip failed");
            return;
        }
        state.SetIterationTime(longest);
    }
    const double fill = LongestFill(other, maxWords);
    if (fill <= 0) {
        state.SkipWithError("no core fill to compare with");
        return;
    }
    state.counters["conditions"] = count;
    state.counters["vs_one"] = longest / one;
    state.counters["core_fill_ms"] = fill * 1e3;
    state.counters["vs_core_fill"] = longest / fill;
}
BENCHMARK(BM_LongestSyncAwait)
    ->UseManualTime()
    ->ArgNames({"servertime"})
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
