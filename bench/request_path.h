// What the request-path benchmarks share: one server generation running
// Dispatch on a thread of its own, a raw loopback client of either byte
// order, and a plain echo thread that moves the same byte counts in the
// same batches with recv and send.
#pragma once

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/generation.h"
#include "core/resource/dixutils.h"
#include "hw/corvane/common/cvn.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "support/server_generation.h"

namespace requestpath {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t X_CreateWindow = 1;
constexpr std::uint8_t X_DestroyWindow = 4;
constexpr std::uint8_t X_GetGeometry = 14;
constexpr std::uint8_t X_InternAtom = 16;
constexpr std::uint8_t X_CreatePixmap = 53;
constexpr std::uint8_t X_FreePixmap = 54;
constexpr std::uint8_t X_ChangeProperty = 18;
constexpr std::uint32_t XA_STRING = 31;
constexpr std::uint32_t XA_WM_NAME = 39;
constexpr std::uint8_t X_QueryExtension = 98;
constexpr std::uint8_t X_NoOperation = 127;
constexpr std::uint8_t X_GetInputFocus = 43;
constexpr std::size_t ReplyBytes = 32;

// --- sockets ---------------------------------------------------------------

inline bool WaitFd(int fd, short events, int ms = 5000) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, ms) == 1;
}

inline bool SendAll(int fd, const char* buf, std::size_t n) {
    while (n > 0) {
        ssize_t put = send(fd, buf, n, MSG_NOSIGNAL);
        if (put > 0) {
            buf += put;
            n -= static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Exactly n bytes, giving up after five seconds of silence.
inline bool RecvAll(int fd, char* buf, std::size_t n) {
    while (n > 0) {
        if (!WaitFd(fd, POLLIN)) return false;
        ssize_t got = recv(fd, buf, n, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

inline void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

inline int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<std::uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

inline bool PortFree(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
    close(fd);
    return ok;
}

// --- request encoding ------------------------------------------------------

struct Encoder {
    bool msb;
    void Put16(std::string& out, std::uint16_t v) const {
        char b[2];
        if (msb) {
            b[0] = static_cast<char>(v >> 8);
            b[1] = static_cast<char>(v);
        } else {
            b[0] = static_cast<char>(v);
            b[1] = static_cast<char>(v >> 8);
        }
        out.append(b, 2);
    }
    void Put32(std::string& out, std::uint32_t v) const {
        Put16(out, static_cast<std::uint16_t>(msb ? v >> 16 : v));
        Put16(out, static_cast<std::uint16_t>(msb ? v : v >> 16));
    }
    std::uint32_t Get32(const char* at) const {
        std::uint32_t first = Get16(at), second = Get16(at + 2);
        return msb ? (first << 16) | second : (second << 16) | first;
    }
    std::uint16_t Get16(const char* at) const {
        auto b0 = static_cast<std::uint8_t>(at[0]), b1 = static_cast<std::uint8_t>(at[1]);
        return static_cast<std::uint16_t>(msb ? (b0 << 8) | b1 : (b1 << 8) | b0);
    }
    // Opcode, data byte, length, then a 16-bit count, 16 bits of pad and the
    // text, padded (the layout of both InternAtom and QueryExtension).
    std::string Named(std::uint8_t op, std::uint8_t data, const std::string& text) const {
        std::size_t units = (8 + text.size() + 3) / 4;
        std::string r;
        r += static_cast<char>(op);
        r += static_cast<char>(data);
        Put16(r, static_cast<std::uint16_t>(units));
        Put16(r, static_cast<std::uint16_t>(text.size()));
        Put16(r, 0);
        r += text;
        r.resize(units * 4, '\0');
        return r;
    }
    std::string NoOperation() const {
        std::string r;
        r += static_cast<char>(X_NoOperation);
        r += '\0';
        Put16(r, 1);
        return r;
    }
    // Replaces an 8-bit property of the window with `data`.
    std::string ChangeProperty(std::uint32_t window, std::uint32_t property, std::uint32_t type,
                               const std::string& data) const {
        std::size_t units = (24 + data.size() + 3) / 4;
        std::string r;
        r += static_cast<char>(X_ChangeProperty);
        r += '\0';
        Put16(r, static_cast<std::uint16_t>(units));
        Put32(r, window);
        Put32(r, property);
        Put32(r, type);
        r += '\x08';
        r.append(3, '\0');
        Put32(r, static_cast<std::uint32_t>(data.size()));
        r += data;
        r.resize(units * 4, '\0');
        return r;
    }
    // Opcode, data byte, length 2 and one 32-bit value (FreePixmap,
    // DestroyWindow, GetGeometry).
    std::string OneValue(std::uint8_t op, std::uint32_t value) const {
        std::string r;
        r += static_cast<char>(op);
        r += '\0';
        Put16(r, 2);
        Put32(r, value);
        return r;
    }
    std::string CreatePixmap(std::uint32_t pid, std::uint32_t drawable, std::uint8_t depth,
                             std::uint16_t width, std::uint16_t height) const {
        std::string r;
        r += static_cast<char>(X_CreatePixmap);
        r += static_cast<char>(depth);
        Put16(r, 4);
        Put32(r, pid);
        Put32(r, drawable);
        Put16(r, width);
        Put16(r, height);
        return r;
    }
    // An unmapped InputOutput child without attributes.
    std::string CreateWindow(std::uint32_t wid, std::uint32_t parent, std::uint16_t width,
                             std::uint16_t height) const {
        std::string r;
        r += static_cast<char>(X_CreateWindow);
        r += '\0'; // depth from the parent
        Put16(r, 8);
        Put32(r, wid);
        Put32(r, parent);
        Put32(r, 0); // x, y
        Put16(r, width);
        Put16(r, height);
        Put16(r, 0); // border width
        Put16(r, 1); // InputOutput
        Put32(r, 0); // visual from the parent
        Put32(r, 0); // no values
        return r;
    }
    std::string Setup() const {
        std::string r;
        r += msb ? 'B' : 'l';
        r += '\0';
        Put16(r, 11);
        Put16(r, 0);
        Put16(r, 0);
        Put16(r, 0);
        Put16(r, 0);
        return r;
    }
};

// An existing atom: InternAtom answers it from the table.
inline std::string InternExisting(const Encoder& e) {
    return e.Named(X_InternAtom, 1, "WM_NAME");
}

inline std::string QueryMissingExtension(const Encoder& e) {
    return e.Named(X_QueryExtension, 0, "NONE-SUCH");
}

// --- the server generation -------------------------------------------------

// One generation as start-up builds it, set up and torn down around each run
// of a benchmark, so that runs share no connections and other benchmarks of
// this executable see no running server.  The OS layer's once-only start-up
// is left out: it would take standard output away.
class Generation {
  public:
    Generation() { ok_ = Start(); }
    ~Generation() { Stop(); }
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    bool Ok() const { return ok_; }
    int Display() const { return display_; }
    // CPU seconds the dispatch thread has used.
    double ServerCpu() const {
        timespec t{};
        clock_gettime(cpuClock_, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

  private:
    bool Start() {
        for (int d = 700 + getpid() % 200; d < 1200 && display_ < 0; d++)
            if (PortFree(6000 + d)) display_ = d;
        if (display_ < 0) return false;
        displayText_ = std::to_string(display_);
        display = displayText_.c_str();
        setenv("X11ROOT", XC_STAGED_ROOT, 0);
        // On the screen in plain memory, as the suites measure the layers above it.
        setenv("CVNCONFIG", XC_MEMORY_CONFIG, 0);
        savedDefeat_ = defeatAccessControl;
        defeatAccessControl = TRUE;

        // As main() does before anything else.
        cvnInstall();
        // The server's own client lives as long as this generation, as
        // other benchmarks here set up their own.
        ownClient_ = tsupport::BeginServerGeneration();
        // Interrupting the benchmark ends it, not just the generation.
        for (int sig : {SIGHUP, SIGINT, SIGTERM})
            OsSignal(sig, SIG_DFL);
        thread_ = std::thread([] { Dispatch(); });
        return pthread_getcpuclockid(thread_.native_handle(), &cpuClock_) == 0;
    }

    void Stop() {
        if (!thread_.joinable()) return;
        dispatchException |= DispatchTerminate;
        thread_.join();
        tsupport::EndServerGeneration(ownClient_);
        defeatAccessControl = savedDefeat_;
        display = "0";
    }

    bool ok_ = false;
    Client* ownClient_ = nullptr;
    int display_ = -1;
    std::string displayText_;
    Bool savedDefeat_ = FALSE;
    std::thread thread_;
    clockid_t cpuClock_ = CLOCK_THREAD_CPUTIME_ID;
};

// A connected client past set-up; counts its requests for reply checks.
class RawClient {
  public:
    RawClient(const Generation& gen, bool msb)
        : RawClient(gen.Ok() ? ConnectLoopback(6000 + gen.Display()) : -1, msb) {}
    // Takes a connected descriptor (-1: none) and makes the set-up on it.
    RawClient(int fd, bool msb) : enc_{msb}, fd_(fd) {
        if (fd_ < 0) return;
        std::string setup = enc_.Setup();
        char head[8];
        if (!SendAll(fd_, setup.data(), setup.size()) || !RecvAll(fd_, head, sizeof head)) return;
        if (head[0] != 1) return;
        std::string rest(4u * enc_.Get16(head + 6), '\0');
        if (!RecvAll(fd_, rest.data(), rest.size()) || rest.size() < 32) return;
        // The first screen's root follows the vendor string and the formats.
        std::size_t vendor = enc_.Get16(&rest[16]);
        std::size_t screen =
            32 + vendor + (4 - vendor % 4) % 4 + 8u * static_cast<std::uint8_t>(rest[21]);
        if (screen + 4 > rest.size()) return;
        if (screen + 40 > rest.size()) return;
        root_ = enc_.Get32(&rest[screen]);
        defaultColormap_ = enc_.Get32(&rest[screen + 4]);
        rootDepth_ = static_cast<std::uint8_t>(rest[screen + 38]);
        idBase_ = enc_.Get32(&rest[4]);
        ok_ = true;
    }
    ~RawClient() {
        if (fd_ >= 0) close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Ok() const { return ok_; }
    const Encoder& Enc() const { return enc_; }
    std::uint32_t Root() const { return root_; }
    std::uint8_t RootDepth() const { return rootDepth_; }
    std::uint32_t DefaultColormap() const { return defaultColormap_; }
    // An ID of the client's own.
    std::uint32_t Id(std::uint32_t n) const { return idBase_ | n; }
    int Fd() const { return fd_; }

    // Sends bytes holding `requests` requests, the last of which has a reply,
    // and reads that reply.
    // The reply's 32 bytes go to replyOut when given.
    bool Exchange(const std::string& bytes, unsigned requests, char* replyOut = nullptr) {
        sequence_ += requests;
        char local[ReplyBytes];
        char* reply = replyOut ? replyOut : local;
        if (!SendAll(fd_, bytes.data(), bytes.size()) || !RecvAll(fd_, reply, ReplyBytes))
            return false;
        return reply[0] == 1 && enc_.Get16(reply + 2) == static_cast<std::uint16_t>(sequence_);
    }
    // As Exchange, and the reply's data after its 32 bytes is read into
    // *data too.
    bool ExchangeLong(const std::string& bytes, unsigned requests, std::string* data) {
        sequence_ += requests;
        char reply[ReplyBytes];
        if (!SendAll(fd_, bytes.data(), bytes.size()) || !RecvAll(fd_, reply, sizeof reply))
            return false;
        if (reply[0] != 1 || enc_.Get16(reply + 2) != static_cast<std::uint16_t>(sequence_))
            return false;
        data->resize(4u * static_cast<std::size_t>(enc_.Get32(reply + 4)));
        return RecvAll(fd_, data->data(), data->size());
    }

  private:
    Encoder enc_;
    int fd_ = -1;
    bool ok_ = false;
    unsigned sequence_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t defaultColormap_ = 0;
    std::uint32_t idBase_ = 0;
    std::uint8_t rootDepth_ = 0;
};

// --- images ------------------------------------------------------------------

constexpr std::uint8_t X_CreateGC = 55;
constexpr std::uint8_t X_PutImage = 72;
constexpr std::uint8_t X_GetImage = 73;
constexpr std::uint8_t ZPixmap = 2;
constexpr std::uint32_t GCForeground = 1u << 2;

inline std::string Header(const Encoder& e, std::uint8_t op, std::uint8_t data, std::size_t units) {
    std::string r;
    r += static_cast<char>(op);
    r += static_cast<char>(data);
    e.Put16(r, static_cast<std::uint16_t>(units));
    return r;
}

// The round trip client libraries sync with: 4 bytes out, a 32-byte reply
// back.
inline std::string GetInputFocus(const Encoder& e) {
    return Header(e, X_GetInputFocus, 0, 1);
}

inline std::string OpenFont(const Encoder& e, std::uint32_t font, const std::string& name) {
    constexpr std::uint8_t X_OpenFont = 45;
    std::string r = Header(e, X_OpenFont, 0, 3 + (name.size() + 3) / 4);
    e.Put32(r, font);
    e.Put16(r, static_cast<std::uint16_t>(name.size()));
    e.Put16(r, 0);
    r += name;
    r.append((4 - name.size() % 4) % 4, '\0');
    return r;
}

inline std::string CreateGC(const Encoder& e, std::uint32_t gc, std::uint32_t drawable,
                            std::uint32_t foreground) {
    std::string r = Header(e, X_CreateGC, 0, 5);
    e.Put32(r, gc);
    e.Put32(r, drawable);
    e.Put32(r, GCForeground);
    e.Put32(r, foreground);
    return r;
}

// A ZPixmap of 32-bit pixels at (0, y).
inline std::string PutImage(const Encoder& e, std::uint32_t drawable, std::uint32_t gc,
                            std::uint8_t depth, std::uint16_t w, std::uint16_t h, std::uint16_t y) {
    const std::size_t data = static_cast<std::size_t>(w) * h * 4;
    std::string r = Header(e, X_PutImage, ZPixmap, 6 + data / 4);
    e.Put32(r, drawable);
    e.Put32(r, gc);
    e.Put16(r, w);
    e.Put16(r, h);
    e.Put16(r, 0);
    e.Put16(r, y);
    r += '\0';
    r += static_cast<char>(depth);
    e.Put16(r, 0);
    r.append(data, '\x5a');
    return r;
}

inline std::string GetImage(const Encoder& e, std::uint32_t drawable, std::uint16_t w,
                            std::uint16_t h) {
    std::string r = Header(e, X_GetImage, ZPixmap, 5);
    e.Put32(r, drawable);
    e.Put32(r, 0);
    e.Put16(r, w);
    e.Put16(r, h);
    e.Put32(r, 0xffffffff);
    return r;
}

// The major opcode of the named extension; 0 when the server has none.
inline std::uint8_t ExtensionMajor(RawClient& c, const std::string& name) {
    char reply[ReplyBytes];
    if (!c.Exchange(c.Enc().Named(X_QueryExtension, 0, name), 1, reply) || !reply[8]) return 0;
    return static_cast<std::uint8_t>(reply[9]);
}

// An extension request's head in the long form: length 0, then the units.
inline std::string LongHead(const Encoder& e, std::uint8_t major, std::uint8_t minor,
                            std::size_t units) {
    std::string r;
    r += static_cast<char>(major);
    r += static_cast<char>(minor);
    e.Put16(r, 0);
    e.Put32(r, static_cast<std::uint32_t>(units + 2));
    return r;
}

// A pixmap of the root's depth (ID 1) and a GC for it (ID 2).
inline bool MakeTarget(RawClient& c, std::uint16_t w, std::uint16_t h) {
    const Encoder& e = c.Enc();
    return c.Exchange(e.CreatePixmap(c.Id(1), c.Root(), c.RootDepth(), w, h) +
                          CreateGC(e, c.Id(2), c.Id(1), 0x336699) + InternExisting(e),
                      3);
}

// What the plain echo runs over: loopback TCP, or a Unix-domain socket
// pair (what the named pipes are carried on).
enum class EchoLink { Tcp, Unix };

// The machine's own speed for the same traffic: a thread that takes `in`
// bytes (up to 64 KB a receive) and answers each batch with `out` bytes.
class PlainEcho {
  public:
    PlainEcho(std::size_t in, std::size_t out, EchoLink link = EchoLink::Tcp)
        : in_(in), out_(out, 'e') {
        int peer = link == EchoLink::Tcp ? ConnectTcp() : ConnectUnix();
        if (peer < 0) return;
        thread_ = std::thread([this, peer] { Serve(peer); });
    }
    ~PlainEcho() {
        if (fd_ >= 0) shutdown(fd_, SHUT_WR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    PlainEcho(const PlainEcho&) = delete;
    PlainEcho& operator=(const PlainEcho&) = delete;

    bool Ok() const { return thread_.joinable(); }

    bool Exchange(const std::string& bytes) {
        char reply[ReplyBytes];
        return SendAll(fd_, bytes.data(), bytes.size()) &&
               RecvAll(fd_, reply, std::min(sizeof reply, out_.size()));
    }
    // Sends bytes and reads the whole answer of each batch.
    bool ExchangeAll(const std::string& bytes) {
        answer_.resize(out_.size());
        return SendAll(fd_, bytes.data(), bytes.size()) &&
               RecvAll(fd_, answer_.data(), answer_.size());
    }

  private:
    // Each connects fd_ and answers the peer's end, or -1.
    int ConnectTcp() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
            if (listener >= 0) close(listener);
            return -1;
        }
        fd_ = ConnectLoopback(ntohs(sin.sin_port));
        int peer = fd_ >= 0 && WaitFd(listener, POLLIN) ? accept(listener, nullptr, nullptr) : -1;
        close(listener);
        if (peer >= 0) NoDelay(peer);
        return peer;
    }
    int ConnectUnix() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        fd_ = pair[0];
        return pair[1];
    }

    void Serve(int peer) {
        static thread_local char buf[65536];
        std::size_t have = 0;
        bool open = true;
        while (open) {
            ssize_t got = recv(peer, buf, sizeof buf, 0);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                break;
            }
            have += static_cast<std::size_t>(got);
            for (; open && have >= in_; have -= in_)
                open = SendAll(peer, out_.data(), out_.size());
        }
        close(peer);
    }

    std::size_t in_;
    std::string out_;
    std::string answer_;
    int fd_ = -1;
    std::thread thread_;
};

// Skips the benchmark, saying why, when there is no server or no connection.
// The server's test input channel: made once per process by the first
// generation that is given it, so every benchmark shares one path.
inline const std::string& TestInputPath() {
    static const struct Channel {
        std::string path = "/tmp/xc-bench-input-" + std::to_string(getpid());
        ~Channel() { unlink(path.c_str()); }
    } channel;
    return channel.path;
}

inline bool Ready(benchmark::State& state, const Generation& gen, const RawClient& client) {
    if (!gen.Ok())
        state.SkipWithError("no server generation");
    else if (!client.Ok())
        state.SkipWithError("connection set-up failed");
    return gen.Ok() && client.Ok();
}

inline double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The counters of a side-by-side run of n operations a side: each side's
// operations per second, and "ratio", the reference's time / the measured
// side's.
inline void SideBySide(benchmark::State& state, double n, const char* measuredName, double measured,
                       const char* referenceName, double reference) {
    state.counters[measuredName] = n / measured;
    state.counters[referenceName] = n / reference;
    state.counters["ratio"] = reference / measured;
}

// Runs `exchanges` exchanges of `bytes` (holding `requests` requests) against
// the dispatcher and the plain echo in turn, and reports both speeds; the
// benchmark's own time is the dispatcher's alone.
inline void Compare(benchmark::State& state, const Generation& gen, RawClient& client,
                    const std::string& bytes, unsigned requests, int exchanges,
                    EchoLink link = EchoLink::Tcp) {
    PlainEcho plain(bytes.size(), ReplyBytes, link);
    if (!plain.Ok()) {
        state.SkipWithError("no plain loopback pair");
        return;
    }
    double dispatched = 0, echoed = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuStart = gen.ServerCpu();
        auto start = Clock::now();
        for (int i = 0; i < exchanges; i++) {
            if (!client.Exchange(bytes, requests)) {
                state.SkipWithError("server answer missing or wrong");
                return;
            }
        }
        const double took = Seconds(start);
        cpu += gen.ServerCpu() - cpuStart;
        dispatched += took;
        state.SetIterationTime(took);
        start = Clock::now();
        for (int i = 0; i < exchanges; i++) {
            if (!plain.Exchange(bytes)) {
                state.SkipWithError("plain echo failed");
                return;
            }
        }
        echoed += Seconds(start);
    }
    const double n = static_cast<double>(state.iterations()) * exchanges * requests;
    SideBySide(state, n, "req_per_s", dispatched, "plain_req_per_s", echoed);
    state.counters["server_ns_per_req"] = cpu * 1e9 / n;
}

// A stream of `units` repetitions of what `make` gives (`perUnit` requests
// without replies), closed by one InternAtom whose reply the client waits
// for.
inline void Stream(benchmark::State& state, std::string (*make)(const RawClient&),
                   unsigned perUnit = 1) {
    const bool msb = state.range(0) != 0;
    const unsigned count = static_cast<unsigned>(state.range(1));
    Generation gen;
    RawClient client(gen, msb);
    if (!Ready(state, gen, client)) return;
    const std::string one = make(client);
    std::string bytes;
    bytes.reserve(one.size() * count + 16);
    for (unsigned i = 0; i < count; i++)
        bytes += one;
    bytes += InternExisting(client.Enc());
    Compare(state, gen, client, bytes, count * perUnit + 1, 1);
}

} // namespace requestpath
