// What the simulated board's display shows, as the screen snapshot: the
// visible frame at the display start and stride the driver programmed,
// through the board's palette at 8 bits per pixel.
#include "exe/display.h"

#include <cstring>
#include <vector>

#include "core/screen/screen.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "platform/chip/chiphooks.h"

namespace {

unsigned char Channel(CARD32 pixel, CARD32 mask, int offset) {
    const CARD32 max = mask >> offset;
    return max ? static_cast<unsigned char>(((pixel & mask) >> offset) * 255 / max) : 0;
}

Bool BoardSnapshot(Screen* pScreen, const char* path) {
    if (cvnScreenDriver(pScreen) != &glintInfoRec) return FALSE;
    const ChipDisplay d = chipDisplay();
    const Visual* visual = nullptr;
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == pScreen->rootVisual) visual = &pScreen->visuals[i];
    if (!d.frame || !visual || !d.width || !d.height || d.width > 8192 || d.height > 8192)
        return FALSE;
    const std::uint64_t bytes = (d.bitsPerPixel + 7) / 8;
    const std::uint64_t end =
        d.start + std::uint64_t(d.pitch) * (d.height - 1) + std::uint64_t(d.width) * bytes;
    if (end > d.frameSize) return FALSE;
    std::vector<unsigned char> rgb(std::size_t(d.width) * d.height * 3);
    unsigned char* out = rgb.data();
    for (std::uint32_t y = 0; y < d.height; y++) {
        const std::uint8_t* row = d.frame + d.start + std::uint64_t(d.pitch) * y;
        for (std::uint32_t x = 0; x < d.width; x++, out += 3) {
            CARD32 pixel = 0;
            std::memcpy(&pixel, row + x * bytes, bytes);
            if (d.bitsPerPixel == 8) {
                std::memcpy(out, d.palette[pixel & 0xFF], 3);
                continue;
            }
            out[0] = Channel(pixel, visual->redMask, visual->offsetRed);
            out[1] = Channel(pixel, visual->greenMask, visual->offsetGreen);
            out[2] = Channel(pixel, visual->blueMask, visual->offsetBlue);
        }
    }
    return cvnWritePng(path, static_cast<int>(d.width), static_cast<int>(d.height), rgb.data());
}

} // namespace

void InstallBoardSnapshot() {
    cvnDisplaySnapshot = BoardSnapshot;
}
