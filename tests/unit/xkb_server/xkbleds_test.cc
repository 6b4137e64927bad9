// Indicators: the automatic-state rules, explicit changes through the core
// keyboard-control path (one that drives the keyboard back), the default
// record following its description, and the extension's Bell, SetControls
// and repeat-rate routines on devices the wire cannot reach.
#include <map>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "unit/core/server_fixture.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbleds.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

using Bytes = std::vector<CARD8>;
// Writes by client index. Just client 1 exists here, and SubTypes turns its entries into a list of
// event codes.
std::map<int, std::vector<Bytes>> written;
// The leds word of each call to the keyboard's control routine, in order; back() is what the
// keyboard shows now.
std::vector<Mask> lights;
std::vector<std::pair<int, int>> rings; // (percent, pitch)

int Capture(Client* client, int count, const char* data) {
    written[client->index].push_back(Bytes(data, data + count));
    return count;
}
// Takes the place of savedKbdCtrlProc, so it sees the lights as they would go to the hardware,
// after the extension has worked them out.
void RecordLights(InputDevice*, KeyboardControl* ctrl) {
    lights.push_back(ctrl->leds);
}
// The control's real type follows from the class: 5 means a BellControl, and other classes are
// read as a KeyboardControl. The pitch is noted at the moment of ringing, which makes a temporary
// override visible although it is put back afterwards.
void RecordBell(int percent, InputDevice*, pointer control, int feedbackClass) {
    const int pitch = feedbackClass == 5 ? static_cast<BellControl*>(control)->pitch
                                         : static_cast<KeyboardControl*>(control)->bell_pitch;
    rings.emplace_back(percent, pitch);
}
// Turns the device on for DeviceOn and off for any other call. Success throughout lets
// ActivateDevice and EnableDevice go through.
int OnOffProc(InputDevice* device, int what) {
    device->on = what == DeviceOn;
    return Success;
}
void NoBellCtrl(InputDevice*, BellControl*) {}

constexpr int EventBase = 90;
constexpr CARD8 LockMask = 0x02;
// The first two go into an indicator map's whichMods, the last two into whichGroups; 0x04 appears
// twice because the fields are separate.
constexpr CARD8 LockedMods = 0x04, EffectiveMods = 0x08, BaseGroup = 0x01, LockedGroup = 0x04;

class XkbLedsTest : public ServerFixture {
  protected:
    // The lists are emptied after the base SetUp, so lights and events from server start do not
    // count. The control routine is swapped last, once xkbInfo is known to exist.
    void SetUp() override {
        noXkbExtension = FALSE;
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        testing::internal::GetCapturedStderr();
        keyboard = inputInfo.keyboard;
        ASSERT_NE(keyboard, nullptr);
        xkbi = keyboard->key->xkbInfo;
        ASSERT_NE(xkbi, nullptr);
        savedBase_ = XkbEventBase;
        XkbEventBase = EventBase;
        unconnectedWriter = Capture;
        written.clear();
        lights.clear();
        rings.clear();
        client_ = Client{};
        client_.index = 1;
        client_.requestVector = ProcVector.data();
        client_.xkbClientFlags = XkbClientUsedExtension;
        clients[1] = &client_;
        currentMaxClients = 2;
        savedCtrl_ = xkbi->savedKbdCtrlProc;
        xkbi->savedKbdCtrlProc = RecordLights;
    }
    // The keyboard's own control routine goes back first, so whatever the rest of the teardown
    // sets no longer lands in the recorder.
    void TearDown() override {
        xkbi->savedKbdCtrlProc = savedCtrl_;
        while (keyboard->xkb_interest)
            XkbRemoveResourceClient(keyboard, keyboard->xkb_interest->resource);
        clients[1] = nullptr;
        currentMaxClients = 1;
        unconnectedWriter = nullptr;
        XkbEventBase = savedBase_;
        ServerFixture::TearDown();
        noXkbExtension = TRUE;
    }
    // Selects all state, indicator and control changes for the one client. Tests call it after
    // their preparations, which keeps events from the setup out of the list.
    XkbInterest* Watch() {
        XkbInterest* interest = XkbAddClientResource(keyboard, &client_, 0x101);
        EXPECT_NE(interest, nullptr);
        interest->stateMask = 0x3fff;
        interest->indicatorStateMask = 0xffffffff;
        interest->controlsMask = 0xffffffff;
        return interest;
    }
    // Lists the extension event codes sent to client 1, oldest first. Writes that are not 32 bytes
    // long or do not start with EventBase are skipped, so core events do not show up.
    std::vector<CARD8> SubTypes() const {
        std::vector<CARD8> out;
        auto it = written.find(1);
        if (it == written.end()) return out;
        for (const Bytes& b : it->second)
            if (b.size() == 32 && b[0] == EventBase) out.push_back(b[1]);
        return out;
    }
    // Runs an extension request from the bytes given (native order).
    int Run(int (*proc)(Client*), std::vector<CARD8> request) {
        // The bytes move into a member, so the buffer outlives this call and requestBuffer stays
        // valid afterwards. reqLen counts 4-byte words: a 28-byte bell request gives 7.
        request_ = std::move(request);
        client_.requestBuffer = request_.data();
        client_.reqLen = static_cast<CARD32>(request_.size() / 4);
        return proc(&client_);
    }
    // 0x300 and 0x400 are the protocol's default class and default id, so this is the record of
    // the keyboard's default indicators.
    XkbSrvLedInfo* Default() { return XkbFindSrvLedInfo(keyboard, 0x300, 0x400, 0); }

    InputDevice* keyboard = nullptr;
    XkbKeyboardServerInfo* xkbi = nullptr;
    Client client_;
    std::vector<CARD8> request_;
    KbdCtrlProcPtr savedCtrl_ = nullptr;
    int savedBase_ = 0;
};

XkbState State(CARD8 mods, CARD8 lockedMods, INT16 baseGroup, CARD8 lockedGroup) {
    XkbState s{};
    s.mods = mods;
    s.lockedMods = lockedMods;
    s.baseGroup = baseGroup;
    s.lockedGroup = lockedGroup;
    return s;
}

// Modifiers, groups and controls are tested on their own. A group is compared as a bit:
// lockedGroup 1 gives 1 << 1 = 0x02, which is in the map's groups, while lockedGroup 2 gives 0x04,
// which is not. An empty modifier mask means lit while no modifier is set.
TEST(XkbIndicatorMaps, AutomaticStateRules) {
    XkbControls ctrls{};
    // Read by the last two cases alone: 0x10 shares a bit with this, 0x01 does not.
    ctrls.enabledControls = 0x10;
    struct Case {
        const char* what;
        XkbIndicatorMap map;
        XkbState state;
        bool lit;
    } cases[] = {
        {"effective, empty mask, no modifier",
         {0, 0, 0, EffectiveMods, {0, 0, 0}, 0},
         State(0, 0, 0, 0),
         true},
        {"effective, empty mask, Shift down",
         {0, 0, 0, EffectiveMods, {0, 0, 0}, 0},
         State(1, 0, 0, 0),
         false},
        {"locked Lock, locked", {0, 0, 0, LockedMods, {2, 2, 0}, 0}, State(0, 2, 0, 0), true},
        {"locked Lock, only down", {0, 0, 0, LockedMods, {2, 2, 0}, 0}, State(2, 0, 0, 0), false},
        {"base group alone takes no part",
         {0, BaseGroup, 0x02, 0, {}, 0},
         State(0, 0, 1, 0),
         false},
        {"locked group 1", {0, LockedGroup, 0x02, 0, {}, 0}, State(0, 0, 0, 1), true},
        {"locked group other", {0, LockedGroup, 0x02, 0, {}, 0}, State(0, 0, 0, 2), false},
        {"groups 0 always lit", {0, LockedGroup, 0, 0, {}, 0}, State(0, 0, 0, 3), true},
        {"controls enabled", {0, 0, 0, 0, {}, 0x10}, State(0, 0, 0, 0), true},
        {"controls disabled", {0, 0, 0, 0, {}, 0x01}, State(0, 0, 0, 0), false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(XkbIndicatorMapLit(&k.map, &k.state, &ctrls) != 0, k.lit) << k.what;
}

// Setting the light changes the keyboard, and the keyboard's new state then feeds back into the
// lights. Locking Lock also lights indicator 0, so 1u << 3 becomes 0x8 | 0x1 = 0x9. The state
// event precedes the indicator event.
TEST_F(XkbLedsTest, IndicatorThatDrivesTheKeyboardLocksLock) {
    XkbSrvLedInfo* sli = Default();
    ASSERT_NE(sli, nullptr);
    ASSERT_NE(sli->maps, nullptr);
    // The default record shares the description's array, so writing sli->maps[3] below changes the
    // keyboard's own map.
    EXPECT_EQ(sli->maps, xkbi->description->indicators->maps);
    sli->maps[3] = XkbIndicatorMap{XkbIM_LEDDrivesKB, 0, 0, LockedMods, {0, LockMask, 0}, 0};
    // The record keeps summary bits such as mapsPresent beside the maps; after a direct write they
    // have to be worked out again for that indicator.
    XkbCheckIndicatorMaps(keyboard, sli, 1u << 3);
    Watch();
    XkbEventCause cause{0, 0, X_ChangeKeyboardControl, 0, &client_};
    XkbSetIndicators(keyboard, 1u << 3, 1u << 3, &cause);
    EXPECT_EQ(xkbi->state.lockedMods, LockMask);
    // Caps Lock's indicator follows the lock as well.
    EXPECT_EQ(sli->effectiveState, 0x9u);
    EXPECT_EQ(SubTypes(), (std::vector<CARD8>{XkbEventType::State, XkbEventType::IndicatorState}));
    ASSERT_FALSE(lights.empty());
    EXPECT_EQ(lights.back(), 0x9u);
    written.clear();
    // The mask names indicator 3 and the value clears it: the lock is released, and indicator 0
    // goes out with it.
    XkbSetIndicators(keyboard, 1u << 3, 0, &cause);
    EXPECT_EQ(xkbi->state.lockedMods, 0);
    EXPECT_EQ(sli->effectiveState, 0u);
    EXPECT_EQ(lights.back(), 0u);
}

// Indicator 0 is the one that follows Caps Lock. The request must be dropped before any state
// changes, so there is neither an event nor a call to the control routine.
TEST_F(XkbLedsTest, AnIndicatorThatRefusesExplicitChangesStaysOff) {
    XkbSrvLedInfo* sli = Default();
    ASSERT_NE(sli, nullptr);
    Watch();
    XkbEventCause cause{0, 0, X_ChangeKeyboardControl, 0, &client_};
    XkbSetIndicators(keyboard, 0x1, 0x1, &cause);
    EXPECT_EQ(sli->explicitState, 0u);
    EXPECT_EQ(sli->effectiveState, 0u);
    EXPECT_TRUE(SubTypes().empty());
    EXPECT_TRUE(lights.empty());
}

TEST_F(XkbLedsTest, DefaultRecordFollowsReplacedMaps) {
    XkbSrvLedInfo* sli = Default();
    ASSERT_NE(sli, nullptr);
    XkbKeyboard* xkb = xkbi->description;
    // Frees the array that the record still points at. The record is therefore looked up again
    // before use, and it must then hold the new array.
    SrvXkbFreeIndicatorMaps(xkb);
    ASSERT_EQ(SrvXkbAllocIndicatorMaps(xkb), Success);
    xkb->indicators->maps[5] = XkbIndicatorMap{0, 0, 0, LockedMods, {1, 1, 0}, 0};
    sli = Default();
    EXPECT_EQ(sli->maps, xkb->indicators->maps);
    // The new maps are otherwise empty, so bit 5 is the single one present.
    EXPECT_EQ(sli->mapsPresent, 1u << 5);
    // Writes the state directly, without an action, so the indicators have to be updated by hand.
    // Nothing else would light number 5.
    xkbi->state.lockedMods = 1;
    XkbUpdateIndicators(keyboard, ~0u, FALSE, nullptr, nullptr);
    EXPECT_EQ(sli->effectiveState, 1u << 5);
    xkbi->state.lockedMods = 0;
    XkbUpdateIndicators(keyboard, ~0u, FALSE, nullptr, nullptr);
}

// The device has an LED feedback but no keys and hence no modifier state of its own; its map is
// judged by the core keyboard's lockedMods. No control routine is given, so the result is read
// from ctrl.led_values.
TEST_F(XkbLedsTest, LedFeedbackOfADeviceWithoutKeysFollowsTheCoreKeyboard) {
    InputDevice* other = AddInputDevice(OnOffProc, TRUE);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(other, nullptr));
    ASSERT_EQ(ActivateDevice(other), Success);
    ASSERT_TRUE(EnableDevice(other));
    // Asking for the maps part makes sure that maps[0] can be written. The default class resolves
    // to the LED feedback, as the device has no keyboard feedback.
    XkbSrvLedInfo* sli = XkbFindSrvLedInfo(other, 0x300, 0x400, XkbXI_IndicatorMapsMask);
    ASSERT_NE(sli, nullptr);
    EXPECT_EQ(sli->ledClass, XkbLedFeedbackClass);
    sli->maps[0] = XkbIndicatorMap{0, 0, 0, LockedMods, {LockMask, LockMask, 0}, 0};
    XkbCheckIndicatorMaps(other, sli, 1);
    xkbi->state.lockedMods = LockMask;
    XkbUpdateAllDeviceIndicators(nullptr, nullptr);
    EXPECT_EQ(sli->effectiveState, 1u);
    EXPECT_EQ(other->leds->ctrl.led_values, 1u);
    xkbi->state.lockedMods = 0;
    XkbUpdateAllDeviceIndicators(nullptr, nullptr);
    EXPECT_EQ(sli->effectiveState, 0u);
    // Class 2 is a string feedback, which has no indicators, so there is no record to find.
    EXPECT_EQ(XkbFindSrvLedInfo(other, 2, 0x400, 0), nullptr);
}

// Builds a 7-word Bell request for the default id 0x400. percent and pitch are signed on the wire
// and are stored bit for bit; the window at byte 24 stays 0, meaning none.
std::vector<CARD8> BellRequest(CARD8 deviceId, CARD16 bellClass, INT8 percent, INT16 pitch) {
    std::vector<CARD8> r(28, 0);
    r[1] = 3;
    StoreAt<CARD16>(&r[2], 7);
    StoreAt<CARD16>(&r[4], deviceId);
    StoreAt<CARD16>(&r[6], bellClass);
    StoreAt<CARD16>(&r[8], 0x400);
    r[10] = static_cast<CARD8>(percent);
    StoreAt<CARD16>(&r[14], static_cast<CARD16>(pitch));
    return r;
}

TEST_F(XkbLedsTest, BellOnADeviceWithOnlyBellFeedbacksRingsTheFirst) {
    InputDevice* other = AddInputDevice(OnOffProc, TRUE);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(InitBellFeedbackClassDeviceStruct(other, RecordBell, NoBellCtrl));
    ASSERT_TRUE(InitBellFeedbackClassDeviceStruct(other, RecordBell, NoBellCtrl));
    ASSERT_EQ(ActivateDevice(other), Success);
    ASSERT_TRUE(EnableDevice(other));
    BellFeedbackClass* first = other->bell;
    first->ctrl.percent = 50;
    first->ctrl.pitch = 700;
    // The volume is 50 - 50 * 50 / 100 + 50 = 75. A pitch of -1 asks for the default, 400, for
    // this ring alone.
    EXPECT_EQ(Run(ProcXkbBell, BellRequest(other->id, 0x300, 50, -1)), Success);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0], std::make_pair(75, 400));
    EXPECT_EQ(first->ctrl.pitch, 700) << "the pitch is put back";
    // Volumes on a base of 50.
    for (auto [percent, volume] : {std::pair{-100, 0}, {100, 100}, {-50, 25}}) {
        rings.clear();
        EXPECT_EQ(Run(ProcXkbBell, BellRequest(other->id, 5, static_cast<INT8>(percent), 0)),
                  Success);
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(rings[0].first, volume) << percent;
    }
    // A window that does not exist puts everything back.
    std::vector<CARD8> bad = BellRequest(other->id, 5, 0, 300);
    // The request also carries pitch 300, so the refusal must restore 700 as well as not ring.
    StoreAt<CARD32>(&bad[24], 0x7777);
    rings.clear();
    EXPECT_EQ(Run(ProcXkbBell, bad), BadValue);
    EXPECT_EQ(client_.errorValue, 0x7777u);
    EXPECT_EQ(first->ctrl.pitch, 700);
    EXPECT_TRUE(rings.empty());
    // Class 0 asks for a keyboard feedback, which this device lacks. The low half of errorValue is
    // the bell id 0x400 from the request.
    EXPECT_EQ(Run(ProcXkbBell, BellRequest(other->id, 0, 0, 0)), BadValue);
    EXPECT_EQ(client_.errorValue, 0x05000400u);
}

// Builds a 25-word SetControls request. Ten 16-bit timings start at byte 36, so timeToMax, entry
// 6, lands at 36 + 2 * 6 = 48. The button at byte 18 is what the caller varies to get the request
// refused or accepted.
std::vector<CARD8> SetControlsRequest(CARD32 change, CARD16 timeToMax, CARD8 button) {
    std::vector<CARD8> r(100, 0);
    r[1] = 7;
    StoreAt<CARD16>(&r[2], 25);
    StoreAt<CARD16>(&r[4], 0x100);
    r[18] = button;
    StoreAt<CARD32>(&r[32], change);
    const CARD16 delays[] = {660, 40, 300, 300, 160, 40, timeToMax, 30, 500, 120};
    for (int i = 0; i < 10; i++)
        StoreAt<CARD16>(&r[36 + 2 * i], delays[i]);
    return r;
}

// The curve factor is worked out from the acceleration settings and stored apart from them. Button
// 5 is refused, and then neither the factor nor the time to maximum may have moved, though the
// acceleration part was fine. The exact comparison holds because an untouched double keeps its
// bits.
TEST_F(XkbLedsTest, RefusedSetControlsLeavesTheCurveFactor) {
    const double factor = xkbi->mouseKeysCurveFactor;
    constexpr CARD32 MouseKeys = 1u << 4, MouseKeysAccel = 1u << 5;
    EXPECT_EQ(Run(ProcXkbSetControls, SetControlsRequest(MouseKeys | MouseKeysAccel, 60, 5)),
              BadValue);
    EXPECT_EQ(client_.errorValue, 0x0b000005u);
    EXPECT_EQ(xkbi->mouseKeysCurveFactor, factor);
    EXPECT_EQ(xkbi->description->controls->mouseKeysTimeToMax, 30);
    EXPECT_EQ(Run(ProcXkbSetControls, SetControlsRequest(MouseKeys | MouseKeysAccel, 60, 2)),
              Success);
    EXPECT_NE(xkbi->mouseKeysCurveFactor, factor);
    EXPECT_EQ(xkbi->description->controls->mouseKeysTimeToMax, 60);
}

// An interval of 0 keeps the present one, so 500 and 0 end as 500 and 40. The last two arguments
// come back in bytes 26 and 27 of the ControlsNotify as the request that caused it.
TEST_F(XkbLedsTest, RepeatRateRoutines) {
    Watch();
    int delay = 0, interval = 0;
    EXPECT_EQ(XkbGetRepeatRate(keyboard, &delay, &interval), 1);
    EXPECT_EQ(delay, 660);
    EXPECT_EQ(interval, 40);
    EXPECT_EQ(XkbSetRepeatRate(keyboard, 500, 0, 200, 9), 1);
    EXPECT_EQ(XkbGetRepeatRate(keyboard, &delay, &interval), 1);
    EXPECT_EQ(delay, 500);
    EXPECT_EQ(interval, 40);
    ASSERT_EQ(SubTypes(), (std::vector<CARD8>{XkbEventType::Controls}));
    // A reference into written, good just until the clear() below.
    const Bytes& cn = written[1].back();
    EXPECT_EQ(cn[26], 200);
    EXPECT_EQ(cn[27], 9);
    written.clear();
    EXPECT_EQ(XkbSetRepeatRate(keyboard, 500, 40, 200, 9), 1);
    EXPECT_TRUE(SubTypes().empty()) << "nothing changed";
    // Puts the starting rate back.
    EXPECT_EQ(XkbSetRepeatRate(keyboard, 660, 40, 0, 0), 1);
    InputDevice* other = AddInputDevice(OnOffProc, TRUE);
    ASSERT_NE(other, nullptr);
    // A device without keys has no repeat rate, and both routines report that with 0.
    EXPECT_EQ(XkbSetRepeatRate(other, 500, 40, 0, 0), 0);
    EXPECT_EQ(XkbGetRepeatRate(other, &delay, &interval), 0);
}

} // namespace
