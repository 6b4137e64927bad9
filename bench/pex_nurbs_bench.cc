// A cubic NURBS curve of 100 spans drawn by a renderer from one NurbCurve
// command (parsing, knot table, basis per span, forward differencing, the
// polyline pipeline and the line GC) against core PolyLine of the same
// tessellated device points on pixmaps of the screen in plain memory, the
// same count of each in one run.  "ratio" is PolyLine's time / the
// curve's (goal >= 0.3).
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
#include "pex/device/nurbcurve.h"
#include "pex/device/ocforms.h"

#include "memory_generation.h"

namespace {

using namespace pexdd;

std::vector<char> Pixels(Screen* s, Pixmap* p, int side) {
    std::vector<char> b(std::size_t(side) * side * 4 + 64);
    s->GetImage(&p->drawable, 0, 0, side, side, 2, ~0ul, b.data());
    return b;
}

template <typename T> void Put(std::vector<CARD8>& to, T v) {
    const auto* b = reinterpret_cast<const CARD8*>(&v);
    to.insert(to.end(), b, b + sizeof v);
}

void BM_PexNurbCurveAgainstPolyLine(benchmark::State& state) {
    constexpr int spans = 100, side = 500;
    constexpr int numPoints = spans + 3, numKnots = numPoints + 4;
    MemoryGeneration ms;
    Pixmap* pixmap = ms.screen->CreatePixmap(ms.screen, side, side, ms.screen->rootDepth);
    Pixmap* core = ms.screen->CreatePixmap(ms.screen, side, side, ms.screen->rootDepth);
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
    // A uniform cubic over the window's width, zigzagging in y; the
    // default approximation: 3 points a span.
    std::vector<CARD8> oc;
    Put<INT16>(oc, OcNurbCurve);
    Put<CARD16>(oc, 0);
    Put<CARD16>(oc, 4);
    Put<CARD16>(oc, 1);
    Put<float>(oc, 0.0f);
    Put<float>(oc, float(spans));
    Put<CARD32>(oc, numKnots);
    Put<CARD32>(oc, numPoints);
    for (int i = 0; i < numKnots; i++)
        Put<float>(oc, float(i < 4 ? 0 : i >= numPoints ? spans : i - 3));
    for (int i = 0; i < numPoints; i++) {
        Put<float>(oc, 0.05f + 0.9f * float(i) / float(numPoints - 1));
        Put<float>(oc, i % 2 ? 0.8f : 0.2f);
        Put<float>(oc, 0.0f);
    }
    const CARD16 length = static_cast<CARD16>(oc.size() / 4);
    std::memcpy(oc.data() + 2, &length, 2);

    // The reference: the curve's own tessellation at the device points the
    // renderer's default views give.
    ddElement* e = nullptr;
    if (ParseOutputCommand(oc.data(), oc.size(), &e) != Success) {
        state.SkipWithError("the curve does not parse");
        return;
    }
    ddPointList* tess = nullptr;
    ddContext* c = r->context;
    if (tessellate_curve(c, FormOf<ddNurbCurveOC>(e), &tess, c->top->mcToWc) != Success || !tess ||
        tess->numLists != spans) {
        state.SkipWithError("no tessellation");
        return;
    }
    std::vector<std::vector<Point>> lines;
    for (CARD32 s = 0; s < tess->numLists; s++) {
        lines.emplace_back();
        for (CARD32 j = 0; j < tess->lists[s].numPoints; j++) {
            float p[3];
            std::memcpy(p, tess->lists[s].points + j * 12, sizeof p);
            lines.back().push_back({static_cast<INT16>(p[0] * side + 0.5f),
                                    static_cast<INT16>(side - p[1] * side + 0.5f)});
        }
    }
    DestroyOutputCommand(e);
    GC* gc = GetScratchGC(ms.screen->rootDepth, ms.screen);
    CARD32 white = 0;
    const ddColourSpecifier one = c->resolvedAttrs->lineColour;
    miColourtoIndex(r, 0, &one, &white);
    ChangeGC(gc, GCForeground, &white);
    int status = Success;
    double curveTime = 0, coreTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        status |= RenderOCs(r, 1, oc.data(), oc.size());
        benchmark::ClobberMemory();
        curveTime +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        ValidateGC(&core->drawable, gc);
        for (auto& l : lines)
            gc->ops->Polylines(&core->drawable, gc, /*origin*/ 0, static_cast<int>(l.size()),
                               l.data());
        benchmark::ClobberMemory();
        coreTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (status != Success) state.SkipWithError("the curve failed");
    const std::vector<char> drawn = Pixels(ms.screen, pixmap, side);
    if (drawn != Pixels(ms.screen, core, side) || drawn == std::vector<char>(drawn.size(), 0))
        state.SkipWithError("the curve and the polylines differ");
    if (curveTime > 0) state.counters["ratio"] = coreTime / curveTime;
    FreeScratchGC(gc);
    EndRendering(r);
    miFreeRendererParts(r);
    Xfree(r);
    ms.screen->DestroyPixmap(pixmap);
    ms.screen->DestroyPixmap(core);
}
BENCHMARK(BM_PexNurbCurveAgainstPolyLine)->Unit(benchmark::kMicrosecond);

} // namespace
