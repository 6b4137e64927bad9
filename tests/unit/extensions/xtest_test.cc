// XTEST's checks of extension-device input, with the device event codes
// placed as a registered input extension would place them: the event
// kinds it takes, the device-valuator events that must follow, and the
// device lookup that finds none while no extension device exists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "extensions/extinit.h"
#include "extensions/xinput/xinput.h"
#include "extensions/xtest.h"
#include "unit/core/core_fixture.h"

namespace {

constexpr int FirstEvent = 70; // where the input extension's events would start

struct Event {
    CARD8 type;
    CARD8 detail;
    CARD8 count = 0; // device-valuator events: number of valuators
    CARD8 first = 0; // and the first of them
};

class XTestDeviceTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        for (int* code : Codes())
            *code += FirstEvent;
        XTestExtensionInit();
        client_ = NewClient(1);
    }
    void TearDown() override {
        CloseDownExtensions();
        for (int* code : Codes())
            *code -= FirstEvent;
        CoreFixture::TearDown();
    }
    static std::vector<int*> Codes() {
        return {&DeviceValuator,      &DeviceKeyPress,     &DeviceKeyRelease, &DeviceButtonPress,
                &DeviceButtonRelease, &DeviceMotionNotify, &DeviceFocusIn,    &DeviceFocusOut,
                &ProximityIn,         &ProximityOut};
    }
    // FakeInput of the events, the device id 5 in each; its error code.
    int FakeInput(const std::vector<Event>& events) {
        buffer_.assign(1 + 8 * events.size(), 0);
        auto* bytes = reinterpret_cast<CARD8*>(buffer_.data());
        bytes[0] = XTestReqCode;
        bytes[1] = 2;
        CARD16 units = static_cast<CARD16>(buffer_.size());
        std::memcpy(bytes + 2, &units, 2);
        for (std::size_t i = 0; i < events.size(); i++) {
            CARD8* e = bytes + 4 + 32 * i;
            e[0] = events[i].type;
            e[1] = events[i].detail;
            e[6] = events[i].count;
            e[7] = events[i].first;
            e[31] = 5;
        }
        client_->requestBuffer = bytes;
        client_->reqLen = units;
        client_->errorValue = 0;
        return ProcVector[XTestReqCode](client_);
    }
    static CARD8 Code(int code) { return static_cast<CARD8>(code); }

    Client* client_ = nullptr;
    std::vector<CARD32> buffer_;
};

TEST_F(XTestDeviceTest, DeviceEventsAreCheckedBeforeTheirDeviceIsSought) {
    const CARD8 valuator = Code(DeviceValuator);
    struct Case {
        std::vector<Event> events;
        int error;
        XID value;
    };
    const Case cases[] = {
        {{{Code(DeviceMotionNotify), 0}}, BadLength, 0},
        {{{Code(DeviceFocusIn), 0}}, BadValue, Code(DeviceFocusIn)},
        {{{Code(DeviceKeyPress), 9}, {Code(DeviceKeyPress), 0, 1, 0}},
         BadValue,
         Code(DeviceKeyPress)},
        {{{Code(DeviceKeyPress), 9}, {valuator, 0, 1, 1}}, BadValue, 1},
        {{{Code(DeviceKeyPress), 9}, {valuator, 0, 7, 0}}, BadValue, 7},
        {{{Code(DeviceKeyPress), 9}, {valuator, 0, 0, 0}}, BadValue, 0},
        {{{Code(DeviceKeyPress), 9}, {valuator, 0, 2, 0}, {valuator, 0, 1, 3}}, BadValue, 3},
        // Well formed: no extension device has id 5.
        {{{Code(DeviceKeyPress), 9}, {valuator, 0, 6, 0}, {valuator, 0, 2, 6}}, BadValue, 5},
        {{{Code(DeviceMotionNotify), 0}, {valuator, 0, 2, 3}, {valuator, 0, 1, 5}}, BadValue, 5},
        {{{Code(ProximityOut), 0}}, BadValue, 5},
        {{{static_cast<CARD8>(Code(DeviceButtonPress) | 0x80), 1}}, BadValue, 5},
        // Core events come alone.
        {{{KeyPress, 9}, {valuator, 0, 1, 0}}, BadLength, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first type " << int(c.events[0].type) << ", "
                                        << c.events.size() << " events");
        EXPECT_EQ(FakeInput(c.events), c.error);
        EXPECT_EQ(client_->errorValue, c.value);
    }
}

} // namespace
