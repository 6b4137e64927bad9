// Band elements, Constrain and Unconstrain over the wire, in both byte
// orders: three one-band images combined into one three-band image, one
// band selected from three, values clipped to fewer levels or cast to
// floats and back, and the refusals of their element checks.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "xie.h"
#include "xie_layout.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;
using xielayout::LS;

// Minor opcodes of the image extension, which Req puts in the header's data byte. The major opcode
// is assigned by the server and comes from Query.
constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                       GetClientData = 23;
// Added to the extension's error base. Flo errors share this one code and tell their reason in a
// byte of their own.
constexpr std::uint8_t FloErrorOffset = 6;
// Element types, written as the first 16 bits of an element.
constexpr std::uint16_t ICPhoto = 2, BandCombine = 10, BandExtract = 11, BandSelect = 12,
                        BlendType = 13, Constrain = 15, Unconstrain = 28, ECPhoto = 31;
// Reasons of a flo error, as ExpectFloError finds them in byte 11.
constexpr std::uint8_t Length = 10, Match = 12, Source = 16, Technique = 17, Value = 18,
                       Implementation = 19;
constexpr std::uint8_t TechniqueGroupAt = 24;
// Technique numbers that Import and Export use for one band and for three.
constexpr std::uint16_t Single = 2, Triple = 3;
// Size of the test images in pixels. A band holds one byte per pixel, so it has 32 * 9 = 288
// bytes.
constexpr std::uint32_t W = 32, H = 9;

// A test lists elements and runs them with Start, supplies each import band with Send and reads
// the result with Fetch. An element's tag is its place in the list counted from 1, and later
// elements name their sources by that tag, with 0 for no source. Tests use a new flo ID for each
// run.
class XieBandTest : public wiretest::ServerSuite {
  protected:
    // The order matters: Query needs the open connection, and Req needs the codes that Query
    // returns. A failed ASSERT here keeps the test body from running without a photospace.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    // A byte image of W x H, one band or three kept in planes.
    wirexie::Element Import(unsigned bands, std::uint32_t levels = 256,
                            std::uint32_t width = W) const {
        wirexie::Element e = Element(ICPhoto);
        // The second byte is the image class, 1 for a single band and 2 for three.
        e.U8(0).U8(bands == 3 ? 2 : 1).U16(0);
        // Width, height and levels each take three words, one per band, with zeros for unused
        // bands. One band of the default size gives 32 0 0, 9 0 0, 256 0 0.
        for (std::uint32_t v : {width, H, levels})
            for (unsigned b = 0; b < 3; b++)
                e.U32(b < bands ? v : 0);
        if (bands == 1) {
            // After the technique number comes the length of its parameters in 4-byte words. It
            // must match the bytes that follow: 2 words for these 8 bytes, 4 words for the 16 in
            // the other branch.
            e.U16(Single).U16(2);
            for (std::uint8_t v : std::initializer_list<std::uint8_t>{LS, LS, 8, 0, 0, 0, 0, 0})
                e.U8(v);
        } else {
            e.U16(Triple).U16(4);
            for (std::uint8_t v : std::initializer_list<std::uint8_t>{0, 0, 0, LS, 8, 8, 8, LS, 0,
                                                                      0, 0, LS, 2, 0, 0, 0})
                e.U8(v);
        }
        return e;
    }
    wirexie::Element Export(std::uint16_t src, unsigned bands) const {
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0);
        if (bands == 1) {
            // One word of parameters for the 4 bytes here, three words for the 12 bytes of the
            // three-band form.
            e.U16(Single).U16(1);
            for (std::uint8_t v : std::initializer_list<std::uint8_t>{LS, LS, 8, 0})
                e.U8(v);
        } else {
            e.U16(Triple).U16(3);
            for (std::uint8_t v :
                 std::initializer_list<std::uint8_t>{8, 8, 8, LS, 0, 0, 0, LS, LS, 2, 0, 0})
                e.U8(v);
        }
        return e;
    }
    // The place of an argument decides the band: a becomes band 0, b band 1 and c band 2.
    wirexie::Element Combine(std::uint16_t a, std::uint16_t b, std::uint16_t c) const {
        wirexie::Element e = Element(BandCombine);
        e.U16(a).U16(b).U16(c).U16(0);
        return e;
    }
    wirexie::Element Select(std::uint16_t src, std::uint8_t band) const {
        wirexie::Element e = Element(BandSelect);
        e.U16(src).U8(band).U8(0);
        return e;
    }
    // The levels of bands 1 and 2 share one argument and stay 0 for a one-band source. The
    // technique has no parameters, hence the length 0; number can be changed to ask for a
    // different technique.
    wirexie::Element HardClip(std::uint16_t src, std::uint32_t levels, std::uint16_t number = 4,
                              std::uint32_t levels12 = 0) const {
        wirexie::Element e = Element(Constrain);
        e.U16(src).U16(0).U32(levels).U32(levels12).U32(levels12).U16(number).U16(0);
        return e;
    }
    // CLIP-SCALE of one band: input lo..hi onto output oL..oH.
    wirexie::Element ClipScale(std::uint16_t src, std::uint32_t levels, float lo, float hi,
                               std::uint32_t oL, std::uint32_t oH, std::uint16_t words = 12) const {
        wirexie::Element e = Element(Constrain);
        e.U16(src).U16(0).U32(levels).U32(0).U32(0).U16(2).U16(words);
        // Four groups of three words, one word per band: input low, input high, output low, output
        // high. Bands 1 and 2 are zero since the source has one band.
        const std::uint32_t params[12] = {Bits(lo), 0, 0, Bits(hi), 0, 0, oL, 0, 0, oH, 0, 0};
        // A smaller count shortens both the stated length and the data, so the two agree and the
        // count itself is what is wrong. The second bound keeps the index inside the array.
        for (std::uint16_t i = 0; i < words && i < 12; i++)
            e.U32(params[i]);
        return e;
    }
    // A src2 of 0 blends with the constant, an alpha of 0 blends with alphaConst alone, and a
    // domain of 0 covers the whole image. The mask has one bit per band, so 7 means all three. By
    // default the result is the constant.
    struct BlendOf {
        std::uint16_t src1, src2 = 0, alpha = 0, domain = 0;
        float alphaConst = 1;
        float constant = 0;
        std::uint8_t mask = 7;
    };
    wirexie::Element Blend(const BlendOf& b) const {
        wirexie::Element e = Element(BlendType);
        e.U16(b.src1).U16(b.src2).U16(b.alpha).U16(0).U32(0).U32(0).U16(b.domain).U8(b.mask).U8(0);
        // The constant has a word for each band, and all three get the same value.
        for (int i = 0; i < 3; i++)
            e.U32(Bits(b.constant));
        e.U32(Bits(b.alphaConst));
        return e;
    }
    // Output levels, then the bias, then one coefficient per band. The result is the weighted sum
    // of the three bands plus the bias.
    wirexie::Element Extract(std::uint16_t src, std::uint32_t levels, float bias,
                             std::array<float, 3> c) const {
        wirexie::Element e = Element(BandExtract);
        e.U16(src).U16(0).U32(levels).U32(Bits(bias));
        for (float v : c)
            e.U32(Bits(v));
        return e;
    }
    // Floats travel as their 32-bit pattern, which lets U32 put them in the right byte order; 1.0f
    // is 0x3F800000.
    static std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }
    // The result has no levels, so the element names nothing but its source.
    wirexie::Element Cast(std::uint16_t src) const {
        wirexie::Element e = Element(Unconstrain);
        e.U16(src).U16(0);
        return e;
    }
    // Sends the whole flo in one request. The checks of the elements answer this request, so a
    // refused flo gives its error here, before any data is sent.
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size()));
        r.Put8(1).Put8(0);
        // The order of the list fixes the tags, and the count sent above has to match it.
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    // Sends one band whole and marks it final. The byte count leaves out the padding that rounds
    // the request up to full words.
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, std::uint8_t band,
                                      const Bytes& data) {
        wire::Request r = Req(PutClientData);
        r.Put32(space_).Put32(flo).Put16(tag).Put8(1).Put8(band);
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return a_.Do(r);
    }
    // The whole of the exported band, or what came before a failure.
    Bytes Fetch(std::uint32_t flo, std::uint16_t tag, std::uint8_t band) {
        Bytes out;
        // The bound ends the test if the server keeps answering without finishing.
        for (int round = 0; round < 1000; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(1 << 16).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = a_.Ask(r);
            // A fatal assertion cannot be used in a function that returns a value. The loop stops
            // instead, and the short result fails the caller's comparison.
            EXPECT_TRUE(a.reply);
            if (!a.reply) break;
            std::uint8_t state = a.reply->U8(1);
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            // The body of a reply is padded to full words, so the count decides how much to keep.
            // The min guards against a count larger than the body.
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            // State 1 ends the loop even when this reply brought data. State 3 ends it once a
            // reply comes without bytes.
            if (state == 1 || (state == 3 && n == 0)) break;
        }
        return out;
    }
    void ExpectFloError(const std::optional<wire::Message>& e, int code) const {
        // This ASSERT leaves just this helper, not the test. Tests that read more from the error
        // therefore assert it again before using it.
        ASSERT_TRUE(e) << "no flo error " << code;
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
    }
    // Values run from 0 to levels - 1, so 2 gives bytes of 0 and 1 that later become single bits.
    Bytes Random(unsigned levels = 256, std::uint32_t width = W) {
        Bytes b(std::size_t{width} * H);
        for (auto& v : b)
            v = static_cast<std::uint8_t>(rng_() % levels);
        return b;
    }

    // The seed is fixed and the fixture is built anew for each test, so a test sees the same
    // images on every run and in both byte orders.
    std::mt19937 rng_{92};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

TEST_P(XieBandTest, ThreeBandsCombineIntoOneImage) {
    Bytes planes[3] = {Random(), Random(), Random()};
    // The sources in another order than their tags: band i is input i.
    ASSERT_FALSE(Start(1, {Import(1), Import(1), Import(1), Combine(3, 1, 2), Export(4, 3)}));
    for (std::uint16_t tag = 1; tag <= 3; tag++)
        ASSERT_FALSE(Send(1, tag, 0, planes[tag - 1]));
    // Combine(3, 1, 2) makes tag 3 band 0, and tag 3 was sent planes[2]. A server that went by tag
    // order would return planes[0] here.
    EXPECT_TRUE(Fetch(1, 5, 0) == planes[2]);
    EXPECT_TRUE(Fetch(1, 5, 1) == planes[0]);
    EXPECT_TRUE(Fetch(1, 5, 2) == planes[1]);
}

TEST_P(XieBandTest, OneBandIsSelectedOfThree) {
    Bytes planes[3] = {Random(), Random(), Random()};
    std::uint32_t flo = 0;
    for (std::uint8_t band : {0, 2, 1}) {
        SCOPED_TRACE(testing::Message() << "band " << int{band});
        flo++;
        ASSERT_FALSE(Start(flo, {Import(3), Select(1, band), Export(2, 1)}));
        // All three bands are supplied although one is exported; the other two must not show up in
        // the result.
        for (std::uint8_t b = 0; b < 3; b++)
            ASSERT_FALSE(Send(flo, 1, b, planes[b]));
        EXPECT_TRUE(Fetch(flo, 3, 0) == planes[band]);
    }
}

// The code depends on the kind of mistake. Band 3 can exist in no image and is a bad value; band 1
// is a good number that a one-band image lacks, so it is a mismatch. A combination also fails when
// a source has three bands or when floats are mixed with bytes.
TEST_P(XieBandTest, ElementChecksAreRefused) {
    struct Case {
        std::vector<wirexie::Element> list;
        int code;
    };
    wirexie::Element longSelect = Select(1, 0);
    // Element works out its length from what was put, so the length field is true to the data and
    // the element is simply one word too long for its type.
    longSelect.U32(0);
    const Case cases[] = {
        {{Import(3), Select(1, 3), Export(2, 1)}, Value},
        {{Import(1), Select(1, 1), Export(2, 1)}, Match},
        {{Import(3), Import(1), Import(1), Combine(1, 2, 3), Export(4, 3)}, Match},
        {{Import(1), Import(1), Combine(1, 0, 2), Export(3, 3)}, Source},
        {{Import(1), Import(1), Cast(1), Combine(1, 2, 3), Export(4, 3)}, Match},
        {{Import(3), longSelect, Export(2, 1)}, Length},
    };
    std::uint32_t flo = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        ExpectFloError(Start(++flo, c.list), c.code);
    }
}

TEST_P(XieBandTest, HardClipPassesOrClampsBytes) {
    Bytes data = Random(16);
    Bytes clamped = data;
    // With 8 levels the highest value is 7, so 9 becomes 7 while 3 stays. With 16 or 256 levels
    // every value of the source fits and nothing changes.
    for (auto& v : clamped)
        v = std::min<std::uint8_t>(v, 7);
    // want is a reference, so data and clamped have to outlive the cases.
    struct Case {
        std::uint32_t levels;
        const Bytes& want;
    };
    const Case cases[] = {{256, data}, {16, data}, {8, clamped}};
    std::uint32_t flo = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels");
        ASSERT_FALSE(Start(++flo, {Import(1, 16), HardClip(1, c.levels), Export(2, 1)}));
        ASSERT_FALSE(Send(flo, 1, 0, data));
        EXPECT_TRUE(Fetch(flo, 3, 0) == c.want);
    }
}

// Bytes become floats and are clipped back to 256 levels. Whole numbers from 0 to 255 are exact in
// a float, so the result must equal the source in every byte.
TEST_P(XieBandTest, UnconstrainedAndClippedBackIsTheSource) {
    Bytes data = Random();
    ASSERT_FALSE(Start(30, {Import(1), Cast(1), HardClip(2, 256), Export(3, 1)}));
    ASSERT_FALSE(Send(30, 1, 0, data));
    EXPECT_TRUE(Fetch(30, 4, 0) == data);
}

TEST_P(XieBandTest, ConstrainChecksAreRefused) {
    // Technique 0: the group has no default.
    auto e = Start(40, {Import(1), HardClip(1, 256, 0), Export(2, 1)});
    ExpectFloError(e, Technique);
    ASSERT_TRUE(e);
    // The technique error also names the group it was looking in; group 4 is the one Constrain's
    // techniques belong to.
    EXPECT_EQ(e->U8(TechniqueGroupAt), 4);
    // The three refusals that follow differ in cause: too many levels for one band, a single
    // level, and a source tag of 0.
    ExpectFloError(Start(42, {Import(3), HardClip(1, 65537, 4, 256), Export(2, 3)}), Value);
    ExpectFloError(Start(43, {Import(1), HardClip(1, 1), Export(2, 1)}), Match);
    ExpectFloError(Start(44, {Import(1), Cast(0), Export(2, 1)}), Source);
}

// The fixed-point scale, as the server must compute it: slope and offset
// in 32 bits, wrapping.
std::uint8_t FixedScale(std::uint32_t v, std::int32_t lo, std::int32_t hi, std::uint32_t oL,
                        std::uint32_t oH) {
    // The slope has 22 fraction bits and is cut towards zero. For 0..255 onto 0..15 it is 15 *
    // 2^22 / 255 = 246723.
    std::int32_t k = static_cast<std::int32_t>(static_cast<double>((oH - oL) << 22) / (hi - lo));
    // The last term is one half in this format, so the shift rounds instead of cutting. For 128
    // the product is 31580544, which alone would shift down to 7; with the half added it gives 8.
    std::uint32_t b =
        (oL << 22) - static_cast<std::uint32_t>(lo) * static_cast<std::uint32_t>(k) + (1u << 21);
    auto ulo = static_cast<std::uint32_t>(lo), uhi = static_cast<std::uint32_t>(hi);
    std::uint32_t scaled = (b + static_cast<std::uint32_t>(k) * v) >> 22;
    // Values outside the input range take the end values. With a falling slope lo is the larger
    // bound, so the comparisons swap: for 200..100 onto 0..15, an input of 250 gives 0 and 50
    // gives 15.
    std::uint32_t r = k >= 0 ? (v >= uhi  ? oH
                                : v > ulo ? scaled
                                          : oL)
                             : (v >= ulo  ? oL
                                : v > uhi ? scaled
                                          : oH);
    return static_cast<std::uint8_t>(r);
}

TEST_P(XieBandTest, ClipScaleMapsBytesRisingAndFalling) {
    Bytes data = Random();
    // Fixed inputs at known places: one in the middle, the extremes, and two outside the range
    // 200..100. The checks at the end rely on these positions.
    data[0] = 128, data[1] = 255, data[2] = 250, data[3] = 50, data[4] = 0;
    struct Case {
        float lo, hi;
    };
    std::uint32_t flo = 50;
    for (const Case c : {Case{0, 255}, Case{200, 100}}) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        ASSERT_FALSE(Start(++flo, {Import(1), ClipScale(1, 16, c.lo, c.hi, 0, 15), Export(2, 1)}));
        ASSERT_FALSE(Send(flo, 1, 0, data));
        Bytes want(data.size());
        for (std::size_t i = 0; i < data.size(); i++)
            want[i] = FixedScale(data[i], static_cast<std::int32_t>(c.lo),
                                 static_cast<std::int32_t>(c.hi), 0, 15);
        Bytes got = Fetch(flo, 3, 0);
        ASSERT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == want);
        // These expected numbers do not come from FixedScale, so they would catch a mistake made
        // alike in the helper and in the server.
        if (c.lo < c.hi) {
            EXPECT_EQ(got[0], 8);
            EXPECT_EQ(got[1], 15);
        } else {
            EXPECT_EQ(got[2], 0);
            EXPECT_EQ(got[3], 15);
        }
    }
}

// The output range runs backwards, from 1 to 0, which turns each bit over. The source of the scale
// has two levels, so it arrives as bits and not as bytes.
TEST_P(XieBandTest, ClipScaleInvertsABitSource) {
    Bytes data = Random(2);
    Bytes inverted = data;
    for (auto& v : inverted)
        v = static_cast<std::uint8_t>(1 - v);
    // Bytes to bits and, after the scale, back to bytes for the export.
    ASSERT_FALSE(Start(60, {Import(1), HardClip(1, 2), ClipScale(2, 2, 0, 1, 1, 0),
                            HardClip(3, 256), Export(4, 1)}));
    ASSERT_FALSE(Send(60, 1, 0, data));
    EXPECT_TRUE(Fetch(60, 5, 0) == inverted);
}

TEST_P(XieBandTest, ClipScaleParametersAreChecked) {
    struct Case {
        wirexie::Element scale;
        const char* why;
    };
    // Eleven words are one short of the twelve the technique takes, 7..7 has no width to divide
    // by, and 16 levels end at 15, so an output of 16 does not fit.
    const Case cases[] = {
        {ClipScale(1, 256, 0, 255, 0, 255, 11), "eleven words"},
        {ClipScale(1, 256, 7, 7, 0, 255), "empty input range"},
        {ClipScale(1, 16, 0, 255, 0, 16), "output past the levels"},
    };
    std::uint32_t flo = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto e = Start(++flo, {Import(1), c.scale, Export(2, 1)});
        // Bad parameters are reported as a technique error, not as a length or value error of the
        // element.
        ExpectFloError(e, Technique);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->U8(TechniqueGroupAt), 4);
    }
}

TEST_P(XieBandTest, MonadicBlendTruncatesAndKeepsTheLowBits) {
    Bytes data = Random();
    struct Case {
        float alphaConst, constant;
        int want; // -1: the source
    };
    // Results are not clamped: 300 keeps its low byte, -3 wraps; past 64
    // bits the value saturates first.
    constexpr float inf = std::numeric_limits<float>::infinity();
    // An alphaConst of 0 keeps the source and 1 gives the constant. 17.9 is cut to 17, 300 leaves
    // 44, and -3 becomes 256 - 3 = 253. Infinity saturates to the largest 64-bit integer, whose
    // low byte is 0xFF, and minus infinity to the smallest, whose low byte is 0.
    const Case cases[] = {{0, 99, -1},  {1, 17.9f, 17}, {1, 300, 300 & 0xFF},
                          {1, -3, 253}, {1, inf, 0xFF}, {1, -inf, 0}};
    std::uint32_t flo = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alphaConst << " of " << c.constant);
        ASSERT_FALSE(
            Start(++flo, {Import(1),
                          Blend({.src1 = 1, .alphaConst = c.alphaConst, .constant = c.constant}),
                          Export(2, 1)}));
        ASSERT_FALSE(Send(flo, 1, 0, data));
        Bytes want = c.want < 0 ? data : Bytes(data.size(), static_cast<std::uint8_t>(c.want));
        EXPECT_TRUE(Fetch(flo, 3, 0) == want);
    }
}

TEST_P(XieBandTest, AlphaImageMixesTwoSources) {
    Bytes s1 = Random(), s2 = Random(), a = Random();
    ASSERT_FALSE(
        Start(90, {Import(1), Import(1), Import(1),
                   Blend({.src1 = 1, .src2 = 2, .alpha = 3, .alphaConst = 255}), Export(4, 1)}));
    for (std::uint16_t tag = 1; tag <= 3; tag++)
        ASSERT_FALSE(Send(90, tag, 0, tag == 1 ? s1 : tag == 2 ? s2 : a));
    Bytes want(s1.size());
    // alphaConst is the value of the alpha image that counts as 1. Alpha 255 therefore gives the
    // second source, and alpha 0 gives the first.
    const float f = 1.0f / 255.0f;
    for (std::size_t i = 0; i < want.size(); i++) {
        float fa = f * static_cast<float>(a[i]);
        // The comparison is exact, so the grouping and the float type of these operations matter:
        // another order can round differently and change the truncated byte.
        want[i] = static_cast<std::uint8_t>(fa * static_cast<float>(s2[i]) +
                                            (1.0f - fa) * static_cast<float>(s1[i]));
    }
    EXPECT_TRUE(Fetch(90, 5, 0) == want);
}

// The source has three bands and the alpha image one, whose values must be used for every band.
TEST_P(XieBandTest, OneAlphaBandServesThreeBands) {
    Bytes data[3] = {Random(), Random(), Random()};
    Bytes a = Random();
    ASSERT_FALSE(Start(93, {Import(3), Import(1),
                            Blend({.src1 = 1, .alpha = 2, .alphaConst = 255, .constant = 100}),
                            Export(3, 3)}));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(93, 1, b, data[b]));
    ASSERT_FALSE(Send(93, 2, 0, a));
    // The constant is divided by 255 beforehand and then multiplied by the raw alpha value. This
    // rounds differently from scaling alpha first, so the two factors are kept apart.
    const float f = 1.0f / 255.0f, k2 = static_cast<float>(100.0 / 255.0);
    for (std::uint8_t b = 0; b < 3; b++) {
        Bytes want(a.size());
        for (std::size_t i = 0; i < want.size(); i++) {
            float av = static_cast<float>(a[i]);
            want[i] = static_cast<std::uint8_t>((1.0f - av * f) * static_cast<float>(data[b][i]) +
                                                av * k2);
        }
        EXPECT_TRUE(Fetch(93, 4, b) == want) << "band " << int{b};
    }
}

TEST_P(XieBandTest, DyadicBlendStopsAtTheNarrowerSource) {
    constexpr std::uint32_t narrow = 20;
    Bytes s1 = Random(), s2 = Random(256, narrow);
    ASSERT_FALSE(Start(91, {Import(1), Import(1, 256, narrow),
                            Blend({.src1 = 1, .src2 = 2, .alphaConst = 0.25f}), Export(3, 1)}));
    ASSERT_FALSE(Send(91, 1, 0, s1));
    ASSERT_FALSE(Send(91, 2, 0, s2));
    // Starting from the first source covers columns 20 to 31, which the narrower image does not
    // reach and which must pass unchanged.
    Bytes want = s1;
    // The two images have different line lengths, hence the two indexes. An alpha of 0.25 weights
    // the second source: 100 from it and 200 from the first give 25 + 150 = 175.
    for (std::uint32_t y = 0; y < H; y++)
        for (std::uint32_t x = 0; x < narrow; x++)
            want[y * W + x] =
                static_cast<std::uint8_t>(0.25f * s2[y * narrow + x] + 0.75f * s1[y * W + x]);
    EXPECT_TRUE(Fetch(91, 4, 0) == want);
}

TEST_P(XieBandTest, BlendInsideAControlPlane) {
    Bytes data = Random(), plane = Random(2);
    // Three bands, two of them selected, share the one plane.
    ASSERT_FALSE(
        Start(92, {Import(3), Import(1), HardClip(2, 2),
                   Blend({.src1 = 1, .domain = 3, .constant = 200, .mask = 5}), Export(4, 3)}));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(92, 1, b, data));
    ASSERT_FALSE(Send(92, 2, 0, plane));
    // Mask 5 has bits 0 and 2 set, so bands 0 and 2 become 200 where the plane is 1, and band 1
    // stays as it was everywhere.
    Bytes inside = data;
    for (std::size_t i = 0; i < data.size(); i++)
        if (plane[i]) inside[i] = 200;
    EXPECT_TRUE(Fetch(92, 5, 0) == inside);
    EXPECT_TRUE(Fetch(92, 5, 1) == data);
    EXPECT_TRUE(Fetch(92, 5, 2) == inside);
}

TEST_P(XieBandTest, BlendChecksAreRefused) {
    struct Case {
        std::vector<wirexie::Element> list;
        int code;
    };
    // An alphaConst above 1 is a bad value, and so is 0 together with an alpha image, which is
    // scaled by dividing by it. A one-bit source does not match when a band is selected; with no
    // band selected the same source gives Implementation instead.
    const Case cases[] = {
        {{Import(1), Blend({.src1 = 1, .alphaConst = 1.5f}), Export(2, 1)}, Value},
        {{Import(1), Import(1), Blend({.src1 = 1, .alpha = 2, .alphaConst = 0}), Export(3, 1)},
         Value},
        // A three-band alpha image: only one band would ever be read.
        {{Import(1), Import(3), Blend({.src1 = 1, .alpha = 2}), Export(3, 1)}, Match},
        {{Import(1), HardClip(1, 2), Blend({.src1 = 2}), Export(3, 1)}, Match},
        {{Import(1), HardClip(1, 2), Blend({.src1 = 2, .mask = 0}), Export(3, 1)}, Implementation},
        {{Import(1), Blend({.src1 = 0}), Export(2, 1)}, Source},
    };
    std::uint32_t flo = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        ExpectFloError(Start(++flo, c.list), c.code);
    }
}

TEST_P(XieBandTest, HardClipOfFloats) {
    struct Case {
        float v;
        std::uint32_t levels;
        std::uint8_t want;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Unlike a blend of bytes, this clamps: 300 gives 255 and -3.2 gives 0. Fractions are cut, so
    // 0.99 into two levels is 0 and 1.0 is 1.
    const Case cases[] = {{-3.2f, 256, 0}, {17.9f, 256, 17}, {300.0f, 256, 255}, {0.99f, 2, 0},
                          {1.0f, 2, 1},    {inf, 256, 255},  {-inf, 256, 0}};
    Bytes data = Random();
    std::uint32_t flo = 110;
    for (const Case& c : cases) {
        // Infinity times nothing in a second Blend makes NaN.
        for (bool nan : {false, true}) {
            // The second Blend weights its source with 1 - 1 = 0. Infinity times 0 is NaN, but a
            // finite value times 0 is just 0, so finite cases have nothing to show here.
            if (nan && std::isfinite(c.v)) continue;
            SCOPED_TRACE(testing::Message() << c.v << " into " << c.levels << (nan ? " NaN" : ""));
            // The float made by Blend; one bit is widened again for the
            // export.
            ASSERT_FALSE(Start(++flo, {Import(1), Cast(1), Blend({.src1 = 2, .constant = c.v}),
                                       Blend({.src1 = 3, .alphaConst = nan ? 1.0f : 0.0f}),
                                       HardClip(4, c.levels), HardClip(5, 256), Export(6, 1)}));
            ASSERT_FALSE(Send(flo, 1, 0, data));
            // The first Blend replaces each pixel by the constant, so the result is uniform
            // whatever data was sent. NaN has to come out as 0.
            EXPECT_TRUE(Fetch(flo, 7, 0) == Bytes(data.size(), nan ? 0 : c.want));
        }
    }
}

// The fixed-point sum of three bytes: products with 6 fraction bits
// truncated, clamped into the levels.
std::uint8_t FixedSum(const std::array<float, 3>& c, const std::uint8_t* v, std::uint32_t levels) {
    std::int64_t f = 0;
    // Each product is cut to 6 fraction bits before it is added. For three bytes of 255 with the
    // luminance weights, 4879 + 9579 + 1860 = 16318, and 16318 >> 6 is 254, not 255.
    for (int k = 0; k < 3; k++)
        f += static_cast<std::int64_t>(static_cast<double>(c[k]) * (v[k] * 64.0));
    if (f < 0) return 0;
    // The limit is compared in the same fixed-point scale; for 256 levels it is 256 * 64 = 16384.
    if (f >= std::int64_t{levels} * 64) return static_cast<std::uint8_t>(levels - 1);
    return static_cast<std::uint8_t>(f >> 6);
}

TEST_P(XieBandTest, BandExtractSumsBands) {
    struct Case {
        std::array<float, 3> c;
        std::uint32_t srcLevels;
        const char* why;
    };
    // With 64 levels the weights 1, 1, 2 reach at most 63 * 4 = 252, so that case does not clamp.
    // The weights 1, -1, 0 go below zero wherever the second band is larger.
    const Case cases[] = {
        {{0.299f, 0.587f, 0.114f}, 256, "luminance, truncated"},
        {{1, 1, 2}, 64, "shifts, four pixels a word"},
        {{1, -1, 0}, 256, "negative sums clamp at 0"},
    };
    std::uint32_t flo = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes planes[3] = {Random(c.srcLevels), Random(c.srcLevels), Random(c.srcLevels)};
        ASSERT_FALSE(Start(++flo, {Import(3, c.srcLevels), Extract(1, 256, 0, c.c), Export(2, 1)}));
        for (std::uint8_t b = 0; b < 3; b++)
            ASSERT_FALSE(Send(flo, 1, b, planes[b]));
        Bytes want(planes[0].size());
        for (std::size_t i = 0; i < want.size(); i++) {
            // Gathers one pixel across the three planes, in band order, to match the coefficients.
            const std::uint8_t v[3] = {planes[0][i], planes[1][i], planes[2][i]};
            want[i] = FixedSum(c.c, v, 256);
        }
        EXPECT_TRUE(Fetch(flo, 3, 0) == want);
    }
}

TEST_P(XieBandTest, BandExtractOfNoBandIsTheBias) {
    struct Case {
        float bias;
        bool mixed; // a bit band among bytes: no whole-line routine
        std::uint8_t want;
    };
    // All coefficients are 0, so the source bytes cannot matter and the whole image equals the
    // bias, clamped to the levels: 300 gives 255 and -5 gives 0.
    const Case cases[] = {{77, false, 77}, {77, true, 77}, {300, true, 255}, {-5, true, 0}};
    std::uint32_t flo = 130;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bias << (c.mixed ? " mixed" : ""));
        ++flo;
        if (c.mixed) {
            // The same byte image serves as bands 0 and 2, with the one-bit image between them.
            // The flo therefore has two imports to fill, and the export is tag 6.
            ASSERT_FALSE(Start(flo, {Import(1), Import(1), HardClip(2, 2), Combine(1, 3, 1),
                                     Extract(4, 256, c.bias, {0, 0, 0}), Export(5, 1)}));
            ASSERT_FALSE(Send(flo, 2, 0, Random(2)));
            ASSERT_FALSE(Send(flo, 1, 0, Random()));
            EXPECT_TRUE(Fetch(flo, 6, 0) == Bytes(std::size_t{W} * H, c.want));
        } else {
            ASSERT_FALSE(Start(flo, {Import(3), Extract(1, 256, c.bias, {0, 0, 0}), Export(2, 1)}));
            for (std::uint8_t b = 0; b < 3; b++)
                ASSERT_FALSE(Send(flo, 1, b, Random()));
            EXPECT_TRUE(Fetch(flo, 3, 0) == Bytes(std::size_t{W} * H, c.want));
        }
    }
}

TEST_P(XieBandTest, BandExtractOfFloats) {
    Bytes planes[3] = {Random(), Random(), Random()};
    const std::array<float, 3> c = {0.5f, 0.25f, 0.25f};
    // The extraction works on floats and asks for 0 levels; the clip after it brings the sum back
    // to bytes.
    ASSERT_FALSE(
        Start(140, {Import(3), Cast(1), Extract(2, 0, 1.0f, c), HardClip(3, 256), Export(4, 1)}));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(140, 1, b, planes[b]));
    Bytes want(planes[0].size());
    for (std::size_t i = 0; i < want.size(); i++) {
        // The weights are powers of two, so products and sums of bytes are exact in a float and
        // the order of adding cannot change the result.
        float v = float(planes[2][i]) * c[2] + float(planes[1][i]) * c[1] +
                  float(planes[0][i]) * c[0] + 1.0f;
        // Three bytes of 255 sum to 255, and the bias makes that 256, which does not fit a byte
        // and must be clipped before the cast.
        want[i] = static_cast<std::uint8_t>(std::min(v, 255.0f));
    }
    EXPECT_TRUE(Fetch(140, 5, 0) == want);
}

TEST_P(XieBandTest, BandExtractChecksAreRefused) {
    wirexie::Element longExtract = Extract(1, 256, 0, {1, 1, 1});
    longExtract.U32(0);
    struct Case {
        std::vector<wirexie::Element> list;
        int code;
    };
    // Coefficients far out of range are refused with either sign. A one-band source and an output
    // of one level are both mismatches, a source tag of 0 is a source error, and the extra word is
    // a length error.
    const Case cases[] = {
        {{Import(3), Extract(1, 256, 0, {200000, 0, 0}), Export(2, 1)}, Value},
        {{Import(3), Extract(1, 256, 0, {-200000, 0, 0}), Export(2, 1)}, Value},
        {{Import(1), Extract(1, 256, 0, {1, 1, 1}), Export(2, 1)}, Match},
        {{Import(3), Extract(1, 1, 0, {1, 1, 1}), Export(2, 1)}, Match},
        {{Import(3), Extract(0, 256, 0, {1, 1, 1}), Export(2, 1)}, Source},
        {{Import(3), longExtract, Export(2, 1)}, Length},
    };
    std::uint32_t flo = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        ExpectFloError(Start(++flo, c.list), c.code);
    }
}

// The numbers inside elements are swapped as well as those in the request headers, so both byte
// orders are needed to cover them.
INSTANTIATE_TEST_SUITE_P(BothOrders, XieBandTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
