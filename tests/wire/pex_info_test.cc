// X3D-PEX over the wire: what the extension tells about itself, the
// escapes and name sets, from clients of either byte order, with IEEE or
// VAX floats where a request carries a format.
#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using wire::ByteOrder;
using namespace pexwire::op;

// These are core X error codes, compared as they stand.
constexpr int BadValue = 2, BadDrawable = 9, BadIDChoice = 14, BadLength = 16;
// These count from the extension's first error, whose code is learned at run time, so they must go
// through Pex() before a comparison.
constexpr int PEXNameSetError = 5, PEXRendererError = 11;
// Stands in the tests for a drawable or a renderer that does not exist. The server is expected to
// send it back as the error's value.
constexpr std::uint32_t NoSuchId = 0x1fffff0;

// Runs once per byte order. SetUp must have filled major_ and error_ before a helper is used,
// because Make puts the first into the request and Pex adds the second to an error code.
class PexInfoTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        pexwire::QueryPex(a_, major_, error_);
    }
    PexRequest Make(std::uint8_t minor) { return PexRequest(a_, major_, minor); }
    wire::Answer Ask(const PexRequest& r) { return a_.Ask(r); }
    // Set reply for requests that the server answers: these go through Ask, which separates reply
    // from error, the others through Do, which hands back just the error or nothing. The value is
    // the offending ID in the ID errors here and 0 in the length errors.
    void ExpectError(const wire::Request& r, int code, std::uint32_t value, bool reply = false) {
        std::optional<wire::Message> e = reply ? a_.Ask(r).error : a_.Do(r);
        wiretest::ExpectError(e, code, value, major_);
    }
    int Pex(int code) const { return error_ + code; }
    PexRequest Types(std::uint32_t drawable, std::uint32_t mask,
                     std::initializer_list<std::uint16_t> types) {
        PexRequest r = Make(GetEnumeratedTypeInfo);
        r.Put32(drawable).Put32(mask).Put32(static_cast<std::uint32_t>(types.size()));
        for (std::uint16_t t : types)
            r.Put16(t);
        // Requests are made of 32-bit units, so an odd list gets one filler word that the count
        // does not include: three types send a count of 3 and 8 bytes of list.
        if (types.size() % 2) r.Put16(0);
        return r;
    }
    PexRequest Constants(std::uint32_t drawable, std::initializer_list<std::uint16_t> names) {
        PexRequest r = Make(GetImpDepConstants);
        r.PutFormat().Put32(drawable).Put32(static_cast<std::uint32_t>(names.size()));
        for (std::uint16_t n : names)
            r.Put16(n);
        if (names.size() % 2) r.Put16(0);
        return r;
    }
    // No count is sent, so the number of names follows from the request's length: three names make
    // 3 + 3 = 6 words. Padding or a stray word here would be read as another name.
    PexRequest Change(std::uint32_t set, std::uint16_t action,
                      std::initializer_list<std::uint32_t> names) {
        PexRequest r = Make(ChangeNameSet);
        r.Put32(set).Put16(action).Put16(0);
        for (std::uint32_t n : names)
            r.Put32(n);
        return r;
    }
    PexRequest Id(std::uint8_t minor, std::uint32_t id) { return Make(minor).Put32(id); }
    // The names of a set, or nothing when an error came.
    std::optional<std::vector<std::uint32_t>> Names(std::uint32_t set) {
        wire::Answer a = Ask(Id(GetNameSet, set));
        // An empty set gives an empty vector, not nullopt, so a comparison with an empty vector
        // also proves that a reply came.
        if (!a.reply) return std::nullopt;
        const std::uint32_t count = a.reply->U32(8);
        // Each name takes one 32-bit word, the unit of the reply length, so the two numbers must
        // agree.
        EXPECT_EQ(a.reply->ReplyLength(), count);
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < count; i++)
            out.push_back(a.reply->U32(32 + 4 * i));
        return out;
    }

    wiretest::Client a_;
    std::uint8_t major_ = 0, error_ = 0;
};

TEST_P(PexInfoTest, ExtensionInfoNamesTheVendor) {
    wire::Answer a = Ask(Make(GetExtensionInfo).Put16(5).Put16(1));
    ASSERT_TRUE(a.reply);
    const wire::Message& m = *a.reply;
    EXPECT_EQ(m.ReplyLength(), 8u);
    EXPECT_EQ(m.Raw().size(), 64u);
    EXPECT_EQ(m.U16(8), 5);
    EXPECT_EQ(m.U16(10), 1);
    EXPECT_EQ(m.U32(12), 0u);
    // The vendor string has 29 characters. Padded to 32 bytes it makes the reply length of 8
    // words, and with the 32-byte head the 64 bytes above.
    EXPECT_EQ(m.U32(16), 29u);
    EXPECT_EQ(m.U32(20), 0u);
    EXPECT_EQ(std::string(m.Raw().begin() + 32, m.Raw().begin() + 61),
              "V3A-ZUD Adivuz Ivorodizazarad");
    // The filler after the string, bytes 61 to 63, must be zero.
    for (std::size_t i = 61; i < 64; i++)
        EXPECT_EQ(m.Raw()[i], 0);
}

TEST_P(PexInfoTest, EnumeratedTypesByItemMask) {
    // Checked before any list is read.
    ExpectError(Types(NoSuchId, 0, {1}), BadDrawable, NoSuchId, true);
    // Three types are announced but just two sent.
    ExpectError(Make(GetEnumeratedTypeInfo).Put32(a_.Root()).Put32(0).Put32(3).Put16(1).Put16(4),
                BadLength, 0, true);
    // At two bytes a type, this count comes to 2^32 bytes, which is 0 in 32 bits. A size computed
    // that way would take the request for one with an empty list.
    ExpectError(Make(GetEnumeratedTypeInfo).Put32(a_.Root()).Put32(0).Put32(0x80000000), BadLength,
                0, true);
    using wiretest::Expect;
    const ByteOrder o = GetParam();
    // One query and its answer: lists is the count in the reply's head, data the exact bytes after
    // it in the client's byte order.
    struct Case {
        std::uint32_t mask;
        std::initializer_list<std::uint16_t> types;
        std::uint32_t lists;
        Expect data;
    };
    // Mask 0 gives just the number of items, bit 1 adds their indices and bit 2 their names, and
    // both bits together give index and name per item. Types 0 and 31 get no list and are not
    // counted, so {0, 31, 1} yields one. Each name carries its length and is padded to a whole
    // word: 2 + 7 bytes of "Replace" become 12.
    const Case cases[] = {
        {0, {1, 4}, 2, Expect(o).U32(5).U32(0)},
        {1, {3}, 1, Expect(o).U32(3).U16(1).U16(2).U16(5).U16(0)},
        {0, {0, 31, 1}, 1, Expect(o).U32(5)},
        {1, {0, 31}, 0, Expect(o)},
        {2,
         {13},
         1,
         Expect(o).U32(2).U16(7).Str("Replace").Pad().U16(12).Str("Intersection").Pad()},
        {3,
         {16, 29},
         2,
         Expect(o)
             .U32(2)
             .U16(1)
             .U16(11)
             .Str("IEEE_754_32")
             .Pad()
             .U16(2)
             .U16(14)
             .Str("DEC_F_Floating")
             .Pad()
             .U32(1)
             .U16(1)
             .U16(4)
             .Str("Last")
             .Pad()},
    };
    for (const Case& c : cases) {
        wire::Answer a = Ask(Types(a_.Root(), c.mask, c.types));
        ASSERT_TRUE(a.reply);
        EXPECT_EQ(a.reply->U32(8), c.lists);
        const wire::Bytes& raw = a.reply->Raw();
        // The reply length counts 32-bit words. A wrong size ends the test here, before the bytes
        // are compared.
        ASSERT_EQ(a.reply->ReplyLength() * 4, c.data.Get().size()) << "mask " << c.mask;
        EXPECT_EQ(wire::Bytes(raw.begin() + 32, raw.end()), c.data.Get()) << "mask " << c.mask;
    }
}

TEST_P(PexInfoTest, ImplementationConstants) {
    ExpectError(Constants(NoSuchId, {6}), BadDrawable, NoSuchId, true);
    ExpectError(Make(GetImpDepConstants).PutFormat().Put32(a_.Root()).Put32(3).Put16(6).Put16(7),
                BadLength, 0, true);
    // Integers 1-22, floats 23-34 in the client's float format, 0 beyond.
    for (FloatFormat format : {FloatFormat::Ieee, FloatFormat::Vax}) {
        // Gives the word expected for a float in the format under test, so that the reply is
        // compared bit for bit and not after a conversion.
        const auto bits = [format](float v) {
            return format == FloatFormat::Ieee ? pexwire::IeeeBits(v) : pexwire::VaxBits(v);
        };
        // Built directly because Make takes no float format.
        PexRequest r(a_, major_, GetImpDepConstants, format);
        r.PutFormat().Put32(a_.Root()).Put32(6);
        // The names are out of order on purpose, since answers come in the order asked, one word
        // each. 6 and 22 are integers, 23 and 34 the first and last floats, 35 and 0 lie just
        // outside on either side and answer 0.
        for (std::uint16_t n : {6, 23, 35, 22, 34, 0})
            r.Put16(n);
        wire::Answer a = Ask(r);
        ASSERT_TRUE(a.reply);
        ASSERT_EQ(a.reply->ReplyLength(), 6u);
        EXPECT_EQ(a.reply->U32(32), 256u);
        EXPECT_EQ(a.reply->U32(36), bits(0.628f));
        EXPECT_EQ(a.reply->U32(40), 0u);
        EXPECT_EQ(a.reply->U32(44), 1u);
        EXPECT_EQ(a.reply->U32(48), bits(1.0f));
        EXPECT_EQ(a.reply->U32(52), 0u);
    }
}

TEST_P(PexInfoTest, RendererTargetsUpToTheMaximum) {
    // The drawable is checked even though the rest of the request is valid, as the next request
    // shows.
    ExpectError(Make(MatchRendererTargets).Put32(NoSuchId).Put16(0).Put16(0).Put32(0).Put32(1),
                BadDrawable, NoSuchId, true);
    wire::Answer a =
        Ask(Make(MatchRendererTargets).Put32(a_.Root()).Put16(0).Put16(0).Put32(0).Put32(1));
    ASSERT_TRUE(a.reply);
    // The last word of the request is the maximum. With 1 the reply holds a single target of two
    // words, however many the screen could offer.
    ASSERT_EQ(a.reply->ReplyLength(), 2u);
    const wire::Depth* first = nullptr;
    // A target names a visual, so a depth without visuals cannot supply the first one and is
    // passed over.
    for (const wire::Depth& d : a_.setup.screens.at(0).depths)
        if (!first && !d.visuals.empty()) first = &d;
    // Must stop the test on failure, as the lines below read through the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a.reply->U8(32), first->depth);
    EXPECT_EQ(a.reply->U8(33), 0);
    EXPECT_EQ(a.reply->U16(34), 1);
    EXPECT_EQ(a.reply->U32(36), first->visuals.front().id);
}

TEST_P(PexInfoTest, EscapesWithoutRenderers) {
    // An unknown escape number is refused, and the error's value is 0 rather than the number.
    ExpectError(Make(Escape).Put32(2), BadValue, 0);
    // Escape 1: format, renderer, colour (indexed, then RGB floats).
    for (FloatFormat format : {FloatFormat::Ieee, FloatFormat::Vax}) {
        PexRequest indexed(a_, major_, Escape, format);
        // The colour takes 8 bytes here and 16 in the RGB form below. Both lengths must be
        // accepted for the error to be about the renderer.
        indexed.Put32(1).PutFormat().Put32(NoSuchId).Put16(0).Put16(0).Put16(1).Put16(0);
        ExpectError(indexed, Pex(PEXRendererError), NoSuchId);
        PexRequest rgb(a_, major_, Escape, format);
        rgb.Put32(1).PutFormat().Put32(NoSuchId).Put16(1).Put16(0);
        rgb.PutFloat(0.5f).PutFloat(0.25f).PutFloat(1.0f);
        ExpectError(rgb, Pex(PEXRendererError), NoSuchId);
    }
    ExpectError(Make(Escape).Put32(1).PutFormat(), BadLength, 0);
    // A client waiting for the escape's reply gets an empty one.
    wire::Answer a = Ask(Make(EscapeWithReply).Put32(7));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->ReplyLength(), 0u);
    EXPECT_EQ(a.reply->Raw().size(), 32u);
    // The escape's number comes back in the reply's head.
    EXPECT_EQ(a.reply->U32(8), 7u);
}

TEST_P(PexInfoTest, NameSetLifeAndItsErrors) {
    // NewId picks an ID but creates nothing on the server. The second one stays without a set
    // until the steps below are done, and so serves as the missing set in the error checks.
    const std::uint32_t set = a_.NewId(), other = a_.NewId();
    EXPECT_FALSE(a_.Do(Id(CreateNameSet, set)));
    ExpectError(Id(CreateNameSet, set), BadIDChoice, set);
    ExpectError(Id(CreateNameSet, 0x12345), BadIDChoice, 0x12345);
    // The source comes first and the destination second. Whichever is missing is the one the error
    // names.
    ExpectError(Make(CopyNameSet).Put32(set).Put32(other), Pex(PEXNameSetError), other);
    ExpectError(Make(CopyNameSet).Put32(other).Put32(set), Pex(PEXNameSetError), other);
    ExpectError(Id(GetNameSet, other), Pex(PEXNameSetError), other, true);
    ExpectError(Change(other, 0, {}), Pex(PEXNameSetError), other);
    ExpectError(Id(FreeNameSet, other), Pex(PEXNameSetError), other);
    // Three header words only: no names, no change.
    EXPECT_FALSE(a_.Do(Change(set, 0, {})));
    EXPECT_EQ(Names(set), std::vector<std::uint32_t>{});
    // The request ends before its action word.
    ExpectError(Make(ChangeNameSet).Put32(set), BadLength, 0);
    // The actions run from 0 to 2, so 3 is the first bad one. The error reports 0, not the action.
    ExpectError(Change(set, 3, {}), BadValue, 0);
    {
        struct Step {
            std::uint16_t action;
            std::initializer_list<std::uint32_t> names;
            std::vector<std::uint32_t> after;
        };
        // The steps share one set, so each starts from the result before it and their order
        // matters. Action 0 adds, 1 removes and 2 replaces. A repeated name counts once, 300 is
        // ignored without an error, removing the absent 9 changes nothing, and names are returned
        // in ascending order.
        const Step steps[] = {
            {0, {3, 3, 300}, {3}},
            {0, {200, 7, 0}, {0, 3, 7, 200}},
            {1, {9}, {0, 3, 7, 200}},
            {1, {3}, {0, 7, 200}},
            {2, {}, {}},
            {2, {255, 1}, {1, 255}},
        };
        for (const Step& s : steps) {
            EXPECT_FALSE(a_.Do(Change(set, s.action, s.names)));
            EXPECT_EQ(Names(set), s.after) << "action " << s.action;
        }
        // A bad action must leave the set as the last step left it, even with a valid name in the
        // list.
        ExpectError(Change(set, 7, {4}), BadValue, 0);
        EXPECT_EQ(Names(set), (std::vector<std::uint32_t>{1, 255}));
        // The destination of a copy must already exist.
        EXPECT_FALSE(a_.Do(Id(CreateNameSet, other)));
        EXPECT_FALSE(a_.Do(Make(CopyNameSet).Put32(set).Put32(other)));
        EXPECT_EQ(Names(other), (std::vector<std::uint32_t>{1, 255}));
        EXPECT_FALSE(a_.Do(Id(FreeNameSet, other)));
    }
    EXPECT_FALSE(a_.Do(Id(FreeNameSet, set)));
    ExpectError(Id(GetNameSet, set), Pex(PEXNameSetError), set, true);
    // The ID is free again.
    EXPECT_FALSE(a_.Do(Id(CreateNameSet, set)));
    EXPECT_FALSE(a_.Do(Id(FreeNameSet, set)));
}

// The parameter is the byte order alone. Float formats are looped over inside the tests that need
// them.
INSTANTIATE_TEST_SUITE_P(BothOrders, PexInfoTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
