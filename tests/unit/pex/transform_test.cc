// Vertex and facet transformation over explicit scratch headers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pex/device/matrix.h"
#include "pex/device/polyline.h"
#include "pex/device/transform.h"
#include "unit/pex/listbuild.h"
#include "unit/pex/pexalloc.h"

namespace {

using namespace pexdd;
using pextest::Get;
using pextest::InputList;
using pextest::PutFloats;

// Tests the transformation of point and facet lists by 4x4 matrices, and the fused steps that go
// through two matrices to device points at once. Most tests pack floats into vertex bytes, wrap
// them in an InputList, transform them into a ScratchPoints and read the result back at byte
// offsets. Where no answer is written down, the expected one comes from another route: double
// arithmetic, the same vertex transformed alone, or the two steps done separately. The random
// tests use fixed seeds, so their generators repeat the same sequence on each run.
constexpr CARD16 Device = DD_2D_POINT | DD_INT_POINT;

std::vector<CARD8> Floats(std::initializer_list<float> fs) {
    std::vector<CARD8> v;
    PutFloats(v, fs);
    return v;
}

// Steps by the size of the list's own type, so that points followed by a normal, colour or edge
// group are found too. x and y are the first two 16-bit values of the vertex.
std::pair<INT16, INT16> DevicePoint(const ddPointList& l, CARD32 sub, CARD32 i) {
    const CARD8* at = l.lists[sub].points + i * VertexSize(l.pointType);
    return {Get<INT16>(at), Get<INT16>(at + 2)};
}

// 3D and homogeneous input rounds to the nearest integer with halves away from zero, so 1.5 gives
// 2 and -1.5 gives -2. 2D input drops the fraction, so the same numbers give 1 and -1. Later
// expectations build on this split.
TEST(Transform, DeviceCoordinatesRoundOrTruncateByInput) {
    struct Case {
        CARD16 type;
        std::vector<CARD8> vertex;
        std::pair<INT16, INT16> want;
    } cases[] = {
        {DD_3D_POINT, Floats({1.5f, -1.5f, 0.0f}), {2, -2}},
        {DD_2D_POINT, Floats({1.5f, -1.5f}), {1, -1}},
        // w' = 2 divides before rounding: 1.5 and -2.5.
        {DD_HOMOGENOUS_POINT, Floats({3.0f, -5.0f, 0.0f, 2.0f}), {2, -3}},
        // w' = 1: no division.
        {DD_HOMOGENOUS_POINT, Floats({3.4f, -5.0f, 0.0f, 1.0f}), {3, -5}},
    };
    for (auto& c : cases) {
        InputList in(c.type, {c.vertex});
        pextest::ScratchPoints out;
        ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, Device), Success);
        EXPECT_EQ(out.list.pointType, Device);
        EXPECT_EQ(DevicePoint(out.list, 0, 0), c.want) << c.type;
    }
}

TEST(Transform, HomogeneousOutputIsNotDivided) {
    InputList in(DD_HOMOGENOUS_POINT, {Floats({3.0f, -5.0f, 1.0f, 2.0f})});
    pextest::ScratchPoints out;
    ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, DD_HOMOGENOUS_POINT), Success);
    const CARD8* v = out.list.lists[0].points;
    // x stays 3 although w is 2; a division would have left 1.5. w is the fourth float, at byte
    // 12.
    EXPECT_EQ(Get<float>(v), 3.0f);
    EXPECT_EQ(Get<float>(v + 12), 2.0f);
}

TEST(Transform, EmptySublistStaysAndBuffersHaveASpareVertex) {
    InputList in(DD_3D_POINT, {Floats({1, 2, 3, 4, 5, 6}), {}, Floats({7, 8, 9})});
    pextest::ScratchPoints out;
    ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, DD_HOMOGENOUS_POINT), Success);
    ASSERT_EQ(out.list.numLists, 3u);
    EXPECT_EQ(out.list.lists[0].numPoints, 2u);
    EXPECT_EQ(out.list.lists[1].numPoints, 0u);
    EXPECT_EQ(out.list.lists[2].numPoints, 1u);
    // A homogeneous vertex has 16 bytes, so the two points need 32 and the buffer must hold at
    // least 48.
    EXPECT_GE(out.list.lists[0].maxData, 3u * 16);
    EXPECT_EQ(Get<float>(out.list.lists[2].points + 8), 9.0f);
}

TEST(Transform, NormalsOnlyWithANormalMatrix) {
    std::vector<CARD8> v = Floats({1, 1, 1, 0, 0, 2});
    InputList in(DD_NORM_POINT, {v});
    pextest::ScratchPoints out;
    ASSERT_EQ(
        TransformList(in.get(), &out.list, ident4x4, nullptr, DD_HOMOGENOUS_POINT | DD_NORMAL),
        Success);
    // Without a matrix for the normals their group is left out of the output type, though it was
    // asked for.
    EXPECT_EQ(out.list.pointType, DD_HOMOGENOUS_POINT);

    float scale[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    // The same output list is used again, now with a wider vertex: 16 bytes of position, then 12
    // of normal, whose z is at byte 24.
    ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, scale, DD_HOMOGENOUS_POINT | DD_NORMAL),
              Success);
    EXPECT_EQ(out.list.pointType, DD_HOMOGENOUS_POINT | DD_NORMAL);
    // Normalised: (0, 0, 4) becomes (0, 0, 1).
    EXPECT_FLOAT_EQ(Get<float>(out.list.lists[0].points + 24), 1.0f);

    // A normal mapped to zero length stays the zero vector.
    float zero[4][4] = {};
    // The length is 0 here, and dividing by it would give NaN in each component.
    ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, zero, DD_HOMOGENOUS_POINT | DD_NORMAL),
              Success);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Get<float>(out.list.lists[0].points + 16 + 4 * i), 0.0f);
}

// Groups the output drops are still stepped over in the input.
TEST(Transform, DroppedGroupsKeepTheInputStride) {
    // Vertices of 24 bytes, of which 12 are coordinates. A walk that stepped by the coordinates
    // alone would read the second vertex at byte 12, as (0, 0, 1) or (0.5, 0.5, 0.5) and not as
    // (5, 6, 7).
    const std::vector<CARD8> v = Floats({1, 2, 3, 0, 0, 1, 5, 6, 7, 0, 0, 1});
    const std::vector<CARD8> c = Floats({1, 2, 3, 0.5f, 0.5f, 0.5f, 5, 6, 7, 0.5f, 0.5f, 0.5f});
    struct Case {
        CARD16 in;
        const std::vector<CARD8>* vertices;
        CARD16 out;
    } cases[] = {
        {DD_NORM_POINT, &v, DD_HOMOGENOUS_POINT | DD_NORMAL},
        {DD_NORM_POINT, &v, Device | DD_NORMAL},
        {DD_RGBFLOAT_POINT, &c, DD_HOMOGENOUS_POINT},
        {DD_RGBFLOAT_POINT, &c, Device},
    };
    for (const Case& k : cases) {
        InputList in(k.in, {*k.vertices});
        pextest::ScratchPoints out;
        ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, k.out), Success) << k.out;
        ASSERT_EQ(out.list.lists[0].numPoints, 2u);
        if (k.out & DD_INT_POINT) {
            EXPECT_EQ(DevicePoint(out.list, 0, 1), (std::pair<INT16, INT16>{5, 6})) << k.out;
        } else {
            // No normal matrix is given, so the normal is absent even where the output asks for
            // it, and the second vertex starts at byte 16.
            const CARD8* w = out.list.lists[0].points + 16;
            EXPECT_EQ(Get<float>(w), 5.0f) << k.out;
            EXPECT_EQ(Get<float>(w + 8), 7.0f) << k.out;
        }
    }
}

TEST(Transform, GroupsCarriedInVertexOrder) {
    std::vector<CARD8> v = Floats({1, 2, 3, 0.25f, 0.5f, 0.75f});
    pextest::Put(v, CARD32{0});
    InputList in(DD_RGBFLOAT_EDGE_POINT, {v});
    pextest::ScratchPoints out;
    ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, Device | DD_EDGE | 0x80),
              Success);
    const CARD8* w = out.list.lists[0].points;
    // 4 bytes of device point, 12 of colour and 4 of edge: the last colour float is at 4 + 8 = 12
    // and the edge word at 16.
    EXPECT_EQ(VertexSize(out.list.pointType), 20u);
    EXPECT_EQ(Get<float>(w + 12), 0.75f);
    EXPECT_EQ(Get<CARD32>(w + 16), 0u);
}

// The answer 1 means that nothing was done: the fresh list still has no sublists and no room for
// any, so the pair is refused before the output gets an array of sublists.
TEST(Transform, UnsupportedPairsGiveOneAndNoList) {
    InputList in3(DD_3D_POINT, {Floats({1, 2, 3})});
    std::vector<CARD8> rgb8 = Floats({1, 2, 3});
    rgb8.insert(rgb8.end(), {1, 2, 3, 0});
    InputList in8(DD_RGB8_POINT, {rgb8});
    InputList in2c(DD_2D_POINT | 0x80, {Floats({1, 2, 0, 0, 0})});
    struct Case {
        InputList* in;
        CARD16 out;
    } cases[] = {
        {&in3, DD_2D_POINT},                   // 2D float out
        {&in3, DD_RGB8_POINT},                 // byte colours out
        {&in3, DD_3D_POINT},                   // 3D float out
        {&in8, DD_HOMOGENOUS_POINT},           // byte colours in
        {&in2c, DD_HOMOGENOUS_POINT},          // 2D with a group in
        {&in3, DD_HOMOGENOUS_POINT | DD_EDGE}, // a group the input lacks
    };
    for (auto& c : cases) {
        pextest::ScratchPoints out;
        EXPECT_EQ(TransformList(c.in->get(), &out.list, ident4x4, nullptr, c.out), 1) << c.out;
        EXPECT_EQ(out.list.numLists, 0u);
        EXPECT_EQ(out.list.maxLists, 0u);
    }
}

// NaN gives 0, and values beyond the 16-bit range give its ends. An x of -inf gives 0 and not
// -32768: w' is then 0 * -inf + 1, which is NaN, and dividing by it makes x and y NaN as well. In
// 3D, -32768.6 rounds to -32769 and is held at -32768, while 32766.6 reaches 32767 by rounding
// alone.
TEST(Transform, OutOfRangeDeviceValuesClamp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        CARD16 type;
        std::vector<CARD8> vertex;
        std::pair<INT16, INT16> want;
    } cases[] = {
        // NaN anywhere spreads through the matrix: both become NaN.
        {DD_3D_POINT, Floats({nan, 1e38f, 0}), {0, 0}},
        {DD_3D_POINT, Floats({-inf, 1, 0}), {0, 0}},
        {DD_3D_POINT, Floats({1e38f, -1e38f, 0}), {32767, -32768}},
        {DD_2D_POINT, Floats({-1e38f, 32767.9f}), {-32768, 32767}},
        {DD_3D_POINT, Floats({-32768.4f, 32766.6f, 0}), {-32768, 32767}},
        {DD_3D_POINT, Floats({-32768.6f, 32767.4f, 0}), {-32768, 32767}},
        // w' = 0: x / 0 is infinite, 0 / 0 is NaN.
        {DD_HOMOGENOUS_POINT, Floats({5, 0, 0, 0}), {32767, 0}},
        {DD_HOMOGENOUS_POINT, Floats({-5, 1, 0, 0}), {-32768, 32767}},
        {DD_HOMOGENOUS_POINT, Floats({1, 1, 0, nan}), {0, 0}},
        {DD_HOMOGENOUS_POINT, Floats({3e38f, -3e38f, 0, 1e-38f}), {32767, -32768}},
    };
    for (auto& c : cases) {
        InputList in(c.type, {c.vertex});
        pextest::ScratchPoints out;
        ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, Device), Success);
        EXPECT_EQ(DevicePoint(out.list, 0, 0), c.want);
    }
    // The same vertices in long lists, several to a step of the loops.
    for (CARD16 type : {CARD16{DD_2D_POINT}, CARD16{DD_3D_POINT}, CARD16{DD_HOMOGENOUS_POINT}}) {
        // The cases of each form are put in a row five times, which makes lists of 5 vertices in
        // 2D, 25 in 3D and 20 homogeneous. want is filled in the same order, so index i names the
        // same vertex in both.
        std::vector<CARD8> bytes;
        std::vector<std::pair<INT16, INT16>> want;
        for (int round = 0; round < 5; round++)
            for (auto& c : cases)
                if (c.type == type) {
                    bytes.insert(bytes.end(), c.vertex.begin(), c.vertex.end());
                    want.push_back(c.want);
                }
        InputList in(type, {bytes});
        pextest::ScratchPoints out;
        ASSERT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, Device), Success);
        for (std::size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(DevicePoint(out.list, 0, static_cast<CARD32>(i)), want[i])
                << type << " " << i;
    }
}

// Random matrices and points of each coordinate form against double
// arithmetic.
TEST(Transform, AgreesWithADoubleReference) {
    std::mt19937 rng(118);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::uniform_real_distribution<float> weight(0.5f, 2.0f);
    const CARD16 types[] = {DD_2D_POINT, DD_3D_POINT, DD_HOMOGENOUS_POINT};
    for (int round = 0; round < 300; round++) {
        const CARD16 type = types[round % 3];
        const int dim = type == DD_2D_POINT ? 2 : type == DD_3D_POINT ? 3 : 4;
        float m[4][4];
        for (auto& row : m)
            for (float& e : row)
                e = value(rng) / 10.0f;
        // The last row has no perspective, so w' is m[3][3] times the point's w. Both factors are
        // at least 0.5, which keeps w' at 0.25 or more and the quotient away from a division by
        // nearly 0.
        m[3][0] = m[3][1] = m[3][2] = 0.0f;
        m[3][3] = round % 2 ? 1.0f : weight(rng);
        std::vector<CARD8> bytes;
        std::vector<std::array<float, 4>> pts;
        const int count = 1 + round % 23;
        for (int i = 0; i < count; i++) {
            // A 2D point stands for z = 0 and w = 1, a 3D one for w = 1. The reference uses all
            // four values, while only the first dim of them go into the list's bytes.
            std::array<float, 4> p = {value(rng), value(rng), 0.0f, 1.0f};
            if (dim > 2) p[2] = value(rng);
            if (dim > 3) p[3] = weight(rng);
            pts.push_back(p);
            for (int k = 0; k < dim; k++)
                PutFloats(bytes, {p[k]});
        }
        InputList in(type, {bytes});
        pextest::ScratchPoints h, d;
        ASSERT_EQ(TransformList(in.get(), &h.list, m, nullptr, DD_HOMOGENOUS_POINT), Success);
        ASSERT_EQ(TransformList(in.get(), &d.list, m, nullptr, Device), Success);
        for (std::size_t i = 0; i < pts.size(); i++) {
            // Component k is row k of the matrix times the point as a column, summed in double
            // from the same floats the list was given.
            double q[4];
            for (int k = 0; k < 4; k++) {
                q[k] = 0;
                for (int j = 0; j < 4; j++)
                    q[k] += double(m[k][j]) * pts[i][j];
            }
            const CARD8* hv = h.list.lists[0].points + 16 * i;
            // The allowance grows with the value: 0.0001 near zero, about 0.1 at 1000.
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(Get<float>(hv + 4 * k), q[k], 1e-4 * (1 + std::fabs(q[k])));
            const auto [x, y] = DevicePoint(d.list, 0, static_cast<CARD32>(i));
            const double rx = q[0] / q[3], ry = q[1] / q[3];
            // Follows the device output's split between truncating and rounding. Either one has
            // steps, so a tiny difference in the float sum can move the result by one: 2.9999
            // truncates to 2, 3.0001 to 3.
            auto device = [dim](double v) {
                return std::clamp(dim == 2 ? std::trunc(v) : std::round(v), -32768.0, 32767.0);
            };
            // A vertex alone gives what it gives among others.
            const std::size_t vsize = dim * sizeof(float);
            InputList one(type, {std::vector<CARD8>(bytes.begin() + i * vsize,
                                                    bytes.begin() + (i + 1) * vsize)});
            pextest::ScratchPoints alone;
            ASSERT_EQ(TransformList(one.get(), &alone.list, m, nullptr, Device), Success);
            EXPECT_EQ(DevicePoint(alone.list, 0, 0), DevicePoint(d.list, 0, CARD32(i)));
            // Within a unit: the float sum may sit on the other side of a step.
            EXPECT_LE(std::fabs(x - device(rx)), 1.0) << round << " " << i;
            EXPECT_LE(std::fabs(y - device(ry)), 1.0) << round << " " << i;
        }
    }
}

// No answers are written down for these values, so the test asks for consistency: each of the
// eight vertices must give the same device point within the list as in a list of its own.
TEST(Transform, HostileValuesGiveClampedOutput) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e38f,
                              -1e38f,
                              0.0f,
                              3e-39f};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 6);
    for (int round = 0; round < 300; round++) {
        float m[4][4];
        for (auto& row : m)
            for (float& e : row)
                e = specials[pick(rng)];
        std::vector<CARD8> bytes;
        for (int i = 0; i < 8; i++)
            PutFloats(bytes, {specials[pick(rng)], specials[pick(rng)], specials[pick(rng)]});
        InputList in(DD_3D_POINT, {bytes});
        pextest::ScratchPoints d;
        ASSERT_EQ(TransformList(in.get(), &d.list, m, nullptr, Device), Success);
        ASSERT_EQ(d.list.lists[0].numPoints, 8u);
        for (CARD32 i = 0; i < 8; i++) {
            InputList one(DD_3D_POINT, {std::vector<CARD8>(bytes.begin() + 12 * i,
                                                           bytes.begin() + 12 * i + 12)});
            pextest::ScratchPoints alone;
            ASSERT_EQ(TransformList(one.get(), &alone.list, m, nullptr, Device), Success);
            EXPECT_EQ(DevicePoint(alone.list, 0, 0), DevicePoint(d.list, 0, i));
        }
    }
}

// Every coordinate form, in lists long enough for the widest steps and
// their remainders, with hostile values and perspective rows: each vertex
// gives what it gives alone.
TEST(Transform, LongListsOfEveryFormMatchTheirVerticesAlone) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e38f,
                              -1e38f,
                              0.0f,
                              3e-39f,
                              0.5f,
                              -1.5f,
                              40000.0f};
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    const CARD16 types[] = {DD_2D_POINT, DD_3D_POINT, DD_HOMOGENOUS_POINT};
    for (int round = 0; round < 240; round++) {
        const CARD16 type = types[round % 3];
        const int dim = type == DD_2D_POINT ? 2 : type == DD_3D_POINT ? 3 : 4;
        // One round in four is hostile, and there about three values in ten come from the table.
        // These rounds are even, so they keep their random last row; the odd ones get a plain last
        // row below.
        const bool hostile = round % 4 == 0;
        auto next = [&] { return hostile && pick(rng) < 3 ? specials[pick(rng)] : value(rng); };
        float m[4][4];
        for (auto& row : m)
            for (float& e : row)
                e = next() / 100.0f;
        // With the last row 0 0 0 1, w' is 1 for 2D and 3D input and the point's own w for
        // homogeneous input.
        if (round % 2) {
            m[3][0] = m[3][1] = m[3][2] = 0.0f;
            m[3][3] = 1.0f;
        }
        // 8 to 28 vertices, so that every remainder after whole groups of eight occurs.
        const CARD32 count = 8 + static_cast<CARD32>(round % 21);
        std::vector<CARD8> bytes;
        for (CARD32 i = 0; i < count * static_cast<CARD32>(dim); i++)
            PutFloats(bytes, {next()});
        InputList in(type, {bytes});
        pextest::ScratchPoints d;
        ASSERT_EQ(TransformList(in.get(), &d.list, m, nullptr, Device), Success);
        ASSERT_EQ(d.list.lists[0].numPoints, count);
        const std::size_t vsize = dim * sizeof(float);
        for (CARD32 i = 0; i < count; i++) {
            InputList one(type, {std::vector<CARD8>(bytes.begin() + i * vsize,
                                                    bytes.begin() + (i + 1) * vsize)});
            pextest::ScratchPoints alone;
            ASSERT_EQ(TransformList(one.get(), &alone.list, m, nullptr, Device), Success);
            EXPECT_EQ(DevicePoint(alone.list, 0, 0), DevicePoint(d.list, 0, i))
                << round << " " << i;
        }
    }
}

// Both matrices at once give the bits of the two steps one after the
// other, and the cube test the clipper's, for every count round the four
// vertices a step takes and values that are NaN, infinite, huge or on a
// plane.
TEST(Transform, InsideToDeviceIsTheTwoStepsAndTheCubeTest) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e38f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              0.25f};
    std::mt19937 rng(53);
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_real_distribution<float> value(-1.2f, 1.2f);
    int insides = 0, outsides = 0;
    for (int round = 0; round < 400; round++) {
        const bool twoD = round % 2;
        const int dim = twoD ? 2 : 3;
        const bool hostile = round % 5 == 0;
        auto next = [&] { return hostile && pick(rng) < 2 ? specials[pick(rng)] : value(rng); };
        float mc[4][4], dc[4][4];
        miMatIdent(mc);
        miMatIdent(dc);
        // Only the first three rows are filled here. In every third round the matrix is a plain
        // scale by 0.6, which takes the widest ordinary coordinate of 1.2 to 0.72, inside the
        // cube. In the others each element is shifted by up to 0.15, or by a special value in a
        // hostile round.
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 4; j++)
                mc[k][j] = (k == j ? 0.6f : 0.0f) + (round % 3 ? next() / 8.0f : 0.0f);
        // A quarter of the rounds get perspective: w' is 1.5 plus a multiple of x, so the limits
        // of the cube test differ from vertex to vertex.
        if (round % 4 == 3) mc[3][0] = next(), mc[3][3] = 1.5f;
        // A view of 500 by 500 units with y turned over: x from -1 to 1 goes to 0..500, and y from
        // 1 down to -1 does the same.
        dc[0][0] = 250.0f, dc[0][3] = 250.0f, dc[1][1] = -250.0f, dc[1][3] = 250.0f;
        if (hostile) dc[pick(rng) % 4][pick(rng) % 4] = specials[pick(rng)];
        const CARD32 count = 1 + static_cast<CARD32>(round % 20);
        std::vector<CARD8> bytes;
        for (CARD32 i = 0; i < count * static_cast<CARD32>(dim); i++)
            PutFloats(bytes, {next()});
        InputList in(twoD ? DD_2D_POINT : DD_3D_POINT, {bytes});
        pextest::ScratchPoints cc, d;
        // The two separate steps give the reference. cc keeps the clipping coordinates undivided,
        // for the cube test and as input to the second call.
        ASSERT_EQ(TransformList(in.get(), &cc.list, mc, nullptr, DD_HOMOGENOUS_POINT), Success);
        ASSERT_EQ(TransformList(&cc.list, &d.list, dc, nullptr, Device), Success);
        // Room for one vertex more than needed, filled with 7, so that a write past the count
        // shows up below.
        std::vector<float> fusedCc(4 * count + 4, 7.0f);
        std::vector<INT16> fused(2 * count + 2, 7);
        const bool inside = TransformInsideToDevice(bytes.data(), twoD, count, mc, dc,
                                                    reinterpret_cast<float(*)[4]>(fusedCc.data()),
                                                    reinterpret_cast<INT16(*)[2]>(fused.data()));
        // miInsideCube judges the clipping coordinates of the separate step, and the fused answer
        // must agree with it also when they hold NaN.
        EXPECT_EQ(inside, miInsideCube(&cc.list)) << round;
        (inside ? insides : outsides)++;
        for (CARD32 i = 0; i < count; i++) {
            EXPECT_EQ(std::make_pair(fused[2 * i], fused[2 * i + 1]), DevicePoint(d.list, 0, i))
                << round << " " << i;
            // NaN's bits may differ; the rest are the step's own.
            for (int k = 0; k < 4; k++) {
                const float want = Get<float>(cc.list.lists[0].points + 16 * i + 4 * k);
                const float got = fusedCc[4 * i + k];
                if (std::isnan(want) && std::isnan(got)) continue;
                // Comparing bytes also tells -0.0 from 0.0, which == would not.
                EXPECT_EQ(std::memcmp(&want, &got, 4), 0) << round << " " << i << " " << k;
            }
        }
        // Nothing past the count is written.
        EXPECT_EQ(fused[2 * count], 7);
        EXPECT_EQ(fusedCc[4 * count], 7.0f);
        // Without a place for the clipping coordinates, the same answer.
        std::vector<INT16> alone(2 * count);
        EXPECT_EQ(TransformInsideToDevice(bytes.data(), twoD, count, mc, dc, nullptr,
                                          reinterpret_cast<INT16(*)[2]>(alone.data())),
                  inside);
        EXPECT_EQ(std::vector<INT16>(fused.begin(), fused.begin() + 2 * count), alone);
    }
    // Of the 400 rounds more than 40 must fall on each side, so that the comparisons above cover
    // both answers.
    EXPECT_GT(insides, 40);
    EXPECT_GT(outsides, 40);
}

// Views that scale and move each axis alone: the fused step leaves out
// the zero terms, yet gives the bits of the whole sums, zeros of either
// sign included, for lists long enough for eight vertices at a time.
TEST(Transform, AxisAlignedViewsGiveTheBitsOfTheWholeSums) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One kind of view with its coordinates. The zeros carry a sign because it shows in a sum:
    // -0.0 + -0.0 stays -0.0, but -0.0 + 0.0 is 0.0, so a zero term left out can change the bits
    // of the result.
    struct Row {
        const char* what;
        float offDiagonal, translate; // into mc's empty places and last column
        std::vector<float> values;    // cycled through the coordinates
    };
    // With a diagonal of 2 and a translation of -1, the value 0.5 lands on 0, 0.25 on -0.5 and
    // 0.125 on -0.75.
    const std::vector<Row> rows = {
        {"on the planes through the middle", 0.0f, -1.0f, {0.5f, 0.25f, 0.75f, 0.5f, 0.125f}},
        {"negative zeros around a zero translation", -0.0f, -0.0f, {-0.0f, 0.5f, 0.0f, -0.25f}},
        {"positive terms around a negative zero", 0.0f, -0.0f, {-0.0f, 0.75f, -0.0f, 0.5f}},
        {"not finite", 0.0f, -1.0f, {0.5f, inf, 0.25f, nan, -inf, 0.75f}},
        {"plain", -0.0f, -1.0f, {0.1f, 0.3f, 0.7f, 0.9f, 0.45f}},
    };
    for (const Row& row : rows)
        for (const bool twoD : {false, true})
            for (const CARD32 count : {8u, 13u, 24u, 37u}) {
                // The counts are one and three whole groups of eight, and one and four groups with
                // five vertices left over: 13 = 8 + 5 and 37 = 32 + 5.
                SCOPED_TRACE(std::string(row.what) + (twoD ? " 2D " : " 3D ") +
                             std::to_string(count));
                const int dim = twoD ? 2 : 3;
                float mc[4][4], dc[4][4];
                // Ones on the diagonal, zeros in the last column and the row's signed zero in the
                // other places. The last row of mc stays like this, so the sum for w' meets signed
                // zeros as well.
                for (int k = 0; k < 4; k++)
                    for (int j = 0; j < 4; j++)
                        mc[k][j] = dc[k][j] = k == j ? 1.0f : j == 3 ? 0.0f : row.offDiagonal;
                for (int k = 0; k < 3; k++) {
                    mc[k][k] = 2.0f;
                    mc[k][3] = row.translate;
                }
                dc[0][0] = 250.0f, dc[0][3] = 250.0f, dc[1][1] = -250.0f, dc[1][3] = 250.0f;
                std::vector<CARD8> bytes;
                // The index steps by 7 and shifts by one after each five coordinates, so a value
                // does not settle on one axis: with five values the picks run 0, 2, 4, 1, 3 and
                // then 1, 3, 0, 2, 4.
                for (CARD32 i = 0; i < count * static_cast<CARD32>(dim); i++)
                    PutFloats(bytes, {row.values[(i * 7 + i / 5) % row.values.size()]});
                InputList in(twoD ? DD_2D_POINT : DD_3D_POINT, {bytes});
                pextest::ScratchPoints cc, d;
                ASSERT_EQ(TransformList(in.get(), &cc.list, mc, nullptr, DD_HOMOGENOUS_POINT),
                          Success);
                ASSERT_EQ(TransformList(&cc.list, &d.list, dc, nullptr, Device), Success);
                std::vector<float> fusedCc(4 * count);
                std::vector<INT16> fused(2 * count), alone(2 * count);
                const bool inside =
                    TransformInsideToDevice(bytes.data(), twoD, count, mc, dc,
                                            reinterpret_cast<float(*)[4]>(fusedCc.data()),
                                            reinterpret_cast<INT16(*)[2]>(fused.data()));
                EXPECT_EQ(inside, miInsideCube(&cc.list));
                EXPECT_EQ(TransformInsideToDevice(bytes.data(), twoD, count, mc, dc, nullptr,
                                                  reinterpret_cast<INT16(*)[2]>(alone.data())),
                          inside);
                for (CARD32 i = 0; i < count; i++) {
                    // Device points count where the list is inside.
                    if (inside) {
                        EXPECT_EQ(std::make_pair(fused[2 * i], fused[2 * i + 1]),
                                  DevicePoint(d.list, 0, i))
                            << i;
                        EXPECT_EQ(std::make_pair(alone[2 * i], alone[2 * i + 1]),
                                  DevicePoint(d.list, 0, i))
                            << i;
                    }
                    float want[4];
                    std::memcpy(want, cc.list.lists[0].points + 16 * i, sizeof want);
                    // Only vertices whose four clipping coordinates are finite are compared bit by
                    // bit.
                    bool finite = true;
                    for (float v : want)
                        finite = finite && std::isfinite(v);
                    if (finite) {
                        EXPECT_EQ(std::memcmp(want, &fusedCc[4 * i], sizeof want), 0) << i;
                    }
                }
            }
}

// Segments read where they lie in their commands, a header word before
// each two vertices, give what the packed vertices give: every count round
// the four segments a wide step takes, views of each kind, values on the
// planes or not finite, and headers whose bits are NaN.
TEST(Transform, SegmentsFromCommandsAreThePackedVertices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {nan,  std::numeric_limits<float>::infinity(), 1e38f, -0.0f, 1.0f,
                              -1.0f};
    std::mt19937 rng(71);
    std::uniform_int_distribution<int> pick(0, 5);
    std::uniform_real_distribution<float> value(-1.25f, 1.25f);
    int insides = 0, outsides = 0;
    for (int round = 0; round < 240; round++) {
        const bool twoD = round % 2, axis = round % 3 == 0, hostile = round % 7 == 0;
        const int dim = twoD ? 2 : 3;
        auto next = [&] { return hostile && pick(rng) < 2 ? specials[pick(rng)] : value(rng); };
        float mc[4][4], dc[4][4];
        miMatIdent(mc);
        miMatIdent(dc);
        for (int k = 0; k < 3; k++) {
            // In an axis-aligned round the largest ordinary coordinate, 1.25, goes to 0.9375 +
            // 0.125 = 1.0625, just outside the cube, while -1.25 goes to -0.8125 and stays inside.
            // Both answers can therefore occur without any special value.
            mc[k][k] = 0.75f;
            mc[k][3] = axis ? 0.125f : next() / 8.0f;
            if (!axis) mc[k][(k + 1) % 3] = next() / 8.0f;
        }
        dc[0][0] = 250.0f, dc[0][3] = 250.0f, dc[1][1] = -250.0f, dc[1][3] = 250.0f;
        // 0 to 13 segments, and 37 in the rounds where 24 are added to 13. With none, both calls
        // must still give the same answer and write nothing.
        const CARD32 segments = static_cast<CARD32>(round % 14) + (round % 28 == 13 ? 24 : 0);
        SCOPED_TRACE(std::to_string(round) + " " + std::to_string(segments));
        std::vector<CARD8> packed, commands;
        for (CARD32 s = 0; s < segments; s++) {
            // The header word goes into the commands only, so a 2D segment takes 20 bytes there
            // and 16 packed, a 3D one 28 and 24. A NaN header taken for a coordinate would spoil
            // the cube test.
            PutFloats(commands, {nan});
            for (int i = 0; i < 2 * dim; i++) {
                const float v = next();
                PutFloats(packed, {v});
                PutFloats(commands, {v});
            }
        }
        std::vector<INT16> want(4 * segments + 2, 7), got(4 * segments + 2, 7);
        // The packed vertices, two for each segment, give the reference answer and points.
        const bool inside =
            TransformInsideToDevice(packed.data(), twoD, 2 * segments, mc, dc, nullptr,
                                    reinterpret_cast<INT16(*)[2]>(want.data()));
        EXPECT_EQ(TransformSegmentsInsideToDevice(commands.data(), twoD, segments, mc, dc,
                                                  reinterpret_cast<INT16(*)[2]>(got.data())),
                  inside);
        (inside ? insides : outsides)++;
        // Device points count where the segments are inside; nothing past
        // them is written.
        if (inside) {
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(got[4 * segments], 7);
    }
    EXPECT_GT(insides, 40);
    EXPECT_GT(outsides, 40);
}

TEST(Transform, AllocationFailureKeepsSublistsDone) {
    InputList small(DD_3D_POINT, {Floats({1, 2, 3}), Floats({1, 2, 3})});
    pextest::ScratchPoints out;
    // This first call leaves the output with room for two one-vertex sublists. The next one then
    // needs no new memory for its first sublist and fails only at the second, which has 5000
    // vertices.
    ASSERT_EQ(TransformList(small.get(), &out.list, ident4x4, nullptr, Device), Success);
    std::vector<float> many(3 * 5000, 1.0f);
    std::vector<CARD8> big(many.size() * 4);
    std::memcpy(big.data(), many.data(), big.size());
    InputList in(DD_3D_POINT, {Floats({1, 2, 3}), big});
    // Comes after all other preparations, since TransformList cannot get new memory while this
    // object lives.
    pextest::Starved starved({});
    EXPECT_EQ(TransformList(in.get(), &out.list, ident4x4, nullptr, Device), BadAlloc);
    // Only the finished sublist is counted, so a caller does not see a half-written one.
    EXPECT_EQ(out.list.numLists, 1u);
    EXPECT_EQ(out.list.lists[0].numPoints, 1u);
}

TEST(FacetTransform, NormalsNormalisedColoursCopied) {
    // One facet of 24 bytes: a colour of three floats, then the normal (3, 0, 4), whose length is
    // 5, so it becomes (0.6, 0, 0.8).
    std::vector<CARD8> f = Floats({0.1f, 0.2f, 0.3f, 3, 0, 4});
    ddFacetList in{DD_FACET_RGBFLOAT_NORM, 1, static_cast<CARD32>(f.size()), f.data()};
    pextest::ScratchFacets out;
    ASSERT_EQ(TransformFacets(&in, &out.list, ident4x4), Success);
    EXPECT_EQ(out.list.facetType, DD_FACET_RGBFLOAT_NORM);
    EXPECT_EQ(out.list.numFacets, 1u);
    // The colour is copied and so compared exactly; the normal is calculated and gets a tolerance.
    EXPECT_EQ(Get<float>(out.list.facets + 4), 0.2f);
    EXPECT_FLOAT_EQ(Get<float>(out.list.facets + 12), 0.6f);
    EXPECT_FLOAT_EQ(Get<float>(out.list.facets + 20), 0.8f);

    // Without normals there is nothing to transform.
    ddFacetList plain{DD_FACET_RGBFLOAT, 1, static_cast<CARD32>(f.size()), f.data()};
    EXPECT_FALSE(FacetsHaveNormals(plain.facetType));
    EXPECT_EQ(TransformFacets(&plain, &out.list, ident4x4), 1);
}

} // namespace
