// A workstation redraw: 1,000 structures of one polyline each, posted, all
// redrawn (the clear and the walk of every posting) against a renderer
// running the same 1,000 commands from one RenderOutputCommands list, on
// pixmaps of the screen in plain memory, in one run.  "ratio" is the
// commands' time / the redraw's (goal >= 0.8).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "hw/corvane/common/cvnMemScreen.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ocforms.h"
#include "pex/device/phigswks.h"

#include "memory_generation.h"

namespace {

using namespace pexdd;

std::vector<char> Pixels(Screen* s, Pixmap* p, int side) {
    std::vector<char> b(std::size_t(side) * side * 4 + 64);
    s->GetImage(&p->drawable, 0, 0, side, side, 2, ~0ul, b.data());
    return b;
}

// Polyline i: two NPC points inside 0.1 .. 0.9, in server form.
std::vector<CARD8> Polyline(int i) {
    std::vector<CARD8> oc(4 + 2 * 12);
    const INT16 type = OcPolyline;
    const CARD16 units = static_cast<CARD16>(oc.size() / 4);
    std::memcpy(oc.data(), &type, 2);
    std::memcpy(oc.data() + 2, &units, 2);
    const float p[6] = {0.1f + 0.8f * static_cast<float>((i * 37) % 100) / 100,
                        0.1f + 0.8f * static_cast<float>((i * 53) % 100) / 100,
                        0,
                        0.1f + 0.8f * static_cast<float>((i * 71) % 100) / 100,
                        0.1f + 0.8f * static_cast<float>((i * 89) % 100) / 100,
                        0};
    std::memcpy(oc.data() + 4, p, sizeof p);
    return oc;
}

void BM_PexWorkstationRedrawAgainstRenderOutputCommands(benchmark::State& state) {
    constexpr int count = 1000, side = 128;
    MemoryGeneration ms;
    Screen* screen = ms.screen;
    Pixmap* shown = screen->CreatePixmap(screen, side, side, screen->rootDepth);
    Pixmap* direct = screen->CreatePixmap(screen, side, side, screen->rootDepth);
    auto* wks = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    auto* r = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
    if (!shown || !direct || !wks || !r || miInitRendererDefaults(r) != Success) {
        state.SkipWithError("no set-up");
        return;
    }
    wks->id = 0x100;
    ddWksCreation c{};
    c.drawable = &shown->drawable;
    c.drawableId = 0x101;
    r->drawable = &direct->drawable;
    if (CreatePhigsWks(c, wks) != Success || InitRenderer(r) != Success ||
        SetDisplayUpdateMode(wks, PEXVisualizeNone) != Success) {
        state.SkipWithError("no workstation");
        return;
    }
    std::vector<DeviceHandle*> structures(count);
    std::vector<CARD8> all;
    for (int i = 0; i < count; i++) {
        auto* s = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        s->id = 0x200 + static_cast<XID>(i);
        structures[i] = s;
        const std::vector<CARD8> oc = Polyline(i);
        all.insert(all.end(), oc.begin(), oc.end());
        CARD8* error = nullptr;
        if (CreateStructure(s) != Success ||
            StoreElements(s, 1, oc.data(), oc.size(), nullptr, &error) != Success ||
            PostStructure(wks, s, static_cast<double>(i)) != Success) {
            Xfree(error);
            state.SkipWithError("no structures");
            return;
        }
    }
    // The direct pixmap starts as the redraw leaves the shown one: cleared.
    if (RedrawStructures(wks) != Success) {
        state.SkipWithError("the redraw failed");
        return;
    }
    const CARD32 background = cvnMemGetPixel(shown, 0, 0);
    GC* gc = GetScratchGC(screen->rootDepth, screen);
    ChangeGC(gc, GCForeground, &background);
    ValidateGC(&direct->drawable, gc);
    ::Rectangle whole = {0, 0, side, side};
    gc->ops->PolyFillRect(&direct->drawable, gc, 1, &whole);
    FreeScratchGC(gc);

    int status = Success;
    double redrawTime = 0, commandsTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        status |= RedrawStructures(wks);
        benchmark::ClobberMemory();
        redrawTime +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        status |= BeginRendering(r, r->drawable);
        status |= RenderOCs(r, count, all.data(), all.size());
        status |= EndRendering(r);
        benchmark::ClobberMemory();
        commandsTime +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (status != Success) state.SkipWithError("a redraw or the commands failed");
    const std::vector<char> drawn = Pixels(screen, shown, side);
    if (drawn != Pixels(screen, direct, side))
        state.SkipWithError("the redraw and the commands differ");
    if (redrawTime > 0) state.counters["ratio"] = commandsTime / redrawTime;
    state.counters["redraw_us"] = redrawTime * 1e6 / static_cast<double>(state.iterations());
    state.counters["commands_us"] = commandsTime * 1e6 / static_cast<double>(state.iterations());
    FreePhigsWks(wks, 0x100);
    for (DeviceHandle* s : structures)
        DeleteStructure(s, s->id);
    miFreeRendererParts(r);
    Xfree(r);
    screen->DestroyPixmap(shown);
    screen->DestroyPixmap(direct);
}
BENCHMARK(BM_PexWorkstationRedrawAgainstRenderOutputCommands)->Unit(benchmark::kMicrosecond);

} // namespace
