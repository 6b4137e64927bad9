// The server's session switched away: the hardware is another session's,
// and touching it is a fault the machine reports.  Frame buffers and the
// VGA window are plain memory, so they are taken away from the process and
// a touch is caught as a memory fault.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/machine/machineimpl.h"

using machineimpl::Machine;
using machineimpl::Region;
using machineimpl::State;

void (*machineAwayHook)(const char* reason) = nullptr;

namespace {

constexpr const char* memoryReason = "frame-buffer access while the server's session is away";

std::atomic<bool>& away = machineimpl::sessionAway;

// The memory taken away, where the fault handler can read it.
constexpr int maxTaken = 16;
struct Taken {
    std::atomic<std::uint8_t*> memory{nullptr};
    std::atomic<std::size_t> size{0};
};
Taken taken[maxTaken];
std::atomic<int> takenCount{0};

struct sigaction previous {};
std::once_flag handlerInstalled;

void GiveBack() {
    const int n = takenCount.exchange(0);
    for (int i = 0; i < n; i++)
        mprotect(taken[i].memory.load(), taken[i].size.load(), PROT_READ | PROT_WRITE);
}

void OnMemoryFault(int sig, siginfo_t* info, void* context) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    const int n = takenCount.load();
    bool ours = false;
    for (int i = 0; i < n && !ours; i++) {
        const std::uint8_t* first = taken[i].memory.load();
        ours = at >= first && at < first + taken[i].size.load();
    }
    if (ours) {
        // The touch completes once the handler returns; one report is enough.
        GiveBack();
        if (machineAwayHook) {
            Machine().records.awayAccesses++;
            machineAwayHook(memoryReason);
            return;
        }
        static constexpr char message[] =
            "machine: session fault: frame-buffer access while the server's session is away\n";
        [[maybe_unused]] const ssize_t written = write(2, message, sizeof message - 1);
        std::abort();
    }
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // Not ours and nobody else's: the fault comes again, as it would have.
    signal(sig, SIG_DFL);
}

void InstallHandler() {
    std::call_once(handlerInstalled, [] {
        struct sigaction action {};
        action.sa_sigaction = OnMemoryFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &previous);
    });
}

void Take(Region* r) {
    if (!r || r->guarded || !r->memory) return;
    const int i = takenCount.load();
    if (i >= maxTaken) return;
    taken[i].memory = r->memory;
    taken[i].size = r->size;
    mprotect(r->memory, r->size, PROT_NONE);
    takenCount = i + 1;
}

} // namespace

std::atomic<bool> machineAway{false};

namespace machineimpl {

bool SessionFault(const char* reason) {
    if (!away.load()) return false;
    Machine().records.awayAccesses++;
    if (machineAwayHook) {
        machineAwayHook(reason);
        return true;
    }
    std::fprintf(stderr, "machine: session fault: %s\n", reason);
    std::abort();
}

} // namespace machineimpl

void machineSetSessionAway(bool toAway) {
    if (away.exchange(toAway) == toAway) return;
    if (!toAway) {
        GiveBack();
        return;
    }
    InstallHandler();
    State& s = Machine();
    for (auto& f : s.functions)
        for (auto& r : f.regions)
            Take(r.get());
    Take(s.vga.get());
}

bool machineSessionAway() {
    return away.load();
}
