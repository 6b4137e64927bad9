// X3D-PEX over the wire in both byte orders: registration, the opcode
// range, the fixed-part length check, the format step and the slot's
// last format.
#include "pex.h"
#include "pexcases.h"
#include "pexforms.h"

namespace {

using pexwire::Answered;
using pexwire::FloatFormat;
using pexwire::PexRequest;
using wire::ByteOrder;
using namespace pexwire::op;

constexpr int BadRequest = 1, BadValue = 2, BadLength = 16, LookupTableError = 4,
              RendererError = 11, PhigsWksError = 8, PickMeasureError = 9;

class PexRequestsTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        pexwire::QueryPex(a_, major_, error_, &event_);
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
        return c.Do(pexwire::RequestOf(c, m.In(f)));
    }
    pexwire::Answered Answer(wiretest::Client& c, const pexforms::Message& m, pexforms::Form f) {
        return pexwire::AnswerOf(c, pexwire::RequestOf(c, m.In(f)));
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
    // The procedure looks the (absent) renderer up.
    Expect(a_, PexRequest(a_, major_, FreeRenderer).Put32(0x300), error_ + RendererError, 0x300,
           FreeRenderer);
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
    // Past the format step the procedure looks the (absent) workstation up.
    Expect(a_, post, error_ + PhigsWksError, 1, PostStructure);
}

TEST_P(PexRequestsTest, APickMeasureUpdateNeedsAFormatOfItsOwnClient) {
    wiretest::Client first;
    Open(first);
    Expect(first, PickMeasureUpdate(first), BadValue, 0, UpdatePickMeasure);
    Expect(first, TableEntry(first, 2), error_ + LookupTableError, 0x100, GetTableEntry);
    Expect(first, PickMeasureUpdate(first), error_ + PickMeasureError, 0x200, UpdatePickMeasure);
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

// Every request from a client of each form gets the answer a native IEEE
// client gets: the same error, or a reply of the same length.
TEST_P(PexRequestsTest, EveryFormOfEveryRequestGetsTheSameAnswer) {
    wiretest::Client native;
    ASSERT_TRUE(native.Open(server_->Display(), ByteOrder::LSBFirst));
    const pexforms::Message format =
        pexforms::Message::Request(major_, GetTableEntry).Fields("V H W H X");
    for (const pexforms::Case& c : pexforms::OpcodeCases(major_, 0)) {
        const std::uint8_t minor = c.request.In(pexforms::Form::Server)[1];
        if (minor == UpdatePickMeasure) Answer(native, format, pexforms::Form::Server);
        const Answered want = Answer(native, c.request, pexforms::Form::Server);
        for (pexforms::Form f : Forms()) {
            SCOPED_TRACE(std::string(c.what) + " from a " + pexforms::Name(f) + " client");
            if (minor == UpdatePickMeasure) Answer(a_, format, f);
            const Answered got = Answer(a_, c.request, f);
            ASSERT_EQ(got.error.has_value(), want.error.has_value());
            ASSERT_EQ(got.reply.has_value(), want.reply.has_value());
            if (want.error) {
                EXPECT_EQ(got.error->ErrorCode(), want.error->ErrorCode());
                EXPECT_EQ(got.error->BadValue(), want.error->BadValue());
                EXPECT_EQ(got.error->MinorOpcode(), minor);
            }
            if (want.reply) {
                EXPECT_EQ(got.reply->Raw().size(), want.reply->Raw().size());
            }
        }
    }
    // Refused while converted, before any procedure runs.
    for (pexforms::Form f : Forms()) {
        if (f == pexforms::Form::Server) continue;
        SCOPED_TRACE(pexforms::Name(f));
        // The table is looked up before its entries are converted.
        const pexforms::Message entries =
            pexforms::Message::Request(major_, 12).Fields("V X w7340033 h8 h1 h1 X F F F");
        wiretest::ExpectError(Send(a_, entries, f), error_ + 4, 7340033, major_);
        // A record neither 8 nor 24 bytes long.
        Send(a_, format, f);
        const pexforms::Message pick =
            pexforms::Message::Request(major_, UpdatePickMeasure).Fields("W w12 F F F");
        wiretest::ExpectError(Send(a_, pick, f), BadLength, 0, major_);
        // More structures than the request holds (DestroyStructures, which
        // carries no format word: converted for swapped clients only).
        if (pexforms::Swapped(f)) {
            const pexforms::Message many = pexforms::Message::Request(major_, 32).Fields("w3 W W");
            wiretest::ExpectError(Send(a_, many, f), BadLength, 0, major_);
        }
    }
}

// A request of a fixed size is exactly that long and one a count sizes is
// as long as its count says, from every form; a request of the right length
// keeps the error of its own check.
TEST_P(PexRequestsTest, EachRequestIsAsLongAsItsEncodingSays) {
    const struct {
        std::uint8_t minor;
        const char* fields;
        int code; // 0: LookupTable, from the extension's base
        std::uint32_t value;
    } cases[] = {
        {6, "w7340033", 0, 7340033},                // FreeLookupTable, as long as it is
        {6, "w7340033 W", BadLength, 0},            // one word more
        {10, "h3 H W H X W", BadLength, 0},         // GetTableEntry: longer, bad format too
        {10, "h3 H W H X", BadValue, 3},            // its own length: the format step refuses
        {32, "w1 W W", BadLength, 0},               // DestroyStructures: one ID more than counted
        {91, "H h5 B B B B", BadLength, 0},         // ListFonts: a pattern cut short
        {91, "H h2 B B B B B B B B", BadLength, 0}, // a word past the pattern
        {72, "V H W w1 F F F F F F", BadLength, 0}, // MapWCtoDC: two points, one counted
        {3, "h3 X W w1 h1 X", BadValue, 3},         // GetImpDepConstants: counted, bad format
        {88, "W w4 B B B B B B B B", BadLength, 0}, // OpenFont: a word past the name
    };
    for (pexforms::Form f : Forms()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.fields) + " of " + std::to_string(c.minor) + " from a " +
                         pexforms::Name(f) + " client");
            const pexforms::Message m =
                pexforms::Message::Request(major_, c.minor).Fields(c.fields);
            std::optional<wire::Message> e = Send(a_, m, f);
            wiretest::ExpectError(e, c.code ? c.code : error_ + LookupTableError, c.value, major_);
            if (e) {
                EXPECT_EQ(e->MinorOpcode(), c.minor);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PexRequestsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
