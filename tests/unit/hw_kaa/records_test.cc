// The acceleration records as the program loads them, and the pixmap
// cache's range.
#include <gtest/gtest.h>

#include <cstring>

#include "hw/corvane/kaa/cvnAccel.h"

namespace {

TEST(Records, AtLoadAllIsEmptyButTheFullPlanemaskAndTheScratchFactor) {
    const AccelInfoRec& a = cvnAccelInfoRec;
    EXPECT_EQ(a.FullPlanemask, 0xFFu);
    EXPECT_EQ(a.ScratchLineFactor, 2);
    // The comparison covers the whole record byte for byte, so a field that gets a nonzero value
    // at load fails here until expected is given it too.
    AccelInfoRec expected{};
    expected.FullPlanemask = 0xFF;
    expected.ScratchLineFactor = 2;
    EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0);
    const GCInfoRec empty{};
    EXPECT_EQ(std::memcmp(&cvnGCInfoRec, &empty, sizeof empty), 0);
    EXPECT_EQ(a.Sync, nullptr);
    EXPECT_EQ(a.AccelFlags, 0u);
}

TEST(Records, InitPixmapCacheStoresTheRange) {
    // The copy has two uses: its address is the driver pointer to store, and its contents go back
    // at the end, so the test of the loaded state holds in either order.
    AccelInfoRec saved = cvnAccelInfoRec;
    auto* driver = reinterpret_cast<ScreenDriverRec*>(&saved);
    cvnInitPixmapCache(driver, 640 * 480, 2048 * 1024);
    EXPECT_EQ(cvnAccelInfoRec.ScreenDriver, driver);
    EXPECT_EQ(cvnAccelInfoRec.PixmapCacheMemoryStart, 640 * 480);
    EXPECT_EQ(cvnAccelInfoRec.PixmapCacheMemoryEnd, 2048 * 1024);
    cvnAccelInfoRec = saved;
}

} // namespace
