// Mode programming: a mode line turned into the chip's timing registers,
// the drawing pipeline put into the state the primitives expect, and the
// console's registers saved before the server takes the chip and written
// back when it leaves.
#include <cstring>

#include "hw/corvane/common/cvn.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/glint/glintAccel.h"
#include "hw/corvane/glint/vgaHW.h"
#include "os/os.h"
#include "platform/machine/machine.h"

// Carries a mode to the chip in two steps: glintCalcCRTCRegs works out register values into a
// glintCRTCRegRec, and glintSetCRTCRegs writes the pipeline defaults, then those values, then the
// pixel clock. coprotype picks the branch in both, and the pitch code pprod has to be settled
// before the defaults go out. Around this, saveGLINTstate copies the console's registers into SR,
// and glintCleanUp writes them back through restoreGLINTstate. The save therefore has to run
// before glintInit or glintSetCRTCRegs changes the chip.
glintCRTCRegRec glintCRTCRegs;
// Lines of vertical blanking, total minus displayed, of the mode last passed to glintCalcCRTCRegs,
// whether or not that mode was then set.
int VBlank = 0;
// Words 0 to 19 hold the chip registers, 100 to 106 the built-in Permedia 2 DACs and 512 to 767
// the IBM DAC, whose last index, 255, lands on the final word.
CARD32 SR[768];
CARD8 oldlut[256 * 3];
pointer vgaNewVideoState = nullptr;

namespace {

constexpr CARD32 MemControl = 0x0040, BypassWriteMask = 0x0050, FramebufferWriteMask = 0x0058,
                 PMRetryB = 0x0068, ChipConfig = 0x0070, PMRetryA = 0x0868, PMMemConfig = 0x10C0,
                 PMBootAddress = 0x1100, PMMemTiming = 0x1140, FBModeSel = 0x1808;
// The names from ScreenBase to VideoControlPM fit the Permedia layout. GLINT has other timings at
// the same offsets: 0x3010 is HTotal here, but the GLINT branch of glintSetCRTCRegs writes
// h_sync_end there, using bare offsets.
constexpr CARD32 ScreenBase = 0x3000, ScreenStride = 0x3008, HTotal = 0x3010, HgEnd = 0x3018,
                 HbEnd = 0x3020, HsStart = 0x3028, HsEnd = 0x3030, VTotal = 0x3038, VbEnd = 0x3040,
                 VsStart = 0x3048, VsEnd = 0x3050, VideoControlPM = 0x3058,
                 VideoControlGLINT = 0x3060, PixelTiming = 0x3078, RamdacControl = 0x3080;
constexpr CARD32 PaletteWrite = 0x4000, PaletteData = 0x4008, PM2VDACIndexHigh = 0x4028;
constexpr CARD16 delayPort = 0x80, vgaControlIndex = 0x63C4, vgaControlData = 0x63C5;
constexpr CARD32 blockWrite = 0x200000;

bool Option(int token) {
    return OFLG_ISSET(token, &glintInfoRec.options);
}

// Value first, offset second. The call waits for room in the input FIFO before it writes, and a
// FIFO that stays full ends the server instead of returning an error.
void W(CARD32 value, CARD32 offset) {
    GLINT_SLOW_WRITE_REG(value, offset);
}

// The bus delay before every read of the save.
void Delay() {
    outb(delayPort, 0);
}
CARD32 SaveRead(CARD32 offset) {
    Delay();
    return GLINT_READ_REG(offset);
}

int ModeClock(const ModeLineRec* mode) {
    // Clock is an index into the clock table only while it lies inside both the filled part and
    // the array; with a negative or larger one the mode's own SynthClock counts.
    if (mode->Clock >= 0 && mode->Clock < glintInfoRec.clocks && mode->Clock < MAXCLOCKS)
        return glintInfoRec.clock[mode->Clock];
    return mode->SynthClock;
}

// A pipeline default; pitch: the value is the pitch code.
struct Default {
    CARD32 offset, value;
    bool pitch;
};
constexpr CARD32 allOnes = 0xFFFFFFFF;
// Entries go out in table order. Some offsets, such as 0x8810 and 0x8380, appear twice with the
// same value; changing only the first of such a pair has no lasting effect, because the later
// write wins.
constexpr Default glintDefaults[] = {
    {0x8880, 0, true},  {0x88C0, 1, false},     {0x6008, 0, false},       {0x6000, 0, false},
    {0x8818, 0, false}, {0x8810, 0, false},     {0x87E0, 0, false},       {0x8680, 0, false},
    {0x8380, 0, false}, {0x8480, 0, false},     {0x8980, 0, false},       {0x8810, 0, false},
    {0x8828, 0, false}, {0x89A0, 0, false},     {0x8840, 0, false},       {0x8690, 0, false},
    {0x8808, 0, false}, {0x8800, 0, false},     {0x8988, 0, false},       {0x81A0, 0, false},
    {0x81A8, 0, false}, {0x81B8, 0, false},     {0x8828, 0, false},       {0x89A0, 0, false},
    {0x8C08, 0, false}, {0x8C00, 0xC00, false}, {0x8AC0, allOnes, false}, {0x8820, allOnes, false},
    {0x80A0, 0, false}, {0x89A8, 0, false},     {0x8A88, 0, false},       {0x8A90, 0, false},
    {0x8890, 0, false}, {0x81C8, 0, false},     {0x8AB0, 0, false},       {0x88B8, 0, false},
    {0x8380, 0, false}, {0x8840, 0, false},     {0x8AF8, 0, false},
};
constexpr Default permediaDefaults[] = {
    {0x8980, 0x40000, false}, {0x8818, 0, false}, {0x8810, 0, false},     {0x87E0, 0, false},
    {0x8680, 0, false},       {0x8380, 0, false}, {0x8480, 0, false},     {0x8670, 0, false},
    {0x8880, 0, true},        {0x8810, 0, false}, {0x8678, 0, false},     {0x8F00, 0, false},
    {0x89A0, 0, false},       {0x8840, 0, false}, {0x8690, 0, false},     {0x8808, 0, false},
    {0x8800, 0, false},       {0x8988, 0, false}, {0x81A0, 0, false},     {0x8828, 0, false},
    {0x89A0, 0, false},       {0x8C08, 0, false}, {0x8C00, 0xC00, false}, {0x8AC0, allOnes, false},
    {0x8820, allOnes, false}, {0x80A0, 0, false}, {0x89A8, 0, false},     {0x8A88, 0, false},
    {0x8A90, 0, false},       {0x8890, 0, false}, {0x81C8, 0, false},     {0x8AB0, 0, false},
    {0x88B8, 0, false},
};

// pprod is read when the table is written, because the probe sets it at run time and the tables
// are compile-time constants.
template <std::size_t N> void WriteDefaults(const Default (&defaults)[N]) {
    for (const Default& d : defaults)
        W(d.pitch ? static_cast<CARD32>(pprod) : d.value, d.offset);
}

// Words 0 to 8 of the save on GLINT, 0 to 19 on the Permedia family (word
// 5 only with "block_write").
constexpr CARD32 glintSaved[] = {0x3000, 0x3008, 0x3010, 0x3018,           0x3020,
                                 0x3028, 0x3030, 0x3038, VideoControlGLINT};
// The position in this table is the word in SR, and the restore writes in the same order.
// PMMemConfig has to stay at position 5 for savedBlockWrite to point at it.
constexpr CARD32 permediaSaved[] = {BypassWriteMask, FramebufferWriteMask,
                                    PMMemTiming,     PMBootAddress,
                                    PMRetryB,        PMMemConfig,
                                    HTotal,          HbEnd,
                                    HgEnd,           ScreenStride,
                                    HsStart,         HsEnd,
                                    VTotal,          VbEnd,
                                    VsStart,         VsEnd,
                                    ScreenBase,      VideoControlPM,
                                    MemControl,      ChipConfig};
constexpr int savedBlockWrite = 5;
// The Permedia 2 DAC's registers and their words.
constexpr struct {
    CARD32 index, word;
} pm2Saved[] = {{0x1E, 101}, {0x18, 100}, {0x20, 104}, {0x21, 103}, {0x22, 102}};
// Bits 8 and up of an index are the page for PM2VDACIndexHigh. Entries of one page stand together,
// so the save switches page once, from 0 to 2.
constexpr struct {
    CARD32 index, word;
} pm2vSaved[] = {{0x003, 101}, {0x004, 102}, {0x000, 103},
                 {0x201, 104}, {0x202, 105}, {0x203, 106}};
constexpr int ibmWords = 512;

// One write address of 0 serves the whole table, since the DAC steps on by itself. On a Permedia 2
// the same register is the DAC's index, so an index set earlier does not survive this call.
void RestorePalette() {
    W(0, PaletteWrite);
    for (CARD8 c : oldlut)
        W(c, PaletteData);
}

void SaveIBMRGB() {
    for (int i = 0; i < 256; i++) {
        Delay();
        SR[ibmWords + i] = glintInIBMRGBIndReg(static_cast<CARD16>(i));
    }
}

void RestoreIBMRGB() {
    for (int i = 0; i < 256; i++)
        glintOutIBMRGBIndReg(static_cast<CARD16>(i), 0, static_cast<CARD8>(SR[ibmWords + i]));
}

// The Permedia's VGA control register, index 5: bit 3 and bit 0.
void VGAControl(CARD8 clear, CARD8 set) {
    // Bits named in neither clear nor set stay as they were. The 16-bit write carries the index in
    // its low byte and the data in its high byte: a register holding 0x40, with 0x09 to set, gives
    // 0x4905.
    outb(vgaControlIndex, 5);
    const CARD8 v = static_cast<CARD8>((inb(vgaControlData) & ~clear) | set);
    outw(vgaControlIndex, static_cast<CARD16>(v << 8 | 5));
}

void DumpRange(CARD32 first, CARD32 last, CARD32 step) {
    // The last offset is included. A new line starts at offsets divisible by 32, so a step of 8
    // puts four registers on a line.
    for (CARD32 r = first; r <= last; r += step) {
        if (r % 32 == 0) ErrorF("\n 0x%04x\t", r);
        const CARD32 v = GLINT_READ_REG(r);
        if (v <= 0xFFFF)
            ErrorF("0x%08x %5d ", v, v);
        else
            ErrorF("0x%08x ----- ", v);
    }
    ErrorF("\n");
}

} // namespace

// Sync and blanking positions count from the end of the displayed part. With 768 lines shown, sync
// from 771 to 777 and 806 in total, v_sync_start is 4, v_sync_end 10 and v_blank_end 38. For the
// Permedia 2 family the call also writes PixelTiming and ChipConfig, so the registers must be
// mapped, and calculating a mode already touches the chip.
void glintCalcCRTCRegs(glintCRTCRegRec* regs, ModeLineRec* mode) {
    const int HD = mode->CrtcHDisplay, HSS = mode->CrtcHSyncStart, HSE = mode->CrtcHSyncEnd,
              HT = mode->CrtcHTotal;
    const int VD = mode->CrtcVDisplay, VSS = mode->CrtcVSyncStart, VSE = mode->CrtcVSyncEnd,
              VT = mode->CrtcVTotal;
    const int bpp = glintInfoRec.bitsPerPixel;
    regs->h_total = Shiftbpp(HT);
    regs->h_sync_start = Shiftbpp(HSS - HD);
    regs->h_sync_end = Shiftbpp(HSE - HD);
    regs->h_blank_end = Shiftbpp(HT - HD);
    regs->screen_stride = Shiftbpp(glintInfoRec.displayWidth / 2);
    regs->v_total = VT;
    regs->v_sync_start = VSS - VD + 1;
    regs->v_sync_end = VSE - VD + 1;
    regs->v_blank_end = VT - VD;
    VBlank = static_cast<int>(regs->v_blank_end);

    const int flags = mode->Flags;
    if (IsGlintFamily(coprotype)) {
        regs->video_control = (flags & V_PHSYNC ? 0 : 0x8) | (flags & V_PVSYNC ? 0xB0 : 0xB2);
    } else if (Option(OPTION_SYNC_ON_GREEN)) {
        // Sync on green ignores the mode's sync polarities: 0x29 and 0x2D are what the branch
        // below yields when both syncs are positive.
        regs->video_control = flags & V_DBLSCAN ? 0x2D : 0x29;
    } else {
        regs->video_control = (flags & V_PHSYNC ? 0x8 : 0x18) | (flags & V_PVSYNC ? 0x20 : 0x60) |
                              (flags & V_DBLSCAN ? 0x5 : 0x1);
    }

    regs->half_horizontal = FALSE;
    // Halving comes after Shiftbpp and drops an odd remainder; screen_stride and the vertical
    // values stay whole.
    if (coprotype == PERMEDIA2V || (IsPermedia2Family(coprotype) && bpp > 8)) {
        regs->half_horizontal = TRUE;
        regs->h_total >>= 1;
        regs->h_sync_start >>= 1;
        regs->h_sync_end >>= 1;
        regs->h_blank_end >>= 1;
    }

    const int clock = ModeClock(mode);
    regs->clock = static_cast<CARD32>(clock);
    if (coprotype == PERMEDIA) {
        regs->mem_control = 3;
    } else if (IsPermedia2Family(coprotype)) {
        // A mode without a clock has no memory timing to derive: the chip
        // keeps the one it has.
        if (clock > 0) {
            const long long per = static_cast<long long>(clock) * 10;
            // Rounded up, then times 4: at 65000 kHz per is 650000, the quotient 6.09 counts as 7
            // and the result is 28.
            regs->mem_control = static_cast<CARD32>(4 * ((3960000 + per - 1) / per));
        } else {
            regs->mem_control = GLINT_READ_REG(MemControl);
        }
        // At 8 bits and 25175 kHz n is 6 and m is 26, so 0x1A08 is written. At 16 bits and 65000
        // kHz n is 29, m would be 3, and the floor of 9 gives 0x908.
        long long n = static_cast<long long>(bpp) * 25 * clock / 916352 + 1;
        if (n > 32) n = 32;
        long long m = 32 - n;
        if (m < 9) m = 9;
        W(static_cast<CARD32>(m * 256 + 8), PixelTiming);
        W(GLINT_READ_REG(ChipConfig) | 0xC00, ChipConfig);
    } else {
        // This branch alone fills pixel_timing, fb_control and ramdac_control, and only the GLINT
        // branch of glintSetCRTCRegs reads them.
        regs->mem_control = 0;
        regs->pixel_timing = 5;
        if (Option(OPTION_FIREGL_3000)) {
            regs->fb_control = 0x907;
            regs->ramdac_control = 0;
        } else {
            regs->fb_control = 0xA07;
            regs->ramdac_control = ibm_id == 0x121C ? 4 : 0x44;
        }
    }
}

// Expects a record filled by glintCalcCRTCRegs for the same chip and depth. The clock comes last;
// on the Permedia 2 chips that step also takes the display from the VGA core, by which time the
// new timings are loaded.
void glintSetCRTCRegs(glintCRTCRegRec* regs) {
    W(0, 0x8180);
    W(1, 0x8AB8);
    W(0, 0x8008);
    W(0, 0x8018);
    const int bpp = glintInfoRec.bitsPerPixel;
    if (IsGlintFamily(coprotype)) {
        WriteDefaults(glintDefaults);
        W(bpp == 8 ? 2 : bpp == 16 ? 1 : 0, 0x80C0);
        W(regs->video_control, VideoControlGLINT);
        W(regs->mem_control, MemControl);
        W(1, PixelTiming);
        W(0, RamdacControl);
        W(regs->pixel_timing, PixelTiming);
        W(regs->ramdac_control, RamdacControl);
        W(regs->h_total, 0x3000);
        W(regs->h_sync_start, 0x3008);
        W(regs->h_sync_end, 0x3010);
        W(regs->h_blank_end, 0x3018);
        W(regs->v_total, 0x3020);
        W(regs->v_sync_start, 0x3028);
        W(regs->v_sync_end, 0x3030);
        W(regs->v_blank_end, 0x3038);
        W(regs->v_blank_end - 1, 0x3050);
        W(regs->v_blank_end, 0x3058);
        W(regs->fb_control, FBModeSel);
        const CARD32 less = Option(OPTION_FIREGL_3000) ? 1 : 2;
        W(regs->h_blank_end - less, 0x3040);
        W(regs->h_total - less, 0x3048);
    } else if (IsPermediaFamily(coprotype)) {
        WriteDefaults(permediaDefaults);
        const CARD32 pp = static_cast<CARD32>(pprod);
        // The pitch code shares register 0x8588 with a flag for the pixel size: at 16 bits and a
        // pitch of 1024, 0x125 becomes 0x80125. Depth 15 arrives here as 16, since bitsPerPixel
        // counts storage.
        switch (bpp) {
        case 8:
            W(0, 0x8AD0);
            W(pp, 0x8588);
            break;
        case 16:
            W(1, 0x8AD0);
            W(pp | 0x80000, 0x8588);
            break;
        case 24:
            W(4, 0x8AD0);
            W(pp | 0x100000, 0x8588);
            break;
        case 32:
            W(2, 0x8AD0);
            W(pp | 0x100000, 0x8588);
            break;
        }
        W(regs->video_control, VideoControlPM);
        W(regs->h_blank_end, HgEnd);
        W(0, ScreenBase);
        W(regs->mem_control, MemControl);
        W(regs->screen_stride, ScreenStride);
        // Totals and sync positions go out one less than computed, blank ends unchanged: a v_total
        // of 806 is written as 805. The GLINT branch writes its totals and sync positions without
        // that subtraction.
        W(regs->h_total - 1, HTotal);
        W(regs->h_blank_end, HbEnd);
        W(regs->h_sync_start - 1, HsStart);
        W(regs->h_sync_end - 1, HsEnd);
        W(regs->v_total - 1, VTotal);
        W(regs->v_blank_end, VbEnd);
        W(regs->v_sync_start - 1, VsStart);
        W(regs->v_sync_end - 1, VsEnd);
    }
    const int clock = static_cast<int>(regs->clock);
    if (IsGlintFamily(coprotype) || coprotype == PERMEDIA)
        IBMRGB52x_Init_Stdmode(clock);
    else if (coprotype == PERMEDIA2V)
        PM2VDACInit(clock);
    else if (IsPermedia2Family(coprotype))
        PM2DACInit(clock);
}

Bool glintInit(ModeLineRec*) {
    W(UsePCIRetry ? 1 : 0, PMRetryA);
    W(UsePCIRetry ? 3 : 1, PMRetryB);
    if (IsPermediaFamily(coprotype)) permediapreinit();
    if (coprotype == PERMEDIA) VGAControl(0x08, 0);
    // videoRam is in KB; widening it before the multiplication keeps the byte count out of int
    // range limits. Without a mapped frame buffer the clearing is skipped.
    if (glintVideoMem)
        std::memset(glintVideoMem, 0, static_cast<std::size_t>(glintInfoRec.videoRam) * 1024);
    return TRUE;
}

void permediapreinit() {
    // The other configuration bits are kept. The same option decides whether word 5 is saved and
    // restored, so it has to stay the same from the save to the restore.
    if (Option(OPTION_BLOCK_WRITE)) W(GLINT_READ_REG(PMMemConfig) | blockWrite, PMMemConfig);
    W(0, BypassWriteMask);
    W(0, FramebufferWriteMask);
    W(0xFFFFFFFF, PMMemTiming);
    W(0xFFFFFFFF, PMBootAddress);
    if (IsPermedia2Family(coprotype) && Option(OPTION_OVERCLOCK_MEM)) PM2DACGlintSetMClock(100000);
}

void saveGLINTstate() {
    if (IsGlintFamily(coprotype)) {
        for (std::size_t i = 0; i < std::size(glintSaved); i++)
            SR[i] = SaveRead(glintSaved[i]);
        SaveIBMRGB();
        return;
    }
    if (!IsPermediaFamily(coprotype)) return;
    for (std::size_t i = 0; i < std::size(permediaSaved); i++)
        if (i != savedBlockWrite || Option(OPTION_BLOCK_WRITE)) SR[i] = SaveRead(permediaSaved[i]);
    if (coprotype == PERMEDIA) {
        SaveIBMRGB();
    } else if (coprotype == PERMEDIA2V) {
        CARD32 high = 0;
        W(high, PM2VDACIndexHigh);
        for (const auto& s : pm2vSaved) {
            // glintInPM2DACIndReg sends only the low eight bits of an index, so 0x201 is reached
            // only with 2 in the high index register. The page goes back to 0 after the loop
            // because later DAC accesses count on it.
            if ((s.index >> 8) != high) W(high = s.index >> 8, PM2VDACIndexHigh);
            Delay();
            SR[s.word] = glintInPM2DACIndReg(s.index);
        }
        W(0, PM2VDACIndexHigh);
    } else {
        for (const auto& s : pm2Saved) {
            Delay();
            SR[s.word] = glintInPM2DACIndReg(s.index);
        }
    }
}

// Needs a completed save: SR starts out zeroed, and its words are written back without a check
// that they were filled.
void restoreGLINTstate() {
    if (IsGlintFamily(coprotype)) {
        for (std::size_t i = 0; i < std::size(glintSaved); i++)
            W(SR[i], glintSaved[i]);
        // The console's palette comes back here as on every other family.
        RestorePalette();
        RestoreIBMRGB();
        return;
    }
    if (!IsPermediaFamily(coprotype)) return;
    for (std::size_t i = 0; i < std::size(permediaSaved); i++)
        if (i != savedBlockWrite || Option(OPTION_BLOCK_WRITE)) W(SR[i], permediaSaved[i]);
    auto out = [](CARD32 index, int word) {
        glintOutPM2IndReg(index, 0, static_cast<CARD8>(SR[word]));
    };
    if (coprotype == PERMEDIA2V) {
        W(0, PM2VDACIndexHigh);
        out(0x003, 101);
        out(0x004, 102);
        out(0x000, 103);
        RestorePalette();
        W(2, PM2VDACIndexHigh);
        out(0x201, 104);
        out(0x202, 105);
        out(0x203, 106);
        W(0, PM2VDACIndexHigh);
    } else if (IsPermedia2Family(coprotype)) {
        out(0x1E, 101);
        out(0x18, 100);
        RestorePalette();
        // The pixel clock's first two divider registers come back before 0x22, which also carries
        // the PLL's enable bit.
        out(0x20, 104);
        out(0x21, 103);
        out(0x22, 102);
    } else {
        RestorePalette();
        // Sets bit 3, which glintInit cleared, and bit 0 with it.
        VGAControl(0, 0x09);
        RestoreIBMRGB();
    }
}

// The VGA core's own state follows the chip registers, and only if the core was enabled at probe
// time; it relies on an earlier PermediaSaveVGAInfo. The memory clock, in kHz, is lowered last,
// under the option that made permediapreinit raise it.
void glintCleanUp() {
    restoreGLINTstate();
    if (IsPermediaFamily(coprotype) && VGAcore) PermediaRestoreVGAInfo();
    if (IsPermedia2Family(coprotype) && Option(OPTION_OVERCLOCK_MEM)) PM2DACGlintSetMClock(82000);
}

// The previous pointer goes in and the returned one replaces it, so the restore works from the
// newest save.
void PermediaSaveVGAInfo() {
    vgaNewVideoState = vgaHWSave(static_cast<vgaHWPtr>(vgaNewVideoState), 844);
}

void PermediaRestoreVGAInfo() {
    vgaHWRestore(static_cast<vgaHWPtr>(vgaNewVideoState));
}

// Seventeen registers: four lines of four, then 0x3080 alone.
void glintDumpRegs() {
    DumpRange(0x3000, 0x3080, 8);
}

void glintDumpCoreDrawRegs() {
    DumpRange(0x8000, 0x8038, 8);
}
