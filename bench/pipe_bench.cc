// Request bytes moved from a client to the server's reader over the local
// (named-pipe) transport and over TCP, against a raw Unix-socket echo of the
// same bytes, in one run.  Counters: "pipe_vs_raw" and "tcp_vs_raw" are each
// path's throughput / the raw socket's; "pipe_vs_tcp" the two transports'.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "os/transport/os2local.h"
#include "platform/os2/os2hooks.h"

namespace {

// One connection of either transport. PipeLink and TcpLink fill it in place, and their search
// loops stop as soon as listener is set.
struct Link {
    TransportConnection* listener = nullptr;
    TransportConnection* server = nullptr;
    // A plain descriptor, so that Feed can write to any of the paths with write().
    int client = -1;
};

// A client of the local transport through the stand-in, in-process.
bool PipeLink(Link& l) {
    _XSERVTransSetLocalTransport(&_XSERVTransOS2LocalFuncs);
    // Displays 700 to 759 are tried here and 760 to 899 in TcpLink, so the two searches never want
    // the same number.
    for (int display = 700; display < 760 && !l.listener; display++)
        l.listener = _XSERVTransOpenCOTSServer(("local/:" + std::to_string(display)).c_str());
    if (!l.listener) return false;
    std::string listener = "\\PIPE\\cvn." + std::string(l.listener->port);
    // The process ID keeps two runs at once from claiming the same pipe name.
    std::string own = "\\PIPE\\bench." + std::to_string(getpid());
    HPIPE mine = 0;
    if (DosCreateNPipe(own.c_str(), &mine, NP_ACCESS_DUPLEX, NP_NOWAIT | 1, 8192, 8192, 0))
        return false;
    HFILE h = 0;
    ULONG action = 0, n = 0;
    if (DosOpen(listener.c_str(), &h, &action, 0, 0, 1, 0x92, nullptr)) return false;
    // One length byte, then the name: with process ID 1234 the name has 16 characters, so the
    // first byte is 16.
    std::string announce = std::string(1, static_cast<char>(own.size())) + own;
    DosWrite(h, announce.data(), static_cast<ULONG>(announce.size()), &n);
    int status;
    // Client and server share this thread, so the announcement has to be written before the accept
    // that takes it up.
    l.server = _XSERVTransAccept(l.listener, &status);
    DosClose(h);
    // The pipe was made with NP_NOWAIT, so this reports the state at once instead of waiting for a
    // partner; it has to follow the accept.
    if (!l.server || DosConnectNPipe(mine) != NO_ERROR) return false;
    l.client = dup(static_cast<int>(mine));
    DosClose(mine);
    return true;
}

bool TcpLink(Link& l) {
    for (int display = 760; display < 900 && !l.listener; display++) {
        std::string port = std::to_string(display);
        TransportConnection* c = _XSERVTransOpenCOTSServer(("tcp/:" + port).c_str());
        if (!c) return false;
        // A display that cannot be listened on is closed and the next one tried, while a failed
        // open gives up at once.
        if (_XSERVTransCreateListener(c, port.c_str()) == 0) {
            l.listener = c;
            l.client = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sin{};
            sin.sin_family = AF_INET;
            sin.sin_port = htons(static_cast<uint16_t>(6000 + display));
            sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The kernel completes a loopback connect from the listen backlog, so it can precede
            // the accept on the same thread.
            if (connect(l.client, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) return false;
            int status;
            l.server = _XSERVTransAccept(l.listener, &status);
        } else {
            _XSERVTransClose(c);
        }
    }
    if (!l.server) return false;
    // An empty read must return EAGAIN for Move to poll; the raw socket gets the same from
    // MSG_DONTWAIT.
    _XSERVTransSetOption(l.server, transNonBlocking, 1);
    return true;
}

// Gives up after a second; the result is not needed, as Move reads again either way.
void Wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 1000);
}

void Feed(int fd, const char* buf, size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, buf, n);
        if (put <= 0) return;
        buf += put;
        n -= static_cast<size_t>(put);
    }
}

// The client writes a batch of requests; the server side reads it whole,
// through the transport or (fd only) raw.  Seconds taken.
double Move(int client, TransportConnection* server, int rawFd, const std::string& data,
            std::string& sink) {
    auto start = std::chrono::steady_clock::now();
    // The whole batch is written before the first read on this same thread, so it must fit in the
    // link's buffers.
    Feed(client, data.data(), data.size());
    size_t done = 0;
    const int fd = server ? server->fd : rawFd;
    // Reads may come in pieces: if 8192 of 32768 bytes arrive, the next read asks for 24576 at
    // offset 8192. End of file or another error ends the loop early.
    while (done < data.size()) {
        char* at = sink.data() + done;
        long left = static_cast<long>(data.size() - done);
        long got = server ? _XSERVTransRead(server, at, left)
                          : recv(fd, at, static_cast<size_t>(left), MSG_DONTWAIT);
        if (got > 0)
            done += static_cast<size_t>(got);
        else if (got < 0 && errno == EAGAIN)
            Wait(fd);
        else
            break;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RequestBytesIn(benchmark::State& state) {
    // Static, so the links are built once and serve every batch size.
    static Link pipe, tcp;
    static bool ok = PipeLink(pipe) && TcpLink(tcp);
    static int raw[2] = {-1, -1};
    if (raw[0] < 0) socketpair(AF_UNIX, SOCK_STREAM, 0, raw);
    if (!ok) {
        state.SkipWithError("no pipe or TCP link");
        return;
    }
    // A batch of 4-byte requests, below the socket buffers.
    std::string data(static_cast<size_t>(state.range(0)), '\x7f');
    std::string sink(data.size(), '\0');
    double tPipe = 0, tTcp = 0, tRaw = 0;
    // The paths take turns within each iteration, so a change in machine load falls on all three.
    for (auto _ : state) {
        tPipe += Move(pipe.client, pipe.server, -1, data, sink);
        tTcp += Move(tcp.client, tcp.server, -1, data, sink);
        tRaw += Move(raw[1], nullptr, raw[0], data, sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 3);
    // Each path moves equal bytes, so throughput is the inverse of time: raw 2 ms against pipe 4
    // ms gives 0.5.
    state.counters["pipe_vs_raw"] = tPipe > 0 ? tRaw / tPipe : 0;
    state.counters["tcp_vs_raw"] = tTcp > 0 ? tRaw / tTcp : 0;
    state.counters["pipe_vs_tcp"] = tPipe > 0 ? tTcp / tPipe : 0;
}
BENCHMARK(BM_RequestBytesIn)->Arg(256)->Arg(4096)->Arg(32768);

} // namespace
