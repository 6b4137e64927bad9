// Renderer picking and search contexts over the wire, from each kind of
// client: pick-one and pick-all brackets over immediate polylines on a
// window, the one-request forms over stored structures, their errors, the
// MaxHitsReached event, and incremental searches of a network.
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "pex.h"

namespace {

using pexwire::FloatFormat;
using pexwire::PexRequest;
using namespace pexwire::op;

// The PEX codes count from the extension's error base: AnswerAll prints a reply's code minus
// error_ to get the same numbers. BadDrawable below is a core X error and has no base added.
constexpr int RendererStateError = 1, PathError = 6, StructureError = 13, SearchContextError = 12;
constexpr int BadDrawable = 9;
// Bits of the renderer attribute mask. The same bit chooses an attribute in CreateRenderer,
// ChangeRenderer and GetRendererAttributes, and its value follows the mask.
constexpr std::uint32_t PickInclusion = 0x800000, PickStartPath = 0x2000000;
// Seven items: position, distance, ceiling, flag, start path, normal list and inverted list.
// GetSearch relies on having asked for the whole set, since its offsets are fixed.
constexpr std::uint32_t kAllSearch = 0x7f;
// The structure ID the Begin requests give to immediate output. It comes back as the first path
// entry of hits on commands that are in no stored structure.
constexpr std::uint32_t kImmediateId = 0x5151;

// One level of a pick path, 12 bytes in a reply. Offsets count elements from 1, so the first
// command of a bracket is 1.
struct Hit {
    std::uint32_t structure, offset, pickId;
    bool operator==(const Hit&) const = default;
};
using Path = std::vector<Hit>;

class PexPickTest : public pexwire::FormSuite {
  protected:
    // The base fixture goes first because the query needs the connection c_. The event base comes
    // through a byte-wide local since QueryPex writes a uint8_t while event_ is an int.
    void SetUp() override {
        pexwire::FormSuite::SetUp();
        std::uint8_t event = 0;
        pexwire::QueryPex(c_, major_, error_, &event);
        event_ = event;
    }

    // A mapped 100 x 100 window.
    std::uint32_t NewWindow() { return pexwire::MappedWindow(c_, 0, 100); }
    // A renderer on the window whose pick inclusion filter holds name 1.
    std::uint32_t NewRenderer(std::uint32_t wid) {
        // The name set has to exist and hold name 1 before CreateRenderer refers to it. Output
        // then becomes detectable once Name has added the same name to the current set.
        const std::uint32_t names = c_.NewId(), r = c_.NewId();
        ExpectOk(Make(CreateNameSet).Put32(names));
        ExpectOk(Make(ChangeNameSet).Put32(names).Put16(0).Put16(0).Put32(1));
        ExpectOk(
            Make(CreateRenderer).PutFormat().Put32(r).Put32(wid).Put32(PickInclusion).Put32(names));
        return r;
    }
    std::uint16_t FormatWord() const { return static_cast<std::uint16_t>(Format()); }

    // Output commands, counted as they are added: words of 32 bits, of two
    // 16-bit fields (low first) or of four bytes.
    enum class Word : std::uint8_t { W32, Two16, Bytes };
    // words and kinds run in parallel, one kind for each word, so that PutCommands can write every
    // word in the client's byte order later. count grows in Head alone, and it is the number sent
    // as the request's command count, so a command has to start with Head.
    struct Commands {
        std::vector<std::uint32_t> words;
        std::vector<Word> kinds;
        std::uint32_t count = 0;
        // units is the command's length in 32-bit words with this head word included: a command
        // with one argument word has 2.
        Commands& Head(std::uint16_t type, std::uint16_t units) {
            count++;
            return Two(type, units);
        }
        Commands& W(std::uint32_t w) {
            words.push_back(w);
            kinds.push_back(Word::W32);
            return *this;
        }
        // The halves are packed only for storage. Head(75, 2) is kept as 0x0002004b; sent as one
        // 32-bit word by a big-endian client it would put the 2 first, so PutCommands sends two
        // 16-bit values, 75 and then 2.
        Commands& Two(std::uint16_t lo, std::uint16_t hi) {
            words.push_back(lo | std::uint32_t{hi} << 16);
            kinds.push_back(Word::Two16);
            return *this;
        }
        // The low byte is sent first for either byte order, as fits characters, which are not
        // swapped.
        Commands& Bytes(std::uint32_t b) {
            words.push_back(b);
            kinds.push_back(Word::Bytes);
            return *this;
        }
    };
    // AddToNameSet 1, so that what follows is detectable.
    static void Name(Commands& c) { c.Head(73, 2).W(1); }
    // A vertical polyline through x from y0 to y1 at z.
    void Vertical(Commands& c, float x, float y0 = 0.0f, float y1 = 1.0f, float z = 0.5f) const {
        // Seven units: the head and two points of three floats. The floats are converted by
        // FloatBits here, because PutCommands later sends them as ordinary 32-bit words.
        c.Head(85, 7);
        for (float y : {y0, y1})
            for (float v : {x, y, z})
                c.W(FloatBits(v));
    }
    static void ExecuteStructure(Commands& c, std::uint32_t s) { c.Head(75, 2).W(s); }
    // An element that draws nothing. The tests use it to take up an offset without adding anything
    // to pick or find.
    static void Label(Commands& c) { c.Head(76, 2).W(7); }
    // AnnotationText "AA" at (x, y, 0.5) with the offset (dx, dy, 0).
    void Annotation(Commands& c, float x, float y, float dx, float dy) const {
        // Eleven units: the head, six floats, and four words for the string and what describes it.
        c.Head(83, 1 + 6 + 4);
        for (float v : {x, y, 0.5f, dx, dy, 0.0f})
            c.W(FloatBits(v));
        c.Two(1, 0).Two(1, 0).Two(0, 2).Bytes('A' | 'A' << 8);
    }
    // Writes the words without the count, which the caller has to put in the request before them.
    void PutCommands(PexRequest& r, const Commands& c) {
        for (std::size_t i = 0; i < c.words.size(); i++) {
            const std::uint32_t w = c.words[i];
            if (c.kinds[i] == Word::Two16)
                r.Put16(static_cast<std::uint16_t>(w)).Put16(static_cast<std::uint16_t>(w >> 16));
            else if (c.kinds[i] == Word::Bytes)
                for (int k = 0; k < 4; k++)
                    r.Put8(static_cast<std::uint8_t>(w >> (8 * k)));
            else
                r.Put32(w);
        }
    }
    // Output may be split over several calls within one bracket. Offsets in the hits then run on
    // from the earlier calls, though c.count starts afresh in each list.
    void Render(std::uint32_t r, const Commands& c) {
        PexRequest oc = RenderCommands(r, c.count);
        PutCommands(oc, c);
        ExpectOk(oc);
    }
    void Store(std::uint32_t s, const Commands& c) {
        PexRequest st = Make(StoreElements);
        st.PutFormat().Put32(s).Put32(c.count);
        PutCommands(st, c);
        ExpectOk(st);
    }
    // A DC hit box about (x, y).
    void PutHitBox(PexRequest& r, std::int16_t x, std::int16_t y, float d) {
        // The leading 1 marks a device-coordinate box. OnlyAVolumeWithExtentPicks writes 2 there,
        // followed by the six floats of an NPC volume.
        r.Put16(1)
            .Put16(0)
            .Put16(static_cast<std::uint16_t>(x))
            .Put16(static_cast<std::uint16_t>(y));
        r.PutFloat(d);
    }
    // Opens a pick-one bracket on r, which stays open until EndPickOne. The id given is what the
    // hits name as their outermost structure.
    PexRequest BeginOne(std::uint32_t r, std::uint32_t drawable, std::uint32_t id = kImmediateId) {
        PexRequest b = Make(BeginPickOne);
        b.Put16(FormatWord()).Put16(1).Put32(r).Put32(drawable).Put32(id);
        PutHitBox(b, 10, 20, 3);
        return b;
    }
    PexRequest BeginAll(std::uint32_t r, std::uint32_t drawable, std::uint32_t maxHits,
                        bool event) {
        PexRequest b = Make(BeginPickAll);
        // The flag is the byte at 8, whichever the byte order.
        const std::uint16_t flag = BytePair(event ? 1 : 0);
        // After the 4-byte request header and two 16-bit fields the flag falls at byte 8. A plain
        // Put16(1) from a big-endian client would set byte 9 instead, hence BytePair.
        b.Put16(FormatWord()).Put16(1).Put16(flag).Put16(0);
        b.Put32(r).Put32(drawable).Put32(kImmediateId).Put32(maxHits);
        PutHitBox(b, 10, 20, 3);
        return b;
    }
    // Unlike PickOne, this request names no structure: the walk begins at the renderer's pick
    // start path, so SetStartPath has to come before it. The server also moves that path on as
    // hits are returned.
    PexRequest NetworkAll(std::uint32_t r, std::uint32_t drawable, std::uint32_t maxHits) {
        PexRequest b = Make(PickAll);
        b.Put16(FormatWord()).Put16(1).Put32(r).Put32(drawable).Put32(maxHits);
        PutHitBox(b, 10, 20, 3);
        return b;
    }
    // Reads n entries of 12 bytes from byte offset at; the caller has to step past them itself,
    // since at is a copy.
    static Path ReadPath(const wire::Message& m, std::size_t at, std::uint32_t n) {
        Path p;
        for (std::uint32_t i = 0; i < n; i++, at += 12)
            p.push_back({m.U32(at), m.U32(at + 4), m.U32(at + 8)});
        return p;
    }
    // The 9s differ from the 0 and 1 the tests expect, so the empty answer returned when no reply
    // came cannot pass for a real one.
    struct PickOneAnswer {
        std::uint16_t status = 9, better = 9;
        Path path;
    };
    PickOneAnswer AnswerOne(const wire::Request& request) {
        wire::Answer a = c_.Ask(request);
        EXPECT_TRUE(a.reply);
        if (!a.reply) return {};
        // Within the 32-byte reply head, the path length is at 8, the status at 12 and the
        // better-pick word at 14. The path itself starts at 32.
        return {a.reply->U16(12), a.reply->U16(14), ReadPath(*a.reply, 32, a.reply->U32(8))};
    }
    struct PickAllAnswer {
        std::uint16_t any = 9, hitStatus = 9;
        std::vector<Path> hits;
    };
    PickAllAnswer AnswerAll(const wire::Request& request) {
        wire::Answer a = c_.Ask(request);
        // On failure this prints the error counted from the extension's base, or -999 when neither
        // a reply nor an error came.
        EXPECT_TRUE(a.reply) << (a.error ? a.error->ErrorCode() - error_ : -999);
        if (!a.reply) return {};
        PickAllAnswer out{a.reply->U16(12), a.reply->U16(14), {}};
        std::size_t at = 32;
        // Hits vary in length: a count word, then that many entries. A path of three levels takes
        // 4 + 36 = 40 bytes, so the next hit can be found only by walking through this one.
        for (std::uint32_t i = 0; i < a.reply->U32(8); i++) {
            const std::uint32_t n = a.reply->U32(at);
            out.hits.push_back(ReadPath(*a.reply, at + 4, n));
            at += 4 + 12 * std::size_t{n};
        }
        return out;
    }
    // Returns the renderer's start path as flat {structure, offset} words. Just one attribute is
    // asked for, so its count is the first word after the head, at 32, and the 8-byte pairs follow
    // from 36. Start paths carry no pick ID.
    std::vector<std::uint32_t> StartPath(std::uint32_t r) {
        wire::Answer a =
            c_.Ask(Make(GetRendererAttributes).PutFormat().Put32(r).Put32(PickStartPath));
        EXPECT_TRUE(a.reply);
        if (!a.reply) return {};
        std::vector<std::uint32_t> words;
        for (std::uint32_t i = 0; i < a.reply->U32(32); i++)
            words.insert(words.end(), {a.reply->U32(36 + 8 * i), a.reply->U32(40 + 8 * i)});
        return words;
    }
    // pairs is a flat list of structure and offset, and its length has to be even for the count to
    // agree with the words that follow.
    void SetStartPath(std::uint32_t r, const std::vector<std::uint32_t>& pairs) {
        PexRequest c = Make(ChangeRenderer);
        c.PutFormat()
            .Put32(r)
            .Put32(PickStartPath)
            .Put32(static_cast<std::uint32_t>(pairs.size() / 2));
        for (std::uint32_t w : pairs)
            c.Put32(w);
        ExpectOk(c);
    }

    // Search contexts.
    struct SearchValues {
        // distance, ceiling and flag begin at values a new context does not have (it answers 0, 1
        // and 0), so a missing reply shows up in a test of the defaults.
        std::array<float, 3> position{};
        float distance = -1;
        std::uint32_t ceiling = 9, flag = 9;
        std::vector<std::uint32_t> start, normal, inverted;
    };
    SearchValues GetSearch(std::uint32_t sc) {
        wire::Answer a = c_.Ask(Make(GetSearchContext).PutFormat().Put32(sc).Put32(kAllSearch));
        EXPECT_TRUE(a.reply);
        if (!a.reply) return {};
        const wire::Message& m = *a.reply;
        SearchValues v;
        // The fixed part of the body: three floats from 32, the distance at 44, the ceiling at 48
        // and the flag at 52. These offsets hold only with the full mask.
        for (int i = 0; i < 3; i++)
            v.position[i] = pexwire::ReplyFloat(m, 32 + 4 * i, Format());
        v.distance = pexwire::ReplyFloat(m, 44, Format());
        v.ceiling = m.U32(48);
        v.flag = m.U32(52);
        std::size_t at = 56;
        // The three lists follow in this order, each a count of pairs and then two words for each
        // pair. With two pairs in the first, its count is at 56, its words fill 60 to 75 and the
        // next count is at 76.
        for (auto* list : {&v.start, &v.normal, &v.inverted}) {
            const std::uint32_t n = m.U32(at);
            at += 4;
            for (std::uint32_t i = 0; i < 2 * n; i++, at += 4)
                list->push_back(m.U32(at));
        }
        return v;
    }
    // Gives a request that still lacks its values; the caller appends them in the order of the
    // mask's bits. The chained calls yield a reference, and the move turns it into the returned
    // request without a copy.
    PexRequest ChangeSearch(std::uint32_t sc, std::uint32_t mask) {
        return std::move(Make(ChangeSearchContext).PutFormat().Put32(sc).Put32(mask));
    }
    // Mask 0x6 sets the distance and the ceiling, in that order. The position keeps its default,
    // the origin, which is why the searched lines run through x 0 and z 0.
    std::uint32_t NewSearch(float distance = 0, std::uint32_t ceiling = 1) {
        const std::uint32_t sc = c_.NewId();
        ExpectOk(Make(CreateSearchContext)
                     .PutFormat()
                     .Put32(sc)
                     .Put32(0x6)
                     .PutFloat(distance)
                     .Put32(ceiling));
        return sc;
    }
    void SetSearchStart(std::uint32_t sc, const std::vector<std::uint32_t>& pairs) {
        PexRequest c = ChangeSearch(sc, 0x10);
        c.Put32(static_cast<std::uint32_t>(pairs.size() / 2));
        for (std::uint32_t w : pairs)
            c.Put32(w);
        ExpectOk(c);
    }
    // The found path's {structure, offset} words.
    std::vector<std::uint32_t> Search(std::uint32_t sc) {
        // Each request goes on from the context's start path, which the server advances to what it
        // found, so two calls in a row give different answers. An empty result means the search
        // came to its end.
        wire::Answer a = c_.Ask(Make(SearchNetwork).Put32(sc));
        EXPECT_TRUE(a.reply) << (a.error ? a.error->ErrorCode() - error_ : -999);
        if (!a.reply) return {};
        std::vector<std::uint32_t> words;
        // The pair count is at byte 12 here, not at 8 as in the pick replies.
        for (std::uint32_t i = 0; i < 2 * a.reply->U32(12); i++)
            words.push_back(a.reply->U32(32 + 4 * i));
        return words;
    }

    // The extension's first event code, filled in by SetUp; DecodeMaxHitsReached needs it to
    // recognise the event.
    int event_ = 0;
};

TEST_P(PexPickTest, PickOneReportsTheLastHitCountedOverTheCommandsSent) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    ExpectOk(BeginOne(r, wid));
    Commands first;
    Name(first);
    // Name is command 1, so this line is command 2, one pixel from the box's centre. The next, at
    // pixel 14, lies 4 away and misses, which leaves offset 2 as the last hit.
    Vertical(first, 0.11f);
    Vertical(first, 0.14f);
    Render(r, first);
    PickOneAnswer one = AnswerOne(Make(EndPickOne).Put32(r));
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.better, 0);
    EXPECT_EQ(one.path, (Path{{kImmediateId, 2, 0}}));

    // Three overlapping lines, sent after three commands of a new bracket:
    // the last one wins, counted from the bracket's first command.
    ExpectOk(BeginOne(r, wid));
    Commands lead, three;
    Name(lead);
    Vertical(lead, 0.5f);
    Vertical(lead, 0.9f);
    Render(r, lead);
    // Pixels 9, 10 and 12 are all within 3 of the box's centre. With three commands sent before
    // them they count as 4, 5 and 6.
    for (float x : {0.09f, 0.1f, 0.12f})
        Vertical(three, x);
    Render(r, three);
    one = AnswerOne(Make(EndPickOne).Put32(r));
    EXPECT_EQ(one.status, 1);
    ASSERT_EQ(one.path.size(), 1u);
    EXPECT_EQ(one.path[0], (Hit{kImmediateId, 6, 0}));

    // Nothing hit: status 0, no path, better-pick 0.
    ExpectOk(BeginOne(r, wid));
    Commands miss;
    // Name is sent here too, so that the miss comes from the line's place at pixel 50 and not from
    // the inclusion filter.
    Name(miss);
    Vertical(miss, 0.5f);
    Render(r, miss);
    one = AnswerOne(Make(EndPickOne).Put32(r));
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.better, 0);
    EXPECT_TRUE(one.path.empty());
}

// An NPC hit volume picks what crosses it; one without width, with a NaN
// or turned inside out picks nothing.
TEST_P(PexPickTest, OnlyAVolumeWithExtentPicks) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Three lower limits, then three upper ones. The line at x 0.1 and z 0.5 is inside the first;
    // the second has no width in x, the third a NaN as lower z, and the fourth its x limits
    // swapped.
    const std::array<std::array<float, 6>, 4> volumes = {{{0.05f, 0, 0, 0.15f, 1, 1},
                                                          {0.1f, 0, 0, 0.1f, 1, 1},
                                                          {0.05f, 0, nan, 0.15f, 1, 1},
                                                          {0.15f, 0, 0, 0.05f, 1, 1}}};
    for (std::size_t i = 0; i < volumes.size(); i++) {
        PexRequest b = Make(BeginPickOne);
        b.Put16(FormatWord()).Put16(1).Put32(r).Put32(wid).Put32(kImmediateId);
        b.Put16(2).Put16(0);
        // The VAX format has no NaN, so in its place such a client sends a word of all ones,
        // bypassing FloatBits.
        for (float v : volumes[i])
            b.Put32(Format() == FloatFormat::Ieee || !std::isnan(v) ? FloatBits(v) : 0xffffffffu);
        // A volume that can pick nothing is still accepted when the bracket begins; it shows only
        // in the status at the end.
        ExpectOk(b);
        Commands c;
        Name(c);
        Vertical(c, 0.1f);
        Render(r, c);
        EXPECT_EQ(AnswerOne(Make(EndPickOne).Put32(r)).status, i == 0 ? 1 : 0) << i;
    }
}

TEST_P(PexPickTest, BracketsAreEndedByTheirOwnKindAndLookupsFailInOrder) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    ExpectOk(BeginAll(r, wid, 10, false));
    // The wrong kind of end is refused and leaves the bracket open, as the matching end just after
    // shows by getting its reply.
    ExpectPexError(Make(EndPickOne).Put32(r), RendererStateError, 0);
    ASSERT_TRUE(c_.Ask(Make(EndPickAll).Put32(r)).reply);
    ExpectOk(BeginOne(r, wid));
    ExpectPexError(Make(EndPickAll).Put32(r), RendererStateError, 0);
    ASSERT_TRUE(c_.Ask(Make(EndPickOne).Put32(r)).reply);

    // An unknown drawable leaves the renderer without one.
    const std::uint32_t nothing = c_.NewId();
    wiretest::ExpectError(c_.Do(BeginOne(r, nothing)), BadDrawable, nothing, major_);
    // Even a request with no commands reports the drawable now, with value 0 because the renderer
    // has none bound.
    PexRequest oc = RenderCommands(r, 0);
    wiretest::ExpectError(c_.Do(oc), BadDrawable, 0, major_);

    // PickOne looks the structure up after binding the drawable.
    const std::uint32_t unknown = c_.NewId();
    // Both the drawable and the structure are unknown here, so the error tells which is looked up
    // first. The second request has a good drawable and gets as far as the structure.
    PexRequest pick = Make(PickOne);
    pick.Put16(FormatWord()).Put16(1).Put32(r).Put32(nothing).Put32(unknown);
    PutHitBox(pick, 10, 20, 3);
    wiretest::ExpectError(c_.Do(pick), BadDrawable, nothing, major_);
    PexRequest pick2 = Make(PickOne);
    pick2.Put16(FormatWord()).Put16(1).Put32(r).Put32(wid).Put32(unknown);
    PutHitBox(pick2, 10, 20, 3);
    ExpectPexError(pick2, StructureError, unknown);
}

TEST_P(PexPickTest, PickOneOfAStoredNetworkReportsThePathThroughIt) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    const std::uint32_t top = NewStructure(), child = NewStructure();
    Commands c, t;
    Vertical(c, 0.5f);
    Vertical(c, 0.11f);
    Store(child, c);
    // The child adds no name itself: the name added here is still in force when the next element
    // executes it, or the child's line would not be detectable.
    Name(t);
    ExecuteStructure(t, child);
    Store(top, t);
    PexRequest pick = Make(PickOne);
    pick.Put16(FormatWord()).Put16(1).Put32(r).Put32(wid).Put32(top);
    PutHitBox(pick, 10, 20, 3);
    const PickOneAnswer one = AnswerOne(pick);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.path, (Path{{top, 2, 0}, {child, 2, 0}}));
}

TEST_P(PexPickTest, PickAllStopsAtItsMaximumWithOneEvent) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    // Events left from earlier requests would be counted below.
    c_.events.clear();
    ExpectOk(BeginAll(r, wid, 1, true));
    Commands c;
    Name(c);
    // All three lines hit, at pixels 11, 12 and 10. With room for one the first is kept, where
    // pick-one would report the last, and the two dropped hits still cause a single event.
    Vertical(c, 0.11f);
    Vertical(c, 0.12f);
    Vertical(c, 0.1f);
    Render(r, c);
    c_.Sync();
    int events = 0;
    for (const wire::Message& m : c_.events)
        if (auto e = pexwire::DecodeMaxHitsReached(m, event_)) {
            events++;
            EXPECT_EQ(e->renderer, r);
        }
    EXPECT_EQ(events, 1);
    const PickAllAnswer all = AnswerAll(Make(EndPickAll).Put32(r));
    EXPECT_EQ(all.any, 1);
    // 0 says there were more hits than the reply holds; the next test gets 1 once everything found
    // has had room.
    EXPECT_EQ(all.hitStatus, 0);
    ASSERT_EQ(all.hits.size(), 1u);
    EXPECT_EQ(all.hits[0], (Path{{kImmediateId, 2, 0}}));
}

TEST_P(PexPickTest, NetworkPickAllContinuesFromTheKeptPath) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    const std::uint32_t s = NewStructure();
    Commands c;
    Name(c);
    Vertical(c, 0.11f);
    Vertical(c, 0.5f);
    Vertical(c, 0.12f);
    Store(s, c);
    // Offset 0 stands before the first element, so the walk takes in the whole structure. Its hits
    // are elements 2 and 4; element 3, at pixel 50, misses.
    SetStartPath(r, {s, 0});
    // No room at all: every hit is dropped and the start path stays.
    PickAllAnswer all = AnswerAll(NetworkAll(r, wid, 0));
    EXPECT_EQ(all.any, 0);
    EXPECT_EQ(all.hitStatus, 0);
    EXPECT_TRUE(all.hits.empty());
    EXPECT_EQ(StartPath(r), (std::vector<std::uint32_t>{s, 0}));
    all = AnswerAll(NetworkAll(r, wid, 1));
    EXPECT_EQ(all.hitStatus, 0);
    ASSERT_EQ(all.hits.size(), 1u);
    EXPECT_EQ(all.hits[0], (Path{{s, 2, 0}}));
    // The path has moved to the hit just returned, and the next request starts after it, at
    // element 3.
    EXPECT_EQ(StartPath(r), (std::vector<std::uint32_t>{s, 2}));
    // The one hit left finds room: the start path is emptied.
    all = AnswerAll(NetworkAll(r, wid, 1));
    EXPECT_EQ(all.hitStatus, 1);
    ASSERT_EQ(all.hits.size(), 1u);
    EXPECT_EQ(all.hits[0], (Path{{s, 4, 0}}));
    EXPECT_TRUE(StartPath(r).empty());
    // The emptied start path is no longer a place to begin from, so a further request needs a new
    // SetStartPath.
    ExpectPexError(NetworkAll(r, wid, 5), PathError, 0);
}

TEST_P(PexPickTest, AStartPathWhoseMiddleIsNoLongerAnExecuteIsThePathError) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    const std::uint32_t top = NewStructure(), child = NewStructure();
    Commands c, t, label;
    Name(c);
    Vertical(c, 0.11f);
    Store(child, c);
    ExecuteStructure(t, child);
    Store(top, t);
    SetStartPath(r, {top, 1, child, 0});
    // The execute is replaced by a label.
    ExpectOk(Make(DeleteElements).Put32(top).Put16(0).Put16(0).Put32(1).Put16(0).Put16(0).Put32(1));
    // The label becomes element 1 of the emptied structure. Offset 1 of the start path thus still
    // exists, and what fails is that it no longer executes the child.
    Label(label);
    Store(top, label);
    ExpectPexError(NetworkAll(r, wid, 5), PathError, 0);
}

TEST_P(PexPickTest, ANewSearchContextAnswersItsDefaultsAndListsGrow) {
    const std::uint32_t sc = c_.NewId();
    // An empty mask sets nothing, so what is read back is the server's own defaults.
    ExpectOk(Make(CreateSearchContext).PutFormat().Put32(sc).Put32(0));
    SearchValues v = GetSearch(sc);
    EXPECT_EQ(v.position, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(v.distance, 0.0f);
    EXPECT_EQ(v.ceiling, 1u);
    EXPECT_EQ(v.flag, 0u);
    EXPECT_TRUE(v.start.empty() && v.normal.empty() && v.inverted.empty());

    const std::uint32_t a = c_.NewId(), b = c_.NewId();
    ExpectOk(Make(CreateNameSet).Put32(a));
    ExpectOk(Make(CreateNameSet).Put32(b));
    // Sending the same pair twice shows that a change appends to the list: the answer is a, b, a,
    // b, not the pair alone.
    for (int i = 0; i < 2; i++)
        ExpectOk(ChangeSearch(sc, 0x20).Put32(1).Put32(a).Put32(b));
    EXPECT_EQ(GetSearch(sc).normal, (std::vector<std::uint32_t>{a, b, a, b}));
    // 21 pairs in a single change, 42 words, to be held and copied whole.
    PexRequest many = ChangeSearch(sc, 0x40);
    many.Put32(21);
    for (int i = 0; i < 21; i++)
        many.Put32(b).Put32(a);
    ExpectOk(many);
    EXPECT_EQ(GetSearch(sc).inverted.size(), 42u);

    // Copies take the lists whole; the ID of nothing is refused.
    const std::uint32_t copy = NewSearch();
    ExpectOk(Make(CopySearchContext).Put32(sc).Put32(copy).Put32(kAllSearch));
    EXPECT_EQ(GetSearch(copy).inverted.size(), 42u);
    const std::uint32_t nothing = c_.NewId();
    ExpectPexError(Make(GetSearchContext).PutFormat().Put32(nothing).Put32(1), SearchContextError,
                   nothing);
    ExpectOk(Make(FreeSearchContext).Put32(copy));
    ExpectPexError(Make(FreeSearchContext).Put32(copy), SearchContextError, copy);
}

TEST_P(PexPickTest, ARejectedStartPathIsThePathErrorAndIsKept) {
    const std::uint32_t a = NewStructure(), b = NewStructure();
    Commands la;
    Label(la);
    Store(a, la);
    const std::uint32_t sc = NewSearch();
    // Element 1 of a is a label and does not execute b, so the path is refused. Even so, it is
    // what the context answers afterwards.
    ExpectPexError(ChangeSearch(sc, 0x10).Put32(2).Put32(a).Put32(1).Put32(b).Put32(0), PathError,
                   0);
    EXPECT_EQ(GetSearch(sc).start, (std::vector<std::uint32_t>{a, 1, b, 0}));
    const std::uint32_t unknown = c_.NewId();
    ExpectPexError(ChangeSearch(sc, 0x10).Put32(1).Put32(unknown).Put32(0), StructureError, 0);
}

TEST_P(PexPickTest, SearchesContinueWhereTheLastStoppedAndEndEmpty) {
    const std::uint32_t s = NewStructure();
    Commands c;
    // Distance 0 searches 0.0001 about the origin: the first line misses.
    Vertical(c, 0.001f, -1.0f, 1.0f, 0.0f);
    Vertical(c, 0.00005f, -1.0f, 1.0f, 0.0f);
    Label(c);
    Vertical(c, 0.0f, -1.0f, 1.0f, 0.0f);
    Store(s, c);
    const std::uint32_t sc = NewSearch();
    SetSearchStart(sc, {s, 0});
    EXPECT_EQ(Search(sc), (std::vector<std::uint32_t>{s, 2}));
    EXPECT_EQ(Search(sc), (std::vector<std::uint32_t>{s, 4}));
    EXPECT_TRUE(Search(sc).empty());
    EXPECT_TRUE(GetSearch(sc).start.empty());
    // The last search left the start path empty, and searching from an empty path is an error, not
    // another empty result.
    ExpectPexError(Make(SearchNetwork).Put32(sc), PathError, 0);
}

TEST_P(PexPickTest, ACeilingOfTwoEndsAtTheLastElementOfTheSecondLevel) {
    const std::uint32_t top = NewStructure(), child = NewStructure();
    Commands c, t;
    Label(c);
    Store(child, c);
    ExecuteStructure(t, child);
    Vertical(t, 0.0f, -1.0f, 1.0f, 0.0f);
    Store(top, t);
    // The contexts differ only in the ceiling. With 2 the search ends with the child, which holds
    // just a label; with 1 it goes on to the line that is element 2 of top.
    const std::uint32_t low = NewSearch(0, 2), high = NewSearch(0, 1);
    SetSearchStart(low, {top, 0});
    SetSearchStart(high, {top, 0});
    EXPECT_TRUE(Search(low).empty());
    EXPECT_EQ(Search(high), (std::vector<std::uint32_t>{top, 2}));
}

// The reference point decides: offset text reaching into the hit box from
// a point outside the view's clip limits is not picked.
TEST_P(PexPickTest, AnnotationTextIsPickedOnlyWithItsReferencePointInTheView) {
    const std::uint32_t wid = NewWindow(), r = NewRenderer(wid);
    ExpectOk(BeginOne(r, wid));
    Commands c;
    Name(c);
    c.Head(16, 2).W(FloatBits(0.05f)); // annotation text height
    // Both offset texts come to x 0.09, pixel 9 (0.02 + 0.07 and -0.05 + 0.14), but the second has
    // its reference point at x -0.05. As the last hit wins, offset 3 and not 4 shows that the
    // second was passed over.
    Annotation(c, 0.02f, 0.18f, 0.07f, 0.0f);
    Annotation(c, -0.05f, 0.18f, 0.14f, 0.0f);
    Annotation(c, 0.5f, 0.5f, 0.0f, 0.0f);
    Render(r, c);
    EXPECT_EQ(AnswerOne(Make(EndPickOne).Put32(r)).path, (Path{{kImmediateId, 3, 0}}));
    ExpectOk(BeginOne(r, wid));
    Commands outside;
    Name(outside);
    outside.Head(16, 2).W(FloatBits(0.05f));
    // Alone in its bracket, the outside text gives status 0, so the result above does not depend
    // on which hit came last.
    Annotation(outside, -0.05f, 0.18f, 0.14f, 0.0f);
    Render(r, outside);
    EXPECT_EQ(AnswerOne(Make(EndPickOne).Put32(r)).status, 0);
}

// What a bracket holds outlives what it names: a structure destroyed
// inside it is reported under the ID of a destroyed structure, and a
// renderer freed inside one lets go of its scratch structures and hits.
TEST_P(PexPickTest, WhatABracketNamesMayGoAndSoMayItsRenderer) {
    const std::uint32_t wid = NewWindow();
    const std::uint32_t child = NewStructure(), stored = NewStructure();
    Commands c, s;
    Name(c);
    Vertical(c, 0.11f);
    Store(child, c);
    Name(s);
    Vertical(s, 0.12f);
    Store(stored, s);
    for (bool freeRenderer : {false, true}) {
        const std::uint32_t r = NewRenderer(wid);
        // Each round destroys the structure it executes, so the two rounds need different ones;
        // stored serves both.
        const std::uint32_t gone = freeRenderer ? child : NewStructure();
        if (!freeRenderer) Store(gone, c);
        ExpectOk(BeginAll(r, wid, 10, false));
        // The nested structure counts as element 1 of the immediate output, hence {kImmediateId,
        // 1, 0} at the head of both paths.
        ExpectOk(Make(BeginStructure).Put32(r).Put32(0x77));
        Commands oc;
        Name(oc);
        ExecuteStructure(oc, gone);
        Render(r, oc);
        // Copies stored from element 1 to its end into the open structure. After the two commands
        // just sent, its Name becomes element 3 and its line element 4.
        ExpectOk(Make(RenderElements)
                     .Put32(r)
                     .Put32(stored)
                     .Put16(0)
                     .Put16(0)
                     .Put32(1)
                     .Put16(2)
                     .Put16(0)
                     .Put32(0));
        ExpectOk(Make(EndStructure).Put32(r));
        ExpectOk(Make(DestroyStructures).Put32(1).Put32(gone));
        if (freeRenderer) {
            ExpectOk(Make(FreeRenderer).Put32(r));
            // The renderer is gone along with its open bracket, so there is nothing left to end or
            // read.
            continue;
        }
        const PickAllAnswer all = AnswerAll(Make(EndPickAll).Put32(r));
        ASSERT_EQ(all.hits.size(), 2u);
        // The destroyed structure answers with the ID of a destroyed one.
        EXPECT_EQ(all.hits[0], (Path{{kImmediateId, 1, 0}, {0x77, 2, 0}, {1, 2, 0}}));
        EXPECT_EQ(all.hits[1], (Path{{kImmediateId, 1, 0}, {0x77, 4, 0}}));
    }
    // The server lives on.
    ExpectOk(Make(CreateStructure).Put32(c_.NewId()));
}

TEST_P(PexPickTest, ASearchContextOutlivesWhatItNames) {
    const std::uint32_t s = NewStructure(), names = c_.NewId();
    Commands c;
    Vertical(c, 0.0f, -1.0f, 1.0f, 0.0f);
    Store(s, c);
    ExpectOk(Make(CreateNameSet).Put32(names));
    const std::uint32_t sc = NewSearch();
    SetSearchStart(sc, {s, 0});
    ExpectOk(ChangeSearch(sc, 0x40).Put32(1).Put32(names).Put32(names));
    ExpectOk(Make(DestroyStructures).Put32(1).Put32(s));
    ExpectOk(Make(FreeNameSet).Put32(names));
    const SearchValues v = GetSearch(sc);
    EXPECT_EQ(v.start.size(), 2u);
    EXPECT_EQ(v.inverted.size(), 2u);
    // The start path still has its entry, but the structure it names was destroyed, so the search
    // is refused.
    ExpectPexError(Make(SearchNetwork).Put32(sc), PathError, 0);
    ExpectOk(Make(FreeSearchContext).Put32(sc));
}

// Runs the tests above once for each client form, which is why they build and read numbers through
// the fixture's helpers and not in one fixed byte order or float format.
INSTANTIATE_TEST_SUITE_P(ClientForms, PexPickTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
