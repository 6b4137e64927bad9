// Server start-up.
#include "hw/corvane/common/cvn.h"
#include "os/opaque.h"
#include "os/os.h"

int main(int argc, char* argv[]) {
    display = "0";
    ProcessCommandLine(argc, argv);
    OsInit();
    // The protocol core cannot serve clients yet: say so instead of pretending.
    ErrorF("Xcorvane: this build cannot serve clients yet\n");
    OsCleanup();
    ddxGiveUp();
    return 2;
}
