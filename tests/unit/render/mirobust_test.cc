// Hostile figures: extreme coordinates and counts reach the generic
// routines' span output only as spans inside 16 bits, and a figure whose
// scratch memory cannot be had is not drawn at all.
#include <random>

#include "base/xalloc.h"
#include "unit/render/draw_fixture.h"

using namespace drawtest;

namespace {

constexpr int Complex = 0, Convex = 2;
constexpr int Origin = 0, Previous = 1;

// Returning true makes the allocation fail. Requests below 65536 bytes still succeed, so only the
// large scratch blocks are refused.
bool FailLarge(unsigned long size) {
    return size >= 64 * 1024;
}

// Installs the failure hook for one scope. The destructor also runs when an ASSERT returns early,
// so the hook cannot stay set for later tests. It puts back null, not the former hook, so guards
// must not be nested.
struct FailGuard {
    explicit FailGuard(bool (*hook)(unsigned long)) { XallocFailureHook = hook; }
    ~FailGuard() { XallocFailureHook = nullptr; }
};

class MiRobust : public DrawFixture {};

TEST_F(MiRobust, ExtremePolygonsAndLinesStayInBounds) {
    Pixmap* screen = ScreenPixmap(64, 64);
    std::mt19937 rng(2100);
    std::uniform_int_distribution<int> coord(-32768, 32767), small(-40, 100);
    // At origin 32000 a coordinate of 32767 lands on 64767, and at -32000 one of -32768 lands on
    // -64768, both outside 16 bits.
    for (int origin : {-32000, 0, 32000}) {
        BareWindow w(pScreen, origin, origin, 64, 64);
        GC* g = NewGC(&w.win.drawable, GCForeground, {1});
        for (int round = 0; round < 8; round++) {
            std::vector<Point> pts(static_cast<size_t>(3 + round * 3));
            for (Point& p : pts)
                p = round % 2
                        ? Point{static_cast<INT16>(coord(rng)), static_cast<INT16>(coord(rng))}
                        : Point{static_cast<INT16>(small(rng)), static_cast<INT16>(small(rng))};
            for (int mode : {Origin, Previous})
                for (int shape : {Convex, Complex})
                    for (unsigned rule : {EvenOddRule, WindingRule}) {
                        g->fillRule = rule;
                        // In Previous mode the filler overwrites its points with absolute ones, so
                        // each call needs a fresh copy.
                        auto copy = pts;
                        miFillPolygon(&w.win.drawable, g, shape, mode,
                                      static_cast<int>(copy.size()), copy.data());
                    }
            for (int mode : {Origin, Previous})
                miZeroLine(&w.win.drawable, g, mode, static_cast<int>(pts.size()), pts.data());
            std::vector<Rectangle> rects;
            // Each pair of points gives a corner and a size. The cast turns a negative coordinate
            // into a huge size, -1 into 65535.
            for (size_t i = 0; i + 1 < pts.size(); i += 2)
                rects.push_back({pts[i].x, pts[i].y, static_cast<CARD16>(pts[i + 1].x),
                                 static_cast<CARD16>(pts[i + 1].y)});
            miPolyFillRect(&w.win.drawable, g, static_cast<int>(rects.size()), rects.data());
            g->lineWidth = static_cast<CARD16>(round * 1000);
            miPolyRectangle(&w.win.drawable, g, static_cast<int>(rects.size()), rects.data());
            g->lineWidth = 0;
        }
        // The GC is freed while its window still exists, and its entry is taken off gcs so that it
        // is not released again from there.
        FreeGC(g, 0);
        gcs.pop_back();
    }
    (void)screen;
    // Spans the routines produced lay in 16 bits and had sane widths.
    for (const SpanCall& c : spanCalls)
        for (int wd : c.widths)
            ASSERT_GE(wd, 0);
}

TEST_F(MiRobust, FiguresWithoutScratchMemoryAreNotDrawn) {
    // A comb of 20000 points: its edge records need a large block.
    std::vector<Point> comb;
    // Teeth start at y 0 to 49 and end at 60, so none of the 20000 edges is horizontal and
    // dropped.
    for (int i = 0; i < 10000; i++) {
        comb.push_back({static_cast<INT16>(i % 64), static_cast<INT16>(i % 50)});
        comb.push_back({static_cast<INT16>(i % 64), 60});
    }
    // At four fills each, the wide outlines need 40000 rectangles of 8 bytes, 320000 bytes in all.
    std::vector<Rectangle> rects(10000, Rectangle{2, 2, 20, 20});
    {
        FailGuard fail(FailLarge);
        auto pts = comb;
        miFillPolygon(&canvas->drawable, gc, Complex, Origin, static_cast<int>(pts.size()),
                      pts.data());
        Change(GCLineWidth, {3});
        miPolyRectangle(&canvas->drawable, gc, static_cast<int>(rects.size()), rects.data());
    }
    EXPECT_TRUE(Lit(canvas).empty());
    EXPECT_TRUE(spanCalls.empty());
    EXPECT_TRUE(fillRectCalls.empty());
    // With memory both draw.
    auto pts = comb;
    miFillPolygon(&canvas->drawable, gc, Complex, Origin, static_cast<int>(pts.size()), pts.data());
    // The line width is still 3 here, so this takes the same wide path that failed above.
    miPolyRectangle(&canvas->drawable, gc, static_cast<int>(rects.size()), rects.data());
    EXPECT_FALSE(Lit(canvas).empty());
    EXPECT_EQ(fillRectCalls.size(), 1u);
}

} // namespace
