// The IBM RGB RAMDACs behind the chip's aperture: indexed access,
// identification, the per-mode pixel format and the two clock synthesisers.
#include <cstdint>
#include <initializer_list>

#include "hw/corvane/common/cvn.h"
#include "hw/corvane/glint/glint.h"

// Reaches the RAMDAC registers through an index and data pair: an index is written in two halves,
// then one byte is read or written at the data offset. The probe reads the product and revision
// bytes and leaves its finding in ActualDacId, so it has to run before a mode is set. Mode setting
// uses that id to pick the 640 or the 52x path, writes the pixel format for cvnbpp, then searches
// for clock dividers and writes them. On the 52x path the pixel and memory clocks are first moved
// apart so that neither sits near a multiple of the other.
CARD32 ActualDacId = 0;

namespace {

constexpr CARD32 IBMRGB_INDEX_LOW = 0x4020;
constexpr CARD32 IBMRGB_INDEX_HIGH = 0x4028;
constexpr CARD32 IBMRGB_INDEX_DATA = 0x4030;
constexpr CARD32 IBMRGB_INDEX_CONTROL = 0x4038;

void WaitWrite(CARD32 value, CARD32 offset) {
    GLINT_SLOW_WRITE_REG(value, offset);
}

CARD8 ReadByte(CARD32 offset) {
    return static_cast<CARD8>(GLINT_READ_REG(offset) & 0xFF);
}

// The revision is an int so that -1 stays distinct from every byte the chip can return.
struct DacVariant {
    CARD8 product;
    int revision; // -1: any
    CARD32 id;
};
// Ids 3 and 4 are absent here because the probe assigns them from a further register.
constexpr DacVariant dacVariants[] = {
    {0x01, -1, 0},   {0x02, 0xC0, 1}, {0x02, 0x80, 2}, {0x02, 0xF0, 8},
    {0x02, 0xE0, 9}, {0x30, 0xC0, 5}, {0x30, 0x80, 6}, {0x12, -1, 7},
};

bool KnownProduct(CARD8 product) {
    return product == 0x01 || product == 0x02 || product == 0x12 || product == 0x30;
}

// The two searches differ only in the multiplier's range and in what a
// post-divider of 0 gives.
template <bool RGB640>
unsigned long CalculateMNPC(unsigned long RefClock, unsigned long ReqClock, Bool IsPixClock,
                            unsigned long MinClock, unsigned long MaxClock, unsigned long* rM,
                            unsigned long* rN, unsigned long* rP, unsigned long* rC) {
    // The multiplier is m + 1, so this allows 3 to 128 for the 640 and 1 to 64 otherwise.
    constexpr std::uint32_t firstM = RGB640 ? 2 : 0, lastM = RGB640 ? 127 : 63;
    const auto ref = static_cast<std::uint32_t>(RefClock);
    const auto req = static_cast<std::int64_t>(static_cast<std::uint32_t>(ReqClock));
    // On entry rP holds the smallest post-divider allowed. It is read once here because the search
    // overwrites it with each better result.
    const std::uint32_t firstP = static_cast<std::uint32_t>(*rP);
    // Only a clock less than 100000 units from the request is accepted. With no such clock the
    // outputs keep the caller's values and the result is 0.
    std::int64_t bestDiff = 100000;
    std::uint32_t best = 0;
    for (std::uint32_t n = 0; n <= 63; n++) {
        const std::uint32_t R = ref / (n + 1);
        // R only falls as n grows, so no later n can pass either.
        if (R < 10000) break;
        for (std::uint32_t m = firstM; m <= lastM; m++) {
            const std::uint32_t VCO = R * (m + 1);
            if (VCO < MinClock || VCO > MaxClock) continue;
            for (std::uint32_t p = firstP; p <= 4; p++) {
                std::uint32_t clock;
                // A nonzero p divides by 2p: 2, 4, 6 or 8. Multiplying before dividing avoids the
                // rounding already lost in R.
                if (p > 0)
                    clock = ref * (m + 1) / (2 * p * (n + 1));
                else
                    clock = RGB640 ? ref * (m + 1) / (n + 1) : VCO;
                std::int64_t d = static_cast<std::int64_t>(clock) - req;
                if (d < 0) {
                    // A pixel clock may not fall below the request, while another clock may miss
                    // on either side.
                    if (IsPixClock) continue;
                    d = -d;
                }
                // The strict comparison keeps the first of equally close settings, so the loop
                // order decides ties.
                if (d < bestDiff) {
                    *rM = m;
                    *rN = n;
                    *rP = p;
                    *rC = VCO > 1280000 ? 2 : 1;
                    best = clock;
                    bestDiff = d;
                    if (d == 0) return clock;
                }
            }
        }
    }
    return best;
}

// Format codes of the 640 by bits per pixel.
int Init640(int clock) {
    constexpr struct {
        CARD16 index;
        CARD8 value;
    } fixed[] = {{0x09, 0}, {0x0B, 7},    {0x0D, 6},    {0x0E, 5},
                 {0x0F, 0}, {0xF0, 0xFF}, {0xF1, 0xFF}, {0xF2, 0x0F}};
    for (const auto& f : fixed)
        glintOutIBMRGBIndReg(f.index, 0, f.value);
    int k;
    switch (cvnbpp) {
    case 8:
        for (CARD16 i = 0x02; i <= 0x05; i++)
            glintOutIBMRGBIndReg(i, 0, 0);
        glintOutIBMRGBIndReg(0x08, 0, 3);
        k = 3;
        break;
    case 15:
    case 16:
        // 15 and 16 bits per pixel get identical values here; the default case takes every depth
        // other than 8, 15 and 16.
        glintOutIBMRGBIndReg(0x02, 0, 0x10);
        glintOutIBMRGBIndReg(0x03, 0, 0x11);
        glintOutIBMRGBIndReg(0x04, 0, 0);
        glintOutIBMRGBIndReg(0x05, 0, 0);
        glintOutIBMRGBIndReg(0x08, 0, 2);
        k = 5;
        break;
    default:
        glintOutIBMRGBIndReg(0x02, 0, 0x30);
        glintOutIBMRGBIndReg(0x03, 0, 0x31);
        glintOutIBMRGBIndReg(0x04, 0, 0x32);
        glintOutIBMRGBIndReg(0x05, 0, 0x33);
        glintOutIBMRGBIndReg(0x08, 0, 1);
        k = 9;
        break;
    }
    // Sixteen groups of four registers, 0x100 to 0x13F: the first of each takes the depth's code
    // k, the rest 0.
    for (CARD16 i = 0x100; i <= 0x13C; i += 4) {
        glintOutIBMRGBIndReg(i, 0, static_cast<CARD8>(k));
        glintOutIBMRGBIndReg(i + 1, 0, 0);
        glintOutIBMRGBIndReg(i + 2, 0, 0);
        glintOutIBMRGBIndReg(i + 3, 0, 0);
        for (CARD8 v : {0, 0, 0, 0x44})
            glintOutIBMRGBIndReg(i + 0x100, 0, v);
    }
    unsigned long m = 0, n = 0, p = 0, c = 0;
    // Clocks are in kHz here. With a 40000 reference, a request for 110000 ends at n = 1, m = 10,
    // p = 1: 40000 * 11 / (2 * 2) is exact.
    RGB640_CalculateMNPCForClock(glintGamma ? 28322 : 40000, static_cast<unsigned long>(clock),
                                 TRUE, 65000, 220000, &m, &n, &p, &c);
    glintOutIBMRGBIndReg(0x17, 0, 0);
    glintOutIBMRGBIndReg(0x0A, 0, 0xC0);
    glintOutIBMRGBIndReg(0x11, 0, static_cast<CARD8>(m));
    glintOutIBMRGBIndReg(0x10, 0, static_cast<CARD8>(n));
    // The register takes the real divisor 2p, where the 52x path writes p itself.
    glintOutIBMRGBIndReg(0x12, 0, static_cast<CARD8>(2 * p));
    glintOutIBMRGBIndReg(0x13, 0, static_cast<CARD8>(c | 4));
    return 1;
}

int Init52x(int clock) {
    const bool glint = IsGlintFamily(coprotype);
    if (glint) {
        glintOutIBMRGBIndReg(0x70, 0, 0x11);
        glintOutIBMRGBIndReg(0x71, 0, 0x45);
    } else {
        glintOutIBMRGBIndReg(0x70, 0, 0x10);
        glintOutIBMRGBIndReg(0x71, 0, cvnbpp == 32 ? 0x05 : 0x45);
    }
    glintOutIBMRGBIndReg(0x72, 0, 0);
    if (glint)
        glintOutIBMRGBIndReg(0x02, 0xF0, 0x87);
    else
        glintOutIBMRGBIndReg(0x02, 0, 1);
    for (CARD16 i = 0x03; i <= 0x07; i++)
        glintOutIBMRGBIndReg(i, 0, 0);
    glintOutIBMRGBIndReg(0x30, 0, 0x20);
    // A mask of 0xF8 keeps the register's upper five bits and replaces the lower three. 15 and 16
    // bits share code 4 and differ only in register 0x0C.
    switch (cvnbpp) {
    case 8:
        glintOutIBMRGBIndReg(0x0A, 0xF8, 3);
        glintOutIBMRGBIndReg(0x0B, 0, 0);
        break;
    case 15:
        glintOutIBMRGBIndReg(0x0A, 0xF8, 4);
        glintOutIBMRGBIndReg(0x0C, 0, 0xC5);
        break;
    case 16:
        glintOutIBMRGBIndReg(0x0A, 0xF8, 4);
        glintOutIBMRGBIndReg(0x0C, 0, 0xC7);
        break;
    case 32:
        glintOutIBMRGBIndReg(0x0A, 0xF8, 6);
        glintOutIBMRGBIndReg(0x0E, 0, 3);
        break;
    }
    // Other ids finish with the format alone; their clocks are not programmed here.
    if (ActualDacId != 1 && ActualDacId != 2 && ActualDacId != 5 && ActualDacId != 6) return 1;
    unsigned long reference = glint ? 40000000 : 14318200;
    unsigned long pixel = static_cast<unsigned long>(clock) * 1000;
    // Outside the glint family the top four bits of the register plus 10 divide 10^9: a field of 0
    // gives 100 MHz, 15 gives 40 MHz.
    unsigned long memory = glint ? 50000000 : 1000000000 / ((GLINT_READ_REG(0x0070) >> 28) + 10);
    // From here clocks count in units of 100 Hz, matching the search limits of 650000 and 2200000,
    // which are 65 and 220 MHz.
    reference /= 100;
    pixel /= 100;
    memory /= 100;
    // This may change both clocks, so it must come before either search.
    CheckRGBClockInteraction(&pixel, &memory);
    unsigned long m = 0, n = 0, p = 0, c = 0;
    RGB526_CalculateMNPCForClock(reference, pixel, TRUE, 650000, 2200000, &m, &n, &p, &c);
    glintOutIBMRGBIndReg(0x10, 0, 5);
    glintOutIBMRGBIndReg(0x11, 0, 0);
    glintOutIBMRGBIndReg(0x20, 0, static_cast<CARD8>(m));
    glintOutIBMRGBIndReg(0x21, 0, static_cast<CARD8>(n));
    glintOutIBMRGBIndReg(0x22, 0, static_cast<CARD8>(p));
    glintOutIBMRGBIndReg(0x23, 0, static_cast<CARD8>(c));
    glintOutIBMRGBIndReg(0x08, 0, 5);
    // Starting p at 1 rules out an undivided memory clock. With a 400000 reference and a 500000
    // request the search gives m = 4, n = 0, p = 2, and c = 2 because the VCO is 2000000.
    m = n = c = 0;
    p = 1;
    RGB526_CalculateMNPCForClock(reference, memory, FALSE, 650000, 2200000, &m, &n, &p, &c);
    // The memory clock has m in the higher register and n in the lower, the reverse of the pixel
    // clock's 0x20 and 0x21.
    glintOutIBMRGBIndReg(0x16, 0, static_cast<CARD8>(m));
    glintOutIBMRGBIndReg(0x15, 0, static_cast<CARD8>(n));
    glintOutIBMRGBIndReg(0x17, 0, static_cast<CARD8>(p));
    glintOutIBMRGBIndReg(0x18, 0, static_cast<CARD8>(c));
    return 1;
}

} // namespace

void glintOutIBMRGBIndReg(CARD16 index, CARD8 mask, CARD8 data) {
    WaitWrite(index & 0xFF, IBMRGB_INDEX_LOW);
    WaitWrite(index >> 8, IBMRGB_INDEX_HIGH);
    // A zero mask skips the read and replaces the whole byte. Otherwise the masked bits survive,
    // which relies on the index still selecting the same register for the write.
    const CARD8 keep = mask ? ReadByte(IBMRGB_INDEX_DATA) & mask : 0;
    WaitWrite((keep | data) & 0xFF, IBMRGB_INDEX_DATA);
}

CARD8 glintInIBMRGBIndReg(CARD16 index) {
    WaitWrite(index & 0xFF, IBMRGB_INDEX_LOW);
    WaitWrite(index >> 8, IBMRGB_INDEX_HIGH);
    return ReadByte(IBMRGB_INDEX_DATA);
}

unsigned long glintIBMRGB_Probe() {
    // The index is saved so that the caller finds the same register selected after the probe.
    const CARD8 savedLow = ReadByte(IBMRGB_INDEX_LOW);
    const CARD8 savedHigh = ReadByte(IBMRGB_INDEX_HIGH);
    WaitWrite(0, IBMRGB_INDEX_HIGH);
    WaitWrite(0, IBMRGB_INDEX_LOW);
    const CARD8 revision = ReadByte(IBMRGB_INDEX_DATA);
    WaitWrite(1, IBMRGB_INDEX_LOW);
    const CARD8 product = ReadByte(IBMRGB_INDEX_DATA);
    for (const DacVariant& v : dacVariants)
        if (v.product == product && (v.revision < 0 || v.revision == revision)) {
            ActualDacId = v.id;
            break;
        }
    unsigned long result = 0;
    if (KnownProduct(product)) {
        // Identification bytes should ignore writes. If the complements do not stick, the chip is
        // accepted; if they do, the old values are put back and the result stays 0.
        glintOutIBMRGBIndReg(0, 0, static_cast<CARD8>(~revision));
        glintOutIBMRGBIndReg(1, 0, static_cast<CARD8>(~product));
        const CARD8 rev2 = glintInIBMRGBIndReg(0), prod2 = glintInIBMRGBIndReg(1);
        if (rev2 == revision && prod2 == product) {
            // Product 0x02 with revision 0xC0 gives 0x2C0, or 0x102C0 when the test below adds its
            // flag.
            result = static_cast<unsigned long>(product) << 8 | revision;
            // Only the low half is needed, since the reads just above left the high half at 0.
            WaitWrite(0x70, IBMRGB_INDEX_LOW);
            if ((GLINT_READ_REG(IBMRGB_INDEX_DATA) & 3) == 3) {
                result += 0x10000;
                ActualDacId = revision == 0xE0 ? 4 : 3;
            }
        } else {
            glintOutIBMRGBIndReg(0, 0, revision);
            glintOutIBMRGBIndReg(1, 0, product);
        }
    }
    WaitWrite(savedLow, IBMRGB_INDEX_LOW);
    WaitWrite(savedHigh, IBMRGB_INDEX_HIGH);
    return result;
}

// Id 7, product 0x12, takes the 640 path and every other value, including the initial 0, the 52x
// path. The clock is in kHz.
int IBMRGB52x_Init_Stdmode(int clock) {
    return ActualDacId == 7 ? Init640(clock) : Init52x(clock);
}

unsigned long RGB640_CalculateMNPCForClock(unsigned long RefClock, unsigned long ReqClock,
                                           Bool IsPixClock, unsigned long MinClock,
                                           unsigned long MaxClock, unsigned long* rM,
                                           unsigned long* rN, unsigned long* rP,
                                           unsigned long* rC) {
    return CalculateMNPC<true>(RefClock, ReqClock, IsPixClock, MinClock, MaxClock, rM, rN, rP, rC);
}

unsigned long RGB526_CalculateMNPCForClock(unsigned long RefClock, unsigned long ReqClock,
                                           Bool IsPixClock, unsigned long MinClock,
                                           unsigned long MaxClock, unsigned long* rM,
                                           unsigned long* rN, unsigned long* rP,
                                           unsigned long* rC) {
    return CalculateMNPC<false>(RefClock, ReqClock, IsPixClock, MinClock, MaxClock, rM, rN, rP, rC);
}

void CheckRGBClockInteraction(unsigned long* A, unsigned long* B) {
    // In units of 100 Hz these are 2 MHz and 100 kHz.
    constexpr long window = 20000, step = 1000;
    // Each round moves the clocks 2000 apart or ends: bounded well past any
    // pair of clocks the synthesisers reach.
    constexpr int maxRounds = 100000;
    // The pointers are fixed once, so each result returns to its own clock even if the two cross.
    unsigned long* small = *A < *B ? A : B;
    unsigned long* large = small == A ? B : A;
    long S = static_cast<long>(*small), L = static_cast<long>(*large);
    // S must stay above 0, or h would never advance through its multiples.
    for (int round = 0; round < maxRounds && S > 0; round++) {
        bool again = false;
        // Looks for a multiple of S within the window of L and moves both clocks one step away
        // from it. From 500000 and 1000000, seven rounds give 507000 and 993000, which is 21000
        // below twice the smaller.
        for (long h = S; h - window <= L; h += S) {
            if (L > h + window) continue;
            if (L > h) {
                if (S <= step) break; // both stay above 0
                S -= step;
                L += step;
            } else {
                if (L <= step) break;
                S += step;
                L -= step;
            }
            again = L >= h - window;
            break;
        }
        if (!again) break;
    }
    *small = static_cast<unsigned long>(S);
    *large = static_cast<unsigned long>(L);
}

void glintIBMRGB_Init() {
    const CARD32 control = GLINT_READ_REG(IBMRGB_INDEX_CONTROL);
    // Clears bit 0 and drops whatever was read above the low byte.
    WaitWrite(control & 0xFE, IBMRGB_INDEX_CONTROL);
    WaitWrite(0, IBMRGB_INDEX_HIGH);
}
