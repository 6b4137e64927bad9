// The keyboard map reply's sections on the display layer's keyboard: the
// sizer and the writer agree for every part and byte order, and parts the
// description lacks are dropped.
#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "core/input/devices.h"
#include "core/input/xkbhooks.h"
#include "core/swap/swap.h"
#include "unit/core/server_fixture.h"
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

} // namespace
