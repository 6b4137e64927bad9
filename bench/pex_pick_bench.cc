// Pick-all over a stored structure of 10,000 polylines (the request's
// steps: the pseudo pick measure loaded, picking begun, the network walked
// from its start path with each polyline clipped to the hit box, the hit
// paths written, picking ended) against rendering the same structure as
// RenderNetwork does (begin, the ExecuteStructure walk, end), on a pixmap
// of the screen in plain memory, in one run.  "ratio" is the rendering's
// time / the pick's (goal >= 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddpick.h"
#include "pex/device/ddstruct.h"
#include "pex/device/nameset.h"
#include "pex/device/pickmeas.h"
#include "pex/device/pulist.h"
#include "pex/device/traverse.h"
#include "pex/protocol/pexreply.h"
#include "unit/pex/ocbuild.h"

#include "pex_pixmap_renderer.h"

namespace {

using namespace pexdd;

constexpr int kSide = 500, kLines = 10000;
constexpr XID kStructureId = 0x10000;

DeviceHandle* structure = nullptr;
DeviceHandle* Resolve(XID id) {
    return id == kStructureId ? structure : nullptr;
}

void BM_PexPickAllAgainstRenderNetwork(benchmark::State& state) {
    pexbench::PixmapRenderer p(kSide);
    pPEXBuffer = diInitPEXBuffer();
    auto* s = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    auto* names = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    auto* measure = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    if (!p.ready || !pPEXBuffer || !s || !names || !measure || CreateStructure(s) != Success ||
        CreateNameSet(names) != Success) {
        state.SkipWithError("no set-up");
        return;
    }
    s->id = kStructureId;
    structure = s;
    // Name 1, then short slanted lines on a 100 x 100 grid.
    std::vector<std::uint8_t> ocs = ocbuild::Oc(73).U32(1).Done();
    for (int i = 0; i < kLines; i++) {
        const float x = static_cast<float>(i % 100) / 100, y = static_cast<float>(i / 100) / 100;
        const std::vector<std::uint8_t> b =
            ocbuild::Oc(OcPolyline).F(x).F(y).F(0.5f).F(x + 0.008f).F(y + 0.008f).F(0.5f).Done();
        ocs.insert(ocs.end(), b.begin(), b.end());
    }
    CARD8* record = nullptr;
    const CARD32 one = 1;
    if (StoreElements(s, kLines + 1, ocs.data(), ocs.size(), Resolve, &record) != Success ||
        ChangeNameSet(names, PEXNSAdd, 1, reinterpret_cast<const CARD8*>(&one)) != Success) {
        state.SkipWithError("no structure");
        return;
    }
    ddRenderer* r = p.r;
    r->nameSets[DD_PICK_INCL_NS] = names;
    measure->id = 0x20000;
    r->pickMeasureHandle = measure;
    const ddPickPath start{s, 0, 0};
    if (CreatePseudoPickMeasure(r) != Success ||
        puAddToList(&start, 1, r->pickStartPath) != Success) {
        state.SkipWithError("no measure");
        return;
    }
    (void)UpdateStructRefs(s, r, REF_PICK_PATH, false);
    // A DC hit box of 12 pixels about the middle.
    CARD8 pick[12] = {};
    StoreAt<INT16>(pick, 1);
    StoreAt<INT16>(pick + 4, kSide / 2);
    StoreAt<INT16>(pick + 6, kSide / 2);
    StoreAt<float>(pick + 8, 12.0f);
    CARD8 execute[8];
    StoreAt<CARD16>(execute, OcExecuteStructure);
    StoreAt<CARD16>(execute + 2, 2);
    StoreAt<CARD32>(execute + 4, kStructureId);
    SetImmediateStructureResolver(Resolve);
    (void)EndRendering(r);

    using Clock = std::chrono::steady_clock;
    double picked = 0, rendered = 0;
    int status = Success;
    CARD32 hits = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        r->pickKind = PEXPickAllKind;
        r->pickWay = PEXPickWayNetwork;
        r->maxHits = kLines;
        status |= ChangePseudoPickMeasure(r, pick, sizeof pick);
        status |= BeginPicking(r, measure);
        status |= PickAll(r);
        PexBeginReply(pPEXBuffer);
        status |= EndPickAll(r, pPEXBuffer);
        hits = LoadAt<CARD32>(pPEXBuffer->pBuf + 8);
        status |= EndPicking(r);
        benchmark::ClobberMemory();
        picked += std::chrono::duration<double>(Clock::now() - t).count();
        // Every hit found room, so the start path was emptied: set again.
        if (r->pickStartPath->numObj == 0) {
            (void)puAddToList(&start, 1, r->pickStartPath);
            (void)UpdateStructRefs(s, r, REF_PICK_PATH, false);
        }
        t = Clock::now();
        status |= BeginRendering(r, r->drawable);
        status |= RenderOCs(r, 1, execute, sizeof execute);
        status |= EndRendering(r);
        benchmark::ClobberMemory();
        rendered += std::chrono::duration<double>(Clock::now() - t).count();
    }
    if (status != Success) state.SkipWithError("a step failed");
    if (hits == 0 || hits > 100) state.SkipWithError("the hit box hit nothing or everything");
    if (picked > 0) state.counters["ratio"] = rendered / picked;
    state.counters["hits"] = hits;
    state.counters["lines"] = kLines;

    SetImmediateStructureResolver(nullptr);
    miClearPickStartPath(r);
    miFreePicking(r);
    ::FreePickMeasure(measure, measure->id);
    r->pickMeasureHandle = nullptr;
    r->nameSets[DD_PICK_INCL_NS] = nullptr;
    ::FreeNameSet(names, 1);
    ::DeleteStructure(s, kStructureId);
    (void)BeginRendering(r, r->drawable);
    diFreePEXBuffer(pPEXBuffer);
    pPEXBuffer = nullptr;
}
BENCHMARK(BM_PexPickAllAgainstRenderNetwork)->Unit(benchmark::kMillisecond);

} // namespace
