// The image extension inside the server: its allocator's count, client
// registration, the technique registry, and the error and event packets in
// both byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/dispatch/extension.h"
#include "core/swap/swap.h"
#include "unit/core/core_fixture.h"
#include "xie/elements/technq.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/xieerrors.h"
#include "xie/runtime/xiemalloc.h"
#include "xie/xie.h"

namespace {

// The tests run against a live extension: the fixture brings up the core server, initialises the
// extension and makes one client whose request buffer it fills by hand. Dispatch tests pass that
// client to the dispatchers and then read its slot in client_table. Packet tests record an error
// or event in a flo, build it once with the client's swapped flag off and once with it on, and
// compare all 32 bytes. The expected swapped packet comes from reversing listed fields of the
// native one, so a field swapped twice, missed or wrongly included shows up. The allocator tests
// compare ALLOCS with its value at their start.
class XieTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        XieInit();
        ASSERT_TRUE(extEntry);
        client_ = NewClient(3);
        SetRequest(client_, 0, 1);
    }
    void TearDown() override {
        CloseDownExtensions();
        CoreFixture::TearDown();
    }
    // The client keeps a pointer to request_, so each call replaces the previous request. The
    // length goes into reqLen only; bytes 2 and 3 of the buffer stay zero unless a test fills them
    // in.
    void SetRequest(Client* client, CARD8 minor, CARD32 units) {
        std::memset(request_, 0, sizeof request_);
        request_[0] = static_cast<CARD8>(extEntry->base);
        request_[1] = minor;
        client->requestBuffer = request_;
        client->reqLen = units;
    }
    // Both ids come back in the packets: errors carry the flo at byte 4 and the space at byte 12,
    // events the space at 8 and the flo at 12.
    FloDef Flo(Client* exec) const {
        FloDef flo{};
        flo.floID = 0x1234;
        flo.spaceID = 0x00500001;
        flo.execClient = exec;
        return flo;
    }

    Client* client_ = nullptr;
    CARD8 request_[16] = {};
};

// Reads in host order through memcpy, because a field of a byte array need not be aligned for a
// direct load.
CARD16 At16(const CARD8* p, std::size_t at) {
    CARD16 v;
    std::memcpy(&v, p + at, 2);
    return v;
}
CARD32 At32(const CARD8* p, std::size_t at) {
    CARD32 v;
    std::memcpy(&v, p + at, 4);
    return v;
}

TEST_F(XieTest, AllocationCountsOnlyWhatXieFreeReleases) {
    std::int32_t before = ALLOCS;
    pointer a = XieMalloc(std::size_t{16});
    pointer b = XieCalloc(std::size_t{32});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ALLOCS, before + 2);
    // The last of the 32 bytes shows that clearing reaches the end of the block.
    EXPECT_EQ(static_cast<CARD8*>(b)[31], 0);
    // Growing from 16 to 4096 bytes may move the block, but it is still one block, so the count
    // must not change.
    a = XieRealloc(a, 4096);
    ASSERT_TRUE(a);
    EXPECT_EQ(ALLOCS, before + 2);
    EXPECT_EQ(XieFree(nullptr), nullptr);
    EXPECT_EQ(ALLOCS, before + 2);
    EXPECT_EQ(XieFree(a), nullptr);
    XieFree(b);
    EXPECT_EQ(ALLOCS, before);
}

// Products are chosen for how they wrap. 0x40000000 x 4 is 2^32, which is zero in 32 bits; 2^32 x
// 2^32 is zero even in 64 bits, and ~0 x ~0 wraps to 1. A check made on the product alone would
// let these pass as tiny requests. 0x80000000 x 1 wraps in neither width and is still refused.
TEST_F(XieTest, CountedAllocationRefusesOverflow) {
    std::int32_t before = ALLOCS;
    struct Case {
        std::uint64_t count, size;
        bool ok;
    } cases[] = {{1, 8, true},
                 {1000, 4, true},
                 {0x80000000ULL, 1, false},
                 {0x40000000ULL, 4, false},
                 {~0ULL, ~0ULL, false},
                 {1ULL << 32, 1ULL << 32, false}};
    for (const Case& c : cases) {
        pointer p = XieMalloc(c.count, c.size);
        EXPECT_EQ(p != nullptr, c.ok) << c.count << " x " << c.size;
        // For a refused case p is null, and freeing null leaves the count alone, so the total at
        // the end balances.
        XieFree(p);
        pointer z = XieCalloc(c.count, c.size);
        EXPECT_EQ(z != nullptr, c.ok) << c.count << " x " << c.size;
        XieFree(z);
    }
    EXPECT_EQ(ALLOCS, before);
}

TEST_F(XieTest, ResetReportsBlocksStillHeld) {
    pointer held = XieMalloc(std::size_t{8});
    // Built after the allocation, so the number includes the block just taken.
    std::string expected = "XieReset: " + std::to_string(ALLOCS) + " allocs still outstanding.\n";
    testing::internal::CaptureStderr();
    extEntry->CloseDown(extEntry);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    XieFree(held);
    testing::internal::CaptureStderr();
    // With the block released the count has to be back at zero for the report to stay silent, so a
    // block leaked by earlier code in the process would fail here too.
    extEntry->CloseDown(extEntry);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("allocs"), std::string::npos);
}

TEST_F(XieTest, FirstRequestRegistersTheClientWhateverItsMinor) {
    // Each of these minors is answered with BadRequest, yet registration has already happened by
    // then.
    for (CARD8 minor : {0, 27, 255, 28}) {
        SetRequest(client_, minor, 1);
        EXPECT_EQ(XieDispatch(client_), BadRequest) << int(minor);
        XID id = client_table[client_->index].id;
        ASSERT_NE(id, 0u);
        // The id is a resource id carrying the client's index, which ties its lifetime to that
        // client's resources.
        EXPECT_EQ(CLIENT_ID(id), client_->index);
        EXPECT_NE(client_table[client_->index].serial, 0u);
        EXPECT_EQ(client_table[client_->index].minorVersion, 0);
        // Freed, the client registers again with its next request.
        FreeResource(id, RT_NONE);
        // A zero id marks an unregistered slot; the next pass depends on it to go through
        // registration again.
        EXPECT_EQ(client_table[client_->index].id, 0u);
    }
}

// Minor 1 with a wrong length must fail before the client is registered.
TEST_F(XieTest, QueryImageExtensionChecksItsLengthFirst) {
    SetRequest(client_, 1, 3);
    EXPECT_EQ(XieDispatch(client_), BadLength);
    EXPECT_EQ(client_table[client_->index].id, 0u);
    // The swapped form swaps the length and then checks it.
    client_->swapped = TRUE;
    SetRequest(client_, 1, 3);
    // Bytes 0 and 3 are the length 3 with its high byte first, as a client of the other byte order
    // sends it to a little-endian host.
    request_[2] = 0;
    request_[3] = 3;
    EXPECT_EQ(SXieDispatch(client_), BadLength);
    EXPECT_EQ(client_table[client_->index].id, 0u);
    // Minor 2 takes the other order: the same wrong length is refused, but only after the client
    // has been registered.
    SetRequest(client_, 2, 3);
    EXPECT_EQ(SXieDispatch(client_), BadLength);
    EXPECT_NE(client_table[client_->index].id, 0u);
}

TEST_F(XieTest, TechniqueRegistry) {
    EXPECT_EQ(techTable.numGroups, 12);
    EXPECT_EQ(techTable.numTechniques, 41);
    EXPECT_EQ(techTable.numDefaults, 6);
    CARD32 words = 0;
    for (CARD16 g = 0; g < techTable.numGroups; g++) {
        const TechniqueGroup& group = techTable.groups[g];
        CARD32 groupWords = 0;
        for (CARD16 t = 0; t < group.count; t++) {
            const TechniqueEntry& tech = group.techs[t];
            EXPECT_EQ(tech.nameLength, std::strlen(tech.name));
            // These two bounds say that a record is 8 bytes plus the name, rounded up to whole
            // words. NEAREST-NEIGHBOR has 16 letters, so 24 bytes or 6 words.
            EXPECT_GE(tech.recordWords * 4, 8 + tech.nameLength);
            EXPECT_LT(tech.recordWords * 4, 8 + tech.nameLength + 4);
            // Comparing addresses also rules out duplicates: if two entries of a group shared a
            // number, the lookup would return the same one for both.
            EXPECT_EQ(FindTechnique(group.group, tech.number), &tech);
            EXPECT_TRUE(tech.copyfnc && tech.prepfnc);
            groupWords += tech.recordWords;
        }
        // The group and table totals are stored, not computed on demand, so a technique added
        // without updating them fails here.
        EXPECT_EQ(group.words, groupWords);
        words += groupWords;
    }
    EXPECT_EQ(techTable.allWords, words);
    EXPECT_EQ(FindTechnique(12, 0), nullptr);
    EXPECT_EQ(FindTechnique(12, 99), nullptr);
    EXPECT_EQ(FindTechnique(3, 2), nullptr);
    ASSERT_TRUE(FindTechnique(20, 0));
    EXPECT_STREQ(FindTechnique(20, 0)->name, "NEAREST-NEIGHBOR");
    EXPECT_EQ(FindTechnique(12, 2)->recordWords, 7);
}

// Each technique is tried at its length and just beside it. 4/2 takes 12 or nothing at all, so 11
// fails; 6/2 takes 10 or more; 14/4 takes 0 or 1 but not 2.
TEST_F(XieTest, TechniqueLengthRule) {
    struct Case {
        CARD16 group, number, length;
        bool ok;
    } cases[] = {
        {2, 2, 1, true},  {2, 2, 0, false}, {2, 2, 2, false},  // exact, not optional
        {4, 2, 0, true},  {4, 2, 12, true}, {4, 2, 11, false}, // exact, optional
        {6, 2, 10, true}, {6, 2, 11, true}, {6, 2, 9, false},  // at least
        {14, 4, 0, true}, {14, 4, 1, true}, {14, 4, 2, false},
    };
    for (const Case& c : cases) {
        const TechniqueEntry* tech = FindTechnique(c.group, c.number);
        ASSERT_TRUE(tech);
        EXPECT_EQ(TechniqueLengthOk(tech, c.length), c.ok)
            << c.group << "/" << c.number << " length " << c.length;
    }
}

// Every flo error code, recorded as elements record it, sent in both orders:
// the swapped packet is the native one with the header and exactly the
// code's payload fields reversed.
TEST_F(XieTest, FloErrorPacketsInBothOrders) {
    SetRequest(client_, 19, 3);
    // The two bytes differ, so a missed swap changes the packet.
    client_->sequence = 0x0102;
    xieTypElement raw{0x0025, 4};
    PEDef ped{};
    ped.phototag = 0x0007;
    ped.elemRaw = &raw;
    // The lists hold byte offsets of payload fields. Code 17 has two 16-bit fields, at 20 and 22;
    // an empty pair means nothing beyond the header is reversed. Code 9 is absent because
    // BuildFloError refuses it and BuildFloIDError makes that packet.
    struct Case {
        int code;
        std::vector<int> swap16, swap32;
    } cases[] = {{1, {}, {}},        {2, {}, {}},    {3, {}, {20}},  {4, {}, {20}},  {5, {20}, {}},
                 {6, {}, {20}},      {7, {}, {}},    {8, {}, {20}},  {10, {}, {}},   {11, {}, {20}},
                 {12, {}, {}},       {13, {}, {}},   {14, {}, {20}}, {15, {}, {20}}, {16, {}, {}},
                 {17, {20, 22}, {}}, {18, {}, {20}}, {19, {}, {}}};
    for (const Case& c : cases) {
        FloDef flo = Flo(client_);
        // The recorder must suit the code, since it decides what the payload holds: a domain, an
        // operator, a technique, a value, a resource id or nothing.
        switch (c.code) {
        case 5:
            ErrDomain(&flo, &ped, 0x0a0b);
            break;
        case 13:
            ErrOperator(&flo, &ped, 0x42);
            break;
        case 17:
            ErrTechnique(&flo, &ped, 12, 99, 3);
            break;
        case 18:
            ErrValue(&flo, &ped, 0x11223344);
            break;
        case 3:
        case 4:
        case 6:
        case 8:
        case 11:
        case 14:
        case 15:
            ErrResource(&flo, &ped, c.code, 0x0a0b0c0d);
            break;
        default:
            ErrGeneric(&flo, &ped, c.code);
            break;
        }
        // Neither array is initialised, so the builder has to set every byte, unused ones
        // included, or the comparison of whole packets could fail on leftovers.
        CARD8 native[32], swapped[32];
        client_->swapped = FALSE;
        ASSERT_TRUE(BuildFloError(client_, &flo, native)) << c.code;
        client_->swapped = TRUE;
        ASSERT_TRUE(BuildFloError(client_, &flo, swapped));
        EXPECT_EQ(native[0], 0);
        EXPECT_EQ(native[1], extEntry->errorBase + 6);
        EXPECT_EQ(At16(native, 2), 0x0102);
        EXPECT_EQ(At32(native, 4), 0x1234u);
        EXPECT_EQ(At16(native, 8), 19);
        EXPECT_EQ(native[10], extEntry->base);
        EXPECT_EQ(native[11], c.code);
        EXPECT_EQ(At32(native, 12), 0x00500001u);
        EXPECT_EQ(At16(native, 16), 7);
        EXPECT_EQ(At16(native, 18), 0x25);
        CARD8 expect[32];
        std::memcpy(expect, native, 32);
        // The header's multi-byte fields are the sequence at 2, flo id at 4, minor opcode at 8,
        // space at 12, phototag at 16 and element type at 18. The major opcode and error code are
        // single bytes and stay put.
        SwapFields16(expect, 2, 8, 16, 18);
        SwapFields32(expect, 4, 12);
        for (int at : c.swap16)
            SwapFieldAt<CARD16>(expect, at);
        for (int at : c.swap32)
            SwapFieldAt<CARD32>(expect, at);
        EXPECT_EQ(std::memcmp(expect, swapped, 32), 0) << "code " << c.code;
        // The technique's number and length are swapped, but its group fits one byte at 24 and
        // must read 12 in both packets.
        if (c.code == 17) {
            EXPECT_EQ(At16(native, 20), 99);
            EXPECT_EQ(At16(native, 22), 3);
            EXPECT_EQ(native[24], 12);
            EXPECT_EQ(swapped[20] * 256 + swapped[21], 99);
            EXPECT_EQ(swapped[22] * 256 + swapped[23], 3);
            EXPECT_EQ(swapped[24], 12);
        }
        if (c.code == 13) {
            EXPECT_EQ(native[20], 0x42);
        }
    }
}

TEST_F(XieTest, UnsendableFloErrorsAreBadImplementation) {
    client_->clientGone = TRUE; // nothing could be written anyway
    for (int code : {0, 9, 20, 255}) {
        FloDef flo = Flo(client_);
        FloError(&flo, 1, 2, code);
        CARD8 packet[32];
        EXPECT_FALSE(BuildFloError(client_, &flo, packet)) << code;
        EXPECT_EQ(SendFloError(client_, &flo), BadImplementation) << code;
    }
    // The contrast case: a sendable code gives Success for the same gone client, so the failures
    // above come from the codes.
    FloDef flo = Flo(client_);
    FloError(&flo, 1, 2, xieErrNoFloAlloc);
    EXPECT_EQ(SendFloError(client_, &flo), Success);
}

TEST_F(XieTest, ResourceAndFloIDErrors) {
    SetRequest(client_, 8, 2);
    client_->sequence = 0x0304;
    for (Bool swapped : {FALSE, TRUE}) {
        client_->swapped = swapped;
        CARD8 packet[32];
        BuildResourceError(client_, xieErrNoLUT, 0x00600005, packet);
        // The initialiser zeroes the rest, so the packet's unused bytes are required to be zero as
        // well.
        CARD8 expect[32] = {0, static_cast<CARD8>(extEntry->errorBase + 1)};
        CARD16 seq = 0x0304, minor = 8;
        CARD32 id = 0x00600005;
        if (swapped) {
            seq = Swap16(seq);
            minor = Swap16(minor);
            id = Swap32(id);
        }
        std::memcpy(expect + 2, &seq, 2);
        std::memcpy(expect + 4, &id, 4);
        std::memcpy(expect + 8, &minor, 2);
        expect[10] = static_cast<CARD8>(extEntry->base);
        EXPECT_EQ(std::memcmp(packet, expect, 32), 0) << swapped;

        // Reuses expect: sequence, minor and major opcode carry over, while the error number, the
        // id at 4, the code 9 at byte 11 and the space at 12 are replaced.
        BuildFloIDError(client_, 0x00500002, 0x77, packet);
        CARD32 space = swapped ? Swap32(0x00500002) : 0x00500002;
        CARD32 flo = swapped ? Swap32(0x77) : 0x77;
        expect[1] = static_cast<CARD8>(extEntry->errorBase + 6);
        std::memcpy(expect + 4, &flo, 4);
        expect[11] = 9;
        std::memcpy(expect + 12, &space, 4);
        EXPECT_EQ(std::memcmp(packet, expect, 32), 0) << swapped;
    }
}

TEST_F(XieTest, EventsSwapTheirOwnFields) {
    client_->sequence = 0x0506;
    struct Case {
        int offset;
        std::vector<int> swap16, swap32;
    } cases[] = {{0, {16, 18, 24}, {20, 28}},
                 {1, {16, 18, 20}, {24, 28}},
                 {2, {16, 18}, {20, 24, 28}},
                 {3, {16, 18, 24, 26, 28, 30}, {20}},
                 {4, {}, {}}};
    for (const Case& c : cases) {
        FloDef flo = Flo(client_);
        // The image holds the event's offset from the extension's first event; the builder adds
        // eventBase to it.
        flo.eventImage[0] = static_cast<CARD8>(c.offset);
        // Byte 1 goes out unchanged, and bytes 16 to 31 each hold their own index, so no two
        // payload bytes are equal and a swap at a wrong offset or width is visible.
        flo.eventImage[1] = 2;
        for (int i = 16; i < 32; i++)
            flo.eventImage[i] = static_cast<CARD8>(i);
        CARD8 native[32], swapped[32];
        client_->swapped = FALSE;
        ASSERT_TRUE(BuildFloEvent(&flo, 0x01020304, native));
        client_->swapped = TRUE;
        ASSERT_TRUE(BuildFloEvent(&flo, 0x01020304, swapped));
        EXPECT_EQ(native[0], extEntry->eventBase + c.offset);
        EXPECT_EQ(native[1], 2);
        EXPECT_EQ(At16(native, 2), 0x0506);
        EXPECT_EQ(At32(native, 4), 0x01020304u);
        EXPECT_EQ(At32(native, 8), 0x00500001u);
        EXPECT_EQ(At32(native, 12), 0x1234u);
        CARD8 expect[32];
        std::memcpy(expect, native, 32);
        SwapFields16(expect, 2);
        SwapFields32(expect, 4, 8, 12);
        for (int at : c.swap16)
            SwapFieldAt<CARD16>(expect, at);
        for (int at : c.swap32)
            SwapFieldAt<CARD32>(expect, at);
        EXPECT_EQ(std::memcmp(expect, swapped, 32), 0) << "event " << c.offset;
    }
    FloDef flo = Flo(client_);
    // Offsets 0 to 4 are the events tried above; 5 is one past them and must be refused.
    flo.eventImage[0] = 5;
    CARD8 packet[32];
    EXPECT_FALSE(BuildFloEvent(&flo, 0, packet));
}

} // namespace
