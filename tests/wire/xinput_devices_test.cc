// Extension-device requests and events over the wire in both byte orders,
// against a server with the test device and its input channel: the device
// list, OpenDevice's classes, the device state and motion history read in
// the client's order, and device events with their valuators swapped.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "requests.h"

namespace {

using wiretest::ExpectError;

constexpr std::uint8_t X_InternAtom = 16, X_QueryExtension = 98;
constexpr std::uint8_t TestDevice = 2;
// Offsets count from the event base the server assigns, except ClassTypeButtonGrab, which goes
// into the low byte of an event class as it is.
constexpr std::uint8_t ValuatorOffset = 0, ButtonPressOffset = 3, ButtonReleaseOffset = 4,
                       MotionOffset = 5, FocusInOffset = 6, StateNotifyOffset = 10,
                       KeyStateNotifyOffset = 13, ClassTypeButtonGrab = 7;
constexpr int BadLength = 16;

// The pid keeps test processes running side by side from sharing a socket path.
std::string InputPath() {
    static const std::string path = "/tmp/xc-wire-xidev-" + std::to_string(getpid()) + ".sock";
    return path;
}

// One server lasts for the whole suite, while SetUp opens two fresh clients for each test: a_ asks
// and fakes, b_ selects events and receives them. A test that presses a button must release it, or
// the next one meets a grabbed device.
class XInputDevicesTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        // The child inherits them; no other suite's server sees them.
        unlink(InputPath().c_str());
        // Set before the server starts, since a process gets its environment when it is created.
        // The unlink comes earlier still because binding a Unix socket to an existing path fails.
        setenv("XCORVANE_TEST_DEVICE", "1", 1);
        setenv("XCORVANE_TEST_INPUT", InputPath().c_str(), 1);
        ServerSuite::SetUpTestSuite();
        unsetenv("XCORVANE_TEST_DEVICE");
        unsetenv("XCORVANE_TEST_INPUT");
    }
    static void TearDownTestSuite() {
        ServerSuite::TearDownTestSuite();
        unlink(InputPath().c_str());
    }

    // The extension numbers are assigned by the server, so they are read from QueryExtension: byte
    // 8 says whether the extension is present, 9 is the major opcode, 10 the first event type. The
    // wrappers around Open matter because a fatal failure inside a helper returns only from that
    // helper.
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
        name = "XTEST";
        q = a_.Make(X_QueryExtension);
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        answer = a_.Ask(q);
        ASSERT_TRUE(answer.reply && answer.reply->U8(8));
        xtest_ = answer.reply->U8(9);
    }

    // The 1 asks for an existing atom only, so a name the server has never interned yields 0
    // instead of a new atom that would hide the mismatch.
    std::uint32_t Atom(const std::string& name) {
        wire::Request r = a_.Make(X_InternAtom, 1);
        r.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer answer = a_.Ask(r);
        EXPECT_TRUE(answer.reply);
        return answer.reply ? answer.reply->U32(8) : 0;
    }

    // A test-device event through the input channel, as its driver queues it.
    void Inject(std::uint8_t offset, std::uint8_t detail, const std::vector<std::int32_t>& values) {
        // The datagram is type, detail, a zero byte and the value count, then four bytes a value
        // in host order, whatever byte order the clients use. Two values make 4 + 8 = 12 bytes.
        std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(eventBase_ + offset), detail, 0,
                                       static_cast<std::uint8_t>(values.size())};
        for (std::int32_t v : values) {
            std::uint8_t b[4];
            std::memcpy(b, &v, 4);
            d.insert(d.end(), b, b + 4);
        }
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, InputPath().c_str());
        // An EXPECT, not an ASSERT, so that a failed send still reaches the close.
        EXPECT_EQ(
            sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
            static_cast<ssize_t>(d.size()));
        close(fd);
    }

    // Fits requests whose body is a device id and three unused bytes, here minors 3 and 30; the
    // whole request is 8 bytes.
    wire::Request DeviceRequest(std::uint8_t minor) {
        return a_.Make(major_, minor).Put8(TestDevice).Put8(0).Put16(0);
    }

    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, eventBase_ = 0, xtest_ = 0;
};

TEST_P(XInputDevicesTest, ListedRecordsAreInTheClientsOrder) {
    wire::Answer answer = a_.Ask(a_.Make(major_, 2));
    ASSERT_TRUE(answer.reply);
    const wire::Message& r = *answer.reply;
    int devices = r.U8(8);
    ASSERT_EQ(devices, 3);
    // Two cursors walk the reply: 8-byte device records from 32, then the class records of all
    // devices in the same order. With three devices the classes start at 32 + 24 = 56.
    std::size_t info = 32, classes = 32 + 8 * static_cast<std::size_t>(devices);
    bool found = false;
    for (int i = 0; i < devices; i++, info += 8) {
        int n = r.U8(info + 5);
        if (r.U8(info + 4) != TestDevice) {
            // Class records vary in size and carry their length in byte 1, so another device's
            // classes must be stepped over one by one to reach the test device's.
            for (int c = 0; c < n; c++)
                classes += r.U8(classes + 1);
            continue;
        }
        found = true;
        EXPECT_EQ(r.U32(info), Atom("KEYBOARD"));
        EXPECT_EQ(r.U8(info + 6), 2); // an extension device
        ASSERT_EQ(n, 3);
        // The key record takes 8 bytes and the button record 4, which puts the valuator record at
        // 12. Its axes follow an 8-byte head, 12 bytes each: resolution, minimum, maximum.
        EXPECT_EQ(r.U8(classes + 2), 8);
        EXPECT_EQ(r.U8(classes + 3), 255);
        EXPECT_EQ(r.U16(classes + 4), 248); // maximum - minimum + 1
        EXPECT_EQ(r.U16(classes + 8 + 2), 5);
        std::size_t v = classes + 12;
        EXPECT_EQ(r.U8(v + 1), 8 + 12 * 2);
        EXPECT_EQ(r.U8(v + 2), 2);
        EXPECT_EQ(r.U8(v + 3), 1); // absolute
        EXPECT_EQ(r.U32(v + 4), 64u);
        EXPECT_EQ(r.U32(v + 8), 1000u);
        EXPECT_EQ(r.U32(v + 12), 0u);
        EXPECT_EQ(r.U32(v + 16), 1000u);
        break;
    }
    EXPECT_TRUE(found);
}

TEST_P(XInputDevicesTest, OpenListsTheClassesWithOtherLast) {
    wire::Answer answer = a_.Ask(DeviceRequest(3));
    ASSERT_TRUE(answer.reply);
    std::uint8_t b = eventBase_;
    // Six pairs of class id and first event type make 12 bytes, hence a reply length of 3 words.
    // Comparing the raw bytes also requires the unused part of the head to be zero.
    EXPECT_EQ(answer.reply->Raw(), wiretest::ReplyHead(a_, 3, 3)
                                       .U8(6)
                                       .ZerosTo(32)
                                       .U8(0)
                                       .U8(b + 1)
                                       .U8(1)
                                       .U8(b + 3)
                                       .U8(2)
                                       .U8(b + 5)
                                       .U8(5)
                                       .U8(b + 6)
                                       .U8(4)
                                       .U8(b + 8)
                                       .U8(6)
                                       .U8(b + 10)
                                       .Get());
    // One word too many: the request is 12 bytes where OpenDevice takes 8.
    ExpectError(a_.Do(a_.Make(major_, 3).Put32(TestDevice).Put32(0)), BadLength, 0, major_);
}

TEST_P(XInputDevicesTest, StateAndHistoryAfterQueuedMotion) {
    // Four different bytes expose a missed swap, which would read 0x04030201; -2 checks that a
    // negative value keeps its bits, as 0xFFFFFFFE.
    Inject(MotionOffset, 0, {0x01020304, -2});
    // The channel is read when the server next wakes.
    bool seen = false;
    // Sending does not wait for the server, so the state is polled, up to 100 times 20 ms.
    for (int tries = 0; tries < 100; tries++) {
        wire::Answer answer = a_.Ask(DeviceRequest(30));
        ASSERT_TRUE(answer.reply);
        const wire::Message& r = *answer.reply;
        ASSERT_EQ(r.U8(8), 3);
        // Key and button states take 36 bytes each, so the valuator state begins at 104. Its
        // length is a 4-byte head plus two values, 12.
        std::size_t v = 32 + 36 + 36;
        EXPECT_EQ(r.U8(v), 2);
        EXPECT_EQ(r.U8(v + 1), 12);
        if (r.U32(v + 4) == 0x01020304u) {
            EXPECT_EQ(r.U32(v + 8), 0xFFFFFFFEu);
            EXPECT_EQ(r.U8(32 + 36 + 2), 5);
            seen = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(seen);
    wire::Answer history =
        a_.Ask(a_.Make(major_, 10).Put32(1).Put32(0).Put8(TestDevice).Put8(0).Put16(0));
    ASSERT_TRUE(history.reply);
    const wire::Message& h = *history.reply;
    // Must stop the test on zero records, because the unsigned count minus one below would wrap.
    // Each record is a time and two axis values, 3 words, and the injected motion is expected in
    // the last one.
    ASSERT_GE(h.U32(8), 1u);
    EXPECT_EQ(h.U8(12), 2);
    EXPECT_EQ(h.U8(13), 1);
    EXPECT_EQ(h.U32(4), 3 * h.U32(8));
    std::size_t last = 32 + 12 * (h.U32(8) - 1);
    EXPECT_EQ(h.U32(last + 4), 0x01020304u);
    EXPECT_EQ(h.U32(last + 8), 0xFFFFFFFEu);
    // A start after now: nothing.
    wire::Answer none = a_.Ask(a_.Make(major_, 10)
                                   .Put32(h.U32(32 + 0) + 600000)
                                   .Put32(0)
                                   .Put8(TestDevice)
                                   .Put8(0)
                                   .Put16(0));
    // The start lies 600000 ms past the first record's own time stamp, so it is in server time. An
    // empty range is a normal reply with no records, not an error.
    ASSERT_TRUE(none.reply);
    EXPECT_EQ(none.reply->U32(8), 0u);
    EXPECT_EQ(none.reply->U32(4), 0u);
}

TEST_P(XInputDevicesTest, FakedDeviceMotionArrivesSwapped) {
    // Selected on the root: the motion climbs from wherever the pointer is.
    std::uint32_t motion = TestDevice << 8 | (eventBase_ + MotionOffset);
    // b_ has to select before a_ fakes the motion, as events are not delivered to later
    // selections.
    wire::Request select = b_.Make(major_, 6).Put32(b_.Root()).Put16(1).Put16(0).Put32(motion);
    EXPECT_FALSE(b_.Do(select));
    // FakeInput carries two 32-byte events here: the motion, with the device id in its last byte,
    // and a valuator event with count 2, first axis 0 and the values from byte 8.
    wire::Request fake = a_.Make(xtest_, 2);
    fake.Put8(eventBase_ + MotionOffset).Put8(0).PutBytes(wire::Bytes(29)).Put8(TestDevice);
    fake.Put8(eventBase_ + ValuatorOffset).Put8(TestDevice).Put16(0).Put16(0).Put8(2).Put8(0);
    fake.Put32(0x0A0B0C0D).Put32(7).PutBytes(wire::Bytes(16));
    EXPECT_FALSE(a_.Do(fake));
    auto moves = wiretest::TakeEvents(b_, eventBase_ + MotionOffset);
    auto vals = wiretest::TakeEvents(b_, eventBase_ + ValuatorOffset);
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(vals.size(), 1u);
    // The high bit of the device byte flags that more events follow, so it is masked off before
    // the id is compared.
    EXPECT_EQ(moves[0].U8(31) & 0x7F, TestDevice);
    EXPECT_EQ(moves[0].U32(8), b_.Root());
    EXPECT_EQ(vals[0].U8(1), TestDevice);
    EXPECT_EQ(vals[0].U8(6), 2);
    EXPECT_EQ(vals[0].U8(7), 0);
    EXPECT_EQ(vals[0].U32(8), 0x0A0B0C0Du);
    EXPECT_EQ(vals[0].U32(12), 7u);
}

TEST_P(XInputDevicesTest, GrabFocusBurstArrivesSwapped) {
    // On the root: the press's implicit grab moves the device's focus there.
    std::uint8_t b = eventBase_;
    auto cls = [&](int offset) {
        return static_cast<std::uint32_t>(TestDevice << 8 | (b + offset));
    };
    std::vector<std::uint32_t> classes = {cls(ButtonPressOffset), cls(ButtonReleaseOffset),
                                          cls(FocusInOffset), cls(StateNotifyOffset),
                                          std::uint32_t{TestDevice} << 8 | ClassTypeButtonGrab};
    wire::Request select = b_.Make(major_, 6).Put32(b_.Root());
    select.Put16(static_cast<std::uint16_t>(classes.size())).Put16(0);
    for (std::uint32_t c : classes)
        select.Put32(c);
    EXPECT_FALSE(b_.Do(select));
    Inject(ButtonPressOffset, 1, {0x01020304, -3});
    std::vector<wire::Message> got;
    // The events may arrive in separate reads, so they are gathered until both are there or the
    // tries run out.
    for (int tries = 0; tries < 100 && got.size() < 2; tries++) {
        auto more = wiretest::TakeEvents(b_, b + StateNotifyOffset);
        got.insert(got.end(), more.begin(), more.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The device state does not fit one event. The first StateNotify has the 5 buttons and both
    // valuators, the second the keys; the key bitmap is 32 bytes, of which StateNotify holds 4 and
    // the one KeyStateNotify the other 28.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].U8(1), TestDevice);
    EXPECT_EQ(got[0].U8(9), 5);
    EXPECT_EQ(got[0].U8(10), 2);
    EXPECT_EQ(got[0].U32(20), 0x01020304u);
    EXPECT_EQ(got[0].U32(24), 0xFFFFFFFDu);
    EXPECT_EQ(got[1].U8(1), TestDevice | 0x80);
    EXPECT_EQ(got[1].U8(8), 247); // maximum - minimum here
    EXPECT_EQ(wiretest::TakeEvents(b_, b + KeyStateNotifyOffset).size(), 1u);
    auto focus = wiretest::TakeEvents(b_, b + FocusInOffset);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].U32(8), b_.Root());
    // The last release ends the grab.
    Inject(ButtonReleaseOffset, 1, {});
    // Byte 72 is the first of the button bitmap, where button 1 is bit 1. It turning 0 shows that
    // the server has handled the release; if it never does, the loop just ends and the count below
    // decides.
    for (int tries = 0; tries < 100; tries++) {
        wire::Answer state = a_.Ask(DeviceRequest(30));
        ASSERT_TRUE(state.reply);
        if (state.reply->U8(32 + 36 + 4) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(wiretest::TakeEvents(b_, b + ButtonReleaseOffset).size(), 1u);
}

// Both byte orders run against the same server, since the suite is set up once for all its
// parameters.
INSTANTIATE_TEST_SUITE_P(BothOrders, XInputDevicesTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
