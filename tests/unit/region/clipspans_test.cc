// Span clipping against regions, checked against the bitmap model.
#include <algorithm>
#include <random>
#include <vector>

#include "region_model.h"

using namespace rtest;

namespace {

// Cuts horizontal spans to a region with miClipSpans and checks the pieces against values worked
// out by hand or against a pixel model. Clip makes room for the output, runs the call and trims
// the arrays to the returned count, and the tests examine what it returns. The random test paints
// the region into a Plane, builds the expected pixels from it and compares them with those the
// pieces cover. Regions from miRectsToRegion are destroyed by the test that made them.
class ClipSpans : public AllocatorChecked {};

// Parallel arrays: pts[i] is the left end of a piece and widths[i] its length in pixels.
struct Clipped {
    std::vector<Point> pts;
    std::vector<int> widths;
};

Clipped Clip(Region* r, std::vector<Point> pts, std::vector<int> widths, bool sorted) {
    int band = std::max(miFindMaxBand(r), 1);
    // A span lies on one row and so meets one band at most, giving no more than one piece for each
    // box there. Two spans and a band of three boxes need room for 6.
    size_t room = pts.size() * static_cast<size_t>(band);
    // The extra element keeps the output arrays from being empty when there are no spans.
    Clipped out{std::vector<Point>(room + 1), std::vector<int>(room + 1)};
    int n = miClipSpans(r, pts.data(), widths.data(), static_cast<int>(pts.size()), out.pts.data(),
                        out.widths.data(), sorted);
    EXPECT_LE(static_cast<size_t>(n), room);
    out.pts.resize(static_cast<size_t>(n));
    out.widths.resize(static_cast<size_t>(n));
    return out;
}

TEST_F(ClipSpans, SingleBoxKeepsInputOrder) {
    Box b = {10, 10, 20, 20};
    ScopedRegion r(b);
    // The box covers 10 to 19 both ways. The first span, 0 to 29, is cut to 10 pixels, the second
    // fits whole, and the fourth is cut to 5. The others miss: row 9 is above, x 25 is to the
    // right, and row 20 is just past the excluded lower edge.
    std::vector<Point> pts = {{0, 15}, {12, 11}, {5, 9}, {15, 19}, {25, 12}, {19, 20}};
    std::vector<int> widths = {30, 3, 10, 100, 5, 4};
    Clipped c = Clip(r.get(), pts, widths, false);
    ASSERT_EQ(c.pts.size(), 3u);
    EXPECT_EQ(c.pts[0].x, 10);
    EXPECT_EQ(c.pts[0].y, 15);
    EXPECT_EQ(c.widths[0], 10);
    EXPECT_EQ(c.pts[1].x, 12);
    EXPECT_EQ(c.widths[1], 3);
    EXPECT_EQ(c.pts[2].x, 15);
    EXPECT_EQ(c.widths[2], 5);
}

TEST_F(ClipSpans, SpanAcrossABandIsCutPerBox) {
    // A Rectangle holds x, y, width and height, while a Box holds two corners.
    const Rectangle rects[] = {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}};
    Region* r = miRectsToRegion(3, rects, 6);
    ASSERT_EQ(miFindMaxBand(r), 3);
    // The span covers 5 to 44, which leaves 5 pixels in the first box, 10 in the second and 5 in
    // the third.
    Clipped c = Clip(r, {{5, 3}}, {40}, true);
    ASSERT_EQ(c.pts.size(), 3u);
    EXPECT_EQ(c.pts[0].x, 5);
    EXPECT_EQ(c.widths[0], 5);
    EXPECT_EQ(c.pts[1].x, 20);
    EXPECT_EQ(c.widths[1], 10);
    EXPECT_EQ(c.pts[2].x, 40);
    EXPECT_EQ(c.widths[2], 5);
    ScopedRegion empty;
    EXPECT_TRUE(Clip(empty.get(), {{5, 3}}, {40}, true).pts.empty());
    miRegionDestroy(r);
}

TEST_F(ClipSpans, WideSpansDoNotOverflow) {
    Box b = {-100, 0, 100, 10};
    ScopedRegion r(b);
    // 32000 plus 0x7fffffff does not fit in an int, so a plain sum for the right end would
    // overflow. That span starts right of the box and gives nothing; the other covers the box's
    // full width of 200.
    Clipped c = Clip(r.get(), {{32000, 5}, {-32768, 5}}, {0x7fffffff, 0x7fffffff}, true);
    ASSERT_EQ(c.pts.size(), 1u);
    EXPECT_EQ(c.pts[0].x, -100);
    EXPECT_EQ(c.widths[0], 200);
}

TEST_F(ClipSpans, RandomSpansMatchTheModel) {
    // The fixed seed makes a failing iteration repeatable with the same library.
    std::mt19937 rng(11);
    for (int iter = 0; iter < 1500; iter++) {
        int count = std::uniform_int_distribution<int>(1, 10)(rng);
        std::vector<Rectangle> rects = RandomRects(rng, count);
        Region* r = miRectsToRegion(count, rects.data(), 6);
        Plane model = Paint(r);
        int nspans = std::uniform_int_distribution<int>(0, 40)(rng);
        bool sorted = iter % 2;
        std::vector<Point> pts;
        std::vector<int> widths;
        for (int i = 0; i < nspans; i++) {
            pts.push_back({static_cast<INT16>(std::uniform_int_distribution<int>(-3, 50)(rng)),
                           static_cast<INT16>(std::uniform_int_distribution<int>(-3, 50)(rng))});
            // Widths from -2 include zero and negative ones, which cover no pixels and must give
            // no pieces.
            widths.push_back(std::uniform_int_distribution<int>(-2, 30)(rng));
        }
        // An insertion sort by y that moves each width along with its point.
        if (sorted)
            for (size_t i = 1; i < pts.size(); i++)
                for (size_t k = i; k > 0 && pts[k].y < pts[k - 1].y; k--) {
                    std::swap(pts[k], pts[k - 1]);
                    std::swap(widths[k], widths[k - 1]);
                }
        // Expected: each input span's pixels inside the region, counted.
        Plane expected;
        for (size_t i = 0; i < pts.size(); i++)
            for (int x = pts[i].x; x < pts[i].x + widths[i]; x++)
                if (model.Get(x, pts[i].y)) expected.Add(x, pts[i].y);
        Clipped c = Clip(r, pts, widths, sorted);
        Plane got;
        for (size_t i = 0; i < c.pts.size(); i++) {
            // An empty piece would add no pixels and so slip through the comparison below.
            ASSERT_GT(c.widths[i], 0);
            for (int x = c.pts[i].x; x < c.pts[i].x + c.widths[i]; x++)
                got.Add(x, c.pts[i].y);
        }
        ASSERT_TRUE(got == expected)
            << "iteration " << iter << ": " << got.Diff(expected) << " " << Describe(r);
        // The pixel comparison cannot see order, so it is checked here. With data set, rows must
        // not decrease even for unsorted input; a single box may keep input order, so it is left
        // out.
        if (r->data && c.pts.size() > 1) {
            for (size_t i = 1; i < c.pts.size(); i++)
                ASSERT_LE(c.pts[i - 1].y, c.pts[i].y);
        }
        miRegionDestroy(r);
    }
}

} // namespace
