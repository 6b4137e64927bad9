// ConvertFromRGB and ConvertToRGB over the wire, in both byte orders: byte
// images into YCbCr and YCC and back, floating-point images through the CIE
// spaces with and without white adjustment and clipping, against
// references worked out here in double precision, and the refusals of the
// element and technique checks.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "xie.h"
#include "xie_layout.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;
using xielayout::LS;

constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                       GetClientData = 23;
// Added to the extension's error base from Query, so that ExpectFloError can recognise a flo error
// wherever the server has placed the extension's codes.
constexpr std::uint8_t FloErrorOffset = 6;
constexpr std::uint16_t ICPhoto = 2, BandCombine = 10, Constrain = 15, FromRGB = 17, ToRGB = 19,
                        Unconstrain = 28, ECPhoto = 31;
// Codes found in byte 11 of a flo error. TechniqueGroupAt below is the byte that tells which kind
// of technique was refused, and it is compared just for Technique errors.
constexpr std::uint8_t Length = 10, Match = 12, Technique = 17;
constexpr std::uint8_t TechniqueGroupAt = 24;
constexpr std::uint16_t CIELab = 2, CIEXYZ = 4, YCbCr = 6, YCC = 8;
constexpr std::uint16_t Single = 2, Triple = 3;
constexpr std::uint32_t W = 24, H = 5;

using Rgb = std::array<double, 3>;

// The parameters of one CIE conversion. The matrix goes from RGB to the space under FromRGB and
// from the space to RGB under ToRGB; point is a vector so that a case can send too few or too many
// words.
struct Cie {
    std::array<float, 9> m;
    std::uint16_t white = 0; // 0, NONE or CIELAB-SHIFT
    std::vector<float> point = {};
    std::uint16_t gamut = 0;
    // Only the declared length of the gamut parameters. ConvertCie appends no words for it, so a
    // value other than 0 is there to provoke a refusal.
    std::uint16_t gamutWords = 0;
};

// The parameters of one YCbCr or YCC conversion. ConvertLuma sends bias for YCbCr and scale for
// YCC, never both. The bias of 128 puts zero chroma near the middle of a 256-level band.
struct Luma {
    std::array<std::uint32_t, 3> levels = {256, 256, 256};
    std::array<float, 3> luma = {0.299f, 0.587f, 0.114f};
    std::array<float, 3> bias = {0, 128, 128};
    float scale = 1; // YCC
    std::uint16_t gamut = 0;
};

class XieColorTest : public wiretest::ServerSuite {
  protected:
    // The order matters: Req needs the codes from Query, and Start, Send and Fetch name the
    // photospace created last. Do hands back an error if there was one, so an empty result means
    // success.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    // Elements are built in the byte order of the test parameter, the same order as the request
    // that will carry them.
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    // Floats travel as the bit pattern of a 32-bit IEEE single, so U32 can write them in either
    // byte order.
    static std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }
    // Bytes of W x H (or width) in one band, or three kept in planes.
    wirexie::Element Import(unsigned bands, std::uint32_t width = W) const {
        wirexie::Element e = Element(ICPhoto);
        e.U8(0).U8(bands == 3 ? 2 : 1).U16(0);
        // Width, height and levels each take three slots, and the slots of absent bands are zero.
        // One band gives 24 0 0, 5 0 0, 256 0 0.
        for (std::uint32_t v : {width, H, 256u})
            for (unsigned b = 0; b < 3; b++)
                e.U32(b < bands ? v : 0);
        if (bands == 1) {
            // The second number is the length of the technique parameters in four-byte words: 2
            // for the 8 bytes here, 4 for the 16 bytes in the other branch. Change the bytes and
            // the length has to follow.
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
    // As in the other builders, src is the place of the source element in the list, counted from
    // 1.
    wirexie::Element Export(std::uint16_t src) const {
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0).U16(Triple).U16(3);
        for (std::uint8_t v :
             std::initializer_list<std::uint8_t>{8, 8, 8, LS, 0, 0, 0, LS, LS, 2, 0, 0})
            e.U8(v);
        return e;
    }
    // Bytes become floats here with their values kept, so 255 arrives at the next element as 255.0
    // and not as 1.0.
    wirexie::Element Cast(std::uint16_t src) const {
        wirexie::Element e = Element(Unconstrain);
        e.U16(src).U16(0);
        return e;
    }
    // Band 0 has its own level count so that a test can make it shallower than the other two.
    wirexie::Element HardClip(std::uint16_t src, std::uint32_t levels0,
                              std::uint32_t levels = 256) const {
        wirexie::Element e = Element(Constrain);
        e.U16(src).U16(0).U32(levels0).U32(levels).U32(levels).U16(4).U16(0);
        return e;
    }
    wirexie::Element Combine(std::uint16_t a, std::uint16_t b, std::uint16_t c) const {
        wirexie::Element e = Element(BandCombine);
        e.U16(a).U16(b).U16(c).U16(0);
        return e;
    }
    // The header with the parameter words it declares.
    wirexie::Element Head(std::uint16_t type, std::uint16_t src, std::uint16_t space,
                          std::uint16_t words) const {
        // The word count is taken on trust from the caller. A case can therefore declare 9 words
        // and append 2, or declare none at all.
        wirexie::Element e = Element(type);
        e.U16(src).U16(0).U16(space).U16(words);
        return e;
    }
    wirexie::Element ConvertCie(std::uint16_t type, std::uint16_t src, std::uint16_t space,
                                const Cie& c, std::optional<std::uint16_t> whiteWords = {}) const {
        // ToRGB carries one more word than FromRGB, for the gamut technique and its length.
        bool to = type == ToRGB;
        auto n = static_cast<std::uint16_t>(c.point.size());
        // Nine matrix words, one for the white technique and its length, one for gamut when going
        // to RGB, then the white point. ToRGB with a three-word point declares 10 + 1 + 3 = 14.
        wirexie::Element e = Head(type, src, space, static_cast<std::uint16_t>(10 + to + n));
        for (float v : c.m)
            e.U32(Bits(v));
        // whiteWords changes only the length declared for the white point. The total in the header
        // still counts the words really sent, so the two can be made to disagree.
        e.U16(c.white).U16(whiteWords.value_or(n));
        if (to) e.U16(c.gamut).U16(c.gamutWords);
        // The white point comes after the gamut word, not straight after its own technique and
        // length.
        for (float v : c.point)
            e.U32(Bits(v));
        return e;
    }
    wirexie::Element ConvertLuma(std::uint16_t type, std::uint16_t src, std::uint16_t space,
                                 const Luma& l, int extraWords = 0) const {
        bool to = type == ToRGB;
        // Three levels and three luma weights, then three biases for YCbCr or one scale for YCC: 9
        // or 7 words. ToRGB adds its gamut word, and extraWords pads with zeros that the total
        // does count.
        int words = (space == YCbCr ? 9 : 7) + to + extraWords;
        wirexie::Element e = Head(type, src, space, static_cast<std::uint16_t>(words));
        for (std::uint32_t v : l.levels)
            e.U32(v);
        for (float v : l.luma)
            e.U32(Bits(v));
        if (space == YCbCr)
            for (float v : l.bias)
                e.U32(Bits(v));
        else
            e.U32(Bits(l.scale));
        if (to) e.U16(l.gamut).U16(0);
        for (int i = 0; i < extraWords; i++)
            e.U32(0);
        return e;
    }
    // Returns the error, if any, that answers the request. A refused flo shows up here, before any
    // image data is sent, which is what ChecksAreRefused relies on.
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size()));
        r.Put8(1).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, std::uint8_t band,
                                      const Bytes& data) {
        wire::Request r = Req(PutClientData);
        r.Put32(space_).Put32(flo).Put16(tag).Put8(1).Put8(band);
        // The length is that of the data alone; the padding which rounds the request up to whole
        // words is not counted.
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return a_.Do(r);
    }
    // Collects one band over as many replies as it takes. The limit on rounds makes a flo that
    // never finishes end in a failed comparison and not in an endless loop.
    Bytes Fetch(std::uint32_t flo, std::uint16_t tag, std::uint8_t band) {
        Bytes out;
        for (int round = 0; round < 1000; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(1 << 16).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = a_.Ask(r);
            // EXPECT with a break, because gtest's ASSERT macros return without a value and cannot
            // be used in a function that returns Bytes.
            EXPECT_TRUE(a.reply);
            if (!a.reply) break;
            std::uint8_t state = a.reply->U8(1);
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            // n leaves out padding at the end of the reply, and the minimum keeps the copy inside
            // extra if n claims more than arrived.
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            // State 3 ends the loop only once a reply brings no bytes; until then there may be
            // more to collect.
            if (state == 1 || (state == 3 && n == 0)) break;
        }
        return out;
    }
    // Runs a flo whose element 1 imports three planes (or whose elements
    // 1 to 3 import one each) and whose last element exports three bands.
    std::array<Bytes, 3> Run(std::uint32_t flo, const std::vector<wirexie::Element>& list,
                             const std::array<Bytes, 3>& planes, bool separate = false) {
        // The flo has to be started before it can take data, and all three bands are sent before
        // the first is fetched.
        EXPECT_FALSE(Start(flo, list));
        // With separate set, plane b goes to band 0 of element b + 1; otherwise it goes to band b
        // of element 1.
        for (std::uint8_t b = 0; b < 3; b++)
            EXPECT_FALSE(Send(flo, separate ? b + 1 : 1, separate ? 0 : b, planes[b]));
        auto tag = static_cast<std::uint16_t>(list.size());
        // The export is the last element, so its tag is the length of the list. A braced list is
        // evaluated left to right, so the bands are fetched in order.
        return {Fetch(flo, tag, 0), Fetch(flo, tag, 1), Fetch(flo, tag, 2)};
    }
    // A group of -1 skips the technique byte, for Length and Match errors.
    void ExpectFloError(const std::optional<wire::Message>& e, int code, int group = -1) const {
        ASSERT_TRUE(e) << "no flo error " << code;
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
        if (group >= 0) {
            EXPECT_EQ(e->U8(TechniqueGroupAt), group);
        }
    }
    std::array<Bytes, 3> Planes(unsigned levels = 256) {
        std::array<Bytes, 3> p;
        for (auto& b : p) {
            b.resize(std::size_t{W} * H);
            // Values run from 0 to levels - 1. The generator has a fixed seed and gtest builds a
            // new fixture for each test, so a failing pixel comes back on the next run.
            for (auto& v : b)
                v = static_cast<std::uint8_t>(rng_() % levels);
        }
        return p;
    }
    // Every pixel within one of the reference.
    template <typename Ref>
    void ExpectNear(const std::array<Bytes, 3>& got, const std::array<Bytes, 3>& in, Ref ref) {
        // Sizes are checked first, since the loop below indexes got by positions in the input.
        for (int b = 0; b < 3; b++)
            ASSERT_EQ(got[b].size(), in[0].size()) << "band " << b;
        int bad = 0;
        // The limit is looked at once per pixel while bad counts bands, so at most 4 + 3 = 7
        // mismatches are reported.
        for (std::size_t i = 0; i < in[0].size() && bad < 5; i++) {
            Rgb want = ref(Rgb{double(in[0][i]), double(in[1][i]), double(in[2][i])});
            for (int b = 0; b < 3; b++)
                if (std::abs(got[b][i] - want[b]) > 1) {
                    // The cast to int prints the byte as a number and not as a character.
                    ADD_FAILURE() << "pixel " << i << " band " << b << ": " << int{got[b][i]}
                                  << " for " << want[b];
                    bad++;
                }
        }
    }

    std::mt19937 rng_{94};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

// A fixed-point result: rounded, within 0 .. top.
double Fixed(double v, double top) {
    // Halves round upwards, and the clamp comes after rounding: 255.5 becomes 256 and then 255,
    // while -0.5 becomes 0.
    return std::clamp(std::floor(v + 0.5), 0.0, top);
}

// HARD-CLIP of a float into a byte.
double Clipped(double v) {
    // Drops the fraction where Fixed would round: 1.9 gives 1, 300 gives 255 and anything negative
    // gives 0.
    return v > 0 ? std::min(std::floor(v), 255.0) : 0;
}

// in holds the level count of each input band, so bands of different depth are brought to 0 .. 1
// separately. Pure red with the default luma has y = 0.299, giving 76, and cr = 0.5, giving 255 *
// 0.5 + 128 = 255.5, which Fixed brings to 255.
Rgb YCbCrFromRgb(const Luma& l, const Rgb& v, const std::array<double, 3>& in) {
    // The upper limit keeps 1 - lb and 1 - lr, the divisors below, at 0.01 or more.
    double lr = std::clamp<double>(l.luma[0], 0.01, 0.99),
           lg = std::clamp<double>(l.luma[1], 0.01, 0.99),
           lb = std::clamp<double>(l.luma[2], 0.01, 0.99);
    double r = v[0] / (in[0] - 1), g = v[1] / (in[1] - 1), b = v[2] / (in[2] - 1);
    double y = lr * r + lg * g + lb * b;
    double cb = 0.5 * (b - lr * r - lg * g - lb * b) / (1 - lb);
    double cr = 0.5 * (r - lr * r - lg * g - lb * b) / (1 - lr);
    const double c[3] = {y, cb, cr};
    Rgb out;
    for (int i = 0; i < 3; i++)
        out[i] = Fixed((l.levels[i] - 1.0) * c[i] + l.bias[i], l.levels[i] - 1.0);
    return out;
}

Rgb RgbFromYCbCr(const Luma& l, const Rgb& v) {
    // Only the green weight is limited, because it alone is a divisor in this direction.
    double lr = l.luma[0], lg = std::clamp<double>(l.luma[1], 0.01, 0.99), lb = l.luma[2];
    double y = (v[0] - l.bias[0]) / (l.levels[0] - 1.0),
           cb = (v[1] - l.bias[1]) / (l.levels[1] - 1.0),
           cr = (v[2] - l.bias[2]) / (l.levels[2] - 1.0);
    // Red and blue come straight from their differences to y. Green is what remains when y = lr *
    // r + lg * g + lb * b is solved for it, so it needs both of them first.
    double r = y + (2 - 2 * lr) * cr, b = y + (2 - 2 * lb) * cb;
    double g = (y - lr * r - lb * b) / lg;
    return {Fixed(255 * r, 255), Fixed(255 * g, 255), Fixed(255 * b, 255)};
}

// The offsets are fractions of each band's own range. A grey, where b and r equal y, gives 0.612 *
// 255 = 156 at 256 levels but 0.612 * 199 = 122 at 200 levels.
Rgb YCCFromRgb(const Luma& l, const Rgb& v) {
    double lr = l.luma[0], lg = std::max<double>(l.luma[1], 0.01), lb = l.luma[2];
    double r = v[0] / 255, g = v[1] / 255, b = v[2] / 255, s = l.scale;
    double y = lr * r + lg * g + lb * b;
    double t1 = l.levels[1] - 1.0, t2 = l.levels[2] - 1.0;
    return {Fixed((l.levels[0] - 1.0) * y / s, l.levels[0] - 1.0),
            Fixed(t1 * (b - y) / (1.6327 * s) + 0.612 * t1, t1),
            Fixed(t2 * (r - y) / (1.3409 * s) + 0.5373 * t2, t2)};
}

Rgb RgbFromYCC(const Luma& l, const Rgb& v) {
    double lr = l.luma[0], lg = std::max<double>(l.luma[1], 0.01), lb = l.luma[2], s = l.scale;
    double t1 = l.levels[1] - 1.0, t2 = l.levels[2] - 1.0;
    double y = s * v[0] / (l.levels[0] - 1.0), c1 = 1.6327 * s * (v[1] - 0.612 * t1) / t1,
           c2 = 1.3409 * s * (v[2] - 0.5373 * t2) / t2;
    // c1 is b - y and c2 is r - y. Putting y + c2 and y + c1 into the luma sum and solving for
    // green gives this line.
    double g = ((1 - lr - lb) * y - lb * c1 - lr * c2) / lg;
    return {Fixed(255 * (y + c2), 255), Fixed(255 * g, 255), Fixed(255 * (y + c1), 255)};
}

TEST_P(XieColorTest, YCbCrOfBytesAndBack) {
    auto planes = Planes();
    // White and black, then whatever.
    for (auto& p : planes)
        p[0] = 255, p[1] = 0;
    const Luma l;
    auto ycc = Run(1, {Import(3), ConvertLuma(FromRGB, 1, YCbCr, l), Export(2)}, planes);
    ExpectNear(ycc, planes, [&](const Rgb& v) { return YCbCrFromRgb(l, v, {256, 256, 256}); });
    // Checked again although ExpectNear did so: an ASSERT there returns only from the helper, and
    // the lines below index the result.
    ASSERT_EQ(ycc[0].size(), planes[0].size());
    // Exact values, where ExpectNear would accept a difference of one. White has y = 1 and no
    // chroma, hence 255, 128, 128.
    EXPECT_EQ(ycc[0][0], 255);
    EXPECT_EQ(ycc[1][0], 128);
    EXPECT_EQ(ycc[2][0], 128);
    EXPECT_EQ(ycc[0][1], 0);
    auto back = Run(
        2,
        {Import(3), ConvertLuma(FromRGB, 1, YCbCr, l), ConvertLuma(ToRGB, 2, YCbCr, l), Export(3)},
        planes);
    ExpectNear(back, planes, [](const Rgb& v) { return v; });
    // The random bytes are now read as YCbCr, so triples outside RGB occur and test the clamping:
    // 0, 128, 0 gives a red of 1.402 * -128 / 255, about -0.70, which must come out as 0.
    auto direct = Run(3, {Import(3), ConvertLuma(ToRGB, 1, YCbCr, l), Export(2)}, planes);
    ExpectNear(direct, planes, [&](const Rgb& v) { return RgbFromYCbCr(l, v); });
    // Integer results are within their levels already: CLIP-RGB changes
    // nothing.
    Luma clip = l;
    clip.gamut = 2;
    EXPECT_TRUE(Run(4, {Import(3), ConvertLuma(ToRGB, 1, YCbCr, clip), Export(2)}, planes) ==
                direct);
}

TEST_P(XieColorTest, LumaIsKeptWithinOneHundredthOfTheEnds) {
    auto planes = Planes();
    Luma ends, inner;
    // Weights of 0 and 1 must give the very same bytes as 0.01 and 0.99, which is why the two
    // results are compared without tolerance.
    ends.luma = {0, 1, 0};
    inner.luma = {0.01f, 0.99f, 0.01f};
    auto a = Run(10, {Import(3), ConvertLuma(FromRGB, 1, YCbCr, ends), Export(2)}, planes);
    auto b = Run(11, {Import(3), ConvertLuma(FromRGB, 1, YCbCr, inner), Export(2)}, planes);
    EXPECT_TRUE(a == b);
    ExpectNear(a, planes, [&](const Rgb& v) { return YCbCrFromRgb(inner, v, {256, 256, 256}); });
}

TEST_P(XieColorTest, YCCWithItsLevelsAndScale) {
    auto planes = Planes();
    Luma l;
    // Different levels in each band, so that using one band's levels for another changes the
    // result.
    l.levels = {256, 200, 64};
    l.scale = 1.389f;
    auto got = Run(20, {Import(3), ConvertLuma(FromRGB, 1, YCC, l), Export(2)}, planes);
    ExpectNear(got, planes, [&](const Rgb& v) { return YCCFromRgb(l, v); });
    Luma to = l;
    // The imported planes are now the YCC source and have 256 levels in each band, so the levels
    // are set back to match.
    to.levels = {256, 256, 256};
    auto rgb = Run(21, {Import(3), ConvertLuma(ToRGB, 1, YCC, to), Export(2)}, planes);
    ExpectNear(rgb, planes, [&](const Rgb& v) { return RgbFromYCC(to, v); });
}

TEST_P(XieColorTest, FixedPointResultsAreClamped) {
    auto planes = Planes();
    Luma l;
    // Chroma spans -127.5 .. 127.5 before the bias. With -300 it reaches -172.5 at most, and with
    // 400 it is at least 272.5, so the two bands must be all 0 and all 255.
    l.bias = {0, -300, 400};
    auto got = Run(25, {Import(3), ConvertLuma(FromRGB, 1, YCbCr, l), Export(2)}, planes);
    EXPECT_TRUE(got[1] == Bytes(planes[0].size(), 0));
    EXPECT_TRUE(got[2] == Bytes(planes[0].size(), 255));
}

TEST_P(XieColorTest, MixedLevelsGoThroughSixteenBits) {
    auto planes = Planes();
    // Keeps band 0 within the two levels HardClip leaves it. Larger values would be clipped in the
    // flo but not in the planes the reference reads.
    for (auto& v : planes[0])
        v &= 1;
    // Band 0 one bit deep, bands 1 and 2 bytes.
    const Luma l;
    auto got = Run(30,
                   {Import(1), Import(1), Import(1), HardClip(1, 2), Combine(4, 2, 3),
                    ConvertLuma(FromRGB, 5, YCbCr, l), Export(6)},
                   planes, true);
    ExpectNear(got, planes, [&](const Rgb& v) { return YCbCrFromRgb(l, v, {2, 256, 256}); });
}

// The CIE spaces in double precision.
Rgb Apply(const std::array<double, 9>& m, const Rgb& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

std::array<double, 9> Of(const Cie& c) {
    std::array<double, 9> m;
    // Widens the singles that were sent, so the reference starts from the same rounded
    // coefficients as the server.
    for (int k = 0; k < 9; k++)
        m[k] = c.m[k];
    return m;
}

Rgb CieFromRgb(std::uint16_t space, const Cie& c, const Rgb& v) {
    std::array<double, 9> m = Of(c);
    // The row sums are the XYZ of RGB white, (1, 1, 1) times the matrix. They serve as the white
    // for Lab unless CIELAB-SHIFT supplies a point.
    Rgb white = {m[0] + m[1] + m[2], m[3] + m[4] + m[5], m[6] + m[7] + m[8]};
    bool shift = c.white == 2;
    if (shift) white = {c.point[0], c.point[1], c.point[2]};
    // Each row is divided by its white component, so white maps to (1, 1, 1). XYZ is scaled only
    // under CIELAB-SHIFT, Lab in either case.
    if (shift || space == CIELab)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                m[3 * i + j] /= white[i];
    Rgb xyz = Apply(m, v);
    if (space == CIEXYZ) return xyz;
    // Plain cube roots over the whole range, with no separate formula near zero. With the diagonal
    // matrix of the test, pixel (8, 1, 1) has roots 2, 1, 1 and gives 100, 500, 0, which clips to
    // 100, 255, 0.
    double x = std::cbrt(xyz[0]), y = std::cbrt(xyz[1]), z = std::cbrt(xyz[2]);
    return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

Rgb RgbFromCie(std::uint16_t space, const Cie& c, Rgb v) {
    std::array<double, 9> m = Of(c);
    // Ones leave the matrix as it is, which is the case of XYZ without CIELAB-SHIFT.
    Rgb white = {1, 1, 1};
    if (c.white == 2) {
        white = {c.point[0], c.point[1], c.point[2]};
    } else if (space == CIELab) {
        // The XYZ of RGB white: the inverse's row sums.
        double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
        // The adjugate over the determinant, so a Lab case without a white point needs a matrix
        // that can be inverted.
        std::array<double, 9> inv = {
            (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
        white = Apply(inv, {1, 1, 1});
    }
    // Columns are scaled here where CieFromRgb divides rows, because XYZ is now the input of the
    // matrix and not its output.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[3 * i + j] *= white[j];
    if (space == CIELab) {
        // Undoes the Lab formula: 100, 0, 0 has f = 1 and gives (1, 1, 1), which the scaled matrix
        // then takes to RGB white.
        double f = (v[0] + 16) / 116;
        v = {std::pow(f + v[1] / 500, 3), std::pow(f, 3), std::pow(f - v[2] / 200, 3)};
    }
    Rgb out = Apply(m, v);
    if (c.gamut == 2)
        for (double& o : out)
            o = std::clamp(o, 0.0, 1.0);
    return out;
}

TEST_P(XieColorTest, CieSpacesOfFloats) {
    const std::array<float, 9> m = {0.41f, 0.36f, 0.18f, 0.21f, 0.72f, 0.07f, 0.02f, 0.12f, 0.95f};
    struct Case {
        std::uint16_t type, space;
        Cie cie;
        const char* why;
    };
    // The last two cases share a matrix that yields negative values and values far above 1, and
    // differ only in the gamut technique.
    const Case cases[] = {
        {FromRGB, CIEXYZ, {m}, "XYZ, white NONE by default"},
        {FromRGB, CIEXYZ, {m, 1}, "XYZ, white NONE"},
        {FromRGB, CIEXYZ, {m, 2, {0.5f, 1.0f, 2.0f}}, "XYZ, CIELAB-SHIFT"},
        {FromRGB, CIELab, {m, 2, {242, 255, 277}}, "Lab, CIELAB-SHIFT"},
        {FromRGB, CIELab, {{0.002f, 0, 0, 0, 0.003f, 0, 0, 0, 0.001f}}, "Lab, white of the rows"},
        {ToRGB, CIEXYZ, {m}, "to RGB from XYZ"},
        {ToRGB, CIEXYZ, {m, 2, {0.5f, 1.0f, 2.0f}}, "to RGB from XYZ, CIELAB-SHIFT"},
        {ToRGB, CIELab, {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, {9, 10, 11}}, "to RGB from Lab"},
        {ToRGB, CIELab, {{0.1f, 0.02f, 0, 0.01f, 0.08f, 0.01f, 0, 0.01f, 0.12f}}, "Lab, inverse"},
        {ToRGB, CIEXYZ, {{1, -1, 0, 0.5f, 0.5f, 0, 0, 0, -1}}, "out of range passes"},
        {ToRGB, CIEXYZ, {{1, -1, 0, 0.5f, 0.5f, 0, 0, 0, -1}, 0, {}, 2}, "CLIP-RGB"},
    };
    std::uint32_t flo = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto planes = Planes();
        // The conversion gives floats, so HardClip turns them into bytes before the export.
        // Clipped does the same to the reference.
        auto got = Run(++flo,
                       {Import(3), Cast(1), ConvertCie(c.type, 2, c.space, c.cie), HardClip(3, 256),
                        Export(4)},
                       planes);
        ExpectNear(got, planes, [&](const Rgb& v) {
            Rgb o =
                c.type == FromRGB ? CieFromRgb(c.space, c.cie, v) : RgbFromCie(c.space, c.cie, v);
            return Rgb{Clipped(o[0]), Clipped(o[1]), Clipped(o[2])};
        });
        // The tolerance of ExpectNear would let a 2 through, so the limit of CLIP-RGB is checked
        // again without it.
        if (c.cie.gamut != 2) continue;
        for (const Bytes& band : got)
            EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](auto v) { return v <= 1; }));
    }
}

TEST_P(XieColorTest, CieOfBytesGivesFloats) {
    // These coefficients are exact in binary and the first row sums to 1, so a white pixel reaches
    // exactly 1 and is not lost to rounding when clipped.
    const Cie c{{0.5f, 0.25f, 0.25f, 0, 1, 0, 0, 0, 1}};
    auto planes = Planes();
    auto got =
        Run(60, {Import(3), ConvertCie(FromRGB, 1, CIEXYZ, c), HardClip(2, 2), Export(3)}, planes);
    // Fractions of the range: only white reaches 1.
    ExpectNear(got, planes, [&](const Rgb& v) {
        // Without Cast the bytes count as fractions of their range, hence the division: 255 is
        // 1.0, and 254 is just below it and clips to 0.
        Rgb o = CieFromRgb(CIEXYZ, c, {v[0] / 255, v[1] / 255, v[2] / 255});
        return Rgb{o[0] >= 1 ? 1.0 : 0.0, o[1] >= 1 ? 1.0 : 0.0, o[2] >= 1 ? 1.0 : 0.0};
    });
}

TEST_P(XieColorTest, ChecksAreRefused) {
    const std::array<float, 9> id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Luma l;
    Luma tiny = l, small = l;
    tiny.scale = 0.0009f;
    small.scale = 0.001f;
    // Declares nine words and holds two, so the element ends before its parameters do.
    wirexie::Element shortParms = Head(FromRGB, 1, YCbCr, 9);
    shortParms.U32(256).U32(256);
    struct Case {
        std::vector<wirexie::Element> list;
        int code, group;
        const char* why;
    };
    // Group 6 stands for conversion from RGB, 8 for conversion to RGB, 18 for gamut and 24 for the
    // white point. A fault in a nested technique is thus reported under that technique's group and
    // not under the conversion's.
    const Case cases[] = {
        {{Import(3), Head(FromRGB, 1, 0, 0), Export(2)}, Technique, 6, "colour space 0"},
        {{Import(3), Head(ToRGB, 1, 0, 0), Export(2)}, Technique, 8, "colour space 0 to RGB"},
        {{Import(3), ConvertLuma(FromRGB, 1, YCbCr, l, 1), Export(2)}, Technique, 6, "10 words"},
        {{Import(3), Cast(1), ConvertCie(FromRGB, 2, CIELab, {id, 2, {1, 1}}), Export(3)},
         Technique,
         24,
         "white point of 2 words"},
        {{Import(3), Cast(1), ConvertCie(FromRGB, 2, CIELab, {id, 2, {1, 1, 1, 1}}), Export(3)},
         Technique,
         24,
         "white point of 4 words"},
        {{Import(3), Cast(1), ConvertCie(FromRGB, 2, CIELab, {id, 1, {1, 1, 1}}), Export(3)},
         Technique,
         24,
         "NONE with a white point"},
        {{Import(3), Cast(1), ConvertCie(ToRGB, 2, CIELab, {id, 0, {}, 2, 1}), Export(3)},
         Technique,
         18,
         "CLIP-RGB with a length"},
        {{Import(3), ConvertLuma(FromRGB, 1, YCC, tiny), Export(2)}, Technique, 6, "scale 0.0009"},
        {{Import(3), ConvertCie(ToRGB, 1, CIELab, {id}), Export(2)}, Technique, 8, "Lab of bytes"},
        {{Import(1), ConvertLuma(FromRGB, 1, YCbCr, l), Export(2)}, Match, -1, "one band"},
        {{Import(1), Import(1, W - 4), Combine(1, 2, 1), ConvertLuma(FromRGB, 3, YCbCr, l),
          Export(4)},
         Match,
         -1,
         "unequal bands"},
        {{Import(3), shortParms, Export(2)}, Length, -1, "parameters past the element"},
        {{Import(3), Cast(1), ConvertCie(FromRGB, 2, CIELab, {id, 2, {1, 1, 1}}, 5), Export(3)},
         Length,
         -1,
         "white point past the parameters"},
    };
    // Raised before each use, so no attempt shares a flo id with an earlier one, whether that was
    // refused or not.
    std::uint32_t flo = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ExpectFloError(Start(++flo, c.list), c.code, c.group);
    }
    // Accepted at the edges.
    EXPECT_FALSE(Start(++flo, {Import(3), ConvertLuma(FromRGB, 1, YCC, small), Export(2)}));
    // NONE with an empty white point is valid, the counterpart of the refused case that gives NONE
    // three words.
    EXPECT_FALSE(Start(++flo, {Import(3), Cast(1), ConvertCie(FromRGB, 2, CIEXYZ, {id, 0, {}}),
                               HardClip(3, 256), Export(4)}));
}

// Each test runs once per byte order; the parameter reaches the requests and elements through
// Order().
INSTANTIATE_TEST_SUITE_P(BothOrders, XieColorTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
