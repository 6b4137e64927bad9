// SHAPE inside the server: the order ShapeNotify reaches its clients,
// selections that go with their client, their window or a deselection
// (each freed once, which the sanitizer checks), and boxes that stay in
// the coordinate range however far rectangles and offsets reach.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/resource/resource.h"
#include "extensions/extinit.h"
#include "extensions/shape.h"
#include "support/window_screen.h"

namespace {

using tsupport::WindowFixture;

std::vector<int> order; // client indices in delivery order
void RecordOrder(Client* client, int count, xEvent* events) {
    for (int i = 0; i < count; i++) {
        order.push_back(client->index);
        tsupport::delivered[client->index].push_back(events[i]);
    }
}

class ShapeTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ShapeExtensionInit();
        ASSERT_EQ(ShapeReqCode, EXTENSION_BASE);
        eventWriter = RecordOrder;
        order.clear();
        c = NewClient(3);
    }
    void TearDown() override {
        FreeAllResources();
        CloseDownExtensions();
        WindowFixture::TearDown();
    }

    // Runs one SHAPE request of the client: the request's bytes after the
    // 4-byte header, as 16-bit words; its error code.
    int Request(Client* client, CARD8 minor, std::initializer_list<CARD16> shorts) {
        buffer_.assign(2 + shorts.size(), 0);
        auto* head = reinterpret_cast<CARD8*>(buffer_.data());
        head[0] = ShapeReqCode;
        head[1] = minor;
        std::size_t i = 2;
        for (CARD16 s : shorts)
            buffer_[i++] = s;
        if (buffer_.size() % 2) buffer_.push_back(0);
        client->requestBuffer = head;
        client->reqLen = static_cast<CARD32>(buffer_.size() / 2);
        client->sequence++;
        return ProcVector[ShapeReqCode](client);
    }
    static CARD16 Lo(XID id) { return static_cast<CARD16>(id); }
    static CARD16 Hi(XID id) { return static_cast<CARD16>(id >> 16); }
    int Select(Client* client, Window* w, bool enable) {
        XID id = w->drawable.id;
        return Request(client, 6, {Lo(id), Hi(id), static_cast<CARD16>(enable), 0});
    }
    int Offset(Client* client, Window* w, int kind, INT16 dx, INT16 dy) {
        XID id = w->drawable.id;
        return Request(client, 4,
                       {static_cast<CARD16>(kind), 0, Lo(id), Hi(id), static_cast<CARD16>(dx),
                        static_cast<CARD16>(dy)});
    }
    static void ExpectSane(Region* r) {
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < RegionNumRects(r); i++) {
            const Box& b = RegionRects(r)[i];
            EXPECT_LT(b.x1, b.x2);
            EXPECT_LT(b.y1, b.y2);
            EXPECT_GE(b.x1, RegionMinCoord);
            EXPECT_LE(b.x2, RegionMaxCoord);
        }
    }

    Client* c = nullptr;
    std::vector<CARD16> buffer_;
};

TEST_F(ShapeTest, NotifyGoesToTheMostRecentSelectionFirstWithEachClientsSequence) {
    Window* w = MakeMapped(a, root, 10, 10, 20, 20);
    ASSERT_EQ(Select(a, w, true), Success);
    ASSERT_EQ(Select(b, w, true), Success);
    ASSERT_EQ(Select(c, w, true), Success);
    ASSERT_EQ(Select(b, w, true), Success); // already there: stays in place
    order.clear();
    b->sequence = 40;
    c->sequence = 70;
    ASSERT_EQ(Offset(a, w, ShapeBounding, 1, 1), Success);
    EXPECT_EQ(order, (std::vector<int>{c->index, b->index, a->index}));
    for (Client* who : {a, b, c}) {
        const xEvent& e = tsupport::delivered[who->index].back();
        EXPECT_EQ(e.u.u.type, ShapeEventBase);
        EXPECT_EQ(e.u.u.sequenceNumber, static_cast<CARD16>(who->sequence));
    }
}

// Whichever goes first, each selection record is freed once and the
// window's list never holds a freed one.
TEST_F(ShapeTest, SelectionsGoWithTheirClientWindowOrDeselection) {
    for (int first = 0; first < 3; first++) {
        Window* w = MakeMapped(a, root, 0, 0, 10, 10);
        XID wid = w->drawable.id;
        ASSERT_EQ(Select(a, w, true), Success);
        ASSERT_EQ(Select(b, w, true), Success);
        ASSERT_EQ(Select(c, w, true), Success);
        order.clear();
        if (first == 0) {
            FreeClientResources(b);
            ASSERT_TRUE(InitClientResources(b));
        } else if (first == 1) {
            ASSERT_EQ(Select(b, w, false), Success);
            ASSERT_EQ(Select(b, w, false), Success);
        }
        if (first != 2) {
            ASSERT_EQ(Offset(a, w, ShapeClip, 0, 0), Success);
            EXPECT_EQ(order, (std::vector<int>{c->index, a->index}));
        }
        FreeResource(wid, RT_NONE);
        // The window's going took the other clients' selections along.
        FreeClientResources(c);
        ASSERT_TRUE(InitClientResources(c));
        FreeClientResources(b);
        ASSERT_TRUE(InitClientResources(b));
    }
}

TEST_F(ShapeTest, FarRectanglesAndOffsetsAreClampedNotWrapped) {
    Window* w = MakeMapped(a, root, 0, 0, 10, 10);
    XID id = w->drawable.id;
    // One rectangle at x 32000, 2000 wide, moved left by 1000: it reaches
    // past the range and is cut there.
    ASSERT_EQ(Request(a, 1,
                      {0 | (ShapeBounding << 8), 0, Lo(id), Hi(id), static_cast<CARD16>(-1000), 0,
                       32000, 0, 2000, 5}),
              Success);
    Region* shape = wBoundingShape(w);
    ExpectSane(shape);
    EXPECT_EQ(RegionNumRects(shape), 1);
    EXPECT_EQ(shape->extents.x1, 31000);
    EXPECT_EQ(shape->extents.x2, RegionMaxCoord);

    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Offset(a, w, ShapeBounding, 30000, -30000), Success);
        ExpectSane(wBoundingShape(w));
    }
    EXPECT_FALSE(miRegionNotEmpty(wBoundingShape(w)));
}

} // namespace
