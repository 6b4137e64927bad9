// The real server over the wire in both byte orders: requests it has no
// handler for are Request errors, the ones it serves read their fields in
// the client's order, and the client stays connected.
#include <algorithm>

#include "requests.h"

namespace {

using wire::ByteOrder;

class BasicRequestsTest : public wiretest::ServerSuite {};

TEST_P(BasicRequestsTest, UnassignedOpcodeIsRequestErrorAndClientStays) {
    wiretest::Client c;
    ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    for (std::uint8_t major : {0, 120, 126, 200}) {
        wiretest::ExpectError(c.Do(c.Make(major)), 1, 0, major);
    }
    c.Sync();
    EXPECT_TRUE(c.conn.IsOpen());
}

// A name length read in the wrong order would not match the request length.
TEST_P(BasicRequestsTest, QueryExtensionReadsItsNameLengthInClientOrder) {
    wiretest::Client c;
    ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    wire::Request query = c.Make(98);
    query.Put16(9).Put16(0).PutString("NONE-SUCH").Pad();
    wire::Answer a = c.Ask(query);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Sequence(), 1);
    EXPECT_EQ(a.reply->ReplyLength(), 0u);
    EXPECT_EQ(a.reply->U8(8), 0); // not present
    // Shorter than its fixed part: Length, and the connection stays.
    wiretest::ExpectError(c.Do(c.Make(98)), 16, 0, 98);
    EXPECT_TRUE(c.Ask(query).reply);
}

TEST_P(BasicRequestsTest, ChangeHostsAddressLengthInClientOrder) {
    wiretest::Client c;
    ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    const std::uint8_t address[] = {127, 0, 0, 9};
    for (std::uint8_t mode : {0, 1}) { // insert, then delete again
        wire::Request change = c.Make(109, mode);
        change.Put8(0).Put8(0).Put16(4).PutBytes(address);
        EXPECT_FALSE(c.Do(change)) << int(mode);
        wire::Answer list = c.Ask(c.Make(110));
        ASSERT_TRUE(list.reply);
        bool listed = false;
        auto data = list.reply->Extra();
        for (std::size_t at = 0; at + 8 <= data.size();) {
            std::uint16_t length =
                wire::Message(c.Order(), {data[at], data[at + 1], data[at + 2], data[at + 3]})
                    .U16(2);
            if (data[at] == 0 && length == 4 && std::equal(address, address + 4, &data[at + 4]))
                listed = true;
            at += 4 + ((length + 3u) & ~3u);
        }
        EXPECT_EQ(listed, mode == 0);
    }
}

TEST_P(BasicRequestsTest, NoOperationAndExactLengthsInEitherOrder) {
    wiretest::Client c;
    ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    wire::Request longer = c.Make(127);
    longer.Put32(0x01020304).Put32(0);
    EXPECT_FALSE(c.Do(longer));
    // ListHosts takes no body: the ordinary handler's exact check.
    wire::Request list = c.Make(110);
    list.Put32(0);
    wiretest::ExpectError(c.Do(list), 16, 0, 110);
}

// The reply length must arrive in the client's order, or the client reads
// the wrong amount of keysyms.
TEST_P(BasicRequestsTest, KeyboardMappingReplyInClientOrder) {
    wiretest::Client c;
    ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    wire::Request mapping = c.Make(101);
    mapping.Put8(c.setup.minKeycode).Put8(2).Put16(0);
    wire::Answer a = c.Ask(mapping);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Sequence(), 1);
    EXPECT_EQ(a.reply->ReplyLength(), 2u * a.reply->ReplyData());
    EXPECT_EQ(a.reply->Extra().size(), 4u * a.reply->ReplyLength());
    EXPECT_TRUE(c.Ask(c.Make(99)).reply);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, BasicRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
