// The IBM RGB RAMDAC: the palette, the indexed space behind index low and
// high, its read-only identity and the clocks its synthesisers program.
#include <cstring>

#include "platform/chip/chipimpl.h"

using chipimpl::Ramdac;

namespace {

// The values are the direct register numbers that Read and Write take, so their order matters. The
// first four are also Palette's own numbers, which Pm2Dac passes in as plain 0 to 3.
enum Direct {
    WriteAddress,
    PaletteData,
    PixelMask,
    ReadAddress,
    IndexLow,
    IndexHigh,
    Data,
    Control
};

struct Profile {
    const char* name;
    ChipRamdacSpec spec;
};
// The braces follow ChipRamdacSpec's field order: product, revision, reg70, writableIdentity. The
// names are repeated in chipRamdacProfiles, so a new profile goes into both.
const Profile profiles[] = {
    {"rgb526", {0x02, 0xC0, 0, false}},  {"rgb526db", {0x02, 0x80, 0, false}},
    {"rgb524", {0x02, 0xE0, 0, false}},  {"rgb524f0", {0x02, 0xF0, 0, false}},
    {"rgb624", {0x30, 0xC0, 0, false}},  {"rgb640", {0x12, 0x1C, 0, false}},
    {"rgb-old", {0x01, 0x17, 0, false}}, {"writable-id", {0x02, 0xC0, 0, true}},
    {"foreign", {0x55, 0x01, 0, false}},
};

// One synthesiser: clock = reference * (m + 1) / (2 p (n + 1)), and with p
// 0 the reference divided and multiplied on the 52x parts, plain on the
// 640.
std::uint64_t Pll(std::uint32_t reference, unsigned m, unsigned n, unsigned p, bool rgb640) {
    // Handled apart because p is a divisor below. The 52x form divides first and loses the
    // remainder: reference 143182 with m 1 and n 3 gives 35795 * 2 = 71590, where multiplying
    // first would give 71591.
    if (p == 0)
        return rgb640 ? std::uint64_t(reference) * (m + 1) / (n + 1)
                      : std::uint64_t(reference / (n + 1)) * (m + 1);
    return std::uint64_t(reference) * (m + 1) / (2 * p * (n + 1));
}

} // namespace

const char* const chipRamdacProfiles[] = {"rgb526", "rgb526db", "rgb524",      "rgb524f0", "rgb624",
                                          "rgb640", "rgb-old",  "writable-id", "foreign",  nullptr};

// On false, spec keeps what it held.
bool chipRamdacProfile(const char* name, ChipRamdacSpec* spec) {
    if (!name || !spec) return false;
    for (const Profile& p : profiles)
        if (std::strcmp(p.name, name) == 0) {
            *spec = p.spec;
            return true;
        }
    return false;
}

namespace chipimpl {

// Takes the identity from spec, which must therefore be set beforehand. The palette keeps its
// contents; both clocks read 0 until programmed again.
void Ramdac::Reset() {
    std::memset(indexed, 0, sizeof indexed);
    indexed[0] = spec.revision;
    indexed[1] = spec.product;
    indexed[0x70] = spec.reg70;
    index = 0;
    control = 0;
    pixelSet = memorySet = false;
}

std::uint8_t Palette::Read(int r) {
    switch (r) {
    case WriteAddress:
        return writeAddress;
    case PaletteData: {
        const std::uint8_t v = entries[readAddress][readComponent];
        // After the third component the address steps on, and as a byte it wraps from 255 to 0, so
        // a whole palette can be read from one address write.
        if (++readComponent == 3) {
            readComponent = 0;
            readAddress++;
        }
        return v;
    }
    case PixelMask:
        return mask;
    default:
        return readAddress;
    }
}

void Palette::Write(int r, std::uint8_t value) {
    switch (r) {
    case WriteAddress:
        writeAddress = value;
        writeComponent = 0;
        break;
    case PaletteData:
        // A component takes effect at once, without waiting for the other two. Writing the address
        // again restarts at component 0.
        entries[writeAddress][writeComponent] = value;
        if (++writeComponent == 3) {
            writeComponent = 0;
            writeAddress++;
        }
        break;
    case PixelMask:
        mask = value;
        break;
    default:
        readAddress = value;
        readComponent = 0;
        break;
    }
}

std::uint8_t Ramdac::Read(int r) {
    switch (r) {
    case IndexLow:
        return static_cast<std::uint8_t>(index);
    case IndexHigh:
        return static_cast<std::uint8_t>(index >> 8);
    case Data: {
        const std::uint8_t v = indexed[index];
        // The mask wraps the index from 0x3FF to 0 and keeps it inside indexed.
        if (control & 1) index = (index + 1) & 0x3FF;
        return v;
    }
    case Control:
        return control;
    default:
        return palette.Read(r);
    }
}

void Ramdac::Write(int r, std::uint8_t value) {
    switch (r) {
    case IndexLow:
        index = (index & 0x300) | value;
        break;
    case IndexHigh:
        index = static_cast<std::uint16_t>((value & 3) << 8 | (index & 0xFF));
        break;
    case Data: {
        // Logged with the index before it steps, and even when the identity registers refuse the
        // value.
        if (TheBoard()->spec.log) TheBoard()->log.ramdac.push_back({index, value});
        const bool identity = index == 0 || index == 1;
        if (!identity || spec.writableIdentity) indexed[index] = value;
        // Judged by spec, not by the stored register 1, so overwriting a writable identity does
        // not change which registers count as clocks.
        const bool rgb640 = spec.product == 0x12;
        if (rgb640 && index >= 0x10 && index <= 0x12) pixelSet = true;
        if (!rgb640 && index >= 0x20 && index <= 0x22) pixelSet = true;
        if (!rgb640 && index >= 0x15 && index <= 0x17) memorySet = true;
        if (control & 1) index = (index + 1) & 0x3FF;
        break;
    }
    case Control:
        control = value;
        break;
    default:
        palette.Write(r, value);
        break;
    }
}

ChipClocks Ramdac::Clocks() const {
    ChipClocks c;
    if (spec.product == 0x12) {
        // Register 0x12 is halved because Pll doubles p again: a value of 4 becomes p 2 and
        // divides by 4. The result is in kHz, hence the 1000.
        const std::uint32_t reference = gamma ? 28322 : 40000; // kHz
        if (pixelSet)
            c.pixel = 1000 * Pll(reference, indexed[0x11], indexed[0x10], indexed[0x12] / 2, true);
        return c;
    }
    const std::uint32_t reference = glint ? 400000 : 143182; // 100 Hz
    // The flag is needed because zeroed registers would yield the bare reference instead of 0. On
    // a GLINT board, 63, 4 and 1 in 0x20 to 0x22 give 400000 * 64 / 10 = 2560000 units, or 256
    // MHz.
    if (pixelSet)
        c.pixel = 100 * Pll(reference, indexed[0x20], indexed[0x21], indexed[0x22], false);
    // The memory set has its n in the lower register, 0x15, and m in 0x16, the reverse of the
    // pixel set.
    if (memorySet)
        c.memory = 100 * Pll(reference, indexed[0x16], indexed[0x15], indexed[0x17], false);
    return c;
}

} // namespace chipimpl
