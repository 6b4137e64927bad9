// Stroke text: 20 Text commands of 80 characters of the default font drawn
// by a renderer (parsing, layout, the text matrix, the glyphs' strokes
// through both transformations and the clipper, the text GC) against the
// core PolyLine of the same device strokes on pixmaps of the screen in
// plain memory, in one run.  "ratio" is PolyLine's time / the text's (goal
// >= 0.3).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pex/device/ocforms.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

// The device strokes the text procedure receives.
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
    constexpr int rows = 20, length = 80;
    pexbench::PixmapRenderer p(500);
    if (!p.Ready(state)) return;
    // A character height, then one line of text a row.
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
        for (CARD16 w : {1, 0, 1, 0, 0, length})
            Append<CARD16>(ocs, w);
        ocs.insert(ocs.end(), line.begin(), line.end());
    }
    ddContext* c = p.r->context;
    strokes.clear();
    c->primitives.text = Keep;
    const int kept = RenderOCs(p.r, 1 + rows, ocs.data(), ocs.size());
    c->primitives.text = RenderPrimitiveTable.text;
    if (kept != Success || strokes.empty()) {
        state.SkipWithError("no strokes");
        return;
    }
    p.Foreground(c->resolvedAttrs->textColour);
    pexbench::CommandsAgainstCore(state, p, 1 + rows, ocs, [&] {
        for (auto& s : strokes)
            p.gc->ops->Polylines(&p.core->drawable, p.gc, 0, static_cast<int>(s.size()), s.data());
    });
    state.counters["strokes"] = static_cast<double>(strokes.size());
}
BENCHMARK(BM_PexTextAgainstPolyLine)->Unit(benchmark::kMicrosecond);

} // namespace
