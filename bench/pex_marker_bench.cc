// Dot markers: 10,000 positions drawn by a renderer from one Marker
// command (parsing, clipping, the two transformations, the marker GC)
// against the core PolyPoint of the same device points on pixmaps of the
// screen in plain memory, the same count of each in one run.  "ratio" is PolyPoint's time
// / the marker's (goal >= 0.3).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pex/device/ocforms.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

void BM_PexDotMarkersAgainstPolyPoint(benchmark::State& state) {
    constexpr int count = 10000, side = 500;
    pexbench::PixmapRenderer p(side);
    if (!p.Ready(state)) return;
    ddResolvedAttrs& attrs = *p.r->context->resolvedAttrs;
    attrs.markerType = 1;
    // The command: NPC positions on a grid, z 0.
    std::vector<CARD8> oc(4 + std::size_t{count} * 12);
    const INT16 type = OcMarker;
    const CARD16 length = static_cast<CARD16>(oc.size() / 4);
    std::memcpy(oc.data(), &type, 2);
    std::memcpy(oc.data() + 2, &length, 2);
    std::vector<Point> points(count);
    for (int i = 0; i < count; i++) {
        const int x = (i * 7) % side, y = (i * 13) % side;
        const float pt[3] = {static_cast<float>(x) / side, static_cast<float>(side - y) / side, 0};
        std::memcpy(oc.data() + 4 + std::size_t(i) * 12, pt, sizeof pt);
        points[i] = {static_cast<INT16>(x), static_cast<INT16>(y)};
    }
    // The core draws the same points in the marker's pixel.
    p.Foreground(attrs.markerColour);
    pexbench::CommandsAgainstCore(
        state, p, 1, oc,
        [&] { p.gc->ops->PolyPoint(&p.core->drawable, p.gc, 0, count, points.data()); },
        [&] { return attrs.markerType == 1; });
}
BENCHMARK(BM_PexDotMarkersAgainstPolyPoint)->Unit(benchmark::kMicrosecond);

} // namespace
