// The screen saver over the test screen: blanking by the driver, the black
// and tiled saver windows, cycles, the forced modes, the logo on screens of
// every size, and activation by the wait loop's deadline on a given clock.
#include "core/gc/gc.h"
#include "core/window/screensaver.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "os/opaque.h"
#include "os/waitfor.h"
#include "support/window_screen.h"

namespace {

using namespace tsupport;

// What the driver hook was asked, and the answer it gives. It is global state because SaveScreen
// is a plain function pointer without room for a context.
struct SaveCalls {
    int count = 0;
    int last = -1;
    bool canBlank = false;
};
SaveCalls saveCalls;

// The returned canBlank steers the saver: TRUE means the driver blanked the screen itself, FALSE
// makes the saver look for another way.
Bool RecordSaveScreen(Screen*, int on) {
    saveCalls.count++;
    saveCalls.last = on;
    return saveCalls.canBlank;
}

struct Polygon {
    CARD32 foreground;
    unsigned fillStyle;
    std::vector<Point> points;
};
std::vector<Polygon> polygons;

// The points are copied, since the array belongs to the caller and may be gone when the test reads
// it.
void RecordPolygon(Drawable*, GC* pGC, int, int, int count, Point* pts) {
    polygons.push_back({pGC->fgPixel, pGC->fillStyle, std::vector<Point>(pts, pts + count)});
}

// Starts from the framebuffer's own operations and swaps one, so everything except polygon filling
// still draws. The lambda runs once, at static initialization.
GCOps recordingOps = [] {
    GCFuncs funcs;
    GCOps ops;
    cvnMemGCProcs(&funcs, &ops);
    ops.FillPolygon = RecordPolygon;
    return ops;
}();

// The table is set after cvnMemCreateGC, which could otherwise put its own operations back over
// it.
Bool RecordingGC(GC* pGC) {
    if (!cvnMemCreateGC(pGC)) return FALSE;
    pGC->ops = &recordingOps;
    return TRUE;
}

// Every random draw of the saver returns this value, so positions and logo sizes can be computed
// by hand.
unsigned fixedDraw;
unsigned FixedRandom() {
    return fixedDraw;
}

// The saver is driven by server-wide variables. SetUp records them after replacing the driver hook
// and the random source, and TearDown puts them back so that no test sees another's settings.
class ScreenSaverTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        saveCalls = SaveCalls{};
        pScreen->SaveScreen = RecordSaveScreen;
        savedRandom = SetSaverRandom(FixedRandom);
        fixedDraw = 5;
        saved = {ScreenSaverTime, ScreenSaverInterval, ScreenSaverBlanking,
                 ScreenSaverAllowExposures, logoScreenSaver};
    }
    void TearDown() override {
        // The saver has to come down while its screen and root window still exist, so this
        // precedes the base TearDown. It also covers a test that stopped early with the saver up.
        if (screenIsSaved == ScreenSaverOn) SaveScreens(ScreenSaverOff, ScreenSaverReset);
        screenIsSaved = ScreenSaverOff;
        SetSaverRandom(savedRandom);
        ScreenSaverTime = saved.time;
        ScreenSaverInterval = saved.interval;
        ScreenSaverBlanking = saved.blanking;
        ScreenSaverAllowExposures = saved.exposures;
        logoScreenSaver = saved.logo;
        timeTilFrob = 0;
        WindowFixture::TearDown();
    }
    Window* Saver() const { return savedScreenInfo[0].pWindow; }

    SaverRandomProc savedRandom = nullptr;
    struct {
        CARD32 time, interval;
        Bool blanking, exposures, logo;
    } saved{};
};

// Blanking is tried first. If the driver refuses, a black window is used, provided exposures are
// allowed; without blanking, the window is tiled. With neither way open nothing covers the screen.
TEST_F(ScreenSaverTest, KindFollowsBlankingAndExposures) {
    struct Case {
        Bool blanking, exposures, canBlank;
        CARD8 state;
    } cases[] = {
        {TRUE, TRUE, TRUE, SCREEN_IS_BLANKED},   {TRUE, TRUE, FALSE, SCREEN_IS_BLACK},
        {FALSE, TRUE, TRUE, SCREEN_IS_TILED},    {FALSE, FALSE, TRUE, SCREEN_ISNT_SAVED},
        {TRUE, FALSE, FALSE, SCREEN_ISNT_SAVED},
    };
    for (const Case& k : cases) {
        ScreenSaverBlanking = k.blanking;
        ScreenSaverAllowExposures = k.exposures;
        saveCalls.canBlank = k.canBlank;
        logoScreenSaver = FALSE;
        SaveScreens(ScreenSaverOn, ScreenSaverActive);
        // The saver counts as on even in the two cases where no window or blanking results.
        EXPECT_EQ(screenIsSaved, ScreenSaverOn);
        EXPECT_EQ(savedScreenInfo[0].blanked, k.state);
        const bool window = k.state == SCREEN_IS_BLACK || k.state == SCREEN_IS_TILED;
        ASSERT_EQ(Saver() != nullptr, window);
        if (window) {
            EXPECT_EQ(root->firstChild, Saver());
            EXPECT_TRUE(Saver()->overrideRedirect && Saver()->mapped);
            // At -32 the window covers x from -32 to 99, and moved to -5 it covers -5 to 126. The
            // 32 spare columns keep 0 to 99 covered wherever a cycle puts it.
            EXPECT_EQ(Saver()->drawable.width, 132);
            EXPECT_EQ(Saver()->origin.x, -32);
            if (k.state == SCREEN_IS_BLACK) {
                EXPECT_EQ(Saver()->backgroundState, BackgroundPixel);
                EXPECT_EQ(Saver()->background.pixel, pScreen->blackPixel);
                // Reads the framebuffer, so the window must have been painted and not just
                // created.
                EXPECT_EQ(Fb(50, 50), pScreen->blackPixel);
            } else {
                EXPECT_EQ(Saver()->backgroundState, BackgroundPixmap);
            }
            EXPECT_NE(wCursor(Saver()), nullptr);
        }
        // Forgets the calls made by activation, so the count below belongs to the reset alone.
        saveCalls.count = 0;
        SaveScreens(ScreenSaverOff, ScreenSaverReset);
        EXPECT_EQ(screenIsSaved, ScreenSaverOff);
        EXPECT_EQ(Saver(), nullptr);
        EXPECT_EQ(root->firstChild, nullptr);
        // Only the driver's blanking is undone through the driver.
        EXPECT_EQ(saveCalls.count, k.state == SCREEN_IS_BLANKED ? 1 : 0);
    }
    // The tile window's stays the only saver window after every round.
    EXPECT_EQ(LookupIDByType(savedScreenInfo[0].wid, RT_WINDOW), nullptr);
}

TEST_F(ScreenSaverTest, CyclesMoveOnlyTheTiledWindow) {
    ScreenSaverBlanking = FALSE;
    logoScreenSaver = TRUE;
    SaveScreens(ScreenSaverOn, ScreenSaverActive);
    ASSERT_EQ(savedScreenInfo[0].blanked, SCREEN_IS_TILED);
    fixedDraw = 37; // 37 mod 32 = 5
    // Activating a saver that is already on is a cycle: the same window moves. Both coordinates
    // come from the one fixed draw, hence -5 twice.
    SaveScreens(ScreenSaverOn, ScreenSaverActive);
    EXPECT_EQ(Saver()->origin.x, -5);
    EXPECT_EQ(Saver()->origin.y, -5);
    EXPECT_EQ(screenIsSaved, ScreenSaverOn);
    // Windows made while it is up go below it.
    Window* w = Make(a, root, 0, 0, 10, 10);
    // Mapping a client window must not lift it over the saver; once the saver is gone, it is first
    // again.
    MapWindow(w, a);
    EXPECT_EQ(root->firstChild, Saver());
    SaveScreens(ScreenSaverOff, ScreenSaverReset);
    // A cycle while inactive does nothing.
    saveCalls.count = 0;
    SaveScreens(ScreenSaverOff, ScreenSaverReset);
    EXPECT_EQ(saveCalls.count, 0);
    EXPECT_EQ(root->firstChild, w);
}

TEST_F(ScreenSaverTest, ForcedModesCallTheDriverFirst) {
    ScreenSaverBlanking = TRUE;
    saveCalls.canBlank = TRUE;
    SaveScreens(ScreenSaverForcer, ScreenSaverActive);
    EXPECT_EQ(screenIsSaved, ScreenSaverOn);
    // A forced change reaches the driver twice, so the count is 2 here and 4 after the forced
    // reset.
    EXPECT_EQ(saveCalls.count, 2);
    EXPECT_EQ(saveCalls.last, ScreenSaverOn);
    // Forcing the saver on also restarts the idle time, as if there had been input.
    EXPECT_EQ(lastDeviceEventTime.milliseconds, currentTime.milliseconds);
    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    EXPECT_EQ(screenIsSaved, ScreenSaverOff);
    EXPECT_EQ(saveCalls.count, 4);
    EXPECT_EQ(saveCalls.last, ScreenSaverOff);
}

// Every draw the logo can make, on every screen size down to none, stays
// inside the screen and never divides by zero.
TEST_F(ScreenSaverTest, LogoOnScreensOfEverySize) {
    ScreenSaverBlanking = FALSE;
    logoScreenSaver = FALSE;
    SaveScreens(ScreenSaverOn, ScreenSaverActive);
    ASSERT_NE(Saver(), nullptr);
    // Replaced after the saver is up, so the recorded polygons come from DrawLogo.
    pScreen->CreateGC = RecordingGC;
    fixedDraw = 0;
    polygons.clear();
    DrawLogo(Saver());
    // The smallest logo, white then the background, at the top-left corner.
    ASSERT_EQ(polygons.size(), 5u);
    EXPECT_EQ(polygons[0].foreground, pScreen->whitePixel);
    EXPECT_EQ(polygons[1].fillStyle, FillTiled);
    // The first 32 skips the part of the window left of the screen; the second is the far edge of
    // a logo of size 32 placed at 0.
    EXPECT_EQ(polygons[0].points[0].x, 32 + 32);
    EXPECT_EQ(polygons[0].points[2].y, 32 + 32);
    const INT16 width = pScreen->width, height = pScreen->height;
    for (INT16 size : {100, 40, 34, 33, 32, 20, 1, 0}) {
        pScreen->width = size;
        // Heights are 80, 50, 47, 46, 46, 40, 30 and 30, so from width 40 down to 33 the width is
        // the smaller side, and 33 against 32 tests the border between drawing and not drawing.
        pScreen->height = static_cast<INT16>(size / 2 + 30);
        // The largest unsigned value would show a draw that turns negative on its way to a
        // coordinate.
        for (unsigned draw : {0u, 17u, 18u, 99u, 0xffffffffu}) {
            fixedDraw = draw;
            polygons.clear();
            DrawLogo(Saver());
            const int smaller = std::min(pScreen->width, pScreen->height);
            EXPECT_EQ(polygons.size(), smaller > 32 ? 5u : 0u) << size;
            // Window coordinates: the screen starts at 32, 32.
            for (const Polygon& p : polygons)
                for (const Point& pt : p.points) {
                    EXPECT_GE(pt.x, 32);
                    // The bound itself is allowed: a polygon fill leaves out pixels on its right
                    // and bottom edges, so a corner there still paints inside the screen.
                    EXPECT_LE(pt.x, 32 + pScreen->width);
                    EXPECT_GE(pt.y, 32);
                    EXPECT_LE(pt.y, 32 + pScreen->height);
                }
        }
    }
    // The true size returns before the saver window is taken down, so that runs on a consistent
    // screen.
    pScreen->width = width;
    pScreen->height = height;
    SaveScreens(ScreenSaverOff, ScreenSaverReset);
    EXPECT_EQ(Saver(), nullptr);
}

TEST_F(ScreenSaverTest, WaitLoopStartsTheSaverOnItsClock) {
    ScreenSaverBlanking = FALSE;
    logoScreenSaver = FALSE;
    ScreenSaverTime = 5000;
    ScreenSaverInterval = 2000;
    lastDeviceEventTime = TimeStamp{0, 1000};
    timeTilFrob = 0;
    // Last input was at 1000 and the limit is 5000, so at 3000 there are 1000 + 5000 - 3000 = 3000
    // left.
    EXPECT_EQ(SaverDeadline(3000), 3000);
    EXPECT_EQ(screenIsSaved, ScreenSaverOff);
    EXPECT_EQ(SaverDeadline(6000), 2000); // started; the first cycle is an interval away
    EXPECT_EQ(screenIsSaved, ScreenSaverOn);
    ASSERT_NE(Saver(), nullptr);
    fixedDraw = 3;
    // The next cycle is due at 6000 + 2000 = 8000. Asking early returns the rest and must not move
    // the window.
    EXPECT_EQ(SaverDeadline(7000), 1000);
    EXPECT_EQ(Saver()->origin.x, -32);
    // Now the cycle is due: the draw of 3 moves the window to -3 and a full interval starts again.
    EXPECT_EQ(SaverDeadline(8000), 2000);
    EXPECT_EQ(Saver()->origin.x, -3);
    // ForceScreenSaver Reset: gone, and the idle time counts from now.
    SaveScreens(ScreenSaverForcer, ScreenSaverReset);
    EXPECT_EQ(Saver(), nullptr);
    EXPECT_EQ(lastDeviceEventTime.milliseconds, currentTime.milliseconds);
}

} // namespace
