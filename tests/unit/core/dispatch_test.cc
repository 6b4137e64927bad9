// The dispatch loop over loopback: errors with their opcodes and sequence
// numbers, length checks, the extension queries in both byte orders and
// the end of a generation.
#include "base/protocol.h"
#include "core/input/events.h"
#include "core/input/xevent.h"
#include "core/swap/swaprequests.h"
#include "server_fixture.h"

namespace {

using wire::ByteOrder;

int TestExtensionMain(Client*) {
    return Success;
}
void TestExtensionClose(Extension*) {}

class DispatchTest : public ServerFixture, public testing::WithParamInterface<ByteOrder> {
  protected:
    // Tests that need an extension must register it before calling this, because the server starts
    // here. The ASSERT lines leave only this helper when they fail, not the test that called it.
    void Open() {
        StartServer();
        wire::SetupReply reply;
        ASSERT_EQ(ServerFixture::Open(GetParam(), conn_, reply), wire::Status::Ok);
        ASSERT_EQ(reply.status, wire::SetupStatus::Success);
    }
    // Send fills in the number given to this request and WaitFor matches on that number, so the
    // answer returned belongs to this request even when earlier ones were sent without waiting.
    wire::Answer Ask(const wire::Request& request) {
        std::uint16_t sequence = 0;
        EXPECT_EQ(conn_.Send(request, &sequence), wire::Status::Ok);
        return conn_.WaitFor(sequence);
    }
    wire::Request QueryExtension(std::string_view name) {
        wire::Request r(GetParam(), 98);
        // The name's length and two unused bytes come first, then the name padded to a multiple of
        // four. "NONE-SUCH" has 9 bytes and gets 3 of padding; "TEST-EXT" has 8 and needs none.
        // The length field counts the bytes without padding.
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        return r;
    }
    wire::Connection conn_;
};

TEST_P(DispatchTest, UnusedOpcodesGiveRequestErrorsAndTheClientStays) {
    Open();
    for (std::uint8_t major : {0, 120, 126, 200}) {
        wire::Answer a = Ask(wire::Request(GetParam(), major));
        ASSERT_TRUE(a.error) << int(major);
        EXPECT_EQ(a.error->ErrorCode(), 1);
        EXPECT_EQ(a.error->MajorOpcode(), major);
        EXPECT_EQ(a.error->MinorOpcode(), 0);
        EXPECT_EQ(a.error->Sequence(), conn_.LastSequence());
    }
    wire::Answer a = Ask(QueryExtension("NONE-SUCH"));
    ASSERT_TRUE(a.reply);
    // The four refused requests used up sequence numbers 1 to 4, so an error counts as an answer
    // and the first good request is number 5.
    EXPECT_EQ(a.reply->Sequence(), 5);
}

TEST_P(DispatchTest, WrongLengthsGiveLengthErrors) {
    Open();
    // ListExtensions has no body; QueryExtension's name runs past its length.
    wire::Request list(GetParam(), 99);
    // One extra word makes the request two units long where exactly one is allowed.
    list.Put32(0);
    wire::Answer a = Ask(list);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->ErrorCode(), 16);
    EXPECT_EQ(a.error->MajorOpcode(), 99);
    wire::Request query(GetParam(), 98);
    // The name is announced as 40 bytes but only 5 follow, padded to 8. The request is 16 bytes
    // long, while a 40-byte name would need 48.
    query.Put16(40).Put16(0).PutString("SHORT");
    a = Ask(query.Pad());
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->ErrorCode(), 16);
    EXPECT_EQ(a.error->Sequence(), 2);
    // Still served.
    a = Ask(wire::Request(GetParam(), 99));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Sequence(), 3);
}

TEST_P(DispatchTest, NoOperationOfAnyLengthIsSilent) {
    Open();
    wire::Request longer(GetParam(), 127);
    // With two words after the header this request is three units long, against one for the plain
    // form. Both must be accepted.
    longer.Put32(0xdeadbeef).Put32(1);
    ASSERT_EQ(conn_.Send(wire::Request(GetParam(), 127)), wire::Status::Ok);
    ASSERT_EQ(conn_.Send(longer), wire::Status::Ok);
    // A no-operation has no reply to wait for, so a request that does have one is sent behind the
    // two. Its reply carries number 3, and an error raised by either of them would have shown up
    // before it.
    wire::Answer a = Ask(wire::Request(GetParam(), 99));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Sequence(), 3);
    EXPECT_TRUE(a.otherErrors.empty());
}

TEST_P(DispatchTest, QueryExtensionAnswersWhatIsRegistered) {
    // Registered before Open starts the server. It asks for 2 events and 3 errors, which is why
    // the query below has to report a first event and a first error.
    Extension* ext = AddExtension("TEST-EXT", 2, 3, TestExtensionMain, TestExtensionMain,
                                  TestExtensionClose, StandardMinorOpcode);
    ASSERT_NE(ext, nullptr);
    Open();
    wire::Answer a = Ask(QueryExtension("TEST-EXT"));
    ASSERT_TRUE(a.reply);
    // Bytes 8 to 11 of the reply hold the present flag, the major opcode, the first event and the
    // first error. The first extension registered gets the lowest number of each range.
    EXPECT_EQ(a.reply->U8(8), 1);
    EXPECT_EQ(a.reply->U8(9), 128);
    EXPECT_EQ(a.reply->U8(10), 64);
    EXPECT_EQ(a.reply->U8(11), 128);
    EXPECT_EQ(a.reply->ReplyLength(), 0u);
    // A proper prefix of a registered name must not match. Absence is a normal reply with the flag
    // at 0, not an error.
    a = Ask(QueryExtension("TEST-EX"));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U8(8), 0);
    EXPECT_EQ(a.reply->Sequence(), 2);
}

TEST_P(DispatchTest, ListExtensionsListsNamesAndAliases) {
    Extension* ext = AddExtension("TEST-EXT", 0, 0, TestExtensionMain, TestExtensionMain,
                                  TestExtensionClose, StandardMinorOpcode);
    ASSERT_NE(ext, nullptr);
    ASSERT_TRUE(AddExtensionAlias("Alias", ext));
    Open();
    wire::Answer a = Ask(wire::Request(GetParam(), 99));
    ASSERT_TRUE(a.reply);
    // The alias counts as a name of its own, so one extension yields two entries.
    EXPECT_EQ(a.reply->ReplyData(), 2);    // names
    EXPECT_EQ(a.reply->ReplyLength(), 4u); // 15 bytes of names, padded
    std::string names(a.reply->Extra().begin(), a.reply->Extra().end());
    // The literal is split after \x05 because the A of "Alias" is a hex digit and would be read as
    // part of the escape. The explicit size of 16 keeps the padding NUL, at which the constructor
    // would otherwise stop.
    EXPECT_EQ(names, std::string("\x08TEST-EXT\x05"
                                 "Alias\0",
                                 16));
}

TEST_P(DispatchTest, NothingRegisteredListsNothing) {
    Open();
    wire::Answer a = Ask(wire::Request(GetParam(), 99));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->ReplyData(), 0);
    EXPECT_EQ(a.reply->ReplyLength(), 0u);
}

TEST_P(DispatchTest, LastClientLeavingEndsTheGeneration) {
    Open();
    conn_.Close();
    // Waits for the server to finish before the globals below are read.
    EXPECT_TRUE(ServerEnds());
    // Dispatch clears the reset it returned for.
    EXPECT_EQ(dispatchException & DispatchReset, 0);
    EXPECT_EQ(clients[1], nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, DispatchTest,
                         testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

// Handlers called straight, as the loop calls them.
TEST(DispatchHandlers, NoOperationRefusesOnlyAZeroLength) {
    Client client{};
    client.reqLen = 0;
    EXPECT_EQ(ProcNoOperation(&client), BadLength);
    for (CARD32 len : {1u, 2u, 1000u}) {
        client.reqLen = len;
        EXPECT_EQ(ProcNoOperation(&client), Success);
    }
    // reqLen is still 1000 from the loop, so the length check passes and the handler hands back
    // the client's own exception status instead of Success.
    client.exceptionStatus = -1;
    EXPECT_EQ(ProcNoOperation(&client), -1);
}

TEST(DispatchHandlers, TablesAfterInitialisation) {
    InitProcVectors();
    Client noop{};
    // The client starts zeroed, and a zero length is refused, so a valid length must be set first.
    noop.reqLen = 1;
    EXPECT_EQ(ProcVector[127](&noop), Success);
    noop.reqLen = 0;
    EXPECT_EQ(ProcVector[127](&noop), BadLength);
    EXPECT_EQ(SwappedProcVector[127], CoreSwappedHandler(127));
    for (int op : {0, 120, 121, 126, 128, 255})
        EXPECT_EQ(ProcVector[op], ProcBadRequest) << op;
    // Every core request is served, in either byte order.
    for (int op = 1; op < 128; op++) {
        // The core range has holes, such as 120, which was just shown to go to ProcBadRequest.
        if (!IsCoreOpcode(op)) continue;
        EXPECT_NE(ProcVector[op], ProcBadRequest) << op;
        EXPECT_NE(SwappedProcVector[op], ProcBadRequest) << op;
    }
    EXPECT_EQ(InitialVector[1], ProcInitialConnection);
    EXPECT_EQ(InitialVector[2], ProcEstablishConnection);
    // Entries 0 and 3, on either side of the two set-up handlers, must still be callable, since
    // the table is indexed by whatever opcode arrives.
    EXPECT_NE(InitialVector[0], nullptr);
    EXPECT_NE(InitialVector[3], nullptr);
    for (int i = 0; i < 256; i++)
        EXPECT_NE(ReplySwapVector[i], nullptr) << i;
    for (int i = 0; i < 128; i++)
        EXPECT_NE(EventSwapVector[i], nullptr) << i;
}

// Shared with CountEvents through a global because the writer is a plain function pointer. A test
// has to reset it before counting.
int eventsWritten;
void CountEvents(Client*, int count, xEvent*) {
    eventsWritten += count;
}

TEST(DispatchHandlers, MissingSwappersCloseOnlyThatClient) {
    InitProcVectors();
    Client client{};
    char reply[32] = {};
    // Request 1 has no reply, so its entry is the fallback. Calling it marks the client and does
    // not crash on an empty slot.
    ReplySwapVector[1](&client, 32, reply);
    EXPECT_EQ(client.exceptionStatus, -1);

    // eventWriter is global, so it is put back before the checks. No ASSERT stands between, which
    // could return early and leave the counter installed.
    EventWriterProc saved = eventWriter;
    eventWriter = CountEvents;
    eventsWritten = 0;
    Client swapped{};
    swapped.swapped = TRUE;
    Client native{};
    xEvent event{};
    event.u.u.type = 40; // no extension swaps it
    WriteEventsToClient(&swapped, 1, &event);
    WriteEventsToClient(&native, 1, &event);
    eventWriter = saved;
    // Only the native client's event reached the writer; the swapped one was dropped because it
    // could not be converted.
    EXPECT_EQ(eventsWritten, 1);
    EXPECT_EQ(swapped.exceptionStatus, -1);
    EXPECT_EQ(native.exceptionStatus, 0);
}

TEST(DispatchHandlers, StrayOpcodeDuringSetUpMarksTheClientForClosing) {
    Client client{};
    // The failure shows both in the return value and in the client's status.
    EXPECT_EQ(InitialVector[7](&client), -1);
    EXPECT_EQ(client.exceptionStatus, -1);
}

} // namespace
