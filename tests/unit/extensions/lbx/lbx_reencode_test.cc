// Re-encoding of a carried client's output: motion rationed and shortened,
// events squished, reply padding zeroed, replies split across buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/protocol.h"
#include "core/swap/swap.h"
#include "extensions/lbx/lbxreencode.h"
#include "extensions/lbx/lbxsquish.h"
#include "os/io.h"
#include "unit/extensions/lbx/lbx_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Drives the path that output for the carried client takes before it reaches the proxy. The first
// class works on single messages: an event function returns how many bytes to drop from the front,
// so what is left ends at the event's last byte, and reply padding is cleared in place.
// LbxOutputTest then runs whole buffers through LbxReencodeOutput, where a message already in the
// delta cache shrinks to a short delta event. The two swapped flags matter throughout, as the
// carried client and the proxy can differ in byte order.
struct Motion {
    CARD16 sequence;
    CARD32 time;
    INT16 x, y; // root; the event coordinates are 10 less
};

class LbxReencodeTest : public LbxProxyFixture {
  protected:
    // A MotionNotify as the carried client's byte order has it.
    static void Fill(char* ev, const Motion& m, Bool swapped) {
        std::memset(ev, 0, 32);
        // StoreAt is given a value already in the client's order, so the re-encoder has to swap it
        // back before it can compare two motions.
        auto p16 = [&](int at, CARD16 v) { StoreAt(ev + at, swapped ? Swap16(v) : v); };
        auto p32 = [&](int at, CARD32 v) { StoreAt(ev + at, swapped ? Swap32(v) : v); };
        ev[0] = MotionNotify;
        p16(2, m.sequence);
        p32(4, m.time);
        p32(8, 0x100);
        p32(12, 0x400005);
        p16(20, static_cast<CARD16>(m.x));
        p16(22, static_cast<CARD16>(m.y));
        p16(24, static_cast<CARD16>(m.x - 10));
        p16(26, static_cast<CARD16>(m.y - 10));
        p16(28, 0x100);
        ev[30] = 1;
        // The last byte of the event is padding; a value other than 0 lets a test see it being
        // cleared.
        ev[31] = 0x55;
    }
    int Reencode(char* ev) { return LbxReencodeEvent(&carried, &proxy, ev); }
};

TEST_F(LbxReencodeTest, MotionIsDroppedUntilAllowed) {
    char ev[32];
    Fill(ev, {1, 1000, 50, 50}, FALSE);
    // 32 drops the whole event: no motion has been allowed yet.
    EXPECT_EQ(32, Reencode(ev));
    LbxAllowMotion(&carried, 2);
    int passed = 0;
    for (int i = 0; i < 5; i++) {
        // The pointer moves 100 pixels each time, too far for a one-byte difference, so what is
        // counted here is the allowance and not the shortening.
        Fill(ev, {1, 1000u + 300u * static_cast<CARD32>(i), static_cast<INT16>(50 + 100 * i), 50},
             FALSE);
        if (Reencode(ev) != 32) passed++;
    }
    EXPECT_EQ(2, passed);
}

// The second motion differs by 5 in time and 1 in x and y. With the same sequence number that fits
// the 4-byte form, so 28 bytes are dropped; a sequence one higher needs the 8-byte form, which has
// room for it. The client's order affects how the event is read, and the proxy's order how the
// 16-bit time and sequence are written: 5, 0 becomes 0, 5.
TEST_F(LbxReencodeTest, NearbyMotionBecomesAQuickOrADeltaEvent) {
    struct Case {
        Bool clientSwapped, proxySwapped;
        CARD16 nextSequence;
        int drop;
        Bytes tail;
    } cases[] = {
        {FALSE, FALSE, 9, 28, {TestEventCode + 1, 5, 1, 1}},
        {FALSE, FALSE, 10, 24, {TestEventCode, 7, 1, 1, 5, 0, 1, 0}},
        {TRUE, FALSE, 9, 28, {TestEventCode + 1, 5, 1, 1}},
        {FALSE, TRUE, 10, 24, {TestEventCode, 7, 1, 1, 0, 5, 0, 1}},
    };
    for (const Case& c : cases) {
        carried.swapped = c.clientSwapped;
        own.swapped = c.proxySwapped;
        LbxAllowMotion(&carried, 2);
        char ev[32];
        Fill(ev, {9, 1000, 50, 60}, c.clientSwapped);
        ASSERT_EQ(0, Reencode(ev));
        EXPECT_EQ(0, ev[31]);
        Fill(ev, {c.nextSequence, 1005, 51, 61}, c.clientSwapped);
        ASSERT_EQ(c.drop, Reencode(ev));
        EXPECT_EQ(c.tail, Bytes(ev + c.drop, ev + 32));
        // Far from the last one it goes whole.
        LbxAllowMotion(&carried, 1);
        // The x difference is 200, beyond a signed byte. It also leaves the last motion far from x
        // = 50, so the next row's first event goes whole again.
        Fill(ev, {c.nextSequence, 1010, 251, 61}, c.clientSwapped);
        EXPECT_EQ(0, Reencode(ev));
    }
}

// In each row, length is what remains of the 32 bytes and zeroed is the padding at the end of
// that. Expose keeps 20, so 12 are dropped: its bytes 0 to 17 move to offset 12 and the two after
// them become 0.
TEST_F(LbxReencodeTest, SquishingKeepsWhatEachEventCarries) {
    struct Row {
        std::vector<int> types;
        int length, zeroed;
    } rows[] = {
        {{KeyPress, KeyRelease, ButtonPress, ButtonRelease}, 32, 1},
        {{EnterNotify, LeaveNotify, KeymapNotify, ClientMessage}, 32, 0},
        {{FocusIn, FocusOut, VisibilityNotify}, 12, 3},
        {{Expose}, 20, 2},
        {{GraphicsExpose}, 24, 3},
        {{NoExpose}, 12, 1},
        {{CreateNotify}, 24, 1},
        {{DestroyNotify, MapRequest, ResizeRequest}, 12, 0},
        {{UnmapNotify, MapNotify}, 16, 3},
        {{ReparentNotify}, 24, 3},
        {{ConfigureNotify}, 28, 1},
        {{ConfigureRequest, SelectionRequest}, 28, 0},
        {{GravityNotify, SelectionClear}, 16, 0},
        {{CirculateNotify, CirculateRequest, PropertyNotify}, 20, 3},
        {{SelectionNotify}, 24, 0},
        {{ColormapNotify}, 16, 2},
        {{MappingNotify}, 8, 1},
    };
    for (const Row& row : rows) {
        for (int type : row.types) {
            char ev[32];
            for (int i = 0; i < 32; i++)
                ev[i] = static_cast<char>(i + 1);
            ev[0] = static_cast<char>(type);
            Bytes before(ev, ev + 32);
            int drop = LbxSquishEvent(ev);
            ASSERT_EQ(32 - row.length, drop) << type;
            Bytes kept(before.begin(), before.begin() + row.length - row.zeroed);
            kept.resize(static_cast<size_t>(row.length), 0);
            EXPECT_EQ(kept, Bytes(ev + drop, ev + 32)) << type;
        }
    }
}

TEST_F(LbxReencodeTest, EventsAreSquishedOnlyWhenNegotiated) {
    char ev[32] = {Expose};
    EXPECT_EQ(0, Reencode(ev));
    proxy.dosquishing = TRUE;
    EXPECT_EQ(12, Reencode(ev));
    // The same type with the SendEventBit set is left whole even though squishing is on.
    char sent[32] = {static_cast<char>(Expose | SendEventBit)};
    EXPECT_EQ(0, Reencode(sent));
}

// The ranges include both ends and count from the start of the reply. The buffer is 44 bytes long
// to reach the padding at 42 and 43 of a GetWindowAttributes reply. The last row holds opcodes for
// which nothing may be touched.
TEST_F(LbxReencodeTest, ReplyPaddingIsZeroedByRequest) {
    using Ranges = std::vector<std::pair<int, int>>;
    struct Row {
        std::vector<int> opcodes;
        Ranges zeroed;
    } rows[] = {
        {{X_GetWindowAttributes}, {{42, 43}}},
        {{X_GetGeometry}, {{22, 31}}},
        {{X_QueryTree}, {{1, 1}, {18, 31}}},
        {{X_InternAtom, X_GetSelectionOwner, X_GetMotionEvents, X_AllocColorCells, X_QueryBestSize,
          X_QueryExtension},
         {{1, 1}, {12, 31}}},
        {{X_GetAtomName, X_ListProperties, X_ListFonts, X_GetFontPath, X_ListInstalledColormaps,
          X_QueryColors},
         {{1, 1}, {10, 31}}},
        {{X_GetProperty}, {{20, 31}}},
        {{X_GrabPointer, X_GrabKeyboard, X_ListExtensions, X_GetKeyboardMapping,
          X_SetPointerMapping, X_GetPointerMapping, X_SetModifierMapping, X_GetModifierMapping},
         {{8, 31}}},
        {{X_QueryPointer}, {{26, 31}}},
        {{X_TranslateCoords}, {{16, 31}}},
        {{X_GetInputFocus, X_GetImage}, {{12, 31}}},
        {{X_QueryKeymap, X_QueryFont}, {{1, 1}}},
        {{X_QueryTextExtents}, {{28, 31}}},
        {{X_AllocColor}, {{1, 1}, {14, 15}, {20, 31}}},
        {{X_AllocNamedColor}, {{1, 1}, {24, 31}}},
        {{X_AllocColorPlanes}, {{1, 1}, {10, 11}, {24, 31}}},
        {{X_LookupColor}, {{1, 1}, {20, 31}}},
        {{X_GetKeyboardControl}, {{18, 19}}},
        {{X_GetPointerControl, X_GetScreenSaver}, {{1, 1}, {14, 31}}},
        {{X_ListHosts}, {{10, 31}}},
        {{X_GetFontPath - 1, X_NoOperation}, {}},
    };
    for (const Row& row : rows) {
        for (int op : row.opcodes) {
            Bytes reply(44, 0xEE);
            ZeroReplyPadBytes(reinterpret_cast<char*>(reply.data()), 44, op);
            Bytes expected(44, 0xEE);
            for (auto [from, to] : row.zeroed)
                for (int b = from; b <= to; b++)
                    expected[static_cast<size_t>(b)] = 0;
            EXPECT_EQ(expected, reply) << op;
        }
    }
    // Bytes past the piece at hand are not touched.
    Bytes shortReply(40, 0xEE);
    ZeroReplyPadBytes(reinterpret_cast<char*>(shortReply.data()), 40, X_GetWindowAttributes);
    EXPECT_EQ(Bytes(40, 0xEE), shortReply);
}

TEST_F(LbxReencodeTest, TheReplyCallbackActsOnCarriedClientsCoreReplies) {
    CARD8 request[4] = {X_GetInputFocus};
    // The callback learns which request is being answered from the first byte of the client's
    // request buffer, so changing request[0] below changes how the reply is treated.
    carried.requestBuffer = request;
    char reply[32];
    std::memset(reply, 0x77, sizeof reply);
    ReplyInfo info{&carried, reply, 32, 0, FALSE};
    LbxReplyCallback(nullptr, nullptr, &info);
    EXPECT_EQ(0x77, reply[20]) << "not the first piece";
    info.startOfReply = TRUE;
    request[0] = 200;
    LbxReplyCallback(nullptr, nullptr, &info);
    EXPECT_EQ(0x77, reply[20]) << "an extension's reply";
    request[0] = X_GetInputFocus;
    LbxReplyCallback(nullptr, nullptr, &info);
    // Padding of a GetInputFocus reply runs from byte 12, so byte 20 is cleared and byte 11, the
    // last one before it, keeps its value. This call has to come last, as it alters the reply the
    // earlier checks look at.
    EXPECT_EQ(0, reply[20]);
    EXPECT_EQ(0x77, reply[11]);
}

// Calls LbxReencodeOutput as for a client with pending output: Run passes the earlier bytes and
// the new ones with their counts, and cuts both vectors to the counts that come back. Reply makes
// the messages, with a length field that agrees with their size.
class LbxOutputTest : public LbxProxyFixture {
  protected:
    // A reply of length bytes whose data are seeded.
    static Bytes Reply(int length, int seed, Bool swapped = FALSE) {
        Bytes r(static_cast<size_t>(length));
        for (int i = 0; i < length; i++)
            r[static_cast<size_t>(i)] = static_cast<unsigned char>(seed + i);
        r[0] = X_Reply;
        // A reply's length field counts the 4-byte units after the first 32 bytes, so 40 bytes
        // give 2.
        CARD32 units = static_cast<CARD32>((length - 32) / 4);
        StoreAt(r.data() + 4, swapped ? Swap32(units) : units);
        return r;
    }
    // Re-encodes cbuf behind pbuf; both as they are afterwards.
    void Run(Bytes& pbuf, Bytes& cbuf) {
        int pcount = static_cast<int>(pbuf.size());
        int ccount = static_cast<int>(cbuf.size());
        LbxReencodeOutput(&carried, reinterpret_cast<char*>(pbuf.data()), &pcount,
                          reinterpret_cast<char*>(cbuf.data()), &ccount);
        pbuf.resize(static_cast<size_t>(pcount));
        cbuf.resize(static_cast<size_t>(ccount));
    }
};

// The buffer holds 40 + 32 + 40 + 32 bytes, and the re-encoder must find each message's end from
// its type and the reply's length field. The first pair enters the cache and goes whole, which
// puts the two deltas at 72 and 80.
TEST_F(LbxOutputTest, RepeatedMessagesInABufferBecomeDeltas) {
    Bytes reply = Reply(40, 3);
    char event[32] = {Expose};
    Bytes buf = reply;
    buf.insert(buf.end(), event, event + 32);
    buf.insert(buf.end(), reply.begin(), reply.end());
    buf.insert(buf.end(), event, event + 32);
    Bytes none;
    Run(none, buf);
    // The reply and the event whole, then two empty deltas.
    ASSERT_EQ(40u + 32 + 8 + 8, buf.size());
    EXPECT_EQ(reply, Bytes(buf.begin(), buf.begin() + 40));
    EXPECT_EQ(TestEventCode, buf[72]);
    EXPECT_EQ(TestEventCode, buf[80]);
}

TEST_F(LbxOutputTest, AReplySplitAcrossTwoBuffersBecomesOneDelta) {
    Bytes reply = Reply(48, 5);
    Bytes whole = reply, none;
    Run(none, whole);
    // The reply goes out whole this first time but is now in the cache, which the delta expected
    // further down depends on.
    ASSERT_EQ(reply, whole);

    Bytes error(32, 0);
    error[1] = BadValue;
    Bytes first = error;
    first.insert(first.end(), reply.begin(), reply.begin() + 20);
    Bytes rest(reply.begin() + 20, reply.end());
    Run(none, first);
    // With 20 of the reply's 48 bytes present there is no complete message after the error, so
    // they stay as they are.
    ASSERT_EQ(52u, first.size());
    Run(first, rest);
    // The remaining 28 bytes complete the reply. Its delta is written over the part already in the
    // earlier buffer, which goes from 52 to 32 + 8 = 40 bytes, and nothing of the new buffer is
    // left.
    EXPECT_TRUE(rest.empty());
    Bytes expected = error;
    // Bytes 4 and 5 are what ApplyDeltaEvent reads: no differences, against cache entry 0, where
    // the first reply was put.
    expected.insert(expected.end(), {TestEventCode, 2, 2, 0, 0, 0, 0, 0});
    EXPECT_EQ(expected, first);
}

TEST_F(LbxOutputTest, AReplyLengthIsRewrittenForAProxyOfTheOtherOrder) {
    own.swapped = TRUE;
    Bytes buf = Reply(36, 1);
    Bytes none;
    Run(none, buf);
    // The reply has one unit of data, written in the carried client's order; the proxy must be
    // able to read the length, so it arrives swapped.
    EXPECT_EQ(Swap32(1), LoadAt<CARD32>(buf.data() + 4));
}

TEST_F(LbxOutputTest, BeforeSetUpTheWholeBufferIsOneMessage) {
    // In this state the client has not had its setup answer, which is not framed like replies and
    // events, so the buffer is not split.
    carried.clientState = ClientStateInitial;
    Bytes setup = Reply(40, 9);
    setup[0] = 1;
    Bytes copy = setup, none;
    Run(none, copy);
    EXPECT_EQ(setup, copy);
    Run(none, copy);
    // The second, equal buffer matches the cached one and becomes a single delta of 8 bytes, which
    // shows that all 40 were stored as one message.
    EXPECT_EQ(8u, copy.size());
}

} // namespace
