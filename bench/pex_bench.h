// What the 3D-extension benchmarks share: an in-process server with the
// extension and one client, and the timing of a conversion against memcpy
// of the same bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "pex/pex.h"

namespace pexbench {

// The server client, the extension and client 1, gone again at the end.
struct Setting {
    Client server{};
    Client* client = nullptr;
    explicit Setting(bool swapped = false) {
        // The default stroke font comes from the staged root.
        setenv("X11ROOT", XC_STAGED_ROOT, 0);
        server.closeDownMode = RetainPermanent;
        serverClient = &server;
        clients[0] = &server;
        currentMaxClients = 1;
        InitClientResources(&server);
        InitProcVectors();
        PexExtensionInit();
        client = static_cast<Client*>(Xcalloc(sizeof(Client)));
        client->index = 1;
        client->idBase = 1u << CLIENTOFFSET;
        client->swapped = swapped;
        clients[1] = client;
        currentMaxClients = 2;
        InitClientResources(client);
    }
    ~Setting() {
        CloseDownExtensions();
        FreeAllResources();
        Xfree(client);
        clients[0] = clients[1] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
};

// Each iteration converts a fresh copy of the client's bytes with `convert`
// and copies them with memcpy, both timed; `check` then looks at what
// `convert` gave and the converted bytes, and a false ends the run with
// `error`. "ratio" is memcpy's time / the conversion's; "convert_us" and
// "memcpy_us" are each per iteration.
template <class Convert, class Check>
void ConvertAgainstMemcpy(benchmark::State& state, const std::vector<CARD8>& client,
                          Convert convert, Check check, const char* error) {
    std::vector<CARD8> work(client.size()), copy(client.size());
    using Clock = std::chrono::steady_clock;
    double convertTime = 0, copyTime = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), client.data(), client.size());
        const auto t0 = Clock::now();
        const auto result = convert(work.data());
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), client.data(), client.size());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        if (!check(result, work)) {
            state.SkipWithError(error);
            return;
        }
        const double cv = std::chrono::duration<double>(t1 - t0).count();
        const double mc = std::chrono::duration<double>(t2 - t1).count();
        convertTime += cv;
        copyTime += mc;
        state.SetIterationTime(cv + mc);
    }
    state.counters["ratio"] = convertTime > 0 ? copyTime / convertTime : 0;
    state.counters["convert_us"] = convertTime * 1e6 / static_cast<double>(state.iterations());
    state.counters["memcpy_us"] = copyTime * 1e6 / static_cast<double>(state.iterations());
}

} // namespace pexbench
