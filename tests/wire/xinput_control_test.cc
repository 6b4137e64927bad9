// An extension device's focus, mode, valuators, resolution control,
// mappings and feedbacks over the wire in both byte orders, against the
// test device; its feedback procedures' log tells what they were given.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "requests.h"

namespace {

using wiretest::ExpectError;

constexpr std::uint8_t X_QueryExtension = 98;
constexpr std::uint8_t TestDevice = 2;
// These are offsets from the event base, and the two below from the error base. Both bases are
// learnt in SetUp, so sums such as eventBase_ + offset are formed at run time.
constexpr std::uint8_t ButtonPressOffset = 3, ButtonReleaseOffset = 4, FocusInOffset = 6,
                       FocusOutOffset = 7, MappingNotifyOffset = 11;
constexpr std::uint8_t BadDeviceOffset = 0, BadModeOffset = 2;
constexpr int BadValue = 2, BadMatch = 8, BadLength = 16;

// One server per suite, its test device shaped by the suite.
class DeviceSuite : public wiretest::ServerSuite {
  protected:
    // The variables are set just for the time the base class takes to set the suite up, and
    // removed afterwards so that a later suite does not inherit this shape. The process id and tag
    // keep the paths of parallel runs and of the suites apart.
    static void StartWith(const char* shape, const std::string& tag) {
        Paths() = {"/tmp/xc-wire-xictl-" + tag + std::to_string(getpid()) + ".sock",
                   "/tmp/xc-wire-xictl-" + tag + std::to_string(getpid()) + ".log"};
        // A socket cannot be bound to a path that still exists, and an old log would show up as
        // lines heard in this run.
        unlink(Paths()[0].c_str());
        unlink(Paths()[1].c_str());
        setenv("XCORVANE_TEST_DEVICE", shape, 1);
        setenv("XCORVANE_TEST_INPUT", Paths()[0].c_str(), 1);
        setenv("XCORVANE_TEST_DEVICE_LOG", Paths()[1].c_str(), 1);
        ServerSuite::SetUpTestSuite();
        unsetenv("XCORVANE_TEST_DEVICE");
        unsetenv("XCORVANE_TEST_INPUT");
        unsetenv("XCORVANE_TEST_DEVICE_LOG");
    }
    static void Stop() {
        ServerSuite::TearDownTestSuite();
        // The files go after the server's teardown, when it no longer has a use for them.
        unlink(Paths()[0].c_str());
        unlink(Paths()[1].c_str());
    }
    // The suites share this one vector and run one after another; each StartWith replaces the
    // paths of the suite before. A function-local static is also built on first use, whatever the
    // order of initialisation.
    static std::vector<std::string>& Paths() {
        static std::vector<std::string> paths;
        return paths;
    }

    // a_ makes the requests and b_ mostly listens, so that events are seen to reach a client other
    // than the one that caused them. The tests share the suite's server, so a setting one test
    // changes is still there for the next, and several tests put it back.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        ASSERT_NO_FATAL_FAILURE(Open(b_));
        std::string name = "XInputExtension";
        wire::Request q = a_.Make(X_QueryExtension);
        // The name has 15 characters. The length field says so, while Pad brings the request to a
        // whole number of words.
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer answer = a_.Ask(q);
        ASSERT_TRUE(answer.reply && answer.reply->U8(8));
        // Bytes 9 to 11 of the reply hold the major opcode, the first event code and the first
        // error code.
        major_ = answer.reply->U8(9);
        eventBase_ = answer.reply->U8(10);
        errorBase_ = answer.reply->U8(11);
    }

    // The log's lines written since the last call.
    std::vector<std::string> Heard() {
        // The round trip makes sure the server has dealt with a_'s earlier requests, so their log
        // lines are there to be read.
        a_.Sync();
        std::ifstream in(Paths()[1]);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The whole file is read each time and the first seen_ lines are skipped, which relies on
        // the log only growing. seen_ starts at 0 in each test while the log lasts for the suite,
        // so a test first calls Heard() once to discard the lines of earlier tests.
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(seen_), lines.end());
        seen_ = lines.size();
        return fresh;
    }

    // A test-device button through the input channel.
    void Inject(std::uint8_t offset, std::uint8_t detail) {
        // The channel takes the absolute event code, so the base is added here; the detail byte is
        // the button number.
        std::uint8_t d[4] = {static_cast<std::uint8_t>(eventBase_ + offset), detail, 0, 0};
        // With a datagram socket one sendto is one whole message, so no framing or lasting
        // connection is needed. The server picks it up independently of the client connections,
        // and a caller has to wait for the event before relying on it.
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, Paths()[0].c_str());
        EXPECT_EQ(sendto(fd, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
                  static_cast<ssize_t>(sizeof d));
        close(fd);
    }

    void Select(wiretest::Client& c, std::vector<std::uint8_t> offsets) {
        wire::Request select = c.Make(major_, 6).Put32(c.Root());
        select.Put16(static_cast<std::uint16_t>(offsets.size())).Put16(0);
        // An event class packs the device id above the event code. With an event base of 80,
        // FocusInOffset would give 2 << 8 | 86 = 0x256.
        for (std::uint8_t o : offsets)
            select.Put32(std::uint32_t{TestDevice} << 8 | (eventBase_ + o));
        EXPECT_FALSE(c.Do(select));
    }

    // Several requests share this body, a device id and three bytes of padding, and differ in the
    // minor alone.
    wire::Request DeviceRequest(std::uint8_t minor) {
        return a_.Make(major_, minor).Put8(TestDevice).Put8(0).Put16(0);
    }

    wiretest::Client a_, b_;
    std::uint8_t major_ = 0, eventBase_ = 0, errorBase_ = 0;
    std::size_t seen_ = 0;
};

class XInputControlTest : public DeviceSuite {
  protected:
    static void SetUpTestSuite() { StartWith("1", "c"); }
    static void TearDownTestSuite() { Stop(); }

    wire::Request ResolutionChange(std::vector<std::uint32_t> values) {
        wire::Request r = a_.Make(major_, 35).Put16(1).Put8(TestDevice).Put8(0);
        // The record length covers its own 8-byte head, so two values give 16. It is derived from
        // the same vector as the count, and tests that need the two to disagree build the request
        // by hand.
        r.Put16(1).Put16(static_cast<std::uint16_t>(8 + 4 * values.size()));
        r.Put8(0).Put8(static_cast<std::uint8_t>(values.size())).Put16(0);
        for (std::uint32_t v : values)
            r.Put32(v);
        return r;
    }

    // Returns three pairs, one value per axis in each: the current resolutions, then the minima,
    // then the maxima.
    std::vector<std::uint32_t> Resolutions() {
        wire::Answer answer = a_.Ask(a_.Make(major_, 34).Put16(1).Put8(TestDevice).Put8(0));
        EXPECT_TRUE(answer.reply);
        if (!answer.reply) return {};
        const wire::Message& r = *answer.reply;
        // The length is in words: 2 for the record's head and 3 values for each of 2 axes, 8 in
        // all. The record gives the same size in bytes, 8 + 24 = 32.
        EXPECT_EQ(r.U32(4), 2u + 3 * 2);
        EXPECT_EQ(r.U16(32), 1);
        EXPECT_EQ(r.U16(34), 8 + 12 * 2);
        EXPECT_EQ(r.U32(36), 2u);
        std::vector<std::uint32_t> values;
        for (std::size_t i = 0; i < 6; i++)
            values.push_back(r.U32(40 + 4 * i));
        return values;
    }
};

TEST_P(XInputControlTest, FocusFollowsEachRevertModeWithFocusEvents) {
    Select(b_, {FocusInOffset, FocusOutOffset});
    struct Case {
        std::uint32_t focus;
        std::uint8_t revert;
        std::uint32_t reported;
    };
    // 0, 1 and 3 are the protocol's special focus values None, PointerRoot and FollowKeyboard, and
    // must be reported as such, not as windows. With the root window the revert mode is 2, Parent.
    const Case cases[] = {{b_.Root(), 2, b_.Root()}, {0, 0, 0}, {1, 1, 1}, {3, 3, 3}};
    for (const Case& c : cases) {
        // The zero after the focus is CurrentTime, so the change cannot be dropped for carrying an
        // old timestamp.
        wire::Request set = a_.Make(major_, 21).Put32(c.focus).Put32(0).Put8(c.revert);
        EXPECT_FALSE(a_.Do(set.Put8(TestDevice).Put16(0)));
        wire::Answer answer = a_.Ask(DeviceRequest(20));
        ASSERT_TRUE(answer.reply);
        EXPECT_EQ(answer.reply->U32(8), c.reported);
        EXPECT_EQ(answer.reply->U8(16), c.revert);
    }
    // The events of the four changes have piled up by now. At least one of each kind is required,
    // without fixing how many a change causes.
    EXPECT_FALSE(wiretest::TakeEvents(b_, eventBase_ + FocusInOffset).empty());
    EXPECT_FALSE(wiretest::TakeEvents(b_, eventBase_ + FocusOutOffset).empty());
    // Revert mode 7 is outside the range. The error's value field is expected to be 0, not the 7.
    wire::Request bad = a_.Make(major_, 21).Put32(b_.Root()).Put32(0).Put8(7);
    ExpectError(a_.Do(bad.Put8(TestDevice).Put16(0)), BadValue, 0, major_);
    // The core keyboard is no extension device.
    wire::Answer core = a_.Ask(a_.Make(major_, 20).Put8(1).Put8(0).Put16(0));
    ExpectError(core.error, errorBase_ + BadDeviceOffset, 0, major_);
}

TEST_P(XInputControlTest, ModeIsStoredAndValuatorsAreRefused) {
    // The mode is set to 0 here and not assumed, because the run ends with mode 1 and the other
    // byte order's run uses the same server.
    wire::Answer answer = a_.Ask(a_.Make(major_, 5).Put8(TestDevice).Put8(0).Put16(0));
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->U8(8), 0);
    wire::Answer state = a_.Ask(DeviceRequest(30));
    ASSERT_TRUE(state.reply);
    // The state records follow the 32-byte reply head: 36 bytes for the keys, 36 for the buttons,
    // then the valuators, whose fourth byte is the mode.
    EXPECT_EQ(state.reply->U8(32 + 36 + 36 + 3), 0);
    answer = a_.Ask(a_.Make(major_, 5).Put8(TestDevice).Put8(2).Put16(0));
    ExpectError(answer.error, errorBase_ + BadModeOffset, 0, major_);
    answer = a_.Ask(a_.Make(major_, 5).Put8(TestDevice).Put8(1).Put16(0));
    ASSERT_TRUE(answer.reply);

    auto valuators = [&](std::uint8_t first, std::uint8_t count) {
        wire::Request r = a_.Make(major_, 33).Put8(TestDevice).Put8(first).Put8(count).Put8(0);
        for (int i = 0; i < count; i++)
            r.Put32(0x01020304);
        return a_.Ask(r);
    };
    // The range 0 to 1 fits the two axes, so the request is well formed and fails because the
    // device does not let its valuators be set.
    ExpectError(valuators(0, 2).error, BadMatch, 0, major_);
    // First 1 and count 2 would reach a third axis. BadValue in place of BadMatch shows that the
    // range is checked first.
    ExpectError(valuators(1, 2).error, BadValue, 0, major_);
    // The count promises two values and one is sent.
    wire::Request shortOne = a_.Make(major_, 33).Put8(TestDevice).Put8(0).Put8(2).Put8(0);
    ExpectError(a_.Ask(shortOne.Put32(1)).error, BadLength, 0, major_);
}

TEST_P(XInputControlTest, ResolutionsChangeOnlyWhenEveryOneIsInRange) {
    EXPECT_EQ(Resolutions(), (std::vector<std::uint32_t>{1000, 1000, 100, 100, 1000, 1000}));
    // The last one is past its axis's maximum: none is stored.
    ExpectError(a_.Ask(ResolutionChange({500, 2000})).error, BadValue, 2000, major_);
    // A negative one is a large unsigned value.
    ExpectError(a_.Ask(ResolutionChange({500, 0xFFFFFFFF})).error, BadValue, 0xFFFFFFFF, major_);
    // 500 was valid and came first in both refused requests, so finding 1000 here shows that no
    // value is stored before the whole set has been checked.
    EXPECT_EQ(Resolutions()[0], 1000u);
    wire::Answer ok = a_.Ask(ResolutionChange({500, 600}));
    ASSERT_TRUE(ok.reply);
    EXPECT_EQ(ok.reply->U8(8), 0);
    EXPECT_EQ(Resolutions(), (std::vector<std::uint32_t>{500, 600, 100, 100, 1000, 1000}));
    // Puts the initial values back, which the first check of this test needs when it runs in the
    // other byte order.
    EXPECT_TRUE(a_.Ask(ResolutionChange({1000, 1000})).reply);
    // Three resolutions for two axes, and a record too short for its count.
    ExpectError(a_.Ask(ResolutionChange({1, 2, 3})).error, BadValue, 0, major_);
    // The record claims 16 bytes and two values, but just one value follows its 8-byte head.
    wire::Request cut = a_.Make(major_, 35).Put16(1).Put8(TestDevice).Put8(0);
    ExpectError(a_.Ask(cut.Put16(1).Put16(16).Put8(0).Put8(2).Put16(0).Put32(500)).error, BadLength,
                0, major_);
    // Control 2 is not the resolution control. Its record is complete, so the control number is
    // what is refused.
    wire::Request other = a_.Make(major_, 35).Put16(2).Put8(TestDevice).Put8(0);
    ExpectError(a_.Ask(other.Put16(2).Put16(8).Put32(0)).error, BadValue, 0, major_);
    ExpectError(a_.Ask(a_.Make(major_, 34).Put16(2).Put8(TestDevice).Put8(0)).error, BadValue, 0,
                major_);
}

// Lengths that depend on the control, the feedback class or a mapping's
// counts are checked after the device and those fields.
TEST_P(XInputControlTest, LengthsOfTheirOwnComeAfterTheDeviceAndTheControl) {
    constexpr std::uint8_t NoDevice = 200;
    const int badDevice = errorBase_ + BadDeviceOffset;
    struct Case {
        const char* what;
        wire::Request request;
        int error;
    };
    // Each request breaks two rules at once, and the error tells which check comes first. In four
    // of them the device does not exist and BadDevice must win over the bad length; in the other
    // the device is real and the unknown control must win.
    const Case cases[] = {
        {"a resolution record short of its count, no device",
         a_.Make(major_, 35)
             .Put16(1)
             .Put8(NoDevice)
             .Put8(0)
             .Put16(1)
             .Put16(16)
             .Put8(0)
             .Put8(2)
             .Put16(0),
         badDevice},
        {"another control, longer than a resolution record",
         a_.Make(major_, 35).Put16(2).Put8(TestDevice).Put8(0).Put16(2).Put16(12).Put32(0).Put32(0),
         BadValue},
        {"key syms short of the counts, no device",
         a_.Make(major_, 25).Put8(NoDevice).Put8(20).Put8(2).Put8(1).Put32(1), badDevice},
        {"modifier keys short of the count, no device",
         a_.Make(major_, 27).Put8(NoDevice).Put8(1).Put16(0), badDevice},
        {"a keyboard feedback record cut short, no device",
         a_.Make(major_, 23).Put32(1).Put8(NoDevice).Put8(0).Put16(0).Put8(0).Put8(0).Put16(8),
         badDevice},
    };
    // The trace names the case in a failure message, which would otherwise point to the same line
    // for each of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectError(a_.Do(c.request), c.error, 0, major_);
    }
}

TEST_P(XInputControlTest, KeyMappingRangeAndOneNotify) {
    auto get = [&](std::uint8_t first, std::uint8_t count) {
        return a_.Ask(a_.Make(major_, 24).Put8(TestDevice).Put8(first).Put8(count).Put8(0));
    };
    // Keys run from 8 to 255, so 248 is the largest count from key 8. With one sym per key the
    // reply is 248 words long.
    wire::Answer all = get(8, 248);
    ASSERT_TRUE(all.reply);
    EXPECT_EQ(all.reply->U8(8), 1);
    EXPECT_EQ(all.reply->U32(4), 248u);
    // 8 + 249 ends past key 255, and the error reports the count. In the next check the first key
    // is what is wrong, so that is the value reported.
    ExpectError(get(8, 249).error, BadValue, 249, major_);
    ExpectError(get(7, 1).error, BadValue, 7, major_);

    Select(b_, {MappingNotifyOffset});
    // After the first key come syms per key (1) and then the number of keys (2), so 0x61 goes to
    // key 20 and the other sym to key 21. The width of one sym per key, checked above, stays as it
    // was.
    wire::Request change = a_.Make(major_, 25).Put8(TestDevice).Put8(20).Put8(1).Put8(2);
    EXPECT_FALSE(a_.Do(change.Put32(0x61).Put32(0x0A0B0C0D)));
    auto notes = wiretest::TakeEvents(b_, eventBase_ + MappingNotifyOffset);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].U8(1), TestDevice);
    // 1 marks a keyboard mapping, followed by the first key and the key count of the change.
    EXPECT_EQ(notes[0].U8(4), 1);
    EXPECT_EQ(notes[0].U8(5), 20);
    EXPECT_EQ(notes[0].U8(6), 2);
    wire::Answer got = get(20, 2);
    ASSERT_TRUE(got.reply);
    EXPECT_EQ(got.reply->U32(32), 0x61u);
    EXPECT_EQ(got.reply->U32(36), 0x0A0B0C0Du);
    // Past the last key, and a count the syms do not fill.
    wire::Request past = a_.Make(major_, 25).Put8(TestDevice).Put8(255).Put8(1).Put8(2);
    ExpectError(a_.Do(past.Put32(1).Put32(2)), BadValue, 255, major_);
    wire::Request wrong = a_.Make(major_, 25).Put8(TestDevice).Put8(20).Put8(1).Put8(2);
    ExpectError(a_.Do(wrong.Put32(1)), BadLength, 0, major_);
    // Neither refused request may announce a change. TakeEvents above has already removed the note
    // of the successful one.
    EXPECT_TRUE(wiretest::TakeEvents(b_, eventBase_ + MappingNotifyOffset).empty());
}

TEST_P(XInputControlTest, ModifierMappingClearsAndCanBeRestored) {
    Select(b_, {MappingNotifyOffset});
    // Zero keys per modifier is a valid mapping that leaves the eight modifiers without a key, so
    // no key bytes follow.
    wire::Answer none = a_.Ask(a_.Make(major_, 27).Put8(TestDevice).Put8(0).Put16(0));
    ASSERT_TRUE(none.reply);
    EXPECT_EQ(none.reply->U8(8), 0);
    wire::Answer map = a_.Ask(DeviceRequest(26));
    ASSERT_TRUE(map.reply);
    EXPECT_EQ(map.reply->U8(8), 0);
    EXPECT_EQ(map.reply->U32(4), 0u);
    auto notes = wiretest::TakeEvents(b_, eventBase_ + MappingNotifyOffset);
    ASSERT_EQ(notes.size(), 1u);
    // 0 marks a modifier mapping, as opposed to the 1 of a keyboard mapping.
    EXPECT_EQ(notes[0].U8(4), 0);
    // Key 8 as Shift again; key 7 is outside the device's keys.
    wire::Request shift = a_.Make(major_, 27).Put8(TestDevice).Put8(1).Put16(0);
    // One key per modifier means eight bytes, one for each modifier, Shift first. The seven zeros
    // mean no key.
    wire::Answer back = a_.Ask(shift.Put8(8).PutBytes(wire::Bytes(7)));
    ASSERT_TRUE(back.reply);
    EXPECT_EQ(back.reply->U8(8), 0);
    wire::Request bad = a_.Make(major_, 27).Put8(TestDevice).Put8(1).Put16(0);
    ExpectError(a_.Ask(bad.Put8(7).PutBytes(wire::Bytes(7))).error, BadValue, 7, major_);
    map = a_.Ask(DeviceRequest(26));
    ASSERT_TRUE(map.reply);
    // Still one key per modifier with key 8 in front: the refused request has changed nothing, and
    // later tests find Shift in place.
    EXPECT_EQ(map.reply->U8(8), 1);
    EXPECT_EQ(map.reply->U8(32), 8);
}

TEST_P(XInputControlTest, ButtonMappingRefusesRepeatsAndIsBusyUnderAHeldButton) {
    auto set = [&](std::vector<std::uint8_t> map) {
        wire::Request r = a_.Make(major_, 29).Put8(TestDevice);
        r.Put8(static_cast<std::uint8_t>(map.size())).Put16(0).PutBytes(map).Pad();
        return a_.Ask(r);
    };
    // Physical buttons may not share a logical number. The error reports the repeated one.
    ExpectError(set({1, 2, 2, 4, 5}).error, BadValue, 2, major_);
    // A map must have an entry for each of the five buttons; here the count, 4, is reported.
    ExpectError(set({1, 2, 3, 4}).error, BadValue, 4, major_);
    Select(b_, {MappingNotifyOffset, ButtonPressOffset});
    Inject(ButtonPressOffset, 2);
    bool down = false;
    // The press arrives by the input channel and not in step with the requests, so it is awaited
    // for up to about two seconds. Without the wait the next request could find no button down.
    for (int tries = 0; tries < 100 && !down; tries++) {
        down = !wiretest::TakeEvents(b_, eventBase_ + ButtonPressOffset).empty();
        if (!down) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(down);
    // Swapping 2 and 3 would change the entry of the held button 2. The answer is a reply with
    // status 1, not an error, and neither the map nor the listener may notice.
    wire::Answer busy = set({1, 3, 2, 4, 5});
    ASSERT_TRUE(busy.reply);
    EXPECT_EQ(busy.reply->U8(8), 1);
    EXPECT_TRUE(wiretest::TakeEvents(b_, eventBase_ + MappingNotifyOffset).empty());
    wire::Answer map = a_.Ask(DeviceRequest(28));
    ASSERT_TRUE(map.reply);
    EXPECT_EQ(map.reply->U8(8), 5);
    // Byte 33 is the entry of button 2, still 2. Five entries are padded to eight bytes, so byte
    // 37 is the first of the padding.
    EXPECT_EQ(map.reply->U8(33), 2);
    EXPECT_EQ(map.reply->U8(37), 0); // padding
    // Button 2 keeps its entry: the change goes through.
    wire::Answer ok = set({5, 2, 3, 4, 1});
    ASSERT_TRUE(ok.reply);
    EXPECT_EQ(ok.reply->U8(8), 0);
    EXPECT_EQ(wiretest::TakeEvents(b_, eventBase_ + MappingNotifyOffset).size(), 1u);
    // Restores the identity map while button 2 is still down, which is allowed for the same
    // reason: its entry does not change.
    EXPECT_TRUE(set({1, 2, 3, 4, 5}).reply);
    // The button has to come up again, or the next run on this server would start with it held.
    Inject(ButtonReleaseOffset, 2);
}

TEST_P(XInputControlTest, NoFeedbacksIsBadMatch) {
    // This suite's device is started with the shape "1", which gives it no feedbacks to report.
    ExpectError(a_.Ask(DeviceRequest(22)).error, BadMatch, 0, major_);
}

// A keyboard and a bell feedback, made bell first.
class XInputKbdFeedbackTest : public DeviceSuite {
  protected:
    static void SetUpTestSuite() { StartWith("feedbacks=bk", "k"); }
    static void TearDownTestSuite() { Stop(); }

    // Unnamed fields default to 0 and are sent all the same; the mask decides which of them the
    // server acts on. A test can thus send a field without its bit, or a bit with a zero value.
    struct KbdChange {
        std::uint32_t mask;
        std::uint8_t key = 0, mode = 0;
        std::int8_t click = 0, percent = 0;
        std::int16_t pitch = 0, duration = 0;
        std::uint32_t leds = 0, values = 0;
    };
    std::optional<wire::Message> Change(const KbdChange& c) {
        wire::Request r = a_.Make(major_, 23).Put32(c.mask).Put8(TestDevice).Put8(0).Put16(0);
        r.Put8(0).Put8(0).Put16(32).Put8(c.key).Put8(c.mode);
        // Signed fields are sent as their two's complement bits, so a click of -1 goes out as
        // 0xFF, the request for the default.
        r.Put8(static_cast<std::uint8_t>(c.click)).Put8(static_cast<std::uint8_t>(c.percent));
        r.Put16(static_cast<std::uint16_t>(c.pitch)).Put16(static_cast<std::uint16_t>(c.duration));
        return a_.Do(r.Put32(c.leds).Put32(c.values));
    }
    // The pitch and duration are sent as -1 but take effect only if the mask selects them. The
    // tests pass mask 0x02, which selects the percent alone.
    std::optional<wire::Message> ChangeBell(std::uint32_t mask, std::int8_t percent) {
        wire::Request r = a_.Make(major_, 23).Put32(mask).Put8(TestDevice).Put8(5).Put16(0);
        r.Put8(5)
            .Put8(0)
            .Put16(12)
            .Put8(static_cast<std::uint8_t>(percent))
            .PutBytes(wire::Bytes(3));
        return a_.Do(r.Put16(0xFFFF).Put16(0xFFFF));
    }
    wire::Message Feedbacks() {
        wire::Answer answer = a_.Ask(DeviceRequest(22));
        EXPECT_TRUE(answer.reply);
        // Without a reply every field reads as 0.
        return answer.reply ? *answer.reply : wire::Message(a_.Order(), {});
    }
    std::optional<wire::Message> Bell(std::uint8_t cls, std::int8_t percent) {
        // The byte after the device is the feedback id, fixed at 0 here; the test of an unknown id
        // builds its own request.
        return a_.Do(a_.Make(major_, 32)
                         .Put8(TestDevice)
                         .Put8(0)
                         .Put8(cls)
                         .Put8(static_cast<std::uint8_t>(percent)));
    }
};

TEST_P(XInputKbdFeedbackTest, KeyboardFirstThenBellInTheClientsOrder) {
    wire::Message r = Feedbacks();
    EXPECT_EQ(r.U16(8), 2);
    // The records take 52 bytes for the keyboard and 12 for the bell, 64 in all or 16 words, so
    // the bell's starts at byte 84.
    EXPECT_EQ(r.U32(4), 16u); // 64 bytes
    std::size_t k = 32, b = 32 + 52;
    EXPECT_EQ(r.U8(k), 0);
    EXPECT_EQ(r.U16(k + 2), 52);
    EXPECT_EQ(r.U16(k + 4), 400);
    EXPECT_EQ(r.U16(k + 6), 100);
    EXPECT_EQ(r.U32(k + 12), r.U32(k + 8)); // the LEDs that are on
    EXPECT_EQ(r.U8(b), 5);
    EXPECT_EQ(r.U16(b + 2), 12);
    EXPECT_EQ(r.U8(b + 4), 50);
    EXPECT_EQ(r.U16(b + 8), 400);
    EXPECT_EQ(r.U16(b + 10), 100);
}

TEST_P(XInputKbdFeedbackTest, RefusedFieldsLeaveTheWholeChangeUnapplied) {
    EXPECT_FALSE(Change({.mask = 0x01, .click = 30}));
    // The mask selects a bad click and a good percent. The percent must still read 50 below, which
    // shows that the fields are checked together before one is applied.
    ExpectError(Change({.mask = 0x03, .click = 101, .percent = 20}), BadValue, 101, major_);
    wire::Message r = Feedbacks();
    EXPECT_EQ(r.U8(32 + 17), 30);
    EXPECT_EQ(r.U8(32 + 18), 50);
    // -1 asks for the default click, which is 0, and so undoes the 30 set above.
    EXPECT_FALSE(Change({.mask = 0x01, .click = -1}));
    EXPECT_EQ(Feedbacks().U8(32 + 17), 0);
    // -1 would mean the default, so -2 is the first bad negative. The 16-bit field is reported
    // sign-extended to 32 bits.
    ExpectError(Change({.mask = 0x04, .pitch = -2}), BadValue, 0xFFFFFFFE, major_);
    // Key 7 lies just below the device's first key, 8.
    ExpectError(Change({.mask = 0xC0, .key = 7, .mode = 1}), BadValue, 7, major_);
    // A key without a repeat mode is an incomplete request, hence BadMatch and not BadValue.
    ExpectError(Change({.mask = 0x40, .key = 20}), BadMatch, 20, major_);
    // The modes are 0 for off, 1 for on and 2 for default, so 3 is the first one out of range.
    ExpectError(Change({.mask = 0x80, .mode = 3}), BadValue, 3, major_);
    // LEDs: (bits AND NOT mask) OR (mask AND values).
    EXPECT_FALSE(Change({.mask = 0x10, .leds = 0x3, .values = 0x1}));
    r = Feedbacks();
    EXPECT_EQ(r.U32(32 + 8), 0x1u);
    EXPECT_EQ(r.U32(32 + 12), 0x1u);
    // Turns LED 1 off again, so the next test finds the LEDs dark.
    EXPECT_FALSE(Change({.mask = 0x10, .leds = 0x1, .values = 0}));
}

TEST_P(XInputKbdFeedbackTest, DefaultRepeatModeWithoutAKeyRestoresOnlyTheGlobalFlag) {
    EXPECT_FALSE(Change({.mask = 0xC0, .key = 20, .mode = 1}));
    EXPECT_FALSE(Change({.mask = 0x80, .mode = 0}));
    wire::Message r = Feedbacks();
    EXPECT_EQ(r.U8(32 + 16), 0);
    // The per-key repeat bits start 20 bytes into the record. Key 20 is in byte 20 / 8 = 2 at bit
    // 20 % 8 = 4, which is mask 0x10.
    EXPECT_EQ(r.U8(32 + 20 + 2) & 0x10, 0x10);
    EXPECT_FALSE(Change({.mask = 0x80, .mode = 2}));
    r = Feedbacks();
    EXPECT_EQ(r.U8(32 + 16), 1);
    EXPECT_EQ(r.U8(32 + 20 + 2) & 0x10, 0x10);
    // With a key named, the same mode 2 resets that key's own bit, which is off by default.
    EXPECT_FALSE(Change({.mask = 0xC0, .key = 20, .mode = 2}));
    EXPECT_EQ(Feedbacks().U8(32 + 20 + 2) & 0x10, 0);
}

TEST_P(XInputKbdFeedbackTest, BellRingsRelativeToItsPercent) {
    EXPECT_FALSE(ChangeBell(0x02, 40));
    Heard();
    EXPECT_FALSE(Bell(5, 50));
    EXPECT_FALSE(Bell(5, -50));
    // A positive percent fills part of the room left above the base: 40 - 40 * 50 / 100 + 50 = 70.
    // A negative one scales the base down: 40 - 40 * 50 / 100 = 20.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"bell 70 class 5", "bell 20 class 5"}));
    ExpectError(Bell(5, 101), BadValue, 101, major_);
    ExpectError(Bell(4, 10), BadValue, 4, major_);
    ExpectError(a_.Do(a_.Make(major_, 32).Put8(TestDevice).Put8(9).Put8(5).Put8(10)), BadValue, 9,
                major_);
    ExpectError(ChangeBell(0x02, 101), BadValue, 101, major_);
    // The base is still 40: ringing the bell does not change it, and neither did the refused 101.
    EXPECT_EQ(Feedbacks().U8(32 + 52 + 4), 40);
    // -1 brings back the default of 50, which the test of the reply's order expects to find.
    EXPECT_FALSE(ChangeBell(0x02, -1));
    EXPECT_EQ(Feedbacks().U8(32 + 52 + 4), 50);
    EXPECT_TRUE(Heard().size() >= 1u);
}

TEST_P(XInputKbdFeedbackTest, ControlsOfTheWrongLengthOrIdAreRefused) {
    wire::Request shortOne = a_.Make(major_, 23).Put32(1).Put8(TestDevice).Put8(5).Put16(0);
    // The record says 8 bytes, while a bell record takes 12.
    ExpectError(a_.Do(shortOne.Put8(5).Put8(0).Put16(8).Put32(0)), BadLength, 0, major_);
    // Class 5 exists on this device but has no feedback with id 3, so the record is of the right
    // length and the id alone is at fault.
    wire::Request noSuch = a_.Make(major_, 23).Put32(2).Put8(TestDevice).Put8(5).Put16(0);
    ExpectError(a_.Do(noSuch.Put8(5).Put8(3).Put16(12).Put32(10).Put32(0)), BadMatch, 0, major_);
    wire::Request absent = a_.Make(major_, 23).Put32(1).Put8(TestDevice).Put8(1).Put16(0);
    ExpectError(a_.Do(absent.Put8(1).Put8(0).Put16(12).Put32(0).Put32(0)), BadMatch, 0, major_);
    // Classes run from 0 to 5, so 6 is not a class at all. It gets the same BadMatch as class 1,
    // which is known but which this device does not have.
    wire::Request beyond = a_.Make(major_, 23).Put32(1).Put8(TestDevice).Put8(6).Put16(0);
    ExpectError(a_.Do(beyond.Put8(6).Put8(0).Put16(4)), BadMatch, 0, major_);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XInputKbdFeedbackTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

// Pointer, string, integer and LED feedbacks.
class XInputOtherFeedbackTest : public DeviceSuite {
  protected:
    static void SetUpTestSuite() { StartWith("feedbacks=psil", "o"); }
    static void TearDownTestSuite() { Stop(); }

    // Starts a feedback change and leaves the rest of the record to the caller. The class goes in
    // twice, in the request and in the record; length must count the record's own 4-byte head.
    wire::Request Control(std::uint32_t mask, std::uint8_t cls, std::uint16_t length) {
        wire::Request r = a_.Make(major_, 23).Put32(mask).Put8(TestDevice).Put8(cls).Put16(0);
        return r.Put8(cls).Put8(0).Put16(length);
    }
    std::optional<wire::Message> Strings(std::vector<std::uint32_t> syms) {
        // The record is 8 bytes of head and count plus 4 for each sym. The mask is 0, as a string
        // change has no optional fields for it to select.
        wire::Request r = Control(0, 2, static_cast<std::uint16_t>(8 + 4 * syms.size()));
        r.Put16(0).Put16(static_cast<std::uint16_t>(syms.size()));
        for (std::uint32_t s : syms)
            r.Put32(s);
        return a_.Do(r);
    }
};

// This checks the settings the device starts with, such as the acceleration of 2/1. The test after
// it changes them on the same server, so this one has to run first.
TEST_P(XInputOtherFeedbackTest, RecordsOfEachClassInTheClientsOrder) {
    wire::Answer answer = a_.Ask(DeviceRequest(22));
    ASSERT_TRUE(answer.reply);
    const wire::Message& r = *answer.reply;
    EXPECT_EQ(r.U16(8), 4);
    EXPECT_EQ(r.U32(4), (12u + 24 + 16 + 12) / 4);
    // Each record starts where the one before ends, which puts the four at bytes 32, 44, 68 and
    // 84.
    std::size_t p = 32, s = p + 12, i = s + 24, l = i + 16;
    EXPECT_EQ(r.U8(p), 1);
    EXPECT_EQ(r.U16(p + 6), 2);
    EXPECT_EQ(r.U16(p + 8), 1);
    EXPECT_EQ(r.U16(p + 10), 4);
    EXPECT_EQ(r.U8(s), 2);
    EXPECT_EQ(r.U16(s + 2), 24);
    // At most 3 syms can be shown at once, out of 4 supported ones, 0x30 to 0x33. Those 4 syms
    // after 8 bytes of head make the 24.
    EXPECT_EQ(r.U16(s + 4), 3);
    EXPECT_EQ(r.U16(s + 6), 4);
    EXPECT_EQ(r.U32(s + 8), 0x30u);
    EXPECT_EQ(r.U32(s + 20), 0x33u);
    EXPECT_EQ(r.U8(i), 3);
    EXPECT_EQ(r.U16(i + 2), 16);
    EXPECT_EQ(r.U8(l), 4);
    EXPECT_EQ(r.U32(l + 4), 0x7u);
}

TEST_P(XInputOtherFeedbackTest, ChangesReachTheProceduresOnlyWhenValid) {
    Heard();
    // The mask selects the denominator alone, and 0 cannot be one. The log check below also shows
    // that the pointer procedure was not called.
    wire::Request zero = Control(0x02, 1, 12).Put16(0).Put16(3).Put16(0).Put16(5);
    ExpectError(a_.Do(zero), BadValue, 0, major_);
    // The threshold is sent as -1 and so returns to its default of 4, which is what the procedure
    // is told.
    EXPECT_FALSE(a_.Do(Control(0x07, 1, 12).Put16(0).Put16(3).Put16(2).Put16(0xFFFF)));
    // 0xFFFFFFFB is -5 in two's complement, and the log shows it arriving as a signed number.
    EXPECT_FALSE(a_.Do(Control(0, 3, 8).Put32(0xFFFFFFFB)));
    // Only the LEDs that exist, and nothing without the LED bit.
    EXPECT_FALSE(a_.Do(Control(0x10, 4, 12).Put32(0xFF).Put32(0xFD)));
    EXPECT_FALSE(a_.Do(Control(0, 4, 12).Put32(0xFF).Put32(0)));
    ExpectError(Strings({0x30, 0x39}), BadMatch, 0x39, major_);
    // All four syms are supported, but at most three fit, so the count is the value reported.
    ExpectError(Strings({0x30, 0x31, 0x32, 0x33}), BadValue, 4, major_);
    EXPECT_FALSE(Strings({0x31, 0x32}));
    // Exactly four lines, one for each valid change. The refused requests and the LED change
    // without its mask bit leave no trace.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"pointer 3/2 threshold 4", "integer -5",
                                                 "leds 0x5 mask 0x7", "string 2"}));
    wire::Answer answer = a_.Ask(DeviceRequest(22));
    ASSERT_TRUE(answer.reply);
    EXPECT_EQ(answer.reply->U32(32 + 12 + 24 + 16 + 8), 0x5u);
    // A string control whose count says more than the request holds.
    wire::Request cut = Control(0, 2, 12).Put16(0).Put16(2).Put32(0x30);
    ExpectError(a_.Do(cut), BadLength, 0, major_);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XInputOtherFeedbackTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

INSTANTIATE_TEST_SUITE_P(BothOrders, XInputControlTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
