// PCI configuration access over the simulated machine: the mechanism
// choice, tags and register access, and the bus scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "hw/corvane/os2/os2io.h"
#include "hw/corvane/os2/os2pci.h"
#include "platform/machine/machinehooks.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Counted by the fault hook. TearDown requires zero, so a port access without I/O privilege fails
// whichever test made it.
int faults = 0;

bool Has(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos;
}

// Builds a function with the given address and ids. The casts narrow to the byte-sized fields of
// MachineFunction, and everything else keeps its default for the caller to change.
MachineFunction Function(int bus, int card, int func, std::uint16_t vendor, std::uint16_t device) {
    MachineFunction f;
    f.bus = static_cast<std::uint8_t>(bus);
    f.card = static_cast<std::uint8_t>(card);
    f.function = static_cast<std::uint8_t>(func);
    f.vendor = vendor;
    f.device = device;
    return f;
}
MachineFunction HostBridge(int bus, int card) {
    MachineFunction f = Function(bus, card, 0, 0x1ED5, 0x0100);
    f.baseClass = 0x06;
    return f;
}
// Base class 6 with subclass 4 and header type 1 is the standard form of a PCI-to-PCI bridge.
// secondary is the number of the bus behind it, which the scan needs to find that bus.
MachineFunction PciBridge(int bus, int card, int secondary) {
    MachineFunction f = Function(bus, card, 0, 0x1ED5, 0x0104);
    f.baseClass = 0x06;
    f.subClass = 0x04;
    f.headerType = 1;
    f.secondaryBus = static_cast<std::uint8_t>(secondary);
    return f;
}

// Each test starts on the permedia2:8 profile and may build another machine with Profile or
// Machine. Both end in Reset, because the code under test keeps its chosen mechanism and its scan
// result for the whole process.
class Pci : public testing::Test {
  protected:
    void SetUp() override {
        faults = 0;
        machineFaultHook = [](const char*) { faults++; };
        Profile("permedia2:8");
        cvnVerbose = 1;
        cvnPCIFlags = 0;
    }
    void TearDown() override {
        cvncleanpci();
        machineFaultHook = nullptr;
        cvnVerbose = 1;
        cvnPCIFlags = 0;
        EXPECT_EQ(faults, 0);
    }
    // Without clearing setupDone, pcibusSetup would keep the mechanism of the previous machine;
    // without emptying the list, cvnscanpci would return the old cards. The records are taken last
    // to discard what came before.
    static void Reset() {
        cvncleanpci();
        setupDone = 0;
        pciConfigType = 0;
        pciMaxDevice = 0;
        ioEnabled = 0;
        machineTakeRecords();
    }
    static void Profile(const char* name) {
        MachineSpec spec;
        ASSERT_TRUE(machineProfile(name, &spec)) << name;
        machineBuild(spec);
        Reset();
    }
    static void Machine(MachinePci pci, std::vector<MachineFunction> functions) {
        MachineSpec spec;
        spec.pci = pci;
        spec.functions = std::move(functions);
        machineBuild(spec);
        Reset();
    }
    // Gives one "bus:card.function vendor:device" text per record, in hexadecimal and in scan
    // order. The list ends with a null pointer, and is itself null when nothing was found, which
    // gives an empty vector.
    static std::vector<std::string> Scanned() {
        std::vector<std::string> found;
        PciConfigRec** list = cvnscanpci(0);
        for (int i = 0; list && list[i]; i++) {
            char text[32];
            std::snprintf(text, sizeof text, "%x:%02x.%x %04x:%04x", list[i]->bus, list[i]->card,
                          list[i]->func, list[i]->vendor(), list[i]->device());
            found.push_back(text);
        }
        return found;
    }
};

// A type 1 tag is 0x80000000 plus bus << 16, card << 11 and function << 8, so card 31 gives
// 0x8000F800. Out-of-range cards and functions give tag 0, while pcibusFTag leaves the tag
// unchanged for function 8. Type 2 has room for 16 cards, so card 31 is refused there. With no
// mechanism chosen, even 0:0.0 gets tag 0 and a read returns 0.
TEST_F(Pci, TagsFollowTheMechanism) {
    pciConfigType = 1;
    EXPECT_EQ(pcibusTag(0, 31, 0), 0x8000F800u);
    EXPECT_EQ(pcibusTag(1, 32, 0), 0u);
    EXPECT_EQ(pcibusTag(0, 0, 8), 0u);
    EXPECT_EQ(pcibusFTag(pcibusTag(3, 4, 0), 5), pcibusTag(3, 4, 5));
    EXPECT_EQ(pcibusFTag(pcibusTag(3, 4, 1), 8), pcibusTag(3, 4, 1));
    pciConfigType = 2;
    EXPECT_EQ(pcibusTag(0, 31, 0), 0u);
    EXPECT_EQ(pcibusTag(0, 0, 8), 0u);
    const PCITAG tag = pcibusTag(2, 3, 1);
    // For bus 2, card 3, function 1 the low byte is 0xF0 | 1 << 1 = 0xF2, the next byte is the
    // bus, and the upper half is the card's port base, 0xC300.
    EXPECT_EQ(tag & 0xFF, 0xF2u);
    EXPECT_EQ((tag >> 8) & 0xFF, 2u);
    EXPECT_EQ(tag >> 16, (0xC0u | 3) << 8);
    EXPECT_EQ(pcibusFTag(tag, 6), pcibusTag(2, 3, 6));
    pciConfigType = 0;
    EXPECT_EQ(pcibusTag(0, 0, 0), 0u);
    EXPECT_EQ(pcibusRead(0x80000000, 0), 0u);
}

TEST_F(Pci, MechanismTwoReadsThroughTheCardsPort) {
    Profile("permedia2:8,type2");
    // Flag 3 forces mechanism 2 without probing.
    cvnPCIFlags = 3;
    cvnEnableIOPorts(0);
    pcibusSetup();
    // Switched on after the setup, so the log starts with the read being tested.
    machineLogPorts(true);
    const PCITAG tag = pcibusTag(1, 0, 0);
    EXPECT_EQ(pcibusRead(tag, 0x10), 0xF4000000u);
    // The read first opens the configuration space for the function through 0xCF8 and selects the
    // bus through 0xCFA. It then reads register 0x10 of card 0 at 0xC000 + 0x10, and finally
    // writes zero to both selectors, which closes the space again.
    const std::vector<MachinePortAccess> expected = {{0xCF8, 1, true, 0xF0},
                                                     {0xCFA, 1, true, 1},
                                                     {0xC010, 4, false, 0xF4000000},
                                                     {0xCF8, 1, true, 0},
                                                     {0xCFA, 1, true, 0}};
    EXPECT_EQ(machineTakeRecords().ports, expected);
    // Bus 2, card 3, function 1: register 0x10 is read at (tag >> 16) | 0x10.
    pcibusRead(pcibusTag(2, 3, 1), 0x10);
    // Taking the records above emptied them, so index 2 is again the data read, after the two
    // selector writes.
    EXPECT_EQ(machineTakeRecords().ports[2].port, 0xC310);
    machineLogPorts(false);
    cvnDisableIOPorts(0);
}

TEST_F(Pci, ReadsAndWritesAtEveryWidth) {
    for (const char* profile : {"permedia2:8", "permedia2:8,type2"}) {
        SCOPED_TRACE(profile);
        Profile(profile);
        cvnEnableIOPorts(0);
        pcibusSetup();
        const PCITAG tag = pcibusTag(1, 0, 0);
        // The vendor id is in the low half and the device id in the high half, which is why the
        // word at offset 2 is 0x0007.
        EXPECT_EQ(pcibusRead(tag, 0x00), 0x00073D3Du);
        EXPECT_EQ(pciReadWord(tag, 0x02), 0x0007);
        EXPECT_EQ(pciReadByte(tag, 0x3D), 1); // the pin, not the line
        EXPECT_EQ(pciReadByte(tag, 0x3C), 11);
        pciWriteByte(tag, 0x3C, 5);
        // The line byte is now 5 and the pin byte above it still 1, so a byte write leaves its
        // neighbours alone.
        EXPECT_EQ(pcibusRead(tag, 0x3C), 0x0105u);
        pciWriteWord(tag, 0x04, 0x0007);
        EXPECT_EQ(pciReadWord(tag, 0x04), 0x0007);
        pcibusWrite(tag, 0x10, 0xFFFFFFFF);
        // Writing all ones is the standard way to size a base address register. The bits that stay
        // zero give the size: 0xFFFC0000 means 0x40000 bytes, or 256 KB.
        EXPECT_EQ(pcibusRead(tag, 0x13), 0xFFFC0000u); // rounded down to 0x10
        // Tag 0, which pcibusTag gives for an impossible address, reads as all ones at each width,
        // just as an absent device does.
        EXPECT_EQ(pcibusRead(0, 0x00), 0xFFFFFFFFu);
        EXPECT_EQ(pciReadWord(0, 0x00), 0xFFFF);
        EXPECT_EQ(pciReadByte(0, 0x00), 0xFF);
        cvnDisableIOPorts(0);
    }
}

TEST_F(Pci, EachMachineAndFlagPicksItsMechanism) {
    const std::vector<MachineFunction> one = {HostBridge(0, 0)};
    // Flag 0 tries mechanism 1 and then 2; flag 1 starts with 2 and falls back to 1; flags 2 and 3
    // force a type even where there is no bus; flag 4 finds none even on a type 1 machine. With
    // flag 0 a machine without devices is refused, yet type 1 is accepted for it with flag 1. The
    // latch row answers the second probe with 0xff000001 where mechanism 1 gives 0x80000000, and
    // so is not taken for a bus.
    const struct {
        MachinePci pci;
        bool devices;
        int flags;
        int type;
        std::vector<std::string> lines;
    } cases[] = {
        {MachinePci::Type1,
         true,
         0,
         1,
         {"PCI: Probing config type using method 1\n", "PCI: Config type is 1\n",
          "PCI: stages = 0x03, oldVal1 = 0x00000000, mode1Res1 = 0x80000000\n"}},
        {MachinePci::Type1FirstLost,
         true,
         0,
         1,
         {"PCI: Config type is 1\n", "PCI: stages = 0x0d, oldVal1 = 0x00000000,\n\t"
                                     "mode1Res1 = 0x00000000, mode1Res2 = 0x80000000\n"}},
        {MachinePci::Type1,
         false,
         0,
         0,
         {"PCI: Standard check for type 1 failed.\n",
          "PCI: stages = 0x0f, oldVal1 = 0x00000000,\n\tmode1Res1 = 0x80000000, "
          "mode1Res2 = 0x80000000\n",
          "PCI: No PCI bus found\n"}},
        {MachinePci::Latch,
         true,
         0,
         0,
         {"PCI: stages = 0x07, oldVal1 = 0x00000000,\n\tmode1Res1 = 0x80000000, "
          "mode1Res2 = 0xff000001\n",
          "PCI: No PCI bus found\n"}},
        {MachinePci::Type2,
         true,
         0,
         2,
         {"PCI: Standard check for type 1 failed.\n",
          "PCI: stages = 0x00, oldVal1 = 0xff00ff00,\n\tmode1Res1 = 0x00000000, "
          "mode1Res2 = 0x00000000\n",
          "PCI: Config type is 2\n"}},
        {MachinePci::Type2, false, 0, 0, {"PCI: No PCI bus found\n"}},
        {MachinePci::None, true, 0, 0, {"oldVal1 = 0xffffffff", "PCI: No PCI bus found\n"}},
        {MachinePci::Type2,
         true,
         1,
         2,
         {"PCI: Probing config type using method 2\n", "PCI: Config type is 2\n"}},
        {MachinePci::Type1, true, 1, 1, {"PCI: Config type is 1\n"}},
        {MachinePci::Type1, false, 1, 1, {"PCI: Config type is 1\n"}},
        {MachinePci::None, true, 1, 0, {"PCI: No PCI bus found\n"}},
        {MachinePci::None, true, 2, 1, {"PCI: Forcing config type 1\n"}},
        {MachinePci::None, true, 3, 2, {"PCI: Forcing config type 2\n"}},
        {MachinePci::Type1, true, 4, 0, {"PCI: No PCI bus found\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "machine " << static_cast<int>(c.pci) << " devices "
                                        << c.devices << " flags " << c.flags);
        Machine(c.pci, c.devices ? one : std::vector<MachineFunction>{});
        cvnPCIFlags = c.flags;
        // High enough for the probe results to be printed; the end of this test shows that
        // verbosity 1 prints nothing.
        cvnVerbose = 3;
        // Probing reads and writes ports, so privilege has to be held before the setup runs.
        cvnEnableIOPorts(0);
        CaptureStderr();
        pcibusSetup();
        const std::string log = GetCapturedStderr();
        EXPECT_EQ(pciConfigType, c.type);
        // The limit follows the mechanism: 32 cards for type 1, 16 for type 2, and none without a
        // bus.
        EXPECT_EQ(pciMaxDevice, c.type == 1 ? 32 : c.type == 2 ? 16 : 0);
        for (const auto& line : c.lines)
            EXPECT_TRUE(Has(log, line)) << line << "\nin\n" << log;
        // Once per process: a second call neither probes nor prints.
        machineLogPorts(true);
        CaptureStderr();
        pcibusSetup();
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_TRUE(machineTakeRecords().ports.empty());
        machineLogPorts(false);
        cvnDisableIOPorts(0);
    }
    // Quiet below verbosity 2.
    Machine(MachinePci::Type1, one);
    cvnVerbose = 1;
    CaptureStderr();
    cvnEnableIOPorts(0);
    pcibusSetup();
    cvnDisableIOPorts(0);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(Pci, ScanListsEveryProfilesBoard) {
    const struct {
        const char* profile;
        std::vector<std::string> board;
    } cases[] = {
        {"permedia2", {"1:00.0 3d3d:0007"}},
        {"permedia2v", {"1:00.0 3d3d:0009"}},
        {"ti-permedia2", {"1:00.0 104c:3d07"}},
        {"permedia-delta", {"1:00.0 3d3d:0003", "1:00.1 3d3d:0004"}},
        {"glintmx-gamma", {"1:00.0 3d3d:0008", "1:00.1 3d3d:0006"}},
        {"glint500tx-delta", {"1:00.0 3d3d:0003", "1:00.1 3d3d:0002"}},
        {"permedia2-delta", {"1:00.0 3d3d:0003", "1:00.1 3d3d:0007"}},
        {"glint300sx", {"1:00.0 3d3d:0001"}},
        {"delta-only", {"1:00.0 3d3d:0003"}},
        {"none", {}},
    };
    // Each profile is scanned through both mechanisms and must give the same list.
    for (const char* pci : {"", ",type2"}) {
        for (const auto& c : cases) {
            const std::string profile = c.profile + std::string(pci);
            SCOPED_TRACE(profile);
            Profile(profile.c_str());
            // These three functions on bus 0 are common to all the profiles, and the scan lists
            // them before the board on bus 1.
            std::vector<std::string> expected = {"0:00.0 1ed5:0100", "0:01.0 1ed5:0104",
                                                 "0:07.0 1ed5:0101"};
            expected.insert(expected.end(), c.board.begin(), c.board.end());
            EXPECT_EQ(Scanned(), expected);
            // The scan takes I/O privilege for itself and has to give it back.
            EXPECT_FALSE(machineIOPrivilege());
        }
    }
    // The record holds the registers the probe reads.
    Profile("glintmx-gamma");
    PciConfigRec** list = cvnscanpci(0);
    ASSERT_NE(list, nullptr);
    // Entries 0 to 2 are the common functions and 3 and 4 the board's two, so index 4 is function
    // 1 of the board.
    const PciConfigRec& mx = *list[4];
    EXPECT_EQ(mx.command & 0xFFFF, 0x0003u);
    EXPECT_EQ(mx.base[0], 0xF4040000u);
    EXPECT_EQ(mx.base[1], 0xF0000000u);
    EXPECT_EQ(mx.base[2], 0xF8000000u);
    EXPECT_EQ(mx.interrupt, 0x010Bu);
    EXPECT_EQ(mx.baseClass(), 0x03);
    // The header type is the third byte of this register, and its top bit marks a card with
    // several functions.
    EXPECT_EQ((list[3]->header >> 16) & 0x80, 0x80u); // the Gamma's card has two functions
}

// Bus 2 is reached through the bridge that names it as its secondary. Bus 1 is scanned although no
// PCI bridge here names it. Nothing leads to bus 3, so its card does not appear in the list.
TEST_F(Pci, BridgesAddTheirBuses) {
    Machine(MachinePci::Type1,
            {HostBridge(0, 0), HostBridge(0, 1), PciBridge(0, 2, 2), Function(1, 3, 0, 1, 1),
             Function(2, 4, 0, 2, 2), Function(3, 5, 0, 3, 3)});
    EXPECT_EQ(Scanned(),
              (std::vector<std::string>{"0:00.0 1ed5:0100", "0:01.0 1ed5:0100", "0:02.0 1ed5:0104",
                                        "1:03.0 0001:0001", "2:04.0 0002:0002"}));
}

// Bus 0 and the secondaries 1 to 15 make sixteen buses. The bridge at card 16 asks for one more
// and is refused with a message, so the card on bus 15 is listed and the one on bus 16 is not.
TEST_F(Pci, ASeventeenthBusIsNotAdded) {
    std::vector<MachineFunction> machine;
    for (int bus = 1; bus <= 16; bus++)
        machine.push_back(PciBridge(0, bus, bus));
    machine.push_back(Function(15, 0, 0, 0xAAAA, 15));
    machine.push_back(Function(16, 0, 0, 0xBBBB, 16));
    Machine(MachinePci::Type1, machine);
    CaptureStderr();
    const std::vector<std::string> found = Scanned();
    EXPECT_TRUE(Has(GetCapturedStderr(), "PCI: more than 16 buses: bus 0x10 is not scanned\n"));
    EXPECT_NE(std::find(found.begin(), found.end(), "f:00.0 aaaa:000f"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "10:00.0 bbbb:0010"), found.end());
}

TEST_F(Pci, MirroredAndMultiFunctionCards) {
    // A mirrored card answers for its other function numbers with the same registers as function
    // 0. It must be listed once and not as several functions.
    MachineFunction mirrored = Function(0, 1, 0, 0x1111, 1);
    mirrored.mirrored = true;
    mirrored.bars[0] = {MachineBarKind::Memory, 0x1000, 0xE0000000};
    // Function 1 of another id, without the multi-function bit.
    MachineFunction second = Function(0, 2, 1, 0x2222, 3);
    // Same id, another BAR.
    MachineFunction sameId = Function(0, 3, 1, 0x3333, 4);
    sameId.bars[0] = {MachineBarKind::Memory, 0x1000, 0xE1000000};
    MachineFunction multi = Function(0, 4, 0, 0x4444, 5);
    multi.multiFunction = true;
    // Card 4 has functions 0 and 7 with nothing between them, so the scan must not stop at the
    // first gap.
    Machine(MachinePci::Type1,
            {mirrored, Function(0, 2, 0, 0x2222, 2), second, Function(0, 3, 0, 0x3333, 4), sameId,
             multi, Function(0, 4, 7, 0x4444, 6)});
    EXPECT_EQ(Scanned(),
              (std::vector<std::string>{"0:01.0 1111:0001", "0:02.0 2222:0002", "0:02.1 2222:0003",
                                        "0:03.0 3333:0004", "0:03.1 3333:0004", "0:04.0 4444:0005",
                                        "0:04.7 4444:0006"}));
    // The scan gave its privilege back, and pciMfDev reads configuration registers through the
    // ports.
    cvnEnableIOPorts(0);
    EXPECT_EQ(pciMfDev(0, 1), 0);
    EXPECT_EQ(pciMfDev(0, 2), 1);
    EXPECT_EQ(pciMfDev(0, 3), 1);
    EXPECT_EQ(pciMfDev(0, 4), 1);
    cvnDisableIOPorts(0);
}

TEST_F(Pci, SixtyFourRecordsAtMostAndOneScan) {
    // 32 cards with three functions each make 96, more than the list holds. The first 21 cards
    // fill entries 0 to 62, so entry 63 is function 0 of card 21 (0x15).
    std::vector<MachineFunction> machine;
    for (int card = 0; card < 32; card++)
        for (int func = 0; func < 3; func++) {
            MachineFunction f = Function(0, card, func, 0x5000 + card, func);
            // Function 0 carries the multi-function bit for its card; the other functions differ
            // from it by device id.
            f.multiFunction = func == 0;
            machine.push_back(f);
        }
    Machine(MachinePci::Type1, machine);
    cvnVerbose = 2;
    CaptureStderr();
    PciConfigRec** list = cvnscanpci(0);
    const std::string log = GetCapturedStderr();
    cvnVerbose = 1;
    ASSERT_NE(list, nullptr);
    int count = 0;
    while (list[count])
        count++;
    EXPECT_EQ(count, 64);
    EXPECT_EQ(list[63]->card, 21);
    EXPECT_EQ(list[63]->func, 0);
    EXPECT_TRUE(Has(log, "PCI: Bus 0x0 Card 0x15 Func 0x0 ID 0x5015,0x0000 Rev 0x01 Class "
                         "0x00,0x00\n"));
    // Once the list is full the scan stops altogether: neither the next function of the same card
    // nor any later card is logged.
    EXPECT_FALSE(Has(log, "Card 0x15 Func 0x1"));
    EXPECT_FALSE(Has(log, "Card 0x1f"));
    // A second scan touches no port and takes no privilege.
    machineTakeRecords();
    machineLogPorts(true);
    // The same pointer comes back, so callers share one list until cvncleanpci empties it.
    EXPECT_EQ(cvnscanpci(0), list);
    MachineRecords r = machineTakeRecords();
    machineLogPorts(false);
    EXPECT_TRUE(r.ports.empty());
    EXPECT_EQ(r.fastioOpens, 0u);
    // Cleaning empties the list; the next call scans again.
    cvncleanpci();
    EXPECT_EQ(pci_devp[0], nullptr);
    ASSERT_NE(cvnscanpci(0), nullptr);
    EXPECT_NE(machineTakeRecords().fastioOpens, 0u);
}

TEST_F(Pci, WithoutPciNothingIsListedOrWritten) {
    Machine(MachinePci::None, {HostBridge(0, 0)});
    EXPECT_EQ(cvnscanpci(0), nullptr);
    EXPECT_FALSE(machineIOPrivilege());
    machineLogPorts(true);
    // Discards what the scan recorded, so that the list checked below holds accesses made by the
    // write.
    machineTakeRecords();
    cvnwritepci(0, 0, 0, 0, 0x04, 0xFFFFFFFF, 0);
    EXPECT_TRUE(machineTakeRecords().ports.empty());
    machineLogPorts(false);
    EXPECT_FALSE(machineIOPrivilege());
}

TEST_F(Pci, MaskedWritesKeepTheOtherBits) {
    cvnVerbose = 3;
    CaptureStderr();
    // After the first argument come bus, card, function, register, mask and value. The value is
    // all ones but the mask is 0x4, so bit 2 is the single bit that may change.
    cvnwritepci(0, 1, 0, 0, 0x04, 0x4, 0xFFFFFFFF);
    EXPECT_TRUE(Has(GetCapturedStderr(), "PCI: cvnwritepci: Bus=0x1 Card=0x0 Func=0x0 Reg=0x04 "
                                         "Mask=0x00000004 Val=0xffffffff\n"));
    cvnVerbose = 1;
    EXPECT_FALSE(machineIOPrivilege());
    cvnEnableIOPorts(0);
    // The low command bits were 3 before, and 3 | 4 = 7. An unmasked write would have replaced the
    // other bits as well.
    EXPECT_EQ(pcibusRead(pcibusTag(1, 0, 0), 0x04) & 0xFFFF, 0x0007u);
    cvnDisableIOPorts(0);
    // A caller holding privilege across a masked write loses it.
    cvnEnableIOPorts(0);
    cvnwritepci(0, 1, 0, 0, 0x04, 0x4, 0);
    EXPECT_FALSE(machineIOPrivilege());
}

TEST_F(Pci, AFailedAllocationEndsTheScan) {
    // Fresh memory fails; the blocks already free are taken first.
    XallocFailureHook = [](unsigned long) { return true; };
    std::vector<pointer> held;
    // Uses up the free blocks of this size, so that the scan's own request needs fresh memory and
    // is refused by the hook.
    while (pointer p = Xalloc(sizeof(PciConfigRec)))
        held.push_back(p);
    EXPECT_EQ(cvnscanpci(0), nullptr);
    // The hook is process-wide and the fixture does not clear it, so it must go before later code
    // allocates.
    XallocFailureHook = nullptr;
    // Privilege must also be given back on the path that ends early.
    EXPECT_FALSE(machineIOPrivilege());
    for (pointer p : held)
        Xfree(p);
}

} // namespace
