// Backing store bookkeeping on the test screen: which parts a window's
// record holds as it is covered and uncovered, what the framebuffer is asked
// to save and restore, and the Expose events that remain.
#include <algorithm>
#include <vector>

#include "core/window/window.h"
#include "render/mibstore.h"
#include "support/window_screen.h"
#include "unit/region/region_model.h"
#include "unit/render/draw_fixture.h"

using namespace tsupport;

namespace {

// One call to save or restore, with the boxes and the offsets it was given.
struct Copy {
    std::vector<Box> boxes;
    int x, y;
};
// Kept at file level because the callbacks are plain functions that cannot reach the fixture.
// SetUp empties both.
std::vector<Copy> saves, restores;

// Copies the boxes out, so a recorded call stays readable after its region is changed or
// destroyed.
std::vector<Box> BoxesOf(Region* r) {
    return std::vector<Box>(RegionRects(r), RegionRects(r) + RegionNumRects(r));
}
// Notes the call but moves no pixels. A backing pixmap in these tests therefore holds what was
// drawn or set in it, not what the screen showed when the window was covered.
void RecordSave(Pixmap*, Region* r, int x, int y, Window*) {
    saves.push_back({BoxesOf(r), x, y});
}
void RecordRestore(Pixmap*, Region* r, int x, int y, Window*) {
    restores.push_back({BoxesOf(r), x, y});
}
BSFuncRec recordingFuncs = {RecordSave, RecordRestore, nullptr, nullptr, nullptr};

// Its address marks the CloseScreen that was in place before backing store was set up, which
// TearDown expects to find again.
Bool ClosedBelow(int, Screen*) {
    return TRUE;
}

// Compares the areas covered, not the lists: {0,0,10,10} with {10,0,20,10} equals {0,0,20,10}.
// Building a union first makes the order and the cutting of the boxes irrelevant.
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
        // Must come before miInitializeBackingStore, which puts its own CloseScreen over this one;
        // assigned afterwards, it would wipe that out.
        pScreen->CloseScreen = ClosedBelow;
        miInitializeBackingStore(pScreen, &recordingFuncs);
    }
    void TearDown() override {
        // Windows go first, while the backing store's screen functions are still in place to
        // release their records. Closing the screen then has to put ClosedBelow back.
        FreeAllResources();
        EXPECT_TRUE(pScreen->CloseScreen(0, pScreen));
        EXPECT_EQ(pScreen->CloseScreen, ClosedBelow);
        WindowFixture::TearDown();
    }
    // The window comes back unmapped. Setting the field alone does nothing; the
    // ChangeWindowAttributes call with CWBackingStore is what makes or frees the record.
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
        // No pixel is drawn: validating the GC for the window is enough to count as drawing. A
        // window that never had this is held as Virtual when covered, not as Contents.
        ValidateGC(&w->drawable, gc);
        FreeGC(gc, 0);
    }
    // Null when the window has no record, as after a change to NotUseful, so it may be followed
    // only while backing store is on.
    static miBSWindowRec* Rec(Window* w) { return static_cast<miBSWindowRec*>(w->backStorage); }
    // Counts the Expose events queued for client a since its list was last cleared, which is why
    // tests clear it just before the step they examine.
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
    // Drops whatever mapping the window queued, so that only the uncovering can add an Expose.
    Events(a).clear();
    // The cover spans 30 to 70 on the screen and the window 10 to 50, so they share 30 to 50,
    // which is 20 to 40 in window coordinates.
    Window* cover = MakeMapped(b, root, 30, 30, 40, 40);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_TRUE(SameBoxes(saves[0].boxes, {{0, 0, 20, 20}})) << "pixmap coordinates";
    // The offsets lead from pixmap to screen: box (0,0) to (20,20) plus 30 is the covered square
    // at 30 to 50.
    EXPECT_EQ(saves[0].x, 30);
    EXPECT_EQ(saves[0].y, 30);
    ASSERT_NE(Rec(win), nullptr);
    EXPECT_EQ(Rec(win)->status, BSStatus::Contents);
    EXPECT_TRUE(SameBoxes(BoxesOf(&Rec(win)->SavedRegion), {{20, 20, 40, 40}}));
    UnmapWindow(cover, FALSE);
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_TRUE(SameBoxes(restores[0].boxes, {{30, 30, 50, 50}})) << "screen coordinates";
    // Here the boxes are already on the screen, and the offsets tell where the pixmap's origin
    // lies there.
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
        // Forgets anything saved earlier, so that only the unmapping counts.
        saves.clear();
        UnmapWindow(win, FALSE);
        EXPECT_EQ(!saves.empty(), c.keeps) << c.attr;
        EXPECT_EQ(miRegionNotEmpty(&Rec(win)->SavedRegion), c.keeps) << c.attr;
        // Removes the window so that the next case's window does not share its place on the
        // screen.
        FreeResource(win->drawable.id, 0);
    }
}

TEST_F(MiBStore, NotUsefulFreesTheRecordAndDisabledScreenMakesNone) {
    Window* win = WithBackingStore(Always, 0, 0, 10, 10);
    EXPECT_NE(win->backStorage, nullptr);
    win->backingStore = NotUseful;
    EXPECT_TRUE(pScreen->ChangeWindowAttributes(win, CWBackingStore));
    EXPECT_EQ(win->backStorage, nullptr);
    // The same request that made a record above must now make none, because the screen itself no
    // longer offers backing store.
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
    // The rectangle straddles the edge of the held part, so one request has to reach both the
    // screen and the pixmap.
    Rectangle r = {15, 15, 10, 10}; // window (15,15)-(25,25); held from (20,20)
    gc->ops->PolyFillRect(&win->drawable, gc, 1, &r);
    EXPECT_EQ(Fb(10 + 17, 10 + 17), 5u) << "visible part on the screen";
    // The pixmap's origin is window (20,20), so (2,2) is window (22,22), inside the rectangle,
    // while (8,8) is window (28,28), past its end at 25.
    EXPECT_EQ(PixelAt(pix, 2, 2), 5u) << "held part in the pixmap";
    EXPECT_NE(PixelAt(pix, 8, 8), 5u) << "outside the drawing";
    FreeGC(gc, 0);
    Select(win, a, ExposureMask);
    Events(a).clear();
    UnmapWindow(cover, FALSE);
    EXPECT_EQ(restores.size(), 1u);
    EXPECT_EQ(Exposes(win), 0);
}

// Two covers over one drawn window: uncovering either part restores it and
// leaves the other part's contents in a pixmap fitted to what is still held.
TEST_F(MiBStore, RestoringOnePartKeepsTheRest) {
    struct Case {
        const char* first;
        Box gone, kept; // window coordinates
    };
    // With the window at (10,10), the left cover hides window (0,0) to (10,25) and the right one
    // (25,10) to (40,40). They do not touch, so each can be restored alone.
    const Case cases[] = {
        {"left", {0, 0, 10, 25}, {25, 10, 40, 40}},
        {"right", {25, 10, 40, 40}, {0, 0, 10, 25}},
    };
    for (const Case& c : cases) {
        Window* win = WithBackingStore(Always, 10, 10, 40, 40);
        MapWindow(win, a);
        DrawOn(win);
        Window* left = MakeMapped(b, root, 0, 0, 20, 35);
        Window* right = MakeMapped(b, root, 35, 20, 30, 40);
        ASSERT_EQ(Rec(win)->status, BSStatus::Contents) << c.first;
        int status = 0;
        CARD32 fg = 5;
        GC* gc = CreateGC(&win->drawable, GCForeground, &fg, &status);
        ASSERT_NE(gc, nullptr);
        ValidateGC(&win->drawable, gc);
        // Fills the held parts too. This is what gives the pixmap known contents, as RecordSave
        // copies nothing.
        Rectangle all = {0, 0, 40, 40};
        gc->ops->PolyFillRect(&win->drawable, gc, 1, &all);
        FreeGC(gc, 0);
        Select(win, a, ExposureMask);
        Events(a).clear();
        // Entries from the first case would otherwise spoil the counts in the second.
        restores.clear();
        const bool leftFirst = c.gone.x1 == 0;
        UnmapWindow(leftFirst ? left : right, FALSE);
        ASSERT_EQ(restores.size(), 1u) << c.first;
        EXPECT_TRUE(SameBoxes(BoxesOf(&Rec(win)->SavedRegion), {c.kept})) << c.first;
        ASSERT_EQ(Rec(win)->status, BSStatus::Contents) << c.first;
        Pixmap* pix = Rec(win)->pBackingPixmap;
        ASSERT_NE(pix, nullptr) << c.first;
        // The record's origin is the pixmap's place in the window. With the right part kept, it
        // moves to (25,10) and the pixmap shrinks to 15 by 30.
        EXPECT_EQ(Rec(win)->x, c.kept.x1) << c.first;
        EXPECT_EQ(Rec(win)->y, c.kept.y1) << c.first;
        EXPECT_EQ(pix->drawable.width, c.kept.x2 - c.kept.x1) << c.first;
        EXPECT_EQ(pix->drawable.height, c.kept.y2 - c.kept.y1) << c.first;
        // The pixels must have moved along into the fitted pixmap; one left at its old offset
        // would not show 5 throughout.
        for (int y = 0; y < pix->drawable.height; y++)
            for (int x = 0; x < pix->drawable.width; x++)
                ASSERT_EQ(PixelAt(pix, x, y), 5u) << c.first << " " << x << "," << y;
        UnmapWindow(leftFirst ? right : left, FALSE);
        ASSERT_EQ(restores.size(), 2u) << c.first;
        // Window coordinates plus the window's position of 10: {25,10,40,40} is restored as
        // {35,20,50,50}. The casts are needed because the sums are int and braces allow no
        // narrowing to INT16.
        EXPECT_TRUE(
            SameBoxes(restores[1].boxes,
                      {{static_cast<INT16>(10 + c.kept.x1), static_cast<INT16>(10 + c.kept.y1),
                        static_cast<INT16>(10 + c.kept.x2), static_cast<INT16>(10 + c.kept.y2)}}))
            << c.first;
        EXPECT_EQ(Exposes(win), 0) << c.first;
        EXPECT_EQ(Rec(win)->status, BSStatus::NoPixmap) << c.first;
        for (Window* w : {left, right, win})
            FreeResource(w->drawable.id, 0);
    }
}

TEST_F(MiBStore, SpansInHeldPartsAreReadFromThePixmap) {
    Window* win = WithBackingStore(Always, 10, 10, 40, 40);
    MapWindow(win, a);
    DrawOn(win);
    MakeMapped(b, root, 30, 30, 40, 40);
    Pixmap* pix = Rec(win)->pBackingPixmap;
    ASSERT_NE(pix, nullptr);
    // Only the pixmap gets these values, so reading 40 to 43 back proves that the span did not
    // come from the framebuffer.
    for (int x = 0; x < 4; x++)
        SetPixel(pix, 2 + x, 3, 40 + static_cast<CARD32>(x));
    // Window row 23 from x 22: pixmap (2,3) onwards; screen coordinates.
    Point pt = {32, 33};
    int width = 4;
    CARD32 out[4] = {}; // the test screen reads a word per pixel
    // Screen (32,33) is window (22,23), and less the held origin (20,20) it is pixmap (2,3). The
    // shift must be made on a copy of the points, which the last check confirms.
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
    // A GC validated only for a pixmap keeps the same funcs pointer, so it has not been given the
    // wrapping that a window needs.
    EXPECT_EQ(gc->funcs, light);
    FreeGC(gc, 0);
}

TEST_F(MiBStore, UndrawnWindowHoldsItsBackgroundVirtually) {
    Window* win = WithBackingStore(Always, 10, 10, 40, 40);
    MapWindow(win, a);
    Select(win, a, ExposureMask);
    Events(a).clear();
    Window* cover = MakeMapped(b, root, 30, 30, 40, 40);
    // DrawOn was left out, so the covered part is known to be plain background: the region is
    // recorded, but no pixels need to be kept.
    EXPECT_EQ(Rec(win)->status, BSStatus::Virtual);
    EXPECT_TRUE(SameBoxes(BoxesOf(&Rec(win)->SavedRegion), {{20, 20, 40, 40}}));
    UnmapWindow(cover, FALSE);
    // Neither callback runs for a virtual part, and uncovering it still sends the client no
    // Expose.
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(restores.empty());
    EXPECT_EQ(Exposes(win), 0);
    EXPECT_FALSE(miRegionNotEmpty(&Rec(win)->SavedRegion));
}

// A copy within a window whose right part is covered: the window's
// contents as a picture, written to the frame buffer where visible and to
// the backing pixmap where held, so that the copy's result can be read back
// from both.
class MiBSCopy : public MiBStore {
  protected:
    // The window's size and its position on the screen. Adding X0 and Y0 turns window coordinates
    // into screen coordinates.
    static constexpr int W = 60, H = 40, X0 = 10, Y0 = 10;
    static constexpr CARD32 Background = 7;
    void SetUp() override {
        MiBStore::SetUp();
        win = WithBackingStore(Always, X0, Y0, W, H);
        MapWindow(win, a);
        DrawOn(win);
        // The cover takes the middle over the full height, so the window stays visible at x 0 to
        // 20 and 40 to 60 and is held between them.
        MakeMapped(b, root, X0 + 20, Y0, 20, H); // covers window x 20..40
    }
    // Values run from 1 to 250, so a pixel that was never written and is still 0 cannot pass for a
    // pattern pixel.
    static CARD32 Pattern(int x, int y) { return 1 + static_cast<CARD32>(x * 3 + y * 61) % 250; }
    bool Visible(int x, int y) {
        Box hit;
        // The clip list is in screen coordinates, unlike SavedRegion, which Held searches with
        // window coordinates unchanged.
        return miPointInRegion(&win->clipList, X0 + x, Y0 + y, &hit);
    }
    bool Held(int x, int y) {
        Box hit;
        return miPointInRegion(&Rec(win)->SavedRegion, x, y, &hit);
    }
    Pixmap* Pix() { return Rec(win)->pBackingPixmap; }
    // Resets the picture and both places that store it, so each case starts from the same
    // contents. A pixel neither visible nor held goes only into the picture. Call it again after
    // changing SavedRegion.
    void Fill() {
        ASSERT_NE(Pix(), nullptr);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                picture[y][x] = Pattern(x, y);
                if (Visible(x, y)) SetPixel(frameBuffer, X0 + x, Y0 + y, Pattern(x, y));
                if (Held(x, y)) SetPixel(Pix(), x - Rec(win)->x, y - Rec(win)->y, Pattern(x, y));
            }
    }
    // The copy on the picture: sources neither visible nor held show the
    // background.
    void Expect(int sx, int sy, int w, int h, int dx, int dy) {
        // Sources are read from this copy, since with overlap the picture may already have been
        // overwritten there.
        CARD32 before[H][W];
        std::copy(&picture[0][0], &picture[0][0] + W * H, &before[0][0]);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int tx = dx + x, ty = dy + y, fx = sx + x, fy = sy + y;
                if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
                // Visible and Held look at the regions as they are now, so the tests call Expect
                // before the copy itself is made.
                const bool supplied =
                    fx >= 0 && fy >= 0 && fx < W && fy < H && (Visible(fx, fy) || Held(fx, fy));
                picture[ty][tx] = supplied ? before[fy][fx] : Background;
            }
    }
    Region* Copy(int sx, int sy, int w, int h, int dx, int dy) {
        int status = 0;
        GC* gc = CreateGC(&win->drawable, 0, nullptr, &status);
        EXPECT_NE(gc, nullptr);
        ValidateGC(&win->drawable, gc);
        // Goes through the GC's ops, not straight to miCopyArea, so that the validated GC can
        // route the copy to the held part as well. The caller destroys the returned region, which
        // may be null.
        Region* exposed =
            gc->ops->CopyArea(&win->drawable, &win->drawable, gc, sx, sy, w, h, dx, dy);
        FreeGC(gc, 0);
        return exposed;
    }
    // Every pixel where the window keeps it: the frame buffer or the pixmap.
    void Check(const char* what) {
        // Pixels that are neither visible nor held are passed over, as the window keeps no
        // contents for them.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (Visible(x, y)) {
                    ASSERT_EQ(Fb(X0 + x, Y0 + y), picture[y][x])
                        << what << " visible " << x << "," << y;
                } else if (Held(x, y)) {
                    ASSERT_EQ(PixelAt(Pix(), x - Rec(win)->x, y - Rec(win)->y), picture[y][x])
                        << what << " held " << x << "," << y;
                }
            }
    }
    Window* win = nullptr;
    CARD32 picture[H][W] = {};
};

TEST_F(MiBSCopy, OverlappingCopiesKeepTheirPixelsInEveryDirection) {
    struct Case {
        const char* what;
        int sx, sy, w, h, dx, dy;
    };
    // The last two numbers are the destination's corner, not a shift: "right and down" moves (5,5)
    // to (9,8), 4 right and 3 down. Most sources span both visible and held columns.
    const Case cases[] = {
        {"right and down", 5, 5, 40, 30, 9, 8},
        {"right and up", 5, 5, 40, 30, 9, 1},
        {"left and down", 12, 5, 40, 30, 3, 8},
        {"left and up", 12, 5, 40, 30, 3, 1},
        {"right", 5, 0, 40, 40, 12, 0},
        {"down", 15, 2, 30, 30, 15, 9},
        {"held half to the visible part", 22, 0, 18, 40, 2, 0},
        {"visible source onto the held part", 0, 0, 15, 40, 18, 0},
    };
    for (const Case& c : cases) {
        Fill();
        Expect(c.sx, c.sy, c.w, c.h, c.dx, c.dy);
        Region* exposed = Copy(c.sx, c.sy, c.w, c.h, c.dx, c.dy);
        // Every source pixel lies inside the window and is either visible or held, so nothing may
        // be reported.
        EXPECT_TRUE(!exposed || !miRegionNotEmpty(exposed)) << c.what << ": all was at hand";
        if (exposed) miRegionDestroy(exposed);
        Check(c.what);
    }
}

// Held parts banded unlike the visible ones: a piece's destination must not
// reach a source read after it.
TEST_F(MiBSCopy, PartlyHeldSourceIsExposedOnlyWhereNothingWasKept) {
    // Gives up the held contents of x 20 to 30, y 20 to 40, which the cover still hides. That
    // block is then neither visible nor held.
    Region* held = BoxesRegion({{20, 0, 40, 20}, {30, 20, 40, 40}});
    miRegionCopy(&Rec(win)->SavedRegion, held);
    miRegionDestroy(held);
    Fill();
    Expect(0, 0, 40, 40, 12, 0);
    Region* exposed = Copy(0, 0, 40, 40, 12, 0);
    ASSERT_NE(exposed, nullptr);
    // The lost block moves 12 to the right with the copy, from x 20 to 30 to x 32 to 42, and
    // crosses from the held part into the visible one at 40.
    Region* want = BoxesRegion({{32, 20, 42, 40}});
    EXPECT_TRUE(SameRegion(exposed, want)) << "window coordinates, at the destination";
    miRegionDestroy(want);
    miRegionDestroy(exposed);
    Check("partly held");
}

TEST_F(MiBSCopy, ExposuresStayInsideTheWindow) {
    Fill();
    Expect(15, 0, 50, 10, 12, 0);
    Region* exposed = Copy(15, 0, 50, 10, 12, 0); // source x 60..65 lies outside
    ASSERT_NE(exposed, nullptr);
    // The copy moves 3 to the left, so the missing source at 60 to 65 lands on 57 to 62, and the
    // window's edge cuts that at 60.
    Region* want = BoxesRegion({{57, 0, 60, 10}});
    EXPECT_TRUE(SameRegion(exposed, want));
    miRegionDestroy(want);
    miRegionDestroy(exposed);
    Check("beyond the right edge");
}

// A copy whose source lies partly outside its drawable: what has no source
// gets the background where it is visible and where it is held, and all of
// it is reported.
TEST_F(MiBSCopy, UnsuppliedPartsAreClearedAndReportedWhereHeld) {
    constexpr CARD32 Ink = 9;
    Pixmap* src = pScreen->CreatePixmap(pScreen, 10, H, win->drawable.depth);
    ASSERT_NE(src, nullptr);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < 10; x++)
            SetPixel(src, x, y, Ink);
    struct Case {
        const char* what;
        bool fromPixmap;
        int sx, sy, w, h, dx, dy;
        Box exposed; // window coordinates
    };
    // The source pixmap is 10 wide. In the second case source x -12 to 8 lands on 20 to 40, so
    // only 32 to 40 is supplied; in the third, source x -20 to 0 is missing and lands on 20 to 40.
    const Case cases[] = {
        {"pixmap onto visible and held parts", true, 0, 0, 40, H, 0, 0, {10, 0, 40, H}},
        {"pixmap wholly onto the held part", true, -12, 0, 20, H, 20, 0, {20, 0, 32, H}},
        {"window onto its held part", false, -20, 0, 40, H, 20, 0, {20, 0, 40, H}},
    };
    for (const Case& c : cases) {
        Fill();
        if (c.fromPixmap) {
            // Worked out here because Expect reads its sources from the window's own picture,
            // while these pixels come from the separate pixmap.
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) {
                    const int fx = c.sx + x, fy = c.sy + y, tx = c.dx + x, ty = c.dy + y;
                    if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
                    const bool inside = fx >= 0 && fy >= 0 && fx < 10 && fy < H;
                    picture[ty][tx] = inside ? Ink : Background;
                }
        } else {
            Expect(c.sx, c.sy, c.w, c.h, c.dx, c.dy);
        }
        int status = 0;
        CARD32 on = 1;
        // Exposures are switched on explicitly, since the returned region is what this test
        // compares.
        GC* gc = CreateGC(&win->drawable, GCGraphicsExposures, &on, &status);
        ASSERT_NE(gc, nullptr);
        ValidateGC(&win->drawable, gc);
        Drawable* from = c.fromPixmap ? &src->drawable : &win->drawable;
        Region* exposed =
            gc->ops->CopyArea(from, &win->drawable, gc, c.sx, c.sy, c.w, c.h, c.dx, c.dy);
        FreeGC(gc, 0);
        ASSERT_NE(exposed, nullptr) << c.what;
        Region* want = BoxesRegion({c.exposed});
        EXPECT_TRUE(SameRegion(exposed, want)) << c.what;
        miRegionDestroy(want);
        miRegionDestroy(exposed);
        Check(c.what);
    }
    pScreen->DestroyPixmap(src);
}

} // namespace
