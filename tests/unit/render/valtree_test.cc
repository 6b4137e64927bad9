// Tree validation and exposures on the test screen: clip lists against
// region arithmetic, visibility, Expose rectangles, gravity, graphics
// exposures.
#include "support/window_screen.h"
#include "unit/region/region_model.h"

namespace {

using namespace tsupport;

class ValTreeTest : public WindowFixture {
  protected:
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
    void ExpectRegion(Region* actual, std::initializer_list<Box> boxes, const char* what) {
        Region* want = BoxesRegion(boxes);
        EXPECT_TRUE(SameRegion(actual, want)) << what;
        miRegionDestroy(want);
    }
};

TEST_F(ValTreeTest, ClipListsOfOverlappingWindowsAreRegionDifferences) {
    Window* low = MakeMapped(a, root, 10, 10, 40, 40, 2);
    Window* high = MakeMapped(a, root, 30, 30, 40, 40);
    Window* child = MakeMapped(a, low, 0, 0, 10, 10);
    // low's inside (12,12)-(52,52) minus high (30,30)-(70,70) minus child (12,12)-(22,22).
    Region* want = BoxesRegion({{12, 12, 52, 52}});
    Region* sub = BoxesRegion({{30, 30, 70, 70}, {12, 12, 22, 22}});
    miSubtract(want, want, sub);
    EXPECT_TRUE(SameRegion(&low->clipList, want));
    ExpectRegion(&high->clipList, {{30, 30, 70, 70}}, "high");
    Region* bc = BoxesRegion({{10, 10, 54, 54}});
    Region* hi = BoxesRegion({{30, 30, 70, 70}});
    miSubtract(bc, bc, hi);
    EXPECT_TRUE(SameRegion(&low->borderClip, bc));
    // The root keeps what no child covers.
    Region* rootWant = BoxesRegion({{0, 0, 100, 100}});
    Region* kids = BoxesRegion({{10, 10, 54, 54}, {30, 30, 70, 70}});
    miSubtract(rootWant, rootWant, kids);
    EXPECT_TRUE(SameRegion(&root->clipList, rootWant));
    ExpectRegion(&child->clipList, {{12, 12, 22, 22}}, "child");
    for (Region* r : {want, sub, bc, hi, rootWant, kids})
        miRegionDestroy(r);
}

TEST_F(ValTreeTest, VisibilityStatesAndNotify) {
    Window* low = Make(a, root, 10, 10, 20, 20);
    Select(low, b, VisibilityChangeMask);
    MapWindow(low, a);
    EXPECT_EQ(low->visibility, VisibilityUnobscured);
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
    MakeMapped(a, root, 20, 20, 30, 30);
    delivered.clear();
    CARD32 above[] = {Above};
    ConfigureWindow(low, CWStackMode, above, a);
    got = Of(ExposeBoxes(b, low));
    ExpectRegion(got, {{10, 10, 30, 30}}, "raise");
    miRegionDestroy(got);
}

TEST_F(ValTreeTest, MovingCopiesVisiblePixelsAndExposesOnlyWhatWasHidden) {
    Window* w = Make(a, root, 10, 10, 20, 20);
    Select(w, b, ExposureMask);
    MapWindow(w, a);
    // Half of w lies under a window above it.
    MakeMapped(a, root, 20, 0, 40, 40);
    delivered.clear();
    wcounters = WindowCounters{};
    CARD32 v[] = {50, 50};
    ConfigureWindow(w, CWX | CWY, v, a);
    EXPECT_EQ(wcounters.copyWindowCalls, 1);
    EXPECT_EQ(wcounters.lastCopyFrom.x, 10);
    Region* got = Of(ExposeBoxes(b, w));
    ExpectRegion(got, {{10, 0, 20, 20}}, "move");
    miRegionDestroy(got);
}

TEST_F(ValTreeTest, ExposeCountsDescendAndLargeSeriesBecomeExtents) {
    Window* w = Make(a, root, 0, 0, 60, 60);
    MapWindow(w, a);
    Select(w, b, ExposureMask);
    // A comb of 30 rectangles.
    Region* comb = miRegionCreate(nullptr, 1);
    for (int i = 0; i < 30; i++) {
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
    EXPECT_EQ(boxes[0], (Box{0, 0, 59, 30}));
    EXPECT_EQ(counts, (std::vector<int>{0}));
    delivered.clear();
    Region* three = BoxesRegion({{0, 0, 5, 5}, {10, 10, 15, 15}, {20, 20, 25, 25}});
    miWindowExposures(w, three, nullptr);
    ExposeBoxes(b, w, &counts);
    EXPECT_EQ(counts, (std::vector<int>{0, 2, 1, 0}));
    miRegionDestroy(comb);
    miRegionDestroy(three);
}

TEST_F(ValTreeTest, BitGravityDecidesWhatAResizeExposes) {
    for (unsigned gravity : {NorthWestGravity, ForgetGravity}) {
        Window* w = Make(a, root, 10, 10, 20, 20);
        CARD32 g = gravity;
        ChangeWindowAttributes(w, CWBitGravity, &g, a);
        Select(w, b, ExposureMask);
        MapWindow(w, a);
        delivered.clear();
        CARD32 v[] = {30, 25};
        ConfigureWindow(w, CWWidth | CWHeight, v, a);
        Region* got = Of(ExposeBoxes(b, w));
        if (gravity == NorthWestGravity)
            ExpectRegion(got, {{20, 0, 30, 25}, {0, 20, 20, 25}}, "northwest");
        else
            ExpectRegion(got, {{0, 0, 30, 25}}, "forget");
        miRegionDestroy(got);
        FreeResource(w->drawable.id, RT_NONE);
    }
}

TEST_F(ValTreeTest, GraphicsExposuresOfCopies) {
    Window* w = MakeMapped(a, root, 0, 0, 50, 50);
    MakeMapped(a, root, 20, 0, 30, 50); // covers w's right part
    int status;
    GC* gc = CreateGC(&w->drawable, 0, nullptr, &status);
    ASSERT_NE(gc, nullptr);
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
    miClearToBackground(w, 20, 25, 0, 0, TRUE);
    Region* got = Of(ExposeBoxes(b, w));
    ExpectRegion(got, {{20, 25, 30, 30}}, "clear");
    miRegionDestroy(got);
}

TEST_F(ValTreeTest, BorderChangesRepaintTheBorder) {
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

} // namespace
