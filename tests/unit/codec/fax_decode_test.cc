// The fax and TIFF decoders on hand-assembled streams: the behaviour at
// EOLs, bad codes, the end of the data and the end of a map, and the
// bounds of their change lists, accumulators and output lines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/codecalloc.h"
#include "codec/faxtables.h"
#include "unit/codec/fax_helpers.h"

using namespace faxtest;

namespace {

// Runs of 0 to 6000 pixels in both colours go through deduce_code one code at a time, and each
// code is looked up again in the decoder's table. The lengths found there must add up to the run
// asked for, so the encoder's and the decoder's tables are checked against each other.
TEST(FaxTables, EveryRunEncodesAndDecodesToItself) {
    for (int colour = 0; colour < 2; colour++) {
        for (std::int64_t want = 0; want <= 6000; want++) {
            std::int64_t run = want, got = 0;
            bool ended = false;
            while (!ended) {
                std::uint32_t code = 0;
                // The call takes the coded part off run and sets ended with the last code, so want
                // has to keep the original length for the final comparison.
                int length = deduce_code(colour, &run, &code, &ended);
                ASSERT_EQ(length, static_cast<int>(code >> 16));
                std::uint32_t bits = code & 0xFFFF;
                // The high half of the word holds the code's length and the low 16 bits hold the
                // code, left-aligned. Shifting by 3 therefore leaves a 13-bit index for the black
                // table, and shifting by 4 a 12-bit index for the white one.
                const FaxRunEntry& e = colour ? BlackFaxTable[bits >> 3] : WhiteFaxTable[bits >> 4];
                ASSERT_EQ(e.length, length) << want;
                // A makeup entry must turn up exactly when another code is still to follow.
                ASSERT_EQ(e.makeup != 0, !ended) << want;
                got += e.run;
            }
            ASSERT_EQ(got, want);
        }
    }
    std::int64_t negative = -1;
    std::uint32_t code;
    bool ended;
    EXPECT_EQ(deduce_code(0, &negative, &code, &ended), -1);
    for (int v = 0; v < 256; v++)
        EXPECT_EQ(ByteReverseTable[ByteReverseTable[v]], v);
    // An identity table would pass the loop above as well; this entry shows that the bits are
    // really mirrored.
    EXPECT_EQ(ByteReverseTable[0x01], 0x80);
}

// 3000 = 2560 + 384 + 56. The makeup codes follow the 64 terminating ones, so 2560 = 40 * 64 sits
// at index 63 + 40 and 384 = 6 * 64 at 63 + 6, while 56 is its own index.
TEST(FaxTables, RunOf3000IsTwoMakeupsAndATerminatingCode) {
    std::int64_t run = 3000;
    std::vector<std::uint32_t> codes;
    bool ended = false;
    while (!ended) {
        std::uint32_t code;
        deduce_code(0, &run, &code, &ended);
        codes.push_back(code);
    }
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{ShiftedWhites[63 + 40], ShiftedWhites[63 + 6],
                                                 ShiftedWhites[56]}));
}

TEST(FaxDecode, ZeroEvenClipsSkipsAndStaysInTheLine) {
    struct Case {
        // Taken in pairs, the first black pixel and the one after the last: {3, 5, 8} blackens
        // pixels 3 and 4, and the unpaired 8 has no effect.
        std::vector<std::uint32_t> changes;
        std::uint32_t width;
        std::vector<long> runs; // expected, white first
    };
    const Case cases[] = {
        {{3, 5, 8}, 8, {3, 2, 3}},      {{0, 8}, 8, {0, 8}},
        {{5, 3, 6, 9}, 12, {6, 3, 3}},  // a pair out of order is skipped
        {{2, 40, 7, 9}, 20, {2, 18}},   // clipped to the width; later pairs inside it skipped
        {{1, 70, 100}, 77, {1, 69, 7}}, // odd last entry ignored; whole bytes inside
        {{0, 0, 4, 4}, 9, {9}},         // empty pairs
    };
    for (const Case& c : cases) {
        for (int white = 0; white < 2; white++) {
            // Four spare bytes follow the row. The 0x5A fill makes pixels that zero_even fails to
            // set show up as wrong colours, and it must survive untouched in the spare bytes.
            std::vector<std::uint8_t> line((c.width + 7) / 8 + 4, 0x5A);
            zero_even(line.data(), c.changes.data(), c.changes.size(), c.width, white);
            EXPECT_EQ(FromRow(line.data(), c.width, white), Row(c.runs));
            for (std::size_t i = (c.width + 7) / 8; i < line.size(); i++)
                EXPECT_EQ(line[i], 0x5A);
        }
    }
}

TEST(FaxDecode, G31DRunsBecomePixelsInBothPolarities) {
    BitWriter w;
    w.Eol();
    w.Runs1D({3, 2, 3});
    for (int white = 0; white < 2; white++) {
        Decoded d = Decode(4, 8, 1, white, w.bytes_, {}, 1);
        ASSERT_EQ(d.lines.size(), 1u);
        EXPECT_EQ(d.lines[0], Row({3, 2, 3}));
    }
    // The raw byte: pixels 3 and 4 black, that is 0 bits where white is 1.
    FaxDecodeState s;
    // This part sets the state up by hand, because Decode turns rows back into pixels and would
    // hide the stored byte. The whole stream is one buffer, so it is marked final at once.
    ASSERT_TRUE(InitFaxDecodeState(&s, 4, 8, 1, 1));
    std::uint8_t line[4] = {};
    std::uint8_t* map[1] = {line};
    s.lineMap = map;
    s.mapLines = 1;
    s.buffer = w.bytes_.data();
    s.bufferLength = w.bytes_.size();
    s.bufferState = kFaxBufferNew;
    s.final = true;
    EXPECT_EQ(decode_g31d(&s), 1);
    EXPECT_EQ(line[0], 0xE7);
    FreeFaxDecodeState(&s);
}

TEST(FaxDecode, G31DBadCodeSpoilsOnlyItsLine) {
    BitWriter w;
    const std::vector<long> runs = {4, 10, 6, 4};
    for (int line = 1; line <= 7; line++) {
        w.Eol();
        if (line == 5) {
            w.Runs1D({4, 10});
            w.Bits("000000001"); // no code starts so
            w.Bits("1010101");
        } else {
            w.Runs1D(runs);
        }
    }
    Decoded d = Decode(4, 24, 7, 0, w.bytes_, {}, 7);
    ASSERT_EQ(d.lines.size(), 7u);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(d.lines[i], i == 4 ? Row({4, 10, 10}) : Row(runs)) << i;
}

TEST(FaxDecode, G31DReturnToControlAddsWhiteLinesThenEndsWithStatus2) {
    BitWriter w;
    for (int line = 0; line < 3; line++) {
        w.Eol();
        w.Runs1D({5, 3, 8});
    }
    for (int i = 0; i < 6; i++)
        w.Eol();
    // The height of 40 leaves room after the three image lines, so the decoder reads on into the
    // six EOLs. EOLs with nothing between them yield white lines, and more than seven lines in all
    // means at least five of those.
    Decoded d = Decode(4, 16, 40, 0, w.bytes_, {}, 40);
    EXPECT_EQ(d.status, 2);
    ASSERT_GT(d.lines.size(), 3u + 4u);
    for (std::size_t i = 0; i < d.lines.size(); i++)
        EXPECT_EQ(d.lines[i], i < 3 ? Row({5, 3, 8}) : Row({16})) << i;
    // A map that ends with the image leaves the return-to-control unread.
    Decoded exact = Decode(4, 16, 3, 0, w.bytes_, {}, 3);
    EXPECT_EQ(exact.lines.size(), 3u);
    EXPECT_EQ(exact.status, 0);
}

// A black run of 20 starting at pixel 5 of a 10 pixel line is cut to 5. The second line piles up
// 5000 makeup codes before a terminating code arrives; the total must stay bounded and the line
// simply come out white.
TEST(FaxDecode, G31DOvershootingAndEndlessRunsAreCutAtTheWidth) {
    BitWriter w;
    w.Eol();
    w.Runs1D({5, 20});
    w.Eol();
    for (int i = 0; i < 5000; i++)
        w.Bits(kWhiteMakeup[26].bits); // endless makeup codes
    w.Run(0, 3);
    w.Eol();
    Decoded d = Decode(4, 10, 2, 0, w.bytes_, {}, 2);
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.lines[0], Row({5, 5}));
    EXPECT_EQ(d.lines[1], Row({10}));
}

TEST(FaxDecode, G32DTagOneDecodesOneDimensionallyAfterTwoDimensionalLines) {
    BitWriter w;
    w.Eol();
    w.Bit(true);
    w.Runs1D({4, 4, 8});
    w.Eol();
    w.Bit(false);
    // The line above changes at pixels 4 and 8. VR1 puts the first change at 4 + 1 = 5, and V0
    // takes the second over at 8, which gives runs of 5, 3 and 8.
    w.Mode(7); // VR1: a1 = 5
    w.Mode(6); // V0: a1 = 8
    w.Mode(6); // V0: to the width
    w.Eol();
    w.Bit(true);
    w.Runs1D({0, 2, 14});
    w.Eol();
    w.Bit(false);
    // The reference is now the one-dimensional third line, which begins black. Its first change is
    // at pixel 0, so the first V0 ends an empty white run there; the search for it must therefore
    // begin left of the first pixel.
    w.Mode(6);
    w.Mode(6);
    w.Mode(6);
    Decoded d = Decode(6, 16, 4, 0, w.bytes_, {}, 4);
    ASSERT_EQ(d.lines.size(), 4u);
    EXPECT_EQ(d.lines[0], Row({4, 4, 8}));
    EXPECT_EQ(d.lines[1], Row({5, 3, 8}));
    EXPECT_EQ(d.lines[2], Row({0, 2, 14}));
    EXPECT_EQ(d.lines[3], Row({0, 2, 14}));
}

TEST(FaxDecode, G32DEndOfDataInsideALineFailsButDuringAnEolSearchIsStatus2) {
    BitWriter w; // the data ends on a byte boundary right after a run
    // The bits add up to 3 + 12 + 1 + 12 for the first line and 3 + 12 + 1 + 4 for the cut one, 48
    // in all. With no pad bits after the last run, the data ends inside the line and not in an EOL
    // search.
    w.Zeros(3);
    w.Eol();
    w.Bit(true);
    w.Runs1D({4, 4, 8});
    w.Zeros(3);
    w.Eol();
    w.Bit(true);
    w.Run(0, 4);
    ASSERT_EQ(w.count_, 48u);
    Decoded cut = Decode(6, 16, 4, 0, w.bytes_, {}, 4);
    EXPECT_EQ(cut.result, -1);
    EXPECT_EQ(cut.lines.size(), 1u);

    // Here the line is complete, so the decoder is looking for the next EOL when the data runs
    // out. That is an ordinary end with status 2, not a failure.
    BitWriter whole;
    whole.Eol();
    whole.Bit(true);
    whole.Runs1D({4, 4, 8});
    Decoded ended = Decode(6, 16, 4, 0, whole.bytes_, {}, 4);
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.lines.size(), 1u);
}

TEST(FaxDecode, G4AllVerticalZeroCopiesTheLineAboveAndEofbEnds) {
    BitWriter w;
    w.Mode(2);
    w.Run(0, 3);
    w.Run(1, 5);
    w.Mode(2);
    w.Run(0, 100);
    w.Run(1, 20);
    w.Mode(6); // to the width
    // The first line changes at 3, 8, 108 and 128 and ends at 200, so a copy of it takes five V0
    // codes.
    for (int line = 0; line < 3; line++)
        for (int i = 0; i < 5; i++)
            w.Mode(6);
    w.Eol();
    w.Eol();
    Decoded d = Decode(8, 200, 50, 0, w.bytes_, {}, 50);
    EXPECT_EQ(d.status, 4);
    ASSERT_EQ(d.lines.size(), 4u);
    for (const Pixels& line : d.lines)
        EXPECT_EQ(line, Row({3, 5, 100, 20, 72}));
}

// Horizontal pairs of two zero runs never advance the position, yet each would add two changes. A
// line of 8 pixels has no room for 200 of them, so the decoder must give up and report the stream
// as corrupt.
TEST(FaxDecode, G4ZeroRunsCannotOverfillTheChangeList) {
    BitWriter w;
    for (int i = 0; i < 100; i++) {
        w.Mode(2);
        w.Run(0, 0);
        w.Run(1, 0);
    }
    Decoded d = Decode(8, 8, 1, 0, w.bytes_, {}, 1);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.status, kFaxStatusCorrupt);

    BitWriter endless; // a pair of endless makeup codes runs past the width
    endless.Mode(2);
    for (int i = 0; i < 5000; i++)
        endless.Bits(kExtendedMakeup[12].bits);
    endless.Run(0, 1);
    endless.Run(1, 1);
    Decoded past = Decode(8, 100, 1, 0, endless.bytes_, {}, 1);
    EXPECT_EQ(past.status, 7);
    EXPECT_TRUE(past.lines.empty());
}

TEST(FaxDecode, ModeFaultsStopWithTheirStatus) {
    struct Case {
        int technique;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*write)(BitWriter&);
        std::size_t lines;
        int status;
        int result; // of the last call: its lines, or -1
    };
    const Case cases[] = {
        // G4: pass mode on the empty line above the first.
        {8, [](BitWriter& w) { w.Mode(1); }, 0, 15, 0},
        // G4: VR1 with no change above.
        {8, [](BitWriter& w) { w.Mode(7); }, 0, 4, 0},
        // G4: pass to b2 at the width.
        {8,
         [](BitWriter& w) {
             w.Mode(2);
             w.Run(0, 3);
             w.Run(1, 13);
             w.Mode(1);
         },
         1, 14, 1},
        // G4: pass where no b2 follows ends the line there.
        {8,
         [](BitWriter& w) {
             w.Mode(2);
             w.Run(0, 3);
             w.Run(1, 2);
             w.Mode(6);
             w.Mode(6); // a1 = 3
             w.Mode(6); // a1 = 5
             w.Mode(1); // b1 = 16, no b2
         },
         2, 4, 2},
        // G4: a horizontal pair past the width.
        {8,
         [](BitWriter& w) {
             w.Mode(2);
             w.Run(0, 10);
             w.Run(1, 10);
         },
         0, 7, 0},
        // G3-2D: a pair that leaves the position at 0.
        {6,
         [](BitWriter& w) {
             w.Eol();
             w.Bit(true);
             w.Runs1D({0, 0});
         },
         0, 14, 0},
        // G3-2D: pass mode on the empty line above the first.
        {6,
         [](BitWriter& w) {
             w.Eol();
             w.Bit(false);
             w.Mode(1);
         },
         0, 0, -1},
    };
    for (const Case& c : cases) {
        BitWriter w;
        c.write(w);
        // The zero bits keep data in the stream after the fault, so the end of the data is not
        // what stops the decoder.
        w.Zeros(16);
        // One strip and one map of 8 lines hold everything, so the result of the last call can be
        // compared with the line count. The final case is the exception: it fails with -1 and
        // leaves the status at 0.
        Decoded d = Decode(c.technique, 16, 8, 0, w.bytes_, {}, 8);
        EXPECT_EQ(d.lines.size(), c.lines) << &c - cases;
        EXPECT_EQ(d.status, c.status) << &c - cases;
        EXPECT_EQ(d.result, c.result) << &c - cases;
    }
}

// Against an all-white reference a single V0 reaches the width, so two of them make two white
// lines. Only the zero padding of the last byte follows, and it ends the image with the same
// status as an EOFB.
TEST(FaxDecode, G4DataEndingWithoutEofbStopsWithStatus4) {
    BitWriter w;
    w.Mode(6);
    w.Mode(6);
    Decoded d = Decode(8, 30, 5, 0, w.bytes_, {}, 5);
    EXPECT_EQ(d.status, 4);
    EXPECT_EQ(d.lines.size(), 2u);
}

TEST(FaxDecode, MapOfTenOverTwentyFiveLinesTakesThreeCalls) {
    BitWriter w;
    std::vector<Pixels> want;
    for (int line = 0; line < 25; line++) {
        long x = 1 + line;
        // Each line is coded in full by a horizontal pair. After it no change of the line above
        // lies further right, so the closing V0 runs to the width.
        w.Mode(2);
        w.Run(0, x);
        w.Run(1, 30);
        w.Mode(6);
        want.push_back(Row({x, 30, 100 - 30 - x}));
        // The next line's horizontal pair sits against this one: no V.
        if (line + 1 < 25) continue;
    }
    w.Eol();
    w.Eol();
    // The height of 1000 is never reached; the EOFB has to end the image. Maps of 10 split the 25
    // lines into 10, 10 and 5, and the third call also meets the EOFB.
    Decoded d = Decode(8, 100, 1000, 0, w.bytes_, {}, 10);
    EXPECT_EQ(d.status, 4);
    EXPECT_EQ(d.calls, 3);
    EXPECT_EQ(d.lines, want);
}

TEST(FaxDecode, Tiff2SkipsPadBitsAndStopsAtAnEol) {
    BitWriter w;
    // This row takes 4 + 2 + 4 = 10 bits and needs 6 pad bits, while the next takes 16 and needs
    // none, so both ways of ending a row are met.
    w.Runs1D({3, 2, 3});
    w.Align();
    w.Runs1D({1, 6, 1});
    w.Align();
    w.Eol();
    w.Runs1D({8});
    Decoded d = Decode(14, 8, 3, 0, w.bytes_, {}, 3);
    EXPECT_EQ(d.status, 13);
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.lines[0], Row({3, 2, 3}));
    EXPECT_EQ(d.lines[1], Row({1, 6, 1}));

    struct Case {
        const char* bits;
        int status;
    };
    // The last entry is a valid code, the white makeup for 64. With the 1000 added below, a white
    // 3, it makes a run of 67 on a line of 8 and so goes past the width.
    const Case bad[] = {{"000000001", 8}, {"000000000000", 10}, {"11011", 7}};
    for (const Case& c : bad) {
        BitWriter b;
        b.Bits(c.bits);
        b.Bits("1000");
        EXPECT_EQ(Decode(14, 8, 3, 0, b.bytes_, {}, 3).status, c.status) << c.bits;
    }
}

TEST(FaxDecode, PackBitsHeaders) {
    struct Case {
        std::vector<std::uint8_t> stream;
        std::uint32_t width;
        std::vector<std::uint8_t> row; // the stream's bytes, in the stream's bit order
        int status;
    };
    // A header above 0x80 repeats the next byte 257 - header times: 0xFE gives 3 copies, which
    // fill 24 pixels but overrun 16. 0x80 is skipped, and 0x01 announces 2 literal bytes.
    const Case cases[] = {
        {{0xFE, 0x55}, 24, {0x55, 0x55, 0x55}, 5},
        {{0xFE, 0x55}, 16, {}, 7},
        {{0x80, 0x01, 0x12, 0x34}, 16, {0x12, 0x34}, 5},
        {{0x00, 0xF0, 0xFF, 0x0F}, 20, {0xF0, 0x0F, 0x0F}, 5},
    };
    for (const Case& c : cases) {
        // The height allows a second row that the streams don't have, so a good stream ends with
        // status 5 for the end of the data.
        Decoded d = Decode(16, c.width, 2, 0, c.stream, {}, 2);
        EXPECT_EQ(d.status, c.status);
        if (c.row.empty()) {
            EXPECT_TRUE(d.lines.empty());
            continue;
        }
        ASSERT_EQ(d.lines.size(), 1u);
        std::vector<std::uint8_t> bytes(c.row.size() + 8, 0);
        for (std::size_t i = 0; i < c.row.size(); i++)
            bytes[i] = ByteReverseTable[c.row[i]];
        EXPECT_EQ(d.lines[0], FromRow(bytes.data(), c.width, 0));
    }
}

TEST(FaxDecode, EveryStripSplitGivesTheSameLines) {
    // One stream per technique, cut at every offset and into single bytes.
    std::mt19937 rng(88);
    const std::uint32_t width = 203;
    Image image = RandomImage(rng, width, 12);
    for (int technique : {4, 6, 8, 14, 16}) {
        EncodeOptions o;
        o.k = 3;
        std::vector<std::uint8_t> stream = Encode(technique, image, width, o);
        ASSERT_FALSE(stream.empty());
        Decoded whole = Decode(technique, width, 12, 0, stream, {}, 12);
        // The uncut stream is checked first, so a later mismatch can be put down to the split.
        ASSERT_EQ(whole.lines, image) << technique;
        // A cut at 0 gives an empty first strip, and a cut at the full size leaves one strip. Maps
        // of 5 lines also make the map end at other places than the strips.
        for (std::size_t cut = 0; cut <= stream.size(); cut++) {
            Decoded d = Decode(technique, width, 12, 0, stream, {cut}, 5);
            ASSERT_EQ(d.lines, image) << technique << " cut " << cut;
        }
        Decoded bytes =
            Decode(technique, width, 12, 0, stream, std::vector<std::size_t>(stream.size(), 1), 1);
        EXPECT_EQ(bytes.lines, image) << technique;
        Decoded threes =
            Decode(technique, width, 12, 0, stream, std::vector<std::size_t>(stream.size(), 3), 4);
        EXPECT_EQ(threes.lines, image) << technique;
    }
}

TEST(FaxDecode, CallsWithoutDataOrBufferReportTheirStatus) {
    for (auto decode : {decode_g31d, decode_g4, decode_tiff2, decode_tiffpb}) {
        FaxDecodeState s;
        ASSERT_TRUE(InitFaxDecodeState(&s, 8, 16, 1, 0));
        EXPECT_EQ(decode(&s), -1);
        EXPECT_EQ(s.status, 6);
        FreeFaxDecodeState(&s);
    }
    FaxDecodeState s;
    ASSERT_TRUE(InitFaxDecodeState(&s, 4, 16, 1, 0));
    // Sixteen zero bits hold no EOL, so the decoder uses the buffer up and asks for more without
    // delivering a line. Called again with nothing new and final not set, it reports status 5.
    std::uint8_t two[2] = {0, 0};
    std::uint8_t line[4];
    std::uint8_t* map[1] = {line};
    s.lineMap = map;
    s.mapLines = 1;
    s.buffer = two;
    s.bufferLength = 2;
    s.bufferState = kFaxBufferNew;
    EXPECT_EQ(decode_g31d(&s), 0);
    EXPECT_TRUE(s.waiting);
    EXPECT_EQ(s.bufferState, kFaxBufferUsedUp);
    s.bufferState = kFaxBufferUsedUp; // nothing new, not final
    EXPECT_EQ(decode_g31d(&s), 0);
    EXPECT_EQ(s.status, 5);
    FreeFaxDecodeState(&s);
}

TEST(FaxDecode, WidestLinesAreRefusedAsAllocationFailures) {
    // The count is taken before the first attempt. The refused states are not freed here, so the
    // setup itself must give back whatever it had allocated.
    std::int32_t before = codecBlocks;
    FaxDecodeState s;
    EXPECT_FALSE(InitFaxDecodeState(&s, 8, 0xFFFFFFFFu, 1, 0));
    FaxEncodeState e;
    EXPECT_FALSE(InitFaxEncodeState(&e, 6, 0xFFFFFFFFu, 0, 4, false));
    EXPECT_FALSE(InitFaxEncodeState(&e, 16, 0xFFFFFFFFu, 0, 4, false));
    EXPECT_EQ(codecBlocks, before);
}

} // namespace
