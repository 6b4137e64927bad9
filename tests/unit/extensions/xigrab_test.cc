// Device grab requests: every refusal names its field and leaves no grab,
// ungrab times hold across a wrap of the millisecond clock, a passive grab
// goes exactly once, and a keyboard change that cannot have its focus trace
// changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/input/grab.h"
#include "core/property/atom.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "unit/core/core_fixture.h"

namespace {

// Runs device grab code both by direct calls, such as GrabKey and DeletePassiveGrabFromList, and
// by whole requests sent through Run. Results are read from the captured error, the client's
// errorValue, the device's active grab and the passive grabs of win_. keyboard_ is the core
// keyboard and also the modifier device of the grabs, and it shares one key class with dev_, the
// device being grabbed. TearDown frees the resources before the optional record of win_, because
// freeing a passive grab takes it off the list kept there.
std::vector<xEvent> written;
void Capture(Client*, int count, xEvent* events) {
    written.insert(written.end(), events, events + count);
}

class XInputGrabTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        InitAtoms();
        XInputExtensionInit();
        saved_ = inputInfo;
        inputInfo = InputInfo{};
        savedWriter_ = eventWriter;
        eventWriter = Capture;
        written.clear();
        // Sets the lowest valid key to 8, so that the table of refused grabs can use 7 as the
        // nearest invalid one.
        key_.curKeySyms.minKeyCode = 8;
        key_.curKeySyms.maxKeyCode = 255;
        keyboard_.id = 0;
        keyboard_.key = &key_;
        keyboard_.next = &dev_;
        dev_.id = 2;
        dev_.key = &key_;
        inputInfo.devices = &keyboard_;
        inputInfo.keyboard = &keyboard_;
        root_.optional = &rootOptional_;
        win_.parent = &root_;
        win_.drawable.id = 0x100;
        win_.realized = TRUE;
        client_ = NewClient(1);
    }
    void TearDown() override {
        // The last request was a local array of the test body and is gone by now, so the pointer
        // is dropped before anything else runs.
        client_->requestBuffer = nullptr;
        eventWriter = savedWriter_;
        inputInfo = saved_;
        CloseDownExtensions();
        FreeAllResources();
        Xfree(win_.optional);
        win_.optional = nullptr;
        FreeAllAtoms();
        CoreFixture::TearDown();
    }

    int Run(int (*proc)(Client*), CARD8* request, CARD32 units) {
        // The major opcode is known only at run time, so the tests leave byte 0 as a placeholder.
        // units counts 32-bit words: a 12-byte request passes 3.
        request[0] = static_cast<CARD8>(IReqCode);
        client_->requestBuffer = request;
        client_->reqLen = units;
        written.clear();
        return proc(client_);
    }

    // The window has no optional record until a first grab needs one, so a missing record counts
    // as an empty list.
    Grab* Passive() const { return win_.optional ? win_.optional->passiveGrabs : nullptr; }

    InputInfo saved_{};
    EventWriterProc savedWriter_ = nullptr;
    KeyClass key_{};
    InputDevice keyboard_{}, dev_{};
    WindowOptional rootOptional_{};
    Window root_{}, win_{};
    Client* client_ = nullptr;
};

TEST_F(XInputGrabTest, RefusedKeyGrabsNameTheirFieldAndMakeNoGrab) {
    // 1 is valid both as a grab mode and as a boolean, and 2 is the first number past either.
    constexpr unsigned ok = 1, bad = 2;
    // Most rows break more than one field, and the error shows which check comes first. With both
    // modes wrong, the 3 of the other devices' mode is reported. Modifier 0x100 lies outside the
    // eight modifier bits, while 0x8000 is AnyModifier and key 0 is AnyKey. No window 0x4321
    // exists, so every BadValue row also shows that its check runs before the window is looked up.
    const struct {
        unsigned thisMode, otherMode, key;
        CARD16 modifiers;
        unsigned ownerEvents;
        int error;
        XID value;
    } cases[] = {
        {bad, 3, 9, 0, ok, BadValue, 3}, // the other devices' mode first
        {bad, ok, 9, 0, ok, BadValue, bad},
        {ok, ok, 7, 0, ok, BadValue, 7},
        {ok, ok, 0, 0x100, ok, BadValue, 0x100},
        {ok, ok, 0, 0x8000, bad, BadValue, bad},
        {ok, ok, 0, 0x8000, ok, BadWindow, 0x4321},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value);
        // Cleared so that a value left by the row before cannot pass for this row's.
        client_->errorValue = 0;
        EXPECT_EQ(GrabKey(client_, &dev_, row.thisMode, row.otherMode, row.modifiers, &keyboard_,
                          row.key, 0x4321, row.ownerEvents, 1),
                  row.error);
        EXPECT_EQ(client_->errorValue, row.value);
        EXPECT_EQ(Passive(), nullptr);
    }
    // A device without a key class cannot have its keys grabbed, whatever the other arguments are.
    InputDevice keyless{};
    EXPECT_EQ(GrabKey(client_, &keyless, ok, ok, 0, &keyboard_, 0, 0x4321, ok, 1), BadMatch);
    EXPECT_EQ(GrabButton(client_, &dev_, ok, ok, 0x8000, &keyboard_, 1, 0x4321, bad, None, None, 1),
              BadValue);
    EXPECT_EQ(client_->errorValue, bad);
}

TEST_F(XInputGrabTest, UngrabTimesHoldAcrossAClockWrap) {
    // An ungrab counts only if its time is neither before the grab nor after now. A time of 0
    // means now. 0xFFFFFF80 is 0x80 after the grab and still before the wrap, so it ends the grab,
    // although as a bare number it is larger than a clock that has just wrapped. 0xFFFFFE00 is
    // 0x100 too early.
    const struct {
        TimeStamp grabTime;
        CARD32 clientTime;
        bool ends;
    } cases[] = {
        // Granted just before the wrap; released just after it.
        {{5, 0xFFFFFF00}, 0, true},
        {{5, 0xFFFFFF00}, 0xFFFFFF80, true},
        {{5, 0xFFFFFF00}, 0xFFFFFE00, false}, // earlier than the grab
        {{5, 0xFFFFFF00}, 0x7FFFFFFF, false}, // later than now
    };
    Grab active{};
    active.resource = client_->idBase;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.clientTime);
        // The next reading of the clock is after its wrap.
        currentTime = row.grabTime;
        dev_.grabTime = row.grabTime;
        dev_.grab = &active;
        dev_.DeactivateGrab = [](InputDevice* d) { d->grab = nullptr; };
        CARD8 request[12] = {0, 14, 3, 0};
        std::memcpy(request + 4, &row.clientTime, 4);
        request[8] = dev_.id;
        EXPECT_EQ(Run(ProcXUngrabDevice, request, 3), Success);
        // A time out of range is not an error. The request succeeds silently and the grab simply
        // stays.
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(dev_.grab == nullptr, row.ends);
    }
    currentTime = {};
}

TEST_F(XInputGrabTest, AllowModeSixIsBadValueSix) {
    // Bytes 4 to 7 are a zero time, meaning now, so only the mode in byte 8 can be refused. The
    // valid modes are 0 to 5.
    CARD8 request[12] = {0, 19, 3, 0, 0, 0, 0, 0, 6, dev_.id};
    EXPECT_EQ(Run(ProcXAllowDeviceEvents, request, 3), Success);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(reinterpret_cast<CARD8*>(&written[0])[1], BadValue);
    EXPECT_EQ(client_->errorValue, 6u);
}

TEST_F(XInputGrabTest, PassiveGrabGoesOnceWhicheverRemovesItFirst) {
    // Round 0 removes the grab from the window's list first and then frees the client's resources;
    // round 1 does it the other way round. Whichever comes second must find nothing left, or the
    // grab would be freed twice.
    for (int remover = 0; remover < 2; remover++) {
        SCOPED_TRACE(remover);
        Grab* g = CreateGrab(client_->index, &dev_, &win_, 1, FALSE, GrabModeAsync, GrabModeAsync,
                             &keyboard_, AnyModifier, DeviceKeyPress, 40, nullptr, nullptr);
        ASSERT_TRUE(g);
        ASSERT_EQ(AddPassiveGrabToList(g), Success);
        Grab temp{};
        // temp only describes the grab to remove. Its resource is the bare idBase and not the
        // grab's own id, so the match goes by the client.
        temp.resource = client_->idBase;
        temp.device = &dev_;
        temp.window = &win_;
        temp.type = static_cast<CARD8>(DeviceKeyPress);
        temp.modifierDevice = &keyboard_;
        temp.modifiersDetail.exact = AnyModifier;
        temp.detail.exact = 40;
        if (remover == 0) {
            EXPECT_TRUE(DeletePassiveGrabFromList(&temp));
            FreeClientResources(client_);
        } else {
            FreeClientResources(client_);
            EXPECT_TRUE(DeletePassiveGrabFromList(&temp));
        }
        EXPECT_EQ(Passive(), nullptr);
        // FreeClientResources took the client's resource table away, so the next round and
        // TearDown need a new one.
        ASSERT_TRUE(InitClientResources(client_));
    }
}

int hookCalls;
int Accept(InputDevice*, InputDevice*) {
    hookCalls++;
    return Success;
}
// Refuses only large blocks. The trace for 100000 windows needs far more than 4096 bytes, while
// small records can still be allocated, so the failure falls on the trace.
bool FailLarge(unsigned long size) {
    return size > 4096;
}

TEST_F(XInputGrabTest, KeyboardChangeWithoutMemoryForTheTraceChangesNothing) {
    FocusClass coreFocus{};
    coreFocus.traceSize = 100000;
    keyboard_.focus = &coreFocus;
    // A copy taken before the request, to compare the keyboard's input procedure with afterwards.
    InputDevice keyboard = keyboard_;
    XInputDdxHooks savedDdx = xinputDdx;
    xinputDdx.ChangeKeyboardDevice = Accept;
    hookCalls = 0;
    auto savedHook = XallocFailureHook;
    XallocFailureHook = FailLarge;
    CARD8 request[8] = {0, 11, 2, 0, dev_.id};
    EXPECT_EQ(Run(ProcXChangeKeyboardDevice, request, 2), Success);
    // The hooks are put back before the first ASSERT, which could leave the test early and pass
    // them on to the next one.
    XallocFailureHook = savedHook;
    xinputDdx = savedDdx;
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(reinterpret_cast<CARD8*>(&written[0])[1], BadAlloc);
    // The memory has to be secured before the display layer is told of the change. With that order
    // a failed allocation leaves nothing to take back.
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(inputInfo.keyboard, &keyboard_);
    EXPECT_EQ(dev_.focus, nullptr);
    EXPECT_EQ(keyboard_.processInputProc, keyboard.processInputProc);
    // coreFocus ends with this function, but keyboard_ lives on into TearDown.
    keyboard_.focus = nullptr;
}

} // namespace
