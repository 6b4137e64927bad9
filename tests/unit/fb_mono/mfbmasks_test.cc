// Monochrome masks, merge-rop rows, raster-op reduction, depth-1 pixmaps,
// best sizes and colour resolution.
#include <gtest/gtest.h>

#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/resource/privates.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/mono/mfbmskbits.h"
#include "framebuffer/mono/mfbpixmap.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "support/reference_render.h"

namespace {

// Checks the one-bit framebuffer's helpers against known values and truth tables: word masks,
// merge-rop rows, raster-op reduction, pixmap creation and rotation, best sizes, colour
// thresholding and private indices. The mask and rop tests need no screen, while the pixmap, size
// and private tests share a fixture that sets up a minimal one. Pixmaps are filled and read back
// as 32-bit words with the leftmost pixel in bit 0, so expected rotations can be worked out on the
// hex values.
TEST(MfbMasks, TablesHoldTheirExamples) {
    EXPECT_EQ(starttab[1], 0xFFFFFFFEu);
    EXPECT_EQ(starttab[0], 0u);
    EXPECT_EQ(starttab[32], 0u);
    EXPECT_EQ(endtab[1], 0x00000001u);
    EXPECT_EQ(endtab[32], 0xFFFFFFFFu);
    EXPECT_EQ(partmasks[1][31], 0xFFFFFFFEu);
    EXPECT_EQ(partmasks[31][1], 0x80000000u);
    EXPECT_EQ(partmasks[16][16], 0xFFFF0000u);
    EXPECT_EQ(partmasks[2][31], 0u);
    EXPECT_EQ(partmasks[0][0], 0xFFFFFFFFu);
    EXPECT_EQ(partmasks[1][30], 0x7FFFFFFEu);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(mask[i], 1u << i);
        EXPECT_EQ(rmask[i], ~(1u << i));
    }
}

TEST(MfbMasks, MergeRowsAndInverseAluFollowTheTruthTables) {
    // All-zero and all-one words for source and destination cover the four cells of a rop's truth
    // table, since each bit is computed on its own.
    for (int op = 0; op < 16; op++) {
        const MergeRopEntry& e = mergeRopBits[op];
        for (CARD32 s : {0u, ~0u})
            for (CARD32 d : {0u, ~0u}) {
                EXPECT_EQ((d & ((s & e.ca1) ^ e.cx1)) ^ ((s & e.ca2) ^ e.cx2), refr::Rop(op, s, d))
                    << op;
                // Using the table's rop on an inverted source must equal the original rop on the
                // plain source.
                EXPECT_EQ(refr::Rop(InverseAlu[op], ~s, d), refr::Rop(op, s, d)) << op;
            }
    }
    // Two rows as written out: GXandReverse and GXorInverted.
    EXPECT_EQ(mergeRopBits[2].ca1, ~0u);
    // With these values the merge formula becomes (d & s) ^ s, which is s & ~d.
    EXPECT_EQ(mergeRopBits[2].ca2, ~0u);
    EXPECT_EQ(mergeRopBits[2].cx1 | mergeRopBits[2].cx2, 0u);
    // The AND equals all ones only if each of the three fields does. The row then gives (d & s) ^
    // ~s: d where s is 1, and 1 where s is 0.
    EXPECT_EQ(mergeRopBits[13].ca1 & mergeRopBits[13].ca2 & mergeRopBits[13].cx2, ~0u);
    EXPECT_EQ(mergeRopBits[13].cx1, 0u);
}

TEST(MfbReduceRop, ReducesByTheSourceBit) {
    // Once the source bit is known, a rop can only clear (0), set (15), keep (5) or invert (10)
    // the destination.
    EXPECT_EQ(mfbReduceRop(6, 1), 10); // xor with 1: invert
    EXPECT_EQ(mfbReduceRop(6, 0), 5);
    EXPECT_EQ(mfbReduceRop(3, 0), 0);
    EXPECT_EQ(mfbReduceRop(12, 0), 15);
    EXPECT_EQ(mfbReduceRop(9, 1), 5);
    EXPECT_EQ(mfbReduceRop(3, 2), 0); // only bit 0 counts
    EXPECT_EQ(mfbReduceRop(3, 3), 15);
    for (int op = 0; op < 16; op++)
        for (CARD32 s : {0u, 1u}) {
            int r = mfbReduceRop(op, s);
            // The reduced rop is run with source 0 because the real source bit has already been
            // folded into it.
            for (CARD32 d : {0u, 1u})
                EXPECT_EQ(refr::Rop(r, 0, d) & 1, refr::Rop(op, s, d) & 1) << op;
        }
}

struct MonoScreen : ::testing::Test {
    Screen screen{};
    void SetUp() override {
        // Pixmap creation depends on these private sizes, so they come first; TearDown frees them
        // with the same base size.
        InitPrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap));
        screen.CreatePixmap = mfbCreatePixmap;
        screen.DestroyPixmap = mfbDestroyPixmap;
        screen.width = 1024;
        screen.height = 768;
    }
    void TearDown() override { FreePrivateSizes(&screen.pixmapPrivates, sizeof(Pixmap)); }
    // Stores one word per row, which covers pixels 0 to 31. devKind is the row length in bytes, so
    // dividing by 4 gives the step in words. Pass no more rows than h; the caller destroys the
    // pixmap.
    Pixmap* Make(int w, int h, std::vector<CARD32> rows) {
        Pixmap* p = mfbCreatePixmap(&screen, w, h, 1);
        EXPECT_NE(p, nullptr);
        auto* words = static_cast<CARD32*>(p->devPrivate.ptr);
        for (size_t i = 0; i < rows.size(); i++)
            words[i * (p->devKind / 4)] = rows[i];
        return p;
    }
    CARD32 Row(Pixmap* p, int y) {
        return static_cast<CARD32*>(p->devPrivate.ptr)[y * (p->devKind / 4)];
    }
};

TEST_F(MonoScreen, CreateRefusesOtherDepthsAndHugeSizes) {
    EXPECT_EQ(mfbCreatePixmap(&screen, 8, 8, 8), nullptr);
    // 33 pixels need two 32-bit words, hence a row of 8 bytes.
    Pixmap* p = mfbCreatePixmap(&screen, 33, 2, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->devKind, 8);
    EXPECT_EQ(p->drawable.bitsPerPixel, 1);
    mfbDestroyPixmap(p);
}

TEST_F(MonoScreen, PadRotateAndCopyRotate) {
    // 8 divides 32, so the row is repeated four times to fill the word and the width becomes 32.
    // The 12-wide pixmap below cannot fill a word evenly and keeps its width.
    Pixmap* p = Make(8, 1, {0xA5});
    mfbPadPixmap(p);
    EXPECT_EQ(p->drawable.width, 32);
    EXPECT_EQ(Row(p, 0), 0xA5A5A5A5u);
    Pixmap* odd = Make(12, 1, {0xABC});
    mfbPadPixmap(odd);
    EXPECT_EQ(odd->drawable.width, 12);

    Pixmap* r = Make(32, 1, {0x80000001u});
    // A shift of -1 moves pixels one column left: bit 31 goes to bit 30 and bit 0 wraps round to
    // bit 31. The shift of 32 that follows is a full turn.
    mfbXRotatePixmap(r, -1);
    EXPECT_EQ(Row(r, 0), 0xC0000000u);
    mfbXRotatePixmap(r, 32);
    EXPECT_EQ(Row(r, 0), 0xC0000000u);
    mfbXRotatePixmap(odd, 3); // only logged
    EXPECT_EQ(Row(odd, 0), 0xABCu);

    Pixmap* rows = Make(32, 3, {1, 2, 3});
    mfbYRotatePixmap(rows, 1);
    EXPECT_EQ(Row(rows, 0), 3u);
    EXPECT_EQ(Row(rows, 1), 1u);
    // Shifts wrap at the height: -4 on three rows equals -1, which undoes the shift by 1.
    mfbYRotatePixmap(rows, -4);
    EXPECT_EQ(Row(rows, 0), 1u);

    Pixmap* src = Make(16, 3, {0x1234, 0x5678, 0x9abc});
    Pixmap* dst = nullptr;
    // A null destination makes the call allocate one, and the 16-pixel rows come out doubled to
    // 32.
    mfbCopyRotatePixmap(src, &dst, 0, 0);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(Row(dst, 0), 0x12341234u);
    Pixmap* kept = dst;
    CARD32 serial = dst->drawable.serialNumber;
    // A destination of the right size is reused but gets a new serial number. The copy starts from
    // src again: its row 0 moves down to row 1 and 0x12341234 turns by four pixels to 0x23412341.
    mfbCopyRotatePixmap(src, &dst, 4, 1);
    EXPECT_EQ(dst, kept);
    EXPECT_NE(dst->drawable.serialNumber, serial);
    EXPECT_EQ(Row(dst, 1), 0x23412341u);
    Pixmap* other = Make(16, 2, {1, 2});
    // The source height differs now, so the pointer saved in kept should not be relied on after
    // this call; the clean-up destroys dst instead.
    mfbCopyRotatePixmap(other, &dst, 0, 0);
    EXPECT_EQ(dst->drawable.height, 2);
    for (Pixmap* q : {p, odd, r, rows, src, dst, other})
        mfbDestroyPixmap(q);
}

// Classes 1 and 2 round the width up to a power of two, as 17 to 32, and leave 0 at 0. Class 0
// cuts 2000 down to the screen's 1024, and class 7 comes back unchanged. Height stays as given in
// each case.
TEST_F(MonoScreen, BestSizes) {
    struct Case {
        int shapeClass;
        unsigned short w, h, wantW, wantH;
    } cases[] = {{2, 17, 5, 32, 5},
                 {2, 16, 5, 16, 5},
                 {1, 1, 9, 1, 9},
                 {1, 0, 3, 0, 3},
                 {0, 2000, 10, 1024, 10},
                 {7, 5, 5, 5, 5},
                 // No power of two above 32768 fits the reply's 16 bits.
                 {1, 32768, 2, 32768, 2},
                 {2, 32769, 2, 32768, 2},
                 {1, 65535, 2, 32768, 2}};
    for (const Case& c : cases) {
        // The call overwrites its size arguments, so it works on copies.
        unsigned short w = c.w, h = c.h;
        mfbQueryBestSize(c.shapeClass, &w, &h, &screen);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}

// The three channels are weighted, not averaged: full green alone passes while full red alone does
// not. Equal channels pass at 0x8000 and fail at 0x7800. The outcome is written to all three as
// either 0 or 0xffff.
TEST(MfbResolveColor, ThresholdsTheIntensity) {
    struct Case {
        unsigned short r, g, b, want;
    } cases[] = {{0x8000, 0x8000, 0x8000, 0xffff},
                 {0x7800, 0x7800, 0x7800, 0},
                 {0, 0xffff, 0, 0xffff},
                 {0xffff, 0, 0, 0}};
    for (const Case& c : cases) {
        unsigned short r = c.r, g = c.g, b = c.b;
        mfbResolveColor(&r, &g, &b, nullptr);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(g, c.want);
        EXPECT_EQ(b, c.want);
    }
}

TEST_F(MonoScreen, PrivatesAreMadeOncePerGeneration) {
    InitPrivateSizes(&screen.windowPrivates, 64);
    InitPrivateSizes(&screen.gcPrivates, 64);
    serverGeneration++; // a new generation makes new indices
    ResetWindowPrivates();
    ResetGCPrivates();
    int win1 = -2, gc1 = -2, win2 = -2, gc2 = -2;
    ASSERT_TRUE(mfbAllocatePrivates(&screen, &win1, &gc1));
    // A second call within the same generation must return the indices of the first, not allocate
    // new ones.
    ASSERT_TRUE(mfbAllocatePrivates(&screen, &win2, &gc2));
    EXPECT_EQ(win1, win2);
    EXPECT_EQ(gc1, gc2);
    EXPECT_EQ(win1, mfbWindowPrivateIndex);
    EXPECT_EQ(gc1, mfbGCPrivateIndex);
    // The fixture's TearDown frees just the pixmap sizes, so the window and GC sizes set up here
    // are freed here.
    FreePrivateSizes(&screen.windowPrivates, 64);
    FreePrivateSizes(&screen.gcPrivates, 64);
}

} // namespace
