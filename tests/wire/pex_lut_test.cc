// X3D-PEX lookup tables over the wire, per client form (byte order and
// float format): creation and information, index and capacity rules,
// defaults and slot order, the bundle kinds' realization and checks, the
// other kinds' checks and text-font IDs.
#include <vector>

#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using wire::ByteOrder;
using namespace pexwire::op;

constexpr int BadValue = 2, BadIDChoice = 14, BadAlloc = 11;
// Counted from the extension's first error, which ExpectPex adds. ColourTypeError is 0 and so
// equals that base itself.
constexpr int ColourTypeError = 0, LookupTableError = 4, FontError = 7;
// Table types as the requests carry them. The enum is unscoped so that a type goes to Put16 and
// into comparisons without a cast.
enum : std::uint16_t {
    LineBundle = 1,
    MarkerBundle = 2,
    TextBundle = 3,
    TextFont = 7,
    Colour = 8,
    View = 9,
    Light = 10,
    DepthCue = 11
};

// The byte order is fixed when the connection opens, while the float format is stated by each
// request that carries floats.
struct Form {
    ByteOrder order;
    FloatFormat format;
};

// One entry's words as a client writes them.
struct Entry {
    // The kind tells which member holds the value: bits for W16 and W32, value for F. Nothing is
    // encoded yet, since byte order and float format are known when SetRequest writes the words.
    struct Word {
        enum { W16, W32, F } kind;
        std::uint32_t bits;
        float value;
    };
    std::vector<Word> words;
    Entry& U16(std::uint16_t v) {
        words.push_back({Word::W16, v, 0});
        return *this;
    }
    Entry& U32(std::uint32_t v) {
        words.push_back({Word::W32, v, 0});
        return *this;
    }
    Entry& F(float v) {
        words.push_back({Word::F, 0, v});
        return *this;
    }
    // A colour starts with its type. The indexed form takes 8 bytes, the RGB form below 16.
    Entry& Indexed(std::uint16_t i) { return U16(0).U16(0).U16(i).U16(0); }
    Entry& Rgb(float r, float g, float b) { return U16(1).U16(0).F(r).F(g).F(b); }
    // A 24-byte entry in which just the type varies, so a test can tell entries apart by their
    // first word.
    static Entry Line(std::uint16_t type) {
        return Entry{}.U16(type).U16(1).U16(1).U16(0).F(1).F(1).Indexed(1);
    }
    static Entry Marker(std::uint16_t type) { return Entry{}.U16(type).U16(0).F(1).Indexed(1); }
    // The expansion lies 4 bytes into the entry, which is offset 36 in a reply.
    static Entry Text(std::uint16_t precision, float expansion) {
        return Entry{}.U16(1).U16(precision).F(expansion).F(0).Indexed(1);
    }
    // The limits are three minimums followed by the three maximums, so limits[0] pairs with
    // limits[3]. Two 4x4 identity matrices follow them.
    static Entry ViewOf(const float limits[6]) {
        Entry e;
        e.U16(7).U16(0);
        for (int i = 0; i < 6; i++)
            e.F(limits[i]);
        for (int m = 0; m < 2; m++)
            for (int i = 0; i < 16; i++)
                e.F(i % 5 == 0 ? 1.0f : 0.0f);
        // The matrices above have ones where i is 0, 5, 10 and 15, which is the diagonal.
        return e;
    }
    // The spread comes after seven floats that are left at zero.
    static Entry LightOf(std::uint16_t type, float spread) {
        Entry e;
        e.U16(type).U16(0);
        for (int i = 0; i < 7; i++)
            e.F(0);
        return e.F(spread).F(1).F(0).Rgb(1, 1, 1);
    }
    static Entry Cue(float backScaling) {
        return Entry{}.U16(1).U16(0).F(1).F(0).F(1).F(backScaling).Indexed(1);
    }
    // The list carries its own count, so the entry's length varies: one font takes 8 bytes, two
    // take 12. A reader must take the count to find the next entry.
    static Entry Fonts(std::vector<std::uint32_t> ids) {
        Entry e;
        e.U32(static_cast<std::uint32_t>(ids.size()));
        for (std::uint32_t id : ids)
            e.U32(id);
        return e;
    }
};

class PexLutTest : public wiretest::ServerSuiteOf<Form> {
  protected:
    void SetUp() override {
        // A failed connection ends SetUp here, before anything is asked over it.
        ASSERT_TRUE(c_.Open(server_->Display(), GetParam().order));
        pexwire::QueryPex(c_, major_, error_);
    }
    FloatFormat Format() const { return GetParam().format; }
    PexRequest Make(std::uint8_t minor) { return PexRequest(c_, major_, minor, Format()); }

    // Returns the ID even if the creation failed; the failure is recorded and the test goes on. A
    // new table is not empty: a colour table starts with indices 0 to 7, a line bundle table with
    // 1.
    std::uint32_t Create(std::uint16_t type) {
        const std::uint32_t id = c_.NewId();
        EXPECT_FALSE(c_.Do(Make(CreateLookupTable).Put32(c_.Root()).Put32(id).Put16(type).Put16(0)))
            << "type " << type;
        return id;
    }
    // The count is passed apart from the entries so that a test can announce more than it sends.
    // Set keeps the two equal.
    PexRequest SetRequest(std::uint32_t id, std::uint16_t start, const std::vector<Entry>& entries,
                          std::uint16_t count) {
        PexRequest r = Make(SetTableEntries);
        r.PutFormat().Put32(id).Put16(start).Put16(count);
        for (const Entry& e : entries)
            for (const Entry::Word& w : e.words) {
                // Each word is encoded by its kind, because byte swapping depends on the width and
                // floats also on the format.
                if (w.kind == Entry::Word::W16)
                    r.Put16(static_cast<std::uint16_t>(w.bits));
                else if (w.kind == Entry::Word::W32)
                    r.Put32(w.bits);
                else
                    r.PutFloat(w.value);
            }
        return r;
    }
    // Returns the error, or nothing when the server took the entries, so a plain success is
    // written as EXPECT_FALSE.
    std::optional<wire::Message> Set(std::uint32_t id, std::uint16_t start,
                                     const std::vector<Entry>& entries) {
        return c_.Do(SetRequest(id, start, entries, static_cast<std::uint16_t>(entries.size())));
    }
    void ExpectPex(const std::optional<wire::Message>& e, int pexCode, std::uint32_t value,
                   std::uint8_t minor) {
        wiretest::ExpectError(e, error_ + pexCode, value, major_);
        // The missing error is already reported by the call above; this just keeps the test from
        // reading one that is not there.
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }
    void ExpectCore(const std::optional<wire::Message>& e, int code, std::uint32_t value,
                    std::uint8_t minor) {
        wiretest::ExpectError(e, code, value, major_);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }
    // The indices come in the table's slot order, not sorted, and tests rely on that. They are 16
    // bits wide: the third is read at 32 + 4 = 36.
    std::vector<std::uint16_t> Indices(std::uint32_t id) {
        wire::Answer a = c_.Ask(Make(GetDefinedIndices).Put32(id));
        std::vector<std::uint16_t> out;
        if (!a.reply) {
            // Without this, an error would look like an empty table.
            ADD_FAILURE() << "no indices";
            return out;
        }
        const std::uint32_t n = a.reply->U32(8);
        for (std::uint32_t i = 0; i < n; i++)
            out.push_back(a.reply->U16(32 + 2 * i));
        return out;
    }
    // GetTableEntry: the reply (status at 8, type at 10, entry from 32).
    std::optional<wire::Message> Get(std::uint32_t id, std::uint16_t index,
                                     std::uint16_t valueType = 0) {
        PexRequest r = Make(GetTableEntry);
        // The first word holds the float format and the value type: 0 asks for the entry as it was
        // set, 1 for what the server realizes from it.
        r.Put16(static_cast<std::uint16_t>(Format())).Put16(valueType).Put32(id).Put16(index);
        r.Put16(0);
        wire::Answer a = c_.Ask(r);
        // Reply and error share the return type, so a caller must see that byte 0 is 1, the mark
        // of a reply, before it reads any field.
        if (a.reply) return a.reply;
        return a.error;
    }
    float Float(const wire::Message& m, std::size_t at) const {
        return pexwire::ReplyFloat(m, at, Format());
    }

    wiretest::Client c_;
    std::uint8_t major_ = 0, error_ = 0;
};

TEST_P(PexLutTest, TheTypeIsCheckedFirstAndInformationNeedsNoTable) {
    // An ID of another client's range: the type still comes first.
    for (std::uint16_t type : {0, 13})
        ExpectCore(c_.Do(Make(CreateLookupTable).Put32(c_.Root()).Put32(1).Put16(type).Put16(0)),
                   BadValue, type, CreateLookupTable);
    // The same ID with a valid type (8, Colour) now fails on the ID, which shows that the BadValue
    // above hid a second mistake in the request.
    ExpectCore(c_.Do(Make(CreateLookupTable).Put32(c_.Root()).Put32(1).Put16(8).Put16(0)),
               BadIDChoice, 1, CreateLookupTable);
    wire::Answer a = c_.Ask(Make(GetTableInfo).Put32(c_.Root()).Put16(Colour).Put16(0));
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->Size(), 32u);
    EXPECT_EQ(a.reply->ReplyLength(), 0u);
    // Room for 256 entries, then 8 predefined ones from 0 to 7, the same indices a new colour
    // table shows below.
    EXPECT_EQ(a.reply->U16(10), 256);
    EXPECT_EQ(a.reply->U16(12), 8);
    EXPECT_EQ(a.reply->U16(14), 0);
    EXPECT_EQ(a.reply->U16(16), 7);
    ExpectCore(c_.Do(Make(GetTableInfo).Put32(c_.Root()).Put16(13).Put16(0)), BadValue, 13,
               GetTableInfo);
    // Indices and deletion carry no floats: every form.
    const std::uint32_t colours = Create(Colour);
    EXPECT_EQ(Indices(colours), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Start 2 and count 3 remove 2, 3 and 4.
    EXPECT_FALSE(c_.Do(Make(DeleteTableEntries).Put32(colours).Put16(2).Put16(3)));
    EXPECT_EQ(Indices(colours), (std::vector<std::uint16_t>{0, 1, 5, 6, 7}));
    const std::uint32_t lines = Create(LineBundle);
    // Index 0 is not valid in a line bundle table, though it is in a colour table.
    ExpectCore(c_.Do(Make(DeleteTableEntries).Put32(lines).Put16(0).Put16(1)), BadValue, 0,
               DeleteTableEntries);
    // 65530 and the five after it reach 65535, one past the last index allowed.
    ExpectCore(c_.Do(Make(DeleteTableEntries).Put32(lines).Put16(65530).Put16(6)), BadValue, 0,
               DeleteTableEntries);
    const std::uint32_t none = c_.NewId();
    ExpectPex(c_.Do(Make(DeleteTableEntries).Put32(none).Put16(1).Put16(1)), LookupTableError, none,
              DeleteTableEntries);
}

TEST_P(PexLutTest, IndexZeroAndCapacityRulesChangeNothing) {
    const std::uint32_t lines = Create(LineBundle);
    ExpectCore(Set(lines, 0, {Entry::Line(2)}), BadValue, 0, SetTableEntries);
    const std::uint32_t colours = Create(Colour);
    EXPECT_FALSE(Set(colours, 0, {Entry{}.Rgb(0.5f, 0.5f, 0.5f)}));
    // One more than the 20 entries a line bundle table holds.
    std::vector<Entry> many(21, Entry::Line(2));
    // Start 1 would overwrite the existing entry and start 20 would leave it alone. Neither makes
    // 21 entries fit, and neither may store a part of them.
    for (std::uint16_t start : {20, 1}) {
        ExpectCore(Set(lines, start, many), BadAlloc, 0, SetTableEntries);
        EXPECT_EQ(Indices(lines), std::vector<std::uint16_t>{1}) << start;
    }
    // The last index a count reaches is 65534.
    ExpectCore(Set(lines, 65534, {Entry::Line(2), Entry::Line(2)}), BadValue, 0, SetTableEntries);
    // The same start with a single entry stays within the limit.
    EXPECT_FALSE(Set(lines, 65534, {Entry::Line(2)}));
}

TEST_P(PexLutTest, UndefinedIndicesReadTheDefaultAndSlotsKeepTheirOrder) {
    const std::uint32_t lines = Create(LineBundle);
    // Type 3 differs from the static default's type 1, so the reads below show which of the two
    // supplied the entry.
    EXPECT_FALSE(Set(lines, 1, {Entry::Line(3)}));
    std::optional<wire::Message> m = Get(lines, 7);
    ASSERT_TRUE(m && m->U8(0) == 1);
    EXPECT_EQ(m->U16(8), 0); // not defined: the default index's entry
    EXPECT_EQ(m->U16(10), LineBundle);
    EXPECT_EQ(m->U16(32), 3);
    // With index 1 gone there is no default entry left in the table, and the read falls back to
    // the static one.
    EXPECT_FALSE(c_.Do(Make(DeleteTableEntries).Put32(lines).Put16(1).Put16(1)));
    m = Get(lines, 7);
    ASSERT_TRUE(m && m->U8(0) == 1);
    EXPECT_EQ(m->U16(32), 1); // the static default
    EXPECT_EQ(Float(*m, 44), 1.0f);

    // Every slot taken (20 in slot 0), then 5's slot freed: 100 takes it.
    EXPECT_FALSE(Set(lines, 1, std::vector<Entry>(20, Entry::Line(2))));
    EXPECT_FALSE(c_.Do(Make(DeleteTableEntries).Put32(lines).Put16(5).Put16(1)));
    EXPECT_FALSE(Set(lines, 100, {Entry::Line(2)}));
    // The expected slots hold 20, then 1 to 4, 100, and 6 to 19. Sorting the answer would hide an
    // entry put in the wrong slot.
    std::vector<std::uint16_t> order{20};
    for (std::uint16_t i = 1; i < 20; i++)
        order.push_back(i == 5 ? 100 : i);
    EXPECT_EQ(Indices(lines), order);

    // Predefined entries outside the predefined range are defaults.
    PexRequest pre = Make(GetPredefinedEntries);
    // Start 6 and count 4 ask for 6 to 9, of which just 6 and 7 are predefined. 8 and 9 come back
    // as the white default.
    pre.PutFormat().Put32(c_.Root()).Put16(Colour).Put16(6).Put16(4).Put16(0);
    wire::Answer a = c_.Ask(pre);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U32(12), 4u);
    ASSERT_EQ(a.reply->Size(), 32u + 4 * 16);
    const float expect[4][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}};
    // Each entry is 16 bytes: 4 for the colour type, which the offset skips, and three floats.
    // Entry 1's last float is at 32 + 16 + 4 + 8 = 60.
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(Float(*a.reply, 32 + 16 * i + 4 + 4 * k), expect[i][k]) << i;
}

TEST_P(PexLutTest, BundlesRealizeWhatTheyStore) {
    const std::uint32_t lines = Create(LineBundle);
    const std::uint32_t markers = Create(MarkerBundle);
    const std::uint32_t texts = Create(TextBundle);
    // Values the server cannot realize are still accepted and stored. They are replaced when the
    // realized value is asked for.
    EXPECT_FALSE(Set(lines, 2, {Entry::Line(9)}));
    EXPECT_FALSE(Set(markers, 2, {Entry::Marker(0)}));
    EXPECT_FALSE(Set(texts, 2, {Entry::Text(2, -2.0f)}));
    // The field at offset at is read as a float or a 16-bit integer. Integers up to 65535 are
    // exact in a float, so one pair of members serves both.
    struct Case {
        std::uint32_t table;
        std::size_t at;
        bool isFloat;
        float set, realized;
    };
    // Line type 9 is realized as 1, marker type 0 as 3, and the expansion -2 as 2.
    for (const Case& c : {Case{lines, 32, false, 9, 1}, Case{markers, 32, false, 0, 3},
                          Case{texts, 36, true, -2.0f, 2.0f}}) {
        for (std::uint16_t valueType : {0, 1}) {
            std::optional<wire::Message> m = Get(c.table, 2, valueType);
            ASSERT_TRUE(m && m->U8(0) == 1);
            EXPECT_EQ(m->U16(8), 1);
            const float got = c.isFloat ? Float(*m, c.at) : m->U16(c.at);
            EXPECT_EQ(got, valueType ? c.realized : c.set) << c.table << " " << valueType;
        }
    }
    // Value types end at 1.
    ExpectCore(Get(lines, 2, 2), BadValue, 0, GetTableEntry);
    // A bad entry anywhere stores nothing of the request.
    ExpectCore(Set(texts, 3, {Entry::Text(0, 1), Entry::Text(3, 1)}), BadValue, 0, SetTableEntries);
    // The first of the two entries was good, yet index 3 is still undefined.
    EXPECT_EQ(Indices(texts), (std::vector<std::uint16_t>{1, 2}));
    // Laid out like Entry::Line, but with colour type 2, for which Entry has no helper. The length
    // is that of an RGB colour, so the type is what gets refused.
    Entry cie = Entry{}.U16(1).U16(1).U16(1).U16(0).F(1).F(1).U16(2).U16(0).F(1).F(1).F(1);
    ExpectPex(Set(lines, 3, {cie}), ColourTypeError, 0, SetTableEntries);
    EXPECT_EQ(Indices(lines), (std::vector<std::uint16_t>{1, 2}));
}

TEST_P(PexLutTest, ColourTablesAndTheBoundedKinds) {
    const std::uint32_t colours = Create(Colour);
    // The capacity of 256 limits how many entries there are, not how high an index may be.
    EXPECT_FALSE(Set(colours, 300, {Entry{}.Rgb(0.25f, 0.5f, 0.75f)}));
    EXPECT_EQ(Indices(colours), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 300}));
    // Index 50 is undefined, so the default entry answers: an RGB colour of all ones.
    std::optional<wire::Message> m = Get(colours, 50);
    ASSERT_TRUE(m && m->U8(0) == 1);
    EXPECT_EQ(m->U16(8), 0);
    EXPECT_EQ(m->U16(32), 1);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(Float(*m, 36 + 4 * k), 1.0f);

    const std::uint32_t views = Create(View);
    // In the first set the minimum equals the maximum on the first axis, which is refused. In the
    // second a maximum of 1.5 lies above 1. The third is equal on the last axis, where that is
    // allowed.
    const float same[6] = {0.5f, 0, 0, 0.5f, 1, 1};
    const float above[6] = {0, 0, 0, 1, 1.5f, 1};
    const float flat[6] = {0, 0, 0.5f, 1, 1, 0.5f};
    ExpectCore(Set(views, 1, {Entry::ViewOf(same)}), BadValue, 0, SetTableEntries);
    ExpectCore(Set(views, 1, {Entry::ViewOf(above)}), BadValue, 0, SetTableEntries);
    EXPECT_FALSE(Set(views, 1, {Entry::ViewOf(flat)}));
    const std::uint32_t lights = Create(Light);
    // A spread of 3.2 is too large for light type 4, while type 1 is accepted with the same value.
    ExpectCore(Set(lights, 2, {Entry::LightOf(4, 3.2f)}), BadValue, 0, SetTableEntries);
    EXPECT_FALSE(Set(lights, 2, {Entry::LightOf(1, 3.2f)}));
    const std::uint32_t cues = Create(DepthCue);
    // The scaling 1.5 is out of range, 0.25 is within it.
    ExpectCore(Set(cues, 1, {Entry::Cue(1.5f)}), BadValue, 0, SetTableEntries);
    EXPECT_FALSE(Set(cues, 1, {Entry::Cue(0.25f)}));
    // The entries set above joined those the tables began with: index 0 for views and depth cues,
    // index 1 for lights.
    EXPECT_EQ(Indices(views), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(Indices(lights), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(Indices(cues), (std::vector<std::uint16_t>{0, 1}));
}

TEST_P(PexLutTest, TextFontEntriesNameFontsByID) {
    const std::uint32_t fonts = Create(TextFont);
    std::optional<wire::Message> m = Get(fonts, 1);
    ASSERT_TRUE(m && m->U8(0) == 1);
    ASSERT_EQ(m->U32(32), 1u);
    // A new font table already has one font in entry 1. Its ID serves as the valid font below, so
    // the test need not open one.
    const std::uint32_t font = m->U32(36);
    EXPECT_NE(font, 0u);
    // An entry holds at most 16 fonts. The error's value is the count sent, unlike the 0 of the
    // other bad entries.
    ExpectCore(Set(fonts, 2, {Entry::Fonts(std::vector<std::uint32_t>(17, font))}), BadValue, 17,
               SetTableEntries);
    const std::uint32_t unknown = c_.NewId();
    // The error names the unknown font, not the valid one before it. The request aimed at entry 1,
    // whose old content must survive, as the reads at the end confirm.
    ExpectPex(Set(fonts, 1, {Entry::Fonts({font, unknown})}), FontError, unknown, SetTableEntries);
    EXPECT_EQ(Indices(fonts), std::vector<std::uint16_t>{1});
    EXPECT_FALSE(Set(fonts, 2, {Entry::Fonts({font, font})}));
    // Index 2 took the first free slot, before index 1's.
    EXPECT_EQ(Indices(fonts), (std::vector<std::uint16_t>{2, 1}));
    PexRequest r = Make(GetTableEntries);
    // Entries are returned in index order from 1, although index 2 has the earlier slot.
    r.PutFormat().Put32(fonts).Put16(1).Put16(2);
    wire::Answer a = c_.Ask(r);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U16(8), TextFont);
    EXPECT_EQ(a.reply->U32(12), 2u);
    // The entries follow each other unpadded: 4 + 4 bytes for the one with a single font, 4 + 8
    // for the one with two.
    ASSERT_EQ(a.reply->Size(), 32u + 8 + 12);
    EXPECT_EQ(a.reply->U32(32), 1u);
    EXPECT_EQ(a.reply->U32(36), font);
    EXPECT_EQ(a.reply->U32(40), 2u);
    EXPECT_EQ(a.reply->U32(44), font);
    EXPECT_EQ(a.reply->U32(48), font);
}

TEST_P(PexLutTest, EntriesPastTheRequestAreALengthError) {
    const std::uint32_t lines = Create(LineBundle);
    // Two entries announced, one sent.
    ExpectCore(c_.Do(SetRequest(lines, 2, {Entry::Line(2)}, 2)), 16, 0, SetTableEntries);
    const std::uint32_t fonts = Create(TextFont);
    // Here the number of entries is right, but the entry's own count says three fonts and one
    // follows.
    ExpectCore(c_.Do(SetRequest(fonts, 2, {Entry{}.U32(3).U32(1)}, 1)), 16, 0, SetTableEntries);
    // Neither table may keep what did arrive, so both still have just their first entry.
    EXPECT_EQ(Indices(lines), std::vector<std::uint16_t>{1});
    EXPECT_EQ(Indices(fonts), std::vector<std::uint16_t>{1});
}

// Gives names such as LSBIeee and LSBVax. GoogleTest needs them unique and made of letters, digits
// and underscores, so a new form must yield a name of its own.
std::string FormName(const ::testing::TestParamInfo<Form>& info) {
    std::string name = info.param.order == ByteOrder::LSBFirst ? "LSB" : "MSB";
    return name + (info.param.format == FloatFormat::Ieee ? "Ieee" : "Vax");
}

// MSBFirst runs with IEEE floats alone; VAX floats are covered with LSBFirst.
INSTANTIATE_TEST_SUITE_P(ClientForms, PexLutTest,
                         ::testing::Values(Form{ByteOrder::LSBFirst, FloatFormat::Ieee},
                                           Form{ByteOrder::MSBFirst, FloatFormat::Ieee},
                                           Form{ByteOrder::LSBFirst, FloatFormat::Vax}),
                         FormName);

} // namespace
