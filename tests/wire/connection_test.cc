// The client against a peer played by the test: set-up, framing of what the
// server sends, partial arrivals, time-outs and TCP connection.
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "client/wire.h"
#include "peer.h"

using namespace wire;
using namespace std::chrono_literals;
using wiretest::Out;
using wiretest::Pair;
using wiretest::SlowWriter;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the setup answer that refuses a client. The reason's length travels in one byte, so a
// reason may hold at most 255 bytes. The length field that follows counts 4-byte units and not
// bytes.
Bytes FailedReply(ByteOrder order, std::string_view reason) {
    Out o{order, {}};
    // Rounds up to whole units: the 31-byte reason used below gives (31 + 3) / 4 = 8 units, so one
    // byte of padding must follow the text to make the 32 bytes announced.
    std::size_t units = (reason.size() + 3) / 4;
    o.u8(0)
        .u8(static_cast<unsigned>(reason.size()))
        .u16(11)
        .u16(0)
        .u16(static_cast<unsigned>(units));
    return o.str(reason).pad().b;
}

// A minimal success reply: no formats, no screens.
Bytes BareSuccess(ByteOrder order) {
    Out o{order, {}};
    // The 9 announces what follows the 8-byte head in 4-byte units: 22 bytes of the next line, 6
    // single bytes, 4 zeros and the 4 bytes of "Test" make 36, which is 9 * 4.
    o.u8(1).u8(0).u16(11).u16(0).u16(9);
    // The 4 is the length of the vendor string and has to agree with "Test". Another vendor needs
    // this number changed, its text padded to a multiple of 4, and the 9 above reckoned again.
    o.u32(1).u32(0x200000).u32(0x1fffff).u32(0).u16(4).u16(0x1000).u8(0).u8(0);
    o.u8(0).u8(0).u8(32).u8(32).u8(8).u8(255).zeros(4).str("Test");
    return o.b;
}

// A reply of 32 + 4 * extraUnits bytes. The head carries a word with four different bytes at
// offset 8, so a reader using the wrong byte order cannot get the right value by chance.
Bytes Reply(ByteOrder order, unsigned sequence, std::uint32_t extraUnits, unsigned data = 0) {
    Out o{order, {}};
    o.u8(1).u8(data).u16(sequence).u32(extraUnits).u32(0xa1a2a3a4).zeros(20);
    // The extra bytes count up from 0, so a byte lost or shifted by the framing shows in a
    // comparison.
    for (std::uint32_t i = 0; i < extraUnits * 4; i++)
        o.u8(i & 0xff);
    return o.b;
}

// The fields add up to the fixed 32 bytes of an error: 1 + 1 + 2 + 4 + 2 + 1 + 21. The minor
// opcode stands before the major one, and is the wider of the two.
Bytes Error(ByteOrder order, unsigned code, unsigned sequence, std::uint32_t bad, unsigned minor,
            unsigned major) {
    return Out{order, {}}.u8(0).u8(code).u16(sequence).u32(bad).u16(minor).u8(major).zeros(21).b;
}

// Also 32 bytes, 1 + 1 + 2 + 4 + 24. A caller sets 0x80 in code to make the event look as if
// another client had sent it.
Bytes Event(ByteOrder order, unsigned code, unsigned sequence) {
    return Out{order, {}}.u8(code).u8(5).u16(sequence).u32(0x12345678).zeros(24).b;
}

// Joins messages into one block for a single Write, so that the client has to find the boundaries
// between them by itself.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Time-outs end on time: not early, and not much later (sanitizers are slow).
void ExpectTookAbout(Clock::duration took, Millis wanted) {
    // The 5 ms below allow for rounding of the clocks: a wanted 100 ms passes from 95 ms up to
    // just under 2100 ms.
    EXPECT_GE(took, wanted - 5ms);
    EXPECT_LT(took, wanted + 2000ms);
}

} // namespace

// Holds no state of its own: a test makes its own Pair, so nothing carries over from one test to
// the next. The parameter is the byte order the client speaks.
class ConnectionTest : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(ConnectionTest, SetupSendsExactBytesAndParsesTheReply) {
    ByteOrder order = GetParam();
    Pair p(order);
    ASSERT_GE(p.server, 0);
    // The answer is queued before the client asks. It waits in the socket until Setup reads it, so
    // one thread can play both sides without a deadlock.
    p.Write(BareSuccess(order));
    SetupReply reply;
    ASSERT_EQ(p.client.Setup(reply, "MIT-MAGIC-COOKIE-1", "0123456789abcdef"), Status::Ok);
    // Compared with the encoder's own output, so this checks that Setup sends exactly that request
    // once and nothing more, not that the encoding itself is right.
    EXPECT_EQ(p.ReadAvailable(),
              EncodeSetupRequest(order, "MIT-MAGIC-COOKIE-1", "0123456789abcdef"));
    EXPECT_EQ(reply.status, SetupStatus::Success);
    EXPECT_EQ(reply.vendor, "Test");
    EXPECT_EQ(reply.resourceIdBase, 0x200000u);
    EXPECT_EQ(reply.maximumRequestLength, 0x1000);
    EXPECT_TRUE(reply.screens.empty());
}

TEST_P(ConnectionTest, SetupFailureWithReason) {
    ByteOrder order = GetParam();
    Pair p(order);
    p.Write(FailedReply(order, "Host is not in the access list\n"));
    SetupReply reply;
    // Status::Ok means that a well-formed answer arrived. Whether the server let the client in is
    // told by reply.status, so a caller has to look at both.
    ASSERT_EQ(p.client.Setup(reply), Status::Ok);
    EXPECT_EQ(p.ReadAvailable(), EncodeSetupRequest(order));
    EXPECT_EQ(reply.status, SetupStatus::Failed);
    EXPECT_EQ(reply.reason, "Host is not in the access list\n");
}

TEST_P(ConnectionTest, SetupReplyInPieces) {
    ByteOrder order = GetParam();
    Pair p(order);
    SetupReply reply;
    {
        // The cuts fall after the first byte, one byte before the end of the 8-byte head, exactly
        // at its end, and inside the body. Setup must go on reading over the pauses instead of
        // taking a short read for the whole answer.
        SlowWriter w(p.server, BareSuccess(order), {1, 7, 8, 20}, 20ms);
        ASSERT_EQ(p.client.Setup(reply), Status::Ok);
    }
    EXPECT_EQ(reply.vendor, "Test");
}

TEST_P(ConnectionTest, MalformedSetupReply) {
    ByteOrder order = GetParam();
    Pair p(order);
    Bytes bad = BareSuccess(order);
    // The other bytes stay valid, so the refusal can come from the status byte alone. The protocol
    // knows 0, 1 and 2 there.
    bad[0] = 7;
    p.Write(bad);
    SetupReply reply;
    EXPECT_EQ(p.client.Setup(reply), Status::Malformed);
}

TEST_P(ConnectionTest, FramesReplyEventAndError) {
    ByteOrder order = GetParam();
    Pair p(order);
    // Four units in one block, 40 + 32 + 32 + 32 = 136 bytes. The sequence numbers differ, so a
    // unit that is skipped or read twice is noticed by the checks that follow.
    p.Write(Cat({Reply(order, 0x1234, 2, 0x77), Event(order, 0x80 | 12, 0x1235),
                 Error(order, 3, 0x1236, 0xdeadbeef, 0x0102, 129), Reply(order, 0x1237, 0)}));

    std::optional<Message> m;
    ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    EXPECT_EQ(m->Kind(), MessageKind::Reply);
    EXPECT_EQ(m->Size(), 40u);
    EXPECT_EQ(m->ReplyData(), 0x77);
    EXPECT_EQ(m->Sequence(), 0x1234);
    EXPECT_EQ(m->ReplyLength(), 2u);
    EXPECT_EQ(m->U32(8), 0xa1a2a3a4u);
    ASSERT_EQ(m->Extra().size(), 8u);
    EXPECT_EQ(m->Extra()[7], 7);
    EXPECT_EQ(m->U8(100), 0); // past the end reads as 0
    // A word at 38 would need bytes 38 to 41 of a 40-byte message. It reads as 0 as a whole,
    // although its first two bytes exist and are not zero.
    EXPECT_EQ(m->U32(38), 0u);

    ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    EXPECT_EQ(m->Kind(), MessageKind::Event);
    EXPECT_EQ(m->Size(), 32u);
    // The event went out as 0x80 | 12. EventCode leaves the top bit off, and SentByRequest reports
    // it.
    EXPECT_EQ(m->EventCode(), 12);
    EXPECT_TRUE(m->SentByRequest());
    EXPECT_EQ(m->U8(1), 5);
    EXPECT_EQ(m->Sequence(), 0x1235);
    EXPECT_EQ(m->U32(4), 0x12345678u);
    EXPECT_TRUE(m->Extra().empty());

    ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    EXPECT_EQ(m->Kind(), MessageKind::Error);
    EXPECT_EQ(m->Size(), 32u);
    EXPECT_EQ(m->ErrorCode(), 3);
    EXPECT_EQ(m->Sequence(), 0x1236);
    EXPECT_EQ(m->BadValue(), 0xdeadbeefu);
    EXPECT_EQ(m->MinorOpcode(), 0x0102);
    EXPECT_EQ(m->MajorOpcode(), 129);

    ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    EXPECT_EQ(m->Kind(), MessageKind::Reply);
    EXPECT_EQ(m->Size(), 32u);
    EXPECT_EQ(m->Sequence(), 0x1237);
    // The four reads used up the 136 bytes exactly: none took too much from its neighbour, and
    // none left something behind.
    EXPECT_EQ(p.client.Buffered(), 0u);
}

TEST_P(ConnectionTest, KeymapNotifyHasNoSequence) {
    ByteOrder order = GetParam();
    Pair p(order);
    // The helper writes 7 where a sequence number would be, but in a KeymapNotify (11) those bytes
    // are key bits. The rule must hold with the sent bit set too, and must not spread to other
    // events such as 2.
    p.Write(Cat({Event(order, 11, 7), Event(order, 0x80 | 11, 7), Event(order, 2, 7)}));
    std::optional<Message> m;
    ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    EXPECT_FALSE(m->HasSequence());
    ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    EXPECT_FALSE(m->HasSequence());
    ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    EXPECT_TRUE(m->HasSequence());
}

TEST_P(ConnectionTest, ReplySplitAcrossWrites) {
    ByteOrder order = GetParam();
    Pair p(order);
    Bytes reply = Reply(order, 9, 3);
    std::optional<Message> m;
    {
        // Inside the length field, at the end of the head, inside the extra data.
        SlowWriter w(p.server, reply, {1, 5, 32, 33, 40}, 15ms);
        ASSERT_EQ(p.client.ReadMessage(m), Status::Ok);
    }
    // Comparing the raw bytes covers the head and the 12 extra bytes together, 44 in all, whatever
    // the cuts were.
    EXPECT_EQ(m->Raw(), reply);
}

TEST_P(ConnectionTest, TimeoutKeepsPartialUnit) {
    ByteOrder order = GetParam();
    Pair p(order);
    Bytes reply = Reply(order, 4, 1);
    std::optional<Message> m;

    auto start = Clock::now();
    // Nothing has been sent yet, so this wait runs its full time and must leave m empty.
    EXPECT_EQ(p.client.ReadMessage(m, 100ms), Status::Timeout);
    ExpectTookAbout(Clock::now() - start, 100ms);
    EXPECT_FALSE(m);

    p.Write(Bytes(reply.begin(), reply.begin() + 10));
    EXPECT_EQ(p.client.ReadMessage(m, 50ms), Status::Timeout);
    // An unfinished unit stays in the buffer. If the time-out dropped these 10 bytes, the next
    // read would start in the middle of the reply and take the wrong bytes for a head.
    EXPECT_EQ(p.client.Buffered(), 10u);
    // The head is complete, the extra data is not.
    p.Write(Bytes(reply.begin() + 10, reply.begin() + 34));
    EXPECT_EQ(p.client.ReadMessage(m, 50ms), Status::Timeout);
    // 32 bytes of head and 2 of the 4 extra ones. The head must not be taken out by itself while
    // its reply is incomplete.
    EXPECT_EQ(p.client.Buffered(), 34u);

    p.Write(Bytes(reply.begin() + 34, reply.end()));
    ASSERT_EQ(p.client.ReadMessage(m, 1000ms), Status::Ok);
    EXPECT_EQ(m->Raw(), reply);
}

TEST_P(ConnectionTest, ReadExactKeepsBytesOnTimeout) {
    ByteOrder order = GetParam();
    Pair p(order);
    p.Write(Bytes{1, 2, 3});
    std::uint8_t buf[4] = {};
    // ReadExact takes its whole count or nothing: the 3 bytes that came are kept for the next
    // call, which then hands out 1, 2, 3, 4 and leaves the 5 buffered.
    EXPECT_EQ(p.client.ReadExact(buf, 30ms), Status::Timeout);
    p.Write(Bytes{4, 5});
    ASSERT_EQ(p.client.ReadExact(buf, 1000ms), Status::Ok);
    EXPECT_EQ((Bytes{buf, buf + 4}), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(p.client.Buffered(), 1u);
}

TEST_P(ConnectionTest, PeerClosing) {
    ByteOrder order = GetParam();
    Pair p(order);
    // Twelve bytes are less than a 32-byte head, so the stream ends inside a unit.
    p.Write(Bytes(12, 0));
    p.CloseServer();
    std::optional<Message> m;
    auto start = Clock::now();
    EXPECT_EQ(p.client.ReadMessage(m, 5000ms), Status::Closed);
    // The end of the stream has to be noticed at once. Waiting out the 5 seconds would give a
    // time-out and hide that the peer has gone.
    EXPECT_LT(Clock::now() - start, 2000ms);
    // What did arrive is still there.
    EXPECT_EQ(p.client.Buffered(), 12u);
    // Writing to a closed peer can raise SIGPIPE on POSIX systems. Here it has to come back as a
    // status, with the process still running.
    EXPECT_EQ(p.client.SendRaw(Bytes(4, 0)), Status::Closed);
}

TEST_P(ConnectionTest, AbsurdReplyLengthIsRefused) {
    ByteOrder order = GetParam();
    Pair p(order);
    p.client.maxReplyBytes = 1 << 20;
    // A complete 32-byte head claiming 0x40000000 units, which is 2^32 bytes. Reckoned in 32 bits
    // that wraps to 0 and would pass the limit of 1 MiB, so the size must be worked out in a wider
    // type.
    p.Write(Out{order, {}}.u8(1).u8(0).u16(1).u32(0x40000000).zeros(24).b);
    std::optional<Message> m;
    auto start = Clock::now();
    EXPECT_EQ(p.client.ReadMessage(m, 5000ms), Status::Malformed);
    // The refusal rests on the head alone, without waiting for data that will not come.
    EXPECT_LT(Clock::now() - start, 1000ms);
}

TEST_P(ConnectionTest, SendCountsSequenceNumbers) {
    ByteOrder order = GetParam();
    Pair p(order);
    std::uint16_t seq = 0;
    EXPECT_EQ(p.client.LastSequence(), 0);
    ASSERT_EQ(p.client.Send(Request(order, 43), &seq), Status::Ok);
    // Numbering starts at 1 for the first request. The 0 seen before means that nothing has been
    // sent.
    EXPECT_EQ(seq, 1);
    Request r(order, 16);
    r.Put16(1).Put16(0).PutString("A");
    ASSERT_EQ(p.client.Send(r, &seq), Status::Ok);
    EXPECT_EQ(seq, 2);
    EXPECT_EQ(p.client.LastSequence(), 2);
    // Both requests arrive in the order sent. Finish is called on r again after Send, so sending
    // must not change what it gives.
    EXPECT_EQ(p.ReadAvailable(), Cat({Request(order, 43).Finish(), r.Finish()}));
}

TEST_P(ConnectionTest, WaitForCollectsWhatCameBefore) {
    ByteOrder order = GetParam();
    Pair p(order);
    // These take the sequence numbers 1 to 3, which the messages below refer to.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(p.client.Send(Request(order, 43)), Status::Ok);
    // WaitFor(3) must sort what precedes its reply: the event, the error for 1, the reply for 2,
    // and the KeymapNotify (11), which has no sequence number even though a 3 stands in its bytes.
    p.Write(Cat({Event(order, 12, 1), Error(order, 8, 1, 0, 0, 43), Reply(order, 2, 0),
                 Event(order, 11, 3), Reply(order, 3, 1, 0x42), Event(order, 2, 3)}));
    Answer a = p.client.WaitFor(3);
    ASSERT_EQ(a.status, Status::Ok);
    ASSERT_TRUE(a.reply);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.reply->ReplyData(), 0x42);
    EXPECT_EQ(a.reply->Size(), 36u);
    ASSERT_EQ(a.events.size(), 2u);
    EXPECT_EQ(a.events[0].EventCode(), 12);
    EXPECT_EQ(a.events[1].EventCode(), 11);
    ASSERT_EQ(a.otherErrors.size(), 1u);
    EXPECT_EQ(a.otherErrors[0].ErrorCode(), 8);
    ASSERT_EQ(a.otherReplies.size(), 1u);
    EXPECT_EQ(a.otherReplies[0].Sequence(), 2);
    // The event after the reply is left for the next read.
    std::optional<Message> m;
    ASSERT_EQ(p.client.ReadMessage(m, 1000ms), Status::Ok);
    // Event 2 carries sequence 3 as well, but it came after the reply that ended the wait.
    EXPECT_EQ(m->EventCode(), 2);
}

TEST_P(ConnectionTest, WaitForEndsOnItsError) {
    ByteOrder order = GetParam();
    Pair p(order);
    std::uint16_t seq = 0;
    ASSERT_EQ(p.client.Send(Request(order, 8).Put32(0x1234), &seq), Status::Ok);
    p.Write(Error(order, 3, seq, 0x1234, 0, 8));
    Answer a = p.client.WaitFor(seq);
    // Ok again means that an answer came. An error with the awaited number ends the wait just as a
    // reply does, and is kept apart from otherErrors.
    ASSERT_EQ(a.status, Status::Ok);
    EXPECT_FALSE(a.reply);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->ErrorCode(), 3);
    EXPECT_EQ(a.error->BadValue(), 0x1234u);
    EXPECT_EQ(a.error->MajorOpcode(), 8);
}

TEST_P(ConnectionTest, WaitForTimesOut) {
    ByteOrder order = GetParam();
    Pair p(order);
    p.Write(Event(order, 12, 0));
    auto start = Clock::now();
    // The event waiting in the socket is collected but must not end the wait or start its 150 ms
    // afresh. It is still handed over with the time-out.
    Answer a = p.client.WaitFor(1, 150ms);
    EXPECT_EQ(a.status, Status::Timeout);
    ExpectTookAbout(Clock::now() - start, 150ms);
    EXPECT_FALSE(a.reply);
    EXPECT_EQ(a.events.size(), 1u);
}

TEST_P(ConnectionTest, SendTimesOutWhenPeerDoesNotRead) {
    ByteOrder order = GetParam();
    Pair p(order);
    // 16 MiB is meant to exceed what the socket buffers take while nobody reads. Part of it may be
    // sent, so the time limit has to cover the whole call and not a single write.
    Bytes big(16 << 20, 0);
    auto start = Clock::now();
    EXPECT_EQ(p.client.SendRaw(big, 200ms), Status::Timeout);
    ExpectTookAbout(Clock::now() - start, 200ms);
}

// Runs the suite once per byte order. The function supplies the readable end of the test names.
INSTANTIATE_TEST_SUITE_P(BothOrders, ConnectionTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return wiretest::OrderName(info.param); });

namespace {

// A listener on 127.0.0.1; port 0 picks any free port.
int Listen(int port, int backlog) {
    // SOCK_CLOEXEC keeps the listener from being inherited by a program started while it is open,
    // which would hold the port after close.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port in use ends here. The socket is closed before returning -1, so a caller may try one
    // port after another without leaking descriptors.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Needed after Listen(0, ...), where the kernel chose the number. The address comes back in
// network order, hence ntohs.
int PortOf(int fd) {
    struct sockaddr_in addr {};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace

TEST(TcpTest, ConnectsToDisplayPortAndSetsUp) {
    // Some display whose port is free, above the numbers the end-to-end
    // suite gives its servers.
    int display = -1, listener = -1;
    // Starts at 700 to 899 by process id, so that runs side by side tend to begin at different
    // ports: id 12345 gives 700 + 145 = 845. The loop stops at the first success, so display
    // matches the open listener.
    for (int d = 700 + getpid() % 200; d < 1200 && listener < 0; d++) {
        listener = Listen(TcpBasePort + d, 4);
        display = d;
    }
    ASSERT_GE(listener, 0);
    Bytes received;
    // The thread starts after the last assertion that could leave the test early. A fatal
    // assertion before join would destroy a running std::thread, which ends the whole program.
    std::thread server([&] {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        Bytes request = EncodeSetupRequest(ByteOrder::MSBFirst, "N", "DATA");
        received.resize(request.size());
        std::size_t got = 0;
        // TCP may hand over the request in pieces. The expected size is known because the same
        // request is encoded here.
        while (got < received.size()) {
            ssize_t n = read(c, received.data() + got, received.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // If the client stopped early, the bytes are cut to what really came, so the comparison
        // after join fails instead of matching zeros.
        received.resize(got);
        Bytes reply = BareSuccess(ByteOrder::MSBFirst);
        if (write(c, reply.data(), reply.size()) < 0) received.clear();
        close(c);
    });
    Connection c;
    SetupReply reply;
    Status s = Connection::OpenDisplay(display, ByteOrder::MSBFirst, c, reply, "N", "DATA", 2000ms);
    // If the client failed before connecting, the thread still sits in accept and join would wait
    // for ever. A connection that is closed at once lets it run to its end.
    if (s != Status::Ok) {
        // Unblock the server thread.
        Connection::ConnectDisplay(display, ByteOrder::MSBFirst, c, 500ms);
        c.Close();
    }
    // The thread writes received, so the main thread may read it after this join and not before.
    server.join();
    close(listener);
    ASSERT_EQ(s, Status::Ok);
    EXPECT_TRUE(c.IsOpen());
    EXPECT_EQ(received, EncodeSetupRequest(ByteOrder::MSBFirst, "N", "DATA"));
    EXPECT_EQ(reply.vendor, "Test");
    EXPECT_EQ(c.Order(), ByteOrder::MSBFirst);
}

TEST(TcpTest, NobodyListening) {
    // Takes a free port from the kernel and gives it up again, so that the connection attempt
    // meets a port without a listener.
    int fd = Listen(0, 1);
    ASSERT_GE(fd, 0);
    int port = PortOf(fd);
    close(fd);
    Connection c;
    EXPECT_EQ(Connection::ConnectPort(port, ByteOrder::LSBFirst, c, 1000ms), Status::Refused);
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(Connection::ConnectDisplay(-1, ByteOrder::LSBFirst, c), Status::Refused);
    // 70000 is beyond 65535 even before the base port is added. Cut to 16 bits it would name some
    // unrelated port, so it must be refused without connecting.
    EXPECT_EQ(Connection::ConnectDisplay(70000, ByteOrder::LSBFirst, c), Status::Refused);
}

TEST(TcpTest, ConnectTimesOutWhenTheBacklogIsFull) {
    // A listener that never accepts: once its queue is full, new
    // connections get no answer and must time out.
    int fd = Listen(0, 0);
    ASSERT_GE(fd, 0);
    int port = PortOf(fd);
    // Keeps the earlier connections open, so that they go on occupying the queue while the next
    // one is tried.
    std::vector<Connection> held;
    Status last = Status::Ok;
    Clock::duration took{};
    for (int i = 0; i < 16 && last == Status::Ok; i++) {
        Connection c;
        auto start = Clock::now();
        last = Connection::ConnectPort(port, ByteOrder::LSBFirst, c, 200ms);
        // Overwritten on each pass: what counts is the time of the last attempt, the one that
        // ended the loop.
        took = Clock::now() - start;
        held.push_back(std::move(c));
    }
    close(fd);
    EXPECT_EQ(last, Status::Timeout);
    ExpectTookAbout(took, 200ms);
}

TEST(TcpTest, MovedConnectionKeepsItsState) {
    Pair p(ByteOrder::MSBFirst);
    p.Write(Bytes{1, 2});
    std::uint8_t one[1];
    // Takes one of the two bytes, so the connection has a byte in its buffer and, after the
    // request below, a sequence number of 1 to carry over.
    ASSERT_EQ(p.client.ReadExact(one, 1000ms), Status::Ok);
    ASSERT_EQ(p.client.Send(Request(ByteOrder::MSBFirst, 43)), Status::Ok);
    Connection moved = std::move(p.client);
    // The source must give up the socket. With two owners, the first one destroyed would close it
    // under the other.
    EXPECT_FALSE(p.client.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.LastSequence(), 1);
    EXPECT_EQ(moved.Buffered(), 1u);
    EXPECT_EQ(moved.Order(), ByteOrder::MSBFirst);
}
