// The input extension's tables as registration leaves them: masks and
// class rows, core filters, error codes over a reset, device type atoms,
// which devices a device id names, and the swapping of each reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/property/atom.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "unit/core/core_fixture.h"

namespace {

// Holds what Keep has collected since the last clear; a case that sends nothing leaves it empty.
std::vector<CARD8> written;
// Installed as unconnectedWriter in the reply test: it reports all count bytes as taken, so each
// write is kept whole for comparison.
int Keep(Client*, int count, const char* data) {
    written.insert(written.end(), data, data + count);
    return count;
}

class XInputTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // The atom table must be set up before registration, which leaves an atom in dev_type for
        // the first NumDeviceTypeAtoms names.
        InitAtoms();
        XInputExtensionInit();
    }
    void TearDown() override {
        CloseDownExtensions();
        FreeAllAtoms();
        CoreFixture::TearDown();
    }
    // Looks the extension up afresh on each call, since closing down and registering again may
    // give another entry; 15 is the length of the name.
    static Extension* Registered() {
        int i = FindExtension("XInputExtension", 15);
        return i < 0 ? nullptr : extensions[i];
    }
};

TEST_F(XInputTest, MasksAndClassRowsInTheirOrder) {
    // Event codes by offset from the first event, or class types.
    struct Row {
        Mask mask;
        int type;
        // True: type is an offset to add to eventBase. False: type is compared as it stands.
        bool eventCode;
        bool propagates;
    };
    // A row's position is also its index in EventInfo, so the order matters. Masks may repeat:
    // offsets 8 and 9 share 0x10.
    const Row rows[] = {
        {0x1, 1, true, true},       {0x2, 2, true, true},       {0x4, 3, true, true},
        {0x8, 4, true, true},       {0x10, 8, true, true},      {0x10, 9, true, true},
        {0x20, 10, true, false},    {0x40, 5, true, true},      {0x80, 0, false, false},
        {0x100, 1, false, false},   {0x200, 2, false, false},   {0x400, 3, false, false},
        {0x800, 4, false, false},   {0x1000, 5, false, false},  {0x2000, 6, false, false},
        {0x4000, 6, true, false},   {0x4000, 7, true, false},   {0x8000, 11, true, false},
        {0x10000, 12, true, false}, {0x20000, 7, false, false}, {0x40000, 8, false, false},
        {0, 9, false, false},
    };
    Extension* ext = Registered();
    ASSERT_TRUE(ext);
    // Fatal on a mismatch, because the loop indexes EventInfo by the rows listed here.
    ASSERT_EQ(ExtEventIndex, static_cast<int>(std::size(rows)));
    for (std::size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(i);
        // Row 4 expects eventBase + 8, while row 8 expects plain 0.
        int type = rows[i].eventCode ? ext->eventBase + rows[i].type : rows[i].type;
        EXPECT_EQ(EventInfo[i].mask, rows[i].mask);
        EXPECT_EQ(EventInfo[i].type, type);
        // filters is indexed by event code; a class type used as an index would read the entry of
        // some unrelated event.
        if (rows[i].eventCode) {
            EXPECT_EQ(filters[static_cast<std::size_t>(type)], rows[i].mask);
        }
        EXPECT_EQ((ExtPropagateMask[3] & rows[i].mask) != 0, rows[i].propagates);
    }
    // The union of the row masks: 19 separate bits, 0x1 up to 0x40000.
    EXPECT_EQ(ExtValidMasks[0], 0x7FFFFu);
    EXPECT_EQ(ExtExclusiveMasks[19], 0x20000u);
    EXPECT_EQ(DeviceButtonGrabMask, 0x20000u);
}

// The codes are globals that registration shifts by the extension's bases. Closing down has to put
// back the bare offsets (0 for BadDevice, 1 for DeviceKeyPress), or the second pass would find a
// base added twice.
TEST_F(XInputTest, ErrorCodesAreRebasedInEveryGeneration) {
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        Extension* ext = Registered();
        ASSERT_TRUE(ext);
        EXPECT_EQ(BadDevice, ext->errorBase);
        EXPECT_EQ(BadClass, ext->errorBase + 4);
        EXPECT_EQ(DeviceKeyPress, ext->eventBase + 1);
        EXPECT_EQ(DeviceOwnerGrabButtonMask, 0x40000u);
        CloseDownExtensions();
        EXPECT_EQ(BadDevice, 0);
        EXPECT_EQ(DeviceKeyPress, 1);
        EXPECT_EQ(ExtEventIndex, 0);
        // Registers again for the next pass, and after the last one leaves TearDown an extension
        // to close.
        XInputExtensionInit();
    }
}

TEST_F(XInputTest, FifteenDeviceTypeAtoms) {
    for (int i = 0; i < NumDeviceTypes; i++) {
        const char* name = dev_type[i].name;
        // FALSE makes this a lookup that creates nothing, so a name registration did not intern
        // gives None, and its type must then be None too.
        Atom atom = MakeAtom(name, static_cast<unsigned>(std::strlen(name)), FALSE);
        EXPECT_EQ(atom != None, i < NumDeviceTypeAtoms) << name;
        EXPECT_EQ(dev_type[i].type, atom) << name;
    }
    EXPECT_STREQ(dev_type[15].name, "EYETRACKER");
    EXPECT_STREQ(dev_type[17].name, "FOOTMOUSE");
}

TEST_F(XInputTest, LookupFindsOnlyEnabledExtensionDevices) {
    // The global is about to point at locals of this test, so it is saved here and put back at the
    // end. The checks between are non-fatal, so that the restore is always reached.
    InputInfo saved = inputInfo;
    InputDevice keyboard{}, pointer{}, extension{}, disabled{};
    keyboard.id = 0;
    pointer.id = 1;
    extension.id = 2;
    disabled.id = 3;
    keyboard.next = &pointer;
    pointer.next = &extension;
    inputInfo = InputInfo{};
    inputInfo.devices = &keyboard;
    inputInfo.off_devices = &disabled;
    inputInfo.keyboard = &keyboard;
    inputInfo.pointer = &pointer;
    // Ids 0 and 1 are on the enabled list but are the core keyboard and pointer; 3 is only on
    // off_devices; 19 is on neither list.
    const struct {
        CARD8 id;
        InputDevice* found;
    } cases[] = {{0, nullptr}, {1, nullptr}, {2, &extension}, {3, nullptr}, {19, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(LookupDeviceIntRec(c.id), c.found) << int(c.id);
    inputInfo = saved;
}

// SendEvent is given the device itself, not an id, so the local one need not be linked into
// inputInfo.
TEST_F(XInputTest, SendingToAFocusOfNoneSendsNothing) {
    Client* client = NewClient(1);
    FocusClass focus{};
    focus.win = nullptr;
    InputDevice device{};
    device.id = 2;
    device.focus = &focus;
    xEvent event{};
    event.u.u.type = static_cast<CARD8>(DeviceKeyPress);
    EXPECT_EQ(SendEvent(client, &device, InputFocusDestination, TRUE, &event, 1, 1), Success);
    // Not marked as sent: it went nowhere.
    EXPECT_EQ(event.u.u.type, DeviceKeyPress);
}

// The extension's swap-table entry swaps the sequence number, the length and
// the head fields of each minor's reply; a minor without a reply writes
// nothing.
TEST_F(XInputTest, EachMinorsReplyIsSwappedByItsFields) {
    const struct {
        int minor;
        // Byte offsets from the start of the reply, for two-byte and four-byte fields.
        std::vector<int> fields16, fields32;
        bool writes;
    } cases[] = {
        {1, {8, 10}, {}, true}, {2, {}, {}, true},  {7, {8, 10}, {}, true},  {9, {8}, {}, true},
        {10, {}, {8}, true},    {13, {}, {}, true}, {20, {}, {8, 12}, true}, {22, {8}, {}, true},
        {30, {}, {}, true},     {35, {}, {}, true}, {4, {}, {}, false},      {36, {}, {}, false},
    };
    // Being fatal, this comes before Keep is installed, so a failure cannot leave the writer set
    // for later tests.
    ASSERT_EQ(ReplySwapVector[static_cast<std::size_t>(IReqCode)], SReplyIDispatch);
    Client* client = NewClient(1);
    client->swapped = TRUE;
    unconnectedWriter = Keep;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minor);
        CARD8 reply[32];
        for (int i = 0; i < 32; i++)
            reply[i] = static_cast<CARD8>(i + 1);
        // Byte 1 tells the swapper which minor's layout applies. It is set before expected is
        // copied, so both carry it.
        reply[1] = static_cast<CARD8>(c.minor);
        std::vector<CARD8> expected(reply, reply + 32);
        // Every byte differs from its neighbours, so a wrong offset or width shows. For minor 1,
        // bytes 2-3 go from 3, 4 to 4, 3, bytes 4-7 from 5, 6, 7, 8 to 8, 7, 6, 5, and the pairs
        // at 8 and 10 are reversed as well.
        auto reverse = [&](int at, int width) {
            std::reverse(expected.begin() + at, expected.begin() + at + width);
        };
        reverse(2, 2);
        reverse(4, 4);
        for (int at : c.fields16)
            reverse(at, 2);
        for (int at : c.fields32)
            reverse(at, 4);
        written.clear();
        SReplyIDispatch(client, 32, reply);
        EXPECT_EQ(written, c.writes ? expected : std::vector<CARD8>{});
    }
    unconnectedWriter = nullptr;
}

} // namespace
