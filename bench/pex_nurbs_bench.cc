// A cubic NURBS curve of 100 spans drawn by a renderer from one NurbCurve
// command (parsing, knot table, basis per span, forward differencing, the
// polyline pipeline and the line GC) against core PolyLine of the same
// tessellated device points on pixmaps of the screen in plain memory, the
// same count of each in one run.  "ratio" is PolyLine's time / the
// curve's (goal >= 0.3).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pex/device/nurbcurve.h"
#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

void BM_PexNurbCurveAgainstPolyLine(benchmark::State& state) {
    constexpr int spans = 100, side = 500;
    constexpr int numPoints = spans + 3, numKnots = numPoints + 4;
    pexbench::PixmapRenderer p(side);
    if (!p.Ready(state)) return;
    // A uniform cubic over the pixmap's width, zigzagging in y; the default
    // approximation gives 3 points a span.
    ocbuild::Oc oc(OcNurbCurve);
    oc.U16(4).U16(1).F(0).F(float(spans)).U32(numKnots).U32(numPoints);
    for (int i = 0; i < numKnots; i++)
        oc.F(float(i < 4 ? 0 : i >= numPoints ? spans : i - 3));
    for (int i = 0; i < numPoints; i++)
        oc.F(0.05f + 0.9f * float(i) / float(numPoints - 1)).F(i % 2 ? 0.8f : 0.2f).F(0);
    std::vector<std::uint8_t> command = oc.Done();

    // The reference: the curve's own tessellation at the device points the
    // renderer's default views give.
    ddElement* e = nullptr;
    ddPointList* tess = nullptr;
    ddContext* c = p.r->context;
    if (ParseOutputCommand(command.data(), command.size(), &e) != Success ||
        tessellate_curve(c, FormOf<ddNurbCurveOC>(e), &tess, c->top->mcToWc) != Success || !tess ||
        tess->numLists != spans) {
        state.SkipWithError("no tessellation");
        return;
    }
    std::vector<std::vector<Point>> lines;
    for (CARD32 s = 0; s < tess->numLists; s++) {
        lines.emplace_back();
        for (CARD32 j = 0; j < tess->lists[s].numPoints; j++) {
            float q[3];
            std::memcpy(q, tess->lists[s].points + j * 12, sizeof q);
            lines.back().push_back({static_cast<INT16>(q[0] * side + 0.5f),
                                    static_cast<INT16>(side - q[1] * side + 0.5f)});
        }
    }
    DestroyOutputCommand(e);
    p.Foreground(c->resolvedAttrs->lineColour);
    pexbench::CommandsAgainstCore(state, p, 1, command, [&] {
        for (auto& line : lines)
            p.gc->ops->Polylines(&p.core->drawable, p.gc, /*origin*/ 0,
                                 static_cast<int>(line.size()), line.data());
    });
    state.counters["spans"] = spans;
}
BENCHMARK(BM_PexNurbCurveAgainstPolyLine)->Unit(benchmark::kMicrosecond);

} // namespace
