// The display layer's process hooks, output set-up and the call that hands
// them to the core.  Until its devices and console exist it takes no
// arguments of its own and has nothing to give back.
#include "hw/corvane/common/cvn.h"

#include <csignal>

#include "core/dispatch/ddx.h"
#include "core/screen/addscreen.h"
#include "core/screen/screen.h"
#include "fonts/util/font.h"
#include "hw/corvane/common/cvnMemScreen.h"
#include "hw/corvane/os2/os2.h"
#include "os/colors.h"
#include "os/os.h"
#include "os/transport/os2local.h"

int ddxProcessArgument(int, char*[], int) {
    return 0;
}

void ddxUseMsg() {}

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
