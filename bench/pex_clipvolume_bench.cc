// Model clipping: one RenderOutputCommands of ModelClip on, a volume of 64
// half-spaces, 20 more ModelClipVolume commands of 1000 half-spaces each
// appending, then 100 polylines of 200 vertices, all inside every
// half-space, against the same request with a volume of one half-space,
// drawn by a renderer on a pixmap of the screen in plain memory, in one
// run.  "ratio" is the small volume's time / the large request's (goal
// >= 0.5: the appending commands cannot make clipping dearer).
#include <benchmark/benchmark.h>

#include <vector>

#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr int kPolylines = 100, kVertices = 200;

// count half-spaces x >= -10 + i / 1000, none of which cuts anything.
std::vector<std::uint8_t> Volume(std::uint16_t op, int count) {
    ocbuild::Oc o(OcModelClipVolume);
    o.U16(op).U16(static_cast<std::uint16_t>(count));
    for (int i = 0; i < count; i++)
        o.F(-10.0f + static_cast<float>(i) / 1000.0f).F(0.0f).F(0.0f).F(1.0f).F(0.0f).F(0.0f);
    return o.Done();
}

std::vector<CARD8> Request(bool large, CARD32* count) {
    std::vector<CARD8> ocs;
    auto add = [&](const std::vector<std::uint8_t>& oc) {
        ocs.insert(ocs.end(), oc.begin(), oc.end());
        ++*count;
    };
    *count = 0;
    ocbuild::Oc on(61);
    on.U8(0).Pad(3);
    add(on.Done());
    add(Volume(1, large ? 64 : 1));
    for (int k = 0; large && k < 20; k++)
        add(Volume(2, 1000));
    for (int l = 0; l < kPolylines; l++) {
        ocbuild::Oc p(OcPolyline);
        for (int i = 0; i < kVertices; i++) {
            const float t = static_cast<float>(i) / kVertices;
            p.F(0.1f + 0.8f * t).F(0.1f + 0.8f * static_cast<float>(l) / kPolylines).F(0.0f);
        }
        add(p.Done());
    }
    return ocs;
}

void BM_PexLargeClipVolumeAgainstSmall(benchmark::State& state) {
    pexbench::PixmapRenderer p(256);
    if (!p.Ready(state)) return;
    CARD32 largeCount = 0, smallCount = 0;
    const std::vector<CARD8> large = Request(true, &largeCount);
    const std::vector<CARD8> small = Request(false, &smallCount);
    int status = Success;
    const auto [largeTime, smallTime] = pexbench::TimeEach(
        state,
        // Refused past the maximum or not, it must not cost more.
        [&] { (void)RenderOCs(p.r, largeCount, large.data(), large.size()); },
        [&] { status |= RenderOCs(p.r, smallCount, small.data(), small.size()); });
    if (status != Success) state.SkipWithError("the small request failed");
    pexbench::TimeCounters(state, "large_us", largeTime, "small_us", smallTime);
}
BENCHMARK(BM_PexLargeClipVolumeAgainstSmall)->Unit(benchmark::kMicrosecond);

} // namespace
