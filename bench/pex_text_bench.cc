// Stroke text: 20 Text commands of 80 characters of the default font drawn
// by a renderer (parsing, layout, the text matrix, every glyph's strokes
// through both transformations and the clipper, the text GC) against the
// core PolyLine of the same device strokes on pixmaps of the screen in
// plain memory, in one run.  "ratio" is PolyLine's time / the text's (goal
// >= 0.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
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

std::vector<char> Pixels(Screen* s, Pixmap* p, int side) {
    std::vector<char> b(std::size_t(side) * side * 4 + 64);
    s->GetImage(&p->drawable, 0, 0, side, side, 2, ~0ul, b.data());
    return b;
}

// The device strokes the text procedure receives, once.
std::vector<std::vector<Point>> strokes;
int Keep(ddRenderer*, ddContext*, void* p) {
    const auto* l = static_cast<const ddPointList*>(p);
    for (CARD32 s = 0; s < l->numLists; s++) {
        const auto* at = reinterpret_cast<const Point*>(l->lists[s].points);
        strokes.emplace_back(at, at + l->lists[s].numPoints);
    }
    return Success;
}

template <typename T> void Append(std::vector<CARD8>& to, const T& v) {
    const auto* b = reinterpret_cast<const CARD8*>(&v);
    to.insert(to.end(), b, b + sizeof v);
}

void BM_PexTextAgainstPolyLine(benchmark::State& state) {
    constexpr int side = 500, rows = 20, length = 80;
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
    // The commands: a character height, then one line of text a row.
    const std::string pangram = "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH "
                                "FIVE DOZEN LIQUOR JUGS! 0123456789";
    std::vector<CARD8> ocs;
    Append<INT16>(ocs, 12);
    Append<CARD16>(ocs, 2);
    Append<float>(ocs, 0.016f);
    for (int row = 0; row < rows; row++) {
        const std::string line = pangram.substr(static_cast<std::size_t>(row) % 10, length);
        Append<INT16>(ocs, OcText);
        Append<CARD16>(ocs, static_cast<CARD16>(1 + 9 + 1 + 2 + length / 4));
        const float y = 0.02f + 0.048f * static_cast<float>(row);
        for (float f : {0.01f, y, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
            Append<float>(ocs, f);
        Append<CARD16>(ocs, 1);
        Append<CARD16>(ocs, 0);
        Append<INT16>(ocs, 1);
        Append<CARD8>(ocs, 0);
        Append<CARD8>(ocs, 0);
        Append<CARD16>(ocs, 0);
        Append<CARD16>(ocs, static_cast<CARD16>(length));
        ocs.insert(ocs.end(), line.begin(), line.end());
    }
    // The strokes the text becomes, for the core to draw.
    strokes.clear();
    r->context->primitives.text = Keep;
    int status = RenderOCs(r, 1 + rows, ocs.data(), ocs.size());
    r->context->primitives.text = RenderPrimitiveTable.text;
    if (strokes.empty()) state.SkipWithError("no strokes");
    Pixmap* core = ms.screen->CreatePixmap(ms.screen, side, side, ms.screen->rootDepth);
    GC* gc = GetScratchGC(ms.screen->rootDepth, ms.screen);
    CARD32 pixel = 0;
    const ddColourSpecifier colour = r->context->resolvedAttrs->textColour;
    miColourtoIndex(r, 0, &colour, &pixel);
    ChangeGC(gc, GCForeground, &pixel);
    double textTime = 0, coreTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        status |= RenderOCs(r, 1 + rows, ocs.data(), ocs.size());
        benchmark::ClobberMemory();
        textTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        ValidateGC(&core->drawable, gc);
        for (auto& s : strokes)
            gc->ops->Polylines(&core->drawable, gc, 0, static_cast<int>(s.size()), s.data());
        benchmark::ClobberMemory();
        coreTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (status != Success) state.SkipWithError("the text failed");
    const std::vector<char> drawn = Pixels(ms.screen, pixmap, side);
    if (drawn != Pixels(ms.screen, core, side) || drawn == std::vector<char>(drawn.size(), 0))
        state.SkipWithError("the text and the polylines differ");
    if (textTime > 0) state.counters["ratio"] = coreTime / textTime;
    state.counters["strokes"] = static_cast<double>(strokes.size());
    FreeScratchGC(gc);
    EndRendering(r);
    miFreeRendererParts(r);
    Xfree(r);
    ms.screen->DestroyPixmap(pixmap);
    ms.screen->DestroyPixmap(core);
}
BENCHMARK(BM_PexTextAgainstPolyLine)->Unit(benchmark::kMicrosecond);

} // namespace
