// The support driver's two devices, the far call through its gate, and the
// memory its mappings hand out.
#include <cstring>
#include <sys/mman.h>

#include "platform/machine/machineimpl.h"
#include "platform/os2/os2hooks.h"

using machineimpl::Function;
using machineimpl::Machine;
using machineimpl::Mapping;
using machineimpl::Region;
using machineimpl::State;

namespace {

// Plays the support driver and the memory behind it. One device hands out a gate selector, and a
// far call with that selector switches the machine's privilege flag. The other finds the BAR or
// VGA window that decodes a physical range and returns a pointer into host memory standing for it.
// The checked register accessors accept an address only if it lies in a region with a live
// mapping, then use its plain memory or the chip model. All of it works on the one shared machine
// state, so a mapping has to come before any register access.
constexpr std::uint32_t vgaBase = 0xA0000, vgaSize = 0x10000;

APIRET FastioOpen(void*, const char*, void**) {
    State& s = Machine();
    // The device stays registered whatever the machine, so its absence is decided at each open
    // from the current spec.
    if (!s.spec.fastio) return ERROR_FILE_NOT_FOUND;
    s.records.fastioOpens++;
    return NO_ERROR;
}

APIRET FastioIOCtl(void*, ULONG category, ULONG function, void*, ULONG, ULONG*, void* data,
                   ULONG dataMax, ULONG* dataLength) {
    State& s = Machine();
    if (category != machineSupportCategory || function != machineGetGate)
        return ERROR_INVALID_FUNCTION;
    if (!data || !dataLength || dataMax < 2) return ERROR_INVALID_PARAMETER;
    // An injected failure leaves the buffer untouched but still reports its length. A length of 1
    // copies a single byte of the selector, and one above 2 copies just the two that exist.
    if (s.gateRc == NO_ERROR)
        std::memcpy(data, &s.gateSelector, s.gateLength < 2 ? s.gateLength : 2);
    *dataLength = s.gateLength;
    return s.gateRc;
}

APIRET PmapOpen(void*, const char*, void**) {
    State& s = Machine();
    if (!s.spec.pmap) return ERROR_FILE_NOT_FOUND;
    s.records.pmapOpens++;
    return NO_ERROR;
}

// The region decoding [physical, physical + size), with the offset into it.
Region* Decoding(State& s, std::uint64_t physical, std::uint64_t size, std::size_t* offset) {
    // The sum is 64 bits wide, so a range running past 4 GB keeps its true end and fails the
    // checks below instead of wrapping to a low address.
    const std::uint64_t end = physical + size;
    for (std::size_t i = 0; i < s.functions.size(); i++) {
        Function& f = s.functions[i];
        if (!(machineimpl::ConfigRead(f, 0x04, 2) & 2)) continue; // memory decoding off
        for (int b = 0; b < (f.spec.headerType == 1 ? 2 : 6); b++) {
            const MachineBar& bar = f.spec.bars[b];
            if (bar.kind != MachineBarKind::Memory && bar.kind != MachineBarKind::Registers)
                continue;
            // The base comes from configuration space and not from the spec, so a BAR moved by
            // software is found at its new address. The low four bits of a memory BAR are flags.
            const std::uint64_t base = machineimpl::ConfigRead(f, 0x10 + 4 * b, 4) & ~0xFu;
            // A base of 0 counts as unassigned, and the range has to fit wholly inside one BAR.
            if (base == 0 || physical < base || end > base + bar.size) continue;
            // The region is made on first use at the BAR's full size and then kept, so all
            // mappings of one BAR share the same bytes.
            if (!f.regions[b]) {
                f.regions[b] =
                    std::make_unique<Region>(bar.size, bar.kind == MachineBarKind::Registers);
                f.regions[b]->function = static_cast<int>(i);
                f.regions[b]->bar = b;
            }
            *offset = physical - base;
            return f.regions[b].get();
        }
    }
    if (s.spec.vgaCore && physical >= vgaBase && end <= vgaBase + vgaSize) {
        if (!s.vga) s.vga = std::make_unique<Region>(vgaSize, false);
        *offset = physical - vgaBase;
        return s.vga.get();
    }
    return nullptr;
}

APIRET PmapIOCtl(void*, ULONG category, ULONG function, void* parm, ULONG parmMax, ULONG*,
                 void* data, ULONG dataMax, ULONG* dataLength) {
    State& s = Machine();
    if (category != machineSupportCategory) return ERROR_INVALID_FUNCTION;
    if (function == machineMapMemory) {
        if (!parm || parmMax < sizeof(MachineMapParm) || !data || !dataLength ||
            dataMax < sizeof(MachineMapData))
            return ERROR_INVALID_PARAMETER;
        MachineMapParm p;
        std::memcpy(&p, parm, sizeof p);
        *dataLength = 0;
        std::size_t offset = 0;
        // A size of zero is refused here, before any region is looked up or created.
        Region* region = p.size ? Decoding(s, p.physical, p.size, &offset) : nullptr;
        if (!region) return ERROR_INVALID_PARAMETER;
        // The region object exists even when its mmap failed; only its memory pointer is null.
        if (!region->memory) return ERROR_NOT_ENOUGH_MEMORY;
        *dataLength = s.mapLength;
        // An injected error comes after the range checks, so a bad range is still reported as
        // such, and no mapping is recorded for it.
        if (s.mapRc != NO_ERROR) return s.mapRc;
        MachineMapData reply{region->memory + offset};
        s.mappings.push_back({region->memory + offset, p.size, region});
        std::memcpy(data, &reply, sizeof reply);
        return NO_ERROR;
    }
    if (function == machineUnmapMemory) {
        if (!parm || parmMax < sizeof(MachineUnmapParm) || !data || !dataLength || dataMax < 4)
            return ERROR_INVALID_PARAMETER;
        MachineUnmapParm p;
        std::memcpy(&p, parm, sizeof p);
        for (auto it = s.mappings.begin(); it != s.mappings.end(); ++it) {
            // The address must equal the one handed out. One entry goes per call, so a range
            // mapped twice needs two unmaps.
            if (it->linear != p.linear) continue;
            s.mappings.erase(it);
            // The lookup tries this cached region before the list, so a stale entry would keep
            // accepting accesses after the last mapping has gone.
            s.lastFirst = nullptr;
            s.lastSize = 0;
            s.lastRegion = nullptr;
            // Clears the resolved aperture address; the next checked access to the queue's BAR
            // sets it again.
            machineStoreQueue.base = 0;
            const ULONG reply = 0;
            std::memcpy(data, &reply, 4);
            *dataLength = 4;
            return NO_ERROR;
        }
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_INVALID_FUNCTION;
}

const Os2DeviceOps fastioOps = {FastioOpen, FastioIOCtl, nullptr};
const Os2DeviceOps pmapOps = {PmapOpen, PmapIOCtl, nullptr};

// The devices exist from the start, as an installed driver's would.
[[maybe_unused]] const bool installed =
    os2RegisterDevice("/dev/fastio$", &fastioOps, nullptr) == NO_ERROR &&
    os2RegisterDevice("\\DEV\\PMAP$", &pmapOps, nullptr) == NO_ERROR;

// The region holding [address, address + width), or null.
Region* Holding(State& s, const volatile void* address, int width) {
    const auto* at = static_cast<const volatile std::uint8_t*>(address);
    // After a reset the cached size is 0, so no access fits and the list is searched.
    if (at >= s.lastFirst && at + width <= s.lastFirst + s.lastSize) return s.lastRegion;
    for (const Mapping& m : s.mappings) {
        const std::uint8_t* first = m.region->memory;
        // The bounds are those of the whole region, and the full width has to fit: 4 bytes at
        // offset 0x1FFFE of a 0x20000-byte region end at 0x20002 and are refused.
        if (at < first || at + width > first + m.region->size) continue;
        s.lastFirst = first;
        s.lastSize = m.region->size;
        s.lastRegion = m.region;
        return m.region;
    }
    return nullptr;
}

// The store queue's aperture is known from its first checked access.
void Resolve(const Region& r) {
    MachineStoreQueue& q = machineStoreQueue;
    // Until a guarded region of the chosen function and BAR is accessed, the queue's base is left
    // as it is.
    if (r.guarded && r.function == q.function && r.bar == q.bar)
        q.base = reinterpret_cast<std::uintptr_t>(r.memory);
}

std::uint32_t RegisterIn(const volatile void* base, std::size_t offset, int width) {
    State& s = Machine();
    // Checked before the lookup, so an access while away counts as a session fault even if its
    // address is unmapped. Reads that fail give all ones, as an unanswered bus read does.
    if (machineimpl::SessionFaultIfAway("register read while the server's session is away"))
        return 0xFFFFFFFFu;
    const auto* at = static_cast<const volatile std::uint8_t*>(base) + offset;
    Region* r = Holding(s, at, width);
    if (!r) {
        machineimpl::Fault("register read outside any mapped aperture");
        return 0xFFFFFFFFu;
    }
    const std::size_t into = static_cast<std::size_t>(at - r->memory);
    Resolve(*r);
    if (!r->guarded) {
        // Zeroed first because a 1- or 2-byte copy fills only part of it.
        std::uint32_t v = 0;
        std::memcpy(&v, r->memory + into, width);
        return v;
    }
    if (!s.registerOps || !s.registerOps->Read) return 0;
    return s.registerOps->Read(s.registerModel, r->function, r->bar,
                               static_cast<std::uint32_t>(into), width);
}

void RegisterOut(volatile void* base, std::size_t offset, int width, std::uint32_t value) {
    State& s = Machine();
    if (machineimpl::SessionFaultIfAway("register write while the server's session is away"))
        return;
    const auto* at = static_cast<volatile std::uint8_t*>(base) + offset;
    Region* r = Holding(s, at, width);
    if (!r) {
        machineimpl::Fault("register write outside any mapped aperture");
        return;
    }
    const std::size_t into = static_cast<std::size_t>(at - r->memory);
    // Guarded pages have no access rights, so copying into them would trap; those writes go to the
    // model instead.
    if (!r->guarded) {
        std::memcpy(r->memory + into, &value, width);
        return;
    }
    Resolve(*r);
    if (s.registerOps && s.registerOps->Write)
        s.registerOps->Write(s.registerModel, r->function, r->bar, static_cast<std::uint32_t>(into),
                             width, value);
}

} // namespace

namespace machineimpl {

Region::Region(std::size_t bytes, bool guard) : size(bytes), guarded(guard) {
    // A guarded region only reserves addresses, so a direct touch that bypasses the accessors
    // traps. Plain regions start zero-filled.
    void* p = mmap(nullptr, bytes, guard ? PROT_NONE : PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null, so it is turned into null for the callers that test the pointer.
    memory = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

Region::~Region() {
    if (memory) munmap(memory, size);
}

} // namespace machineimpl

void machineFarCall(const unsigned char gate[6], ULONG ebx) {
    State& s = Machine();
    s.records.farCalls++;
    std::uint16_t selector;
    // The far pointer holds a 4-byte offset and then the selector; the selector alone is compared.
    // The copy avoids an unaligned read.
    std::memcpy(&selector, gate + 4, 2);
    if (selector != s.gateSelector) {
        machineimpl::Fault("far call through a gate the driver did not hand out");
        return;
    }
    // Any other value in ebx leaves the privilege unchanged.
    if (ebx == machineGateEnable) s.privilege = true;
    if (ebx == machineGateDisable) s.privilege = false;
}

std::uint8_t mmioIn8(const volatile void* base, std::size_t offset) {
    return static_cast<std::uint8_t>(RegisterIn(base, offset, 1));
}
std::uint16_t mmioIn16(const volatile void* base, std::size_t offset) {
    return static_cast<std::uint16_t>(RegisterIn(base, offset, 2));
}
std::uint32_t mmioIn32Checked(const volatile void* base, std::size_t offset) {
    return RegisterIn(base, offset, 4);
}
void mmioOut8(volatile void* base, std::size_t offset, std::uint8_t value) {
    RegisterOut(base, offset, 1, value);
}
void mmioOut16(volatile void* base, std::size_t offset, std::uint16_t value) {
    RegisterOut(base, offset, 2, value);
}
void mmioOut32Checked(volatile void* base, std::size_t offset, std::uint32_t value) {
    RegisterOut(base, offset, 4, value);
}

void machineInjectGate(APIRET rc, ULONG dataLength) {
    Machine().gateRc = rc;
    Machine().gateLength = dataLength;
}

void machineInjectMap(APIRET rc, ULONG dataLength) {
    Machine().mapRc = rc;
    // A length of 0 stands for the normal 8, so unlike the gate's, this reply cannot be made to
    // report 0 bytes.
    Machine().mapLength = dataLength ? dataLength : 8;
}

MachineStoreQueue machineStoreQueue;

void machineSetStoreQueue(int function, int bar, std::uint32_t size, const std::uint8_t* takes,
                          std::uint32_t* entries) {
    MachineStoreQueue& q = machineStoreQueue;
    // The whole queue goes back to its defaults, so the room has to be set after this call, not
    // before.
    q = MachineStoreQueue{};
    if (!takes || !entries) return;
    q.function = function;
    q.bar = bar;
    q.size = size;
    // Both arrays are kept by pointer and must outlive their use by the queue.
    q.takes = takes;
    q.entries = entries;
}

void machineSetRegisterModel(const MachineRegisterOps* ops, void* model) {
    Machine().registerOps = ops;
    Machine().registerModel = model;
}

void* machineBarMemory(int function, int bar) {
    State& s = Machine();
    if (function < 0 || static_cast<std::size_t>(function) >= s.functions.size() || bar < 0 ||
        bar > 5)
        return nullptr;
    Function& f = s.functions[function];
    const MachineBar& b = f.spec.bars[bar];
    // Register apertures are refused because their pages cannot be touched directly.
    if (b.kind != MachineBarKind::Memory) return nullptr;
    // Uses the same slot as a mapping request, so whichever comes first creates the memory and
    // both see the same bytes.
    if (!f.regions[bar]) {
        f.regions[bar] = std::make_unique<Region>(b.size, false);
        f.regions[bar]->function = function;
        f.regions[bar]->bar = bar;
    }
    return f.regions[bar]->memory;
}

void* machineVgaMemory() {
    State& s = Machine();
    if (!s.spec.vgaCore) return nullptr;
    if (!s.vga) s.vga = std::make_unique<Region>(vgaSize, false);
    return s.vga->memory;
}

int machineMappings() {
    return static_cast<int>(Machine().mappings.size());
}
