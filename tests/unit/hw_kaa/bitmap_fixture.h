// A depth-1 pixmap of random bits for the colour-expansion tests: bitmaps
// to write and stipples to fill with.
#pragma once

#include <random>
#include <vector>

#include "core/screen/pixmap.h"

namespace kaatest {

// Rows padded to words, bits least significant first.
struct Bitmap {
    std::vector<unsigned char> bytes;
    Pixmap pix{};
    int stride = 0;
    Bitmap(int w, int h, Screen* screen, std::mt19937& rng) {
        stride = (w + 31) / 32 * 4;
        bytes.resize(static_cast<size_t>(stride) * h);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());
        pix.drawable.type = DrawablePixmap;
        pix.drawable.depth = 1;
        pix.drawable.bitsPerPixel = 1;
        pix.drawable.width = static_cast<CARD16>(w);
        pix.drawable.height = static_cast<CARD16>(h);
        pix.drawable.pScreen = screen;
        pix.refcnt = 1;
        pix.devKind = stride;
        pix.devPrivate.ptr = bytes.data();
    }
    bool Bit(int x, int y) const {
        return (bytes[static_cast<size_t>(y) * stride + x / 8] >> (x & 7)) & 1;
    }
};

} // namespace kaatest
