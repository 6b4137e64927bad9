// The fax and TIFF encoders: streams compared bit for bit with streams
// assembled from the code list, every buffer size from one byte, and random
// images through every encoder, its decoder and the slow decoder.
#include <gtest/gtest.h>

#include <vector>

#include "codec/codecalloc.h"
#include "codec/faxtables.h"
#include "unit/codec/fax_helpers.h"

using namespace faxtest;

namespace {

// The writer's bytes with the last one padded by zeros, as the encoder
// flushes.
std::vector<std::uint8_t> Bytes(const BitWriter& w) {
    // Bit appends each byte as zero and then only sets bits in it, so the tail is already padded.
    return w.bytes_;
}

TEST(FaxEncode, WhiteRowOf1728InG31D) {
    for (bool align : {false, true}) {
        BitWriter w;
        // Four zeros and the 12 bits of the EOL make 16, so the aligned EOL ends on a byte
        // boundary.
        if (align) w.Zeros(4);
        w.Eol();
        // 1728 is a multiple of 64, so the makeup code is still followed by the terminating code
        // for 0.
        w.Run(0, 1728);
        EncodeOptions o;
        o.alignEol = align;
        EXPECT_EQ(Encode(4, {Pixels(1728, 0)}, 1728, o), Bytes(w)) << align;
    }
}

TEST(FaxEncode, LongRunsAndOneDimensionalRows) {
    BitWriter w;
    w.Eol();
    w.Runs1D({3000, 5});
    w.Eol();
    // A row that begins black is coded with a white run of 0 first. The black 3005 splits into
    // 2560 + 384 + 61.
    w.Runs1D({0, 3005});
    EncodeOptions o;
    EXPECT_EQ(Encode(4, {Row({3000, 5}), Row({0, 3005})}, 3005, o), Bytes(w));
    BitWriter t; // TIFF-2: no EOLs, every row on a byte boundary
    t.Runs1D({3000, 5});
    t.Align();
    t.Runs1D({0, 3005});
    t.Align();
    EXPECT_EQ(Encode(14, {Row({3000, 5}), Row({0, 3005})}, 3005, o), Bytes(t));
}

TEST(FaxEncode, G32DTagsEveryKthRowOneDimensionalAndG4NoRow) {
    // All rows are alike, so a two-dimensional row is nothing but V0 codes: for the changes at 10
    // and 30 and for the end at 60.
    const Image image(9, Row({10, 20, 30}));
    EncodeOptions o;
    o.k = 4;
    BitWriter w;
    for (int row = 0; row < 9; row++) {
        w.Eol();
        // With k = 4, rows 0, 4 and 8 carry tag 1 and are coded without a reference; the others
        // carry tag 0.
        w.Bit(row % 4 == 0);
        if (row % 4 == 0) {
            w.Runs1D({10, 20, 30});
        } else {
            for (int i = 0; i < 3; i++)
                w.Mode(6);
        }
    }
    EXPECT_EQ(Encode(6, image, 60, o), Bytes(w));
    BitWriter g4; // against an all-white row above the first
    g4.Mode(2);
    g4.Run(0, 10);
    g4.Run(1, 20);
    g4.Mode(6);
    for (int row = 1; row < 9; row++)
        for (int i = 0; i < 3; i++)
            g4.Mode(6);
    EXPECT_EQ(Encode(8, image, 60, o), Bytes(g4));
}

TEST(FaxEncode, TwoDimensionalModes) {
    // Above: 10 white, 10 black, 40 white.  Below: pass over it, then a
    // vertical and a horizontal pair.
    const Image image = {Row({10, 10, 40}), Row({30, 5, 25}), Row({33, 2, 25})};
    BitWriter w;
    w.Mode(2);
    w.Run(0, 10);
    w.Run(1, 10);
    w.Mode(6);
    w.Mode(1); // b2 = 20 < a1 = 30
    w.Mode(2);
    // The pass moved the position to 20, so only the 10 white pixels from there to 30 are coded,
    // not the whole run of 30. Nothing changes above beyond 20, so a vertical mode can't reach 30.
    w.Run(0, 10);
    w.Run(1, 5);
    w.Mode(6);
    w.Mode(9); // VR3: a1 = 33 = b1 + 3
    w.Mode(6); // V0: a1 = 35
    w.Mode(6);
    EncodeOptions o;
    EXPECT_EQ(Encode(8, image, 60, o), Bytes(w));
}

TEST(FaxEncode, PackBitsGroups) {
    struct Case {
        std::vector<std::uint8_t> bytes; // in stream order
        std::vector<std::uint8_t> stream;
    };
    std::vector<std::uint8_t> many(300, 0x3C);
    // A repeat covers at most 128 bytes: 0x81 stands for 257 - 129 = 128 and 0xD5 for 257 - 213 =
    // 44, and 128 + 128 + 44 = 300.
    std::vector<std::uint8_t> manyStream = {0x81, 0x3C, 0x81, 0x3C, 0xD5, 0x3C};
    std::vector<std::uint8_t> literal(130);
    // Steps of 7 make neighbouring bytes differ, so no repeat can form. The 130 bytes split into
    // literal groups of 128 and 2.
    for (std::size_t i = 0; i < literal.size(); i++)
        literal[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> literalStream = {0x7F};
    literalStream.insert(literalStream.end(), literal.begin(), literal.begin() + 128);
    literalStream.insert(literalStream.end(), {0x01, literal[128], literal[129]});
    const Case cases[] = {
        {{5, 5, 5, 7}, {0xFE, 5, 0x00, 7}},
        {{1, 1, 2}, {0x02, 1, 1, 2}},
        {many, manyStream},
        {literal, literalStream},
    };
    for (const Case& c : cases) {
        // The stream has the leftmost pixel in the highest bit while canonic rows have it in the
        // lowest, so each byte is mirrored before it becomes pixels.
        std::vector<std::uint8_t> canonic(c.bytes.size() + 8, 0);
        for (std::size_t i = 0; i < c.bytes.size(); i++)
            canonic[i] = ByteReverseTable[c.bytes[i]];
        Image image = {FromRow(canonic.data(), c.bytes.size() * 8, 0)};
        EXPECT_EQ(Encode(16, image, static_cast<std::uint32_t>(c.bytes.size() * 8), {}), c.stream);
    }
}

TEST(FaxEncode, EveryBufferSizeGivesTheSameStream) {
    std::mt19937 rng(1988);
    const std::uint32_t width = 157;
    Image image = RandomImage(rng, width, 9);
    for (int technique : {4, 6, 8, 14, 16}) {
        EncodeOptions o;
        o.k = 2;
        o.alignEol = technique == 6;
        std::vector<std::uint8_t> whole = Encode(technique, image, width, o);
        ASSERT_FALSE(whole.empty());
        // The sizes run from one byte, where the encoder must stop and resume inside codes, to one
        // more than the stream needs. The row maps vary between 1 and 4 rows alongside, so the two
        // kinds of interruption fall together in changing ways.
        for (std::size_t size = 1; size <= whole.size() + 1; size++) {
            o.bufferSize = size;
            o.mapRows = 1 + static_cast<int>(size % 4);
            ASSERT_EQ(Encode(technique, image, width, o), whole) << technique << " size " << size;
        }
    }
}

TEST(FaxEncode, ContinuingWithoutABufferFails) {
    FaxEncodeState s;
    ASSERT_TRUE(InitFaxEncodeState(&s, 4, 8, 0, 1, false));
    EXPECT_EQ(encode_g31d(&s), -1);
    EXPECT_EQ(s.status, 7);
    std::vector<std::uint8_t> row = ToRow(Row({3, 5}), 0);
    const std::uint8_t* rows[1] = {row.data()};
    // The EOL alone has 12 bits, so a one byte buffer fills before the row is done and the encoder
    // has to wait.
    std::uint8_t out[1];
    s.rowMap = rows;
    s.mapRows = 1;
    s.output = out;
    s.outputSize = 1;
    s.bufferState = kFaxOutputNew;
    EXPECT_EQ(encode_g31d(&s), 0);
    EXPECT_TRUE(s.waiting);
    // The full buffer was not replaced, so going on is an error, with a status of its own.
    EXPECT_EQ(encode_g31d(&s), -1);
    EXPECT_EQ(s.status, 2);
    FreeFaxEncodeState(&s);
}

TEST(FaxCodecs, RandomImagesRoundTripThroughEveryCodec) {
    std::mt19937 rng(20261226);
    const std::int32_t blocks = codecBlocks;
    for (int trial = 0; trial < 40; trial++) {
        // The first four trials take widths 1 to 4, where a row is smaller than a byte; the rest
        // go up to 2000.
        std::uint32_t width = trial < 4 ? 1 + trial : 1 + rng() % 2000;
        std::size_t height = 1 + rng() % 12;
        int white = static_cast<int>(rng() % 2);
        Image image = RandomImage(rng, width, height);
        for (int technique : {4, 6, 8, 14, 16}) {
            EncodeOptions o;
            o.white = white;
            o.k = 1 + rng() % 4;
            o.alignEol = rng() % 2;
            o.bufferSize = 1 + rng() % 300;
            std::vector<std::uint8_t> stream = Encode(technique, image, width, o);
            ASSERT_FALSE(stream.empty()) << technique;
            std::vector<std::size_t> strips;
            // The last strip may reach past the end of the stream; Decode clips it.
            for (std::size_t at = 0; at < stream.size();) {
                std::size_t n = 1 + rng() % 40;
                strips.push_back(n);
                at += n;
            }
            Decoded d = Decode(technique, width, static_cast<std::uint32_t>(height), white, stream,
                               strips, 1 + static_cast<int>(rng() % 5));
            ASSERT_EQ(d.lines, image) << "technique " << technique << " width " << width;
            // The slow decoder catches a mistake that encoder and decoder share and that would
            // cancel out in the round trip. Only PackBits needs white there, because its bytes are
            // raw pixels, whereas the fax codes name the colour themselves.
            Image slow;
            ASSERT_TRUE(technique == 16 ? RefDecodePackBits(stream, width, height, white, &slow)
                                        : RefDecode(technique, stream, width, height, &slow))
                << technique;
            ASSERT_EQ(slow, image) << "technique " << technique << " width " << width;
        }
    }
    EXPECT_EQ(codecBlocks, blocks); // every codec block given back
}

} // namespace
