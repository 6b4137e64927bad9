// Property requests against the real server, byte for byte, in both byte
// orders: values in the three formats and the three modes, partial reads,
// deletion on read, listing, rotation, PropertyNotify and the errors.
#include <algorithm>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;

// Request opcodes. The error checks pass them along as well, since an error names the request that
// raised it.
constexpr std::uint8_t X_ChangeWindowAttributes = 2;
constexpr std::uint8_t X_ChangeProperty = 18;
constexpr std::uint8_t X_DeleteProperty = 19;
constexpr std::uint8_t X_GetProperty = 20;
constexpr std::uint8_t X_ListProperties = 21;
constexpr std::uint8_t X_RotateProperties = 114;

// The mode travels in the second byte of a ChangeProperty request; 3 is therefore the first
// invalid mode, and the error table sends it.
constexpr std::uint8_t Replace = 0, Prepend = 1, Append = 2;

// Predefined atoms, usable as names and types without interning.
constexpr std::uint32_t PRIMARY = 1, SECONDARY = 2, ARC = 3, ATOM = 4, BITMAP = 5, CARDINAL = 6,
                        INTEGER = 19, STRING = 31, WM_NAME = 39;
// The tests need the server to reject this number as an atom. Where two atoms of a request are
// bad, the second is NotAnAtom - 1, so the value in the error tells which of them the server
// refused.
constexpr std::uint32_t NotAnAtom = 0x7fffffff;
constexpr std::uint32_t PropertyChangeMask = 1u << 22;

using Out = wiretest::Expect;

// A value of one format: its elements and their bytes in a byte order.
struct Value {
    // Bits per element: 8, 16 or 32. In() writes no bytes for another number.
    int format;
    // Elements are held in 32 bits whatever the format, and In() narrows them when it writes them
    // out.
    std::vector<std::uint32_t> items;
    // Only the order of bytes within an element depends on the argument: 0x1234 in format 16
    // becomes 34 12 for LSBFirst and 12 34 for MSBFirst, while format 8 gives the same bytes for
    // both.
    Bytes In(ByteOrder order) const {
        Out o(order);
        for (auto v : items) {
            if (format == 8) o.U8(static_cast<std::uint8_t>(v));
            if (format == 16) o.U16(static_cast<std::uint16_t>(v));
            if (format == 32) o.U32(v);
        }
        return o.Get();
    }
};

// The result takes its format from a, and that of b is ignored, so both must have the same format
// for the joined value to be meaningful.
Value Concat(const Value& a, const Value& b) {
    Value v = a;
    v.items.insert(v.items.end(), b.items.begin(), b.items.end());
    return v;
}

// Fixture for one client working on properties of the root window. The request builders are kept
// apart from the helpers that send, so that error tests can pass a bad window or atom. Expected
// replies are built independently and compared as whole byte strings, which also covers padding
// and unused fields.
class PropertyRequestsTest : public wiretest::ServerSuite {
  protected:
    // A fatal assertion inside Open leaves only Open, so the wrapper is needed to end SetUp too.
    // The root must be read after the connection is open. Properties hang on the window and not on
    // the connection, so leftovers are cleared before a test that expects an exact list.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(c));
        root = c.Root();
        ClearRoot(c);
    }
    void TearDown() override { ClearRoot(c); }

    // The count sent is in elements, not bytes: Shorts is sent with count 3 and 6 bytes of data,
    // then padded to 8. The window is a parameter here, while Change() fixes it to the root.
    wire::Request ChangeRequest(std::uint8_t mode, std::uint32_t window, std::uint32_t name,
                                std::uint32_t type, const Value& v) {
        wire::Request r = c.Make(X_ChangeProperty, mode);
        r.Put32(window).Put32(name).Put32(type).Put8(static_cast<std::uint8_t>(v.format));
        r.Put8(0).Put16(0).Put32(static_cast<std::uint32_t>(v.items.size()));
        Bytes data = v.In(Order());
        r.PutBytes(data).Pad();
        return r;
    }
    // An empty result means that the server raised no error, hence the ASSERT_FALSE around
    // successful changes.
    std::optional<wire::Message> Change(std::uint8_t mode, std::uint32_t name, std::uint32_t type,
                                        const Value& v) {
        return c.Do(ChangeRequest(mode, root, name, type, v));
    }
    wire::Request GetRequest(bool del, std::uint32_t window, std::uint32_t name, std::uint32_t type,
                             std::uint32_t offset, std::uint32_t length) {
        wire::Request r = c.Make(X_GetProperty, del ? 1 : 0);
        r.Put32(window).Put32(name).Put32(type).Put32(offset).Put32(length);
        return r;
    }
    // The defaults read the whole of any value used here: type 0 matches every type, and the
    // length of 1000 four-byte units is 4000 bytes.
    wire::Answer Get(std::uint32_t name, std::uint32_t type = 0, std::uint32_t offset = 0,
                     std::uint32_t length = 1000, bool del = false) {
        return c.Ask(GetRequest(del, root, name, type, offset, length));
    }
    // The whole expected GetProperty reply.
    Bytes GetReply(std::uint16_t seq, int format, std::uint32_t type, std::uint32_t bytesAfter,
                   std::uint32_t nItems, const Bytes& data) {
        // The fixed part is 32 bytes, which the 12 zeros complete. The length field counts only
        // the data after it, in four-byte units rounded up: 5 bytes give (5 + 3) / 4 = 2. The item
        // count is passed separately because it is in elements of the format.
        Out o(Order());
        o.U8(1).U8(static_cast<std::uint8_t>(format)).U16(seq);
        o.U32(static_cast<std::uint32_t>((data.size() + 3) / 4));
        o.U32(type).U32(bytesAfter).U32(nItems).Zeros(12).Raw(data).Pad();
        return o.Get();
    }
    std::optional<wire::Message> Delete(std::uint32_t name) {
        return c.Do(c.Make(X_DeleteProperty).Put32(root).Put32(name));
    }
    // Returns the names in the server's order. ASSERT macros cannot be used in a function that
    // returns a value, so a missing reply is recorded with ADD_FAILURE; the empty list then
    // returned cannot make a test pass by mistake.
    std::vector<std::uint32_t> List() {
        wire::Answer a = c.Ask(c.Make(X_ListProperties).Put32(root));
        std::vector<std::uint32_t> names;
        if (!a.reply) {
            ADD_FAILURE() << "no ListProperties reply";
            return names;
        }
        // The count is at byte 8 of the reply and the atoms start after the 32-byte fixed part,
        // four bytes each.
        for (std::uint16_t i = 0; i < a.reply->U16(8); i++)
            names.push_back(a.reply->U32(32 + 4 * i));
        return names;
    }
    // All names come from one reply taken before the first deletion, so deleting does not disturb
    // the walk. It must stay void for the ASSERT macros, and takes the client as a parameter
    // rather than using c.
    void ClearRoot(wiretest::Client& client) {
        wire::Answer a = client.Ask(client.Make(X_ListProperties).Put32(client.Root()));
        ASSERT_TRUE(a.reply);
        for (std::uint16_t i = 0; i < a.reply->U16(8); i++)
            ASSERT_FALSE(client.Do(client.Make(X_DeleteProperty)
                                       .Put32(client.Root())
                                       .Put32(a.reply->U32(32 + 4 * i))));
    }
    // The delta is signed but written through an unsigned field: -2 goes out as 0xfffe. The atom
    // count is taken from the vector, so requests with a wrong count have to be built by hand.
    wire::Request Rotate(std::int16_t delta, std::vector<std::uint32_t> atoms) {
        wire::Request r = c.Make(X_RotateProperties);
        r.Put32(root)
            .Put16(static_cast<std::uint16_t>(atoms.size()))
            .Put16(static_cast<std::uint16_t>(delta));
        for (auto a : atoms)
            r.Put32(a);
        return r;
    }
    // Selects PropertyChangeMask on the root for the client; false when the
    // server has no ChangeWindowAttributes yet.
    bool Watch(wiretest::Client& client) {
        auto error = client.Do(client.Make(X_ChangeWindowAttributes)
                                   .Put32(client.Root())
                                   .Put32(1u << 11)
                                   .Put32(PropertyChangeMask));
        // Error code 1 means that the server does not know the request. Another error is recorded
        // as a test failure, yet the result is still true.
        if (error && error->ErrorCode() == 1) return false;
        EXPECT_FALSE(error);
        return true;
    }
    // The PropertyNotify events received so far, as (atom, state).
    static std::vector<std::pair<std::uint32_t, int>> Notifies(wiretest::Client& client,
                                                               std::uint32_t window) {
        // Empties the client's whole queue, including events of other kinds that it skips, so a
        // second call reports only what came later. Callers run Sync() first so that events
        // already raised have arrived. State 0 is a new value and 1 a deletion.
        std::vector<std::pair<std::uint32_t, int>> seen;
        for (auto& e : client.events) {
            if (e.EventCode() != 28) continue;
            EXPECT_EQ(e.U32(4), window);
            seen.emplace_back(e.U32(8), e.U8(16));
        }
        client.events.clear();
        return seen;
    }

    // A new connection for each test, since the fixture object is created anew.
    wiretest::Client c;
    // Copy of the client's root window, valid after SetUp; most helpers send it as their window.
    std::uint32_t root = 0;
};

// Match and Length errors carry no value worth checking.
using wiretest::ExpectCode;

// The three sizes exercise padding differently: 5 bytes need three bytes of padding, 6 bytes need
// two and 8 bytes none.
const Value Text{8, {'h', 'e', 'l', 'l', 'o'}};
const Value Shorts{16, {0x1234, 0xabcd, 0x0102}};
const Value Longs{32, {0x11223344, 0xdeadbeef}};

// All three formats are stored with type STRING, which shows that the server does not tie a type
// to a format.
TEST_P(PropertyRequestsTest, RoundTripInEachFormatAndMode) {
    struct Case {
        Value first, second;
    };
    const Case cases[] = {
        {Text, Value{8, {'!', '?'}}},
        {Shorts, Value{16, {0xfffe}}},
        {Longs, Value{32, {0x80000001, 7, 0x00ff00ff}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first.format);
        // WM_NAME does not exist at this point, so this creates it; the Delete at the end of the
        // loop restores that for the next format.
        ASSERT_FALSE(Change(Replace, WM_NAME, STRING, k.first));
        wire::Answer a = Get(WM_NAME);
        ASSERT_TRUE(a.reply);
        Bytes data = k.first.In(Order());
        EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), k.first.format, STRING, 0,
                                           static_cast<std::uint32_t>(k.first.items.size()), data));

        ASSERT_FALSE(Change(Append, WM_NAME, STRING, k.second));
        ASSERT_FALSE(Change(Prepend, WM_NAME, STRING, k.second));
        // The appended and the prepended value are the same, so the text case must read
        // "!?hello!?", 9 items. The three-element addition of the 32-bit case also shows that
        // prepending keeps the order of its elements.
        Value whole = Concat(Concat(k.second, k.first), k.second);
        a = Get(WM_NAME, STRING);
        ASSERT_TRUE(a.reply);
        EXPECT_EQ(a.reply->Raw(),
                  GetReply(a.reply->Sequence(), k.first.format, STRING, 0,
                           static_cast<std::uint32_t>(whole.items.size()), whole.In(Order())));

        // Replace takes the new type and format.
        ASSERT_FALSE(Change(Replace, WM_NAME, INTEGER, Value{32, {5}}));
        a = Get(WM_NAME);
        ASSERT_TRUE(a.reply);
        EXPECT_EQ(a.reply->Raw(),
                  GetReply(a.reply->Sequence(), 32, INTEGER, 0, 1, Value{32, {5}}.In(Order())));
        ASSERT_FALSE(Delete(WM_NAME));
    }
}

// A missing property is not an error: the reply has format, type, bytes after and item count all
// zero.
TEST_P(PropertyRequestsTest, MissingPropertyAnswersTypeNone) {
    wire::Answer a = Get(PRIMARY, STRING);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), 0, 0, 0, 0, {}));
}

TEST_P(PropertyRequestsTest, TypeMismatchGivesRealTypeAndSizeWithoutDataOrDeletion) {
    ASSERT_FALSE(Change(Replace, PRIMARY, CARDINAL, Value{32, {1, 2, 3}}));
    wire::Answer a = Get(PRIMARY, STRING, 0, 100, true);
    ASSERT_TRUE(a.reply);
    // The mismatch reports the actual type and all 3 * 4 = 12 bytes as still unread, with no
    // items. The second read, with the right type, proves that the delete flag had no effect.
    EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), 32, CARDINAL, 12, 0, {}));
    a = Get(PRIMARY, CARDINAL);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U32(16), 3u);
}

TEST_P(PropertyRequestsTest, OffsetsAndLengthsInFourByteUnits) {
    const Value ten{8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, ten));
    auto bytes = [&](std::initializer_list<std::uint8_t> b) { return Bytes(b); };
    struct Case {
        std::uint32_t offset, length;
        std::uint32_t bytesAfter;
        Bytes data;
    };
    // Offset 1 with length 1 starts at byte 4 and returns 4 bytes, leaving 10 - 4 - 4 = 2. A
    // length of 0 returns nothing but still reports what is left, and a length past the end is cut
    // to the 2 bytes there.
    const Case cases[] = {
        {0, 1, 6, bytes({0, 1, 2, 3})},
        {1, 1, 2, bytes({4, 5, 6, 7})},
        {2, 0, 2, {}},
        {2, 5, 0, bytes({8, 9})},
        // Four times these wraps in 32 bits; counted whole they do not.
        {0, 0x40000000, 0, ten.In(Order())},
        {0, 0xffffffff, 0, ten.In(Order())},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.offset);
        wire::Answer a = Get(PRIMARY, 0, k.offset, k.length);
        ASSERT_TRUE(a.reply);
        EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), 8, STRING, k.bytesAfter,
                                           static_cast<std::uint32_t>(k.data.size()), k.data));
    }
    // Offset 3 is byte 12, past the 10 bytes stored. 0x40000001 times four wraps to 4 in 32 bits,
    // which would look like a valid offset, so the check has to hold without wrapping. The error's
    // value is the offset as sent, not in bytes.
    for (std::uint32_t offset : {3u, 0x40000001u, 0xffffffffu}) {
        wire::Answer a = Get(PRIMARY, 0, offset, 1);
        ASSERT_TRUE(a.error) << offset;
        wiretest::ExpectError(a.error, 2, offset, X_GetProperty);
    }
}

// Offset 2 is byte 8, exactly the size of two 32-bit items, so it is still valid. Deletion depends
// on nothing being left after the read, not on data having been returned.
TEST_P(PropertyRequestsTest, ReadExactlyAtTheEndGivesNoDataAndDeletesWhenAsked) {
    ASSERT_FALSE(Change(Replace, PRIMARY, INTEGER, Value{32, {1, 2}}));
    wire::Answer a = Get(PRIMARY, 0, 2, 5, true);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), 32, INTEGER, 0, 0, {}));
    EXPECT_TRUE(List().empty());
}

// One unit reads 4 of the 5 bytes. The byte left over is what stops the deletion.
TEST_P(PropertyRequestsTest, PartialReadWithDeleteKeepsTheProperty) {
    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Text));
    wire::Answer a = Get(PRIMARY, 0, 0, 1, true);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U32(12), 1u); // bytes after
    EXPECT_EQ(List(), std::vector<std::uint32_t>{PRIMARY});
}

TEST_P(PropertyRequestsTest, NotifyStatesAndDeleteBeforeTheReply) {
    wiretest::Client watcher;
    ASSERT_TRUE(watcher.Open(server_->Display(), Order()));
    if (!Watch(watcher)) GTEST_SKIP() << "no ChangeWindowAttributes yet";

    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Text));
    ASSERT_FALSE(Change(Append, PRIMARY, STRING, Value{8, {}})); // a change all the same
    ASSERT_FALSE(Delete(SECONDARY));                             // missing: no event
    ASSERT_FALSE(Delete(PRIMARY));
    watcher.Sync();
    using N = std::vector<std::pair<std::uint32_t, int>>;
    // Two changes and one deletion, in the order of the requests; the deletion of the missing
    // SECONDARY adds nothing.
    EXPECT_EQ(Notifies(watcher, root), (N{{PRIMARY, 0}, {PRIMARY, 0}, {PRIMARY, 1}}));

    // The reading client itself watches: its deletion event comes first.
    ASSERT_TRUE(Watch(c));
    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Text));
    // c watches now, so its own Replace raises an event too. What has been queued from it is
    // dropped before the read.
    c.events.clear();
    wire::Answer a = Get(PRIMARY, 0, 0, 100, true);
    ASSERT_TRUE(a.reply);
    ASSERT_EQ(a.events.size(), 1u);
    const wire::Message& e = a.events[0];
    Out expect(Order());
    // The event carries the sequence number of the GetProperty request, because the deletion
    // happens while that request is being handled.
    expect.U8(28).U8(0).U16(static_cast<std::uint16_t>(a.reply->Sequence())).U32(root).U32(PRIMARY);
    // The time at byte 12 cannot be predicted, so it is copied from the event received; every
    // other byte is compared.
    expect.U32(e.U32(12)).U8(1).Zeros(15);
    EXPECT_EQ(e.Raw(), expect.Get());
    EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), 8, STRING, 0, 5, Text.In(Order())));
    EXPECT_TRUE(List().empty());
    ASSERT_FALSE(c.Do(c.Make(X_ChangeWindowAttributes).Put32(root).Put32(1u << 11).Put32(0)));
}

TEST_P(PropertyRequestsTest, ListShowsNewestFirst) {
    for (std::uint32_t name : {PRIMARY, SECONDARY, ARC})
        ASSERT_FALSE(Change(Replace, name, STRING, Text));
    // Replacing an existing property must not move it to the front, or PRIMARY would head the list
    // instead of ARC.
    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Text)); // not new: stays put
    wire::Answer a = c.Ask(c.Make(X_ListProperties).Put32(root));
    ASSERT_TRUE(a.reply);
    Out expect(Order());
    expect.U8(1).U8(0).U16(a.reply->Sequence()).U32(3).U16(3).Zeros(22);
    expect.U32(ARC).U32(SECONDARY).U32(PRIMARY);
    EXPECT_EQ(a.reply->Raw(), expect.Get());
}

TEST_P(PropertyRequestsTest, RotateRenamesRecordsAndNotifiesInRequestOrder) {
    wiretest::Client watcher;
    ASSERT_TRUE(watcher.Open(server_->Display(), Order()));
    // Without event selection the test still checks the renaming and leaves out only the event
    // comparison.
    bool events = Watch(watcher);
    struct Case {
        std::int16_t delta;
        bool moves;
    };
    // Every delta that is one step forward modulo 3, and the multiples of 3.
    const Case cases[] = {{1, true},  {-2, true}, {32767, true}, {-32768, true}, {4, true},
                          {0, false}, {3, false}, {-3, false},   {32766, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.delta);
        // Each record differs in type, format and value, so a rotation that moved only some of
        // these would show.
        ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Value{8, {'p'}}));
        ASSERT_FALSE(Change(Replace, SECONDARY, INTEGER, Value{16, {0x7171}}));
        ASSERT_FALSE(Change(Replace, ARC, CARDINAL, Value{32, {0x72727272}}));
        watcher.Sync();
        // Drops the events of the three changes above, and those of the previous round's clearing,
        // so that only the rotation's remain.
        watcher.events.clear();
        ASSERT_FALSE(c.Do(Rotate(k.delta, {PRIMARY, SECONDARY, ARC})));
        watcher.Sync();
        using N = std::vector<std::pair<std::uint32_t, int>>;
        // A delta that is a multiple of 3 leaves every name in place and must raise no events at
        // all.
        if (events) {
            EXPECT_EQ(Notifies(watcher, root),
                      (k.moves ? N{{PRIMARY, 0}, {SECONDARY, 0}, {ARC, 0}} : N{}));
        }
        // After one step the record of PRIMARY is named SECONDARY, and so on.
        struct Expect {
            std::uint32_t name;
            int format;
            std::uint32_t type;
            Value v;
        };
        const Expect p{PRIMARY, 8, STRING, Value{8, {'p'}}};
        const Expect q{SECONDARY, 16, INTEGER, Value{16, {0x7171}}};
        const Expect r{ARC, 32, CARDINAL, Value{32, {0x72727272}}};
        // One step forward moves p to SECONDARY, q to ARC and r round to PRIMARY.
        std::vector<Expect> now = k.moves ? std::vector<Expect>{{PRIMARY, r.format, r.type, r.v},
                                                                {SECONDARY, p.format, p.type, p.v},
                                                                {ARC, q.format, q.type, q.v}}
                                          : std::vector<Expect>{p, q, r};
        for (const auto& x : now) {
            wire::Answer a = Get(x.name);
            ASSERT_TRUE(a.reply);
            EXPECT_EQ(a.reply->Raw(),
                      GetReply(a.reply->Sequence(), x.format, x.type, 0, 1, x.v.In(Order())))
                << x.name;
        }
        ClearRoot(c);
    }
}

TEST_P(PropertyRequestsTest, RotateChecksEveryAtomBeforeChangingAnything) {
    // ARC is left without a property on purpose: it is a valid atom, so naming it in a rotation is
    // a Match error and not an Atom error.
    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Text));
    ASSERT_FALSE(Change(Replace, SECONDARY, STRING, Value{8, {'x'}}));
    wiretest::ExpectError(c.Do(Rotate(1, {PRIMARY, NotAnAtom})), 5, NotAnAtom, X_RotateProperties);
    ExpectCode(c.Do(Rotate(1, {PRIMARY, PRIMARY})), 8, X_RotateProperties);
    ExpectCode(c.Do(Rotate(1, {PRIMARY, ARC})), 8, X_RotateProperties);
    // The first failing atom decides: the invalid one comes before the
    // missing property.
    wiretest::ExpectError(c.Do(Rotate(1, {NotAnAtom, ARC})), 5, NotAnAtom, X_RotateProperties);
    // A repeated atom fails where it first appears, before the atoms between
    // its two places are checked.
    ExpectCode(c.Do(Rotate(1, {PRIMARY, NotAnAtom, PRIMARY})), 8, X_RotateProperties);
    // SECONDARY passes, then PRIMARY fails as repeated before the invalid atom behind it is looked
    // at.
    ExpectCode(c.Do(Rotate(1, {SECONDARY, PRIMARY, NotAnAtom - 1, PRIMARY})), 8,
               X_RotateProperties);
    // Here the invalid atom stands before the first SECONDARY, so it is reported and not the
    // repetition.
    wiretest::ExpectError(c.Do(Rotate(1, {PRIMARY, NotAnAtom, SECONDARY, SECONDARY})), 5, NotAnAtom,
                          X_RotateProperties);
    // The count says two atoms but only one follows. The request after it ends before the count
    // itself.
    wire::Request oneAtomShort = c.Make(X_RotateProperties);
    oneAtomShort.Put32(root).Put16(2).Put16(1).Put32(PRIMARY);
    ExpectCode(c.Do(oneAtomShort), 16, X_RotateProperties);
    ExpectCode(c.Do(c.Make(X_RotateProperties).Put32(root)), 16, X_RotateProperties);
    // Rotating no atoms succeeds, but the window is still checked, as the next request shows.
    EXPECT_FALSE(c.Do(Rotate(1, {})));
    wire::Request badWindow = c.Make(X_RotateProperties);
    badWindow.Put32(0x1234567).Put16(0).Put16(1);
    wiretest::ExpectError(c.Do(badWindow), 3, 0x1234567, X_RotateProperties);
    // Nothing was renamed by the failures.
    wire::Answer a = Get(SECONDARY);
    ASSERT_TRUE(a.reply);
    // Had one of the failed rotations swapped the two names, SECONDARY would hold the five bytes
    // of Text.
    EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), 8, STRING, 0, 1, Bytes{'x'}));
}

TEST_P(PropertyRequestsTest, PrependOrAppendOfAnotherFormatOrTypeIsMatch) {
    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Text));
    // Each refused change differs from the stored property in one respect, first the format and
    // then the type, so each rule is tested by itself.
    ExpectCode(Change(Append, PRIMARY, STRING, Value{16, {1}}), 8, X_ChangeProperty);
    ExpectCode(Change(Prepend, PRIMARY, STRING, Value{32, {1}}), 8, X_ChangeProperty);
    ExpectCode(Change(Append, PRIMARY, INTEGER, Value{8, {1}}), 8, X_ChangeProperty);
    wire::Answer a = Get(PRIMARY);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Raw(), GetReply(a.reply->Sequence(), 8, STRING, 0, 5, Text.In(Order())));
    // The same difference in format is accepted by Replace, which discards the old value.
    ASSERT_FALSE(Change(Replace, PRIMARY, STRING, Value{16, {0x4142}}));
    a = Get(PRIMARY);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Raw(),
              GetReply(a.reply->Sequence(), 16, STRING, 0, 1, Value{16, {0x4142}}.In(Order())));
}

// Many requests carry several bad fields at once, so the error returned also fixes the order of
// the checks. For ChangeProperty that is mode, format, window, property, type. Giving a row a
// second fault, or removing one, changes what it proves.
TEST_P(PropertyRequestsTest, ErrorsAndTheirValues) {
    // An ID for which no window is created, so it must be refused as a window.
    const std::uint32_t noWindow = c.NewId();
    // Unlike ChangeRequest, this lets the count disagree with the data sent and takes formats that
    // do not exist. The data bytes are filler, since these requests must fail.
    auto change = [&](std::uint8_t mode, std::uint32_t w, std::uint32_t name, std::uint32_t type,
                      std::uint8_t format, std::uint32_t count, std::size_t dataBytes) {
        wire::Request r = c.Make(X_ChangeProperty, mode);
        r.Put32(w).Put32(name).Put32(type).Put8(format).Put8(0).Put16(0).Put32(count);
        r.PutBytes(Bytes(dataBytes, 0x5a)).Pad();
        return r;
    };
    struct Case {
        const char* name;
        wire::Request request;
        int code;
        std::optional<std::uint32_t> value; // Length errors carry none
    };
    const std::optional<std::uint32_t> Any;
    // The two large counts sit on either side of a 32-bit wrap. 0x3ffffffa items take 0xffffffe8
    // bytes, and the 24 bytes of the fixed part bring the sum to exactly 2^32, which wraps to 0;
    // 0x3ffffff9 gives 0xfffffffc, which fits but is far more than was sent.
    const Case cases[] = {
        {"change: short",
         c.Make(X_ChangeProperty).Put32(root).Put32(PRIMARY).Put32(STRING).Put32(8), 16, Any},
        {"change: mode", change(3, noWindow, NotAnAtom, NotAnAtom, 7, 0, 0), 2, 3},
        {"change: format", change(0, noWindow, NotAnAtom, NotAnAtom, 7, 0, 0), 2, 7},
        {"change: count too large", change(0, root, PRIMARY, STRING, 32, 0x3ffffffa, 0), 16, Any},
        {"change: count past the data", change(0, root, PRIMARY, STRING, 32, 0x3ffffff9, 0), 16,
         Any},
        {"change: count short of the data", change(0, root, PRIMARY, STRING, 16, 1, 8), 16, Any},
        {"change: window", change(0, noWindow, NotAnAtom, NotAnAtom, 8, 0, 0), 3, noWindow},
        {"change: property first", change(0, root, NotAnAtom, NotAnAtom - 1, 8, 0, 0), 5,
         NotAnAtom},
        {"change: type", change(0, root, PRIMARY, NotAnAtom, 8, 0, 0), 5, NotAnAtom},
        {"change: name none", change(0, root, 0, STRING, 8, 0, 0), 5, 0},
        {"delete: length", c.Make(X_DeleteProperty).Put32(root).Put32(PRIMARY).Put32(0), 16, Any},
        {"delete: window", c.Make(X_DeleteProperty).Put32(noWindow).Put32(NotAnAtom), 3, noWindow},
        {"delete: atom", c.Make(X_DeleteProperty).Put32(root).Put32(NotAnAtom), 5, NotAnAtom},
        {"get: length", c.Make(X_GetProperty).Put32(root).Put32(PRIMARY).Put32(0).Put32(0), 16,
         Any},
        {"get: window", GetRequest(true, noWindow, NotAnAtom, NotAnAtom, 0, 1), 3, noWindow},
        {"get: property", GetRequest(false, root, NotAnAtom, NotAnAtom, 0, 1), 5, NotAnAtom},
        {"get: delete flag",
         [&] {
             // Built by hand because GetRequest can only send 0 or 1 as the flag. The type is
             // invalid too, so the flag must be checked before it.
             wire::Request r = c.Make(X_GetProperty, 2);
             r.Put32(root).Put32(PRIMARY).Put32(NotAnAtom).Put32(0).Put32(1);
             return r;
         }(),
         2, 2},
        {"get: type", GetRequest(false, root, PRIMARY, NotAnAtom, 0, 1), 5, NotAnAtom},
        {"list: length", c.Make(X_ListProperties).Put32(root).Put32(0), 16, Any},
        {"list: window", c.Make(X_ListProperties).Put32(noWindow), 3, noWindow},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The opcode is the first byte of the finished request, so the table need not repeat it.
        std::uint8_t major = k.request.Finish()[0];
        if (k.value)
            wiretest::ExpectError(c.Do(k.request), k.code, *k.value, major);
        else
            ExpectCode(c.Do(k.request), k.code, major);
    }
    // No refused request may have left a property behind, and the errors must not have cost the
    // client its connection.
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(c.conn.IsOpen());
}

// Runs every test of the suite once per byte order.
INSTANTIATE_TEST_SUITE_P(BothOrders, PropertyRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
