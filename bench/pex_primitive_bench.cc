// Polylines and fill areas drawn by a renderer from output commands, as
// RenderOutputCommands hands them over (parsing, the polyline or fill-area
// stage, the two transformations, clipping, the GC), against the core
// PolyLine and FillPolygon of the same device points on pixmaps of the
// screen in plain memory, the same count of each in one run.  "ratio" is
// the core's time / the renderer's (goal >= 0.5).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr int kSide = 500;
constexpr int CoordModeOrigin = 0, Convex = 2;

// The NPC coordinates of a device point of the pixmap, at z 0.
void PutDevicePoint(ocbuild::Oc& oc, int x, int y) {
    oc.F(static_cast<float>(x) / kSide).F(static_cast<float>(kSide - y) / kSide).F(0);
}

// 100 polylines of 100 segments, each a zigzag of 4 x 10 pixel steps.
void BM_PexPolylinesAgainstPolyLine(benchmark::State& state) {
    constexpr int lines = 100, segments = 100;
    pexbench::PixmapRenderer p(kSide);
    if (!p.Ready(state)) return;
    std::vector<std::uint8_t> ocs;
    std::vector<std::vector<Point>> device(lines);
    for (int k = 0; k < lines; k++) {
        ocbuild::Oc oc(OcPolyline);
        for (int j = 0; j <= segments; j++) {
            const int x = 40 + 4 * j, y = 20 + 4 * k + (j % 2 ? 10 : 0);
            PutDevicePoint(oc, x, y);
            device[k].push_back({static_cast<INT16>(x), static_cast<INT16>(y)});
        }
        const std::vector<std::uint8_t> b = oc.Done();
        ocs.insert(ocs.end(), b.begin(), b.end());
    }
    p.Foreground(p.r->context->resolvedAttrs->lineColour);
    pexbench::CommandsAgainstCore(state, p, lines, ocs, [&] {
        for (auto& line : device)
            p.gc->ops->Polylines(&p.core->drawable, p.gc, CoordModeOrigin,
                                 static_cast<int>(line.size()), line.data());
    });
    state.counters["segments"] = lines * segments;
}
BENCHMARK(BM_PexPolylinesAgainstPolyLine)->Unit(benchmark::kMicrosecond);

// 1,000 solid right triangles, the legs as long as the argument, spread
// over the pixmap, convex.
void BM_PexTrianglesAgainstFillPoly(benchmark::State& state) {
    const int count = 1000, leg = static_cast<int>(state.range(0));
    const int spread = kSide - leg - 20;
    pexbench::PixmapRenderer p(kSide);
    if (!p.ready || spread <= 0) {
        state.SkipWithError("no renderer");
        return;
    }
    std::vector<std::uint8_t> ocs;
    std::vector<std::vector<Point>> device(count);
    for (int i = 0; i < count; i++) {
        const int x = 10 + (i * 37) % spread, y = 10 + (i * 53) % spread;
        ocbuild::Oc oc(OcFillArea);
        oc.U16(2).U8(0).Pad(1);
        device[i] = {{static_cast<INT16>(x), static_cast<INT16>(y)},
                     {static_cast<INT16>(x + leg), static_cast<INT16>(y)},
                     {static_cast<INT16>(x), static_cast<INT16>(y + leg)}};
        for (const Point& d : device[i])
            PutDevicePoint(oc, d.x, d.y);
        const std::vector<std::uint8_t> b = oc.Done();
        ocs.insert(ocs.end(), b.begin(), b.end());
    }
    ddResolvedAttrs& attrs = *p.r->context->resolvedAttrs;
    attrs.interiorStyle = 2; // solid
    p.Foreground(attrs.surfaceColour);
    pexbench::CommandsAgainstCore(
        state, p, count, ocs,
        [&] {
            for (auto& triangle : device)
                p.gc->ops->FillPolygon(&p.core->drawable, p.gc, Convex, CoordModeOrigin,
                                       static_cast<int>(triangle.size()), triangle.data());
        },
        [&] { return attrs.interiorStyle == 2; });
    state.counters["triangles"] = count;
}
BENCHMARK(BM_PexTrianglesAgainstFillPoly)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace
