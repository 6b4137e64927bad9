// The VGA registers and the font plane through the VGA core's ports and
// its window at 0xA0000.
#include "hw/corvane/glint/vgaHW.h"

#include <cstring>

#include "base/xalloc.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/os2/os2util.h"
#include "os/os.h"
#include "platform/machine/machine.h"

// Copies the VGA registers and a text mode's font into a record and writes them back. vgaHWSave
// sets vgaIOBase from the miscellaneous output register, and vgaHWRestore relies on it to reach
// the CRT controller and input status ports. Both blank the display through vgaSaveScreen, which
// touches the chip only while cvnVTSema is set.
int vgaIOBase = 0x3D0;
void (*vgaSaveScreenFunc)(Bool start) = vgaHWSaveScreen;
Bool (*vgaBlankScreenFunc)(Screen* pScreen, Bool on) = vgaBlankScreen;

namespace {

constexpr CARD16 AttrIndex = 0x3C0, AttrData = 0x3C1, MiscWrite = 0x3C2, SeqIndex = 0x3C4,
                 SeqData = 0x3C5, MiscRead = 0x3CC, GraIndex = 0x3CE, GraData = 0x3CF;
constexpr CARD8 AttrVideoOn = 0x20;

CARD16 CrtcIndex() {
    return static_cast<CARD16>(vgaIOBase + 4);
}
CARD16 InputStatus1() {
    return static_cast<CARD16>(vgaIOBase + 0x0A);
}

// Index low, data high.
void WriteIndexed(CARD16 port, CARD8 index, CARD8 value) {
    outw(port, static_cast<CARD16>(value << 8 | index));
}
CARD8 ReadIndexed(CARD16 port, CARD8 index) {
    outb(port, index);
    return inb(static_cast<CARD16>(port + 1));
}

// Reading input status 1 resets the flip-flop to the index.
void AttrReset(CARD8 index) {
    (void)inb(InputStatus1());
    // The next write to this port is taken as data. An index without bit 5 also turns the display
    // off and opens the palette to the processor, so a sequence ends with AttrVideoOn.
    outb(AttrIndex, index);
}

// Plane 2 alone, read and written through the window at 0xA0000.
void SelectFontPlane() {
    WriteIndexed(SeqIndex, 2, 0x04);
    WriteIndexed(SeqIndex, 4, 0x06);
    WriteIndexed(GraIndex, 4, 0x02);
    WriteIndexed(GraIndex, 5, 0x00);
    WriteIndexed(GraIndex, 6, 0x05);
}

// Attribute mode control: graphics, for the time of the font copy.
void AttrGraphics() {
    // 0x30 is index 0x10 with the video bit on. The flip-flop must already stand at index, so
    // callers read input status 1 first.
    outb(AttrIndex, 0x30);
    outb(AttrIndex, 0x01);
}

} // namespace

// A null record is replaced by a zeroed one, handed to the caller; null comes back if that fails.
// A negative size counts by its magnitude, with vgaHWRecSize as the minimum, and leaves the font
// out.
vgaHWPtr vgaHWSave(vgaHWPtr save, int size) {
    if (!save) {
        // |size| computed wide, so that the most negative size is no trap.
        const long long asked = size < 0 ? -static_cast<long long>(size) : size;
        const unsigned long bytes = asked < static_cast<long long>(vgaHWRecSize)
                                        ? vgaHWRecSize
                                        : static_cast<unsigned long>(asked);
        save = static_cast<vgaHWPtr>(Xcalloc(bytes));
        if (!save) {
            ErrorF("vgaHWSave: no memory for the VGA registers, they are not saved\n");
            return nullptr;
        }
    }
    save->MiscOutReg = inb(MiscRead);
    vgaIOBase = save->MiscOutReg & 1 ? 0x3D0 : 0x3B0;
    AttrReset(0);
    for (CARD8 i = 0; i < 25; i++)
        save->CRTC[i] = ReadIndexed(CrtcIndex(), i);
    for (CARD8 i = 0; i < 21; i++) {
        AttrReset(i);
        save->Attribute[i] = inb(AttrData);
    }
    for (CARD8 i = 0; i < 9; i++)
        save->Graphics[i] = ReadIndexed(GraIndex, i);
    for (CARD8 i = 0; i < 5; i++)
        save->Sequencer[i] = ReadIndexed(SeqIndex, i);
    vgaSaveScreen(nullptr, FALSE);
    // Bit 0 moves the ports to 0x3Dx, hence the fixed 0x3DA below. The registers are read before
    // this because the font copy overwrites several of them.
    outb(MiscWrite, save->MiscOutReg | 1);
    // Only a text mode has a font to keep, and only a mapped window shows it.
    if (!(save->Attribute[0x10] & 1) && size >= 0 && !save->FontInfo1 && vgaBase) {
        save->FontInfo1 = Xalloc(vgaFontSize);
        if (!save->FontInfo1) {
            ErrorF("vgaHWSave: no memory for the font, it is not saved\n");
        } else {
            (void)inb(0x3DA);
            AttrGraphics();
            SelectFontPlane();
            SlowBcopy(static_cast<const unsigned char*>(vgaBase),
                      static_cast<unsigned char*>(save->FontInfo1), vgaFontSize);
        }
    }
    outb(MiscWrite, save->MiscOutReg);
    vgaSaveScreen(nullptr, TRUE);
    AttrReset(AttrVideoOn);
    return save;
}

void vgaHWRestore(vgaHWPtr restore) {
    if (!restore) return;
    AttrReset(0);
    vgaSaveScreen(nullptr, FALSE);
    // The font goes back before the registers: reaching it changes sequencer, graphics and
    // attribute registers that the loops below then set.
    if (restore->FontInfo1 || restore->FontInfo2 || restore->TextInfo) {
        (void)inb(InputStatus1());
        AttrGraphics();
        if (restore->FontInfo1 && vgaBase) {
            SelectFontPlane();
            SlowBcopy(static_cast<const unsigned char*>(restore->FontInfo1),
                      static_cast<unsigned char*>(vgaBase), vgaFontSize);
        }
    }
    vgaSaveScreen(nullptr, TRUE);
    AttrReset(0);
    // A negative NoClock keeps the clock-select bits now in the chip: a saved 0x67 with 0x6B in
    // the chip becomes 0x6B.
    if (restore->NoClock < 0)
        restore->MiscOutReg =
            static_cast<CARD8>((restore->MiscOutReg & 0xF3) | (inb(MiscRead) & 0x0C));
    // Bit 0 must agree with vgaIOBase, or the CRT controller writes below would miss their ports.
    if (vgaIOBase == 0x3B0)
        restore->MiscOutReg &= 0xFE;
    else
        restore->MiscOutReg |= 0x01;
    outb(MiscWrite, restore->MiscOutReg);
    for (CARD8 i = 1; i < 5; i++)
        WriteIndexed(SeqIndex, i, restore->Sequencer[i]);
    // Bit 7 of register 0x11 protects registers 0 to 7.
    WriteIndexed(CrtcIndex(), 0x11, restore->CRTC[0x11] & 0x7F);
    for (CARD8 i = 0; i < 25; i++)
        WriteIndexed(CrtcIndex(), i, restore->CRTC[i]);
    for (CARD8 i = 0; i < 9; i++)
        WriteIndexed(GraIndex, i, restore->Graphics[i]);
    for (CARD8 i = 0; i < 21; i++) {
        AttrReset(i);
        outb(AttrIndex, restore->Attribute[i]);
    }
    AttrReset(AttrVideoOn);
}

// The screen may be null, as the save and restore pass it; vgaBlankScreen ignores it.
Bool vgaSaveScreen(Screen* pScreen, Bool on) {
    if (on) SetTimeSinceLastInputEvent();
    if (cvnVTSema) (*vgaBlankScreenFunc)(pScreen, on);
    return TRUE;
}

Bool vgaBlankScreen(Screen*, Bool on) {
    CARD8 scrn = ReadIndexed(SeqIndex, 1);
    if (on)
        scrn &= ~0x20;
    else
        scrn |= 0x20;
    (*vgaSaveScreenFunc)(FALSE);
    // Bit 5 set turns the screen off. It changes only while the sequencer is held in reset.
    WriteIndexed(SeqIndex, 1, scrn);
    (*vgaSaveScreenFunc)(TRUE);
    return TRUE;
}

// FALSE holds the sequencer in synchronous reset and TRUE lets it run again, so each FALSE needs a
// TRUE after it.
void vgaHWSaveScreen(Bool start) {
    WriteIndexed(SeqIndex, 0, start ? 0x03 : 0x01);
}
