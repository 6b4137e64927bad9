// The image extension over the wire, byte for byte, in both byte orders:
// its registration, QueryImageExtension, QueryTechniques and the answers
// to minor opcodes it does not serve.
#include <string>
#include <vector>

#include "xie.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr int BadRequest = 1, BadValue = 2, BadLength = 16;

// Each test runs twice, once per byte order, and uses the codes a_ looked up in SetUp, so no test
// depends on which opcode or bases the server assigned.
class XieRequestsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
    }
    // A record of the QueryTechniques reply, as it must arrive.
    Expect& Record(Expect& e, bool needsParms, std::uint8_t group, std::uint16_t number,
                   const std::string& name) const {
        // The head takes 8 bytes: flag, group, 16-bit number, the constant 128, name length and
        // two zero bytes. The name is then padded to a multiple of 4, so "ALLOC-ALL" (9
        // characters) makes a record of 8 + 12 = 20 bytes.
        e.U8(needsParms).U8(group).U16(number).U8(128).U8(static_cast<std::uint8_t>(name.size()));
        e.U16(0).Str(name).Pad();
        return e;
    }

    wiretest::Client a_;
    wirexie::Codes codes_;
};

TEST_P(XieRequestsTest, RegisteredWithFiveEventsAndSevenErrors) {
    ASSERT_TRUE(codes_.present);
    EXPECT_GE(codes_.major, 128);
    // The next extension's bases follow XIE's ranges.
    wire::Request q = a_.Make(98);
    q.Put16(4).Put16(0).PutString("SYNC").Pad();
    wire::Answer sync = a_.Ask(q);
    ASSERT_TRUE(sync.reply && sync.reply->U8(8));
    // This holds because SYNC takes the next free bases after XIE, so the distance between the two
    // bases is the number of codes XIE reserved.
    EXPECT_EQ(sync.reply->U8(10), codes_.event + 5);
    EXPECT_EQ(sync.reply->U8(11), codes_.error + 7);
}

TEST_P(XieRequestsTest, QueryImageExtensionAnswersVersionFive) {
    wire::Bytes got = wiretest::ReplyBytes(a_, wirexie::QueryImageExtension(a_, codes_, 4, 0));
    Expect want = wiretest::ReplyHead(a_, 4);
    // The cast turns -126 into 0xFFFFFF82, the two's complement form in which a signed field
    // travels.
    want.U16(5).U16(0).U8(1).U8(2).U16(24).U32(128).U32(static_cast<std::uint32_t>(-126));
    want.Zeros(8).U32(2).U32(256).U32(65536).U32(16777216);
    EXPECT_EQ(got, want.Get());
}

TEST_P(XieRequestsTest, WrongLengthsAndUnservedMinors) {
    wire::Request shortQuery = wirexie::Request(a_, codes_, 1);
    // The header word and the two puts really are three words, so the forced length agrees with
    // what is sent and the error comes from the request's own fixed size.
    shortQuery.Put32(0x00050000).Put32(0).ForceLength(3);
    wire::Answer a = a_.Ask(shortQuery);
    wiretest::ExpectCode(a.error, BadLength, codes_.major);
    wire::Request techniques = wirexie::QueryTechniques(a_, codes_, 0);
    techniques.Put32(0);
    wiretest::ExpectCode(a_.Ask(techniques).error, BadLength, codes_.major);
    // The requests carry an extra word, yet BadRequest is expected: an unserved minor is refused
    // as such, whatever its length.
    for (std::uint8_t minor : {0, 27, 28, 255}) {
        wire::Request r = wirexie::Request(a_, codes_, minor);
        r.Put32(0);
        auto e = a_.Do(r);
        wiretest::ExpectCode(e, BadRequest, codes_.major);
        // ExpectCode does not stop the test, so the optional is checked before it is read.
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }
}

TEST_P(XieRequestsTest, FirstRequestOfAFreshClientRegistersIt) {
    // A minor the extension has no handler for, before anything else; the
    // client is then served as any other.
    wiretest::Client b;
    // b never looks the extension up by name. It borrows the codes a_ got, which makes the refused
    // minor its first request to the extension.
    Open(b);
    wire::Request r = wirexie::Request(b, codes_, 0);
    wiretest::ExpectCode(b.Do(r), BadRequest, codes_.major);
    wire::Answer t = b.Ask(wirexie::QueryTechniques(b, codes_, 0));
    ASSERT_TRUE(t.reply);
    EXPECT_EQ(t.reply->U16(8), 6);
}

TEST_P(XieRequestsTest, QueryTechniquesDefaultsInGroupOrder) {
    wire::Bytes got = wiretest::ReplyBytes(a_, wirexie::QueryTechniques(a_, codes_, 0));
    Expect body(a_.Order());
    Record(body, true, 2, 2, "ALLOC-ALL");
    Record(body, false, 10, 2, "CONSTANT");
    Record(body, false, 14, 2, "ERROR-DIFFUSION");
    Record(body, false, 18, 1, "NONE");
    Record(body, false, 20, 12, "NEAREST-NEIGHBOR");
    Record(body, false, 24, 1, "NONE");
    // The length field counts words past the first 32 bytes. The six records take 20 + 16 + 24 +
    // 12 + 24 + 12 = 108 bytes, hence 27.
    Expect want = wiretest::ReplyHead(a_, static_cast<std::uint32_t>(body.Get().size() / 4));
    want.U16(6).ZerosTo(32).Raw(body.Get());
    EXPECT_EQ(got, want.Get());
}

TEST_P(XieRequestsTest, QueryTechniquesAllAndOneGroup) {
    wire::Answer all = a_.Ask(wirexie::QueryTechniques(a_, codes_, 1));
    ASSERT_TRUE(all.reply);
    EXPECT_EQ(all.reply->U16(8), 41);
    EXPECT_EQ(all.reply->Size(), 32 + 4 * std::size_t{all.reply->ReplyLength()});
    // Records chain through their name lengths to the reply's end, groups
    // ascending.
    std::size_t at = 32;
    std::uint8_t lastGroup = 0;
    for (int i = 0; i < 41; i++) {
        // The assertion is fatal so that a wrong name length cannot lead the walk to read past the
        // reply.
        ASSERT_LT(at + 8, all.reply->Size());
        EXPECT_GE(all.reply->U8(at + 1), lastGroup);
        lastGroup = all.reply->U8(at + 1);
        // This rounds the 8-byte head plus name up to a multiple of 4: a 9-character name gives 4
        // * (20 / 4) = 20, an 8-character one 4 * (19 / 4) = 16.
        at += 4 * ((all.reply->U8(at + 5) + 11) / 4);
    }
    EXPECT_EQ(at, all.reply->Size());

    wire::Bytes decode = wiretest::ReplyBytes(a_, wirexie::QueryTechniques(a_, codes_, 12));
    Expect body(a_.Order());
    const std::vector<std::pair<std::uint16_t, std::string>> decoders = {{2, "UNCOMPRESSED-SINGLE"},
                                                                         {3, "UNCOMPRESSED-TRIPLE"},
                                                                         {4, "CCITT-G31D"},
                                                                         {6, "CCITT-G32D"},
                                                                         {8, "CCITT-G42D"},
                                                                         {10, "JPEG-BASELINE"},
                                                                         {14, "TIFF-2"},
                                                                         {16, "TIFF-PACKBITS"}};
    for (const auto& [number, name] : decoders)
        Record(body, true, 12, number, name);
    Expect want = wiretest::ReplyHead(a_, static_cast<std::uint32_t>(body.Get().size() / 4));
    want.U16(8).ZerosTo(32).Raw(body.Get());
    EXPECT_EQ(decode, want.Get());
    // UNCOMPRESSED-SINGLE: 8 bytes of head and 20 of zero-padded name.
    ASSERT_GT(decode.size(), 32u + 28u + 8u);
    EXPECT_EQ(decode[32 + 27], 0);
    // The second record starts 28 bytes after the first and its number at offset 2. The value 3
    // sits in the low byte, which is one further on when the most significant byte comes first.
    EXPECT_EQ(decode[32 + 28 + 2 + (a_.Order() == ByteOrder::MSBFirst)], 3);
}

TEST_P(XieRequestsTest, QueryTechniquesOfNoGroupIsBadValue) {
    wire::Answer a = a_.Ask(wirexie::QueryTechniques(a_, codes_, 3));
    ASSERT_TRUE(a.error);
    wiretest::ExpectCode(a.error, BadValue, codes_.major);
    // The error has to hand back the group number that was asked for, not just the code.
    EXPECT_EQ(a.error->BadValue(), 3u);
    EXPECT_EQ(a.error->MinorOpcode(), 2);
}

// The element builder fills in the element's length from what was put.
TEST(XieElementBuilder, LengthFollowsTheFields) {
    for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
        wirexie::Element e(order, 0x0102);
        e.U32(0x0a0b0c0d).U8(7);
        Expect want(order);
        // The length counts words and includes the element's own 4-byte head: 4 + 4 + 1 = 9 bytes,
        // padded to 12, gives 3.
        want.U16(0x0102).U16(3).U32(0x0a0b0c0d).U8(7).Pad();
        EXPECT_EQ(e.Get(), want.Get());
        wire::Request r(order, 128, 17);
        wirexie::Put(r, e);
        // The request's 4-byte header is followed by the padded 12-byte element. Nothing is sent
        // here, so opcodes 128 and 17 are mere fillers.
        EXPECT_EQ(r.Size(), 4u + 12u);
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XieRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
