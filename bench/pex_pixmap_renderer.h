// What the renderer benchmarks share: a renderer inside its rendering
// bracket on a square pixmap of the screen in plain memory, a second pixmap
// for the core reference with a scratch GC on it, and the timing of the
// two drawings against each other.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>
#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddrender.h"

#include "memory_generation.h"

namespace pexbench {

struct PixmapRenderer {
    MemoryGeneration ms;
    const int side;
    Pixmap* pixmap = nullptr; // the renderer's
    Pixmap* core = nullptr;   // the reference's
    pexdd::ddRenderer* r = nullptr;
    GC* gc = nullptr;
    bool ready = false;

    explicit PixmapRenderer(int sideLength) : side(sideLength) {
        Screen* s = ms.screen;
        pixmap = s->CreatePixmap(s, side, side, s->rootDepth);
        core = s->CreatePixmap(s, side, side, s->rootDepth);
        gc = GetScratchGC(s->rootDepth, s);
        r = static_cast<pexdd::ddRenderer*>(Xalloc(sizeof(pexdd::ddRenderer)));
        if (!pixmap || !core || !gc || !r || pexdd::miInitRendererDefaults(r) != Success) {
            Xfree(r);
            r = nullptr;
            return;
        }
        r->drawable = &pixmap->drawable;
        ready =
            pexdd::InitRenderer(r) == Success && pexdd::BeginRendering(r, r->drawable) == Success;
    }
    ~PixmapRenderer() {
        if (r) {
            pexdd::EndRendering(r);
            pexdd::miFreeRendererParts(r);
            Xfree(r);
        }
        if (gc) FreeScratchGC(gc);
        if (pixmap) ms.screen->DestroyPixmap(pixmap);
        if (core) ms.screen->DestroyPixmap(core);
    }
    // False, the run skipped, when the renderer could not be had.
    bool Ready(benchmark::State& state) const {
        if (!ready) state.SkipWithError("no renderer");
        return ready;
    }
    PixmapRenderer(const PixmapRenderer&) = delete;
    PixmapRenderer& operator=(const PixmapRenderer&) = delete;

    // The reference GC draws in the pixel the renderer gives colour.
    void Foreground(const pexdd::ddColourSpecifier& colour) {
        CARD32 pixel = 0;
        pexdd::miColourtoIndex(r, 0, &colour, &pixel);
        ChangeGC(gc, GCForeground, &pixel);
        ValidateGC(&core->drawable, gc);
    }
    std::vector<char> Pixels(Pixmap* p) const {
        std::vector<char> b(std::size_t(side) * side * 4 + 64);
        ms.screen->GetImage(&p->drawable, 0, 0, side, side, 2, ~0ul, b.data());
        return b;
    }
    // The two pixmaps hold the same drawing, and not nothing.
    bool Same() const {
        const std::vector<char> drawn = Pixels(pixmap);
        return drawn == Pixels(core) && drawn != std::vector<char>(drawn.size(), 0);
    }
};

// Each iteration runs first and then second, each timed; their total
// seconds.
template <class First, class Second>
std::pair<double, double> TimeEach(benchmark::State& state, First first, Second second) {
    using Clock = std::chrono::steady_clock;
    double firstTime = 0, secondTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        first();
        benchmark::ClobberMemory();
        firstTime += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        second();
        benchmark::ClobberMemory();
        secondTime += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return {firstTime, secondTime};
}

// The counters of two drawings timed by TimeEach: "ratio", the second's
// time / the first's, and each one's microseconds an iteration.
inline void TimeCounters(benchmark::State& state, const char* firstName, double firstTime,
                         const char* secondName, double secondTime) {
    if (firstTime > 0) state.counters["ratio"] = secondTime / firstTime;
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters[firstName] = firstTime * 1e6 / n;
        state.counters[secondName] = secondTime * 1e6 / n;
    }
}

// Each iteration draws once with `render` (a status, Success wanted) and
// once with `reference`, each timed; the pixmaps must then match.  "ratio"
// is the reference's time / the renderer's.
template <class Render, class Reference>
void RenderAgainstCore(benchmark::State& state, PixmapRenderer& p, Render render,
                       Reference reference) {
    int status = Success;
    const auto [rendered, referenced] = TimeEach(
        state, [&] { status |= render(); }, std::move(reference));
    if (status != Success) state.SkipWithError("the renderer failed");
    if (!p.Same()) state.SkipWithError("the renderer and the core drew differently");
    if (rendered > 0) state.counters["ratio"] = referenced / rendered;
}

// RenderAgainstCore with the renderer drawing the count commands of ocs as
// RenderOutputCommands hands them over; a drawing after which `keeps` no
// longer holds (a command changed what the reference rests on) fails.
template <class Reference, class Keeps>
void CommandsAgainstCore(benchmark::State& state, PixmapRenderer& p, CARD32 count,
                         const std::vector<CARD8>& ocs, Reference reference, Keeps keeps) {
    RenderAgainstCore(
        state, p,
        [&] {
            const int status = pexdd::RenderOCs(p.r, count, ocs.data(), ocs.size());
            return keeps() ? status : BadMatch;
        },
        reference);
}
template <class Reference>
void CommandsAgainstCore(benchmark::State& state, PixmapRenderer& p, CARD32 count,
                         const std::vector<CARD8>& ocs, Reference reference) {
    CommandsAgainstCore(state, p, count, ocs, reference, [] { return true; });
}

} // namespace pexbench
