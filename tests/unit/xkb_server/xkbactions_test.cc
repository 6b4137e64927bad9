// Key behaviors and key actions on the display layer's keyboard: what
// reaches core key processing, and the keyboard state each leaves.
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/xkbhooks.h"
#include "core/resource/dixutils.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "os/waitfor.h"
#include "unit/core/server_fixture.h"
#include "xkb/xkbaccessx.h"
#include "xkb/xkbactions.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbsrv.h"

namespace {

struct Seen {
    int type;
    int detail;
    CARD16 state; // the core state word the event goes out with
    bool operator==(const Seen&) const = default;
};

constexpr CARD32 StickyKeys = 1u << 3, MouseKeys = 1u << 4, MouseKeysAccel = 1u << 5,
                 Overlay1 = 1u << 10;
constexpr CARD8 Shift = 0x01, Lock = 0x02, Control = 0x04;

CARD32 fakeNow = 0;
CARD32 FakeClock() {
    return fakeNow;
}

// Fills the raw bytes, so the meaning of b1 to b4 depends on the type: flags, mask and real
// modifiers for SetMods, but the new keycode first for RedirectKey.
XkbAction Act(CARD8 type, CARD8 b1 = 0, CARD8 b2 = 0, CARD8 b3 = 0, CARD8 b4 = 0) {
    XkbAction a{};
    a.bytes[0] = type;
    a.bytes[1] = b1;
    a.bytes[2] = b2;
    a.bytes[3] = b3;
    a.bytes[4] = b4;
    return a;
}
// The mask goes in twice, as the action's mask and as its real modifiers, since no virtual
// modifiers are involved.
XkbAction Mods(CARD8 type, CARD8 flags, CARD8 mask) {
    return Act(type, flags, mask, mask);
}

// Tests give a key an action or a behavior, send events through the device procedures and compare
// seen with the state in xkbi. Record notes the core state at the moment of each event.
class ActionsTest : public ServerFixture {
  protected:
    void SetUp() override {
        noXkbExtension = FALSE;
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        testing::internal::GetCapturedStderr();
        keyboard = inputInfo.keyboard;
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(keyboard->key, nullptr);
        xkbi = keyboard->key->xkbInfo;
        ASSERT_NE(xkbi, nullptr);
        xkb = xkbi->description;
        // Pointer events need a window under the pointer.
        ASSERT_TRUE(CreateRootWindow(screenInfo.screens[0]));
        DefineInitialRootWindow(WindowTable[0]);
        // No window is the focus: events stop after core processing.
        keyboard->focus->win = FocusValue(None);
        seen.clear();
        ASSERT_TRUE(AddCallback(&DeviceEventCallback, Record, this));
        // Every test key starts as a one-level key without an action.
        for (int key = First; key < First + 8; key++)
            SetAction(key, XkbAction{});
        // 0x46 is bits 1, 2 and 6: slow keys, bounce keys and the AccessX keys. With these and the
        // repeat off, a key event is handled at once and not held back by a timer.
        xkb->controls->enabledControls &= ~(XkbRepeatKeysMask | 0x46u);
    }
    void TearDown() override {
        DeleteCallback(&DeviceEventCallback, Record, this);
        // Radio groups are allocated by the test that uses them. Pointer and count are cleared
        // together so that nothing later follows the freed array.
        if (xkbi->radioGroups) {
            Xfree(xkbi->radioGroups);
            xkbi->radioGroups = nullptr;
            xkbi->numRadioGroups = 0;
        }
        ServerFixture::TearDown();
        noXkbExtension = TRUE;
        // A global switch; left on, it would change lock actions in later tests.
        XkbDisableLockActions = 0;
    }
    // Takes the state from the keyboard, not from the event, because the tests are about what core
    // processing holds at that moment.
    static void Record(CallbackList**, pointer self, pointer data) {
        auto* t = static_cast<ActionsTest*>(self);
        auto* info = static_cast<DeviceEventInfoRec*>(data);
        const xEvent& e = info->events[0];
        if (e.u.u.type == KeyPress || e.u.u.type == KeyRelease)
            t->seen.push_back({e.u.u.type, e.u.u.detail, t->keyboard->key->state});
    }
    // Also resets the key's behavior, so a test that wants one has to set it after this call. As
    // the key has one level, acts[0] is its action whatever the modifiers are.
    void SetAction(int key, const XkbAction& act) {
        int types[4] = {XkbOneLevelIndex, XkbOneLevelIndex, XkbOneLevelIndex, XkbOneLevelIndex};
        ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, key, 1, XkbAllGroupsMask, types, nullptr), Success);
        XkbAction* acts = SrvXkbResizeKeyActions(xkb, key, 1);
        ASSERT_NE(acts, nullptr);
        acts[0] = act;
        xkb->serverMap->behaviors[key] = XkbBehavior{};
    }
    void Send(int type, int key) {
        xEvent ev{};
        ev.u.u.type = static_cast<BYTE>(type);
        ev.u.u.detail = static_cast<BYTE>(key);
        keyboard->processInputProc(&ev, keyboard, 1);
    }
    void Press(int key) { Send(KeyPress, key); }
    void Release(int key) { Send(KeyRelease, key); }
    void Tap(int key) {
        Press(key);
        Release(key);
    }
    void Button(int type, int button) {
        xEvent ev{};
        ev.u.u.type = static_cast<BYTE>(type);
        ev.u.u.detail = static_cast<BYTE>(button);
        inputInfo.pointer->processInputProc(&ev, inputInfo.pointer, 1);
    }
    const XkbState& State() const { return xkbi->state; }

    // SetUp prepares the eight keys 20 to 27, of which the tests name the first four.
    static constexpr int First = 20;
    static constexpr int A = First, B = First + 1, C = First + 2, D = First + 3;
    InputDevice* keyboard = nullptr;
    XkbKeyboardServerInfo* xkbi = nullptr;
    XkbKeyboard* xkb = nullptr;
    std::vector<Seen> seen;
};

// Drops the state word, for tests in which only the order of the events matters.
std::vector<std::pair<int, int>> TypesAndKeys(const std::vector<Seen>& seen) {
    std::vector<std::pair<int, int>> out;
    for (const Seen& s : seen)
        out.emplace_back(s.type, s.detail);
    return out;
}
constexpr int P = KeyPress, R = KeyRelease;
using Events = std::vector<std::pair<int, int>>;

// sent is what the hardware reports and delivered what the core passes on. A second press without
// a release, for instance, comes out as release and press, while the lock behavior turns two full
// taps into one press and one release.
TEST_F(ActionsTest, BehaviorsShapeWhatReachesTheCore) {
    struct Case {
        const char* name;
        XkbBehavior behavior;
        CARD32 controls;
        std::vector<std::pair<int, int>> sent;
        Events delivered;
    } cases[] = {
        {"hardware repeat", {XkbKB_Default, 0}, 0, {{P, A}, {P, A}}, {{P, A}, {R, A}, {P, A}}},
        {"release without press", {XkbKB_Default, 0}, 0, {{R, A}}, {{P, A}, {R, A}}},
        {"lock", {XkbKB_Lock, 0}, 0, {{P, A}, {R, A}, {P, A}, {R, A}}, {{P, A}, {R, A}}},
        {"overlay on", {XkbKB_Overlay1, B}, Overlay1, {{P, A}, {R, A}}, {{P, B}, {R, B}}},
        {"overlay off", {XkbKB_Overlay1, B}, 0, {{P, A}, {R, A}}, {{P, A}, {R, A}}},
        {"overlay out of range", {XkbKB_Overlay1, 2}, Overlay1, {{P, A}}, {{P, A}}},
        // The core itself splits a press of a key that is down.
        {"permanent lock",
         {XkbKB_Permanent | XkbKB_Lock, 0},
         0,
         {{P, A}, {P, A}},
         {{P, A}, {P, A}, {R, A}, {P, A}}},
        {"illegal radio group", {XkbKB_RadioGroup, 3}, 0, {{P, A}}, {{P, A}}},
        {"unknown behavior", {0x33, 0}, 0, {{P, A}, {R, A}}, {{P, A}, {R, A}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xkb->serverMap->behaviors[A] = c.behavior;
        // Replaces only the overlay bit, so the other controls keep the values from SetUp.
        xkb->controls->enabledControls = (xkb->controls->enabledControls & ~Overlay1) | c.controls;
        seen.clear();
        for (auto [type, key] : c.sent)
            Send(type, key);
        EXPECT_EQ(TypesAndKeys(seen), c.delivered);
        EXPECT_EQ(XkbLastRepeatEvent, nullptr);
        // Leave every key up for the next case.
        xkb->serverMap->behaviors[A] = XkbBehavior{};
        xkb->controls->enabledControls &= ~Overlay1;
        // Some cases end with a key down. The behavior is cleared first, so this release is
        // handled as that of a plain key. For A, keycode 20, the test reads byte 2, bit 4.
        for (int key : {A, B})
            if (keyboard->key->down[key >> 3] & (1 << (key & 7))) Release(key);
    }
}

// A key released after its overlay control changed comes up as the keycode
// its press went down as, either way round.
TEST_F(ActionsTest, AnOverlayKeyComesUpAsItWentDown) {
    xkb->serverMap->behaviors[A] = XkbBehavior{XkbKB_Overlay1, B};
    auto overlay = [&](bool on) {
        CARD32& enabled = xkb->controls->enabledControls;
        enabled = on ? enabled | Overlay1 : enabled & ~Overlay1;
    };
    // The control changes between press and release. With the overlay on at the press, B goes
    // down, and B has to come up although the overlay is off by then; otherwise it would stay
    // down.
    for (bool onAtPress : {true, false}) {
        SCOPED_TRACE(onAtPress);
        seen.clear();
        overlay(onAtPress);
        Press(A);
        overlay(!onAtPress);
        Release(A);
        const int down = onAtPress ? B : A;
        EXPECT_EQ(TypesAndKeys(seen), (Events{{P, down}, {R, down}}));
        EXPECT_FALSE(keyboard->key->down[down >> 3] & (1 << (down & 7)));
    }
    xkb->serverMap->behaviors[A] = XkbBehavior{};
    xkb->controls->enabledControls &= ~Overlay1;
}

TEST_F(ActionsTest, RadioGroups) {
    // The arrays are indexed from 0: behavior data 0 is the first group and 0x81 the second, with
    // the top bit allowing that no key is down. TearDown frees them.
    xkbi->radioGroups = XcallocArray<XkbRadioGroup>(2);
    xkbi->numRadioGroups = 2;
    for (int key : {A, B})
        xkb->serverMap->behaviors[key] = XkbBehavior{XkbKB_RadioGroup, 0};
    // Releases do not reach the core. The press of B first brings A up and then puts B down, and a
    // second press of the member that is already down does nothing.
    Press(A);
    Release(A);
    Press(B);
    Press(B);
    Release(B);
    EXPECT_EQ(TypesAndKeys(seen), (Events{{P, A}, {R, A}, {P, B}}));
    EXPECT_EQ(xkbi->radioGroups[0].currentDown, B);

    // Allow-none: the member that is down comes up again.
    for (int key : {C, D})
        xkb->serverMap->behaviors[key] = XkbBehavior{XkbKB_RadioGroup, 0x81};
    seen.clear();
    // The second press of C releases it, and currentDown goes back to 0, meaning no member.
    Press(C);
    Press(C);
    EXPECT_EQ(TypesAndKeys(seen), (Events{{P, C}, {R, C}}));
    EXPECT_EQ(xkbi->radioGroups[1].currentDown, 0);
}

TEST_F(ActionsTest, ShiftSetsAndClearLocksUnlocksWhenUsedAlone) {
    // Flag 1 is clear-locks, which matters in the second half of the test.
    SetAction(A, Mods(XkbSA_SetMods, 1, Shift));
    Press(A);
    Press(B);
    EXPECT_EQ(seen.back(), (Seen{P, B, Shift}));
    Release(B);
    Release(A);
    EXPECT_EQ(State().mods, 0);
    // The extension keeps the modifier state, so the core's own count for Shift must not be left
    // above zero.
    EXPECT_EQ(keyboard->key->modifierKeyCount[0], 0);
    // Locked Shift: alone the key unlocks it, used with another it does not.
    xkbi->state.lockedMods = Shift;
    // B is pressed while the key is held, so it counts as used and the lock stays. The single tap
    // further down has no other key in between and unlocks.
    Press(A);
    Press(B);
    Release(B);
    Release(A);
    EXPECT_EQ(State().lockedMods, Shift);
    Tap(A);
    EXPECT_EQ(State().lockedMods, 0);
    // The modifier map is the extension's: the core left it as it was.
    EXPECT_EQ(keyboard->key->modifierMap[A], xkb->clientMap->modMap[A]);
}

// Each case plays its events and then looks at the latched, locked and base modifiers while keys
// may still be down. The last row shows that a key used during the hold turns the latch into a
// plain Shift.
TEST_F(ActionsTest, LatchFilter) {
    constexpr CARD8 ToLock = 2;
    struct Case {
        const char* name;
        CARD8 latchFlags;
        XkbAction other;
        std::vector<std::pair<int, int>> sent; // L is A, the other key B
        CARD8 latched, locked, base;
    } cases[] = {
        {"latch", 0, {}, {{P, A}, {R, A}}, Shift, 0, 0},
        {"use", 0, {}, {{P, A}, {R, A}, {P, B}, {R, B}}, 0, 0, 0},
        {"latch to lock", ToLock, {}, {{P, A}, {R, A}, {P, A}, {R, A}}, 0, Shift, 0},
        {"again without lock sets", 0, {}, {{P, A}, {R, A}, {P, A}}, 0, 0, Shift},
        {"broken by controls", 0, Act(XkbSA_SetControls), {{P, A}, {R, A}, {P, B}}, 0, 0, 0},
        {"kept by a modifier key",
         0,
         Mods(XkbSA_SetMods, 0, Control),
         {{P, A}, {R, A}, {P, B}},
         Shift,
         0,
         Control},
        {"other key while down", 0, {}, {{P, A}, {P, B}, {R, B}, {R, A}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetAction(A, Mods(XkbSA_LatchMods, c.latchFlags, Shift));
        SetAction(B, c.other);
        // Played without releasing what remains down: the case in which the second press only sets
        // needs A still held for its base Shift to be seen.
        for (auto [type, key] : c.sent)
            Send(type, key);
        EXPECT_EQ(State().latchedMods, c.latched);
        EXPECT_EQ(State().lockedMods, c.locked);
        EXPECT_EQ(State().baseMods, c.base);
        for (int key : {A, B})
            if (keyboard->key->down[key >> 3] & (1 << (key & 7))) Release(key);
        // Drops what the case latched or locked, so the next one starts from an empty state.
        XkbClearAllLatchesAndLocks(keyboard, xkbi, FALSE, nullptr);
    }
    // The key after the latch is delivered with the latched Shift.
    SetAction(A, Mods(XkbSA_LatchMods, 0, Shift));
    SetAction(B, XkbAction{});
    Tap(A);
    seen.clear();
    // The press goes out with Shift and the release without it, so the latch is spent between the
    // two.
    Tap(B);
    EXPECT_EQ(seen.front(), (Seen{P, B, Shift}));
    EXPECT_EQ(seen.back(), (Seen{R, B, 0}));
}

TEST_F(ActionsTest, ButtonReleaseBreaksLatches) {
    SetAction(A, Mods(XkbSA_LatchMods, 0, Shift));
    Tap(A);
    ASSERT_EQ(State().latchedMods, Shift);
    // The button's press leaves the latch alone so that the click can use it; the release ends it.
    // Button 1 is bit 8 of the state, hence 0x100.
    Button(ButtonPress, 1);
    EXPECT_EQ(State().latchedMods, Shift);
    EXPECT_EQ(State().ptrButtons, 0x100);
    Button(ButtonRelease, 1);
    EXPECT_EQ(State().latchedMods, 0);
    EXPECT_EQ(keyboard->key->state, 0);
}

TEST_F(ActionsTest, ISOLockRewritesOtherActions) {
    XkbAction iso = Act(XkbSA_ISOLock, 0, Lock, Lock);
    SetAction(A, iso);
    SetAction(B, Mods(XkbSA_SetMods, 0, Control));
    // Alone it locks its own modifiers.
    Tap(A);
    EXPECT_EQ(State().lockedMods, Lock);
    Tap(A);
    EXPECT_EQ(State().lockedMods, 0);
    // With another key, that key's SetMods becomes a lock and ISO's is not.
    Press(A);
    Tap(B);
    Release(A);
    EXPECT_EQ(State().lockedMods, Control);
    EXPECT_EQ(State().baseMods, 0);
}

// The result depends only on the controls, the options and the lock switch set for each row.
// Sticky keys turn sets into latches, disabled locks turn locks into sets, and pointer actions
// without mouse keys become no action.
TEST_F(ActionsTest, FixUpAction) {
    XkbControls* ctrls = xkb->controls;
    // Option bit 7 adds latch-to-lock, so the flags go from 1 to 3. For ISOLock, 0x80 in the flags
    // marks a group action: 0x84 gives SetGroup with 4 left, 0x00 gives SetMods.
    struct Case {
        CARD32 controls;
        CARD16 options;
        int disableLocks;
        XkbAction in;
        CARD8 type, flags;
    } cases[] = {
        {StickyKeys, 0, 0, Mods(XkbSA_SetMods, 0, Shift), XkbSA_LatchMods, 1},
        {StickyKeys, 1 << 7, 0, Mods(XkbSA_SetMods, 0, Shift), XkbSA_LatchMods, 3},
        {StickyKeys, 0, 0, Act(XkbSA_SetGroup, 4, 1), XkbSA_LatchGroup, 1},
        {0, 0, 0, Act(XkbSA_MovePtr, 0, 0, 1), XkbSA_NoAction, 0},
        {MouseKeys, 0, 0, Act(XkbSA_PtrBtn), XkbSA_PtrBtn, 0},
        {0, 0, 1, Mods(XkbSA_LockMods, 3, Shift), XkbSA_SetMods, 0},
        {0, 0, 1, Act(XkbSA_ISOLock, 0x84, Shift, Shift, 1), XkbSA_SetGroup, 4},
        {0, 0, 1, Act(XkbSA_ISOLock, 0x00, Shift, Shift), XkbSA_SetMods, 0},
    };
    for (const Case& c : cases) {
        // Assigned whole, so no control from SetUp or the row before is left on.
        ctrls->enabledControls = c.controls;
        ctrls->accessXOptions = c.options;
        XkbDisableLockActions = c.disableLocks;
        XkbAction out = _FixUpAction(xkb, c.in);
        EXPECT_EQ(out.any.type, c.type);
        // Byte 1 holds the flags in each result type that the table expects.
        EXPECT_EQ(out.bytes[1], c.flags);
    }
}

TEST_F(ActionsTest, SetPtrDfltRelativeStaysInButtons) {
    xkb->controls->enabledControls |= MouseKeys;
    // Each step starts from button 1: the sums 0, -1 and 3 give the buttons 1, 5 and 3. The value
    // is stored as an unsigned byte, -2 as 0xfe, so it has to be read back as signed.
    for (auto [value, expected] : {std::pair{-1, 1}, std::pair{-2, 5}, std::pair{2, 3}}) {
        xkb->controls->mouseKeysDefaultButton = 1;
        SetAction(A, Act(XkbSA_SetPtrDflt, 0, 1, static_cast<CARD8>(value)));
        seen.clear();
        Tap(A);
        EXPECT_EQ(xkb->controls->mouseKeysDefaultButton, expected) << value;
        // The key was used up by its action and types nothing.
        EXPECT_TRUE(seen.empty());
    }
    // With mouse keys off the key types.
    xkb->controls->enabledControls &= ~MouseKeys;
    Tap(A);
    EXPECT_EQ(TypesAndKeys(seen), (Events{{P, A}, {R, A}}));
}

TEST_F(ActionsTest, PointerButtonKeys) {
    xkb->controls->enabledControls |= MouseKeys;
    ButtonClass* buttons = inputInfo.pointer->button;
    // Byte 3 is the button. In the state word button 1 is 0x100 and button 3 is 0x400.
    SetAction(A, Act(XkbSA_PtrBtn, 0, 0, 1));
    SetAction(C, Act(XkbSA_LockPtrBtn, 0, 0, 3));
    Press(A);
    EXPECT_EQ(buttons->state, 0x100);
    Tap(B); // typing while a button key is held delivers nothing
    Release(A);
    EXPECT_EQ(buttons->state, 0);
    EXPECT_TRUE(seen.empty());
    // LockPtrBtn: pressed by the first tap, released by the second.
    Tap(C);
    EXPECT_EQ(buttons->state, 0x400);
    Tap(C);
    EXPECT_EQ(buttons->state, 0);
    // A physical release ends the lock.
    Tap(C);
    // The button was locked by a key, not held by hand, but its release still clears the lock, so
    // the next tap of C would press it again.
    Button(ButtonRelease, 3);
    EXPECT_EQ(xkbi->lockedPtrButtons, 0);
}

TEST_F(ActionsTest, RedirectKey) {
    // B replaces the keycode, and the two Shift bytes are the modifiers to change and their new
    // value.
    XkbAction redirect = Act(XkbSA_RedirectKey, B, Shift, Shift);
    SetAction(A, redirect);
    Tap(A);
    // Both the press and the release go out with Shift, although it is set for these events only:
    // the keyboard's own state is empty again afterwards.
    EXPECT_EQ(seen, (std::vector<Seen>{{P, B, Shift}, {R, B, Shift}}));
    EXPECT_EQ(keyboard->key->state, 0);
    EXPECT_EQ(State().mods, 0);
    // A new keycode outside the keyboard leaves the key's own event.
    SetAction(A, Act(XkbSA_RedirectKey, 1));
    seen.clear();
    Tap(A);
    EXPECT_EQ(TypesAndKeys(seen), (Events{{P, A}, {R, A}}));
}

TEST_F(ActionsTest, LookupsStayInsideTheKey) {
    XkbState state{};
    // Keycode 0 and the one after the last have no entries to read, so the lookup has to answer
    // with no action.
    EXPECT_EQ(XkbGetKeyAction(xkbi, &state, 0).any.type, XkbSA_NoAction);
    EXPECT_EQ(XkbGetKeyAction(xkbi, &state, xkb->maxKeyCode + 1u).any.type, XkbSA_NoAction);
    // A two-level key whose actions start at the last entry: level 2 lies
    // past the store.
    int types[4] = {XkbTwoLevelIndex, 0, 0, 0};
    ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, A, 1, XkbAllGroupsMask, types, nullptr), Success);
    // Points the key at the last stored action. Level 1 finds it, while Shift selects level 2, one
    // entry past the end, and must give no action.
    xkb->serverMap->actions[xkb->serverMap->numActions - 1] = Mods(XkbSA_SetMods, 0, Control);
    xkb->serverMap->keyActions[A] = static_cast<CARD16>(xkb->serverMap->numActions - 1);
    EXPECT_EQ(XkbGetKeyAction(xkbi, &state, A).any.type, XkbSA_SetMods);
    state.mods = Shift;
    EXPECT_EQ(XkbGetKeyAction(xkbi, &state, A).any.type, XkbSA_NoAction);
    // A group beyond the key's one group uses group 1.
    state = XkbState{};
    state.group = 3;
    EXPECT_EQ(XkbGetKeyAction(xkbi, &state, A).any.type, XkbSA_SetMods);
}

TEST_F(ActionsTest, MouseKeysAccelerate) {
    XkbControls* ctrls = xkb->controls;
    // The curve is worked out from the controls in advance, so this call must follow each change
    // to the time or speed limits. The second half of the test repeats it for that reason.
    AccessXComputeCurveFactor(xkbi, ctrls);
    xkbi->mouseKeysAccel = TRUE;
    xkbi->mouseKeysFlags = 0;
    xkbi->mouseKeysDX = 1;
    xkbi->mouseKeysDY = -1;
    xkbi->mouseKeysCounter = 0;
    std::vector<int> xs, ys;
    for (int i = 0; i < 31; i++) {
        int x = 0, y = 0;
        XkbPtrAccelStep(xkbi, &x, &y);
        xs.push_back(x);
        ys.push_back(y);
    }
    EXPECT_EQ(xs.front(), 1);
    EXPECT_EQ(ys.front(), -1);
    // Index 29 is the 30th step, where the speed reaches its maximum of 30. The step after it
    // stays there.
    EXPECT_EQ(xs[29], 30);
    EXPECT_EQ(xs[30], 30);
    EXPECT_EQ(ys[30], -30);
    for (int i = 1; i < 31; i++)
        EXPECT_GE(xs[i], xs[i - 1]);

    // A long time to maximum counts past 255, and a huge step is clamped.
    ctrls->mouseKeysTimeToMax = 400;
    ctrls->mouseKeysMaxSpeed = 30000;
    AccessXComputeCurveFactor(xkbi, ctrls);
    xkbi->mouseKeysDX = 30000;
    xkbi->mouseKeysCounter = 0;
    int x = 0, y = 0;
    // 300 of the 400 steps to full speed, enough to show that the counter is wider than a byte.
    for (int i = 0; i < 300; i++)
        XkbPtrAccelStep(xkbi, &x, &y);
    EXPECT_EQ(xkbi->mouseKeysCounter, 300);
    // The product is far above what 16 bits hold and is cut to the largest signed value, not
    // wrapped to a negative step.
    EXPECT_EQ(x, 32767);
}

TEST_F(ActionsTest, MovePtrKeyTicksOnTheClock) {
    XkbControls* ctrls = xkb->controls;
    ctrls->enabledControls |= MouseKeys | MouseKeysAccel;
    AccessXComputeCurveFactor(xkbi, ctrls);
    // Set before the press, so the key's timer is started on the fake clock and not on the real
    // one.
    OsClockProc saved = TimerSetClock(FakeClock);
    fakeNow = 1000;
    SetAction(A, Act(XkbSA_MovePtr, 0, 0, 1, 0));
    Press(A);
    EXPECT_EQ(xkbi->mouseKey, A);
    // The first tick comes 160 ms after the press, at 1160, and the next ones 40 ms apart. The
    // entries at 1159 and 1199 check that nothing comes a millisecond early.
    struct Tick {
        CARD32 at;
        int counter;
    } ticks[] = {{1159, 0}, {1160, 1}, {1199, 1}, {1200, 2}, {1240, 3}};
    for (const Tick& t : ticks) {
        fakeNow = t.at;
        TimerCheck();
        EXPECT_EQ(xkbi->mouseKeysCounter, t.counter) << t.at;
    }
    Release(A);
    EXPECT_EQ(xkbi->mouseKey, 0);
    // 160 ms after the last tick, time for four more. The counter stays at 3, so the release
    // stopped the timer.
    fakeNow = 1400;
    TimerCheck();
    EXPECT_EQ(xkbi->mouseKeysCounter, 3);
    EXPECT_TRUE(seen.empty());
    // The fixture does not put the clock back in this file, so the test has to.
    TimerSetClock(saved);
}

TEST_F(ActionsTest, FiltersEndWithTheirKeyboardState) {
    SetAction(A, Mods(XkbSA_SetMods, 0, Shift));
    // The key stays down: its filter is still active when the keyboard's filters are cleared.
    Press(A);
    ASSERT_EQ(XkbActiveFilterCount(xkbi), 1);
    XkbClearFilters(xkbi);
    EXPECT_EQ(XkbActiveFilterCount(xkbi), 0);
    // Another keyboard's filter is not offered this keyboard's events.
    XkbKeyboardServerInfo other{};
    XkbFilter* f = _XkbNextFreeFilter(&other);
    f->active = 1;
    f->keycode = 9;
    // A result of 0 means that the event is not passed on. If this keyboard's events were offered
    // to the filter, B would be missing from seen.
    f->filterProc = [](XkbKeyboardServerInfo*, XkbFilter*, unsigned, XkbAction*) { return 0; };
    seen.clear();
    Tap(B);
    EXPECT_EQ(TypesAndKeys(seen), (Events{{P, B}, {R, B}}));
    // other is a local variable, so its filter has to be released before it goes out of scope.
    XkbClearFilters(&other);
    EXPECT_EQ(XkbActiveFilterCount(&other), 0);
}

TEST_F(ActionsTest, ServerLatches) {
    // The mask names the modifiers to change and the last argument their values, so Control is
    // covered but not latched.
    EXPECT_EQ(SrvXkbLatchModifiers(keyboard, Shift | Control, Shift), Success);
    EXPECT_EQ(State().latchedMods, Shift);
    EXPECT_EQ(SrvXkbLatchGroup(keyboard, 1), Success);
    EXPECT_EQ(State().latchedGroup, 1);
    // Both latches go when the next key is used.
    Tap(B);
    EXPECT_EQ(State().latchedMods, 0);
    EXPECT_EQ(State().latchedGroup, 0);
    SrvXkbLatchGroup(keyboard, 1);
    xkbi->state.lockedMods = Lock;
    XkbClearAllLatchesAndLocks(keyboard, xkbi, TRUE, nullptr);
    EXPECT_EQ(State().latchedGroup, 0);
    EXPECT_EQ(State().lockedMods, 0);
    // The pointer device has no keyboard state to latch into.
    EXPECT_EQ(SrvXkbLatchModifiers(inputInfo.pointer, 1, 1), BadValue);
}

} // namespace

namespace {

// Pointer events, crossings and passive grabs see the grab state: an
// ignored lock is not in it.
TEST_F(ActionsTest, GrabStateLeavesIgnoredLocksOut) {
    xkb->controls->ignoreLockMods.mask = Lock;
    xkbi->state.lockedMods = Lock;
    SetAction(A, Mods(XkbSA_SetMods, 0, Control));
    Press(A);
    // The state that the core holds includes the ignored lock; the grab state next to it leaves it
    // out, so only Control remains.
    EXPECT_EQ(keyboard->key->state, Lock | Control);
    EXPECT_EQ(KeyboardGrabState(keyboard), Control);
    Release(A);
    // Without the extension there is no ignore mask to apply, and the grab state is the plain core
    // state, here the locked modifier alone.
    noXkbExtension = TRUE;
    EXPECT_EQ(KeyboardGrabState(keyboard), Lock);
    noXkbExtension = FALSE;
}

} // namespace

namespace {

// Global because the input procedure that fills it is a plain function without a pointer to the
// test.
std::vector<std::pair<int, int>> deviceButtons;
// The least a device needs: it accepts each call and keeps the on flag right for DeviceOn.
int OnOffProc(InputDevice* device, int what) {
    device->on = what == DeviceOn;
    return Success;
}
void RecordDeviceButton(xEvent* events, InputDevice*, int) {
    deviceButtons.emplace_back(events[0].u.u.type, events[0].u.u.detail);
}

// A DeviceBtn key presses and releases a button of another device; a button
// the device does not have leaves the key to type.
TEST_F(ActionsTest, DeviceButtonOnAnotherDevice) {
    InputDevice* other = AddInputDevice(OnOffProc, TRUE);
    ASSERT_NE(other, nullptr);
    // The map is indexed by button number from 1, so three buttons take four entries and entry 0
    // is a filler.
    CARD8 map[4] = {0, 1, 2, 3};
    ASSERT_TRUE(InitButtonClassDeviceStruct(other, 3, map));
    ASSERT_EQ(ActivateDevice(other), Success);
    ASSERT_TRUE(EnableDevice(other));
    // Replaces the device's normal processing, so the button events made by the key action end in
    // deviceButtons.
    other->processInputProc = RecordDeviceButton;
    deviceButtons.clear();
    // Byte 3 is the button and byte 4 the id of the device that owns it.
    SetAction(A, Act(XkbSA_DeviceBtn, 0, 0, 2, other->id));
    Tap(A);
    EXPECT_EQ(deviceButtons, (Events{{DeviceButtonPress, 2}, {DeviceButtonRelease, 2}}));
    EXPECT_TRUE(seen.empty());
    // The device has three buttons, so number 4 does not exist: no button event is made and the
    // key keeps its own press and release.
    SetAction(A, Act(XkbSA_DeviceBtn, 0, 0, 4, other->id));
    deviceButtons.clear();
    Tap(A);
    EXPECT_TRUE(deviceButtons.empty());
    EXPECT_EQ(TypesAndKeys(seen), (Events{{P, A}, {R, A}}));
}

} // namespace
