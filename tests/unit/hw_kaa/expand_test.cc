// The colour-expansion writers against a plain bit-stream model: every
// input kind, both bit orders, incrementing and fixed addresses, tripling,
// the group writers and the window wrap.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "hw/corvane/kaa/cvnAccel.h"
#include "hw/corvane/kaa/cvnExpand.h"

namespace {

// The words a writer sends, with where it sent them.
struct Capture {
    // Static because the sink is a plain function pointer and its lambda can capture nothing. Only
    // one Capture may be alive at a time: a second would take over the log, and its destructor
    // would stop the first from recording.
    static inline std::vector<std::pair<CARD32*, CARD32>>* log = nullptr;
    // In the order sent, so both the stream and the wrapping of addresses can be checked.
    std::vector<std::pair<CARD32*, CARD32>> words;
    Capture() {
        // Set before the sink is installed, as the sink dereferences it for every word.
        log = &words;
        cvnExpandSink = [](CARD32* where, CARD32 word) {
            // The word is logged and then also stored, so the target memory ends up as it would
            // without a sink and tests may read it directly.
            log->emplace_back(where, word);
            *where = word;
        };
    }
    ~Capture() {
        cvnExpandSink = nullptr;
        log = nullptr;
    }
    // Drops the addresses, for tests that care only about the stream.
    std::vector<CARD32> Values() const {
        std::vector<CARD32> v;
        for (const auto& w : words)
            v.push_back(w.second);
        return v;
    }
};

// A stream of pixels, packed least significant bit first into words.
struct Bits {
    // Element 0 is the first pixel sent and lands in bit 0 of the first word.
    std::vector<bool> b;
    // Appends the low n bits of word, lowest first: Add(0x5, 3) appends 1, 0, 1. Since n may not
    // exceed 32, the shift stays defined.
    void Add(CARD32 word, int n) {
        for (int k = 0; k < n; k++)
            b.push_back((word >> k) & 1);
    }
    void PadTo(int multiple) {
        // Six bits padded to a multiple of 8 gain two zeros. A length that is already a multiple
        // gains none.
        while (b.size() % multiple)
            b.push_back(false);
    }
    // Repeats each pixel three times, so 1, 0 becomes 1, 1, 1, 0, 0, 0. Tripling the pixel stream
    // before packing lets pixels straddle word boundaries naturally.
    Bits Tripled() const {
        Bits t;
        for (bool v : b)
            for (int i = 0; i < 3; i++)
                t.b.push_back(v);
        return t;
    }
    std::vector<CARD32> Words() const {
        // Rounded up, so 180 bits need 6 words and an empty stream none. Unused high bits of the
        // last word stay zero, which the writers' final words must match.
        std::vector<CARD32> w((b.size() + 31) / 32);
        for (size_t i = 0; i < b.size(); i++)
            if (b[i]) w[i / 32] |= 1u << (i % 32);
        return w;
    }
};

// The transfer window the block writers wrap in: words [0, endWord).
struct Window {
    std::vector<CARD32> words;
    // Initialised before the constructor body runs, so it holds the record as it was before the
    // window was installed.
    AccelInfoRec saved = cvnAccelInfoRec;
    // The buffer may be larger than the part up to End, so a writer that fails to wrap still lands
    // in owned memory and shows up as a wrong address.
    Window(int size, int endWord) : words(size) {
        cvnAccelInfoRec.CPUToScreenColorExpandBase = reinterpret_cast<unsigned char*>(words.data());
        cvnAccelInfoRec.CPUToScreenColorExpandEnd =
            reinterpret_cast<unsigned char*>(words.data() + endWord);
    }
    ~Window() { cvnAccelInfoRec = saved; }
    CARD32* data() { return words.data(); }
};

CARD32 Reversed(CARD32 w) {
    CARD32 r = 0;
    // Mirrors the bits within each byte and leaves the byte order alone: bit 0 goes to 7 and bit 9
    // to 8 + 7 - 1 = 14. So 0x0135 becomes 0x80ac.
    for (int k = 0; k < 32; k++)
        if (w >> k & 1) r |= 1u << ((k & ~7) + 7 - (k & 7));
    return r;
}

std::vector<CARD32> ReversedAll(std::vector<CARD32> v) {
    for (CARD32& w : v)
        w = Reversed(w);
    return v;
}

// Glyphs of one width, one word per row, zero above the width.
struct Glyphs {
    std::vector<std::vector<CARD32>> rows;
    // Points into the inner vectors of rows, so those must not be resized later. A copied Glyphs
    // would still point at the original's data.
    std::vector<CARD32*> ptrs;
    Glyphs(int count, int width, int height, unsigned seed) {
        std::mt19937 rng(seed);
        // Width 32 is separate because shifting a 32-bit value by 32 is undefined.
        const CARD32 mask = width == 32 ? ~0u : (1u << width) - 1;
        rows.assign(count, std::vector<CARD32>(height));
        for (auto& g : rows) {
            for (CARD32& r : g)
                r = rng() & mask;
            ptrs.push_back(g.data());
        }
    }
    // The expected stream for one text row: that row of each glyph in turn, width bits apiece,
    // with no gaps.
    Bits Row(int line, int width) const {
        Bits b;
        for (const auto& g : rows)
            b.Add(g[line], width);
        return b;
    }
};

TEST(ExpandTables, FollowTheirRules) {
    EXPECT_EQ(byte_reversed[0x01], 0x80);
    EXPECT_EQ(byte_reversed[0x0f], 0xf0);
    EXPECT_EQ(byte_reversed[0x35], 0xac);
    EXPECT_EQ(byte_expand3[0x01], 0x7u);
    // Bit 7 spreads to bits 21 to 23, just as bit 0 spreads to bits 0 to 2.
    EXPECT_EQ(byte_expand3[0x80], 0x7u << 21);
    EXPECT_EQ(byte_expand3[0xff], 0xffffffu);
    for (int b = 0; b < 256; b++) {
        // The reversed table is the expanded value with each of its three bytes mirrored, not the
        // expansion of a mirrored byte. For b = 1 the expansion is 0x000007 and the reversed entry
        // 0x0000e0.
        const CARD32 e = byte_expand3[b], r = byte_reversed_expand3[b];
        EXPECT_EQ(r, CARD32(byte_reversed[e & 0xff]) | CARD32(byte_reversed[(e >> 8) & 0xff]) << 8 |
                         CARD32(byte_reversed[e >> 16]) << 16);
    }
    EXPECT_EQ(stipplemask[0], 0u);
    EXPECT_EQ(stipplemask[5], 0x1fu);
    EXPECT_EQ(stipplemask[32], ~0u);
    // Pairs of glyph width and glyphs per group. Each product is a multiple of 32, so a group ends
    // on a word boundary: 32 glyphs of width 9 are 288 bits, or 9 words.
    const std::vector<std::pair<int, int>> groups = {{6, 16},  {8, 8},  {9, 32},  {10, 16}, {12, 8},
                                                     {14, 16}, {16, 8}, {18, 16}, {24, 4}};
    for (int w = 1; w <= 32; w++) {
        int expect = 0;
        for (auto [gw, g] : groups)
            if (gw == w) expect = g;
        EXPECT_EQ(glyphwidth_stretchsize[w - 1], expect) << w;
        // Every form must have a group writer for exactly the widths with a group size, because a
        // size without a function would lead to a null call.
        for (int form = 0; form < 4; form++)
            EXPECT_EQ(glyphwidth_function[form][w - 1] != nullptr, expect != 0) << w;
    }
}

TEST(ExpandBitmap, ScanlineWordsAndTailReadNothingPast) {
    for (int n : {4, 5, 1, 7, 16, 19, 37}) {
        // Allocated at exactly n bytes, so a writer that fetched a whole word for the tail would
        // read outside the allocation, where a memory checker can see it.
        std::unique_ptr<unsigned char[]> src(new unsigned char[n]);
        for (int i = 0; i < n; i++)
            src[i] = static_cast<unsigned char>(0x11 * (i + 1));
        std::vector<CARD32> window(16);
        Capture cap;
        CARD32* end = cvnDrawBitmapScanline(window.data(), src.get(), n);
        // Rounded up to whole words: 5 bytes take 2 words, and the returned pointer is just past
        // the last one.
        EXPECT_EQ(end - window.data(), (n + 3) / 4) << n;
        Bits b;
        for (int i = 0; i < n; i++)
            b.Add(src[i], 8);
        EXPECT_EQ(cap.Values(), b.Words()) << n;
    }
    // Five bytes: the second word holds only the fifth byte.
    const unsigned char five[5] = {1, 2, 3, 4, 0x9a};
    std::vector<CARD32> window(4);
    EXPECT_EQ(cvnDrawBitmapScanline(window.data(), five, 5), window.data() + 2);
    // The three missing bytes must come out as zero, not as whatever follows the source.
    EXPECT_EQ(window[1], 0x9au);
}

TEST(ExpandBitmap, TripledScanlineWordCounts) {
    std::mt19937 rng(3);
    // The word counts are 3w bits rounded up: 10 pixels make 30 bits in 1 word, 11 make 33 in 2,
    // and 32 make exactly 96 in 3.
    for (auto [w, words] : std::vector<std::pair<int, int>>{
             {10, 1}, {11, 2}, {22, 3}, {32, 3}, {33, 4}, {75, 8}, {96, 9}}) {
        const int nbytes = (w + 7) / 8;
        std::unique_ptr<unsigned char[]> src(new unsigned char[nbytes]);
        Bits b;
        for (int i = 0; i < nbytes; i++) {
            src[i] = static_cast<unsigned char>(rng());
            b.Add(src[i], 8);
        }
        // Cuts the model to w pixels, since the source bytes carry random bits beyond them.
        b.b.resize(w);
        std::vector<CARD32> window(16);
        Capture cap;
        EXPECT_EQ(cvnDrawBitmapScanline3(window.data(), src.get(), w) - window.data(), words) << w;
        // The tail's bits beyond w are tripled as they are; compare the
        // first 3w bits only.
        std::vector<CARD32> got = cap.Values(), expect = b.Tripled().Words();
        ASSERT_EQ(got.size(), expect.size()) << w;
        const int lastbits = (3 * w) % 32;
        // For w = 11 the stream has 33 bits, so only bit 0 of the second word is compared. With
        // lastbits 0 the last word is full, and the mask would wrongly clear it, hence the
        // condition.
        if (lastbits) got.back() &= (1u << lastbits) - 1;
        EXPECT_EQ(got, expect) << w;
    }
}

TEST(ExpandText, RowsOfWidthNineByAccumulationAndGroups) {
    // Twenty glyphs are fewer than the group of 32 for this width and are accumulated: 180 bits, 6
    // words. Forty make one group plus 8 accumulated glyphs: 360 bits, 12 words.
    for (auto [count, words] : std::vector<std::pair<int, int>>{{20, 6}, {40, 12}}) {
        Glyphs g(count, 9, 4, 7);
        std::vector<CARD32> window(32);
        Capture cap;
        EXPECT_EQ(cvnDrawTextScanline(window.data(), g.ptrs.data(), 2, count, 9) - window.data(),
                  words);
        EXPECT_EQ(cap.Values(), g.Row(2, 9).Words());
    }
}

TEST(ExpandText, ThirtyTwoPixelGlyphsAreOneWordEach) {
    // At this width a word is full after each glyph, an edge case for code that shifts by the
    // remaining bits.
    Glyphs g(5, 32, 3, 11);
    std::vector<CARD32> window(8);
    Capture cap;
    cvnDrawTextScanline(window.data(), g.ptrs.data(), 1, 5, 32);
    ASSERT_EQ(cap.words.size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(cap.words[i].second, g.rows[i][1]);
}

// Every group writer's width, and every other, through the row writer for
// glyph counts up to a few hundred.
TEST(ExpandText, GroupWritersEqualTheAccumulation) {
    for (int w = 1; w <= 32; w++) {
        Glyphs g(300, w, 2, 100 + w);
        // Just large enough for the worst case, 300 glyphs of 32 pixels.
        std::vector<CARD32> window(300);
        // Steps by 1 up to 40, past the largest group size of 32, so every remainder is met for
        // the small groups. From there steps of 13 land exactly on 300. Count 0 must send nothing.
        for (int count = 0; count <= 300; count += (count < 40 ? 1 : 13)) {
            Capture cap;
            cvnDrawTextScanline(window.data(), g.ptrs.data(), 1, count, w);
            Bits b;
            for (int i = 0; i < count; i++)
                b.Add(g.rows[i][1], w);
            // An assertion, so one faulty width stops at its first bad count and does not report
            // hundreds.
            ASSERT_EQ(cap.Values(), b.Words()) << "width " << w << " count " << count;
        }
        // Calls the group writer directly with three full groups, which leaves no tail. For width
        // 9 that is 96 glyphs and 27 words.
        if (const auto group = glyphwidth_function[0][w - 1]) {
            const int n = glyphwidth_stretchsize[w - 1];
            Capture cap;
            EXPECT_EQ(group(window.data(), g.ptrs.data(), 0, 3 * n) - window.data(),
                      3 * n * w / 32);
            Bits b;
            for (int i = 0; i < 3 * n; i++)
                b.Add(g.rows[i][0], w);
            EXPECT_EQ(cap.Values(), b.Words()) << w;
        }
    }
}

TEST(ExpandText, TripledRowIsTheTripledStream) {
    for (int w : {5, 9, 16, 32}) {
        // Thirteen glyphs of width 32 tripled give 1248 bits, or 39 words, which fits the 64 of
        // the window.
        Glyphs g(13, w, 2, 40 + w);
        std::vector<CARD32> window(64);
        Capture cap;
        cvnDrawTextScanline3(window.data(), g.ptrs.data(), 1, 13, w);
        EXPECT_EQ(cap.Values(), g.Row(1, w).Tripled().Words()) << w;
    }
}

TEST(ExpandText, BlocksUnpaddedAndBytePadded) {
    // Two 3-pixel glyphs pad to a byte per row: four rows are one word.
    {
        Glyphs g(2, 3, 4, 5);
        Window window(4, 4);
        Capture cap;
        EXPECT_EQ(cvnDrawTextBytePad(window.data(), g.ptrs.data(), 4, 2, 3), window.data() + 1);
        Bits b;
        for (int r = 0; r < 4; r++) {
            // The second glyph sits directly above the first one's 3 bits, and the top 2 bits of
            // the byte are the padding.
            b.Add(g.rows[0][r] | g.rows[1][r] << 3, 8);
        }
        EXPECT_EQ(cap.Values(), b.Words());
    }
    for (auto [count, width, rows] :
         std::vector<std::tuple<int, int, int>>{{7, 5, 9}, {3, 11, 13}, {1, 32, 4}, {10, 6, 7}}) {
        Glyphs g(count, width, rows, count * width);
        Bits nopad, bytepad;
        for (int r = 0; r < rows; r++) {
            for (int i = 0; i < count; i++) {
                nopad.Add(g.rows[i][r], width);
                bytepad.Add(g.rows[i][r], width);
            }
            // Only this stream is padded at the end of each row. Seven glyphs of width 5 take 35
            // bits a row unpadded and 40 padded, so over 9 rows the two need 10 and 12 words.
            bytepad.PadTo(8);
        }
        // Far larger than any of these blocks, so wrapping stays out of this test.
        Window window(256, 256);
        {
            Capture cap;
            cvnDrawTextNoPad(window.data(), g.ptrs.data(), rows, count, width);
            EXPECT_EQ(cap.Values(), nopad.Words());
        }
        {
            Capture cap;
            cvnDrawTextBytePad(window.data(), g.ptrs.data(), rows, count, width);
            EXPECT_EQ(cap.Values(), bytepad.Words());
        }
    }
}

TEST(ExpandText, BlockWrapsAtTheWindowEnd) {
    // One 32-pixel glyph a row: the first two rows reach End exactly.
    Window window(64, 2);
    Glyphs g(1, 32, 5, 9);
    {
        Capture cap;
        // The fifth word goes to the base after two wraps, so the next free position is the second
        // word.
        EXPECT_EQ(cvnDrawTextNoPad(window.data(), g.ptrs.data(), 5, 1, 32), window.data() + 1);
        const std::vector<CARD32*> where = {window.data(), window.data() + 1, window.data(),
                                            window.data() + 1, window.data()};
        ASSERT_EQ(cap.words.size(), 5u);
        for (int r = 0; r < 5; r++) {
            EXPECT_EQ(cap.words[r].first, where[r]) << r;
            EXPECT_EQ(cap.words[r].second, g.rows[0][r]) << r;
        }
    }
}

TEST(ExpandText, ProportionalRowSkipsRowsAGlyphDoesNotCover) {
    const std::vector<CARD32> a = {0x1, 0x3}, b = {0x7f, 0x41, 0x7f}, c = {0xfff};
    // Each entry gives the bits, width, first line and last line. The first glyph has no row 0,
    // the third appears only on row 2, and the fourth reuses the first one's data but ends at row
    // 1.
    const std::vector<NonTEGlyphInfo> info = {
        {a.data(), 3, 1, 2}, {b.data(), 8, 0, 2}, {c.data(), 30, 2, 2}, {a.data(), 5, 0, 1}};
    std::vector<CARD32> window(8);
    for (int line = 0; line < 3; line++) {
        Bits expect;
        for (const auto& g : info) {
            const bool in = line >= g.firstline && line <= g.lastline;
            // An uncovered row still advances by the glyph's width, filled with zeros, or the
            // glyphs after it would shift left. Its bits start at firstline, hence the
            // subtraction.
            expect.Add(in ? g.bits[line - g.firstline] : 0, g.width);
        }
        Capture cap;
        cvnDrawNonTETextScanline(window.data(), info.data(), line, 4);
        EXPECT_EQ(cap.Values(), expect.Words()) << line;
    }
}

TEST(ExpandStipple, RepeatsTheRowFromItsStartingByte) {
    // A width-10 stipple is two bytes; nothing past them may be read.
    std::unique_ptr<unsigned char[]> row(new unsigned char[2]);
    row[0] = 0x5b;
    row[1] = 0x02;
    // Two bytes hold the 10 pixels: the low 8 in the first, pixels 8 and 9 in the second.
    const CARD32 bitsOfRow = 0x5b | 0x02 << 8;
    std::vector<CARD32> window(8);
    Capture cap;
    cvnDrawStippleScanline(window.data(), reinterpret_cast<const CARD32*>(row.get()), 4, 10, 1, 50);
    Bits expect;
    // Starting at byte 1 leaves only pixels 8 and 9 of the first pass. After that whole rows of 10
    // follow: 2 + 5 * 10 = 52 bits, cut to 50.
    expect.Add(bitsOfRow >> 8, 2);
    while (expect.b.size() < 50)
        expect.Add(bitsOfRow, 10);
    expect.b.resize(50);
    EXPECT_EQ(cap.Values(), expect.Words());
}

TEST(ExpandStipple, WideRowsTakeWholeWords) {
    std::mt19937 rng(17);
    for (int width : {32, 40, 64, 71}) {
        const int nbytes = (width + 7) / 8;
        std::unique_ptr<unsigned char[]> row(new unsigned char[nbytes]);
        Bits one;
        for (int i = 0; i < nbytes; i++) {
            row[i] = static_cast<unsigned char>(rng());
            one.Add(row[i], 8);
        }
        // Width 71 leaves one random bit in the last byte that is not part of the row and must
        // never be sent.
        one.b.resize(width);
        // Starts at bytes 0, 3 and 6 as far as the row reaches, so the first pass is usually
        // shorter than the row and whole words do not line up with the repeats.
        for (int start = 0; 8 * start < width; start += 3) {
            Bits expect;
            // Only the first pass begins at the starting byte. Every repeat starts again at pixel
            // 0.
            expect.b.assign(one.b.begin() + 8 * start, one.b.end());
            while (expect.b.size() < 300)
                expect.b.insert(expect.b.end(), one.b.begin(), one.b.end());
            expect.b.resize(300);
            std::vector<CARD32> window(16);
            Capture cap;
            cvnDrawStippleScanline(window.data(), reinterpret_cast<const CARD32*>(row.get()), 0,
                                   width, start, 300);
            EXPECT_EQ(cap.Values(), expect.Words()) << width << " from " << start;
        }
    }
}

// Each form against the least significant bit first, incrementing one:
// the MSB forms reverse every byte, the fixed ones put every word at the
// base (tripled: whole groups at base, base + 4, base + 8).
TEST(ExpandForms, MSBFirstAndFixedBaseAgreeWithTheBaseForm) {
    Glyphs g(23, 9, 3, 21);
    Glyphs g32(3, 32, 2, 22);
    // Thirteen bytes hold 104 bits, enough for the 100-pixel bitmap and the 100-pixel stipple rows
    // below.
    std::vector<unsigned char> bitmap(13);
    for (size_t i = 0; i < bitmap.size(); i++)
        bitmap[i] = static_cast<unsigned char>(37 * i + 5);
    const std::vector<NonTEGlyphInfo> info = {{g.rows[0].data(), 9, 0, 2},
                                              {g.rows[1].data(), 9, 1, 1}};
    Window window(64, 60);
    using Writer = std::function<CARD32*(int form, CARD32* base)>;
    // One writer family. The form index is 0 for the base form, 1 for MSB first, 2 for fixed base
    // and 3 for both, and each table below must list its functions in that order.
    struct Case {
        const char* name;
        bool tripled;
        // False where only the first two forms exist. The table then has two entries, and index 2
        // would run off it.
        bool hasFixed;
        Writer run;
    };
    const std::vector<Case> cases = {
        {"bitmap", false, true,
         [&](int f, CARD32* p) {
             constexpr cvnBitmapScanlineProc w[] = {
                 cvnDrawBitmapScanline, cvnDrawBitmapScanlineMSBFirst,
                 cvnDrawBitmapScanlineFixedBase, cvnDrawBitmapScanlineMSBFirstFixedBase};
             return w[f](p, bitmap.data(), 13);
         }},
        {"bitmap3", true, true,
         [&](int f, CARD32* p) {
             // One hundred pixels tripled are 300 bits, so 10 words: three whole groups and a tail
             // of one.
             constexpr cvnBitmapScanlineProc w[] = {
                 cvnDrawBitmapScanline3, cvnDrawBitmapScanline3MSBFirst,
                 cvnDrawBitmapScanline3FixedBase, cvnDrawBitmapScanline3MSBFirstFixedBase};
             return w[f](p, bitmap.data(), 100);
         }},
        {"text", false, true,
         [&](int f, CARD32* p) {
             constexpr cvnTextScanlineProc w[] = {cvnDrawTextScanline, cvnDrawTextScanlineMSBFirst,
                                                  cvnDrawTextScanlineFixedBase,
                                                  cvnDrawTextScanlineMSBFirstFixedBase};
             return w[f](p, g.ptrs.data(), 2, 23, 9);
         }},
        {"text3", true, true,
         [&](int f, CARD32* p) {
             constexpr cvnTextScanlineProc w[] = {
                 cvnDrawTextScanline3, cvnDrawTextScanline3MSBFirst, cvnDrawTextScanline3FixedBase,
                 cvnDrawTextScanline3MSBFirstFixedBase};
             return w[f](p, g.ptrs.data(), 1, 23, 9);
         }},
        {"text3 whole", true, true,
         [&](int f, CARD32* p) {
             // Three glyphs of 32 pixels tripled make exactly 9 words, so here there are only
             // whole groups and no tail.
             constexpr cvnTextScanlineProc w[] = {
                 cvnDrawTextScanline3, cvnDrawTextScanline3MSBFirst, cvnDrawTextScanline3FixedBase,
                 cvnDrawTextScanline3MSBFirstFixedBase};
             return w[f](p, g32.ptrs.data(), 1, 3, 32);
         }},
        {"nopad", false, true,
         [&](int f, CARD32* p) {
             constexpr cvnTextBlockProc w[] = {cvnDrawTextNoPad, cvnDrawTextNoPadMSBFirst,
                                               cvnDrawTextNoPadFixedBase,
                                               cvnDrawTextNoPadMSBFirstFixedBase};
             return w[f](p, g.ptrs.data(), 3, 23, 9);
         }},
        {"bytepad", false, true,
         [&](int f, CARD32* p) {
             constexpr cvnTextBlockProc w[] = {cvnDrawTextBytePad, cvnDrawTextBytePadMSBFirst,
                                               cvnDrawTextBytePadFixedBase,
                                               cvnDrawTextBytePadMSBFirstFixedBase};
             return w[f](p, g.ptrs.data(), 3, 23, 9);
         }},
        {"nonte", false, false,
         [&](int f, CARD32* p) {
             constexpr cvnNonTETextScanlineProc w[] = {cvnDrawNonTETextScanline,
                                                       cvnDrawNonTETextScanlineMSBFirst};
             return w[f](p, info.data(), 1, 2);
         }},
        {"stipple", false, true,
         [&](int f, CARD32* p) {
             constexpr cvnStippleScanlineProc w[] = {
                 cvnDrawStippleScanline, cvnDrawStippleScanlineMSBFirst,
                 cvnDrawStippleScanlineFixedBase, cvnDrawStippleScanlineMSBFirstFixedBase};
             return w[f](p, reinterpret_cast<const CARD32*>(bitmap.data()), 0, 100, 2, 200);
         }},
    };
    for (const Case& c : cases) {
        CARD32* const base = window.data();
        std::vector<CARD32> lsb;
        {
            Capture cap;
            c.run(0, base);
            // The baseline for the other forms, itself checked against the bit model by the tests
            // above.
            lsb = cap.Values();
        }
        {
            Capture cap;
            c.run(1, base);
            EXPECT_EQ(cap.Values(), ReversedAll(lsb)) << c.name;
        }
        if (!c.hasFixed) continue;
        for (int form : {2, 3}) {
            Capture cap;
            // A fixed-address writer must return the base unchanged, as it never moves through the
            // window.
            EXPECT_EQ(c.run(form, base), base) << c.name;
            EXPECT_EQ(cap.Values(), form == 3 ? ReversedAll(lsb) : lsb) << c.name;
            // The number of words in complete groups of three. The 621 bits of the 23 tripled
            // glyphs make 20 words, so 18 cycle over the three addresses and the last 2 both go to
            // the base.
            const size_t whole = c.tripled ? cap.words.size() - cap.words.size() % 3 : 0;
            for (size_t i = 0; i < cap.words.size(); i++) {
                const long at = cap.words[i].first - base;
                const bool group = c.tripled && i < whole;
                EXPECT_EQ(at, group ? static_cast<long>(i % 3) : 0) << c.name << " word " << i;
            }
        }
    }
}

} // namespace
