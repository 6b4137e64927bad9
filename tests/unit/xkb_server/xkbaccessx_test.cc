// AccessX on a controllable clock: slow, bounce and sticky keys, the
// Shift-hold switch, software repeat, the time-out and the feedback sounds.
#include <algorithm>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/swap/swap.h"
#include "core/window/window.h"
#include "os/io.h"
#include "os/waitfor.h"
#include "unit/core/server_fixture.h"
#include "xkb/xkbaccessx.h"
#include "xkb/xkbactions.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbsrv.h"

namespace {

constexpr CARD32 SlowKeys = 1u << 1, BounceKeys = 1u << 2, StickyKeys = 1u << 3,
                 MouseKeys = 1u << 4, AccessXKeys = 1u << 6, AccessXTimeout = 1u << 7,
                 AccessXFeedback = 1u << 8, AudibleBell = 1u << 9;
// This is a bit of accessXOptions, not of enabledControls, so it can share its value with
// StickyKeys.
constexpr CARD16 SlowWarnFB = 1u << 3;
constexpr int P = KeyPress, R = KeyRelease;
using Events = std::vector<std::pair<int, int>>;

// The time for both the timers and the event stamps. It stands still until a test moves it, so
// nothing falls due on its own between two calls.
CARD32 fakeNow = 0;
CARD32 FakeClock() {
    return fakeNow;
}

// Equality includes the time, so comparing lists of rings also checks when each tone sounded.
struct Ring {
    CARD32 at;
    int pitch, duration;
    bool operator==(const Ring&) const = default;
};
// Global because the bell procedure is a plain function pointer and gets no pointer to the test.
// SetUp empties it for each test.
std::vector<Ring> rings;
// A tone's pitch and duration reach the bell through the feedback's control fields, which are put
// back afterwards. They must be copied here, while the bell rings.
void RecordBell(int, InputDevice* device, pointer, int) {
    rings.push_back(
        {fakeNow, device->kbdfeed->ctrl.bell_pitch, device->kbdfeed->ctrl.bell_duration});
}

// Tests feed key events in through Send and read what comes out in seen and rings. Keys A and B
// type letters and S is a Shift key; time passes through Advance or by setting fakeNow directly.
class AccessXTest : public ServerFixture {
  protected:
    void SetUp() override {
        // Cleared before the base SetUp builds the devices, so that the keyboard gets its xkbInfo,
        // which is asserted below.
        noXkbExtension = FALSE;
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        testing::internal::GetCapturedStderr();
        savedClock = TimerSetClock(FakeClock);
        // Every test starts at the same time, so expectations can name absolute times such as
        // 100050.
        fakeNow = 100000;
        keyboard = inputInfo.keyboard;
        ASSERT_NE(keyboard, nullptr);
        xkbi = keyboard->key->xkbInfo;
        ASSERT_NE(xkbi, nullptr);
        // xkb and ctrls are shortcuts into the current keymap. A test that replaces the keymap has
        // to fetch them again from xkbi.
        xkb = xkbi->description;
        ctrls = xkb->controls;
        ASSERT_TRUE(CreateRootWindow(screenInfo.screens[0]));
        DefineInitialRootWindow(WindowTable[0]);
        // With None as the focus no window receives the keys. Record still sees them through the
        // device event callback.
        keyboard->focus->win = FocusValue(None);
        ASSERT_TRUE(AddCallback(&DeviceEventCallback, Record, this));
        // Keys 20, 21 and 22 get the keysyms a, b and c without an action. S, the last of them, is
        // then set again as a Shift key.
        for (int key = A; key <= S; key++)
            SetKey(key, XkbAction{}, 'a' + key - A);
        XkbAction shift{};
        shift.any.type = XkbSA_SetMods;
        shift.mods.mask = shift.mods.realMods = 0x01;
        SetKey(S, shift, 0xffe1);
        ASSERT_NE(keyboard->kbdfeed, nullptr);
        keyboard->kbdfeed->BellProc = RecordBell;
        keyboard->kbdfeed->ctrl.bell_pitch = 400;
        keyboard->kbdfeed->ctrl.bell_duration = 100;
        // Known start: the timing features are off and their sounds are on. Each test switches on
        // just what it needs.
        ctrls->enabledControls &= ~(XkbRepeatKeysMask | SlowKeys | BounceKeys | StickyKeys |
                                    AccessXKeys | AccessXTimeout);
        ctrls->enabledControls |= AccessXFeedback | AudibleBell;
        rings.clear();
        seen.clear();
    }
    void TearDown() override {
        // The callback was registered with this as its data, so it must go before the test object
        // does.
        DeleteCallback(&DeviceEventCallback, Record, this);
        ServerFixture::TearDown();
        // The clock is process-wide; a later test must not run on the fake one.
        TimerSetClock(savedClock);
        noXkbExtension = TRUE;
    }
    // Keeps key presses and releases and drops the rest, so PointerMotion leaves no entry in seen.
    static void Record(CallbackList**, pointer self, pointer data) {
        auto* t = static_cast<AccessXTest*>(self);
        const xEvent& e = static_cast<DeviceEventInfoRec*>(data)->events[0];
        if (e.u.u.type == KeyPress || e.u.u.type == KeyRelease)
            t->seen.emplace_back(e.u.u.type, e.u.u.detail);
    }
    // Makes the key one group of one level, so that index 0 is its single action and keysym. The
    // types are changed first because they set how much room the key has. An ASSERT here ends this
    // helper, not the test that called it.
    void SetKey(int key, const XkbAction& act, KeySym sym) {
        int types[4] = {XkbOneLevelIndex, XkbOneLevelIndex, XkbOneLevelIndex, XkbOneLevelIndex};
        ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, key, 1, XkbAllGroupsMask, types, nullptr), Success);
        XkbAction* acts = SrvXkbResizeKeyActions(xkb, key, 1);
        ASSERT_NE(acts, nullptr);
        acts[0] = act;
        XkbKeySymsPtr(xkb, key)[0] = sym;
        xkb->serverMap->behaviors[key] = XkbBehavior{};
    }
    // Enters through the device's processInputProc, so the event passes the AccessX handling
    // before it can reach Record.
    void Send(int type, int key) {
        xEvent ev{};
        ev.u.u.type = static_cast<BYTE>(type);
        ev.u.u.detail = static_cast<BYTE>(key);
        ev.u.keyButtonPointer.time = fakeNow;
        keyboard->processInputProc(&ev, keyboard, 1);
    }
    // Moves the clock on, firing the timers on the way.
    void Advance(CARD32 ms) {
        // Goes one millisecond at a time so that each timer is served in the millisecond it falls
        // due. One jump would serve them late and blur the times in rings.
        for (CARD32 i = 0; i < ms; i++) {
            fakeNow++;
            TimerCheck();
        }
    }
    // With held at 0 the press and the release carry the same time and no timer runs between them.
    void Tap(int key, CARD32 held = 0) {
        Send(P, key);
        Advance(held);
        Send(R, key);
    }
    void PointerMotion() {
        xEvent ev{};
        ev.u.u.type = MotionNotify;
        ev.u.keyButtonPointer.time = fakeNow;
        inputInfo.pointer->processInputProc(&ev, inputInfo.pointer, 1);
    }

    static constexpr int A = 20, B = 21, S = 22;
    OsClockProc savedClock = nullptr;
    InputDevice* keyboard = nullptr;
    XkbKeyboardServerInfo* xkbi = nullptr;
    XkbKeyboard* xkb = nullptr;
    XkbControls* ctrls = nullptr;
    Events seen;
};

TEST_F(AccessXTest, SlowKeysAcceptOnlyKeysHeldForTheDelay) {
    ctrls->enabledControls |= SlowKeys;
    ctrls->slowKeysDelay = 100;
    // 50 ms is short of the 100 ms delay: neither the press nor its release may come out, and no
    // key stays pending.
    Tap(A, 50);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(xkbi->slowKey, 0);
    // The press click rang; the reject sound is off by default.
    EXPECT_EQ(rings, (std::vector<Ring>{{100000, 1500, 1}}));
    rings.clear();
    Send(P, A);
    // Checks both sides of the limit: nothing at 99 ms, the press at exactly 100 ms.
    Advance(99);
    EXPECT_TRUE(seen.empty());
    Advance(1);
    EXPECT_EQ(seen, (Events{{P, A}}));
    Send(R, A);
    EXPECT_EQ(seen, (Events{{P, A}, {R, A}}));
    EXPECT_EQ(rings.size(), 2u); // press click and accept click
    // The feedback's own bell came back after each tone.
    EXPECT_EQ(keyboard->kbdfeed->ctrl.bell_pitch, 400);
    EXPECT_EQ(keyboard->kbdfeed->ctrl.bell_duration, 100);
}

TEST_F(AccessXTest, BounceKeysSwallowAQuickSecondPressOfTheSameKey) {
    ctrls->enabledControls |= BounceKeys;
    ctrls->debounceDelay = 100;
    Tap(A);
    // Puts the second press at 100050, 50 ms after the release and inside the 100 ms delay. The
    // reject sound below carries that time.
    Advance(50);
    Tap(A); // too soon: swallowed with its release
    Tap(B); // another key is not affected
    // Longer than the delay, so the next press of A is accepted again.
    Advance(200);
    Tap(A);
    EXPECT_EQ(seen, (Events{{P, A}, {R, A}, {P, B}, {R, B}, {P, A}, {R, A}}));
    // The reject sound of the swallowed press.
    ASSERT_FALSE(rings.empty());
    EXPECT_EQ(rings[0], (Ring{100050, 250, 50}));
}

TEST_F(AccessXTest, FiveShiftPressesSwitchStickyKeys) {
    ctrls->enabledControls |= AccessXKeys;
    for (int i = 0; i < 4; i++) {
        Tap(S);
        Advance(1000);
    }
    EXPECT_FALSE(ctrls->enabledControls & StickyKeys);
    Tap(S);
    EXPECT_TRUE(ctrls->enabledControls & StickyKeys);
    // The feature-on sound: two tones 60 ms apart.
    Advance(200);
    // The first tone sounds with the fifth tap, 200 ms ago, and the second 60 ms after it.
    EXPECT_EQ(rings, (std::vector<Ring>{{fakeNow - 200, 500, 100}, {fakeNow - 140, 1000, 50}}));

    // A pointer event, or a press slower than 15 s, starts the count again.
    for (int i = 0; i < 4; i++)
        Tap(S);
    // Each group of four taps stops one short of five. The pointer event and the 15001 ms pause
    // each discard the count, so sticky keys stay on until the tap after the last group.
    PointerMotion();
    for (int i = 0; i < 4; i++)
        Tap(S);
    Advance(15001);
    for (int i = 0; i < 4; i++)
        Tap(S);
    EXPECT_TRUE(ctrls->enabledControls & StickyKeys);
    Tap(S);
    EXPECT_FALSE(ctrls->enabledControls & StickyKeys);
}

TEST_F(AccessXTest, TwoKeysTypingWithShiftHeldEndsStickyKeys) {
    ctrls->enabledControls |= AccessXKeys | StickyKeys;
    xkbi->state.lockedMods = 0x04;
    // lockedMods was written directly, so the values derived from it have to be computed again
    // before a key is processed.
    XkbComputeDerivedState(xkbi);
    Send(P, S);
    Send(P, A);
    // The press of A while S is down is enough; no release is needed. The locked modifier goes
    // along with sticky keys.
    EXPECT_FALSE(ctrls->enabledControls & StickyKeys);
    EXPECT_EQ(xkbi->state.lockedMods, 0);
}

// The switch works after 8 s of holding Shift, and the warning tones come from 4 s on if
// SlowWarnFB is set. A hold of 7000 ms therefore warns three times but changes nothing.
TEST_F(AccessXTest, HoldingShiftTogglesSlowKeys) {
    struct Case {
        const char* name;
        CARD16 options;
        CARD32 held;
        size_t warnings;
        bool toggled;
    } cases[] = {
        {"warned", SlowWarnFB, 8000, 3, true},
        {"without warning", 0, 8000, 0, true},
        {"released early", SlowWarnFB, 7000, 3, false},
        {"released before the warning", SlowWarnFB, 3000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with slow keys off, so toggled means that they are on afterwards.
        ctrls->enabledControls = (ctrls->enabledControls & ~SlowKeys) | AccessXKeys;
        ctrls->accessXOptions = c.options;
        rings.clear();
        const CARD32 start = fakeNow;
        Send(P, S);
        Advance(c.held);
        size_t warnings = 0;
        // Other sounds land in rings too, so the warnings are picked out by their pitch and
        // duration.
        for (const Ring& r : rings)
            if (r.pitch == 2000 && r.duration == 50) {
                EXPECT_GE(r.at - start, 4000u);
                warnings++;
            }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ((ctrls->enabledControls & SlowKeys) != 0, c.toggled);
        Send(R, S);
        // Runs well past the 8 s mark after the release. A hold timer still alive would flip the
        // control a second time or too late.
        Advance(9000);
        EXPECT_EQ((ctrls->enabledControls & SlowKeys) != 0, c.toggled);
        ctrls->enabledControls &= ~SlowKeys;
        // More than 15 s, so the Shift presses of successive cases do not add up towards the five
        // that switch sticky keys.
        Advance(16000);
    }
}

TEST_F(AccessXTest, SoftwareRepeatRepeatsAHeldKey) {
    ctrls->enabledControls |= XkbRepeatKeysMask;
    keyboard->kbdfeed->ctrl.autoRepeat = TRUE;
    // One bit for each keycode: A is 20, so this is byte 2, bit 4.
    ctrls->perKeyRepeat[A >> 3] |= 1 << (A & 7);
    ctrls->repeatDelay = 200;
    ctrls->repeatInterval = 50;
    Send(P, A);
    Advance(199);
    EXPECT_EQ(seen, (Events{{P, A}}));
    // 300 ms after the press. Repeats fell due at 200, 250 and 300, and each arrives as a release
    // followed by a press.
    Advance(101);
    EXPECT_EQ(seen, (Events{{P, A}, {R, A}, {P, A}, {R, A}, {P, A}, {R, A}, {P, A}}));
    Send(R, A);
    seen.clear();
    Advance(200);
    EXPECT_TRUE(seen.empty());
    // The default timings leave the repeat to the console.
    ctrls->repeatDelay = 660;
    ctrls->repeatInterval = 40;
    Send(P, A);
    // At these timings a software repeat would have fired nine times by now, at 660, 700 and so on
    // up to 980.
    Advance(1000);
    EXPECT_EQ(seen, (Events{{P, A}}));
    Send(R, A);
}

// The clock seen in coarse ticks, as a busy server wakes: a repeat served
// late is still due an interval after the one before it was due.
TEST_F(AccessXTest, SoftwareRepeatKeepsItsIntervalWhenServedLate) {
    ctrls->enabledControls |= XkbRepeatKeysMask;
    keyboard->kbdfeed->ctrl.autoRepeat = TRUE;
    ctrls->perKeyRepeat[A >> 3] |= 1 << (A & 7);
    struct Case {
        CARD16 delay, interval;
        CARD32 tick;
    };
    for (const Case& c : {Case{200, 30, 20}, Case{200, 50, 7}, Case{300, 100, 33}}) {
        ctrls->repeatDelay = c.delay;
        ctrls->repeatInterval = c.interval;
        seen.clear();
        Send(P, A);
        const CARD32 span = 3000;
        // Time jumps a whole tick before the timers are looked at, so a repeat is often served
        // after its due time.
        for (CARD32 t = 0; t < span; t += c.tick) {
            fakeNow += c.tick;
            TimerCheck();
        }
        // The loop ends at the first multiple of the tick that is not below span: 3003 for a tick
        // of 7, and 3000 for 20.
        const CARD32 elapsed = (span + c.tick - 1) / c.tick * c.tick;
        Send(R, A);
        // For delay 200 and interval 30 over 3000 ms this is 2 + 2800 / 30 = 95: the press, the
        // repeat at 200 and 93 more. Counting each interval from the late service instead would
        // give fewer.
        long presses = std::count(seen.begin(), seen.end(), std::pair<int, int>(P, A));
        // The press and one repeat for each interval due after the delay.
        EXPECT_EQ(presses, 2 + (elapsed - c.delay) / c.interval)
            << "interval " << c.interval << " in ticks of " << c.tick;
    }
}

// A wake-up far behind sends a few repeats owed, not one per interval missed.
TEST_F(AccessXTest, SoftwareRepeatDropsWhatAStallOwes) {
    ctrls->enabledControls |= XkbRepeatKeysMask;
    keyboard->kbdfeed->ctrl.autoRepeat = TRUE;
    ctrls->perKeyRepeat[A >> 3] |= 1 << (A & 7);
    ctrls->repeatDelay = 100;
    ctrls->repeatInterval = 10;
    Send(P, A);
    // One jump of 100 s. At an interval of 10 ms it leaves 9991 repeats overdue, of which eight
    // are sent.
    fakeNow += 100000;
    TimerCheck();
    long presses = std::count(seen.begin(), seen.end(), std::pair<int, int>(P, A));
    EXPECT_EQ(presses, 1 + 8);
    // And goes on at its rate.
    seen.clear();
    // Ten repeats in 100 ms show that the rest of the debt was dropped and the schedule goes on
    // from the present.
    Advance(100);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair<int, int>(P, A)), 10);
    Send(R, A);
}

// Claims that all bytes were written, so the reply is thrown away and nothing stays queued for a
// client without a connection.
int DropOutput(Client*, int count, const char*) {
    return count;
}

TEST_F(AccessXTest, ANewKeymapEndsWhatNamedKeysOfTheOld) {
    ctrls->enabledControls |= XkbRepeatKeysMask;
    keyboard->kbdfeed->ctrl.autoRepeat = TRUE;
    ctrls->perKeyRepeat[A >> 3] |= 1 << (A & 7);
    ctrls->repeatDelay = 200;
    ctrls->repeatInterval = 50;
    ctrls->slowKeysDelay = 777;
    // The held Shift key leaves an active filter and the held A key a pending repeat. Both refer
    // to keycodes of the keymap that is about to be replaced.
    Send(P, S);
    Send(P, A);
    ASSERT_EQ(XkbActiveFilterCount(xkbi), 1);
    ASSERT_EQ(xkbi->repeatKey, A);
    // GetKbdByName loading our own keymap, compiled by our compiler.
    std::vector<CARD8> request{0, 23, 0, 0};
    auto put16 = [&request](CARD16 v) {
        // The vector grows first and data() is read afterwards, since growing can move the
        // storage.
        request.resize(request.size() + 2);
        StoreAt<CARD16>(request.data() + request.size() - 2, v);
    };
    put16(0x100);
    put16(0);
    put16(0);
    request.push_back(1);
    request.push_back(0);
    for (const std::string name :
         {"", "corvane(pc)", "corvane", "corvane", "pc+us", "corvane(pc104)"}) {
        request.push_back(static_cast<CARD8>(name.size()));
        request.insert(request.end(), name.begin(), name.end());
    }
    // The fixed part is 12 bytes and the six names with their count bytes take 50. The 62 bytes
    // are padded to 64, which makes reqLen 16.
    request.resize((request.size() + 3) & ~std::size_t{3});
    Client client{};
    client.index = 1;
    client.requestVector = ProcVector.data();
    client.xkbClientFlags = XkbClientUsedExtension;
    client.requestBuffer = request.data();
    client.reqLen = static_cast<CARD32>(request.size() / 4);
    // Entered in the client table, with currentMaxClients raised to cover index 1. client lives on
    // the stack, so the entry is taken out again at the end of the test.
    clients[1] = &client;
    currentMaxClients = 2;
    unconnectedWriter = DropOutput;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ProcXkbGetKbdByName(&client), Success);
    testing::internal::GetCapturedStderr();
    // The load put a new description in place. xkb is fetched again here, but ctrls still belongs
    // to the old keymap, so the controls are read through xkb from now on.
    ASSERT_NE(xkbi->description, xkb);
    xkb = xkbi->description;
    // The filter of the old Shift key and the repeat of the old A key are
    // gone; the controls came along.
    EXPECT_EQ(XkbActiveFilterCount(xkbi), 0);
    EXPECT_EQ(xkbi->repeatKey, 0);
    EXPECT_EQ(xkb->controls->slowKeysDelay, 777);
    seen.clear();
    // Longer than the 200 ms repeat delay, so a timer left from the old keymap would show up in
    // seen.
    Advance(500);
    EXPECT_TRUE(seen.empty());
    Send(R, A);
    Send(R, S);
    EXPECT_EQ(XkbActiveFilterCount(xkbi), 0);
    clients[1] = nullptr;
    currentMaxClients = 1;
    unconnectedWriter = nullptr;
}

TEST_F(AccessXTest, ServerMadeKeysOutsideTheKeymapAreDropped) {
    ctrls->enabledControls |= SlowKeys;
    ctrls->slowKeysDelay = 10;
    Send(P, A);
    // The key leaves the range before the delay ends.
    const KeyCode max = xkb->maxKeyCode;
    // A is 20 and the range now ends at 19. The slow keys timer fires at 10 ms and has to drop its
    // press; the old maximum is then put back.
    xkb->maxKeyCode = A - 1;
    Advance(20);
    xkb->maxKeyCode = max;
    EXPECT_TRUE(seen.empty());
}

TEST_F(AccessXTest, TimeoutSwitchesFeaturesOffAfterTheLastRelease) {
    ctrls->enabledControls |= AccessXTimeout | SlowKeys | BounceKeys | StickyKeys | MouseKeys;
    // In seconds: 2 stands for 2000 ms.
    ctrls->accessXTimeout = 2;
    ctrls->slowKeysDelay = 10;
    Tap(A, 20);
    Advance(1500);
    PointerMotion();
    // 2500 ms have passed since the release but just 1000 since the pointer moved, and the
    // features are still on. So pointer motion starts the wait again too.
    Advance(1000);
    EXPECT_TRUE(ctrls->enabledControls & SlowKeys);
    // 2001 ms after the motion the time-out has run. It switches the features off but leaves its
    // own control on.
    Advance(1001);
    EXPECT_FALSE(ctrls->enabledControls & (SlowKeys | BounceKeys | StickyKeys | MouseKeys));
    EXPECT_TRUE(ctrls->enabledControls & AccessXTimeout);
    EXPECT_EQ(xkbi->accessXTimerActive, 0);
}

TEST_F(AccessXTest, SoundsFollowTheirTableAndTheAudibleBell) {
    struct Case {
        unsigned type;
        std::vector<Ring> tones; // at: ms after the start
    } cases[] = {
        {1, {{0, 500, 100}, {60, 1000, 50}}},
        {2, {{0, 1000, 100}, {60, 500, 50}}},
        {4, {{0, 2000, 50}, {60, 2000, 50}, {120, 2000, 50}}},
        {7, {{0, 250, 50}}},
        {9, {{0, 500, 50}, {60, 2000, 50}}},
        {0, {}},
        {16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        rings.clear();
        const CARD32 start = fakeNow;
        testing::internal::CaptureStderr();
        EXPECT_EQ(XkbDDXAccessXBeep(keyboard, c.type, 0), 1);
        // Long enough for the longest sound here, whose third tone starts at 120 ms.
        Advance(300);
        const std::string err = testing::internal::GetCapturedStderr();
        // Type 16 is outside the table and is reported on stderr. Type 0 is silent but accepted,
        // and the call returns 1 in both cases.
        EXPECT_EQ(err.empty(), c.type <= 15);
        for (Ring& r : rings)
            r.at -= start;
        EXPECT_EQ(rings, c.tones);
    }
    ctrls->enabledControls &= ~AudibleBell;
    rings.clear();
    XkbDDXAccessXBeep(keyboard, 1, 0);
    Advance(300);
    EXPECT_TRUE(rings.empty());
    EXPECT_EQ(keyboard->kbdfeed->ctrl.bell_pitch, 400);
}

TEST_F(AccessXTest, LatchAndControlsKeysSoundTheirFeedback) {
    // Options in accessXOptions that choose which events make a sound.
    constexpr CARD16 FeatureFB = 1u << 2, StickyKeysFB = 1u << 5;
    ctrls->accessXOptions = FeatureFB | StickyKeysFB;
    XkbAction latch{};
    latch.any.type = XkbSA_LatchMods;
    latch.mods.mask = latch.mods.realMods = 0x04;
    SetKey(A, latch, 'a');
    XkbAction controls{};
    controls.any.type = XkbSA_SetControls;
    // BounceKeys is 4 and so fits in the low byte of the action's control mask.
    controls.ctrls.ctrls0 = static_cast<CARD8>(BounceKeys);
    SetKey(B, controls, 'b');
    struct Case {
        const char* name;
        CARD32 sticky;
        int key;
        std::vector<std::pair<int, int>> tones;
    } cases[] = {
        {"latch", StickyKeys, A, {{500, 50}, {2000, 50}}},
        {"latch without sticky keys", 0, A, {}},
        {"controls on then off", 0, B, {{500, 100}, {1000, 50}, {1000, 100}, {500, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctrls->enabledControls = (ctrls->enabledControls & ~StickyKeys) | c.sticky;
        // A latch left by the case before would change what the next press of the latch key does.
        xkbi->state.latchedMods = 0;
        rings.clear();
        Send(P, c.key);
        // The second tone follows 60 ms after the first, so both have sounded before the release
        // can start a sound of its own.
        Advance(200);
        Send(R, c.key);
        Advance(200);
        std::vector<std::pair<int, int>> tones;
        for (const Ring& r : rings)
            tones.emplace_back(r.pitch, r.duration);
        EXPECT_EQ(tones, c.tones);
    }
}

TEST_F(AccessXTest, FreeingTheKeyboardStateStopsItsTimers) {
    ctrls->enabledControls |= SlowKeys;
    Send(P, A);
    // A sound of three tones, so its timer is still pending after the first. Together with the
    // slow key above, two timers are running when the state is freed.
    XkbDDXAccessXBeep(keyboard, 4, 0);
    ASSERT_NE(xkbi->slowKeysTimer, nullptr);
    ASSERT_NE(xkbi->beepTimer, nullptr);
    CARD32 delay = 0;
    ASSERT_TRUE(TimerNextDelay(&delay));
    XkbFreeInfo(xkbi);
    // The state is gone, so the keyboard must not keep a pointer to it for the teardown.
    keyboard->key->xkbInfo = nullptr;
    // Expects no timer at all in the server, not just none of this keyboard's.
    EXPECT_FALSE(TimerNextDelay(&delay));
}

} // namespace
