// For the colour-expansion tests: depth-1 pixmaps of random bits, bitmaps
// to write and stipples to fill with, and engines of every transfer form.
#pragma once

#include <random>
#include <vector>

#include "core/screen/pixmap.h"
#include "unit/hw_kaa/kaa_fixture.h"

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

// An engine's declarations: its transfer format, sync needs, and whether
// the bits go through the scratch buffer (of ScratchLineFactor lines).
struct ExpandForm {
    const char* name;
    unsigned ce;
    unsigned accel = ACCEL_SYNC_NEEDED;
    bool scratch = false;
    int factor = 2;
};

template <class P> class ExpandScreen : public AccelScreen<P> {
  protected:
    // A fresh engine of the form over random memory, with a window or a
    // scratch buffer of the bytes given.
    void Engine(const ExpandForm& f, int bytes, bool byteExpansion = false) {
        this->mock.reset();
        MockConfig c;
        c.bitsPerPixel = P::Bits;
        c.width = this->VisibleW;
        c.height = this->MemoryH;
        c.colorExpandFlags = f.ce;
        c.accelFlags = f.accel;
        c.colorExpandWindow = f.scratch ? 0 : bytes;
        c.scratchBufferSize = f.scratch ? bytes : 0;
        c.byteExpansion = byteExpansion;
        this->mock = std::make_unique<MockAccel>(c);
        this->mock->memory().Randomize(this->rng);
        this->screenPixmap.devPrivate.ptr = this->mock->memory().bytes.data();
        cvnAccelInfoRec.ScreenDriver = &this->driver;
        cvnAccelInfoRec.ScratchLineFactor = f.factor;
    }
};

} // namespace kaatest
