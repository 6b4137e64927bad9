// Solid triangle strips: four strips of 1,000 tall, thin triangles drawn by
// a renderer from TriangleStrip commands, as RenderOutputCommands hands
// them over (parsing, the strip stages, the two transformations, the
// strip-keeping clipper, one fill per triangle), against the core
// FillPolygon of the same device triangles on pixmaps of the screen in
// plain memory, in one run.  "ratio" is the core's time / the renderer's
// (goal >= 0.4).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr int kSide = 512, kStrips = 4, kTriangles = 1000;
constexpr int kCoordModeOrigin = 0, kConvex = 2;

void BM_PexTriangleStripsAgainstFillPoly(benchmark::State& state) {
    pexbench::PixmapRenderer p(kSide);
    if (!p.Ready(state)) return;
    // Strip j: vertex i at x = i / 2 (half-pixel steps, so that every
    // triangle has a one-pixel base), y alternating between two rows.
    std::vector<std::uint8_t> ocs;
    std::vector<std::vector<Point>> device(kStrips);
    const std::uint32_t n = kTriangles + 2;
    for (int j = 0; j < kStrips; j++) {
        const int top = 6 + j * 125, bottom = top + 120;
        ocbuild::Oc oc(OcTriangleStrip);
        oc.U16(PEXRgbFloatColour).U16(0).U16(0).Pad(2).U32(n);
        for (std::uint32_t i = 0; i < n; i++) {
            const int y = i % 2 ? top : bottom;
            oc.F(static_cast<float>(i) / 2 / kSide).F(static_cast<float>(kSide - y) / kSide).F(0);
            // Device coordinates round half away from zero.
            device[j].push_back({static_cast<INT16>((i + 1) / 2), static_cast<INT16>(y)});
        }
        const std::vector<std::uint8_t> b = oc.Done();
        ocs.insert(ocs.end(), b.begin(), b.end());
    }
    ddResolvedAttrs& attrs = *p.r->context->resolvedAttrs;
    attrs.interiorStyle = 2; // solid
    attrs.surfaceEdgeFlag = 0;
    p.Foreground(attrs.surfaceColour);
    pexbench::CommandsAgainstCore(
        state, p, kStrips, ocs,
        [&] {
            for (const auto& d : device)
                for (std::size_t k = 0; k + 2 < d.size(); k++) {
                    Point tri[4] = {d[k], d[k + 1], d[k + 2], d[k]};
                    p.gc->ops->FillPolygon(&p.core->drawable, p.gc, kConvex, kCoordModeOrigin, 4,
                                           tri);
                }
        },
        [&] { return attrs.interiorStyle == 2; });
    state.counters["triangles"] = kStrips * kTriangles;
}
BENCHMARK(BM_PexTriangleStripsAgainstFillPoly)->Unit(benchmark::kMicrosecond);

} // namespace
