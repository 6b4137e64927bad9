// The pick and search volumes and their cube matrices, the NPC point
// outcodes, the GDP handlers' one line each, and the search context's
// filter lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/xalloc.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddrender.h"
#include "pex/device/nameset.h"
#include "pex/device/pickprims.h"
#include "pex/device/search.h"

namespace {

using namespace pexdd;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PickVolume, OnlyAFinitePositiveExtentGivesACubeMatrix) {
    struct Case {
        ddVolume volume;
        bool ok;
    };
    // A NaN compares false with everything, so a test for a reversed or empty extent alone could
    // let it through. In the last row both ends are finite, but their distance of 6e38 is above
    // the largest float, about 3.4e38, and becomes infinite.
    const Case cases[] = {
        {{{0, 0, 0, 1, 1, 1}}, true},
        {{{0.25f, 0.5f, 0, 0.75f, 1, 0.5f}}, true},
        {{{0.5f, 0, 0, 0.5f, 1, 1}}, false}, // no width
        {{{0, 0, 0.3f, 1, 1, 0.3f}}, false}, // no depth
        {{{0, 1, 0, 1, 0, 1}}, false},       // reversed
        {{{kNaN, 0, 0, 1, 1, 1}}, false},
        {{{0, 0, 0, 1, kNaN, 1}}, false},
        {{{-kInf, 0, 0, 1, 1, 1}}, false},
        {{{-3e38f, 0, 0, 3e38f, 1, 1}}, false}, // the extent overflows
    };
    for (const Case& c : cases) {
        float m[4][4];
        // Fills the matrix with a pattern, so an entry the function forgets to set does not pass
        // as a zero.
        std::memset(m, 0x7f, sizeof m);
        EXPECT_EQ(compute_pick_volume_xform(c.volume, m), c.ok) << c.volume.v[0];
        if (!c.ok) continue;
        // Each axis is a scale on the diagonal and a shift in the last column. For x from 0.25 to
        // 0.75 the scale is 2 / 0.5 = 4 and the shift -2, which takes the ends to 4 * 0.25 - 2 =
        // -1 and 4 * 0.75 - 2 = 1.
        for (int a = 0; a < 3; a++) {
            // The volume's corners go to -1 and 1.
            const float lo = c.volume.v[a], hi = c.volume.v[a + 3];
            EXPECT_FLOAT_EQ(m[a][a] * lo + m[a][3], -1.0f);
            EXPECT_FLOAT_EQ(m[a][a] * hi + m[a][3], 1.0f);
        }
    }
}

TEST(PickVolume, TheSearchMatrixIsTheIdentityWithoutWidth) {
    // Not initialised: the function has to write all sixteen entries even when the volume is
    // unusable.
    float m[4][4];
    compute_search_volume_xform({{0.5f, 0, 0, 0.5f, 1, 1}}, m);
    compute_search_volume_xform({{0, 0, 0, 1, kNaN, 1}}, m);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
    // A volume already running from -1 to 1 needs no scaling: 2 / 2 = 1.
    compute_search_volume_xform({{-1, -1, -1, 1, 1, 1}}, m);
    EXPECT_FLOAT_EQ(m[0][0], 1.0f);
}

TEST(PickVolume, TheViewClipsTheVolumeByItsFlags) {
    const float limits[6] = {0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f};
    const ddVolume v{{0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.9f}};
    ddVolume out;
    // Flags of 0 cut the volume to the limits: the low ends rise from 0.1 to 0.2 and the far end
    // falls from 0.9 to 0.8. Flags of 7 below leave it as given.
    EXPECT_EQ(compute_pick_volume(v, 0, limits, &out), 0);
    EXPECT_EQ(out.v[0], 0.2f);
    EXPECT_EQ(out.v[2], 0.2f);
    EXPECT_EQ(out.v[5], 0.8f);
    EXPECT_EQ(compute_pick_volume(v, 7, limits, &out), 0);
    EXPECT_EQ(out.v[0], 0.1f);
    EXPECT_EQ(out.v[5], 0.9f);
    // The range 0.85 to 0.9 lies wholly beyond the limit 0.8, so nothing is left and the result is
    // 1.
    EXPECT_EQ(compute_pick_volume({{0.85f, 0, 0, 0.9f, 1, 1}}, 1, limits, &out), 1);
}

TEST(PickVolume, NpcPointsOutsideTheLimitsHaveTheirOutcodes) {
    const float limits[6] = {0, 0, 0, 1, 1, 1};
    struct Case {
        float p[4];
        CARD32 code;
    };
    // The limits apply after division by w: (1, 1, 1, 2) is the point 0.5 and inside. A NaN
    // coordinate sets both bits of its axis, so it never counts as inside. With w = 0 the three
    // positive coordinates become infinite and pass every upper limit: 0x2 + 0x4 + 0x20 = 0x26.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 1}, 0},    {{-1, 0.5f, 0.5f, 1}, 0x1}, {{2, 0.5f, 0.5f, 1}, 0x2},
        {{0.5f, 2, 0.5f, 1}, 0x4},     {{0.5f, -1, 0.5f, 1}, 0x8}, {{0.5f, 0.5f, -1, 1}, 0x10},
        {{0.5f, 0.5f, 2, 1}, 0x20},    {{1, 1, 1, 2}, 0},          {{kNaN, 0.5f, 0.5f, 1}, 0x3},
        {{0.5f, 0.5f, 0.5f, 0}, 0x26}, // at infinity
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipNPCPoint4D(limits, c.p), c.code) << c.p[0] << " " << c.p[3];
}

TEST(PickGdp, EachHandlerLogsOncePerRenderer) {
    // Zeroed renderers have logged nothing yet. The record is kept in each renderer, so b logs
    // again after a has gone quiet.
    ddRenderer a{}, b{};
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; i++) {
        (void)miTestPickGdp3d(&a, nullptr);
        (void)miTestPickGdp2d(&a, nullptr);
        (void)miTestSearchGdp3d(&a, nullptr);
        (void)miTestSearchGdp2d(&a, nullptr);
    }
    (void)miTestPickGdp3d(&b, nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    // The fourth handler's line reads miSearchPickGdp2d, which differs from the function's name;
    // the comparison is exact.
    EXPECT_EQ(log, "miTestPickGdp3d\nmiTestPickGdp2d\nmiTestSearchGdp3d\nmiSearchPickGdp2d\n"
                   "miTestPickGdp3d\n");
}

TEST(SearchPairs, TheTwentyFirstPairGrowsTheBlockToForty) {
    ddSearchContext* c = CreateSearchContextRecord(7);
    ASSERT_TRUE(c);
    // The first block has room for 20 pairs, so the 21st is the one that makes it grow, to twice
    // the size.
    EXPECT_EQ(c->normal.capacity, 20u);
    auto* h = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
    ASSERT_EQ(CreateNameSet(h), Success);
    DeviceHandle& set = *h;
    for (int i = 0; i < 21; i++)
        ASSERT_EQ(AddToNSPair(h, h, &c->normal), Success);
    // Freed while the context holds it: it lives until the last hold goes.
    FreeNameSet(h, 9);
    EXPECT_EQ(c->normal.count, 21u);
    EXPECT_EQ(c->normal.capacity, 40u);
    // Each pair holds the set twice; a copy holds it again.
    EXPECT_EQ(NameSetOf(&set)->otherRefs, 42u);
    // The copy takes over the capacity as well as the pairs, and references of its own: 21 * 2 for
    // each list, 84 together.
    ASSERT_EQ(CopyNSPairs(c->normal, &c->inverted), Success);
    EXPECT_EQ(c->inverted.capacity, 40u);
    EXPECT_EQ(NameSetOf(&set)->otherRefs, 84u);
    // Dropping both lists gives back all 84 references, and with the last one the set that was
    // freed earlier is released.
    FreeSearchContextRecord(c);
}

} // namespace
