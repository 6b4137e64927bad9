// Suites that run the server's start-up, dispatch or wait loop install the
// display layer before their first test, as main() does before anything else,
// on a machine with its TCP/IP library and timer driver installed (which the
// console's first call would otherwise do).
#include "hw/corvane/common/cvn.h"
#include "platform/console/consolehooks.h"

namespace {
[[maybe_unused]] const bool displayLayerInstalled = (cvnInstall(), consoleInstallServices(), true);
} // namespace
