// A keymap as loaded, over the wire on a "+kb" server in both byte orders:
// the masks that follow the bound virtual modifiers (the keypad type's Num
// Lock entry, the Num Lock indicator) after start-up and after a keymap
// loaded by name, and core clients told of another client's SetMap.
#include <cstring>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;

// Reads a loaded keymap back over the wire and checks the modifier masks the server worked out
// from its virtual modifiers. Types and IndicatorMaps fetch the raw state, DecodeTypes turns the
// type list into structs, and ExpectNumLockMasks checks both, once on the start-up keymap and once
// on a keymap loaded by name. The last test changes one key with SetMap and looks at what a core
// client is told. As tests replace or edit the keymap, each starts a server of its own.
constexpr std::uint16_t CoreKbd = 0x100;
constexpr std::uint8_t MappingNotify = 34;
constexpr std::uint8_t Mod2 = 0x10, Shift = 0x01;
constexpr int KeypadType = 3, NumLockIndicator = 1;

// One key type of a GetMap reply.
struct KeyType {
    // mask is what the server matches against; realMods and vmods are what it was made from. The
    // tests below compare the three.
    std::uint8_t mask = 0, realMods = 0, levels = 0;
    std::uint16_t vmods = 0;
    struct Entry {
        bool active = false;
        std::uint8_t mask = 0, level = 0, realMods = 0;
        std::uint16_t vmods = 0;
    };
    std::vector<Entry> entries;
};

// Walks the type list of a GetMap reply that holds key types, which come first, right behind the
// 40-byte fixed part. Entries have different lengths, so a type can be reached only by going
// through those before it.
std::vector<KeyType> DecodeTypes(const wire::Message& m) {
    std::vector<KeyType> out;
    std::size_t at = 40;
    const int n = m.U8(15);
    for (int t = 0; t < n; t++) {
        KeyType type;
        type.mask = m.U8(at);
        type.realMods = m.U8(at + 1);
        type.vmods = m.U16(at + 2);
        type.levels = m.U8(at + 4);
        const int count = m.U8(at + 5);
        const bool preserve = m.U8(at + 6);
        at += 8;
        for (int e = 0; e < count; e++, at += 8)
            type.entries.push_back(
                {m.U8(at) != 0, m.U8(at + 1), m.U8(at + 2), m.U8(at + 3), m.U16(at + 4)});
        // Preserve data is four bytes per entry and follows all entries of the type. It is skipped
        // but must be counted: a type with 2 entries and preserve data takes 8 + 16 + 8 = 32
        // bytes.
        if (preserve) at += 4 * static_cast<std::size_t>(count);
        out.push_back(type);
    }
    return out;
}

wire::Bytes Unsequenced(wire::Bytes b) {
    if (b.size() >= 4) b[2] = b[3] = 0;
    return b;
}

// a_ uses the extension and core_ never asks for it, so the two are told of keymap changes in
// different ways.
class XkbLoadedKeymapTest : public ::testing::TestWithParam<ByteOrder> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start({"+kb"}));
        for (wiretest::Client* c : {&a_, &core_})
            ASSERT_TRUE(c->Open(server_.Display(), GetParam()));
        wire::Request q = a_.Make(98);
        q.Put16(9).Put16(0).PutString("XKEYBOARD").Pad();
        wire::Answer got = a_.Ask(q);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        wire::Request use = a_.Make(major_, 0);
        use.Put16(1).Put16(0);
        ASSERT_TRUE(a_.Ask(use).reply);
    }
    void TearDown() override { server_.Stop(); }

    std::vector<KeyType> Types() {
        wire::Request r = a_.Make(major_, 8);
        // Asks for the full list of key types and for no other part, so the range fields that
        // follow stay zero.
        r.Put16(CoreKbd).Put16(0x01).Put16(0);
        for (int i = 0; i < 8; i++)
            r.Put8(0);
        r.Put16(0);
        for (int i = 0; i < 6; i++)
            r.Put8(0);
        r.Put16(0);
        wire::Answer got = a_.Ask(r);
        EXPECT_TRUE(got.reply);
        // A missing reply gives an empty list, and the size check in ExpectNumLockMasks then stops
        // before indexing it.
        return got.reply ? DecodeTypes(*got.reply) : std::vector<KeyType>{};
    }
    wire::Bytes IndicatorMaps() {
        wire::Request r = a_.Make(major_, 13);
        r.Put16(CoreKbd).Put16(0).Put32(0xffffffff);
        // The sequence number is blanked because the result is compared with that of a later call.
        return Unsequenced(wiretest::ReplyBytes(a_, r));
    }
    // Every mask of the keymap that names Num Lock carries Mod2.
    void ExpectNumLockMasks() {
        std::vector<KeyType> types = Types();
        ASSERT_GT(types.size(), static_cast<std::size_t>(KeypadType));
        const KeyType& keypad = types[KeypadType];
        // 0x01 | 0x10 = 0x11: Shift is a real modifier of the type, and Mod2 must have come in
        // through the Num Lock binding.
        EXPECT_EQ(keypad.mask, Shift | Mod2);
        int numLockEntries = 0;
        for (const KeyType::Entry& e : keypad.entries) {
            // Entries without virtual modifiers, such as one for Shift alone, have nothing to be
            // worked out.
            if (!e.vmods) continue;
            numLockEntries++;
            EXPECT_TRUE(e.active);
            EXPECT_EQ(e.mask, e.realMods | Mod2);
        }
        EXPECT_EQ(numLockEntries, 1);
        // No type keeps an entry whose virtual modifiers are bound but
        // left out of its mask.
        for (std::size_t t = 0; t < types.size(); t++)
            for (const KeyType::Entry& e : types[t].entries)
                if (e.vmods && e.active) {
                    // A mask equal to the real modifiers alone would mean that the virtual ones
                    // added nothing to it.
                    EXPECT_NE(e.mask, e.realMods) << "type " << t;
                }

        const wire::Bytes maps = IndicatorMaps();
        // 32 indicator maps of 12 bytes each follow the head, 416 bytes in all.
        ASSERT_EQ(maps.size(), 32u + 32 * 12);
        // Indicator 1 starts at 32 + 12 = 44, and its fifth byte, at 48, is the modifier mask.
        EXPECT_EQ(maps[32 + 12 * NumLockIndicator + 4], Mod2) << "Num Lock indicator";
        // A map rewritten with its own value changes no other map.
        wire::Request set = a_.Make(major_, 14);
        set.Put16(CoreKbd).Put16(0).Put32(1u << 31);
        // Map 31 is bytes 404 to 415 of the reply. It can be sent back unconverted because the
        // same client, and so the same byte order, is used both ways.
        set.PutBytes(wire::Bytes(maps.begin() + 32 + 12 * 31, maps.begin() + 32 + 12 * 32));
        EXPECT_FALSE(a_.Do(set));
        EXPECT_EQ(IndicatorMaps(), maps);
    }

    wiretest::ServerProcess server_;
    wiretest::Client a_, core_;
    std::uint8_t major_ = 0;
};

TEST_P(XkbLoadedKeymapTest, BoundVirtualModifiersAreInTheMasksAfterStartUp) {
    ExpectNumLockMasks();
}

TEST_P(XkbLoadedKeymapTest, BoundVirtualModifiersAreInTheMasksAfterALoadByName) {
    wire::Request r = a_.Make(major_, 23);
    r.Put16(CoreKbd).Put16(0).Put16(0).Put8(1).Put8(0);
    // German symbols and the other geometry give a keymap that differs from the one at start-up,
    // so the masks have to be worked out anew.
    for (const char* n : {"", "corvane(pc)", "corvane", "corvane", "pc+de", "corvane(pc105)"})
        r.Put8(static_cast<std::uint8_t>(std::strlen(n))).PutString(n);
    r.Pad();
    wire::Answer got = a_.Ask(r);
    ASSERT_TRUE(got.reply);
    // A keymap that failed to compile would leave the start-up one in place, and the mask checks
    // would then pass for the wrong reason.
    ASSERT_EQ(got.reply->U8(10), 1) << "loaded";
    ExpectNumLockMasks();
    // AltGr's action sets LevelThree, which its modifier map binds to Mod3.
    constexpr std::uint8_t AltGr = 113, SetMods = 1, Mod3 = 0x20;
    wire::Request acts = a_.Make(major_, 8);
    // Asks for the actions of one key only, AltGr, by its range of first key and count.
    acts.Put16(CoreKbd).Put16(0).Put16(0x10).Put8(0).Put8(0).Put8(0).Put8(0).Put8(AltGr).Put8(1);
    acts.Put8(0).Put8(0).Put16(0);
    for (int i = 0; i < 6; i++)
        acts.Put8(0);
    acts.Put16(0);
    wire::Answer a = a_.Ask(acts);
    ASSERT_TRUE(a.reply);
    ASSERT_EQ(a.reply->U8(40), 1) << "one action";
    // The count of one key is one byte at 40, padded to four, so its eight-byte action starts at
    // 44, with the type first and the mask at 46.
    EXPECT_EQ(a.reply->U8(44), SetMods);
    EXPECT_EQ(a.reply->U8(46), Mod3) << "the action's mask";
}

TEST_P(XkbLoadedKeymapTest, ACoreClientHearsOfAnotherClientsSetMap) {
    wiretest::Client ext;
    ASSERT_TRUE(ext.Open(server_.Display(), GetParam()));
    wire::Request use = ext.Make(major_, 0);
    use.Put16(1).Put16(0);
    // With UseExtension done, this client counts as one that knows the extension and, as checked
    // below, gets no MappingNotify.
    ASSERT_TRUE(ext.Ask(use).reply);
    constexpr std::uint8_t Key = 38;
    wire::Request get = a_.Make(major_, 8);
    get.Put16(CoreKbd).Put16(0).Put16(0x02).Put8(0).Put8(0).Put8(Key).Put8(1);
    get.Put8(0).Put8(0).Put8(0).Put8(0).Put16(0);
    for (int i = 0; i < 6; i++)
        get.Put8(0);
    get.Put16(0);
    wire::Answer m = a_.Ask(get);
    ASSERT_TRUE(m.reply);
    const std::uint8_t groupInfo = m.reply->U8(44), width = m.reply->U8(45);
    // width is a divisor in the loop below.
    ASSERT_GE(width, 1);
    // Clears notices that came earlier, so that the counts below are of this test's own changes.
    wiretest::TakeEvents(core_, MappingNotify);

    // New symbols for the key: the core client hears of that key alone.
    wire::Request set = a_.Make(major_, 9);
    set.Put16(CoreKbd).Put16(0x02).Put16(0).Put8(a_.setup.minKeycode).Put8(a_.setup.maxKeycode);
    // The low four bits of groupInfo are the number of groups. Width 2 and one group give 2
    // symbols, which the loop below fills with q and then Q.
    const std::uint16_t syms = static_cast<std::uint16_t>(width * (groupInfo & 0x0f));
    set.Put8(0).Put8(0).Put8(Key).Put8(1).Put16(syms);
    set.Put8(0).Put8(0).Put16(0);
    for (int i = 0; i < 12; i++)
        set.Put8(0);
    set.Put16(0);
    // The four type indexes, the group info and the width go back as they were read, so only the
    // symbols change.
    for (int i = 0; i < 4; i++)
        set.Put8(m.reply->U8(40 + i));
    set.Put8(groupInfo).Put8(width).Put16(syms);
    for (int i = 0; i < syms; i++)
        set.Put32(i % width == 0 ? 0x71 : 0x51);
    EXPECT_FALSE(a_.Do(set));
    std::vector<wire::Message> notes = wiretest::TakeEvents(core_, MappingNotify);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].U8(4), 1) << "keyboard";
    EXPECT_EQ(notes[0].U8(5), Key);
    EXPECT_EQ(notes[0].U8(6), 1);
    EXPECT_TRUE(wiretest::TakeEvents(ext, MappingNotify).empty()) << "extension clients";
    wire::Request core = core_.Make(101);
    core.Put8(Key).Put8(1).Put16(0);
    wire::Answer km = core_.Ask(core);
    ASSERT_TRUE(km.reply);
    // The core request sees the new first symbol too, so the change has reached the core mapping
    // and not only the notice.
    EXPECT_EQ(km.reply->U32(32), 0x71u);

    // A new modifier map entry: a modifier mapping notice.
    wire::Request mods = a_.Make(major_, 9);
    // 0x04 picks the modifier map alone; the ten zero bytes after the keycode range are the empty
    // ranges for types, symbols and actions.
    mods.Put16(CoreKbd).Put16(0x04).Put16(0).Put8(a_.setup.minKeycode).Put8(a_.setup.maxKeycode);
    for (int i = 0; i < 10; i++)
        mods.Put8(0);
    // behaviors, explicit: none; modifier map: the key alone; vmod map none.
    mods.Put8(0).Put8(0).Put8(0).Put8(0).Put8(0).Put8(0);
    mods.Put8(Key).Put8(1).Put8(1).Put8(0).Put8(0).Put8(0).Put16(0);
    // Puts the key on Mod4 (0x40); the entry is two bytes, and two more fill the word.
    mods.Put8(Key).Put8(0x40).Put16(0);
    EXPECT_FALSE(a_.Do(mods));
    notes = wiretest::TakeEvents(core_, MappingNotify);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].U8(4), 0) << "modifier";
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XkbLoadedKeymapTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) {
                             // Names the two runs LSB and MSB, where the default would be an
                             // index.
                             return info.param == ByteOrder::LSBFirst ? "LSB" : "MSB";
                         });

} // namespace
