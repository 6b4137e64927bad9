// Pixmap allocation with privates, and the per-screen scratch header.
#include "core/screen/pixmap.h"

#include "support/test_screen.h"

namespace {

using tsupport::counters;

// Makes TestModifyPixmapHeader fail. It is a global that outlives each test, so SetUp clears it.
bool failModify = false;
// Stores the arguments just as they are given. On failure it returns before touching the header.
Bool TestModifyPixmapHeader(Pixmap* p, int w, int h, int depth, int bpp, int devKind,
                            pointer data) {
    if (failModify) return FALSE;
    p->drawable.width = static_cast<CARD16>(w);
    p->drawable.height = static_cast<CARD16>(h);
    p->drawable.depth = static_cast<CARD8>(depth);
    p->drawable.bitsPerPixel = static_cast<CARD8>(bpp);
    p->devKind = devKind;
    p->devPrivate.ptr = data;
    return TRUE;
}

class PixmapTest : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        failModify = false;
        pScreen->ModifyPixmapHeader = TestModifyPixmapHeader;
        ASSERT_TRUE(CreateScratchPixmapsForScreen(0));
    }
    void TearDown() override {
        // The kept header must go while the screen is still there, so this runs before the base
        // class's TearDown.
        FreeScratchPixmapsForScreen(0);
        EXPECT_EQ(pScreen->pScratchPixmap, nullptr);
        TestScreenFixture::TearDown();
    }
};

TEST_F(PixmapTest, PrivatesAndPixelStorageFollowTheRecord) {
    int small = AllocatePixmapPrivateIndex();
    // This index is reserved but is given no size, so its pointer must stay null while its
    // neighbours on both sides get areas.
    int none = AllocatePixmapPrivateIndex();
    int big = AllocatePixmapPrivateIndex();
    ASSERT_TRUE(AllocatePixmapPrivate(pScreen, small, 4));
    ASSERT_TRUE(AllocatePixmapPrivate(pScreen, big, 40));
    Pixmap* p = AllocatePixmap(pScreen, 100);
    ASSERT_NE(p, nullptr);
    auto* base = reinterpret_cast<char*>(p);
    const unsigned long total = pScreen->pixmapPrivates.totalSize;
    // The pointer array starts at the record's size rounded up, and the areas follow it, up to
    // total.
    EXPECT_EQ(reinterpret_cast<char*>(p->devPrivates), base + PrivateRound(sizeof(Pixmap)));
    EXPECT_EQ(p->devPrivates[none].ptr, nullptr);
    auto* a = static_cast<char*>(p->devPrivates[small].ptr);
    auto* b = static_cast<char*>(p->devPrivates[big].ptr);
    EXPECT_GT(a, reinterpret_cast<char*>(p->devPrivates));
    EXPECT_GE(b, a + 4);
    EXPECT_LE(b + 40, base + total);
    // The 100 bytes asked for lie behind the record and its privates, so filling them must not run
    // past the block.
    std::memset(base + total, 0xab, 100); // the caller's pixel storage
    Xfree(p);
}

TEST_F(PixmapTest, SizesPastTheAllocatorsReachAreRefused) {
    EXPECT_EQ(AllocatePixmap(pScreen, -1), nullptr);
    // The request alone is the largest int; adding the record passes that limit. A negative size
    // is refused as well.
    EXPECT_EQ(AllocatePixmap(pScreen, 0x7fffffff), nullptr);
}

TEST_F(PixmapTest, TheScratchHeaderIsKeptAndLentAgain) {
    CARD32 pixels[16];
    Pixmap* first = GetScratchPixmapHeader(pScreen, 4, 4, 8, 8, 16, pixels);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->devPrivate.ptr, pixels);
    EXPECT_EQ(first->drawable.width, 4);
    // The first header is still lent out, so a second borrower gets a new one.
    Pixmap* second = GetScratchPixmapHeader(pScreen, 2, 2, 8, 8, 8, pixels);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    FreeScratchPixmapHeader(first);
    EXPECT_EQ(pScreen->pScratchPixmap, first);
    EXPECT_EQ(first->devPrivate.ptr, nullptr);
    FreeScratchPixmapHeader(second); // one is kept already: this one goes
    EXPECT_EQ(counters.livePixmaps, 1);
    Pixmap* again = GetScratchPixmapHeader(pScreen, 1, 1, 8, 8, 4, pixels);
    EXPECT_EQ(again, first);
    // While the header is lent, the screen has no spare one.
    EXPECT_EQ(pScreen->pScratchPixmap, nullptr);
    FreeScratchPixmapHeader(again);
    // A null header is accepted and ignored.
    FreeScratchPixmapHeader(nullptr);
}

TEST_F(PixmapTest, AHeaderThatCannotBeModifiedIsNotLost) {
    failModify = true;
    CARD32 pixels[4];
    EXPECT_EQ(GetScratchPixmapHeader(pScreen, 2, 2, 8, 8, 8, pixels), nullptr);
    EXPECT_EQ(counters.livePixmaps, 1); // kept for the next borrower
    EXPECT_NE(pScreen->pScratchPixmap, nullptr);
    // The second failure borrows the kept header and returns it, so the count stays at 1.
    EXPECT_EQ(GetScratchPixmapHeader(pScreen, 2, 2, 8, 8, 8, pixels), nullptr);
    EXPECT_EQ(counters.livePixmaps, 1);
    counters.failCreatePixmap = true;
    failModify = false;
    // With the spare gone, the next request has to create a header, and that now fails.
    FreeScratchPixmapsForScreen(0);
    EXPECT_EQ(GetScratchPixmapHeader(pScreen, 2, 2, 8, 8, 8, pixels), nullptr);
    EXPECT_EQ(counters.livePixmaps, 0);
}

} // namespace
