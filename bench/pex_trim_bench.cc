// A solid NURBS surface of 16 x 16 bilinear spans drawn by a renderer on a
// pixmap of the screen in plain memory: trimmed by a loop round its whole
// range and a hole across 4 x 4 spans (installation, every cell cut
// against the loops, one SOFAS) against the same surface untrimmed (one
// quadrilateral mesh a span pair), the same count of each in one run.
// "ratio" is the untrimmed time / the trimmed one's (goal >= 1/3).
#include <benchmark/benchmark.h>

#include <vector>

#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr int kSpans = 16;

// An order-2 trim curve round the square in parameter space.
void SquareCurve(ocbuild::Oc& o, float u0, float v0, float u1, float v1) {
    o.U8(1).Pad(1).U16(2).U16(1).U16(1).F(1.0f).F(0.0f).F(4.0f).U32(7).U32(5);
    for (float k : {0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 4.0f})
        o.F(k);
    const float pts[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    for (const auto& p : pts)
        o.F(p[0]).F(p[1]);
}

// The surface over [0, 16] each way, NPC 0.05 .. 0.95.
std::vector<CARD8> Surface(bool trimmed) {
    ocbuild::Oc o(OcNurbSurface);
    constexpr std::uint16_t n = kSpans + 1;
    o.U16(1).U16(2).U16(2).Pad(2).U32(n + 2).U32(n + 2).U16(n).U16(n).U32(trimmed ? 2 : 0);
    for (int d = 0; d < 2; d++) {
        o.F(0.0f);
        for (int k = 0; k <= kSpans; k++)
            o.F(static_cast<float>(k));
        o.F(static_cast<float>(kSpans));
    }
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            o.F(0.05f + 0.9f * static_cast<float>(i) / kSpans)
                .F(0.05f + 0.9f * static_cast<float>(j) / kSpans)
                .F(0.0f);
    if (trimmed) {
        o.U32(1);
        SquareCurve(o, -0.5f, -0.5f, kSpans + 0.5f, kSpans + 0.5f);
        o.U32(1);
        SquareCurve(o, 5.5f, 5.5f, 9.5f, 9.5f);
    }
    return o.Done();
}

void BM_PexTrimmedSurfaceAgainstUntrimmed(benchmark::State& state) {
    pexbench::PixmapRenderer p(256);
    if (!p.Ready(state)) return;
    p.r->context->resolvedAttrs->interiorStyle = 2;
    std::vector<CARD8> trimmed = Surface(true), plain = Surface(false);
    int status = Success;
    const auto [trimTime, plainTime] = pexbench::TimeEach(
        state, [&] { status |= RenderOCs(p.r, 1, trimmed.data(), trimmed.size()); },
        [&] { status |= RenderOCs(p.r, 1, plain.data(), plain.size()); });
    if (status != Success) state.SkipWithError("a surface failed");
    pexbench::TimeCounters(state, "trimmed_us", trimTime, "untrimmed_us", plainTime);
}
BENCHMARK(BM_PexTrimmedSurfaceAgainstUntrimmed)->Unit(benchmark::kMicrosecond);

} // namespace
