// The record extension's integer sets: which representation each interval
// list gets, and that membership and iteration agree with the intervals.
#include "extensions/record/recordset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

bool operator==(const RecordSetInterval& a, const RecordSetInterval& b) {
    return a.first == b.first && a.last == b.last;
}

namespace {

using Intervals = std::vector<RecordSetInterval>;

// The header both representations share.
std::size_t HeaderSize() {
    int alignment;
    return RecordSetMemoryRequirements(nullptr, 0, &alignment);
}

Intervals Walk(RecordSetPtr set) {
    Intervals out;
    RecordSetInterval interval;
    for (RecordSetIteratePtr c = RecordIterateSet(set, nullptr, &interval); c;
         c = RecordIterateSet(set, c, &interval))
        out.push_back(interval);
    return out;
}

struct Case {
    const char* name;
    Intervals given;
    std::size_t extraBytes; // beyond the header
    Intervals walked;
};

const Case cases[] = {
    {"empty", {}, 0, {}},
    {"two small runs make a bit vector", {{1, 2}, {5, 6}}, 4, {{1, 2}, {5, 6}}},
    {"a long run makes a list", {{0, 1000}}, 4, {{0, 1000}}},
    {"equal sizes make a list", {{3, 3}}, 4, {{3, 3}}},
    {"overlapping and adjacent runs merge",
     {{1000, 2000}, {500, 999}, {1500, 3000}},
     12,
     {{500, 3000}}},
    {"adjacent words iterate as one run", {{0, 15}, {16, 31}}, 4, {{0, 31}}},
    {"a run to the top of the minor range", {{65000, 65535}, {0, 0}}, 8, {{0, 0}, {65000, 65535}}},
};

TEST(RecordSet, RepresentationMembershipAndIteration) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int alignment;
        int n = static_cast<int>(c.given.size());
        EXPECT_EQ(RecordSetMemoryRequirements(c.given.data(), n, &alignment),
                  HeaderSize() + c.extraBytes);
        RecordSetPtr set = RecordCreateSet(c.given.data(), n, nullptr, 0);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(Walk(set), c.walked);
        for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 31, 32, 499, 500, 1000, 3000, 3001, 65535}) {
            bool inside = false;
            for (const RecordSetInterval& i : c.walked)
                inside |= v >= i.first && v <= i.last;
            EXPECT_EQ(RecordIsMemberOfSet(set, v), inside) << v;
        }
        RecordDestroySet(set);
    }
}

TEST(RecordSet, CallerMemoryMustBeAlignedAndLargeEnough) {
    Intervals given{{1, 2}, {5, 6}};
    int alignment;
    std::size_t size = RecordSetMemoryRequirements(given.data(), 2, &alignment);
    alignas(16) unsigned char memory[64];
    EXPECT_EQ(RecordCreateSet(given.data(), 2, memory + 4, sizeof memory - 4), nullptr);
    EXPECT_EQ(RecordCreateSet(given.data(), 2, memory, size - 1), nullptr);
    RecordSetPtr set = RecordCreateSet(given.data(), 2, memory, size);
    ASSERT_EQ(static_cast<void*>(set), static_cast<void*>(memory));
    EXPECT_TRUE(RecordIsMemberOfSet(set, 5));
    RecordDestroySet(set); // does not free caller memory
    EXPECT_TRUE(RecordIsMemberOfSet(set, 6));
}

// Many unordered ranges sort and merge: what a big request may carry.
TEST(RecordSet, ManyIntervalsMergeInOrder) {
    Intervals given;
    for (int i = 170000; i-- > 0;) {
        CARD16 first = static_cast<CARD16>((i * 7) % 60000 + 1000);
        given.push_back({first, first});
    }
    RecordSetPtr set = RecordCreateSet(given.data(), static_cast<int>(given.size()), nullptr, 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Walk(set), (Intervals{{1000, 60999}}));
    RecordDestroySet(set);
}

} // namespace
