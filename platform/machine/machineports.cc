// The machine's state, its port space and the processor's privilege checks.
#include <cstdio>
#include <cstdlib>

#include "platform/machine/machineimpl.h"

using machineimpl::Machine;
using machineimpl::State;

// When set, Fault returns after calling it, so code behind a failed check must still drop the
// access.
void (*machineFaultHook)(const char* reason) = nullptr;

namespace {

constexpr std::uint16_t delayPort = 0x80;

// Starts from an empty state, so added ports, mappings, privilege and records are lost. The spec
// must be in place before ConfigReset and InstallPci, which read it.
void Build(State& state, const MachineSpec& spec) {
    state = State{};
    state.spec = spec;
    state.functions.resize(spec.functions.size());
    for (std::size_t i = 0; i < spec.functions.size(); i++) {
        state.functions[i].spec = spec.functions[i];
        machineimpl::ConfigReset(state.functions[i]);
    }
    state.firstWriteLost = spec.pci == MachinePci::Type1FirstLost;
    machineimpl::InstallPci(state);
}

std::uint32_t AllOnes(int width) {
    // A shift by 32 would be undefined, hence the case for width 4.
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

// An access the ranges do not claim at its width is split in halves.
std::uint32_t Read(State& state, std::uint16_t port, int width) {
    // Kept wider than a port, so an access running past 0xFFFF matches no range instead of
    // wrapping.
    const unsigned last = port + width - 1u;
    for (const auto& range : state.ports) {
        if (port < range.first || last > range.last || !range.ops->Read) continue;
        std::uint32_t value;
        // A range may decline a width it covers; the search then goes on to later ranges before
        // any split.
        if (range.ops->Read(range.model, port, width, &value)) return value & AllOnes(width);
    }
    if (width == 1) return 0xFF;
    const int half = width / 2;
    const std::uint32_t low = Read(state, port, half);
    const std::uint32_t high = Read(state, static_cast<std::uint16_t>(port + half), half);
    // Example: a dword read at 0xCF8 under mechanism #2 ends as four bytes. Enable 0x10 and
    // forward 0 give 0xFF00FF10, the unclaimed bytes reading 0xFF.
    return low | high << (8 * half);
}

void Write(State& state, std::uint16_t port, int width, std::uint32_t value) {
    const unsigned last = port + width - 1u;
    for (const auto& range : state.ports) {
        if (port < range.first || last > range.last || !range.ops->Write) continue;
        if (range.ops->Write(range.model, port, width, value)) return;
    }
    if (width == 1) return;
    const int half = width / 2;
    // The low half goes first, and a byte nobody claims is dropped.
    Write(state, port, half, value & AllOnes(half));
    Write(state, static_cast<std::uint16_t>(port + half), half, value >> (8 * half));
}

// Answers false only when a fault hook is set; otherwise Fault ends the process.
bool Privileged(State& state, const char* what) {
    if (state.privilege) return true;
    machineimpl::Fault(what);
    return false;
}

std::uint32_t In(std::uint16_t port, int width) {
    State& state = Machine();
    if (!Privileged(state, "port read without I/O privilege")) return AllOnes(width);
    if (machineimpl::SessionFault("port read while the server's session is away"))
        return AllOnes(width);
    const std::uint32_t value = Read(state, port, width);
    // Logged once at the caller's width, however the access was split. Refused reads never get
    // here.
    if (state.logPorts)
        state.records.ports.push_back({port, static_cast<std::uint8_t>(width), false, value});
    return value;
}

void Out(std::uint16_t port, int width, std::uint32_t value) {
    State& state = Machine();
    if (!Privileged(state, "port write without I/O privilege")) return;
    if (machineimpl::SessionFault("port write while the server's session is away")) return;
    if (state.logPorts)
        state.records.ports.push_back({port, static_cast<std::uint8_t>(width), true, value});
    // Counted whether or not a range claims the port.
    if (port == delayPort) state.records.port80Writes++;
    Write(state, port, width, value);
}

} // namespace

namespace machineimpl {

State* builtMachine = nullptr;

State& BuildMachine() {
    static State state;
    if (!builtMachine) {
        // Set before the profile is looked up, so a call to Machine() during the build finds this
        // state instead of building again.
        builtMachine = &state;
        MachineSpec spec;
        const char* name = std::getenv("XCORVANE_MACHINE");
        // An unset or empty variable selects the default profile.
        if (!machineProfile(name && *name ? name : machineDefaultProfile, &spec)) {
            std::fprintf(stderr, "machine: unknown profile \"%s\": a machine without a chip\n",
                         name);
            machineProfile("none", &spec);
        }
        Build(state, spec);
    }
    return state;
}

void Fault(const char* reason) {
    // Counted before the hook runs, so the hook already sees this fault in the records.
    Machine().records.faults++;
    if (machineFaultHook) {
        machineFaultHook(reason);
        return;
    }
    std::fprintf(stderr, "machine: protection fault: %s\n", reason);
    std::abort();
}

} // namespace machineimpl

void machineBuild(const MachineSpec& spec) {
    // The memory taken away goes with the machine.
    machineSetSessionAway(false);
    machineStoreQueue.base = 0;
    // On first use Machine() builds the environment's profile, which is then replaced in the same
    // object; references to the state stay valid.
    Build(Machine(), spec);
}

std::uint8_t inb(std::uint16_t port) {
    return static_cast<std::uint8_t>(In(port, 1));
}
std::uint16_t inw(std::uint16_t port) {
    return static_cast<std::uint16_t>(In(port, 2));
}
std::uint32_t inl(std::uint16_t port) {
    return In(port, 4);
}
void outb(std::uint16_t port, std::uint8_t value) {
    Out(port, 1, value);
}
void outw(std::uint16_t port, std::uint16_t value) {
    Out(port, 2, value);
}
void outl(std::uint16_t port, std::uint32_t value) {
    Out(port, 4, value);
}

// Nothing is really masked; the call is only checked and counted.
void machineDisableInterrupts() {
    State& state = Machine();
    if (Privileged(state, "interrupt flag cleared without I/O privilege"))
        state.records.interruptsOff++;
}

void machineEnableInterrupts() {
    State& state = Machine();
    if (Privileged(state, "interrupt flag set without I/O privilege")) state.records.interruptsOn++;
}

void machineAddPorts(std::uint16_t first, std::uint16_t last, const MachinePortOps* ops,
                     void* model) {
    if (!ops || last < first) return;
    // Goes behind the ranges of InstallPci, which therefore win where both claim an access. last
    // is inclusive; ops and model are kept as pointers and must outlive the range.
    Machine().ports.push_back({first, last, ops, model});
}

MachineRecords machineTakeRecords() {
    MachineRecords taken;
    // Leaves fresh records behind, so each call answers what happened since the one before.
    std::swap(taken, Machine().records);
    return taken;
}

void machineLogPorts(bool on) {
    Machine().logPorts = on;
}

bool machineIOPrivilege() {
    return Machine().privilege;
}
