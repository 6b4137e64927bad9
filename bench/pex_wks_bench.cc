// A workstation redraw: 1,000 structures of one polyline each, posted, all
// redrawn (the clear and the walk of every posting) against a renderer in
// its bracket running the same 1,000 commands as one RenderOutputCommands
// list, on pixmaps of the screen in plain memory, in one run.  "ratio" is
// the commands' time / the redraw's (goal >= 0.8).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ocforms.h"
#include "pex/device/phigswks.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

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
    // The renderer draws on p.pixmap, the workstation on p.core.
    pexbench::PixmapRenderer p(side);
    auto* wks = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    if (!p.ready || !wks) {
        Xfree(wks);
        state.SkipWithError("no set-up");
        return;
    }
    wks->id = 0x100;
    ddWksCreation c{};
    c.drawable = &p.core->drawable;
    c.drawableId = 0x101;
    if (CreatePhigsWks(c, wks) != Success ||
        SetDisplayUpdateMode(wks, PEXVisualizeNone) != Success) {
        state.SkipWithError("no workstation");
        return;
    }
    std::vector<DeviceHandle*> structures;
    std::vector<CARD8> all;
    for (int i = 0; i < count; i++) {
        auto* s = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        if (!s) break;
        s->id = 0x200 + static_cast<XID>(i);
        structures.push_back(s);
        const std::vector<CARD8> oc = Polyline(i);
        all.insert(all.end(), oc.begin(), oc.end());
        CARD8* error = nullptr;
        if (CreateStructure(s) != Success ||
            StoreElements(s, 1, oc.data(), oc.size(), nullptr, &error) != Success ||
            PostStructure(wks, s, static_cast<double>(i)) != Success) {
            Xfree(error);
            break;
        }
    }
    // The renderer's pixmap starts as the redraw leaves the workstation's:
    // cleared to colour-table entry 0.
    int status = structures.size() == count ? RedrawStructures(wks) : BadAlloc;
    const CARD32 background = cvnMemGetPixel(p.core, 0, 0);
    GC* gc = GetScratchGC(p.ms.screen->rootDepth, p.ms.screen);
    if (gc) {
        ChangeGC(gc, GCForeground, &background);
        ValidateGC(&p.pixmap->drawable, gc);
        ::Rectangle whole = {0, 0, side, side};
        gc->ops->PolyFillRect(&p.pixmap->drawable, gc, 1, &whole);
        FreeScratchGC(gc);
    }
    if (status == Success)
        pexbench::CommandsAgainstCore(state, p, count, all,
                                      [&] { status |= RedrawStructures(wks); });
    if (status != Success) state.SkipWithError("a redraw failed");
    // CommandsAgainstCore's ratio is the redraw's time / the commands': turn it.
    const double inverse = state.counters["ratio"];
    state.counters["ratio"] = inverse > 0 ? 1 / inverse : 0;
    FreePhigsWks(wks, 0x100);
    for (DeviceHandle* s : structures)
        DeleteStructure(s, s->id);
}
BENCHMARK(BM_PexWorkstationRedrawAgainstRenderOutputCommands)->Unit(benchmark::kMicrosecond);

} // namespace
