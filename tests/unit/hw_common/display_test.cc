// The display layer's start-up pieces: the memory screen, the core devices
// with the default keymap, the input queue and the extension list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/resource/resource.h"
#include "core/screen/addscreen.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "framebuffer/color/cfbpixel.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnKeymap.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/config/cvnConfig.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "hw/corvane/os2/os2console.h"
#include "os/waitfor.h"
#include "platform/console/consolehooks.h"
#include "render/mipointer.h"

namespace {

// Stands in for the server's main loop by setting up and taking down one generation around each
// test. Both steps can be called again in the middle of a test, which is how tests with several
// configurations start afresh.
class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test is a generation of its own: per-generation indices are new.
        serverGeneration++;
        // Client 0 is the server itself. It has to be in place before its resource table is made,
        // and the resources that screens create later go into that table.
        std::memset(clients, 0, sizeof clients);
        server_ = Client{};
        serverClient = &server_;
        clients[0] = &server_;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(&server_));
        screenInfo = ScreenInfo{};
        screenInfo.arraySize = MAXSCREENS;
    }
    void TearDown() override {
        // Devices are closed while the screens still exist; the screens themselves come last,
        // after the resources.
        CloseDownDevices();
        // The next test's console switch must not reach this test's keyboard.
        cvnInfo.kbdDevice = nullptr;
        // Resources (the default colormap among them) go before their screens.
        FreeAllResources();
        // Screens go in the reverse of the order they were added. CloseScreen gets the screen
        // record as an argument, so it must run before FreeScreen.
        for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
            Screen* pScreen = screenInfo.screens[i];
            pScreen->CloseScreen(i, pScreen);
            FreeScreen(pScreen);
        }
        screenInfo = ScreenInfo{};
        // Waiting input is noticed by comparing two words. Pointing both at the same one makes
        // them equal, so nothing seems to be waiting between tests. The word is static because the
        // pointers outlive this call.
        static const CARD32 same = 0;
        SetInputCheck(&same, &same);
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }
    Client server_{};
};

// The memory screen at each pixel size -bpp allows (-1: not given).
TEST_F(DisplayTest, OutputIsOneMemoryScreenAtEachPixelSizeWithBitmaps) {
    // With no size given the screen has 32 bits per pixel, of which 24 are depth, so the first and
    // last rows expect the same screen. The 24 row has the same masks but packs its pixels into
    // three bytes.
    struct Case {
        int bpp, depth, visuals, visualClass;
        CARD32 red, green, blue;
        int* screenIndex; // where the screen pixmap is kept; null: the device private
    } cases[] = {
        {-1, 24, 1, TrueColor, 0xff0000, 0xff00, 0xff, &cfb32ScreenPrivateIndex},
        {8, 8, 6, PseudoColor, 0, 0, 0, nullptr},
        {16, 16, 1, TrueColor, 0xf800, 0x7e0, 0x1f, &cfb16ScreenPrivateIndex},
        {24, 24, 1, TrueColor, 0xff0000, 0xff00, 0xff, &cfb24ScreenPrivateIndex},
        {32, 24, 1, TrueColor, 0xff0000, 0xff00, 0xff, &cfb32ScreenPrivateIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        // The fixture has already set up the state for the first row. Each later row needs its own
        // generation, or its screen would be added beside the previous one.
        if (c.bpp != cases[0].bpp) {
            TearDown();
            SetUp();
        }
        cvnbpp = c.bpp;
        InitOutput(&screenInfo, 0, nullptr);
        // The option is put back as soon as it has been read, before any assertion can leave the
        // test.
        cvnbpp = -1;
        const int bpp = c.bpp < 0 ? 32 : c.bpp;
        ASSERT_EQ(screenInfo.numScreens, 1);
        // One format is for bitmaps of depth 1 and the other for the depth of the screen.
        ASSERT_EQ(screenInfo.numPixmapFormats, 2);
        EXPECT_EQ(screenInfo.formats[1].depth, c.depth);
        EXPECT_EQ(screenInfo.formats[1].bitsPerPixel, bpp);
        EXPECT_EQ(screenInfo.imageByteOrder, LSBFirst);
        Screen* s = screenInfo.screens[0];
        EXPECT_EQ(s->myNum, 0);
        EXPECT_EQ(s->width, 1024);
        EXPECT_EQ(s->height, 768);
        EXPECT_EQ(s->rootDepth, c.depth);
        ASSERT_EQ(s->numDepths, 2);
        EXPECT_EQ(s->allowedDepths[0].depth, 1);
        // Depth 1 is there for pixmaps; no window can use it, as it has no visuals.
        EXPECT_EQ(s->allowedDepths[0].numVids, 0);
        EXPECT_EQ(s->allowedDepths[1].depth, c.depth);
        ASSERT_EQ(s->numVisuals, c.visuals);
        const Visual& v = s->visuals[0];
        EXPECT_EQ(v.vid, s->rootVisual);
        EXPECT_EQ(v.visualClass, c.visualClass);
        EXPECT_EQ(v.redMask, c.red);
        EXPECT_EQ(v.greenMask, c.green);
        EXPECT_EQ(v.blueMask, c.blue);
        if (c.visualClass == TrueColor) {
            // White has every colour bit set: at 16 bits, 0xf800 | 0x7e0 | 0x1f = 0xffff. With a
            // colormap the two pixels are mere indices, so they need only differ.
            EXPECT_EQ(s->whitePixel, c.red | c.green | c.blue);
            EXPECT_EQ(s->blackPixel, 0u);
        } else {
            EXPECT_NE(s->whitePixel, s->blackPixel);
        }
        // The default colormap is the installed one.
        XID installed[2] = {};
        ASSERT_EQ(s->ListInstalledColormaps(s, installed), 1);
        EXPECT_EQ(installed[0], s->defColormap);

        // The screen pixmap covers the frame buffer in the build's pixels.
        pointer devPrivate = s->devPrivate;
        ASSERT_TRUE(s->CreateScreenResources(s));
        Pixmap* screenPixmap = nullptr;
        if (c.screenIndex) {
            EXPECT_EQ(s->devPrivate, devPrivate);
            screenPixmap = static_cast<Pixmap*>(s->devPrivates[*c.screenIndex].ptr);
        } else {
            screenPixmap = static_cast<Pixmap*>(s->devPrivate);
        }
        ASSERT_NE(screenPixmap, nullptr);
        EXPECT_EQ(screenPixmap->drawable.bitsPerPixel, bpp);
        EXPECT_EQ(screenPixmap->drawable.depth, c.depth);
        EXPECT_EQ(screenPixmap->drawable.width, 1024);
        EXPECT_EQ(screenPixmap->devKind, 1024 * bpp / 8);
        ASSERT_NE(screenPixmap->devPrivate.ptr, nullptr);

        // Rows are padded to whole 32-bit words. Ten pixels at 24 bits are 240 bits, and (240 +
        // 31) / 32 * 4 gives 32 bytes; a bitmap 33 wide needs two words, so 8 bytes. A pixmap of
        // no size is still a valid one, with rows of 0 bytes.
        struct Made {
            int width, height, depth, devKind;
        } made[] = {{10, 3, c.depth, (10 * bpp + 31) / 32 * 4}, {33, 2, 1, 8}, {0, 0, c.depth, 0}};
        for (const Made& m : made) {
            Pixmap* p = s->CreatePixmap(s, m.width, m.height, m.depth);
            ASSERT_NE(p, nullptr) << m.width << "x" << m.height << "x" << m.depth;
            EXPECT_EQ(p->devKind, m.devKind);
            EXPECT_EQ(p->drawable.pScreen, s);
            EXPECT_EQ(p->drawable.bitsPerPixel, m.depth == 1 ? 1 : bpp);
            // Fills every row up to its padded end, so that storage smaller than devKind promises
            // is written past. The empty pixmap has nothing to fill.
            if (m.width)
                std::memset(p->devPrivate.ptr, 0xa5, static_cast<size_t>(p->devKind * m.height));
            EXPECT_TRUE(s->DestroyPixmap(p));
        }
        // Too large for memory.
        EXPECT_EQ(s->CreatePixmap(s, 65535, 65535, c.depth), nullptr);

        if (c.visualClass == PseudoColor) {
            // A colormap of the client's replaces the default one.
            Colormap* pmap = nullptr;
            // The id belongs to client 0, so the colormap is released with the other resources in
            // TearDown.
            XID id = FakeClientID(0);
            ASSERT_EQ(CreateColormap(id, s, const_cast<Visual*>(&v), &pmap, AllocNone, 0), Success);
            s->InstallColormap(pmap);
            // The count stays at 1: installing a map pushes out the one before instead of adding
            // to it.
            ASSERT_EQ(s->ListInstalledColormaps(s, installed), 1);
            EXPECT_EQ(installed[0], id);
        }
    }
}

// Counts the calls of both init procedures, which lets a test tell a screen that failed in its
// init from one turned away before it.
int initCalls = 0;
Bool RefusingInit(int, Screen*, int, char**) {
    initCalls++;
    return FALSE;
}
Bool AcceptingInit(int, Screen* pScreen, int, char**) {
    initCalls++;
    // TearDown calls CloseScreen on every screen, so a screen accepted here needs one even though
    // it has nothing to release.
    pScreen->CloseScreen = [](int, Screen*) { return TRUE; };
    return TRUE;
}

// Zooming walks the driver's ring of modes through its SwitchMode and
// AdjustFrame, recentring the viewport inside the virtual screen.
TEST_F(DisplayTest, ZoomGoesRoundTheRingOfModes) {
    InitOutput(&screenInfo, 0, nullptr);
    Screen* pScreen = screenInfo.screens[0];
    EXPECT_EQ(cvnScreenDriver(pScreen), &cvnMemDriver);
    // The memory driver offers no way to set a power level. The same question gets the opposite
    // answer below, once the fake driver is in place.
    EXPECT_FALSE(DPMSSupported());

    // The driver's operations are plain function pointers, so their lambdas cannot capture
    // anything; static vectors can be reached without a capture. They keep their contents between
    // runs and are therefore cleared first.
    static std::vector<int> switched, frames;
    switched.clear();
    frames.clear();
    ScreenDriverRec fake{};
    fake.name = "fake";
    fake.SwitchMode = [](ModeLineRec* m) -> Bool {
        switched.push_back(m->HDisplay);
        return TRUE;
    };
    fake.AdjustFrame = [](int x, int y) {
        frames.push_back(x);
        frames.push_back(y);
    };
    // The level is stored negated so that it cannot be mistaken for a viewport coordinate in the
    // same vector.
    fake.SetDPMSLevel = [](int level) { frames.push_back(-level); };
    fake.virtualX = 1000;
    fake.virtualY = 800;
    // Three modes of 200x100, 400x200 and 600x300, linked in a ring: (i + 1) % 3 is the next one
    // and (i + 2) % 3 the one before.
    ModeLineRec modes[3] = {};
    for (int i = 0; i < 3; i++) {
        modes[i].HDisplay = 200 * (i + 1);
        modes[i].VDisplay = 100 * (i + 1);
        modes[i].next = &modes[(i + 1) % 3];
        modes[i].prev = &modes[(i + 2) % 3];
    }
    fake.modes = &modes[0];
    // The viewport is 200x100, the size of the first mode, with its middle at x = 400 and its top
    // at the edge of the virtual screen. Both ends are inclusive.
    fake.frameX0 = 300, fake.frameX1 = 499, fake.frameY0 = 0, fake.frameY1 = 99;
    cvnSetScreenDriver(pScreen, &fake);

    cvnZoomViewport(pScreen, 1);
    EXPECT_EQ(fake.modes, &modes[1]);
    // The new mode is 400 wide, and half of that to the left of 400 gives 200 to 599. Vertically
    // the same rule would start at -50, so the viewport is held at 0 and ends at 199.
    EXPECT_EQ(fake.frameX0, 200);
    EXPECT_EQ(fake.frameX1, 599);
    EXPECT_EQ(fake.frameY1, 199);
    cvnZoomViewport(pScreen, 1);
    cvnZoomViewport(pScreen, 1);
    EXPECT_EQ(fake.modes, &modes[0]);
    cvnZoomViewport(pScreen, -1);
    EXPECT_EQ(fake.modes, &modes[2]);
    // Two more steps forward pass 600 and wrap to 200, and one step back from there wraps to 600
    // again.
    EXPECT_EQ(switched, (std::vector<int>{400, 600, 200, 600}));
    // Each of the four zooms reports its new corner once, as an x and a y.
    EXPECT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[0], 200);

    // Locked, or with zooming turned off, nothing moves.
    cvnLockZoom(pScreen, TRUE);
    cvnZoomViewport(pScreen, 1);
    // The lock is released before the configuration flag is set, so each of the two is shown to
    // stop zooming by itself.
    cvnLockZoom(pScreen, FALSE);
    cvnInfo.dontZoom = TRUE;
    cvnZoomViewport(pScreen, 1);
    cvnInfo.dontZoom = FALSE;
    EXPECT_EQ(fake.modes, &modes[2]);
    EXPECT_EQ(switched.size(), 4u);

    // Power saving reaches the driver; its operation makes it supported.
    EXPECT_TRUE(DPMSSupported());
    DPMSSet(2);
    EXPECT_EQ(frames.back(), -2);
    // The fake driver is a local of this test. The screen must point at the real one again before
    // it is closed in TearDown.
    cvnSetScreenDriver(pScreen, &cvnMemDriver);
}

TEST_F(DisplayTest, TheViewportFollowsThePointerUnlessDirectGraphicsHasIt) {
    InitOutput(&screenInfo, 0, nullptr);
    InitInput(0, nullptr);
    // Pointer movement passes through the core devices, so they have to be running before the
    // cursor is warped.
    ASSERT_EQ(InitAndStartDevices(), 0);
    Screen* pScreen = screenInfo.screens[0];
    static std::vector<int> frames;
    frames.clear();
    ScreenDriverRec fake{};
    fake.name = "fake";
    fake.AdjustFrame = [](int x, int y) {
        frames.push_back(x);
        frames.push_back(y);
    };
    fake.virtualX = 1000;
    fake.virtualY = 800;
    fake.frameX0 = 0, fake.frameX1 = 199, fake.frameY0 = 0, fake.frameY1 = 99;
    cvnSetScreenDriver(pScreen, &fake);
    cvnInfo.currentScreen = 0;
    // The viewport moves just far enough to take the pointer in. For 650, 300 the pointer ends up
    // in the last column and row: 650 - 199 = 451 and 300 - 99 = 201. The last step repeats the
    // position of the step before, so the viewport must catch up once direct graphics has ended.
    // The expected vector holds all moves so far.
    struct Step {
        int x, y, directMode;
        std::vector<int> frames;
    } steps[] = {
        {650, 300, 0, {451, 201}}, // right of and below the viewport
        {500, 250, 0, {451, 201}}, // inside it: nothing moves
        {10, 5, 0x2, {451, 201}},  // a direct-graphics client owns the viewport
        {10, 5, 0, {451, 201, 10, 5}},
    };
    for (const Step& step : steps) {
        fake.directMode = step.directMode;
        miPointerWarpCursor(pScreen, step.x, step.y);
        ProcessInputEvents();
        EXPECT_EQ(frames, step.frames) << step.x << "," << step.y;
    }
    // Panning moves both edges together and leaves the size alone.
    EXPECT_EQ(fake.frameX1 - fake.frameX0, 199);
    cvnSetScreenDriver(pScreen, &cvnMemDriver);
}

TEST_F(DisplayTest, FlipPixelsExchangesBlackAndWhite) {
    for (Bool flip : {FALSE, TRUE}) {
        if (flip) {
            TearDown();
            SetUp();
        }
        // The flag is on only while the screen is made, since black and white are fixed at that
        // point.
        cvnFlipPixels = flip;
        InitOutput(&screenInfo, 0, nullptr);
        cvnFlipPixels = FALSE;
        const Screen* s = screenInfo.screens[0];
        EXPECT_EQ(s->whitePixel, flip ? 0u : 0xffffffu);
        EXPECT_EQ(s->blackPixel, flip ? 0xffffffu : 0u);
    }
}

TEST_F(DisplayTest, AddScreenRefusesAFourthAndForgetsAFailedOne) {
    initCalls = 0;
    // A screen whose init fails gives its place back: the count returns to 0 and the slot is null,
    // so the next screen gets index 0.
    EXPECT_EQ(AddScreen(RefusingInit, 0, nullptr), -1);
    EXPECT_EQ(screenInfo.numScreens, 0);
    EXPECT_EQ(screenInfo.screens[0], nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(AddScreen(AcceptingInit, 0, nullptr), i);
    EXPECT_EQ(initCalls, 4);
    // The limit is checked before the init procedure is called, which is why the count of calls
    // stays at 4: one refused and three accepted.
    EXPECT_EQ(AddScreen(AcceptingInit, 0, nullptr), -1);
    EXPECT_EQ(initCalls, 4);
    EXPECT_EQ(screenInfo.screens[2]->rgf, ~CARD32{0});
}

// The console opens with the first generation's output and the hooks hand
// the OS/2 option on; a fatal end closes the devices and gives it back.
TEST_F(DisplayTest, ConsoleHooks) {
    // Another test's first generation may have opened it (and read the
    // configuration) in this process.
    cvnCloseConsole();
    consoleReset();
    cvnFreeConfig();
    const int generation = serverGeneration;
    // The console is opened in generation 1, but SetUp has moved the count on. The number is
    // borrowed for this one call and put back, because later generations must keep growing.
    serverGeneration = 1;
    InitOutput(&screenInfo, 0, nullptr);
    serverGeneration = generation;
    ConsoleState s = consoleQueryState();
    EXPECT_NE(s.keyboard, -1);
    EXPECT_EQ(cvnInfo.consoleHandle, s.keyboard);
    EXPECT_TRUE(s.popupsSuppressed);

    char* argv[] = {const_cast<char*>("Xcorvane"), const_cast<char*>("-os2HRTimer"),
                    const_cast<char*>("-os2hrtimer"), nullptr};
    os2HRTimerFlag = FALSE;
    // The result is the number of arguments used up. The same option in lower case gives 0, so it
    // is not recognised and the match depends on case.
    EXPECT_EQ(ddxProcessArgument(3, argv, 1), 1);
    EXPECT_TRUE(os2HRTimerFlag);
    EXPECT_EQ(ddxProcessArgument(3, argv, 2), 0);
    testing::internal::CaptureStderr();
    ddxUseMsg();
    std::string usage = testing::internal::GetCapturedStderr();
    EXPECT_NE(usage.find("\n-os2HRTimer    -use the OS/2 high-resolution timer driver"),
              std::string::npos);

    InitInput(0, nullptr);
    ASSERT_EQ(InitAndStartDevices(), 0);
    // The devices were started just before so that there is something to switch off. Afterwards
    // the keyboard handle is gone, popups are allowed again and the display is back in text mode.
    AbortDDX();
    EXPECT_FALSE(inputInfo.keyboard->on);
    EXPECT_FALSE(inputInfo.pointer->on);
    s = consoleQueryState();
    EXPECT_EQ(s.keyboard, -1);
    EXPECT_FALSE(s.popupsSuppressed);
    EXPECT_TRUE(s.textMode);
}

TEST_F(DisplayTest, CoreDevicesCarryTheDefaultKeymap) {
    InitOutput(&screenInfo, 0, nullptr);
    InitInput(0, nullptr);
    ASSERT_EQ(InitAndStartDevices(), 0);
    InputDevice* kbd = inputInfo.keyboard;
    InputDevice* ptr = inputInfo.pointer;
    ASSERT_TRUE(kbd && ptr);
    EXPECT_TRUE(kbd->on);
    EXPECT_TRUE(ptr->on);
    KeyCode lo = 0, hi = 0;
    QueryMinMaxKeyCodes(&lo, &hi);
    EXPECT_EQ(lo, 8);
    // The compiled keymap adds the Windows and Menu keys past the built-in
    // range.
    EXPECT_EQ(hi, MAX_KEYCODE + 3);
    const KeySyms& syms = kbd->key->curKeySyms;
    ASSERT_EQ(syms.mapWidth, 2);
    // Key codes are scan codes plus 8, and each key has two symbols, plain and shifted. For scan
    // code 0x1e the plain symbol is at (0x26 - 8) * 2 = 60 and the shifted one at 61.
    auto at = [&](int keycode, int column) { return syms.map[(keycode - lo) * 2 + column]; };
    EXPECT_EQ(at(0x1e + 8, 0), KeySym{'a'});
    EXPECT_EQ(at(0x1e + 8, 1), KeySym{'A'});
    EXPECT_EQ(at(0x02 + 8, 1), KeySym{'!'});
    EXPECT_EQ(at(0x39 + 8, 0), KeySym{' '});
    EXPECT_EQ(at(0x01 + 8, 0), KeySym{0xff1b}); // Escape
    // Shift on both shift keys, Lock, Control on both, Mod1 on both Alts.
    EXPECT_EQ(kbd->key->modifierMap[0x2a + 8], 1);
    EXPECT_EQ(kbd->key->modifierMap[0x36 + 8], 1);
    EXPECT_EQ(kbd->key->modifierMap[0x3a + 8], 2);
    EXPECT_EQ(kbd->key->modifierMap[0x1d + 8], 4);
    EXPECT_EQ(kbd->key->modifierMap[0x65 + 8], 4);
    EXPECT_EQ(kbd->key->modifierMap[0x38 + 8], 8);
    EXPECT_EQ(kbd->key->modifierMap[0x1e + 8], 0);
    EXPECT_EQ(ptr->button->numButtons, 3);
    EXPECT_EQ(ptr->button->map[2], 2);
    EXPECT_TRUE(LegalModifier(0x1e + 8, kbd));
    EXPECT_FALSE(DPMSSupported());
}

// Collects the events that come out of the input queue, in order of delivery. Tests clear it
// themselves, as it outlives each of them.
std::vector<xEvent> seen;
// Takes the place of a device's own processing procedure, so events end here and do not go on to
// windows or the keyboard state.
void Record(xEvent* events, InputDevice*, int count) {
    seen.insert(seen.end(), events, events + count);
}

xEvent Event(CARD8 type, CARD32 time, CARD8 detail = 0) {
    xEvent e{};
    e.u.u.type = type;
    e.u.u.detail = detail;
    e.u.keyButtonPointer.time = time;
    return e;
}

TEST_F(DisplayTest, InputQueueCoalescesMotionKeepsTimesAndDropsWhenFull) {
    InitOutput(&screenInfo, 0, nullptr);
    InitInput(0, nullptr);
    ASSERT_EQ(InitAndStartDevices(), 0);
    inputInfo.keyboard->processInputProc = Record;
    inputInfo.pointer->processInputProc = Record;
    seen.clear();
    EXPECT_FALSE(HardwareInputPending());

    // Four events go in and three come out. The two motions stand next to each other and merge
    // into the later one at 120, and the release stamped 90 is raised to 120 so that time does not
    // run backwards.
    xEvent e = Event(KeyPress, 100, 38);
    cvneqEnqueue(&e);
    EXPECT_TRUE(HardwareInputPending());
    e = Event(MotionNotify, 110);
    cvneqEnqueue(&e);
    e = Event(MotionNotify, 120);
    cvneqEnqueue(&e);
    e = Event(KeyRelease, 90, 38); // earlier than what is queued
    cvneqEnqueue(&e);
    ProcessInputEvents();
    EXPECT_FALSE(HardwareInputPending());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].u.u.type, KeyPress);
    EXPECT_EQ(seen[1].u.u.type, MotionNotify);
    EXPECT_EQ(seen[1].u.keyButtonPointer.time, 120u);
    EXPECT_EQ(seen[2].u.u.type, KeyRelease);
    EXPECT_EQ(seen[2].u.keyButtonPointer.time, 120u);

    // Motion after a handed-out motion is queued anew.
    seen.clear();
    e = Event(MotionNotify, 130);
    cvneqEnqueue(&e);
    ProcessInputEvents();
    ASSERT_EQ(seen.size(), 1u);

    seen.clear();
    // Presses and releases are not merged, so 300 of them overflow the queue. The first 255 are
    // kept and the rest are lost: the last one delivered has i = 254 and so the time 454.
    for (CARD32 i = 0; i < 300; i++) {
        e = Event(i % 2 ? KeyRelease : KeyPress, 200 + i, 38);
        cvneqEnqueue(&e);
    }
    ProcessInputEvents();
    ASSERT_EQ(seen.size(), 255u);
    EXPECT_EQ(seen.back().u.keyButtonPointer.time, 200u + 254u);
}

// The virtual time in milliseconds. It moves only when a test changes it, which makes the expiry
// of a timer exact and repeatable.
CARD32 fakeNow = 0;
CARD32 FakeClock() {
    return fakeNow;
}

// Three-button emulation on the virtual clock: each report is (ms after the
// previous one, raw button word); the events are (type, button, time).
TEST_F(DisplayTest, ThreeButtonEmulationHoldsTheFirstButtonForTheTimeOut) {
    struct Report {
        CARD32 after;
        int buttons;
        // When false, time passes without the timers being looked at, as when the server is busy.
        // The time-out is then noticed by the next report.
        bool waitLoop = true; // the wait loop checks the timers each ms
    };
    struct Out {
        int type, button;
        CARD32 time;
    };
    struct Case {
        const char* what;
        int timeout;
        std::vector<Report> reports;
        CARD32 endAfter; // the clock moves on this much after the last report
        // The complete list is expected, in order, so an extra event fails the case as much as a
        // missing one.
        std::vector<Out> events;
    };
    // In the raw word the left button is the highest of the three bits, whereas events number the
    // buttons 1, 2 and 3 from the left.
    constexpr int L = 0x4, M = 0x2, R = 0x1;
    // A lone left or right button is held back until the time-out, the other button or its own
    // release decides what it was. Left at 1000 and right at 1020 make one press of button 2 at
    // 1020; letting go of one at 1050 sends nothing, and the release follows at 1060 when both are
    // up. Left alone is sent at 1050, or together with its release if that comes sooner. When no
    // timer runs, the held press carries the time of the late report, 1070.
    const std::vector<Case> cases = {
        {"1 then 3 inside the time-out",
         50,
         {{0, L}, {20, L | R}, {30, L}, {10, 0}},
         100,
         {{ButtonPress, 2, 1020}, {ButtonRelease, 2, 1060}}},
        {"3 then 1 inside the time-out",
         50,
         {{0, R}, {49, L | R}, {5, 0}},
         100,
         {{ButtonPress, 2, 1049}, {ButtonRelease, 2, 1054}}},
        {"1 held past the time-out, then 3",
         50,
         {{0, L}, {80, L | R}, {10, L}, {10, 0}},
         0,
         {{ButtonPress, 1, 1050},
          {ButtonPress, 3, 1080},
          {ButtonRelease, 3, 1090},
          {ButtonRelease, 1, 1100}}},
        {"1 clicked inside the time-out",
         50,
         {{0, L}, {10, 0}},
         100,
         {{ButtonPress, 1, 1010}, {ButtonRelease, 1, 1010}}},
        {"the time-out passes with no report",
         50,
         {{0, R}, {60, 0}},
         0,
         {{ButtonPress, 3, 1050}, {ButtonRelease, 3, 1060}}},
        {"a late report finds the time-out past",
         50,
         {{0, L}, {70, 0, false}},
         0,
         {{ButtonPress, 1, 1070}, {ButtonRelease, 1, 1070}}},
        {"the middle button is not held",
         50,
         {{0, M}, {10, 0}},
         100,
         {{ButtonPress, 2, 1000}, {ButtonRelease, 2, 1010}}},
        {"1 and 3 in one report",
         50,
         {{0, L | R}, {10, 0}},
         100,
         {{ButtonPress, 2, 1000}, {ButtonRelease, 2, 1010}}},
        {"1 swapped for 3 inside the time-out",
         50,
         {{0, L}, {10, R}, {10, 0}},
         100,
         {{ButtonPress, 1, 1010},
          {ButtonRelease, 1, 1010},
          {ButtonPress, 3, 1020},
          {ButtonRelease, 3, 1020}}},
        {"no time-out: the pair down is the middle",
         0,
         {{0, L}, {10, L | R}, {10, 0}},
         0,
         {{ButtonPress, 1, 1000},
          {ButtonRelease, 1, 1010},
          {ButtonPress, 2, 1010},
          {ButtonRelease, 2, 1020}}},
    };
    // The mouse record and the clock belong to the whole process, so both are saved here and put
    // back at the end.
    const MouseDeviceRec savedMouse = mouse_dev;
    const OsClockProc savedClock = TimerSetClock(FakeClock);
    mouse_dev.mseType = 1; // not the OS/2 mouse: the generic pointer procedure
    InitOutput(&screenInfo, 0, nullptr);
    InitInput(0, nullptr);
    ASSERT_EQ(InitAndStartDevices(), 0);
    inputInfo.pointer->processInputProc = Record;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mouse_dev.emulate3Buttons = TRUE;
        mouse_dev.emulate3Timeout = c.timeout;
        // Every case starts at the same moment, so the expected times can be read as 1000 plus the
        // delays so far.
        fakeNow = 1000;
        seen.clear();
        for (const Report& r : c.reports) {
            // Time moves one millisecond at a step, with the timers checked at each one, so a
            // time-out falls on its exact moment and not on that of the next report.
            for (CARD32 i = 0; i < r.after; i++) {
                fakeNow++;
                if (r.waitLoop) TimerCheck();
            }
            cvnPostMseEvent(cvnInfo.pointerDevice, r.buttons, 0, 0);
        }
        // Goes on past the last report so that a timer left running by mistake would still fire
        // and add an event.
        for (CARD32 i = 0; i < c.endAfter; i++) {
            fakeNow++;
            TimerCheck();
        }
        ProcessInputEvents();
        // This one is an assertion because the loop below uses the same index for both vectors.
        ASSERT_EQ(seen.size(), c.events.size());
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].u.u.type, c.events[i].type) << i;
            EXPECT_EQ(seen[i].u.u.detail, c.events[i].button) << i;
            EXPECT_EQ(seen[i].u.keyButtonPointer.time, c.events[i].time) << i;
        }
        // No button may remain down, or the next case would begin in the middle of a press.
        EXPECT_EQ(mouse_dev.lastButtons, 0);
    }
    // The devices are closed while the virtual clock and the test's mouse settings are still in
    // force; only then are the real ones put back.
    CloseDownDevices();
    TimerSetClock(savedClock);
    mouse_dev = savedMouse;
}

TEST_F(DisplayTest, ExtensionListRegistersTheBuiltExtensions) {
    // With no screen made, DOUBLE-BUFFER has nothing to serve and stays out;
    // XKEYBOARD comes after SYNC when the keyboard extension is on.
    std::vector<std::string> expected = {"SHAPE",
                                         "MIT-SHM",
                                         "X3D-PEX",
                                         "XInputExtension",
                                         "XTEST",
                                         "BIG-REQUESTS",
                                         "MIT-SUNDRY-NONSTANDARD",
                                         "MIT-SCREEN-SAVER",
                                         "XIE",
                                         "SYNC",
                                         "XC-MISC",
                                         "RECORD",
                                         "LBX",
                                         "XC-APPGROUP",
                                         "SECURITY",
                                         "Corvane-VidModeExtension",
                                         "Corvane-Misc",
                                         "Corvane-DGA",
                                         "DPMS"};
    const Bool saved = noXkbExtension;
    for (Bool off : {TRUE, FALSE}) {
        noXkbExtension = off;
        std::vector<std::string> names = expected;
        // SYNC is at index 9 of the list, so inserting at 10 puts the keyboard extension straight
        // after it.
        if (!off) names.insert(names.begin() + 10, "XKEYBOARD");
        InitExtensions(0, nullptr);
        ASSERT_EQ(NumExtensions, static_cast<int>(names.size()));
        // SHAPE comes first: the first opcode and the first extension event.
        EXPECT_EQ(extensions[0]->base, EXTENSION_BASE);
        EXPECT_EQ(extensions[0]->eventBase, EXTENSION_EVENT_BASE);
        for (std::size_t i = 0; i < names.size(); i++)
            EXPECT_EQ(extensions[i]->name, names[i]) << i;
        // Empties the list so that the second pass registers from the first opcode again;
        // otherwise its names would follow those of the first.
        CloseDownExtensions();
    }
    noXkbExtension = saved;
}

} // namespace

// The console switch: refused while a client draws directly, away leaves
// every screen and gives the display up, back takes it and enters them
// again and powers the monitor up.
TEST_F(DisplayTest, ConsoleSwitchLeavesAndEntersTheScreens) {
    InitOutput(&screenInfo, 0, nullptr);
    EXPECT_TRUE(cvnVTSema);
    // The record of leave and enter calls grows for the life of the process, so its present length
    // is noted and only what follows is compared.
    const std::size_t before = cvnEnterLeaveCalls().size();
    auto calls = [before] { return cvnEnterLeaveCalls().substr(before); };
    ScreenDriverRec* driver = cvnScreenDriver(screenInfo.screens[0]);
    ASSERT_NE(driver, nullptr);
    cvnInfo.currentScreen = 0;
    const Bool dpms = DPMSEnabled;
    // Power saving must be on for the return to the console to bring the level back from 3 to 0.
    DPMSEnabled = TRUE;
    // The letters add up over the steps, L for leaving and E for entering. With direct mode set, a
    // switch is refused in both directions: the first step keeps the display and the third stays
    // away. Only the last step, which really enters, resets the power level.
    struct Step {
        int directMode;
        Bool owned;
        const char* calls;
        CARD16 power;
    } steps[] = {{0x2, TRUE, "", 3}, {0, FALSE, "L", 3}, {0x2, FALSE, "L", 3}, {0, TRUE, "LE", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.calls);
        driver->directMode = step.directMode;
        // The level is set again for each step, so a 0 afterwards can come only from the switch
        // just made.
        DPMSPowerLevel = 3;
        cvnInfo.vtRequestsPending = TRUE;
        cvnVTSwitch();
        // A refused request is used up as well, so it is not tried again by itself when the client
        // stops drawing directly.
        EXPECT_FALSE(cvnInfo.vtRequestsPending);
        EXPECT_EQ(cvnVTSema, step.owned);
        EXPECT_EQ(calls(), step.calls);
        EXPECT_EQ(DPMSPowerLevel, step.power);
    }
    // The driver record and the power settings outlive this test, so they are put back for those
    // that follow.
    driver->directMode = 0;
    DPMSEnabled = dpms;
    DPMSPowerLevel = 0;
}
