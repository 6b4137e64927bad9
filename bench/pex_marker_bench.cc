// Dot markers: 10,000 positions drawn by a renderer from one Marker
// command (parsing, clipping, the two transformations, the marker GC)
// against the core PolyPoint of the same device points on the same memory
// pixmap, the same count of each in one run.  "ratio" is PolyPoint's time
// / the marker's (goal >= 0.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/window.h"
#include "hw/corvane/common/cvnMemScreen.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"
#include "pex/device/ocforms.h"
#include "render/migc.h"

namespace {

using namespace pexdd;

// One memory screen of depths 1 and 8, as the units make it.
struct MemScreen {
    Client server{};
    Screen* screen = nullptr;
    VisualID visual = 1;
    Depth depths[2]{};
    MemScreen() {
        std::memset(clients, 0, sizeof clients);
        screenInfo = ScreenInfo{};
        server.closeDownMode = RetainPermanent;
        serverClient = &server;
        clients[0] = &server;
        currentMaxClients = 1;
        InitClientResources(&server);
        serverGeneration++;
        ResetScreenPrivates();
        ResetGCPrivates();
        ResetPixmapPrivates();
        ResetWindowPrivates();
        cvnMemScreenFormats(&screenInfo);
        screenInfo.formats[1] = {8, 32, 32};
        for (int i = 0; i < screenInfo.numPixmapFormats; i++)
            SetPixmapWidthPadding(screenInfo.formats[i]);
        screen = static_cast<Screen*>(Xcalloc(sizeof(Screen)));
        InitPrivateSizes(&screen->windowPrivates, sizeof(Window));
        InitPrivateSizes(&screen->gcPrivates, sizeof(GC));
        InitPrivateSizes(&screen->pixmapPrivates, sizeof(Pixmap));
        screen->rgf = ~0u;
        screenInfo.screens[0] = screen;
        screenInfo.numScreens = 1;
        const int index = miAllocateGCPrivateIndex();
        miRegisterGCPrivateIndex(index);
        AllocateGCPrivate(screen, index, sizeof(FbGCPrivate));
        depths[0] = {1, 0, nullptr};
        depths[1] = {8, 1, &visual};
        screen->numDepths = 2;
        screen->allowedDepths = depths;
        screen->rootDepth = 8;
        cvnMemScreenProcs(screen);
        screen->CreatePixmap = cvnMemCreatePixmap;
        screen->DestroyPixmap = cvnMemDestroyPixmap;
        screen->CreateGC = cvnMemCreateGC;
    }
    ~MemScreen() {
        FreeAllResources();
        FreeDefaultStipple(0);
        FreeGCperDepth(0);
        FreeScreen(screen);
        screenInfo = ScreenInfo{};
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }
};

void BM_PexDotMarkersAgainstPolyPoint(benchmark::State& state) {
    constexpr int count = 10000, side = 500;
    MemScreen ms;
    Pixmap* pixmap = ms.screen->CreatePixmap(ms.screen, side, side, 8);
    auto* r = static_cast<ddRenderer*>(Xalloc(sizeof(ddRenderer)));
    if (!pixmap || !r || miInitRendererDefaults(r) != Success) {
        state.SkipWithError("no renderer");
        return;
    }
    r->drawable = &pixmap->drawable;
    if (InitRenderer(r) != Success || BeginRendering(r, r->drawable) != Success) {
        state.SkipWithError("no renderer");
        return;
    }
    r->context->resolvedAttrs->markerType = 1;
    // The command: NPC positions on a grid, z 0.
    std::vector<CARD8> oc(4 + std::size_t{count} * 12);
    const INT16 type = OcMarker;
    const CARD16 length = static_cast<CARD16>(oc.size() / 4);
    std::memcpy(oc.data(), &type, 2);
    std::memcpy(oc.data() + 2, &length, 2);
    std::vector<Point> points(count);
    for (int i = 0; i < count; i++) {
        const int x = (i * 7) % side, y = (i * 13) % side;
        const float p[3] = {static_cast<float>(x) / side, static_cast<float>(side - y) / side, 0};
        std::memcpy(oc.data() + 4 + std::size_t(i) * 12, p, sizeof p);
        points[i] = {static_cast<INT16>(x), static_cast<INT16>(y)};
    }
    int status = 0;
    // The core draws the same points on a pixmap of its own in the marker's
    // pixel, so that the two can be compared at the end.
    Pixmap* core = ms.screen->CreatePixmap(ms.screen, side, side, 8);
    GC* gc = GetScratchGC(8, ms.screen);
    const CARD32 white = 231;
    ChangeGC(gc, GCForeground, &white);
    double markerTime = 0, coreTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        status |= RenderOCs(r, 1, oc.data(), oc.size());
        if (r->context->resolvedAttrs->markerType != 1) {
            state.SkipWithError("the marker type did not hold");
            break;
        }
        benchmark::ClobberMemory();
        markerTime +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        ValidateGC(&core->drawable, gc);
        gc->ops->PolyPoint(&core->drawable, gc, 0, count, points.data());
        benchmark::ClobberMemory();
        coreTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (status != Success) state.SkipWithError("the marker failed");
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            if (cvnMemGetPixel(pixmap, x, y) != cvnMemGetPixel(core, x, y)) {
                state.SkipWithError("the markers and the points differ");
                y = x = side;
            }
    if (markerTime > 0) state.counters["ratio"] = coreTime / markerTime;
    FreeScratchGC(gc);
    EndRendering(r);
    miFreeRendererParts(r);
    Xfree(r);
    ms.screen->DestroyPixmap(pixmap);
    ms.screen->DestroyPixmap(core);
}
BENCHMARK(BM_PexDotMarkersAgainstPolyPoint)->Unit(benchmark::kMicrosecond);

} // namespace
