// The colour-conversion engines' arithmetic: the cube root at its awkward
// inputs, and the fixed-point paths clamping, saturating and converting
// bands of mixed depths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "xie/elements/colorconv.h"
#include "xie/engines/rgbconv.h"

namespace {

// Checks the conversion code on small inputs whose results can be worked out by hand. The cube
// root is called directly; the fixed-point tests describe their bands with Band, let SetupFromRGB
// or SetupToRGB turn parameters and formats into an RGBState, run one line through ConvertRGBLine
// and release the state with ClearRGB.
TEST(CubeRoot, SignsZeroAndNonFiniteValues) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_NEAR(cmsCubeRoot(-8), -2, 1e-9);
    EXPECT_NEAR(cmsCubeRoot(27), 3, 1e-9);
    EXPECT_EQ(cmsCubeRoot(0), 0);
    // NaN compares unequal even to itself, so it needs isnan.
    EXPECT_TRUE(std::isnan(cmsCubeRoot(std::nan(""))));
    EXPECT_EQ(cmsCubeRoot(inf), inf);
    EXPECT_EQ(cmsCubeRoot(-inf), -inf);
    // Far from the start values the loop still settles.
    for (double v : {1e-300, 1e300, 3.4e38, 1e-45})
        EXPECT_NEAR(cmsCubeRoot(v) / std::cbrt(v), 1, 1e-6) << v;
}

// Picks the pixel class from the level count: 2 gives bits, 256 bytes and 65536 pairs. Stride and
// pitch are in bits, so 40 pairs have a pitch of 640.
FormatRec Band(CARD32 levels, CARD32 width) {
    CARD8 cls = levels <= 2 ? BIT_PIXEL : levels <= 256 ? BYTE_PIXEL : PAIR_PIXEL;
    CARD32 stride = cls == BIT_PIXEL ? 1 : cls == BYTE_PIXEL ? 8 : 16;
    return {cls, 0, 0, static_cast<CARD8>(stride), width, 1, levels, stride, width * stride};
}

struct Line {
    std::vector<CARD8> bytes;
    explicit Line(std::size_t n) : bytes(n + 8, 0) {}
    CARD8* data() { return bytes.data(); }
};

TEST(FixedPoint, ResultsAreClampedAndCoefficientsSaturate) {
    constexpr CARD32 w = 4;
    // The biases push the chroma bands out of range: -300 takes the second below 0 for any pixel,
    // and 1e30 is far beyond what an INT32 coefficient can hold.
    YCbCrParams p{{256, 256, 256}, {0.299, 0.587, 0.114}, {0, -300, 1e30}};
    FormatRec in[3] = {Band(256, w), Band(256, w), Band(256, w)};
    FormatRec out[3] = {in[0], in[1], in[2]};
    RGBState st{};
    ASSERT_TRUE(SetupFromRGB(&st, xieTecYCbCr, &p, in, out));
    EXPECT_EQ(st.fixed[11], std::numeric_limits<INT32>::max());
    const CARD8 r[w] = {0, 255, 10, 200}, g[w] = {0, 255, 20, 100}, b[w] = {0, 255, 30, 50};
    CARD8 o[3][w] = {};
    const void* src[3] = {r, g, b};
    void* dst[3] = {o[0], o[1], o[2]};
    ConvertRGBLine(&st, src, dst, w);
    // The luma weights add up to 1, so white stays at 255.
    EXPECT_EQ(o[0][1], 255);
    for (CARD32 x = 0; x < w; x++) {
        EXPECT_EQ(o[1][x], 0) << x;
        EXPECT_EQ(o[2][x], 255) << x;
    }
    ClearRGB(&st);
}

TEST(FixedPoint, MixedDepthsConvertEachBand) {
    constexpr CARD32 w = 40;
    // A bit band and a 16-bit band in, a bit band out.
    YCbCrParams p{{2, 256, 65536}, {0.299, 0.587, 0.114}, {0, 128, 32768}};
    FormatRec in[3] = {Band(2, w), Band(256, w), Band(65536, w)};
    FormatRec out[3] = {Band(2, w), Band(256, w), Band(65536, w)};
    RGBState st{};
    ASSERT_TRUE(SetupFromRGB(&st, xieTecYCbCr, &p, in, out));
    // Three depths meet here; the bit and byte bands go through buffers, the 16-bit band does
    // without.
    EXPECT_TRUE(st.buffer[0] && st.buffer[1]);
    EXPECT_FALSE(st.buffer[2]);
    // Forty pixels take one full word and the low eight bits of the next.
    CARD32 bits[2] = {0xffffffffu, 0xffu}; // all of the bit band set
    std::vector<CARD8> g(w, 255);
    std::vector<CARD16> b(w, 65535), o2(w);
    CARD32 o0[2] = {};
    std::vector<CARD8> o1(w);
    const void* src[3] = {bits, g.data(), b.data()};
    void* dst[3] = {o0, o1.data(), o2.data()};
    ConvertRGBLine(&st, src, dst, w);
    // White: full luma, chroma at the biases.
    EXPECT_EQ(o0[0], 0xffffffffu);
    EXPECT_EQ(o0[1], 0xffu);
    for (CARD32 x = 0; x < w; x++) {
        EXPECT_EQ(o1[x], 128) << x;
        // Twelve fraction bits against 16-bit inputs.
        EXPECT_NEAR(o2[x], 32768, 2) << x;
    }
    ClearRGB(&st);
}

TEST(FixedPoint, ConstrainedOutputTakesNoFloatClip) {
    ToRGBParams<YCbCrParams> p{{{256, 256, 256}, {0.299, 0.587, 0.114}, {0, 128, 128}},
                               {nullptr, xieTecGamutClipRGB, 0}};
    FormatRec f[3] = {Band(256, 8), Band(256, 8), Band(256, 8)};
    RGBState st{};
    ASSERT_TRUE(SetupToRGB(&st, xieTecYCbCr, &p, f, f));
    // Integer output is already held to its levels, so the gamut clip asked for adds no step after
    // the conversion.
    EXPECT_EQ(st.post, nullptr);
    FormatRec floats[3];
    for (FormatRec& g : floats)
        g = {UNCONSTRAINED, 0, 0, 32, 8, 1, 0, 32, 256};
    ASSERT_TRUE(SetupToRGB(&st, xieTecYCbCr, &p, floats, floats));
    // Floating-point output has no levels to hold it, so here the clip is installed.
    EXPECT_NE(st.post, nullptr);
    ClearRGB(&st);
}

} // namespace
