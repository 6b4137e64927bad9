// The VGA core of the Permedia family on the machine's ports: attribute
// controller with its flip-flop, misc output choosing the CRTC's ports,
// sequencer, graphics controller, CRTC with the write protection of its
// first eight registers, the Permedia's VGA control register, and the
// window onto plane 2.  The board also sees the delay port 0x80.
#include <cstring>

#include "platform/chip/chipimpl.h"

using chipimpl::Board;
using chipimpl::Vga;

namespace {

constexpr std::uint16_t attrPort = 0x3C0, attrRead = 0x3C1, miscWrite = 0x3C2, seqPort = 0x3C4,
                        miscRead = 0x3CC, gcPort = 0x3CE, controlPort = 0x63C4;
constexpr std::uint16_t delayPort = 0x80;
constexpr int attrCount = 21, crtcCount = 25, seqCount = 5, gcCount = 9;

std::uint16_t IoBase(const Vga& v) {
    return v.misc & 1 ? 0x3D0 : 0x3B0;
}

void Log(Board& b, std::uint16_t port, int width, bool write, std::uint32_t value) {
    if (b.spec.log)
        b.log.registers.push_back({chipPort, port, static_cast<std::uint8_t>(width), write, value});
}

void WriteCrtc(Vga& v, std::uint8_t value) {
    const unsigned i = v.crtcIndex & 0x1F;
    if (i >= crtcCount) return;
    // With bit 7 of register 0x11 set, registers 0 to 7 keep their values
    // but for the line-compare bit 4 of register 7.
    if (v.crtc[0x11] & 0x80 && i <= 7) {
        if (i == 7) v.crtc[7] = static_cast<std::uint8_t>((v.crtc[7] & ~0x10) | (value & 0x10));
        return;
    }
    v.crtc[i] = value;
}

// One byte to a port the core decodes; false for one it does not.
bool WriteByte(Vga& v, std::uint16_t port, std::uint8_t value) {
    const std::uint16_t base = IoBase(v);
    if (port == attrPort) {
        if (!v.attrData) {
            v.attrIndex = value & 0x3F;
        } else if ((v.attrIndex & 0x1F) < attrCount) {
            v.attr[v.attrIndex & 0x1F] = value;
        }
        v.attrData = !v.attrData;
    } else if (port == miscWrite) {
        v.misc = value;
    } else if (port == seqPort) {
        v.seqIndex = value;
    } else if (port == seqPort + 1) {
        if ((v.seqIndex & 7) < seqCount) v.seq[v.seqIndex & 7] = value;
        v.Follow();
    } else if (port == gcPort) {
        v.gcIndex = value;
    } else if (port == gcPort + 1) {
        if ((v.gcIndex & 0xF) < gcCount) v.gc[v.gcIndex & 0xF] = value;
        v.Follow();
    } else if (port == base + 4) {
        v.crtcIndex = value;
    } else if (port == base + 5) {
        WriteCrtc(v, value);
    } else if (port == controlPort) {
        v.controlIndex = value;
    } else if (port == controlPort + 1) {
        v.control[v.controlIndex] = value;
    } else {
        return false;
    }
    return true;
}

bool ReadByte(Vga& v, std::uint16_t port, std::uint8_t* value) {
    const std::uint16_t base = IoBase(v);
    if (port == attrPort) {
        *value = v.attrIndex;
    } else if (port == attrRead) {
        *value = (v.attrIndex & 0x1F) < attrCount ? v.attr[v.attrIndex & 0x1F] : 0;
    } else if (port == miscRead) {
        *value = v.misc;
    } else if (port == seqPort) {
        *value = v.seqIndex;
    } else if (port == seqPort + 1) {
        *value = (v.seqIndex & 7) < seqCount ? v.seq[v.seqIndex & 7] : 0;
    } else if (port == gcPort) {
        *value = v.gcIndex;
    } else if (port == gcPort + 1) {
        *value = (v.gcIndex & 0xF) < gcCount ? v.gc[v.gcIndex & 0xF] : 0;
    } else if (port == base + 4) {
        *value = v.crtcIndex;
    } else if (port == base + 5) {
        *value = (v.crtcIndex & 0x1F) < crtcCount ? v.crtc[v.crtcIndex & 0x1F] : 0;
    } else if (port == base + 0x0A) {
        v.attrData = false; // input status 1 resets the flip-flop
        *value = 0;
    } else if (port == controlPort) {
        *value = v.controlIndex;
    } else if (port == controlPort + 1) {
        *value = v.control[v.controlIndex];
    } else {
        return false;
    }
    return true;
}

bool IndexPort(const Vga& v, std::uint16_t port) {
    return port == seqPort || port == gcPort || port == IoBase(v) + 4 || port == controlPort;
}

bool PortRead(void*, std::uint16_t port, int width, std::uint32_t* value) {
    Board* b = chipimpl::TheBoard();
    if (!b) return false;
    if (port == delayPort) {
        Log(*b, port, width, false, 0xFF);
        return false;
    }
    std::uint8_t v;
    if (width != 1 || !b->vga.on || !ReadByte(b->vga, port, &v)) return false;
    *value = v;
    Log(*b, port, width, false, v);
    return true;
}

bool PortWrite(void*, std::uint16_t port, int width, std::uint32_t value) {
    Board* b = chipimpl::TheBoard();
    if (!b) return false;
    if (port == delayPort) {
        Log(*b, port, width, true, value);
        return false;
    }
    Vga& v = b->vga;
    if (!v.on) return false;
    // A word to an index port is the index in its low byte and the data in
    // its high byte.
    if (width == 2 && IndexPort(v, port)) {
        WriteByte(v, port, static_cast<std::uint8_t>(value));
        WriteByte(v, static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
    } else if (width != 1 || !WriteByte(v, port, static_cast<std::uint8_t>(value))) {
        return false;
    }
    Log(*b, port, width, true, value);
    return true;
}

constexpr MachinePortOps portOps = {PortRead, PortWrite};

} // namespace

namespace chipimpl {

void Vga::Follow() {
    // Writes reach plane 2 alone, reads come from it, the window is at
    // 0xA0000 for 64 KB, in graphics mode without chaining.
    const bool plane2 = (seq[2] & 0xF) == 4 && (seq[4] & 0x0C) == 0x04 && (gc[4] & 3) == 2 &&
                        !(gc[5] & 0x18) && (gc[6] & 0x0D) == 0x05;
    if (!window || plane2 == showingPlane2) return;
    if (plane2)
        std::memcpy(window, planes[2], sizeof planes[2]);
    else
        std::memcpy(planes[2], window, sizeof planes[2]);
    showingPlane2 = plane2;
}

void InstallVga(Board& b) {
    b.vga.window = static_cast<std::uint8_t*>(machineVgaMemory());
    machineAddPorts(delayPort, delayPort, &portOps, nullptr);
    machineAddPorts(0x3B0, 0x3DF, &portOps, nullptr);
    machineAddPorts(controlPort, controlPort + 1, &portOps, nullptr);
}

} // namespace chipimpl

ChipVga chipVga() {
    ChipVga out;
    Board* b = chipimpl::TheBoard();
    if (!b) return out;
    const Vga& v = b->vga;
    out.misc = v.misc;
    std::memcpy(out.crtc, v.crtc, sizeof out.crtc);
    std::memcpy(out.seq, v.seq, sizeof out.seq);
    std::memcpy(out.gc, v.gc, sizeof out.gc);
    std::memcpy(out.attr, v.attr, sizeof out.attr);
    out.control5 = v.control[5];
    const std::uint8_t* plane2 = v.showingPlane2 ? v.window : v.planes[2];
    out.plane2.assign(plane2, plane2 + sizeof v.planes[2]);
    return out;
}
