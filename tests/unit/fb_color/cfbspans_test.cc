// SetSpans through the clip and GetSpans at every pixel size, against the
// reference renderer.
#include "unit/fb_color/cfb_fixture.h"

namespace {

using namespace cfbtest;

template <class P> using CfbSpans = CfbDraw<P>;
TYPED_TEST_SUITE(CfbSpans, Sizes, SizeNames);

// pts, widths and offsets run in parallel. Offsets are kept instead of pointers because src moves
// as it grows.
struct SpanList {
    std::vector<Point> pts;
    std::vector<int> widths;
    std::vector<unsigned char> src; // packed rows, one per span
    std::vector<size_t> offsets;
};

SpanList MakeSpans(std::mt19937& rng, int bits, bool sorted) {
    SpanList s;
    for (int i = 0; i < 24; i++) {
        // Sorted lists have two spans on each of rows 0 to 11, in any x order. Unsorted rows run
        // from -1 to 13, so some spans lie above or below the image.
        int y = sorted ? i / 2 : static_cast<int>(rng() % 15) - 1;
        s.pts.push_back(Point{static_cast<INT16>(rng() % 80 - 4), static_cast<INT16>(y)});
        s.widths.push_back(static_cast<int>(rng() % 60) + 1);
        s.offsets.push_back(s.src.size());
        // The padding of each row is filled with random bytes as well, so a routine that used it
        // as pixels would be noticed.
        size_t n = refr::SpanBytes(s.widths.back(), bits);
        for (size_t b = 0; b < n; b++)
            s.src.push_back(static_cast<unsigned char>(rng()));
    }
    return s;
}

TYPED_TEST(CfbSpans, SetSpansEveryRopThroughSeveralBands) {
    constexpr int bits = TestFixture::Bits;
    // Three bands with different gaps: columns 20 to 21 and 40 to 44 in the first, column 30 in
    // the last, and the empty rows 4, 5 and 9 between bands.
    this->SetClip({Box{0, 0, 20, 4}, Box{22, 0, 40, 4}, Box{45, 0, 75, 4}, Box{3, 6, 70, 9},
                   Box{0, 10, 30, 13}, Box{31, 10, 75, 13}});
    for (bool sorted : {true, false}) {
        for (int alu = 0; alu < 16; alu++) {
            for (CARD32 pm : {0xffffffffu, 0x0000000fu, 0x00ff00ffu}) {
                this->target.Randomize(this->rng);
                refr::Image want = this->target;
                SpanList s = MakeSpans(this->rng, bits, sorted);
                // Spans are merged in list order because they may overlap, and for ops such as
                // copy the last one written wins.
                for (size_t i = 0; i < s.pts.size(); i++) {
                    int y = s.pts[i].y;
                    if (y < 0 || y >= TestFixture::H) continue;
                    for (int k = 0; k < s.widths[i]; k++) {
                        int x = s.pts[i].x + k;
                        if (x < 0 || x >= TestFixture::W || !this->InClip(x, y)) continue;
                        // k counts from the unclipped start of the span, so cutting its left end
                        // must skip source pixels too: a span at x = -4 shows its fifth pixel at
                        // column 0.
                        uint32_t v = refr::SpanPixel(s.src.data() + s.offsets[i], k, bits);
                        want.Put(x, y, refr::Merge(alu, v, want.Get(x, y), pm, bits));
                    }
                }
                this->gc.alu = static_cast<CARD8>(alu);
                this->gc.planemask = pm;
                TestFixture::N::SetSpans(&this->pixmap.drawable, &this->gc,
                                         reinterpret_cast<char*>(s.src.data()), s.pts.data(),
                                         s.widths.data(), static_cast<int>(s.pts.size()), sorted);
                ASSERT_TRUE(this->target == want) << "sorted " << sorted << " alu " << alu;
            }
        }
    }
}

// The span covers columns 0 to 9 and the second box starts at 10, so their overlap is empty. The
// expected image takes the source pixels unchanged, which relies on the fixture's gc starting as a
// plain copy.
TYPED_TEST(CfbSpans, SpanEndingWhereABoxBeginsWritesNothingThere) {
    this->SetClip({Box{0, 0, 10, 13}, Box{10, 0, 75, 13}});
    refr::Image want = this->target;
    std::vector<unsigned char> src(64, 0xab);
    Point pt{0, 2};
    int w = 10;
    for (int x = 0; x < 10; x++)
        want.Put(x, 2, refr::SpanPixel(src.data(), x, TestFixture::Bits));
    TestFixture::N::SetSpans(&this->pixmap.drawable, &this->gc, reinterpret_cast<char*>(src.data()),
                             &pt, &w, 1, TRUE);
    EXPECT_TRUE(this->target == want);
}

TYPED_TEST(CfbSpans, GetSpansReadsPackedRowsAndLeavesTheRestOfTheLastWord) {
    constexpr int bits = TestFixture::Bits;
    std::vector<Point> pts = {{0, 0}, {1, 1}, {2, 2}, {3, 12}, {70, 5}, {5, 7}};
    std::vector<int> widths = {75, 1, 3, 9, 5, 33};
    size_t total = 0;
    for (int w : widths)
        total += refr::SpanBytes(w, bits);
    // The filler byte marks what GetSpans did not write, so the loop over the padding can check
    // it.
    std::vector<unsigned char> out(total, 0xee);
    TestFixture::N::GetSpans(&this->pixmap.drawable, 0, pts.data(), widths.data(),
                             static_cast<int>(pts.size()), reinterpret_cast<char*>(out.data()));
    size_t off = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        for (int k = 0; k < widths[i]; k++)
            ASSERT_EQ(refr::SpanPixel(out.data() + off, k, bits),
                      this->target.Get(pts[i].x + k, pts[i].y))
                << "span " << i << " pixel " << k;
        // Five 8-bit pixels fill bytes 0 to 4 of an 8-byte row, so bytes 5 to 7 must still hold
        // the filler.
        for (size_t b = static_cast<size_t>(widths[i]) * (bits / 8);
             b < refr::SpanBytes(widths[i], bits); b++)
            ASSERT_EQ(out[off + b], 0xee);
        off += refr::SpanBytes(widths[i], bits);
    }
}

// A request for a single one-pixel span writes the whole word at 8 and 16 bits, unlike a one-pixel
// span within a longer list, whose padding stays untouched. At the larger sizes the bits above the
// pixel are left out of the comparison.
TYPED_TEST(CfbSpans, GetSpansOfOnePixelIsAZeroExtendedWord) {
    Point pt{6, 4};
    int w = 1;
    CARD32 word = 0xdeadbeef;
    TestFixture::N::GetSpans(&this->pixmap.drawable, 0, &pt, &w, 1, reinterpret_cast<char*>(&word));
    if (TestFixture::Bits <= 16)
        EXPECT_EQ(word, this->target.Get(6, 4));
    else
        EXPECT_EQ(word & refr::PixelMask(TestFixture::Bits), this->target.Get(6, 4));
}

TYPED_TEST(CfbSpans, GetSpansOfADepthOnePixmapReadsBits) {
    refr::Image bitmap(40, 3, 1);
    bitmap.Randomize(this->rng);
    Pixmap bm;
    PixmapOver(&bm, bitmap, &this->screen, 1);
    Point pt{3, 1};
    int w = 35;
    // The 35 bits need two words, with the leftmost pixel in bit 0. Starting at column 3 makes the
    // source unaligned, and pixel 32 of the span lands in bit 0 of the second word.
    CARD32 words[2] = {};
    TestFixture::N::GetSpans(&bm.drawable, 40, &pt, &w, 1, reinterpret_cast<char*>(words));
    for (int k = 0; k < 35; k++)
        ASSERT_EQ((words[k / 32] >> (k % 32)) & 1, bitmap.Get(3 + k, 1));
}

TYPED_TEST(CfbSpans, GetSpansOfAnotherPixelSizeReadsZerosAndGoesOn) {
    // Pixels of a size this build does not draw: no exit, nothing stale.
    refr::Image other(20, 2, TestFixture::Bits == 8 ? 16 : 8);
    Pixmap pix;
    PixmapOver(&pix, other, &this->screen, 8);
    Point pts[2] = {{0, 0}, {1, 1}};
    int w[2] = {5, 9};
    std::vector<unsigned char> out(256, 0xee);
    TestFixture::N::GetSpans(&pix.drawable, 9, pts, w, 2, reinterpret_cast<char*>(out.data()));
    // The space is counted at the fixture's pixel size, not the pixmap's. At 8 bits the spans take
    // 2 and 3 words, so bytes 0 to 19 must be zero and byte 20 must keep the filler.
    const size_t used =
        (((5 * TestFixture::Bits + 31) / 32) + ((9 * TestFixture::Bits + 31) / 32)) * 4;
    for (size_t i = 0; i < used; i++)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[used], 0xee);
}

} // namespace
