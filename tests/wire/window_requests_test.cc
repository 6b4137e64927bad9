// Window requests over the wire, byte for byte, in both byte orders: the
// order of CreateWindow's checks, the replies of GetWindowAttributes,
// GetGeometry, QueryTree and TranslateCoordinates, the errors of the
// simpler requests, and the events that creating and mapping send.
#include <cstdint>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;

// Major opcodes of the X11 core protocol. A request carries its opcode in the first header byte
// and an error carries it back, so the error checks below take the opcode as their last argument.
constexpr std::uint8_t X_CreateWindow = 1;
constexpr std::uint8_t X_ChangeWindowAttributes = 2;
constexpr std::uint8_t X_GetWindowAttributes = 3;
constexpr std::uint8_t X_DestroyWindow = 4;
constexpr std::uint8_t X_ChangeSaveSet = 6;
constexpr std::uint8_t X_ReparentWindow = 7;
constexpr std::uint8_t X_MapWindow = 8;
constexpr std::uint8_t X_ConfigureWindow = 12;
constexpr std::uint8_t X_CirculateWindow = 13;
constexpr std::uint8_t X_GetGeometry = 14;
constexpr std::uint8_t X_QueryTree = 15;
constexpr std::uint8_t X_TranslateCoords = 40;
constexpr std::uint8_t X_ClearArea = 61;
constexpr std::uint8_t X_CreatePixmap = 53;

// Core protocol error codes. Which one comes back shows which check refused a request, so the
// tests below lean on the exact code.
constexpr int BadValue = 2, BadWindow = 3, BadMatch = 8, BadDrawable = 9, BadIDChoice = 14,
              BadLength = 16;
constexpr std::uint16_t InputOutput = 1, InputOnly = 2;
// Bits of the window attribute mask. Each bit set calls for one 32-bit word in the value list,
// lowest bit first, so CWBackPixel | CWEventMask needs two words.
constexpr std::uint32_t CWBackPixel = 1u << 1, CWEventMask = 1u << 11;
// Event masks select, event codes identify. A MapNotify can be selected by StructureNotifyMask on
// the window itself or by SubstructureNotifyMask on its parent.
constexpr std::uint32_t ExposureMask = 1u << 15, StructureNotifyMask = 1u << 17,
                        SubstructureNotifyMask = 1u << 19;
constexpr std::uint8_t Expose = 12, CreateNotify = 16, MapNotify = 19;

using wiretest::Expect;

// Brace lists fill this in the order x, y, width, height, border. The defaults give a 1 x 1 window
// at the origin, which is the smallest size the server accepts, since a zero width or height is
// refused.
struct Geometry {
    std::int16_t x = 0, y = 0;
    std::uint16_t width = 1, height = 1, border = 0;
};

// The static helpers build requests without sending them, so a test can append a word or send a
// wrong value on purpose. Do sends one and yields the error, if there is one; Ask yields a reply
// or an error. Expected bytes are built by Expect in the byte order of the test parameter and
// compared with the whole message.
class WindowRequestsTest : public wiretest::ServerSuite {
  protected:
    // The number of values is not checked against the mask here; the length tests depend on being
    // able to make the two disagree.
    static wire::Request CreateWindowRequest(wiretest::Client& c, std::uint32_t wid,
                                             std::uint32_t parent, Geometry g,
                                             std::uint16_t windowClass = InputOutput,
                                             std::uint32_t mask = 0,
                                             const std::vector<std::uint32_t>& values = {}) {
        // The data byte is the depth. Zero takes the parent's depth for an InputOutput window, and
        // is the one depth an InputOnly window may have.
        wire::Request r = c.Make(X_CreateWindow, 0);
        r.Put32(wid).Put32(parent);
        // The casts keep the two's complement bits, so x = -5 goes out as 0xFFFB.
        r.Put16(static_cast<std::uint16_t>(g.x)).Put16(static_cast<std::uint16_t>(g.y));
        r.Put16(g.width).Put16(g.height).Put16(g.border).Put16(windowClass);
        r.Put32(0).Put32(mask); // visual: copied from the parent
        for (std::uint32_t v : values)
            r.Put32(v);
        return r;
    }
    // A new window that must be made without error.
    static std::uint32_t Make(wiretest::Client& c, std::uint32_t parent, Geometry g,
                              std::uint16_t windowClass = InputOutput, std::uint32_t mask = 0,
                              const std::vector<std::uint32_t>& values = {}) {
        // X clients choose resource IDs themselves, so the ID is known before the server has seen
        // the request.
        std::uint32_t wid = c.NewId();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the ID is still returned, and the requests that use it
        // will fail too.
        EXPECT_FALSE(c.Do(CreateWindowRequest(c, wid, parent, g, windowClass, mask, values)));
        return wid;
    }
    // Serves any request that starts with a resource ID, pixmaps for GetGeometry included. The
    // data byte holds the mode of ChangeSaveSet or the direction of CirculateWindow, and callers
    // chain Put32(0) to make the request one word too long.
    static wire::Request OnWindow(wiretest::Client& c, std::uint8_t major, std::uint32_t wid,
                                  std::uint8_t data = 0) {
        wire::Request r = c.Make(major, data);
        r.Put32(wid);
        return r;
    }
    // The point is relative to src; the reply gives it relative to dst.
    static wire::Request Translate(wiretest::Client& c, std::uint32_t src, std::uint32_t dst,
                                   std::int16_t x, std::int16_t y) {
        wire::Request r = c.Make(X_TranslateCoords);
        r.Put32(src)
            .Put32(dst)
            .Put16(static_cast<std::uint16_t>(x))
            .Put16(static_cast<std::uint16_t>(y));
        return r;
    }
    // Clears 5 x 5 pixels at the origin. The exposures flag is a protocol BOOL in the data byte,
    // so 2 makes an invalid request.
    static wire::Request ClearArea(wiretest::Client& c, std::uint32_t wid, std::uint8_t exposures) {
        wire::Request r = c.Make(X_ClearArea, exposures);
        r.Put32(wid).Put16(0).Put16(0).Put16(5).Put16(5);
        return r;
    }
    // Compares the code and the opcode without a bad value, since a length error has no resource
    // or value to name.
    static void ExpectLength(const std::optional<wire::Message>& error, std::uint8_t major) {
        wiretest::ExpectCode(error, BadLength, major);
    }
    // The events of one code that reached c, after a round trip.
    static std::vector<wire::Message> Take(wiretest::Client& c, std::uint8_t code) {
        return wiretest::TakeEvents(c, code);
    }
};

// The early requests are wrong in several ways at once, and the error that comes back shows which
// check runs first. The first has a used ID, an unknown parent and a zero width, yet must give
// BadIDChoice.
TEST_P(WindowRequestsTest, CreateWindowChecksInOrder) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t root = c.Root();
    // Taken from the client's own range but not used to create anything, so it is a well-formed ID
    // that names no window.
    const std::uint32_t missing = c.NewId();
    const Geometry zeroWidth{0, 0, 0, 10, 0};
    // An ID of another client is refused before the parent is looked at.
    wiretest::ExpectError(c.Do(CreateWindowRequest(c, root, missing, zeroWidth)), BadIDChoice, root,
                          X_CreateWindow);
    // Then the parent, before the length and the size.
    wire::Request shortList = CreateWindowRequest(c, c.NewId(), missing, zeroWidth, InputOutput,
                                                  CWBackPixel | CWEventMask, {0});
    // This request also has a short value list and a zero width; the parent has to be reported
    // before either.
    wiretest::ExpectError(c.Do(shortList), BadWindow, missing, X_CreateWindow);
    // The value list one word short of its mask, with a good parent.
    wire::Request shortValues = CreateWindowRequest(c, c.NewId(), root, zeroWidth, InputOutput,
                                                    CWBackPixel | CWEventMask, {0});
    // Mask bits 1 and 11 ask for two words and one is given. The width is zero as well, so
    // BadLength here also shows that the length is checked before the size.
    ExpectLength(c.Do(shortValues), X_CreateWindow);
    // One word too many is as wrong.
    wire::Request longValues =
        CreateWindowRequest(c, c.NewId(), root, Geometry{}, InputOutput, CWBackPixel, {0, 0});
    ExpectLength(c.Do(longValues), X_CreateWindow);
    // Shorter than the fixed part: no mask to read.
    wire::Request truncated = c.Make(X_CreateWindow);
    // Six words after the 4-byte header make 28 bytes, while the fixed part up to and including
    // the mask takes 32. 0x00010001 reads as width 1 and height 1 in either byte order.
    truncated.Put32(c.NewId()).Put32(root).Put32(0).Put32(0x00010001).Put32(InputOutput).Put32(0);
    ExpectLength(c.Do(truncated), X_CreateWindow);
    // Zero width and zero height are tried separately, so a check of just one of them would not
    // pass. The error reports the value 0.
    for (Geometry g : {zeroWidth, Geometry{0, 0, 10, 0, 0}})
        wiretest::ExpectError(c.Do(CreateWindowRequest(c, c.NewId(), root, g)), BadValue, 0,
                              X_CreateWindow);
    // Finally a good one; its ID is then taken.
    const std::uint32_t wid = Make(c, root, Geometry{1, 2, 3, 4, 0});
    // Nothing but the reused ID is wrong with this request.
    wiretest::ExpectError(c.Do(CreateWindowRequest(c, wid, root, Geometry{})), BadIDChoice, wid,
                          X_CreateWindow);
}

TEST_P(WindowRequestsTest, GetWindowAttributesReply) {
    wiretest::Client c;
    Open(c);
    const auto& screen = c.setup.screens.at(0);
    const std::uint32_t mask = ExposureMask | StructureNotifyMask;
    // The window selects its events at creation, so the reply has a mask to show that is not zero.
    const std::uint32_t wid = Make(c, c.Root(), Geometry{}, InputOutput, CWEventMask, {mask});
    wire::Answer a = c.Ask(OnWindow(c, X_GetWindowAttributes, wid));
    ASSERT_TRUE(a.reply);
    Expect e(GetParam());
    // The length field counts 4-byte units past the first 32 bytes: the reply has 44 bytes, and
    // (44 - 32) / 4 = 3. LastSequence must be read before another request is sent, or it no longer
    // belongs to this reply.
    e.U8(1).U8(0).U16(c.conn.LastSequence()).U32(3).U32(screen.rootVisual);
    e.U16(InputOutput).U8(0).U8(1); // forget and north-west gravities
    e.U32(0xffffffff).U32(0);       // backing planes and pixel
    e.U8(0).U8(1).U8(0).U8(0);      // save-under, map installed, unmapped, no override
    // The mask appears twice, as the union over all clients and as this client's own. They agree
    // because no other client selected anything on this window. The do-not-propagate mask after
    // them is zero.
    e.U32(screen.defaultColormap).U32(mask).U32(mask).U16(0).ZerosTo(44);
    EXPECT_EQ(a.reply->Raw(), e.Get());
    const std::uint32_t missing = c.NewId();
    wiretest::ExpectError(c.Do(OnWindow(c, X_GetWindowAttributes, missing)), BadWindow, missing,
                          X_GetWindowAttributes);
}

// Destroying the root is accepted without an error and without effect. The window made first would
// be lost if the request were carried out on the root's children.
TEST_P(WindowRequestsTest, DestroyWindowOnRootDoesNothing) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t wid = Make(c, c.Root(), Geometry{});
    EXPECT_FALSE(c.Do(OnWindow(c, X_DestroyWindow, c.Root())));
    wire::Answer a = c.Ask(OnWindow(c, X_GetGeometry, c.Root()));
    ASSERT_TRUE(a.reply);
    // Offset 16 of a GetGeometry reply is the width, here that of the test screen.
    EXPECT_EQ(a.reply->U16(16), 1024);
    // The root's children survive too.
    a = c.Ask(OnWindow(c, X_GetGeometry, wid));
    EXPECT_TRUE(a.reply);
    EXPECT_FALSE(c.Do(OnWindow(c, X_DestroyWindow, wid)));
    // Destroying a window frees its ID, so the same request a second time finds no window.
    wiretest::ExpectError(c.Do(OnWindow(c, X_DestroyWindow, wid)), BadWindow, wid, X_DestroyWindow);
    // The exemption of the root does not cover a malformed request: one extra word still gives
    // BadLength.
    ExpectLength(c.Do(OnWindow(c, X_DestroyWindow, c.Root()).Put32(0)), X_DestroyWindow);
}

// A save set takes windows of other clients, which is why this test needs two connections.
TEST_P(WindowRequestsTest, ChangeSaveSetChecks) {
    wiretest::Client owner, other;
    Open(owner);
    Open(other);
    const std::uint32_t mine = Make(other, other.Root(), Geometry{});
    const std::uint32_t theirs = Make(owner, owner.Root(), Geometry{});
    // The window was made by the same client that asks, so it is refused although the mode is
    // good.
    wiretest::ExpectError(other.Do(OnWindow(other, X_ChangeSaveSet, mine, 0)), BadMatch, mine,
                          X_ChangeSaveSet);
    // The modes are 0 for insert and 1 for delete; 2 is neither.
    wiretest::ExpectError(other.Do(OnWindow(other, X_ChangeSaveSet, theirs, 2)), BadValue, 2,
                          X_ChangeSaveSet);
    // Insert, insert again, delete, delete again. The repeats show that adding a window already in
    // the set and removing one that is not there are no errors.
    for (std::uint8_t mode : {0, 0, 1, 1})
        EXPECT_FALSE(other.Do(OnWindow(other, X_ChangeSaveSet, theirs, mode)));
    const std::uint32_t missing = other.NewId();
    wiretest::ExpectError(other.Do(OnWindow(other, X_ChangeSaveSet, missing, 0)), BadWindow,
                          missing, X_ChangeSaveSet);
}

TEST_P(WindowRequestsTest, CirculateChecksDirectionFirst) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t missing = c.NewId();
    // Direction and window are both bad here. BadValue must win; with a good direction in the next
    // request the window is reported instead.
    wiretest::ExpectError(c.Do(OnWindow(c, X_CirculateWindow, missing, 2)), BadValue, 2,
                          X_CirculateWindow);
    wiretest::ExpectError(c.Do(OnWindow(c, X_CirculateWindow, missing, 1)), BadWindow, missing,
                          X_CirculateWindow);
    const std::uint32_t parent = Make(c, c.Root(), Geometry{0, 0, 50, 50, 0});
    // Both children are 1 x 1 at the origin and so lie on the same pixel. Mapped, they would
    // obscure each other and the circulation would restack them.
    const std::uint32_t low = Make(c, parent, Geometry{});
    const std::uint32_t high = Make(c, parent, Geometry{});
    // Unmapped children do not obscure each other: nothing moves.
    EXPECT_FALSE(c.Do(OnWindow(c, X_CirculateWindow, parent, 0)));
    wire::Answer a = c.Ask(OnWindow(c, X_QueryTree, parent));
    ASSERT_TRUE(a.reply);
    // The child list starts right after the 32-byte reply, bottom window first. The later window
    // sits above the earlier one.
    EXPECT_EQ(a.reply->U32(32), low);
    EXPECT_EQ(a.reply->U32(36), high);
}

// A position is that of the border's outer corner relative to the parent's inside, and the size
// leaves the border out. The reply therefore repeats the numbers given at creation.
TEST_P(WindowRequestsTest, GetGeometryOfWindowsAndPixmaps) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t root = c.Root();
    const std::uint32_t outer = Make(c, root, Geometry{-5, 7, 100, 80, 3});
    const std::uint32_t inner = Make(c, outer, Geometry{10, 20, 30, 40, 2});
    const std::uint32_t inputOnly = Make(c, outer, Geometry{-1, -2, 8, 9, 0}, InputOnly);
    // An InputOnly window has no pixels and reports depth 0; the others inherit 24 from the root.
    struct Case {
        std::uint32_t id;
        std::uint8_t depth;
        Geometry g;
    } cases[] = {
        {root, 24, Geometry{0, 0, 1024, 768, 0}},
        {outer, 24, Geometry{-5, 7, 100, 80, 3}},
        {inner, 24, Geometry{10, 20, 30, 40, 2}},
        {inputOnly, 0, Geometry{-1, -2, 8, 9, 0}},
    };
    for (const Case& k : cases) {
        wire::Answer a = c.Ask(OnWindow(c, X_GetGeometry, k.id));
        ASSERT_TRUE(a.reply) << std::hex << k.id;
        Expect e(GetParam());
        // The depth is in the reply's second byte, and the length is 0 because everything fits in
        // the first 32 bytes.
        e.U8(1).U8(k.depth).U16(c.conn.LastSequence()).U32(0).U32(root);
        e.U16(static_cast<std::uint16_t>(k.g.x)).U16(static_cast<std::uint16_t>(k.g.y));
        e.U16(k.g.width).U16(k.g.height).U16(k.g.border).ZerosTo(32);
        EXPECT_EQ(a.reply->Raw(), e.Get()) << std::hex << k.id;
    }
    // A pixmap has no position and no border.
    for (std::uint8_t depth : {1, 24}) {
        const std::uint32_t pid = c.NewId();
        wire::Request create = c.Make(X_CreatePixmap, depth);
        // The drawable passed here just tells the server which screen the pixmap belongs to; its
        // depth does not limit the pixmap's, so a depth 1 pixmap can be made from a depth 24
        // window.
        create.Put32(pid).Put32(inner).Put16(17).Put16(19);
        ASSERT_FALSE(c.Do(create));
        wire::Answer a = c.Ask(OnWindow(c, X_GetGeometry, pid));
        ASSERT_TRUE(a.reply);
        Expect e(GetParam());
        e.U8(1).U8(depth).U16(c.conn.LastSequence()).U32(0).U32(root);
        e.U16(0).U16(0).U16(17).U16(19).U16(0).ZerosTo(32);
        EXPECT_EQ(a.reply->Raw(), e.Get()) << int(depth);
    }
    const std::uint32_t missing = c.NewId();
    wire::Answer a = c.Ask(OnWindow(c, X_GetGeometry, missing));
    ASSERT_TRUE(a.error);
    // GetGeometry takes windows and pixmaps, so an unknown ID is a bad drawable, not a bad window.
    EXPECT_EQ(a.error->ErrorCode(), BadDrawable);
    EXPECT_EQ(a.error->BadValue(), missing);
    a = c.Ask(OnWindow(c, X_GetGeometry, root).Put32(0));
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->ErrorCode(), BadLength);
}

TEST_P(WindowRequestsTest, QueryTreeListsBottomToTop) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t root = c.Root();
    const std::uint32_t parent = Make(c, root, Geometry{0, 0, 50, 50, 0});
    std::vector<std::uint32_t> made;
    for (int i = 0; i < 3; i++)
        made.push_back(Make(c, parent, Geometry{}));
    // Raising the first made puts it on top.
    wire::Request raise = c.Make(X_ConfigureWindow);
    // Bit 6 is the stack mode, the sole value in the list. With no sibling named, Above moves the
    // window to the top of all its siblings, changing the order from 0, 1, 2 to 1, 2, 0.
    raise.Put32(made[0]).Put16(1u << 6).Put16(0).Put32(0); // stack mode Above
    EXPECT_FALSE(c.Do(raise));
    wire::Answer a = c.Ask(OnWindow(c, X_QueryTree, parent));
    ASSERT_TRUE(a.reply);
    Expect e(GetParam());
    // The length is 3 because each child takes one 4-byte word after the first 32 bytes. The two
    // IDs are the root and the parent, which here are the same window.
    e.U8(1).U8(0).U16(c.conn.LastSequence()).U32(3).U32(root).U32(root).U16(3).ZerosTo(32);
    e.U32(made[1]).U32(made[2]).U32(made[0]);
    EXPECT_EQ(a.reply->Raw(), e.Get());

    a = c.Ask(OnWindow(c, X_QueryTree, made[1]));
    ASSERT_TRUE(a.reply);
    Expect empty(GetParam());
    // A window without children still gets a full 32-byte reply, with length and count both zero.
    empty.U8(1).U8(0).U16(c.conn.LastSequence()).U32(0).U32(root).U32(parent).U16(0).ZerosTo(32);
    EXPECT_EQ(a.reply->Raw(), empty.Get());

    // The root has no parent.
    a = c.Ask(OnWindow(c, X_QueryTree, root));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U32(12), 0u);
    // The root may have any number of children, so the size is checked against the reply's own
    // count instead of a fixed one.
    EXPECT_EQ(a.reply->Size(), 32 + 4 * std::size_t{a.reply->U16(16)});
}

TEST_P(WindowRequestsTest, TranslateCoordinatesFindsMappedChild) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t root = c.Root();
    // Inside corner of the parent at (302, 313) on the root, away from what
    // other tests map.
    const std::uint32_t parent = Make(c, root, Geometry{300, 311, 200, 200, 2});
    // Its border starts at (10, 10) in the parent and its inside at (11, 11). With the border it
    // is 20 + 2 = 22 pixels wide and covers 10 to 31, which is 312 to 333 across the root.
    const std::uint32_t child = Make(c, parent, Geometry{10, 10, 20, 20, 1});
    // It covers the child completely. A search that did not skip unmapped windows would return
    // this one for points on the child.
    Make(c, parent, Geometry{0, 0, 100, 100, 0}); // on top, never mapped
    EXPECT_FALSE(c.Do(OnWindow(c, X_MapWindow, parent)));
    EXPECT_FALSE(c.Do(OnWindow(c, X_MapWindow, child)));
    // A child of 0 stands for None. dstX and dstY are the point relative to dst. In the wrapping
    // case the child's inside starts at x = 313 on the root, and 32767 + 313 = 33080, which is
    // -32456 in 16 bits.
    struct Case {
        std::uint32_t src, dst;
        std::int16_t x, y;
        std::uint32_t child;
        std::int16_t dstX, dstY;
    } cases[] = {
        {root, parent, 302, 313, 0, 0, 0},       // only the unmapped window is there
        {root, parent, 312, 323, child, 10, 10}, // child's border corner
        {root, parent, 311, 323, 0, 9, 10},      // just left of it
        {root, parent, 333, 344, child, 31, 31}, // last pixel of its border
        {root, parent, 334, 345, 0, 32, 32},     // just past it
        {parent, root, 0, 0, parent, 302, 313},  // onto the root: parent holds it
        {child, root, -1, -1, parent, 312, 323}, // in child's border, seen from the root
        {parent, child, 5, 5, 0, -6, -6},        // left of and above child's inside
        {root, root, 32767, 2, 0, 32767, 2},     // far right, nothing there
        {child, root, 32767, 0, 0, -32456, 324}, // the point wraps in 16 bits
    };
    for (const Case& k : cases) {
        wire::Answer a = c.Ask(Translate(c, k.src, k.dst, k.x, k.y));
        ASSERT_TRUE(a.reply);
        Expect e(GetParam());
        // The second byte says that both windows are on the same screen.
        e.U8(1).U8(1).U16(c.conn.LastSequence()).U32(0).U32(k.child);
        e.U16(static_cast<std::uint16_t>(k.dstX)).U16(static_cast<std::uint16_t>(k.dstY));
        e.ZerosTo(32);
        EXPECT_EQ(a.reply->Raw(), e.Get()) << k.x << "," << k.y;
    }
    const std::uint32_t missing = c.NewId();
    // The unknown window is tried as source and as destination; either way the error must name it.
    for (auto [src, dst] : {std::pair{missing, root}, std::pair{root, missing}}) {
        wire::Answer a = c.Ask(Translate(c, src, dst, 0, 0));
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->ErrorCode(), BadWindow);
        EXPECT_EQ(a.error->BadValue(), missing);
    }
}

TEST_P(WindowRequestsTest, ClearAreaErrors) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t inputOnly = Make(c, c.Root(), Geometry{}, InputOnly);
    const std::uint32_t window = Make(c, c.Root(), Geometry{0, 0, 10, 10, 0});
    const std::uint32_t missing = c.NewId();
    // The flag is bad as well, so this shows that the window class is checked before the flag. The
    // next request has the same flag on a good window.
    wiretest::ExpectError(c.Do(ClearArea(c, inputOnly, 2)), BadMatch, inputOnly, X_ClearArea);
    wiretest::ExpectError(c.Do(ClearArea(c, window, 2)), BadValue, 2, X_ClearArea);
    wiretest::ExpectError(c.Do(ClearArea(c, missing, 0)), BadWindow, missing, X_ClearArea);
    ExpectLength(c.Do(ClearArea(c, window, 0).Put32(0)), X_ClearArea);
    EXPECT_FALSE(c.Do(ClearArea(c, window, 0)));
    EXPECT_FALSE(c.Do(ClearArea(c, window, 1)));
}

TEST_P(WindowRequestsTest, LengthAndMatchErrors) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t root = c.Root();
    const std::uint32_t window = Make(c, root, Geometry{});
    const std::uint32_t inputOnly = Make(c, root, Geometry{}, InputOnly);
    // ConfigureWindow's 16-bit mask asks for two values, one is given.
    wire::Request configure = c.Make(X_ConfigureWindow);
    // Bits 0 and 1 ask for x and y, but one word follows.
    configure.Put32(window).Put16(0x3).Put16(0).Put32(5);
    ExpectLength(c.Do(configure), X_ConfigureWindow);
    wire::Request change = c.Make(X_ChangeWindowAttributes);
    // The mask promises a background pixel and the request ends right after it.
    change.Put32(window).Put32(CWBackPixel);
    ExpectLength(c.Do(change), X_ChangeWindowAttributes);
    wire::Request reparent = c.Make(X_ReparentWindow);
    // The last word holds the new x and y, both 0. A window with output cannot have an InputOnly
    // parent, and the error names that parent.
    reparent.Put32(window).Put32(inputOnly).Put32(0);
    wiretest::ExpectError(c.Do(reparent), BadMatch, inputOnly, X_ReparentWindow);
    // Each of these needs a window ID, and the bare header has none.
    for (std::uint8_t major : {X_MapWindow, X_GetWindowAttributes, X_QueryTree})
        ExpectLength(c.Do(c.Make(major)), major);
}

TEST_P(WindowRequestsTest, MapSendsMapNotifyAndExpose) {
    wiretest::Client c;
    Open(c);
    const std::uint32_t mask = ExposureMask | StructureNotifyMask;
    const std::uint32_t wid =
        Make(c, c.Root(), Geometry{5, 6, 40, 30, 1}, InputOutput, CWEventMask, {mask});
    // The round trip brings in whatever events are under way, so that clearing the list leaves the
    // ones MapWindow causes.
    c.Sync();
    c.events.clear();
    std::uint16_t sequence = 0;
    // Send returns without a round trip and hands back the sequence number, which the events must
    // repeat. Take makes the round trip afterwards.
    ASSERT_EQ(c.conn.Send(OnWindow(c, X_MapWindow, wid), &sequence), wire::Status::Ok);
    std::vector<wire::Message> maps = Take(c, MapNotify);
    ASSERT_EQ(maps.size(), 1u);
    Expect map(GetParam());
    // The event window and the mapped window are both wid, because StructureNotify was selected on
    // the window itself.
    map.U8(MapNotify).U8(0).U16(sequence).U32(wid).U32(wid).U8(0).ZerosTo(32);
    EXPECT_EQ(maps[0].Raw(), map.Get());
    std::vector<wire::Message> exposes = Take(c, Expose);
    ASSERT_EQ(exposes.size(), 1u);
    Expect expose(GetParam());
    // The exposed area is the whole inside, 40 x 30 at (0, 0), without the border. The closing
    // count of 0 says that no further Expose follows for this window.
    expose.U8(Expose).U8(0).U16(sequence).U32(wid).U16(0).U16(0).U16(40).U16(30).U16(0);
    expose.ZerosTo(32);
    EXPECT_EQ(exposes[0].Raw(), expose.Get());
    // Mapping again sends nothing.
    EXPECT_FALSE(c.Do(OnWindow(c, X_MapWindow, wid)));
    EXPECT_TRUE(Take(c, MapNotify).empty());
}

// Each client hears what it selected: the owner StructureNotify on the
// window, a second client Exposure on it, a third SubstructureNotify on the
// parent; a fourth that selected nothing hears nothing.
TEST_P(WindowRequestsTest, MapEventsReachEveryClientThatSelectedThem) {
    wiretest::Client owner, exposer, watcher, idle;
    for (wiretest::Client* c : {&owner, &exposer, &watcher, &idle})
        Open(*c);
    const std::uint32_t parent = Make(owner, owner.Root(), Geometry{400, 300, 120, 100, 0});
    // The parent has to be mapped first: a window under an unmapped parent does not become
    // viewable and gets no Expose.
    EXPECT_FALSE(owner.Do(OnWindow(owner, X_MapWindow, parent)));
    const std::uint32_t wid = Make(owner, parent, Geometry{5, 6, 40, 30, 1}, InputOutput,
                                   CWEventMask, {StructureNotifyMask});
    // Event masks are kept per client, so selecting on a window of another client leaves the
    // owner's selection alone.
    auto select = [](wiretest::Client& c, std::uint32_t window, std::uint32_t mask) {
        wire::Request r = c.Make(X_ChangeWindowAttributes);
        r.Put32(window).Put32(CWEventMask).Put32(mask);
        EXPECT_FALSE(c.Do(r));
    };
    select(exposer, wid, ExposureMask);
    select(watcher, parent, SubstructureNotifyMask);
    for (wiretest::Client* c : {&owner, &exposer, &watcher, &idle}) {
        c->Sync();
        c->events.clear();
    }
    // An event carries the number of the last request the server handled from the client that
    // receives it, not the one that caused it. These must be read before Take, whose round trip
    // sends another request.
    const std::uint16_t exposerSequence = exposer.conn.LastSequence();
    const std::uint16_t watcherSequence = watcher.conn.LastSequence();
    std::uint16_t sequence = 0;
    ASSERT_EQ(owner.conn.Send(OnWindow(owner, X_MapWindow, wid), &sequence), wire::Status::Ok);

    // The owner is asked first. Its round trip ends after the server has handled MapWindow, so the
    // events for the other clients exist by the time they are asked.
    std::vector<wire::Message> maps = Take(owner, MapNotify);
    ASSERT_EQ(maps.size(), 1u);
    Expect ownMap(GetParam());
    ownMap.U8(MapNotify).U8(0).U16(sequence).U32(wid).U32(wid).U8(0).ZerosTo(32);
    EXPECT_EQ(maps[0].Raw(), ownMap.Get());
    EXPECT_TRUE(Take(owner, Expose).empty());

    std::vector<wire::Message> exposes = Take(exposer, Expose);
    ASSERT_EQ(exposes.size(), 1u);
    Expect expose(GetParam());
    expose.U8(Expose).U8(0).U16(exposerSequence).U32(wid).U16(0).U16(0).U16(40).U16(30).U16(0);
    expose.ZerosTo(32);
    EXPECT_EQ(exposes[0].Raw(), expose.Get());
    EXPECT_TRUE(Take(exposer, MapNotify).empty());

    maps = Take(watcher, MapNotify);
    ASSERT_EQ(maps.size(), 1u);
    Expect parentMap(GetParam());
    // The watcher selected on the parent, so the event window is the parent while the mapped
    // window is still wid.
    parentMap.U8(MapNotify).U8(0).U16(watcherSequence).U32(parent).U32(wid).U8(0).ZerosTo(32);
    EXPECT_EQ(maps[0].Raw(), parentMap.Get());
    EXPECT_TRUE(Take(watcher, Expose).empty());

    // The round trip matters: without it, an event still on its way would go unnoticed.
    idle.Sync();
    EXPECT_TRUE(idle.events.empty());
}

TEST_P(WindowRequestsTest, WatcherSeesCreateNotify) {
    wiretest::Client creator, watcher;
    Open(creator);
    Open(watcher);
    const std::uint32_t parent = Make(creator, creator.Root(), Geometry{0, 0, 100, 100, 0});
    wire::Request select = watcher.Make(X_ChangeWindowAttributes);
    select.Put32(parent).Put32(CWEventMask).Put32(SubstructureNotifyMask);
    EXPECT_FALSE(watcher.Do(select));
    const std::uint16_t watcherSequence = watcher.conn.LastSequence();
    // Make waits for the server's answer, so the event has been generated before the watcher looks
    // for it.
    const std::uint32_t child = Make(creator, parent, Geometry{-3, 4, 10, 11, 2});
    std::vector<wire::Message> created = Take(watcher, CreateNotify);
    ASSERT_EQ(created.size(), 1u);
    Expect e(GetParam());
    e.U8(CreateNotify).U8(0).U16(watcherSequence).U32(parent).U32(child);
    // -3 goes out as 0xFFFD. The event repeats the creation geometry, and the last byte says that
    // override-redirect is off.
    e.U16(static_cast<std::uint16_t>(-3)).U16(4).U16(10).U16(11).U16(2).U8(0).ZerosTo(32);
    EXPECT_EQ(created[0].Raw(), e.Get());
    // The creator selected nothing and hears nothing.
    EXPECT_TRUE(Take(creator, CreateNotify).empty());
}

// Runs every test of the suite twice, once per byte order.
INSTANTIATE_TEST_SUITE_P(BothOrders, WindowRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
