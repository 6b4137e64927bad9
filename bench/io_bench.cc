// Request throughput through the connection buffers: a loopback peer sends
// a batch of requests, the server side reads each one with
// StandardReadRequestFromClient and answers it with WriteToClient of the
// same bytes, then flushes.  The plain side echoes the same bytes with
// recv and send.  The "ratio" counter is buffered throughput / plain with
// 64 KB receives; "ratio_4k" the same against 4 KB receives.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/dispatch/client.h"
#include "os/io.h"
#include "os/osdep.h"
#include "os/transport/transport.h"

namespace {

struct BufferedPair {
    TransportConnection* listener = nullptr;
    TransportConnection* server = nullptr;
    int peer = -1;
    ClientConnection oc{};
    Client client{};
    bool ok = false;

    BufferedPair() {
        for (int display = 420; display < 700 && !listener; display++) {
            std::string port = std::to_string(display);
            TransportConnection* conn = _XSERVTransOpenCOTSServer(("tcp/:" + port).c_str());
            if (!conn) return;
            if (_XSERVTransCreateListener(conn, port.c_str()) == 0)
                listener = conn;
            else
                _XSERVTransClose(conn);
            if (listener) Connect(6000 + display);
        }
    }
    void Connect(int port) {
        peer = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(port));
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(peer, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) return;
        int status;
        server = _XSERVTransAccept(listener, &status);
        if (!server || !FdMaskFits(server->fd)) return;
        _XSERVTransSetOption(server, transNonBlocking, 1);
        // As connection acceptance does for TCP clients.
        int one = 1;
        setsockopt(server->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        oc.fd = server->fd;
        oc.trans_conn = server;
        oc.Flush = StandardFlushClient;
        oc.Close = CloseDownFileDescriptor;
        client.index = 1;
        client.connection = &oc;
        client.clientState = ClientStateRunning;
        clients[1] = &client;
        if (currentMaxClients < 2) currentMaxClients = 2;
        ConnectionTranslation[oc.fd] = 1;
        FdMaskSet(AllClients, oc.fd);
        FdMaskSet(AllSockets, oc.fd);
        ok = true;
    }
};

BufferedPair& Pair() {
    static BufferedPair pair;
    return pair;
}

void Wait(int fd, short events) {
    pollfd p{fd, events, 0};
    poll(&p, 1, 1000);
}

void Feed(int fd, const char* buf, size_t n) {
    while (n > 0) {
        ssize_t put = send(fd, buf, n, MSG_NOSIGNAL);
        if (put > 0) {
            buf += put;
            n -= static_cast<size_t>(put);
        } else if (put < 0 && errno == EAGAIN) {
            Wait(fd, POLLOUT);
        } else {
            return;
        }
    }
}

void Drain(int fd, char* buf, size_t n) {
    while (n > 0) {
        ssize_t got = recv(fd, buf, n, 0);
        if (got <= 0) return;
        n -= static_cast<size_t>(got);
    }
}

// One batch: seconds from the peer's first byte to its last echoed byte.
// chunk 0 goes through the connection buffers; otherwise a plain echo
// receiving up to chunk bytes at a time.
double Batch(BufferedPair& p, size_t chunk, const std::string& requests, int count,
             std::string& sink) {
    const bool buffered = chunk == 0;
    const int fd = p.oc.fd;
    auto start = std::chrono::steady_clock::now();
    // The batch stays below the socket buffers, so the peer can send it
    // all before reading anything back.
    Feed(p.peer, requests.data(), requests.size());
    if (buffered) {
        for (int served = 0; served < count;) {
            int r = StandardReadRequestFromClient(&p.client);
            if (r > 0) {
                WriteToClient(&p.client, r, reinterpret_cast<const char*>(p.client.requestBuffer));
                served++;
            } else if (r == 0) {
                FlushAllOutput();
                Wait(fd, POLLIN);
            } else {
                break;
            }
        }
        // A read that filled the buffer leaves the client marked ready; the
        // dispatcher reads once more, finds nothing and the output goes.
        if (FdMaskIsSet(ClientsWithInput, fd)) (void)StandardReadRequestFromClient(&p.client);
        FlushAllOutput();
    } else {
        static char buf[65536];
        size_t done = 0;
        while (done < requests.size()) {
            ssize_t got = recv(fd, buf, chunk, 0);
            if (got > 0) {
                Feed(fd, buf, static_cast<size_t>(got));
                done += static_cast<size_t>(got);
            } else if (got < 0 && errno == EAGAIN) {
                Wait(fd, POLLIN);
            } else {
                break;
            }
        }
    }
    Drain(p.peer, sink.data(), requests.size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RequestEchoVsPlain(benchmark::State& state) {
    BufferedPair& p = Pair();
    if (!p.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const int units = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    std::string requests;
    for (int i = 0; i < count; i++) {
        std::string r(static_cast<size_t>(units) * 4, 'r');
        r[0] = static_cast<char>(1 + i % 127);
        CARD16 len = static_cast<CARD16>(units);
        std::memcpy(&r[2], &len, 2);
        requests += r;
    }
    std::string sink(requests.size(), '\0');
    double viaBuffers = 0, plain = 0, plain4k = 0;
    for (auto _ : state) {
        viaBuffers += Batch(p, 0, requests, count, sink);
        plain += Batch(p, 65536, requests, count, sink);
        plain4k += Batch(p, BUFSIZE, requests, count, sink);
        benchmark::DoNotOptimize(sink.data());
    }
    const double n = static_cast<double>(state.iterations()) * count;
    state.counters["buffered_req_per_s"] = n / viaBuffers;
    state.counters["plain_req_per_s"] = n / plain;
    state.counters["ratio"] = plain / viaBuffers;
    // Against an echo that moves at most one buffer's worth per call, as
    // the connection buffers do.
    state.counters["ratio_4k"] = plain4k / viaBuffers;
}

BENCHMARK(BM_RequestEchoVsPlain)
    ->ArgNames({"units", "requests"})
    ->Args({1, 256})
    ->Args({4, 256})
    ->Args({64, 64})
    ->Args({1000, 16});

} // namespace
