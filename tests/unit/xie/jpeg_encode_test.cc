// The baseline JPEG encoder driven as the export engine drives it, its
// streams read back by the decoder: quality, resumption at any MCU, the
// tables a technique may give and the faults it may not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/jpeg_decoder.h"
#include "xie/jpeg/jdecoder.h"
#include "xie/jpeg/jencoder.h"
#include "xie/runtime/xiemalloc.h"

namespace {

using Plane = std::vector<std::uint8_t>;

// Empty q, ac and dc vectors reach the encoder as null pointers with length 0, and a complete
// stream still comes out. Planes hold width x height samples for each component whatever its
// sampling factors are, so subsampling is left to the encoder.
struct Source {
    long width = 16, height = 16;
    int components = 1;
    std::uint16_t h[3] = {1, 1, 1}, v[3] = {1, 1, 1};
    std::vector<Plane> planes; // full size, per component
    std::vector<std::uint8_t> q, ac, dc;
};

// After a failure, bytes still holds what the earlier calls delivered, so a test has to look at
// error first.
struct Result {
    std::vector<std::uint8_t> bytes;
    int error = 0;
};

// Smooth gradients with a little texture: what a photograph gives.
Source Picture(long w, long h, int components) {
    Source s;
    s.width = w;
    s.height = h;
    s.components = components;
    for (int c = 0; c < components; c++) {
        Plane p(static_cast<std::size_t>(w * h));
        // The values stay between 128 - 90 = 38 and 128 + 90 + 4 = 222, so the cast to a byte
        // cannot wrap and put hard edges into the picture.
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++)
                p[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(
                    128 + 90 * std::sin((x + 7 * c) / 9.0) * std::cos((y - 3 * c) / 13.0) +
                    ((x * 7 + y * 13 + c) % 5));
        s.planes.push_back(p);
    }
    return s;
}

// Plays the export engine: lines offered in maps of mapLines, output
// buffers of `first` bytes for the headers and `rest` bytes after them.
Result Encode(const Source& src, long first, long rest, int mapLines = 5) {
    Result out;
    // Both ways out of this function compare ALLOCS with this value, so every test that calls
    // Encode also checks for leaks.
    std::int32_t before = ALLOCS;
    CompressInfo info{};
    JpegCompressMethods methods{};
    JpegMemoryMethods memory{};
    JpegEncodeState s{};
    s.info = &info;
    s.components = src.components;
    s.width = src.width;
    s.height = src.height;
    for (int c = 0; c < 3; c++)
        s.h_factor[c] = src.h[c], s.v_factor[c] = src.v[c];
    // The position in this array is the slot in table_data: quantisation first, then AC, then DC.
    // Swapping two of them would hand the encoder a table of the wrong kind.
    const std::vector<std::uint8_t>* tables[3] = {&src.q, &src.ac, &src.dc};
    for (int i = 0; i < 3; i++) {
        s.table_length[i] = static_cast<long>(tables[i]->size());
        s.table_data[i] = tables[i]->empty() ? nullptr : tables[i]->data();
    }
    EXPECT_EQ(JC_INIT(&info, &methods, &memory), 0);
    std::vector<std::vector<std::uint8_t*>> rows(3);
    // These are pointers into src.planes, not copies, one for each line. The cast only satisfies
    // the type of band_lines.
    for (int c = 0; c < src.components; c++)
        for (long y = 0; y < src.height; y++)
            rows[c].push_back(const_cast<std::uint8_t*>(src.planes[c].data()) + y * src.width);
    // At least 16 bytes of 0xEE always lie beyond the capacity. With first 700 and rest 8 the
    // buffer has 716 bytes, so a scan call is checked over the 708 bytes after its 8.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(first, rest)) + 16, 0xEE);
    for (int calls = 0; calls < 10000000; calls++) {
        // States below 5 are the header stage, which gets its own capacity because headers have to
        // fit in a single call, while scan data may be cut anywhere between MCUs.
        long capacity = s.state < 5 ? first : rest;
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        info.output = buffer.data();
        info.capacity = capacity;
        info.count = 0;
        s.lines_offered = 0;
        if (s.state >= 5 && s.next_line < s.height) {
            s.lines_offered = static_cast<int>(std::min<long>(mapLines, s.height - s.next_line));
            // A component the image lacks gets the lines of component 0, because its own list in
            // rows is empty and an offset into it would be invalid.
            for (int c = 0; c < 3; c++)
                s.band_lines[c] = rows[c < src.components ? c : 0].data() + s.next_line;
        } else if (s.state >= 5 && s.state != kJpegEncodeDone) {
            // Once the lines are used up the caller has to ask for the end itself. This is
            // repeated on each call until the state is done, so an ending that found no room is
            // tried again with a fresh buffer.
            s.state = kJpegEncodeFinish;
        }
        int r = encode_jpeg_lossy_color(&s);
        if (r < 0) {
            out.error = s.error;
            FreeJpegEncode(&info);
            EXPECT_EQ(ALLOCS, before);
            return out;
        }
        EXPECT_LE(s.output_bytes, capacity);
        for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); i++)
            EXPECT_EQ(buffer[i], 0xEE) << "written past the buffer";
        out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + s.output_bytes);
        if (s.state == kJpegEncodeDone) break;
    }
    // Nothing was freed on this path, so reaching the done state must have released everything the
    // encoder held. Only a failed encoding needs FreeJpegEncode above.
    EXPECT_EQ(ALLOCS, before);
    return out;
}

// The server's decoder over the whole stream: per component, full-size
// planes; empty on failure.
std::vector<Plane> Decode(const std::vector<std::uint8_t>& data, long* w, long* h) {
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
    state.upsample = 1;
    state.strip_start = state.strip_position = copy.data();
    state.strip_length = static_cast<long>(copy.size());
    state.final_strip = 1;
    std::vector<Plane> planes;
    for (int calls = 0; calls < 100000; calls++) {
        int r = decode_jpeg_lossy_color(&state);
        if (r < 0) {
            d_free_all(&info.pools);
            return {};
        }
        if (r == 0) continue;
        // The component count is known only once lines come back. On later batches this resize
        // changes nothing, and the rows gathered so far stay.
        planes.resize(static_cast<std::size_t>(info.num_components));
        for (int c = 0; c < info.num_components; c++)
            for (int y = 0; y < r; y++)
                planes[c].insert(planes[c].end(), info.output_image[c][y],
                                 info.output_image[c][y] + info.image_width);
        if (state.state == 1) break;
    }
    *w = info.image_width;
    *h = info.image_height;
    d_free_all(&info.pools);
    // Psnr indexes both planes by the size of the first, so each plane is brought to exactly w x
    // h. Missing rows become zeros and show up as a poor ratio.
    for (Plane& p : planes)
        p.resize(static_cast<std::size_t>(*w * *h));
    return planes;
}

// b must be at least as long as a. If every sample is off by 2 the mean square error is 4 and the
// result about 42 dB; identical planes give 99 instead of a division by zero. The bound of 32 dB
// used below allows a mean square error of about 41.
double Psnr(const Plane& a, const Plane& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); i++)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The marker segments of a stream, by code, up to SOS.
std::vector<std::vector<std::uint8_t>> Segments(const std::vector<std::uint8_t>& b, int code) {
    std::vector<std::vector<std::uint8_t>> found;
    // The walk starts behind the two bytes of SOI. A segment's length counts its own two bytes but
    // not the marker, so a length of 67 gives a payload of 65. It has to stop at SOS, since
    // entropy-coded data has no lengths to follow.
    for (std::size_t at = 2; at + 4 <= b.size() && b[at] == 0xFF;) {
        std::size_t length = static_cast<std::size_t>(b[at + 2] << 8 | b[at + 3]);
        if (b[at + 1] == code)
            found.emplace_back(b.begin() + static_cast<long>(at) + 4,
                               b.begin() + static_cast<long>(at + 2 + length));
        if (b[at + 1] == 0xDA) break;
        at += 2 + length;
    }
    return found;
}

TEST(JpegEncode, ImagesComeBackAboveTheBound) {
    // Most sizes are not whole MCUs, so edge padding is exercised: 41 x 29 with 2 x 2 sampling is
    // coded as 48 x 32, and 9 x 9 as one MCU of 16 x 16.
    struct Case {
        long w, h;
        int comps;
        std::uint16_t h0, v0;
    } cases[] = {{64, 48, 1, 1, 1}, {37, 23, 1, 1, 1}, {40, 32, 3, 1, 1},
                 {41, 29, 3, 2, 2}, {50, 17, 3, 2, 1}, {9, 9, 3, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.comps);
        Source s = Picture(c.w, c.h, c.comps);
        // Only component 0 gets the larger factors. The others stay at 1 x 1, so 2 x 2 here means
        // chroma halved both ways.
        s.h[0] = c.h0;
        s.v[0] = c.v0;
        Result r = Encode(s, 4096, 4096);
        ASSERT_EQ(r.error, 0);
        long w = 0, h = 0;
        std::vector<Plane> back = Decode(r.bytes, &w, &h);
        ASSERT_EQ(back.size(), static_cast<std::size_t>(c.comps));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // Luma keeps its detail; subsampled chroma loses some.
        for (int k = 0; k < c.comps; k++)
            EXPECT_GT(Psnr(back[k], s.planes[k]), k && c.h0 > 1 ? 26 : 32) << "component " << k;
        // The test's own reader agrees.
        jpegtest::RefImage ref;
        // An error that the encoder and the server's decoder had in common would cancel out in the
        // comparison above; an independent reader exposes it.
        ASSERT_TRUE(jpegtest::RefDecodeJpeg(r.bytes, &ref));
        for (int k = 0; k < c.comps; k++)
            EXPECT_GT(jpegtest::Psnr(ref.planes[k], s.planes[k]), k && c.h0 > 1 ? 24 : 32);
        EXPECT_EQ(Segments(r.bytes, 0xDB).size(), c.comps == 1 ? 1u : 2u);
        EXPECT_EQ(Segments(r.bytes, 0xC4).size(), c.comps == 1 ? 2u : 4u);
        EXPECT_EQ(Segments(r.bytes, 0xC0).size(), 1u);
    }
}

TEST(JpegEncode, SmallBuffersGiveTheSameStream) {
    for (int comps : {1, 3}) {
        Source s = Picture(45, 37, comps);
        s.h[0] = s.v[0] = 2;
        // The reference stream is made with room for everything and all lines in one map, so no
        // call has to stop early.
        Result whole = Encode(s, 1 << 20, 1 << 20, 1000);
        ASSERT_EQ(whole.error, 0);
        ASSERT_GT(whole.bytes.size(), 200u);
        for (long rest : {1L, 2L, 3L, 7L, 61L, 300L}) {
            // Maps hold 1 to 4 lines, for example 2 for rest 61 and 1 for rest 300. That is less
            // than any MCU row, so the encoder has to carry lines over between calls as well as
            // stop for lack of room.
            Result pieces = Encode(s, 700, rest, 1 + static_cast<int>(rest % 4));
            // A buffer smaller than one MCU can never take it.
            if (rest < 8 && pieces.error) continue;
            ASSERT_EQ(pieces.error, 0) << rest;
            EXPECT_TRUE(pieces.bytes == whole.bytes) << "buffers of " << rest;
        }
    }
}

TEST(JpegEncode, AFlatBlockIsOneByteOfScanData) {
    Source s;
    s.width = s.height = 8;
    // Samples are shifted down by 128 before the transform, so this block is all zeros and so are
    // its DC difference and its AC coefficients.
    s.planes.push_back(Plane(64, 128));
    Result r = Encode(s, 4096, 4096);
    ASSERT_EQ(r.error, 0);
    ASSERT_GE(r.bytes.size(), 5u);
    // DC size 0 (00), EOB (1010), padded with ones; then EOI.
    std::vector<std::uint8_t> tail(r.bytes.end() - 3, r.bytes.end());
    // The bits 00 1010 11 make 0x2B.
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x2B, 0xFF, 0xD9}));
}

TEST(JpegEncode, TechniqueQuantisationTables) {
    Source s = Picture(16, 16, 3);
    // 128 entries are two tables of 64 in natural order, so index 66 is entry 2 of table 1.
    s.q.assign(128, 10);
    s.q[5] = 0;   // coded as 1
    s.q[66] = 99; // table 1, natural index 2
    Result r = Encode(s, 4096, 4096);
    ASSERT_EQ(r.error, 0);
    auto dqt = Segments(r.bytes, 0xDB);
    ASSERT_EQ(dqt.size(), 2u);
    ASSERT_EQ(dqt[0].size(), 65u);
    EXPECT_EQ(dqt[0][0], 0);
    // Natural index 5 is zigzag index 15.
    EXPECT_EQ(dqt[0][1 + 15], 1);
    EXPECT_EQ(dqt[1][0], 1);
    EXPECT_EQ(dqt[1][1 + 5], 99); // natural 2 is zigzag 5
    // 63 entries fall short of one table, and 320 would make five where a stream has only four
    // table slots.
    for (std::size_t n : {63u, 320u}) {
        s.q.assign(n, 10);
        EXPECT_EQ(Encode(s, 4096, 4096).error, 4) << n;
    }
}

TEST(JpegEncode, AWideQuantiserMakesTheFrameExtended) {
    // Headers given no room are set up but not written: the table can be
    // changed before they are.
    CompressInfo info{};
    JpegCompressMethods methods{};
    JpegMemoryMethods memory{};
    std::int32_t before = ALLOCS;
    JC_INIT(&info, &methods, &memory);
    std::vector<std::uint8_t> out(4096);
    info.output = out.data();
    info.capacity = 0;
    std::uint16_t f[3] = {1, 1, 1};
    // With no capacity the call returns 2, but the tables are already in info, and the second call
    // writes them from there without setting them up again.
    ASSERT_EQ(JC_BEGINFRAME(&info, 1, 8, 8, nullptr, 0, nullptr, 0, nullptr, 0, f, f), 2);
    info.quant_tbl[0][3] = 300;
    info.capacity = 4096;
    info.count = 0;
    ASSERT_EQ(JC_BEGINFRAME(&info, 1, 8, 8, nullptr, 0, nullptr, 0, nullptr, 0, f, f), 0);
    out.resize(static_cast<std::size_t>(info.count));
    auto dqt = Segments(out, 0xDB);
    ASSERT_EQ(dqt.size(), 1u);
    // One byte for precision and table number, then 64 entries of two bytes. Entry 3 starts at 1 +
    // 2 * 3 = 7, which shows that quant_tbl is kept in the zigzag order of the segment.
    EXPECT_EQ(dqt[0].size(), 129u);
    EXPECT_EQ(dqt[0][0], 0x10);
    EXPECT_EQ(dqt[0][1 + 6], 1);
    EXPECT_EQ(dqt[0][1 + 7], 44); // 300, high byte first
    EXPECT_EQ(Segments(out, 0xC1).size(), 1u);
    EXPECT_EQ(Segments(out, 0xC0).size(), 0u);
    FreeJpegEncode(&info);
    EXPECT_EQ(ALLOCS, before);
}

TEST(JpegEncode, RefusedParameters) {
    // The frame header stores the width in 16 bits, so 65535 is the largest that can be written.
    Source wide;
    wide.width = 65536;
    wide.height = 1;
    wide.planes.push_back(Plane(65536, 7));
    EXPECT_EQ(Encode(wide, 4096, 4096).error, 4);
    Source s = Picture(16, 16, 3);
    s.h[1] = 5;
    EXPECT_EQ(Encode(s, 4096, 4096).error, 4);
    // The bad factor is put back so that the next refusal comes from the block count alone.
    s.h[1] = 1;
    // The MCU would hold 3 x 3 + 1 x 1 + 2 x 1 = 12 blocks, above the limit of 10, though each
    // factor by itself is allowed.
    s.h[0] = 3;
    s.v[0] = 3;
    s.h[2] = 2;
    EXPECT_EQ(Encode(s, 4096, 4096).error, 4); // 11 blocks
    // Headers that do not fit one buffer end the encoding.
    EXPECT_EQ(Encode(Picture(16, 16, 3), 100, 4096).error, 5);
}

TEST(JpegEncode, TechniqueHuffmanTables) {
    // Builds the layout of a DHT body without its class byte: 16 counts by code length, then the
    // symbols 0, 1, 2 and so on. The caller must keep symbols equal to the sum of the counts.
    auto table = [](std::vector<int> counts, int symbols) {
        std::vector<std::uint8_t> t(16, 0);
        for (std::size_t i = 0; i < counts.size(); i++)
            t[i] = static_cast<std::uint8_t>(counts[i]);
        for (int v = 0; v < symbols; v++)
            t.push_back(static_cast<std::uint8_t>(v));
        return t;
    };
    Source s = Picture(16, 16, 1);
    // Three codes of one bit do not exist.
    std::vector<std::uint8_t> dc = table({3}, 3);
    // 1 + 2 + 4 + 5 = 12 codes of two to five bits cover the DC sizes 0 to 11, all that 8-bit
    // samples can need.
    std::vector<std::uint8_t> dc1 = table({0, 1, 2, 4, 5}, 12);
    s.dc = dc;
    s.dc.insert(s.dc.end(), dc1.begin(), dc1.end());
    EXPECT_EQ(Encode(s, 4096, 4096).error, 4);
    // A DC table without the sizes the data needs.
    std::vector<std::uint8_t> small = table({0, 2}, 2);
    s.dc = small;
    s.dc.insert(s.dc.end(), dc1.begin(), dc1.end());
    EXPECT_EQ(Encode(s, 4096, 4096).error, 7);
    // Complete tables of the technique are written as given.
    s.dc = dc1;
    s.dc.insert(s.dc.end(), dc1.begin(), dc1.end());
    Result r = Encode(s, 4096, 4096);
    ASSERT_EQ(r.error, 0);
    auto dht = Segments(r.bytes, 0xC4);
    ASSERT_EQ(dht.size(), 2u);
    EXPECT_EQ(dht[0][0], 0x00);
    EXPECT_EQ(dht[0][2], 1);
    long w, h;
    EXPECT_EQ(Decode(r.bytes, &w, &h).size(), 1u);
}

TEST(JpegEncode, TheLastBitsAreNeverCut) {
    // Every buffer size around the end of the stream: the flush and EOI
    // wait for room rather than being lost.
    Source s = Picture(24, 16, 1);
    Result whole = Encode(s, 1 << 16, 1 << 16, 100);
    ASSERT_EQ(whole.error, 0);
    // One map holds all 16 lines, so the runs differ only in where the output breaks. Eight bytes
    // are enough for any MCU of this picture, which is why no error is accepted here.
    for (long rest = 8; rest < 40; rest++) {
        Result r = Encode(s, 1 << 10, rest, 100);
        ASSERT_EQ(r.error, 0);
        EXPECT_TRUE(r.bytes == whole.bytes) << rest;
    }
}

} // namespace
