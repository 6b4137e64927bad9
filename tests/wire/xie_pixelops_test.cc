// Arithmetic, Math, Logical and Compare over the wire, in both byte
// orders: each result checked against a reference worked out here, on
// byte, 16-bit, 32-bit and floating-point bands, with one source or two of
// unequal sizes, inside an ROI and a control plane, and the refusals of
// their element checks.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "xie.h"

namespace {

using wire::ByteOrder;
using wire::Bytes;
using Pixels = std::vector<std::uint32_t>;

// Minor opcodes for Req. The photospace is made once in SetUp; the other three start a flo, feed
// it and read its result.
constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                       GetClientData = 23;
constexpr std::uint8_t FloErrorOffset = 6;
// Element type numbers as they stand at the head of each element on the wire; Of chooses its
// layout by them.
constexpr std::uint16_t ICPhoto = 2, ICROI = 3, ArithType = 9, CompareType = 14, Constrain = 15,
                        LogicType = 23, MathType = 25, Unconstrain = 28, ECPhoto = 31;
// Codes found in byte 11 of a flo error, for the refusals that the element checks must give.
constexpr std::uint8_t Domain = 5, Match = 12, Operator = 13, Source = 16;
// With 32 pixels a row is four whole bytes even at one bit per pixel, and the 288 pixels of an
// image make 36 bytes, so a decoded bit image has exactly as many pixels as its source.
constexpr std::uint32_t W = 32, H = 9;

// Numbering starts at 1, so Gamma is 9 and the refusal test can use 10 as the first operator that
// does not exist.
enum : std::uint8_t { Add = 1, Sub, SubRev, Mul, Div, DivRev, Min, Max, Gamma };
// Sqrt is 6; the refusal test takes 7 as unknown.
enum : std::uint8_t { Exp = 1, Ln, Log2, Log10, Square, Sqrt };
// Ge is 6, so 7 is unknown here as well.
enum : std::uint8_t { Lt = 1, Le, Eq, Ne, Gt, Ge };

std::uint8_t StrideOf(std::uint32_t levels) {
    // Bits a pixel takes on the wire, not the depth it needs: 200 levels take 8, 4096 take 16 and
    // 1 << 20 take 32. Import, Export, Encode and Decode must all use this one rule, or the
    // streams would not line up.
    return levels == 2 ? 1 : levels <= 256 ? 8 : levels <= 65536 ? 16 : 32;
}

std::uint32_t Bits(float v) {
    // Constants travel as the bit pattern of a single-precision float in a 32-bit field, so that
    // the element can put them in the client's byte order like any other word.
    return std::bit_cast<std::uint32_t>(v);
}

// The pixel a constant makes in a band of the levels.
std::uint64_t LevelConstant(double c, std::uint64_t levels) {
    // Written as a negated test so that a NaN ends here too, together with zero and negative
    // constants.
    if (!(c > 0)) return 0;
    // Rounds half up and then clamps: 2.5 gives 3, and 255.7 on 256 levels first gives 256 and
    // then 255.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(c + 0.5), levels - 1);
}

// A float result into the levels: + 0.5, clamped, truncated.
std::uint32_t Rounded(double v, std::uint64_t levels) {
    // Both casts matter: the value and the sum are each narrowed to single precision, since the
    // expected pixel is that of float arithmetic. 100 / 3 becomes 33.83 and is cut to 33.
    double t = static_cast<float>(static_cast<float>(v) + 0.5);
    if (!(t > 0)) return 0;
    // The clamp comes before the conversion, because converting a double that does not fit the
    // integer is undefined. 300 on 256 levels is 300.5 after the addition, is held at 255.5 and
    // ends as 255.
    return static_cast<std::uint32_t>(std::min(t, static_cast<double>(levels) - 0.5));
}

// A float pixel as the hard clip into 256 levels makes it.
std::uint32_t Clip256(float v) {
    // Zero, negative values and NaN all give 0.
    if (!(v > 0)) return 0;
    // Truncates where Rounded rounds: 1.75 gives 1. Large values and infinity take the first
    // branch and never reach the conversion.
    return v >= 255 ? 255 : static_cast<std::uint32_t>(v);
}

// Describes one operator element for Of. Sources and domain are phototags, the 1-based places of
// elements in the list, and 0 means none: src2 = 0 makes the operator monadic, domain = 0 applies
// it to the whole image. The tests use designated initializers, which must follow the order of the
// fields.
struct Op {
    std::uint16_t type;
    std::uint16_t src1, src2 = 0, domain = 0;
    std::uint8_t op;
    // One constant per band; single-band tests fill the first and leave the others 0.
    std::array<float, 3> c = {0, 0, 0};
    // Bit b selects band b, so 7 takes all three.
    std::uint8_t mask = 7;
    // Goes to the wire for Compare alone.
    bool combine = false;
    // Offset of the domain against src1: with dx = 3 the domain's column 0 lies on column 3 of the
    // image.
    std::int32_t dx = 0, dy = 0;
};

class XiePixelOpsTest : public wiretest::ServerSuite {
  protected:
    // Every flo of these tests is immediate and so needs a photospace. Do returns the error if
    // there was one, hence ASSERT_FALSE for success here and throughout.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    // One band, or three byte bands kept in planes.
    wirexie::Element Import(std::uint32_t levels = 256, std::uint32_t width = W,
                            std::uint32_t height = H, unsigned bands = 1) const {
        // The element announces the image; the pixels come later through SendPixels, addressed to
        // this element's phototag.
        wirexie::Element e = Element(ICPhoto);
        e.U8(0).U8(bands == 3 ? 2 : 1).U16(0);
        // Writes three widths, then three heights, then three level counts. A single-band image
        // still fills the slots, with 0 for the bands it lacks.
        for (std::uint32_t v : {width, height, levels})
            for (unsigned b = 0; b < 3; b++)
                e.U32(b < bands ? v : 0);
        if (bands == 1) {
            // The second number is the length of the parameters in 4-byte words: 2 for the eight
            // bytes below, 4 for the sixteen of the three-band form. It has to change with them.
            // The int braces around the stride give the list one element type, without which the
            // loop would not compile.
            e.U16(2).U16(2);
            for (std::uint8_t v : {1, 1, int{StrideOf(levels)}, 0, 0, 0, 0, 0})
                e.U8(v);
        } else {
            e.U16(3).U16(4);
            for (std::uint8_t v : {0, 0, 0, 1, 8, 8, 8, 1, 0, 0, 0, 1, 2, 0, 0, 0})
                e.U8(v);
        }
        return e;
    }
    // The levels here must be those of the source, since they set the stride that FetchPixels
    // later decodes with. They are ignored for three bands, which always go out as bytes.
    wirexie::Element Export(std::uint16_t src, std::uint32_t levels = 256,
                            unsigned bands = 1) const {
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0);
        if (bands == 1) {
            // One word of parameters in this form, three in the planar one.
            e.U16(2).U16(1);
            for (std::uint8_t v : {1, 1, int{StrideOf(levels)}, 0})
                e.U8(v);
        } else {
            e.U16(3).U16(3);
            for (std::uint8_t v : {8, 8, 8, 1, 0, 0, 0, 1, 1, 2, 0, 0})
                e.U8(v);
        }
        return e;
    }
    // Brings a band into the given number of levels, for floats on their way out and for a byte
    // image that is to serve as a control plane. The level count is filled for the first band
    // alone, so this suits single-band images.
    wirexie::Element HardClip(std::uint16_t src, std::uint32_t levels) const {
        wirexie::Element e = Element(Constrain);
        e.U16(src).U16(0).U32(levels).U32(0).U32(0).U16(4).U16(0);
        return e;
    }
    // Turns a constrained band into floats. Tests that use it put HardClip before the export,
    // except where Compare already makes a bit image.
    wirexie::Element Cast(std::uint16_t src) const {
        wirexie::Element e = Element(Unconstrain);
        e.U16(src).U16(0);
        return e;
    }
    wirexie::Element RoiOf(std::uint32_t rects) const { return Element(ICROI).U32(rects); }
    // Encodes an Op in the layout of its type. All four share sources, offset, domain and
    // operator; what follows the operator differs, so a new type needs its own branch here.
    wirexie::Element Of(const Op& o) const {
        wirexie::Element e = Element(o.type);
        // Math takes a single source, so the second slot is padding there and src2 is not sent.
        e.U16(o.src1).U16(o.type == MathType ? 0 : o.src2);
        e.U32(static_cast<std::uint32_t>(o.dx)).U32(static_cast<std::uint32_t>(o.dy));
        e.U16(o.domain).U8(o.op);
        // Math ends with its band mask and has no constants.
        if (o.type == MathType) return e.U8(o.mask);
        // Compare has the combine flag where Arithmetic and Logical have the band mask; its mask
        // follows the constants instead.
        e.U8(o.type == CompareType ? std::uint8_t{o.combine} : o.mask);
        for (float v : o.c)
            e.U32(Bits(v));
        if (o.type == CompareType) e.U8(o.mask).U8(0).U16(0);
        return e;
    }
    // Returns the flo error if the list is refused, which happens before any client data is sent,
    // so the refusal tests need nothing but this call.
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size()));
        r.Put8(1).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    // Sends the whole stream in one request with the final flag set, so a second call for the same
    // tag and band would come after its end.
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, std::uint8_t band,
                                      const Bytes& data) {
        wire::Request r = Req(PutClientData);
        r.Put32(space_).Put32(flo).Put16(tag).Put8(1).Put8(band);
        // The count is the size before padding; Pad then fills the request up to a whole word. A
        // bit image of 36 bytes needs none, 20 x 9 byte pixels neither, but 12 x 7 + 1 bytes would
        // need three.
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return a_.Do(r);
    }
    std::optional<wire::Message> SendPixels(std::uint32_t flo, std::uint16_t tag, const Pixels& p,
                                            std::uint32_t levels = 256, std::uint8_t band = 0) {
        // The stride follows from the levels and must agree with what Import announced for the
        // same tag.
        return Send(flo, tag, band, Encode(p, StrideOf(levels)));
    }
    // Rectangles x, y, width, height in the client's order.
    std::optional<wire::Message> SendRects(std::uint32_t flo, std::uint16_t tag,
                                           const std::vector<std::array<std::uint32_t, 4>>& r) {
        // Four words make one rectangle of 16 bytes. They are in the client's byte order, while
        // pixel data keeps the order the import element names whatever the client is.
        Bytes b(r.size() * 16);
        for (std::size_t i = 0; i < r.size(); i++)
            for (int k = 0; k < 4; k++)
                wire::Put32(Order(), b.data() + i * 16 + k * 4, r[i][k]);
        return Send(flo, tag, 0, b);
    }
    // Collects an export until the stream ends. The loop has an upper bound so that a flo that
    // never ends fails the test instead of hanging it.
    Bytes Fetch(std::uint32_t flo, std::uint16_t tag, std::uint8_t band = 0) {
        Bytes out;
        for (int round = 0; round < 1000; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(1 << 16).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = a_.Ask(r);
            EXPECT_TRUE(a.reply);
            // The EXPECT above does not stop the function, and the reply is dereferenced below.
            // What was read so far is returned, and the caller's size check then fails.
            if (!a.reply) break;
            std::uint8_t state = a.reply->U8(1);
            std::uint32_t n = a.reply->U32(8);
            // Reply data is padded to whole words, so n, not the size of the extra data, says how
            // many bytes count; 5 bytes arrive as 8. The minimum keeps the copy inside the reply
            // if n were larger.
            auto extra = a.reply->Extra();
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            // State 3 with data is not yet the end: more may be waiting, so it asks again until a
            // reply brings none.
            if (state == 1 || (state == 3 && n == 0)) break;
        }
        return out;
    }
    Pixels FetchPixels(std::uint32_t flo, std::uint16_t tag, std::uint32_t levels = 256,
                       std::uint8_t band = 0) {
        return Decode(Fetch(flo, tag, band), StrideOf(levels));
    }
    void ExpectFloError(const std::optional<wire::Message>& e, int code) const {
        // Leaves just this helper when there is no error, so a loop over several cases goes on
        // with the next.
        ASSERT_TRUE(e) << "no flo error " << code;
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
    }
    // Values lie in 0 to levels - 1. Each call advances rng_, so the order of calls decides which
    // image a test gets.
    Pixels Random(std::uint64_t levels = 256, std::uint32_t width = W, std::uint32_t height = H) {
        Pixels p(std::size_t{width} * height);
        for (auto& v : p)
            v = static_cast<std::uint32_t>(rng_() % levels);
        return p;
    }
    // Pixels least significant byte first, bits least significant first.
    static Bytes Encode(const Pixels& p, unsigned stride) {
        if (stride == 1) {
            // Rounds up to whole bytes: 9 pixels take 2. Bits beyond the last pixel stay 0.
            Bytes b((p.size() + 7) / 8);
            // Pixel i goes to bit i % 8, so the pixels 1, 0, 1 make the byte 5. Any value other
            // than 0 sets the bit.
            for (std::size_t i = 0; i < p.size(); i++)
                if (p[i]) b[i / 8] = static_cast<std::uint8_t>(b[i / 8] | 1u << (i % 8));
            return b;
        }
        // At 16 bits the pixel 0x0102 becomes the bytes 02 01, for clients of both byte orders.
        Bytes b;
        for (std::uint32_t v : p)
            for (unsigned k = 0; k < stride / 8; k++)
                b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        return b;
    }
    static Pixels Decode(const Bytes& b, unsigned stride) {
        Pixels p;
        // Yields eight pixels per byte, thus up to seven more than were encoded when their number
        // is not a multiple of 8.
        if (stride == 1) {
            for (std::size_t i = 0; i < b.size() * 8; i++)
                p.push_back((b[i / 8] >> (i % 8)) & 1);
            return p;
        }
        // An incomplete pixel at the end is dropped, so a truncated stream shows as a wrong size
        // and not as a wrong value.
        for (std::size_t i = 0; i + stride / 8 <= b.size(); i += stride / 8) {
            std::uint32_t v = 0;
            for (unsigned k = 0; k < stride / 8; k++)
                v |= std::uint32_t{b[i + k]} << (8 * k);
            p.push_back(v);
        }
        return p;
    }

    // The seed is fixed and each test has a fresh fixture, so a failing pixel comes back at the
    // same place on the next run.
    std::mt19937 rng_{93};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

// The table entry of a monadic operator on constrained pixels.
std::uint32_t ArithEntry(std::uint8_t op, std::uint64_t L, float c, std::uint64_t i) {
    // Add, Sub, SubRev, Min and Max use this rounded and clamped constant; the multiplying
    // operators and Gamma take c as the float it is.
    std::uint64_t k = LevelConstant(c, L);
    // Division by 0 counts as division by 1, so the pixel passes unchanged.
    if (op == Div && c == 0) c = 1;
    switch (op) {
    case Add:
        // Saturates at the top level: 195 + 10 on 200 levels gives 199. A negative constant has
        // become k = 0, so adding -4 to 10 leaves 10.
        return static_cast<std::uint32_t>(std::min(i + k, L - 1));
    case Sub:
        // Compares first because the operands are unsigned and 30 - 50 would wrap to a huge value.
        return static_cast<std::uint32_t>(i > k ? i - k : 0);
    case SubRev:
        return static_cast<std::uint32_t>(i < k ? k - i : 0);
    case Mul:
        return Rounded(double(i) * c, L);
    case Div:
        return Rounded(double(i) / c, L);
    case DivRev:
        // A zero pixel gives the constant itself, since c / 0 has no pixel value.
        return Rounded(i ? c / double(i) : c, L);
    case Min:
        return static_cast<std::uint32_t>(std::min(i, k));
    case Max:
        return static_cast<std::uint32_t>(std::max(i, k));
    default: {
        // Gamma works on the range scaled to 0 to 1: for pixel 64 and c = 0.5, 255 * sqrt(64 /
        // 255) is 127.75, which rounds to 128.
        double top = double(L - 1);
        return Rounded(static_cast<float>(top * std::pow(double(i) / top, double(c))), L);
    }
    }
}

// The float counterpart of ArithEntry: constants are neither rounded nor clamped, and results may
// be negative or beyond the top level until Clip256 brings them back.
float ArithFloat(std::uint8_t op, float x, float c) {
    switch (op) {
    case Add:
        return c + x;
    case Sub:
        return x - c;
    case SubRev:
        return c - x;
    case Mul:
        return c * x;
    case Div:
        // The same rule for 0 as on constrained bands.
        return x / (c == 0 ? 1.0f : c);
    case DivRev:
        // Again the constant stands in for a division by zero.
        return x == 0 ? c : c / x;
    case Min:
        return std::min(x, c);
    case Max:
        return std::max(x, c);
    default:
        // No scaling to a range here, since a float band has no top level: 64 with c = 0.5 gives
        // 8, not 128.
        return std::pow(x, c);
    }
}

TEST_P(XiePixelOpsTest, MonadicArithmeticOnConstrainedBands) {
    struct Case {
        std::uint8_t op;
        std::uint32_t levels;
        float c;
        // Worked out by hand, so that a mistake shared by ArithEntry and the server would still be
        // noticed.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spots; // pixel, result
    };
    // The constants are chosen for their edges: results beyond both ends, division by 0, constants
    // that round up, lie above the top level or are negative, and bands of 8, 16 and 32 bits.
    const Case cases[] = {
        {Add, 200, 10, {{195, 199}, {0, 10}}},
        {Sub, 256, 50, {{30, 0}, {100, 50}}},
        {SubRev, 256, 100, {{30, 70}, {150, 0}}},
        {Mul, 256, 1.5f, {{100, 150}, {200, 255}}},
        {Div, 256, 0, {{77, 77}}},
        {DivRev, 256, 100, {{0, 100}, {3, 33}, {50, 2}}},
        {Max, 256, 255.7f, {{3, 255}, {0, 255}}},
        {Add, 256, 2.5f, {{10, 13}}},
        {Add, 256, -4, {{10, 10}}},
        {Min, 256, 2.5f, {{10, 3}}},
        {Gamma, 256, 0.5f, {{255, 255}, {0, 0}, {64, 128}}},
        {Add, 4096, 1000, {{4000, 4095}, {1, 1001}}},
        {Mul, 4096, 2, {{1000, 2000}}},
        {Sub, 1u << 20, 5, {{3, 0}, {1000, 995}}},
        {Max, 1u << 20, float((1u << 20) + 7), {{0, (1u << 20) - 1}}},
    };
    std::uint32_t flo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "op " << int{c.op} << " of " << c.c << " on " << c.levels << " levels");
        // The random image comes first and the spots then replace its first pixels, so one run
        // checks both.
        Pixels data = Random(c.levels);
        for (std::size_t i = 0; i < c.spots.size(); i++)
            data[i] = c.spots[i].first;
        ASSERT_FALSE(Start(++flo, {Import(c.levels),
                                   Of({.type = ArithType, .src1 = 1, .op = c.op, .c = {c.c, 0, 0}}),
                                   Export(2, c.levels)}));
        ASSERT_FALSE(SendPixels(flo, 1, data, c.levels));
        Pixels got = FetchPixels(flo, 3, c.levels);
        // Must stop the test when it fails: the loops below index got by the size of data.
        ASSERT_EQ(got.size(), data.size());
        for (std::size_t i = 0; i < c.spots.size(); i++)
            EXPECT_EQ(got[i], c.spots[i].second) << "pixel " << c.spots[i].first;
        for (std::size_t i = 0; i < data.size(); i++)
            ASSERT_EQ(got[i], ArithEntry(c.op, c.levels, c.c, data[i])) << "at " << i;
    }
}

TEST_P(XiePixelOpsTest, MonadicArithmeticOnFloats) {
    struct Case {
        std::uint8_t op;
        float c;
    };
    // Constants are picked so that some results leave the range, such as 300 - x above 255 and x -
    // 20 below 0.
    const Case cases[] = {{Add, 2.5f}, {Sub, 20},     {SubRev, 300}, {Mul, 0.5f}, {Div, 0},
                          {Div, 4},    {DivRev, 100}, {Min, 50},     {Max, 50},   {Gamma, 0.5f}};
    std::uint32_t flo = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int{c.op} << " of " << c.c);
        Pixels data = Random();
        // Makes sure that the reversed division and the power meet a zero.
        data[0] = 0;
        // Tags run 1 import, 2 cast, 3 arithmetic, 4 clip, 5 export; inserting an element shifts
        // every later number, the source arguments and the tag fetched below included.
        ASSERT_FALSE(Start(++flo, {Import(), Cast(1),
                                   Of({.type = ArithType, .src1 = 2, .op = c.op, .c = {c.c, 0, 0}}),
                                   HardClip(3, 256), Export(4)}));
        ASSERT_FALSE(SendPixels(flo, 1, data));
        Pixels got = FetchPixels(flo, 5);
        ASSERT_EQ(got.size(), data.size());
        // Exact equality is right even for floats, because the clip truncates both sides to whole
        // pixels: 7 / 4 is 1.75 and arrives as 1.
        for (std::size_t i = 0; i < data.size(); i++)
            ASSERT_EQ(got[i], Clip256(ArithFloat(c.op, float(data[i]), c.c))) << "at " << i;
    }
}

TEST_P(XiePixelOpsTest, DyadicArithmetic) {
    struct Case {
        std::uint8_t op;
        std::uint32_t levels; // 0: floats
        std::uint32_t width2, height2;
    };
    // Covers each stride, floats, and second sources that are narrower, lower or both, where src1
    // must show through.
    const Case cases[] = {
        {Add, 200, W, H},  {Sub, 256, W, H},  {SubRev, 256, W, H},   {Min, 256, W, H},
        {Max, 256, W, H},  {Add, 4096, W, H}, {Sub, 1u << 20, W, H}, {Add, 0, W, H},
        {SubRev, 0, W, H}, {Add, 256, 20, H}, {Max, 256, W, H - 3},  {Sub, 0, 20, H - 4},
    };
    std::uint32_t flo = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int{c.op} << " on " << c.levels
                                        << " levels, src2 " << c.width2 << "x" << c.height2);
        // Float cases still import and export 256-level bytes; only the arithmetic in between is
        // on floats.
        std::uint32_t levels = c.levels ? c.levels : 256;
        Pixels s1 = Random(levels), s2 = Random(levels, c.width2, c.height2);
        std::vector<wirexie::Element> list = {Import(levels), Import(levels, c.width2, c.height2)};
        std::uint16_t a = 1, b = 2;
        // The casts take places 3 and 4, so the operator has to name those instead of the imports.
        if (!c.levels) {
            list.push_back(Cast(1));
            list.push_back(Cast(2));
            a = 3, b = 4;
        }
        list.push_back(Of({.type = ArithType, .src1 = a, .src2 = b, .op = c.op}));
        // Phototag of the operator just added, as tags count from 1.
        auto tag = static_cast<std::uint16_t>(list.size());
        // The clip reads the old tag, and the increment then names the clip itself. With floats
        // the operator is 5, the clip 6 and the export 7; without them the operator is 3 and the
        // export 4.
        if (!c.levels) list.push_back(HardClip(tag++, 256));
        list.push_back(Export(tag, levels));
        ASSERT_FALSE(Start(++flo, list));
        ASSERT_FALSE(SendPixels(flo, 1, s1, levels));
        ASSERT_FALSE(SendPixels(flo, 2, s2, levels));
        Pixels got = FetchPixels(flo, static_cast<std::uint16_t>(tag + 1), levels);
        ASSERT_EQ(got.size(), s1.size());
        for (std::uint32_t y = 0; y < H; y++)
            for (std::uint32_t x = 0; x < W; x++) {
                // Outside the second source the first one passes unchanged, so that is the
                // starting value.
                std::uint32_t v1 = s1[y * W + x], want = v1;
                if (x < c.width2 && y < c.height2) {
                    // Rows of the second image are width2 long, not W.
                    std::uint32_t v2 = s2[y * c.width2 + x];
                    if (!c.levels) {
                        float f1 = float(v1), f2 = float(v2);
                        // Any operator other than Add and Sub counts as SubRev here, so a new
                        // float case with another operator needs a branch of its own.
                        float r = c.op == Add ? f1 + f2 : c.op == Sub ? f1 - f2 : f2 - f1;
                        want = Clip256(r);
                    } else {
                        // 64 bits for the sum and the limit, so that the addition cannot wrap and
                        // both arguments of min have one type.
                        std::uint64_t L = levels;
                        want = c.op == Add      ? std::uint32_t(std::min<std::uint64_t>(
                                                 std::uint64_t{v1} + v2, L - 1))
                               : c.op == Sub    ? (v1 > v2 ? v1 - v2 : 0)
                               : c.op == SubRev ? (v2 > v1 ? v2 - v1 : 0)
                               : c.op == Min    ? std::min(v1, v2)
                                                : std::max(v1, v2);
                    }
                }
                ASSERT_EQ(got[y * W + x], want) << "at " << x << "," << y;
            }
    }
}

TEST_P(XiePixelOpsTest, ArithmeticChecksAreRefused) {
    struct Case {
        std::vector<wirexie::Element> list;
        int code;
    };
    // Each flo differs from an accepted one in a single respect, so the code tells which check
    // refused it.
    std::vector<Case> cases;
    // These four exist with a constant but not with a second image.
    for (std::uint8_t op : {Mul, Div, DivRev, Gamma})
        cases.push_back({{Import(), Import(),
                          Of({.type = ArithType, .src1 = 1, .src2 = 2, .op = op}), Export(3)},
                         Source});
    cases.push_back(
        {{Import(), Of({.type = ArithType, .src1 = 1, .op = 10}), Export(2)}, Operator});
    // Arithmetic does not take a band of two levels.
    cases.push_back(
        {{Import(), HardClip(1, 2), Of({.type = ArithType, .src1 = 2, .op = Add}), Export(3)},
         Match});
    // Two sources must have equal levels; 256 and 200 share a stride but still do not match.
    cases.push_back({{Import(), Import(200),
                      Of({.type = ArithType, .src1 = 1, .src2 = 2, .op = Add}), Export(3)},
                     Match});
    // The domain is a plain 256-level image, neither an ROI nor a two-level plane.
    cases.push_back({{Import(), Import(),
                      Of({.type = ArithType, .src1 = 1, .domain = 2, .op = Add}), Export(3)},
                     Domain});
    // Phototag 0 names no element, which is allowed for src2 but not for src1.
    cases.push_back({{Import(), Of({.type = ArithType, .src1 = 0, .op = Add}), Export(2)}, Source});
    cases.push_back({{Import(), Of({.type = MathType, .src1 = 1, .op = 7}), Export(2)}, Operator});
    std::uint32_t flo = 60;
    for (const Case& c : cases) {
        // Shows flo + 1 because the increment happens in the call below.
        SCOPED_TRACE(testing::Message() << "flo " << flo + 1);
        ExpectFloError(Start(++flo, c.list), c.code);
    }
}

TEST_P(XiePixelOpsTest, UnselectedBandsPassUnchanged) {
    std::uint32_t flo = 70;
    // Mask 2 changes the middle band alone, 0 none, and 5 the first and the last.
    for (std::uint8_t mask : {2, 0, 5}) {
        SCOPED_TRACE(testing::Message() << "mask " << int{mask});
        std::array<Pixels, 3> planes = {Random(), Random(), Random()};
        ASSERT_FALSE(Start(
            ++flo, {Import(256, W, H, 3),
                    Of({.type = ArithType, .src1 = 1, .op = Add, .c = {10, 20, 30}, .mask = mask}),
                    Export(2, 256, 3)}));
        // Planar data has a separate stream per band, told apart by the band argument.
        for (std::uint8_t b = 0; b < 3; b++)
            ASSERT_FALSE(SendPixels(flo, 1, planes[b], 256, b));
        for (std::uint8_t b = 0; b < 3; b++) {
            // The constants are 10, 20 and 30, so 10 * (b + 1) is the one for band b. Different
            // values would expose a constant applied to the wrong band.
            Pixels want = planes[b];
            if (mask & (1 << b))
                for (auto& v : want)
                    v = std::min(v + 10u * (b + 1), 255u);
            EXPECT_TRUE(FetchPixels(flo, 3, 256, b) == want) << "band " << int{b};
        }
    }
}

std::uint32_t MathEntry(std::uint8_t op, std::uint64_t L, std::uint64_t i) {
    double v = double(i), r;
    // Base 2 and base 10 come from the natural logarithm times a single-precision factor, not from
    // log2 or log10, so that rounding follows the same steps: ln 8 = 2.079 times 1.4427 gives 3.
    const float log2e = static_cast<float>(1.4426950408889634);
    const float log10e = static_cast<float>(0.4342944819032518);
    switch (op) {
    case Exp:
        // Beyond this limit the largest float takes the place of the exponential, which for pixels
        // near 255 would not fit a float. Either way the pixel ends at the top level.
        r = v <= 86.7228394 ? float(std::exp(v)) : 3.4028235e38f;
        break;
    case Ln:
        // The logarithm of 0 is taken as 0 in all three bases.
        r = i ? float(std::log(v)) : 0.0;
        break;
    case Log2:
        r = i ? float(std::log(v)) * log2e : 0.0f;
        break;
    case Log10:
        r = i ? float(std::log(v)) * log10e : 0.0f;
        break;
    case Square:
        r = v * v;
        break;
    default:
        r = float(std::sqrt(v));
    }
    // Narrowing, rounding and clamping are shared with ArithEntry; the square of 16 is 256 and
    // ends as 255.
    return Rounded(r, L);
}

TEST_P(XiePixelOpsTest, MathOnBytes) {
    std::uint32_t flo = 80;
    for (std::uint8_t op : {Exp, Ln, Log2, Log10, Square, Sqrt}) {
        SCOPED_TRACE(testing::Message() << "op " << int{op});
        Pixels data = Random();
        // The pixels 0 to 9 are put at known places for the checks by hand below.
        for (std::uint32_t i = 0; i < 10; i++)
            data[i] = i;
        ASSERT_FALSE(
            Start(++flo, {Import(), Of({.type = MathType, .src1 = 1, .op = op}), Export(2)}));
        ASSERT_FALSE(SendPixels(flo, 1, data));
        Pixels got = FetchPixels(flo, 3);
        ASSERT_EQ(got.size(), data.size());
        // e^5 is 148.4 and still fits; e^6 is 403.4 and saturates.
        if (op == Exp) {
            EXPECT_EQ(got[5], 148u);
            EXPECT_EQ(got[6], 255u);
        }
        if (op == Ln) {
            EXPECT_EQ(got[0], 0u);
        }
        for (std::size_t i = 0; i < data.size(); i++)
            ASSERT_EQ(got[i], MathEntry(op, 256, data[i])) << "at " << i;
    }
    // Square on 16-bit pixels is computed directly.
    Pixels wide = Random(4096);
    // 64 squared is 4096, the first square past the top level of 4095; keeping just its low 12
    // bits would give 0 instead.
    wide[0] = 64, wide[1] = 65;
    ASSERT_FALSE(Start(
        ++flo, {Import(4096), Of({.type = MathType, .src1 = 1, .op = Square}), Export(2, 4096)}));
    ASSERT_FALSE(SendPixels(flo, 1, wide, 4096));
    Pixels got = FetchPixels(flo, 3, 4096);
    ASSERT_EQ(got.size(), wide.size());
    EXPECT_EQ(got[0], 4095u);
    // The product is formed in 64 bits and clamped, with no rounding, as it is a whole number.
    for (std::size_t i = 0; i < wide.size(); i++)
        ASSERT_EQ(got[i], std::min<std::uint64_t>(std::uint64_t{wide[i]} * wide[i], 4095));
}

TEST_P(XiePixelOpsTest, MathOnFloats) {
    std::uint32_t flo = 90;
    // Shifted down by 100 first, so that a part of the pixels is negative.
    for (std::uint8_t op : {Sqrt, Ln, Square, Exp}) {
        SCOPED_TRACE(testing::Message() << "op " << int{op});
        Pixels data = Random();
        // Subtracting 100 needs the cast before it, since a constrained band would stop at 0. The
        // tags are 1 import, 2 cast, 3 subtraction, 4 math, 5 clip and 6 export.
        ASSERT_FALSE(Start(++flo, {Import(), Cast(1),
                                   Of({.type = ArithType, .src1 = 2, .op = Sub, .c = {100, 0, 0}}),
                                   Of({.type = MathType, .src1 = 3, .op = op}), HardClip(4, 256),
                                   Export(5)}));
        ASSERT_FALSE(SendPixels(flo, 1, data));
        Pixels got = FetchPixels(flo, 6);
        ASSERT_EQ(got.size(), data.size());
        for (std::size_t i = 0; i < data.size(); i++) {
            float x = float(data[i]) - 100.0f;
            // Square roots and logarithms of negative values are taken as 0, not NaN. The
            // exponential of 155 overflows a float to infinity, which Clip256 turns into 255; -3
            // squared gives 9.
            float r = op == Sqrt     ? (x >= 0 ? std::sqrt(x) : 0.0f)
                      : op == Ln     ? (x > 0 ? std::log(x) : 0.0f)
                      : op == Square ? x * x
                                     : std::exp(x);
            ASSERT_EQ(got[i], Clip256(r)) << "of " << x;
        }
    }
}

// The sixteen functions are numbered as in the core protocol's graphics contexts. The first
// operand s is the constant or src2, and d is src1, so 3 replaces the image and 5 leaves it alone;
// swapping them would break the functions that are not symmetric.
std::uint32_t LogicRef(std::uint8_t op, std::uint32_t s, std::uint32_t d) {
    switch (op) {
    case 0:
        return 0;
    case 1:
        return s & d;
    case 2:
        return s & ~d;
    case 3:
        return s;
    case 4:
        return ~s & d;
    case 5:
        return d;
    case 6:
        return s ^ d;
    case 7:
        return s | d;
    case 8:
        // The complements set bits above the pixel too, so the caller has to mask the result to
        // the band's depth.
        return ~(s | d);
    case 9:
        return ~s ^ d;
    case 10:
        return ~d;
    case 11:
        return s | ~d;
    case 12:
        return ~s;
    case 13:
        return ~s | d;
    case 14:
        return ~(s & d);
    default:
        return ~0u;
    }
}

TEST_P(XiePixelOpsTest, LogicalOperatorsMonadicAndDyadic) {
    std::uint32_t flo = 100;
    for (std::uint8_t op = 0; op < 16; op++)
        for (bool dyadic : {false, true}) {
            SCOPED_TRACE(testing::Message() << "op " << int{op} << (dyadic ? " dyadic" : ""));
            Pixels s1 = Random(), s2 = Random();
            // 0x5A mixes set and clear bits and is a whole number, so it reaches the server
            // without rounding.
            const float c = 0x5A;
            if (dyadic) {
                ASSERT_FALSE(Start(++flo, {Import(), Import(),
                                           Of({.type = LogicType, .src1 = 1, .src2 = 2, .op = op}),
                                           Export(3)}));
                // Source 2 is fed before source 1 here, so the operator has to wait for src1 with
                // src2 already there.
                ASSERT_FALSE(SendPixels(flo, 2, s2));
            } else {
                ASSERT_FALSE(Start(
                    ++flo, {Import(), Of({.type = LogicType, .src1 = 1, .op = op, .c = {c, 0, 0}}),
                            Export(2)}));
            }
            ASSERT_FALSE(SendPixels(flo, 1, s1));
            // The second import moves the export from place 3 to 4.
            Pixels got = FetchPixels(flo, dyadic ? 4 : 3);
            ASSERT_EQ(got.size(), s1.size());
            // For op 2, s = 0x5A and d = 0x0F the result is 0x5A & 0xF0 = 0x50.
            for (std::size_t i = 0; i < s1.size(); i++)
                ASSERT_EQ(got[i], LogicRef(op, dyadic ? s2[i] : 0x5A, s1[i]) & 0xFF) << "at " << i;
        }
}

TEST_P(XiePixelOpsTest, LogicalConstants) {
    struct Case {
        std::uint32_t levels;
        float c;
        // The rule is that of LevelConstant, but written out as numbers so that the test does not
        // lean on it.
        std::uint32_t word; // the constant a pixel sees
    };
    // 2.5 and 77.5 round up, -1 and 300 are held at the ends of the range. On two levels 0.4 gives
    // 0 and 0.6 gives 1, while 2.0 and 3.0 clamp to 1 and do not lose their low bit.
    const Case cases[] = {{256, 2.5f, 3},        {256, -1, 0}, {256, 300, 255},
                          {4096, 4000.4f, 4000}, {2, 0.6f, 1}, {2, 2.0f, 1},
                          {2, 0.4f, 0},          {2, 3.0f, 1}, {1u << 20, 77.5f, 78}};
    std::uint32_t flo = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << " on " << c.levels << " levels");
        Pixels data = Random(c.levels);
        // Or: the result shows the constant's bits on every pixel.
        ASSERT_FALSE(Start(++flo, {Import(c.levels),
                                   Of({.type = LogicType, .src1 = 1, .op = 7, .c = {c.c, 0, 0}}),
                                   Export(2, c.levels)}));
        ASSERT_FALSE(SendPixels(flo, 1, data, c.levels));
        Pixels got = FetchPixels(flo, 3, c.levels);
        // At least as many, because decoding a bit image gives whole bytes' worth of pixels.
        ASSERT_GE(got.size(), data.size());
        for (std::size_t i = 0; i < data.size(); i++)
            ASSERT_EQ(got[i], data[i] | c.word) << "at " << i;
    }
}

TEST_P(XiePixelOpsTest, LogicalSourcesOfUnequalSize) {
    struct Case {
        std::uint32_t width2, height2;
    };
    std::uint32_t flo = 160;
    // Narrower, lower, and both at once; 20 and 12 do not end on a multiple of eight pixels.
    for (const Case c : {Case{20, H}, Case{W, H - 4}, Case{12, H - 2}}) {
        SCOPED_TRACE(testing::Message() << "src2 " << c.width2 << "x" << c.height2);
        Pixels s1 = Random(), s2 = Random(256, c.width2, c.height2);
        ASSERT_FALSE(
            Start(++flo, {Import(), Import(256, c.width2, c.height2),
                          Of({.type = LogicType, .src1 = 1, .src2 = 2, .op = 6}), Export(3)}));
        ASSERT_FALSE(SendPixels(flo, 1, s1));
        ASSERT_FALSE(SendPixels(flo, 2, s2));
        Pixels got = FetchPixels(flo, 4);
        ASSERT_EQ(got.size(), s1.size());
        for (std::uint32_t y = 0; y < H; y++)
            for (std::uint32_t x = 0; x < W; x++) {
                // Where src2 has no pixel the xor is left out, so src1 must come through
                // untouched.
                std::uint32_t want = s1[y * W + x];
                if (x < c.width2 && y < c.height2) want ^= s2[y * c.width2 + x];
                ASSERT_EQ(got[y * W + x], want) << "at " << x << "," << y;
            }
    }
}

TEST_P(XiePixelOpsTest, LogicalChecksAndNoBand) {
    // Logical needs a number of levels that is a power of two, since a result such as 199 | 56 =
    // 255 would not be a pixel of 200 levels.
    ExpectFloError(
        Start(170, {Import(200), Of({.type = LogicType, .src1 = 1, .op = 1}), Export(2)}), Match);
    // The functions end at 15, so 16 is the first that does not exist.
    ExpectFloError(Start(171, {Import(), Of({.type = LogicType, .src1 = 1, .op = 16}), Export(2)}),
                   Operator);
    // Floats have no bits to combine, so the cast band is refused.
    ExpectFloError(Start(172, {Import(), Cast(1), Of({.type = LogicType, .src1 = 2, .op = 1}),
                               HardClip(3, 256), Export(4)}),
                   Match);
    // Band mask 0: every band passes unchanged.
    Pixels planes[3] = {Random(), Random(), Random()};
    // Function 0 would clear every pixel it touched, so any band wrongly selected would come back
    // black.
    ASSERT_FALSE(
        Start(173, {Import(256, W, H, 3), Of({.type = LogicType, .src1 = 1, .op = 0, .mask = 0}),
                    Export(2, 256, 3)}));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(SendPixels(173, 1, planes[b], 256, b));
    for (std::uint8_t b = 0; b < 3; b++)
        EXPECT_TRUE(FetchPixels(173, 3, 256, b) == planes[b]) << "band " << int{b};
}

// Doubles hold byte pixels and float constants exactly, so one reference serves both kinds of
// band.
bool CompareRef(std::uint8_t op, double a, double b) {
    switch (op) {
    case Lt:
        return a < b;
    case Le:
        return a <= b;
    case Eq:
        return a == b;
    case Ne:
        return a != b;
    case Gt:
        return a > b;
    default:
        return a >= b;
    }
}

TEST_P(XiePixelOpsTest, CompareWithConstants) {
    struct Case {
        std::uint8_t op;
        float c;
        // The constant after rounding and clamping, which can change the answer: with Lt and 300
        // it is 255, so the pixel 255 gives 0 although it is below 300.
        double as; // the constant compared with
    };
    const Case cases[] = {{Lt, 300, 255}, {Gt, -1, 0},   {Eq, 2.4f, 2},  {Eq, 2.5f, 3},
                          {Le, 100, 100}, {Ne, 7.2f, 7}, {Ge, 128, 128}, {Lt, 0.4f, 0}};
    std::uint32_t flo = 180;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int{c.op} << " " << c.c);
        Pixels data = Random();
        // The ends of the range and the two pixels around 2.4 and 2.5 are placed by hand, as
        // random data might miss them.
        data[0] = 255, data[1] = 0, data[2] = 2, data[3] = 3;
        // The result has two levels, so it is exported and fetched as one bit per pixel.
        ASSERT_FALSE(Start(
            ++flo, {Import(),
                    Of({.type = CompareType, .src1 = 1, .op = c.op, .c = {c.c, 0, 0}, .mask = 1}),
                    Export(2, 2)}));
        ASSERT_FALSE(SendPixels(flo, 1, data));
        Pixels got = FetchPixels(flo, 3, 2);
        ASSERT_EQ(got.size(), data.size());
        for (std::size_t i = 0; i < data.size(); i++)
            ASSERT_EQ(got[i], CompareRef(c.op, data[i], c.as)) << "at " << i;
    }
    // Floats compare with the constant itself.
    Pixels data = Random();
    ASSERT_FALSE(
        Start(++flo, {Import(), Cast(1),
                      Of({.type = CompareType, .src1 = 2, .op = Lt, .c = {99.5f, 0, 0}, .mask = 1}),
                      Export(3, 2)}));
    ASSERT_FALSE(SendPixels(flo, 1, data));
    Pixels got = FetchPixels(flo, 4, 2);
    ASSERT_EQ(got.size(), data.size());
    // 99 gives 1 and 100 gives 0.
    for (std::size_t i = 0; i < data.size(); i++)
        ASSERT_EQ(got[i], data[i] < 99.5) << "at " << i;
}

TEST_P(XiePixelOpsTest, CompareDyadicOfUnequalSize) {
    std::uint32_t flo = 200;
    struct Case {
        std::uint8_t op;
        std::uint32_t width2, height2;
    };
    for (const Case c : {Case{Lt, W, H}, Case{Eq, 20, H}, Case{Ge, W, H - 3}}) {
        SCOPED_TRACE(testing::Message()
                     << "op " << int{c.op} << " src2 " << c.width2 << "x" << c.height2);
        // Four values in a 256-level band make equal pixels common, about one in four, so that Eq
        // and the equal case of Ge are really met.
        Pixels s1 = Random(4), s2 = Random(4, c.width2, c.height2);
        ASSERT_FALSE(
            Start(++flo, {Import(), Import(256, c.width2, c.height2),
                          Of({.type = CompareType, .src1 = 1, .src2 = 2, .op = c.op, .mask = 1}),
                          Export(3, 2)}));
        ASSERT_FALSE(SendPixels(flo, 1, s1));
        ASSERT_FALSE(SendPixels(flo, 2, s2));
        Pixels got = FetchPixels(flo, 4, 2);
        ASSERT_EQ(got.size(), s1.size());
        for (std::uint32_t y = 0; y < H; y++)
            for (std::uint32_t x = 0; x < W; x++) {
                // Outside src2 the result is 0 whatever the operator. The size tests also come
                // first to keep the index into s2 within its rows.
                bool want = x < c.width2 && y < c.height2 &&
                            CompareRef(c.op, s1[y * W + x], s2[y * c.width2 + x]);
                ASSERT_EQ(got[y * W + x], want) << "at " << x << "," << y;
            }
    }
}

TEST_P(XiePixelOpsTest, CompareCombinedOverThreeBands) {
    struct Case {
        std::uint8_t op, mask;
        bool dyadic;
        // Equals W for the cases with constants, so the bounds test below never excludes a pixel
        // there.
        std::uint32_t width2;
    };
    const Case cases[] = {{Eq, 7, false, W}, {Ne, 7, false, W}, {Eq, 2, false, W}, {Eq, 7, true, W},
                          {Ne, 5, true, W},  {Eq, 6, true, 20}, {Ne, 7, true, 24}};
    std::uint32_t flo = 220;
    // The constants lie among the values 0 to 3 that the pixels take, and differ so that a mix-up
    // of bands shows.
    const std::array<float, 3> c = {1, 2, 3};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int{k.op} << " mask " << int{k.mask}
                                        << (k.dyadic ? " dyadic" : "") << " " << k.width2);
        std::array<Pixels, 3> p1, p2;
        for (int b = 0; b < 3; b++)
            p1[b] = Random(4), p2[b] = Random(4, k.width2);
        std::vector<wirexie::Element> list = {Import(256, W, H, 3)};
        if (k.dyadic) list.push_back(Import(256, k.width2, H, 3));
        // Place of the compare element: 2 with one import, 3 with two. The export follows it.
        auto at = static_cast<std::uint16_t>(list.size() + 1);
        // With combine set the three bands give a single one, hence the one-band export after it.
        list.push_back(Of({.type = CompareType,
                           .src1 = 1,
                           .src2 = static_cast<std::uint16_t>(k.dyadic ? 2 : 0),
                           .op = k.op,
                           .c = c,
                           .mask = k.mask,
                           .combine = true}));
        list.push_back(Export(at, 2));
        ASSERT_FALSE(Start(++flo, list));
        for (std::uint8_t b = 0; b < 3; b++) {
            ASSERT_FALSE(SendPixels(flo, 1, p1[b], 256, b));
            if (k.dyadic) {
                ASSERT_FALSE(SendPixels(flo, 2, p2[b], 256, b));
            }
        }
        Pixels got = FetchPixels(flo, static_cast<std::uint16_t>(at + 1), 2);
        ASSERT_EQ(got.size(), std::size_t{W} * H);
        for (std::uint32_t y = 0; y < H; y++)
            for (std::uint32_t x = 0; x < W; x++) {
                // Stays true if the selected bands agree: Eq wants all of them equal, Ne at least
                // one different. With mask 5 a difference in the middle band alone changes
                // nothing.
                bool same = true;
                // The width test keeps p2 from being read beyond its row.
                for (int b = 0; b < 3 && x < k.width2; b++)
                    if (k.mask & (1 << b))
                        same &= p1[b][y * W + x] ==
                                (k.dyadic ? p2[b][y * k.width2 + x] : std::uint32_t(c[b]));
                // Columns past the second source give 0 for Ne as well, not 1.
                bool want = x < k.width2 && (k.op == Eq ? same : !same);
                ASSERT_EQ(got[y * W + x], want) << "at " << x << "," << y;
            }
    }
}

TEST_P(XiePixelOpsTest, CompareChecksAreRefused) {
    // Three bands against constants into a one-band bit export; the refusals differ in operator,
    // mask and flag.
    auto three = [&](std::uint8_t op, std::uint8_t mask, bool combine) {
        return std::vector<wirexie::Element>{
            Import(256, W, H, 3),
            Of({.type = CompareType, .src1 = 1, .op = op, .mask = mask, .combine = combine}),
            Export(2, 2)};
    };
    ExpectFloError(Start(240, three(Eq, 3, false)), Match);
    // Combining works with Eq and Ne; an order such as Lt is refused as a mismatch, although the
    // operator itself exists.
    ExpectFloError(Start(241, three(Lt, 7, true)), Match);
    // An operator that does not exist gives Operator even with combine set.
    ExpectFloError(Start(242, three(7, 7, true)), Operator);
    ExpectFloError(Start(243, {Import(), Of({.type = CompareType, .src1 = 1, .op = 7, .mask = 1}),
                               Export(2, 2)}),
                   Operator);
    // With no band selected there is nothing to combine.
    ExpectFloError(Start(244, three(Eq, 0, true)), Match);
}

// Every element once inside an ROI and once inside a control plane; the
// pixels outside keep src1's value, or are 0 for Compare.
TEST_P(XiePixelOpsTest, InsideAnRoiAndAControlPlane) {
    struct Case {
        Op op;
        // Expected value for a pixel inside the domain; monadic entries ignore the second
        // argument.
        std::function<std::uint32_t(std::uint32_t, std::uint32_t)> in; // src1, src2
        // True where the result is a bit image, which changes both the export and the value
        // expected outside.
        bool bits;
    };
    const Case cases[] = {
        {{.type = ArithType, .src1 = 1, .op = Add, .c = {10, 0, 0}},
         [](std::uint32_t a, std::uint32_t) { return std::min(a + 10, 255u); },
         false},
        {{.type = ArithType, .src1 = 1, .src2 = 2, .op = Sub},
         [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; },
         false},
        {{.type = MathType, .src1 = 1, .op = Sqrt},
         [](std::uint32_t a, std::uint32_t) { return MathEntry(Sqrt, 256, a); },
         false},
        {{.type = LogicType, .src1 = 1, .op = 6, .c = {0x0F, 0, 0}},
         [](std::uint32_t a, std::uint32_t) { return a ^ 0x0F; },
         false},
        {{.type = LogicType, .src1 = 1, .src2 = 2, .op = 1},
         [](std::uint32_t a, std::uint32_t b) { return a & b; },
         false},
        {{.type = CompareType, .src1 = 1, .op = Lt, .c = {128, 0, 0}, .mask = 1},
         [](std::uint32_t a, std::uint32_t) { return std::uint32_t{a < 128}; },
         true},
        {{.type = CompareType, .src1 = 1, .src2 = 2, .op = Gt, .mask = 1},
         [](std::uint32_t a, std::uint32_t b) { return std::uint32_t{a > b}; },
         true},
    };
    std::uint32_t flo = 260;
    for (const Case& c : cases)
        for (bool roi : {true, false}) {
            SCOPED_TRACE(testing::Message() << "type " << c.op.type << " src2 " << c.op.src2
                                            << (roi ? " ROI" : " plane"));
            Pixels s1 = Random(), s2 = Random(), plane = Random(2);
            // Inputs: src1 1, src2 2 when dyadic, then the domain.
            bool dyadic = c.op.src2 != 0;
            std::vector<wirexie::Element> list = {Import()};
            if (dyadic) list.push_back(Import());
            // Place of the domain's import: 2 for a monadic operator, 3 for a dyadic one.
            auto domainAt = static_cast<std::uint16_t>(list.size() + 1);
            Op op = c.op;
            if (roi) {
                list.push_back(RoiOf(2));
                op.domain = domainAt;
            } else {
                // A control plane needs two levels, so the byte image goes through a clip first,
                // and the operator names the clip, not the import.
                list.push_back(Import());
                list.push_back(HardClip(domainAt, 2));
                op.domain = static_cast<std::uint16_t>(domainAt + 1);
            }
            // Shifts the plane but not the ROI, so the offset is tested along with the domain.
            op.dx = roi ? 0 : 3;
            list.push_back(Of(op));
            auto tag = static_cast<std::uint16_t>(list.size());
            list.push_back(Export(tag, c.bits ? 2 : 256));
            ASSERT_FALSE(Start(++flo, list));
            ASSERT_FALSE(SendPixels(flo, 1, s1));
            if (dyadic) {
                ASSERT_FALSE(SendPixels(flo, 2, s2));
            }
            // The rectangles do not overlap: columns 2 to 11 in rows 1 to 3, and columns 20 to 26
            // in rows 5 and 6.
            const std::vector<std::array<std::uint32_t, 4>> rects = {{2, 1, 10, 3}, {20, 5, 7, 2}};
            if (roi)
                ASSERT_FALSE(SendRects(flo, domainAt, rects));
            else
                ASSERT_FALSE(SendPixels(flo, domainAt, plane));
            Pixels got = FetchPixels(flo, static_cast<std::uint16_t>(tag + 1), c.bits ? 2 : 256);
            ASSERT_EQ(got.size(), s1.size());
            for (std::uint32_t y = 0; y < H; y++)
                for (std::uint32_t x = 0; x < W; x++) {
                    bool inside = false;
                    if (roi) {
                        for (const auto& r : rects)
                            inside |= x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                    } else {
                        // Pixel x looks at column x - 3 of the plane. The test of x comes first,
                        // as columns 0 to 2 have no plane pixel and would otherwise read the end
                        // of the row above, or before the start of the data in row 0.
                        inside = x >= 3 && plane[y * W + x - 3];
                    }
                    std::size_t i = y * W + x;
                    std::uint32_t want = inside ? c.in(s1[i], s2[i]) : c.bits ? 0 : s1[i];
                    ASSERT_EQ(got[i], want) << "at " << x << "," << y;
                }
        }
}

// Running in both orders matters here for the float constants and the rectangles, whose bytes
// follow the client.
INSTANTIATE_TEST_SUITE_P(BothOrders, XiePixelOpsTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
