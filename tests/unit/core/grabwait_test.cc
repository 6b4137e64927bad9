// A GrabServer that has to wait is read again, byte for byte as the client
// sent it, once the grab ends: over a real connection, in both byte orders.
#include <csignal>

#include "base/protocol.h"
#include "core/property/atomrequests.h"
#include "unit/os/conn_fixture.h"

namespace conntest {
namespace {

class GrabWaitTest : public ConnFixture, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ConnFixture::SetUp();
        grabState = GrabNone;
        grabClient = nullptr;
        std::memset(grabWaiters, 0, sizeof grabWaiters);
        grabReleased = nullptr;
        // Left ignored, the listeners would signal our parent.
        OsSignal(SIGUSR1, SIG_DFL);
        ASSERT_TRUE(Listen());
        Connect(&holder_);
        peer_ = Connect(&waiter_);
        ASSERT_NE(holder_, nullptr);
        ASSERT_NE(waiter_, nullptr);
        waiter_->swapped = GetParam();
    }
    void TearDown() override {
        grabState = GrabNone;
        grabClient = nullptr;
        std::memset(grabWaiters, 0, sizeof grabWaiters);
        grabReleased = nullptr;
        ConnFixture::TearDown();
        OsSignal(SIGUSR1, SIG_DFL);
    }
    // A one-unit request in the waiter's byte order.
    std::string Short(CARD8 opcode) const {
        std::string r(4, '\0');
        r[0] = static_cast<char>(opcode);
        r[GetParam() ? 3 : 2] = 1;
        return r;
    }
    int ReadNext(Client* client) {
        for (int i = 0; i < 100; i++) {
            int r = StandardReadRequestFromClient(client);
            if (r != 0) return r;
            WaitReadable(ClientConnectionNumber(client), 20);
        }
        return 0;
    }
    Client* holder_ = nullptr;
    Client* waiter_ = nullptr;
    int peer_ = -1;
};

TEST_P(GrabWaitTest, WaitingGrabIsReadAgainUnchanged) {
    CARD8 grab[4] = {36, 0, 1, 0};
    holder_->requestBuffer = grab;
    holder_->reqLen = 1;
    ASSERT_EQ(ProcGrabServer(holder_), Success);

    std::string sent = Short(36) + Short(127);
    SendAll(peer_, sent);
    ASSERT_EQ(ReadNext(waiter_), 4);
    waiter_->sequence++;
    // What the swapped request table does before the handler runs.
    if (waiter_->swapped) std::swap(waiter_->requestBuffer[2], waiter_->requestBuffer[3]);
    ASSERT_EQ(ProcGrabServer(waiter_), Success);
    EXPECT_EQ(waiter_->sequence, 0u);
    EXPECT_EQ(grabClient, holder_);

    UngrabServer(holder_);
    ASSERT_EQ(ReadNext(waiter_), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(waiter_->requestBuffer), 4), sent.substr(0, 4));
    EXPECT_EQ(waiter_->reqLen, 1u);
    ASSERT_EQ(ReadNext(waiter_), 4);
    EXPECT_EQ(waiter_->requestBuffer[0], 127);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GrabWaitTest, ::testing::Bool());

} // namespace
} // namespace conntest
