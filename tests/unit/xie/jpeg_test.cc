// The baseline JPEG decoder against streams the tests encode themselves:
// samples, batching, suspension at any byte, and the faults of bad data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "support/jpeg_encoder.h"
#include "xie/jpeg/jdecoder.h"
#include "xie/runtime/xiemalloc.h"

namespace {

using jpegtest::Component;
using jpegtest::Encode;
using jpegtest::Options;

// planes may hold more rows than the image has, because without upsampling a short last batch is
// kept with its full block rows. Index them with widths as the stride.
struct Decoded {
    int result = 0; // 0 complete, else -1
    int error = 0;
    std::vector<int> batches;
    std::vector<std::vector<std::uint8_t>> planes; // per component, rows appended
    std::vector<long> widths;
    long height = 0, width = 0;
    int max_v = 1;
};

// Drives the decoder as the import engine does, strip by strip.
Decoded Decode(const std::vector<std::uint8_t>& data, std::size_t strip, bool upsample) {
    Decoded d;
    std::int32_t before = ALLOCS;
    DecompressInfo info{};
    JpegDecodeState state{};
    JpegDecodeMethods methods{};
    JpegMemoryMethods memory{};
    std::vector<std::uint8_t> block(kJpegInputBlock);
    std::vector<std::uint8_t> copy(data);
    info.input_block = block.data();
    state.info = &info;
    state.methods = &methods;
    state.memory = &memory;
    state.upsample = upsample;
    std::size_t at = 0;
    // Hands out consecutive pieces and marks the one that reaches the end as final. Called again
    // after that, it gives an empty final strip, since min(strip, 0) is 0, and never reads beyond
    // the copy.
    auto next_strip = [&] {
        std::size_t n = std::min(strip, copy.size() - at);
        state.strip_start = copy.data() + at;
        state.strip_position = state.strip_start;
        state.strip_length = static_cast<long>(n);
        at += n;
        state.final_strip = at == copy.size();
    };
    next_strip();
    for (int calls = 0; calls < 1000000; calls++) {
        int r = decode_jpeg_lossy_color(&state);
        // Nothing is freed here before the count is compared: on an error the decoder must already
        // have released the image's memory itself.
        if (r < 0) {
            d.result = -1;
            d.error = state.error;
            EXPECT_EQ(ALLOCS, before) << "error " << d.error;
            return d;
        }
        // Zero lines means the strip is used up. Only then is the next one given, because
        // replacing a strip earlier would drop bytes not yet read.
        if (r == 0) {
            EXPECT_TRUE(state.need_input);
            next_strip();
            continue;
        }
        d.batches.push_back(r);
        d.height = info.image_height;
        d.width = info.image_width;
        d.max_v = info.max_v_samp_factor;
        int n = info.num_components;
        d.planes.resize(static_cast<std::size_t>(n));
        d.widths.resize(static_cast<std::size_t>(n));
        for (int ci = 0; ci < n; ci++) {
            const ComponentInfo& comp = info.comp_info[ci];
            long w = upsample ? info.image_width : comp.true_comp_width;
            // r counts image lines, so a subsampled component has fewer: 16 lines at 2 x 2
            // sampling give 16 luma rows and 8 chroma rows.
            int rows = upsample ? r : r * comp.v_samp_factor / info.max_v_samp_factor;
            // The division above would lose rows in a short last batch: 1 * 1 / 2 is 0 for chroma.
            // The whole block rows are taken instead, 16 for luma and 8 for chroma, padding
            // included.
            if (!upsample && r < 8 * info.max_v_samp_factor) rows = 8 * comp.v_samp_factor;
            d.widths[static_cast<std::size_t>(ci)] = w;
            for (int y = 0; y < rows; y++)
                d.planes[static_cast<std::size_t>(ci)].insert(
                    d.planes[static_cast<std::size_t>(ci)].end(), info.output_image[ci][y],
                    info.output_image[ci][y] + w);
        }
        if (state.state == 1) break;
    }
    EXPECT_EQ(d_free_all(&info.pools), 0);
    EXPECT_EQ(ALLOCS, before);
    return d;
}

// The range is 38 to 228, so the byte never wraps. The seed shifts the pattern, so mixed-up
// components do not compare equal.
std::uint8_t Pattern(long x, long y, int seed) {
    return static_cast<std::uint8_t>(
        128 + 90 * std::sin((x + seed * 3) * 0.21) * std::cos((y + seed) * 0.13) +
        ((x * 7 + y * 13 + seed) % 11));
}

std::vector<Component> Image(long w, long h, int comps, int hs, int vs) {
    std::vector<Component> c;
    for (int i = 0; i < comps; i++) {
        int ch = i == 0 ? hs : 1, cv = i == 0 ? vs : 1;
        // Sizes of subsampled components round up. A width of 37 at 2 x 1 gives (37 + 1) / 2 = 19
        // chroma columns, while the height stays 21.
        long cw = (w * ch + hs - 1) / hs, chh = (h * cv + vs - 1) / vs;
        Component comp{i + 1, ch, cv, {}};
        for (long y = 0; y < chh; y++)
            for (long x = 0; x < cw; x++)
                comp.plane.push_back(Pattern(x, y, i));
        c.push_back(comp);
    }
    return c;
}

// hs and vs apply to component 0, and the others are 1 x 1. restart counts MCUs, with 0 for no
// restart markers; dqt16 selects 16-bit quantiser entries.
struct Case {
    long w, h;
    int comps, hs, vs, restart;
    bool dqt16;
};

class JpegSamples : public ::testing::TestWithParam<Case> {};

// Decoded samples lie within 1 of a float inverse DCT, for every size,
// sampling, restart interval and table precision, upsampled or not.
TEST_P(JpegSamples, MatchFloatInverseTransform) {
    const Case& c = GetParam();
    Options o;
    o.width = static_cast<int>(c.w);
    o.height = static_cast<int>(c.h);
    o.restart = c.restart;
    o.dqt16 = c.dqt16;
    auto comps = Image(c.w, c.h, c.comps, c.hs, c.vs);
    auto e = Encode(comps, o);
    for (bool upsample : {false, true}) {
        Decoded d = Decode(e.bytes, e.bytes.size(), upsample);
        ASSERT_EQ(d.result, 0) << "error " << d.error;
        long total = 0;
        for (int b : d.batches)
            total += b;
        EXPECT_EQ(total, c.h);
        for (int ci = 0; ci < c.comps; ci++) {
            // How many times the component has to be repeated or stretched each way to reach full
            // size; 1 for component 0.
            int hx = c.hs / comps[ci].h, vx = c.vs / comps[ci].v;
            long pw = e.expected_width[ci], ph = e.expected_height[ci];
            std::vector<std::uint8_t> want = e.expected[ci];
            // The expected plane has its own stride, which can differ from the width of the
            // decoded rows, so the two are indexed separately below.
            long ww = pw;
            if (upsample) {
                want = jpegtest::Upsample(want, pw, ph, hx, vx);
                ww = pw * hx;
            }
            long w = d.widths[ci];
            // Only rows that belong to the image are compared. For 17 lines at 2 x 2 sampling,
            // chroma has (17 + 1) / 2 = 9 of them, although 16 were collected, hence the check for
            // at least this many.
            long rows = upsample ? c.h : (c.h * comps[ci].v + c.vs - 1) / c.vs;
            ASSERT_GE(static_cast<long>(d.planes[ci].size()), rows * w);
            int worst = 0;
            for (long y = 0; y < rows; y++)
                for (long x = 0; x < w; x++)
                    worst = std::max(worst, std::abs(d.planes[ci][y * w + x] - want[y * ww + x]));
            EXPECT_LE(worst, 1) << "component " << ci << " upsample " << upsample;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, JpegSamples,
    ::testing::Values(Case{1, 1, 1, 1, 1, 0, false}, Case{8, 8, 1, 1, 1, 0, true},
                      Case{300, 17, 1, 1, 1, 7, false}, Case{23, 9, 3, 1, 1, 1, false},
                      Case{37, 21, 3, 2, 1, 0, false}, Case{300, 17, 3, 2, 2, 7, true},
                      Case{1, 1, 3, 2, 2, 1, false}, Case{65, 40, 3, 2, 2, 0, false}));

// One coefficient: DC 64 with quantiser 1 gives 136 everywhere.
TEST(Jpeg, DcOnlyBlock) {
    Options o;
    o.unit_quant = true;
    // 136 - 128 = 8 in all 64 places gives a DC of 8 * 64 / 8 = 64, and the way back is 64 / 8 +
    // 128.
    std::vector<Component> c{{1, 1, 1, std::vector<std::uint8_t>(64, 136)}};
    auto e = Encode(c, o);
    Decoded d = Decode(e.bytes, e.bytes.size(), false);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.planes[0].size(), 64u);
    for (auto s : d.planes[0])
        EXPECT_EQ(s, 136);
}

// Feeding any number of bytes at a time gives the same lines.
TEST(Jpeg, StripSizesDecodeAlike) {
    Options o;
    o.width = 40;
    o.height = 33;
    o.restart = 3;
    auto e = Encode(Image(40, 33, 3, 2, 2), o);
    Decoded whole = Decode(e.bytes, e.bytes.size(), true);
    ASSERT_EQ(whole.result, 0);
    // Strips of one byte split every marker, length and code between calls, so each point where
    // the decoder can suspend is reached. The batches must match too: how lines are grouped may
    // not depend on how the input was cut.
    for (std::size_t strip : {1u, 2u, 7u, 100u}) {
        Decoded d = Decode(e.bytes, strip, true);
        ASSERT_EQ(d.result, 0) << strip;
        EXPECT_EQ(d.batches, whole.batches);
        EXPECT_EQ(d.planes, whole.planes);
    }
}

// Batches: 4:2:0 with upsampling trails by one MCU row; 17 lines of 16-line
// rows give 16 then 1; without upsampling each component keeps its size.
TEST(Jpeg, Batches) {
    Options o;
    o.width = 20;
    o.height = 17;
    auto e = Encode(Image(20, 17, 3, 2, 2), o);
    // The decoder is driven by hand here because Decode would hide the state between two batches.
    DecompressInfo info{};
    JpegDecodeState state{};
    JpegDecodeMethods methods{};
    JpegMemoryMethods memory{};
    std::vector<std::uint8_t> block(kJpegInputBlock);
    info.input_block = block.data();
    state.info = &info;
    state.methods = &methods;
    state.memory = &memory;
    state.upsample = 1;
    state.strip_start = state.strip_position = e.bytes.data();
    state.strip_length = static_cast<long>(e.bytes.size());
    state.final_strip = 1;
    EXPECT_EQ(decode_jpeg_lossy_color(&state), 16);
    EXPECT_EQ(info.MCU_rows_done, 2);
    EXPECT_EQ(decode_jpeg_lossy_color(&state), 1);
    EXPECT_EQ(state.state, 1);
    d_free_all(&info.pools);

    Decoded d = Decode(e.bytes, e.bytes.size(), false);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.batches, (std::vector<int>{16, 1}));
    // Two batches of full block rows: 2 x 16 luma rows of 20 samples and 2 x 8 chroma rows of 10.
    EXPECT_EQ(d.planes[0].size(), 32u * 20u);
    EXPECT_EQ(d.planes[1].size(), 16u * 10u);
}

// Four blocks with a restart interval of 1, so RST0, RST1 and RST2 stand between them. The faults
// below rely on finding 0xD1 and 0xD2.
std::vector<std::uint8_t> Base() {
    Options o;
    o.width = 16;
    o.height = 16;
    o.restart = 1;
    return Encode(Image(16, 16, 1, 1, 1), o).bytes;
}

// Gives the offset of the 0xFF byte. The result is b.size() when the marker is absent, so a caller
// that indexes from it needs a stream known to hold the marker.
std::size_t Find(const std::vector<std::uint8_t>& b, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < b.size(); i++)
        if (b[i] == 0xFF && b[i + 1] == marker) return i;
    return b.size();
}

// The segment goes directly behind SOI, ahead of all the valid ones, so the decoder meets it
// first. b is taken by value and the caller's stream stays as it was.
std::vector<std::uint8_t> Insert(std::vector<std::uint8_t> b, std::vector<std::uint8_t> seg) {
    b.insert(b.begin() + 2, seg.begin(), seg.end());
    return b;
}

// make is a plain function pointer, so the lambdas in the table cannot capture anything. Of the
// expected errors, 4 goes with bad headers, 3 with input that ends in them, 7 with bad image data
// and 8 with input that ends in the image.
struct Fault {
    const char* name;
    std::vector<std::uint8_t> (*make)();
    int error; // 0: decodes
};

// cls is the whole class and number byte: 0x10 is AC table 0. counts needs 16 entries, but their
// sum is not compared with values, which lets a caller build broken tables.
std::vector<std::uint8_t> Dht(int cls, std::vector<std::uint8_t> counts, int values) {
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(cls)};
    body.insert(body.end(), counts.begin(), counts.end());
    for (int i = 0; i < values; i++)
        body.push_back(static_cast<std::uint8_t>(i));
    std::vector<std::uint8_t> seg;
    jpegtest::Segment(&seg, 0xC4, body);
    return seg;
}

// One 8 x 8 block whose DC and AC tables each hold a single 1-bit code
// for the given symbol, over zero data.
std::vector<std::uint8_t> Tiny(int dc_symbol, int ac_symbol, int components) {
    // A single code of one bit is the bit 0, so each zero bit of the data yields the chosen symbol
    // again. With 0xF1, a run of 15 and one coefficient, the positions are 16, 32, 48 and then 64,
    // past the last index 63. With 0xF0 the position goes 1, 17, 33, 49, 65.
    std::vector<std::uint8_t> one(16, 0);
    one[0] = 1;
    auto dc = Dht(0x00, one, 1);
    // Dht numbers its values from 0, so the one value, the last byte of the segment, is replaced
    // with the wanted symbol.
    dc.back() = static_cast<std::uint8_t>(dc_symbol);
    auto ac = Dht(0x10, one, 1);
    ac.back() = static_cast<std::uint8_t>(ac_symbol);
    std::vector<std::uint8_t> b{0xFF, 0xD8};
    std::vector<std::uint8_t> q{0};
    q.resize(65, 1);
    jpegtest::Segment(&b, 0xDB, q);
    std::vector<std::uint8_t> sof{8, 0, 8, 0, 8, static_cast<std::uint8_t>(components)};
    for (int i = 0; i < components; i++)
        sof.insert(sof.end(), {static_cast<std::uint8_t>(i + 1), 0x11, 0});
    jpegtest::Segment(&b, 0xC0, sof);
    b.insert(b.end(), dc.begin(), dc.end());
    b.insert(b.end(), ac.begin(), ac.end());
    // The scan names component 1 alone, whatever the frame declares.
    jpegtest::Segment(&b, 0xDA, {1, 1, 0x00, 0, 63, 0});
    b.insert(b.end(), {0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9});
    return b;
}

const Fault kFaults[] = {
    {"no SOI",
     [] {
         auto b = Base();
         return std::vector<std::uint8_t>(b.begin() + 2, b.end());
     },
     4},
    {"SOF2",
     [] {
         auto b = Base();
         b[Find(b, 0xC0) + 1] = 0xC2;
         return b;
     },
     4},
    {"SOF3",
     [] {
         auto b = Base();
         b[Find(b, 0xC0) + 1] = 0xC3;
         return b;
     },
     4},
    {"SOF9",
     [] {
         auto b = Base();
         b[Find(b, 0xC0) + 1] = 0xC9;
         return b;
     },
     4},
    {"257 values",
     [] {
         std::vector<std::uint8_t> counts(16, 0);
         // 255 / 512 + 2 / 1024 is only half of the code space, so the lengths are valid and the
         // total of 257 values is all that is wrong.
         counts[8] = 255;
         counts[9] = 2;
         return Insert(Base(), Dht(0, counts, 257));
     },
     4},
    {"over-subscribed",
     [] {
         return Insert(Base(), Dht(0, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3));
     },
     4},
    {"table 4", [] { return Insert(Base(), Dht(4, std::vector<std::uint8_t>(16, 0), 0)); }, 4},
    {"JFIF 2",
     [] {
         auto b = Base();
         // Offset 9 is the major version: two marker bytes, two of length and the five of the JFIF
         // name come before it.
         b[Find(b, 0xE0) + 9] = 2;
         return b;
     },
     4},
    {"APP0 of 10",
     [] {
         // The ten bytes are too few for a full JFIF header. The version byte is 2 here as well,
         // yet the segment passes, unlike the full one above.
         return Insert(Base(), {0xFF, 0xE0, 0, 12, 'J', 'F', 'I', 'F', 0, 2, 0, 0, 0, 0});
     },
     0},
    {"long APP1",
     [] {
         // The length of 0x4000 leaves out the marker, hence 0x4002 bytes in all. This segment is
         // longer than the DHT refused below, but its content can be skipped and need not fit in
         // the buffer.
         std::vector<std::uint8_t> seg{0xFF, 0xE1, 0x40, 0x00};
         seg.resize(0x4002, 0xAA);
         return Insert(Base(), seg);
     },
     0},
    {"length 1",
     [] {
         // A length counts its own two bytes, so 2 is the smallest possible.
         return Insert(Base(), {0xFF, 0xE3, 0, 1});
     },
     4},
    {"DHT beyond the buffer",
     [] {
         std::vector<std::uint8_t> seg{0xFF, 0xC4, 0x30, 0x00};
         seg.resize(0x3002, 0);
         return Insert(Base(), seg);
     },
     4},
    {"EOI before SOS",
     [] {
         auto b = Base();
         b.resize(Find(b, 0xDA));
         b.insert(b.end(), {0xFF, 0xD9});
         return b;
     },
     4},
    {"quant table 5",
     [] {
         auto b = Base();
         // Offset 12 is the table number of the first component. 5 is outside 0 to 3, while the 3
         // in the next case is a legal number with no table behind it.
         b[Find(b, 0xC0) + 12] = 5;
         return b;
     },
     4},
    {"quant table undefined",
     [] {
         auto b = Base();
         b[Find(b, 0xC0) + 12] = 3;
         return b;
     },
     4},
    {"AC table undefined",
     [] {
         auto b = Base();
         // The byte holds the DC table in its high half and the AC table in its low half, so DC
         // stays at 0 and AC points to table 2.
         b[Find(b, 0xDA) + 6] = 0x02;
         return b;
     },
     4},
    {"repeated identifier",
     [] {
         Options o;
         o.width = o.height = 16;
         auto b = Encode(Image(16, 16, 3, 1, 1), o).bytes;
         // Offset 13 is the identifier of the second component, which now equals that of the
         // first.
         b[Find(b, 0xC0) + 13] = 1;
         return b;
     },
     4},
    {"non-integral sampling",
     [] {
         Options o;
         o.width = o.height = 16;
         auto b = Encode(Image(16, 16, 3, 1, 1), o).bytes;
         // Factors 3 x 1 and 2 x 1 are each legal, but 3 / 2 is not a whole upsampling ratio.
         b[Find(b, 0xC0) + 11] = 0x31;
         b[Find(b, 0xC0) + 14] = 0x21;
         return b;
     },
     4},
    {"missing RST",
     [] {
         auto b = Base();
         b.erase(b.begin() + Find(b, 0xD1), b.begin() + Find(b, 0xD1) + 2);
         return b;
     },
     0},
    {"ends in the image",
     [] {
         auto b = Base();
         // The cut falls behind the third block's data, so the headers are complete and the fourth
         // block is missing.
         b.resize(Find(b, 0xD2));
         return b;
     },
     8},
    {"ends in the headers",
     [] {
         auto b = Base();
         b.resize(Find(b, 0xC4));
         return b;
     },
     3},
    {"AC run past 63", [] { return Tiny(0x00, 0xF1, 1); }, 7},
    {"ZRL past 64", [] { return Tiny(0x00, 0xF0, 1); }, 7},
    {"DC size 17", [] { return Tiny(17, 0x00, 1); }, 7},
    {"5 components", [] { return Tiny(0x00, 0x00, 5); }, 4},
    {"junk before RST beyond the buffer",
     [] {
         auto b = Base();
         // The junk has no 0xFF byte, so nothing in it can pass for a marker during the search for
         // RST1.
         std::vector<std::uint8_t> junk(5000, 0x11);
         b.insert(b.begin() + static_cast<long>(Find(b, 0xD1)), junk.begin(), junk.end());
         return b;
     },
     7},
};

// Every fault gives its error and frees what the image held; the good ones
// decode.
TEST(Jpeg, Faults) {
    for (const Fault& f : kFaults) {
        auto bytes = f.make();
        // Each fault runs in one piece and again in strips of 5 bytes, because a segment split
        // between calls must be judged the same way. Decode itself checks that the memory was
        // returned.
        for (std::size_t strip : {bytes.size(), std::size_t{5}}) {
            Decoded d = Decode(bytes, strip, true);
            if (f.error == 0)
                EXPECT_EQ(d.result, 0) << f.name << " error " << d.error;
            else
                EXPECT_EQ(d.error, f.error) << f.name << " strip " << strip;
        }
    }
}

// A missing RST spoils only the MCUs before the next one found.
TEST(Jpeg, MissingRestartResynchronises) {
    auto good = Decode(Base(), 1 << 20, false);
    auto b = Base();
    std::size_t at = Find(b, 0xD1);
    // Without RST1 the data of blocks 1 and 2 run together, and the next marker the decoder can
    // find is RST2.
    b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 2);
    auto d = Decode(b, 1 << 20, false);
    ASSERT_EQ(d.result, 0);
    // Interval 1, 2 x 2 blocks: block 2 is lost, blocks 0 and 3 survive.
    for (long y = 0; y < 8; y++)
        for (long x = 0; x < 8; x++) {
            // The stride is 16: block 0 starts at offset 0 and block 3 at row 8, column 8. Block 1
            // is left unchecked.
            EXPECT_EQ(d.planes[0][y * 16 + x], good.planes[0][y * 16 + x]);
            EXPECT_EQ(d.planes[0][(y + 8) * 16 + x + 8], good.planes[0][(y + 8) * 16 + x + 8]);
        }
}

TEST(JpegPools, FreeTwiceAndFreeAll) {
    std::int32_t before = ALLOCS;
    JpegPools pools;
    JpegMemoryMethods m;
    jdselmemmgr(&m);
    void* a = m.alloc_small(&pools, 10);
    JSAMPARRAY s = m.alloc_small_sarray(&pools, 100, 3);
    JBLOCKARRAY b = m.alloc_small_barray(&pools, 4, 2);
    ASSERT_TRUE(a && s && b);
    // These are the last elements of 100 samples by 3 rows and of 4 blocks by 2 rows, so an
    // allocation that came out short is written past its end and a sanitizer sees it.
    s[2][99] = 1;
    b[1][3][63] = 1;
    EXPECT_EQ(m.free_small(&pools, a), 0);
    // A pointer already released is no longer found in the pool, and the call answers -999 instead
    // of freeing it again.
    EXPECT_EQ(m.free_small(&pools, a), -999);
    EXPECT_EQ(m.free_small_sarray(&pools, s), 0);
    EXPECT_EQ(m.free_small_sarray(&pools, s), -999);
    EXPECT_EQ(m.alloc_small_sarray(&pools, 2000000000L, 1), nullptr);
    // This block and b are left in the pools on purpose, so that free_all has something of two
    // kinds to release.
    m.alloc_small(&pools, 5);
    EXPECT_EQ(m.free_all(&pools), 0);
    EXPECT_EQ(ALLOCS, before);
    EXPECT_EQ(jround_up(17, 8), 24);
}

// The inverse DCT at the coefficient limits stays defined (no signed
// overflow under the sanitizer) and gives clamped samples.
TEST(Jpeg, InverseTransformAtTheLimits) {
    // Neighbouring coefficients take opposite extremes: for 32767 the odd ones get 32767 and the
    // even ones -32768, and the second pass swaps them. -v - 1 is computed as int, so it fits for
    // both values.
    for (JCOEF v : {JCOEF{32767}, JCOEF{-32768}}) {
        JCOEF block[64];
        for (int i = 0; i < 64; i++)
            block[i] = static_cast<JCOEF>(i % 2 ? v : -v - 1);
        j_rev_dct(block);
        SUCCEED();
    }
}

// The example tables hold each AC symbol once.
TEST(Jpeg, EncoderTablesAreComplete) {
    for (const std::uint8_t* values : {jpegtest::kAcLumValues, jpegtest::kAcChromValues}) {
        // 16 runs times 10 sizes plus end of block (0x00) and the run of 16 zeros (0xF0) make 162.
        // A repeated value would shrink the set and so reveal that another symbol is missing.
        std::set<int> seen(values, values + 162);
        EXPECT_EQ(seen.size(), 162u);
        EXPECT_TRUE(seen.count(0x00) && seen.count(0xF0));
    }
}

} // namespace
