// The keyboard configuration file: what each statement parses to or the
// message it fails with, modifier binding, applying the record to a
// keyboard, handing rules and names over, and the field groups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "base/xalloc.h"
#include "core/property/atom.h"
#include "xkb/xkbconfig.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrules.h"
#include "xkb_keyboard.h"

namespace {

struct Parsed {
    XkbCFRtrn r{};
    bool ok = false;
    std::string message;
    // Runs after a failed parse as well, when the parser has already released the strings and left
    // null pointers.
    ~Parsed() { XkbCFFreeRtrn(&r, XkbCFDflts, nullptr); }
};

// Parses text from memory and, on failure, keeps the message that the report function prints for
// the record's error code and line.
void Parse(const std::string& text, Parsed* p, XkbKeyboard* xkb = nullptr) {
    // The stream is opened for reading, so the text is not modified in spite of the cast.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    p->ok = XkbCFParse(f, XkbCFDflts, xkb, &p->r);
    std::fclose(f);
    if (!p->ok) {
        char* buf = nullptr;
        std::size_t size = 0;
        FILE* out = open_memstream(&buf, &size);
        XkbCFReportError(out, nullptr, p->r.error, p->r.line);
        // buf is complete once the stream is closed, so it must not be read earlier. It comes from
        // malloc and is released with free.
        std::fclose(out);
        p->message = buf;
        std::free(buf);
    }
}

// A std::string cannot be made from a null pointer, so a missing value is compared as visible
// text.
std::string Str(const char* s) {
    return s ? s : "(none)";
}

struct Case {
    std::string text;
    const char* message; // none: the file parses
    // Called when message is null and the text has parsed; a row with a message has no check.
    std::function<void(const XkbCFRtrn&)> check;
};

const Case cases[] = {
    {"controls = repeat + slowkeys", nullptr,
     [](const XkbCFRtrn& r) {
         // A plain = marks the list as replacing the keyboard's controls. Repeat is 0x1 and
         // slowkeys 0x2, together 0x3.
         EXPECT_TRUE(r.ctrlsReplace);
         EXPECT_EQ(r.ctrlsSet, 0x3u);
         EXPECT_EQ(r.defined, XkbCF_InitialCtrlsDefined);
     }},
    {"controls += MouseKeys\ncontrols -= bouncekeys", nullptr,
     [](const XkbCFRtrn& r) {
         // += and -= gather in separate masks, so both statements survive until the record is
         // applied.
         EXPECT_FALSE(r.ctrlsReplace);
         EXPECT_EQ(r.ctrlsSet, 0x10u);
         EXPECT_EQ(r.ctrlsClear, 0x4u);
     }},
    {"controls += repeat\ncontrols = slowkeys", nullptr,
     [](const XkbCFRtrn& r) { EXPECT_EQ(r.ctrlsSet, 0x2u); }},
    {"click = on; bell = off", nullptr,
     [](const XkbCFRtrn& r) {
         // On and off stand for the volumes 100 and 0.
         EXPECT_EQ(r.clickVolume, 100);
         EXPECT_EQ(r.bellVolume, 0);
     }},
    {"clickvolume = 250\nbellpitch = 0", nullptr,
     [](const XkbCFRtrn& r) {
         // The number is stored as written, without a limit of 100.
         EXPECT_EQ(r.clickVolume, 250);
         // A volume not mentioned is -1, which keeps it apart from an explicit 0.
         EXPECT_EQ(r.bellVolume, -1);
         EXPECT_EQ(r.bellPitch, 0);
         EXPECT_EQ(r.defined, XkbCF_AccessXDefined);
     }},
    {"repeatdelay = 0x1f4\nrepeatinterval = 040\nmousekeyscurve = 32767", nullptr,
     [](const XkbCFRtrn& r) {
         // Numbers follow C notation: 0x1f4 is 500 and 040 is octal, 32. 32767 is the largest
         // curve; 32768 is refused further down.
         EXPECT_EQ(r.repeatDelay, 500);
         EXPECT_EQ(r.repeatInterval, 32);
         EXPECT_EQ(r.mouseKeysCurve, 32767);
     }},
    {"groups = 2", nullptr,
     [](const XkbCFRtrn& r) {
         // The group is stored counting from 0 in the bits from 0x10 up, with 0x80 for
         // redirection: group 2 gives 0x10 + 0x80 = 0x90, and group 4 below gives 0x30 + 0x80 =
         // 0xb0.
         EXPECT_EQ(r.groupsWrap, 0x90u);
         EXPECT_EQ(r.defined, XkbCF_GroupsWrapDefined);
     }},
    {"outofrangegroups = clamp", nullptr,
     [](const XkbCFRtrn& r) { EXPECT_EQ(r.groupsWrap, 0x40u); }},
    {"groups = 4", nullptr, [](const XkbCFRtrn& r) { EXPECT_EQ(r.groupsWrap, 0xb0u); }},
    {"groups = 5", "expected wrap, clamp or group number on line 1", nullptr},
    {"\ngroups = 0", "expected wrap, clamp or group number on line 2", nullptr},
    {"modifiers = shift + lock + mod1", nullptr,
     [](const XkbCFRtrn& r) {
         EXPECT_TRUE(r.initialMods.replace);
         // Shift is 0x01, lock 0x02 and mod1 0x08, together 0x0b.
         EXPECT_EQ(r.initialMods.mods, 0x0b);
         EXPECT_EQ(r.defined, XkbCF_InitialModsDefined);
     }},
    {"modifiers += Mod1\nmodifiers -= ctrl", nullptr,
     [](const XkbCFRtrn& r) {
         EXPECT_FALSE(r.initialMods.replace);
         // Mod1 is to be added and ctrl, 0x04, to be cleared; neither replaces what the keyboard
         // has.
         EXPECT_EQ(r.initialMods.mods, 0x08);
         EXPECT_EQ(r.initialMods.modsClear, 0x04);
     }},
    {"internalmods = mod2 + NumLock + Alt", nullptr,
     [](const XkbCFRtrn& r) {
         // The real modifiers and the first virtual one share an entry.
         ASSERT_EQ(r.unboundCount, 2);
         // Names that are no real modifiers are kept as text, since this parse has no keyboard to
         // look them up in. Mod2 goes straight into the mask as 0x10.
         EXPECT_EQ(Str(r.unboundMods[0].name), "NumLock");
         EXPECT_EQ(Str(r.unboundMods[1].name), "Alt");
         EXPECT_EQ(r.internalMods.mods, 0x10);
         EXPECT_EQ(r.unboundMods[1].merge, XkbCF_MergeAdd);
     }},
    {"modifiers = shift +", nullptr, [](const XkbCFRtrn& r) { EXPECT_EQ(r.initialMods.mods, 1); }},
    {"modifiers = shift lock", "expected '+' or '-' on line 1", nullptr},
    {"modifiers =", "expected a modifier name on line 1", nullptr},
    {"modifiers = 3", "expected a modifier name on line 1", nullptr},
    {"modifiers shift", "expected '=' on line 1", nullptr},
    {"axtctrlson = slowkeys + slowwarn", nullptr,
     [](const XkbCFRtrn& r) {
         // One list can mix controls and AccessX options. Slowkeys goes to the control mask as 0x2
         // and slowwarn to the option mask as 0x8, and both fields are marked as defined.
         EXPECT_EQ(r.timeoutCtrlsOn, 0x2u);
         EXPECT_EQ(r.timeoutOptsOn, 0x8);
         EXPECT_TRUE(r.replaceTimeoutCtrlsOn);
         EXPECT_TRUE(r.replaceTimeoutOptsOn);
         EXPECT_EQ(r.defined, XkbCF_AXTCtrlsOnDefined | XkbCF_AXTOptsOnDefined);
     }},
    {"accessxtimeoutctrlsoff += stickykeys + dumbbell\naxtctrlsoff -= bouncekeysreject", nullptr,
     [](const XkbCFRtrn& r) {
         EXPECT_EQ(r.timeoutCtrlsOff, 0x8u);
         // An option after += lands in the off mask, here dumbbell as 0x800, and one after -= in
         // the ignore mask, here bouncekeysreject as 0x200.
         EXPECT_EQ(r.timeoutOptsOff, 0x800);
         EXPECT_EQ(r.timeoutOptsIgnore, 0x200);
         EXPECT_FALSE(r.replaceTimeoutCtrlsOff);
     }},
    {"axtctrlson = feature + nonsense", "expected a control name on line 1", nullptr},
    {"controls = slowwarn", "expected a control name on line 1", nullptr},
    {"ignoregrouplock = 1", "expected a numeric value on line 1", nullptr},
    {"unknownkeyword\nrules = \"ours\"", nullptr,
     [](const XkbCFRtrn& r) { EXPECT_EQ(Str(r.rulesFile), "ours"); }},
    {"foo = 1", "expected identifier on line 1", nullptr},
    {"# a comment\n// another\n\nmodel = pc104 ; layout = de\n", nullptr,
     [](const XkbCFRtrn& r) {
         EXPECT_EQ(Str(r.model), "pc104");
         EXPECT_EQ(Str(r.layout), "de");
         EXPECT_EQ(r.line, 5);
     }},
    {"model = pc # trailing", nullptr, [](const XkbCFRtrn& r) { EXPECT_EQ(Str(r.model), "pc"); }},
    {"model = a / layout = b", "expected ';' or newline on line 1", nullptr},
    {"model / b", "expected '=' on line 1", nullptr},
    {"model = pc extra", "expected ';' or newline on line 1", nullptr},
    {"model = 1", "expected a string on line 1", nullptr},
    {"model = \"open\nlayout = us", "expected a string on line 1", nullptr},
    {"\n\"open", "expected identifier on line 2", nullptr},
    {"repeatdelay = \"x\"", "expected a numeric value on line 1", nullptr},
    {"repeatdelay = -1", "expected a numeric value on line 1", nullptr},
    {"repeatdelay = 65536", "expected a numeric value on line 1", nullptr},
    {"mousekeyscurve = 32768", "expected a numeric value on line 1", nullptr},
    {"bellpitch = 99999999999999999999999", "expected a numeric value on line 1", nullptr},
    {"repeatdelay = 65535", nullptr, [](const XkbCFRtrn& r) { EXPECT_EQ(r.repeatDelay, 65535); }},
    {"symbols = \"a\\tb\\e\\0101\\\"\\q\"", nullptr,
     [](const XkbCFRtrn& r) { EXPECT_EQ(Str(r.symbols), "a\tb\033A\"q"); }},
    {"realsymbols = phys", nullptr,
     [](const XkbCFRtrn& r) {
         // One statement fills both fields; the symbols are used as the name unless something else
         // replaces them.
         EXPECT_EQ(Str(r.physSymbols), "phys");
         EXPECT_EQ(Str(r.symbols), "phys");
     }},
    {"symbols = \"" + std::string(120, 's') + "\"\nkeycodes = " + std::string(120, 'k'), nullptr,
     [](const XkbCFRtrn& r) {
         // Both texts have 120 characters and are cut without an error. The quoted string keeps 99
         // and the bare word 100.
         EXPECT_EQ(Str(r.symbols), std::string(99, 's'));
         EXPECT_EQ(Str(r.keycodes), std::string(100, 'k'));
     }},
    {"keymap = a\nkeymap = b", nullptr, [](const XkbCFRtrn& r) { EXPECT_EQ(Str(r.keymap), "b"); }},
    {"symbols = \"x\\", "expected a string on line 1", nullptr},
};

TEST(ConfigFile, StatementsParseOrFailWithTheirMessage) {
    for (const Case& c : cases) {
        // Names the text of the case in each failure, as all cases share the same expectations.
        SCOPED_TRACE(c.text);
        Parsed p;
        Parse(c.text, &p);
        if (c.message) {
            EXPECT_FALSE(p.ok);
            // The report ends with a newline, which the table leaves out.
            EXPECT_EQ(p.message, std::string(c.message) + "\n");
            // Clean-up already released what the statement gathered.
            EXPECT_EQ(p.r.unboundMods, nullptr);
            EXPECT_EQ(p.r.keycodes, nullptr);
        } else if (c.check) {
            // The check reads the record's values, so a failed parse has to end the test here.
            ASSERT_TRUE(p.ok) << p.message;
            c.check(p.r);
        }
    }
}

TEST(ConfigFile, ReportsNameTheFileAndUnknownCodes) {
    char* buf = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    XkbCFReportError(out, "/x/X0-config.keyboard", XkbCF_MissingEquals, 7);
    // Without a file name the report stops after the line number, and a code it does not know is
    // reported as an unknown error instead of being dropped.
    XkbCFReportError(out, nullptr, 999, 3);
    XkbCFReportError(out, nullptr, XkbCF_ExpectedAXOption, 1);
    std::fclose(out);
    EXPECT_STREQ(buf, "expected '=' on line 7 of /x/X0-config.keyboard\n"
                      "unknown error on line 3\n"
                      "expected an AccessX option on line 1\n");
    std::free(buf);
}

TEST(ConfigFile, TheUnboundModifierCountStopsAtItsCap) {
    // One name here and XkbCFMaxUnboundMods more from the loop exceed the cap by exactly one.
    // Repeated names are not merged, so each takes an entry.
    std::string text = "modifiers = a";
    for (int i = 1; i <= XkbCFMaxUnboundMods; i++)
        text += "+a";
    Parsed p;
    Parse(text, &p);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.r.error, XkbCF_BadAlloc);
    // This error has no line number, so an empty line follows the message.
    EXPECT_EQ(p.message, "allocation failed\n\n");

    Parsed fits;
    // Dropping the last two characters, "+a", leaves exactly the cap, which still parses.
    Parse(text.substr(0, text.size() - 2), &fits);
    ASSERT_TRUE(fits.ok);
    EXPECT_EQ(fits.r.unboundCount, XkbCFMaxUnboundMods);
}

TEST(ConfigFile, MissingArgumentsFailAtOnce) {
    XkbCFRtrn r{};
    // The stream, the field group and the record are each required; the keyboard is optional, as
    // the other parses here show.
    EXPECT_FALSE(XkbCFParse(nullptr, XkbCFDflts, nullptr, &r));
    FILE* f = fmemopen(const_cast<char*>("x"), 1, "r");
    EXPECT_FALSE(XkbCFParse(f, nullptr, nullptr, &r));
    EXPECT_FALSE(XkbCFParse(f, XkbCFDflts, nullptr, nullptr));
    std::fclose(f);
    // Applying needs a keyboard's server record.
    EXPECT_FALSE(XkbCFApplyRtrnValues(&r, XkbCFDflts, nullptr));
}

TEST(ConfigFile, GroupsAreCopiedFreedAndTagPrivates) {
    // The copy has its own field array, so it can be changed and freed without touching the
    // default group.
    XkbCFFieldGroup* copy = XkbCFDup(XkbCFDflts);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->fields, XkbCFDflts->fields);
    // 44 fields have the indexes 0 to 43, so the last one is checked by name to show the whole
    // table was copied.
    EXPECT_EQ(copy->numFields, 44);
    EXPECT_STREQ(copy->fields[43].name, "groups");
    EXPECT_EQ(copy->next, nullptr);
    // A list of the default group and the copy: both parse, numbered in order.
    XkbCFFieldGroup* second = XkbCFDup(XkbCFDflts);
    // Groups form a linked list, and a parse goes through it from the group it is given.
    copy->next = second;
    Parsed p;
    FILE* f = fmemopen(const_cast<char*>("model = m"), 9, "r");
    EXPECT_TRUE(XkbCFParse(f, copy, nullptr, &p.r));
    std::fclose(f);
    // The parse itself numbers the groups, so ids are meaningful once it has run. A private entry
    // added afterwards carries the id of its group, here 1.
    EXPECT_EQ(copy->id, 0);
    EXPECT_EQ(second->id, 1);
    int tag = 0;
    XkbCFPrivate* priv = XkbCFAddPrivate(&p.r, second, &tag);
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv->groupId, 1);
    EXPECT_EQ(p.r.privates, priv);
    EXPECT_EQ(XkbCFAddPrivate(&p.r, nullptr, &tag), nullptr);
    EXPECT_EQ(XkbCFAddPrivate(nullptr, second, &tag), nullptr);
    // Freed with the list that was parsed and while both groups still exist. The destructor of p
    // frees the record again later and finds the privates already null.
    XkbCFFreeRtrn(&p.r, copy, nullptr);
    EXPECT_EQ(p.r.privates, nullptr);
    // One at a time returns the next; the default group is never freed.
    EXPECT_EQ(XkbCFFree(copy, FALSE), second);
    XkbCFFieldGroup* last = XkbCFDup(XkbCFDflts);
    // Hangs a copy behind the static default group: freeing the whole list releases the copy but
    // must leave the default group.
    XkbCFDflts->next = last;
    EXPECT_EQ(XkbCFFree(XkbCFDflts, TRUE), nullptr);
    // The pointer is reset by hand because last is gone and later tests use the default group.
    XkbCFDflts->next = nullptr;
    EXPECT_EQ(XkbCFDflts->numFields, 44);
    XkbCFFree(second, TRUE);
}

// Adds to the plain keyboard what the file's statements act on: names, one virtual modifier with a
// real one behind it, and a feedback procedure that records what it is given.
class ConfigApply : public xkbtest::KeyboardFixture {
  protected:
    void SetUp() override {
        // The atom table has to exist before MakeAtom is called for the modifier's name.
        InitAtoms();
        KeyboardFixture::SetUp();
        ASSERT_EQ(SrvXkbAllocNames(xkb, XkbAllNamesMask, 0, 0), Success);
        xkb->names->vmods[0] = MakeAtom("NumLock", 7, TRUE);
        // Virtual modifier 0, NumLock, stands for the real modifier 0x10, which is Mod2.
        xkb->serverMap->vmods[0] = 0x10;
        dev->kbdfeed->CtrlProc = Record;
        // seen and calls are static and outlive a test, so they start afresh here.
        seen = KeyboardControl{};
        calls = 0;
    }
    // Copies the control values, because the pointer is valid just for the call; it is static to
    // fit a plain function pointer.
    static void Record(InputDevice*, KeyboardControl* ctrl) {
        seen = *ctrl;
        calls++;
    }
    // Parses text and applies the record to the fixture's keyboard; false means one of the two
    // failed.
    bool Apply(const std::string& text) {
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        XkbCFRtrn* r = XcallocArray<XkbCFRtrn>(1);
        bool ok = XkbCFParse(f, XkbCFDflts, nullptr, r);
        std::fclose(f);
        // The clean-up is split: a record that failed to parse is emptied here, while after
        // applying just the record's own memory is left to free.
        if (ok)
            ok = XkbDDXApplyConfig(r, xkbi);
        else
            XkbCFFreeRtrn(r, XkbCFDflts, nullptr);
        Xfree(r);
        return ok;
    }
    XkbControls* ctrls() const { return xkb->controls; }
    static inline KeyboardControl seen{};
    static inline int calls = 0;
};

TEST_F(ConfigApply, ControlsAreSetAddedAndRemoved) {
    // Starts with 0x0c. Adding mousekeys (0x10) gives 0x1c, removing bouncekeys (0x4) gives 0x18,
    // and the plain = then discards both for 0x3.
    ctrls()->enabledControls = 0x4 | 0x8;
    ASSERT_TRUE(Apply("controls += mousekeys"));
    EXPECT_EQ(ctrls()->enabledControls, 0x4u | 0x8 | 0x10);
    ASSERT_TRUE(Apply("controls -= bouncekeys"));
    EXPECT_EQ(ctrls()->enabledControls, 0x8u | 0x10);
    ASSERT_TRUE(Apply("controls = repeat + slowkeys"));
    EXPECT_EQ(ctrls()->enabledControls, 0x3u);
}

TEST_F(ConfigApply, NumbersReachTheControlsAndTheFeedback) {
    ctrls()->accessXTimeout = 120;
    ctrls()->mouseKeysCurve = 3;
    KeyboardControl before = dev->kbdfeed->ctrl;
    ASSERT_TRUE(Apply("repeatdelay = 500\nclick = 250\nbell = off\nbellpitch = 0\n"
                      "bellduration = 70\nmousekeyscurve = 0"));
    EXPECT_EQ(ctrls()->repeatDelay, 500);
    // Any number given applies the file's AccessX timeout, 0 when it has none.
    EXPECT_EQ(ctrls()->accessXTimeout, 0);
    // A curve of 0 in the file counts as not given, so the keyboard keeps 3. The bell pitch of 0
    // below is treated the same way.
    EXPECT_EQ(ctrls()->mouseKeysCurve, 3);
    // All the feedback values arrive in a single call.
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(seen.click, 250);
    // The bell volume of 0 does take effect, since a volume left out is -1 and not 0.
    EXPECT_EQ(seen.bell, 0);
    EXPECT_EQ(seen.bell_pitch, before.bell_pitch);
    EXPECT_EQ(seen.bell_duration, 70);
    // The feedback's own record keeps its values.
    EXPECT_EQ(dev->kbdfeed->ctrl.click, before.click);

    ctrls()->accessXTimeout = 120;
    ASSERT_TRUE(Apply("groups = clamp"));
    // The groups statement gives none of the AccessX numbers, so the timeout is left alone.
    EXPECT_EQ(ctrls()->accessXTimeout, 120);
}

TEST_F(ConfigApply, OutOfRangeGroupsKeepTheGroupCount) {
    ctrls()->numGroups = 1;
    // The low four bits hold 3 and must survive; the file's 0x90 replaces the 0x40 above them,
    // which gives 0x93.
    ctrls()->groupsWrap = 0x43;
    ASSERT_TRUE(Apply("groups = 2"));
    EXPECT_EQ(ctrls()->groupsWrap, 0x93);
}

TEST_F(ConfigApply, InitialModifiersLockAndVirtualOnesLockNothing) {
    // The plain = drops the 0x80 already locked. After that mod1 adds 0x08 to 0x03, and removing
    // shift takes 0x01 off 0x0b.
    xkbi->state.lockedMods = 0x80;
    ASSERT_TRUE(Apply("modifiers = shift + lock"));
    EXPECT_EQ(xkbi->state.lockedMods, 0x03);
    ASSERT_TRUE(Apply("modifiers += mod1"));
    EXPECT_EQ(xkbi->state.lockedMods, 0x0b);
    ASSERT_TRUE(Apply("modifiers -= shift"));
    EXPECT_EQ(xkbi->state.lockedMods, 0x0a);
    ASSERT_TRUE(Apply("modifiers += NumLock"));
    // NumLock stands for 0x10 on this keyboard, yet it adds nothing to the locked modifiers.
    EXPECT_EQ(xkbi->state.lockedMods, 0x0a);
    // The effective modifiers are brought up to date too, not just the locked ones.
    EXPECT_EQ(xkbi->state.mods & 0x0a, 0x0a);
}

TEST_F(ConfigApply, VirtualModifiersBindToTheKeymapsNames) {
    ASSERT_TRUE(Apply("internalmods = mod2 + NumLock + NotInTheKeymap"));
    // Mod2 is real and gives 0x10. NumLock is found as virtual modifier 0 and sets bit 0x1 in
    // vmods. The name the keymap lacks is skipped without failing the rest.
    EXPECT_EQ(ctrls()->internalMods.realMods, 0x10);
    EXPECT_EQ(ctrls()->internalMods.vmods, 0x1);
    EXPECT_EQ(ctrls()->internalMods.mask, 0x10);
    ctrls()->ignoreLockMods = XkbMods{0x3, 0x3, 0};
    // From shift and lock, 0x3, lock is taken away, leaving 0x1. NumLock was not set, so removing
    // it changes nothing.
    ASSERT_TRUE(Apply("ignorelockmods -= lock + NumLock"));
    EXPECT_EQ(ctrls()->ignoreLockMods.realMods, 0x1);
    EXPECT_EQ(ctrls()->ignoreLockMods.mask, 0x1);
}

TEST_F(ConfigApply, TimeoutMasksFollowTheOnAndOffLists) {
    // The mask says which controls the timeout changes, the values what they change to. The plain
    // = below discards this 0x4 from both.
    ctrls()->accessXTimeoutControlsMask = 0x4;
    ctrls()->accessXTimeoutControlsValues = 0x4;
    ASSERT_TRUE(Apply("axtctrlson = slowkeys + slowwarn"));
    EXPECT_EQ(ctrls()->accessXTimeoutControlsMask, 0x2u);
    EXPECT_EQ(ctrls()->accessXTimeoutControlsValues, 0x2u);
    EXPECT_EQ(ctrls()->accessXTimeoutOptionsMask, 0x8);
    EXPECT_EQ(ctrls()->accessXTimeoutOptionsValues, 0x8);
    ASSERT_TRUE(Apply("axtctrlsoff += mousekeys"));
    // Mousekeys to be switched off joins the mask, 0x02 + 0x10 = 0x12, but not the values, where a
    // clear bit means off.
    EXPECT_EQ(ctrls()->accessXTimeoutControlsMask, 0x12u);
    EXPECT_EQ(ctrls()->accessXTimeoutControlsValues, 0x2u);
    // Named on and off: out of both.
    ASSERT_TRUE(Apply("axtctrlson += bouncekeys\naxtctrlsoff += bouncekeys"));
    EXPECT_EQ(ctrls()->accessXTimeoutControlsMask & 0x4, 0u);
}

TEST_F(ConfigApply, RealSymbolsBecomeTheKeymapsName) {
    // realsymbols also fills the symbols field, but what is checked here is that the name reaches
    // the keymap's physical symbols.
    ASSERT_TRUE(Apply("realsymbols = phys\nkeycodes = kc"));
    EXPECT_EQ(std::string(NameForAtom(xkb->names->physSymbols)), "phys");
    EXPECT_EQ(std::string(NameForAtom(xkb->names->keycodes)), "kc");
    // Having no configuration is no error: there is simply nothing to apply.
    EXPECT_TRUE(XkbDDXApplyConfig(nullptr, xkbi));
}

// Runs the preload against a real file in a directory of its own, and checks what is handed to the
// caller's rules, variables and names.
class ConfigPreload : public ::testing::Test {
  protected:
    void SetUp() override {
        // Saved and cleared so that a value in the environment of the test run cannot affect where
        // the file is looked for.
        if (const char* root = std::getenv("X11ROOT")) savedRoot_ = root;
        unsetenv("X11ROOT");
        // The process id and the test's name keep parallel runs and other tests out of this
        // directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("xkbconfig-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        savedBase_ = XkbBaseDirectory;
        base_ = dir_.string();
        // Points into base_, which therefore has to stay unchanged until TearDown restores the old
        // directory.
        XkbBaseDirectory = base_.c_str();
        device_ = InputDevice{};
        device_.name = const_cast<char*>("keyboard");
        XkbWantRulesProp = FALSE;
    }
    void TearDown() override {
        XkbBaseDirectory = savedBase_;
        XkbWantRulesProp = TRUE;
        if (!savedRoot_.empty()) setenv("X11ROOT", savedRoot_.c_str(), 1);
        std::filesystem::remove_all(dir_);
        // The strings handed over belong to the caller, so they are freed here together with the
        // rules name.
        for (char** p : {&names_.keymap, &names_.keycodes, &names_.types, &names_.compat,
                         &names_.symbols, &names_.geometry, &rules_})
            Xfree(*p);
    }
    void Write(const std::string& text) { std::ofstream(dir_ / "X0-config.keyboard") << text; }
    // Allocates with the same allocator as the code under test, because names_ is released with
    // Xfree.
    static char* Copy(const char* s) {
        char* c = XallocArray<char>(std::strlen(s) + 1);
        std::strcpy(c, s);
        return c;
    }

    std::string savedRoot_, base_;
    const char* savedBase_ = nullptr;
    std::filesystem::path dir_;
    InputDevice device_{};
    XkbComponentNames names_{};
    // Recognisable starting values show whether a preload has replaced them.
    XkbRF_Variables defs_{"dflt", "us", nullptr, nullptr};
    char* rules_ = nullptr;
};

TEST_F(ConfigPreload, NoFileChangesNothingAndSaysNothing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(XkbDDXPreloadConfig(&rules_, &defs_, &names_, &device_), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(defs_.model, "dflt");
    EXPECT_EQ(rules_, nullptr);
    // A name too long for the buffer is no file either.
    std::string deep(1100, 'd');
    XkbBaseDirectory = deep.c_str();
    EXPECT_EQ(XkbDDXPreloadConfig(&rules_, &defs_, &names_, &device_), nullptr);
}

TEST_F(ConfigPreload, RulesVariablesAndNamesAreHandedOver) {
    Write("rules = ours\nmodel = pc\nlayout = de\nvariant = nodead\noptions = \"grp:toggle\"\n"
          "keycodes = kc\ngeometry = geo\nsymbols = \"pc+de\"\ntypes = ty\ncompat = co\n"
          "keymap = km\n");
    // Set before the call to show what happens to symbols the caller already has.
    names_.symbols = Copy("previous");
    XkbCFRtrn* r = XkbDDXPreloadConfig(&rules_, &defs_, &names_, &device_);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(rules_, "ours");
    EXPECT_STREQ(defs_.model, "pc");
    EXPECT_STREQ(defs_.layout, "de");
    EXPECT_STREQ(defs_.variant, "nodead");
    EXPECT_STREQ(defs_.options, "grp:toggle");
    EXPECT_STREQ(XkbModelUsed, "pc");
    EXPECT_STREQ(names_.keycodes, "kc");
    EXPECT_STREQ(names_.geometry, "geo");
    EXPECT_STREQ(names_.symbols, "pc+de");
    EXPECT_STREQ(names_.types, "ty");
    EXPECT_STREQ(names_.compat, "co");
    // The file does give a keymap, km, but it is not passed on through the names.
    EXPECT_EQ(names_.keymap, nullptr);
    // The caller's symbols become the real symbols.
    EXPECT_STREQ(r->physSymbols, "previous");
    // The string has moved to names_.symbols, so freeing the record and the names does not free it
    // twice.
    EXPECT_EQ(r->symbols, nullptr);
    // The caller owns the returned record: first its contents are released, then the record
    // itself.
    XkbCFFreeRtrn(r, XkbCFDflts, nullptr);
    Xfree(r);
}

TEST_F(ConfigPreload, NamesThatCouldRewriteAKeymapAreDropped) {
    Write("rules = \"../../etc/rules\"\nkeycodes = \"a\\\"b\"\nsymbols = \"us;x\"\ntypes = \"c "
          "d\"\ncompat = \"ok+x|y\"\n");
    XkbCFRtrn* r = XkbDDXPreloadConfig(&rules_, &defs_, &names_, &device_);
    // Each bad name is dropped by itself; the file as a whole is still accepted.
    ASSERT_NE(r, nullptr);
    // The path characters in the rules name, the quote in the keycodes, the semicolon in the
    // symbols and the space in the types each cost that name its place.
    EXPECT_EQ(rules_, nullptr);
    EXPECT_EQ(names_.keycodes, nullptr);
    EXPECT_EQ(names_.symbols, nullptr);
    EXPECT_EQ(names_.types, nullptr);
    // + and | combine components and are legal in a name, so this one passes unchanged.
    EXPECT_STREQ(names_.compat, "ok+x|y");
    XkbCFFreeRtrn(r, XkbCFDflts, nullptr);
    Xfree(r);
}

TEST_F(ConfigPreload, ABrokenFileIsReportedAndDropped) {
    Write("model = pc\ncontrols = repeat +\ngroups = 9\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(XkbDDXPreloadConfig(&rules_, &defs_, &names_, &device_), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error parsing config file: expected wrap, clamp or group number on line 3 "
                       "of " +
                       (dir_ / "X0-config.keyboard").string() + "\n"),
              std::string::npos)
        << err;
    EXPECT_STREQ(defs_.model, "dflt");
}

TEST_F(ConfigPreload, ADeviceWithoutANameReadsTheDisplaysFile) {
    // Without a device name the file name has no suffix after X0-config.
    std::ofstream(dir_ / "X0-config") << "model = nameless\n";
    device_.name = nullptr;
    XkbCFRtrn* r = XkbDDXPreloadConfig(&rules_, &defs_, &names_, &device_);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(defs_.model, "nameless");
    XkbCFFreeRtrn(r, XkbCFDflts, nullptr);
    Xfree(r);
}

} // namespace
