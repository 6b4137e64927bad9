// The keyboard extension in a running server: the rules property on the
// root window, the display layer's keyboard with its extension state and
// hardware repeat, made-up pointer motion clamped to the screen, and the
// core requests that reach the keyboard description.
#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "core/input/sprite.h"
#include "core/property/atom.h"
#include "core/property/property.h"
#include "core/resource/dixutils.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "support/window_screen.h"
#include "unit/core/server_fixture.h"
#include "xkb/xkbddx.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrules.h"
#include "xkb/xkbsrv.h"

namespace {

using wire::ByteOrder;

void ForgetRules() {
    // Addresses are listed so that the globals themselves are cleared, not copies. A pointer left
    // set after Xfree would be freed again by the next call.
    for (char** s : {&XkbRulesFile, &XkbModelDflt, &XkbLayoutDflt, &XkbVariantDflt, &XkbOptionsDflt,
                     &XkbModelUsed, &XkbLayoutUsed, &XkbVariantUsed, &XkbOptionsUsed}) {
        Xfree(*s);
        *s = nullptr;
    }
    rulesDefined = FALSE;
}

class RulesPropTest : public tsupport::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        InitAtoms();
        ForgetRules();
        Select(root, b, PropertyChangeMask);
    }
    void TearDown() override {
        // Queued work runs while the root window and the rules strings still exist; ForgetRules
        // then frees the strings and the base teardown comes last.
        ProcessWorkQueue();
        ForgetRules();
        WindowFixture::TearDown();
    }
    Property* RulesProp() const {
        // FALSE looks the atom up without creating it, so a name never interned gives a null
        // result instead of a new atom.
        Atom name = MakeAtom("_XKB_RULES_NAMES", 16, FALSE);
        return name ? FindProperty(root, name) : nullptr;
    }
    int Notifies() {
        int n = 0;
        for (const xEvent& e : Events(b))
            n += e.u.u.type == PropertyNotify;
        Events(b).clear();
        return n;
    }
};

TEST_F(RulesPropTest, UsedValuesArePublishedOnTheFirstRoot) {
    struct Case {
        const char* rules; // none: never set
        XkbRF_Variables used;
        // Five strings, each with its own NUL, in the order rules, model, layout, variant,
        // options; a null one is written as empty. The first case is 5 + 6 + 3 + 1 + 12 = 27
        // bytes. The length is passed because a std::string made from the literal alone would stop
        // at the first NUL.
        std::string value;
    } cases[] = {
        {"base",
         {"pc104", "us", nullptr, "ctrl:nocaps"},
         std::string("base\0pc104\0us\0\0ctrl:nocaps\0", 27)},
        {nullptr,
         {"dflt", "de", "nodeadkeys", nullptr},
         std::string("rules\0dflt\0de\0nodeadkeys\0\0", 26)},
    };
    for (const Case& c : cases) {
        ForgetRules();
        // The property of the previous case would break the null check below. Deleting it sends an
        // event as well, hence the clearing afterwards.
        if (Property* old = RulesProp()) DeleteProperty(root, old->propertyName);
        Events(b).clear();
        if (c.rules) XkbSetRulesDflts(c.rules, nullptr, nullptr, nullptr, nullptr);
        XkbSetRulesUsed(&c.used);
        EXPECT_EQ(RulesProp(), nullptr) << "written only by the work procedure";
        ProcessWorkQueue();
        Property* p = RulesProp();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, XA_STRING);
        EXPECT_EQ(p->format, 8);
        EXPECT_EQ(std::string(static_cast<const char*>(p->data), p->size), c.value);
        EXPECT_EQ(Notifies(), 1);
    }
}

TEST_F(RulesPropTest, NothingSetWritesNothing) {
    ProcessWorkQueue();
    EXPECT_EQ(RulesProp(), nullptr);
    // Rules set without a name: the procedure finishes without writing.
    XkbSetRulesDflts(nullptr, "pc104", "us", nullptr, nullptr);
    // TRUE tells the work queue that the procedure is done; FALSE would keep it queued to run
    // again.
    EXPECT_TRUE(XkbWriteRulesProp(nullptr, nullptr));
    XkbRF_Variables used{"pc104", "us", nullptr, nullptr};
    XkbSetRulesUsed(&used);
    ProcessWorkQueue();
    EXPECT_EQ(RulesProp(), nullptr);
    EXPECT_EQ(Notifies(), 0);
    // A later lookup is not held up behind it.
    XkbSetRulesDflts("base", nullptr, nullptr, nullptr, nullptr);
    XkbSetRulesUsed(&used);
    ProcessWorkQueue();
    EXPECT_NE(RulesProp(), nullptr);
}

// A whole server with the extension enabled.
class KeyboardServerTest : public ServerFixture {
  protected:
    void SetUp() override {
        noXkbExtension = FALSE;
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        log_ = testing::internal::GetCapturedStderr();
        keyboard = inputInfo.keyboard;
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(keyboard->key, nullptr);
    }
    void TearDown() override {
        ServerFixture::TearDown();
        noXkbExtension = TRUE;
    }
    XkbKeyboard* Xkb() const { return keyboard->key->xkbInfo->description; }
    void Open(wire::Connection& conn) {
        wire::SetupReply reply;
        ASSERT_EQ(ServerFixture::Open(ByteOrder::LSBFirst, conn, reply), wire::Status::Ok);
        ASSERT_EQ(reply.status, wire::SetupStatus::Success);
    }
    static wire::Answer Ask(wire::Connection& conn, const wire::Request& request) {
        std::uint16_t sequence = 0;
        EXPECT_EQ(conn.Send(request, &sequence), wire::Status::Ok);
        return conn.WaitFor(sequence);
    }
    // Sends a request without a reply and waits until the server has done it.
    static void Do(wire::Connection& conn, const wire::Request& request) {
        ASSERT_EQ(conn.Send(request), wire::Status::Ok);
        // GetInputFocus has a reply and a client's requests are handled in order, so its answer
        // proves the earlier request is finished. An error from that request shows up in
        // otherErrors.
        wire::Answer a = Ask(conn, wire::Request(conn.Order(), X_GetInputFocus));
        ASSERT_TRUE(a.reply);
        ASSERT_TRUE(a.otherErrors.empty());
    }

    InputDevice* keyboard = nullptr;
    std::string log_;
};

TEST_F(KeyboardServerTest, DisplayLayerKeyboardGetsExtensionStateAndHardwareRepeat) {
    // The staged configuration names our keymap, which the staged compiler
    // compiles.
    EXPECT_EQ(log_.find("Couldn't load XKB keymap, falling back to pre-XKB keymap\n"),
              std::string::npos);
    ASSERT_NE(keyboard->key->xkbInfo, nullptr);
    EXPECT_EQ(Xkb()->clientMap->numTypes, 12);
    EXPECT_EQ(Xkb()->minKeyCode, keyboard->key->curKeySyms.minKeyCode);
    EXPECT_EQ(Xkb()->maxKeyCode, keyboard->key->curKeySyms.maxKeyCode);
    // The console's repeat is off only while the server repeats.
    KbdFeedbackClass* feedback = keyboard->kbdfeed;
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(cvnInfo.autoRepeat);
    // An interval of 50 makes the server repeat keys itself and switches the console's repeat off;
    // 40 gives the work back to the console. The core setting ctrl.autoRepeat stays on while the
    // console's is off.
    Xkb()->controls->repeatInterval = 50;
    feedback->CtrlProc(keyboard, &feedback->ctrl);
    EXPECT_FALSE(cvnInfo.autoRepeat);
    EXPECT_TRUE(feedback->ctrl.autoRepeat);
    Xkb()->controls->repeatInterval = 40;
    feedback->CtrlProc(keyboard, &feedback->ctrl);
    EXPECT_TRUE(cvnInfo.autoRepeat);
}

// Configured components without a model or a layout leave no rules name.
TEST_F(KeyboardServerTest, ConfiguredRulesNameNeedsModelAndLayout) {
    char rules[] = "base", model[] = "pc104", layout[] = "us", symbols[] = "pc+us";
    // The other components the staged configuration names are left out.
    char** fields[] = {&cvnInfo.xkbrules,   &cvnInfo.xkbmodel,  &cvnInfo.xkblayout,
                       &cvnInfo.xkbsymbols, &cvnInfo.xkbkeymap, &cvnInfo.xkbkeycodes,
                       &cvnInfo.xkbtypes,   &cvnInfo.xkbcompat, &cvnInfo.xkbgeometry};
    char* saved[9];
    for (int i = 0; i < 9; i++)
        saved[i] = *fields[i];
    // Entries 4 to 8 are cleared once for all cases; entries 0 to 3 are set afresh by each case.
    for (int i = 4; i < 9; i++)
        *fields[i] = nullptr;
    // With symbols configured, the rules name survives only if model and layout are both set. The
    // last row has no symbols, and the name stays although model and layout are missing too.
    struct Case {
        char* model;
        char* layout;
        char* symbols;
        const char* rulesName; // none: no name kept
    } cases[] = {
        {nullptr, nullptr, symbols, nullptr},
        {model, nullptr, symbols, nullptr},
        {model, layout, symbols, "base"},
        {nullptr, nullptr, nullptr, "base"},
    };
    for (const Case& c : cases) {
        cvnInfo.xkbrules = rules;
        cvnInfo.xkbmodel = c.model;
        cvnInfo.xkblayout = c.layout;
        cvnInfo.xkbsymbols = c.symbols;
        // A fresh device per case, so DeviceInit does not meet state left by the previous one.
        InputDevice* other = AddInputDevice(cvnKbdProc, FALSE);
        ASSERT_NE(other, nullptr);
        testing::internal::CaptureStderr();
        cvnKbdProc(other, DeviceInit);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rulesDefined);
        EXPECT_EQ(XkbRulesFile ? std::string(XkbRulesFile) : "none",
                  c.rulesName ? c.rulesName : "none");
        EXPECT_NE(other->key->xkbInfo, nullptr);
    }
    // The fields point at arrays local to this test, so they must be restored before it returns.
    for (int i = 0; i < 9; i++)
        *fields[i] = saved[i];
    ForgetRules();
}

// Where made-up motion puts the pointer: the screen's SetCursorPosition is
// called with the clamped position, asking for a motion event.
struct Placed {
    // Clamped positions are never negative, so -1 left here shows that the hook was not called.
    int x = -1, y = -1;
    Bool generateEvent = FALSE;
};
Placed placed;
Bool RecordPosition(Screen*, int x, int y, Bool generateEvent) {
    placed = Placed{x, y, generateEvent};
    return TRUE;
}
void NoLimits(Screen*, Cursor*, Box* hot, Box* phys) {
    *phys = *hot;
}
void NoConstrain(Screen*, Box*) {}
Bool NoDisplay(Screen*, Cursor*) {
    return TRUE;
}

// A relative coordinate is added to the starting 50, then clamped to 0..99. With only y absolute,
// (-60, 100000) gives x 50 - 60 = -10, placed at 0, and y is placed at 99.
struct MotionCase {
    unsigned flags; // bit 1 x absolute, bit 2 y absolute
    int x, y;
    int placedX, placedY;
};

class FakeMotionTest : public tsupport::WindowFixture,
                       public testing::WithParamInterface<MotionCase> {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        pScreen->CursorLimits = NoLimits;
        pScreen->ConstrainCursor = NoConstrain;
        pScreen->DisplayCursor = NoDisplay;
        pScreen->SetCursorPosition = RecordPosition;
        DefineInitialRootWindow(root); // the pointer at (50, 50)
        placed = Placed{};
    }
};

TEST_P(FakeMotionTest, StaysOnTheScreen) {
    const MotionCase& c = GetParam();
    XkbDDXFakePointerMotion(c.flags, c.x, c.y);
    EXPECT_EQ(placed.x, c.placedX);
    EXPECT_EQ(placed.y, c.placedY);
    EXPECT_TRUE(placed.generateEvent);
}

constexpr unsigned AbsX = 2, AbsY = 4;
INSTANTIATE_TEST_SUITE_P(Table, FakeMotionTest,
                         testing::Values(MotionCase{AbsX | AbsY, -5, 7, 0, 7},
                                         MotionCase{AbsX | AbsY, 100000, 20, 99, 20},
                                         MotionCase{AbsY, -60, 100000, 0, 99},
                                         MotionCase{0, 10, -5, 60, 45},
                                         MotionCase{AbsX, 3, -70, 3, 0}));

TEST_F(KeyboardServerTest, CoreRequestsReachTheDescription) {
    StartServer();
    wire::Connection conn;
    Open(conn);
    XkbControls* ctrls = Xkb()->controls;
    ASSERT_TRUE(ctrls->enabledControls & XkbRepeatKeysMask);
    // ChangeKeyboardControl: the global auto-repeat mode is RepeatKeys.
    auto repeat = [&](std::uint32_t mode) {
        wire::Request r(conn.Order(), X_ChangeKeyboardControl);
        // Value mask 0x80 selects the auto-repeat mode alone. No key is named, so the mode applies
        // to the whole keyboard.
        r.Put32(0x80).Put32(mode);
        Do(conn, r);
    };
    repeat(0);
    EXPECT_FALSE(ctrls->enabledControls & XkbRepeatKeysMask);
    repeat(1);
    EXPECT_TRUE(ctrls->enabledControls & XkbRepeatKeysMask);

    // ChangeKeyboardMapping: the key's symbols follow the core map.
    const KeyCode key = 30;
    wire::Request r(conn.Order(), X_ChangeKeyboardMapping, 1);
    // First keycode, two keysyms per keycode and two bytes of padding, then 'q' and 'Q'. The 1 in
    // the request header is the number of keycodes.
    r.Put8(key).Put8(2).Put16(0).Put32(0x71).Put32(0x51);
    Do(conn, r);
    ASSERT_EQ(XkbKeyNumSyms(Xkb(), key), 2);
    EXPECT_EQ(XkbKeySymsPtr(Xkb(), key)[0], 0x71u);
    EXPECT_EQ(XkbKeySymsPtr(Xkb(), key)[1], 0x51u);

    // SetModifierMapping: the key alone on Mod3 in the description too.
    wire::Request m(conn.Order(), X_SetModifierMapping, 1);
    // One keycode per modifier, in the order Shift, Lock, Control, Mod1 to Mod5; 0 means no key.
    // Mod3 is index 5, so its mask is 1 << 5 = 0x20.
    for (int mod = 0; mod < 8; mod++)
        m.Put8(mod == 5 ? key : 0);
    // This request has a reply of its own, so waiting for it is enough.
    Ask(conn, m);
    EXPECT_EQ(Xkb()->clientMap->modMap[key], 0x20);
    EXPECT_EQ(keyboard->key->modifierMap[key], 0x20);
}

} // namespace
