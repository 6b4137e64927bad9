// The Permedia 2 and 2v built-in DACs: the palette, the indexed space
// behind their index registers, the PLL lock the status register reports
// and the clocks their dividers program.
#include "platform/chip/chipimpl.h"

using chipimpl::Pm2Dac;

namespace {

// The palette registers lie 8 bytes apart, so (offset - 0x4000) / 8 gives Palette's register
// number: 0x4010 becomes 2, the pixel mask.
constexpr std::uint32_t paletteFirst = 0x4000, paletteLast = 0x4018;
constexpr std::uint32_t pm2Data = 0x4050;
constexpr std::uint32_t v2IndexLow = 0x4020, v2IndexHigh = 0x4028, v2Data = 0x4030;
constexpr std::uint16_t pixelStatus = 0x29, memoryStatus = 0x33;
constexpr std::uint8_t locked = 0x10;
constexpr std::uint64_t referenceHz = 14318000;

// The clock a divider set programs, in Hz; 0 for a divider of 0.
std::uint64_t Pm2Clock(std::uint8_t m, std::uint8_t n, std::uint8_t p) {
    // Bit 3 of p must be set too, or the clock is 0; the low three bits are the shift. With m 110,
    // n 5 and p 9, 14318000 * 110 / 5 = 314996000, shifted by 1, gives 157498000 Hz.
    if (!n || !(p & 8)) return 0;
    return referenceHz * m / n >> (p & 7);
}

} // namespace

namespace chipimpl {

bool Pm2Dac::Read(std::uint32_t offset, std::uint32_t* value) {
    if (offset >= paletteFirst && offset <= paletteLast && offset % 8 == 0) {
        *value = palette.Read(static_cast<int>((offset - paletteFirst) / 8));
        return true;
    }
    if (v2 && offset == v2IndexLow) {
        *value = index & 0xFF;
        return true;
    }
    if (v2 && offset == v2IndexHigh) {
        *value = index >> 8;
        return true;
    }
    if (offset != (v2 ? v2Data : pm2Data)) return false;
    // No range check is needed: Write keeps the 2v's index to 10 bits and the Permedia 2's to one
    // byte, both below 0x400.
    std::uint8_t v = indexed[index];
    // The lock bit is worked out at the read, whatever is stored. With lockReads 3, two reads
    // after programming show it clear and the third shows it set; before a divider is written it
    // stays clear.
    if (!v2 && (index == pixelStatus || index == memoryStatus)) {
        unsigned& reads = index == pixelStatus ? pixelReads : memoryReads;
        const bool set = index == pixelStatus ? pixelSet : memorySet;
        reads++;
        v &= ~locked;
        if (set && lockReads && reads >= lockReads) v |= locked;
    }
    *value = v;
    return true;
}

bool Pm2Dac::Write(std::uint32_t offset, std::uint8_t value) {
    if (offset >= paletteFirst && offset <= paletteLast && offset % 8 == 0) {
        palette.Write(static_cast<int>((offset - paletteFirst) / 8), value);
        // The Permedia 2 shares the palette write address with its index.
        if (!v2 && offset == paletteFirst) index = value;
        return true;
    }
    if (v2 && offset == v2IndexLow) {
        index = static_cast<std::uint16_t>((index & 0x300) | value);
        return true;
    }
    if (v2 && offset == v2IndexHigh) {
        index = static_cast<std::uint16_t>((value & 3) << 8 | (index & 0xFF));
        return true;
    }
    if (offset != (v2 ? v2Data : pm2Data)) return false;
    // Logged ahead of the read-only test, so a dropped write still appears in the records.
    if (TheBoard()->spec.log) TheBoard()->log.ramdac.push_back({index, value});
    if (!v2 && index == pixelStatus) return true; // read-only
    indexed[index] = value;
    // A write to one divider restarts the count, so lock is counted from the last of them.
    if (!v2 && index >= 0x20 && index <= 0x22) {
        pixelSet = true;
        pixelReads = 0;
    }
    if (!v2 && index >= 0x30 && index <= 0x32) {
        memorySet = true;
        memoryReads = 0;
    }
    return true;
}

ChipClocks Pm2Dac::Clocks() const {
    ChipClocks c;
    // The 2v leaves memory at 0. With d 2, f 44 and p 2 the pixel clock is 14318000 * 44 / 8 =
    // 78749000 Hz.
    if (v2) {
        const unsigned d = indexed[0x201], f = indexed[0x202], p = indexed[0x203] & 3;
        if (d) c.pixel = referenceHz * f / (std::uint64_t(d) << p);
        return c;
    }
    c.pixel = Pm2Clock(indexed[0x20], indexed[0x21], indexed[0x22]);
    c.memory = Pm2Clock(indexed[0x30], indexed[0x31], indexed[0x32]);
    return c;
}

} // namespace chipimpl
