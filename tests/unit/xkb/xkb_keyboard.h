// A core keyboard device with a key class and keyboard feedback, and a
// keyboard description hung off it: the required types, controls, client
// and server maps and a compatibility map.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/input/devices.h"
#include "xkb/xkballoc.h"
#include "xkb/xkbdevice.h"
#include "xkb/xkbmisc.h"
#include "xkb/xkbsrv.h"

namespace xkbtest {

// Treats DeviceOn as on and every other request as off, and reports success, so no request to this
// device fails here.
inline int NoProc(InputDevice* device, int what) {
    device->on = what == DeviceOn;
    return Success;
}
inline void NoBell(int, InputDevice*, pointer, int) {}

class KeyboardFixture : public ::testing::Test {
  protected:
    static constexpr int MinKey = 8;
    static constexpr int MaxKey = 40;

    void SetUp() override {
        // saved_ is taken after the hooks are installed, so TearDown restores xkbLaterProcs as it
        // stood at that point and undoes just what a test changed.
        XkbInstallHooks();
        inputInfo = InputInfo{};
        saved_ = xkbLaterProcs;
        dev = AddInputDevice(NoProc, TRUE);
        ASSERT_NE(dev, nullptr);
        // Two columns for each of the 33 keycodes make 66 entries, zeroed and therefore NoSymbol.
        std::vector<KeySym> syms((MaxKey - MinKey + 1) * 2);
        KeySyms map{syms.data(), MinKey, MaxKey, 2};
        ASSERT_TRUE(InitKeyboardDeviceStruct(dev, &map, nullptr, NoBell, nullptr));
        _RegisterKeyboardDevice(dev);
        xkb = SrvXkbAllocKeyboard();
        // The range has to be set before the maps, whose allocation refuses symbols for a keyboard
        // without legal keycodes.
        xkb->minKeyCode = MinKey;
        xkb->maxKeyCode = MaxKey;
        ASSERT_EQ(SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, XkbNumRequiredTypes), Success);
        ASSERT_EQ(SrvXkbInitCanonicalKeyTypes(xkb, 0xf, -1), Success);
        ASSERT_EQ(SrvXkbAllocServerMap(xkb, XkbAllServerInfoMask, 0), Success);
        ASSERT_EQ(SrvXkbAllocControls(xkb, ~0u), Success);
        ASSERT_EQ(SrvXkbAllocIndicatorMaps(xkb), Success);
        ASSERT_EQ(SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, 8), Success);
        xkb->controls->numGroups = 1;
        xkbi = XcallocArray<XkbKeyboardServerInfo>(1);
        xkbi->description = xkb;
        xkbi->device = dev;
        // From here on the device leads to the description through xkbInfo; TearDown releases
        // neither xkb nor xkbi itself and just closes the devices.
        dev->key->xkbInfo = xkbi;
        dev->inited = TRUE;
    }
    void TearDown() override {
        CloseDownDevices();
        xkbLaterProcs = saved_;
    }

    XkbClientMap* cm() const { return xkb->clientMap; }
    XkbServerMap* sm() const { return xkb->serverMap; }
    // Returns a copy, which stays valid when a later resize moves the symbol store.
    std::vector<KeySym> Syms(int key) const {
        const KeySym* s = XkbKeySymsPtr(xkb, key);
        return {s, s + XkbKeyNumSyms(xkb, key)};
    }
    // Sets the core map's row of key (width columns) as a mapping request
    // would.
    void SetCoreRows(int first, int width, const std::vector<KeySym>& rows) {
        // The last keycode follows from the number of rows: 6 symbols at width 2 from key 10 give
        // 10 + 3 - 1 = 12. width must not be 0.
        KeySyms src{const_cast<KeySym*>(rows.data()), static_cast<KeyCode>(first),
                    static_cast<KeyCode>(first + rows.size() / width - 1), width};
        ASSERT_TRUE(SetKeySymsMap(&dev->key->curKeySyms, &src));
    }
    std::vector<KeySym> CoreRow(int key) const {
        const KeySyms& k = dev->key->curKeySyms;
        // Rows lie one after another from the map's lowest keycode, so key must be within the
        // map's range.
        const KeySym* r = k.map + (key - k.minKeyCode) * k.mapWidth;
        return {r, r + k.mapWidth};
    }
    // Fills the next interpretation and counts it. SetUp asks for 8, so a test must stay within
    // that; the reference points into the array and does not outlive a reallocation.
    XkbSymInterpret& AddInterp(KeySym sym, CARD8 match, CARD8 mods, CARD8 actionType) {
        XkbSymInterpret& si = xkb->compatMap->symInterpret[xkb->compatMap->numSI++];
        si = XkbSymInterpret{};
        si.sym = sym;
        si.match = match;
        si.mods = mods;
        si.virtualMod = XkbNoModifier;
        si.action.any.type = actionType;
        return si;
    }
    // Gives key one group of type `type` with these symbols.
    void SetKey(int key, int type, std::vector<KeySym> syms, int groups = 1) {
        int types[4] = {type, type, type, type};
        ASSERT_EQ(SrvXkbChangeTypesOfKey(xkb, key, groups, XkbAllGroupsMask, types, nullptr),
                  Success);
        // Fetched after the type change, which can move the key's symbols. syms must not hold more
        // entries than the key now has.
        KeySym* area = XkbKeySymsPtr(xkb, key);
        for (size_t i = 0; i < syms.size(); i++)
            area[i] = syms[i];
    }

    InputDevice* dev = nullptr;
    XkbKeyboard* xkb = nullptr;
    XkbKeyboardServerInfo* xkbi = nullptr;
    XkbLaterProcs saved_{};
};

} // namespace xkbtest
