// Text forms of modifiers, key names, measurements, strings, actions and
// behaviors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/property/atom.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbtext.h"

namespace {

// Interns the text and returns its atom. The length comes from strlen, so a name ends at its first
// NUL.
Atom A(const char* s) {
    return MakeAtom(s, std::strlen(s), TRUE);
}

// Gives each test a keyboard with key codes 8 to 20, one named virtual modifier and two named
// keys. The expected texts depend on these names: a key or virtual modifier without one is printed
// by its number.
class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The atom table has to exist before A() puts names into it.
        InitAtoms();
        xkb = SrvXkbAllocKeyboard();
        ASSERT_NE(xkb, nullptr);
        // The key range is set before the names are allocated, since the key name table must reach
        // keys 9 and 10, which are written below.
        xkb->minKeyCode = 8;
        xkb->maxKeyCode = 20;
        ASSERT_EQ(SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0), Success);
        // Index 1 is bit 0x02 of a virtual modifier mask. Bit 0x08 is index 3, which has no name,
        // so its text is "3".
        xkb->names->vmods[1] = A("NumLock");
        // A key name is four bytes and has no terminator when it fills them, hence memcpy and not
        // a string copy. Shorter names such as ESC are padded with NUL.
        std::memcpy(xkb->names->keys[9].name, "AE01", 4);
        std::memcpy(xkb->names->keys[10].name, "ESC\0", 4);
    }
    void TearDown() override { SrvXkbFreeKeyboard(xkb, 0, TRUE); }

    // The first byte is the action type and the rest follow in order. The list must fit in the
    // action's bytes, because the loop does not check its length.
    XkbAction Act(std::initializer_list<int> bytes) {
        // Value initialization zeroes the bytes that a short list does not give.
        XkbAction a{};
        int i = 0;
        for (int b : bytes)
            a.bytes[i++] = static_cast<CARD8>(b);
        // The cast keeps the low eight bits, so -1 in a list is stored as 0xff.
        return a;
    }
    // Returns a std::string, so EXPECT_EQ against a literal compares characters and not pointers.
    std::string Action(std::initializer_list<int> bytes) {
        XkbAction a = Act(bytes);
        return XkbActionText(nullptr, xkb, &a, XkbXKBFile);
    }

    XkbKeyboard* xkb = nullptr;
};

// Covers named bits, unnamed bits and values out of range. For example, 0x05 is bits 0 and 2,
// giving Shift+Control, and virtual modifier index 16 is one past the last, giving "illegal".
// Geometry measurements are in tenths: 25 prints as 2.5, 30 drops the fraction, and -5 must keep
// its sign although its whole part is 0.
TEST_F(TextTest, ValueTexts) {
    struct Case {
        // Both texts are held as std::string copies. The calls run while the table is built, so a
        // later call cannot change an earlier result.
        std::string got, want;
    } cases[] = {
        {XkbModMaskText(0x05, XkbXKBFile), "Shift+Control"},
        {XkbModMaskText(0xff, XkbXKBFile), "all"},
        {XkbModMaskText(0, XkbXKBFile), "none"},
        {XkbVModMaskText(nullptr, xkb, 0x01, 0x02, XkbXKBFile), "Shift+NumLock"},
        {XkbVModMaskText(nullptr, xkb, 0x01, 0x08, XkbXKBFile), "Shift+3"},
        {XkbVModMaskText(nullptr, xkb, 0, 0x02, XkbXKBFile), "NumLock"},
        {XkbVModMaskText(nullptr, xkb, 0, 0, XkbXKBFile), "none"},
        {XkbVModIndexText(nullptr, xkb, 16, XkbXKBFile), "illegal"},
        {XkbModIndexText(2, XkbXKBFile), "Control"},
        {XkbModIndexText(255, XkbXKBFile), "none"},
        {XkbModIndexText(9, XkbXKBFile), "ILLEGAL_09"},
        {XkbGeomFPText(25, XkbXKBFile), "2.5"},
        {XkbGeomFPText(30, XkbXKBFile), "3"},
        {XkbGeomFPText(-15, XkbXKBFile), "-1.5"},
        {XkbGeomFPText(-5, XkbXKBFile), "-0.5"},
        {XkbStringText("a\tb", XkbXKBFile), "a\\tb"},
        {XkbStringText("x\033\n", XkbXKBFile), "x\\033\\n"},
        {XkbStringText("plain text", XkbXKBFile), "plain text"},
        {XkbStringText(nullptr, XkbXKBFile), ""},
        {XkbKeyNameText("ESC\0", XkbXKBFile), "<ESC>"},
        {XkbKeyNameText("AE01", XkbXKBFile), "<AE01>"},
        {XkbKeyNameText("A>\n\"", XkbXKBFile), "<A\\076\\n\\042>"},
        {XkbKeysymText(0, XkbXKBFile), "NoSymbol"},
        {XkbKeysymText(0xff0d, XkbXKBFile), "0xff0d"},
        {XkbSIMatchText(0x84, XkbXKBFile), "Exactly"},
        {XkbSIMatchText(0x06, XkbXKBFile), "0x6"},
        {XkbIMWhichStateMaskText(0, XkbXKBFile), "0"},
        {XkbIMWhichStateMaskText(0x0a, XkbXKBFile), "latched+effective"},
        {XkbIMWhichStateMaskText(0x20, XkbXKBFile), ""},
        {XkbAccessXDetailText(1, XkbXKBFile), "XkbAXN_SKAccept"},
        {XkbAccessXDetailText(6, XkbMessage), "AXKWarning"},
        {XkbAccessXDetailText(7, XkbMessage), "ILLEGAL"},
        {XkbNKNDetailMaskText(0x07, XkbXKBFile), "all"},
        {XkbNKNDetailMaskText(0x05, XkbXKBFile), "XkbNKN_keycodes+XkbNKN_deviceID"},
        {XkbNKNDetailMaskText(0x02, XkbMessage), "geometry"},
        {XkbControlsMaskText(0, XkbXKBFile), "none"},
        {XkbControlsMaskText(0x1001, XkbXKBFile), "repeatKeys+ignoreGroupLock"},
        {XkbConfigText(23, XkbMessage), "Geometry"},
        {XkbConfigText(3, XkbMessage), "Indicators"},
        {XkbConfigText(7, XkbMessage), "unknown(7)"},
        {XkbDoodadTypeText(5, XkbXKBFile), "logo"},
        {XkbDoodadTypeText(9, XkbXKBFile), "unknown9"},
        {XkbActionTypeText(25, XkbXKBFile), "0x19"},
        {XkbIndentText(40), std::string(31, ' ')},
        {XkbAtomText(nullptr, A("a\"b"), XkbXKBFile), "a\\042b"},
        {XkbStringText("c:\\x", XkbXKBFile), "c:\\0134x"},
        {XkbAtomText(nullptr, None, XkbXKBFile), ""},
        {_XkbErrMessages[26], "not implemented"},
        {_XkbErrMessages[17], "bad match"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// Multi-byte fields have the high byte first. In MovePtr the bytes 0xff, 0xfe are 0xfffe, or -2,
// and in LockMods 0x00, 0x02 are virtual modifier mask 0x0002, or NumLock. An absolute group is
// stored from 0 and printed from 1, so flag 0x04 with 1 gives group=2, while without the flag the
// same 1 is the relative +1.
TEST_F(TextTest, ActionTexts) {
    struct Case {
        // An initializer_list only refers to its elements. Written in place, they live as long as
        // the table; a list assigned to a row later would not.
        std::initializer_list<int> bytes;
        const char* want;
    } cases[] = {
        {{XkbSA_NoAction}, "NoAction()"},
        {{XkbSA_LockGroup, 0x04, 1}, "LockGroup(group=2)"},
        {{XkbSA_LatchGroup, 0x03, -1}, "LatchGroup(group=-1,clearLocks,latchToLock)"},
        {{XkbSA_SetGroup, 0, 1}, "SetGroup(group=+1)"},
        {{XkbSA_SetMods, 0x05}, "SetMods(modifiers=modMapMods,clearLocks)"},
        {{XkbSA_LockMods, 0x01, 0, 0x01, 0x00, 0x02}, "LockMods(modifiers=Shift+NumLock)"},
        {{XkbSA_LatchMods, 0, 0, 0}, "LatchMods(modifiers=none)"},
        {{XkbSA_MovePtr, 0x05, 0, 3, 0xff, 0xfe}, "MovePtr(x=+3,y=-2,!accel)"},
        {{XkbSA_LockPtrBtn, 0x02, 2, 3}, "LockPtrBtn(button=3,count=2,affect=lock)"},
        {{XkbSA_PtrBtn, 0, 0, 9}, "PtrBtn(button=default)"},
        {{XkbSA_SetPtrDflt, 0, 1, 2}, "SetPtrDflt(affect=button,button=+2)"},
        {{XkbSA_SetPtrDflt, 0, 0, 2}, "SetPtrDflt()"},
        {{XkbSA_ISOLock, 0x80 | 0x04, 0, 0, 0}, "ISOLock(group=1,affect=all)"},
        {{XkbSA_ISOLock, 0, 0, 0x01, 0, 0x48, 0, 0x02},
         "ISOLock(modifiers=Shift+NumLock,affect=groups+pointer)"},
        {{XkbSA_SwitchScreen, 0x01, 2}, "SwitchScreen(screen=+2,!same)"},
        {{XkbSA_SetControls, 0, 0, 0, 0x10, 0x01},
         "SetControls(controls=RepeatKeys+IgnoreGroupLock)"},
        {{XkbSA_LockControls, 0, 0, 0, 0x1f, 0xff}, "LockControls(controls=all)"},
        {{XkbSA_ActionMessage, 0x01, 1, 2, 3, 4, 5, 0xab},
         "ActionMessage(report=KeyPress,data[0]=0x01,data[1]=0x02,data[2]=0x03,data[3]=0x04,"
         "data[4]=0x05,data[5]=0xab)"},
        {{XkbSA_RedirectKey, 9}, "RedirectKey(key=<AE01>)"},
        {{XkbSA_RedirectKey, 30, 0xff, 0x01, 0xff, 0xff, 0, 0}, "RedirectKey(key=30,mods=Shift)"},
        {{XkbSA_RedirectKey, 10, 0x05, 0x01},
         "RedirectKey(key=<ESC>,mods= Shift,clearMods= Control)"},
        {{XkbSA_LockDeviceBtn, 0x03, 0, 4, 2}, "LockDeviceBtn(device= 2,button=4,affect=neither)"},
        {{25, 1, 2, 3, 4, 5, 6, 7},
         "0x19(type=0x19,data[0]=0x01,data[1]=0x02,data[2]=0x03,data[3]=0x04,data[4]=0x05,"
         "data[5]=0x06,data[6]=0x07)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Action(c.bytes), c.want);
}

// A part that does not fit is left out whole and ends the text: neither the flags nor the closing
// parenthesis follow it.
TEST_F(TextTest, ActionTextStopsAtItsBudget) {
    // Each name is 29 or 30 characters long, so sixteen of them come to 470 even before the
    // separators.
    for (int i = 0; i < XkbNumVirtualMods; i++)
        xkb->names->vmods[i] = A(("AVeryLongVirtualModifierName" + std::to_string(i)).c_str());
    // The last two bytes select all sixteen virtual modifiers. Flags 0x03 would add clearLocks and
    // latchToLock, as the shorter action below shows.
    std::string text = Action({XkbSA_SetMods, 0x03, 0xff, 0xff, 0xff, 0xff});
    EXPECT_EQ(text, "SetMods(modifiers=");
    // No virtual modifier is selected here, so the long names do not count and the text is
    // complete.
    std::string shorter = Action({XkbSA_SetMods, 0x03, 0x01, 0x01});
    EXPECT_EQ(shorter, "SetMods(modifiers=Shift,clearLocks,latchToLock)");
}

// Radio groups are stored from 0 and printed from 1: in 0x82 the bit 0x80 gives allowNone and the
// remaining 2 gives group 3. For overlays the data is a key code, shown by the key's name.
TEST_F(TextTest, BehaviorTexts) {
    struct Case {
        CARD8 type, data;
        const char* want;
    } cases[] = {
        {XkbKB_Default, 0, ""},
        {XkbKB_Lock, 0, "lock= True"},
        {XkbKB_Lock | XkbKB_Permanent, 0, "lock= Permanent"},
        {XkbKB_RadioGroup, 0x82, "allowNone,radioGroup= 3"},
        {XkbKB_RadioGroup | XkbKB_Permanent, 0, "permanentRadioGroup= 1"},
        {XkbKB_Overlay2, 9, "overlay2= <AE01>"},
        {XkbKB_Overlay1 | XkbKB_Permanent, 10, "permanentOverlay1= <ESC>"},
    };
    for (const Case& c : cases) {
        XkbBehavior b{c.type, c.data};
        EXPECT_EQ(XkbBehaviorText(xkb, &b, XkbXKBFile), c.want);
    }
    // Without a keyboard there are no key names to look up, so the key is printed as its number.
    XkbBehavior b{XkbKB_Overlay1, 12};
    EXPECT_EQ(XkbBehaviorText(nullptr, &b, XkbXKBFile), "overlay1= 12");
}

} // namespace
