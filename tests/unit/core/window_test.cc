// Window creation, attributes, the optional record and the root window.
#include "support/window_screen.h"

namespace {

using namespace tsupport;

class WindowTest : public WindowFixture {};

TEST_F(WindowTest, RootIsMappedWithTheTileAndReportsItsBox) {
    EXPECT_TRUE(root->mapped && root->realized && root->viewable);
    ASSERT_EQ(root->backgroundState, BackgroundPixmap);
    Pixmap* tile = root->background.pixmap;
    // The expected tile has one set pixel in each row: x = 3, 1, 2, 0 for y = 0 to 3. Rows 1 and 2
    // lie on the diagonal, while rows 0 and 3 have theirs in the opposite corners.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(tile, x, y),
                      (y == 0 && x == 3) || (y == 3 && x == 0) || (y != 0 && y != 3 && x == y) ? 1u
                                                                                               : 0u)
                << x << "," << y;
    // The white tile pixels of the mapped root reached the frame buffer.
    EXPECT_EQ(Fb(3, 0), 1u);
    EXPECT_EQ(Fb(0, 0), 0u);
    // The region is allocated for the comparison and belongs to the test, which has to destroy it.
    Region* box = BoxesRegion({{0, 0, 100, 100}});
    EXPECT_TRUE(SameRegion(&root->clipList, box));
    miRegionDestroy(box);
}

struct CreateCase {
    const char* name;
    unsigned winClass;
    unsigned bw;
    int depth;
    VisualID visual;
    Mask mask;
    int error;
    // Stays 0 for the cases that end in BadMatch, as that error carries no value.
    XID errorValue;
};

// Each row breaks a rule, and the second breaks several to show that the class is checked first.
// The border pixel in the depth 24 row and the colormap in the unknown visual row keep a missing
// attribute from being the cause of the failure.
TEST_F(WindowTest, CreationChecksInOrder) {
    const CreateCase cases[] = {
        {"class 3", 3, 0, 0, 0, 0, BadValue, 3},
        {"class 3 before depth", 3, 5, 24, 0, 0, BadValue, 3},
        {"InputOnly with border", InputOnly, 1, 0, 0, 0, BadMatch, 0},
        {"InputOnly with depth", InputOnly, 0, 8, 0, 0, BadMatch, 0},
        {"depth without visual", InputOutput, 0, 24, 0, CWBorderPixel, BadMatch, 0},
        {"other depth without border", InputOutput, 0, 1, 0, 0, BadMatch, 0},
        {"unknown visual", InputOutput, 0, 0, 0x99, CWColormap, BadMatch, 0},
    };
    for (const auto& c : cases) {
        // Starts at a number that is no error code, so a failure that does not set it is noticed.
        int error = -1;
        a->errorValue = 0;
        std::vector<CARD32> values(4, 0);
        Window* w = CreateWindow(a->idBase | 50, root, 0, 0, 10, 10, c.bw, c.winClass, c.mask,
                                 values.data(), c.depth, a, c.visual, &error);
        EXPECT_EQ(w, nullptr) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(a->errorValue, c.errorValue) << c.name;
    }
    // None of the refused windows may have been linked into the tree.
    EXPECT_EQ(root->firstChild, nullptr);
}

TEST_F(WindowTest, InputOutputUnderInputOnlyIsMatch) {
    int error;
    Window* io =
        CreateWindow(a->idBase | 9, root, 0, 0, 5, 5, 0, InputOnly, 0, nullptr, 0, a, 0, &error);
    ASSERT_NE(io, nullptr);
    AddResource(io->drawable.id, RT_WINDOW, io);
    EXPECT_EQ(
        CreateWindow(a->idBase | 10, io, 0, 0, 5, 5, 0, InputOutput, 0, nullptr, 0, a, 0, &error),
        nullptr);
    EXPECT_EQ(error, BadMatch);
    // An InputOnly window cannot be drawn on and has no colormap, so an InputOutput child would
    // have nothing to inherit from it.
    EXPECT_EQ(io->drawable.type, UndrawableWindow);
    EXPECT_EQ(wColormap(io), None);
}

TEST_F(WindowTest, NewWindowsTakeDefaultsAndStackOnTop) {
    Window* w1 = Make(a, root, 10, 20, 30, 40, 2);
    Window* w2 = Make(a, root, 0, 0, 5, 5);
    // The list runs from top to bottom, so the window made last comes first.
    EXPECT_EQ(Stack(root), (std::vector<Window*>{w2, w1}));
    // The drawable starts inside the border: 10 + 2 = 12 and 20 + 2 = 22.
    EXPECT_EQ(w1->drawable.x, 12);
    EXPECT_EQ(w1->drawable.y, 22);
    EXPECT_EQ(w1->origin.x, 12);
    EXPECT_EQ(w1->visibility, VisibilityNotViewable);
    EXPECT_EQ(w1->winGravity, NorthWestGravity);
    EXPECT_EQ(w1->bitGravity, ForgetGravity);
    EXPECT_EQ(w1->optional, nullptr);
    EXPECT_EQ(wVisual(w1), visualId);
    // The border box starts at the window's outer corner and adds the border on both sides: 10 +
    // 30 + 4 = 44 and 20 + 40 + 4 = 64.
    Region* bs = BoxesRegion({{10, 20, 44, 64}});
    EXPECT_TRUE(SameRegion(&w1->borderSize, bs));
    miRegionDestroy(bs);
}

TEST_F(WindowTest, UntrustedClientsGetABlackBackgroundAndCannotClearIt) {
    a->trustLevel = XSecurityClientUntrusted;
    Window* w = Make(a, root, 0, 0, 5, 5, 0, 0, {});
    EXPECT_EQ(w->backgroundState, BackgroundPixel);
    EXPECT_EQ(w->background.pixel, 0u);
    CARD32 none = None;
    // The request succeeds, so the client gets no error, but the background stays pixel 0 and the
    // device layer is given no changed bits.
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackPixmap, &none, a), Success);
    EXPECT_EQ(w->backgroundState, BackgroundPixel);
    EXPECT_EQ(wcounters.lastChangeAttributes, 0u);
}

TEST_F(WindowTest, AttributesApplyInBitOrderAndStopAtTheFirstFailure) {
    Window* w = Make(a, root, 0, 0, 5, 5);
    Pixmap* p = TestCreatePixmap(pScreen, 2, 2, 8);
    XID pid = PixmapResource(p);
    // Pixmap (bit 0), then pixel (bit 1): the device layer sees only the pixel.
    CARD32 v1[] = {pid, 9};
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackPixmap | CWBackPixel, v1, a), Success);
    EXPECT_EQ(w->backgroundState, BackgroundPixel);
    EXPECT_EQ(w->background.pixel, 9u);
    EXPECT_EQ(wcounters.lastChangeAttributes, CWBackPixel);
    // The window's reference to the pixmap was dropped when the pixel replaced it, which leaves
    // the one held by the resource.
    EXPECT_EQ(p->refcnt, 1);
    // Bit gravity applied, window gravity 11 fails, override-redirect untouched.
    CARD32 v2[] = {StaticGravity, 11, 1};
    EXPECT_EQ(ChangeWindowAttributes(w, CWBitGravity | CWWinGravity | CWOverrideRedirect, v2, a),
              BadValue);
    EXPECT_EQ(a->errorValue, 11u);
    EXPECT_EQ(w->bitGravity, StaticGravity);
    EXPECT_EQ(w->overrideRedirect, 0u);
    // What was applied before the failure is not undone, so the device layer must still be told
    // about it.
    EXPECT_EQ(wcounters.lastChangeAttributes, CWBitGravity);
    // A bad pixmap names itself; unknown bits name the whole mask.
    CARD32 bad = 0x4444;
    EXPECT_EQ(ChangeWindowAttributes(w, CWBorderPixmap, &bad, a), BadPixmap);
    EXPECT_EQ(a->errorValue, 0x4444u);
    CARD32 junk = 0;
    EXPECT_EQ(ChangeWindowAttributes(w, 1u << 20, &junk, a), BadValue);
    EXPECT_EQ(a->errorValue, 1u << 20);
}

TEST_F(WindowTest, InputOnlyAcceptsOnlyItsAttributes) {
    int error;
    Window* io =
        CreateWindow(a->idBase | 9, root, 0, 0, 5, 5, 0, InputOnly, 0, nullptr, 0, a, 0, &error);
    AddResource(io->drawable.id, RT_WINDOW, io);
    // Values are taken in bit order: in the first call 1 is the background pixel and 0 the window
    // gravity. The gravity staying NorthWestGravity therefore shows that the mask is refused
    // before anything is applied.
    CARD32 v[] = {1, 0};
    EXPECT_EQ(ChangeWindowAttributes(io, CWWinGravity | CWBackPixel, v, a), BadMatch);
    EXPECT_EQ(io->winGravity, NorthWestGravity);
    EXPECT_EQ(ChangeWindowAttributes(io, CWWinGravity, v, a), Success);
}

TEST_F(WindowTest, RootBackgroundNoneShowsTheTileAgain) {
    // Moves the root away from its tile first, so that the return to it can be seen.
    CARD32 pixel = 5;
    ASSERT_EQ(ChangeWindowAttributes(root, CWBackPixel, &pixel, serverClient), Success);
    EXPECT_EQ(root->backgroundState, BackgroundPixel);
    CARD32 none = None;
    ASSERT_EQ(ChangeWindowAttributes(root, CWBackPixmap, &none, serverClient), Success);
    EXPECT_EQ(root->backgroundState, BackgroundPixmap);
    EXPECT_EQ(PixelAt(root->background.pixmap, 3, 0), 1u);
}

TEST_F(WindowTest, BackingValuesMakeTheOptionalRecordOnlyWhenNeeded) {
    Window* w = Make(a, root, 0, 0, 5, 5);
    // All planes is the default and needs no storage. Any other value creates the record, and
    // going back to the default frees it again once nothing else in it is needed.
    CARD32 dflt = ~0u;
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackingPlanes, &dflt, a), Success);
    EXPECT_EQ(w->optional, nullptr);
    CARD32 planes = 3;
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackingPlanes, &planes, a), Success);
    ASSERT_NE(w->optional, nullptr);
    EXPECT_EQ(wBackingBitPlanes(w), 3u);
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackingPlanes, &dflt, a), Success);
    EXPECT_EQ(w->optional, nullptr);
}

TEST_F(WindowTest, GetWindowAttributesReportsState) {
    Window* w = Make(a, root, 0, 0, 5, 5);
    Select(w, a, ExposureMask);
    Select(w, b, KeyPressMask);
    xGetWindowAttributesReply rep;
    GetWindowAttributes(w, b, &rep);
    EXPECT_EQ(rep.type, 1);
    // The reply length counts four-byte units beyond the first 32 bytes: the reply has 44 bytes,
    // so 3.
    EXPECT_EQ(rep.length, 3u);
    EXPECT_EQ(rep.mapState, IsUnmapped);
    EXPECT_EQ(rep.allEventMasks, ExposureMask | KeyPressMask);
    // The full mask joins the selections of both clients, while this one holds only those of the
    // client that asks.
    EXPECT_EQ(rep.yourEventMask, KeyPressMask);
    EXPECT_EQ(rep.backingBitPlanes, ~0u);
    EXPECT_EQ(rep.visualID, visualId);
    // With this flag set the reply says NotUseful, although the window's own field holds
    // WhenMapped.
    w->forcedBS = TRUE;
    w->backingStore = WhenMapped;
    GetWindowAttributes(w, a, &rep);
    EXPECT_EQ(rep.backingStore, NotUseful);
    MapWindow(w, a);
    GetWindowAttributes(w, a, &rep);
    EXPECT_EQ(rep.mapState, IsViewable);
}

// A chain of 20000 windows would need as many nested calls in a recursive version, enough to
// threaten the stack. Walking, mapping, unmapping and freeing each have to get through it.
TEST_F(WindowTest, DeepTreesAreWalkedAndDestroyedWithoutRecursion) {
    Window* parent = root;
    Window* top = nullptr;
    for (int i = 0; i < 20000; i++) {
        parent = Make(a, parent, 0, 0, 10, 10);
        if (!top) top = parent;
    }
    int visited = 0;
    EXPECT_EQ(WalkTree(
                  pScreen,
                  [](Window*, pointer data) {
                      ++*static_cast<int*>(data);
                      return WT_WALKCHILDREN;
                  },
                  &visited),
              WT_NOMATCH);
    // The root is visited as well as the 20000 windows below it.
    EXPECT_EQ(visited, 20001);
    MapSubwindows(root, a);
    // MapSubwindows() maps only the root's direct child, so the deeper windows are marked as
    // mapped by hand. The top is then unmapped and mapped again to carry viewability down to the
    // last window, which parent still points to.
    for (Window* w = top; w->firstChild; w = w->firstChild)
        w->firstChild->mapped = TRUE;
    UnmapWindow(top, FALSE);
    MapWindow(top, a);
    EXPECT_TRUE(parent->viewable);
    FreeResource(top->drawable.id, RT_NONE);
    EXPECT_EQ(root->firstChild, nullptr);
}

TEST_F(WindowTest, TraverseStopsAndSkipsInPreOrder) {
    Window* w1 = Make(a, root, 0, 0, 5, 5);
    Window* w11 = Make(a, w1, 0, 0, 5, 5);
    Window* w2 = Make(a, root, 0, 0, 5, 5);
    (void)w11;
    std::vector<Window*> seen;
    // The callback is passed as a plain function pointer and cannot capture, so its state travels
    // through the data argument.
    struct Data {
        std::vector<Window*>* seen;
        Window* skip;
    } data{&seen, w1};
    TraverseTree(
        root,
        [](Window* w, pointer p) {
            auto* d = static_cast<Data*>(p);
            d->seen->push_back(w);
            return w == d->skip ? WT_DONTWALKCHILDREN : WT_WALKCHILDREN;
        },
        &data);
    // The window made last is on top and comes before its sibling. The child of the skipped window
    // is missing, but the skipped window itself is still visited.
    EXPECT_EQ(seen, (std::vector<Window*>{root, w2, w1}));
}

} // namespace
