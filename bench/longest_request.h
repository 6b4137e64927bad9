// The longest requests BIG-REQUESTS allows, and the heaviest core request to
// set them against, for the benches of figures far larger than their
// drawable.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "request_path.h"

namespace requestpath {

// The sanitizer build only checks that the figures can be had.
inline unsigned Share(unsigned n) {
#if defined(__SANITIZE_ADDRESS__)
    return n / 100 + 1;
#else
    return n;
#endif
}

// Big requests on: the longest request's length in words, 0 when refused.
inline std::uint32_t EnableBigRequests(benchmark::State& state, RawClient& client) {
    const Encoder& e = client.Enc();
    char reply[32];
    if (!client.Exchange(e.Named(X_QueryExtension, 0, "BIG-REQUESTS"), 1, reply) || !reply[8]) {
        state.SkipWithError("no big requests");
        return 0;
    }
    std::string enable;
    enable += reply[9];
    enable += '\0';
    e.Put16(enable, 1);
    if (!client.Exchange(enable, 1, reply)) {
        state.SkipWithError("big requests not enabled");
        return 0;
    }
    return e.Get32(reply + 8);
}

// The heaviest core request for comparison: the longest PolyFillRectangle
// of 64x64 rectangles on a 64x64 pixmap of the root's depth; its time in
// seconds, negative when it failed.
inline double LongestFill(RawClient& client, std::uint32_t maxWords) {
    constexpr std::uint8_t X_PolyFillRectangle = 70;
    const Encoder& e = client.Enc();
    const std::uint32_t pixmap = client.Id(3), gc = client.Id(4);
    std::string gcBytes = Header(e, X_CreateGC, 0, 4);
    e.Put32(gcBytes, gc);
    e.Put32(gcBytes, pixmap);
    e.Put32(gcBytes, 0);
    if (!client.Exchange(e.CreatePixmap(pixmap, client.Root(), client.RootDepth(), 64, 64) +
                             gcBytes + InternExisting(e),
                         3))
        return -1;
    const unsigned count = Share((maxWords - 4) / 2);
    std::string r = Header(e, X_PolyFillRectangle, 0, 0);
    e.Put32(r, 4 + 2 * count);
    e.Put32(r, pixmap);
    e.Put32(r, gc);
    for (unsigned i = 0; i < count; i++) {
        e.Put16(r, 0);
        e.Put16(r, 0);
        e.Put16(r, 64);
        e.Put16(r, 64);
    }
    r += InternExisting(e);
    const auto start = Clock::now();
    if (!client.Exchange(r, 2)) return -1;
    return Seconds(start);
}

// Seconds the request takes to its answer (two words), negative when it
// failed.
inline double TimeRequest(RawClient& client, const std::string& bytes) {
    const auto start = Clock::now();
    if (!client.Exchange(bytes, 2)) return -1;
    return Seconds(start);
}

// Times the bench's iterations of the request, then the heaviest core
// request beside it ("vs_core_fill": 1 or less keeps within it); the mean
// seconds of the request, negative when either failed (the bench skipped).
inline double TimeAgainstCoreFill(benchmark::State& state, RawClient& client,
                                  const std::string& bytes, std::uint32_t maxWords) {
    double total = 0;
    for (auto _ : state) {
        const double took = TimeRequest(client, bytes);
        if (took < 0) {
            state.SkipWithError("server answer missing or wrong");
            return -1;
        }
        total += took;
        state.SetIterationTime(took);
    }
    const double fill = LongestFill(client, maxWords);
    if (fill <= 0) {
        state.SkipWithError("no core fill to compare with");
        return -1;
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["core_fill_ms"] = fill * 1e3;
    state.counters["vs_core_fill"] = mean / fill;
    return mean;
}

} // namespace requestpath
