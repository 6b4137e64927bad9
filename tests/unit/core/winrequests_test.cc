// The window request handlers in-process, for what the wire cannot reach
// easily: the saver window left out of QueryTree, shaped children and a
// second screen in TranslateCoordinates, pixmaps in GetGeometry, the checks
// of ReparentWindow, the swapped reply bytes.
#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/swap/swap.h"
#include "core/window/winrequests.h"
#include "support/window_screen.h"
#include "unit/core/fontfront_fixture.h"

namespace {

using namespace tsupport;

// A request in server byte order.
struct Req {
    // Bytes in the order the handler reads them. The length has to be a multiple of four, since
    // Run hands the request over in 32-bit words.
    std::vector<CARD8> bytes;
    // The length half of the header stays 0; Run gives the handler the length through reqLen
    // instead.
    explicit Req(CARD8 major, CARD8 data = 0) : bytes{major, data, 0, 0} {}
    // Calls come in pairs so that the total stays on a word boundary: header, two U32 and two U16
    // make 4 + 8 + 4 = 16 bytes, four words.
    Req& U16(CARD16 v) {
        const auto* p = reinterpret_cast<const CARD8*>(&v);
        bytes.insert(bytes.end(), p, p + 2);
        return *this;
    }
    Req& U32(CARD32 v) {
        const auto* p = reinterpret_cast<const CARD8*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
};

// What the server wrote to one client. Multi-byte fields are swapped back when the client was
// swapped, so a test compares the same host values in both byte orders.
struct Reply {
    std::string bytes;
    bool swapped;
    std::size_t Size() const { return bytes.size(); }
    // A field beyond the end reads as 0 instead of overrunning. The tests therefore check the size
    // first, as several fields are expected to be 0.
    CARD16 U16(std::size_t at) const {
        CARD16 v = 0;
        if (at + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 2);
        return swapped ? Swap16(v) : v;
    }
    CARD32 U32(std::size_t at) const {
        CARD32 v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        return swapped ? Swap32(v) : v;
    }
};

// Runs single handlers against real windows and reads the reply from the recorded writes, with no
// connection in between.
class WinRequestsTest : public WindowFixture {
  protected:
    // The base comes first, as it makes the screen and the client. InitProcVectors is needed by
    // the test that goes through ProcVector.
    void SetUp() override {
        WindowFixture::SetUp();
        InitProcVectors();
        fontfront::wire = fontfront::Wire{};
    }
    // The saver state and the recorded writes are globals that outlive the test. They are reset
    // before the windows go, so no later test sees a saver window that is already destroyed.
    void TearDown() override {
        screenIsSaved = SCREEN_SAVER_OFF;
        savedScreenInfo[0] = ScreenSaverStuff{};
        fontfront::wire = fontfront::Wire{};
        WindowFixture::TearDown();
    }

    // Calls one handler with the request and returns its status. The recorded writes are emptied
    // first, so Out shows this request's output and nothing older.
    int Run(Client* c, RequestProc proc, const Req& r) {
        // Words rather than bytes give the alignment the request structures need. The buffer is a
        // member, so requestBuffer still points at live memory after the return.
        buffer_.assign(r.bytes.size() / 4, 0);
        std::memcpy(buffer_.data(), r.bytes.data(), r.bytes.size());
        c->requestBuffer = reinterpret_cast<CARD8*>(buffer_.data());
        c->reqLen = static_cast<CARD32>(buffer_.size());
        c->sequence++;
        fontfront::wire.writes.clear();
        return proc(c);
    }
    // The byte order is taken from the client at this moment, so Out has to be called before a
    // test changes swapped again.
    static Reply Out(Client* c) { return {fontfront::wire.BytesFor(c), c->swapped != 0}; }

    std::vector<CARD32> buffer_;
};

TEST_F(WinRequestsTest, QueryTreeLeavesOutTheSaverWindow) {
    Window* w1 = Make(a, root, 0, 0, 10, 10);
    Window* w2 = Make(a, root, 0, 0, 10, 10);
    Window* saver = Make(b, root, 0, 0, 100, 100); // made last: on top
    for (bool saved : {false, true}) {
        screenIsSaved = saved ? SCREEN_SAVER_ON : SCREEN_SAVER_OFF;
        savedScreenInfo[0].pWindow = saved ? saver : nullptr;
        // With the saver on and off, in both byte orders, the tree is asked for four times.
        for (bool swapped : {false, true}) {
            a->swapped = swapped;
            ASSERT_EQ(Run(a, ProcQueryTree, Req(X_QueryTree).U32(root->drawable.id)), Success);
            Reply r = Out(a);
            // Children are listed bottom to top, in the order they were made, so the saver window
            // can only be the last entry.
            std::vector<XID> expected{w1->drawable.id, w2->drawable.id};
            if (!saved) expected.push_back(saver->drawable.id);
            // A 32-byte head and one word per child: 44 bytes with the saver window listed, 40
            // without it.
            ASSERT_EQ(r.Size(), 32 + 4 * expected.size());
            // The length field counts the words after the head, which here equals the number of
            // children.
            EXPECT_EQ(r.U32(4), expected.size());
            EXPECT_EQ(r.U16(2), static_cast<CARD16>(a->sequence));
            EXPECT_EQ(r.U32(8), root->drawable.id);
            // The root has no parent, so this field is None.
            EXPECT_EQ(r.U32(12), 0u);
            EXPECT_EQ(r.U16(16), expected.size());
            for (std::size_t i = 0; i < expected.size(); i++)
                EXPECT_EQ(r.U32(32 + 4 * i), expected[i]) << saved << swapped << i;
        }
    }
    a->swapped = FALSE;
}

TEST_F(WinRequestsTest, TranslateSkipsPointsOutsideABoundingShape) {
    // With a border of 2 the inside corner lies at (12, 12), while the border's corner is at (10,
    // 10).
    Window* child = MakeMapped(a, root, 10, 10, 20, 20, 2);
    ASSERT_TRUE(MakeWindowOptional(child));
    // Only the inside's left half, relative to the inside corner.
    Box half{0, 0, 10, 20};
    // In root coordinates the shape covers x from 12 to 21 and y from 12 to 31. The point (25, 13)
    // is 13 from the inside corner and so misses the width of 10.
    child->optional->boundingShape = miRegionCreate(&half, 1);
    // The shape was set directly on the window, so the regions derived from it have to be
    // recomputed here before a point is tested.
    SetWinSize(child);
    SetBorderSize(child);
    struct Case {
        INT16 x, y;
        bool inChild;
    } cases[] = {
        {13, 13, true},  // inside the shape
        {25, 13, false}, // inside the rectangle, outside the shape
        {10, 10, false}, // the border corner, cut away by the shape
        {12, 12, true},
    };
    for (const Case& k : cases) {
        // Source and destination are both the root, so the coordinates come back unchanged and
        // only the child field varies.
        ASSERT_EQ(Run(a, ProcTranslateCoords,
                      Req(X_TranslateCoords)
                          .U32(root->drawable.id)
                          .U32(root->drawable.id)
                          .U16(static_cast<CARD16>(k.x))
                          .U16(static_cast<CARD16>(k.y))),
                  Success);
        Reply r = Out(a);
        ASSERT_EQ(r.Size(), 32u);
        EXPECT_EQ(r.bytes[1], 1);
        EXPECT_EQ(r.U32(8), k.inChild ? child->drawable.id : 0u) << k.x << "," << k.y;
        EXPECT_EQ(r.U16(12), static_cast<CARD16>(k.x));
    }
}

TEST_F(WinRequestsTest, GetGeometryOfAPixmapAndThroughTheCache) {
    // Depth 8 and the unequal sides 7 and 9 let a mixed-up field show.
    Pixmap* pixmap = TestCreatePixmap(pScreen, 7, 9, 8);
    const XID pid = PixmapResource(pixmap);
    pixmap->drawable.id = pid;
    Window* w = Make(a, root, 3, 4, 5, 6, 1);
    // The first pass finds the pixmap by its resource id, the second through the client's last
    // used drawable; both have to give the same answer.
    for (bool cached : {false, true}) {
        a->lastDrawable = cached ? &pixmap->drawable : nullptr;
        a->lastDrawableID = cached ? pid : 0;
        xGetGeometryReply rep;
        // The first word holds the opcode in its low byte and the length of two words in its upper
        // half.
        buffer_ = {X_GetGeometry | (2u << 16), pid};
        a->requestBuffer = reinterpret_cast<CARD8*>(buffer_.data());
        a->reqLen = 2;
        // GetGeometry fills the structure and sends nothing, so the fields are compared without a
        // trip through the reply bytes.
        ASSERT_EQ(GetGeometry(a, &rep), Success);
        EXPECT_EQ(rep.root, root->drawable.id);
        EXPECT_EQ(rep.depth, 8);
        EXPECT_EQ(rep.width, 7);
        EXPECT_EQ(rep.height, 9);
        EXPECT_EQ(rep.x, 0);
        EXPECT_EQ(rep.y, 0);
        EXPECT_EQ(rep.borderWidth, 0);
    }
    // The cache still names the pixmap and is emptied before the window is asked for.
    a->lastDrawable = nullptr;
    a->lastDrawableID = 0;
    a->swapped = TRUE;
    ASSERT_EQ(Run(a, ProcGetGeometry, Req(X_GetGeometry).U32(w->drawable.id)), Success);
    Reply r = Out(a);
    ASSERT_EQ(r.Size(), 32u);
    EXPECT_EQ(r.U32(8), root->drawable.id);
    EXPECT_EQ(r.U16(12), 3);
    EXPECT_EQ(r.U16(14), 4);
    EXPECT_EQ(r.U16(16), 5);
    EXPECT_EQ(r.U16(18), 6);
    EXPECT_EQ(r.U16(20), 1);
    a->swapped = FALSE;
    // No resource was made under this id. The refusal reports it in errorValue and writes no
    // reply.
    EXPECT_EQ(Run(a, ProcGetGeometry, Req(X_GetGeometry).U32(a->idBase | 901)), BadDrawable);
    EXPECT_EQ(a->errorValue, a->idBase | 901);
    EXPECT_TRUE(Out(a).bytes.empty());
}

TEST_F(WinRequestsTest, TranslateBetweenScreensGivesNoChildAndZeros) {
    Window* w = MakeMapped(a, root, 10, 10, 20, 20);
    // On one screen the point (15, 15) of the root is (5, 5) in w, and w
    // holds (5, 5) of the root; across screens neither is reported.
    Screen other = *pScreen;
    other.myNum = 1;
    // The points lie on the diagonal, so dstX serves for both coordinates. From the root, 15 - 10
    // gives 5; from w, 5 + 10 gives 15.
    struct Case {
        Window* src;
        Window* dst;
        XID child;
        INT16 dstX;
    } cases[] = {{root, w, None, 5}, {w, root, w->drawable.id, 15}};
    for (const Case& k : cases) {
        for (bool apart : {false, true}) {
            for (bool swapped : {false, true}) {
                a->swapped = swapped;
                w->drawable.pScreen = apart ? &other : pScreen;
                const int r = Run(a, ProcTranslateCoords,
                                  Req(X_TranslateCoords)
                                      .U32(k.src->drawable.id)
                                      .U32(k.dst->drawable.id)
                                      .U16(k.src == root ? 15 : 5)
                                      .U16(k.src == root ? 15 : 5));
                // Put back before any assertion can leave the test, because other is a local and
                // the window must not keep pointing at it.
                w->drawable.pScreen = pScreen;
                ASSERT_EQ(r, Success);
                Reply out = Out(a);
                ASSERT_EQ(out.Size(), 32u);
                EXPECT_EQ(out.bytes[0], X_Reply);
                EXPECT_EQ(out.bytes[1], apart ? 0 : 1) << apart << swapped;
                EXPECT_EQ(out.U16(2), static_cast<CARD16>(a->sequence));
                EXPECT_EQ(out.U32(4), 0u);
                EXPECT_EQ(out.U32(8), apart ? None : k.child) << apart << swapped;
                EXPECT_EQ(out.U16(12), apart ? 0 : k.dstX) << apart << swapped;
                EXPECT_EQ(out.U16(14), apart ? 0 : k.dstX) << apart << swapped;
            }
        }
    }
    a->swapped = FALSE;
}

TEST_F(WinRequestsTest, ReparentWindowChecksInOrder) {
    Window* parent = Make(a, root, 0, 0, 50, 50);
    Window* w = Make(a, root, 60, 60, 10, 10);
    const XID missing = a->idBase | 902;
    Screen other = *pScreen;
    other.myNum = 1;
    // The new position (1, 2) is the same in each call, so the final success can be told from the
    // old position (60, 60).
    auto reparent = [&](XID win, XID to) {
        return Run(a, ProcReparentWindow, Req(X_ReparentWindow).U32(win).U32(to).U16(1).U16(2));
    };
    EXPECT_EQ(reparent(missing, parent->drawable.id), BadWindow);
    EXPECT_EQ(a->errorValue, missing);
    EXPECT_EQ(reparent(w->drawable.id, missing), BadWindow);
    EXPECT_EQ(a->errorValue, missing);
    // Another screen.
    parent->drawable.pScreen = &other;
    EXPECT_EQ(reparent(w->drawable.id, parent->drawable.id), BadMatch);
    parent->drawable.pScreen = pScreen;
    // A parent-relative background needs a parent of its own depth.
    const CARD32 relative = ParentRelative;
    // Accepted here because w still has the depth of its parent, the root. The conflict arises
    // only with the changed depth below.
    ASSERT_EQ(ChangeWindowAttributes(w, CWBackPixmap, &relative, a), Success);
    const CARD8 depth = parent->drawable.depth;
    parent->drawable.depth = static_cast<CARD8>(depth == 1 ? 8 : 1);
    EXPECT_EQ(reparent(w->drawable.id, parent->drawable.id), BadMatch);
    // Restored because the last call uses the same parent and has to succeed.
    parent->drawable.depth = depth;
    // Nothing was moved by the refusals.
    EXPECT_EQ(w->parent, root);
    EXPECT_TRUE(Out(a).bytes.empty());
    // A request one word long is refused before any lookup.
    Req longer = Req(X_ReparentWindow).U32(missing).U32(missing).U16(1).U16(2).U32(0);
    // Five words where four are due. Both ids are unknown, so a lookup made first would have
    // answered BadWindow instead.
    EXPECT_EQ(Run(a, ProcVector[X_ReparentWindow], longer), BadLength);
    EXPECT_EQ(reparent(w->drawable.id, parent->drawable.id), Success);
    EXPECT_EQ(w->parent, parent);
    EXPECT_EQ(w->origin.x, 1);
    EXPECT_EQ(w->origin.y, 2);
}

} // namespace
