// Wide lines, wide arcs and filled arcs turned into spans, the spans
// handed to a sink that only sums their widths: figures per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/dispatch/client.h"
#include "core/gc/gc.h"
#include "core/resource/resource.h"
#include "core/screen/screen.h"
#include "render/miarc.h"
#include "render/mifillarc.h"
#include "render/migc.h"
#include "render/miline.h"
#include "render/mipoly.h"
#include "render/miwideline.h"
#include "render/mizerarc.h"

namespace {

// Running total shared by the sinks. The render routines reach them only as GCOps callbacks, which
// carry no user pointer, so a global holds the sum. A benchmark that reports pixels/s zeroes it
// after its setup and just before its timed loop, so points built earlier or runs done before
// don't count.
long pixels = 0;

void SinkSpans(Drawable*, GC*, int n, Point*, int* widths, int) {
    for (int i = 0; i < n; i++)
        pixels += widths[i];
}

// The width is widened before the multiplication because both sides are 16-bit: 65535 * 65535
// doesn't fit an int.
void SinkRects(Drawable*, GC*, int n, Rectangle* rects) {
    for (int i = 0; i < n; i++)
        pixels += static_cast<long>(rects[i].width) * rects[i].height;
}

// The GC, drawable and screen point at one another's storage inside the object, so a Target must
// stay where it was built; a copy would still point into the first one.
struct Target {
    Screen screen{};
    // Value-initialised, so a screen private read by index gives zero or null instead of running
    // off a null array.
    std::vector<DevUnion> privates = std::vector<DevUnion>(64);
    Drawable draw{};
    GCOps ops{};
    GC gc{};
    Target() {
        screen.devPrivates = privates.data();
        draw.type = DrawablePixmap;
        draw.depth = 8;
        draw.width = 1024;
        draw.height = 768;
        draw.pScreen = &screen;
        ops.FillSpans = SinkSpans;
        ops.PolyFillRect = SinkRects;
        gc.ops = &ops;
        gc.pScreen = &screen;
        gc.alu = GXcopy;
    }
};

// A polyline of 64 segments of every direction, width 10, each join of the
// GC's style.
void BM_WideLine(benchmark::State& state) {
    Target t;
    t.gc.lineWidth = 10;
    t.gc.capStyle = CapButt;
    t.gc.joinStyle = static_cast<unsigned>(state.range(0));
    std::vector<Point> pts;
    // 65 points make 64 segments. At i = 64 the direction is 0 again, so the last point equals the
    // first and the path closes.
    for (int i = 0; i <= 64; i++) {
        // 29 shares no factor with 64, so the steps 0, 29, 58, 23, ... visit each of the 64
        // directions once before returning. Neighbouring points lie about 163 degrees apart on the
        // circle, which leaves about 17 degrees between segments at a join. That is above the X
        // miter limit of 11 degrees, so JoinMiter really draws miters here.
        double a = 2 * M_PI * (i * 29 % 64) / 64;
        pts.push_back({static_cast<INT16>(512 + 300 * std::cos(a)),
                       static_cast<INT16>(384 + 300 * std::sin(a))});
    }
    pixels = 0;
    for (auto _ : state)
        miWideLine(&t.draw, &t.gc, 0, static_cast<int>(pts.size()), pts.data());
    // The segments are multiplied by the iterations, while the pixel total below already covers
    // them all.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                                                   benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WideLine)->Arg(JoinMiter)->Arg(JoinRound)->Arg(JoinBevel);

// 100-pixel circles: whole, and as pie slices.
void BM_FillArc(benchmark::State& state) {
    Target t;
    t.gc.arcMode = ArcPieSlice;
    std::vector<Arc> arcs;
    // Angles are in 1/64 degree. The largest start, 31 * 700 = 21700 (about 339 degrees), still
    // fits INT16; a larger step or more arcs could overflow it. The last box ends at x 720, y 410,
    // inside the frame.
    for (int i = 0; i < 32; i++)
        arcs.push_back({static_cast<INT16>(20 * i), static_cast<INT16>(10 * i), 100, 100,
                        static_cast<INT16>(i * 700), static_cast<INT16>(state.range(0))});
    pixels = 0;
    for (auto _ : state)
        miPolyFillArc(&t.draw, &t.gc, static_cast<int>(arcs.size()), arcs.data());
    state.counters["arcs/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 32,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillArc)->Arg(FULLCIRCLE)->Arg(200 * 64);

// The server's own client, which owns the span-table cache.
struct ServerResources {
    Client server{};
    ServerResources() {
        server.closeDownMode = RetainPermanent;
        serverClient = &server;
        clients[0] = &server;
        // Needs the client in its slot first; the zeroed index of the client matches slot 0.
        InitClientResources(&server);
    }
    ~ServerResources() {
        // Runs while the client is still registered; the pointers are cleared afterwards because
        // they refer to a member that is about to go.
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
    }
};

// 100-pixel circles of line width 10: whole (one band each) or as 200
// degree pieces (cut from the band through the span accumulator), with the
// span-table cache kept (1) or emptied before every arc (0).
void BM_WideArc(benchmark::State& state) {
    ServerResources resources;
    Target t;
    t.gc.lineWidth = 10;
    t.gc.capStyle = CapButt;
    t.gc.joinStyle = JoinMiter;
    bool cached = state.range(1) != 0;
    std::vector<Arc> arcs;
    for (int i = 0; i < 32; i++)
        arcs.push_back({static_cast<INT16>(20 * i), static_cast<INT16>(10 * i), 100, 100,
                        static_cast<INT16>(i * 700), static_cast<INT16>(state.range(0))});
    pixels = 0;
    for (auto _ : state) {
        // Each arc alone, as separate requests of unconnected arcs are.
        for (Arc& a : arcs) {
            // Emptying happens inside the timed loop, so the uncached figures include the freeing
            // as well as the rebuilding of the tables. In the cached case the 32 circles share one
            // size and line width.
            if (!cached) miFreeArcCache(nullptr, 0);
            miPolyArc(&t.draw, &t.gc, 1, &a);
        }
    }
    // Leaves nothing cached for the next run, which then starts cold.
    miFreeArcCache(nullptr, 0);
    state.counters["arcs/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 32,
                                                  benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WideArc)
    ->Args({FULLCIRCLE, 1})
    ->Args({FULLCIRCLE, 0})
    ->Args({200 * 64, 1})
    ->Args({200 * 64, 0});

// Figures of the largest size on a 16x16 bitmap whose clip is all of it:
// the time of the big figure over the time of the same figure at the
// bitmap's size ("ratio"; near 1 when the work follows what can be drawn).
// The spans are cut to the clip as a framebuffer would.
constexpr int Small = 16;

// Counts only the part inside the bitmap: a span at x -5 of width 40 is cut to 0..16 and adds 16,
// one at x 20 gives x1 = 20 > x2 = 16 and adds nothing. Each span handed over still costs a pass
// of the loop, so work spent outside the bitmap shows in the time.
void ClippedSpans(Drawable*, GC*, int n, Point* pts, int* widths, int) {
    for (int i = 0; i < n; i++) {
        if (pts[i].y < 0 || pts[i].y >= Small) continue;
        long x1 = std::max<long>(pts[i].x, 0), x2 = std::min<long>(pts[i].x + widths[i], Small);
        if (x2 > x1) pixels += x2 - x1;
    }
}

void ClippedRects(Drawable*, GC*, int n, Rectangle* rects) {
    for (int i = 0; i < n; i++) {
        long x1 = std::max<long>(rects[i].x, 0);
        long x2 = std::min<long>(rects[i].x + static_cast<long>(rects[i].width), Small);
        long y1 = std::max<long>(rects[i].y, 0);
        long y2 = std::min<long>(rects[i].y + static_cast<long>(rects[i].height), Small);
        if (x2 > x1 && y2 > y1) pixels += (x2 - x1) * (y2 - y1);
    }
}

void ClippedPoints(Drawable*, GC*, int, int n, Point* pts) {
    for (int i = 0; i < n; i++)
        if (pts[i].x >= 0 && pts[i].x < Small && pts[i].y >= 0 && pts[i].y < Small) pixels++;
}

// Ignores the position and the bits themselves: it adds the area of the pushed bitmap with each
// side limited to 16.
void ClippedPush(GC*, Pixmap*, Drawable*, int w, int h, int, int) {
    pixels += static_cast<long>(std::min(w, Small)) * std::min(h, Small);
}

// Render code that changes GC fields in mid-figure calls these two through gc.funcs. Doing nothing
// keeps the ops and clip that SmallTarget installed.
void NoValidate(GC*, Mask, Drawable*) {}
void NoChange(GC*, Mask) {}

// The values are the benchmark's arguments, registered as a range from the first to the last name,
// so they must stay consecutive and a new figure belongs before FillArcs or the range must change.
enum Figure {
    RectDoubleDash, // the wide double-dashed rectangle, function Equiv
    RectDoubleDashCopy,
    WideLineMiter,    // a zigzag of wide solid lines up and down, function Xor
    WideLineRound,    // across, with round caps and joins
    WideDashDiagonal, // a dashed wide line through the bitmap at 45 degrees, Xor
    ThinDash,         // a thin double-dashed rectangle, Xor
    WideArc,          // a whole circle, line width 3
    WideDashArc,
    ThinDashArc,
    FillConvex,
    FillComplex,
    FillArcs,
};

// Points the render code's GC private index at slot 0 of its own array, where the composite clip
// is found, and restores the index at the end. Two of them must be destroyed in reverse order of
// creation.
struct SmallTarget {
    Screen screen{};
    std::vector<DevUnion> privates = std::vector<DevUnion>(64);
    Drawable draw{};
    GCFuncs funcs{};
    GCOps ops{};
    GC gc{};
    FbGCPrivate priv{};
    DevUnion gcPrivs[1]{};
    Box all = {0, 0, Small, Small};
    Region clip;
    // Member initialisers run before the constructor's body, so this holds the index from before
    // it is set to 0.
    int savedIndex = miGCPrivateIndex;
    SmallTarget() {
        miGCPrivateIndex = 0;
        miRegionInit(&clip, &all, 1);
        priv.pCompositeClip = &clip;
        gcPrivs[0].ptr = &priv;
        screen.devPrivates = privates.data();
        draw.type = DrawablePixmap;
        draw.depth = 1;
        draw.bitsPerPixel = 1;
        draw.width = Small;
        draw.height = Small;
        draw.pScreen = &screen;
        funcs.ValidateGC = NoValidate;
        funcs.ChangeGC = NoChange;
        ops.FillSpans = ClippedSpans;
        ops.PolyFillRect = ClippedRects;
        ops.PolyPoint = ClippedPoints;
        ops.PushPixels = ClippedPush;
        gc.funcs = &funcs;
        gc.ops = &ops;
        gc.devPrivates = gcPrivs;
        gc.pScreen = &screen;
        gc.depth = 1;
        gc.planemask = ~0u;
        gc.fgPixel = 1;
        gc.bgPixel = 0;
        gc.dash = DefaultDash;
        gc.numInDashList = 2;
        gc.miTranslate = 1;
    }
    ~SmallTarget() {
        miRegionUninit(&clip);
        miGCPrivateIndex = savedIndex;
    }
    // Does what validation would otherwise do: picks the polyline routine for the style. Any
    // dashed style takes miWideDash, even at width 0; a solid line takes miZeroLine at width 0 and
    // miWideLine above it. Call it before Draw, which draws through ops.Polylines.
    void Lines(int alu, int width, unsigned style, unsigned cap, unsigned join) {
        gc.alu = static_cast<CARD8>(alu);
        gc.lineWidth = static_cast<CARD16>(width);
        gc.lineStyle = style;
        gc.capStyle = cap;
        gc.joinStyle = join;
        if (style != LineSolid)
            ops.Polylines = miWideDash;
        else
            ops.Polylines = width ? miWideLine : miZeroLine;
    }
    // The figure at full size (big) or at the bitmap's size.
    void Draw(Figure f, bool big) {
        // Sizes are unsigned 16-bit and coordinates signed, so each has its own maximum.
        const int s = big ? 65535 : Small;
        const INT16 e = static_cast<INT16>(big ? 32767 : Small);
        switch (f) {
        case RectDoubleDash:
        case RectDoubleDashCopy:
        case ThinDash: {
            Rectangle r = {0, 0, static_cast<CARD16>(s), static_cast<CARD16>(s)};
            miPolyRectangle(&draw, &gc, 1, &r);
            break;
        }
        case WideLineMiter:
        case WideLineRound: {
            std::vector<Point> pts;
            for (int i = 0; i < 16; i++) {
                // Even points lie at 0 and odd ones at the far end, while the other coordinate
                // runs 0 to 15, so all 15 segments start or end at the bitmap and most of their
                // length lies outside it.
                const INT16 far = static_cast<INT16>(i % 2 ? e : 0);
                pts.push_back(f == WideLineMiter ? Point{static_cast<INT16>(i), far}
                                                 : Point{far, static_cast<INT16>(i)});
            }
            gc.ops->Polylines(&draw, &gc, 0, static_cast<int>(pts.size()), pts.data());
            break;
        }
        case WideDashDiagonal: {
            // The big line runs from -32767 to 32767 on both axes, so the dash pattern has a long
            // way to advance before it reaches the bitmap.
            Point pts[2] = {{static_cast<INT16>(-e), static_cast<INT16>(-e)}, {e, e}};
            gc.ops->Polylines(&draw, &gc, 0, 2, pts);
            break;
        }
        case WideArc:
        case WideDashArc:
        case ThinDashArc: {
            // The big circle's outline passes thousands of pixels from the bitmap's corner, so
            // nothing of it can be drawn; the small one fills the bitmap's box.
            Arc a = {0, 0, static_cast<CARD16>(s), static_cast<CARD16>(s), 0, FULLCIRCLE};
            (gc.lineWidth ? miPolyArc : miZeroPolyArc)(&draw, &gc, 1, &a);
            break;
        }
        case FillConvex:
        case FillComplex: {
            std::vector<Point> pts = {{0, 0}, {e, 0}, {0, e}};
            // Five points whose edges cross, passed with shape 0 (Complex); the triangle is passed
            // with 2 (Convex).
            if (f == FillComplex) pts = {{0, 0}, {e, 0}, {0, e}, {e, e}, {0, 8}};
            miFillPolygon(&draw, &gc, f == FillConvex ? 2 : 0, 0, static_cast<int>(pts.size()),
                          pts.data());
            break;
        }
        case FillArcs: {
            // The big box starts at the lowest INT16 and is 65535 wide, which puts the circle's
            // top near x 0, over the bitmap.
            std::vector<Arc> arcs(64, Arc{static_cast<INT16>(big ? -32768 : -Small), 0,
                                          static_cast<CARD16>(s), static_cast<CARD16>(s), 0,
                                          FULLCIRCLE});
            miPolyFillArc(&draw, &gc, static_cast<int>(arcs.size()), arcs.data());
            break;
        }
        }
    }
};

void BM_BigFigureOnSmallBitmap(benchmark::State& state) {
    ServerResources resources;
    SmallTarget t;
    const auto f = static_cast<Figure>(state.range(0));
    switch (f) {
    case RectDoubleDash:
        // With GXequiv, as with GXxor, painting a pixel twice changes the result, so overlapping
        // pieces of a figure can't simply be painted over each other as with GXcopy.
        t.Lines(GXequiv, 3, LineDoubleDash, CapButt, JoinMiter);
        break;
    case RectDoubleDashCopy:
        t.Lines(GXcopy, 3, LineDoubleDash, CapButt, JoinMiter);
        break;
    case WideLineMiter:
        t.Lines(GXxor, 3, LineSolid, CapButt, JoinMiter);
        break;
    case WideLineRound:
        t.Lines(GXxor, 5, LineSolid, CapRound, JoinRound);
        break;
    case WideDashDiagonal:
        t.Lines(GXxor, 3, LineOnOffDash, CapProjecting, JoinBevel);
        break;
    case ThinDash:
    case ThinDashArc:
        t.Lines(GXxor, 0, LineDoubleDash, CapButt, JoinMiter);
        break;
    case WideArc:
        t.Lines(GXcopy, 3, LineSolid, CapButt, JoinMiter);
        break;
    case WideDashArc:
        t.Lines(GXcopy, 3, LineDoubleDash, CapButt, JoinMiter);
        break;
    default:
        // The filled figures take only the function from here; the line settings don't shape them.
        t.Lines(GXxor, 0, LineSolid, CapButt, JoinMiter);
        break;
    }
    using Clock = std::chrono::steady_clock;
    // Timed by hand because the library's own time covers both sizes together.
    double bigTime = 0, smallTime = 0;
    for (auto _ : state) {
        for (bool big : {true, false}) {
            auto t0 = Clock::now();
            t.Draw(f, big);
            (big ? bigTime : smallTime) += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        // Empties the arc cache outside both timed spans, so each iteration computes its arc
        // tables again.
        miFreeArcCache(nullptr, 0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["big_ms"] = bigTime / n * 1e3;
    state.counters["small_ms"] = smallTime / n * 1e3;
    state.counters["ratio"] = bigTime / smallTime;
}
// Runs each figure from 0 to 11 with two iterations, so the reported times are means of two
// drawings per size.
BENCHMARK(BM_BigFigureOnSmallBitmap)
    ->DenseRange(RectDoubleDash, FillArcs)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
