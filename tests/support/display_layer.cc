// Suites that run the server's start-up, dispatch or wait loop install the
// display layer before their first test, as main() does before anything else,
// on a machine with its TCP/IP library and timer driver installed (which the
// console's first call would otherwise do).  Their screen is the memory
// screen, as the configuration they read says unless a test names another.
#include <cstdlib>

#include "hw/corvane/common/cvn.h"
#include "platform/console/consolehooks.h"

namespace {
[[maybe_unused]] const bool displayLayerInstalled =
    (setenv("CVNCONFIG", XC_SOURCE_DIR "/tests/support/CVNConfig.memory", 0), cvnInstall(),
     consoleInstallServices(), true);
} // namespace
