// Pointer motion through the display layer's queue, the pointer layer and
// the core's event processing, with the software cursor following every
// move, against the same with the cursor hidden.  One generation, built as
// start-up builds it, with no clients and no dispatch thread.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/xalloc.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/generation.h"
#include "core/input/cursor.h"
#include "core/resource/dixutils.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "hw/corvane/common/cvn.h"
#include "os/connection.h"
#include "os/os.h"
#include "render/mipointer.h"

#include "memory_generation.h"

namespace {

void BM_PointerMotion(benchmark::State& state) {
    const bool visible = state.range(0) != 0;
    MemoryGeneration generation;
    Screen* pScreen = generation.screen;
    if (!visible) pScreen->DisplayCursor(pScreen, nullptr);

    CARD32 time = GetTimeInMillis();
    int step = 0;
    for (auto _ : state) {
        // A small circle of moves, each one drawn before the next arrives.
        int x = 400 + (step & 31), y = 300 + ((step >> 5) & 7);
        step++;
        miPointerAbsoluteCursor(x, y, ++time);
        ProcessInputEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(visible ? "cursor visible" : "cursor hidden");
}

BENCHMARK(BM_PointerMotion)->ArgName("visible")->Arg(1)->Arg(0);

} // namespace
