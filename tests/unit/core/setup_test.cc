// Connection set-up over loopback: the reply from the block in both byte
// orders, refusals, and the client table's limit.
#include <fcntl.h>

#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "server_fixture.h"

namespace {

using wire::ByteOrder;

// Each TEST_P body runs once per byte order, read through GetParam(). The fixture's SetUp leaves
// the server ready but not dispatching, so a test can read or change server globals until it calls
// StartServer.
class SetupTest : public ServerFixture, public testing::WithParamInterface<ByteOrder> {};

// What an 'l' client must receive: the prefix and the block with its
// resource base and mask.
wire::Bytes ExpectedLsbReply(int slot) {
    // The prefix counts the block in 4-byte units, hence the factor of 4. The prefix itself takes
    // 8 bytes, which is why the block is copied to offset 8.
    wire::Bytes bytes(sizeof connSetupPrefix + 4u * connSetupPrefix.length);
    std::memcpy(bytes.data(), &connSetupPrefix, sizeof connSetupPrefix);
    std::memcpy(bytes.data() + 8, ConnectionInfo, 4u * connSetupPrefix.length);
    // The block holds no per-client values, so the two that depend on the slot are patched in.
    // Slot 1 gets base 0x400000 and the mask covers the 22 bits below it. They land at reply
    // offsets 12 and 16, in host order, which matches an 'l' client on a little-endian host.
    CARD32 base = static_cast<CARD32>(slot) << 22, mask = 0x3fffff;
    std::memcpy(bytes.data() + 8 + 4, &base, 4);
    std::memcpy(bytes.data() + 8 + 8, &mask, 4);
    return bytes;
}

TEST_P(SetupTest, AcceptedWithTheBlocksValues) {
    // Built before the Dispatch thread exists, so the block is read with no other thread at work.
    // The slot is 1 because SetUp gives slot 0 to the server's own client.
    wire::Bytes lsb = ExpectedLsbReply(1);
    StartServer();
    wire::Connection conn;
    wire::SetupReply reply;
    ASSERT_EQ(Open(GetParam(), conn, reply), wire::Status::Ok);
    EXPECT_EQ(reply.status, wire::SetupStatus::Success);
    EXPECT_EQ(reply.protocolMajor, 11);
    EXPECT_EQ(reply.protocolMinor, 0);
    EXPECT_EQ(reply.resourceIdBase, 1u << 22);
    EXPECT_EQ(reply.resourceIdMask, 0x3fffffu);
    EXPECT_EQ(reply.maximumRequestLength, 65535);
    EXPECT_EQ(reply.vendor, "Xcorvane");
    EXPECT_EQ(reply.minKeycode, 8);
    EXPECT_EQ(reply.maxKeycode, 0x75);
    EXPECT_EQ(reply.imageByteOrder, 0);
    EXPECT_EQ(reply.bitmapScanlineUnit, 32);
    EXPECT_EQ(reply.bitmapScanlinePad, 32);
    ASSERT_EQ(reply.formats.size(), 2u);
    EXPECT_EQ(reply.formats[0].depth, 1);
    EXPECT_EQ(reply.formats[0].bitsPerPixel, 1);
    EXPECT_EQ(reply.formats[1].depth, 24);
    EXPECT_EQ(reply.formats[1].bitsPerPixel, 32);
    EXPECT_EQ(reply.formats[1].scanlinePad, 32);
    ASSERT_EQ(reply.screens.size(), 1u);
    const wire::Screen& s = reply.screens[0];
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.whitePixel, 0xffffffu);
    EXPECT_EQ(s.blackPixel, 0u);
    EXPECT_EQ(s.rootDepth, 24);
    ASSERT_EQ(s.depths.size(), 2u);
    EXPECT_EQ(s.depths[0].depth, 1);
    EXPECT_TRUE(s.depths[0].visuals.empty());
    EXPECT_EQ(s.depths[1].depth, 24);
    ASSERT_EQ(s.depths[1].visuals.size(), 1u);
    const wire::Visual& v = s.depths[1].visuals[0];
    // The root's visual must be the one listed under depth 24, or a client could not look it up.
    EXPECT_EQ(v.id, s.rootVisual);
    EXPECT_EQ(v.visualClass, 4); // TrueColor
    EXPECT_EQ(v.bitsPerRgb, 8);
    EXPECT_EQ(v.colormapEntries, 256);
    EXPECT_EQ(v.redMask, 0xff0000u);
    EXPECT_EQ(v.greenMask, 0x00ff00u);
    EXPECT_EQ(v.blueMask, 0x0000ffu);

    if (GetParam() == ByteOrder::LSBFirst) {
        EXPECT_EQ(reply.raw, lsb);
    } else {
        // Same length; every byte the block carries as one byte is unchanged
        // and the resource mask arrives most significant byte first.
        ASSERT_EQ(reply.raw.size(), lsb.size());
        // These are the bytes of 0x003fffff with the highest first, at the offset where
        // ExpectedLsbReply patches the mask.
        const std::uint8_t mask[4] = {0x00, 0x3f, 0xff, 0xff};
        EXPECT_EQ(std::memcmp(reply.raw.data() + 16, mask, 4), 0);
        // Only single-byte fields can be compared across the two orders: offsets 0 and 1 open the
        // prefix, and 28 to 35 are the run of one-byte counts, formats and keycodes in the block.
        for (std::size_t i : {0u, 1u, 28u, 29u, 30u, 31u, 32u, 33u, 34u, 35u})
            EXPECT_EQ(reply.raw[i], lsb[i]) << i;
    }
}

TEST_P(SetupTest, SecondClientGetsTheNextSlotsBase) {
    // Both connections stay open until the test ends. If the first were closed before the second
    // opened, slot 1 could be handed out again and the bases 0x400000 and 0x800000 would not both
    // appear.
    StartServer();
    wire::Connection a, b;
    wire::SetupReply ra, rb;
    ASSERT_EQ(Open(GetParam(), a, ra), wire::Status::Ok);
    ASSERT_EQ(Open(GetParam(), b, rb), wire::Status::Ok);
    EXPECT_EQ(ra.resourceIdBase, 1u << 22);
    EXPECT_EQ(rb.resourceIdBase, 2u << 22);
}

TEST_P(SetupTest, WrongVersionIsRefusedAndClosed) {
    StartServer();
    wire::Connection conn;
    // ConnectDisplay only connects, which lets the test send a set-up request of its own with
    // major version 12.
    ASSERT_EQ(wire::Connection::ConnectDisplay(display_, GetParam(), conn), wire::Status::Ok);
    ASSERT_EQ(conn.SendRaw(wire::EncodeSetupRequest(GetParam(), {}, {}, 12, 0)), wire::Status::Ok);
    wire::SetupReply reply;
    ASSERT_EQ(conn.ReadSetupReply(reply), wire::Status::Ok);
    EXPECT_EQ(reply.status, wire::SetupStatus::Failed);
    EXPECT_EQ(reply.reason, "Protocol version mismatch");
    EXPECT_EQ(reply.protocolMajor, 11);
    std::uint8_t more;
    // One more byte is asked for to show that nothing follows the refusal and that the server
    // closed its end.
    EXPECT_EQ(conn.ReadExact({&more, 1}), wire::Status::Closed);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, SetupTest,
                         testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

TEST_F(ServerFixture, BadByteOrderByteClosesWithNoReply) {
    StartServer();
    int fd = conntest::ConnectTo(6000 + display_);
    ASSERT_GE(fd, 0);
    // A full 12-byte prefix is sent, so the refusal comes from the byte order byte 'x' and not
    // from a short read. A raw socket is used because wire::ByteOrder offers no such order.
    std::string prefix(12, '\0');
    prefix[0] = 'x';
    prefix[2] = 11;
    conntest::SendAll(fd, prefix);
    EXPECT_TRUE(conntest::SeesEof(fd, 3000));
    close(fd);
}

TEST_F(ServerFixture, AuthorizationDataIsTakenWithThePrefix) {
    // An unknown protocol with data: refused by authorization, so the
    // server read the name and data that followed the prefix.
    defeatAccessControl = FALSE;
    // Access control is turned back on before the thread starts, so Dispatch sees it from its
    // first client. TearDown puts the saved value back.
    StartServer();
    wire::Connection conn;
    ASSERT_EQ(wire::Connection::ConnectDisplay(display_, ByteOrder::MSBFirst, conn),
              wire::Status::Ok);
    // The name is 13 bytes and the data 16, and both lengths arrive most significant byte first.
    // Read unswapped on a little-endian host, 13 would become 3328 and the server would wait for
    // bytes that never come.
    ASSERT_EQ(conn.SendRaw(wire::EncodeSetupRequest(ByteOrder::MSBFirst, "NO-SUCH-PROTO",
                                                    "0123456789abcdef")),
              wire::Status::Ok);
    wire::SetupReply reply;
    ASSERT_EQ(conn.ReadSetupReply(reply), wire::Status::Ok);
    // Local connections may pass by host; either way the answer is whole.
    if (reply.status == wire::SetupStatus::Failed)
        EXPECT_FALSE(reply.reason.empty());
    else
        EXPECT_EQ(reply.status, wire::SetupStatus::Success);
}

// Slots taken directly, each on a connection record of its own.
class ClientTableTest : public ServerFixture {
  protected:
    // All records share devNull_, so closing one client must leave the descriptor open for the
    // others; TearDown closes it once.
    static void NoClose(Client*) {}
    ClientConnection* NewConnection() {
        auto* oc = static_cast<ClientConnection*>(Xcalloc(sizeof(ClientConnection)));
        oc->fd = devNull_;
        oc->Close = NoClose;
        oc->Flush = StandardFlushClient;
        return oc;
    }
    void SetUp() override {
        ServerFixture::SetUp();
        devNull_ = open("/dev/null", O_RDONLY);
    }
    void TearDown() override {
        // Clients go first, while their descriptor is open and before the base TearDown frees
        // resources and clears the table. Slot 0 is skipped because it points at the fixture's
        // member server_.
        for (int i = 1; i < MAXCLIENTS; i++)
            if (clients[i]) CloseDownClient(clients[i]);
        close(devNull_);
        ServerFixture::TearDown();
    }
    int devNull_ = -1;
};

TEST_F(ClientTableTest, HoldsOneHundredTwentySevenClientsAndReusesTheLowestSlot) {
    for (int i = 1; i < MAXCLIENTS; i++) {
        ClientConnection* oc = NewConnection();
        Client* client = NextAvailableClient(oc);
        ASSERT_NE(client, nullptr) << i;
        EXPECT_EQ(client->index, i);
        EXPECT_EQ(client->idBase, static_cast<XID>(i) << 22);
        EXPECT_EQ(client->requestVector, InitialVector.data());
        EXPECT_EQ(client->clientState, ClientStateInitial);
    }
    EXPECT_EQ(currentMaxClients, MAXCLIENTS);
    ClientConnection* extra = NewConnection();
    // A full table yields null and leaves the record with the caller, which is why extra can be
    // offered again below.
    EXPECT_EQ(NextAvailableClient(extra), nullptr);
    // Slot 40 is freed before slot 7, so reuse in order of freeing would give 40 first. Getting 7
    // and then 40 shows that the lowest free slot wins.
    CloseDownClient(clients[40]);
    CloseDownClient(clients[7]);
    Client* again = NextAvailableClient(extra);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->index, 7);
    Client* next = NextAvailableClient(NewConnection());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->index, 40);
    // Closed during set-up: never counted, no reset.
    EXPECT_EQ(nClients, 0);
    EXPECT_EQ(dispatchException, 0);
}

TEST_F(ClientTableTest, LastRunningClientEndsTheGenerationUnlessRetained) {
    struct Case {
        int closeDownMode;
        Bool terminate;
        CARD8 expected;
    } cases[] = {
        {DestroyAll, FALSE, DispatchReset},
        {DestroyAll, TRUE, DispatchTerminate},
        {RetainPermanent, FALSE, 0},
    };
    Bool saved = terminateAtReset;
    for (const Case& c : cases) {
        dispatchException = 0;
        terminateAtReset = c.terminate;
        Client* client = NextAvailableClient(NewConnection());
        ASSERT_NE(client, nullptr);
        // No set-up exchange happens here, so the test marks the client running and counts it by
        // hand. Closing it then brings nClients from 1 to 0, the condition for ending the
        // generation.
        client->clientState = ClientStateRunning;
        IncrementClientCount();
        client->closeDownMode = c.closeDownMode;
        // The slot is noted beforehand because a destroyed client must not be read after
        // CloseDownClient.
        int slot = client->index;
        CloseDownClient(client);
        EXPECT_EQ(nClients, 0);
        EXPECT_EQ(dispatchException, c.expected) << c.closeDownMode << " " << c.terminate;
        if (c.closeDownMode != DestroyAll) {
            ASSERT_EQ(clients[slot], client);
            EXPECT_TRUE(client->clientGone);
            EXPECT_EQ(client->clientState, ClientStateRetained);
            // A retained client keeps its slot after closing, and KillAllClients is what empties
            // it.
            KillAllClients();
            EXPECT_EQ(clients[slot], nullptr);
        }
    }
    // The fixture does not restore terminateAtReset, so a changed value would carry over into
    // later tests.
    terminateAtReset = saved;
    dispatchException = 0;
}

} // namespace
