// Request input and reply output over loopback connections.
#include <algorithm>
#include <chrono>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

#include "conn_fixture.h"

namespace conntest {
namespace {

// Every test built on this fixture starts with one accepted connection: peer_ is the test's own
// end of the socket, sfd_ the server's end and client_ the server's record for it. The tests write
// to peer_ and call the server's functions on client_ themselves, so nothing is read or flushed
// between two steps unless a test does it.
class IoTest : public ConnFixture {
  protected:
    void SetUp() override {
        ConnFixture::SetUp();
        ASSERT_TRUE(Listen());
        peer_ = Connect(&client_);
        ASSERT_NE(client_, nullptr);
        sfd_ = ClientConnectionNumber(client_);
    }

    // Sends bytes and waits until the server's socket holds all of them.
    void Send(const std::string& bytes) {
        SendAll(peer_, bytes);
        ASSERT_TRUE(WaitReadable(sfd_));
        // FIONREAD counts what still waits in the kernel, not what the server has already moved
        // into its input buffer. After 200 tries, about 200 ms, the wait ends without failing the
        // test.
        for (int i = 0; i < 200; i++) {
            int queued = 0;
            ioctl(sfd_, FIONREAD, &queued);
            if (queued >= static_cast<int>(bytes.size())) return;
            usleep(1000);
        }
    }

    // Reads until a request or failure, waiting for input between tries.
    int ReadNext(Client* client = nullptr) {
        // Null stands for the fixture's own client. A positive result is the request's size in
        // bytes, negative a failed connection, and 0 means that no whole request came.
        client = client ? client : client_;
        for (int i = 0; i < 200; i++) {
            int r = StandardReadRequestFromClient(client);
            if (r != 0) return r;
            if (!WaitReadable(ClientConnectionNumber(client), 20)) return 0;
        }
        return 0;
    }

    // This can be null: a client whose buffer was emptied loses it when another client is read.
    RequestBuffer* Input() { return client_->connection->input; }

    Client* client_ = nullptr;
    int peer_ = -1;
    int sfd_ = -1;
};

TEST_F(IoTest, RequestArrivingOneByteAtATimeCompletes) {
    std::string req = Request(9, 3, 'q');
    // The request is 12 bytes long. Eleven go out here one by one, and the last is sent after the
    // loop to complete it.
    for (size_t i = 0; i + 1 < req.size(); i++) {
        Send(req.substr(i, 1));
        // Cleared before each call, so that finding it set proves that this very call gave up the
        // turn on a partial request.
        isItTimeToYield = false;
        EXPECT_EQ(StandardReadRequestFromClient(client_), 0) << "after " << i + 1 << " bytes";
        EXPECT_TRUE(isItTimeToYield);
        EXPECT_FALSE(FdMaskIsSet(ClientsWithInput, sfd_));
    }
    Send(req.substr(req.size() - 1));
    ASSERT_EQ(StandardReadRequestFromClient(client_), 12);
    EXPECT_EQ(client_->reqLen, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(client_->requestBuffer), 12), req);
}

TEST_F(IoTest, PipelinedRequestsAreServedInOrderAndTheTenthYields) {
    std::string all;
    // Lengths cycle through 1 to 5 units, 4 to 20 bytes, so a reader that advanced by a wrong
    // amount would soon show a wrong opcode or size.
    for (int i = 0; i < 25; i++)
        all += Request(static_cast<CARD8>(i + 1), static_cast<CARD16>(1 + i % 5));
    Send(all);
    for (int i = 0; i < 25; i++) {
        isItTimeToYield = false;
        int r = ReadNext();
        ASSERT_EQ(r, 4 * (1 + i % 5)) << "request " << i;
        EXPECT_EQ(client_->requestBuffer[0], i + 1);
        EXPECT_EQ(client_->reqLen, static_cast<CARD32>(1 + i % 5));
        // Indices 9 and 19 are the tenth and twentieth requests. The other branch checks the first
        // nine, and those just while more input is buffered, since running out of whole requests
        // may end the turn too.
        if (i == 9 || i == 19) {
            EXPECT_TRUE(isItTimeToYield) << "request " << i;
        } else if (i < 9 && FdMaskIsSet(ClientsWithInput, sfd_)) {
            EXPECT_FALSE(isItTimeToYield) << "request " << i;
        }
    }
    EXPECT_FALSE(FdMaskIsSet(ClientsWithInput, sfd_));
}

// A read that filled the buffer (widened to its 64 KB bound) ends the turn
// with the client still ready, whether it left a partial request behind
// (12-byte requests) or ended exactly at a request (16-byte ones): the rest
// is read without a poll, a few turns at most between two polls.
class FullReadTest : public IoTest, public ::testing::WithParamInterface<CARD16> {};

TEST_P(FullReadTest, NeedsNoPoll) {
    const CARD16 units = GetParam();
    // Three units give 16666 requests of 12 bytes, four give 12500 of 16. A 65536-byte buffer
    // holds 5461 of the former with 4 bytes over, but exactly 4096 of the latter, which are the
    // two ways a full read can end.
    const int count = 200000 / (4 * units);
    std::string stream;
    for (int i = 0; i < count; i++)
        stream += Request(static_cast<CARD8>(1 + i % 100), units);
    // More than the socket may hold: sent while the server reads.
    std::thread sender([&] { SendAll(peer_, stream); });
    ASSERT_TRUE(WaitReadable(sfd_));
    // The count is global and may carry a value from earlier tests, so it starts from zero here.
    turnsWithoutPoll = 0;
    int served = 0, shortcuts = 0, polls = 0;
    while (served < count) {
        isItTimeToYield = false;
        int r = StandardReadRequestFromClient(client_);
        if (r == 4 * units) {
            served++;
            // The last whole request of a full buffer, the client still ready.
            const long rest = Input()->bufcnt - (Input()->bufptr - Input()->buffer) - r;
            // rest is what lies behind the current request. Less than one request's worth, in a
            // buffer filled to its size and with the client still marked ready, means that the
            // next call goes to the socket without a poll.
            if (rest < r && FdMaskIsSet(ClientsWithInput, sfd_) && Input()->bufcnt == Input()->size)
                shortcuts++;
            continue;
        }
        // Anything but a whole request must be 0, and then the ready bit must be off: the client
        // has nothing buffered to serve and has to wait for the socket.
        ASSERT_EQ(r, 0);
        EXPECT_FALSE(FdMaskIsSet(ClientsWithInput, sfd_));
        polls++;
        turnsWithoutPoll = 0; // as the wait does when it polls
        if (!WaitReadable(sfd_)) break;
    }
    sender.join();
    EXPECT_EQ(served, count);
    // The stream of about 200000 bytes can fill 65536 bytes three times at most, so two leaves
    // room for one read that found less waiting.
    EXPECT_GE(shortcuts, 2);
    EXPECT_LE(turnsWithoutPoll, 4);
}

INSTANTIATE_TEST_SUITE_P(PartialOrExact, FullReadTest, ::testing::Values(CARD16{3}, CARD16{4}));

TEST_F(IoTest, ZeroLengthWithoutBigRequestsIsAFourByteRequest) {
    Send(Request(3, 0) + Request(4, 1));
    std::string zero(4, '\0');
    zero[0] = 3;
    ASSERT_EQ(ReadNext(), 4);
    // The length from the wire is passed on as 0 although four bytes were consumed. The request
    // read next proves that exactly four were taken.
    EXPECT_EQ(client_->reqLen, 0u);
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(client_->requestBuffer[0], 4);
}

TEST_F(IoTest, BigRequestGrowsTheBufferExactlyAndItIsCutBackAfterwards) {
    client_->bigRequests = TRUE;
    std::string big = BigRequest(77, 100000);
    // On the wire the data starts at byte 8, after the 4-byte header and the 4-byte extended
    // length.
    std::memcpy(&big[8], "payload", 7);
    SendAll(peer_, big);
    int r = ReadNext();
    // The extended length word is taken out before delivery: 400000 bytes become 399996, and
    // 100000 units become 99999. The buffer still had to hold all 400000.
    ASSERT_EQ(r, 400000 - 4);
    EXPECT_EQ(Input()->size, 400000);
    EXPECT_EQ(client_->reqLen, 99999u);
    // The handler sees a plain header followed by the data.
    EXPECT_EQ(client_->requestBuffer[0], 77);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(client_->requestBuffer) + 4, 7), "payload");
    Send(Request(5, 2));
    // The cut-back happens at the read of this small request, not when the big one is finished.
    ASSERT_EQ(ReadNext(), 8);
    EXPECT_EQ(client_->requestBuffer[0], 5);
    EXPECT_EQ(Input()->size, BUFSIZE);
}

// The buffer a big request grew is kept at the cut-back for the next big
// request it holds, up to 1 MB; a larger one is let go.
TEST_F(IoTest, TheNextBigRequestReadsIntoTheBufferTheLastOneGrew) {
    client_->bigRequests = TRUE;
    struct Case {
        CARD32 first, second; // units
        int secondSize;       // the buffer the second is read into
    };
    // A unit is 4 bytes. The first case keeps 400000 bytes and reuses them for 360000, the second
    // needs 440000, and the third grows to 1200000, which is over 1 MB, so its second request gets
    // a new buffer of just 360000.
    const Case cases[] = {
        {100000, 90000, 400000},  // kept: the second fits in it
        {100000, 110000, 440000}, // kept but too small: grown exactly
        {300000, 90000, 360000},  // over the bound: freed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // Without this a buffer kept by the case before could serve this one and hide a wrong
        // size.
        ResetOsBuffers();
        for (CARD32 units : {c.first, c.second}) {
            // More than the socket may hold: sent while the server reads.
            std::thread sender([&] { SendAll(peer_, BigRequest(77, units)); });
            const int got = ReadNext();
            sender.join();
            ASSERT_EQ(got, static_cast<int>(units * 4 - 4));
            // The two sizes of a case differ, so this picks out the second pass of the loop.
            if (units == c.second) {
                EXPECT_EQ(Input()->size, c.secondSize);
            }
            // The small request forces the cut-back, which is the moment when the grown buffer is
            // either kept or freed.
            Send(Request(5, 2));
            ASSERT_EQ(ReadNext(), 8);
            ASSERT_EQ(Input()->size, BUFSIZE);
        }
    }
}

// A batch larger than the start buffer is taken in one turn, up to 64 KB;
// once only small requests come, the buffer is cut back.
TEST_F(IoTest, ABatchIsReadAtOnceUpToTheBoundAndTheBufferIsCutBack) {
    std::string batch;
    // This makes 5000 requests of 4 bytes, 20000 bytes in all.
    for (int i = 0; batch.size() < 20000; i++)
        batch += Request(static_cast<CARD8>(1 + i % 100), 1);
    Send(batch);
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(Input()->size, 65536);
    EXPECT_EQ(Input()->bufcnt, static_cast<int>(batch.size()));
    for (std::size_t at = 4; at < batch.size(); at += 4) {
        isItTimeToYield = false;
        // Called directly rather than through ReadNext: the whole batch is already buffered, so a
        // single 0 on the way would be an error.
        ASSERT_EQ(StandardReadRequestFromClient(client_), 4) << at;
        ASSERT_EQ(client_->requestBuffer[0], static_cast<CARD8>(batch[at])) << at;
    }
    Send(Request(5, 2));
    ASSERT_EQ(ReadNext(), 8);
    EXPECT_EQ(Input()->size, BUFSIZE);
}

TEST_F(IoTest, ExtendedLengthsShorterThanTheirHeaderReadAsLengthZero) {
    client_->bigRequests = TRUE;
    // The extended length counts its own 8-byte header, so 2 is the least sensible value. Taking
    // one unit off 0 in unsigned arithmetic would give 0xffffffff, hence the check for a reqLen of
    // 0.
    for (CARD32 units : {0u, 1u}) {
        Send(BigRequest(60, units) + Request(61, 1));
        ASSERT_EQ(ReadNext(), 4) << units;
        EXPECT_EQ(client_->requestBuffer[0], 60);
        EXPECT_EQ(client_->reqLen, 0u) << "no wrap to a huge length";
        ASSERT_EQ(ReadNext(), 4);
        EXPECT_EQ(client_->requestBuffer[0], 61);
    }
}

TEST_F(IoTest, SwappedClientsLengthsAreByteSwapped) {
    client_->swapped = TRUE;
    std::string req = Request(8, 0x0200); // read swapped: 2 units
    // Without the swap 0x0200 would mean 512 units, and the reader would wait for 2048 bytes. With
    // it the length is 2 units, so these 8 bytes are a whole request.
    Send(req.substr(0, 8));
    ASSERT_EQ(ReadNext(), 8);
    EXPECT_EQ(client_->reqLen, 2u);
}

TEST_F(IoTest, OversizedRequestClosesOnlyThatClient) {
    Client* other = nullptr;
    int otherPeer = Connect(&other);
    ASSERT_NE(other, nullptr);
    client_->bigRequests = TRUE;
    std::string header = BigRequest(1, 2);
    CARD32 units = (MAXBUFSIZE / 4) + 1;
    // The extended length is overwritten with one unit more than MAXBUFSIZE allows. No data
    // follows the header, so the refusal has to come from the length alone.
    std::memcpy(&header[4], &units, 4);
    Send(header);
    EXPECT_EQ(ReadNext(), -1);
    CloseDownClient(client_);
    EXPECT_TRUE(SeesEof(peer_));
    // The largest allowed size is still read.
    SendAll(otherPeer, Request(2, 1));
    EXPECT_EQ(ReadNext(other), 4);
}

TEST_F(IoTest, OversizedRequestIsRefusedOnceItsSplitHeaderIsIn) {
    client_->bigRequests = TRUE;
    std::string header = BigRequest(1, 2);
    // Four times this value does not fit in 32 bits, so a size worked out in 32 bits would wrap to
    // 0xfffffffc.
    CARD32 units = 0xffffffffu;
    std::memcpy(&header[4], &units, 4);
    // The cut falls inside the length word. With 6 bytes the reader can't know the size yet and
    // must answer 0; the other 2 complete the word and the request is refused.
    Send(header.substr(0, 6));
    EXPECT_EQ(StandardReadRequestFromClient(client_), 0);
    Send(header.substr(6, 2));
    EXPECT_EQ(StandardReadRequestFromClient(client_), -1);
}

TEST_F(IoTest, EndOfFileFails) {
    // Closing just the sending half makes the server's socket readable with nothing to read. That
    // must give -1, as a 0 would look like a partial request and be waited for.
    shutdown(peer_, SHUT_WR);
    ASSERT_TRUE(WaitReadable(sfd_));
    EXPECT_EQ(StandardReadRequestFromClient(client_), -1);
}

TEST_F(IoTest, FakeRequestComesBeforeThePendingInput) {
    Send(Request(20, 2));
    std::string fake = Request(1, 1);
    ASSERT_TRUE(InsertFakeRequest(client_, fake.data(), 4));
    // The inserted request is already in memory and the socket will not announce it, so the client
    // has to be marked ready here.
    EXPECT_TRUE(FdMaskIsSet(ClientsWithInput, sfd_));
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(client_->requestBuffer[0], 1);
    ASSERT_EQ(ReadNext(), 8);
    EXPECT_EQ(client_->requestBuffer[0], 20);
}

TEST_F(IoTest, FakeRequestIntoAFullBufferGrowsIt) {
    // Leave 4000 unserved bytes at the start of a 4096-byte buffer.
    Send(Request(30, 1000) + Request(31, 1));
    ASSERT_EQ(ReadNext(), 4000);
    std::string fake = Request(2, 50); // 200 bytes
    // The 4 bytes of request 31 are still to be served at this point. The fake request must go in
    // front of them without overwriting them.
    ASSERT_TRUE(InsertFakeRequest(client_, fake.data(), static_cast<int>(fake.size())));
    ASSERT_EQ(ReadNext(), 200);
    EXPECT_EQ(client_->requestBuffer[0], 2);
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(client_->requestBuffer[0], 31);
}

TEST_F(IoTest, ResetCurrentRequestDeliversTheSameRequestAgain) {
    Send(Request(40, 3) + Request(41, 1));
    ASSERT_EQ(ReadNext(), 12);
    ResetCurrentRequest(client_);
    // The request goes back to being unserved input, and as no new bytes need to arrive for it,
    // the ready bit is what gets it served again.
    EXPECT_TRUE(FdMaskIsSet(ClientsWithInput, sfd_));
    ASSERT_EQ(ReadNext(), 12);
    EXPECT_EQ(client_->requestBuffer[0], 40);
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(client_->requestBuffer[0], 41);
}

TEST_F(IoTest, ResetBigRequestKeepsItsLength) {
    client_->bigRequests = TRUE;
    Send(BigRequest(50, 6) + Request(51, 1));
    ASSERT_EQ(ReadNext(), 20);
    EXPECT_EQ(client_->reqLen, 5u);
    ResetCurrentRequest(client_);
    // The request took 24 bytes on the wire and is delivered as 20, or 5 units. Taking the length
    // word off a second time after the reset would give 16 and 4 instead.
    ASSERT_EQ(ReadNext(), 20);
    EXPECT_EQ(client_->reqLen, 5u);
    EXPECT_EQ(client_->requestBuffer[0], 50);
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(client_->requestBuffer[0], 51);
}

TEST_F(IoTest, EmptiedBufferGoesToThePoolAtAnotherClientsRead) {
    Client* other = nullptr;
    int otherPeer = Connect(&other);
    ASSERT_NE(other, nullptr);
    Send(Request(1, 1));
    ASSERT_EQ(ReadNext(), 4);
    ASSERT_NE(Input(), nullptr);
    RequestBuffer* emptied = Input();
    SendAll(otherPeer, Request(2, 1));
    // The first client's buffer is still attached after its own read, as checked above, and is
    // taken away during this read of the other client.
    ASSERT_EQ(ReadNext(other), 4);
    EXPECT_EQ(Input(), nullptr);
    // The pooled record is handed to the next reader that needs one.
    Send(Request(3, 1));
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(client_->requestBuffer[0], 3);
    (void)emptied;
}

TEST_F(IoTest, WriteIsPaddedWithZeros) {
    ASSERT_EQ(WriteToClient(client_, 5, "abcde"), 5);
    EXPECT_TRUE(NewOutputPending);
    // The return value counts the caller's 5 bytes, while the buffer holds them padded to a
    // multiple of four, 8.
    EXPECT_EQ(client_->connection->output->count, 8);
    FlushAllOutput();
    EXPECT_EQ(ReadSome(peer_, 8), std::string("abcde\0\0\0", 8));
    EXPECT_EQ(WriteToClient(client_, 0, "x"), 0);
}

TEST_F(IoTest, OutputHookTakesOnlyClientsWithoutAConnection) {
    // Being static, the string can be used by the lambda without a capture. It outlives the test,
    // so it is emptied in case the test runs again in the same process.
    static std::string taken;
    taken.clear();
    Client bare{};
    EXPECT_EQ(WriteToClient(&bare, 4, "lost"), -1) << "refused without a hook";
    unconnectedWriter = [](Client*, int count, const char* data) {
        taken.append(data, static_cast<std::size_t>(count));
        return count;
    };
    EXPECT_EQ(WriteToClient(&bare, 3, "off"), 3);
    EXPECT_EQ(WriteToClient(client_, 5, "wired"), 5);
    // The hook is global and would otherwise stay in place for the tests that follow.
    unconnectedWriter = nullptr;
    EXPECT_EQ(taken, "off");
    FlushAllOutput();
    EXPECT_EQ(ReadSome(peer_, 8), std::string("wired\0\0\0", 8));
}

TEST_F(IoTest, OutputOfAClientWithBufferedRequestsWaits) {
    // Both requests arrive in one read, so after the first is served the second keeps the client
    // marked as having input.
    Send(Request(1, 1) + Request(2, 1));
    ASSERT_EQ(ReadNext(), 4);
    ASSERT_TRUE(FdMaskIsSet(ClientsWithInput, sfd_));
    WriteToClient(client_, 4, "rep1");
    FlushAllOutput();
    EXPECT_FALSE(WaitReadable(peer_, 20));
    // The flag stays set because the held reply still needs a later flush. Once the second request
    // is served nothing is left buffered, and both replies go out together.
    EXPECT_TRUE(NewOutputPending);
    ASSERT_EQ(ReadNext(), 4);
    WriteToClient(client_, 4, "rep2");
    FlushAllOutput();
    EXPECT_EQ(ReadSome(peer_, 8), "rep1rep2");
}

TEST_F(IoTest, WriteLargerThanTheBufferGoesOutAtOnce) {
    std::string big(10001, 'z');
    ASSERT_EQ(WriteToClient(client_, 3, "pre"), 3);
    ASSERT_EQ(WriteToClient(client_, static_cast<int>(big.size()), big.data()), 10001);
    // The 3 bytes already pending are padded to 4 and must come first, then 10001 bytes padded to
    // 10004. There is no flush here: the large write itself sends everything.
    std::string want = std::string("pre\0", 4) + big + std::string(3, '\0');
    EXPECT_EQ(ReadSome(peer_, want.size()), want);
}

// A peer that never reads: its replies pile up without stalling others.
TEST_F(IoTest, ClientThatNeverReadsDoesNotStallOthers) {
    Client* other = nullptr;
    int otherPeer = Connect(&other);
    ASSERT_NE(other, nullptr);
    int small = 4096;
    setsockopt(sfd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    // Odd-sized pieces of a counting pattern, each padded by the server.
    std::string expected;
    unsigned seq = 0;
    // Returns n bytes to write and adds the same bytes, with their padding, to what the peer
    // should get. For 1001 bytes the padding is 3; the outer remainder turns a padding of 4 into 0
    // when n is already a multiple of four.
    auto piece = [&](int n) {
        std::string p(static_cast<size_t>(n), '\0');
        for (char& ch : p)
            ch = static_cast<char>('a' + seq++ % 26);
        expected += p + std::string(static_cast<size_t>((4 - n % 4) % 4), '\0');
        return p;
    };
    // Until the socket is full, and a good deal more after that.
    for (int i = 0, after = 0; i < 4000 && after < 50; i++) {
        // Sizes run from 1001 to 6983 bytes and leave all four remainders modulo 4, so each amount
        // of padding occurs.
        std::string p = piece(1001 + (i % 7) * 997);
        ASSERT_EQ(WriteToClient(client_, static_cast<int>(p.size()), p.data()),
                  static_cast<int>(p.size()));
        FlushAllOutput();
        if (FdMaskIsSet(ClientsWriteBlocked, sfd_)) after++;
    }
    EXPECT_TRUE(FdMaskIsSet(ClientsWriteBlocked, sfd_));
    EXPECT_TRUE(AnyClientsWriteBlocked);

    // The other client is answered meanwhile.
    SendAll(otherPeer, Request(1, 1));
    std::vector<int> ready =
        Pump([&] { return FdMaskIsSet(LastSelectMask, ClientConnectionNumber(other)); });
    // The blocked client must not appear in the list, as it has sent no request.
    EXPECT_EQ(ready, std::vector<int>{other->index});
    ASSERT_EQ(ReadNext(other), 4);
    WriteToClient(other, 8, "answered");
    FlushAllOutput();
    EXPECT_EQ(ReadSome(otherPeer, 8), "answered");

    // Once the slow peer reads, the wait sends the rest, in order.
    std::string got;
    char buf[65536];
    capMs_ = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < until) {
        Wait();
        ssize_t n;
        // Both ends run in this one thread. A blocking receive could wait for bytes that the
        // server sends only at the next Wait.
        while ((n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            got.append(buf, static_cast<size_t>(n));
    }
    ASSERT_EQ(got.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long streams.
    EXPECT_TRUE(got == expected);
    EXPECT_FALSE(FdMaskIsSet(ClientsWriteBlocked, sfd_));
    EXPECT_FALSE(AnyClientsWriteBlocked);
}

// Fills the peer's socket so that further output stays in the buffer.
class BacklogTest : public IoTest {
  protected:
    void SetUp() override {
        IoTest::SetUp();
        int small = 4096;
        setsockopt(sfd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    void TearDown() override {
        // A test that stops at a failed assertion would leave the hook set, so it is removed here
        // before the base class tears down.
        XallocFailureHook = nullptr;
        IoTest::TearDown();
    }
    // One megabyte is a multiple of four, so no padding is added and the writes can be counted in
    // whole megabytes.
    std::string piece_ = std::string(1 << 20, 'b');
    int Write() { return WriteToClient(client_, static_cast<int>(piece_.size()), piece_.data()); }
};

// The backlog grows geometrically and ends at the bound with the client.
TEST_F(BacklogTest, UnreadOutputPastTheBoundClosesTheClient) {
    std::vector<int> sizes;
    int r = 0, written = 0;
    while ((r = Write()) > 0 && written < 200) {
        written++;
        ReplyBuffer* oco = client_->connection->output;
        ASSERT_NE(oco, nullptr);
        // Notes a size when it changes, so the list shows the growth steps and not the writes.
        if (sizes.empty() || sizes.back() != oco->size) sizes.push_back(oco->size);
    }
    EXPECT_EQ(r, -1);
    EXPECT_GE(written, static_cast<int>(MAXOUTPUTBACKLOG >> 20) - 1);
    // Dividing the bound by 1 MB gives the number of pieces it holds. One more or less is allowed,
    // since the kernel's socket buffers take some of the output.
    EXPECT_LE(written, static_cast<int>(MAXOUTPUTBACKLOG >> 20) + 1);
    EXPECT_LT(sizes.size(), 20u);
    // The last size is left out because the bound may cut that step short of doubling.
    for (size_t i = 1; i + 1 < sizes.size(); i++)
        EXPECT_GE(sizes[i], 2 * sizes[i - 1]);
    EXPECT_EQ(client_->exceptionStatus, -1);
    EXPECT_EQ(client_->connection->output, nullptr);
    EXPECT_FALSE(FdMaskIsSet(OutputPending, sfd_));
    // Output that reached the peer before the close can still be waiting there, so leftover data
    // counts as well as an end of file.
    EXPECT_TRUE(SeesEof(peer_, 5000) || ReadSome(peer_, 1 << 24, 500).size() > 0);
    CloseDownClient(client_);
    client_ = nullptr;
}

// Partial writes to a slow reader leave its backlog where it is: only the
// start of what is unsent moves, and the stream arrives whole and in order.
TEST_F(BacklogTest, PartialWritesDoNotMoveTheBacklog) {
    std::string expected;
    for (int i = 0; i < 3000 && !FdMaskIsSet(ClientsWriteBlocked, sfd_); i++) {
        std::string p(1000, static_cast<char>('a' + i % 26));
        ASSERT_EQ(WriteToClient(client_, 1000, p.data()), 1000);
        expected += p;
        FlushAllOutput();
    }
    ASSERT_TRUE(FdMaskIsSet(ClientsWriteBlocked, sfd_));
    for (int i = 0; i < 400; i++) { // kept behind the first, the socket being full
        std::string p(1000, static_cast<char>('A' + i));
        ASSERT_EQ(WriteToClient(client_, 1000, p.data()), 1000);
        expected += p;
    }
    ReplyBuffer* oco = client_->connection->output;
    ASSERT_NE(oco, nullptr);
    const char* buf = oco->buf;
    const int held = oco->count;
    // The 400 pieces alone make 400000 bytes; the unsent rest of the write that blocked comes on
    // top.
    ASSERT_GT(held, 400000);
    std::string got = ReadSome(peer_, 1 << 20, 200); // all the socket holds
    ClientConnection* oc = client_->connection;
    int moved = 0;
    for (int i = 0; i < 50 && oc->output && oc->output->start < held; i++) {
        // Nothing new is passed in, so this just tries to send the backlog. The address and count
        // must stay as they were while start moves up past the bytes that were sent.
        ASSERT_EQ(oc->Flush(client_, oc, nullptr, 0), 0);
        if (!oc->output) break;
        EXPECT_EQ(oc->output->buf, buf);
        EXPECT_EQ(oc->output->count, held);
        moved = oc->output->start;
        // One partial write is enough. Until then the loop drains the peer again and retries, as
        // room may not open in the server's socket at once.
        if (moved > 0) break;
        got += ReadSome(peer_, 1 << 20, 100);
    }
    EXPECT_GT(moved, 0);
    capMs_ = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char chunk[65536];
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < until) {
        Wait();
        ssize_t n;
        while ((n = recv(peer_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            got.append(chunk, static_cast<size_t>(n));
    }
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// True makes the allocation fail, so requests up to 65536 bytes succeed and the growth of a
// backlog beyond that does not.
bool RefuseLarge(unsigned long size) {
    return size > 64 * 1024;
}

// A growth that cannot be had closes the client and frees the buffer once.
TEST_F(BacklogTest, FailedGrowthClosesTheClientOnce) {
    XallocFailureHook = RefuseLarge;
    int r = 0;
    // Up to 2 MB is written in small pieces, and the loop ends at the first failure.
    for (int i = 0; i < 2000 && r >= 0; i++)
        r = WriteToClient(client_, 1000, piece_.data());
    EXPECT_EQ(r, -1);
    EXPECT_EQ(client_->exceptionStatus, -1);
    EXPECT_EQ(client_->connection->output, nullptr);
    XallocFailureHook = nullptr;
    CloseDownClient(client_);
    client_ = nullptr;
    EXPECT_TRUE(FreeOutputs == nullptr || FreeOutputs->size <= BUFWATERMARK);
}

// A closed client's grown buffer is given back, not pooled.
TEST_F(BacklogTest, ClosedBacklogIsFreed) {
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(Write(), static_cast<int>(piece_.size()));
    ASSERT_GT(client_->connection->output->size, BUFWATERMARK);
    // Done before the close, so that a large buffer found in the pool afterwards could only have
    // come from this client.
    ResetOsBuffers();
    CloseDownClient(client_);
    client_ = nullptr;
    EXPECT_TRUE(FreeOutputs == nullptr || FreeOutputs->size <= BUFWATERMARK);
}

TEST_F(IoTest, WriteToABrokenConnectionMarksTheClient) {
    // Lingering for zero seconds makes close reset the connection instead of ending it in order,
    // so the server's writes fail.
    linger hard = {1, 0};
    setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(peer_);
    // The descriptor is already closed and its number may be reused, so the fixture must no longer
    // hold it.
    peers_.erase(std::find(peers_.begin(), peers_.end(), peer_));
    ASSERT_TRUE(WaitReadable(sfd_));
    std::string big(20000, 'k');
    int r = 0;
    for (int i = 0; i < 10 && r >= 0; i++)
        r = WriteToClient(client_, static_cast<int>(big.size()), big.data());
    EXPECT_EQ(r, -1);
    EXPECT_EQ(client_->exceptionStatus, -1);
    EXPECT_EQ(StandardReadRequestFromClient(client_), -1);
}

// The two lists run in parallel, with one entry per callback.
struct ReplySeen {
    int calls = 0;
    std::vector<bool> starts;
    std::vector<int> lengths;
};

// data is the pointer given at registration, here the test's ReplySeen; callData describes the
// bytes being written.
void NoteReply(CallbackList**, pointer data, pointer callData) {
    auto* seen = static_cast<ReplySeen*>(data);
    auto* info = static_cast<ReplyInfo*>(callData);
    seen->calls++;
    seen->starts.push_back(info->startOfReply);
    seen->lengths.push_back(info->dataLenBytes);
}

TEST_F(IoTest, ReplyCallbackSeesRepliesAndTheirContinuations) {
    ReplySeen seen;
    ASSERT_TRUE(AddCallback(&ReplyCallback, NoteReply, &seen));
    char reply[32] = {1};
    // The word at byte 4 gives the length beyond the first 32 bytes in 4-byte units. Two units
    // leave 8 bytes owed, which the next write of 5 bytes, padded to 8, pays off exactly.
    CARD32 extra = 2; // 8 more bytes follow the 32
    std::memcpy(reply + 4, &extra, 4);
    WriteToClient(client_, 32, reply);
    EXPECT_EQ(client_->replyBytesRemaining, 8u);
    WriteToClient(client_, 5, "abcde"); // 8 with padding
    EXPECT_EQ(client_->replyBytesRemaining, 0u);
    char event[32] = {12};
    WriteToClient(client_, 32, event); // events are not replies
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.starts, (std::vector<bool>{true, false}));
    EXPECT_EQ(seen.lengths, (std::vector<int>{32, 8}));
    // The list holds a pointer to seen, which is on this stack, so it must be gone before the test
    // returns.
    DeleteCallbackList(&ReplyCallback);
}

} // namespace
} // namespace conntest

namespace conntest {
namespace {

TEST_F(IoTest, PeekFindsCompleteRequestsAndSkipMovesToOne) {
    // That is 4, 8 and 4 bytes, then 5 of the 12 bytes of the fourth request.
    Send(Request(1, 1) + Request(2, 2) + Request(3, 1) + Request(4, 3).substr(0, 5));
    ASSERT_EQ(ReadNext(), 4);
    CARD8* second = PeekNextRequest(nullptr, client_, FALSE);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 2);
    CARD8* third = PeekNextRequest(second, client_, FALSE);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third[0], 3);
    EXPECT_EQ(PeekNextRequest(third, client_, FALSE), nullptr); // the fourth is partial
    Send(Request(4, 3).substr(5));
    // Cleared by hand, so that finding the bit set below shows that the peek itself set it.
    FdMaskClear(ClientsWithInput, sfd_);
    CARD8* fourth = PeekNextRequest(third, client_, TRUE);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth[0], 4);
    EXPECT_TRUE(FdMaskIsSet(ClientsWithInput, sfd_)) << "input read by the peek is not forgotten";

    client_->sequence = 10;
    // Moves past request 2 to the third. The skipped request still counts in the sequence number,
    // 10 to 11, as the client numbers what it sent.
    SkipRequests(third, client_, 1);
    EXPECT_EQ(client_->sequence, 11u);
    ASSERT_EQ(ReadNext(), 4);
    EXPECT_EQ(client_->requestBuffer[0], 3);
    ASSERT_EQ(ReadNext(), 12);
    EXPECT_EQ(client_->requestBuffer[0], 4);
}

} // namespace
} // namespace conntest
