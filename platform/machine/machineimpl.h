// Shared inside the simulated machine: its one state, built from the
// environment's profile on first use.  Only the server thread (or a test)
// drives the machine, so the state has no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine/machinehooks.h"

namespace machineimpl {

// Host memory behind a BAR or the VGA window; a guarded one may not be
// touched directly.
struct Region {
    Region(std::size_t size, bool guarded);
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    std::uint8_t* memory = nullptr;
    std::size_t size;
    bool guarded;
    int function = -1, bar = -1; // -1: the VGA window
};

struct Function {
    MachineFunction spec;
    std::uint8_t config[256] = {};
    std::unique_ptr<Region> regions[6];
};

struct PortRange {
    std::uint16_t first, last;
    const MachinePortOps* ops;
    void* model;
};

struct Mapping {
    std::uint8_t* linear;
    std::size_t size;
    Region* region;
};

struct State {
    MachineSpec spec;
    std::vector<Function> functions;
    std::vector<PortRange> ports; // searched first to last
    std::unique_ptr<Region> vga;
    std::vector<Mapping> mappings;
    // The region of the last register access: the driver keeps to one
    // aperture for long runs.  Forgotten when a mapping goes.
    const std::uint8_t* lastFirst = nullptr;
    std::size_t lastSize = 0;
    Region* lastRegion = nullptr;
    bool privilege = false;
    std::uint16_t gateSelector = 0x0A0F;
    // The configuration mechanisms' registers.
    std::uint32_t address = 0; // mechanism #1 (or the latch)
    bool firstWriteLost = false;
    std::uint8_t enable = 0, forward = 0; // mechanism #2
    APIRET gateRc = NO_ERROR;
    ULONG gateLength = 2;
    APIRET mapRc = NO_ERROR;
    ULONG mapLength = 8;
    const MachineRegisterOps* registerOps = nullptr;
    void* registerModel = nullptr;
    bool logPorts = false;
    MachineRecords records;
};

// The machine; built from the environment's profile on first use.
extern State* builtMachine;
State& BuildMachine();
inline State& Machine() {
    return builtMachine ? *builtMachine : BuildMachine();
}
// Raises a protection fault.
void Fault(const char* reason);
// While the server's session is away: reports the access as a session
// fault and answers true (the access is then dropped).
bool SessionFault(const char* reason);
inline std::atomic<bool>& sessionAway = machineAway;
inline bool SessionFaultIfAway(const char* reason) {
    return sessionAway.load(std::memory_order_relaxed) && SessionFault(reason);
}

// Configuration space: the function answering bus, card and function
// number (a mirrored card answers every number), or null.
Function* FindFunction(int bus, int card, int function);
std::uint32_t ConfigRead(const Function& f, unsigned reg, int width);
void ConfigWrite(Function& f, unsigned reg, int width, std::uint32_t value);
// The configuration space a function starts with.
void ConfigReset(Function& f);
// The ports of the configuration mechanism the machine's profile chose.
void InstallPci(State& state);

} // namespace machineimpl
