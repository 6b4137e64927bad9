// DOUBLE-BUFFER over the wire, byte for byte, in both byte orders: the
// version, visual-list and attribute replies, the errors in their order
// (lengths whose count would wrap in 32 bits among them), and a swap whose
// pixels the core GetImage reads back.
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr int BadRequest = 1, BadValue = 2, BadWindow = 3, BadMatch = 8, BadDrawable = 9,
              BadIDChoice = 14, BadLength = 16;
constexpr std::uint8_t X_CreateWindow = 1, X_MapWindow = 8, X_CreateGC = 55,
                       X_PolyFillRectangle = 70, X_GetImage = 73, X_QueryExtension = 98;
constexpr std::uint32_t CWBackPixel = 1u << 1, GCForeground = 1u << 2;
// Copied is the highest swap action accepted here: the error cases below use 4, one more, as the
// first bad value.
constexpr std::uint8_t Copied = 3, ZPixmap = 2;

class DbeRequestsTest : public wiretest::ServerSuite {
  protected:
    // The server hands out extension opcodes and error numbers at run time, so they are asked for
    // anew. Byte 8 of the reply says whether the extension is present, 9 is its major opcode and
    // 11 its first error.
    void SetUp() override {
        Open(c_);
        wire::Request q = c_.Make(X_QueryExtension);
        // 13 is the length of the name without padding.
        q.Put16(13).Put16(0).PutString("DOUBLE-BUFFER").Pad();
        wire::Answer a = c_.Ask(q);
        ASSERT_TRUE(a.reply && a.reply->U8(8)) << "no DOUBLE-BUFFER";
        major_ = a.reply->U8(9);
        error_ = a.reply->U8(11);
    }
    wire::Request Dbe(std::uint8_t minor) const { return c_.Make(major_, minor); }
    // A mapped 8 x 4 window of class cls at the root's corner, background 0.
    std::uint32_t NewWindow(std::uint16_t cls = 1) {
        std::uint32_t wid = c_.NewId();
        wire::Request r = c_.Make(X_CreateWindow);
        r.Put32(wid).Put32(c_.Root()).Put16(0).Put16(0).Put16(8).Put16(4).Put16(0).Put16(cls);
        // A class 1 window gets a mask and one background value. A class 2 (InputOnly) window may
        // have no background, so its mask is 0 and no value follows. Both start with visual 0,
        // copied from the parent.
        if (cls == 1)
            r.Put32(0).Put32(CWBackPixel).Put32(0);
        else
            r.Put32(0).Put32(0);
        // Do hands back the error a request drew, so an empty result means success.
        EXPECT_FALSE(c_.Do(r));
        EXPECT_FALSE(c_.Do(c_.Make(X_MapWindow).Put32(wid)));
        return wid;
    }
    wire::Request Allocate(std::uint32_t wid, std::uint32_t name, std::uint8_t action) const {
        wire::Request r = Dbe(1);
        r.Put32(wid).Put32(name).Put8(action).Put8(0).Put16(0);
        return r;
    }
    // SwapBuffers of the (window, action) entries.
    wire::Request Swap(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& entries) const {
        wire::Request r = Dbe(3);
        // Count and entries agree by construction. The cases with a wrong count build the request
        // by hand from Dbe(3).
        r.Put32(static_cast<std::uint32_t>(entries.size()));
        for (auto [wid, action] : entries)
            r.Put32(wid).Put8(action).Put8(0).Put16(0);
        return r;
    }
    // The screen's list as a GetVisualInfo reply carries it.
    void PutList(Expect& e) const {
        // The number of visuals comes first on the wire, so the depths are walked twice. A visual
        // takes 8 bytes, so a list of n is 1 + 2n units long: 3 visuals give 7 units, 28 bytes.
        const wire::Screen& screen = c_.setup.screens.at(0);
        std::uint32_t count = 0;
        for (const wire::Depth& d : screen.depths)
            count += static_cast<std::uint32_t>(d.visuals.size());
        e.U32(count);
        for (const wire::Depth& d : screen.depths)
            for (const wire::Visual& v : d.visuals)
                e.U32(v.id).U8(d.depth).U8(0).U16(0);
    }
    std::uint32_t ListUnits() const {
        // Measures the list by building it in a scratch buffer, so that the length cannot drift
        // from what PutList writes.
        Expect e(c_.Order());
        PutList(e);
        return static_cast<std::uint32_t>(e.Get().size() / 4);
    }

    wiretest::Client c_;
    std::uint8_t major_ = 0, error_ = 0;
};

TEST_P(DbeRequestsTest, VersionVisualListsAndAttributes) {
    // The client offers 9.9, and the server answers with its own 1.0.
    wire::Bytes version = wiretest::ReplyBytes(c_, Dbe(0).Put8(9).Put8(9).Put16(0));
    EXPECT_EQ(version, wiretest::ReplyHead(c_, 0).U8(1).U8(0).ZerosTo(32).Get());

    // A count of 0 asks for the lists of the screens themselves: with one screen, one list.
    wire::Bytes every = wiretest::ReplyBytes(c_, Dbe(6).Put32(0));
    Expect one = wiretest::ReplyHead(c_, ListUnits());
    one.U32(1).ZerosTo(32);
    PutList(one);
    EXPECT_EQ(every, one.Get());

    std::uint32_t wid = NewWindow();
    // Two drawables of the same screen: their lists are equal, and the list appears twice because
    // the reply answers by drawable.
    wire::Bytes both = wiretest::ReplyBytes(c_, Dbe(6).Put32(2).Put32(c_.Root()).Put32(wid));
    Expect two = wiretest::ReplyHead(c_, 2 * ListUnits());
    two.U32(2).ZerosTo(32);
    PutList(two);
    PutList(two);
    EXPECT_EQ(both, two.Get());

    std::uint32_t name = c_.NewId();
    EXPECT_FALSE(c_.Do(Allocate(wid, name, 0)));
    wire::Bytes named = wiretest::ReplyBytes(c_, Dbe(7).Put32(name));
    EXPECT_EQ(named, wiretest::ReplyHead(c_, 0).U32(wid).ZerosTo(32).Get());
    // A window is a valid id but no buffer name, which gives window 0 rather than an error.
    wire::Bytes unnamed = wiretest::ReplyBytes(c_, Dbe(7).Put32(wid));
    EXPECT_EQ(unnamed, wiretest::ReplyHead(c_, 0).ZerosTo(32).Get());
}

TEST_P(DbeRequestsTest, ErrorsInTheirOrder) {
    std::uint32_t wid = NewWindow(), inputOnly = NewWindow(2), unnamed = NewWindow();
    std::uint32_t name = c_.NewId(), missing = c_.NewId();
    EXPECT_FALSE(c_.Do(Allocate(wid, name, 0)));
    // value is the bad value the error must carry. It is 0 for length and opcode errors, which
    // name no argument.
    struct Case {
        wire::Request request;
        int code;
        std::uint32_t value;
    };
    std::vector<Case> cases;
    cases.push_back({Dbe(0).Put32(0).Put32(0), BadLength, 0});
    cases.push_back({Dbe(8), BadRequest, 0});
    // The class before the action, the action before the name.
    cases.push_back({Allocate(inputOnly, c_.NewId(), 7), BadMatch, inputOnly});
    // Both the action and the name are wrong here, so the code returned shows which is looked at
    // first. In the next case the name alone is wrong.
    cases.push_back({Allocate(wid, 0x1234, 4), BadValue, 4});
    cases.push_back({Allocate(wid, 0x1234, 0), BadIDChoice, 0x1234});
    cases.push_back({Allocate(wid, name, 0), BadIDChoice, name});
    cases.push_back({Allocate(missing, c_.NewId(), 0), BadWindow, missing});
    cases.push_back({Dbe(2).Put32(wid), error_, wid});
    cases.push_back({Dbe(2).Put32(missing), error_, missing});
    cases.push_back({Swap({{wid, 4}}), BadValue, 4});
    // The first entry is good, so the error has to name the second one's window and not the first.
    cases.push_back({Swap({{wid, 0}, {missing, 0}}), BadWindow, missing});
    cases.push_back({Swap({{wid, 0}, {unnamed, 0}}), BadMatch, unnamed});
    // The window is listed twice and the second action is bad as well. The repeated window is the
    // error reported.
    cases.push_back({Swap({{wid, 0}, {wid, 9}}), BadMatch, wid});
    // 2 + 2n and 2 + n are reckoned wide: a count that would wrap them
    // back to the real length, or one past the request, is a bad length.
    cases.push_back({Dbe(3).Put32(0x80000000u), BadLength, 0});
    // One entry needs 2 + 2 = 4 units, and the request has 2.
    cases.push_back({Dbe(3).Put32(1), BadLength, 0});
    cases.push_back({Dbe(3).ForceLength(1), BadLength, 0});
    cases.push_back({Dbe(6).ForceLength(1), BadLength, 0});
    cases.push_back({Dbe(6).Put32(2).Put32(wid), BadLength, 0});
    cases.push_back({Dbe(6).Put32(1).Put32(missing), BadDrawable, missing});
    cases.push_back({Dbe(4).Put32(0), BadLength, 0});
    for (Case& k : cases) {
        // Byte 1 of the finished request is its minor opcode. Number 6 normally has a reply and
        // goes through Ask, the others here through Do.
        std::optional<wire::Message> e =
            k.request.Finish()[1] == 6 ? c_.Ask(k.request).error : c_.Do(k.request);
        wiretest::ExpectError(e, k.code, k.value, major_);
    }
    // What succeeds: no entries, the idioms (EndIdiom unchecked).
    EXPECT_FALSE(c_.Do(Dbe(3).Put32(0)));
    EXPECT_FALSE(c_.Do(Dbe(4)));
    EXPECT_FALSE(c_.Do(Dbe(5).Put32(7)));
    // The name is still valid after the refused requests above. Freeing it makes the next question
    // answer window 0.
    EXPECT_FALSE(c_.Do(Dbe(2).Put32(name)));
    wire::Bytes gone = wiretest::ReplyBytes(c_, Dbe(7).Put32(name));
    EXPECT_EQ(gone, wiretest::ReplyHead(c_, 0).ZerosTo(32).Get());
}

TEST_P(DbeRequestsTest, SwappedPixelsReachTheWindow) {
    std::uint32_t wid = NewWindow(), name = c_.NewId(), gc = c_.NewId();
    EXPECT_FALSE(c_.Do(Allocate(wid, name, 0)));
    // The context is made on the buffer, whose depth and root it has to share for the drawing
    // below.
    EXPECT_FALSE(
        c_.Do(c_.Make(X_CreateGC).Put32(gc).Put32(name).Put32(GCForeground).Put32(0x123456)));
    wire::Request fill = c_.Make(X_PolyFillRectangle).Put32(name).Put32(gc);
    // x 2, y 1, 3 wide and 2 high: columns 2 to 4 and rows 1 to 2, the same bounds as inside
    // below.
    fill.Put16(2).Put16(1).Put16(3).Put16(2);
    EXPECT_FALSE(c_.Do(fill));
    // With Copied the buffer keeps its contents after the swap, so the loop expects the same
    // picture in the window and in the buffer.
    EXPECT_FALSE(c_.Do(Swap({{wid, Copied}})));
    for (std::uint32_t drawable : {wid, name}) {
        wire::Request get = c_.Make(X_GetImage, ZPixmap).Put32(drawable);
        get.Put16(0).Put16(0).Put16(8).Put16(4).Put32(0xffffffff);
        wire::Bytes image = wiretest::ReplyBytes(c_, get);
        ASSERT_EQ(image.size(), 32u + 8 * 4 * 4);
        // Pixels come in the server's image order from the setup, which need not be the order this
        // client speaks.
        ByteOrder imageOrder = c_.setup.imageByteOrder ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) {
                bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                // Four bytes per pixel after the 32-byte head: pixel (2, 1) lies at 32 + (8 + 2) *
                // 4 = 72.
                std::uint32_t pixel = wire::Get32(imageOrder, image.data() + 32 + (y * 8 + x) * 4);
                EXPECT_EQ(pixel & 0xffffff, inside ? 0x123456u : 0u) << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, DbeRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
