// The VGA core's registers and font through its ports: what a save reads,
// when it copies the font, and what a restore writes back.
#include <climits>

#include "core/dispatch/dispatch.h"
#include "unit/hw_glint/mode_fixture.h"

namespace {

using Vga = GlintMode;

// Port accesses of the log, without the delay port.
std::vector<ChipAccess> Ports(const ChipLog& log) {
    // Keeps the order of the accesses, which the blanking test relies on when it looks at the last
    // one.
    std::vector<ChipAccess> ports;
    for (const ChipAccess& a : log.registers)
        if (a.function == chipPort && a.offset != 0x80) ports.push_back(a);
    return ports;
}
// Reads and writes of any width count, so a false result means the port was not used at all.
bool Touched(const std::vector<ChipAccess>& ports, CARD32 port) {
    for (const ChipAccess& a : ports)
        if (a.offset == port) return true;
    return false;
}
// A word write of index and data to an index port.
bool WordWritten(const std::vector<ChipAccess>& ports, CARD32 port, CARD8 index, CARD8 data) {
    // The index is the low byte and the data the high one: index 0x11 with data 0x0C is the word
    // 0x0C11. The same pair sent as two byte writes is not found.
    for (const ChipAccess& a : ports)
        if (a.offset == port && a.write && a.width == 2 &&
            a.value == static_cast<CARD32>(data << 8 | index))
            return true;
    return false;
}

TEST_F(Vga, ASaveReadsEveryRegisterAndTheFontOfATextMode) {
    Probed("permedia2", 8);
    const ChipVga console = chipVga();
    // A null record makes vgaHWSave allocate one, which it returns.
    auto* save = vgaHWSave(nullptr, 844);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->MiscOutReg, console.misc);
    EXPECT_EQ(0, std::memcmp(save->CRTC, console.crtc, 25));
    EXPECT_EQ(0, std::memcmp(save->Sequencer, console.seq, 5));
    EXPECT_EQ(0, std::memcmp(save->Graphics, console.gc, 9));
    EXPECT_EQ(0, std::memcmp(save->Attribute, console.attr, 21));
    ASSERT_NE(save->FontInfo1, nullptr);
    // The font lies in plane 2 and is the only part of the video memory copied; the other two
    // pointers stay null.
    EXPECT_EQ(0, std::memcmp(save->FontInfo1, console.plane2.data(), vgaFontSize));
    EXPECT_EQ(save->FontInfo2, nullptr);
    EXPECT_EQ(save->TextInfo, nullptr);
    // A second save into the record keeps the first copy.
    const pointer first = save->FontInfo1;
    EXPECT_EQ(vgaHWSave(save, 844), save);
    EXPECT_EQ(save->FontInfo1, first);
    vgaNewVideoState = save;
}

TEST_F(Vga, AGraphicsModeHasNoFontAndItsRestoreWritesOnlyRegisters) {
    ChipSpec chip;
    chip.consoleGraphics = true;
    Probed("permedia2", 8, {}, chip);
    const ChipVga console = chipVga();
    // Bit 0 of attribute register 0x10 marks a graphics mode. If it were clear, the save would
    // rightly copy a font and the test would fail for the wrong reason.
    ASSERT_TRUE(console.attr[0x10] & 1);
    vgaNewVideoState = vgaHWSave(nullptr, 844);
    auto* save = static_cast<vgaHWPtr>(vgaNewVideoState);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->FontInfo1, nullptr);
    std::memset(vgaBase, 0x33, 0x10000);
    // Drops the accesses logged so far, so that the next log holds the restore alone.
    chipTakeLog();
    vgaHWRestore(save);
    const std::vector<ChipAccess> ports = Ports(chipTakeLog());
    EXPECT_FALSE(WordWritten(ports, 0x3C4, 2, 0x04)); // no plane selected for a copy
    const ChipVga back = chipVga();
    EXPECT_EQ(0, std::memcmp(back.seq, console.seq, 5));
    EXPECT_EQ(0, std::memcmp(back.gc, console.gc, 9));
    EXPECT_EQ(0, std::memcmp(back.attr, console.attr, 21));
    EXPECT_EQ(back.plane2, console.plane2);
}

TEST_F(Vga, RecordSizes) {
    // Static because the hook below is a lambda without captures, which could not reach an
    // ordinary local variable.
    static std::vector<unsigned long> asked;
    const struct {
        // The sign says whether the font is wanted and the magnitude is the size, raised to
        // vgaHWRecSize when smaller. So 100 becomes vgaHWRecSize with a font, -5000 becomes 5000
        // without one, and 6000 stays as it is.
        int size;
        unsigned long bytes;
        bool font;
    } cases[] = {{100, vgaHWRecSize, true},
                 {-844, vgaHWRecSize, false},
                 {-5000, 5000, false},
                 {6000, 6000, true},
                 {INT_MIN, 0x80000000ul, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        SetUp();
        Probed("permedia2", 8);
        asked.clear();
        // Returning false lets the allocation go ahead; the hook only notes the size.
        XallocFailureHook = [](unsigned long size) {
            asked.push_back(size);
            return false;
        };
        testing::internal::CaptureStderr();
        auto* save = vgaHWSave(nullptr, c.size);
        testing::internal::GetCapturedStderr();
        if (c.bytes >= 0x80000000ul) {
            // 2 GB counts as a negative size: a message, and nothing saved.
            EXPECT_EQ(save, nullptr);
        } else {
            ASSERT_FALSE(asked.empty());
            // Only the first request is the record's, as the font copy is allocated after it.
            EXPECT_EQ(asked.front(), c.bytes);
            ASSERT_NE(save, nullptr);
            EXPECT_EQ(save->FontInfo1 != nullptr, c.font);
            // The bytes past the vgaHWRec belong to the caller, and must be zero up to the size
            // asked for.
            const auto* tail = reinterpret_cast<const CARD8*>(save) + sizeof(vgaHWRec);
            EXPECT_TRUE(std::all_of(tail, tail + (c.bytes - sizeof(vgaHWRec)),
                                    [](CARD8 b) { return b == 0; }));
            vgaNewVideoState = save;
        }
        TearDown();
    }
}

TEST_F(Vga, WithoutMemoryTheRecordOrTheFontIsGoneAndNothingBreaks) {
    Probed("permedia2", 8);
    const ChipVga console = chipVga();
    // Failing by size picks out one allocation: first the record of 6000 bytes, further down only
    // the font copy.
    XallocFailureHook = [](unsigned long size) { return size == 6000; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(vgaHWSave(nullptr, 6000), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    XallocFailureHook = [](unsigned long size) { return size == vgaFontSize; };
    testing::internal::CaptureStderr();
    vgaNewVideoState = vgaHWSave(nullptr, 844);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    auto* save = static_cast<vgaHWPtr>(vgaNewVideoState);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->FontInfo1, nullptr);
    // Losing the font must not lose the registers, which are still saved in full.
    EXPECT_EQ(save->MiscOutReg, console.misc);
    EXPECT_EQ(0, std::memcmp(save->Attribute, console.attr, 21));
    // The copy's plane settings were not made either.
    EXPECT_EQ(0, std::memcmp(chipVga().gc, console.gc, 9));
    XallocFailureHook = nullptr;
    // The driver's own save takes no record when there is none.
    vgaNewVideoState = nullptr;
    // Now the smallest record is refused, which is the size PermediaSaveVGAInfo ends up asking
    // for.
    XallocFailureHook = [](unsigned long size) { return size == vgaHWRecSize; };
    testing::internal::CaptureStderr();
    PermediaSaveVGAInfo();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vgaNewVideoState, nullptr);
    // With no record there is nothing to write back; the check is that the call returns at all.
    PermediaRestoreVGAInfo();
    // Puts back the record from the earlier save, which only the local pointer has held since the
    // global was cleared.
    vgaNewVideoState = save;
}

TEST_F(Vga, AMonochromeConsoleUsesTheOtherPortsAndKeepsItsAddressing) {
    Probed("permedia2", 8);
    // Bit 0 of the miscellaneous output register selects the CRTC ports: clear, as in 0x66, puts
    // them at 0x3B4 and 0x3B5, set at 0x3D4 and 0x3D5.
    outb(0x3C2, 0x66);
    const ChipVga console = chipVga();
    chipTakeLog();
    vgaNewVideoState = vgaHWSave(nullptr, 844);
    auto* save = static_cast<vgaHWPtr>(vgaNewVideoState);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(vgaIOBase, 0x3B0);
    std::vector<ChipAccess> ports = Ports(chipTakeLog());
    EXPECT_TRUE(Touched(ports, 0x3B4));
    EXPECT_TRUE(Touched(ports, 0x3B5));
    EXPECT_FALSE(Touched(ports, 0x3D4));
    EXPECT_FALSE(Touched(ports, 0x3D5));
    EXPECT_EQ(0, std::memcmp(save->CRTC, console.crtc, 25));
    outb(0x3C2, 0x67); // someone turned colour addressing on
    // The CRTC now answers at the colour ports, so words sent to 0x3B4 arrive only once the saved
    // 0x66 is back in the register.
    vgaHWRestore(save);
    ports = Ports(chipTakeLog());
    EXPECT_EQ(chipVga().misc, 0x66);
    // Register 0x11 is written with bit 7 off, which lifts the write protection of registers 0 to
    // 7.
    EXPECT_TRUE(WordWritten(ports, 0x3B4, 0x11, console.crtc[0x11] & 0x7F));
    EXPECT_FALSE(Touched(ports, 0x3D4));
    EXPECT_EQ(0, std::memcmp(chipVga().crtc, console.crtc, 25));
}

TEST_F(Vga, TheRestoreLiftsTheCrtcProtectionFirst) {
    Probed("permedia2", 8);
    vgaNewVideoState = vgaHWSave(nullptr, 844);
    auto* save = static_cast<vgaHWPtr>(vgaNewVideoState);
    ASSERT_NE(save, nullptr);
    // The saved value must have the protection on, so that the restore has to lift it and still
    // leave it set at the end.
    ASSERT_TRUE(save->CRTC[0x11] & 0x80);
    // The server left other values in the protected registers.
    outw(0x3D4, 0x0011);
    // The word 0x0011 has just cleared register 0x11 and with it the protection, so registers 0 to
    // 7 accept 0x77.
    for (CARD8 i = 0; i < 8; i++)
        outw(0x3D4, static_cast<CARD16>(0x77 << 8 | i));
    // Turns the protection on again. A restore that wrote registers 0 to 7 without lifting it
    // would leave 0x77 in them.
    outw(0x3D4, 0x8011);
    vgaHWRestore(save);
    EXPECT_EQ(0, std::memcmp(chipVga().crtc, save->CRTC, 25));
}

TEST_F(Vga, TheKeepClockFlagTakesTheClockSelectTheHardwareHas) {
    Probed("permedia2", 8);
    vgaNewVideoState = vgaHWSave(nullptr, 844);
    auto* save = static_cast<vgaHWPtr>(vgaNewVideoState);
    ASSERT_NE(save, nullptr);
    save->NoClock = -1;
    // Replaces the two clock select bits and keeps the rest: a saved 0x67 becomes 0x63 and then
    // 0x6B.
    outb(0x3C2, static_cast<CARD8>((save->MiscOutReg & 0xF3) | 0x08));
    vgaHWRestore(save);
    EXPECT_EQ(chipVga().misc & 0x0C, 0x08);
    // The select found on the chip is stored in the record too, not only written out.
    EXPECT_EQ(save->MiscOutReg & 0x0C, 0x08);
}

TEST_F(Vga, BlankingOnlyWhileTheServerOwnsTheDisplay) {
    Probed("permedia2", 8);
    const CARD8 seq1 = chipVga().seq[1];
    cvnVTSema = FALSE;
    chipTakeLog();
    // The call reports success even though it must leave the ports alone, as another console may
    // own the display.
    EXPECT_TRUE(vgaSaveScreen(nullptr, FALSE));
    EXPECT_TRUE(vgaSaveScreen(nullptr, TRUE));
    std::vector<ChipAccess> ports = Ports(chipTakeLog());
    EXPECT_TRUE(ports.empty());
    cvnVTSema = TRUE;
    EXPECT_TRUE(vgaSaveScreen(nullptr, FALSE));
    // FALSE blanks by setting bit 5 of sequencer register 1, the screen-off bit; the other bits
    // must stay.
    EXPECT_EQ(chipVga().seq[1], seq1 | 0x20);
    ports = Ports(chipTakeLog());
    // Written between a synchronous reset and the restart.
    ASSERT_GE(ports.size(), 3u);
    // The first of at least three writes: reset, new clocking mode, restart. The restart is
    // 0x0300, index 0 with data 3, and has to come last, or the sequencer would stay in reset.
    EXPECT_TRUE(WordWritten(ports, 0x3C4, 0, 0x01));
    EXPECT_EQ(ports.back().value, 0x0300u);
    EXPECT_TRUE(vgaSaveScreen(nullptr, TRUE));
    EXPECT_EQ(chipVga().seq[1], seq1 & ~0x20);
    EXPECT_EQ(chipVga().seq[0], 0x03);
}

TEST_F(Vga, UnblankingCountsAsUserActivity) {
    Probed("permedia2", 8);
    // Cleared so that a change shows which call set it: blanking must leave the zero, and
    // unblanking must put in the current time.
    lastDeviceEventTime = TimeStamp{0, 0};
    vgaSaveScreen(nullptr, FALSE);
    EXPECT_EQ(lastDeviceEventTime.milliseconds, 0u);
    vgaSaveScreen(nullptr, TRUE);
    EXPECT_EQ(lastDeviceEventTime.milliseconds, currentTime.milliseconds);
}

} // namespace
