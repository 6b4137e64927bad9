// Round trips against the built server process, side by side with a raw
// ping-pong peer on the same socket type (loopback TCP), in one run: 64
// exchanges each in turn.  Counters: "ratio" is the server's round trips per
// second / the peer's; "server_cpu_ns" the server process's CPU time per
// round trip; "syscalls" the system calls of the server's dispatching thread
// per round trip (0 when the machine does not let the benchmark count them).
#include <cstring>
#include <fstream>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include "server_process.h"

namespace {

using namespace requestpath;

// Counts the system calls one thread enters; -1 when it cannot.
class SyscallCounter {
  public:
    explicit SyscallCounter(pid_t tid) {
        std::ifstream idFile("/sys/kernel/tracing/events/raw_syscalls/sys_enter/id");
        unsigned long long id = 0;
        if (!(idFile >> id)) return;
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.config = id;
        attr.disabled = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, tid, -1, -1, 0));
        if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~SyscallCounter() {
        if (fd_ >= 0) close(fd_);
    }
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;
    long long Read() const {
        long long n = 0;
        return fd_ >= 0 && read(fd_, &n, sizeof n) == sizeof n ? n : -1;
    }

  private:
    int fd_ = -1;
};

double ProcessCpu(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ServerRoundTrips(benchmark::State& state, std::string (*make)(const Encoder&)) {
    ServerProcess server(false);
    RawClient client(server.TakeConnection(), state.range(0) != 0);
    if (!client.Ok()) {
        state.SkipWithError("no server connection");
        return;
    }
    const std::string request = make(client.Enc());
    PlainEcho peer(request.size(), ReplyBytes);
    if (!peer.Ok()) {
        state.SkipWithError("no ping-pong peer");
        return;
    }
    constexpr int Exchanges = 64;
    // The server's first thread is the one that dispatches.
    SyscallCounter calls(server.Pid());
    double served = 0, echoed = 0, cpu = 0;
    long long syscalls = 0;
    for (auto _ : state) {
        const long long callsBefore = calls.Read();
        const double cpuBefore = ProcessCpu(server.Pid());
        auto start = Clock::now();
        for (int i = 0; i < Exchanges; i++)
            if (!client.Exchange(request, 1)) {
                state.SkipWithError("server answer missing or wrong");
                return;
            }
        const double took = Seconds(start);
        cpu += ProcessCpu(server.Pid()) - cpuBefore;
        syscalls += calls.Read() - callsBefore;
        served += took;
        state.SetIterationTime(took);
        start = Clock::now();
        for (int i = 0; i < Exchanges; i++)
            if (!peer.Exchange(request)) {
                state.SkipWithError("peer failed");
                return;
            }
        echoed += Seconds(start);
    }
    const double n = static_cast<double>(state.iterations()) * Exchanges;
    SideBySide(state, n, "rt_per_s", served, "peer_rt_per_s", echoed);
    state.counters["server_cpu_ns"] = cpu * 1e9 / n;
    state.counters["syscalls"] = calls.Read() < 0 ? 0 : static_cast<double>(syscalls) / n;
}

void BM_ServerQueryExtensionRoundTrip(benchmark::State& state) {
    ServerRoundTrips(state, QueryMissingExtension);
}

void BM_ServerGetInputFocusRoundTrip(benchmark::State& state) {
    ServerRoundTrips(state, GetInputFocus);
}

BENCHMARK(BM_ServerQueryExtensionRoundTrip)->UseManualTime()->ArgName("msb")->Arg(0)->Arg(1);
BENCHMARK(BM_ServerGetInputFocusRoundTrip)->UseManualTime()->ArgName("msb")->Arg(0)->Arg(1);

} // namespace
