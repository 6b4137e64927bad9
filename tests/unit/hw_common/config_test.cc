// The configuration reader over small fixture texts, and the mode machinery
// over fixture driver records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/xalloc.h"
#include "core/screen/screen.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/config/cvnConfig.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "os/opaque.h"

namespace {

// The reader stores its results in process-wide records, so each test ends by freeing them;
// otherwise settings from one text would still be there for the next test.
class ConfigTest : public ::testing::Test {
  protected:
    void TearDown() override { cvnFreeConfig(); }
    bool Read(const std::string& text) {
        // The name "f" is what error messages start with, and the explicit length means the text
        // is not handed over as a C string alone.
        return cvnReadConfig("f", text.data(), text.size(), error_, sizeof error_);
    }
    char error_[512] = {};
};

// The Screen section refers to its Device and Monitor by identifier, and both stand before it
// here. One sync flag is bare and the other quoted, so both spellings are covered.
constexpr const char* Full = R"(# every section
Section "Files"
    FontPath "/a/"
    FontPath "/b/"
    RGBPath "/c/rgb"
EndSection
Section "ServerFlags"
    DontZap
    DontZoom
    PciFlags 2
    DisableVidModeExtension
    AllowNonLocalModInDev
EndSection
Section "Keyboard"
    AutoRepeat 400 25
    ServerNumLock
    VTInit "init"
    XkbRules "r"
    XkbGeometry "g"
EndSection
Section "Pointer"
    Protocol "OsMouse"
    Emulate3Buttons
    Emulate3Timeout 70
    ChordMiddle
EndSection
Section "Monitor"
    Identifier "m"
    VendorName "v"
    HorizSync 30-40, 50.5
    VertRefresh 50-70
    ModeLine "800x600" 40 800 840 968 1056 600 601 605 628 +hsync "+vsync"
    ModeLine "tiny" 12.5 320 336 384 400 240 245 247 262 interlace
EndSection
Section "Device"
    Identifier "d"
    VideoRam 2048
    Option "sw cursor"
EndSection
Section "XInput"
    Anything "goes" 1 2 3
EndSection
Section "Screen"
    Driver "memory"
    Device "d"
    Monitor "m"
    Depth 16
    Weight 565
    Visual "TrueColor"
    Modes "800x600" "tiny"
    Virtual 900 700
    ViewPort 10 20
EndSection
)";

TEST_F(ConfigTest, EverySectionFillsItsRecords) {
    ASSERT_TRUE(Read(Full)) << error_;
    // Repeated FontPath lines add up, joined by commas in file order.
    EXPECT_STREQ(defaultFontPath, "/a/,/b/");
    EXPECT_STREQ(rgbPath, "/c/rgb");
    EXPECT_TRUE(cvnInfo.dontZap);
    EXPECT_TRUE(cvnInfo.dontZoom);
    EXPECT_EQ(cvnPCIFlags, 2);
    EXPECT_FALSE(cvnVidModeEnabled);
    EXPECT_TRUE(cvnMiscModInDevAllowNonLocal);
    EXPECT_EQ(cvnInfo.kbdDelay, 400);
    EXPECT_EQ(cvnInfo.kbdRate, 25);
    EXPECT_TRUE(cvnInfo.serverNumLock);
    EXPECT_STREQ(cvnInfo.vtinit, "init");
    EXPECT_STREQ(cvnInfo.xkbrules, "r");
    EXPECT_STREQ(cvnInfo.xkbgeometry, "g");
    EXPECT_EQ(mouse_dev.mseType, P_OSMOUSE);
    EXPECT_TRUE(mouse_dev.emulate3Buttons);
    EXPECT_EQ(mouse_dev.emulate3Timeout, 70);
    EXPECT_TRUE(mouse_dev.chordMiddle);

    // Driver "memory" selects this record. The Device section's values, such as VideoRam and the
    // option, arrive in it through the identifier "d" that the Screen section names.
    const ScreenDriverRec& d = cvnMemDriver;
    EXPECT_TRUE(d.configured);
    EXPECT_EQ(d.depth, 16);
    // The weight is read digit by digit: 565 means 5 bits of red, 6 of green and 5 of blue.
    EXPECT_EQ(d.weight.red, 5);
    EXPECT_EQ(d.weight.green, 6);
    EXPECT_EQ(d.defaultVisual, TrueColor);
    EXPECT_EQ(d.videoRam, 2048);
    EXPECT_TRUE(OFLG_ISSET(OPTION_SW_CURSOR, &d.options));
    EXPECT_EQ(d.virtualX, 900);
    EXPECT_EQ(d.frameY0, 20);
    ASSERT_EQ(d.numModeNames, 2);
    EXPECT_STREQ(d.modeNames[1], "tiny");
    ASSERT_NE(d.monitor, nullptr);
    EXPECT_STREQ(d.monitor->vendor, "v");
    // The comma separates two ranges. A lone number such as 50.5 makes an entry of its own, with
    // that number as its lower end.
    ASSERT_EQ(d.monitor->n_hsync, 2);
    EXPECT_FLOAT_EQ(d.monitor->hsync[0].hi, 40);
    EXPECT_FLOAT_EQ(d.monitor->hsync[1].lo, 50.5);
    EXPECT_EQ(d.monitor->n_vrefresh, 1);
    const ModeLineRec* m = d.monitor->Modes;
    ASSERT_NE(m, nullptr);
    // Mode lines give the clock in MHz with a fraction, and the record keeps whole kHz: 40 becomes
    // 40000 and 12.5 becomes 12500.
    EXPECT_EQ(m->SynthClock, 40000);
    EXPECT_EQ(m->VTotal, 628);
    EXPECT_EQ(m->Flags, V_PHSYNC | V_PVSYNC);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->next->SynthClock, 12500);
    EXPECT_EQ(m->next->Flags, V_INTERLACE);

    // Freeing puts every record back.
    cvnFreeConfig();
    EXPECT_FALSE(cvnMemDriver.configured);
    EXPECT_FALSE(cvnInfo.dontZap);
    EXPECT_TRUE(cvnVidModeEnabled);
    EXPECT_STREQ(rgbPath, "/Corvane/lib/X11/rgb");
}

// Paths named on the command line win over the file's.
TEST_F(ConfigTest, CommandLinePathsStay) {
    // The pointers themselves are kept and compared later, so even an equal copy put in their
    // place would fail the test.
    const char* font = defaultFontPath;
    const char* rgb = rgbPath;
    fontPathFromCommandLine = rgbPathFromCommandLine = TRUE;
    bool ok = Read(Full);
    // The flags are cleared before the assertion, because a failed assertion leaves the test at
    // once and would carry them into later tests.
    fontPathFromCommandLine = rgbPathFromCommandLine = FALSE;
    ASSERT_TRUE(ok) << error_;
    EXPECT_EQ(defaultFontPath, font);
    EXPECT_EQ(rgbPath, rgb);
    cvnFreeConfig();
}

TEST_F(ConfigTest, KeywordsCompareInAnyCaseIgnoringUnderscoresAndSpaces) {
    for (const char* text : {
             "Section \"ServerFlags\"\n DontZap\nEndSection\n",
             "section \"server flags\"\n dont_zap\nendsection\n",
             "SECTION \"Server_Flags\"\n DONTZAP # why\nEND_SECTION\n",
         }) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(Read(text)) << error_;
        EXPECT_TRUE(cvnInfo.dontZap);
        // The flag must come from the next spelling itself, not be left over from this one.
        cvnFreeConfig();
    }
}

TEST_F(ConfigTest, FaultsNameTheFileAndLine) {
    // With 300 characters this passes the limit of 255; the clock list below has 129 entries, one
    // more than the 128 allowed.
    const std::string longString = "\"" + std::string(300, 'x') + "\"";
    std::string clocks = "Section \"Device\"\n Clocks";
    for (int i = 0; i < 129; i++)
        clocks += " 25";
    clocks += "\nEndSection\n";
    // The expected line is the one the complaint is about, not the one where reading stopped. A
    // missing EndSection is charged to the line that opened the section, and a Chipset the driver
    // does not take is charged to its line in the Device section, although the driver is named
    // only later.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"Section \"Files\"\n Bogus\nEndSection\n", "f:2: unknown keyword \"Bogus\""},
        {"Section \"Files\"\n FontPath \"open\nEndSection\n", "f:2: unterminated string"},
        {"Section \"Files\"\n FontPath " + longString + "\nEndSection\n",
         "f:2: a string longer than 255 bytes"},
        {clocks, "f:2: more than 128 clocks"},
        {"\nSection \"Monitor\"\n HorizSync 1,2,3,4,5,6,7,8,9\nEndSection\n",
         "f:3: more than 8 ranges"},
        {"Section \"Monitor\"\n VertRefresh 70-50\nEndSection\n",
         "f:2: a range from 70 down to 50"},
        {"Section \"Keyboard\"\n AutoRepeat 500\n", "f:2: a number expected"},
        {"Section \"Pointer\"\n Protocol \"Serial\"\n", "f:2: unknown mouse protocol \"Serial\""},
        {"Section \"Pointer\"\n", "f:1: Section without EndSection"},
        {"Section \"Nothing\"\nEndSection\n", "f:1: unknown section \"Nothing\""},
        {"Section \"ServerFlags\"\n PciFlags 4\nEndSection\n",
         "f:2: 4: a whole number from 0 to 3 expected"},
        {"Section \"ServerFlags\"\n DontZap now\nEndSection\n", "f:2: unexpected \"now\""},
        {"Section \"Device\"\n Option \"fast\"\nEndSection\n", "f:2: unknown option \"fast\""},
        {"Section \"Monitor\"\n ModeLine \"m\" 25 1 2 3 4 5 6 7 8 wobble\nEndSection\n",
         "f:2: unknown mode flag \"wobble\""},
        {"Section \"Screen\"\n Driver \"vga\"\nEndSection\n", "f:1: unknown driver \"vga\""},
        {"Section \"Screen\"\n Driver \"memory\"\n Device \"none\"\nEndSection\n",
         "f:3: no Device named \"none\""},
        {"Section \"Device\"\n Identifier \"d\"\n Chipset \"c\"\nEndSection\n"
         "Section \"Screen\"\n Driver \"memory\"\n Device \"d\"\nEndSection\n",
         "f:3: \"Chipset\" is not valid for driver memory"},
        {"Section \"Screen\"\n Driver \"memory\"\nEndSection\n"
         "Section \"Screen\"\n Driver \"memory\"\nEndSection\n",
         "f:4: a second Screen section for driver \"memory\""},
        {"Section \"Screen\"\n Depth 12\nEndSection\n", "f:2: depth 12: 8, 15, 16 or 24 expected"},
        {"Section \"Device\"\n MemBase 0x123456789\nEndSection\n",
         "f:2: bad number \"0x123456789\""},
        {"Section \"Files\" ~\n", "f:1: unexpected character 0x7e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(Read(c.text));
        EXPECT_EQ(std::string(error_), c.error);
        // Some texts complete a section before they fail, so the records are freed between cases
        // to keep one text from influencing the next.
        cvnFreeConfig();
    }
}

// A driver record of the test's own, with a monitor and a clock table.
class ModeTest : public ::testing::Test {
  protected:
    // The monitor takes 30 to 50 kHz across and 50 to 75 Hz down, which leaves the 800x600 mode
    // below inside both ranges.
    void SetUp() override {
        driver_.name = "fake";
        monitor_.n_hsync = 1;
        monitor_.hsync[0] = {30, 50};
        monitor_.n_vrefresh = 1;
        monitor_.vrefresh[0] = {50, 75};
        driver_.monitor = &monitor_;
    }
    void TearDown() override {
        if (ModeLineRec* m = driver_.modes) {
            // The modes form a ring, so the link from the last back to the first is cut to give
            // the loop an end. Without this the walk would come round to a mode already freed.
            m->prev->next = nullptr;
            while (m) {
                ModeLineRec* next = m->next;
                cvnFreeMode(m);
                m = next;
            }
        }
    }
    // 800x600 at 40 MHz: 37.9 kHz and 60.3 Hz.
    static ModeLineRec Svga() {
        ModeLineRec m{};
        m.SynthClock = 40000;
        m.HDisplay = 800, m.HSyncStart = 840, m.HSyncEnd = 968, m.HTotal = 1056;
        m.VDisplay = 600, m.VSyncStart = 601, m.VSyncEnd = 605, m.VTotal = 628;
        return m;
    }
    // Builds n modes of 200x100, 400x200 and so on, all with the same clock and totals. They come
    // from the heap because a lookup may drop a mode and TearDown frees those that remain; records
    // on the stack would not do here.
    ModeLineRec* Ring(int n) {
        for (int i = 0; i < n; i++) {
            auto* m = static_cast<ModeLineRec*>(Xcalloc(sizeof(ModeLineRec)));
            *m = Svga();
            m->HDisplay = 200 * (i + 1);
            m->VDisplay = 100 * (i + 1);
            if (!driver_.modes) {
                // A single mode is its own neighbour on both sides, which is the form the ring has
                // with one member.
                driver_.modes = m->next = m->prev = m;
            } else {
                // The new mode goes in just before the head, which is the tail of the ring, so
                // following next gives the order of creation. The old tail must be read from the
                // head before the last assignment replaces it.
                m->next = driver_.modes;
                m->prev = driver_.modes->prev;
                m->prev->next = m;
                driver_.modes->prev = m;
            }
        }
        return driver_.modes;
    }
    ScreenDriverRec driver_{};
    MonitorRec monitor_{};
};

TEST_F(ModeTest, CheckModeSaysWhichWayAModeMissesTheMonitor) {
    // Each case spoils one property of a mode that fits. A sync end of 1100 lies past the total of
    // 1056, and a vertical sync start of 590 lies inside the 600 visible lines. At 60000 kHz the
    // line rate is 60000 / 1056 = 56.8 kHz, above 50; the refresh is then too high as well, so the
    // result also shows that the horizontal range is reported first.
    struct Case {
        const char* what;
        void (*change)(ModeLineRec&);
        int result;
    } cases[] = {
        {"fits", [](ModeLineRec&) {}, MODE_OK},
        {"horizontal order", [](ModeLineRec& m) { m.HSyncEnd = 1100; }, MODE_HSYNC},
        {"vertical order", [](ModeLineRec& m) { m.VSyncStart = 590; }, MODE_VSYNC},
        {"sync too fast", [](ModeLineRec& m) { m.SynthClock = 60000; }, MODE_HSYNC},
        {"refresh too high",
         [](ModeLineRec& m) {
             // Fewer lines at the same line rate raise only the refresh: 37.9 kHz / 328 is about
             // 115 Hz, above 75. Interlace in the next case does the same by doubling 60.3 to
             // about 121 Hz.
             m.VDisplay = 300, m.VSyncStart = 301, m.VSyncEnd = 305, m.VTotal = 328;
         },
         MODE_VSYNC},
        {"interlace doubles refresh", [](ModeLineRec& m) { m.Flags = V_INTERLACE; }, MODE_VSYNC},
        {"zero clock", [](ModeLineRec& m) { m.SynthClock = 0; }, MODE_BAD},
        {"zero htotal", [](ModeLineRec& m) { m.HTotal = 0; }, MODE_BAD},
        {"zero vtotal", [](ModeLineRec& m) { m.VTotal = 0; }, MODE_BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case changes a fresh copy, so the changes do not add up.
        ModeLineRec m = Svga();
        c.change(m);
        EXPECT_EQ(cvnCheckMode(&driver_, &m, &monitor_, FALSE), c.result);
    }
}

TEST_F(ModeTest, NearestClockAndFixedClocks) {
    // With an empty clock table there is no index to give, and -1 says so.
    EXPECT_EQ(cvnGetNearestClock(&driver_, 25000), -1);
    const int clocks[] = {25175, 28322, 40000, 65000};
    driver_.clocks = 4;
    std::memcpy(driver_.clock, clocks, sizeof clocks);
    // The answer is an index, not a frequency: 30000 is 1678 away from 28322 at index 1, but 4825
    // from 25175 and 10000 from 40000. Requests beyond either end get the first or the last entry.
    EXPECT_EQ(cvnGetNearestClock(&driver_, 30000), 1);
    EXPECT_EQ(cvnGetNearestClock(&driver_, 100000), 3);
    EXPECT_EQ(cvnGetNearestClock(&driver_, 0), 0);

    ModeLineRec* m = Ring(1);
    m->SynthClock = 40300; // within 2% of 40 MHz
    ASSERT_TRUE(cvnLookupMode(m, &driver_, FALSE));
    // A successful lookup leaves the index of the chosen clock in Clock, here 2 for 40000. The
    // distance of 300 kHz is 0.75%, and the fixed table does not grow.
    EXPECT_EQ(m->Clock, 2);
    EXPECT_EQ(m->CrtcVTotal, m->VTotal);
    EXPECT_EQ(driver_.clocks, 4);
    // No clock near: refused and dropped.
    m->SynthClock = 50000;
    // The nearest clock is again 40000, but now 20% away. The refused mode was the only one, so
    // the ring becomes empty and its head null.
    EXPECT_FALSE(cvnLookupMode(m, &driver_, FALSE));
    EXPECT_EQ(driver_.modes, nullptr);
}

TEST_F(ModeTest, AProgrammableClockJoinsTheTableUntilItIsFull) {
    driver_.clockOptions = CLOCK_OPTION_PROGRAMABLE;
    ModeLineRec* m = Ring(2);
    ASSERT_TRUE(cvnLookupMode(m, &driver_, FALSE));
    EXPECT_EQ(driver_.clocks, 1);
    EXPECT_EQ(driver_.clock[0], 40000);
    // The second mode needs the same 40000 kHz, so it shares the entry the first one added and the
    // count stays at 1.
    ASSERT_TRUE(cvnLookupMode(m->next, &driver_, FALSE));
    EXPECT_EQ(driver_.clocks, 1);
    // Only the count is raised, to make the table look full; the entries after the first are still
    // zero, so none is near 12345.
    driver_.clocks = MAXCLOCKS;
    m->next->SynthClock = 12345;
    EXPECT_FALSE(cvnLookupMode(m->next, &driver_, FALSE));
    EXPECT_EQ(driver_.clocks, MAXCLOCKS);
    // With the second mode dropped, the first is left alone and must be linked to itself.
    EXPECT_EQ(m->next, m);
}

TEST_F(ModeTest, AModeTheDriverRejectsIsDropped) {
    driver_.clockOptions = CLOCK_OPTION_PROGRAMABLE;
    // Refuses the width of 400, which is the second mode that Ring makes. The lambda captures
    // nothing, so it can serve as a plain function pointer.
    driver_.ValidMode = [](ModeLineRec* mode, Bool, int) -> Bool { return mode->HDisplay != 400; };
    ModeLineRec* first = Ring(3);
    ModeLineRec* second = first->next;
    EXPECT_TRUE(cvnLookupMode(first, &driver_, FALSE));
    EXPECT_FALSE(cvnLookupMode(second, &driver_, FALSE));
    // Two modes remain, so the neighbour on either side of the first is the same one: the 600 wide
    // mode has moved up.
    EXPECT_EQ(first->next, first->prev);
    EXPECT_EQ(first->next->HDisplay, 600);
}

TEST_F(ModeTest, SetUpModesTakesTheConfiguredNamesThatFit) {
    ModeLineRec good = Svga(), wide = Svga(), odd = Svga();
    good.name = const_cast<char*>("good");
    wide.name = const_cast<char*>("wide");
    // At 90000 kHz the line rate is 90000 / 1056 = 85.2 kHz, far above the monitor's 50, so this
    // mode is to be left out although it is named.
    wide.SynthClock = 90000;
    odd.name = const_cast<char*>("odd");
    good.next = &wide;
    wide.next = &odd;
    // The monitor holds a plain list that ends in null, while the driver gets a ring. These
    // records live on the stack and TearDown frees the driver's ring, so the ring has to consist
    // of other records.
    monitor_.Modes = &good;
    driver_.clockOptions = CLOCK_OPTION_PROGRAMABLE;
    // "GOOD" must find "good" whatever the case, and a name without a mode is passed over without
    // stopping the search, since "odd" after it is still taken.
    char* names[] = {const_cast<char*>("wide"), const_cast<char*>("GOOD"),
                     const_cast<char*>("missing"), const_cast<char*>("odd")};
    driver_.modeNames = names;
    driver_.numModeNames = 4;
    cvnSetUpModes(&driver_);
    ASSERT_NE(driver_.modes, nullptr);
    EXPECT_STREQ(driver_.modes->name, "good");
    EXPECT_STREQ(driver_.modes->next->name, "odd");
    EXPECT_EQ(driver_.modes->next->next, driver_.modes);
}

TEST_F(ModeTest, VerifyOptionsPrintsAcceptedAndUnknownOptions) {
    // One of the two options set below is valid for the driver and the other is not, so both kinds
    // of message appear.
    OFLG_SET(OPTION_SW_CURSOR, &driver_.validOptions);
    OFlagSet set{};
    OFLG_SET(OPTION_SW_CURSOR, &set);
    OFLG_SET(OPTION_PCI_RETRY, &set);
    ::testing::internal::CaptureStderr();
    cvnVerifyOptions(&set, &driver_);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "(**) fake: Option flag \"pci_retry\" is not defined for this driver\n"
                   "(**) fake: Option \"sw_cursor\"\n");
    // Nothing is cleared.
    EXPECT_TRUE(OFLG_ISSET(OPTION_PCI_RETRY, &set));
    EXPECT_TRUE(OFLG_ISSET(OPTION_SW_CURSOR, &set));
    // At verbosity 0 the line for the accepted option goes away, but the complaint about the
    // unknown one stays. The old level is put back before the result is checked.
    const int verbose = cvnVerbose;
    cvnVerbose = 0;
    ::testing::internal::CaptureStderr();
    cvnVerifyOptions(&set, &driver_);
    out = ::testing::internal::GetCapturedStderr();
    cvnVerbose = verbose;
    EXPECT_EQ(out, "(**) fake: Option flag \"pci_retry\" is not defined for this driver\n");
}

TEST_F(ModeTest, OptionNamesAndTokens) {
    // Lookup ignores case and treats spaces like underscores, and a name that is not known gives
    // -1.
    struct Case {
        const char* name;
        int token;
    } cases[] = {{"clkdiv2", 7},          {"sync_on_green", 84},      {"power saver", 123},
                 {"BLOCK_WRITE", 126},    {"no_program_clocks", 129}, {"pci_retry", 137},
                 {"no_pixmap_cache", 67}, {"kaa_benchmark", 230},     {"kaa_no_color_exp", 231},
                 {"nonsense", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(cvnOptionToken(c.name), c.token) << c.name;
    // Our own numbers are distinct and named back.
    for (const char* name : {"legend", "noaccel", "sw_cursor", "firegl_3000", "overclock_mem"}) {
        int token = cvnOptionToken(name);
        // The largest number in the table above is 231, so a larger token cannot collide with any
        // of those. Turning it back into the same name shows that no two of these names share a
        // token.
        ASSERT_GT(token, 231) << name;
        EXPECT_STREQ(cvnOptionName(token), name);
    }
}

} // namespace
