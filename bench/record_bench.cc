// Request throughput under RECORD, in one run: a client whose core requests
// are all recorded, and a client nobody records while the first one is,
// each against its own speed before any context was enabled.  "recorded"
// and "unrecorded" are those ratios (1 is no cost).
#include "request_path.h"

namespace {

using namespace requestpath;

constexpr unsigned StreamRequests = 1000;
constexpr int RoundsBefore = 20;

std::uint8_t RecordMajor(RawClient& c) {
    char reply[ReplyBytes];
    if (!c.Exchange(c.Enc().Named(X_QueryExtension, 0, "RECORD"), 1, reply) || !reply[8]) return 0;
    return static_cast<std::uint8_t>(reply[9]);
}

// A context recording every core request of the client whose resources
// start at base.
std::string CreateContext(const Encoder& e, std::uint8_t major, std::uint32_t context,
                          std::uint32_t base) {
    std::string r = Header(e, major, 1, 5 + 1 + 6);
    e.Put32(r, context);
    r.append(4, '\0'); // element header and pad
    e.Put32(r, 1);     // client specifiers
    e.Put32(r, 1);     // ranges
    e.Put32(r, base);
    r += '\x01'; // core requests 1 to 127
    r += '\x7f';
    r.append(22, '\0');
    return r;
}

double StreamSeconds(RawClient& c, const std::string& bytes, int rounds) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; i++)
        if (!c.Exchange(bytes, StreamRequests + 1)) return -1;
    return Seconds(start);
}

// Reads and drops what the server records, until stopped.
class Drain {
  public:
    explicit Drain(int fd)
        : thread_([this, fd] {
              char buf[1 << 16];
              while (!stop_) {
                  pollfd p = {fd, POLLIN, 0};
                  if (poll(&p, 1, 20) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) break;
              }
          }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_RecordedRequests(benchmark::State& state) {
    Generation gen;
    RawClient client(gen, false), other(gen, false), recorder(gen, false);
    if (!Ready(state, gen, client)) return;
    if (!other.Ok() || !recorder.Ok()) {
        state.SkipWithError("connection set-up failed");
        return;
    }
    const std::uint8_t major = RecordMajor(recorder);
    if (!major) {
        state.SkipWithError("no RECORD");
        return;
    }
    const Encoder& e = client.Enc();
    std::string stream;
    for (unsigned i = 0; i < StreamRequests; i++)
        stream += e.NoOperation();
    stream += InternExisting(e);

    const double clientBefore = StreamSeconds(client, stream, RoundsBefore);
    const double otherBefore = StreamSeconds(other, stream, RoundsBefore);
    const std::uint32_t context = recorder.Id(1);
    std::string enable = Header(e, major, 5, 2);
    e.Put32(enable, context);
    if (clientBefore < 0 || otherBefore < 0 ||
        !recorder.Exchange(CreateContext(e, major, context, client.Id(0)) + InternExisting(e), 2) ||
        !SendAll(recorder.Fd(), enable.data(), enable.size())) {
        state.SkipWithError("no context enabled");
        return;
    }
    Drain drain(recorder.Fd());
    double recorded = 0, unrecorded = 0;
    for (auto _ : state) {
        const double took = StreamSeconds(client, stream, 1);
        const double otherTook = StreamSeconds(other, stream, 1);
        if (took < 0 || otherTook < 0) {
            state.SkipWithError("server answer missing or wrong");
            return;
        }
        state.SetIterationTime(took);
        recorded += took;
        unrecorded += otherTook;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["recorded"] = clientBefore / RoundsBefore / (recorded / n);
    state.counters["unrecorded"] = otherBefore / RoundsBefore / (unrecorded / n);
    state.counters["req_per_s"] = n * (StreamRequests + 1) / recorded;
}

} // namespace

BENCHMARK(BM_RecordedRequests)->UseManualTime();
