// Short primitives, where the cost per command is the whole cost: 10,000
// two-vertex polylines from output commands and from a stored structure
// against one core PolySegment of the same segments, and 2,000 fill-area
// triangles and 2,000 one-triangle strips against as many FillPolygons, on
// pixmaps of the screen in plain memory.  "ratio" is the core's time / the
// renderer's (goal >= 0.8 for the polylines, >= 0.9 for the fills).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr int kSide = 500;
constexpr int kCoordModeOrigin = 0, kConvex = 2;
constexpr int kLines = 10000, kTriangles = 2000;

void PutDevicePoint(ocbuild::Oc& oc, int x, int y) {
    oc.F(static_cast<float>(x) / kSide).F(static_cast<float>(kSide - y) / kSide).F(0);
}

// Segment i: 8 pixels long in one of four directions, spread over the
// pixmap so that few overlap.
Segment ShortSegment(int i) {
    const int x = 10 + (i * 37) % 470, y = 10 + (i * 53) % 470;
    static constexpr int dx[4] = {8, 0, 6, 6}, dy[4] = {0, 8, 6, -6};
    return {static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(x + dx[i % 4]),
            static_cast<INT16>(y + 10 + dy[i % 4])};
}

std::vector<std::uint8_t> ShortPolylines(std::vector<Segment>& device) {
    std::vector<std::uint8_t> ocs;
    for (int i = 0; i < kLines; i++) {
        const Segment s = ShortSegment(i);
        ocbuild::Oc oc(OcPolyline);
        PutDevicePoint(oc, s.x1, s.y1);
        PutDevicePoint(oc, s.x2, s.y2);
        device.push_back(s);
        const std::vector<std::uint8_t> b = oc.Done();
        ocs.insert(ocs.end(), b.begin(), b.end());
    }
    return ocs;
}

void BM_PexShortPolylinesAgainstPolySegment(benchmark::State& state) {
    pexbench::PixmapRenderer p(kSide);
    if (!p.Ready(state)) return;
    std::vector<Segment> device;
    const std::vector<std::uint8_t> ocs = ShortPolylines(device);
    p.Foreground(p.r->context->resolvedAttrs->lineColour);
    pexbench::CommandsAgainstCore(state, p, kLines, ocs, [&] {
        p.gc->ops->PolySegment(&p.core->drawable, p.gc, kLines, device.data());
    });
    state.counters["segments"] = kLines;
}
BENCHMARK(BM_PexShortPolylinesAgainstPolySegment)->Unit(benchmark::kMicrosecond);

void BM_PexStoredShortPolylinesAgainstPolySegment(benchmark::State& state) {
    pexbench::PixmapRenderer p(kSide);
    if (!p.Ready(state)) return;
    std::vector<Segment> device;
    const std::vector<std::uint8_t> ocs = ShortPolylines(device);
    // DeleteStructure frees the handle as it frees a client's resource, so
    // the handle is the allocator's like one the server makes.
    auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    if (h) h->id = 0x800001;
    if (!h || CreateStructure(h) != Success) {
        Xfree(h);
        state.SkipWithError("no structure");
        return;
    }
    CARD8* record = nullptr;
    const int stored = StoreElements(
        h, kLines, ocs.data(), ocs.size(), [](XID) -> DeviceHandle* { return nullptr; }, &record);
    Xfree(record);
    if (stored != Success) {
        (void)DeleteStructure(h, h->id);
        state.SkipWithError("no structure");
        return;
    }
    p.Foreground(p.r->context->resolvedAttrs->lineColour);
    pexbench::RenderAgainstCore(
        state, p,
        [&] {
            return RenderElements(p.r, h, {{0, 1}, {2, 0}});
        },
        [&] { p.gc->ops->PolySegment(&p.core->drawable, p.gc, kLines, device.data()); });
    (void)DeleteStructure(h, h->id);
    state.counters["segments"] = kLines;
}
BENCHMARK(BM_PexStoredShortPolylinesAgainstPolySegment)->Unit(benchmark::kMicrosecond);

// Right triangles with legs of 12 pixels, as FillArea or as TriangleStrip
// commands.
void ShortFills(benchmark::State& state, bool strips) {
    pexbench::PixmapRenderer p(kSide);
    if (!p.Ready(state)) return;
    std::vector<std::uint8_t> ocs;
    std::vector<std::vector<Point>> device(kTriangles);
    for (int i = 0; i < kTriangles; i++) {
        const int x = 10 + (i * 37) % 470, y = 10 + (i * 53) % 470;
        device[i] = {{static_cast<INT16>(x), static_cast<INT16>(y)},
                     {static_cast<INT16>(x + 12), static_cast<INT16>(y)},
                     {static_cast<INT16>(x), static_cast<INT16>(y + 12)}};
        ocbuild::Oc oc(strips ? OcTriangleStrip : OcFillArea);
        if (strips)
            oc.U16(PEXRgbFloatColour).U16(0).U16(0).Pad(2).U32(3);
        else
            oc.U16(2).U8(0).Pad(1);
        for (const Point& d : device[i])
            PutDevicePoint(oc, d.x, d.y);
        const std::vector<std::uint8_t> b = oc.Done();
        ocs.insert(ocs.end(), b.begin(), b.end());
    }
    ddResolvedAttrs& attrs = *p.r->context->resolvedAttrs;
    attrs.interiorStyle = 2; // solid
    attrs.surfaceEdgeFlag = 0;
    p.Foreground(attrs.surfaceColour);
    pexbench::CommandsAgainstCore(
        state, p, kTriangles, ocs,
        [&] {
            for (auto& triangle : device)
                p.gc->ops->FillPolygon(&p.core->drawable, p.gc, kConvex, kCoordModeOrigin,
                                       static_cast<int>(triangle.size()), triangle.data());
        },
        [&] { return attrs.interiorStyle == 2; });
    state.counters["triangles"] = kTriangles;
}

void BM_PexShortFillAreasAgainstFillPoly(benchmark::State& state) {
    ShortFills(state, false);
}
BENCHMARK(BM_PexShortFillAreasAgainstFillPoly)->Unit(benchmark::kMicrosecond);

void BM_PexShortStripsAgainstFillPoly(benchmark::State& state) {
    ShortFills(state, true);
}
BENCHMARK(BM_PexShortStripsAgainstFillPoly)->Unit(benchmark::kMicrosecond);

} // namespace
