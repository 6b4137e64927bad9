// Mode and valuator changes of an extension device: another client's grab
// answers status 1 without asking the display layer, and the layer gets a
// byte-swapped client's values in the server's order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/property/atom.h"
#include "core/swap/swap.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "unit/core/core_fixture.h"

namespace {

// Calls XInput request handlers on a single hand-built device and checks the 32-byte reply or
// error collected in output. Stub hooks take the display layer's place: CountMode and HearValues
// record what reached it, and Busy refuses. The fixture saves the global inputInfo and hook table
// in SetUp and puts them back in TearDown, since the test's versions point at fixture members and
// stubs.
std::vector<CARD8> output;
// Returns the full count, which tells the caller that no bytes are left to write.
int Keep(Client*, int count, const char* data) {
    output.insert(output.end(), data, data + count);
    return count;
}

int modeCalls;
int CountMode(Client*, InputDevice*, int) {
    modeCalls++;
    return Success;
}

std::vector<int> heardValues;
// The first axis is put in front of the values, so axis 1 with values 5 and 6 is kept as {1, 5,
// 6}.
int HearValues(Client*, InputDevice*, const int* values, int first, int count) {
    heardValues.assign(values, values + count);
    heardValues.insert(heardValues.begin(), first);
    return Success;
}

int Busy(Client*, InputDevice*, const DeviceResolutionControl*) {
    return DeviceBusy;
}

class XInputControlUnitTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        InitAtoms();
        XInputExtensionInit();
        saved_ = inputInfo;
        savedHooks_ = xinputControlDdx;
        inputInfo = InputInfo{};
        xinputControlDdx.SetDeviceMode = CountMode;
        xinputControlDdx.SetDeviceValuators = HearValues;
        unconnectedWriter = Keep;
        valuator_.numAxes = 3;
        valuator_.mode = Absolute;
        dev_.id = 2;
        dev_.valuator = &valuator_;
        inputInfo.devices = &dev_;
        client_ = NewClient(1);
        other_ = NewClient(2);
        output.clear();
        modeCalls = 0;
        heardValues.clear();
    }
    void TearDown() override {
        unconnectedWriter = nullptr;
        xinputControlDdx = savedHooks_;
        inputInfo = saved_;
        CloseDownExtensions();
        FreeAllResources();
        FreeAllAtoms();
        CoreFixture::TearDown();
    }

    InputInfo saved_{};
    XInputControlHooks savedHooks_{};
    ValuatorClass valuator_{};
    InputDevice dev_{};
    Client* client_ = nullptr;
    Client* other_ = nullptr;
};

TEST_F(XInputControlUnitTest, AnotherClientsGrabAnswersBusyWithoutAskingTheLayer) {
    // An id made from the other client's idBase marks that client as the owner of the grab.
    dev_.activeGrab.resource = other_->idBase | 5;
    dev_.grab = &dev_.activeGrab;
    CARD8 request[8] = {static_cast<CARD8>(IReqCode), 5, 2, 0, dev_.id, Relative, 0, 0};
    client_->requestBuffer = request;
    client_->reqLen = 2;
    EXPECT_EQ(ProcXSetDeviceMode(client_), Success);
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(output[0], X_Reply);
    // Byte 8 of the reply is the status. The mode must stay as it was, because the hook that could
    // approve the change was not asked.
    EXPECT_EQ(output[8], 1);
    EXPECT_EQ(modeCalls, 0);
    EXPECT_EQ(valuator_.mode, Absolute);

    // The grabbing client itself is asked.
    output.clear();
    other_->requestBuffer = request;
    other_->reqLen = 2;
    EXPECT_EQ(ProcXSetDeviceMode(other_), Success);
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(output[8], 0);
    EXPECT_EQ(modeCalls, 1);
    EXPECT_EQ(valuator_.mode, Relative);
    // The request is a local array, while the clients live on into TearDown, so neither may keep
    // pointing at it.
    client_->requestBuffer = other_->requestBuffer = nullptr;
}

TEST_F(XInputControlUnitTest, SwappedValuatorsReachTheLayerInTheServersOrder) {
    client_->swapped = TRUE;
    // The length is written high byte first, 0 then 4, as a client of the other byte order sends
    // it. Next come the device, first axis 1 and a count of 2.
    CARD8 request[16] = {static_cast<CARD8>(IReqCode), 33, 0, 4, dev_.id, 1, 2, 0};
    StoreAt<CARD32>(request + 8, Swap32(0x01020304));
    StoreAt<CARD32>(request + 12, Swap32(static_cast<CARD32>(-7)));
    client_->requestBuffer = request;
    client_->reqLen = 4;
    // Goes through the swapping dispatcher and not the handler itself, because it is the
    // dispatcher's route that turns the values back into the host's order.
    EXPECT_EQ(SProcIDispatch(client_), Success);
    EXPECT_EQ(heardValues, (std::vector<int>{1, 0x01020304, -7}));
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(output[8], 0);
    client_->requestBuffer = nullptr;
}

TEST_F(XInputControlUnitTest, ABusyDeviceAnswersItsCodeAndKeepsItsResolutions) {
    AxisInfo axes[3] = {{10, 1, 100, 0, 0}, {10, 1, 100, 0, 0}, {10, 1, 100, 0, 0}};
    valuator_.axes = axes;
    xinputControlDdx.ChangeDeviceControl = Busy;
    // The control block starts at byte 8: control 1, length 12, first axis 1, one axis. Its length
    // is 8 bytes of head plus 4 for the single resolution stored at byte 16.
    CARD8 request[20] = {
        static_cast<CARD8>(IReqCode), 35, 5, 0, 1, 0, dev_.id, 0, 1, 0, 12, 0, 1, 1};
    // 50 lies within the axis's range of 1 to 100, so the refusal can come only from the Busy
    // hook.
    StoreAt<CARD32>(request + 16, 50);
    client_->requestBuffer = request;
    client_->reqLen = 5;
    EXPECT_EQ(ProcXChangeDeviceControl(client_), Success);
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(output[0], X_Reply);
    EXPECT_EQ(output[8], DeviceBusy);
    EXPECT_EQ(axes[1].resolution, 10);
    client_->requestBuffer = nullptr;
}

TEST_F(XInputControlUnitTest, FocusOfADeviceWithoutAFocusClassIsBadDevice) {
    CARD8 request[8] = {static_cast<CARD8>(IReqCode), 20, 2, 0, dev_.id, 0, 0, 0};
    client_->requestBuffer = request;
    client_->reqLen = 2;
    // The handler sends the error to the client itself and returns Success, so the code is read
    // from byte 1 of the output.
    EXPECT_EQ(ProcXGetDeviceFocus(client_), Success);
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(output[0], X_Error);
    EXPECT_EQ(output[1], BadDevice);
    client_->requestBuffer = nullptr;
}

} // namespace
