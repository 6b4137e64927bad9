// Zero-width horizontal, vertical and sloped segments and rectangle outlines
// on a window through the acceleration layer's unclipped form on the
// Permedia 2 chip model, against the colour framebuffer drawing the same
// request.  Sloped lines are the processor's in the board's frame buffer.
// "ratio" is the framebuffer's time over the layer's in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbmskbits.h"
#include "glint_board.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnLine.h"
#include "render/miscreen.h"

namespace {

using namespace glintbench;

constexpr int CoordModeOrigin = 0;

// The bare window has no screen: no zero-line bias while it draws.
struct NoBias {
    int saved = miZeroLineScreenIndex;
    NoBias() { miZeroLineScreenIndex = -1; }
    ~NoBias() { miZeroLineScreenIndex = saved; }
};

enum Kind { Horizontal, Vertical, Sloped };

std::vector<Segment> Runs(Kind kind) {
    std::vector<Segment> s;
    if (kind == Sloped) {
        // Every octant, steep and shallow, across most of the frame.
        for (int i = 0; i < 200; i++) {
            const auto x1 = static_cast<INT16>(10 + (i * 37) % 1000),
                       y1 = static_cast<INT16>(10 + (i * 53) % 740);
            const auto x2 = static_cast<INT16>(10 + (i * 71 + 300) % 1000),
                       y2 = static_cast<INT16>(10 + (i * 29 + 200) % 740);
            s.push_back(Segment{x1, y1, static_cast<INT16>(x2 == x1 ? x2 + 1 : x2),
                                static_cast<INT16>(y2 == y1 ? y2 + 1 : y2)});
        }
        return s;
    }
    const bool vertical = kind == Vertical;
    for (int i = 0; i < 200; i++) {
        const auto a = static_cast<INT16>(3 + i * 5), b = static_cast<INT16>(700 - i);
        s.push_back(vertical
                        ? Segment{a, 10, a, b}
                        : Segment{10, static_cast<INT16>(a % 760), b, static_cast<INT16>(a % 760)});
    }
    return s;
}

template <class P> void Solid(Frame<P>& ref, CARD32 fg) {
    SetSolid(ref, fg);
    ref.gc.capStyle = CapButt;
}

template <class P> void BM_LayerSegments(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    Frame<P> ref;
    BoardScreen<P> board;
    FrameWindow w(ref.clip, &board.screen);
    NoBias noBias;
    cvnAccelInfoRec.BresenhamLineFallBack = &kaa::BresenhamLineFallBack<P>;
    const std::vector<Segment> runs = Runs(static_cast<Kind>(state.range(0)));
    double accel = 0, cfbTime = 0;
    CARD32 fg = 1;
    for (auto _ : state) {
        fg = fg * 2654435761u + 1;
        Solid(ref, fg);
        std::vector<Segment> a = runs, r = runs;
        auto t0 = std::chrono::steady_clock::now();
        cvnPolySegment2(&w.win.drawable, &ref.gc, static_cast<int>(a.size()), a.data());
        auto t1 = std::chrono::steady_clock::now();
        cfb::SegmentSS<P>(&ref.pix.drawable, &ref.gc, static_cast<int>(r.size()), r.data());
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        chipTakeLog();
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    cvnAccelInfoRec.BresenhamLineFallBack = nullptr;
    chipRemove();
}

template <class P> void BM_LayerRectangles(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    Frame<P> ref;
    FrameWindow w(ref.clip);
    NoBias noBias;
    std::vector<Rectangle> rects;
    for (int i = 0; i < 100; i++)
        rects.push_back(Rectangle{static_cast<INT16>(5 + i * 7), static_cast<INT16>(3 + i * 5),
                                  static_cast<CARD16>(200 + i), static_cast<CARD16>(150 + i)});
    double accel = 0, cfbTime = 0;
    CARD32 fg = 1;
    for (auto _ : state) {
        fg = fg * 2654435761u + 1;
        Solid(ref, fg);
        std::vector<Rectangle> a = rects;
        auto t0 = std::chrono::steady_clock::now();
        cvnPolyRectangleSolidZeroWidth(&w.win.drawable, &ref.gc, static_cast<int>(a.size()),
                                       a.data());
        auto t1 = std::chrono::steady_clock::now();
        for (const Rectangle& r : rects) {
            const auto x2 = static_cast<INT16>(r.x + r.width),
                       y2 = static_cast<INT16>(r.y + r.height);
            Point pts[5] = {{r.x, r.y}, {x2, r.y}, {x2, y2}, {r.x, y2}, {r.x, r.y}};
            cfb::LineSS<P>(&ref.pix.drawable, &ref.gc, CoordModeOrigin, 5, pts);
        }
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        chipTakeLog();
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    chipRemove();
}

BENCHMARK_TEMPLATE(BM_LayerSegments, cfb::Pix8)->Arg(Horizontal)->Arg(Vertical)->Arg(Sloped);
BENCHMARK_TEMPLATE(BM_LayerSegments, cfb::Pix32)->Arg(Horizontal)->Arg(Vertical)->Arg(Sloped);
BENCHMARK_TEMPLATE(BM_LayerRectangles, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_LayerRectangles, cfb::Pix32);

} // namespace
