// Reaching the simulated board from a test: a mapping of an aperture
// through the mapping device, and I/O privilege through the support
// driver's gate.
#pragma once

#include <cstring>

#include "platform/chip/chiphooks.h"
#include "platform/os2/os2hooks.h"

inline void* ChipMap(std::uint32_t base, std::uint32_t size) {
    HFILE h;
    ULONG action, plen = sizeof(MachineMapParm), len = sizeof(MachineMapData);
    if (DosOpen("\\DEV\\PMAP$", &h, &action, 0, 0, 1, 0xC0, nullptr) != NO_ERROR) return nullptr;
    MachineMapParm parm{base, size};
    MachineMapData data{};
    const APIRET rc = DosDevIOCtl(h, machineSupportCategory, machineMapMemory, &parm, sizeof parm,
                                  &plen, &data, sizeof data, &len);
    DosClose(h);
    return rc == NO_ERROR ? data.linear : nullptr;
}

// ebx: machineGateEnable or machineGateDisable.
inline void ChipGate(ULONG ebx) {
    HFILE h;
    ULONG action, len = 2;
    std::uint16_t selector = 0;
    DosOpen("/dev/fastio$", &h, &action, 0, 0, 1, 0xC0, nullptr);
    DosDevIOCtl(h, machineSupportCategory, machineGetGate, nullptr, 0, nullptr, &selector, 2, &len);
    DosClose(h);
    unsigned char gate[6] = {};
    std::memcpy(gate + 4, &selector, 2);
    machineFarCall(gate, ebx);
}
