// A probed board ready for mode programming: I/O privilege held, the VGA
// window mapped on the Permedia family, logs cleared.
#pragma once

#include <initializer_list>

#include "hw/corvane/glint/glintAccel.h"
#include "hw/corvane/glint/vgaHW.h"
#include "platform/machine/machine.h"
#include "unit/hw_glint/glint_fixture.h"

class GlintMode : public GlintBoard {
  protected:
    void SetUp() override {
        GlintBoard::SetUp();
        std::memset(SR, 0, sizeof SR);
        std::memset(oldlut, 0, sizeof oldlut);
        vgaNewVideoState = nullptr;
        glintVideoMem = nullptr;
        vgaBase = nullptr;
        vgaIOBase = 0x3D0;
        cvnVTSema = TRUE;
    }
    void TearDown() override {
        FreeVgaState();
        XallocFailureHook = nullptr;
        cvnVTSema = FALSE;
        if (machineIOPrivilege()) cvnDisableIOPorts(0);
        GlintBoard::TearDown();
    }
    static void FreeVgaState() {
        if (auto* v = static_cast<vgaHWPtr>(vgaNewVideoState)) {
            Xfree(v->FontInfo1);
            Xfree(v);
        }
        vgaNewVideoState = nullptr;
    }

    // The board probed at bpp with one mode of the given width and options.
    void Probed(const char* profile, int bpp, std::initializer_list<int> options = {},
                ChipSpec chip = {}, int clock = 65000, int width = 1024,
                const char* ramdac = "rgb526") {
        Board(profile, ramdac, chip);
        for (int o : options)
            OFLG_SET(o, &glintInfoRec.options);
        AddMode(width, 768, 0, clock);
        cvnbpp = bpp;
        ASSERT_TRUE(RunProbe()) << log;
        cvnEnableIOPorts(0);
        if (VGAcore) vgaBase = cvnMapVidMem(0, 0, reinterpret_cast<pointer>(0xA0000), 0x10000);
        chipTakeLog();
    }
    static ModeLineRec* Mode() { return glintInfoRec.modes; }

    // The console's palette read into oldlut, as the colormap code does
    // when it takes the hardware.
    static void ReadPalette() {
        GLINT_SLOW_WRITE_REG(0xFF, 0x4010);
        GLINT_SLOW_WRITE_REG(0, 0x4018);
        for (CARD8& c : oldlut)
            c = static_cast<CARD8>(GLINT_READ_REG(0x4008));
    }
    static void BlackPalette() {
        GLINT_SLOW_WRITE_REG(0, 0x4000);
        for (int i = 0; i < 768; i++)
            GLINT_SLOW_WRITE_REG(0, 0x4008);
    }
    // Aperture writes of the log to one register, in order.
    static std::vector<CARD32> WritesTo(const ChipLog& log, CARD32 offset) {
        std::vector<CARD32> values;
        for (const ChipAccess& a : log.registers)
            if (a.function != chipPort && a.write && a.offset == offset) values.push_back(a.value);
        return values;
    }
    static int ReadsOf(const ChipLog& log, CARD32 offset) {
        int n = 0;
        for (const ChipAccess& a : log.registers)
            n += a.function != chipPort && !a.write && a.offset == offset;
        return n;
    }
};
