// The second slice of the board model: the VGA core on the ports, the
// Permedia 2 family's DACs, the timing latches and the console each board
// starts with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "unit/platform_chip/chip_support.h"

namespace {

class Board : public testing::Test {
  protected:
    // The failure list and the hook are shared by the whole process, so each test starts by
    // emptying the one and installing the other.
    void SetUp() override {
        failures.clear();
        chipFailHook = [](const char* reason) { failures.push_back(reason); };
    }
    void TearDown() override {
        // Build opens the gate, but a test may end before that; closing depends on the privilege
        // actually being held.
        if (machineIOPrivilege()) ChipGate(machineGateDisable);
        chipRemove();
        chipFailHook = nullptr;
        // A test that provokes a failure on purpose has to clear the list itself. The message is
        // evaluated only when the expectation fails, so front() is not called on an empty list.
        EXPECT_TRUE(failures.empty()) << failures.front();
    }
    // Builds the machine from a named profile, puts the chip on it and maps the registers. A test
    // may call it again to go on with another board; regs then points at the new mapping.
    void Build(const char* profile, ChipSpec chip = {}) {
        MachineSpec machine;
        ASSERT_TRUE(machineProfile(profile, &machine)) << profile;
        machineBuild(machine);
        chipBuild(machine, chip);
        // The registers mapped are those behind the first BAR of the profile's last function.
        const MachineFunction& f = machine.functions.back();
        regs = ChipMap(f.bars[0].base, f.bars[0].size);
        ASSERT_NE(regs, nullptr);
        ChipGate(machineGateEnable);
        // Throws away what the set-up logged, so that a test's log holds its own accesses only.
        chipTakeLog();
    }
    std::uint32_t In(std::uint32_t offset) { return mmioIn32(regs, offset); }
    void Out(std::uint32_t offset, std::uint32_t value) { mmioOut32(regs, offset, value); }
    // The status read puts the flip-flop at the index, so the write selects a register whatever
    // went before. It reads 0x3DA and therefore works only under colour addressing.
    static std::uint8_t Attr(std::uint8_t index) {
        (void)inb(0x3DA);
        outb(0x3C0, index);
        return inb(0x3C1);
    }

    // Static because the hook is a lambda without captures and can't reach a fixture object.
    static inline std::vector<std::string> failures;
    void* regs = nullptr;
};

TEST_F(Board, TheAttributeFlipFlopIsResetByInputStatusOfTheChosenPorts) {
    Build("permedia2");
    (void)inb(0x3DA);
    outb(0x3C0, 0x01);
    outb(0x3C0, 0x3F); // data: register 1
    outb(0x3C0, 0x02); // index again
    outb(0x3C0, 0x2A);
    EXPECT_EQ(Attr(0x01), 0x3F);
    EXPECT_EQ(Attr(0x02), 0x2A);
    // Half way through a pair, a status read starts over at the index.
    outb(0x3C0, 0x03);
    (void)inb(0x3DA);
    outb(0x3C0, 0x04);
    outb(0x3C0, 0x11);
    EXPECT_EQ(Attr(0x04), 0x11);
    // Monochrome addressing: the status and the CRTC move to 0x3Bx.
    (void)inb(0x3DA);
    // Bit 0 of the miscellaneous output is clear in 0x66, which selects the monochrome addresses.
    outb(0x3C2, 0x66);
    EXPECT_EQ(inb(0x3CC), 0x66);
    EXPECT_EQ(inb(0x3D5), 0xFF); // no longer decoded
    outb(0x3C0, 0x05);
    (void)inb(0x3DA);  // ignored now
    outb(0x3C0, 0x06); // taken as data for register 5
    (void)inb(0x3BA);
    outb(0x3C0, 0x05);
    // Read directly: Attr would reset the flip-flop through 0x3DA, which is not decoded here.
    EXPECT_EQ(inb(0x3C1), 0x06);
}

TEST_F(Board, TheCrtcProtectsItsFirstRegistersAndTakesWords) {
    Build("permedia2");
    // A word write carries the index in its low byte and the data in its high byte. Here register
    // 0x11 gets 0, which clears the protection in its bit 7.
    outw(0x3D4, 0x0011); // protection off
    outw(0x3D4, 0x1207);
    outw(0x3D4, 0x5500);
    outw(0x3D4, 0x8011); // on
    outw(0x3D4, 0x6600);
    // Register 7 holds 0x12. Of 0xEF only bit 4 gets through, and it is clear there, so 0x12
    // becomes 0x02.
    outw(0x3D4, 0xEF07); // only bit 4 of register 7
    outw(0x3D4, 0x770C); // not protected
    const ChipVga v = chipVga();
    EXPECT_EQ(v.crtc[0], 0x55);
    EXPECT_EQ(v.crtc[7], 0x02);
    EXPECT_EQ(v.crtc[0x0C], 0x77);
    outb(0x3D4, 0x0C);
    EXPECT_EQ(inb(0x3D5), 0x77);
    outw(0x3C4, 0x0A01);
    outw(0x3CE, 0x0B08);
    EXPECT_EQ(chipVga().seq[1], 0x0A);
    EXPECT_EQ(chipVga().gc[8], 0x0B);
}

TEST_F(Board, TheWindowShowsPlaneTwoOnlyWithTheFontSettings) {
    Build("permedia2");
    auto* window = static_cast<std::uint8_t*>(machineVgaMemory());
    ASSERT_NE(window, nullptr);
    // A copy of the font taken before the window is opened, to compare against after the writes.
    const std::vector<std::uint8_t> font = chipVga().plane2;
    // Sequencer register 2 gets 4, which enables writes to plane 2 alone, and register 4 gets 6,
    // which turns odd/even addressing off.
    const struct { std::uint16_t word; } settings[] = {{0x0402}, {0x0604}};
    for (const auto& s : settings)
        outw(0x3C4, s.word);
    // Graphics register 4 chooses plane 2 for reads, and register 5 gets 0 for plain reads and
    // writes.
    outw(0x3CE, 0x0204);
    outw(0x3CE, 0x0005);
    EXPECT_NE(std::memcmp(window, font.data(), font.size()), 0); // not yet
    // Register 6 maps the 64K window at 0xA0000 in graphics addressing. It is the last setting
    // needed, so the comparison above still differs.
    outw(0x3CE, 0x0506);
    EXPECT_EQ(std::memcmp(window, font.data(), font.size()), 0);
    // The complement differs from any font byte, so the write can't go unnoticed.
    window[0] = static_cast<std::uint8_t>(~font[0]);
    EXPECT_EQ(chipVga().plane2[0], static_cast<std::uint8_t>(~font[0]));
    // The map mask is now 3, planes 0 and 1, so the memset that follows does not reach the font.
    outw(0x3C4, 0x0302); // back to text: the plane keeps what was written
    std::memset(window, 0, 0x10000);
    EXPECT_EQ(chipVga().plane2[0], static_cast<std::uint8_t>(~font[0]));
    EXPECT_EQ(chipVga().plane2[1], font[1]);
}

TEST_F(Board, TheConsoleTellsTextFromGraphicsAndItsFontApart) {
    Build("permedia2");
    const ChipVga text = chipVga();
    EXPECT_FALSE(text.attr[0x10] & 1);
    EXPECT_EQ(text.misc & 1, 1);
    // The console leaves the CRTC protected; whoever sets registers 0 to 7 has to clear this bit
    // first.
    EXPECT_TRUE(text.crtc[0x11] & 0x80);
    // Every character's rows differ from its neighbours'.
    for (int ch = 0; ch < 255; ch++)
        EXPECT_NE(std::memcmp(&text.plane2[ch * 32], &text.plane2[(ch + 1) * 32], 16), 0) << ch;
    ChipSpec graphics;
    graphics.consoleGraphics = true;
    Build("permedia2", graphics);
    EXPECT_TRUE(chipVga().attr[0x10] & 1);
    // A board without a VGA core decodes none of its ports.
    Build("glintmx-gamma");
    EXPECT_EQ(inb(0x3CC), 0xFF);
    ChipSpec off;
    off.vgaCoreOn = false;
    Build("permedia2", off);
    EXPECT_EQ(inb(0x3CC), 0xFF);
}

TEST_F(Board, ThePermediaVgaControlRegister) {
    Build("permedia-delta");
    outb(0x63C4, 5);
    EXPECT_EQ(inb(0x63C5), 0x09);
    // As a word the same port takes index 5 and the value 1 together.
    outw(0x63C4, 0x0105);
    EXPECT_EQ(chipVga().control5, 0x01);
    const ChipLog log = chipTakeLog();
    ASSERT_FALSE(log.registers.empty());
    // One access of two bytes, not two of one. The byte accesses above are in the log too, hence
    // back().
    EXPECT_EQ(log.registers.back(), (ChipAccess{chipPort, 0x63C4, 2, true, 0x0105}));
}

TEST_F(Board, ThePermedia2DacSharesItsIndexWithThePaletteAddress) {
    Build("permedia2");
    Out(0x4000, 0x19);
    Out(0x4050, 0x5A);
    EXPECT_EQ(chipRamdacRegister(0x19), 0x5A);
    // The same write started a palette entry.
    Out(0x4008, 1);
    Out(0x4008, 2);
    Out(0x4008, 3);
    std::uint8_t p[256][3];
    chipPalette(p);
    EXPECT_EQ(p[0x19][0], 1);
    EXPECT_EQ(p[0x19][2], 3);
    // The palette is read back through the mask and the read address; the first component of entry
    // 0x19 is the 1 written above.
    Out(0x4010, 0xFF);
    Out(0x4018, 0x19);
    EXPECT_EQ(In(0x4008), 1u);
    // The 2v's index registers are not there.
    Out(0x4020, 0);
    // The access to a register this DAC lacks reaches the fail hook. It is expected, so the list
    // is cleared before TearDown looks at it.
    ASSERT_EQ(failures.size(), 1u);
    failures.clear();
}

TEST_F(Board, PllLockAfterTheConfiguredReadsOrNever) {
    for (unsigned after : {1u, 4u, 0u}) {
        SCOPED_TRACE(after);
        ChipSpec chip;
        chip.pllLockReads = after;
        Build("permedia2", chip);
        // Selects the status register anew for each read and returns its lock bit. One call is one
        // counted read.
        auto status = [&](std::uint8_t index) {
            Out(0x4000, index);
            return In(0x4050) & 0x10;
        };
        // The second PLL counts its own reads: with 4 configured it is unlocked again for three
        // reads, although the first was read ten times.
        for (std::uint8_t pll : {0x20, 0x30}) {
            const std::uint8_t stat = pll == 0x20 ? 0x29 : 0x33;
            Out(0x4000, pll + 2);
            Out(0x4050, 0x0A);
            for (unsigned read = 1; read <= 10; read++)
                EXPECT_EQ(status(stat) != 0, after && read >= after) << read;
        }
    }
}

TEST_F(Board, ClocksOfBothDacs) {
    Build("permedia2");
    auto indexed = [&](std::uint8_t index, std::uint8_t value) {
        Out(0x4000, index);
        Out(0x4050, value);
    };
    indexed(0x20, 100);
    indexed(0x21, 7);
    // Bit 3 enables the PLL and the low bits are the post-divider as a shift, so 2 divides by
    // four.
    indexed(0x22, 8 | 2);
    indexed(0x30, 50);
    indexed(0x31, 7);
    indexed(0x32, 8 | 0);
    // The shift binds last: 1431800000 / 7 is 204542857, and a quarter of that is 51135714.
    EXPECT_EQ(chipRamdacClocks().pixel, 14318000ull * 100 / 7 >> 2);
    EXPECT_EQ(chipRamdacClocks().memory, 14318000ull * 50 / 7);
    indexed(0x22, 2); // the PLL disabled
    EXPECT_EQ(chipRamdacClocks().pixel, 0u);
    Build("permedia2v");
    // The high byte of the index; with the low bytes below, the loop writes registers 0x201 to
    // 0x203.
    Out(0x4028, 2);
    for (auto [index, value] : {std::pair{0x01, 11}, {0x02, 87}, {0x03, 1}}) {
        Out(0x4020, index);
        Out(0x4030, value);
    }
    EXPECT_EQ(chipRamdacRegister(0x202), 87);
    // The divider 11 is doubled by the post-divider 1: 1245666000 / 22 gives 56621181.
    EXPECT_EQ(chipRamdacClocks().pixel, 14318000ull * 87 / (11 << 1));
}

TEST_F(Board, TheCurrentLineRunsFromZeroToTheVerticalTotal) {
    Build("permedia2");
    const std::uint32_t total = chipVideo().vTotal;
    ASSERT_GT(total, 0u);
    std::uint32_t highest = 0;
    // Each read moves on by one line. The total is itself a line number, so a frame takes total +
    // 1 reads and the next one gives 0.
    for (std::uint32_t i = 0; i <= total; i++) {
        const std::uint32_t line = In(0x3070);
        EXPECT_EQ(line, i);
        highest = std::max(highest, line);
    }
    EXPECT_EQ(highest, total);
    EXPECT_EQ(In(0x3070), 0u);
    // The console's text mode: 400 active lines.
    EXPECT_EQ(chipVideo().vActive, 400u);
    Build("glintmx-gamma");
    EXPECT_EQ(chipVideo().vActive, 400u);
}

TEST_F(Board, TheDelayPortIsSeenAndLogged) {
    Build("glintmx-gamma");
    outb(0x80, 0);
    const ChipLog log = chipTakeLog();
    ASSERT_EQ(log.registers.size(), 1u);
    EXPECT_EQ(log.registers[0], (ChipAccess{chipPort, 0x80, 1, true, 0}));
    // The machine keeps a count of its own beside the chip's log.
    EXPECT_EQ(machineTakeRecords().port80Writes, 1u);
}

} // namespace
