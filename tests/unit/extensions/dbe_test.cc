// DOUBLE-BUFFER inside the server: the name array's growth and return to
// its inline entries, the order in which swaps of several windows run,
// names freed before their window goes or the extension closes down, a
// screen without a back end, buffers that start cleared, what happens
// without a scratch GC, slot areas aligned for any type, resizes by bit
// gravity, and the linear check for a window named twice in one swap.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "extensions/dbe/dbe.h"
#include "extensions/dbe/dbeproto.h"
#include "extensions/dbe/dberepeat.h"
#include "extensions/dbe/midbe.h"
#include "os/io.h"
#include "support/window_screen.h"
#include "unit/render/draw_fixture.h"

namespace {

using tsupport::counters;
using tsupport::PixelAt;
using tsupport::SetPixel;
using tsupport::WindowFixture;

// Minor opcodes, which Request puts in the second byte of the header.
constexpr CARD8 AllocateName = 1, DeallocateName = 2, SwapBuffers = 3, GetVisualInfo = 6,
                GetAttributes = 7;

// The bytes written for the latest request; Request empties it before each call.
std::vector<CARD8> written;
// Stands in for the writer of clients without a connection. Returning the full count tells the
// caller that everything was taken.
int Capture(Client*, int count, const char* data) {
    written.insert(written.end(), data, data + count);
    return count;
}

// What each call of a screen's SwapBuffers found first in its entries.
std::vector<Window*> swapOrder;
// The back end's own swap procedure, which RecordSwap goes on to call.
int (*miSwap)(Client*, int*, DbeSwapInfo*);
// Notes the entry about to be swapped and passes the call on, so the swap still happens and the
// back end still updates the count.
int RecordSwap(Client* client, int* n, DbeSwapInfo* info) {
    swapOrder.push_back(info[0].pWindow);
    return miSwap(client, n, info);
}

// Sends requests through the dispatch table to the extension and looks at its private records
// directly.
class DbeTest : public WindowFixture {
  protected:
    // The writer and the drawing procedures are in place before Init, so the extension starts on a
    // screen that can already draw.
    void SetUp() override {
        WindowFixture::SetUp();
        savedWriter_ = unconnectedWriter;
        unconnectedWriter = Capture;
        written.clear();
        swapOrder.clear();
        drawtest::InstallDrawOps();
        Init();
    }
    // The extension closes while the screen is still whole, as it has to free its buffers and give
    // back the procedures it wrapped. The base class takes the screen down last.
    void TearDown() override {
        CloseDownExtensions();
        FreeAllResources();
        unconnectedWriter = savedWriter_;
        WindowFixture::TearDown();
    }
    void Init() {
        DbeExtensionInit();
        int index = FindExtension("DOUBLE-BUFFER", 13);
        // An extension that did not register leaves 0 here, which the tests use to tell that it is
        // absent.
        major_ = index < 0 ? 0 : static_cast<CARD8>(extensions[index]->base);
    }

    // One request of the client: its words after the header; its status.
    int Request(Client* client, CARD8 minor, std::initializer_list<CARD32> words) {
        buffer_.assign(1, 0);
        auto* head = reinterpret_cast<CARD8*>(buffer_.data());
        head[0] = major_;
        head[1] = minor;
        buffer_.insert(buffer_.end(), words);
        client->requestBuffer = reinterpret_cast<CARD8*>(buffer_.data());
        client->reqLen = static_cast<CARD32>(buffer_.size());
        client->sequence++;
        written.clear();
        return ProcVector[major_](client);
    }
    int Allocate(Window* w, XID name, CARD8 action = 0) {
        return Request(a, AllocateName, {w->drawable.id, name, action});
    }
    // Takes a new id of client a for each name. A failed allocation is reported but the id is
    // still returned.
    XID Name(Window* w, CARD8 action = 0) {
        XID name = a->idBase | nextId++;
        EXPECT_EQ(Allocate(w, name, action), Success);
        return name;
    }
    // Null once the name is freed, otherwise the back buffer it stands for at this moment; a
    // resize may put another pixmap under the same name.
    static Pixmap* Buffer(XID name) {
        return static_cast<Pixmap*>(LookupIDByType(name, dbeDrawableResType));
    }
    static MiDbeWindowPrivPriv* Buffers(Window* w) { return miDbeWindowPrivPriv(DbeWindowPriv(w)); }
    // Reads 0 beyond the end of a short reply instead of overrunning it.
    CARD32 ReplyWord(std::size_t at) const {
        CARD32 v = 0;
        if (at + 4 <= written.size()) std::memcpy(&v, written.data() + at, 4);
        return v;
    }

    CARD8 major_ = 0;
    std::vector<CARD32> buffer_;
    UnconnectedWriteProc savedWriter_ = nullptr;
};

TEST_F(DbeTest, ThirdNameMovesTheArrayOutAndTwoBringItBack) {
    Window* w = Make(a, root, 0, 0, 10, 10);
    XID n1 = Name(w), n2 = Name(w);
    // The private record stays at its address while its name array moves, so this pointer is good
    // for the whole test.
    DbeWindowPrivate* priv = DbeWindowPriv(w);
    EXPECT_EQ(priv->IDs, priv->initIDs);
    XID n3 = Name(w);
    ASSERT_EQ(DbeWindowPriv(w), priv);
    EXPECT_NE(priv->IDs, priv->initIDs);
    // Two names fit into the record itself. The third moves them to an array of six, whose unused
    // entries are 0.
    EXPECT_EQ(priv->maxAvailableIDs, 6);
    EXPECT_EQ((std::vector<XID>(priv->IDs, priv->IDs + 6)),
              (std::vector<XID>{n1, n2, n3, 0, 0, 0}));
    // Every name denotes the one back buffer.
    EXPECT_EQ(Buffer(n1), Buffer(n3));
    // Removing the first name is the case that shifts the others: n2 and n3 move down and then fit
    // inline again.
    ASSERT_EQ(Request(a, DeallocateName, {n1}), Success);
    EXPECT_EQ(priv->IDs, priv->initIDs);
    EXPECT_EQ(priv->maxAvailableIDs, 2);
    EXPECT_EQ((std::vector<XID>{priv->IDs[0], priv->IDs[1]}), (std::vector<XID>{n2, n3}));
    EXPECT_EQ(Buffer(n2), Buffers(w)->pBackBuffer);
    EXPECT_EQ(Buffer(n1), nullptr);
}

TEST_F(DbeTest, SwapsRunFirstThenLastFirst) {
    DbeScreenPrivate* priv = DbeScreenPriv(pScreen);
    // Replaced in the screen's record, so each call the extension makes for a swap goes through
    // RecordSwap.
    miSwap = priv->SwapBuffers;
    priv->SwapBuffers = RecordSwap;
    std::vector<Window*> w;
    for (int i = 0; i < 4; i++) {
        w.push_back(Make(a, root, i * 10, 0, 10, 10));
        Name(w.back());
    }
    // The count, then a window and a swap action for each entry; action 0 is used throughout.
    ASSERT_EQ(Request(a, SwapBuffers,
                      {4, w[0]->drawable.id, 0, w[1]->drawable.id, 0, w[2]->drawable.id, 0,
                       w[3]->drawable.id, 0}),
              Success);
    // The order 0, 3, 2, 1 is what comes out when the last entry takes the place of the first one
    // just finished.
    EXPECT_EQ(swapOrder, (std::vector<Window*>{w[0], w[3], w[2], w[1]}));
}

// Names and buffers as DestroyWindow finds them when the window goes.
Window* watched;
std::vector<XID> watchedNames;
// The -1 shows that the watcher never ran, which a count of 0 would hide.
int namesAtDestroy = -1, pixmapsAtDestroy = -1;
DestroyWindowProc screenDestroyWindow;
// Counts what is left of the watched window at the moment its destruction reaches the screen, then
// goes on to the procedure it replaced.
Bool WatchDestroy(Window* pWin) {
    if (pWin == watched) {
        namesAtDestroy = 0;
        for (XID id : watchedNames)
            namesAtDestroy += LookupIDByType(id, dbeWindowPrivResType) != nullptr;
        pixmapsAtDestroy = counters.livePixmaps;
    }
    return screenDestroyWindow(pWin);
}

TEST_F(DbeTest, DestroyingAWindowFreesItsNamesAndBuffersFirst) {
    // The extension has to be closed first and started again after the change, so that it wraps
    // WatchDestroy. The watcher then runs beneath it and sees the state it leaves.
    CloseDownExtensions();
    screenDestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = WatchDestroy;
    Init();
    watched = Make(a, root, 0, 0, 10, 10);
    int before = counters.livePixmaps;
    watchedNames.clear();
    for (int i = 0; i < 3; i++)
        watchedNames.push_back(Name(watched));
    // Three names share one pair of pixmaps, so only a front and a back buffer are added.
    EXPECT_EQ(counters.livePixmaps, before + 2);
    FreeResource(watched->drawable.id, RT_NONE);
    EXPECT_EQ(namesAtDestroy, 0);
    EXPECT_EQ(pixmapsAtDestroy, before);
}

TEST_F(DbeTest, CloseDownFreesTheNamesWhileTheirBackEndCanStill) {
    Window* w = Make(a, root, 0, 0, 10, 10);
    int before = counters.livePixmaps;
    XID name = Name(w);
    // Taken while the extension is active, so this is its wrapper, and the comparison below shows
    // that it was removed.
    PositionWindowProc wrapped = pScreen->PositionWindow;
    CloseDownExtensions();
    EXPECT_EQ(LookupIDByType(name, dbeWindowPrivResType), nullptr);
    // The pixmaps are gone too, so the back end was still able to free them when the names went.
    EXPECT_EQ(counters.livePixmaps, before);
    EXPECT_NE(pScreen->PositionWindow, wrapped);
    EXPECT_EQ(DbeScreenPriv(pScreen), nullptr);
    // Started again so that TearDown finds the extension as in the other tests.
    Init();
}

// Stands for a screen whose back end cannot start.
Bool RefuseBackEnd(Screen*, DbeScreenPrivate*) {
    return FALSE;
}

TEST_F(DbeTest, AScreenWithoutBackEndAnswersBadMatchAndAnEmptyList) {
    CloseDownExtensions();
    // A second screen with the back end; the first refuses one.
    auto* second = static_cast<Screen*>(Xcalloc(sizeof(Screen)));
    second->myNum = 1;
    InitPrivateSizes(&second->windowPrivates, sizeof(Window));
    InitPrivateSizes(&second->gcPrivates, sizeof(GC));
    InitPrivateSizes(&second->pixmapPrivates, sizeof(Pixmap));
    second->numDepths = pScreen->numDepths;
    second->allowedDepths = pScreen->allowedDepths;
    second->PositionWindow = pScreen->PositionWindow;
    second->DestroyWindow = pScreen->DestroyWindow;
    screenInfo.screens[1] = second;
    screenInfo.numScreens = 2;
    // Only the first screen refuses. One willing screen is enough for the extension to register.
    DbeRegisterFunction(pScreen, RefuseBackEnd);
    Init();
    ASSERT_NE(major_, 0);

    Window* w = Make(a, root, 0, 0, 10, 10);
    EXPECT_EQ(Allocate(w, a->idBase | 0x500), BadMatch);
    // A count of 0 drawables asks about all the screens.
    ASSERT_EQ(Request(a, GetVisualInfo, {0}), Success);
    // Two lists: none for the first screen, the one visual for the second.
    EXPECT_EQ(ReplyWord(8), 2u);
    // The first screen's list is one word, its count of 0. The second has a count of 1 and two
    // words for the visual.
    EXPECT_EQ(ReplyWord(4), 1u + 3u);
    EXPECT_EQ(
        (std::vector<CARD32>{ReplyWord(32), ReplyWord(36), ReplyWord(40), ReplyWord(44) & 0xffff}),
        (std::vector<CARD32>{0, 1, visualId, 8}));

    // Refused on every screen, the extension is not there at all.  Windows
    // never outlive their generation's private indexes: this one goes first.
    FreeResource(w->drawable.id, RT_NONE);
    CloseDownExtensions();
    screenInfo.numScreens = 1;
    screenInfo.screens[1] = nullptr;
    // Out of screenInfo before it is freed, so that nothing started later walks over it.
    FreeScreen(second);
    // Registered again ahead of this Init, as it was ahead of the first one.
    DbeRegisterFunction(pScreen, RefuseBackEnd);
    Init();
    EXPECT_EQ(major_, 0);
    EXPECT_EQ(DbeScreenPriv(pScreen), nullptr);
    // With no back end at all, the screen's own procedure is in place and not a wrapper.
    EXPECT_EQ(pScreen->PositionWindow, tsupport::MemScreenProcs().PositionWindow);
    Init();
}

TEST_F(DbeTest, NewBuffersStartClearedOrPainted) {
    Window* bare = Make(a, root, 0, 0, 20, 20, 0, CWBackPixmap, {None});
    Window* painted = Make(a, root, 20, 0, 20, 20);
    for (Window* w : {bare, painted}) {
        Name(w);
        // The back buffer takes the window's background, 7 for painted, and is cleared to 0
        // without one. The front buffer starts at 0 for both.
        CARD32 want = w == bare ? 0 : 7;
        for (Pixmap* p : {Buffers(w)->pBackBuffer, Buffers(w)->pFrontBuffer})
            for (int y = 0; y < 20; y++)
                for (int x = 0; x < 20; x++)
                    ASSERT_EQ(PixelAt(p, x, y), p == Buffers(w)->pFrontBuffer ? 0 : want);
    }
}

TEST_F(DbeTest, WithoutAScratchGCNothingIsDrawnAndBuffersStayValid) {
    Window* w = Make(a, root, 0, 0, 10, 10, 0, CWBackPixel | CWBitGravity, {7, NorthWestGravity});
    MapWindow(w, a);
    XID name = Name(w);
    Pixmap* back = Buffer(name);
    // The value 42 marks the old back buffer. It must not reach the window in the swap and must
    // turn up in the new buffer at the end.
    SetPixel(back, 1, 1, 42);
    int pixmaps = counters.livePixmaps;
    counters.failCreateGC = true;

    // An allocation leaves nothing behind.
    Window* other = Make(a, root, 20, 0, 10, 10);
    // Refused as a whole: no record on the window, no name and no pixmap may remain.
    EXPECT_EQ(Allocate(other, a->idBase | 0x600), BadAlloc);
    EXPECT_EQ(DbeWindowPriv(other), nullptr);
    EXPECT_EQ(LookupIDByType(a->idBase | 0x600, dbeWindowPrivResType), nullptr);
    EXPECT_EQ(counters.livePixmaps, pixmaps);

    // A swap copies nothing and still succeeds.
    EXPECT_EQ(Request(a, SwapBuffers, {1, w->drawable.id, XdbeUntouched}), Success);
    // Still the window's background and not the 42 of the back buffer.
    EXPECT_EQ(Fb(1, 1), 7u);
    EXPECT_EQ(Buffer(name), back);

    // A resize keeps the old buffers, and a later change of position
    // makes the new ones.
    CARD32 size[] = {15, 12};
    ASSERT_EQ(ConfigureWindow(w, CWWidth | CWHeight, size, a), Success);
    EXPECT_EQ(Buffer(name), back);
    // The recorded size stays at that of the buffers. The window is 15 wide by now, and this
    // difference lets a later move notice that new buffers are due.
    EXPECT_EQ(DbeWindowPriv(w)->width, 10);
    EXPECT_EQ(Request(a, SwapBuffers, {1, w->drawable.id, XdbeCopied}), Success);
    counters.failCreateGC = false;
    CARD32 x[] = {1};
    // Only the position changes, but it is the next occasion on which the buffers are compared
    // with the window.
    ASSERT_EQ(ConfigureWindow(w, CWX, x, a), Success);
    ASSERT_NE(Buffer(name), back);
    EXPECT_EQ(Buffer(name)->drawable.width, 15);
    // With NorthWest gravity the contents keep their place, so the mark is found at (1, 1) again.
    EXPECT_EQ(PixelAt(Buffer(name), 1, 1), 42u);
}

TEST_F(DbeTest, AResizeWithoutPixmapsFreesEveryName) {
    Window* w = MakeMapped(a, root, 0, 0, 10, 10);
    int before = counters.livePixmaps;
    XID n1 = Name(w), n2 = Name(w);
    counters.failCreatePixmap = true;
    CARD32 size[] = {20, 20};
    // The window's resize succeeds even though its buffers cannot follow. The names are given up
    // instead of being left on buffers of the wrong size.
    ASSERT_EQ(ConfigureWindow(w, CWWidth | CWHeight, size, a), Success);
    counters.failCreatePixmap = false;
    EXPECT_EQ(DbeWindowPriv(w), nullptr);
    EXPECT_EQ(counters.livePixmaps, before);
    for (XID n : {n1, n2}) {
        EXPECT_EQ(LookupIDByType(n, dbeWindowPrivResType), nullptr);
        EXPECT_EQ(Buffer(n), nullptr);
    }
}

// A pixel that tells where it was drawn.
CARD32 Mark(int x, int y) {
    return static_cast<CARD32>((x * 7 + y * 13) % 250 + 1);
}

TEST_F(DbeTest, ResizesKeepTheContentsWhereTheBitGravityPutsThem) {
    // One resize of a 100 by 100 window, with the shift of its old contents. Going from 100 to 80
    // with SouthEast gravity, old (20, 20) lands at (0, 0).
    struct Case {
        const char* what;
        unsigned gravity;
        int moveX;          // a move before the resize, without a change of size
        int x, w, h;        // the resize
        // An offset of -1000 puts each old coordinate past 100, which is how the Forget case says
        // that nothing is kept.
        int sx, sy, dx, dy; // where old (sx, sy) lands: (dx, dy); the rest
        bool cleared;       // painted with the background, else what was copied
    };
    const Case cases[] = {
        {"80x80 SouthEast", SouthEastGravity, 0, 0, 80, 80, 20, 20, 0, 0, false},
        {"150x100 East", EastGravity, 0, 0, 150, 100, 0, 0, 50, 0, true},
        {"Forget", ForgetGravity, 0, 0, 90, 90, 0, 0, -1000, -1000, true},
        {"Center 97", CenterGravity, 0, 0, 97, 100, 1, 0, 0, 0, false},
        {"Static after a move", StaticGravity, 10, 10, 90, 100, 10, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Window* w = Make(a, root, 0, 0, 100, 100, 0, CWBackPixel | CWBitGravity, {7, k.gravity});
        XID name = Name(w);
        // The two buffers get patterns that differ by 1, so contents copied from the wrong one are
        // found.
        for (Pixmap* p : {Buffers(w)->pBackBuffer, Buffers(w)->pFrontBuffer})
            for (int y = 0; y < 100; y++)
                for (int x = 0; x < 100; x++)
                    SetPixel(p, x, y, p == Buffers(w)->pBackBuffer ? Mark(x, y) : Mark(x, y) + 1);
        // After this move the extension still records x as 0. The resize then measures from there,
        // so with static gravity old column 10 lands in column 0.
        if (k.moveX) {
            CARD32 x[] = {static_cast<CARD32>(k.moveX)};
            ASSERT_EQ(ConfigureWindow(w, CWX, x, a), Success);
            EXPECT_EQ(DbeWindowPriv(w)->x, 0) << "a move alone records nothing";
        }
        CARD32 values[] = {static_cast<CARD32>(k.x), static_cast<CARD32>(k.w),
                           static_cast<CARD32>(k.h)};
        ASSERT_EQ(ConfigureWindow(w, CWX | CWWidth | CWHeight, values, a), Success);
        MiDbeWindowPrivPriv* buffers = Buffers(w);
        ASSERT_EQ(Buffer(name), buffers->pBackBuffer);
        EXPECT_EQ(DbeWindowPriv(w)->x, k.x);
        for (Pixmap* p : {buffers->pBackBuffer, buffers->pFrontBuffer}) {
            ASSERT_EQ(p->drawable.width, k.w);
            ASSERT_EQ(p->drawable.height, k.h);
            CARD32 extra = p == buffers->pBackBuffer ? 0 : 1;
            // Counted, so that a wrong shift gives one failure for a buffer and not thousands.
            int bad = 0;
            for (int y = 0; y < k.h; y++)
                for (int x = 0; x < k.w; x++) {
                    // Goes back from a new pixel to its source: in the East case x = 60 comes from
                    // old column 60 - 50 = 10, while x = 20 has none and shows the background.
                    int ox = x - k.dx + k.sx, oy = y - k.dy + k.sy;
                    bool copied = x >= k.dx && y >= k.dy && ox < 100 && oy < 100;
                    CARD32 want = copied ? Mark(ox, oy) + extra : (k.cleared ? 7 : 0);
                    bad += PixelAt(p, x, y) != want;
                }
            EXPECT_EQ(bad, 0);
        }
        // Also frees the name and the buffers, so each case starts with a new record.
        FreeResource(w->drawable.id, RT_NONE);
    }
}

TEST_F(DbeTest, SlotAreasAreAlignedForAnyType) {
    DbeScreenPrivate* priv = DbeScreenPriv(pScreen);
    // An area of 3 bytes comes first on purpose: without padding after it, the next one would
    // start at an unaligned address.
    int odd = priv->AllocWinPrivPrivIndex(), wide = priv->AllocWinPrivPrivIndex();
    ASSERT_TRUE(priv->AllocWinPrivPriv(pScreen, odd, 3));
    ASSERT_TRUE(priv->AllocWinPrivPriv(pScreen, wide, 24));
    DbeWindowPrivate* p = priv->AllocWinPriv(pScreen);
    ASSERT_NE(p, nullptr);
    auto* start = reinterpret_cast<char*>(p);
    // The record and its areas share a single block of totalSize bytes, so each area has to end by
    // here.
    auto* end = start + priv->winPrivPrivs.totalSize;
    char* last = reinterpret_cast<char*>(p + 1);
    for (int slot : {odd, wide}) {
        auto* area = static_cast<char*>(p->devPrivates[slot].ptr);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(area) % alignof(std::max_align_t), 0u);
        // Each area starts at or after the end of the one before, so none overlaps another or the
        // record.
        EXPECT_GE(area, last);
        last = area + (slot == odd ? 3 : 24);
        EXPECT_LE(last, end);
    }
    // The record was never attached to a window, and one call frees it with all its areas.
    Xfree(p);
}

// The answer of the plain check: entry i against every later
// entry.
std::size_t QuadraticFirstRepeat(const std::vector<XID>& ids) {
    for (std::size_t i = 0; i < ids.size(); i++)
        for (std::size_t j = i + 1; j < ids.size(); j++)
            if (ids[i] == ids[j]) return i;
    return ids.size();
}

TEST(DbeRepeatTest, FindsTheFirstRepeatedEntryAsTheQuadraticCheckDoes) {
    std::vector<std::vector<XID>> lists = {
        {},        {5},          {5, 5},       {1, 2, 3}, {1, 2, 1}, {3, 1, 2, 2, 3},
        {0, 4, 0}, {7, 0, 7, 0}, {9, 8, 7, 8},
    };
    // A fixed seed makes the same lists in each run.
    std::mt19937 random(59);
    for (int n : {10, 100, 1000, 5000}) {
        std::vector<XID> ids;
        // Values come from a range of twice the list's length, so repeats are likely. Every third
        // one is shifted by 8 bits, which also varies the upper bits.
        for (int i = 0; i < n; i++)
            ids.push_back(static_cast<XID>(random() % (2 * n)) << (i % 3 ? 0 : 8));
        lists.push_back(ids);
    }
    for (const std::vector<XID>& ids : lists) {
        // Starts at a value that is no answer for the short lists, so a result that was never
        // stored is noticed.
        std::size_t first = 99;
        // The call returns true with or without a repeat; the answer itself is in first, which
        // equals the size when nothing repeats.
        ASSERT_TRUE(FirstRepeatedID(
            ids.size(), [&](std::size_t i) { return ids[i]; }, &first));
        EXPECT_EQ(first, QuadraticFirstRepeat(ids)) << ids.size() << " entries";
    }
}

TEST(DbeRepeatTest, HalfAMillionDistinctWindowsInOnePass) {
    constexpr std::size_t n = 500000;
    std::size_t calls = 0, first = 0;
    auto idAt = [&calls](std::size_t i) {
        calls++;
        // Steps of 2 keep the ids distinct, so the search cannot stop early.
        return static_cast<XID>(0x00400000 + i * 2);
    };
    ASSERT_TRUE(FirstRepeatedID(n, idAt, &first));
    EXPECT_EQ(first, n);
    // Each entry is read exactly once. Comparing all pairs would take about 125 billion steps for
    // this list.
    EXPECT_EQ(calls, n);
}

} // namespace
