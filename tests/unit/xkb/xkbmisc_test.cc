// Key types and symbols from core rows, symbol interpretation, type
// changes and virtual-modifier recomputation.
#include <gtest/gtest.h>

#include <vector>

#include "xkb_keyboard.h"

namespace {

using xkbtest::KeyboardFixture;

// The values from 0x1001 on serve as symbols with no case pair and no keypad meaning: a pair of
// them gets the plain two-level type and a lone one the one-level type.
constexpr KeySym a = 0x61, A = 0x41, one = 0x31, bang = 0x21, two = 0x32, KP_End = 0xff9c,
                 KP_1 = 0xffb1, x = 0x1001, y = 0x1002, z = 0x1003, p = 0x1004, q = 0x1005;
// Core modifier bits: Shift is bit 0, Lock bit 1 and Mod1 bit 3.
constexpr CARD8 Shift = 1, Lock = 2, Mod1 = 8;

class KeyTypesTest : public KeyboardFixture {};

// Converting either member of a pair must give the same lower and upper form, and a symbol without
// a pair comes back as itself twice. The distance between the forms differs by range: 0xe9 and
// 0xc9 are 0x20 apart, the lower form of 0x1a1 lies 0x10 above it, and that of 0x6b1 lies 0x10
// below it.
TEST_F(KeyTypesTest, ConvertCase) {
    struct Case {
        KeySym sym, lower, upper;
    } cases[] = {
        {a, a, A},
        {A, a, A},
        {0xe9, 0xe9, 0xc9},
        {0x1a1, 0x1b1, 0x1a1},
        {0x1b1, 0x1b1, 0x1a1},
        {0x3bd, 0x3bf, 0x3bd},
        {0x6a1, 0x6a1, 0x6b1},
        {0x6b1, 0x6a1, 0x6b1},
        {0x7b6, 0x7b6, 0x7b6},
        {0x7f3, 0x7f3, 0x7f3},
        {one, one, one},
        {0x900, 0x900, 0x900},
    };
    for (const Case& c : cases) {
        KeySym lower, upper;
        XkbConvertCase(c.sym, &lower, &upper);
        EXPECT_EQ(lower, c.lower) << std::hex << c.sym;
        EXPECT_EQ(upper, c.upper) << std::hex << c.sym;
    }
}

TEST_F(KeyTypesTest, CoreRowsToTypesAndSymbols) {
    // A protected three-level type and one wider than the result holds.
    ASSERT_NE(SrvXkbAddKeyType(xkb, 1, 0, FALSE, 3), nullptr);  // index 4
    ASSERT_NE(SrvXkbAddKeyType(xkb, 2, 0, FALSE, 64), nullptr); // index 5
    // One core row and the layout expected from it. Bit g of protect asks for group g to keep the
    // type given in typesIn. Expected types are indices: 0 one-level, 1 two-level, 2 alphabetic, 3
    // keypad. A core row holds two symbols for group 1, two for group 2, then the rest. In
    // "protected three levels" the fifth symbol z therefore becomes the third level of group 1,
    // and group 2 is padded to the same width with NoSymbol. Without protection, a fifth symbol
    // starts group 3.
    struct Case {
        const char* what;
        std::vector<KeySym> core;
        unsigned protect;
        std::vector<int> typesIn;
        int groups;
        std::vector<int> types;
        std::vector<KeySym> syms;
    } cases[] = {
        {"letter alone", {a, NoSymbol}, 0, {1, 1, 1, 1}, 1, {2}, {a, A}},
        {"upper-case letter alone", {A}, 0, {1, 1, 1, 1}, 1, {2}, {a, A}},
        {"digit alone", {one}, 0, {1, 1, 1, 1}, 1, {0}, {one}},
        {"keypad pair", {KP_End, KP_1}, 0, {1, 1, 1, 1}, 1, {3}, {KP_End, KP_1}},
        {"lower and upper", {a, A}, 0, {1, 1, 1, 1}, 1, {2}, {a, A}},
        {"plain pair", {one, bang}, 0, {1, 1, 1, 1}, 1, {1}, {one, bang}},
        {"identical groups", {one, bang, one, bang}, 0, {1, 1, 1, 1}, 1, {1}, {one, bang}},
        {"one-level groups pack", {one, NoSymbol, two}, 0, {1, 1, 1, 1}, 2, {0, 0}, {one, two}},
        {"empty second group copies the first",
         {x, y, NoSymbol, NoSymbol, z},
         0,
         {1, 1, 1, 1},
         3,
         {1, 1, 0},
         {x, y, x, y, z, NoSymbol}},
        {"protected group keeps its type", {a, NoSymbol}, 1, {1, 1, 1, 1}, 1, {1}, {a, A}},
        {"protected three levels",
         {x, y, p, q, z},
         1,
         {4, 1, 1, 1},
         2,
         {4, 1},
         {x, y, z, p, q, NoSymbol}},
        {"protected too wide is not honoured", {a}, 1, {5, 1, 1, 1}, 1, {2}, {a, A}},
        {"protected second group stays",
         {one, bang, one, bang},
         2,
         {1, 1, 1, 1},
         2,
         {1, 1},
         {one, bang, one, bang}},
        {"nothing", {NoSymbol, NoSymbol}, 0, {1, 1, 1, 1}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The array is both input and output: the call reads the current types from it and writes
        // the chosen ones back, so each case needs a fresh copy.
        int types[4];
        for (int g = 0; g < 4; g++)
            types[g] = c.typesIn[g];
        KeySym out[XkbMaxSymsPerKey];
        int n = SrvXkbKeyTypesForCoreSymbols(xkb, static_cast<int>(c.core.size()), c.core.data(),
                                             c.protect, types, out);
        // An assertion and not an expectation, because n bounds the range read from types next.
        ASSERT_EQ(n, c.groups);
        EXPECT_EQ(std::vector<int>(types, types + n), c.types);
        EXPECT_EQ(std::vector<KeySym>(out, out + c.syms.size()), c.syms);
    }
}

TEST_F(KeyTypesTest, UpdateMapFromCoreAppliesTypesAndSymbols) {
    // Three rows of two symbols, for keys 10, 11 and 12. The lone letter in the first gains its
    // upper-case form and with it the alphabetic type.
    const KeySym rows[] = {a, NoSymbol, one, bang, one, bang};
    XkbChanges changes{};
    EXPECT_TRUE(SrvXkbUpdateMapFromCore(xkb, 10, 3, 2, rows, &changes));
    EXPECT_EQ(Syms(10), (std::vector<KeySym>{a, A}));
    EXPECT_EQ(cm()->keySymMap[10].ktIndex[0], XkbAlphabeticIndex);
    EXPECT_EQ(Syms(11), (std::vector<KeySym>{one, bang}));
    EXPECT_EQ(Syms(12), (std::vector<KeySym>{one, bang}));
    EXPECT_TRUE(changes.map.changed & XkbKeySymsMask);
    // The reported range runs over the three updated keys, 10 to 12.
    EXPECT_EQ(changes.map.firstKeySym, 10);
    EXPECT_EQ(changes.map.numKeySyms, 3);
}

// Symbols are stored group after group at a common width. Narrowing from two levels to one turns
// {x, y, p, q} into {x, p}: the second group's first symbol moves from index 2 to index 1, and the
// second levels are lost.
TEST_F(KeyTypesTest, ChangingToOneLevelKeepsLevelZeroOfEachGroup) {
    SetKey(20, XkbTwoLevelIndex, {x, y, p, q}, 2);
    int types[4] = {XkbOneLevelIndex, XkbOneLevelIndex, 0, 0};
    XkbMapChanges changes{};
    ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, 20, 2, XkbAllGroupsMask, types, &changes), Success);
    EXPECT_EQ(cm()->keySymMap[20].width, 1);
    EXPECT_EQ(Syms(20), (std::vector<KeySym>{x, p}));
    EXPECT_EQ(changes.firstKeySym, 20);
    EXPECT_EQ(changes.numKeySyms, 1);

    // Each row has one bad argument: a key below the range, a key above it, an empty group mask,
    // more than four groups, and a type index past the defined types.
    struct Bad {
        int key, groups;
        unsigned mask;
        int type;
    } bad[] = {{7, 1, 1, 0}, {41, 1, 1, 0}, {20, 1, 0, 0}, {20, 5, 1, 0}, {20, 1, 1, 9}};
    for (const Bad& b : bad) {
        // The type fills all four slots, so the bad index is met whichever group the mask selects.
        int t[4] = {b.type, b.type, b.type, b.type};
        EXPECT_EQ(SrvXkbChangeTypesOfKey(xkb, b.key, b.groups, b.mask, t, nullptr), BadMatch)
            << b.key << " " << b.groups << " " << b.mask << " " << b.type;
    }
    // Zero groups is a valid request, not an error, and leaves the key with no symbols.
    ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, 20, 0, 1, types, nullptr), Success);
    EXPECT_EQ(XkbKeyNumSyms(xkb, 20), 0);
}

// Actions use the same group-by-width layout as symbols, so they must be spread out along with
// them. When the width goes from 1 to 2, group 2's action moves from index 1 to index 2 and the
// new second levels hold NoAction.
TEST_F(KeyTypesTest, WideningKeepsActionsInTheirGroups) {
    SetKey(21, XkbOneLevelIndex, {x, y}, 2);
    XkbAction* acts = SrvXkbResizeKeyActions(xkb, 21, 2);
    ASSERT_NE(acts, nullptr);
    acts[0].any.type = XkbSA_SetMods;
    acts[1].any.type = XkbSA_LockMods;
    int types[4] = {XkbTwoLevelIndex, XkbTwoLevelIndex, 0, 0};
    ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, 21, 2, XkbAllGroupsMask, types, nullptr), Success);
    EXPECT_EQ(Syms(21), (std::vector<KeySym>{x, NoSymbol, y, NoSymbol}));
    // Fetched again because the change may have moved the key's actions, which would leave the
    // earlier pointer stale.
    acts = XkbKeyActionsPtr(xkb, 21);
    EXPECT_EQ(acts[0].any.type, XkbSA_SetMods);
    EXPECT_EQ(acts[1].any.type, XkbSA_NoAction);
    EXPECT_EQ(acts[2].any.type, XkbSA_LockMods);
}

// Installed as the allocation failure hook, it asks for failure whatever the size.
bool FailFresh(unsigned long) {
    return true;
}

TEST_F(KeyTypesTest, ActionsThatCannotGrowLeaveTheNewSymbolsWithoutActions) {
    SetKey(22, XkbOneLevelIndex, {x, y}, 2);
    ASSERT_NE(SrvXkbResizeKeyActions(xkb, 22, 2), nullptr);
    // A full action store, so that growing it needs a fresh large block;
    // the symbol store has room, and small blocks are there to reuse.
    ASSERT_EQ(SrvXkbAllocServerMap(xkb, XkbKeyActionsMask, 200), Success);
    // Declares the whole store in use, so the four actions the wider key needs cannot come from
    // spare room.
    sm()->numActions = sm()->sizeActions;
    // Freed blocks of both sizes are left for reuse, so that small temporary allocations in the
    // call can succeed and the failure falls on the action store.
    for (int i = 0; i < 4; i++) {
        Xfree(Xalloc(8));
        Xfree(Xalloc(16));
    }
    int types[4] = {XkbTwoLevelIndex, XkbTwoLevelIndex, 0, 0};
    XallocFailureHook = FailFresh;
    int rc = SrvXkbChangeTypesOfKey(xkb, 22, 2, XkbAllGroupsMask, types, nullptr);
    // The hook is global, so it is removed right after the call, before anything else needs
    // memory.
    XallocFailureHook = nullptr;
    EXPECT_EQ(rc, BadAlloc);
    // The symbols are already widened when the failure occurs and stay so. The key must then own
    // no actions at all, since the two old ones would be read with the new width of 2 as if there
    // were four.
    EXPECT_EQ(cm()->keySymMap[22].width, 2);
    EXPECT_EQ(Syms(22), (std::vector<KeySym>{x, NoSymbol, y, NoSymbol}));
    EXPECT_FALSE(XkbKeyHasActions(xkb, 22));
}

// Interpretations ---------------------------------------------------------------

class InterpretTest : public KeyboardFixture {
  protected:
    // A key without actions has nothing to point at, so that case is answered with NoAction before
    // the pointer is used.
    CARD8 FirstAction(int key) {
        return XkbKeyHasActions(xkb, key) ? XkbKeyActionsPtr(xkb, key)[0].any.type
                                          : CARD8{XkbSA_NoAction};
    }
};

// The interpretation names Shift and Lock, and each row gives the key's own modifiers. AnyOfOrNone
// accepts an empty set but not one made up solely of other modifiers. AllOf tolerates extra
// modifiers where Exactly does not. The unknown operator 5 fails even when the sets are equal.
TEST_F(InterpretTest, Operators) {
    struct Case {
        CARD8 op;
        CARD8 keyMods;
        bool match;
    } cases[] = {
        {XkbSI_NoneOf, Mod1, true},
        {XkbSI_NoneOf, Shift, false},
        {XkbSI_AnyOfOrNone, 0, true},
        {XkbSI_AnyOfOrNone, Lock, true},
        {XkbSI_AnyOfOrNone, Mod1, false},
        {XkbSI_AnyOf, Shift, true},
        {XkbSI_AnyOf, 0, false},
        {XkbSI_AllOf, Shift | Lock | Mod1, true},
        {XkbSI_AllOf, Shift, false},
        {XkbSI_Exactly, Shift | Lock, true},
        {XkbSI_Exactly, Shift | Lock | Mod1, false},
        {5, Shift | Lock, false},
    };
    for (const Case& c : cases) {
        // Leaves the interpretation added next as the sole candidate, so a match from an earlier
        // row cannot carry over.
        xkb->compatMap->numSI = 0;
        AddInterp(NoSymbol, c.op, Shift | Lock, XkbSA_SetMods);
        SetKey(12, XkbOneLevelIndex, {x});
        cm()->modMap[12] = c.keyMods;
        // Detaches any actions the previous row gave the key, so the check below sees just this
        // row's result.
        sm()->keyActions[12] = 0;
        EXPECT_TRUE(SrvXkbApplyCompatMapToKey(xkb, 12, nullptr));
        EXPECT_EQ(FirstAction(12) == XkbSA_SetMods, c.match)
            << int(c.op) << " on " << int(c.keyMods);
    }
}

// With LevelOneOnly, the key's Shift is compared at level 0 only. At level 1 the key counts as
// having no modifiers, so AnyOf fails there and the second symbol gets no action. The virtual
// modifier comes from the level 0 match: number 3 sets bit 3, the value 8.
TEST_F(InterpretTest, LevelOneOnlyTestsNoModifiersAboveLevelZero) {
    XkbSymInterpret& si =
        AddInterp(NoSymbol, XkbSI_AnyOf | XkbSI_LevelOneOnly, Shift, XkbSA_SetMods);
    si.virtualMod = 3;
    SetKey(12, XkbTwoLevelIndex, {x, y});
    cm()->modMap[12] = Shift;
    EXPECT_TRUE(SrvXkbApplyCompatMapToKey(xkb, 12, nullptr));
    ASSERT_TRUE(XkbKeyHasActions(xkb, 12));
    EXPECT_EQ(XkbKeyActionsPtr(xkb, 12)[0].any.type, XkbSA_SetMods);
    EXPECT_EQ(XkbKeyActionsPtr(xkb, 12)[1].any.type, XkbSA_NoAction);
    EXPECT_EQ(sm()->vmodMap[12], 1 << 3);
}

TEST_F(InterpretTest, ExactSymbolBeforeAnyAndNoActionNeverMatches) {
    AddInterp(x, XkbSI_AnyOfOrNone, 0, XkbSA_NoAction);
    AddInterp(NoSymbol, XkbSI_AnyOfOrNone, 0, XkbSA_LockMods);
    // Added after the any-symbol entry, yet it has to win for y: an exact symbol takes precedence
    // over NoSymbol whatever the order of adding.
    AddInterp(y, XkbSI_AnyOfOrNone, 0, XkbSA_SetMods);
    SetKey(12, XkbOneLevelIndex, {x});
    SetKey(13, XkbOneLevelIndex, {y});
    SrvXkbApplyCompatMapToKey(xkb, 12, nullptr);
    SrvXkbApplyCompatMapToKey(xkb, 13, nullptr);
    EXPECT_EQ(FirstAction(12), XkbSA_LockMods) << "the NoAction entry is passed over";
    EXPECT_EQ(FirstAction(13), XkbSA_SetMods);

    // Nothing but NoAction: the key loses its actions and repeats.
    xkb->compatMap->numSI = 0;
    AddInterp(NoSymbol, XkbSI_AnyOfOrNone, 0, XkbSA_NoAction);
    // Repeat and behavior start opposite to the expected defaults, so the checks below show that
    // they were reset and not merely left alone.
    xkb->controls->perKeyRepeat[12 / 8] = 0;
    sm()->behaviors[12].type = XkbKB_Lock;
    XkbChanges changes{};
    SrvXkbApplyCompatMapToKey(xkb, 12, &changes);
    EXPECT_FALSE(XkbKeyHasActions(xkb, 12));
    // Key 12 is bit 4 of byte 1 in the repeat map.
    EXPECT_TRUE(xkb->controls->perKeyRepeat[12 / 8] & (1 << (12 % 8)));
    EXPECT_EQ(sm()->behaviors[12].type, XkbKB_Default);
    EXPECT_TRUE(changes.map.changed & XkbKeyActionsMask);
    EXPECT_TRUE(changes.map.changed & XkbKeyBehaviorsMask);
    EXPECT_TRUE(changes.ctrls.changedControls & XkbPerKeyRepeatMask);
}

TEST_F(InterpretTest, LockRepeatAndVirtualModifierFromLevelZero) {
    // NoneOf with an empty modifier set matches any key, as nothing can overlap with it, so the
    // Mod1 on key 14 does not prevent the match.
    XkbSymInterpret& si = AddInterp(x, XkbSI_NoneOf, 0, XkbSA_LockMods);
    si.flags = XkbSI_LockingKey; // and no auto-repeat
    si.virtualMod = 2;
    // Makes the action take its real modifiers from the key's modifier map, which is how Mod1 ends
    // up in realMods below.
    si.action.mods.flags = XkbSA_UseModMapMods;
    sm()->vmods[2] = 0x40;
    SetKey(14, XkbOneLevelIndex, {x});
    cm()->modMap[14] = Mod1;
    // All bits start set, so the test can see the key's own bit, number 6 of byte 1, being
    // cleared.
    xkb->controls->perKeyRepeat[14 / 8] = 0xff;
    XkbChanges changes{};
    ASSERT_TRUE(SrvXkbApplyCompatMapToKey(xkb, 14, &changes));
    const XkbAction& act = XkbKeyActionsPtr(xkb, 14)[0];
    EXPECT_EQ(act.mods.realMods, Mod1);
    EXPECT_EQ(act.mods.mask, Mod1) << "the action names no virtual modifier";
    EXPECT_EQ(sm()->behaviors[14].type, XkbKB_Lock);
    EXPECT_FALSE(xkb->controls->perKeyRepeat[14 / 8] & (1 << (14 % 8)));
    EXPECT_EQ(sm()->vmodMap[14], 1 << 2);
    for (CARD16 kind : {XkbKeyActionsMask, XkbKeyBehaviorsMask, XkbVirtualModMapMask})
        EXPECT_TRUE(changes.map.changed & kind) << kind;
    EXPECT_EQ(changes.map.firstKeyAction, 14);
    EXPECT_EQ(changes.map.numKeyActions, 1);
}

// With the explicit bit set, the interpretation must not touch the key. The action, behavior and
// virtual modifier map start with values other than those the matching entry would give, so an
// overwrite would show. The call still returns true, and it reports no changes.
TEST_F(InterpretTest, ExplicitInterpretationKeepsEverything) {
    XkbSymInterpret& si = AddInterp(NoSymbol, XkbSI_AnyOfOrNone, 0, XkbSA_LockMods);
    si.flags = XkbSI_LockingKey;
    si.virtualMod = 1;
    SetKey(15, XkbOneLevelIndex, {x});
    XkbAction* acts = SrvXkbResizeKeyActions(xkb, 15, 1);
    acts[0].any.type = XkbSA_Terminate;
    sm()->explicitComponents[15] = XkbExplicitInterpretMask;
    sm()->behaviors[15] = {XkbKB_RadioGroup, 3};
    sm()->vmodMap[15] = 0x20;
    xkb->controls->perKeyRepeat[15 / 8] = 0;
    XkbChanges changes{};
    EXPECT_TRUE(SrvXkbApplyCompatMapToKey(xkb, 15, &changes));
    EXPECT_EQ(FirstAction(15), XkbSA_Terminate);
    EXPECT_EQ(sm()->behaviors[15].type, XkbKB_RadioGroup);
    EXPECT_EQ(sm()->vmodMap[15], 0x20);
    EXPECT_EQ(xkb->controls->perKeyRepeat[15 / 8], 0);
    EXPECT_EQ(changes.map.changed, 0);
    EXPECT_EQ(changes.ctrls.changedControls, 0u);
}

TEST_F(InterpretTest, ManySymbolsUseATable) {
    AddInterp(NoSymbol, XkbSI_AnyOfOrNone, 0, XkbSA_SetMods);
    std::vector<KeySym> syms(12, x);
    // The canonical types take indices 0 to 3, so this one becomes index 4 and has to exist before
    // SetKey refers to it. Four groups of three levels then give the twelve symbols.
    ASSERT_NE(SrvXkbAddKeyType(xkb, 3, 0, FALSE, 3), nullptr);
    SetKey(17, 4, syms, 4);
    ASSERT_EQ(XkbKeyNumSyms(xkb, 17), 12);
    EXPECT_TRUE(SrvXkbApplyCompatMapToKey(xkb, 17, nullptr));
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(XkbKeyActionsPtr(xkb, 17)[i].any.type, XkbSA_SetMods) << i;
}

// Virtual modifiers --------------------------------------------------------------

TEST_F(InterpretTest, VirtualModifierChangeUpdatesWhatMeetsIt) {
    constexpr unsigned v2 = 1 << 2, v5 = 1 << 5;
    sm()->vmods[2] = 0x10;
    sm()->vmods[5] = 0x20;
    SetKey(18, XkbTwoLevelIndex, {x, y});
    XkbAction* acts = SrvXkbResizeKeyActions(xkb, 18, 2);
    ASSERT_NE(acts, nullptr);
    // The third field is the computed mask, the fourth the real modifiers and the last the low
    // byte of the virtual ones. The mask starts without the 0x10 or 0x20 its virtual modifier maps
    // to, so a recomputation is visible.
    acts[0].iso = {XkbSA_ISOLock, 0, Shift, Shift, 0, 0, 0, v2};
    acts[1].iso = {XkbSA_ISOLock, 0, Shift, Shift, 0, 0, 0, v5};
    // These entries hold the mask, the real modifiers and the virtual modifiers, in that order.
    // The zero masks are out of date on purpose: those that meet v2 must be filled in, and those
    // naming v5 show what is left alone.
    xkb->controls->internalMods = {0, Lock, v2};
    xkb->controls->ignoreLockMods = {0, 0, v5};
    xkb->indicators->maps[3].mods = {0, 0, v2};
    xkb->compatMap->groups[1] = {0, Mod1, v5};
    cm()->types[XkbKeypadIndex].mods.vmods = v2;
    cm()->types[XkbKeypadIndex].map[1].mods = {0, 0, v2};

    XkbChanges changes{};
    EXPECT_TRUE(SrvXkbApplyVirtualModChanges(xkb, v2, &changes));
    // Read again through the key, as the update is free to move its actions.
    acts = XkbKeyActionsPtr(xkb, 18);
    EXPECT_EQ(acts[0].iso.mask, Shift | 0x10);
    EXPECT_EQ(acts[1].iso.mask, Shift) << "its own modifiers do not meet the change";
    EXPECT_EQ(xkb->controls->internalMods.mask, Lock | 0x10);
    // Virtual modifier 5 maps to 0x20, but it is not in the change, so the old mask stays.
    EXPECT_EQ(xkb->controls->ignoreLockMods.mask, 0);
    EXPECT_EQ(xkb->indicators->maps[3].mods.mask, 0x10);
    EXPECT_EQ(xkb->compatMap->groups[1].mask, Mod1 | 0x20) << "group maps always";
    const XkbKeyType& keypad = cm()->types[XkbKeypadIndex];
    // The Shift already in the type is kept and joined by the 0x10 that virtual modifier 2 now
    // maps to.
    EXPECT_EQ(keypad.mods.mask, Shift | 0x10);
    // The entry names no real modifiers, so it is active because its virtual modifier resolves to
    // a non-zero mask.
    EXPECT_TRUE(keypad.map[1].active);
    EXPECT_EQ(keypad.map[1].mods.mask, 0x10);
    // An exact comparison: the ignore-lock modifiers were not recomputed and must not be reported.
    EXPECT_EQ(changes.ctrls.changedControls, XkbInternalModsMask);
    EXPECT_EQ(changes.indicators.mapChanges, 1u << 3);
    EXPECT_EQ(changes.compat.changedGroups, 1 << 1);
    EXPECT_TRUE(changes.map.changed & XkbKeyTypesMask);
    EXPECT_EQ(changes.map.firstType, XkbKeypadIndex);
    EXPECT_EQ(changes.map.firstKeyAction, 18);
    EXPECT_EQ(changes.map.numKeyActions, 1);

    EXPECT_FALSE(SrvXkbApplyVirtualModChanges(xkb, 0, &changes));
    sm()->vmods[2] = 0x30;
    EXPECT_FALSE(SrvXkbApplyVirtualModChanges(xkb, v2, nullptr)) << "no changes to report in";
    // The false result above reflects the absent change record, not skipped work: the mask already
    // follows the new mapping to 0x30.
    EXPECT_EQ(xkb->controls->internalMods.mask, Lock | 0x30);
}

// Follows one update through its whole chain. The symbol x matches the interpretation, which gives
// key 19 virtual modifier 4. That modifier then maps to the real modifiers of the key carrying it,
// Mod1, and the action naming it gets its mask from the result.
TEST_F(InterpretTest, VirtualModifierMappingFollowsTheKeysThatCarryIt) {
    XkbSymInterpret& si = AddInterp(x, XkbSI_NoneOf, 0, XkbSA_SetMods);
    si.virtualMod = 4;
    // vmods2 holds the low eight virtual modifiers, so number 4 is the value 0x10 here.
    si.action.mods.vmods2 = 1 << 4;
    cm()->modMap[19] = Mod1;
    const KeySym row[] = {x, NoSymbol};
    XkbChanges changes{};
    // Set before the call as an input: it tells the update that the modifier map changed too, so
    // the virtual modifiers have to be worked out again.
    changes.map.changed = XkbModifierMapMask;
    SrvXkbUpdateMapFromCore(xkb, 19, 1, 2, row, &changes);
    EXPECT_EQ(sm()->vmods[4], Mod1);
    EXPECT_TRUE(changes.map.changed & XkbVirtualModsMask);
    EXPECT_EQ(changes.map.vmods, 1 << 4);
    EXPECT_EQ(XkbKeyActionsPtr(xkb, 19)[0].mods.mask, Mod1) << "recomputed with the new mapping";
}

} // namespace
