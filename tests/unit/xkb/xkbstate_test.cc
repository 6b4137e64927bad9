// Keyboard state, controls, device lookups and the core-map sync both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "xkb/xkbgeom.h"
#include "xkb_keyboard.h"

namespace {

using xkbtest::KeyboardFixture;

// a and A form a case pair, so a lone a put through the core map gains A as its second level. x, y
// and z have no case here, and a lone x stays one symbol wide.
constexpr KeySym x = 0x1001, y = 0x1002, z = 0x1003, a = 0x61, A = 0x41;

class StateTest : public KeyboardFixture {};

// Each row feeds one group number through XkbAdjustGroup. Wrapping takes a non-negative remainder,
// so -5 with 2 groups gives 1 and 5 with 4 groups gives 1. Redirection reads its target from the
// bits above the mode: 0x10 names group 1 and 0x20 group 2, while 0x30 names group 3, which 2
// groups do not have, so the result falls back to 0.
TEST_F(StateTest, GroupAdjustment) {
    struct Case {
        const char* what;
        int numGroups;
        CARD8 wrap;
        int group, expect;
    } cases[] = {
        {"wrap -1", 2, 0x00, -1, 1},
        {"clamp -1", 2, XkbClampIntoRange, -1, 0},
        {"redirect to a group not below numGroups", 2, XkbRedirectIntoRange | 0x30, -1, 0},
        {"redirect to group 1", 2, XkbRedirectIntoRange | 0x10, -1, 1},
        {"wrap -5", 2, 0x00, -5, 1},
        {"wrap 5", 4, 0x00, 5, 1},
        {"clamp 5", 4, XkbClampIntoRange, 5, 3},
        {"redirect too large", 3, XkbRedirectIntoRange | 0x20, 7, 2},
        {"in range", 3, XkbClampIntoRange, 2, 2},
        {"no groups count as one", 0, 0x00, 3, 0},
    };
    // The last row sets numGroups to 0. It has to be treated as one group, since a remainder by
    // zero is undefined; group 3 then comes out as 0.
    for (const Case& c : cases) {
        xkb->controls->numGroups = static_cast<CARD8>(c.numGroups);
        xkb->controls->groupsWrap = c.wrap;
        EXPECT_EQ(XkbAdjustGroup(c.group, xkb->controls), c.expect) << c.what;
    }
}

// The locked group is corrected in place, while the base and latched groups keep their raw values
// and only their sum with the locked group is adjusted.
TEST_F(StateTest, LockedGroupBroughtIntoRange) {
    xkb->controls->numGroups = 4;
    xkb->controls->groupsWrap = XkbClampIntoRange;
    xkbi->state.lockedGroup = 5;
    XkbComputeDerivedState(xkbi);
    EXPECT_EQ(xkbi->state.lockedGroup, 3);
    EXPECT_EQ(xkbi->state.group, 3);
    // The sum is -3 + 1 + 1 = -1, which clamps to 0. The stored base group must stay -3, or a
    // later change to it would start from the wrong value.
    xkbi->state.lockedGroup = 1;
    xkbi->state.baseGroup = -3;
    xkbi->state.latchedGroup = 1;
    XkbComputeDerivedState(xkbi);
    EXPECT_EQ(xkbi->state.group, 0) << "the sum clamps";
    EXPECT_EQ(xkbi->state.baseGroup, -3) << "only the effective group is adjusted";
}

// The expected masks build on each other. mods is 0x01 | 0x10 | 0x22 = 0x33, and lookupMods drops
// the internal 0x02 to give 0x31. The compat fields add the core modifier that stands for the
// effective group: group 1 maps to 0x40, so 0x33 becomes 0x73 and 0x31 becomes 0x71.
TEST_F(StateTest, LookupGrabAndCompatibilityState) {
    xkb->controls->numGroups = 2;
    xkb->controls->internalMods.mask = 0x02;
    xkb->controls->ignoreLockMods.mask = 0x10;
    xkb->compatMap->groups[0].mask = 0x80;
    xkb->compatMap->groups[1].mask = 0x40;
    XkbState& s = xkbi->state;
    s.baseMods = 0x01;
    s.latchedMods = 0x10;
    s.lockedMods = 0x22;
    s.lockedGroup = 1;
    XkbComputeDerivedState(xkbi);
    EXPECT_EQ(s.mods, 0x33);
    EXPECT_EQ(s.lookupMods, 0x31);
    // The ignore-lock mask 0x10 does not remove 0x10 here, because that modifier is latched.
    // Ignoring applies to modifiers that are held by the lock alone.
    EXPECT_EQ(s.grabMods, 0x31);
    EXPECT_EQ(s.group, 1);
    EXPECT_EQ(s.compatState, 0x73);
    EXPECT_EQ(s.compatLookupMods, 0x71);
    EXPECT_EQ(s.compatGrabMods, 0x71);
    // With ignoreGroupLock the grab state takes the base group's map, the
    // base group brought into range.
    xkb->controls->enabledControls |= XkbIgnoreGroupLockMask;
    // All three bases are even, so with two groups they come into range as group 0, and
    // lockedGroup is 1 each time. The effective group is therefore 1, with map 0x40; seeing 0x80
    // instead shows that the grab state left the lock out.
    for (int base : {0, 2, 6}) {
        s.baseGroup = static_cast<INT16>(base);
        s.lockedGroup = static_cast<CARD8>(1 - base % 2);
        XkbComputeDerivedState(xkbi);
        EXPECT_EQ(s.compatGrabMods, 0x31 | 0x80) << base;
    }
    s.lockedMods = 0x20;
    s.baseMods = 0;
    s.latchedMods = 0;
    XkbComputeDerivedState(xkbi);
    EXPECT_EQ(s.grabMods, 0x20) << "locked modifiers outside ignore-lock still grab";
}

// Each row changes a single field, so its bit must come back alone. Two member pointers are needed
// because the base and latched groups are signed 16-bit fields and the rest are bytes; the unused
// one is null.
TEST_F(StateTest, StateChangedFlags) {
    struct Case {
        CARD8 XkbState::*field8;
        INT16 XkbState::*field16;
        CARD16 bit;
    } cases[] = {
        {&XkbState::mods, nullptr, XkbModifierStateMask},
        {&XkbState::baseMods, nullptr, XkbModifierBaseMask},
        {&XkbState::latchedMods, nullptr, XkbModifierLatchMask},
        {&XkbState::lockedMods, nullptr, XkbModifierLockMask},
        {&XkbState::group, nullptr, XkbGroupStateMask},
        {nullptr, &XkbState::baseGroup, XkbGroupBaseMask},
        {nullptr, &XkbState::latchedGroup, XkbGroupLatchMask},
        {&XkbState::lockedGroup, nullptr, XkbGroupLockMask},
        {&XkbState::compatState, nullptr, XkbCompatStateMask},
        {&XkbState::grabMods, nullptr, XkbGrabModsMask},
        {&XkbState::compatGrabMods, nullptr, XkbCompatGrabModsMask},
        {&XkbState::lookupMods, nullptr, XkbLookupModsMask},
        {&XkbState::compatLookupMods, nullptr, XkbCompatLookupModsMask},
    };
    XkbState old{};
    for (const Case& c : cases) {
        // A fresh zeroed state for each row keeps the previous row's change from adding its bit to
        // this one.
        XkbState now{};
        if (c.field8) now.*c.field8 = 1;
        if (c.field16) now.*c.field16 = -1;
        EXPECT_EQ(XkbStateChangedFlags(&old, &now), c.bit);
    }
    XkbState now{};
    // The low byte of 0x100 is zero, so a comparison narrowed to eight bits would miss this
    // change.
    now.ptrButtons = 0x100;
    EXPECT_EQ(XkbStateChangedFlags(&old, &now), XkbPointerButtonMask);
    EXPECT_EQ(XkbStateChangedFlags(&old, &old), 0);

    // lockedMods is written before the call, so the call takes it as the old state and does not
    // report XkbModifierLockMask. What it reports are the fields it derives from the lock: the
    // effective, lookup, grab and compat modifiers.
    xkbi->state.lockedMods = 0x04;
    XkbChanges changes{};
    XkbCheckSecondaryEffects(xkbi, XkbStateNotifyMask, &changes, nullptr);
    EXPECT_EQ(changes.stateChanges, XkbModifierStateMask | XkbCompatStateMask | XkbGrabModsMask |
                                        XkbCompatGrabModsMask | XkbLookupModsMask |
                                        XkbCompatLookupModsMask);
}

// Controls ----------------------------------------------------------------------

std::vector<XkbControlsNotify> sentControls;
// Stores a copy, so the event can be examined after the sender has returned. The vector is shared
// by several tests, and each clears it before installing this recorder.
void RecordControls(InputDevice*, XkbControlsNotify* ev) {
    sentControls.push_back(*ev);
}

// The return value tells whether any control bit really changed, and the XkbChanges argument
// gathers the net effect over several calls.
TEST_F(StateTest, EnableThenDisableWithinOneRequestLeavesNoChange) {
    constexpr CARD32 slowKeys = 1 << 1;
    XkbChanges changes{};
    EXPECT_TRUE(XkbEnableDisableControls(xkbi, slowKeys, slowKeys, &changes, nullptr));
    EXPECT_EQ(changes.ctrls.changedControls, XkbControlsEnabledMask);
    EXPECT_EQ(changes.ctrls.enabledControlsChanges, slowKeys);
    EXPECT_FALSE(XkbEnableDisableControls(xkbi, slowKeys, slowKeys, &changes, nullptr));
    // The bit goes back to its value from before the first call, so the gathered changes must
    // shrink again: enabledControlsChanges drops to 0, and with it the XkbControlsEnabledMask bit
    // in changedControls.
    EXPECT_TRUE(XkbEnableDisableControls(xkbi, slowKeys, 0, &changes, nullptr));
    EXPECT_EQ(changes.ctrls.changedControls, 0u);
    EXPECT_EQ(changes.ctrls.enabledControlsChanges, 0u);
    EXPECT_EQ(xkb->controls->enabledControls, 0u);

    sentControls.clear();
    xkbLaterProcs.SendControlsNotify = RecordControls;
    XkbEventCause cause{9, 2, 0, 0, nullptr};
    // With no XkbChanges to gather into, the event is sent at once and takes its keycode, 9, from
    // the cause. Bit 0 is in the mask but was off and stays off, so only the slowKeys bit is
    // reported.
    EXPECT_TRUE(XkbEnableDisableControls(xkbi, slowKeys | 1, slowKeys, nullptr, &cause));
    ASSERT_EQ(sentControls.size(), 1u);
    EXPECT_EQ(sentControls[0].changedControls, XkbControlsEnabledMask);
    EXPECT_EQ(sentControls[0].enabledControlChanges, slowKeys);
    EXPECT_EQ(sentControls[0].keycode, 9);
}

TEST_F(StateTest, SetRepeatKeysNotifiesOnlyChanges) {
    sentControls.clear();
    xkbLaterProcs.SendControlsNotify = RecordControls;
    xkb->controls->enabledControls = XkbRepeatKeysMask;
    // Key -1 addresses the global repeat control and not a single key. It is already on, so no
    // event may be sent.
    XkbSetRepeatKeys(dev, -1, TRUE);
    EXPECT_TRUE(sentControls.empty());
    XkbSetRepeatKeys(dev, -1, FALSE);
    ASSERT_EQ(sentControls.size(), 1u);
    EXPECT_EQ(sentControls[0].enabledControlChanges, XkbRepeatKeysMask);
    EXPECT_EQ(xkb->controls->enabledControls, 0u);

    sentControls.clear();
    // Key 20 lives in byte 20 / 8 = 2 at bit 20 % 8 = 4, hence 0x10. The keyboard feedback holds
    // the bit first, and the call brings perKeyRepeat into line with it.
    dev->kbdfeed->ctrl.autoRepeats[20 / 8] = 0x10;
    XkbSetRepeatKeys(dev, 20, TRUE);
    ASSERT_EQ(sentControls.size(), 1u);
    EXPECT_EQ(sentControls[0].changedControls, XkbPerKeyRepeatMask);
    EXPECT_EQ(xkb->controls->perKeyRepeat[20 / 8], 0x10);
    // perKeyRepeat already has the bit, so the count of events stays at 1.
    XkbSetRepeatKeys(dev, 20, TRUE);
    EXPECT_EQ(sentControls.size(), 1u);
}

std::vector<XkbMapNotify> sentMaps;
// Marking the auto-repeat component explicit is what keeps symbol interpretations from computing
// it for the key again. Clients learn of it through a map notify covering just key 30.
TEST_F(StateTest, ComputedAutoRepeatsDisabledPerKey) {
    sentMaps.clear();
    xkbLaterProcs.SendMapNotify = [](InputDevice*, XkbMapNotify* ev) { sentMaps.push_back(*ev); };
    XkbDisableComputedAutoRepeats(dev, 30);
    EXPECT_EQ(sm()->explicitComponents[30], XkbExplicitAutoRepeatMask);
    ASSERT_EQ(sentMaps.size(), 1u);
    EXPECT_EQ(sentMaps[0].changed, XkbExplicitComponentsMask);
    EXPECT_EQ(sentMaps[0].firstKeyExplicit, 30);
    EXPECT_EQ(sentMaps[0].nKeyExplicit, 1);
}

TEST_F(StateTest, PhysicalLockingKeyAndLookups) {
    // The data byte is filled in first to show that setting the behavior replaces its type and
    // leaves the data alone.
    sm()->behaviors[25].data = 7;
    XkbSetPhysicalLockingKey(dev, 25);
    EXPECT_EQ(sm()->behaviors[25].type, XkbKB_Lock | XkbKB_Permanent);
    EXPECT_EQ(sm()->behaviors[25].data, 7);
    XkbSetPhysicalLockingKey(dev, 200); // only logs

    int why = 0;
    EXPECT_EQ(_XkbLookupKeyboard(XkbCoreKbdSpec, &why), dev);
    EXPECT_EQ(_XkbLookupKeyboard(dev->id, &why), dev);
    EXPECT_EQ(_XkbLookupBellDevice(XkbCoreKbdSpec, &why), dev);
    EXPECT_EQ(_XkbLookupLedDevice(XkbCoreKbdSpec, &why), dev);
    // The core keyboard exists but has no buttons, so the error is a wrong class; an id that
    // belongs to no device, such as 77 below, gives XkbErrNoDevice instead.
    EXPECT_EQ(_XkbLookupButtonDevice(XkbCoreKbdSpec, &why), nullptr);
    EXPECT_EQ(why, XkbErrBadClass);
    EXPECT_EQ(_XkbLookupAnyDevice(77, &why), nullptr);
    EXPECT_EQ(why, XkbErrNoDevice);
    // The error pointer may be null when the caller does not want the reason.
    EXPECT_EQ(_XkbLookupAnyDevice(0x200, nullptr), nullptr) << "no core pointer here";
    // A keyboard without its XKB part is refused as a wrong class. The pointer is put back at the
    // end so that the device is whole again when the test finishes.
    dev->key->xkbInfo = nullptr;
    EXPECT_EQ(_XkbLookupKeyboard(XkbCoreKbdSpec, &why), nullptr);
    EXPECT_EQ(why, XkbErrBadClass);
    dev->key->xkbInfo = xkbi;
}

// Core map ----------------------------------------------------------------------

class CoreMapTest : public KeyboardFixture {};

// Core columns 0-1 hold the first two levels of group 1 and columns 2-3 those of group 2; further
// levels of group 1 follow from column 4. A third level thus makes the map 5 wide for every key,
// and the shorter rows are padded with NoSymbol. Type 4 is the one just added, behind the four
// required types.
TEST_F(CoreMapTest, ThreeLevelKeyPutsLevelTwoInColumnFour) {
    ASSERT_NE(SrvXkbAddKeyType(xkb, 1, 0, FALSE, 3), nullptr);
    SetKey(10, 4, {x, y, z});
    SetKey(11, XkbTwoLevelIndex, {a, A});
    ASSERT_EQ(XkbUpdateCoreDescription(dev, FALSE), Success);
    EXPECT_EQ(dev->key->curKeySyms.mapWidth, 5);
    EXPECT_EQ(CoreRow(10), (std::vector<KeySym>{x, y, NoSymbol, NoSymbol, z}));
    EXPECT_EQ(CoreRow(11), (std::vector<KeySym>{a, A, NoSymbol, NoSymbol, NoSymbol}));
    EXPECT_EQ(CoreRow(12), std::vector<KeySym>(5, NoSymbol));
}

// Two groups of 200 levels would need 400 columns, but the protocol reply carries the symbols per
// keycode in a single byte. The width stops at 255 and the columns before that keep their places,
// so z is still in column 4.
TEST_F(CoreMapTest, WidthFitsTheOneByteOfGetKeyboardMapping) {
    ASSERT_NE(SrvXkbAddKeyType(xkb, 1, 0, FALSE, 200), nullptr);
    SetKey(10, 4, {x, y, z}, 2);
    ASSERT_EQ(XkbUpdateCoreDescription(dev, FALSE), Success);
    EXPECT_EQ(dev->key->curKeySyms.mapWidth, 255);
    EXPECT_EQ(CoreRow(10)[4], z);
}

// modifierKeyMap has eight rows, one per modifier, each maxKeysPerModifier long and filled up with
// zeros. Key 11 carries bits 0 and 2 (0x05), so it appears in both rows; row 0 holds two keys and
// sets the width for all.
TEST_F(CoreMapTest, ModifierKeyMapFollowsTheDescription) {
    cm()->modMap[10] = 0x01;
    cm()->modMap[11] = 0x01 | 0x04;
    ASSERT_EQ(XkbUpdateCoreDescription(dev, FALSE), Success);
    ASSERT_EQ(dev->key->maxKeysPerModifier, 2);
    const KeyCode expect[8][2] = {{10, 11}, {}, {11}, {}, {}, {}, {}, {}};
    EXPECT_EQ(std::memcmp(dev->key->modifierKeyMap, expect, sizeof expect), 0);
    EXPECT_EQ(dev->key->modifierMap[11], 0x05);

    // A modifier mapping without modifier keys frees the key map.
    std::memset(dev->key->modifierMap, 0, sizeof dev->key->modifierMap);
    // Here the core modifierMap is the source and the description's modMap is brought into line
    // with it. The key map itself goes away at the XkbUpdateCoreDescription that follows.
    ASSERT_EQ(XkbApplyMappingChange(dev, XkbMappingModifier, 0, 0, nullptr), Success);
    EXPECT_EQ(cm()->modMap[11], 0);
    ASSERT_EQ(XkbUpdateCoreDescription(dev, FALSE), Success);
    EXPECT_EQ(dev->key->maxKeysPerModifier, 0);
    EXPECT_EQ(dev->key->modifierKeyMap, nullptr);
}

std::vector<XkbChanges> sentChanges;
std::vector<int> sentCauses;
// Keeps the changes by value and just the major opcode of the cause, which is enough to tell which
// request was reported.
void RecordChanges(InputDevice*, XkbChanges* changes, XkbEventCause* cause) {
    sentChanges.push_back(*changes);
    sentCauses.push_back(cause->mjr);
}

TEST_F(CoreMapTest, MappingRequestsLeaveDescriptionAndCoreAgreeing) {
    sentChanges.clear();
    sentCauses.clear();
    xkbLaterProcs.SendNotification = RecordChanges;
    // XkbSA_UseModMapMods makes the action take its modifiers from the key's modifier map, so a
    // later modifier mapping has to recompute the action as well.
    AddInterp(x, XkbSI_NoneOf, 0, XkbSA_SetMods).action.mods.flags = XkbSA_UseModMapMods;
    // ChangeKeyboardMapping of keys 12-14.
    SetCoreRows(12, 4,
                {x, NoSymbol, NoSymbol, NoSymbol, a, NoSymbol, NoSymbol, NoSymbol, y, z, z, y});
    ASSERT_EQ(XkbApplyMappingChange(dev, XkbMappingKeyboard, 12, 3, nullptr), Success);
    ASSERT_EQ(sentChanges.size(), 1u);
    // Core requests are reported under their own protocol opcodes: 100 is ChangeKeyboardMapping
    // and 118, further down, is SetModifierMapping.
    EXPECT_EQ(sentCauses[0], 100);
    EXPECT_TRUE(sentChanges[0].map.changed & XkbKeySymsMask);
    EXPECT_EQ(sentChanges[0].map.firstKeySym, 12);
    EXPECT_EQ(sentChanges[0].map.numKeySyms, 3);
    // Trailing NoSymbols decide the shape of each key. x alone gives one level, a alone is widened
    // to the pair a, A, and the full row y, z, z, y becomes two groups of two levels.
    EXPECT_EQ(Syms(12), (std::vector<KeySym>{x}));
    EXPECT_EQ(Syms(13), (std::vector<KeySym>{a, A}));
    EXPECT_EQ(XkbNumGroups(cm()->keySymMap[14].groupInfo), 2);
    EXPECT_EQ(XkbKeyActionsPtr(xkb, 12)[0].any.type, XkbSA_SetMods);

    // SetModifierMapping: key 12 becomes Mod1.
    dev->key->modifierMap[12] = 0x08;
    ASSERT_EQ(XkbApplyMappingChange(dev, XkbMappingModifier, 0, 0, nullptr), Success);
    ASSERT_EQ(sentChanges.size(), 2u);
    EXPECT_EQ(sentCauses[1], 118);
    EXPECT_TRUE(sentChanges[1].map.changed & XkbModifierMapMask);
    EXPECT_EQ(cm()->modMap[12], 0x08);
    // The action was built while key 12 had no modifiers; it now follows the new map, 0x08,
    // without the symbols being sent again.
    EXPECT_EQ(XkbKeyActionsPtr(xkb, 12)[0].mods.mask, 0x08);

    // The core map rebuilt from the description is the one the requests
    // set, bar the upper case the description added.
    ASSERT_EQ(XkbUpdateCoreDescription(dev, FALSE), Success);
    EXPECT_EQ(dev->key->curKeySyms.mapWidth, 4);
    EXPECT_EQ(CoreRow(12), (std::vector<KeySym>{x, NoSymbol, NoSymbol, NoSymbol}));
    EXPECT_EQ(CoreRow(13), (std::vector<KeySym>{a, A, NoSymbol, NoSymbol}));
    EXPECT_EQ(CoreRow(14), (std::vector<KeySym>{y, z, z, y}));
    EXPECT_EQ(dev->key->modifierMap[12], 0x08);
    // Mod1 is row 3. With a single key per modifier the rows are one entry long, so index 3 is the
    // start of that row.
    EXPECT_EQ(dev->key->modifierKeyMap[3], 12);
    EXPECT_EQ(XkbApplyMappingChange(dev, XkbMappingPointer, 0, 0, nullptr), Success);
    EXPECT_EQ(sentChanges.size(), 3u) << "notified, with nothing changed";
    EXPECT_EQ(sentChanges[2].map.changed, 0);
}

TEST_F(CoreMapTest, CoreRowsReadOnlyInsideTheCoreMap) {
    // The core map covers keys 20-21 only; the description 8-40.
    KeySym* map = XcallocArray<KeySym>(4);
    map[0] = x;
    map[2] = y;
    Xfree(dev->key->curKeySyms.map);
    // The keyboard now points at the new block, with rows of two columns starting at key 20: key
    // 21 begins at (21 - 20) * 2 = 2, which is why y went into map[2].
    dev->key->curKeySyms = KeySyms{map, 20, 21, 2};
    XkbChanges changes{};
    // Keys 8 to 40 are 33 keys. Those outside 20-21 must come out with no symbols, as indexing the
    // map for them would read before or after its four entries. The change record still covers the
    // whole range asked for.
    ASSERT_EQ(XkbUpdateKeyTypesFromCore(dev, 8, 33, &changes), Success);
    EXPECT_EQ(Syms(20), (std::vector<KeySym>{x}));
    EXPECT_EQ(Syms(21), (std::vector<KeySym>{y}));
    EXPECT_EQ(XkbKeyNumSyms(xkb, 8), 0);
    EXPECT_EQ(XkbKeyNumSyms(xkb, 40), 0);
    EXPECT_EQ(changes.map.firstKeySym, 8);
    EXPECT_EQ(changes.map.numKeySyms, 33);
}

// Returning true makes the allocator refuse the request, whatever its size. The hook is global, so
// it has to be reset after use.
bool FailAll(unsigned long) {
    return true;
}

TEST_F(CoreMapTest, OutOfMemoryKeepsTheOldCoreMap) {
    // Wide enough that the core map is a large block, which the hook fails.
    ASSERT_NE(SrvXkbAddKeyType(xkb, 1, 0, FALSE, 100), nullptr);
    SetKey(10, 4, {x, y});
    cm()->modMap[10] = 1;
    ASSERT_EQ(XkbUpdateCoreDescription(dev, FALSE), Success);
    // The address is kept as well as the contents: after a failed update the very same block must
    // still be in place.
    const KeySym* map = dev->key->curKeySyms.map;
    SetKey(10, 4, {z, z});
    cm()->modMap[10] = 2;
    XallocFailureHook = FailAll;
    int rc = XkbUpdateCoreDescription(dev, FALSE);
    XallocFailureHook = nullptr;
    EXPECT_EQ(rc, BadAlloc);
    EXPECT_EQ(dev->key->curKeySyms.map, map);
    EXPECT_EQ(CoreRow(10)[0], x);
    // The description already says 2, but the core modifiers stay at 1 so that they match the old
    // symbols. A failed update must not leave the core map half new.
    EXPECT_EQ(dev->key->modifierMap[10], 1);

    // A keyboard still starting up cannot go without its core map.
    dev->inited = FALSE;
    // The statement runs in a child process, so neither the exit nor the hook set inside it
    // touches this one; only inited has to be restored afterwards.
    EXPECT_EXIT(
        {
            XallocFailureHook = FailAll;
            XkbUpdateCoreDescription(dev, FALSE);
        },
        ::testing::ExitedWithCode(1), "Couldn't allocate symbols map in UpdateCore");
    dev->inited = TRUE;
}

TEST_F(CoreMapTest, RandomCoreMapsRoundTrip) {
    // Symbols without case, keypad pairs and case pairs in order: what the
    // description keeps as the core gave it.
    const KeySym pool[] = {NoSymbol, NoSymbol, 0x31, 0x32, 0x1001, 0x1002, 0x1003, 0xffb1, 0xff9c};
    // The fixed seed gives the same maps on every run, so a failing round and key can be
    // reproduced.
    std::mt19937 rng(67);
    const int keys = MaxKey - MinKey + 1;
    for (int round = 0; round < 40; round++) {
        // Widths 1 to 4 stay within the columns for two levels of two groups.
        const int width = 1 + static_cast<int>(rng() % 4);
        std::vector<KeySym> rows(static_cast<size_t>(keys) * width);
        for (int k = 0; k < keys; k++) {
            KeySym* row = &rows[static_cast<size_t>(k) * width];
            // A row is drawn again while its second group repeats its first. At width 3 the absent
            // fourth column counts as NoSymbol, so x, NoSymbol, x is rejected; rows whose first
            // group is blank are accepted.
            do {
                for (int c = 0; c < width; c++)
                    row[c] = pool[rng() % std::size(pool)];
                if (width >= 2 && rng() % 4 == 0) {
                    row[0] = a;
                    row[1] = A;
                }
                // Groups 1 and 2 the same would come back as one.
            } while (width >= 3 && row[0] == row[2] && row[1] == (width == 4 ? row[3] : NoSymbol) &&
                     (row[0] != NoSymbol || row[1] != NoSymbol));
        }
        Xfree(dev->key->curKeySyms.map);
        // The block comes from the X allocator because the keyboard takes it over and it is
        // released with Xfree, here in the next round.
        dev->key->curKeySyms.map = XallocArray<KeySym>(rows.size());
        std::copy(rows.begin(), rows.end(), dev->key->curKeySyms.map);
        dev->key->curKeySyms.mapWidth = width;
        XkbChanges changes{};
        ASSERT_EQ(XkbUpdateKeyTypesFromCore(dev, MinKey, keys, &changes), Success);
        ASSERT_EQ(XkbUpdateCoreDescription(dev, FALSE), Success);
        const int out = dev->key->curKeySyms.mapWidth;
        for (int k = 0; k < keys; k++) {
            std::vector<KeySym> want(&rows[static_cast<size_t>(k) * width],
                                     &rows[static_cast<size_t>(k) * width] + width);
            std::vector<KeySym> got = CoreRow(MinKey + k);
            // The rebuilt map may be wider than the one put in. Extra columns have to be empty,
            // and the resize below cuts them off, or pads a narrower row, before the comparison.
            for (int c = width; c < out; c++)
                EXPECT_EQ(got[c], NoSymbol);
            got.resize(width, NoSymbol);
            ASSERT_EQ(got, want) << "round " << round << " key " << MinKey + k;
        }
    }
}

} // namespace

namespace {

int ctrlProcCalls = 0;
// Counts how often the feedback's control procedure is asked to apply new settings.
void CountCtrlProc(InputDevice*, KeyboardControl*) {
    ctrlProcCalls++;
}

TEST_F(CoreMapTest, RepeatFromInterpretationsReachesTheFeedback) {
    XkbSymInterpret& si = AddInterp(x, XkbSI_NoneOf, 0, XkbSA_SetMods);
    si.flags = 0; // no auto-repeat
    SetKey(17, XkbOneLevelIndex, {x});
    dev->kbdfeed->ctrl.autoRepeats[17 / 8] = 0xff;
    dev->kbdfeed->CtrlProc = CountCtrlProc;
    ctrlProcCalls = 0;
    XkbChanges changes{};
    // Starts out nonzero so that the 0 expected below proves the call writes it.
    unsigned check = 7;
    XkbUpdateActions(dev, 17, 1, &changes, &check, nullptr);
    EXPECT_EQ(check, 0u);
    // Key 17 is bit 17 % 8 = 1 of byte 2, so 0xff becomes 0xfd. The other seven keys in that byte
    // keep repeating.
    EXPECT_EQ(dev->kbdfeed->ctrl.autoRepeats[17 / 8], 0xff & ~(1 << (17 % 8)));
    EXPECT_EQ(ctrlProcCalls, 1);
    EXPECT_EQ(changes.map.firstKeyAction, 17);

    // Nothing changed: the feedback is left alone.
    XkbChanges again{};
    XkbUpdateActions(dev, 17, 1, &again, &check, nullptr);
    EXPECT_EQ(ctrlProcCalls, 1);
}

int geometryReads = 0;
// The keyboard's own geometry is read on demand and then kept, so later lookups return the same
// pointer. shouldFree tells the caller whether the result is its to release: false for the
// keyboard's own geometry, and true even when nothing was found.
TEST_F(CoreMapTest, NamedGeometry) {
    geometryReads = 0;
    xkbLaterProcs.ReadInitialGeometry = [](XkbKeyboard* kb) {
        geometryReads++;
        XkbGeometrySizes sizes{XkbGeomAllMask, 0, 0, 0, 0, 0, 0};
        // The name has to match the one put in names->geometry below, so that the later lookup by
        // name 7 finds this geometry.
        if (SrvXkbAllocGeometry(kb, &sizes) == Success) kb->geometry->name = 7;
    };
    Bool shouldFree = FALSE;
    EXPECT_EQ(XkbLookupNamedGeometry(dev, None, &shouldFree), nullptr);
    EXPECT_TRUE(shouldFree);
    EXPECT_EQ(geometryReads, 0) << "no name to read";
    ASSERT_EQ(SrvXkbAllocNames(xkb, 0, 0, 0), Success);
    xkb->names->geometry = 7;
    // Name 8 is not the keyboard's name, 7, so the keyboard's own geometry does not answer the
    // request.
    EXPECT_EQ(XkbLookupNamedGeometry(dev, 8, &shouldFree), nullptr);
    EXPECT_TRUE(shouldFree);
    XkbGeometry* geom = XkbLookupNamedGeometry(dev, None, &shouldFree);
    ASSERT_NE(geom, nullptr);
    EXPECT_FALSE(shouldFree);
    EXPECT_EQ(geometryReads, 1);
    EXPECT_EQ(XkbLookupNamedGeometry(dev, 7, &shouldFree), geom);
    EXPECT_EQ(XkbLookupNamedGeometry(dev, None, &shouldFree), geom);
    EXPECT_EQ(geometryReads, 1);
}

} // namespace
