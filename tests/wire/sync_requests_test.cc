// SYNC over the wire, byte for byte, in both byte orders: the version and
// system-counter replies, counter values, CounterNotify and AlarmNotify,
// QueryAlarm, and the errors with their values.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr int BadRequest = 1, BadValue = 2, BadMatch = 8, BadAccess = 10, BadLength = 16;

class SyncRequestsTest : public wiretest::ServerSuite {
  protected:
    struct Codes {
        std::uint8_t major = 0, event = 0, error = 0;
    };
    // The 4 is the length of the name. Without a reply all codes are 0 and the failure is already
    // recorded, so the test goes on with a major opcode that cannot work.
    static Codes Query(wiretest::Client& c) {
        wire::Request q = c.Make(98);
        q.Put16(4).Put16(0).PutString("SYNC").Pad();
        wire::Answer a = c.Ask(q);
        EXPECT_TRUE(a.reply && a.reply->U8(8)) << "no SYNC";
        if (!a.reply) return {};
        return {a.reply->U8(9), a.reply->U8(10), a.reply->U8(11)};
    }
    // The codes belong to the server and not to a connection, so asking through a_ serves b_ too.
    void SetUp() override {
        Open(a_);
        Open(b_);
        codes_ = Query(a_);
    }
    wire::Request Sync(wiretest::Client& c, std::uint8_t minor) const {
        return c.Make(codes_.major, minor);
    }
    // The high word always goes first; the client's byte order applies only within each half.
    // 0x7FFFFFFFFFFFFFFF becomes 0x7FFFFFFF then 0xFFFFFFFF, and -1 becomes 0xFFFFFFFF twice.
    static void Put64(wire::Request& r, std::int64_t v) {
        r.Put32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32))
            .Put32(static_cast<std::uint32_t>(v));
    }
    std::uint32_t NewCounter(wiretest::Client& c, std::int64_t value) const {
        std::uint32_t id = c.NewId();
        wire::Request r = Sync(c, 2);
        r.Put32(id);
        Put64(r, value);
        EXPECT_FALSE(c.Do(r));
        return id;
    }
    // Minors 2, 3 and 4 (create, set, change) share this layout of ID and value. For 3 the value
    // replaces the counter's, for 4 it is added to it.
    wire::Request CounterRequest(wiretest::Client& c, std::uint8_t minor, std::uint32_t id,
                                 std::int64_t value) const {
        wire::Request r = Sync(c, minor);
        r.Put32(id);
        Put64(r, value);
        return r;
    }
    // An error of a SYNC request, with its minor opcode.
    void ExpectSyncError(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                         std::uint8_t minor) const {
        wiretest::ExpectError(e, code, value, codes_.major);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    wiretest::Client a_, b_;
    Codes codes_;
};

TEST_P(SyncRequestsTest, InitializeAndSystemCounters) {
    wire::Request init = Sync(a_, 0);
    // The client asks for 3.1 and the server answers with the version it speaks, 3.0.
    init.Put8(3).Put8(1).Put16(0);
    wire::Bytes got = wiretest::ReplyBytes(a_, init);
    EXPECT_EQ(got, wiretest::ReplyHead(a_, 0).U8(3).U8(0).ZerosTo(32).Get());

    wire::Answer list = a_.Ask(Sync(a_, 1));
    ASSERT_TRUE(list.reply);
    // One entry of 14 + 10 bytes, already a multiple of four.
    std::uint32_t id = list.reply->U32(32);
    // The server chooses the counter's ID, so it is read from the reply and put into the
    // expectation. The length 6 counts 4-byte units, the 24 bytes of the entry: ID, resolution 4
    // as two words, name length 10 and the name.
    Expect want = wiretest::ReplyHead(a_, 6);
    want.U32(1).ZerosTo(32).U32(id).U32(0).U32(4).U16(10).Str("SERVERTIME");
    EXPECT_EQ(list.reply->Raw(), want.Get());
    EXPECT_EQ(id >> 22 & 0x7f, 0u); // the server's own

    wire::Bytes first = wiretest::ReplyBytes(a_, Sync(a_, 5).Put32(id));
    wire::Bytes second = wiretest::ReplyBytes(a_, Sync(a_, 5).Put32(id));
    ASSERT_EQ(first.size(), 32u);
    ASSERT_EQ(second.size(), 32u);
    // Joins the high and low words into one number, so that two readings compare correctly across
    // a carry. The size checks above must come first.
    auto value = [&](const wire::Bytes& b) {
        return static_cast<std::uint64_t>(wire::Get32(Order(), &b[8])) << 32 |
               wire::Get32(Order(), &b[12]);
    };
    // Equal values are allowed, since both queries may fall within the same tick.
    EXPECT_LE(value(first), value(second));
    // A client may neither set nor change the system counter, nor destroy it, as the request after
    // this loop checks.
    for (std::uint8_t minor : {3, 4})
        ExpectSyncError(a_.Do(CounterRequest(a_, minor, id, 1)), BadAccess, id, minor);
    wire::Request destroy = Sync(a_, 6);
    destroy.Put32(id);
    ExpectSyncError(a_.Do(destroy), BadAccess, id, 6);
}

TEST_P(SyncRequestsTest, CounterValuesAndErrors) {
    // Adding 1 to 0xFFFFFFFF must carry into the high word, which the query then shows as 1 and 0.
    std::uint32_t id = NewCounter(a_, 0xFFFFFFFF);
    EXPECT_FALSE(a_.Do(CounterRequest(a_, 4, id, 1)));
    wire::Request query = Sync(a_, 5);
    query.Put32(id);
    {
        wire::Bytes got = wiretest::ReplyBytes(a_, query);
        EXPECT_EQ(got, wiretest::ReplyHead(a_, 0).U32(1).U32(0).ZerosTo(32).Get());
    }

    // At the largest 64-bit value a change of 1 would overflow. It must fail with BadValue, and
    // the query after it shows that the counter kept its value.
    EXPECT_FALSE(a_.Do(CounterRequest(a_, 3, id, 0x7FFFFFFFFFFFFFFF)));
    ExpectSyncError(a_.Do(CounterRequest(a_, 4, id, 1)), BadValue, 0, 4);
    {
        wire::Bytes got = wiretest::ReplyBytes(a_, query);
        EXPECT_EQ(got,
                  wiretest::ReplyHead(a_, 0).U32(0x7FFFFFFF).U32(0xFFFFFFFF).ZerosTo(32).Get());
    }

    // The ID is allocated but names no counter, which gives the extension's first error. 0x12345
    // lies outside the client's ID range and gives 14, BadIDChoice; the set request with a single
    // value word is one word short.
    std::uint32_t none = a_.NewId();
    ExpectSyncError(a_.Do(CounterRequest(a_, 3, none, 1)), codes_.error + 0, none, 3);
    ExpectSyncError(a_.Do(CounterRequest(a_, 2, 0x12345, 1)), 14, 0x12345, 2);
    ExpectSyncError(a_.Do(Sync(a_, 3).Put32(id).Put32(0)), BadLength, 0, 3);
    ExpectSyncError(a_.Do(Sync(a_, 14)), BadRequest, 0, 14);
}

TEST_P(SyncRequestsTest, AwaitSleepsUntilAnotherClientsChange) {
    // The counter belongs to b_, which stays free to change it while a_ is blocked.
    std::uint32_t counter = NewCounter(b_, 5);
    // Each condition is seven words: counter, value type (0 is absolute), 64-bit wait value, test
    // type and 64-bit threshold. At 5 the counter is below 10 and above 3, so neither test holds.
    wire::Request await = Sync(a_, 7);
    // Positive comparison at 10, threshold 0; negative at 3, threshold 0:
    // neither met yet.
    await.Put32(counter).Put32(0);
    Put64(await, 10);
    await.Put32(2);
    Put64(await, 0);
    await.Put32(counter).Put32(0);
    Put64(await, 3);
    await.Put32(3);
    Put64(await, 0);
    std::uint16_t awaitSequence = 0;
    // Sent without the round trip of Do, which would block until the await ends.
    ASSERT_EQ(a_.conn.Send(await, &awaitSequence), wire::Status::Ok);
    // The sleeper cannot answer a round trip; give its request time to land.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 12 reaches the first condition's 10 but is not down to the second one's 3, so exactly one
    // event follows.
    EXPECT_FALSE(b_.Do(CounterRequest(b_, 3, counter, 12)));

    std::vector<wire::Message> got = wiretest::TakeEvents(a_, codes_.event);
    ASSERT_EQ(got.size(), 1u);
    // The server's time cannot be predicted, so it is copied from the event; the other fields are
    // compared for real.
    std::uint32_t time = got[0].U32(24);
    Expect want(Order());
    want.U8(codes_.event).U8(0).U16(awaitSequence).U32(counter).U32(0).U32(10).U32(0).U32(12);
    want.U32(time).U16(0).U8(0).U8(0);
    EXPECT_EQ(got[0].Raw(), want.Get());

    // An await with no conditions is BadValue, while one that ends inside a condition is
    // BadLength.
    ExpectSyncError(a_.Do(Sync(a_, 7)), BadValue, 0, 7);
    ExpectSyncError(a_.Do(Sync(a_, 7).Put32(counter)), BadLength, 0, 7);
}

TEST_P(SyncRequestsTest, AwaitBatchOfThousandsOfConditions) {
    std::uint32_t counter = NewCounter(b_, 5);
    // At 28 bytes a condition the request takes 252004 bytes, under the limit of 65535 * 4 =
    // 262140.
    constexpr int n = 9000; // near the longest request without BIG-REQUESTS
    wire::Request await = Sync(a_, 7);
    for (int i = 0; i < n; i++) {
        await.Put32(counter).Put32(0);
        Put64(await, 5);
        await.Put32(2);
        Put64(await, 0);
    }
    EXPECT_FALSE(a_.Do(await)); // met at once: no sleep
    std::vector<wire::Message> got = wiretest::TakeEvents(a_, codes_.event);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    // Bytes 28 and 29 count the events still to come, from 8999 in the first event down to 0 in
    // the last.
    EXPECT_EQ(got.front().U16(28), n - 1);
    EXPECT_EQ(got.back().U16(28), 0);
}

TEST_P(SyncRequestsTest, AlarmNotifyAndQueryAlarm) {
    std::uint32_t counter = NewCounter(a_, 135);
    std::uint32_t alarm = a_.NewId();
    wire::Request create = Sync(a_, 8);
    // The five bits announce counter, value type, wait value, test type and delta, and the values
    // follow in that order. The counter already stands at 135, past the wait value of 100, so the
    // alarm fires at once.
    create.Put32(alarm).Put32(1 | 2 | 4 | 8 | 16);
    create.Put32(counter).Put32(0);
    Put64(create, 100);
    create.Put32(2);
    Put64(create, 10);
    std::uint16_t createSequence = 0;
    // Send returns the sequence number that the event must carry.
    ASSERT_EQ(a_.conn.Send(create, &createSequence), wire::Status::Ok);
    std::vector<wire::Message> got = wiretest::TakeEvents(a_, codes_.event + 1);
    ASSERT_EQ(got.size(), 1u);
    Expect want(Order());
    // The event reports the wait value that was met, 100, and not the one the alarm moves on to.
    want.U8(codes_.event + 1).U8(1).U16(createSequence).U32(alarm).U32(0).U32(135).U32(0).U32(100);
    want.U32(got[0].U32(24)).U8(0).Zeros(3);
    EXPECT_EQ(got[0].Raw(), want.Get());

    wire::Request query = Sync(a_, 10);
    query.Put32(alarm);
    wire::Bytes got2 = wiretest::ReplyBytes(a_, query);
    // After firing, the wait value advances by the delta until the test no longer holds: 110, 120,
    // 130, then 140, the first above 135. The 1 near the end says the owner receives events
    // without having asked.
    Expect reply = wiretest::ReplyHead(a_, 2);
    reply.U32(counter).U32(0).U32(0).U32(140).U32(2).U32(0).U32(10).U8(1).U8(0).Zeros(2);
    EXPECT_EQ(got2, reply.Get());

    // Negative delta for a positive test; an unknown bit alone; no alarm.
    wire::Request bad = Sync(a_, 9);
    bad.Put32(alarm).Put32(16);
    Put64(bad, -1);
    ExpectSyncError(a_.Do(bad), BadMatch, 0, 9);
    // Bit 0x40 is no attribute and gives BadValue. In the next request bit 1 promises a counter
    // that is not sent, which gives BadLength.
    ExpectSyncError(a_.Do(Sync(a_, 9).Put32(alarm).Put32(0x40).Put32(0)), BadValue, 0, 9);
    ExpectSyncError(a_.Do(Sync(a_, 9).Put32(alarm).Put32(1)), BadLength, 0, 9);
    std::uint32_t none = a_.NewId();
    ExpectSyncError(a_.Do(Sync(a_, 11).Put32(none)), codes_.error + 1, none, 11);
    // Relative value without a counter.
    ExpectSyncError(a_.Do(Sync(a_, 8).Put32(a_.NewId()).Put32(2 | 4).Put32(1).Put32(0).Put32(5)),
                    BadMatch, 0, 8);

    // Destroyed: the owner and a selecting client hear it.
    EXPECT_FALSE(b_.Do(Sync(b_, 9).Put32(alarm).Put32(32).Put32(1)));
    // b_ has just selected events through bit 32, so both clients must receive one notify, with
    // state 2 at byte 28.
    EXPECT_FALSE(a_.Do(Sync(a_, 11).Put32(alarm)));
    for (wiretest::Client* c : {&a_, &b_}) {
        std::vector<wire::Message> destroyed = wiretest::TakeEvents(*c, codes_.event + 1);
        ASSERT_EQ(destroyed.size(), 1u);
        EXPECT_EQ(destroyed[0].U32(4), alarm);
        EXPECT_EQ(destroyed[0].U8(28), 2);
    }
}

TEST_P(SyncRequestsTest, Priorities) {
    // ID 0 stands for the requesting client itself. The priority is signed, so -5 travels as
    // 0xFFFFFFFB.
    EXPECT_FALSE(a_.Do(Sync(a_, 12).Put32(0).Put32(static_cast<std::uint32_t>(-5))));
    {
        wire::Bytes got = wiretest::ReplyBytes(a_, Sync(a_, 13).Put32(0));
        EXPECT_EQ(got,
                  wiretest::ReplyHead(a_, 0).U32(static_cast<std::uint32_t>(-5)).ZerosTo(32).Get());
    }
    // Any resource ID names its owner: b_ asks about a counter of a_ and gets the -5 that a_ set
    // for itself.
    std::uint32_t counter = NewCounter(a_, 0);
    {
        wire::Bytes got = wiretest::ReplyBytes(b_, Sync(b_, 13).Put32(counter));
        EXPECT_EQ(got,
                  wiretest::ReplyHead(b_, 0).U32(static_cast<std::uint32_t>(-5)).ZerosTo(32).Get());
    }
    // The bits from 22 up select the client, here slot 120, so the ID is 0x1E000005.
    std::uint32_t unowned = (120u << 22) | 5; // a slot no client holds
    ExpectSyncError(b_.Do(Sync(b_, 12).Put32(unowned).Put32(1)), BadMatch, unowned, 12);
    // Puts a_ back to the default priority.
    EXPECT_FALSE(a_.Do(Sync(a_, 12).Put32(0).Put32(0)));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, SyncRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
