// One server generation: the state every generation builds, in start-up's
// order, and its teardown.
#include "core/dispatch/generation.h"

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/font/dixfonts.h"
#include "core/gc/gc.h"
#include "core/input/cursor.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/property/atom.h"
#include "core/resource/dixutils.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/addscreen.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "fontutil/glyphcache.h"
#include "os/opaque.h"
#include "os/os.h"

// Builds and dismantles the global state of one server generation: screens, devices, fonts, root
// windows and the connection block. CreateServerClient runs once, before the first
// BeginGeneration, and its client record is reused by later generations. CopyGenerationDefaults
// must come before BeginGeneration, which may switch DPMSEnabled off again. Set-up failures end
// the server through FatalError, except for a bad font path, which is just logged.
Bool DPMSCapableFlag = FALSE;

namespace {

// Two words that always differ: until the display layer installs its queue,
// every input check processes input.
const volatile CARD32 alwaysCheck[2] = {0, 1};

void SetUpScreens(int argc, char* argv[]) {
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.numScreens = 0;
    // -1 means not set: if InitOutput leaves it so, numScreens is used instead.
    screenInfo.numVideoScreens = -1;
    for (Window*& root : WindowTable)
        root = nullptr;

    // The depth-1 padding row: 32-bit pad, 1 bit per pixel.
    PixmapWidthPaddingInfo[1].padRoundUp = 31;
    // A row takes ((width + 31) >> 5) << 2 bytes, so 33 pixels need 2 pad units, or 8 bytes.
    PixmapWidthPaddingInfo[1].padPixelsLog2 = 5;
    PixmapWidthPaddingInfo[1].padBytesLog2 = 2;

    InitAtoms();
    InitEvents();
    InitGlyphCaching();
    // The private indexes are reset before InitOutput and InitExtensions, where drivers and
    // extensions claim theirs; a later reset would discard those claims.
    ResetClientPrivates();
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetPixmapPrivates();
    ResetColormapPrivates();
    ResetFontPrivateIndex();
    InitCallbackManager();

    ddxProcs.InitOutput(&screenInfo, argc, argv);
    if (screenInfo.numScreens < 1) FatalError("no screens found");
    if (screenInfo.numVideoScreens < 0) screenInfo.numVideoScreens = screenInfo.numScreens;
    ddxProcs.InitExtensions(argc, argv);
    // Waits for InitExtensions so that the server client's private area covers the indexes claimed
    // there.
    if (!InitClientPrivates(serverClient))
        FatalError("failed to allocate serverClient devprivates");

    for (int i = 0; i < screenInfo.numScreens; i++) {
        Screen* pScreen = screenInfo.screens[i];
        if (!CreateScratchPixmapsForScreen(i)) FatalError("failed to create scratch pixmaps");
        // The hook is optional, but one that is present and returns false ends start-up.
        if (pScreen->CreateScreenResources && !pScreen->CreateScreenResources(pScreen))
            FatalError("failed to create screen resources");
        if (!CreateGCperDepth(i)) FatalError("failed to create scratch GCs");
        // An empty slot found now ends start-up, not a client's request later.
        if (const char* slot = FirstEmptyScreenSlot(pScreen))
            FatalError("screen %d leaves its %s procedure empty", i, slot);
        // The bound is inclusive because GCperDepth has one entry more than numDepths: with 3
        // depths, entries 0 to 3 are checked.
        for (int d = 0; d <= pScreen->numDepths; d++)
            if (const char* slot = FirstEmptyGCSlot(pScreen->GCperDepth[d]))
                FatalError("screen %d leaves the %s procedure of its depth-%d GCs empty", i, slot,
                           pScreen->GCperDepth[d]->depth);
        if (!CreateDefaultStipple(i)) FatalError("failed to create default stipple");
        // The root is just created here; BeginGeneration initialises it once fonts and the root
        // cursor exist.
        if (!CreateRootWindow(pScreen)) FatalError("failed to create root window");
    }
}

} // namespace

void CopyGenerationDefaults() {
    ScreenSaverTime = defaultScreenSaverTime;
    ScreenSaverInterval = defaultScreenSaverInterval;
    ScreenSaverBlanking = defaultScreenSaverBlanking;
    ScreenSaverAllowExposures = defaultScreenSaverAllowExposures;
    // The three times rise from standby through suspend to off; keep that order when changing
    // them.
    DPMSStandbyTime = 1200000;
    DPMSSuspendTime = 1800000;
    DPMSOffTime = 2400000;
    DPMSEnabled = defaultDPMSEnabled;
    DPMSPowerLevel = 0;
}

void CreateServerClient() {
    InitProcVectors();
    // Slot 0 is left out because BeginGeneration fills it in each generation.
    for (int i = 1; i < MAXCLIENTS; i++)
        clients[i] = nullptr;
    serverClient = static_cast<Client*>(Xcalloc(sizeof(Client)));
    if (!serverClient) FatalError("couldn't create server client");
    InitClient(serverClient, 0, nullptr);
}

void BeginGeneration(int argc, char* argv[]) {
    clients[0] = serverClient;
    currentMaxClients = 1;
    // Needed in every generation, since TearDownGeneration frees all resources, and before any
    // step that adds a resource for the server client.
    if (!InitClientResources(serverClient)) FatalError("couldn't init server resources");
    SetInputCheck(&alwaysCheck[0], &alwaysCheck[1]);

    SetUpScreens(argc, argv);

    ddxProcs.InitInput(argc, argv);
    if (InitAndStartDevices() != 0) FatalError("failed to initialize core devices");

    InitFonts();
    // A bad path is survivable as long as the default font and cursor font below can still be
    // opened.
    if (SetDefaultFontPath(defaultFontPath) != 0)
        ErrorF("failed to set default font path '%s'", defaultFontPath);
    if (!SetDefaultFont(defaultTextFont))
        FatalError("could not open default font '%s'", defaultTextFont);
    rootCursor = CreateRootCursor(defaultCursorFont, 0);
    if (!rootCursor) FatalError("could not open default cursor font '%s'", defaultCursorFont);

    DPMSCapableFlag = ddxProcs.DPMSSupported();
    // Overrides the default copied earlier when the display layer has no DPMS support.
    if (!DPMSCapableFlag) DPMSEnabled = FALSE;

    for (int i = 0; i < screenInfo.numScreens; i++)
        InitRootWindow(WindowTable[i]);
    DefineInitialRootWindow(WindowTable[0]);

    // Comes last because the block describes the screens and root windows set up above.
    if (!CreateConnectionBlock()) FatalError("could not create connection block info");
}

// Runs roughly in reverse of set-up. Extensions and resources go while the screens still exist,
// because freeing windows, pixmaps and GCs calls screen procedures.
void TearDownGeneration() {
    if (screenIsSaved == ScreenSaverOn) SaveScreens(ScreenSaverOff, ScreenSaverReset);
    CloseDownExtensions();
    FreeAllResources();
    CloseDownDevices();
    // Closes from the last screen down and lowers numScreens each time, so the count covers just
    // the screens still open: 2, then 1, then 0.
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
        Screen* pScreen = screenInfo.screens[i];
        FreeScratchPixmapsForScreen(i);
        FreeGCperDepth(i);
        FreeDefaultStipple(i);
        // Follows the scratch objects, which are freed through the screen's own procedures.
        pScreen->CloseScreen(i, pScreen);
        FreeScreen(pScreen);
        screenInfo.screens[i] = nullptr;
        screenInfo.numScreens = i;
    }
    for (Window*& root : WindowTable)
        root = nullptr;
    FreeFonts();
    // The client record itself stays, as the next BeginGeneration puts it back in slot 0.
    FreeServerClientPrivates();
}
