// Suites that run the server's start-up, dispatch or wait loop install the
// display layer before their first test, as main() does before anything else.
#include "hw/corvane/common/cvn.h"

namespace {
[[maybe_unused]] const bool displayLayerInstalled = (cvnInstall(), true);
} // namespace
