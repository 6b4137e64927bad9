// Uncompressed layouts: packing and unpacking against a slow per-bit model
// of the stream over random layouts, the choices the layouts lead to, the
// carry between scanlines, and the bytes a packer must not leave stale.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "wire/xie_layout.h"
#include "xie/engines/pixpack.h"
#include "xie/engines/pixunpack.h"

namespace {

constexpr CARD8 LS = xieValLSFirst, MS = xieValMSFirst;

using xielayout::StreamModel;

// Depth 1 is stored as bits, 2 to 8 as bytes, 9 to 16 as pairs and more as quads, so a 12-bit band
// lives in 16-bit pixels with four high bits unused.
CARD8 ClassOf(unsigned d) {
    return d == 1 ? BIT_PIXEL : d <= 8 ? BYTE_PIXEL : d <= 16 ? PAIR_PIXEL : QUAD_PIXEL;
}

// A canonical line, padded to whole words.
struct Line {
    CARD8 cls;
    std::vector<CARD32> words;
    // The shift relies on BYTE_PIXEL, PAIR_PIXEL and QUAD_PIXEL being consecutive values, for 1, 2
    // and 4 bytes a pixel. The + 2 makes up for the rounded-down division and leaves a spare word:
    // 5 pairs take 10 bytes and get 10 / 4 + 2 = 4 words.
    Line(CARD8 c, CARD32 width) : cls(c) {
        size_t bytes = c == BIT_PIXEL ? (width + 7) / 8 : size_t{width} << (c - BYTE_PIXEL);
        words.assign(bytes / 4 + 2, 0);
    }
    void* data() { return words.data(); }
    CARD32 Get(CARD32 i) const {
        const CARD8* b = reinterpret_cast<const CARD8*>(words.data());
        switch (cls) {
        case BIT_PIXEL:
            return (b[i / 8] >> (i % 8)) & 1;
        case BYTE_PIXEL:
            return b[i];
        case PAIR_PIXEL:
            return reinterpret_cast<const CARD16*>(b)[i];
        default:
            return words[i];
        }
    }
    // The bit case clears the old bit but does not mask v, so v must be 0 or 1 there; a larger
    // value would spill into neighbouring pixels.
    void Set(CARD32 i, CARD32 v) {
        CARD8* b = reinterpret_cast<CARD8*>(words.data());
        switch (cls) {
        case BIT_PIXEL:
            b[i / 8] = static_cast<CARD8>((b[i / 8] & ~(1u << (i % 8))) | (v << (i % 8)));
            break;
        case BYTE_PIXEL:
            b[i] = static_cast<CARD8>(v);
            break;
        case PAIR_PIXEL:
            reinterpret_cast<CARD16*>(b)[i] = static_cast<CARD16>(v);
            break;
        default:
            words[i] = v;
        }
    }
};

CARD32 PitchOf(CARD32 lead, CARD32 width, CARD32 stride, CARD32 pad) {
    return static_cast<CARD32>(xielayout::PitchBits(lead, width, stride, pad));
}

struct Layout {
    CARD8 pixelOrder, fillOrder;
    // Indexed by the band's place in the stream, not by image band; ImageBand and DepthOfImageBand
    // convert.
    unsigned depth[3];
    unsigned bands; // 1, or 3 interleaved by pixel
    // The stride is the distance in bits between the starts of two pixels, and leftPad the bits
    // before the first pixel of each input line. pad affects the stream only through PitchOf.
    CARD32 stride, leftPad, pad, width;
    CARD8 bandOrder;
};

constexpr unsigned kLines = 3;

// Band b of pixel i of line k in the model stream (image band order).
std::uint64_t BitPos(const Layout& l, CARD32 pitch, unsigned k, CARD32 i, unsigned streamBand,
                     CARD32 lead) {
    std::uint64_t p = std::uint64_t{k} * pitch + lead + std::uint64_t{i} * l.stride;
    for (unsigned s = 0; s < streamBand; ++s)
        p += l.depth[s];
    return p;
}

// MS band order reverses the three bands, so stream band 0 feeds image band 2. The mapping is its
// own inverse and leaves the middle band in place.
unsigned ImageBand(const Layout& l, unsigned s) {
    return l.bands == 1 ? 0 : l.bandOrder == MS ? 2 - s : s;
}

// The image band's depth comes from the stream band that feeds it.
unsigned DepthOfImageBand(const Layout& l, unsigned b) {
    for (unsigned s = 0; s < l.bands; ++s)
        if (ImageBand(l, s) == b) return l.depth[s];
    return 0;
}

std::vector<std::vector<Line>> RandomLines(const Layout& l, std::mt19937& rng) {
    std::vector<std::vector<Line>> lines(kLines);
    // The lines must all exist before values go in: under MS band order the first stream band is
    // written to image band 2, which a single pass would not have made yet.
    for (auto& per : lines)
        for (unsigned b = 0; b < l.bands; ++b)
            per.emplace_back(ClassOf(DepthOfImageBand(l, b)), l.width);
    // Values are masked to the depth of the stream band that feeds them. Depths here stay at 24 or
    // less, which keeps the shift in range.
    for (auto& per : lines)
        for (unsigned s = 0; s < l.bands; ++s)
            for (CARD32 i = 0; i < l.width; ++i)
                per[ImageBand(l, s)].Set(i, rng() & ((1u << l.depth[s]) - 1));
    return lines;
}

// A single band whose pixels all start on a unit edge is read and written
// as whole units, the value in the unit's low bits.
unsigned BitsPerPixel(const Layout& l, CARD32 lead) {
    if (l.bands != 1) return l.depth[0];
    return xielayout::SingleBandBits(l.depth[0], lead, l.stride);
}

std::vector<CARD8> ModelStream(const Layout& l, CARD32 pitch, CARD32 lead,
                               const std::vector<std::vector<Line>>& lines) {
    StreamModel m{l.pixelOrder, l.fillOrder};
    const unsigned single = BitsPerPixel(l, lead);
    // Starting from 0 leaves stride gaps and line pads 0 in the model, so comparing whole vectors
    // also checks that a packer cleared them. The spare byte is cut off at the end: 3 lines of 9
    // bits give (27 + 7) / 8 = 4 bytes.
    std::vector<CARD8> s((std::uint64_t{kLines} * pitch + 7) / 8 + 1, 0);
    for (unsigned k = 0; k < kLines; ++k)
        for (CARD32 i = 0; i < l.width; ++i)
            for (unsigned sb = 0; sb < l.bands; ++sb)
                m.Write(s, BitPos(l, pitch, k, i, sb, lead), l.bands == 1 ? single : l.depth[sb],
                        lines[k][ImageBand(l, sb)].Get(i));
    s.resize((std::uint64_t{kLines} * pitch + 7) / 8);
    return s;
}

FormatRec Fmt(CARD8 cls, unsigned depth, CARD32 width, CARD32 stride, CARD32 pitch) {
    FormatRec f{};
    f.dataClass = cls;
    f.depth = static_cast<CARD8>(depth);
    f.width = width;
    f.height = kLines;
    f.stride = stride;
    f.pitch = pitch;
    return f;
}

// Packs every line by the walk; the buffer starts with stale bytes.
std::vector<CARD8> PackAll(const Layout& l, CARD32 pitch, std::vector<std::vector<Line>>& lines,
                           PixelPackRec rec[3]) {
    std::vector<CARD8> out((std::uint64_t{kLines} * pitch + 7) / 8 + 16, 0xA5);
    FormatRec in[3];
    for (unsigned b = 0; b < l.bands; ++b) {
        unsigned d = DepthOfImageBand(l, b);
        in[b] = Fmt(ClassOf(d), d, l.width, 0, 0);
    }
    FormatRec o = Fmt(STREAM_DATA, 0, l.width, l.stride, pitch);
    // The last argument is FALSE so that a single band gets a routine to walk with; with TRUE some
    // layouts are only marked canonic, as the pack test ChoicesByPlane shows.
    int err = l.bands == 1 ? ChoosePackByPlane(rec, in[0], o, 0, l.fillOrder, l.pixelOrder, FALSE)
                           : ChoosePackByPixel(rec, in, o, l.fillOrder, l.pixelOrder, l.bandOrder);
    EXPECT_EQ(err, 0);
    size_t at = 0;
    for (unsigned k = 0; k < kLines; ++k) {
        // adv counts the bytes this line finished. A line that ends inside a byte leaves its tail
        // in rec, so the next line must use the same rec and start at the byte not yet written.
        size_t adv = 0;
        Bool ok;
        if (l.bands == 1) {
            ok = PackPlaneLine(rec, lines[k][0].data(), out.data() + at, out.size() - at, &adv);
        } else {
            const void* ls[3] = {lines[k][0].data(), lines[k][1].data(), lines[k][2].data()};
            ok = PackPixelLine(rec, ls, out.data() + at, out.size() - at, &adv);
        }
        EXPECT_TRUE(ok);
        at += adv;
    }
    // Adds the last partial byte, if there is one; without it three lines of 9 bits would end at 3
    // bytes instead of 4.
    at += PackFinish(rec, out.data() + at, out.size() - at);
    EXPECT_EQ(at, (std::uint64_t{kLines} * pitch + 7) / 8);
    out.resize(at);
    ResetPack(rec);
    return out;
}

// Unpacks every line by the walk from exactly the stream's bytes.
std::vector<std::vector<Line>> UnpackAll(const Layout& l, CARD32 pitch, const std::vector<CARD8>& s,
                                         PixelUnpackRec rec[3]) {
    std::vector<std::vector<Line>> lines(kLines);
    FormatRec in = Fmt(STREAM_DATA, l.bands == 1 ? l.depth[0] : 0, l.width, l.stride, pitch);
    FormatRec out[3];
    for (unsigned b = 0; b < l.bands; ++b) {
        unsigned d = DepthOfImageBand(l, b);
        out[b] = Fmt(ClassOf(d), d, l.width, 0, 0);
    }
    int err = l.bands == 1 ? ChooseUnpackByPlane(rec, in, 0, static_cast<CARD8>(l.leftPad),
                                                 l.fillOrder, l.pixelOrder)
                           : ChooseUnpackByPixel(rec, in, out, static_cast<CARD8>(l.leftPad),
                                                 l.fillOrder, l.pixelOrder, l.bandOrder);
    EXPECT_EQ(err, 0);
    size_t at = 0;
    for (unsigned k = 0; k < kLines; ++k) {
        for (unsigned b = 0; b < l.bands; ++b)
            lines[k].emplace_back(out[b].dataClass, l.width);
        size_t adv = 0;
        Bool ok;
        if (l.bands == 1) {
            // The length passed is what is left of the stream, so a routine that asks for even one
            // byte more on the last line fails the test. A line start inside a byte is kept in rec
            // between calls.
            ok = UnpackPlaneLine(rec, in, s.data() + at, s.size() - at, lines[k][0].data(), &adv);
        } else {
            void* d[3] = {lines[k][0].data(), lines[k][1].data(), lines[k][2].data()};
            ok = UnpackPixelLine(rec, in, s.data() + at, s.size() - at, d, &adv);
        }
        EXPECT_TRUE(ok) << "line " << k;
        if (!ok) break;
        at += adv;
    }
    return lines;
}

// Pixels are compared through Get, so whatever lies past the width in a line's last word does not
// count.
void ExpectSameLines(const Layout& l, const std::vector<std::vector<Line>>& a,
                     const std::vector<std::vector<Line>>& b) {
    for (unsigned k = 0; k < kLines; ++k)
        for (unsigned band = 0; band < l.bands; ++band)
            for (CARD32 i = 0; i < l.width; ++i)
                ASSERT_EQ(a[k][band].Get(i), b[k][band].Get(i))
                    << "line " << k << " band " << band << " pixel " << i;
}

// The order of the draws matters: one call to rng more or less changes the layouts that follow.
// Some draws only replace an earlier value, which makes strides and left pads on byte edges far
// more frequent than chance would.
Layout RandomLayout(std::mt19937& rng, bool triple) {
    Layout l{};
    l.pixelOrder = rng() % 2 ? MS : LS;
    l.fillOrder = rng() % 2 ? MS : LS;
    l.bandOrder = rng() % 2 ? MS : LS;
    l.width = 1 + rng() % 70;
    l.leftPad = rng() % 32;
    l.pad = rng() % 17;
    if (!triple) {
        l.bands = 1;
        l.depth[0] = 1 + rng() % 24;
        // The stride never falls below the depth, so pixels cannot overlap. The next line may
        // replace it by whole bytes: depth 12 then gets stride 16 or 32.
        l.stride = l.depth[0] + (rng() % 3 == 0 ? 0 : rng() % 20);
        if (rng() % 3 == 0) l.stride = (l.depth[0] + 7) / 8 * 8 * (1 + rng() % 2);
        if (rng() % 4 == 0) l.leftPad = rng() % 2 * 32;
        return l;
    }
    l.bands = 3;
    static const unsigned kFast[][3] = {{16, 16, 16}, {8, 8, 8}, {4, 4, 4},
                                        {2, 3, 1},    {1, 1, 1}, {1, 8, 8}};
    if (rng() % 2) {
        const unsigned* d = kFast[rng() % 6];
        for (unsigned s = 0; s < 3; ++s)
            l.depth[s] = d[s];
    } else {
        for (unsigned s = 0; s < 3; ++s)
            l.depth[s] = 1 + rng() % 16;
    }
    // For depths 2, 3, 1 the sum is 6, and the stride is either whole bytes, 8 or 16, or anything
    // from 6 to 14 bits. Both forms hold all three bands.
    CARD32 sum = l.depth[0] + l.depth[1] + l.depth[2];
    l.stride = rng() % 2 ? (sum + 7) / 8 * 8 + 8 * (rng() % 2) : sum + rng() % 9;
    if (rng() % 2) l.leftPad = rng() % 4 * 8;
    return l;
}

// Each round checks the packer against the model, the unpacker on the packer's output, and the
// unpacker on a model stream with left pads. Even rounds have one band and odd rounds three; the
// fixed seed makes a failing round repeatable.
TEST(PixelLayouts, RandomLayoutsMatchTheBitModel) {
    std::mt19937 rng(85);
    for (int round = 0; round < 600; ++round) {
        Layout l = RandomLayout(rng, round % 2);
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " bands " << l.bands << " depth " << l.depth[0] << ","
                     << l.depth[1] << "," << l.depth[2] << " stride " << l.stride << " width "
                     << l.width << " left " << l.leftPad << " pad " << l.pad << " orders "
                     << int(l.pixelOrder) << int(l.fillOrder) << int(l.bandOrder));
        auto lines = RandomLines(l, rng);
        // Output: no left pad; the packed bytes equal the model byte for byte.
        CARD32 pitch = PitchOf(0, l.width, l.stride, l.pad);
        PixelPackRec prec[3] = {};
        std::vector<CARD8> packed = PackAll(l, pitch, lines, prec);
        ASSERT_EQ(packed, ModelStream(l, pitch, 0, lines));
        PixelUnpackRec urec[3] = {};
        // PackAll writes no left pad, so the layout handed to the unpacker must drop it too, while
        // the pitch stays the packer's.
        Layout noPad = l;
        noPad.leftPad = 0;
        ExpectSameLines(l, UnpackAll(noPad, pitch, packed, urec), lines);
        // urec is used again below with another pitch and left pad, so the state of the first walk
        // must be gone by then.
        ResetUnpack(urec);
        // Input with a left pad on every line.
        CARD32 inPitch = PitchOf(l.leftPad, l.width, l.stride, l.pad);
        std::vector<CARD8> stream = ModelStream(l, inPitch, l.leftPad, lines);
        ExpectSameLines(l, UnpackAll(l, inPitch, stream, urec), lines);
        ResetUnpack(urec);
    }
}

// The choice turns on whether pixels start on unit edges. Depth 4 at stride 8 is copied as bytes,
// but a left pad of 4 sends it to a general routine; 16-bit pixels leave the plain copy at a left
// pad of 8, though that is a whole byte. Aligned LS pixels pass and MS ones are swapped, which
// fits a little-endian host.
TEST(PixelUnpack, ChoicesByPlane) {
    struct Case {
        unsigned depth;
        CARD32 stride, leftPad;
        CARD8 pixel, fill;
        UnpackSingleProc want;
    };
    const Case cases[] = {
        {1, 1, 0, LS, MS, CPreverse_bits}, {1, 1, 3, LS, MS, CPextractswappedstreambits},
        {1, 1, 0, LS, LS, CPpass_bits},    {1, 2, 0, LS, LS, CPextractstreambits},
        {4, 8, 0, LS, LS, CPpass_bytes},   {4, 8, 4, MS, LS, MLUBtoB},
        {16, 16, 0, MS, LS, CPswap_pairs}, {16, 16, 0, LS, MS, CPpass_pairs},
        {16, 16, 8, MS, MS, MMUPtoP},      {16, 16, 8, LS, MS, LMUPtoP},
        {24, 32, 0, MS, LS, CPswap_quads}, {24, 24, 0, LS, LS, LLUQtoQ},
    };
    for (const Case& c : cases) {
        PixelUnpackRec rec{};
        FormatRec in = Fmt(STREAM_DATA, c.depth, 8, c.stride, PitchOf(c.leftPad, 8, c.stride, 4));
        ASSERT_EQ(ChooseUnpackByPlane(&rec, in, 0, static_cast<CARD8>(c.leftPad), c.fill, c.pixel),
                  0);
        EXPECT_EQ(rec.unpack.single, c.want) << c.depth << "/" << c.stride << "/" << c.leftPad;
    }
    PixelUnpackRec rec{};
    // Depth 25 is refused with 19, although stride 32 and pitch 256 leave room for eight pixels.
    EXPECT_EQ(ChooseUnpackByPlane(&rec, Fmt(STREAM_DATA, 25, 8, 32, 256), 0, 0, LS, LS), 19);
}

TEST(PixelUnpack, SixteenBitsFollowPixelOrderWhateverTheFill) {
    const std::vector<CARD8> data = {0x12, 0x34, 0x00};
    const std::vector<CARD8> shifted = {0x00, 0x12, 0x34};
    for (CARD8 fill : {LS, MS})
        for (CARD8 pixel : {LS, MS}) {
            // The bytes 0x12, 0x34 make 0x1234 in MS pixel order and 0x3412 in LS. A left pad of 8
            // moves the pixel off its 16-bit edge, so a general routine must give the same value
            // as the aligned copy.
            CARD16 want = pixel == MS ? 0x1234 : 0x3412;
            for (CARD32 left : {0u, 8u}) {
                PixelUnpackRec rec{};
                FormatRec in = Fmt(STREAM_DATA, 16, 1, 16, left + 16);
                ASSERT_EQ(ChooseUnpackByPlane(&rec, in, 0, static_cast<CARD8>(left), fill, pixel),
                          0);
                CARD16 out[2] = {};
                size_t adv;
                ASSERT_TRUE(
                    UnpackPlaneLine(&rec, in, (left ? shifted : data).data(), 3, out, &adv));
                EXPECT_EQ(out[0], want) << int(fill) << int(pixel) << " left " << left;
            }
        }
}

// Four 8-bit pixels need 4 bytes. With 3 the call must fail and leave adv at 99, and it must not
// spoil rec, because the second call goes on with the same record.
TEST(PixelUnpack, ShortSourceIsRefused) {
    PixelUnpackRec rec{};
    FormatRec in = Fmt(STREAM_DATA, 8, 4, 8, 32);
    ASSERT_EQ(ChooseUnpackByPlane(&rec, in, 0, 0, LS, LS), 0);
    const CARD8 src[4] = {1, 2, 3, 4};
    CARD8 out[4] = {};
    size_t adv = 99;
    EXPECT_FALSE(UnpackPlaneLine(&rec, in, src, 3, out, &adv));
    EXPECT_EQ(adv, 99u);
    EXPECT_TRUE(UnpackPlaneLine(&rec, in, src, 4, out, &adv));
    EXPECT_EQ(adv, 4u);
}

// Exactly one of fast and general is set. Three 16-bit bands are fast at stride 48 but not at 50,
// where the second pixel is off the byte edge. Scratch is expected just for the cases whose band 0
// is one bit deep.
TEST(PixelUnpack, TripleChoices) {
    struct Case {
        unsigned d[3];
        CARD32 stride, width, pitchPad;
        bool fast;
    };
    const Case cases[] = {
        {{16, 16, 16}, 48, 4, 0, true}, {{16, 16, 16}, 50, 4, 0, false},
        {{8, 8, 8}, 24, 4, 0, true},    {{2, 2, 2}, 8, 4, 0, true},
        {{1, 8, 8}, 24, 4, 0, false}, // 17 bits: no fast case
        {{1, 8, 8}, 17, 4, 0, false},
    };
    for (const Case& c : cases) {
        PixelUnpackRec rec[3] = {};
        FormatRec in = Fmt(STREAM_DATA, 0, c.width, c.stride, c.width * c.stride);
        FormatRec out[3];
        for (int b = 0; b < 3; ++b)
            out[b] = Fmt(ClassOf(c.d[b]), c.d[b], c.width, 0, 0);
        ASSERT_EQ(ChooseUnpackByPixel(rec, in, out, 0, LS, LS, LS), 0);
        EXPECT_EQ(rec[0].fast != 0, c.fast) << c.stride;
        EXPECT_EQ(rec[0].general != 0, !c.fast);
        EXPECT_EQ(rec[0].scratch != nullptr, c.d[0] == 1);
        ResetUnpack(rec);
    }
}

TEST(PixelUnpack, TwoBitBandsInOneByteFollowBandOrder) {
    const CARD8 src[1] = {0x1B}; // bits 0-1: 3, 2-3: 2, 4-5: 1
    for (CARD8 bandOrder : {LS, MS}) {
        PixelUnpackRec rec[3] = {};
        FormatRec in = Fmt(STREAM_DATA, 0, 1, 8, 8);
        FormatRec out[3];
        for (auto& o : out)
            o = Fmt(BYTE_PIXEL, 2, 1, 0, 0);
        ASSERT_EQ(ChooseUnpackByPixel(rec, in, out, 0, LS, LS, bandOrder), 0);
        CARD32 b0[1] = {}, b1[1] = {}, b2[1] = {};
        void* dst[3] = {b0, b1, b2};
        size_t adv;
        ASSERT_TRUE(UnpackPixelLine(rec, in, src, 1, dst, &adv));
        // Under MS band order the first two stream bits, value 3, go to image band 2 and the third
        // pair, value 1, to band 0.
        EXPECT_EQ(bandOrder == LS ? b0[0] : b2[0], 3u);
        EXPECT_EQ(b1[0], 2u);
        EXPECT_EQ(bandOrder == LS ? b2[0] : b0[0], 1u);
    }
}

// A fast routine is not chosen when its last unit would pass the window.
TEST(PixelUnpack, FastRoutineNeedsItsUnitsInTheWindow) {
    // A line is 88 bits long, but the second pixel starts at bit 24 + 48 = 72 and would end at
    // 120. Stride and depths are those of a fast case in TripleChoices; here the choice still
    // returns 0, with fast unset.
    PixelUnpackRec rec[3] = {};
    FormatRec in = Fmt(STREAM_DATA, 0, 2, 48, 48 + 40); // pitch shorter than left pad + 2 pixels
    FormatRec out[3];
    for (auto& o : out)
        o = Fmt(PAIR_PIXEL, 16, 2, 0, 0);
    ASSERT_EQ(ChooseUnpackByPixel(rec, in, out, 24, LS, LS, LS), 0);
    EXPECT_FALSE(rec[0].fast);
    ResetUnpack(rec);
}

TEST(PixelPack, CarryAcrossScanlines) {
    // Width 3, stride 3, no pad: 9 bits per line.
    PixelPackRec rec{};
    FormatRec in = Fmt(BYTE_PIXEL, 3, 3, 0, 0);
    FormatRec out = Fmt(STREAM_DATA, 0, 3, 3, 9);
    ASSERT_EQ(ChoosePackByPlane(&rec, in, out, 0, LS, LS, FALSE), 0);
    CARD8 buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const CARD8 ones[4] = {7, 7, 7}, line1[4] = {1, 0, 0};
    size_t adv;
    ASSERT_TRUE(PackPlaneLine(&rec, ones, buf, 4, &adv));
    EXPECT_EQ(adv, 1u);
    EXPECT_EQ(rec.bitOffset, 1);
    EXPECT_EQ(rec.carry, 1);
    EXPECT_EQ(buf[1], 0xEE) << "the carried byte waits for the next line";
    ASSERT_TRUE(PackPlaneLine(&rec, line1, buf + 1, 3, &adv));
    EXPECT_EQ(adv, 1u);
    EXPECT_EQ(PackFinish(&rec, buf + 2, 2), 1);
    EXPECT_EQ(std::vector<CARD8>(buf, buf + 4), (std::vector<CARD8>{0xFF, 0x03, 0x00, 0xEE}));
    // And back: line 1 starts at bit 1 of the second byte.
    PixelUnpackRec urec{};
    FormatRec uin = Fmt(STREAM_DATA, 3, 3, 3, 9);
    ASSERT_EQ(ChooseUnpackByPlane(&urec, uin, 0, 0, LS, LS), 0);
    CARD8 got[4] = {};
    ASSERT_TRUE(UnpackPlaneLine(&urec, uin, buf, 3, got, &adv));
    EXPECT_EQ(urec.bitOffset, 1);
    ASSERT_TRUE(UnpackPlaneLine(&urec, uin, buf + adv, 3 - adv, got, &adv));
    EXPECT_EQ(std::vector<CARD8>(got, got + 3), (std::vector<CARD8>{1, 0, 0}));
}

TEST(PixelPack, UnwrittenBytesAreCleared) {
    struct Case {
        CARD8 cls;
        unsigned depth;
        CARD32 stride;
        CARD8 pixel;
        std::vector<CARD32> values;
        std::vector<CARD8> want;
    };
    // A value sits at the start of its stride: 0xABC in MS order gives 0x0A, 0xBC, and at stride
    // 32 two 0 bytes follow. The buffer starts as 0xA5, so a gap byte that a routine skips shows
    // up in the comparison.
    const Case cases[] = {
        {PAIR_PIXEL, 12, 16, MS, {0xABC, 0x123}, {0x0A, 0xBC, 0x01, 0x23}},
        {PAIR_PIXEL, 12, 32, MS, {0xABC, 0x123}, {0x0A, 0xBC, 0, 0, 0x01, 0x23, 0, 0}},
        {QUAD_PIXEL,
         24,
         64,
         LS,
         {0x123456, 0x0},
         {0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {BYTE_PIXEL, 8, 24, LS, {0x7F, 0x80}, {0x7F, 0, 0, 0x80, 0, 0}},
    };
    for (const Case& c : cases) {
        Line line(c.cls, 2);
        for (CARD32 i = 0; i < 2; ++i)
            line.Set(i, c.values[i]);
        PixelPackRec rec{};
        CARD32 pitch = PitchOf(0, 2, c.stride, 4);
        ASSERT_EQ(ChoosePackByPlane(&rec, Fmt(c.cls, c.depth, 2, 0, 0),
                                    Fmt(STREAM_DATA, 0, 2, c.stride, pitch), 0, LS, c.pixel, FALSE),
                  0);
        std::vector<CARD8> buf(pitch / 8, 0xA5);
        size_t adv;
        ASSERT_TRUE(PackPlaneLine(&rec, line.data(), buf.data(), buf.size(), &adv));
        std::vector<CARD8> want = c.want;
        want.resize(buf.size(), 0); // the scanline pad too
        EXPECT_EQ(buf, want) << c.depth << "/" << c.stride;
    }
}

// Bits and 16-bit pairs already in canonical form are marked canonic when photomap is TRUE and get
// btoS and PtoS when it is FALSE. TRUE makes no difference where bits or bytes must be reordered:
// sbtoS and sQtoS are still chosen. Gaps and odd strides lead to other routines, 8 bits at stride
// 16 to BtoIS and 5 bits at stride 5 to BtoMLUB.
TEST(PixelPack, ChoicesByPlane) {
    struct Case {
        CARD8 cls;
        unsigned depth;
        CARD32 stride;
        CARD8 pixel, fill;
        Bool photomap;
        PackSingleProc want; // null: stored canonical
    };
    const Case cases[] = {
        {BIT_PIXEL, 1, 1, LS, LS, TRUE, nullptr},     {BIT_PIXEL, 1, 1, LS, LS, FALSE, btoS},
        {BIT_PIXEL, 1, 1, LS, MS, TRUE, sbtoS},       {BIT_PIXEL, 1, 4, LS, MS, FALSE, sbtoIS},
        {BYTE_PIXEL, 8, 8, LS, LS, FALSE, BtoS},      {BYTE_PIXEL, 8, 16, LS, LS, FALSE, BtoIS},
        {BYTE_PIXEL, 5, 5, MS, LS, FALSE, BtoMLUB},   {PAIR_PIXEL, 16, 16, LS, LS, TRUE, nullptr},
        {PAIR_PIXEL, 16, 16, LS, LS, FALSE, PtoS},    {PAIR_PIXEL, 12, 32, MS, LS, FALSE, sPtoIS},
        {PAIR_PIXEL, 12, 12, LS, MS, FALSE, PtoLMUP}, {QUAD_PIXEL, 24, 32, MS, LS, TRUE, sQtoS},
        {QUAD_PIXEL, 24, 64, LS, LS, FALSE, QtoIS},   {QUAD_PIXEL, 20, 24, MS, MS, FALSE, QtoMMUQ},
    };
    for (const Case& c : cases) {
        PixelPackRec rec{};
        FormatRec out = Fmt(STREAM_DATA, 0, 8, c.stride, PitchOf(0, 8, c.stride, 4));
        ASSERT_EQ(ChoosePackByPlane(&rec, Fmt(c.cls, c.depth, 8, 0, 0), out, 0, c.fill, c.pixel,
                                    c.photomap),
                  0);
        EXPECT_EQ(rec.canonic != 0, c.want == nullptr);
        if (c.want) {
            EXPECT_EQ(rec.pack.single, c.want) << int(c.cls) << "/" << c.stride;
        }
    }
    PixelPackRec rec{};
    EXPECT_EQ(ChoosePackByPlane(&rec, Fmt(UNCONSTRAINED, 8, 8, 0, 0), Fmt(STREAM_DATA, 0, 8, 8, 64),
                                0, LS, LS, FALSE),
              19);
}

TEST(PixelPack, TripleLayouts) {
    struct Case {
        unsigned d[3];
        CARD32 stride;
        CARD8 pixel;
        CARD32 values[3];
        std::vector<CARD8> want; // one pixel
        bool fast;
    };
    // With MS fill the 4-bit bands go in from the high end, so 0xA, 0xB, 0xC make 0xAB, 0xC0. The
    // 17-bit pixel is 1, then 10000000, then 11111111; cut into bytes that is 0xC0, 0x7F, 0x80,
    // with the last seven bits cleared.
    const Case cases[] = {
        {{16, 16, 16}, 48, MS, {0x0102, 0x0304, 0x0506}, {1, 2, 3, 4, 5, 6}, true},
        {{4, 4, 4}, 16, LS, {0xA, 0xB, 0xC}, {0xAB, 0xC0}, true},
        {{1, 8, 8}, 17, MS, {1, 0x80, 0xFF}, {0xC0, 0x7F, 0x80}, false},
    };
    for (const Case& c : cases) {
        PixelPackRec rec[3] = {};
        FormatRec in[3];
        std::vector<Line> lines;
        for (int b = 0; b < 3; ++b) {
            in[b] = Fmt(ClassOf(c.d[b]), c.d[b], 1, 0, 0);
            lines.emplace_back(ClassOf(c.d[b]), 1);
            lines.back().Set(0, c.values[b]);
        }
        CARD32 pitch = PitchOf(0, 1, c.stride, 0);
        ASSERT_EQ(
            ChoosePackByPixel(rec, in, Fmt(STREAM_DATA, 0, 1, c.stride, pitch), MS, c.pixel, LS),
            0);
        EXPECT_EQ(rec[0].fast != 0, c.fast);
        std::vector<CARD8> buf(c.want.size(), 0xFF);
        const void* ls[3] = {lines[0].data(), lines[1].data(), lines[2].data()};
        size_t adv;
        ASSERT_TRUE(PackPixelLine(rec, ls, buf.data(), buf.size(), &adv));
        // A line that ends inside a byte still has its tail in rec[0]; PackFinish puts it after
        // the finished bytes.
        adv += PackFinish(&rec[0], buf.data() + adv, buf.size() - adv);
        EXPECT_EQ(buf, c.want) << c.stride;
        ResetPack(rec);
    }
}

} // namespace
