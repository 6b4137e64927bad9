// The compressed stream's write path against zlib alone doing the same
// work: deflate with a partial flush every 270 bytes.  "ratio" is zlib's
// time over the stream's; the stream's framing and buffering should cost
// at most a fifth.
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include "extensions/lbx/lbxzlib.h"

namespace {

// Pushes one generated buffer through the stream into /dev/null and through bare deflate into
// memory, once each per iteration. Both sides use level 6 and time their set-up and teardown too,
// so the two totals cover comparable work.
constexpr std::size_t kTraffic = 256 * 1024;
constexpr std::size_t kChunk = 4096;

// Protocol-like traffic: 32-byte events and replies that repeat with a few
// changed fields, and runs of image-like bytes.
std::vector<unsigned char> Traffic() {
    std::vector<unsigned char> t;
    std::mt19937 rng(62);
    unsigned char ev[32] = {6, 0, 1, 0};
    while (t.size() < kTraffic) {
        if (rng() % 8) {
            ev[2]++;
            ev[20] = static_cast<unsigned char>(rng());
            ev[22] = static_cast<unsigned char>(rng());
            ev[0] = static_cast<unsigned char>(2 + rng() % 33);
            t.insert(t.end(), ev, ev + 32);
        } else {
            // The factor is drawn anew for each byte, giving 0, i or 2i modulo 256: i = 200 with
            // factor 2 stores 144.
            for (int i = 0; i < 256; i++)
                t.push_back(static_cast<unsigned char>(i * (rng() % 3)));
        }
    }
    // The last round can overshoot, since a run adds 256 bytes at once; trimming keeps the size
    // exact.
    t.resize(kTraffic);
    return t;
}

double StreamSeconds(const std::vector<unsigned char>& data, int fd) {
    auto start = std::chrono::steady_clock::now();
    pointer stream = ZlibInit(fd, 6);
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
        iovec iov{const_cast<unsigned char*>(data.data() + at), std::min(kChunk, data.size() - at)};
        ZlibWriteV(stream, &iov, 1);
    }
    // Flush and free count in the stream's time, as deflateEnd does in zlib's.
    ZlibFlush(stream);
    ZlibFree(stream);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double DeflateSeconds(const std::vector<unsigned char>& data, std::vector<unsigned char>& out) {
    auto start = std::chrono::steady_clock::now();
    // Zeroed because deflateInit reads the allocator fields; null there selects zlib's own.
    z_stream z{};
    deflateInit(&z, 6);
    z.next_out = out.data();
    // Set once for the whole buffer: deflate advances next_out itself, so the output of all 971
    // calls lands end to end in out.
    z.avail_out = static_cast<uInt>(out.size());
    for (std::size_t at = 0; at < data.size(); at += 270) {
        z.next_in = const_cast<unsigned char*>(data.data() + at);
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(270, data.size() - at));
        // A partial flush emits the pending input but keeps the window, so later pieces can still
        // match earlier ones.
        deflate(&z, Z_PARTIAL_FLUSH);
    }
    deflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LbxZlibStreamWrite(benchmark::State& state) {
    const std::vector<unsigned char> data = Traffic();
    std::vector<unsigned char> out(2 * kTraffic);
    int fd = open("/dev/null", O_WRONLY);
    double stream = 0, zlib = 0;
    for (auto _ : state) {
        stream += StreamSeconds(data, fd);
        zlib += DeflateSeconds(data, out);
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["stream_MBps"] =
        static_cast<double>(state.iterations() * data.size()) / stream / 1e6;
    state.counters["zlib_MBps"] =
        static_cast<double>(state.iterations() * data.size()) / zlib / 1e6;
    // A stream taking a fifth longer than zlib gives 1 / 1.2, about 0.83.
    state.counters["ratio"] = zlib / stream;
}
BENCHMARK(BM_LbxZlibStreamWrite)->Unit(benchmark::kMillisecond);

} // namespace
