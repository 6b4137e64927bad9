// XKEYBOARD's keyboard map requests over the wire on a "+kb" server, in
// both byte orders: GetMap's header and sections decoded and compared with
// the core keyboard and modifier mappings, and its errors; SetMap's changes
// and notifications, each of its refusals leaving the map as it was, and
// the same map from a SetMap of either byte order.
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "requests.h"

namespace {

using wire::ByteOrder;

// Error codes of the core X11 protocol, compared with the code in the server's error messages.
constexpr int BadValue = 2, BadMatch = 8, BadAlloc = 11, BadLength = 16;
// The XKEYBOARD device spec for "the core keyboard", used in place of a real device id so the
// tests need not look one up.
constexpr std::uint16_t CoreKbd = 0x100;

// Rounds up to a multiple of four by adding 3 and clearing the low two bits: 5 becomes 8, 8 stays
// 8 and 0 stays 0, so an empty section takes no padding.
std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// A GetMap request's fields after the device, request order.
struct MapAsk {
    // Both masks use the same part bits: 0x01 types, 0x02 symbols, 0x04 modifier map, 0x08
    // explicit, 0x10 actions, 0x20 behaviors, 0x40 virtual modifiers, 0x80 virtual modifier map. A
    // part named in full comes whole; one in partial comes for the first and count given below.
    // Naming a part in both is refused with BadMatch.
    std::uint16_t full = 0, partial = 0;
    std::uint8_t firstType = 0, nTypes = 0;
    std::uint8_t firstSym = 0, nSyms = 0, firstAct = 0, nActs = 0, firstBehavior = 0,
                 nBehaviors = 0;
    std::uint16_t vmods = 0;
    std::uint8_t firstExplicit = 0, nExplicit = 0, firstModMap = 0, nModMap = 0, firstVModMap = 0,
                 nVModMap = 0;
};

// One key's symbols section entry.
struct KeySyms {
    std::uint8_t ktIndex[4] = {};
    // The low four bits of groupInfo are the number of groups. The entry holds groups times width
    // symbols, group after group.
    std::uint8_t groupInfo = 0, width = 0;
    std::vector<std::uint32_t> syms;
};

// The decoded reply: the header's ranges and the sections' contents.
struct MapReply {
    std::uint8_t minKey = 0, maxKey = 0, firstType = 0, nTypes = 0, totalTypes = 0;
    std::uint16_t present = 0, totalSyms = 0, totalActs = 0, vmods = 0;
    std::uint8_t firstSym = 0, nSyms = 0, firstAct = 0, nActs = 0;
    // Each row is first key, number of keys, number of entries. The entries are sparse, so the
    // third number, not the second, says how many to read.
    std::uint8_t range[4][3] = {}; // behaviors, explicit, modifier map, vmod map
    std::vector<std::uint8_t> typeLevels;
    std::map<int, KeySyms> syms;
    std::vector<std::uint8_t> actCounts;
    std::size_t actionBytes = 0;
    std::map<int, std::pair<int, int>> behaviors;
    std::vector<std::uint8_t> vmodReals;
    std::map<int, int> explicitKeys, modMap, vmodMap;
    std::size_t consumed = 0;
};

// Reads the fixed 40-byte header, then walks the sections with one cursor in the order the
// protocol lays them out. No section carries its own offset, so a wrong size for one shifts all
// that follow; the caller compares consumed with the message size to catch that. The message must
// be a GetMap reply.
MapReply Decode(const wire::Message& m) {
    MapReply r;
    r.minKey = m.U8(10);
    r.maxKey = m.U8(11);
    r.present = m.U16(12);
    r.firstType = m.U8(14);
    r.nTypes = m.U8(15);
    r.totalTypes = m.U8(16);
    r.firstSym = m.U8(17);
    r.totalSyms = m.U16(18);
    r.nSyms = m.U8(20);
    r.firstAct = m.U8(21);
    r.totalActs = m.U16(22);
    r.nActs = m.U8(24);
    // Four triples of bytes at 25 to 36, in the order behaviors, explicit, modifier map, virtual
    // modifier map. Byte 37 is padding before the 16-bit mask at 38.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            r.range[i][j] = m.U8(25 + 3 * i + j);
    r.vmods = m.U16(38);
    std::size_t at = 40;
    for (int t = 0; t < r.nTypes; t++) {
        r.typeLevels.push_back(m.U8(at + 4));
        const std::size_t count = m.U8(at + 5);
        const bool preserve = m.U8(at + 6);
        // A type is 8 bytes plus 8 for each map entry, and 4 more for each entry when preserve
        // data follows. Two entries with preserves take 8 + 2 * 12 = 32 bytes.
        at += 8 + count * (preserve ? 12 : 8);
    }
    for (int k = 0; k < r.nSyms; k++) {
        KeySyms& s = r.syms[r.firstSym + k];
        for (int g = 0; g < 4; g++)
            s.ktIndex[g] = m.U8(at + g);
        s.groupInfo = m.U8(at + 4);
        s.width = m.U8(at + 5);
        // The entry's own symbol count moves the cursor, not groups times width, so a reply where
        // the two disagree still decodes.
        const std::size_t n = m.U16(at + 6);
        at += 8;
        for (std::size_t i = 0; i < n; i++, at += 4)
            s.syms.push_back(m.U32(at));
    }
    // One count byte for each key, padded to four, then 8 bytes for each action. With counts 1, 0,
    // 2, 0, 0 the counts take 8 bytes and the actions 24. A key without actions still has its zero
    // count byte.
    if (r.present & 0x10) {
        std::size_t sum = 0;
        for (int k = 0; k < r.nActs; k++) {
            r.actCounts.push_back(m.U8(at + k));
            sum += m.U8(at + k);
        }
        at += Pad4(r.nActs);
        r.actionBytes = 8 * sum;
        at += r.actionBytes;
    }
    // An entry is four bytes: key, behavior type, data and one of padding. No padding step is
    // needed after this list.
    for (int i = 0; i < r.range[0][2]; i++, at += 4)
        r.behaviors[m.U8(at)] = {m.U8(at + 1), m.U8(at + 2)};
    // The section holds one byte for each bit set in vmods, lowest bit first, so a mask of 0x8003
    // gives three bytes and one of padding. Padding is measured from 40, the end of the header.
    if (r.present & 0x40) {
        for (int i = 0; i < 16; i++)
            if (r.vmods & (1u << i)) r.vmodReals.push_back(m.U8(at++));
        at = 40 + Pad4(at - 40);
    }
    // Explicit and modifier map entries are two bytes each, so an odd number of them leaves two
    // bytes of padding. Three entries end 6 bytes in and the next section starts at 8.
    for (int i = 0; i < r.range[1][2]; i++, at += 2)
        r.explicitKeys[m.U8(at)] = m.U8(at + 1);
    at = 40 + Pad4(at - 40);
    for (int i = 0; i < r.range[2][2]; i++, at += 2)
        r.modMap[m.U8(at)] = m.U8(at + 1);
    at = 40 + Pad4(at - 40);
    // These entries are four bytes, with the 16-bit virtual modifier mask after a padding byte.
    // That mask is the one value in the lists that depends on byte order.
    for (int i = 0; i < r.range[3][2]; i++, at += 4)
        r.vmodMap[m.U8(at)] = m.U16(at + 2);
    r.consumed = at;
    return r;
}

// A SetMap request's fields after the device, request order.
struct SetAsk {
    // Here present says which sections follow, with the same part bits as GetMap. Bit 0x01 of
    // flags resizes the type list, so that it ends after the last type given.
    std::uint16_t present = 0, flags = 0;
    std::uint8_t minKey = 0, maxKey = 0, firstType = 0, nTypes = 0, firstSym = 0, nSyms = 0;
    std::uint16_t totalSyms = 0;
    std::uint8_t firstAct = 0, nActs = 0;
    std::uint16_t totalActs = 0;
    std::uint8_t lists[4][3] = {}; // behaviors, explicit, modifier map, vmod map
    std::uint16_t vmods = 0;
};

// The server is started once for the suite, while a_ is opened anew for each test. Nothing here
// puts the map back after a test, so a test must not count on an untouched map: key ranges and the
// number of types are read from the server when needed.
class XkbMapRequestsTest : public wiretest::ServerSuite {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        ASSERT_TRUE(server_->Start({"+kb"}));
    }
    // QueryExtension (98) gives the extension's major opcode and first event code, which the
    // server assigns at run time. UseExtension must then succeed before this client sends other
    // XKEYBOARD requests.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(a_));
        wire::Request q = a_.Make(98);
        const std::string name = "XKEYBOARD";
        q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
        wire::Answer got = a_.Ask(q);
        ASSERT_TRUE(got.reply && got.reply->U8(8));
        major_ = got.reply->U8(9);
        event_ = got.reply->U8(10);
        wire::Request use = a_.Make(major_, 0);
        use.Put16(1).Put16(0);
        ASSERT_TRUE(a_.Ask(use).reply);
    }
    // The request is 28 bytes with its header. Passing c builds it for another client, in that
    // client's byte order; it must then be sent through the same client. The default is a_.
    wire::Request GetMap(const MapAsk& k, const wiretest::Client* c = nullptr) const {
        wire::Request r = (c ? *c : a_).Make(major_, 8);
        r.Put16(CoreKbd).Put16(k.full).Put16(k.partial).Put8(k.firstType).Put8(k.nTypes);
        r.Put8(k.firstSym).Put8(k.nSyms).Put8(k.firstAct).Put8(k.nActs);
        r.Put8(k.firstBehavior).Put8(k.nBehaviors).Put16(k.vmods);
        r.Put8(k.firstExplicit).Put8(k.nExplicit).Put8(k.firstModMap).Put8(k.nModMap);
        r.Put8(k.firstVModMap).Put8(k.nVModMap).Put16(0);
        return r;
    }
    // An error fails the test without stopping it and prints the error's value. The result is then
    // empty, so callers assert on it before reading.
    std::optional<wire::Message> Ask(const MapAsk& k) {
        wire::Answer got = a_.Ask(GetMap(k));
        EXPECT_TRUE(got.reply) << (got.error ? std::to_string(got.error->BadValue()) : "");
        return got.reply;
    }

    // A SetMap header; the sections follow.
    wire::Request SetMap(wiretest::Client& c, const SetAsk& s) const {
        // The fields fill 36 bytes, a multiple of four, so the sections appended by the caller
        // start aligned. The counts in s are written as given and not checked against what is
        // appended, which lets the tests send headers that disagree with their sections.
        wire::Request r = c.Make(major_, 9);
        r.Put16(CoreKbd).Put16(s.present).Put16(s.flags).Put8(s.minKey).Put8(s.maxKey);
        r.Put8(s.firstType).Put8(s.nTypes).Put8(s.firstSym).Put8(s.nSyms).Put16(s.totalSyms);
        r.Put8(s.firstAct).Put8(s.nActs).Put16(s.totalActs);
        for (int i = 0; i < 4; i++)
            r.Put8(s.lists[i][0]).Put8(s.lists[i][1]).Put8(s.lists[i][2]);
        r.Put16(s.vmods);
        return r;
    }
    // SetMap can change the keyboard's keycode range, so a request that means to leave it alone
    // has to repeat the present one. The range comes from a_'s connection setup, and the zeros of
    // a default SetAsk would name another.
    SetAsk Range() const {
        SetAsk s;
        s.minKey = a_.setup.minKeycode;
        s.maxKey = a_.setup.maxKeycode;
        return s;
    }
    // The whole map, after the sequence number.
    wire::Bytes WholeMap() {
        MapAsk all;
        all.full = 0xff;
        std::optional<wire::Message> m = Ask(all);
        // The first four bytes go because the sequence number differs in each reply and would make
        // equal maps compare unequal. Offsets in the result are therefore four less than in the
        // reply: the key range is at 6 and 7, the type total at 12 and the symbol total at 14. A
        // failed request gives an empty result, so callers check for that before comparing.
        return m ? wire::Bytes(m->Raw().begin() + 4, m->Raw().end()) : wire::Bytes{};
    }
    // Each client negotiates the extension for itself; a_ doing so in SetUp does not cover the
    // others. The assertion only leaves this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void UseXkb(wiretest::Client& c) const {
        wire::Request use = c.Make(major_, 0);
        use.Put16(1).Put16(0);
        ASSERT_TRUE(c.Ask(use).reply);
    }

    wiretest::Client a_;
    std::uint8_t major_ = 0, event_ = 0;
};

TEST_P(XkbMapRequestsTest, FullMapAgreesWithTheCoreMappings) {
    MapAsk full;
    full.full = 0xff;
    std::optional<wire::Message> m = Ask(full);
    ASSERT_TRUE(m);
    const MapReply r = Decode(*m);
    const std::uint8_t minKey = a_.setup.minKeycode, maxKey = a_.setup.maxKeycode;
    // Both ends count: keys 8 to 240 are 233 keys.
    const int keys = maxKey - minKey + 1;
    EXPECT_EQ(r.minKey, minKey);
    EXPECT_EQ(r.maxKey, maxKey);
    EXPECT_EQ(r.present, 0xff);
    EXPECT_EQ(r.consumed, m->Size()) << "sections fill the reply exactly";
    // The reply length counts four-byte units past the first 32 bytes, so a bare 40-byte reply has
    // length 2.
    EXPECT_EQ(m->ReplyLength(), (m->Size() - 32) / 4);
    EXPECT_EQ(r.firstType, 0);
    EXPECT_EQ(r.nTypes, r.totalTypes);
    // XKEYBOARD requires four types at the start of the list; the first two are recognized here by
    // their level counts.
    EXPECT_GE(r.nTypes, 4);
    EXPECT_EQ(r.typeLevels[0], 1) << "ONE_LEVEL";
    EXPECT_EQ(r.typeLevels[1], 2) << "TWO_LEVEL";
    EXPECT_EQ(r.firstSym, minKey);
    EXPECT_EQ(r.nSyms, keys);
    EXPECT_EQ(r.nActs, keys);
    EXPECT_EQ(r.actCounts.size(), static_cast<std::size_t>(keys));
    // The header's totals must equal the sums over the keys, counted separately here from the
    // decoded sections.
    std::size_t symTotal = 0, actTotal = 0;
    for (const auto& [key, s] : r.syms)
        symTotal += s.syms.size();
    for (std::uint8_t c : r.actCounts)
        actTotal += c;
    EXPECT_EQ(r.totalSyms, symTotal);
    EXPECT_EQ(r.totalActs, actTotal);
    EXPECT_EQ(r.vmodReals.size(), 16u) << "all sixteen virtual modifiers";
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(r.range[i][0], minKey);
        EXPECT_EQ(r.range[i][1], keys);
    }
    for (const auto& [key, b] : r.behaviors)
        EXPECT_NE(b.first, 0) << "only non-zero behaviors are listed, key " << key;

    // The core keyboard mapping gives each one-group key's levels.
    wire::Request core = a_.Make(101);
    core.Put8(minKey).Put8(static_cast<std::uint8_t>(keys)).Put16(0);
    wire::Answer km = a_.Ask(core);
    ASSERT_TRUE(km.reply);
    const int perKey = km.reply->ReplyData();
    int compared = 0;
    for (const auto& [key, s] : r.syms) {
        // Keys of several groups are skipped. The core mapping places group two in its third and
        // fourth columns, so only the first two columns can be compared directly with a single
        // group's levels.
        if ((s.groupInfo & 0x0f) != 1) continue;
        for (int level = 0; level < s.width && level < 2 && level < perKey; level++) {
            // The core reply is a table of perKey symbols for each key, starting at minKey. With a
            // first key of 8 and 7 symbols a key, level 1 of key 38 is at 32 + 4 * (30 * 7 + 1) =
            // 876.
            EXPECT_EQ(s.syms[level], km.reply->U32(32 + 4 * ((key - minKey) * perKey + level)))
                << "key " << key << " level " << level;
            compared++;
        }
    }
    // Guards against a loop that skipped nearly everything and so proved nothing.
    EXPECT_GT(compared, 40);

    // The core modifier mapping lists the keys of each modifier.
    wire::Request mods = a_.Make(119);
    wire::Answer mm = a_.Ask(mods);
    ASSERT_TRUE(mm.reply);
    const int perMod = mm.reply->ReplyData();
    std::map<int, int> coreMods;
    // The core reply has eight rows of perMod keycodes, where 0 is an unused slot. A key may stand
    // in several rows, so its bits are gathered: key 50 in rows 0 and 2 gives 0x05. Comparing
    // whole maps also proves that the XKEYBOARD list names no key without modifiers.
    for (int mod = 0; mod < 8; mod++)
        for (int i = 0; i < perMod; i++)
            if (const int key = mm.reply->U8(32 + mod * perMod + i)) coreMods[key] |= 1 << mod;
    EXPECT_EQ(r.modMap, coreMods);
}

TEST_P(XkbMapRequestsTest, PartialRanges) {
    MapAsk k;
    // Types, symbols, actions and modifier map, each over a different range, so that a range taken
    // from the wrong field shows up.
    k.partial = 0x02 | 0x10 | 0x04 | 0x01;
    k.firstType = 1;
    k.nTypes = 2;
    k.firstSym = 38;
    k.nSyms = 3;
    k.firstAct = 50;
    k.nActs = 5;
    k.firstModMap = 9;
    k.nModMap = 100;
    std::optional<wire::Message> m = Ask(k);
    ASSERT_TRUE(m);
    const MapReply r = Decode(*m);
    EXPECT_EQ(r.present, k.partial);
    EXPECT_EQ(r.firstType, 1);
    EXPECT_EQ(r.nTypes, 2);
    EXPECT_EQ(r.firstSym, 38);
    EXPECT_EQ(r.nSyms, 3);
    EXPECT_EQ(r.syms.size(), 3u);
    EXPECT_EQ(r.syms.begin()->first, 38);
    EXPECT_EQ(r.firstAct, 50);
    EXPECT_EQ(r.nActs, 5);
    EXPECT_EQ(r.range[2][0], 9);
    EXPECT_EQ(r.range[2][1], 100);
    // The list is sparse, so its size is not known, but its keys must lie in the range asked for:
    // 9 + 100 ends before 109.
    for (const auto& [key, mods] : r.modMap) {
        EXPECT_GE(key, 9);
        EXPECT_LT(key, 109);
    }
    EXPECT_EQ(r.consumed, m->Size());

    // An empty symbol range at the first key drops the part.
    MapAsk none;
    none.partial = 0x02;
    // The first key has to be a legal one even with a count of zero; the Errors test shows that
    // zero at key 0 is refused. Here the part is dropped from the mask and the 40-byte header
    // comes alone.
    none.firstSym = a_.setup.minKeycode;
    m = Ask(none);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->U16(12), 0);
    EXPECT_EQ(m->Size(), 40u);
}

TEST_P(XkbMapRequestsTest, Errors) {
    const std::uint32_t minKey = a_.setup.minKeycode, maxKey = a_.setup.maxKeycode;
    // The expected value packs a detail code into the top byte, which tells the server's checks
    // apart, and the offending numbers into the lower three.
    struct Case {
        const char* what;
        MapAsk k;
        int code;
        std::uint32_t value;
    };
    // Builds a request inside an initializer: the setter changes one or two fields and the rest
    // stay zero.
    auto with = [](auto set) {
        MapAsk k;
        set(k);
        return k;
    };
    std::vector<Case> cases = {
        {"full and partial", with([](MapAsk& k) { k.full = k.partial = 0x01; }), BadMatch,
         0x01000001},
        {"full above 0xff", with([](MapAsk& k) { k.full = 0x0300; }), BadValue, 0x02000300},
        {"partial above 0xff", with([](MapAsk& k) { k.partial = 0x0100; }), BadValue, 0x03000100},
    };
    // Types: past the total.
    {
        MapAsk k;
        k.partial = 0x01;
        k.firstType = 2;
        k.nTypes = 200;
        std::optional<wire::Message> all = Ask(with([](MapAsk& q) { q.full = 0x01; }));
        ASSERT_TRUE(all);
        // The total is read from the server since other tests add types. With 27 types the value
        // is 0x041b02c8: detail 4, total 27, first 2, count 200.
        const std::uint32_t numTypes = all->U8(16);
        cases.push_back({"types past the total", k, BadValue,
                         0x04000000u | (numTypes << 16) | (2u << 8) | 200u});
    }
    // Each key-range part's two detail codes.
    struct RangePart {
        std::uint16_t part;
        std::uint8_t MapAsk::*first;
        std::uint8_t MapAsk::*count;
        std::uint32_t detail;
    };
    const RangePart parts[] = {
        {0x02, &MapAsk::firstSym, &MapAsk::nSyms, 0x05},
        {0x10, &MapAsk::firstAct, &MapAsk::nActs, 0x07},
        {0x20, &MapAsk::firstBehavior, &MapAsk::nBehaviors, 0x09},
        {0x08, &MapAsk::firstExplicit, &MapAsk::nExplicit, 0x0b},
        {0x04, &MapAsk::firstModMap, &MapAsk::nModMap, 0x0d},
        {0x80, &MapAsk::firstVModMap, &MapAsk::nVModMap, 0x0f},
    };
    for (const RangePart& p : parts) {
        // Starting at the last key with a count of 2 goes one key too far. For symbols and a last
        // key of 240 the value is 0x05f002f0.
        MapAsk past;
        past.partial = p.part;
        past.*p.first = static_cast<std::uint8_t>(maxKey);
        past.*p.count = 2;
        cases.push_back({"past the last key", past, BadValue,
                         (p.detail << 24) | (maxKey << 16) | (2u << 8) | maxKey});
        // With a first key of 8, asking for symbols from key 7 gives 0x06070008: the second detail
        // code, the key asked for and the first legal one.
        MapAsk below;
        below.partial = p.part;
        below.*p.first = static_cast<std::uint8_t>(minKey - 1);
        below.*p.count = 1;
        cases.push_back({"below the first key", below, BadValue,
                         ((p.detail + 1) << 24) | ((minKey - 1) << 16) | minKey});
        // A zero count at key 0 is reported under the first detail code, not the one for keys
        // below the range.
        MapAsk empty;
        empty.partial = p.part;
        cases.push_back({"empty at key 0", empty, BadValue, (p.detail << 24) | maxKey});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<wire::Message> e = a_.Do(GetMap(c.k));
        wiretest::ExpectError(e, c.code, c.value, major_);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), 8);
        }
    }
    wire::Request longer = a_.Make(major_, 8);
    // The fields come to 4 + 6 + 24 = 34 bytes, more than the 28 of a GetMap, so the length is
    // refused although the contents are zeros.
    longer.Put16(CoreKbd).Put16(0).Put16(0).Put32(0).Put32(0).Put32(0).Put32(0).Put32(0).Put32(0);
    wiretest::ExpectCode(a_.Do(longer), BadLength, major_);
}

TEST_P(XkbMapRequestsTest, NewSymbolsReachTheCoreMapAndMapNotify) {
    wiretest::Client b;
    ASSERT_NO_FATAL_FAILURE(Open(b));
    ASSERT_NO_FATAL_FAILURE(UseXkb(b));
    wire::Request select = b.Make(major_, 1);
    // Event bit 0x0002 selects MapNotify, and the last two masks ask for changes to all eight map
    // parts. Do gives back an error message if there was one, so an empty result means success.
    select.Put16(CoreKbd).Put16(0x0002).Put16(0).Put16(0).Put16(0xff).Put16(0xff);
    EXPECT_FALSE(b.Do(select));
    constexpr std::uint8_t Key = 38;
    MapAsk one;
    one.partial = 0x02;
    one.firstSym = Key;
    one.nSyms = 1;
    std::optional<wire::Message> m = Ask(one);
    ASSERT_TRUE(m);
    // With symbols as the only part, the key's entry starts right after the header: type indexes
    // at 40 to 43, groups at 44, width at 45, count at 46 and the first symbol at 48.
    const std::uint8_t groupInfo = m->U8(44), width = m->U8(45);
    ASSERT_EQ(groupInfo & 0x0f, 1);
    ASSERT_GE(width, 1);
    SetAsk s = Range();
    s.present = 0x02;
    s.firstSym = Key;
    s.nSyms = 1;
    s.totalSyms = width;
    // The key's types, groups and width are sent back as they were read, so the symbols alone
    // change. The width must go on matching the types or the request would be refused.
    wire::Request set = SetMap(a_, s);
    for (int i = 0; i < 4; i++)
        set.Put8(m->U8(40 + i));
    set.Put8(groupInfo).Put8(width).Put16(width);
    for (int level = 0; level < width; level++)
        set.Put32(level == 0 ? 0x71 : 0x51);
    EXPECT_FALSE(a_.Do(set));
    std::vector<wire::Message> notes = wiretest::TakeEvents(b, event_);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].U8(1), 1) << "MapNotify";
    // The event has to name symbols among the changed parts and narrow the range to the one key
    // that was set.
    EXPECT_EQ(notes[0].U16(10) & 0x02, 0x02) << "symbols changed";
    EXPECT_EQ(notes[0].U8(16), Key);
    EXPECT_EQ(notes[0].U8(17), 1);
    wire::Request core = a_.Make(101);
    core.Put8(Key).Put8(1).Put16(0);
    wire::Answer km = a_.Ask(core);
    ASSERT_TRUE(km.reply);
    EXPECT_EQ(km.reply->U32(32), 0x71u);
    m = Ask(one);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->U32(48), 0x71u);
}

// The header's symbol and action totals are not what the sections are read
// by: totals far beyond them change nothing in what is applied.
TEST_P(XkbMapRequestsTest, HeaderTotalsDoNotBoundTheSections) {
    constexpr std::uint8_t Key = 38;
    SetAsk s = Range();
    s.present = 0x12;
    s.firstSym = s.firstAct = Key;
    s.nSyms = s.nActs = 1;
    s.totalSyms = s.totalActs = 0xffff;
    wire::Request r = SetMap(a_, s);
    // The sections hold one symbol and one action: a 12-byte symbols entry for a single group of
    // width 1, a count byte with three of padding, and an 8-byte action. Type 0 has one level,
    // which fits the width.
    r.Put8(0).Put8(0).Put8(0).Put8(0).Put8(1).Put8(1).Put16(1).Put32(0x71);
    r.Put8(1).Put8(0).Put16(0);
    r.Put8(1).Put8(0x04).Put8(0x01).Put8(0).Put32(0);
    EXPECT_FALSE(a_.Do(r));
    MapAsk k;
    k.partial = 0x12;
    k.firstSym = k.firstAct = Key;
    k.nSyms = k.nActs = 1;
    std::optional<wire::Message> m = Ask(k);
    ASSERT_TRUE(m);
    const MapReply got = Decode(*m);
    EXPECT_EQ((std::pair{got.totalSyms, got.totalActs}),
              (std::pair<std::uint16_t, std::uint16_t>{1, 1}));
    EXPECT_EQ(got.syms.at(Key).syms, std::vector<std::uint32_t>{0x71});
    EXPECT_EQ(got.actCounts, std::vector<std::uint8_t>{1});
    // Actions are the last part asked for, so the key's single action is the last 8 bytes of the
    // reply: its type at the start and its modifier mask two bytes on.
    EXPECT_EQ(m->U8(m->Size() - 8), 1) << "SetMods";
    EXPECT_EQ(m->U8(m->Size() - 6), 0x01);
}

TEST_P(XkbMapRequestsTest, ANewThreeLevelTypeWidensTheCoreMap) {
    MapAsk types;
    types.full = 0x01;
    std::optional<wire::Message> m = Ask(types);
    ASSERT_TRUE(m);
    // The type total is also the first unused index, so together with the resize flag this type is
    // appended and no existing one changes.
    const std::uint8_t index = m->U8(16);
    constexpr std::uint8_t Key = 39;
    SetAsk s = Range();
    s.present = 0x01 | 0x02;
    s.flags = 0x01;
    s.firstType = index;
    s.nTypes = 1;
    s.firstSym = Key;
    s.nSyms = 1;
    s.totalSyms = 3;
    wire::Request set = SetMap(a_, s);
    // A type on Shift and Lock with three levels, two map entries and no preserves. Levels count
    // from zero: Shift gives level 1, Lock gives level 2, and no modifier gives level 0. The key
    // then takes this type for its one group and brings three symbols.
    set.Put8(0).Put8(0x03).Put16(0).Put8(3).Put8(2).Put8(0).Put8(0);
    set.Put8(1).Put8(0x01).Put16(0).Put8(2).Put8(0x02).Put16(0);
    set.Put8(index).Put8(0).Put8(0).Put8(0).Put8(1).Put8(3).Put16(3);
    set.Put32(0x61).Put32(0x41).Put32(0xe1);
    EXPECT_FALSE(a_.Do(set));
    m = Ask(types);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->U8(16), index + 1);
    wire::Request core = a_.Make(101);
    core.Put8(Key).Put8(1).Put16(0);
    wire::Answer km = a_.Ask(core);
    ASSERT_TRUE(km.reply);
    // The core order is two levels of group one, two of group two, then the further levels of
    // group one. The third level is thus in the fifth column, at 32 + 4 * 4 = 48, and the row must
    // have at least five columns.
    EXPECT_GE(km.reply->ReplyData(), 5);
    EXPECT_EQ(km.reply->U32(32), 0x61u);
    EXPECT_EQ(km.reply->U32(36), 0x41u);
    EXPECT_EQ(km.reply->U32(48), 0xe1u) << "the third level after the second group";
}

TEST_P(XkbMapRequestsTest, MalformedSetMapsChangeNothing) {
    // First a key of a type past the required four, for the requests that
    // would take its type away.
    constexpr std::uint8_t Kept = 48, KeptType = 4;
    {
        SetAsk s = Range();
        s.present = 0x02;
        s.firstSym = Kept;
        s.nSyms = 1;
        s.totalSyms = 2;
        wire::Request r = SetMap(a_, s);
        // Index 4 is the first type after the four required ones, so this needs a server with at
        // least five types. Two symbols suit it only if it has two levels, and the assertion stops
        // the test if the server disagrees.
        r.Put8(KeptType).Put8(0).Put8(0).Put8(0).Put8(1).Put8(2).Put16(2).Put32(0x61).Put32(0x41);
        ASSERT_FALSE(a_.Do(r));
    }
    // Taken after the key above is changed, so that the setup itself is not counted as a
    // difference.
    const wire::Bytes before = WholeMap();
    ASSERT_FALSE(before.empty());
    constexpr std::uint8_t Key = 38;
    // Each build fills the header fields and writes the sections into a separate request; the loop
    // at the end joins them. The functions run long after the blocks that create them, so those
    // blocks capture their locals by copy.
    struct Case {
        const char* what;
        std::function<void(SetAsk&, wire::Request&)> build;
        int code;
        std::uint32_t value;
    };
    auto symsHead = [](SetAsk& s, std::uint8_t n) {
        s.present = 0x02;
        s.firstSym = Key;
        s.nSyms = n;
    };
    std::vector<Case> cases = {
        {"parts above 0xff",
         [](SetAsk& s, wire::Request& r) {
             s.present = 0x0100;
             r.Put32(0);
         },
         BadValue, 0x01000100},
        {"a symbols section cut short",
         [&](SetAsk& s, wire::Request& r) {
             // The header promises two keys but only one key's entry follows.
             symsHead(s, 2);
             r.Put32(0x01010101).Put8(1).Put8(2).Put16(2).Put32(0x61).Put32(0x41);
         },
         BadLength, 0},
        {"five groups",
         [&](SetAsk& s, wire::Request& r) {
             // A key can have at most four groups. For key 38 the value is 0x14260005: detail,
             // key, groups.
             symsHead(s, 1);
             r.Put32(0).Put8(5).Put8(1).Put16(0);
         },
         BadValue, 0x14000000u | (Key << 16) | 5},
        {"a width its types do not have",
         [&](SetAsk& s, wire::Request& r) {
             // Type 1 has two levels, so a width of 3 matches none of the key's types.
             symsHead(s, 1);
             r.Put32(0x01010101).Put8(1).Put8(3).Put16(3).Put32(1).Put32(2).Put32(3);
         },
         BadValue, 0x16000000u | (Key << 16) | 3},
        {"symbols without groups",
         [&](SetAsk& s, wire::Request& r) {
             symsHead(s, 1);
             r.Put32(0).Put8(0).Put8(0).Put16(1).Put32(0x61);
         },
         BadValue, 0x17000000u | (Key << 16) | 1},
        {"actions for a key of other width",
         [&](SetAsk& s, wire::Request& r) {
             // A key has either no actions or as many as its groups times its width, and seven
             // does not fit key 38 here. The count byte is padded to four and followed by seven
             // whole actions, so the length is right and the count alone is at fault.
             s.present = 0x10;
             s.firstAct = Key;
             s.nActs = 1;
             r.Put8(7).Put8(0).Put16(0);
             for (int i = 0; i < 7; i++)
                 r.Put32(0).Put32(0);
         },
         BadValue, 0x23000000u | (Key << 16) | 7},
        {"a first type past the types",
         [](SetAsk& s, wire::Request& r) {
             s.present = 0x01;
             s.firstType = 200;
             r.Put32(0);
         },
         BadValue, 0x01000000u | (200u << 16) | before[12]},
        {"resize to two types",
         [](SetAsk& s, wire::Request& r) {
             // Resizing makes the total firstType + nTypes, here 3, which is under the four
             // required types. The value 0x02020104 holds the detail, the first type, the count
             // and that minimum.
             s.present = 0x01;
             s.flags = 0x01;
             s.firstType = 2;
             s.nTypes = 1;
             r.Put32(0);
         },
         BadValue, 0x02000000u | (2u << 16) | (1u << 8) | 4},
        {"radio group 40",
         [](SetAsk& s, wire::Request& r) {
             // Behavior 2 is a radio group, and the limit is 32 groups. The value 0x34262820 holds
             // the detail, key 38, group 40 and 32.
             s.present = 0x20;
             s.lists[0][0] = Key;
             s.lists[0][1] = 1;
             s.lists[0][2] = 1;
             r.Put8(Key).Put8(2).Put8(40).Put8(0);
         },
         BadValue, 0x34000000u | (Key << 16) | (40u << 8) | 32},
        {"behaviors beyond their section",
         [](SetAsk& s, wire::Request& r) {
             s.present = 0x20;
             s.lists[0][0] = Key;
             s.lists[0][1] = 4;
             s.lists[0][2] = 3;
             r.Put8(Key).Put8(1).Put8(0).Put8(0);
         },
         BadLength, 0},
        {"bytes after the sections",
         [](SetAsk& s, wire::Request& r) {
             // One virtual modifier takes one byte, padded to four. The second word is left over
             // after the last section, so the length is refused.
             s.present = 0x40;
             s.vmods = 0x0001;
             r.Put32(0).Put32(0);
         },
         BadLength, 4},
    };
    const std::uint32_t minKey = a_.setup.minKeycode, maxKey = a_.setup.maxKeycode;
    // Later cases name the key after the last one, and it must still fit in a byte.
    ASSERT_LT(maxKey, 255u);
    // A type's 8 bytes and its entries (level, real, virtual) and preserves
    // (real, virtual).
    struct Entry {
        std::uint8_t level, real;
        std::uint16_t vmods;
    };
    // In a SetMap a map entry is four bytes, not the eight of the GetMap reply, and a preserve is
    // another four. Preserves pair with entries by position, so kept is either empty or as long as
    // entries.
    auto putType = [](wire::Request& r, std::uint8_t real, std::uint8_t levels,
                      std::vector<Entry> entries, std::vector<Entry> kept = {}) {
        r.Put8(0).Put8(real).Put16(0).Put8(levels).Put8(static_cast<std::uint8_t>(entries.size()));
        r.Put8(!kept.empty()).Put8(0);
        for (const Entry& e : entries)
            r.Put8(e.level).Put8(e.real).Put16(e.vmods);
        for (const Entry& e : kept)
            r.Put8(0).Put8(e.real).Put16(e.vmods);
    };
    auto typeCase = [&](const char* what, std::uint8_t index, std::uint8_t real,
                        std::uint8_t levels, std::vector<Entry> entries, std::vector<Entry> kept,
                        std::uint32_t value) {
        cases.push_back({what,
                         [=](SetAsk& s, wire::Request& r) {
                             s.present = 0x01;
                             s.firstType = index;
                             s.nTypes = 1;
                             putType(r, real, levels, entries, kept);
                         },
                         BadValue, value});
    };
    // The value's second byte is the type index here: type 1 with 0 levels, then types 0 and 2
    // with level counts other than the 1 and 2 they must keep.
    typeCase("a type of no levels", 1, 0, 0, {}, {}, 0x04010000);
    typeCase("type 0 of two levels", 0, 0, 2, {}, {}, 0x05000002);
    typeCase("type 2 of three levels", 2, 0, 3, {}, {}, 0x05020003);
    // From here the second byte is the entry's index, 0. In 0x06000301 the entry's modifiers 0x03
    // go beyond the type's 0x01.
    typeCase("an entry's real modifiers beyond the type's", 1, 0x01, 2, {{1, 0x03, 0}}, {},
             0x06000301);
    typeCase("an entry's virtual modifiers beyond the type's", 1, 0x01, 2, {{1, 0x01, 0x0004}}, {},
             0x07000004);
    // Levels count from zero, so an entry for level 2 is out of range in a type of two levels.
    typeCase("an entry's level past the levels", 1, 0x01, 2, {{2, 0x01, 0}}, {}, 0x08000202);
    // A preserve may only name modifiers its own entry uses. The two cases test real and virtual
    // modifiers apart, under details 9 and 10.
    typeCase("a preserve's real modifiers beyond the entry's", 1, 0x01, 2, {{1, 0x01, 0}},
             {{0, 0x02, 0}}, 0x09000201);
    typeCase("a preserve's virtual modifiers beyond the entry's", 1, 0x01, 2, {{1, 0x01, 0}},
             {{0, 0x01, 0x0001}}, 0x0a000001);
    cases.push_back({"types past the count without resizing",
                     [](SetAsk& s, wire::Request& r) {
                         s.present = 0x01;
                         s.nTypes = 200;
                         r.Put32(0);
                     },
                     BadValue, 200});
    // The two range checks of symbols and actions.
    for (auto [part, detail] : {std::pair{0x02, 0x11u}, std::pair{0x10, 0x21u}}) {
        const bool syms = part == 0x02;
        cases.push_back({"past the last key",
                         [=](SetAsk& s, wire::Request& r) {
                             s.present = static_cast<std::uint16_t>(part);
                             (syms ? s.firstSym : s.firstAct) = static_cast<std::uint8_t>(maxKey);
                             (syms ? s.nSyms : s.nActs) = 2;
                             r.Put32(0);
                         },
                         BadValue, (detail << 24) | (maxKey << 16) | (2u << 8) | maxKey});
        cases.push_back({"below the first key",
                         [=](SetAsk& s, wire::Request& r) {
                             s.present = static_cast<std::uint16_t>(part);
                             (syms ? s.firstSym : s.firstAct) =
                                 static_cast<std::uint8_t>(minKey - 1);
                             (syms ? s.nSyms : s.nActs) = 1;
                             r.Put32(0);
                         },
                         BadValue, ((detail + 1) << 24) | ((minKey - 1) << 16) | minKey});
    }
    cases.push_back({"a type index past the types",
                     [&](SetAsk& s, wire::Request& r) {
                         symsHead(s, 1);
                         r.Put8(200).Put8(0).Put8(0).Put8(0).Put8(1).Put8(1).Put16(1).Put32(0x61);
                     },
                     BadValue, 0x15000000u | (Key << 16) | 200});
    // Keys left as they are whose types the request takes away, before and
    // after the keys it gives.
    {
        const int kept = Kept, group = 0;
        const std::uint32_t index = KeptType;
        // Resizes the list to the four required types, with the level counts they must have, so
        // type 4 disappears. The symbols part is present but gives no key; firstSym only decides
        // whether key 48 counts as before or after the range. The value is 0x13300004 or
        // 0x18300004: detail, key 48, group 0, type 4.
        auto fourTypes = [=](SetAsk& s, wire::Request& r, int firstSym) {
            s.present = 0x03;
            s.flags = 0x01;
            s.nTypes = 4;
            for (int t = 0; t < 4; t++)
                putType(r, 0, t ? 2 : 1, {});
            s.firstSym = static_cast<std::uint8_t>(firstSym);
        };
        cases.push_back({"a key before the symbols losing its type",
                         [=](SetAsk& s, wire::Request& r) { fourTypes(s, r, kept + 1); }, BadValue,
                         0x13000000u | (std::uint32_t(kept) << 16) | (group << 8) | index});
        cases.push_back({"a key after the symbols losing its type",
                         [=](SetAsk& s, wire::Request& r) { fourTypes(s, r, minKey); }, BadValue,
                         0x18000000u | (std::uint32_t(kept) << 16) | (group << 8) | index});
    }
    // Behaviors: the range, a key outside it, a permanent behavior the key
    // does not have, overlays to keys outside the keyboard.
    auto behaviorCase = [&](const char* what, std::uint8_t first, std::uint8_t count,
                            std::vector<std::array<std::uint8_t, 3>> entries, std::uint32_t value) {
        cases.push_back({what,
                         [=](SetAsk& s, wire::Request& r) {
                             s.present = 0x20;
                             s.lists[0][0] = first;
                             s.lists[0][1] = count;
                             s.lists[0][2] = static_cast<std::uint8_t>(entries.size());
                             for (const auto& e : entries)
                                 r.Put8(e[0]).Put8(e[1]).Put8(e[2]).Put8(0);
                             r.Put32(0);
                         },
                         BadValue, value});
    };
    const auto lo = static_cast<std::uint8_t>(minKey), hi = static_cast<std::uint8_t>(maxKey);
    behaviorCase("behaviors below the first key", lo - 1, 1, {},
                 0x31000000u | ((minKey - 1) << 16) | minKey);
    behaviorCase("behaviors past the last key", hi, 2, {},
                 0x32000000u | ((maxKey + 1) << 16) | maxKey);
    // The range is keys 38 and 39 and the entry names 40, giving 0x33262728.
    behaviorCase("a behavior outside its range", Key, 2, {{Key + 2, 1, 0}},
                 0x33000000u | (Key << 16) | ((Key + 1) << 8) | (Key + 2));
    // Bit 0x80 marks a behavior as permanent, and a client cannot give one to a key that does not
    // have it. The detail code is the same as for a key outside its range.
    behaviorCase("a permanent behavior the key lacks", Key, 1, {{Key, 0x81, 0}},
                 0x33000000u | (Key << 16) | 0x81);
    // Behaviors 3 and 4 are the two overlays, whose data byte is another key and so must lie
    // within the keyboard.
    behaviorCase("an overlay past the last key", Key, 1, {{Key, 3, std::uint8_t(hi + 1)}},
                 0x35000000u | ((maxKey + 1) << 16) | 0x100 | maxKey);
    behaviorCase("an overlay below the first key", Key, 1, {{Key, 4, std::uint8_t(lo - 1)}},
                 0x36000000u | ((minKey - 1) << 16) | minKey);
    // The explicit, modifier-map and virtual-modifier-map lists' three
    // checks each.
    for (auto [list, detail] : {std::pair{1, 0x51u}, std::pair{2, 0x61u}, std::pair{3, 0x71u}}) {
        const std::uint16_t part = list == 1 ? 0x08 : list == 2 ? 0x04 : 0x80;
        auto listCase = [&, list, part](std::uint8_t first, std::uint8_t count, int entryKey,
                                        std::uint32_t value) {
            cases.push_back({"a list's range or entry",
                             [=](SetAsk& s, wire::Request& r) {
                                 s.present = part;
                                 s.lists[list][0] = first;
                                 s.lists[list][1] = count;
                                 s.lists[list][2] = entryKey ? 1 : 0;
                                 // Four bytes serve all three lists: two entry bytes and padding
                                 // for explicit and modifier map, or one whole entry of the
                                 // virtual modifier map. An entryKey of 0 means no entry.
                                 if (entryKey) r.Put8(std::uint8_t(entryKey)).Put8(1).Put16(1);
                                 r.Put32(0);
                             },
                             BadValue, value});
        };
        listCase(lo - 1, 1, 0, (detail << 24) | ((minKey - 1) << 16) | minKey);
        listCase(hi, 2, 0, ((detail + 1) << 24) | ((maxKey + 1) << 16) | maxKey);
        listCase(Key, 2, Key + 2,
                 ((detail + 2) << 24) | (Key << 16) | ((Key + 1) << 8) | (Key + 2));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAsk s = Range();
        wire::Request body = a_.Make(0);
        // The build must come first because it sets header fields that SetMap then writes. The
        // sections go into a scratch request of the same client, so they have the same byte order;
        // its first four bytes, the request header, are dropped when they are joined.
        c.build(s, body);
        wire::Request r = SetMap(a_, s);
        const wire::Bytes tail = body.Finish();
        r.PutBytes(wire::Bytes(tail.begin() + 4, tail.end()));
        std::optional<wire::Message> e = a_.Do(r);
        if (c.code == BadLength || c.code == BadAlloc) {
            wiretest::ExpectCode(e, c.code, major_);
        } else {
            wiretest::ExpectError(e, c.code, c.value, major_);
        }
        // Comparing after each case, not once at the end, shows which refusal left a change
        // behind. It also catches a section applied before a later one was refused.
        const wire::Bytes after = WholeMap();
        EXPECT_EQ(after, before);
    }
}

TEST_P(XkbMapRequestsTest, ASymbolStorePast16BitsIsRefused) {
    MapAsk types;
    types.full = 0x01;
    std::optional<wire::Message> m = Ask(types);
    ASSERT_TRUE(m);
    const std::uint8_t type = m->U8(16);
    // Keys of four groups of a new 255-level type: 1020 symbols each.
    auto wide = [&](std::uint8_t first, std::uint8_t keys) {
        SetAsk s = Range();
        s.present = 0x03;
        s.flags = 0x01;
        s.firstType = type;
        s.nTypes = 1;
        s.firstSym = first;
        s.nSyms = keys;
        // The largest call gives 64 * 1020 = 65280, which still fits in 16 bits.
        s.totalSyms = static_cast<std::uint16_t>(keys * 1020);
        wire::Request r = SetMap(a_, s);
        // A type of 255 levels without map entries. A second call with the same index replaces it
        // with the same type, so the list does not grow again.
        r.Put8(0).Put8(0).Put16(0).Put8(255).Put8(0).Put8(0).Put8(0);
        for (int k = 0; k < keys; k++) {
            r.Put8(type).Put8(type).Put8(type).Put8(type).Put8(4).Put8(255).Put16(1020);
            for (int i = 0; i < 1020; i++)
                r.Put32(0x61);
        }
        return a_.Do(r);
    };
    // As many as one request holds: the store stays within 16 bits.
    EXPECT_FALSE(wide(38, 64));
    const wire::Bytes before = WholeMap();
    ASSERT_GT(before.size(), 16u);
    // Offset 14 here is byte 18 of the reply, the symbol total. It proves that the store is nearly
    // full before the next step.
    EXPECT_GE(wire::Get16(Order(), before.data() + 14), 64 * 1020);
    // Key 102 follows the 64 keys already widened. Its 1020 symbols would bring the total to at
    // least 66300, past 65535, although the request itself is small and well formed.
    wiretest::ExpectCode(wide(102, 1), BadAlloc, major_);
    EXPECT_EQ(WholeMap(), before);
}

TEST_P(XkbMapRequestsTest, AWiderKeycodeRangeIsAnnounced) {
    // Three kinds of client: b selects the XKEYBOARD event, core never negotiates the extension,
    // and old negotiates version 0.65.
    wiretest::Client b, core, old;
    for (wiretest::Client* c : {&b, &core, &old})
        ASSERT_NO_FATAL_FAILURE(Open(*c));
    ASSERT_NO_FATAL_FAILURE(UseXkb(b));
    wire::Request select = b.Make(major_, 1);
    select.Put16(CoreKbd).Put16(0x0001).Put16(0).Put16(0x0001).Put16(0).Put16(0);
    EXPECT_FALSE(b.Do(select));
    wire::Request use = old.Make(major_, 0);
    use.Put16(0).Put16(65);
    ASSERT_TRUE(old.Ask(use).reply);
    const wire::Bytes whole = WholeMap();
    ASSERT_GT(whole.size(), 8u);
    const std::uint8_t minKey = whole[6], maxKey = whole[7];
    // The range grows by 3 and the last request names 6 more than at first. From 249 that is 255,
    // the largest keycode a byte can hold.
    ASSERT_LT(maxKey, 250);
    SetAsk s = Range();
    s.minKey = minKey;
    s.maxKey = static_cast<std::uint8_t>(maxKey + 3);
    // No part is present, so the new keycode range is all this request asks for.
    EXPECT_FALSE(a_.Do(SetMap(a_, s)));
    std::vector<wire::Message> nkn = wiretest::TakeEvents(b, event_);
    ASSERT_EQ(nkn.size(), 1u);
    EXPECT_EQ(nkn[0].U8(1), 0) << "NewKeyboardNotify";
    // The event carries the new range first and then the old one. Its later bytes name the request
    // that caused it, SetMap (9), and the kind of change, keycodes.
    EXPECT_EQ(nkn[0].U8(10), minKey);
    EXPECT_EQ(nkn[0].U8(11), maxKey + 3);
    EXPECT_EQ(nkn[0].U8(12), minKey);
    EXPECT_EQ(nkn[0].U8(13), maxKey);
    EXPECT_EQ(nkn[0].U8(15), 9);
    EXPECT_EQ(nkn[0].U16(16), 1);
    EXPECT_EQ(wiretest::TakeEvents(core, 34).size(), 2u) << "a MappingNotify pair";
    // A client of the older version keeps the range; the rest applies.
    SetAsk o;
    o.minKey = minKey;
    o.maxKey = static_cast<std::uint8_t>(maxKey + 6);
    // The virtual modifier is there to show that the request was carried out and that its range
    // was ignored, not that the whole request was dropped.
    o.present = 0x40;
    o.vmods = 0x8000;
    wire::Request r = SetMap(old, o);
    r.Put8(0x80).Put8(0).Put16(0);
    EXPECT_FALSE(old.Do(r));
    MapAsk vm;
    vm.partial = 0x40;
    vm.vmods = 0x8000;
    std::optional<wire::Message> m = Ask(vm);
    ASSERT_TRUE(m);
    // The last key is still the one set by the first request, while the value of virtual modifier
    // 15, the first byte after the header, is new.
    EXPECT_EQ(m->U8(11), maxKey + 3);
    EXPECT_EQ(m->U8(40), 0x80);
}

// Every section in one SetMap, its 16- and 32-bit values written in c's
// order: a new type with preserve entries, two keys' symbols and actions,
// a behavior, virtual modifiers, an explicit entry and both modifier maps.
wire::Request EverySection(const SetAsk& range, wiretest::Client& c, std::uint8_t major,
                           std::uint8_t type, std::uint8_t salt) {
    constexpr std::uint8_t Key = 40;
    SetAsk s = range;
    s.present = 0xff;
    s.flags = 0x01;
    s.firstType = type;
    s.nTypes = 1;
    s.firstSym = s.firstAct = Key;
    s.nSyms = s.nActs = 2;
    s.totalSyms = s.totalActs = 4;
    // The rows follow SetAsk::lists. The third numbers must match the entries written below: one
    // behavior, one explicit, one modifier map and two virtual modifier map entries.
    const std::uint8_t lists[4][3] = {{Key, 2, 1}, {Key, 1, 1}, {Key, 2, 1}, {Key, 2, 2}};
    std::memcpy(s.lists, lists, sizeof lists);
    s.vmods = 0x8003;
    wire::Request r = c.Make(major, 9);
    r.Put16(CoreKbd).Put16(s.present).Put16(s.flags).Put8(s.minKey).Put8(s.maxKey);
    r.Put8(s.firstType).Put8(s.nTypes).Put8(s.firstSym).Put8(s.nSyms).Put16(s.totalSyms);
    r.Put8(s.firstAct).Put8(s.nActs).Put16(s.totalActs);
    for (const auto& l : s.lists)
        r.Put8(l[0]).Put8(l[1]).Put8(l[2]);
    r.Put16(s.vmods);
    // The type: Shift and Control, two virtual modifiers, two levels.
    r.Put8(0).Put8(0x05).Put16(0x0003).Put8(2).Put8(2).Put8(1).Put8(0);
    // Two entries, one for Shift and one for virtual modifier 1, then one preserve for each. The
    // second preserve is empty for an even salt, so the salt changes the type as well.
    r.Put8(1).Put8(0x01).Put16(0).Put8(1).Put8(0).Put16(0x0002);
    r.Put8(0).Put8(0x01).Put16(0).Put8(0).Put8(0).Put16(salt & 1 ? 0x0002 : 0);
    for (int k = 0; k < 2; k++) {
        r.Put8(k ? 1 : type).Put8(0).Put8(0).Put8(0).Put8(1).Put8(2).Put16(2);
        // The symbols have bytes set in both halves, so a missed swap changes them: for salt 1 the
        // second is 0x00020001, which would read as 0x01000200 in the other order.
        r.Put32(0x01000100u * salt + static_cast<std::uint32_t>(k)).Put32(0x20001u * salt);
    }
    r.Put8(2).Put8(2).Put16(0);
    for (int i = 0; i < 4; i++)
        r.Put8(1).Put8(0x05).Put8(static_cast<std::uint8_t>(salt + i)).Put8(0).Put32(0);
    r.Put8(Key + 1).Put8(1).Put8(0).Put8(0);
    // The same values each time: the type's masks depend on them.
    r.Put8(0x01).Put8(0x04).Put8(0x80).Put8(0);
    // A single two-byte entry in each of these two lists, so each needs two bytes of padding.
    r.Put8(Key).Put8(static_cast<std::uint8_t>(0x10 | salt)).Put16(0);
    r.Put8(Key + 1).Put8(0x08).Put16(0);
    r.Put8(Key).Put8(0).Put16(static_cast<std::uint16_t>(0x1200 | salt));
    r.Put8(Key + 1).Put8(0).Put16(0x8001);
    return r;
}

TEST_P(XkbMapRequestsTest, ASetMapOfEitherOrderGivesTheSameMap) {
    wiretest::Client other;
    const wire::ByteOrder otherOrder =
        Order() == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;
    ASSERT_TRUE(other.Open(server_->Display(), otherOrder));
    ASSERT_NO_FATAL_FAILURE(UseXkb(other));
    MapAsk types;
    types.full = 0x01;
    std::optional<wire::Message> m = Ask(types);
    ASSERT_TRUE(m);
    const std::uint8_t type = m->U8(16);
    std::map<int, wire::Bytes> native;
    // A first pass whose map is not recorded. It adds the type and sets the virtual modifiers its
    // masks depend on, so the passes that are compared start from the same state and replace the
    // type instead of adding one.
    EXPECT_FALSE(a_.Do(EverySection(Range(), a_, major_, type, 3)));
    for (std::uint8_t salt : {1, 2}) {
        EXPECT_FALSE(a_.Do(EverySection(Range(), a_, major_, type, salt)));
        native[salt] = WholeMap();
    }
    // The map now holds salt 2, and the next loop begins with salt 1. As the two maps differ, a
    // request from the other client that changed nothing would fail the comparison.
    ASSERT_NE(native[1], native[2]);
    for (std::uint8_t salt : {1, 2}) {
        SCOPED_TRACE(int(salt));
        EXPECT_FALSE(other.Do(EverySection(Range(), other, major_, type, salt)));
        // The map is again read through a_, so both copies are in the same byte order and can be
        // compared byte by byte.
        EXPECT_EQ(WholeMap(), native[salt]);
    }
    // The values read back in the setter's own order.
    MapAsk vm;
    vm.partial = 0x80;
    vm.firstVModMap = 40;
    vm.nVModMap = 2;
    // Request and reply both go through the other client, so this also tests GetMap in that order.
    // The last salt was 2, hence 0x1200 | 2 for key 40.
    wire::Answer got = other.Ask(GetMap(vm, &other));
    ASSERT_TRUE(got.reply);
    const MapReply r = Decode(*got.reply);
    EXPECT_EQ(r.vmodMap, (std::map<int, int>{{40, 0x1202}, {41, 0x8001}}));
}

// Each test runs once for each byte order, so its body has to cope with a map that an earlier run
// may have changed.
INSTANTIATE_TEST_SUITE_P(BothOrders, XkbMapRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
