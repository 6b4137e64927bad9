// Tree validation and exposures on the test screen: clip lists against
// region arithmetic, visibility, Expose rectangles, gravity, graphics
// exposures.
#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "support/window_screen.h"
#include "unit/region/region_model.h"

namespace {

using namespace tsupport;

// Each test sends window requests to a test screen and compares the resulting clip lists, border
// clips, Expose events and frame buffer pixels with expected ones. The first tests use fixed
// geometry worked out by hand. ValTreeStackTest instead hooks the screen's exposure and border
// painting calls and compares every window with a per-pixel model of who owns what. Its order is
// fixed: take a Model, make the request, then call Check, which also empties the recorded
// exposures so that the next request starts from nothing.
class ValTreeTest : public WindowFixture {
  protected:
    // Picks the Expose events for w out of those delivered to c, in delivery order, and turns
    // position and size into corner form with exclusive right and bottom edges. Event counts are
    // appended to counts, which is not emptied first.
    std::vector<Box> ExposeBoxes(Client* c, Window* w, std::vector<int>* counts = nullptr) {
        std::vector<Box> boxes;
        for (auto& e : Events(c))
            if (e.u.u.type == Expose && e.u.expose.window == w->drawable.id) {
                boxes.push_back({static_cast<INT16>(e.u.expose.x), static_cast<INT16>(e.u.expose.y),
                                 static_cast<INT16>(e.u.expose.x + e.u.expose.width),
                                 static_cast<INT16>(e.u.expose.y + e.u.expose.height)});
                if (counts) counts->push_back(e.u.expose.count);
            }
        return boxes;
    }
    // Unites the boxes, so the order and splitting of the events do not matter to a comparison.
    // The caller destroys the returned region.
    static Region* Of(const std::vector<Box>& boxes) {
        Region* r = miRegionCreate(nullptr, 1);
        for (const Box& b : boxes) {
            Region one;
            miRegionInit(&one, &b, 1);
            miUnion(r, r, &one);
            miRegionUninit(&one);
        }
        return r;
    }
    // Destroys just the region it builds. The actual one stays with the caller, so a window's own
    // clipList can be passed as well as a region from Of.
    void ExpectRegion(Region* actual, std::initializer_list<Box> boxes, const char* what) {
        Region* want = BoxesRegion(boxes);
        EXPECT_TRUE(SameRegion(actual, want)) << what;
        miRegionDestroy(want);
    }
};

TEST_F(ValTreeTest, ClipListsOfOverlappingWindowsAreRegionDifferences) {
    // With a border of 2 the inside starts at 10 + 2 = 12 and the border box runs from 10 to 10 +
    // 2 + 40 + 2 = 54. The child at (0,0) is placed from the inside's corner, at (12,12) on the
    // screen.
    Window* low = MakeMapped(a, root, 10, 10, 40, 40, 2);
    Window* high = MakeMapped(a, root, 30, 30, 40, 40);
    Window* child = MakeMapped(a, low, 0, 0, 10, 10);
    // low's inside (12,12)-(52,52) minus high (30,30)-(70,70) minus child (12,12)-(22,22).
    Region* want = BoxesRegion({{12, 12, 52, 52}});
    Region* sub = BoxesRegion({{30, 30, 70, 70}, {12, 12, 22, 22}});
    miSubtract(want, want, sub);
    EXPECT_TRUE(SameRegion(&low->clipList, want));
    ExpectRegion(&high->clipList, {{30, 30, 70, 70}}, "high");
    // The border clip covers border and inside together and loses just what the window above
    // hides. The child's area stays in it, although it is cut from clipList.
    Region* bc = BoxesRegion({{10, 10, 54, 54}});
    Region* hi = BoxesRegion({{30, 30, 70, 70}});
    miSubtract(bc, bc, hi);
    EXPECT_TRUE(SameRegion(&low->borderClip, bc));
    // The root keeps what no child covers.
    Region* rootWant = BoxesRegion({{0, 0, 100, 100}});
    // Children are taken from the root by their border boxes, hence 10 to 54 for low. The
    // grandchild lies within that box and needs no entry of its own.
    Region* kids = BoxesRegion({{10, 10, 54, 54}, {30, 30, 70, 70}});
    miSubtract(rootWant, rootWant, kids);
    EXPECT_TRUE(SameRegion(&root->clipList, rootWant));
    ExpectRegion(&child->clipList, {{12, 12, 22, 22}}, "child");
    for (Region* r : {want, sub, bc, hi, rootWant, kids})
        miRegionDestroy(r);
}

TEST_F(ValTreeTest, VisibilityStatesAndNotify) {
    // Made unmapped, so that b can select the event before the first visibility state is set by
    // mapping.
    Window* low = Make(a, root, 10, 10, 20, 20);
    Select(low, b, VisibilityChangeMask);
    MapWindow(low, a);
    EXPECT_EQ(low->visibility, VisibilityUnobscured);
    // Covers (20,20)-(40,40) and so hides the lower right quarter of low, which lies at
    // (10,10)-(30,30). The resize below then covers all of it.
    Window* cover = MakeMapped(a, root, 20, 20, 20, 20);
    EXPECT_EQ(low->visibility, VisibilityPartiallyObscured);
    CARD32 v[] = {0, 0, 50, 50};
    ConfigureWindow(cover, CWX | CWY | CWWidth | CWHeight, v, a);
    EXPECT_EQ(low->visibility, VisibilityFullyObscured);
    UnmapWindow(low, FALSE);
    EXPECT_EQ(low->visibility, VisibilityNotViewable);
    EXPECT_FALSE(miRegionNotEmpty(&low->clipList));
    EXPECT_EQ(low->valdata, nullptr);
    std::vector<int> states;
    for (auto& e : Events(b))
        if (e.u.u.type == VisibilityNotify) states.push_back(e.u.visibility.state);
    // Unobscured, partially and fully obscured, one event for each change. Becoming not viewable
    // through the unmap sends none.
    EXPECT_EQ(states, (std::vector<int>{0, 1, 2}));
}

TEST_F(ValTreeTest, MapExposesTheWholeWindowAndRaiseTheHiddenPart) {
    Window* low = Make(a, root, 10, 10, 30, 30);
    Select(low, b, ExposureMask);
    MapWindow(low, a);
    Region* got = Of(ExposeBoxes(b, low));
    ExpectRegion(got, {{0, 0, 30, 30}}, "map");
    miRegionDestroy(got);
    EXPECT_EQ(Fb(15, 15), 7u); // the background pixel was painted
    // Hides (20,20)-(40,40) of the screen, which is (10,10)-(30,30) counted from low's corner.
    // That is the box the raise must expose.
    MakeMapped(a, root, 20, 20, 30, 30);
    // Drops the events of mapping, so that the next comparison sees the raise alone.
    delivered.clear();
    CARD32 above[] = {Above};
    ConfigureWindow(low, CWStackMode, above, a);
    got = Of(ExposeBoxes(b, low));
    ExpectRegion(got, {{10, 10, 30, 30}}, "raise");
    miRegionDestroy(got);
}

TEST_F(ValTreeTest, MovingCopiesVisiblePixelsAndExposesOnlyWhatWasHidden) {
    // The window spans columns 10 to 30 and the one above it starts at column 20, so window
    // columns 10 to 20 have no pixels that could be copied.
    Window* w = Make(a, root, 10, 10, 20, 20);
    Select(w, b, ExposureMask);
    MapWindow(w, a);
    // Half of w lies under a window above it.
    MakeMapped(a, root, 20, 0, 40, 40);
    delivered.clear();
    // Earlier requests may have been counted, so the counters restart here and the copy expected
    // below belongs to the move.
    wcounters = WindowCounters{};
    // At (50,50)-(70,70) the window is clear of the one above, which ends at row 40. All of it
    // becomes visible: the left half comes from the copy and the right half must be exposed.
    CARD32 v[] = {50, 50};
    ConfigureWindow(w, CWX | CWY, v, a);
    EXPECT_EQ(wcounters.copyWindowCalls, 1);
    EXPECT_EQ(wcounters.lastCopyFrom.x, 10);
    Region* got = Of(ExposeBoxes(b, w));
    ExpectRegion(got, {{10, 0, 20, 20}}, "move");
    miRegionDestroy(got);
}

TEST_F(ValTreeTest, ExposeCountsDescendAndLargeSeriesBecomeExtents) {
    // Placed at the screen's corner without a border, so screen and window coordinates are equal
    // and the boxes below need no shift.
    Window* w = Make(a, root, 0, 0, 60, 60);
    MapWindow(w, a);
    // Selected after mapping, so b gets no Expose from the map itself.
    Select(w, b, ExposureMask);
    // A comb of 30 rectangles.
    Region* comb = miRegionCreate(nullptr, 1);
    for (int i = 0; i < 30; i++) {
        // Tooth i covers column 2i of row i. No two teeth touch, so the region cannot merge them
        // and keeps 30 rectangles.
        Box box = {static_cast<INT16>(2 * i), static_cast<INT16>(i), static_cast<INT16>(2 * i + 1),
                   static_cast<INT16>(i + 1)};
        Region one;
        miRegionInit(&one, &box, 1);
        miUnion(comb, comb, &one);
        miRegionUninit(&one);
    }
    miWindowExposures(w, comb, nullptr);
    std::vector<int> counts;
    auto boxes = ExposeBoxes(b, w, &counts);
    ASSERT_EQ(boxes.size(), 1u);
    // The last tooth, i = 29, ends at column 2 * 29 + 1 = 59 and row 30, which gives the far
    // corner of the extents.
    EXPECT_EQ(boxes[0], (Box{0, 0, 59, 30}));
    EXPECT_EQ(counts, (std::vector<int>{0}));
    delivered.clear();
    Region* three = BoxesRegion({{0, 0, 5, 5}, {10, 10, 15, 15}, {20, 20, 25, 25}});
    miWindowExposures(w, three, nullptr);
    ExposeBoxes(b, w, &counts);
    // The leading 0 is left from the first call, as counts is appended to. The three boxes then
    // add 2, 1, 0: each event tells how many are still to follow.
    EXPECT_EQ(counts, (std::vector<int>{0, 2, 1, 0}));
    miRegionDestroy(comb);
    miRegionDestroy(three);
}

TEST_F(ValTreeTest, BitGravityDecidesWhatAResizeExposes) {
    for (unsigned gravity : {NorthWestGravity, ForgetGravity}) {
        Window* w = Make(a, root, 10, 10, 20, 20);
        // The attribute call reads its values through a CARD32 pointer, so the loop's unsigned
        // value is copied first.
        CARD32 g = gravity;
        ChangeWindowAttributes(w, CWBitGravity, &g, a);
        Select(w, b, ExposureMask);
        MapWindow(w, a);
        delivered.clear();
        // From 20x20 to 30x25. With northwest gravity the old 20x20 pixels stay in the corner,
        // leaving a strip 10 wide at the right and one 5 high below. With forget gravity nothing
        // is kept and the whole 30x25 is exposed.
        CARD32 v[] = {30, 25};
        ConfigureWindow(w, CWWidth | CWHeight, v, a);
        Region* got = Of(ExposeBoxes(b, w));
        if (gravity == NorthWestGravity)
            ExpectRegion(got, {{20, 0, 30, 25}, {0, 20, 20, 25}}, "northwest");
        else
            ExpectRegion(got, {{0, 0, 30, 25}}, "forget");
        miRegionDestroy(got);
        // Removes the window, so the next gravity is tried on an uncluttered root again.
        FreeResource(w->drawable.id, RT_NONE);
    }
}

TEST_F(ValTreeTest, GraphicsExposuresOfCopies) {
    Window* w = MakeMapped(a, root, 0, 0, 50, 50);
    MakeMapped(a, root, 20, 0, 30, 50); // covers w's right part
    int status;
    GC* gc = CreateGC(&w->drawable, 0, nullptr, &status);
    ASSERT_NE(gc, nullptr);
    // Validated against the window before the exposure calls use the GC with it.
    ValidateGC(&w->drawable, gc);
    // Fully visible source: nothing to report, NoExpose.
    Region* r = miHandleExposures(&w->drawable, &w->drawable, gc, 0, 0, 10, 10, 5, 5, 0);
    EXPECT_EQ(r, nullptr);
    miSendGraphicsExpose(a, r, w->drawable.id, 62, 0);
    ASSERT_EQ(Types(a), (std::vector<int>{NoExpose}));
    EXPECT_EQ(Events(a)[0].u.noExposure.majorEvent, 62);
    delivered.clear();
    // Source partly hidden: the hidden part, moved to the destination and
    // clipped to what is visible there.
    r = miHandleExposures(&w->drawable, &w->drawable, gc, 10, 0, 20, 10, 0, 20, 0);
    // The source is columns 10 to 30 of rows 0 to 10, hidden from column 20 on. The copy shifts by
    // (-10,+20), so the hidden (20,0)-(30,10) lands on (10,20)-(20,30), which is visible because
    // the cover starts at column 20.
    ASSERT_NE(r, nullptr);
    ExpectRegion(r, {{10, 20, 20, 30}}, "graphics exposure");
    miSendGraphicsExpose(a, r, w->drawable.id, 62, 0);
    ASSERT_EQ(Types(a), (std::vector<int>{GraphicsExpose}));
    EXPECT_EQ(Events(a)[0].u.graphicsExposure.x, 10);
    EXPECT_EQ(Events(a)[0].u.graphicsExposure.count, 0);
    miRegionDestroy(r);
    FreeGC(gc, 0);
}

TEST_F(ValTreeTest, ClearToBackgroundWithZeroSizeReachesTheCorner) {
    Window* w = MakeMapped(a, root, 10, 10, 30, 30);
    Select(w, b, ExposureMask);
    // Zero width and height stand for the rest of the window: from (20,25) to its corner (30,30),
    // a box of 10 by 5. TRUE asks for Expose events as well as the painting.
    miClearToBackground(w, 20, 25, 0, 0, TRUE);
    Region* got = Of(ExposeBoxes(b, w));
    ExpectRegion(got, {{20, 25, 30, 30}}, "clear");
    miRegionDestroy(got);
}

TEST_F(ValTreeTest, BorderChangesRepaintTheBorder) {
    // The border takes 3 pixels from (10,10), so the inside starts at (13,13). Pixel (10,10)
    // therefore shows the border and (15,15) the background.
    Window* w = MakeMapped(a, root, 10, 10, 30, 30, 3);
    EXPECT_EQ(Fb(10, 10), 0u); // border pixel: the root's black border
    CARD32 pixel = 5;
    ChangeWindowAttributes(w, CWBorderPixel, &pixel, a);
    EXPECT_EQ(Fb(10, 10), 5u);
    EXPECT_EQ(Fb(15, 15), 7u);
    // Growing the border paints the new band.
    CARD32 bw[] = {9, 9, 4};
    ConfigureWindow(w, CWX | CWY | CWBorderWidth, bw, a);
    EXPECT_EQ(Fb(9, 9), 5u);
}

// Mapping children over interleaved mapped ones under a mapped save-under
// window leaves every child's save-under state settled: passing any child
// again to the save-under update changes nothing.
TEST_F(ValTreeTest, SubwindowsUnderASaveUnderAreSettled) {
    // Kept so that the screen's own setting can be put back at the end.
    const CARD8 support = pScreen->saveUnderSupport;
    pScreen->saveUnderSupport = 0x40;
    std::mt19937 rng(5);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); };
    Window* parent = MakeMapped(a, root, 0, 0, 100, 100);
    for (int i = 0; i < 120; i++) {
        Window* w = Make(a, parent, pick(0, 90), pick(0, 90), 10, 10);
        Select(w, b, ExposureMask);
        // Every second child is mapped, so the later MapSubwindows has to fit its windows in
        // between mapped ones all through the stack.
        if (i % 2) MapWindow(w, a);
    }
    // Made last, so it is on top of its siblings, covering (20,20)-(70,70) of the parent.
    Window* top = Make(a, parent, 20, 20, 50, 50);
    top->saveUnder = TRUE;
    MapWindow(top, a);
    MapSubwindows(parent, a);
    std::vector<Bool> settled;
    for (Window* c = parent->firstChild; c; c = c->nextSib)
        settled.push_back(c->DIXsaveUnder);
    // Without a child marked for save-under, the checks below would hold trivially.
    EXPECT_NE(std::count(settled.begin(), settled.end(), TRUE), 0);
    for (Window* c = parent->firstChild; c; c = c->nextSib)
        EXPECT_FALSE(pScreen->ChangeSaveUnder(c, c->nextSib));
    // The states are read again as well, so a change that the return value did not report would
    // still be noticed.
    std::vector<Bool> again;
    for (Window* c = parent->firstChild; c; c = c->nextSib)
        again.push_back(c->DIXsaveUnder);
    EXPECT_EQ(again, settled);
    FreeResource(parent->drawable.id, RT_NONE);
    pScreen->saveUnderSupport = support;
}

// A random stack of many overlapping windows (some with children of their
// own, some with borders) under one parent, changed request by request:
// every clip list and border clip must be the box list of the pixels each
// window owns as the topmost one there, and every exposure what became
// visible to it.
class ValTreeStackTest : public ValTreeTest {
  protected:
    // The size of the test screen. Bitmaps hold one char a pixel, row by row: column 5 of row 2 is
    // at 2 * 100 + 5 = 205.
    static constexpr int W = 100, H = 100;
    using Bits = std::vector<char>;
    // Ownership at one moment. clip has the pixels of a window's inside that no child covers,
    // border all visible pixels of its border box, children's included. Windows that are not
    // viewable have no bitmap but do have a position in at.
    struct Owned {
        std::map<const Window*, Bits> clip, border;
        std::map<const Window*, Point> at;
    };
    // Static because the screen hooks are plain functions without a fixture to reach. They gather
    // over any number of calls until cleared.
    static inline std::map<const Window*, Bits> exposed, borderExposed;

    // Adds a region to the window's bitmap, cut to the screen. The resize zeroes a new bitmap and
    // leaves an existing one alone, so several regions for one window add up.
    static void Mark(std::map<const Window*, Bits>& m, const Window* w, const Region* r) {
        Bits& bits = m[w];
        bits.resize(W * H);
        const Box* b = RegionRects(r);
        for (int i = 0, n = RegionNil(r) ? 0 : RegionNumRects(r); i < n; i++)
            for (int y = std::max<int>(b[i].y1, 0); y < std::min<int>(b[i].y2, H); y++)
                for (int x = std::max<int>(b[i].x1, 0); x < std::min<int>(b[i].x2, W); x++)
                    bits[y * W + x] = 1;
    }
    // Records the region before handing it on, while it is still as the screen's caller gave it.
    static void RecordExposures(Window* w, Region* r, Region* other) {
        Mark(exposed, w, r);
        miWindowExposures(w, r, other);
    }
    // This hook can be called for other painting than the border. Such calls are passed on but not
    // recorded.
    static void RecordBorder(Window* w, Region* r, int what) {
        if (what == PW_BORDER) Mark(borderExposed, w, r);
        CountingPaintBorder(w, r, what);
    }
    void SetUp() override {
        // The base goes first, so the hooks are put on the screen it has set up and are in place
        // for every window a test makes.
        ValTreeTest::SetUp();
        pScreen->WindowExposures = RecordExposures;
        pScreen->PaintWindowBorder = RecordBorder;
    }

    // The drawable's position is that of the inside, so the border lies at lower coordinates too.
    // For x = 12, width 40 and border 2 this accepts columns 10 to 53.
    static bool InBorderBox(const Window* w, int x, int y) {
        const int bw = w->borderWidth;
        return x >= w->drawable.x - bw && x < w->drawable.x + w->drawable.width + bw &&
               y >= w->drawable.y - bw && y < w->drawable.y + w->drawable.height + bw;
    }
    // The window's border box on the screen, where all it owns lies.
    static Box Bounds(const Window* w) {
        // Clamping both edges leaves an empty box for a window wholly off the screen: columns -30
        // to -10 become 0 to 0.
        const int bw = w->borderWidth;
        auto clamp = [](int v, int hi) { return static_cast<INT16>(std::clamp(v, 0, hi)); };
        return {clamp(w->drawable.x - bw, W), clamp(w->drawable.y - bw, H),
                clamp(w->drawable.x + w->drawable.width + bw, W),
                clamp(w->drawable.y + w->drawable.height + bw, H)};
    }
    static bool Inside(const Window* w, int x, int y) {
        return x >= w->drawable.x && x < w->drawable.x + w->drawable.width && y >= w->drawable.y &&
               y < w->drawable.y + w->drawable.height;
    }
    // Each pixel walked down from the root through the topmost viewable
    // child whose border box holds it.
    static Owned Model(const Window* root) {
        Owned o;
        // Looked up once a window, not once a pixel.
        std::map<const Window*, std::pair<Bits*, Bits*>> of;
        // Gives each viewable window two zeroed bitmaps. Below a window that is not viewable
        // nothing is viewable, so its children are skipped. The pointers kept in the lookup stay
        // valid because std::map does not move its elements.
        PreOrder(const_cast<Window*>(root), [&](Window* w) {
            if (!w->viewable) return WT_DONTWALKCHILDREN;
            o.clip[w].resize(W * H);
            o.border[w].resize(W * H);
            of[w] = {&o.clip[w], &o.border[w]};
            return WT_WALKCHILDREN;
        });
        const Window* last = nullptr;
        std::pair<Bits*, Bits*> bits;
        auto set = [&](bool inside, const Window* w, int i) {
            if (w != last) bits = of.at(last = w);
            (inside ? bits.first : bits.second)->at(static_cast<size_t>(i)) = 1;
        };
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const Window* cur = root;
                // Each window passed on the way down gets the pixel in its border set. A pixel in
                // a border ends the walk there, so no clip set gets it. Inside, the walk goes on
                // into a child, or the window itself owns the pixel. Hence clip sets never
                // overlap, while a parent's border set includes its children's pixels.
                for (;;) {
                    set(false, cur, y * W + x);
                    if (!Inside(cur, x, y)) break;
                    // Siblings are linked from the top of the stack down, so the first child that
                    // holds the pixel is the one seen.
                    const Window* top = cur->firstChild;
                    while (top && !(top->viewable && InBorderBox(top, x, y)))
                        top = top->nextSib;
                    if (!top) {
                        set(true, cur, y * W + x);
                        break;
                    }
                    cur = top;
                }
            }
        // This walk takes in windows that are not viewable too, since a request may map them and
        // Check then needs their earlier position.
        PreOrder(const_cast<Window*>(root), [&o](Window* w) {
            o.at[w] = {w->drawable.x, w->drawable.y};
            return WT_WALKCHILDREN;
        });
        return o;
    }
    // The banded box list of a pixel set: rows of equal runs form a band.
    static std::vector<Box> Canonical(const Bits* bits, const Box& within) {
        std::vector<Box> out;
        std::vector<std::pair<int, int>> band, row;
        int top = 0;
        // Runs one row past the end. That row is always empty, so it differs from the last band
        // and causes it to be written out. Example: (12,12)-(52,52) without (12,12)-(22,22) has
        // the run 22-52 up to row 21 and 12-52 after it, giving (22,12)-(52,22) at row 22 and
        // (12,22)-(52,52) at the extra row 52.
        for (int y = within.y1; y <= within.y2; y++) {
            row.clear();
            for (int x = within.x1; bits && y < within.y2 && x < within.x2; x++)
                if ((*bits)[y * W + x] && (x == 0 || !(*bits)[y * W + x - 1])) {
                    int e = x;
                    while (e < W && (*bits)[y * W + e])
                        e++;
                    row.push_back({x, e});
                }
            // An equal row just makes the band taller. A different one closes it at y and starts
            // the next.
            if (row == band) continue;
            for (auto [x1, x2] : band)
                out.push_back({static_cast<INT16>(x1), static_cast<INT16>(top),
                               static_cast<INT16>(x2), static_cast<INT16>(y)});
            band = row;
            top = y;
        }
        return out;
    }
    // Null stands for no pixels at all: a window that was not viewable, or one for which nothing
    // was recorded.
    static const Bits* Find(const std::map<const Window*, Bits>& m, const Window* w) {
        auto it = m.find(w);
        return it == m.end() ? nullptr : &it->second;
    }
    // Compared as a list, not as an area, so a region with the right pixels but badly split or
    // ordered boxes fails too.
    static std::vector<Box> BoxesOf(const Region* r) {
        const Box* b = RegionRects(r);
        return std::vector<Box>(b, b + (RegionNil(r) ? 0 : RegionNumRects(r)));
    }
    // What became visible to w: its pixels now less those it had before,
    // carried along when it moved; the border's without the inside.
    static Bits Gained(const Bits* now, const Bits* before, Point moved, const Window* w,
                       bool border) {
        Bits g(W * H);
        // Taken after the request, so these are the bounds at the new position.
        const Box in = Bounds(w);
        for (int y = in.y1; now && y < in.y2; y++)
            for (int x = in.x1; x < in.x2; x++) {
                // Where this pixel was before the move: for a window moved from column 10 to 50,
                // column 55 was column 15. A place off the screen had no pixel to carry along and
                // counts as newly visible.
                const int ox = x - moved.x, oy = y - moved.y;
                const bool had =
                    before && ox >= 0 && ox < W && oy >= 0 && oy < H && (*before)[oy * W + ox];
                // The border set covers the inside as well, but the inside is exposed separately,
                // so it is left out when the border is asked for.
                g[y * W + x] = (*now)[y * W + x] && !had && !(border && Inside(w, x, y));
            }
        return g;
    }

    void Check(const Window* top, const Owned* before, const std::string& what) {
        // Modelled from the root even when top is lower, because ancestors and their siblings
        // decide what a window owns.
        const Owned now = Model(root);
        PreOrder(const_cast<Window*>(top), [&](Window* w) {
            const Box in = Bounds(w);
            EXPECT_EQ(BoxesOf(&w->clipList), Canonical(Find(now.clip, w), in)) << what << " clip";
            EXPECT_EQ(BoxesOf(&w->borderClip), Canonical(Find(now.border, w), in))
                << what << " border clip";
            // A null before checks the clips alone. Otherwise every viewable window must have been
            // in the tree when before was taken, as at() throws for an unknown one.
            if (before && w->viewable) {
                const Point was = before->at.at(w), is = now.at.at(w);
                const Point moved = {static_cast<INT16>(is.x - was.x),
                                     static_cast<INT16>(is.y - was.y)};
                // Stands in for a missing record, so that a window without exposures is compared
                // with an all-zero bitmap.
                const Bits empty(W * H);
                const Bits* e = Find(exposed, w);
                const Bits* be = Find(borderExposed, w);
                EXPECT_EQ(e ? *e : empty,
                          Gained(Find(now.clip, w), Find(before->clip, w), moved, w, false))
                    << what << " exposed";
                EXPECT_EQ(be ? *be : empty,
                          Gained(Find(now.border, w), Find(before->border, w), moved, w, true))
                    << what << " border exposed";
            }
            // Stops at the first window that fails, since one wrong clip tends to bring many
            // others with it.
            return ::testing::Test::HasFailure() ? WT_STOPWALKING : WT_WALKCHILDREN;
        });
        // Emptied on every check, also without before, or the next request would be charged with
        // these exposures.
        exposed.clear();
        borderExposed.clear();
    }
};

TEST_F(ValTreeStackTest, RandomStacksOwnTheirTopmostPixels) {
    for (unsigned seed = 1; seed <= 3 && !HasFailure(); seed++) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); };
        // Left unmapped while the stack is built, so its children become viewable together in the
        // single map below.
        Window* parent = Make(a, root, 3, 4, 90, 88, 1);
        std::vector<Window*> all;
        for (int i = 0; i < 260; i++) {
            // Positions and sizes let children stick out of the 90x88 parent on all sides, so its
            // edges must cut them. About one in four has a border.
            Window* w = Make(a, parent, pick(-6, 88), pick(-6, 86), pick(1, 24), pick(1, 24),
                             pick(0, 3) == 0 ? pick(1, 2) : 0);
            all.push_back(w);
            if (i % 9 == 0)
                for (int k = pick(1, 3); k-- > 0;) {
                    Window* c = Make(a, w, pick(-3, 12), pick(-3, 12), pick(1, 10), pick(1, 10),
                                     pick(0, 1));
                    MapWindow(c, a);
                    // Children of children join the list too, so the random requests reach both
                    // levels.
                    all.push_back(c);
                }
            if (pick(0, 9)) MapWindow(w, a);
        }
        // Leaves just the parent's mapping in the records for the first check.
        exposed.clear();
        borderExposed.clear();
        Owned before = Model(root);
        MapWindow(parent, a);
        Check(root, &before, "map seed " + std::to_string(seed));
        for (int op = 0; op < 40 && !HasFailure(); op++) {
            Window* w = all[static_cast<size_t>(pick(0, static_cast<int>(all.size()) - 1))];
            const int kind = pick(0, 8);
            before = Model(root);
            bool exposures = true;
            if (kind == 0 || kind == 1) {
                CARD32 mode[] = {static_cast<CARD32>(kind == 0 ? Above : Below)};
                ConfigureWindow(w, CWStackMode, mode, a);
            } else if (kind == 2) {
                // A negative position is sent as its two's complement: -10 becomes 0xFFFFFFF6 in
                // the CARD32.
                CARD32 v[] = {static_cast<CARD32>(pick(-10, 80)),
                              static_cast<CARD32>(pick(-10, 80))};
                ConfigureWindow(w, CWX | CWY, v, a);
            } else if (kind == 3) {
                CARD32 v[] = {static_cast<CARD32>(pick(1, 40)), static_cast<CARD32>(pick(1, 40))};
                ConfigureWindow(w, CWWidth | CWHeight, v, a);
                exposures = false; // bit gravity decides what a resize keeps
            } else if (kind == 4) {
                UnmapWindow(w, FALSE);
            } else if (kind == 5) {
                // The window may be mapped already. Nothing then becomes visible, and the model
                // expects no exposure.
                MapWindow(w, a);
            } else if (kind == 6) {
                CirculateWindow(parent, pick(0, 1) ? RaiseLowest : LowerHighest, a);
            } else if (kind == 7) {
                UnmapSubwindows(parent);
                // Each half is checked by itself, with a new model between, because the check has
                // emptied the records and the second request starts from the new state.
                Check(root, &before, "unmap subwindows");
                before = Model(root);
                MapSubwindows(parent, a);
            } else {
                // The children stay mapped but are no longer viewable, so mapping the parent again
                // must expose the whole tree anew.
                UnmapWindow(parent, FALSE);
                Check(root, &before, "unmap parent");
                before = Model(root);
                MapWindow(parent, a);
            }
            Check(root, exposures ? &before : nullptr,
                  "seed " + std::to_string(seed) + " op " + std::to_string(op) + " kind " +
                      std::to_string(kind));
        }
        FreeResource(parent->drawable.id, RT_NONE);
    }
}

// Mapping and unmapping all children at once when some are mapped already,
// scattered through the stack, and after moves and restacks between.
TEST_F(ValTreeStackTest, SubwindowsOfInterleavedStacksOwnTheirTopmostPixels) {
    for (unsigned seed = 1; seed <= 3 && !HasFailure(); seed++) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); };
        Window* parent = Make(a, root, 3, 4, 90, 88, 1);
        for (int i = 0; i < 300; i++) {
            Window* w = Make(a, parent, pick(-6, 88), pick(-6, 86), pick(1, 20), pick(1, 20),
                             pick(0, 3) == 0 ? pick(1, 2) : 0);
            if (i % 7 == 0)
                for (int k = pick(1, 3); k-- > 0;)
                    MapWindow(Make(a, w, pick(-3, 12), pick(-3, 12), pick(1, 10), pick(1, 10),
                                   pick(0, 1)),
                              a);
            if (pick(0, 1)) MapWindow(w, a);
        }
        MapWindow(parent, a);
        // The parent's map is not checked here, so its exposures are dropped.
        exposed.clear();
        borderExposed.clear();
        for (int round = 0; round < 8 && !HasFailure(); round++) {
            const std::string what =
                "seed " + std::to_string(seed) + " round " + std::to_string(round);
            // Read again each round because restacking changes the order of the siblings.
            std::vector<Window*> kids;
            for (Window* c = parent->firstChild; c; c = c->nextSib)
                kids.push_back(c);
            // A few moves and restacks, then a share of the children
            // flipped one by one: mapped and unmapped ones interleave.
            for (int k = pick(0, 3); k-- > 0;) {
                Window* w = kids[static_cast<size_t>(pick(0, static_cast<int>(kids.size()) - 1))];
                CARD32 v[] = {static_cast<CARD32>(pick(-10, 80)),
                              static_cast<CARD32>(pick(-10, 80)),
                              static_cast<CARD32>(pick(0, 1) ? Above : Below)};
                ConfigureWindow(w, CWX | CWY | CWStackMode, v, a);
            }
            for (Window* w : kids)
                if (pick(0, 2) == 0) {
                    if (w->mapped)
                        UnmapWindow(w, FALSE);
                    else
                        MapWindow(w, a);
                }
            // Several requests have run since the last check, and their exposures add up. No
            // single before fits them, so just the clips are compared and the records emptied.
            Check(root, nullptr, what + " flipped");
            Owned before = Model(root);
            // Even rounds map the children that are left and odd rounds unmap those that are
            // mapped, each from a mix made by the flips.
            if (round % 2)
                UnmapSubwindows(parent);
            else
                MapSubwindows(parent, a);
            Check(root, &before, what + (round % 2 ? " unmap subwindows" : " map subwindows"));
            // After an unmap of all, about half are mapped again one by one. The even rounds need
            // no such step, as the next flips unmap about a third.
            if (round % 2) {
                // Back to a mix, for the next map.
                for (Window* w : kids)
                    if (pick(0, 1)) MapWindow(w, a);
                Check(root, nullptr, what + " remapped");
            }
        }
        FreeResource(parent->drawable.id, RT_NONE);
    }
}

// Mapped windows that a child mapped over them meets in its corner pixel
// only, at every offset from a 10-pixel grid.
TEST_F(ValTreeStackTest, SubwindowsMeetingMappedOnesInOneCornerPixel) {
    Window* parent = Make(a, root, 0, 0, 100, 100);
    // Unmapped windows at the bottom of the stack, stacked on one spot clear of the pairs below,
    // which end before pixel 90. They raise the number that MapSubwindows has to map at once to 60
    // + 10 + 2 = 72.
    for (int i = 0; i < 60; i++)
        Make(a, parent, 90, 90, 10, 10);
    std::vector<std::pair<int, int>> at;
    for (int k = 0; k < 10; k++)
        at.push_back({20 * (k % 4) + k, 30 * (k / 4) + k});
    for (auto [x, y] : at)
        MapWindow(Make(a, parent, x, y, 10, 10), a);
    for (auto [x, y] : at)
        Make(a, parent, x + 9, y + 9, 10, 10);
    for (int i = 0; i < 2; i++)
        Make(a, parent, 90, 90, 10, 10);
    MapWindow(parent, a);
    exposed.clear();
    borderExposed.clear();
    Owned before = Model(root);
    // The ten windows mapped earlier must each lose their corner pixel here and gain no exposure.
    MapSubwindows(parent, a);
    Check(root, &before, "corners");
    FreeResource(parent->drawable.id, RT_NONE);
}

} // namespace
