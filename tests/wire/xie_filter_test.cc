// Convolve, MatchHistogram and Geometry over the wire, in both byte
// orders, against references the tests compute themselves.
#include <algorithm>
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

constexpr std::uint8_t CreatePhotospace = 14, ExecuteImmediate = 16, PutClientData = 22,
                       GetClientData = 23;
// Added to the extension's first error code in ExpectFloError, since that base differs from server
// to server.
constexpr std::uint8_t FloErrorOffset = 6;
constexpr std::uint16_t ICPhoto = 2, ICROI = 3, BlendType = 13, Constrain = 15, ConvolveType = 20,
                        GeometryType = 22, MatchHistogramType = 24, Unconstrain = 28, ECPhoto = 31;
// Codes a flo error carries in its byte 11; ExpectFloError compares against them.
constexpr std::uint8_t Length = 10, Match = 12, Technique = 17, Value = 18;
// Offset of the byte that tells which kind of technique was refused. The tests expect 10 for
// Convolve, 20 for Geometry and 22 for MatchHistogram, and read it only when the code is
// Technique.
constexpr std::uint8_t TechniqueGroupAt = 24;
constexpr std::uint16_t Single = 2, Triple = 3;

// Floats travel as their 32-bit pattern, so U32 can write them in the client's byte order like any
// other word: 1.0f goes out as 0x3F800000.
std::uint32_t Bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// A byte image in memory, line after line.
struct Image {
    std::uint32_t width, height;
    Bytes data;
    // There is no bounds check, so callers test x and y first. With a width of 16, At(5, 3) reads
    // index 53, and an x of 16 would silently read the start of the next line.
    std::uint8_t At(std::int64_t x, std::int64_t y) const {
        return data[static_cast<std::size_t>(y * width + x)];
    }
};

// Elements name one another by their place in the list, counted from 1, and client data uses the
// same number as its tag. In {Import, Convolve({1, ...}), Export(2)} the image goes to tag 1 and
// the result is read from tag 3. Adding an element to a list therefore shifts every source, domain
// and tag after it.
class XieFilterTest : public wiretest::ServerSuite {
  protected:
    // The order matters: Req reads codes_, so the query comes before the first request, and every
    // later request names the photospace made here. A fatal failure in SetUp keeps the test body
    // from running.
    void SetUp() override {
        Open(a_);
        codes_ = wirexie::Query(a_);
        ASSERT_TRUE(codes_.present);
        space_ = a_.NewId();
        ASSERT_FALSE(a_.Do(Req(CreatePhotospace).Put32(space_)));
    }
    wire::Request Req(std::uint8_t minor) const { return wirexie::Request(a_, codes_, minor); }
    wirexie::Element Element(std::uint16_t type) const { return wirexie::Element(Order(), type); }
    // A byte image of one band, or three kept in planes.
    wirexie::Element Import(std::uint32_t width, std::uint32_t height, unsigned bands = 1,
                            std::uint32_t levels = 256) const {
        wirexie::Element e = Element(ICPhoto);
        e.U8(0).U8(bands == 3 ? 2 : 1).U16(0);
        // Width, height and levels each take three words, one per band, with 0 for the bands not
        // there. One band of 8 x 8 with 256 levels goes out as 8 0 0, 8 0 0, 256 0 0.
        for (std::uint32_t v : {width, height, levels})
            for (unsigned b = 0; b < 3; b++)
                e.U32(b < bands ? v : 0);
        if (bands == 1) {
            // The second number is the length of the parameters in 32-bit words, so it must follow
            // the byte list below: 8 bytes are 2 words here, 16 bytes are 4 words for three bands.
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
    // The band count must agree with what src delivers, because it picks both the technique and
    // its parameters: 4 bytes (1 word) for one band, 12 bytes (3 words) for three.
    wirexie::Element Export(std::uint16_t src, unsigned bands = 1) const {
        wirexie::Element e = Element(ECPhoto);
        e.U16(src).U8(1).U8(0);
        if (bands == 1) {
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
    wirexie::Element HardClip(std::uint16_t src, std::uint32_t levels) const {
        // Levels 2 turns a byte band into the bit band that control planes and the bit tests need;
        // levels 256 brings floats or bits back to bytes that can be exported. Only the first band
        // gets a level count, so this serves single band lists.
        wirexie::Element e = Element(Constrain);
        e.U16(src).U16(0).U32(levels).U32(0).U32(0).U16(4).U16(0);
        return e;
    }
    wirexie::Element Cast(std::uint16_t src) const {
        // Makes the band floating point, so that later elements may go past 255 without being
        // clamped.
        wirexie::Element e = Element(Unconstrain);
        e.U16(src).U16(0);
        return e;
    }
    // Monadic Blend: (1 - alpha) x src + alpha x constant.
    wirexie::Element Scale(std::uint16_t src, float alpha) const {
        wirexie::Element e = Element(BlendType);
        e.U16(src).U16(0).U16(0).U16(0).U32(0).U32(0).U16(0).U8(7).U8(0);
        // With the constants at 0 only (1 - alpha) x src is left: alpha 0.5 halves the image, and
        // alpha 0 passes it on unchanged, which makes a neutral element to put in between.
        for (int i = 0; i < 3; i++)
            e.U32(0);
        e.U32(Bits(alpha));
        return e;
    }
    // The tests fill this by position, so the order of the fields is part of its use: {1, 3, box,
    // {}, 2, 0, 2} ends with mask 2. The kernel holds k x k weights row by row, but nothing here
    // compares its size with k; the refusal test relies on that to send 9 weights under k = 5.
    struct ConvolveOf {
        std::uint16_t src;
        std::uint8_t k;
        std::vector<float> kernel;
        std::vector<float> constants; // empty: none
        std::uint16_t technique = 2;
        std::uint16_t domain = 0;
        std::uint8_t mask = 7;
        std::int32_t words = -1; // the parameter length sent, -1: the real one
    };
    wirexie::Element Convolve(const ConvolveOf& c) const {
        wirexie::Element e = Element(ConvolveType);
        e.U16(c.src).U16(0).U32(0).U32(0).U16(c.domain).U8(c.mask).U8(c.k).U16(c.technique);
        // The length normally counts the constants, one word each. A words value of 0 or more is
        // sent in its place, while the constants written below stay the same, so the length can
        // disagree with the data.
        e.U16(static_cast<std::uint16_t>(c.words < 0 ? c.constants.size() : c.words));
        for (float w : c.kernel)
            e.U32(Bits(w));
        for (float v : c.constants)
            e.U32(Bits(v));
        return e;
    }
    // MatchHistogram with the technique's two words (none for FLAT).
    wirexie::Element MatchHist(std::uint16_t src, std::uint16_t technique,
                               std::vector<std::uint32_t> words = {},
                               std::uint16_t domain = 0) const {
        wirexie::Element e = Element(MatchHistogramType);
        e.U16(src).U16(0).U32(0).U32(0).U16(domain).U16(0).U16(technique);
        // The length is taken from the words really given. An element whose length disagrees has
        // to be written by hand, as MatchHistogramChecksAreRefused does.
        e.U16(static_cast<std::uint16_t>(words.size()));
        for (std::uint32_t w : words)
            e.U32(w);
        return e;
    }
    // The coefficients lead from an output pixel back to the input, so a = d = 2 halves the image
    // and a = d = 0.5 enlarges it. The tests use technique 12 for nearest neighbour, 8 for
    // bilinear, 2 for antialias, 10 for gaussian and 0 for the default. Filled by position like
    // ConvolveOf, with mask last.
    struct GeomOf {
        std::uint16_t src;
        std::uint32_t width, height;
        float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
        float constant = 0;
        std::uint16_t technique = 12;
        std::vector<std::uint32_t> params = {};
        std::uint8_t mask = 7;
    };
    wirexie::Element Geometry(const GeomOf& g) const {
        wirexie::Element e = Element(GeometryType);
        e.U16(g.src).U8(g.mask).U8(0).U32(g.width).U32(g.height);
        // Six coefficients, then the constant three times, once per band: nine words before the
        // technique.
        for (float v : {g.a, g.b, g.c, g.d, g.tx, g.ty, g.constant, g.constant, g.constant})
            e.U32(Bits(v));
        e.U16(g.technique).U16(static_cast<std::uint16_t>(g.params.size()));
        for (std::uint32_t w : g.params)
            e.U32(w);
        return e;
    }
    // A word whose first bytes on the wire are v and w, the rest 0.
    std::uint32_t FirstByte(std::uint8_t v, std::uint8_t w = 0) const {
        // Parameters that are single bytes sit inside a word that U32 would swap, so the value is
        // built per byte order. FirstByte(1, 1) is 0x00000101 for LSBFirst and 0x01010000 for
        // MSBFirst, and both reach the wire as 01 01 00 00.
        return Order() == ByteOrder::LSBFirst ? v | std::uint32_t{w} << 8
                                              : std::uint32_t{v} << 24 | std::uint32_t{w} << 16;
    }
    std::optional<wire::Message> Start(std::uint32_t flo,
                                       const std::vector<wirexie::Element>& list) {
        // Gives back the error if the flo is refused and nothing if it is accepted. An accepted
        // flo then waits for the client data of its imports, so Start comes before Send. The list
        // length goes out in 16 bits ahead of the elements.
        wire::Request r = Req(ExecuteImmediate);
        r.Put32(space_).Put32(flo).Put16(static_cast<std::uint16_t>(list.size()));
        r.Put8(1).Put8(0);
        for (const auto& e : list)
            wirexie::Put(r, e);
        return a_.Do(r);
    }
    std::optional<wire::Message> Send(std::uint32_t flo, std::uint16_t tag, std::uint8_t band,
                                      const Bytes& data, bool final = true) {
        wire::Request r = Req(PutClientData);
        // A false final tells the server that more data for this band follows;
        // GeometryFlipWaitsForItsFirstLines uses it to stop halfway.
        r.Put32(space_).Put32(flo).Put16(tag).Put8(final ? 1 : 0).Put8(band);
        // The count is that of the real bytes and is written before Pad, so the filler that rounds
        // the request up to a word is not taken for pixels.
        r.Put32(static_cast<std::uint32_t>(data.size())).PutBytes(data).Pad();
        return a_.Do(r);
    }
    // What the export holds now (all of it when the band is done).
    Bytes Fetch(std::uint32_t flo, std::uint16_t tag, std::uint8_t band, bool whole = true) {
        Bytes out;
        // The bound turns a server that never finishes into a failed comparison, not a hang. Each
        // round asks for at most 65536 bytes, so a band of 2 MiB needs at least 32 of them.
        for (int round = 0; round < 1000; round++) {
            wire::Request r = Req(GetClientData);
            r.Put32(space_).Put32(flo).Put32(1 << 16).Put16(tag).Put8(0).Put8(band);
            wire::Answer a = a_.Ask(r);
            EXPECT_TRUE(a.reply);
            if (!a.reply) break;
            std::uint8_t state = a.reply->U8(1);
            std::uint32_t n = a.reply->U32(8);
            auto extra = a.reply->Extra();
            // Reply data is padded to a multiple of 4 bytes, so only the first n count. Taking the
            // smaller of n and the size received also keeps a wrong n from reading past the reply.
            out.insert(out.end(), extra.begin(),
                       extra.begin() + std::min<std::size_t>(n, extra.size()));
            // State 1 ends the band at once, while state 3 ends it only when no bytes came along.
            // An empty reply in another state means nothing is ready yet: by default the loop asks
            // again, and with whole false it returns what it has.
            if (state == 1 || (state == 3 && n == 0) || (!whole && n == 0)) break;
        }
        return out;
    }
    void ExpectFloError(const std::optional<wire::Message>& e, int code) const {
        // ASSERT_TRUE leaves only this helper, not the test that called it. Callers that go on to
        // read the error must therefore check that it is there themselves.
        ASSERT_TRUE(e) << "no flo error " << code;
        EXPECT_EQ(e->ErrorCode(), codes_.error + FloErrorOffset);
        EXPECT_EQ(e->U8(11), code);
    }
    Image Random(std::uint32_t width, std::uint32_t height, unsigned levels = 256) {
        Image im{width, height, Bytes(std::size_t{width} * height)};
        // Levels may be at most 256 for the values to fit a byte. With 2 the result holds 0 and 1
        // only, ready to become a control plane through HardClip.
        for (auto& v : im.data)
            v = static_cast<std::uint8_t>(rng_() % levels);
        return im;
    }
    // One byte band through the list: the image into tag 1, the export at
    // exportTag.
    Bytes Run(std::uint32_t flo, const std::vector<wirexie::Element>& list, const Image& im,
              std::uint16_t exportTag) {
        // The failures here are not fatal, so a refused flo is reported with its code and the
        // caller still gets bytes to compare. Only for one band imported by element 1; tests with
        // more bands or imports call Start, Send and Fetch themselves.
        auto e = Start(flo, list);
        EXPECT_FALSE(e) << "flo error " << int{e ? e->U8(11) : 0};
        EXPECT_FALSE(Send(flo, 1, 0, im.data));
        return Fetch(flo, exportTag, 0);
    }

    // A fixed seed: each test starts from the same sequence on every run, so a failing image can
    // be made again. Adding or moving a Random call changes the images drawn after it in that
    // test.
    std::mt19937 rng_{96};
    wiretest::Client a_;
    wirexie::Codes codes_;
    std::uint32_t space_ = 0;
};

// The convolution as the server must compute it: weights in single
// precision, sums in extended precision, columns past the line at the
// constant c, rows past the image the constant truncated; bytes clamped.
Bytes ReferenceConvolve(const Image& im, std::uint8_t k, const std::vector<float>& w, float c) {
    // The kernel is centred: for k = 3, n is 1 and the taps reach from -1 to +1.
    const std::int64_t n = k / 2;
    // c has to lie within 0 to 255, since converting a larger float to a byte is undefined.
    const auto rowConstant = static_cast<long double>(static_cast<std::uint8_t>(std::trunc(c)));
    Bytes out(im.data.size());
    for (std::int64_t y = 0; y < im.height; y++)
        for (std::int64_t x = 0; x < im.width; x++) {
            // Weights that fall beside the line are added up in edge and multiplied by c once at
            // the end. Multiplying each by c would round differently, and the result is compared
            // byte for byte.
            long double sum = 0, edge = 0;
            for (std::int64_t r = 0; r < k; r++)
                for (std::int64_t j = 0; j < k; j++) {
                    // Signed 64-bit arithmetic lets taps go below 0 and still compare correctly
                    // with the unsigned width: x = 0, j = 0 and k = 3 give sx = -1.
                    std::int64_t sx = x + j - n, sy = y + r - n;
                    float weight = w[static_cast<std::size_t>(r * k + j)];
                    // Columns are tested before rows, so a tap past a corner counts as an edge tap
                    // and takes c untruncated. Swapping the tests would give it the row constant.
                    if (sx < 0 || sx >= im.width)
                        edge += static_cast<long double>(weight);
                    else if (sy < 0 || sy >= im.height)
                        sum += static_cast<long double>(weight) * rowConstant;
                    else
                        sum += static_cast<long double>(weight) * im.At(sx, sy);
                }
            sum += static_cast<long double>(c) * edge;
            // The fraction is cut off, not rounded: 99.9 becomes 99. Written as !(sum > 0), the
            // test sends a NaN to 0 along with the negatives, before the cast could meet it.
            out[static_cast<std::size_t>(y * im.width + x)] = !(sum > 0) ? 0
                                                              : sum >= 255
                                                                  ? 255
                                                                  : static_cast<std::uint8_t>(sum);
        }
    return out;
}

TEST_P(XieFilterTest, ConvolveAgainstTheReference) {
    struct Case {
        std::uint32_t width;
        std::uint8_t k;
        std::vector<float> kernel;
        float c;
        const char* why;
    };
    std::vector<float> box(9, 1.0f / 9.0f);
    std::vector<float> five(25);
    // The weights grow along each row, so a kernel applied mirrored left to right would show. They
    // add up to 75/40 = 1.875, which also drives bright places past 255.
    for (std::size_t i = 0; i < five.size(); i++)
        five[i] = static_cast<float>(i % 5 + 1) / 40.0f;
    const Case cases[] = {
        {23, 3, box, 0, "average, borders count 0"},
        {23, 3, box, 90, "left and right edge sums"},
        {23, 5, five, 50, "two edge columns each side"},
        {2, 5, five, 30, "an image narrower than the kernel"},
        {1, 5, five, 0, "a single column"},
        {9, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 0, "sharpening clamps at both ends"},
    };
    std::uint32_t flo = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Image im = Random(c.width, 7);
        std::vector<float> constants;
        // A zero constant is sent as no parameters at all, so the cases cover both forms of the
        // technique, with none and with three.
        if (c.c != 0) constants = {c.c, c.c, c.c};
        Bytes got = Run(
            ++flo, {Import(c.width, 7), Convolve({1, c.k, c.kernel, constants}), Export(2)}, im, 3);
        Bytes want = ReferenceConvolve(im, c.k, c.kernel, c.c);
        EXPECT_TRUE(got == want);
    }
}

TEST_P(XieFilterTest, ConvolveClampsBytesButNotFloats) {
    Image im = Random(16, 5);
    std::vector<float> twice = {0, 0, 0, 0, 2, 0, 0, 0, 0};
    Bytes doubled = im.data;
    // The product is an int, so 200 gives 400 and then 255 instead of wrapping round to 144.
    for (auto& v : doubled)
        v = static_cast<std::uint8_t>(std::min(2 * v, 255));
    EXPECT_TRUE(Run(10, {Import(16, 5), Convolve({1, 3, twice, {}}), Export(2)}, im, 3) == doubled);
    // Floats past 255 come back whole once halved.
    EXPECT_TRUE(Run(11,
                    {Import(16, 5), Cast(1), Convolve({2, 3, twice, {}}), Scale(3, 0.5f),
                     HardClip(4, 256), Export(5)},
                    im, 6) == im.data);
}

TEST_P(XieFilterTest, ConvolveInsideADomain) {
    Image im = Random(20, 6), plane = Random(20, 6, 2);
    std::vector<float> box(9, 1.0f / 9.0f);
    // The domain is element 3, the bit band made by HardClip from the second import, and not the
    // import itself. That also moves the export to tag 5.
    ASSERT_FALSE(Start(20, {Import(20, 6), Import(20, 6), HardClip(2, 2),
                            Convolve({1, 3, box, {}, 2, 3}), Export(4)}));
    ASSERT_FALSE(Send(20, 1, 0, im.data));
    ASSERT_FALSE(Send(20, 2, 0, plane.data));
    // The reference filters the whole image and then puts the source back outside the plane. This
    // order matters, as a pixel inside the domain still reads neighbours outside it.
    Bytes want = ReferenceConvolve(im, 3, box, 0);
    for (std::size_t i = 0; i < want.size(); i++)
        if (!plane.data[i]) want[i] = im.data[i];
    EXPECT_TRUE(Fetch(20, 5, 0) == want);
    // Two rectangles of an ROI, one reaching past the image.
    const std::uint32_t rects[2][4] = {{2, 1, 5, 3}, {15, 4, 10, 10}};
    Bytes roi(32);
    for (int r = 0; r < 2; r++)
        for (int i = 0; i < 4; i++)
            wire::Put32(Order(), roi.data() + 16 * r + 4 * i, rects[r][i]);
    ASSERT_FALSE(Start(
        21, {Import(20, 6), Element(ICROI).U32(2), Convolve({1, 3, box, {}, 2, 2}), Export(3)}));
    // The ROI arrives before the image here, while the plane above came after it, so both orders
    // of arrival are covered.
    ASSERT_FALSE(Send(21, 2, 0, roi));
    ASSERT_FALSE(Send(21, 1, 0, im.data));
    Bytes all = ReferenceConvolve(im, 3, box, 0);
    want = im.data;
    // The ends are clipped to the 20 x 6 image, otherwise the second rectangle would index past
    // the reference.
    for (const auto& r : rects)
        for (std::uint32_t y = r[1]; y < std::min(r[1] + r[3], 6u); y++)
            for (std::uint32_t x = r[0]; x < std::min(r[0] + r[2], 20u); x++)
                want[y * 20 + x] = all[y * 20 + x];
    EXPECT_TRUE(Fetch(21, 4, 0) == want);
}

TEST_P(XieFilterTest, ConvolveOfOneBandOfThree) {
    Image planes[3] = {Random(12, 4), Random(12, 4), Random(12, 4)};
    std::vector<float> box(9, 1.0f / 9.0f);
    // Mask 2 has only bit 1 set, so band 1 is convolved and bands 0 and 2 must come through
    // untouched.
    ASSERT_FALSE(Start(25, {Import(12, 4, 3), Convolve({1, 3, box, {}, 2, 0, 2}), Export(2, 3)}));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(25, 1, b, planes[b].data));
    EXPECT_TRUE(Fetch(25, 3, 0) == planes[0].data);
    EXPECT_TRUE(Fetch(25, 3, 1) == ReferenceConvolve(planes[1], 3, box, 0));
    EXPECT_TRUE(Fetch(25, 3, 2) == planes[2].data);
}

TEST_P(XieFilterTest, ConvolveChecksAreRefused) {
    std::vector<float> box(9, 1.0f / 9.0f);
    std::vector<float> four(16, 1.0f / 16.0f);
    struct Case {
        ConvolveOf c;
        int code;
        const char* why;
    };
    // Each case breaks one rule. A k of 5 asks for 25 weights when 9 are sent, and a length of 9
    // words stands before 3 constants; the last three have consistent lengths and fail on the
    // technique or its parameter count.
    const Case cases[] = {
        {{1, 4, four, {}}, Value, "an even size"},
        {{1, 5, box, {}}, Length, "a kernel running past the element"},
        {{1, 3, box, {1, 2, 3}, 2, 0, 7, 9}, Length, "parameters past the element"},
        {{1, 3, box, {1, 2}}, Technique, "two constants"},
        {{1, 3, box, {1, 2, 3}, 0}, Technique, "the default with parameters"},
        {{1, 3, box, {}, 5}, Technique, "no such technique"},
    };
    std::uint32_t flo = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto e = Start(++flo, {Import(8, 8), Convolve(c.c), Export(2)});
        ExpectFloError(e, c.code);
        // ExpectFloError has already reported a missing error, so this only guards the read.
        if (e && c.code == Technique) {
            EXPECT_EQ(e->U8(TechniqueGroupAt), 10);
        }
    }
    // The default is CONSTANT with every constant 0.
    Image im = Random(8, 8);
    EXPECT_TRUE(Run(40, {Import(8, 8), Convolve({1, 3, box, {}, 0}), Export(2)}, im, 3) ==
                ReferenceConvolve(im, 3, box, 0));
    // A bit band cannot be convolved.
    ExpectFloError(Start(41, {Import(8, 8), HardClip(1, 2), Convolve({2, 3, box, {}}), Export(3)}),
                   Match);
}

// The table as the server must build it: cumulative densities in single
// precision, each level's share matched from the last match on.
std::vector<std::uint32_t> ReferenceMatch(const std::vector<std::uint64_t>& counts,
                                          std::vector<float> t) {
    const std::size_t levels = t.size();
    long double total = 0, run = 0;
    for (float v : t)
        total += v;
    // The copy in t is turned into running sums in place. The sum is multiplied by the reciprocal
    // of the total because a division may round differently, and the values are compared exactly
    // below. A total of 0 leaves every entry at 0.
    for (float& v : t) {
        run += v;
        v = static_cast<float>(run * (total == 0 ? 1.0L : 1.0L / total));
    }
    std::uint64_t n = 0, have = 0;
    // counts needs at least one entry per level and at least one pixel in all, or p below becomes
    // 0 / 0.
    for (std::size_t l = 0; l < levels; l++)
        n += counts[l];
    std::vector<std::uint32_t> table(levels);
    std::size_t m = 0;
    for (std::size_t l = 0; l < levels; l++) {
        have += counts[l];
        // p is rounded to single precision like the table, which lets the exact match below
        // succeed.
        auto p = static_cast<float>(static_cast<double>(have) / static_cast<double>(n));
        // Larger than the distance between two shares, which lie within 0 to 1. The first
        // candidate is therefore never rejected, and at cannot step back below m or below 0.
        float best = 99;
        std::size_t at = m;
        // Walks up while the distance does not grow, and steps back one when it does. For p = 0.6
        // and t = 0.25, 0.5, 0.75, 1 the distances are 0.35, 0.1, 0.15, so it settles on 1. Equal
        // distances keep walking, and running off the end gives the last level.
        while (true) {
            if (at >= levels) {
                at = levels - 1;
                break;
            }
            float d = std::fabs(p - t[at]);
            if (d == 0) break;
            if (d > best) {
                at--;
                break;
            }
            best = d;
            at++;
        }
        table[l] = static_cast<std::uint32_t>(at);
        // The next level starts at this match, so the table never decreases and the order of the
        // grey levels is kept.
        m = at;
    }
    return table;
}

Bytes Mapped(const Bytes& data, const std::vector<std::uint32_t>& table) {
    Bytes out = data;
    // Each pixel is used as an index, so the table must have an entry for every value in the data.
    for (auto& v : out)
        v = static_cast<std::uint8_t>(table[v]);
    return out;
}

std::vector<std::uint64_t> Counts(const Bytes& data, std::size_t levels) {
    std::vector<std::uint64_t> c(levels);
    for (auto v : data)
        c[v]++;
    return c;
}

TEST_P(XieFilterTest, MatchHistogramFlat) {
    Image zero{16, 16, Bytes(256, 0)};
    // With all pixels at level 0 their cumulative share is already 1, which the flat table reaches
    // only at level 255. Hence the black image turns white.
    EXPECT_TRUE(Run(50, {Import(16, 16), MatchHist(1, 2), Export(2)}, zero, 3) == Bytes(256, 255));
    Image ramp{16, 16, Bytes(256)};
    // 37 is odd, so i x 37 modulo 256 takes each value exactly once. The histogram is already flat
    // and the image must come back as it was.
    for (std::size_t i = 0; i < 256; i++)
        ramp.data[i] = static_cast<std::uint8_t>((i * 37) % 256);
    EXPECT_TRUE(Run(51, {Import(16, 16), MatchHist(1, 2), Export(2)}, ramp, 3) == ramp.data);
    // 100 levels: a table of 128 whose first 100 entries are matched.
    Image im = Random(30, 10, 100);
    std::vector<float> flat(100, static_cast<float>(1.0 / 100));
    EXPECT_TRUE(Run(52, {Import(30, 10, 1, 100), MatchHist(1, 2), Export(2)}, im, 3) ==
                Mapped(im.data, ReferenceMatch(Counts(im.data, 100), flat)));
}

TEST_P(XieFilterTest, MatchHistogramGaussianAndHyperbolic) {
    Image im = Random(40, 12);
    // ReferenceMatch divides by the total, so this common factor cancels apart from its effect on
    // rounding to float.
    const double scale = 1.0 / std::sqrt(6.283185307179586);
    struct Case {
        std::uint16_t technique;
        std::vector<std::uint32_t> words;
        std::vector<float> t;
        const char* why;
    };
    std::vector<float> gauss(256), hyper(256), hyperShaped(256);
    for (int i = 0; i < 256; i++) {
        double d = i - 100.0;
        gauss[i] = static_cast<float>(std::exp(-(d * d) / (2 * 30.0 * 30.0)) * scale);
        double log = std::log(1.0 + 1.0 / 0.5);
        // The density at level i is 1 / ((c + i) x log(1 + 1 / c)). For c = 0.5 the logarithm is
        // log 3, about 1.0986, so level 0 gets about 1.82, and the levels after it steadily less.
        hyper[i] = static_cast<float>(1.0 / ((0.5 + i) * log));
        double logNeg = std::log(1.0 + 1.0 / -300.0);
        // The shape flag runs the levels from the top down, hence 255 - i. With c = -300 the sum
        // stays between -300 and -45 and the logarithm is negative too, so the densities are
        // positive.
        hyperShaped[i] = static_cast<float>(1.0 / ((-300.0 + (255 - i)) * logNeg));
    }
    // Technique 4 takes the mean and sigma as its words; technique 6 takes the flag, in the first
    // byte of its word, and then the constant.
    const Case cases[] = {
        {4, {Bits(100), Bits(30)}, gauss, "gaussian, mean 100, sigma 30"},
        {6, {0, Bits(0.5f)}, hyper, "hyperbolic 0.5"},
        {6, {FirstByte(1), Bits(-300)}, hyperShaped, "hyperbolic -300, shape flag"},
    };
    std::uint32_t flo = 55;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(Run(++flo, {Import(40, 12), MatchHist(1, c.technique, c.words), Export(2)}, im,
                        3) == Mapped(im.data, ReferenceMatch(Counts(im.data, 256), c.t)));
    }
}

TEST_P(XieFilterTest, MatchHistogramInsideAControlPlane) {
    Image im = Random(24, 8, 64), plane = Random(24, 8, 2);
    ASSERT_FALSE(Start(60, {Import(24, 8, 1, 64), Import(24, 8), HardClip(2, 2),
                            MatchHist(1, 2, {}, 3), Export(4)}));
    ASSERT_FALSE(Send(60, 1, 0, im.data));
    ASSERT_FALSE(Send(60, 2, 0, plane.data));
    Bytes inside;
    // The histogram counts only the pixels the plane selects, and only these are mapped. Counting
    // the whole image would give another table.
    for (std::size_t i = 0; i < im.data.size(); i++)
        if (plane.data[i]) inside.push_back(im.data[i]);
    std::vector<std::uint32_t> table =
        ReferenceMatch(Counts(inside, 64), std::vector<float>(64, static_cast<float>(1.0 / 64)));
    Bytes want = im.data;
    for (std::size_t i = 0; i < want.size(); i++)
        if (plane.data[i]) want[i] = static_cast<std::uint8_t>(table[want[i]]);
    EXPECT_TRUE(Fetch(60, 5, 0) == want);
}

TEST_P(XieFilterTest, MatchHistogramChecksAreRefused) {
    struct Case {
        std::vector<wirexie::Element> list;
        int code;
        const char* why;
    };
    // The constant -0.5 makes 1 + 1 / c equal to -1, which has no logarithm. The last two cases
    // are refused for their input, not their parameters: the element takes one band, and not a
    // band of bits.
    const Case cases[] = {
        {{Import(8, 8), MatchHist(1, 6, {0, Bits(-0.5f)}), Export(2)}, Technique, "constant -0.5"},
        {{Import(8, 8), MatchHist(1, 4, {Bits(10), 0}), Export(2)}, Technique, "sigma 0"},
        {{Import(8, 8), MatchHist(1, 0), Export(2)}, Technique, "no default"},
        {{Import(8, 8), MatchHist(1, 2, {1}), Export(2)}, Technique, "FLAT with a word"},
        {{Import(8, 8, 3), MatchHist(1, 2), Export(2)}, Match, "three bands"},
        {{Import(8, 8), HardClip(1, 2), MatchHist(2, 2), Export(3)}, Match, "one bit"},
    };
    std::uint32_t flo = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto e = Start(++flo, c.list);
        ExpectFloError(e, c.code);
        if (e && c.code == Technique) {
            EXPECT_EQ(e->U8(TechniqueGroupAt), 22);
        }
    }
    // Parameters running past the element.
    wirexie::Element cut = Element(MatchHistogramType);
    // The length announces two words but only the mean follows.
    cut.U16(1).U16(0).U32(0).U32(0).U16(0).U16(0).U16(4).U16(2).U32(Bits(10));
    ExpectFloError(Start(80, {Import(8, 8), cut, Export(2)}), Length);
    // -2 is accepted.
    Image im = Random(8, 8);
    std::vector<float> t(256);
    // At level 2 the divisor is 0 and the density infinite, so the cumulative table is NaN from
    // there on. No comparison with a NaN holds in ReferenceMatch, so its search runs to the end
    // and every level present in the image maps to 255.
    for (int i = 0; i < 256; i++)
        t[i] = static_cast<float>(1.0 / ((-2.0 + i) * std::log(1.0 + 1.0 / -2.0)));
    EXPECT_TRUE(Run(81, {Import(8, 8), MatchHist(1, 6, {0, Bits(-2)}), Export(2)}, im, 3) ==
                Mapped(im.data, ReferenceMatch(Counts(im.data, 256), t)));
}

// The resampling as the server must do it: the point of output pixel
// (x, y) is a x + (b y + tx), c x + (d y + ty) in double precision.
struct Map {
    double a, b, c, d, tx, ty;
    // A template because GeomOf is a protected member of the fixture: code outside cannot name the
    // type, but it can deduce it.
    template <typename G>
    explicit Map(const G& g) : a(g.a), b(g.b), c(g.c), d(g.d), tx(g.tx), ty(g.ty) {}
    // The brackets fix the order of rounding. Adding tx last could move a point across a pixel
    // border and change the byte read.
    double X(double x, double y) const { return a * x + (b * y + tx); }
    double Y(double x, double y) const { return c * x + (d * y + ty); }
};

template <typename G> Bytes ReferenceNearest(const Image& im, const G& g, std::uint8_t constant) {
    Map m(g);
    Bytes out(std::size_t{g.width} * g.height);
    for (std::uint32_t y = 0; y < g.height; y++)
        for (std::uint32_t x = 0; x < g.width; x++) {
            double X = m.X(x, y), Y = m.Y(x, y);
            bool inside = X > -1 && X < im.width && Y > -1 && Y < im.height;
            out[std::size_t{y} * g.width + x] =
                inside ? im.At(static_cast<std::int64_t>(X), static_cast<std::int64_t>(Y))
                       : constant;
        }
    return out;
}

template <typename G> Bytes ReferenceBilinear(const Image& im, const G& g, std::uint8_t constant) {
    Map m(g);
    Bytes out(std::size_t{g.width} * g.height);
    for (std::uint32_t y = 0; y < g.height; y++)
        for (std::uint32_t x = 0; x < g.width; x++) {
            double X = m.X(x, y), Y = m.Y(x, y);
            std::uint8_t v = constant;
            // Four pixels are read, so i + 1 and j + 1 must exist as well. In a line of 16 an X of
            // 15 already gives the constant.
            if (X > -1 && X < im.width - 1.0 && Y > -1 && Y < im.height - 1.0) {
                auto i = static_cast<std::int64_t>(X), j = static_cast<std::int64_t>(Y);
                // Between -1 and 0 the index is 0 and the fraction negative, so the weights
                // extrapolate: X = -0.3 weighs columns 0 and 1 by 1.3 and -0.3. This is why the
                // result is clamped below 0 too.
                double fx = X - static_cast<double>(i);
                // fy is rounded to single precision while fx stays double. The difference is
                // deliberate in the reference and can change a byte near a rounding limit, so keep
                // it.
                double fy = static_cast<float>(Y - static_cast<double>(j));
                double fxy = fx * fy;
                // The four weights add up to 1, and the 0.5 makes the cast round: halfway between
                // 10 and 13 gives 11.5 + 0.5 = 12.
                double s = im.At(i, j) * (1 - fx - fy + fxy) + im.At(i + 1, j) * (fx - fxy) +
                           im.At(i, j + 1) * (fy - fxy) + im.At(i + 1, j + 1) * fxy + 0.5;
                v = !(s > 0) ? 0 : s >= 255 ? 255 : static_cast<std::uint8_t>(s);
            }
            out[std::size_t{y} * g.width + x] = v;
        }
    return out;
}

TEST_P(XieFilterTest, GeometryNearestNeighbour) {
    Image im = Random(16, 8);
    const float cosine = std::cos(3.14159265f / 6), sine = std::sin(3.14159265f / 6);
    struct Case {
        GeomOf g;
        const char* why;
    };
    // The source is element 2 in these cases, because the blend stands between the import and
    // Geometry.
    const Case cases[] = {
        {{2, 20, 12, 1, 0, 0, 1, 0, 0, 7}, "identity into a larger output"},
        {{2, 16, 8, 1, 0, 0, 1, -0.5f, 0, 7}, "tx -0.5 still reads column 0"},
        {{2, 16, 8, 1, 0, 0, 1, -1, 0, 7}, "tx -1: column 0 is the constant"},
        {{2, 8, 4, 2, 0, 0, 2}, "reduction by two"},
        {{2, 16, 8, cosine, -sine, sine, cosine, 4, -3, 9}, "rotation by 30 degrees"},
        {{2, 16, 8, 1, 0, 0, 1, 0, 0, 7, 0}, "the default technique"},
        {{2, 16, 8, 0.5f, 0, 0, 0.5f, 0, 0, 7, 12, {}, 0}, "one band whatever the mask"},
    };
    std::uint32_t flo = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The source behind an extra element, so that it arrives in
        // several strips.
        Bytes got = Run(++flo, {Import(16, 8), Scale(1, 0), Geometry(c.g), Export(3)}, im, 4);
        Bytes want = ReferenceNearest(im, c.g, static_cast<std::uint8_t>(c.g.constant));
        EXPECT_TRUE(got == want);
    }
    Bytes identity =
        Run(110, {Import(16, 8), Geometry({1, 20, 12, 1, 0, 0, 1, 0, 0, 7}), Export(2)}, im, 3);
    ASSERT_EQ(identity.size(), 240u);
    EXPECT_EQ(identity[15], im.data[15]);
    EXPECT_EQ(identity[16], 7);
    EXPECT_EQ(identity[20 * 8], 7);
}

TEST_P(XieFilterTest, GeometryFlipWaitsForItsFirstLines) {
    Image im = Random(16, 8);
    GeomOf flip{1, 16, 8, 1, 0, 0, -1, 0, 7};
    ASSERT_FALSE(Start(120, {Import(16, 8), Geometry(flip), Export(2)}));
    ASSERT_FALSE(Send(120, 1, 0, Bytes(im.data.begin(), im.data.begin() + 64), false));
    // whole is false so that the first empty reply returns; otherwise Fetch would keep asking for
    // data this test has not sent.
    EXPECT_TRUE(Fetch(120, 3, 0, false).empty());
    ASSERT_FALSE(Send(120, 1, 0, Bytes(im.data.begin() + 64, im.data.end())));
    Bytes want(im.data.size());
    for (std::uint32_t y = 0; y < 8; y++)
        std::copy_n(im.data.begin() + (7 - y) * 16, 16, want.begin() + y * 16);
    EXPECT_TRUE(Fetch(120, 3, 0) == want);
}

TEST_P(XieFilterTest, GeometryBilinear) {
    Image im = Random(16, 8);
    const float cosine = std::cos(3.14159265f / 6), sine = std::sin(3.14159265f / 6);
    struct Case {
        GeomOf g;
        const char* why;
    };
    const Case cases[] = {
        {{1, 16, 8, 1, 0, 0, 1, 0, 0, 7, 8}, "the last column and line are the constant"},
        {{1, 16, 8, 0.75f, 0, 0, 0.6f, 0.3f, 0.2f, 7, 8}, "a fractional scale"},
        {{1, 16, 8, cosine, -sine, sine, cosine, 4, -3, 9, 8}, "rotation by 30 degrees"},
    };
    std::uint32_t flo = 130;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes got = Run(++flo, {Import(16, 8), Geometry(c.g), Export(2)}, im, 3);
        EXPECT_TRUE(got == ReferenceBilinear(im, c.g, static_cast<std::uint8_t>(c.g.constant)));
    }
    Bytes copy = Run(140, {Import(16, 8), Geometry(cases[0].g), Export(2)}, im, 3);
    ASSERT_EQ(copy.size(), im.data.size());
    EXPECT_EQ(copy[14], im.data[14]);
    EXPECT_EQ(copy[15], 7);
    EXPECT_EQ(copy[16 * 7], 7);
}

TEST_P(XieFilterTest, GeometryOfOneBandOfThree) {
    Image planes[3] = {Random(16, 8), Random(16, 8), Random(16, 8)};
    // The two bands left out by mask 2 keep their full 16 x 8 pixels, so the export delivers 128,
    // 32 and 128 bytes.
    GeomOf half{1, 8, 4, 2, 0, 0, 2};
    half.mask = 2;
    ASSERT_FALSE(Start(150, {Import(16, 8, 3), Geometry(half), Export(2, 3)}));
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(150, 1, b, planes[b].data));
    EXPECT_TRUE(Fetch(150, 3, 0) == planes[0].data);
    EXPECT_TRUE(Fetch(150, 3, 1) == ReferenceNearest(planes[1], half, 0));
    EXPECT_TRUE(Fetch(150, 3, 2) == planes[2].data);
}

TEST_P(XieFilterTest, GeometryAntialias) {
    Image im = Random(16, 8);
    Bytes want(32);
    for (std::uint32_t y = 0; y < 4; y++)
        for (std::uint32_t x = 0; x < 8; x++)
            want[y * 8 + x] =
                static_cast<std::uint8_t>((im.At(2 * x, 2 * y) + im.At(2 * x + 1, 2 * y) +
                                           im.At(2 * x, 2 * y + 1) + im.At(2 * x + 1, 2 * y + 1)) /
                                          4);
    EXPECT_TRUE(Run(160, {Import(16, 8), Geometry({1, 8, 4, 2, 0, 0, 2, 0, 0, 0, 2}), Export(2)},
                    im, 3) == want);
    EXPECT_TRUE(Run(161, {Import(16, 8), Geometry({1, 16, 8, 1, 0, 0, 1, 0, 0, 0, 2}), Export(2)},
                    im, 3) == im.data);
    // Bits: a box of 4 x 2 pixels is 1 with 7 ones or more.
    Image bits{16, 2, Bytes(32, 1)};
    // Zeros put into each box of 8 pixels, leaving 8, 7, 6 and 0 ones; only the first two boxes
    // reach the limit.
    const int zeros[4] = {0, 1, 2, 8};
    for (int box = 0; box < 4; box++)
        for (int z = 0; z < zeros[box]; z++)
            bits.data[static_cast<std::size_t>((z / 4) * 16 + box * 4 + z % 4)] = 0;
    // The pixels go in as bytes, become bits for Geometry, and are made bytes again so that the
    // export can be compared.
    EXPECT_TRUE(Run(162,
                    {Import(16, 2), HardClip(1, 2), Geometry({2, 4, 1, 4, 0, 0, 2, 0, 0, 0, 2}),
                     HardClip(3, 256), Export(4)},
                    bits, 5) == (Bytes{1, 1, 0, 0}));
    // Bits under GAUSSIAN are averaged over the box too.
    GeomOf box{2, 4, 1, 4, 0, 0, 2, 0, 0, 0, 10, {FirstByte(1, 1), Bits(1), Bits(1)}};
    EXPECT_TRUE(Run(163,
                    {Import(16, 2), HardClip(1, 2), Geometry(box), HardClip(3, 256), Export(4)},
                    bits, 5) == (Bytes{1, 1, 0, 0}));
}

TEST_P(XieFilterTest, GeometryGaussian) {
    Image im{12, 6, Bytes(72, 0)};
    im.data[3 * 12 + 5] = 100;
    GeomOf g{1, 12, 6, 1, 0, 0, 1, 0, 0, 0, 10, {FirstByte(1, 1), Bits(1), Bits(1)}};
    Bytes want(72, 0);
    // The window is the 2 x 2 pixels from the truncated centre.
    want[3 * 12 + 5] = 100;
    want[3 * 12 + 4] = 50;
    want[2 * 12 + 5] = 50;
    want[2 * 12 + 4] = 25;
    EXPECT_TRUE(Run(170, {Import(12, 6), Geometry(g), Export(2)}, im, 3) == want);
    // Large enough a normalisation saturates.
    g.params[2] = Bits(1000);
    Bytes got = Run(171, {Import(12, 6), Geometry(g), Export(2)}, im, 3);
    ASSERT_EQ(got.size(), 72u);
    EXPECT_EQ(got[2 * 12 + 4], 255);
    EXPECT_EQ(got[0], 0);
}

// The patterns of NaN and infinity are taken as huge numbers: a point
// they move is outside, one they multiply by 0 is not.
TEST_P(XieFilterTest, GeometryOfNoNumberIsTheConstant) {
    Image im = Random(16, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Bytes constant(128, 33);
    Bytes column = constant, row = constant, average = constant;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 128; i++)
        sum += im.data[i];
    // With a scale of 1e30 the box of output pixel (0, 0) spans the whole image, so it gets the
    // mean, cut off. All other points lie far outside and keep the constant.
    average[0] = static_cast<std::uint8_t>(sum / 128);
    for (std::size_t y = 0; y < 8; y++)
        column[y * 16] = im.data[y * 16];
    // Only 15 pixels, since bilinear gives the constant in the last column even on the line that
    // stays.
    std::copy_n(im.data.begin(), 15, row.begin());
    struct Case {
        GeomOf g;
        const Bytes& want;
        const char* why;
    };
    const Case cases[] = {
        {{1, 16, 8, 1, 0, 0, 1, nan, 0, 33}, constant, "tx is NaN"},
        {{1, 16, 8, 1, 0, 0, 1, inf, 0, 33}, constant, "tx is infinite"},
        {{1, 16, 8, 1, 0, 0, 1, 0, -inf, 33, 2}, constant, "ty is -infinite, antialias"},
        {{1, 16, 8, 1, 0, 0, 1, 0, nan, 33, 10, {FirstByte(1), Bits(1), Bits(1)}},
         constant,
         "ty is NaN, gaussian"},
        {{1, 16, 8, nan, 0, 0, 1, 0, 0, 33}, column, "a is NaN: only column 0 stays"},
        {{1, 16, 8, 1, 0, 0, nan, 0, 0, 33, 8}, row, "d is NaN: only line 0 stays, bilinear"},
        {{1, 16, 8, 1e30f, 0, 0, 1e30f, 0, 0, 33, 2}, average, "a box over the whole image"},
    };
    std::uint32_t flo = 180;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(Run(++flo, {Import(16, 8), Geometry(c.g), Export(2)}, im, 3) == c.want);
    }
}

TEST_P(XieFilterTest, GeometryChecksAreRefused) {
    struct Case {
        GeomOf g;
        int code;
        const char* why;
    };
    // The gaussian words are the radius in the first byte, then sigma, then the normalisation, and
    // each is refused at 0. An empty output is a Value error and not a Technique one.
    const Case cases[] = {
        {{1, 8, 8, 1, 0, 0, 1, 0, 0, 0, 10, {FirstByte(0), Bits(1), Bits(1)}},
         Technique,
         "gaussian radius 0"},
        {{1, 8, 8, 1, 0, 0, 1, 0, 0, 0, 10, {FirstByte(1), Bits(0), Bits(1)}},
         Technique,
         "gaussian sigma 0"},
        {{1, 8, 8, 1, 0, 0, 1, 0, 0, 0, 10, {FirstByte(1), Bits(1), Bits(0)}},
         Technique,
         "gaussian normalisation 0"},
        {{1, 8, 8, 1, 0, 0, 1, 0, 0, 0, 12, {1, 2}}, Technique, "nearest with two words"},
        {{1, 8, 8, 1, 0, 0, 1, 0, 0, 0, 8, {1}}, Technique, "bilinear with a word"},
        {{1, 8, 8, 1, 0, 0, 1, 0, 0, 0, 0, {1}}, Technique, "the default with a word"},
        {{1, 0, 8}, Value, "no width"},
    };
    std::uint32_t flo = 190;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto e = Start(++flo, {Import(8, 8), Geometry(c.g), Export(2)});
        ExpectFloError(e, c.code);
        if (e && c.code == Technique) {
            EXPECT_EQ(e->U8(TechniqueGroupAt), 20);
        }
    }
    wirexie::Element cut = Element(GeometryType);
    cut.U16(1).U8(7).U8(0).U32(8).U32(8);
    for (int i = 0; i < 9; i++)
        cut.U32(0);
    // Three words are announced and one follows.
    cut.U16(10).U16(3).U32(FirstByte(1));
    ExpectFloError(Start(199, {Import(8, 8), cut, Export(2)}), Length);
}

// Pixels Geometry makes past its one-pixel input cost the client nothing:
// past 2^25 of them (counting a kernel's square of taps for each) an
// element that takes the whole image or convolves it is refused before
// anything runs, as is the element that takes the made lines of the flo
// past 2^20 pixels.
TEST_P(XieFilterTest, MadePixelsPastTheBudgetAreRefused) {
    constexpr std::uint8_t Alloc = 2;
    constexpr std::uint16_t ECHist = 29;
    enum Kind { Histogram, Matched, Kernel63, Scaled15, Scaled16 };
    struct Case {
        const char* what;
        std::uint32_t width, height;
        Kind kind;
        bool refused;
    };
    // The pairs sit on both sides of the limit of 2^25 = 33554432. 8192 x 4096 is exactly that and
    // passes. A kernel of 63 x 63 has 3969 taps: over 91 x 91 pixels that makes 32867289, over 92
    // x 92 it makes 33593616.
    const Case cases[] = {
        {"histogram of 8192 x 4097", 8192, 4097, Histogram, true},
        {"histogram of 8192 x 4096", 8192, 4096, Histogram, false},
        {"matched histogram of 8192 x 4097", 8192, 4097, Matched, true},
        {"63 x 63 kernel over 92 x 92", 92, 92, Kernel63, true},
        {"63 x 63 kernel over 91 x 91", 91, 91, Kernel63, false},
        {"15 blends of 65535-pixel lines", 65535, 16, Scaled15, false},
        {"16 blends of 65535-pixel lines", 65535, 16, Scaled16, true},
    };
    std::uint32_t flo = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With all coefficients 0 each output pixel reads input pixel (0, 0), so one pixel of
        // client data fills an output of any size.
        std::vector<wirexie::Element> list = {Import(1, 1),
                                              Geometry({1, c.width, c.height, 0, 0, 0, 0})};
        std::uint16_t refusedAt = 3;
        if (c.kind == Scaled15 || c.kind == Scaled16) {
            int n = c.kind == Scaled15 ? 15 : 16;
            for (int i = 0; i < n; i++)
                list.push_back(Scale(static_cast<std::uint16_t>(list.size()), 0.5f));
            list.push_back(Export(static_cast<std::uint16_t>(list.size())));
            // Sixteen blends after the import and Geometry are elements 3 to 18, so the refusal is
            // expected at the last blend and not at the export.
            refusedAt = 18;
        } else if (c.kind == Histogram) {
            wirexie::Element hist = Element(ECHist);
            hist.U16(2).U8(1).U8(0).U32(0).U32(0).U16(0).U16(0);
            list.push_back(hist);
        } else {
            list.push_back(c.kind == Matched
                               ? MatchHist(2, 2)
                               : Convolve({2, 63, std::vector<float>(63 * 63, 0.0f), {}}));
            list.push_back(Export(3));
        }
        // The flo waits for its pixel: nothing is counted yet when it is let be.
        auto e = Start(++flo, list);
        if (c.refused) {
            ExpectFloError(e, Alloc);
            if (e) {
                // The error also names the element that was refused, by its place in the list.
                EXPECT_EQ(e->U16(16), refusedAt);
            }
        } else {
            EXPECT_FALSE(e);
        }
    }
}

// A client export holds only so much ahead of its client, but a band the
// client asks for is never starved by the others it has not read yet: one
// band after another comes out whole.
TEST_P(XieFilterTest, BandsReadOneAfterAnotherComeOutWhole) {
    constexpr std::uint32_t W = 2048, H = 1024; // two megabytes a band
    ASSERT_FALSE(Start(400, {Import(1, 1, 3), Geometry({1, W, H, 0, 0, 0, 0}), Export(2, 3)}));
    // Each band has its own value, so a byte that strays into another band shows in the count
    // below.
    for (std::uint8_t b = 0; b < 3; b++)
        ASSERT_FALSE(Send(400, 1, b, Bytes(4, static_cast<std::uint8_t>(10 + b))));
    for (std::uint8_t b = 0; b < 3; b++) {
        SCOPED_TRACE(int(b));
        Bytes got = Fetch(400, 3, b);
        EXPECT_EQ(got.size(), std::size_t{W} * H);
        EXPECT_EQ(std::count(got.begin(), got.end(), 10 + b), static_cast<long>(got.size()));
    }
}

// A client that asks for the whole image at once gets it in one answer.
TEST_P(XieFilterTest, OneAnswerTakesAllItAsksFor) {
    constexpr std::uint32_t W = 2048, H = 1024;
    ASSERT_FALSE(Start(410, {Import(1, 1), Geometry({1, W, H, 0, 0, 0, 0}), Export(2)}));
    ASSERT_FALSE(Send(410, 1, 0, Bytes(4, 7)));
    wire::Request r = Req(GetClientData);
    // Fetch would ask for 64 KiB at a time, so the request is built here. It allows 4 MiB, more
    // than the 2 MiB the band holds.
    r.Put32(space_).Put32(410).Put32(4 << 20).Put16(3).Put8(0).Put8(0);
    wire::Answer a = a_.Ask(r);
    ASSERT_TRUE(a.reply);
    EXPECT_EQ(a.reply->U8(1), 1); // done
    EXPECT_EQ(a.reply->U32(8), W * H);
}

// Runs each test above twice, once per byte order; without it the TEST_P bodies would not be run.
INSTANTIATE_TEST_SUITE_P(BothOrders, XieFilterTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
