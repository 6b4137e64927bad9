// The display layer's process hooks and output set-up.  Until its devices
// and console exist it takes no arguments of its own and has nothing to
// give back.
#include "hw/corvane/common/cvn.h"

#include <csignal>

#include "core/screen/addscreen.h"
#include "core/screen/screen.h"
#include "hw/corvane/common/cvnMemScreen.h"
#include "os/colors.h"
#include "os/os.h"

int ddxProcessArgument(int, char*[], int) {
    return 0;
}

void ddxUseMsg() {}

void OsVendorInit() {
    signal(SIGCHLD, SIG_DFL);
    // The colour database is loaded by output initialisation.
    OsDelayInitColors = TRUE;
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
}
