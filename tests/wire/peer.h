// Test-side helpers: bytes built by hand, independent of the client's own
// encoder, and the server's end of a socket pair.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "client/wire.h"

namespace wiretest {

using wire::ByteOrder;
using wire::Bytes;

// Appends fields in the given order by explicit shifts.
struct Out {
    ByteOrder order;
    Bytes b;

    Out& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Out& u16(unsigned v) {
        if (order == ByteOrder::LSBFirst) return u8(v & 0xff).u8(v >> 8 & 0xff);
        return u8(v >> 8 & 0xff).u8(v & 0xff);
    }
    Out& u32(std::uint32_t v) {
        if (order == ByteOrder::LSBFirst) return u16(v & 0xffff).u16(v >> 16);
        return u16(v >> 16).u16(v & 0xffff);
    }
    Out& str(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Out& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Out& pad() { return zeros((4 - b.size() % 4) % 4); }
};

// A connected socket pair: client side adopted by a Connection, the other
// end played by the test.
struct Pair {
    wire::Connection client;
    int server = -1;

    explicit Pair(ByteOrder order) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            client = wire::Connection::Adopt(fds[0], order);
            server = fds[1];
        }
    }
    ~Pair() {
        if (server >= 0) close(server);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    void Write(const Bytes& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(server, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Everything the client sent so far (whatever is readable right now).
    Bytes ReadAvailable() const {
        Bytes out;
        std::uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(server, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    void CloseServer() {
        if (server >= 0) close(server);
        server = -1;
    }
};

// Writes bytes in pieces with pauses between them, from another thread.
class SlowWriter {
  public:
    SlowWriter(int fd, Bytes bytes, std::vector<std::size_t> cuts, std::chrono::milliseconds pause)
        : thread([fd, bytes = std::move(bytes), cuts = std::move(cuts), pause] {
              std::size_t from = 0;
              for (std::size_t i = 0; i <= cuts.size(); i++) {
                  std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
                  if (to > from && write(fd, bytes.data() + from, to - from) < 0) return;
                  from = to;
                  if (i < cuts.size()) std::this_thread::sleep_for(pause);
              }
          }) {}
    ~SlowWriter() { thread.join(); }
    SlowWriter(const SlowWriter&) = delete;
    SlowWriter& operator=(const SlowWriter&) = delete;

  private:
    std::thread thread;
};

inline const char* OrderName(ByteOrder order) {
    return order == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
}

} // namespace wiretest
