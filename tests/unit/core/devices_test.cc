/*
 * Drives the input device registry and the class records attached to a device, mostly through a
 * scripted device procedure. A test binds a Behaviour to each device; TestProc finds it in the
 * device private, answers as scripted and logs the request in calls, so both list contents and
 * request order can be compared. Devices begin on off_devices, need initialising before they can
 * be enabled, and move between the two lists until removal or close-down frees them. Allocation
 * failures are forced through XallocFailureHook. Registry, clock and default controls are globals,
 * which the DevicesTest fixture sets up and puts back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/input/devices.h"
#include "os/opaque.h"
#include "unit/core/fontfront_fixture.h"
#include "xkb/xkbdevice.h"

namespace {

// Entries read "name:request" in the order the requests arrived. Tests clear it midway to look at
// later requests alone.
std::vector<std::string> calls;

// How a test device answers its procedure; kept in the device private.
struct Behaviour {
    const char* name;
    // Both results default to Success, so Behaviour{"a"} describes a device that cooperates; a
    // test overrides one to make that step fail.
    int initResult = Success;
    int onResult = Success;
};

// Indexed directly by the request code, so the order here has to match the values of DeviceInit,
// DeviceOn, DeviceOff and DeviceClose.
const char* const requestNames[] = {"init", "on", "off", "close"};

int TestProc(InputDevice* device, int what) {
    auto* b = static_cast<Behaviour*>(device->devicePrivate);
    if (!b) return Success; // a test's behaviours are gone by tear-down
    calls.push_back(std::string(b->name) + ":" + requestNames[what]);
    switch (what) {
    case DeviceInit:
        return b->initResult;
    case DeviceOn:
        // A device that refuses to start must not look switched on, so the flag is set on success
        // alone.
        if (b->onResult == Success) device->on = TRUE;
        return b->onResult;
    // Off and close both land here and cannot fail.
    default:
        device->on = FALSE;
        return Success;
    }
}

// Returning true makes the allocation fail. The limit lets small records through and stops larger
// blocks, such as the 248 keysyms of a full keyboard map.
bool FailLarge(unsigned long size) {
    return size > 264;
}

// Ties the hook to a scope, so it comes off even when an assertion leaves the block early, and
// later allocations work again.
struct FailGuard {
    FailGuard() { XallocFailureHook = FailLarge; }
    ~FailGuard() { XallocFailureHook = nullptr; }
};

bool OnListHelper(InputDevice* list, InputDevice* device) {
    for (; list; list = list->next)
        if (list == device) return true;
    return false;
}

// Keeps list order, head first, so one comparison checks both membership and order.
std::vector<InputDevice*> ListOf(InputDevice* list) {
    std::vector<InputDevice*> out;
    for (; list; list = list->next)
        out.push_back(list);
    return out;
}

class DevicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        // Plain assignment frees nothing; it relies on the previous test's tear-down having closed
        // its devices.
        inputInfo = InputInfo{};
        savedKeyboard_ = defaultKeyboardControl;
        savedPointer_ = defaultPointerControl;
        // Distinct nonzero values, so the tests on grab and focus times can tell a copied clock
        // from a zeroed record.
        currentTime = TimeStamp{2, 5000};
        // The core's own records: the keyboard extension stays out.
        savedNoXkb_ = noXkbExtension;
        noXkbExtension = TRUE;
    }
    void TearDown() override {
        // Closing calls the device procedure, but the Behaviour objects were locals of the test
        // body and no longer exist. Clearing the private first makes TestProc return before it
        // touches them. Devices with another procedure keep theirs.
        for (InputDevice* list : {inputInfo.devices, inputInfo.off_devices})
            for (InputDevice* device = list; device; device = device->next)
                if (device->deviceProc == TestProc) device->devicePrivate = nullptr;
        CloseDownDevices();
        defaultKeyboardControl = savedKeyboard_;
        defaultPointerControl = savedPointer_;
        currentTime = TimeStamp{};
        noXkbExtension = savedNoXkb_;
    }

    // A null result is passed on to the caller, which is how the test of the device limit sees the
    // refusal.
    InputDevice* Add(Behaviour* b, Bool start = TRUE) {
        InputDevice* device = AddInputDevice(TestProc, start);
        if (device) device->devicePrivate = b;
        return device;
    }

    KeybdCtrlDefaults savedKeyboard_{};
    PtrCtrlDefaults savedPointer_{};
    Bool savedNoXkb_ = TRUE;
};

// Registry ---------------------------------------------------------------------

TEST_F(DevicesTest, AddedDeviceStartsDisabledAndUngrabbed) {
    Behaviour a{"a"}, b{"b"};
    InputDevice* first = Add(&a, TRUE);
    InputDevice* second = Add(&b, FALSE);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, 0);
    EXPECT_EQ(second->id, 1);
    EXPECT_EQ(inputInfo.numDevices, 2);
    // New devices are pushed at the head, so the later one comes first whatever its start flag.
    EXPECT_EQ(ListOf(inputInfo.off_devices), (std::vector<InputDevice*>{second, first}));
    EXPECT_EQ(inputInfo.devices, nullptr);
    EXPECT_TRUE(first->startup);
    EXPECT_FALSE(second->startup);
    EXPECT_EQ(first->name, nullptr);
    EXPECT_EQ(first->type, 0u);
    EXPECT_FALSE(first->on);
    EXPECT_FALSE(first->inited);
    EXPECT_EQ(first->deviceProc, TestProc);
    EXPECT_NE(first->processInputProc, nullptr);
    // Both pointers begin at the same placeholder, which registration as a core device later
    // replaces.
    EXPECT_EQ(first->processInputProc, first->realInputProc);
    EXPECT_NE(first->processInputProc, CoreProcessKeyboardEvent);
    EXPECT_EQ(first->enqueueInputProc, EnqueueEvent);
    EXPECT_EQ(first->grab, nullptr);
    EXPECT_FALSE(first->sync.frozen);
    EXPECT_EQ(first->sync.state, 0);
    EXPECT_EQ(first->sync.other, nullptr);
    EXPECT_EQ(first->sync.evcount, 0);
    EXPECT_EQ(first->grabTime.months, 2u);
    EXPECT_EQ(first->grabTime.milliseconds, 5000u);
    EXPECT_FALSE(first->fromPassiveGrab);
    EXPECT_TRUE(!first->key && !first->valuator && !first->button && !first->focus &&
                !first->proximity && !first->kbdfeed && !first->ptrfeed && !first->xkb_interest);
    xEvent event{};
    // An event may arrive before the device has a role. The placeholder must take it without
    // bothering the device procedure, hence the empty log below.
    first->processInputProc(&event, first, 1); // accepts events before registration
    EXPECT_TRUE(calls.empty());
}

TEST_F(DevicesTest, TwentyDevicesAtMost) {
    Behaviour b{"d"};
    for (int i = 0; i < MAX_DEVICES; i++)
        ASSERT_NE(Add(&b), nullptr) << i;
    // The refused device must not change the count either.
    EXPECT_EQ(Add(&b), nullptr);
    EXPECT_EQ(inputInfo.numDevices, 20);
    // A removal frees a place and its id; no live device's id is given out
    // again (the count, 19, still belongs to a device).
    InputDevice* some = LookupDevice(7);
    ASSERT_NE(some, nullptr);
    RemoveDevice(some);
    EXPECT_EQ(inputInfo.numDevices, 19);
    InputDevice* again = Add(&b);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 7);
    EXPECT_EQ(Add(&b), nullptr);
    std::vector<bool> seen(MAX_DEVICES);
    for (InputDevice* d : ListOf(inputInfo.off_devices)) {
        // An assertion that stops the test, because the id is used as an index into seen on the
        // next line.
        ASSERT_LT(d->id, MAX_DEVICES);
        EXPECT_FALSE(seen[d->id]) << int(d->id);
        seen[d->id] = true;
    }
}

TEST_F(DevicesTest, EnableAndDisableMoveBetweenLists) {
    Behaviour a{"a"}, b{"b"};
    InputDevice* da = Add(&a);
    InputDevice* db = Add(&b);
    EXPECT_FALSE(EnableDevice(da)); // not initialised
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(ActivateDevice(da), Success);
    ASSERT_EQ(ActivateDevice(db), Success);
    EXPECT_TRUE(da->inited);
    EXPECT_TRUE(EnableDevice(da));
    EXPECT_TRUE(EnableDevice(db));
    EXPECT_FALSE(EnableDevice(da)); // already enabled
    // Enabling pushes at the head of the enabled list: db was enabled last and so leads.
    EXPECT_EQ(ListOf(inputInfo.devices), (std::vector<InputDevice*>{db, da}));
    EXPECT_EQ(inputInfo.off_devices, nullptr);
    EXPECT_TRUE(da->on);

    EXPECT_TRUE(DisableDevice(da));
    EXPECT_FALSE(DisableDevice(da));
    EXPECT_FALSE(da->on);
    EXPECT_EQ(ListOf(inputInfo.devices), (std::vector<InputDevice*>{db}));
    EXPECT_EQ(ListOf(inputInfo.off_devices), (std::vector<InputDevice*>{da}));
    // The three refused calls (enabling before initialisation, enabling twice, disabling twice)
    // leave no entry: the state is checked before the device is asked.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:init", "b:init", "a:on", "b:on", "a:off"}));
}

TEST_F(DevicesTest, FailingDeviceOnLeavesItDisabled) {
    Behaviour a{"a"};
    a.onResult = BadImplementation;
    InputDevice* da = Add(&a);
    // Initialisation succeeds here, so the refusal that follows comes from DeviceOn and not from
    // the missing initialisation.
    ActivateDevice(da);
    EXPECT_FALSE(EnableDevice(da));
    // The device must stay on the disabled list; moving it before knowing the answer would lose it
    // or list it as running.
    EXPECT_EQ(ListOf(inputInfo.off_devices), (std::vector<InputDevice*>{da}));
    EXPECT_EQ(inputInfo.devices, nullptr);
}

TEST_F(DevicesTest, FailingDeviceInitLeavesItUninitialised) {
    Behaviour a{"a"};
    a.initResult = BadAlloc;
    InputDevice* da = Add(&a);
    EXPECT_EQ(ActivateDevice(da), BadAlloc);
    EXPECT_FALSE(da->inited);
}

struct StartCase {
    const char* what;
    int keyboardInit, keyboardOn, pointerInit, pointerOn;
    // When false, just the keyboard is registered, though the pointer device still exists and can
    // start.
    bool registerBoth;
    int expected;
};

class InitAndStartTest : public DevicesTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(InitAndStartTest, AnswersWhetherBothCoreDevicesRun) {
    const StartCase& c = GetParam();
    Behaviour kb{"kbd", c.keyboardInit, c.keyboardOn};
    Behaviour ptr{"ptr", c.pointerInit, c.pointerOn};
    Behaviour extra{"extra"};
    InputDevice* keyboard = Add(&kb);
    InputDevice* pointer = Add(&ptr);
    InputDevice* other = Add(&extra, FALSE);
    _RegisterKeyboardDevice(keyboard);
    if (c.registerBoth) _RegisterPointerDevice(pointer);
    // The answer is a verdict on the core pair, not the device's own error: a BadAlloc from either
    // device comes out as BadImplementation.
    EXPECT_EQ(InitAndStartDevices(), c.expected);
    // Every device is initialised, only started ones are switched on.
    EXPECT_TRUE(other->inited);
    // It was added with start FALSE, so it is ready for a later EnableDevice but stays on the
    // disabled list.
    EXPECT_FALSE(OnListHelper(inputInfo.devices, other));
    // A keyboard that initialises but refuses to switch on still counts as initialised.
    EXPECT_EQ(keyboard->inited, c.keyboardInit == Success);
    EXPECT_EQ(OnListHelper(inputInfo.devices, keyboard),
              c.keyboardInit == Success && c.keyboardOn == Success);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitAndStartTest,
                         ::testing::Values(StartCase{"both start", Success, Success, Success,
                                                     Success, true, Success},
                                           StartCase{"pointer init fails", Success, Success,
                                                     BadAlloc, Success, true, BadImplementation},
                                           StartCase{"keyboard on fails", Success, BadAlloc,
                                                     Success, Success, true, BadImplementation},
                                           StartCase{"no core pointer", Success, Success, Success,
                                                     Success, false, BadImplementation}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so "both
                             // start" becomes "both_start".
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST_F(DevicesTest, InitAndStartCallsInitThenOn) {
    Behaviour kb{"kbd"}, ptr{"ptr"};
    InputDevice* keyboard = Add(&kb);
    InputDevice* pointer = Add(&ptr);
    _RegisterKeyboardDevice(keyboard);
    _RegisterPointerDevice(pointer);
    // The work is done in two passes, with initialisation of both devices finished before either
    // is switched on. The pointer leads in each pass although it was added second.
    ASSERT_EQ(InitAndStartDevices(), Success);
    // The disabled list is newest first.
    EXPECT_EQ(calls, (std::vector<std::string>{"ptr:init", "kbd:init", "ptr:on", "kbd:on"}));
}

TEST_F(DevicesTest, CloseDownClosesEnabledThenDisabledAndEmptiesTheRegistry) {
    Behaviour a{"a"}, b{"b"}, c{"c"};
    InputDevice* da = Add(&a);
    InputDevice* db = Add(&b);
    Add(&c);
    ActivateDevice(da);
    ActivateDevice(db);
    // With a enabled and b merely initialised, the two end up on different lists, and the close
    // order shows which list is walked first.
    EnableDevice(da);
    _RegisterKeyboardDevice(da);
    _RegisterPointerDevice(db);
    // Drops the init and on entries, leaving just what close-down itself requests.
    calls.clear();
    CloseDownDevices();
    // c never initialised: it is freed without a close request.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:close", "b:close"}));
    EXPECT_EQ(inputInfo.devices, nullptr);
    EXPECT_EQ(inputInfo.off_devices, nullptr);
    EXPECT_EQ(inputInfo.keyboard, nullptr);
    EXPECT_EQ(inputInfo.pointer, nullptr);
    EXPECT_EQ(inputInfo.numDevices, 0);
    EXPECT_EQ(LookupDevice(0), nullptr);
}

TEST_F(DevicesTest, RemoveDevice) {
    Behaviour a{"a"}, b{"b"};
    InputDevice* da = Add(&a);
    InputDevice* db = Add(&b);
    ActivateDevice(da);
    EnableDevice(da);
    _RegisterKeyboardDevice(da);
    calls.clear();
    RemoveDevice(da);
    // An enabled device gets a close request straight away, with no off request before it.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:close"}));
    // The core pointer to the device has to be cleared as well, or later lookups would reach freed
    // memory.
    EXPECT_EQ(inputInfo.keyboard, nullptr);
    EXPECT_EQ(inputInfo.numDevices, 1);
    EXPECT_EQ(inputInfo.devices, nullptr);
    EXPECT_EQ(ListOf(inputInfo.off_devices), (std::vector<InputDevice*>{db}));

    // Never added, and on the stack: it must be reported and otherwise left alone, neither freed
    // nor counted.
    InputDevice stranger{};
    testing::internal::CaptureStderr();
    RemoveDevice(&stranger);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Internal Error! Attempt to remove a non-existent device\n");
    EXPECT_EQ(inputInfo.numDevices, 1);
}

TEST_F(DevicesTest, RegisteringCoreDevices) {
    Behaviour a{"a"}, b{"b"};
    InputDevice* keyboard = Add(&a);
    InputDevice* pointer = Add(&b);
    _RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    EXPECT_EQ(LookupKeyboardDevice(), keyboard);
    EXPECT_EQ(LookupPointerDevice(), pointer);
    // Registration swaps out the placeholder in both pointers, so the current and the underlying
    // procedure agree.
    EXPECT_EQ(keyboard->processInputProc, CoreProcessKeyboardEvent);
    EXPECT_EQ(keyboard->realInputProc, CoreProcessKeyboardEvent);
    EXPECT_EQ(keyboard->ActivateGrab, ActivateKeyboardGrab);
    EXPECT_EQ(keyboard->DeactivateGrab, DeactivateKeyboardGrab);
    EXPECT_STREQ(keyboard->name, "keyboard");
    EXPECT_EQ(pointer->processInputProc, CoreProcessPointerEvent);
    EXPECT_EQ(pointer->realInputProc, CoreProcessPointerEvent);
    EXPECT_EQ(pointer->ActivateGrab, ActivatePointerGrab);
    EXPECT_EQ(pointer->DeactivateGrab, DeactivatePointerGrab);
    EXPECT_STREQ(pointer->name, "pointer");

    // A device that has a name keeps it.
    InputDevice* named = Add(&a);
    // Six bytes hold the five letters and the terminating null. The name is set before
    // registration, which fills in "pointer" just for a device without one.
    named->name = static_cast<char*>(Xalloc(6));
    std::memcpy(named->name, "mouse", 6);
    _RegisterPointerDevice(named);
    EXPECT_STREQ(named->name, "mouse");
}

TEST_F(DevicesTest, Lookups) {
    Behaviour a{"a"}, b{"b"};
    InputDevice* da = Add(&a);
    InputDevice* db = Add(&b);
    ActivateDevice(db);
    EnableDevice(db);
    EXPECT_EQ(LookupDevice(0), da);
    EXPECT_EQ(LookupDevice(1), db);
    EXPECT_EQ(LookupDevice(2), nullptr);
    EXPECT_EQ(LookupDevice(256), da); // ids are 8-bit

    // Values the real range would replace, so a query with no keyboard registered can be seen to
    // leave its outputs alone.
    KeyCode minCode = 1, maxCode = 2;
    QueryMinMaxKeyCodes(&minCode, &maxCode); // no keyboard: untouched
    EXPECT_EQ(minCode, 1);
    EXPECT_EQ(NumMotionEvents(), 0);

    KeySym syms[4] = {};
    // Keycodes 8 to 11 at one keysym each need the four entries of syms.
    KeySyms map{syms, 8, 11, 1};
    ASSERT_TRUE(InitKeyClassDeviceStruct(da, &map, nullptr));
    _RegisterKeyboardDevice(da);
    QueryMinMaxKeyCodes(&minCode, &maxCode);
    EXPECT_EQ(minCode, 8);
    EXPECT_EQ(maxCode, 11);
    ASSERT_TRUE(InitValuatorClassDeviceStruct(db, 2, nullptr, 256, 0));
    _RegisterPointerDevice(db);
    EXPECT_EQ(NumMotionEvents(), 256);
}

// Key class ----------------------------------------------------------------------

TEST_F(DevicesTest, KeyClassCopiesMapsAndListsModifierKeys) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    // Two keysyms for each of the keycodes 10 to 12: those of keycode 11 are at (11 - 10) * 2, so
    // 0x62 and 0x42.
    KeySym syms[3 * 2] = {0x61, 0x41, 0x62, 0x42, 0x63, 0};
    KeySyms map{syms, 10, 12, 2};
    CARD8 modifiers[256] = {};
    modifiers[3] = 0x01; // keycodes below 8 never count
    // Two bits, so this key belongs to modifiers 0 and 2 and must be listed under both.
    modifiers[50] = 0x01 | 0x04;
    modifiers[37] = 0x04;
    modifiers[64] = 0x04;
    // Below the keysym map's first keycode, 10, yet still listed: modifiers are bounded by keycode
    // 8 and not by the map.
    modifiers[9] = 0x80;
    ASSERT_TRUE(InitKeyClassDeviceStruct(device, &map, modifiers));
    KeyClass* key = device->key;
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->curKeySyms.minKeyCode, 10);
    EXPECT_EQ(key->curKeySyms.maxKeyCode, 12);
    EXPECT_EQ(key->curKeySyms.mapWidth, 2);
    // The class holds its own copy, so the caller's array may go away.
    EXPECT_NE(key->curKeySyms.map, syms);
    EXPECT_EQ(std::memcmp(key->curKeySyms.map, syms, sizeof syms), 0);
    EXPECT_EQ(key->modifierMap[50], 0x05);
    EXPECT_EQ(key->modifierMap[3], 0);
    // The width of the key table is that of the busiest modifier: number 2 has keys 37, 50 and 64.
    ASSERT_EQ(key->maxKeysPerModifier, 3);
    // One row per modifier, keycodes ascending, padded with zeros to the common width of 3.
    const KeyCode expected[8][3] = {{50}, {}, {37, 50, 64}, {}, {}, {}, {}, {9}};
    EXPECT_EQ(std::memcmp(key->modifierKeyMap, expected, sizeof expected), 0);
    EXPECT_EQ(key->state, 0);
    EXPECT_EQ(key->prev_state, 0);
    for (CARD8 byte : key->down)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(key->xkbInfo, nullptr);
}

// Stricter than FailLarge: no allocation through the hook succeeds, however small.
bool FailEverything(unsigned long) {
    return true;
}

// A client of the other order gets the whole reply even when no memory
// can be had: the map is swapped as it is written, after the head.
TEST_F(DevicesTest, SwappedKeyboardMappingNeedsNoMemory) {
    KeySym syms[3 * 2] = {0x61, 0x41, 0x62, 0x42, 0x63, 0x1020304};
    KeyClass key{};
    key.curKeySyms = KeySyms{syms, 10, 12, 2};
    InputDevice keyboard{};
    keyboard.key = &key;
    // A stack record put straight into the registry, without AddInputDevice. It has to be taken
    // out again before the test ends, or CloseDownDevices would find a pointer to a dead object.
    inputInfo.keyboard = &keyboard;
    // Bytes 4 and 5 ask for keycodes from 10 on, three of them; single bytes read the same in
    // either byte order.
    CARD8 request[8] = {101, 0, 2, 0, 10, 3, 0, 0};
    Client client{};
    client.swapped = TRUE;
    client.sequence = 0x0102;
    client.requestBuffer = request;
    // Counted in four-byte units: the 8 bytes of request make 2.
    client.reqLen = 2;
    InitProcVectors();
    fontfront::wire = {};
    XallocFailureHook = FailEverything;
    const int result = ProcGetKeyboardMapping(&client);
    // Removed before any check, so nothing but the call under test runs without memory.
    XallocFailureHook = nullptr;
    inputInfo.keyboard = nullptr;
    EXPECT_EQ(result, Success);
    std::string want(32, '\0');
    want[0] = X_Reply;
    want[1] = 2;
    // Written high byte first for the swapped client: sequence 0x0102 in bytes 2 and 3, then the
    // length in bytes 4 to 7. Three keycodes times two keysyms are 6 four-byte units after the
    // 32-byte head.
    want[2] = 0x01, want[3] = 0x02, want[7] = 6;
    // High byte first again: 0x1020304 must come out as 1, 2, 3, 4, which would expose a wrong
    // order better than the small values do.
    for (KeySym sym : syms)
        for (int i = 3; i >= 0; i--)
            want.push_back(static_cast<char>(sym >> (8 * i)));
    EXPECT_EQ(fontfront::wire.BytesFor(&client), want);
    // The recorder is shared between tests, so it is left empty for the next one.
    fontfront::wire = {};
}

TEST_F(DevicesTest, KeyClassWithoutModifiers) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    // A width of zero needs no keysyms, so a null map goes with the full keycode range.
    KeySyms map{nullptr, 8, 255, 0};
    ASSERT_TRUE(InitKeyClassDeviceStruct(device, &map, nullptr));
    EXPECT_EQ(device->key->maxKeysPerModifier, 0);
    // With no modifier keys the table has no entries, and a null pointer stands for it; code using
    // it must go by maxKeysPerModifier.
    EXPECT_EQ(device->key->modifierKeyMap, nullptr);
    for (CARD8 byte : device->key->modifierMap)
        EXPECT_EQ(byte, 0);
}

TEST_F(DevicesTest, KeyClassOutOfMemoryLeavesDeviceWithoutIt) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    // One keysym for each keycode from 8 to 255, 255 - 8 + 1 = 248 in all, well past the limit of
    // FailLarge.
    KeySym syms[248] = {};
    KeySyms map{syms, 8, 255, 1};
    {
        FailGuard fail;
        EXPECT_FALSE(InitKeyClassDeviceStruct(device, &map, nullptr));
    }
    // A failure halfway must not leave a partly built class on the device.
    EXPECT_EQ(device->key, nullptr);
}

TEST_F(DevicesTest, SetKeySymsMapWidensAndPads) {
    // Destination keycodes 8-10, two columns.
    KeySym* initial = static_cast<KeySym*>(Xalloc(3 * 2 * sizeof(KeySym)));
    // Two columns per keycode: 8 has 1 and 2, 9 has 3 and 4, 10 has 5 and 6.
    const KeySym start[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(initial, start, sizeof start);
    KeySyms dst{initial, 8, 10, 2};

    // The cases share one destination and build on each other, so their order matters: the 70
    // stored by the first is still expected after the third.
    struct Case {
        const char* what;
        KeyCode min, max;
        int width;
        std::vector<KeySym> src;
        int widthAfter;
        std::vector<KeySym> after;
    } cases[] = {
        {"narrower pads with NoSymbol", 9, 9, 1, {70}, 2, {1, 2, 70, 0, 5, 6}},
        {"same width", 10, 10, 2, {80, 81}, 2, {1, 2, 70, 0, 80, 81}},
        {"wider keeps old columns", 8, 8, 3, {90, 91, 92}, 3, {90, 91, 92, 70, 0, 0, 80, 81, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeySyms src{const_cast<KeySym*>(c.src.data()), c.min, c.max, c.width};
        ASSERT_TRUE(SetKeySymsMap(&dst, &src));
        EXPECT_EQ(dst.mapWidth, c.widthAfter);
        // The third case widens three rows from 2 to 3 columns: keycode 9 goes from 70, 0 to 70,
        // 0, 0 and keycode 10 from 80, 81 to 80, 81, 0, while keycode 8 takes the new 90, 91, 92.
        EXPECT_EQ(std::vector<KeySym>(dst.map, dst.map + 3 * dst.mapWidth), c.after);
    }
    KeySym one = 1;
    // One keycode below the destination's range of 8 to 10, and further down one above it: both
    // are refused instead of extending the range.
    KeySyms outside{&one, 7, 7, 1};
    EXPECT_FALSE(SetKeySymsMap(&dst, &outside));
    KeySyms beyond{&one, 11, 11, 1};
    EXPECT_FALSE(SetKeySymsMap(&dst, &beyond));
    // Freed through dst.map and not through initial, since widening may have replaced the block.
    Xfree(dst.map);
}

// Other classes -------------------------------------------------------------------

TEST_F(DevicesTest, ButtonClass) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    // Button n is entry n, so three buttons take four entries. The 99 in front would show up if
    // entry 0 were copied.
    const CARD8 map[] = {99, 3, 2, 1};
    ASSERT_TRUE(InitButtonClassDeviceStruct(device, 3, map));
    ButtonClass* button = device->button;
    EXPECT_EQ(button->numButtons, 3);
    EXPECT_EQ(button->map[0], 0); // entry 0 is not used
    EXPECT_EQ(button->map[1], 3);
    EXPECT_EQ(button->map[3], 1);
    EXPECT_EQ(button->map[4], 0);
    EXPECT_EQ(button->buttonsDown, 0);
    EXPECT_EQ(button->state, 0);
    EXPECT_EQ(button->motionMask, 0u);

    InputDevice* other = Add(&a);
    // One more than a byte can count, so no class is made.
    EXPECT_FALSE(InitButtonClassDeviceStruct(other, 256, map));
    EXPECT_EQ(other->button, nullptr);
}

TEST_F(DevicesTest, ValuatorClassIsOneBlock) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    auto motion = [](InputDevice*, TimeCoord*, CARD32, CARD32, Screen*) { return 0; };
    ASSERT_TRUE(InitValuatorClassDeviceStruct(device, 3, motion, 128, 1));
    ValuatorClass* v = device->valuator;
    EXPECT_EQ(v->numAxes, 3);
    EXPECT_EQ(v->numMotionEvents, 128);
    EXPECT_EQ(v->mode, 1);
    // The unary plus turns the captureless lambda into the function pointer that was stored, so
    // the two can be compared.
    EXPECT_EQ(v->GetMotionProc, +motion);
    EXPECT_EQ(v->motionHintWindow, nullptr);
    // The axes follow the class record directly and the axis values follow the axes, so one free
    // releases all three and none may be freed alone.
    EXPECT_EQ(reinterpret_cast<char*>(v->axes), reinterpret_cast<char*>(v + 1));
    EXPECT_EQ(reinterpret_cast<char*>(v->axisVal), reinterpret_cast<char*>(v->axes + 3));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(v->axisVal[i], 0);
    v->axes[2].max_value = 1; // the whole block is the device's (ASan checks the end)
    v->axisVal[2] = 7;

    InputDevice* big = Add(&a);
    {
        FailGuard fail;
        // A hundred axis values alone pass the 264-byte limit.
        EXPECT_FALSE(InitValuatorClassDeviceStruct(big, 100, motion, 0, 0));
    }
    EXPECT_EQ(big->valuator, nullptr);
    // Refused with the hook off, so by the axis count itself and not for want of memory.
    EXPECT_FALSE(InitValuatorClassDeviceStruct(big, 0x10000, motion, 0, 0));
}

TEST_F(DevicesTest, FocusClass) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    ASSERT_TRUE(InitFocusClassDeviceStruct(device));
    FocusClass* focus = device->focus;
    // A marker value and not a real window, so it must be compared before anything follows the
    // pointer.
    EXPECT_EQ(focus->win, FocusValue(PointerRoot));
    EXPECT_EQ(focus->revert, RevertToNone);
    EXPECT_EQ(focus->time.months, 2u);
    EXPECT_EQ(focus->time.milliseconds, 5000u);
    EXPECT_EQ(focus->trace, nullptr);
    EXPECT_EQ(focus->traceGood, 0);
}

// Feedbacks --------------------------------------------------------------------------

std::vector<KeyboardControl> keyboardControls;
// Holds copies of the controls, so later changes to the device do not alter what was recorded.
std::vector<PointerControl> pointerControls;
void RecordKeyboard(InputDevice*, KeyboardControl* ctrl) {
    keyboardControls.push_back(*ctrl);
}
void RecordPointer(InputDevice*, PointerControl* ctrl) {
    pointerControls.push_back(*ctrl);
}
// Does nothing; the tests need just its address to check that it was stored.
void Bell(int, InputDevice*, pointer, int) {}

TEST_F(DevicesTest, KeyboardFeedbackTakesTheCommandLineDefaults) {
    keyboardControls.clear();
    // Five settings that tear-down puts back. Each must reach the new feedback's control from
    // here.
    defaultKeyboardControl = KeybdCtrlDefaults{30, 77, 880, 250, FALSE}; // as after "-r"
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    ASSERT_TRUE(InitKbdFeedbackClassDeviceStruct(device, Bell, RecordKeyboard));
    ASSERT_TRUE(InitKbdFeedbackClassDeviceStruct(device, Bell, RecordKeyboard));
    KbdFeedbackClass* feedback = device->kbdfeed;
    EXPECT_EQ(feedback->ctrl.id, 1); // pushed in front of id 0
    EXPECT_EQ(feedback->next->ctrl.id, 0);
    EXPECT_EQ(feedback->BellProc, Bell);
    EXPECT_EQ(feedback->xkb_sli, nullptr);
    const KeyboardControl& ctrl = feedback->ctrl;
    EXPECT_EQ(ctrl.click, 30);
    EXPECT_EQ(ctrl.bell, 77);
    EXPECT_EQ(ctrl.bell_pitch, 880);
    EXPECT_EQ(ctrl.bell_duration, 250);
    EXPECT_FALSE(ctrl.autoRepeat);
    EXPECT_FALSE(defaultKeyboardControl.autoRepeat);
    EXPECT_EQ(ctrl.leds, 0u);
    for (CARD8 byte : ctrl.autoRepeats)
        EXPECT_EQ(byte, 0);
    // The control procedure saw each new control once.
    ASSERT_EQ(keyboardControls.size(), 2u);
    // The id is already assigned when the control procedure is called, so a driver can tell
    // several feedbacks apart.
    EXPECT_EQ(keyboardControls[1].id, 1);
    EXPECT_EQ(keyboardControls[1].bell, 77);
}

TEST_F(DevicesTest, PointerFeedbackDefaults) {
    pointerControls.clear();
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    ASSERT_TRUE(InitPtrFeedbackClassDeviceStruct(device, RecordPointer));
    const PointerControl& ctrl = device->ptrfeed->ctrl;
    EXPECT_EQ(ctrl.num, 2);
    EXPECT_EQ(ctrl.den, 1);
    EXPECT_EQ(ctrl.threshold, 4);
    EXPECT_EQ(ctrl.id, 0);
    // Called once while the feedback is created, which hands the device its starting acceleration.
    ASSERT_EQ(pointerControls.size(), 1u);
    EXPECT_EQ(pointerControls[0].threshold, 4);
}

TEST_F(DevicesTest, IntegerBellAndLedFeedbackDefaults) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    int controlCalls = 0;
    // The control procedures are captureless lambdas and cannot see a local, so they reach the
    // count through this static pointer, set afresh on each run.
    static int* counter;
    counter = &controlCalls;
    ASSERT_TRUE(InitIntegerFeedbackClassDeviceStruct(
        device, [](InputDevice*, IntegerControl*) { ++*counter; }));
    ASSERT_TRUE(InitBellFeedbackClassDeviceStruct(device, Bell,
                                                  [](InputDevice*, BellControl*) { ++*counter; }));
    ASSERT_TRUE(
        InitLedFeedbackClassDeviceStruct(device, [](InputDevice*, LedControl*) { ++*counter; }));
    // A null control procedure is accepted and simply not called, so four feedbacks give a count
    // of three.
    ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(device, nullptr));
    EXPECT_EQ(controlCalls, 3);
    const IntegerControl& i = device->intfeed->ctrl;
    EXPECT_EQ(i.resolution, 1000);
    EXPECT_EQ(i.min_value, 0);
    EXPECT_EQ(i.max_value, 100);
    EXPECT_EQ(i.integer_displayed, 0);
    const BellControl& b = device->bell->ctrl;
    EXPECT_EQ(b.percent, 50);
    EXPECT_EQ(b.pitch, 400);
    EXPECT_EQ(b.duration, 100);
    EXPECT_EQ(device->bell->BellProc, Bell);
    EXPECT_EQ(device->leds->ctrl.led_values, 0u);
    EXPECT_EQ(device->leds->ctrl.led_mask, 0xffffffffu);
    EXPECT_EQ(device->leds->ctrl.id, 1);
    // Ids run within one kind of feedback: the first led feedback has id 0 although an integer and
    // a bell feedback came before it.
    EXPECT_EQ(device->leds->next->ctrl.id, 0);
}

TEST_F(DevicesTest, StringFeedbackOwnsItsSymbols) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    KeySym supported[] = {0x30, 0x31, 0x32};
    // Room for 4 displayed symbols, with 3 supported ones to copy.
    ASSERT_TRUE(InitStringFeedbackClassDeviceStruct(device, nullptr, 4, 3, supported));
    StringControl& ctrl = device->stringfeed->ctrl;
    EXPECT_EQ(ctrl.max_symbols, 4);
    EXPECT_EQ(ctrl.num_symbols_supported, 3);
    EXPECT_EQ(ctrl.num_symbols_displayed, 0);
    EXPECT_NE(ctrl.symbols_supported, supported);
    EXPECT_EQ(std::vector<KeySym>(ctrl.symbols_supported, ctrl.symbols_supported + 3),
              std::vector<KeySym>(supported, supported + 3));
    // All 4 display slots begin cleared, though none counts as displayed yet.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ctrl.symbols_displayed[i], 0u);
    // No supported symbols is an empty array, not an allocation failure.
    ASSERT_TRUE(InitStringFeedbackClassDeviceStruct(device, nullptr, 2, 0, nullptr));
    EXPECT_EQ(device->stringfeed->ctrl.id, 1);
    {
        FailGuard fail;
        EXPECT_FALSE(InitStringFeedbackClassDeviceStruct(device, nullptr, 100, 3, supported));
    }
    // The failed third feedback was not linked in: the head is still the second one.
    EXPECT_EQ(device->stringfeed->ctrl.id, 1);
}

// Whole devices -------------------------------------------------------------------------

TEST_F(DevicesTest, PointerDeviceStruct) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    const CARD8 map[] = {0, 1, 2, 3};
    ASSERT_TRUE(InitPointerDeviceStruct(device, map, 3, nullptr, RecordPointer, 256));
    ASSERT_TRUE(device->button && device->valuator && device->ptrfeed);
    EXPECT_EQ(device->button->numButtons, 3);
    // The caller gives no axis count; a core pointer is built with two.
    EXPECT_EQ(device->valuator->numAxes, 2);
    EXPECT_EQ(device->valuator->mode, 0);
    EXPECT_EQ(device->valuator->numMotionEvents, 256);

    InputDevice* failing = Add(&a);
    {
        FailGuard fail; // the button class is the first and a large block
        EXPECT_FALSE(InitPointerDeviceStruct(failing, map, 3, nullptr, RecordPointer, 256));
    }
    // All or nothing: after a failure none of the three classes is left behind.
    EXPECT_TRUE(!failing->button && !failing->valuator && !failing->ptrfeed);
}

TEST_F(DevicesTest, KeyboardDeviceStruct) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    KeySym syms[2] = {0x61, 0x62};
    KeySyms map{syms, 8, 9, 1};
    ASSERT_TRUE(InitKeyboardDeviceStruct(device, &map, nullptr, Bell, RecordKeyboard));
    EXPECT_TRUE(device->key && device->focus && device->kbdfeed);

    InputDevice* failing = Add(&a);
    {
        FailGuard fail;
        EXPECT_FALSE(InitKeyboardDeviceStruct(failing, &map, nullptr, Bell, RecordKeyboard));
    }
    // As with the pointer, a failed build leaves the device without any of its classes.
    EXPECT_TRUE(!failing->key && !failing->focus && !failing->kbdfeed);
}

TEST_F(DevicesTest, LedStateAndOnes) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    NoteLedState(device, 1, TRUE); // no feedback yet: nothing
    ASSERT_TRUE(InitKbdFeedbackClassDeviceStruct(device, Bell, nullptr));
    // Leds count from 1, and led n is bit n - 1: led 1 gives 0x1 and led 32 gives 0x80000000. Led
    // 3 is set and cleared again, while 0 and 33 name no bit and change nothing, which leaves
    // 0x80000001.
    NoteLedState(device, 1, TRUE);
    NoteLedState(device, 32, TRUE);
    NoteLedState(device, 3, TRUE);
    NoteLedState(device, 3, FALSE);
    NoteLedState(device, 0, TRUE);
    NoteLedState(device, 33, TRUE);
    EXPECT_EQ(device->kbdfeed->ctrl.leds, 0x80000001u);
    struct {
        Mask mask;
        int ones;
    } cases[] = {{0, 0}, {1, 1}, {0x80000000u, 1}, {0xffffffffu, 32}, {0x0f0f, 8}};
    for (auto c : cases)
        EXPECT_EQ(Ones(c.mask), c.ones) << c.mask;
}

TEST_F(DevicesTest, ClosingFreesExtensionStateAndInterests) {
    Behaviour a{"a"};
    InputDevice* device = Add(&a);
    KeySym syms[2] = {};
    KeySyms map{syms, 8, 9, 1};
    const CARD8 buttons[] = {0, 1};
    ASSERT_TRUE(InitKeyboardDeviceStruct(device, &map, nullptr, Bell, nullptr));
    ASSERT_TRUE(InitButtonClassDeviceStruct(device, 1, buttons));
    ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(device, nullptr));
    // Blocks past the small sizes, so a leak of any would be reported.
    auto big = [] { return Xalloc(1000); };
    // The extension's pointers are planted by hand as raw blocks, since the extension itself is
    // switched off in this fixture. Closing has to release them without reading their contents as
    // built structures.
    device->key->xkbInfo = static_cast<XkbKeyboardServerInfo*>(big());
    device->button->xkb_acts = static_cast<XkbAction*>(big());
    device->kbdfeed->xkb_sli = static_cast<XkbSrvLedInfo*>(big());
    device->leds->xkb_sli = static_cast<XkbSrvLedInfo*>(big());
    device->focus->trace = static_cast<Window**>(big());
    device->sync.event = static_cast<xEvent*>(big());
    // The repeated 5 matters: two interests with the same id are still two blocks, and both must
    // be freed. Pushing at the head leaves the list as 9, 5, 5.
    for (XID id : {5u, 5u, 9u}) {
        auto* interest = static_cast<XkbInterest*>(Xcalloc(400));
        interest->resource = id;
        interest->next = device->xkb_interest;
        device->xkb_interest = interest;
    }
    RemoveDevice(device);
    EXPECT_EQ(inputInfo.numDevices, 0);
}

// A generation's worth: the device procedures build their classes on
// DeviceInit, the devices start, and closing frees every class.
int KeyboardProc(InputDevice* device, int what) {
    // Two keysyms for each of the 248 keycodes from 8 to 255; static, so all zero.
    static KeySym syms[248 * 2];
    static CARD8 modifiers[256];
    // One key for modifier 0 and one for modifier 1, so the busiest modifier has a single key.
    modifiers[50] = 1;
    modifiers[66] = 2;
    KeySyms map{syms, 8, 255, 2};
    if (what == DeviceInit) {
        if (!InitKeyboardDeviceStruct(device, &map, modifiers, Bell, RecordKeyboard))
            return BadAlloc;
        KeySym supported[] = {1};
        InitStringFeedbackClassDeviceStruct(device, nullptr, 8, 1, supported);
        InitLedFeedbackClassDeviceStruct(device, nullptr);
        InitBellFeedbackClassDeviceStruct(device, Bell, nullptr);
        InitIntegerFeedbackClassDeviceStruct(device, nullptr);
        // Set directly instead of through an init call, so that closing has a proximity class to
        // free too.
        device->proximity = XcallocArray<ProximityClass>(1);
    }
    // Any request other than DeviceOn, initialisation included, leaves the device off.
    device->on = what == DeviceOn;
    return Success;
}

int PointerProc(InputDevice* device, int what) {
    // Entry 0 is unused, so six entries describe five buttons.
    const CARD8 map[] = {0, 1, 2, 3, 4, 5};
    if (what == DeviceInit && !InitPointerDeviceStruct(device, map, 5, nullptr, RecordPointer, 256))
        return BadAlloc;
    device->on = what == DeviceOn;
    return Success;
}

TEST_F(DevicesTest, GenerationCycleFreesEverything) {
    // The second round runs on what the first left behind, so state surviving a close-down would
    // show here.
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        // Overwrites the registry without freeing, which is right only because the round before
        // ended with CloseDownDevices.
        inputInfo = InputInfo{};
        InputDevice* keyboard = _AddInputDevice(KeyboardProc, TRUE);
        InputDevice* pointer = _AddInputDevice(PointerProc, TRUE);
        _RegisterKeyboardDevice(keyboard);
        _RegisterPointerDevice(pointer);
        ASSERT_EQ(InitAndStartDevices(), Success);
        EXPECT_TRUE(keyboard->on && pointer->on);
        EXPECT_EQ(keyboard->key->maxKeysPerModifier, 1);
        EXPECT_EQ(NumMotionEvents(), 256);
        CloseDownDevices();
        EXPECT_EQ(inputInfo.numDevices, 0);
    }
}

} // namespace
