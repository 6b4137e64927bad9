// A double-buffer swap through the whole request path against what it
// stands for: SwapBuffers (Copied) of a 1024 x 768 window, and the core
// CopyArea of a pixmap of that size into the window, in the same run.
// "ratio" is the CopyArea time / the swap time.
#include <string>

#include "core/dispatch/extension.h"
#include "request_path.h"

namespace {

using namespace requestpath;

// Times full-window back buffer swaps against equally large pixmap copies, both sent as raw X
// requests by one client to a server in the same process. The small builders return one encoded
// request each, and the benchmark joins them into a set-up stream and two measuring streams. Only
// the InternExisting request that closes a stream has a reply, so that reply marks the point where
// the server has worked through the requests before it. The set-up stream must succeed first, as
// the other two name its window and pixmap.
constexpr std::uint8_t X_MapWindow = 8;
constexpr std::uint8_t X_CreateGC = 55;
constexpr std::uint8_t X_CopyArea = 62;
constexpr std::uint32_t GCGraphicsExposures = 1u << 16;
constexpr std::uint8_t DbeAllocateBackBufferName = 1, DbeSwapBuffers = 3, Copied = 3;
constexpr std::uint16_t Width = 1024, Height = 768;

// The length counts the whole request in four-byte units, these first four bytes included:
// CreateGC is 4 + 4 * 4 = 20 bytes, so it passes 5. A count that disagrees with the bytes appended
// would make the server split the stream in the wrong places.
std::string Head(const Encoder& e, std::uint8_t op, std::uint8_t data, std::uint16_t units) {
    std::string r;
    r += static_cast<char>(op);
    r += static_cast<char>(data);
    e.Put16(r, units);
    return r;
}

// A GC without graphics exposures, so that no NoExpose comes back.
std::string QuietGC(const Encoder& e, std::uint32_t gc, std::uint32_t drawable) {
    std::string r = Head(e, X_CreateGC, 0, 5);
    e.Put32(r, gc);
    e.Put32(r, drawable);
    e.Put32(r, GCGraphicsExposures);
    e.Put32(r, 0);
    return r;
}

std::string Allocate(const Encoder& e, std::uint8_t major, std::uint32_t window,
                     std::uint32_t name) {
    std::string r = Head(e, major, DbeAllocateBackBufferName, 4);
    e.Put32(r, window);
    e.Put32(r, name);
    // The action is one byte followed by three of padding. Written as a 32-bit value it lands in
    // the first byte only in least significant byte first order, which the benchmark's client
    // uses.
    e.Put32(r, Copied);
    return r;
}

std::string Swap(const Encoder& e, std::uint8_t major, std::uint32_t window) {
    std::string r = Head(e, major, DbeSwapBuffers, 4);
    e.Put32(r, 1);
    e.Put32(r, window);
    e.Put32(r, Copied);
    return r;
}

std::string CopyArea(const Encoder& e, std::uint32_t src, std::uint32_t dst, std::uint32_t gc) {
    std::string r = Head(e, X_CopyArea, 0, 7);
    e.Put32(r, src);
    e.Put32(r, dst);
    e.Put32(r, gc);
    e.Put32(r, 0);
    e.Put32(r, 0);
    e.Put16(r, Width);
    e.Put16(r, Height);
    return r;
}

void BM_SwapBuffersCopied1024x768(benchmark::State& state) {
    const unsigned count = static_cast<unsigned>(state.range(0));
    Generation gen;
    RawClient client(gen, false);
    if (!Ready(state, gen, client)) return;
    int index = FindExtension("DOUBLE-BUFFER", 13);
    if (index < 0) {
        state.SkipWithError("no DOUBLE-BUFFER");
        return;
    }
    const auto major = static_cast<std::uint8_t>(extensions[index]->base);
    const Encoder& e = client.Enc();
    const std::uint32_t window = client.Id(1), name = client.Id(2), pixmap = client.Id(3),
                        gc = client.Id(4);
    // The 6 counts the requests sent, not the replies: window, map, back buffer, pixmap, GC and
    // the closing InternExisting.
    if (!client.Exchange(
            e.CreateWindow(window, client.Root(), Width, Height) + e.OneValue(X_MapWindow, window) +
                Allocate(e, major, window, name) +
                e.CreatePixmap(pixmap, client.Root(), client.RootDepth(), Width, Height) +
                QuietGC(e, gc, window) + InternExisting(e),
            6)) {
        state.SkipWithError("no window with a back buffer");
        return;
    }
    // Both streams are built ahead of the loop, so no encoding is timed.
    std::string swaps, copies;
    for (unsigned i = 0; i < count; i++) {
        swaps += Swap(e, major, window);
        copies += CopyArea(e, pixmap, window, gc);
    }
    swaps += InternExisting(e);
    copies += InternExisting(e);
    double swapped = 0, copied = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!client.Exchange(swaps, count + 1)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        const double took = Seconds(start);
        swapped += took;
        // Only the swaps make up the iteration's time; the copies are summed apart for the
        // comparison.
        state.SetIterationTime(took);
        start = Clock::now();
        if (!client.Exchange(copies, count + 1)) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        copied += Seconds(start);
    }
    const double n = static_cast<double>(state.iterations()) * count;
    SideBySide(state, n, "swaps_per_s", swapped, "copies_per_s", copied);
}

BENCHMARK(BM_SwapBuffersCopied1024x768)->UseManualTime()->ArgName("requests")->Arg(16);

} // namespace
