// Machine-independent screen set-up: the slots and fields it fills, the
// screen pixmap, the pixmap header, closing, the zero-line bias and the
// shared GC private index.
#include "core/resource/dixutils.h"
#include "render/miscreen.h"
#include "render/miwindow.h"
#include "support/test_screen.h"

using namespace tsupport;

namespace {

// Runs miScreenInit on the test screen with a small frame buffer. What devPrivate holds changes on
// the way: first the set-up parameters, then, after CreateScreenResources, the screen pixmap or
// the bare frame pointer.
class MiScreen : public TestScreenFixture {
  protected:
    // Here width is the length of a frame-buffer line in pixels, which may differ from the visible
    // xsize. A width of 0 means that no screen pixmap is made.
    Bool Init(int width, int xsize = 1024, int ysize = 768, int dpi = 75) {
        return miScreenInit(pScreen, frame, xsize, ysize, dpi, dpi, width, 8, 2, depths, 0x21, 1,
                            &visual, nullptr);
    }
    // A test that has already closed the screen must set CloseScreen to null, or the screen is
    // closed a second time here.
    void TearDown() override {
        // Whatever the device private holds now is released as at the end
        // of a generation.
        if (pScreen->CloseScreen) pScreen->CloseScreen(0, pScreen);
        TestScreenFixture::TearDown();
    }
    // This is smaller than the default 1024 by 768 screen, which is enough because the tests only
    // compare its address. The one screen pixmap built over it needs 400 bytes by 32 rows, 12800
    // of the 16384 bytes.
    CARD32 frame[64 * 64]{};
    Visual visual{0x21, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0};
};

// Stands for a close procedure installed by the caller. It releases nothing, and TearDown really
// calls it when it is left in the slot.
Bool CallerClose(int, Screen*) {
    return TRUE;
}
Bool CallerCreateWindow(Window*) {
    return TRUE;
}

TEST_F(MiScreen, MillimetresRoundToTheNearest) {
    // The size is pixels * 25.4 / dpi: 1024 at 75 gives 346.8 and rounds up to 347, while 768
    // gives 260.1 and rounds down to 260. One pixel at 254 dpi is 0.1 mm and comes out as 0.
    struct Case {
        int pixels, dpi, mm;
    } cases[] = {{1024, 75, 347}, {768, 75, 260}, {1280, 100, 325}, {1, 254, 0}, {10, 254, 1}};
    for (const Case& c : cases) {
        // Width 0 makes the resources step below leave the bare frame pointer in devPrivate, so no
        // pixmap is left over when the next round sets up the same screen again.
        ASSERT_TRUE(Init(0, c.pixels, c.pixels, c.dpi));
        EXPECT_EQ(pScreen->mmWidth, c.mm) << c.pixels << " at " << c.dpi;
        EXPECT_EQ(pScreen->mmHeight, c.mm);
        ASSERT_TRUE(pScreen->CreateScreenResources(pScreen));
    }
}

TEST_F(MiScreen, FillsItsFieldsAndSlots) {
    // Both values are planted before set-up, so the checks below show that miScreenInit leaves
    // them alone.
    pScreen->whitePixel = 77;
    pScreen->CreateWindow = CallerCreateWindow;
    ASSERT_TRUE(Init(64));
    EXPECT_EQ(pScreen->width, 1024);
    EXPECT_EQ(pScreen->height, 768);
    EXPECT_EQ(pScreen->numDepths, 2);
    EXPECT_EQ(pScreen->rootDepth, 8);
    EXPECT_EQ(pScreen->allowedDepths, depths);
    EXPECT_EQ(pScreen->rootVisual, 0x21u);
    EXPECT_EQ(pScreen->numVisuals, 1);
    EXPECT_EQ(pScreen->visuals, &visual);
    EXPECT_EQ(pScreen->minInstalledCmaps, 1);
    EXPECT_EQ(pScreen->maxInstalledCmaps, 1);
    EXPECT_EQ(pScreen->backingStoreSupport, Always);
    EXPECT_EQ(pScreen->saveUnderSupport, NotUseful);
    EXPECT_EQ(pScreen->whitePixel, 77u) << "colours stay the caller's";
    EXPECT_EQ(pScreen->CreateWindow, CallerCreateWindow) << "window procedures stay the caller's";

    // These slots are expected to be null after set-up, so code that calls through them has to
    // test them first.
    EXPECT_EQ(pScreen->PointerNonInterestBox, nullptr);
    EXPECT_EQ(pScreen->SourceValidate, nullptr);
    EXPECT_EQ(pScreen->PostValidateTree, nullptr);
    EXPECT_EQ(pScreen->ClipNotify, nullptr);
    EXPECT_EQ(pScreen->ReparentWindow, nullptr);
    EXPECT_EQ(pScreen->CloseScreen, miCloseScreen);
    EXPECT_EQ(pScreen->CreateScreenResources, miCreateScreenResources);
    EXPECT_EQ(pScreen->ModifyPixmapHeader, miModifyPixmapHeader);
    EXPECT_EQ(pScreen->ValidateTree, miValidateTree);
    EXPECT_EQ(pScreen->WindowExposures, miWindowExposures);
    EXPECT_EQ(pScreen->ClearToBackground, miClearToBackground);
    EXPECT_EQ(pScreen->SendGraphicsExpose, miSendGraphicsExpose);
    EXPECT_EQ(pScreen->BitmapToRegion, MemScreenProcs().BitmapToRegion)
        << "the framebuffer's stays";

    // The slots have different signatures, so each pair is cast to plain pointers to fit one
    // table. Only addresses are compared; nothing is called through them.
    const std::pair<const void*, const void*> regionSlots[] = {
        {reinterpret_cast<const void*>(pScreen->RegionCreate),
         reinterpret_cast<const void*>(miRegionCreate)},
        {reinterpret_cast<const void*>(pScreen->RegionInit),
         reinterpret_cast<const void*>(miRegionInit)},
        {reinterpret_cast<const void*>(pScreen->RegionCopy),
         reinterpret_cast<const void*>(miRegionCopy)},
        {reinterpret_cast<const void*>(pScreen->RegionDestroy),
         reinterpret_cast<const void*>(miRegionDestroy)},
        {reinterpret_cast<const void*>(pScreen->RegionUninit),
         reinterpret_cast<const void*>(miRegionUninit)},
        {reinterpret_cast<const void*>(pScreen->Intersect),
         reinterpret_cast<const void*>(miIntersect)},
        {reinterpret_cast<const void*>(pScreen->Union), reinterpret_cast<const void*>(miUnion)},
        {reinterpret_cast<const void*>(pScreen->Subtract),
         reinterpret_cast<const void*>(miSubtract)},
        {reinterpret_cast<const void*>(pScreen->Inverse), reinterpret_cast<const void*>(miInverse)},
        {reinterpret_cast<const void*>(pScreen->RegionReset),
         reinterpret_cast<const void*>(miRegionReset)},
        {reinterpret_cast<const void*>(pScreen->TranslateRegion),
         reinterpret_cast<const void*>(miTranslateRegion)},
        {reinterpret_cast<const void*>(pScreen->RectIn), reinterpret_cast<const void*>(miRectIn)},
        {reinterpret_cast<const void*>(pScreen->PointInRegion),
         reinterpret_cast<const void*>(miPointInRegion)},
        {reinterpret_cast<const void*>(pScreen->RegionNotEmpty),
         reinterpret_cast<const void*>(miRegionNotEmpty)},
        {reinterpret_cast<const void*>(pScreen->RegionEmpty),
         reinterpret_cast<const void*>(miRegionEmpty)},
        {reinterpret_cast<const void*>(pScreen->RegionExtents),
         reinterpret_cast<const void*>(miRegionExtents)},
        {reinterpret_cast<const void*>(pScreen->RegionAppend),
         reinterpret_cast<const void*>(miRegionAppend)},
        {reinterpret_cast<const void*>(pScreen->RegionValidate),
         reinterpret_cast<const void*>(miRegionValidate)},
        {reinterpret_cast<const void*>(pScreen->RectsToRegion),
         reinterpret_cast<const void*>(miRectsToRegion)},
    };
    // A failure names only the position in the table, counted from 0: slot 5 is Intersect. Adding
    // a pair in the middle shifts the numbers after it.
    for (size_t i = 0; i < std::size(regionSlots); i++)
        EXPECT_EQ(regionSlots[i].first, regionSlots[i].second) << "region slot " << i;

    EXPECT_EQ(pScreen->MarkWindow, miMarkWindow);
    EXPECT_EQ(pScreen->MarkOverlappedWindows, miMarkOverlappedWindows);
    EXPECT_EQ(pScreen->ChangeSaveUnder, miChangeSaveUnder);
    EXPECT_EQ(pScreen->PostChangeSaveUnder, miPostChangeSaveUnder);
    EXPECT_EQ(pScreen->MoveWindow, miMoveWindow);
    // The slot and its procedure differ in name here: resizing goes to the routine that also
    // slides the window.
    EXPECT_EQ(pScreen->ResizeWindow, miSlideAndSizeWindow);
    EXPECT_EQ(pScreen->GetLayerWindow, miGetLayerWindow);
    EXPECT_EQ(pScreen->HandleExposures, miHandleValidateExposures);
    EXPECT_EQ(pScreen->ChangeBorderWidth, miChangeBorderWidth);
    EXPECT_EQ(pScreen->SetShape, miSetShape);
    EXPECT_EQ(pScreen->MarkUnrealizedWindow, miMarkUnrealizedWindow);

    // These two are asserted, not just expected, because both are called through a few lines down.
    ASSERT_NE(pScreen->BlockHandler, nullptr);
    ASSERT_NE(pScreen->WakeupHandler, nullptr);
    EXPECT_EQ(pScreen->blockData, nullptr);
    EXPECT_EQ(pScreen->wakeupData, nullptr);
    pScreen->BlockHandler(0, nullptr, nullptr, nullptr); // no-ops
    pScreen->WakeupHandler(0, nullptr, 0, nullptr);

    // CreateScreenResources has not run yet, so devPrivate still points to the parameters. After
    // it has run this cast would be wrong.
    auto* params = static_cast<ScreenInitParams*>(pScreen->devPrivate);
    EXPECT_EQ(params->pbits, frame);
    EXPECT_EQ(params->width, 64);
    // The test sets no bias of its own, so this is the value in place after set-up.
    EXPECT_EQ(miGetZeroLineBias(pScreen), 0xd8u);
}

TEST_F(MiScreen, ScreenPixmapWrapsTheFrameBuffer) {
    // The line width of 100 differs from the visible 64 on purpose: a line must take 100 * 32 / 8
    // = 400 bytes, where the visible width would give 256.
    ASSERT_TRUE(Init(100, 64, 32));
    ASSERT_TRUE(pScreen->CreateScreenResources(pScreen));
    auto* p = static_cast<Pixmap*>(pScreen->devPrivate);
    EXPECT_EQ(p->drawable.width, 64);
    EXPECT_EQ(p->drawable.height, 32);
    EXPECT_EQ(p->drawable.depth, 8);
    // The test screen keeps depth 8 in 32-bit pixels: the format's size, not the depth.
    EXPECT_EQ(p->drawable.bitsPerPixel, 32);
    EXPECT_EQ(p->devKind, 400) << "a line of the frame-buffer width in 32-bit pixels";
    EXPECT_EQ(p->devPrivate.ptr, frame);
    EXPECT_EQ(p->refcnt, 1);
    EXPECT_EQ(counters.livePixmaps, 1);
    // Closing destroys the screen pixmap, which brings the live count back to 0.
    EXPECT_TRUE(miCloseScreen(0, pScreen));
    EXPECT_EQ(counters.livePixmaps, 0);
    // The screen is closed already, so TearDown must find no procedure to call.
    pScreen->CloseScreen = nullptr;
}

TEST_F(MiScreen, WithoutFrameBufferWidthTheBarePointerIsKept) {
    // Set before set-up: with width 0 the caller's procedure stays, whereas a nonzero width
    // replaces it with miCloseScreen.
    pScreen->CloseScreen = CallerClose;
    ASSERT_TRUE(Init(0));
    EXPECT_EQ(pScreen->CloseScreen, CallerClose);
    ASSERT_TRUE(pScreen->CreateScreenResources(pScreen));
    EXPECT_EQ(pScreen->devPrivate, frame);
    EXPECT_EQ(counters.livePixmaps, 0);
}

// Covers both points of failure: no pixmap can be created, or one is created but its header cannot
// be set. The parameters must survive each, since the second attempt here and the final close
// still use them.
TEST_F(MiScreen, FailedScreenPixmapKeepsTheParameters) {
    ASSERT_TRUE(Init(64));
    pointer params = pScreen->devPrivate;
    counters.failCreatePixmap = true;
    EXPECT_FALSE(pScreen->CreateScreenResources(pScreen));
    EXPECT_EQ(pScreen->devPrivate, params);
    counters.failCreatePixmap = false;
    // Creation succeeds this time and the header step fails, so the new pixmap has to be destroyed
    // before the call returns.
    pScreen->ModifyPixmapHeader = [](Pixmap*, int, int, int, int, int, pointer) -> Bool {
        return FALSE;
    };
    EXPECT_FALSE(pScreen->CreateScreenResources(pScreen));
    EXPECT_EQ(pScreen->devPrivate, params);
    EXPECT_EQ(counters.livePixmaps, 0) << "the unusable pixmap is not lost";
}

TEST_F(MiScreen, ClosingBeforeResourcesFreesTheParameters) {
    ASSERT_TRUE(Init(64));
    // The parameters are no pixmap: closing frees them instead.
    EXPECT_TRUE(pScreen->CloseScreen(0, pScreen));
    // The pointer is cleared as well as freed, so nothing can reach the released block through
    // devPrivate.
    EXPECT_EQ(pScreen->devPrivate, nullptr);
    pScreen->CloseScreen = nullptr;
}

TEST_F(MiScreen, ModifyPixmapHeaderSetsEveryField) {
    EXPECT_FALSE(miModifyPixmapHeader(nullptr, 1, 1, 1, 1, 4, nullptr));
    Pixmap* p = TestCreatePixmap(pScreen, 2, 2, 8);
    // Stale values are planted in id, x and refcnt so that the checks can tell a reset field from
    // one left untouched.
    p->drawable.id = 99;
    p->drawable.x = 5;
    p->refcnt = 7;
    // With the counter at its limit, a plain increment would give MaxSerialNumber + 1; the header
    // must take the restarted value instead.
    globalSerialNumber = MaxSerialNumber;
    char data[4];
    // The numbers all differ, so two swapped fields would show. The header claims 3 rows of 12
    // bytes over a 4-byte array, so the pixels must not be touched; only the address is compared.
    ASSERT_TRUE(miModifyPixmapHeader(p, 9, 3, 4, 8, 12, data));
    EXPECT_EQ(p->drawable.width, 9);
    EXPECT_EQ(p->drawable.height, 3);
    EXPECT_EQ(p->drawable.depth, 4);
    EXPECT_EQ(p->drawable.bitsPerPixel, 8);
    EXPECT_EQ(p->drawable.id, 0u);
    EXPECT_EQ(p->drawable.x, 0);
    EXPECT_EQ(p->drawable.serialNumber, 1u) << "the serial number restarts at 1";
    EXPECT_EQ(p->devKind, 12);
    EXPECT_EQ(p->refcnt, 1);
    EXPECT_EQ(p->devPrivate.ptr, data);
    TestDestroyPixmap(p);
}

TEST_F(MiScreen, ZeroLineBiasIndexIsRenewedEachGeneration) {
    miSetZeroLineBias(pScreen, 0x12);
    int first = miZeroLineScreenIndex;
    ASSERT_GE(first, 0);
    EXPECT_EQ(miGetZeroLineBias(pScreen), 0x12u);
    miSetZeroLineBias(pScreen, 0x34);
    EXPECT_EQ(miZeroLineScreenIndex, first) << "one index per generation";
    EXPECT_EQ(miGetZeroLineBias(pScreen), 0x34u);
    // The index and the stored bias are still there, but they belong to the former generation, so
    // the getter has to answer 0 without using them.
    serverGeneration++;
    EXPECT_EQ(miGetZeroLineBias(pScreen), 0u) << "last generation's index is not read";
    // Put back so that TearDown runs in the generation the test started in.
    serverGeneration--;
}

TEST_F(MiScreen, GCPrivateIndexIsCachedPerGeneration) {
    int a = miAllocateGCPrivateIndex();
    EXPECT_EQ(miAllocateGCPrivateIndex(), a);
    // The count is just one past the index, so the second call returned the stored index and
    // allocated nothing.
    EXPECT_EQ(gcPrivateCount, a + 1);
    serverGeneration++;
    // The reset makes numbering start again, which is why the next index asked for is 0.
    ResetGCPrivates();
    EXPECT_EQ(miAllocateGCPrivateIndex(), 0) << "a new generation asks again";
    // Registering stores an index that the caller already holds, with no allocation.
    miRegisterGCPrivateIndex(0);
    EXPECT_EQ(miGCPrivateIndex, 0);
}

// The shared index must already exist when other is allocated, because the private areas follow
// each other in index order. Sizes have to be declared before CreateGC, which lays the areas out
// in one block behind the GC.
TEST_F(MiScreen, SharedIndexLaysOutTheGCPrivateBehindTheRecord) {
    // A second, later index with its own area follows the shared one.
    int other = AllocateGCPrivateIndex();
    ASSERT_TRUE(AllocateGCPrivate(pScreen, other, 3));
    int zero = AllocateGCPrivateIndex();
    // An index with size 0 gets a slot but no area, so its pointer in the GC is null.
    ASSERT_TRUE(AllocateGCPrivate(pScreen, zero, 0));
    int status;
    GC* pGC = CreateGC(Depth8Drawable(), 0, nullptr, &status);
    ASSERT_NE(pGC, nullptr);
    auto* shared = static_cast<char*>(pGC->devPrivates[miGCPrivateIndex].ptr);
    auto* second = static_cast<char*>(pGC->devPrivates[other].ptr);
    EXPECT_EQ(pGC->devPrivates[zero].ptr, nullptr);
    EXPECT_EQ(second, shared + PrivateRound(sizeof(FbGCPrivate)));
    // The 3-byte area must end inside the block. The bound is not an equality, which leaves room
    // for padding after the last area.
    EXPECT_LE(second + 3, reinterpret_cast<char*>(pGC) + pScreen->gcPrivates.totalSize);
    FbGCPrivate* priv = miGetGCPrivate(pGC);
    // These are the values that a GC has straight after CreateGC, before any validation by the
    // test.
    EXPECT_TRUE(priv->fExpose);
    EXPECT_FALSE(priv->freeCompClip);
    FreeGC(pGC, 0);
}

} // namespace
