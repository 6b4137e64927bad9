// The simulated PC's side of what the server does with the processor and
// the support driver: port instructions, the far call through the I/O
// gate, the interrupt flag and register access in mapped apertures.  No
// call here touches the host's ports, interrupts or physical memory.
// Board profiles, injection and records are in machinehooks.h.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/os2/os2.h"

// ---- Port instructions ---------------------------------------------------
// Every access needs I/O privilege; without it the machine raises a
// protection fault (machinehooks.h), and a read then answers all ones.
// Ports nobody decodes read as all ones and drop writes.
std::uint8_t inb(std::uint16_t port);
std::uint16_t inw(std::uint16_t port);
std::uint32_t inl(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);
void outw(std::uint16_t port, std::uint16_t value);
void outl(std::uint16_t port, std::uint32_t value);

// ---- The I/O device "/dev/fastio$" -----------------------------------------
constexpr ULONG machineSupportCategory = 0x76;
constexpr ULONG machineGetGate = 0x64; // data: the 2-byte gate selector
constexpr ULONG machineGateEnable = 13;
constexpr ULONG machineGateDisable = 14;
// The far call through gate (32-bit offset, then the 16-bit selector) with
// ebx: machineGateEnable grants I/O privilege, machineGateDisable withdraws
// it.  A selector the device did not hand out is a protection fault.
void machineFarCall(const unsigned char gate[6], ULONG ebx);

// Clear and set the interrupt flag: only counted, and both need privilege.
void machineDisableInterrupts();
void machineEnableInterrupts();

// ---- The mapping device "\DEV\PMAP$" --------------------------------------
constexpr ULONG machineMapMemory = 0x44;
constexpr ULONG machineUnmapMemory = 0x46;
struct MachineMapParm {
    ULONG physical;
    ULONG size;
};
// The reply to a mapping: 8 bytes, the address first (on this host the
// address fills all of them).
struct MachineMapData {
    void* linear;
};
struct MachineUnmapParm {
    void* linear;
    ULONG flag; // 0xFFFFFFFF
};
static_assert(sizeof(MachineMapParm) == 8 && sizeof(MachineMapData) == 8);

// ---- Register apertures ------------------------------------------------------
// A register aperture is mapped as a guarded region: touching it directly
// faults on the host.  Its registers are reached through these, which hand
// the access to the chip model serving the aperture.  In plain memory (a
// frame buffer, the VGA window) they are ordinary accesses.
std::uint8_t mmioIn8(const volatile void* base, std::size_t offset);
std::uint16_t mmioIn16(const volatile void* base, std::size_t offset);
std::uint32_t mmioIn32Checked(const volatile void* base, std::size_t offset);
void mmioOut8(volatile void* base, std::size_t offset, std::uint8_t value);
void mmioOut16(volatile void* base, std::size_t offset, std::uint16_t value);
void mmioOut32Checked(volatile void* base, std::size_t offset, std::uint32_t value);

// A register model's queue of 32-bit stores for one aperture (machinehooks.h
// installs it): a store at an offset the model marks goes straight in while
// the queue has room and the server's session is here; the model takes the
// queued stores, in order, before any other access reaches it.
struct MachineStoreQueue {
    std::uintptr_t base = 0;             // the aperture's first byte, once touched
    std::uint32_t size = 0;              // the offsets taken are below
    const std::uint8_t* takes = nullptr; // per 4 bytes: 1 when it may go straight in
    std::uint32_t* entries = nullptr;    // offset and value pairs
    std::uint32_t used = 0;
    // The FIFO-space register, when the model lets it answer here: a read
    // answers space and gives room for that many stores while limit allows;
    // fresh and mark tell the model a read came, after the first mark stores.
    std::uint32_t space = 0, limit = 0;
    // Apart from used: a store sets one and the read the other, and a load
    // of both together would wait for both stores to retire.
    std::uint32_t room = 0, mark = 0;
    std::uintptr_t spaceAt = ~std::uintptr_t(0);
    bool fresh = false;
    int function = -1, bar = -1;
};
extern MachineStoreQueue machineStoreQueue;
extern std::atomic<bool> machineAway; // the server's session is switched away

inline std::uint32_t mmioIn32(const volatile void* base, std::size_t offset) {
    MachineStoreQueue& q = machineStoreQueue;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base) + offset - q.base;
    if (at == q.spaceAt && !machineAway.load(std::memory_order_relaxed)) {
        q.mark = q.used;
        q.fresh = true;
        const std::uint32_t left = q.limit > q.used ? q.limit - q.used : 0;
        q.room = left < q.space ? left : q.space;
        return q.space;
    }
    return mmioIn32Checked(base, offset);
}

inline void mmioOut32(volatile void* base, std::size_t offset, std::uint32_t value) {
    MachineStoreQueue& q = machineStoreQueue;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base) + offset - q.base;
    const std::uint32_t used = q.used, room = q.room;
    if (at < q.size && !(at & 3) && room && q.takes[at / 4] &&
        !machineAway.load(std::memory_order_relaxed)) {
        // The counts are read before the entry is stored: the store may not
        // make the compiler read them again.
        std::uint32_t* entry = q.entries + 2 * used;
        entry[0] = static_cast<std::uint32_t>(at);
        entry[1] = value;
        q.used = used + 1;
        q.room = room - 1;
        return;
    }
    mmioOut32Checked(base, offset, value);
}

// 32-bit stores at Offsets, in order, as one mmioOut32 call each would
// make them: while the queue has room for all and takes each offset they
// go in together, the counts read and written once.
template <std::uint32_t... Offsets, class... Values>
inline void mmioOut32Burst(volatile void* base, Values... values) {
    static_assert(sizeof...(Offsets) == sizeof...(Values));
    constexpr std::uint32_t n = sizeof...(Offsets);
    MachineStoreQueue& q = machineStoreQueue;
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(base) - q.base;
    const std::uint32_t used = q.used, room = q.room, size = q.size;
    const std::uint8_t* takes = q.takes;
    const auto taken = [&](std::uintptr_t at) { return at < size && !(at & 3) && takes[at / 4]; };
    if (room < n || machineAway.load(std::memory_order_relaxed) ||
        !(taken(from + Offsets) && ...)) {
        (mmioOut32(base, Offsets, static_cast<std::uint32_t>(values)), ...);
        return;
    }
    // Each entry one 64-bit store: pairs of 32-bit ones gathered into
    // vectors would be read back wider than written, and stall.
    std::uint32_t* entry = q.entries + 2 * used;
    const auto put = [&](std::uintptr_t at, std::uint32_t value) {
        const std::uint64_t a = static_cast<std::uint32_t>(at);
        const std::uint64_t pair = std::endian::native == std::endian::little
                                       ? a | std::uint64_t(value) << 32
                                       : a << 32 | value;
        std::memcpy(entry, &pair, sizeof pair);
        entry += 2;
    };
    (put(from + Offsets, static_cast<std::uint32_t>(values)), ...);
    q.used = used + n;
    q.room = room - n;
}

// groups runs of 32-bit stores at Offsets, values(k, v) setting run k's
// in v: as mmioOut32Burst once a run, the queue's room checked once.
template <std::uint32_t... Offsets, class Values>
inline void mmioOut32Groups(volatile void* base, std::uint32_t groups, const Values& values) {
    constexpr std::uint32_t n = sizeof...(Offsets);
    constexpr std::uint32_t offsets[n] = {Offsets...};
    MachineStoreQueue& q = machineStoreQueue;
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(base) - q.base;
    const std::uint32_t used = q.used, room = q.room, size = q.size, all = groups * n;
    const std::uint8_t* takes = q.takes;
    const auto taken = [&](std::uintptr_t at) { return at < size && !(at & 3) && takes[at / 4]; };
    std::uint32_t v[n];
    if (room < all || machineAway.load(std::memory_order_relaxed) ||
        !(taken(from + Offsets) && ...)) {
        for (std::uint32_t k = 0; k < groups; k++) {
            values(k, v);
            for (std::uint32_t i = 0; i < n; i++)
                mmioOut32(base, offsets[i], v[i]);
        }
        return;
    }
    std::uint32_t* entry = q.entries + 2 * used;
    for (std::uint32_t k = 0; k < groups; k++) {
        values(k, v);
        for (std::uint32_t i = 0; i < n; i++) {
            const std::uint64_t a = static_cast<std::uint32_t>(from + offsets[i]);
            const std::uint64_t pair = std::endian::native == std::endian::little
                                           ? a | std::uint64_t(v[i]) << 32
                                           : a << 32 | v[i];
            std::memcpy(entry, &pair, sizeof pair);
            entry += 2;
        }
    }
    q.used = used + all;
    q.room = room - all;
}
