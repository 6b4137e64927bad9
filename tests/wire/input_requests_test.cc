// Input requests over the wire, byte for byte, in both byte orders: the
// GetInputFocus and GetPointerControl round trips, the focus with its
// FocusIn/FocusOut events, QueryPointer, the control requests' errors and
// the MappingNotify a mapping change sends.
#include <cstdint>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr std::uint8_t X_CreateWindow = 1, X_ChangeWindowAttributes = 2, X_MapWindow = 8,
                       X_DestroyWindow = 4, X_QueryPointer = 38, X_SetInputFocus = 42,
                       X_GetInputFocus = 43, X_QueryKeymap = 44, X_ChangeKeyboardControl = 102,
                       X_GetKeyboardControl = 103, X_Bell = 104, X_ChangePointerControl = 105,
                       X_GetPointerControl = 106, X_SetPointerMapping = 116,
                       X_GetPointerMapping = 117;
constexpr int BadValue = 2, BadWindow = 3, BadMatch = 8, BadLength = 16;
constexpr std::uint8_t FocusIn = 9, FocusOut = 10, MappingNotify = 34;
constexpr std::uint32_t CWEventMask = 1u << 11, FocusChangeMask = 1u << 21;
constexpr std::uint32_t PointerRoot = 1;

// Do is used for requests without a reply and hands back the error, if there was one, so
// EXPECT_FALSE around it means that the server accepted the request. Ask is used where a reply is
// due, and its Answer carries the reply, the error and the events that came meanwhile.
class InputRequestsTest : public wiretest::ServerSuite {
  protected:
    // A mapped child of the root at (x, y) selecting focus changes.
    static std::uint32_t MappedWindow(wiretest::Client& c, std::uint32_t parent, std::int16_t x,
                                      std::int16_t y, std::uint16_t w, std::uint16_t h) {
        // The parent is an argument, so windows can be nested. After the sizes come border width
        // 0, class 1 (InputOutput) and visual 0 (CopyFromParent). Without a border, (x, y) is also
        // where the inside of the window starts, and the QueryPointer test relies on that. The
        // checks are EXPECT because ASSERT can't be used in a function that returns a value.
        std::uint32_t wid = c.NewId();
        wire::Request r = c.Make(X_CreateWindow, 0);
        r.Put32(wid).Put32(parent).Put16(static_cast<std::uint16_t>(x));
        r.Put16(static_cast<std::uint16_t>(y)).Put16(w).Put16(h).Put16(0).Put16(1);
        r.Put32(0).Put32(CWEventMask).Put32(FocusChangeMask);
        EXPECT_FALSE(c.Do(r));
        wire::Request map = c.Make(X_MapWindow);
        map.Put32(wid);
        EXPECT_FALSE(c.Do(map));
        return wid;
    }
    // The revert-to mode travels in the request's second byte: 0 is None, 1 PointerRoot, 2 Parent.
    // Time 0 is CurrentTime, so by default the change isn't refused for its timestamp.
    static wire::Request Focus(wiretest::Client& c, std::uint32_t focus, std::uint8_t revert,
                               std::uint32_t time = 0) {
        wire::Request r = c.Make(X_SetInputFocus, revert);
        r.Put32(focus).Put32(time);
        return r;
    }
};

TEST_P(InputRequestsTest, GetInputFocusAndGetPointerControlReplies) {
    wiretest::Client c;
    Open(c);
    // Puts the focus in a known state first, so that the reply doesn't depend on where the server
    // starts.
    ASSERT_FALSE(c.Do(Focus(c, PointerRoot, 0)));
    wire::Bytes focus = wiretest::ReplyBytes(c, c.Make(X_GetInputFocus));
    // The last argument of ReplyHead is the reply's second byte, here the revert-to mode.
    // Comparing whole replies also checks that the unused bytes up to 32 are zero.
    EXPECT_EQ(focus, wiretest::ReplyHead(c, 0, 0).U32(PointerRoot).ZerosTo(32).Get());
    wire::Bytes control = wiretest::ReplyBytes(c, c.Make(X_GetPointerControl));
    // Acceleration 2/1 and threshold 4 are what the server must report before anyone changes them.
    EXPECT_EQ(control, wiretest::ReplyHead(c, 0).U16(2).U16(1).U16(4).ZerosTo(32).Get());
    // Longer than their single unit: Length.
    for (std::uint8_t major : {X_GetInputFocus, X_GetPointerControl}) {
        wire::Request longer = c.Make(major);
        longer.Put32(0);
        wiretest::ExpectCode(c.Do(longer), BadLength, major);
    }
}

TEST_P(InputRequestsTest, FocusMoveSendsItsEventsAndIsReported) {
    wiretest::Client c;
    Open(c);
    ASSERT_FALSE(c.Do(Focus(c, PointerRoot, 0)));
    std::uint32_t top = MappedWindow(c, c.Root(), 0, 0, 30, 30);
    std::uint32_t child = MappedWindow(c, top, 2, 2, 10, 10);
    // Drops whatever the set-up queued, so that the counts below cover just the focus change.
    c.events.clear();
    ASSERT_FALSE(c.Do(Focus(c, child, 2)));
    // The focus goes from PointerRoot to a window two levels down. The root lies on that path too,
    // but the client selects focus changes only on its own two windows, so two events reach it.
    // The size is asserted because both elements are indexed next.
    auto ins = wiretest::TakeEvents(c, FocusIn);
    ASSERT_EQ(ins.size(), 2u);
    // NonlinearVirtual on the top window, then Nonlinear on the child.
    EXPECT_EQ(
        ins[0].Raw(),
        Expect(Order()).U8(FocusIn).U8(4).U16(ins[0].Sequence()).U32(top).U8(0).ZerosTo(32).Get());
    // Byte 1 of a focus event is the detail and bytes 4 to 7 are the window.
    EXPECT_EQ(ins[1].U8(1), 3);
    EXPECT_EQ(ins[1].U32(4), child);
    wire::Bytes focus = wiretest::ReplyBytes(c, c.Make(X_GetInputFocus));
    EXPECT_EQ(focus, wiretest::ReplyHead(c, 0, 2).U32(child).ZerosTo(32).Get());
    // Back to the parent: Ancestor on the child, Inferior on the parent.
    ASSERT_FALSE(c.Do(Focus(c, top, 0)));
    // There is no clear before this step: a count of one FocusIn holds because the earlier
    // TakeEvents removed the first two from the queue. No virtual events come either, as no window
    // lies between the child and its parent.
    auto outs = wiretest::TakeEvents(c, FocusOut);
    ins = wiretest::TakeEvents(c, FocusIn);
    ASSERT_EQ(outs.size(), 1u);
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(outs[0].U32(4), child);
    EXPECT_EQ(outs[0].U8(1), 0);
    EXPECT_EQ(ins[0].U32(4), top);
    EXPECT_EQ(ins[0].U8(1), 2);
    // The focus was set on this window with revert-to None, so destroying it must leave the focus
    // at None (0). With mode 2 (Parent) it would have moved to the root instead.
    wire::Request destroy = c.Make(X_DestroyWindow);
    destroy.Put32(top);
    ASSERT_FALSE(c.Do(destroy));
    focus = wiretest::ReplyBytes(c, c.Make(X_GetInputFocus));
    EXPECT_EQ(focus, wiretest::ReplyHead(c, 0, 0).U32(0).ZerosTo(32).Get());
}

TEST_P(InputRequestsTest, SetInputFocusChecks) {
    wiretest::Client c;
    Open(c);
    // This window is created but not mapped, so it exists without being viewable: focusing it is a
    // Match error, not a Window error. Its value mask is 0, so no values follow.
    std::uint32_t unmapped = c.NewId();
    wire::Request r = c.Make(X_CreateWindow, 0);
    r.Put32(unmapped).Put32(c.Root()).Put16(0).Put16(0).Put16(5).Put16(5).Put16(0).Put16(1);
    r.Put32(0).Put32(0);
    ASSERT_FALSE(c.Do(r));
    // Follow-keyboard is not the core request's: Value with the mode.
    wiretest::ExpectError(c.Do(Focus(c, PointerRoot, 3)), BadValue, 3, X_SetInputFocus);
    wiretest::ExpectError(c.Do(Focus(c, 0x7fff00, 0)), BadWindow, 0x7fff00, X_SetInputFocus);
    // A Match error carries no meaningful value, so only the code and the opcode are compared.
    wiretest::ExpectCode(c.Do(Focus(c, unmapped, 0)), BadMatch, X_SetInputFocus);
    // Header and focus make 8 bytes, but the request needs 12 with its time.
    wire::Request shortFocus = c.Make(X_SetInputFocus);
    shortFocus.Put32(PointerRoot);
    wiretest::ExpectCode(c.Do(shortFocus), BadLength, X_SetInputFocus);
    // A time after the server's is ignored.
    ASSERT_FALSE(c.Do(Focus(c, PointerRoot, 0)));
    // The request asks for None, unlike the PointerRoot set just before, so the query would show
    // it if it took effect. Being ignored isn't an error, hence the ASSERT_FALSE.
    ASSERT_FALSE(c.Do(Focus(c, 0, 0, 0x7fffffff)));
    wire::Bytes focus = wiretest::ReplyBytes(c, c.Make(X_GetInputFocus));
    EXPECT_EQ(focus, wiretest::ReplyHead(c, 0, 0).U32(PointerRoot).ZerosTo(32).Get());
}

TEST_P(InputRequestsTest, QueryPointerReply) {
    wiretest::Client c;
    Open(c);
    const wire::Screen& s = c.setup.screens.at(0);
    // The test doesn't move the pointer; it counts on finding it at the centre of the screen. The
    // 20 by 20 window starts 5 left of and 6 above that point, so the pointer is inside it at (5,
    // 6).
    std::int16_t cx = static_cast<std::int16_t>(s.width / 2),
                 cy = static_cast<std::int16_t>(s.height / 2);
    std::uint32_t win = MappedWindow(c, c.Root(), static_cast<std::int16_t>(cx - 5),
                                     static_cast<std::int16_t>(cy - 6), 20, 20);
    wire::Request q = c.Make(X_QueryPointer);
    q.Put32(c.Root());
    wire::Bytes pointer = wiretest::ReplyBytes(c, q);
    // After the root and the child come the position on the root, then the position in the window
    // asked about. That window is the root itself, so both pairs are equal. The second byte, 1,
    // says same-screen, and the final 0 means no button or modifier is down.
    EXPECT_EQ(pointer, wiretest::ReplyHead(c, 0, 1)
                           .U32(c.Root())
                           .U32(win)
                           .U16(static_cast<std::uint16_t>(cx))
                           .U16(static_cast<std::uint16_t>(cy))
                           .U16(static_cast<std::uint16_t>(cx))
                           .U16(static_cast<std::uint16_t>(cy))
                           .U16(0)
                           .ZerosTo(32)
                           .Get());
    wire::Request inner = c.Make(X_QueryPointer);
    inner.Put32(win);
    wire::Answer a = c.Ask(inner);
    ASSERT_TRUE(a.reply);
    // Bytes 12 to 15 are the child, None here since the window has no children. Bytes 20 and 22
    // are the position relative to the window: cx - (cx - 5) = 5 and cy - (cy - 6) = 6.
    EXPECT_EQ(a.reply->U32(12), 0u);
    EXPECT_EQ(a.reply->U16(20), 5);
    EXPECT_EQ(a.reply->U16(22), 6);
    wire::Request bad = c.Make(X_QueryPointer);
    bad.Put32(0x7fff00);
    wiretest::ExpectError(c.Ask(bad).error, BadWindow, 0x7fff00, X_QueryPointer);
    wire::Request destroy = c.Make(X_DestroyWindow);
    destroy.Put32(win);
    ASSERT_FALSE(c.Do(destroy));
}

TEST_P(InputRequestsTest, ControlRequestsAndTheirErrors) {
    wiretest::Client c;
    Open(c);
    // The values follow in the order of the mask's bits, a 32-bit slot for each. For BadMatch the
    // value field is a filler that isn't compared.
    struct Case {
        std::uint32_t mask;
        std::vector<std::uint32_t> values;
        int error;
        std::uint32_t value;
    };
    // Pitch is a signed 16-bit field, so 0xfffe is -2 and comes back sign-extended as 0xfffffffe.
    // LEDs are numbered 1 to 32, which makes 33 the first bad one. The mask has eight defined
    // bits, so 0x100 is the first undefined one, and the error reports the mask itself.
    const Case cases[] = {
        {0x02, {101}, BadValue, 101},           // bell percent above 100
        {0x04, {0xfffe}, BadValue, 0xfffffffe}, // pitch -2
        {0x10, {3}, BadMatch, 0},               // LED without its mode
        {0x10 | 0x20, {33, 1}, BadValue, 33},
        {0x40, {8}, BadMatch, 0}, // key without auto-repeat mode
        {0x100, {1}, BadValue, 0x100},
    };
    for (const Case& k : cases) {
        wire::Request r = c.Make(X_ChangeKeyboardControl);
        r.Put32(k.mask);
        for (std::uint32_t v : k.values)
            r.Put32(v);
        auto error = c.Do(r);
        if (k.error == BadMatch)
            wiretest::ExpectCode(error, k.error, X_ChangeKeyboardControl);
        else
            wiretest::ExpectError(error, k.error, k.value, X_ChangeKeyboardControl);
    }
    wire::Request set = c.Make(X_ChangeKeyboardControl);
    set.Put32(0x02 | 0x04).Put32(25).Put32(880);
    ASSERT_FALSE(c.Do(set));
    wire::Answer k = c.Ask(c.Make(X_GetKeyboardControl));
    ASSERT_TRUE(k.reply);
    // The reply is 32 bytes plus 5 units of 4, so 52 in all. Byte 13 is the bell percent and bytes
    // 14 and 15 the pitch just set.
    EXPECT_EQ(k.reply->ReplyLength(), 5u);
    EXPECT_EQ(k.reply->U8(13), 25);
    EXPECT_EQ(k.reply->U16(14), 880);
    EXPECT_EQ(k.reply->Raw().size(), 52u);
    // The percent is a signed byte from -100 to 100. -101 travels as 0x9b, and the error must give
    // it back sign-extended to 32 bits. -100 is the limit and still passes.
    wiretest::ExpectError(c.Do(c.Make(X_Bell, 101)), BadValue, 101, X_Bell);
    wiretest::ExpectError(c.Do(c.Make(X_Bell, static_cast<std::uint8_t>(-101))), BadValue,
                          static_cast<std::uint32_t>(-101), X_Bell);
    EXPECT_FALSE(c.Do(c.Make(X_Bell, static_cast<std::uint8_t>(-100))));

    wire::Request pc = c.Make(X_ChangePointerControl);
    // Numerator 5, denominator 0, threshold 3, then the flags that make both take effect. The zero
    // denominator is the bad value reported.
    pc.Put16(5).Put16(0).Put16(3).Put8(1).Put8(1);
    wiretest::ExpectError(c.Do(pc), BadValue, 0, X_ChangePointerControl);
    wire::Request pc2 = c.Make(X_ChangePointerControl);
    pc2.Put16(5).Put16(3).Put16(9).Put8(1).Put8(1);
    ASSERT_FALSE(c.Do(pc2));
    wire::Bytes control = wiretest::ReplyBytes(c, c.Make(X_GetPointerControl));
    EXPECT_EQ(control, wiretest::ReplyHead(c, 0).U16(5).U16(3).U16(9).ZerosTo(32).Get());
    wire::Request reset = c.Make(X_ChangePointerControl);
    // 0xffff is -1 in these signed fields, which asks for the server's default.
    reset.Put16(0xffff).Put16(0xffff).Put16(0xffff).Put8(1).Put8(1);
    ASSERT_FALSE(c.Do(reset));
    wire::Answer keys = c.Ask(c.Make(X_QueryKeymap));
    ASSERT_TRUE(keys.reply);
    // An 8 byte header and 32 bytes of key bits make 40, which is 2 units beyond the basic 32.
    EXPECT_EQ(keys.reply->ReplyLength(), 2u);
    EXPECT_EQ(keys.reply->Raw().size(), 40u);
}

TEST_P(InputRequestsTest, PointerMappingNotifiesEveryClient) {
    wiretest::Client c, other;
    Open(c);
    Open(other);
    wire::Answer got = c.Ask(c.Make(X_GetPointerMapping));
    ASSERT_TRUE(got.reply);
    std::uint8_t n = got.reply->U8(1);
    // More than one button is needed below: with a single button, a map of one 1 would hold no
    // duplicate and would be accepted.
    ASSERT_GT(n, 1);
    auto map = got.reply->Extra();
    ASSERT_GE(map.size(), n);
    // Setting the mapping already in force leaves the buttons as they were, yet it must still be
    // announced. The count in the second byte has to match the server's number of buttons.
    wire::Request same = c.Make(X_SetPointerMapping, n);
    for (int i = 0; i < n; i++)
        same.Put8(map[i]);
    same.Pad();
    wire::Answer set = c.Ask(same);
    ASSERT_TRUE(set.reply);
    EXPECT_EQ(set.reply->Raw(), wiretest::ReplyHead(c, 0, 0).ZerosTo(32).Get());
    // Events that arrived while Ask waited are in its Answer. Adding them to the client's queue
    // lets the loop below look for them with TakeEvents, as it does for the other client.
    for (auto& e : set.events)
        c.events.push_back(e);
    for (wiretest::Client* who : {&c, &other}) {
        auto notes = wiretest::TakeEvents(*who, MappingNotify);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].U8(4), 2); // MappingPointer
    }
    // Two buttons can't share a nonzero number, so a map of ones is refused with the repeated 1 as
    // the value.
    wire::Request dup = c.Make(X_SetPointerMapping, n);
    for (int i = 0; i < n; i++)
        dup.Put8(1);
    dup.Pad();
    wiretest::ExpectError(c.Ask(dup).error, BadValue, 1, X_SetPointerMapping);
    // The loop writes n + 1 zeros. Zero disables a button and may repeat, so the wrong count is
    // the only thing left to complain about.
    wire::Request wrong = c.Make(X_SetPointerMapping, static_cast<std::uint8_t>(n + 1));
    for (int i = 0; i <= n; i++)
        wrong.Put8(0);
    wrong.Pad();
    wiretest::ExpectError(c.Ask(wrong).error, BadValue, n + 1u, X_SetPointerMapping);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, InputRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace

namespace {

class MappingRequestsTest : public wiretest::ServerSuite {};

constexpr std::uint8_t X_ChangeKeyboardMapping = 100, X_GetKeyboardMapping = 101,
                       X_SetModifierMapping = 118, X_GetModifierMapping = 119;

TEST_P(MappingRequestsTest, KeyboardAndModifierMappingChecks) {
    wiretest::Client c;
    Open(c);
    // The protocol keeps the minimum keycode at 8 or above, so min - 1 and min - 2 don't wrap and
    // aren't 0, which would mean an unused slot in the modifier map.
    const std::uint8_t min = c.setup.minKeycode, max = c.setup.maxKeycode;
    // ChangeKeyboardMapping: first keycode, then the last one and the width.
    struct Case {
        // In the second case two keycodes starting at max would run to max + 1. The error then
        // reports the width, 1, and not a keycode.
        std::uint8_t count, first, width;
        std::uint32_t value;
    } cases[] = {
        {1, static_cast<std::uint8_t>(min - 1), 1, static_cast<std::uint32_t>(min - 1)},
        {2, max, 1, 1},
        {1, min, 0, 0},
    };
    for (const Case& k : cases) {
        wire::Request r = c.Make(X_ChangeKeyboardMapping, k.count);
        r.Put8(k.first).Put8(k.width).Put16(0);
        // Sends exactly count * width keysyms, so the length is right and a Length error can't
        // hide the Value error expected.
        for (int i = 0; i < k.count * k.width; i++)
            r.Put32(0x61);
        wiretest::ExpectError(c.Do(r), 2, k.value, X_ChangeKeyboardMapping);
    }
    wire::Request shortMap = c.Make(X_ChangeKeyboardMapping, 2);
    // Two keycodes of width 1 promise two keysyms, but one is sent.
    shortMap.Put8(min).Put8(1).Put16(0).Put32(0x61);
    wiretest::ExpectCode(c.Do(shortMap), 16, X_ChangeKeyboardMapping);
    // A change is read back and announced to the client.
    wire::Request get = c.Make(X_GetKeyboardMapping);
    get.Put8(min).Put8(1).Put16(0);
    wire::Answer before = c.Ask(get);
    ASSERT_TRUE(before.reply);
    // The keyboard's own width is used for the change and for putting it back, so both cover the
    // whole row of this keycode.
    std::uint8_t width = before.reply->U8(1);
    wire::Request change = c.Make(X_ChangeKeyboardMapping, 1);
    change.Put8(min).Put8(width).Put16(0);
    for (int i = 0; i < width; i++)
        change.Put32(0x100 + static_cast<std::uint32_t>(i));
    c.events.clear();
    ASSERT_FALSE(c.Do(change));
    auto notes = wiretest::TakeEvents(c, 34);
    ASSERT_EQ(notes.size(), 1u);
    // After the sequence number come request 1 (Keyboard), the first keycode and the count of
    // changed keycodes.
    EXPECT_EQ(notes[0].Raw(), Expect(Order())
                                  .U8(34)
                                  .U8(0)
                                  .U16(notes[0].Sequence())
                                  .U8(1)
                                  .U8(min)
                                  .U8(1)
                                  .ZerosTo(32)
                                  .Get());
    wire::Answer after = c.Ask(get);
    ASSERT_TRUE(after.reply);
    EXPECT_EQ(after.reply->U32(32), 0x100u);
    wire::Request restore = c.Make(X_ChangeKeyboardMapping, 1);
    restore.Put8(min).Put8(width).Put16(0);
    for (int i = 0; i < width; i++)
        restore.Put32(before.reply->U32(32 + 4 * static_cast<std::size_t>(i)));
    ASSERT_FALSE(c.Do(restore));

    // SetModifierMapping: the last bad keycode is reported.
    wire::Request bad = c.Make(X_SetModifierMapping, 1);
    // One keycode for each of the eight modifiers: min - 1, 0, min - 2 and five zeros. Both
    // nonzero ones are out of range. The 8 bytes fill two units, so no padding is needed.
    bad.Put8(static_cast<std::uint8_t>(min - 1)).Put8(0).Put8(static_cast<std::uint8_t>(min - 2));
    for (int i = 3; i < 8; i++)
        bad.Put8(0);
    wiretest::ExpectError(c.Ask(bad).error, 2, static_cast<std::uint8_t>(min - 2),
                          X_SetModifierMapping);
    wire::Answer mods = c.Ask(c.Make(X_GetModifierMapping));
    ASSERT_TRUE(mods.reply);
    std::uint8_t per = mods.reply->U8(1);
    // Eight modifiers with per keycodes of one byte each take 8 * per bytes, which is 2 * per
    // units.
    EXPECT_EQ(mods.reply->ReplyLength(), 2u * per);
    wire::Request same = c.Make(X_SetModifierMapping, per);
    auto keys = mods.reply->Extra();
    ASSERT_GE(keys.size(), 8u * per);
    for (int i = 0; i < 8 * per; i++)
        same.Put8(keys[i]);
    wire::Answer set = c.Ask(same);
    ASSERT_TRUE(set.reply);
    // Status 0 is Success.
    EXPECT_EQ(set.reply->U8(1), 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, MappingRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
