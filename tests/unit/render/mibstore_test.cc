// Backing store bookkeeping on the test screen: which parts a window's
// record holds as it is covered and uncovered, what the framebuffer is asked
// to save and restore, and the Expose events that remain.
#include <vector>

#include "core/window/window.h"
#include "render/mibstore.h"
#include "support/window_screen.h"
#include "unit/render/draw_fixture.h"
#include "unit/render/region_model.h"

using namespace tsupport;

namespace {

struct Copy {
    std::vector<Box> boxes;
    int x, y;
};
std::vector<Copy> saves, restores;

std::vector<Box> BoxesOf(Region* r) {
    return std::vector<Box>(RegionRects(r), RegionRects(r) + RegionNumRects(r));
}
void RecordSave(Pixmap*, Region* r, int x, int y, Window*) {
    saves.push_back({BoxesOf(r), x, y});
}
void RecordRestore(Pixmap*, Region* r, int x, int y, Window*) {
    restores.push_back({BoxesOf(r), x, y});
}
BSFuncRec recordingFuncs = {RecordSave, RecordRestore, nullptr, nullptr, nullptr};

Bool ClosedBelow(int, Screen*) {
    return TRUE;
}

bool SameBoxes(const std::vector<Box>& a, std::initializer_list<Box> b) {
    Region* ra = miRegionCreate(nullptr, 1);
    for (const Box& x : a) {
        Region one;
        miRegionInit(&one, &x, 1);
        miUnion(ra, ra, &one);
        miRegionUninit(&one);
    }
    Region* rb = BoxesRegion(b);
    bool same = SameRegion(ra, rb);
    miRegionDestroy(ra);
    miRegionDestroy(rb);
    return same;
}

class MiBStore : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        drawtest::InstallDrawOps();
        saves.clear();
        restores.clear();
        pScreen->backingStoreSupport = Always;
        pScreen->CloseScreen = ClosedBelow;
        miInitializeBackingStore(pScreen, &recordingFuncs);
    }
    void TearDown() override {
        FreeAllResources();
        EXPECT_TRUE(pScreen->CloseScreen(0, pScreen));
        EXPECT_EQ(pScreen->CloseScreen, ClosedBelow);
        WindowFixture::TearDown();
    }
    Window* WithBackingStore(int attr, int x, int y, int w, int h) {
        Window* win = Make(a, root, x, y, w, h);
        win->backingStore = static_cast<unsigned>(attr);
        EXPECT_TRUE(pScreen->ChangeWindowAttributes(win, CWBackingStore));
        return win;
    }
    // A drawing on the window: its GC validated for it.
    void DrawOn(Window* w) {
        int status = 0;
        CARD32 fg = 5;
        GC* gc = CreateGC(&w->drawable, GCForeground, &fg, &status);
        ASSERT_NE(gc, nullptr);
        ValidateGC(&w->drawable, gc);
        FreeGC(gc, 0);
    }
    static miBSWindowRec* Rec(Window* w) { return static_cast<miBSWindowRec*>(w->backStorage); }
    int Exposes(Window* w) {
        int n = 0;
        for (auto& e : Events(a))
            n += e.u.u.type == Expose && e.u.expose.window == w->drawable.id;
        return n;
    }
};

TEST_F(MiBStore, CoveredPartIsSavedAndRestoredWithoutExpose) {
    Window* win = WithBackingStore(Always, 10, 10, 40, 40);
    MapWindow(win, a);
    DrawOn(win);
    Select(win, a, ExposureMask);
    Events(a).clear();
    Window* cover = MakeMapped(b, root, 30, 30, 40, 40);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_TRUE(SameBoxes(saves[0].boxes, {{0, 0, 20, 20}})) << "pixmap coordinates";
    EXPECT_EQ(saves[0].x, 30);
    EXPECT_EQ(saves[0].y, 30);
    ASSERT_NE(Rec(win), nullptr);
    EXPECT_EQ(Rec(win)->status, BSStatus::Contents);
    EXPECT_TRUE(SameBoxes(BoxesOf(&Rec(win)->SavedRegion), {{20, 20, 40, 40}}));
    UnmapWindow(cover, FALSE);
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_TRUE(SameBoxes(restores[0].boxes, {{30, 30, 50, 50}})) << "screen coordinates";
    EXPECT_EQ(restores[0].x, 30);
    EXPECT_EQ(restores[0].y, 30);
    EXPECT_EQ(Exposes(win), 0);
    // Nothing is held any more, so the pixmap went.
    EXPECT_EQ(Rec(win)->status, BSStatus::NoPixmap);
    EXPECT_EQ(Rec(win)->pBackingPixmap, nullptr);
}

TEST_F(MiBStore, AttributeDecidesWhatAnUnmappedWindowKeeps) {
    struct Case {
        int attr;
        bool keeps;
    };
    for (Case c : {Case{WhenMapped, false}, Case{Always, true}}) {
        Window* win = WithBackingStore(c.attr, 10, 10, 20, 20);
        MapWindow(win, a);
        DrawOn(win);
        saves.clear();
        UnmapWindow(win, FALSE);
        EXPECT_EQ(!saves.empty(), c.keeps) << c.attr;
        EXPECT_EQ(miRegionNotEmpty(&Rec(win)->SavedRegion), c.keeps) << c.attr;
        FreeResource(win->drawable.id, 0);
    }
}

TEST_F(MiBStore, NotUsefulFreesTheRecordAndDisabledScreenMakesNone) {
    Window* win = WithBackingStore(Always, 0, 0, 10, 10);
    EXPECT_NE(win->backStorage, nullptr);
    win->backingStore = NotUseful;
    EXPECT_TRUE(pScreen->ChangeWindowAttributes(win, CWBackingStore));
    EXPECT_EQ(win->backStorage, nullptr);
    pScreen->backingStoreSupport = NotUseful;
    Window* off = WithBackingStore(Always, 0, 0, 10, 10);
    EXPECT_EQ(off->backStorage, nullptr);
}

TEST_F(MiBStore, DrawingOnACoveredWindowReachesThePixmap) {
    Window* win = WithBackingStore(Always, 10, 10, 40, 40);
    MapWindow(win, a);
    DrawOn(win);
    Window* cover = MakeMapped(b, root, 30, 30, 40, 40);
    ASSERT_EQ(Rec(win)->status, BSStatus::Contents);
    Pixmap* pix = Rec(win)->pBackingPixmap;
    ASSERT_NE(pix, nullptr);
    int status = 0;
    CARD32 fg = 5;
    GC* gc = CreateGC(&win->drawable, GCForeground, &fg, &status);
    ASSERT_NE(gc, nullptr);
    ValidateGC(&win->drawable, gc);
    Rectangle r = {15, 15, 10, 10}; // window (15,15)-(25,25); held from (20,20)
    gc->ops->PolyFillRect(&win->drawable, gc, 1, &r);
    EXPECT_EQ(Fb(10 + 17, 10 + 17), 5u) << "visible part on the screen";
    EXPECT_EQ(PixelAt(pix, 2, 2), 5u) << "held part in the pixmap";
    EXPECT_NE(PixelAt(pix, 8, 8), 5u) << "outside the drawing";
    FreeGC(gc, 0);
    Select(win, a, ExposureMask);
    Events(a).clear();
    UnmapWindow(cover, FALSE);
    EXPECT_EQ(restores.size(), 1u);
    EXPECT_EQ(Exposes(win), 0);
}

TEST_F(MiBStore, SpansInHeldPartsAreReadFromThePixmap) {
    Window* win = WithBackingStore(Always, 10, 10, 40, 40);
    MapWindow(win, a);
    DrawOn(win);
    MakeMapped(b, root, 30, 30, 40, 40);
    Pixmap* pix = Rec(win)->pBackingPixmap;
    ASSERT_NE(pix, nullptr);
    for (int x = 0; x < 4; x++)
        SetPixel(pix, 2 + x, 3, 40 + static_cast<CARD32>(x));
    // Window row 23 from x 22: pixmap (2,3) onwards; screen coordinates.
    Point pt = {32, 33};
    int width = 4;
    CARD32 out[4] = {}; // the test screen reads a word per pixel
    pScreen->GetSpans(&win->drawable, 4, &pt, &width, 1, reinterpret_cast<char*>(out));
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(out[x], 40u + static_cast<CARD32>(x)) << x;
    EXPECT_EQ(pt.x, 32) << "the caller's points stay";
}

TEST_F(MiBStore, GCOnPixmapsOnlyStaysLight) {
    int status = 0;
    GC* gc = CreateGC(&frameBuffer->drawable, 0, nullptr, &status);
    ASSERT_NE(gc, nullptr);
    GCFuncs* light = gc->funcs;
    ValidateGC(&frameBuffer->drawable, gc);
    EXPECT_EQ(gc->funcs, light);
    FreeGC(gc, 0);
}

TEST_F(MiBStore, UndrawnWindowHoldsItsBackgroundVirtually) {
    Window* win = WithBackingStore(Always, 10, 10, 40, 40);
    MapWindow(win, a);
    Select(win, a, ExposureMask);
    Events(a).clear();
    Window* cover = MakeMapped(b, root, 30, 30, 40, 40);
    EXPECT_EQ(Rec(win)->status, BSStatus::Virtual);
    EXPECT_TRUE(SameBoxes(BoxesOf(&Rec(win)->SavedRegion), {{20, 20, 40, 40}}));
    UnmapWindow(cover, FALSE);
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(restores.empty());
    EXPECT_EQ(Exposes(win), 0);
    EXPECT_FALSE(miRegionNotEmpty(&Rec(win)->SavedRegion));
}

} // namespace
