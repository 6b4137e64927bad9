// Typed lists: growth steps, removal, copy, merge, kind equality, and the
// reply buffer's growth and reply step.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexcontext.h"
#include "pex/protocol/pexreply.h"

namespace {

using pexdd::ddHalfSpace;

// Reads the elements as CARD16, so it is only valid for lists of PU_TABLE_INDICES. The result is a
// copy that later changes to the list do not touch.
std::vector<CARD16> Indices(const puList* l) {
    const auto* p = static_cast<const CARD16*>(l->pList);
    return {p, p + l->numObj};
}

// The caller owns the list and has to release it with puDeleteList.
puList* IndexList(std::initializer_list<CARD16> values) {
    puList* l = puCreateList(PU_TABLE_INDICES);
    std::vector<CARD16> v(values);
    EXPECT_EQ(puAddToList(v.data(), static_cast<CARD32>(v.size()), l), Success);
    return l;
}

TEST(PuList, GrowsByItsStepOrStraightToWhatIsNeeded) {
    struct Case {
        CARD32 before, add, capacity;
    };
    // The capacity grows by five, unless that is too little: 5 + 1 goes to 10, but 5 + 20 goes
    // directly to 25. Adding nothing to 3 leaves the first step of 5.
    for (Case c : {Case{5, 1, 10}, Case{5, 20, 25}, Case{0, 5, 5}, Case{3, 0, 5}}) {
        puList* l = puCreateList(PU_RENDERER_REFS);
        ASSERT_NE(l, nullptr);
        std::vector<void*> refs(c.before + c.add);
        // Each slot holds its own address, so all values differ and the memcmp below catches lost
        // or reordered elements.
        for (std::size_t i = 0; i < refs.size(); i++)
            refs[i] = &refs[i];
        EXPECT_EQ(puAddToList(refs.data(), c.before, l), Success);
        EXPECT_EQ(puAddToList(refs.data() + c.before, c.add, l), Success);
        EXPECT_EQ(l->maxObj, c.capacity) << c.before << " + " << c.add;
        EXPECT_EQ(l->numObj, c.before + c.add);
        EXPECT_EQ(std::memcmp(l->pList, refs.data(), refs.size() * sizeof(void*)), 0);
        puDeleteList(l);
    }
    // A missing list is an error even when there is nothing to add.
    EXPECT_EQ(puAddToList(nullptr, 0, nullptr), -1);
    EXPECT_EQ(puAddToList(nullptr, 3, nullptr), -1);
}

TEST(PuList, RemovesTheFirstOfEqualElementsOnly) {
    puList* l = IndexList({7, 4, 7});
    // The element is passed from a temporary copy, so closing the gap in the list cannot change
    // the value being looked for.
    EXPECT_EQ(puRemoveFromList(&Indices(l)[0], l), Success);
    EXPECT_EQ(Indices(l), (std::vector<CARD16>{4, 7}));
    CARD16 absent = 9;
    // Removing what is not there succeeds and changes nothing.
    EXPECT_EQ(puRemoveFromList(&absent, l), Success);
    EXPECT_EQ(l->numObj, 2u);
    EXPECT_EQ(puRemoveFromList(&absent, nullptr), -1);
    puDeleteList(l);
}

TEST(PuList, CopyReplacesAndMergeDropsRepetitions) {
    puList* a = IndexList({1, 2, 2});
    puList* b = IndexList({2, 3});
    // The target is also the first source, so its elements must survive until they are merged. The
    // repeated 2 within that source is dropped as well.
    EXPECT_EQ(puMergeLists(a, b, a), Success);
    EXPECT_EQ(Indices(a), (std::vector<CARD16>{1, 2, 3}));
    puList* c = IndexList({9});
    EXPECT_EQ(puCopyList(b, c), Success);
    EXPECT_EQ(Indices(c), (std::vector<CARD16>{2, 3}));
    puList* rects = puCreateList(PU_DEVICE_RECTS);
    // Lists of different kinds are refused, both here and in the merge.
    EXPECT_EQ(puCopyList(b, rects), -1);
    EXPECT_EQ(puMergeLists(a, rects, a), -1);
    for (puList* l : {a, b, c, rects})
        puDeleteList(l);
}

TEST(PuList, HalfSpacesCompareByTransformedPointAndNormal) {
    ddHalfSpace x{}, y{};
    x.point = y.point = {1, 2, 3, 1};
    x.vector = y.vector = {0, 0, 1};
    // The original point, the distance and the w of the transformed point all differ from y, yet
    // the two count as equal. Changing the normal alone is enough to part them.
    x.orig_point = {5, 5, 5, 1};
    x.dist = 4;
    x.point.w = 7;
    puList* l = puCreateList(PU_HALF_SPACES);
    ASSERT_EQ(puAddToList(&x, 1, l), Success);
    EXPECT_EQ(puInList(&y, l), 1);
    y.vector.z = 2;
    EXPECT_EQ(puInList(&y, l), 0);
    puDeleteList(l);
}

TEST(PuList, ElementReferencesKeepIdsAndHandlesApart) {
    using pexdd::ddElementRef;
    using pexdd::StructureRef;
    static_assert(sizeof(ddElementRef) >= sizeof(void*) + 4, "a pointer fits the reference");
    // The low 32 bits of this made-up address equal the id below, and both offsets are 3, so
    // comparing only the low word would confuse the two. The pointer is never followed.
    auto* handle = reinterpret_cast<pexdd::DeviceHandle*>(std::uintptr_t{0x1234'5678'9abc'def0});
    ddElementRef byHandle{StructureRef::ByHandle(handle), 3};
    ddElementRef byId{StructureRef::ById(0x9abcdef0), 3};
    puList* l = puCreateList(PU_ELEMENT_REFS);
    ASSERT_EQ(puAddToList(&byHandle, 1, l), Success);
    EXPECT_EQ(puInList(&byHandle, l), 1);
    EXPECT_EQ(puInList(&byId, l), 0);
    EXPECT_EQ(static_cast<ddElementRef*>(l->pList)->structure.handle, handle);
    puDeleteList(l);
}

TEST(PuList, AListBehindItsHeaderRefusesToGrowAndTheServerGoesOn) {
    // Header and room for two elements share one block that is not from the heap, so the list
    // cannot be reallocated. The third element is refused, and count and element pointer stay as
    // they were.
    alignas(puList) unsigned char block[sizeof(puList) + 2 * sizeof(CARD16)];
    auto* l = reinterpret_cast<puList*>(block);
    puInitList(l, PU_TABLE_INDICES, 2);
    CARD16 v[3] = {1, 2, 3};
    EXPECT_EQ(puAddToList(v, 2, l), Success);
    EXPECT_EQ(puAddToList(v + 2, 1, l), BadAlloc);
    EXPECT_EQ(l->numObj, 2u);
    EXPECT_EQ(l->pList, static_cast<void*>(l + 1));
}

TEST(PuList, SizesBeyondABlockAreRefused) {
    puList* l = puCreateList(PU_HALF_SPACES);
    CARD16 one = 1;
    // A count whose byte size wraps 32 bits.
    l->numObj = l->maxObj = std::numeric_limits<CARD32>::max() - 1;
    EXPECT_EQ(puAddToList(&one, 2, l), BadAlloc);
    // Plausible counts are put back before the list is deleted.
    l->numObj = 0;
    l->maxObj = 10;
    // A size of 0 reports that the count is too large.
    EXPECT_EQ(puCountList(PU_HALF_SPACES, std::uint64_t{1} << 40), 0u);
    EXPECT_EQ(puCountList(PU_TABLE_INDICES, 3), sizeof(puList) + 6);
    puDeleteList(l);
}

class PexReplyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer_ = diInitPEXBuffer();
        ASSERT_NE(buffer_, nullptr);
        client_.sequence = 0x1234;
        ctx_.client = &client_;
        ctx_.swap = &swap_;
        ctx_.currentRequest = request_;
    }
    void TearDown() override { diFreePEXBuffer(buffer_); }

    Client client_{};
    PexSwapProcs swap_{};
    PexClientContext ctx_{};
    CARD8 request_[8] = {0x80, 1, 2, 0};
    PexReplyBuffer* buffer_ = nullptr;
};

// Five bytes are padded to eight, which is two four-byte units, and the 32-byte header makes 40.
// Unused header bytes and the padding at 37 to 39 must be cleared of the old 0xee.
TEST_F(PexReplyTest, FiveBytesGoAsLengthTwoAndFortyBytesWithZeroPadding) {
    // Another client's reply left data in the buffer.
    std::memset(buffer_->pBuf, 0xee, 64);
    PexBeginReply(buffer_);
    std::memcpy(buffer_->pHead, "abcde", 5);
    EXPECT_EQ(PexFinishReply(&ctx_, buffer_, 5), 40);
    const CARD8* r = buffer_->pBuf;
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(LoadAt<CARD16>(r + 2), 0x1234);
    EXPECT_EQ(LoadAt<CARD32>(r + 4), 2u);
    for (int i : {1, 8, 20, 31, 37, 38, 39})
        EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(std::memcmp(r + 32, "abcde", 5), 0);
}

TEST_F(PexReplyTest, GrowthKeepsTheHeadOffsetAndRefusesWhatDoesNotFit) {
    PexBeginReply(buffer_);
    ASSERT_EQ(puBuffRealloc(buffer_, 5000), Success);
    // The buffer holds the 5000 bytes asked for plus the 32 of the header. The head is checked
    // against the current pBuf, as growing may move the block.
    EXPECT_EQ(buffer_->bufSize, 5032);
    EXPECT_EQ(buffer_->pHead, buffer_->pBuf + 32);
    // Set to a nonzero value so that the reset on a refused growth can be seen. The buffer itself
    // keeps its size.
    buffer_->dataSize = 7;
    EXPECT_EQ(puBuffRealloc(buffer_, std::uint64_t{1} << 33), BadAlloc);
    EXPECT_EQ(buffer_->dataSize, 0);
    EXPECT_EQ(buffer_->bufSize, 5032);
    EXPECT_EQ(PexFinishReply(&ctx_, buffer_, std::size_t{1} << 33), 0);
}

} // namespace
