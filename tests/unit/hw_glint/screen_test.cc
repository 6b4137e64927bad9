// The GLINT screen on the simulated boards: its set-up through the
// acceleration layer, the palette its colormap procedures keep, the
// console switch that keeps the frame in system memory, its close, and the
// record's power, panning and mode operations.
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/protocol.h"
#include "core/colormap/colormap.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/addscreen.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbpixel.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnCache.h"
#include "platform/console/consolehooks.h"
#include "unit/hw_glint/mode_fixture.h"

namespace {

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

// Copies the chip's palette into a std::array, so that whole palettes can be compared with == and
// a stray change to any entry shows.
Palette ChipPalette() {
    std::uint8_t entries[256][3];
    chipPalette(entries);
    Palette p{};
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            p[i][c] = entries[i][c];
    return p;
}
// The driver's own copy of the palette, in the same form as ChipPalette. Comparing both shows
// whether a store reached the copy, the chip or neither.
Palette Shadow() {
    Palette p{};
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            p[i][c] = currentglintdac[i][c];
    return p;
}

// While set, pixmap creation on a started screen fails, which forces the paths that have to manage
// without a copy of the frame.
bool failPixmaps = false;
CreatePixmapProc realCreatePixmap = nullptr;
// Stands in for the screen's CreatePixmap once Start has put it there; realCreatePixmap must be
// set before it is called.
Pixmap* MaybeCreatePixmap(Screen* pScreen, int w, int h, int depth) {
    return failPixmaps ? nullptr : realCreatePixmap(pScreen, w, h, depth);
}

// Fixture that stands in for the server around the driver. SetUp resets the globals that outlive a
// test, Start brings up a screen, and TearDown closes it if pScreen is still set. A test that
// frees the screen itself must set pScreen to null, or it would be closed twice; tests that need
// no screen use Probed without Start.
class GlintScreen : public GlintMode {
  protected:
    void SetUp() override {
        GlintMode::SetUp();
        // Each test counts as a new server generation, just as the reset test does when it brings
        // the screen up again.
        serverGeneration++;
        std::memset(clients, 0, sizeof clients);
        server_ = Client{};
        serverClient = &server_;
        clients[0] = &server_;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(&server_));
        screenInfo = ScreenInfo{};
        screenInfo.arraySize = MAXSCREENS;
        ResetAccel();
        glintInfoRec.scrnIndex = 0;
        // The driver keeps these between calls, so a value left by the previous test would make it
        // skip saving or loading the chip's state.
        AlreadyInited = LUTInited = FALSE;
        ppix = nullptr;
        failPixmaps = false;
        dispatchException = 0;
        // An identity gamma lets stored colours through unchanged until a test alters an entry.
        for (int i = 0; i < 256; i++)
            cvnrGammaMap[i] = cvngGammaMap[i] = cvnbGammaMap[i] = static_cast<CARD8>(i);
    }
    void TearDown() override {
        if (pScreen) {
            // The exception must be set before the close: on termination the driver gives the chip
            // back, whereas on a reset it keeps it. Resources are freed while the screen still
            // exists, since destroying them goes through the screen's procedures.
            dispatchException = DispatchTerminate;
            FreeAllResources();
            pScreen->CloseScreen(0, pScreen);
            FreeScreen(pScreen);
            pScreen = nullptr;
        }
        dispatchException = 0;
        screenInfo = ScreenInfo{};
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        ResetAccel();
        glintVideoMem = nullptr;
        GlintMode::TearDown();
    }
    // Puts the acceleration layer's global records back to their empty state, with -1 for the two
    // indices. Needed before every AddScreen, because a primitive left from an earlier screen
    // would look installed.
    static void ResetAccel() {
        cvnAccelInfoRec = AccelInfoRec{};
        cvnGCInfoRec = GCInfoRec{};
        cvnCacheInfo.clear();
        MaxSlot = -1;
        cvnPixmapIndex = -1;
    }

    // The board probed at bpp and its screen set up as the display layer
    // does it.
    void Start(const char* profile, int bpp, std::initializer_list<int> options = {},
               const char* ramdac = "rgb526") {
        Probed(profile, bpp, options, {}, 65000, 1024, ramdac);
        // A failed ASSERT inside Probed returns here, so the failure has to be looked for. pScreen
        // then stays null, which is why tests check it right after Start.
        if (HasFailure()) return;
        cvnAllocateScreenIndex();
        cvnDriverFormats(&screenInfo, &glintInfoRec);
        // The padding of each format is registered before the screen is added, since pixmap row
        // sizes are worked out from it.
        for (int i = 0; i < screenInfo.numPixmapFormats; i++)
            ASSERT_TRUE(SetPixmapWidthPadding(screenInfo.formats[i]));
        testing::internal::CaptureStderr();
        const int index = AddScreen(glintInitialize, 0, nullptr);
        log = testing::internal::GetCapturedStderr();
        // screenInfo was emptied in SetUp, so the first screen added must get index 0.
        ASSERT_EQ(index, 0) << log;
        pScreen = screenInfo.screens[0];
        ASSERT_TRUE(pScreen->CreateScreenResources(pScreen));
        // Wrapped last, when the driver has already installed its own procedure, so that
        // realCreatePixmap holds the one in use.
        realCreatePixmap = pScreen->CreatePixmap;
        pScreen->CreatePixmap = MaybeCreatePixmap;
        // Stays on video memory for the whole test, while the screen pixmap's own pointer moves to
        // system memory during a switch.
        frame = static_cast<unsigned char*>(glintVideoMem);
        ASSERT_NE(frame, nullptr);
        chipTakeLog();
    }
    // The pixmap that stands for the screen is kept in a different place at each depth: in
    // devPrivate at 8 bits, otherwise in the private slot of that depth's frame-buffer code.
    Pixmap* ScreenPixmap() const {
        const int bpp = glintInfoRec.bitsPerPixel;
        if (bpp == 8) return static_cast<Pixmap*>(pScreen->devPrivate);
        const int index = bpp == 16   ? cfb16ScreenPrivateIndex
                          : bpp == 24 ? cfb24ScreenPrivateIndex
                                      : cfb32ScreenPrivateIndex;
        return static_cast<Pixmap*>(pScreen->devPrivates[index].ptr);
    }
    Colormap* DefaultMap() const {
        return static_cast<Colormap*>(LookupIDByType(pScreen->defColormap, RT_COLORMAP));
    }
    // Counts whole rows by displayWidth, so it includes what lies beyond the visible width and the
    // row padding.
    std::size_t FrameBytes() const {
        return static_cast<std::size_t>(
                   PixmapBytePad(glintInfoRec.displayWidth, pScreen->rootDepth)) *
               pScreen->height;
    }
    // Looks at register accesses alone; plain stores to the frame do not count.
    static bool TouchesChip(const ChipLog& log) { return !log.registers.empty(); }

    Client server_{};
    Screen* pScreen = nullptr;
    unsigned char* frame = nullptr;
};

TEST_F(GlintScreen, EightBitPaletteFollowsTheInstalledMapThroughGamma) {
    Start("permedia2:8", 8);
    ASSERT_NE(pScreen, nullptr);
    Colormap* def = DefaultMap();
    ASSERT_NE(def, nullptr);
    XID ids[2] = {};
    ASSERT_EQ(pScreen->ListInstalledColormaps(pScreen, ids), 1);
    EXPECT_EQ(ids[0], pScreen->defColormap);
    // The default map's white and black cells reached the palette.
    const Palette shown = ChipPalette();
    const CARD32 white = pScreen->whitePixel;
    EXPECT_EQ(shown[white], (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(shown[pScreen->blackPixel], (std::array<std::uint8_t, 3>{0, 0, 0}));

    // The gamma maps are indexed by the high byte of each 16-bit colour: 0x12FF gives 0x12 and so
    // 0x34, 0x5600 gives 0x78, and 0x9A80 gives 0xBC.
    cvnrGammaMap[0x12] = 0x34;
    cvngGammaMap[0x56] = 0x78;
    cvnbGammaMap[0x9A] = 0xBC;
    // The first item carries DoRed alone, yet all three components are expected to change. The
    // last pixel would be -1 as a signed index, so it checks the low end of the range as well.
    ColorItem items[] = {
        {7, 0x12FF, 0x5600, 0x9A80, DoRed, 0},
        // Pixels the palette does not have are ignored.
        {256, 0xFFFF, 0xFFFF, 0xFFFF, DoRed | DoGreen | DoBlue, 0},
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, DoRed | DoGreen | DoBlue, 0},
    };
    const Palette before = Shadow();
    pScreen->StoreColors(def, 3, items);
    Palette expected = before;
    expected[7] = {0x34, 0x78, 0xBC};
    // Comparing the whole palette also shows that the two ignored pixels spilled into no other
    // entry.
    EXPECT_EQ(Shadow(), expected);
    EXPECT_EQ(ChipPalette()[7], expected[7]);

    // A map not installed changes neither.
    Colormap* other = nullptr;
    // The id belongs to client 0, so FreeAllResources frees this map along with the server's other
    // resources.
    ASSERT_EQ(CreateColormap(FakeClientID(0), pScreen, def->pVisual, &other, AllocNone, 0),
              Success);
    chipTakeLog();
    ColorItem item{9, 0xFFFF, 0xFFFF, 0xFFFF, DoRed | DoGreen | DoBlue, 0};
    pScreen->StoreColors(other, 1, &item);
    EXPECT_EQ(Shadow(), expected);
    EXPECT_FALSE(TouchesChip(chipTakeLog()));

    // Installing the installed map does nothing at all.
    pScreen->InstallColormap(def);
    EXPECT_FALSE(TouchesChip(chipTakeLog()));
    // Installing another takes over the palette; uninstalling it brings
    // the default map back.
    pScreen->InstallColormap(other);
    ASSERT_EQ(pScreen->ListInstalledColormaps(pScreen, ids), 1);
    EXPECT_EQ(ids[0], other->mid);
    pScreen->UninstallColormap(other);
    ASSERT_EQ(pScreen->ListInstalledColormaps(pScreen, ids), 1);
    EXPECT_EQ(ids[0], pScreen->defColormap);
    EXPECT_EQ(ChipPalette()[white], (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST_F(GlintScreen, AScreenWithoutAnInstalledMapListsNone) {
    Screen other{};
    // The screen number picks the installed map, and number 1 has never had one. Both procedures
    // must answer with a count of 0.
    other.myNum = 1;
    XID id = 0;
    EXPECT_EQ(glintListInstalledColormaps(&other, &id), 0);
    Colormap* map = nullptr;
    EXPECT_EQ(glintGetInstalledColormaps(&other, &map), 0);
}

TEST_F(GlintScreen, TheEightBitPaletteIsBlackUntilAMapIsInstalled) {
    Probed("permedia2:8", 8);
    glintInfoRec.bitsPerPixel = 8;
    BlackPalette();
    // Something of the console's to keep.
    GLINT_SLOW_WRITE_REG(5, 0x4000);
    for (int c : {10, 20, 30})
        GLINT_SLOW_WRITE_REG(static_cast<CARD32>(c), 0x4008);
    InitLUT();
    EXPECT_EQ(ChipPalette(), Palette{});
    EXPECT_EQ(oldlut[15], 10);
    EXPECT_EQ(oldlut[17], 30);
    EXPECT_TRUE(LUTInited);
    // While the chip is still the server's the console's palette stays kept.
    AlreadyInited = TRUE;
    GLINT_SLOW_WRITE_REG(5, 0x4000);
    GLINT_SLOW_WRITE_REG(99, 0x4008);
    InitLUT();
    EXPECT_EQ(oldlut[15], 10);
}

// One palette entry to look at on one board and depth, with the colour the ramp should hold there.
struct RampCase {
    const char* profile;
    const char* ramdac;
    int bpp;
    int entry;
    std::array<std::uint8_t, 3> rgb;
};
class GlintRamp : public GlintScreen, public testing::WithParamInterface<RampCase> {};

TEST_P(GlintRamp, DirectColourRampOfTheWeights) {
    const RampCase& c = GetParam();
    Probed(c.profile, c.bpp, {}, {}, 65000, 1024, c.ramdac);
    LUTInited = FALSE;
    InitLUT();
    EXPECT_EQ(ChipPalette()[c.entry], c.rgb);
    EXPECT_EQ(Shadow()[c.entry], c.rgb);
}

// Entry 3 at 16 bits tells the ramps apart: 8, 12, 8 where green has finer steps, 8, 8, 8 with
// equal steps, and 3, 3, 3 where the ramp is the identity. Entry 255 checks that full intensity is
// reached.
INSTANTIATE_TEST_SUITE_P(
    Boards, GlintRamp,
    testing::Values(RampCase{"permedia-delta:8", "rgb526", 16, 3, {8, 12, 8}},
                    RampCase{"permedia-delta:8", "rgb526", 16, 255, {255, 255, 255}},
                    RampCase{"glint500tx-delta:8", "rgb526db", 16, 3, {8, 8, 8}},
                    RampCase{"permedia2:8", "rgb526", 16, 3, {3, 3, 3}},
                    RampCase{"permedia-delta:8", "rgb526", 32, 77, {77, 77, 77}},
                    RampCase{"glintmx-gamma:8", "rgb640", 32, 200, {200, 200, 200}}),
    [](const testing::TestParamInfo<RampCase>& i) {
        // Test names must be unique and may hold letters, digits and underscores, so the profile
        // cannot be used as it is. Without the extra 2, the permedia-delta and permedia2 cases for
        // entry 3 at 16 bits would share a name.
        return std::string(i.param.profile[0] == 'g' ? "glint" : "permedia") +
               (std::strchr(i.param.profile, '2') ? "2" : "") + "_" + std::to_string(i.param.bpp) +
               "_" + std::to_string(i.param.entry);
    });

TEST_F(GlintScreen, AConsoleSwitchKeepsTheFrameAndWhatIsDrawnAway) {
    Start("permedia2:8", 32);
    ASSERT_NE(pScreen, nullptr);
    Pixmap* screen = ScreenPixmap();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->devPrivate.ptr, glintVideoMem);
    const std::size_t bytes = FrameBytes();
    // A sparse pattern is enough: stepping by 97 keeps changing the low byte, so misplaced rows
    // would not match.
    for (std::size_t i = 0; i < bytes; i += 97)
        frame[i] = static_cast<unsigned char>(i);
    const std::vector<unsigned char> shown(frame, frame + bytes);
    const Palette palette = ChipPalette();

    // The leave runs while cvnVTSema is still TRUE, and the return sets it TRUE before entering.
    // Both changeovers thus happen with the server marked as owner of the screen.
    glintEnterLeaveVT(FALSE, 0);
    cvnVTSema = FALSE;
    ASSERT_NE(ppix, nullptr);
    // The screen pixmap now points at the copy, so drawing code needs no knowledge of the switch.
    EXPECT_EQ(screen->devPrivate.ptr, ppix->devPrivate.ptr);
    EXPECT_EQ(std::memcmp(ppix->devPrivate.ptr, shown.data(), bytes), 0);
    EXPECT_FALSE(AlreadyInited);
    // The console's state is back on the chip; drawing goes to memory only.
    chipTakeLog();
    // Ruins video memory, so that a match after the return can come only from the copy.
    std::memset(frame, 0xEE, bytes); // the other session draws
    auto* away = static_cast<unsigned char*>(screen->devPrivate.ptr);
    away[12] = 0x5A;
    ColorItem item{0, 0, 0, 0, DoRed | DoGreen | DoBlue, 0};
    pScreen->StoreColors(DefaultMap(), 1, &item);
    EXPECT_FALSE(TouchesChip(chipTakeLog()));

    cvnVTSema = TRUE;
    glintEnterLeaveVT(TRUE, 0);
    EXPECT_EQ(ppix, nullptr);
    EXPECT_EQ(screen->devPrivate.ptr, glintVideoMem);
    std::vector<unsigned char> expected = shown;
    // The frame must return as it was when saved, plus the single byte drawn at offset 12 while
    // away.
    expected[12] = 0x5A;
    EXPECT_EQ(std::memcmp(frame, expected.data(), bytes), 0);
    EXPECT_EQ(ChipPalette(), palette);
    EXPECT_TRUE(AlreadyInited);
}

// Over a console switch the console hands the hardware to the other
// session once the switch thread waits again after the save, until it
// takes the redraw; the screen draws meanwhile without touching it, and a
// touch made anyway is caught.
TEST_F(GlintScreen, WhileSwitchedAwayAnyTouchOfTheHardwareIsCaught) {
    Start("permedia2:8", 8);
    ASSERT_NE(pScreen, nullptr);
    consoleReset();
    USHORT notify = 0xFFFF;
    // The first wait answers with a redraw at once. It is consumed here so that the next answer is
    // the save caused by switching away.
    ASSERT_EQ(VioSavRedrawWait(VSRWI_SAVEANDREDRAW, &notify, 0), NO_ERROR);
    ASSERT_EQ(notify, VSRWN_REDRAW);
    ASSERT_TRUE(consoleSwitchAway());
    ASSERT_EQ(VioSavRedrawWait(VSRWI_SAVEANDREDRAW, &notify, 0), NO_ERROR);
    ASSERT_EQ(notify, VSRWN_SAVE);
    // The save is answered: the screen leaves, then the thread waits again.
    glintEnterLeaveVT(FALSE, 0);
    cvnVTSema = FALSE;
    // Answering the save is not enough: the session counts as away only when the thread waits
    // again.
    EXPECT_FALSE(machineSessionAway());
    // Static because the hook is a lambda without captures, which can name a static local but not
    // an ordinary one. It keeps its contents if the test is repeated, hence the clear.
    static std::vector<std::string> caught;
    caught.clear();
    machineAwayHook = [](const char* reason) { caught.push_back(reason); };
    // Written by the waiting thread and read by this one. 0xFFFF means that no answer has been
    // stored yet.
    std::atomic<USHORT> back{0xFFFF};
    // This wait blocks until the console switches back, so it needs a thread of its own.
    std::thread waiter([&] {
        USHORT n = 0xFFFF;
        VioSavRedrawWait(VSRWI_SAVEANDREDRAW, &n, 0);
        back = n;
    });
    // The hand-over happens on the other thread, so it is polled for. The limit of 30 seconds
    // turns a hand-over that does not come into a failed check and not a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!machineSessionAway() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(machineSessionAway());
    EXPECT_TRUE(consoleQueryState().handedOver);

    // Drawing on the screen and storing colours go to memory only.
    Pixmap* screen = ScreenPixmap();
    GC* gc = GetScratchGC(pScreen->rootDepth, pScreen);
    ASSERT_NE(gc, nullptr);
    // Validated after the switch, so the operations are chosen for a screen pixmap that already
    // lies in system memory.
    ValidateGC(&screen->drawable, gc);
    Rectangle r{4, 4, 100, 60};
    gc->ops->PolyFillRect(&screen->drawable, gc, 1, &r);
    gc->ops->CopyArea(&screen->drawable, &screen->drawable, gc, 0, 0, 50, 50, 200, 100);
    FreeScratchGC(gc);
    ColorItem item{3, 0x1200, 0x3400, 0x5600, DoRed | DoGreen | DoBlue, 0};
    pScreen->StoreColors(DefaultMap(), 1, &item);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(caught.empty()) << caught.front();

    // Touches made anyway: a register, a port, the frame buffer.
    mmioOut32(GLINTMMIOBase, 0x3000, 1);
    // A read made while away gives all ones, and is reported like the write before it.
    EXPECT_EQ(mmioIn32(GLINTMMIOBase, 0x3000), 0xFFFFFFFFu);
    if (machineIOPrivilege()) inb(0x3CC);
    frame[100] = 0x5A;
    std::vector<std::string> want = {"register write while the server's session is away",
                                     "register read while the server's session is away",
                                     "frame-buffer access while the server's session is away"};
    if (machineIOPrivilege())
        want.insert(want.begin() + 2, "port read while the server's session is away");
    EXPECT_EQ(caught, want);
    EXPECT_EQ(machineTakeRecords().awayAccesses, want.size());

    // Switching back releases the waiting thread. It is joined before its answer is read, so that
    // the value is final.
    ASSERT_TRUE(consoleSwitchBack());
    waiter.join();
    EXPECT_EQ(back.load(), VSRWN_REDRAW);
    EXPECT_FALSE(machineSessionAway());
    // The messages of the deliberate touches go, so what is left after the return can only be its
    // own. That one must touch the chip without being caught.
    caught.clear();
    cvnVTSema = TRUE;
    glintEnterLeaveVT(TRUE, 0);
    EXPECT_TRUE(caught.empty());
    // The hook is global and would otherwise go on catching in later tests.
    machineAwayHook = nullptr;
    consoleReset();
}

TEST_F(GlintScreen, WithoutACopyTheScreenDrawsIntoScratchWhileAway) {
    Start("permedia2:8", 16);
    ASSERT_NE(pScreen, nullptr);
    Pixmap* screen = ScreenPixmap();
    ASSERT_NE(screen, nullptr);
    const std::size_t bytes = FrameBytes();
    // Set just before the leave, after Start has made the pixmaps it needs.
    failPixmaps = true;
    testing::internal::CaptureStderr();
    glintEnterLeaveVT(FALSE, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    cvnVTSema = FALSE;
    EXPECT_NE(said.find("what is drawn meanwhile is lost"), std::string::npos) << said;
    EXPECT_EQ(ppix, nullptr);
    // Even without a copy the pixmap must not stay on video memory, which belongs to the other
    // session now.
    ASSERT_NE(screen->devPrivate.ptr, glintVideoMem);
    std::memset(frame, 0x11, bytes); // the other session's screen
    // Fills a whole frame's worth, so the scratch memory must be that large. The last byte of
    // video memory still reading 0x11 shows that the two are separate.
    std::memset(screen->devPrivate.ptr, 0x77, bytes);
    EXPECT_EQ(frame[bytes - 1], 0x11);

    failPixmaps = false;
    cvnVTSema = TRUE;
    glintEnterLeaveVT(TRUE, 0);
    // Only the pointer is checked, since the contents were given up when the copy could not be
    // made.
    EXPECT_EQ(screen->devPrivate.ptr, glintVideoMem);
}

// A direct-graphics client closing while the server resets gives the
// screen back: the screen pixmap must be on video memory again before the
// copy (or scratch frame) it drew on goes, and later drawing lands there.
struct ResetEnterCase {
    int bpp;
    bool copy; // the leave made a copy of the frame, else the scratch frame
};
class GlintResetEnter : public GlintScreen, public testing::WithParamInterface<ResetEnterCase> {};

TEST_P(GlintResetEnter, EnteringWhileResettingPutsTheScreenBackOnVideoMemory) {
    const ResetEnterCase& c = GetParam();
    Start("permedia2:8", c.bpp);
    ASSERT_NE(pScreen, nullptr);
    Pixmap* screen = ScreenPixmap();
    ASSERT_NE(screen, nullptr);
    const std::size_t bytes = FrameBytes();
    for (std::size_t i = 0; i < bytes; i += 61)
        frame[i] = static_cast<unsigned char>(i >> 3);
    const std::vector<unsigned char> shown(frame, frame + bytes);
    // The client takes the screen: the chip stays the server's.
    glintInfoRec.directMode |= 0x2;
    failPixmaps = !c.copy;
    testing::internal::CaptureStderr();
    glintEnterLeaveVT(FALSE, 0);
    testing::internal::GetCapturedStderr();
    failPixmaps = false;
    cvnVTSema = FALSE;
    EXPECT_TRUE(AlreadyInited);
    EXPECT_EQ(ppix != nullptr, c.copy);
    ASSERT_NE(screen->devPrivate.ptr, glintVideoMem);

    // The reset is already pending when the screen comes back; the entry must restore the pixmap
    // all the same.
    dispatchException = DispatchReset;
    cvnVTSema = TRUE;
    glintEnterLeaveVT(TRUE, 0);
    glintInfoRec.directMode &= ~0x2;
    EXPECT_EQ(screen->devPrivate.ptr, glintVideoMem);
    EXPECT_EQ(ppix, nullptr);
    // The scratch frame started without the picture, so the old contents can be expected only
    // where a copy was made.
    if (c.copy) {
        EXPECT_EQ(std::memcmp(frame, shown.data(), bytes), 0);
    }

    // The closing clients' repaints and the cursor's save-under.
    GC* gc = GetScratchGC(pScreen->rootDepth, pScreen);
    ASSERT_NE(gc, nullptr);
    // Every byte of this pixel is the same, so the checks below hold at 8 and at 32 bits alike.
    const CARD32 fg = 0x5A5A5A5A;
    ASSERT_EQ(ChangeGC(gc, GCForeground, &fg), Success);
    ValidateGC(&screen->drawable, gc);
    Rectangle r{0, 0, 64, 16};
    gc->ops->PolyFillRect(&screen->drawable, gc, 1, &r);
    gc->ops->CopyArea(&screen->drawable, &screen->drawable, gc, 0, 0, 64, 16, 100, 200);
    FreeScratchGC(gc);
    const int lineBytes = PixmapBytePad(64, pScreen->rootDepth);
    // Filled with 0x33 so that rows GetImage did not write cannot pass for the fill colour.
    std::vector<char> got(static_cast<std::size_t>(lineBytes) * 16, 0x33);
    pScreen->GetImage(&screen->drawable, 100, 200, 64, 16, 2 /* ZPixmap */, ~0ul, got.data());
    // What the screen reads back is what video memory holds: the copy.
    const int pitch = PixmapBytePad(glintInfoRec.displayWidth, pScreen->rootDepth);
    const std::size_t Bpp = static_cast<std::size_t>(c.bpp / 8);
    // Compared row by row because the two pitches differ: a row of the image has 64 pixels, a row
    // of the frame displayWidth. At 32 bits the copy starts 400 bytes into row 200, and 256 bytes
    // are compared; padding is left out.
    for (std::size_t y = 0; y < 16; y++)
        EXPECT_EQ(std::memcmp(got.data() + y * lineBytes, frame + (200 + y) * pitch + 100 * Bpp,
                              64 * Bpp),
                  0)
            << "row " << y;
    // The rows could agree and still both be wrong; this shows that they hold the fill colour.
    EXPECT_EQ(static_cast<unsigned char>(got[0]), 0x5A);
    dispatchException = 0;
}

INSTANTIATE_TEST_SUITE_P(Frames, GlintResetEnter,
                         testing::Values(ResetEnterCase{8, true}, ResetEnterCase{32, true},
                                         ResetEnterCase{32, false}),
                         [](const testing::TestParamInfo<ResetEnterCase>& i) {
                             return std::to_string(i.param.bpp) +
                                    (i.param.copy ? "_copy" : "_scratch");
                         });

TEST_F(GlintScreen, CloseRunsTheWrappedCloseProcedures) {
    Start("permedia2:8", 8);
    ASSERT_NE(pScreen, nullptr);
    // The software cursor wraps the screen's image read; its close unwraps it.
    const GetImageProc wrapped = pScreen->GetImage;
    dispatchException = DispatchTerminate;
    FreeAllResources();
    EXPECT_TRUE(pScreen->CloseScreen(0, pScreen));
    EXPECT_NE(pScreen->GetImage, wrapped);
    EXPECT_EQ(savepScreen, nullptr);
    EXPECT_FALSE(AlreadyInited);
    FreeScreen(pScreen);
    // Tells TearDown that there is nothing left to close.
    pScreen = nullptr;
}

TEST_F(GlintScreen, AResetKeepsTheChipAndWhatWasSavedOfTheConsole) {
    Start("permedia2:8", 8);
    ASSERT_NE(pScreen, nullptr);
    // Copies, not references: the driver's arrays stay in place and could be overwritten by the
    // next start.
    std::vector<CARD32> saved(std::begin(SR), std::end(SR));
    const std::vector<CARD8> palette(std::begin(oldlut), std::end(oldlut));
    // The generation ends with a reset: the chip stays the server's.
    dispatchException = DispatchReset;
    FreeAllResources();
    pScreen->CloseScreen(0, pScreen);
    FreeScreen(pScreen);
    pScreen = nullptr;
    dispatchException = 0;
    EXPECT_TRUE(AlreadyInited);
    // The next generation takes the chip as it is.
    serverGeneration++;
    screenInfo = ScreenInfo{};
    screenInfo.arraySize = MAXSCREENS;
    // From here on this repeats what SetUp and Start do for a screen, but without a new probe,
    // since the chip has stayed with the server. The resource table is set up again because
    // FreeAllResources emptied it.
    ResetAccel();
    ASSERT_TRUE(InitClientResources(&server_));
    // AlreadyInited is still TRUE, so this entry must not save the registers again. They now hold
    // the server's mode, and saving them would lose the console's.
    glintEnterLeaveVT(TRUE, 0);
    cvnAllocateScreenIndex();
    cvnDriverFormats(&screenInfo, &glintInfoRec);
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        ASSERT_TRUE(SetPixmapWidthPadding(screenInfo.formats[i]));
    testing::internal::CaptureStderr();
    const int index = AddScreen(glintInitialize, 0, nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(index, 0);
    pScreen = screenInfo.screens[0];
    ASSERT_TRUE(pScreen->CreateScreenResources(pScreen));
    EXPECT_EQ(std::vector<CARD32>(std::begin(SR), std::end(SR)), saved);
    EXPECT_EQ(std::vector<CARD8>(std::begin(oldlut), std::end(oldlut)), palette);
}

TEST_F(GlintScreen, NoAccelForcesTheSoftwareCursorAndInstallsNoPrimitive) {
    Start("permedia2:8", 32, {OPTION_NOACCEL});
    ASSERT_NE(pScreen, nullptr);
    EXPECT_TRUE(OFLG_ISSET(OPTION_SW_CURSOR, &glintInfoRec.options));
    // ResetAccel left these null, so null here means that the set-up installed nothing.
    EXPECT_EQ(cvnAccelInfoRec.SetupForFillRectSolid, nullptr);
    EXPECT_EQ(cvnAccelInfoRec.Sync, nullptr);
}

// The register a family uses for power, the bits of it that may change, and their value at each of
// the four levels.
struct PowerCase {
    const char* profile;
    const char* ramdac;
    CARD32 offset, mask;
    CARD32 levels[4];
};
class GlintPower : public GlintMode, public testing::WithParamInterface<PowerCase> {};

TEST_P(GlintPower, LevelsSetTheVideoControlBits) {
    const PowerCase& c = GetParam();
    Probed(c.profile, 8, {}, {}, 65000, 1024, c.ramdac);
    // Sets the bits above the low byte, to show that they survive. The register is not refilled
    // between levels, so each level must also clear what the one before it set, as in 0x29, 0x20,
    // 0x08, 0x28.
    GLINT_SLOW_WRITE_REG(0xFFFFFF00, c.offset);
    for (int level = 0; level < 4; level++) {
        glintDPMSSet(level);
        EXPECT_EQ(chipRegister(c.offset) & c.mask, c.levels[level]) << level;
        EXPECT_EQ(chipRegister(c.offset) & ~c.mask, 0xFFFFFF00 & ~c.mask) << level;
    }
    const CARD32 before = chipRegister(c.offset);
    // 4 lies past the last level and must leave the register alone.
    glintDPMSSet(4);
    EXPECT_EQ(chipRegister(c.offset), before);
}

INSTANTIATE_TEST_SUITE_P(
    Families, GlintPower,
    testing::Values(PowerCase{"permedia2:8", "rgb526", 0x3058, 0x79, {0x29, 0x20, 0x08, 0x28}},
                    PowerCase{"glint500tx-delta:8", "rgb526db", 0x3060, 0xF, {5, 4, 1, 0}}),
    [](const testing::TestParamInfo<PowerCase>& i) {
        return std::string(i.param.profile[0] == 'g' ? "glint" : "permedia");
    });

TEST_F(GlintScreen, PanningWritesTheDisplayStartOnWholePackedUnits) {
    for (int bpp : {8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        Probed("permedia2:8", bpp);
        for (auto [x, y] : {std::pair{0, 0}, {13, 7}, {333, 41}, {5, 100}}) {
            chipTakeLog();
            glintAdjustFrame(x, y);
            const CARD32 start = chipRegister(0x3000);
            // A single write, so the display does not pass through a half-set start address.
            EXPECT_EQ(WritesTo(chipTakeLog(), 0x3000).size(), 1u);
            if (bpp == 24) {
                EXPECT_EQ(start % 3, 0u) << x << "," << y;
            }
            // Pixels are halved before scaling, which drops an odd one: with a displayWidth of
            // 1024, the point 13, 7 is pixel 7181 and gives 3590. At 24 bits the scaled start is
            // then rounded down to a multiple of 3, as 3590 would be to 3588.
            const int expected = Shiftbpp((y * glintInfoRec.displayWidth + x) / 2);
            EXPECT_EQ(start, static_cast<CARD32>(bpp == 24 ? expected - expected % 3 : expected));
        }
        // Undoes the probe of this pass before the next one probes again.
        if (machineIOPrivilege()) cvnDisableIOPorts(0);
        FreeModes();
    }
}

// Any x and y the callers pass: the display start is a pixel of the virtual
// screen, its arithmetic never wrapping.
TEST_F(GlintScreen, PanningFarOutsideTheScreenStaysInsideIt) {
    for (int bpp : {8, 24, 32}) {
        SCOPED_TRACE(bpp);
        Probed("permedia2:8", bpp);
        const int lastX = glintInfoRec.virtualX - 1, lastY = glintInfoRec.virtualY - 1;
        // 8389304 is 2^23 + 696. Multiplied by a displayWidth of 1024 in 32 bits it would wrap to
        // row 696 and look valid, so the row has to be clamped before the multiplication. The
        // other cases cover both ends of int, a negative x and the first column past the edge.
        const struct {
            int x, y, atX, atY;
        } cases[] = {
            {1, 8389304, 1, lastY}, {INT_MAX, INT_MAX, lastX, lastY}, {INT_MIN, -1, 0, 0},
            {-5, 3, 0, 3},          {lastX + 1, 0, lastX, 0},
        };
        for (const auto& c : cases) {
            chipTakeLog();
            glintAdjustFrame(c.x, c.y);
            const int expected = Shiftbpp((c.atY * glintInfoRec.displayWidth + c.atX) / 2);
            EXPECT_EQ(chipRegister(0x3000),
                      static_cast<CARD32>(bpp == 24 ? expected - expected % 3 : expected))
                << c.x << "," << c.y;
        }
        if (machineIOPrivilege()) cvnDisableIOPorts(0);
        FreeModes();
    }
}

TEST_F(GlintScreen, TheViewportIsTheFirstModeInsideTheVirtualScreen) {
    Board("permedia2:8");
    glintInfoRec.virtualX = 1600;
    glintInfoRec.virtualY = 1200;
    // 1000 + 1024 reaches past 1600, so the origin must move left to 576 and the right edge become
    // 1599. Vertically 30 + 768 fits in 1200, so 30 stays and the bottom edge is 797.
    glintInfoRec.frameX0 = 1000; // the configured origin, too far right
    glintInfoRec.frameY0 = 30;
    // The mode and the origin must be in place before the probe runs, hence Board and RunProbe
    // here and not Probed.
    AddMode(1024, 768);
    cvnbpp = 8;
    ASSERT_TRUE(RunProbe()) << log;
    EXPECT_EQ(glintInfoRec.frameX0, 1600 - 1024);
    EXPECT_EQ(glintInfoRec.frameX1, 1600 - 1);
    EXPECT_EQ(glintInfoRec.frameY0, 30);
    EXPECT_EQ(glintInfoRec.frameY1, 30 + 768 - 1);
}

TEST_F(GlintScreen, TheGlintFamilyDoesNotPan) {
    Probed("glint500tx-delta:8", 8, {}, {}, 65000, 1024, "rgb526db");
    glintAdjustFrame(64, 8);
    // The origin asked for is not 0, so a driver that panned here would have written the display
    // start.
    EXPECT_TRUE(WritesTo(chipTakeLog(), 0x3000).empty());
}

TEST_F(GlintScreen, SwitchingModesProgramsTheNewTimings) {
    Probed("permedia2:8", 8);
    AddMode(800, 600, 0, 40000);
    ModeLineRec* next = glintInfoRec.modes->next;
    // The mode was added after the probe, so it is looked up by hand before the switch uses it.
    ASSERT_TRUE(cvnLookupMode(next, &glintInfoRec, 0));
    EXPECT_TRUE(glintSwitchMode(next));
    EXPECT_EQ(chipVideo().vActive, 600u);
}

} // namespace
