// X3D-PEX over the wire in both byte orders: registration, the opcode
// range, the fixed-part length check, the format step and the slot's
// last format.
#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using wire::ByteOrder;

constexpr int BadRequest = 1, BadValue = 2, BadLength = 16, LookupTableError = 4;
constexpr std::uint8_t X_QueryExtension = 98, X_ListExtensions = 99;
constexpr std::uint8_t GetTableEntry = 10, PostStructure = 78, UpdatePickMeasure = 87,
                       FreeRenderer = 20;

class PexRequestsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        wire::Request q = a_.Make(X_QueryExtension);
        q.Put16(7).Put16(0).PutString("X3D-PEX").Pad();
        wire::Answer a = a_.Ask(q);
        ASSERT_TRUE(a.reply && a.reply->U8(8)) << "no X3D-PEX";
        major_ = a.reply->U8(9);
        event_ = a.reply->U8(10);
        error_ = a.reply->U8(11);
    }
    // GetTableEntry: format, table type, table, index, value type.
    PexRequest TableEntry(wiretest::Client& c, std::uint16_t format) const {
        PexRequest r(c, major_, GetTableEntry);
        r.PutFormat(format).Put32(0x100).Put16(1).Put16(0);
        return r;
    }
    PexRequest PickMeasureUpdate(wiretest::Client& c) const {
        PexRequest r(c, major_, UpdatePickMeasure);
        r.Put32(0x200).Put32(8).Put16(1).Put16(2).PutFloat(0.5f);
        return r;
    }
    void Expect(wiretest::Client& c, const wire::Request& r, int code, std::uint32_t value,
                std::uint16_t minor) {
        std::optional<wire::Message> e = c.Do(r);
        wiretest::ExpectError(e, code, value, major_);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    wiretest::Client a_;
    std::uint8_t major_ = 0, event_ = 0, error_ = 0;
};

TEST_P(PexRequestsTest, ListedWithItsBases) {
    EXPECT_GE(major_, 128);
    EXPECT_GE(event_, 64);
    EXPECT_GE(error_, 128);
    wire::Answer list = a_.Ask(a_.Make(X_ListExtensions));
    ASSERT_TRUE(list.reply);
    const wire::Bytes& raw = list.reply->Raw();
    bool found = false;
    for (std::size_t i = 32; i < raw.size();) {
        const std::size_t n = raw[i];
        if (std::string(raw.begin() + static_cast<long>(i) + 1,
                        raw.begin() + static_cast<long>(i + 1 + n)) == "X3D-PEX")
            found = true;
        i += 1 + n;
        if (n == 0) break;
    }
    EXPECT_TRUE(found);
}

TEST_P(PexRequestsTest, OpcodesLengthsAndFormatWords) {
    Expect(a_, PexRequest(a_, major_, 0).Put32(0), BadRequest, 0, 0);
    Expect(a_, PexRequest(a_, major_, 105).Put32(0), BadRequest, 0, 105);
    // Not served yet: the procedure answers Request.
    Expect(a_, PexRequest(a_, major_, FreeRenderer).Put32(0x300), BadRequest, 0, FreeRenderer);
    // Past the format step the procedure looks the (absent) table up.
    for (std::uint16_t format : {1, 2})
        Expect(a_, TableEntry(a_, format), error_ + LookupTableError, 0x100, GetTableEntry);
    Expect(a_, TableEntry(a_, 3), BadValue, 3, GetTableEntry);
    Expect(a_, TableEntry(a_, 0), BadValue, 0, GetTableEntry);
    // Four bytes only: nothing, not even the format word, is read.
    Expect(a_, PexRequest(a_, major_, GetTableEntry), BadLength, 0, GetTableEntry);
    Expect(a_, PexRequest(a_, major_, PostStructure).PutFormat(3).Put32(1).Put32(2), BadLength, 0,
           PostStructure);
    PexRequest post(a_, major_, PostStructure, FloatFormat::Vax);
    post.PutFormat().Put32(1).Put32(2).PutFloat(2.5f);
    Expect(a_, post, BadRequest, 0, PostStructure);
}

TEST_P(PexRequestsTest, APickMeasureUpdateNeedsAFormatOfItsOwnClient) {
    wiretest::Client first;
    Open(first);
    Expect(first, PickMeasureUpdate(first), BadValue, 0, UpdatePickMeasure);
    Expect(first, TableEntry(first, 2), error_ + LookupTableError, 0x100, GetTableEntry);
    Expect(first, PickMeasureUpdate(first), BadRequest, 0, UpdatePickMeasure);
    const std::uint32_t slot = first.setup.resourceIdBase;
    first.conn.Close();
    // Wait until the server has let the slot go.
    a_.Sync();
    wiretest::Client next;
    Open(next);
    a_.Sync();
    EXPECT_EQ(next.setup.resourceIdBase, slot) << "the slot was not reused";
    Expect(next, PickMeasureUpdate(next), BadValue, 0, UpdatePickMeasure);
}

TEST_P(PexRequestsTest, TheVaxWordsOfTheHelpersAreTheFormats) {
    EXPECT_EQ(pexwire::VaxBits(1.0f), 0x00004080u);
    EXPECT_EQ(pexwire::VaxBits(-1.0f), 0x0000C080u);
    EXPECT_EQ(pexwire::FromVaxBits(0x00004080u), 1.0f);
    EXPECT_EQ(pexwire::FromVaxBits(pexwire::VaxBits(-3.75f)), -3.75f);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PexRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
