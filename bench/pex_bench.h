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

// The times of a measured path and of the reference it is set against,
// summed over a run.
struct Timings {
    double measured = 0, reference = 0;
    void Add(benchmark::State& state, double m, double r) {
        measured += m;
        reference += r;
        state.SetIterationTime(m + r);
    }
    // "ratio" is the reference's time / the measured one's; the two names
    // get each time per unit of work (units an iteration), times scale.
    void Report(benchmark::State& state, const char* measuredName, const char* referenceName,
                int units, double scale) const {
        state.counters["ratio"] = measured > 0 ? reference / measured : 0;
        const double all = static_cast<double>(state.iterations()) * units;
        state.counters[measuredName] = measured * scale / all;
        state.counters[referenceName] = reference * scale / all;
    }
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
    Timings times;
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
        times.Add(state, std::chrono::duration<double>(t1 - t0).count(),
                  std::chrono::duration<double>(t2 - t1).count());
    }
    times.Report(state, "convert_us", "memcpy_us", 1, 1e6);
}

} // namespace pexbench
