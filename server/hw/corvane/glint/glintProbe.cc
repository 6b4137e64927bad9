// Finding a GLINT or Permedia board on PCI, mapping its registers, sizing
// its memory and settling depth, clocks, modes and pitch for it.
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/os2/os2io.h"
#include "hw/corvane/os2/os2pci.h"
#include "os/opaque.h"
#include "os/os.h"
#include "platform/machine/machine.h"

// Turns a PCI scan into a filled glintInfoRec and the chip globals that the mode and DAC code
// branch on. glintProbe runs GlintProbeBoard, where order matters: the board is chosen and its
// registers mapped before memory size and RAMDAC are read from it, the depth is settled before
// modes are checked against memory, and the pitch follows from the modes that remain. coprotype,
// set while scanning, steers nearly all later steps. The slow write helpers at the end hold a
// register write back until the chip's input FIFO has room.
int coprotype = -1;
Bool glintGamma = FALSE;
volatile void* GLINTMMIOBase = nullptr;
unsigned long glintLBBase = 0;
// The raw FBMemoryCtl word, not a byte count; SizeMemory takes the size from its top three bits.
// GLINTLocalBufferSize is likewise a raw register word, while glintLBvideoRam is in KB.
CARD32 GLINTFrameBufferSize = 0;
CARD32 GLINTLocalBufferSize = 0;
int glintLBvideoRam = 0;
// Stays 0 on the Permedia 2 family, where no external RAMDAC is looked for. The value 0x121C
// changes the depth rules in SetDepth and the RAMDAC control value in glintCalcCRTCRegs.
unsigned long ibm_id = 0;
Bool VGAcore = FALSE;
Bool UsePCIRetry = FALSE;
// The chip's code for the pitch, not the pitch itself, which is in displayWidth. SetPitch sets the
// two together and they have to keep matching.
int pprod = 0;
pointer glintVideoMem = nullptr;
pointer vgaBase = nullptr;

// The configuration keywords: the display and visual sections' are the
// layer's own; a device section may use every one of its keywords.
const int glintValidTokens[] = {CHIPSET, CLOCKS, OPTION, VIDEORAM, CLOCKPROG, BIOSBASE, MEMBASE, 0};

namespace {

struct PitchCode {
    int width, code;
};
template <std::size_t N>
constexpr std::array<int, 129> MakePitchTable(const PitchCode (&codes)[N]) {
    // Slot i stands for a width of 32 * i pixels, so 129 slots reach 4096. A width without a code
    // holds -1, which cannot be confused with a real code; {1024, 0x6} ends up as 6 in slot 32.
    std::array<int, 129> t{};
    for (int& e : t)
        e = -1;
    for (const PitchCode& c : codes)
        t[c.width / 32] = c.code;
    return t;
}

// Widths the chip cannot express are simply absent: there is no 480, so a frame that wide gets a
// pitch of 512. New entries must be multiples of 32 and at most 4096, or they land in the wrong
// slot or outside the table.
constexpr PitchCode glintPitches[] = {
    {32, 0x1},     {64, 0x2},     {96, 0xA},    {128, 0x3},   {160, 0xB},    {192, 0x13},
    {224, 0x53},   {256, 0x4},    {288, 0xC},   {320, 0x14},  {352, 0x54},   {384, 0x1C},
    {416, 0x5C},   {448, 0x9C},   {512, 0x5},   {544, 0xD},   {576, 0x15},   {608, 0x55},
    {640, 0x1D},   {672, 0x5D},   {704, 0x9D},  {768, 0x25},  {800, 0x65},   {832, 0xA5},
    {896, 0xE5},   {1024, 0x6},   {1056, 0xE},  {1088, 0x16}, {1120, 0x56},  {1152, 0x1E},
    {1184, 0x5E},  {1216, 0x9E},  {1280, 0x26}, {1312, 0x66}, {1344, 0xA6},  {1408, 0xE6},
    {1536, 0x2E},  {1568, 0x6E},  {1600, 0xAE}, {1664, 0xEE}, {1792, 0x12E}, {2048, 0x7},
    {2112, 0x17},  {2144, 0x57},  {2176, 0x1F}, {2208, 0x5F}, {2240, 0x9F},  {2304, 0x27},
    {2336, 0x67},  {2368, 0xA7},  {2432, 0xE7}, {2560, 0x2F}, {2592, 0x6F},  {2624, 0xAF},
    {2688, 0xEF},  {2816, 0x12F}, {3072, 0x37}, {3104, 0x77}, {3136, 0xB7},  {3200, 0xF7},
    {3328, 0x137}, {3584, 0x177}, {4096, 0x3F},
};
// Ends at 2048, so slots 65 to 128 of the Permedia table stay -1 and a wider frame has no pitch.
constexpr PitchCode permediaPitches[] = {
    {32, 0x1},     {64, 0x9},     {96, 0x49},    {128, 0x4A},   {160, 0x52},  {192, 0x92},
    {224, 0x53},   {256, 0x93},   {288, 0x5B},   {320, 0x9B},   {384, 0xDB},  {416, 0x5C},
    {448, 0x9C},   {512, 0xDC},   {544, 0x64},   {576, 0xA4},   {640, 0xE4},  {768, 0x124},
    {800, 0x65},   {832, 0xA5},   {896, 0xE5},   {1024, 0x125}, {1056, 0x6D}, {1088, 0xAD},
    {1152, 0xED},  {1280, 0x12D}, {1536, 0x16D}, {1568, 0x6E},  {1600, 0xAE}, {1664, 0xEE},
    {1792, 0x12E}, {2048, 0x16E},
};

} // namespace

const std::array<int, 129> partprod500TX = MakePitchTable(glintPitches);
const std::array<int, 129> partprodPermedia = MakePitchTable(permediaPitches);

namespace {

struct Chip {
    CARD16 vendor, device;
    const char* name;
    int type; // 0: a companion
};
// Vendor and device must both match. A type of 0 sends the function to the companion slot in
// FindBoard and leaves coprotype as it is.
constexpr Chip chips[] = {
    {0x3D3D, 0x0001, "GLINT 300SX", GLINT300SX},
    {0x3D3D, 0x0002, "GLINT 500TX", GLINT500TX},
    {0x3D3D, 0x0003, "GLINT Delta", 0},
    {0x3D3D, 0x0004, "GLINT Permedia", PERMEDIA},
    {0x3D3D, 0x0006, "GLINT MX", GLINTMX},
    {0x3D3D, 0x0007, "GLINT Permedia 2", PERMEDIA2},
    {0x3D3D, 0x0008, "GLINT Gamma", 0},
    {0x3D3D, 0x0009, "GLINT Permedia 2v", PERMEDIA2V},
    {0x104C, 0x3D04, "TI chip GLINT Permedia", PERMEDIA},
    {0x104C, 0x3D07, "TI chip GLINT Permedia 2", TIPERMEDIA2},
};
constexpr CARD16 gammaDevice = 0x0008;

const Chip* FindChip(const PciConfigRec& rec) {
    for (const Chip& c : chips)
        if (c.vendor == rec.vendor() && c.device == rec.device()) return &c;
    return nullptr;
}

// The other fields mean something only while have is true, as FindBoard drops a board by clearing
// that flag alone. base0 is the raw base register, flag bits included.
struct Found {
    bool have = false;
    PCITAG tag = 0;
    CARD32 base0 = 0;
    int bus = 0, card = 0, func = 0;
};

const char* Name() {
    return glintInfoRec.name;
}

constexpr CARD32 InFIFOSpace = 0x0018;
constexpr CARD32 LBMemoryCtl = 0x1000;
constexpr CARD32 FBMemoryCtl = 0x1800;
constexpr CARD32 PMMemConfig = 0x10C0;
constexpr CARD32 PMRomControl = 0x1040;
constexpr CARD32 ChipConfig = 0x0070;
constexpr CARD32 PMRetryA = 0x0868, PMRetryB = 0x0068;
constexpr int fifoWaitMs = 1000;

// Steps 1 to 3: the primary chip and its companion, the last board seen
// winning.
bool FindBoard(Found* primary, Found* companion) {
    PciConfigRec** list = cvnscanpci(glintInfoRec.scrnIndex);
    if (!list) {
        cvnInfoF("%s %s: no PCI configuration space found, so no board to probe\n", "(--)", Name());
        return false;
    }
    int firstCard = -1;
    for (int i = 0; list[i]; i++) {
        const PciConfigRec& rec = *list[i];
        // Bits 0 and 1 of the PCI command register enable I/O and memory decoding. A function with
        // either one off is passed over, so a board left disabled is not found.
        if ((rec.command & 3) != 3) continue;
        const Chip* chip = FindChip(rec);
        if (!chip) continue;
        if (firstCard < 0) {
            firstCard = rec.card;
        } else if (rec.card != firstCard) {
            // A chip and a companion from different cards must not be paired. If card 3 held both
            // and card 5 now shows a main chip, card 3's companion is dropped and the chip below
            // overwrites the primary; if card 5 shows a companion first, card 3's chip and
            // coprotype are dropped instead.
            cvnInfoF("%s %s: found second board based on GLINT will use information from there\n",
                     "(--)", Name());
            if (chip->type)
                companion->have = false;
            else {
                primary->have = false;
                coprotype = -1;
            }
            firstCard = rec.card;
        }
        if (cvnVerbose)
            cvnInfoF("%s %s: found %s at card #%d func #%d with base 0x%x\n", "(--)", Name(),
                     chip->name, rec.card, rec.func, rec.base[0]);
        if (chip->device == gammaDevice && chip->vendor == 0x3D3D) glintGamma = TRUE;
        Found& f = chip->type ? *primary : *companion;
        f.have = true;
        f.tag = pcibusTag(static_cast<CARD8>(rec.bus), static_cast<CARD8>(rec.card),
                          static_cast<CARD8>(rec.func));
        f.base0 = rec.base[0];
        f.bus = rec.bus;
        f.card = rec.card;
        f.func = rec.func;
        if (chip->type) coprotype = chip->type;
    }
    // True only says that the bus could be scanned. Whether a chip was found is in primary->have,
    // which the caller checks.
    return true;
}

// I/O ports are open just for the one access, so callers need not enable them and must not count
// on them staying enabled afterwards.
CARD32 ReadConfig(PCITAG tag, CARD32 reg) {
    cvnEnableIOPorts(glintInfoRec.scrnIndex);
    const CARD32 v = pcibusRead(tag, reg);
    cvnDisableIOPorts(glintInfoRec.scrnIndex);
    return v;
}

// Step 5: a companion whose registers sit on the other side of bit 17 is
// moved beside the primary's region.
void FixCompanionBase(const Found& primary, Found* companion) {
    // The exclusive OR leaves bit 17 set only when the two addresses differ there; when they agree
    // nothing is written.
    if (!((companion->base0 ^ primary.base0) & 0x20000)) return;
    cvnEnableIOPorts(glintInfoRec.scrnIndex);
    CARD32 base = pcibusRead(primary.tag, coprotype == PERMEDIA ? 0x20 : 0x1C);
    // Adding 0x20000 flips bit 17. With the primary at 0xE0000000 and a region at 0xE0120000, the
    // companion goes to 0xE0140000, whose bit 17 is clear like the primary's.
    if ((base ^ primary.base0) & 0x20000) base += 0x20000;
    pcibusWrite(companion->tag, 0x10, 0xFFFFFFFF);
    (void)pcibusRead(companion->tag, 0x10);
    pcibusWrite(companion->tag, 0x10, base);
    // Register 0x30 is the expansion ROM base in PCI configuration space; ending on 0 clears its
    // enable bit, so the ROM no longer decodes an address.
    pcibusWrite(primary.tag, 0x30, 0xFFFFFFFF);
    (void)pcibusRead(primary.tag, 0x30);
    pcibusWrite(primary.tag, 0x30, 0);
    cvnDisableIOPorts(glintInfoRec.scrnIndex);
    // The mapping that follows uses this field, so it has to hold the new address and not the
    // scanned one.
    companion->base0 = base;
}

// The low four bits of a memory base register are flags and not part of the address.
pointer PhysicalAddress(CARD32 base) {
    return reinterpret_cast<pointer>(static_cast<std::uintptr_t>(base & ~0xFu));
}

// The size in KB the frame buffer's region decodes, found the usual way:
// all ones written, the address bits that stick read back, the base put
// back.  0 when the region does not answer.
int FrameRegionKB(PCITAG tag) {
    cvnEnableIOPorts(glintInfoRec.scrnIndex);
    const CARD32 base = pcibusRead(tag, 0x18);
    pcibusWrite(tag, 0x18, 0xFFFFFFFF);
    const CARD32 mask = pcibusRead(tag, 0x18) & ~0xFu;
    // Until this write the region decodes at a false address, so nothing may touch the frame
    // buffer between the probe write and here.
    pcibusWrite(tag, 0x18, base);
    cvnDisableIOPorts(glintInfoRec.scrnIndex);
    if (!mask) return 0;
    // The lowest address bit that sticks gives the size: a mask of 0xFF800000 inverts and
    // increments to 0x800000, which is 8192 KB.
    const CARD32 bytes = ~mask + 1;
    return bytes >= 1024 ? static_cast<int>(std::min<CARD32>(bytes / 1024, 1u << 21)) : 0;
}

// The Permedia's memory word counts in steps of 2 MB, so a smaller board
// reads as 2 MB: the frame buffer's region bounds what is believed.
void SizeMemory(PCITAG primary) {
    const bool glint = IsGlintFamily(coprotype);
    // A configured size is taken as it stands, and neither the memory word nor the region is
    // consulted. The local buffer is still read from the chip on GLINT.
    if (glintInfoRec.videoRam) {
        cvnInfoF("%s %s: videoram : %dk\n", "(**)", Name(), glintInfoRec.videoRam);
    } else {
        if (glint) {
            GLINTFrameBufferSize = GLINT_READ_REG(FBMemoryCtl);
            // A power of two from the top three bits: 0 means 1024 KB and 3 means 8192 KB.
            glintInfoRec.videoRam = 1024 << ((GLINTFrameBufferSize >> 29) & 7);
        } else {
            const CARD32 config = GLINT_READ_REG(PMMemConfig);
            // A linear count from bits 29 and 30: 0 means 2048 KB and 3 means 8192 KB.
            glintInfoRec.videoRam = static_cast<int>(((config >> 29) & 3) + 1) * 2048;
        }
        const int region = FrameRegionKB(primary);
        // The region can only lower the figure. A region of 0, meaning no answer, is ignored, and
        // a larger one does not raise the size.
        if (region > 0 && region < glintInfoRec.videoRam) {
            cvnInfoF("%s %s: memory configuration says %dk, the frame buffer region holds %dk\n",
                     "(--)", Name(), glintInfoRec.videoRam, region);
            glintInfoRec.videoRam = region;
        }
        cvnInfoF("%s %s: videoram : %dk\n", "(--)", Name(), glintInfoRec.videoRam);
    }
    if (glint) {
        GLINTLocalBufferSize = GLINT_READ_REG(LBMemoryCtl);
        glintLBvideoRam = 1024 << ((GLINTLocalBufferSize >> 24) & 7);
        cvnInfoF("%s %s: localbuffer ram : %dk\n", "(--)", Name(), glintLBvideoRam);
    }
}

bool IdentifyRamdac() {
    if (IsPermedia2Family(coprotype)) {
        cvnInfoF("%s %s: Using builtin RAMDAC of Permedia 2 chip\n", "(--)", Name());
        return true;
    }
    // An id of 0 means that no supported RAMDAC answered and makes the probe fail. A nonzero id
    // missing from the switch below is reported as unknown but still accepted.
    ibm_id = glintIBMRGB_Probe();
    if (!ibm_id) {
        cvnInfoF("%s %s: GLINT TX/MX and Permedia are only supported with\n", "(--)", Name());
        cvnInfoF("%s %s: IBM RGB 526,526DB,524,624 or 640 RAMDAC\n", "(--)", Name());
        return false;
    }
    cvnInfoF("%s %s: ", "(--)", Name());
    switch (ibm_id) {
    case 0x280:
        cvnInfoF("Detected IBM 526DB Ramdac\n");
        break;
    case 0x2C0:
        cvnInfoF("Detected IBM 526 Ramdac\n");
        break;
    case 0x2E0:
    case 0x2F0:
        cvnInfoF("Detected IBM 524 Ramdac\n");
        break;
    case 0x30C0:
        cvnInfoF("Detected IBM 624 Ramdac\n");
        break;
    case 0x121C:
        cvnInfoF("Detected IBM 640 Ramdac\n");
        break;
    default:
        cvnInfoF("Detected unknown Ramdac with id 0x%lx\n", ibm_id);
        break;
    }
    return true;
}

void SetOptions() {
    static const int accepted[] = {
        OPTION_LEGEND,           OPTION_NOACCEL,     OPTION_SW_CURSOR,     OPTION_NO_PIXMAP_CACHE,
        OPTION_POWER_SAVER,      OPTION_BLOCK_WRITE, OPTION_PCI_RETRY,     OPTION_KAA_BENCHMARK,
        OPTION_KAA_NO_COLOR_EXP, OPTION_FIREGL_3000, OPTION_OVERCLOCK_MEM,
    };
    // The valid options have to be registered before cvnVerifyOptions compares the configured ones
    // with them.
    for (int token : accepted)
        OFLG_SET(token, &glintInfoRec.validOptions);
    if (coprotype == PERMEDIA2 || coprotype == TIPERMEDIA2)
        OFLG_SET(OPTION_SYNC_ON_GREEN, &glintInfoRec.validOptions);
    glintInfoRec.clockOptions |= CLOCK_OPTION_PROGRAMABLE;
    UsePCIRetry = OFLG_ISSET(OPTION_PCI_RETRY, &glintInfoRec.options);
    cvnVerifyOptions(&glintInfoRec.options, &glintInfoRec);
    // Static because glintInfoRec keeps the pointer after this function returns, and an array
    // because the field is not const.
    static char chipset[] = "glint";
    glintInfoRec.chipset = chipset;
}

// Leaves cvnbpp at 8, 15, 16, 24 or 32, and glintInfoRec with the matching depth and pixel size,
// or returns false. cvnbpp keeps 15 and 16 apart although both use 16-bit pixels, and the DAC
// setup relies on that difference.
bool SetDepth() {
    // Without -bpp: the configured pixel size when it is wider than the
    // depth (24 in 32-bit pixels), else the depth.
    if (cvnbpp < 0)
        cvnbpp = glintInfoRec.bitsPerPixel > glintInfoRec.depth ? glintInfoRec.bitsPerPixel
                                                                : glintInfoRec.depth;
    if (!cvnweight.red || !cvnweight.green || !cvnweight.blue)
        cvnweight = {static_cast<CARD16>(glintInfoRec.weight.red),
                     static_cast<CARD16>(glintInfoRec.weight.green),
                     static_cast<CARD16>(glintInfoRec.weight.blue)};
    if (IsGlintFamily(coprotype)) {
        // The replacements run before the switch, so depth, weight and pixel size come from the
        // mode actually used. With the 640 a request for 15 becomes 16, with the other RAMDACs 16
        // becomes 15, and 24 becomes 32 with either.
        if (ibm_id == 0x121C) {
            if (cvnbpp == 15) {
                cvnInfoF("%s %s: Glint MX with IBM640 does not support 15bpp. Using 16bpp mode.\n",
                         "(**)", Name());
                cvnbpp = 16;
            }
        } else if (cvnbpp == 16) {
            cvnInfoF("%s %s: Glint 500TX/MX does not support 16bpp. Using 15bpp mode.\n", "(**)",
                     Name());
            cvnbpp = 15;
        }
        if (cvnbpp == 24) {
            cvnInfoF("%s %s: Glint 500TX/MX does not support 24bpp. Using 32bpp mode.\n", "(**)",
                     Name());
            cvnbpp = 32;
        }
    } else if (coprotype == PERMEDIA && cvnbpp == 24) {
        cvnInfoF("%s %s: Permedia does not support 24bpp. Using 32bpp mode.\n", "(**)", Name());
        cvnbpp = 32;
    }
    // Sets both copies of the colour weight along with depth and pixel size, so the driver record
    // and the global cannot disagree.
    auto set = [](int depth, int r, int g, int b, int bpp) {
        glintInfoRec.depth = depth;
        glintInfoRec.bitsPerPixel = bpp;
        glintInfoRec.weight = {r, g, b};
        cvnweight = {static_cast<CARD16>(r), static_cast<CARD16>(g), static_cast<CARD16>(b)};
    };
    switch (cvnbpp) {
    case 8:
        // A configured depth gives way to -bpp 8.
        glintInfoRec.depth = glintInfoRec.bitsPerPixel = 8;
        cvnweight.green = 8;
        break;
    case 15:
        set(15, 5, 5, 5, 16);
        break;
    case 16:
        set(16, 5, 6, 5, 16);
        break;
    case 24:
        set(24, 8, 8, 8, 24);
        break;
    case 32:
        set(24, 8, 8, 8, 32);
        break;
    default:
        ErrorF("Invalid bpp.\n");
        return false;
    }
    if (cvnbpp != 8) {
        // A negative class means that none was chosen. The driver's value is filled in first
        // because the server-wide default is copied from it, and an explicit choice is kept in
        // either place.
        if (glintInfoRec.defaultVisual < 0) glintInfoRec.defaultVisual = TrueColor;
        if (defaultColorVisualClass < 0) defaultColorVisualClass = glintInfoRec.defaultVisual;
    }
    return true;
}

void SetClocks() {
    static const int glintSpeeds[4] = {220000, 220000, 220000, 220000};
    static const int permediaSpeeds[4] = {200000, 100000, 50000, 50000};
    static const int permedia2Speeds[4] = {230000, 230000, 150000, 110000};
    const int* speeds = IsGlintFamily(coprotype) ? glintSpeeds
                        : coprotype == PERMEDIA  ? permediaSpeeds
                                                 : permedia2Speeds;
    // Only missing speeds are filled in; a positive configured one stays, even above the table's
    // value.
    for (int i = 0; i < 4; i++)
        if (glintInfoRec.dacSpeeds[i] <= 0) glintInfoRec.dacSpeeds[i] = speeds[i];
    const int bpp = glintInfoRec.bitsPerPixel;
    // The limit depends on pixel size, so SetDepth has to run first. With the defaults a Permedia
    // gets 200000 kHz at 8 bits and 50000 at 32, and a Permedia 2 gets 150000 at 24.
    glintInfoRec.maxClock = glintInfoRec.dacSpeeds[bpp <= 8    ? 0
                                                   : bpp <= 16 ? 1
                                                   : bpp <= 24 ? 2
                                                               : 3];
}

const std::array<int, 129>& PitchTable() {
    return IsGlintFamily(coprotype) ? partprod500TX : partprodPermedia;
}

// The pitch of a frame this wide: rounded up to a whole table step first,
// so that it is never narrower than the screen; -1 past the table.
int PitchFor(int width) {
    // A width of 1900 rounds up to 1920, which neither table has, and the search goes on to 2048.
    // The bound is tested before the lookup, so a width beyond 4096 never indexes past the array.
    const std::array<int, 129>& table = PitchTable();
    for (width = (width + 31) & ~31; width / 32 <= 128; width += 32)
        if (table[width / 32] != -1) return width;
    return -1;
}

// The video memory a frame of this size takes at the settled depth; a
// width past every pitch is left to the pitch step to refuse.
long long FrameBytes(int width, int height) {
    // Memory is charged by pitch, not by visible width: 1024x768 at 32 bits takes 3145728 bytes,
    // or 3072 KB, but a width of 1900 is charged as 2048. The product is 64-bit so that large
    // sizes do not overflow.
    const int pitch = PitchFor(width);
    if (pitch < 0) return 0;
    return static_cast<long long>(pitch) * height * (glintInfoRec.bitsPerPixel / 8);
}

// The modes form a closed ring, so the walk ends on returning to the start. It needs a non-null
// mode and counts a lone one as 1.
int RingLength(const ModeLineRec* first) {
    int n = 0;
    const ModeLineRec* m = first;
    do {
        n++;
        m = m->next;
    } while (m != first);
    return n;
}

// Step 18.  The walk counts the modes first, so that it ends after each
// was seen once whichever of them is deleted.
bool WalkModes() {
    cvnSetUpModes(&glintInfoRec);
    if (!glintInfoRec.modes) {
        ErrorF("No modes specified in the CVNConfig file.\n");
        return false;
    }
    ScreenDriverRec& d = glintInfoRec;
    const bool glint = IsGlintFamily(coprotype);
    ModeLineRec* mode = d.modes;
    for (int seen = 0, count = RingLength(mode); seen < count; seen++) {
        // Taken before any check, because the mode may be deleted below and its link could then no
        // longer be followed.
        ModeLineRec* next = mode->next;
        if (!cvnLookupMode(mode, &d, cvnVerbose)) {
            mode = next;
            continue;
        }
        // A virtual size of 0 sets no limit. The first accepted mode fills it in, so without a
        // configured size that mode becomes the limit: after 1024x768, a later 1280x1024 is
        // deleted while 800x600 stays.
        if ((d.virtualX > 0 && mode->HDisplay > d.virtualX) ||
            (d.virtualY > 0 && mode->VDisplay > d.virtualY)) {
            cvnInfoF("%s %s: Resolution %dx%d too large for virtual %dx%d\n", "(--)", Name(),
                     mode->HDisplay, mode->VDisplay, d.virtualX, d.virtualY);
            cvnDeleteMode(&d, mode);
            mode = next;
            continue;
        }
        // A width of 1366 leaves a remainder of 2 and is removed.
        if (mode->HDisplay % 4) {
            cvnInfoF("%s %s: Horizontal Resolution %d not divisible by a factor of 4, removing "
                     "modeline.\n",
                     "(**)", Name(), mode->HDisplay);
            cvnDeleteMode(&d, mode);
            mode = next;
            continue;
        }
        const int width = std::max(d.virtualX, mode->HDisplay);
        const int height = std::max(d.virtualY, mode->VDisplay);
        // The check covers the whole virtual screen and not just this mode, since that is the
        // frame that will be kept in memory.
        const long long need = FrameBytes(width, height);
        if (need > static_cast<long long>(d.videoRam) * 1024) {
            cvnInfoF("%s %s: Resolution %dx%d at %d bpp needs %lldk, more than the %dk of video "
                     "memory, removing modeline.\n",
                     "(--)", Name(), mode->HDisplay, mode->VDisplay, d.bitsPerPixel,
                     (need + 1023) / 1024, d.videoRam);
            // Said here: the display layer's refusal would not say why.
            if (mode->next == mode)
                FatalError("%s: none of the configured modes fits the board's %dk of video "
                           "memory at %d bits per pixel\n",
                           Name(), d.videoRam, d.bitsPerPixel);
            cvnDeleteMode(&d, mode);
            mode = next;
            continue;
        }
        d.virtualX = width;
        d.virtualY = height;
        if (glint) {
            // Deleting the successor until the mode follows itself empties the rest of the ring.
            // The loop must then stop, as count still includes the deleted modes and next may be
            // one of them.
            cvnInfoF("%s %s: 3Dlabs TX/MX only supports one modeline.\n", "(--)", Name());
            while (mode->next != mode)
                cvnDeleteMode(&d, mode->next);
            d.modes = mode;
            break;
        }
        mode = next;
    }
    if (!d.modes) FatalError("%s: none of the configured modes can be used\n", Name());
    return true;
}

// Step 19.
void SetPitch() {
    // Uses the virtual width, which is final only after WalkModes. A width with no pitch passed
    // the memory check there, because FrameBytes returns 0 for it, and is refused here.
    const int width = PitchFor(glintInfoRec.virtualX);
    // The message names the first width past the table.
    if (width < 0)
        FatalError("Can't handle pitch %d\n",
                   std::max((glintInfoRec.virtualX + 31) & ~31, 129 * 32));
    glintInfoRec.displayWidth = width;
    // For a pitch of 1024 this is 0x6 on GLINT and 0x125 on Permedia, so a code must never be
    // carried from one family to the other.
    pprod = PitchTable()[width / 32];
}

// The viewport: the configured origin, inside the virtual screen, the
// size of the first mode.
void SetViewport() {
    ScreenDriverRec& d = glintInfoRec;
    const int width = d.modes->HDisplay, height = d.modes->VDisplay;
    // With a virtual width of 1280 and a mode of 1024, the origin may run from 0 to 256; a
    // configured 300 becomes 256 and frameX1 is 1279. The inner max keeps the upper bound from
    // falling below 0, which std::clamp does not allow.
    d.frameX0 = std::clamp(d.frameX0, 0, std::max(d.virtualX - width, 0));
    d.frameY0 = std::clamp(d.frameY0, 0, std::max(d.virtualY - height, 0));
    d.frameX1 = d.frameX0 + width - 1;
    d.frameY1 = d.frameY0 + height - 1;
}

// Returns FALSE for a board that is found but cannot be driven, and ends the server if the scan
// turns up no main chip at all.
Bool GlintProbeBoard() {
    Found primary, companion;
    if (!FindBoard(&primary, &companion)) return FALSE;
    if (!primary.have) FatalError("No GLINT/PERMEDIA based card found\n");
    // The 300SX has no aperture the driver maps, and the others reach their
    // registers through the companion only.
    if (coprotype == GLINT300SX) {
        cvnInfoF("%s %s: GLINT 300SX boards are not supported\n", "(--)", Name());
        return FALSE;
    }
    if (!IsPermedia2Family(coprotype) && !companion.have) {
        cvnInfoF("%s %s: no GLINT Delta or Gamma found with the chip; the board is not supported\n",
                 "(--)", Name());
        return FALSE;
    }
    const int scrn = glintInfoRec.scrnIndex;
    // Turns on I/O and memory decoding in the command register, which has to be on before the
    // mapped registers can answer.
    cvnwritepci(scrn, primary.bus, primary.card, primary.func, 0x04, 3, 3);
    if (companion.have) {
        cvnwritepci(scrn, companion.bus, companion.card, companion.func, 0x04, 3, 3);
        FixCompanionBase(primary, &companion);
    }
    cvnEnableIOPorts(scrn);
    // Bit 2 of the command register lets the chip act as bus master. The read keeps the two decode
    // bits set just above.
    pcibusWrite(primary.tag, 0x04, pcibusRead(primary.tag, 0x04) | 0x4);
    cvnDisableIOPorts(scrn);

    // The Permedia 2 chips show their registers in their own first region; the others are reached
    // through the companion, so its address must already be corrected. Only GLINT has a separate
    // local buffer address to record.
    if (IsPermedia2Family(coprotype)) {
        GLINTMMIOBase = cvnMapVidMem(scrn, 0, PhysicalAddress(primary.base0), 0x40000);
        glintLBBase = 0;
    } else if (coprotype == PERMEDIA) {
        GLINTMMIOBase = cvnMapVidMem(scrn, 0, PhysicalAddress(companion.base0), 0x40000);
        glintLBBase = 0;
    } else {
        GLINTMMIOBase = cvnMapVidMem(scrn, 0, PhysicalAddress(companion.base0), 0x20000);
        glintLBBase = ReadConfig(primary.tag, 0x14);
        cvnInfoF("%s %s: Localbuffer address at 0x%lx\n", "(--)", Name(), glintLBBase);
    }
    glintInfoRec.memBase = ReadConfig(primary.tag, 0x18);
    cvnInfoF("%s %s: Framebuffer address at 0x%lx\n", "(--)", Name(), glintInfoRec.memBase);

    SizeMemory(primary.tag);
    // Needs the mapping made above. These settings are provisional, since glintInit writes both
    // registers again according to UsePCIRetry.
    if (IsPermedia2Family(coprotype)) {
        GLINT_SLOW_WRITE_WAIT();
        GLINT_WRITE_REG(1, PMRetryA);
        GLINT_SLOW_WRITE_WAIT();
        GLINT_WRITE_REG(3, PMRetryB);
    }
    if (!IdentifyRamdac()) return FALSE;
    if (IsPermediaFamily(coprotype)) {
        cvnInfoF("%s %s: Fitted Memory type is : %s\n", "(--)", Name(),
                 GLINT_READ_REG(PMRomControl) & 0x10 ? "SDRAM" : "SGRAM");
        // Recorded now because the DAC setup clears this bit when it takes the display over;
        // glintCleanUp needs to know how the board was found.
        VGAcore = (GLINT_READ_REG(ChipConfig) & 0x2) ? TRUE : FALSE;
        cvnInfoF("%s %s: VGA core is : %s\n", "(--)", Name(), VGAcore ? "Enabled" : "Disabled");
    }
    SetOptions();
    // Read before SetDepth, which replaces a negative cvnbpp; afterwards a depth asked for could
    // not be told from a default in the message.
    const bool asked = cvnbpp >= 0;
    if (!SetDepth()) return FALSE;
    cvnInfoF("%s %s: depth %d, %d bits per pixel\n", asked ? "(**)" : "(--)", Name(),
             glintInfoRec.depth, glintInfoRec.bitsPerPixel);
    SetClocks();
    if (IsGlintFamily(coprotype)) {
        if (glintInfoRec.virtualX > 0 || glintInfoRec.virtualY > 0)
            cvnInfoF("%s %s: Virtual coordinates - Not supported. Ignoring.\n", "(**)", Name());
        // With the size back at 0, the one mode that WalkModes keeps on GLINT sets the virtual
        // screen by itself.
        glintInfoRec.virtualX = glintInfoRec.virtualY = 0;
    }
    if (!WalkModes()) return FALSE;
    SetPitch();
    SetViewport();
    glintInfoRec.directMode = 0x401;
    // The enabling switch wins outright, while the power saver option gives way to the disabling
    // switch.
    if (DPMSEnabledSwitch ||
        (OFLG_ISSET(OPTION_POWER_SAVER, &glintInfoRec.options) && !DPMSDisabledSwitch))
        defaultDPMSEnabled = DPMSEnabled = TRUE;
    return TRUE;
}

// The record starts zeroed, so fields not assigned here are null or 0. The -1 indices and the
// 8-bit depth are placeholders until the configuration and the probe fill them in.
ScreenDriverRec GlintDriver() {
    ScreenDriverRec d{};
    d.configured = FALSE;
    d.tmpIndex = -1;
    d.scrnIndex = -1;
    d.Probe = glintProbe;
    d.Init = glintInitialize;
    d.ValidMode = glintValidMode;
    d.EnterLeaveVT = glintEnterLeaveVT;
    d.AdjustFrame = glintAdjustFrame;
    d.SwitchMode = glintSwitchMode;
    d.SetDPMSLevel = glintDPMSSet;
    d.EnterLeaveMonitor = NoopDDA<Bool>;
    d.EnterLeaveCursor = NoopDDA<Bool>;
    d.PrintIdent = glintPrintIdent;
    d.depth = 8;
    d.weight = {5, 6, 5};
    d.bitsPerPixel = 8;
    d.defaultVisual = PseudoColor;
    d.name = "GLINT";
    d.validTokens = glintValidTokens;
    d.patchLevel = 0;
    return d;
}

} // namespace

ScreenDriverRec glintInfoRec = GlintDriver();

void GLINT_SLOW_WRITE_WAIT() {
    // With room in the FIFO the call returns after a single read and never consults the clock.
    if (GLINT_READ_REG(InFIFOSpace)) return;
    const CARD32 start = GetTimeInMillis();
    // The signed difference survives a wrap of the millisecond counter: from 0xFFFFFF00 to
    // 0x00000100 it is still 512. A chip that leaves no room for more than a second ends the
    // server instead of hanging it.
    while (!GLINT_READ_REG(InFIFOSpace))
        if (static_cast<INT32>(GetTimeInMillis() - start) > fifoWaitMs)
            FatalError("%s: the chip's input FIFO never drains\n", Name());
}

void GLINT_SLOW_WRITE_REG(CARD32 value, CARD32 offset) {
    GLINT_SLOW_WRITE_WAIT();
    GLINT_WRITE_REG(value, offset);
}

Bool glintProbe() {
    return GlintProbeBoard();
}

// Reports a verdict only; the mode itself is not changed or removed here, whatever the messages
// announce.
Bool glintValidMode(ModeLineRec* mode, Bool, int) {
    if (mode->Flags & V_INTERLACE) {
        cvnInfoF("%s %s: Cannot support interlaced modes, deleting.\n", "(**)", Name());
        return FALSE;
    }
    // The limit applies to the first Permedia alone, and a width of exactly 1536 passes.
    if (coprotype == PERMEDIA && mode->HDisplay > 1536) {
        ErrorF("HDisplay is %d, cannot support HDisplay > 1536, deleting.\n", mode->HDisplay);
        return FALSE;
    }
    return TRUE;
}

void glintPrintIdent() {
    ErrorF("  %s: accelerated server for 3DLabs GLINT graphics adapters\n", glintInfoRec.name);
    ErrorF("(Patchlevel %d)\n", glintInfoRec.patchLevel);
}
