/*
 * Checks how private storage is sized, laid out and reset for clients, screens, windows, GCs,
 * pixmaps, colormaps and fonts. A size is recorded per index in a PrivateSizes table, whose total
 * says how much to allocate; the pointer array and the aligned areas are then set up behind the
 * record. Index counters and the client table are global state, so they must be reset before a
 * test can expect numbering from 0. Two screens are put into screenInfo to tell indices that reach
 * both from sizes kept per screen.
 */
#include <cstdint>

#include "core/colormap/colormap.h"
#include "core/resource/privates.h"
#include "core_fixture.h"
#include "fontutil/font.h"

namespace {

bool Aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % PrivateAlign == 0;
}

TEST(PrivateSizesTest, LargestSizeWinsAndTotalsCountPointers) {
    PrivateSizes t;
    InitPrivateSizes(&t, 40);
    // 40 rounded up to a multiple of 16 is 48.
    EXPECT_EQ(t.totalSize, 48u);
    ASSERT_TRUE(AllocatePrivateSize(&t, 0, 8));
    unsigned long afterFirst = t.totalSize;
    EXPECT_EQ(afterFirst, 48u + 16 + 16); // one pointer, one area, each rounded
    // An index keeps the largest size asked for, so this smaller request changes neither the size
    // nor the total.
    ASSERT_TRUE(AllocatePrivateSize(&t, 0, 4));
    EXPECT_EQ(t.totalSize, afterFirst);
    EXPECT_EQ(t.sizes[0], 8u);
    // The indices skipped over, 1 and 2, get size 0. Four pointers take 32 bytes and the single
    // 8-byte area 16, so the total is 48 + 32 + 16 = 96.
    ASSERT_TRUE(AllocatePrivateSize(&t, 3, 0)); // entries 0-3, four pointers
    EXPECT_EQ(t.length, 4);
    EXPECT_EQ(t.sizes[1], 0u);
    EXPECT_EQ(t.totalSize, 48u + 32 + 16);
    EXPECT_FALSE(AllocatePrivateSize(&t, -1, 4));
    FreePrivateSizes(&t, 40);
    EXPECT_EQ(t.length, 0);
}

// Areas behind a record are aligned for any type (they were packed
// unaligned behind odd-sized records and areas).
TEST(PrivateSizesTest, EveryAreaOfABlockIsAligned) {
    PrivateSizes t;
    // An odd record size and odd area sizes, so that any missing rounding shows up as a misaligned
    // pointer. The 0 checks that an index without an area gets a null pointer.
    InitPrivateSizes(&t, 41);
    unsigned sizes[] = {1, 0, 3, 24, 7};
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(AllocatePrivateSize(&t, i, sizes[i]));
    char* block = static_cast<char*>(Xcalloc(t.totalSize));
    DevUnion* privates = InitPrivateBlock(block, 41, t);
    ASSERT_TRUE(Aligned(privates));
    EXPECT_GE(reinterpret_cast<char*>(privates), block + 41);
    char* end = block + t.totalSize;
    for (int i = 0; i < 5; i++) {
        if (!sizes[i]) {
            EXPECT_EQ(privates[i].ptr, nullptr);
            continue;
        }
        auto* area = static_cast<char*>(privates[i].ptr);
        EXPECT_TRUE(Aligned(area)) << i;
        // Areas must start after the five pointers, or filling one would overwrite the array.
        EXPECT_GE(area, reinterpret_cast<char*>(privates + 5));
        EXPECT_LE(area + sizes[i], end);
        std::memset(area, 0x5a, sizes[i]); // inside the block (ASan checks)
    }
    // The privates lie inside the block, so only the block itself is freed.
    Xfree(block);
    FreePrivateSizes(&t, 41);
}

class ClientPrivatesTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ResetClientPrivates();
    }
    void TearDown() override {
        ResetClientPrivates();
        // Must come after the reset: with no privates registered, this call drops the server
        // client's block and doesn't allocate another.
        InitClientPrivates(&server_); // releases its separate block
        CoreFixture::TearDown();
    }
};

TEST_F(ClientPrivatesTest, ClientPrivatesLaidOutBehindTheRecord) {
    EXPECT_EQ(AllocateClientPrivateIndex(), 0);
    EXPECT_EQ(AllocateClientPrivateIndex(), 1);
    ASSERT_TRUE(AllocateClientPrivate(0, 12));
    ASSERT_TRUE(AllocateClientPrivate(1, 0));
    // The record and its privates share one allocation, so the single Xfree below releases both.
    auto* c = static_cast<Client*>(Xcalloc(clientPrivates.totalSize));
    // A nonzero index marks an ordinary client. Index 0 is the server client, whose record has no
    // room behind it and gets a separate block.
    c->index = 1;
    ASSERT_TRUE(InitClientPrivates(c));
    ASSERT_NE(c->devPrivates, nullptr);
    EXPECT_TRUE(Aligned(c->devPrivates[0].ptr));
    EXPECT_EQ(c->devPrivates[1].ptr, nullptr); // size 0: no area
    std::memset(c->devPrivates[0].ptr, 1, 12);
    Xfree(c);

    ASSERT_TRUE(InitClientPrivates(&server_)); // stands alone for the server client
    std::memset(server_.devPrivates[0].ptr, 1, 12);
}

TEST_F(ClientPrivatesTest, ServerClientBlockIsFreedOnceAcrossGenerations) {
    AllocateClientPrivateIndex();
    ASSERT_TRUE(AllocateClientPrivate(0, 12));
    ASSERT_TRUE(InitClientPrivates(&server_));
    FreeServerClientPrivates(); // the generation ends
    EXPECT_EQ(server_.devPrivates, nullptr);
    // The next block of that size is likely the old one: it must stay its new owner's.
    unsigned long size = clientPrivates.totalSize - PrivateRound(sizeof(Client));
    auto* other = static_cast<unsigned char*>(Xalloc(size));
    ASSERT_NE(other, nullptr);
    std::memset(other, 7, size);
    // If the old pointer were still remembered, this call would free it a second time, and with it
    // the memory that other may now own.
    ASSERT_TRUE(InitClientPrivates(&server_)); // the next generation's block
    EXPECT_EQ(other[0], 7);
    Xfree(other);
}

TEST_F(ClientPrivatesTest, ResetStartsAgain) {
    AllocateClientPrivateIndex();
    AllocateClientPrivate(0, 100);
    ResetClientPrivates();
    EXPECT_EQ(AllocateClientPrivateIndex(), 0);
    EXPECT_EQ(clientPrivates.totalSize, PrivateRound(sizeof(Client)));
    // A Client on the stack has no space behind it. This works only because no privates are
    // registered after the reset.
    Client c{};
    ASSERT_TRUE(InitClientPrivates(&c));
    EXPECT_EQ(c.devPrivates, nullptr);
}

class ScreenPrivatesTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        for (int i = 0; i < 2; i++) {
            screens[i] = Screen{};
            screens[i].myNum = i;
            // The 100 stands in for the record size; the same number is handed to FreePrivateSizes
            // in TearDown.
            InitPrivateSizes(&screens[i].windowPrivates, 100);
            InitPrivateSizes(&screens[i].gcPrivates, 100);
            InitPrivateSizes(&screens[i].pixmapPrivates, 100);
            screenInfo.screens[i] = &screens[i];
        }
        screenInfo.numScreens = 2;
        ResetScreenPrivates();
        ResetColormapPrivates();
        ResetWindowPrivates();
    }
    void TearDown() override {
        for (Screen& s : screens) {
            // The screens are members of the fixture, so the arrays grown behind devPrivates have
            // to be freed here.
            Xfree(s.devPrivates);
            FreePrivateSizes(&s.windowPrivates, 100);
            FreePrivateSizes(&s.gcPrivates, 100);
            FreePrivateSizes(&s.pixmapPrivates, 100);
        }
        CoreFixture::TearDown();
    }
    Screen screens[2];
};

TEST_F(ScreenPrivatesTest, ScreenIndicesGrowEveryScreensArray) {
    EXPECT_EQ(AllocateScreenPrivateIndex(), 0);
    EXPECT_EQ(AllocateScreenPrivateIndex(), 1);
    for (Screen& s : screens) {
        ASSERT_NE(s.devPrivates, nullptr);
        EXPECT_EQ(s.devPrivates[1].ptr, nullptr);
        // Writing to the new entry checks that the array really grew to two elements.
        s.devPrivates[1].ptr = &s;
    }
}

TEST_F(ScreenPrivatesTest, WindowSizesArePerScreen) {
    int index = AllocateWindowPrivateIndex();
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(AllocateWindowPrivate(&screens[0], index, 8));
    ASSERT_TRUE(AllocateWindowPrivate(&screens[0], index, 4));
    EXPECT_EQ(screens[0].windowPrivates.sizes[0], 8u);
    // A size given for one screen must leave the other screen's table empty.
    EXPECT_EQ(screens[1].windowPrivates.length, 0);
    ASSERT_TRUE(AllocatePixmapPrivate(&screens[1], 0, 1));
    EXPECT_EQ(screens[1].pixmapPrivates.totalSize % 4, 0u);
    // Asking for index 2 first makes the table three long, with entries 0 and 1 left without a
    // size.
    ASSERT_TRUE(AllocateGCPrivate(&screens[1], 2, 3));
    EXPECT_EQ(screens[1].gcPrivates.length, 3);
}

int initialised;
// Writes to entry 0, so the colormap's array must already have grown when this is called.
Bool InitCmap(Colormap* pmap) {
    initialised++;
    pmap->devPrivates[0].ptr = pmap;
    return TRUE;
}
Bool RefuseCmap(Colormap*) {
    return FALSE;
}

TEST_F(ScreenPrivatesTest, ColormapIndicesReachEachDefaultColormap) {
    Colormap maps[2] = {};
    for (int i = 0; i < 2; i++) {
        maps[i].mid = FakeClientID(0);
        screens[i].defColormap = maps[i].mid;
        // The default colormaps are found by id, so each record has to be registered as a resource
        // first.
        AddResource(maps[i].mid, RT_COLORMAP, &maps[i]);
    }
    initialised = 0;
    EXPECT_EQ(AllocateColormapPrivateIndex(InitCmap), 0);
    EXPECT_EQ(initialised, 2);
    EXPECT_EQ(maps[1].devPrivates[0].ptr, &maps[1]);
    // When the init function refuses, no index is handed out and the count stays at 1.
    EXPECT_EQ(AllocateColormapPrivateIndex(RefuseCmap), -1);
    EXPECT_EQ(colormapPrivateCount, 1);
    // The records are not the colormap module's: keep its delete function off them.
    for (Colormap& m : maps)
        FreeResourceByType(m.mid, RT_COLORMAP, TRUE);
    // With the delete function skipped, the private arrays are left for the test to free.
    for (Colormap& m : maps)
        Xfree(m.devPrivates);
}

TEST(FontPrivates, IndicesStartAgainAfterReset) {
    ResetFontPrivateIndex();
    EXPECT_EQ(AllocateFontPrivateIndex(), 0);
    EXPECT_EQ(AllocateFontPrivateIndex(), 1);
    ResetFontPrivateIndex();
    EXPECT_EQ(AllocateFontPrivateIndex(), 0);
}

} // namespace
