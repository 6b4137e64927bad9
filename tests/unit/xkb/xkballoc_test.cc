// Keyboard descriptions: allocation limits, key type resizing and re-lay,
// the shared symbol and action stores, keycode ranges, change ranges and
// device LED slots.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "xkb/xkballoc.h"

namespace {

// A description with keycodes 8..max, the required types and a client and
// server map.
struct Keyboard {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();

    explicit Keyboard(int maxKey = 20) {
        // The range comes first because the maps are sized from it. The mask 0xf covers the four
        // required types, and -1 gives the keypad type no virtual modifier.
        xkb->minKeyCode = 8;
        xkb->maxKeyCode = static_cast<CARD8>(maxKey);
        EXPECT_EQ(SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, XkbNumRequiredTypes), Success);
        EXPECT_EQ(SrvXkbInitCanonicalKeyTypes(xkb, 0xf, -1), Success);
        EXPECT_EQ(SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0), Success);
    }
    ~Keyboard() { SrvXkbFreeKeyboard(xkb, 0, TRUE); }

    XkbClientMap* cm() const { return xkb->clientMap; }
    XkbServerMap* sm() const { return xkb->serverMap; }

    // Gives key its groups of type `type` (all groups), width and symbols.
    void SetKey(int key, int groups, int type, int width, std::vector<KeySym> syms) {
        XkbSymMap& m = cm()->keySymMap[key];
        // The area first: its size is compared with what the key had.
        KeySym* area = SrvXkbResizeKeySyms(xkb, key, groups * width);
        ASSERT_NE(area, nullptr);
        // All four group slots get the type, even those beyond groups, so a test can raise the
        // group count without setting types again.
        for (int g = 0; g < XkbNumKbdGroups; g++)
            m.ktIndex[g] = static_cast<CARD8>(type);
        m.groupInfo = static_cast<CARD8>(groups);
        m.width = static_cast<CARD8>(width);
        for (size_t i = 0; i < syms.size(); i++)
            area[i] = syms[i];
    }
    // Copies width times groups symbols starting at the key's offset. It reads the offset at each
    // call, so it follows a key that a rebuild has moved.
    std::vector<KeySym> Syms(int key) const {
        const XkbSymMap& m = cm()->keySymMap[key];
        const KeySym* s = &cm()->syms[m.offset];
        return {s, s + m.width * XkbNumGroups(m.groupInfo)};
    }
};

TEST(XkbAlloc, ClientMapTypeTotals) {
    struct Case {
        unsigned total;
        int rc;
    };
    // A total of 0 is accepted, and 4 to 255 are legal. Totals of 1 to 3 could not hold the four
    // required types and give BadValue, while 256 is refused as BadAlloc.
    const Case cases[] = {{0, Success}, {1, BadValue}, {2, BadValue},  {3, BadValue},
                          {4, Success}, {9, Success},  {255, Success}, {256, BadAlloc}};
    for (const Case& c : cases) {
        // A new keyboard for each total keeps the types allocated by one case from influencing the
        // next.
        XkbKeyboard* xkb = SrvXkbAllocKeyboard();
        xkb->minKeyCode = 8;
        xkb->maxKeyCode = 100;
        EXPECT_EQ(SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, c.total), c.rc) << c.total;
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
    }
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    // This keyboard has no keycode range yet. Symbols report that as BadValue, the modifier map
    // and the actions as BadMatch, and a null keyboard gives BadValue even for an empty mask.
    EXPECT_EQ(SrvXkbAllocClientMap(xkb, XkbKeySymsMask, 0), BadValue) << "no legal range";
    EXPECT_EQ(SrvXkbAllocClientMap(xkb, XkbModifierMapMask, 0), BadMatch);
    EXPECT_EQ(SrvXkbAllocServerMap(xkb, XkbKeyActionsMask, 1), BadMatch);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    EXPECT_EQ(SrvXkbAllocClientMap(nullptr, 0, 0), BadValue);
}

TEST(XkbAlloc, NewStoresAndPerKeyArrays) {
    // Keycodes 8 to 107 are 100 keys, which gives the symbol store 100 * 1.5 = 150 entries.
    Keyboard kb(107); // 100 keys
    EXPECT_EQ(kb.xkb->deviceSpec, XkbCoreKbdSpec);
    EXPECT_EQ(kb.cm()->sizeSyms, 150) << "1.5 entries per key";
    // Entry 0 is in use from the start: it is the empty symbol that keys without symbols point at,
    // so the count begins at 1. The action store reserves its entry 0 in the same way.
    EXPECT_EQ(kb.cm()->numSyms, 1);
    EXPECT_EQ(kb.cm()->syms[0], NoSymbol);
    EXPECT_EQ(kb.sm()->numActions, 1);
    EXPECT_EQ(kb.sm()->actions[0].any.type, XkbSA_NoAction);
    // Every keycode byte indexes inside the per-key arrays.
    kb.cm()->modMap[255] = 1;
    // These writes have no expectation of their own. The highest keycode here is 107, so an array
    // sized by the range would be overrun, which a memory checker reports.
    kb.sm()->vmodMap[255] = 1;
    kb.sm()->behaviors[255].type = 1;
}

TEST(XkbAlloc, RequiredTypesKeepTheirLevels) {
    Keyboard kb;
    struct Case {
        int type, levels, rc;
    };
    // Type 0 must keep 1 level and types 1 to 3 must keep 2, otherwise the answer is BadMatch.
    // Index 4 is one past the four existing types, and -1 and a level count of 0 are BadValue as
    // well.
    const Case cases[] = {{0, 2, BadMatch},  {0, 1, Success},  {1, 1, BadMatch}, {1, 3, BadMatch},
                          {2, 3, BadMatch},  {3, 1, BadMatch}, {3, 2, Success},  {4, 2, BadValue},
                          {-1, 1, BadValue}, {1, 0, BadValue}};
    for (const Case& c : cases)
        EXPECT_EQ(SrvXkbResizeKeyType(kb.xkb, c.type, 1, FALSE, c.levels), c.rc)
            << c.type << " to " << c.levels;
    // The accepted case {3, 2} asked for 1 map entry without preserve, so type 3 lost its second
    // entry. Every case for type 2 was refused, so it still has both.
    EXPECT_EQ(kb.cm()->types[3].mapCount, 1);
    EXPECT_EQ(kb.cm()->types[3].preserve, nullptr) << "resized without preserve";
    EXPECT_EQ(kb.cm()->types[2].mapCount, 2) << "refused resizes change nothing";
}

TEST(XkbAlloc, CanonicalTypes) {
    Keyboard kb;
    const XkbKeyType* t = kb.cm()->types;
    EXPECT_EQ(kb.cm()->numTypes, 4);
    EXPECT_EQ(t[0].numLevels, 1);
    EXPECT_EQ(t[0].mapCount, 0);
    // The mask 3 is Shift (1) plus Lock (2).
    EXPECT_EQ(t[2].mods.mask, 3);
    ASSERT_NE(t[2].preserve, nullptr);
    EXPECT_EQ(t[2].preserve[1].mask, 2) << "the Lock entry keeps Lock";
    // The keyboard was set up with -1 as the virtual modifier, so the keypad type's second entry
    // has nothing to match and stays inactive.
    EXPECT_FALSE(t[3].map[1].active);
    // Initialises the keypad type alone, now with virtual modifier 5, which is stored as bit 1 <<
    // 5 = 32. No real modifier is bound to it, so the entry's mask remains 0. t is still used
    // afterwards, so the types must stay where they are.
    ASSERT_EQ(SrvXkbInitCanonicalKeyTypes(kb.xkb, 1u << XkbKeypadIndex, 5), Success);
    EXPECT_EQ(t[3].mods.vmods, 1 << 5);
    EXPECT_EQ(t[3].map[1].mods.vmods, 1 << 5);
    EXPECT_EQ(t[3].map[1].mods.mask, 0);
}

TEST(XkbAlloc, AddKeyTypeMakesRequiredTypesThenAppends) {
    XkbKeyboard* xkb = SrvXkbAllocKeyboard();
    xkb->minKeyCode = 8;
    xkb->maxKeyCode = 20;
    // The keyboard has no client map at this point. The call has to create it with the four
    // required types at 0 to 3 before the new type can take index 4.
    XkbKeyType* type = SrvXkbAddKeyType(xkb, 77, 3, TRUE, 4);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(xkb->clientMap->numTypes, 5);
    EXPECT_EQ(type, &xkb->clientMap->types[4]);
    EXPECT_EQ(type->numLevels, 4);
    EXPECT_EQ(type->mapCount, 3);
    EXPECT_NE(type->preserve, nullptr);
    EXPECT_EQ(xkb->clientMap->types[2].numLevels, 2);
    // The same name again resizes the type in place.
    XkbKeyType* again = SrvXkbAddKeyType(xkb, 77, 1, FALSE, 4);
    EXPECT_EQ(again, &xkb->clientMap->types[4]);
    EXPECT_EQ(xkb->clientMap->numTypes, 5);
    EXPECT_EQ(again->preserve, nullptr);
    // A type needs at least one level; 0 is refused with a null result.
    EXPECT_EQ(SrvXkbAddKeyType(xkb, 78, 0, FALSE, 0), nullptr);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
}

TEST(XkbAlloc, CopyKeyTypeOntoItselfKeepsIt) {
    Keyboard kb;
    XkbKeyType* t = &kb.cm()->types[2];
    // With the same type as source and destination, the arrays must survive the call: freeing the
    // old destination arrays first would destroy what is to be copied.
    ASSERT_EQ(SrvXkbCopyKeyType(t, t), Success);
    EXPECT_EQ(t->mapCount, 2);
    EXPECT_EQ(t->map[1].level, 0);
    EXPECT_EQ(t->preserve[1].realMods, 2);
    XkbKeyType copy{};
    ASSERT_EQ(SrvXkbCopyKeyType(t, &copy), Success);
    EXPECT_NE(copy.map, t->map) << "the copy owns its arrays";
    EXPECT_EQ(copy.map[0].level, 1);
    // copy lives on the stack and belongs to no keyboard, so the test frees its two arrays itself.
    Xfree(copy.map);
    Xfree(copy.preserve);
    // A negative count is refused before any type is touched.
    EXPECT_EQ(SrvXkbCopyKeyTypes(t, t, -1), BadMatch);
}

TEST(XkbAlloc, GrowingATypeReLaysItsNarrowKeys) {
    Keyboard kb;
    // The four required types come first, so the new type has index 4, the value of t below.
    XkbKeyType* custom = SrvXkbAddKeyType(kb.xkb, 99, 1, FALSE, 2);
    ASSERT_NE(custom, nullptr);
    const int t = 4;
    kb.SetKey(10, 2, t, 2, {0xa, 0xb, 0xc, 0xd});
    kb.SetKey(11, 1, t, 3, {0xe, 0xf, 0x10}); // already wide enough
    // Key 12 uses another type of two levels and must come through both resizes unchanged.
    kb.SetKey(12, 2, XkbTwoLevelIndex, 2, {0x11, 0x12, 0x13, 0x14});
    ASSERT_EQ(SrvXkbResizeKeyType(kb.xkb, t, 1, FALSE, 3), Success);
    EXPECT_EQ(kb.cm()->types[t].numLevels, 3);
    // Key 10 had 2 groups of 2 symbols. At 3 levels it needs 2 * 3 = 6, and each group gets its
    // own NoSymbol at the end, so the second group now starts at index 3 instead of 2.
    EXPECT_EQ(kb.cm()->keySymMap[10].width, 3);
    EXPECT_EQ(kb.Syms(10), (std::vector<KeySym>{0xa, 0xb, NoSymbol, 0xc, 0xd, NoSymbol}));
    EXPECT_EQ(kb.Syms(11), (std::vector<KeySym>{0xe, 0xf, 0x10}));
    EXPECT_EQ(kb.Syms(12), (std::vector<KeySym>{0x11, 0x12, 0x13, 0x14}));
    EXPECT_EQ(kb.cm()->numSyms, 1 + 6 + 3 + 4) << "the rebuild compacts";
    // Entry 0 and the 6, 3 and 4 symbols make 14. The new store gets a fifth more, 14 * 12 / 10 =
    // 16 in integer arithmetic.
    EXPECT_EQ(kb.cm()->sizeSyms, (1 + 6 + 3 + 4) * 12 / 10);
    EXPECT_EQ(kb.cm()->types[t].levelNames[2], None);

    // Shrinking clears the levels beyond in the groups of that type.
    ASSERT_EQ(SrvXkbResizeKeyType(kb.xkb, t, 1, FALSE, 2), Success);
    // The width stays 3, so nothing moves. Key 10's third level was already empty, key 11 loses
    // 0x10, and key 12 has another type.
    EXPECT_EQ(kb.Syms(10), (std::vector<KeySym>{0xa, 0xb, NoSymbol, 0xc, 0xd, NoSymbol}));
    EXPECT_EQ(kb.Syms(11), (std::vector<KeySym>{0xe, 0xf, NoSymbol}));
    EXPECT_EQ(kb.Syms(12), (std::vector<KeySym>{0x11, 0x12, 0x13, 0x14}));
}

TEST(XkbAlloc, ReLayPastSixteenBitsFails) {
    Keyboard kb(255);
    ASSERT_NE(SrvXkbAddKeyType(kb.xkb, 99, 0, FALSE, 2), nullptr);
    for (int k = 8; k <= 255; k++) {
        XkbSymMap& m = kb.cm()->keySymMap[k];
        m.ktIndex[0] = m.ktIndex[1] = m.ktIndex[2] = m.ktIndex[3] = 4;
        m.groupInfo = 4;
        m.width = 2;
        // 4 groups of 2 levels make 8 symbols for each of the 248 keys.
        ASSERT_NE(SrvXkbResizeKeySyms(kb.xkb, k, 8), nullptr);
    }
    KeySym* before = kb.cm()->syms;
    // 248 keys x 4 groups x 60 levels x 1.2 passes 65535.
    EXPECT_EQ(SrvXkbResizeKeyType(kb.xkb, 4, 0, FALSE, 60), BadAlloc);
    // The size is refused before any key is re-laid, so both the store and the widths are the old
    // ones.
    EXPECT_EQ(kb.cm()->syms, before);
    EXPECT_EQ(kb.cm()->keySymMap[8].width, 2);
}

TEST(XkbAlloc, SymbolStoreFreeRoomThenRebuild) {
    // 2 * 1.5 = 3 entries, of which entry 0 is taken, so exactly one key of two symbols fits.
    Keyboard kb(9); // 2 keys: a store of 3 entries
    EXPECT_EQ(kb.cm()->sizeSyms, 3);
    kb.SetKey(8, 1, XkbTwoLevelIndex, 2, {1, 2}); // fits the free room
    EXPECT_EQ(kb.cm()->keySymMap[8].offset, 1);
    EXPECT_EQ(kb.cm()->numSyms, 3);
    kb.SetKey(9, 1, XkbTwoLevelIndex, 2, {3, 4}); // rebuild: +max(2, 32)
    // The growth is the larger of the 2 entries needed and 32, so the store goes from 3 to 35.
    EXPECT_EQ(kb.cm()->sizeSyms, 3 + 32);
    EXPECT_EQ(kb.Syms(8), (std::vector<KeySym>{1, 2}));
    EXPECT_EQ(kb.Syms(9), (std::vector<KeySym>{3, 4}));
    // Growing a key keeps its symbols first.
    KeySym* grown = SrvXkbResizeKeySyms(kb.xkb, 8, 4);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[0], 1u);
    EXPECT_EQ(grown[1], 2u);
    EXPECT_EQ(grown[2], NoSymbol);
    // A key resized to none points at entry 0.
    EXPECT_EQ(SrvXkbResizeKeySyms(kb.xkb, 9, 0), kb.cm()->syms);
    EXPECT_EQ(kb.cm()->keySymMap[9].offset, 0);
}

TEST(XkbAlloc, SymbolStoreGrowthPastSixteenBitsFailsAndKeepsTheStore) {
    Keyboard kb;
    XkbClientMap* cm = kb.cm();
    // The store is really enlarged, so the sizes set by hand below match the memory behind them.
    cm->syms = XreallocArray(cm->syms, 65530);
    ASSERT_NE(cm->syms, nullptr);
    // Equal count and size leave no free room, so the next growth has to rebuild.
    cm->sizeSyms = cm->numSyms = 65530;
    KeySym* before = cm->syms;
    kb.cm()->keySymMap[10].groupInfo = 1;
    kb.cm()->keySymMap[10].width = 1;
    // Going from 1 symbol to 2 would add 32 entries: 65530 + 32 = 65562, which exceeds the 65535
    // that 16 bits hold.
    EXPECT_EQ(SrvXkbResizeKeySyms(kb.xkb, 10, 2), nullptr);
    EXPECT_EQ(cm->syms, before);
    EXPECT_EQ(cm->numSyms, 65530);
    EXPECT_EQ(cm->sizeSyms, 65530);
}

TEST(XkbAlloc, ActionStoreFreeRoomStartsWithNoActions) {
    Keyboard kb;
    kb.SetKey(10, 1, XkbTwoLevelIndex, 2, {1, 2});
    // Room asked for up front lets both resizes below use free entries instead of rebuilding the
    // store.
    ASSERT_EQ(SrvXkbAllocServerMap(kb.xkb, XkbKeyActionsMask, 10), Success);
    XkbAction* acts = SrvXkbResizeKeyActions(kb.xkb, 10, 2);
    ASSERT_NE(acts, nullptr);
    acts[0].any.type = XkbSA_SetMods;
    acts[1].any.type = XkbSA_LockMods;
    // Asking for more than its symbols moves it into free room, empty.
    XkbAction* moved = SrvXkbResizeKeyActions(kb.xkb, 10, 4);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, acts);
    // Unlike symbols, the old actions are not carried along here: SetMods and LockMods are gone,
    // and the caller has to fill the new area.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(moved[i].any.type, XkbSA_NoAction);
    // Asking for 0 actions returns null and sets the key's index to 0, which means the key has
    // none.
    EXPECT_EQ(SrvXkbResizeKeyActions(kb.xkb, 10, 0), nullptr);
    EXPECT_EQ(kb.sm()->keyActions[10], 0);
}

TEST(XkbAlloc, ActionStoreRebuildCarriesAtMostNeeded) {
    Keyboard kb;
    kb.SetKey(10, 1, XkbTwoLevelIndex, 2, {1, 2});
    kb.SetKey(11, 1, XkbTwoLevelIndex, 2, {3, 4});
    XkbServerMap* sm = kb.sm();
    // A full store: the next growth rebuilds.
    XkbAction* a10 = SrvXkbResizeKeyActions(kb.xkb, 10, 2);
    ASSERT_NE(a10, nullptr);
    a10[0].any.type = XkbSA_SetGroup;
    a10[1].any.type = XkbSA_LockGroup;
    // Lowering the size to the count makes the store look full without allocating anything.
    sm->sizeActions = sm->numActions;
    XkbAction* a11 = SrvXkbResizeKeyActions(kb.xkb, 11, 2);
    ASSERT_NE(a11, nullptr);
    // Entry 0 and key 10's two actions make 3; the rebuild adds the 2 needed and 8 spare ones, 13
    // in all.
    EXPECT_EQ(sm->sizeActions, 3 + 2 + 8);
    a11[0].any.type = XkbSA_PtrBtn;
    // Looked up again through the keyboard, because the rebuild can leave a10 pointing at the old
    // store.
    EXPECT_EQ(XkbKeyActionsPtr(kb.xkb, 10)[1].any.type, XkbSA_LockGroup) << "carried over";
    // Key 10 shrinks its symbols to 1 and is rebuilt with 1 action.
    kb.cm()->keySymMap[10].width = 1;
    sm->sizeActions = sm->numActions;
    // The key has 1 symbol left but asks for 3 actions. The first action is carried over and the
    // second, LockGroup, is dropped, so the two remaining slots start empty.
    XkbAction* again = SrvXkbResizeKeyActions(kb.xkb, 10, 3);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0].any.type, XkbSA_SetGroup);
    EXPECT_EQ(again[1].any.type, XkbSA_NoAction) << "only as many as its symbols";
    EXPECT_EQ(XkbKeyActionsPtr(kb.xkb, 11)[0].any.type, XkbSA_PtrBtn);
}

TEST(XkbAlloc, ChangeRangeExtension) {
    struct Case {
        bool had;
        int first, num, key, wantFirst, wantNum;
    };
    // A range is a first key and a count, so {20, 5} covers 20 to 24. Key 10 extends it down to 10
    // to 24, which is 15 keys; key 30 extends it up to 20 to 30, which is 11.
    const Case cases[] = {
        {false, 0, 0, 40, 40, 1},  // starts the range
        {true, 20, 5, 22, 20, 5},  // inside: unchanged
        {true, 20, 5, 10, 10, 15}, // below: old last stays
        {true, 20, 5, 30, 20, 11}, // beyond: grows to reach
    };
    for (const Case& c : cases) {
        // The mask bit tells whether first and num hold a range at all. Without it they are
        // ignored, and the key becomes a range of one.
        CARD16 mask = c.had ? XkbKeySymsMask : 0;
        auto first = static_cast<CARD8>(c.first), num = static_cast<CARD8>(c.num);
        SrvXkbExtendRange(&mask, XkbKeySymsMask, c.key, &first, &num);
        EXPECT_EQ(first, c.wantFirst) << c.key;
        EXPECT_EQ(num, c.wantNum) << c.key;
        EXPECT_TRUE(mask & XkbKeySymsMask);
    }
}

TEST(XkbAlloc, KeycodeRangeChanges) {
    Keyboard kb(20);
    // Names have to exist for the key name range in the changes to be checked below.
    ASSERT_EQ(SrvXkbAllocNames(kb.xkb, XkbKeyNamesMask, 0, 0), Success);
    // Raising the lowest key by hand leaves array entries 8 to 11 allocated but outside the range,
    // where they can hold old values.
    kb.xkb->minKeyCode = 12;
    for (int k = 8; k < 12; k++)
        kb.cm()->modMap[k] = 0xff; // stale entries below the range
    kb.cm()->modMap[20] = 7;
    kb.cm()->modMap[21] = 0xff;
    XkbChanges changes{};
    // The lowest key goes from 12 to 9, so keys 9 to 11 are new: they are cleared and reported as
    // 3 keys from 9.
    ASSERT_EQ(SrvXkbChangeKeycodeRange(kb.xkb, 9, 20, &changes), Success);
    EXPECT_EQ(kb.xkb->minKeyCode, 9);
    EXPECT_EQ(changes.map.minKeyCode, 9);
    for (int k = 9; k < 12; k++)
        EXPECT_EQ(kb.cm()->modMap[k], 0) << k;
    EXPECT_EQ(kb.cm()->modMap[8], 0xff) << "below the new range: untouched";
    EXPECT_TRUE(changes.map.changed & XkbModifierMapMask);
    EXPECT_EQ(changes.map.firstModMapKey, 9);
    EXPECT_EQ(changes.map.numModMapKeys, 3);
    EXPECT_EQ(changes.names.firstKey, 9);
    EXPECT_EQ(changes.names.numKeys, 3);

    XkbChanges up{};
    ASSERT_EQ(SrvXkbChangeKeycodeRange(kb.xkb, 9, 30, &up), Success);
    EXPECT_EQ(kb.xkb->maxKeyCode, 30);
    EXPECT_EQ(up.map.maxKeyCode, 30);
    EXPECT_EQ(kb.cm()->modMap[20], 7) << "the old highest key keeps its entry";
    EXPECT_EQ(kb.cm()->modMap[21], 0);
    // The highest key went from 20 to 30, so the new keys are 21 to 30, 10 of them.
    EXPECT_EQ(up.map.firstKeySym, 21);
    EXPECT_EQ(up.map.numKeySyms, 10);

    XkbChanges inside{};
    // 10 to 25 lies within 9 to 30. The range grows but does not shrink, so the call succeeds and
    // reports no change.
    ASSERT_EQ(SrvXkbChangeKeycodeRange(kb.xkb, 10, 25, &inside), Success);
    EXPECT_EQ(inside.map.changed, 0);
    EXPECT_EQ(kb.xkb->minKeyCode, 9);
    EXPECT_EQ(kb.xkb->maxKeyCode, 30);

    // 7 is below the lowest legal keycode, 8, and gives BadValue. Two legal keycodes in the wrong
    // order give BadMatch.
    EXPECT_EQ(SrvXkbChangeKeycodeRange(kb.xkb, 7, 30, nullptr), BadValue);
    EXPECT_EQ(SrvXkbChangeKeycodeRange(kb.xkb, 30, 9, nullptr), BadMatch);
}

TEST(XkbAlloc, NamesAliasesAndRadioGroups) {
    Keyboard kb;
    // The last two arguments are the number of radio groups, 3, and of key aliases, 5.
    ASSERT_EQ(SrvXkbAllocNames(kb.xkb, XkbKeyAliasesMask | XkbRGNamesMask, 3, 5), Success);
    EXPECT_EQ(kb.xkb->names->numKeyAliases, 5);
    EXPECT_EQ(kb.xkb->names->numRadioGroups, 3);
    kb.xkb->names->keyAliases[4].realName[0] = 'A';
    // Growing from 5 to 8 aliases keeps the first five and clears the new ones.
    ASSERT_EQ(SrvXkbAllocNames(kb.xkb, XkbKeyAliasesMask, 0, 8), Success);
    EXPECT_EQ(kb.xkb->names->keyAliases[4].realName[0], 'A');
    EXPECT_EQ(kb.xkb->names->keyAliases[7].realName[0], 0);
    EXPECT_EQ(SrvXkbAllocNames(kb.xkb, XkbKeyAliasesMask, 0, 256), BadAlloc) << "8-bit count";
    // Level names are stored with the key types in the client map, not in the names record.
    ASSERT_EQ(SrvXkbAllocNames(kb.xkb, XkbKTLevelNamesMask, 0, 0), Success);
    EXPECT_NE(kb.cm()->types[1].levelNames, nullptr);
}

TEST(XkbAlloc, FailedTypeGrowthFreesEveryType) {
    Keyboard kb;
    // Room for 10 types, so the six added below fit without growing the array, and each has map
    // and preserve arrays of its own that must not leak.
    ASSERT_EQ(SrvXkbAllocClientMap(kb.xkb, XkbKeyTypesMask, 10), Success);
    for (int i = 4; i < 10; i++)
        ASSERT_NE(SrvXkbAddKeyType(kb.xkb, 100 + i, 2, TRUE, 3), nullptr);
    // Just large requests fail: the array for 200 types is over 1000 bytes, while smaller
    // allocations still succeed. The hook is global and has to be cleared before the test goes on.
    XallocFailureHook = [](unsigned long size) { return size > 1000; };
    EXPECT_EQ(SrvXkbAllocClientMap(kb.xkb, XkbKeyTypesMask, 200), BadAlloc);
    XallocFailureHook = nullptr;
    // The null pointer and the zero counts agree, so the keyboard's destructor does not visit
    // types that are already gone.
    EXPECT_EQ(kb.cm()->types, nullptr);
    EXPECT_EQ(kb.cm()->numTypes, 0);
    EXPECT_EQ(kb.cm()->sizeTypes, 0);
    // Nothing leaks (the leak checker sees the types' maps otherwise).
}

TEST(XkbAlloc, DeviceLedSlots) {
    XkbDeviceInfo* devi = SrvXkbAllocDeviceInfo(3, 2, 0);
    ASSERT_NE(devi, nullptr);
    EXPECT_EQ(devi->numButtons, 2);
    EXPECT_EQ(devi->defaultLedFeedback, XkbXINone);
    // Class and id must each fit in 8 bits, so 256 is refused for either.
    EXPECT_EQ(SrvXkbAddDeviceLedInfo(devi, 256, 1), nullptr);
    EXPECT_EQ(SrvXkbAddDeviceLedInfo(devi, 1, 256), nullptr);
    XkbDeviceLedInfo* dflt = SrvXkbAddDeviceLedInfo(devi, XkbDfltXIClass, XkbDfltXIId);
    ASSERT_NE(dflt, nullptr);
    // The slots grow by doubling: 1, 2, then 4 for the third feedback, which leaves one spare
    // slot.
    EXPECT_EQ(devi->sizeLeds, 1);
    ASSERT_NE(SrvXkbAddDeviceLedInfo(devi, 4, 0), nullptr);
    EXPECT_EQ(devi->sizeLeds, 2);
    ASSERT_NE(SrvXkbAddDeviceLedInfo(devi, 4, 1), nullptr);
    EXPECT_EQ(devi->sizeLeds, 4);
    EXPECT_EQ(devi->leds[3].ledClass, XkbXINone) << "spare slots are marked free";
    // The same class and id return the slot they already have, so the count stays at 3.
    EXPECT_EQ(SrvXkbAddDeviceLedInfo(devi, XkbDfltXIClass, XkbDfltXIId), &devi->leds[0]);
    EXPECT_EQ(devi->numLeds, 3);
    // 255 is the largest button count; 256 is refused and leaves the device usable for the next
    // call.
    EXPECT_EQ(SrvXkbResizeDeviceButtonActions(devi, 256), BadValue);
    EXPECT_EQ(SrvXkbResizeDeviceButtonActions(devi, 5), Success);
    EXPECT_EQ(devi->buttonActions[4].any.type, 0);
    SrvXkbFreeDeviceInfo(devi, 0, TRUE);
}

// Random resizes keep every key inside its store, entry 0 empty, every
// count within its size, and every key's symbols as a model says.
TEST(XkbAlloc, RandomResizesKeepTheStoresSound) {
    Keyboard kb(60);
    // The fixed seed makes each run take the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 rng(12345);
    std::map<int, std::vector<KeySym>> model;
    KeySym nextSym = 1000;
    for (int step = 0; step < 3000; step++) {
        // 53 values from 8 cover the whole range 8 to 60.
        int key = 8 + static_cast<int>(rng() % 53);
        XkbSymMap& m = kb.cm()->keySymMap[key];
        int op = static_cast<int>(rng() % 3);
        if (op < 2) {
            // 0 to 4 groups of width 1 to 4 give 0 to 16 symbols, so keys also lose all their
            // symbols now and then.
            int groups = static_cast<int>(rng() % 5), width = 1 + static_cast<int>(rng() % 4);
            KeySym* area = SrvXkbResizeKeySyms(kb.xkb, key, groups * width);
            ASSERT_TRUE(area || groups * width == 0);
            // As callers do, before the key's new width: a key with actions
            // keeps one per symbol.
            if (kb.sm()->keyActions[key]) SrvXkbResizeKeyActions(kb.xkb, key, groups * width);
            m.groupInfo = static_cast<CARD8>(groups);
            m.width = static_cast<CARD8>(width);
            std::vector<KeySym>& want = model[key];
            want.assign(static_cast<size_t>(groups * width), NoSymbol);
            // Each symbol written is a new number, so one that ends up in the wrong key or place
            // cannot pass for the right one.
            for (int i = 0; i < groups * width; i++)
                area[i] = want[i] = nextSym++;
            // Zero symbols must leave the key on entry 0, or its old offset could point past a
            // store that was rebuilt smaller.
            if (groups * width == 0) m.offset = 0;
        } else {
            int n = m.width * XkbNumGroups(m.groupInfo);
            // The key gets either one action per symbol or none at all.
            int needed = rng() % 2 ? n : 0;
            XkbAction* acts = SrvXkbResizeKeyActions(kb.xkb, key, needed);
            if (needed) {
                ASSERT_NE(acts, nullptr);
                // Writing the last slot lets a memory checker notice an area shorter than
                // promised.
                acts[needed - 1].any.type = XkbSA_Terminate;
            }
        }
        XkbClientMap* cm = kb.cm();
        XkbServerMap* sm = kb.sm();
        ASSERT_LE(cm->numSyms, cm->sizeSyms);
        ASSERT_LE(sm->numActions, sm->sizeActions);
        ASSERT_EQ(cm->syms[0], NoSymbol);
        ASSERT_EQ(sm->actions[0].any.type, XkbSA_NoAction);
        // After each step all keys touched so far are compared, not just the resized one, because
        // a rebuild moves the others too.
        for (auto& [k, want] : model) {
            const XkbSymMap& km = cm->keySymMap[k];
            int n = km.width * XkbNumGroups(km.groupInfo);
            if (n) {
                ASSERT_LE(km.offset + n, cm->numSyms) << "key " << k;
            }
            ASSERT_EQ(kb.Syms(k), want) << "key " << k << " at step " << step;
            if (sm->keyActions[k]) {
                // A key with actions owns one per symbol, so its whole block has to end within the
                // used part of the store.
                ASSERT_LE(sm->keyActions[k] + n, sm->numActions) << "key " << k;
            }
        }
    }
}

} // namespace
