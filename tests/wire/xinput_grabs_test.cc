// Device grabs, AllowDeviceEvents and the core-device requests over the
// wire in both byte orders, against a server with the test device.
#include <cstdlib>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wiretest::ExpectError;

constexpr std::uint8_t X_QueryExtension = 98;
constexpr std::uint8_t TestDevice = 2;
constexpr std::uint8_t KeyPressOffset = 1, KeyReleaseOffset = 2;
constexpr std::uint8_t X_ChangeKeyboardDevice = 11, X_ChangePointerDevice = 12, X_GrabDevice = 13,
                       X_UngrabDevice = 14, X_GrabDeviceKey = 15, X_UngrabDeviceKey = 16,
                       X_AllowDeviceEvents = 19;
// Core error codes, the same on any server; the extension's own errors count from errorBase_
// instead.
constexpr int BadValue = 2, BadAccess = 10, BadLength = 16;
constexpr std::uint16_t AnyModifier = 0x8000;
constexpr std::uint8_t CoreKeyboard = 0xFF;

// These tests work through requests alone, so no input channel is set up. Passive and active grabs
// outlive the request that made them, so a test should undo what it grabs before it ends.
class XInputGrabsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        setenv("XCORVANE_TEST_DEVICE", "1", 1);
        ServerSuite::SetUpTestSuite();
        unsetenv("XCORVANE_TEST_DEVICE");
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        ASSERT_NO_FATAL_FAILURE(Open(b_));
        std::string name = "XInputExtension";
        wire::Request q = a_.Make(X_QueryExtension);
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer answer = a_.Ask(q);
        ASSERT_TRUE(answer.reply && answer.reply->U8(8));
        major_ = answer.reply->U8(9);
        eventBase_ = answer.reply->U8(10);
        // The first error code of the extension, BadDevice, which the refused core-device changes
        // return.
        errorBase_ = answer.reply->U8(11);
    }

    // An event class is the device id above the event type. With an event base of 80, offset 1
    // gives 2 << 8 | 81 = 0x0251. The cast keeps the sum in one byte, clear of the id.
    std::uint32_t Class(std::uint8_t offset) const {
        return std::uint32_t{TestDevice} << 8 | static_cast<std::uint8_t>(eventBase_ + offset);
    }

    // The count of 2 must match the two classes at the end. Both modes are 1, asynchronous, so the
    // grab freezes nothing.
    wire::Request Grab(wiretest::Client& c, std::uint32_t time) {
        wire::Request r = c.Make(major_, X_GrabDevice).Put32(c.Root()).Put32(time).Put16(2);
        r.Put8(1).Put8(1).Put8(0).Put8(TestDevice).Put16(0);
        return r.Put32(Class(KeyPressOffset)).Put32(Class(KeyReleaseOffset));
    }

    wire::Request GrabKey(wiretest::Client& c, std::uint8_t key) {
        wire::Request r = c.Make(major_, X_GrabDeviceKey).Put32(c.Root()).Put16(1);
        r.Put16(AnyModifier).Put8(CoreKeyboard).Put8(TestDevice).Put8(key);
        return r.Put8(1).Put8(1).Put8(0).Put16(0).Put32(Class(KeyPressOffset));
    }

    // Key and grabbed device come in the opposite order to GrabKey's. Window, modifiers and key
    // must match the grab for it to be removed.
    wire::Request UngrabKey(wiretest::Client& c, std::uint8_t key) {
        wire::Request r = c.Make(major_, X_UngrabDeviceKey).Put32(c.Root()).Put16(AnyModifier);
        return r.Put8(CoreKeyboard).Put8(key).Put8(TestDevice).Put8(0).Put16(0);
    }

    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, eventBase_ = 0, errorBase_ = 0;
};

TEST_P(XInputGrabsTest, GrabStatusesArriveInTheClientsOrder) {
    wire::Answer mine = a_.Ask(Grab(a_, 0));
    ASSERT_TRUE(mine.reply);
    EXPECT_EQ(mine.reply->Raw(), wiretest::ReplyHead(a_, 0, X_GrabDevice).ZerosTo(32).Get());
    // A grab held by another client is no protocol error: the reply comes with status 1,
    // AlreadyGrabbed, in byte 8.
    wire::Answer theirs = b_.Ask(Grab(b_, 0));
    ASSERT_TRUE(theirs.reply);
    EXPECT_EQ(theirs.reply->Raw(),
              wiretest::ReplyHead(b_, 0, X_GrabDevice).U8(1).ZerosTo(32).Get());
    // Released by a time of now, in the client's order.
    EXPECT_FALSE(a_.Do(a_.Make(major_, X_UngrabDevice).Put32(0).Put8(TestDevice).Put8(0).Put16(0)));
    // Success here is what proves the ungrab worked, as an ungrab that is ignored raises no error
    // either.
    theirs = b_.Ask(Grab(b_, 0));
    ASSERT_TRUE(theirs.reply);
    EXPECT_EQ(theirs.reply->U8(8), 0);
    EXPECT_FALSE(b_.Do(b_.Make(major_, X_UngrabDevice).Put32(0).Put8(TestDevice).Put8(0).Put16(0)));
    // A count beyond the request.
    wire::Request shortList = a_.Make(major_, X_GrabDevice).Put32(a_.Root()).Put32(0).Put16(3);
    // Three classes are announced but one follows: 24 bytes sent where 20 + 12 = 32 are needed.
    shortList.Put8(1).Put8(1).Put8(0).Put8(TestDevice).Put16(0).Put32(Class(KeyPressOffset));
    ExpectError(a_.Do(shortList), BadLength, 0, major_);
}

TEST_P(XInputGrabsTest, PassiveKeyGrabsAreDecodedInTheClientsOrder) {
    // Key 7 lies just below the device's lowest keycode, 8.
    ExpectError(a_.Do(GrabKey(a_, 7)), BadValue, 0, major_);
    EXPECT_FALSE(a_.Do(GrabKey(a_, 40)));
    // The same key, modifiers and window are already taken by a_; once a_ lets go, the identical
    // request succeeds.
    ExpectError(b_.Do(GrabKey(b_, 40)), BadAccess, 0, major_);
    EXPECT_FALSE(a_.Do(UngrabKey(a_, 40)));
    EXPECT_FALSE(b_.Do(GrabKey(b_, 40)));
    EXPECT_FALSE(b_.Do(UngrabKey(b_, 40)));
}

TEST_P(XInputGrabsTest, AllowModeSixAndCoreDeviceChangesAreRefused) {
    // The modes run from 0 to 5, so 6 is the first value out of range.
    wire::Request allow = a_.Make(major_, X_AllowDeviceEvents).Put32(0).Put8(6).Put8(TestDevice);
    ExpectError(a_.Do(allow.Put16(0)), BadValue, 0, major_);
    ExpectError(a_.Do(a_.Make(major_, X_ChangeKeyboardDevice).Put8(TestDevice).Put8(0).Put16(0)),
                errorBase_, 0, major_);
    ExpectError(
        a_.Do(a_.Make(major_, X_ChangePointerDevice).Put8(1).Put8(0).Put8(TestDevice).Put8(0)),
        errorBase_, 0, major_);
    // 12 bytes instead of 8, so the length is refused before the device is considered.
    ExpectError(a_.Do(a_.Make(major_, X_ChangePointerDevice).Put32(0).Put32(0)), BadLength, 0,
                major_);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XInputGrabsTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
