// Resource and atom operations on the request paths.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/property/atom.h"
#include "core/resource/resource.h"

namespace {

// Nothing needs releasing for this type: the values stored under it are null or the address of a
// Tables on the caller's stack.
int NoDelete(pointer, XID) {
    return 0;
}

// Builds the smallest client table the resource calls here work on: a server client in slot 0 and
// an ordinary client in slot 1, whose IDs start at 1 << CLIENTOFFSET. Each benchmark holds one as
// a local, so the globals are set and cleared once per run.
struct Tables {
    Client server{};
    Client* client = nullptr;
    // A type of the benchmark's own: its values are no cursors or fonts,
    // whose delete functions would take them for such.
    RESTYPE type = 0;
    Tables() {
        server.closeDownMode = RetainPermanent;
        serverClient = &server;
        clients[0] = &server;
        InitClientResources(&server);
        client = static_cast<Client*>(Xcalloc(sizeof(Client)));
        client->index = 1;
        client->idBase = 1u << CLIENTOFFSET;
        clients[1] = client;
        currentMaxClients = 2;
        InitClientResources(client);
        type = CreateNewResourceType(NoDelete); // the server client's set-up resets the types
    }
    ~Tables() {
        // Resources go first, while clients[] and currentMaxClients still describe both clients.
        // Only the slot 1 client came from Xcalloc; the server client is a member.
        FreeAllResources();
        Xfree(client);
        clients[0] = clients[1] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }
};

void BM_AddLookupFree(benchmark::State& state) {
    Tables t;
    const XID n = static_cast<XID>(state.range(0));
    XID base = t.client->idBase;
    // These IDs start at 0x100000, just above the highest one the timed loop uses, so the two sets
    // never collide.
    for (XID i = 0; i < n; i++)
        AddResource(base | (0x100000 + i), t.type, nullptr); // standing population
    XID next = 1;
    for (auto _ : state) {
        XID id = base | next;
        // Cycles through 1 to 0xfffff: 1 gives 2, and 0xfffff gives 0 + 1 = 1. Zero never comes
        // up, so the bare base is not used as an ID.
        next = next % 0xfffff + 1;
        AddResource(id, t.type, &t);
        benchmark::DoNotOptimize(LookupIDByType(id, t.type));
        FreeResource(id, RT_NONE);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddLookupFree)->Arg(0)->Arg(1000)->Arg(100000);

void BM_LookupIDByType(benchmark::State& state) {
    Tables t;
    const XID n = static_cast<XID>(state.range(0));
    XID base = t.client->idBase;
    for (XID i = 1; i <= n; i++)
        AddResource(base | i, t.type, &t);
    XID i = 0;
    for (auto _ : state) {
        // Stays within the IDs added above, so every lookup is for a present one: with n = 100, i
        // = 99 asks for 100 and i = 100 for 1 again.
        benchmark::DoNotOptimize(LookupIDByType(base | (i % n + 1), t.type));
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupIDByType)->Arg(100)->Arg(10000)->Arg(1000000);

void BM_MakeAtomExisting(benchmark::State& state) {
    InitAtoms();
    std::vector<std::string> names;
    for (int i = 0; i < state.range(0); i++)
        names.push_back("_BENCH_ATOM_" + std::to_string(i));
    // Enters every name before timing starts, so the loop can pass FALSE and still find each one.
    for (const auto& name : names)
        MakeAtom(name.data(), static_cast<unsigned>(name.size()), TRUE);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& name = names[i++ % names.size()];
        benchmark::DoNotOptimize(MakeAtom(name.data(), static_cast<unsigned>(name.size()), FALSE));
    }
    state.SetItemsProcessed(state.iterations());
    FreeAllAtoms();
}
BENCHMARK(BM_MakeAtomExisting)->Arg(100)->Arg(100000);

void BM_MakeAtomNew(benchmark::State& state) {
    InitAtoms();
    unsigned long n = 0;
    char name[32];
    for (auto _ : state) {
        int len = std::snprintf(name, sizeof name, "_NEW_%lu", n++);
        benchmark::DoNotOptimize(MakeAtom(name, static_cast<unsigned>(len), TRUE));
        // n keeps counting across the reset, so no name recurs: the last before the first reset is
        // _NEW_199999, the next _NEW_200000.
        if (n % 200000 == 0) {
            state.PauseTiming();
            InitAtoms();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    FreeAllAtoms();
}
BENCHMARK(BM_MakeAtomNew);

} // namespace
