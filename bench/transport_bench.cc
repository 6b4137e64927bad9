// Throughput of the transport's read, write, readv and writev over loopback
// TCP, against plain socket calls moving the same sizes on the same
// connection. The "ratio" counter is transport throughput / plain throughput.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "os/transport/transport.h"

namespace {

// Moves the same byte count over one loopback TCP connection twice per iteration, once through the
// transport's calls and once through plain socket calls on the same descriptor, and sums the two
// times separately. The connection is made on first use and shared by every run, with a
// non-blocking server end and a blocking raw client end. One thread plays both ends, so a transfer
// completes its sending half before it starts receiving, and it has to leave the stream empty for
// the next one.
struct Loopback {
    TransportConnection* listener = nullptr;
    TransportConnection* server = nullptr;
    int client = -1;
    bool ok = false;

    Loopback() {
        // The TCP port is 6000 plus the display number, so the first try, 150, connects to port
        // 6150. A failed open ends the search, while a failed listen closes that connection and
        // tries the next number.
        for (int display = 150; display < 400 && !listener; display++) {
            std::string port = std::to_string(display);
            TransportConnection* conn = _XSERVTransOpenCOTSServer(("tcp/:" + port).c_str());
            if (!conn) return;
            if (_XSERVTransCreateListener(conn, port.c_str()) == 0) {
                listener = conn;
                Connect(6000 + display);
            } else {
                _XSERVTransClose(conn);
            }
        }
    }
    void Connect(int port) {
        client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(port));
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake for a listening socket, so connect returns before
        // accept is called and one thread can do both. An early return leaves ok false, which
        // makes the benchmark skip.
        if (connect(client, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) return;
        int status;
        server = _XSERVTransAccept(listener, &status);
        if (!server) return;
        _XSERVTransSetOption(server, transNonBlocking, 1);
        ok = true;
    }
};

Loopback& Pair() {
    static Loopback pair;
    return pair;
}

// Waits at most a second and ignores the outcome, since the caller retries its call and acts on
// that result.
void Wait(int fd, short events) {
    pollfd p{fd, events, 0};
    poll(&p, 1, 1000);
}

// Reads n bytes from a blocking raw descriptor.
void DrainRaw(int fd, char* buf, size_t n) {
    // buf stays put, so each read overwrites the one before: the bytes only have to leave the
    // socket.
    while (n > 0) {
        ssize_t got = read(fd, buf, n);
        if (got <= 0) return;
        n -= static_cast<size_t>(got);
    }
}

void FeedRaw(int fd, const char* buf, size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, buf, n);
        if (put <= 0) return;
        buf += put;
        n -= static_cast<size_t>(put);
    }
}

// Sizes loops from WriteOne to ReadPieces and passes the values as arguments, so these two must
// stay first and last with no gaps between.
enum Mode { WriteOne, WritePieces, ReadOne, ReadPieces };

// One transfer of n bytes with the server side going through `transport`
// calls or plain socket calls; returns the seconds it took.
double Transfer(Loopback& lb, Mode mode, bool transport, std::string& data, std::string& sink) {
    const size_t n = data.size();
    const int fd = lb.server->fd;
    // The clock also covers the raw client's half of the transfer, which is the same work for both
    // variants and so pulls the ratio towards 1.
    auto start = std::chrono::steady_clock::now();
    if (mode == WriteOne || mode == WritePieces) {
        // Sizes stay below the socket buffers, so no write has to wait for the reader.
        size_t done = 0;
        while (done < n) {
            long put;
            char* at = data.data() + done;
            size_t left = n - done;
            if (mode == WriteOne) {
                put = transport ? _XSERVTransWrite(lb.server, at, static_cast<long>(left))
                                : send(fd, at, left, MSG_NOSIGNAL);
            } else {
                // The last piece takes the remainder: 32 bytes split into 10, 10 and 12. After a
                // partial write the split is made afresh from what is left.
                size_t third = left / 3;
                iovec iov[3] = {
                    {at, third}, {at + third, third}, {at + 2 * third, left - 2 * third}};
                put = transport ? _XSERVTransWritev(lb.server, iov, 3) : writev(fd, iov, 3);
            }
            if (put > 0)
                done += static_cast<size_t>(put);
            else if (errno == EAGAIN || errno == EWOULDBLOCK)
                Wait(fd, POLLOUT);
            else
                break;
        }
        DrainRaw(lb.client, sink.data(), n);
    } else {
        FeedRaw(lb.client, data.data(), n);
        size_t done = 0;
        while (done < n) {
            long got;
            char* at = sink.data() + done;
            size_t left = n - done;
            if (mode == ReadOne) {
                got = transport ? _XSERVTransRead(lb.server, at, static_cast<long>(left))
                                : recv(fd, at, left, 0);
            } else {
                size_t third = left / 3;
                iovec iov[3] = {
                    {at, third}, {at + third, third}, {at + 2 * third, left - 2 * third}};
                got = transport ? _XSERVTransReadv(lb.server, iov, 3) : readv(fd, iov, 3);
            }
            // Zero means the peer closed and sets no errno, so EAGAIN is looked at only for
            // negative results.
            if (got > 0)
                done += static_cast<size_t>(got);
            else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                Wait(fd, POLLIN);
            else
                break;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TransportVsPlain(benchmark::State& state) {
    Loopback& lb = Pair();
    if (!lb.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const auto mode = static_cast<Mode>(state.range(0));
    std::string data(static_cast<size_t>(state.range(1)), 'd');
    std::string sink(data.size(), '\0');
    double viaTransport = 0, plain = 0;
    for (auto _ : state) {
        viaTransport += Transfer(lb, mode, true, data, sink);
        plain += Transfer(lb, mode, false, data, sink);
        benchmark::DoNotOptimize(sink.data());
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(data.size());
    // Doubled because each iteration moves the data once per variant.
    state.SetBytesProcessed(static_cast<int64_t>(2 * bytes));
    state.counters["transport_MBps"] = bytes / viaTransport / 1e6;
    state.counters["plain_MBps"] = bytes / plain / 1e6;
    state.counters["ratio"] = plain / viaTransport;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "bytes"});
    for (int mode = WriteOne; mode <= ReadPieces; mode++)
        for (int bytes : {32, 4096, 65536})
            b->Args({mode, bytes});
}

BENCHMARK(BM_TransportVsPlain)->Apply(Sizes);

} // namespace
