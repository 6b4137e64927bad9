// The photoflo requests inside the server, with the tests' engines as
// element types: a client import that waits for PutClientData and a client
// export that holds its lines for GetClientData.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/extension.h"
#include "os/io.h"
#include "unit/xie/engine_fixture.h"
#include "xie/request/photoflo.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/datamgr.h"
#include "xie/xie.h"

namespace {

using namespace tengine;

// Sends encoded XIE requests through the dispatcher and judges them by the packets written back
// and the state of the flo. Do completes and dispatches a request, Capture collects the server's
// output per client, and Packets and Look split that output and empty the buffer, so earlier
// packets have to be taken before the step under test. Flo errors arrive as packets: a request can
// return Success and still have ended its flo. The format and swap units are globals read during
// preparation, so tests set them before building the flo. The last tests call header swapping and
// strip copying directly.
constexpr CARD8 CreatePhotospace = 14, ExecuteImmediate = 16, CreatePhotoflo = 17,
                DestroyPhotoflo = 18, ExecutePhotoflo = 19, PutClientData = 22, GetClientData = 23,
                QueryPhotoflo = 24, Await = 25, Abort = 26;

// The format and swap units every element of the flo is prepared with.
FormatRec prepared = Lines(1, 16384);
CARD8 importUnit = 1, exportUnit = 1;

// Gives each input one band of the shared format and each element one output band, except the
// sink, which has none. The swap unit is set only on the client's own ends of the flo, so an
// import and an export can use different units in one test.
Bool PrepLines(FloDef*, PEDef* ped) {
    ped->outBands = ped->elemRaw->elemType == kSink ? 0 : 1;
    ped->outFormat[0] = prepared;
    for (CARD16 i = 0; i < ped->inCnt; i++) {
        ped->inFlo[i].bands = 1;
        ped->inFlo[i].inFormat[0] = prepared;
    }
    if (ped->peFlags & PE_CLIENT_IMPORT) ped->swapUnit[0] = importUnit;
    if (ped->peFlags & PE_CLIENT_EXPORT) ped->swapUnit[0] = exportUnit;
    return TRUE;
}
const DIVector linesVec = {PrepLines, nullptr};

// MakeTable entries take no flags argument, so the flags are fixed by the template and each kind
// of element gets a function of its own.
template <CARD8 flags> PEDef* ParseLines(FloDef* flo, CARD16 tag, const xieTypElement* pe) {
    return tsupport::ParseTestElement(flo, tag, pe, flags, &linesVec);
}

// What the server wrote to each unconnected client.
std::map<int, std::vector<CARD8>> output;
// Returning count reports everything as written. Output piles up under the client's index until
// Packets takes it or SetUp clears it.
int Capture(Client* client, int count, const char* data) {
    auto& out = output[client->index];
    out.insert(out.end(), data, data + count);
    return count;
}

// One packet written: its 32 bytes and, for a reply, what followed.
struct Packet {
    std::vector<CARD8> head, extra;
    CARD8 type() const { return head[0]; }
};

class PhotofloTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        XieInit();
        ASSERT_TRUE(extEntry);
        // The test elements take over these table slots, so a request that names one of the types
        // is parsed by ParseLines and prepared by PrepLines.
        MakeTable[kClientImport] = ParseLines<PE_IMPORT | PE_CLIENT_IMPORT>;
        MakeTable[kClientExport] = ParseLines<PE_EXPORT | PE_CLIENT_EXPORT>;
        MakeTable[kSink] = ParseLines<PE_EXPORT>;
        MakeTable[kSource] = ParseLines<PE_IMPORT>;
        prepared = Lines(1, 16384);
        importUnit = exportUnit = 1;
        output.clear();
        unconnectedWriter = Capture;
        other_ = NewClient(3);
    }
    void TearDown() override {
        // Only these two clients are freed here; a test that makes another has to free it itself.
        for (Client* c : {client_, other_})
            FreeClientResources(c);
        unconnectedWriter = nullptr;
        EngineFixture::TearDown();
        CloseDownExtensions();
    }

    // Runs the request (in the client's order) and gives the status.
    int Do(Client* c, std::vector<CARD8> bytes) {
        // Requests are counted in words, so the bytes are padded with zeros to a multiple of four:
        // 21 bytes become 24.
        bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
        // The client keeps a pointer into the request, so the bytes live in a member and not in a
        // local. The next call overwrites them.
        request_ = bytes;
        request_[0] = static_cast<CARD8>(extEntry->base);
        c->requestBuffer = request_.data();
        c->reqLen = static_cast<CARD32>(request_.size() / 4);
        StoreAt<CARD16>(request_.data() + 2, static_cast<CARD16>(c->reqLen));
        c->sequence++;
        return XieDispatch(c);
    }
    // A request header and fields: (value, bytes) pairs.
    static std::vector<CARD8> Req(CARD8 minor, std::vector<std::pair<CARD32, int>> fields) {
        std::vector<CARD8> b = {0, minor, 0, 0};
        // Widths of 1, 2 and 4 store the value in host order. Another width, such as the 3 in {0,
        // 3}, only adds zero bytes and so serves as padding.
        for (auto [v, n] : fields) {
            std::size_t at = b.size();
            b.resize(at + static_cast<std::size_t>(n));
            if (n == 1) b[at] = static_cast<CARD8>(v);
            if (n == 2) StoreAt<CARD16>(&b[at], static_cast<CARD16>(v));
            if (n == 4) StoreAt<CARD32>(&b[at], v);
        }
        return b;
    }
    static std::vector<CARD8> WithList(std::vector<CARD8> b, tsupport::ElementList& list) {
        b.insert(b.end(), list.Data(), list.Data() + list.Size());
        return b;
    }
    // A stored flo of a client import feeding a client export.
    XID StoredImportExport(Client* c) {
        tsupport::ElementList list(false);
        // Phototags count from 1 in list order, so the import is tag 1 and the export tag 2, and
        // the {1} names the import as the export's source.
        list.Add(kClientImport, {0}).Add(kClientExport, {1});
        // The ID is fixed, so a client can hold one such flo at a time.
        XID id = c->idBase | 0x10;
        EXPECT_EQ(Do(c, WithList(Req(CreatePhotoflo, {{id, 4}, {list.Count(), 2}, {0, 2}}), list)),
                  Success);
        return id;
    }
    int Execute(Client* c, XID id, bool notify) {
        return Do(c, Req(ExecutePhotoflo, {{id, 4}, {notify, 1}, {0, 3}}));
    }
    // The count is passed apart from the data so that a test can make the two disagree. The fixed
    // part is 20 bytes long and the data follows it directly.
    int Put(Client* c, XID space, XID id, CARD16 tag, bool final, CARD8 band,
            std::vector<CARD8> data, CARD32 count) {
        auto b =
            Req(PutClientData, {{space, 4}, {id, 4}, {tag, 2}, {final, 1}, {band, 1}, {count, 4}});
        b.insert(b.end(), data.begin(), data.end());
        return Do(c, b);
    }
    int Get(Client* c, XID id, CARD32 max, CARD16 tag, bool terminate = false, CARD8 band = 0) {
        return Do(c, Req(GetClientData,
                         {{0, 4}, {id, 4}, {max, 4}, {tag, 2}, {terminate, 1}, {band, 1}}));
    }
    int Simple(Client* c, CARD8 minor, XID space, XID id) {
        return Do(c, Req(minor, {{space, 4}, {id, 4}}));
    }
    // Takes every packet written to the client so far.
    static std::vector<Packet> Packets(Client* c) {
        // The length is read by the client's present byte order, so packets must be taken while
        // swapped has the value it had when they were written.
        auto length = [c](const CARD8* p) {
            CARD32 v = LoadAt<CARD32>(p);
            return c->swapped ? Swap32(v) : v;
        };
        std::vector<CARD8>& out = output[c->index];
        std::vector<Packet> got;
        std::size_t at = 0;
        while (at + 32 <= out.size()) {
            Packet p;
            p.head.assign(out.begin() + at, out.begin() + at + 32);
            at += 32;
            // Only a reply, type 1, has more than 32 bytes; its length field counts the extra
            // words.
            if (p.head[0] == 1) {
                std::size_t extra = 4 * std::size_t{length(&p.head[4])};
                p.extra.assign(out.begin() + at, out.begin() + at + extra);
                at += extra;
            }
            got.push_back(p);
        }
        out.clear();
        return got;
    }
    // The flo errors (code, phototag) and PhotofloDone outcomes written.
    struct Seen {
        std::vector<std::pair<int, int>> errors;
        std::vector<int> done;
        std::vector<Packet> replies;
    };
    // Reads the fields in host order, so it suits only a client that is not swapped. An error
    // other than a flo error is recorded as its negated code with tag 0, which keeps it from
    // matching an expected flo error. Packets of any further type are dropped.
    Seen Look(Client* c) {
        Seen s;
        for (Packet& p : Packets(c)) {
            if (p.type() == 0 && p.head[1] == extEntry->errorBase + xieErrNoFlo)
                s.errors.push_back({p.head[11], LoadAt<CARD16>(&p.head[16])});
            else if (p.type() == 0)
                s.errors.push_back({-p.head[1], 0});
            else if (p.type() == extEntry->eventBase + xieEvnNoPhotofloDone)
                s.done.push_back(p.head[1]);
            else if (p.type() == 1)
                s.replies.push_back(p);
        }
        return s;
    }
    FloDef* Stored(XID id) { return static_cast<FloDef*>(LookupIDByType(id, RT_PHOTOFLO)); }

    Client* other_ = nullptr;
    std::vector<CARD8> request_;
};

// Values step by 5 modulo 256. As 5 is odd, 256 bytes pass before one repeats, so a shift by a few
// bytes shows up.
std::vector<CARD8> Bytes(std::size_t n, CARD8 from = 0) {
    std::vector<CARD8> b(n);
    for (std::size_t i = 0; i < n; i++)
        b[i] = static_cast<CARD8>(from + i * 5);
    return b;
}

TEST_F(PhotofloTest, QueryOfAnActiveFloListsItsWaitingElementsPaddedToEven) {
    XID id = StoredImportExport(client_);
    ASSERT_EQ(Execute(client_, id, false), Success);
    ASSERT_TRUE(Stored(id)->floFlags & FLO_ACTIVE);
    Packets(client_);
    // A full standard strip reaches the export: both lists have one entry.
    ASSERT_EQ(Put(client_, 0, id, 1, false, 0, Bytes(8192), 8192), Success);
    ASSERT_EQ(Simple(client_, QueryPhotoflo, 0, id), Success);
    Seen s = Look(client_);
    ASSERT_EQ(s.replies.size(), 1u);
    const Packet& r = s.replies[0];
    // State 2 means active. The import still wants data and the export has some to give, so each
    // list has one tag. Each is padded with a zero to an even count, which makes four 16-bit
    // values, the 2 words of the length field.
    EXPECT_EQ(r.head[1], 2);
    EXPECT_EQ(LoadAt<CARD32>(&r.head[4]), 2u);
    EXPECT_EQ(LoadAt<CARD16>(&r.head[8]), 1);
    EXPECT_EQ(LoadAt<CARD16>(&r.head[10]), 1);
    ASSERT_EQ(r.extra.size(), 8u);
    EXPECT_EQ(std::vector<CARD16>({LoadAt<CARD16>(&r.extra[0]), LoadAt<CARD16>(&r.extra[2]),
                                   LoadAt<CARD16>(&r.extra[4]), LoadAt<CARD16>(&r.extra[6])}),
              (std::vector<CARD16>{1, 0, 2, 0}));
}

TEST_F(PhotofloTest, ClientDataRoundTripsWithSwapUnitsAndStates) {
    // Output is handed over in multiples of this unit, which is what the request for 7 bytes
    // tests.
    exportUnit = 4;
    XID id = StoredImportExport(client_);
    ASSERT_EQ(Execute(client_, id, true), Success);
    std::vector<CARD8> sent = Bytes(16384);
    ASSERT_EQ(Put(client_, 0, id, 1, false, 0, {sent.begin(), sent.begin() + 8192}, 8192), Success);
    // The request's own buffer is gone once it returns.
    std::fill(request_.begin(), request_.end(), 0xee);
    Packets(client_);
    std::vector<CARD8> got;
    std::vector<int> done;
    // Folds the reply into one number, state * 100000 + bytes, so 200004 is state 2 with 4 bytes.
    // Done events are gathered here too, because Look empties the buffer and they would otherwise
    // be lost.
    auto take = [&](CARD32 max) {
        EXPECT_EQ(Get(client_, id, max, 2), Success);
        Seen s = Look(client_);
        EXPECT_TRUE(s.errors.empty());
        done.insert(done.end(), s.done.begin(), s.done.end());
        EXPECT_EQ(s.replies.size(), 1u);
        if (s.replies.empty()) return -1;
        const Packet& r = s.replies[0];
        CARD32 n = LoadAt<CARD32>(&r.head[8]);
        got.insert(got.end(), r.extra.begin(), r.extra.begin() + n);
        return static_cast<int>(r.head[1]) * 100000 + static_cast<int>(n);
    };
    EXPECT_EQ(take(7), 200004);    // 7 rounded down to the unit
    // The first strip had 8192 bytes and 4 are gone, so 8188 come back even though 9000 were asked
    // for. The pieces add up to 4 + 8188 + 8192 = 16384.
    EXPECT_EQ(take(9000), 308188); // only what the first strip holds; more to come
    ASSERT_EQ(Put(client_, 0, id, 1, true, 0, {sent.begin() + 8192, sent.end()}, 8192), Success);
    EXPECT_EQ(take(8192), 108192); // the last data
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(Stored(id)->floFlags & FLO_ACTIVE);
    EXPECT_EQ(done, std::vector<int>{1});
}

TEST_F(PhotofloTest, ClientDataChecksEndTheFloWithTheirError) {
    importUnit = 2;
    XID id = StoredImportExport(client_);
    struct Case {
        CARD16 tag;
        CARD8 band;
        CARD32 count;
        int code, tag_;
    } cases[] = {
        {2, 0, 4, xieErrNoFloElement, 2},                                 // an export
        {9, 0, 4, xieErrNoFloElement, 9},                                 // no element
        {1, 3, 4, xieErrNoFloValue, 1},   {1, 1, 4, xieErrNoFloValue, 1}, // one band only
        {1, 0, 3, xieErrNoFloValue, 1},                                   // odd on a 16-bit band
    };
    for (const Case& c : cases) {
        // The previous case ended the flo with an error, and a stored flo can be started again, so
        // one flo serves all the cases.
        ASSERT_EQ(Execute(client_, id, true), Success);
        Packets(client_);
        // The request itself succeeds; the fault is reported as a flo error followed by a done
        // event with outcome 3.
        EXPECT_EQ(Put(client_, 0, id, c.tag, false, c.band, Bytes(4), c.count), Success);
        Seen s = Look(client_);
        EXPECT_EQ(s.errors, (std::vector<std::pair<int, int>>{{c.code, c.tag_}})) << c.tag;
        EXPECT_EQ(s.done, std::vector<int>{3});
        EXPECT_FALSE(Stored(id)->floFlags & FLO_ACTIVE);
    }
    // Inactive now: Access, nothing ends.
    EXPECT_EQ(Put(client_, 0, id, 1, false, 0, Bytes(4), 4), Success);
    EXPECT_EQ(Get(client_, id, 4, 2), Success);
    Seen s = Look(client_);
    EXPECT_EQ(s.errors, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
    EXPECT_TRUE(s.done.empty());
}

TEST_F(PhotofloTest, LengthsBeyondTheRequestAreBadLengthAndNothingRuns) {
    XID id = StoredImportExport(client_);
    ASSERT_EQ(Execute(client_, id, true), Success);
    // A count one past the data.
    EXPECT_EQ(Put(client_, 0, id, 1, false, 0, Bytes(4), 5), BadLength);
    // The 20 fixed bytes plus 0xffffffff come to 19 in 32 bits, less than the 24 bytes sent, so a
    // length check that added in 32 bits would accept this.
    EXPECT_EQ(Put(client_, 0, id, 1, false, 0, Bytes(4), 0xffffffffu), BadLength);
    EXPECT_TRUE(Stored(id)->floFlags & FLO_ACTIVE);
    // Nothing was kept for the import's band, so the refused data never reached the flo.
    EXPECT_EQ(Def(Stored(id), 1)->peTex->receptor[0].band[0].keptEnd, 0u);
    // An element list shorter than its count, or with an element of length 0.
    tsupport::ElementList list(false);
    list.Add(kClientImport, {0});
    XID other = client_->idBase | 0x20;
    EXPECT_EQ(Do(client_, WithList(Req(CreatePhotoflo, {{other, 4}, {2, 2}, {0, 2}}), list)),
              BadLength);
    tsupport::ElementList zero(false);
    zero.Header(kClientImport, 0);
    EXPECT_EQ(Do(client_, WithList(Req(CreatePhotoflo, {{other, 4}, {1, 2}, {0, 2}}), zero)),
              BadLength);
    // Neither refused list leaves a resource behind under the ID.
    EXPECT_FALSE(Stored(other));
}

TEST_F(PhotofloTest, ARunningFloRefusesASecondStartAndANumberInUse) {
    XID id = StoredImportExport(client_);
    ASSERT_EQ(Execute(client_, id, false), Success);
    Packets(client_);
    EXPECT_EQ(Execute(client_, id, false), Success);
    // The refusal carries tag 0, as it concerns the flo as a whole and not one of its elements.
    EXPECT_EQ(Look(client_).errors, (std::vector<std::pair<int, int>>{{xieErrNoFloAccess, 0}}));

    XID space = client_->idBase | 0x30;
    ASSERT_EQ(Do(client_, Req(CreatePhotospace, {{space, 4}})), Success);
    tsupport::ElementList list(false);
    list.Add(kClientImport, {0}).Add(kClientExport, {1});
    auto immediate = WithList(
        Req(ExecuteImmediate, {{space, 4}, {7, 4}, {list.Count(), 2}, {1, 1}, {0, 1}}), list);
    ASSERT_EQ(Do(client_, immediate), Success);
    FloDef* running = LookupImmediate(space, 7, nullptr);
    ASSERT_TRUE(running && (running->floFlags & FLO_ACTIVE));
    Packets(client_);
    // The same request again, while number 7 of this photospace is still running. The error names
    // both the number and the space, and the first flo must stay as it was, with no error of its
    // own.
    ASSERT_EQ(Do(client_, immediate), Success);
    std::vector<Packet> sent = Packets(client_);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].head[11], xieErrNoFloID);
    EXPECT_EQ(LoadAt<CARD32>(&sent[0].head[4]), 7u);
    EXPECT_EQ(LoadAt<CARD32>(&sent[0].head[12]), space);
    EXPECT_EQ(LookupImmediate(space, 7, nullptr), running);
    EXPECT_EQ(FloErrorCode(running), 0);
    // Data for it goes in by its name space.
    EXPECT_EQ(Put(client_, space, 7, 1, false, 0, Bytes(16), 16), Success);
    EXPECT_TRUE(running->floFlags & FLO_ACTIVE);
    // All 16 bytes are held by the import; the put was not final, so the flo stays active.
    EXPECT_EQ(Def(running, 1)->peTex->receptor[0].band[0].keptEnd, 16u);
}

TEST_F(PhotofloTest, AwaitsAreHeldUntilTheEndAndGoneClientsDropped) {
    XID id = StoredImportExport(client_);
    ASSERT_EQ(Execute(client_, id, true), Success);
    Client* third = NewClient(4);
    FloDef* flo = Stored(id);
    EXPECT_EQ(Simple(other_, Await, 0, id), Success);
    EXPECT_EQ(Simple(third, Await, 0, id), Success);
    ASSERT_EQ(flo->awaitCount, 2);
    // Waiting clients are kept in the order in which they asked.
    EXPECT_EQ(flo->awaitList[0].index, other_->index);
    EXPECT_EQ(flo->awaitList[1].index, third->index);
    // The owner is still served, and a waiting client that goes is dropped.
    ASSERT_EQ(Simple(client_, QueryPhotoflo, 0, id), Success);
    EXPECT_EQ(Look(client_).replies.size(), 1u);
    // Marking the client as gone is enough: its reference then resolves to null while the other
    // waiting client is still found.
    third->clientGone = TRUE;
    EXPECT_EQ(XieClientOfRef(flo->awaitList[1]), nullptr);
    EXPECT_EQ(XieClientOfRef(flo->awaitList[0]), other_);
    // Abort releases the awaits and reports outcome 2.
    EXPECT_EQ(Simple(other_, Abort, 0, id), Success);
    EXPECT_EQ(flo->awaitCount, 0);
    EXPECT_FALSE(flo->floFlags & FLO_ACTIVE);
    // The abort came from another client, yet the done event goes to the one that executed the flo
    // with notify set.
    EXPECT_EQ(Look(client_).done, std::vector<int>{2});
    // Inactive: Await and Abort return at once.
    EXPECT_EQ(Simple(other_, Await, 0, id), Success);
    EXPECT_EQ(flo->awaitCount, 0);
    EXPECT_EQ(Simple(other_, Abort, 0, id), Success);
    EXPECT_TRUE(Look(client_).done.empty());
    // TearDown frees only client_ and other_, so this client's resources are released here.
    FreeClientResources(third);
}

TEST_F(PhotofloTest, AnExecutingClientThatWentIsNotWrittenTo) {
    XID id = StoredImportExport(client_);
    Client* runner = NewClient(5);
    // The flo belongs to client_ but is started by a different client, which is the one its done
    // event would go to.
    ASSERT_EQ(Execute(runner, id, true), Success);
    ASSERT_TRUE(Stored(id)->floFlags & FLO_ACTIVE);
    FreeClientResources(runner);
    // The slot is emptied before the memory is freed, so looking up client 5 finds nothing instead
    // of a stale pointer.
    clients[5] = nullptr;
    Xfree(runner);
    // Its end (an error, then the event) has nobody to go to.
    EXPECT_EQ(Put(client_, 0, id, 2, false, 0, Bytes(4), 4), Success);
    EXPECT_FALSE(Stored(id)->floFlags & FLO_ACTIVE);
    EXPECT_EQ(Look(client_).errors, (std::vector<std::pair<int, int>>{{xieErrNoFloElement, 2}}));
    EXPECT_TRUE(output[5].empty());
}

TEST_F(PhotofloTest, DestroyingARunningFloSendsNoEvent) {
    XID id = StoredImportExport(client_);
    // Notify is on, so the absence of a done event below is due to the destroy and not to nobody
    // having asked.
    ASSERT_EQ(Execute(client_, id, true), Success);
    ASSERT_EQ(Put(client_, 0, id, 1, false, 0, Bytes(100), 100), Success);
    Packets(client_);
    EXPECT_EQ(Do(client_, Req(DestroyPhotoflo, {{id, 4}})), Success);
    EXPECT_FALSE(Stored(id));
    Seen s = Look(client_);
    EXPECT_TRUE(s.done.empty());
    EXPECT_TRUE(s.errors.empty());
}

// A client of the other byte order: the 16-bit values it puts arrive in
// the server's order.
TEST_F(PhotofloTest, SwappedClientDataIsSwappedByItsUnit) {
    importUnit = 2;
    // One line of 8 bytes, so the single final put below supplies all of the data.
    prepared = Lines(1, 8);
    XID id = StoredImportExport(client_);
    ASSERT_EQ(Execute(client_, id, false), Success);
    // Set only now, because Do writes its requests in host order.
    client_->swapped = TRUE;
    // The request is built by hand, with the 16 and 32-bit fields swapped and the single bytes
    // left alone. Its 20 fixed bytes and 8 of data make the 7 words stored as the length.
    auto b = Req(PutClientData,
                 {{0, 4}, {Swap32(id), 4}, {Swap16(1), 2}, {1, 1}, {0, 1}, {Swap32(8), 4}});
    std::vector<CARD8> sent = {1, 2, 3, 4, 5, 6, 7, 8};
    b.insert(b.end(), sent.begin(), sent.end());
    request_ = b;
    request_[0] = static_cast<CARD8>(extEntry->base);
    StoreAt<CARD16>(&request_[2], Swap16(7));
    client_->requestBuffer = request_.data();
    client_->reqLen = 7;
    ASSERT_EQ(SXieDispatch(client_), Success);
    // Back to host order, so that Do can be used for the get and Look can read its reply.
    client_->swapped = FALSE;
    Packets(client_);
    ASSERT_EQ(Get(client_, id, 100, 2), Success);
    Seen s = Look(client_);
    ASSERT_EQ(s.replies.size(), 1u);
    // With a unit of 2 the bytes change places in pairs: 1, 2 arrives as 2, 1.
    EXPECT_EQ(s.replies[0].extra, (std::vector<CARD8>{2, 1, 4, 3, 6, 5, 8, 7}));
}

TEST_F(PhotofloTest, TheSwappedFormsSwapTheirFieldsFirst) {
    XID id = StoredImportExport(client_);
    ASSERT_EQ(Execute(client_, id, false), Success);
    Packets(client_);
    client_->swapped = TRUE;
    auto b = Req(QueryPhotoflo, {{0, 4}, {Swap32(id), 4}});
    b.resize(12);
    request_ = b;
    request_[0] = static_cast<CARD8>(extEntry->base);
    StoreAt<CARD16>(&request_[2], Swap16(3));
    client_->requestBuffer = request_.data();
    client_->reqLen = 3;
    ASSERT_EQ(SXieDispatch(client_), Success);
    // Taken while the client is still marked swapped, as the reply's length field is in its order.
    std::vector<Packet> sent = Packets(client_);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].head[1], 2);
    EXPECT_EQ(LoadAt<CARD16>(&sent[0].head[8]), Swap16(1));
    // No data was put, so only the import is listed: one tag and its padding, 4 bytes.
    ASSERT_EQ(sent[0].extra.size(), 4u);
    EXPECT_EQ(LoadAt<CARD16>(&sent[0].extra[0]), Swap16(1));
    client_->swapped = FALSE;
}

// The element headers of a list in the other byte order are swapped as far
// as the walk that parses them reads them: count elements, up to one that
// has length 0, passes the end or is cut short.
TEST(ElementHeaderSwap, StopsWhereTheWalkStops) {
    using Swapper = int (*)(CARD8*, std::size_t);
    struct Head {
        CARD16 type, length;
    };
    // One malformed or complete list per case. The header that ends the walk, by length 0 or by
    // passing the end, is itself still swapped; only one that is cut short stays as it was.
    struct Case {
        const char* what;
        Swapper swap;
        // Byte offsets of the element list and of its 16-bit count in the request. For
        // CreatePhotoflo, 4 + 4 + 2 + 2 = 12 bytes come before the list and the count is at 8.
        std::size_t listAt, countAt;
        CARD16 count;
        std::vector<Head> heads;
        std::size_t cut;     // bytes taken off the end
        std::size_t swapped; // headers expected in the server's order
    } cases[] = {
        {"all of them", SwapFloElements, 12, 8, 2, {{1, 2}, {31, 1}}, 0, 2},
        {"only count", SwapFloElements, 12, 8, 1, {{1, 2}, {31, 1}}, 0, 1},
        {"count past the list", SwapFloElements, 12, 8, 3, {{1, 2}, {31, 1}}, 0, 2},
        {"length 0 ends it", SwapFloElements, 12, 8, 2, {{1, 0}, {31, 1}}, 0, 1},
        {"passing the end ends it", SwapFloElements, 12, 8, 2, {{1, 9}, {31, 1}}, 0, 1},
        {"a cut header is left", SwapFloElements, 12, 8, 2, {{1, 1}, {31, 1}}, 2, 1},
        {"immediate", SwapImmediateElements, 16, 12, 2, {{7, 3}, {36, 2}}, 0, 2},
        {"modified", SwapModifiedElements, 12, 10, 1, {{9, 2}, {9, 2}}, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<CARD8> request(c.listAt, 0);
        // The count goes in unswapped, since the function under test reads it as already being in
        // the server's order.
        StoreAt<CARD16>(&request[c.countAt], c.count);
        std::vector<std::size_t> at;
        for (Head h : c.heads) {
            at.push_back(request.size());
            // At most three words of it are there.
            const std::size_t words = h.length == 0 ? 1 : h.length < 3 ? h.length : 3;
            request.resize(request.size() + 4 * words, 0xee);
            StoreAt<CARD16>(&request[at.back()], Swap16(h.type));
            StoreAt<CARD16>(&request[at.back() + 2], Swap16(h.length));
        }
        request.resize(request.size() - c.cut);
        std::vector<CARD8> before = request;
        // Success is expected for the malformed lists too; the swap only stops early and reports
        // nothing.
        EXPECT_EQ(c.swap(request.data(), request.size()), Success) << c.what;
        for (std::size_t i = 0; i < c.heads.size(); i++) {
            // Less than a header is left here, so the fields cannot be loaded; the remaining bytes
            // are compared with the copy taken before the swap.
            if (at[i] + 4 > request.size()) {
                EXPECT_EQ(std::memcmp(&request[at[i]], &before[at[i]], request.size() - at[i]), 0)
                    << c.what;
                continue;
            }
            // Headers past the point where the walk stops must still be in the client's order.
            const bool swapped = i < c.swapped;
            CARD16 type = LoadAt<CARD16>(&request[at[i]]);
            CARD16 length = LoadAt<CARD16>(&request[at[i] + 2]);
            EXPECT_EQ(type, swapped ? c.heads[i].type : Swap16(c.heads[i].type))
                << c.what << " " << i;
            EXPECT_EQ(length, swapped ? c.heads[i].length : Swap16(c.heads[i].length))
                << c.what << " " << i;
        }
        // Nothing but the headers is touched.
        for (std::size_t b = 0; b < request.size(); b++) {
            bool head = false;
            for (std::size_t h : at)
                head = head || (b >= h && b < h + 4);
            if (!head) {
                EXPECT_EQ(request[b], before[b]) << c.what << " byte " << b;
            }
        }
    }
}

} // namespace

namespace {

using namespace tengine;

class ExternalStripsTest : public EngineFixture {};

// Strips left queued over a request's bytes, and their clones, get buffers
// of their own, with the band's mapped line moved along.
TEST_F(ExternalStripsTest, QueuedStripsOverTheRequestAreCopied) {
    FloDef* flo = Build({{kClientImport, {0}}, {kClientExport, {1}}}, Lines(4, 30));
    ASSERT_EQ(Run(flo), 1);
    std::vector<CARD8> request = Bytes(40, 3);
    PETex* pet = Def(flo, 1)->peTex;
    Band* band = In(pet);
    // FALSE asks for a strip without a buffer of its own; its data is then pointed at the request.
    Strip* s = make_strip(flo, band->format, 0, 10, 40, FALSE);
    ASSERT_TRUE(s);
    s->data = request.data();
    ListAppend(&band->strips, s);
    Strip* c = clone_strip(flo, s);
    ASSERT_TRUE(c);
    // The strip and its clone are queued in different places, one on the import's input band and
    // one on the second element's output, so both kinds of queue have to be searched.
    ListAppend(&Def(flo, 2)->outStrips[0], c);
    band->curStrip = s;
    // The band's mapped line starts 8 bytes into the strip. It has to keep that offset in the new
    // buffer, or it would go on pointing into the request.
    band->curData = request.data() + 8;
    EXPECT_TRUE(OwnExternalStrips(flo, request.data(), 40));
    std::vector<CARD8> sent = request;
    // Wiping the request shows that the strips hold copies: a strip still reading from it would
    // now see zeros.
    std::fill(request.begin(), request.end(), 0);
    for (Strip* t : {s, c}) {
        EXPECT_FALSE(t->external);
        // With a buffer of its own, the clone no longer depends on the strip it was cloned from.
        EXPECT_EQ(t->parent, nullptr);
        ASSERT_NE(t->data, request.data());
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), t->data));
    }
    EXPECT_EQ(band->curData, s->data + 8);
    flo_shutdown(flo);
}

} // namespace
