// The Permedia 2 and 2v built-in DACs: indexed access through the
// aperture, the pixel format per depth and the pixel and memory clock
// synthesisers.
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/glint/glint.h"

namespace {

constexpr CARD32 PM2DACIndex = 0x4000; // shared with the palette write address
constexpr CARD32 PM2DACData = 0x4050;
constexpr CARD32 PM2VDACIndexLow = 0x4020, PM2VDACIndexHigh = 0x4028, PM2VDACData = 0x4030;
constexpr CARD32 ChipConfig = 0x0070;
constexpr unsigned long refClock = 14318; // kHz
constexpr CARD8 pllLocked = 0x10;
// A PLL that never reports lock costs 100 status reads, after which setup goes on and the caller
// is not told.
constexpr int lockReads = 100;

bool IsV() {
    return coprotype == PERMEDIA2V;
}

// Bit 1 of the chip configuration hands the display to the VGA core.
void LeaveVGA() {
    const CARD32 config = GLINT_READ_REG(ChipConfig);
    GLINT_SLOW_WRITE_REG(config & ~0x2u, ChipConfig);
}

void WaitForLock(CARD32 status) {
    for (int i = 0; i < lockReads; i++)
        if (glintInPM2DACIndReg(status) & pllLocked) return;
}

// A PLL programmed through its three registers, the last with the enable
// bit, and its status read until it locks.
void ProgramPll(int clock, CARD32 first, CARD8 reset, CARD32 status) {
    unsigned char m, n, p;
    PM2DAC_CalculateMNPCForClock(static_cast<unsigned long>(clock), refClock, &m, &n, &p);
    // Both reset values in use, 0 and 6, have bit 3 clear, so the PLL is off while its dividers
    // change; p | 8 switches it on with the new set.
    glintOutPM2IndReg(first + 2, 0, reset);
    glintOutPM2IndReg(first, 0, m);
    glintOutPM2IndReg(first + 1, 0, n);
    glintOutPM2IndReg(first + 2, 0, p | 8);
    WaitForLock(status);
}

} // namespace

// Only the low eight bits of the index are sent. On the 2v the caller selects the page through
// PM2VDACIndexHigh beforehand and puts it back to 0.
void glintOutPM2IndReg(CARD32 index, CARD8 mask, CARD8 data) {
    const CARD32 indexReg = IsV() ? PM2VDACIndexLow : PM2DACIndex;
    const CARD32 dataReg = IsV() ? PM2VDACData : PM2DACData;
    GLINT_SLOW_WRITE_REG(index & 0xFF, indexReg);
    // Bits set in mask keep their old value and data is ORed over them: mask 0xF0, old 0xA5 and
    // data 0x03 give 0xA3. With a mask of 0 the register is not read.
    const CARD8 keep = mask ? static_cast<CARD8>(mask & GLINT_READ_REG(dataReg)) : 0;
    GLINT_SLOW_WRITE_REG(static_cast<CARD8>(data | keep), dataReg);
}

CARD8 glintInPM2DACIndReg(CARD32 index) {
    GLINT_SLOW_WRITE_REG(index & 0xFF, IsV() ? PM2VDACIndexLow : PM2DACIndex);
    return static_cast<CARD8>(GLINT_READ_REG(IsV() ? PM2VDACData : PM2DACData));
}

// Tries the divider sets in turn and returns the nearest clock in kHz, or 0 if none comes within
// 100000 of the request. From 14318, n of 2 and m of 21 give a VCO of 150339, inside the window,
// and p of 1 halves that to 75169; m of 20 gives 143180 and is passed over.
unsigned long PM2DAC_CalculateMNPCForClock(unsigned long ReqClock, unsigned long RefClock,
                                           unsigned char* rm, unsigned char* rn,
                                           unsigned char* rp) {
    // Defined outputs even when no divider set qualifies.
    *rm = *rn = *rp = 0;
    const auto req = static_cast<std::uint32_t>(ReqClock);
    const auto ref = static_cast<std::uint32_t>(RefClock);
    std::uint32_t best = 100000, clock = 0;
    for (std::uint32_t n = 2; n <= 14; n++)
        for (std::uint32_t m = 2; m <= 255; m++) {
            const std::uint32_t vco = ref * m / n;
            if (vco < 150000 || vco > 300000) continue;
            for (std::uint32_t p = 0; p <= 4; p++) {
                const std::uint32_t candidate = vco >> p;
                const std::uint32_t d = req > candidate ? req - candidate : candidate - req;
                // Strictly nearer, so among equal results the first one stays, with the smallest n
                // and then the smallest m.
                if (d < best) {
                    *rm = static_cast<unsigned char>(m);
                    *rn = static_cast<unsigned char>(n);
                    *rp = static_cast<unsigned char>(p);
                    best = d;
                    clock = candidate;
                }
            }
        }
    return clock;
}

void PM2DACGlintSetClock(int clock) {
    ProgramPll(clock, 0x20, 0, 0x29);
}

void PM2DACGlintSetMClock(int clock) {
    ProgramPll(clock, 0x30, 6, 0x33);
}

void PM2DACInit(int clock) {
    LeaveVGA();
    glintOutPM2IndReg(0x1E, 0, OFLG_ISSET(OPTION_SYNC_ON_GREEN, &glintInfoRec.options) ? 0x3E : 2);
    glintOutPM2IndReg(0x19, 0, 0);
    static const struct {
        int bpp;
        CARD8 format;
    } formats[] = {{8, 0x30}, {15, 0xB4}, {16, 0xB6}, {24, 0xB9}, {32, 0xB8}};
    // Matched on cvnbpp and not on bitsPerPixel, because 15 and 16 share 16-bit pixels but take
    // different formats. A value outside the table leaves the register alone.
    for (const auto& f : formats)
        if (f.bpp == cvnbpp) glintOutPM2IndReg(0x18, 0, f.format);
    PM2DACGlintSetClock(clock);
}

// The result has to land within 1000 kHz of the request. For 32500 from 14318 the first hit is f
// 9, d 1, p 1: 128862 / 4 is 32215, off by 285, which becomes the new window. d 2 with p 0 gives
// 32215 again and is refused, since both comparisons are strict.
unsigned long PM2VDAC_CalculateClock(unsigned long ReqClock, unsigned long RefClock,
                                     unsigned char* prescale, unsigned char* feedback,
                                     unsigned char* postscale) {
    constexpr std::uint32_t shift[2] = {1, 2};
    *prescale = *feedback = *postscale = 0;
    const auto req = static_cast<std::uint32_t>(ReqClock);
    const auto ref = static_cast<std::uint32_t>(RefClock);
    std::uint32_t best = 1000, clock = 0;
    for (std::uint32_t f = 1; f <= 255; f++)
        for (std::uint32_t d = 1; d <= 255; d++)
            for (std::uint32_t p = 0; p <= 1; p++) {
                const std::uint32_t candidate = ref * f / (d << shift[p]);
                // Unsigned on purpose: a candidate below the best difference
                // never qualifies.
                if (req > candidate - best && req < candidate + best) {
                    *prescale = static_cast<unsigned char>(d);
                    *feedback = static_cast<unsigned char>(f);
                    *postscale = static_cast<unsigned char>(p);
                    best = req > candidate ? req - candidate : candidate - req;
                    clock = candidate;
                }
            }
    return clock;
}

void PM2VDACGlintSetClock(int clock) {
    unsigned char d, f, p;
    // Half the pixel clock is requested, so 65000 searches for 32500.
    PM2VDAC_CalculateClock(static_cast<unsigned long>(clock / 2), refClock, &d, &f, &p);
    GLINT_SLOW_WRITE_REG(2, PM2VDACIndexHigh);
    glintOutPM2IndReg(0x201, 0, d);
    glintOutPM2IndReg(0x202, 0, f);
    glintOutPM2IndReg(0x203, 0, p);
    GLINT_SLOW_WRITE_REG(0, PM2VDACIndexHigh);
}

// Writes page 0 registers without selecting the page, so the high index register has to be 0 on
// entry, as PM2VDACGlintSetClock leaves it.
void PM2VDACInit(int clock) {
    LeaveVGA();
    glintOutPM2IndReg(0x00, 0, 1);
    static const struct {
        int bpp;
        CARD8 format, mode;
    } formats[] = {{8, 0, 0x0E}, {15, 1, 0x61}, {16, 1, 0x70}, {24, 4, 0x20}, {32, 2, 0x20}};
    for (const auto& f : formats)
        if (f.bpp == cvnbpp) {
            glintOutPM2IndReg(0x03, 0, f.format);
            glintOutPM2IndReg(0x04, 0, f.mode);
        }
    PM2VDACGlintSetClock(clock);
}
