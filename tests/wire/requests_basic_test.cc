// The real server over the wire in both byte orders: requests it has no
// handler for are Request errors, and the client stays connected.
#include "server_process.h"

namespace {

using wire::ByteOrder;

class BasicRequestsTest : public ::testing::TestWithParam<ByteOrder> {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start());
    }
    static void TearDownTestSuite() {
        EXPECT_TRUE(server_->Running());
        server_->Stop();
        delete server_;
        server_ = nullptr;
    }
    static wiretest::ServerProcess* server_;
};

wiretest::ServerProcess* BasicRequestsTest::server_ = nullptr;

TEST_P(BasicRequestsTest, UnassignedOpcodeIsRequestErrorAndClientStays) {
    wiretest::Client c;
    ASSERT_TRUE(c.Open(server_->Display(), GetParam()));
    for (std::uint8_t major : {0, 120, 126, 200}) {
        wiretest::ExpectError(c.Do(c.Make(major)), 1, 0, major);
    }
    c.Sync();
    EXPECT_TRUE(c.conn.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, BasicRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
