// MIT-SHM against the core image requests, in one run and over the same
// local (named-pipe) connection: a 1024x768 image of 32-bit pixels put from
// a segment against the same image in core PutImage requests, and
// ShmGetImage into the segment against GetImage.  Without BIG-REQUESTS a
// core request holds at most 256 KB, so the core put is 13 requests of at
// most 63 lines.  "ratio" is the core time / the shared-memory time.
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/shm.h>

#include "os/transport/os2local.h"
#include "platform/os2/os2.h"
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr std::uint16_t ImageW = 1024, ImageH = 768;
constexpr std::uint16_t CoreLines = 63; // 24 + 63 x 4096 bytes fit a request
constexpr std::size_t ImageBytes = std::size_t{ImageW} * ImageH * 4;

// A client of the display's named pipe, through the same handshake as any:
// our own pipe, its name announced, the server's open of it awaited.
int ConnectLocal(int display) {
    const std::string own = "\\PIPE\\shmbench." + std::to_string(getpid());
    const std::string listener = "\\PIPE\\cvn." + std::to_string(display);
    HPIPE mine = 0;
    if (DosCreateNPipe(own.c_str(), &mine, NP_ACCESS_DUPLEX | NP_NOINHERIT, NP_NOWAIT | 1, 8192,
                       8192, 0))
        return -1;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    HFILE l = 0;
    ULONG action = 0, written = 0;
    APIRET rc;
    while ((rc = DosOpen(listener.c_str(), &l, &action, 0, 0, 1, 0x92, nullptr)) != NO_ERROR &&
           Clock::now() < deadline)
        usleep(1000);
    int fd = -1;
    if (rc == NO_ERROR) {
        const std::string announce = std::string(1, static_cast<char>(own.size())) + own;
        DosWrite(l, announce.data(), static_cast<ULONG>(announce.size()), &written);
        while ((rc = DosConnectNPipe(mine)) == ERROR_PIPE_NOT_CONNECTED && Clock::now() < deadline)
            usleep(1000);
        if (rc == NO_ERROR) fd = dup(static_cast<int>(mine));
        DosClose(l);
    }
    DosClose(mine);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A segment of the image's size, mapped here, removed with its last detach.
struct Segment {
    Segment() {
        id = shmget(IPC_PRIVATE, ImageBytes, IPC_CREAT | 0600);
        if (id < 0) return;
        void* at = shmat(id, nullptr, 0);
        if (at != reinterpret_cast<void*>(-1)) addr = static_cast<char*>(at);
        shmctl(id, IPC_RMID, nullptr);
    }
    ~Segment() {
        if (addr) shmdt(addr);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    int id = -1;
    char* addr = nullptr;
};

// The server, a local client with the target pixmap and GC, the segment
// attached as ID 3, and the extension's major opcode.
struct ShmSetup {
    // Local listeners are made only with the local transport in place.
    struct UseLocal {
        UseLocal() { _XSERVTransSetLocalTransport(&_XSERVTransOS2LocalFuncs); }
    } local;
    Generation gen;
    RawClient client{ConnectLocal(gen.Display()), false};
    Segment segment;
    std::uint8_t major = 0;

    bool Ready(benchmark::State& state) {
        if (!gen.Ok() || !client.Ok() || !segment.addr) {
            state.SkipWithError("no local client or segment");
            return false;
        }
        char reply[ReplyBytes];
        const Encoder& e = client.Enc();
        if (!client.Exchange(e.Named(X_QueryExtension, 0, "MIT-SHM"), 1, reply) || !reply[8] ||
            !MakeTarget(client, ImageW, ImageH)) {
            state.SkipWithError("no MIT-SHM or no target");
            return false;
        }
        major = static_cast<std::uint8_t>(reply[9]);
        std::string attach = Header(e, major, 1, 4);
        e.Put32(attach, client.Id(3));
        e.Put32(attach, static_cast<std::uint32_t>(segment.id));
        e.Put32(attach, 0);
        // An error in place of the round trip's reply fails the exchange.
        if (!client.Exchange(attach + InternExisting(e), 2)) {
            state.SkipWithError("the segment was not attached");
            return false;
        }
        std::memset(segment.addr, 0x5a, ImageBytes);
        return true;
    }
    std::string ShmPut() const {
        const Encoder& e = client.Enc();
        std::string r = Header(e, major, 3, 10);
        e.Put32(r, client.Id(1));
        e.Put32(r, client.Id(2));
        for (std::uint16_t v : {ImageW, ImageH, std::uint16_t{0}, std::uint16_t{0}, ImageW, ImageH,
                                std::uint16_t{0}, std::uint16_t{0}})
            e.Put16(r, v);
        r += static_cast<char>(client.RootDepth());
        r += static_cast<char>(ZPixmap);
        r += '\0';
        r += '\0';
        e.Put32(r, client.Id(3));
        e.Put32(r, 0);
        return r;
    }
    std::string ShmGet() const {
        const Encoder& e = client.Enc();
        std::string r = Header(e, major, 4, 8);
        e.Put32(r, client.Id(1));
        for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{0}, ImageW, ImageH})
            e.Put16(r, v);
        e.Put32(r, 0xffffffff);
        r += static_cast<char>(ZPixmap);
        r.append(3, '\0');
        e.Put32(r, client.Id(3));
        e.Put32(r, 0);
        return r;
    }
};

// Times a and b alternately; counters name them and their ratio a / b.
template <typename A, typename B>
void Alternate(benchmark::State& state, A a, B b, const char* aName, const char* bName) {
    double aTime = 0, bTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!a()) {
            state.SkipWithError("core request failed");
            return;
        }
        aTime += Seconds(start);
        start = Clock::now();
        if (!b()) {
            state.SkipWithError("shared-memory request failed");
            return;
        }
        const double took = Seconds(start);
        bTime += took;
        state.SetIterationTime(took);
    }
    const double mb = static_cast<double>(state.iterations()) * ImageBytes / (1 << 20);
    state.counters[aName] = mb / aTime;
    state.counters[bName] = mb / bTime;
    state.counters["ratio"] = aTime / bTime;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ImageBytes));
}

void BM_ShmPutImage1024x768(benchmark::State& state) {
    ShmSetup s;
    if (!s.Ready(state)) return;
    const Encoder& e = s.client.Enc();
    std::string core;
    unsigned requests = 0;
    for (std::uint16_t y = 0; y < ImageH; y += CoreLines, requests++)
        core += PutImage(e, s.client.Id(1), s.client.Id(2), s.client.RootDepth(), ImageW,
                         std::min<std::uint16_t>(CoreLines, ImageH - y), y);
    core += InternExisting(e);
    const std::string shm = s.ShmPut() + InternExisting(e);
    Alternate(
        state, [&] { return s.client.Exchange(core, requests + 1); },
        [&] { return s.client.Exchange(shm, 2); }, "core_MB_per_s", "shm_MB_per_s");
}

void BM_ShmGetImage1024x768(benchmark::State& state) {
    ShmSetup s;
    if (!s.Ready(state)) return;
    const std::string core = GetImage(s.client.Enc(), s.client.Id(1), ImageW, ImageH);
    const std::string shm = s.ShmGet();
    std::string data;
    Alternate(
        state, [&] { return s.client.ExchangeLong(core, 1, &data) && data.size() == ImageBytes; },
        [&] { return s.client.Exchange(shm, 1); }, "core_MB_per_s", "shm_MB_per_s");
}

BENCHMARK(BM_ShmPutImage1024x768)->UseManualTime();
BENCHMARK(BM_ShmGetImage1024x768)->UseManualTime();

} // namespace
