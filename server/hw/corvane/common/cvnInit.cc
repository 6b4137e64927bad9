// The display layer's process hooks, output set-up and the call that hands
// them to the core.  Until its devices and console exist its own arguments
// are the memory screen's pixel size and snapshot file.
#include "hw/corvane/common/cvn.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/dispatch/ddx.h"
#include "core/screen/addscreen.h"
#include "core/screen/screen.h"
#include "fonts/util/font.h"
#include "hw/corvane/common/cvnMemScreen.h"
#include "hw/corvane/os2/os2.h"
#include "os/colors.h"
#include "os/os.h"
#include "os/transport/os2local.h"

int cvnbpp = -1;

int ddxProcessArgument(int argc, char* argv[], int i) {
    if (std::strcmp(argv[i], "-bpp") == 0) {
        if (i + 1 >= argc) return 0;
        const char* value = argv[i + 1];
        if (std::strcmp(value, "8") && std::strcmp(value, "16") && std::strcmp(value, "24") &&
            std::strcmp(value, "32"))
            return 0;
        cvnbpp = std::atoi(value);
        return 2;
    }
    if (std::strcmp(argv[i], "-snapshot") == 0) {
        if (i + 1 >= argc || !argv[i + 1][0]) return 0;
        cvnSnapshotPath = argv[i + 1];
        return 2;
    }
    return 0;
}

void ddxUseMsg() {
    ErrorF("-bpp n                 bits per pixel of the screen: 8, 16, 24 or 32\n");
    ErrorF("-snapshot file         write the screen to file as a PNG image on SIGUSR2\n");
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

void AbortDDX() {}

void ddxGiveUp() {}

void InitOutput(ScreenInfo* pScreenInfo, int argc, char* argv[]) {
    // Loaded here rather than by OsInit, once the database path is final.
    OsInitColors();
    // The configured drivers' screens are chosen here; until there are
    // drivers the one screen is the memory screen.
    cvnMemScreenFormats(pScreenInfo);
    AddScreen(cvnMemScreenInit, argc, argv);
    os2InitPipeWatch();
}

namespace {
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
    // The local directories first: their element types come before the
    // font server's.
    FontFileInstallRegistrar();
    fs_install_registrar();
    InstallExtensionHooks();
}
