// Name sets in the device layer: changes, inquiry, uses and the deferred
// free.  A set left behind fails the run under the leak checker.
#include <gtest/gtest.h>

#include <vector>

#include "base/xalloc.h"
#include "core/swap/swap.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/nameset.h"
#include "pex/device/pulist.h"
#include "pex/protocol/pexreply.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;

// Holds one name set and one reply buffer per test. A test that frees the set itself puts null in
// handle_ first, so that TearDown doesn't free it again.
class NameSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer_ = diInitPEXBuffer();
        ASSERT_NE(buffer_, nullptr);
        handle_ = New();
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        // Comes first, since a failed assertion may have left a test early with its hook still
        // set.
        XallocFailureHook = nullptr;
        if (handle_) FreeNameSet(handle_, 0);
        diFreePEXBuffer(buffer_);
    }
    // Freeing the set later takes the handle with it, so the tests don't Xfree what New returns.
    // When creation fails the handle is still the caller's, and New frees it here.
    static DeviceHandle* New() {
        auto* h = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
        h->id = 0x400001;
        if (CreateNameSet(h) != Success) {
            Xfree(h);
            return nullptr;
        }
        return h;
    }
    int Change(CARD16 action, std::vector<CARD32> names, DeviceHandle* h = nullptr) {
        // The extra byte keeps the vector from being empty, so data() points at real storage even
        // for a list of no names.
        std::vector<CARD8> bytes(names.size() * 4 + 1);
        for (std::size_t i = 0; i < names.size(); i++)
            StoreAt<CARD32>(&bytes[i * 4], names[i]);
        return ChangeNameSet(h ? h : handle_, action, static_cast<CARD32>(names.size()),
                             bytes.data());
    }
    // Reads the names back through an inquiry reply, in the order the reply holds them. Each call
    // also checks that the reply's size and the set's own count agree with the number of names
    // reported, so every use of Names tests that as well.
    std::vector<CARD32> Names(DeviceHandle* h = nullptr) {
        PexBeginReply(buffer_);
        CARD32 count = 0;
        EXPECT_EQ(InquireNameSet(h ? h : handle_, &count, buffer_), Success);
        std::vector<CARD32> out;
        for (CARD32 i = 0; i < count; i++)
            out.push_back(LoadAt<CARD32>(buffer_->pHead + i * 4));
        EXPECT_EQ(buffer_->dataSize, static_cast<INT32>(count * 4));
        EXPECT_EQ(NameSetOf(h ? h : handle_)->numNames, count);
        return out;
    }

    PexReplyBuffer* buffer_ = nullptr;
    DeviceHandle* handle_ = nullptr;
};

TEST_F(NameSetTest, ActionsChangeTheSetAsTheyShould) {
    struct Step {
        CARD16 action;
        std::vector<CARD32> names;
        int result;
        std::vector<CARD32> after;
    };
    // The steps build on each other, so their order matters. Names run from 0 to 255; 256, 300 and
    // 0xffffffff are dropped while the request still succeeds. Duplicates count once, and removing
    // an absent name changes nothing. An unknown action is refused even with an empty list and
    // leaves the set as it was.
    const Step steps[] = {
        {PEXNSAdd, {3, 3, 300}, Success, {3}},
        {PEXNSAdd, {255, 0, 256, 0xffffffff, 31, 32}, Success, {0, 3, 31, 32, 255}},
        {PEXNSRemove, {7, 300}, Success, {0, 3, 31, 32, 255}},
        {PEXNSRemove, {3, 3, 255}, Success, {0, 31, 32}},
        {3, {1}, BadValue, {0, 31, 32}},
        {0xffff, {}, BadValue, {0, 31, 32}},
        {PEXNSReplace, {200, 100, 100}, Success, {100, 200}},
        {PEXNSReplace, {}, Success, {}},
        {PEXNSRemove, {1}, Success, {}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Change(s.action, s.names), s.result) << "action " << s.action;
        EXPECT_EQ(Names(), s.after) << "action " << s.action;
    }
}

TEST_F(NameSetTest, InquiryIsAscendingAndACopyTakesTheNames) {
    std::vector<CARD32> all;
    // n is unsigned, so a test for n >= 0 would always hold; the loop leaves from inside once 0
    // has been added. Names go in from 255 down, while the expected list is built in ascending
    // order by inserting at the front.
    for (CARD32 n = 255;; n--) {
        ASSERT_EQ(Change(PEXNSAdd, {n}), Success);
        all.insert(all.begin(), n);
        if (!n) break;
    }
    EXPECT_EQ(Names(), all);
    DeviceHandle* other = New();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Change(PEXNSAdd, {9}, other), Success);
    ASSERT_EQ(CopyNameSet(handle_, other), Success);
    EXPECT_EQ(Names(other), all);
    // Replacing the names of the copy must leave the source as it was: the two share no storage.
    ASSERT_EQ(Change(PEXNSReplace, {4}, other), Success);
    EXPECT_EQ(Names(), all);
    FreeNameSet(other, 0);
}

TEST_F(NameSetTest, UsesAreCountedByKind) {
    ddNameSet* set = NameSetOf(handle_);
    ddRenderer a{};   // a change reaches it
    DeviceHandle b{}; // a workstation handle without its record
    EXPECT_EQ(UpdateNSRefs(handle_, &a, PEXNSRendererRef, false), Success);
    // The same renderer is recorded a second time and counts as two uses, each of which has to be
    // dropped.
    EXPECT_EQ(UpdateNSRefs(handle_, &a, PEXNSRendererRef, false), Success);
    EXPECT_EQ(UpdateNSRefs(handle_, &b, PEXNSWksRef, false), Success);
    EXPECT_EQ(UpdateNSRefs(handle_, &b, PEXNSPickRef, false), Success);
    EXPECT_EQ(UpdateNSRefs(handle_, &b, PEXNSSearchRef, false), Success);
    EXPECT_EQ(UpdateNSRefs(handle_, &b, 7, false), BadValue);
    EXPECT_EQ(set->renderers->numObj, 2u);
    EXPECT_EQ(set->workstations->numObj, 1u);
    // Pick and search references share one plain count, while renderers and workstations are kept
    // in lists. The refused kind 7 adds to none of them.
    EXPECT_EQ(set->otherRefs, 2u);
    // A change reaches every user and is still a success.
    EXPECT_EQ(Change(PEXNSAdd, {1}), Success);
    EXPECT_EQ(UpdateNSRefs(handle_, &a, PEXNSRendererRef, true), Success);
    EXPECT_EQ(set->renderers->numObj, 1u);
    // Three removals for the two uses recorded: the third still succeeds and the count stays at 0
    // instead of wrapping round.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(UpdateNSRefs(handle_, &b, PEXNSPickRef, true), Success);
    EXPECT_EQ(set->otherRefs, 0u);
    EXPECT_EQ(UpdateNSRefs(handle_, &a, PEXNSRendererRef, true), Success);
    EXPECT_EQ(UpdateNSRefs(handle_, &b, PEXNSWksRef, true), Success);
    // Dropping the last use frees just a set that FreeNameSet was called on before. This one
    // stays, and TearDown frees it.
    EXPECT_EQ(set->freed, 0);
}

TEST_F(NameSetTest, AFreedSetLivesUntilItsLastUseGoes) {
    int pick = 0;
    ddRenderer renderer{}; // a change reaches it
    ASSERT_EQ(UpdateNSRefs(handle_, &pick, PEXNSPickRef, false), Success);
    ASSERT_EQ(UpdateNSRefs(handle_, &renderer, PEXNSRendererRef, false), Success);
    DeviceHandle* h = handle_;
    handle_ = nullptr;
    EXPECT_EQ(FreeNameSet(h, 0x400001), Success);
    // The handle outlives the call with its id changed to 1, and the set is marked as freed,
    // because two uses remain.
    EXPECT_EQ(h->id, 1u);
    EXPECT_EQ(NameSetOf(h)->freed, 1);
    // Still a filter for its users.
    EXPECT_EQ(Change(PEXNSAdd, {5}, h), Success);
    EXPECT_EQ(Names(h), std::vector<CARD32>{5});
    ASSERT_EQ(UpdateNSRefs(h, &renderer, PEXNSRendererRef, true), Success);
    EXPECT_EQ(NameSetOf(h)->otherRefs, 1u);
    // The pick reference was the last: the set and its handle go.
    ASSERT_EQ(UpdateNSRefs(h, &pick, PEXNSPickRef, true), Success);
}

TEST_F(NameSetTest, SetsFreedAtOnceOrByTheirLastUseLeaveNothing) {
    int pick = 0;
    auto generations = [&](int n) {
        for (int i = 0; i < n; i++) {
            DeviceHandle* h = New();
            ASSERT_NE(h, nullptr);
            // Odd rounds free the set while it is in use and let the last use end it; even rounds
            // free it unused. Both ways have to give back the set and its handle.
            if (i % 2) {
                ASSERT_EQ(UpdateNSRefs(h, &pick, PEXNSPickRef, false), Success);
                FreeNameSet(h, 0);
                ASSERT_EQ(UpdateNSRefs(h, &pick, PEXNSPickRef, true), Success);
            } else {
                FreeNameSet(h, 0);
            }
        }
    };
    // The first hundred rounds fill the allocator's stock of small blocks, so that the thousand
    // after them can be held to no fresh block at all.
    generations(100);
    pextest::FreshSmallBlocks fresh;
    generations(1000);
    EXPECT_EQ(fresh.Count(), 0);
}

TEST_F(NameSetTest, AnUnusedSetIsFreedAtOnce) {
    DeviceHandle* h = handle_;
    handle_ = nullptr;
    EXPECT_EQ(FreeNameSet(h, 0x400001), Success);
}

// Small blocks still succeed, so a list of uses can begin and fails once it has to grow past 264
// bytes.
bool FailMedium(unsigned long size) {
    return size > 264;
}

TEST_F(NameSetTest, AUseThatCannotBeRecordedIsRefusedAndKnowsNothingOfTheSet) {
    ddNameSet* set = NameSetOf(handle_);
    // The elements serve as distinct addresses to record. Their number also bounds the loop below,
    // should no growth be refused.
    std::vector<int> users(200);
    XallocFailureHook = FailMedium;
    std::size_t recorded = 0;
    int result = Success;
    // Leaves recorded at the number of uses accepted; the refused one is not in it.
    while (recorded < users.size() &&
           (result = UpdateNSRefs(handle_, &users[recorded], PEXNSRendererRef, false)) == Success)
        recorded++;
    XallocFailureHook = nullptr;
    ASSERT_EQ(result, BadAlloc);
    EXPECT_EQ(set->renderers->numObj, recorded);
    // Freed with users: it waits for the ones it knows of, and only those.
    DeviceHandle* h = handle_;
    handle_ = nullptr;
    FreeNameSet(h, 0x400001);
    for (std::size_t i = 0; i < recorded; i++) {
        // Checked before the drop, because the last drop frees the set. If the refused use had
        // been counted, the set would still be waiting after the loop and would leak.
        EXPECT_EQ(NameSetOf(h)->freed, 1);
        const bool last = i + 1 == recorded;
        ASSERT_EQ(UpdateNSRefs(h, &users[i], PEXNSRendererRef, true), Success);
        if (last) break;
    }
}

TEST(NameSetCreation, AFailedCreationAttachesNothing) {
    auto* h = static_cast<DeviceHandle*>(Xalloc(sizeof(DeviceHandle)));
    h->id = 0x400002;
    // Any non-null value would do: it lets the test see that a failed creation clears the field.
    h->deviceData = h;
    {
        // Takes effect within these braces alone, after the handle itself has been allocated.
        pextest::Starved starved{sizeof(ddNameSet)};
        EXPECT_EQ(CreateNameSet(h), BadAlloc);
    }
    EXPECT_EQ(h->deviceData, nullptr);
    Xfree(h);
}

} // namespace
