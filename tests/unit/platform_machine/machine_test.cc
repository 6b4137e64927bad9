// The simulated machine: privilege, ports, the support driver's devices,
// configuration space and the board profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/machinehooks.h"
#include "platform/os2/os2hooks.h"

namespace {

// Drives a simulated PC graphics machine through raw port accesses, driver calls and mapped
// memory, and checks what it answers. The fixture builds a machine from a profile and routes its
// faults into this shared list, which SetUp clears so that counts start at zero. Port access needs
// privilege first: a test gets a selector from the fastio driver, far-calls through it, and can
// then reach configuration space. Memory mappings go through a second driver and need no
// privilege. The last tests let the machine build itself from an environment variable in a child
// process.
std::vector<std::string> faults;

class Machine : public testing::Test {
  protected:
    void SetUp() override {
        faults.clear();
        // The hook records the reason and returns, so a test runs on past a fault and can count
        // it. With no hook installed a fault ends the process.
        machineFaultHook = [](const char* reason) { faults.push_back(reason); };
        Build("permedia2:8");
    }
    void TearDown() override {
        // Privilege is given back while the hook is still installed, so a fault on the way is
        // recorded instead of aborting. A test that never enabled the gate skips the call, which
        // matters when its machine was built without the fastio driver.
        if (machineIOPrivilege()) Far(machineGateDisable);
        machineFaultHook = nullptr;
    }
    void Build(const char* profile) {
        MachineSpec spec;
        // A failed ASSERT leaves just this method, so the calling test would go on with the
        // machine it had before.
        ASSERT_TRUE(machineProfile(profile, &spec)) << profile;
        machineBuild(spec);
    }
    // Fetches the two-byte selector with category 0x76, function 0x64. EXPECT is used because
    // ASSERT needs a function that returns void. The selector still works after the handle is
    // closed, which Far relies on.
    static std::uint16_t Gate() {
        HFILE h;
        ULONG action;
        EXPECT_EQ(DosOpen("/dev/fastio$", &h, &action, 0, 0, 1, 0xC0, nullptr), NO_ERROR);
        std::uint16_t selector = 0;
        ULONG len = 2;
        EXPECT_EQ(DosDevIOCtl(h, 0x76, 0x64, nullptr, 0, nullptr, &selector, 2, &len), NO_ERROR);
        EXPECT_EQ(len, 2u);
        DosClose(h);
        return selector;
    }
    // Builds a six-byte far pointer, a zero four-byte offset followed by the selector, and calls
    // through it; ebx says whether to enable or disable. Each call opens the driver once, which
    // shows up in the fastioOpens count.
    static void Far(ULONG ebx) {
        unsigned char gate[6] = {};
        const std::uint16_t selector = Gate();
        std::memcpy(gate + 4, &selector, 2);
        machineFarCall(gate, ebx);
    }
    // Configuration dword through mechanism #1.
    static std::uint32_t Config1(int bus, int card, int func, int reg) {
        // Bit 31 enables the access; bus, card and function sit at bits 16, 11 and 8. Bus 1, card
        // 0, function 1, register 4 gives 0x80010104.
        outl(0xCF8, 0x80000000u | bus << 16 | card << 11 | func << 8 | reg);
        const std::uint32_t v = inl(0xCFC);
        // Clearing the address drops the enable bit, so a later stray access to 0xCFC reaches no
        // card.
        outl(0xCF8, 0);
        return v;
    }
    static void SetConfig1(int bus, int card, int func, int reg, std::uint32_t v) {
        outl(0xCF8, 0x80000000u | bus << 16 | card << 11 | func << 8 | reg);
        outl(0xCFC, v);
        outl(0xCF8, 0);
    }
    // Asks the PMAP$ driver to map a physical range and passes back its return code, the linear
    // address and the reply length. A refused request is a normal result here, so the code is
    // returned and not checked.
    static APIRET Map(std::uint32_t base, std::uint32_t size, void** linear, ULONG* len) {
        HFILE h;
        ULONG action;
        EXPECT_EQ(DosOpen("\\DEV\\PMAP$", &h, &action, 0, 0, 1, 0xC0, nullptr), NO_ERROR);
        MachineMapParm parm{base, size};
        ULONG plen = sizeof parm;
        // Zeroed, so linear comes back null unless the driver fills it in.
        MachineMapData data{};
        *len = sizeof data;
        APIRET rc = DosDevIOCtl(h, 0x76, 0x44, &parm, sizeof parm, &plen, &data, sizeof data, len);
        *linear = data.linear;
        // The mapping outlives the handle: callers go on using the address, and machineMappings
        // still counts it.
        DosClose(h);
        return rc;
    }
};

TEST_F(Machine, PortsNeedPrivilegeWhichTheGateGrantsAndWithdraws) {
    // An unprivileged read gives all ones and one fault; the unprivileged write below adds the
    // second.
    EXPECT_EQ(inl(0xCF8), 0xFFFFFFFFu);
    outb(0x80, 1);
    EXPECT_EQ(faults.size(), 2u);
    Far(machineGateEnable);
    EXPECT_TRUE(machineIOPrivilege());
    outb(0x80, 1);
    outb(0x80, 2);
    machineDisableInterrupts();
    machineEnableInterrupts();
    Far(machineGateDisable);
    EXPECT_FALSE(machineIOPrivilege());
    // Without privilege this is the third fault and does not count as an interrupt switch, so
    // interruptsOff stays at 1.
    machineDisableInterrupts();
    MachineRecords r = machineTakeRecords();
    // The write made before the gate was enabled is not counted, leaving the two made with
    // privilege.
    EXPECT_EQ(r.port80Writes, 2u);
    EXPECT_EQ(r.interruptsOff, 1u);
    EXPECT_EQ(r.interruptsOn, 1u);
    EXPECT_EQ(r.farCalls, 2u);
    EXPECT_EQ(r.faults, 3u);
    EXPECT_EQ(r.fastioOpens, 2u);
}

TEST_F(Machine, AForeignGateFaultsAndGrantsNothing) {
    // The last two bytes hold selector 0x1234, low byte first, which the driver did not hand out.
    unsigned char gate[6] = {0, 0, 0, 0, 0x34, 0x12};
    machineFarCall(gate, machineGateEnable);
    EXPECT_FALSE(machineIOPrivilege());
    ASSERT_EQ(faults.size(), 1u);
}

// A plain TEST, because the fixture would install a hook. The death test runs the read in a child
// process and matches the message on its standard error.
TEST(MachineFault, WithoutAHookAPortAccessAbortsTheProcess) {
    MachineSpec spec;
    ASSERT_TRUE(machineProfile("none", &spec));
    machineBuild(spec);
    EXPECT_DEATH(inb(0x3C0), "protection fault: port read without I/O privilege");
}

TEST_F(Machine, GateRequestFailureAndLengthAreInjectable) {
    HFILE h;
    ULONG action;
    ASSERT_EQ(DosOpen("FASTIO$", &h, &action, 0, 0, 1, 0xC0, nullptr), NO_ERROR);
    std::uint16_t selector = 0;
    ULONG len = 2;
    // Sets the code and reply length of the gate request. A failure must come with length 0, and
    // the next case pairs success with a short reply of one byte, so a caller has to check both.
    machineInjectGate(ERROR_INVALID_FUNCTION, 0);
    EXPECT_EQ(DosDevIOCtl(h, 0x76, 0x64, nullptr, 0, nullptr, &selector, 2, &len),
              ERROR_INVALID_FUNCTION);
    EXPECT_EQ(len, 0u);
    machineInjectGate(NO_ERROR, 1);
    EXPECT_EQ(DosDevIOCtl(h, 0x76, 0x64, nullptr, 0, nullptr, &selector, 2, &len), NO_ERROR);
    EXPECT_EQ(len, 1u);
    // Function 0x65 is refused even though success was the last result injected, so the injection
    // does not cover functions the driver lacks.
    EXPECT_EQ(DosDevIOCtl(h, 0x76, 0x65, nullptr, 0, nullptr, &selector, 2, &len),
              ERROR_INVALID_FUNCTION);
    DosClose(h);
    MachineSpec spec;
    ASSERT_TRUE(machineProfile("none", &spec));
    // A profile only fills in the spec, so it can be changed before the build. Without fastio the
    // device name is not found at all.
    spec.fastio = false;
    machineBuild(spec);
    EXPECT_EQ(DosOpen("/dev/fastio$", &h, &action, 0, 0, 1, 0xC0, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(Machine, WideAccessesSplitWhereNothingClaimsThem) {
    Far(machineGateEnable);
    machineLogPorts(true);
    // Mechanism #1 decodes only 32-bit accesses at 0xCF8.
    outl(0xCF8, 0xFF000001);
    EXPECT_EQ(inl(0xCF8), 0x80000000u);
    EXPECT_EQ(inb(0xCF8), 0xFF);
    EXPECT_EQ(inw(0xCFA), 0xFFFF);
    outl(0xCF8, 0);
    EXPECT_EQ(inl(0xCFC), 0xFFFFFFFFu); // no enable bit: the data port floats
    // Each access is logged once at its full width, even when no device claims it, as port, width,
    // direction and value. The comparison also fixes the order.
    const std::vector<MachinePortAccess> expected = {
        {0xCF8, 4, true, 0xFF000001}, {0xCF8, 4, false, 0x80000000}, {0xCF8, 1, false, 0xFF},
        {0xCFA, 2, false, 0xFFFF},    {0xCF8, 4, true, 0},           {0xCFC, 4, false, 0xFFFFFFFF}};
    EXPECT_EQ(machineTakeRecords().ports, expected);
    machineLogPorts(false);
}

TEST_F(Machine, ConfigurationSpaceKeepsItsReadOnlyBits) {
    Far(machineGateEnable);
    // The Permedia 2 on bus 1, card 0.
    EXPECT_EQ(Config1(1, 0, 0, 0x00), 0x00073D3Du);
    EXPECT_EQ(Config1(1, 0, 0, 0x04) & 0xFFFF, 0x0003u);
    // Writing all ones shows which bits can be set: I/O decoding, memory decoding and bus
    // mastering, giving 7. The status half stays 0.
    SetConfig1(1, 0, 0, 0x04, 0xFFFFFFFF);
    EXPECT_EQ(Config1(1, 0, 0, 0x04), 0x00000007u);
    SetConfig1(1, 0, 0, 0x00, 0);
    EXPECT_EQ(Config1(1, 0, 0, 0x00), 0x00073D3Du);
    // Size masks: 256 KB of registers, 8 MB of frame buffer, 64 KB of ROM,
    // no BAR at 0x1C.
    const struct {
        int reg;
        std::uint32_t sized;
    } masks[] = {{0x10, 0xFFFC0000}, {0x18, 0xFF800000}, {0x30, 0xFFFF0001}, {0x1C, 0}};
    // Writing all ones to a BAR leaves the address bits above its size. For 256 KB that is
    // ~(0x40000 - 1) = 0xFFFC0000. The ROM register also keeps its enable bit, hence the 1 at the
    // end of 0xFFFF0001, and an absent BAR stays 0.
    for (const auto& m : masks) {
        SetConfig1(1, 0, 0, m.reg, 0xFFFFFFFF);
        EXPECT_EQ(Config1(1, 0, 0, m.reg), m.sized) << m.reg;
    }
    // Line writable, pin not; byte access at 0xCFD reads the pin.
    SetConfig1(1, 0, 0, 0x3C, 0xFFFFFF05);
    EXPECT_EQ(Config1(1, 0, 0, 0x3C), 0x00000105u);
    // The address is set by hand because Config1 reads a whole dword. Port 0xCFD is byte 1 of the
    // data window, so it reads register 0x3D.
    outl(0xCF8, 0x80010000u | 0x3C);
    EXPECT_EQ(inb(0xCFD), 1);
    outl(0xCF8, 0);
    // The host bridge's header type; the bridge's secondary bus in 0x18.
    EXPECT_EQ(Config1(0, 0, 0, 0x08) >> 16, 0x0600u);
    // The mask removes the multi-function flag in bit 7. Header type 1 marks a PCI-to-PCI bridge.
    EXPECT_EQ((Config1(0, 1, 0, 0x0C) >> 16) & 0x7F, 1u);
    EXPECT_EQ((Config1(0, 1, 0, 0x18) >> 8) & 0xFF, 1u);
    // No card sits in slot 5, so the read floats to all ones.
    EXPECT_EQ(Config1(0, 5, 0, 0x00), 0xFFFFFFFFu);
}

TEST_F(Machine, MechanismTwoReachesCardsThroughTheWindow) {
    Build("permedia2-delta,type2");
    Far(machineGateEnable);
    // The high nibble is the key and bits 1 to 3 the function, so 0x0E means key 0, function 7.
    // The register reads back even though the window stays closed.
    outb(0xCF8, 0x0E);
    EXPECT_EQ(inb(0xCF8), 0x0E);
    EXPECT_EQ(inl(0xC000), 0xFFFFFFFFu); // key 0: the window is off
    outb(0xCF8, 0xF0 | 1 << 1);          // function 1
    outb(0xCFA, 1);                      // bus 1
    // In the window, bits 8 to 11 of the port pick the card and the low byte the register, so
    // 0xC000 is card 0, register 0.
    EXPECT_EQ(inl(0xC000), 0x00073D3Du);
    EXPECT_EQ(inb(0xC03D), 1);
    // Just the function changes; the bus chosen through 0xCFA still holds.
    outb(0xCF8, 0xF0);
    EXPECT_EQ(inl(0xC000), 0x00033D3Du); // the Delta, function 0
    // Bit 7 of the header type tells a scan that the card has more than one function.
    EXPECT_EQ((inl(0xC00C) >> 16) & 0x80, 0x80u);
    outb(0xCF8, 0);
    outb(0xCFA, 0);
    // Nothing claims the 32-bit read here, so it splits into four byte reads. The mask keeps bytes
    // 1 and 3.
    EXPECT_EQ(inl(0xCF8) & 0xFF00FF00, 0xFF00FF00); // 0xCF9 and 0xCFB float
}

TEST_F(Machine, AMirroredCardAnswersEveryFunctionAlike) {
    MachineSpec spec;
    // One function is described but all eight numbers must answer with its registers, as on a card
    // that does not decode the function number.
    MachineFunction card;
    card.vendor = 0x1234;
    card.device = 0x5678;
    card.card = 4;
    card.mirrored = true;
    // A BAR is given as kind, size and base. A memory BAR has its low flag bits at 0 here, so the
    // register reads back as the base itself.
    card.bars[0] = {MachineBarKind::Memory, 0x100000, 0xE0000000};
    spec.functions = {card};
    machineBuild(spec);
    Far(machineGateEnable);
    for (int func = 0; func < 8; func++) {
        EXPECT_EQ(Config1(0, 4, func, 0x00), 0x56781234u) << func;
        EXPECT_EQ(Config1(0, 4, func, 0x10), 0xE0000000u) << func;
    }
}

TEST_F(Machine, MappingsOnlyInsideDecodedMemory) {
    void* linear;
    ULONG len;
    // Frame buffer and registers of the Permedia 2; the VGA window.
    ASSERT_EQ(Map(0xF8000000, 0x800000, &linear, &len), NO_ERROR);
    EXPECT_EQ(len, 8u);
    auto* fb = static_cast<std::uint8_t*>(linear);
    // The last byte of the 8 MB, 0x800000 - 1. Reading it back through machineBarMemory and
    // mmioIn8 proves that all three reach the same memory.
    fb[0x7FFFFF] = 0x5A;
    EXPECT_EQ(static_cast<std::uint8_t*>(machineBarMemory(3, 2))[0x7FFFFF], 0x5A);
    EXPECT_EQ(mmioIn8(fb, 0x7FFFFF), 0x5A);
    ASSERT_EQ(Map(0xF4000000, 0x40000, &linear, &len), NO_ERROR);
    ASSERT_EQ(Map(0xA0000, 0x10000, &linear, &len), NO_ERROR);
    EXPECT_EQ(machineMappings(), 3);
    // In order: one byte too long, starting before the aperture, one byte past the VGA window,
    // just above that window, empty, and a range whose end wraps past 32 bits (0xFFFFF000 +
    // 0x2000).
    const struct {
        std::uint32_t base, size;
    } refused[] = {{0xF8000000, 0x800001}, {0xF7FFF000, 0x2000}, {0xA0000, 0x10001},
                   {0xB0000, 0x1000},      {0xF8000000, 0},      {0xFFFFF000, 0x2000}};
    for (const auto& r : refused)
        EXPECT_EQ(Map(r.base, r.size, &linear, &len), ERROR_INVALID_PARAMETER) << r.base;
    // A GLINT board has no VGA window; memory decoding off decodes nothing.
    Build("glintmx-gamma");
    EXPECT_EQ(Map(0xA0000, 0x10000, &linear, &len), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Map(0xF8000000, 0x800000, &linear, &len), NO_ERROR);
    Far(machineGateEnable);
    // Leaves I/O decoding on and memory decoding off for function 1, which holds the frame buffer.
    SetConfig1(1, 0, 1, 0x04, 0x1);
    EXPECT_EQ(Map(0xF8000000, 0x800000, &linear, &len), ERROR_INVALID_PARAMETER);
    // Moving the BAR moves what is decoded.
    SetConfig1(1, 0, 1, 0x04, 0x3);
    SetConfig1(1, 0, 1, 0x18, 0xE0000000);
    EXPECT_EQ(Map(0xF8000000, 0x800000, &linear, &len), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Map(0xE0000000, 0x800000, &linear, &len), NO_ERROR);
}

TEST_F(Machine, MapReplyAndFailureAreInjectableAndUnmapForgets) {
    void* linear;
    ULONG len;
    // Success with a reply of 4 bytes instead of 8. The mapping is made all the same.
    machineInjectMap(NO_ERROR, 4);
    EXPECT_EQ(Map(0xF8000000, 0x1000, &linear, &len), NO_ERROR);
    EXPECT_EQ(len, 4u);
    machineInjectMap(ERROR_NOT_ENOUGH_MEMORY, 0);
    EXPECT_EQ(Map(0xF8000000, 0x1000, &linear, &len), ERROR_NOT_ENOUGH_MEMORY);
    machineInjectMap(NO_ERROR, 0);
    ASSERT_EQ(Map(0xF8000000, 0x1000, &linear, &len), NO_ERROR);
    HFILE h;
    ULONG action;
    ASSERT_EQ(DosOpen("\\DEV\\PMAP$", &h, &action, 0, 0, 1, 0xC0, nullptr), NO_ERROR);
    // Takes the address from the third request, the one that succeeded after the injected failure.
    MachineUnmapParm parm{linear, 0xFFFFFFFF};
    // The reply starts at 1, so the 0 checked below must have been written by the driver.
    ULONG plen = sizeof parm, reply = 1, rlen = 4;
    // The short reply mapped too: two mappings at one address.
    ASSERT_EQ(machineMappings(), 2);
    // One unmap removes one of the two mappings at this address. The second removes the other, and
    // the third finds nothing and is refused.
    EXPECT_EQ(DosDevIOCtl(h, 0x76, 0x46, &parm, sizeof parm, &plen, &reply, 4, &rlen), NO_ERROR);
    EXPECT_EQ(reply, 0u);
    EXPECT_EQ(machineMappings(), 1);
    EXPECT_EQ(DosDevIOCtl(h, 0x76, 0x46, &parm, sizeof parm, &plen, &reply, 4, &rlen), NO_ERROR);
    EXPECT_EQ(DosDevIOCtl(h, 0x76, 0x46, &parm, sizeof parm, &plen, &reply, 4, &rlen),
              ERROR_INVALID_PARAMETER);
    DosClose(h);
}

// A register model that shows how it was called. Read packs function, BAR, width and offset into
// its result: function 3, BAR 0, width 4, offset 0x18 gives 0x03040018. Write stores offset XOR
// value, so one number checks both: 0x4000 ^ 0x4001 = 1.
struct Model {
    std::vector<std::uint32_t> writes;
    static std::uint32_t Read(void*, int function, int bar, std::uint32_t offset, int width) {
        return static_cast<std::uint32_t>(function << 24 | bar << 20 | offset | width << 16);
    }
    static void Write(void* m, int, int, std::uint32_t offset, int, std::uint32_t value) {
        static_cast<Model*>(m)->writes.push_back(offset ^ value);
    }
};
const MachineRegisterOps modelOps = {Model::Read, Model::Write};

TEST_F(Machine, RegistersGoThroughTheModelAndAreGuarded) {
    void* linear;
    ULONG len;
    ASSERT_EQ(Map(0xF4000000, 0x40000, &linear, &len), NO_ERROR);
    EXPECT_EQ(mmioIn32(linear, 0x18), 0u); // no model: neutral
    Model model;
    // The model takes effect on a mapping that already exists.
    machineSetRegisterModel(&modelOps, &model);
    // The Permedia 2 is the machine's fourth function.
    EXPECT_EQ(mmioIn32(linear, 0x18), 0x03040018u);
    // The packed value is cut to the 16 bits asked for, leaving the low half of the offset.
    EXPECT_EQ(mmioIn16(linear, 0x3FFFE), 0xFFFE);
    mmioOut32(linear, 0x4000, 0x4001);
    EXPECT_EQ(model.writes, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(faults.empty());
    // Four bytes from 0x3FFFE end at 0x40002, past the 0x40000 aperture. The write below uses an
    // address that is no mapping; each adds one fault.
    mmioIn32(linear, 0x3FFFE); // past the aperture's end
    mmioOut8(&model, 0, 1);
    EXPECT_EQ(faults.size(), 2u);
    auto* raw = static_cast<volatile std::uint32_t*>(linear);
    // Registers take accesses through the mmio functions alone: a plain store kills the process,
    // unlike one to the frame buffer. The volatile pointer keeps the compiler from dropping the
    // store.
    EXPECT_DEATH(raw[0x18 / 4] = 1, "");
    // The model is a local variable, so it must be detached before the test returns.
    machineSetRegisterModel(nullptr, nullptr);
}

TEST_F(Machine, EveryProfileBuildsItsBoard) {
    const struct {
        const char* profile;
        std::vector<std::uint32_t> ids; // bus 1, card 0, by function
        std::uint32_t registers;
        bool vga;
    } boards[] = {
        {"permedia2", {0x00073D3D}, 0x40000, true},
        {"permedia2v", {0x00093D3D}, 0x40000, true},
        {"ti-permedia2", {0x3D07104C}, 0x40000, true},
        {"permedia-delta", {0x00033D3D, 0x00043D3D}, 0x40000, true},
        {"glintmx-gamma", {0x00083D3D, 0x00063D3D}, 0x20000, false},
        {"glint500tx-delta", {0x00033D3D, 0x00023D3D}, 0x20000, false},
        {"permedia2-delta", {0x00033D3D, 0x00073D3D}, 0x40000, true},
        {"glint300sx", {0x00013D3D}, 0x20000, false},
        {"delta-only", {0x00033D3D}, 0x20000, false},
        {"none", {}, 0, false},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.profile);
        MachineSpec spec;
        ASSERT_TRUE(machineProfile(b.profile, &spec));
        EXPECT_EQ(spec.vgaCore, b.vga);
        machineBuild(spec);
        Far(machineGateEnable);
        for (std::size_t func = 0; func < b.ids.size(); func++) {
            EXPECT_EQ(Config1(1, 0, static_cast<int>(func), 0x00), b.ids[func]);
            SetConfig1(1, 0, static_cast<int>(func), 0x10, 0xFFFFFFFF);
            // A size of 0x20000 reads back as 0xFFFE0000, and 0x40000 as 0xFFFC0000.
            EXPECT_EQ(Config1(1, 0, static_cast<int>(func), 0x10), ~(b.registers - 1));
        }
        // The function after the last one listed must be absent, so a board with extra functions
        // fails. For "none" this checks function 0.
        EXPECT_EQ(Config1(1, 0, static_cast<int>(b.ids.size()), 0x00), 0xFFFFFFFFu);
        Far(machineGateDisable);
    }
    MachineSpec spec;
    ASSERT_TRUE(machineProfile("permedia2:16,type2", &spec));
    EXPECT_EQ(spec.pci, MachinePci::Type2);
    // The graphics chip is the last function of the spec, and its BAR 2 is the frame buffer: 16 <<
    // 20 bytes for ":16".
    EXPECT_EQ(spec.functions.back().bars[2].size, 16u << 20);
    // An unknown chip, two sizes that are not offered, an unknown option, an empty size and a size
    // with trailing text.
    for (const char* bad : {"permedia3", "permedia2:3", "permedia2:128", "permedia2,type3",
                            "permedia2:", "permedia2:8x"})
        EXPECT_FALSE(machineProfile(bad, &spec)) << bad;
    // The list of profile names ends with a null pointer.
    for (int i = 0; machineProfiles[i]; i++)
        EXPECT_TRUE(machineProfile(machineProfiles[i], &spec)) << machineProfiles[i];
}

} // namespace

namespace {

// The vendor and device of bus 1, card 0 through mechanism #2, in a machine
// built on first use.
std::uint32_t FirstBoard() {
    HFILE h;
    ULONG action, len = 2;
    unsigned char gate[6] = {};
    // Returns 0 when the driver cannot be opened, which matches neither value the tests expect.
    if (DosOpen("/dev/fastio$", &h, &action, 0, 0, 1, 0xC0, nullptr) != NO_ERROR) return 0;
    DosDevIOCtl(h, 0x76, 0x64, nullptr, 0, nullptr, gate + 4, 2, &len);
    DosClose(h);
    machineFarCall(gate, machineGateEnable);
    // Key 0xF opens the window for function 0, and the next write selects bus 1.
    outb(0xCF8, 0xF0);
    outb(0xCFA, 1);
    return inl(0xC000);
}

// Each runs in a fresh process, where the machine is built from the
// environment.
TEST(MachineEnvironment, TheVariableNamesTheProfile) {
    // The threadsafe style starts the test program anew for each death test, so no machine built
    // earlier in this process is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("XCORVANE_MACHINE", "glint300sx:4,type2", 1);
    // The parent cannot see the child's memory, so the result of the comparison travels back as
    // the exit code.
    EXPECT_EXIT(std::exit(FirstBoard() == 0x00013D3Du ? 0 : 1), testing::ExitedWithCode(0), "");
    setenv("XCORVANE_MACHINE", "permedia4", 1);
    // An unknown name still yields a working machine: the driver opens, but the read finds no card
    // and gives all ones.
    EXPECT_EXIT(std::exit(FirstBoard() == 0xFFFFFFFFu ? 0 : 1), testing::ExitedWithCode(0),
                "machine: unknown profile \"permedia4\": a machine without a chip");
    unsetenv("XCORVANE_MACHINE");
}

} // namespace
