// PCI configuration space: each function's 256 bytes with their writable
// bits, and the two mechanisms that reach them through ports.
#include <cstring>

#include "platform/machine/machineimpl.h"

using machineimpl::Function;
using machineimpl::Machine;
using machineimpl::State;

namespace {

constexpr std::uint16_t addressPort = 0xCF8;
constexpr std::uint16_t forwardPort = 0xCFA;
constexpr std::uint16_t dataPort = 0xCFC;
constexpr std::uint16_t windowFirst = 0xC000, windowLast = 0xCFFF;

// Goes through memcpy, so reg needs no alignment; the caller keeps reg + 4 within the 256 bytes.
std::uint32_t Dword(const Function& f, unsigned reg) {
    std::uint32_t v;
    std::memcpy(&v, f.config + reg, 4);
    return v;
}
// Stores past every write mask. ConfigReset relies on that to fill registers that StoreDword would
// refuse to change.
void SetDword(Function& f, unsigned reg, std::uint32_t v) {
    std::memcpy(f.config + reg, &v, 4);
}

// The BAR's register number (0x10 + 4 * index), or -1.
int BarIndex(const Function& f, unsigned reg) {
    // A type 1 header has two BARs, so 0x18 is no BAR there and reaches the bus-number case in
    // StoreDword. In a type 0 header 0x18 gives index 2.
    const unsigned count = f.spec.headerType == 1 ? 2 : 6;
    if (reg < 0x10 || reg >= 0x10 + 4 * count) return -1;
    return static_cast<int>((reg - 0x10) / 4);
}

// Address bits below the size stay 0, which is how a driver sizes a BAR: all ones written to a 16
// MB memory BAR read back as 0xFF000000, to a 256-port I/O BAR as 0xFFFFFF01. The mask works only
// for a size that is a power of two.
std::uint32_t BarValue(const MachineBar& bar, std::uint32_t written) {
    if (bar.kind == MachineBarKind::None || bar.size == 0) return 0;
    if (bar.kind == MachineBarKind::Io) return (written & ~(bar.size - 1) & ~3u) | 1;
    return written & ~(bar.size - 1) & ~0xFu;
}

// A whole dword written: only the bits the register lets be written change.
void StoreDword(Function& f, unsigned reg, std::uint32_t value) {
    const std::uint32_t old = Dword(f, reg);
    // Starting from the old value keeps a register without a case below read-only; the write is
    // dropped silently.
    std::uint32_t now = old;
    if (int bar = BarIndex(f, reg); bar >= 0) {
        now = BarValue(f.spec.bars[bar], value);
    } else if (reg == 0x04) {
        now = (old & ~7u) | (value & 7u); // I/O, memory, bus master
    } else if (reg == 0x0C) {
        // The header type in bits 16-23 is kept, since BarIndex and the probing driver depend on
        // it.
        now = (old & 0xFFFF0000u) | (value & 0xFFFFu);
    } else if (reg == 0x18 && f.spec.headerType == 1) {
        now = value; // bus numbers and secondary latency
    } else if (reg == 0x30 && f.spec.headerType == 0) {
        // Bit 0 is the ROM's enable bit and survives the size mask. With a 32 KB ROM all ones read
        // back as 0xFFFF8001; without a ROM the register stays 0.
        now = f.spec.romSize ? (value & ~(f.spec.romSize - 1) & 0xFFFFF800u) | (value & 1) : 0;
    } else if (reg == 0x3C) {
        // Only the interrupt line can be written; the pin above it is fixed.
        now = (old & ~0xFFu) | (value & 0xFFu);
    }
    SetDword(f, reg, now);
}

// Mechanism #1: a 32-bit address register at 0xCF8 (other widths there go
// past it) and a data window at 0xCFC-0xCFF.
Function* Addressed(State& s, unsigned* reg, std::uint16_t port) {
    // Example: address 0x80005004 and port 0xCFE select bus 0, card 10, function 0, register 6.
    if (!(s.address & 0x80000000u)) return nullptr;
    *reg = (s.address & 0xFC) + (port - dataPort);
    return machineimpl::FindFunction((s.address >> 16) & 0xFF, (s.address >> 11) & 0x1F,
                                     (s.address >> 8) & 7);
}

// One access of a mechanism: a read fills *value, a write takes it.
bool Type1Access(State& s, std::uint16_t port, int width, bool write, std::uint32_t* value) {
    if (port == addressPort) {
        // Declining lets the port layer split the access, and the bytes then find no owner here
        // either.
        if (width != 4) return false;
        // A lost first write is still claimed, so the driver notices only by reading the address
        // back.
        if (!write)
            *value = s.address;
        else if (s.firstWriteLost)
            s.firstWriteLost = false;
        else
            s.address = *value & 0x80FFFFFCu; // bits 24-30 and 0-1 read 0
        return true;
    }
    unsigned reg;
    // With bit 31 clear the data window is not claimed at all. An enabled address without a
    // function is claimed and reads all ones.
    if (port < dataPort || !(s.address & 0x80000000u)) return false;
    Function* f = Addressed(s, &reg, port);
    if (write && f) machineimpl::ConfigWrite(*f, reg, width, *value);
    if (!write) *value = f ? machineimpl::ConfigRead(*f, reg, width) : 0xFFFFFFFFu;
    return true;
}

// Mechanism #2: the enable register at 0xCF8 (key in bits 4-7, function in
// bits 1-3), the forward register (bus) at 0xCFA, and while the key is not
// 0 the window 0xC000 | card << 8 | register.
bool Type2Register(State& s, std::uint16_t port, int width, std::uint8_t** reg) {
    if (width != 1) return false;
    *reg = port == addressPort ? &s.enable : port == forwardPort ? &s.forward : nullptr;
    return *reg != nullptr;
}

// Example: enable 0x12, forward 0 and port 0xC204 reach bus 0, card 2, function 1, register 4.
Function* Windowed(State& s, std::uint16_t port, int width, unsigned* reg) {
    *reg = port & 0xFF;
    if ((s.enable & 0xF0) == 0 || *reg + width > 256) return nullptr;
    return machineimpl::FindFunction(s.forward, (port >> 8) & 0xF, (s.enable >> 1) & 7);
}

bool Type2Access(State& s, std::uint16_t port, int width, bool write, std::uint32_t* value) {
    std::uint8_t* r;
    // Tested before the window, because 0xCF8-0xCFB also lie inside 0xC000-0xCFFF.
    if (port >= addressPort && port <= addressPort + 3) {
        if (!Type2Register(s, port, width, &r)) return false;
        if (write)
            *r = static_cast<std::uint8_t>(*value);
        else
            *value = *r;
        return true;
    }
    unsigned reg;
    Function* f = Windowed(s, port, width, &reg);
    // Windowed answers null for a closed window, an overrun and an absent function alike. The
    // first two are declined here. A dword at 0xC0FE is then split, and its upper half goes to the
    // next card's register 0.
    if ((s.enable & 0xF0) == 0 || reg + width > 256) return false;
    if (write && f) machineimpl::ConfigWrite(*f, reg, width, *value);
    if (!write) *value = f ? machineimpl::ConfigRead(*f, reg, width) : 0xFFFFFFFFu;
    return true;
}

// Fits one access function to the signature of MachinePortOps with the direction fixed, so each
// mechanism decodes its ports in one place.
template <bool (*Access)(State&, std::uint16_t, int, bool, std::uint32_t*)>
bool Reads(void* model, std::uint16_t port, int width, std::uint32_t* value) {
    return Access(*static_cast<State*>(model), port, width, false, value);
}
template <bool (*Access)(State&, std::uint16_t, int, bool, std::uint32_t*)>
bool Writes(void* model, std::uint16_t port, int width, std::uint32_t value) {
    return Access(*static_cast<State*>(model), port, width, true, &value);
}

// Something else sitting at 0xCF8: every width reads back what was written.
bool LatchRead(void* model, std::uint16_t port, int width, std::uint32_t* value) {
    State& s = *static_cast<State*>(model);
    // Upper bits may remain in the value; the port layer cuts it to the width.
    if (port + width > addressPort + 4) return false;
    *value = s.address >> (8 * (port - addressPort));
    return true;
}

bool LatchWrite(void* model, std::uint16_t port, int width, std::uint32_t value) {
    State& s = *static_cast<State*>(model);
    if (port + width > addressPort + 4) return false;
    const unsigned shift = 8 * (port - addressPort);
    // Width 4 is a case of its own because a shift by 32 is undefined. A byte at 0xCF9 gives shift
    // 8 and mask 0xFF00, leaving the other three bytes alone.
    const std::uint32_t mask = (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
    s.address = (s.address & ~mask) | ((value << shift) & mask);
    return true;
}

const MachinePortOps type1Ops = {Reads<Type1Access>, Writes<Type1Access>};
const MachinePortOps type2Ops = {Reads<Type2Access>, Writes<Type2Access>};
const MachinePortOps latchOps = {LatchRead, LatchWrite};

} // namespace

namespace machineimpl {

// The first match in list order wins, so a mirrored function 0 hides later functions of its card.
// The pointer holds until the machine is rebuilt.
Function* FindFunction(int bus, int card, int function) {
    for (auto& f : Machine().functions) {
        if (f.spec.bus != bus || f.spec.card != card) continue;
        if (f.spec.function == function || (f.spec.mirrored && f.spec.function == 0)) return &f;
    }
    return nullptr;
}

std::uint32_t ConfigRead(const Function& f, unsigned reg, int width) {
    // Written as a subtraction so that a huge reg cannot wrap past the check.
    if (reg > 256u - width) return 0xFFFFFFFFu;
    std::uint32_t v = 0;
    std::memcpy(&v, f.config + reg, width);
    return v;
}

// Writes go by whole dwords so that StoreDword can apply its masks. A byte written to 0x3D is
// merged into the dword at 0x3C, where the mask drops it again; a word at 0x07 touches the dwords
// at 0x04 and 0x08.
void ConfigWrite(Function& f, unsigned reg, int width, std::uint32_t value) {
    if (reg > 256u - width) return;
    // Each dword touched takes the new bytes over its old ones.
    for (unsigned at = reg & ~3u; at < reg + width; at += 4) {
        std::uint32_t merged = Dword(f, at);
        for (unsigned b = 0; b < 4; b++) {
            const unsigned byte = at + b;
            if (byte < reg || byte >= reg + width) continue;
            const std::uint32_t v = (value >> (8 * (byte - reg))) & 0xFF;
            merged = (merged & ~(0xFFu << (8 * b))) | v << (8 * b);
        }
        StoreDword(f, at, merged);
    }
}

// Needs f.spec filled in first. A value outside the writable bits can enter only here.
void ConfigReset(Function& f) {
    const MachineFunction& s = f.spec;
    std::memset(f.config, 0, sizeof f.config);
    SetDword(f, 0x00, s.vendor | std::uint32_t(s.device) << 16);
    SetDword(f, 0x04, s.command & 7u);
    SetDword(f, 0x08,
             s.revision | std::uint32_t(s.progIf) << 8 | std::uint32_t(s.subClass) << 16 |
                 std::uint32_t(s.baseClass) << 24);
    SetDword(f, 0x0C, std::uint32_t(s.headerType | (s.multiFunction ? 0x80 : 0)) << 16);
    // The base passes through BarValue, so it gets the same alignment and I/O bit as a base the
    // driver writes.
    for (int i = 0; i < (s.headerType == 1 ? 2 : 6); i++)
        SetDword(f, 0x10 + 4 * i, BarValue(s.bars[i], s.bars[i].base));
    // The secondary bus is also stored as the subordinate one: the bridge leads to a single bus.
    if (s.headerType == 1)
        SetDword(f, 0x18,
                 s.bus | std::uint32_t(s.secondaryBus) << 8 | std::uint32_t(s.secondaryBus) << 16);
    else
        SetDword(f, 0x2C, s.subsystem);
    SetDword(f, 0x3C, s.interruptLine | std::uint32_t(s.interruptPin) << 8);
    SetDword(f, 0x40, s.reg40);
}

// The ranges keep a pointer to state, so it must stay at its address as long as they are used.
void InstallPci(State& state) {
    switch (state.spec.pci) {
    case MachinePci::None:
        break;
    case MachinePci::Type1:
    // Both share one table; firstWriteLost, set by Build, makes the difference.
    case MachinePci::Type1FirstLost:
        state.ports.push_back({addressPort, dataPort + 3, &type1Ops, &state});
        break;
    case MachinePci::Type2:
        state.ports.push_back({addressPort, addressPort + 3, &type2Ops, &state});
        state.ports.push_back({windowFirst, windowLast, &type2Ops, &state});
        break;
    case MachinePci::Latch:
        state.ports.push_back({addressPort, addressPort + 3, &latchOps, &state});
        break;
    }
}

} // namespace machineimpl
