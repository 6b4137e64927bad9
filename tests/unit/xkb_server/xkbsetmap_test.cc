// SetMap's radio-group table on the display layer's keyboard: it grows to
// the highest group index listed (without the allow-none bit) plus one,
// new records zeroed and old ones kept, and a table that cannot be made
// fails the request with the keyboard as it was.
#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/swap/swap.h"
#include "unit/core/server_fixture.h"
#include "xkb/xkbevents.h"
#include "xkb/xkbmapreply.h"
#include "xkb/xkbsrv.h"

namespace {

constexpr KeyCode Key = 38;

class SetMapRadioGroupsTest : public ServerFixture {
  protected:
    void SetUp() override {
        noXkbExtension = FALSE;
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(inputInfo.keyboard, nullptr);
        ASSERT_NE(inputInfo.keyboard->key, nullptr);
        xkbi = inputInfo.keyboard->key->xkbInfo;
        ASSERT_NE(xkbi, nullptr);
        server_.xkbClientFlags = XkbClientUsedExtension;
        server_.vMajor = 1;
    }
    void TearDown() override {
        ServerFixture::TearDown();
        noXkbExtension = TRUE;
    }
    // A SetMap of one key's behavior: a radio group with the given data.
    int SetRadioGroup(CARD8 data) {
        const XkbKeyboard* xkb = xkbi->description;
        std::memset(request_, 0, sizeof request_);
        request_[1] = 9;
        StoreAt<CARD16>(request_ + 2, sizeof request_ / 4);
        StoreAt<CARD16>(request_ + 4, 0x100); // the core keyboard
        StoreAt<CARD16>(request_ + 6, XkbKeyBehaviorsMask);
        request_[10] = xkb->minKeyCode;
        request_[11] = xkb->maxKeyCode;
        request_[22] = Key;
        request_[23] = 1;
        request_[24] = 1;
        request_[36] = Key;
        request_[37] = XkbKB_RadioGroup;
        request_[38] = data;
        server_.requestBuffer = request_;
        server_.reqLen = sizeof request_ / 4;
        return ProcXkbSetMap(&server_);
    }
    XkbBehavior Behavior() const { return xkbi->description->serverMap->behaviors[Key]; }

    XkbKeyboardServerInfo* xkbi = nullptr;
    alignas(4) CARD8 request_[40] = {};
};

TEST_F(SetMapRadioGroupsTest, TheTableGrowsToTheHighestIndexListed) {
    ASSERT_EQ(xkbi->numRadioGroups, 0);
    struct Step {
        CARD8 data;
        int records;
    };
    // Group 5 makes six; group 3 with allow-none fits them; group 7 with
    // allow-none makes eight, not the whole byte's 136.
    const Step steps[] = {{5, 6}, {0x83, 6}, {0x87, 8}};
    for (const Step& s : steps) {
        SCOPED_TRACE(int(s.data));
        if (xkbi->numRadioGroups) xkbi->radioGroups[2].currentDown = 50;
        ASSERT_EQ(SetRadioGroup(s.data), Success);
        EXPECT_EQ(Behavior().type, XkbKB_RadioGroup);
        EXPECT_EQ(Behavior().data, s.data);
        ASSERT_EQ(xkbi->numRadioGroups, s.records);
        for (int i = 0; i < s.records; i++)
            EXPECT_EQ(xkbi->radioGroups[i].currentDown, i == 2 && s.data != 5 ? 50 : 0) << i;
    }
}

TEST_F(SetMapRadioGroupsTest, ATableThatCannotBeMadeChangesNothing) {
    // Blocks of the 32-record table's size class (which nothing else the
    // request makes is in) fail once the free list holds none: take what
    // it holds.
    XallocFailureHook = [](unsigned long size) { return size > 24 && size <= 32; };
    std::vector<pointer> held;
    while (pointer p = Xalloc(32 * sizeof(XkbRadioGroup)))
        held.push_back(p);
    EXPECT_EQ(SetRadioGroup(0x9f), BadAlloc);
    XallocFailureHook = nullptr;
    for (pointer p : held)
        Xfree(p);
    EXPECT_EQ(xkbi->numRadioGroups, 0);
    EXPECT_EQ(Behavior().type, XkbKB_Default);
    ASSERT_EQ(SetRadioGroup(0x9f), Success);
    EXPECT_EQ(xkbi->numRadioGroups, 32);
}

} // namespace
