// Grab requests over the wire in both byte orders: the reply statuses of
// GrabPointer and GrabKeyboard, the check order of the passive grab
// requests, AllowEvents' mode check, and SendEvent's checks and sent flag.
#include <cstdint>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr std::uint8_t X_CreateWindow = 1, X_MapWindow = 8, X_DestroyWindow = 4, X_SendEvent = 25,
                       X_GrabPointer = 26, X_UngrabPointer = 27, X_GrabButton = 28,
                       X_UngrabButton = 29, X_GrabKeyboard = 31, X_UngrabKeyboard = 32,
                       X_GrabKey = 33, X_UngrabKey = 34, X_AllowEvents = 35, X_GetMotionEvents = 39;
constexpr int BadValue = 2, BadWindow = 3, BadCursor = 6, BadAccess = 10;
// The value-mask bit of CreateWindow that announces an event mask among the values.
constexpr std::uint32_t CWEventMask = 1u << 11;
// These are statuses in the data byte of a successful reply, not error codes: a refused grab still
// answers with a reply.
constexpr std::uint8_t Success = 0, AlreadyGrabbed = 1, InvalidTime = 2, NotViewable = 3,
                       Frozen = 4;

// The helpers are static and take the client as an argument, because most of these tests need two
// connections: one holds a grab while the other is refused.
class GrabRequestsTest : public wiretest::ServerSuite {
  protected:
    // Creates a 20 by 20 window at the root's origin. Leaving it unmapped gives a window that is
    // not viewable, which the grab statuses need.
    static std::uint32_t Window(wiretest::Client& c, bool map, std::uint32_t mask = 0) {
        std::uint32_t wid = c.NewId();
        wire::Request r = c.Make(X_CreateWindow, 0);
        // The zero depth and the zero visual below copy both from the parent. The last value here
        // is the class, 1 for InputOutput.
        r.Put32(wid).Put32(c.Root()).Put16(0).Put16(0).Put16(20).Put16(20).Put16(0).Put16(1);
        r.Put32(0).Put32(CWEventMask).Put32(mask);
        EXPECT_FALSE(c.Do(r));
        if (map) {
            wire::Request m = c.Make(X_MapWindow);
            m.Put32(wid);
            EXPECT_FALSE(c.Do(m));
        }
        return wid;
    }
    // The defaults describe a grab that should succeed: asynchronous modes, no confining window,
    // no cursor, and time 0, which stands for the current time. A test then changes just the
    // argument it is about.
    static wire::Request GrabPointer(wiretest::Client& c, std::uint32_t win,
                                     std::uint8_t pointerMode = 1, std::uint8_t keyboardMode = 1,
                                     std::uint32_t time = 0, std::uint16_t mask = 0x4,
                                     std::uint32_t confine = 0, std::uint32_t cursor = 0) {
        wire::Request r = c.Make(X_GrabPointer, 0);
        // The parameters are ordered by how often tests change them, not as on the wire, where the
        // event mask comes before the modes and the time comes last.
        r.Put32(win).Put16(mask).Put8(pointerMode).Put8(keyboardMode);
        r.Put32(confine).Put32(cursor).Put32(time);
        return r;
    }
    static wire::Request GrabKeyboard(wiretest::Client& c, std::uint32_t win,
                                      std::uint8_t pointerMode = 1, std::uint32_t time = 0) {
        wire::Request r = c.Make(X_GrabKeyboard, 0);
        // Unlike in GrabPointer, the time stands before the two modes here. The keyboard mode is
        // fixed at asynchronous.
        r.Put32(win).Put32(time).Put8(pointerMode).Put8(1).Put16(0);
        return r;
    }
    static std::uint8_t Status(wiretest::Client& c, const wire::Request& r) {
        wire::Answer a = c.Ask(r);
        EXPECT_TRUE(a.reply) << (a.error ? int(a.error->ErrorCode()) : -1);
        // If an error came instead of a reply, 0xff is returned, which matches none of the
        // statuses and makes the caller's comparison fail too.
        return a.reply ? a.reply->U8(1) : 0xff;
    }
    // UngrabPointer and UngrabKeyboard have the same form, a single timestamp, so the opcode picks
    // between them. Time 0 means now, so the release can't be refused as too old.
    static void Ungrab(wiretest::Client& c, std::uint8_t major) {
        wire::Request r = c.Make(major);
        r.Put32(0);
        EXPECT_FALSE(c.Do(r));
    }
};

TEST_P(GrabRequestsTest, GrabPointerStatuses) {
    wiretest::Client a, b;
    Open(a);
    Open(b);
    std::uint32_t shown = Window(a, true), hidden = Window(a, false);
    wire::Request grab = GrabPointer(a, shown);
    wire::Bytes reply = wiretest::ReplyBytes(a, grab);
    // Compares all 32 bytes once, so that the unused ones are known to be zero; later steps look
    // at the status byte alone.
    EXPECT_EQ(reply, wiretest::ReplyHead(a, 0, Success).ZerosTo(32).Get());
    EXPECT_EQ(Status(b, GrabPointer(b, b.Root())), AlreadyGrabbed);
    // The grab must be released first, or the next statuses would be hidden behind AlreadyGrabbed.
    Ungrab(a, X_UngrabPointer);
    EXPECT_EQ(Status(b, GrabPointer(b, hidden)), NotViewable);
    // The grab window is the root, which is viewable, so here it is the hidden confining window
    // that causes the refusal.
    EXPECT_EQ(Status(b, GrabPointer(b, b.Root(), 1, 1, 0, 0x4, hidden)), NotViewable);
    EXPECT_EQ(Status(b, GrabPointer(b, b.Root(), 1, 1, 0x7fffffff)), InvalidTime);
    // A's keyboard grab with a synchronous pointer freezes the pointer:
    // Frozen for B even with a stale time.
    EXPECT_EQ(Status(a, GrabKeyboard(a, shown, 0)), Success);
    // The same request got InvalidTime a moment ago, so the frozen state is examined before the
    // time.
    EXPECT_EQ(Status(b, GrabPointer(b, b.Root(), 1, 1, 0x7fffffff)), Frozen);
    EXPECT_EQ(Status(b, GrabKeyboard(b, b.Root())), AlreadyGrabbed);
    // Ending the keyboard grab also thaws the pointer, which the successful grab after it
    // confirms.
    Ungrab(a, X_UngrabKeyboard);
    EXPECT_EQ(Status(b, GrabPointer(b, b.Root())), Success);
    Ungrab(b, X_UngrabPointer);
    // Checks in order: modes, owner events, mask; window, confine, cursor.
    wiretest::ExpectError(a.Ask(GrabPointer(a, shown, 2)).error, BadValue, 2, X_GrabPointer);
    wiretest::ExpectError(a.Ask(GrabPointer(a, shown, 1, 5)).error, BadValue, 5, X_GrabPointer);
    // Bit 15 is not among the events a pointer grab can select, and the error value is the mask.
    wiretest::ExpectError(a.Ask(GrabPointer(a, shown, 1, 1, 0, 0x8000)).error, BadValue, 0x8000,
                          X_GrabPointer);
    wiretest::ExpectError(a.Ask(GrabPointer(a, 0x7fff00)).error, BadWindow, 0x7fff00,
                          X_GrabPointer);
    wiretest::ExpectError(a.Ask(GrabPointer(a, shown, 1, 1, 0, 4, 0, 0x7fff01)).error, BadCursor,
                          0x7fff01, X_GrabPointer);
}

TEST_P(GrabRequestsTest, PassiveGrabChecksAndConflicts) {
    wiretest::Client a, b;
    Open(a);
    Open(b);
    std::uint32_t win = Window(a, true);
    // The event mask comes right after the window, while button and modifiers stand at the end.
    // The modes are asynchronous, with no confining window and no cursor.
    auto button = [](wiretest::Client& c, std::uint32_t w, std::uint16_t mask,
                     std::uint16_t modifiers, std::uint8_t b = 1) {
        wire::Request r = c.Make(X_GrabButton, 0);
        r.Put32(w).Put16(mask).Put8(1).Put8(1).Put32(0).Put32(0).Put8(b).Put8(0).Put16(modifiers);
        return r;
    };
    // 0x8000 is AnyModifier, so this grab covers each combination of modifiers, including the 0x1
    // that the other client asks for next.
    EXPECT_FALSE(a.Do(button(a, win, 0x4, 0x8000)));
    // Another client's overlapping grab: Access; the same client again is fine.
    wiretest::ExpectCode(b.Do(button(b, win, 0x4, 0x1)), BadAccess, X_GrabButton);
    EXPECT_FALSE(a.Do(button(a, win, 0x4, 0x1)));
    wiretest::ExpectError(a.Do(button(a, win, 0x8000, 0)), BadValue, 0x8000, X_GrabButton);
    // Modifier bits run from 0x1 to 0x80, so 0x100 is the first invalid value besides AnyModifier.
    wiretest::ExpectError(a.Do(button(a, win, 0x4, 0x100)), BadValue, 0x100, X_GrabButton);
    // UngrabButton: the modifiers before the window.
    wire::Request ub = a.Make(X_UngrabButton, 1);
    // The window and the modifiers are both invalid, so the error that comes back tells which is
    // checked first.
    ub.Put32(0x7fff00).Put16(0x100).Put16(0);
    wiretest::ExpectError(a.Do(ub), BadValue, 0x100, X_UngrabButton);
    // Button 0 is AnyButton and 0x8000 AnyModifier, so the request clears this client's button
    // grabs on the window. That is what lets the other client's grab, refused before, succeed
    // next.
    wire::Request ubAll = a.Make(X_UngrabButton, 0);
    ubAll.Put32(win).Put16(0x8000).Put16(0);
    EXPECT_FALSE(a.Do(ubAll));
    EXPECT_FALSE(b.Do(button(b, win, 0x4, 0x1)));
    // UngrabKey: the window before the key.
    wire::Request uk = a.Make(X_UngrabKey, 1);
    uk.Put32(0x7fff00).Put16(0).Put16(0);
    wiretest::ExpectError(a.Do(uk), BadWindow, 0x7fff00, X_UngrabKey);
    wire::Request gk = a.Make(X_GrabKey, 1);
    // The key follows the modifiers and is 1 here. Valid keycodes start at 8, so the value is
    // refused.
    gk.Put32(win).Put16(0x4).Put8(1).Put8(1).Put8(1).Put8(0).Put16(0);
    wiretest::ExpectError(a.Do(gk), BadValue, 1, X_GrabKey);
    wire::Request gk2 = a.Make(X_GrabKey, 1);
    // The same request with key 0, which means AnyKey and is allowed although it lies below the
    // lowest keycode.
    gk2.Put32(win).Put16(0x4).Put8(0).Put8(1).Put8(1).Put8(0).Put16(0);
    EXPECT_FALSE(a.Do(gk2));
}

TEST_P(GrabRequestsTest, AllowEventsAndMotionHistory) {
    wiretest::Client c;
    Open(c);
    // The modes run from 0 to 7, so 8 is the first invalid one. Mode 0 below is accepted although
    // this client holds no grab.
    wire::Request bad = c.Make(X_AllowEvents, 8);
    bad.Put32(0);
    wiretest::ExpectError(c.Do(bad), BadValue, 8, X_AllowEvents);
    wire::Request ok = c.Make(X_AllowEvents, 0);
    ok.Put32(0);
    EXPECT_FALSE(c.Do(ok));
    // Start after stop: no events.
    wire::Request motion = c.Make(X_GetMotionEvents);
    // The start time of 100 lies after the stop time of 50, so the interval is empty and the reply
    // has a count of 0.
    motion.Put32(c.Root()).Put32(100).Put32(50);
    wire::Bytes got = wiretest::ReplyBytes(c, motion);
    EXPECT_EQ(got, wiretest::ReplyHead(c, 0).U32(0).ZerosTo(32).Get());
}

TEST_P(GrabRequestsTest, SendEventChecksAndSentFlag) {
    wiretest::Client c;
    Open(c);
    // Bit 17 selects structure events, so that the later sends with this mask find a client that
    // has asked for them.
    std::uint32_t win = Window(c, true, 1u << 17);
    // Builds the request around a 32-byte event: type, detail and two zero bytes, the window, then
    // six data words. The event always names win, even when dest is another window.
    auto send = [&](std::uint8_t type, std::uint8_t detail, std::uint32_t dest, std::uint32_t mask,
                    std::uint8_t propagate = 0) {
        wire::Request r = c.Make(X_SendEvent, propagate);
        r.Put32(dest).Put32(mask);
        r.Put8(type).Put8(detail).Put16(0).Put32(win);
        // Each word is a different multiple of 0x01020304, so a swapped byte order or a shifted
        // word would show in the received event.
        for (int i = 0; i < 6; i++)
            r.Put32(0x01020304u * static_cast<std::uint32_t>(i + 1));
        return r;
    };
    // Types outside the events clients may send give the type byte as sent,
    // in either order (after a request whose error value was the window).
    for (std::uint8_t type : {35, 1, 35 | 0x80, 1 | 0x80, 0x80, 0xff, 0xa3}) {
        // This error leaves a window as the last error value. If the next one failed to set its
        // own, the old value would show up in the comparison.
        wiretest::ExpectError(c.Do(send(33, 8, 0x7fff00, 0)), BadWindow, 0x7fff00, X_SendEvent);
        wiretest::ExpectError(c.Do(send(type, 0, win, 0)), BadValue, type, X_SendEvent);
    }
    // 33 is ClientMessage, whose detail byte is the format and must be 8, 16 or 32.
    wiretest::ExpectError(c.Do(send(33, 7, win, 0)), BadValue, 7, X_SendEvent);
    wiretest::ExpectError(c.Do(send(33, 8, 0x7fff00, 0)), BadWindow, 0x7fff00, X_SendEvent);
    // The propagate flag is a boolean in the request's data byte, so 2 is out of range.
    wiretest::ExpectError(c.Do(send(33, 8, win, 0, 2)), BadValue, 2, X_SendEvent);
    // Drops what has been collected so far, so that the counts below cover only events sent from
    // here on.
    c.events.clear();
    // Mask 0: the owner gets it, bit 7 set, bytes as sent.
    EXPECT_FALSE(c.Do(send(33, 32, win, 0)));
    auto got = wiretest::TakeEvents(c, 33);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].U8(0), 33 | 0x80);
    EXPECT_EQ(got[0].U32(4), win);
    EXPECT_EQ(got[0].U32(8), 0x01020304u);
    // Offset 28 is the sixth and last data word, so the event arrived in full length.
    EXPECT_EQ(got[0].U32(28), 0x01020304u * 6);
    // Selected structure mask on the window.
    EXPECT_FALSE(c.Do(send(22, 0, win, 1u << 17)));
    EXPECT_EQ(wiretest::TakeEvents(c, 22).size(), 1u);
    // An event received and sent on, the sent flag still set: checked and
    // delivered as its type, the flag set again.
    EXPECT_FALSE(c.Do(send(33 | 0x80, 32, win, 0)));
    got = wiretest::TakeEvents(c, 33);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].U8(0), 33 | 0x80);
    EXPECT_EQ(got[0].U8(1), 32);
    EXPECT_EQ(got[0].U32(4), win);
    EXPECT_EQ(got[0].U32(28), 0x01020304u * 6);
    EXPECT_FALSE(c.Do(send(22 | 0x80, 0, win, 1u << 17)));
    EXPECT_EQ(wiretest::TakeEvents(c, 22).size(), 1u);
    // The format is still checked when the sent flag is set, so the flag doesn't let a malformed
    // event through.
    wiretest::ExpectError(c.Do(send(33 | 0x80, 7, win, 0)), BadValue, 7, X_SendEvent);
    wire::Request longer = send(33, 8, win, 0);
    // The request has a fixed size, so four extra bytes give the length error, code 16.
    longer.Put32(0);
    wiretest::ExpectCode(c.Do(longer), 16, X_SendEvent);
    wire::Request destroy = c.Make(X_DestroyWindow);
    destroy.Put32(win);
    EXPECT_FALSE(c.Do(destroy));
}

// Runs the suite in both byte orders, so swapping is covered for requests, replies, errors and
// events.
INSTANTIATE_TEST_SUITE_P(BothOrders, GrabRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
