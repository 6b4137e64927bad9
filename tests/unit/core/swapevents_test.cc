// Core events for clients of the other byte order: every event as the
// server builds it and the 32 bytes such a client must receive.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/input/xevent.h"
#include "core/swap/swap.h"
#include "core/swap/swaprequests.h"

namespace {

using Bytes = std::array<CARD8, 32>;

// An event in server order (in) and swapped (out).  Pad() fills bytes no
// field covers with junk that must come out as zero.
class Ev {
  public:
    // The type byte opens the event. Later calls append at at_, so a chain of calls spells out the
    // 32 bytes from left to right.
    explicit Ev(CARD8 type) { B(type); }
    // A single byte reads the same in both orders, so it goes unchanged into both images.
    Ev& B(CARD8 v) {
        in[at_] = v;
        out[at_] = v;
        at_++;
        return *this;
    }
    Ev& S16() { return Put(2); }
    Ev& S32() { return Put(4); }
    Ev& S16s(int n) {
        for (int i = 0; i < n; i++)
            S16();
        return *this;
    }
    Ev& S32s(int n) {
        for (int i = 0; i < n; i++)
            S32();
        return *this;
    }
    Ev& Pad(int n) {
        for (int i = 0; i < n; i++, at_++) {
            in[at_] = 0xee;
            out[at_] = 0;
        }
        return *this;
    }
    // Fills up to 32 bytes, and adds nothing when the fields already reach the end.
    Ev& Rest() { return Pad(32 - at_); }
    int At() const { return at_; }

    Bytes in{}, out{};

  private:
    // Writes a new value low byte first into in and reversed into out. The step changes every byte
    // of next_, so two fields exchanged or one left unswapped show up. The first value is
    // 0x12243649: as a 16-bit field it gives 49 36 in and 36 49 out, as a 32-bit field 49 36 24 12
    // and 12 24 36 49.
    Ev& Put(int width) {
        next_ += 0x01020305;
        for (int i = 0; i < width; i++) {
            in[at_ + i] = static_cast<CARD8>(next_ >> (8 * i)); // little-endian host
            out[at_ + width - 1 - i] = in[at_ + i];
        }
        at_ += width;
        return *this;
    }
    int at_ = 0;
    CARD32 next_ = 0x11223344;
};

// One row of the table: a label for failure traces, the swapper under test and an event holding
// both its input and its expected output.
struct Case {
    const char* name;
    EventSwapPtr swap;
    Ev event;
};

// The key, button and motion layout up to the state field.
Ev KeyLike(CARD8 type) {
    // This makes 30 bytes: 1 + 1 + 2 + 16 + 8 + 2. Key, button and motion events add one byte and
    // a pad, while enter and leave events use both remaining bytes and so need no Rest().
    return Ev(type).B(7).S16().S32s(4).S16s(4).S16();
}

// Each row lists the fields in wire order, with B for bytes to keep, S16 and S32 for fields to
// swap and Pad for unused bytes to zero. Expose, for example, has 18 bytes of fields, counting its
// pad at byte 1, and Rest() adds 14. Rows with 0x80 in the type check that a swapper keeps the
// sent flag.
std::vector<Case> Cases() {
    // The ClientMessage rows share a 12-byte head, and the format in byte 1 decides how the other
    // 20 bytes are treated: kept for 8, swapped as ten 16-bit values for 16 and as five 32-bit
    // values for 32. With any other format, here 7, the data must come out as zeros.
    return {
        {"KeyPress", SKeyButtonPtrEvent, KeyLike(KeyPress).B(1).Rest()},
        {"ButtonRelease", SKeyButtonPtrEvent, KeyLike(ButtonRelease).B(0).Rest()},
        {"MotionNotifySent", SKeyButtonPtrEvent, KeyLike(MotionNotify | 0x80).B(1).Rest()},
        {"EnterNotify", SEnterLeaveEvent, KeyLike(EnterNotify).B(2).B(3)},
        {"LeaveNotify", SEnterLeaveEvent, KeyLike(LeaveNotify).B(0).B(1)},
        {"FocusIn", SFocusEvent, Ev(FocusIn).B(3).S16().S32().B(1).Rest()},
        {"FocusOut", SFocusEvent, Ev(FocusOut).B(5).S16().S32().B(2).Rest()},
        {"Expose", SExposeEvent, Ev(Expose).Pad(1).S16().S32().S16s(5).Rest()},
        {"GraphicsExpose", SGraphicsExposureEvent,
         Ev(GraphicsExpose).Pad(1).S16().S32().S16s(6).B(62).Rest()},
        {"NoExpose", SNoExposureEvent, Ev(NoExpose).Pad(1).S16().S32().S16().B(62).Rest()},
        {"Visibility", SVisibilityEvent, Ev(VisibilityNotify).Pad(1).S16().S32().B(2).Rest()},
        {"CreateNotify", SCreateNotifyEvent,
         Ev(CreateNotify).Pad(1).S16().S32s(2).S16s(5).B(1).Rest()},
        {"DestroyNotify", SDestroyNotifyEvent, Ev(DestroyNotify).Pad(1).S16().S32s(2).Rest()},
        {"UnmapNotify", SUnmapNotifyEvent, Ev(UnmapNotify).Pad(1).S16().S32s(2).B(1).Rest()},
        {"MapNotify", SMapNotifyEvent, Ev(MapNotify).Pad(1).S16().S32s(2).B(1).Rest()},
        {"MapRequest", SMapRequestEvent, Ev(MapRequest).Pad(1).S16().S32s(2).Rest()},
        {"Reparent", SReparentEvent, Ev(ReparentNotify).Pad(1).S16().S32s(3).S16s(2).B(1).Rest()},
        {"ConfigureNotify", SConfigureNotifyEvent,
         Ev(ConfigureNotify).Pad(1).S16().S32s(3).S16s(5).B(1).Rest()},
        {"ConfigureRequest", SConfigureRequestEvent,
         Ev(ConfigureRequest).B(3).S16().S32s(3).S16s(6).Rest()},
        {"Gravity", SGravityEvent, Ev(GravityNotify).Pad(1).S16().S32s(2).S16s(2).Rest()},
        {"ResizeRequest", SResizeRequestEvent, Ev(ResizeRequest).Pad(1).S16().S32().S16s(2).Rest()},
        {"CirculateNotify", SCirculateEvent, Ev(CirculateNotify).B(9).S16().S32s(3).B(1).Rest()},
        {"CirculateRequest", SCirculateEvent, Ev(CirculateRequest).B(9).S16().S32s(3).B(0).Rest()},
        {"Property", SPropertyEvent, Ev(PropertyNotify).Pad(1).S16().S32s(3).B(1).Rest()},
        {"SelectionClear", SSelectionClearEvent, Ev(SelectionClear).Pad(1).S16().S32s(3).Rest()},
        {"SelectionRequest", SSelectionRequestEvent,
         Ev(SelectionRequest).Pad(1).S16().S32s(6).Rest()},
        {"SelectionNotify", SSelectionNotifyEvent, Ev(SelectionNotify).Pad(1).S16().S32s(5).Rest()},
        {"Colormap", SColormapEvent, Ev(ColormapNotify).Pad(1).S16().S32s(2).B(1).B(0).Rest()},
        {"ClientMessage8", SClientMessageEvent,
         Ev(ClientMessage)
             .B(8)
             .S16()
             .S32s(2)
             .B(1)
             .B(2)
             .B(3)
             .B(4)
             .B(5)
             .B(6)
             .B(7)
             .B(8)
             .B(9)
             .B(10)
             .B(11)
             .B(12)
             .B(13)
             .B(14)
             .B(15)
             .B(16)
             .B(17)
             .B(18)
             .B(19)
             .B(20)},
        {"ClientMessage16", SClientMessageEvent, Ev(ClientMessage).B(16).S16().S32s(2).S16s(10)},
        {"ClientMessage32", SClientMessageEvent, Ev(ClientMessage).B(32).S16().S32s(2).S32s(5)},
        {"ClientMessageOtherFormat", SClientMessageEvent,
         Ev(ClientMessage | 0x80).B(7).S16().S32s(2).Rest()},
        {"Mapping", SMappingEvent, Ev(MappingNotify).Pad(1).S16().B(1).B(8).B(100).Rest()},
        {"Error", SErrorEvent, Ev(X_Error).B(3).S16().S32().S16().B(8).Rest()},
    };
}

xEvent ToEvent(const Bytes& bytes) {
    xEvent e;
    // Copying avoids reading a byte array through an xEvent pointer, which could break alignment
    // and aliasing rules. It relies on xEvent being 32 bytes, the size of Bytes.
    std::memcpy(&e, bytes.data(), sizeof e);
    return e;
}

Bytes FromEvent(const xEvent& e) {
    Bytes b;
    std::memcpy(b.data(), &e, sizeof e);
    return b;
}

TEST(SwapEvents, EachEventSwappedByteForByte) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a row whose fields do not add up to 32 bytes would make the
        // comparisons below meaningless.
        ASSERT_EQ(c.event.At(), 32);
        xEvent from = ToEvent(c.event.in);
        xEvent to;
        // The target starts as 0x55 throughout, so a byte the swapper never writes differs from
        // the zero expected in pads.
        std::memset(&to, 0x55, sizeof to);
        c.swap(&from, &to);
        EXPECT_EQ(FromEvent(to), c.event.out);
        EXPECT_EQ(FromEvent(from), c.event.in); // the source stays
        // In place, as the sent-event path may use it.
        xEvent same = ToEvent(c.event.in);
        // With source and target the same, a swapper has to read each field before it overwrites
        // it.
        c.swap(&same, &same);
        EXPECT_EQ(FromEvent(same), c.event.out);
    }
}

TEST(SwapEvents, KeymapNotifyIsCopiedWhole) {
    Bytes in;
    // This event has no multi-byte field, not even a sequence number. The bytes after the type run
    // from 0xa1 to 0xbf, all different, so any exchange of bytes would show.
    for (int i = 0; i < 32; i++)
        in[i] = static_cast<CARD8>(i == 0 ? KeymapNotify : 0xa0 + i);
    xEvent from = ToEvent(in), to;
    SKeymapNotifyEvent(&from, &to);
    EXPECT_EQ(FromEvent(to), in);
}

TEST(SwapEvents, TableHoldsTheCoreSwappers) {
    InitProcVectors();
    const std::pair<int, EventSwapPtr> expected[] = {
        {X_Error, SErrorEvent},
        {KeyPress, SKeyButtonPtrEvent},
        {MotionNotify, SKeyButtonPtrEvent},
        {EnterNotify, SEnterLeaveEvent},
        {FocusOut, SFocusEvent},
        {KeymapNotify, SKeymapNotifyEvent},
        {Expose, SExposeEvent},
        {GraphicsExpose, SGraphicsExposureEvent},
        {NoExpose, SNoExposureEvent},
        {VisibilityNotify, SVisibilityEvent},
        {CreateNotify, SCreateNotifyEvent},
        {DestroyNotify, SDestroyNotifyEvent},
        {UnmapNotify, SUnmapNotifyEvent},
        {MapNotify, SMapNotifyEvent},
        {MapRequest, SMapRequestEvent},
        {ReparentNotify, SReparentEvent},
        {ConfigureNotify, SConfigureNotifyEvent},
        {ConfigureRequest, SConfigureRequestEvent},
        {GravityNotify, SGravityEvent},
        {ResizeRequest, SResizeRequestEvent},
        {CirculateNotify, SCirculateEvent},
        {CirculateRequest, SCirculateEvent},
        {PropertyNotify, SPropertyEvent},
        {SelectionClear, SSelectionClearEvent},
        {SelectionRequest, SSelectionRequestEvent},
        {SelectionNotify, SSelectionNotifyEvent},
        {ColormapNotify, SColormapEvent},
        {ClientMessage, SClientMessageEvent},
        {MappingNotify, SMappingEvent},
    };
    for (auto [type, swap] : expected)
        EXPECT_EQ(EventSwapVector[type], swap) << type;
    // These types lie outside the core events, on both sides of their range, and must keep the
    // NotImplemented entry.
    for (int type : {1, 35, 64, 127})
        EXPECT_EQ(EventSwapVector[type], NotImplemented) << type;
}

// RecordSendEvent is a plain function with no object to store into, so it leaves its results in
// these globals.
int recordedCalls = 0;
Bytes recordedEvent{};
// Stands in for the real SendEvent handler. The event starts at byte 12 of the request, and it is
// copied out during the call, in the form the unswapped handler would see.
int RecordSendEvent(Client* client) {
    recordedCalls++;
    std::memcpy(recordedEvent.data(), client->requestBuffer + 12, 32);
    return Success;
}

// A most-significant-byte-first client sends a ConfigureNotify: the
// handler sees it in server order with the sent flag kept.
TEST(SwapEvents, SendEventUsesTheCoreSwappers) {
    // The tables are filled first, because the swapped handler needs the event swappers and a
    // later fill could replace the recorder put into slot 25.
    InitProcVectors();
    RequestTable saved = ProcVector;
    ProcVector[25] = RecordSendEvent;
    Ev event = Ev(ConfigureNotify | 0x80).Pad(1).S16().S32s(3).S16s(5).B(1).Rest();
    // The swapper turns server order into the other; applied to the
    // client's bytes (event.out) it gives server order back, pads zeroed.
    std::array<CARD32, 11> words{};
    // Eleven 32-bit words hold the 12-byte head and the 32-byte event, and keep the buffer aligned
    // for 4-byte fields.
    auto* request = reinterpret_cast<CARD8*>(words.data());
    // The head is in the client's order: opcode 25, propagate 0, length 11 as 0, 11, then
    // destination 1 and an empty event mask.
    const CARD8 head[12] = {25, 0, 0, 11, 0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(request, head, 12);
    std::memcpy(request + 12, event.out.data(), 32);
    Client client{};
    client.swapped = TRUE;
    client.requestBuffer = request;
    client.reqLen = 11;
    // The swapped handler converts the request and then goes through ProcVector[25], so the
    // recorder's Success is what comes back.
    EXPECT_EQ(CoreSwappedHandler(X_SendEvent)(&client), Success);
    // Restored before the first ASSERT, since a failing one leaves the test at once and the
    // recorder would stay in the table.
    ProcVector = saved;
    ASSERT_EQ(recordedCalls, 1);
    // The fields end at byte 27 (1 + 1 + 2 + 12 + 10 + 1). The junk that event.in holds at byte 1
    // and from 27 on was already zero in the client's bytes, so zeros are expected there.
    Bytes expected = event.in;
    expected[1] = 0;
    for (int i = 27; i < 32; i++)
        expected[i] = 0;
    EXPECT_EQ(recordedEvent, expected);
    EXPECT_EQ(recordedEvent[0], ConfigureNotify | 0x80);
}

} // namespace
