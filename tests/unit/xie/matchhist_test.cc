// The table MatchHistogram builds from counts that pass 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "xie/elements/matchhist.h"

namespace {

TEST(MatchHist, CountsPastThirtyTwoBitsStillMatch) {
    // 2^32 pixels at each of two levels: a 32-bit total would be 0.
    constexpr std::uint64_t many = std::uint64_t{1} << 32;
    struct Case {
        std::vector<std::uint64_t> counts;
        std::vector<CARD32> want;
    };
    const Case cases[] = {
        {{many, many}, {0, 1}},
        {{many, 0, 0, many}, {1, 1, 1, 3}},
        {{0, 0, 0, 2 * many}, {0, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        std::vector<float> t(c.counts.size());
        flat_pdf(t.data(), t.size());
        std::vector<CARD32> table(c.counts.size());
        match_hist(c.counts.data(), t.data(), table.data(), t.size());
        EXPECT_EQ(table, c.want);
    }
}

} // namespace
