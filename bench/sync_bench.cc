// SYNC's counter change: the walk over a counter's triggers that every
// SetCounter and ChangeCounter makes.
#include <benchmark/benchmark.h>

#include <vector>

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

} // namespace
