// Structures over the wire from each kind of client (either byte order,
// IEEE or VAX floats): editing, the element pointer, labels and search,
// the error record of a failed store, destroying, paths, and refused
// cycles, with stored commands fetched back byte for byte.
#include <tuple>
#include <vector>

#include "pex.h"

namespace {

using pexwire::PexRequest;
using namespace pexwire::op;

// Offsets from the extension's first error, added to error_ by ExpectPexError. Core errors such as
// IDChoice keep their own numbers and are checked without the base.
constexpr int StructureError = 13, OutputCommandError = 14;
constexpr std::uint16_t MarkerScale = 2, MarkerColourIndex = 3, MarkerColour = 4,
                        ExecuteStructure = 75, Label = 76;

// One output command: type and its words, each a 32-bit value, a float or
// a 16-bit value and its padding.
struct Oc {
    // The kind decides how a word is converted for the client: W as a 32-bit integer, F as a float
    // in the client's format, H as a 16-bit value followed by 16 bits of zero padding.
    enum Kind { W, F, H };
    std::uint16_t type;
    // The words after the command's header, held in host form. A float is held as its host bits,
    // so that conversion to the client's form takes place only when the command is written or
    // compared.
    std::vector<std::pair<Kind, std::uint32_t>> words;
};
Oc Colour(std::uint16_t index) {
    return {MarkerColourIndex, {{Oc::H, index}}};
}
Oc Scale(float f) {
    return {MarkerScale, {{Oc::F, std::bit_cast<std::uint32_t>(f)}}};
}
Oc LabelOc(std::int32_t v) {
    return {Label, {{Oc::W, static_cast<std::uint32_t>(v)}}};
}
Oc Execute(std::uint32_t id) {
    return {ExecuteStructure, {{Oc::W, id}}};
}
// MarkerColour: an indexed colour, or an RGB one two words longer.
Oc IndexedColour(std::uint16_t index) {
    // Two words after the header, so the stored length is 3. RgbColour has four and a length of 5,
    // which gives the tests one command type in two lengths.
    return {MarkerColour, {{Oc::H, 0}, {Oc::H, index}}};
}
Oc RgbColour(float r, float g, float b) {
    return {MarkerColour,
            {{Oc::H, 1},
             {Oc::F, std::bit_cast<std::uint32_t>(r)},
             {Oc::F, std::bit_cast<std::uint32_t>(g)},
             {Oc::F, std::bit_cast<std::uint32_t>(b)}}};
}

// An element position as the requests carry it. Whence counts from the beginning (0), the element
// pointer (1) or the end (2), and the signed offset is added. Results outside the structure are
// brought back into it: on two elements, Begin(30) and End(4) both mean element 2.
struct Position {
    std::uint16_t whence;
    std::int32_t offset;
};
constexpr Position Begin(std::int32_t o) {
    return {0, o};
}
constexpr Position Current(std::int32_t o) {
    return {1, o};
}
constexpr Position End(std::int32_t o) {
    return {2, o};
}

class PexStructureTest : public pexwire::FormSuite {
  protected:
    // Eight bytes: whence, two bytes of padding and the offset, whose negative values travel as
    // their two's complement.
    static void PutPosition(PexRequest& r, Position p) {
        r.Put16(p.whence).Put16(0).Put32(static_cast<std::uint32_t>(p.offset));
    }
    // Writes a command into a request. OcBytes builds the same layout on the expecting side, so a
    // change to one of them needs the same change to the other.
    static void PutOc(PexRequest& r, const Oc& oc) {
        // The length counts 32-bit words including the header, hence the one added: Colour(1) has
        // one word and a length of 2.
        r.BeginCommand(oc.type, static_cast<std::uint16_t>(oc.words.size() + 1));
        for (auto [kind, v] : oc.words) {
            if (kind == Oc::F)
                r.PutFloat(std::bit_cast<float>(v));
            else if (kind == Oc::H)
                r.Put16(static_cast<std::uint16_t>(v)).Put16(0);
            else
                r.Put32(v);
        }
    }
    // A command's bytes as this client sends and receives them.
    wire::Bytes OcBytes(const std::vector<Oc>& ocs) const {
        // Built by the test's own writer in the client's byte order, not taken from a sent
        // request, so a fetched command is compared with an independent encoding.
        wiretest::Expect e(Order());
        for (const Oc& oc : ocs) {
            e.U16(oc.type).U16(static_cast<std::uint16_t>(oc.words.size() + 1));
            for (auto [kind, v] : oc.words) {
                const float f = std::bit_cast<float>(v);
                // An H word must be written as two 16-bit halves. As one 32-bit word its value and
                // padding would change places for one of the byte orders.
                if (kind == Oc::H)
                    e.U16(static_cast<std::uint16_t>(v)).U16(0);
                else
                    e.U32(kind == Oc::W ? v : FloatBits(f));
            }
        }
        return e.Get();
    }

    std::optional<wire::Message> Do(const PexRequest& r) { return c_.Do(r); }
    // Every error a request caused, in order.
    std::vector<wire::Message> DoAll(const PexRequest& r) {
        // A failed store can cause two errors for one request, and Do hands back just one. A
        // second request that has a reply is therefore sent behind it: once that reply is in, the
        // errors of the first have arrived too.
        std::uint16_t sequence = 0, sync = 0;
        EXPECT_EQ(c_.conn.Send(r, &sequence), wire::Status::Ok);
        EXPECT_EQ(c_.conn.Send(c_.Make(99), &sync), wire::Status::Ok);
        wire::Answer a = c_.conn.WaitFor(sync);
        EXPECT_TRUE(a.reply);
        std::vector<wire::Message> out;
        // Only errors with the sequence number of the tested request count; one caused by the
        // second request would be left out.
        for (auto& e : a.otherErrors)
            if (e.Sequence() == sequence) out.push_back(e);
        return out;
    }
    // Takes the code relative to the extension's base and also compares the minor opcode, which
    // shows that the error belongs to the request meant.
    void ExpectPexError(const PexRequest& r, int pexCode, std::uint32_t value, std::uint8_t minor) {
        std::optional<wire::Message> e = Do(r);
        wiretest::ExpectError(e, error_ + pexCode, value, major_);
        if (e) {
            EXPECT_EQ(e->MinorOpcode(), minor);
        }
    }

    // The count is that of the commands, not of their words. Where they land depends on the
    // structure's editing mode and element pointer at that moment.
    PexRequest Store(std::uint32_t s, const std::vector<Oc>& ocs) {
        PexRequest r = Make(StoreElements);
        r.PutFormat().Put32(s).Put32(static_cast<std::uint32_t>(ocs.size()));
        for (const Oc& oc : ocs)
            PutOc(r, oc);
        return r;
    }
    PexRequest Pointer(std::uint32_t s, Position p) {
        PexRequest r = Make(SetElementPointer);
        r.Put32(s);
        PutPosition(r, p);
        return r;
    }
    // Mode 0, which a new structure has, inserts after the element pointer; mode 1 replaces the
    // element there.
    PexRequest Mode(std::uint32_t s, std::uint16_t mode) {
        return Make(SetEditingMode).Put32(s).Put16(mode).Put16(0);
    }
    PexRequest Delete(std::uint32_t s, Position a, Position b) {
        PexRequest r = Make(DeleteElements);
        r.Put32(s);
        PutPosition(r, a);
        PutPosition(r, b);
        return r;
    }
    // The range a to b is read from one structure and inserted after the position at in the other,
    // which may be given by a pointer of its own.
    PexRequest Copy(std::uint32_t from, Position a, Position b, std::uint32_t to, Position at) {
        PexRequest r = Make(CopyElements);
        r.Put32(from);
        PutPosition(r, a);
        PutPosition(r, b);
        r.Put32(to);
        PutPosition(r, at);
        return r;
    }
    // FetchElements: the count and the commands' bytes.
    std::pair<std::uint32_t, wire::Bytes> Fetch(std::uint32_t s, Position a, Position b) {
        // The two positions may come in either order. The count stands at byte 8 of the reply and
        // the commands begin after the 32-byte header. Without a reply the test is marked failed
        // and an empty result returned.
        PexRequest r = Make(FetchElements);
        r.PutFormat().Put32(s);
        PutPosition(r, a);
        PutPosition(r, b);
        wire::Answer ans = c_.Ask(r);
        EXPECT_TRUE(ans.reply);
        if (!ans.reply) return {0, {}};
        const wire::Bytes& raw = ans.reply->Raw();
        return {ans.reply->U32(8), wire::Bytes(raw.begin() + 32, raw.end())};
    }
    // On an empty structure both ends come to position 0, where no element stands, so the result
    // is empty and no error.
    wire::Bytes FetchAll(std::uint32_t s) { return Fetch(s, Begin(1), End(0)).second; }
    // Edit mode, pointer, element count, size, has-references.
    std::vector<std::uint32_t> Info(std::uint32_t s) {
        wire::Answer a = c_.Ask(Make(GetStructureInfo).PutFormat().Put32(s));
        EXPECT_TRUE(a.reply);
        if (!a.reply) return {};
        // All the values fit into the fixed 32 bytes, so the reply length, which counts the words
        // beyond them, must be 0.
        EXPECT_EQ(a.reply->Raw().size(), 32u);
        EXPECT_EQ(a.reply->ReplyLength(), 0u);
        return {a.reply->U16(8), a.reply->U32(12), a.reply->U32(16), a.reply->U32(20),
                a.reply->U16(24)};
    }
    // Uses at() because Info returns an empty vector when there was no reply; indexing it directly
    // would read outside the vector.
    std::uint32_t PointerOf(std::uint32_t s) { return Info(s).at(1); }
    // ElementSearch: status and offset.
    std::pair<std::uint16_t, std::uint32_t> Search(std::uint32_t s, Position p, std::uint32_t dir,
                                                   const std::vector<std::uint16_t>& incl,
                                                   const std::vector<std::uint16_t>& excl) {
        // Direction 0 searches forwards and 1 backwards. Status 2 means found and 1 not found, as
        // the expectations in SearchLabelsAndDestroy show.
        PexRequest r = Make(ElementSearch);
        r.Put32(s);
        PutPosition(r, p);
        r.Put32(dir)
            .Put32(static_cast<std::uint32_t>(incl.size()))
            .Put32(static_cast<std::uint32_t>(excl.size()));
        for (auto t : incl)
            r.Put16(t);
        // Each list is padded to a 32-bit boundary on its own: three types take six bytes and two
        // of padding. Without it the exclusion list would begin in the wrong place.
        if (incl.size() % 2) r.Put16(0);
        for (auto t : excl)
            r.Put16(t);
        if (excl.size() % 2) r.Put16(0);
        wire::Answer a = c_.Ask(r);
        EXPECT_TRUE(a.reply);
        if (!a.reply) return {0, 0};
        EXPECT_EQ(a.reply->Raw().size(), 32u);
        return {a.reply->U16(8), a.reply->U32(12)};
    }
    // GetAncestors or GetDescendants: the paths as {id, offset} lists.
    std::vector<std::vector<std::uint32_t>> Paths(std::uint8_t minor, std::uint32_t s,
                                                  std::uint16_t order, std::uint32_t depth) {
        // Order 0 lists a path from the top down and 1 from the bottom up. A depth of 0 gives
        // whole paths; another limits them to that many entries from the end the order begins at.
        wire::Answer a = c_.Ask(Make(minor).Put32(s).Put16(order).Put16(0).Put32(depth));
        EXPECT_TRUE(a.reply);
        std::vector<std::vector<std::uint32_t>> out;
        if (!a.reply) return out;
        const std::uint32_t n = a.reply->U32(20);
        std::size_t at = 32;
        // Paths vary in length, so each start is found from the one before: a count word, then 8
        // bytes per entry. A path of three entries takes 4 + 3 * 8 = 28 bytes. The size check
        // stops the loop if the reply ends before the promised number of paths.
        for (std::uint32_t i = 0; i < n && at + 4 <= a.reply->Raw().size(); i++) {
            const std::uint32_t m = a.reply->U32(at);
            std::vector<std::uint32_t> path;
            for (std::uint32_t j = 0; j < m; j++)
                path.push_back(a.reply->U32(at + 4 + j * 8)),
                    path.push_back(a.reply->U32(at + 8 + j * 8));
            out.push_back(path);
            at += 4 + m * 8;
        }
        // The paths must fill the reply exactly; bytes left over or a path running past the end
        // both fail here.
        EXPECT_EQ(at, a.reply->Raw().size());
        return out;
    }
};

TEST_P(PexStructureTest, AnEmptyStructureHasEveryPositionAtZero) {
    const std::uint32_t s = NewStructure();
    EXPECT_EQ(Info(s), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
    for (Position p : {Begin(0), Current(0), End(0), Begin(5), End(-3)}) {
        ExpectOk(Pointer(s, p));
        EXPECT_EQ(PointerOf(s), 0u);
    }
    auto [count, data] = Fetch(s, Begin(0), Begin(0));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(data.empty());
    // An ID already in use is refused with the core error, so no extension base is added.
    wiretest::ExpectError(Do(Make(CreateStructure).Put32(s)), 14 /* IDChoice */, s, major_);
}

TEST_P(PexStructureTest, StoredCommandsComeBackAsSentWhereThePointerSays) {
    const std::uint32_t s = NewStructure();
    ExpectOk(Store(s, {Colour(1), Scale(2.5f)}));
    ExpectOk(Pointer(s, Begin(0)));
    ExpectOk(Store(s, {LabelOc(-4)}));
    EXPECT_EQ(PointerOf(s), 1u);
    EXPECT_EQ(FetchAll(s), OcBytes({LabelOc(-4), Colour(1), Scale(2.5f)}));
    // The ends are given in reverse, 3 and 2, and still fetch elements 2 and 3 in their stored
    // order.
    auto [count, data] = Fetch(s, End(0), Begin(2));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(data, OcBytes({Colour(1), Scale(2.5f)}));

    // REPLACE: at 0 it inserts; the same type and length replaces in place;
    // on the last element the second command is appended.
    ExpectOk(Mode(s, 1));
    ExpectOk(Pointer(s, Begin(0)));
    ExpectOk(Store(s, {Colour(9)}));
    EXPECT_EQ(FetchAll(s), OcBytes({Colour(9), LabelOc(-4), Colour(1), Scale(2.5f)}));
    ExpectOk(Pointer(s, Begin(3)));
    ExpectOk(Store(s, {Colour(7)}));
    EXPECT_EQ(PointerOf(s), 3u) << "on the element replaced";
    ExpectOk(Pointer(s, End(0)));
    ExpectOk(Store(s, {Scale(-1.0f), IndexedColour(5)}));
    EXPECT_EQ(FetchAll(s),
              OcBytes({Colour(9), LabelOc(-4), Colour(7), Scale(-1.0f), IndexedColour(5)}));
    // Mode, pointer, count, size and references. The size is in words with headers: four commands
    // of 2 and the indexed colour of 3 make 11.
    EXPECT_EQ(Info(s), (std::vector<std::uint32_t>{1, 5, 5, 11, 0}));
    // Another length recreates the element.
    ExpectOk(Store(s, {RgbColour(0.5f, 0.25f, 1.0f)}));
    // The colour's length goes from 3 to 5, so the size rises from 11 to 13 while count and
    // pointer stay.
    EXPECT_EQ(Info(s), (std::vector<std::uint32_t>{1, 5, 5, 13, 0}));
    EXPECT_EQ(Fetch(s, End(0), End(0)).second, OcBytes({RgbColour(0.5f, 0.25f, 1.0f)}));

    // Element info: type and length of each.
    PexRequest r = Make(GetElementInfo);
    r.PutFormat().Put32(s);
    PutPosition(r, Begin(4));
    PutPosition(r, End(0));
    wire::Answer a = c_.Ask(r);
    ASSERT_TRUE(a.reply);
    // Elements 4 and 5, four bytes each: the type, then the length in words with its header.
    EXPECT_EQ(a.reply->U32(8), 2u);
    EXPECT_EQ(a.reply->U16(32), MarkerScale);
    EXPECT_EQ(a.reply->U16(34), 2);
    EXPECT_EQ(a.reply->U16(36), MarkerColour);
    EXPECT_EQ(a.reply->U16(38), 5);
}

TEST_P(PexStructureTest, AFailedStoreKeepsWhatCameBeforeAndSendsItsRecord) {
    const std::uint32_t s = NewStructure();
    // The third executes its own structure: refused when stored.
    PexRequest r = Store(s, {Colour(1), Colour(2), Execute(s), Colour(4)});
    std::vector<wire::Message> errors = DoAll(r);
    // Two errors for one request: first a record describing the failed command, then the ordinary
    // error.
    ASSERT_EQ(errors.size(), 2u);
    const wire::Message& record = errors[0];
    EXPECT_EQ(record.U8(0), 0);
    EXPECT_EQ(record.U8(1), error_ + OutputCommandError);
    EXPECT_EQ(record.U32(4), s);
    EXPECT_EQ(record.U16(8), StoreElements);
    EXPECT_EQ(record.U8(10), major_);
    EXPECT_EQ(record.U16(12), ExecuteStructure);
    // The number of commands done before the one that failed; here the two colours, which stay
    // stored.
    EXPECT_EQ(record.U16(14), 2);
    EXPECT_EQ(errors[1].ErrorCode(), error_ + OutputCommandError);
    EXPECT_EQ(errors[1].MinorOpcode(), StoreElements);
    EXPECT_EQ(FetchAll(s), OcBytes({Colour(1), Colour(2)}));
    EXPECT_EQ(PointerOf(s), 0u) << "inserting leaves the pointer on a failure";

    // An unknown structure executed: the Structure error, nothing stored.
    const std::uint32_t unknown = c_.NewId();
    ExpectPexError(Store(s, {Colour(3), Execute(unknown)}), StructureError, unknown, StoreElements);
    // Unlike the self-execution above, an unknown structure is found before anything is stored:
    // Colour(3), which stands ahead of it, is not kept either.
    EXPECT_EQ(Info(s).at(2), 2u);
    // A command running past the request.
    PexRequest past = Make(StoreElements);
    // The second command claims three words but only its header and one more are sent, so it runs
    // one word past the end. The first is complete and still must not be stored.
    past.PutFormat()
        .Put32(s)
        .Put32(2)
        .BeginCommand(MarkerColourIndex, 2)
        .Put32(1)
        .BeginCommand(MarkerColourIndex, 3);
    past.Put32(1);
    std::optional<wire::Message> e = Do(past);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ErrorCode(), 16);
    EXPECT_EQ(Info(s).at(2), 2u);

    // Both ends past the end: the last element goes.
    ExpectOk(Delete(s, Begin(30), End(4)));
    EXPECT_EQ(FetchAll(s), OcBytes({Colour(1)}));
    // After a deletion the pointer stands on the element before the range: element 2 went, so it
    // is 1.
    EXPECT_EQ(PointerOf(s), 1u);
}

TEST_P(PexStructureTest, SearchLabelsAndDestroy) {
    const std::uint32_t s = NewStructure();
    ExpectOk(Store(s, {Colour(1), Colour(2), Scale(1), LabelOc(9), LabelOc(5), Colour(6)}));
    // Type 0 matches every type, and position 0 itself counts as a place to find it, so the
    // backward search ends at once.
    EXPECT_EQ(Search(s, Begin(0), 1, {0}, {}), std::make_pair(std::uint16_t{2}, 0u));
    // Exclusion wins over inclusion: the scale at 3 is in both lists and passed over, so the label
    // at 4 is found. With type 0 excluded, as in the last search, nothing can match.
    EXPECT_EQ(Search(s, Begin(1), 0, {Label, MarkerScale, 99}, {MarkerScale}),
              std::make_pair(std::uint16_t{2}, 4u));
    EXPECT_EQ(Search(s, End(0), 1, {MarkerScale}, {}), std::make_pair(std::uint16_t{2}, 3u));
    EXPECT_EQ(Search(s, Begin(1), 0, {Label}, {0}).first, 1);

    ExpectOk(Pointer(s, Begin(0)));
    ExpectOk(
        Make(SetElementPointerAtLabel).Put32(s).Put32(5).Put32(static_cast<std::uint32_t>(-10)));
    // Label 5 is element 5, and 5 - 10 lies before the beginning. The result expected is the last
    // element, 6, and not 0.
    EXPECT_EQ(PointerOf(s), 6u);
    ExpectOk(Pointer(s, Begin(0)));
    ExpectOk(
        Make(SetElementPointerAtLabel).Put32(s).Put32(9).Put32(static_cast<std::uint32_t>(-1)));
    // Label 9 is element 4, and one back from it is 3. The pointer was set to 0 first so that the
    // label lies ahead of it.
    EXPECT_EQ(PointerOf(s), 3u);
    ExpectPexError(Make(SetElementPointerAtLabel).Put32(s).Put32(1).Put32(0), 3, 0,
                   SetElementPointerAtLabel);

    // A, an unknown ID, B: A goes, the unknown ID is reported, B stays.
    const std::uint32_t a = NewStructure(), b = NewStructure(), unknown = c_.NewId();
    ExpectPexError(Make(DestroyStructures).Put32(3).Put32(a).Put32(unknown).Put32(b),
                   StructureError, unknown, DestroyStructures);
    ExpectPexError(Make(GetStructureInfo).PutFormat().Put32(a), StructureError, a,
                   GetStructureInfo);
    EXPECT_EQ(Info(b).size(), 5u);
    ExpectOk(Make(DestroyStructures).Put32(2).Put32(b).Put32(s));
    ExpectPexError(Make(GetStructureInfo).PutFormat().Put32(s), StructureError, s,
                   GetStructureInfo);
}

TEST_P(PexStructureTest, AChildExecutedTwiceStandsTwiceInEachList) {
    const std::uint32_t top = NewStructure(), p = NewStructure(), q = NewStructure();
    ExpectOk(Store(p, {Execute(q), Colour(1), Execute(q)}));
    ExpectOk(Store(top, {Colour(0), Execute(p)}));
    EXPECT_EQ(FetchAll(p), OcBytes({Execute(q), Colour(1), Execute(q)}));
    EXPECT_EQ(Info(q).at(4), 1u);
    using Path = std::vector<std::uint32_t>;
    using PathList = std::vector<Path>;
    // Each entry is a structure and the number of its element that executes the next one; the last
    // has 0. The child is executed by elements 1 and 3 of p, so there are two paths.
    EXPECT_EQ(Paths(GetDescendants, top, 0, 0),
              (PathList{{top, 2, p, 1, q, 0}, {top, 2, p, 3, q, 0}}));
    EXPECT_EQ(Paths(GetDescendants, top, 1, 2), (PathList{{q, 0, p, 1}, {q, 0, p, 3}}));
    // Cut to one entry the two paths are the same, and the same path is listed once.
    EXPECT_EQ(Paths(GetDescendants, top, 0, 1), (PathList{{top, 2}}));
    EXPECT_EQ(Paths(GetAncestors, q, 1, 0), (PathList{{q, 0, p, 1, top, 2}, {q, 0, p, 3, top, 2}}));
    EXPECT_EQ(Paths(GetAncestors, q, 0, 2), (PathList{{top, 2, p, 1}, {top, 2, p, 3}}));
    EXPECT_EQ(Paths(GetAncestors, q, 0, 1), (PathList{{top, 2}}));
    wire::Answer net = c_.Ask(Make(GetStructuresInNetwork).Put32(top).Put16(0).Put16(0));
    ASSERT_TRUE(net.reply);
    // The network counts structures, not executions: q is executed twice but counted once.
    EXPECT_EQ(net.reply->U32(16), 3u);
    EXPECT_EQ(net.reply->U32(32), top);
    // One of the two elements deleted: one path each way.
    ExpectOk(Delete(p, Begin(1), Begin(1)));
    // With element 1 gone the remaining execution moved from 3 to 2, and the path must show its
    // new number.
    EXPECT_EQ(Paths(GetAncestors, q, 1, 0), (PathList{{q, 0, p, 2, top, 2}}));
    ExpectOk(Make(DestroyStructures).Put32(3).Put32(top).Put32(p).Put32(q));
}

TEST_P(PexStructureTest, CyclesAreRefusedAndChangeNothing) {
    const std::uint32_t a = NewStructure(), b = NewStructure(), c = NewStructure();
    ExpectOk(Store(a, {Execute(b)}));
    ExpectOk(Store(c, {Colour(3)}));
    // Run after refused requests to show that neither contents nor references changed. The
    // reference flag of b is not looked at, since a does execute it.
    auto unchanged = [&] {
        EXPECT_EQ(FetchAll(a), OcBytes({Execute(b)}));
        EXPECT_EQ(FetchAll(b), wire::Bytes{});
        EXPECT_EQ(FetchAll(c), OcBytes({Colour(3)}));
        EXPECT_EQ(Info(a).at(4), 0u);
        EXPECT_EQ(Info(c).at(4), 0u);
    };
    // A cycle through two structures, then each structure executing itself.
    for (const auto& [target, executed] : {std::pair{b, a}, std::pair{a, a}, std::pair{b, b}}) {
        std::vector<wire::Message> errors = DoAll(Store(target, {Execute(executed)}));
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].U8(1), error_ + OutputCommandError);
        EXPECT_EQ(errors[0].U16(12), ExecuteStructure);
        EXPECT_EQ(errors[0].U16(14), 0);
        EXPECT_EQ(errors[1].ErrorCode(), error_ + OutputCommandError);
    }
    unchanged();
    // A's element copied into B would make B execute itself.
    ExpectPexError(Copy(a, Begin(1), Begin(1), b, Begin(0)), OutputCommandError, 0, CopyElements);
    unchanged();
    // C's parents would execute A: give C a parent under A first.
    ExpectOk(Store(b, {Execute(c)}));
    // Now a executes b and b executes c. Turning references to c into references to a would make b
    // execute a, and copying a over c would make c execute b; either closes a cycle.
    ExpectPexError(Make(ChangeStructureRefs).Put32(c).Put32(a), OutputCommandError, 0,
                   ChangeStructureRefs);
    ExpectPexError(Make(CopyStructure).Put32(a).Put32(c), OutputCommandError, 0, CopyStructure);
    EXPECT_EQ(FetchAll(b), OcBytes({Execute(c)}));
    EXPECT_EQ(FetchAll(c), OcBytes({Colour(3)}));
    // B executing itself instead of C is a cycle too; what closes nothing
    // is done.
    ExpectPexError(Make(ChangeStructureRefs).Put32(c).Put32(b), OutputCommandError, 0,
                   ChangeStructureRefs);
    EXPECT_EQ(FetchAll(b), OcBytes({Execute(c)}));
    const std::uint32_t d = NewStructure();
    // With b executing d nothing refers to c any longer, so the copy of a over c, refused before,
    // now closes no cycle and replaces c's colour.
    ExpectOk(Make(ChangeStructureRefs).Put32(c).Put32(d));
    EXPECT_EQ(FetchAll(b), OcBytes({Execute(d)}));
    ExpectOk(Make(CopyStructure).Put32(a).Put32(c));
    EXPECT_EQ(FetchAll(c), OcBytes({Execute(b)}));
    ExpectOk(Make(DestroyStructures).Put32(4).Put32(a).Put32(b).Put32(c).Put32(d));
}

INSTANTIATE_TEST_SUITE_P(ClientForms, PexStructureTest, pexwire::AllForms(), pexwire::FormName);

} // namespace
