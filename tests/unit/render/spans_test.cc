// Span groups: pieces merged so that no pixel is drawn twice, and one
// colour's pixels cut out of the other's.
#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "base/xalloc.h"
#include "core/gc/gc.h"
#include "render/spans.h"
#include "unit/region/region_model.h"

using namespace rtest;

namespace {

class SpanGroups : public AllocatorChecked {};

using Pixel = std::pair<int, int>; // (y, x)
using PixelSet = std::set<Pixel>;

// A list of spans owned by the allocator, as the drawing code builds them.
Spans MakeList(const std::vector<std::pair<Point, int>>& spans) {
    Spans s;
    s.count = static_cast<int>(spans.size());
    s.points = XallocArray<Point>(spans.size());
    s.widths = XallocArray<int>(spans.size());
    for (size_t i = 0; i < spans.size(); i++) {
        s.points[i] = spans[i].first;
        s.widths[i] = spans[i].second;
    }
    return s;
}

PixelSet PixelsOf(const std::vector<std::pair<Point, int>>& spans) {
    PixelSet p;
    for (const auto& [pt, w] : spans)
        for (int x = pt.x; x < pt.x + w; x++)
            p.insert({pt.y, x});
    return p;
}

// A GC whose only operation records the FillSpans calls it gets.
struct FakeCall {
    Drawable* draw;
    int sorted;
    std::vector<Point> pts;
    std::vector<int> widths;
};
struct FakeGC {
    GC gc{};
    GCOps ops{};
    DevUnion self{};
    std::vector<FakeCall> calls;
    FakeGC();
    FakeGC(const FakeGC&) = delete;
};
void RecordFillSpans(Drawable* d, GC* pGC, int n, Point* pts, int* widths, int sorted) {
    auto* fake = static_cast<FakeGC*>(pGC->devPrivates[0].ptr);
    fake->calls.push_back(
        {d, sorted, std::vector<Point>(pts, pts + n), std::vector<int>(widths, widths + n)});
}
FakeGC::FakeGC() {
    ops.FillSpans = RecordFillSpans;
    gc.ops = &ops;
    self.ptr = this;
    gc.devPrivates = &self;
}

// Pixels of the recorded calls, failing on a pixel drawn twice.
PixelSet Drawn(const FakeGC& gc, bool* twice) {
    PixelSet p;
    *twice = false;
    for (const FakeCall& c : gc.calls)
        for (size_t i = 0; i < c.pts.size(); i++)
            for (int x = c.pts[i].x; x < c.pts[i].x + c.widths[i]; x++)
                if (!p.insert({c.pts[i].y, x}).second) *twice = true;
    return p;
}

TEST_F(SpanGroups, InitialStateAndEmptyListsAreDropped) {
    SpanGroup g;
    miInitSpanGroup(&g);
    EXPECT_EQ(g.size, 0);
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.group, nullptr);
    EXPECT_EQ(g.ymin, 32767);
    EXPECT_EQ(g.ymax, -32767);
    Spans empty = {0, XallocArray<Point>(4), XallocArray<int>(4)};
    miAppendSpans(&g, nullptr, &empty);
    EXPECT_EQ(g.count, 0);
    Drawable d{};
    FakeGC gc;
    miFillUniqueSpanGroup(&d, &gc.gc, &g);
    EXPECT_TRUE(gc.calls.empty());
    miFreeSpanGroup(&g);
}

TEST_F(SpanGroups, OneListIsDrawnAsItStands) {
    SpanGroup g;
    miInitSpanGroup(&g);
    Spans s = MakeList({{{0, 5}, 10}, {{3, 5}, 10}, {{1, 6}, 2}});
    miAppendSpans(&g, nullptr, &s);
    EXPECT_EQ(g.ymin, 5);
    EXPECT_EQ(g.ymax, 6);
    Drawable d{};
    FakeGC gc;
    miFillUniqueSpanGroup(&d, &gc.gc, &g);
    ASSERT_EQ(gc.calls.size(), 1u);
    EXPECT_EQ(gc.calls[0].draw, &d);
    EXPECT_TRUE(gc.calls[0].sorted);
    EXPECT_EQ(gc.calls[0].pts.size(), 3u) << "overlap within the only list is kept";
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.ymin, 32767);
    EXPECT_EQ(g.ymax, -32767);
    miFreeSpanGroup(&g);
}

TEST_F(SpanGroups, OverlappingAndTouchingPiecesMerge) {
    SpanGroup g;
    miInitSpanGroup(&g);
    Spans a = MakeList({{{0, 0}, 10}, {{0, 1}, 4}});
    Spans b = MakeList({{{5, 0}, 10}, {{4, 1}, 3}});
    Spans c = MakeList({{{30, 1}, 2}});
    miAppendSpans(&g, nullptr, &a);
    miAppendSpans(&g, nullptr, &b);
    miAppendSpans(&g, nullptr, &c);
    Drawable d{};
    FakeGC gc;
    miFillUniqueSpanGroup(&d, &gc.gc, &g);
    ASSERT_EQ(gc.calls.size(), 1u);
    const FakeCall& call = gc.calls[0];
    ASSERT_EQ(call.pts.size(), 3u);
    EXPECT_EQ(call.pts[0].x, 0);
    EXPECT_EQ(call.pts[0].y, 0);
    EXPECT_EQ(call.widths[0], 15);
    EXPECT_EQ(call.pts[1].x, 0);
    EXPECT_EQ(call.pts[1].y, 1);
    EXPECT_EQ(call.widths[1], 7) << "touching spans merge";
    EXPECT_EQ(call.pts[2].x, 30);
    EXPECT_EQ(call.widths[2], 2);
    miFreeSpanGroup(&g);
}

TEST_F(SpanGroups, NewerPieceWinsOverTheOtherColour) {
    SpanGroup fg, bg;
    miInitSpanGroup(&fg);
    miInitSpanGroup(&bg);
    Spans f = MakeList({{{0, 3}, 20}, {{0, 4}, 20}});
    miAppendSpans(&fg, &bg, &f);
    // Shares only row 4 with the foreground: still cut out of it.
    Spans b = MakeList({{{5, 4}, 5}, {{5, 5}, 5}});
    miAppendSpans(&bg, &fg, &b);
    ASSERT_EQ(fg.group[0].count, 3);
    EXPECT_EQ(fg.group[0].points[1].x, 0);
    EXPECT_EQ(fg.group[0].widths[1], 5);
    EXPECT_EQ(fg.group[0].points[2].x, 10);
    EXPECT_EQ(fg.group[0].widths[2], 10);
    // And back: a foreground piece over the background removes its pixels.
    Spans f2 = MakeList({{{0, 5}, 100}});
    miAppendSpans(&fg, &bg, &f2);
    ASSERT_EQ(bg.group[0].count, 1);
    EXPECT_EQ(bg.group[0].points[0].y, 4);
    miDisposeSpanGroup(&fg);
    miDisposeSpanGroup(&bg);
    miFreeSpanGroup(&fg);
    miFreeSpanGroup(&bg);
}

TEST_F(SpanGroups, ManySplitsGrowTheList) {
    SpanGroup g;
    miInitSpanGroup(&g);
    std::vector<std::pair<Point, int>> rows, holes;
    for (int y = 0; y < 30; y++) {
        rows.push_back({{0, static_cast<INT16>(y)}, 40});
        holes.push_back({{static_cast<INT16>(5 + y % 7), static_cast<INT16>(y)}, 3});
        holes.push_back({{static_cast<INT16>(20 + y % 5), static_cast<INT16>(y)}, 2});
    }
    Spans s = MakeList(rows);
    miAppendSpans(&g, nullptr, &s);
    Spans sub = MakeList(holes);
    miSubtractSpans(&g, &sub);
    PixelSet expected = PixelsOf(rows);
    for (const Pixel& p : PixelsOf(holes))
        expected.erase(p);
    EXPECT_EQ(g.group[0].count, 90);
    Drawable d{};
    FakeGC gc;
    miFillSpanGroup(&d, &gc.gc, &g);
    bool twice;
    EXPECT_EQ(Drawn(gc, &twice), expected);
    Xfree(sub.points);
    Xfree(sub.widths);
    miFreeSpanGroup(&g);
}

// Room that cannot be had while the rows are sorted out: nothing is drawn,
// the group is left empty and every list it held is given back once.
unsigned long failFrom, failTo; // sizes in [failFrom, failTo) fail
int failures;
TEST_F(SpanGroups, FailedRoomDrawsNothingAndEmptiesTheGroup) {
    struct Case {
        const char* what;
        int rows; // spans in each of the two lists, one per row
        int step; // rows apart
        unsigned long from, to;
    };
    const Case cases[] = {
        {"row table", 2, 3000, 60000, 1UL << 31}, // 3001 rows of lists
        {"merged output", 2000, 1, 2000 * 2 * sizeof(int),
         2000 * 2 * sizeof(int) + 1}, // 4000 spans
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpanGroup g;
        miInitSpanGroup(&g);
        // The fill's own failures: no merge on the way in.
        g.mergeAt = LONG_MAX;
        std::vector<std::pair<Point, int>> a, b;
        for (int i = 0; i < c.rows; i++) {
            const auto y = static_cast<INT16>(i * c.step);
            a.push_back({{0, y}, 4});
            b.push_back({{10, y}, 4});
        }
        Spans first = MakeList(a), second = MakeList(b);
        miAppendSpans(&g, nullptr, &first);
        miAppendSpans(&g, nullptr, &second);
        ASSERT_EQ(g.count, 2);
        failFrom = c.from;
        failTo = c.to;
        failures = 0;
        XallocFailureHook = [](unsigned long size) {
            const bool fail = size >= failFrom && size < failTo;
            failures += fail;
            return fail;
        };
        Drawable d{};
        FakeGC gc;
        miFillUniqueSpanGroup(&d, &gc.gc, &g);
        XallocFailureHook = nullptr;
        EXPECT_GT(failures, 0);
        EXPECT_TRUE(gc.calls.empty());
        EXPECT_EQ(g.count, 0);
        miFreeSpanGroup(&g);
    }
}

// Random pieces alternating between two colours, as a double-dashed line
// collects them; each group must draw exactly its pixels, once each, and the
// two groups must not share a pixel.
TEST_F(SpanGroups, RandomPiecesMatchAReferenceSet) {
    std::mt19937 rng(21);
    for (int iter = 0; iter < 400; iter++) {
        SpanGroup groups[2];
        miInitSpanGroup(&groups[0]);
        miInitSpanGroup(&groups[1]);
        PixelSet ref[2];
        bool twoColours = iter % 3 != 0;
        int pieces = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int p = 0; p < pieces; p++) {
            int colour = twoColours ? std::uniform_int_distribution<int>(0, 1)(rng) : 0;
            std::vector<std::pair<Point, int>> spans;
            int y = std::uniform_int_distribution<int>(-5, 30)(rng);
            int rows = std::uniform_int_distribution<int>(0, 12)(rng);
            for (int r = 0; r < rows; r++, y += std::uniform_int_distribution<int>(0, 2)(rng)) {
                int perRow = std::uniform_int_distribution<int>(1, 3)(rng);
                for (int k = 0; k < perRow; k++)
                    spans.push_back(
                        {{static_cast<INT16>(std::uniform_int_distribution<int>(-5, 40)(rng)),
                          static_cast<INT16>(y)},
                         std::uniform_int_distribution<int>(0, 15)(rng)});
            }
            PixelSet pix = PixelsOf(spans);
            ref[colour].insert(pix.begin(), pix.end());
            if (twoColours)
                for (const Pixel& px : pix)
                    ref[1 - colour].erase(px);
            Spans s = MakeList(spans);
            miAppendSpans(&groups[colour], twoColours ? &groups[1 - colour] : nullptr, &s);
        }
        PixelSet drawn[2];
        for (int c = 0; c < 2; c++) {
            Drawable d{};
            FakeGC gc;
            int lists = groups[c].count;
            miFillUniqueSpanGroup(&d, &gc.gc, &groups[c]);
            bool twice = false;
            drawn[c] = Drawn(gc, &twice);
            if (lists > 1) {
                EXPECT_FALSE(twice) << "iteration " << iter;
                ASSERT_EQ(gc.calls.size(), 1u);
                const FakeCall& call = gc.calls[0];
                for (size_t i = 1; i < call.pts.size(); i++) {
                    bool ordered = call.pts[i - 1].y < call.pts[i].y ||
                                   (call.pts[i - 1].y == call.pts[i].y &&
                                    call.pts[i - 1].x + call.widths[i - 1] < call.pts[i].x);
                    ASSERT_TRUE(ordered) << "iteration " << iter << " span " << i;
                }
            }
            EXPECT_EQ(groups[c].count, 0);
            miFreeSpanGroup(&groups[c]);
        }
        ASSERT_EQ(drawn[0], ref[0]) << "iteration " << iter;
        ASSERT_EQ(drawn[1], ref[1]) << "iteration " << iter;
    }
}

// Thousands of pieces over a few rows, as a long wide line through a small
// drawable gives: the group keeps what they cover as one merged list, and
// draws exactly the pixels they cover, the newer colour winning.
TEST_F(SpanGroups, ManyPiecesOverFewRowsAreKeptMerged) {
    std::mt19937 rng(5);
    SpanGroup groups[2];
    miInitSpanGroup(&groups[0]);
    miInitSpanGroup(&groups[1]);
    PixelSet ref[2];
    int most = 0;
    for (int p = 0; p < 6000; p++) {
        const int colour = p % 7 == 3 ? 1 : 0;
        std::vector<std::pair<Point, int>> spans;
        const int y = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int r = 0; r < 4; r++)
            spans.push_back({{static_cast<INT16>(std::uniform_int_distribution<int>(-3, 16)(rng)),
                              static_cast<INT16>(y + r)},
                             std::uniform_int_distribution<int>(1, 5)(rng)});
        const PixelSet pix = PixelsOf(spans);
        ref[colour].insert(pix.begin(), pix.end());
        for (const Pixel& px : pix)
            ref[1 - colour].erase(px);
        Spans s = MakeList(spans);
        miAppendSpans(&groups[colour], &groups[1 - colour], &s);
        most = std::max({most, groups[0].count, groups[1].count});
    }
    // Without merging the first colour alone would hold over 5000 lists.
    EXPECT_LT(most, 1200);
    for (int c = 0; c < 2; c++) {
        Drawable d{};
        FakeGC gc;
        miFillUniqueSpanGroup(&d, &gc.gc, &groups[c]);
        bool twice = false;
        EXPECT_EQ(Drawn(gc, &twice), ref[c]) << "colour " << c;
        EXPECT_FALSE(twice);
        miFreeSpanGroup(&groups[c]);
    }
}

// A merge that cannot get its memory leaves the lists as they were: the
// group still draws every pixel once.
TEST_F(SpanGroups, AMergeWithoutMemoryKeepsTheLists) {
    SpanGroup g;
    miInitSpanGroup(&g);
    PixelSet ref;
    // The pieces cover rows 0 to 12: the merge's row table of 13 entries is
    // refused, and nothing else is that size.
    XallocFailureHook = [](unsigned long size) { return size == 13 * sizeof(Spans); };
    for (int p = 0; p < 200; p++) {
        std::vector<std::pair<Point, int>> spans;
        for (int r = 0; r < 4; r++)
            spans.push_back({{static_cast<INT16>(p % 13), static_cast<INT16>(p % 10 + r)}, 3});
        const PixelSet pix = PixelsOf(spans);
        ref.insert(pix.begin(), pix.end());
        Spans s = MakeList(spans);
        miAppendSpans(&g, nullptr, &s);
    }
    XallocFailureHook = nullptr;
    EXPECT_EQ(g.count, 200);
    Drawable d{};
    FakeGC gc;
    miFillUniqueSpanGroup(&d, &gc.gc, &g);
    bool twice = false;
    EXPECT_EQ(Drawn(gc, &twice), ref);
    EXPECT_FALSE(twice);
    miFreeSpanGroup(&g);
}

// Pieces taken again and again from a few, in both colours, as a wide line
// going to and fro over the same segments gives: once merged, a piece the
// group holds adds no list, and each group still draws exactly its pixels,
// the newer colour winning.
TEST_F(SpanGroups, PiecesAlreadyHeldAddNothing) {
    std::mt19937 rng(8);
    std::vector<std::vector<std::pair<Point, int>>> pool;
    for (int k = 0; k < 5; k++) {
        std::vector<std::pair<Point, int>> spans;
        for (int r = 0; r < 9; r++)
            spans.push_back({{static_cast<INT16>(std::uniform_int_distribution<int>(0, 20)(rng)),
                              static_cast<INT16>(k + r)},
                             std::uniform_int_distribution<int>(1, 6)(rng)});
        pool.push_back(spans);
    }
    for (bool twoColours : {false, true}) {
        SpanGroup groups[2];
        miInitSpanGroup(&groups[0]);
        miInitSpanGroup(&groups[1]);
        PixelSet ref[2];
        int heldAppends = 0;
        for (int p = 0; p < 3000; p++) {
            const int colour = twoColours && p % 11 == 5 ? 1 : 0;
            const auto& spans = pool[std::uniform_int_distribution<int>(0, 4)(rng)];
            const PixelSet pix = PixelsOf(spans);
            ref[colour].insert(pix.begin(), pix.end());
            for (const Pixel& px : pix)
                if (twoColours) ref[1 - colour].erase(px);
            SpanGroup& g = groups[colour];
            // Held: every pixel of the piece in the group's merged list.
            bool held = g.merged && g.count >= 1;
            if (held) {
                PixelSet have;
                const Spans& m = g.group[0];
                for (int i = 0; i < m.count; i++)
                    for (int x = m.points[i].x; x < m.points[i].x + m.widths[i]; x++)
                        have.insert({m.points[i].y, x});
                held = std::includes(have.begin(), have.end(), pix.begin(), pix.end());
            }
            const int lists = g.count;
            std::vector<Point> pts;
            std::vector<int> widths;
            for (const auto& [pt, w] : spans) {
                pts.push_back(pt);
                widths.push_back(w);
            }
            const bool left =
                miAppendSpanCopy(&g, twoColours ? &groups[1 - colour] : nullptr,
                                 static_cast<int>(pts.size()), pts.data(), widths.data());
            EXPECT_EQ(left, held) << "piece " << p;
            if (held) {
                EXPECT_EQ(g.count, lists) << "piece " << p;
                heldAppends++;
            }
        }
        EXPECT_GT(heldAppends, 300);
        for (int c = 0; c < 2; c++) {
            Drawable d{};
            FakeGC gc;
            miFillUniqueSpanGroup(&d, &gc.gc, &groups[c]);
            bool twice = false;
            EXPECT_EQ(Drawn(gc, &twice), ref[c]) << "colour " << c << " two " << twoColours;
            EXPECT_FALSE(twice);
            miFreeSpanGroup(&groups[c]);
        }
    }
}

// Rows a merged group holds whole between two columns, asked of random
// boxes, against the pixels it was given.
TEST_F(SpanGroups, RowsHeldWholeAreThoseOfItsPixels) {
    std::mt19937 rng(13);
    SpanGroup g;
    miInitSpanGroup(&g);
    PixelSet ref;
    for (int p = 0; p < 400; p++) {
        std::vector<std::pair<Point, int>> spans;
        const int y = std::uniform_int_distribution<int>(0, 20)(rng);
        for (int r = 0; r < 3; r++)
            spans.push_back({{static_cast<INT16>(std::uniform_int_distribution<int>(0, 14)(rng)),
                              static_cast<INT16>(y + r)},
                             std::uniform_int_distribution<int>(1, 8)(rng)});
        const PixelSet pix = PixelsOf(spans);
        ref.insert(pix.begin(), pix.end());
        Spans s = MakeList(spans);
        miAppendSpans(&g, nullptr, &s);
    }
    // Lists not yet merged are not looked at; one more piece brings them
    // all together.
    EXPECT_FALSE(g.merged && g.count == 1);
    Spans last = MakeList({{{100, 30}, 1}});
    ref.insert({30, 100});
    g.mergeAt = 0;
    miAppendSpans(&g, nullptr, &last);
    ASSERT_TRUE(g.merged);
    ASSERT_EQ(g.count, 1);
    int held = 0;
    for (int q = 0; q < 3000; q++) {
        const long y1 = std::uniform_int_distribution<long>(-2, 24)(rng);
        const long y2 = y1 + std::uniform_int_distribution<long>(0, 5)(rng);
        const long x1 = std::uniform_int_distribution<long>(-2, 24)(rng);
        const long x2 = x1 + std::uniform_int_distribution<long>(0, 8)(rng);
        bool want = true;
        for (long y = y1; y <= y2 && want; y++)
            for (long x = x1; x <= x2 && want; x++)
                want = ref.count({static_cast<int>(y), static_cast<int>(x)}) != 0;
        ASSERT_EQ(miSpanGroupHoldsRows(&g, nullptr, y1, y2, x1, x2), want)
            << "rows " << y1 << "-" << y2 << " columns " << x1 << "-" << x2;
        held += want;
    }
    EXPECT_GT(held, 100);
    miDisposeSpanGroup(&g);
    miFreeSpanGroup(&g);
}

} // namespace
