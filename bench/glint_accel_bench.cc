// Large solid fills and copies in a 1024x768 frame through the Permedia 2
// primitives on the chip model, alone and as PolyFillRect and CopyArea on a
// window through the acceleration layer, against the colour framebuffer's
// fill and copy of the same boxes.  The "ratio" counter is the framebuffer's time
// over the primitives' time in the same run: 1 or more means the
// accelerated path is no slower.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "core/window/window.h"
#include "framebuffer/color/cfbbitblt.h"
#include "framebuffer/color/cfbfill.h"
#include "framebuffer/color/cfbline.h"
#include "framebuffer/color/cfbmskbits.h"
#include "framebuffer/color/cfbpixmap.h"
#include "framebuffer/color/cfbpoly.h"
#include "glint_board.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/glint/glintAccel.h"
#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnAccelOps.h"
#include "platform/chip/chiphooks.h"
#include "platform/os2/os2.h"
#include "region/regionstr.h"
#include "render/mifillarc.h"
#include "render/migc.h"
#include "render/miwideline.h"

namespace {

using namespace glintbench;

// Four large rectangles covering the frame, at odd pixel positions.
constexpr Rectangle fillRects[] = {
    {0, 0, 513, 384}, {513, 0, 511, 384}, {0, 384, 1, 384}, {1, 384, 1023, 384}};
// A large copy down and to the right over itself.
constexpr int copyW = 900, copyH = 600, copySX = 3, copySY = 5, copyDX = 61, copyDY = 97;

// Times the driver's bare fill primitives, called through the global acceleration record, which is
// therefore used only after StartBoard has succeeded. Each round draws the same rectangles and
// colour on the board and then in the reference frame. The two times are summed by hand, because
// the library's own time for an iteration covers both halves; the ratio is the figure to read.
template <class P> void BM_AccelFill(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    Frame<P> ref;
    const AccelInfoRec& a = cvnAccelInfoRec;
    double accel = 0, cfbTime = 0;
    CARD32 fg = 1;
    for (auto _ : state) {
        // A different colour each round, the same for both paths; the unsigned product simply
        // wraps.
        fg = fg * 2654435761u + 1;
        auto t0 = std::chrono::steady_clock::now();
        a.SetupForFillRectSolid(static_cast<int>(fg), GXcopy, ~0u);
        // One set-up serves all four rectangles, which together cover 1024 * 768 = 786432 pixels.
        for (const Rectangle& r : fillRects)
            a.SubsequentFillRectSolid(r.x, r.y, r.width, r.height);
        // The engine runs on after a command is handed over, so the clock is read only once it is
        // idle.
        a.Sync();
        auto t1 = std::chrono::steady_clock::now();
        // Setting the colour counts towards the framebuffer's time, as the primitive's set-up
        // counts towards the other.
        SetSolid(ref, fg);
        Rectangle rects[4];
        std::memcpy(rects, fillRects, sizeof rects);
        cfb::PolyFillRect<P>(&ref.pix.drawable, &ref.gc, 4, rects);
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        // Empties the chip model's log outside both timed spans, so that it does not grow from
        // round to round.
        chipTakeLog();
    }
    // The guard covers a run in which nothing was timed. Times of 20 ms for the engine and 30 ms
    // for the framebuffer give 1.5.
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    chipRemove();
}

// Times one overlapping screen copy by the primitives against the framebuffer's blit of the same
// box, with the same start, stop and log handling as the fill.
template <class P> void BM_AccelCopy(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    Frame<P> ref;
    const AccelInfoRec& a = cvnAccelInfoRec;
    double accel = 0, cfbTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // The destination lies 58 pixels right of and 92 below the source and overlaps it, so the
        // copy has to run right to left and bottom to top; the other way it would read pixels it
        // had already overwritten.
        a.SetupForScreenToScreenCopy(-1, -1, GXcopy, ~0u, -1);
        a.SubsequentScreenToScreenCopy(copySX, copySY, copyDX, copyDY, copyW, copyH);
        a.Sync();
        auto t1 = std::chrono::steady_clock::now();
        // The framebuffer takes the destination as a region and one source point for each of its
        // boxes. The box ends at 961, 697, inside the frame. Making and freeing the region falls
        // within the framebuffer's time.
        Box box{copyDX, copyDY, copyDX + copyW, copyDY + copyH};
        Region* rgn = miRegionCreate(&box, 1);
        Point pt{copySX, copySY};
        cfb::DoBitbltOp<P, cfb::Blt::Copy>(&ref.pix.drawable, &ref.pix.drawable, GXcopy, rgn, &pt,
                                           ~0u, 0);
        miRegionDestroy(rgn);
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        chipTakeLog();
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    chipRemove();
}

// Times the same rectangles one level higher, through the layer's PolyFillRect on a window. Both
// paths use the one GC and the one clip of the reference frame, so they differ only in who does
// the drawing.
template <class P> void BM_LayerFill(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    // The layer's entry is called directly below, so the fill routine is put into the record by
    // hand.
    cvnAccelInfoRec.FillRectSolid = cvnSimpleFillRectSolid;
    Frame<P> ref;
    FrameWindow w(ref.clip);
    double accel = 0, cfbTime = 0;
    CARD32 fg = 1;
    for (auto _ : state) {
        fg = fg * 2654435761u + 1;
        SetSolid(ref, fg);
        Rectangle rects[4];
        std::memcpy(rects, fillRects, sizeof rects);
        auto t0 = std::chrono::steady_clock::now();
        cvnPolyFillRect(&w.win.drawable, &ref.gc, 4, rects);
        auto t1 = std::chrono::steady_clock::now();
        // Restores the rectangles, since X drawing routines may translate their arguments in
        // place.
        std::memcpy(rects, fillRects, sizeof rects);
        cfb::PolyFillRect<P>(&ref.pix.drawable, &ref.gc, 4, rects);
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        chipTakeLog();
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    chipRemove();
}

// Times CopyArea on a window, source and destination being the same drawable, against the
// framebuffer's CopyArea with the same arguments.
template <class P> void BM_LayerCopy(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    cvnGCInfoRec.BitBltFallBack = &cfb::BitBlt<P>;
    // This is a global flag, cleared again at the end; the early return above comes before it is
    // set, so no way out leaves it on.
    cvnVTSema = TRUE;
    Frame<P> ref;
    ref.gc.subWindowMode = ClipByChildren;
    ref.priv.fExpose = 0;
    FrameWindow w(ref.clip);
    double accel = 0, cfbTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        Region* e = cvnCopyArea(&w.win.drawable, &w.win.drawable, &ref.gc, copySX, copySY, copyW,
                                copyH, copyDX, copyDY);
        auto t1 = std::chrono::steady_clock::now();
        // The returned region may be null and otherwise belongs to the caller. It is freed between
        // the timed spans, which is why four clock readings are taken.
        if (e) miRegionDestroy(e);
        auto t2 = std::chrono::steady_clock::now();
        e = cfb::CopyArea<P>(&ref.pix.drawable, &ref.pix.drawable, &ref.gc, copySX, copySY, copyW,
                             copyH, copyDX, copyDY);
        auto t3 = std::chrono::steady_clock::now();
        if (e) miRegionDestroy(e);
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t3 - t2);
        chipTakeLog();
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    cvnVTSema = FALSE;
    chipRemove();
}

// Filled circles of many sizes on a window through the layer against the
// software arc fill over the colour framebuffer.
template <class P> void BM_LayerFillArc(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    Frame<P> ref;
    // The software arc code draws through the GC's ops, and spans are all it is given here. The
    // table is a local that the GC points to, so it must stay alive for the whole loop.
    GCOps ops{};
    ops.FillSpans = &cfb::SolidSpans<P, cfb::Solid::General>;
    ref.gc.ops = &ops;
    // Asks the mi code to hand over spans in screen coordinates, with the drawable's origin
    // already added.
    ref.gc.miTranslate = 1;
    SetSolid(ref, 7);
    FrameWindow w(ref.clip);
    std::vector<Arc> arcs;
    for (int i = 0; i < 24; i++) {
        // Diameters run from 30 to 329. Taking the position modulo the frame size less the
        // diameter keeps each circle wholly inside: the last one, 329 wide, lands at 146, 86.
        const auto d = static_cast<CARD16>(30 + i * 13);
        arcs.push_back(Arc{static_cast<INT16>((i * 97) % (FrameW - d)),
                           static_cast<INT16>((i * 61) % (FrameH - d)), d, d, 0, FULLCIRCLE});
    }
    double accel = 0, cfbTime = 0;
    for (auto _ : state) {
        // Each path gets its own copy, made before the clock starts, as the routines may change
        // the arcs they are passed.
        std::vector<Arc> a = arcs, r = arcs;
        auto t0 = std::chrono::steady_clock::now();
        cvnPolyFillArcSolid(&w.win.drawable, &ref.gc, static_cast<int>(a.size()), a.data());
        auto t1 = std::chrono::steady_clock::now();
        miPolyFillArc(&ref.pix.drawable, &ref.gc, static_cast<int>(r.size()), r.data());
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        chipTakeLog();
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    chipRemove();
}

// Convex triangles 24 to 192 rows high, as a client's FillPoly draws them
// on a window, all on the engine, against the framebuffer's one-box
// polygon fill, on an unlogged board; the engine's rows are waited for.
template <class P> void BM_LayerFillPoly(benchmark::State& state) {
    if (!StartBoard(P::Bits, false)) {
        state.SkipWithError("no board");
        return;
    }
    Frame<P> ref;
    SetSolid(ref, 7);
    FrameWindow w(ref.clip);
    // The argument is the height in rows and k the scale, since the triangle below is 12 * k high:
    // 24, 48 and 192 give 2, 4 and 16. The value 2 is the protocol's Convex, a promise about the
    // shape that these triangles keep.
    const int k = static_cast<int>(state.range(0)) / 12, convex = 2;
    std::vector<Point> tris;
    for (int q = 0; q < 200; q++) {
        // Leaving 30 * k free keeps the triangles, 14 * k wide, inside the frame. At k = 2 the
        // first has its corners at 20, 10 and 38, 28 and 10, 34.
        const int x = 10 + q * 41 % (FrameW - 30 * k), y = 10 + q * 29 % (FrameH - 30 * k);
        for (Point p : {Point{static_cast<INT16>(x + 5 * k), static_cast<INT16>(y)},
                        Point{static_cast<INT16>(x + 14 * k), static_cast<INT16>(y + 9 * k)},
                        Point{static_cast<INT16>(x), static_cast<INT16>(y + 12 * k)}})
            tris.push_back(p);
    }
    double accel = 0, cfbTime = 0;
    for (auto _ : state) {
        std::vector<Point> a = tris, r = tris;
        auto t0 = std::chrono::steady_clock::now();
        // Three points make a triangle, so 200 separate polygon calls are timed, their set-up
        // included.
        for (std::size_t i = 0; i < a.size(); i += 3)
            cvnFillPolygonSolid1Rect(&w.win.drawable, &ref.gc, convex, 0, 3, &a[i]);
        cvnWaitForEngine();
        auto t1 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < r.size(); i += 3)
            cfb::FillPoly1Rect<P, cfb::Solid::Copy>(&ref.pix.drawable, &ref.gc, convex, 0, 3,
                                                    &r[i]);
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    chipRemove();
}

// Wide zigzag polylines with round caps and mitred joins on a window
// through the layer against the software wide line over the colour
// framebuffer.
template <class P> void BM_LayerWideLine(benchmark::State& state) {
    if (!StartBoard(P::Bits)) {
        state.SkipWithError("no board");
        return;
    }
    Frame<P> ref;
    // The software wide line draws through these three ops, so each must be filled in before it is
    // called. As with the arcs, the table has to outlive the loop.
    GCOps ops{};
    ops.FillSpans = &cfb::SolidSpans<P, cfb::Solid::General>;
    ops.PolyFillRect = &cfb::PolyFillRect<P>;
    ops.PolyPoint = &cfb::PolyPoint<P>;
    ref.gc.ops = &ops;
    ref.gc.miTranslate = 1;
    ref.gc.lineStyle = LineSolid;
    // The line attributes sit in the GC that both paths are given, so width, caps and joins are
    // the same for each.
    ref.gc.lineWidth = static_cast<CARD16>(state.range(0));
    ref.gc.capStyle = CapRound;
    ref.gc.joinStyle = JoinMiter;
    SetSolid(ref, 7);
    FrameWindow w(ref.clip);
    std::vector<Point> pts;
    // The points step 24 pixels to the right and swing between an upper band, y 40 to 339, and a
    // lower one, y 401 to 700. The first three are 20, 40 then 44, 663 then 68, 146, which gives
    // long steep segments with sharp joins.
    for (int i = 0; i < 40; i++)
        pts.push_back(
            Point{static_cast<INT16>(20 + i * 24),
                  static_cast<INT16>(i % 2 ? 700 - (i * 37) % 300 : 40 + (i * 53) % 300)});
    double accel = 0, cfbTime = 0;
    for (auto _ : state) {
        // Fresh copies again, so that neither path sees points altered by the other or by an
        // earlier round.
        std::vector<Point> a = pts, r = pts;
        auto t0 = std::chrono::steady_clock::now();
        cvnWideLineSolid1Rect(&w.win.drawable, &ref.gc, 0, static_cast<int>(a.size()), a.data());
        auto t1 = std::chrono::steady_clock::now();
        miWideLine(&ref.pix.drawable, &ref.gc, 0, static_cast<int>(r.size()), r.data());
        auto t2 = std::chrono::steady_clock::now();
        accel += Seconds(t1 - t0);
        cfbTime += Seconds(t2 - t1);
        chipTakeLog();
    }
    state.counters["ratio"] = accel > 0 ? cfbTime / accel : 0;
    chipRemove();
}

// The template argument fixes both the board's depth and the framebuffer code compared with it, so
// each pixel size needs a registration of its own. Every run removes its board at the end, and the
// next starts one at its own depth.
BENCHMARK_TEMPLATE(BM_AccelFill, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_AccelFill, cfb::Pix16);
BENCHMARK_TEMPLATE(BM_AccelFill, cfb::Pix24);
BENCHMARK_TEMPLATE(BM_AccelFill, cfb::Pix32);
BENCHMARK_TEMPLATE(BM_AccelCopy, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_AccelCopy, cfb::Pix16);
BENCHMARK_TEMPLATE(BM_AccelCopy, cfb::Pix24);
BENCHMARK_TEMPLATE(BM_AccelCopy, cfb::Pix32);
BENCHMARK_TEMPLATE(BM_LayerFill, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_LayerFill, cfb::Pix16);
BENCHMARK_TEMPLATE(BM_LayerFill, cfb::Pix24);
BENCHMARK_TEMPLATE(BM_LayerFill, cfb::Pix32);
BENCHMARK_TEMPLATE(BM_LayerCopy, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_LayerCopy, cfb::Pix16);
BENCHMARK_TEMPLATE(BM_LayerCopy, cfb::Pix24);
BENCHMARK_TEMPLATE(BM_LayerCopy, cfb::Pix32);
BENCHMARK_TEMPLATE(BM_LayerFillArc, cfb::Pix8);
BENCHMARK_TEMPLATE(BM_LayerFillArc, cfb::Pix16);
BENCHMARK_TEMPLATE(BM_LayerFillArc, cfb::Pix24);
BENCHMARK_TEMPLATE(BM_LayerFillArc, cfb::Pix32);
// The arguments are heights in rows and should stay multiples of 12, as the scale is found by
// whole division.
BENCHMARK_TEMPLATE(BM_LayerFillPoly, cfb::Pix8)->Arg(24)->Arg(48)->Arg(192);
BENCHMARK_TEMPLATE(BM_LayerFillPoly, cfb::Pix16)->Arg(24)->Arg(48)->Arg(192);
BENCHMARK_TEMPLATE(BM_LayerFillPoly, cfb::Pix24)->Arg(24)->Arg(48)->Arg(192);
BENCHMARK_TEMPLATE(BM_LayerFillPoly, cfb::Pix32)->Arg(24)->Arg(48)->Arg(192);
// Here the argument is the line width in pixels.
BENCHMARK_TEMPLATE(BM_LayerWideLine, cfb::Pix8)->Arg(3)->Arg(9)->Arg(25);
BENCHMARK_TEMPLATE(BM_LayerWideLine, cfb::Pix16)->Arg(3)->Arg(9)->Arg(25);
BENCHMARK_TEMPLATE(BM_LayerWideLine, cfb::Pix24)->Arg(3)->Arg(9)->Arg(25);
BENCHMARK_TEMPLATE(BM_LayerWideLine, cfb::Pix32)->Arg(3)->Arg(9)->Arg(25);

} // namespace
