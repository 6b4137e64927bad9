// Dot markers: 10,000 positions drawn by a renderer from one Marker
// command (parsing, clipping, the two transformations, the marker GC)
// against the core PolyPoint of the same device points on pixmaps of the
// screen in plain memory, the same count of each in one run.  "ratio" is PolyPoint's time
// / the marker's (goal >= 0.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/generation.h"
#include "core/gc/gc.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"

#include "memory_generation.h"

namespace {

using namespace pexdd;

std::vector<char> Pixels(Screen* s, Pixmap* p, int side) {
    std::vector<char> b(std::size_t(side) * side * 4 + 64);
    s->GetImage(&p->drawable, 0, 0, side, side, 2, ~0ul, b.data());
    return b;
}

void BM_PexDotMarkersAgainstPolyPoint(benchmark::State& state) {
    constexpr int count = 10000, side = 500;
    MemoryGeneration ms;
    Pixmap* pixmap = ms.screen->CreatePixmap(ms.screen, side, side, ms.screen->rootDepth);
    auto* r = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
    if (!pixmap || !r || miInitRendererDefaults(r) != Success) {
        state.SkipWithError("no renderer");
        return;
    }
    r->drawable = &pixmap->drawable;
    if (InitRenderer(r) != Success || BeginRendering(r, r->drawable) != Success) {
        state.SkipWithError("no renderer");
        return;
    }
    r->context->resolvedAttrs->markerType = 1;
    // The command: NPC positions on a grid, z 0.
    std::vector<CARD8> oc(4 + std::size_t{count} * 12);
    const INT16 type = OcMarker;
    const CARD16 length = static_cast<CARD16>(oc.size() / 4);
    std::memcpy(oc.data(), &type, 2);
    std::memcpy(oc.data() + 2, &length, 2);
    std::vector<Point> points(count);
    for (int i = 0; i < count; i++) {
        const int x = (i * 7) % side, y = (i * 13) % side;
        const float p[3] = {static_cast<float>(x) / side, static_cast<float>(side - y) / side, 0};
        std::memcpy(oc.data() + 4 + std::size_t(i) * 12, p, sizeof p);
        points[i] = {static_cast<INT16>(x), static_cast<INT16>(y)};
    }
    int status = 0;
    // The core draws the same points on a pixmap of its own in the marker's
    // pixel, so that the two can be compared at the end.
    Pixmap* core = ms.screen->CreatePixmap(ms.screen, side, side, ms.screen->rootDepth);
    GC* gc = GetScratchGC(ms.screen->rootDepth, ms.screen);
    CARD32 white = 0;
    const ddColourSpecifier one = r->context->resolvedAttrs->markerColour;
    miColourtoIndex(r, 0, &one, &white);
    ChangeGC(gc, GCForeground, &white);
    double markerTime = 0, coreTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        status |= RenderOCs(r, 1, oc.data(), oc.size());
        if (r->context->resolvedAttrs->markerType != 1) {
            state.SkipWithError("the marker type did not hold");
            break;
        }
        benchmark::ClobberMemory();
        markerTime +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        ValidateGC(&core->drawable, gc);
        gc->ops->PolyPoint(&core->drawable, gc, 0, count, points.data());
        benchmark::ClobberMemory();
        coreTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (status != Success) state.SkipWithError("the marker failed");
    const std::vector<char> drawn = Pixels(ms.screen, pixmap, side);
    if (drawn != Pixels(ms.screen, core, side) || drawn == std::vector<char>(drawn.size(), 0))
        state.SkipWithError("the markers and the points differ");
    if (markerTime > 0) state.counters["ratio"] = coreTime / markerTime;
    FreeScratchGC(gc);
    EndRendering(r);
    miFreeRendererParts(r);
    Xfree(r);
    ms.screen->DestroyPixmap(pixmap);
    ms.screen->DestroyPixmap(core);
}
BENCHMARK(BM_PexDotMarkersAgainstPolyPoint)->Unit(benchmark::kMicrosecond);

} // namespace
