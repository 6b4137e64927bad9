// Depth-1 rectangle fills, span fills and span writes against the
// reference renderer: every raster op, every fill style, odd offsets and
// widths, clips of several boxes.
#include <gtest/gtest.h>

#include "framebuffer/mono/mfbfill.h"
#include "unit/fb_mono/mfb_fixture.h"

namespace {

using mfbtest::MfbDraw;

// The box routine validation picks for the fill (prepared patterns only).
MfbFillAreaProc AreaProcFor(int fillStyle, int alu, int reduced) {
    // Null means that no box routine exists for the reduced op, as with a noop, and the caller
    // skips the case. Tiles always get one, since they apply the full alu themselves.
    if (fillStyle == FillTiled) return alu == GXcopy ? mfbTileAreaPPWCopy : mfbTileAreaPPWGeneral;
    if (fillStyle == FillStippled) {
        switch (reduced) {
        case GXset:
            return mfbStippleWhiteArea;
        case GXclear:
            return mfbStippleBlackArea;
        case GXinvert:
            return mfbStippleInvertArea;
        default:
            return nullptr;
        }
    }
    switch (reduced) {
    case GXset:
        return mfbSolidWhiteArea;
    case GXclear:
        return mfbSolidBlackArea;
    case GXinvert:
        return mfbSolidInvertArea;
    default:
        return nullptr;
    }
}

// One fill style with the size of the random pattern it uses; solid fills ignore the pattern.
struct FillRectCase {
    int fillStyle;
    int patW, patH;
};

class MfbFillRect : public MfbDraw, public ::testing::WithParamInterface<FillRectCase> {};

TEST_P(MfbFillRect, MatchesTheReferenceForEveryOp) {
    const FillRectCase c = GetParam();
    // Leaves gaps between the boxes and along the edges, so a fill that ignores the clip changes
    // pixels the reference keeps.
    SetClip({Box{3, 1, 40, 9}, Box{50, 1, 97, 9}, Box{0, 11, 101, 16}});
    refr::Image pat = RandomImage(c.patW, c.patH);
    Pixmap* pPat = PixmapOf(pat);
    const Point origins[] = {{0, 0}, {-5, 7}, {13, -3}};
    for (const Point org : origins)
        for (int alu = 0; alu < 16; alu++)
            for (CARD32 fg : {0u, 1u}) {
                // Opaque stipples reach this path only with equal colours.
                const CARD32 bg = c.fillStyle == FillOpaqueStippled ? fg : fg ^ 1;
                SetGC(alu, fg, bg, c.fillStyle);
                gc.patOrg = org;
                // The reduced op is read from the private GC, so SetGC has to come first.
                MfbFillAreaProc proc = AreaProcFor(c.fillStyle, alu, priv.rop);
                if (!proc) continue;
                priv.FillArea = proc;
                // The box routines read the pattern from the private rotated pixmap, which must be
                // rebuilt for each origin. The reference gets the plain pattern and the origin
                // instead.
                if (c.fillStyle == FillTiled || c.fillStyle == FillStippled)
                    mfbCopyRotatePixmap(pPat, &priv.pRotatedPixmap, org.x, org.y);
                refr::Image want = target;
                refr::Fill f = FillOf();
                f.tile = f.stipple = &pat;
                f.ox = org.x;
                f.oy = org.y;
                // Chosen around the 32-pixel word: a single last bit, two bits across the edge,
                // then widths 30, 31 and 32 from column 1. Next come an empty width and an empty
                // height, and one rectangle that starts off the image and shows only columns 0 to
                // 9.
                Rectangle rects[] = {{0, 0, 101, 17}, {31, 2, 1, 5},  {31, 3, 2, 4},
                                     {1, 11, 30, 3},  {1, 12, 31, 2}, {1, 13, 32, 3},
                                     {33, 0, 0, 5},   {60, 4, 37, 0}, {-20, -20, 30, 25}};
                // Most ops give the same result when repeated, so a first rectangle over
                // everything would hide mistakes in the later ones. They get one whole word
                // column, 64 to 95, instead.
                if (alu != GXinvert && alu != GXxor) rects[0] = Rectangle{64, 0, 32, 17};
                // Applied one after another, because rectangles overlap and an inverting op must
                // change the shared pixels twice.
                for (const Rectangle& r : rects)
                    RefBox(want, r.x, r.y, r.x + r.width, r.y + r.height, f);
                mfbPolyFillRect(&pixmap.drawable, &gc, 9, rects);
                ASSERT_TRUE(SameAs(want)) << "alu " << alu << " fg " << fg;
            }
}

// The pattern widths used here all divide 32, so a pattern can be repeated evenly across one word.
INSTANTIATE_TEST_SUITE_P(
    Fills, MfbFillRect,
    ::testing::Values(FillRectCase{FillSolid, 1, 1}, FillRectCase{FillOpaqueStippled, 8, 3},
                      FillRectCase{FillStippled, 4, 4}, FillRectCase{FillStippled, 32, 5},
                      FillRectCase{FillTiled, 16, 7}, FillRectCase{FillTiled, 1, 2}));

// FillArea is a plain function pointer, so the counts have to live outside the fixture; the test
// resets them itself.
int areaCalls = 0;
int areaBoxes = 0;
// Counts the call and its boxes, then inverts them for real so that the pixels can be checked as
// well.
void CountingArea(Drawable* pDraw, int nbox, Box* pbox, int alu, Pixmap* pTile) {
    areaCalls++;
    areaBoxes += nbox;
    mfbSolidInvertArea(pDraw, nbox, pbox, alu, pTile);
}

TEST_F(MfbDraw, FillRectPlaneMaskAndEmptyAndManyBoxes) {
    SetGC(GXinvert, 1, 0, FillSolid);
    priv.FillArea = CountingArea;
    areaCalls = areaBoxes = 0;
    Rectangle rects[2] = {{0, 0, 101, 17}, {0, 0, 101, 17}};
    gc.planemask = 0xfffffffe;
    refr::Image before = target;
    mfbPolyFillRect(&pixmap.drawable, &gc, 2, rects);
    EXPECT_EQ(areaCalls, 0);
    EXPECT_TRUE(SameAs(before));
    gc.planemask = 1;
    // One rectangle without width and one wholly to the right of the drawable. Neither leaves a
    // box, and the area routine must then not be called at all.
    Rectangle empty[2] = {{5, 5, 0, 3}, {200, 5, 4, 4}};
    mfbPolyFillRect(&pixmap.drawable, &gc, 2, empty);
    EXPECT_EQ(areaCalls, 0);
    // 600 clip boxes, two rectangles: more than the fixed buffer, one call.
    std::vector<Box> boxes;
    // 12 rows of 50 single-pixel boxes, on even columns in even rows and on odd columns in odd
    // ones.
    for (int y = 0; y < 12; y++) // a checkerboard: no two rows merge
        for (int x = y & 1; x < 100; x += 2)
            boxes.push_back(Box{static_cast<INT16>(x), static_cast<INT16>(y),
                                static_cast<INT16>(x + 1), static_cast<INT16>(y + 1)});
    SetClip(boxes);
    // The first rectangle meets all 600 boxes and the second the 300 in rows 0 to 5, which makes
    // the 900 expected below.
    Rectangle r2[2] = {{0, 0, 101, 17}, {0, 0, 101, 6}};
    refr::Image want = target;
    refr::Fill f = FillOf();
    RefBox(want, 0, 0, 101, 17, f);
    // Rows 0 to 5 are inverted twice and so end unchanged; a box lost or passed twice would show.
    RefBox(want, 0, 0, 101, 6, f);
    mfbPolyFillRect(&pixmap.drawable, &gc, 2, r2);
    EXPECT_EQ(areaCalls, 1);
    EXPECT_EQ(areaBoxes, 900);
    EXPECT_TRUE(SameAs(want));
}

// The rectangle at (1, 2) in a window at (7, 3) must land at (8, 5) in the pixmap.
TEST_F(MfbDraw, FillRectOnAWindowAddsItsOrigin) {
    Drawable win{};
    win.type = 0;
    win.x = 7;
    win.y = 3;
    win.pScreen = &screen;
    SetGC(GXcopy, 1, 0, FillSolid);
    priv.FillArea = mfbSolidWhiteArea;
    refr::Image want = target;
    RefBox(want, 8, 5, 8 + 33, 5 + 4, FillOf());
    Rectangle r = {1, 2, 33, 4};
    mfbPolyFillRect(&win, &gc, 1, &r);
    EXPECT_TRUE(SameAs(want));
    EXPECT_EQ(r.x, 8); // the caller's array is translated in place
}

TEST_F(MfbDraw, StippleAreaUsesAbsoluteRows) {
    // Box rows 5..7 of a 4-row stipple use stipple rows 1, 2, 3.
    refr::Image st(32, 4, 1);
    // A diagonal, so that the lit column tells which stipple row was used.
    for (int y = 0; y < 4; y++)
        st.Put(y, y, 1);
    Pixmap* p = PixmapOf(st);
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    Box b = {0, 5, 32, 8};
    // Rows 5, 6 and 7 modulo 4 are 1, 2 and 3. A routine counting from the top of the box would
    // begin with stipple row 0 and light column 0.
    mfbStippleWhiteArea(&pixmap.drawable, 1, &b, 0, p);
    for (int y = 5; y < 8; y++)
        for (int x = 0; x < 32; x++)
            EXPECT_EQ(target.Get(x, y), x == y - 4 ? 1u : 0u);
}

// Random spans inside and outside the drawable, in and out of order.
struct SpanSet {
    // The two vectors run in parallel: widths[i] belongs to pts[i].
    std::vector<Point> pts;
    std::vector<int> widths;
};
// With sorted set, y begins at -2 and rises by 0 or 1 per span, so it never falls and can run past
// the bottom. Otherwise each y is drawn anew from -2 to 18. Spans start between columns -10 and
// 109 and may have width 0.
SpanSet RandomSpans(std::mt19937& rng, int n, bool sorted) {
    SpanSet s;
    int y = -2;
    for (int i = 0; i < n; i++) {
        if (sorted)
            y += static_cast<int>(rng() % 2);
        else
            y = static_cast<int>(rng() % 21) - 2;
        s.pts.push_back(
            Point{static_cast<INT16>(static_cast<int>(rng() % 120) - 10), static_cast<INT16>(y)});
        s.widths.push_back(static_cast<int>(rng() % 70));
    }
    return s;
}

using FillSpansProc = void (*)(Drawable*, GC*, int, Point*, int*, int);

// One fill style with a pattern size, and whether the prepared or the general routine is to be
// tested with it.
struct SpanCase {
    const char* name;
    int fillStyle;
    bool prepared; // uses the rotated 32-pixel pattern
    int patW, patH;
};

class MfbFillSpans : public MfbDraw, public ::testing::WithParamInterface<SpanCase> {
  protected:
    // Depends on the colours and the reduced op, so the GC must be set up before the call. Null
    // marks a combination without a routine, which the test skips.
    FillSpansProc ProcFor(const SpanCase& c) {
        // An opaque stipple whose two colours agree in bit 0 paints one colour everywhere, so it
        // counts as a solid fill.
        if (c.fillStyle == FillSolid ||
            (c.fillStyle == FillOpaqueStippled && (gc.fgPixel & 1) == (gc.bgPixel & 1))) {
            switch (priv.rop) {
            case GXset:
                return mfbWhiteSolidFS;
            case GXclear:
                return mfbBlackSolidFS;
            case GXinvert:
                return mfbInvertSolidFS;
            default:
                return nullptr;
            }
        }
        if (c.fillStyle == FillStippled) {
            // A single general stipple routine serves every reduced op, so this answer comes
            // before the switch.
            if (!c.prepared) return mfbUnnaturalStippleFS;
            switch (priv.rop) {
            case GXset:
                return mfbWhiteStippleFS;
            case GXclear:
                return mfbBlackStippleFS;
            case GXinvert:
                return mfbInvertStippleFS;
            default:
                return nullptr;
            }
        }
        // Tiles are left, and opaque stipples with two different colours; both share the tile
        // routines.
        return c.prepared ? mfbTileFS : mfbUnnaturalTileFS;
    }
};

TEST_P(MfbFillSpans, MatchesTheReferenceForEveryOp) {
    const SpanCase c = GetParam();
    SetClip({Box{0, 0, 45, 8}, Box{52, 0, 101, 8}, Box{2, 8, 99, 17}});
    refr::Image pat = RandomImage(c.patW, c.patH);
    Pixmap* pPat = PixmapOf(pat);
    // The same pattern serves as tile and stipple, whichever the style reads. The prepared
    // routines use the rotated copy made below instead.
    gc.tile.pixmap = pPat;
    gc.stipple = pPat;
    const Point origins[] = {{0, 0}, {-1, 2}, {17, -9}};
    int round = 0;
    for (const Point org : origins)
        for (int alu = 0; alu < 16; alu++)
            for (CARD32 fg : {0u, 1u})
                for (CARD32 bg : {0u, 1u}) {
                    SetGC(alu, fg, bg, c.fillStyle);
                    gc.patOrg = org;
                    FillSpansProc proc = ProcFor(c);
                    if (!proc) continue;
                    if (c.prepared) mfbCopyRotatePixmap(pPat, &priv.pRotatedPixmap, org.x, org.y);
                    // Alternates only over cases that are really run, and picks both the order of
                    // the spans and the flag passed with them, so the flag is truthful.
                    const bool sorted = (round++ & 1) != 0;
                    SpanSet s = RandomSpans(rng, 40, sorted);
                    refr::Image want = target;
                    refr::Fill f = FillOf();
                    f.tile = f.stipple = &pat;
                    f.ox = org.x;
                    f.oy = org.y;
                    // Each span is a box one row high. They are applied in list order, as
                    // overlapping ones change shared pixels more than once.
                    for (size_t i = 0; i < s.pts.size(); i++)
                        RefBox(want, s.pts[i].x, s.pts[i].y, s.pts[i].x + s.widths[i],
                               s.pts[i].y + 1, f);
                    proc(&pixmap.drawable, &gc, static_cast<int>(s.pts.size()), s.pts.data(),
                         s.widths.data(), sorted);
                    ASSERT_TRUE(SameAs(want)) << "alu " << alu << " fg " << fg << " bg " << bg;
                }
    // Plane 0 masked off: nothing changes.
    SetGC(GXinvert, 1, 0, c.fillStyle);
    // The op is an inversion, so a single span that ignored the mask would flip pixels whatever
    // they held.
    gc.planemask = 0xfffffffe;
    // ProcFor has an answer for an inversion in every style, so no null check is needed here.
    FillSpansProc proc = ProcFor(c);
    if (c.prepared) mfbCopyRotatePixmap(pPat, &priv.pRotatedPixmap, 0, 0);
    SpanSet s = RandomSpans(rng, 20, true);
    refr::Image before = target;
    proc(&pixmap.drawable, &gc, 20, s.pts.data(), s.widths.data(), 1);
    EXPECT_TRUE(SameAs(before));
}

// The prepared patterns have widths that divide 32 and the others do not. Widths 37, 45 and 70 are
// also wider than one word. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Fills, MfbFillSpans,
    ::testing::Values(SpanCase{"Solid", FillSolid, false, 1, 1},
                      SpanCase{"Stipple32", FillStippled, true, 32, 5},
                      SpanCase{"Stipple8", FillStippled, true, 8, 3},
                      SpanCase{"Tile16", FillTiled, true, 16, 6},
                      SpanCase{"OpaqueStipple4", FillOpaqueStippled, true, 4, 2},
                      SpanCase{"UnnaturalTile3", FillTiled, false, 3, 5},
                      SpanCase{"UnnaturalTile45", FillTiled, false, 45, 7},
                      SpanCase{"UnnaturalOpaque37", FillOpaqueStippled, false, 37, 3},
                      SpanCase{"UnnaturalStipple5", FillStippled, false, 5, 4},
                      SpanCase{"UnnaturalStipple70", FillStippled, false, 70, 2}),
    [](const ::testing::TestParamInfo<SpanCase>& i) { return std::string(i.param.name); });

TEST_F(MfbDraw, UnnaturalTileOfThreeFollowsTheOrigin) {
    refr::Image tile(3, 1, 1);
    tile.Put(0, 0, 1); // pattern 1 0 0
    gc.tile.pixmap = PixmapOf(tile);
    SetGC(GXcopy, 1, 0, FillTiled);
    // The tile lights columns 0, 3, 6 and so on for origin 0, and columns 2, 5, 8 for origin -1. A
    // width of 3 does not divide 32, so the phase shifts from word to word and a routine that
    // restarted the tile in each would fail.
    for (int ox : {0, -1}) {
        gc.patOrg = Point{static_cast<INT16>(ox), 0};
        Point p = {0, 4};
        int w = 60;
        mfbUnnaturalTileFS(&pixmap.drawable, &gc, 1, &p, &w, 1);
        // x - ox is never negative for these two origins, so the remainder needs no correction.
        for (int x = 0; x < 60; x++)
            ASSERT_EQ(target.Get(x, 4), (x - ox) % 3 == 0 ? 1u : 0u) << ox << " " << x;
    }
}

TEST_F(MfbDraw, SetSpansMatchesTheReferenceForEveryOp) {
    SetClip({Box{0, 0, 30, 6}, Box{40, 0, 101, 6}, Box{5, 6, 90, 17}});
    for (int alu = 0; alu < 16; alu++)
        for (int sorted = 0; sorted < 2; sorted++) {
            gc.alu = static_cast<CARD8>(alu);
            SpanSet s = RandomSpans(rng, 30, sorted != 0);
            std::vector<unsigned char> src;
            for (int w : s.widths) {
                // Each span's bits begin on a boundary of their own, padded as SpanBytes says, so
                // even a span of width 0 is asked for its size.
                size_t bytes = refr::SpanBytes(w, 1);
                for (size_t b = 0; b < bytes; b++)
                    src.push_back(static_cast<unsigned char>(rng()));
            }
            refr::Image want = target;
            size_t off = 0;
            for (size_t i = 0; i < s.pts.size(); i++) {
                const int x0 = s.pts[i].x, y = s.pts[i].y;
                // k counts from the unclipped start of the span, so clipping its left part must
                // not shift the bits that remain.
                for (int k = 0; k < s.widths[i]; k++) {
                    const int x = x0 + k;
                    if (x < 0 || y < 0 || x >= W || y >= H || !InClip(x, y)) continue;
                    // The lowest bit of a byte is its leftmost pixel: pixel 10 is bit 2 of byte 1.
                    const uint32_t sp = (src[off + k / 8] >> (k % 8)) & 1;
                    want.Put(x, y, refr::Merge(alu, sp, want.Get(x, y), 1, 1));
                }
                // Steps past the whole span even when some or all of it was clipped, or the spans
                // after it would read the wrong bits.
                off += refr::SpanBytes(s.widths[i], 1);
            }
            mfbSetSpans(&pixmap.drawable, &gc, reinterpret_cast<char*>(src.data()), s.pts.data(),
                        s.widths.data(), static_cast<int>(s.pts.size()), sorted);
            ASSERT_TRUE(SameAs(want)) << "alu " << alu << " sorted " << sorted;
        }
}

TEST_F(MfbDraw, SetSpansHonoursThePlaneMask) {
    // GXset would light all 50 pixels if the mask were ignored. The two source words hold 64 bits,
    // enough for the span.
    gc.alu = GXset;
    gc.planemask = 0xfffffffe;
    Point p = {3, 3};
    int w = 50;
    CARD32 src[2] = {~0u, ~0u};
    refr::Image before = target;
    mfbSetSpans(&pixmap.drawable, &gc, reinterpret_cast<char*>(src), &p, &w, 1, 1);
    EXPECT_TRUE(SameAs(before));
}

} // namespace
