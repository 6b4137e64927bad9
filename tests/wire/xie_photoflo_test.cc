// The photoflo requests over the wire in both byte orders: their lengths,
// photospaces, stored and immediate photoflos that end at once or fail to
// parse, queries, and client data, Await and Abort for flos not running.
#include <vector>

#include "xie.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

// Core X errors have fixed numbers, so these are compared as they stand, unlike the extension's
// own errors, which are offsets from a base learned at run time.
constexpr int BadLength = 16, BadIDChoice = 14;
constexpr std::uint8_t CreateLUT = 7, CreateROI = 12, CreatePhotospace = 14, DestroyPhotospace = 15,
                       ExecuteImmediate = 16, CreatePhotoflo = 17, DestroyPhotoflo = 18,
                       ExecutePhotoflo = 19, ModifyPhotoflo = 20, RedefinePhotoflo = 21,
                       PutClientData = 22, GetClientData = 23, QueryPhotoflo = 24, Await = 25,
                       Abort = 26;
// Offsets, not codes: the server assigns the extension's error and event bases, so a flo error
// arrives as codes_.error + 6 and a done event as codes_.event + 4.
constexpr std::uint8_t FloErrorOffset = 6, PhotofloDone = 4;
constexpr std::uint16_t ImportLUT = 6, ImportROI = 8, ExportLUT = 35, ExportROI = 37;

// What one request caused: its errors and the events that came meanwhile.
struct Outcome {
    std::vector<wire::Message> errors, events;
};

// Fixture with one client per test. Its helpers build requests in the byte order under test, and
// Run turns a request into the errors and events that ExpectFloError and Done then examine.
class XiePhotofloTest : public wiretest::ServerSuite {
  protected:
    // A fatal failure here keeps the test body from running, so no test goes on with codes_ unset
    // when the extension is absent.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    // Sends the request and then a second one that has a reply. The server takes one client's
    // requests in order, so once that reply is in, the errors of the first have arrived too, and
    // an empty list really means that there was no error.
    Outcome Run(const wire::Request& r) {
        std::uint16_t sequence = 0, sync = 0;
        EXPECT_EQ(a_.conn.Send(r, &sequence), wire::Status::Ok);
        EXPECT_EQ(a_.conn.Send(a_.Make(43), &sync), wire::Status::Ok);
        wire::Answer answer = a_.conn.WaitFor(sync);
        EXPECT_TRUE(answer.reply);
        Outcome out;
        // Errors are matched by sequence number, so one raised by another request is not charged
        // to this one. Events are taken without such a filter, so an event left over from an
        // earlier request would show up here.
        for (auto& e : answer.otherErrors)
            if (e.Sequence() == sequence) out.errors.push_back(e);
        for (auto& e : answer.events)
            out.events.push_back(e);
        return out;
    }
    // The one flo error of the outcome: code, phototag, element type.
    void ExpectFloError(const Outcome& o, int code, std::uint16_t tag, std::uint16_t type,
                        std::uint32_t floID, std::uint32_t space, std::uint8_t minor) const {
        // A failed ASSERT leaves this helper, not the test that called it, so callers that index
        // errors afterwards must check the size themselves.
        ASSERT_EQ(o.errors.size(), 1u) << "minor " << int(minor);
        const wire::Message& e = o.errors[0];
        EXPECT_EQ(e.ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e.U8(11), code) << "minor " << int(minor);
        EXPECT_EQ(e.BadValue(), floID);
        EXPECT_EQ(e.U32(12), space);
        EXPECT_EQ(e.MinorOpcode(), minor);
        // Code 9 means that the flo's name was not found, so no element is involved; callers pass
        // 0 for tag and type, and these are not compared.
        if (code != 9) {
            EXPECT_EQ(e.U16(16), tag);
            EXPECT_EQ(e.U16(18), type);
        }
    }
    // The PhotofloDone events of the outcome, as (outcome, space, flo).
    std::vector<std::vector<std::uint32_t>> Done(const Outcome& o) const {
        // Keeps the order of arrival. In these tests the first number is 1 for a flo that ran to
        // its end and 3 for one stopped by an error.
        std::vector<std::vector<std::uint32_t>> out;
        for (const auto& e : o.events)
            if (e.EventCode() == codes_.event + PhotofloDone)
                out.push_back({e.U8(1), e.U32(8), e.U32(12)});
        return out;
    }
    wire::Request Id(std::uint8_t minor, std::uint32_t id) const {
        return wirexie::IdRequest(a_, codes_, minor, id);
    }
    // Stored photoflos are named with space 0 and their resource ID, immediate ones with their
    // photospace and the number the client gave them.
    wire::Request Named(std::uint8_t minor, std::uint32_t space, std::uint32_t flo) const {
        wire::Request r = Req(minor);
        r.Put32(space).Put32(flo);
        return r;
    }
    wire::Request Immediate(std::uint32_t space, std::uint32_t number,
                            const std::vector<wirexie::Element>& list, bool notify) const {
        // The fixed part is four units with the header: space, number, then count, notify and a
        // pad byte. The count is taken from the list, so a test that needs a wrong count builds
        // its request by hand.
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space).Put32(number).Put16(static_cast<std::uint16_t>(list.size()));
        r.Put8(notify).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return r;
    }
    wire::Request Stored(std::uint8_t minor, std::uint32_t id,
                         const std::vector<wirexie::Element>& list) const {
        // CreatePhotoflo and RedefinePhotoflo share this layout, hence the minor opcode as a
        // parameter.
        wire::Request r = Req(minor);
        r.Put32(id).Put16(static_cast<std::uint16_t>(list.size())).Put16(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return r;
    }
    wire::Request Execute(std::uint32_t id, bool notify) const {
        wire::Request r = Req(ExecutePhotoflo);
        r.Put32(id).Put8(notify).Put8(0).Put16(0);
        return r;
    }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    // The state and the two lists of a QueryPhotoflo reply.
    std::vector<std::uint32_t> Query(std::uint32_t space, std::uint32_t flo) {
        // Gives state, extra reply length and the two list counts. An error instead of a reply
        // gives an empty vector, which equals none of the four-number results the tests expect.
        // State 3 stands for a name that is not known, state 1 for a stored flo that is not
        // running.
        wire::Answer a = a_.Ask(Named(QueryPhotoflo, space, flo));
        if (!a.reply) return {};
        return {a.reply->U8(1), a.reply->ReplyLength(), a.reply->U16(8), a.reply->U16(10)};
    }

    wiretest::Client a_;
    wirexie::Codes codes_;
};

TEST_P(XiePhotofloTest, EveryRequestChecksItsLength) {
    // Lengths are in 4-byte units and include the header. Requests that are not exact carry a list
    // or data, so a longer one is not wrong in itself.
    struct Case {
        std::uint8_t minor;
        std::uint32_t units;
        bool exact;
    } cases[] = {{CreatePhotospace, 2, true},
                 {DestroyPhotospace, 2, true},
                 {ExecuteImmediate, 4, false},
                 {CreatePhotoflo, 3, false},
                 {DestroyPhotoflo, 2, true},
                 {ExecutePhotoflo, 3, true},
                 {ModifyPhotoflo, 3, false},
                 {RedefinePhotoflo, 3, false},
                 {PutClientData, 5, false},
                 {GetClientData, 5, true},
                 {QueryPhotoflo, 3, true},
                 {Await, 3, true},
                 {Abort, 3, true}};
    for (const Case& c : cases) {
        // For Abort, with 3 units, this tries 2, 1 and 4; for CreatePhotoflo, also 3 but
        // open-ended, just 2 and 1.
        std::vector<std::uint32_t> wrong = {c.units - 1, 1};
        if (c.exact) wrong.push_back(c.units + 1);
        for (std::uint32_t units : wrong) {
            wire::Request r = Req(c.minor);
            // Starts at 1 because the header is already the first unit: for units = 4 three zero
            // words follow.
            for (std::uint32_t i = 1; i < units; i++)
                r.Put32(0);
            auto e = a_.Do(r);
            wiretest::ExpectCode(e, BadLength, codes_.major);
            // Without this test a missing error would be dereferenced; ExpectCode has been given
            // the chance to report it before.
            if (e) {
                EXPECT_EQ(e->MinorOpcode(), c.minor) << units;
            }
        }
    }
}

TEST_P(XiePhotofloTest, ListsAndDataPastTheRequestAreBadLength) {
    std::uint32_t id = a_.NewId();
    // Two elements announced, one sent; an element of length 0.
    std::vector<wirexie::Element> one = {Element(ExportLUT)};
    wire::Request r = Req(CreatePhotoflo);
    // The count says two while a single element follows, so the parser would have to read past the
    // end of the request.
    r.Put32(id).Put16(2).Put16(0);
    wirexie::Put(r, Element(ImportLUT).U32(0));
    wiretest::ExpectCode(a_.Do(r), BadLength, codes_.major);
    wire::Request zero = Req(CreatePhotoflo);
    // The element is written by hand because its length field must be 0; a parser that stepped by
    // that length would never move on.
    zero.Put32(id).Put16(1).Put16(0).Put16(ImportLUT).Put16(0).Put32(0);
    wiretest::ExpectCode(a_.Do(zero), BadLength, codes_.major);
    // Neither refused request may leave the ID behind, so the query has to find nothing under it.
    EXPECT_EQ(Query(0, id), (std::vector<std::uint32_t>{3, 0, 0, 0}));
    // A byte count beyond the data, also one that wraps 32 bits.
    for (std::uint32_t count : {5u, 0xfffffff0u}) {
        wire::Request put = Req(PutClientData);
        // Four data bytes follow the count. 5 is one too many; 0xfffffff0 plus the 20 bytes before
        // the data is 4 in 32 bits, which would seem to fit. The flo does not exist either, so the
        // length has to be checked before the name.
        put.Put32(0).Put32(id).Put16(1).Put8(0).Put8(0).Put32(count).Put32(0);
        wiretest::ExpectCode(a_.Do(put), BadLength, codes_.major);
    }
}

TEST_P(XiePhotofloTest, PhotospacesTakeNewIdsOnlyAndHaveTheirOwnError) {
    std::uint32_t space = a_.NewId();
    EXPECT_TRUE(Run(Id(CreatePhotospace, space)).errors.empty());
    wiretest::ExpectError(a_.Do(Id(CreatePhotospace, space)), BadIDChoice, space, codes_.major);
    EXPECT_TRUE(Run(Id(DestroyPhotospace, space)).errors.empty());
    // The ID is gone after the first destroy, so the second one gets the extension's photospace
    // error, not a core error.
    Outcome o = Run(Id(DestroyPhotospace, space));
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0].ErrorCode(), codes_.error + 4);
    EXPECT_EQ(o.errors[0].BadValue(), space);
    // Immediate flos need a photospace: FloID with the name space.
    Outcome none = Run(Immediate(space, 5, {}, true));
    ExpectFloError(none, 9, 0, 0, 5, space, ExecuteImmediate);
}

TEST_P(XiePhotofloTest, AnEmptyFloRunsAtOnceAndAParseErrorLeavesNothing) {
    std::uint32_t space = a_.NewId();
    ASSERT_TRUE(Run(Id(CreatePhotospace, space)).errors.empty());
    // A list of no elements is valid: the flo ends within the request, and the event is there
    // before Run returns.
    Outcome empty = Run(Immediate(space, 3, {}, true));
    EXPECT_TRUE(empty.errors.empty());
    EXPECT_EQ(Done(empty), (std::vector<std::vector<std::uint32_t>>{{1, space, 3}}));
    // Element type 38 does not exist: the flo error names it, and the
    // number is free again.
    Outcome bad = Run(Immediate(space, 3, {Element(38).U32(0)}, true));
    ExpectFloError(bad, 7, 1, 38, 3, space, ExecuteImmediate);
    // With notify set, a flo that fails to parse still sends its done event, now with outcome 3
    // and after the same number was used by the flo before.
    EXPECT_EQ(Done(bad), (std::vector<std::vector<std::uint32_t>>{{3, space, 3}}));
    EXPECT_EQ(Query(space, 3), (std::vector<std::uint32_t>{3, 0, 0, 0}));
    EXPECT_TRUE(Run(Immediate(space, 3, {}, false)).errors.empty());

    std::uint32_t id = a_.NewId();
    ASSERT_TRUE(Run(Stored(CreatePhotoflo, id, {})).errors.empty());
    EXPECT_EQ(Query(0, id), (std::vector<std::uint32_t>{1, 0, 0, 0}));
    // A stored flo outlives its run, which is why it can be executed again on the next line, that
    // time without an event.
    EXPECT_EQ(Done(Run(Execute(id, true))), (std::vector<std::vector<std::uint32_t>>{{1, 0, id}}));
    EXPECT_TRUE(Done(Run(Execute(id, false))).empty());
    // A stored flo whose list does not parse is not kept.
    std::uint32_t bad2 = a_.NewId();
    ExpectFloError(Run(Stored(CreatePhotoflo, bad2, {Element(38).U32(0)})), 7, 1, 38, bad2, 0,
                   CreatePhotoflo);
    EXPECT_EQ(Query(0, bad2), (std::vector<std::uint32_t>{3, 0, 0, 0}));
    // Redefined with a list that does not parse: the old flo stays.
    ExpectFloError(Run(Stored(RedefinePhotoflo, id, {Element(38).U32(0)})), 7, 1, 38, id, 0,
                   RedefinePhotoflo);
    // State 1 rather than 3 shows that the refused list did not destroy the flo it was meant to
    // replace.
    EXPECT_EQ(Query(0, id), (std::vector<std::uint32_t>{1, 0, 0, 0}));
    EXPECT_TRUE(Run(Stored(RedefinePhotoflo, id, {})).errors.empty());
    EXPECT_TRUE(Run(Id(DestroyPhotoflo, id)).errors.empty());
    EXPECT_EQ(Query(0, id), (std::vector<std::uint32_t>{3, 0, 0, 0}));
    Outcome gone = Run(Id(DestroyPhotoflo, id));
    ASSERT_EQ(gone.errors.size(), 1u);
    // Offset 2 is the error for an unknown photoflo resource, distinct from the flo error at
    // offset 6.
    EXPECT_EQ(gone.errors[0].ErrorCode(), codes_.error + 2);
}

TEST_P(XiePhotofloTest, InactiveFlosRefuseClientDataAndIgnoreAwaitAndAbort) {
    // The LUT is created but never filled. Creating the flo does not mind that; the import fails
    // later, when the flo is executed.
    std::uint32_t lut = a_.NewId(), id = a_.NewId();
    ASSERT_TRUE(Run(Id(CreateLUT, lut)).errors.empty());
    std::vector<wirexie::Element> list = {
        Element(ImportLUT).U32(lut),
        Element(ExportLUT).U16(1).U8(0).U8(0).U32(lut).U32(0).U32(0).U32(0)};
    ASSERT_TRUE(Run(Stored(CreatePhotoflo, id, list)).errors.empty());
    wire::Request put = Req(PutClientData);
    // The count of 4 matches the data, so the length check passes and the refusal comes from the
    // flo not running: code 1 at phototag 2, with element type 0.
    put.Put32(0).Put32(id).Put16(2).Put8(1).Put8(0).Put32(4).Put32(0);
    ExpectFloError(Run(put), 1, 2, 0, id, 0, PutClientData);
    wire::Request get = Req(GetClientData);
    get.Put32(0).Put32(id).Put32(100).Put16(2).Put8(0).Put8(0);
    ExpectFloError(Run(get), 1, 2, 0, id, 0, GetClientData);
    // Unknown: FloID.
    wire::Request unknown = Req(GetClientData);
    // No flo was made under id + 1, so the name lookup fails before the phototag matters.
    unknown.Put32(0).Put32(id + 1).Put32(100).Put16(2).Put8(0).Put8(0);
    ExpectFloError(Run(unknown), 9, 0, 0, id + 1, 0, GetClientData);
    for (std::uint8_t minor : {Await, Abort}) {
        // Both requests return at once with neither error nor event when there is nothing to wait
        // for or stop.
        Outcome o = Run(Named(minor, 0, id));
        EXPECT_TRUE(o.errors.empty() && o.events.empty()) << int(minor);
    }
    // First phototag 0: Source; past the end: Element with the count.
    wire::Request modify = Req(ModifyPhotoflo);
    modify.Put32(id).Put16(0).Put16(0);
    ExpectFloError(Run(modify), 16, 0, 0, id, 0, ModifyPhotoflo);
    wire::Request past = Req(ModifyPhotoflo);
    // Two elements from phototag 2 would cover 2 and 3, but the flo has two elements in all; the
    // error carries that 2 as its tag.
    past.Put32(id).Put16(2).Put16(2);
    wirexie::Put(past, list[1]);
    wirexie::Put(past, list[1]);
    ExpectFloError(Run(past), 7, 2, 0, id, 0, ModifyPhotoflo);
    // The empty LUT fails its import when the flo runs.
    Outcome run = Run(Execute(id, true));
    ExpectFloError(run, 1, 1, ImportLUT, id, 0, ExecutePhotoflo);
    EXPECT_EQ(Done(run), (std::vector<std::vector<std::uint32_t>>{{3, 0, id}}));
}

TEST_P(XiePhotofloTest, EmptyResourcesFailTheirImports) {
    std::uint32_t roi = a_.NewId(), space = a_.NewId();
    ASSERT_TRUE(Run(Id(CreateROI, roi)).errors.empty());
    ASSERT_TRUE(Run(Id(CreatePhotospace, space)).errors.empty());
    std::vector<wirexie::Element> list = {Element(ImportROI).U32(roi),
                                          Element(ExportROI).U16(1).U16(0).U32(roi)};
    // Notify is false here, so the failure is reported by the error alone and Done must stay
    // empty.
    Outcome o = Run(Immediate(space, 1, list, false));
    ExpectFloError(o, 1, 1, ImportROI, 1, space, ExecuteImmediate);
    EXPECT_TRUE(Done(o).empty());
    // A missing one is the resource's flo error with its ID.
    std::vector<wirexie::Element> missing = {Element(ImportROI).U32(roi + 1),
                                             Element(ExportROI).U16(1).U16(0).U32(roi)};
    // Flo number 1 is used a second time, which works because the failed flo no longer holds it.
    Outcome m = Run(Immediate(space, 1, missing, false));
    ExpectFloError(m, 15, 1, ImportROI, 1, space, ExecuteImmediate);
    // ExpectFloError may have returned early on an empty list, and the index below needs one
    // error.
    if (!m.errors.empty()) {
        EXPECT_EQ(m.errors[0].U32(20), roi + 1);
    }
}

// Runs each test once per byte order, so a field swapped wrongly fails in one of the two runs.
INSTANTIATE_TEST_SUITE_P(BothOrders, XiePhotofloTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
