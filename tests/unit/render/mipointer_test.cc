// The pointer layer: moves, clamping, the motion history, warps, the
// cursor image kept in step through the sprite functions, and the fallback
// event queue.
#include <vector>

#include "core/input/cursor.h"
#include "render/mipointer.h"
#include "support/test_screen.h"

using namespace tsupport;

namespace {

struct Calls {
    std::vector<xEvent> events;
    int sets = 0, moves = 0, offered = 0;
    int lastX = 0, lastY = 0;
    Cursor* lastCursor = nullptr;
};
// Global because the sprite and screen hooks are plain function pointers that cannot carry a
// fixture. SetUp resets it for each test.
Calls calls;

Bool RealizeTrue(Screen*, Cursor*) {
    return TRUE;
}
void RecordSet(Screen*, Cursor* pCursor, int x, int y) {
    calls.sets++;
    calls.lastCursor = pCursor;
    calls.lastX = x;
    calls.lastY = y;
}
void RecordMove(Screen*, int x, int y) {
    calls.moves++;
    calls.lastX = x;
    calls.lastY = y;
}
// Returning FALSE declines to change screens, so the position is then clamped to the current one.
// The counter shows whether the layer asked at all.
Bool StayOnScreen(Screen**, int*, int*) {
    calls.offered++;
    return FALSE;
}
void NoCross(Screen*, Bool) {}
void Enqueue(xEvent* event) {
    // The event is copied, so the record does not depend on how long the caller keeps it.
    calls.events.push_back(*event);
}
Bool ClosedBelow(int, Screen*) {
    return TRUE;
}

PointerSpriteFuncs spriteFuncs = {RealizeTrue, RealizeTrue, RecordSet, RecordMove};

class MiPointer : public TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        calls = Calls{};
        screenFuncs = {StayOnScreen, NoCross, miPointerWarpCursor, Enqueue, nullptr};
        pScreen->width = 1024;
        pScreen->height = 768;
        // This must be in place before miPointerInitialize, which wraps the screen's CloseScreen.
        // TearDown checks that closing puts this very function back.
        pScreen->CloseScreen = ClosedBelow;
        ASSERT_TRUE(miPointerInitialize(pScreen, &spriteFuncs, &screenFuncs, FALSE));
        ASSERT_TRUE(pScreen->DisplayCursor(pScreen, &cursor));
        // Displaying the cursor has already gone through the sprite functions, so the counts start
        // again from zero here.
        calls = Calls{};
    }
    void TearDown() override {
        EXPECT_TRUE(pScreen->CloseScreen(0, pScreen));
        EXPECT_EQ(pScreen->CloseScreen, ClosedBelow);
        EXPECT_EQ(miPointer.pScreen, nullptr);
        TestScreenFixture::TearDown();
    }
    std::vector<TimeCoord> History(CARD32 start, CARD32 stop) {
        std::vector<TimeCoord> out(MOTION_SIZE);
        // The buffer is first made large enough for the whole history, then cut to the number of
        // entries actually returned.
        out.resize(static_cast<size_t>(
            miPointerGetMotionEvents(nullptr, out.data(), start, stop, pScreen)));
        return out;
    }
    PointerScreenFuncs screenFuncs{};
    CursorBits bits{};
    Cursor cursor{&bits, 0, 0, 0, 0, 0, 0, 1, {}};
};

TEST_F(MiPointer, MovesWithinOneMillisecondShareAHistoryEntry) {
    miPointerAbsoluteCursor(10, 20, 5);
    // Same time as the move before, so the newer position replaces the older in the history. The
    // event queue does not fold them and receives both.
    miPointerAbsoluteCursor(30, 40, 5);
    auto h = History(0, 0xffffffff);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].x, 30);
    EXPECT_EQ(h[0].y, 40);
    EXPECT_EQ(calls.events.size(), 2u);
}

TEST_F(MiPointer, HistoryKeepsTheNewest255) {
    for (int i = 0; i < 300; i++)
        miPointerAbsoluteCursor(i % 500, 1, static_cast<CARD32>(100 + i));
    auto h = History(0, 0xffffffff);
    ASSERT_EQ(h.size(), 255u);
    // The moves carry the times 100 to 399. Keeping the newest 255 drops the first 45, which
    // leaves 145 as the oldest.
    EXPECT_EQ(h.front().time, 145u);
    EXPECT_EQ(h.back().time, 399u);
    EXPECT_EQ(h.back().x, 299);
    // A stop at the oldest time ends the walk at once; a window picks its part.
    EXPECT_EQ(History(0, 145).size(), 0u);
    // The start is included and the stop is not, so this returns the times 200 to 209.
    EXPECT_EQ(History(200, 210).size(), 10u);
    // The reported size is one more than the number of entries the history can hold.
    EXPECT_EQ(miPointerGetMotionBufferSize(), 256);
}

TEST_F(MiPointer, PositionsAreClampedToTheLimits) {
    // The right and bottom limits are exclusive while the left and top are inclusive: with limits
    // of 10 to 100, x 200 becomes 99 and y 5 becomes 10.
    struct Case {
        Box limits;
        int x, y, wantX, wantY;
    } cases[] = {
        {{0, 0, 32767, 32767}, -5, 50, 0, 50},
        {{10, 10, 100, 100}, 200, 5, 99, 10},
        {{10, 10, 100, 100}, 50, 60, 50, 60},
    };
    for (const Case& c : cases) {
        Box limits = c.limits;
        pScreen->ConstrainCursor(pScreen, &limits);
        miPointerAbsoluteCursor(c.x, c.y, 7);
        int x, y;
        miPointerPosition(&x, &y);
        EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
    }
    // The same position after clamping queues nothing.
    size_t queued = calls.events.size();
    // The last case left the pointer at (50, 60). New times alone do not make a move, so neither
    // call may queue an event.
    miPointerAbsoluteCursor(50, 60, 8);
    miPointerAbsoluteCursor(50, 60, 9);
    EXPECT_EQ(calls.events.size(), queued);
    ASSERT_FALSE(calls.events.empty());
    EXPECT_EQ(calls.events.back().u.u.type, MotionNotify);
    EXPECT_EQ(calls.events.back().u.keyButtonPointer.rootX, 50);
}

TEST_F(MiPointer, AConfinedPointerIsNeverOfferedAnotherScreen) {
    miPointer.confined = TRUE;
    miPointerAbsoluteCursor(-3, 2000, 1);
    EXPECT_EQ(calls.offered, 0);
    miPointer.confined = FALSE;
    // The clamped position is the same as after the first call, yet the other screen is still
    // offered: the raw coordinates decide that, before clamping.
    miPointerAbsoluteCursor(-3, 2000, 2);
    EXPECT_EQ(calls.offered, 1);
}

TEST_F(MiPointer, WarpWithoutEventMovesTheImageAtOnce) {
    // FALSE asks for no event, so there is none to bring the image along later. The sprite is
    // moved within the call, and the history stays empty.
    ASSERT_TRUE(pScreen->SetCursorPosition(pScreen, 300, 200, FALSE));
    EXPECT_TRUE(calls.events.empty());
    EXPECT_TRUE(History(0, 0xffffffff).empty());
    EXPECT_EQ(calls.moves, 1);
    EXPECT_EQ(calls.lastX, 300);
    // With an event the move is an ordinary one.
    ASSERT_TRUE(pScreen->SetCursorPosition(pScreen, 301, 200, TRUE));
    ASSERT_EQ(calls.events.size(), 1u);
    EXPECT_EQ(History(0, 0xffffffff).size(), 1u);
}

TEST_F(MiPointer, DisplayingTheSameCursorInPlaceCallsNoSprite) {
    ASSERT_TRUE(pScreen->DisplayCursor(pScreen, &cursor));
    EXPECT_EQ(calls.sets + calls.moves, 0);
    // The copy has the same contents but another address. Cursors are told apart by pointer, so
    // this one has to be set anew.
    Cursor other = cursor;
    ASSERT_TRUE(pScreen->DisplayCursor(pScreen, &other));
    EXPECT_EQ(calls.sets, 1);
    EXPECT_EQ(calls.lastCursor, &other);
}

int keyEvents = 0, pointerEvents = 0;
void CountKey(xEvent*, InputDevice*, int) {
    keyEvents++;
}
void CountPointer(xEvent*, InputDevice*, int) {
    pointerEvents++;
}

TEST_F(MiPointer, FallbackQueueFoldsMotionAndDropsWhenFull) {
    InputDevice keyboard{}, pointer{};
    keyboard.processInputProc = CountKey;
    pointer.processInputProc = CountPointer;
    ASSERT_TRUE(mieqInit(&keyboard, &pointer));
    // The counters are global and keep their values between runs of the test, so they are reset
    // before use.
    keyEvents = pointerEvents = 0;
    xEvent event{};
    event.u.u.type = MotionNotify;
    // Consecutive motion events fold into the one still waiting, so 300 of them reach the pointer
    // device as a single event and cannot fill the queue.
    for (int i = 0; i < 300; i++)
        mieqEnqueue(&event);
    mieqProcessInputEvents();
    EXPECT_EQ(pointerEvents, 1);
    event.u.u.type = KeyPress;
    // Key events are not folded. The queue was emptied just before, so 255 of these 300 fit and
    // the remaining 45 are dropped.
    for (int i = 0; i < 300; i++)
        mieqEnqueue(&event);
    mieqProcessInputEvents();
    EXPECT_EQ(keyEvents, 255);
    // Static because the input check keeps the addresses beyond this test. Giving the same address
    // twice makes the two values always equal, which means that no input is waiting.
    static const CARD32 same = 0;
    SetInputCheck(&same, &same);
}

} // namespace
