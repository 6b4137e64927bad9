// The software cursor on the test screen's frame buffer: drawn through the
// sprite and cursor-drawing layers, taken down by reads and drawing that
// touch it, put back before the server waits, and moved without a trail.
#include <vector>

#include "core/input/cursor.h"
#include "render/midispcur.h"
#include "support/window_screen.h"
#include "unit/render/draw_fixture.h"

using namespace tsupport;

namespace {

// The fixture builds the cursor stack over a frame buffer of one known colour and swaps in a
// drawing table that counts ChangeSave calls before forwarding them. The tests show and move an
// 8x8 cursor, then compare the 100x100 area pixel by pixel with a computed picture. Drawing or
// reading may take the cursor down, and Block stands in for the server going to wait, which puts
// it back. Checks of the whole picture after such a step therefore come after Block.
constexpr CARD32 Ground = 3, Fore = 5, Back = 9, Painted = 7;
constexpr int Size = 8;

// Kept at file scope because the drawing table holds plain function pointers, which cannot carry a
// fixture. SetUp clears it, so counts do not leak between tests.
struct DrawCalls {
    int changeSaves = 0;
    int lastDx = 0, lastDy = 0;
};
DrawCalls drawCalls;

Bool CountingChangeSave(Screen* pScreen, int x, int y, int w, int h, int dx, int dy) {
    drawCalls.changeSaves++;
    drawCalls.lastDx = dx;
    drawCalls.lastDy = dy;
    return miDCFuncs.ChangeSave(pScreen, x, y, w, h, dx, dy);
}

Bool StayOnScreen(Screen**, int*, int*) {
    return FALSE;
}
void NoCross(Screen*, Bool) {}
void DropEvent(xEvent*) {}
Bool ClosedBelow(int, Screen*) {
    return TRUE;
}

class MiSprite : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        drawtest::InstallDrawOps();
        drawCalls = DrawCalls{};
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 100; x++)
                SetPixel(frameBuffer, x, y, Ground);
        // Set before miDCInitialize so that the layers wrap this function. TearDown then expects
        // to find it back in the screen, which shows that they unwrapped themselves.
        pScreen->CloseScreen = ClosedBelow;
        screenFuncs = {StayOnScreen, NoCross, miPointerWarpCursor, DropEvent, nullptr};
        ASSERT_TRUE(miDCInitialize(pScreen, &screenFuncs));
        sprite = static_cast<SpriteScreenPriv*>(pScreen->devPrivates[miSpriteScreenIndex].ptr);
        // Copy the real table first and replace one entry, so the other operations go straight
        // through. The sprite layer keeps a pointer to this member, so it must outlive CloseScreen
        // in TearDown.
        countingFuncs = miDCFuncs;
        countingFuncs.ChangeSave = CountingChangeSave;
        sprite->funcs = &countingFuncs;
        // No colormap is installed here: the pixels are the ones given.
        sprite->colors[SOURCE_COLOR].pixel = Fore;
        sprite->colors[MASK_COLOR].pixel = Back;
        // Source: the top half; mask: six columns.  The source's last two
        // columns lie outside the mask and draw nothing.
        for (int row = 0; row < Size; row++) {
            // Each row takes four bytes, of which only the first holds pixels. Rows 0 to 3 are
            // 0xff and rows 4 to 7 are 0; the mask 0x3f sets the six low bits, which are columns 0
            // to 5.
            source[row * 4] = row < Size / 2 ? 0xff : 0;
            mask[row * 4] = 0x3f;
        }
        bits = CursorBits{source, mask, Size, Size, 0, 0, 1, {}};
        cursor = Cursor{&bits, 0xffff, 0, 0, 0, 0, 0xffff, 1, {}};
        ASSERT_TRUE(pScreen->RealizeCursor(pScreen, &cursor));
    }
    void TearDown() override {
        pScreen->UnrealizeCursor(pScreen, &cursor);
        EXPECT_TRUE(pScreen->CloseScreen(0, pScreen));
        EXPECT_EQ(pScreen->CloseScreen, ClosedBelow);
        EXPECT_EQ(pScreen->GetImage, MemScreenProcs().GetImage);
        WindowFixture::TearDown();
    }

    void Show(int x, int y) {
        ASSERT_TRUE(pScreen->SetCursorPosition(pScreen, x, y, FALSE));
        ASSERT_TRUE(pScreen->DisplayCursor(pScreen, &cursor));
    }
    // The time rises with each move. The new position is only recorded by the first call;
    // miPointerUpdate makes the drawn cursor follow, so tests can check pixels at once.
    void MoveTo(int x, int y) {
        miPointerAbsoluteCursor(x, y, ++now);
        miPointerUpdate();
    }
    void Block() { pScreen->BlockHandler(0, nullptr, nullptr, nullptr); }

    // What the frame buffer holds with the cursor's corner at cx, cy
    // (none for cx < 0) over a ground where painted covers the box p.
    static CARD32 Expected(int x, int y, int cx, int cy, Box p = {}) {
        // With the corner at (40, 40), pixel (45, 43) gives dx 5, dy 3 and is Fore, (45, 44) is
        // Back, and (46, 43) is outside the mask and shows the ground.
        int dx = x - cx, dy = y - cy;
        if (cx >= 0 && dx >= 0 && dx < 6 && dy >= 0 && dy < Size)
            return dy < Size / 2 ? Fore : Back;
        // The box is half open, so the default empty box matches no pixel and leaves plain Ground.
        return x >= p.x1 && x < p.x2 && y >= p.y1 && y < p.y2 ? Painted : Ground;
    }
    static int Differences(int cx, int cy, Box p = {}) {
        int n = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 100; x++)
                n += Fb(x, y) != Expected(x, y, cx, cy, p);
        return n;
    }

    GC* RootGC() {
        int status = 0;
        // Values follow the order of the mask bits, foreground first. IncludeInferiors keeps child
        // windows from clipping drawing on the root. The caller frees the GC.
        CARD32 values[] = {Painted, IncludeInferiors};
        GC* gc = CreateGC(&root->drawable, GCForeground | GCSubwindowMode, values, &status);
        EXPECT_NE(gc, nullptr);
        ValidateGC(&root->drawable, gc);
        return gc;
    }

    PointerScreenFuncs screenFuncs{};
    CursorDrawFuncs countingFuncs{};
    SpriteScreenPriv* sprite = nullptr;
    unsigned char source[Size * 4]{}, mask[Size * 4]{};
    CursorBits bits{};
    Cursor cursor{};
    CARD32 now = 0;
};

TEST_F(MiSprite, CursorIsDrawnAndHiddenFromReads) {
    Show(40, 40);
    EXPECT_TRUE(sprite->isUp);
    EXPECT_EQ(Differences(40, 40), 0);
    std::vector<CARD32> image(20 * 20);
    // The area runs from 35 to 54 both ways and encloses the whole cursor, so a single leftover
    // cursor pixel would show up in the image.
    pScreen->GetImage(&root->drawable, 35, 35, 20, 20, 2, ~0UL,
                      reinterpret_cast<char*>(image.data()));
    for (CARD32 pixel : image)
        ASSERT_EQ(pixel, Ground);
    EXPECT_FALSE(sprite->isUp);
    EXPECT_EQ(Differences(-1, -1), 0);
    Block();
    EXPECT_EQ(Differences(40, 40), 0);
}

TEST_F(MiSprite, MovesLeaveNoTrail) {
    Show(40, 40);
    MoveTo(49, 40); // 9 to the right: the saved area shifts
    EXPECT_EQ(drawCalls.changeSaves, 1);
    // The shift is old origin minus new: the saved box starts at 32 and moves to 41, giving -9.
    EXPECT_EQ(drawCalls.lastDx, -9);
    EXPECT_EQ(drawCalls.lastDy, 0);
    EXPECT_EQ(Differences(49, 40), 0);
    // The saved box is now (41, 32)-(65, 56), and the cursor at (52, 41) reaches only to (60, 49).
    MoveTo(52, 41); // inside the margin: no new save
    EXPECT_EQ(drawCalls.changeSaves, 1);
    EXPECT_EQ(Differences(52, 41), 0);
    // The cursor now reaches down to 58, past the saved box's bottom at 56, so a second ChangeSave
    // is needed.
    MoveTo(45, 50); // up and left
    EXPECT_EQ(drawCalls.changeSaves, 2);
    EXPECT_EQ(Differences(45, 50), 0);
    MoveTo(80, 10); // far: taken down and put up afresh
    EXPECT_EQ(Differences(80, 10), 0);
}

TEST_F(MiSprite, DrawingThatTouchesTheSavedBoxTakesTheCursorDown) {
    Show(40, 40); // saved box (32, 32)-(56, 56)
    GC* gc = RootGC();
    struct Case {
        Rectangle r;
        bool lifts;
    } cases[] = {
        {{0, 0, 10, 10}, false},
        {{20, 40, 12, 2}, true}, // ends exactly at the box's left edge
        {{60, 60, 5, 5}, false},
        {{44, 44, 1, 1}, true},
    };
    // Block puts the cursor back after each case, so the next one starts with it up. Only isUp is
    // checked here, as the fills stay in the frame buffer.
    for (const Case& c : cases) {
        Rectangle r = c.r;
        gc->ops->PolyFillRect(&root->drawable, gc, 1, &r);
        EXPECT_EQ(!sprite->isUp, c.lifts) << r.x << "," << r.y;
        Block();
        ASSERT_TRUE(sprite->isUp);
    }
    // Drawing into a pixmap never touches the screen's cursor.
    Pixmap* pixmap = pScreen->CreatePixmap(pScreen, 100, 100, 8);
    GC* pixGC = GetScratchGC(8, pScreen);
    ValidateGC(&pixmap->drawable, pixGC);
    Rectangle all{0, 0, 100, 100};
    pixGC->ops->PolyFillRect(&pixmap->drawable, pixGC, 1, &all);
    EXPECT_TRUE(sprite->isUp);
    FreeScratchGC(pixGC);
    pScreen->DestroyPixmap(pixmap);
    FreeGC(gc, 0);
}

TEST_F(MiSprite, SpanReadsTakeTheCursorDownOnlyWhenASpanTouches) {
    Show(40, 40); // saved box (32, 32)-(56, 56)
    struct Case {
        std::vector<Point> points;
        std::vector<int> widths;
        bool lifts;
    } cases[] = {
        {{{0, 10}, {0, 20}}, {30, 30}, false},
        {{{0, 10}, {60, 40}}, {30, 10}, false},
        {{{0, 10}, {10, 40}}, {30, 22}, true}, // the second ends at the box's edge
        {{{56, 56}}, {4}, true},               // the far corner counts
    };
    for (Case& c : cases) {
        // Room for the longest case, two spans of 30 pixels.
        std::vector<CARD32> out(64);
        pScreen->GetSpans(&root->drawable, 64, c.points.data(), c.widths.data(),
                          static_cast<int>(c.points.size()), reinterpret_cast<char*>(out.data()));
        EXPECT_EQ(!sprite->isUp, c.lifts) << c.points.back().x << "," << c.points.back().y;
        Block();
        ASSERT_TRUE(sprite->isUp);
    }
}

TEST_F(MiSprite, DrawingUnderTheCursorIsIntactOnceItMoves) {
    Show(40, 40);
    GC* gc = RootGC();
    // The fill covers 38 to 47 both ways, under the cursor and around it. It must land while the
    // cursor is down, so that the next save picks up the paint instead of the old ground. After
    // the move to (44, 42), pixel (41, 41) must then change from Fore to Painted.
    Rectangle r{38, 38, 10, 10};
    gc->ops->PolyFillRect(&root->drawable, gc, 1, &r);
    Block();
    Box painted{38, 38, 48, 48};
    EXPECT_EQ(Differences(40, 40, painted), 0);
    MoveTo(44, 42);
    EXPECT_EQ(Differences(44, 42, painted), 0);
    MoveTo(70, 70);
    EXPECT_EQ(Differences(70, 70, painted), 0);
    FreeGC(gc, 0);
}

TEST_F(MiSprite, NoCursorRemovesTheImageForGood) {
    Show(40, 40);
    ASSERT_TRUE(pScreen->DisplayCursor(pScreen, nullptr));
    EXPECT_FALSE(sprite->isUp);
    // Waiting normally restores a cursor that is down; with none displayed, it must leave the
    // screen alone.
    Block();
    EXPECT_EQ(Differences(-1, -1), 0);
}

TEST_F(MiSprite, SaveAreasAreReusedAndRestoreNeedsASave) {
    EXPECT_FALSE(miDCFuncs.RestoreUnderCursor(pScreen, 0, 0, 4, 4));
    auto* dc = static_cast<DispCursorScreenPriv*>(pScreen->devPrivates[miDCScreenIndex].ptr);
    ASSERT_TRUE(miDCFuncs.SaveUnderCursor(pScreen, 0, 0, 48, 48));
    Pixmap* large = dc->pSave;
    ASSERT_TRUE(miDCFuncs.SaveUnderCursor(pScreen, 0, 0, 32, 32));
    EXPECT_EQ(dc->pSave, large);
    // Wider than the 48x48 area though less tall, so that area cannot serve. The new one has
    // exactly the requested size, not 60x48.
    ASSERT_TRUE(miDCFuncs.SaveUnderCursor(pScreen, 0, 0, 60, 20));
    EXPECT_EQ(dc->pSave->drawable.width, 60);
    EXPECT_EQ(dc->pSave->drawable.height, 20);
}

} // namespace
