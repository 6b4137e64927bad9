// The image extension's colour list, LUT, photomap and ROI requests, byte
// for byte in both byte orders: creation, queries of empty resources, the
// extension's own resource errors, lengths, and resources that go with
// their client.
#include <chrono>
#include <thread>
#include <vector>

#include "xie.h"

namespace {

using wire::ByteOrder;
using wiretest::Expect;

constexpr int BadLength = 16, BadIDChoice = 14;
// The values must stay contiguous from CreateColorList to DestroyROI, since the length test loops
// over that range.
constexpr std::uint8_t CreateColorList = 3, DestroyColorList = 4, PurgeColorList = 5,
                       QueryColorList = 6, CreateLUT = 7, DestroyLUT = 8, CreatePhotomap = 9,
                       DestroyPhotomap = 10, QueryPhotomap = 11, CreateROI = 12, DestroyROI = 13;

// Each kind: its create and destroy minors and the offset of its error.
struct Kind {
    // errorOffset is added to the extension's error base, which is known only once the server has
    // been asked.
    std::uint8_t create, destroy, errorOffset;
};
constexpr Kind kinds[] = {{CreateColorList, DestroyColorList, 0},
                          {CreateLUT, DestroyLUT, 1},
                          {CreatePhotomap, DestroyPhotomap, 3},
                          {CreateROI, DestroyROI, 5}};

class XieResourcesTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // valid codes.
        ASSERT_TRUE(codes_.present);
    }
    wire::Request Id(wiretest::Client& c, std::uint8_t minor, std::uint32_t id) const {
        return wirexie::IdRequest(c, codes_, minor, id);
    }
    // Every error a request without a reply caused.
    static std::vector<wire::Message> Errors(wiretest::Client& c, const wire::Request& r) {
        // The server answers a client's requests in order. Request 99 always has a reply, so once
        // that reply is in, any error from r has arrived too, and an empty result means that r
        // succeeded.
        std::uint16_t sequence = 0, sync = 0;
        EXPECT_EQ(c.conn.Send(r, &sequence), wire::Status::Ok);
        EXPECT_EQ(c.conn.Send(c.Make(99), &sync), wire::Status::Ok);
        wire::Answer answer = c.conn.WaitFor(sync);
        EXPECT_TRUE(answer.reply);
        std::vector<wire::Message> out;
        // Errors are matched by sequence number, so one left over from an earlier request is not
        // counted against r.
        for (auto& e : answer.otherErrors)
            if (e.Sequence() == sequence) out.push_back(e);
        return out;
    }
    // The extension's resource error for id from the request of that minor.
    void ExpectResourceError(const std::vector<wire::Message>& errors, std::uint8_t offset,
                             std::uint32_t id, std::uint8_t minor) const {
        ASSERT_EQ(errors.size(), 1u) << "minor " << int(minor);
        const wire::Message& e = errors[0];
        EXPECT_EQ(e.ErrorCode(), codes_.error + offset) << "minor " << int(minor);
        EXPECT_EQ(e.BadValue(), id);
        EXPECT_EQ(e.MinorOpcode(), minor);
        EXPECT_EQ(e.MajorOpcode(), codes_.major);
        // Byte 10 holds the major opcode, the last field in use. The remaining 21 bytes of the
        // 32-byte error must be zero.
        for (std::size_t at = 11; at < 32; at++)
            EXPECT_EQ(e.U8(at), 0) << "byte " << at;
    }

    wiretest::Client a_;
    wirexie::Codes codes_;
};

TEST_P(XieResourcesTest, CreateWithAnIdNotTheClientsIsBadIDChoice) {
    for (const Kind& k : kinds) {
        // Neither id lies in the client's own range: 0 names nothing and the root window belongs
        // to the server.
        for (std::uint32_t id : {0u, a_.Root()}) {
            auto e = a_.Do(Id(a_, k.create, id));
            wiretest::ExpectError(e, BadIDChoice, id, codes_.major);
            if (e) {
                EXPECT_EQ(e->MinorOpcode(), k.create);
            }
        }
        std::uint32_t id = a_.NewId();
        EXPECT_FALSE(a_.Do(Id(a_, k.create, id)));
        // The id is now in range but taken, which draws the same error as a foreign one.
        wiretest::ExpectError(a_.Do(Id(a_, k.create, id)), BadIDChoice, id, codes_.major);
    }
}

TEST_P(XieResourcesTest, DestroyAndUnknownIdsGiveTheExtensionsOwnErrors) {
    for (const Kind& k : kinds) {
        std::uint32_t id = a_.NewId();
        ExpectResourceError(Errors(a_, Id(a_, k.destroy, id)), k.errorOffset, id, k.destroy);
        EXPECT_FALSE(a_.Do(Id(a_, k.create, id)));
        EXPECT_TRUE(Errors(a_, Id(a_, k.destroy, id)).empty());
        // The id was valid a moment ago. Getting the error again proves that the destroy really
        // removed the resource.
        ExpectResourceError(Errors(a_, Id(a_, k.destroy, id)), k.errorOffset, id, k.destroy);
    }
    std::uint32_t id = a_.NewId();
    ExpectResourceError(Errors(a_, Id(a_, QueryColorList, id)), 0, id, QueryColorList);
    ExpectResourceError(Errors(a_, Id(a_, PurgeColorList, id)), 0, id, PurgeColorList);
    ExpectResourceError(Errors(a_, Id(a_, QueryPhotomap, id)), 3, id, QueryPhotomap);
    // A resource of another kind is not one of these.
    std::uint32_t lut = a_.NewId();
    EXPECT_FALSE(a_.Do(Id(a_, CreateLUT, lut)));
    ExpectResourceError(Errors(a_, Id(a_, DestroyROI, lut)), 5, lut, DestroyROI);
    ExpectResourceError(Errors(a_, Id(a_, QueryPhotomap, lut)), 3, lut, QueryPhotomap);
}

TEST_P(XieResourcesTest, EmptyPhotomapAndColorListQueries) {
    std::uint32_t map = a_.NewId();
    EXPECT_FALSE(a_.Do(Id(a_, CreatePhotomap, map)));
    wire::Bytes got = wiretest::ReplyBytes(a_, Id(a_, QueryPhotomap, map));
    Expect want = wiretest::ReplyHead(a_, 4);
    // The reply is 32 bytes plus the 4 words its head announces, 48 in all, with zeros after the
    // head for a photomap that holds no image.
    EXPECT_EQ(got, want.ZerosTo(48).Get());

    std::uint32_t list = a_.NewId();
    EXPECT_FALSE(a_.Do(Id(a_, CreateColorList, list)));
    got = wiretest::ReplyBytes(a_, Id(a_, QueryColorList, list));
    Expect empty = wiretest::ReplyHead(a_, 0);
    EXPECT_EQ(got, empty.U32(0).ZerosTo(32).Get());
    // Purged twice: the second finds nothing to give back.
    EXPECT_TRUE(Errors(a_, Id(a_, PurgeColorList, list)).empty());
    EXPECT_TRUE(Errors(a_, Id(a_, PurgeColorList, list)).empty());
    // Purging empties the list but does not destroy it, so a query still gets its 32-byte reply
    // and not an error.
    EXPECT_EQ(wiretest::ReplyBytes(a_, Id(a_, QueryColorList, list)).size(), 32u);
}

TEST_P(XieResourcesTest, EveryResourceRequestChecksItsLength) {
    for (std::uint8_t minor = CreateColorList; minor <= DestroyROI; minor++) {
        // The right size is two words, header and id, so these are one too few and one too many.
        for (std::uint32_t units : {1u, 3u}) {
            wire::Request r = wirexie::Request(a_, codes_, minor);
            // Counting starts at 1 because the header is already the first word. The ids are
            // fresh, so for requests other than creates BadLength also shows that the length is
            // checked before the id is looked up.
            for (std::uint32_t i = 1; i < units; i++)
                r.Put32(a_.NewId());
            auto e = a_.Do(r);
            wiretest::ExpectCode(e, BadLength, codes_.major);
            if (e) {
                EXPECT_EQ(e->MinorOpcode(), minor);
            }
        }
    }
}

TEST_P(XieResourcesTest, AClientsResourcesGoWithIt) {
    // The ids must outlive b, because they are queried again after its connection has closed.
    std::vector<std::uint32_t> maps;
    {
        wiretest::Client b;
        Open(b);
        for (const Kind& k : kinds) {
            std::uint32_t id = b.NewId();
            EXPECT_FALSE(b.Do(Id(b, k.create, id)));
            // The photomap stands for the four kinds here, since its query can be made from
            // another client without changing anything.
            if (k.create == CreatePhotomap) maps.push_back(id);
        }
        ASSERT_EQ(maps.size(), 1u);
        // Another client sees it while b is connected.
        wire::Answer seen = a_.Ask(Id(a_, QueryPhotomap, maps[0]));
        EXPECT_TRUE(seen.reply);
        b.conn.Close();
    }
    bool gone = false;
    // The server notices the closed connection in its own time, so the query is repeated for up to
    // about two seconds (100 tries, 20 ms apart) until it fails.
    for (int i = 0; i < 100 && !gone; i++) {
        gone = !Errors(a_, Id(a_, QueryPhotomap, maps[0])).empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, XieResourcesTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
