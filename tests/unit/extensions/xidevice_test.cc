// Extension devices and dying windows: grabs released before the focus
// moves by its revert mode, hints cleared, nothing left pointing at the
// window; and CloseDevice freeing only the closing client's passive grabs
// of that device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/property/atom.h"
#include "core/window/window.h"
#include "extensions/xinput/xinput.h"
#include "unit/core/core_fixture.h"

namespace {

// Points hand-built devices at a hand-built chain of windows, then checks what
// DeleteWindowFromAnyExtEvents, ProcXCloseDevice and ProcXGetDeviceMotionEvents leave in those
// records. The windows are plain members and not resources, whereas the passive grabs placed on
// them are resources. TearDown therefore frees all resources before it releases the optional
// record of c_ that holds the grab list. inputInfo is swapped for an empty one, so the devices a
// test links in are the only ones the code can find.
class XInputDeviceTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        InitAtoms();
        XInputExtensionInit();
        saved_ = inputInfo;
        inputInfo = InputInfo{};
        // root > a (realized) > b (unmapped) > c (realized by the test)
        Window* chain[] = {&root_, &a_, &b_, &c_};
        for (int i = 0; i < 4; i++) {
            chain[i]->drawable.id = 0x100 + static_cast<XID>(i);
            chain[i]->parent = i ? chain[i - 1] : nullptr;
            if (i) chain[i - 1]->firstChild = chain[i];
            // Index 2 is b_, the unrealized link that a revert to the parent has to pass over.
            chain[i]->realized = i != 2;
            chain[i]->cursorIsNone = 1;
        }
        // Only the root starts with an optional record. A passive grab on c_ gives that window one
        // too, and TearDown frees it.
        root_.optional = &rootOptional_;
        WindowTable[0] = &root_;
        screenInfo.numScreens = 1;
    }
    void TearDown() override {
        inputInfo = saved_;
        CloseDownExtensions();
        FreeAllResources();
        Xfree(c_.optional);
        c_.optional = nullptr;
        FreeAllAtoms();
        CoreFixture::TearDown();
    }

    InputInfo saved_{};
    WindowOptional rootOptional_{};
    Window root_{}, a_{}, b_{}, c_{};
};

// The focus each record had when its grab was let go.
Window* focusAtUngrab;
// Notes the focus before clearing the grab. If the focus had already moved, the noted window would
// no longer be c_, which is how the test sees the order of the two steps.
void RecordUngrab(InputDevice* dev) {
    focusAtUngrab = dev->focus->win;
    dev->grab = nullptr;
}

TEST_F(XInputDeviceTest, DyingWindowLetsGoOfGrabFocusAndHint) {
    // The focus trace starts with four windows: root, a, b and c. Reverting to the parent climbs
    // from c past the unrealized b to a, which leaves two, root and a. None and PointerRoot are
    // special values and not windows, so nothing of the trace stays valid.
    const struct {
        int revert;
        Window* expected;
        int traceGood;
    } cases[] = {
        {RevertToParent, &a_, 2}, // b is not realized
        {RevertToNone, FocusValue(None), 0},
        {RevertToPointerRoot, FocusValue(PointerRoot), 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.revert);
        FocusClass focus{};
        focus.win = &c_;
        focus.revert = row.revert;
        focus.traceGood = 4;
        ValuatorClass valuator{};
        valuator.motionHintWindow = &c_;
        InputDevice dev{};
        dev.id = 3;
        dev.focus = &focus;
        dev.valuator = &valuator;
        dev.DeactivateGrab = RecordUngrab;
        dev.activeGrab.window = &c_;
        dev.grab = &dev.activeGrab;
        // A disabled device is released as well.
        inputInfo.off_devices = &dev;
        focusAtUngrab = nullptr;
        DeleteWindowFromAnyExtEvents(&c_, TRUE);
        EXPECT_EQ(focusAtUngrab, &c_); // the grab went first
        EXPECT_EQ(dev.grab, nullptr);
        EXPECT_EQ(focus.win, row.expected);
        EXPECT_EQ(focus.traceGood, row.traceGood);
        EXPECT_EQ(valuator.motionHintWindow, nullptr);
        // Only a move to the parent forgets the revert mode.
        EXPECT_EQ(focus.revert, row.revert == RevertToParent ? RevertToNone : row.revert);
        // The device lives only for this round, so it is unlinked before it goes out of scope.
        inputInfo.off_devices = nullptr;
    }
}

TEST_F(XInputDeviceTest, RootWindowKeepsTheFocus) {
    FocusClass focus{};
    focus.win = &root_;
    focus.revert = RevertToParent;
    InputDevice dev{};
    dev.id = 3;
    dev.focus = &focus;
    inputInfo.devices = &dev;
    // The root has no parent to revert to, so both the focus and its revert mode stay as they
    // were.
    DeleteWindowFromAnyExtEvents(&root_, FALSE);
    EXPECT_EQ(focus.win, &root_);
    EXPECT_EQ(focus.revert, RevertToParent);
}

TEST_F(XInputDeviceTest, CloseDeviceFreesOnlyThisClientsGrabsOfTheDevice) {
    Client* closing = NewClient(1);
    Client* other = NewClient(2);
    InputDevice dev{}, keyboard{};
    dev.id = 2;
    keyboard.id = 0;
    keyboard.next = &dev;
    inputInfo.devices = &keyboard;
    inputInfo.keyboard = &keyboard;
    // Each grab gets its own button number, so the numbers left at the end tell which grabs
    // survived. The assertions leave only the lambda when they fail, not the test.
    auto grab = [&](Client* client, InputDevice* device, CARD16 button) {
        Grab* g = CreateGrab(client->index, device, &c_, 1, FALSE, GrabModeAsync, GrabModeAsync,
                             device, AnyModifier, DeviceButtonPress, button, nullptr, nullptr);
        ASSERT_TRUE(g);
        ASSERT_EQ(AddPassiveGrabToList(g), Success);
    };
    grab(closing, &dev, 1);
    grab(closing, &dev, 2);
    grab(other, &dev, 3);
    grab(closing, &keyboard, 4);
    CARD8 request[8] = {static_cast<CARD8>(IReqCode), 4, 2, 0, dev.id, 0, 0, 0};
    closing->requestBuffer = request;
    closing->reqLen = 2;
    EXPECT_EQ(ProcXCloseDevice(closing), Success);
    std::vector<CARD16> left;
    for (Grab* g = c_.optional ? c_.optional->passiveGrabs : nullptr; g; g = g->next)
        left.push_back(g->detail.exact);
    // The order of the list is not under test. Button 3 belongs to the other client and button 4
    // to another device, so both must stay.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<CARD16>{3, 4}));
    closing->requestBuffer = nullptr;
}

std::vector<xEvent> written;
void Capture(Client*, int count, xEvent* events) {
    written.insert(written.end(), events, events + count);
}
int historyCalls;
// Reports no events, so the test depends only on whether it was asked at all.
int CountingHistory(InputDevice*, TimeCoord*, CARD32, CARD32, Screen*) {
    historyCalls++;
    return 0;
}

TEST_F(XInputDeviceTest, MotionHistoryTooBigForMemoryIsBadAlloc) {
    Client* client = NewClient(1);
    ValuatorClass valuator{};
    valuator.numAxes = 2;
    valuator.GetMotionProc = CountingHistory;
    InputDevice dev{};
    dev.id = 2;
    dev.valuator = &valuator;
    inputInfo.devices = &dev;
    EventWriterProc saved = eventWriter;
    eventWriter = Capture;
    // With two axes an entry is 4 bytes of time plus 2 * 4 of values. 0x7FFFFFFF entries of 12
    // bytes come to 25769803764 bytes, more than 32 bits can hold, so a product cut to 32 bits
    // would pass for a smaller buffer. The error must come before the history procedure is called.
    // A start later than now is answered with an empty reply, again without a call.
    const struct {
        int bufferSize;
        CARD32 start;
        int error; // 0: a reply
        int calls;
    } cases[] = {
        {0x7FFFFFFF, 1, BadAlloc, 0}, // 12 bytes an entry: past any buffer
        {16, 0xFFFFFF00, 0, 0},       // a start after now
        {16, 1, 0, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.bufferSize);
        valuator.numMotionEvents = row.bufferSize;
        written.clear();
        historyCalls = 0;
        // Bytes 8 to 11, the stop time, stay zero, which is CurrentTime.
        CARD8 request[16] = {static_cast<CARD8>(IReqCode), 10, 4, 0};
        std::memcpy(request + 4, &row.start, 4);
        request[12] = dev.id;
        client->requestBuffer = request;
        client->reqLen = 4;
        EXPECT_EQ(ProcXGetDeviceMotionEvents(client), Success);
        if (row.error) {
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(written[0].u.u.type, X_Error);
            EXPECT_EQ(reinterpret_cast<CARD8*>(&written[0])[1], row.error);
        } else {
            // Errors pass through eventWriter and replies do not, so an empty capture here means
            // that no error was sent.
            EXPECT_TRUE(written.empty());
        }
        EXPECT_EQ(historyCalls, row.calls);
    }
    eventWriter = saved;
    client->requestBuffer = nullptr;
}

} // namespace
