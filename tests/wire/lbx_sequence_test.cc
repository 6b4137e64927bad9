// LBX ModifySequence over the wire, in both byte orders: the client's own
// count moves by the signed adjustment, backwards too, and every error and
// reply after it carries the moved number.
#include <cstdint>
#include <optional>
#include <string>

#include "requests.h"

namespace {

constexpr int BadLength = 16;
constexpr std::uint8_t X_GetInputFocus = 43;
constexpr std::uint8_t LbxModifySequence = 6;

class LbxSequenceTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        wire::Request q = a_.Make(98);
        const std::string name = "LBX";
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer a = a_.Ask(q);
        ASSERT_TRUE(a.reply && a.reply->U8(8)) << "no LBX";
        lbx_ = a.reply->U8(9);
    }
    // The next message, which must come.
    std::optional<wire::Message> Next() {
        std::optional<wire::Message> m;
        EXPECT_EQ(a_.conn.ReadMessage(m), wire::Status::Ok);
        return m;
    }

    wiretest::Client a_;
    std::uint8_t lbx_ = 0;
};

// The requests a fuzzer input sent: a rewind by two, then a ModifySequence
// of the wrong length.  The Length error and the reply after it answer
// requests numbered from the rewound count.
TEST_P(LbxSequenceTest, ABackwardAdjustmentNumbersTheRequestsAfterIt) {
    const std::uint16_t before = a_.conn.LastSequence();
    ASSERT_EQ(a_.conn.Send(a_.Make(lbx_, LbxModifySequence).Put32(0xfffffffe)), wire::Status::Ok);
    ASSERT_EQ(a_.conn.Send(a_.Make(lbx_, LbxModifySequence).Put32(2).Put32(0).Put32(0)),
              wire::Status::Ok);
    ASSERT_EQ(a_.conn.Send(a_.Make(X_GetInputFocus)), wire::Status::Ok);

    std::optional<wire::Message> error = Next();
    ASSERT_TRUE(error);
    wiretest::ExpectCode(error, BadLength, lbx_);
    EXPECT_EQ(error->MinorOpcode(), LbxModifySequence);
    EXPECT_EQ(error->Sequence(), static_cast<std::uint16_t>(before - 1));
    std::optional<wire::Message> reply = Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Kind(), wire::MessageKind::Reply);
    EXPECT_EQ(reply->Sequence(), before);
}

// Forwards: the numbers skipped are never answered.
TEST_P(LbxSequenceTest, AForwardAdjustmentSkipsNumbers) {
    const std::uint16_t before = a_.conn.LastSequence();
    ASSERT_EQ(a_.conn.Send(a_.Make(lbx_, LbxModifySequence).Put32(1000)), wire::Status::Ok);
    ASSERT_EQ(a_.conn.Send(a_.Make(X_GetInputFocus)), wire::Status::Ok);
    std::optional<wire::Message> reply = Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Kind(), wire::MessageKind::Reply);
    EXPECT_EQ(reply->Sequence(), static_cast<std::uint16_t>(before + 1001));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, LbxSequenceTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
