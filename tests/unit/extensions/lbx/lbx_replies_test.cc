// The keyboard replies a proxy asks for, in both byte orders, when no tag
// can be kept for them: the head, then the whole map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/protocol.h"
#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/input/devices.h"
#include "core/input/inputstr.h"
#include "extensions/lbx/lbxproxy.h"
#include "extensions/lbx/lbxtags.h"
#include "os/io.h"

namespace {

std::vector<unsigned char> written;

constexpr int MinKey = 8, MaxKey = 15, Width = 20;
constexpr int KeysPerModifier = 40;

class LbxKeyboardRepliesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        written.clear();
        unconnectedWriter = [](Client*, int count, const char* data) {
            written.insert(written.end(), data, data + count);
            return count;
        };
        for (int i = 0; i < static_cast<int>(std::size(syms)); i++)
            syms[i] = 0x01020300u + static_cast<KeySym>(i);
        for (int i = 0; i < static_cast<int>(std::size(modmap)); i++)
            modmap[i] = static_cast<KeyCode>(i);
        key.curKeySyms = KeySyms{syms, MinKey, MaxKey, Width};
        key.modifierKeyMap = modmap;
        key.maxKeysPerModifier = KeysPerModifier;
        keyboard.key = &key;
        inputInfo.keyboard = &keyboard;
        proxy.pid = 1;
        rec.client = &client;
        rec.proxy = &proxy;
        client.index = 3;
        client.sequence = 0x1234;
        client.clientState = ClientStateRunning;
        client.requestBuffer = request;
        client.reqLen = 2;
        lbxClients[client.index] = &rec;
        // Every map is too big to be kept as a tag while memory is short.
        saved = XallocFailureHook;
        XallocFailureHook = [](unsigned long) { return true; };
    }
    void TearDown() override {
        XallocFailureHook = saved;
        lbxClients[client.index] = nullptr;
        inputInfo.keyboard = nullptr;
        unconnectedWriter = nullptr;
    }

    CARD32 Word(std::size_t at) const {
        CARD32 v;
        std::memcpy(&v, written.data() + at, 4);
        return client.swapped ? __builtin_bswap32(v) : v;
    }
    CARD16 Half(std::size_t at) const {
        CARD16 v;
        std::memcpy(&v, written.data() + at, 2);
        return client.swapped ? __builtin_bswap16(v) : v;
    }

    KeySym syms[(MaxKey - MinKey + 1) * Width]{};
    KeyCode modmap[NumModifiers * KeysPerModifier]{};
    KeyClass key{};
    InputDevice keyboard{};
    LbxProxy proxy{};
    LbxClient rec{};
    Client client{};
    CARD8 request[8]{};
    bool (*saved)(unsigned long) = nullptr;
};

TEST_F(LbxKeyboardRepliesTest, KeyboardMappingIsWholeInEitherOrder) {
    for (Bool swapped : {FALSE, TRUE}) {
        client.swapped = swapped;
        written.clear();
        request[4] = MinKey;
        request[5] = MaxKey - MinKey + 1;
        ASSERT_EQ(Success, ProcLbxGetKeyboardMapping(&client)) << swapped;
        const std::size_t n = std::size(syms);
        ASSERT_EQ(32 + 4 * n, written.size()) << swapped;
        EXPECT_EQ(X_Reply, written[0]);
        EXPECT_EQ(Width, written[1]);
        EXPECT_EQ(0x1234, Half(2));
        EXPECT_EQ(n, Word(4));
        EXPECT_EQ(0u, Word(8)) << "no tag";
        for (std::size_t i = 0; i < n; i++)
            ASSERT_EQ(syms[i], Word(32 + 4 * i)) << swapped << " " << i;
        // The map itself is left as it was.
        EXPECT_EQ(0x01020300u, syms[0]);
    }
}

TEST_F(LbxKeyboardRepliesTest, ModifierMappingIsWholeInEitherOrder) {
    for (Bool swapped : {FALSE, TRUE}) {
        client.swapped = swapped;
        written.clear();
        ASSERT_EQ(Success, ProcLbxGetModifierMapping(&client)) << swapped;
        const std::size_t n = std::size(modmap);
        ASSERT_EQ(32 + n, written.size()) << swapped;
        EXPECT_EQ(X_Reply, written[0]);
        EXPECT_EQ(KeysPerModifier, written[1]);
        EXPECT_EQ(0x1234, Half(2));
        EXPECT_EQ(n / 4, Word(4));
        EXPECT_EQ(0u, Word(8));
        EXPECT_EQ(0, std::memcmp(written.data() + 32, modmap, n)) << swapped;
    }
}

} // namespace
