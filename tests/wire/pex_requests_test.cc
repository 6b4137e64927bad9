// X3D-PEX over the wire in both byte orders: registration, the opcode
// range, the fixed-part length check, the format step and the slot's
// last format.
#include "pex.h"
#include "pexcases.h"
#include "pexforms.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using wire::ByteOrder;

constexpr int BadRequest = 1, BadValue = 2, BadLength = 16, LookupTableError = 4;
constexpr std::uint8_t X_QueryExtension = 98, X_ListExtensions = 99;
constexpr std::uint8_t GetTableEntry = 10, PostStructure = 78, UpdatePickMeasure = 87,
                       FreeRenderer = 20, OpenFont = 88, QueryTextExtents = 93;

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

    // The two forms a client of the suite's byte order sends in.
    std::array<pexforms::Form, 2> Forms() const {
        using pexforms::Form;
        return Order() == ByteOrder::LSBFirst ? std::array{Form::Server, Form::NativeVax}
                                              : std::array{Form::SwappedIeee, Form::SwappedVax};
    }
    std::optional<wire::Message> Send(wiretest::Client& c, const pexforms::Message& m,
                                      pexforms::Form f) {
        const pexforms::Bytes bytes = m.In(f);
        wire::Request r = c.Make(bytes[0], bytes[1]);
        r.PutBytes(std::span(bytes).subspan(4));
        return c.Do(r);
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

// Requests not served yet answer Request, in every form alike, once
// it has been converted; conversion errors come before the procedure.
TEST_P(PexRequestsTest, EveryFormOfEveryRequestGetsTheSameAnswer) {
    const pexforms::Message format =
        pexforms::Message::Request(major_, GetTableEntry).Fields("V H W H X");
    for (const pexforms::Case& c : pexforms::OpcodeCases(major_, 0)) {
        const std::uint8_t minor = c.request.In(pexforms::Form::Server)[1];
        // The lookup-table and font requests are served: their suites
        // check their answers.
        if ((minor >= 4 && minor <= 13) || (minor >= OpenFont && minor <= QueryTextExtents))
            continue;
        for (pexforms::Form f : Forms()) {
            SCOPED_TRACE(std::string(c.what) + " from a " + pexforms::Name(f) + " client");
            if (minor == UpdatePickMeasure) Send(a_, format, f);
            std::optional<wire::Message> e = Send(a_, c.request, f);
            wiretest::ExpectError(e, BadRequest, 0, major_);
            if (e) {
                EXPECT_EQ(e->MinorOpcode(), minor);
            }
        }
    }
    for (pexforms::Form f : Forms()) {
        SCOPED_TRACE(pexforms::Name(f));
        // A native IEEE client's requests go to their procedures, not
        // served yet; the others' are converted first.
        const bool converted = f != pexforms::Form::Server;
        // The table is looked up before its entries are converted (and by
        // its procedure for a native client).
        const pexforms::Message entries =
            pexforms::Message::Request(major_, 12).Fields("V X w7340033 h8 h1 h1 X F F F");
        wiretest::ExpectError(Send(a_, entries, f), error_ + 4, 7340033, major_);
        // Converted: refused, the record being neither 8 nor 24 bytes.
        Send(a_, format, f);
        const pexforms::Message pick =
            pexforms::Message::Request(major_, UpdatePickMeasure).Fields("W w12 F F F");
        wiretest::ExpectError(Send(a_, pick, f), converted ? BadLength : BadRequest, 0, major_);
    }
    // Only clients whose requests are converted walk them.
    const pexforms::Message many =
        pexforms::Message::Request(major_, 32).Fields("w3 W W"); // DestroyStructures
    wiretest::ExpectError(Send(a_, many, Forms()[0]),
                          Order() == ByteOrder::LSBFirst ? BadRequest : BadLength, 0, major_);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PexRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
