// The display layer's process hooks, its command-line options, output
// set-up and the call that hands them to the core.
#include "hw/corvane/common/cvn.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/path.h"
#include "core/dispatch/ddx.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/screen/addscreen.h"
#include "core/screen/screen.h"
#include "fontutil/font.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/config/cvnConfig.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "hw/corvane/os2/os2.h"
#include "hw/corvane/os2/os2console.h"
#include "os/colors.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/transport/os2local.h"
#include "platform/console/consolehooks.h"

int cvnbpp = -1;

int ddxProcessArgument(int argc, char* argv[], int i) {
    if (std::strcmp(argv[i], "-bpp") == 0) {
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (std::strcmp(value, "8") && std::strcmp(value, "16") && std::strcmp(value, "24") &&
            std::strcmp(value, "32")) {
            ErrorF("Unsupported bits per pixel for -bpp: \"%s\" (8, 16, 24 or 32)\n", value);
            UseMsg();
            std::exit(1);
        }
        cvnbpp = std::atoi(value);
        return 2;
    }
    if (std::strcmp(argv[i], "-weight") == 0) {
        // One digit per primary: "565".
        if (i + 1 >= argc) return 0;
        const char* w = argv[i + 1];
        auto digit = [](char c) { return c >= '1' && c <= '9'; };
        if (std::strlen(w) != 3 || !digit(w[0]) || !digit(w[1]) || !digit(w[2])) return 0;
        cvnweight = {static_cast<CARD16>(w[0] - '0'), static_cast<CARD16>(w[1] - '0'),
                     static_cast<CARD16>(w[2] - '0')};
        return 2;
    }
    if (std::strcmp(argv[i], "-quiet") == 0) {
        cvnVerbose = 0;
        return 1;
    }
    if (std::strcmp(argv[i], "-verbose") == 0) {
        cvnVerbose++;
        return 1;
    }
    if (std::strcmp(argv[i], "-flipPixels") == 0) {
        cvnFlipPixels = TRUE;
        return 1;
    }
    if (std::strcmp(argv[i], "-snapshot") == 0) {
        if (i + 1 >= argc || !argv[i + 1][0]) return 0;
        cvnSnapshotPath = CommandLinePath(argv[i + 1]);
        return 2;
    }
    return cvnProcessArgument(argc, argv, i);
}

void ddxUseMsg() {
    ErrorF("-bpp n                 bits per pixel of the screen: 8, 16, 24 or 32\n");
    ErrorF("-weight RGB            red, green and blue weights of a TrueColor screen: 565\n");
    ErrorF("-quiet                 print no configured settings\n");
    ErrorF("-verbose               print more of what the display layer does\n");
    ErrorF("-flipPixels            exchange the black and white pixels\n");
    ErrorF("-snapshot file         write the screen to file as a PNG image on SIGUSR2\n");
    cvnUseMsg();
}

void OsVendorInit() {
    signal(SIGCHLD, SIG_DFL);
    // The colour database is loaded by output initialisation.
    OsDelayInitColors = TRUE;
    // Local clients come over named pipes.
    _XSERVTransSetLocalTransport(&_XSERVTransOS2LocalFuncs);
}

void OsVendorFatalError() {
    ErrorF("\nWhen reporting a problem related to a server crash, please send\n"
           "the full server output, not just the last messages\n\n");
}

// A fatal error: the devices are closed (not freed: the error may come in
// the middle of a request), every screen leaves the display and the console
// is given back.
void AbortDDX() {
    for (InputDevice* list : {inputInfo.devices, inputInfo.off_devices})
        for (InputDevice* device = list; device; device = device->next)
            if (device->inited && device->deviceProc) device->deviceProc(device, DeviceClose);
    if (cvnVTSema) {
        cvnEnterLeaveVTAll(FALSE);
        cvnVTSema = FALSE;
    }
    cvnCloseConsole();
}

void ddxGiveUp() {
    cvnCloseConsole();
}

void cvnDriverFormats(ScreenInfo* pScreenInfo, const ScreenDriverRec* driver) {
    cvnMemScreenFormats(pScreenInfo);
    if (!driver || driver == &cvnMemDriver) return;
    pScreenInfo->formats[1] = PixmapFormat{static_cast<CARD8>(driver->depth),
                                           static_cast<CARD8>(driver->bitsPerPixel), 32};
}

void InitOutput(ScreenInfo* pScreenInfo, int argc, char* argv[]) {
    // Without a snapshot file the signal that asks for one must not end us.
    if (!cvnSnapshotPath) OsSignal(SIGUSR2, SIG_IGN);
    // Waits until the server's session has the screen; from then on the
    // display is the server's.
    os2ServerVideoAccess();
    cvnVTSema = TRUE;
    // The first generation's open reads the configuration file, which may
    // name the font path and colour database.
    cvnOpenConsole();
    if (serverGeneration == 1) {
        // Tests and tools reach the simulated console through its socket.
        if (!consoleStartControl(display)) ErrorF("cvn: no console control socket\n");
        if (cvnInfo.vtinit && *cvnInfo.vtinit && std::system(cvnInfo.vtinit) == -1)
            ErrorF("cvn: cannot run the VTInit command\n");
    }
    // Loaded here rather than by OsInit, once the database path is final.
    OsInitColors();
    cvnAllocateScreenIndex();
    // The configured drivers in the file's order, probed once, after the
    // configuration was first read; with none configured the memory screen
    // is the one screen.  From the second generation on each screen's
    // driver takes the display back before its screen is set up again.
    static ScreenDriverRec* probed[MAXSCREENS];
    static int numProbed = -1;
    if (numProbed < 0 || serverGeneration == 1) {
        ScreenDriverRec* drivers[MAXSCREENS];
        int count = 0;
        for (int i = 0; cvnScreens[i] && count < MAXSCREENS; i++)
            if (cvnScreens[i]->configured) drivers[count++] = cvnScreens[i];
        std::sort(drivers, drivers + count, [](const ScreenDriverRec* a, const ScreenDriverRec* b) {
            return a->tmpIndex < b->tmpIndex;
        });
        if (!count) drivers[count++] = &cvnMemDriver;
        numProbed = 0;
        for (int i = 0; i < count; i++) {
            drivers[i]->scrnIndex = numProbed;
            if (drivers[i]->Probe()) probed[numProbed++] = drivers[i];
        }
    } else if (serverGeneration > 1) {
        for (int i = 0; i < numProbed; i++)
            if (probed[i]->EnterLeaveVT) probed[i]->EnterLeaveVT(TRUE, i);
    }
    cvnDriverFormats(pScreenInfo, numProbed ? probed[0] : nullptr);
    for (int i = 0; i < numProbed; i++) {
        probed[i]->scrnIndex = i;
        AddScreen(probed[i]->Init, argc, argv);
    }
    os2InitPipeWatch();
}

namespace {

// What the console's "state" shows of the switching: requests raised and
// answered, whether a start waits for the screen or the server is away,
// popups recovered, and the screens' leave (L) and enter (E) switches.
void SwitchState(std::string& line) {
    const Os2SwitchCounts c = os2SwitchCounts();
    std::string calls = cvnEnterLeaveCalls();
    line += " vtrequests=" + std::to_string(c.requests) +
            " vtanswered=" + std::to_string(c.answered) +
            " vtwaiting=" + std::to_string(c.waitingForAccess) +
            " vtaway=" + std::to_string(c.switchedAway) +
            " popupsrecovered=" + std::to_string(c.recoveries) +
            " vtcalls=" + (calls.empty() ? "none" : calls) + cvnMemDisplayCalls();
    const int repeat = os2KbdRepeatByte();
    line += " kbdrepeat=" + (repeat < 0 ? std::string("none") : std::to_string(repeat));
}

constexpr DdxProcs cvnProcs = {
    .InitOutput = InitOutput,
    .InitExtensions = InitExtensions,
    .InitInput = InitInput,
    .ProcessInputEvents = ProcessInputEvents,
    .DPMSSupported = DPMSSupported,
    .DPMSSet = DPMSSet,
    .OsVendorInit = OsVendorInit,
    .OsVendorFatalError = OsVendorFatalError,
    .AbortDDX = AbortDDX,
    .ddxProcessArgument = ddxProcessArgument,
    .ddxUseMsg = ddxUseMsg,
    .LegalModifier = LegalModifier,
    .os2PseudoSelect = os2PseudoSelect,
};
} // namespace

void cvnInstall() {
    InstallDdxProcs(cvnProcs);
    os2InstallDisplayProcs({.cvnConfig = cvnConfig,
                            .cvneqEnqueue = cvneqEnqueue,
                            .cvnZoomViewport = cvnZoomViewport,
                            .cvnKbdLeds = cvnKbdLeds,
                            .cvnPostMseEvent = cvnPostMseEvent,
                            .cvnMseCtrl = cvnMseCtrl,
                            .cvnEnterLeaveVTAll = cvnEnterLeaveVTAll});
    consoleProcessState = SwitchState;
    // The local directories first: their element types come before the
    // font server's.
    FontFileInstallRegistrar();
    fs_install_registrar();
    InstallExtensionHooks();
}
