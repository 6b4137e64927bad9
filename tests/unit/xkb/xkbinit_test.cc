// A keyboard built without a keymap: the built-in types, interpretations,
// names, indicator maps and controls, the core map deciding the symbols;
// parked keymaps, failures after start-up, the options, and the device
// hooks (software repeat, made-up device buttons, Terminate).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "core/property/atom.h"
#include "extensions/xinput/xinput.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbddx.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbdflts.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbsrv.h"

namespace {

constexpr KeyCode MinKey = 8, MaxKey = 40;
constexpr KeyCode ShiftKey = 10, NumLockKey = 11, LetterKey = 12, KeypadKey = 13, CapsKey = 14;
constexpr CARD8 ShiftMod = 0x01, LockMod = 0x02, Mod2 = 0x10;

int NoProc(InputDevice* device, int what) {
    device->on = what == DeviceOn;
    return Success;
}
void NoBell(int, InputDevice*, pointer, int) {}

// What the display layer's control procedure was last shown.
struct CtrlSeen {
    int calls = 0;
    int autoRepeat = -1;
};
CtrlSeen ctrlSeen;
void RecordCtrl(InputDevice*, KeyboardControl* ctrl) {
    ctrlSeen.calls++;
    ctrlSeen.autoRepeat = ctrl->autoRepeat;
}

std::string NameOf(Atom atom) {
    const char* name = NameForAtom(atom);
    return name ? name : "";
}

void ResetSettings() {
    noXkbExtension = FALSE;
    XkbInitialMap = nullptr;
    XkbDB = nullptr;
    XkbAutoLoad = TRUE;
    XkbWantAccessX = FALSE;
    XkbDfltRepeatDelay = 660;
    XkbDfltRepeatInterval = 40;
    XkbDfltAccessXTimeout = 120;
    XkbDfltAccessXTimeoutMask = 0x1e;
    XkbDfltAccessXFeedback = 0x100;
    XkbDfltAccessXOptions = 0x0cef;
}

class InitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        XkbInstallHooks();
        InitAtoms();
        inputInfo = InputInfo{};
        savedNoXkb_ = noXkbExtension;
        ResetSettings();
        ctrlSeen = CtrlSeen{};
        core_.assign((MaxKey - MinKey + 1) * 2, NoSymbol);
        auto row = [&](KeyCode k, KeySym a, KeySym b) {
            core_[(k - MinKey) * 2] = a;
            core_[(k - MinKey) * 2 + 1] = b;
        };
        row(ShiftKey, 0xffe1, NoSymbol);
        row(NumLockKey, 0xff7f, NoSymbol);
        row(LetterKey, 'a', 'A');
        row(KeypadKey, 0xff9c, 0xffb1);
        row(CapsKey, 0xffe5, NoSymbol);
        std::memset(mods_, 0, sizeof mods_);
        mods_[ShiftKey] = ShiftMod;
        mods_[CapsKey] = LockMod;
        mods_[NumLockKey] = Mod2;
        dev = AddInputDevice(NoProc, TRUE);
        ASSERT_NE(dev, nullptr);
    }
    void TearDown() override {
        XallocFailureHook = nullptr;
        CloseDownDevices();
        ResetSettings();
        noXkbExtension = savedNoXkb_;
    }

    Bool Init() {
        KeySyms map{core_.data(), MinKey, MaxKey, 2};
        return XkbInitKeyboardDeviceStruct(dev, nullptr, &map, mods_, NoBell, RecordCtrl);
    }
    XkbKeyboard* Xkb() const { return dev->key->xkbInfo->description; }

    std::vector<KeySym> core_;
    CARD8 mods_[256];
    InputDevice* dev = nullptr;
    Bool savedNoXkb_ = TRUE;
};

TEST_F(InitTest, KeyboardWithoutKeymapGetsTheBuiltInDefaults) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Couldn't load XKB keymap, falling back to pre-XKB keymap\n"),
              std::string::npos);
    ASSERT_NE(dev->key->xkbInfo, nullptr);
    XkbKeyboard* xkb = Xkb();
    EXPECT_EQ(xkb->minKeyCode, MinKey);
    EXPECT_EQ(xkb->maxKeyCode, MaxKey);

    const char* types[] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC",  "KEYPAD",   "PC_BREAK",
                           "PC_SYSRQ",  "CTRL+ALT",  "THREE_LEVEL", "SHIFT+ALT"};
    ASSERT_EQ(xkb->clientMap->numTypes, XkbDfltNumTypes);
    for (int t = 0; t < XkbDfltNumTypes; t++) {
        const XkbKeyType& type = xkb->clientMap->types[t];
        EXPECT_EQ(NameOf(type.name), types[t]);
        ASSERT_NE(type.levelNames, nullptr);
        for (int l = 0; l < type.numLevels; l++)
            EXPECT_NE(type.levelNames[l], None) << types[t] << " level " << l;
    }
    ASSERT_EQ(xkb->compatMap->numSI, XkbDfltNumSI);
    EXPECT_EQ(std::memcmp(xkb->compatMap->symInterpret, dfltSI, sizeof dfltSI), 0);

    XkbNames* names = xkb->names;
    EXPECT_EQ(NameOf(names->vmods[0]), "NumLock");
    EXPECT_EQ(NameOf(names->vmods[1]), "Alt");
    EXPECT_EQ(names->vmods[2], None);
    EXPECT_EQ(NameOf(names->vmods[3]), "ModeSwitch");
    const char* leds[] = {"Caps Lock",  "Num Lock",    "Shift Lock",
                          "Mouse Keys", "Scroll Lock", "Group 2"};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(NameOf(names->indicators[i]), leds[i]);
    EXPECT_EQ(names->indicators[6], None);
    for (Atom a : {names->keycodes, names->geometry, names->symbols, names->physSymbols,
                   names->types, names->compat})
        EXPECT_EQ(NameOf(a), "unknown");

    XkbIndicators* ind = xkb->indicators;
    EXPECT_EQ(ind->physIndicators, 0x7u);
    EXPECT_EQ(ind->maps[0].flags, 0x80);
    EXPECT_EQ(ind->maps[0].whichMods, 0x04);
    EXPECT_EQ(ind->maps[0].mods.realMods, LockMod);
    EXPECT_EQ(ind->maps[1].flags, 0x80);
    EXPECT_EQ(ind->maps[1].whichMods, 0x04);
    EXPECT_EQ(ind->maps[1].mods.vmods, 0x1);
    EXPECT_EQ(ind->maps[2].flags, 0);

    EXPECT_EQ(xkb->controls->numGroups, 1);
    EXPECT_EQ(xkb->controls->enabledControls, 0x13a1u);
    EXPECT_EQ(xkb->controls->repeatDelay, 660);
    EXPECT_EQ(xkb->controls->repeatInterval, 40);
    EXPECT_EQ(xkb->controls->accessXOptions, 0x0cef);
    EXPECT_DOUBLE_EQ(dev->key->xkbInfo->mouseKeysCurve, 1.5);
    EXPECT_EQ(dev->key->xkbInfo->defaultPtrDelta, 1);

    // The core map decides: its rows and modifiers stay as given.
    const KeySyms& cur = dev->key->curKeySyms;
    EXPECT_EQ(cur.minKeyCode, MinKey);
    EXPECT_EQ(cur.maxKeyCode, MaxKey);
    ASSERT_EQ(cur.mapWidth, 2);
    EXPECT_EQ(std::vector<KeySym>(cur.map, cur.map + core_.size()), core_);
    EXPECT_EQ(std::memcmp(dev->key->modifierMap, mods_, sizeof mods_), 0);

    // Num Lock on Mod2 gives NumLock its mapping, which wakes the keypad
    // type's inactive entry; the keypad key is of that type.
    EXPECT_EQ(xkb->serverMap->vmods[0], Mod2);
    EXPECT_EQ(XkbKeyKeyType(xkb, KeypadKey, 0), &xkb->clientMap->types[XkbKeypadIndex]);
    const XkbKeyType& keypad = xkb->clientMap->types[XkbKeypadIndex];
    EXPECT_TRUE(keypad.map[1].active);
    EXPECT_EQ(keypad.map[1].mods.mask, Mod2);
    EXPECT_EQ(XkbKeyActionsPtr(xkb, NumLockKey)->any.type, XkbSA_LockMods);

    // The feedback's procedure is the extension's; hardware repeat serves.
    EXPECT_EQ(dev->kbdfeed->CtrlProc, XkbDDXKeybdCtrlProc);
    EXPECT_EQ(dev->key->xkbInfo->savedKbdCtrlProc, RecordCtrl);
    EXPECT_EQ(ctrlSeen.autoRepeat, TRUE);
    EXPECT_FALSE(XkbDDXUsesSoftRepeat(dev));
}

TEST_F(InitTest, StartingControlsFollowTheSettings) {
    struct Case {
        Bool wantAccessX;
        CARD16 delay;
        CARD16 timeout;
        CARD32 enabled;
    } cases[] = {
        {FALSE, 660, 120, 0x13a1},
        {TRUE, 660, 120, 0x13e1},
        {FALSE, 500, 120, 0x13a1},
        {FALSE, 660, 0, 0x1321},
    };
    for (const Case& c : cases) {
        XkbWantAccessX = c.wantAccessX;
        XkbDfltRepeatDelay = c.delay;
        XkbDfltAccessXTimeout = c.timeout;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Init());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(Xkb()->controls->enabledControls, c.enabled) << c.wantAccessX << " " << c.timeout;
        EXPECT_EQ(Xkb()->controls->repeatDelay, c.delay);
        CloseDownDevices();
        inputInfo = InputInfo{};
        dev = AddInputDevice(NoProc, TRUE);
    }
}

TEST_F(InitTest, ASecondInitialisationIsRefused) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init());
    EXPECT_FALSE(Init());
    testing::internal::GetCapturedStderr();
}

// A keymap that brought indicators but no geometry keeps its own names and
// gets only the lock keys' where it has none.
TEST_F(InitTest, ParkedKeymapIsTakenOverWithItsComponents) {
    XkbKeyboard* parked = SrvXkbAllocKeyboard();
    parked->minKeyCode = MinKey;
    parked->maxKeyCode = MaxKey;
    ASSERT_EQ(SrvXkbAllocNames(parked, XkbAllNamesMask, 0, 0), Success);
    parked->names->indicators[1] = MakeAtom("Own", 3, TRUE);
    XkbFileInfo info{0, XkmIndicatorsMask, parked};
    _XkbInitFileInfo = &info;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(_XkbInitFileInfo, nullptr);
    ASSERT_EQ(Xkb(), parked);
    EXPECT_EQ(NameOf(parked->names->indicators[0]), "Caps Lock");
    EXPECT_EQ(NameOf(parked->names->indicators[1]), "Own");
    EXPECT_EQ(NameOf(parked->names->indicators[2]), "Scroll Lock");
    EXPECT_EQ(parked->names->indicators[3], None);
    // Its indicator maps are its own: none of the defaults.
    EXPECT_EQ(parked->indicators->physIndicators, 0u);
}

bool failKeyClass = false;
bool FailKeyClass(unsigned long size) {
    return failKeyClass && size == sizeof(KeyClass);
}

// A keymap parked for a keyboard whose structure then cannot be built
// goes with the initialisation (AddressSanitizer sees it freed).
TEST_F(InitTest, ParkedKeymapNobodyTakesIsFreed) {
    XkbKeyboard* parked = SrvXkbAllocKeyboard();
    parked->minKeyCode = MinKey;
    parked->maxKeyCode = MaxKey;
    ASSERT_EQ(SrvXkbAllocClientMap(parked, XkbAllClientInfoMask, XkbNumRequiredTypes), Success);
    XkbFileInfo info{0, XkmTypesMask, parked};
    _XkbInitFileInfo = &info;
    failKeyClass = true;
    XallocFailureHook = FailKeyClass;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Init());
    testing::internal::GetCapturedStderr();
    XallocFailureHook = nullptr;
    failKeyClass = false;
    EXPECT_EQ(dev->key, nullptr);
    EXPECT_EQ(_XkbInitFileInfo, nullptr);
}

// Out of memory once the keyboard is in use: the keyboard goes on without
// extension state, and the requests' lookup reports it.
TEST_F(InitTest, InitialisationAfterStartUpFailsSoftly) {
    KeySyms map{core_.data(), MinKey, MaxKey, 2};
    noXkbExtension = TRUE;
    ASSERT_TRUE(InitKeyboardDeviceStruct(dev, &map, mods_, NoBell, RecordCtrl));
    noXkbExtension = FALSE;
    _RegisterKeyboardDevice(dev);
    dev->inited = TRUE;
    ASSERT_EQ(dev->key->xkbInfo, nullptr);

    // The per-key arrays are the first blocks too large for the allocator's
    // free lists.
    XallocFailureHook = [](unsigned long size) { return size > 264; };
    testing::internal::CaptureStderr();
    XkbApplyMappingChange(dev, XkbMappingKeyboard, MinKey, 1, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't allocate client map"),
              std::string::npos);
    XallocFailureHook = nullptr;
    EXPECT_EQ(dev->key->xkbInfo, nullptr);
    int why = 0;
    EXPECT_EQ(_XkbLookupKeyboard(XkbCoreKbdSpec, &why), nullptr);
    EXPECT_EQ(why, XkbErrBadClass);

    XkbApplyMappingChange(dev, XkbMappingKeyboard, MinKey, 1, nullptr);
    ASSERT_NE(dev->key->xkbInfo, nullptr);
    EXPECT_EQ(_XkbLookupKeyboard(XkbCoreKbdSpec, &why), dev);
}

// While the keyboard starts, running out of memory ends the server.
TEST_F(InitTest, InitialisationAtStartUpCannotDoWithoutItsDescription) {
    EXPECT_DEATH(
        {
            // The description's per-key symbol maps.
            XallocFailureHook = [](unsigned long size) {
                return size == XkbPerKeyEntries * sizeof(XkbSymMap);
            };
            Init();
        },
        "Couldn't allocate client map in XkbInitDevice");
}

struct OptionCase {
    std::vector<std::string> args;
    int consumed;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {
  protected:
    void SetUp() override { ResetSettings(); }
    void TearDown() override {
        ResetSettings();
        noXkbExtension = TRUE;
    }
    int Run() {
        words_ = GetParam().args;
        for (std::string& w : words_)
            argv_.push_back(w.data());
        return XkbProcessArguments(static_cast<int>(argv_.size()), argv_.data(), 0);
    }
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

TEST_P(OptionsTest, TakesItsWords) {
    EXPECT_EQ(Run(), GetParam().consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsTest,
    testing::Values(OptionCase{{"+accessx", "300", "1e", "1", "ef"}, 5},
                    OptionCase{{"+accessx", "word", "1"}, 1}, OptionCase{{"+accessx"}, 1},
                    OptionCase{{"+accessx", "20", "ff", "0", "7", "9"}, 5},
                    OptionCase{{"-accessx", "20"}, 1}, OptionCase{{"-xkbmap"}, -1},
                    OptionCase{{"-xkbmap", "file"}, 2}, OptionCase{{"-xkbmapfoo", "file"}, 2},
                    OptionCase{{"-xkbdb"}, -1}, OptionCase{{"-xkbdbx", "file"}, 0},
                    OptionCase{{"-noloadxkb"}, 1}, OptionCase{{"-ar1", "500"}, 2},
                    OptionCase{{"-ar2"}, -1}, OptionCase{{"-ar12", "5"}, 0}, OptionCase{{"-kb"}, 1},
                    OptionCase{{"+kb"}, 1}, OptionCase{{"-kbd"}, 0}, OptionCase{{"kb"}, 0}));

TEST(Options, ValuesLandInTheSettings) {
    ResetSettings();
    auto run = [](std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        return XkbProcessArguments(static_cast<int>(argv.size()), argv.data(), 0);
    };
    EXPECT_EQ(run({"+accessx", "300", "1e", "1", "ef"}), 5);
    EXPECT_TRUE(XkbWantAccessX);
    EXPECT_EQ(XkbDfltAccessXTimeout, 300);
    EXPECT_EQ(XkbDfltAccessXTimeoutMask, 0x1eu);
    EXPECT_EQ(XkbDfltAccessXFeedback, 0x100u);
    EXPECT_EQ(XkbDfltAccessXOptions, 0xef);
    EXPECT_EQ(run({"+accessx", "5", "0", "2"}), 4);
    EXPECT_EQ(XkbDfltAccessXFeedback, 0u);
    EXPECT_EQ(run({"-accessx"}), 1);
    EXPECT_FALSE(XkbWantAccessX);
    EXPECT_EQ(run({"-ar1", "500"}), 2);
    EXPECT_EQ(XkbDfltRepeatDelay, 500);
    EXPECT_EQ(run({"-ar2", "25"}), 2);
    EXPECT_EQ(XkbDfltRepeatInterval, 25);
    EXPECT_EQ(run({"-noloadxkb"}), 1);
    EXPECT_FALSE(XkbAutoLoad);
    EXPECT_EQ(run({"-kb"}), 1);
    EXPECT_TRUE(noXkbExtension);
    EXPECT_EQ(run({"+kb"}), 1);
    EXPECT_FALSE(noXkbExtension);
    ResetSettings();
    noXkbExtension = TRUE;
}

TEST(Options, UsageLines) {
    testing::internal::CaptureStderr();
    XkbUseMsg();
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.rfind("The X Keyboard Extension adds the following arguments:\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

// Software repeat: the table of the hook, and what the hardware's control
// procedure sees through the extension's.
TEST_F(InitTest, SoftRepeatKeepsHardwareRepeatOffOnlyWhileTheServerRepeats) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init());
    testing::internal::GetCapturedStderr();
    constexpr CARD32 RepeatKeys = 0x1, SlowKeys = 0x2, MouseKeys = 0x10;
    struct Case {
        CARD16 delay, interval;
        CARD32 enabled;
        int autoRepeat;
        bool soft;
    } cases[] = {
        {660, 40, RepeatKeys, TRUE, false},
        {660, 50, RepeatKeys, TRUE, true},
        {500, 40, RepeatKeys, TRUE, true},
        {660, 40, RepeatKeys | SlowKeys, TRUE, true},
        {660, 40, RepeatKeys | MouseKeys, TRUE, true},
        {660, 50, 0, TRUE, false},
        {660, 50, RepeatKeys, FALSE, false},
    };
    XkbControls* ctrls = Xkb()->controls;
    for (const Case& c : cases) {
        ctrls->repeatDelay = c.delay;
        ctrls->repeatInterval = c.interval;
        ctrls->enabledControls = c.enabled;
        KeyboardControl& kc = dev->kbdfeed->ctrl;
        kc.autoRepeat = c.autoRepeat;
        EXPECT_EQ(XkbDDXUsesSoftRepeat(dev), c.soft) << c.delay << "/" << c.interval;
        dev->kbdfeed->CtrlProc(dev, &kc);
        EXPECT_EQ(ctrlSeen.autoRepeat, c.soft ? FALSE : c.autoRepeat);
        EXPECT_EQ(kc.autoRepeat, c.autoRepeat);
    }
    EXPECT_FALSE(XkbDDXUsesSoftRepeat(nullptr));
}

// The recording input procedure of a device that gets made-up buttons.
std::vector<std::vector<xEvent>> received;
void Record(xEvent* events, InputDevice*, int count) {
    received.emplace_back(events, events + count);
}

TEST_F(InitTest, FakeDeviceButtonCarriesUpToSixAxes) {
    struct Case {
        int axes;
        Bool press;
        int events;
    } cases[] = {{8, TRUE, 2}, {3, FALSE, 2}, {0, TRUE, 1}};
    for (const Case& c : cases) {
        InputDevice* other = AddInputDevice(NoProc, TRUE);
        ASSERT_NE(other, nullptr);
        if (c.axes) {
            ASSERT_TRUE(InitValuatorClassDeviceStruct(other, c.axes, nullptr, 0, 0));
            for (int i = 0; i < c.axes; i++)
                other->valuator->axisVal[i] = 100 + i;
        }
        other->on = TRUE;
        other->processInputProc = Record;
        received.clear();
        XkbDDXFakeDeviceButton(other, c.press, 3);
        ASSERT_EQ(received.size(), 1u);
        ASSERT_EQ(received[0].size(), static_cast<std::size_t>(c.events));
        const auto* b = reinterpret_cast<const CARD8*>(&received[0][0]);
        EXPECT_EQ(b[0], c.press ? DeviceButtonPress : DeviceButtonRelease);
        EXPECT_EQ(b[1], 3);
        EXPECT_EQ(b[31], other->id | (c.events == 2 ? 0x80 : 0));
        if (c.events == 2) {
            const auto* v = reinterpret_cast<const CARD8*>(&received[0][1]);
            const int n = std::min(c.axes, 6);
            EXPECT_EQ(v[0], DeviceValuator);
            EXPECT_EQ(v[1], other->id);
            EXPECT_EQ(v[6], n);
            EXPECT_EQ(v[7], 0);
            for (int i = 0; i < n; i++) {
                INT32 value;
                std::memcpy(&value, v + 8 + 4 * i, 4);
                EXPECT_EQ(value, 100 + i);
            }
        }
        // Switched off, nothing is made.
        other->on = FALSE;
        received.clear();
        XkbDDXFakeDeviceButton(other, c.press, 3);
        EXPECT_TRUE(received.empty());
    }
}

TEST_F(InitTest, FakePointerButtonGoesToTheCorePointer) {
    InputDevice* pointer = AddInputDevice(NoProc, TRUE);
    ASSERT_NE(pointer, nullptr);
    RegisterPointerDevice(pointer);
    pointer->processInputProc = Record;
    received.clear();
    XkbDDXFakePointerButton(ButtonPress, 2);
    XkbDDXFakePointerButton(ButtonRelease, 2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size(), 1u);
    EXPECT_EQ(received[0][0].u.u.type, ButtonPress);
    EXPECT_EQ(received[1][0].u.u.type, ButtonRelease);
    EXPECT_EQ(received[1][0].u.u.detail, 2);
    // A device button on the core pointer is not made.
    received.clear();
    pointer->on = TRUE;
    XkbDDXFakeDeviceButton(pointer, TRUE, 1);
    EXPECT_TRUE(received.empty());
}

// Only a change of the per-key repeat control reaches the hardware.
TEST_F(InitTest, ChangeControlsCallsTheControlProcedureOnlyForPerKeyRepeat) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init());
    testing::internal::GetCapturedStderr();
    XkbControls before = *Xkb()->controls, after = before;
    after.enabledControls ^= 0x1fff;
    int calls = ctrlSeen.calls;
    XkbDDXChangeControls(dev, &before, &after);
    EXPECT_EQ(ctrlSeen.calls, calls);
    after.enabledControls ^= XkbPerKeyRepeatMask;
    XkbDDXChangeControls(dev, &before, &after);
    EXPECT_EQ(ctrlSeen.calls, calls + 1);
}

TEST(DeviceHooks, TerminateRequestsTerminationAndSwallowsTheKey) {
    dispatchException = 0;
    EXPECT_EQ(XkbDDXTerminateServer(nullptr, 9, nullptr), 0);
    EXPECT_TRUE(dispatchException & DispatchTerminate);
    dispatchException = 0;
    EXPECT_EQ(XkbDDXSwitchScreen(nullptr, 9, nullptr), 1);
    EXPECT_EQ(XkbDDXInitDevice(nullptr), 1);
}

} // namespace
