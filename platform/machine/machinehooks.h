// The simulated machine's side doors: what it is built from (a board
// profile or a description of its own), what the chip models plug in, and
// what tests inject and watch.  The server's own code calls only machine.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

// ---- What the machine is -----------------------------------------------------
// How PCI configuration space is reached.
enum class MachinePci {
    None,           // nothing decodes 0xCF8-0xCFF
    Type1,          // mechanism #1: 0xCF8 address, 0xCFC-0xCFF data
    Type2,          // mechanism #2: 0xCF8 enable, 0xCFA forward, 0xC000-0xCFFF
    Type1FirstLost, // mechanism #1 whose address register drops its first write
    Latch,          // a plain 32-bit register at 0xCF8, no configuration space
};

enum class MachineBarKind : std::uint8_t {
    None,
    Registers, // a guarded aperture served by the chip model
    Memory,    // plain memory (frame buffer, local buffer)
    Io,        // a port range
};
struct MachineBar {
    MachineBarKind kind = MachineBarKind::None;
    std::uint32_t size = 0; // a power of two
    std::uint32_t base = 0; // the address first assigned
};

// One PCI function and its 256-byte configuration space.
struct MachineFunction {
    std::uint8_t bus = 0, card = 0, function = 0;
    std::uint16_t vendor = 0, device = 0;
    std::uint8_t baseClass = 0, subClass = 0, progIf = 0, revision = 1;
    std::uint8_t headerType = 0;    // 1: PCI-to-PCI bridge
    bool multiFunction = false;     // header type bit 7
    bool mirrored = false;          // answers every function number as itself
    std::uint8_t secondaryBus = 0;  // a bridge's, byte 1 of 0x18
    std::uint16_t command = 0x0003; // I/O and memory decoding on
    MachineBar bars[6];             // a bridge has the first two
    std::uint32_t romSize = 0;
    std::uint8_t interruptLine = 0, interruptPin = 0;
    std::uint32_t subsystem = 0;
    std::uint32_t reg40 = 0;
};

struct MachineSpec {
    MachinePci pci = MachinePci::Type1;
    std::vector<MachineFunction> functions;
    bool vgaCore = false; // the VGA window 0xA0000-0xAFFFF is mapped
    bool fastio = true;   // "/dev/fastio$" is installed
    bool pmap = true;     // "\DEV\PMAP$" is installed
};

// The machine built from spec, in place of the one before: no privilege,
// no mappings, records and injections cleared.  Mappings handed out before
// become invalid.
void machineBuild(const MachineSpec& spec);

// A board profile: "name[:MB][,pci]" where name is one of machineProfiles,
// MB the frame buffer's size in megabytes (1 to 64, a power of two) and pci
// one of "type1", "type2", "none", "type1-first-lost", "latch".  False for
// text it does not know.
bool machineProfile(const char* text, MachineSpec* spec);
extern const char* const machineProfiles[]; // ended by null
// The machine starts as the profile the environment variable
// XCORVANE_MACHINE names, else "permedia2:8" (an unknown one gives no chip).
constexpr const char* machineDefaultProfile = "permedia2:8";

// ---- What the chip models plug in ---------------------------------------------
// Register accesses in the aperture of BAR bar of function index (in the
// board profile's order); offset is into the BAR, width 1, 2 or 4.  Without
// a model reads answer 0 and writes are dropped.
struct MachineRegisterOps {
    std::uint32_t (*Read)(void* model, int function, int bar, std::uint32_t offset, int width);
    void (*Write)(void* model, int function, int bar, std::uint32_t offset, int width,
                  std::uint32_t value);
};
void machineSetRegisterModel(const MachineRegisterOps* ops, void* model);
// The model's store queue (machine.h) for BAR bar of function index: the
// offsets below size whose takes entry is 1 go into entries (room for the
// pairs the model sets as machineStoreQueue.room); null takes removes it.
void machineSetStoreQueue(int function, int bar, std::uint32_t size, const std::uint8_t* takes,
                          std::uint32_t* entries);

// Ports first to last (inclusive) served by ops; an access it does not
// claim (false) is split into halves, down to single bytes.
struct MachinePortOps {
    bool (*Read)(void* model, std::uint16_t port, int width, std::uint32_t* value);
    bool (*Write)(void* model, std::uint16_t port, int width, std::uint32_t value);
};
void machineAddPorts(std::uint16_t first, std::uint16_t last, const MachinePortOps* ops,
                     void* model);

// A memory BAR's plain memory (null for another kind), so that a model
// sees what the server drew.
void* machineBarMemory(int function, int bar);
// The VGA window's memory (0xA0000, 64 KB), the same a mapping of it hands
// out; null on a machine without a VGA core.
void* machineVgaMemory();

// ---- Injection ------------------------------------------------------------------
// The gate request (function 0x64) answers rc and reports dataLength bytes
// (rc 0 and length 2 go back to normal).
void machineInjectGate(APIRET rc, ULONG dataLength);
// A mapping request (function 0x44) answers rc and reports dataLength bytes
// (0 and 8 go back to normal).
void machineInjectMap(APIRET rc, ULONG dataLength);

// A protection fault (a port access or interrupt call without privilege, a
// far call through a foreign gate, a register access outside any
// aperture).  Without a hook the process aborts with the reason; with one
// the fault is handed to it, and the access then does nothing.
extern void (*machineFaultHook)(const char* reason);

// ---- The session's hold on the hardware -----------------------------------------
// The console hands the hardware to another session once the server's
// session has answered a switch away, and back with the redraw.  While it
// is away every port or register access, and every touch of a frame
// buffer or the VGA window, is a session fault: without machineAwayHook
// the process aborts with the reason; with it the fault is handed to the
// hook and a port or register access does nothing, while the memory is
// given back so that the touch completes.
void machineSetSessionAway(bool away);
bool machineSessionAway();
extern void (*machineAwayHook)(const char* reason);

// ---- Records ------------------------------------------------------------------
struct MachinePortAccess {
    std::uint16_t port;
    std::uint8_t width; // 1, 2 or 4
    bool write;
    std::uint32_t value;
    bool operator==(const MachinePortAccess&) const = default;
};
struct MachineRecords {
    std::vector<MachinePortAccess> ports; // while the port log is on
    unsigned port80Writes = 0;            // the delay port
    unsigned farCalls = 0;
    unsigned interruptsOff = 0, interruptsOn = 0;
    unsigned faults = 0;
    unsigned awayAccesses = 0; // session faults
    unsigned fastioOpens = 0, pmapOpens = 0;
};
// What was recorded since the last call; clears the records.
MachineRecords machineTakeRecords();
void machineLogPorts(bool on);
bool machineIOPrivilege();
// Mappings now handed out.
int machineMappings();
