// Attribute commands, where the handler is the whole cost: 10,000 stored
// attribute elements of fourteen kinds (individual, plain, own-only, colour
// index and flag values) executed by a drawing renderer, timed against
// copying their bytes.  "ratio" is the copy's time / the execution's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr int kCommands = 10000;

std::vector<std::uint8_t> Attribute(int i) {
    switch (i % 14) {
    case 0:
        return ocbuild::Oc(1).U16(2).Pad(2).Done(); // marker type
    case 1:
        return ocbuild::Oc(2).F(1.5f).Done(); // marker scale
    case 2:
        return ocbuild::Oc(3).U16(1).Pad(2).Done(); // marker colour index
    case 3:
        return ocbuild::Oc(12).F(0.02f).Done(); // character height
    case 4:
        return ocbuild::Oc(13).F(0).F(1).Done(); // character up vector
    case 5:
        return ocbuild::Oc(15).U16(1).U16(2).Done(); // text alignment
    case 6:
        return ocbuild::Oc(22).U16(1).Pad(2).Done(); // line type
    case 7:
        return ocbuild::Oc(23).F(1.0f).Done(); // line width
    case 8:
        return ocbuild::Oc(26).U16(1).Pad(2).F(0.5f).Done(); // curve approximation
    case 9:
        return ocbuild::Oc(29).U16(1).Pad(2).Done(); // interior style
    case 10:
        return ocbuild::Oc(44).U16(1).Pad(2).Done(); // culling mode
    case 11:
        return ocbuild::Oc(50).U8(static_cast<std::uint8_t>(i & 1)).Pad(3).Done(); // edge flag
    case 12:
        return ocbuild::Oc(52).F(1.0f).Done(); // edge width
    default:
        return ocbuild::Oc(68).U32(static_cast<std::uint32_t>(i)).Done(); // pick ID
    }
}

void BM_PexAttributesAgainstMemcpy(benchmark::State& state) {
    pexbench::PixmapRenderer p(64);
    if (!p.Ready(state)) return;
    std::vector<ddElement*> elements;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < kCommands; i++) {
        const std::vector<std::uint8_t> oc = Attribute(i);
        ddElement* e = nullptr;
        if (ParseOutputCommand(oc.data(), oc.size(), &e) != Success) {
            state.SkipWithError("no element");
            break;
        }
        elements.push_back(e);
        bytes.insert(bytes.end(), oc.begin(), oc.end());
    }
    std::vector<std::uint8_t> copy(bytes.size());
    int failed = 0;
    if (elements.size() == kCommands) {
        const auto [run, copied] = pexbench::TimeEach(
            state,
            [&] {
                for (ddElement* e : elements)
                    failed |= p.r->executeTable[static_cast<std::size_t>(e->elementType)](p.r, e);
            },
            [&] { std::memcpy(copy.data(), bytes.data(), bytes.size()); });
        pexbench::TimeCounters(state, "execute_us", run, "memcpy_us", copied);
    }
    if (failed) state.SkipWithError("a handler failed");
    for (ddElement* e : elements)
        DestroyOutputCommand(e);
    state.counters["commands"] = kCommands;
}
BENCHMARK(BM_PexAttributesAgainstMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
