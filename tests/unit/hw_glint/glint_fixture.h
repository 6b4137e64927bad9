// A GLINT or Permedia board on the simulated machine, the driver's state
// set back before each test, and modes for its ring.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/window/screensaver.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/os2/os2io.h"
#include "hw/corvane/os2/os2pci.h"
#include "os/opaque.h"
#include "platform/chip/chiphooks.h"

// Builds a simulated machine with one board, runs the driver's probe on it and returns the
// driver's globals to a known state around every test. A test usually calls Board, which fetches a
// profile and hands it to Build, then adds modes if it wants its own, and then RunProbe, whose
// messages stay in log for Logged. The modes hang in a circular list at glintInfoRec.modes that
// AddMode allocates and TearDown frees. Faults raised by the machine are counted throughout and
// must still be zero at the end.
class GlintBoard : public testing::Test {
  protected:
    void SetUp() override {
        // Copied once, on the first SetUp of the process, so nothing may alter glintInfoRec before
        // then. The restore overwrites the modes pointer, which is why TearDown has to free the
        // ring first.
        static const ScreenDriverRec pristine = glintInfoRec;
        glintInfoRec = pristine;
        faults = 0;
        machineFaultHook = [](const char*) { faults++; };
        chipFailHook = [](const char* reason) { ADD_FAILURE() << "chip model: " << reason; };
        coprotype = -1;
        glintGamma = FALSE;
        GLINTMMIOBase = nullptr;
        ibm_id = 0;
        ActualDacId = 0;
        VGAcore = UsePCIRetry = FALSE;
        pprod = 0;
        cvnbpp = -1;
        cvnweight = {0, 0, 0};
        cvnVerbose = 1;
        defaultColorVisualClass = -1;
        DPMSEnabledSwitch = DPMSDisabledSwitch = FALSE;
        DPMSEnabled = defaultDPMSEnabled = FALSE;
        // The first mapping would send the messages to the boot drive's log.
        ErrRedir = 1;
    }
    void TearDown() override {
        FreeModes();
        chipRemove();
        cvncleanpci();
        // The hooks stay in place until the chip and the PCI data are gone, so a fault during
        // removal still counts.
        chipFailHook = nullptr;
        machineFaultHook = nullptr;
        cvnVerbose = 1;
        cvnbpp = -1;
        ErrRedir = 0;
        EXPECT_EQ(faults, 0);
    }

    // The machine a profile describes, and that machine built with a board.
    static MachineSpec Profile(const char* profile) {
        MachineSpec machine;
        EXPECT_TRUE(machineProfile(profile, &machine)) << profile;
        return machine;
    }
    // The machine comes first because the chip is built on it. The PCI and I/O globals are then
    // reset so nothing carries over from an earlier board, and the records made so far are taken
    // and dropped last.
    static void Build(const MachineSpec& machine, const ChipSpec& chip = {}) {
        machineBuild(machine);
        chipBuild(machine, chip);
        cvncleanpci();
        cvnCloseMapDevice();
        setupDone = 0;
        pciConfigType = 0;
        pciMaxDevice = 0;
        ioEnabled = 0;
        machineTakeRecords();
    }
    // The chip description is taken by value because its ramdac part is overwritten from the named
    // profile.
    static void Board(const char* profile, const char* ramdac = "rgb526", ChipSpec chip = {}) {
        EXPECT_TRUE(chipRamdacProfile(ramdac, &chip.ramdac)) << ramdac;
        Build(Profile(profile), chip);
    }
    // The machine's index of the function with this device id.
    static int FunctionOf(const MachineSpec& machine, std::uint16_t device) {
        for (std::size_t i = 0; i < machine.functions.size(); i++)
            if (machine.functions[i].device == device) return static_cast<int>(i);
        // No match gives -1; with several functions of the same id the first one wins.
        return -1;
    }

    // The margins are fixed, so the default 640x480 gets sync from 656 to 752 in a total of 800,
    // and from 490 to 492 in 525 lines.
    static void AddMode(int width, int height, int flags = 0, int clock = 25175) {
        auto* m = static_cast<ModeLineRec*>(Xcalloc(sizeof(ModeLineRec)));
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        m->name = static_cast<char*>(Xalloc(name.size() + 1));
        std::memcpy(m->name, name.c_str(), name.size() + 1);
        m->SynthClock = clock;
        m->HDisplay = width;
        m->HSyncStart = width + 16;
        m->HSyncEnd = width + 112;
        m->HTotal = width + 160;
        m->VDisplay = height;
        m->VSyncStart = height + 10;
        m->VSyncEnd = height + 12;
        m->VTotal = height + 45;
        m->Flags = flags;
        ModeLineRec*& ring = glintInfoRec.modes;
        if (!ring) {
            // A lone mode is its own neighbour on both sides, so the ring never holds a null link.
            ring = m->next = m->prev = m;
            return;
        }
        // Linking in before the head puts the mode at the tail and keeps the order of the calls.
        // The old tail is reached through ring->prev, so that link must change last.
        m->next = ring;
        m->prev = ring->prev;
        ring->prev->next = m;
        ring->prev = m;
    }
    static std::vector<std::string> Modes() {
        std::vector<std::string> names;
        const ModeLineRec* m = glintInfoRec.modes;
        if (m) do {
                names.push_back(m->name);
                m = m->next;
            } while (m != glintInfoRec.modes);
        return names;
    }
    static void FreeModes() {
        ModeLineRec* m = glintInfoRec.modes;
        if (!m) return;
        // Cutting the ring behind the last mode gives the loop a null to stop at.
        m->prev->next = nullptr;
        while (m) {
            ModeLineRec* next = m->next;
            cvnFreeMode(m);
            m = next;
        }
        // Left null so that a second TearDown finds nothing to free.
        glintInfoRec.modes = nullptr;
    }

    // The probe with one usable mode unless the test gave its own;
    // its messages in log.
    Bool RunProbe() {
        if (!glintInfoRec.modes) AddMode(640, 480);
        testing::internal::CaptureStderr();
        const Bool ok = glintProbe();
        log = testing::internal::GetCapturedStderr();
        return ok;
    }
    bool Logged(const std::string& line) const { return log.find(line) != std::string::npos; }

    static CARD32 Config(int bus, int card, int func, CARD32 reg) {
        cvnEnableIOPorts(0);
        const CARD32 v = pcibusRead(pcibusTag(bus, card, func), reg);
        cvnDisableIOPorts(0);
        return v;
    }

    // Static because the fault hook is a lambda without captures and cannot reach a member of the
    // test object.
    static inline int faults = 0;
    std::string log;
};
