// Structure editing at scale: n single-command StoreElements requests at
// the element pointer, then one FetchElements of all n, through the
// dispatcher.  The time per element must stay flat from 1,000 to 100,000
// elements (no walk that grows with the structure); "fetch_vs_memcpy" is
// the fetch's time / a memcpy of the reply's bytes.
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
#include "core/swap/swap.h"
#include "os/io.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "pex_bench.h"

namespace {

// Running total of reply bytes; it is zeroed just before the fetch, so the size check there sees
// that reply alone.
std::size_t written = 0;

// Reports the full count as written but drops the data, so a reply costs no output here.
int Count(Client*, int count, const char*) {
    written += static_cast<std::size_t>(count);
    return count;
}

struct Setting : pexbench::Setting {
    Setting() { unconnectedWriter = Count; }
    // Fills in the length field, in 4-byte units, so a request's size must be a multiple of 4 (24
    // bytes give 6). The client keeps a pointer into the vector, which must outlive the dispatch.
    int Do(std::vector<CARD8>& request) {
        StoreAt<CARD16>(&request[2], static_cast<CARD16>(request.size() / 4));
        client->requestBuffer = request.data();
        client->reqLen = static_cast<CARD32>(request.size() / 4);
        client->sequence++;
        return ProcPEXDispatch(client);
    }
};

// Zero-filled, so a field the caller leaves unset goes out as 0; the length stays 0 until Do sets
// it.
std::vector<CARD8> Request(CARD8 minor, std::size_t bytes) {
    std::vector<CARD8> r(bytes, 0);
    r[0] = static_cast<CARD8>(PexReqCode);
    r[1] = minor;
    return r;
}

void BM_PexStoreThenFetch(benchmark::State& state) {
    const auto n = static_cast<CARD32>(state.range(0));
    Setting s;
    if (!PexReqCode) {
        state.SkipWithError("no X3D-PEX");
        return;
    }
    const XID id = s.client->idBase | 1;
    std::vector<CARD8> create = Request(30, 8);
    StoreAt<CARD32>(&create[4], id);
    // StoreElements: IEEE, the structure, one MarkerColourIndex.
    std::vector<CARD8> store = Request(43, 24);
    StoreAt<CARD16>(&store[4], 1);
    StoreAt<CARD32>(&store[8], id);
    StoreAt<CARD32>(&store[12], 1);
    // The element's own header: type 3, then its length of 2 words, so 16 bytes of request plus 8
    // of element make the 24.
    StoreAt<CARD16>(&store[16], 3);
    StoreAt<CARD16>(&store[18], 2);
    // Every 64th request puts the pointer where it already is (Current 0).
    std::vector<CARD8> pointer = Request(40, 16);
    StoreAt<CARD32>(&pointer[4], id);
    StoreAt<CARD16>(&pointer[8], 1);
    // FetchElements 1 ... End.
    std::vector<CARD8> fetch = Request(38, 28);
    StoreAt<CARD16>(&fetch[4], 1);
    StoreAt<CARD32>(&fetch[8], id);
    // Bytes 12 and 24 stay 0, which makes the range run from {0, 1} to {2, 0}.
    StoreAt<CARD32>(&fetch[16], 1);
    StoreAt<CARD16>(&fetch[20], 2);
    std::vector<CARD8> destroy = Request(32, 12);
    StoreAt<CARD32>(&destroy[4], 1);
    StoreAt<CARD32>(&destroy[8], id);
    // The expected reply: a 32-byte header and 8 bytes an element, so 1,000 elements make 8,032
    // bytes.
    std::vector<CARD8> src(std::size_t{n} * 8 + 32, 0x5a), dst(src.size());

    double storeTime = 0, fetchTime = 0, copyTime = 0;
    for (auto _ : state) {
        if (s.Do(create) != Success) {
            state.SkipWithError("CreateStructure failed");
            return;
        }
        auto t0 = std::chrono::steady_clock::now();
        for (CARD32 i = 0; i < n; i++) {
            // The colour index wraps at 65,536, which the largest run passes; only the value
            // repeats, not the element count.
            StoreAt<CARD16>(&store[20], static_cast<CARD16>(i));
            // The pointer requests fall inside the store time: 16 of them for 1,000 elements, as i
            // = 0 counts too.
            if (s.Do(store) != Success || (i % 64 == 0 && s.Do(pointer) != Success)) {
                state.SkipWithError("StoreElements failed");
                return;
            }
        }
        auto t1 = std::chrono::steady_clock::now();
        written = 0;
        if (s.Do(fetch) != Success || written != src.size()) {
            state.SkipWithError("FetchElements failed");
            return;
        }
        auto t2 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), src.size());
        // Keeps the compiler from dropping a copy whose result is never read.
        benchmark::DoNotOptimize(dst.data());
        auto t3 = std::chrono::steady_clock::now();
        // Untimed, and needed before the next iteration creates the same id again.
        s.Do(destroy);
        storeTime += std::chrono::duration<double>(t1 - t0).count();
        fetchTime += std::chrono::duration<double>(t2 - t1).count();
        copyTime += std::chrono::duration<double>(t3 - t2).count();
        // Store and fetch only; the create, the memcpy and the destroy stay out.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double elements = static_cast<double>(state.iterations()) * n;
    state.counters["store_ns_per_element"] = storeTime * 1e9 / elements;
    state.counters["fetch_ns_per_element"] = fetchTime * 1e9 / elements;
    state.counters["fetch_vs_memcpy"] = copyTime > 0 ? fetchTime / copyTime : 0;
}
BENCHMARK(BM_PexStoreThenFetch)
    ->UseManualTime()
    ->ArgName("elements")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);

} // namespace
