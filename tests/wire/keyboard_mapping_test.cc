// GetKeyboardMapping over the wire in both byte orders: the reply's length
// counts the keysyms that follow it.
#include "server_process.h"

namespace {

using wire::ByteOrder;

class KeyboardMappingTest : public ::testing::TestWithParam<ByteOrder> {
  protected:
    // One server process serves the whole suite, so both byte orders talk to the same one.
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start());
    }
    static void TearDownTestSuite() {
        // Checked before Stop, so a server that died during a test fails the suite.
        EXPECT_TRUE(server_->Running());
        server_->Stop();
        delete server_;
        server_ = nullptr;
    }
    static wiretest::ServerProcess* server_;
};

wiretest::ServerProcess* KeyboardMappingTest::server_ = nullptr;

TEST_P(KeyboardMappingTest, ReplyLengthCountsTheKeysyms) {
    wiretest::Client c;
    ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    for (std::uint8_t count : {1, 3}) {
        wire::Request r = c.Make(101);
        r.Put8(c.setup.minKeycode).Put8(count).Put16(0);
        wire::Answer a = c.Ask(r);
        ASSERT_TRUE(a.reply) << int(count);
        std::uint32_t width = a.reply->ReplyData();
        EXPECT_GT(width, 0u);
        // Reply lengths count 4-byte units and a keysym fills one: 3 keycodes of 2 keysyms each
        // give a length of 6 and 24 bytes.
        EXPECT_EQ(a.reply->ReplyLength(), count * width);
        EXPECT_EQ(a.reply->Extra().size(), 4u * count * width);
    }
    // The stream is still in step.
    wire::Answer a = c.Ask(c.Make(99));
    ASSERT_TRUE(a.reply);
    // The two mapping requests took numbers 1 and 2; surplus or missing reply bytes would have
    // broken the reading here.
    EXPECT_EQ(a.reply->Sequence(), 3);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, KeyboardMappingTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
