// Image censoring on the memory screen: what an untrusted client may not
// see of a window reads as pixel 0, the rest stays as read.
#include <algorithm>
#include <vector>

#include "core/screen/drawable.h"
#include "extensions/security.h"
#include "region/regionstr.h"
#include "unit/core/server_fixture.h"

namespace {

class CensorTest : public ServerFixture {};

TEST_F(CensorTest, HiddenColumnsAreZero) {
    Screen* pScreen = screenInfo.screens[0];
    Drawable window{};
    window.pScreen = pScreen;
    window.depth = 24;
    window.bitsPerPixel = 32;
    // An image at x = 10 of which columns 15 and on are visible.
    const int x = 10, y = 3, w = 20, h = 4;
    Box shown{15, 0, 100, 100};
    Region visible;
    miRegionInit(&visible, &shown, 1);
    std::vector<CARD32> pixels(static_cast<std::size_t>(w * h), 0xffffffu);
    SecurityCensorImage(nullptr, &visible, w * 4, &window, x, y, w, h, 2,
                        reinterpret_cast<char*>(pixels.data()));
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            EXPECT_EQ(pixels[static_cast<std::size_t>(row * w + col)], col < 5 ? 0u : 0xffffffu)
                << row << "," << col;

    // All of it visible: nothing changes.
    Box all{0, 0, 100, 100};
    miRegionReset(&visible, &all);
    std::fill(pixels.begin(), pixels.end(), 0x123456u);
    SecurityCensorImage(nullptr, &visible, w * 4, &window, x, y, w, h, 2,
                        reinterpret_cast<char*>(pixels.data()));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x123456u), w * h);
    miRegionUninit(&visible);
}

} // namespace
