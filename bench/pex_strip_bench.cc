// Solid triangle strips: four strips of 1,000 tall, thin triangles drawn by
// a renderer from TriangleStrip commands (parsing, colour and clipping
// stages, the two transformations, one fill per triangle) against the core
// FillPoly of the same device triangles on pixmaps of the screen in plain
// memory, in one run.  "ratio" is FillPoly's time / the strips' (goal
// >= 0.4).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"

#include "memory_generation.h"

namespace {

using namespace pexdd;

constexpr int kSide = 512, kStrips = 4, kTriangles = 1000;
// FillPoly shape and coordinate mode.
constexpr int kConvex = 2, kCoordModeOrigin = 0;

std::vector<char> Image(Screen* s, Pixmap* p) {
    std::vector<char> b(std::size_t(kSide) * kSide * 4 + 64);
    s->GetImage(&p->drawable, 0, 0, kSide, kSide, 2, ~0ul, b.data());
    return b;
}

// Strip j: vertex i at x = i / 2 (half-pixel steps, so every
// triangle has a one-pixel base), y alternating between two rows.
struct Strips {
    std::vector<CARD8> commands;
    std::vector<std::vector<Point>> device; // per strip
    Strips() {
        const int n = kTriangles + 2;
        for (int j = 0; j < kStrips; j++) {
            const int top = 6 + j * 125, bottom = top + 120;
            const std::size_t at = commands.size();
            commands.resize(at + 16 + std::size_t(n) * 12);
            CARD8* oc = commands.data() + at;
            const INT16 type = OcTriangleStrip;
            const CARD16 units = static_cast<CARD16>((16 + n * 12) / 4);
            const INT16 colourType = PEXRgbFloatColour;
            const CARD16 none = 0;
            const CARD32 count = static_cast<CARD32>(n);
            std::memcpy(oc, &type, 2);
            std::memcpy(oc + 2, &units, 2);
            std::memcpy(oc + 4, &colourType, 2);
            std::memcpy(oc + 6, &none, 2);
            std::memcpy(oc + 8, &none, 2);
            std::memcpy(oc + 10, &none, 2);
            std::memcpy(oc + 12, &count, 4);
            device.emplace_back();
            for (int i = 0; i < n; i++) {
                const float x = static_cast<float>(i) / 2, y = i % 2 ? top : bottom;
                const float p[3] = {x / kSide, (kSide - y) / kSide, 0};
                std::memcpy(oc + 16 + std::size_t(i) * 12, p, sizeof p);
                // Device coordinates round half away from zero.
                device.back().push_back({static_cast<INT16>((i + 1) / 2), static_cast<INT16>(y)});
            }
        }
    }
};

void BM_PexTriangleStripsAgainstFillPoly(benchmark::State& state) {
    MemoryGeneration ms;
    Screen* screen = ms.screen;
    Pixmap* pixmap = screen->CreatePixmap(screen, kSide, kSide, screen->rootDepth);
    Pixmap* core = screen->CreatePixmap(screen, kSide, kSide, screen->rootDepth);
    auto* r = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
    if (!pixmap || !core || !r || miInitRendererDefaults(r) != Success) {
        state.SkipWithError("no renderer");
        return;
    }
    r->drawable = &pixmap->drawable;
    if (InitRenderer(r) != Success || BeginRendering(r, r->drawable) != Success) {
        state.SkipWithError("no renderer");
        return;
    }
    ddResolvedAttrs* a = r->context->resolvedAttrs;
    a->interiorStyle = 2;
    a->surfaceEdgeFlag = 0;
    const Strips strips;
    GC* gc = GetScratchGC(screen->rootDepth, screen);
    CARD32 pixel = 0;
    const ddColourSpecifier surface = a->surfaceColour;
    miColourtoIndex(r, 0, &surface, &pixel);
    ChangeGC(gc, GCForeground, &pixel);
    int status = Success;
    double stripTime = 0, coreTime = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto start = Clock::now();
        status |= RenderOCs(r, kStrips, strips.commands.data(), strips.commands.size());
        if (a->interiorStyle != 2) {
            state.SkipWithError("the interior style did not hold");
            break;
        }
        benchmark::ClobberMemory();
        stripTime += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        ValidateGC(&core->drawable, gc);
        for (const auto& d : strips.device)
            for (std::size_t k = 0; k + 2 < d.size(); k++) {
                Point tri[4] = {d[k], d[k + 1], d[k + 2], d[k]};
                gc->ops->FillPolygon(&core->drawable, gc, kConvex, kCoordModeOrigin, 4, tri);
            }
        benchmark::ClobberMemory();
        coreTime += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (status != Success) state.SkipWithError("the strips failed");
    const std::vector<char> drawn = Image(screen, pixmap);
    if (drawn != Image(screen, core) || drawn == std::vector<char>(drawn.size(), 0))
        state.SkipWithError("the strips and the polygons differ");
    if (stripTime > 0) state.counters["ratio"] = coreTime / stripTime;
    const double all = static_cast<double>(state.iterations()) * kStrips * kTriangles;
    if (all > 0) {
        state.counters["strip_ns_per_triangle"] = stripTime * 1e9 / all;
        state.counters["fillpoly_ns_per_triangle"] = coreTime * 1e9 / all;
    }
    FreeScratchGC(gc);
    EndRendering(r);
    miFreeRendererParts(r);
    Xfree(r);
    screen->DestroyPixmap(pixmap);
    screen->DestroyPixmap(core);
}
BENCHMARK(BM_PexTriangleStripsAgainstFillPoly)->Unit(benchmark::kMillisecond);

} // namespace
