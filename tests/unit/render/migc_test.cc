// The framebuffers' shared GC functions: client clips of every kind, clip
// copies, GC destruction, ops copies and the composite clip of windows and
// pixmaps.
#include "base/protocol.h"
#include "core/resource/dixutils.h"
#include "render/migc.h"
#include "support/test_screen.h"

using namespace tsupport;

namespace {

// The casts are needed because brace initialisation refuses to narrow an int. Coordinates passed
// in must therefore fit a signed 16-bit value.
Box B(int x1, int y1, int x2, int y2) {
    return {static_cast<INT16>(x1), static_cast<INT16>(y1), static_cast<INT16>(x2),
            static_cast<INT16>(y2)};
}

// The rectangle count matters as much as the extents. The fixture's clip list is L-shaped, made of
// two rectangles, yet its extents are (10, 20)-(40, 50) just like the whole window, so comparing
// extents alone would take one for the other.
bool IsBox(const Region* r, Box b) {
    return RegionNumRects(r) == 1 && r->extents.x1 == b.x1 && r->extents.y1 == b.y1 &&
           r->extents.x2 == b.x2 && r->extents.y2 == b.y2;
}

class MiGC : public TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        // A window at (10, 20), 30 x 30, its top-right quarter covered by a
        // child: the clip list lacks it, the border clip does not.
        win.drawable.type = DrawableWindow;
        win.drawable.depth = 8;
        win.drawable.pScreen = pScreen;
        win.drawable.x = 10;
        win.drawable.y = 20;
        win.drawable.width = win.drawable.height = 30;
        // A fresh serial number is how a drawable tells a GC that it has changed. Tests take a new
        // one to force a recompute without touching any GC component.
        win.drawable.serialNumber = NextSerialNumber();
        Box whole = B(10, 20, 40, 50), covered = B(25, 20, 40, 35);
        miRegionInit(&win.winSize, &whole, 1);
        miRegionInit(&win.borderClip, &whole, 1);
        miRegionInit(&win.clipList, &whole, 1);
        Region child;
        miRegionInit(&child, &covered, 1);
        // What remains is (10, 20)-(25, 35) beside the child and (10, 35)-(40, 50) below it.
        miSubtract(&win.clipList, &win.clipList, &child);
        miRegionUninit(&child);
        int status;
        pGC = CreateGC(&win.drawable, 0, nullptr, &status);
        ASSERT_NE(pGC, nullptr);
    }
    void TearDown() override {
        // The GC goes before the window's regions because its composite clip may be a borrowed
        // pointer to clipList. Tests that free the GC themselves set pGC to null so that it is not
        // freed twice here.
        if (pGC) FreeGC(pGC, 0);
        miRegionUninit(&win.winSize);
        miRegionUninit(&win.borderClip);
        miRegionUninit(&win.clipList);
        TestScreenFixture::TearDown();
    }
    FbGCPrivate* Priv() { return miGetGCPrivate(pGC); }
    void ClipRect(int x, int y, int w, int h, int xorg, int yorg) {
        Rectangle r = {static_cast<INT16>(x), static_cast<INT16>(y), static_cast<CARD16>(w),
                       static_cast<CARD16>(h)};
        // The rectangle is relative to the clip origin (xorg, yorg), which is in turn relative to
        // the drawable. A failed ASSERT leaves this helper but does not stop the calling test.
        ASSERT_EQ(SetClipRects(pGC, xorg, yorg, 1, &r, Unsorted), Success);
    }

    Window win{};
    GC* pGC = nullptr;
};

TEST_F(MiGC, ClipByChildrenBorrowsTheClipList) {
    ValidateGC(&win.drawable, pGC);
    // Comparing addresses rather than contents proves that no copy was made. The cleared
    // freeCompClip records that the GC does not own the region.
    EXPECT_EQ(Priv()->pCompositeClip, &win.clipList);
    EXPECT_FALSE(Priv()->freeCompClip);
    // Freeing the GC must leave the window's own region alone.
}

TEST_F(MiGC, IncludeInferiorsOwnsANewRegionAndReplacesItOnRecompute) {
    CARD32 v = IncludeInferiors;
    ChangeGC(pGC, GCSubwindowMode, &v);
    ValidateGC(&win.drawable, pGC);
    Region* first = Priv()->pCompositeClip;
    EXPECT_TRUE(Priv()->freeCompClip);
    EXPECT_TRUE(IsBox(first, B(10, 20, 40, 50))) << "children do not clip it";
    // Nothing in the GC changes here, so the new serial number alone makes the next validation
    // compute the clip again.
    win.drawable.serialNumber = NextSerialNumber();
    ValidateGC(&win.drawable, pGC); // the old one is destroyed (leak check)
    EXPECT_TRUE(Priv()->freeCompClip);
    // Going back to a borrowed clip has to drop the owned region and clear the flag. With the flag
    // left set, freeing the GC would destroy the window's own clip list.
    v = ClipByChildren;
    ChangeGC(pGC, GCSubwindowMode, &v);
    ValidateGC(&win.drawable, pGC);
    EXPECT_EQ(Priv()->pCompositeClip, &win.clipList);
    EXPECT_FALSE(Priv()->freeCompClip);
}

TEST_F(MiGC, WindowClientClipIsPlacedAtTheWindowAndClipOrigin) {
    ClipRect(0, 0, 20, 20, 20, 0); // covers (30, 20)-(50, 40) on the screen
    ValidateGC(&win.drawable, pGC);
    Region* comp = Priv()->pCompositeClip;
    EXPECT_TRUE(Priv()->freeCompClip);
    // From x 30 rightwards the clip list starts at y 35, below the child. Cutting it with (30,
    // 20)-(50, 40) leaves x 30 to 40 and y 35 to 40.
    EXPECT_TRUE(IsBox(comp, B(30, 35, 40, 40))) << "clip list (without the child) and client clip";
    auto* client = static_cast<Region*>(pGC->clientClip);
    // The client clip is stored relative to its origin. If validation left it in screen
    // coordinates, each recompute would shift it by another (30, 20).
    EXPECT_TRUE(IsBox(client, B(0, 0, 20, 20))) << "the client clip is moved back";
    // Recomputing writes into the region the GC already owns.
    win.drawable.serialNumber = NextSerialNumber();
    ValidateGC(&win.drawable, pGC);
    EXPECT_EQ(Priv()->pCompositeClip, comp);
}

TEST_F(MiGC, IncludeInferiorsWithClientClip) {
    CARD32 v = IncludeInferiors;
    ChangeGC(pGC, GCSubwindowMode, &v);
    ClipRect(0, 0, 20, 20, 20, 0);
    ValidateGC(&win.drawable, pGC);
    // The child does not count in this mode, so the full window (10, 20)-(40, 50) meets the client
    // clip (30, 20)-(50, 40) and the top edge stays at 20 instead of 35.
    EXPECT_TRUE(IsBox(Priv()->pCompositeClip, B(30, 20, 40, 40)));
    win.drawable.serialNumber = NextSerialNumber();
    ValidateGC(&win.drawable, pGC); // owned old clip, temporary window region freed
    EXPECT_TRUE(IsBox(Priv()->pCompositeClip, B(30, 20, 40, 40)));
}

TEST_F(MiGC, PixmapClipIsThePixmapBoxWithTheClientClipAtItsOrigin) {
    // The client clip is 10 x 10 at origin (5, 7), thus (5, 7)-(15, 17). A 20 x 20 pixmap holds
    // all of it, while a 12 x 12 one cuts it at 12 on both axes.
    struct Case {
        int w, h;
        Box expect;
    } cases[] = {{20, 20, B(5, 7, 15, 17)}, {12, 12, B(5, 7, 12, 12)}};
    for (const Case& c : cases) {
        Pixmap* p = TestCreatePixmap(pScreen, c.w, c.h, 8);
        ClipRect(0, 0, 10, 10, 5, 7);
        ValidateGC(&p->drawable, pGC);
        EXPECT_TRUE(IsBox(Priv()->pCompositeClip, c.expect)) << c.w;
        EXPECT_TRUE(Priv()->freeCompClip);
        // The composite clip belongs to the GC and not to the pixmap, so it stays valid after this
        // and can be compared further down.
        TestDestroyPixmap(p);
    }
    // Without a client clip: the whole pixmap, reset in place.
    ASSERT_EQ(SetClipRects(pGC, 0, 0, 0, nullptr, Unsorted), Success);
    // Setting zero rectangles gives an empty clip that lets nothing through. Removing the clip
    // altogether takes a clip mask of None.
    CARD32 none = None;
    ChangeGC(pGC, GCClipMask, &none);
    Pixmap* p = TestCreatePixmap(pScreen, 9, 4, 8);
    Region* before = Priv()->pCompositeClip;
    ValidateGC(&p->drawable, pGC);
    // The region already owned is given a new box, so its address stays the same.
    EXPECT_EQ(Priv()->pCompositeClip, before);
    EXPECT_TRUE(IsBox(before, B(0, 0, 9, 4)));
    TestDestroyPixmap(p);
}

TEST_F(MiGC, PixmapsBeyondTheLargestCoordinateAreCutAtIt) {
    // The drawable is filled in by hand, so no pixel storage of this size is needed.
    Drawable big{};
    big.type = DrawablePixmap;
    big.depth = 8;
    big.pScreen = pScreen;
    // 40000 does not fit a signed 16-bit coordinate. A plain conversion would turn it into -25536
    // and yield an inverted box, hence the cut at RegionMaxCoord.
    big.width = 40000;
    big.height = 5;
    big.serialNumber = NextSerialNumber();
    ValidateGC(&big, pGC);
    EXPECT_TRUE(IsBox(Priv()->pCompositeClip, B(0, 0, RegionMaxCoord, 5)));
}

TEST_F(MiGC, ClipKindsAllBecomeRegionOrNone) {
    // Rectangles: a region, and the array is freed (leak check).
    auto* rects = XallocArray<Rectangle>(2);
    // Both rectangles share one band and are sorted by x, as ClipYXBanded promises. The gap
    // between x 2 and x 4 keeps them from merging, so the region must count two.
    rects[0] = {0, 0, 2, 2};
    rects[1] = {4, 0, 2, 2};
    // Cleared so that the exact comparison below sees just the bits ChangeClip sets.
    pGC->stateChanges = 0;
    pGC->funcs->ChangeClip(pGC, ClipYXBanded, rects, 2);
    EXPECT_EQ(pGC->clientClipType, ClipRegion);
    EXPECT_EQ(RegionNumRects(static_cast<Region*>(pGC->clientClip)), 2);
    EXPECT_EQ(pGC->stateChanges, GCClipMask);
    // A pixmap: its set bits, and the reference handed over is dropped.
    Pixmap* bits = TestCreatePixmap(pScreen, 3, 3, 1);
    SetPixel(bits, 1, 1, 1);
    // ChangeClip consumes one reference. The extra one is for it, and the test keeps its own, so
    // the count must return to 1.
    bits->refcnt++;
    pGC->funcs->ChangeClip(pGC, ClipPixmap, bits, 0);
    EXPECT_EQ(pGC->clientClipType, ClipRegion);
    EXPECT_TRUE(IsBox(static_cast<Region*>(pGC->clientClip), B(1, 1, 2, 2)));
    EXPECT_EQ(bits->refcnt, 1);
    // A region is taken as it is.
    Box b = B(0, 0, 1, 1);
    // Ownership passes to the GC with the call, so the test does not destroy this region itself.
    Region* r = miRegionCreate(&b, 1);
    pGC->funcs->ChangeClip(pGC, ClipRegion, r, 0);
    EXPECT_EQ(pGC->clientClip, r);
    pGC->funcs->ChangeClip(pGC, ClipNone, nullptr, 0);
    EXPECT_EQ(pGC->clientClipType, ClipNone);
    EXPECT_EQ(pGC->clientClip, nullptr);
    // No region from the bitmap: unclipped.
    pScreen->BitmapToRegion = [](Pixmap*) -> Region* { return nullptr; };
    // The reference handed over must be dropped on this path too, even though no clip results from
    // it.
    bits->refcnt++;
    pGC->funcs->ChangeClip(pGC, ClipPixmap, bits, 0);
    EXPECT_EQ(pGC->clientClipType, ClipNone);
    EXPECT_EQ(bits->refcnt, 1);
    TestDestroyPixmap(bits);
}

TEST_F(MiGC, DestroyClipReleasesAPixmapClip) {
    Pixmap* bits = TestCreatePixmap(pScreen, 2, 2, 1);
    // The fields are written directly because ChangeClip would turn the pixmap into a region at
    // once. The reference from creation becomes the GC's, so destroying the clip must bring the
    // live count to zero.
    pGC->clientClip = bits;
    pGC->clientClipType = ClipPixmap;
    pGC->stateChanges = 0;
    miDestroyClip(pGC);
    EXPECT_EQ(counters.livePixmaps, 0);
    EXPECT_EQ(pGC->clientClipType, ClipNone);
    EXPECT_EQ(pGC->stateChanges, 0u) << "the change mask is not touched";
}

TEST_F(MiGC, CopyClipGivesAnIndependentRegion) {
    ClipRect(1, 2, 3, 4, 0, 0);
    int status;
    GC* dst = CreateGC(&win.drawable, 0, nullptr, &status);
    miCopyClip(dst, pGC);
    ASSERT_EQ(dst->clientClipType, ClipRegion);
    EXPECT_NE(dst->clientClip, pGC->clientClip);
    // The source is freed before the copy is read, so a shared region would show up as a use after
    // free.
    FreeGC(pGC, 0);
    pGC = nullptr;
    EXPECT_TRUE(IsBox(static_cast<Region*>(dst->clientClip), B(1, 2, 4, 6)));
    // Copying from a GC without a clip removes the destination's.
    GC* plain = CreateGC(&win.drawable, 0, nullptr, &status);
    miCopyClip(dst, plain);
    EXPECT_EQ(dst->clientClipType, ClipNone);
    FreeGC(plain, 0);
    FreeGC(dst, 0);
}

TEST_F(MiGC, DestroyGCReleasesRotatedPixmapAndOwnedClip) {
    Priv()->pRotatedPixmap = TestCreatePixmap(pScreen, 2, 2, 8);
    CARD32 v = IncludeInferiors;
    ChangeGC(pGC, GCSubwindowMode, &v);
    ValidateGC(&win.drawable, pGC);
    // The copied table is marked as belonging to this GC, which makes FreeGC release it along with
    // the rest.
    pGC->ops = miCreateGCOps(pGC->ops);
    FreeGC(pGC, 0); // leak check covers the region and the ops copy
    pGC = nullptr;
    EXPECT_EQ(counters.livePixmaps, 0);
}

TEST_F(MiGC, OpsCopiesAreFreedAndSharedTablesNot) {
    GCOps* copy = miCreateGCOps(&testOps);
    EXPECT_EQ(copy->devPrivate.val, 1);
    EXPECT_EQ(copy->PolyFillRect, testOps.PolyFillRect);
    EXPECT_EQ(testOps.devPrivate.val, 0) << "the prototype is left as it was";
    miDestroyGCOps(copy);
    // The table comes from Xalloc because miDestroyGCOps will free it. A non-zero devPrivate.val,
    // be it 1 or 2, marks a table as freeable, and 0 marks a shared one.
    auto* accel = static_cast<GCOps*>(Xalloc(sizeof(GCOps)));
    *accel = testOps;
    accel->devPrivate.val = 2;
    miDestroyGCOps(accel); // freed: the leak checker would see it otherwise
    GCOps before = testOps;
    // testOps is static and carries 0, so the call must leave it alone.
    miDestroyGCOps(&testOps);
    EXPECT_EQ(testOps.PolyFillRect, before.PolyFillRect);
}

} // namespace
