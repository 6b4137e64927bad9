// The keyboard map reply's sections on the display layer's keyboard: the
// sizer and the writer agree for every part and byte order, and parts the
// description lacks are dropped; and SetMap's radio-group table.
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

class MapReplyTest : public ServerFixture {
  protected:
    void SetUp() override {
        noXkbExtension = FALSE;
        testing::internal::CaptureStderr();
        ServerFixture::SetUp();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(inputInfo.keyboard, nullptr);
        ASSERT_NE(inputInfo.keyboard->key, nullptr);
        ASSERT_NE(inputInfo.keyboard->key->xkbInfo, nullptr);
        xkb = inputInfo.keyboard->key->xkbInfo->description;
    }
    XkbMapReplyHeader Whole(CARD16 parts) const {
        XkbMapReplyHeader rep;
        rep.present = parts;
        rep.nTypes = xkb->clientMap->numTypes;
        const CARD8 keys = static_cast<CARD8>(XkbNumKeys(xkb));
        for (XkbMapRange* r :
             {&rep.syms, &rep.acts, &rep.behaviors, &rep.explicitKeys, &rep.modMap, &rep.vmodMap})
            *r = {xkb->minKeyCode, keys, 0};
        rep.virtualMods = 0xffff;
        return rep;
    }
    std::vector<CARD8> Write(const XkbMapReplyHeader& rep, std::size_t size, bool swap) const {
        std::vector<CARD8> out(size);
        EXPECT_EQ(XkbWriteMapSections(xkb, rep, out.data(), size, swap), size);
        return out;
    }

    XkbKeyboard* xkb = nullptr;
};

TEST_F(MapReplyTest, SizerAndWriterAgreeForEveryPart) {
    for (CARD16 part = 1; part <= 0x80; part = static_cast<CARD16>(part << 1)) {
        SCOPED_TRACE(part);
        XkbMapReplyHeader rep = Whole(part);
        const std::size_t size = XkbSizeMapSections(xkb, &rep);
        EXPECT_EQ(size % 4, 0u);
        EXPECT_EQ(rep.present, part);
        Write(rep, size, false);
        Write(rep, size, true);
    }
    XkbMapReplyHeader all = Whole(XkbMapAllParts);
    const std::size_t size = XkbSizeMapSections(xkb, &all);
    const std::vector<CARD8> native = Write(all, size, false);
    const std::vector<CARD8> swapped = Write(all, size, true);
    // The first type's virtual modifiers and the first key's first symbol
    // come swapped.
    EXPECT_EQ(LoadAt<CARD16>(swapped.data() + 2), Swap16(LoadAt<CARD16>(native.data() + 2)));
    std::size_t at = 0;
    for (int t = 0; t < all.nTypes; t++) {
        const XkbKeyType& type = xkb->clientMap->types[t];
        at += 8 + std::size_t{type.mapCount} * (type.preserve ? 12 : 8);
    }
    if (LoadAt<CARD16>(native.data() + at + 6) > 0) {
        EXPECT_EQ(LoadAt<CARD32>(swapped.data() + at + 8),
                  Swap32(LoadAt<CARD32>(native.data() + at + 8)));
    }
    // A buffer one word short is never written past.
    std::vector<CARD8> small(size - 4);
    EXPECT_EQ(XkbWriteMapSections(xkb, all, small.data(), small.size(), false), size);
}

TEST_F(MapReplyTest, AbsentComponentsDropTheirParts) {
    XkbServerMap* server = xkb->serverMap;
    xkb->serverMap = nullptr;
    XkbMapReplyHeader rep = Whole(XkbMapAllParts);
    const std::size_t size = XkbSizeMapSections(xkb, &rep);
    xkb->serverMap = server;
    EXPECT_EQ(rep.present, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask);
    EXPECT_EQ(rep.acts.count, 0);
    EXPECT_EQ(rep.behaviors.first, 0);
    EXPECT_EQ(rep.virtualMods, 0);
    xkb->serverMap = nullptr;
    Write(rep, size, false);
    xkb->serverMap = server;

    XkbMapReplyHeader empty = Whole(XkbKeySymsMask | XkbVirtualModsMask);
    empty.syms.count = 0;
    empty.virtualMods = 0;
    EXPECT_EQ(XkbSizeMapSections(xkb, &empty), 0u);
    EXPECT_EQ(empty.present, 0);
}

constexpr KeyCode Key = 38;

// SetMap's radio-group table: it grows to the highest group index listed
// (without the allow-none bit) plus one, new records zeroed and old ones
// kept, and a table that cannot be made fails the request with the
// keyboard as it was.
class SetMapRadioGroupsTest : public MapReplyTest {
  protected:
    void SetUp() override {
        MapReplyTest::SetUp();
        xkbi = inputInfo.keyboard->key->xkbInfo;
        server_.xkbClientFlags = XkbClientUsedExtension;
        server_.vMajor = 1;
    }
    // A SetMap of one key's behavior: a radio group with the given data.
    int SetRadioGroup(CARD8 data) {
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
    XkbBehavior Behavior() const { return xkb->serverMap->behaviors[Key]; }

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
