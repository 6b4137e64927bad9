// Board profiles: a small PC (host bridge, an AGP-style bridge to bus 1,
// an ISA bridge) with the graphics board of the profile on bus 1.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/machine/machinehooks.h"

namespace {

// Turns a profile text such as "permedia2:8,type1" into the list of PCI functions the simulated
// machine is built from. The chip constants feed the board table, and a board picks a primary
// chip, a companion or neither. The parser validates the whole text first, then lays out three
// chipset functions and after them the graphics functions. That order matters, because register
// models and memory lookups name a function by its index in the list. Everything is assembled in a
// local spec, so a rejected text leaves the caller's spec as it was.
constexpr std::uint16_t ownVendor = 0x1ED5; // the simulated chipset's
constexpr std::uint16_t glintVendor = 0x3D3D, tiVendor = 0x104C;
constexpr std::uint32_t KB = 1024, MB = 1024 * 1024;

struct Chip {
    std::uint16_t vendor, device;
    bool permediaFamily; // 256 KB of registers, a VGA core
};
constexpr Chip glint300sx{glintVendor, 0x0001, false};
constexpr Chip glint500tx{glintVendor, 0x0002, false};
constexpr Chip delta{glintVendor, 0x0003, false};
constexpr Chip permedia{glintVendor, 0x0004, true};
constexpr Chip glintmx{glintVendor, 0x0006, false};
constexpr Chip permedia2{glintVendor, 0x0007, true};
constexpr Chip gamma{glintVendor, 0x0008, false};
constexpr Chip permedia2v{glintVendor, 0x0009, true};
constexpr Chip tiPermedia2{tiVendor, 0x3D07, true};

struct Board {
    const char* name;
    const Chip* primary;   // null: none
    const Chip* companion; // null: none; function 0 of the card when present
};
// The names here and in machineProfiles are separate lists, so a board added to one has to be
// added to the other as well.
const Board boards[] = {
    {"permedia2", &permedia2, nullptr},      {"permedia2v", &permedia2v, nullptr},
    {"ti-permedia2", &tiPermedia2, nullptr}, {"permedia-delta", &permedia, &delta},
    {"glintmx-gamma", &glintmx, &gamma},     {"glint500tx-delta", &glint500tx, &delta},
    {"permedia2-delta", &permedia2, &delta}, {"glint300sx", &glint300sx, nullptr},
    {"delta-only", nullptr, &delta},         {"none", nullptr, nullptr},
};

MachineFunction Bridge(std::uint8_t card, std::uint8_t subClass) {
    MachineFunction f;
    f.card = card;
    f.vendor = ownVendor;
    // The device number follows the subclass: the host bridge becomes 0x0100, the ISA bridge
    // 0x0101 and the AGP-style bridge 0x0104.
    f.device = 0x0100 + subClass;
    f.baseClass = 0x06;
    f.subClass = subClass;
    // I/O decoding, memory decoding and bus mastering are all on.
    f.command = 0x0007;
    return f;
}

// The chip's configuration space: registers at 0x10, local buffer at 0x14,
// frame buffer at 0x18; the companion's registers sit below the primary's.
MachineFunction Graphics(const Chip& chip, bool permediaBoard, std::uint8_t function, bool multi,
                         std::uint32_t memory) {
    MachineFunction f;
    f.bus = 1;
    f.function = function;
    // Software scanning the bus looks at this bit on function 0 to decide whether to probe
    // functions 1 to 7, so without it the primary at function 1 would not be found.
    f.multiFunction = multi && function == 0;
    f.vendor = chip.vendor;
    f.device = chip.device;
    f.baseClass = 0x03; // display controller
    f.subClass = 0x80;
    // The size follows the board and not the chip, so a companion beside a Permedia gets 256 KB
    // too.
    const std::uint32_t registers = permediaBoard ? 256 * KB : 128 * KB;
    // The step of 0x40000 is 256 KB, the largest register aperture, so function 1 at 0xF4040000
    // starts just where function 0 can end.
    f.bars[0] = {MachineBarKind::Registers, registers, 0xF4000000u + function * 0x40000u};
    const bool second = multi && function == 0; // a companion has no memory of its own
    if (!second) {
        // With the maximum of 64 MB this BAR ends at 0xF4000000, exactly where the registers
        // begin; a larger limit would make them overlap.
        f.bars[1] = {MachineBarKind::Memory, permediaBoard ? memory : 8 * MB, 0xF0000000u};
        f.bars[2] = {MachineBarKind::Memory, memory, 0xF8000000u};
    }
    f.romSize = 64 * KB;
    f.interruptLine = 11;
    f.interruptPin = 1;
    return f;
}

// The match is exact and case-sensitive, and the output is written only on success. An empty text,
// as after a trailing comma, is refused.
bool ParsePci(const std::string& text, MachinePci* pci) {
    static const struct {
        const char* name;
        MachinePci pci;
    } kinds[] = {{"type1", MachinePci::Type1},
                 {"type2", MachinePci::Type2},
                 {"none", MachinePci::None},
                 {"type1-first-lost", MachinePci::Type1FirstLost},
                 {"latch", MachinePci::Latch}};
    for (const auto& k : kinds)
        if (text == k.name) {
            *pci = k.pci;
            return true;
        }
    return false;
}

} // namespace

const char* const machineProfiles[] = {"permedia2",
                                       "permedia2v",
                                       "ti-permedia2",
                                       "permedia-delta",
                                       "glintmx-gamma",
                                       "glint500tx-delta",
                                       "permedia2-delta",
                                       "glint300sx",
                                       "delta-only",
                                       "none",
                                       nullptr};

bool machineProfile(const char* text, MachineSpec* spec) {
    if (!text || !spec) return false;
    std::string rest = text, name, size, pci;
    bool sized = false, kind = false;
    // The comma is cut before the colon, so in "permedia2:8,type1" the size becomes "8" and not
    // "8,type1".
    if (auto comma = rest.find(','); comma != std::string::npos) {
        pci = rest.substr(comma + 1);
        rest.erase(comma);
        kind = true;
    }
    if (auto colon = rest.find(':'); colon != std::string::npos) {
        size = rest.substr(colon + 1);
        rest.erase(colon);
        sized = true;
    }
    name = rest;
    const Board* board = nullptr;
    for (const Board& b : boards)
        if (name == b.name) board = &b;
    if (!board) return false;
    unsigned megabytes = 8;
    if (sized) {
        // At most two digits get through, so the conversion below cannot overflow or meet a sign.
        if (size.empty() || size.size() > 2 ||
            size.find_first_not_of("0123456789") != std::string::npos)
            return false;
        megabytes = static_cast<unsigned>(std::atoi(size.c_str()));
        // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 12 & 11
        // is 8 and fails. BAR sizes have to be powers of two.
        if (megabytes < 1 || megabytes > 64 || (megabytes & (megabytes - 1))) return false;
    }
    MachineSpec out;
    if (kind && !ParsePci(pci, &out.pci)) return false;

    out.functions.push_back(Bridge(0, 0x00)); // host bridge
    MachineFunction agp = Bridge(1, 0x04);
    agp.headerType = 1;
    // Matches the bus number given to the graphics functions, which are reached through this
    // bridge.
    agp.secondaryBus = 1;
    out.functions.push_back(agp);
    out.functions.push_back(Bridge(7, 0x01)); // ISA bridge
    const bool permediaBoard = (board->primary && board->primary->permediaFamily);
    const bool multi = board->primary && board->companion;
    // The companion goes in first, so on a two-chip board it has index 3 and the primary index 4;
    // a primary alone has index 3.
    if (board->companion)
        out.functions.push_back(
            Graphics(*board->companion, permediaBoard, 0, multi, megabytes * MB));
    if (board->primary)
        out.functions.push_back(
            Graphics(*board->primary, permediaBoard, multi ? 1 : 0, false, megabytes * MB));
    out.vgaCore = permediaBoard;
    *spec = out;
    return true;
}
