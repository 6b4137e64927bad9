// The probe on every board profile: which chip it finds, what it maps and
// reads, the RAMDAC and memory it reports, and what it refuses.
#include "unit/hw_glint/glint_fixture.h"

namespace {

using Probe = GlintBoard;

// What one healthy board must report. The text members are pieces of log lines and not whole ones,
// so a row can leave out the base address or the line end.
struct BoardCase {
    const char* profile;
    int type;
    const char* chipLine; // the primary's, at verbosity 1
    bool localBuffer;     // GLINT types map it
    const char* dacLine;
    const char* memoryLine;
    int func; // the primary's
};
// In the rows with a Delta or Gamma the companion holds function 0, so the primary sits at
// function 1. The Permedia 2 keeps its built-in RAMDAC even beside a Delta, whereas the Permedia
// and the GLINT types use an external IBM part.
const BoardCase boardCases[] = {
    {"permedia2", PERMEDIA2, "found GLINT Permedia 2 at card #0 func #0 with base 0xf4000000",
     false, "Using builtin RAMDAC of Permedia 2 chip", "videoram : 8192k", 0},
    {"permedia2v", PERMEDIA2V, "found GLINT Permedia 2v at card #0 func #0", false,
     "Using builtin RAMDAC of Permedia 2 chip", "videoram : 8192k", 0},
    {"ti-permedia2", TIPERMEDIA2, "found TI chip GLINT Permedia 2 at card #0 func #0", false,
     "Using builtin RAMDAC of Permedia 2 chip", "videoram : 8192k", 0},
    {"permedia-delta", PERMEDIA, "found GLINT Permedia at card #0 func #1 with base 0xf4040000",
     false, "Detected IBM 526 Ramdac", "videoram : 8192k", 1},
    {"glintmx-gamma", GLINTMX, "found GLINT MX at card #0 func #1 with base 0xf4040000", true,
     "Detected IBM 526 Ramdac", "localbuffer ram : 8192k", 1},
    {"glint500tx-delta", GLINT500TX, "found GLINT 500TX at card #0 func #1", true,
     "Detected IBM 526 Ramdac", "localbuffer ram : 8192k", 1},
    {"permedia2-delta", PERMEDIA2, "found GLINT Permedia 2 at card #0 func #1", false,
     "Using builtin RAMDAC of Permedia 2 chip", "videoram : 8192k", 1},
};

TEST_F(Probe, FindsMapsAndSizesEachBoard) {
    for (const BoardCase& c : boardCases) {
        SCOPED_TRACE(c.profile);
        SetUp();
        Board(c.profile);
        ASSERT_TRUE(RunProbe()) << log;
        EXPECT_EQ(coprotype, c.type);
        EXPECT_TRUE(Logged(std::string("(--) GLINT: ") + c.chipLine)) << log;
        EXPECT_TRUE(Logged(c.dacLine)) << log;
        EXPECT_TRUE(Logged(c.memoryLine)) << log;
        EXPECT_TRUE(Logged("(--) GLINT: Framebuffer address at 0xf8000000\n")) << log;
        // Compared as a truth value, so a Permedia that reports a local buffer fails just as a
        // GLINT that does not.
        EXPECT_EQ(Logged("(--) GLINT: Localbuffer address at 0xf0000000\n"), c.localBuffer);
        EXPECT_EQ(glintInfoRec.videoRam, 8192);
        EXPECT_EQ(glintInfoRec.memBase, 0xF8000000u);
        // Bus mastering on for the primary, decoding for both chips.
        EXPECT_EQ(Config(1, 0, c.func, 0x04) & 7, 7u);
        EXPECT_EQ(std::string(glintInfoRec.chipset), "glint");
        EXPECT_EQ(glintInfoRec.directMode, 0x401);
        TearDown();
    }
}

// Verbosity may only change what is printed. The Gamma has to be noted in glintGamma at level 0 as
// well, even though its line is then missing.
TEST_F(Probe, ChipLinesOnlyWhenVerboseButTheGammaIsAlwaysSeen) {
    for (int verbose : {1, 0}) {
        SCOPED_TRACE(verbose);
        SetUp();
        cvnVerbose = verbose;
        Board("glintmx-gamma");
        ASSERT_TRUE(RunProbe()) << log;
        EXPECT_TRUE(glintGamma);
        EXPECT_EQ(Logged("(--) GLINT: found GLINT Gamma at card #0 func #0 with base 0xf4000000\n"),
                  verbose == 1);
        EXPECT_EQ(Logged("found GLINT MX"), verbose == 1);
        TearDown();
    }
}

// The number after the colon in a profile is the memory size in megabytes. Each part uses a size
// or setting of its own, so a constant in the probe could not satisfy them all.
TEST_F(Probe, ReadsTheMemorySizesFromTheRegisters) {
    Board("glintmx-gamma:32");
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_EQ(glintInfoRec.videoRam, 32768);
    // The size sits in the top three bits of the register. Here the field is 5, in step with 1024k
    // << 5 = 32768k.
    EXPECT_EQ(GLINTFrameBufferSize >> 29, 5u);
    EXPECT_TRUE(Logged("(--) GLINT: videoram : 32768k\n"));
    EXPECT_EQ(glintLBvideoRam, 8192);
    const ChipLog trace = chipTakeLog();
    // Only reads count: a write to the same offset would not show that the size came from the
    // chip.
    auto read = [&](CARD32 offset) {
        return std::any_of(trace.registers.begin(), trace.registers.end(),
                           [&](const ChipAccess& a) { return a.offset == offset && !a.write; });
    };
    EXPECT_TRUE(read(0x1800));
    EXPECT_TRUE(read(0x1000));

    SetUp();
    Board("permedia-delta:4");
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_EQ(glintInfoRec.videoRam, 4096);

    SetUp();
    Board("permedia2:8");
    // A configured size beats the 8 MB on the board. The log marks it with (**), the server's sign
    // for a configured value, where a probed one has (--).
    glintInfoRec.videoRam = 2048;
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_TRUE(Logged("(**) GLINT: videoram : 2048k\n")) << log;
    EXPECT_EQ(glintInfoRec.videoRam, 2048);
}

// Every board size at every -bpp with the sample's three modes: the modes
// whose frame fits stay (a GLINT keeps the first of them), the others are
// dropped with a line each, and a board where none fits is refused.  The
// Permedia's memory word cannot say 1 MB: the frame buffer's region does.
struct SizeCase {
    int megabytes;
    // What the probe reports for a Permedia 2. It stops at 8192 for the 16, 32 and 64 MB boards,
    // while a GLINT reports its full size.
    int permediaKB;
    const char* permedia2[4]; // at -bpp 8, 16, 24, 32; empty: refused
    const char* glint[4];
};
constexpr const char* allModes = "1024x768 800x600 640x480";
// The limits are the frame's bytes. In 1 MB, 800x600 at 16 bits takes 960000 and fits, but 640x480
// at 32 bits takes 1228800, so no mode is left. The GLINT column for 24 equals the one for 32
// because that chip turns 24 bpp into 32.
const SizeCase sizeCases[] = {
    {1, 1024, {allModes, "800x600 640x480", "640x480", ""}, {"1024x768", "800x600", "", ""}},
    {2,
     2048,
     {allModes, allModes, "800x600 640x480", "800x600 640x480"},
     {"1024x768", "1024x768", "800x600", "800x600"}},
    {4,
     4096,
     {allModes, allModes, allModes, allModes},
     {"1024x768", "1024x768", "1024x768", "1024x768"}},
    {8,
     8192,
     {allModes, allModes, allModes, allModes},
     {"1024x768", "1024x768", "1024x768", "1024x768"}},
    {16,
     8192,
     {allModes, allModes, allModes, allModes},
     {"1024x768", "1024x768", "1024x768", "1024x768"}},
    {32,
     8192,
     {allModes, allModes, allModes, allModes},
     {"1024x768", "1024x768", "1024x768", "1024x768"}},
    {64,
     8192,
     {allModes, allModes, allModes, allModes},
     {"1024x768", "1024x768", "1024x768", "1024x768"}},
};

// Runs seven sizes at four depths on both chips, and checks the surviving modes, the reported
// memory, the size of the settled frame and the log lines for dropped modes against each other.
TEST_F(Probe, EveryBoardSizeKeepsOnlyModesWhoseFrameFits) {
    const int depths[] = {8, 16, 24, 32};
    for (const SizeCase& c : sizeCases)
        for (int d = 0; d < 4; d++)
            for (bool glint : {false, true}) {
                const std::string profile = std::string(glint ? "glintmx-gamma:" : "permedia2:") +
                                            std::to_string(c.megabytes);
                const std::string kept = glint ? c.glint[d] : c.permedia2[d];
                SCOPED_TRACE(testing::Message() << profile << " -bpp " << depths[d]);
                SetUp();
                Board(profile.c_str());
                AddMode(1024, 768);
                AddMode(800, 600);
                AddMode(640, 480);
                cvnbpp = depths[d];
                // A refusal ends the process, so it is watched in a child. The parent's fixture
                // has not probed, and only needs its teardown before the next combination.
                if (kept.empty()) {
                    EXPECT_EXIT(glintProbe(), testing::ExitedWithCode(1),
                                "none of the configured modes fits the board's");
                    TearDown();
                    continue;
                }
                ASSERT_TRUE(RunProbe()) << log;
                std::string names;
                for (const std::string& m : Modes())
                    names += (names.empty() ? "" : " ") + m;
                EXPECT_EQ(names, kept) << log;
                const int kb = glint ? c.megabytes * 1024 : c.permediaKB;
                EXPECT_EQ(glintInfoRec.videoRam, kb);
                EXPECT_EQ(Logged("the frame buffer region holds"), !glint && c.megabytes == 1)
                    << log;
                // Uses the values the probe settled and not the ones asked for, so a widened pitch
                // or a 24 turned into 32 bits per pixel counts at its real cost.
                const long long frame = static_cast<long long>(glintInfoRec.displayWidth) *
                                        glintInfoRec.virtualY * glintInfoRec.bitsPerPixel / 8;
                EXPECT_LE(frame, static_cast<long long>(c.megabytes) << 20);
                // A mode looked at and dropped is said; a GLINT stops at the
                // first it keeps.
                const std::string order = allModes;
                for (const char* mode : {"1024x768", "800x600", "640x480"}) {
                    // A GLINT does not look past the mode it keeps. On 2 MB at 24 bpp it keeps
                    // 800x600: 1024x768 comes earlier and must have its line, while 640x480 comes
                    // later and must have none, although it is not kept either.
                    const bool dropped = kept.find(mode) == std::string::npos &&
                                         (!glint || order.find(mode) < order.find(kept));
                    EXPECT_EQ(Logged(std::string("(--) GLINT: Resolution ") + mode + " at "),
                              dropped)
                        << mode << "\n"
                        << log;
                }
                // The region's size was read without moving it.
                EXPECT_EQ(Config(1, 0, glint ? 1 : 0, 0x18), 0xF8000000u);
                TearDown();
            }
}

// Each of the two setup writes must come right after a read of 0x0018 that returned 32 free
// entries. Comparing the filtered list as a whole checks the order as well as the values.
TEST_F(Probe, Permedia2SetsUpPciRetriesAfterFifoWaits) {
    Board("permedia2");
    ASSERT_TRUE(RunProbe()) << log;
    std::vector<ChipAccess> seen;
    for (const ChipAccess& a : chipTakeLog().registers)
        if (a.offset == 0x0018 || a.offset == 0x0868 || a.offset == 0x0068) seen.push_back(a);
    // The first member is the chip's index in the machine's function list and not its PCI function
    // number, which is 0 on this board.
    const std::vector<ChipAccess> expected = {{3, 0x0018, 4, false, 32},
                                              {3, 0x0868, 4, true, 1},
                                              {3, 0x0018, 4, false, 32},
                                              {3, 0x0068, 4, true, 3}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Probe, APermedia2WithADeltaUsesItsOwnAperture) {
    const MachineSpec machine = Profile("permedia2-delta");
    Build(machine);
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_TRUE(Logged("found GLINT Delta at card #0 func #0")) << log;
    EXPECT_TRUE(Logged("found GLINT Permedia 2 at card #0 func #1")) << log;
    // Looks the Permedia 2 up by its device number, so the check does not depend on where the
    // profile lists it.
    const int own = FunctionOf(machine, 0x0007);
    const ChipLog trace = chipTakeLog();
    // Without this, an empty trace would let the loop below pass with nothing checked.
    ASSERT_FALSE(trace.registers.empty());
    for (const ChipAccess& a : trace.registers)
        EXPECT_EQ(a.function, own) << std::hex << a.offset;
}

// All four combinations are run so that neither setting can be mistaken for the other. VGAcore is
// checked beside its log line because other code goes by the variable.
TEST_F(Probe, MemoryTypeAndVgaCore) {
    for (bool sdram : {true, false})
        for (bool vga : {true, false}) {
            SCOPED_TRACE(testing::Message() << sdram << vga);
            SetUp();
            ChipSpec chip;
            chip.sdram = sdram;
            chip.vgaCoreOn = vga;
            Board("permedia2", "rgb526", chip);
            ASSERT_TRUE(RunProbe()) << log;
            EXPECT_TRUE(Logged(std::string("(--) GLINT: Fitted Memory type is : ") +
                               (sdram ? "SDRAM" : "SGRAM") + "\n"));
            EXPECT_TRUE(Logged(std::string("(--) GLINT: VGA core is : ") +
                               (vga ? "Enabled" : "Disabled") + "\n"));
            EXPECT_EQ(VGAcore, vga);
            TearDown();
        }
    Board("glintmx-gamma");
    ASSERT_TRUE(RunProbe());
    EXPECT_FALSE(Logged("Fitted Memory")) << log;
}

// Sets the identity a RAMDAC shows against what the probe makes of it: id is the value expected in
// ibm_id, and dacId the one in ActualDacId. The reg70 value overrides the one in the RAMDAC's
// profile.
struct DacCase {
    const char* ramdac;
    std::uint8_t reg70;
    const char* line; // empty: refused
    unsigned long id;
    CARD32 dacId;
};
// The identity bytes alone do not settle the part. An rgb526 with 0 or 1 in reg70 is a 526, but
// with 3 the id gains 0x10000 and the part is reported as unknown. Unknown is still accepted: only
// the two rows with an empty line make the probe fail.
const DacCase dacCases[] = {
    {"rgb526db", 0, "(--) GLINT: Detected IBM 526DB Ramdac\n", 0x280, 2},
    {"rgb526", 0, "(--) GLINT: Detected IBM 526 Ramdac\n", 0x2C0, 1},
    {"rgb524", 0, "(--) GLINT: Detected IBM 524 Ramdac\n", 0x2E0, 9},
    {"rgb524f0", 0, "(--) GLINT: Detected IBM 524 Ramdac\n", 0x2F0, 8},
    {"rgb624", 0, "(--) GLINT: Detected IBM 624 Ramdac\n", 0x30C0, 5},
    {"rgb640", 0, "(--) GLINT: Detected IBM 640 Ramdac\n", 0x121C, 7},
    {"rgb-old", 0, "(--) GLINT: Detected unknown Ramdac with id 0x117\n", 0x117, 0},
    {"rgb526", 3, "(--) GLINT: Detected unknown Ramdac with id 0x102c0\n", 0x102C0, 3},
    {"rgb524", 7, "(--) GLINT: Detected unknown Ramdac with id 0x102e0\n", 0x102E0, 4},
    {"rgb526", 1, "(--) GLINT: Detected IBM 526 Ramdac\n", 0x2C0, 1},
    {"foreign", 0, "", 0, 0},
    {"writable-id", 0, "", 0, 1},
};

TEST_F(Probe, IdentifiesTheRamdac) {
    for (const char* profile : {"glintmx-gamma", "permedia-delta"})
        for (const DacCase& c : dacCases) {
            SCOPED_TRACE(testing::Message() << profile << " " << c.ramdac << " " << int(c.reg70));
            SetUp();
            ChipSpec chip;
            ASSERT_TRUE(chipRamdacProfile(c.ramdac, &chip.ramdac));
            chip.ramdac.reg70 = c.reg70;
            Build(Profile(profile), chip);
            // The result is kept and not asserted, because the refused rows must go on to the
            // checks of both identifiers. They can differ even then: writable-id leaves ibm_id at
            // 0 but ActualDacId at 1.
            const Bool ok = RunProbe();
            EXPECT_EQ(ibm_id, c.id);
            EXPECT_EQ(ActualDacId, c.dacId);
            if (*c.line) {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(Logged(c.line)) << log;
            } else {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(Logged("(--) GLINT: GLINT TX/MX and Permedia are only supported with\n"
                                   "(--) GLINT: IBM RGB 526,526DB,524,624 or 640 RAMDAC\n"))
                    << log;
                EXPECT_FALSE(Logged("Detected"));
            }
            // The identity bytes read as they were, also after a part that
            // took the complements.
            EXPECT_EQ(chipRamdacRegister(0), chip.ramdac.revision);
            EXPECT_EQ(chipRamdacRegister(1), chip.ramdac.product);
            TearDown();
        }
}

// A real identity is read-only. The probe writes the complements, 0x3F for 0xC0 and 0xFD for 0x02;
// a part that takes them is refused, but only after both bytes have been put back in the same
// order.
TEST_F(Probe, AWritableIdentityIsWrittenBack) {
    Board("glintmx-gamma", "writable-id");
    EXPECT_FALSE(RunProbe());
    std::vector<ChipRamdacWrite> identity;
    // Keeps the two identity registers only, so other RAMDAC writes made by the probe do not
    // disturb the comparison.
    for (const ChipRamdacWrite& w : chipTakeLog().ramdac)
        if (w.index <= 1) identity.push_back(w);
    const std::vector<ChipRamdacWrite> expected = {{0, 0x3F}, {1, 0xFD}, {0, 0xC0}, {1, 0x02}};
    EXPECT_EQ(identity, expected);
}

// The boards differ in chip, frame buffer address and kind of RAMDAC, so each of the closing
// checks can tell which one supplied the information.
TEST_F(Probe, SecondBoardWins) {
    // A Permedia with its Delta on card 0, a Permedia 2 on card 1.
    MachineSpec machine = Profile("permedia-delta");
    MachineFunction p2 = Profile("permedia2").functions.back();
    p2.card = 1;
    // The second board gets regions of its own, since two boards decoding the same addresses could
    // not be told apart. The third region is the frame buffer, which is why memBase must come out
    // as 0xE8000000.
    p2.bars[0].base = 0xE4000000u;
    p2.bars[1].base = 0xE0000000u;
    p2.bars[2].base = 0xE8000000u;
    machine.functions.push_back(p2);
    Build(machine);
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_TRUE(
        Logged("(--) GLINT: found second board based on GLINT will use information from there\n"));
    EXPECT_EQ(coprotype, PERMEDIA2);
    EXPECT_EQ(glintInfoRec.memBase, 0xE8000000u);
    EXPECT_TRUE(Logged("Using builtin RAMDAC")) << log;
}

// Card 0 would work alone, yet the second card takes over entirely. As it holds only a Delta, no
// primary is left and the probe exits.
TEST_F(Probe, ASecondBoardWithOnlyACompanionForgetsThePrimary) {
    MachineSpec machine = Profile("permedia2");
    MachineFunction delta = Profile("delta-only").functions.back();
    delta.card = 1;
    delta.bars[0].base = 0xE4000000u;
    machine.functions.push_back(delta);
    Build(machine);
    EXPECT_EXIT(glintProbe(), testing::ExitedWithCode(1), "No GLINT/PERMEDIA based card found\n");
}

// The primary's fourth region is 128 KB, or 0x20000, at 0xE0000000. The Delta's registers are
// expected right behind it at 0xE0020000, where bit 17 is set as it is in the primary's
// 0xF4060000.
TEST_F(Probe, MovesTheCompanionBesideThePrimary) {
    // The primary's registers across bit 17 from the Delta's.
    MachineSpec machine = Profile("glint500tx-delta");
    MachineFunction& tx = machine.functions[FunctionOf(machine, 0x0002)];
    tx.bars[0].base = 0xF4060000u;
    tx.bars[3] = {MachineBarKind::Memory, 128 * 1024, 0xE0000000u};
    Build(machine);
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_EQ(Config(1, 0, 0, 0x10), 0xE0020000u);
    // Offset 0x30 is the expansion ROM address in a PCI header; the primary's must end up cleared.
    EXPECT_EQ(Config(1, 0, 1, 0x30), 0u);
    // Finding the RAMDAC shows that the registers still answer after the move.
    EXPECT_TRUE(Logged("Detected IBM 526 Ramdac")) << log;
}

// The 300SX is named in the log before it is refused. Both kinds of refusal return FALSE and must
// leave no mapping behind, because the server carries on afterwards.
TEST_F(Probe, RefusesBoardsWithoutAnAperture) {
    Board("glint300sx");
    EXPECT_FALSE(RunProbe());
    EXPECT_TRUE(Logged("(--) GLINT: found GLINT 300SX at card #0 func #0")) << log;
    EXPECT_TRUE(Logged("(--) GLINT: GLINT 300SX boards are not supported\n")) << log;
    EXPECT_EQ(machineMappings(), 0);

    for (std::uint16_t device : {0x0002, 0x0004, 0x0006}) {
        SCOPED_TRACE(device);
        SetUp();
        MachineSpec machine = Profile("glintmx-gamma");
        // The companion has to go first: only then is the last entry the chip itself, which the
        // next two lines turn into another device. It becomes function 0 because a PCI card must
        // have one.
        machine.functions.erase(machine.functions.begin() + FunctionOf(machine, 0x0008));
        machine.functions.back().device = device;
        machine.functions.back().function = 0;
        Build(machine);
        EXPECT_FALSE(RunProbe());
        EXPECT_TRUE(Logged("no GLINT Delta or Gamma found with the chip")) << log;
        EXPECT_EQ(machineMappings(), 0);
        TearDown();
    }
}

// This differs from finding no chip. When configuration space cannot be read the probe returns
// FALSE, but when it can be read and holds no primary the process exits.
TEST_F(Probe, WithoutConfigurationSpaceItSaysThereIsNothingToProbe) {
    for (const char* profile : {"permedia2,none", "permedia2,latch"}) {
        SCOPED_TRACE(profile);
        SetUp();
        Board(profile);
        EXPECT_FALSE(RunProbe());
        EXPECT_TRUE(Logged("(--) GLINT: no PCI configuration space found, so no board to probe\n"))
            << log;
        EXPECT_EQ(machineMappings(), 0);
        TearDown();
    }
}

// A Delta alone counts as no board, since it is only a companion. The exit takes place in a child
// process, so the loop can go on to the next profile.
TEST_F(Probe, NoChipIsFatal) {
    for (const char* profile : {"none", "delta-only"}) {
        SCOPED_TRACE(profile);
        Board(profile);
        EXPECT_EXIT(glintProbe(), testing::ExitedWithCode(1),
                    "No GLINT/PERMEDIA based card found\n");
    }
}

// A depth of 0 means that the chip never reports a free entry. The wait before a register write
// must then give up with a message and not hang the server.
TEST_F(Probe, AFifoThatNeverDrainsIsFatal) {
    ChipSpec chip;
    chip.fifoDepth = 0;
    Board("permedia2", "rgb526", chip);
    AddMode(640, 480);
    EXPECT_EXIT(glintProbe(), testing::ExitedWithCode(1), "input FIFO never drains");
}

// An option the chip does not take is reported and the probe still succeeds. The list depends on
// the chip: sync_on_green is accepted on the permedia2 but called undefined on the permedia2v.
TEST_F(Probe, Options) {
    Board("permedia2");
    OFLG_SET(OPTION_PCI_RETRY, &glintInfoRec.options);
    OFLG_SET(OPTION_SYNC_ON_GREEN, &glintInfoRec.options);
    OFLG_SET(OPTION_CLKDIV2, &glintInfoRec.options);
    ASSERT_TRUE(RunProbe());
    EXPECT_TRUE(UsePCIRetry);
    EXPECT_TRUE(Logged("(**) GLINT: Option \"pci_retry\"\n"));
    EXPECT_TRUE(Logged("(**) GLINT: Option \"sync_on_green\"\n"));
    EXPECT_TRUE(Logged("(**) GLINT: Option flag \"clkdiv2\" is not defined for this driver\n"));
    EXPECT_TRUE(glintInfoRec.clockOptions & CLOCK_OPTION_PROGRAMABLE);

    SetUp();
    Board("permedia2v");
    OFLG_SET(OPTION_SYNC_ON_GREEN, &glintInfoRec.options);
    ASSERT_TRUE(RunProbe());
    EXPECT_TRUE(Logged("Option flag \"sync_on_green\" is not defined")) << log;
    EXPECT_FALSE(UsePCIRetry);
}

// The result is on || (option && !off). The off switch overrides the configured option, as the
// third row shows, but not the on switch, as the last one does.
TEST_F(Probe, PowerSavingDefault) {
    const struct {
        bool option, on, off, enabled;
    } cases[] = {{false, false, false, false},
                 {true, false, false, true},
                 {true, false, true, false},
                 {false, true, false, true},
                 {false, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << c.on << c.off);
        SetUp();
        Board("permedia2");
        if (c.option) OFLG_SET(OPTION_POWER_SAVER, &glintInfoRec.options);
        DPMSEnabledSwitch = c.on;
        DPMSDisabledSwitch = c.off;
        ASSERT_TRUE(RunProbe());
        EXPECT_EQ(DPMSEnabled, c.enabled);
        EXPECT_EQ(defaultDPMSEnabled, c.enabled);
        TearDown();
    }
}

// Looks at the record before any probe has run, so these are the defaults a configuration starts
// from. The index fields hold -1 until they are assigned.
TEST_F(Probe, RecordAndIdent) {
    EXPECT_EQ(glintInfoRec.depth, 8);
    EXPECT_EQ(glintInfoRec.bitsPerPixel, 8);
    EXPECT_EQ(glintInfoRec.weight.red, 5);
    EXPECT_EQ(glintInfoRec.weight.green, 6);
    EXPECT_EQ(glintInfoRec.weight.blue, 5);
    EXPECT_EQ(glintInfoRec.defaultVisual, 3);
    EXPECT_EQ(glintInfoRec.tmpIndex, -1);
    EXPECT_EQ(glintInfoRec.scrnIndex, -1);
    EXPECT_FALSE(glintInfoRec.configured);
    EXPECT_EQ(glintInfoRec.Probe, &glintProbe);
    EXPECT_EQ(glintInfoRec.ValidMode, &glintValidMode);
    int tokens = 0;
    // The token list has no stored length and ends with a zero entry. A token added without
    // keeping that end would send this loop past the array.
    while (glintInfoRec.validTokens[tokens])
        tokens++;
    EXPECT_EQ(tokens, 7);
    testing::internal::CaptureStderr();
    glintInfoRec.PrintIdent();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  GLINT: accelerated server for 3DLabs GLINT graphics adapters\n(Patchlevel 0)\n");
}

} // namespace
