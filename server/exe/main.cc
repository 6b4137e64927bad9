// Server start-up and the generation loop.
#include <string>

#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/generation.h"
#include "core/resource/dixutils.h"
#include "exe/display.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "os/connection.h"
#include "os/opaque.h"
#include "os/os.h"
#include "platform/chip/chiphooks.h"
#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"

int argcGlobal;
char** argvGlobal;

namespace {
// The drivers this server is built with; the memory screen serves tests
// that configure it.
ScreenDriverRec* serverScreens[] = {&glintInfoRec, &cvnMemDriver, nullptr};

// The console's state line with what the board counts.
void (*displayState)(std::string& line) = nullptr;
void BoardState(std::string& line) {
    if (displayState) displayState(line);
    line += " enginewrites=" + std::to_string(chipEngineWrites());
}
} // namespace

int main(int argc, char* argv[]) {
    // What the platform's start-up gives a program before it runs.
    os2StartEnvironment();
    // The display layer, the font libraries and the extensions' hooks first:
    // the command line already asks them about their arguments.
    cvnScreens = serverScreens;
    cvnInstall();
    displayState = consoleProcessState;
    consoleProcessState = BoardState;
    // The simulated board in the machine's slot.
    chipBuildFromEnvironment();
    InstallBoardSnapshot();

    static bool restarted = false;
    if (restarted) FatalError("server restarted. Jumped through uninitialized pointer?\n");
    restarted = true;

    argcGlobal = argc;
    argvGlobal = argv;
    display = "0";
    ProcessCommandLine(argc, argv);

    for (;;) {
        serverGeneration++;
        CopyGenerationDefaults();
        InitBlockAndWakeupHandlers();
        OsInit();
        if (serverGeneration == 1) {
            CreateWellKnownSockets();
            CreateServerClient();
        } else {
            ResetWellKnownSockets();
        }
        BeginGeneration(argc, argv);

        Dispatch();

        TearDownGeneration();
        if (dispatchException & DispatchTerminate) break;
        FreeConnectionBlock();
    }
    CloseWellKnownConnections();
    OsCleanup();
    ddxGiveUp();
    return 0;
}
