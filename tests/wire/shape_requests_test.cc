// SHAPE over the wire, byte for byte, in both byte orders: the version and
// extents replies, the rectangle list, ShapeNotify, and the length and
// value errors.
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

// Error codes and request opcodes fixed by the core protocol, unlike SHAPE's own numbers, which
// SetUp asks the server for.
constexpr int BadValue = 2, BadWindow = 3, BadMatch = 8, BadAlloc = 11, BadLength = 16;
constexpr std::uint8_t X_CreateWindow = 1, X_QueryExtension = 98;

// Two clients share one server, so a test can change a window through one and watch it through the
// other. Shape needs major_, so SetUp has to succeed before a SHAPE request can be built.
class ShapeRequestsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        Open(b_);
        wire::Request q = a_.Make(X_QueryExtension);
        // The name's length, two unused bytes, then the name padded from 5 to 8 bytes.
        q.Put16(5).Put16(0).PutString("SHAPE").Pad();
        wire::Answer a = a_.Ask(q);
        // The reply is tested before its presence byte is read. A fatal failure here also keeps
        // gtest from running the test body with major_ still 0.
        ASSERT_TRUE(a.reply && a.reply->U8(8)) << "no SHAPE";
        major_ = a.reply->U8(9);
        event_ = a.reply->U8(10);
    }
    // An extension request carries the extension's major opcode first and its minor opcode in the
    // data byte; the caller appends the rest.
    wire::Request Shape(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(major_, minor);
    }
    // A 10 x 20 window with border 2 at (5, 5) on the root.
    static std::uint32_t NewWindow(wiretest::Client& c) {
        std::uint32_t wid = c.NewId();
        wire::Request r = c.Make(X_CreateWindow, 0);
        r.Put32(wid).Put32(c.Root()).Put16(5).Put16(5).Put16(10).Put16(20).Put16(2).Put16(1);
        r.Put32(0).Put32(0);
        // Do waits for a later reply, so the window exists on the server when this returns and
        // another client may name it.
        EXPECT_FALSE(c.Do(r));
        return wid;
    }
    // Builds a ShapeRectangles request with an empty list; PutRect appends 8 bytes per rectangle.
    // Negative offsets wrap to 16 bits, so -3 goes out as 0xfffd.
    wire::Request Rectangles(wiretest::Client& c, std::uint8_t op, std::uint8_t kind,
                             std::uint8_t ordering, std::uint32_t wid, std::int16_t x,
                             std::int16_t y) const {
        wire::Request r = Shape(c, 1);
        r.Put8(op).Put8(kind).Put8(ordering).Put8(0).Put32(wid);
        r.Put16(static_cast<std::uint16_t>(x)).Put16(static_cast<std::uint16_t>(y));
        return r;
    }
    static void PutRect(wire::Request& r, std::int16_t x, std::int16_t y, std::uint16_t w,
                        std::uint16_t h) {
        r.Put16(static_cast<std::uint16_t>(x))
            .Put16(static_cast<std::uint16_t>(y))
            .Put16(w)
            .Put16(h);
    }

    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, event_ = 0;
};

TEST_P(ShapeRequestsTest, VersionExtentsAndDefaultRectangles) {
    // The lowest major opcode and event code that the core protocol leaves to extensions.
    EXPECT_EQ(major_, 128);
    EXPECT_EQ(event_, 64);
    wire::Bytes version = wiretest::ReplyBytes(a_, Shape(a_, 0));
    EXPECT_EQ(version, wiretest::ReplyHead(a_, 0).U16(1).U16(0).ZerosTo(32).Get());

    std::uint32_t wid = NewWindow(a_);
    wire::Bytes extents = wiretest::ReplyBytes(a_, Shape(a_, 5).Put32(wid));
    Expect want = wiretest::ReplyHead(a_, 0);
    // Neither shape is set, so the defaults are reported, relative to the inside of the border.
    // The bounding box includes the border of 2: origin -2 (0xfffe), width 10 + 2 * 2 = 14, height
    // 20 + 2 * 2 = 24. The clip box is the plain 10 x 20.
    want.U8(0).U8(0).U16(0).U16(0xfffe).U16(0xfffe).U16(14).U16(24);
    want.U16(0).U16(0).U16(10).U16(20).U32(0);
    EXPECT_EQ(extents, want.Get());

    wire::Bytes rects = wiretest::ReplyBytes(a_, Shape(a_, 8).Put32(wid).Put8(0).Put8(0).Put16(0));
    // One rectangle is 8 bytes, hence 2 extra units; the 3 is the ordering, YXBanded.
    Expect list = wiretest::ReplyHead(a_, 2, 3);
    list.U32(1).ZerosTo(32).U16(0xfffe).U16(0xfffe).U16(14).U16(24);
    EXPECT_EQ(rects, list.Get());
}

TEST_P(ShapeRequestsTest, RectanglesAreListedAndNotifiedInTheClientsOrder) {
    std::uint32_t wid = NewWindow(a_);
    wire::Request select = Shape(b_, 6);
    select.Put32(wid).Put8(1).Put8(0).Put16(0);
    EXPECT_FALSE(b_.Do(select));
    EXPECT_FALSE(a_.Do(Shape(a_, 6).Put32(wid).Put8(1).Put8(0).Put16(0)));

    // Two bands, moved by (-3, 1).
    wire::Request set = Rectangles(a_, 0, 1, 3, wid, -3, 1);
    PutRect(set, 0, 0, 4, 2);
    PutRect(set, 6, 0, 2, 2);
    PutRect(set, 1, 2, 7, 3);
    // An event bears the sequence number of its recipient's last request. For a_ that is the shape
    // request itself; b_ has sent nothing since its selection, so its number is noted here.
    std::uint16_t setSequence = 0, bSequence = b_.conn.LastSequence();
    ASSERT_EQ(a_.conn.Send(set, &setSequence), wire::Status::Ok);
    for (wiretest::Client* c : {&a_, &b_}) {
        std::vector<wire::Message> got = wiretest::TakeEvents(*c, event_);
        ASSERT_EQ(got.size(), 1u);
        Expect notify(c->Order());
        notify.U8(event_).U8(1).U16(c == &a_ ? setSequence : bSequence);
        // The extents cover both bands, x 0 to 8 and y 0 to 5, moved to (-3, 1). The timestamp
        // can't be predicted, so it is copied from the received event; the other bytes are
        // compared exactly.
        notify.U32(wid).U16(0xfffd).U16(1).U16(8).U16(5).U32(got[0].U32(16)).U8(1).ZerosTo(32);
        EXPECT_EQ(got[0].Raw(), notify.Get());
    }

    wire::Bytes rects = wiretest::ReplyBytes(a_, Shape(a_, 8).Put32(wid).Put8(1).Put8(0).Put16(0));
    Expect list = wiretest::ReplyHead(a_, 6, 3);
    list.U32(3).ZerosTo(32);
    // Each rectangle comes back with the offset applied: (0, 0) becomes (-3, 1), (6, 0) becomes
    // (3, 1) and (1, 2) becomes (-2, 3).
    list.U16(0xfffd).U16(1).U16(4).U16(2).U16(3).U16(1).U16(2).U16(2);
    list.U16(0xfffe).U16(3).U16(7).U16(3);
    EXPECT_EQ(rects, list.Get());
    wire::Bytes extents = wiretest::ReplyBytes(a_, Shape(a_, 5).Put32(wid));
    ASSERT_EQ(extents.size(), 32u);
    // Setting the clip shape must leave the bounding shape unset.
    EXPECT_EQ(extents[8], 0);
    EXPECT_EQ(extents[9], 1);

    wire::Bytes selected = wiretest::ReplyBytes(b_, Shape(b_, 7).Put32(wid));
    EXPECT_EQ(selected, wiretest::ReplyHead(b_, 0, 1).ZerosTo(32).Get());
}

TEST_P(ShapeRequestsTest, ErrorsInTheirOrder) {
    std::uint32_t wid = NewWindow(a_);
    struct Case {
        wire::Request request;
        int code;
        std::uint32_t value;
    };
    // An ID from a_'s own range for which no window is ever created.
    std::uint32_t none = a_.NewId();
    // Four bytes are half a rectangle, so the list's length is not a multiple of 8.
    wire::Request ragged = Rectangles(a_, 0, 0, 0, wid, 0, 0);
    ragged.Put32(0);
    // Ordering 2 promises rectangles sorted by y, but y goes from 5 back to 0.
    wire::Request disordered = Rectangles(a_, 0, 0, 2, wid, 0, 0);
    PutRect(disordered, 0, 5, 1, 1);
    PutRect(disordered, 0, 0, 1, 1);
    // A bad window comes before a bad kind, a bad kind before a ragged list.
    wire::Request raggedBadKind = Rectangles(a_, 0, 2, 0, wid, 0, 0);
    raggedBadKind.Put32(0);
    wire::Request raggedBadWindow = Rectangles(a_, 0, 2, 0, none, 0, 0);
    raggedBadWindow.Put32(0);
    std::vector<Case> cases;
    // The window lookup leaves its ID as the value of later errors.
    cases.push_back({ragged, BadLength, wid});
    cases.push_back({disordered, BadMatch, wid});
    cases.push_back({raggedBadKind, BadValue, 2});
    cases.push_back({raggedBadWindow, BadWindow, none});
    // Orderings run from 0 to 3 and operations from 0 to 4, so this case and the next are each one
    // past the end.
    cases.push_back({Rectangles(a_, 0, 0, 4, wid, 0, 0), BadValue, 4});
    cases.push_back({Rectangles(a_, 5, 0, 0, wid, 0, 0), BadValue, 5});
    // One unit too many, and in the next case one too few. No window has been looked up by then,
    // so the value stays 0.
    cases.push_back({Shape(a_, 0).Put32(0), BadLength, 0});
    cases.push_back({Shape(a_, 5), BadLength, 0});
    cases.push_back({Shape(a_, 9), 1, 0});
    cases.push_back({Shape(a_, 6).Put32(wid).Put8(2).Put8(0).Put16(0), BadValue, 2});
    for (Case& c : cases) {
        std::optional<wire::Message> e = a_.Do(c.request);
        wiretest::ExpectError(e, c.code, c.value, major_);
    }
    // After all these refusals the window must still have no bounding shape.
    wire::Bytes extents = wiretest::ReplyBytes(a_, Shape(a_, 5).Put32(wid));
    ASSERT_EQ(extents.size(), 32u);
    EXPECT_EQ(extents[8], 0);
}

// Shapes across each other can combine into the product of their boxes:
// past millions of boxes the request is refused and the shape stays.
TEST_P(ShapeRequestsTest, ShapesOfTooManyBoxesAreRefused) {
    // Rows crossed with columns leave 2048 gaps between rows, each cut into 2048 pieces by the
    // columns: over 4 million boxes from two small lists.
    constexpr int n = 2048;
    std::uint32_t rows = NewWindow(a_), columns = NewWindow(a_);
    auto strips = [&](std::uint32_t wid, bool across, std::uint8_t op) {
        wire::Request r = Rectangles(a_, op, 0, 0, wid, 0, 0);
        for (int i = 0; i < n; i++) {
            // Positions run from -2048 to 2046 in steps of 2. The one-pixel gap keeps neighbouring
            // strips from merging, so n strips stay n boxes.
            const auto at = static_cast<std::int16_t>(2 * i - n);
            if (across) PutRect(r, -n, at, 2 * n, 1);
            if (!across) PutRect(r, at, -n, 1, 2 * n);
        }
        return r;
    };
    auto count = [&](std::uint32_t wid) {
        wire::Bytes reply =
            wiretest::ReplyBytes(a_, Shape(a_, 8).Put32(wid).Put8(0).Put8(0).Put16(0));
        EXPECT_GE(reply.size(), 32u);
        // EXPECT_GE doesn't stop the test, so a short reply counts as 0 rather than being read
        // past its end.
        return reply.size() < 32 ? 0u : wire::Message(a_.Order(), reply).U32(8);
    };
    EXPECT_FALSE(a_.Do(strips(rows, true, 0)));
    EXPECT_FALSE(a_.Do(strips(columns, false, 0)));
    EXPECT_EQ(count(rows), static_cast<std::uint32_t>(n));
    EXPECT_EQ(count(columns), static_cast<std::uint32_t>(n));

    // Union into the rows' shape, by ShapeCombine and by ShapeRectangles.
    wire::Request combine = Shape(a_, 3);
    // The destination window comes before the offsets and the source window after them.
    combine.Put8(1).Put8(0).Put8(0).Put8(0).Put32(rows).Put16(0).Put16(0).Put32(columns);
    wiretest::ExpectCode(a_.Do(combine), BadAlloc, major_);
    wiretest::ExpectCode(a_.Do(strips(rows, false, 1)), BadAlloc, major_);
    EXPECT_EQ(count(rows), static_cast<std::uint32_t>(n));
    // Both at once in one list.
    wire::Request both = strips(columns, true, 0);
    // The list alone now exceeds the limit, though the operation is a plain set. The old columns
    // must survive, so the server may not drop them before the new shape is complete.
    for (int i = 0; i < n; i++)
        PutRect(both, static_cast<std::int16_t>(2 * i - n), -n, 1, 2 * n);
    wiretest::ExpectCode(a_.Do(both), BadAlloc, major_);
    EXPECT_EQ(count(columns), static_cast<std::uint32_t>(n));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ShapeRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
