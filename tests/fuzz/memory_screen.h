// The colour framebuffer's screen at depth 8 in plain memory, added as the
// server adds a screen, for fuzzers that draw: made once per process.
#pragma once

#include <cstdint>

#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/screen/addscreen.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbscrinit.h"
#include "hw/corvane/common/cvnMemScreen.h"

namespace fuzzstream {

inline std::uint8_t memoryFrame[64 * 64];

inline Bool InitMemoryScreen(int, Screen* screen, int, char**) {
    return cfbScreenInit(screen, memoryFrame, 64, 64, 75, 75, 64);
}

// The screen, or none when it could not be made.
inline Screen* StartMemoryScreen() {
    serverGeneration++;
    ResetScreenPrivates();
    ResetGCPrivates();
    ResetPixmapPrivates();
    ResetWindowPrivates();
    cvnMemScreenFormats(&screenInfo);
    screenInfo.formats[1] = {8, 8, 32};
    if (AddScreen(InitMemoryScreen, 0, nullptr) != 0) return nullptr;
    Screen* screen = screenInfo.screens[0];
    if (screen->CreateScreenResources && !screen->CreateScreenResources(screen)) return nullptr;
    if (!CreateGCperDepth(0) || !CreateDefaultStipple(0)) return nullptr;
    return screen;
}

} // namespace fuzzstream
