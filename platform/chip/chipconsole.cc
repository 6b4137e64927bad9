// What the console left in the board before the server came (a text mode
// on the VGA core, or a graphics mode), and the video timing latches
// decoded for tests.
#include <cstring>

#include "platform/chip/chipimpl.h"

using chipimpl::Board;

namespace {

// Puts a fresh board into the state a console mode would leave, and turns the registers back into
// sizes, depth and a picture description. LoadConsole is called once by chipBuild and stores
// straight into the board, past the log, the write count and the read-only marks. DecodeVideo goes
// the other way, from the latches and the DAC's pixel format; the line counter in Read uses it
// too. chipDisplay builds on it and first drains the engine, so that the frame holds what was
// drawn. Without a primary chip the queries return defaults.
bool Glint(int type) {
    return type == chipimpl::type500TX || type == chipimpl::typeMX;
}

// Registers the board did not define are passed over, so one table serves boards that differ.
void Set(Board& b, std::uint32_t offset, std::uint32_t value) {
    if (b.known[offset / 4]) b.registers[offset / 4] = value;
}

// A 720x400 text mode at 8 bits per pixel in the family's packed units
// (a quarter of a pixel count on the Permedia family, an eighth on GLINT).
void LoadTiming(Board& b) {
    if (Glint(b.type)) {
        // DecodeVideo gets 112 - 22 = 90 units across, 720 pixels at 8 to the unit, and 449 - 49 =
        // 400 lines.
        constexpr std::uint32_t glint[] = {112, 2,  15, 22,   449, 13, 15, 49,  20,
                                           110, 48, 49, 0xB8, 0,   0,  5,  0x44};
        for (std::uint32_t i = 0; i < 17; i++)
            Set(b, 0x3000 + 8 * i, glint[i]);
        Set(b, 0x1808, 0xB07);
        Set(b, 0x0040, 0x21);
        return;
    }
    // Here the totals are stored one low: 224 + 1 - 45 = 180 units of 4 pixels make 720, and 448 +
    // 1 - 49 = 400 lines. The second entry, 90, is the pitch in units of 8 bytes, so 720 bytes a
    // line.
    constexpr std::uint32_t permedia[] = {0,  90, 224,  45, 45, 3, 30,     448, 49,
                                          12, 14, 0x29, 0,  0,  0, 0x1408, 0};
    for (std::uint32_t i = 0; i < 17; i++)
        Set(b, 0x3000 + 8 * i, permedia[i]);
    Set(b, 0x0040, 0x1C);
    Set(b, 0x0050, 0x1F);
    Set(b, 0x0058, 0x03);
    Set(b, 0x1140, 0x00FF00FF);
    Set(b, 0x1100, 0x0FFFF000);
}

// The three channels run differently, so a lost entry or swapped channels show: entry 100 is 100,
// 44 (300 wrapped at 256) and 155.
void LoadPalette(chipimpl::Palette& p) {
    for (int i = 0; i < 256; i++) {
        p.entries[i][0] = static_cast<std::uint8_t>(i);
        p.entries[i][1] = static_cast<std::uint8_t>(i * 3);
        p.entries[i][2] = static_cast<std::uint8_t>(255 - i);
    }
}

// A standard 80x25 colour text mode, or a 320x200 graphics mode, and a
// font whose every byte tells its character and row apart.
void LoadVga(chipimpl::Vga& v, bool graphics) {
    constexpr std::uint8_t textCrtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                           0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                           0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
    constexpr std::uint8_t graphicsCrtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                               0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                               0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
    constexpr std::uint8_t textSeq[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
    constexpr std::uint8_t graphicsSeq[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
    constexpr std::uint8_t textGc[9] = {0, 0, 0, 0, 0, 0x10, 0x0E, 0x00, 0xFF};
    constexpr std::uint8_t graphicsGc[9] = {0, 0, 0, 0, 0, 0x40, 0x05, 0x0F, 0xFF};
    v.misc = graphics ? 0x63 : 0x67;
    // Each pair of tables has the same length, so the text table's size fits either choice.
    std::memcpy(v.crtc, graphics ? graphicsCrtc : textCrtc, sizeof textCrtc);
    std::memcpy(v.seq, graphics ? graphicsSeq : textSeq, sizeof textSeq);
    std::memcpy(v.gc, graphics ? graphicsGc : textGc, sizeof textGc);
    // Text mode uses the usual sixteen colour numbers: 6 becomes 0x14 and 8 to 15 become 0x38 to
    // 0x3F. Graphics mode maps each index to itself.
    for (int i = 0; i < 16; i++)
        v.attr[i] = static_cast<std::uint8_t>(graphics ? i
                                              : i < 8  ? (i == 6 ? 0x14 : i)
                                                       : 0x30 + i);
    v.attr[0x10] = graphics ? 0x41 : 0x0C;
    v.attr[0x11] = 0x00;
    v.attr[0x12] = 0x0F;
    v.attr[0x13] = graphics ? 0x00 : 0x08;
    v.attr[0x14] = 0x00;
    v.control[5] = 0x09;
    for (std::uint32_t i = 0; i < 0x10000; i++) {
        // A font gives each character 32 bytes, of which 16 are used, so the plane holds 2048
        // characters, or eight fonts of 256.
        const std::uint32_t ch = i / 32, row = i % 32;
        v.planes[0][i] = static_cast<std::uint8_t>('A' + i % 26);
        v.planes[1][i] = 0x07;
        // Character 65, row 2 gives 455 + 26 = 481, stored as 225. The last term tells the fonts
        // apart: 256 * 7 is a multiple of 256, so without it all eight would be equal.
        v.planes[2][i] = row < 16 ? static_cast<std::uint8_t>(ch * 7 + row * 13 + (ch >> 8)) : 0;
        v.planes[3][i] = static_cast<std::uint8_t>(i >> 8);
    }
}

} // namespace

namespace chipimpl {

// The pointer leads into the board itself, so writes through it change the board, and it lasts no
// longer than the board.
Palette* ThePalette(Board& b) {
    if (b.hasRamdac) return &b.ramdac.palette;
    if (b.hasPm2Dac) return &b.pm2dac.palette;
    return nullptr;
}

void LoadConsole(Board& b) {
    if (b.type <= 0) return;
    LoadTiming(b);
    if (Palette* p = ThePalette(b)) LoadPalette(*p);
    // Overwrites what Reset left. As 37 is odd, no two indices get the same byte. Register 0x0A
    // gets 125, whose low bits are 5, and 0x08 gets 51; neither is a depth BitsPerPixel knows, so
    // chipDisplay stays empty until a mode is set.
    if (b.hasRamdac) {
        // Every register but the identity and the configuration at 0x70.
        for (int i = 2; i < 0x100; i++)
            if (i != 0x70) b.ramdac.indexed[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    if (b.hasPm2Dac) {
        Pm2Dac& d = b.pm2dac;
        if (d.v2) {
            d.indexed[0x201] = 11; // 28310 kHz
            d.indexed[0x202] = 87;
            d.indexed[0x203] = 2;
        } else {
            d.indexed[0x20] = 95; // 28337 kHz
            d.indexed[0x21] = 12;
            d.indexed[0x22] = 0x0A;
            d.indexed[0x30] = 88; // 70000 kHz
            d.indexed[0x31] = 9;
            d.indexed[0x32] = 0x09;
            d.indexed[0x1E] = 0x00;
            d.indexed[0x19] = 0x00;
            // Zero is no pixel format BitsPerPixel knows, so this DAC shows no picture either
            // until a mode is programmed.
            d.indexed[0x18] = 0x00;
            // Both already locked.
            d.pixelSet = d.memorySet = true;
            // Copies lockReads, which chipBuild must therefore have set before.
            d.pixelReads = d.memoryReads = d.lockReads;
        }
    }
    if (b.vga.on) LoadVga(b.vga, b.spec.consoleGraphics);
}

} // namespace chipimpl

namespace {

// Returns 0 for a format it does not know, which chipDisplay takes as no picture. The v2 DAC is
// tested first because it sets hasPm2Dac too but keeps its format elsewhere.
unsigned BitsPerPixel(const Board& b) {
    if (b.hasPm2Dac && b.pm2dac.v2) {
        const std::uint8_t* x = b.pm2dac.indexed;
        // With bit 0 clear the depth is 0 whatever the format register holds.
        if (!(x[0] & 1)) return 0;
        switch (x[3]) {
        case 0:
            return 8;
        case 1:
            return 16;
        case 4:
            return 24;
        case 2:
            return 32;
        }
        return 0;
    }
    if (b.hasPm2Dac) {
        // The whole byte must match; one extra bit set gives 0.
        switch (b.pm2dac.indexed[0x18]) {
        case 0x30:
            return 8;
        case 0xB4:
        case 0xB6:
            return 16;
        case 0xB9:
            return 24;
        case 0xB8:
            return 32;
        }
        return 0;
    }
    if (!b.hasRamdac) return 0;
    // This product keeps its format in register 0x08, the others in the low three bits of 0x0A.
    if (b.ramdac.spec.product == 0x12) {
        switch (b.ramdac.indexed[0x08]) {
        case 3:
            return 8;
        case 2:
            return 16;
        case 1:
            return 32;
        }
        return 0;
    }
    switch (b.ramdac.indexed[0x0A] & 7) {
    case 3:
        return 8;
    case 4:
        return 16;
    case 6:
        return 32;
    }
    return 0;
}

} // namespace

namespace chipimpl {

ChipVideo DecodeVideo(const Board& b) {
    ChipVideo v;
    if (b.type <= 0) return v;
    // Reads the stored words directly, so decoding neither logs nor advances anything, and Read
    // can use it for the line counter.
    auto r = [&](std::uint32_t offset) { return b.registers[offset / 4]; };
    if (Glint(b.type)) {
        v.hTotal = r(0x3000);
        v.hSyncStart = r(0x3008);
        v.hSyncEnd = r(0x3010);
        v.hActive = v.hTotal - r(0x3018);
        v.vTotal = r(0x3020);
        // The vertical sync latches hold one more than the line: 13 decodes to 12. displayStart
        // keeps its default in this branch.
        v.vSyncStart = r(0x3028) - 1;
        v.vSyncEnd = r(0x3030) - 1;
        v.vActive = v.vTotal - r(0x3038);
        v.control = r(0x3060);
    } else {
        v.displayStart = r(0x3000);
        // Both totals and the horizontal sync latches hold one less than the count, but the
        // vertical sync latches are taken as they are.
        v.hTotal = r(0x3010) + 1;
        v.hActive = v.hTotal - r(0x3018);
        v.hSyncStart = r(0x3028) + 1;
        v.hSyncEnd = r(0x3030) + 1;
        v.vTotal = r(0x3038) + 1;
        v.vActive = v.vTotal - r(0x3040);
        v.vSyncStart = r(0x3048);
        v.vSyncEnd = r(0x3050);
        v.control = r(0x3058);
    }
    v.bitsPerPixel = BitsPerPixel(b);
    return v;
}

} // namespace chipimpl

ChipVideo chipVideo() {
    const Board* b = chipimpl::TheBoard();
    return b ? chipimpl::DecodeVideo(*b) : ChipVideo{};
}

// The buffer is filled in every case, with zeros when there is no board or no DAC.
void chipPalette(std::uint8_t entries[256][3]) {
    Board* b = chipimpl::TheBoard();
    chipimpl::Palette* p = b ? chipimpl::ThePalette(*b) : nullptr;
    // The parameter is really a pointer, so the size is taken from the palette's own array.
    if (p)
        std::memcpy(entries, p->entries, sizeof p->entries);
    else
        std::memset(entries, 0, 256 * 3);
}

ChipDisplay chipDisplay() {
    ChipDisplay d;
    Board* b = chipimpl::TheBoard();
    if (!b || b->type <= 0) return d;
    // A board draws its queue in far less time than a look at the screen
    // takes; while away the memory is another session's.
    if (!machineSessionAway()) chipimpl::EngineDrain(*b);
    const ChipVideo v = chipimpl::DecodeVideo(*b);
    const unsigned bpp = v.bitsPerPixel;
    // An unknown depth or an empty picture returns the default before anything is computed from
    // it.
    if (!bpp || !v.hActive || !v.vActive) return d;
    const bool glint = Glint(b->type);
    const bool permedia2 = b->type == chipimpl::typePermedia2 ||
                           b->type == chipimpl::typePermedia2v ||
                           b->type == chipimpl::typeTIPermedia2;
    // The timing counts units of 2^shift pixels at 8 bits, fewer as the
    // pixels widen (three bytes: 8 / 3 pixels to the unit of 8 bytes).
    int shift = glint ? (b->ramdac.spec.product == 0x12 ? 4 : 3) : 2;
    // Wider pixels mean fewer to the unit. On the Permedia family 8 bits shift by 2, 16 by 1 and
    // 32 by 0; 24 bits keep 2 and are divided by 3 below.
    shift -= bpp == 16 ? 1 : bpp == 32 ? 2 : 0;
    std::uint64_t width = std::uint64_t(v.hActive) << shift;
    if (bpp == 24) width = width / 3;
    // These units are twice as large. At 24 bits, 240 units give 240 * 4 / 3 = 320, doubled to 640
    // pixels, which is 8 bytes to the unit.
    if (b->type == chipimpl::typePermedia2v || (permedia2 && bpp > 8)) width *= 2;
    d.width = static_cast<std::uint32_t>(width);
    d.height = v.vActive;
    d.bitsPerPixel = bpp;
    const std::uint32_t bytes = (bpp + 7) / 8;
    if (glint) {
        d.start = 0;
        // The engine's width wins when set, since lines in memory may be longer than the visible
        // part.
        d.pitch = (b->engine.width ? b->engine.width : d.width) * bytes;
        const std::uint32_t level = b->registers[0x3060 / 4] & 0xF;
        // Levels run from 0, fully on, to 3, and -1 stands for a combination not listed.
        d.power = level == 5 ? 0 : level == 4 ? 1 : level == 1 ? 2 : level == 0 ? 3 : -1;
    } else {
        // Both the start and the pitch are held in units of 8 bytes.
        d.start = v.displayStart * 8;
        d.pitch = b->registers[0x3008 / 4] * 8;
        // The mask drops the bits that do not matter here; the console's 0x29 passes whole and
        // gives 0.
        const std::uint32_t level = b->registers[0x3058 / 4] & 0x79;
        d.power = level == 0x29   ? 0
                  : level == 0x20 ? 1
                  : level == 0x08 ? 2
                  : level == 0x28 ? 3
                                  : -1;
    }
    // Points at the live frame memory, so later drawing shows through it, while the palette below
    // is a copy.
    d.frame = b->engine.frame;
    d.frameSize = b->engine.frameSize;
    chipPalette(d.palette);
    return d;
}
