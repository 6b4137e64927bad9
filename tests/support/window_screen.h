// The test screen with a window tree: a 100 x 100 root over a frame buffer
// the memory screen's procedures draw windows into, the mi window
// procedures, counting wrappers around the window slots tests observe, and
// the events each client receives.
#pragma once

#include <map>
#include <vector>

#include "base/protocol.h"
#include "core/input/events.h"
#include "core/window/window.h"
#include "render/miwindow.h"
#include "support/test_screen.h"

namespace tsupport {

// Gives a test a working screen whose window procedures can be watched. SetUp fills the screen's
// slots with mi procedures and with wrappers that note a call in wcounters before passing it to
// the real procedure, so drawing still reaches frameBuffer. Events leave through eventWriter,
// which CaptureEvents replaces to file them by client index. These records are globals shared by
// the wrappers and the fixture, so SetUp clears them both before and after it builds the root
// window and the two clients.
struct WindowCounters {
    int copyWindowCalls = 0;
    Point lastCopyFrom{};
    std::vector<Box> copied; // boxes of every CopyWindow source region
    int changeBorderWidthCalls = 0;
    int paintBackgroundCalls = 0;
    int paintBorderCalls = 0;
    Mask lastChangeAttributes = 0;
    std::vector<Box> paintedBackground;
};
inline WindowCounters wcounters;

// Events received, per client index.
inline std::map<int, std::vector<xEvent>> delivered;
// Events are copied, so the caller may reuse its array. Repeated calls append, which keeps the
// order of delivery per client.
inline void CaptureEvents(Client* client, int count, xEvent* events) {
    for (int i = 0; i < count; i++)
        delivered[client->index].push_back(events[i]);
}

// Valid only while a test runs: SetUp creates it and makes it the screen's devPrivate, TearDown
// destroys it.
inline Pixmap* frameBuffer;

// No colormap is installed unless a test installs one.
inline int NoInstalledColormaps(Screen*, XID*) {
    // The id array is left unwritten; a caller must go by the count.
    return 0;
}

// Keeps only the latest mask. The memory screen's result is returned, so a failure still reaches
// the caller.
inline Bool RecordAttributes(Window* pWin, Mask mask) {
    wcounters.lastChangeAttributes = mask;
    return MemScreenProcs().ChangeWindowAttributes(pWin, mask);
}
// The boxes are noted before the call goes on, so they show src as the caller gave it. Boxes of
// successive calls run together: calls with one and three boxes leave copyWindowCalls at 2 and
// four entries in copied.
inline void RecordCopyWindow(Window* pWin, Point from, Region* src) {
    wcounters.copyWindowCalls++;
    wcounters.lastCopyFrom = from;
    for (int i = 0; i < RegionNumRects(src); i++)
        wcounters.copied.push_back(RegionRects(src)[i]);
    MemScreenProcs().CopyWindow(pWin, from, src);
}
// A region without rectangles still counts as a call but adds no box, so the count and the list
// can differ.
inline void CountingPaintBackground(Window* pWin, Region* r, int what) {
    wcounters.paintBackgroundCalls++;
    for (int i = 0; i < RegionNumRects(r); i++)
        wcounters.paintedBackground.push_back(RegionRects(r)[i]);
    MemScreenProcs().PaintWindowBackground(pWin, r, what);
}
inline void CountingPaintBorder(Window* pWin, Region* r, int what) {
    wcounters.paintBorderCalls++;
    MemScreenProcs().PaintWindowBorder(pWin, r, what);
}

class WindowFixture : public TestScreenFixture {
  protected:
    // The base runs first because everything below works on pScreen. The slots and the frame
    // buffer must be in place before CreateRootWindow, which works on this screen.
    void SetUp() override {
        TestScreenFixture::SetUp();
        wcounters = WindowCounters{};
        delivered.clear();
        // Kept so that TearDown can put back the writer that was there before.
        savedWriter = eventWriter;
        eventWriter = CaptureEvents;
        InitWindowEvents();
        // These counts are global too and could carry over from an earlier test.
        deltaSaveUndersViewable = 0;
        numSaveUndersViewable = 0;
        pScreen->width = pScreen->height = 100;
        pScreen->whitePixel = 1;
        pScreen->blackPixel = 0;
        pScreen->rootVisual = visualId;
        pScreen->defColormap = 0x77; // never looked up by these tests
        pScreen->backingStoreSupport = NotUseful;
        pScreen->ChangeWindowAttributes = RecordAttributes;
        pScreen->ValidateTree = miValidateTree;
        pScreen->WindowExposures = miWindowExposures;
        pScreen->PaintWindowBackground = CountingPaintBackground;
        pScreen->PaintWindowBorder = CountingPaintBorder;
        pScreen->CopyWindow = RecordCopyWindow;
        pScreen->ClearToBackground = miClearToBackground;
        pScreen->MarkWindow = miMarkWindow;
        pScreen->MarkOverlappedWindows = miMarkOverlappedWindows;
        pScreen->ChangeSaveUnder = miChangeSaveUnder;
        pScreen->PostChangeSaveUnder = miPostChangeSaveUnder;
        pScreen->MoveWindow = miMoveWindow;
        pScreen->ResizeWindow = miSlideAndSizeWindow;
        pScreen->GetLayerWindow = miGetLayerWindow;
        pScreen->HandleExposures = miHandleValidateExposures;
        pScreen->ChangeBorderWidth = CountingChangeBorderWidth;
        pScreen->SetShape = miSetShape;
        pScreen->MarkUnrealizedWindow = miMarkUnrealizedWindow;
        pScreen->SendGraphicsExpose = miSendGraphicsExpose;
        pScreen->ListInstalledColormaps = NoInstalledColormaps;
        frameBuffer = TestCreatePixmap(pScreen, 100, 100, 8);
        pScreen->devPrivate = frameBuffer;
        // A failure here returns from SetUp at once, leaving root, a and b null; the test body is
        // then skipped, but TearDown still runs.
        ASSERT_TRUE(CreateRootWindow(pScreen));
        root = WindowTable[0];
        InitRootWindow(root);
        a = NewClient(1);
        b = NewClient(2);
        // Drops whatever making the root and the clients recorded, so tests count from zero.
        delivered.clear();
        wcounters = WindowCounters{};
    }

    // Windows are freed first, while the screen, its frame buffer and the capturing writer are
    // still there to serve their destruction. The screen lets go of the pixmap before it is
    // destroyed, and the base goes last.
    void TearDown() override {
        FreeAllResources();
        pScreen->devPrivate = nullptr;
        TestDestroyPixmap(frameBuffer);
        eventWriter = savedWriter;
        TestScreenFixture::TearDown();
    }

    EventWriterProc savedWriter = nullptr;

    // Static, so that it fits a plain function pointer slot. Unlike the file's other wrappers it
    // hands on to the mi procedure, not to the memory screen's.
    static void CountingChangeBorderWidth(Window* pWin, unsigned width) {
        wcounters.changeBorderWidthCalls++;
        miChangeBorderWidth(pWin, width);
    }

    // An InputOutput child with a pixel background, created for client c.
    Window* Make(Client* c, Window* parent, int x, int y, int w, int h, int bw = 0,
                 Mask mask = CWBackPixel, std::vector<CARD32> values = {7}) {
        // Starts as a value other than Success, so the check below passes only if CreateWindow
        // sets it. A caller giving its own mask must give one value per set bit, lowest bit first.
        int error = -1;
        // Both clients draw on one nextId: a's first window gets its idBase | 1, and b's next one
        // its own idBase | 2. The or needs nextId to stay within bits that are clear in idBase.
        Window* win = CreateWindow(c->idBase | nextId++, parent, x, y, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h), static_cast<unsigned>(bw), InputOutput,
                                   mask, values.data(), 0, c, 0, &error);
        EXPECT_EQ(error, Success);
        if (win) {
            // Registering the window lets FreeAllResources find it in TearDown.
            EXPECT_TRUE(AddResource(win->drawable.id, RT_WINDOW, win));
        }
        return win;
    }
    Window* MakeMapped(Client* c, Window* parent, int x, int y, int w, int h, int bw = 0) {
        Window* win = Make(c, parent, x, y, w, h, bw);
        MapWindow(win, c);
        return win;
    }
    // This is the live list, so a test can clear it to look only at later events. A client that
    // received nothing gets an empty one.
    static std::vector<xEvent>& Events(Client* c) { return delivered[c->index]; }
    static std::vector<int> Types(Client* c) {
        std::vector<int> t;
        for (auto& e : delivered[c->index])
            t.push_back(e.u.u.type);
        return t;
    }
    // A failed assertion leaves only this helper; the calling test goes on.
    static void Select(Window* w, Client* c, Mask mask) {
        ASSERT_EQ(EventSelectForWindow(w, c, mask), Success);
    }
    // Top to bottom, since firstChild is the topmost sibling.
    static std::vector<Window*> Stack(Window* parent) {
        std::vector<Window*> s;
        for (Window* w = parent->firstChild; w; w = w->nextSib)
            s.push_back(w);
        return s;
    }
    // Coordinates are those of the screen, not of a window.
    static CARD32 Fb(int x, int y) { return PixelAt(frameBuffer, x, y); }

    Window* root = nullptr;
    Client* a = nullptr;
    Client* b = nullptr;
    XID nextId = 1;
};

// A region of boxes for comparisons.
inline Region* BoxesRegion(std::initializer_list<Box> boxes) {
    // The caller owns the result and must destroy it. Boxes may overlap or come in any order, as
    // the union merges them; no boxes give an empty region.
    Region* r = miRegionCreate(nullptr, 1);
    for (const Box& b : boxes) {
        Region one;
        miRegionInit(&one, &b, 1);
        miUnion(r, r, &one);
        miRegionUninit(&one);
    }
    return r;
}
// Whether two regions hold the same pixels.
inline bool SameRegion(Region* x, Region* y) {
    // One difference is not enough: with x inside a larger y, x minus y is empty although they
    // differ, and only y minus x shows it. Neither input is changed.
    Region d;
    miRegionInit(&d, nullptr, 1);
    miSubtract(&d, x, y);
    bool same = !miRegionNotEmpty(&d);
    miSubtract(&d, y, x);
    same = same && !miRegionNotEmpty(&d);
    miRegionUninit(&d);
    return same;
}

} // namespace tsupport
